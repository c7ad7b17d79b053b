/*
 * Builds a real AppModel whose surroundings the tests control, along with small helpers for
 * samples, signals and child processes. The model gets its clock, timers, main-thread posting and
 * window queries as callbacks into the fixture, while preferences and history are real objects in
 * a temporary folder. Nothing happens by itself: a test feeds samples through ingest or the
 * recorded handler, calls advance to make timers fall due, and calls pump to run work posted to
 * the main loop.
 */
#pragma once

#include "app/AppModel.h"
#include "base/MainThread.h"
#include "model/Preferences.h"
#include "platform/ProcFs.h"
#include "platform/PulseAudio.h"
#include "sampling/ActivityTracker.h"
#include "sampling/HistoryStore.h"
#include "sampling/NotificationPoster.h"
#include "sampling/HistoryTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarnel::test {

// Stands in for the sampler: records what the model asks of it and lets the
// test feed samples through the handler the model installed.
class FakeSampler final : public SampleSource {
public:
    // Shared between the fake and the test, because the model takes ownership of the sampler and
    // the test couldn't otherwise reach what it recorded.
    struct Calls {
        int starts = 0;
        int settings = 0;
        int sampleNow = 0;
        std::vector<Sampler::Visibility> visibilities;
        Sampler::Settings lastSettings;
        Handler handler;
    };
    explicit FakeSampler(std::shared_ptr<Calls> calls)
        : m_calls(std::move(calls))
    {
    }
    void setOnSnapshot(Handler handler) override { m_calls->handler = std::move(handler); }
    void start() override { ++m_calls->starts; }
    void updateSettings(Sampler::Settings settings) override
    {
        ++m_calls->settings;
        m_calls->lastSettings = std::move(settings);
    }
    void changeVisibility(Sampler::Visibility visibility) override { m_calls->visibilities.push_back(visibility); }
    void sampleNow() override { ++m_calls->sampleNow; }

private:
    std::shared_ptr<Calls> m_calls;
};

class RecordingPoster final : public NotificationPoster {
public:
    void setCategories(std::vector<NotificationCategory>) override { }
    // Returns true, so the model sees every post as accepted.
    bool post(NotificationRequest request) override
    {
        posted.push_back(std::move(request));
        return true;
    }
    std::vector<NotificationRequest> posted;
};

// A real model over a temporary settings file and history store, a fake
// sampler, a clock and a main-thread timer the test moves by hand.
class AppModelFixture : public ::testing::Test {
protected:
    AppModelFixture()
    {
        // Preferences and store come before the model, which gets plain pointers to them.
        prefs = std::make_unique<Preferences>(dir / "settings.json", Preferences::Environment {});
        store = std::make_unique<HistoryStore>(storeOptions(dir / "History.sqlite", storeClock));
        model = makeModel();
    }

    // Can be called again after a member such as sound changes, since the environment takes the
    // values held at the time of the call.
    std::unique_ptr<AppModel> makeModel()
    {
        AppModel::Environment environment;
        environment.sampler = std::make_unique<FakeSampler>(calls);
        environment.history = store.get();
        environment.preferences = prefs.get();
        environment.activity = &tracker;
        environment.poster = poster;
        // Copies the shared pointer, not the date, so the model sees each later move of the clock.
        environment.now = [clock = clock] { return *clock; };
        // The due time is fixed here from the current clock; the work waits until advance reaches
        // it.
        environment.afterOnMain = [this](double seconds, std::function<void()> work) {
            timers.push_back({ *clock + toDuration(seconds), std::move(work) });
        };
        environment.toMain = [](std::function<void()> work) { RunLoop::main().post(std::move(work)); };
        environment.findDocker = [] { return std::optional<std::string>(); };
        environment.settingsWindowVisible = [this] { return settingsWindow; };
        // Closes nothing: it notes the pids and answers with the count the test chose in
        // windowsShown.
        environment.closeWindows = [this](const std::set<int32_t>& pids) {
            closeAsked.push_back(pids);
            return windowsShown;
        };
        environment.countWindows = [this](const std::set<int32_t>&) { return windowsShown; };
        environment.sound = sound;
        return std::make_unique<AppModel>(std::move(environment));
    }

