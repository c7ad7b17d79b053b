/*
 * Drives StorageModel through scans, removals, selection, navigation and change marking with its
 * outside services replaced by ones the test controls. Fixture supplies those services: scanners
 * report their start and then block in a Gate until the test releases a result, while removals
 * move real files into a Trash inside a temp folder. Workers run on their own threads and hand
 * results back to the main loop, so a test starts an action, releases the gate and pumps the loop
 * until the model reaches the expected state. AdminModel adds a replaced administrator command
 * that answers through a result file.
 */
#include "storage/StorageModel.h"
#include "base/MainThread.h"
#include "platform/UserDefaults.h"
#include "storage/AdminLensScan.h"
#include "storage/CategoryScans.h"
#include "storage/LensScanDriver.h"
#include "storage/LensScanFeed.h"
#include "storage/StorageTrash.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Turns the main loop until the condition holds and tells whether it did in time. Work the model
// posts to the main thread runs only while the loop turns, so sleeping in a test would never bring
// a result in.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    return RunLoop::main().runUntil(done, timeout);
}

// A scanner that waits until the test lets it finish, one release per call.
class Gate {
public:
    // A result may be released before a scanner asks for it; it waits in the queue. Scanners
    // sharing one gate take results in the order they reach it, so a test lets only one of them
    // wait at a time.
    void release(StorageScanResult result = {})
    {
        std::lock_guard lock(m_mutex);
        m_results.push_back(std::move(result));
        m_changed.notify_all();
    }
    StorageScanResult wait(std::stop_token stop)
    {
        // Registered before the mutex is taken, because the callback runs at once, on this thread,
        // if a stop was already requested, and it locks the same mutex. Declared before the lock,
        // it is also destroyed after the lock is released; its destructor waits for a callback
        // running on another thread, which may need that mutex to finish.
        std::stop_callback wake(stop, [this] {
            // Taking the mutex before notifying means the stop can't slip in between the waiter's
            // check of its condition and its going to sleep.
            std::lock_guard lock(m_mutex);
            m_changed.notify_all();
        });
        std::unique_lock lock(m_mutex);
        // Counted as soon as the scanner arrives, not when it finishes, so started() tells a test
        // that a worker is waiting.
        ++m_started;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_results.empty() || stop.stop_requested(); });
        // A queued result wins over a stop request: only a stopped wait with nothing queued
        // throws. That lets a test cancel a scan whose worker still returns a full result.
        if (m_results.empty())
            throw StorageCancelled();
        auto result = std::move(m_results.front());
        m_results.erase(m_results.begin());
        return result;
    }
    int started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Taken from the front, one for each call of wait.
    std::vector<StorageScanResult> m_results;
    int m_started = 0;
};

SpaceLensNode folderNode()
{
    SpaceLensNode n;
    n.stamp.mode = S_IFDIR | 0755;
    n.bits = SpaceLensNode::NewItemBits;
    return n;
}

SpaceLensNode fileNode(uint64_t bytes, uint64_t inode)
{
    SpaceLensNode n;
    n.stamp.mode = S_IFREG | 0644;
    n.stamp.inode = inode;
    n.stamp.size = int64_t(bytes);
    n.bytes = bytes;
    n.allocatedBytes = bytes;
    n.bits = SpaceLensNode::NewItemBits;
    return n;
}

// A snapshot of root with folders and files (a trailing "/" marks a folder).
SpaceLensSnapshot snapshot(const std::string& root, const std::vector<std::string>& paths, bool onDisk = true)
{
    // Each listed file counts 100 bytes whatever its size on disk, so totals can be read off the
    // list: two files make a root of 200. Folders have to be listed themselves to get a node.
    SpaceLensSnapshot s;
    s.id = newUuidText();
    s.root = root;
    s.date = secondsSince1970(currentDate());
    s.includesHidden = true;
    s.tree.setNode(root, folderNode());
    // Files that don't exist on disk still get inode numbers of their own, 11 and up.
    uint64_t inode = 10;
    for (auto path : paths) {
        const bool folder = path.back() == '/';
        if (folder)
            path.pop_back();
        SpaceLensNode node = folder ? folderNode() : fileNode(100, ++inode);
        // What is on disk keeps the identity it has there, as a scan records it.
        if (const auto stamp = readStorageStamp(path)) {
            node.stamp.device = stamp->device;
            node.stamp.inode = stamp->inode;
        }
        const PathId id = s.tree.setNode(path, node);
        const size_t slash = path.rfind('/');
        // A path directly below "/" has its slash at position 0, and an empty parent would not
        // name the root.
        s.tree.childrenFor(s.tree.intern(slash == 0 ? "/" : path.substr(0, slash))).push_back(id);
    }
    // Ordering and summing come after the loop since both need the finished tree.
    s.orderedPaths = s.tree.sortedNodePaths();
    sumFolderSizes(s.tree, root, {});
    if (onDisk) {
        // The same identity as the disk-space reader in Fixture reports by default, so a refresh
        // sees the disk it scanned. A test that wants a refusal changes the reader's side.
        s.diskIdentity = LensDiskIdentity { "/", "src", 1, 2, 3, 4 };
        s.diskUsage = LensDiskUsage {};
    }
    return s;
}

// The visited count is what the model later stores as the root's item count, so tests that check
// it pass a number of their own.
StorageScanResult lensResult(SpaceLensSnapshot s, int64_t visited = 5)
{
    StorageScanResult result;
    result.lens = std::move(s);
    result.visited = visited;
    return result;
}

// Everything a model needs from outside, with fields a test sets to steer it. The services capture
// this object, so it has to outlive each model made from it: tests declare the fixture first and
// the model after it. Members are destroyed in reverse order, which is why the workers come last.
struct Fixture {
    test::TempDir dir;
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.path() / "defaults.json");
    // Shared by foreground and background lens scans, so a test that has both must know which one
    // is waiting before it releases a result.
    Gate lensGate;
    // Applications, files and cleanup scans all wait here.
    Gate categoryGate;
    std::vector<std::string> lensRoots;
    std::vector<uint64_t> fileMinimums;
    // The same disk for each root, marked as spinning, so a second scan has to queue behind the
    // first unless a test changes it.
    LensDevice device { "sda", true };
    std::set<std::string> refusedItems; // the per-item check refuses these
    std::function<void(const StorageItem&)> afterCheck; // runs once an item passed its check
    std::optional<std::string> running;
    // One entry for each successful reading, appended on a worker; tests look at it once the
    // worker is done.
    std::vector<LensDiskObservation> observations;
    std::optional<std::string> readerFailure; // the disk-space reader throws this
    std::optional<LensDiskIdentity> readerIdentity; // the disk the reader finds, when not the scanned one
    std::mutex workersMutex;
    // The model's workers, joined before anything above goes (the model, made after the
    // fixture, is gone by then and has stopped them): none may outlive what it uses.
    std::vector<std::jthread> workers;

    StorageModel::Services services()
    {
        StorageModel::Services s;
        s.lensScanner = [this](const std::string& root, bool, const std::set<std::string>&,
                            const StorageModel::Progress& progress, const std::shared_ptr<LensScanFeed>&,
                            std::stop_token stop) {
            // Progress is sent before the gate blocks, so a test can see a scan under way with 3
            // items visited and a path of its own root.
            progress(3, "Reading " + root + "/x");
            {
                // Foreground and background scans may be here at the same time, and the test reads
                // the list from the main thread.
                std::lock_guard lock(workersMutex);
                lensRoots.push_back(root);
            }
            return lensGate.wait(stop);
        };
        s.applicationsScanner = [this](const std::vector<KnownStorageApp>&, const std::set<std::string>&,
                                    const StorageModel::Progress&, std::stop_token stop) {
            return categoryGate.wait(stop);
        };
        s.filesScanner = [this](const std::string&, uint64_t minimum, bool, const std::set<std::string>&,
                             const StorageModel::Progress&, std::stop_token stop) {
            fileMinimums.push_back(minimum);
            return categoryGate.wait(stop);
        };
        s.cleanupScanner = [this](const std::set<std::string>&, const StorageModel::Progress&, std::stop_token stop) {
            return categoryGate.wait(stop);
        };
        s.lensDevice = [this](const std::string&) { return device; };
        s.expectedItemCount = [](const std::string&, const std::map<std::string, int64_t>&) {
            // The expected total is fixed at 10, whatever counts are stored.
            return std::optional<int64_t>(10);
        };
        s.diskSpaceReader = [this](const std::string&) {
            // Thrown as a plain exception so that the model has to put its own words before the
            // text.
            if (readerFailure)
                throw std::runtime_error(*readerFailure);
            LensDiskObservation o;
            o.identity = readerIdentity.value_or(LensDiskIdentity { "/", "src", 1, 2, 3, 4 });
            o.usage.available = 42;
            observations.push_back(o);
            return o;
        };
        s.runningApplicationName = [this](const std::set<std::string>& paths) -> std::optional<std::string> {
            // A request without application paths has nothing that could be running, whatever the
            // test has set.
            return paths.empty() ? std::nullopt : running;
        };
        // Accepts each request as a whole, which leaves the per-item check as the place where
        // tests refuse things. A test of the real check sets this service to null.
        s.checkRequest = [](const StorageRemovalRequest&, const std::set<std::string>&) { };
        s.checkItem = [this](const StorageItem& item) {
            if (refusedItems.count(item.url))
                throw StorageError(StorageError::Kind::changed, item.url);
            // Runs on the removal's worker between the check and the move, the moment at which a
            // file can still be swapped.
            if (afterCheck)
                afterCheck(item);
        };
        TrashPlaces places;
        // Puts the Trash below the temp folder, so the user's own is never touched and tests can
        // look into "data/Trash/files".
        places.dataHome = (dir.path() / "data").string();
        places.uid = ::getuid();
        // The places are copied into the service; the stamp measured at scan time goes along so
        // the move can tell whether it still has the same item.
        s.trashItem = [places](const std::string& path, const std::string& root, const StorageStamp& measured) {
            return trashItem(path, root, measured, places);
        };
        // A tenth of a second keeps the monitor tests short.
        s.monitorLatency = 0.1;
        s.runDetached = [this](std::function<void()> work) {
            std::lock_guard lock(workersMutex);
            // Keeping the threads here, not detached, lets the fixture join them before it goes
            // away.
            workers.emplace_back(std::move(work));
        };
        return s;
    }

    // The model gets a bare pointer to the defaults, which stay owned by the fixture. Without them
    // it starts with nothing stored.
    std::unique_ptr<StorageModel> model(bool withDefaults = true)
    {
        StorageModel::Options options;
        options.defaults = withDefaults ? defaults.get() : nullptr;
        options.home = (dir.path() / "home").string();
        return std::make_unique<StorageModel>(options, services());
    }

    // Writes a real file and describes it as a finished scan would, with the stamp it has on disk.
    // Without that stamp a removal would take the file for one that changed after scanning.
    StorageItem file(const std::string& relative, uint64_t bytes = 10)
    {
        const auto path = dir.write(relative, std::string(bytes, 'x'));
        StorageItem item;
        item.url = path.string();
        item.bytes = bytes;
        item.complete = true;
        item.stamp = readStorageStamp(path.string()).value();
        item.allowedRoot = dir.path().string(); // removal reaches the item from here
        return item;
    }
};

} // namespace

TEST(StorageModelState, ReadsEachStoredKeyOnItsOwnAndKeepsWhatItCannotRead)
{
    Fixture f;
    const auto good = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":100.5,"originalPath":"/a","trashPath":"/t/a","bytes":7})";
    // The second record has an id that is no UUID and lacks a Trash path. The history has to keep
    // the first and leave out only this one.
    f.defaults->set("storageRemovalHistory",
        nlohmann::json::parse(std::string("[") + good + R"(,{"id":"x","date":1,"originalPath":"/b","bytes":1}])"));
    // A list whose entries are all pairs with a text key becomes a JSON object in nlohmann, while
    // the plain list of texts on the next line becomes an array.
    f.defaults->set("storageLensItemCounts", nlohmann::json { { "/", 5 }, { "/home", "7" } });
    f.defaults->set("storageIgnoredPaths", nlohmann::json { "/b", "/a" });
    fs::create_directories(f.dir.path() / "real");
    fs::create_directory_symlink(f.dir.path() / "real", f.dir.path() / "link");
    // The link and its target are one folder, so two stored entries come back as a single pin on
    // the real path.
    f.defaults->set("storagePinnedFolders",
        nlohmann::json { (f.dir.path() / "link").string(), (f.dir.path() / "real").string() });

    auto model = f.model();
    ASSERT_EQ(model->removalRecords().size(), 1u) << "one bad record no longer empties the history";
    EXPECT_EQ(model->removalRecords()[0].originalPath, "/a");
    EXPECT_EQ(model->removalRecords()[0].bytes, 7u);
    EXPECT_TRUE(model->lensItemCounts().empty()) << "a count stored as text makes the whole dictionary unreadable";
    EXPECT_EQ(model->ignored(), (std::set<std::string> { "/a", "/b" }));
    EXPECT_EQ(model->lensPinnedPaths(), std::vector<std::string> { (f.dir.path() / "real").string() });
    // With no download folder named by the desktop, the Files screen falls back to Downloads below
    // the home.
    EXPECT_EQ(model->fileRoot(), (f.dir.path() / "home/Downloads").string());

    // A model without defaults reads nothing.
    EXPECT_TRUE(f.model(false)->removalRecords().empty());
    // The Files screen starts in the download folder the desktop names.
    f.dir.write("home/.config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Unduhan\"\n");
    // A new model is made because the folder setting was written after the first one had read its
    // start values.
    EXPECT_EQ(f.model()->fileRoot(), (f.dir.path() / "home/Unduhan").string());

    // Records round-trip; the unreadable one is written back behind them.
    auto stored = encodeRemovalRecords(model->removalRecords());
    EXPECT_EQ(stored[0]["date"], 100.5);
    // Encoding carries the unreadable record along, but decoding still yields just the readable
    // one, so a save neither loses it nor lets it in.
    EXPECT_EQ(decodeRemovalRecords(stored).size(), 1u);

    // Equal writes notify nobody.
    int notified = 0;
    auto connection = model->sectionChanged().connect([&] { ++notified; });
    // The model starts on the activity section, so this call changes nothing and only the next one
    // notifies.
    model->setSection(DiskSection::activity);
    model->setSection(DiskSection::files);
    EXPECT_EQ(notified, 1);
}

