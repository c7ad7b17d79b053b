#pragma once

#include "app/MenuBarValues.h"
#include "model/SettingChoices.h"

#include <QColor>
#include <QImage>

#include <cstdint>
#include <vector>

namespace tarnel {

class AppModel;
class Preferences;
struct Snapshot;

namespace settings {

// The status item's figures as the settings previews draw them: raw from the model's
// latest snapshot, always ready, never leaking, no automatic figures and no servers (the
// callers fill those two).
MenuBarValues menuBarPreviewValues(bool strained, const AppModel& model, const Preferences& preferences);
// The graph style's last twelve points of a figure, scaled to the graph's 0…1.
std::vector<double> menuBarPreviewHistory(MenuBarMetric metric, const AppModel& model,
    const Preferences& preferences);
// Projects with at least one listening port.
int64_t runningServers(const Snapshot& snapshot);

// The status item as the real one draws it, with the given style, icon and stacked figures,
// tinted with `ink`.
QImage renderPreview(const Preferences& preferences, MenuBarStyle style, MenuBarIconChoice icon,
    const std::vector<MenuBarMetric>& stacked, const MenuBarValues& values, double devicePixelRatio, QColor ink);

} // namespace settings
} // namespace tarnel
