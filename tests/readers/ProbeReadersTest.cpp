// Holds the figures that tarnel-probe prints against the system's own tools
// on this machine, for each reader whose source the machine has.
#include "platform/NetLinks.h"
#include "platform/SysFs.h"
#include "platform/ToolRunner.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnel;
using Json = nlohmann::json;

namespace {

// The two literals are joined at compile time, so the macro has to expand to a string literal.
const std::string Probe = TARNEL_BINARY_DIR "/tests/tarnel-probe";

// Runs the first of the paths that exists and does not try the next if that run fails. With none
// of them there it returns nothing, which the tests asserting on the result report as a failure,
// not a skip.
std::optional<std::string> tool(std::initializer_list<const char*> paths, const std::vector<std::string>& arguments)
{
    for (const char* path : paths) {
        if (std::filesystem::exists(path))
            return runTool(path, arguments, 20, true);
    }
    return std::nullopt;
}

// The received and sent bytes of the physical links, as /proc/net/dev counts them.
std::pair<uint64_t, uint64_t> physicalCounters()
{
    uint64_t in = 0, out = 0;
    for (const auto& link : readNetDev("/proc")) {
        auto kind = classifyLink("/sys", link.name);
        // Wi-Fi is a kind of its own, so both must be named here or a wireless machine's traffic
        // would be missing from the sums.
        if (kind == LinkKind::Physical || kind == LinkKind::WiFi) {
            in += link.bytesIn;
            out += link.bytesOut;
        }
    }
    return { in, out };
}

// Runs the probe once for the whole suite; the tests then compare parts of that one reading with
// the system's tools and files. Figures that move between the probe's run and a test's own look
// need a tolerance or a bound, not equality.
class ProbeReaders : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The counters are taken on both sides of the run, so that their difference is an upper
        // bound for the traffic the probe saw itself.
        before = physicalCounters();
        auto output = runTool(Probe, { "cpu", "memory", "disk", "network", "battery", "sensors", "gpu", "thermal",
                                         "netproc", "blockers", "bluetooth", "containers" },
            120, true);
        after = physicalCounters();
        ASSERT_TRUE(output) << "tarnel-probe failed";
        // With exceptions off, malformed output parses to a discarded value, which is no object:
        // the next assertion fails and prints the raw text.
        reading = Json::parse(*output, nullptr, false);
        ASSERT_TRUE(reading.is_object()) << *output;
    }

    static inline Json reading;
    static inline std::pair<uint64_t, uint64_t> before, after;
};

} // namespace

TEST_F(ProbeReaders, ProcessorMatchesNproc)
{
    // With --all, nproc counts the installed processors, also those offline or closed to this
    // process, hence the check for offline ones before comparing.
    auto nproc = tool({ "/usr/bin/nproc", "/bin/nproc" }, { "--all" });
    ASSERT_TRUE(nproc);
    const Json& cpu = reading["cpu"];
    auto count = sysfs::parseInteger(*nproc);
    ASSERT_TRUE(count);
    // /proc/stat lists the online processors; they are all there is unless some are offline.
    if (sysfs::readLine("/sys/devices/system/cpu/offline").value_or("").empty()) {
        EXPECT_EQ(cpu["logicalCores"].get<int64_t>(), *count);
        EXPECT_EQ(cpu["perCore"].size(), static_cast<size_t>(*count)); // the second reading is a true delta
    }
    double busy = cpu["user"].get<double>() + cpu["system"].get<double>();
    EXPECT_GE(busy, 0);
    // User and system time are shares of the whole machine, not of one core, so together they
    // reach 1 at most; the margin is for floating-point rounding.
    EXPECT_LE(busy, 1.0 + 1e-9);
    EXPECT_GE(cpu["performanceCores"].get<int64_t>(), 1);
    EXPECT_FALSE(cpu["chip"].get<std::string>().empty());
}

TEST_F(ProbeReaders, MemoryMatchesFree)
{
    // Asked for bytes, free rounds nothing, so the totals can be compared exactly.
    auto free = tool({ "/usr/bin/free", "/bin/free" }, { "-b" });
    ASSERT_TRUE(free);
    uint64_t memTotal = 0, swapTotal = 0;
    sysfs::forEachLine(*free, [&](std::string_view line) {
        auto words = sysfs::splitWords(line);
        // The second word of a row is its total. The heading row has no such label and is passed
        // over; a total never found stays 0.
        if (words.size() >= 2 && words[0] == "Mem:")
            memTotal = sysfs::parseUnsigned(words[1]).value_or(0);
        if (words.size() >= 2 && words[0] == "Swap:")
            swapTotal = sysfs::parseUnsigned(words[1]).value_or(0);
    });
    const Json& memory = reading["memory"];
    EXPECT_EQ(memory["total"].get<uint64_t>(), memTotal);
    EXPECT_EQ(memory["swapTotal"].get<uint64_t>(), swapTotal);
    EXPECT_LE(memory["app"].get<uint64_t>(), memTotal);
    double percent = memory["pressurePercent"].get<double>();
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
}

