#pragma once

#include "model/Project.h"

#include <QWidget>

#include <vector>

namespace tarnel {

class AppModel;
class FilledButton;
class KitLabel;

// The call to clean up idle and orphaned servers above the project list. It stops nothing
// itself: "Clean Up…" raises the model's clean-up flag and the main window shows the sheet.
class CleanupBanner : public QWidget {
    Q_OBJECT
public:
    CleanupBanner(AppModel& model, QWidget* parent = nullptr);
    void setCandidates(const std::vector<Project>& candidates);
    QString title() const;
    QString message() const;
    FilledButton* button() const { return m_button; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& m_model;
    KitLabel* m_title = nullptr;
    KitLabel* m_message = nullptr;
    FilledButton* m_button = nullptr;
};

} // namespace tarnel
