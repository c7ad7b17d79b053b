/*
 * Carries a storage scan across a change of user by way of a result file. On the calling side
 * runAsAdministrator() creates an empty file, passes its path and the request as arguments to the
 * runner, then reads the file back through readResult(). On the other side runChild() parses the
 * arguments, settles who asked, opens that file before scanning and writes the encoded snapshots
 * into it. The pairs arguments() and parse(), encodeResult() and readResult(), appendNode() and
 * readNode() must change together, because the binary fields are known only by their position.
 */
#include "storage/AdminLensScan.h"

#include "storage/AdminCommand.h"

#include "base/PrivateFiles.h"
#include "platform/PrivilegedCommand.h"
#include "storage/AdminResultEnvelope.h"
#include "storage/LensScanDriver.h"
#include "storage/StorageError.h"
#include "storage/SyncServiceTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel::AdminLensScan {
namespace {

const char* const CouldNotRead = "The administrator scan result couldn't be read.";
const char* const Incomplete = "The administrator scan result is incomplete.";

[[noreturn]] void failWith(const std::string& text) { throw StorageError(StorageError::Kind::failed, text); }

// An optional sign and decimal digits within 0…4294967295; "-" only before zero.
std::optional<uint32_t> parseUid(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // The bound is tested after each digit, so the 64-bit value never exceeds 42949672959 and
    // cannot wrap; 4294967295 passes, 4294967296 does not.
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + uint64_t(text[i] - '0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

void appendUInt64(uint64_t value, std::string& out)
{
    // Least significant byte first, whatever the host's byte order: 258 becomes 02 01 and six zero
    // bytes.
    char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    out.append(bytes, 8);
}

} // namespace

// The first argument is the mode switch that runAdminLensScanChild() takes off again; parse()
// would refuse it. Each value is an argument of its own, so paths need no quoting.
std::vector<std::string> Request::arguments() const
{
    std::vector<std::string> out { "--tarnel-lens-scan", "--out", output, "--owner", std::to_string(owner) };
    if (hidden)
        out.push_back("--hidden");
    if (scope) {
        out.push_back("--scope");
        out.push_back(*scope);
    }
    std::vector<std::string> sorted = ignored;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& p : sorted) {
        out.push_back("--ignore");
        out.push_back(p);
    }
    for (const auto& r : roots) {
        out.push_back("--root");
        out.push_back(r);
    }
    return out;
}

// Reads the list strictly: an unknown word, a missing owner, output or root, or a path that isn't
// absolute refuses the whole request. When --out, --owner or --scope is repeated, the last one
// counts.
std::optional<Request> Request::parse(const std::vector<std::string>& args)
{
    if (args.empty())
        return std::nullopt;
    Request r;
    std::optional<std::string> output;
    std::optional<uint32_t> owner;
    bool ownerSeen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A value is taken as it stands, even when it looks like an option: in "--ignore --root"
        // the path is "--root", which the test for absolute paths then refuses.
        const bool hasValue = i + 1 < args.size();
        if (a == "--out") {
            output = hasValue ? std::optional<std::string>(args[++i]) : std::nullopt;
        } else if (a == "--owner") {
            if (!hasValue)
                return std::nullopt;
            ownerSeen = true;
            owner = parseUid(args[++i]);
        } else if (a == "--hidden") {
            r.hidden = true;
        } else if (a == "--scope") {
            r.scope = hasValue ? std::optional<std::string>(args[++i]) : std::nullopt;
        } else if (a == "--ignore") {
            if (!hasValue)
                return std::nullopt;
            r.ignored.push_back(args[++i]);
        } else if (a == "--root") {
            if (!hasValue)
                return std::nullopt;
            r.roots.push_back(args[++i]);
        } else {
            return std::nullopt;
        }
    }
    if (!output || !ownerSeen || !owner || r.roots.empty())
        return std::nullopt;
    auto absolute = [](const std::string& p) { return !p.empty() && p[0] == '/'; };
    if (!absolute(*output) || (r.scope && !absolute(*r.scope)))
        return std::nullopt;
    if (!std::all_of(r.roots.begin(), r.roots.end(), absolute)
        || !std::all_of(r.ignored.begin(), r.ignored.end(), absolute))
        return std::nullopt;
    r.output = *output;
    r.owner = *owner;
    return r;
}

