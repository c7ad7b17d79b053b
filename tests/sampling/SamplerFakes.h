/*
 * Fakes for the sampler's readers and timer that let a test decide what is read and when a tick
 * happens. Each fake is a thin shell around a Shared struct: the sampler owns the shell, the test
 * keeps a second reference to the struct, so results and counts survive the sampler. The readers
 * note each counted call under a name and return what the test put into the struct. The timer runs
 * nothing by itself; it stores the functions it is given for the test to call. A mutex in each
 * struct guards it, since the sampler may call from another thread than the test's.
 */
#pragma once

#include "sampling/SamplerReaders.h"
#include "sampling/SamplerTimer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnel::test {

// One process row of a pass.
inline std::pair<ProcessUsage, AppIdentity> row(int32_t pid, uint32_t uid, const std::string& app,
    const std::string& name = "proc")
{
    // The app string serves as both id and name of the identity, so rows with the same string
    // belong to the same app.
    ProcessUsage process;
    process.pid = pid;
    process.uid = uid;
    process.name = name;
    AppIdentity identity;
    identity.id = app;
    identity.name = app;
    return { process, identity };
}

// Readers that count their calls and return what the test set.
class FakeReaders final : public SamplerReaders {
public:
    struct Shared {
        std::mutex mutex;
        // Keys name the reader and, where it matters, its argument: "gpu" and "gpu+apps" are
        // counted apart, and so are "disk@30" and "disk@300".
        std::map<std::string, int> calls;
        ProcessReader::Pass pass;
        GPUStats gpuStats;
        GPUReader::Shares shares;
        std::map<int32_t, NetTopReader::Rate> rates;
        BatteryStats battery;
        SensorStats sensors;
        DiskStats disk;
        std::vector<Project> projects;
        std::map<int32_t, std::vector<int64_t>> ports;
        std::vector<int32_t> lastPortPids;
        bool holdProjects = false; // a projects scan waits until released
        std::condition_variable released;
        int qualityStarts = 0;
        int qualityStops = 0;
        std::optional<ThermalState> thermal = ThermalState::nominal;
        // Empty until the sampler calls showProcessRows, so a test can tell "told false" from
        // "never told".
        std::optional<bool> rowsShown; // as the sampler last told
    };

