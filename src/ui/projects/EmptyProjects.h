#pragma once

#include "ui/kit/Card.h"

namespace tarnel {

// The card the Projects pane shows when no project folder runs anything.
class EmptyProjects : public Card {
    Q_OBJECT
public:
    explicit EmptyProjects(QWidget* parent = nullptr);
};

} // namespace tarnel
