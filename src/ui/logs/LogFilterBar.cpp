/*
 * Lays out a search field, tokens for the process filter and each hidden subsystem, a count and a
 * button that clears everything. refresh() rebuilds the tokens, the count and the button's
 * visibility from the session's filter, and the tokens write changes back with setFilter(). The
 * search text takes another way: typing goes out through searchEdited, and refresh() never copies
 * a search into the field. Both searchEdited and focusList may be unset. Nothing here listens to
 * the session, so refresh() has to be called from outside after a filter change.
 */
#include "logs/LogSession.h"

#include "ui/logs/LogFilterBar.h"

#include "ui/logs/LogPanel.h"
#include "ui/logs/LogStateRules.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace tarnel {
namespace {

// One removable filter: its label and a cross, on an accent capsule.
class FilterToken : public LogPanel {
public:
    // remove runs on a click on the cross; the token itself changes no filter and doesn't take
    // itself away.
    FilterToken(const QString& text, std::function<void()> remove, QWidget* parent)
        : LogPanel(Palette::accent().withOpacity(0.12), -1, parent)
    {
        auto row = new QHBoxLayout(this);
        row->setContentsMargins(9, 0, 7, 0);
        row->setSpacing(4);
        auto label = new LineText(text, 11.5, QFont::Medium, Palette::accent(), this);
        label->setCut(LineText::Cut::middle);
        row->addWidget(label);
        auto cross = new QPushButton(this);
        cross->setFlat(true);
        cross->setCursor(Qt::PointingHandCursor);
        cross->setIcon(QIcon(Symbols::pixmap("xmark", Palette::accent().resolve(this), textScaled(8.5), devicePixelRatioF())));
        cross->setFixedSize(static_cast<int>(textScaled(14)), static_cast<int>(textScaled(14)));
        cross->setAccessibleName(QStringLiteral("Remove filter ") + text);
        cross->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        connect(cross, &QPushButton::clicked, this, std::move(remove));
        row->addWidget(cross);
        setFixedHeight(static_cast<int>(std::ceil(textScaled(24))));
        setMaximumWidth(static_cast<int>(textScaled(220)));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
};

} // namespace

LogFilterBar::LogFilterBar(std::shared_ptr<LogSession> session, QWidget* parent)
    : QWidget(parent)
    , m_session(std::move(session))
{
    setFixedHeight(static_cast<int>(std::ceil(textScaled(28))));
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    auto field = new LogPanel(Palette::cardBackground(), 8, this);
    field->setMaximumWidth(static_cast<int>(textScaled(360)));
    field->setMinimumWidth(160);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field->setFixedHeight(static_cast<int>(std::ceil(textScaled(28))));
    auto fieldRow = new QHBoxLayout(field);
    fieldRow->setContentsMargins(9, 0, 9, 0);
    fieldRow->setSpacing(6);
    auto glass = new QLabel(field);
    glass->setPixmap(Symbols::pixmap("magnifyingglass", Palette::tertiaryText().resolve(this), textScaled(11.5), devicePixelRatioF()));
    fieldRow->addWidget(glass);
    m_search = new QLineEdit(field);
    m_search->setPlaceholderText(QStringLiteral("Search messages, subsystems and processes"));
    m_search->setFrame(false);
    m_search->setFont(kitFont(textScaled(12.5)));
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // Lets eventFilter() see Down and Escape before the line edit does.
    m_search->installEventFilter(this);
    QPalette fieldPalette = m_search->palette();
    fieldPalette.setColor(QPalette::PlaceholderText, Palette::tertiaryText().resolve(this));
    m_search->setPalette(fieldPalette);
    fieldRow->addWidget(m_search, 1);
    auto hint = plainLabel(QStringLiteral("Ctrl+F"), 10.5, QFont::Medium, field);
    setLabelColor(hint, Palette::tertiaryText());
    fieldRow->addWidget(hint);
    // textEdited fires for typing but not for clear(), which is why the places that clear the
    // field for the user also call searchEdited themselves.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (searchEdited)
            searchEdited(text);
    });
    // textChanged also fires for clear(), so the hint can come back when code empties the field.
    // With hint as the context object, the connection ends with the label.
    connect(m_search, &QLineEdit::textChanged, hint, [this, hint](const QString& text) { hint->setVisible(text.isEmpty() && !m_search->hasFocus()); });
    row->addWidget(field, 1);

    m_tokens = new QWidget(this);
    auto tokenRow = new QHBoxLayout(m_tokens);
    tokenRow->setContentsMargins(0, 0, 0, 0);
    tokenRow->setSpacing(8);
    row->addWidget(m_tokens);
    row->addStretch(0);
    row->addSpacing(8);
    m_count = plainLabel(QString(), 11.5, QFont::Normal, this);
    setLabelColor(m_count, Palette::secondaryText());
    row->addWidget(m_count);
    auto showAllButton = new QPushButton(QStringLiteral("Show All"), this);
    showAllButton->setFlat(true);
    showAllButton->setCursor(Qt::PointingHandCursor);
    showAllButton->setFont(kitFont(textScaled(11.5), QFont::Medium));
    showAllButton->setToolTip(QStringLiteral("Clear the search and every filter"));
    showAllButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
                                     .arg(Palette::accent().resolve(this).name()));
    connect(showAllButton, &QPushButton::clicked, this, &LogFilterBar::showAll);
    m_showAll = showAllButton;
    row->addWidget(showAllButton);
    refresh();
}

