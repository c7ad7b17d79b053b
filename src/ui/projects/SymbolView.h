#pragma once

#include "ui/kit/DynamicColor.h"

#include <QWidget>

#include <string>

namespace tarnel {

// One symbol in a fixed box, optionally turned (a disclosure chevron points down when open).
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(std::string symbol, double points, DynamicColor color, QSize box, QWidget* parent = nullptr);
    void setSymbol(std::string symbol);
    void setTurned(bool turned);
    bool turned() const { return m_turned; }
    QSize sizeHint() const override { return m_box; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    double m_points;
    DynamicColor m_color;
    QSize m_box;
    bool m_turned = false;
};

} // namespace tarnel
