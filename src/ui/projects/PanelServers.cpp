/*
 * Builds the servers tab: a list page with a share bar, rows and footers, and a detail page that
 * takes its place for one server. Model, preference and text scale changes, and most user actions,
 * end in refresh(), which derives the server lists and memory breakdown afresh and then updates
 * either the detail page or the header, rows and footer. The actions only change a little state
 * (focus, hovered row, open detail, clean-up mode, ticked paths) and let the refresh draw it.
 * Servers are tracked by project path, so that state outlives the Project copies replaced on each
 * refresh.
 */
#include "app/AppModel.h"
#include "ui/projects/PanelServers.h"

#include "app/TerminalOpeners.h"
#include "model/Format.h"
#include "model/Preferences.h"
#include "platform/ProcessSignal.h"
#include "projects/GitHubLookup.h"
#include "ui/hover/MenuTracking.h"
#include "ui/kit/AppIconLookup.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"
#include "ui/kit/LineText.h"
#include "ui/projects/PanelControls.h"
#include "ui/projects/PanelNotice.h"
#include "ui/projects/PanelServerDetail.h"
#include "ui/projects/PanelServerRow.h"
#include "ui/projects/ServerShareBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace tarnel {

namespace {

// The list scrolls at this many rows, not above it: six rows are laid out directly, seven go into
// the scroll area. The constructor's glide check, refreshRows and rowsScroll must all use the same
// comparison.
constexpr int RowsBeforeScrolling = 7;

QString memoryText(uint64_t bytes) { return qtext(bytesText(static_cast<double>(bytes), false)); }

// Only a count of exactly 1 takes the singular, so 0 gives "0 servers" and 1 gives "1 server". The
// number follows the user's locale, grouping marks included.
QString countWord(int64_t count, const char* singular, const char* plural)
{
    return QLocale().toString(static_cast<qlonglong>(count)) + QLatin1Char(' ')
        + QString::fromUtf8(count == 1 ? singular : plural);
}

// The filled rounded card behind the whole tab.
class CardSurface : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is resolved at each paint, so a palette change needs no stored brush to be
        // renewed.
        painter.setBrush(Palette::cardBackground().resolve(this));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// The legend under the share bar: servers, other apps and free memory with their swatches.
class ShareLegend : public QWidget {
public:
    explicit ShareLegend(QWidget* parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        followTextScale(this);
    }
    // Replaces all three entries at once. The last field of each picks the swatch colour in
    // paintEvent, and the number before it is the swatch height, which makes the servers' swatch a
    // 7 by 7 square and the others 4 high.
    void setBreakdown(const Breakdown& breakdown)
    {
        m_entries = {
            { QStringLiteral("Servers"), qtext(compactBytes(breakdown.servers, true)), 7, -1 },
            { QStringLiteral("Other apps"), qtext(compactBytes(breakdown.otherApps, true)), 4, -2 },
            { QStringLiteral("Free"),
                qtext(compactBytes(breakdown.free, false)) + QStringLiteral(" of ") + qtext(compactBytes(breakdown.total, true)),
                4, -3 },
        };
        update();
    }
    QSize sizeHint() const override
    {
        // Rounded up so that a fractional line height is not cut: 13.2 becomes 14. The vertical
        // policy is Fixed, so this height is what the layout uses, while the width is only a hint.
        return { 200, static_cast<int>(std::ceil(QFontMetricsF(labelFont()).height())) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QFontMetricsF label(labelFont());
        QFontMetricsF figure(figureFont());
        const double middle = height() / 2.0;
        // Centres the label's line box in the widget and steps down to its baseline. With a height
        // of 14 and a label 14 high with an ascent of 11, middle is 7 and the baseline 7 - 7 + 11
        // = 11. The smaller figures are drawn on the same baseline so that both texts line up.
        const double baseline = middle - label.height() / 2 + label.ascent();
        double x = 0;
        for (const Entry& entry : m_entries) {
            QColor swatch = Palette::primaryText(this);
            // Servers and other apps are the text colour at 85% and 15% of its own alpha; free
            // memory takes the track colour instead.
            if (entry.kind == -1)
                swatch.setAlphaF(swatch.alphaF() * 0.85f);
            else if (entry.kind == -2)
                swatch.setAlphaF(swatch.alphaF() * 0.15f);
            else
                swatch = Palette::track().resolve(this);
            painter.setPen(Qt::NoPen);
            painter.setBrush(swatch);
            painter.drawRoundedRect(QRectF(x, middle - entry.swatchHeight / 2, 7, entry.swatchHeight), 1, 1);
            // x walks along the line: swatch 7 wide, gap 4, label, gap 4, figure, gap 8. For an
            // entry starting at 0 with a label 40 wide, the label is at 11 and the figure at 55.
            // Each width must be measured with the font its text is drawn in, or later entries
            // drift.
            x += 7 + 4;
            painter.setFont(labelFont());
            painter.setPen(Palette::secondaryText().resolve(this));
            painter.drawText(QPointF(x, baseline), entry.label);
            x += label.horizontalAdvance(entry.label) + 4;
            painter.setFont(figureFont());
            painter.setPen(Palette::tertiaryText().resolve(this));
            painter.drawText(QPointF(x, baseline), entry.figure);
            x += figure.horizontalAdvance(entry.figure) + 8;
        }
    }

private:
    struct Entry {
        QString label;
        QString figure;
        double swatchHeight;
        int kind;
    };
    static QFont labelFont() { return kitFont(textScaled(10.5)); }
    static QFont figureFont() { return monospacedFont(kitFont(textScaled(10))); }
    std::vector<Entry> m_entries;
};

LineText* line(const QString& text, double points, QFont::Weight weight, std::optional<DynamicColor> color, QWidget* parent)
{
    return new LineText(text, points, weight, color, parent);
}

} // namespace

// The order matters: m_order and the widgets of buildList must exist before the first refresh(),
// which uses both. The change handlers are connected after buildList for the same reason.
PanelServers::PanelServers(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences)
{
    m_order = new StableOrder<std::string>(this);
    connect(m_order, &StableOrderState::releasedChanged, this, [this] {
        // The rows sit in the scrolling holder once the list is long; a list that moved to the
        // other holder is laid out afresh.
        const auto holder = [this] { return m_listed.size() >= RowsBeforeScrolling ? m_scrollContent : m_rowsHolder; };
        // The holder is looked up before and after the refresh because m_listed may cross the
        // scrolling limit in between. Going from seven rows to six moves them from m_scrollContent
        // to m_rowsHolder, where the captured positions no longer apply, so the glide is skipped.
        QWidget* before = holder();
        m_glide.setContainer(before);
        // The old positions have to be captured before refresh() moves the rows.
        m_glide.capture();
        refresh();
        if (holder() == before)
            m_glide.glide();
    });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardSurface(this);
    outer->addWidget(card);
    m_root = new QVBoxLayout(card);
    m_root->setContentsMargins(12, 12, 12, 12);
    m_root->setSpacing(0);
    buildList();
    m_connections.push_back(m_model.snapshotChanged().connect([this] { refresh(); }));
    m_connections.push_back(m_preferences.changed().connect([this](const PreferenceKey&) { refresh(); }));
    connect(&TextScale::shared(), &TextScale::changed, this, [this] { refresh(); });
    // The focused app's icon is read in the background.
    connect(&AppIconLookup::shared(), &AppIconLookup::iconReady, this, [this] {
        // Only the header shows an app's icon, and only while an app segment has the focus, so any
        // other time the arrival of an icon changes nothing here.
        if (m_focus && m_focus->kind == BarFocus::Kind::app)
            refreshHeader();
    });
    refresh();
}

PanelServers::~PanelServers() = default;

// Replaces how stopSelected sends its signals. The stop button of a single row goes through
// AppModel::stopProject and does not use it.
void PanelServers::setSignaller(ServerControl::Signaller signaller) { m_signaller = std::move(signaller); }

// Creates the widgets of the list page once, top to bottom: header, rows, empty notice, footers
// and notice. Texts, row contents and most visibility are left to the refresh methods, so many
// lines start out empty here.
void PanelServers::buildList()
{
    m_listPage = new QWidget(this);
    auto* page = new QVBoxLayout(m_listPage);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(10);

    // Header: title, figure with caption, share bar, legend.
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(5);
    titleRow->addStretch(1);
    m_titleIcon = new QLabel(m_listPage);
    m_titleIcon->setFixedSize(14, 14);
    m_titleIcon->hide();
    titleRow->addWidget(m_titleIcon);
    m_title = line(QStringLiteral("Servers"), 12, QFont::DemiBold, std::nullopt, m_listPage);
    m_title->setAlignment(Qt::AlignCenter);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    header->addLayout(titleRow);

    auto* figureRow = new QHBoxLayout;
    figureRow->setSpacing(3);
    m_figureNumber = line({}, 26, QFont::Medium, std::nullopt, m_listPage);
    m_figureNumber->setMonospaced(true);
    m_figureNumber->setCut(LineText::Cut::never);
    figureRow->addWidget(m_figureNumber, 0, Qt::AlignBottom);
    m_figureUnit = line({}, 11, QFont::Normal, Palette::tertiaryText(), m_listPage);
    m_figureUnit->setMonospaced(true);
    m_figureUnit->setCut(LineText::Cut::never);
    figureRow->addWidget(m_figureUnit, 0, Qt::AlignBottom);
    figureRow->addStretch(1);
    figureRow->addSpacing(6);
    m_caption = line({}, 10.5, QFont::Normal, Palette::tertiaryText(), m_listPage);
    m_caption->setMonospaced(true);
    m_caption->setCut(LineText::Cut::never);
    figureRow->addWidget(m_caption, 0, Qt::AlignBottom);
    m_captionShare = line({}, 10.5, QFont::Normal, Palette::secondaryText(), m_listPage);
    m_captionShare->setMonospaced(true);
    m_captionShare->setCut(LineText::Cut::never);
    figureRow->addWidget(m_captionShare, 0, Qt::AlignBottom);
    header->addLayout(figureRow);

    m_bar = new ServerShareBar(m_listPage);
    connect(m_bar, &ServerShareBar::segmentEntered, this, [this](const BarFocus& focus) { setFocus(focus); });
    connect(m_bar, &ServerShareBar::segmentLeft, this, [this](const BarFocus& focus) {
        // Clears the focus only if it still belongs to the segment being left. When the pointer
        // goes from segment A to B and B's enter is reported first, the late leave of A must not
        // wipe B's focus.
        if (m_focus == focus)
            setFocus(std::nullopt);
    });
    connect(m_bar, &ServerShareBar::serverActivated, this, [this](const QString& path) { open(path.toStdString()); });
    header->addWidget(m_bar);
    m_legend = new ShareLegend(m_listPage);
    header->addWidget(m_legend);
    page->addLayout(header);

    // Rows: laid out directly, or in a scroll view from the seventh on.
    m_rowsHolder = new QWidget(m_listPage);
    m_rowsLayout = new QVBoxLayout(m_rowsHolder);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(0);
    page->addWidget(m_rowsHolder);
    m_scroll = new QScrollArea(m_listPage);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Neither the viewport nor its content fills its background, so the card painted behind the
    // tab shows through the scrolling list as well.
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    m_scrollContent = new QWidget;
    m_scrollContent->setAutoFillBackground(false);
    m_scrollLayout = new QVBoxLayout(m_scrollContent);
    m_scrollLayout->setContentsMargins(0, 0, 0, 0);
    m_scrollLayout->setSpacing(0);
    // The stretch stays behind the rows, since refreshRows inserts each row at its list index and
    // so in front of it. It takes up spare height when the rows are shorter than the scroll area.
    m_scrollLayout->addStretch(1);
    m_scroll->setWidget(m_scrollContent);
    m_scrollContent->setAutoFillBackground(false); // the scroll area turned it on
    m_scroll->hide();
    page->addWidget(m_scroll);

    // The empty notice.
    m_empty = new QWidget(m_listPage);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 14, 0, 14);
    empty->setSpacing(6);
    m_emptySymbol = new QLabel(m_empty);
    m_emptySymbol->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptySymbol);
    auto* nothing = line(QStringLiteral("Nothing listening"), 12.5, QFont::DemiBold, std::nullopt, m_empty);
    nothing->setAlignment(Qt::AlignCenter);
    empty->addWidget(nothing);
    m_emptyExplain = new QLabel(QStringLiteral("Dev servers you start in a project folder show up here with their port."), m_empty);
    m_emptyExplain->setWordWrap(true);
    m_emptyExplain->setAlignment(Qt::AlignCenter);
    m_emptyExplain->setFont(kitFont(textScaled(11)));
    empty->addWidget(m_emptyExplain);
    m_emptyProjects = new QLabel(m_empty);
    m_emptyProjects->setWordWrap(true);
    m_emptyProjects->setAlignment(Qt::AlignCenter);
    m_emptyProjects->setFont(kitFont(textScaled(10.5)));
    // Runs here because it needs m_emptySymbol, m_emptyExplain and m_emptyProjects, the last of
    // which has just been made.
    applyColors();
    empty->addWidget(m_emptyProjects);
    page->addWidget(m_empty);

    // Footers.
    m_normalFooter = new QWidget(m_listPage);
    auto* normal = new QHBoxLayout(m_normalFooter);
    normal->setContentsMargins(0, 0, 0, 0);
    m_cleanUp = new PanelTextButton(QStringLiteral("Clean up"), "paintbrush", m_normalFooter);
    connect(m_cleanUp, &QAbstractButton::clicked, this, [this] { setCleaning(true); });
    normal->addWidget(m_cleanUp);
    normal->addStretch(1);
    page->addWidget(m_normalFooter);

    m_cleaningFooter = new QWidget(m_listPage);
    auto* cleaning = new QHBoxLayout(m_cleaningFooter);
    cleaning->setContentsMargins(0, 0, 0, 0);
    cleaning->setSpacing(8);
    auto* cancel = new PanelTextButton(QStringLiteral("Cancel"), std::nullopt, m_cleaningFooter);
    connect(cancel, &QAbstractButton::clicked, this, [this] { setCleaning(false); });
    cleaning->addWidget(cancel);
    m_stop = new FilledPanelButton(QStringLiteral("Stop servers"), Palette::poor(), m_cleaningFooter);
    connect(m_stop, &QAbstractButton::clicked, this, [this] { stopSelected(); });
    cleaning->addWidget(m_stop, 1);
    m_cleaningFooter->hide();
    page->addWidget(m_cleaningFooter);

    m_notice = new PanelNotice(m_model, m_listPage);
    page->addWidget(m_notice);
    m_root->addWidget(m_listPage);
}

