/*
 * Drives the mixer and the sound device helpers against a private sound server with real playback
 * and recording clients. A change goes from the mixer through the PulseAudio client to the server
 * and comes back as new client state, so the tests turn the main run loop until that state shows
 * the expected figure. They tell the mixer which streams belong to an app by passing a map to
 * refresh, and a stream has to be listed before its index can go in there. Mixers made one after
 * another share the test's defaults file, which is how a next run is played.
 */
#include "app/AudioMixer.h"
#include "app/SoundDevice.h"

#include "base/MainThread.h"
#include "platform/PulseAudio.h"
#include "platform/UserDefaults.h"
#include "support/PulseServer.h"
#include "support/Spawn.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace tarnel;
using namespace tarnel::test;
using namespace std::chrono_literals;

namespace {

// Turns the main run loop instead of sleeping, so that what is handled on this thread can change
// the state being watched. False means the timeout passed first, so callers assert on the result.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s)
{
    return RunLoop::main().runUntil(condition, timeout);
}

// The pointer leads into the client's state, so the tests look the stream up again in each
// condition rather than keep it across a wait. It is null until the stream is listed; the first
// match wins if a process has several.
const PulseStream* streamOf(const PulseAudio& pulse, pid_t pid)
{
    for (const PulseStream& stream : pulse.state().playback)
        if (stream.pid == pid)
            return &stream;
    return nullptr;
}

// A private server with two outputs and a microphone, a client connected to it, and a defaults
// file of the test's own.
class SoundTest : public ::testing::Test {
protected:
    // Declared before the client because members are destroyed in reverse order: the client goes
    // first, then the server it talks to.
    PulseServer server { { { "s9", "Speakers 9" }, { "s10", "Speakers 10" }, { "mic", "Desk Microphone", true } } };
    TempDir dir;
    UserDefaults defaults { dir / "defaults.json" };
    std::unique_ptr<PulseAudio> pulse;
    // Everything play and record start is noted here, so that TearDown can stop it.
    std::vector<pid_t> children;

    void SetUp() override
    {
        ASSERT_TRUE(server.running());
        writeSilentWav((dir / "tone.wav").string(), 60);
        pulse = std::make_unique<PulseAudio>("tarnel-test", server.address());
        // The tests use the client's state straight away, so the setup ends only once it is
        // connected.
        ASSERT_TRUE(waitFor([&] { return pulse->state().connected; }));
    }

    void TearDown() override
    {
        // This also runs when an assertion ended the test early, and before the members go, so the
        // clients are stopped while the server object still exists.
        for (pid_t child : children)
            stopChild(child);
    }

    // Returns as soon as the player is started. Its stream shows up in the state later, so wait
    // for streamOf before taking its index.
    pid_t play(const std::string& sink = "s9")
    {
        pid_t pid = server.spawn({ "paplay", "--device=" + sink, (dir / "tone.wav").string() });
        children.push_back(pid);
        return pid;
    }

    // The file is named after the source, so two recorders running at once write to different
    // files.
    pid_t record(const std::string& source)
    {
        pid_t pid = server.spawn({ "parecord", "--device=" + source, (dir / ("rec-" + source + ".wav")).string() });
        children.push_back(pid);
        return pid;
    }

