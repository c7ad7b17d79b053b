#pragma once

#include "storage/LensSunburst.h"

#include <QAccessibleWidget>
#include <QPointer>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

class SunburstView;
struct SpaceLensSnapshot;

// What a screen reader hears for the centre disc and for one segment.
QString sunburstCentreLabel(const SpaceLensSnapshot* snapshot, const std::string& root, LensSizeBasis basis);
QString sunburstSegmentLabel(const LensSunburstSegment& segment, const SpaceLensSnapshot* snapshot,
    const std::set<std::string>& selected, const std::function<bool(const std::string&)>& isPreviewable);

// The ring map as assistive technologies see it: a group labelled "Interactive storage
// sunburst" whose children are buttons, the centre first and then every segment; pressing
// one does what a click on it does. The children follow the map's current layout.
class SunburstAccessible : public QAccessibleWidget {
public:
    explicit SunburstAccessible(SunburstView* view);
    ~SunburstAccessible() override;

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    // Installs the factory that gives every map this interface.
    static void install();

private:
    void refreshChildren() const;
    SunburstView* view() const;

    mutable std::vector<QAccessible::Id> m_children;
    mutable uint64_t m_layoutRevision = ~uint64_t(0);
};

} // namespace tarnel
