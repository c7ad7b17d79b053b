#pragma once

class QVBoxLayout;
class QWidget;

namespace tarnel {

// The storage sheets' frame: a fixed size of points times the text scale, the
// window background, and a column with 18 points around and 14 between parts.
QVBoxLayout* frameStorageSheet(QWidget* sheet, double width, double height);

} // namespace tarnel
