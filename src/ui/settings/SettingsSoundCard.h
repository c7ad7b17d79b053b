#pragma once

#include <QWidget>

#include <vector>


namespace tarnel {

class AppIconView;
class AppModel;
class FilledButton;
class IconBadge;
class KitLabel;
class Preferences;

// The compact "App Volumes" card: which apps play at a volume other than 100 %, and one button
// that puts them all back. It shows the mixer's stored table as it stands at each refresh.
class SettingsSoundCard : public QWidget {
    Q_OBJECT

public:
    SettingsSoundCard(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);

    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& m_model;
    Preferences& m_preferences;
    IconBadge* m_badge = nullptr;
    std::vector<AppIconView*> m_icons;
    KitLabel* m_count = nullptr;
    QWidget* m_status = nullptr;
    KitLabel* m_list = nullptr;
    FilledButton* m_reset = nullptr;
};

} // namespace tarnel