    static Date::duration toDuration(double seconds)
    {
        return std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    }

    // Moves the clock on and runs the timers that fall due, in order.
    void advance(double seconds)
    {
        *clock += toDuration(seconds);
        // The scan starts over after each run because the work may add timers. Each timer is moved
        // out and erased before its work runs, so a push to the vector can't disturb it. Due
        // timers run in the order they were asked for, and the clock already stands at its final
        // time, so one added with no delay runs in the same call.
        for (bool ran = true; ran;) {
            ran = false;
            for (std::size_t i = 0; i < timers.size(); ++i) {
                if (timers[i].due <= *clock) {
                    auto work = std::move(timers[i].work);
                    timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(i));
                    work();
                    ran = true;
                    break;
                }
            }
        }
    }

    // A sample dated `seconds` after the fixture's start.
    Snapshot sample(double seconds, bool appsFresh = true) const
    {
        // Fields not set here keep their defaults, so a test adds just the readings it is about.
        Snapshot snapshot;
        snapshot.date = start + toDuration(seconds);
        snapshot.cpu.logicalCores = 8;
        snapshot.memory.total = 16ull << 30;
        snapshot.appsFresh = appsFresh;
        return snapshot;
    }

    void pump() { RunLoop::main().runPending(); }

    struct Timer {
        Date due;
        std::function<void()> work;
    };

    TempDir dir;
    // Separate from clock below: advance doesn't move it.
    ManualClock storeClock;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<HistoryStore> store;
    ActivityTracker tracker;
    std::shared_ptr<RecordingPoster> poster = std::make_shared<RecordingPoster>();
    std::shared_ptr<FakeSampler::Calls> calls = std::make_shared<FakeSampler::Calls>();
    // Must stay above clock, which is initialised from it.
    Date start = dateFromSecondsSince1970(double(T0));
    std::shared_ptr<Date> clock = std::make_shared<Date>(start);
    std::vector<Timer> timers;
    bool settingsWindow = false;
    // The windows the quit's processes show, and the closes asked of them.
    int windowsShown = 0;
    std::vector<std::set<int32_t>> closeAsked;
    std::shared_ptr<PulseAudio> sound; // the default server when none
    // Declared last so that it is destroyed first, while the preferences, store and tracker it
    // points to still exist.
    std::unique_ptr<AppModel> model;
};

// Counts the notifications of one observed field.
struct Count {
    explicit Count(Signal<>& signal)
        : connection(signal.connect([this] { ++n; }))
    {
    }
    int n = 0;
    Connection connection;
};

inline AppUsage appNamed(const std::string& id, double cpu, uint64_t memory = 0)
{
    AppUsage usage;
    usage.identity.id = id;
    usage.identity.name = id;
    usage.cpu = cpu;
    usage.memory = memory;
    return usage;
}

// A process the test starts (a long sleep) and ends itself.
struct Child {
    pid_t pid = -1;
    // Together with the pid this identifies the process, since the system can reuse a pid; it
    // stays 0 if the stat can't be read.
    uint64_t startTicks = 0;

    static Child spawn()
    {
        Child child;
        child.pid = ::fork();
        if (child.pid == 0) {
            ::execlp("sleep", "sleep", "1000", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Only the parent gets here: the forked child either becomes sleep or leaves through
        // _exit, which skips the test program's exit handlers.
        if (auto stat = ProcFs().stat(child.pid))
            child.startTicks = stat->startTicks;
        return child;
    }

    // Reaps the child if it ended within the time; true when it did.
    bool ended(std::chrono::milliseconds within = std::chrono::milliseconds(10'000))
    {
        // No pid means the child has already been reaped, or the fork failed.
        if (pid <= 0)
            return true;
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // Once reaped, the pid may go to another process; -1 keeps later calls and the
                // destructor from touching it.
                pid = -1;
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The loop asks waitpid before it looks at the deadline, so a limit of 0 still polls once. A
    // child found ended is reaped here too.
    bool running() { return !ended(std::chrono::milliseconds(0)); }

    ~Child()
    {
        // SIGKILL can't be caught or ignored, so the blocking wait returns and no zombie is left.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

} // namespace tarnel::test
