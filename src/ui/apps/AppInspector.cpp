/*
 * Shows one app in detail, either embedded in another window or as a window of its own: header and
 * actions, figures, a history chart, processes, alerts and identity. build() creates the lasting
 * widgets once, and refresh() fills them from app(), which gives the current sample or, after the
 * app has quit, the last one remembered. Model signals, preference changes, the setters and
 * finished background loads all end in refresh(). Stored history is queried on a pool thread and
 * handed back to the main thread, where a generation number decides whether the answer is still
 * wanted.
 */
#include "app/AppModel.h"
#include "ui/logs/LogPanel.h"
#include "ui/apps/AppInspector.h"

#include "model/AppValueText.h"
#include "model/Format.h"
#include "model/Glossary.h"
#include "model/Preferences.h"
#include "sampling/AppHistoryCsv.h"
#include "sampling/HistoryStore.h"
#include "ui/apps/InspectorButton.h"
#include "ui/apps/InspectorParts.h"
#include "ui/apps/InspectorTexts.h"
#include "ui/apps/ListParts.h"
#include "ui/apps/PullDownButton.h"
#include "ui/apps/RowActions.h"
#include "ui/apps/SegmentedPicker.h"
#include "ui/hover/HoverFacts.h"
#include "readers/AppComponentRules.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/AreaChart.h"
#include "ui/kit/Card.h"
#include "ui/kit/Chip.h"
#include "ui/kit/CsvSaveQuestion.h"
#include "ui/kit/InfoButton.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MetricStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PortChip.h"
#include "ui/main/AppBreakdownCard.h"
#include "ui/storage/AppStorageInspectorSection.h"
#include "ui/panel/PanelTopApps.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsColorizeEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// Limits how many row widgets exist at once; the processes beyond it are only counted in the line
// under the rows.
constexpr std::size_t MaxProcessRows = 40;

// Plain text is forced because these labels carry paths and names, and Qt would otherwise guess
// from the content whether to render it as rich text. The colour is resolved once, against the
// parent, when the label is made.
QLabel* wrappedLabel(double points, const DynamicColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(kitFont(textScaled(points)));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.resolve(parent));
    label->setPalette(palette);
    return label;
}

// A frame with a Plain shadow is drawn in the palette's WindowText colour, which is why that role
// is set to colour the line.
QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Palette::track().resolve(parent));
    line->setPalette(palette);
    return line;
}

// The bundle path wins; without one, the path of the first process in the sample's own order
// stands in. The result can be absent or an empty string, so callers test for both.
std::optional<std::string> pathOf(const AppUsage& app)
{
    if (app.identity.bundlePath)
        return app.identity.bundlePath;
    if (!app.processes.empty())
        return app.processes.front().path;
    return std::nullopt;
}

// The range spans are seconds held in a double, so an explicit cast brings them to the tick of
// Date before they are subtracted from a time.
Date::duration secondsSpan(double seconds)
{
    return std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

} // namespace

