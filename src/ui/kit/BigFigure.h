#pragma once

#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace tarnel {

// A large number with its unit on a common baseline; a new value cross-fades in over 0.2 s.
class BigFigure : public QWidget {
    Q_OBJECT

public:
    BigFigure(QString value, QString unit, double size, QWidget* parent = nullptr);

    void setFigure(const QString& value, const QString& unit);
    QString value() const { return m_value; }
    QString unit() const { return m_unit; }

    // The factor (1 down to 0.6) the fonts shrink by to fit `width`; below 0.6 the text is cut.
    double fitScale(double width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double naturalWidth(const QString& value, const QString& unit, double scale) const;
    void paintFigure(QPainter& painter, const QString& value, const QString& unit, double opacity);

    QString m_value;
    QString m_unit;
    QString m_previousValue;
    QString m_previousUnit;
    double m_size;
    QVariantAnimation m_fade;
};

} // namespace tarnel
