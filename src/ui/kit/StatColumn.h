#pragma once

#include "ui/kit/Backdrop.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/KitFont.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace tarnel {

// A labelled figure with an optional dot and an optional thin bar below it.
class StatColumn : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString label;
        QString value;
        std::optional<DynamicColor> dot;
        std::optional<double> fraction; // share 0 to 1
        std::optional<DynamicColor> barColor;
        bool operator==(const Content&) const = default;
    };

    explicit StatColumn(Content content, QWidget* parent = nullptr);

    void setContent(Content content);
    const Content& content() const { return m_content; }
    // The plain colour the column sits on, when its parent draws one under all of it: see Backdrop.
    void setBackdrop(std::optional<DynamicColor> backdrop)
    {
        m_backdrop.set(*this, backdrop);
        update();
    }

    // The bar's colour: barColor, else dot, else secondary text.
    DynamicColor barColor() const;
    // Where the bar lies (empty without a fraction).
    QRectF barRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A text as last drawn into a width: painted again (a fade beside it, a picture taken of the
    // card) it is not measured anew.
    struct Elided {
        QString text;
        double width = -1;
        QFont font;
        QString shown;
    };
    const QString& elided(Elided& cache, const QFont& font, const QString& text, double width) const;
    double labelRowHeight() const;
    // The bar's fraction as its gauge piece draws it.
    std::vector<double> barFractions() const;
    // The rows of the value and its bar, below the label's.
    QRect valueArea() const;

    Content m_content;
    mutable Elided m_label;
    mutable Elided m_value;
    ScaledFont m_labelFont;
    ScaledFont m_valueFont;
    std::optional<std::vector<double>> m_drawnFraction; // the bar as last painted whole
    Backdrop m_backdrop;
};

} // namespace tarnel