TEST(StorageModelScans, OneScanOwnsTheModelAndACancelKeepsEarlierResults)
{
    Fixture f;
    auto model = f.model();
    model->setLensRoot("/data");
    model->startLensScan();
    // Kept to show below that a scan asked for while this one runs doesn't replace it.
    const Uuid first = model->scanID();
    EXPECT_EQ(model->scanning(), DiskSection::spaceLens);
    // The first progress reading is taken at once: the worker may already be reading.
    EXPECT_TRUE(model->scanningName() == "Starting\u2026" || model->scanningName().rfind("Reading /data", 0) == 0)
        << model->scanningName();
    EXPECT_FALSE(model->lensShowingLocations());
    // Waiting for both conditions matters: the worker can be at the gate before its progress text
    // has reached the main thread.
    ASSERT_TRUE(pumpUntil([&] { return f.lensGate.started() == 1 && model->scanningName() == "Reading /data/x"; }));
    EXPECT_EQ(model->visited(), 3);
    EXPECT_EQ(model->scanExpected(), 10);
    EXPECT_EQ(model->foregroundLensDevice(), f.device);

    // Busy: no second start, no second scan id.
    model->scanApplications();
    // The id would change if the applications scan had started, so an equal id shows that the
    // request was turned down.
    EXPECT_EQ(model->scanID(), first);

    model->cancelScan();
    // The message is there at once, before the worker has noticed the stop. Until that worker
    // returns the model is finishing, not idle, and so still refuses other scans.
    EXPECT_EQ(model->removalMessage(), "Scan cancelled. Previous results are unchanged.");
    EXPECT_TRUE(model->scanFinishing());
    EXPECT_FALSE(model->isIdle());
    // The stop wakes the gate, which holds no result and throws StorageCancelled; only then does
    // the model become idle.
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    EXPECT_FALSE(model->lens()) << "the cancelled scan's result is never applied";
    EXPECT_EQ(model->removalMessage(), "Scan cancelled. Previous results are unchanged.");
    EXPECT_FALSE(model->foregroundLensDevice());

    // A finished scan shows its snapshot and records its item count.
    model->startLensScan();
    // Nothing was released for the cancelled scan, so this result can only go to the second one.
    f.lensGate.release(lensResult(snapshot("/data", { "/data/a/", "/data/a/f" }), 77));
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    ASSERT_TRUE(model->lens());
    EXPECT_EQ(model->lens()->root, "/data");
    EXPECT_EQ(model->scanningName(), "Finished");
    // The root is remembered with the 77 items the scan visited, not with the number of nodes in
    // its snapshot.
    EXPECT_EQ(model->lensItemCounts().at("/data"), 77);
    ASSERT_TRUE(pumpUntil([&] {
        const auto saved = f.defaults->dictionary("storageLensItemCounts");
        return saved && saved->count("/data") && saved->at("/data") == 77;
    })) << "a second after the scan is shown at the latest";
    EXPECT_FALSE(model->removalMessage());
}

// The item count a scan brings is a hint for the next scan's progress: the settings file
// (synced to the disk) has it once the scan's chart is drawn, not before the chart can be.
TEST(StorageModelScans, AScansItemCountIsWrittenOnceItsChartIsDrawn)
{
    Fixture f;
    // Catches the work the model asks to run after a delay. Nothing in it happens until the test
    // runs it, so the test decides when the latest moment has come.
    std::vector<std::function<void()>> later;
    auto services = f.services();
    services.afterOnMain = [&later](double, std::function<void()> work) { later.push_back(std::move(work)); };
    StorageModel::Options options;
    options.defaults = f.defaults.get();
    options.home = (f.dir.path() / "home").string();
    auto model = std::make_unique<StorageModel>(options, services);
    // A folder of the test's own: the change monitor that the latest moment starts watches it.
    std::filesystem::create_directory(f.dir / "data");
    const std::string root = (f.dir / "data").string();
    // Reads the count from the defaults and not from the model, which has the new number in memory
    // earlier.
    const auto saved = [&]() -> std::optional<int64_t> {
        const auto counts = f.defaults->dictionary("storageLensItemCounts");
        if (!counts || !counts->count(root))
            return std::nullopt;
        return counts->at(root).get<int64_t>();
    };

    model->setLensRoot(root);
    model->startLensScan();
    f.lensGate.release(lensResult(snapshot(root, { root + "/a" }), 77));
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle() && model->lens(); }));
    // In memory at once, so a next scan could use it already; only the write to the settings is
    // put off.
    EXPECT_EQ(model->lensItemCounts().at(root), 77);
    EXPECT_FALSE(saved()) << "not while the chart is still to be drawn";
    // The drawn chart is the signal that starts the write, which may then finish off the main
    // thread, hence the pump.
    model->noteLensChartDrawn();
    ASSERT_TRUE(pumpUntil([&] { return saved() == 77; }));

    // With no chart drawn, the latest moment writes it.
    model->startLensScan();
    f.lensGate.release(lensResult(snapshot(root, { root + "/a", root + "/b" }), 78));
    // The first scan is still shown while the second runs, so the new path "b" is what proves the
    // second result has arrived.
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle() && model->lens() && model->lens()->node(root + "/b"); }));
    EXPECT_EQ(saved(), 77);
    // The list is swapped for an empty one first, because the work may ask for further delayed
    // calls and would otherwise grow the list being walked.
    for (auto& work : std::exchange(later, {}))
        work();
    EXPECT_EQ(saved(), 78);
}

TEST(StorageModelScans, AFinishedScanLeavesNoPreviewBehindInItsFeed)
{
    // The last preview of a large scan is as big as a few megabytes: once the result
    // is shown, neither the model nor the scan's feed keeps it.
    Fixture f;
    // Holds on to the feed the model made, so that the test can look into it after the scan has
    // let go of it.
    std::shared_ptr<LensScanFeed> feed;
    auto services = f.services();
    services.lensScanner = [&f, &feed](const std::string& root, bool, const std::set<std::string>&,
                               const StorageModel::Progress&, const std::shared_ptr<LensScanFeed>& given,
                               std::stop_token stop) {
        feed = given;
        // Published before the gate, so a preview is on screen while the scan is still running.
        given->publish(snapshot(root, { root + "/a/" }));
        return f.lensGate.wait(stop);
    };
    StorageModel::Options options;
    options.defaults = f.defaults.get();
    options.home = (f.dir.path() / "home").string();
    auto model = std::make_unique<StorageModel>(options, services);
    model->startLensScan();
    ASSERT_TRUE(pumpUntil([&] { return model->lensPreview() != nullptr; }));
    f.lensGate.release(lensResult(snapshot("/data", { "/data/a/", "/data/a/f" })));
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    ASSERT_TRUE(model->lens());
    EXPECT_FALSE(model->lensPreview());
    ASSERT_TRUE(feed);
    EXPECT_FALSE(feed->latest());
    // The counter rises with each published preview and stays when the last one is released. A
    // reader comparing revisions therefore sees no news in the now empty feed.
    EXPECT_EQ(feed->revision(), 1) << "a reader never takes the released preview for a new one";
}

