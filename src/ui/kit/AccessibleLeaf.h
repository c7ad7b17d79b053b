#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>

namespace tarnel {

// An element a widget draws without a widget of its own (a tab of a strip, a segment of a map)
// as assistive technologies see it: no children, and one press action that does what a click
// on it does. A subclass gives its name, place, role and state, and what a press does.
class AccessiblePressable : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    explicit AccessiblePressable(QAccessibleInterface* parent)
        : m_parent(parent)
    {
    }

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_parent ? m_parent->window() : nullptr; }
    QAccessibleInterface* parent() const override { return m_parent; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override { }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return { pressAction() }; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            press();
    }

protected:
    virtual void press() = 0;

private:
    QAccessibleInterface* m_parent;
};

} // namespace tarnel
