#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The installed version of the package an origin line names ("Debian package coreutils",
// as codeSigner words it); none for other origins or when the package database has no version.
// Runs dpkg-query, so it may take a moment.
std::optional<std::string> packageVersion(const std::string& origin);

// The package name of a "Debian package NAME" origin line; none for any other text.
std::optional<std::string> debianPackageOf(std::string_view origin);

} // namespace tarnel