QString LogFilterBar::countText() const { return m_count->text(); }

// Reads the labels of the tokens on screen, not the filter; the lookup is recursive, as each
// LineText sits inside a FilterToken.
QStringList LogFilterBar::tokenTexts() const
{
    QStringList texts;
    for (auto label : m_tokens->findChildren<LineText*>())
        texts << label->text();
    return texts;
}

void LogFilterBar::showAll()
{
    m_search->clear();
    if (searchEdited)
        searchEdited(QString());
    // Takes away the process and the hidden subsystems along with the search.
    m_session->setFilter(LogFilter {});
}

void LogFilterBar::refresh()
{
    const LogFilter& filter = m_session->filter();
    // An emptied filter empties the field too, but not while it has the focus: the user may have
    // typed text that hasn't reached the filter yet, and it would vanish.
    if (filter.search.empty() && !m_search->text().isEmpty() && !m_search->hasFocus())
        m_search->clear();
    auto layout = static_cast<QHBoxLayout*>(m_tokens->layout());
    clearLayout(layout);
    if (filter.process) {
        // The handler starts from the filter at the time of the click, so it undoes only its own
        // part and keeps what changed since the token was made.
        layout->addWidget(new FilterToken(QString::fromStdString("Only " + *filter.process), [this] {
            LogFilter next = m_session->filter();
            next.process.reset();
            m_session->setFilter(next);
        }, m_tokens));
    }
    for (const auto& name : filter.hiddenSubsystems) {
        // name is copied, since the reference ends with the loop. With A and B hidden, the cross
        // on A erases A and leaves B and the process filter.
        layout->addWidget(new FilterToken(QString::fromStdString(hiddenSubsystemTokenText(name)), [this, name] {
            LogFilter next = m_session->filter();
            next.hiddenSubsystems.erase(name);
            m_session->setFilter(next);
        }, m_tokens));
    }
    m_count->setText(QString::fromStdString(filterCountText(*m_session)));
    m_showAll->setVisible(filter.isActive());
}

// Returning true swallows the key, so the line edit never sees it; other events go on as usual.
bool LogFilterBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down) {
            if (focusList)
                focusList();
            return true;
        }
        // Escape works in two steps: with text in the field it clears the search and the focus
        // stays, and with an empty field it moves on to the list.
        if (key->key() == Qt::Key_Escape) {
            if (!m_search->text().isEmpty()) {
                m_search->clear();
                if (searchEdited)
                    searchEdited(QString());
            } else if (focusList) {
                focusList();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnel
