#include "ui/kit/AccessibleActions.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace tarnel {

namespace {

// Carried by the widget as a child, so the actions live and go with it.
class ActionList : public QObject {
public:
    ActionList(QWidget* widget, QAccessible::Role role, std::function<std::vector<AccessibleAction>()> actions)
        : QObject(widget), role(role), actions(std::move(actions))
    {
    }
    QAccessible::Role role;
    std::function<std::vector<AccessibleAction>()> actions;
};

// By type, not by Qt's type system: the list carries no meta-object of its own, so a search by
// Qt's cast would take any child for it.
ActionList* actionsOf(QObject* object)
{
    if (!object)
        return nullptr;
    for (QObject* child : object->children())
        if (auto* list = dynamic_cast<ActionList*>(child))
            return list;
    return nullptr;
}

class ActionsAccessible : public QAccessibleWidget {
public:
    ActionsAccessible(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }
    QStringList actionNames() const override
    {
        QStringList names;
        if (ActionList* list = actionsOf(widget()))
            for (const AccessibleAction& action : list->actions())
                names << action.name;
        return names;
    }
    // A hidden control (a row's button that only shows under the pointer, or never for this
    // row) is no control of the row's to assistive tools: only the shown children are listed.
    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const auto shown = shownChildren();
        return index >= 0 && index < int(shown.size()) ? shown[std::size_t(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto shown = shownChildren();
        const auto found = std::find(shown.begin(), shown.end(), child);
        return found == shown.end() ? -1 : int(found - shown.begin());
    }

    void doAction(const QString& name) override
    {
        ActionList* list = actionsOf(widget());
        if (!list)
            return;
        for (const AccessibleAction& action : list->actions())
            if (action.name == name && action.run) {
                action.run();
                return;
            }
    }

private:
    std::vector<QAccessibleInterface*> shownChildren() const
    {
        std::vector<QAccessibleInterface*> shown;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* child = QAccessibleWidget::child(i);
            auto* control = child ? qobject_cast<QWidget*>(child->object()) : nullptr;
            if (child && !(control && control->isHidden()))
                shown.push_back(child);
        }
        return shown;
    }
};

QAccessibleInterface* actionsAccessible(const QString&, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (ActionList* list = widget ? actionsOf(widget) : nullptr)
        return new ActionsAccessible(widget, list->role);
    return nullptr;
}

} // namespace

void setAccessibleActions(QWidget* widget, QAccessible::Role role, std::function<std::vector<AccessibleAction>()> actions)
{
    static const bool installed = (QAccessible::installFactory(actionsAccessible), true);
    (void)installed;
    delete actionsOf(widget);
    new ActionList(widget, role, std::move(actions));
}

} // namespace tarnel