    // The server's own listing, fetched by a separate program: it confirms a volume independently
    // of what the client under test reports.
    std::string pactlVolumes() { return server.output({ "pactl", "list", "sink-inputs" }); }
};

TEST_F(SoundTest, AnAppsVolumeReachesEveryStreamItPlaysAndReturnsTo100)
{
    AudioMixer mixer(defaults, *pulse);
    pid_t first = play();
    ASSERT_TRUE(waitFor([&] { return streamOf(*pulse, first) != nullptr; }));
    // Processes are listed from the server's streams, so the player is found before any refresh
    // has assigned it to an app.
    auto processes = mixer.processes();
    auto found = std::find_if(processes.begin(), processes.end(), [&](const auto& p) { return p.pid == first; });
    ASSERT_NE(found, processes.end());
    EXPECT_TRUE(found->isPlaying);
    EXPECT_FALSE(found->input);

    // setVolume names an app, not a stream, so the mixer first has to be told which stream is the
    // player's.
    mixer.refresh({ { "player", { streamOf(*pulse, first)->index } } });
    mixer.setVolume("player", 0.5f);
    ASSERT_TRUE(waitFor([&] { return std::abs(streamOf(*pulse, first)->volume - 0.5) < 0.01; }));
    EXPECT_NE(pactlVolumes().find("/  50% /"), std::string::npos);
    EXPECT_FALSE(mixer.lastError());

    // A second stream of the same app gets the volume as soon as a refresh sees it.
    pid_t second = play("s10");
    ASSERT_TRUE(waitFor([&] { return streamOf(*pulse, second) != nullptr; }));
    mixer.refresh({ { "player", { streamOf(*pulse, first)->index, streamOf(*pulse, second)->index } } });
    ASSERT_TRUE(waitFor([&] { return std::abs(streamOf(*pulse, second)->volume - 0.5) < 0.01; }));
    EXPECT_EQ(mixer.tapObjects("player").size(), 2u);

    // Within 0.001 of 1 is 100 %: the streams are back there, held for the rest of the run, and
    // nothing is stored for the next one.
    mixer.setVolume("player", 1.0004f);
    // 1.0004 is 0.0004 away from 1, inside the margin, so it reads back as 1 and not as a slight
    // boost.
    EXPECT_FLOAT_EQ(mixer.volumeFor("player"), 1.0f);
    EXPECT_EQ(mixer.tapObjects("player").size(), 2u);
    ASSERT_TRUE(waitFor([&] {
        return std::abs(streamOf(*pulse, first)->volume - 1) < 0.001 && std::abs(streamOf(*pulse, second)->volume - 1) < 0.001;
    }));
    EXPECT_TRUE(defaults.dictionary("appVolumes")->empty());
}

TEST_F(SoundTest, VolumesAreClampedStoredAndResetTogether)
{
    AudioMixer mixer(defaults, *pulse);
    pid_t pid = play();
    ASSERT_TRUE(waitFor([&] { return streamOf(*pulse, pid) != nullptr; }));
    mixer.refresh({ { "loud", { streamOf(*pulse, pid)->index } } });

    // 2.0 is above the range and is held at its top, 1.5; the -0.2 further down is held at 0.
    mixer.setVolume("loud", 2.0f);
    EXPECT_FLOAT_EQ(mixer.volumeFor("loud"), 1.5f);
    ASSERT_TRUE(waitFor([&] { return std::abs(streamOf(*pulse, pid)->volume - 1.5) < 0.01; }));
    mixer.setVolume("quiet", -0.2f); // never seen playing: stored, applied when it appears
    EXPECT_FLOAT_EQ(mixer.volumeFor("quiet"), 0.0f);
    EXPECT_EQ(defaults.dictionary("appVolumes")->size(), 2u);

    mixer.resetAll();
    // Apps may stay listed after a reset, but each one listed has to read 1.
    for (const auto& [app, volume] : mixer.volumes())
        EXPECT_FLOAT_EQ(volume, 1.0f) << app;
    EXPECT_TRUE(defaults.dictionary("appVolumes")->empty());
    ASSERT_TRUE(waitFor([&] { return std::abs(streamOf(*pulse, pid)->volume - 1) < 0.001; }));
}

TEST_F(SoundTest, StoredVolumesLoadClampedAndSurviveAFailedApply)
{
    // 7 is above the range and loads as 1.5, the text is no number and gives no entry, and 0.5
    // loads as it is.
    defaults.set("appVolumes", nlohmann::json::object({ { "big", 7 }, { "text", "loud" }, { "half", 0.5 } }));
    {
        // This mixer ends with the block, so the one made below starts from the defaults alone, as
        // a new run does.
        AudioMixer mixer(defaults, *pulse);
        EXPECT_FLOAT_EQ(mixer.volumeFor("big"), 1.5f);
        EXPECT_FALSE(mixer.hasVolume("text"));
        EXPECT_FLOAT_EQ(mixer.volumeFor("half"), 0.5f);
    }

    // With the server gone the apply fails: the row reads 100 % and the message says why, but the
    // stored value stays, also when another app's volume is written afterwards.
    server.stop();
    // The client learns of the loss while the run loop turns; a refresh before that could still
    // find it connected.
    ASSERT_TRUE(waitFor([&] { return !pulse->state().connected; }));
    AudioMixer mixer(defaults, *pulse);
    // The app is given a stream index so that there is something to apply, and so something to
    // fail.
    mixer.refresh({ { "half", { 3 } } });
    EXPECT_EQ(mixer.lastError(), std::optional<std::string>(AudioMixer::UnreachableMessage));
    EXPECT_FLOAT_EQ(mixer.volumeFor("half"), 1.0f);
    // This writes the dictionary again while "half" reads 1. Built from the shown volumes alone,
    // it would lose the stored 0.5.
    mixer.setVolume("other", 0.8f);
    auto stored = defaults.dictionary("appVolumes");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->contains("half"));
    EXPECT_TRUE(stored->contains("other"));