// Colours set through a pixmap or a label's palette are fixed values, so they must be resolved
// again whenever the palette changes; changeEvent calls this for that.
void PanelServers::applyColors()
{
    m_emptySymbol->setPixmap(Symbols::pixmap("circle.grid.3x3", Palette::tertiaryText().resolve(this), textScaled(26),
        devicePixelRatioF()));
    for (auto [label, color] : { std::pair { m_emptyExplain, Palette::secondaryText() }, std::pair { m_emptyProjects, Palette::tertiaryText() } }) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color.resolve(this));
        label->setPalette(palette);
    }
}

void PanelServers::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyColors touches the labels of the empty notice, hence the check that they have been
    // built.
    if (event->type() == QEvent::PaletteChange && m_emptyProjects)
        applyColors();
}

// ---- Derivation ----

void PanelServers::refresh()
{
    // Derives everything from the current snapshot. m_servers holds all listening servers, while
    // m_listed is what the rows show: the same servers, less the protected ones in clean-up mode,
    // in the order m_order gives them. The breakdown is made from m_servers, so hiding protected
    // servers does not change the bar's totals.
    const Snapshot& snapshot = m_model.snapshot();
    m_servers = listeningServers(snapshot.projects);
    m_projectCount = static_cast<int>(snapshot.projects.size());
    std::vector<Project> listed;
    listed.reserve(m_servers.size());
    for (const Project& server : m_servers)
        if (!m_cleaning || !server.isProtected)
            listed.push_back(server);
    // Held while the pointer is over the list (between rows too) or a menu or dialog is open, so
    // a click never lands on a row that moved under it.
    const bool held = m_hoveredRow.has_value() || m_focus.has_value() || (m_scroll && m_scroll->underMouse())
        || MenuTracking::shared().isOpen();
    m_listed = m_order->apply(std::move(listed), held,
        [](const Project& project) { return project.path; });
    m_breakdown = makeBreakdown(m_servers, snapshot);

    // Looks the open server up again by path, so the detail page gets its newest figures. If it is
    // found, the list page is hidden and is not updated; closing the detail runs a full refresh
    // that brings it up to date.
    const Project* open = nullptr;
    if (m_detail)
        for (const Project& server : m_servers)
            if (server.path == *m_detail) {
                open = &server;
                break;
            }
    if (open) {
        showDetail(*open);
        return;
    }
    if (m_detail)
        m_detail.reset(); // its server stopped listening or left the sample
    // Must come after m_detail is settled. It does nothing when no detail page exists, so it can
    // run on every list refresh.
    hideDetail();
    refreshList();
}

