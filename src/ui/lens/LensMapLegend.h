#pragma once

#include "storage/LensDiskFacts.h"
#include "storage/LensSunburst.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace tarnel {

class KitLabel;
class LensFitRow;
struct SpaceLensSnapshot;

// What the rings mean under the map at the scan's root: the capacity chips, the
// caption for the size basis with the way to the unaccounted space, and the notes on
// reclaimable space and stale disk figures.
class LensMapLegend : public QWidget {
    Q_OBJECT
public:
    explicit LensMapLegend(QWidget* parent = nullptr);
    // The shown scan must carry disk figures.
    void show(const SpaceLensSnapshot& shown, LensSizeBasis basis);

    static QString captionText(const SpaceLensSnapshot& shown, LensSizeBasis basis);
    // The folder holds data, yet none of it has allocation of its own to draw.
    static bool allocationCaptionShown(const SpaceLensSnapshot& shown, const std::string& centre, LensSizeBasis basis,
        bool ringsEmpty);

    std::function<void()> explainUnaccounted;

    // For tests.
    QPushButton* unaccountedButton() const { return m_unaccounted; }
    LensFitRow* chips() const { return m_chips; }

private:
    LensFitRow* m_chips = nullptr;
    KitLabel* m_free = nullptr;
    KitLabel* m_other = nullptr;
    KitLabel* m_available = nullptr;
    QPushButton* m_unaccounted = nullptr;
    KitLabel* m_caption = nullptr;
    KitLabel* m_reclaimable = nullptr;
    KitLabel* m_refresh = nullptr;
};

// "No separately allocated file data in this view." with the way to file sizes.
class LensAllocationCaption : public QWidget {
    Q_OBJECT
public:
    explicit LensAllocationCaption(QWidget* parent = nullptr);
    std::function<void()> showFileSizes;
};

} // namespace tarnel
