/*
 * Shows one server in full: build() makes the widgets once, setProject() stores a copy of the
 * project, and refresh() spreads it over header, facts, charts, process tree and actions. Facts
 * and process rows are replaced only when a signature of their contents changes, so repeated
 * updates leave standing widgets alone. GitHub results arrive later by signal and renew just the
 * facts and the actions. The two expansion flags live in the preferences; a toggle writes its
 * flag, clears the signature and refreshes its own section. Click handlers mostly read the stored
 * project when they run, not when they were connected.
 */
#include "app/AppModel.h"
#include "platform/UserDefaults.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/projects/PanelServerDetail.h"

#include "app/DesktopOpeners.h"
#include "app/TerminalOpeners.h"
#include "logs/LogTarget.h"
#include "model/Format.h"
#include "model/Preferences.h"
#include "projects/DeployPlatform.h"
#include "projects/GitHubLookup.h"
#include "projects/OpenInTerminal.h"
#include "projects/UrlText.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "app/MenuBarPanelHost.h"
#include "ui/projects/DetailLine.h"
#include "ui/kit/LineText.h"
#include "ui/projects/PanelControls.h"
#include "ui/projects/PanelNotice.h"
#include "ui/projects/PanelServerRow.h"
#include "ui/projects/ServerHistoryCharts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

QFont monoFont(double points) { return monospacedFont(kitFont(textScaled(points))); }

QColor faded(QColor color, double opacity)
{
    // Multiplies the alpha already there, so a translucent colour stays translucent: 0.8 faded by
    // 0.5 gives 0.4.
    color.setAlphaF(color.alphaF() * static_cast<float>(opacity));
    return color;
}

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The colour is looked up at each paint, so the line follows a palette change without
        // further code.
        painter.fillRect(rect(), faded(Palette::primaryText(this), 0.1));
    }
};

// A plain button with a leading text and chevron and, for the process header, a trailing
// figure; the whole row takes clicks.
class DisclosureButton : public QAbstractButton {
public:
    DisclosureButton(double points, DynamicColor textColor, QWidget* parent)
        : QAbstractButton(parent), m_points(points), m_textColor(textColor)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        followTextScale(this);
    }
    // Sets text, chevron and figure together. A null `trailing` and an empty one differ:
    // paintEvent() picks the chevron's gap by isNull().
    void set(const QString& text, const std::string& chevron, const QString& trailing)
    {
        setText(text);
        m_chevron = chevron;
        m_trailing = trailing;
        // The figure is painted by hand, so a screen reader learns of it only through this name.
        setAccessibleName(text + (trailing.isEmpty() ? QString() : QStringLiteral(", ") + trailing));
        update();
    }
    QString trailing() const { return m_trailing; }
    QSize sizeHint() const override
    {
        QFontMetricsF metrics(kitFont(textScaled(m_points)));
        // Room for the text, the chevron and its gap of at most 4. The trailing figure isn't
        // counted: the one button that has it expands to the full row.
        return { static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + textScaled(8) + 4)),
            static_cast<int>(std::ceil(metrics.height() + 2)) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = kitFont(textScaled(m_points));
        QFontMetricsF metrics(font);
        // Centres the line by its font metrics: a height of 20 with a line of 14 and an ascent of
        // 11 puts the baseline at 3 + 11 = 14.
        const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        painter.setFont(font);
        painter.setPen(m_textColor.resolve(this));
        painter.drawText(QPointF(0, baseline), text());
        // The "more" toggle passes a null figure and gets a gap of 3; the process header passes a
        // real one and gets 4.
        const double x = metrics.horizontalAdvance(text()) + (m_trailing.isNull() ? 3 : 4);
        const double size = textScaled(8);
        Symbols::draw(painter, m_chevron, QRectF(x, (height() - size) / 2, size, size), size,
            Palette::tertiaryText().resolve(this));
        if (!m_trailing.isEmpty()) {
            const QFont mono = monoFont(10.5);
            painter.setFont(mono);
            painter.setPen(Palette::secondaryText().resolve(this));
            painter.drawText(QRectF(rect()), Qt::AlignRight | Qt::AlignVCenter, m_trailing);
        }
    }

private:
    double m_points;
    DynamicColor m_textColor;
    std::string m_chevron = "chevron.right";
    QString m_trailing;
};

