#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarnel {

// One row that can show a hover card: the invisible probe behind its name and, while its
// card is shown, the card itself.
struct HoverAnchor {
    HoverAnchor();
    uint64_t id; // unique for the run
    QPointer<QWidget> nameView;
    QPointer<QWidget> cardView;
};
using HoverAnchorPtr = std::shared_ptr<HoverAnchor>;

// The part of a row's name that its text covers, in the name's own coordinates: a name line
// that stretches with its row is pointed at, and its card placed beside, only where its text is.
QRect shownNameArea(const QWidget* name);

// What the controller reads of the world; tests hand their own clock, pointer and windows.
struct HoverEnvironment {
    std::function<double()> now;               // seconds of a monotonic clock that stops in suspend
    std::function<QPoint()> pointer;           // the pointer, in global coordinates
    std::function<bool()> applicationActive;   // one of our windows has the focus
    std::function<QWidget*(QPoint)> windowAt;  // our top-level window at a point; null over others
    // Starts (true) or stops (false) the 70 ms tick; a precise timer when empty.
    std::function<void(bool)> setTicking;

    static HoverEnvironment system();
};

// An input event as the controller sees it.
struct HoverEvent {
    enum class Type { mouseMoved, mouseDown, keyDown, scroll };
    Type type;
    QWidget* window = nullptr; // the top-level window the event goes to
    int key = 0;               // Qt::Key of a key press
    bool control = false;      // Ctrl held
};

// Decides, for every row of every window, when a hover card opens, switches and closes: at
// most one card is pending and one shown. It works only while something is pending or shown.
class HoverDetailsCenter : public QObject {
    Q_OBJECT
public:
    static constexpr double TickInterval = 0.07;
    static constexpr double RecentMouseMove = 0.3;
    static constexpr double RestTolerance = 4;
    static constexpr double OpenDelay = 0.6;
    static constexpr double QuickOpenDelay = 0.25;
    static constexpr double QuickWindow = 1.0;
    static constexpr double CloseDelay = 0.35;
    static constexpr double CardMargin = 12;
    static constexpr double QuietAfterInput = 0.4;
    static constexpr double QuietAfterScroll = 0.35;
    static constexpr double QuietAfterAction = 0.6;
    static constexpr double ActionDelay = 0.1;

    static HoverDetailsCenter& shared();
    explicit HoverDetailsCenter(HoverEnvironment environment = HoverEnvironment::system(), QObject* parent = nullptr);
    ~HoverDetailsCenter() override;

    // The pointer moved over the anchor's name.
    void hover(const HoverAnchorPtr& anchor);
    // The pointer left the anchor's name.
    void hoverEnded(const HoverAnchorPtr& anchor);
    // The anchor's name left the screen.
    void forget(const HoverAnchorPtr& anchor);
    void close();
    // A card action: nothing may start for a while, and the card closes.
    void quiet();
    void tick();
    // Whether to swallow the event.
    bool handleEvent(const HoverEvent& event);

    std::optional<uint64_t> shownID() const { return m_shownID; }
    bool holdsOrder() const { return m_holdsOrder; }
    bool ticking() const { return m_ticking; }
    HoverAnchorPtr shown() const { return m_shown; }
    HoverAnchorPtr pendingAnchor() const { return m_pending ? m_pending->anchor : nullptr; }

    bool containsPointer(QWidget* view, double inset) const;
    // The same over the shown text of a row's name (shownNameArea).
    bool containsPointerOnName(QWidget* name) const;
    bool isCardWindow(QWidget* window) const;
    // Watches the application's input once; the first hover does it.
    void installMonitor();

signals:
    void shownIDChanged();
    void holdsOrderChanged(bool holds);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool containsPointerIn(QWidget* view, QRect area, double inset) const;
    struct Pending {
        HoverAnchorPtr anchor;
        QPoint restPoint;
        double restStart = 0;
    };

    void show(const HoverAnchorPtr& anchor);
    void updateLoop();
    void setShownID(std::optional<uint64_t> id);
    void setHoldsOrder(bool holds);
    void beQuietFor(double seconds);
    static void makeKey(QWidget* window);

    HoverEnvironment m_env;
    std::optional<uint64_t> m_shownID;
    bool m_holdsOrder = false;
    std::optional<Pending> m_pending;
    HoverAnchorPtr m_shown;
    double m_lastInside = 0;
    double m_lastClosed = -1000;
    std::optional<double> m_lastMouseMove;
    double m_quietUntil = 0;
    bool m_ticking = false;
    bool m_monitor = false;
    QTimer m_loop;
    const QEvent* m_lastEvent = nullptr;
    uint64_t m_lastEventStamp = 0;
};

} // namespace tarnel