    // The server comes back: the volume is applied again.
    ASSERT_TRUE(server.start());
    // Nothing here asks the client to reconnect. It does so by itself and gets 30 s for it instead
    // of the usual 20.
    ASSERT_TRUE(waitFor([&] { return pulse->state().connected; }, 30s));
    pid_t pid = play();
    ASSERT_TRUE(waitFor([&] { return streamOf(*pulse, pid) != nullptr; }));
    // The earlier failure does not stick: the new stream gets the stored 0.5, although the row had
    // read 1, and the message is cleared.
    mixer.refresh({ { "half", { streamOf(*pulse, pid)->index } } });
    EXPECT_FALSE(mixer.lastError());
    ASSERT_TRUE(waitFor([&] { return std::abs(streamOf(*pulse, pid)->volume - 0.5) < 0.01; }));
}

TEST_F(SoundTest, AnAppPutBackTo100KeepsEveryLaterStreamThereWhateverTheServerRestores)
{
    AudioMixer mixer(defaults, *pulse);
    pid_t first = play();
    ASSERT_TRUE(waitFor([&] { return streamOf(*pulse, first) != nullptr; }));
    // The index is kept as a number because it stays the stream's own, while a pointer into the
    // state may not outlast the next update.
    const uint32_t firstIndex = streamOf(*pulse, first)->index;
    mixer.refresh({ { "player", { firstIndex } } });
    mixer.setVolume("player", 1.5f);
    ASSERT_TRUE(waitFor([&] { return std::abs(streamOf(*pulse, first)->volume - 1.5) < 0.01; }));
    // Setting 1 explicitly differs from never touching the app: the mixer goes on holding new
    // streams to it.
    mixer.setVolume("player", 1.0f);
    ASSERT_TRUE(waitFor([&] { return std::abs(streamOf(*pulse, first)->volume - 1.0) < 0.001; }));

    // A later stream of the app comes up at a volume the server kept from the drag (what its
    // stream-restore does): new to the app, it gets the app's volume.
    pid_t second = play("s10");
    ASSERT_TRUE(waitFor([&] { return streamOf(*pulse, second) != nullptr; }));
    const uint32_t secondIndex = streamOf(*pulse, second)->index;
    // The level is set before the mixer hears of the stream, and the wait lets the client see it,
    // so the refresh meets a new stream already at 1.15.
    server.output({ "pactl", "set-sink-input-volume", std::to_string(secondIndex), "115%" });
    ASSERT_TRUE(waitFor([&] { return std::abs(streamOf(*pulse, second)->volume - 1.15) < 0.01; }));
    mixer.refresh({ { "player", { firstIndex, secondIndex } } });
    // Both are checked, since 1.15 must neither stay on the new stream nor be taken for the app's
    // volume and passed on to the first.
    EXPECT_TRUE(waitFor([&] {
        return std::abs(streamOf(*pulse, second)->volume - 1.0) < 0.001 && std::abs(streamOf(*pulse, first)->volume - 1.0) < 0.001;
    }));
    // Nothing is stored for the next run: 100 % is no change.
    EXPECT_TRUE(defaults.dictionary("appVolumes")->empty());
}