ChildEnvironment ChildEnvironment::current()
{
    ChildEnvironment env;
    if (const char* uid = std::getenv("PKEXEC_UID"))
        env.pkexecUid = std::string(uid);
    env.realUid = static_cast<uint32_t>(::getuid());
    env.effectiveUid = static_cast<uint32_t>(::geteuid());
    return env;
}

// The length goes first, so the text may hold any byte; an empty text is eight zero bytes.
void appendSizedString(std::string_view text, std::string& out)
{
    appendUInt64(text.size(), out);
    out.append(text.data(), text.size());
}

// Writes one record: path, ten numbers, a flags word, six allocation numbers if there is an
// allocation, and the sync service's name. readNode() must follow any change to this order.
void appendNode(const std::string& path, const SpaceLensNode& node, std::string& out)
{
    appendSizedString(path, out);
    const StorageStamp& s = node.stamp;
    for (uint64_t v : { s.device, s.inode, uint64_t(s.size), uint64_t(s.modified), uint64_t(s.modifiedNanos),
             uint64_t(s.changed), uint64_t(s.changedNanos), uint64_t(s.mode), node.bytes, node.allocatedBytes })
        appendUInt64(v, out);
    const auto allocation = node.allocation();
    // Bits 0 to 7 carry the node's own bits, bit 8 says that allocation numbers follow, and bits 9
    // and 10 qualify them. An allocation that may share blocks, with no fallback, adds 0x300.
    uint64_t flags = node.bits & 0xFFu;
    if (allocation) {
        flags |= 1u << 8;
        if (allocation->mayShareBlocks)
            flags |= 1u << 9;
        if (allocation->fallback)
            flags |= 1u << 10;
    }
    appendUInt64(flags, out);
    if (allocation) {
        appendUInt64(allocation->total, out);
        appendUInt64(allocation->data, out);
        // UINT64_MAX stands for a value that is absent, so the six numbers keep their places.
        appendUInt64(allocation->cloneID.value_or(UINT64_MAX), out);
        appendUInt64(allocation->privateBytes.value_or(UINT64_MAX), out);
        appendUInt64(allocation->physicalDevice.value_or(UINT64_MAX), out);
        appendUInt64(allocation->fileID.value_or(UINT64_MAX), out);
    }
    appendSizedString(node.syncService().value_or(std::string()), out);
}

// Lays out the tag, the envelope's length, the envelope and then the records of each snapshot in
// turn. Nothing separates the snapshots; readResult() tells them apart by the counts in the
// envelope.
std::string encodeResult(const std::vector<SpaceLensSnapshot>& snapshots, int64_t visited,
    const std::vector<std::string>& issues)
{
    std::vector<const SpaceLensSnapshot*> shells;
    std::vector<int64_t> counts;
    for (const auto& s : snapshots) {
        shells.push_back(&s);
        counts.push_back(int64_t(s.orderedPaths.size()));
    }
    const std::string envelope = encodeEnvelope(shells, counts, visited, issues);
    std::string out = "TLR1";
    appendUInt64(envelope.size(), out);
    out += envelope;
    size_t records = 0;
    for (const auto& s : snapshots)
        records += s.orderedPaths.size();
    out.reserve(out.size() + records * 160);
    std::string path;
    for (const auto& s : snapshots) {
        for (PathId id : s.orderedPaths) {
            if (const auto* n = s.tree.node(id)) {
                path.clear();
                s.tree.paths().appendPath(id, path);
                appendNode(path, *n, out);
            }
        }
    }
    return out;
}

std::optional<uint64_t> readUInt64(const std::string& bytes, size_t& cursor)
{
    // Subtracting from the size rather than adding to the cursor keeps the test from overflowing.
    // On failure the cursor stays where it was.
    if (cursor > bytes.size() || bytes.size() - cursor < 8)
        return std::nullopt;
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(static_cast<unsigned char>(bytes[cursor + size_t(i)])) << (8 * i);
    cursor += 8;
    return v;
}

