#pragma once

#include "storage/StorageModelTypes.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;
class QVBoxLayout;

namespace tarnel {

class DiskNavigation;
class StorageModel;
class StorageWatch;

// The storage explorer on the main window's Disk pane: the section switcher on top
// and the current section's screen below it, built anew each time the section is
// entered (so its search, filters and ticks start over; results stay in the model).
// Entering a section, or picking the current one again, asks the model for the
// section's first scan; a pending removal request opens the review sheet over
// whatever section shows.
class DiskView : public QWidget {
    Q_OBJECT

public:
    // The screens the frame does not build itself: the disk's activity page and the
    // space lens (each made anew when entered).
    struct Screens {
        std::function<QWidget*(QWidget* parent)> activity;
        std::function<QWidget*(QWidget* parent)> spaceLens;
    };

    DiskView(StorageModel& storage, Screens screens, QWidget* parent = nullptr);
    ~DiskView() override;

    DiskNavigation* navigation() const { return m_navigation; }
    QWidget* screen() const { return m_screen; }
    DiskSection shownSection() const { return m_shown; }
    QDialog* removalSheet() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void followSection();
    void buildScreen(DiskSection section);
    void followRemovalRequest();

    StorageModel& m_storage;
    Screens m_screens;
    DiskNavigation* m_navigation;
    QVBoxLayout* m_layout;
    QWidget* m_screen = nullptr;
    DiskSection m_shown = DiskSection::activity;
    QPointer<QDialog> m_sheet;
    StorageWatch* m_watch;
};

} // namespace tarnel
