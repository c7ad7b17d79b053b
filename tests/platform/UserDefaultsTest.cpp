/*
 * Drives the settings store through real files in temporary folders. Most tests write a file or
 * set a value, then open a second store on the same path, because only a fresh load shows what
 * reached the disk and not just memory. Two stores open at once play two processes that share the
 * file. The rest put something unusable at the path (broken text, a pipe, a device, a file without
 * read permission, a blocked folder) and check three things together: what the store holds, what
 * its problem text says, and what became of the file.
 */
#include "platform/UserDefaults.h"

#include "base/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnel;

namespace {

// One stored JSON value with the answer expected from each typed reader. No value means that the
// reader refuses the type; flag has no such answer and falls back to false.
struct ReadCase {
    const char* name;
    const char* storedJson;
    std::optional<bool> boolValue;
    std::optional<int64_t> integer;
    std::optional<double> number;
    bool flag;
    std::optional<std::string> string;
};

} // namespace

TEST(UserDefaults, TypedAndTextualReadsFollowTheStoredType)
{
    // Only 0 and 1 double as Booleans for boolValue, while flag takes a nonzero number as true.
    // Text is judged by flag alone: "  -007" is true and "000" is false, and "30" in quotes would
    // be no integer. 3.0 reads as the integer 3 but keeps "3.0" as its text. The last row is 2^64
    // - 1, too large for int64_t, so the integer is refused and the double is the nearest one.
    const ReadCase cases[] = {
        { "true Boolean", "true", true, std::nullopt, std::nullopt, true, std::nullopt },
        { "false Boolean", "false", false, std::nullopt, std::nullopt, false, std::nullopt },
        { "whole number", "30", std::nullopt, 30, 30.0, true, "30" },
        { "one", "1", true, 1, 1.0, true, "1" },
        { "zero", "0", false, 0, 0.0, false, "0" },
        { "whole double", "3.0", std::nullopt, 3, 3.0, true, "3.0" },
        { "fraction", "30.5", std::nullopt, std::nullopt, 30.5, true, "30.5" },
        { "text YES", "\"YES\"", std::nullopt, std::nullopt, std::nullopt, true, "YES" },
        { "text true", "\"true\"", std::nullopt, std::nullopt, std::nullopt, true, "true" },
        { "text no", "\"no\"", std::nullopt, std::nullopt, std::nullopt, false, "no" },
        { "text 007", "\"  -007\"", std::nullopt, std::nullopt, std::nullopt, true, "  -007" },
        { "text 000", "\"000\"", std::nullopt, std::nullopt, std::nullopt, false, "000" },
        { "array", "[1,2]", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt },
        { "huge unsigned", "18446744073709551615", std::nullopt, std::nullopt, 1.8446744073709552e19, true,
            "18446744073709551615" },
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("defaults.json", std::string("{\"k\":") + c.storedJson + "}");
        UserDefaults defaults(dir / "defaults.json");
        EXPECT_EQ(defaults.boolValue("k"), c.boolValue);
        EXPECT_EQ(defaults.integerValue("k"), c.integer);
        EXPECT_EQ(defaults.doubleValue("k"), c.number);
        EXPECT_EQ(defaults.flag("k"), c.flag);
        EXPECT_EQ(defaults.string("k"), c.string);
    }
    // A store on a path that doesn't exist simply opens empty, and a missing key reads as false or
    // as no value.
    UserDefaults empty(dir / "none.json");
    EXPECT_FALSE(empty.flag("missing"));
    EXPECT_FALSE(empty.integerValue("missing"));
}

TEST(UserDefaults, ArraysAndDictionariesReadOnlyWhenWellTyped)
{
    test::TempDir dir;
    // One element of the wrong type spoils the whole array: "mixed" gives nothing, not just "cpu".
    dir.write("d.json", R"({"names":["cpu","memory"],"mixed":["cpu",3],"map":{"a":1.5},"text":"x"})");
    UserDefaults defaults(dir / "d.json");
    EXPECT_EQ(defaults.stringArray("names"), (std::vector<std::string> { "cpu", "memory" }));
    EXPECT_FALSE(defaults.stringArray("mixed"));
    EXPECT_FALSE(defaults.stringArray("text"));
    ASSERT_TRUE(defaults.dictionary("map"));
    EXPECT_EQ(defaults.dictionary("map")->at("a"), 1.5);
    EXPECT_FALSE(defaults.dictionary("names"));
}

