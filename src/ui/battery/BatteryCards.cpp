#include "ui/battery/BatteryCards.h"

#include "model/Format.h"
#include "ui/battery/BatteryCardTexts.h"
#include "ui/kit/Card.h"
#include "ui/kit/Chip.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Sparkline.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/TextScale.h"
#include "ui/thermals/ViewParts.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

using namespace batterytexts;

QString q(const std::string& text) { return QString::fromStdString(text); }

struct MiniRow {
    std::string label;
    std::string value;
    std::optional<double> fraction; // no bar when absent
    DynamicColor color = Palette::battery();
    bool dim = false;
};

struct CardParts {
    std::string symbol;
    std::string title;
    std::optional<std::pair<std::string, DynamicColor>> chip;
    Figure figure;
    std::string note;
    QWidget* footer = nullptr;
    std::string tooltip;
};

QWidget* batteryCard(const CardParts& parts, const QWidget* owner)
{
    const double s = TextScale::shared().value();
    auto content = new QWidget;
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto header = new QHBoxLayout;
    header->setSpacing(7);
    header->addWidget(new IconBadge(parts.symbol, Palette::battery(), 20));
    header->addWidget(tintedLabel(q(parts.title), 12, QFont::Normal, owner, &Palette::secondaryText()), 1);
    if (parts.chip)
        header->addWidget(new Chip(q(parts.chip->first), parts.chip->second));
    column->addLayout(header);
    auto figure = new QHBoxLayout;
    figure->setSpacing(4);
    figure->addWidget(tintedLabel(q(parts.figure.value), 20, QFont::DemiBold, owner), 0, Qt::AlignBaseline);
    if (!parts.figure.unit.empty())
        figure->addWidget(tintedLabel(q(parts.figure.unit), 12, QFont::Medium, owner, &Palette::secondaryText()), 0,
            Qt::AlignBaseline);
    figure->addStretch(1);
    column->addLayout(figure);
    // The note line keeps its height when empty so neighbouring cards line up.
    column->addWidget(tintedLabel(parts.note.empty() ? " " : q(parts.note), 11, QFont::Normal, owner, &Palette::secondaryText()));
    column->addStretch(1);
    if (parts.footer) {
        parts.footer->setFixedHeight(int(2 * 12.5 * s + 6));
        column->addWidget(parts.footer);
    }
    auto card = new Card(14, std::nullopt, content);
    card->setToolTip(q(parts.tooltip));
    // The three cards share the row evenly whatever their texts.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    card->setMinimumWidth(200);
    return card;
}

QWidget* miniRows(const std::vector<MiniRow>& rows, const QWidget* owner)
{
    auto box = new QWidget;
    auto grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    int r = 0;
    for (const auto& row : rows) {
        grid->addWidget(tintedLabel(q(row.label), 11, QFont::Normal, owner, &Palette::secondaryText()), r, 0);
        if (row.fraction)
            grid->addWidget(new MeterBar(std::clamp(*row.fraction, 0.0, 1.0), row.color, 4), r, 1);
        auto value = tintedLabel(q(row.value), 11, QFont::DemiBold, owner, row.dim ? &Palette::tertiaryText() : nullptr);
        value->setAlignment(Qt::AlignRight);
        grid->addWidget(value, r, 2);
        ++r;
    }
    return box;
}

} // namespace

BatteryCards::BatteryCards(QWidget* parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(12);
    rebuild();
}

void BatteryCards::setOutlook(const BatteryOutlook& outlook, std::vector<double> livePower)
{
    m_outlook = outlook;
    m_livePower = std::move(livePower);
    rebuild();
}

void BatteryCards::setUnit(TemperatureUnit unit)
{
    m_unit = unit;
    rebuild();
}

void BatteryCards::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

QStringList BatteryCards::texts() const
{
    QStringList out;
    for (auto* l : findChildren<QLabel*>())
        out << l->text();
    for (auto* c : findChildren<Chip*>())
        out << c->text();
    for (auto* w : findChildren<Card*>())
        out << w->toolTip();
    return out;
}

