#pragma once

#include <QObject>
#include <QPoint>
#include <QTimer>

namespace tarnel {

// Clicks on the status item toggle the panel. Any number of them within one
// frame (a host, or a script, sending Activate without waiting for an answer)
// make at most one change: an odd count toggles once, an even count not at all.
// So a flood of calls costs one panel state change per frame, never a panel
// built and torn down per call.
class ActivationCoalescer : public QObject {
    Q_OBJECT

public:
    explicit ActivationCoalescer(QObject* parent = nullptr);
    void add(QPoint point);

signals:
    void activated(QPoint point);

private:
    QTimer m_frame;
    int m_pending = 0;
    QPoint m_point;
};

} // namespace tarnel