TEST(UserDefaults, WritesThroughAndKeepsWhatAnotherProcessWrote)
{
    test::TempDir dir;
    auto file = dir / "cfg/defaults.json";
    UserDefaults app(file);
    app.set("idleMinutes", 45);
    UserDefaults cli(file);
    EXPECT_EQ(cli.integerValue("idleMinutes"), 45);
    // The app store loaded before this write and has never seen textScale. Its next save must
    // therefore start from what the file holds now; writing out its own memory alone would lose
    // the 1.25.
    cli.set("textScale", 1.25);
    app.set("showInDock", true);
    UserDefaults fresh(file);
    EXPECT_EQ(fresh.integerValue("idleMinutes"), 45);
    EXPECT_EQ(fresh.doubleValue("textScale"), 1.25);
    EXPECT_EQ(fresh.boolValue("showInDock"), true);
    fresh.remove("idleMinutes");
    UserDefaults after(file);
    EXPECT_FALSE(after.contains("idleMinutes"));
}

TEST(UserDefaults, ACorruptFileIsMovedAsideAndTheStoreStartsEmpty)
{
    test::TempDir dir;
    auto file = dir.write("defaults.json", "{ not json");
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.keys().empty());
    // The test fixes only the beginning of the new name, so the folder is searched for the prefix.
    bool keptAside = false;
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
        keptAside = keptAside || entry.path().filename().string().starts_with("defaults.json.corrupt-");
    EXPECT_TRUE(keptAside);
    defaults.set("idleMinutes", 10);
    EXPECT_EQ(UserDefaults(file).integerValue("idleMinutes"), 10);
}

namespace {

bool anyFileStartsWith(const std::filesystem::path& folder, const std::string& prefix)
{
    for (auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(prefix))
            return true;
    }
    return false;
}

} // namespace

TEST(UserDefaults, FilesThatAreNoSettingsAreRefusedAndSaidSo)
{
    // A row creates something at the settings path, names a fragment of the expected problem text,
    // and says whether the object is moved aside (a regular file with bad content) or stays in
    // place (not a regular file at all).
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* problem;
        bool keptAside;
    };
    // The nesting case is valid JSON and fails on depth alone; the large one carries a string of 9
    // << 20 = 9,437,184 bytes. /dev/zero has no end, so a load that read until end of file would
    // never return.
    const std::vector<Case> cases {
        { "nested 100,000 deep",
            [](const auto& file) {
                std::ofstream(file) << "{\"k\": " << std::string(100'000, '[') << std::string(100'000, ']') << "}";
            },
            "nested too deeply", true },
        { "larger than any settings file",
            [](const auto& file) { std::ofstream(file) << "{\"k\": \"" << std::string(9 << 20, 'x') << "\"}"; },
            "larger than any settings file", true },
        { "a pipe", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file", false },
        { "a link to /dev/zero", [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); },
            "not a regular file", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir / "defaults.json";
        c.make(file);
        // A pipe must not make the load wait for a writer: give it a deadline.
        auto load = std::async(std::launch::async, [&] { return std::make_unique<UserDefaults>(file); });
        // A future from std::async waits for its thread when destroyed, so leaving the test with
        // the load still blocked would hang it. Opening and closing the pipe's write end releases
        // a reader stuck in open; O_NONBLOCK keeps this side from waiting in turn.
        if (load.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << "the load waited on the file";
        }
        auto defaults = load.get();
        EXPECT_TRUE(defaults->keys().empty());
        EXPECT_NE(defaults->problem().find(c.problem), std::string::npos) << defaults->problem();
        EXPECT_EQ(anyFileStartsWith(dir.path(), "defaults.json.corrupt-"), c.keptAside);
        // symlink_status looks at the link itself and not at its target. The type is taken before
        // the write below, so that the comparison afterwards notices a link or pipe replaced by a
        // plain file.
        const auto kind = std::filesystem::symlink_status(file).type();
        if (c.keptAside) {
            // The store stays usable: the next write makes a new settings file.
            EXPECT_FALSE(defaults->set("idleMinutes", 10));
            EXPECT_EQ(UserDefaults(file).integerValue("idleMinutes"), 10);
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
        } else {
            // What was not read is never written over: the change holds for this run only.
            EXPECT_TRUE(defaults->set("idleMinutes", 10));
            EXPECT_EQ(defaults->integerValue("idleMinutes"), 10);
            EXPECT_EQ(std::filesystem::symlink_status(file).type(), kind);
            EXPECT_NE(defaults->problem().find("is left as it is"), std::string::npos) << defaults->problem();
        }
    }
    struct stat zero {};
    ASSERT_EQ(::stat("/dev/zero", &zero), 0);
    EXPECT_TRUE(S_ISCHR(zero.st_mode)) << "a link's target is never written";
}

// The order of calls is the point: the app store has snooze in memory, the other store deletes it
// on disk, and then the app saves an unrelated key. That save may carry only the app's own change,
// or snooze would come back.
TEST(UserDefaults, AKeyRemovedByAnotherProcessStaysRemoved)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    UserDefaults app(file);
    app.set("snooze", 1);
    app.set("idleMinutes", 30);
    UserDefaults cli(file);
    cli.remove("snooze");
    cli.set("textScale", 1.5);
    app.set("showInDock", true); // app still holds the snooze it read
    UserDefaults fresh(file);
    EXPECT_FALSE(fresh.contains("snooze"));
    EXPECT_EQ(fresh.integerValue("idleMinutes"), 30);
    EXPECT_EQ(fresh.doubleValue("textScale"), 1.5);
    EXPECT_EQ(fresh.boolValue("showInDock"), true);
    EXPECT_FALSE(app.contains("snooze")) << "the writer's memory follows the file too";
}

