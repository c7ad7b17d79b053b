/*
 * Shows a project's recent memory and processor use in two matching columns. The constructor
 * builds both columns in one loop and stores their labels and lines by index, 0 for memory and 1
 * for CPU. setProject refills the two Column records from the project's history, and showColumn
 * then copies each record into the widgets at its index. The index passed to showColumn therefore
 * has to match the order in which the loop pushed the widgets.
 */
#include "ui/projects/ServerHistory.h"

#include "model/Format.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Sparkline.h"
#include "ui/kit/LineText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarnel {

namespace {

constexpr int ChartHeight = 30;

} // namespace

QString ServerHistory::memoryText(const Project& project)
{
    return qtext(bytesText(static_cast<double>(project.memory()), false));
}

QString ServerHistory::cpuText(const Project& project, CPUScale scale, int logicalCores)
{
    // A load of 2.0 on 8 cores reads as 25 percent with perMac and as 200 percent otherwise.
    // Counting fewer than 2 cores as 1 also keeps a core count of 0 out of the division.
    double load = project.cpu();
    if (scale == CPUScale::perMac)
        load /= logicalCores < 2 ? 1 : logicalCores;
    return qtext(percentText(100 * load));
}

ServerHistory::ServerHistory(QWidget* parent)
    : QWidget(parent)
{
    m_memory.title = QStringLiteral("Memory");
    m_cpu.title = QStringLiteral("CPU");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    const DynamicColor colors[] = { Palette::memory(), Palette::cpu() };
    for (int index = 0; index < 2; ++index) {
        auto* column = new QVBoxLayout;
        column->setSpacing(3);
        auto* header = new QHBoxLayout;
        header->setSpacing(5);
        auto* title = new LineText(index == 0 ? m_memory.title : m_cpu.title, 10.5, QFont::Medium,
            Palette::secondaryText(), this);
        title->setCut(LineText::Cut::never);
        header->addWidget(title);
        auto* value = new LineText({}, 10.5, QFont::DemiBold, std::nullopt, this);
        value->setCut(LineText::Cut::never);
        value->setMonospaced(true);
        header->addWidget(value);
        m_values.push_back(value);
        header->addStretch(1);
        auto* window = new LineText(QStringLiteral("last 10 min"), 10, QFont::Normal, Palette::tertiaryText(), this);
        window->setCut(LineText::Cut::never);
        header->addWidget(window);
        column->addLayout(header);

        auto* collecting = new LineText(QStringLiteral("Collecting\u2026"), 10.5, QFont::Normal,
            Palette::tertiaryText(), this);
        // The placeholder and the line have one height, so swapping them does not move the layout.
        collecting->setFixedHeight(ChartHeight);
        column->addWidget(collecting);
        m_collecting.push_back(collecting);
        auto* line = new Sparkline(colors[index], std::nullopt, this);
        line->setFixedHeight(ChartHeight);
        line->hide();
        column->addWidget(line);
        m_lines.push_back(line);
        row->addLayout(column, 1);
    }
    // The records still hold their defaults here, so both columns start with an empty figure and
    // the placeholder.
    showColumn(m_memory, 0);
    showColumn(m_cpu, 1);
}

void ServerHistory::setProject(const Project& project, CPUScale scale, int logicalCores)
{
    m_memory.value = memoryText(project);
    m_cpu.value = cpuText(project, scale, logicalCores);
    m_memory.values.clear();
    m_cpu.values.clear();
    // The CPU line takes the raw load whatever the scale; only the figure above it is divided by
    // the cores.
    for (const ServerSample& sample : project.history) {
        m_memory.values.push_back(static_cast<double>(sample.memory));
        m_cpu.values.push_back(sample.cpu);
    }
    m_memory.collecting = m_memory.values.size() < LeastSamples;
    m_cpu.collecting = m_cpu.values.size() < LeastSamples;
    m_leaking = project.leak.has_value();
    // Set on every call, so the line returns to its normal colour once the leak is gone.
    m_lines[0]->setColor(m_leaking ? Palette::fair() : Palette::memory());
    showColumn(m_memory, 0);
    showColumn(m_cpu, 1);
}

void ServerHistory::showColumn(const Column& column, int index)
{
    m_values[index]->setText(column.value);
    m_collecting[index]->setVisible(column.collecting);
    m_lines[index]->setVisible(!column.collecting);
    // A hidden line keeps its former points; they are replaced in the same call that shows it
    // again.
    if (!column.collecting)
        m_lines[index]->setValues(column.values);
    m_lines[index]->setAccessibleName(column.title + QStringLiteral(" over ten minutes, now ") + column.value);
    // Only one of the two widgets is visible at a time, so both carry the same name.
    m_collecting[index]->setAccessibleName(m_lines[index]->accessibleName());
}

} // namespace tarnel
