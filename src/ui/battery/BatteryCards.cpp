/*
 * Turns the stored battery outlook into three cards side by side. Each refresh first describes the
 * cards as CardParts values, reduces each description to a string key, and builds widgets only for
 * the slots whose key differs from the one last built. Footers travel as closures, so no footer
 * widget exists until its card is really made. rebuild() empties the keys to force all three. The
 * power card's sparkline is the exception: its points stay out of the key and are pushed into the
 * living widget after the slot loop.
 */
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
#include <functional>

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

} // namespace

// One card described before any widget exists. cardKey() covers the plain fields by itself, but it
// cannot look inside the footer closure: whatever the footer draws must also be reflected in
// footerKey, or the card would go on showing the old footer.
struct CardParts {
    std::string symbol;
    std::string title;
    std::optional<std::pair<std::string, DynamicColor>> chip;
    batterytexts::Figure figure;
    std::string note;
    std::function<QWidget*()> footer;
    std::string footerKey; // everything the footer shows
    std::string tooltip;
};

namespace {

using namespace batterytexts;

// Both appearance values go in, plus the alpha, so that a colour and its half-transparent form
// count as different.
std::string colorKey(const DynamicColor& color)
{
    return std::to_string(color.darkValue()) + "/" + std::to_string(color.lightValue()) + "/"
        + fixedText(color.resolve(Appearance::light).alphaF(), 3);
}

// Everything a card shows: a card whose key is unchanged is left as it is.
std::string cardKey(const CardParts& parts)
{
    // The separator keeps neighbouring fields apart: without it, title "AB" with value "C" and
    // title "A" with value "BC" would give the same key.
    std::string key = parts.symbol + '\x1f' + parts.title + '\x1f' + parts.figure.value + '\x1f' + parts.figure.unit
        + '\x1f' + parts.note + '\x1f' + parts.tooltip + '\x1f' + parts.footerKey;
    if (parts.chip)
        key += '\x1f' + parts.chip->first + '\x1f' + colorKey(parts.chip->second);
    return key;
}

// A fraction as a bar draws it: steps finer than a pixel of a wide bar do not count.
std::string fractionKey(double fraction) { return fixedText(fraction, 3); }

// Builds the widgets for one description and runs its footer closure. The returned card has no
// parent yet; refresh() places it in the row.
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
    // The title takes the stretch, which pushes the chip to the right edge.
    header->addWidget(tintedLabel(q(parts.title), 12, QFont::Normal, owner, &Palette::secondaryText()), 1);
    if (parts.chip)
        header->addWidget(new Chip(q(parts.chip->first), parts.chip->second));
    column->addLayout(header);
    auto figure = new QHBoxLayout;
    figure->setSpacing(4);
    figure->addWidget(tintedLabel(q(parts.figure.value), 20, QFont::DemiBold, owner), 0, Qt::AlignBaseline);
    // The power and health figures leave the unit empty, so no second label is added for them.
    if (!parts.figure.unit.empty())
        figure->addWidget(tintedLabel(q(parts.figure.unit), 12, QFont::Medium, owner, &Palette::secondaryText()), 0,
            Qt::AlignBaseline);
    figure->addStretch(1);
    column->addLayout(figure);
    // The note line keeps its height when empty so neighbouring cards line up.
    column->addWidget(tintedLabel(parts.note.empty() ? " " : q(parts.note), 11, QFont::Normal, owner, &Palette::secondaryText()));
    column->addStretch(1);
    if (parts.footer) {
        QWidget* footer = parts.footer();
        // Two text lines of 12.5 plus the 6 of spacing between them: 31 pixels at scale 1. With
        // one height for every footer, the figures and notes above them stay level across the row.
        footer->setFixedHeight(int(2 * 12.5 * s + 6));
        column->addWidget(footer);
    }
    auto card = new Card(14, std::nullopt, content);
    card->setToolTip(q(parts.tooltip));
    // The three cards share the row evenly whatever their texts.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The ignored size hint no longer protects the card from being squeezed, so this sets the
    // floor.
    card->setMinimumWidth(200);
    return card;
}

// An absent fraction is written as "-", which differs from a fraction of zero, so a bar that
// appears or disappears counts as a change.
std::string miniRowsKey(const std::vector<MiniRow>& rows)
{
    std::string key;
    for (const auto& row : rows)
        key += row.label + '\x1e' + row.value + '\x1e' + (row.fraction ? fractionKey(*row.fraction) : "-") + '\x1e'
            + colorKey(row.color) + (row.dim ? "d" : "") + '\x1d';
    return key;
}

// The bar column takes all the spare width. A row without a fraction leaves that cell empty, and
// its value still sits in the third column under the others.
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
    refresh();
}

void BatteryCards::setUnit(TemperatureUnit unit)
{
    // Only healthCard() reads the unit, through the text of its temperature row, and that text is
    // what changes the card's key.
    m_unit = unit;
    refresh();
}

