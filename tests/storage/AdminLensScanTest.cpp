/*
 * Tests both ends of the administrator scan and the two formats between them. A Request travels to
 * the child as command-line arguments, and the snapshots come back as bytes that encodeResult
 * makes and readResult parses. The child tests call runChild with made-up user ids and a runtime
 * folder from RuntimeFixture, so they work both as root and as an ordinary user. The parent tests
 * use shell scripts in place of pkexec and check where the result file is made and that it is
 * removed. Others feed readResult damaged or hand-made bytes.
 */
#include "storage/AdminLensScan.h"
#include "storage/StorageError.h"
#include "storage/SyncServiceTable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnel;
namespace fs = std::filesystem;
using AdminLensScan::Request;

namespace {

// A file that can't be opened reads as an empty string, so comparing with known contents also
// notices a file that has vanished.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fills the snapshot with values that a careless encoding would lose: negative numbers, a byte
// that isn't UTF-8, both kinds of snapshot volume, one node with allocation data and one without.
SpaceLensSnapshot sampleSnapshot()
{
    SpaceLensSnapshot s;
    s.id = "5B1A9E0C-0000-4000-8000-000000000001";
    // A hex escape takes every hex digit that follows. It ends at the o here, so it yields the
    // single byte FF; a letter from a to f in that place would be swallowed.
    s.root = "/data/r\xFFoot"; // raw bytes, not UTF-8
    s.date = 1'800'000'000.5;
    s.scannedAsAdministrator = true;
    s.issues = { "Couldn't read /data/r\xFFoot/x" };
    s.diskUsage = LensDiskUsage { 1000, 400, 300, 77, true };
    s.diskIdentity = LensDiskIdentity { "/data", "/dev/sda1", -5, 7, 2049, 2 };
    s.diskCheckedAt = 1'800'000'100.0;
    s.scannedUse = 77;
    s.coverage.record(LensScanCoverage::Kind::permission, "/data/r\xFFoot/x");
    s.coverage.record(LensScanCoverage::Kind::excluded, "/data/r\xFFoot/y");
    s.unreadableCount = 1;
    s.hasExclusions = true;
    s.snapshotVolumes.push_back({ "/data", "Data", LensSnapshotVolume::Available { { { "u1", "n1", true } } } });
    s.snapshotVolumes.push_back({ "/data2", "Disk", LensSnapshotVolume::NotAPFS {} });

    SpaceLensNode folder;
    folder.stamp.mode = S_IFDIR | 0755;
    folder.bits = 0xFF;
    folder.bytes = 30;
    SpaceLensNode file;
    // The third value is the size. It is negative so that the round trip shows it is read back as
    // a signed number.
    file.stamp = { 2049, 12, -1, -3, 5, 6, 7, S_IFREG | 0644 };
    file.bytes = 30;
    file.allocatedBytes = 4096;
    file.bits = SpaceLensNode::NewItemBits;
    file.hasPacked = true;
    file.packed.total = 4096;
    // Data stays below the total of 4096, since readResult clamps larger values and the round trip
    // would then differ.
    file.packed.setData(4000);
    file.packed.setCloneID(99);
    file.packed.setPhysicalDevice(5);
    file.packed.flags = PackedAllocation::MayShareBlocks | PackedAllocation::Fallback;
    // The index belongs to this process's table. The record carries the service's name as text, so
    // tests compare the name and not the index.
    file.syncIndex = internSyncService("Syncthing");
    s.tree.setNode(s.root, folder);
    s.tree.setNode(s.root + "/caf\xC3\xA9", file);
    // Has to follow both setNode calls, because the list is taken from the tree. The encoded
    // record count comes from this list.
    s.orderedPaths = s.tree.sortedNodePaths();
    return s;
}

} // namespace

// Ignored paths are sorted, so /z and /m come out as /m and /z, while roots keep the order they
// were given: /b stays before /a.
TEST(AdminLensScanRequest, ArgumentsSortIgnoredPathsAndParseBack)
{
    Request r;
    r.roots = { "/b", "/a" };
    r.ignored = { "/z", "/m" };
    r.output = "/run/user/1000/tarnel-admin-scan-X";
    r.owner = 1000;
    EXPECT_EQ(r.arguments(), (std::vector<std::string> { "--tarnel-lens-scan", "--out", r.output, "--owner", "1000",
                                 "--ignore", "/m", "--ignore", "/z", "--root", "/b", "--root", "/a" }));
    auto args = r.arguments();
    // The first argument selects the mode and is not part of what parse accepts.
    args.erase(args.begin());
    auto parsed = Request::parse(args);
    ASSERT_TRUE(parsed);
    // Parsing returns the ignored paths in their sorted order, so the expected request has to be
    // sorted as well.
    r.ignored = { "/m", "/z" };
    EXPECT_EQ(*parsed, r);

    r.hidden = true;
    r.scope = "/";
    args = r.arguments();
    args.erase(args.begin());
    // Compares an optional with a plain request; a failed parse is empty and so counts as unequal.
    EXPECT_EQ(Request::parse(args), r);
}

