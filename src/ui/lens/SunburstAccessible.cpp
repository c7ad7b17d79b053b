/*
 * Exposes the ring map to assistive technologies as a group of buttons, one for the centre and one
 * for each segment. A factory registered with Qt makes the group for a SunburstView, and each
 * query about children first compares the view's accessible revision with the last one seen,
 * rebuilding the buttons when it differs. The buttons are registered with QAccessible and kept by
 * id, so the group has to delete them itself. A press goes back to the map through the view's own
 * callbacks.
 */
#include "ui/lens/SunburstAccessible.h"

#include "model/Format.h"
#include "storage/SpaceLensNode.h"
#include "storage/SpaceLensSnapshot.h"
#include "ui/lens/SunburstView.h"
#include "ui/kit/AccessibleLeaf.h"
#include "ui/storage/StorageScreenTexts.h"

#include <QAccessibleActionInterface>

#include <cmath>

namespace tarnel {

namespace {

// One button of the map: the centre (no segment) or a segment, pressed through the map
// while it still exists.
class SunburstAccessibleElement : public AccessiblePressable {
public:
    // The segment, label and anchor are the button's own copies, so it never points into the
    // view's segment list, which may be replaced before the next rebuild.
    SunburstAccessibleElement(SunburstView* view, std::optional<LensSunburstSegment> segment, QString label,
        QPointF anchor, QAccessibleInterface* parent)
        : AccessiblePressable(parent)
        , m_view(view)
        , m_segment(std::move(segment))
        , m_label(std::move(label))
        , m_anchor(anchor)
    {
    }

    // The QPointer turns null when the view is destroyed, and a button may still be registered
    // then. The members below therefore test it before each use.
    bool isValid() const override { return !m_view.isNull(); }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? m_label : QString();
    }
    QRect rect() const override
    {
        if (!m_view)
            return {};
        // The anchor is in the view's coordinates and is mapped on each call, so the answer stays
        // right after the window moves. An anchor at global (300, 200) gives a square with its top
        // left corner at (288, 188), whatever the segment's shape.
        const QPoint global = m_view->mapToGlobal(m_anchor.toPoint());
        return QRect(global - QPoint(12, 12), QSize(24, 24));
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !m_view || !m_view->isVisible();
        return s;
    }

protected:
    void press() override
    {
        if (!m_view)
            return;
        // No segment means the centre. Either callback may be unset, and the press then does
        // nothing.
        if (m_segment) {
            if (m_view->activate)
                m_view->activate(*m_segment);
        } else if (m_view->goUp) {
            m_view->goUp();
        }
    }

private:
    QPointer<SunburstView> m_view;
    std::optional<LensSunburstSegment> m_segment;
    QString m_label;
    QPointF m_anchor;
};

QAccessibleInterface* sunburstAccessibleFactory(const QString&, QObject* object)
{
    // Null tells Qt that this factory does not handle the object, so other factories can be asked.
    if (auto view = qobject_cast<SunburstView*>(object))
        return new SunburstAccessible(view);
    return nullptr;
}

} // namespace

QString sunburstCentreLabel(const SpaceLensSnapshot* snapshot, const std::string& root, LensSizeBasis basis)
{
    // Only the scan's own root gets the label that leads back to the location list; any other
    // centre has a parent folder to go up to.
    if (!snapshot || snapshot->root != root)
        return QStringLiteral("Go up to parent folder");
    const SpaceLensNode* node = snapshot->node(root);
    const uint64_t bytes = !node ? 0 : basis == LensSizeBasis::allocated ? node->allocatedBytes : node->bytes;
    return QStringLiteral("Back to Disks & folders, ") + QString::fromStdString(bytesText(double(bytes), true));
}

