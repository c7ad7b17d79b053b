#pragma once

#include "model/Date.h"

#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace tarnel {

class KitLabel;

// A storage screen's title block: title, one-line description, the time of the
// section's last scan, and the screen's own controls at the right end.
class StorageHeader : public QWidget {
    Q_OBJECT

public:
    StorageHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    // None hides the scan line. The line is worked out now, against the clock.
    void setDate(std::optional<Date> date);
    // Appends a control to the right end (the tools menu, then the scan button).
    void addAction(QWidget* action);

private:
    KitLabel* m_scanLine;
    QHBoxLayout* m_actions;
};

} // namespace tarnel
