#include "ui/kit/Card.h"

#include "ui/kit/Palette.h"

#include <QPaintEvent>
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
    std::vector<TarnelSurfaceAnchor> anchors { TarnelSurfaceAnchor { this, m_pane, false, false } };
    // What the card shows is every widget in it that holds no others: its figures, labels,
    // charts and icons. The caretaker stops where it covers none of them, wherever the card's lane
    // leaves it such a place.
    for (const QWidget* child : findChildren<const QWidget*>()) {
        if (child->isVisibleTo(this) && child->findChildren<const QWidget*>(Qt::FindDirectChildrenOnly).isEmpty()
            && !child->size().isEmpty())
            anchors.push_back(TarnelSurfaceAnchor { child, std::nullopt, false, true });
    }
    return anchors;
}

void Card::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QColor background = Palette::cardBackground().resolve(this);
    // A figure changing inside the card exposes a small part of it: away from the rounded corners that part is a
    // plain fill, far cheaper than rasterising the whole rounded outline again.
    const int corner = static_cast<int>(std::ceil(CornerRadius)) + 1;
    const QRect inner = rect().adjusted(corner, 0, -corner, 0);
    const QRect middle = rect().adjusted(0, corner, 0, -corner);
    bool plain = true;
    for (const QRect& exposed : event->region())
        if (!inner.contains(exposed) && !middle.contains(exposed))
            plain = false;
    if (plain) {
        for (const QRect& exposed : event->region())
            painter.fillRect(exposed, background);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
}

} // namespace tarnel
