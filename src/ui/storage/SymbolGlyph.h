#pragma once

#include "ui/kit/DynamicColor.h"

#include <QWidget>

#include <optional>
#include <string>

namespace tarnel {

// One symbol in a palette colour at a size in points (times the text scale unless fixed).
class SymbolGlyph : public QWidget {
    Q_OBJECT
public:
    SymbolGlyph(std::string symbol, double points, DynamicColor color, bool scaled = true, QWidget* parent = nullptr);
    void setSymbol(std::string symbol);
    void setColor(DynamicColor color);
    const std::string& symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size() const;

    std::string m_symbol;
    double m_points;
    DynamicColor m_color;
    bool m_scaled;
};

} // namespace tarnel