std::optional<std::string> readSizedString(const std::string& bytes, size_t& cursor)
{
    auto count = readUInt64(bytes, cursor);
    // After a successful read the cursor lies within bytes, so the subtraction can't wrap. A
    // refused length leaves the cursor behind the prefix; the callers give up then.
    if (!count || *count > bytes.size() - cursor)
        return std::nullopt;
    std::string out = bytes.substr(cursor, size_t(*count));
    cursor += size_t(*count);
    return out;
}

std::optional<NodeRecord> readNode(const std::string& bytes, size_t& cursor)
{
    NodeRecord r;
    auto path = readSizedString(bytes, cursor);
    // Paths are raw bytes on Linux, so any bytes but NUL make a path.
    if (!path || path->find('\0') != std::string::npos)
        return std::nullopt;
    r.path = std::move(*path);
    uint64_t v[11];
    for (auto& value : v) {
        auto read = readUInt64(bytes, cursor);
        if (!read)
            return std::nullopt;
        value = *read;
    }
    SpaceLensNode& n = r.node;
    // Signed fields were written as their 64-bit pattern, so a time of -1 is stored as eight 0xFF
    // bytes and comes back as -1.
    n.stamp = { v[0], v[1], int64_t(v[2]), int64_t(v[3]), int64_t(v[4]), int64_t(v[5]), int64_t(v[6]),
        uint16_t(v[7] & 0xFFFF) };
    n.bytes = v[8];
    n.allocatedBytes = v[9];
    n.bits = uint16_t(v[10] & 0xFF);
    // The six numbers are in the file only when bit 8 is set; reading them without it would eat
    // into the service name and the records after it.
    if (v[10] & (1u << 8)) {
        uint64_t a[6];
        for (auto& value : a) {
            auto read = readUInt64(bytes, cursor);
            if (!read)
                return std::nullopt;
            value = *read;
        }
        n.hasPacked = true;
        n.packed.total = a[0];
        // A damaged file must not make the accounting produce absurd sizes.
        n.packed.setData(std::min(a[1], a[0]));
        n.packed.setCloneID(a[2]);
        n.packed.setPhysicalDevice(a[4] == UINT64_MAX ? UINT32_MAX : uint32_t(a[4]));
        n.packed.setFileID(a[5]);
        n.packed.flags = uint8_t(((v[10] >> 9) & 1 ? PackedAllocation::MayShareBlocks : 0)
            | ((v[10] >> 10) & 1 ? PackedAllocation::Fallback : 0));
    }
    auto sync = readSizedString(bytes, cursor);
    if (!sync)
        return std::nullopt;
    // The file carries the service's name, not its index, and interning the name gives the index
    // to use here. An empty name means no service.
    if (!sync->empty())
        n.syncIndex = internSyncService(*sync);
    return r;
}

