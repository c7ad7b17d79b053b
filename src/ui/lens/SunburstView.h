#pragma once

#include "storage/LensSunburst.h"
#include "ui/lens/SunburstGeometry.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <limits>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QPainter;
class QPainterPath;

namespace tarnel {

class SunburstScanRing;

// The ring map: the folder at the centre as a disc, up to four rings of segments,
// the disk's capacity ring and a spinning ring while a scan runs. It moves between
// layouts on its own frame clock, which runs only while a transition or a highlight
// fade needs frames; at rest the rings are one cached image at the screen's pixel
// ratio. Requests (hover, open, go up, menu, drag) go out through the callbacks.
class SunburstView : public QWidget {
    Q_OBJECT
public:
    explicit SunburstView(QWidget* parent = nullptr);
    ~SunburstView() override;

    // The map keeps the snapshot it was laid out from until the next layout: the
    // model may have moved on to another scan before the screen lays out again.
    void setLayout(SharedLensSnapshot snapshot, const std::string& root, const std::string& rootTitle,
        std::vector<LensSunburstSegment> segments, LensSizeBasis basis);
    void setHighlighted(std::optional<std::string> path);
    void setSelected(std::set<std::string> paths);
    void setScanning(bool scanning);
    // Under reduced motion layouts and highlights land at once and the scan ring turns slowly.
    void setReduceMotion(bool reduceMotion);
    bool reduceMotion() const { return m_reduceMotion; }
    void setTextScale(double scale);
    void setMissing(std::function<bool(const std::string&)> isMissing);
    void setShowsLocationsHint(bool value);

    std::function<void(const LensSunburstSegment*)> hover;
    std::function<void(const LensSunburstSegment&)> activate;
    std::function<void()> goUp;
    std::function<void(const LensSunburstSegment&, QPoint globalPos)> contextMenu;
    // Starts a drag of the path out of the map, asked only when mayDrag allows it now
    // (not while the screen is busy, and only what the listing would let go).
    std::function<void(const std::string&)> dragOut;
    std::function<bool(const std::string&)> mayDrag;
    // A key the map does not take itself; true when handled.
    std::function<bool(QKeyEvent*)> key;
    // Whether a file can be previewed; names the accessible button's verb.
    std::function<bool(const std::string&)> isPreviewable;
    // The map has drawn a finished scan (not a preview) as it rests for the first time: at
    // rest, or in the last frame of the motion that brought it.
    std::function<void()> chartDrawn;

    const SpaceLensSnapshot* snapshot() const { return m_snapshot.get(); }
    const std::string& root() const { return m_root; }
    LensSizeBasis basis() const { return m_basis; }
    const std::set<std::string>& selected() const { return m_selected; }
    // Raised whenever what assistive technologies are told may have changed.
    uint64_t accessibleRevision() const { return m_accessibleRevision; }
    // Feeds a pinch step as the platform's gesture does: a begin resets the sum.
    void pinch(double magnification, bool begins, QPointF at);

    const std::vector<LensSunburstSegment>& segments() const { return m_segments; }
    SunburstGeometry geometry() const { return SunburstGeometry::of(size(), m_textScale); }
    const SunburstMotion& motion() const { return m_motion; }
    bool clockRunning() const { return m_clock.isActive(); }
    const SunburstScanRing* scanRing() const { return m_scanRing; }
    // Seconds on the view's clock.
    double now() const;
    QSize sizeHint() const override { return { 520, 520 }; }
    QSize minimumSizeHint() const override { return { 280, 280 }; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Below 340 points a single ring is too thin for its label: the rings keep that
        // much even where the screen has less room left, and the page scrolls instead.
        const int least = std::max(280, int(340 * m_textScale));
        return std::clamp(width, 280, std::max(least, std::min(int(405 * m_textScale), m_heightLimit)));
    }
    // The most the rings may take in height: the room the screen has left for them (but
    // never so little that their labels go).
    void setHeightLimit(int limit);
    int heightLimit() const { return m_heightLimit; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_heightLimit = std::numeric_limits<int>::max();
    struct Leaving {
        SunburstArc arc;
        QColor color;
    };

    void startClock();
    void tick();
    bool needsFrames(double now) const;
    void invalidateRest();
    // Tells once per scan that its finished chart is on screen (not a preview, not while scanning).
    void noteChartDrawn();
    // `restingDim`: draws the resting rings with every segment at that strength and no
    // highlight, for the two cached layers; none: as the highlight and the motion say.
    void drawFrame(QPainter& painter, double now, bool settledOnly, std::optional<double> restingDim = std::nullopt);
    void drawSegment(QPainter& painter, const SunburstGeometry& g, const LensSunburstSegment& segment,
        const SunburstArc& arc, double mix, bool settled, const std::vector<std::string>& branches,
        std::optional<double> restingDim);
    // The resting rings from the two cached layers: the dimmed one, the full one over the
    // segments the highlight lights up, and the highlight's outline.
    void paintResting(QPainter& painter, double now);
    // The part of the map, in device pixels, that the resting layers cover.
    QRect restingArea(qreal ratio) const;
    void drawLabel(QPainter& painter, const SunburstGeometry& g, const LensSunburstSegment& segment,
        const SunburstArc& arc);
    void drawTextOnArc(QPainter& painter, const SunburstGeometry& g, const QString& text, const QFont& font,
        double radius, double angle);
    void drawCapacityRing(QPainter& painter, const SunburstGeometry& g);
    void drawCentre(QPainter& painter, const SunburstGeometry& g);
    QColor segmentColor(const LensSunburstSegment& segment, const std::vector<std::string>& branches) const;
    std::vector<std::string> branches() const;
    void updatePointer(QPointF point);

    SharedLensSnapshot m_snapshot;
    std::string m_scanID;
    std::string m_root;
    std::string m_rootTitle;
    std::vector<LensSunburstSegment> m_segments;
    LensSizeBasis m_basis = LensSizeBasis::allocated;
    std::optional<std::string> m_highlighted;
    std::optional<std::string> m_previousHighlight;
    double m_highlightStart = -1;
    std::set<std::string> m_selected;
    bool m_scanning = false;
    bool m_reduceMotion = false;
    bool m_locationsHint = true;
    double m_textScale = 1;
    std::function<bool(const std::string&)> m_isMissing;

    SunburstMotion m_motion;
    std::vector<Leaving> m_leaving;
    QElapsedTimer m_elapsed;
    QTimer m_clock;

    std::optional<std::string> m_pointerID;
    std::optional<LensSunburstSegment> m_pressed;
    QPointF m_pressPoint;
    bool m_pressedCentre = false;

    double m_pinch = 0;
    uint64_t m_accessibleRevision = 0;
    // The resting rings drawn whole (every segment at full strength) and dimmed (every
    // segment as the highlight leaves the others): a change of highlight only composes them.
    // The dimmed one is made when a highlight first needs it and dropped with the whole one.
    QPixmap m_restFull;
    QPixmap m_restDimmed;
    QPointF m_restOrigin; // where both lie in the map, in points
    bool m_restValid = false;
    SunburstScanRing* m_scanRing = nullptr;
    std::string m_drawnComplete; // the scan whose finished chart was last drawn
    std::string m_timedFirstFrame; // the scan whose first frame was last timed
};

} // namespace tarnel