TEST_F(SoundTest, AChangeMadeElsewhereStandsAndBecomesTheAppsVolume)
{
    // pactl stands in for another mixer (pavucontrol, the app's own control).
    auto pactlSets = [&](uint32_t index, const char* percent, double volume, pid_t pid) {
        // Waiting here puts the outside change into the client's state, so the next refresh is the
        // one that finds it.
        server.output({ "pactl", "set-sink-input-volume", std::to_string(index), percent });
        return waitFor([&] { return std::abs(streamOf(*pulse, pid)->volume - volume) < 0.01; });
    };
    // Every request the client made before comes back before this listing does.
    auto settled = [&] {
        // Without this round trip, a volume the mixer had sent back could still be on its way when
        // the test looks.
        const uint64_t before = pulse->listings();
        pulse->refresh();
        return waitFor([&] { return pulse->listings() > before; });
    };
    const float stored = 0.6f;
    {
        AudioMixer mixer(defaults, *pulse);
        pid_t first = play();
        ASSERT_TRUE(waitFor([&] { return streamOf(*pulse, first) != nullptr; }));
        const uint32_t firstIndex = streamOf(*pulse, first)->index;
        mixer.refresh({ { "voicechat", { firstIndex } } });
        mixer.setVolume("voicechat", stored);
        ASSERT_TRUE(waitFor([&] { return std::abs(streamOf(*pulse, first)->volume - stored) < 0.01; }));
        // With 0.6 back from the server, this refresh shows the mixer its own change in place
        // before anybody else makes one.
        mixer.refresh({ { "voicechat", { firstIndex } } });

        ASSERT_TRUE(pactlSets(firstIndex, "90%", 0.9, first));
        // Two refreshes, each followed by a full listing, would expose a mixer that puts 0.6 back
        // either at once or one pass later.
        mixer.refresh({ { "voicechat", { firstIndex } } });
        ASSERT_TRUE(settled());
        mixer.refresh({ { "voicechat", { firstIndex } } });
        ASSERT_TRUE(settled());
        EXPECT_NEAR(streamOf(*pulse, first)->volume, 0.9, 0.01) << "the change made elsewhere stands";
        EXPECT_NEAR(mixer.volumeFor("voicechat"), 0.9f, 0.01f) << "and is the app's volume now";
        EXPECT_NEAR(defaults.dictionary("appVolumes")->at("voicechat").get<double>(), 0.9, 0.01);

        // A new stream of the app gets that volume once; set elsewhere afterwards, it keeps its own.
        pid_t second = play("s10");
        ASSERT_TRUE(waitFor([&] { return streamOf(*pulse, second) != nullptr; }));
        const uint32_t secondIndex = streamOf(*pulse, second)->index;
        mixer.refresh({ { "voicechat", { firstIndex, secondIndex } } });
        ASSERT_TRUE(waitFor([&] { return std::abs(streamOf(*pulse, second)->volume - 0.9) < 0.01; }));
        // As above, the mixer sees its own 0.9 arrive on the new stream before the outside change
        // to 85 %.
        mixer.refresh({ { "voicechat", { firstIndex, secondIndex } } });
        ASSERT_TRUE(pactlSets(secondIndex, "85%", 0.85, second));
        mixer.refresh({ { "voicechat", { firstIndex, secondIndex } } });
        ASSERT_TRUE(settled());
        EXPECT_NEAR(streamOf(*pulse, second)->volume, 0.85, 0.01);
        // Streams of one app may differ: the first stays at 0.9 while the app's volume follows the
        // latest change, 0.85.
        EXPECT_NEAR(streamOf(*pulse, first)->volume, 0.9, 0.01);
        EXPECT_NEAR(mixer.volumeFor("voicechat"), 0.85f, 0.01f);
    }
    // The next run starts from it.
    AudioMixer again(defaults, *pulse);
    EXPECT_NEAR(again.volumeFor("voicechat"), 0.85f, 0.01f);
}

