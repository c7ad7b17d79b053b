#include "storage/LensScanDriver.h"
#include "storage/LensScanFeed.h"
#include "storage/StorageError.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace tarnel;
namespace fs = std::filesystem;

namespace {

// Runs du and returns the first number it prints.
uint64_t du(const std::string& args, const fs::path& path)
{
    const std::string command = "du -s -B1 " + args + " '" + path.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return 0;
    unsigned long long value = 0;
    if (std::fscanf(pipe, "%llu", &value) != 1)
        value = 0;
    ::pclose(pipe);
    return value;
}

StorageScanResult scan(const fs::path& root, bool hidden = true, std::set<std::string> ignored = {})
{
    LensScanRequest request;
    request.root = root.string();
    request.includeHidden = hidden;
    request.ignored = std::move(ignored);
    request.threads = 3;
    return scanLensRoot(request);
}

void writeBytes(const fs::path& path, size_t count)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string chunk(count, 'x');
    out << chunk;
}

// Logical bytes as the lens counts them: regular files per path (hard links
// again), nothing for folders and links. du's apparent size counts folders and
// links and each hard-linked file once, so the test adds those back.
struct ApparentParts {
    uint64_t folders = 0;
    uint64_t links = 0;
};

ApparentParts apparentParts(const fs::path& root)
{
    ApparentParts parts;
    struct stat st {};
    ::lstat(root.c_str(), &st);
    parts.folders += uint64_t(st.st_size);
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        ::lstat(it->path().c_str(), &st);
        if (S_ISDIR(st.st_mode))
            parts.folders += uint64_t(st.st_size);
        else if (S_ISLNK(st.st_mode))
            parts.links += uint64_t(st.st_size);
    }
    return parts;
}

// The exit status of body run in a child as nobody (root reads every folder); 2 when
// it throws, 90 when the child cannot drop to nobody, -1 when it did not exit.
int exitStatusAsNobody(const std::function<int()>& body)
{
    return test::exitStatusOfChild(
        [&] { return ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0) ? 90 : body(); }, 2);
}

class LensScan : public ::testing::Test {
protected:
    test::TempDir dir;
};

} // namespace

TEST_F(LensScan, TotalsMatchDuOnATreeWithLinksSparseFilesAndOddNames)
{
    const fs::path root = dir.path() / "tree";
    for (int i = 0; i < 6; ++i)
        writeBytes(root / ("d" + std::to_string(i)) / "sub" / ("f" + std::to_string(i)), 1000u * size_t(i + 1));
    writeBytes(root / "big", 300000);
    fs::create_hard_link(root / "big", root / "d1" / "big-link");
    fs::create_hard_link(root / "big", root / "d2" / "sub" / "big-link2");
    fs::create_symlink("/etc", root / "etc-link");
    fs::create_symlink(std::string(100, 'a'), root / "long-link");
    {
        const int fd = ::open((root / "sparse").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 50 * 1024 * 1024), 0);
        ::close(fd);
    }
    const std::string odd = std::string("caf\xE9-\xFF") + ".bin"; // not UTF-8
    writeBytes(root / odd, 4321);
    writeBytes(root / ".hidden" / "x", 77);
    ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0644), 0);

    const auto result = scan(root);
    ASSERT_TRUE(result.lens);
    const SpaceLensSnapshot& lens = *result.lens;
    const SpaceLensNode* top = lens.rootNode();
    ASSERT_TRUE(top);

    // Allocated: everything du counts except the blocks of long links, which the
    // lens does not measure (links are inspection only).
    struct stat st {};
    ASSERT_EQ(::lstat((root / "long-link").c_str(), &st), 0);
    EXPECT_EQ(top->allocatedBytes + uint64_t(st.st_blocks) * 512, du("", root));

    const auto parts = apparentParts(root);
    EXPECT_EQ(top->bytes + parts.folders + parts.links, du("--apparent-size -l", root));

    const auto* oddNode = lens.node((root / odd).string());
    ASSERT_TRUE(oddNode) << "a name that is not UTF-8 survives as its bytes";
    EXPECT_EQ(oddNode->bytes, 4321u);

    const auto* link = lens.node((root / "etc-link").string());
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->has(SpaceLensNode::InspectionOnly));
    EXPECT_EQ(lens.tree.children(lens.tree.find((root / "etc-link").string())), nullptr) << "links are not followed";
    EXPECT_TRUE(lens.node((root / "pipe").string())->has(SpaceLensNode::InspectionOnly));
    EXPECT_FALSE(lens.node(root.string())->has(SpaceLensNode::WholeSelectable)) << "a pipe keeps its folder whole-unselectable";

    // Hard links: the first in path order carries the blocks, the others share them.
    int shared = 0;
    for (const char* p : { "big", "d1/big-link", "d2/sub/big-link2" })
        shared += lens.node((root / p).string())->has(SpaceLensNode::SharedBlocks) ? 1 : 0;
    EXPECT_EQ(shared, 2);
    EXPECT_EQ(lens.node((root / "sparse").string())->bytes, 50u * 1024 * 1024);
    EXPECT_LT(lens.node((root / "sparse").string())->allocatedBytes, 1024u * 1024);

    EXPECT_EQ(lens.orderedPaths, lens.tree.sortedNodePaths());
    EXPECT_TRUE(lens.issues.empty());
    EXPECT_TRUE(top->has(SpaceLensNode::Complete));

    // The counts by kind handed back with the tree: the root, six folders with a
    // "sub" each and ".hidden"; six files, "big" and its two links, "sparse",
    // the odd name and ".hidden/x"; two links and the pipe.
    EXPECT_EQ(result.lensCounts, (LensNodeCounts { 14, 12, 3 }));
}

