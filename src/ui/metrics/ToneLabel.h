#pragma once

#include "ui/kit/DynamicColor.h"

#include <QLabel>
#include <QPixmap>

#include <optional>

namespace tarnel {

// A one-line label of the metric pages: the kit's font at a base size times the text scale, in
// an optional palette colour (the primary text colour without one), following the appearance and
// the text scale as they change. With `shrink`, a text too wide for the label first shrinks down
// to that factor of its size and only then is cut with an ellipsis.
class ToneLabel : public QLabel {
    Q_OBJECT
public:
    ToneLabel(const QString& text, double points, QFont::Weight weight = QFont::Normal,
        std::optional<DynamicColor> color = std::nullopt, QWidget* parent = nullptr);

    void setShownText(const QString& text);
    const QString& fullText() const { return m_text; }
    void setColor(std::optional<DynamicColor> color);
    void setShrink(double minimumFactor) { m_shrink = minimumFactor; update(); }
    void setMonospacedDigits(bool on);
    // The point size the text is drawn at in the label's current width.
    double fittedPoints() const;
    double basePoints() const;
    // Draws `previous` fading out and the text fading in, `progress` (0 to 1) of the way;
    // 1 ends the cross-fade. Each text is drawn once and the frames blend the two drawings
    // with the painter's opacity: no offscreen pass per frame.
    void setCrossFade(const QString& previous, double progress);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont fontAt(double points) const;
    void applyFont();
    void drawText(QPainter& painter, const QString& text) const;
    // `text` drawn at full strength over the label's area, for a cross-fade's frames.
    QPixmap drawn(const QString& text) const;
    void dropDrawings();

    QString m_text;
    double m_points;
    QFont::Weight m_weight;
    std::optional<DynamicColor> m_color;
    double m_shrink = 1.0;
    bool m_monospacedDigits = false;
    QString m_fadeFrom;
    double m_fadeProgress = 1.0;
    // The two drawings the running cross-fade blends. Text drawn with the painter's opacity
    // takes the raster engine's span path, which splits its fills over worker threads and
    // waits for them: the main thread woke several times for each frame of each figure.
    QPixmap m_fadeFromDrawn;
    QPixmap m_fadeToDrawn;
};

} // namespace tarnel
