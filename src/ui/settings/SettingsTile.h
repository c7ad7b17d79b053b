#pragma once

#include <QAbstractButton>

#include <optional>

class QVBoxLayout;

namespace tarnel {

class KitLabel;

// A selectable tile: a picture or figure above a title and an optional caption, on a raised
// rounded fill with an accent border while selected. Pressing it emits clicked(); the page
// sets the selection again from the setting.
class SettingsTile : public QAbstractButton {
    Q_OBJECT

public:
    SettingsTile(const QString& title, std::optional<QString> caption, QWidget* content, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The spoken value (a figure in words).
    void setAccessibleValue(const QString& value);
    QWidget* content() const { return m_content; }
    QString title() const;

    static constexpr double CornerRadius = 10;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* m_content;
    KitLabel* m_title;
    bool m_selected = false;
};

} // namespace tarnel