TEST_F(LensScan, PathsAreOrderedByTheirText)
{
    // A folder's contents sort as its name and "/": after "a-b" and "a.txt", before "a0".
    const fs::path root = dir.path() / "tree";
    for (const char* p : { "a/x", "a/b/y", "a/b.txt", "a-b", "a.txt", "a0", "a0b/z", "A", "b/a/a/a", "\xFF/q" })
        writeBytes(root / p, 1);
    fs::create_directories(root / "empty");
    const auto result = scan(root);
    ASSERT_TRUE(result.lens);
    const SpaceLensSnapshot& lens = *result.lens;
    std::vector<std::string> texts;
    for (PathId id : lens.orderedPaths)
        texts.push_back(lens.tree.path(id));
    std::vector<std::string> expected = texts;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(texts.size(), lens.tree.nodeCount());
    EXPECT_EQ(lens.orderedPaths, lens.tree.sortedNodePaths());
}

TEST_F(LensScan, HiddenEntriesAndExclusionsAreLeftOutAndRecorded)
{
    const fs::path root = dir.path();
    writeBytes(root / ".dot" / "a", 10);
    writeBytes(root / "keep" / "b", 20);
    writeBytes(root / "skip" / "c", 30);
    writeBytes(root / "skip" / "deeper" / "d", 40);
    const auto result = scan(root, false, { (root / "skip").string(), (root / "skip" / "deeper").string(), "/elsewhere" });
    const auto& lens = *result.lens;
    EXPECT_EQ(lens.rootNode()->bytes, 20u);
    EXPECT_FALSE(lens.node((root / ".dot").string()));
    EXPECT_FALSE(lens.node((root / "skip").string()));
    EXPECT_TRUE(lens.hasExclusions);
    ASSERT_TRUE(lens.coverage.groups.count(LensScanCoverage::Kind::excluded));
    EXPECT_EQ(lens.coverage.groups.at(LensScanCoverage::Kind::excluded).paths,
        std::vector<std::string> { (root / "skip").string() });
    const auto* top = lens.rootNode();
    EXPECT_TRUE(top->has(SpaceLensNode::ContainsExcluded));
    EXPECT_FALSE(top->has(SpaceLensNode::WholeSelectable));
    EXPECT_EQ(result.visited, 3) << "keep, keep/b and the excluded skip";
}

