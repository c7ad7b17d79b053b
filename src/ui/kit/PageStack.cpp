#include "ui/kit/PageStack.h"

#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

PageStack::PageStack(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void PageStack::addWidget(QWidget* page)
{
    m_pages.push_back(page);
    m_layout->addWidget(page);
    if (!m_current)
        m_current = page;
    else
        page->hide();
}

void PageStack::setCurrentWidget(QWidget* page)
{
    if (page == m_current || std::find(m_pages.begin(), m_pages.end(), page) == m_pages.end())
        return;
    // The new page shows before the old one hides, so that focus never falls out of the stack.
    page->show();
    if (m_current)
        m_current->hide();
    m_current = page;
}

} // namespace tarnel