void BatteryCards::changeEvent(QEvent* event)
{
    // A card's key holds the light and the dark value of a colour together, so switching between
    // them leaves the key as it was. A plain refresh() would therefore keep the old cards, and the
    // keys have to be cleared.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        rebuild();
}

QStringList BatteryCards::texts() const
{
    QStringList out;
    // Grouped by kind of widget, not in reading order. Cards that were replaced have already lost
    // their parent, so their texts are not found here.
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
    // A real key always contains separators, so an empty one can match no card.
    for (auto& key : m_keys)
        key.clear();
    refresh();
}

void BatteryCards::refresh()
{
    // The first slot belongs to the charger when a flow is known and to the power draw otherwise.
    // The two differ in symbol and title, so a switch between them always changes the key. All
    // three descriptions are made on every refresh, even for cards that are then kept.
    const CardParts parts[3] = { m_outlook.flow ? chargerCard(*m_outlook.flow) : powerCard(), timeCard(), healthCard() };
    for (int slot = 0; slot < 3; ++slot) {
        std::string key = cardKey(parts[slot]);
        if (m_cards[slot] && key == m_keys[slot])
            continue;
        m_keys[slot] = std::move(key);
        // For the power card this also points m_powerLine at the new sparkline.
        QWidget* card = batteryCard(parts[slot], this);
        if (m_cards[slot]) {
            delete m_row->replaceWidget(m_cards[slot], card); // the layout hands the old item over
            // Hidden and without a parent, the old card is gone from view and from texts() at
            // once, while its deletion waits for the event loop.
            m_cards[slot]->hide();
            m_cards[slot]->setParent(nullptr);
            m_cards[slot]->deleteLater();
        } else {
            // The slots are first filled in order, so the index is valid, and equal stretch gives
            // each card the same share.
            m_row->insertWidget(slot, card, 1);
        }
        m_cards[slot] = card;
    }
    // The power card's line moves with every sample: it is kept and fed.
    if (!m_outlook.flow && m_powerLine) {
        // Works on a copy, so m_livePower stays whole, and keeps the newest 150 readings: of 200,
        // the first 50 are dropped. It has to follow the loop because a power card built there
        // starts with an empty line.
        std::vector<double> values = m_livePower;
        if (values.size() > 150)
            values.erase(values.begin(), values.end() - 150);
        m_powerLine->setValues(std::move(values));
    }
}

CardParts BatteryCards::chargerCard(const ChargerFlow& flow) const
{
    CardParts parts;
    parts.symbol = "powerplug";
    parts.title = "Charger";
    if (chargerAtLimit(flow))
        parts.chip = std::pair { std::string("At its limit"), Palette::fair() };
    parts.figure = chargerFigure(flow);
    parts.note = chargerNote(m_outlook.battery);
    parts.tooltip = chargerTooltip(m_outlook.battery, flow);

    // The watts that fill the whole gauge. With 65 rated, 45 delivered and 20 going to the
    // battery, the computer's part is 25 / 65 = 0.38, the battery's 20 / 65 = 0.31, and 20 W are
    // spare. The floor of 1 prevents a division by zero when nothing is known.
    const double scale = std::max({ 1.0, flow.rated, flow.delivering.value_or(0) });
    // Without a delivered value the computer's part is not drawn. The floor at zero covers
    // readings where the battery seems to take more than the charger gives.
    const double machine = flow.delivering ? std::max(*flow.delivering - flow.toBattery, 0.0) : 0;
    struct Legend {
        std::string text;
        const DynamicColor* color;
    };
    std::vector<Legend> left;
    if (const auto watts = machineWatts(flow))
        left.push_back({ "Computer " + wattsText(*watts), nullptr });
    // Flows under 0.3 W get no legend entry in either direction. Charging is tested first, so at
    // most one battery entry appears.
    if (flow.toBattery >= 0.3)
        left.push_back({ "Battery " + wattsText(flow.toBattery), &Palette::battery() });
    else if (flow.fromBattery >= 0.3)
        left.push_back({ "Battery adds " + wattsText(flow.fromBattery), &Palette::fair() });
    std::optional<std::string> spare;
    if (flow.rated > 0 && flow.delivering && flow.rated - *flow.delivering >= 1)
        spare = wattsText(flow.rated - *flow.delivering) + " spare";
    const std::pair<double, double> gauge { machine / scale, flow.toBattery / scale };
    // The legend colours can stay out of the key, because each follows from the wording of its
    // text.
    parts.footerKey = fractionKey(gauge.first) + ';' + fractionKey(gauge.second) + ';' + spare.value_or("");
    for (const auto& item : left)
        parts.footerKey += ';' + item.text;
    // Captures by value: the locals are gone by the time batteryCard() runs this.
    parts.footer = [this, gauge, left, spare] {
        auto footer = new QWidget;
        auto column = new QVBoxLayout(footer);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(new FillGauge(
            std::vector<std::pair<double, DynamicColor>> { { gauge.first, Palette::accent() },
                { gauge.second, Palette::battery() } },
            Palette::battery().withOpacity(0.15), 5));
        auto legend = new QHBoxLayout;
        legend->setSpacing(10);
        for (const auto& item : left)
            legend->addWidget(tintedLabel(q(item.text), 11, QFont::Normal, this, item.color));
        legend->addStretch(1);
        if (spare)
            legend->addWidget(tintedLabel(q(*spare), 11, QFont::Normal, this, &Palette::tertiaryText()));
        column->addLayout(legend);
        return footer;
    };
    return parts;
}

