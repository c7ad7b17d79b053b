#pragma once

#include "platform/UserIdRange.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarnel {

// Where an app's program came from and, for an app, its package's version.
struct HoverBundleFacts {
    std::optional<std::string> version;
    std::optional<std::string> signer; // as codeSigner words it

    bool operator==(const HoverBundleFacts&) const = default;
};

// Reads the facts of a path (origin for every path, version only for apps): off the main thread
// the first time, from a cache kept for the run afterwards. `done` runs on the main thread, at
// once when the path is cached. Main thread only.
void loadBundleFacts(const std::string& path, bool isApp, std::function<void(const HoverBundleFacts&)> done);
// The cached facts of a path, if it was read already.
std::optional<HoverBundleFacts> cachedBundleFacts(const std::string& path);

// The reader behind loadBundleFacts; tests put their own in place and count its calls.
std::function<HoverBundleFacts(const std::string& path, bool isApp)>& bundleFactsReader();
void clearBundleFactsCache();

// A user's login name, "user N" when the user database has none; cached for the run. The
// first lookup of a user reads the user database (which may ask a directory server): on a
// worker, never on the main thread. Both may be called on any thread.
std::string userName(uint32_t uid);
// The text for "Runs as": the name, with " (you)" for our own user, "root (the system)" for 0
// and " (a system service)" for an account outside the range of people's accounts. Kept for
// the run, for knownOwnerText.
std::string ownerText(uint32_t uid);
// The text ownerText gave for the user, if it has been asked: for the main thread.
std::optional<std::string> knownOwnerText(uint32_t uid);
// The same with the own user and the people's range given, for tests.
std::string ownerText(uint32_t uid, uint32_t ownUid, const UserIdRange& people);

} // namespace tarnel