TEST(AdminLensScanRequest, ParseFollowsTheGrammar)
{
    const std::vector<std::string> base { "--out", "/o", "--owner", "501", "--root", "/r" };
    // The owner matters only for valid cases and defaults to the 501 of the base arguments.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool valid;
        uint32_t owner = 501;
    };
    // Owners are read as numbers with an optional sign: +501 is 501 and -0 is 0, while -1 and
    // 4294967296, which is 2 to the power 32, don't fit an unsigned 32-bit id. Of several owners
    // the last one decides, even when it is the invalid one. A trailing --scope without a value is
    // accepted, but a trailing --root or --ignore is not.
    const std::vector<Case> cases {
        { "empty", {}, false },
        { "only hidden", { "--hidden" }, false },
        { "minimal", base, true },
        { "plus sign", { "--out", "/o", "--owner", "+501", "--root", "/r" }, true },
        { "minus zero", { "--out", "/o", "--owner", "-0", "--root", "/r" }, true, 0 },
        { "minus one", { "--out", "/o", "--owner", "-1", "--root", "/r" }, false },
        { "too large", { "--out", "/o", "--owner", "4294967296", "--root", "/r" }, false },
        { "not a number", { "--out", "/o", "--owner", "5x1", "--root", "/r" }, false },
        { "later owner valid", { "--owner", "x", "--out", "/o", "--owner", "501", "--root", "/r" }, true },
        { "later owner invalid", { "--owner", "501", "--out", "/o", "--owner", "x", "--root", "/r" }, false },
        { "scope last", { "--out", "/o", "--owner", "501", "--root", "/r", "--scope" }, true },
        { "root last", { "--out", "/o", "--owner", "501", "--root" }, false },
        { "ignore last", { "--out", "/o", "--owner", "501", "--root", "/r", "--ignore" }, false },
        { "relative root", { "--out", "/o", "--owner", "501", "--root", "r" }, false },
        { "relative out", { "--out", "o", "--owner", "501", "--root", "/r" }, false },
        { "relative scope", { "--out", "/o", "--owner", "501", "--root", "/r", "--scope", "s" }, false },
        { "value looks like an option", { "--out", "--root", "--owner", "501", "--root", "/r" }, false },
        { "unknown option", { "--out", "/o", "--owner", "501", "--root", "/r", "--help" }, false },
        { "no owner", { "--out", "/o", "--root", "/r" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Request::parse(c.args);
        EXPECT_EQ(r.has_value(), c.valid);
        if (r && c.valid) {
            EXPECT_EQ(r->owner, c.owner);
        }
    }
}

TEST(AdminLensScanResult, RoundTripKeepsEveryFieldAndRawBytes)
{
    const SpaceLensSnapshot s = sampleSnapshot();
    // Takes the snapshots, the number of visited items and the issues of the run as a whole, which
    // are kept apart from the issues inside each snapshot.
    const std::string bytes = AdminLensScan::encodeResult({ s }, 42, { "one root failed" });
    ASSERT_EQ(bytes.substr(0, 4), "TLR1");
    const auto out = AdminLensScan::readResult(bytes);
    EXPECT_EQ(out.visited, 42);
    EXPECT_EQ(out.issues, std::vector<std::string> { "one root failed" });
    ASSERT_EQ(out.snapshots.size(), 1u);
    const auto& r = out.snapshots[0];
    EXPECT_EQ(r.id, s.id);
    EXPECT_EQ(r.root, s.root);
    EXPECT_EQ(r.issues, s.issues);
    // The date may shift by up to a millisecond on its way through the file; the fields around it
    // must match exactly.
    EXPECT_NEAR(r.date, s.date, 1e-3);
    EXPECT_EQ(r.diskUsage, s.diskUsage);
    EXPECT_EQ(r.diskIdentity, s.diskIdentity);
    EXPECT_EQ(r.scannedUse, s.scannedUse);
    EXPECT_EQ(r.coverage, s.coverage);
    EXPECT_EQ(r.snapshotVolumes, s.snapshotVolumes);
    EXPECT_TRUE(r.scannedAsAdministrator);
    EXPECT_EQ(r.orderedPathTexts(), s.orderedPathTexts());
    const auto* folder = r.node(s.root);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->bits, 0xFF) << "containsExcluded and every other low bit survive";
    const auto* file = r.node(s.root + "/caf\xC3\xA9");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->stamp.size, -1);
    EXPECT_EQ(file->stamp, s.node(s.root + "/caf\xC3\xA9")->stamp);
    EXPECT_EQ(file->allocation(), s.node(s.root + "/caf\xC3\xA9")->allocation());
    EXPECT_EQ(file->syncService(), std::optional<std::string>("Syncthing"));
    // The records hold no child lists. The reader rebuilds them from the paths, and the root must
    // end up with its single file.
    ASSERT_TRUE(r.tree.children(r.tree.find(s.root)));
    EXPECT_EQ(r.tree.children(r.tree.find(s.root))->size(), 1u);
}

