/*
 * Holds a scan and a cancel button in one place and shows one of them, depending on the storage
 * model. Clicking does not change the buttons directly: the action or the cancel call goes out,
 * and the followed model signals lead back to refresh().
 */
#include "ui/storage/ScanStorageButton.h"

#include "storage/StorageModel.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/Palette.h"
#include "ui/storage/StorageWatch.h"

#include <QBoxLayout>
#include <QPushButton>

namespace tarnel {

ScanStorageButton::ScanStorageButton(StorageModel& storage, DiskSection section, std::function<void()> action,
    QWidget* parent)
    : QWidget(parent)
    , m_storage(storage)
    , m_section(section)
    , m_action(std::move(action))
{
    auto layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scan = new FilledButton(QStringLiteral("\u21bb  Scan"), Palette::disk(), false, false);
    m_scan->setAccessibleName(QStringLiteral("Scan"));
    m_scan->setCursor(Qt::PointingHandCursor);
    m_cancel = new QPushButton(QStringLiteral("Cancel Scan"));
    layout->addWidget(m_scan);
    layout->addWidget(m_cancel);
    connect(m_scan, &QAbstractButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so a missing action makes the click do
        // nothing.
        if (m_action)
            m_action();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_storage.cancelScan(); });
    m_watch = new StorageWatch(this, [this] { refresh(); });
    m_watch->follow(storage.scanningChanged());
    m_watch->follow(storage.scanFinishingChanged());
    m_watch->follow(storage.removalBusyChanged());
    // The signals report only later changes, so the first state is read here.
    refresh();
}

QAbstractButton* ScanStorageButton::scanButton() const
{
    return m_scan;
}

void ScanStorageButton::refresh()
{
    const bool scanning = m_storage.scanning().has_value();
    m_scan->setVisible(!scanning);
    // Set apart from visibility, because the model can be busy without scanning; the button then
    // stays visible but disabled.
    m_scan->setEnabled(m_storage.isIdle());
    m_cancel->setVisible(scanning);
}

} // namespace tarnel
