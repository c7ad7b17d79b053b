/*
 * Wraps a frameless line edit in a painted capsule and reports query changes through one signal.
 * Typing reaches listeners through the edit's textEdited signal, while setQuery changes the text
 * and emits the signal itself, so either path announces a change once.
 */
#include "ui/storage/StorageSearch.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace tarnel {

StorageSearch::StorageSearch(const QString& prompt, QWidget* parent)
    : QWidget(parent)
{
    auto row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(4);
    auto glass = new QLabel;
    glass->setPixmap(Symbols::pixmap("magnifyingglass", Palette::tertiaryText().resolve(this), 12, devicePixelRatioF()));
    row->addWidget(glass);
    m_field = new QLineEdit;
    m_field->setFrame(false);
    m_field->setPlaceholderText(prompt);
    m_field->setAccessibleName(prompt);
    m_field->setFont(kitFont(textScaled(11.5)));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    row->addWidget(m_field, 1);
    setFixedWidth(220);
    // textEdited fires for the user's edits but not for setText. With textChanged here, setQuery
    // would announce the same query twice.
    connect(m_field, &QLineEdit::textEdited, this, &StorageSearch::queryChanged);
}

QString StorageSearch::query() const
{
    return m_field->text();
}

void StorageSearch::setQuery(const QString& query)
{
    // Setting the text that is already shown emits nothing, so a listener that writes the query
    // back does not start a loop.
    if (query == m_field->text())
        return;
    m_field->setText(query);
    emit queryChanged(query);
}

void StorageSearch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF box = rect();
    // A radius of half the height turns both ends into half circles at whatever height the layout
    // gives.
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    painter.fillPath(capsule, Palette::raisedBackground().resolve(this));
}

} // namespace tarnel