TEST(StorageModelScans, OnceTheWalkEndsTheShownPreviewKeepsOnlyWhatIsOnScreen)
{
    // While the result is built the preview is the largest thing the window holds beside
    // the scan: what the screen does not show of it is let go then, and only then.
    Fixture f;
    std::atomic<bool> walkOver = false;
    std::atomic<int> ended = 0;
    // -1 until the scanner has come back from walkEnded; after that, the number of times the main
    // thread had been told by then.
    std::atomic<int> cutBeforeTheResult = -1;
    std::string root;
    auto services = f.services();
    services.lensScanner = [&f, &walkOver, &root, &ended, &cutBeforeTheResult](const std::string& scanned, bool, const std::set<std::string>&,
                               const StorageModel::Progress&, const std::shared_ptr<LensScanFeed>& feed,
                               std::stop_token stop) {
        root = scanned;
        LensScanRequest request;
        // Binding connects the request's own signals to the feed, so that walkEnded below reaches
        // the model.
        LensScanFeed::bind(feed, request);
        feed->publish(snapshot(root, { root + "/a/", root + "/a/b/", root + "/a/b/f", root + "/c" }));
        // Stands for a walk still going on. It also watches the stop token, since a test that
        // fails early destroys the model and has to get this worker back.
        while (!walkOver && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The result is built only once the screen has cut its preview.
        request.walkEnded();
        // Reading 1 here proves that walkEnded returned only after the main thread had run its
        // handlers. With a signal that didn't wait, the count could still be 0.
        cutBeforeTheResult = ended.load();
        return f.lensGate.wait(stop);
    };
    StorageModel::Options options;
    options.defaults = f.defaults.get();
    options.home = (f.dir.path() / "home").string();
    auto model = std::make_unique<StorageModel>(options, services);
    // Does the screen's part: when told that the walk is over, it names the folders it has open,
    // here the root alone.
    auto connection = model->lensWalkEnded().connect([&] {
        ++ended;
        model->keepShownPreviewPart({ root });
    });
    model->setLensRoot("/data");
    model->startLensScan();
    ASSERT_TRUE(pumpUntil([&] { return model->lensPreview() != nullptr; }));
    // The condition is never true, so this simply lets the loop run for 20 ms, in which an early
    // signal would have shown itself.
    pumpUntil([] { return false; }, 20ms);
    EXPECT_EQ(ended, 0);
    // The root, "a", "a/b", "a/b/f" and "c".
    EXPECT_EQ(model->lensPreview()->tree.nodeCount(), 5u) << "whole while the walk goes on";
    // A second owner of the uncut preview, kept to compare with after the cut.
    const SharedLensSnapshot whole = model->lensPreview();

    walkOver = true;
    ASSERT_TRUE(pumpUntil([&] { return cutBeforeTheResult >= 0; }));
    EXPECT_EQ(cutBeforeTheResult, 1);
    ASSERT_EQ(ended, 1);
    ASSERT_TRUE(model->lensPreview());
    // Cutting puts a new snapshot in place and leaves the old one as it was for whoever still
    // holds it.
    EXPECT_NE(model->lensPreview(), whole);
    EXPECT_TRUE(model->lensPreview()->node(root + "/a"));
    EXPECT_TRUE(model->lensPreview()->node(root + "/c"));
    // Only the root is open, so its direct children stay and what lies inside "a" goes.
    EXPECT_FALSE(model->lensPreview()->node(root + "/a/b"));
    // The root still counts the 200 bytes of "c" and the dropped "a/b/f", so the shown total
    // doesn't jump.
    EXPECT_EQ(model->lensPreview()->rootNode()->bytes, whole->rootNode()->bytes);

    f.lensGate.release(lensResult(snapshot(root, { root + "/a/", root + "/a/b/", root + "/a/b/f" })));
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    EXPECT_FALSE(model->lensPreview());
    // With the scan finished there is no preview left to cut, and the call must leave the result
    // alone.
    model->keepShownPreviewPart({ root });
    EXPECT_TRUE(model->lens()->node(root + "/a/b/f")) << "the result is never cut";
}

TEST(StorageModelScans, APublishedPreviewIsTakenWithoutWaitingForThePoll)
{
    // The poller's timer never fires here: the preview reaches the screen because it was published.
    Fixture f;
    std::string root;
    std::atomic<bool> second = false;
    auto services = f.services();
    // Throws the delayed work away, so the poller gets no second turn. What arrives after the
    // first poll can then have come only through the publishing signal.
    services.afterOnMain = [](double, std::function<void()>) {};
    services.lensScanner = [&f, &root, &second](const std::string& scanned, bool, const std::set<std::string>&,
                               const StorageModel::Progress&, const std::shared_ptr<LensScanFeed>& feed,
                               std::stop_token stop) {
        root = scanned;
        LensScanRequest request;
        LensScanFeed::bind(feed, request);
        // The first preview may come before the model listens: its first poll takes that one.
        feed->publish(snapshot(root, { root + "/a" }));
        // Holds the second preview back until the model has had time to start listening.
        while (!second && !stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        feed->publish(snapshot(root, { root + "/a", root + "/b" }));
        return f.lensGate.wait(stop);
    };
    StorageModel::Options options;
    options.defaults = f.defaults.get();
    options.home = (f.dir.path() / "home").string();
    auto model = std::make_unique<StorageModel>(options, services);
    model->setLensRoot("/data");
    model->startLensScan();
    // Lets the first poll and the first preview pass before the one under test is published.
    pumpUntil([] { return false; }, 20ms);
    second = true;
    // "b" is in the second preview only, so finding it can't be due to the first poll.
    ASSERT_TRUE(pumpUntil([&] { return model->lensPreview() && model->lensPreview()->node(root + "/b"); }));
    f.lensGate.release(lensResult(snapshot(root, { root + "/a" })));
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
}

TEST(StorageModelScans, AFirstScanAskedForWhileBusyWaitsForTheModel)
{
    Fixture f;
    auto model = f.model();
    model->scanCleanup();
    // The cleanup scan is at the gate, so the model notes the wish for a files scan instead of
    // starting it.
    model->scanIfNeeded(DiskSection::files);
    EXPECT_EQ(model->pendingAutomaticScan(), DiskSection::files);
    model->scanIfNeeded(DiskSection::applications);
    EXPECT_EQ(model->pendingAutomaticScan(), DiskSection::applications) << "only the latest wish is kept";
    // Asking for the section that is already being scanned also withdraws the earlier wish, since
    // it is now the latest one.
    model->scanIfNeeded(DiskSection::cleanup);
    EXPECT_FALSE(model->pendingAutomaticScan()) << "the running section needs no second scan";
    model->scanIfNeeded(DiskSection::files);

    // Its complete flag keeps the default, false, and that is what brings up the reading issue
    // checked below.
    StorageItem incomplete;
    incomplete.url = "/c/item";
    StorageScanResult cleanup;
    cleanup.files = { incomplete };
    // Only the cleanup scanner waits here now, so it gets this result; the files scan starts once
    // the model has taken it in.
    f.categoryGate.release(cleanup);
    ASSERT_TRUE(pumpUntil([&] { return model->scanning() == DiskSection::files; }));
    EXPECT_EQ(model->cleanupIssues(), std::vector<std::string> { "Couldn't fully read /c/item" });
    EXPECT_TRUE(model->cleanupDate());
    // An empty result is a finished scan all the same and lets the section count as scanned.
    f.categoryGate.release();
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    // One call with the default minimum of 50 MB shows that the wish led to a single scan.
    EXPECT_EQ(f.fileMinimums, std::vector<uint64_t> { 50'000'000 });
    EXPECT_EQ(model->scannedMinimum(), 50'000'000u);
    model->scanIfNeeded(DiskSection::files);
    EXPECT_TRUE(model->isIdle()) << "a scanned section starts nothing";
}

TEST(StorageModelScans, RemembersEarlierLensScansWithinTheirLimits)
{
    Fixture f;
    auto model = f.model();
    // A limit of five nodes makes the pruning visible with tiny scans: the four below have 2, 3, 4
    // and 1 nodes, root included.
    model->setLensCacheNodeLimit(5);
    const auto showScan = [&](const std::string& root, std::vector<std::string> paths) {
        model->setLensRoot(root);
        model->startLensScan();
        f.lensGate.release(lensResult(snapshot(root, paths)));
        // ASSERT inside a lambda leaves the lambda only; the test itself goes on after a failure.
        ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    };
    showScan("/one", { "/one/a" });
    showScan("/two", { "/two/a", "/two/b" });
    // A scan is remembered when another takes its place, so "/one" is in and the shown "/two" is
    // not.
    ASSERT_EQ(model->rememberedLens().size(), 1u);
    EXPECT_TRUE(model->rememberedLens().count("/one"));
    EXPECT_EQ(model->rememberedLens().at("/one").snapshot->tree.nodeCount(), 2u);
    // The dates cover the shown scan as well as the remembered one.
    EXPECT_EQ(model->lensRememberedDates().size(), 2u);
    showScan("/three", { "/three/a", "/three/b", "/three/c" });
    // /one (2 nodes) and /two (3 nodes) fit in 5; a fourth root pushes the oldest out.
    EXPECT_EQ(model->rememberedLens().size(), 2u);
    // A third entry pushes the oldest out; /two (3) and /three (4) exceed 5 nodes, so /two goes too.
    showScan("/four", {});
    // When "/four" is shown, "/three" joins and the total is 2 + 3 + 4 = 9. Dropping "/one" leaves
    // 7, still above 5, and dropping "/two" leaves 4.
    EXPECT_EQ(model->rememberedLens().size(), 1u);
    EXPECT_TRUE(model->rememberedLens().count("/three"));
    // What "Resume Scan" promises: the same hidden setting and ignored paths, for the
    // remembered scan or the shown one; a trimmed scan is gone.
    EXPECT_TRUE(model->canReuseRememberedLens("/three", true));
    // The snapshots were made with hidden files included, so a wish without them can't be met from
    // memory.
    EXPECT_FALSE(model->canReuseRememberedLens("/three", false));
    EXPECT_TRUE(model->canReuseRememberedLens("/four", true));
    EXPECT_FALSE(model->canReuseRememberedLens("/two", true));

    // Opening a remembered root checks its disk and brings it back without a walk.
    const auto scans = f.lensRoots.size();
    model->openLens("/three", false);
    ASSERT_TRUE(pumpUntil([&] { return model->lens() && model->lens()->root == "/three" && model->isIdle(); }));
    // No new entry in the scanner's list means that the root came back without being walked.
    EXPECT_EQ(f.lensRoots.size(), scans);
    EXPECT_TRUE(model->lensRestoredFromMemory());
    // The figure comes from the disk-space reader, so the disk was asked again although the tree
    // was not.
    EXPECT_EQ(model->lens()->diskUsage->available, 42u);

    // New exclusions forget every remembered scan, and the shown one was made without them.
    model->ignorePath("/elsewhere");
    EXPECT_TRUE(model->rememberedLens().empty());
    EXPECT_FALSE(model->canReuseRememberedLens("/three", true));
    // The exclusion is stored at once, so a model made later starts with it.
    EXPECT_EQ(f.defaults->stringArray("storageIgnoredPaths"), std::vector<std::string> { "/elsewhere" });
}

// A folder handed to the program is one its caller has just found on the main thread: its
// scan starts before the event loop turns (the window is still being built then), on the
// folder's real path, not on a link to it.
TEST(StorageModelScans, AHandedFolderIsScannedAtOnceOnItsRealPath)
{
    Fixture f;
    std::filesystem::create_directory(f.dir / "real");
    std::filesystem::create_directory_symlink(f.dir / "real", f.dir / "link");
    // The temp folder may itself lie behind a link, so the expected path is resolved the same way
    // the model does it.
    const std::string real = std::filesystem::canonical(f.dir / "real").string();
    auto model = f.model();
    model->openFolders({ (f.dir / "link").string(), "/second" });
    // Checked without turning the loop first: the start must not depend on an event.
    EXPECT_EQ(model->scanning(), DiskSection::spaceLens);
    EXPECT_EQ(model->lensRoot(), real);
    ASSERT_EQ(model->lensBackgroundScans().size(), 1u);
    EXPECT_EQ(model->lensBackgroundScans().front().root, "/second");
    ASSERT_TRUE(pumpUntil([&] { return f.lensGate.started() == 1; }));
    {
        // The worker fills this list, so the test takes the lock the worker uses.
        std::lock_guard lock(f.workersMutex);
        // Neither the link nor "/second" is in the list; the second folder sits on the same
        // spinning disk and has to wait its turn.
        EXPECT_EQ(f.lensRoots, std::vector<std::string> { real });
    }
    f.lensGate.release(lensResult(snapshot(real, { real + "/a" })));
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle() && model->lens() && model->lens()->root == real; }));
}

// A folder handed to the program is scanned and shown in the lens; should no view have
// shown it before the next scan, that scan frees it instead of remembering it.
TEST(StorageModelScans, AHandedFolderNothingShowedIsFreedByTheNextScan)
{
    Fixture f;
    auto model = f.model();
    // Comes in as a folder given to the program from outside, which leaves the result marked as
    // unseen until a view reports it.
    const auto handOver = [&](const std::string& root) {
        model->openFolders({ root });
        ASSERT_TRUE(pumpUntil([&] { return model->scanning() == DiskSection::spaceLens; }));
        f.lensGate.release(lensResult(snapshot(root, { root + "/a" })));
        ASSERT_TRUE(pumpUntil([&] { return model->isIdle() && model->lens() && model->lens()->root == root; }));
    };
    // Comes in as a scan the user started. It also replaces the shown scan, the moment at which
    // the old one is either remembered or freed.
    const auto showScan = [&](const std::string& root) {
        model->setLensRoot(root);
        model->startLensScan();
        f.lensGate.release(lensResult(snapshot(root, { root + "/b" })));
        ASSERT_TRUE(pumpUntil([&] { return model->isIdle() && model->lens() && model->lens()->root == root; }));
    };

    handOver("/handed");
    EXPECT_EQ(model->section(), DiskSection::spaceLens);
    // No window exists in the test, so nothing has reported the scan as seen.
    EXPECT_TRUE(model->lensUnseen());
    showScan("/next");
    EXPECT_FALSE(model->rememberedLens().count("/handed")) << "nothing showed it: freed";
    // Its date goes too; a date without a scan would offer something that can't be opened.
    EXPECT_FALSE(model->lensRememberedDates().count("/handed"));
    EXPECT_FALSE(model->lensUnseen()) << "a scan the user started is theirs";

    // Once a view showed it, a handed folder's scan is remembered like any other.
    handOver("/shown");
    // Does what a view does on showing the scan. This one call is the whole difference from the
    // "/handed" case above.
    model->noteLensSeen();
    showScan("/later");
    EXPECT_TRUE(model->rememberedLens().count("/shown"));
    // "/next" was started by the user, so it was remembered when "/shown" took its place, without
    // a view having reported it.
    EXPECT_TRUE(model->rememberedLens().count("/next"));
}

// Folders handed over together: the first is shown, the others are scanned in the background;
// while a scan runs, every one goes to the background.
TEST(StorageModelScans, HandedFoldersBeyondTheFirstAreScannedInTheBackground)
{
    Fixture f;
    auto model = f.model();
    // The first folder becomes the shown scan; the others queue up in the order given.
    model->openFolders({ "/first", "/second", "/third" });
    ASSERT_TRUE(pumpUntil([&] { return model->scanning() == DiskSection::spaceLens; }));
    std::vector<std::string> queued;
    for (const auto& scan : model->lensBackgroundScans())
        queued.push_back(scan.root);
    EXPECT_EQ(queued, (std::vector<std::string> { "/second", "/third" }));
    // Their disk spins, as the shown one's does: they wait for it.
    ASSERT_TRUE(pumpUntil([&] {
        const auto& scans = model->lensBackgroundScans();
        return f.lensGate.started() >= 1
            && std::all_of(scans.begin(), scans.end(), [](const auto& s) { return !s.device.id.empty(); });
    }));
    for (const auto& scan : model->lensBackgroundScans())
        EXPECT_EQ(scan.state, LensBackgroundScan::State::queued) << scan.root;
    // One start in all: only the shown folder's scan has reached the gate.
    EXPECT_EQ(f.lensGate.started(), 1);

    model->openFolders({ "/during" });
    // The two waiting folders plus the new one, which goes to the end although it came alone,
    // because a scan is running.
    EXPECT_EQ(model->lensBackgroundScans().size(), 3u);
    EXPECT_EQ(model->lensBackgroundScans().back().root, "/during");
    f.lensGate.release(lensResult(snapshot("/first", { "/first/a" })));
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle() && model->lens() && model->lens()->root == "/first"; }));
}

// A model that has finished a scan of /data.
std::unique_ptr<StorageModel> scannedData(Fixture& f)
{
    // Returns with the scan finished, so its callers begin with a result on screen and an idle
    // model.
    auto model = f.model();
    model->setLensRoot("/data");
    model->startLensScan();
    f.lensGate.release(lensResult(snapshot("/data", { "/data/a" })));
    EXPECT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    return model;
}

TEST(StorageModelScans, DiskSpaceRefreshAppliesOnlyTheWantedResult)
{
    Fixture f;
    auto model = scannedData(f);
    ASSERT_TRUE(model->isIdle());
    EXPECT_TRUE(model->canRefreshLensSpace());

    model->refreshLensSpace();
    // Set as soon as the refresh is asked for, so the button can't start a second worker.
    EXPECT_TRUE(model->lensSpaceRefreshing());
    EXPECT_FALSE(model->canRefreshLensSpace()) << "one worker at a time";
    // Both conditions are awaited: the refresh can be withdrawn while its worker is still out, and
    // a new one may not start until the worker is back.
    ASSERT_TRUE(pumpUntil([&] { return !model->lensSpaceRefreshing() && !model->spaceWorkerID(); }));
    EXPECT_EQ(model->lens()->diskUsage->available, 42u);
    // The scan didn't read the disk space by itself, so the one observation belongs to the
    // refresh.
    EXPECT_EQ(f.observations.size(), 1u);

    // A withdrawn refresh is dropped when its worker returns.
    auto before = model->lens()->id;
    model->refreshLensSpace();
    // Leaving the chart for the list of locations withdraws the refresh. The worker can't be
    // interrupted, so the model is finishing until it returns, and then drops what it brought.
    model->setLensShowingLocations(true);
    EXPECT_TRUE(model->lensSpaceRefreshFinishing());
    ASSERT_TRUE(pumpUntil([&] { return !model->spaceWorkerID(); }));
    EXPECT_FALSE(model->lensSpaceRefreshFinishing());
    EXPECT_EQ(model->lens()->id, before);
}

