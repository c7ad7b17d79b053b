/*
 * Builds the opened view of one log row, from top to bottom: message, notes, fields, latest
 * entries of a run and action buttons. Everything is made once in the constructor from the values
 * passed in; there is no refresh, so shows() tells whether the widget still fits a row or has to
 * be replaced. Clicks go out through copies of the callbacks in LogRowActions, which may be empty.
 * The message view has no scroll bars, and heightForWidth() gives it the height its text needs.
 */
#include "ui/logs/LogEntryDetail.h"

#include "ui/logs/LogButton.h"
#include "ui/logs/LogRowDelegate.h"
#include "ui/logs/LogPanel.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {
namespace {

// The returned view belongs to parent. The message is copied, so the string view needs to last
// only for this call.
QTextEdit* messageView(std::string_view message, const std::string& search, QFont font, QWidget* parent)
{
    auto view = new QTextEdit(parent);
    view->setReadOnly(true);
    view->setAcceptRichText(false);
    // Plain text only: a message holding markup can neither style the window nor load an image.
    view->setPlainText(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
    view->setFont(font);
    view->setFrameShape(QFrame::NoFrame);
    // Scroll bars stay off because heightForWidth() makes the view as tall as its text.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->document()->setDocumentMargin(0);
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    QList<QTextEdit::ExtraSelection> marks;
    // Matches come as offsets into the UTF-8 text, while QTextCursor counts UTF-16 units. In "né
    // 404" the number starts at byte 4 but at position 3, because é takes two bytes and one unit.
    for (const auto& [from, to] : searchMatches(message, search)) {
        QTextCursor cursor(view->document());
        cursor.setPosition(utf16Offset(message, from));
        cursor.setPosition(utf16Offset(message, to), QTextCursor::KeepAnchor);
        QTextEdit::ExtraSelection mark;
        mark.cursor = cursor;
        mark.format.setBackground(Palette::disk().withOpacity(0.4).resolve(view));
        marks.append(mark);
    }
    // Extra selections are drawn over the document without changing it, so copied text carries no
    // marks.
    view->setExtraSelections(marks);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return view;
}

// Takes every second field from first on, so two calls split the list: of five fields, the column
// from 0 gets 0, 2 and 4, and the one from 1 gets 1 and 3. Read across the two columns, the fields
// keep their order.
QWidget* fieldColumn(const std::vector<std::pair<std::string, std::string>>& fields, size_t first, QWidget* parent)
{
    auto column = new QWidget(parent);
    auto grid = new QGridLayout(column);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(5);
    int row = 0;
    for (size_t i = first; i < fields.size(); i += 2, ++row) {
        auto label = plainLabel(QString::fromStdString(fields[i].first), 11);
        setLabelColor(label, Palette::tertiaryText());
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto value = new LineText(QString::fromStdString(fields[i].second), 11.5);
        value->setCut(LineText::Cut::middle);
        value->setToolTip(plainToolTip(QString::fromStdString(fields[i].second)));
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
    }
    grid->setColumnStretch(1, 1);
    return column;
}

} // namespace

LogEntryDetail::LogEntryDetail(const LogRow& row, const LogRowLayout& layout, const LogTarget& target, const std::string& search,
    const LogRowActions& actions, LogTime now, QWidget* parent)
    : QWidget(parent)
    , m_rowId(row.id)
    , m_row(row)
    , m_search(search)
{
    // The first entry stands for the whole row: the message, the fields and the process and
    // subsystem buttons are taken from it.
    const LogEntry& entry = row.first();
    auto outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);

