/*
 * Hosts the section strip above one screen at a time and opens the removal sheet. The storage
 * model holds the current section and the removal request: a click on the strip only writes to the
 * model, and the model's signals then drive followSection() and followRemovalRequest(). Screens
 * are built anew for each change of section, so state kept in a screen's own members does not
 * outlast it.
 */
#include "ui/storage/DiskView.h"

#include "storage/StorageModel.h"
#include "ui/storage/CleanupStorageView.h"
#include "ui/storage/DiskNavigation.h"
#include "ui/storage/FilesStorageView.h"
#include "ui/storage/StorageSeams.h"
#include "ui/storage/StorageWatch.h"

#include <QBoxLayout>
#include <QDialog>
#include <QShowEvent>

namespace tarnel {

DiskView::DiskView(StorageModel& storage, Screens screens, QWidget* parent)
    : QWidget(parent)
    , m_storage(storage)
    , m_screens(std::move(screens))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    auto strip = new QHBoxLayout;
    strip->setContentsMargins(20, 16, 20, 8);
    m_navigation = new DiskNavigation;
    strip->addStretch(1);
    strip->addWidget(m_navigation);
    strip->addStretch(1);
    m_layout->addLayout(strip);
    connect(m_navigation, &DiskNavigation::selectionRequested, this,
        [this](DiskSection section) { m_storage.setSection(section); });
    connect(m_navigation, &DiskNavigation::reselected, this,
        [this](DiskSection section) { m_storage.scanIfNeeded(section); });

    // The section and the request are followed at once: a screen is rebuilt before anything
    // else reads it, and the sheet opens in the same turn as the request.
    m_watch = new StorageWatch(this, [] { });
    m_watch->follow(storage.sectionChanged(), [this] { followSection(); });
    m_watch->follow(storage.removalRequestChanged(), [this] { followRemovalRequest(); });
    // Signals report only later changes, so the section and request already in the model are taken
    // over here by hand.
    m_shown = storage.section();
    m_navigation->setSelection(m_shown, false);
    buildScreen(m_shown);
    followRemovalRequest();
}

// The sheet is parented to the window and can outlive this view. Disconnecting keeps its finished
// handler from running on a view being destroyed.
DiskView::~DiskView()
{
    if (m_sheet)
        m_sheet->disconnect(this);
}

QDialog* DiskView::removalSheet() const
{
    return m_sheet;
}

void DiskView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // starts no scan.
    if (!event->spontaneous())
        m_storage.scanIfNeeded(m_storage.section());
}

void DiskView::followSection()
{
    const DiskSection section = m_storage.section();
    m_navigation->setSelection(section);
    if (section != m_shown) {
        m_shown = section;
        buildScreen(section);
    }
    // Runs even when the section is already shown, since buildScreen() itself does not ask for a
    // scan.
    m_storage.scanIfNeeded(section);
}

void DiskView::buildScreen(DiskSection section)
{
    if (m_screen) {
        m_layout->removeWidget(m_screen);
        m_screen->hide();
        // Deferred deletion lets a handler of the old screen that led here finish before the
        // screen goes away.
        m_screen->deleteLater();
        m_screen = nullptr;
    }
    QWidget* screen = nullptr;
    switch (section) {
    case DiskSection::activity:
        screen = m_screens.activity ? m_screens.activity(this) : new QWidget(this);
        break;
    case DiskSection::applications:
        screen = makeApplicationsScreen(m_storage, this);
        break;
    case DiskSection::files:
        screen = new FilesStorageView(m_storage, this);
        break;
    case DiskSection::cleanup:
        screen = new CleanupStorageView(m_storage, this);
        break;
    case DiskSection::spaceLens:
        screen = m_screens.spaceLens ? m_screens.spaceLens(this) : new QWidget(this);
        break;
    }
    m_screen = screen;
    m_layout->addWidget(m_screen, 1);
    m_screen->show();
    if (section == DiskSection::spaceLens)
        m_screen->setFocus();
}

// Keeps at most one sheet: a request arriving while one is open does not replace it, and a
// withdrawn request closes it.
void DiskView::followRemovalRequest()
{
    const auto& request = m_storage.removalRequest();
    if (!request) {
        if (m_sheet)
            m_sheet->close();
        return;
    }
    if (m_sheet)
        return;
    m_sheet = makeRemovalSheet(m_storage, *request, window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->setWindowModality(Qt::WindowModal);
    // However the sheet ends, the request is withdrawn so it does not come back.
    connect(m_sheet, &QDialog::finished, this, [this] {
        // Cleared before the request is withdrawn, so that the followRemovalRequest() this sets
        // off finds no sheet left to close.
        m_sheet = nullptr;
        m_storage.setRemovalRequest(std::nullopt);
    });
    m_sheet->open();
}

} // namespace tarnel
