/*
 * Shows a summary of the chosen items beside an action button and keeps both in step with the
 * storage model. New items refresh the bar at once, while the model's scanning and removal signals
 * pass through a watch that refreshes on a later turn of the event loop. Both routes end in
 * refresh, which works everything out again from the stored items and the model's current state.
 */
#include "ui/storage/StorageSelectionFooter.h"

#include "storage/StorageModel.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/storage/StorageScreenTexts.h"
#include "ui/storage/StorageWatch.h"

#include <QBoxLayout>
#include <QPushButton>

namespace tarnel {

bool storageSelectionLocked(const StorageModel& storage)
{
    return storage.scanning().has_value() || storage.removalBusy();
}

StorageSelectionFooter::StorageSelectionFooter(StorageModel& storage, const QString& title,
    std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_storage(storage)
    , m_action(std::move(action))
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_summary = new KitLabel({}, 12, QFont::Normal, Palette::secondaryText());
    row->addWidget(m_summary);
    row->addStretch(1);
    m_button = new QPushButton(title);
    m_button->setDefault(false);
    row->addWidget(m_button);
    // The action may be empty; calling an empty std::function would throw, so such a click does
    // nothing.
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    m_watch = new StorageWatch(this, [this] { refresh(); });
    m_watch->follow(storage.scanningChanged());
    m_watch->follow(storage.removalBusyChanged());
    // No signal has fired yet, and without this call the button would start enabled with nothing
    // chosen.
    refresh();
}

void StorageSelectionFooter::setItems(std::vector<StorageItem> items)
{
    m_items = std::move(items);
    refresh();
}

QString StorageSelectionFooter::summary() const
{
    return m_summary->fullText();
}

void StorageSelectionFooter::refresh()
{
    m_summary->setText(QString::fromStdString(storageSelectionSummary(m_items)));
    m_button->setEnabled(!m_items.empty() && !storageSelectionLocked(m_storage));
}

} // namespace tarnel