// A failed or refused check keeps the figures and says why; withdrawing it says nothing.
TEST(StorageModelScans, DiskSpaceRefreshFailuresSayWhy)
{
    Fixture f;
    auto model = scannedData(f);
    ASSERT_TRUE(model->isIdle());
    model->refreshLensSpace();
    ASSERT_TRUE(pumpUntil([&] { return !model->spaceWorkerID(); }));
    // Taken after a good check, so that the failed one can be shown to leave the time as it was.
    const auto checked = model->lens()->diskCheckedAt;

    // Set while no worker is out; the reader looks at it without a lock.
    f.readerFailure = "Input/output error";
    model->refreshLensSpace();
    ASSERT_TRUE(pumpUntil([&] { return !model->spaceWorkerID(); }));
    // The model's own sentence comes first and the reader's text is added to it.
    EXPECT_EQ(model->lensSpaceRefreshError(),
        "Could not refresh disk space. Last checked figures are retained. Input/output error");
    EXPECT_EQ(model->lens()->diskCheckedAt, checked);

    f.readerFailure.reset();
    // Another source and another first number than in the scanned identity, so the figures would
    // belong to a different disk and must not go into this scan.
    f.readerIdentity = LensDiskIdentity { "/", "other", 9, 2, 3, 4 };
    model->refreshLensSpace();
    EXPECT_FALSE(model->lensSpaceRefreshError()) << "a new check clears the old failure";
    ASSERT_TRUE(pumpUntil([&] { return !model->spaceWorkerID(); }));
    EXPECT_EQ(model->lensSpaceRefreshError(), "This disk has changed. Scan it again before refreshing space.");

    // Withdrawn before its worker returns: no message.
    f.readerFailure = "gone";
    model->refreshLensSpace();
    // Withdrawn while the worker is about to fail with "gone". The second check, after the worker
    // is back, shows that the late failure is dropped as well.
    model->cancelSpaceRefresh();
    EXPECT_FALSE(model->lensSpaceRefreshError());
    ASSERT_TRUE(pumpUntil([&] { return !model->spaceWorkerID(); }));
    EXPECT_FALSE(model->lensSpaceRefreshError());
}

TEST(StorageModelScans, BackgroundScansWaitForTheForegroundOnASpinningDisk)
{
    Fixture f;
    auto model = f.model();
    model->setLensRoot("/fg");
    model->startLensScan();
    // The background scan may be held back only if the model knows which disk the foreground uses,
    // so that has to be known first.
    ASSERT_TRUE(pumpUntil([&] { return model->foregroundLensDevice().has_value(); }));
    model->startBackgroundLensScan("/bg");
    ASSERT_TRUE(pumpUntil([&] { return !model->lensBackgroundScans().front().device.id.empty(); }));
    EXPECT_EQ(model->lensBackgroundScans().front().state, LensBackgroundScan::State::queued);

    // The background scan is still queued and not at the gate, so this result can only go to the
    // foreground.
    f.lensGate.release(lensResult(snapshot("/fg", {})));
    ASSERT_TRUE(pumpUntil([&] { return model->lensBackgroundScans().front().state == LensBackgroundScan::State::scanning; }));
    // Released after the state has changed to scanning, when the background scan is the only one
    // left to take it.
    f.lensGate.release(lensResult(snapshot("/bg", { "/bg/x" })));
    ASSERT_TRUE(pumpUntil([&] { return model->lensBackgroundScans().front().state == LensBackgroundScan::State::ready; }));
    // A ready background scan isn't shown by itself; adopting it makes it the shown scan, sets its
    // root and sends the one shown before to the remembered scans.
    model->adoptBackgroundScan(model->lensBackgroundScans().front().id);
    EXPECT_EQ(model->lens()->root, "/bg");
    EXPECT_EQ(model->lensRoot(), "/bg");
    EXPECT_TRUE(model->lensBackgroundScans().empty());
    EXPECT_TRUE(model->rememberedLens().count("/fg"));
}

