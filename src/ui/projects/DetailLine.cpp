/*
 * Lays out a label column and a content widget side by side, and sets the column width and content
 * font again whenever the shared text scale changes.
 */
#include "ui/projects/DetailLine.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"
#include "ui/kit/LineText.h"

#include <QHBoxLayout>

#include <cmath>

namespace tarnel {

DetailLine::DetailLine(const QString& label, QWidget* content, Style style, QWidget* parent)
    : QWidget(parent), m_style(style), m_content(content)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(std::lround(style.spacing)));
    m_label = new LineText(label, style.labelPoints, style.labelWeight, Palette::tertiaryText(), this);
    m_label->setFixedWidth(labelColumnWidth());
    row->addWidget(m_label, 0, Qt::AlignTop);
    // Content may be null: a stretch then fills the rest, so the label keeps its place at the
    // left.
    if (m_content) {
        m_content->setParent(this);
        // Without contentPoints in the style the content keeps the font it came with, here and on
        // later scale changes.
        if (style.contentPoints)
            m_content->setFont(kitFont(textScaled(*style.contentPoints)));
        row->addWidget(m_content, 1, Qt::AlignTop);
    } else {
        row->addStretch(1);
    }
    connect(&TextScale::shared(), &TextScale::changed, this, [this] {
        m_label->setFixedWidth(labelColumnWidth());
        if (m_content && m_style.contentPoints)
            m_content->setFont(kitFont(textScaled(*m_style.contentPoints)));
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void DetailLine::setHelp(const std::optional<QString>& help)
{
    setToolTip(help.value_or(QString()));
}

QString DetailLine::label() const { return m_label->text(); }

// Rounded to whole pixels: a 78-point column at a text scale of 1.25 is 97.5 and becomes 98. Lines
// of one style get the same result, which is what aligns their contents.
int DetailLine::labelColumnWidth() const
{
    return static_cast<int>(std::lround(textScaled(m_style.labelWidth)));
}

} // namespace tarnel
