/*
 * Shows a project's processes as rows that live as long as their pid keeps appearing in the
 * samples. Each sample passes through the list, which settles the order, reuses or creates a row
 * per pid, hands it the fresh process and deletes the rows whose pid has gone. A row updates its
 * labels in place and remakes only its port chips, and those only when the ports change. Stopping
 * goes no further than a request placed in the model, built from the row's latest copy of the
 * process and its project.
 */
#include "app/AppModel.h"
#include "ui/kit/KitLabel.h"
#include "ui/projects/ProjectProcessList.h"

#include "ui/hover/HoverCards.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PortChip.h"
#include "ui/projects/ProjectTexts.h"
#include "ui/projects/SymbolView.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

ProjectProcessRow::ProjectProcessRow(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(6, 5, 6, 5);
    line->setSpacing(8);

    // The symbol sits 2 points lower, level with the title's text.
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setContentsMargins(0, 2, 0, 0);
    m_symbolView = new SymbolView("gearshape", 11, Palette::secondaryText(), QSize(16, 16), this);
    symbolColumn->addWidget(m_symbolView);
    symbolColumn->addStretch(1);
    line->addLayout(symbolColumn);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    m_title = new KitLabel(QString(), 12, QFont::DemiBold);
    first->addWidget(m_title);
    m_ports = new QHBoxLayout;
    m_ports->setSpacing(6);
    first->addLayout(m_ports);
    m_caption = new KitLabel(QString(), 10.5, QFont::Normal, Palette::tertiaryText());
    // The caption takes the width left over in this line and is the part that is shortened, so the
    // title and ports keep their room.
    m_caption->setElided(true);
    first->addWidget(m_caption, 1);
    text->addLayout(first);
    m_detail = new KitLabel(QString(), 11, QFont::Normal, Palette::secondaryText());
    m_detail->setWordWrap(true);
    // Hidden until setProcess finds a role with a detail text, so that a row without one stays a
    // single line high.
    m_detail->hide();
    text->addWidget(m_detail);
    line->addLayout(text, 1);
    line->addSpacing(8);

    m_load = new KitLabel(QString(), 11, QFont::Normal, Palette::secondaryText());
    m_load->setAlignment(Qt::AlignRight | Qt::AlignTop);
    holdScaledWidth(m_load, 52);
    line->addWidget(m_load, 0, Qt::AlignTop);
    m_memory = new KitLabel(QString(), 11.5, QFont::Normal, Palette::secondaryText());
    m_memory->setAlignment(Qt::AlignRight | Qt::AlignTop);
    holdScaledWidth(m_memory, 64);
    line->addWidget(m_memory, 0, Qt::AlignTop);

    auto* stopColumn = new QWidget(this);
    auto* stopLayout = new QHBoxLayout(stopColumn);
    stopLayout->setContentsMargins(0, 0, 0, 0);
    m_stop = new FilledButton(QStringLiteral("Stop\u2026"), Palette::secondaryText(), true, true, stopColumn);
    m_stop->setAccessibleName(QStringLiteral("Stop"));
    stopLayout->addWidget(m_stop, 0, Qt::AlignCenter);
    m_staysOpen = new KitLabel(QStringLiteral("stays open"), 10, QFont::Normal, Palette::tertiaryText(), stopColumn);
    stopLayout->addWidget(m_staysOpen, 0, Qt::AlignCenter);
    // Text widths grow faster than the text scale: the column is as wide as what it shows.
    stopColumn->setFixedWidth(std::max({ static_cast<int>(std::lround(textScaled(54))),
        m_staysOpen->sizeHint().width(), m_stop->sizeHint().width() }));
    line->addWidget(stopColumn, 0, Qt::AlignTop);
    connect(m_stop, &QAbstractButton::clicked, this, &ProjectProcessRow::requestStop);
}