void PanelServers::refreshList()
{
    refreshHeader();
    refreshRows();
    refreshFooter();
}

uint64_t PanelServers::memoryOf(const std::vector<Project>& servers) const
{
    uint64_t sum = 0;
    for (const Project& server : servers)
        sum += server.serverMemory();
    return sum;
}

int PanelServers::leftOverCount() const
{
    return static_cast<int>(std::count_if(m_listed.begin(), m_listed.end(), isLeftOver));
}

// Goes through m_listed rather than m_selection itself, so a ticked path whose server has stopped
// listening or is not listed counts neither in the figures nor in what gets stopped. The result is
// in list order.
std::vector<Project> PanelServers::chosen() const
{
    std::vector<Project> picked;
    for (const Project& server : m_listed)
        if (m_selection.count(server.path))
            picked.push_back(server);
    return picked;
}

// Fills the title, figure and captions for one of five cases: clean-up mode or the plain list when
// nothing has the focus, else the focused server, app or remainder. A focus wins over clean-up
// mode. The share bar and legend are then fed from the same state.
void PanelServers::refreshHeader()
{
    const Snapshot& snapshot = m_model.snapshot();
    // Cores and total memory are raised to at least 1 because both are divisors below, and a
    // snapshot may still hold zeros.
    const double cores = static_cast<double>(std::max<int64_t>(snapshot.cpu.logicalCores, 1));
    const double total = static_cast<double>(std::max<uint64_t>(snapshot.memory.total, 1));
    QString title = m_cleaning ? QStringLiteral("Clean up") : QStringLiteral("Servers");
    std::optional<QIcon> icon;
    uint64_t bytes = m_breakdown.servers;
    QString caption;
    QString share;
    const Project* focusedServer = nullptr;
    if (m_focus && m_focus->kind == BarFocus::Kind::server)
        for (const Project& server : m_listed)
            if (server.path == m_focus->id)
                focusedServer = &server;

    if (!m_focus) {
        if (m_cleaning) {
            // In clean-up mode the large figure is the memory of the ticked servers, so it starts
            // from 0 when none is picked and grows with each tick.
            const auto picked = chosen();
            bytes = memoryOf(picked);
            caption = picked.empty() ? QStringLiteral("Pick servers to stop")
                                     : QStringLiteral("freed by stopping ") + QLocale().toString(qlonglong(picked.size()));
        } else {
            // The servers' CPU values are summed and spread over all cores: a sum of 2 on 8 cores
            // passes 0.25 to sharePercentText.
            double cpu = 0;
            for (const Project& server : m_listed)
                cpu += server.cpu();
            caption = QStringLiteral("CPU (servers) ");
            share = qtext(sharePercentText(cpu / cores));
        }
    } else if (m_focus->kind == BarFocus::Kind::server) {
        title = QStringLiteral("Servers");
        for (const Project& project : snapshot.projects)
            if (project.path == m_focus->id) {
                const auto ports = project.ports();
                title = qtext(project.name) + QStringLiteral(" :") + (ports.empty() ? QString() : QString::number(ports.front()));
                break;
            }
        // The title is found in the whole snapshot but the figures in m_listed, so a focused
        // project that is not listed shows 0 and an empty caption.
        bytes = focusedServer ? focusedServer->serverMemory() : 0;
        if (focusedServer)
            caption = qtext(sharePercentText(static_cast<double>(focusedServer->serverMemory()) / total))
                + QStringLiteral(" of RAM \u00B7 CPU ") + qtext(sharePercentText(focusedServer->cpu() / cores));
    } else if (m_focus->kind == BarFocus::Kind::app) {
        title = QStringLiteral("App");
        // Starts at 0 so that an app no longer in the breakdown does not leave the servers' total
        // under the title "App".
        bytes = 0;
        for (const Breakdown::App& app : m_breakdown.apps)
            if (app.id == m_focus->id) {
                title = qtext(app.name);
                bytes = app.memory;
                caption = qtext(sharePercentText(static_cast<double>(app.memory) / total)) + QStringLiteral(" of RAM");
                if (app.bundlePath)
                    icon = AppIconLookup::shared().icon(app.bundlePath, AppIdentity::Kind::app);
            }
    } else {
        title = QStringLiteral("Everything else");
        bytes = m_breakdown.rest;
        caption = QStringLiteral("System and smaller apps");
        icon = Symbols::icon("macbook");
    }
    m_title->setText(title);
    m_titleIcon->setVisible(icon.has_value());
    // Without an icon the old pixmap is left in the label, which has just been hidden.
    if (icon)
        m_titleIcon->setPixmap(icon->pixmap(14, 14));
    const NumberAndUnit figure = formatBytes(static_cast<double>(bytes), false);
    m_figureNumber->setText(qtext(figure.number));
    m_figureUnit->setText(qtext(figure.unit));
    m_caption->setText(caption);
    m_captionShare->setText(share);
    // Only the plain list sets a share, so the second caption label is hidden in the other cases.
    m_captionShare->setVisible(!share.isEmpty());

    ServerShareBar::Inputs inputs;
    inputs.servers.reserve(m_listed.size());
    for (const Project& server : m_listed) {
        const auto ports = server.ports();
        // 0 stands in only for the colour lookup; the bar itself is told that there is no port
        // through the nullopt below.
        const int64_t port = ports.empty() ? 0 : ports.front();
        inputs.servers.push_back({ server.path, server.name,
            ports.empty() ? std::nullopt : std::optional<int64_t>(port), server.serverMemory(), m_model.portColorIndex(port) });
    }
    inputs.breakdown = m_breakdown;
    inputs.focus = m_focus;
    inputs.highlighted = m_hoveredRow;
    // The selection is passed only in clean-up mode; otherwise the input keeps its default.
    if (m_cleaning)
        inputs.selection = m_selection;
    m_bar->setInputs(std::move(inputs));
    // The cast holds because buildList is the only place that sets m_legend, and it sets a
    // ShareLegend.
    static_cast<ShareLegend*>(m_legend)->setBreakdown(m_breakdown);
}

