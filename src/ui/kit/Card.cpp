#include "ui/kit/Card.h"

#include "ui/kit/Palette.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

Card::Card(double padding, std::optional<Pane> tarnelPane, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content), m_pane(tarnelPane)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto layout = new QVBoxLayout(this);
    int inset = static_cast<int>(std::lround(padding));
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    if (m_content)
        layout->addWidget(m_content);
    layout->addStretch(1);
}

std::vector<TarnelSurfaceAnchor> Card::tarnelSurfaces() const
{
    return { TarnelSurfaceAnchor { this, m_pane, false, false } };
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::cardBackground().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
}

} // namespace tarnel