// One process of the tree: indented name, pid, a bar against the largest and its memory.
class ProcessRowView : public QWidget {
public:
    // Prepares the texts and the bar once; a row has no setter, so new figures mean a new row from
    // refreshProcesses().
    ProcessRowView(const ProcessTreeRow& row, uint64_t largest, QWidget* parent)
        : QWidget(parent)
    {
        // A role's title replaces the process name when there is one; the tooltip still gives the
        // name itself.
        m_name = qtext(treeIndent(row.depth)) + qtext(row.process.role ? row.process.role->title : row.process.name);
        m_pid = QString::number(row.process.pid);
        m_memory = qtext(bytesText(static_cast<double>(row.process.memory), false));
        // The bar is 40 wide for the largest process and at least 3: 50 against a largest of 200
        // gives 10, while 1 against 200 would give 0.2 and becomes 3. The inner maximum prevents a
        // division by zero.
        m_fill = std::max(40.0 * static_cast<double>(row.process.memory) / static_cast<double>(std::max<uint64_t>(largest, 1)), 3.0);
        QString help = qtext(row.process.name) + QStringLiteral(", pid ") + m_pid;
        if (row.process.role)
            help += QStringLiteral(". ") + qtext(row.process.role->detail);
        setToolTip(help);
        setAccessibleName(m_name + QStringLiteral(", pid ") + m_pid + QStringLiteral(", ") + m_memory);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        followTextScale(this);
    }
    QString text() const { return m_name + QLatin1Char(' ') + m_pid + QLatin1Char(' ') + m_memory; }
    QSize sizeHint() const override
    {
        // The 200 is just a starting width; the size policy lets the row grow to fill its holder.
        return { 200, static_cast<int>(std::ceil(QFontMetricsF(kitFont(textScaled(10.5))).height() + 2)) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Columns are placed from the right edge and the name gets the rest. At a text scale of 1,
        // a row 300 wide puts the memory at 248, the bar at 202 and a pid 30 wide at 166, which
        // leaves 156 for the name.
        const double memoryWidth = textScaled(52);
        const QFont pidFont = monoFont(9.5);
        const double pidWidth = QFontMetricsF(pidFont).horizontalAdvance(m_pid);
        const double right = width();
        const double memoryLeft = right - memoryWidth;
        const double barLeft = memoryLeft - 6 - 40;
        const double pidLeft = barLeft - 6 - pidWidth;
        const double middle = height() / 2.0;

        const QFont nameFont = kitFont(textScaled(10.5));
        QFontMetricsF metrics(nameFont);
        painter.setFont(nameFont);
        painter.setPen(Palette::primaryText(this));
        // In a very narrow row the space left can fall below zero, hence the floor of 0 for the
        // elided width.
        painter.drawText(QPointF(0, middle - metrics.height() / 2 + metrics.ascent()),
            metrics.elidedText(m_name, Qt::ElideRight, std::max(pidLeft - 4 - 6, 0.0)));

        painter.setFont(pidFont);
        painter.setPen(Palette::tertiaryText().resolve(this));
        painter.drawText(QRectF(pidLeft, 0, pidWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, m_pid);

        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::track().resolve(this));
        painter.drawRoundedRect(QRectF(barLeft, middle - 1.5, 40, 3), 1.5, 1.5);
        painter.setBrush(faded(Palette::primaryText(this), 0.5));
        // Drawn over the track at the same place; at the minimum fill of 3 it is as wide as it is
        // high, a round dot.
        painter.drawRoundedRect(QRectF(barLeft, middle - 1.5, m_fill, 3), 1.5, 1.5);

        painter.setFont(monoFont(10));
        painter.setPen(Palette::primaryText(this));
        painter.drawText(QRectF(memoryLeft, 0, memoryWidth, height()), Qt::AlignRight | Qt::AlignVCenter, m_memory);
    }

private:
    QString m_name;
    QString m_pid;
    QString m_memory;
    double m_fill = 3;
};

QString countWord(int64_t count, const char* singular, const char* plural)
{
    // The number is grouped in the user's locale, and just an exact 1 takes the singular, so 0
    // reads "0 processes".
    return QLocale().toString(static_cast<qlonglong>(count)) + QLatin1Char(' ')
        + QString::fromUtf8(count == 1 ? singular : plural);
}

// A value that is one line of text, optionally fixed-width and cut in its middle.
LineText* valueText(const QString& text, bool mono, LineText::Cut cut)
{
    // The value has no parent yet, so the caller has to place it in a layout or another widget.
    // Text that isn't monospaced passes no size and leaves it to LineText.
    auto* value = new LineText(text, mono ? std::optional<double>(10.5) : std::nullopt);
    value->setMonospaced(mono);
    value->setCut(cut);
    return value;
}

// A row of small link buttons (deploy dashboards) or a pull-request link.
class LinkLabel : public QAbstractButton {
public:
    LinkLabel(QString text, std::optional<std::string> symbol, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_symbol(std::move(symbol))
    {
        setText(std::move(text));
        setCursor(Qt::PointingHandCursor);
        followTextScale(this);
    }
    // Asks for neither layout nor repaint, so parts are added before the link is shown, as
    // factValue() does.
    void addPart(QString text, DynamicColor color) { m_parts.push_back({ std::move(text), color }); }
    QSize sizeHint() const override
    {
        QFontMetricsF metrics(kitFont(textScaled(11)));
        // Adds up the same widths and gaps that paintEvent() steps through; a change in one has to
        // be made in the other, or the last part is cut short.
        double width = metrics.horizontalAdvance(text());
        if (m_symbol)
            width += textScaled(10) + 4;
        for (const auto& part : m_parts)
            width += 5 + metrics.horizontalAdvance(part.first);
        return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height())) };
    }
    // Lets a layout squeeze the link well below its full width; the parts then shorten in
    // paintEvent().
    QSize minimumSizeHint() const override { return { 40, sizeHint().height() }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = kitFont(textScaled(11));
        QFontMetricsF metrics(font);
        const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        double x = 0;
        const QColor accent = Palette::accent().resolve(this);
        if (m_symbol) {
            const double size = textScaled(10);
            Symbols::draw(painter, *m_symbol, QRectF(x, (height() - size) / 2, size, size), size, accent);
            x += size + 4;
        }
        painter.setFont(font);
        painter.setPen(accent);
        painter.drawText(QPointF(x, baseline), text());
        x += metrics.horizontalAdvance(text());
        for (const auto& [part, color] : m_parts) {
            x += 5;
            // Each part gets what is left to its right: in a link 200 wide whose text ends at 40,
            // the first part starts at 45 and may take 155. Later parts therefore shrink first.
            const QString shown = metrics.elidedText(part, Qt::ElideRight, std::max(width() - x, 0.0));
            painter.setPen(color.resolve(this));
            painter.drawText(QPointF(x, baseline), shown);
            // Advances by the text as drawn, not by the full part, so the next one follows
            // directly.
            x += metrics.horizontalAdvance(shown);
        }
    }

