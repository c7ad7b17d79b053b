/*
 * Checks the readers of hardware facts against small copies of the sysfs tree, texts written in
 * the test and temporary folders, so the results do not depend on the machine. Most readers take
 * the root folder as an argument, which lets a fixture or a TempDir stand in for the real one. A
 * recurring rule is that a missing or unreadable value gives an empty result, not a zero or an
 * error. The graphics tests follow engine counters from fdinfo text to a busy share and to a list
 * of clients per process. Two tests touch the real system: the optional NVIDIA library and this
 * process's own io file.
 */
#include "platform/DrmGpu.h"
#include "platform/Hwmon.h"
#include "platform/MachineName.h"
#include "platform/PowerSupply.h"
#include "platform/SysFs.h"
#include "platform/ThermalZones.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {
// The macro has to be a string literal, since it is joined to the next one at compile time.
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
// Must stay below Fixtures: objects in one source file are initialised in the order they are
// defined, and this one is built from the other.
const std::filesystem::path Laptop = Fixtures / "sys-laptop";
}

TEST(SysFs, NumbersAndCpuListsRejectGarbage)
{
    // Blanks and the line end around a number are allowed, as sysfs files end in a newline.
    // Anything left over after the digits makes the whole text invalid.
    EXPECT_EQ(sysfs::parseInteger(" 42\n"), 42);
    EXPECT_EQ(sysfs::parseInteger("-7"), -7);
    EXPECT_FALSE(sysfs::parseInteger("4x"));
    // Twenty nines do not fit in 64 bits, and an overflow gives nothing instead of a clamped
    // number.
    EXPECT_FALSE(sysfs::parseInteger("99999999999999999999"));
    EXPECT_FALSE(sysfs::parseUnsigned("-1"));
    // The C library's number parsers accept this word, so it has to be refused explicitly or by
    // the choice of parser; a NaN would spread through later sums.
    EXPECT_FALSE(sysfs::parseDouble("nan"));
    EXPECT_EQ(sysfs::parseCpuList("0-2,5\n"), (std::vector<int> { 0, 1, 2, 5 }));
    EXPECT_TRUE(sysfs::parseCpuList("3-1").empty());
    // A well-formed range may still be absurd. Refusing it avoids building a list of a hundred
    // million entries.
    EXPECT_TRUE(sysfs::parseCpuList("0-99999999").empty());
}

TEST(PowerSupply, ReadsEverySupplyWithItsAttributes)
{
    auto supplies = readPowerSupplies(Laptop);
    // The checks below go by index, so they also fix the order in which supplies are returned.
    ASSERT_EQ(supplies.size(), 4u);
    EXPECT_EQ(supplies[0].name, "AC");
    EXPECT_EQ(supplies[0].type, "Mains");
    EXPECT_EQ(supplies[0].integer("online"), 0);
    EXPECT_EQ(supplies[1].name, "BAT0");
    // The kernel gives energy in microwatt-hours, so this is 57 Wh; the value is passed on without
    // conversion.
    EXPECT_EQ(supplies[1].integer("energy_full_design"), 57000000);
    EXPECT_EQ(supplies[1].text("status"), "Discharging");
    // An attribute that this battery lacks gives nothing, which a caller can tell from a current
    // of zero.
    EXPECT_FALSE(supplies[1].integer("current_now"));
    // The kernel uses this scope for a supply that powers a peripheral and not the machine itself.
    EXPECT_EQ(supplies[2].scope, "Device");
    EXPECT_TRUE(readPowerSupplies(Fixtures / "sys-hybrid").empty());
}

TEST(Hwmon, DiscoversInputsWithLabelsAndConvertsUnits)
{
    auto sensors = discoverHwmon(Laptop);
    ASSERT_EQ(sensors.size(), 8u);
    EXPECT_EQ(sensors[0].chip, "coretemp");
    EXPECT_EQ(sensors[0].label, "Package id 0");
    // The kernel gives temperatures in thousandths of a degree, so 61000 becomes 61.0. The kind
    // selects the conversion: fan speeds are already in turns per minute and stay as they are.
    EXPECT_EQ(readHwmonValue(sensors[0].input, sensors[0].kind), 61.0);
    EXPECT_EQ(sensors[4].chip, "nvme");
    EXPECT_EQ(sensors[4].device, "nvme0");
    const auto& fan = sensors[5];
    EXPECT_EQ(fan.kind, HwmonKind::Fan);
    EXPECT_EQ(readHwmonValue(fan.input, fan.kind), 2400.0);
    EXPECT_EQ(readHwmonValue(fan.max, fan.kind), 5500.0);
    // The sensor stays in the list although its input cannot be parsed; the failure shows only
    // when the value is read.
    EXPECT_FALSE(readHwmonValue(sensors[6].input, sensors[6].kind)); // fan2_input holds garbage
    EXPECT_EQ(sensors[7].chip, "iwlwifi_1");
    EXPECT_TRUE(discoverHwmon(Fixtures / "sys-hybrid").empty());
}