// Matches rows to servers by path, reusing a row where there is one, so its hover state and
// running animations survive a refresh. It then drops rows without a server and puts the rest in
// list order.
void PanelServers::refreshRows()
{
    // Read once, so all rows of a refresh are judged by the same time and the same leak limit.
    const Date now = currentDate();
    const double leakGB = m_preferences.serverLeakGB();
    const bool scroll = m_listed.size() >= RowsBeforeScrolling;
    QVBoxLayout* target = scroll ? m_scrollLayout : m_rowsLayout;
    QWidget* holder = scroll ? m_scrollContent : m_rowsHolder;

    std::map<std::string, PanelServerRow*> kept;
    for (const Project& server : m_listed) {
        PanelServerRow* row = nullptr;
        if (auto found = m_rows.find(server.path); found != m_rows.end()) {
            row = found->second;
            // Reused rows are taken out of m_rows, so what is left after the loop is exactly the
            // rows whose server is gone.
            m_rows.erase(found);
        } else {
            row = new PanelServerRow(m_model, holder);
            // The handlers keep their own copy of the path, as `server` refers to an element of
            // m_listed that the next refresh replaces. A row is only reused for the same path, so
            // the copy stays right for the row's whole life.
            const std::string path = server.path;
            connect(row, &PanelServerRow::opened, this, [this, path] { open(path); });
            connect(row, &PanelServerRow::hoverChanged, this, [this, path](bool on) { rowHovered(path, on); });
            connect(row, &PanelServerRow::openLocalhostRequested, this, [](qint64 port) { openLocalhost(port); });
            connect(row, &PanelServerRow::stopRequested, this, [this, path] {
                // Looks the server up at the time of the click, so the model gets the project of
                // the latest refresh. If it has stopped listening since, nothing happens.
                for (const Project& project : m_servers)
                    if (project.path == path) {
                        m_model.stopProject(project);
                        break;
                    }
            });
        }
        const bool focused = m_focus && *m_focus == BarFocus::server(server.path);
        // With a focus set, each row but the focused one is dimmed; if an app segment has it, that
        // is all of them.
        const bool dimmed = m_focus && !focused;
        // An absent value means no tick box at all, while false means an empty one, so the two
        // must not be merged.
        const std::optional<bool> ticked = m_cleaning ? std::optional<bool>(m_selection.count(server.path) > 0) : std::nullopt;
        row->setProject(server, focused, dimmed, ticked, leakGB, now);
        kept[server.path] = row;
    }
    for (auto& [path, row] : m_rows) {
        row->hide();
        // Deleted later because a refresh can be started by a signal of this very row, such as a
        // click that opens it. It is hidden at once since it stays in its layout until then.
        row->deleteLater();
    }
    m_rows = std::move(kept);

    // Put the rows into the chosen holder in list order.
    for (std::size_t i = 0; i < m_listed.size(); ++i) {
        PanelServerRow* row = m_rows[m_listed[i].path];
        if (row->parentWidget() != holder) {
            row->setParent(holder);
            // setParent hides a widget, so it has to be shown again.
            row->show();
        }
        const int at = target->indexOf(row);
        // Places before i are already right, so each row is moved at most once. Going from A, B, C
        // to C, A, B takes C from place 2 to 0, after which A and B already match. A row new to
        // this layout has index -1 and is only inserted.
        if (at != static_cast<int>(i)) {
            if (at >= 0)
                target->removeWidget(row);
            target->insertWidget(static_cast<int>(i), row);
        }
        row->show();
    }
    m_scroll->setVisible(scroll);
    m_rowsHolder->setVisible(!scroll && !m_listed.empty());
    // The height follows the text scale, so at 1.25 the list is 345 high. It is fixed, so further
    // rows scroll instead of making the panel taller.
    if (scroll)
        m_scroll->setFixedHeight(static_cast<int>(std::lround(276 * TextScale::shared().value())));

    m_empty->setVisible(m_listed.empty());
    m_emptyProjects->setVisible(m_projectCount > 0);
    if (m_projectCount > 0)
        m_emptyProjects->setText(countWord(m_projectCount, "project", "projects")
            + QStringLiteral(" with background tools or shells are in Tarnel's Projects tab."));
}

