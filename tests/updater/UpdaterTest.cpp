/*
 * Runs a real Updater against a local HTTPS server and temporary folders, with a fake in place of
 * the program around it. A test publishes a signed feed and archive into the server's folder,
 * builds an updater from a config that points there, and starts a check. The work goes on in the
 * background, so settles() has to run the main loop before the test looks at the state, the
 * recorded launches and the disk. Timers never fire by themselves: the test finds a live one and
 * calls its work.
 */
#include "UpdateTestKit.h"

#include "base/MainThread.h"
#include "base/Sha256.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"
#include "updater/UpdateHttp.h"
#include "updater/UpdateInstaller.h"
#include "updater/Updater.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

namespace tarnel {
namespace {

using Kind = UpdateState::Kind;

// The program around the updater: timers that the test fires, and records of
// what the updater asked of the program.
struct FakeProgram {
    // The weak token tells whether the updater still holds the handle it got from startTimer. Once
    // the handle is dropped the entry stays in the list but no longer counts as live.
    struct Timer {
        double seconds = 0;
        bool repeating = false;
        std::function<void()> work;
        std::weak_ptr<void> token;
    };
    std::vector<Timer> timers;
    bool autoUpdate = true;
    // Handed to the updater as the opposite of InstallFacts::sandboxed, so false makes the
    // installation not replaceable whatever is on disk.
    bool inPlace = true;
    bool outOfSight = false;
    int quits = 0;
    std::vector<std::string> opened;
    // One list per launch: the path first, then its arguments, so back() is the last argument.
    std::vector<std::vector<std::string>> launches;
    std::filesystem::path executable;
    std::filesystem::path home;

    // The callbacks capture this and read the fields when called. The fake must therefore stay
    // where it is for as long as the updater lives, and a test can change inPlace or outOfSight
    // under a running updater.
    Updater::Host host(UserDefaults* defaults)
    {
        Updater::Host host;
        host.startTimer = [this](double seconds, bool repeating, std::function<void()> work) {
            // Only the caller gets a strong reference. If the list kept one too, the token would
            // never expire and live() could not notice a cancelled timer.
            auto token = std::make_shared<int>(0);
            timers.push_back({ seconds, repeating, std::move(work), token });
            return std::shared_ptr<void>(token);
        };
        host.installFacts = [this] {
            InstallFacts facts;
            facts.executable = executable;
            facts.home = home;
            facts.user = ::geteuid();
            facts.sandboxed = !inPlace;
            return facts;
        };
        host.autoUpdate = [this] { return autoUpdate; };
        host.outOfSight = [this] { return outOfSight; };
        host.quit = [this] { ++quits; };
        host.openUrl = [this](const std::string& url) { opened.push_back(url); };
        host.launch = [this](const std::string& path, const std::vector<std::string>& arguments) {
            std::vector<std::string> call { path };
            call.insert(call.end(), arguments.begin(), arguments.end());
            launches.push_back(call);
            // Nothing is started, but the updater is told that the launch succeeded.
            return true;
        };
        host.defaults = defaults;
        return host;
    }

    // The live timers of that period.
    std::vector<Timer*> live(double seconds)
    {
        // The pointers lead into timers, and a later startTimer may move its elements, so the
        // tests call live() again for each use instead of keeping a result.
        std::vector<Timer*> found;
        for (Timer& timer : timers) {
            if (timer.seconds == seconds && !timer.token.expired())
                found.push_back(&timer);
        }
        return found;
    }
};

// Each test starts with an installed build 41 in apps/tarnel and with its own folder, key, server
// and fake.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, which could do nothing useful without the
        // server.
        ASSERT_TRUE(m_server.running());
        std::filesystem::create_directories(m_dir / "www/files");
        test::writeWhole(folder() / "bin/tarnel", "#!/bin/sh\n", 0755);
        // This file is part of what makes the folder replaceable: when a test removes it, the
        // installer can no longer be started.
        test::writeWhole(folder() / "share/tarnel/build", "41\n");
        m_program.executable = folder() / "bin/tarnel";
        m_program.home = m_dir / "home";
    }

