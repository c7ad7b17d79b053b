#pragma once

#include "logs/LogLevel.h"
#include "ui/logs/LogTextRules.h"

#include <QAbstractButton>

namespace tarnel {

// The capsule of one level in the overview: a dot and the count (and the title unless
// compact), tinted when shown, ringed when hidden, dashed with a plus when not read.
class LevelChip : public QAbstractButton {
    Q_OBJECT

public:
    LevelChip(LogLevel level, int64_t count, LevelChipState state, bool compact, QWidget* parent = nullptr);

    LogLevel level() const { return m_level; }
    LevelChipState state() const { return m_state; }
    QString accessibleLabel() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString countText() const;

    LogLevel m_level;
    int64_t m_count;
    LevelChipState m_state;
    bool m_compact;
    bool m_hovering = false;
};

} // namespace tarnel