TEST(StorageModelRemoval, KeepsTheBundleWhoseRelatedFileStayedAndRecordsTheRest)
{
    Fixture f;
    auto model = f.model();
    auto app = f.file("apps/Tool.AppImage");
    app.kind = StorageKind::application;
    auto config = f.file("home/.config/tool/settings");
    // Files that name the application as their owner decide its fate: it goes last and stays if
    // one of them could not be moved.
    config.ownerAppPath = app.url;
    auto cache = f.file("home/.cache/tool/blob", 30);
    cache.ownerAppPath = app.url;
    auto other = f.file("home/big.iso", 50);
    // The one refusal that sets off the test: the settings stay, so the application stays too.
    f.refusedItems = { config.url };

    // The file given twice counts once, which leaves four items.
    model->requestRemoval({ app, config, cache, other, other }, "Uninstall Tool", {});
    ASSERT_TRUE(model->removalRequest());
    EXPECT_EQ(model->removalRequest()->items.size(), 4u);
    // Only items of the application kind go into this set, which is what the check for running
    // programs is given.
    EXPECT_EQ(model->removalRequest()->applicationPaths, std::set<std::string> { app.url });

    bool done = false;
    model->remove(*model->removalRequest(), false, false, [&] { done = true; });
    EXPECT_TRUE(model->removalBusy());
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_FALSE(model->removalBusy());
    // The cache and the large file were moved, the settings were refused, and the application was
    // held back because of them. Each of these has its own line in the message.
    EXPECT_EQ(*model->removalMessage(),
        "2 items moved to Trash. Space is reclaimed when Trash is emptied.\n" + config.url
            + " changed after scanning. Scan again before removing it.\n"
              "Kept Tool.AppImage because one of its related files couldn't be moved.");
    EXPECT_TRUE(fs::exists(app.url));
    EXPECT_TRUE(fs::exists(config.url));
    EXPECT_FALSE(fs::exists(cache.url));
    ASSERT_EQ(model->removalRecords().size(), 2u);
    // Removed in request order (shortest path first), recorded newest first.
    EXPECT_EQ(model->removalRecords()[1].originalPath, other.url);
    // The record says where the item is now, so it could be found in the Trash again.
    EXPECT_EQ(model->removalRecords()[1].trashPath, (f.dir.path() / "data/Trash/files/big.iso").string());
    EXPECT_EQ(model->removalRecords()[1].bytes, 50u);
    EXPECT_EQ(model->removalRecords()[0].originalPath, cache.url);
    // The stored history matches the two records in memory by the time the removal reports its
    // end.
    EXPECT_EQ(f.defaults->object("storageRemovalHistory")->size(), 2u);

    // A running application stops the whole request before anything is touched.
    f.running = "Tool";
    done = false;
    // The request is still at hand after the first removal and is used again. Two of its files are
    // already gone, but the running program is noticed before any item is looked at.
    model->remove(*model->removalRequest(), false, false, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(*model->removalMessage(), "Nothing was moved.\nQuit Tool and its helpers before uninstalling it.");
    EXPECT_TRUE(fs::exists(app.url));
}

TEST(StorageModelRemoval, AnItemSwappedForALinkAfterItsCheckIsRefusedAsChanged)
{
    // Moving to Trash and deleting for good take different ways, so each gets a fixture of its
    // own.
    for (const bool permanently : { false, true }) {
        SCOPED_TRACE(permanently ? "delete" : "trash");
        Fixture f;
        auto model = f.model();
        auto item = f.file("swap/data", 40);
        const std::string moved = (f.dir.path() / "swap/moved").string();
        // Between the last check and the removal the file becomes a link to itself elsewhere.
        f.afterCheck = [&](const StorageItem& checked) {
            fs::rename(checked.url, moved);
            fs::create_symlink(moved, checked.url);
        };
        model->requestRemoval({ item }, "Files", {});
        bool done = false;
        model->remove(*model->removalRequest(), false, permanently, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        EXPECT_EQ(*model->removalMessage(),
            "Nothing was moved.\n" + item.url + " changed after scanning. Scan again before removing it.");
        // Neither the link nor what it points to may go: the user agreed to remove the file that
        // was measured.
        EXPECT_TRUE(fs::is_symlink(item.url)) << "the link stays";
        EXPECT_EQ(fs::file_size(moved), 40u) << "the measured data stays";
        EXPECT_TRUE(model->removalRecords().empty());
        std::error_code error;
        // The error_code form keeps a failed lookup from throwing.
        EXPECT_FALSE(fs::exists(f.dir.path() / "data/Trash/files/data", error));
    }
}

TEST(StorageModelRemoval, AsksForTheCloudWarningAndDeletesPermanentlyWhenChosen)
{
    Fixture f;
    auto model = f.model();
    auto a = f.file("synced/a");
    a.syncServices = { "Nextcloud", "Dropbox" };
    auto b = f.file("synced/b");
    b.syncServices = { "Dropbox" };
    model->requestRemoval({ a, b }, "Files", {});
    const auto request = *model->removalRequest();
    // Both lists together, without the double Dropbox and in sorted order.
    EXPECT_EQ(request.syncServices(), (std::vector<std::string> { "Dropbox", "Nextcloud" }));
    // The second argument says that the cloud warning was accepted, the third that the items are
    // deleted for good. Without the first the call ends at once with its message, before a worker
    // starts, so no pump is needed.
    model->remove(request, false, true);
    EXPECT_EQ(*model->removalMessage(),
        "Nothing was moved. 2 items sync with Dropbox and Nextcloud, so removing them deletes them on all your "
        "devices. Confirm the cloud warning to continue.");
    EXPECT_FALSE(model->removalBusy());

    bool done = false;
    model->remove(request, true, true, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_FALSE(fs::exists(a.url));
    EXPECT_FALSE(fs::exists(f.dir.path() / "data/Trash/files/a"));
    // Nothing went to the Trash, so the record has no place to restore from.
    EXPECT_EQ(model->removalRecords()[0].trashPath, "");
    // Only the first 29 characters are compared, up to the space after the first sentence.
    EXPECT_EQ(model->removalMessage()->substr(0, 29), "2 items deleted permanently. ");
}

TEST(StorageModelRemoval, SummaryCountsEachDestinationOnItsOwn)
{
    StorageRemovalRequest request;
    StorageItem local;
    local.url = "/l";
    StorageItem box;
    box.url = "/cloud/b";
    box.cloudRemote = CloudRemoteRef { "box", "acc", "1", false };
    StorageItem drive;
    drive.url = "/cloud/d";
    drive.cloudRemote = CloudRemoteRef { "googleDrive", "acc", "2", false };
    request.items = { local, box, drive };
    // The summary finds the item of a record by its original path, so the path is the only field
    // that has to be filled.
    auto record = [](const std::string& path) {
        StorageRemovalRecord r;
        r.originalPath = path;
        return r;
    };
    EXPECT_EQ(StorageModel::removalSummary(request, { record("/l"), record("/cloud/b"), record("/cloud/d") }, {}, false),
        "1 item moved to Trash. Space is reclaimed when Trash is emptied. 1 item moved to Box's trash, where it can be "
        "restored for a while. 1 item moved to Google Drive's trash, where it can be restored for a while.");
    // Permanent deletion is chosen, yet the item on the remote drive is still reported as moved to
    // that service's trash. The choice affects the wording for local items alone, and issues
    // follow on lines of their own.
    EXPECT_EQ(StorageModel::removalSummary(request, { record("/cloud/d") }, { "x" }, true),
        "1 item moved to Google Drive's trash, where it can be restored for a while.\nx");
    EXPECT_EQ(StorageModel::removalSummary(request, {}, {}, true), "Nothing was moved.");
}

TEST(StorageModelRemoval, KeepsTheNewestTwoHundredRecords)
{
    Fixture f;
    auto model = f.model();
    std::vector<StorageItem> items;
    // Five more than the limit, so the cut has to happen during the removal.
    for (int i = 0; i < 205; ++i)
        items.push_back(f.file("many/f" + std::to_string(i)));
    model->requestRemoval(items, "Files", {});
    bool done = false;
    model->remove(*model->removalRequest(), false, false, [&] { done = true; });
    // 205 real moves into the Trash, each with a record to save, can take long on a slow disk.
    ASSERT_TRUE(pumpUntil([&] { return done; }, 240s));
    EXPECT_EQ(model->removalRecords().size(), 200u);
    const auto stored = decodeRemovalRecords(*f.defaults->object("storageRemovalHistory"));
    ASSERT_EQ(stored.size(), 200u);
    EXPECT_EQ(stored.front().originalPath, model->removalRecords().front().originalPath);
    // The message counts what was moved, not the records that were kept.
    EXPECT_EQ(model->removalMessage(), "205 items moved to Trash. Space is reclaimed when Trash is emptied.");
}

TEST(StorageModelRemoval, SavesTheHistoryOffTheMainThreadBeforeTheRemovalEnds)
{
    Fixture f;
    auto model = f.model();
    auto first = f.file("many/a");
    auto second = f.file("many/b");
    // Another writer holds the settings file, as a slow disk would: a save made on the
    // main thread would hold the window until it lets go.
    const int lock = ::open((f.dir.path() / "defaults.json.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    std::mutex mutex;
    std::condition_variable wake;
    bool letGo = false;
    std::atomic<bool> releasedByWatchdog = false;
    // Only a blocked main thread needs this to end the wait.
    std::thread watchdog([&] {
        std::unique_lock hold(mutex);
        if (!wake.wait_for(hold, 60s, [&] { return letGo; }))
            releasedByWatchdog = true;
        ::close(lock);
    });
    auto release = [&] {
        {
            std::lock_guard hold(mutex);
            letGo = true;
        }
        wake.notify_all();
        // Joined here because destroying a thread that can still be joined ends the program. For
        // the same reason nothing between the start of the watchdog and this call may leave the
        // test early, so those checks are EXPECT and not ASSERT.
        watchdog.join();
    };

    model->requestRemoval({ first, second }, "Files", {});
    bool done = false;
    model->remove(*model->removalRequest(), false, false, [&] { done = true; });
    // The items go on while the first save waits; the removal does not end before the
    // history holds both.
    const bool moved = pumpUntil([&] { return model->removalRecords().size() == 2; }, 120s);
    // Two records in memory while the lock is still held prove that the items were moved without
    // waiting for the save.
    EXPECT_FALSE(releasedByWatchdog) << "the main thread waited for the settings file";
    if (moved && !releasedByWatchdog) {
        EXPECT_FALSE(fs::exists(first.url));
        EXPECT_FALSE(fs::exists(second.url));
        // For 200 ms the loop runs with the save still blocked. The end of the removal must not be
        // reported in that time, or a program closed then would lose its history.
        EXPECT_FALSE(pumpUntil([&] { return done; }, 200ms)) << "ended before its history was saved";
    }
    release();
    ASSERT_TRUE(pumpUntil([&] { return done; }, 120s));
    const auto stored = decodeRemovalRecords(*f.defaults->object("storageRemovalHistory"));
    ASSERT_EQ(stored.size(), 2u);
    // Stored newest first, and "a" was moved before "b".
    EXPECT_EQ(stored.front().originalPath, second.url);
    EXPECT_EQ(stored.back().originalPath, first.url);
}

TEST(StorageModelRemoval, ApplyRemovalPrunesListsLensSelectionAndRememberedScans)
{
    Fixture f;
    auto model = f.model();
    const std::string root = (f.dir.path() / "lens").string();
    auto gone = f.file("lens/dir/gone", 100);
    auto kept = f.file("lens/dir/kept", 100);
    auto cleanupDir = f.file("lens/cache/blob", 100);
    model->setLensRoot(root);
    model->startLensScan();
    // Three files of 100 bytes each give the root 300.
    f.lensGate.release(
        lensResult(snapshot(root, { root + "/dir/", gone.url, kept.url, root + "/cache/", cleanupDir.url })));
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    EXPECT_TRUE(model->selectLensPath({ gone.url }));
    EXPECT_TRUE(model->selectLensPath({ kept.url }));
    EXPECT_EQ(model->lensSelected().size(), 2u);
    // The folder stays open and one of its files has the focus, so the removal has to tell apart a
    // view that can remain and a focus that can't.
    model->openLensFolder(root + "/dir");
    model->setLensFocused(gone.url);
    const uint64_t before = model->lens()->rootNode()->bytes;

    // Trash the selected file only; the cleanup list holds the folder around another removed file.
    StorageItem cleanupItem;
    // The list names the folder, while only the file inside it is going to be removed. Its
    // measured size is then out of date.
    cleanupItem.url = root + "/cache";
    StorageScanResult cleanup;
    cleanup.files = { cleanupItem };
    model->scanCleanup();
    f.categoryGate.release(cleanup);
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    model->requestRemoval({ gone, cleanupDir }, "Selection", {});
    // The change monitor may report a removed item gone before the removal is done with it.
    model->applyLensChanges({ { gone.url, std::nullopt }, { kept.url, std::nullopt } });
    bool done = false;
    model->remove(*model->removalRequest(), false, false, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_TRUE(model->lens());
    EXPECT_FALSE(model->lens()->node(gone.url));
    // The removal takes its own paths off the list of missing ones, whether the report came before
    // or after it.
    EXPECT_EQ(model->lensMissing(), std::set<std::string> { kept.url })
        << "what the removal took is not \"deleted since the scan\"; what went otherwise still is";
    // Two of the three files went, which leaves 100 of the 300 bytes.
    EXPECT_EQ(model->lens()->rootNode()->bytes, before - 200);
    EXPECT_EQ(model->lensSelected(), std::set<std::string> { kept.url });
    EXPECT_EQ(model->lensCollectedItems().size(), 1u);
    EXPECT_FALSE(model->lensFocused());
    // The open folder still exists in the scan, so the view stays in it.
    EXPECT_EQ(model->lensPath(), root + "/dir");
    EXPECT_TRUE(model->cleanupItems().empty()) << "something inside a listed folder went";
    // With an entry taken out, the list is no longer what the scan found, and without a date the
    // section counts as not scanned.
    EXPECT_FALSE(model->cleanupDate());
}

TEST(StorageModelRemoval, TheCleanupListsTrashCountsWhatWasMovedThere)
{
    Fixture f;
    auto model = f.model();
    const std::string data = (f.dir.path() / "data").string();
    fs::create_directories(data + "/Trash/files");
    fs::create_directories(data + "/Trash/info");
    // Measured as the scan measures it: the Trash folder's own stamp does not change when
    // something goes into its files folder.
    StorageItem trash;
    trash.url = data + "/Trash";
    trash.stamp = readStorageStamp(trash.url).value();
    trash.allowedRoot = data;
    trash.complete = true;
    // The note marks this entry as the Trash itself; it is there to be shown, not to be removed
    // like the others.
    trash.blockedReason = TrashNote;
    auto installer = f.file("home/Downloads/setup.deb", 60'000);
    StorageScanResult cleanup;
    cleanup.files = { installer, trash };
    model->scanCleanup();
    f.categoryGate.release(cleanup);
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));

    model->requestRemoval({ installer }, "Cleanup", {});
    bool done = false;
    model->remove(*model->removalRequest(), false, false, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    // The new size comes from a measurement that may end after the removal has, so it is awaited.
    // The moved file alone has 60,000 bytes, and the Trash may hold more, such as the note written
    // for it.
    ASSERT_TRUE(pumpUntil([&] { return model->cleanupItems().size() == 1 && model->cleanupItems()[0].bytes >= 60'000; }))
        << "the Trash still shows " << model->cleanupItems().back().bytes << " bytes";
    EXPECT_EQ(model->cleanupItems()[0].blockedReason, TrashNote);
    EXPECT_TRUE(isTrashCleanupItem(model->cleanupItems()[0]));

    // A scan again finds the same folders with new sizes, and the list shows them.
    int told = 0;
    const auto watch = model->cleanupItemsChanged().connect([&] { ++told; });
    // Same path, different size. If the list were compared by paths alone, the observers would
    // hear nothing and the old size would stay on screen.
    trash.bytes = 7;
    cleanup.files = { trash };
    model->scanCleanup();
    f.categoryGate.release(cleanup);
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    ASSERT_EQ(model->cleanupItems().size(), 1u);
    EXPECT_EQ(model->cleanupItems()[0].bytes, 7u);
    EXPECT_GE(told, 1);
}

TEST(StorageModelRemoval, ExcludedPathsStopALensFolderWhateverTheirSpelling)
{
    Fixture f;
    StorageModel::Services services = f.services();
    services.checkRequest = nullptr; // the real whole-request check
    StorageModel::Options options;
    options.home = (f.dir.path() / "home").string();
    StorageModel model(options, services);
    const std::string base = (f.dir.path() / "tree").string();
    auto folder = f.file("tree/a/file");
    StorageItem item;
    item.url = base + "/a/";
    item.explorerFolder = true;
    // The excluded file is written with a double slash and a dot, and the folder to be removed
    // with a trailing slash. As plain text neither contains the other, so the check has to bring
    // both to one form first.
    model.setIgnored({ base + "//a/./file" });
    model.requestRemoval({ item }, "Folder", {});
    bool done = false;
    model.remove(*model.removalRequest(), true, false, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    // The message shows the path as the request had it, trailing slash included.
    EXPECT_EQ(*model.removalMessage(),
        "Nothing was moved.\n" + base + "/a/ (contains excluded items) is protected or outside the scanned location.");
    EXPECT_TRUE(fs::exists(folder.url));
}

TEST(StorageModelChanges, MarksMissingAndChangedPathsFromTheMonitor)
{
    Fixture f;
    auto model = f.model();
    const std::string root = (f.dir.path() / "watched").string();
    auto file = f.file("watched/sub/file");
    fs::create_directories(root + "/other");
    // The snapshot carries the files' real stamps, as a scan would.
    auto s = snapshot(root, { root + "/sub/", file.url, root + "/other/" });
    // The snapshot helper gives each file 100 bytes and no times. With such stamps the unchanged
    // files would read as changed as soon as the monitor looked at them.
    for (const auto& path : { root, root + "/sub", file.url, root + "/other" })
        s.tree.node(path)->stamp = *readStorageStamp(path);
    model->setLensRoot(root);
    model->startLensScan();
    f.lensGate.release(lensResult(s));
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    // With no chart on screen to wait for, the monitor starts a moment later all the same.
    ASSERT_TRUE(pumpUntil([&] { return model->lensChangeMonitor() != nullptr; }));
    // The monitor sets up its watches on a thread of its own. A file removed before they are in
    // place would raise no event. The accessor gives a const pointer, hence the cast.
    ASSERT_TRUE(const_cast<LensChangeMonitor*>(model->lensChangeMonitor())->waitUntilWatching(10s));

    fs::remove(file.url);
    ASSERT_TRUE(pumpUntil([&] { return model->lensMissing().count(file.url) > 0; }));
    // Whatever would lie below a missing path is missing with it.
    EXPECT_TRUE(model->isLensPathMissing(file.url + "/below"));
    f.dir.write("watched/other/new", "n");
    // The scan doesn't know the new file, so the folder that holds it is marked instead.
    ASSERT_TRUE(pumpUntil([&] { return model->lensChangedFolders().count(root + "/other") > 0; }));
    f.dir.write("watched/sub/file", "back again");
    ASSERT_TRUE(pumpUntil([&] { return model->lensMissing().empty(); }));
    // The path exists again and is no longer missing, but it isn't the file that was scanned.
    EXPECT_TRUE(model->lensChangedFolders().count(root + "/sub")) << "a new inode marks its folder";

    model->clearLensChanges(root + "/sub");
    EXPECT_FALSE(model->lensChangedFolders().count(root + "/sub"));
    // Clearing works on one folder and what is in it; the mark on a sibling stays.
    EXPECT_TRUE(model->lensChangedFolders().count(root + "/other"));

    // Events outside the lens or of unscanned paths in unscanned folders mark nothing.
    model->applyLensChanges({ { "/elsewhere/x", std::nullopt }, { root + "/nowhere/deep", StorageStamp {} } });
    // Still just "other": the first event lies outside the root, and the folder of the second was
    // never scanned, so there is nothing on the chart to mark.
    EXPECT_EQ(model->lensChangedFolders().size(), 1u);
}

TEST(StorageModelChanges, NoticesWhatChangedBetweenTheWalkAndTheMonitorsStart)
{
    Fixture f;
    auto model = f.model();
    const std::string root = (f.dir.path() / "watched").string();
    auto edited = f.file("watched/sub/edited");
    auto gone = f.file("watched/sub/gone");
    auto kept = f.file("watched/other/kept");
    auto s = snapshot(root, { root + "/sub/", edited.url, gone.url, root + "/other/", kept.url });
    for (const auto& path : { root, root + "/sub", edited.url, gone.url, root + "/other", kept.url })
        s.tree.node(path)->stamp = *readStorageStamp(path);
    // Taken after the files were written and before they are changed, so the model can look for
    // what happened since the walk began.
    s.walkStarted = secondsSince1970(currentDate());
    model->setLensRoot(root);
    model->startLensScan();
    // The walk has read the tree; before its result is shown and watched, two files change.
    f.dir.write("watched/sub/edited", "written after the walk read it");
    // Done while the result is held at the gate: no watch exists yet, so no event will ever report
    // these two changes.
    fs::remove(gone.url);
    f.lensGate.release(lensResult(s));
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
    // Reporting the chart as drawn lets the monitor start now instead of at its latest moment.
    model->noteLensChartDrawn();
    ASSERT_TRUE(pumpUntil([&] { return model->lensChangeMonitor() != nullptr; }));

    ASSERT_TRUE(pumpUntil([&] { return model->lensMissing().count(gone.url) && model->lensChangedFolders().count(root + "/sub"); }));
    EXPECT_EQ(model->lensMissing(), std::set<std::string> { gone.url });
    // Only the folder of the edited file is marked. "other" was checked as well and matches its
    // stamps.
    EXPECT_EQ(model->lensChangedFolders(), std::set<std::string> { root + "/sub" }) << "what did not change stays unmarked";
}

namespace {

// A stand-in for pkexec and the privileged child: it notes the request it was given and
// answers as the case says (a result written into --out, or a failure of the command).
struct AdminStandIn {
    // Kept in the order of the calls, so a test can check both what was asked and how often.
    std::vector<AdminLensScan::Request> requests;
    std::vector<std::string> prompts;
    // May stay empty; the command then succeeds without leaving a result.
    std::function<void(const AdminLensScan::Request&)> respond; // writes the result, or throws

    AdminCommand::Runner runner()
    {
        return [this](const std::string&, const std::vector<std::string>& arguments, const std::string& prompt) {
            // The first argument is not part of the request. Parsing the rest with the program's
            // own parser checks that what the model writes is what the child can read.
            auto request = AdminLensScan::Request::parse({ arguments.begin() + 1, arguments.end() });
            EXPECT_TRUE(request) << "the child is given a request it can read";
            if (!request)
                return std::string();
            requests.push_back(*request);
            prompts.push_back(prompt);
            if (respond)
                respond(*request);
            // The output is empty in each case, because the result travels through the file named
            // in the request.
            return std::string();
        };
    }
    static void write(const AdminLensScan::Request& request, const std::vector<SpaceLensSnapshot>& snapshots,
        const std::vector<std::string>& issues = {})
    {
        // Uses the real encoder, so the model reads the same format that the privileged child
        // would write.
        std::ofstream(request.output, std::ios::binary) << AdminLensScan::encodeResult(snapshots, 7, issues);
    }
};

// A model with an administrator command that never asks for a password. The model is declared
// after the fixture and the child it refers to, so it is destroyed before them.
struct AdminModel {
    Fixture f;
    AdminStandIn child;
    std::unique_ptr<StorageModel> model;
    fs::path runtime;

    explicit AdminModel(std::string executable = "/usr/bin/tarnel")
    {
        runtime = f.dir.path() / "run";
        // The result file goes into a folder named after the user's id, which the system normally
        // provides, so the test has to make it.
        fs::create_directories(runtime / std::to_string(::getuid()));
        auto services = f.services();
        services.adminRunner = child.runner();
        StorageModel::Options options;
        options.home = (f.dir.path() / "home").string();
        options.runtimeRoot = runtime.string();
        options.adminScanExecutable = std::move(executable);
        model = std::make_unique<StorageModel>(options, services);
    }
    // True only if no result file is left, neither after a success nor after a failure.
    bool resultFileGone() const { return fs::is_empty(runtime / std::to_string(::getuid())); }
};

SpaceLensSnapshot asAdministrator(SpaceLensSnapshot s)
{
    s.scannedAsAdministrator = true;
    return s;
}

} // namespace

TEST(StorageModelScans, AnAdministratorScanShowsItsResultOrSaysWhyNot)
{
    AdminModel m;
    auto& model = *m.model;
    model.setLensRoot("/root-only");
    m.child.respond = [](const AdminLensScan::Request& request) {
        AdminStandIn::write(request, { asAdministrator(snapshot("/root-only", { "/root-only/secret" })) });
    };
    model.scanLensAsAdministrator();
    ASSERT_TRUE(pumpUntil([&] { return model.isIdle(); }));
    ASSERT_TRUE(model.lens());
    EXPECT_TRUE(model.lens()->scannedAsAdministrator);
    EXPECT_TRUE(model.lens()->node("/root-only/secret"));
    ASSERT_EQ(m.child.requests.size(), 1u);
    // Without a scope the root is scanned as a whole of its own, not as a part of another scan.
    EXPECT_EQ(m.child.requests[0].roots, std::vector<std::string> { "/root-only" });
    EXPECT_FALSE(m.child.requests[0].scope);
    EXPECT_EQ(m.child.prompts[0], "Tarnel needs your password to scan /root-only as administrator.");
    EXPECT_TRUE(m.resultFileGone());
    // Each of the failing cases below has to leave exactly this scan on screen.
    const std::string shownID = model.lens()->id;

    struct Case {
        const char* name;
        std::function<void(const AdminLensScan::Request&)> respond;
        const char* message;
    };
    // The cases follow the stages at which such a scan can fail: no permission given, the command
    // refused, no file written, a file with issues only, and a file with nothing in it. Text from
    // the command or the child is passed on as it is; the other two stages have words of their
    // own.
    const std::vector<Case> cases {
        { "the password prompt is dismissed", [](const auto&) { throw AdminCommand::Failure::cancelled(); },
            "Cancelled." },
        { "pkexec refuses", [](const auto&) {
             throw AdminCommand::Failure(AdminCommand::Failure::Kind::failed,
                 "Error executing command as another user: Not authorized", 127);
         },
            "Error executing command as another user: Not authorized" },
        { "the child writes nothing", [](const auto&) { }, "The administrator scan didn't produce a result." },
        { "the root failed in the child",
            [](const auto& request) { AdminStandIn::write(request, {}, { "Couldn't read /root-only." }); },
            "Couldn't read /root-only." },
        { "nothing at all", [](const auto& request) { AdminStandIn::write(request, {}); },
            "The administrator scan found nothing to show." },
    };
    // The same model is used throughout, so a failure that left it busy would also break the case
    // after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.child.respond = c.respond;
        model.scanLensAsAdministrator();
        ASSERT_TRUE(pumpUntil([&] { return model.isIdle(); }));
        EXPECT_EQ(model.removalMessage(), c.message);
        EXPECT_EQ(model.lens()->id, shownID) << "the shown scan stays";
        EXPECT_TRUE(m.resultFileGone());
    }

    // Without the program's own executable neither entry point does anything.
    AdminModel none("");
    none.model->setLensRoot("/root-only");
    none.model->scanLensAsAdministrator();
    none.model->rescanRestrictedFolders();
    EXPECT_TRUE(none.model->isIdle());
    // The list of locations is still shown, so the call ended before it touched the view.
    EXPECT_TRUE(none.model->lensShowingLocations());
    EXPECT_TRUE(none.child.requests.empty());
}

// A quick rescan measures only the outermost restricted folders of the shown scan, as
// parts within its root, and grafts them into it.
TEST(StorageModelScans, AQuickAdministratorRescanGraftsTheRestrictedFoldersIntoTheShownScan)
{
    AdminModel m;
    auto& model = *m.model;
    // Two files make 200 bytes to start with, which is what the total after the graft is measured
    // against.
    auto shown = snapshot("/r", { "/r/x/", "/r/deep/", "/r/deep/er/", "/r/open/", "/r/open/file", "/r/f.txt" });
    // Recorded out of order on purpose, with a nested folder, a file and a path without a node
    // among them.
    for (const char* path : { "/r/deep/er", "/r/deep", "/r/f.txt", "/r/x", "/r/not-scanned" })
        shown.coverage.record(LensScanCoverage::Kind::permission, path);
    model.setLensRoot("/r");
    model.startLensScan();
    m.f.lensGate.release(lensResult(shown));
    ASSERT_TRUE(pumpUntil([&] { return model.isIdle() && model.lens(); }));
    const std::string id = model.lens()->id;
    // Shortest first; a folder inside another restricted one, a file and a path the scan
    // has no node for are left out.
    EXPECT_EQ(model.restrictedFolders(), (std::vector<std::string> { "/r/x", "/r/deep" }));

    // Holds the child back until the waiting text has been seen on the main thread; otherwise the
    // scan could be over before the test looks.
    std::promise<void> answered;
    auto go = answered.get_future().share();
    m.child.respond = [go](const AdminLensScan::Request& request) {
        go.wait();
        AdminStandIn::write(request,
            { asAdministrator(snapshot("/r/x", { "/r/x/secret" })),
                asAdministrator(snapshot("/r/deep", { "/r/deep/er/", "/r/deep/er/hidden.bin" })) },
            { "Couldn't read /r/deep/er/locked." });
    };
    model.rescanRestrictedFolders();
    ASSERT_TRUE(pumpUntil([&] {
        return model.scanningName() == "Waiting for your administrator password, then rescanning 2 restricted folders\u2026";
    }));
    EXPECT_FALSE(model.lensShowingLocations());
    // Sent only after the checks above, so the model was surely still waiting during them.
    answered.set_value();
    ASSERT_TRUE(pumpUntil([&] { return model.isIdle(); }));

    ASSERT_EQ(m.child.requests.size(), 1u);
    EXPECT_EQ(m.child.requests[0].roots, (std::vector<std::string> { "/r/x", "/r/deep" }));
    // The scope tells the child that both folders are parts of the scan of "/r", which is what
    // allows them to be grafted back.
    EXPECT_EQ(m.child.requests[0].scope, "/r");
    // Taken from the shown scan, which was made with hidden files; parts measured otherwise would
    // not fit it.
    EXPECT_TRUE(m.child.requests[0].hidden);
    EXPECT_EQ(m.child.prompts[0], "Tarnel needs your password to measure restricted folders as administrator.");
    ASSERT_TRUE(model.lens());
    EXPECT_EQ(model.lens()->id, id) << "merged into the shown scan, not a new one";
    EXPECT_TRUE(model.lens()->node("/r/x/secret"));
    EXPECT_TRUE(model.lens()->node("/r/deep/er/hidden.bin"));
    EXPECT_TRUE(model.lens()->node("/r/open/file")) << "what was readable stays as scanned";
    EXPECT_TRUE(model.lens()->scannedAsAdministrator);
    // 200 bytes from the first scan and 100 for the hidden file in each of the two grafted
    // folders.
    EXPECT_EQ(model.lens()->node("/r")->bytes, 400u) << "the grafted sizes reach the root";
    // A graft that succeeds still reports what the child could not read.
    EXPECT_EQ(model.removalMessage(), "Couldn't read /r/deep/er/locked.");
    EXPECT_TRUE(model.restrictedFolders().empty()) << "the measured folders are no longer gaps";
    EXPECT_TRUE(m.resultFileGone());

    // A child that measured none of them grafts nothing: the folder changed.
    auto again = snapshot("/r", { "/r/x/" });
    // The same folder is restricted again in a new scan, to try the other outcome on the same
    // model.
    again.coverage.record(LensScanCoverage::Kind::permission, "/r/x");
    model.startLensScan();
    m.f.lensGate.release(lensResult(again));
    ASSERT_TRUE(pumpUntil([&] { return model.isIdle() && model.restrictedFolders().size() == 1; }));
    // The file is valid but holds neither a snapshot nor an issue, so there is nothing to graft
    // and nothing to quote.
    m.child.respond = [](const AdminLensScan::Request& request) { AdminStandIn::write(request, {}); };
    model.rescanRestrictedFolders();
    ASSERT_TRUE(pumpUntil([&] { return model.isIdle(); }));
    EXPECT_EQ(model.removalMessage(), "/r/x changed after scanning. Scan again before removing it.");
}

TEST(StorageModelScans, AQuickRescanThatCannotGraftScansTheWholeRootAsAdministrator)
{
    struct Case {
        const char* name;
        std::vector<std::string> restricted;
        bool ignoredSince; // the ignored paths changed after the scan
        std::string expectedRoot;
    };
    // In the first two cases the chosen location, "/elsewhere", is scanned whole. If the root
    // itself was refused, its folders can't be grafted usefully, and the shown root is scanned
    // again.
    const std::vector<Case> cases {
        { "no restricted folder", {}, false, "/elsewhere" },
        { "the ignored paths changed", { "/r/x" }, true, "/elsewhere" },
        { "the root itself was refused", { "/r/x", "/r" }, false, "/r" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdminModel m;
        auto& model = *m.model;
        auto shown = snapshot("/r", { "/r/x/" });
        // The opposite of the setting chosen below, so the hidden flag of the request reveals
        // whose settings it was made from.
        shown.includesHidden = false;
        for (const auto& path : c.restricted)
            shown.coverage.record(LensScanCoverage::Kind::permission, path);
        model.setLensRoot("/r");
        model.startLensScan();
        m.f.lensGate.release(lensResult(shown));
        ASSERT_TRUE(pumpUntil([&] { return model.isIdle() && model.lens(); }));
        // The shown scan was made without this exclusion, so parts measured with it would not
        // match the rest.
        if (c.ignoredSince)
            model.ignorePath("/r/x/cache");
        model.setLensRoot("/elsewhere");
        model.setLensShowHidden(true);
        m.child.respond = [](const AdminLensScan::Request& request) {
            // Answers with the root it was asked for, whichever way the model decided.
            AdminStandIn::write(request, { asAdministrator(snapshot(request.roots.front(), {})) });
        };
        model.rescanRestrictedFolders();
        ASSERT_TRUE(pumpUntil([&] { return model.isIdle(); }));
        ASSERT_EQ(m.child.requests.size(), 1u);
        EXPECT_EQ(m.child.requests[0].roots, std::vector<std::string> { c.expectedRoot });
        EXPECT_FALSE(m.child.requests[0].scope);
        // The root's own refusal rescans the shown scan as it was made; otherwise the chosen location.
        EXPECT_EQ(m.child.requests[0].hidden, c.expectedRoot != "/r");
        EXPECT_EQ(m.child.prompts[0], "Tarnel needs your password to scan " + c.expectedRoot + " as administrator.");
    }
}

TEST(StorageModelTexts, RemainingTimeSectionsAndServiceNames)
{
    struct Case {
        std::optional<double> seconds;
        bool finishing;
        const char* text;
    };
    // Times under 50 seconds are less than a minute; above that they are rounded to whole minutes
    // before they are split into hours. 150 s is 2.5 minutes and reads 3, 3570 s is 59.5 and
    // becomes a full hour, and 7300 s rounds to 122 minutes, 2 hr 2 min. 0.0 / 0.0 is not a number
    // and counts as unknown.
    for (const auto& c : std::vector<Case> { { 10, true, "Finishing up\u2026" }, { std::nullopt, false, "Estimating time\u2026" },
             { 0.0 / 0.0, false, "Estimating time\u2026" }, { 49.9, false, "Less than a minute left" },
             { 50, false, "About a minute left" }, { 150, false, "About 3 minutes left" },
             { 3500, false, "About 58 minutes left" }, { 3570, false, "About 1 hr left" }, { 3600, false, "About 1 hr left" },
             { 3630, false, "About 1 hr 1 min left" }, { 7300, false, "About 2 hr 2 min left" } })
        EXPECT_EQ(scanRemainingText(c.seconds, c.finishing), c.text) << c.text;

    EXPECT_EQ(diskSectionFromRaw("files"), DiskSection::files);
    // The stored names are matched with their case.
    EXPECT_FALSE(diskSectionFromRaw("Files"));
    EXPECT_EQ(title(DiskSection::cleanup), "Cleanup");
    EXPECT_EQ(title(DiskSection::spaceLens), "Storage Explorer");
    EXPECT_EQ(joinedServiceNames({}), "the cloud");
    EXPECT_EQ(joinedServiceNames({ "A", "B", "C" }), "A, B and C");

    // The estimate needs three seconds of samples and smooths the rate.
    ScanTimeEstimator estimator;
    EXPECT_FALSE(estimator.estimate(0, 1000, 100.0));
    // Two seconds after the first sample is still too early for a rate.
    EXPECT_FALSE(estimator.estimate(100, 1000, 102.0));
    // 400 items in the 4 seconds since the first sample is 100 a second, and 600 are left.
    EXPECT_DOUBLE_EQ(*estimator.estimate(400, 1000, 104.0), 600.0 / 100.0);
    // The new reading counts one fifth and the old rate four fifths. Both are 100 a second here,
    // so 500 left items take 5 seconds.
    EXPECT_DOUBLE_EQ(*estimator.estimate(500, 1000, 105.0), 500.0 / (0.2 * 100.0 + 0.8 * 100.0));
    // Nothing is left to do, so there is no time to give.
    EXPECT_FALSE(estimator.estimate(1000, 1000, 106.0));
}

TEST(StorageModelScans, AFolderRefreshGraftsIntoTheShownLensUnlessCancelled)
{
    Fixture f;
    // A gate apart from the fixture's, so a release meant for the folder refresh can't be taken by
    // a full scan.
    Gate folderGate;
    auto services = f.services();
    services.lensFolderScanner = [&](const std::string&, const std::string&, bool,
                                     const std::set<std::string>&, const StorageModel::Progress&,
                                     std::stop_token stop) { return folderGate.wait(stop); };
    StorageModel::Options options;
    options.home = (f.dir.path() / "home").string();
    StorageModel model(options, services);
    model.setLensRoot("/r");
    model.startLensScan();
    f.lensGate.release(lensResult(snapshot("/r", { "/r/d/", "/r/d/old" })));
    ASSERT_TRUE(pumpUntil([&] { return model.isIdle(); }));
    const std::string id = model.lens()->id;

    auto part = snapshot("/r/d", { "/r/d/new" });
    StorageScanResult refreshed;
    refreshed.lens = part;
    refreshed.visited = 2;
    model.rescanLensFolders({ "/r/d" });
    // Queued before the cancel, and the gate prefers a queued result to a stop. The worker
    // therefore comes back with real data, and it is the model that has to discard it.
    folderGate.release(refreshed);
    model.cancelScan(); // before the result reaches the main thread
    ASSERT_TRUE(pumpUntil([&] { return model.isIdle(); }));
    EXPECT_TRUE(model.lens()->node("/r/d/old")) << "a cancelled refresh changes nothing";
    EXPECT_FALSE(model.lens()->node("/r/d/new"));
    EXPECT_EQ(model.removalMessage(), "Scan cancelled. Previous results are unchanged.");

    model.rescanLensFolders({ "/r/d" });
    // The first result was used up by the cancelled refresh, so this one needs its own release.
    folderGate.release(refreshed);
    ASSERT_TRUE(pumpUntil([&] { return model.isIdle(); }));
    EXPECT_TRUE(model.lens()->node("/r/d/new"));
    // The graft changed the shown scan in place of making a new one.
    EXPECT_EQ(model.lens()->id, id);
    EXPECT_FALSE(model.removalMessage());
}

namespace {

// A model showing a finished scan of root made of the given paths.
void showLens(Fixture& f, StorageModel& model, const std::string& root, const SpaceLensSnapshot& lens)
{
    model.setLensRoot(root);
    model.startLensScan();
    f.lensGate.release(lensResult(lens));
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_TRUE(pumpUntil([&] { return model.isIdle() && model.lens(); }));
}

} // namespace

TEST(StorageModelSelection, FoldersAbsorbWhatIsInsideThemAndRefusalsChangeNothing)
{
    Fixture f;
    auto model = f.model();
    const std::string r = (f.dir.path() / "lens").string();
    // A selection refers to nodes of the shown scan, so without one it is refused.
    EXPECT_FALSE(model->selectLensPath({ r + "/x" })) << "no scan shown";
    showLens(f, *model, r,
        snapshot(r, { r + "/x/", r + "/x/y", r + "/x/z", r + "/a/", r + "/a/b/", r + "/a/b/f", r + "/a/bc",
                        r + "/n10", r + "/n2" }));
    int notified = 0;
    auto watch = model->lensSelectedChanged().connect([&] { ++notified; });

    // A folder and a path inside it in one call: the folder alone.
    EXPECT_TRUE(model->selectLensPath({ r + "/x/y", r + "/x", r + "/x/y" }));
    // The double entry and the file inside the folder are both covered by the folder, so removing
    // the selection would count nothing twice.
    EXPECT_EQ(model->lensSelected(), std::set<std::string> { r + "/x" });
    EXPECT_EQ(model->selectedAncestor(r + "/x/y"), r + "/x");
    EXPECT_FALSE(model->selectedAncestor(r + "/x")) << "a path is not inside itself";
    // Inside a selected folder: covered, nothing changes.
    notified = 0;
    // Returns true although nothing is added: the path is selected by way of its folder.
    EXPECT_TRUE(model->selectLensPath({ r + "/x/z" }));
    EXPECT_EQ(model->lensSelected(), std::set<std::string> { r + "/x" });
    EXPECT_EQ(notified, 0);

    // A folder takes the place of what was selected inside it.
    model->clearLensSelection();
    // Selected one by one first, so that the folder has to replace two entries and not just join
    // them.
    EXPECT_TRUE(model->selectLensPath({ r + "/x/y" }));
    EXPECT_TRUE(model->selectLensPath({ r + "/x/z" }));
    EXPECT_TRUE(model->selectLensPath({ r + "/x" }));
    EXPECT_EQ(model->lensSelected(), std::set<std::string> { r + "/x" });
    // The collected items follow the selection; entries left behind for "y" and "z" would be
    // removed or counted again.
    EXPECT_EQ(model->lensCollectedItems().size(), 1u);

    // /a/bc is not inside /a/b.
    EXPECT_TRUE(model->selectLensPath({ r + "/a/b" }));
    EXPECT_TRUE(model->selectLensPath({ r + "/a/bc" }));
    // "bc" merely begins with the letters of "b", so selecting both has to keep both.
    EXPECT_EQ(model->lensSelected(), (std::set<std::string> { r + "/x", r + "/a/b", r + "/a/bc" }));

    // Unknown, blocked (the scanned root) and ignored paths are skipped silently.
    const auto before = model->lensSelected();
    // The third path leads to "x", which is selected and exists, but paths are matched as written
    // and this spelling names no node.
    for (const auto& path : { r + "/missing", r, r + "/x/../x" })
        EXPECT_FALSE(model->selectLensPath({ path })) << path;
    EXPECT_EQ(model->lensSelected(), before);

    // The tray lists the items in file-manager order.
    EXPECT_TRUE(model->selectLensPath({ r + "/n10", r + "/n2" }));
    // Numbers in names are compared as numbers, so n2 comes before n10. In plain text order it
    // would be the other way round.
    std::vector<std::string> tray;
    for (const auto& item : model->lensSelectionItems())
        tray.push_back(item.url);
    EXPECT_EQ(tray, (std::vector<std::string> { r + "/a/b", r + "/a/bc", r + "/n2", r + "/n10", r + "/x" }));

    // Ignoring a path inside a selected folder takes the folder out; the folder can't be selected again.
    model->ignorePath(r + "/a/b/f/");
    // The ignored path was given with a trailing slash and still matches. A folder that holds
    // something ignored can't be removed as a whole, so it leaves the selection.
    EXPECT_FALSE(model->lensSelected().count(r + "/a/b"));
    EXPECT_FALSE(model->lensCollectedItems().count(r + "/a/b"));
    EXPECT_TRUE(model->lensSelected().count(r + "/a/bc"));
    EXPECT_FALSE(model->selectLensPath({ r + "/a/b" }));
    // The flag decides whether ignored paths further inside count too: "a" holds one in "a/b", but
    // is not itself at or below one.
    EXPECT_TRUE(model->touchesIgnored(r + "/a", true));
    EXPECT_FALSE(model->touchesIgnored(r + "/a", false));
    // "ff" starts with the ignored name "f" but is another file.
    EXPECT_FALSE(model->isIgnored(r + "/a/b/ff"));

    // Clearing tells the observers even when nothing was selected; so does deselecting a stranger.
    model->clearLensSelection();
    notified = 0;
    model->clearLensSelection();
    model->deselectLensPath(r + "/nothing");
    // One notification for each of the two calls, although neither had anything to take away.
    EXPECT_EQ(notified, 2);

    // No selection while a scan runs.
    model->startLensScan();
    // A running scan is about to replace the nodes a selection would refer to, so selecting is
    // refused until it is over.
    EXPECT_FALSE(model->selectLensPath({ r + "/n2" }));
    EXPECT_TRUE(model->lensSelected().empty());
    // Nothing was released for this scan, so only a cancel ends its wait at the gate.
    model->cancelScan();
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle(); }));
}

TEST(StorageModelNavigation, OpensOnlyRealFoldersAndStepsThroughItsHistory)
{
    Fixture f;
    auto model = f.model();
    const std::string r = (f.dir.path() / "lens").string();
    auto lens = snapshot(r, { r + "/d/", r + "/d/e/", r + "/Thing.app/", r + "/cloud/", r + "/file" });
    // A package is a folder on disk but is shown as one item, so it can't be opened.
    lens.tree.node(r + "/Thing.app")->bits = SpaceLensNode::NewPackageBits;
    // The flag is added to the bits a folder normally has, so the refusal is due to the flag
    // alone.
    lens.tree.node(r + "/cloud")->bits |= SpaceLensNode::InspectionOnly;
    showLens(f, *model, r, lens);
    using Stack = std::vector<std::string>;

    // In turn: the root that is already shown, a file, a package, an inspection-only folder and a
    // path without a node. None may leave a trace in the history.
    for (const auto& path : { r, r + "/file", r + "/Thing.app", r + "/cloud", r + "/missing" })
        model->openLensFolder(path);
    EXPECT_FALSE(model->lensPath());
    EXPECT_TRUE(model->lensBackStack().empty());

    model->openLensFolder(r + "/d");
    model->openLensFolder(r + "/d/e");
    model->openLensFolder(r + "/d/e"); // already shown: no history entry
    EXPECT_EQ(model->lensPath(), r + "/d/e");
    // Each step puts the folder that was shown on the stack; the root goes in under its own path
    // although it shows as no path.
    EXPECT_EQ(model->lensBackStack(), (Stack { r, r + "/d" }));

    model->lensGoBack();
    EXPECT_EQ(model->lensPath(), r + "/d");
    EXPECT_EQ(model->lensForwardStack(), Stack { r + "/d/e" });
    // Opening a folder empties the forward history; the root shows as no path.
    model->openLensFolder(r);
    EXPECT_FALSE(model->lensPath());
    // Opening the root from "d" is a step like any other, so "d" is pushed and nothing is taken
    // back.
    EXPECT_EQ(model->lensBackStack(), (Stack { r, r + "/d" }));
    EXPECT_TRUE(model->lensForwardStack().empty());
    // Back goes to "d" and puts the root on the forward stack; forward then returns to the root.
    model->lensGoBack();
    model->lensGoForward();
    EXPECT_FALSE(model->lensPath());

    // Each step moves the shown folder to the other stack.
    model->openLensFolder(r + "/d/e");
    // The back stack is now the root, "d" and the root again. The first step back shows the root,
    // the second "d", and the forward stack takes up "d/e" and then the root.
    model->lensGoBack();
    model->lensGoBack();
    EXPECT_EQ(model->lensPath(), r + "/d");
    EXPECT_EQ(model->lensBackStack(), Stack { r });
    // The next forward step is the last entry, the root.
    EXPECT_EQ(model->lensForwardStack(), (Stack { r + "/d/e", r }));

    model->resetLensView();
    EXPECT_TRUE(model->lensBackStack().empty());
    EXPECT_TRUE(model->lensForwardStack().empty());
}

TEST(StorageModelNavigation, ARemovalPrunesTheHistoryAndSteppingDropsTheShownFolder)
{
    Fixture f;
    auto model = f.model();
    const std::string r = (f.dir.path() / "lens").string();
    const auto inD = f.file("lens/d/sub/f");
    const auto inE = f.file("lens/e/g");
    showLens(f, *model, r, snapshot(r, { r + "/d/", r + "/d/sub/", inD.url, r + "/e/", inE.url }));
    using Stack = std::vector<std::string>;
    // Four openings and one step back leave "d" shown, the root, "e" and the root behind it, and
    // "d/sub" ahead. That places the folder about to be removed in the view and one inside it in
    // the forward history.
    model->openLensFolder(r + "/e");
    model->openLensFolder(r);
    model->openLensFolder(r + "/d");
    model->openLensFolder(r + "/d/sub");
    model->lensGoBack();
    EXPECT_EQ(model->lensPath(), r + "/d");
    EXPECT_EQ(model->lensBackStack(), (Stack { r, r + "/e", r }));
    EXPECT_EQ(model->lensForwardStack(), Stack { r + "/d/sub" });

    ASSERT_TRUE(model->selectLensPath({ r + "/d" }));
    // The items come from the selection, just as the window would hand them over.
    model->requestRemoval(model->lensSelectionItems(), "Selection", {});
    ASSERT_TRUE(model->removalRequest());
    bool done = false;
    model->remove(*model->removalRequest(), false, false, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_FALSE(fs::exists(r + "/d"));
    // The shown folder went: back at the root, the forward entry inside it pruned.
    EXPECT_FALSE(model->lensPath());
    EXPECT_TRUE(model->lensSelected().empty());
    // The two entries for the root and the one for "e" are outside the removed folder and stay,
    // although the last one now names what is already shown.
    EXPECT_EQ(model->lensBackStack(), (Stack { r, r + "/e", r }));
    EXPECT_TRUE(model->lensForwardStack().empty());

    // The last back entry names the shown folder: dropped, the one before is taken.
    model->lensGoBack();
    // Going back to the root from the root would look like a button that does nothing, so that
    // entry is skipped.
    EXPECT_EQ(model->lensPath(), r + "/e");
    EXPECT_EQ(model->lensBackStack(), Stack { r });
    // The root is the folder that was shown, so it goes onto the forward stack as usual.
    EXPECT_EQ(model->lensForwardStack(), Stack { r });
}

TEST(StorageModelNavigation, PinsTheRealFolderAndLoadsTheStoredListSorted)
{
    Fixture f;
    const auto real = f.dir.path() / "real";
    fs::create_directories(real);
    fs::create_directory_symlink(real, f.dir.path() / "link");
    // Unsorted, with one entry twice and one that is a link, to see all three put right on
    // loading.
    f.defaults->set("storagePinnedFolders", std::vector<std::string> { "/b", "/a", "/b", (f.dir.path() / "link").string() });
    auto model = f.model();
    EXPECT_EQ(model->lensPinnedPaths(), (std::vector<std::string> { "/a", "/b", real.string() }));

    // The folder is pinned already, so toggling takes it out.
    model->togglePinnedFolder(real.string());
    ASSERT_TRUE(pumpUntil([&] { return model->lensPinnedPaths() == std::vector<std::string> { "/a", "/b" }; }));
    // The link is resolved before it is looked up or stored, and that may happen off the main
    // thread, so the change is awaited.
    model->togglePinnedFolder((f.dir.path() / "link").string());
    ASSERT_TRUE(pumpUntil([&] { return model->lensPinnedPaths().size() == 3; }));
    model->togglePinnedFolder("/nowhere/at all");
    // A folder that doesn't exist can't be resolved and is pinned as given. The order shown needs
    // a temp path that sorts after "/nowhere", as one below "/tmp" does.
    const std::vector<std::string> expected { "/a", "/b", "/nowhere/at all", real.string() };
    ASSERT_TRUE(pumpUntil([&] { return model->lensPinnedPaths() == expected; }));
    EXPECT_EQ(f.defaults->stringArray("storagePinnedFolders"), expected);
}

TEST(StorageModelRemoval, ApplicationsLoseWhatWentAndMeasureAgainWhatHeldIt)
{
    auto item = [](const std::string& url, uint64_t bytes) {
        StorageItem i;
        i.url = url;
        i.bytes = bytes;
        i.allowedRoot = "/h";
        i.ownerAppPath = "/apps/a";
        i.blockedReason = url == "/h/support" ? std::optional<std::string>("kept reason") : std::nullopt;
        i.ownerBundleID = "a.desktop";
        return i;
    };
    InstalledApplication a;
    a.url = "/apps/a";
    // One item for each outcome: removed itself, holding something that was removed, holding
    // something but no longer readable, and not touched at all.
    a.items = { item("/h/cache", 10), item("/h/support", 20), item("/h/unreadable", 30), item("/h/untouched", 40) };
    InstalledApplication gone;
    gone.url = "/apps/gone";
    InstalledApplication inside;
    // The application lies inside a removed folder and is not named itself; it has to go from the
    // list all the same.
    inside.url = "/opt/removed/app";
    const std::set<std::string> removed { "/h/cache", "/h/support/old.log", "/h/unreadable/x", "/apps/gone",
        "/opt/removed" };
    std::vector<std::string> measured;
    auto measure = [&](const std::string& path, StorageKind, const std::string& allowedRoot,
                       const std::optional<std::string>& owner) {
        measured.push_back(path);
        EXPECT_EQ(allowedRoot, "/h");
        EXPECT_EQ(owner, "/apps/a");
        // Fails for one item only, so that the others show it doesn't stop the rest of the
        // refresh.
        if (path == "/h/unreadable")
            throw StorageError(StorageError::Kind::unreadable, path);
        // Carries neither a reason nor a bundle id, so finding both in the result means they were
        // taken over from the old item.
        StorageItem fresh;
        fresh.url = path;
        fresh.bytes = 5;
        return fresh;
    };
    const auto apps = refreshApplicationsAfterRemoval({ a, gone, inside }, removed, measure);
    ASSERT_EQ(apps.size(), 1u);
    ASSERT_EQ(apps[0].items.size(), 3u);
    // Measuring can be slow, so it is done just for the two items that held something removed.
    EXPECT_EQ(measured, (std::vector<std::string> { "/h/support", "/h/unreadable" }));
    EXPECT_EQ(apps[0].items[0].url, "/h/support");
    EXPECT_EQ(apps[0].items[0].bytes, 5u);
    EXPECT_EQ(apps[0].items[0].blockedReason, "kept reason");
    EXPECT_EQ(apps[0].items[0].ownerBundleID, "a.desktop");
    // The last known size stays, with a reason that keeps the outdated item from being removed on
    // the strength of it.
    EXPECT_EQ(apps[0].items[1].bytes, 30u);
    EXPECT_EQ(apps[0].items[1].blockedReason, "Couldn't refresh these files after removal. Scan again.");
    EXPECT_EQ(apps[0].items[2].bytes, 40u);
    EXPECT_FALSE(apps[0].items[2].blockedReason);
    // 5 measured again, 30 kept and 40 untouched.
    EXPECT_EQ(apps[0].totalBytes(), 75u);
}

// Removing an application leaves the files it kept (and nobody else claims) in Leftovers at
// once, measured as they are now; what went with it, its own entries and what another app
// still keeps do not show there.
TEST(StorageModelRemoval, WhatARemovedApplicationKeptIsItsLeftoversAtOnce)
{
    Fixture f;
    auto model = f.model();
    auto tool = f.file("apps/Tool.AppImage");
    tool.kind = StorageKind::application;
    auto entry = f.file("home/.local/share/applications/tool.desktop");
    auto settings = f.file("home/.config/tool/settings", 40);
    auto cache = f.file("home/.cache/tool/blob", 30);
    auto shared = f.file("home/.local/share/shared/data", 20);
    auto other = f.file("apps/Other.AppImage");
    other.kind = StorageKind::application;
    // Each file names the tool as its owner, the shared one too; that alone must not make it a
    // leftover.
    for (StorageItem* item : { &entry, &settings, &cache, &shared })
        item->ownerAppPath = tool.url;
    InstalledApplication app;
    app.url = tool.url;
    app.bundleID = "tool";
    app.items = { tool, entry, settings, cache, shared };
    // A companion is the application's own entry, which belongs to the program and not to the
    // files it kept.
    app.companions = { entry.url };
    InstalledApplication keeper;
    keeper.url = other.url;
    // The second application lists the shared data too, and that claim is what keeps it out of the
    // leftovers.
    keeper.items = { other, shared };
    StorageScanResult scanned;
    scanned.apps = { app, keeper };
    model->scanApplications();
    f.categoryGate.release(scanned);
    ASSERT_TRUE(pumpUntil([&] { return model->isIdle() && model->apps().size() == 2; }));
    EXPECT_TRUE(model->leftovers().empty());

    // The settings and the shared data are not part of the request, so two files stay on disk and
    // one of them is expected in the list.
    model->requestRemoval({ tool, entry, cache }, "Uninstall Tool", {});
    bool done = false;
    model->remove(*model->removalRequest(), false, false, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_EQ(model->apps().size(), 1u);
    ASSERT_EQ(model->leftovers().size(), 1u);
    const StorageItem& left = model->leftovers().front();
    EXPECT_EQ(left.url, settings.url);
    EXPECT_EQ(left.bytes, 40u);
    // The item itself had no bundle id when it was scanned; it comes from the application, which
    // is no longer there to be asked.
    EXPECT_EQ(left.ownerBundleID, "tool");
    EXPECT_EQ(left.ownerAppPath, tool.url);
}

// The program writes its history, settings and logs while it runs, inside the home it
// may have just scanned: those writes are its own and mark nothing.
TEST(StorageModelChanges, TheProgramsOwnFoldersNeverReadAsChanged)
{
    Fixture f;
    StorageModel::Options options;
    options.home = "/home/ada";
    // One folder is given with a trailing slash, which must not keep it from matching the paths
    // below it.
    options.ownFolders = { "/home/ada/.local/share/tarnel", "/home/ada/.config/tarnel/", "/home/ada/.local/state/tarnel" };
    StorageModel model(options, f.services());
    const auto scanned = snapshot("/home/ada",
        { "/home/ada/.local/", "/home/ada/.local/share/", "/home/ada/.local/share/tarnel/",
            "/home/ada/.local/share/tarnel/History.sqlite", "/home/ada/.config/", "/home/ada/.config/tarnel/",
            "/home/ada/.config/tarnel/defaults.json", "/home/ada/notes.txt" },
        false);
    showLens(f, model, "/home/ada", scanned);
    StorageStamp grown = scanned.node("/home/ada/.local/share/tarnel/History.sqlite")->stamp;
    // The same file with a new size, as after a write to the history.
    grown.size += 4096;
    StorageStamp fresh;
    fresh.mode = S_IFREG | 0644;
    fresh.inode = 999;
    model.applyLensChanges({ { "/home/ada/.local/share/tarnel/History.sqlite", grown },
        { "/home/ada/.local/share/tarnel/History.sqlite-journal", fresh },
        { "/home/ada/.config/tarnel/defaults.json", std::nullopt },
        { "/home/ada/.config/tarnel/defaults.json.tmp", fresh },
        // The folder that holds its state folder, made after the scan to hold it.
        { "/home/ada/.local/state", fresh } });
    // Five reports, a grown file, two new ones, a deleted one and the new parent of an own folder,
    // and none may leave a mark. Otherwise each scan of the home would seem out of date moments
    // after it ended.
    EXPECT_TRUE(model.lensChangedFolders().empty());
    EXPECT_TRUE(model.lensMissing().empty());

    // The user's own files still count, also beside the program's folders.
    StorageStamp replaced = scanned.node("/home/ada/.local/share")->stamp;
    // Another inode under the same path means that the folder was replaced, not just written to.
    replaced.inode += 1000;
    model.applyLensChanges({ { "/home/ada/notes.txt", std::nullopt }, { "/home/ada/.local/share/other", fresh },
        { "/home/ada/.config", std::nullopt }, { "/home/ada/.local/share", replaced } });
    EXPECT_EQ(model.lensMissing(), (std::set<std::string> { "/home/ada/notes.txt", "/home/ada/.config" }))
        << "deleting a folder that holds the program's is the user's doing";
    // The replaced folder marks its parent ".local", and the new file "other" marks "share", which
    // holds it.
    EXPECT_EQ(model.lensChangedFolders(), (std::set<std::string> { "/home/ada/.local", "/home/ada/.local/share" }))
        << "a folder the scan saw, replaced since, is the user's doing too";
}

// The system's folder rescan walks the folder only, as a part of the scan's root that
// grafts back into that scan.
TEST(StorageModelScans, TheSystemFolderRescanMeasuresThePartThatGraftsIntoTheScan)
{
    test::TempDir dir;
    dir.write("root/a/old.bin", std::string(5000, 'x'));
    dir.write("root/b/other.bin", std::string(7000, 'y'));
    // Links in the temp path are resolved first, since the scan's paths are compared with this
    // text.
    const std::string root = fs::canonical(dir.path() / "root").string();
    // The real services, so this walks actual files and none of the fixture's gates take part.
    const auto services = StorageModel::Services::system();
    const StorageModel::Progress progress = [](int64_t, const std::string&) { };
    auto full = services.lensScanner(root, true, {}, progress, std::make_shared<LensScanFeed>(), {});
    ASSERT_TRUE(full.lens);
    // Written after the full scan, so it can get into the result only through the folder rescan.
    dir.write("root/a/new.bin", std::string(9000, 'z'));

    auto part = services.lensFolderScanner(root, root + "/a", true, {}, progress, {});
    ASSERT_TRUE(part.lens);
    EXPECT_EQ(part.lens->root, root + "/a");
    EXPECT_TRUE(part.lens->node(root + "/a/new.bin"));
    EXPECT_FALSE(part.lens->node(root + "/b/other.bin")) << "only the folder is walked";
    // The graft succeeds because the part was measured as a piece of this same root; it changes
    // the full scan itself.
    ASSERT_TRUE(full.lens->graft(*part.lens));
    EXPECT_TRUE(full.lens->node(root + "/a/new.bin"));
    // Grafting replaces what is below "a" and leaves its sibling as the first scan found it.
    EXPECT_TRUE(full.lens->node(root + "/b/other.bin"));
}