private:
    std::optional<std::string> m_symbol;
    std::vector<std::pair<QString, DynamicColor>> m_parts;
};

} // namespace

// The browser receives the link as safeLink() returned it, not the string passed in. False means
// that the link was refused or that no browser hook is set, and nothing was opened.
bool openURL(const std::string& url)
{
    const auto safe = safeLink(url, true);
    if (!safe || !openerHooks().browser)
        return false;
    openerHooks().browser(*safe);
    return true;
}

QString PanelServerDetail::restartHelp(const Project& project)
{
    // The first link that isn't a conductor decides the wording, and later ones are ignored: a
    // conductor followed by a codex link gives the codex text. With no such link the general text
    // below is used.
    for (const AgentLink& link : project.agents) {
        if (link.kind == AgentLink::Kind::conductor)
            continue;
        const QString agent = link.kind == AgentLink::Kind::codex ? QStringLiteral("Codex") : QStringLiteral("Claude Code");
        return QStringLiteral("Restart with the same command. It will run outside the ") + agent
            + QStringLiteral(" session, with its output in ~/.local/state/tarnel/logs.");
    }
    return QStringLiteral("Restart with the same command. Its output goes to ~/.local/state/tarnel/logs.");
}

QString PanelServerDetail::stopHelp(const Project& project)
{
    // Counts serverProcesses(), whereas the process header counts the rows of processRows().
    const auto n = static_cast<int64_t>(project.serverProcesses().size());
    return QStringLiteral("Stop ") + countWord(n, "process", "processes");
}

PanelServerDetail::PanelServerDetail(AppModel& model, Preferences& preferences, GitHubLookup& github, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences), m_github(github)
{
    // The widgets must exist before the signal is connected, because its handler writes to them.
    build();
    m_connections.push_back(m_github.resultsChanged.connect([this] {
        refreshFacts();
        refreshActions();
    }));
}

PanelServerDetail::~PanelServerDetail() = default;

