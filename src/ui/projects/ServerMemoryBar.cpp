/*
 * Splits the computer's memory into dev servers, everything else and free memory, and shows it as
 * a stacked bar over a legend with figures. splitOf does the arithmetic without touching the
 * widget, setData stores a changed split, and refresh writes the stored split to the bar, the
 * figures and the accessible name. The constructor has to build the bar and the legend before the
 * first refresh, because refresh writes to figures 0, 1 and 2 directly.
 */
#include "ui/projects/ServerMemoryBar.h"

#include "model/Format.h"
#include "ui/kit/Palette.h"
#include "ui/kit/StackedBar.h"
#include "ui/kit/LineText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

// A filled 6 × 6 circle in a palette colour.
class LegendDot : public QWidget {
public:
    LegendDot(DynamicColor color, QWidget* parent)
        : QWidget(parent), m_color(color)
    {
        setFixedSize(6, 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color.resolve(this));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    DynamicColor m_color;
};

QString byteText(uint64_t bytes) { return qtext(bytesText(static_cast<double>(bytes), false)); }

// Shared by the legend dot and the bar segment, so the two cannot drift apart.
DynamicColor otherColor() { return Palette::memoryApp().withOpacity(0.75); }

} // namespace

ServerMemoryBar::Split ServerMemoryBar::splitOf(const std::vector<Project>& projects, const MemoryStats& memory)
{
    uint64_t serverBytes = 0;
    for (const Project& project : projects) {
        // A project without a listening port is no server here; its memory stays in the used total
        // and so ends up in everything else.
        if (project.ports().empty())
            continue;
        for (const ProjectProcess& process : project.processes)
            serverBytes += process.memory;
    }
    const uint64_t used = memory.app + memory.wired + memory.compressed;
    Split split;
    // The sum over processes can exceed the used total, so it is capped: 6 GB of servers with 5 GB
    // used gives 5 and 0, while 2 GB with 5 GB used gives 2 and 3. Servers and everything else
    // thus always add up to `used`.
    split.servers = std::min(serverBytes, used);
    split.everythingElse = used > serverBytes ? used - serverBytes : 0;
    // The values are unsigned, so a used total above the computer's memory has to give 0 here
    // rather than wrap round to a huge number.
    split.free = used <= memory.total ? memory.total - used : 0;
    return split;
}

QString ServerMemoryBar::accessibleText(const Split& split)
{
    return QStringLiteral("Memory: dev servers ") + byteText(split.servers) + QStringLiteral(", everything else ")
        + byteText(split.everythingElse) + QStringLiteral(", free ") + byteText(split.free);
}

ServerMemoryBar::ServerMemoryBar(QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_bar = new StackedBar({}, 7, this);
    m_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_bar);

    auto* legend = new QHBoxLayout;
    legend->setContentsMargins(0, 0, 0, 0);
    legend->setSpacing(14);
    // The order matters: the loop pushes one figure per entry, and refresh fills them as servers,
    // everything else and free.
    const std::pair<const char*, DynamicColor> items[] = {
        { "Dev servers", Palette::projects() },
        { "Everything else", otherColor() },
        { "Free", Palette::tertiaryText() },
    };
    for (const auto& [title, color] : items) {
        auto* item = new QHBoxLayout;
        item->setSpacing(5);
        item->addWidget(new LegendDot(color, this), 0, Qt::AlignVCenter);
        auto* label = new LineText(QString::fromUtf8(title), 11, QFont::Normal, Palette::secondaryText(), this);
        label->setCut(LineText::Cut::never);
        item->addWidget(label, 0, Qt::AlignVCenter);
        auto* figure = new LineText({}, 11, QFont::DemiBold, std::nullopt, this);
        figure->setCut(LineText::Cut::never);
        figure->setMonospaced(true);
        item->addWidget(figure, 0, Qt::AlignVCenter);
        m_figures.push_back(figure);
        legend->addLayout(item);
    }
    legend->addStretch(1);
    column->addLayout(legend);
    refresh();
}

ServerMemoryBar::ServerMemoryBar(const std::vector<Project>& projects, const MemoryStats& memory, QWidget* parent)
    : ServerMemoryBar(parent)
{
    // The delegated constructor has already built the legend, which setData needs because it reads
    // the first figure.
    setData(projects, memory);
}

void ServerMemoryBar::setData(const std::vector<Project>& projects, const MemoryStats& memory)
{
    const Split split = splitOf(projects, memory);
    // An unchanged split skips the repaint work, but only once the figures hold text, so a first
    // split equal to the initial one is still written.
    if (split == m_split && !m_figures.front()->text().isEmpty())
        return;
    m_split = split;
    refresh();
}

void ServerMemoryBar::refresh()
{
    // The segments take raw byte counts, while the figures below show the same values as text.
    m_bar->setSegments({
        { "servers", static_cast<double>(m_split.servers), Palette::projects() },
        { "other", static_cast<double>(m_split.everythingElse), otherColor() },
        { "free", static_cast<double>(m_split.free), Palette::track() },
    });
    m_figures[0]->setText(byteText(m_split.servers));
    m_figures[1]->setText(byteText(m_split.everythingElse));
    m_figures[2]->setText(byteText(m_split.free));
    setAccessibleName(accessibleText(m_split));
}

} // namespace tarnel
