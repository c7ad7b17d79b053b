/*
 * Answers Qt's accessibility queries about the application object and the panel's tab strip. Qt
 * calls the factory with an object, and it returns a wrapper for these two kinds or null for
 * others. The application wrapper appends the marked popups after Qt's own windows; the strip
 * wrapper makes its tab elements on demand and keeps their ids. A tab element holds just a guarded
 * pointer and an index, so its title, rectangle and selection come from the strip at the moment of
 * the query.
 */
#include "ui/panel/PanelAccessible.h"

#include "model/Pane.h"
#include "ui/kit/AccessibleLeaf.h"
#include "ui/panel/MenuBarPanel.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QPointer>

#include <vector>

namespace tarnel {
namespace {

// Built afresh on each call, so the result can differ between two calls when a popup opens or
// closes. Callers that index into it take one copy first.
QWidgetList listedPopups()
{
    QWidgetList popups;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->windowType() == Qt::Popup && window->isVisible()
            && window->property(PanelAccessible::ListedPopupProperty).toBool())
            popups << window;
    return popups;
}

// The application's windows, the listed popups after the others.
class ApplicationAccessible : public QAccessibleApplication {
public:
    int childCount() const override { return QAccessibleApplication::childCount() + int(listedPopups().size()); }
    QAccessibleInterface* child(int index) const override
    {
        // Popup indices start where Qt's own children end: with three windows and one listed
        // popup, index 3 is popup 0.
        const int own = QAccessibleApplication::childCount();
        if (index < own)
            return QAccessibleApplication::child(index);
        const QWidgetList popups = listedPopups();
        // The popup may have closed since the caller asked for the count, so an index past the end
        // gives null.
        return index - own < popups.size() ? QAccessible::queryAccessibleInterface(popups[index - own]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (const int index = QAccessibleApplication::indexOfChild(child); index >= 0)
            return index;
        const QWidgetList popups = listedPopups();
        // Walks the popups in the order child() uses, so the two methods agree on positions.
        for (qsizetype i = 0; child && i < popups.size(); ++i)
            if (child->object() == popups[i])
                return QAccessibleApplication::childCount() + int(i);
        return -1;
    }
};

// One tab of the strip, read from the strip each time it is asked.
class PanelTabAccessible : public AccessiblePressable {
public:
    PanelTabAccessible(PanelTabs* tabs, std::size_t index, QAccessibleInterface* parent)
        : AccessiblePressable(parent)
        , m_tabs(tabs)
        , m_index(index)
    {
    }

    // False once the strip is destroyed, which clears the guarded pointer, or once it has fewer
    // tabs than this index. The methods that read a tab check this first, because a client can
    // hold the element longer than the tab exists.
    bool isValid() const override { return m_tabs && m_index < m_tabs->tabs().size(); }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        const std::string_view title = paneTitle(m_tabs->tabs()[m_index]);
        return QString::fromUtf8(title.data(), qsizetype(title.size()));
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_tabs->tabRect(m_index).toAlignedRect();
        return QRect(m_tabs->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.selectable = true;
        s.focusable = true;
        s.invisible = !m_tabs || !m_tabs->isVisible();
        // The selected index is optional; with no tab selected the comparison is false.
        s.selected = isValid() && m_tabs->selectedIndex() == m_index;
        return s;
    }

protected:
    void press() override
    {
        if (isValid())
            m_tabs->select(m_index);
    }

private:
    QPointer<PanelTabs> m_tabs;
    std::size_t m_index;
};

class PanelTabsAccessible : public QAccessibleWidget {
public:
    explicit PanelTabsAccessible(PanelTabs* tabs)
        : QAccessibleWidget(tabs, QAccessible::PageTabList, QStringLiteral("Panes"))
    {
    }
    ~PanelTabsAccessible() override
    {
        // Registered elements stay in Qt's cache until they are deleted by id. Left there, they
        // would outlive this interface, which is their parent.
        for (QAccessible::Id id : m_children)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(strip()->tabs().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // Fills the list in order up to the requested index, so position i always holds the
        // element of tab i: asking for tab 2 first creates 0, 1 and 2. If the strip shrinks, the
        // surplus elements stay registered but are no longer counted.
        while (m_children.size() <= std::size_t(index))
            m_children.push_back(QAccessible::registerAccessibleInterface(new PanelTabAccessible(
                strip(), m_children.size(), const_cast<PanelTabsAccessible*>(this))));
        return QAccessible::accessibleInterface(m_children[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // Searches the elements created so far and creates none itself.
        for (std::size_t i = 0; i < m_children.size(); ++i)
            if (QAccessible::accessibleInterface(m_children[i]) == child)
                return int(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point is in screen coordinates, as are the rectangles from rect().
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* tab = child(i); tab && tab->rect().contains(x, y))
                return tab;
        return nullptr;
    }

private:
    PanelTabs* strip() const { return static_cast<PanelTabs*>(widget()); }

    // Mutable because child() is const yet creates elements on first request.
    mutable std::vector<QAccessible::Id> m_children;
};

QAccessibleInterface* panelAccessibleFactory(const QString&, QObject* object)
{
    if (object && object == qApp)
        return new ApplicationAccessible;
    if (auto* tabs = qobject_cast<PanelTabs*>(object))
        return new PanelTabsAccessible(tabs);
    return nullptr;
}

} // namespace

void PanelAccessible::install()
{
    // The static's initialiser runs once, and the comma expression gives it a value to store, so
    // later calls install nothing.
    static const bool installed = (QAccessible::installFactory(panelAccessibleFactory), true);
    (void)installed;
}

} // namespace tarnel