    std::filesystem::path folder() const { return m_dir / "apps" / "tarnel"; }
    std::filesystem::path staging() const { return m_dir / "cache" / "Update"; }

    // Describes a running version 1.4, build 41, on system 2.36. The published feed asks for at
    // least 2.31 and announces build 42 by default, so it counts as an update.
    Updater::Config config(const std::string& feedPath = "/feed.json")
    {
        Updater::Config config;
        config.feedAddress = m_server.url(feedPath);
        config.downloadPage = "https://updates.test/tarnel/";
        config.publicKey = m_key.publicKey();
        config.appVersion = "1.4";
        config.appBuild = 41;
        config.stagingFolder = staging();
        config.systemVersion = "2.36";
        config.feedHttp.timeoutSeconds = 30;
        // The certificate is made for this server and unknown to the system, so without this line
        // the feed request would fail before any case is tested.
        config.feedHttp.caFile = m_server.certificate();
        config.archiveHttp.timeoutSeconds = 60;
        // 1,048,576 bytes, the most an archive may have.
        config.archiveHttp.maxBytes = 1 << 20;
        config.archiveHttp.caFile = m_server.certificate();
        return config;
    }

    std::unique_ptr<Updater> makeUpdater(Updater::Config settings)
    {
        return std::make_unique<Updater>(std::move(settings), m_program.host(nullptr));
    }

    // Serves a feed for `build` whose archive holds `archiveBuild`, as the options say.
    struct Publish {
        int64_t build = 42;
        // When empty, the archive carries the announced build. Setting build to 43 and this to 42
        // gives a feed that promises more than its archive holds.
        std::optional<int64_t> archiveBuild;
        bool tamper = false;
        bool sign = true;
        // Changes only the address in the feed. The archive is written to the same file
        // regardless, so another path leads to a 404.
        std::string archivePath = "/tarnel-1.5.tar.gz";
    };
    void publish(const Publish& what)
    {
        const std::string archive = test::buildTarGz(test::goodUpdateEntries(what.archiveBuild.value_or(what.build)));
        // The hash and signature below are taken from the untouched archive and only the served
        // copy is altered, so a tampered download disagrees with its feed.
        std::string served = archive;
        // Flips the lowest bit of the middle byte. The length stays the same, so only a check of
        // the content can notice.
        if (what.tamper)
            served[served.size() / 2] ^= 0x01;
        test::writeWhole(m_dir / "www/files/tarnel-1.5.tar.gz", served);
        const nlohmann::json feed {
            { "version", "1.5" },
            { "build", what.build },
            { "url", m_server.url(what.archivePath) },
            { "sha256", sha256Hex(sha256Of(archive)) },
            { "signature", what.sign ? m_key.sign(archive) : "" },
            { "minimumSystemVersion", "2.31" },
        };
        test::writeWhole(m_dir / "www/files/feed.json", feed.dump());
    }

    // Returns true as soon as the state is neither checking nor downloading, which also holds for
    // an updater that has not begun. Call it only after checkNow() or download(), which enter
    // those states before they return.
    bool settles(Updater& updater)
    {
        return RunLoop::main().runUntil(
            [&] {
                return updater.state().kind != Kind::checking && updater.state().kind != Kind::downloading;
            },
            std::chrono::seconds(60));
    }

    // Matches by prefix in the server's log, so requests for the feed do not count.
    bool archiveRequested() const
    {
        const auto requests = m_server.requests();
        return std::any_of(requests.begin(), requests.end(),
            [](const std::string& path) { return path.starts_with("/tarnel-1.5"); });
    }

    // The order matters: the server is built from the folder's path, and members are destroyed in
    // reverse, so the server ends before its folder goes.
    test::TempDir m_dir;
    test::TestSigningKey m_key;
    test::TestHttpsServer m_server { m_dir.path() / "www" };
    FakeProgram m_program;
};

