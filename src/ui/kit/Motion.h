#pragma once

#include <QEasingCurve>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace tarnel {

// How the views move. Durations and curves stand in for the design's springs: a spring of
// response r with damping near 1 settles in about 1.2 r, and an ease-out of that length looks
// the same at these distances.
namespace Motion {
constexpr int HoverMilliseconds = 120;  // hover fades
constexpr int QuickMilliseconds = 250;  // spring of response 0.2: selections, toggles, drops
constexpr int MoveMilliseconds = 300;   // spring of response 0.25: tiles swapped, shown or hidden
constexpr int SettleMilliseconds = 450; // spring of response 0.35 to 0.45: lists settling, toasts

// True when the desktop asks for less motion: every animation then jumps to its end.
bool reduced();
// True when a change to `widget` may be animated: motion is wanted and the widget is on screen.
bool allowed(const QWidget* widget);
// Starts `animation` when `widget` may animate; otherwise sets it to its end value at once (its
// valueChanged and finished signals then fire as after a run).
void run(QVariantAnimation* animation, const QWidget* widget);
} // namespace Motion

// Moves the children of a container from where they were to where a new layout puts them.
// `capture` before the layout changes, `glide` after: each child whose place changed slides
// there from its old place. A list that reuses its row widgets by position names what each row
// shows (`Identity`): a row then slides from where its item was, whichever widget showed it.
class LayoutGlide {
public:
    using Identity = std::function<QString(const QWidget*)>;

    explicit LayoutGlide(QWidget* container, int milliseconds = Motion::MoveMilliseconds, Identity identity = {});
    // The container to watch from now on (a list that moves its rows to another holder).
    void setContainer(QWidget* container) { m_container = container; }
    // Called when a move ends, for a container that places its rows itself: a refresh during the
    // move may have given a row another place.
    void setSettled(std::function<void()> settled) { m_settled = std::move(settled); }
    void capture();
    void glide();
    // True while a child is on its way (for tests).
    bool moving() const;

private:
    QString keyOf(const QWidget* child) const;

    QPointer<QWidget> m_container;
    int m_milliseconds;
    Identity m_identity;
    std::function<void()> m_settled;
    QHash<QString, QPoint> m_before;
    QList<QPointer<QVariantAnimation>> m_running;
};

} // namespace tarnel

namespace tarnel {

// Holds a view that opens below a row: its height grows from nothing to the view's own as it
// opens, and shrinks to nothing before the holder deletes itself when it closes. The view keeps
// its full height inside and is clipped, so its rows never squeeze on the way.
class Unfolding : public QWidget {
    Q_OBJECT
public:
    Unfolding(QWidget* content, QWidget* parent, int milliseconds = Motion::QuickMilliseconds);
    QWidget* content() const { return m_content; }
    // Grows open when `host` may animate, else stands open at once.
    void open(const QWidget* host);
    // Shrinks and then deletes itself (at once when `host` may not animate).
    void close(const QWidget* host);
    double openness() const { return m_openness; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int contentHeight(int width) const;
    void setOpenness(double openness);

    QWidget* m_content;
    QVariantAnimation* m_animation;
    double m_openness = 1.0;
};

} // namespace tarnel
