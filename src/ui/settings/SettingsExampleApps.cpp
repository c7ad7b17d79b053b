/*
 * Picks believable names and figures for the example notifications and writes their texts. make()
 * filters the given apps down to installed ones with short names, then takes the leader for each
 * resource, or fixed names when no app passes. alertExample() combines that result with the user's
 * own thresholds, so the example changes with the settings. Both are plain functions of their
 * arguments, and the result holds copies of the names, so it may outlive the lists it was made
 * from.
 */
#include "ui/settings/SettingsExampleApps.h"

#include "model/Format.h"
#include "model/Preferences.h"
#include "ui/settings/SettingsTexts.h"

#include <QString>

#include <algorithm>

namespace tarnel::settings {

namespace {

// Upper limit for the free space shown, so that the "almost full" text stays believable: a disk
// with 200 GB free is shown with 9.4 GB, one with 3 GB free keeps its own figure.
constexpr double FreeSpaceCap = 9'400'000'000.0;

// The first candidate with the largest figure: a later one wins only when strictly larger.
template <typename Figure>
const AppUsage* largest(const std::vector<const AppUsage*>& candidates, Figure figure)
{
    // Stays null for an empty list. make() dereferences the result directly, so it has to deal
    // with an empty candidate list before calling this.
    const AppUsage* best = nullptr;
    for (const AppUsage* app : candidates) {
        if (!best || figure(*app) > figure(*best))
            best = app;
    }
    return best;
}

// Changes the first byte alone. The cast matters because std::toupper is undefined for negative
// values, which a plain char can hold for non-ASCII text.
std::string upperFirst(std::string text)
{
    if (!text.empty())
        text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

} // namespace

SettingsExampleApps SettingsExampleApps::make(const std::vector<AppUsage>& steadyApps, const Snapshot& snapshot,
    const std::string& home, const std::optional<std::string>& ownBundlePath)
{
    // Where installed applications keep their desktop entries.
    const std::vector<std::string> prefixes { "/usr/share/applications/", "/usr/local/share/applications/",
        home + "/.local/share/applications/", "/var/lib/flatpak/exports/share/applications/" };
    // Points into steadyApps, which stays unchanged during the call; names and figures are copied
    // out before returning.
    std::vector<const AppUsage*> candidates;
    for (const AppUsage& app : steadyApps) {
        const auto& identity = app.identity;
        // Has to come first: the checks below dereference bundlePath without testing it again.
        if (identity.kind != AppIdentity::Kind::app || !identity.bundlePath)
            continue;
        if (ownBundlePath && *identity.bundlePath == *ownBundlePath)
            continue;
        // Counted in UTF-16 units, not bytes, so a name of 16 accented letters passes although it
        // takes 32 bytes in UTF-8.
        if (QString::fromStdString(identity.name).size() > 16)
            continue;
        const bool installed = std::any_of(prefixes.begin(), prefixes.end(),
            [&](const std::string& prefix) { return identity.bundlePath->starts_with(prefix); });
        if (installed)
            candidates.push_back(&app);
    }

    SettingsExampleApps apps;
    // One suitable app is enough to leave the fixed names behind; it then stands for all four
    // resources.
    if (candidates.empty()) {
        apps.cpu = "Firefox";
        apps.memory = "Firefox";
        apps.memoryUsed = 2147483648.0;
        apps.disk = "Shotwell";
        apps.network = "Firefox";
    } else {
        apps.cpu = largest(candidates, [](const AppUsage& a) { return a.cpu; })->identity.name;
        // Kept as a pointer because the name and the figure must come from the same app.
        const AppUsage* memory = largest(candidates, [](const AppUsage& a) { return double(a.memory); });
        apps.memory = memory->identity.name;
        apps.memoryUsed = double(memory->memory);
        apps.disk = largest(candidates, [](const AppUsage& a) { return a.diskRead + a.diskWrite; })->identity.name;
        apps.network = largest(candidates, [](const AppUsage& a) { return a.netIn + a.netOut; })->identity.name;
    }
    if (const auto root = snapshot.disk.rootVolume()) {
        apps.volume = root->name.empty() ? std::string("Root disk") : root->name;
        apps.volumeFree = std::min(double(root->available), FreeSpaceCap);
    } else {
        apps.volume = "Root disk";
        apps.volumeFree = 0;
    }
    return apps;
}

AlertExample alertExample(SettingsAlertRule rule, const SettingsExampleApps& apps, const Preferences& preferences,
    int64_t activeProcessors)
{
    switch (rule) {
    case SettingsAlertRule::cpu:
        // The alert percentage is divided by 100 to give a fraction, 50 becoming 0.5. The CPU text
        // opens the sentence, hence the capital.
        return { "Example: an app busy while you weren't using it", apps.cpu + " is busy in the background",
            upperFirst(exampleCPUText(preferences.cpuScale(), double(preferences.cpuAlertPercent()) / 100,
                activeProcessors))
                + " for " + std::to_string(preferences.cpuAlertMinutes())
                + " min while you weren't using it, when it usually uses almost nothing." };
    case SettingsAlertRule::memory: {
        // The growth is added to what the app uses now, so the two figures agree: a threshold of 1
        // GB and an app at 3 GB read as up 1 GB to 4 GB.
        const double growth = preferences.memoryAlertGB() * BytesPerGB;
        return { "Example: an app leaking memory in the background",
            apps.memory + " keeps growing while you're not using it",
            "Up " + bytesText(growth, false) + " in the last hour to " + bytesText(growth + apps.memoryUsed, false)
                + ", in a steady climb that usually means a leak. Quitting and reopening it gives that back." };
    }
    case SettingsAlertRule::disk:
        return { "Example: an app writing a lot in the background",
            apps.disk + " wrote " + bytesText(preferences.diskAlertGB() * BytesPerGB, true) + " in 10 min",
            "In the background, while you weren't using it: usually a sync, an import or a cache. If it's not "
            "something you started, take a look." };
    case SettingsAlertRule::network:
        return { "Example: an app moving a lot of data in the background",
            apps.network + " moved " + bytesText(preferences.networkAlertGB() * BytesPerGB, true) + " in 10 min",
            "Sent and received in the background, while you weren't using it. Check it's something you expect, "
            "like a backup or a sync." };
    case SettingsAlertRule::diskFull:
        return { "Example: the startup disk filling up", apps.volume + " is almost full",
            bytesText(apps.volumeFree, true)
                + " free. Linux slows down and can't update when the startup disk is full." };
    }
    // Reached just for a value outside the enumerators. Without a default case the compiler can
    // warn when a new rule has no text here.
    return {};
}

} // namespace tarnel::settings