// Makes and connects the page's fixed widgets without reading the project. Texts that depend on it
// stay empty until refresh() fills them.
void PanelServerDetail::build()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(12);

    // Header, first row: back button over the centred name.
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    auto* first = new QHBoxLayout;
    first->setSpacing(2);
    auto* back = new PanelIconButton("chevron.left", std::nullopt, std::nullopt, 22, QStringLiteral("Back to servers"), this);
    connect(back, &QAbstractButton::clicked, this, [this] { emit backRequested(); });
    first->addWidget(back);
    m_name = new LineText({}, 12, QFont::DemiBold, std::nullopt, this);
    m_name->setAlignment(Qt::AlignCenter);
    first->addWidget(m_name, 1);
    // Balances the back button on the left, 22 plus the gap of 2, so the name is centred on the
    // page and not just in the space left over.
    first->addSpacing(24);
    header->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    m_port = new PortLabel(true, this);
    second->addWidget(m_port);
    second->addStretch(1);
    second->addSpacing(6);
    m_running = new LineText({}, 11, QFont::Normal, Palette::tertiaryText(), this);
    m_running->setCut(LineText::Cut::never);
    second->addWidget(m_running);
    // This button and the stop button start without help, since refresh() words it for the project
    // at hand.
    m_restart = new PanelIconButton("arrow.clockwise", std::nullopt, Palette::track(), 24, {}, this);
    connect(m_restart, &QAbstractButton::clicked, this, [this] { restart(); });
    second->addWidget(m_restart);
    m_stop = new PanelIconButton("stop.fill", Palette::poor(), Palette::poor().withOpacity(0.14), 24, {}, this);
    connect(m_stop, &QAbstractButton::clicked, this, [this] { stop(); });
    second->addWidget(m_stop);
    header->addLayout(second);
    page->addLayout(header);
    page->addWidget(new Divider(this));

    // Facts.
    auto* factsColumn = new QVBoxLayout;
    factsColumn->setSpacing(7);
    // The facts have a layout of their own, so refreshFacts() can empty it without touching the
    // toggle below.
    m_factsHolder = new QWidget(this);
    m_facts = new QVBoxLayout(m_factsHolder);
    m_facts->setContentsMargins(0, 0, 0, 0);
    m_facts->setSpacing(7);
    factsColumn->addWidget(m_factsHolder);
    m_moreRow = new QWidget(this);
    auto* moreRow = new QHBoxLayout(m_moreRow);
    moreRow->setContentsMargins(0, 0, 0, 0);
    moreRow->setSpacing(0);
    moreRow->addSpacing(static_cast<int>(std::lround(textScaled(72))));
    auto* toggle = new DisclosureButton(10.5, Palette::tertiaryText(), m_moreRow);
    // Overrides the button's expanding policy: here just the words and the chevron take clicks,
    // while the process header takes them along its whole row.
    toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_moreToggle = toggle;
    connect(m_moreToggle, &QAbstractButton::clicked, this, [this] { toggleMore(); });
    moreRow->addWidget(m_moreToggle);
    moreRow->addStretch(1);
    factsColumn->addWidget(m_moreRow);
    page->addLayout(factsColumn);
    page->addWidget(new Divider(this));

    // Charts.
    auto* charts = new QVBoxLayout;
    charts->setSpacing(10);
    m_memoryChart = new MemoryHistoryChart(this);
    charts->addWidget(m_memoryChart);
    m_cpuChart = new CPUHistoryChart(this);
    charts->addWidget(m_cpuChart);
    page->addLayout(charts);
    page->addWidget(new Divider(this));

    // Processes.
    auto* processes = new QVBoxLayout;
    processes->setSpacing(6);
    m_processesHeader = new DisclosureButton(11, Palette::secondaryText(), this);
    connect(m_processesHeader, &QAbstractButton::clicked, this, [this] { toggleProcesses(); });
    processes->addWidget(m_processesHeader);
    m_processRows = new QWidget(this);
    m_processLayout = new QVBoxLayout(m_processRows);
    m_processLayout->setContentsMargins(0, 0, 0, 0);
    m_processLayout->setSpacing(6);
    processes->addWidget(m_processRows);
    page->addLayout(processes);

    // Actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    m_open = new FilledPanelButton({}, Palette::accent(), this);
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        // Asks for the ports at click time and opens the first, the one refreshActions() writes on
        // the button. The check matters because front() on an empty list is undefined.
        const auto ports = m_project.ports();
        if (!ports.empty())
            openLocalhost(ports.front());
    });
    actions->addWidget(m_open, 1);
    m_preview = new PanelTextButton(QStringLiteral("Preview"), "eye", this);
    connect(m_preview, &QAbstractButton::clicked, this, [this] {
        // The result is fetched again at the click, so the link opened is the latest one known,
        // and a result that has gone does nothing.
        if (auto result = m_github.result(m_project); result && result->preview)
            openURL(result->preview->url);
    });
    actions->addWidget(m_preview);
    m_more = new PanelIconButton("ellipsis", std::nullopt, Palette::track(), 28, QStringLiteral("More"), this);
    // Overrides the button's square shape.
    m_more->setFixedSize(30, 28);
    m_menu = new QMenu(this);
    connect(m_more, &QAbstractButton::clicked, this, [this] {
        // Filling the menu just before it opens means no refresh has to keep it current. popup()
        // returns at once and leaves the menu open at the button's lower left corner.
        rebuildMenu();
        m_menu->popup(m_more->mapToGlobal(QPoint(0, m_more->height())));
    });
    actions->addWidget(m_more);
    actions->addStretch(0);
    page->addLayout(actions);

    // Errors and toasts of the model appear here, among them the "Copied." of the copy actions.
    m_notice = new PanelNotice(m_model, this);
    page->addWidget(m_notice);
}

// This is where the page asks for a GitHub lookup; setProject() only reads results already there.
// The project must therefore be set first, and the answer comes in through resultsChanged.
void PanelServerDetail::cameOnScreen() { m_github.refresh(m_project, 30); }