// The left-over count only decorates the "Clean up" button. The stop button follows the picked
// servers: with none it is disabled and reads "Stop servers"; with two it reads "Stop 2 servers",
// followed by the memory they hold together.
void PanelServers::refreshFooter()
{
    const int n = leftOverCount();
    m_normalFooter->setVisible(!m_cleaning && !m_listed.empty());
    m_cleaningFooter->setVisible(m_cleaning);
    m_cleanUp->setTrailing(n >= 1 ? QString::number(n) : QString());
    m_cleanUp->setToolTip(n >= 1 ? countWord(n, "server", "servers") + QStringLiteral(" look left over")
                                 : QStringLiteral("Choose servers to stop together"));
    const auto picked = chosen();
    m_stop->setEnabled(!picked.empty());
    m_stop->setText(picked.empty() ? QStringLiteral("Stop servers")
                                   : QStringLiteral("Stop ") + countWord(static_cast<int64_t>(picked.size()), "server", "servers")
                + QStringLiteral(" \u00B7 free ") + memoryText(memoryOf(picked)));
}

// ---- Pages ----

void PanelServers::showDetail(const Project& project)
{
    // Only the first call builds the page, swaps it in for the list and settles the window. Later
    // refreshes come here with the page in place and just hand it the new project, so it is not
    // rebuilt on each sample.
    if (!m_detailPage) {
        m_detailPage = new PanelServerDetail(m_model, m_preferences, GitHubLookup::shared(), this);
        connect(m_detailPage, &PanelServerDetail::backRequested, this, [this] { closeDetail(); });
        m_root->addWidget(m_detailPage);
        m_listPage->hide();
        // Given its project before it is shown, so it does not appear empty.
        m_detailPage->setProject(project);
        m_detailPage->show();
        m_detailPage->cameOnScreen();
        settleWindow();
        return;
    }
    m_detailPage->setProject(project);
}