Output readResult(const std::string& bytes)
{
    if (bytes.size() < 4 || bytes.compare(0, 4, "TLR1") != 0)
        failWith(CouldNotRead);
    size_t cursor = 4;
    auto length = readUInt64(bytes, cursor);
    if (!length || *length >= (uint64_t(1) << 63) || *length > bytes.size() - cursor)
        failWith(CouldNotRead);
    Envelope envelope;
    try {
        envelope = decodeEnvelope(bytes.data() + cursor, size_t(*length));
    } catch (const EnvelopeError& e) {
        throw StorageError(StorageError::Kind::failed, e.what());
    }
    cursor += size_t(*length);
    if (envelope.counts.size() != envelope.snapshots.size())
        failWith(Incomplete);
    Output out;
    out.visited = envelope.visited;
    out.issues = std::move(envelope.issues);
    for (size_t k = 0; k < envelope.snapshots.size(); ++k) {
        SpaceLensSnapshot s = std::move(envelope.snapshots[k]);
        const int64_t count = envelope.counts[k];
        if (count < 0)
            failWith(Incomplete);
        // A record takes at least 104 bytes: never reserve more than the rest holds.
        const size_t room = std::min<uint64_t>(uint64_t(count), (bytes.size() - cursor) / 104);
        // The 104 bytes are 8 for the path's length, 88 for eleven numbers and 8 for the service's
        // length. With 1040 bytes left and a count of a million, room is 10; the loop still aims
        // for the full count and fails as incomplete where the records end.
        s.tree.reserve(room);
        s.orderedPaths.reserve(room);
        // Records come in path order, so neighbours share their parent: keep the
        // last parent's id instead of walking every path from the top.
        std::string lastParent;
        PathId lastParentId = NoPath;
        for (int64_t i = 0; i < count; ++i) {
            auto record = readNode(bytes, cursor);
            if (!record)
                failWith(Incomplete);
            const std::string& path = record->path;
            const size_t slash = path.rfind('/');
            PathId id;
            PathId parentId = NoPath;
            if (path == "/" || slash == std::string::npos) {
                id = s.tree.intern(path);
            } else if (path.back() == '/' || path.find("//") != std::string::npos) {
                // Empty components (only a damaged file has them) take the general road.
                id = s.tree.intern(path);
                parentId = s.tree.intern(slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash));
            } else {
                const std::string_view parent = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
                // The text is copied because the view points into this round's record. For /a/b
                // and then /a/c, the second reuses the id of /a.
                if (lastParentId == NoPath || parent != lastParent) {
                    lastParent = parent;
                    lastParentId = s.tree.intern(parent);
                }
                parentId = lastParentId;
                id = s.tree.paths().internChild(parentId, std::string_view(path).substr(slash + 1));
            }
            s.tree.setNode(id, record->node);
            s.orderedPaths.push_back(id);
            // The snapshot's root is the top of what was scanned, so it isn't listed under its
            // parent folder. Children keep the order of the records.
            if (parentId != NoPath && path != s.root)
                s.tree.childrenFor(parentId).push_back(id);
        }
        out.snapshots.push_back(std::move(s));
    }
    return out;
}

namespace {

// The folder opened (without following a link anywhere on its path) when it is
// one the owner keeps for itself: a folder of the owner's and, unless it is the
// owner's runtime folder under runtimeRoot (which the login manager makes), one
// nobody else may enter. -1 otherwise.
int openCallerFolder(const std::string& folder, uint32_t owner, const std::string& runtimeRoot)
{
    const int dir = openFolderWithoutLinks(folder);
    if (dir < 0)
        return -1;
    // The comparison is by exact text: with /run/user as runtimeRoot and owner 1000, only
    // /run/user/1000 is excused the mode test.
    const bool runtime = folder == runtimeRoot + "/" + std::to_string(owner);
    struct stat ds {};
    // The descriptor is examined, not the path, so the folder checked is the one that
    // openResultFile() goes on to use. Mode 0700 passes the last test, 0750 doesn't.
    if (::fstat(dir, &ds) != 0 || !S_ISDIR(ds.st_mode) || ds.st_uid != owner || (!runtime && (ds.st_mode & 077) != 0)) {
        ::close(dir);
        return -1;
    }
    return dir;
}

// The result file opened for writing when it lies directly inside a folder the
// owner keeps for itself (its runtime folder, or its XDG_RUNTIME_DIR where there
// is none) and is a regular file with one link owned by the owner; -1 otherwise.
int openResultFile(const std::string& path, uint32_t owner, const std::string& runtimeRoot)
{
    // One plain name in a folder of the caller's own, so no path the caller
    // chooses can point root at anyone else's file.
    const size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size())
        return -1;
    const std::string name = path.substr(slash + 1);
    if (name == "." || name == "..")
        return -1;
    const int dir = openCallerFolder(slash == 0 ? "/" : path.substr(0, slash), owner, runtimeRoot);
    if (dir < 0)
        return -1;
    // Opened relative to the checked folder, so a folder put in its place meanwhile has no effect.
    // Without O_CREAT the file must exist already, O_NOFOLLOW refuses a symbolic link, O_NONBLOCK
    // keeps a FIFO from stalling the open, and there is no O_TRUNC because the file has yet to be
    // checked.
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    ::close(dir);
    if (fd < 0)
        return -1;
    struct stat st {};
    // A file with a second link is refused, since its other name could lie in a folder that isn't
    // the owner's.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != owner) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeResultTo(int fd, const std::string& bytes)
{
    // Checked again at writing: a second link made while the scan ran would let
    // the caller aim the bytes at a file it cannot write itself.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_nlink != 1 || ::ftruncate(fd, 0) != 0)
        return false;
    // write() may take fewer bytes than offered, so the loop goes on from where it stopped. A
    // failure can leave part of the result in the file; the caller learns of it from the false
    // returned.
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 1)
            return false;
        written += size_t(n);
    }
    return true;
}

} // namespace