TEST(UserDefaults, TextThatIsNotUtf8IsStoredAndReadBackAsItsBytes)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    // Each text breaks UTF-8 in another way: FF and FE never occur in it, E9 lacks its following
    // bytes, and C0 AF is an overlong form. The JSON library by default throws when asked to write
    // such bytes, so they can't go into the file as they are.
    const std::string badKey = "snoozedServers/\xFF\xFE/srv";
    const std::string badValue = "caf\xE9 \xC0\xAF";
    const std::string escapeLike = "\xF4\x8F\xBA\x80"; // a real U+10FE80 beside the escapes
    UserDefaults defaults(file);
    EXPECT_FALSE(defaults.set(badKey, badValue));
    // The bad bytes are used as a key inside a nested object here, so converting only top-level
    // keys and values wouldn't be enough. The valid character that resembles an escape must also
    // come back unchanged.
    EXPECT_FALSE(defaults.set("map", nlohmann::json { { badValue, 1.5 }, { "plain", escapeLike } }));
    EXPECT_FALSE(defaults.set("afterwards", 1)) << "one bad value never makes the store unusable";
    EXPECT_EQ(defaults.string(badKey), badValue);

    std::error_code error;
    const auto text = readFile(file, error);
    ASSERT_FALSE(error);
    // With exceptions turned off, a failed parse gives a discarded value, which is no object, so
    // this one check covers both syntax and shape.
    EXPECT_TRUE(nlohmann::json::parse(text, nullptr, false).is_object()) << "the file stays valid JSON";

    UserDefaults fresh(file);
    EXPECT_EQ(fresh.string(badKey), badValue);
    const auto map = fresh.dictionary("map");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->at(badValue), 1.5);
    EXPECT_EQ(map->at("plain"), escapeLike);
    EXPECT_TRUE(std::find(fresh.keys().begin(), fresh.keys().end(), badKey) != fresh.keys().end());
    EXPECT_EQ(fresh.integerValue("afterwards"), 1);
}

TEST(UserDefaults, AFailedWriteIsReportedAndKeptForTheNextOne)
{
    test::TempDir dir;
    // A regular file in place of the parent folder makes the write fail for root as well, which
    // missing permissions wouldn't.
    dir.write("blocker", "a file where the folder should be");
    const auto file = dir / "blocker/defaults.json";
    UserDefaults defaults(file);
    const auto error = defaults.set("idleMinutes", 45);
    EXPECT_TRUE(error);
    EXPECT_NE(defaults.problem().find("could not be saved"), std::string::npos) << defaults.problem();
    EXPECT_EQ(defaults.integerValue("idleMinutes"), 45) << "kept in memory";

    // With the blocker gone the folder can be created. Setting only textScale must now also save
    // the 45 left over from the failed write, and a successful save clears the problem text.
    std::filesystem::remove(dir / "blocker");
    EXPECT_FALSE(defaults.set("textScale", 1.5));
    EXPECT_TRUE(defaults.problem().empty());
    UserDefaults fresh(file);
    EXPECT_EQ(fresh.integerValue("idleMinutes"), 45) << "the change that failed is written with the next";
    EXPECT_EQ(fresh.doubleValue("textScale"), 1.5);
}

