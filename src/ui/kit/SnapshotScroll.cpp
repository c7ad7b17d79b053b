#include "ui/kit/SnapshotScroll.h"

#include "ui/kit/SnapshotRendering.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

SnapshotScroll::SnapshotScroll(QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content), m_scroll(new QScrollArea(this)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->installEventFilter(this);
    setScrolled(m_content);
    m_layout->addWidget(m_scroll);
    apply();
}

void SnapshotScroll::setScrolled(QWidget* content)
{
    m_scroll->setWidget(content);
    // The scroll view fills what it holds with the window colour; the content lies on whatever
    // is behind the view instead (the panel's own background, a card), as it does unscrolled.
    content->setAutoFillBackground(false);
}

void SnapshotScroll::fitContent(int maxHeight)
{
    m_fitHeight = maxHeight;
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_content->installEventFilter(this);
    updateGeometry();
}

void SnapshotScroll::leaveKeysToParent()
{
    m_scroll->setFocusPolicy(Qt::NoFocus);
}

int SnapshotScroll::scrollOffset() const
{
    return m_scroll->verticalScrollBar()->value();
}

void SnapshotScroll::setScrollOffset(int offset)
{
    m_scroll->verticalScrollBar()->setValue(offset);
}

QSize SnapshotScroll::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    if (m_fitHeight > 0 && m_scrolling)
        hint.setHeight(std::min(m_content->sizeHint().height(), m_fitHeight));
    return hint;
}

QSize SnapshotScroll::minimumSizeHint() const
{
    return m_fitHeight > 0 ? sizeHint() : QWidget::minimumSizeHint();
}

bool SnapshotScroll::eventFilter(QObject* watched, QEvent* event)
{
    // Content that grows (a row for a new app) asks for its new height.
    if (watched == m_content && event->type() == QEvent::LayoutRequest && m_fitHeight > 0)
        updateGeometry();
    // Without a frame the view draws nothing of its own, yet every repaint of what it holds would
    // open a painter on it to draw that nothing.
    if (watched == m_scroll && event->type() == QEvent::Paint && m_scroll->frameShape() == QFrame::NoFrame)
        return true;
    return QWidget::eventFilter(watched, event);
}

bool SnapshotScroll::event(QEvent* event)
{
    if (event->type() == snapshotRenderingChangeEvent() || event->type() == QEvent::ParentChange)
        apply();
    return QWidget::event(event);
}

void SnapshotScroll::apply()
{
    bool scrolling = !snapshotRendering(this);
    if (scrolling == m_scrolling || !m_content)
        return;
    m_scrolling = scrolling;
    if (scrolling) {
        m_layout->removeWidget(m_content);
        setScrolled(m_content);
        m_scroll->show();
    } else {
        // Take the content out of the scroll view so it lays out at its full height.
        m_scroll->takeWidget();
        m_scroll->hide();
        m_content->setParent(this);
        m_layout->addWidget(m_content);
        m_content->show();
    }
    updateGeometry();
}

} // namespace tarnel
