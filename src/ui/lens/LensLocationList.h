#pragma once

#include "ui/lens/LensLocations.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QVBoxLayout;

namespace tarnel {

class StorageModel;

// The page of the space lens from which the user picks what to measure: background
// scans, the disks, folder shortcuts, pinned folders, the cloud section and the way
// back to the shown scan. It rebuilds itself from the storage model; picking a row
// goes through `openLocation`.
class LensLocationList : public QWidget {
    Q_OBJECT
public:
    struct Places {
        std::string home;
        std::string downloads;
    };
    LensLocationList(StorageModel& storage, Places places, QWidget* parent = nullptr);

    void setVolumes(std::vector<ResolvedVolume> volumes);
    // Rebuilds the rows from the model's current state.
    void rebuild();

    // Opens a picked location: shows its ready background scan, opens it, or queues it
    // beside the running scan.
    std::function<void(const std::string& path, bool hidden)> openLocation;
    std::function<void()> returnToScan;
    // The cloud section's content, when cloud accounts are built in; none hides it.
    static void setCloudSectionFactory(std::function<QWidget*(StorageModel&)> factory);

private:
    QWidget* driveRow(const ResolvedVolume& volume, bool last);
    QWidget* locationRow(const std::string& symbol, const std::string& title, const std::string& path, bool last);
    QWidget* backgroundRow(const LensBackgroundScan& scan, bool last);
    std::optional<std::pair<std::string, std::string>> backgroundStatus(const std::string& path) const;
    // The widget built last time for `key` (which names everything it shows), or a new one
    // from `make`. The page is rebuilt on every change of the model, which rarely touches
    // more than a row or two: the others stay as they are.
    QWidget* kept(std::string key, const std::function<QWidget*()>& make);
    // A card of `section` holding `rows`, in that order.
    QWidget* card(const std::string& section, const std::vector<QWidget*>& rows);

    StorageModel& m_storage;
    Places m_places;
    std::vector<ResolvedVolume> m_volumes;
    QVBoxLayout* m_layout;
    std::unordered_map<std::string, QWidget*> m_built; // the last build's widgets by key
    std::unordered_map<std::string, QWidget*> m_building;
    QWidget* m_cloud = nullptr;
};

// A text from outside (a volume name, a path) made safe for a menu item: "&" is not a mnemonic.
QString menuItemText(const std::string& text);

} // namespace tarnel
