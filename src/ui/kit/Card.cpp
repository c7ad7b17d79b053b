#include "ui/kit/Card.h"

#include "ui/kit/Palette.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace tarnel {

namespace {

// Content set this far in lies wholly on the plain fill, clear of the rounded corners.
constexpr double LeastOpaqueInset = Card::CornerRadius * (1 - 1 / std::numbers::sqrt2) + 1;

// Fills the exposed part of the content with the card's colour before the content paints. The content is then
// opaque: a figure changing inside it repaints the content alone, not the card and everything behind the card.
class ContentBackdrop : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* widget = static_cast<QWidget*>(watched);
            QPainter painter(widget);
            const QColor background = Palette::cardBackground().resolve(widget);
            for (const QRect& exposed : static_cast<QPaintEvent*>(event)->region())
                painter.fillRect(exposed, background);
        }
        return false;
    }
};

} // namespace

Card::Card(double padding, std::optional<Pane> tarnelPane, QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content), m_pane(tarnelPane)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto layout = new QVBoxLayout(this);
    int inset = static_cast<int>(std::lround(padding));
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(0);
    if (m_content) {
        layout->addWidget(m_content);
        if (padding >= LeastOpaqueInset) {
            m_content->installEventFilter(new ContentBackdrop(m_content));
            m_content->setAttribute(Qt::WA_OpaquePaintEvent);
        }
    }
    layout->addStretch(1);
}

std::vector<TarnelSurfaceAnchor> Card::tarnelSurfaces() const
{
    return { TarnelSurfaceAnchor { this, m_pane, false, false } };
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