TEST(UserDefaults, ALinkedFileStaysALinkAndStaleTempFilesGo)
{
    test::TempDir dir;
    dir.write("dotfiles/defaults.json", R"({"idleMinutes": 5})");
    std::filesystem::create_directories(dir / "cfg");
    const auto file = dir / "cfg/defaults.json";
    // The target is relative to cfg, the folder of the link, and not to the working directory.
    std::filesystem::create_symlink("../dotfiles/defaults.json", file);
    // What a write cut short by a crash leaves, and what only looks like it.
    dir.write("dotfiles/.defaults.json.Ab12Cd", "{");
    // Leftovers are looked for in the link's folder and in the target's. The two that go end in a
    // dot and six letters or digits, like ".Xy34Zw"; the longer ending "kept-by-someone" doesn't
    // fit and must survive.
    dir.write("cfg/.defaults.json.Xy34Zw", "{");
    dir.write("cfg/.defaults.json.kept-by-someone", "{");

    // Opening the store is enough to clear the leftovers: nothing has been set when they are
    // checked.
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.integerValue("idleMinutes"), 5);
    EXPECT_FALSE(std::filesystem::exists(dir / "dotfiles/.defaults.json.Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists(dir / "cfg/.defaults.json.Xy34Zw"));
    EXPECT_TRUE(std::filesystem::exists(dir / "cfg/.defaults.json.kept-by-someone"));

    // The write has to land in the target. Renaming a new file onto the link's own path would
    // replace the link and leave the target at its old content.
    EXPECT_FALSE(defaults.set("textScale", 2.0));
    ASSERT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(std::filesystem::read_symlink(file), "../dotfiles/defaults.json");
    EXPECT_EQ(UserDefaults(dir / "dotfiles/defaults.json").doubleValue("textScale"), 2.0);
}

namespace {

// Runs the check as a user who can't read a root-owned file of mode 000: in a
// child that gives up root when the test runs as root. 0 when it passed, 1 when
// it failed, 2 when no such user could be had here.
int asUnprivilegedUser(const std::filesystem::path& folder, const std::function<bool()>& check)
{
    if (::geteuid() != 0)
        return check() ? 0 : 1;
    // Giving up root can't be undone, so it happens in a child and the test process keeps its
    // rights for the cleanup.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The folder is handed over while the child is still root, and the group changes before
        // the user, since an ordinary user may do neither. The access check then catches a folder
        // that the new user can't reach or write.
        if (::chown(folder.c_str(), 65534, 65534) != 0 || ::setresgid(65534, 65534, 65534) != 0
            || ::setresuid(65534, 65534, 65534) != 0 || ::access(folder.c_str(), W_OK | X_OK) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    // A child that was ended by a signal has no exit status and counts as a failed check, not as a
    // skip.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return 1;
    return WEXITSTATUS(status);
}

} // namespace

TEST(UserDefaults, AFileThatCannotBeReadIsNeverWrittenOver)
{
    test::TempDir dir;
    const auto file = dir / "defaults.json";
    const std::string stored = "{\"idleMinutes\": 45, \"textScale\": 1.5, \"theme\": \"dark\", \"sound\": true}\n";
    dir.write("defaults.json", stored);
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    // The check may run in a forked child, where a failed expectation would never reach this
    // process. Everything is therefore folded into one bool that travels back as the exit status.
    const int outcome = asUnprivilegedUser(dir.path(), [&] {
        std::string said;
        UserDefaults defaults(file);
        said = defaults.problem();
        const bool refused = static_cast<bool>(defaults.set("idleMinutes", 10));
        // The refused write must leave the first message in place, so the reason for the trouble
        // isn't replaced by a second complaint.
        const bool sameProblem = defaults.problem() == said;
        const bool inMemory = defaults.integerValue("idleMinutes") == 10;
        return said.find("could not be read") != std::string::npos && refused && sameProblem && inMemory;
    });
    // Read permission is restored before the outcome is looked at, because the comparison below
    // has to open the file.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    if (outcome == 2)
        GTEST_SKIP() << "no unprivileged user to run as here";
    EXPECT_EQ(outcome, 0) << "the store ran from memory and said so once";
    std::ifstream in(file);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, stored) << "the unreadable file was kept as it was";
}
