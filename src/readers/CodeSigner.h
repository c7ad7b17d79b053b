#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// Who vouches for an executable. Linux programs carry no code signature, so
// the line names where the file came from instead: the Debian package that
// installed it ("Debian package coreutils"), the Flatpak app or the Snap it
// belongs to. Absent when there is nothing to say (an empty path, a missing
// file, a file that no package owns). Never claims "Not signed": on Linux
// that would be true of every program and tell the user nothing.
// Runs dpkg-query, so it may take a moment; keeps no state.
std::optional<std::string> codeSigner(const std::string& path);

// The origin of a path from its place alone (Flatpak, Snap); nullopt otherwise.
std::optional<std::string> originFromPath(std::string_view path, std::string_view home);

// The package named by `dpkg-query -S` output for one path; nullopt when none.
std::optional<std::string> packageFromDpkgOutput(std::string_view output);

} // namespace tarnel
