/*
 * Shows a session's crash reports as a scrolling list, one row per group of alike reports, under a
 * summary line. CrashList keeps what must survive a rebuild: the set of open rows, keyed by the
 * url of each group's front report. A click on a row's header reaches toggle(), which changes that
 * set and calls refresh(); refresh() groups the reports again and builds every row anew. Buttons
 * in an open row act through the callbacks in LogViewerContext, which must outlive the list.
 */
#include "logs/LogSession.h"

#include "ui/logs/CrashList.h"

#include "ui/logs/LogButton.h"
#include "ui/logs/LogPanel.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {
namespace {

// A hand-off that could not start (no terminal, no file manager) says why.
void handOff(const LogViewerContext* context, const CrashReport& report)
{
    // A core-dump record has no file to open, so it goes to the terminal or nowhere: the nested
    // check keeps it from reaching the default app when openInTerminal is not set.
    if (isCoredumpRecord(report)) {
        if (context->openInTerminal)
            context->tellFailure(context->openInTerminal(CrashList::openCommand(report)));
    } else if (context->openWithDefaultApp) {
        context->tellFailure(context->openWithDefaultApp(report.url));
    }
}

// One group of alike reports: a header line and, opened, the reasons, the crashed thread's
// frames, the other reports' dates and the actions.
class CrashRow : public QWidget {
public:
    // Builds the row for one fixed state: closed, the header alone; open, the header and the
    // details. group refers to data that refresh() drops when it returns, so whatever a click
    // needs later is copied into its lambda.
    CrashRow(const CrashGroup& group, bool expanded, const LogViewerContext* context, std::function<void()> toggle, QWidget* parent)
        : QWidget(parent)
        , m_expanded(expanded)
        , m_toggle(std::move(toggle))
    {
        // Asks Qt for the HoverEnter and HoverLeave events that event() turns into repaints.
        setAttribute(Qt::WA_Hover);
        // The front report speaks for the whole group. front() needs a non-empty group, which
        // crashGroups() guarantees.
        const CrashReport& first = group.front();
        auto column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto header = new QWidget(this);
        auto row = new QHBoxLayout(header);
        row->setContentsMargins(10, 9, 10, 9);
        row->setSpacing(12);
        row->addWidget(new IconBadge("exclamationmark.octagon.fill", Palette::hot(), 28, header));
        auto texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        titleRow->addWidget(plainLabel(QString::fromStdString(first.exception.value_or("Crash")), 12.5, QFont::DemiBold, header));
        if (group.size() >= 2) {
            auto count = plainLabel(QStringLiteral("\u00d7%1").arg(group.size()), 10.5, QFont::DemiBold, header);
            setLabelColor(count, Palette::secondaryText());
            count->setToolTip(QStringLiteral("Crashed the same way %1 times").arg(group.size()));
            titleRow->addWidget(count);
        }
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        auto subtitle = new LineText({}, 11.5, QFont::Normal, Palette::secondaryText(), header);
        subtitle->setText(QString::fromStdString(crashSubtitle(group)));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addSpacing(12);
        auto when = new QVBoxLayout;
        when->setSpacing(2);
        auto age = plainLabel(QString::fromStdString(crashAgeText(first.date, logNow())), 12, QFont::Medium, header);
        age->setAlignment(Qt::AlignRight);
        when->addWidget(age);
        auto date = plainLabel(QString::fromStdString(crashDateText(first.date)), 11, QFont::Normal, header);
        setLabelColor(date, Palette::tertiaryText());
        date->setAlignment(Qt::AlignRight);
        when->addWidget(date);
        row->addLayout(when);
        auto chevron = new QLabel(header);
        // The glyph points right when closed; a quarter turn clockwise points it down. Its colour
        // is resolved here and stays in the pixmap until the row is rebuilt.
        QPixmap glyph = Symbols::pixmap("chevron.right", Palette::tertiaryText().resolve(this), textScaled(9), devicePixelRatioF());
        if (expanded)
            glyph = glyph.transformed(QTransform().rotate(90));
        chevron->setPixmap(glyph);
        row->addWidget(chevron);
        header->setCursor(Qt::PointingHandCursor);
        header->setAccessibleDescription(expanded ? QStringLiteral("Hides the details") : QStringLiteral("Shows the crashed thread"));
        column->addWidget(header);
        if (!expanded)
            return;

        auto detail = new QWidget(this);
        auto body = new QVBoxLayout(detail);
        // Lines the details up with the title: header margin 10 plus row spacing 12 makes 22, then
        // the badge's scaled 28. At a text scale of 1 that is 50.
        body->setContentsMargins(static_cast<int>(22 + textScaled(28)), 0, 12, 12);
        body->setSpacing(10);
        if (first.reasons.size() >= 2) {
            auto reasons = new QVBoxLayout;
            reasons->setSpacing(3);
            // Reason 0 is already in the subtitle, so this starts at 1 and shows at most six. Of
            // nine reasons, the last two appear only in the copied summary.
            for (size_t i = 1; i < first.reasons.size() && i < 7; ++i) {
                auto reason = plainLabel(QString::fromStdString(first.reasons[i]), 12, QFont::Normal, detail);
                reason->setWordWrap(true);
                reason->setTextInteractionFlags(Qt::TextSelectableByMouse);
                reasons->addWidget(reason);
            }
            body->addLayout(reasons);
        }
        if (!first.frames.empty()) {
            auto box = new LogPanel(Palette::cardBackground().withOpacity(0.7), 8, detail);
            auto frames = new QVBoxLayout(box);
            frames->setContentsMargins(10, 10, 10, 10);
            frames->setSpacing(2);
            auto heading = plainLabel(QString::fromStdString(first.thread ? "Crashed on " + *first.thread : std::string("Crashed thread")),
                11, QFont::DemiBold, box);
            setLabelColor(heading, Palette::secondaryText());
            frames->addWidget(heading);
            QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
            mono.setPixelSize(static_cast<int>(std::round(textScaled(11))));
            // Number and image have fixed widths, so the columns align although each line is a
            // layout of its own; the symbol takes the rest. A frame without a symbol keeps its
            // line, so the numbering has no gaps.
            for (size_t i = 0; i < first.frames.size() && i < 16; ++i) {
                const auto& frame = first.frames[i];
                auto line = new QHBoxLayout;
                line->setSpacing(8);
                auto number = plainLabel(QString::number(i), 11, QFont::Normal, box);
                number->setFont(mono);
                number->setFixedWidth(static_cast<int>(textScaled(18)));
                number->setAlignment(Qt::AlignRight);
                setLabelColor(number, Palette::tertiaryText());
                // In the fixed-width face, like the frame numbers.
                auto image = new LineText(QString::fromStdString(frame.image), std::nullopt, QFont::Normal,
                    frame.isSystem ? Palette::tertiaryText() : Palette::secondaryText(), box);
                image->setFont(mono);
                image->setCut(LineText::Cut::middle);
                image->setFixedWidth(static_cast<int>(textScaled(170)));
                auto symbol = new LineText(QString::fromStdString(frame.symbol.value_or("???")), 11, QFont::Normal,
                    std::nullopt, box);
                if (frame.isSystem)
                    symbol->setColor(Palette::secondaryText());
                line->addWidget(number);
                line->addWidget(image);
                line->addWidget(symbol, 1);
                frames->addLayout(line);
            }
            if (first.frames.size() > 16) {
                auto more = plainLabel(QStringLiteral("and %1 more").arg(first.frames.size() - 16), 10.5, QFont::Normal, box);
                setLabelColor(more, Palette::tertiaryText());
                more->setContentsMargins(static_cast<int>(textScaled(26)), 0, 0, 0);
                frames->addWidget(more);
            }
            body->addWidget(box);
        }
        if (group.size() >= 2) {
            auto others = new QWidget(detail);
            auto flow = new FlowLayout(others, { 10, 4, Qt::AlignLeft, 0, true });
            auto also = plainLabel(QStringLiteral("Also crashed"), 11.5, QFont::Normal, others);
            setLabelColor(also, Palette::secondaryText());
            flow->addWidget(also);
            // Report 0 is the row itself, so the links run from 1 to at most 12. The remainder is
            // counted against 13, the front report plus twelve links: 15 reports give 12 links and
            // "and 2 more".
            for (size_t i = 1; i < group.size() && i < 13; ++i) {
                auto link = new QPushButton(QString::fromStdString(crashDateText(group[i].date)), others);
                link->setFlat(true);
                link->setCursor(Qt::PointingHandCursor);
                link->setToolTip(QStringLiteral("Open this report"));
                link->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                        .arg(Palette::accent().resolve(this).name()));
                // The report is copied because group is gone by the time of a click. Passing this
                // as the context object ends the connection with the row.
                connect(link, &QPushButton::clicked, this, [context, report = group[i]] { handOff(context, report); });
                flow->addWidget(link);
            }
            if (group.size() > 13) {
                auto more = plainLabel(QStringLiteral("and %1 more").arg(group.size() - 13), 11.5, QFont::Normal, others);
                setLabelColor(more, Palette::tertiaryText());
                flow->addWidget(more);
            }
            body->addWidget(others);
        }
        auto actions = new QHBoxLayout;
        actions->setSpacing(6);
        // Text, icon and tooltip ask the same isCoredumpRecord() as handOff(), so they announce
        // what a click does. The tooltip spells out the command of openCommand() by hand, the pid
        // fallback included: change both together.
        auto open = new LogButton(isCoredumpRecord(first) ? QStringLiteral("Open in Terminal") : QStringLiteral("Open File"),
            isCoredumpRecord(first) ? "terminal" : "arrow.up.forward.square", true, detail);
        open->setToolTip(isCoredumpRecord(first) ? QString::fromStdString("Run coredumpctl info " + std::to_string(first.pid.value_or(0)) + " in a terminal")
                                                 : QStringLiteral("Open the report with its default app"));
        connect(open, &QAbstractButton::clicked, this, [context, first] { handOff(context, first); });
        actions->addWidget(open);
        auto show = new LogButton(QStringLiteral("Show in Files"), "folder", true, detail);
        // Gathers the files of the whole group, not just the front report's. Core-dump records
        // yield an empty string and are left out, so a mixed group still shows the files it has.
        std::vector<std::string> files;
        for (const auto& report : group)
            if (auto file = crashReportFile(report); !file.empty())
                files.push_back(file);
        // A core-dump record names no file we could show.
        show->setEnabled(!files.empty());
        connect(show, &QAbstractButton::clicked, this, [context, files] {
            if (context->revealInFiles)
                context->tellFailure(context->revealInFiles(files));
        });
        actions->addWidget(show);
        auto copy = new LogButton(QStringLiteral("Copy Summary"), "doc.on.doc", true, detail);
        connect(copy, &QAbstractButton::clicked, this, [context, group] {
            if (context->copyText)
                context->copyText(crashSummaryText(group));
            if (context->showToast)
                context->showToast("Crash summary copied");
        });
        actions->addWidget(copy);
        actions->addStretch(1);
        body->addLayout(actions);
        column->addWidget(detail);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Only a release over the header toggles: its margins of 9 + 9 and the badge's scaled 28,
        // so 46 at a text scale of 1. The toggle ends in refresh(), which replaces this row, so it
        // stays the last statement.
        if (event->position().y() < textScaled(28) + 18 && m_toggle)
            m_toggle();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the one-pixel border on pixel centres, so it is sharp and not
        // clipped at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_expanded) {
            painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
            painter.setBrush(Palette::raisedBackground().resolve(this));
            painter.drawRoundedRect(box, 9, 9);
        } else if (underMouse()) {
            QColor hover = Palette::primaryText(this);
            hover.setAlphaF(0.045f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(box, 9, 9);
        }
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(event);
    }

private:
    bool m_expanded;
    std::function<void()> m_toggle;
};

} // namespace