void PanelServers::hideDetail()
{
    if (m_detailPage) {
        m_root->removeWidget(m_detailPage);
        m_detailPage->hide();
        // Deleted later because the page's own backRequested signal leads here through closeDetail
        // and refresh. The pointer is cleared at once so that the next showDetail builds a new
        // page.
        m_detailPage->deleteLater();
        m_detailPage = nullptr;
        m_listPage->show();
        settleWindow();
    }
}

void PanelServers::settleWindow()
{
    // Waits for the event loop, so the window is measured after the pages have been swapped. With
    // this widget as context, the call is dropped if the tab is destroyed first. A tab that is its
    // own window is left at its size.
    QTimer::singleShot(0, this, [this] {
        QWidget* top = window();
        if (top != this && top->isVisible())
            top->adjustSize();
    });
}

// ---- Actions ----

void PanelServers::open(const std::string& path)
{
    // In clean-up mode a click on a row or bar segment ticks the server instead of opening it.
    if (m_cleaning) {
        toggleSelection(path);
        return;
    }
    // The focus is dropped because the bar is about to be hidden; left set, it would keep the list
    // held in refresh().
    m_focus.reset();
    m_detail = path;
    refresh();
}

void PanelServers::closeDetail()
{
    m_focus.reset();
    m_detail.reset();
    refresh();
}

