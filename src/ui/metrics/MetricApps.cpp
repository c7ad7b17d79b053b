/*
 * Chooses and shows the apps behind a metric's figure, either for this moment or over a history
 * range. topAppLabel picks one app and writes its figure; TopAppCard shows that label and emits
 * its id when clicked. HistoryAppsCard lists the apps of a range with bars scaled to the largest,
 * and passes on the range picked in its header. Both cards are fed from outside through one
 * setter, which compares the new state with the stored one before overwriting it and updates
 * widgets in place where it can.
 */
#include "model/Preferences.h"

#include "ui/metrics/MetricApps.h"

#include "model/AppValueText.h"
#include "model/Format.h"
#include "model/HistoryRange.h"
#include "model/Snapshot.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/MetricStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/metrics/RangePicker.h"
#include "ui/metrics/ToneLabel.h"
#include "ui/thermals/ViewParts.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The length is passed along because a string_view need not end in a null character.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// The live range looks at the current sample and the steadied list and ignores `historyTop`; any
// other range uses `historyTop` alone. The figure is already formatted text in the result, so a
// change of unit also makes two labels unequal.
std::optional<TopAppLabel> topAppLabel(Metric metric, HistoryRange range, const std::vector<AppUsage>& steadyApps,
    const std::optional<HistoryStore::AppTotal>& historyTop, const Snapshot& snapshot, const Preferences& preferences)
{
    if (range == HistoryRange::live) {
        // The app is chosen by the last seconds' figures, so the card does not jump
        // between two busy apps every second; its figure is the one its row shows now.
        // While no row shows any of the figure, no app leads.
        const auto live = topLiveApp(snapshot.apps, metric);
        // Written as a negated comparison so that NaN is rejected along with zero and negative
        // figures.
        if (!live || !(appMetricValue(snapshot.apps[*live], metric) > 0))
            return std::nullopt;
        // The steadied list decides which app leads, but its figures are not shown. The id is
        // looked up again in the current sample, since the app may have quit or moved to another
        // position there.
        const auto index = topLiveApp(steadyApps, metric);
        const std::string id = index ? steadyApps[*index].id() : std::string();
        const auto shown = std::find_if(
            snapshot.apps.begin(), snapshot.apps.end(), [&](const AppUsage& app) { return app.id() == id; });
        // If the steadied leader shows 12 now and another app 40, the card keeps the leader with
        // its 12. Once the leader is gone or its figure is no longer above 0, the app leading the
        // current sample takes over; the check above made sure that one has a figure.
        const AppUsage& app = shown != snapshot.apps.end() && appMetricValue(*shown, metric) > 0 ? *shown
                                                                                               : snapshot.apps[*live];
        return TopAppLabel { app.id(), app.identity.name, app.identity.bundlePath, app.identity.kind,
            appValueText(app, metric, snapshot, preferences) };
    }
    if (!historyTop)
        return std::nullopt;
    // The share of the range that was recorded decides on a suffix: for a span of 3600 seconds it
    // is added below 3420 recorded seconds. A recorded time of 0 adds nothing.
    std::string value = rangeValueText(historyTop->value, metric, snapshot.cpu.logicalCores, preferences);
    // A history younger than the range says how much of it the figure covers.
    if (historyTop->recordedSeconds > 0 && historyTop->recordedSeconds < 0.95 * historyRangeSpan(range))
        value += " over " + durationText(historyTop->recordedSeconds);
    return TopAppLabel { historyTop->id, historyTop->name, historyTop->bundlePath,
        historyAppKind(historyTop->id, historyTop->bundlePath), std::move(value) };
}

QString metricMeasure(Metric metric)
{
    switch (metric) {
    case Metric::cpu: return QStringLiteral("CPU");
    case Metric::memory: return QStringLiteral("Memory");
    case Metric::disk: return QStringLiteral("Read + Write");
    case Metric::network: return QStringLiteral("Down + Up");
    case Metric::gpu: return QStringLiteral("GPU");
    case Metric::battery: return QStringLiteral("Power");
    }
    return {};
}