TEST(ThermalZones, ReadsZonesTripsAndThrottleCounters)
{
    auto zones = readThermalZones(Laptop);
    ASSERT_EQ(zones.size(), 2u);
    EXPECT_EQ(zones[0].type, "x86_pkg_temp");
    EXPECT_EQ(zones[0].celsius, 61.0);
    ASSERT_EQ(zones[0].trips.size(), 2u);
    EXPECT_EQ(zones[0].trips[1].type, "critical");
    EXPECT_EQ(zones[0].trips[1].celsius, 105.0);
    // A zone without a usable temperature is kept, with the value left empty.
    EXPECT_FALSE(zones[1].celsius);
    EXPECT_EQ(readThrottleCount(Laptop), 8u);
    // No counter at all is told apart from a count of zero.
    EXPECT_FALSE(readThrottleCount(Fixtures / "sys-hybrid"));
}

TEST(DrmGpu, FindsCardsButNotConnectors)
{
    // Connectors sit beside the card in the same sysfs folder under names that begin with the
    // card's, so matching the prefix alone would find too many.
    auto cards = discoverDrmCards(Laptop);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].driver, "amdgpu");
    EXPECT_EQ(cards[0].vendor, 0x1002u);
    EXPECT_EQ(cards[0].device, 0x73ffu);
    // The driver gives a whole percentage, which becomes a share from 0 to 1.
    EXPECT_EQ(readBusyShare(cards[0]), 0.37);
    EXPECT_EQ(readVramUsed(cards[0]), 536870912u);
    EXPECT_TRUE(discoverDrmCards(Fixtures / "sys-hybrid").empty());
}

TEST(DrmGpu, PciNamesPreferTheBracketedModel)
{
    // In this format a vendor starts at the first column, a device has one tab and a subsystem
    // two. The subsystem line must not be taken for a device.
    const char* ids = "# comment\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                      "\t73ff  Navi 23 [Radeon RX 6600/6600 XT/6600M]\n\t\t1043 05e1  sub\n"
                      "10de  NVIDIA Corporation\n\t2684  AD102 [GeForce RTX 4090]\n";
    // The vendor's name is kept whole, brackets included, while the device is cut down to the text
    // inside its brackets.
    EXPECT_EQ(lookupPciName(ids, 0x1002, 0x73ff), "Advanced Micro Devices, Inc. [AMD/ATI] Radeon RX 6600/6600 XT/6600M");
    EXPECT_EQ(lookupPciName(ids, 0x10de, 0x2684), "NVIDIA Corporation GeForce RTX 4090");
    // A known vendor with an unknown device gives nothing, not the vendor's name alone.
    EXPECT_FALSE(lookupPciName(ids, 0x1002, 0x1234));
    EXPECT_FALSE(lookupPciName("garbage", 0x1002, 0x73ff));
    EXPECT_EQ(vendorGraphicsName(0x8086), "Intel graphics");
    EXPECT_FALSE(vendorGraphicsName(0x1234));
}

