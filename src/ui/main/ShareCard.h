#pragma once

#include "model/AppUsage.h"
#include "model/Snapshot.h"
#include "ui/kit/DonutSegment.h"
#include "ui/kit/DynamicColor.h"

#include <QImage>
#include <QPalette>
#include <QWidget>

#include <optional>
#include <vector>

namespace tarnel {

class AppModel;
class Preferences;

// The figures the share card shows, derived from one snapshot.
struct ShareCardFigures {
    uint64_t used = 0;
    uint64_t free = 0;
    std::vector<AppUsage> shownApps; // at most four apps that are not the system, largest memory first
    double largestMemory = 1;
    double cpuPercent = 0;
    std::vector<DonutSegment> memorySegments;
    QString modelLine; // "<machine> · <chip>", the maker's name taken off the chip
    QString totalsLine;
};
ShareCardFigures shareCardFigures(const Snapshot& snapshot, const std::string& machineName);

// The 1200 × 630 picture of the computer that the share menu saves or copies: name, model and
// chip, memory in use with its make-up, the four apps holding the most memory, and the processor
// load with its recent history. Never shown in a window.
class ShareCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int Width = 1200;
    static constexpr int Height = 630;
    ShareCard(AppModel& model, const std::string& machineName, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A palette for a forced appearance, so a tree draws light or dark whatever the window shows.
QPalette appearancePalette(Appearance appearance, QPalette base);
QPalette appearancePalette(Appearance appearance);

// Renders a widget made for the image off screen: `width` points wide (its height from its
// content unless `height` is given) at `scale` pixels per point. An invalid image when nothing
// could be drawn.
QImage renderOffscreen(QWidget* widget, Appearance appearance, int width, std::optional<int> height, double scale);

// The share card at scale 1: 1200 × 630 pixels.
QImage renderShareCard(AppModel& model, Appearance appearance);
// The overview's cards under a title line, 1100 points wide at scale 2.
QImage renderDashboard(AppModel& model, Preferences& preferences, Appearance appearance);

} // namespace tarnel
