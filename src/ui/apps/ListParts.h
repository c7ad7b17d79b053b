#pragma once

#include "ui/kit/DynamicColor.h"
#include "ui/kit/LineText.h"

#include <QAbstractButton>
#include <QFont>
#include <QWidget>

#include <optional>
#include <string>

class QPushButton;
class QVariantAnimation;

namespace tarnel {
class MeterBar;
}

namespace tarnel {

// A borderless button showing one symbol at `points` times the text scale; `hoverColor` is the
// colour while the pointer is on it. The opacity lets a row keep a button's place while hidden.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(std::string symbol, double points, DynamicColor color, QWidget* parent = nullptr);
    void setOpacity(double opacity);
    double opacity() const { return m_opacity; }
    // Fades to `opacity` as the pointer comes and goes (at once when the button is not on
    // screen or the desktop asks for less motion). `hideAtEnd` hides the button once it is
    // transparent, for rows that give its place away; a button fading in is shown first.
    void fadeTo(double opacity, bool hideAtEnd = false);
    // Where the button is going: its opacity once a fade has ended.
    double targetOpacity() const { return m_target; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_symbol;
    double m_points;
    DynamicColor m_color;
    double m_opacity = 1.0;
    double m_target = 1.0;
    QVariantAnimation* m_fade = nullptr;
};

QString qs(const std::string& text);
// A figure over its bar, 120 points (times the text scale) wide, right-aligned: the rows' last column.
class FigureColumn : public QWidget {
    Q_OBJECT
public:
    FigureColumn(double points, QWidget* parent);
    LineText* figure() const { return m_figure; }
    MeterBar* bar() const { return m_bar; }

private:
    LineText* m_figure;
    MeterBar* m_bar;
};

// Fills a row's rounded background (the hover highlight of the list rows).
void paintRowBackground(QWidget* row, double radius, const DynamicColor& color);

// A borderless button in the link colour ("Show All 41 Apps", "Show 8 More").
QPushButton* makeLinkButton(const QString& title, double points, QWidget* parent);

} // namespace tarnel