// Both forms the kernel's fdinfo gives engine use in: busy nanoseconds (amdgpu, i915, …) and busy
// cycles beside the cycles the engine could have run (xe), each class with its engine count.
TEST(DrmGpu, FdInfoEngineTimesInBothForms)
{
    auto amd = parseDrmFdInfo("pos:\t0\ndrm-driver:\tamdgpu\ndrm-pdev:\t0000:03:00.0\ndrm-client-id:\t12\n"
                              "drm-engine-gfx:\t1500 ns\ndrm-engine-compute:\t500 ns\ndrm-engine-capacity-gfx:\t2\n"
                              "drm-memory-vram:\t1024 KiB\n");
    ASSERT_TRUE(amd);
    // The key joins the PCI address and the client id, since an id by itself does not say which
    // card it belongs to.
    EXPECT_EQ(amd->clientKey, "0000:03:00.0/12");
    // Each entry holds the busy count, the total cycles if that form is used, and the number of
    // engines. Compute has no capacity line and counts as one engine; the memory line adds no
    // engine.
    EXPECT_EQ(amd->engines, (std::map<std::string, DrmEngineTime> { { "compute", { 500, std::nullopt, 1 } },
                                { "gfx", { 1500, std::nullopt, 2 } } }));

    auto xe = parseDrmFdInfo("pos:\t0\ndrm-driver:\txe\ndrm-pdev:\t0000:00:02.0\ndrm-client-id:\t41\n"
                             "drm-cycles-rcs:\t28257900\ndrm-total-cycles-rcs:\t7655183225\n"
                             "drm-cycles-vcs:\t4000\ndrm-total-cycles-vcs:\t7655183225\ndrm-engine-capacity-vcs:\t2\n"
                             "drm-cycles-ccs:\t7\n");
    ASSERT_TRUE(xe);
    EXPECT_EQ(xe->engines, (std::map<std::string, DrmEngineTime> { { "rcs", { 28257900, 7655183225u, 1 } },
                               { "vcs", { 4000, 7655183225u, 2 } } }))
        << "cycles without the total mean nothing";

    // Text with no usable engine time gives no result at all: an ordinary file, a count that is
    // not a number, and cycles without their total.
    EXPECT_FALSE(parseDrmFdInfo("pos:\t0\nflags:\t02\n"));
    EXPECT_FALSE(parseDrmFdInfo("drm-client-id:\t3\ndrm-engine-gfx:\tlots ns\n"));
    EXPECT_FALSE(parseDrmFdInfo("drm-client-id:\t3\ndrm-cycles-rcs:\t10\n"));
}

