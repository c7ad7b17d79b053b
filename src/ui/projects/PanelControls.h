#pragma once

#include "model/Project.h"
#include "ui/kit/DynamicColor.h"

#include <QAbstractButton>
#include <QPointF>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace tarnel {

class AppModel;

// The server's main port in its series colour: ":3000", then "+2" when it listens on more.
class PortLabel : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        QString port;               // the first port's digits, "0" without one
        std::optional<QString> more; // "+n"
        QString moreHelp;            // "Also listening on 3001 and 8080"
        bool operator==(const Parts&) const = default;
    };
    static Parts partsOf(const Project& project);
    // The series colour of the first port, or the caution colour while the server leaks.
    static DynamicColor colorOf(const Project& project, AppModel& model);
    // Draws the label with its baseline at `origin`; returns its width.
    static double paint(QPainter& painter, QPointF origin, const Parts& parts, DynamicColor color, bool large,
        const QWidget* widget);
    static double widthOf(const Parts& parts, bool large);

    explicit PortLabel(bool large, QWidget* parent = nullptr);
    void setProject(const Project& project, DynamicColor color);
    const Parts& parts() const { return m_parts; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_large;
    Parts m_parts;
    DynamicColor m_color { 0, 0 };
};

// The small memory trend of a row: the values' range fills the height less 1.5 points
// above and below; a nearly flat history stays squeezed around the middle.
struct TrendLine {
    static std::vector<QPointF> points(const std::vector<double>& values, double width, double height);
    static void paint(QPainter& painter, const QRectF& frame, const std::vector<double>& values, const QColor& color,
        double lineWidth);
};

// The 14-point tick box of selection mode.
void paintCheckBox(QPainter& painter, const QRectF& box, bool on, const QWidget* widget);

// A square icon button on a rounded tile that lights on hover. Without a tint the symbol
// takes the text colour; without a background the tile is clear until hovered.
class PanelIconButton : public QAbstractButton {
    Q_OBJECT

public:
    PanelIconButton(std::string symbol, std::optional<DynamicColor> tint, std::optional<DynamicColor> background,
        double size, const QString& help, QWidget* parent = nullptr);
    std::string symbol() const { return m_symbol; }
    // The glyph's size in points: 0.45 of the square, times the text scale.
    double glyphSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::string m_symbol;
    std::optional<DynamicColor> m_tint;
    std::optional<DynamicColor> m_background;
    double m_size;
    bool m_hovering = false;
};

// A text button filled with its colour, white semibold label, 80 % while pressed and
// half transparent while disabled.
class FilledPanelButton : public QAbstractButton {
    Q_OBJECT

public:
    FilledPanelButton(const QString& text, DynamicColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DynamicColor m_color;
};

// The panel's plain button: a symbol and a title on the card colour.
class PanelTextButton : public QAbstractButton {
    Q_OBJECT

public:
    PanelTextButton(const QString& text, std::optional<std::string> symbol, QWidget* parent = nullptr);
    void setTrailing(const QString& text); // a figure after the title, in the secondary colour
    void setTextColor(std::optional<DynamicColor> color);
    void setSymbol(std::optional<std::string> symbol);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::string> m_symbol;
    QString m_trailing;
    std::optional<DynamicColor> m_textColor;
};

} // namespace tarnel
