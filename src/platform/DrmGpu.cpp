#include "platform/DrmGpu.h"

#include "platform/SysFs.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

#include <dlfcn.h>

namespace tarnel {
namespace {

namespace fs = std::filesystem;

std::optional<uint32_t> parseHex(std::string_view text)
{
    text = sysfs::trim(text);
    if (text.starts_with("0x"))
        text.remove_prefix(2);
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool isCardName(std::string_view name)
{
    if (!name.starts_with("card") || name.size() == 4)
        return false;
    for (char c : name.substr(4)) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

} // namespace

std::vector<DrmCard> discoverDrmCards(const fs::path& sysRoot)
{
    std::vector<DrmCard> cards;
    auto folder = sysRoot / "class/drm";
    for (const auto& name : sysfs::listDir(folder)) {
        if (!isCardName(name))
            continue;
        fs::path device = folder / name / "device";
        std::error_code error;
        DrmCard card;
        card.card = name;
        card.driver = fs::read_symlink(device / "driver", error).filename().string();
        card.vendor = parseHex(sysfs::readLine(device / "vendor").value_or("")).value_or(0);
        card.device = parseHex(sysfs::readLine(device / "device").value_or("")).value_or(0);
        if (auto product = sysfs::readLine(device / "product_name"); product && !product->empty())
            card.productName = product;
        if (fs::exists(device / "gpu_busy_percent", error))
            card.busyPercent = device / "gpu_busy_percent";
        if (fs::exists(device / "mem_info_vram_used", error))
            card.vramUsed = device / "mem_info_vram_used";
        cards.push_back(std::move(card));
    }
    return cards;
}

std::optional<double> readBusyShare(const DrmCard& card)
{
    if (card.busyPercent.empty())
        return std::nullopt;
    auto value = sysfs::readInteger(card.busyPercent);
    if (!value || *value < 0 || *value > 100)
        return std::nullopt;
    return static_cast<double>(*value) / 100.0;
}

std::optional<uint64_t> readVramUsed(const DrmCard& card)
{
    if (card.vramUsed.empty())
        return std::nullopt;
    auto value = sysfs::readInteger(card.vramUsed);
    if (!value || *value < 0)
        return std::nullopt;
    return static_cast<uint64_t>(*value);
}

std::optional<std::string> lookupPciName(std::string_view pciIds, uint32_t vendor, uint32_t device)
{
    bool inVendor = false;
    std::optional<std::string> vendorName, deviceName;
    sysfs::forEachLine(pciIds, [&](std::string_view line) {
        if (deviceName || line.empty() || line.front() == '#')
            return;
        if (line.front() != '\t') {
            if (inVendor) {
                inVendor = false;
                deviceName = std::string(); // the vendor's block ended without the device
                return;
            }
            if (line.size() > 6 && parseHex(line.substr(0, 4)) == vendor && line[4] == ' ') {
                inVendor = true;
                vendorName = std::string(sysfs::trim(line.substr(5)));
            }
            return;
        }
        if (inVendor && line.size() > 7 && line[1] != '\t' && parseHex(line.substr(1, 4)) == device && line[5] == ' ')
            deviceName = std::string(sysfs::trim(line.substr(6)));
    });
    if (!deviceName || deviceName->empty())
        return std::nullopt;
    // Names read "Navi 23 [Radeon RX 6600]": the bracketed marketing name is what people know.
    size_t open = deviceName->rfind('[');
    size_t close = deviceName->rfind(']');
    std::string model = open != std::string::npos && close != std::string::npos && close > open + 1
        ? deviceName->substr(open + 1, close - open - 1)
        : *deviceName;
    return vendorName ? *vendorName + " " + model : model;
}

std::optional<std::string> lookupPciName(uint32_t vendor, uint32_t device)
{
    for (const char* file : { "/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids" }) {
        if (auto text = sysfs::readText(file, 8 << 20))
            return lookupPciName(*text, vendor, device);
    }
    return std::nullopt;
}

std::optional<std::string> vendorGraphicsName(uint32_t vendor)
{
    switch (vendor) {
    case 0x1002:
        return "AMD graphics";
    case 0x10de:
        return "NVIDIA graphics";
    case 0x8086:
        return "Intel graphics";
    case 0x1af4:
        return "Virtual graphics";
    default:
        return std::nullopt;
    }
}

std::optional<double> engineBusyShare(const DrmEngineTime& before, const DrmEngineTime& now, double elapsedNanoseconds)
{
    if (now.busy < before.busy || now.capacity == 0 || before.totalCycles.has_value() != now.totalCycles.has_value())
        return std::nullopt;
    const double capacity = static_cast<double>(now.capacity);
    double share = 0;
    if (now.totalCycles) {
        if (*now.totalCycles <= *before.totalCycles)
            return std::nullopt;
        share = static_cast<double>(now.busy - before.busy) / (static_cast<double>(*now.totalCycles - *before.totalCycles) * capacity);
    } else {
        if (elapsedNanoseconds <= 0)
            return std::nullopt;
        share = static_cast<double>(now.busy - before.busy) / (elapsedNanoseconds * capacity);
    }
    return std::min(share, 1.0);
}

std::optional<DrmClientTime> parseDrmFdInfo(std::string_view text)
{
    std::string pdev, client;
    std::map<std::string, uint64_t> nanoseconds, cycles, totalCycles, capacity;
    sysfs::forEachLine(text, [&](std::string_view line) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        std::string_view key = line.substr(0, colon);
        std::string_view value = sysfs::trim(line.substr(colon + 1));
        const auto counter = [&](std::string_view prefix, std::map<std::string, uint64_t>& into, bool inNanoseconds) {
            if (!key.starts_with(prefix) || key.size() == prefix.size())
                return false;
            auto words = sysfs::splitWords(value);
            if (words.size() != (inNanoseconds ? 2u : 1u) || (inNanoseconds && words[1] != "ns"))
                return true;
            if (auto number = sysfs::parseUnsigned(words[0]))
                into[std::string(key.substr(prefix.size()))] = *number;
            return true;
        };
        if (key == "drm-client-id")
            client = std::string(value);
        else if (key == "drm-pdev")
            pdev = std::string(value);
        else if (counter("drm-engine-capacity-", capacity, false) || counter("drm-total-cycles-", totalCycles, false)
            || counter("drm-cycles-", cycles, false))
            return;
        else
            counter("drm-engine-", nanoseconds, true);
    });
    std::map<std::string, DrmEngineTime> engines;
    const auto capacityOf = [&](const std::string& name) -> uint64_t {
        const auto found = capacity.find(name);
        return found == capacity.end() || found->second == 0 ? 1 : found->second;
    };
    for (const auto& [name, busy] : nanoseconds)
        engines[name] = DrmEngineTime { busy, std::nullopt, capacityOf(name) };
    // A class counted in cycles needs the cycles it could have run to mean anything.
    for (const auto& [name, busy] : cycles) {
        const auto total = totalCycles.find(name);
        if (total != totalCycles.end() && !engines.contains(name))
            engines[name] = DrmEngineTime { busy, total->second, capacityOf(name) };
    }
    if (client.empty() || engines.empty())
        return std::nullopt;
    return DrmClientTime { pdev + "/" + client, pdev, std::move(engines) };
}

DrmEngineUsage readDrmEngineUsage(const fs::path& procRoot)
{
    DrmEngineUsage usage;
    std::set<std::string> seen;
    for (const auto& entry : sysfs::listDir(procRoot)) {
        auto pid = sysfs::parseInteger(entry);
        if (!pid || *pid <= 0 || *pid > INT32_MAX)
            continue;
        fs::path fdFolder = procRoot / entry / "fd";
        for (const auto& fd : sysfs::listDir(fdFolder)) {
            std::error_code error;
            auto target = fs::read_symlink(fdFolder / fd, error);
            if (error || !target.native().starts_with("/dev/dri/"))
                continue;
            auto text = sysfs::readText(procRoot / entry / "fdinfo" / fd, 64 * 1024);
            if (!text)
                continue;
            auto client = parseDrmFdInfo(*text);
            if (!client || !seen.insert(client->clientKey).second)
                continue;
            client->pid = static_cast<int32_t>(*pid);
            usage.clients.push_back(std::move(*client));
        }
    }
    return usage;
}

// The few NVML entry points used, declared by their C interface.
struct NvmlLibrary::State {
    using Device = void*;
    struct Utilization {
        unsigned gpu;
        unsigned memory;
    };
    struct Memory {
        unsigned long long total;
        unsigned long long free;
        unsigned long long used;
    };
    void* handle = nullptr;
    int (*shutdown)() = nullptr;
    int (*count)(unsigned*) = nullptr;
    int (*byIndex)(unsigned, Device*) = nullptr;
    int (*name)(Device, char*, unsigned) = nullptr;
    int (*utilization)(Device, Utilization*) = nullptr;
    int (*memory)(Device, Memory*) = nullptr;
};

NvmlLibrary::NvmlLibrary()
{
    void* handle = ::dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    auto state = std::make_unique<State>();
    state->handle = handle;
    auto init = reinterpret_cast<int (*)()>(::dlsym(handle, "nvmlInit_v2"));
    state->shutdown = reinterpret_cast<int (*)()>(::dlsym(handle, "nvmlShutdown"));
    state->count = reinterpret_cast<int (*)(unsigned*)>(::dlsym(handle, "nvmlDeviceGetCount_v2"));
    state->byIndex = reinterpret_cast<int (*)(unsigned, State::Device*)>(::dlsym(handle, "nvmlDeviceGetHandleByIndex_v2"));
    state->name = reinterpret_cast<int (*)(State::Device, char*, unsigned)>(::dlsym(handle, "nvmlDeviceGetName"));
    state->utilization = reinterpret_cast<int (*)(State::Device, State::Utilization*)>(
        ::dlsym(handle, "nvmlDeviceGetUtilizationRates"));
    state->memory = reinterpret_cast<int (*)(State::Device, State::Memory*)>(::dlsym(handle, "nvmlDeviceGetMemoryInfo"));
    if (!init || !state->shutdown || !state->count || !state->byIndex || !state->name || !state->utilization
        || !state->memory || init() != 0) {
        ::dlclose(handle);
        return;
    }
    m_state = std::move(state);
}

NvmlLibrary::~NvmlLibrary()
{
    if (m_state) {
        m_state->shutdown();
        ::dlclose(m_state->handle);
    }
}

std::vector<NvmlReading> NvmlLibrary::read()
{
    std::vector<NvmlReading> readings;
    unsigned count = 0;
    if (!m_state || m_state->count(&count) != 0)
        return readings;
    for (unsigned i = 0; i < count && i < 64; ++i) {
        State::Device device = nullptr;
        if (m_state->byIndex(i, &device) != 0)
            continue;
        NvmlReading reading;
        char name[96] = {};
        if (m_state->name(device, name, sizeof name - 1) == 0)
            reading.name = name;
        State::Utilization utilization {};
        if (m_state->utilization(device, &utilization) == 0 && utilization.gpu <= 100)
            reading.utilization = utilization.gpu / 100.0;
        State::Memory memory {};
        if (m_state->memory(device, &memory) == 0)
            reading.memoryUsed = memory.used;
        readings.push_back(std::move(reading));
    }
    return readings;
}

} // namespace tarnel
