/*
 * Keeps a tick list of servers in step with the model's snapshots and turns the ticks into one
 * stop request. The set of chosen paths is what counts: a row's toggle reaches it through
 * setChosen, refresh writes it back into the rows, and the footer and the stop both read it
 * through chosenServers. The constructor fills the list, and the first show adds the candidates to
 * the set. stopChosen closes the sheet before it asks the model to stop anything, so the outcome
 * is reported by the model and not here.
 */
#include "app/AppModel.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/projects/CleanupSheet.h"

#include "model/Preferences.h"
#include "ui/kit/Chip.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/Palette.h"
#include "ui/projects/LinkChip.h"
#include "ui/projects/ProjectSubtitle.h"
#include "ui/projects/ProjectTexts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnel {

// The row shows its own copy of the project as it was at construction and has no way to update it;
// CleanupSheet::refresh builds new rows when the servers change.
CleanupRow::CleanupRow(const Project& project, bool on, QWidget* parent)
    : QWidget(parent), m_project(project)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(10);
    m_check = new QCheckBox(this);
    // Set before the signal is connected, so building a row never reports a toggle. A protected
    // server starts unticked even when on is true.
    m_check->setChecked(on && !project.isProtected);
    m_check->setEnabled(!project.isProtected);
    line->addWidget(m_check);
    // The row repaints as well as the box, because its background tint depends on the tick.
    connect(m_check, &QCheckBox::toggled, this, [this](bool checked) {
        update();
        emit toggled(checked);
    });

    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* name = new KitLabel(QString::fromStdString(project.name), 13, QFont::DemiBold);
    name->setElided(true);
    names->addWidget(name);
    names->addWidget(new ProjectSubtitle(project));
    line->addLayout(names, 1);
    line->addSpacing(8);

    const auto ports = project.ports();
    // Only the first three ports get a chip: a server on 3000, 3001, 3002 and 3003 shows no chip
    // for 3003.
    for (size_t i = 0; i < ports.size() && i < 3; ++i)
        line->addWidget(new Chip(QString::number(ports[i]), Palette::projects(), std::nullopt, this));
    if (auto status = projectTexts::sheetStatusChip(project, currentDate()))
        line->addWidget(makeChip(*status, this));

    auto* memory = new KitLabel(QString::fromStdString(projectTexts::memoryText(project.serverMemory())), 12, QFont::DemiBold);
    memory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The same width is asked for in each row, so the right-aligned figures line up as a column.
    holdScaledWidth(memory, 68);
    line->addWidget(memory);
    setAccessibleName(QString::fromStdString(project.name));
}

bool CleanupRow::isOn() const
{
    return m_check->isChecked();
}

// Setting the state it already has is silent, since the check box emits toggled only on a change.
void CleanupRow::setOn(bool on)
{
    if (m_project.isProtected)
        return;
    m_check->setChecked(on);
}

// Handles clicks beside the box; an enabled check box takes its own clicks, so one click does not
// flip the tick twice. Releasing outside the row leaves the tick alone.
void CleanupRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && !m_project.isProtected)
        m_check->toggle();
    event->accept();
}