TopAppCard::TopAppCard(Metric metric, QWidget* parent)
    : Card(14, std::nullopt, new QWidget, parent), m_metric(metric)
{
    setCursor(Qt::PointingHandCursor);
    m_layout = new QVBoxLayout(content());
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    auto header = new QHBoxLayout;
    header->setSpacing(7);
    header->addWidget(new IconBadge("square.grid.2x2", metricColor(metric), 20));
    m_title = new ToneLabel(QStringLiteral("Top App"), 12, QFont::Normal, Palette::secondaryText());
    header->addWidget(m_title, 1);
    m_layout->addLayout(header);
    // Builds the first body, the one with the dash. Range and label already equal the stored ones,
    // but `m_body` is still null, which keeps setLabel from returning early. The title has to
    // exist by now, as setLabel writes to it.
    setLabel(HistoryRange::live, std::nullopt);
}

QString TopAppCard::titleText() const
{
    if (m_range == HistoryRange::live)
        return QStringLiteral("Top App");
    return QStringLiteral("Top App \u00B7 ") + qs(historyRangeShortTitle(m_range));
}

// Does as little as the change allows: nothing but the title for an equal label, the figure's text
// for the same app, and a new body for another app or none. This matters for the live range, where
// labels arrive often.
void TopAppCard::setLabel(HistoryRange range, std::optional<TopAppLabel> label)
{
    // Has to be worked out before `m_range` is overwritten on the next line.
    const bool same = range == m_range && label == m_label && m_body;
    m_range = range;
    m_title->setShownText(titleText());
    if (same)
        return;
    // Compares the ids while `m_label` still holds the old label; after the move below the two
    // could no longer be told apart.
    const bool sameApp = m_body && label && m_label && label->id == m_label->id;
    m_label = std::move(label);
    if (sameApp) {
        // Only the figure moved: change its text in place.
        if (auto value = m_body->findChild<ToneLabel*>(QStringLiteral("value")))
            value->setShownText(qs(m_label->valueText));
        return;
    }
    auto next = new QWidget;
    auto body = new QVBoxLayout(next);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(6);
    if (m_label) {
        auto app = new QHBoxLayout;
        app->setSpacing(7);
        app->addWidget(new AppIconView(m_label->bundlePath, m_label->kind, 22));
        app->addWidget(new ToneLabel(qs(m_label->name), 14, QFont::DemiBold), 1);
        body->addLayout(app);
        auto line = new QHBoxLayout;
        auto value = new ToneLabel(qs(m_label->valueText), 11.5, QFont::Normal, Palette::secondaryText());
        // setLabel finds this label again by its object name, so the two strings have to stay the
        // same.
        value->setObjectName(QStringLiteral("value"));
        line->addWidget(value, 1);
        auto chevron = new ToneLabel(QStringLiteral("\u203A"), 10, QFont::DemiBold, Palette::tertiaryText());
        chevron->setAccessibleName(QString());
        line->addWidget(chevron);
        body->addLayout(line);
    } else {
        body->addWidget(new ToneLabel(QStringLiteral("\u2014"), 20, QFont::DemiBold));
    }
    replaceBody(m_layout, m_body, next);
}

void TopAppCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must happen inside the card, so pressing and then dragging off it cancels the
    // click. Without a label there is no app to open.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_label)
        emit reveal(qs(m_label->id));
    Card::mouseReleaseEvent(event);
}

// The preferences are kept as a reference and read on each setData, so they have to outlive the
// card. The body stays empty until the first setData.
HistoryAppsCard::HistoryAppsCard(Metric metric, const Preferences& preferences, QWidget* parent)
    : Card(0, std::nullopt, new QWidget, parent), m_metric(metric), m_preferences(preferences)
{
    m_layout = new QVBoxLayout(content());
    m_layout->setContentsMargins(0, 0, 0, 6);
    m_layout->setSpacing(0);
    rebuildHeader(false);
}

// Returns one fraction per app in the same order, which setData relies on when it indexes both
// lists together. Values of 30, 15 and NaN give 1, 0.5 and 0.
std::vector<double> HistoryAppsCard::barFractions(const std::vector<HistoryStore::AppTotal>& apps)
{
    double largest = 0;
    for (const auto& app : apps)
        if (std::isfinite(app.value))
            largest = std::max(largest, app.value);
    // The lower limit keeps a list of zeros from dividing by zero; each of its bars is then 0.
    const double divisor = apps.empty() ? 1 : std::max(largest, 0.000001);
    std::vector<double> fractions;
    for (const auto& app : apps)
        fractions.push_back(std::isfinite(app.value) ? app.value / divisor : 0);
    return fractions;
}

