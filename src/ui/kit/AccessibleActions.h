#pragma once

#include <QAccessible>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace tarnel {

// Named actions that assistive technologies offer on a widget (its default press action among
// them), each running the function it was given. The actions are asked for each time they are
// listed, so a name that follows the widget's state ("Show Processes" or "Hide Processes") is
// read afresh; the widget keeps the role given here.
struct AccessibleAction {
    QString name; // QAccessibleActionInterface::pressAction() for the default action
    std::function<void()> run;
};

void setAccessibleActions(QWidget* widget, QAccessible::Role role, std::function<std::vector<AccessibleAction>()> actions);

} // namespace tarnel
