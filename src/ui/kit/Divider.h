#pragma once

class QFrame;
class QWidget;

namespace tarnel {

// The thin grey rule between a card's parts, light on a light window and dark on a dark one.
QFrame* makeDivider(QWidget* parent = nullptr);

} // namespace tarnel
