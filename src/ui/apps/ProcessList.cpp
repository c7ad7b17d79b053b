/*
 * Keeps one row widget per process of a single app and refreshes the rows from new usage data.
 * Rows change only in setApp(): it ranks the processes, cuts them at the current limit, reuses
 * rows by pid and drops the rest. The link button leads to showAll(), which raises the limit and
 * runs setApp() again with the app as the model's snapshot has it then.
 */
#include "app/AppModel.h"
#include "ui/apps/ProcessList.h"

#include "ui/apps/AppListRules.h"
#include "ui/apps/ListParts.h"
#include "ui/apps/ProcessRow.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <set>

namespace tarnel {

ProcessList::ProcessList(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_limit(ProcessListStartLimit)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(0);
    layout->addLayout(m_rowsLayout);
    m_more = makeLinkButton({}, 11.5, this);
    layout->addSpacing(4);
    layout->addWidget(m_more, 0, Qt::AlignHCenter);
    m_more->hide();
    connect(m_more, &QPushButton::clicked, this, &ProcessList::showAll);
}

void ProcessList::setApp(const AppUsage& app, Metric metric)
{
    m_app.identity = app.identity;
    m_metric = metric;
    // The order is recorded when the list opens and held for as long as it lives.
    const auto ordered = m_order.apply(rankedProcesses(app.processes, metric), true,
        [](const ProcessUsage& process) { return process.pid; });
    m_drawnCount = int(ordered.size());
    const std::size_t shown = std::min<std::size_t>(ordered.size(), std::size_t(std::max(m_limit, 0)));

    std::set<int32_t> kept;
    std::vector<ProcessRow*> rows;
    for (std::size_t i = 0; i < shown; ++i) {
        const ProcessUsage& process = ordered[i];
        ProcessRow*& row = m_rows[process.pid];
        if (!row)
            row = new ProcessRow(m_model, m_preferences, this);
        row->setRow(process, app.identity.name, app.id(), metric);
        kept.insert(process.pid);
        rows.push_back(row);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (kept.contains(it->first)) {
            ++it;
            continue;
        }
        // deleteLater() waits for the event loop, so the row is hidden first or it would stay on
        // screen until then.
        it->second->hide();
        it->second->deleteLater();
        it = m_rows.erase(it);
    }
    // The layout is refilled only when the rows or their order differ, so plain value updates
    // leave it alone. Deleting a layout item does not delete its widget.
    if (rows != m_shown) {
        while (QLayoutItem* item = m_rowsLayout->takeAt(0))
            delete item;
        for (ProcessRow* row : rows)
            m_rowsLayout->addWidget(row);
        m_shown = rows;
    }
    m_more->setText(moreTitle());
    m_more->setVisible(!moreTitle().isEmpty());
}

std::vector<ProcessRow*> ProcessList::rows() const
{
    return m_shown;
}

QString ProcessList::moreTitle() const
{
    const int hidden = m_drawnCount - m_limit;
    return hidden > 0 ? QStringLiteral("Show %1 More").arg(hidden) : QString();
}

void ProcessList::showAll()
{
    // The limit becomes the count from the last setApp(), not infinity: with 20 processes it is
    // 20, and if 23 run later the button returns with "Show 3 More".
    m_limit = m_drawnCount;
    for (const AppUsage& app : m_model.snapshot().apps)
        if (app.id() == m_app.id())
            return setApp(app, m_metric);
    m_more->hide();
}

} // namespace tarnel