// Reads the range from `m_range`, so that has to be up to date before the call. The picker is
// created anew as well, so a pointer taken from picker() earlier must not be kept across a
// rebuild.
void HistoryAppsCard::rebuildHeader(bool stacked)
{
    if (m_header) {
        m_layout->removeWidget(m_header);
        m_header->hide();
        // Deletion waits for the event loop, because a rebuild can be set off by the old picker's
        // own signal, and that picker must not be destroyed while it is still emitting. Until then
        // hide() keeps the old header out of sight.
        m_header->deleteLater();
    }
    m_stacked = stacked;
    m_header = new QWidget;
    QBoxLayout* header = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(m_header))
                                 : static_cast<QBoxLayout*>(new QHBoxLayout(m_header));
    header->setContentsMargins(14, 9, 14, 9);
    header->setSpacing(stacked ? 8 : 10);
    m_picker = new RangePicker(m_range, { allHistoryRanges.begin(), allHistoryRanges.end() });
    connect(m_picker, &RangePicker::rangePicked, this, &HistoryAppsCard::rangePicked);
    header->addWidget(m_picker, 0, stacked ? Qt::AlignLeft : Qt::Alignment());
    QString words = qs(historyRangeTitle(m_range)).toLower();
    m_usedMost = new ToneLabel(QStringLiteral("Used the most, ") + words, 11.5, QFont::Normal, Palette::secondaryText());
    header->addWidget(m_usedMost, stacked ? 0 : 1);
    auto measure = new ToneLabel(metricMeasure(m_metric), 11.5, QFont::Normal, Palette::secondaryText());
    if (!stacked)
        measure->setAlignment(Qt::AlignRight);
    header->addWidget(measure);
    // Index 0 keeps the header above the list, also when a body is already in the layout.
    m_layout->insertWidget(0, m_header);
}

void HistoryAppsCard::setData(HistoryRange range, std::vector<HistoryStore::AppTotal> apps, bool loading,
    int64_t logicalCores, bool inspecting)
{
    // Taken before the assignment below, which in turn comes before rebuildHeader because that
    // reads `m_range`.
    const bool rangeChanged = range != m_range;
    m_range = range;
    // Horizontal and stacked headers need different layouts, so a switch between them builds a new
    // header. A mere change of range keeps the header and its picker and only updates them.
    if (inspecting != m_stacked || !m_header)
        rebuildHeader(inspecting);
    else if (rangeChanged) {
        m_picker->setRange(range);
        m_usedMost->setShownText(QStringLiteral("Used the most, ") + qs(historyRangeTitle(range)).toLower());
    }
    auto next = new QWidget;
    auto body = new QVBoxLayout(next);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // `loading` matters only for an empty list; apps that are passed in are shown even while a
    // load is running.
    if (apps.empty()) {
        auto line = new ToneLabel(loading ? QStringLiteral("Loading\u2026") : QStringLiteral("No apps recorded for this range yet."),
            12, QFont::Normal, Palette::secondaryText());
        line->setContentsMargins(20, 20, 20, 20);
        line->setAlignment(Qt::AlignHCenter);
        body->addWidget(line);
    }
    const auto fractions = barFractions(apps);
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const auto& app = apps[i];
        auto row = new QHBoxLayout;
        row->setContentsMargins(14, 8, 14, 8);
        row->setSpacing(10);
        row->addWidget(new AppIconView(app.bundlePath, historyAppKind(app.id, app.bundlePath), 24));
        row->addWidget(new ToneLabel(qs(app.name), 13, QFont::Medium), 1);
        auto figure = new QVBoxLayout;
        figure->setSpacing(5);
        auto value = new ToneLabel(qs(rangeValueText(app.value, m_metric, logicalCores, m_preferences)), 12.5, QFont::DemiBold);
        value->setMonospacedDigits(true);
        value->setAlignment(Qt::AlignRight);
        figure->addWidget(value, 0, Qt::AlignRight);
        auto bar = new MeterBar(fractions[i], metricColor(m_metric), 4);
        // The same width in every row makes the bars comparable: a fraction of 0.5 fills 60 of the
        // 120.
        bar->setFixedWidth(120);
        figure->addWidget(bar, 0, Qt::AlignRight);
        row->addLayout(figure);
        body->addLayout(row);
    }
    replaceBody(m_layout, m_body, next);
}

} // namespace tarnel
