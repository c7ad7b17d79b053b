/*
 * Draws a compact battery section whose whole body is made anew whenever data arrives or the
 * palette changes. setData() stores its three inputs and rebuild() works from those members alone:
 * first the charge block or a notice that there is no battery, then rows that depend on the phase,
 * then one row for each Bluetooth device, with or without an internal battery. row() lays out all
 * of these lines with the same gauge and value widths, so their columns line up. The finished body
 * is swapped in as the last step.
 */
#include "ui/battery/PanelBatterySection.h"

#include "model/Format.h"
#include "ui/battery/BatteryCardTexts.h"
#include "ui/kit/Chip.h"
#include "ui/kit/Divider.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShownTexts.h"
#include "ui/kit/Sparkline.h"
#include "ui/kit/TextScale.h"
#include "ui/thermals/ViewParts.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnel {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Rounds to a whole number and lifts negative input to zero: 79.6 gives "80" and -3 gives "0".
// There is no upper limit here; only the gauge is clamped at the top.
std::string wholePercent(double percent)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::max(percent / 100, 0.0) * 100);
    return buffer;
}

// One line: name, optional detail, gauge and value. The layout takes over the gauge passed in;
// null is allowed and means a line without one. An empty detail is treated like an absent one.
QWidget* row(const std::string& name, const std::optional<std::string>& detail, const std::string& value,
    QWidget* gauge, const DynamicColor* valueColor, bool primary, const std::string& tooltip, const QWidget* owner)
{
    const double s = TextScale::shared().value();
    auto w = new QWidget;
    auto l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(tintedLabel(q(name), 12, QFont::Normal, owner, primary ? nullptr : &Palette::secondaryText()));
    if (detail && !detail->empty())
        l->addWidget(tintedLabel(q(*detail), 12, QFont::Normal, owner, &Palette::tertiaryText()));
    l->addStretch(1);
    // A blank widget stands in for the gauge, so the value column does not shift.
    if (!gauge)
        gauge = new QWidget;
    gauge->setFixedSize(int(56 * s), 4);
    l->addWidget(gauge, 0, Qt::AlignVCenter);
    auto v = tintedLabel(q(value), 12, QFont::Medium, owner, valueColor);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setFixedWidth(int(66 * s));
    l->addWidget(v);
    w->setToolTip(q(tooltip));
    // Read out as one phrase: name "Health", detail "312 cycles" and value "91%" become "Health,
    // 312 cycles, 91%".
    w->setAccessibleName(q(name + (detail && !detail->empty() ? ", " + *detail : "") + ", " + value));
    return w;
}

// The track behind the bar is the same colour at 15% opacity, so even an empty gauge keeps its
// tint.
QWidget* gaugeOf(double fraction, const DynamicColor& color)
{
    return new FillGauge(std::vector<std::pair<double, DynamicColor>> { { std::clamp(fraction, 0.0, 1.0), color } },
        color.withOpacity(0.15), 3.5);
}

} // namespace

PanelBatterySection::PanelBatterySection(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Fills the section from the default members, so it has content before the first setData().
    rebuild();
}

void PanelBatterySection::setData(
    const BatteryOutlook& outlook, std::vector<BluetoothBattery> devices, std::vector<double> levels)
{
    m_outlook = outlook;
    m_devices = std::move(devices);
    m_levels = std::move(levels);
    // Nothing is compared with the previous data: every call builds a new body.
    rebuild();
}

void PanelBatterySection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // m_body is still null if the event comes before the first body is in place; the constructor
    // builds that one itself.
    if (event->type() == QEvent::PaletteChange && m_body)
        rebuild();
}

QStringList PanelBatterySection::texts() const
{
    return shownTexts(*this);
}