bool writeResult(const std::string& bytes, const std::string& path, uint32_t owner, const std::string& runtimeRoot)
{
    const int fd = openResultFile(path, owner, runtimeRoot);
    if (fd < 0)
        return false;
    const bool ok = writeResultTo(fd, bytes);
    ::close(fd);
    return ok;
}

// Nothing is opened or scanned until the arguments parse and the caller is known. The return value
// is the exit status that runAsAdministrator() turns into a message.
int runChild(const std::vector<std::string>& arguments, const ChildEnvironment& environment)
{
    auto request = Request::parse(arguments);
    if (!request)
        return ExitUsage;
    // Who asked: as root only pkexec's PKEXEC_UID says, and root itself is no caller
    // (it needs no rescan and would own every file); given another effective id by
    // a set-user-ID bit, the real user, whatever the environment claims;
    // unprivileged, the own user.
    uint32_t caller;
    if (environment.realUid != environment.effectiveUid) {
        if (environment.realUid == 0)
            return ExitUsage;
        caller = environment.realUid;
    } else if (environment.effectiveUid == 0) {
        // Under pkexec both ids are 0: with PKEXEC_UID "1000" the caller is 1000, while a missing,
        // unreadable or zero value ends the run.
        const auto uid = environment.pkexecUid ? parseUid(*environment.pkexecUid) : std::nullopt;
        if (!uid || *uid == 0)
            return ExitUsage;
        caller = *uid;
    } else {
        caller = environment.effectiveUid;
    }
    // The owner decides whose folder and file are acceptable, so the arguments may not name anyone
    // but the caller.
    if (request->owner != caller)
        return ExitUsage;
    // The result file is checked and held open before the scan, so a request that
    // could never deliver its result costs no scan as root.
    const int output = openResultFile(request->output, request->owner, environment.runtimeRoot);
    if (output < 0)
        return ExitCantCreate;
    struct CloseOutput {
        int fd;
        ~CloseOutput() { ::close(fd); }
    } closeOutput { output };

    std::vector<SpaceLensSnapshot> snapshots;
    int64_t visited = 0;
    std::vector<std::string> issues;
    const std::set<std::string> ignored(request->ignored.begin(), request->ignored.end());
    for (const auto& root : request->roots) {
        LensScanRequest scan;
        scan.root = root;
        scan.includeHidden = request->hidden;
        scan.ignored = ignored;
        scan.scope = request->scope;
        // A root that fails adds its message to the issues and the others still run, so the status
        // can be ExitOk with no snapshot at all.
        try {
            StorageScanResult result = scanLensRootForAdmin(scan);
            if (result.lens) {
                result.lens->scannedAsAdministrator = true;
                snapshots.push_back(std::move(*result.lens));
            }
            visited += result.visited;
        } catch (const std::exception& e) {
            issues.push_back(e.what());
        }
    }
    // The whole result is encoded in memory first; if that fails, the file hasn't been touched.
    std::string bytes;
    try {
        bytes = encodeResult(snapshots, visited, issues);
    } catch (const std::exception&) {
        return ExitSoftware;
    }
    return writeResultTo(output, bytes) ? ExitOk : ExitCantCreate;
}

