/*
 * Runs the app model against a private PulseAudio server with real paplay and parecord clients.
 * Each test starts clients and turns the main run loop until the sound state lists their streams,
 * since they connect in their own time. It then feeds a sample that ties their pids to apps and
 * reads the rows the model built. Volume checks go the other way, from a row's id to the stream
 * that the server reports for that pid.
 */
#include "AppModelFixture.h"

#include "support/PulseServer.h"
#include "support/Spawn.h"
#include "platform/UserDefaults.h"

using namespace tarnel;
using namespace tarnel::test;
using namespace std::chrono_literals;

namespace {

// The name serves as the app's id too, so a row can be looked up by it; the pid is what links the
// app to a stream on the server.
AppUsage appWith(const std::string& name, pid_t pid, AppIdentity::Kind kind = AppIdentity::Kind::app)
{
    AppUsage app = appNamed(name, 0.1);
    app.identity.kind = kind;
    ProcessUsage process;
    process.pid = pid;
    process.name = name;
    app.processes.push_back(process);
    return app;
}

// The model over a private sound server: which apps play and record, and their volume rows.
class AppModelAudioTest : public AppModelFixture {
protected:
    PulseServer server { { { "out", "Speakers" }, { "mic", "Microphone", true } } };
    std::vector<pid_t> children;

    void SetUp() override
    {
        ASSERT_TRUE(server.running());
        writeSilentWav((dir / "tone.wav").string(), 60);
        sound = std::make_shared<PulseAudio>("tarnel-test", server.address());
        // The fixture's constructor already built a model while sound was still null, and
        // makeModel copies that pointer, so the model is built again once sound is set.
        model = makeModel();
        model->start();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return sound->state().connected; }, 20s));
    }

    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the clients end while their server
        // still exists.
        for (pid_t child : children)
            stopChild(child);
    }

    pid_t client(std::vector<std::string> arguments)
    {
        pid_t pid = server.spawn(arguments);
        children.push_back(pid);
        return pid;
    }

    void feed(std::vector<AppUsage> apps)
    {
        Snapshot snapshot = sample(1);
        snapshot.apps = std::move(apps);
        // Uses the handler the model gave the fake sampler, so the sample arrives the way a
        // sampler would deliver it.
        calls->handler(snapshot, {});
    }
};

TEST_F(AppModelAudioTest, PlayingAndRecordingAppsAndAVolumeThatReachesTheServer)
{
    pid_t player = client({ "paplay", "--device=out", (dir / "tone.wav").string() });
    pid_t daemon = client({ "paplay", "--device=out", (dir / "tone.wav").string() });
    pid_t recorder = client({ "parecord", "--device=mic", (dir / "rec.wav").string() });
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return sound->state().playback.size() == 2 && sound->state().recording.size() == 1; }, 20s));

    feed({ appWith("Zither", player), appWith("System", daemon, AppIdentity::Kind::system), appWith("Recorder", recorder) });
    model->refreshAudioApps(true);

    // A system process's stream (one played as root) is listed too, as the stream names itself.
    ASSERT_EQ(model->audioApps().size(), 2u);
    // Three apps were fed but two rows are expected, because Recorder only records. The row of the
    // system process takes its id from the stream's own name, not from "System".
    EXPECT_EQ(model->audioApps()[0].id, "stream:paplay");
    EXPECT_EQ(model->audioApps()[1].id, "Zither");
    EXPECT_TRUE(model->audioApps()[1].isPlaying);
    EXPECT_FLOAT_EQ(model->audioApps()[1].volume, 1.0f);
    // With the daemon gone Zither is the only row, so index 0 means Zither from here on.
    stopChild(daemon);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return sound->state().playback.size() == 1; }, 20s));
    model->refreshAudioApps(true);
    ASSERT_EQ(model->audioApps().size(), 1u);
    ASSERT_EQ(model->microphoneApps().size(), 1u);
    EXPECT_EQ(model->microphoneApps()[0].identity.id, "Recorder");

    model->setVolume("Zither", 0.5f);
    // The row shows the new volume at once; the server's own figure follows later and is awaited
    // by pid.
    EXPECT_FLOAT_EQ(model->audioApps()[0].volume, 0.5f);
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        for (const auto& stream : sound->state().playback)
            if (stream.pid == player)
                return std::abs(stream.volume - 0.5) < 0.01;
        return false;
    }, 20s));
    EXPECT_FALSE(model->mixerMessage());
    EXPECT_EQ(prefs->defaults().dictionary("appVolumes")->size(), 1u);

    // The player pauses forever at 100 %: it leaves the list unless its slider is held.
    model->setVolume("Zither", 1.0f);
    // While the id is in the edited set, the row must survive a refresh with no playback left;
    // once the set is emptied, the next refresh drops it.
    model->setEditingAudioApps({ "Zither" });
    stopChild(player);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return sound->state().playback.empty(); }, 20s));
    model->refreshAudioApps(true);
    ASSERT_EQ(model->audioApps().size(), 1u);
    model->setEditingAudioApps({});
    model->refreshAudioApps(true);
    EXPECT_TRUE(model->audioApps().empty());
}

TEST_F(AppModelAudioTest, StreamsAreRowsAsTheyNameThemselvesAndShowAsSoonAsTheyPlay)
{
    // Two players through one program, each with its application name, started from a terminal.
    pid_t longPlayer = client({ "paplay", "--client-name=LongPlayer", "--device=out", (dir / "tone.wav").string() });
    pid_t podcast = client({ "paplay", "--client-name=Podcast", "--device=out", (dir / "tone.wav").string() });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return sound->state().playback.size() == 2; }, 20s));
    // Both players become processes of one app and share name and path, so only their client names
    // can tell the two rows apart.
    AppUsage terminal = appWith("Terminal", 1, AppIdentity::Kind::tool);
    for (pid_t pid : { longPlayer, podcast }) {
        ProcessUsage process;
        process.pid = pid;
        process.name = "paplay";
        process.path = "/usr/bin/pacat";
        terminal.processes.push_back(process);
    }
    feed({ terminal });
    model->refreshAudioApps(true);
    auto ids = [&] {
        std::vector<std::string> out;
        for (const auto& app : model->audioApps())
            out.push_back(app.id);
        return out;
    };
    EXPECT_EQ(ids(), (std::vector<std::string> { "stream:LongPlayer", "stream:Podcast" }));

    // One's volume is its own.
    model->setVolume("stream:Podcast", 0.5f);
    auto volumeOf = [&](pid_t pid) {
        for (const auto& stream : sound->state().playback)
            if (stream.pid == pid)
                return stream.volume;
        // With no stream for the pid, -1 is 1.5 away from 0.5 and 2 away from 1.0, so a missing
        // stream can't pass either check below.
        return -1.0;
    };
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return std::abs(volumeOf(podcast) - 0.5) < 0.01; }, 20s));
    EXPECT_NEAR(volumeOf(longPlayer), 1.0, 0.001);

    // A stream of a process no sample has seen yet shows once the server announces it.
    pid_t audiobook = client({ "paplay", "--client-name=Audiobook", "--device=out", (dir / "tone.wav").string() });
    (void)audiobook;
    // No sample is fed and no refresh is asked for here: turning the run loop has to be enough to
    // bring up the row.
    EXPECT_TRUE(RunLoop::main().runUntil([&] {
        const auto now = ids();
        return std::find(now.begin(), now.end(), "stream:Audiobook") != now.end();
    }, 20s));
}

} // namespace
