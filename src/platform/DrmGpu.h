#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// A graphics card of <sysRoot>/class/drm, found once.
struct DrmCard {
    std::string card;   // "card0"
    std::string driver; // "amdgpu", "i915", "xe", "nouveau", "nvidia", …
    uint32_t vendor = 0;
    uint32_t device = 0;
    std::optional<std::string> productName; // amdgpu's product_name, when offered
    std::filesystem::path busyPercent;      // empty when the driver offers none
    std::filesystem::path vramUsed;         // empty when the driver offers none
};

std::vector<DrmCard> discoverDrmCards(const std::filesystem::path& sysRoot);

// The card's present figures; nullopt where the file is gone or garbage.
std::optional<double> readBusyShare(const DrmCard& card); // 0…1
std::optional<uint64_t> readVramUsed(const DrmCard& card);

// The device's name from a pci.ids file ("vendor", tab "device" lines);
// nullopt when the file or the entry is missing.
std::optional<std::string> lookupPciName(std::string_view pciIds, uint32_t vendor, uint32_t device);
std::optional<std::string> lookupPciName(uint32_t vendor, uint32_t device);

// A plain name from the maker alone ("AMD graphics"), for machines without a
// PCI name list; nullopt for makers it does not know.
std::optional<std::string> vendorGraphicsName(uint32_t vendor);

// One engine class of a DRM client, as fdinfo gives it: busy time in nanoseconds
// (drm-engine-<name>), or busy cycles with the cycles the engine could have run
// (drm-cycles-<name> and drm-total-cycles-<name>, as xe reports); a class of several
// identical engines says how many (drm-engine-capacity-<name>).
struct DrmEngineTime {
    uint64_t busy = 0;
    std::optional<uint64_t> totalCycles; // set when busy counts cycles
    uint64_t capacity = 1;
    bool operator==(const DrmEngineTime&) const = default;
};

// The share of the class's engines busy between two readings of one client, 0…1;
// nullopt where the two can't be compared (a counter went back, no time passed).
std::optional<double> engineBusyShare(const DrmEngineTime& before, const DrmEngineTime& now, double elapsedNanoseconds);

// The engine times of one fdinfo text and its client id; nullopt when the
// descriptor is not a DRM client.
struct DrmClientTime {
    std::string clientKey; // drm-pdev + drm-client-id
    std::string device;    // drm-pdev
    std::map<std::string, DrmEngineTime> engines; // "gfx", "render", "video", "rcs", …
    int32_t pid = 0; // the first process found holding it
};
std::optional<DrmClientTime> parseDrmFdInfo(std::string_view text);

// Every readable DRM client of every process, from /proc/<pid>/fdinfo (kernel
// 5.19 on). One client can be open on several descriptors, so clients are
// counted once by drm-client-id. Only processes whose descriptors may be read
// are included.
struct DrmEngineUsage {
    std::vector<DrmClientTime> clients;
};
DrmEngineUsage readDrmEngineUsage(const std::filesystem::path& procRoot);

// NVIDIA's management library, loaded at run time where the driver installed
// it. Every call returns nothing when the library is missing.
struct NvmlReading {
    std::string name;
    std::optional<double> utilization; // 0…1
    std::optional<uint64_t> memoryUsed;
};

class NvmlLibrary {
public:
    // Loads the library and initialises it; an object without it reads nothing.
    NvmlLibrary();
    ~NvmlLibrary();
    NvmlLibrary(const NvmlLibrary&) = delete;
    NvmlLibrary& operator=(const NvmlLibrary&) = delete;

    bool available() const { return m_state != nullptr; }
    std::vector<NvmlReading> read();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tarnel