void ProjectProcessRow::setProcess(const ProjectProcess& process, const Project& project, CPUScale scale,
    int64_t logicalCores)
{
    // Has to be worked out before m_process is overwritten, since it compares the new ports with
    // the previous ones. m_first makes the first call count as a change.
    const bool portsChanged = m_first || process.ports != m_process.ports;
    m_process = process;
    m_project = project;
    const Date now = currentDate();
    m_symbolView->setSymbol(projectTexts::roleSymbol(process.role));
    m_title->setText(QString::fromStdString(projectTexts::processTitle(process)));
    // The card finds the process and its project in the latest sample; this copy only stands in
    // once they have gone, so it is not renewed on every sample.
    if (!m_hover)
        m_hover = attachHoverCard(m_title, m_model,
            ProcessHoverSubject { process.pid, process.name, std::nullopt, std::nullopt, project },
            QString::fromStdString(process.name));
    if (portsChanged)
        rebuildPorts();
    m_caption->setText(QString::fromStdString(projectTexts::processCaption(process, now)));
    m_detail->setText(process.role ? QString::fromStdString(process.role->detail) : QString());
    // The role is optional, and one that is present may still have an empty detail; the label is
    // hidden in both cases.
    m_detail->setVisible(process.role.has_value() && !process.role->detail.empty());
    m_load->setText(QString::fromStdString(projectTexts::loadText(process.cpu, scale, logicalCores)));
    m_memory->setText(QString::fromStdString(projectTexts::memoryText(process.memory)));
    // Only a server's processes can be stopped here: an editor, a REPL, an agent
    // or a shell in the folder is the user's own work and stays.
    m_stop->setVisible(process.server != 0);
    m_staysOpen->setVisible(process.server == 0);
    m_first = false;
}

void ProjectProcessRow::rebuildPorts()
{
    // Reads the ports from m_process, so setProcess must have stored the new process first. The
    // old chips are deleted together with their layout items.
    while (QLayoutItem* item = m_ports->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int64_t port : m_process.ports)
        m_ports->addWidget(new PortChip(port, this));
    m_shownPorts = m_process.ports;
}

void ProjectProcessRow::requestStop()
{
    // The process as the sample saw it, start ticks and all: the confirmed stop signals only it.
    m_model.setQuitRequest(QuitRequest::projectProcess(m_process, m_project));
}

void ProjectProcessRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QWidget::enterEvent(event);
}

void ProjectProcessRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

void ProjectProcessRow::paintEvent(QPaintEvent*)
{
    // The background is drawn only under the pointer, which is why entering and leaving both ask
    // for a repaint.
    if (!m_hovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::cardBackground().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

ProjectProcessList::ProjectProcessList(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

ProjectProcessRow* ProjectProcessList::row(int32_t pid) const
{
    const auto found = m_rows.find(pid);
    return found == m_rows.end() ? nullptr : found->second;
}

void ProjectProcessList::setProject(const Project& project, CPUScale scale, int64_t logicalCores)
{
    // Always frozen: once shown, a process keeps its place for the life of the list.
    const auto ordered = m_order.apply(project.processes, true, [](const ProjectProcess& p) { return p.pid; });
    std::vector<int32_t> order;
    order.reserve(ordered.size());
    std::map<int32_t, ProjectProcessRow*> rows;
    for (const ProjectProcess& process : ordered) {
        // Looks in the rows of the previous sample, while the new map is filled alongside. With
        // rows for 10, 20 and 30 and a sample of 10, 30 and 40, the first and third are reused, 40
        // gets a new row and 20 is left out of the new map.
        ProjectProcessRow* line = row(process.pid);
        if (!line)
            line = new ProjectProcessRow(m_model, this);
        line->setProcess(process, project, scale, logicalCores);
        rows[process.pid] = line;
        order.push_back(process.pid);
    }
    // Compares the old map with the new one, so it has to run before the new map replaces it. What
    // the new map lacks has left the project.
    for (auto& [pid, line] : m_rows)
        if (!rows.contains(pid))
            delete line;
    m_rows = std::move(rows);
    // The layout is refilled only when the sequence of pids changes. A new pid always changes it,
    // so a row created above is sure to be placed.
    if (order != m_shown) {
        // Only the layout items are deleted here; the rows themselves stay alive and are added
        // again in the new order.
        while (QLayoutItem* item = m_layout->takeAt(0))
            delete item;
        for (int32_t pid : order)
            m_layout->addWidget(m_rows[pid]);
        m_shown = std::move(order);
    }
}

} // namespace tarnel