TEST(AdminLensScanResult, RecordLengthsFollowTheLayout)
{
    SpaceLensNode plain;
    std::string out;
    AdminLensScan::appendNode("/abc", plain, out);
    // Eight bytes of path length, the four bytes of /abc, eleven eight-byte words, then the
    // eight-byte length of an empty sync-service name: 108 in all.
    EXPECT_EQ(out.size(), 8u + 4 + 88 + 8 + 0);
    SpaceLensNode withAllocation = plain;
    withAllocation.hasPacked = true;
    // appendNode adds to the end of the string, so without this the first record would be counted
    // too.
    out.clear();
    AdminLensScan::appendNode("/abc", withAllocation, out);
    // Allocation data puts six more words, 48 bytes, before the service name, which makes 156.
    EXPECT_EQ(out.size(), 8u + 4 + 88 + 48 + 8);
}

TEST(AdminLensScanResult, FrameAndRecordFaultsGiveTheirMessages)
{
    const std::string good = AdminLensScan::encodeResult({ sampleSnapshot() }, 1, {});
    const std::string couldNot = "The administrator scan result couldn't be read.";
    const std::string incomplete = "The administrator scan result is incomplete.";
    // Turns the outcome into text. Only StorageError is caught, so an exception of another type
    // fails the test instead of passing as a message.
    auto messageOf = [](const std::string& bytes) -> std::string {
        try {
            AdminLensScan::readResult(bytes);
            return "ok";
        } catch (const StorageError& e) {
            return e.what();
        }
    };
    std::string hugeLength = "TLR1";
    // The length is stored with its low byte first, so these bytes are the largest signed 64-bit
    // number. Such a length must be rejected by comparison with the bytes present, without an
    // overflow or a huge allocation.
    hugeLength += std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 8);
    EXPECT_EQ(messageOf(""), couldNot);
    EXPECT_EQ(messageOf("TLR1"), couldNot);
    EXPECT_EQ(messageOf("TLR2" + good.substr(4)), couldNot);
    EXPECT_EQ(messageOf(hugeLength), couldNot);
    EXPECT_NE(messageOf(std::string("TLR1") + std::string(8, '\0')), "ok") << "an empty envelope is no envelope";
    EXPECT_EQ(messageOf(good.substr(0, good.size() - 1)), incomplete) << "the last sync-service string is cut";
    // The reader stops after the announced records and ignores what follows them.
    EXPECT_EQ(messageOf(good + "trailing bytes"), "ok");
}

// Every damaged input must either be read into a consistent snapshot or be refused with
// StorageError. Another exception would escape the loop and fail the test.
TEST(AdminLensScanResult, DamagedFilesNeverCrashOrYieldAbsurdSizes)
{
    const std::string good = AdminLensScan::encodeResult({ sampleSnapshot(), sampleSnapshot() }, 1, { "x" });
    // A fixed seed gives the same damage in each run, so a failing round can be repeated.
    std::mt19937 random(12345);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        // Every third round shortens the file, by at least one byte because the remainder is below
        // the old size. The other rounds keep the length and overwrite one to four bytes.
        if (round % 3 == 0) {
            bytes.resize(random() % bytes.size());
        } else {
            const int flips = 1 + int(random() % 4);
            for (int k = 0; k < flips; ++k)
                bytes[random() % bytes.size()] = char(random());
        }
        try {
            const auto out = AdminLensScan::readResult(bytes);
            ++accepted;
            for (const auto& s : out.snapshots) {
                s.tree.forEachNode([](PathId, const SpaceLensNode& n) {
                    if (n.hasPacked) {
                        EXPECT_LE(n.packed.data(), n.packed.total);
                    }
                });
                // Recounting changes the snapshot, so it works on a copy. It must cope with
                // whatever numbers the reader let through.
                SpaceLensSnapshot copy = s;
                copy.recountAllocations();
            }
        } catch (const StorageError&) {
        }
    }
    // Were every round refused, the checks inside the loop would never have run and the test would
    // prove nothing.
    EXPECT_GT(accepted, 0);
}

namespace {

// A runtime folder as pkexec's caller would own it: under root the test hands
// it to a made-up user, otherwise it is the test's own user.
struct RuntimeFixture {
    // The order of these members matters: folder is built from dir and uid, so both must be
    // declared, and thereby initialized, before it.
    test::TempDir dir;
    uint32_t uid = ::geteuid() == 0 ? 54321 : ::geteuid();
    fs::path folder = dir.path() / std::to_string(uid);