// The order matters: build() makes the widgets that refresh() writes into, so it runs before the
// signals are connected and before the first refresh(). The history and the facts are requested
// ahead of that refresh, so the first drawing already has the live points or knows that a load is
// under way.
AppInspector::AppInspector(AppModel& model, Preferences& preferences, std::string appID, bool embedded, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_appID(std::move(appID))
    , m_embedded(embedded)
{
    // This runs on a pool thread, so it captures the store and not the page, which may be
    // destroyed while a query is still running. The store has to outlive such a query.
    m_query = [store = &model.history()](const std::string& id, Metric metric, Date from, Date to) {
        return store->appSeries(id, metric, from, to);
    };
    // An empty answer from the dialog becomes "no target", on which exportCSV() stops without
    // saving.
    m_saveTarget = [this](const QString& name) -> std::optional<QString> {
        const QString chosen = askForCsvPath(this, QStringLiteral("Export CSV"), QDir::home().filePath(name),
            QStringLiteral("Comma-separated text (*.csv)"));
        return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
    };
    // An app that is missing from the sample at opening leaves m_lastSeen empty, and the page for
    // an unseen app is shown until a later sample contains it.
    for (const AppUsage& app : model.snapshot().apps)
        if (app.id() == m_appID)
            m_lastSeen = app;
    setAutoFillBackground(true);
    build();

    // The remembered copy is replaced only when the sample contains the app, so after a quit it
    // keeps the last figures seen. The live series is read anew with each sample; the other ranges
    // keep the points they loaded until the figure or range changes.
    m_connections.push_back(model.snapshotChanged().connect([this] {
        for (const AppUsage& app : m_model.snapshot().apps)
            if (app.id() == m_appID)
                m_lastSeen = app;
        if (m_range == HistoryRange::live)
            m_history = m_model.recentSeries(m_appID, m_metric);
        refresh();
    }));
    m_connections.push_back(model.idleWatchesChanged().connect([this] { refresh(); }));
    // The CPU scale and the network unit change how figures are written, and the muted list
    // decides the alert checkbox. Other preferences cause no redraw here.
    m_connections.push_back(preferences.changed().connect([this](PreferenceKey key) {
        if (key == PreferenceKey::cpuScale || key == PreferenceKey::networkUnit || key == PreferenceKey::mutedApps)
            refresh();
    }));
    // The window context lets both keys work whichever widget of the window has the focus, so an
    // embedded page hears them from outside itself too.
    for (const QKeySequence& keys : { QKeySequence(QKeySequence::Close), QKeySequence(Qt::Key_Escape) }) {
        auto* shortcut = new QShortcut(keys, this, this, &AppInspector::close);
        shortcut->setContext(Qt::WindowShortcut);
    }
    loadHistory();
    loadFacts();
    refresh();
}

AppInspector::~AppInspector()
{
    *m_alive = false;
}

// Prefers the current sample and falls back to the remembered copy. A value here therefore does
// not mean the app is running; isRunning() answers that.
std::optional<AppUsage> AppInspector::app() const
{
    for (const AppUsage& app : m_model.snapshot().apps)
        if (app.id() == m_appID)
            return app;
    return m_lastSeen;
}

// Running means being listed in the latest sample. The remembered copy is left out on purpose, as
// it outlives the app.
bool AppInspector::isRunning() const
{
    const auto& apps = m_model.snapshot().apps;
    return std::any_of(apps.begin(), apps.end(), [this](const AppUsage& app) { return app.id() == m_appID; });
}

// Follows the same two sources as app(): quitNeverSeen is the case in which app() returns nothing
// and refresh() shows the quit page.
AppInspector::State AppInspector::state() const
{
    if (isRunning())
        return State::running;
    return m_lastSeen ? State::quitRemembered : State::quitNeverSeen;
}

// Choosing the same figure again returns early, which spares a new query. Otherwise loadHistory()
// comes first, so that refresh() draws the points or the loading state that belong to the new
// choice.
void AppInspector::setMetric(Metric metric)
{
    if (metric == m_metric)
        return;
    m_metric = metric;
    loadHistory();
    refresh();
}

void AppInspector::setRange(HistoryRange range)
{
    if (range == m_range)
        return;
    m_range = range;
    loadHistory();
    refresh();
}

// Live points come straight from the model and are ready on return. The other ranges are read in
// the background, and their points arrive through a later refresh().
void AppInspector::loadHistory()
{
    // The number rises for live as well, so that a slow answer cannot overwrite the live points.
    // If a query started as 5 and the user then picks live, the counter stands at 6 and the answer
    // carrying 5 is dropped.
    const uint64_t generation = ++m_generation;
    if (m_range == HistoryRange::live) {
        m_history = m_model.recentSeries(m_appID, m_metric);
        return;
    }
    m_loading = true;
    // Everything the worker needs is copied here, on the page's own thread, so the worker reads no
    // member while the user goes on changing the figure or range.
    const Metric metric = m_metric;
    const HistoryRange range = m_range;
    const Date to = currentDate();
    const Date from = to - secondsSpan(historyRangeSpan(range));
    // The guarded pointer travels through the worker untouched and is tested only in the call
    // posted to qApp. That call runs on the main thread, where widgets are also destroyed, so the
    // page cannot vanish between the test and its use. Posting to qApp rather than to the page
    // gives the call a receiver that does not depend on the page.
    QPointer<AppInspector> self(this);
    QThreadPool::globalInstance()->start([self, query = m_query, appID = m_appID, metric, range, from, to, generation] {
        auto points = query(appID, metric, from, to);
        QMetaObject::invokeMethod(
            qApp,
            [self, points = std::move(points), metric, range, generation]() mutable {
                // A newer choice of figure or range owns the chart: drop this answer.
                if (!self || self->m_generation != generation || self->m_metric != metric || self->m_range != range)
                    return;
                self->m_history = std::move(points);
                self->m_loading = false;
                self->refresh();
            },
            Qt::QueuedConnection);
    });
}

// The lookup is started at most once for the page. refresh() keeps calling this until then, which
// covers an app that had no sample or no path when the page opened.
void AppInspector::loadFacts()
{
    const auto shown = app();
    if (!shown || m_factsAsked)
        return;
    const auto path = pathOf(*shown);
    if (!path || path->empty())
        return;
    // Set only after a usable path was found; set any earlier, a first attempt without a path
    // would rule out all later ones.
    m_factsAsked = true;
    // A bundle path alone is not enough: the identity must also be of the app kind, otherwise the
    // path is looked up as that of a plain program.
    const bool isApp = shown->identity.kind == AppIdentity::Kind::app && shown->identity.bundlePath;
    QPointer<AppInspector> self(this);
    loadBundleFacts(*path, isApp, [self](const HoverBundleFacts& facts) {
        if (!self)
            return;
        // Programs no package vouches for have no origin line (Linux programs carry no signature).
        if (facts.signer && !facts.signer->starts_with("Not signed"))
            self->m_signer = facts.signer;
        // The version is stored even when no signer was accepted above, because the header's facts
        // line uses it independently of the identity lines.
        self->m_version = facts.version;
        self->refresh();
    });
}

// An embedded page has no window of its own to close, so it clears the inspected app in the model
// instead. The base call is named in full because a plain close() would call this method again.
void AppInspector::close()
{
    if (m_embedded)
        m_model.setInspectedAppID(std::nullopt);
    else
        QWidget::close();
}

// Called once, from the constructor. Texts that depend on the app stay empty here and are set by
// the update methods, so a widget added here with changing content also needs a line in one of
// those.
void AppInspector::build()
{
    const double scale = textScaled(1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages);

    // The page of an app nobody has seen: one sentence and the close button.
    m_quitPage = new QWidget;
    auto* quitLayout = new QGridLayout(m_quitPage);
    quitLayout->setContentsMargins(0, 16, 18, 0);
    auto* gone = new LineText(QStringLiteral("This app has quit."), 13, QFont::Normal, Palette::secondaryText(), m_quitPage);
    gone->setAlignment(Qt::AlignCenter);
    gone->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    quitLayout->addWidget(gone, 0, 0);
    auto* quitClose = new InspectorButton({}, "xmark", InspectorButton::Kind::round, m_quitPage);
    quitClose->setSymbolPoints(11);
    quitClose->setToolTip(QStringLiteral("Close (Esc)"));
    quitClose->setAccessibleName(QStringLiteral("Close"));
    connect(quitClose, &QAbstractButton::clicked, this, &AppInspector::close);
    // The button shares cell 0,0 with the sentence, so it sits in the corner while the sentence
    // stays centred on the whole page.
    quitLayout->addWidget(quitClose, 0, 0, Qt::AlignTop | Qt::AlignRight);
    m_pages->addWidget(m_quitPage);

    m_page = new QWidget;
    auto* page = new QVBoxLayout(m_page);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* header = new QWidget(m_page);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(18, 16, 18, 14);
    headerLayout->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    // The icon starts without an app; updateHeader() gives it the real path and kind on the first
    // refresh.
    m_icon = new AppIconView(std::nullopt, AppIdentity::Kind::tool, (m_embedded ? 48 : 76) * scale, header);
    titleRow->addWidget(m_icon);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(3);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_name = new LineText({}, m_embedded ? 17 : 20, QFont::DemiBold, std::nullopt, header);
    m_name->setAccessibleDescription(QStringLiteral("heading"));
    nameRow->addWidget(m_name);
    m_notRunning = new Chip(QStringLiteral("Not running"), Palette::secondaryText(), std::string("moon.fill"), header);
    m_notRunning->setAccessibleName(QStringLiteral("Not running"));
    nameRow->addWidget(m_notRunning);
    nameRow->addStretch(1);
    titleBlock->addLayout(nameRow);
    m_facts = new LineText({}, 12, QFont::Normal, Palette::secondaryText(), header);
    titleBlock->addWidget(m_facts);
    titleRow->addLayout(titleBlock, 1);
    titleRow->addSpacing(4);
    auto* close = new InspectorButton({}, "xmark", InspectorButton::Kind::round, header);
    close->setSymbolPoints(11);
    close->setToolTip(QStringLiteral("Close (Esc)"));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QAbstractButton::clicked, this, &AppInspector::close);
    titleRow->addWidget(close, 0, Qt::AlignTop);
    headerLayout->addLayout(titleRow);
    // The same actions exist in a wide and a compact row, stacked so that one shows at a time.
    // buildActions() fills both and chooseActionsForm() picks by width.
    m_actions = new QStackedWidget(header);
    m_wideActions = new QWidget;
    m_compactActions = new QWidget;
    m_actions->addWidget(m_wideActions);
    m_actions->addWidget(m_compactActions);
    headerLayout->addWidget(m_actions);
    page->addWidget(header);
    page->addWidget(divider(m_page));

    auto* scroll = new QScrollArea(m_page);
    // The content is made as wide as the viewport, and with no horizontal bar the wrapped labels
    // have to break their lines to fit.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* sections = new QWidget;
    auto* column = new QVBoxLayout(sections);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);

    m_explanation = wrappedLabel(12, Palette::secondaryText(), sections);
    column->addWidget(m_explanation);

    auto* grid = new QGridLayout;
    grid->setSpacing(8);
    const int columns = m_embedded ? 3 : 6;
    for (Metric metric : InspectorTexts::figureOrder()) {
        auto* tile = new FigureTile(metric, sections);
        connect(tile, &QAbstractButton::clicked, this, [this, metric] { setMetric(metric); });
        // The number of tiles made so far is the index of this one. With 3 columns the fifth tile
        // has index 4 and lands in row 1, column 1; with 6 columns it stays in row 0, column 4.
        grid->addWidget(tile, int(m_tiles.size()) / columns, int(m_tiles.size()) % columns);
        m_tiles.push_back(tile);
    }
    column->addLayout(grid);

    auto* historyContent = new QWidget;
    auto* history = new QVBoxLayout(historyContent);
    history->setContentsMargins(0, 0, 0, 0);
    history->setSpacing(10);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    m_historyTitle = new LineText({}, 12, QFont::DemiBold, std::nullopt, historyContent);
    heading->addWidget(m_historyTitle);
    // The segments are made in the order of allHistoryRanges, so a picked index leads straight
    // back to its range. updateHistory() relies on the same order the other way round.
    QStringList labels;
    for (HistoryRange range : allHistoryRanges)
        labels << qs(InspectorTexts::rangeLabel(range));
    m_rangePicker = new SegmentedPicker(labels, 0, historyContent);
    m_rangePicker->setAccessibleName(QStringLiteral("Range"));
    connect(m_rangePicker, &SegmentedPicker::picked, this,
        [this](int index) { setRange(allHistoryRanges[std::size_t(index)]); });
    heading->addWidget(m_rangePicker);
    history->addLayout(heading);
    auto* chartArea = new QGridLayout;
    // The formatter reads m_metric at the time it is called, so one chart serves all figures and
    // its value texts follow the current choice.
    m_chart = new AreaChart(metricColor(m_metric), [this](double value) {
        return qs(InspectorTexts::valueText(m_metric, value, m_model.snapshot(), m_preferences));
    });
    m_chart->setFixedHeight(150);
    chartArea->addWidget(m_chart, 0, 0);
    m_chartNote = new LineText({}, 11.5, QFont::Normal, Palette::secondaryText(), historyContent);
    m_chartNote->setAlignment(Qt::AlignCenter);
    // The note lies over the chart in the same grid cell; letting mouse events through keeps the
    // chart beneath it reachable by the pointer.
    m_chartNote->setAttribute(Qt::WA_TransparentForMouseEvents);
    chartArea->addWidget(m_chartNote, 0, 0, Qt::AlignCenter);
    history->addLayout(chartArea);
    m_statistics = new QWidget(historyContent);
    auto* statistics = new QHBoxLayout(m_statistics);
    statistics->setContentsMargins(0, 0, 0, 0);
    statistics->setSpacing(18);
    // These labels are paired by position with the results of InspectorTexts::statistics in
    // updateHistory(), so their order has to match the order there.
    for (const char* label : { "Average", "Peak", "Change" }) {
        auto* figure = new LabeledFigure(QString::fromUtf8(label), {}, m_statistics);
        statistics->addWidget(figure);
        m_statisticFigures.push_back(figure);
    }
    statistics->addStretch(1);
    history->addWidget(m_statistics);
    column->addWidget(new Card(14, std::nullopt, historyContent, sections));

    // An app split into parts (a browser's tabs and graphics, say) shows them before its processes.
    m_breakdownHolder = new QWidget(sections);
    // The holder needs its layout now, because updateBreakdown() adds the card to it only when an
    // app first has parts to show.
    auto* breakdown = new QVBoxLayout(m_breakdownHolder);
    breakdown->setContentsMargins(0, 0, 0, 0);
    m_breakdownHolder->hide();
    column->addWidget(m_breakdownHolder);

    auto* processesContent = new QWidget;
    m_processesLayout = new QVBoxLayout(processesContent);
    m_processesLayout->setContentsMargins(0, 0, 0, 6);
    m_processesLayout->setSpacing(0);
    // This line stays last in the layout: the header is inserted at position 0 and the process
    // rows directly after it, which pushes it down.
    m_moreProcesses = new LineText({}, 11, QFont::Normal, Palette::tertiaryText(), processesContent);
    m_moreProcesses->setContentsMargins(12, 12, 12, 12);
    m_moreProcesses->setMinimumHeight(int(textScaled(11) * 1.4 + 24));
    m_processesLayout->addWidget(m_moreProcesses);
    m_processesCard = new Card(0, std::nullopt, processesContent, sections);
    column->addWidget(m_processesCard);

    auto* watchContent = new QWidget;
    auto* watch = new QVBoxLayout(watchContent);
    watch->setContentsMargins(0, 0, 0, 0);
    watch->setSpacing(10);
    auto* alertRow = new QHBoxLayout;
    m_alerts = new QCheckBox(watchContent);
    m_alerts->setAccessibleName(QStringLiteral("Alerts"));
    // clicked fires on a user's action but not on setChecked(), so updateWatch() can set the box
    // on each refresh without writing the preference back.
    connect(m_alerts, &QCheckBox::clicked, this, [this](bool on) { setAlerts(on); });
    alertRow->addWidget(m_alerts, 0, Qt::AlignTop);
    auto* alertText = new QVBoxLayout;
    alertText->setSpacing(1);
    m_alertTitle = new LineText({}, 12.5, QFont::Normal, std::nullopt, watchContent);
    alertText->addWidget(m_alertTitle);
    alertText->addWidget(new LineText(QStringLiteral("Busy CPU, growing memory, heavy disk or network."), 11,
        QFont::Normal, Palette::secondaryText(), watchContent));
    alertRow->addLayout(alertText, 1);
    watch->addLayout(alertRow);
    watch->addWidget(divider(watchContent));
    auto* watchRow = new QHBoxLayout;
    auto* watchText = new QVBoxLayout;
    watchText->setSpacing(1);
    watchText->addWidget(new LineText(QStringLiteral("Tell me when it's done"), 12.5, QFont::Normal, std::nullopt, watchContent));
    m_watchSentence = wrappedLabel(11, Palette::secondaryText(), watchContent);
    watchText->addWidget(m_watchSentence);
    watchRow->addLayout(watchText, 1);
    m_watchButton = new QPushButton(watchContent);
    connect(m_watchButton, &QPushButton::clicked, this, &AppInspector::toggleWatch);
    watchRow->addWidget(m_watchButton, 0, Qt::AlignVCenter);
    watch->addLayout(watchRow);
    column->addWidget(new Card(14, std::nullopt, watchContent, sections));

    // The storage card measures only on request; it belongs to this app alone.
    if (const auto shown = app(); shown && shown->identity.bundlePath && !shown->identity.bundlePath->empty())
        column->addWidget(new AppStorageInspectorSection(m_model.storage(), *shown->identity.bundlePath, sections));

    // Its three lines are filled and hidden one by one in updateIdentity(); the text is selectable
    // so that a path or identifier can be copied by hand.
    m_identity = new QWidget(sections);
    auto* identity = new QVBoxLayout(m_identity);
    identity->setContentsMargins(0, 0, 0, 0);
    identity->setSpacing(4);
    auto* signerRow = new QHBoxLayout;
    signerRow->setSpacing(4);
    // A button class serves as a mere picture here, so it is taken out of the focus order and
    // ignores the mouse.
    m_signerShield = new SymbolButton("checkmark.shield", 11.5, Palette::secondaryText(), m_identity);
    m_signerShield->setFocusPolicy(Qt::NoFocus);
    m_signerShield->setAttribute(Qt::WA_TransparentForMouseEvents);
    signerRow->addWidget(m_signerShield);
    m_signerLine = wrappedLabel(11.5, Palette::secondaryText(), m_identity);
    m_signerLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    signerRow->addWidget(m_signerLine, 1);
    m_pathLine = wrappedLabel(11, Palette::tertiaryText(), m_identity);
    m_pathLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for two lines of text and 2 pixels more: a line spacing of 15 gives a height of 32. A
    // longer path is cut off rather than allowed to push the page down.
    m_pathLine->setMaximumHeight(int(QFontMetrics(m_pathLine->font()).lineSpacing() * 2 + 2));
    m_bundleLine = wrappedLabel(11, Palette::tertiaryText(), m_identity);
    m_bundleLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    identity->addLayout(signerRow);
    identity->addWidget(m_pathLine);
    identity->addWidget(m_bundleLine);
    column->addWidget(m_identity);
    column->addStretch(1);
    scroll->setWidget(sections);
    page->addWidget(scroll, 1);
    m_pages->addWidget(m_page);

    // Only a separate window sets its own size, scaled with the text size; an embedded page gets
    // its width from whatever holds it.
    if (!m_embedded) {
        setMinimumHeight(420);
        setMaximumWidth(int(700 * scale));
        resize(int(700 * scale), int(720 * scale));
    } else {
        setMinimumHeight(420);
    }
}

