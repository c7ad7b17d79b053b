#pragma once

#include "ui/kit/Backdrop.h"
#include "ui/kit/DynamicColor.h"
#include "ui/kit/KitFont.h"

#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

namespace tarnel {

// A large number with its unit on a common baseline; a new value cross-fades in over 0.2 s.
class BigFigure : public QWidget {
    Q_OBJECT

public:
    BigFigure(QString value, QString unit, double size, QWidget* parent = nullptr);
    ~BigFigure() override;

    void setFigure(const QString& value, const QString& unit);
    // The plain colour the figure sits on, when its parent draws one under all of it: the figure then fills its
    // own rectangle, and a frame of its fade repaints nothing behind it.
    void setBackdrop(std::optional<DynamicColor> backdrop);

    QString value() const { return m_value; }
    QString unit() const { return m_unit; }

    // The factor (1 down to 0.6) the fonts shrink by to fit `width`; below 0.6 the text is cut.
    double fitScale(double width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // A figure drawn once at full strength; the fade only blends these.
    struct Drawn {
        QString value;
        QString unit;
        QSize size;
        qreal ratio = 0;
        double points = 0;
        QRgb primary = 0;
        QRgb secondary = 0;
        QPixmap pixmap;
    };
    // The widths of texts at full size: the value's own and the whole figure's.
    struct Natural {
        double value = 0;
        double whole = 0;
    };
    Natural naturalWidths(const QString& value, const QString& unit) const;
    const Natural& currentNatural() const;
    double currentNaturalWidth() const;
    const QPixmap& drawn(Drawn& cache, const QString& value, const QString& unit);
    void paintFigure(QPainter& painter, const QString& value, const QString& unit);
    // How far the new value has faded in, eased: 0 to 1.
    double fadeProgress() const;
    // One frame of the fade, from the shared clock: its linear progress.
    void stepFade(double progress);

    QString m_value;
    QString m_unit;
    QString m_previousValue;
    QString m_previousUnit;
    double m_size;
    double m_fade = 1.0; // the fade's linear progress; 1 while none runs
    // The value's and the unit's fonts at full size.
    ScaledFont m_valueFont;
    ScaledFont m_unitFont;
    // The natural widths of the current texts at full size, for the text scale they were measured at.
    mutable std::optional<std::pair<double, Natural>> m_natural;
    mutable std::optional<std::pair<double, int>> m_lineHeight; // at the text size it was measured at
    mutable QSize m_hint; // the size last handed to the layout
    Backdrop m_backdrop;
    Drawn m_current;
    Drawn m_previous;
};

} // namespace tarnel