void PanelBatterySection::rebuild()
{
    const auto& o = m_outlook;
    const auto& b = o.battery;
    auto body = new QWidget;
    auto column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (b.present) {
        const double p = b.percent;
        const auto& color = chargeLevelColor(p);
        auto top = new QHBoxLayout;
        auto left = new QVBoxLayout;
        left->setSpacing(2);
        auto figure = new QHBoxLayout;
        figure->setSpacing(4);
        figure->addWidget(tintedLabel(q(wholePercent(p)), 26, QFont::DemiBold, this), 0, Qt::AlignBaseline);
        figure->addWidget(tintedLabel("%", 12, QFont::Medium, this, &Palette::secondaryText()), 0, Qt::AlignBaseline);
        figure->addStretch(1);
        left->addLayout(figure);
        auto state = new QHBoxLayout;
        state->setSpacing(5);
        // The headline and the warning chip share a line, with the stretch behind them keeping
        // both at the left.
        state->addWidget(tintedLabel(q(o.headline()), 11, QFont::Normal, this, &Palette::secondaryText()));
        if (const auto warning = o.warning())
            state->addWidget(new Chip(q(warning->text),
                warning->tone == BatteryOutlook::Tone::poor ? Palette::poor() : Palette::fair(), warning->symbol));
        state->addStretch(1);
        left->addLayout(state);
        top->addLayout(left, 1);
        auto spark = new Sparkline(Palette::battery(), 100);
        spark->setValues(m_levels);
        spark->setFixedSize(90, 34);
        spark->setToolTip("Charge over the last few hours");
        top->addWidget(spark, 0, Qt::AlignTop);
        column->addLayout(top);
        column->addWidget(new FillGauge(
            std::vector<std::pair<double, DynamicColor>> { { std::clamp(p / 100, 0.0, 1.0), color } },
            color.withOpacity(0.15), 6));
    } else {
        column->addWidget(tintedLabel("No battery", 12.5, QFont::DemiBold, this));
        auto words = tintedLabel("This computer has no internal battery.", 11, QFont::Normal, this, &Palette::secondaryText());
        words->setWordWrap(true);
        column->addWidget(words);
    }
    auto line = makeDivider();
    column->addWidget(line);

    // Worked out once and used as the tooltip of each row that shows a time.
    const std::string explanation = batterytexts::timeExplanation(o);
    if (b.present) {
        // On battery the rows are typical use and the present draw. In any other phase they need a
        // known charger flow; without one, only the health row follows.
        if (o.phase == BatteryPhase::onBattery) {
            column->addWidget(row("Typical use", std::nullopt, o.typical ? minutesText(*o.typical) : "\u2014", nullptr,
                o.typical ? nullptr : &Palette::tertiaryText(), false, explanation, this));
            column->addWidget(row("Drawing", std::nullopt, o.power ? wattsText(*o.power) : "\u2014", nullptr, nullptr,
                false, "", this));
        } else if (o.flow) {
            const auto& flow = *o.flow;
            // The measured watts come first, then the charger's rated figure, and a dash when
            // neither is known.
            std::string value = "\u2014";
            if (flow.delivering)
                value = wattsText(*flow.delivering);
            else if (flow.rated > 0)
                value = batterytexts::chargerFigure(flow).value;
            // With 60 rated, 40 delivered and 25 going to the battery, the computer's part is 15 /
            // 60 = 0.25 and the battery's 25 / 60 = 0.42; the rest of the track stays empty. The
            // floor of 1 keeps the division valid when both values are zero or absent.
            const double scale = std::max({ 1.0, flow.rated, flow.delivering.value_or(0) });
            const double machine = flow.delivering ? std::max(*flow.delivering - flow.toBattery, 0.0) : 0;
            auto gauge = new FillGauge(std::vector<std::pair<double, DynamicColor>> { { machine / scale, Palette::accent() },
                                           { flow.toBattery / scale, Palette::battery() } },
                Palette::battery().withOpacity(0.15), 3.5);
            column->addWidget(row("Charger", chargerLabel(b.charger, true), value, gauge, nullptr, false,
                batterytexts::chargerTooltip(b, flow), this));
            // No time row while charging. A battery that drains on external power shows its time
            // left if the present rate gives one; every other case shows what would remain if
            // unplugged.
            if (o.phase != BatteryPhase::charging) {
                if (o.phase == BatteryPhase::draining && o.atThisRate)
                    column->addWidget(row("Time left", std::nullopt, minutesText(*o.atThisRate), nullptr, nullptr, false,
                        explanation, this));
                else {
                    // Typical use goes first here, because the present rate was measured with the
                    // charger connected.
                    const auto minutes = o.typical ? o.typical : o.atThisRate;
                    column->addWidget(row("If unplugged", std::nullopt, minutes ? minutesText(*minutes) : "\u2014",
                        nullptr, nullptr, false, explanation, this));
                }
            }
        }
        // A reading that is not finite counts as missing. The service colour then moves from the
        // gauge, which is absent, to the value text.
        const bool hasHealth = b.health && std::isfinite(*b.health);
        column->addWidget(row("Health", batterytexts::cyclesText(b) + (b.cycleCount == 1 ? " cycle" : " cycles"),
            batterytexts::healthValue(b),
            hasHealth ? gaugeOf(*b.health / 100, b.needsService ? Palette::poor() : Palette::battery()) : nullptr,
            !hasHealth && b.needsService ? &Palette::poor() : nullptr, false, batterytexts::healthTooltip(b), this));
    }
    for (const auto& device : m_devices) {
        // One number stands for the whole device in the row and its gauge, while the tooltip lists
        // each level on its own line, with "Battery" for a level that has no label.
        const double lowest = double(device.lowestPercent());
        std::string tooltip;
        for (const auto& level : device.levels)
            tooltip += (tooltip.empty() ? "" : "\n") + (level.label.empty() ? std::string("Battery") : level.label) + " "
                + std::to_string(level.percent) + "%";
        column->addWidget(row(device.name, std::nullopt, std::to_string(int64_t(lowest)) + "%",
            gaugeOf(lowest / 100, chargeLevelColor(lowest)), nullptr, true, tooltip, this));
    }
    // Keeps the rows together at the top when the panel is taller than they are.
    column->addStretch(1);
    // Comes last, so the old body stays in place while the new one is being put together.
    replaceBody(m_layout, m_body, body);
}

} // namespace tarnel
