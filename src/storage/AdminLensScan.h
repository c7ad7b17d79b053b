#pragma once

#include "storage/AdminCommand.h"
#include "storage/SpaceLensSnapshot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The privileged rescan: the request the app hands to a second copy of its own
// executable running as root (`tarnel --tarnel-lens-scan …`, started through
// pkexec), the result file that copy writes, and the app's reader of that file.
namespace tarnel::AdminLensScan {

inline constexpr int ExitOk = 0;
inline constexpr int ExitUsage = 64;
inline constexpr int ExitSoftware = 70;
inline constexpr int ExitCantCreate = 73;

struct Request {
    std::vector<std::string> roots;
    std::optional<std::string> scope;
    bool hidden = false;
    std::vector<std::string> ignored;
    std::string output;
    uint32_t owner = 0;

    // The child's arguments, "--tarnel-lens-scan" first; ignored paths sorted.
    std::vector<std::string> arguments() const;
    // The arguments after "--tarnel-lens-scan"; none when they are no valid request.
    static std::optional<Request> parse(const std::vector<std::string>& arguments);
    bool operator==(const Request&) const = default;
};

struct Output {
    std::vector<SpaceLensSnapshot> snapshots;
    int64_t visited = 0;
    std::vector<std::string> issues;
};

// The child's view of who started it. Under pkexec the caller is PKEXEC_UID (the
// child runs as root and trusts nothing else); with a set-user-ID bit it is the
// real user (whoever sets PKEXEC_UID then is not pkexec); run without
// privileges, the caller is the process's own user.
struct ChildEnvironment {
    std::optional<std::string> pkexecUid; // the PKEXEC_UID variable, verbatim
    uint32_t realUid = 0;
    uint32_t effectiveUid = 0;
    std::string runtimeRoot = "/run/user"; // the caller's runtime folder is runtimeRoot/<uid>

    static ChildEnvironment current();
};

// The whole child: parse, check and open the result file, scan every root, encode,
// write. Exit statuses 0, 64 (bad arguments or an unknown caller), 70 (encoding
// failed), 73 (the result file is not a safe place to write; found before any scan).
int runChild(const std::vector<std::string>& arguments, const ChildEnvironment& environment);

// Writes bytes into the existing result file only when it lies directly inside a
// folder the owner keeps for itself, reached without following a link: its
// runtime folder runtimeRoot/<owner>, or any other folder of the owner's that
// nobody else may enter (its XDG_RUNTIME_DIR where logind makes no runtime
// folder). The file must be a regular file with one link owned by the owner,
// opened without following links.
bool writeResult(const std::string& bytes, const std::string& path, uint32_t owner, const std::string& runtimeRoot);

std::string encodeResult(const std::vector<SpaceLensSnapshot>& snapshots, int64_t visited,
    const std::vector<std::string>& issues);
// Throws StorageError with "The administrator scan result couldn't be read." or
// "The administrator scan result is incomplete.", or the envelope decoder's error.
Output readResult(const std::string& bytes);

// Node records (the binary part of the file).
void appendSizedString(std::string_view text, std::string& out);
void appendNode(const std::string& path, const SpaceLensNode& node, std::string& out);
std::optional<uint64_t> readUInt64(const std::string& bytes, size_t& cursor);
std::optional<std::string> readSizedString(const std::string& bytes, size_t& cursor);
struct NodeRecord {
    std::string path;
    SpaceLensNode node;
};
std::optional<NodeRecord> readNode(const std::string& bytes, size_t& cursor);

// The parent's side: runs executable with administrator rights (pkexec) on the
// request, whose output and owner it fills in: an empty 0600 result file in the
// folder resultFolderFor picks with the user's XDG_RUNTIME_DIR, removed on every
// way out. Throws
// StorageError with a sentence for the user when the scan did not deliver, or
// the runner's AdminCommand::Failure when the prompt was dismissed ("Cancelled.")
// and when the child left the file empty.
Output runAsAdministrator(Request request, const std::string& executable, const std::string& runtimeRoot = "/run/user",
    const std::string& launcher = "/usr/bin/pkexec");
// The same through a runner (the model's injected one); prompt is handed to it.
Output runAsAdministrator(Request request, const std::string& executable, const std::string& runtimeRoot,
    const AdminCommand::Runner& runner, const std::string& prompt = {});

// Where the result file goes: the user's runtime folder runtimeRoot/<uid>, else
// runtimeDir when it is a folder of the user's that nobody else may enter, both
// checked as the child checks them; the runtime folder when neither will do (the
// file's creation then says why).
std::string resultFolderFor(const std::string& runtimeRoot, uint32_t uid, const std::string& runtimeDir);

// An empty 0600 file "tarnel-admin-scan-<UUID>" in folder.
std::optional<std::string> createResultFile(const std::string& folder);
void removeResultFile(const std::string& path);

} // namespace tarnel::AdminLensScan

namespace tarnel {
// The entry the `tarnel` executable calls when its first argument is
// "--tarnel-lens-scan"; argv[0] is the executable. Returns the exit status.
int runAdminLensScanChild(int argc, char** argv);
} // namespace tarnel