    explicit FakeReaders(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    ProcessReader::Pass processes(bool refreshPS) override
    {
        // The count comes before the guard because count locks the same mutex, and std::mutex must
        // not be locked twice by one thread. The other readers keep this order too.
        count(refreshPS ? "processes+ps" : "processes");
        std::lock_guard guard(m_shared->mutex);
        return m_shared->pass;
    }
    // The pass's rows come back, done with, for the next pass to fill.
    void reuseProcessRows(std::vector<std::pair<ProcessUsage, AppIdentity>> rows) override
    {
        // The returned vector should still have room for a pass of the present size. With one row
        // set, a vector of capacity 0 is counted as "rows back, shrunk", so a test that expects
        // "rows back" fails. The inner scope frees the mutex before count takes it.
        std::size_t rowsMade = 0;
        {
            std::lock_guard guard(m_shared->mutex);
            rowsMade = m_shared->pass.processes.size();
        }
        count(rows.capacity() >= rowsMade ? "rows back" : "rows back, shrunk");
    }
    void showProcessRows(bool shown) override
    {
        std::lock_guard guard(m_shared->mutex);
        m_shared->rowsShown = shown;
    }
    void readNetTop() override { count("nettop"); }
    std::map<int32_t, NetTopReader::Rate> netTopRates() override
    {
        std::lock_guard guard(m_shared->mutex);
        return m_shared->rates;
    }
    std::pair<GPUStats, GPUReader::Shares> gpu(bool perApp) override
    {
        count(perApp ? "gpu+apps" : "gpu");
        std::lock_guard guard(m_shared->mutex);
        return { m_shared->gpuStats, m_shared->shares };
    }
    // The comma operator counts the call first and then yields an empty result.
    CPUStats cpu() override { return count("cpu"), CPUStats {}; }
    MemoryStats memory() override { return count("memory"), MemoryStats {}; }
    DiskStats disk(double volumesEvery) override
    {
        // The interval is cut to whole seconds for the key, so 30.0 gives "disk@30".
        count("disk@" + std::to_string(int(volumesEvery)));
        std::lock_guard guard(m_shared->mutex);
        return m_shared->disk;
    }
    NetworkStats interfaces(double nameEvery) override
    {
        count("net@" + std::to_string(int(nameEvery)));
        return {};
    }
    SensorStats sensors() override
    {
        count("sensors");
        std::lock_guard guard(m_shared->mutex);
        return m_shared->sensors;
    }
    BatteryStats battery() override
    {
        count("battery");
        std::lock_guard guard(m_shared->mutex);
        return m_shared->battery;
    }
    std::vector<BluetoothBattery> bluetooth() override { return count("bluetooth"), std::vector<BluetoothBattery> {}; }
    ContainersReport containers() override
    {
        count("containers");
        ContainersReport report;
        report.message = "read";
        return report;
    }
    std::vector<SleepBlocker> sleepBlockers() override { return count("blockers"), std::vector<SleepBlocker> {}; }
    std::vector<Project> projects(const std::vector<ProcessUsage>&, const NetworkRates&, const ProjectSettings&,
        const ProcessReader::TickTable&) override
    {
        count("projects");
        std::unique_lock lock(m_shared->mutex);
        // Waiting releases the mutex, so other readers go on and the test can lock it to clear
        // holdProjects. The test must then notify, or the scan sleeps on. The result is copied
        // after the wait, so projects added while the scan was held are part of it.
        m_shared->released.wait(lock, [this] { return !m_shared->holdProjects; });
        return m_shared->projects;
    }
    std::map<int32_t, std::vector<int64_t>> listeningPorts(const std::vector<int32_t>& pids) override
    {
        count("ports");
        std::lock_guard guard(m_shared->mutex);
        m_shared->lastPortPids = pids;
        return m_shared->ports;
    }
    std::optional<ThermalState> thermal() override
    {
        std::lock_guard guard(m_shared->mutex);
        return m_shared->thermal;
    }
    bool isMainExecutable(const AppIdentity& app, std::string_view path) override
    {
        // An app without a bundle path matches nothing. Otherwise "/a/b" has "/a/b.bin" as its
        // main executable.
        return app.bundlePath && path == *app.bundlePath + ".bin";
    }
    uint32_t userID() override { return 1000; }
    void startQuality() override
    {
        std::lock_guard guard(m_shared->mutex);
        ++m_shared->qualityStarts;
    }
    void stopQuality() override
    {
        std::lock_guard guard(m_shared->mutex);
        ++m_shared->qualityStops;
    }
    NetworkQualityReport qualityReport() override { return {}; }

private:
    // Takes the mutex itself, so the caller must not hold it. A name seen for the first time
    // starts from 0.
    void count(const std::string& name)
    {
        std::lock_guard guard(m_shared->mutex);
        ++m_shared->calls[name];
    }
    std::shared_ptr<Shared> m_shared;
};

// A timer the test fires by hand; it remembers how it was last scheduled.
class FakeTimer final : public SamplerTimer {
public:
    struct Shared {
        std::mutex mutex;
        std::function<void()> fire;
        // Empty until the first schedule call, which lets a test check that a timer was set at
        // all.
        std::optional<Nanoseconds> first;
        Nanoseconds period {};
        Nanoseconds leeway {};
        int schedules = 0;
        std::vector<std::pair<Nanoseconds, std::function<void()>>> afters;
    };
    explicit FakeTimer(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    void schedule(Nanoseconds first, Nanoseconds period, Nanoseconds leeway, std::function<void()> fire) override
    {
        // A new schedule replaces the one before, as with a single repeating timer, and the
        // counter tells a reschedule from an untouched timer even when the values are equal.
        std::lock_guard guard(m_shared->mutex);
        m_shared->first = first;
        m_shared->period = period;
        m_shared->leeway = leeway;
        m_shared->fire = std::move(fire);
        ++m_shared->schedules;
    }
    void after(Nanoseconds delay, std::function<void()> work) override
    {
        std::lock_guard guard(m_shared->mutex);
        // Delayed work piles up here with its delay and is neither run nor removed; the test calls
        // it when its clock has moved on.
        m_shared->afters.emplace_back(delay, std::move(work));
    }

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace tarnel::test