// One argument per element: pid 4321 gives "coredumpctl", "info", "4321".
std::vector<std::string> CrashList::openCommand(const CrashReport& report)
{
    return { "coredumpctl", "info", std::to_string(report.pid.value_or(0)) };
}

// Builds the fixed parts once. refresh() later changes only the summary label and the m_rows
// layout, so both must exist before the call at the end.
CrashList::CrashList(std::shared_ptr<LogSession> session, const LogViewerContext* context, QWidget* parent)
    : LogPanel(Palette::cardBackground(), 14, parent)
    , m_session(std::move(session))
    , m_context(context)
{
    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto column = new QVBoxLayout(content);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(0);
    m_summary = plainLabel(QString(), 11.5, QFont::Normal, content);
    setLabelColor(m_summary, Palette::secondaryText());
    m_summary->setContentsMargins(10, 6, 10, 8);
    column->addWidget(m_summary);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    column->addLayout(m_rows);
    // The stretch takes the spare height, so a few rows stay at the top. It sits in column,
    // outside m_rows, and so survives the clearing in refresh().
    column->addStretch(1);
    // QScrollArea expects its widget to have a layout by the time it is set, so this comes after
    // column is built.
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // A lone group starts open. This is decided only here, so a later refresh() does not reopen
    // what the user closed, and before refresh(), which reads m_expanded while it builds the rows.
    const auto groups = crashGroups(m_session->crashes());
    if (groups.size() == 1)
        m_expanded = { groups.front().front().url };
    refresh();
}

QString CrashList::summaryText() const { return m_summary->text(); }
int CrashList::rowCount() const { return m_rows->count(); }

void CrashList::toggle(const std::string& url)
{
    // erase() returns how many entries it removed: 1 means the row was open and is now closed, 0
    // that it was closed and must be added. url may belong to the callback of a row that refresh()
    // replaces, so it is used before that call.
    if (!m_expanded.erase(url))
        m_expanded.insert(url);
    refresh();
}

void CrashList::refresh()
{
    const auto groups = crashGroups(m_session->crashes());
    m_summary->setText(QString::fromStdString(crashListSummary(groups, logNow())));
    clearLayout(m_rows);
    for (const auto& group : groups) {
        const std::string url = group.front().url;
        // Open or closed follows the front report's url, not the group's key: when another report
        // becomes the front, the row looks up that url instead.
        m_rows->addWidget(new CrashRow(group, m_expanded.contains(url), m_context, [this, url] { toggle(url); }, this));
    }
}


} // namespace tarnel
