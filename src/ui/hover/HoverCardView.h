#pragma once

#include "ui/hover/HoverCardContent.h"

#include <QWidget>

#include <functional>

namespace tarnel {

// A card drawn from its spec: 320 points wide times the text scale, content inset by 14 and
// stacked 12 apart. A click outside the buttons runs the card's open action; the buttons hand
// their action to `perform`.
class HoverCardView : public QWidget {
    Q_OBJECT
public:
    HoverCardView(const HoverCardSpec& spec, std::function<void(const HoverAction&)> perform, QWidget* parent = nullptr);
    void setSpec(const HoverCardSpec& spec);
    static int cardWidth();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void fitHeight();

    HoverCardSpec m_spec;
    std::function<void(const HoverAction&)> m_perform;
    QWidget* m_body = nullptr;
    bool m_pressed = false;
};

} // namespace tarnel