// Can be called at any time after build(). One copy of the app and one running flag are taken at
// the top and passed on, so the header, figures and watch row agree with each other.
void AppInspector::refresh()
{
    const auto shown = app();
    if (!shown) {
        m_pages->setCurrentWidget(m_quitPage);
        return;
    }
    m_pages->setCurrentWidget(m_page);
    if (!m_factsAsked)
        loadFacts();
    const bool running = isRunning();
    updateHeader(*shown, running);
    updateFigures(*shown, running);
    updateHistory();
    updateBreakdown(*shown);
    updateProcesses(*shown);
    updateWatch(*shown, running);
    updateIdentity(*shown);
}

void AppInspector::updateHeader(const AppUsage& app, bool running)
{
    m_icon->setApp(app.identity.bundlePath, app.identity.kind);
    // The effect's presence records whether the icon is already grey, so one is created or removed
    // only when the app quits or comes back. The icon owns its effect, and setting null also
    // deletes it.
    if (!running && !m_icon->graphicsEffect()) {
        auto* grey = new QGraphicsColorizeEffect(m_icon);
        grey->setColor(QColor(128, 128, 128, 204));
        m_icon->setGraphicsEffect(grey);
    } else if (running && m_icon->graphicsEffect()) {
        m_icon->setGraphicsEffect(nullptr);
    }
    const QString name = qs(app.identity.name);
    m_name->setText(name);
    m_notRunning->setVisible(!running);
    m_notRunning->setToolTip(plainToolTip(name + QStringLiteral(" has quit. Its history is still here.")));
    m_facts->setText(qs(InspectorTexts::facts(app, running, m_version)));
    const auto explanation = InspectorTexts::explanation(app);
    m_explanation->setText(explanation ? qs(*explanation) : QString());
    m_explanation->setVisible(explanation.has_value());

    // The key joins what the buttons' texts and presence depend on: path, running state, kind,
    // range (named in the export tooltip) and name. While it stays the same the buttons are left
    // alone; rebuilding them with each sample would destroy one under the user's pointer. A button
    // that depends on something new needs it added here.
    const auto path = app.displayPath();
    const std::string key = (path ? *path : std::string()) + "|" + (running ? "1" : "0") + "|"
        + std::to_string(int(app.identity.kind)) + "|" + std::to_string(int(m_range)) + "|" + app.identity.name;
    if (key != m_actionsKey) {
        m_actionsKey = key;
        buildActions(m_wideActions, false);
        buildActions(m_compactActions, true);
        // New buttons can change the width the wide row asks for, so the choice of row is made
        // again.
        chooseActionsForm();
    }
}