void PanelServerDetail::setProject(const Project& project)
{
    // Stored before refreshing, as the refresh methods and the click handlers take no project but
    // read this copy.
    m_project = project;
    refresh();
}

// Read from the preferences on each call, under one key for every server, so an expanded list
// stays expanded when another project is set.
bool PanelServerDetail::moreShown() const { return m_preferences.defaults().flag(MoreKey); }
bool PanelServerDetail::processesShown() const { return m_preferences.defaults().flag(ProcessesKey); }

void PanelServerDetail::toggleMore()
{
    m_preferences.defaults().set(MoreKey, !moreShown());
    // Clearing the signature makes the comparison in refreshFacts() fail, so the lines are built
    // anew.
    m_factSignature.clear();
    refreshFacts();
}

void PanelServerDetail::toggleProcesses()
{
    m_preferences.defaults().set(ProcessesKey, !processesShown());
    // Cleared so that the next showing builds its rows afresh.
    m_processSignature.clear();
    refreshProcesses();
}

void PanelServerDetail::refresh()
{
    m_name->setText(qtext(m_project.name));
    m_port->setProject(m_project, PortLabel::colorOf(m_project, m_model));
    if (const auto started = m_project.startedAt())
        m_running->setText(QStringLiteral("Running for ") + qtext(shortDuration(secondsBetween(*started, currentDate()))));
    // Without a start time the label is hidden and its former text left in place; runningText()
    // allows for that.
    m_running->setVisible(m_project.startedAt().has_value());
    const bool gone = m_project.orphan == OrphanReason::folderDeleted;
    // A deleted folder turns off restart here, and the Terminal and Files entries in the menu.
    // Stopping stays possible.
    m_restart->setEnabled(!gone);
    m_restart->setToolTip(restartHelp(m_project));
    m_stop->setToolTip(stopHelp(m_project));
    m_stop->setAccessibleName(stopHelp(m_project));
    refreshFacts();
    m_memoryChart->setProject(m_project, m_preferences.serverLeakGB());
    m_cpuChart->setProject(m_project, m_model.snapshot().cpu.logicalCores);
    refreshProcesses();
    refreshActions();
}

// Makes the widget for one fact and returns it without a parent; refreshFacts() hands it to an
// InfoLine. Kinds with links or buttons get a widget of their own, the others a single line of
// text.
QWidget* PanelServerDetail::factValue(const FactLine& line)
{
    switch (line.kind) {
    case FactLine::Kind::agent: {
        // Relies on the index being within the agents: the lines must have been made from this
        // same m_project, as they are in refreshFacts().
        const AgentLink link = m_project.agents[static_cast<std::size_t>(line.agent)];
        auto* value = new QWidget;
        auto* row = new QHBoxLayout(value);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(5);
        auto* symbol = new QLabel(value);
        symbol->setPixmap(Symbols::pixmap(PanelServerRow::agentSymbol(link.kind), Palette::projects().resolve(this),
            textScaled(9.5), devicePixelRatioF()));
        row->addWidget(symbol);
        row->addWidget(valueText(line.value, false, LineText::Cut::end), 1);
        row->addSpacing(4);
        // The button keeps the index, not the link. The row can outlive a change of project when
        // its signature is equal, so resumeAgent() checks the index again.
        const int index = line.agent;
        // Resuming comes first; the folder button appears only for a link that can't be resumed
        // but has a directory. With neither, the row is text alone.
        if (const auto words = ServerFacts::resumeWords(link)) {
            QStringList shown;
            for (const std::string& word : *words)
                shown << qtext(word);
            auto* resume = new PanelIconButton("arrow.up.right", std::nullopt, std::nullopt, 18,
                QStringLiteral("Resume the session in Terminal (") + shown.join(QLatin1Char(' ')) + QStringLiteral(")"), value);
            connect(resume, &QAbstractButton::clicked, this, [this, index] { resumeAgent(index); });
            row->addWidget(resume);
        } else if (link.directory) {
            auto* reveal = new PanelIconButton("arrow.up.right", std::nullopt, std::nullopt, 18,
                QStringLiteral("Show the workspace in Files"), value);
            // Copied for the lambda, because `link` ends with this block.
            const std::string directory = *link.directory;
            connect(reveal, &QAbstractButton::clicked, this, [directory] { DesktopOpeners::revealInFiles({ directory }); });
            row->addWidget(reveal);
        }
        return value;
    }
    case FactLine::Kind::branch:
    case FactLine::Kind::folder:
    case FactLine::Kind::command:
    case FactLine::Kind::sessionID:
        // The branch uses the ordinary font, the other three a fixed-width one. Cutting in the
        // middle keeps both ends of a long path readable.
        return valueText(line.value, line.kind != FactLine::Kind::branch, LineText::Cut::middle);
    case FactLine::Kind::started:
    case FactLine::Kind::address:
    case FactLine::Kind::connections:
        return valueText(line.value, true, LineText::Cut::end);
    case FactLine::Kind::pullRequest: {
        const auto result = m_github.result(m_project);
        // The line can be there without a matching lookup result; its text is then shown without a
        // link.
        if (!result || !result->pullRequest)
            return valueText(line.value, true, LineText::Cut::end);
        const PullRequestInfo pr = *result->pullRequest;
        auto* link = new LinkLabel(line.value, std::nullopt);
        link->addPart(qtext(pr.title), Palette::secondaryText());
        link->addPart(qtext(pr.state), Palette::tertiaryText());
        link->setToolTip(plainToolTip(qtext(pr.title)));
        const std::string url = pr.url;
        connect(link, &QAbstractButton::clicked, this, [url] { openURL(url); });
        return link;
    }
    case FactLine::Kind::deploys: {
        auto* value = new QWidget;
        auto* row = new QHBoxLayout(value);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        for (const DeployTarget& target : m_project.deploys) {
            // Targets without a dashboard, or with one that safeLink() refuses, get no link.
            // menuItems() and rebuildMenu() apply the same test, so row and menu agree.
            if (!target.dashboard || !safeLink(*target.dashboard, true))
                continue;
            const QString name = qtext(std::string(deployPlatformName(target.platform)));
            auto* link = new LinkLabel(name, ServerFacts::platformSymbol(target.platform), value);
            link->setToolTip(plainToolTip(target.name ? name + QStringLiteral(" \u00B7 ") + qtext(*target.name) : name));
            // A copy again: `target` refers into m_project, which the next setProject()
            // overwrites.
            const std::string dashboard = *target.dashboard;
            connect(link, &QAbstractButton::clicked, this, [dashboard] { openURL(dashboard); });
            row->addWidget(link);
        }
        row->addStretch(1);
        return value;
    }
    case FactLine::Kind::framework:
        break;
    }
    return valueText(line.value, false, LineText::Cut::end);
}

