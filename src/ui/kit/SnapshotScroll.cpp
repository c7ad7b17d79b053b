#include "ui/kit/SnapshotScroll.h"

#include "ui/kit/SnapshotRendering.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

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
    m_scroll->setWidget(m_content);
    m_layout->addWidget(m_scroll);
    apply();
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
        m_scroll->setWidget(m_content);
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