void PanelServers::setCleaning(bool on)
{
    m_focus.reset();
    m_selection.clear();
    // Entering clean-up mode starts with the left-over servers ticked; leaving it starts and ends
    // with an empty selection. Should a left-over server be protected, chosen() still passes over
    // it, as refresh() keeps it out of m_listed.
    if (on)
        for (const Project& server : m_servers)
            if (isLeftOver(server))
                m_selection.insert(server.path);
    m_cleaning = on;
    refresh();
}

void PanelServers::toggleSelection(const std::string& path)
{
    // erase returns how many paths it removed, so 0 means the server was not ticked and gets
    // added.
    if (!m_selection.erase(path))
        m_selection.insert(path);
    refresh();
}

void PanelServers::setFocus(std::optional<BarFocus> focus)
{
    // An unchanged focus returns early, which spares a full refresh for each repeated hover
    // report.
    if (focus == m_focus)
        return;
    m_focus = std::move(focus);
    refresh();
}

void PanelServers::rowHovered(const std::string& path, bool hovered)
{
    if (hovered)
        m_hoveredRow = path;
    else if (m_hoveredRow == path)
        m_hoveredRow.reset();
    else
        return;
    // The bar lights the hovered server; rows keep their places while one is under the pointer.
    refreshHeader();
}