void AppInspector::buildActions(QWidget* row, bool compact)
{
    // A widget accepts a new layout only once the old one is gone. Deleting a layout leaves its
    // widgets in place, so they are removed separately below. The search is limited to direct
    // children because each of them deletes its own descendants, and a full list would then hold
    // dangling pointers.
    delete row->layout();
    for (QWidget* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        delete child;
    const auto shown = app();
    if (!shown)
        return;
    const AppUsage current = *shown;
    const bool running = isRunning();
    const auto path = current.displayPath();
    const QString name = qs(current.identity.name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(compact ? 4 : 8);
    if (path) {
        auto* files = new InspectorButton(compact ? QStringLiteral("Files") : QStringLiteral("Show in Files"), "folder",
            InspectorButton::Kind::plain, row);
        files->setToolTip(plainToolTip(QStringLiteral("Show ") + qs(*path) + QStringLiteral(" in Files")));
        // The path is copied into the handler; a changed path changes m_actionsKey, and the button
        // is then built anew with the new one.
        connect(files, &QAbstractButton::clicked, this, [this, target = *path] { RowActions::showInFiles(m_model, target); });
        layout->addWidget(files);
    }
    auto* copy = new PullDownButton(QStringLiteral("Copy"), "doc.on.doc", row);
    // copyButton() finds the button by this name, so the two have to stay the same.
    copy->setObjectName(QStringLiteral("copy"));
    copy->setToolTip(copyHelpText());
    copy->setItems(copyItems());
    layout->addWidget(copy);
    auto* logs = new InspectorButton(QStringLiteral("Logs"), "text.alignleft", InspectorButton::Kind::plain, row);
    logs->setToolTip(plainToolTip(
        QStringLiteral("What ") + name + QStringLiteral(" has been writing to the system log, and its crash reports")));
    // The app is looked up at the click, not when the button was made, so the logs open for the
    // latest known state, and for the remembered copy after a quit.
    connect(logs, &QAbstractButton::clicked, this, [this] {
        if (auto shownNow = app())
            RowActions::showAppLogs(m_model, *shownNow);
    });
    layout->addWidget(logs);
    auto* csv = new InspectorButton(compact ? QStringLiteral("CSV") : QStringLiteral("Export CSV"), "square.and.arrow.up",
        InspectorButton::Kind::plain, row);
    csv->setToolTip(qs(InspectorTexts::exportHelp(m_range)));
    connect(csv, &QAbstractButton::clicked, this, &AppInspector::exportCSV);
    layout->addWidget(csv);
    layout->addSpacing(compact ? 0 : 16);
    layout->addStretch(1);
    // Quit is offered neither for an app that is gone nor for one of the system kind.
    if (running && current.identity.kind != AppIdentity::Kind::system) {
        auto* quit = new InspectorButton(QStringLiteral("Quit"), "power", InspectorButton::Kind::tinted, row);
        quit->setTint(Palette::hot());
        quit->setAccessibleName(QStringLiteral("Quit ") + name);
        quit->setToolTip(plainToolTip(QStringLiteral("Quit ") + name + QStringLiteral(". You'll be asked first.")));
        connect(quit, &QAbstractButton::clicked, this, [this] {
            // Only the app of the current sample: a remembered copy's pids may name other processes now.
            for (const AppUsage& live : m_model.snapshot().apps)
                if (live.id() == m_appID)
                    return RowActions::requestQuitApp(m_model, live);
        });
        layout->addWidget(quit);
    }
}

// The wide row is used when its preferred width fits and the compact one otherwise, even if that
// one is too wide as well.
void AppInspector::chooseActionsForm()
{
    // When the stack has no width yet, it is worked out from the page: 36 is the header's left and
    // right margin of 18 each, so a page 700 wide leaves 664.
    const int available = m_actions->width() > 0 ? m_actions->width() : width() - 36;
    m_actions->setCurrentWidget(m_wideActions->sizeHint().width() <= available ? m_wideActions : m_compactActions);
}

void AppInspector::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    chooseActionsForm();
}

// After a quit the tiles show a dash and no fraction, since the remembered figures describe a
// moment that is over. Selection still works, because the history can be viewed without the app
// running.
void AppInspector::updateFigures(const AppUsage& app, bool running)
{
    const Snapshot& snapshot = m_model.snapshot();
    for (FigureTile* tile : m_tiles) {
        const Metric metric = tile->metric();
        const QString value = running ? qs(appValueText(app, metric, snapshot, m_preferences)) : QStringLiteral("\u2014");
        tile->setFigure(value, running ? InspectorTexts::figureFraction(metric, app, snapshot) : std::nullopt);
        tile->setSelected(metric == m_metric);
    }
}

void AppInspector::updateHistory()
{
    m_historyTitle->setText(qs(InspectorTexts::figureTitle(m_metric)) + QStringLiteral(" \u00b7 ")
        + qs(std::string(historyRangeTitle(m_range))));
    // The distance from the start of the list is the segment's index. m_range has to be in
    // allHistoryRanges; otherwise the result would be one past the last segment.
    m_rangePicker->setSelected(int(std::find(allHistoryRanges.begin(), allHistoryRanges.end(), m_range) - allHistoryRanges.begin()));
    m_chart->setColor(metricColor(m_metric));
    // Live points get no fixed domain. A stored range always spans its full length up to now, so
    // an app recorded for only part of it shows a gap instead of a stretched curve.
    if (m_range == HistoryRange::live) {
        m_chart->setDomain(std::nullopt);
    } else {
        const Date now = currentDate();
        m_chart->setDomain(AreaChart::Domain { now - secondsSpan(historyRangeSpan(m_range)), now });
    }
    m_chart->setPoints(m_history);
    const auto note = InspectorTexts::chartNote(m_range, m_loading, m_history.size());
    m_chartNote->setText(note ? qs(*note) : QString());
    m_chartNote->setVisible(note.has_value());
    // Fewer than two points leave nothing to compare, so the whole row of statistics is hidden
    // rather than filled from a single value.
    m_statistics->setVisible(m_history.size() >= 2);
    if (m_history.size() >= 2) {
        std::vector<double> values;
        values.reserve(m_history.size());
        for (const SeriesPoint& point : m_history)
            values.push_back(point.value);
        const auto figures = InspectorTexts::statistics(m_metric, values, m_model.snapshot(), m_preferences);
        // The labels were fixed in build(), so only the value of each pair is used. Figures
        // without a matching result are hidden and come back when a later metric supplies one.
        for (std::size_t i = 0; i < m_statisticFigures.size(); ++i) {
            m_statisticFigures[i]->setVisible(i < figures.size());
            if (i < figures.size())
                m_statisticFigures[i]->setValue(qs(figures[i].second));
        }
    }
}

// The header is made anew on each call because its chips depend on the ports, while the rows are
// kept and refilled. Ports are collected from all processes, including those past the row limit.
void AppInspector::updateProcesses(const AppUsage& app)
{
    const Snapshot& snapshot = m_model.snapshot();
    const auto sorted = InspectorTexts::byMemory(app.processes);
    const auto ports = InspectorTexts::allPorts(sorted, snapshot.ports);
    const bool anyLimited = std::any_of(sorted.begin(), sorted.end(), [](const ProcessUsage& p) { return p.limited; });

    // Deleting a widget also takes it out of its layout, so the new header can go back to position
    // 0 without leaving an empty slot.
    delete m_processesHeader;
    m_processesHeader = new QWidget(m_processesCard);
    auto* header = new QHBoxLayout(m_processesHeader);
    header->setContentsMargins(14, 10, 14, 10);
    header->setSpacing(6);
    header->addWidget(new LineText(qs(InspectorTexts::processCountTitle(sorted.size())), 12, QFont::DemiBold,
        std::nullopt, m_processesHeader));
    if (!ports.empty()) {
        header->addWidget(new LineText(QStringLiteral("\u00b7 listening on"), 11.5, QFont::Normal, Palette::secondaryText(),
            m_processesHeader));
        // At most six chips are made, which keeps an app with many ports from overfilling the
        // header; the ports after the sixth are left out.
        for (std::size_t i = 0; i < ports.size() && i < 6; ++i)
            header->addWidget(new PortChip(ports[i], m_processesHeader));
        header->addWidget(new InfoButton(QStringLiteral("Listening ports"),
            QStringLiteral("Network ports a process is waiting for connections on, such as a web server on port 3000. "
                           "Only one process can use a port at a time."),
            m_processesHeader));
    }
    header->addStretch(1);
    if (anyLimited) {
        const auto title = Glossary::title(Glossary::Term::limited);
        const auto text = Glossary::text(Glossary::Term::limited);
        header->addWidget(new InfoButton(QString::fromUtf8(title.data(), qsizetype(title.size())),
            QString::fromUtf8(text.data(), qsizetype(text.size())), m_processesHeader));
    }
    m_processesLayout->insertWidget(0, m_processesHeader);

    const std::size_t shown = std::min(sorted.size(), MaxProcessRows);
    // Surplus rows go from the end, so the remaining ones keep their index and their place in the
    // layout.
    while (m_processRows.size() > shown) {
        delete m_processRows.back();
        m_processRows.pop_back();
    }
    // Stays empty once the app has quit. The rows of a remembered sample are then not marked live,
    // which matters because the system may have given their pids to other processes.
    std::set<int32_t> live;
    if (isRunning())
        for (const ProcessUsage& process : app.processes)
            live.insert(process.pid);
    const bool showsAbout = app.identity.kind != AppIdentity::Kind::app;
    for (std::size_t i = 0; i < shown; ++i) {
        if (i == m_processRows.size()) {
            auto* row = new InspectorProcessRow(m_model, m_preferences, m_processesCard);
            // Position 0 belongs to the header, so row i goes to i + 1: the first row lands at 1,
            // directly under it and above the closing line.
            m_processesLayout->insertWidget(int(i) + 1, row);
            m_processRows.push_back(row);
        }
        const auto found = snapshot.ports.find(sorted[i].pid);
        // One lasting empty list serves all processes without listening ports, so setRow() has a
        // valid list in either case.
        static const std::vector<int64_t> none;
        m_processRows[i]->setRow(sorted[i], found == snapshot.ports.end() ? none : found->second, app.identity.name,
            showsAbout, live.contains(sorted[i].pid));
    }
    // With 45 processes there are 40 rows and the line reads "and 5 more"; with exactly 40 it is
    // hidden.
    m_moreProcesses->setText(sorted.size() > MaxProcessRows
            ? QStringLiteral("and %1 more").arg(qulonglong(sorted.size() - MaxProcessRows))
            : QString());
    m_moreProcesses->setVisible(sorted.size() > MaxProcessRows);
}

// The card is created when an app first has parts and then kept: later calls pass it the new
// sample, and if the parts go away only its holder is hidden.
void AppInspector::updateBreakdown(const AppUsage& app)
{
    const bool shown = appComponent::hasBreakdown(app);
    if (shown && !m_breakdown) {
        m_breakdown = new AppBreakdownCard(m_model, m_preferences, app, m_breakdownHolder);
        m_breakdownHolder->layout()->addWidget(m_breakdown);
    } else if (shown) {
        m_breakdown->setApp(app);
    }
    m_breakdownHolder->setVisible(shown);
}

// The preference stores muted apps, so the box is checked when the app is not in that list. The
// watch state comes from the model rather than from the page, so a watch that ended elsewhere
// shows correctly here.
void AppInspector::updateWatch(const AppUsage& app, bool running)
{
    const auto& muted = m_preferences.mutedApps();
    m_alerts->setChecked(std::find(muted.begin(), muted.end(), app.id()) == muted.end());
    m_alertTitle->setText(QStringLiteral("Alert me when ") + qs(app.identity.name) + QStringLiteral(" misbehaves"));
    const bool watching = m_model.idleWatches().contains(app.id());
    m_watchSentence->setText(qs(InspectorTexts::watchText(watching)));
    m_watchButton->setText(watching ? QStringLiteral("Stop Watching") : QStringLiteral("Watch"));
    m_watchButton->setEnabled(running);
}

// The shield and the signer line appear together or not at all. The path comes from pathOf(), the
// one the facts were looked up with, and not from displayPath() as in the header's actions.
void AppInspector::updateIdentity(const AppUsage& app)
{
    m_signerLine->setText(m_signer ? QStringLiteral("Signed by ") + qs(*m_signer) : QString());
    m_signerLine->setVisible(m_signer.has_value());
    m_signerShield->setVisible(m_signer.has_value());
    const auto path = pathOf(app);
    m_pathLine->setText(path ? qs(*path) : QString());
    m_pathLine->setVisible(path && !path->empty());
    m_bundleLine->setText(app.identity.bundleID ? qs(*app.identity.bundleID) : QString());
    m_bundleLine->setVisible(app.identity.bundleID.has_value());
}

// The new list is worked out from the stored one at the moment of the click, so other apps muted
// in the meantime are kept.
void AppInspector::setAlerts(bool on)
{
    m_preferences.setMutedApps(InspectorTexts::mutedAfter(m_preferences.mutedApps(), m_appID, on));
}

// An existing watch is looked for first and can be cancelled even after the app has quit; starting
// one needs a running app, since an absent one has nothing to wait for.
void AppInspector::toggleWatch()
{
    // Desktop notifications need no permission, so nothing is asked first.
    if (m_model.idleWatches().contains(m_appID))
        m_model.cancelIdleWatch(m_appID);
    else if (isRunning())
        m_model.watchForIdle(m_appID);
}

void AppInspector::copyWithToast(const QString& text, const std::string& toast)
{
    RowActions::copyText(text);
    m_model.showToast(toast);
}

// The choices depend on the app's state: a path only if there is one, process IDs only while it
// runs, and a summary whenever the app is known. An unknown app gives an empty list.
std::vector<PullDownItem> AppInspector::copyItems() const
{
    std::vector<PullDownItem> items;
    const auto shown = app();
    if (!shown)
        return items;
    // The method changes nothing itself, but the callbacks it returns do when they are picked, so
    // they need a non-const pointer. The buttons holding them are children of this page and go
    // with it.
    AppInspector* self = const_cast<AppInspector*>(this);
    if (const auto path = shown->displayPath()) {
        const QString text = qs(*path);
        items.push_back({ QStringLiteral("Path"), text, [self, text] { self->copyWithToast(text, "Path copied"); } });
    }
    // Process IDs of an app that has quit may belong to other processes by now, so they are not
    // offered for copying.
    if (isRunning()) {
        std::vector<int32_t> pids;
        QStringList all;
        for (const ProcessUsage& process : shown->processes) {
            pids.push_back(process.pid);
            all << QString::number(process.pid);
        }
        // The IDs are joined by spaces, as in "812 840", which can be pasted as arguments of a
        // command.
        const QString text = all.join(' ');
        const std::string toast = InspectorTexts::processIDsToast(pids.size());
        items.push_back({ QStringLiteral("Process IDs"), qs(InspectorTexts::processIDsDetail(pids)),
            [self, text, toast] { self->copyWithToast(text, toast); } });
    }
    items.push_back({ QStringLiteral("Summary"), QStringLiteral("Figures and processes, as text"), [self] { self->copySummary(); } });
    return items;
}

void AppInspector::copySummary()
{
    if (const auto shown = app())
        copyWithToast(qs(appSummaryText(*shown, m_model.snapshot(), m_preferences)), "Summary copied");
}

// The suggested file name comes from app(), so the history of an app that has quit can be exported
// too. Nothing is written unless a target was chosen.
void AppInspector::exportCSV()
{
    const auto shown = app();
    if (!shown)
        return;
    const auto target = m_saveTarget(qs(appHistoryFileName(shown->identity.name, m_range)));
    if (!target)
        return;
    const std::filesystem::path path(target->toStdString());
    // The message names the file without its folder; it is worked out now because the report must
    // not read anything from the page later.
    const std::string fileName = QFileInfo(*target).fileName().toStdString();
    AppModel& model = m_model;
    // The model outlives every window, so the answer may arrive after this page is gone.
    auto report = [&model, fileName](const std::optional<std::string>& failure) {
        if (failure) {
            model.setErrorTitle("Couldn't Save");
            model.setErrorMessage("Couldn't save the file: " + *failure);
            return;
        }
        model.showToast("Saved " + fileName);
    };
    model.saveAppHistory(m_appID, m_range, path, report);
}

QString AppInspector::factsText() const { return m_facts->text(); }
// isHidden() reports whether the label itself was hidden, while isVisible() would also be false as
// long as the window is not on screen. The other text readers below use it for the same reason.
QString AppInspector::chartNoteText() const { return m_chartNote->isHidden() ? QString() : m_chartNote->text(); }

QStringList AppInspector::statisticsTexts() const
{
    QStringList texts;
    if (m_statistics->isHidden())
        return texts;
    for (LabeledFigure* figure : m_statisticFigures)
        if (!figure->isHidden())
            texts << figure->label() + QStringLiteral(" ") + figure->value();
    return texts;
}

// Reads either row on request, whether or not it is the one now shown.
QStringList AppInspector::actionTitles(bool compact) const
{
    QStringList titles;
    for (auto* button : (compact ? m_compactActions : m_wideActions)->findChildren<InspectorButton*>())
        titles << button->text();
    return titles;
}

QString AppInspector::copyHelpText() const
{
    const auto shown = app();
    return qs(InspectorTexts::copyHelp(shown && shown->displayPath(), isRunning()));
}

// Both rows hold a button with this name, so the search is confined to the row in use.
PullDownButton* AppInspector::copyButton() const
{
    return m_actions->currentWidget()->findChild<PullDownButton*>(QStringLiteral("copy"));
}

QString AppInspector::watchTitle() const { return m_watchButton->text(); }
QString AppInspector::watchSentence() const { return m_watchSentence->text(); }
bool AppInspector::watchEnabled() const { return m_watchButton->isEnabled(); }
bool AppInspector::alertsOn() const { return m_alerts->isChecked(); }

// Gives the lines in the order they appear on the page, leaving out those updateIdentity() has
// hidden.
QStringList AppInspector::identityLines() const
{
    QStringList lines;
    for (QLabel* label : { m_signerLine, m_pathLine, m_bundleLine })
        if (!label->isHidden())
            lines << label->text();
    return lines;
}

// Counts all processes of the app, not just those that have a row.
QString AppInspector::processesTitle() const
{
    const auto shown = app();
    return shown ? qs(InspectorTexts::processCountTitle(shown->processes.size())) : QString();
}

QString AppInspector::moreProcessesText() const { return m_moreProcesses->isHidden() ? QString() : m_moreProcesses->text(); }
bool AppInspector::showsNotRunningChip() const { return !m_notRunning->isHidden(); }
bool AppInspector::showsQuitPage() const { return m_pages->currentWidget() == m_quitPage; }

} // namespace tarnel
