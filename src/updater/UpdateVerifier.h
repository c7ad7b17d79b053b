#pragma once

#include "updater/UpdateRelease.h"
#include "updater/UpdateState.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// Strict base64 (standard alphabet, padding as written, no blanks); none otherwise.
std::optional<std::string> decodeBase64(std::string_view text);

// An Ed25519 public key: base64 of its 32 raw bytes. None for anything else.
using UpdateKey = std::array<uint8_t, 32>;
std::optional<UpdateKey> decodeUpdateKey(std::string_view base64);

// Whether `signature` (64 raw bytes) is the key's Ed25519 signature of `data`.
bool ed25519Verifies(const UpdateKey& key, std::string_view data, std::string_view signature);

struct ArchiveCheck {
    std::optional<UpdateError> refusal; // damaged or notSigned; none when both checks passed
    std::string readError;              // the archive could not be read (neither refusal)
    bool passed() const { return !refusal && readError.empty(); }
};

// Before anything in the archive is looked at: its SHA-256 against the feed's
// digest (either letter case), then its Ed25519 signature against our key. No key,
// no signature or a bad one is notSigned.
ArchiveCheck checkArchive(const std::filesystem::path& archive, const UpdateRelease& release,
    const std::optional<UpdateKey>& key);

} // namespace tarnel