// The rows follow one order of decisions. The build must be higher than 41, then the folder must
// be replaceable, then either the user asked or automatic updating is on. Build 42 found by the
// timer with automatic off passes the first two and fails the third, so it is only offered and no
// archive is fetched.
TEST_F(UpdaterTest, DecisionByBuildUserAutomaticAndInPlace)
{
    struct Case {
        const char* name;
        int64_t build;
        bool user;
        bool autoUpdate;
        bool inPlace;
        Kind expected;
        bool fetchesArchive;
    };
    const Case cases[] = {
        { "same build", 41, true, true, true, Kind::upToDate, false },
        { "older build (a downgrade)", 40, true, true, true, Kind::upToDate, false },
        { "automatic", 42, false, true, true, Kind::ready, true },
        { "asked, automatic off", 42, true, false, true, Kind::ready, true },
        { "timer, automatic off", 42, false, false, true, Kind::available, false },
        { "asked, not replaceable", 42, true, true, false, Kind::available, false },
        { "timer, not replaceable", 42, false, true, false, Kind::available, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Publish feed;
        feed.build = c.build;
        publish(feed);
        // Without this, an archive fetched in an earlier row would still be in the log and
        // archiveRequested() would be true for this one.
        std::filesystem::remove(m_dir / "www/requests.log");
        // Clears the launches, quits and timers of the row before. Its updater is already
        // destroyed, so no callback still uses them, but the paths have to be set again.
        m_program = FakeProgram {};
        m_program.autoUpdate = c.autoUpdate;
        m_program.inPlace = c.inPlace;
        m_program.executable = folder() / "bin/tarnel";
        m_program.home = m_dir / "home";
        auto updater = makeUpdater(config());
        updater->checkNow(c.user);
        // Checked before the loop runs: the state changes inside checkNow() itself, which
        // settles() relies on.
        EXPECT_EQ(updater->state().kind, Kind::checking);
        ASSERT_TRUE(settles(*updater));
        EXPECT_EQ(updater->state().kind, c.expected);
        EXPECT_TRUE(updater->lastChecked());
        EXPECT_EQ(archiveRequested(), c.fetchesArchive);
        if (c.expected == Kind::ready) {
            // The update is unpacked beside the installed folder, and its build file shows that it
            // is the new build, 42 rather than 41.
            EXPECT_EQ(test::readWhole(m_dir / "apps/tarnel.new/share/tarnel/build"), "42\n");
            if (c.user) {
                // Asked for: installed at once, relaunching.
                ASSERT_EQ(m_program.launches.size(), 1u);
                // The installed program is launched, not the copy in tarnel.new. It is told this
                // process's id, the folder to replace, the version being left and whether to start
                // again afterwards.
                EXPECT_EQ(m_program.launches[0],
                    (std::vector<std::string> { (folder() / "bin/tarnel").string(), InstallArgument,
                        std::to_string(::getpid()), folder().string(), "1.4", "relaunch" }));
                EXPECT_EQ(m_program.quits, 1);
                // A successful launch gives up the staged update, so it cannot be installed a
                // second time.
                EXPECT_FALSE(updater->staged());
            } else {
                // Otherwise quietly, once nothing of the program is in sight.
                EXPECT_TRUE(m_program.launches.empty());
                // Fires the timer twice. With the program in sight the first call must do nothing
                // and leave the timer alive; the second, out of sight, launches, quits and drops
                // it.
                ASSERT_EQ(m_program.live(30).size(), 1u);
                m_program.live(30)[0]->work();
                EXPECT_TRUE(m_program.launches.empty());
                m_program.outOfSight = true;
                m_program.live(30)[0]->work();
                EXPECT_EQ(m_program.launches.size(), 1u);
                EXPECT_EQ(m_program.quits, 1);
                EXPECT_TRUE(m_program.live(30).empty());
            }
        } else if (c.expected == Kind::available) {
            ASSERT_TRUE(updater->state().release);
            EXPECT_EQ(updater->state().release->version, "1.5");
        }
        // The fake launch moves nothing, so the unpacked folder is still there and would be
        // carried into the next row.
        std::filesystem::remove_all(m_dir / "apps/tarnel.new");
    }
}

TEST_F(UpdaterTest, AFailedCheckSaysSoOnlyWhenAskedFor)
{
    struct Case {
        const char* name;
        std::string feed;
        bool user;
        Kind expected;
    };
    const Case cases[] = {
        { "404, asked", "/missing.json", true, Kind::failed },
        { "404, timer", "/missing.json", false, Kind::idle },
        { "time-out", "/slow", true, Kind::failed },
        { "not a release", "/page.html", true, Kind::failed },
        { "redirected to plain http", "/redirect-http", true, Kind::failed },
    };
    test::writeWhole(m_dir / "www/files/page.html", "<html></html>");
    publish(Publish {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = config(c.feed);
        // Lets /slow fail after one second, well inside the 60 that settles() waits.
        settings.feedHttp.timeoutSeconds = 1;
        auto updater = makeUpdater(settings);
        updater->checkNow(c.user);
        ASSERT_TRUE(settles(*updater));
        EXPECT_EQ(updater->state().kind, c.expected);
        if (c.user) {
            EXPECT_EQ(updater->state().message, Updater::UnreachableMessage);
        }
        // A failed check counts as a check too, even one by the timer that shows no message.
        EXPECT_TRUE(updater->lastChecked());
    }
    // Without an update host no server is asked, and the check says so rather than blaming
    // the connection.
    auto settings = config();
    settings.feedAddress.reset();
    auto updater = makeUpdater(settings);
    updater->checkNow(true);
    ASSERT_TRUE(settles(*updater));
    EXPECT_EQ(updater->state(), UpdateState::failed(Updater::NoServerMessage));
}

// Each row changes a good release in one respect, so the expected message belongs to that change
// alone.
TEST_F(UpdaterTest, ADownloadNotProvenOursIsNeverUnpacked)
{
    struct Case {
        const char* name;
        std::function<void(Publish&)> change;
        std::string message;
    };
    // In the row with the differing build file, hash and signature both match, as they cover the
    // archive really served. Only the 42 inside it against the announced 43 gives it away.
    const Case cases[] = {
        { "one byte tampered", [](Publish& p) { p.tamper = true; }, Updater::DamagedMessage },
        { "unsigned", [](Publish& p) { p.sign = false; }, Updater::UnsignedMessage },
        // A higher build announced over an older signed archive.
        { "build file differs", [](Publish& p) { p.build = 43, p.archiveBuild = 42; }, Updater::DamagedMessage },
        { "archive missing (404)", [](Publish& p) { p.archivePath = "/gone.tar.gz"; },
            "Couldn't download Tarnel 1.5. It will try again later." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Publish feed;
        c.change(feed);
        publish(feed);
        auto updater = makeUpdater(config());
        updater->checkNow(true);
        ASSERT_TRUE(settles(*updater));
        EXPECT_EQ(updater->state(), UpdateState::failed(c.message));
        // Nothing may be left where a good update would wait, or a later install could pick it up.
        EXPECT_FALSE(std::filesystem::exists(m_dir / "apps/tarnel.new"));
        EXPECT_FALSE(updater->staged());
        EXPECT_TRUE(m_program.launches.empty());
    }
}

TEST_F(UpdaterTest, StatesThatIgnoreOrRedirectRequests)
{
    publish(Publish {});
    m_program.autoUpdate = false;
    m_program.inPlace = false;
    auto updater = makeUpdater(config());
    updater->checkNow(false);
    updater->checkNow(true); // while checking: nothing
    ASSERT_TRUE(settles(*updater));
    // A single request shows two things: the second call started no check of its own, and no
    // archive was fetched.
    EXPECT_EQ(m_server.requests().size(), 1u);
    ASSERT_EQ(updater->state().kind, Kind::available);

    // Not replaceable: "Download" opens the download page and stays available.
    updater->download();
    EXPECT_EQ(m_program.opened, (std::vector<std::string> { "https://updates.test/tarnel/" }));
    EXPECT_EQ(updater->state().kind, Kind::available);
    EXPECT_FALSE(updater->launchInstaller(false)); // nothing staged

    // Replaceable: "Install" downloads and installs at once.
    m_program.inPlace = true;
    // Counts as the user's own request, so it goes ahead although autoUpdate is false. The new
    // inPlace value is seen because the installation facts are asked for again.
    updater->download();
    ASSERT_TRUE(settles(*updater));
    EXPECT_EQ(updater->state().kind, Kind::ready);
    EXPECT_EQ(m_program.launches.size(), 1u);
    EXPECT_EQ(m_program.launches[0].back(), "relaunch");
}

TEST_F(UpdaterTest, AnInstallThatCannotStartFailsAndKeepsTheUpdate)
{
    publish(Publish {});
    auto updater = makeUpdater(config());
    // Not asked for by the user, so the update becomes ready without being launched and waits for
    // the 30-second timer.
    updater->checkNow(false);
    ASSERT_TRUE(settles(*updater));
    ASSERT_EQ(updater->state().kind, Kind::ready);
    // The folder stopped being replaceable after the download.
    std::filesystem::remove(folder() / "share/tarnel/build");
    m_program.outOfSight = true;
    m_program.live(30)[0]->work();
    EXPECT_EQ(updater->state(), UpdateState::failed(Updater::InstallFailedMessage));
    // The failed state does not discard the download. Staged update and timer both remain, so a
    // later attempt needs no new check.
    EXPECT_TRUE(updater->staged());
    EXPECT_EQ(m_program.live(30).size(), 1u); // and keeps trying
    // Quitting installs it without relaunch once it can.
    test::writeWhole(folder() / "share/tarnel/build", "41\n");
    // Works from the failed state, because what matters is that an update is staged and the folder
    // is replaceable again. The false turns the last argument from "relaunch" into "stay".
    EXPECT_TRUE(updater->launchInstaller(false));
    EXPECT_EQ(m_program.launches.back().back(), "stay");
    EXPECT_FALSE(updater->launchInstaller(false)); // nothing is staged twice
}

TEST_F(UpdaterTest, LaunchBookkeepingNoticesAnUpdate)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<nlohmann::json> lastBuild;
        std::optional<std::string> lastVersion;
        std::optional<std::string> updatedFrom;
    };
    // The argument wins over the stored values: the first row reports 1.3 although build 41 is
    // already stored. Without a usable argument, a stored build below 41 means an update, reported
    // with the stored version or "?" if there is none. An equal, higher, absent or non-numeric
    // build reports nothing.
    const Case cases[] = {
        { "argument", { "tarnel", "--tarnel-updated-from", "1.3" }, 41, "1.4", "1.3" },
        { "argument without a value", { "tarnel", "--tarnel-updated-from" }, 40, "1.3", "1.3" },
        { "first launch ever", { "tarnel" }, std::nullopt, std::nullopt, std::nullopt },
        { "build went up", { "tarnel" }, 40, "1.3", "1.3" },
        { "build went up, version unknown", { "tarnel" }, 40, std::nullopt, "?" },
        { "same build", { "tarnel" }, 41, "1.4", std::nullopt },
        { "build went down", { "tarnel" }, 43, "1.6", std::nullopt },
        { "stored build not a number", { "tarnel" }, "forty", "1.3", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir home;
        UserDefaults defaults(home / "defaults.json");
        if (c.lastBuild)
            defaults.set("LastRunBuild", *c.lastBuild);
        if (c.lastVersion)
            defaults.set("LastRunVersion", *c.lastVersion);
        // The fake is shared by all rows, so old timers would spoil the count of two below.
        m_program.timers.clear();
        Updater updater(config(), m_program.host(&defaults));
        updater.start(c.arguments);
        EXPECT_EQ(updater.updatedFrom(), c.updatedFrom);
        // The running build and version are stored whatever was found, so the next launch of the
        // same build does not report the update again.
        EXPECT_EQ(defaults.integerValue("LastRunBuild"), 41);
        EXPECT_EQ(defaults.string("LastRunVersion"), "1.4");
        // The first check after the delay, then every six hours.
        ASSERT_EQ(m_program.timers.size(), 2u);
        EXPECT_EQ(m_program.timers[0].seconds, 45);
        EXPECT_FALSE(m_program.timers[0].repeating);
        EXPECT_EQ(m_program.timers[1].seconds, 21'600);
        EXPECT_TRUE(m_program.timers[1].repeating);
        updater.clearUpdatedFrom();
        EXPECT_FALSE(updater.updatedFrom());
    }
}

TEST_F(UpdaterTest, LaunchRemovesLeftoversWithoutFollowingLinks)
{
    // The files come first because a link can only be created in a folder that exists.
    test::writeWhole(staging() / "Tarnel.update", "old archive");
    test::writeWhole(m_dir / "apps/tarnel.previous/bin/tarnel", "old program");
    // A link inside the leftovers must not take its target along.
    test::writeWhole(m_dir / "keep/precious", "keep");
    std::filesystem::create_directory_symlink(m_dir / "keep", m_dir / "apps/tarnel.previous/link");
    std::filesystem::create_directory_symlink(m_dir / "keep", staging() / "link");
    {
        Updater updater(config(), m_program.host(nullptr));
        updater.start({ "tarnel" });
    } // its queue finishes on the way out
    EXPECT_FALSE(std::filesystem::exists(staging()));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "apps/tarnel.previous"));
    // Nothing may remain under this name either.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "apps/tarnel.removing"));
    // Had the removal gone through either link, this file would be gone.
    EXPECT_EQ(test::readWhole(m_dir / "keep/precious"), "keep");
}

TEST_F(UpdaterTest, TheClientSpeaksVerifiedHttpsOnlyWithinItsCap)
{
    publish(Publish {});
    UpdateHttp::Options options;
    options.caFile = m_server.certificate();
    // The baseline: these options work, so each failure below comes from the one thing that was
    // changed.
    EXPECT_TRUE(UpdateHttp(options).fetch(m_server.url("/feed.json")).ok);

    UpdateHttp::Options untrusted; // the system's authorities do not know the test's certificate
    EXPECT_FALSE(UpdateHttp(untrusted).fetch(m_server.url("/feed.json")).ok);

    UpdateHttp::Options small = options;
    // The feed is longer than 16 bytes, so the fetch must fail rather than return a shortened
    // body.
    small.maxBytes = 16;
    EXPECT_FALSE(UpdateHttp(small).fetch(m_server.url("/feed.json")).ok);

    const auto missing = UpdateHttp(options).fetch(m_server.url("/missing"));
    EXPECT_FALSE(missing.ok);
    // The status is still reported when ok is false, so a caller can tell a missing file from a
    // failed connection.
    EXPECT_EQ(missing.status, 404);

    std::string plain = m_server.url("/feed.json");
    // Swaps the five characters of "https" for "http" and keeps host, port and path, so only the
    // scheme is wrong.
    plain.replace(0, 5, "http");
    EXPECT_FALSE(UpdateHttp(options).fetch(plain).ok);
    // Here the first address is https and only the redirect leaves it, so the scheme has to be
    // checked on each hop.
    EXPECT_FALSE(UpdateHttp(options).fetch(m_server.url("/redirect-http")).ok);

    // The download never replaces or follows what is already there.
    test::writeWhole(m_dir / "taken", "mine");
    EXPECT_FALSE(UpdateHttp(options).download(m_server.url("/feed.json"), m_dir / "taken").ok);
    EXPECT_EQ(test::readWhole(m_dir / "taken"), "mine");
}

} // namespace
} // namespace tarnel