QString sunburstSegmentLabel(const LensSunburstSegment& segment, const SpaceLensSnapshot* snapshot,
    const std::set<std::string>& selected, const std::function<bool(const std::string&)>& isPreviewable)
{
    const SpaceLensNode* node = snapshot && segment.path ? snapshot->node(*segment.path) : nullptr;
    QString verb = QStringLiteral("Inspect");
    // A package is a directory but is not opened like one, so it falls through to the preview test
    // and otherwise stays "Inspect".
    if (node && node->isDirectory() && !node->has(SpaceLensNode::Package))
        verb = QStringLiteral("Open");
    else if (segment.path && isPreviewable && isPreviewable(*segment.path))
        verb = QStringLiteral("Preview");
    QString label = verb + QLatin1Char(' ') + storageShownPath(sunburstTitle(segment, snapshot)) + QStringLiteral(", ")
        + QString::fromStdString(bytesText(double(segment.bytes), true)) + QStringLiteral(", ring ")
        + QString::number(segment.depth);
    if (segment.path && selected.count(*segment.path))
        label += QStringLiteral(", selected");
    return label;
}

SunburstAccessible::SunburstAccessible(SunburstView* view)
    : QAccessibleWidget(view, QAccessible::Grouping, QStringLiteral("Interactive storage sunburst"))
{
}

SunburstAccessible::~SunburstAccessible()
{
    // Registered interfaces live in Qt's cache until they are deleted by id; clearing the vector
    // alone would leave them there.
    for (QAccessible::Id id : m_children)
        QAccessible::deleteAccessibleInterface(id);
}

void SunburstAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(sunburstAccessibleFactory);
        return true;
    }();
    (void)installed;
}

SunburstView* SunburstAccessible::view() const
{
    // The cast holds because the constructor accepts nothing but a SunburstView.
    return static_cast<SunburstView*>(widget());
}

QString SunburstAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Name)
        return QStringLiteral("Interactive storage sunburst");
    return QAccessibleWidget::text(t);
}

void SunburstAccessible::refreshChildren() const
{
    SunburstView* v = view();
    if (m_layoutRevision == v->accessibleRevision())
        return;
    // The list built below stands until the revision changes again, so a change to labels, places
    // or visibility reaches the children only along with a new revision. Interface pointers handed
    // out earlier die with the deletion here.
    m_layoutRevision = v->accessibleRevision();
    for (QAccessible::Id id : m_children)
        QAccessible::deleteAccessibleInterface(id);
    m_children.clear();
    if (!v->window() || !v->isVisible())
        return;
    auto self = const_cast<SunburstAccessible*>(this);
    const SunburstGeometry g = v->geometry();
    // The centre goes in first: child 0 is the centre and segment i is child i + 1.
    m_children.push_back(QAccessible::registerAccessibleInterface(new SunburstAccessibleElement(
        v, std::nullopt, sunburstCentreLabel(v->snapshot(), v->root(), v->basis()), g.centre, self)));
    for (const auto& segment : v->segments())
        m_children.push_back(QAccessible::registerAccessibleInterface(new SunburstAccessibleElement(v, segment,
            sunburstSegmentLabel(segment, v->snapshot(), v->selected(), v->isPreviewable), g.labelAnchor(segment), self)));
}

int SunburstAccessible::childCount() const
{
    refreshChildren();
    return int(m_children.size());
}

QAccessibleInterface* SunburstAccessible::child(int index) const
{
    refreshChildren();
    if (index < 0 || index >= int(m_children.size()))
        return nullptr;
    return QAccessible::accessibleInterface(m_children[size_t(index)]);
}

int SunburstAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    refreshChildren();
    for (size_t i = 0; i < m_children.size(); ++i)
        if (QAccessible::accessibleInterface(m_children[i]) == child)
            return int(i);
    return -1;
}

QAccessibleInterface* SunburstAccessible::childAt(int x, int y) const
{
    refreshChildren();
    // Tests the small button squares, not the ring shapes. Where squares overlap the earlier child
    // wins, and a point on a segment but outside its square finds nothing.
    for (QAccessible::Id id : m_children)
        if (QAccessibleInterface* c = QAccessible::accessibleInterface(id); c && c->rect().contains(x, y))
            return c;
    return nullptr;
}

} // namespace tarnel