TEST_F(LensScan, RootsThatAreLinksOrFilesAreRefusedBeforeAnyWalk)
{
    writeBytes(dir / "file", 5);
    fs::create_directories(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "via-link");
    const fs::path relative = fs::relative(dir / "real", "/");
    for (const fs::path& root : { dir / "file", dir / "via-link", dir / "via-link" / "x", dir / "missing", relative }) {
        SCOPED_TRACE(root.string());
        try {
            scan(root);
            ADD_FAILURE() << "expected a refusal";
        } catch (const StorageError& e) {
            EXPECT_EQ(e.kind(), StorageError::Kind::unsafe);
        }
    }
}

TEST_F(LensScan, UnreadableFoldersBecomeCoverageAndMarkAncestorsIncomplete)
{
    writeBytes(dir / "a" / "locked" / "secret", 100);
    writeBytes(dir / "a" / "open", 7);
    ASSERT_EQ(::chmod((dir / "a" / "locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "a").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "a" / "open").c_str(), 0644), 0);
    // Root reads every folder, so the scan runs in a child that drops to nobody.
    const int status = exitStatusAsNobody([&] {
        const auto result = scan(dir.path());
        const auto& lens = *result.lens;
        const auto& permission = lens.coverage.groups.at(LensScanCoverage::Kind::permission).paths;
        const bool ok = lens.unreadableCount == 1
            && permission == std::vector<std::string> { (dir / "a" / "locked").string() }
            && !lens.node((dir / "a" / "locked").string())->has(SpaceLensNode::Readable)
            && !lens.node((dir / "a").string())->has(SpaceLensNode::Complete)
            && lens.node((dir / "a").string())->has(SpaceLensNode::Readable)
            && !lens.rootNode()->has(SpaceLensNode::Complete) && lens.rootNode()->bytes == 7
            && lens.issues == std::vector<std::string> { "Couldn't read " + (dir / "a" / "locked").string() };
        return ok ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(LensScan, ARootThatChangesDuringTheScanIsMarkedAndExplained)
{
    for (int i = 0; i < 5; ++i)
        writeBytes(dir / ("d" + std::to_string(i)) / "f", 1);
    LensScanRequest request;
    request.root = dir.path().string();
    bool touched = false;
    request.progress = [&](int64_t, const std::string& text) {
        if (!touched && text == "Reading " + (dir / "d3").string()) {
            touched = true;
            writeBytes(dir / "new-file", 3);
        }
    };
    const auto result = scanLensRoot(request);
    ASSERT_TRUE(touched);
    EXPECT_FALSE(result.lens->rootNode()->has(SpaceLensNode::Complete));
    EXPECT_FALSE(result.lens->rootNode()->has(SpaceLensNode::Readable));
    ASSERT_FALSE(result.issues.empty());
    EXPECT_EQ(result.issues.back(), "This folder changed during scanning. Scan again for current totals.");
}

TEST_F(LensScan, CancellationEndsTheScanWithoutAResult)
{
    for (int i = 0; i < 50; ++i)
        writeBytes(dir / ("d" + std::to_string(i)) / "f", 1);
    LensScanRequest request;
    request.root = dir.path().string();
    request.cancelled = [] { return true; };
    EXPECT_THROW(scanLensRoot(request), StorageCancelled);
}

TEST_F(LensScan, PreviewsArePublishedWhileTheWalkRunsAndTheAdminVariantReportsNothing)
{
    for (int i = 0; i < 200; ++i)
        writeBytes(dir / ("d" + std::to_string(i)) / "e" / "f", 1);
    LensScanRequest request;
    request.root = dir.path().string();
    request.previewInterval = 0;
    int previews = 0;
    std::vector<std::string> phases;
    request.publish = [&](SpaceLensSnapshot preview) {
        ++previews;
        EXPECT_TRUE(preview.isPreview);
        EXPECT_EQ(preview.treeRevision, previews);
        preview.tree.forEachNode([](PathId, const SpaceLensNode& n) {
            if (n.isDirectory()) {
                EXPECT_FALSE(n.has(SpaceLensNode::Complete));
            }
        });
    };
    // Each folder read waits a moment, so the walk outlasts the coordinator's
    // first round even on a loaded machine.
    request.progress = [&](int64_t, const std::string& text) {
        if (text.rfind("Reading ", 0) != 0)
            phases.push_back(text);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    };
    const auto full = scanLensRoot(request);
    EXPECT_GE(previews, 1);
    EXPECT_EQ(phases, (std::vector<std::string> { "Calculating folder sizes…", "Accounting for shared files…", "Finished" }));

    int reports = 0;
    request.progress = [&](int64_t, const std::string&) { ++reports; };
    const auto admin = scanLensRootForAdmin(request);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(admin.lens->rootNode()->allocatedBytes, full.lens->rootNode()->allocatedBytes);
    EXPECT_EQ(admin.lens->orderedPaths.size(), full.lens->orderedPaths.size());
}

TEST_F(LensScan, AFeedCarriesPreviewsAndTheFocusToTheModel)
{
    for (int i = 0; i < 100; ++i)
        writeBytes(dir / ("d" + std::to_string(i)) / "x" / "f", 1);
    auto feed = std::make_shared<LensScanFeed>();
    feed->setExpectedCount(500);
    feed->setFocusPath((dir / "d7" / "x").string());
    LensScanRequest request;
    request.root = dir.path().string();
    request.previewInterval = 0;
    LensScanFeed::bind(feed, request);
    std::shared_ptr<const SpaceLensSnapshot> latest;
    std::optional<bool> heldAfterWalk;
    request.progress = [&](int64_t, const std::string& text) {
        if (text.rfind("Reading ", 0) == 0) {
            if (auto now = feed->latest())
                latest = now;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        } else if (!heldAfterWalk) {
            heldAfterWalk = feed->latest() != nullptr;
        }
    };
    EXPECT_EQ(request.expectedCount, 500);
    scanLensRoot(request);
    ASSERT_GE(feed->revision(), 1);
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->isPreview);
    EXPECT_LE(latest->treeRevision, feed->revision());
    // Once the walk is over the result is built without the last preview kept beside it;
    // the revision stays, so no reader takes the emptied feed for a new preview.
    EXPECT_EQ(heldAfterWalk, false);
    EXPECT_FALSE(feed->latest());
    EXPECT_GE(feed->revision(), latest->treeRevision);
}

TEST_F(LensScan, ARootWithATrailingSlashIsMeasuredUnderItsPlainPath)
{
    writeBytes(dir / "a" / "f", 12);
    const auto result = scan(dir.path().string() + "/");
    EXPECT_EQ(result.lens->root, dir.path().string());
    ASSERT_TRUE(result.lens->node((dir / "a" / "f").string()));
    EXPECT_EQ(result.lens->rootNode()->bytes, 12u);
}

namespace {

// Makes `depth` nested folders named "deep-folder-name" under root, each opened
// relative to its parent, and a 5000-byte file at the bottom.
void makeDeepTree(const fs::path& root, int depth)
{
    fs::create_directories(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(fd, "deep-folder-name", 0755), 0);
        const int next = ::openat(fd, "deep-folder-name", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "bottom", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    const std::string bytes(5000, 'x');
    ASSERT_EQ(::write(file, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(file);
    ::close(fd);
}

// Removes that tree a level at a time: the second level moves up beside the first,
// which is then empty. Nothing here needs a long path.
void removeDeepTree(const fs::path& root)
{
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(rootFd, 0);
    const char* name = "deep-folder-name";
    for (;;) {
        const int top = ::openat(rootFd, name, O_RDONLY | O_DIRECTORY);
        if (top < 0)
            break;
        ::unlinkat(top, "bottom", 0);
        const bool moved = ::renameat(top, name, rootFd, "next") == 0;
        ::close(top);
        ASSERT_EQ(::unlinkat(rootFd, name, AT_REMOVEDIR), 0);
        if (!moved)
            break;
        ASSERT_EQ(::renameat(rootFd, "next", rootFd, name), 0);
    }
    ::close(rootFd);
}

} // namespace

TEST_F(LensScan, FoldersDeeperThanAPathCanSpellAreMeasuredLikeDu)
{
    // 10,000 levels of 17 bytes: paths reach 170 KB, far past the 4096 bytes one open takes.
    const fs::path root = dir.path() / "deep";
    makeDeepTree(root, 10000);
    const auto result = scan(root);
    ASSERT_TRUE(result.lens);
    const SpaceLensNode* top = result.lens->rootNode();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->allocatedBytes, du("", root));
    EXPECT_EQ(top->bytes, 5000u);
    EXPECT_TRUE(result.lens->issues.empty()) << result.lens->issues.front();
    removeDeepTree(root);
}

size_t openDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(LensScan, SubfoldersOpenedBelowOpenFoldersMatchDuAndLeaveNothingOpen)
{
    // 40 folders of 3 subfolders each: more parents than a small descriptor limit
    // lets the walk keep open, so some subfolders are opened from further up.
    const fs::path root = dir.path() / "wide";
    uint64_t bytes = 0;
    for (int a = 0; a < 40; ++a) {
        for (int b = 0; b < 3; ++b) {
            for (int f = 0; f < 4; ++f) {
                const size_t size = size_t(100 * (f + 1) + a);
                writeBytes(root / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / ("f" + std::to_string(f)), size);
                bytes += size;
            }
        }
    }
    struct Case {
        const char* name;
        rlim_t limit; // 0: as it is
    };
    for (const Case& c : { Case { "room for every parent", 0 }, Case { "room for 16 parents", 64 } }) {
        SCOPED_TRACE(c.name);
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        if (c.limit != 0) {
            struct rlimit small = saved;
            small.rlim_cur = std::min(c.limit, saved.rlim_cur);
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);
        }
        const size_t before = openDescriptors();
        const auto result = scan(root);
        const size_t after = openDescriptors();
        ::setrlimit(RLIMIT_NOFILE, &saved);
        ASSERT_TRUE(result.lens);
        const SpaceLensNode* top = result.lens->rootNode();
        ASSERT_TRUE(top);
        EXPECT_EQ(top->allocatedBytes, du("", root));
        EXPECT_EQ(top->bytes, bytes);
        EXPECT_EQ(result.lens->tree.nodeCount(), 1u + 40 + 40 * 3 + 40 * 3 * 4);
        EXPECT_TRUE(result.lens->issues.empty()) << result.lens->issues.front();
        EXPECT_TRUE(top->has(SpaceLensNode::Complete));
        EXPECT_EQ(after, before) << "every folder the walk kept open is closed";
    }
}

// Walks running side by side (background scans beside the shown one) keep their open
// folders within one share of the limit together, so none runs out and reports gaps.
TEST_F(LensScan, WalksSideBySideKeepTheirOpenFoldersWithinOneShare)
{
    const fs::path root = dir.path() / "wide";
    for (int a = 0; a < 200; ++a)
        for (int b = 0; b < 3; ++b)
            writeBytes(root / ("a" + std::to_string(a)) / ("b" + std::to_string(b)) / "f", 10);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit small = saved;
    // A share is a quarter: six walks each keeping a share open would need more than there are.
    small.rlim_cur = std::min<rlim_t>(96, saved.rlim_cur);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);
    std::array<StorageScanResult, 6> results;
    {
        std::vector<std::jthread> walks;
        for (auto& result : results)
            walks.emplace_back([&] {
                try {
                    result = scan(root);
                } catch (const std::exception&) {
                    // no result: the check below fails
                }
            });
    }
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (const auto& result : results) {
        ASSERT_TRUE(result.lens);
        EXPECT_TRUE(result.lens->issues.empty()) << result.lens->issues.front();
        EXPECT_EQ(result.lens->tree.nodeCount(), 1u + 200 + 200 * 3 + 200 * 3);
    }
}

TEST_F(LensScan, AFolderBoundInsideItselfIsCountedOnce)
{
    const fs::path root = dir.path() / "bound";
    writeBytes(root / "data" / "file", 20000);
    fs::create_directories(root / "data" / "loop");

    // The bind mount lives in a mount namespace of a child of its own, so nothing
    // outside the test sees it and it goes away with the child.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(root.c_str(), (root / "data" / "loop").c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(77);
        const auto result = scan(root);
        // du sees the same folder again and counts it once, as the scan must.
        const uint64_t figures[2] = { result.lens && result.lens->rootNode() ? result.lens->rootNode()->allocatedBytes : 0,
            du("", root) };
        [[maybe_unused]] auto n = ::write(pipeFds[1], figures, sizeof figures);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    uint64_t figures[2] = { 0, 0 };
    const ssize_t got = ::read(pipeFds[0], figures, sizeof figures);
    ::close(pipeFds[0]);
    const uint64_t counted = figures[0];
    const uint64_t expected = figures[1];
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no private mount namespace here";
    ASSERT_EQ(got, ssize_t(sizeof figures));
    EXPECT_GT(expected, 20000u);
    EXPECT_EQ(counted, expected);
}

namespace {

// Every node of a scan by path, with the figures and marks it carries.
std::map<std::string, std::tuple<uint64_t, uint64_t, uint16_t>> scannedFigures(const SpaceLensSnapshot& lens)
{
    std::map<std::string, std::tuple<uint64_t, uint64_t, uint16_t>> out;
    for (PathId id : lens.orderedPaths)
        if (const SpaceLensNode* n = lens.tree.node(id))
            out[lens.tree.path(id)] = { n->bytes, n->allocatedBytes, n->bits };
    return out;
}

} // namespace

TEST_F(LensScan, AnyNumberOfWalkersGivesTheSameScan)
{
    // Wide folders for the walkers to share, one chain deeper than the rest, hard links
    // across folders, links and a folder nobody may read.
    const fs::path root = dir.path() / "tree";
    for (int i = 0; i < 24; ++i)
        for (int k = 0; k < 12; ++k)
            writeBytes(root / ("w" + std::to_string(i)) / ("f" + std::to_string(k)), size_t(1 + (i * 131 + k * 977) % 9000));
    fs::path deep = root / "deep";
    for (int level = 0; level < 40; ++level)
        deep /= "level" + std::to_string(level);
    writeBytes(deep / "bottom", 5000);
    fs::create_hard_link(root / "w3" / "f1", root / "w17" / "again");
    fs::create_hard_link(root / "w3" / "f1", deep / "again");
    fs::create_symlink("/etc", root / "w5" / "etc-link");
    fs::create_symlink("../w6", root / "w7" / "sibling");
    writeBytes(root / "locked" / "secret", 100);
    ASSERT_EQ(::chmod((root / "locked").c_str(), 0), 0);
    for (fs::path p = root; p != dir.path().parent_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0755);
    // Root reads every folder, so the scans run in a child that drops to nobody.
    const int status = exitStatusAsNobody([&] {
        std::optional<StorageScanResult> first;
        for (int threads : { 1, 2, 8, 16 }) {
            LensScanRequest request;
            request.root = root.string();
            request.includeHidden = true;
            request.threads = threads;
            const StorageScanResult result = scanLensRoot(request);
            if (!result.lens || result.lens->unreadableCount != 1 || result.lens->rootNode()->has(SpaceLensNode::Complete))
                return 3;
            if (!first) {
                first = result;
                continue;
            }
            const SpaceLensSnapshot& a = *first->lens;
            const SpaceLensSnapshot& b = *result.lens;
            if (scannedFigures(a) != scannedFigures(b) || a.issues != b.issues || first->visited != result.visited
                || !(first->lensCounts == result.lensCounts))
                return 10 + threads;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    ::chmod((root / "locked").c_str(), 0755);
}