void PanelServerDetail::refreshFacts()
{
    const std::string home = ServerFacts::home();
    const auto lookup = m_github.result(m_project);
    const auto summary = ServerFacts::summaryLines(m_project, home);
    const auto more = ServerFacts::moreLines(m_project, lookup, home, currentDate());
    const bool expanded = moreShown();
    std::vector<FactLine> shown = summary;
    if (expanded)
        shown.insert(shown.end(), more.begin(), more.end());
    std::vector<QString> signature;
    // One string per line from label, help and value, split by newlines; a missing help counts as
    // empty. A line labelled A with value B and no help gives A, two newlines, B.
    for (const FactLine& line : shown)
        signature.push_back(line.label + QLatin1Char('\n') + line.help.value_or(QString()) + QLatin1Char('\n') + line.value);
    // An equal signature keeps the present widgets, so a button under the pointer isn't replaced
    // by a routine update.
    if (signature != m_factSignature) {
        m_factSignature = signature;
        // takeAt() passes the item to the caller, and deleting the item doesn't delete its widget.
        // The widget is hidden at once, as it stays a child of the holder until the event loop
        // deletes it; the delay also spares one that is still handling an event.
        while (QLayoutItem* item = m_facts->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        for (const FactLine& line : shown) {
            auto* info = new InfoLine(line.label, factValue(line), DetailLine::infoStyle(), m_factsHolder);
            info->setHelp(line.help);
            m_facts->addWidget(info);
        }
    }
    // Depends on whether further lines exist, not on whether they are shown, so an expanded list
    // keeps its way back.
    m_moreRow->setVisible(!more.empty());
    // Runs even when the lines are unchanged, since the count can change while the list is
    // collapsed: four further lines read "4 more" with a chevron down, or "Less" with one up. The
    // cast holds because build() stores a DisclosureButton here.
    static_cast<DisclosureButton*>(m_moreToggle)
        ->set(expanded ? QStringLiteral("Less") : QString::number(more.size()) + QStringLiteral(" more"),
            expanded ? "chevron.up" : "chevron.down", QString());
}

void PanelServerDetail::refreshProcesses()
{
    const auto rows = processRows(m_project);
    // Starts at 1 so that it never reaches the rows as zero. Rows of 120 and 80 give a largest of
    // 120 and a sum of 200, with bars of 40 and about 26.7.
    uint64_t largest = 1;
    uint64_t listed = 0; // the header sums what the list shows
    for (const ProcessTreeRow& row : rows) {
        largest = std::max(largest, row.process.memory);
        listed += row.process.memory;
    }
    const bool shown = processesShown();
    // Set before the early return below, so count and sum stay current while the rows are hidden.
    static_cast<DisclosureButton*>(m_processesHeader)
        ->set(QStringLiteral("Processes"), shown ? "chevron.down" : "chevron.right",
            QString::number(rows.size()) + QStringLiteral(" \u00B7 ")
                + qtext(bytesText(static_cast<double>(listed), false)));
    // Stays empty while collapsed. Each entry includes the largest value because that scales every
    // bar: when it changes, all rows must be redrawn. A pid 812 at depth 1 with 80 of 120 gives
    // "812:1:80:120".
    std::vector<QString> signature;
    if (shown)
        for (const ProcessTreeRow& row : rows)
            signature.push_back(QString::number(row.process.pid) + QLatin1Char(':') + QString::number(row.depth) + QLatin1Char(':')
                + QString::number(row.process.memory) + QLatin1Char(':') + QString::number(largest));
    // Also ahead of the early return, because visibility can change while the signatures are
    // equal.
    m_processRows->setVisible(shown && !rows.empty());
    if (signature == m_processSignature)
        return;
    m_processSignature = signature;
    while (QLayoutItem* item = m_processLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (shown)
        for (const ProcessTreeRow& row : rows)
            m_processLayout->addWidget(new ProcessRowView(row, largest, m_processRows));
}

void PanelServerDetail::refreshActions()
{
    const auto ports = m_project.ports();
    m_open->setVisible(!ports.empty());
    if (!ports.empty())
        m_open->setText(QStringLiteral("Open localhost:") + QString::number(ports.front()));
    const auto result = m_github.result(m_project);
    // The button needs a deployment whose link passes the same check as openURL(), so it isn't
    // offered for a link that would be refused.
    const bool preview = result && result->preview && safeLink(result->preview->url, true);
    m_preview->setVisible(preview);
    if (preview) {
        const PreviewDeployment& deployment = *result->preview;
        // Only a build in progress changes the word; a failed deployment keeps "Preview" and shows
        // its state by colour.
        m_preview->setText(deployment.state == PreviewDeployment::State::building ? QStringLiteral("Building")
                                                                                   : QStringLiteral("Preview"));
        m_preview->setSymbol(deployment.platform ? ServerFacts::platformSymbol(*deployment.platform) : std::string("eye"));
        // The empty colour is passed on purpose: it takes back the failure colour left by an
        // earlier result.
        m_preview->setTextColor(deployment.state == PreviewDeployment::State::failed ? std::optional(Palette::poor())
                                                                                      : std::nullopt);
        m_preview->setToolTip(plainToolTip(qtext(deployment.url)));
    }
}

// Describes the menu as text and enabled flag without building it. Order and conditions repeat
// those of rebuildMenu(), so an entry changed in one has to be changed in the other.
std::vector<std::pair<QString, bool>> PanelServerDetail::menuItems() const
{
    std::vector<std::pair<QString, bool>> items;
    for (int64_t port : m_project.ports())
        items.emplace_back(QStringLiteral("Open localhost:") + QString::number(port), true);
    items.emplace_back(QStringLiteral("Copy URL"), true);
    if (m_project.command())
        items.emplace_back(QStringLiteral("Copy Command"), true);
    // An empty text marks the separator.
    items.emplace_back(QString(), false);
    const bool gone = m_project.orphan == OrphanReason::folderDeleted;
    items.emplace_back(QStringLiteral("Open in Terminal"), !gone);
    items.emplace_back(QStringLiteral("Show in Files"), !gone);
    items.emplace_back(QStringLiteral("Show Logs"), true);
    for (const DeployTarget& target : m_project.deploys)
        if (target.dashboard && safeLink(*target.dashboard, true))
            items.emplace_back(QStringLiteral("Open ") + qtext(std::string(deployPlatformName(target.platform)))
                    + QStringLiteral(" Dashboard"),
                true);
    return items;
}

void PanelServerDetail::rebuildMenu()
{
    // The menu is reused, so the entries of the last opening have to go first.
    m_menu->clear();
    // The port is captured by value, as are the path and the dashboards below: these entries act
    // on what the menu showed. Those that call a method of the page use m_project as it is when
    // they are chosen.
    for (int64_t port : m_project.ports())
        m_menu->addAction(QStringLiteral("Open localhost:") + QString::number(port), this, [port] { openLocalhost(port); });
    m_menu->addAction(QStringLiteral("Copy URL"), this, [this] { copyURL(); });
    if (m_project.command())
        m_menu->addAction(QStringLiteral("Copy Command"), this, [this] { copyCommand(); });
    m_menu->addSeparator();
    const bool gone = m_project.orphan == OrphanReason::folderDeleted;
    const std::string path = m_project.path;
    m_menu->addAction(QStringLiteral("Open in Terminal"), this, [path] { openFolderInTerminal(path); })->setEnabled(!gone);
    m_menu->addAction(QStringLiteral("Show in Files"), this, [this] { showInFiles(); })->setEnabled(!gone);
    m_menu->addAction(QStringLiteral("Show Logs"), this, [this] { showLogs(); });
    for (const DeployTarget& target : m_project.deploys) {
        if (!target.dashboard || !safeLink(*target.dashboard, true))
            continue;
        const std::string dashboard = *target.dashboard;
        m_menu->addAction(QStringLiteral("Open ") + qtext(std::string(deployPlatformName(target.platform)))
                + QStringLiteral(" Dashboard"),
            this, [dashboard] { openURL(dashboard); });
    }
}

void PanelServerDetail::restart() { m_model.restartProject(m_project); }

void PanelServerDetail::stop()
{
    // A copy, so the model's call keeps its project even if m_project is replaced while it runs.
    const Project project = m_project;
    m_model.stopProject(project);
    // Stopping leaves the page right after the request, whereas restart() stays on it.
    emit backRequested();
}

void PanelServerDetail::copyURL()
{
    const auto ports = m_project.ports();
    // A server without ports passes 0 to localhostAddress().
    QGuiApplication::clipboard()->setText(qtext(localhostAddress(ports.empty() ? 0 : ports.front())));
    m_model.showToast("Copied.");
}

void PanelServerDetail::copyCommand()
{
    // Checked again here, because the project can change between filling the menu and the choice.
    // Without a command, neither clipboard nor toast is touched.
    if (const auto command = m_project.command()) {
        QGuiApplication::clipboard()->setText(qtext(*command));
        m_model.showToast("Copied.");
    }
}

void PanelServerDetail::showInFiles() { DesktopOpeners::revealInFiles({ m_project.path }); }

void PanelServerDetail::showLogs()
{
    // Target and model are taken before the panel closes, in case closing it destroys this page;
    // after that call no member may be used.
    const LogTarget target = LogTarget::forProject(m_project);
    AppModel& model = m_model;
    closeMenuBarPanel();
    // The hook is optional; without it the panel just closes.
    if (model.openLogs)
        model.openLogs(target);
}

void PanelServerDetail::resumeAgent(int index)
{
    // The index was captured when the row was built, and the project may have fewer agents by now.
    if (index < 0 || static_cast<std::size_t>(index) >= m_project.agents.size())
        return;
    const AgentLink& link = m_project.agents[static_cast<std::size_t>(index)];
    // Worked out anew from the current link, which may no longer be resumable.
    const auto words = ServerFacts::resumeWords(link);
    if (!words)
        return;
    if (ServerControl::openInTerminal(*words, ServerFacts::resumeFolder(link, m_project)))
        QApplication::beep();
}

void PanelServerDetail::keyPressEvent(QKeyEvent* event)
{
    // Return and the keypad's Enter press the open button, through the same handler as the mouse.
    // When it is hidden for want of a port, the key goes on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_open->isVisible()) {
        m_open->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Texts for tests ----

QString PanelServerDetail::moreToggleText() const { return m_moreToggle->text(); }

QString PanelServerDetail::processesHeaderText() const
{
    // The button's text() is just the title, so the figure is asked for separately.
    return static_cast<DisclosureButton*>(m_processesHeader)->trailing();
}

std::vector<QString> PanelServerDetail::factLabels() const
{
    std::vector<QString> labels;
    // Reads the layout, not the holder's children: replaced lines leave the layout at once but
    // remain children until they are deleted.
    for (int i = 0; i < m_facts->count(); ++i)
        if (auto* line = qobject_cast<DetailLine*>(m_facts->itemAt(i)->widget()))
            labels.push_back(line->label());
    return labels;
}

std::vector<QString> PanelServerDetail::processRowTexts() const
{
    std::vector<QString> texts;
    for (int i = 0; i < m_processLayout->count(); ++i)
        if (auto* row = dynamic_cast<ProcessRowView*>(m_processLayout->itemAt(i)->widget()))
            texts.push_back(row->text());
    return texts;
}

// isVisibleTo(this) asks whether the button would show if the page did, so the answer is right
// even before the page is on screen.
QString PanelServerDetail::openButtonText() const { return m_open->isVisibleTo(this) ? m_open->text() : QString(); }
QString PanelServerDetail::previewText() const { return m_preview->isVisibleTo(this) ? m_preview->text() : QString(); }

bool PanelServerDetail::previewFailed() const
{
    const auto result = m_github.result(m_project);
    // The text is empty while the button is hidden, so a failed deployment whose link was refused
    // doesn't count.
    return !previewText().isEmpty() && result && result->preview && result->preview->state == PreviewDeployment::State::failed;
}

bool PanelServerDetail::restartEnabled() const { return m_restart->isEnabled(); }
QString PanelServerDetail::runningText() const { return m_running->isVisibleTo(this) ? m_running->text() : QString(); }

} // namespace tarnel
