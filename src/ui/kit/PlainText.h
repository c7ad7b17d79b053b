#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace tarnel {

// Text from outside (app, process and entry names, paths, titles, log lines) as
// every view shows it: each bidirectional control replaced, as the terminal
// output does, so no name shows itself or what follows it reversed.
QString outsideText(const QString& text);

// The text with a zero-width space between the characters of any word too long to
// keep whole on a line (a 200-letter file name), so a wrapping label breaks it at
// its edge instead of cutting it off. Shorter words and their spacing stay as they are.
QString breakableWords(const QString& text);

// A label that shows its text as it stands: never markup, so a name holding
// "<b>" or "<img src=…>" shows those characters and loads nothing. Every label
// that can show outside text is made here (or is a KitLabel, which is plain too).
QLabel* plainLabel(const QString& text = {}, QWidget* parent = nullptr);

} // namespace tarnel
