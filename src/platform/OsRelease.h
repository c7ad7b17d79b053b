#pragma once

#include <filesystem>
#include <string>

namespace tarnel {

// uname's release; empty when it cannot be had.
std::string kernelReleaseText();

// The system as people name it: PRETTY_NAME of the os-release file (NAME when it has no pretty
// name, "Linux" when the file cannot be read), then ", kernel " and the kernel's release when
// it is known ("Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64").
std::string operatingSystemText(const std::filesystem::path& osRelease = "/etc/os-release",
    const std::string& kernelRelease = kernelReleaseText());

} // namespace tarnel