    const bool structured = isStructuredMessage(entry.message);
    QFont font = structured ? kitFont(textScaled(11.5)) : kitFont(textScaled(12), entry.level == LogLevel::Fault ? QFont::DemiBold : QFont::Normal);
    if (structured)
        font.setFamilies({ QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace") });
    auto top = new QHBoxLayout;
    top->setSpacing(8);
    m_message = messageView(detailMessage(entry.message), search, font, this);
    top->addWidget(m_message, 1);
    auto close = new LogButton(QString(), "chevron.up", true, this);
    close->setIconOnly(true);
    close->setToolTip(QStringLiteral("Close (Space)"));
    close->setAccessibleName(QStringLiteral("Close details"));
    // The callback and the id are copied, since actions and row are only references that may be
    // gone when the click comes.
    connect(close, &QAbstractButton::clicked, this, [toggle = actions.toggle, id = row.id] { if (toggle) toggle(id); });
    top->addWidget(close, 0, Qt::AlignTop);
    outer->addLayout(top);

    if (const std::string cut = detailMessageNote(entry.message); !cut.empty()) {
        auto note = plainLabel(QString::fromStdString(cut), 11);
        note->setWordWrap(true);
        setLabelColor(note, Palette::secondaryText());
        outer->addWidget(note);
    }

    // Looks through the full message, not the text from detailMessage() shown above.
    if (entry.message.find("<private>") != std::string::npos) {
        auto note = plainLabel(QStringLiteral("Parts marked <private> were hidden by the app before they reached the log, to protect personal data. They can't be recovered."), 11);
        note->setWordWrap(true);
        setLabelColor(note, Palette::secondaryText());
        outer->addWidget(note);
    }

    const auto fields = entryDetailFields(entry, layout, now);
    auto table = new LogPanel(Palette::cardBackground().withOpacity(0.7), 8, this);
    auto columns = new QHBoxLayout(table);
    columns->setContentsMargins(10, 8, 10, 8);
    columns->setSpacing(24);
    columns->addWidget(fieldColumn(fields, 0, table), 1, Qt::AlignTop);
    // A single field would leave the second column empty, so it isn't made and the first gets the
    // whole width.
    if (fields.size() > 1)
        columns->addWidget(fieldColumn(fields, 1, table), 1, Qt::AlignTop);
    outer->addWidget(table);

    if (row.count() >= 2) {
        auto run = new LogPanel(Palette::cardBackground().withOpacity(0.7), 8, this);
        auto lines = new QVBoxLayout(run);
        lines->setContentsMargins(10, 8, 10, 8);
        lines->setSpacing(3);
        auto header = plainLabel(QString::fromStdString(runHeaderText(row, now)), 11, QFont::DemiBold);
        setLabelColor(header, Palette::secondaryText());
        lines->addWidget(header);
        const auto entries = row.entries();
        // At most the last eight entries are listed. With 20 entries shownFrom is 12: a line says
        // 12 earlier, then entries 12 to 19 follow. With eight or fewer it is 0 and that line is
        // left out.
        const size_t shownFrom = entries.size() > 8 ? entries.size() - 8 : 0;
        if (shownFrom > 0) {
            auto earlier = plainLabel(QString::fromStdString("\u2026 " + std::to_string(shownFrom) + " earlier"), 10.5);
            setLabelColor(earlier, Palette::tertiaryText());
            lines->addWidget(earlier);
        }
        for (size_t i = shownFrom; i < entries.size(); ++i) {
            auto line = new QHBoxLayout;
            line->setSpacing(8);
            // An entry without a date keeps its line, with an empty time.
            auto time = plainLabel(QString::fromStdString(entries[i].date ? logMillisecondText(*entries[i].date) : std::string()), 10.5);
            setLabelColor(time, Palette::tertiaryText());
            line->addWidget(time);
            // Only a varied run lists its messages; in the others a line holds just the time.
            if (row.varied) {
                const std::string_view message = detailMessage(entries[i].message);
                auto text = new LineText(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())), 11);
                line->addWidget(text, 1);
            } else {
                line->addStretch(1);
            }
            lines->addLayout(line);
        }
        outer->addWidget(run);
    }

    auto bar = new QWidget(this);
    auto flow = new FlowLayout(bar, { 6, 6, Qt::AlignLeft, 0, true });
    // Capturing by reference works here because add() runs only inside this constructor. The
    // actions passed to it live on in the buttons, so those capture by value.
    auto add = [&](const std::string& title, const char* symbol, const std::string& help, std::function<void()> action) {
        auto button = new LogButton(QString::fromStdString(title), symbol, true, bar);
        if (!help.empty())
            button->setToolTip(plainToolTip(QString::fromStdString(help)));
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        flow->addWidget(button);
    };
    const std::string count = std::to_string(row.count());
    add(row.count() == 1 ? "Copy" : "Copy All " + count, "doc.on.doc",
        row.count() == 1 ? "Copy this entry as text" : "Copy the " + count + " entries of this run as text",
        [copy = actions.copy, row] { if (copy) copy(row); });
    if (offersOnlyProcess(layout, target) && entry.pid != 0)
        add("Only This Process", "line.3.horizontal.decrease", "Show only messages from " + entry.process,
            [only = actions.onlyProcess, process = entry.process] { if (only) only(process); });
    if (!entry.subsystem.empty())
        add(hideSubsystemTitle(entry.subsystem), "eye.slash", "Hide every message from " + entry.subsystem,
            [hide = actions.hideSubsystem, subsystem = entry.subsystem] { if (hide) hide(subsystem); });
    if (offersOpenProcess(entry, target))
        add("Process Logs", "arrow.up.forward.square",
            "Open a window with every message from " + entry.process + ", process " + std::to_string(entry.pid),
            [open = actions.openProcess, entry] { if (open) open(entry); });
    if (layout.isFile)
        add("Show in Files", "folder", "", [show = actions.showFile] { if (show) show(); });
    outer->addWidget(bar);
}

// Although const, this lays out the message and fixes the height of its view. The text gets what
// remains beside the close button: at 600, with a scale that keeps 24 as it is, that is 600 - 8 -
// 24 = 568, and never less than 40.
int LogEntryDetail::heightForWidth(int width) const
{
    // The message grows to its full height; everything else follows the layout.
    const int messageWidth = std::max(40, width - 8 - static_cast<int>(std::ceil(textScaled(24))));
    // Setting a width lays the whole message out again, even the width it has.
    if (m_message->document()->textWidth() != messageWidth)
        m_message->document()->setTextWidth(messageWidth);
    // The height is rounded up with 2 to spare: 100.4 becomes 103.
    const int messageHeight = static_cast<int>(std::ceil(m_message->document()->size().height())) + 2;
    // Must come before the layout is asked, which would otherwise count the old message height.
    m_message->setFixedHeight(messageHeight);
    return layout()->heightForWidth(width);
}

} // namespace tarnel