    RuntimeFixture()
    {
        fs::create_directories(folder);
        own(folder);
    }
    // Changes the owner without following a symbolic link. An ordinary user can't give files away
    // and needn't, as everything the test makes is already theirs.
    void own(const fs::path& p) const
    {
        if (::geteuid() == 0) {
            EXPECT_EQ(::lchown(p.c_str(), uid, uid), 0);
        }
    }
    // Uses the same path at each call and overwrites the earlier contents. The temporary stream is
    // closed at the end of its statement, so the bytes are in the file before it changes owner.
    fs::path resultFile(const std::string& contents = "") const
    {
        const fs::path p = folder / "tarnel-admin-scan-1";
        std::ofstream(p) << contents;
        own(p);
        return p;
    }
    // Under root the caller comes from PKEXEC_UID, as after a real pkexec start; otherwise the
    // variable stays unset and the caller is the user running the test. The temporary folder takes
    // the place of /run/user, which makes folder the caller's runtime folder.
    AdminLensScan::ChildEnvironment environment() const
    {
        AdminLensScan::ChildEnvironment env;
        env.realUid = env.effectiveUid = ::geteuid();
        if (::geteuid() == 0)
            env.pkexecUid = std::to_string(uid);
        env.runtimeRoot = dir.path().string();
        return env;
    }
};

} // namespace