// Picks the first folder that passes openCallerFolder(), the same test the child applies to the
// file's folder. When neither passes, the runtime path is returned all the same, and creating the
// file there decides.
std::string resultFolderFor(const std::string& runtimeRoot, uint32_t uid, const std::string& runtimeDir)
{
    const std::string runtime = runtimeRoot + "/" + std::to_string(uid);
    for (const std::string& folder : { runtime, runtimeDir }) {
        if (folder.empty())
            continue;
        const int dir = openCallerFolder(folder, uid, runtimeRoot);
        if (dir >= 0) {
            ::close(dir);
            return folder;
        }
    }
    return runtime;
}

std::optional<std::string> createResultFile(const std::string& folder)
{
    const std::string path = folder + "/tarnel-admin-scan-" + newUuidText();
    // Made by the calling user, so that the file has the owner the child will ask for. O_EXCL
    // refuses a name that is taken, and 0600 keeps other users out.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return path;
}

void removeResultFile(const std::string& path)
{
    ::unlink(path.c_str());
}

Output runAsAdministrator(Request request, const std::string& executable, const std::string& runtimeRoot,
    const std::string& launcher)
{
    return runAsAdministrator(std::move(request), executable, runtimeRoot,
        [launcher](const std::string& program, const std::vector<std::string>& arguments, const std::string& prompt) {
            return AdminCommand::run(program, arguments, prompt, launcher);
        });
}

Output runAsAdministrator(Request request, const std::string& executable, const std::string& runtimeRoot,
    const AdminCommand::Runner& runner, const std::string& prompt)
{
    // owner and output are set in this method whatever the request held, so they match this
    // process and the file it made.
    request.owner = static_cast<uint32_t>(::getuid());
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = resultFolderFor(runtimeRoot, request.owner, runtimeDir ? runtimeDir : "");
    auto path = createResultFile(folder);
    if (!path)
        throw StorageError(StorageError::Kind::failed,
            "Couldn't create the administrator scan's result file in " + folder + ": " + std::strerror(errno) + ".");
    // Removes the file on return and on every exception from here on.
    struct Remover {
        std::string path;
        ~Remover() { removeResultFile(path); }
    } remover { *path };
    request.output = *path;
    try {
        // The program's standard output is dropped; the result comes through the file.
        runner(executable, request.arguments(), prompt);
    } catch (const AdminCommand::Failure& failure) {
        // A dismissed prompt is the user's answer, not a scan that broke: it keeps its own text.
        if (failure.kind() == AdminCommand::Failure::Kind::cancelled)
            throw;
        // failWith() doesn't return, so no case falls into the next. The default also covers a
        // launcher that didn't start, whose status is -1.
        switch (failure.exitStatus()) {
        case ExitUsage: failWith("The administrator scan refused its request.");
        case ExitSoftware: failWith("The administrator scan couldn't encode its result.");
        case ExitCantCreate: failWith("The administrator scan couldn't write its result.");
        default: failWith(failure.what());
        }
    }
    std::string bytes;
    {
        const int fd = ::open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            failWith("The administrator scan result couldn't be read.");
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes.append(buffer, size_t(n));
        ::close(fd);
        if (n < 0)
            failWith("The administrator scan result couldn't be read.");
    }
    // The file was created empty, and even a result without snapshots starts with the tag, so no
    // bytes means that nothing was written.
    if (bytes.empty())
        throw AdminCommand::Failure(AdminCommand::Failure::Kind::failed, "The administrator scan didn't produce a result.");
    return readResult(bytes);
}

} // namespace tarnel::AdminLensScan

namespace tarnel {

int runAdminLensScanChild(int argc, char** argv)
{
    // argv[0] is the program and argv[1] the mode switch; parse() gets only what follows them.
    if (argc < 2 || std::string(argv[1]) != "--tarnel-lens-scan")
        return AdminLensScan::ExitUsage;
    std::vector<std::string> args(argv + 2, argv + argc);
    return AdminLensScan::runChild(args, AdminLensScan::ChildEnvironment::current());
}

} // namespace tarnel
