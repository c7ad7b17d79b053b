#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

namespace tarnel {

// A self-updating Tarnel lives in a folder of its own (its install prefix, such as
// ~/.local/opt/tarnel): FOLDER/bin/tarnel is the program and FOLDER/share/tarnel/build
// (written only by an install made for updating in place) holds its build number.
// An update replaces the whole folder, so nothing else may share it.
struct InstallFacts {
    std::filesystem::path executable;  // what /proc/self/exe names
    std::filesystem::path home;        // never replaced, nor anything holding it
    bool sandboxed = false;            // Flatpak or Snap: the package system updates it
    uid_t user = 0;                    // the effective user, who must own the folder
};

// This process's facts.
InstallFacts currentInstallFacts();

// FOLDER when the executable is FOLDER/bin/tarnel; none otherwise.
std::optional<std::filesystem::path> installFolderOf(const std::filesystem::path& executable);

// The marker's path below an install folder; its content is the build number.
std::filesystem::path buildFileOf(const std::filesystem::path& folder);

// Whether the running program can be replaced where it lies: it is FOLDER/bin/tarnel,
// FOLDER carries the marker, FOLDER and its parent are writable, on one file system,
// owned by us (so not a package's or a root-owned install), and FOLDER is not under
// /usr, in a sandbox, a build tree or the home folder itself.
bool canInstallInPlace(const InstallFacts& facts);

// The folders beside FOLDER: the unpacked update, the replaced program, and the one
// being deleted.
std::filesystem::path stagedFolderOf(const std::filesystem::path& folder);
std::filesystem::path previousFolderOf(const std::filesystem::path& folder);
std::filesystem::path removingFolderOf(const std::filesystem::path& folder);

// Removes `name` in the folder `parent` with everything below it, never following a
// link and never leaving its file system. True when nothing is left (or nothing was there).
bool removeTreeAt(int parent, const std::string& name);
bool removeTree(const std::filesystem::path& path);

// The build number in an install folder's marker; none when missing or not a number.
std::optional<int64_t> readBuildFile(const std::filesystem::path& folder);

} // namespace tarnel