CardParts BatteryCards::powerCard() const
{
    CardParts parts;
    parts.symbol = "bolt.fill";
    parts.title = "Power Draw";
    parts.figure = { m_outlook.power ? wattsText(*m_outlook.power) : "\u2014", "" };
    parts.note = powerNote(m_outlook);
    const bool collecting = std::min<std::size_t>(m_livePower.size(), 150) < 2;
    // Only the switch between waiting and drawing is keyed. If the readings were part of it, each
    // sample would rebuild the card.
    parts.footerKey = collecting ? "collecting" : "line";
    parts.footer = [this, collecting] {
        auto footer = new QWidget;
        auto grid = new QGridLayout(footer);
        grid->setContentsMargins(0, 0, 0, 0);
        auto spark = new Sparkline(Palette::battery());
        // The line and the waiting text share one cell, so the text lies over the still empty
        // chart.
        grid->addWidget(spark, 0, 0);
        if (collecting)
            grid->addWidget(tintedLabel("Collecting\u2026", 11, QFont::Normal, this, &Palette::secondaryText()), 0, 0,
                Qt::AlignCenter);
        // Remembered so that refresh() can feed it; the guarded pointer turns null when the
        // sparkline is deleted.
        m_powerLine = spark;
        return footer;
    };
    return parts;
}

CardParts BatteryCards::timeCard() const
{
    const auto& o = m_outlook;
    const auto form = timeForm(o);
    // Read once, so the figure and the note speak of the same moment.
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
        // The same scale as the charger card's gauge, so the battery's share is equally long on
        // both cards.
        const double scale = std::max({ 1.0, o.flow ? o.flow->rated : 0, o.flow ? o.flow->delivering.value_or(0) : 0 });
        rows.push_back({ "Charging at", wattsText(toBattery), toBattery / scale, Palette::battery() });
        rows.push_back({ "Full lasts", o.typicalFull ? "~" + minutesText(*o.typicalFull) : "\u2014", std::nullopt });
    } else {
        const auto first = o.atThisRate;
        // Typical use is preferred, then the system's estimate, and the label follows the choice.
        // With neither, the row keeps its usual label with a dimmed dash and no bar.
        std::optional<int64_t> second = o.typical ? o.typical : o.systemEstimate;
        const std::string secondLabel = o.typical ? "Typical use" : (o.systemEstimate ? "Linux" : "Typical use");
        // The longer of the two times fills its bar: 120 and 240 minutes give 0.5 and 1.0.
        const double scale = std::max({ 1.0, double(first.value_or(0)), double(second.value_or(0)) });
        MiniRow one { form == TimeForm::timeLeft ? "At this rate" : "This load", first ? minutesText(*first) : "\u2014",
            first ? std::optional(double(*first) / scale) : std::nullopt, chargeLevelColor(o.battery.percent) };
        MiniRow two { secondLabel, second ? minutesText(*second) : "\u2014",
            second ? std::optional(double(*second) / scale) : std::nullopt, Palette::battery().withOpacity(0.5),
            !second };
        rows = { one, two };
    }
    parts.footerKey = miniRowsKey(rows);
    parts.footer = [this, rows] { return miniRows(rows, this); };
    return parts;
}

CardParts BatteryCards::healthCard() const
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
    // The colour steps up at 80% and at 100% of the rated cycles: 850 of 1000 gives 0.85 and the
    // middle colour. A share above 1 is cut to a full bar in miniRows().
    rows.push_back({ "Cycles", cyclesText(b), used,
        used && *used >= 1 ? Palette::hot() : (used && *used >= 0.8 ? Palette::disk() : Palette::battery()) });
    if (b.temperature && std::isfinite(*b.temperature)) {
        const double t = *b.temperature;
        // The bar runs from 20 to 60 degrees, so 40 fills half of it, and the floor of 0.02 leaves
        // a sliver visible on a cold battery. Bar and colour use the raw reading; the chosen unit
        // affects the text alone.
        rows.push_back({ "Temperature", temperatureText(m_unit, false, t), std::clamp((t - 20) / 40, 0.02, 1.0),
            t >= 45 ? Palette::hot() : (t >= 38 ? Palette::disk() : Palette::battery()) });
    } else {
        rows.push_back({ "Temperature", "\u2014", std::nullopt });
    }
    parts.footerKey = miniRowsKey(rows);
    parts.footer = [this, rows] { return miniRows(rows, this); };
    return parts;
}

} // namespace tarnel