TEST(DrmGpu, EngineBusyShareOfEachForm)
{
    constexpr double Second = 1e9;
    struct Case {
        DrmEngineTime before, now;
        std::optional<double> share;
    };
    // Time form: 250,000,000 busy ns in a second is 0.25, and a full busy second spread over two
    // engines is 0.5. Cycle form: 300 busy of 1000 passed is 0.3, and 600 of 1000 over two engines
    // is 0.3 again; the elapsed time plays no part there. A counter that went back, or a total
    // that stood still, gives no share.
    const Case cases[] = {
        { { 0, std::nullopt, 1 }, { 250'000'000, std::nullopt, 1 }, 0.25 },
        { { 0, std::nullopt, 2 }, { 1'000'000'000, std::nullopt, 2 }, 0.5 }, // one of two video engines
        { { 0, std::nullopt, 1 }, { 3'000'000'000, std::nullopt, 1 }, 1.0 }, // capped
        { { 100, 1000, 1 }, { 400, 2000, 1 }, 0.3 },
        { { 100, 1000, 2 }, { 700, 2000, 2 }, 0.3 },
        { { 500, std::nullopt, 1 }, { 400, std::nullopt, 1 }, std::nullopt }, // went back
        { { 100, 1000, 1 }, { 200, 1000, 1 }, std::nullopt }, // no cycles passed
    };
    for (const Case& c : cases) {
        const auto share = engineBusyShare(c.before, c.now, Second);
        // Stops before the comparison when only one side has a value, so the expected share is not
        // read when it is empty.
        ASSERT_EQ(share.has_value(), c.share.has_value());
        if (share) {
            EXPECT_DOUBLE_EQ(*share, *c.share);
        }
    }
}

// Two processes as i915 shows them: one client open on two descriptors counts once, and each
// client keeps its engines apart.
TEST(DrmGpu, EngineUsageOfEveryReadableClient)
{
    test::TempDir proc;
    const auto client = [](int id, uint64_t render, uint64_t video) {
        return "pos:\t0\nflags:\t02100002\ndrm-driver:\ti915\ndrm-pdev:\t0000:00:02.0\ndrm-client-id:\t" + std::to_string(id)
            + "\ndrm-engine-render:\t" + std::to_string(render) + " ns\ndrm-engine-video:\t" + std::to_string(video)
            + " ns\ndrm-engine-capacity-video:\t2\n";
    };
    // Both descriptors carry client id 7 on the same device, so adding them up would double its
    // time.
    proc.write("100/fdinfo/5", client(7, 4000, 1000));
    proc.write("100/fdinfo/6", client(7, 4000, 1000));
    proc.write("100/fdinfo/7", "pos:\t0\nflags:\t02\n");
    proc.write("200/fdinfo/3", client(9, 0, 2500));
    // Creating a link does not create its parent folder, so the fd folders come first. Each link
    // has the same number as its fdinfo file, as in the real proc.
    std::filesystem::create_directories(proc / "100/fd");
    std::filesystem::create_directories(proc / "200/fd");
    // The target need not exist on the test machine: a link can be made to a missing path.
    std::filesystem::create_symlink("/dev/dri/renderD128", proc / "100/fd/5");
    std::filesystem::create_symlink("/dev/dri/renderD128", proc / "100/fd/6");
    std::filesystem::create_symlink("/home/u/notes.txt", proc / "100/fd/7");
    std::filesystem::create_symlink("/dev/dri/card0", proc / "200/fd/3");

    const DrmEngineUsage usage = readDrmEngineUsage(proc.path());
    ASSERT_EQ(usage.clients.size(), 2u);
    // Keyed by pid, so the comparison does not depend on the order in which clients are found.
    std::map<int32_t, std::string> owners;
    for (const DrmClientTime& c : usage.clients) {
        EXPECT_EQ(c.device, "0000:00:02.0");
        EXPECT_EQ(c.engines.size(), 2u);
        owners[c.pid] = c.clientKey;
    }
    EXPECT_EQ(owners, (std::map<int32_t, std::string> { { 100, "0000:00:02.0/7" }, { 200, "0000:00:02.0/9" } }));
}

TEST(DrmGpu, NvidiaLibraryIsOptional)
{
    NvmlLibrary nvml;
    // Without the library, reading must still work and give an empty list. Where it is present
    // nothing is asserted, as the cards differ from machine to machine.
    if (!nvml.available()) {
        EXPECT_TRUE(nvml.read().empty());
    }
}

TEST(MachineName, ProductNameIsCutAtTheParenthesis)
{
    EXPECT_EQ(readProductName(Laptop), "ThinkPad X1 Carbon Gen 11");
    EXPECT_EQ(readProductName(Fixtures / "sys-arm"), "Pine64 RockPro64 v2.1");
    EXPECT_FALSE(readProductName(Fixtures / "sys-hybrid"));

    test::TempDir sys;
    // Firmware often leaves this placeholder in place of a name. It must be passed over in favour
    // of the product family.
    sys.write("class/dmi/id/product_name", "To Be Filled By O.E.M.\n");
    sys.write("class/dmi/id/product_family", "Framework Laptop\n");
    EXPECT_EQ(readProductName(sys.path()), "Framework Laptop");
}

// The tables read on every sample: a file of proc stays open and still reads
// afresh; any other file is opened for each reading, so a rewrite shows.
TEST(SysFs, HeldTextReadsAfreshEachTime)
{
    test::TempDir dir;
    const auto path = dir.write("stat", "first\n");
    sysfs::HeldText copy(path);
    EXPECT_EQ(copy.read(), "first\n");
    dir.write("stat.new", "second, longer\n");
    // A descriptor still open on the old file would go on reading "first", because the rename only
    // changes which file the name leads to. The second text therefore shows that the path was
    // opened again.
    std::filesystem::rename(dir / "stat.new", path); // a new file under the old name
    EXPECT_EQ(copy.read(), "second, longer\n");
    std::filesystem::remove(path);
    EXPECT_FALSE(copy.read());

    // Reading the process's own io file moves its count of bytes read.
    sysfs::HeldText io("/proc/self/io");
    const auto first = io.read();
    ASSERT_TRUE(first);
    // Copied into a string of its own, so the comparison below does not depend on what the next
    // read does to the first result.
    const std::string before(*first);
    const auto second = io.read();
    ASSERT_TRUE(second);
    // The text starts at its first field again, so the second read did not carry on from where the
    // first one ended.
    EXPECT_TRUE(second->starts_with("rchar: "));
    EXPECT_NE(*second, before);
}
