/*
 * Shows an explanatory popover when a small info symbol is clicked. The click goes to toggle(),
 * which closes a visible popover or calls openPopover(); that builds the frame if there is none,
 * then sizes, positions and shows it. The built frame is kept between openings, but its fonts and
 * text colour are fixed while building, so a change of text scale or palette drops a hidden one.
 */
#include "ui/kit/InfoButton.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <QEvent>

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

constexpr double Inset = 14;

} // namespace

InfoButton::InfoButton(QString title, QString text, QWidget* parent)
    : QAbstractButton(parent), m_title(std::move(title)), m_text(std::move(text))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_text);
    setAccessibleName(QStringLiteral("About ") + m_title);
    followTextScale(this);
    connect(this, &QAbstractButton::clicked, this, &InfoButton::toggle);
    connect(&TextScale::shared(), &TextScale::changed, this, &InfoButton::dropPopover);
}

void InfoButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        dropPopover();
}

void InfoButton::dropPopover()
{
    // A popover that is open at that moment stays as it is, so it does not vanish while being
    // read.
    if (m_popover && !m_popover->isVisible())
        delete m_popover;
}

bool InfoButton::shown() const
{
    return m_popover && m_popover->isVisible();
}

double InfoButton::frameSize() { return textScaled(18); }
double InfoButton::symbolSize() { return textScaled(10.5); }

QSize InfoButton::sizeHint() const
{
    int side = static_cast<int>(std::ceil(frameSize()));
    return { side, side };
}

void InfoButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Symbols::draw(painter, "info.circle", QRectF(rect()), symbolSize(), Palette::tertiaryText().resolve(this));
}

void InfoButton::toggle()
{
    if (shown()) {
        m_popover->close();
        return;
    }
    openPopover();
}

// Centres the popover under the button, then keeps it inside the area. A button 18 wide at x 100
// with a popover 280 wide gives -32, moved to 0 when the area starts there. If the popover is
// wider than the area, the left edge wins.
QPoint infoPopoverPosition(const QRect& button, const QSize& size, const QRect& area)
{
    constexpr int Gap = 2;
    int x = button.center().x() - size.width() / 2;
    x = std::max(area.left(), std::min(x, area.right() + 1 - size.width()));
    int y = button.bottom() + 1 + Gap;
    // Flips above only if it overflows below and fits above; otherwise it stays below. The added 1
    // is there because QRect's bottom() lies one short of the real edge. In an area 1080 high, a
    // button from 1000 to 1017 and a height of 120 give 1020, which overflows, so y becomes 878.
    if (y + size.height() > area.bottom() + 1 && button.top() - Gap - size.height() >= area.top())
        y = button.top() - Gap - size.height();
    return QPoint(x, y);
}

void InfoButton::openPopover()
{
    if (!m_popover) {
        // Being a child, the frame is deleted with the button, while the popup flag makes it a
        // window of its own, hence the global coordinates below.
        auto frame = new QFrame(this, Qt::Popup);
        // A click on the button while the popover is open only closes it.
        frame->setAttribute(Qt::WA_NoMouseReplay);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFixedWidth(PopoverWidth);
        auto layout = new QVBoxLayout(frame);
        int inset = static_cast<int>(Inset);
        layout->setContentsMargins(inset, inset, inset, inset);
        layout->setSpacing(6);
        auto heading = new QLabel(frame);
        heading->setTextFormat(Qt::PlainText);
        heading->setText(m_title);
        heading->setWordWrap(true);
        heading->setFont(kitFont(textScaled(13), QFont::DemiBold));
        auto paragraph = new QLabel(frame);
        paragraph->setTextFormat(Qt::PlainText);
        paragraph->setText(m_text);
        paragraph->setWordWrap(true);
        paragraph->setFont(kitFont(textScaled(12)));
        QPalette palette = paragraph->palette();
        palette.setColor(QPalette::WindowText, Palette::secondaryText().resolve(this));
        paragraph->setPalette(palette);
        layout->addWidget(heading);
        layout->addWidget(paragraph);
        m_popover = frame;
    }
    // Has to run before the position is computed, which depends on the final height of the wrapped
    // text.
    m_popover->adjustSize();
    const QRect button(mapToGlobal(QPoint(0, 0)), size());
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    // With no screen known, a large area around the button stands in, so the limits hardly come
    // into play.
    const QRect area = shown ? shown->availableGeometry() : QRect(button.center() - QPoint(5000, 5000), QSize(10000, 10000));
    m_popover->move(infoPopoverPosition(button, m_popover->size(), area));
    m_popover->show();
}

} // namespace tarnel
