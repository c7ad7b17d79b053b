#pragma once

#include "model/Pane.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

namespace tarnel {

// One surface the mascot may walk on: the bounds of a publishing widget, resolved by the
// reader in its own coordinates (so it follows the widget while the window scrolls or resizes).
struct TarnelSurfaceAnchor {
    QPointer<const QWidget> anchor;
    std::optional<Pane> pane;
    bool isGraph = false;
    bool isObstacle = false;

    // The anchor's bounds in `reader`'s coordinates; empty once the widget is gone or hidden.
    QRect rectIn(const QWidget* reader) const;
};

// A widget that publishes surfaces implements this.
class TarnelSurfaceSource {
public:
    virtual ~TarnelSurfaceSource() = default;
    virtual std::vector<TarnelSurfaceAnchor> tarnelSurfaces() const = 0;
};

// Every published surface below `root`, in view order: a parent's before its children's,
// children in their order, the lists concatenated.
std::vector<TarnelSurfaceAnchor> collectTarnelSurfaces(const QWidget* root);

} // namespace tarnel
