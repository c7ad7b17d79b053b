#pragma once

#include "ui/kit/DynamicColor.h"

#include <QAbstractButton>

#include <optional>
#include <string>

namespace tarnel {

// The capsule buttons of the app inspector: `plain` (neutral fill, primary text), `tinted` (text
// and fill in one colour, the Quit button's hot red) and `round` (a circle for an icon alone,
// dimmed until the pointer is on it). The label is a symbol, then the title.
class InspectorButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { plain, tinted, round };

    // Sizes at a text scale: the capsule's height (a round button's width too), the margin left
    // and right, the title's and the symbol's font size, and the gap between them.
    struct Metrics {
        double height = 0;
        double margin = 0;
        double titlePoints = 0;
        double symbolPoints = 0;
        double spacing = 0;
    };
    static Metrics metrics(Kind kind, double scale);
    // The fill's opacity; pressed wins over hovered, and hovering counts only while enabled.
    static double fillOpacity(Kind kind, bool hovered, bool pressed, bool enabled);

    InspectorButton(QString title, std::string symbol, Kind kind = Kind::plain, QWidget* parent = nullptr);
    void setTint(DynamicColor tint) { m_tint = tint; update(); }
    void setTitle(const QString& title);
    void setSymbolPoints(double points) { m_symbolPoints = points; updateGeometry(); }
    Kind kind() const { return m_kind; }
    bool hovering() const { return m_hovering; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Room for something drawn after the title (the pull-down's chevron).
    virtual double trailingWidth() const { return 0; }
    virtual void paintTrailing(QPainter&, const QRectF&) { }
    QColor foreground() const;

private:
    Kind m_kind;
    std::string m_symbol;
    std::optional<DynamicColor> m_tint;
    std::optional<double> m_symbolPoints; // a round button's own symbol size, unscaled
    bool m_hovering = false;
};

} // namespace tarnel
