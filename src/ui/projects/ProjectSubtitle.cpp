/*
 * Builds and draws a single line of lead text, branch and uptime, shortened to the widget's width.
 * setProject turns a project into Parts through partsOf and leadText, and asks for a new layout
 * and repaint when those texts differ from the stored ones. paintEvent gets the texts that fit
 * from drawnIn and lays them out from left to right. sizeHint and drawnIn add up the same gaps and
 * symbol size that paintEvent steps over, so a change to the layout has to be made in all three.
 */
#include "ui/projects/ProjectSubtitle.h"

#include "model/Format.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/LineText.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>

#include <chrono>
#include <cmath>

namespace tarnel {

namespace {

// Stands on both sides of a dot, so a separator takes the dot's own advance plus 10. Unlike the
// font and the symbol, these gaps don't pass through textScaled.
constexpr double Spacing = 5;
constexpr double SymbolSpacing = 3;
const QString Dot = QStringLiteral("\u00B7");

QFont lineFont() { return kitFont(textScaled(11)); }
double symbolSize() { return textScaled(9); }

double advance(const QFontMetricsF& metrics, const QString& text) { return metrics.horizontalAdvance(text); }

} // namespace

QString ProjectSubtitle::leadText(const Project& project)
{
    const bool listens = !project.ports().empty();
    const auto summary = project.roleSummary();
    // A project with an open port skips its role summary even when it has one, and goes on to
    // framework and kind.
    if (!listens && summary)
        return qtext(*summary);
    if (project.framework)
        return qtext(*project.framework);
    if (project.kind)
        return qtext(*project.kind);
    const auto count = static_cast<qlonglong>(project.processes.size());
    return QLocale().toString(count) + (count == 1 ? QStringLiteral(" process") : QStringLiteral(" processes"));
}

ProjectSubtitle::Parts ProjectSubtitle::partsOf(const Project& project, Date now)
{
    Parts parts;
    parts.lead = leadText(project);
    if (project.branch)
        parts.branch = QStringLiteral("branch ") + qtext(*project.branch);
    if (!project.ports().empty()) {
        if (const auto started = project.startedAt()) {
            // A start 3 seconds after `now` would give -3; the clamp below turns that into 0.
            const double seconds = std::chrono::duration<double>(now - *started).count();
            parts.uptime = QStringLiteral("up ") + qtext(compactDurationText(std::max(seconds, 0.0)));
        }
    }
    return parts;
}

ProjectSubtitle::ProjectSubtitle(QWidget* parent)
    : QWidget(parent)
{
    // The layout may shrink the width below the hint, which drawnIn absorbs by shortening texts,
    // but the height stays at the hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followTextScale(this);
}

ProjectSubtitle::ProjectSubtitle(const Project& project, QWidget* parent)
    : ProjectSubtitle(parent)
{
    setProject(project);
}

void ProjectSubtitle::setProject(const Project& project, Date now)
{
    Parts parts = partsOf(project, now);
    // Compares the finished texts, so a new sample that still reads "up 14m" causes no layout or
    // repaint.
    if (parts == m_parts)
        return;
    m_parts = std::move(parts);
    // Takes the full texts, so a screen reader gets the whole branch name even where the painted
    // one is cut.
    setAccessibleName(m_parts.lead + (m_parts.branch ? QStringLiteral(", ") + *m_parts.branch : QString())
        + (m_parts.uptime ? QStringLiteral(", ") + *m_parts.uptime : QString()));
    // sizeHint depends on m_parts, so the layout has to be told before the repaint.
    updateGeometry();
    update();
}

ProjectSubtitle::Drawn ProjectSubtitle::drawnIn(double width) const
{
    QFontMetricsF metrics(lineFont());
    const double dot = advance(metrics, Dot) + 2 * Spacing;
    // Sums what is never shortened: the uptime with its separator, and the branch's separator and
    // symbol. With a width of 200, 80 fixed and a lead of 50, the room is 120 and the branch may
    // take 70.
    double fixed = 0;
    if (m_parts.uptime)
        fixed += dot + advance(metrics, *m_parts.uptime);
    if (m_parts.branch)
        fixed += dot + symbolSize() + SymbolSpacing;
    Drawn drawn;
    drawn.uptime = m_parts.uptime.value_or(QString());
    double room = std::max(width - fixed, 0.0);
    const double leadWidth = advance(metrics, m_parts.lead);
    if (m_parts.branch) {
        // The lead keeps its width while it can; the branch is shortened in its middle first.
        const double branchRoom = std::max(room - leadWidth, 0.0);
        drawn.branch = metrics.elidedText(*m_parts.branch, Qt::ElideMiddle, branchRoom);
        // Subtracts the width the branch really takes, not branchRoom, so what a short branch
        // leaves over stays with the lead.
        room -= advance(metrics, drawn.branch);
    }
    drawn.lead = metrics.elidedText(m_parts.lead, Qt::ElideRight, std::max(room, 0.0));
    return drawn;
}

QSize ProjectSubtitle::sizeHint() const
{
    QFontMetricsF metrics(lineFont());
    double width = advance(metrics, m_parts.lead);
    const double dot = advance(metrics, Dot) + 2 * Spacing;
    if (m_parts.branch)
        width += dot + symbolSize() + SymbolSpacing + advance(metrics, *m_parts.branch);
    if (m_parts.uptime)
        width += dot + advance(metrics, *m_parts.uptime);
    // Rounds up, since losing a fraction of a pixel would make drawnIn shorten a text that should
    // just fit.
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height())) };
}

QSize ProjectSubtitle::minimumSizeHint() const
{
    QFontMetricsF metrics(lineFont());
    double width = advance(metrics, QStringLiteral("W\u2026"));
    if (m_parts.uptime)
        width += advance(metrics, Dot) + 2 * Spacing + advance(metrics, *m_parts.uptime);
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height())) };
}

void ProjectSubtitle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = lineFont();
    QFontMetricsF metrics(font);
    painter.setFont(font);
    const QColor secondary = Palette::secondaryText().resolve(this);
    const QColor tertiary = Palette::tertiaryText().resolve(this);
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    const Drawn drawn = drawnIn(width());
    // Both lambdas below move this one position, so the order of their calls is the order on the
    // line.
    double x = 0;
    auto text = [&](const QString& value, const QColor& color) {
        painter.setPen(color);
        painter.drawText(QPointF(x, baseline), value);
        x += advance(metrics, value);
    };
    auto separator = [&] {
        x += Spacing;
        text(Dot, tertiary);
        x += Spacing;
    };
    text(drawn.lead, secondary);
    // Tests the stored part, not the shortened text: the symbol is painted even if no branch text
    // fits, as drawnIn reserved its room.
    if (m_parts.branch) {
        separator();
        const double size = symbolSize();
        Symbols::draw(painter, "arrow.triangle.branch", QRectF(x, (height() - size) / 2, size, size), size, secondary);
        x += size + SymbolSpacing;
        text(drawn.branch, secondary);
    }
    if (m_parts.uptime) {
        separator();
        text(drawn.uptime, secondary);
    }
}

} // namespace tarnel
