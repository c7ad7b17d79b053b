#pragma once

#include "cloud/CloudError.h"
#include "cloud/CloudStore.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tarnel::test {

// A cloud store kept in memory, for tests that are not about the keyring; it
// can be told to refuse writes (a locked keyring).
struct MemoryCloudItems {
    std::mutex mutex;
    std::map<std::string, std::string> items;
    bool refuseWrites = false;
    bool unavailable = false;
    int asked = 0; // calls that reached the store, answered or refused
};

inline CloudStore memoryCloudStore(const std::shared_ptr<MemoryCloudItems>& state)
{
    CloudStore store;
    store.load = [state](const std::string& name) -> std::optional<std::string> {
        std::lock_guard lock(state->mutex);
        ++state->asked;
        if (state->unavailable)
            throw CloudError::keyringUnavailable();
        const auto it = state->items.find(name);
        return it == state->items.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    store.save = [state](const std::string& name, const std::string& data) {
        std::lock_guard lock(state->mutex);
        ++state->asked;
        if (state->unavailable || state->refuseWrites)
            throw CloudError::keyringUnavailable();
        state->items[name] = data;
    };
    store.remove = [state](const std::string& name) {
        std::lock_guard lock(state->mutex);
        ++state->asked;
        if (state->unavailable || state->refuseWrites)
            throw CloudError::keyringUnavailable();
        state->items.erase(name);
    };
    return store;
}

} // namespace tarnel::test