TEST_F(ProbeReaders, RootVolumeMatchesDf)
{
    auto df = tool({ "/usr/bin/df", "/bin/df" }, { "-B1", "--output=size,avail", "/" });
    ASSERT_TRUE(df);
    std::optional<uint64_t> size, avail;
    sysfs::forEachLine(*df, [&](std::string_view line) {
        auto words = sysfs::splitWords(line);
        // The heading has two words as well, so the first must be a number. The row of figures
        // comes last and is what stays in size and avail.
        if (words.size() == 2 && sysfs::parseUnsigned(words[0])) {
            size = sysfs::parseUnsigned(words[0]);
            avail = sysfs::parseUnsigned(words[1]);
        }
    });
    ASSERT_TRUE(size && avail);
    const Json& volumes = reading["disk"]["volumes"];
    ASSERT_FALSE(volumes.empty());
    // The root volume has to be the first in the list, not merely somewhere in it.
    const Json& root = volumes[0];
    ASSERT_TRUE(root["isRoot"].get<bool>());
    EXPECT_EQ(root["path"], "/");
    // The size holds still and must match to the byte. The margin for the free space below is 2 %
    // of this size, not of what is free: 2 GB on a volume of 100 GB.
    EXPECT_EQ(root["total"].get<uint64_t>(), *size);
    // Other programs write while the test runs: free space agrees within 2 %.
    EXPECT_NEAR(static_cast<double>(root["available"].get<uint64_t>()), static_cast<double>(*avail),
        0.02 * static_cast<double>(*size));
    EXPECT_GE(reading["disk"]["readRate"].get<double>(), 0);
}

TEST_F(ProbeReaders, NetworkAgreesWithProcNetDevAndTheDefaultRoute)
{
    const Json& network = reading["network"];
    // The probe's one-second session lies within what /proc/net/dev counted around it.
    EXPECT_LE(network["sessionIn"].get<uint64_t>(), after.first - before.first);
    EXPECT_LE(network["sessionOut"].get<uint64_t>(), after.second - before.second);
    auto route = readDefaultRoute("/proc");
    // Without a default route the probe has no interface to name and must say "Offline"; the rest
    // of the test needs a route.
    if (!route) {
        EXPECT_EQ(network["interfaceName"], "Offline");
        return;
    }
    EXPECT_EQ(network["interfaceBSD"], route->interface);
    auto kind = classifyLink("/sys", route->interface);
    // Only a wired link has its display name checked; for the other kinds the interface's own name
    // above is the whole check.
    if (kind == LinkKind::Physical) {
        EXPECT_EQ(network["interfaceName"], "Ethernet");
    }
}

// Each block applies only where its source is missing, so a machine that has them all checks just
// the last line.
TEST_F(ProbeReaders, SourcesThisMachineLacksReadAsAbsent)
{
    if (sysfs::listDir("/sys/class/power_supply").empty()) {
        EXPECT_FALSE(reading["battery"]["present"].get<bool>());
    }
    if (!std::filesystem::exists("/sys/class/hwmon")) {
        EXPECT_TRUE(reading["sensors"]["groups"].empty());
        // A missing hwmon folder does not rule out a processor temperature, so a number is
        // accepted as well as null.
        EXPECT_TRUE(reading["sensors"]["cpuTemperature"].is_null() || reading["sensors"]["cpuTemperature"].is_number());
    }
    if (!std::filesystem::exists("/sys/class/drm")) {
        EXPECT_EQ(reading["gpu"]["name"], "");
        EXPECT_TRUE(reading["gpu"]["utilization"].is_null());
    }
    // Both sources must be gone before "unavailable" is expected; either one may still give a
    // thermal state.
    if (sysfs::listDir("/sys/class/thermal").empty() && !std::filesystem::exists("/sys/devices/system/cpu/cpu0/thermal_throttle")) {
        EXPECT_EQ(reading["thermal"], "unavailable");
    }
    if (!std::filesystem::exists("/run/dbus/system_bus_socket")) {
        EXPECT_TRUE(reading["blockers"].empty());
        EXPECT_TRUE(reading["bluetooth"].empty());
    }
    EXPECT_TRUE(reading["netproc"].is_object());
}

TEST_F(ProbeReaders, ContainersSayWhyThereAreNone)
{
    const Json& containers = reading["containers"];
    // Listed containers, or an empty list without a message, pass unchecked. A message must match
    // one of the two texts word for word, so rewording them in the program means changing them
    // here.
    if (containers["containers"].empty() && !containers["message"].is_null()) {
        std::string message = containers["message"];
        EXPECT_TRUE(message == "Install Docker to see its containers here."
            || message == "Docker isn't responding. Start Docker and check the selected Docker context.")
            << message;
    }
}