TEST_F(SoundTest, RecordingCountsOnlyOnARealSource)
{
    AudioMixer mixer(defaults, *pulse);
    pid_t microphone = record("mic");
    // A monitor source carries what an output plays, so reading it, as a level meter does, is no
    // use of a microphone.
    pid_t meter = record("s9.monitor");
    auto recordingPids = [&] {
        std::vector<int32_t> pids;
        for (const auto& process : mixer.processes())
            if (process.isRecording)
                pids.push_back(process.pid);
        return pids;
    };
    // Both recorders have to be listed first; otherwise the monitor's could be absent below merely
    // because it was late.
    ASSERT_TRUE(waitFor([&] { return pulse->state().recording.size() == 2; }));
    EXPECT_EQ(recordingPids(), std::vector<int32_t> { microphone });
    (void)meter;
}

TEST_F(SoundTest, DevicesAreListedInNaturalOrderAndTheirVolumeAndDefaultCanBeSet)
{
    auto devices = SoundDevice::all(pulse->state());
    std::vector<std::string> names;
    for (const auto& device : devices)
        names.push_back(device.name);
    // Numbers inside names compare by value, so 9 comes before 10, where plain text order would
    // put "10" first.
    EXPECT_EQ(names, (std::vector<std::string> { "Desk Microphone", "Speakers 9", "Speakers 10" }));
    auto speakers10 = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.name == "Speakers 10"; });
    ASSERT_NE(speakers10, devices.end());
    EXPECT_TRUE(speakers10->output);
    EXPECT_FALSE(speakers10->input);

    bool answered = false, succeeded = false;
    // The return value tells at once whether the request could be made; the callback brings the
    // outcome later, on the run loop.
    ASSERT_TRUE(SoundDevice::setVolume(*pulse, speakers10->id, false, 1.3f, [&](bool ok) { answered = true; succeeded = ok; }));
    ASSERT_TRUE(waitFor([&] { return answered; }));
    EXPECT_TRUE(succeeded);
    // A device stops at 1.0, so 1.3 ends there, while an app's streams may go up to 1.5. An absent
    // volume never equals 1.0f, so the wait cannot end on one.
    ASSERT_TRUE(waitFor([&] { return SoundDevice::volume(pulse->state(), speakers10->id, false) == 1.0f; }));
    SoundDevice::setVolume(*pulse, speakers10->id, false, 0.25f);
    ASSERT_TRUE(waitFor([&] {
        auto volume = SoundDevice::volume(pulse->state(), speakers10->id, false);
        return volume && std::abs(*volume - 0.25f) < 0.01f;
    }));

    ASSERT_TRUE(SoundDevice::setDefault(*pulse, speakers10->id, false));
    // The new default counts once the server's state shows it, not when the call returns.
    ASSERT_TRUE(waitFor([&] { return SoundDevice::defaultDevice(pulse->state(), false) == speakers10->id; }));
    // An unknown device, or a monitor, cannot be set.
    EXPECT_FALSE(SoundDevice::setVolume(*pulse, 999, false, 0.5f));
    // An unknown device has no volume at all, which differs from a volume of 0.
    EXPECT_FALSE(SoundDevice::volume(pulse->state(), 999, true));
}

} // namespace