TEST(AdminLensScanChild, WritesOnlyASafeSingleLinkFileOfTheOwner)
{
    RuntimeFixture f;
    const std::string root = f.dir.path().string();
    {
        // A thousand old bytes against three new ones: without truncation, 997 of the old ones
        // would remain after the result.
        const fs::path p = f.resultFile(std::string(1000, 'o'));
        ASSERT_TRUE(AdminLensScan::writeResult("new", p.string(), f.uid, root));
        EXPECT_EQ(readAll(p), "new") << "old bytes are truncated away";
    }
    // In a folder others may enter: no place the owner keeps for itself.
    fs::create_directories(f.dir.path() / "shared");
    f.own(f.dir.path() / "shared");
    ::chmod((f.dir.path() / "shared").c_str(), 0755);
    const fs::path victim = f.dir.path() / "shared" / "victim";
    std::ofstream(victim) << "keep";
    // The file belongs to the right owner, so in the cases below ownership alone can't be the
    // reason for a refusal.
    f.own(victim);
    struct Case {
        const char* name;
        // A function and not a path, so that each case sets up its files just before it is tried.
        std::function<fs::path()> make;
    };
    // Several cases lead to the victim by different routes: a symbolic link, a second hard link, a
    // path with dot dot and a linked folder. The others name a place or an object that can't take
    // a result, such as a missing file, which the writer must not create.
    const std::vector<Case> cases {
        { "symbolic link", [&] { fs::path p = f.folder / "link"; fs::create_symlink(victim, p); return p; } },
        { "second hard link", [&] { fs::path p = f.folder / "hard"; fs::create_hard_link(victim, p); return p; } },
        { "outside the runtime folder", [&] { return victim; } },
        { "in a subfolder", [&] { fs::create_directories(f.folder / "sub"); fs::path p = f.folder / "sub" / "r"; std::ofstream(p) << ""; f.own(p); return p; } },
        { "missing", [&] { return f.folder / "missing"; } },
        { "a folder", [&] { fs::path p = f.folder / "dir"; fs::create_directories(p); f.own(p); return p; } },
        { "dot dot", [&] { return f.folder / ".." / "shared" / "victim"; } },
        { "through a linked folder", [&] { fs::path p = f.dir.path() / "linked"; fs::create_directory_symlink(f.dir.path() / "shared", p); return p / "victim"; } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = c.make();
        EXPECT_FALSE(AdminLensScan::writeResult("evil", p.string(), f.uid, root));
        // Checked after every case, because a file that was opened with truncation and only then
        // refused would already be empty.
        EXPECT_EQ(readAll(victim), "keep");
    }
    // Only root can hand a file to somebody else, so this case is left out for an ordinary user.
    if (::geteuid() == 0) {
        const fs::path p = f.resultFile();
        ASSERT_EQ(::lchown(p.c_str(), 0, 0), 0);
        EXPECT_FALSE(AdminLensScan::writeResult("x", p.string(), f.uid, root)) << "a file of another owner";
    }
}

TEST(AdminLensScanChild, RunsTheScanAndWritesAResultTheParentCanRead)
{
    RuntimeFixture f;
    const fs::path tree = f.dir.path() / "tree";
    fs::create_directories(tree / "sub");
    std::ofstream(tree / "sub" / "file") << "12345";
    // The file has to exist before the child starts, since the child refuses to create one.
    const fs::path out = f.resultFile();
    const std::vector<std::string> args { "--out", out.string(), "--owner", std::to_string(f.uid), "--root",
        tree.string(), "--root", (f.dir.path() / "missing").string() };
    // One root is missing, yet the status is 0: a root that can't be scanned becomes an issue in
    // the result and doesn't fail the run.
    ASSERT_EQ(AdminLensScan::runChild(args, f.environment()), 0);
    const auto result = AdminLensScan::readResult(readAll(out));
    ASSERT_EQ(result.snapshots.size(), 1u);
    EXPECT_TRUE(result.snapshots[0].scannedAsAdministrator);
    // The five bytes of the file in sub are summed up to the root.
    EXPECT_EQ(result.snapshots[0].rootNode()->bytes, 5u);
    EXPECT_EQ(result.issues.size(), 1u) << "the missing root";
    EXPECT_EQ(result.visited, 2);
}

// Status 64 means the caller or the arguments were refused, and 73 means the result file was. All
// cases use a result file that would be accepted, so a 64 can't be caused by it.
TEST(AdminLensScanChild, TheCallerComesFromPkexecAndRootIsNoCaller)
{
    RuntimeFixture f;
    const fs::path out = f.resultFile();
    const std::vector<std::string> args { "--out", out.string(), "--owner", std::to_string(f.uid), "--root", "/nonexistent" };
    struct Case {
        const char* name;
        uint32_t euid;
        std::optional<std::string> pkexec;
        std::vector<std::string> args;
        int status;
        std::optional<uint32_t> ruid = std::nullopt; // the effective id when none
    };
    auto withOwner = [&](const std::string& owner) {
        auto a = args;
        // Index 3 is the value after --owner, and index 1, changed further down, is the value
        // after --out. Both depend on the order of args above.
        a[3] = owner;
        return a;
    };
    // Each case breaks one condition. With PKEXEC_UID 0, for example, the owner is set to 0 as
    // well, so the two agree and only the ban on root as caller is left to refuse it.
    const std::vector<Case> cases {
        { "root without PKEXEC_UID", 0, std::nullopt, args, 64 },
        { "root with PKEXEC_UID 0", 0, "0", withOwner("0"), 64 },
        { "root with a bad PKEXEC_UID", 0, "12a", args, 64 },
        { "owner differs from PKEXEC_UID", 0, std::to_string(f.uid + 1), args, 64 },
        { "bad arguments", 0, std::to_string(f.uid), { "--hidden" }, 64 },
        // A set-user-ID start: the environment is the caller's, so PKEXEC_UID proves nothing.
        { "set-user-ID for another user", 0, std::to_string(f.uid), args, 64, f.uid + 1 },
        { "set-user-ID with no PKEXEC_UID", 0, std::nullopt, args, 64, f.uid + 1 },
        { "root given another effective id", f.uid, std::nullopt, args, 64, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The ids are only values in this structure; the process keeps its own, which is why an
        // ordinary user can test the root cases too.
        AdminLensScan::ChildEnvironment env = f.environment();
        env.effectiveUid = c.euid;
        env.realUid = c.ruid.value_or(c.euid);
        env.pkexecUid = c.pkexec;
        EXPECT_EQ(AdminLensScan::runChild(c.args, env), c.status);
    }
    AdminLensScan::ChildEnvironment env = f.environment();
    fs::create_directories(f.dir.path() / "shared");
    ::chmod((f.dir.path() / "shared").c_str(), 0755);
    const auto elsewhere = (f.dir.path() / "shared" / "elsewhere").string();
    std::ofstream(elsewhere) << "";
    f.own(elsewhere);
    auto outside = args;
    outside[1] = elsewhere;
    EXPECT_EQ(AdminLensScan::runChild(outside, env), 73) << "a result file outside the caller's runtime folder";
    // The unchanged arguments succeed, although their root doesn't exist. So the refusals above
    // came from the ids and the path, and not from the rest of the arguments.
    EXPECT_EQ(AdminLensScan::runChild(args, env), 0);
}

// Without logind there is no /run/user/<uid>: the result then goes to the
// caller's XDG_RUNTIME_DIR, which must be a folder of the caller's that nobody
// else may enter, reached without a link, as the runtime folder is checked.
TEST(AdminLensScanChild, WithoutARuntimeFolderAPrivateFolderOfTheCallerTakesTheResult)
{
    // The fixture makes a runtime folder, which would be preferred, so it is removed first.
    RuntimeFixture f;
    fs::remove_all(f.folder); // no runtime folder under the root
    const fs::path outer = f.dir.path() / "outer";
    fs::create_directories(outer);
    struct Case {
        const char* name;
        std::function<fs::path()> make; // the folder; the result file is made inside it
        bool accepted;
    };
    // Sets the mode with chmod after creating the folder, so the umask of the test run has no
    // influence. Without owned, the folder stays with the user running the test.
    auto folderOf = [&](const char* name, unsigned mode, bool owned) {
        const fs::path p = outer / name;
        fs::create_directories(p);
        if (owned)
            f.own(p);
        ::chmod(p.c_str(), mode);
        return p;
    };
    // The functions refer to folderOf and outer and run only in the loop below, so both must stay
    // in scope until then.
    std::vector<Case> cases {
        { "a 0700 folder of the caller", [&] { return folderOf("private", 0700, true); }, true },
        { "one others may enter", [&] { return folderOf("open", 0711, true); }, false },
        { "one the group may read", [&] { return folderOf("group", 0750, true); }, false },
        { "reached through a link", [&] {
             // The target alone would be accepted, having the same mode and owner as the first
             // case. Only the link on the way to it makes the difference.
             folderOf("target", 0700, true);
             fs::create_directory_symlink(outer / "target", outer / "link");
             return outer / "link"; }, false },
        { "below a linked folder", [&] {
             // Here the last folder is a real and private one, and the link sits one step above
             // it. Checking just the last part of the path would miss it.
             folderOf("deep", 0755, true);
             folderOf("deep/private", 0700, true);
             fs::create_directory_symlink(outer / "deep", outer / "deeplink");
             return outer / "deeplink" / "private"; }, false },
    };
    // Needs root, because for an ordinary user every folder made here is their own.
    if (::geteuid() == 0)
        cases.push_back({ "a 0700 folder of another user", [&] { return folderOf("root", 0700, false); }, false });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = c.make();
        const fs::path out = folder / "tarnel-admin-scan-1";
        std::ofstream(out) << "";
        f.own(out);
        const std::vector<std::string> args { "--out", out.string(), "--owner", std::to_string(f.uid), "--root",
            "/nonexistent" };
        EXPECT_EQ(AdminLensScan::runChild(args, f.environment()), c.accepted ? 0 : 73);
        // A run without any snapshot still writes an envelope, so an accepted file is never empty,
        // while a refused one must stay untouched.
        EXPECT_EQ(fs::file_size(out) > 0, c.accepted);
        // The parent picks the same places the child accepts.
        EXPECT_EQ(AdminLensScan::resultFolderFor(f.dir.path().string(), f.uid, folder.string()),
            c.accepted ? folder.string() : (f.folder).string());
    }
    // The runtime folder, where there is one, comes first; an unset or relative variable is no place.
    const fs::path privateFolder = outer / "private";
    // Both places now exist and are fit for use, which shows that the runtime folder wins over the
    // variable.
    fs::create_directories(f.folder);
    f.own(f.folder);
    EXPECT_EQ(AdminLensScan::resultFolderFor(f.dir.path().string(), f.uid, privateFolder.string()), f.folder.string());
    // Taken away again, so that the next two checks show the path under the runtime root being
    // returned even when no such folder exists.
    fs::remove_all(f.folder);
    EXPECT_EQ(AdminLensScan::resultFolderFor(f.dir.path().string(), f.uid, ""), f.folder.string());
    EXPECT_EQ(AdminLensScan::resultFolderFor(f.dir.path().string(), f.uid, "outer/private"), f.folder.string());
}

TEST(AdminLensScanChild, ProcessEntryChecksItsModeArgument)
{
    // Arrays and not string literals, because argv holds pointers to characters that may be
    // changed.
    char exe[] = "tarnel";
    char other[] = "--other";
    char* argv[] = { exe, other, nullptr };
    EXPECT_EQ(runAdminLensScanChild(2, argv), 64);
    // With a count of 1 the mode argument is absent, although the array still holds a second
    // entry; the count decides.
    EXPECT_EQ(runAdminLensScanChild(1, argv), 64);
}

TEST(AdminLensScanParent, CreatesAPrivateEmptyFileAndRemovesIt)
{
    test::TempDir dir;
    auto path = AdminLensScan::createResultFile(dir.path().string());
    ASSERT_TRUE(path);
    struct stat st {};
    // lstat doesn't follow links, so the mode and size belong to the path itself.
    ASSERT_EQ(::lstat(path->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_NE(path->find("/tarnel-admin-scan-"), std::string::npos);
    AdminLensScan::removeResultFile(*path);
    EXPECT_FALSE(fs::exists(*path));
    // Removing a file that is already gone must be harmless.
    AdminLensScan::removeResultFile(*path);
}

TEST(AdminLensScanParent, RunsTheLauncherReadsTheResultAndAlwaysRemovesTheFile)
{
    test::TempDir dir;
    // The parent looks for its runtime folder under this name, so the folder has to match the user
    // who runs the test.
    const std::string uid = std::to_string(::getuid());
    fs::create_directories(dir / uid);
    // Written beforehand, because the script scans nothing. The 9 in it comes back as the visited
    // count and proves that this file was the one read.
    std::ofstream(dir / "result.bin", std::ios::binary) << AdminLensScan::encodeResult({ sampleSnapshot() }, 9, {});
    // Stand-ins for pkexec: one copies a prepared result into the --out file, one
    // is dismissed by the user.
    const auto copies = dir.write("copies",
        "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = --out ] && out=\"$2\"; shift; done\n"
        "cat \"$(dirname \"$0\")/result.bin\" > \"$out\"\n");
    const auto dismissed = dir.write("dismissed", "#!/bin/sh\nexit 126\n");
    ::chmod(copies.c_str(), 0755);
    ::chmod(dismissed.c_str(), 0755);
    // Neither output nor owner is set. runAsAdministrator makes the result file itself and has to
    // pass it after --out, or the script would have nowhere to copy to.
    Request request;
    request.roots = { "/srv" };

    const auto out = AdminLensScan::runAsAdministrator(request, "/bin/true", dir.path().string(), copies.string());
    EXPECT_EQ(out.visited, 9);
    ASSERT_EQ(out.snapshots.size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir / uid)) << "the result file is removed after reading";

    try {
        AdminLensScan::runAsAdministrator(request, "/bin/true", dir.path().string(), dismissed.string());
        ADD_FAILURE() << "a dismissed prompt is no result";
    } catch (const AdminCommand::Failure& e) {
        EXPECT_EQ(e.kind(), AdminCommand::Failure::Kind::cancelled);
        EXPECT_STREQ(e.what(), "Cancelled.");
    }
    // The file must go when the launcher fails as well, and not just after a successful read.
    EXPECT_TRUE(fs::is_empty(dir / uid));
}

TEST(AdminLensScanParent, WithoutARuntimeFolderTheResultGoesThroughXdgRuntimeDir)
{
    test::TempDir dir;
    fs::create_directories(dir / "run"); // a login without logind: no folder per user
    fs::create_directories(dir / "xdg");
    ::chmod((dir / "xdg").c_str(), 0700);
    std::ofstream(dir / "result.bin", std::ios::binary) << AdminLensScan::encodeResult({ sampleSnapshot() }, 9, {});
    // Copies the result only when the --out path lies inside xdg. With any other folder the file
    // stays empty and reading it fails, so a success proves the choice of folder.
    const auto copies = dir.write("copies",
        "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = --out ] && out=\"$2\"; shift; done\n"
        "case \"$out\" in \"$(dirname \"$0\")/xdg/\"*) cat \"$(dirname \"$0\")/result.bin\" > \"$out\" ;; esac\n");
    ::chmod(copies.c_str(), 0755);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
    const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("XDG_RUNTIME_DIR", (dir / "xdg").c_str(), 1);
    Request request;
    request.roots = { "/srv" };
    // Kept outside the try block, with exceptions caught, so that the environment is put back
    // before any ASSERT can leave the test. Later tests in this process would otherwise see the
    // changed variable.
    std::optional<AdminLensScan::Output> out;
    try {
        out = AdminLensScan::runAsAdministrator(request, "/bin/true", (dir / "run").string(), copies.string());
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    if (before)
        ::setenv("XDG_RUNTIME_DIR", before->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->visited, 9);
    EXPECT_TRUE(fs::is_empty(dir / "xdg")) << "the result file is removed after reading";
}

// Builds records byte by byte, so it can feed the reader input that the encoder wouldn't produce
// from a tree: duplicate paths, a path outside the root, one without a slash, and numbers out of
// range.
TEST(AdminLensScanResult, RecordsRebuildNodesChildListsAndOrder)
{
    SpaceLensSnapshot shell;
    shell.id = "X";
    shell.root = "/r";
    // Hand-made records after an envelope that announces their number.
    auto setCount = [&](int64_t count) {
        SpaceLensSnapshot counted = shell;
        for (int64_t i = 0; i < count; ++i)
            counted.orderedPaths.push_back(PathId(0));
        // The counts come from orderedPaths; without nodes no record is written.
        return AdminLensScan::encodeResult({ counted }, 0, {});
    };
    std::string bytes = setCount(5);
    auto u64 = [](std::string& out, uint64_t v) {
        // Writes the low byte first: 500, which is 0x1F4, becomes F4 01 and six zero bytes.
        for (int i = 0; i < 8; ++i)
            out += char((v >> (8 * i)) & 0xFF);
    };
    auto record = [&](const std::string& path, uint64_t flags, bool allocation, uint64_t physical = UINT64_MAX) {
        // Follows the layout that the length test adds up: the path, eleven words, six more when
        // there is allocation data, then an empty service name.
        std::string r;
        AdminLensScan::appendSizedString(path, r);
        for (int i = 0; i < 7; ++i)
            u64(r, 0);
        u64(r, S_IFREG | 0644);
        u64(r, 10);
        u64(r, 20);
        u64(r, flags);
        if (allocation) {
            u64(r, 100);
            u64(r, 500); // data above total: clamped
            u64(r, UINT64_MAX);
            u64(r, UINT64_MAX);
            u64(r, physical);
            u64(r, UINT64_MAX);
        }
        AdminLensScan::appendSizedString("", r);
        return r;
    };
    bytes += record("/r", 0x62, false);
    bytes += record("/r/a", 0x62 | (1u << 9) | (1u << 10), false);
    // The device number has a bit above the lower 32. Only the lower part is kept, so 2 to the
    // power 32 plus 5 reads back as 5.
    bytes += record("/r/a", 0x62 | (1u << 8), true, (uint64_t(1) << 32) + 5);
    bytes += record("/top", 0x62, false);
    bytes += record("bare", 0x62, false);
    const auto out = AdminLensScan::readResult(bytes);
    ASSERT_EQ(out.snapshots.size(), 1u);
    const auto& s = out.snapshots[0];
    // The order keeps every record, so the repeated /r/a stands there twice, although the tree
    // holds it once.
    EXPECT_EQ(s.orderedPathTexts(), (std::vector<std::string> { "/r", "/r/a", "/r/a", "/top", "bare" }));
    EXPECT_EQ(s.tree.nodeCount(), 4u) << "the second /r/a replaced the first";
    const auto* a = s.node("/r/a");
    ASSERT_TRUE(a && a->hasPacked);
    EXPECT_EQ(a->packed.physicalDevice(), 5u);
    EXPECT_EQ(a->packed.data(), 100u) << "data is clamped to total";
    // Child lists grow by one entry for each record, so /r/a is counted twice here as well.
    EXPECT_EQ(s.tree.children(s.tree.find("/r"))->size(), 2u);
    EXPECT_EQ(s.tree.children(s.tree.find("/"))->size(), 1u) << "/top is listed under /";
    EXPECT_EQ(s.tree.children(s.tree.find("bare")), nullptr);
    // The path bare has no slash and so no parent folder. It must not be listed under the base
    // that stands for relative paths either.
    EXPECT_FALSE(s.tree.childLists().count(PathPool::RelativeBase));

    std::string noAllocation = setCount(1) + record("/r/x", 0x62 | (1u << 9) | (1u << 10), false);
    const auto plain = AdminLensScan::readResult(noAllocation);
    EXPECT_FALSE(plain.snapshots[0].node("/r/x")->hasPacked) << "bits 9 and 10 mean nothing without bit 8";

    // Ten records are announced and nine follow; a missing record must be an error and not a
    // shorter list.
    std::string short9 = setCount(10);
    for (int i = 0; i < 9; ++i)
        short9 += record("/r/f" + std::to_string(i), 0x62, false);
    EXPECT_THROW(AdminLensScan::readResult(short9), StorageError);
}

namespace {

// Access time of a folder set far back, so that listing it moves it (relatime).
void ageAccessTime(const fs::path& p)
{
    // The first entry is the access time, set to a fixed old moment that accessTime is compared
    // with later. The second leaves the modification time as it is.
    const timespec times[2] = { { 946684800, 0 }, { 0, UTIME_OMIT } };
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

int64_t accessTime(const fs::path& p)
{
    // Cleared first, so a failed stat yields 0, which differs from the old moment and can't pass
    // for an untouched folder.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_atim.tv_sec;
}

} // namespace

// Status 73 alone wouldn't show when the check took place. The tree's access time does: listing
// the folder would have moved it.
TEST(AdminLensScanChild, AnUnsafeResultFileIsRefusedBeforeAnyScan)
{
    RuntimeFixture f;
    // A listed folder's access time moves (relatime): an untouched one was never read.
    const fs::path tree = f.dir.path() / "tree";
    fs::create_directories(tree / "sub");
    const fs::path probe = f.dir.path() / "probe";
    fs::create_directories(probe);
    ageAccessTime(probe);
    // Lists the probe folder to find out whether reading moves access times here at all. Without
    // that, an unchanged time on the tree would mean nothing and the test is skipped.
    for (const auto& entry : fs::directory_iterator(probe))
        (void)entry;
    if (accessTime(probe) == 946684800)
        GTEST_SKIP() << "this file system keeps no access times";

    // In a folder others may enter: no place the owner keeps for itself.
    fs::create_directories(f.dir.path() / "shared");
    f.own(f.dir.path() / "shared");
    ::chmod((f.dir.path() / "shared").c_str(), 0755);
    const fs::path victim = f.dir.path() / "shared" / "victim";
    std::ofstream(victim) << "keep";
    f.own(victim);
    const fs::path link = f.folder / "link";
    fs::create_symlink(victim, link);
    // Comes after everything that touches the tree, so that only the child could move the time
    // afterwards.
    ageAccessTime(tree);
    const std::vector<std::string> args { "--out", link.string(), "--owner", std::to_string(f.uid), "--root",
        tree.string() };
    EXPECT_EQ(AdminLensScan::runChild(args, f.environment()), 73);
    EXPECT_EQ(readAll(victim), "keep");
    EXPECT_EQ(accessTime(tree), 946684800) << "the tree was scanned before the result file was checked";
}
