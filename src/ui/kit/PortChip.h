#pragma once

#include "ui/kit/Chip.h"

#include <cstdint>

namespace tarnel {

// A listening port as a chip; a click opens the server in the default browser.
class PortChip : public Chip {
    Q_OBJECT
public:
    explicit PortChip(int64_t port, QWidget* parent = nullptr);
    int64_t port() const { return m_port; }
    // Shows another port in the same chip (rows refilled with other processes keep their chips).
    void setPort(int64_t port);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int64_t m_port;
    bool m_pressed = false;
};

} // namespace tarnel