void CleanupRow::paintEvent(QPaintEvent*)
{
    if (!isOn())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::projects().withOpacity(0.08).resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

CleanupSheet::CleanupSheet(AppModel& model, Stopper stopper, QWidget* parent)
    : QDialog(parent), m_model(model), m_stopper(std::move(stopper))
{
    setWindowTitle(QStringLiteral("Clean Up Dev Servers"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new IconBadge("sparkles", Palette::projects(), 30, this));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new KitLabel(QStringLiteral("Clean Up Dev Servers"), 15, QFont::DemiBold));
    m_header = new KitLabel(QString(), 12, QFont::Normal, Palette::secondaryText());
    m_header->setWordWrap(true);
    titles->addWidget(m_header);
    head->addLayout(titles, 1);
    column->addLayout(head);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumHeight(120);
    scroll->setMaximumHeight(320);
    auto* listBox = new QWidget;
    m_list = new QVBoxLayout(listBox);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(2);
    // This stretch stays last, as rows are inserted before it, and keeps a short list at the top
    // of the scroll area.
    m_list->addStretch(1);
    scroll->setWidget(listBox);
    column->addWidget(scroll);

    auto* footer = new QHBoxLayout;
    m_summary = new KitLabel(QString(), 12, QFont::Normal, Palette::secondaryText());
    footer->addWidget(m_summary);
    footer->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Without this, Cancel would become the default button while focused and take the Enter key
    // from the stop button.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(cancel);
    m_stopButton = new QPushButton(this);
    m_stopButton->setDefault(true);
    connect(m_stopButton, &QPushButton::clicked, this, &CleanupSheet::stopChosen);
    footer->addWidget(m_stopButton);
    column->addLayout(footer);

    // Comes last because refresh writes to the header, list, summary and stop button, which must
    // all exist by then.
    m_snapshot = std::make_unique<Connection>(m_model.snapshotChanged().connect([this] { refresh(); }));
    refresh();
}

// Defined here because the header only declares Connection, and the unique_ptr needs the full type
// to delete it.
CleanupSheet::~CleanupSheet() = default;

void CleanupSheet::showEvent(QShowEvent* event)
{
    // Ticked once per presentation: later candidates are left to the user, and an untick stays.
    if (!m_seeded) {
        m_seeded = true;
        for (const Project& project : m_candidates)
            m_chosen.insert(project.path);
        // The set was filled directly and not through setChosen, so the rows and footer have to be
        // brought in line with it.
        refresh();
    }
    QDialog::showEvent(event);
}

// Ticking the row makes it emit toggled, which calls this method once more; by then the row agrees
// with the set, so the nesting ends there. A path without a row is still remembered, and a
// protected one is filtered out by chosenServers.
void CleanupSheet::setChosen(const std::string& path, bool on)
{
    if (on)
        m_chosen.insert(path);
    else
        m_chosen.erase(path);
    if (auto found = m_rows.find(path); found != m_rows.end() && found->second->isOn() != on)
        found->second->setOn(on);
    updateFooter();
}

// Walks the current servers and not the set, so a chosen path whose server has vanished no longer
// counts. The path stays in the set, and the server is ticked again if it returns.
std::vector<Project> CleanupSheet::chosenServers() const
{
    std::vector<Project> chosen;
    for (const Project& project : m_servers)
        if (m_chosen.contains(project.path) && !project.isProtected)
            chosen.push_back(project);
    return chosen;
}

// Runs on each snapshot change. Rows are rebuilt only when the server list differs from the last
// one; otherwise the widgets stay and just their ticks are matched to the set.
void CleanupSheet::refresh()
{
    std::vector<Project> servers = projectTexts::sheetServers(m_model.snapshot().projects);
    m_candidates = projectTexts::sheetCandidates(servers);
    m_header->setText(QString::fromStdString(projectTexts::sheetHeader(m_candidates.size(), QLocale())));
    const bool same = servers == m_servers && !m_rows.empty();
    m_servers = std::move(servers);
    if (!same) {
        // Deleting a widget also takes it out of its layout, so m_list is left with only the
        // stretch.
        for (auto& [path, row] : m_rows)
            delete row;
        m_rows.clear();
        int index = 0;
        for (const Project& project : m_servers) {
            auto* row = new CleanupRow(project, m_chosen.contains(project.path));
            // The path is captured by value, since the loop's project reference would not outlive
            // later changes to m_servers.
            connect(row, &CleanupRow::toggled, this, [this, path = project.path](bool on) { setChosen(path, on); });
            m_list->insertWidget(index++, row);
            m_rows[project.path] = row;
        }
    } else {
        // A tick that changes here comes back through setChosen with the value the set already
        // holds, so the set stays as it is.
        for (auto& [path, row] : m_rows)
            row->setOn(m_chosen.contains(path));
    }
    updateFooter();
}

// Has to follow each change to the set or the server list, as the button's count and enabled state
// are not worked out anywhere else.
void CleanupSheet::updateFooter()
{
    const auto chosen = chosenServers();
    m_summary->setText(QString::fromStdString(projectTexts::freesText(chosen, QLocale())));
    m_stopButton->setText(QString::fromStdString(projectTexts::stopButtonTitle(chosen.size(), QLocale())));
    m_stopButton->setEnabled(!chosen.empty());
}

// The list is copied out before accept, and servers without server processes are left out of it.
// Code after accept still uses members, which works because the presenter deletes the sheet with
// deleteLater and not at once.
void CleanupSheet::stopChosen()
{
    std::vector<Project> chosen;
    for (const Project& project : chosenServers())
        if (!project.serverProcesses().empty())
            chosen.push_back(project);
    accept();
    if (chosen.empty())
        return;
    // Stays empty without a stopper, which leaves the signalling to the server control. With one,
    // the adapter drops the two arguments that a Stopper does not take.
    ServerControl::StopFunction stop;
    if (m_stopper)
        stop = [stopper = m_stopper](const std::vector<ServerControl::ProcessRef>& processes, const std::string& name,
                   bool, double) { return stopper(processes, name); };
    // Worked out before chosen is moved away, and kept so that the callback can tell whether this
    // very toast is still showing.
    const std::string stopping = projectTexts::stoppingToast(chosen.size(), QLocale());
    m_model.showToast(stopping);
    // The sheet may be gone by the time the stops are confirmed: the model says what happened.
    AppModel& model = m_model;
    model.stopServers(std::move(chosen), [&model, stopping](const std::vector<Project>&,
                                             const ServerControl::CleanupReport& report) {
        // Every server was tried; each failure is kept, so none hides another.
        if (report.stopped > 0)
            model.showToast(projectTexts::stoppedToast(std::size_t(report.stopped), QLocale()));
        else if (model.toast() == stopping)
            model.setToast(std::nullopt); // nothing stopped: no toast claims otherwise
        if (!report.failures.empty()) {
            // Failures are joined one per line: two of them give "first\nsecond", with no newline
            // at the start or end.
            std::string message;
            for (const auto& failure : report.failures)
                message += (message.empty() ? "" : "\n") + failure;
            model.setErrorTitle(AppModel::QuitErrorTitle);
            model.setErrorMessage(message);
        }
        model.sampler().sampleNow();
    }, std::move(stop));
    m_model.sampler().sampleNow();
}

QString CleanupSheet::header() const
{
    return m_header->fullText();
}

QString CleanupSheet::summary() const
{
    return m_summary->fullText();
}

// Follows the order of m_servers, which is the order on screen; m_rows itself is sorted by path.
std::vector<CleanupRow*> CleanupSheet::rows() const
{
    std::vector<CleanupRow*> rows;
    for (const Project& project : m_servers)
        if (auto found = m_rows.find(project.path); found != m_rows.end())
            rows.push_back(found->second);
    return rows;
}

} // namespace tarnel
