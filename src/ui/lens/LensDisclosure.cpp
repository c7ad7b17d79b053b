/*
 * A title button over a body widget, where one flag decides the arrow, the accessible description
 * and whether the body is visible. A click flips the flag through setExpanded() and then calls
 * `toggled` with the new state; calling setExpanded() from code does not call it.
 */
#include "ui/lens/LensDisclosure.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"

#include <QBoxLayout>
#include <QToolButton>

namespace tarnel {

LensDisclosure::LensDisclosure(const QString& title, double points, QWidget* body, bool expanded, QWidget* parent)
    : QWidget(parent)
    , m_body(body)
{
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_title = new QToolButton;
    m_title->setText(title);
    m_title->setAutoRaise(true);
    m_title->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_title->setFont(kitFont(textScaled(points)));
    m_title->setCursor(Qt::PointingHandCursor);
    QPalette tinted = m_title->palette();
    tinted.setColor(QPalette::ButtonText, Palette::secondaryText().resolve(this));
    m_title->setPalette(tinted);
    layout->addWidget(m_title, 0, Qt::AlignLeft);
    // Adding the body to the layout gives it a parent. This has to come before it is made visible,
    // or it would open as a window of its own.
    layout->addWidget(body);
    connect(m_title, &QToolButton::clicked, this, [this] {
        setExpanded(!m_expanded);
        if (toggled)
            toggled(m_expanded);
    });
    // Starts from the opposite state so that setExpanded() does not return early and the first
    // arrow and visibility are applied.
    m_expanded = !expanded;
    setExpanded(expanded);
}

void LensDisclosure::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_title->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_title->setAccessibleDescription(expanded ? QStringLiteral("expanded") : QStringLiteral("collapsed"));
    m_body->setVisible(expanded);
}

} // namespace tarnel
