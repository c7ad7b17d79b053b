#pragma once

#include <QWidget>

class QTimer;
class QVariantAnimation;

namespace tarnel {

// The thin scan bar: a track, a fill of at least 2 % once started and, unless
// motion is reduced, a light band that runs across the fill every 1.6 s (drawn at
// most 30 times a second and only while the bar is shown).
class ScanProgressBar : public QWidget {
    Q_OBJECT

public:
    explicit ScanProgressBar(QWidget* parent = nullptr);

    void setFraction(double fraction);
    double fraction() const { return m_fraction; }
    // The share of the width filled now (the end of a running animation aside).
    double shownFraction() const { return m_shown; }
    void setReduceMotion(bool reduce);
    bool reduceMotion() const { return m_reduceMotion; }
    bool shimmering() const;

    QSize sizeHint() const override { return { 200, 6 }; }
    QSize minimumSizeHint() const override { return { 20, 6 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void applyShimmer();

    double m_fraction = 0;
    double m_shown = 0.02;
    bool m_reduceMotion = false;
    QVariantAnimation* m_animation;
    QTimer* m_shimmer;
};

} // namespace tarnel
