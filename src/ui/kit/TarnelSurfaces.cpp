/*
 * Gathers the surfaces that widgets publish and works out where they lie. collectTarnelSurfaces
 * walks the widget tree once; rectIn resolves an anchor's bounds at each call, so anchors may be
 * kept while their widgets move or go away.
 */
#include "ui/kit/TarnelSurfaces.h"

namespace tarnel {

QRect TarnelSurfaceAnchor::rectIn(const QWidget* reader) const
{
    if (!anchor || !reader || !anchor->isVisible())
        return {};
    // The stage reads its own cards every sample: up through their parents, not by way of the screen.
    if (reader->isAncestorOf(anchor))
        return { anchor->mapTo(reader, QPoint(0, 0)), anchor->size() };
    // mapTo needs an ancestor, so other readers go through global coordinates.
    QPoint topLeft = reader->mapFromGlobal(anchor->mapToGlobal(QPoint(0, 0)));
    return { topLeft, anchor->size() };
}

namespace {

void collect(const QWidget* widget, std::vector<TarnelSurfaceAnchor>& into)
{
    if (auto source = dynamic_cast<const TarnelSurfaceSource*>(widget)) {
        auto own = source->tarnelSurfaces();
        into.insert(into.end(), own.begin(), own.end());
    }
    // Child windows are left out with everything below them.
    for (QObject* child : widget->children()) {
        if (auto childWidget = qobject_cast<const QWidget*>(child); childWidget && !childWidget->isWindow())
            collect(childWidget, into);
    }
}

} // namespace

std::vector<TarnelSurfaceAnchor> collectTarnelSurfaces(const QWidget* root)
{
    std::vector<TarnelSurfaceAnchor> anchors;
    if (root)
        collect(root, anchors);
    return anchors;
}

} // namespace tarnel