void PanelServers::stopSelected()
{
    // Must be taken before the selection and mode are cleared below, since chosen() reads them.
    const std::vector<Project> picked = chosen();
    ServerControl::StopFunction stop;
    // Without a signaller, `stop` stays empty and is passed on like that. The lambda copies the
    // signaller and does not depend on this widget.
    if (m_signaller)
        stop = [signal = m_signaller](const std::vector<ServerControl::ProcessRef>& refs, const std::string& name,
                   bool force, double grace) { return ServerControl::stop(refs, name, force, grace, signal); };
    // Said once the servers are really gone (their trees ended, their ports
    // closed), not when the signals went out.
    AppModel& model = m_model;
    // The callback captures the model and not `this`, because it runs after the servers have
    // ended, when the tab may already be closed.
    model.stopServers(picked, [&model](const std::vector<Project>& servers, const ServerControl::CleanupReport& report) {
        uint64_t freed = 0;
        // stoppedIndexes are positions in `servers`, so only the memory of servers that did stop
        // is summed. If two of three stop, the toast counts two and the third adds nothing.
        for (std::size_t index : report.stoppedIndexes)
            freed += servers[index].serverMemory();
        if (report.stopped > 0)
            model.showToast(countWord(report.stopped, "server", "servers").toStdString() + " stopped, "
                + bytesText(static_cast<double>(freed), false) + " freed.");
        if (!report.failures.empty()) {
            std::string message;
            // Joins the failures with single spaces and puts none before the first.
            for (const std::string& failure : report.failures)
                message += (message.empty() ? "" : " ") + failure;
            model.setErrorTitle(AppModel::QuitErrorTitle);
            model.setErrorMessage(message);
        }
        model.sampler().sampleNow();
    }, std::move(stop));
    m_model.sampler().sampleNow();
    // The tab returns to the plain list straight away and does not wait for the servers to end;
    // the toast or error message comes later through the model.
    m_focus.reset();
    m_selection.clear();
    m_cleaning = false;
    refresh();
}

bool PanelServers::handleEscape()
{
    // Undoes one step per key press, first the detail page, then clean-up mode. False tells the
    // caller that nothing here used the key.
    if (m_detail) {
        closeDetail();
        return true;
    }
    if (m_cleaning) {
        setCleaning(false);
        return true;
    }
    return false;
}

// ---- Texts for tests ----

QString PanelServers::titleText() const { return m_title->text(); }
QString PanelServers::figureText() const { return m_figureNumber->text() + QLatin1Char(' ') + m_figureUnit->text(); }
QString PanelServers::captionText() const { return m_caption->text() + m_captionShare->text(); }
QString PanelServers::cleanUpTooltip() const { return m_cleanUp->toolTip(); }
QString PanelServers::stopButtonText() const { return m_stop->text(); }
bool PanelServers::stopButtonEnabled() const { return m_stop->isEnabled(); }
bool PanelServers::rowsScroll() const { return m_listed.size() >= RowsBeforeScrolling; }
// Asks for visibility relative to m_empty, so the answer does not depend on whether the window or
// the notice itself is on screen.
QString PanelServers::emptyProjectsLine() const { return m_emptyProjects->isVisibleTo(m_empty) ? m_emptyProjects->text() : QString(); }

// Gives null for a path without a row. The row belongs to the tab and is deleted once a refresh no
// longer lists its server, so the pointer should not be kept.
PanelServerRow* PanelServers::row(const std::string& path) const
{
    auto found = m_rows.find(path);
    return found == m_rows.end() ? nullptr : found->second;
}

void registerServersTab()
{
    // Registers a factory and builds nothing yet. The tab is made without a parent, so whoever
    // calls the factory has to take ownership of it.
    registerPanelPage(Pane::projects, [](AppModel& model, Preferences& preferences) -> QWidget* {
        return new PanelServers(model, preferences);
    });
}

} // namespace tarnel
