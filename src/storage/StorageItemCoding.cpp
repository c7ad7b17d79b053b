/*
 * Converts file stamps and the list of known apps to JSON and back. Decoding a stamp is all or
 * nothing, while decoding the app list skips bad entries and keeps the others. The key texts are
 * the stored format, so encoder and decoder must change together.
 */
#include "storage/StorageItemCoding.h"

#include <nlohmann/json.hpp>
#include <limits>

namespace tarnel {
namespace {

// Returns false and leaves out untouched when the key is missing or its value is of the wrong
// type; nothing is coerced from text or fractions. An unsigned T also refuses negatives and values
// above its maximum: with a 32-bit T, 4294967296 fails instead of wrapping to 0.
template<typename T>
bool readNumber(const nlohmann::json& json, const char* key, T& out)
{
    auto it = json.find(key);
    if (it == json.end())
        return false;
    if constexpr (std::is_unsigned_v<T>) {
        if (!it->is_number_unsigned() || it->get<uint64_t>() > std::numeric_limits<T>::max())
            return false;
        out = T(it->get<uint64_t>());
    } else {
        if (!it->is_number_integer())
            return false;
        out = it->get<int64_t>();
    }
    return true;
}

} // namespace

nlohmann::json encodeStamp(const StorageStamp& s)
{
    nlohmann::json out = nlohmann::json::object();
    out["device"] = s.device;
    out["inode"] = s.inode;
    out["size"] = s.size;
    out["modified"] = s.modified;
    out["modifiedNanos"] = s.modifiedNanos;
    out["changed"] = s.changed;
    out["changedNanos"] = s.changedNanos;
    out["mode"] = s.mode;
    return out;
}

std::optional<StorageStamp> decodeStamp(const nlohmann::json& json)
{
    StorageStamp s;
    // The chain stops at the first field that fails, and the half-filled stamp is dropped.
    if (!json.is_object() || !readNumber(json, "device", s.device) || !readNumber(json, "inode", s.inode)
        || !readNumber(json, "size", s.size) || !readNumber(json, "modified", s.modified)
        || !readNumber(json, "modifiedNanos", s.modifiedNanos) || !readNumber(json, "changed", s.changed)
        || !readNumber(json, "changedNanos", s.changedNanos) || !readNumber(json, "mode", s.mode))
        return std::nullopt;
    return s;
}

nlohmann::json encodeKnownApps(const std::vector<KnownStorageApp>& apps)
{
    nlohmann::json out = nlohmann::json::array();
    for (const auto& a : apps) {
        nlohmann::json app = { { "path", a.path }, { "bundleID", a.bundleID }, { "name", a.name } };
        // An app without folders gets no "folders" key, which the decoder reads back as an empty
        // list.
        if (!a.folders.empty()) {
            nlohmann::json folders = nlohmann::json::array();
            for (const auto& f : a.folders) {
                nlohmann::json folder = { { "path", f.path }, { "kind", rawValue(f.kind) } };
                // Leaving the key out keeps a missing note distinct from an empty one.
                if (f.note)
                    folder["note"] = *f.note;
                folders.push_back(std::move(folder));
            }
            app["folders"] = std::move(folders);
        }
        out.push_back(std::move(app));
    }
    return out;
}

// Input that is not an array gives an empty list, the same result as an empty array.
std::vector<KnownStorageApp> decodeKnownApps(const nlohmann::json& json)
{
    std::vector<KnownStorageApp> out;
    if (!json.is_array())
        return out;
    for (const auto& entry : json) {
        if (!entry.is_object())
            continue;
        auto path = entry.find("path"), id = entry.find("bundleID"), name = entry.find("name");
        // The iterators are compared with end() before they are dereferenced, so this order must
        // stay.
        if (path == entry.end() || id == entry.end() || name == entry.end() || !path->is_string() || !id->is_string()
            || !name->is_string())
            continue;
        KnownStorageApp app { path->get<std::string>(), id->get<std::string>(), name->get<std::string>(), {} };
        // The folders came later: an entry without them, or with a damaged one, keeps the rest.
        if (auto folders = entry.find("folders"); folders != entry.end() && folders->is_array()) {
            for (const auto& f : *folders) {
                // On a const object, operator[] needs the key to exist, hence contains() before
                // each lookup.
                if (!f.is_object() || !f.contains("path") || !f["path"].is_string() || !f.contains("kind")
                    || !f["kind"].is_string())
                    continue;
                // A kind text that matches no known kind drops this folder only; the app and its
                // other folders stay.
                auto kind = storageKindFromRaw(f["kind"].get<std::string>());
                if (!kind)
                    continue;
                KnownStorageApp::Folder folder { f["path"].get<std::string>(), *kind, std::nullopt };
                // A note that is not text is ignored, and the folder is kept without it.
                if (f.contains("note") && f["note"].is_string())
                    folder.note = f["note"].get<std::string>();
                app.folders.push_back(std::move(folder));
            }
        }
        out.push_back(std::move(app));
    }
    return out;
}

} // namespace tarnel