void BatteryCards::rebuild()
{
    while (auto* item = m_row->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    m_row->addWidget(m_outlook.flow ? chargerCard(*m_outlook.flow) : powerCard(), 1);
    m_row->addWidget(timeCard(), 1);
    m_row->addWidget(healthCard(), 1);
}

QWidget* BatteryCards::chargerCard(const ChargerFlow& flow) const
{
    CardParts parts;
    parts.symbol = "powerplug";
    parts.title = "Charger";
    if (chargerAtLimit(flow))
        parts.chip = std::pair { std::string("At its limit"), Palette::fair() };
    parts.figure = chargerFigure(flow);
    parts.note = chargerNote(m_outlook.battery);
    parts.tooltip = chargerTooltip(m_outlook.battery, flow);

    auto footer = new QWidget;
    auto column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const double scale = std::max({ 1.0, flow.rated, flow.delivering.value_or(0) });
    const double machine = flow.delivering ? std::max(*flow.delivering - flow.toBattery, 0.0) : 0;
    column->addWidget(new FillGauge(
        std::vector<std::pair<double, DynamicColor>> { { machine / scale, Palette::accent() },
            { flow.toBattery / scale, Palette::battery() } },
        Palette::battery().withOpacity(0.15), 5));
    auto legend = new QHBoxLayout;
    legend->setSpacing(10);
    if (const auto watts = machineWatts(flow))
        legend->addWidget(tintedLabel(q("Computer " + wattsText(*watts)), 11, QFont::Normal, this));
    if (flow.toBattery >= 0.3)
        legend->addWidget(tintedLabel(q("Battery " + wattsText(flow.toBattery)), 11, QFont::Normal, this, &Palette::battery()));
    else if (flow.fromBattery >= 0.3)
        legend->addWidget(tintedLabel(q("Battery adds " + wattsText(flow.fromBattery)), 11, QFont::Normal, this, &Palette::fair()));
    legend->addStretch(1);
    if (flow.rated > 0 && flow.delivering && flow.rated - *flow.delivering >= 1)
        legend->addWidget(tintedLabel(q(wattsText(flow.rated - *flow.delivering) + " spare"), 11, QFont::Normal, this,
            &Palette::tertiaryText()));
    column->addLayout(legend);
    parts.footer = footer;
    return batteryCard(parts, this);
}

QWidget* BatteryCards::powerCard() const
{
    CardParts parts;
    parts.symbol = "bolt.fill";
    parts.title = "Power Draw";
    parts.figure = { m_outlook.power ? wattsText(*m_outlook.power) : "\u2014", "" };
    parts.note = powerNote(m_outlook);
    auto footer = new QWidget;
    auto grid = new QGridLayout(footer);
    grid->setContentsMargins(0, 0, 0, 0);
    auto spark = new Sparkline(Palette::battery());
    std::vector<double> values = m_livePower;
    if (values.size() > 150)
        values.erase(values.begin(), values.end() - 150);
    spark->setValues(values);
    grid->addWidget(spark, 0, 0);
    if (values.size() < 2)
        grid->addWidget(tintedLabel("Collecting\u2026", 11, QFont::Normal, this, &Palette::secondaryText()), 0, 0,
            Qt::AlignCenter);
    parts.footer = footer;
    return batteryCard(parts, this);
}

QWidget* BatteryCards::timeCard() const
{
    const auto& o = m_outlook;
    const auto form = timeForm(o);
    const Date now = currentDate();
    CardParts parts;
    parts.symbol = form == TimeForm::untilFull ? "bolt.fill" : "clock";
    parts.title = timeTitle(form);
    parts.figure = timeFigure(o, form, now, BatteryOutlook::localShortTime);
    parts.note = timeNote(o, form, now, BatteryOutlook::localShortTime);
    parts.tooltip = timeExplanation(o);
    std::vector<MiniRow> rows;
    if (form == TimeForm::untilFull) {
        const double toBattery = o.flow ? o.flow->toBattery : 0;
        const double scale = std::max({ 1.0, o.flow ? o.flow->rated : 0, o.flow ? o.flow->delivering.value_or(0) : 0 });
        rows.push_back({ "Charging at", wattsText(toBattery), toBattery / scale, Palette::battery() });
        rows.push_back({ "Full lasts", o.typicalFull ? "~" + minutesText(*o.typicalFull) : "\u2014", std::nullopt });
    } else {
        const auto first = o.atThisRate;
        std::optional<int64_t> second = o.typical ? o.typical : o.macOS;
        const std::string secondLabel = o.typical ? "Typical use" : (o.macOS ? "Linux" : "Typical use");
        const double scale = std::max({ 1.0, double(first.value_or(0)), double(second.value_or(0)) });
        MiniRow one { form == TimeForm::timeLeft ? "At this rate" : "This load", first ? minutesText(*first) : "\u2014",
            first ? std::optional(double(*first) / scale) : std::nullopt, chargeLevelColor(o.battery.percent) };
        MiniRow two { secondLabel, second ? minutesText(*second) : "\u2014",
            second ? std::optional(double(*second) / scale) : std::nullopt, Palette::battery().withOpacity(0.5),
            !second };
        rows = { one, two };
    }
    parts.footer = miniRows(rows, this);
    return batteryCard(parts, this);
}

QWidget* BatteryCards::healthCard() const
{
    const auto& b = m_outlook.battery;
    CardParts parts;
    parts.symbol = "heart.text.square";
    parts.title = "Health";
    if (const auto chip = healthChip(b))
        parts.chip = std::pair { *chip, b.needsService ? Palette::poor() : Palette::good() };
    parts.figure = { healthValue(b), "" };
    parts.note = healthNote(b).value_or("");
    parts.tooltip = healthTooltip(b);
    std::vector<MiniRow> rows;
    const auto used = cyclesFraction(b);
    rows.push_back({ "Cycles", cyclesText(b), used,
        used && *used >= 1 ? Palette::hot() : (used && *used >= 0.8 ? Palette::disk() : Palette::battery()) });
    if (b.temperature && std::isfinite(*b.temperature)) {
        const double t = *b.temperature;
        rows.push_back({ "Temperature", temperatureText(m_unit, false, t), std::clamp((t - 20) / 40, 0.02, 1.0),
            t >= 45 ? Palette::hot() : (t >= 38 ? Palette::disk() : Palette::battery()) });
    } else {
        rows.push_back({ "Temperature", "\u2014", std::nullopt });
    }
    parts.footer = miniRows(rows, this);
    return batteryCard(parts, this);
}

} // namespace tarnel
