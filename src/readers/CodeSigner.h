#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// Who vouches for an executable. Linux programs carry no code signature, so
// the line names where the file came from instead: the Debian package that
// installed it ("Debian package coreutils"), the Flatpak app or the Snap it
// belongs to. A program that no package vouches for (one built or copied by
// hand) reads "Not signed". Absent when there is no such file (an empty or
// relative path, a missing file).
// Runs dpkg-query, so it may take a moment; keeps no state.
std::optional<std::string> codeSigner(const std::string& path);

// The origin of a path from its place alone (Flatpak, Snap); nullopt otherwise.
std::optional<std::string> originFromPath(std::string_view path, std::string_view home);

// The package named by `dpkg-query -S` output for one path; nullopt when none.
std::optional<std::string> packageFromDpkgOutput(std::string_view output);

} // namespace tarnel
