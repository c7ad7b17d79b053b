#include "readers/GPUReader.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {
constexpr uint64_t Second = 1'000'000'000ull;

struct Fixture {
    std::shared_ptr<uint64_t> now = std::make_shared<uint64_t>(100 * Second);
    std::shared_ptr<std::vector<GPUReader::Accelerator>> accelerators = std::make_shared<std::vector<GPUReader::Accelerator>>();
    std::shared_ptr<std::vector<DrmClientTime>> clients = std::make_shared<std::vector<DrmClientTime>>();
    GPUReader reader { [a = accelerators] { return *a; }, [c = clients] { return DrmEngineUsage { *c }; },
        [n = now] { return *n; } };
};

DrmClientTime renderClient(int32_t pid, uint64_t nanoseconds)
{
    return DrmClientTime { "0000:00:02.0/" + std::to_string(pid), "0000:00:02.0",
        { { "render", { nanoseconds, std::nullopt, 1 } } }, pid };
}

} // namespace

TEST(GPUReader, UtilisationIsTheMeanOfTheLastThreeBusiestValues)
{
    Fixture f;
    const double history[] = { 0.20, 0.40, 0.60 };
    for (double busy : history) {
        *f.accelerators = { { busy, 100, std::string("Radeon RX 6600") } };
        f.reader.read(false);
    }
    *f.accelerators = { { 0.37, 1000, std::nullopt }, { 0.12, 24, std::string("Other") } };
    GPUStats stats = f.reader.read(false).first;
    EXPECT_DOUBLE_EQ(*stats.utilization, (0.40 + 0.60 + 0.37) / 3);
    EXPECT_EQ(stats.memoryInUse, 1024u); // summed over the cards
    EXPECT_EQ(stats.name, "Radeon RX 6600"); // the first name found stays

    *f.accelerators = { { std::nullopt, std::nullopt, std::nullopt } };
    GPUStats silent = f.reader.read(false).first;
    EXPECT_FALSE(silent.utilization);
    EXPECT_FALSE(silent.memoryInUse);
    *f.accelerators = {};
    EXPECT_FALSE(f.reader.read(false).first.utilization);
}

TEST(GPUReader, PerProcessSharesFromEngineTime)
{
    Fixture f;
    *f.clients = { renderClient(87, 100), renderClient(90, 5 * Second) };
    auto first = f.reader.read(true);
    EXPECT_TRUE(first.second.empty()); // the first reading only sets the baseline
    EXPECT_TRUE(first.first.perAppAvailable);

    *f.now += Second / 4;
    *f.clients = { renderClient(87, 100 + Second / 2), renderClient(90, 4 * Second), renderClient(91, 7) };
    auto second = f.reader.read(true);
    EXPECT_EQ(second.second.at(87), 1.0); // 0.5 s over 0.25 s is capped at the whole
    EXPECT_FALSE(second.second.contains(90)); // its counter went down
    EXPECT_FALSE(second.second.contains(91)); // new since the last reading

    // Between per-process readings the last shares stay.
    auto carried = f.reader.read(false);
    EXPECT_EQ(carried.second, second.second);
    EXPECT_TRUE(carried.first.perAppAvailable);

    *f.now += Second;
    *f.clients = {};
    auto none = f.reader.read(true);
    EXPECT_TRUE(none.second.empty());
    EXPECT_FALSE(none.first.perAppAvailable);
}

// A driver without a busy figure (Intel, nouveau) gets the busiest engine's time, summed over
// the clients that were there both times, over the time elapsed.
TEST(GPUReader, ACardWithoutABusyFigureTakesItsBusiestEngine)
{
    Fixture f;
    const auto client = [](const char* id, uint64_t render, uint64_t video) {
        return DrmClientTime { std::string("0000:00:02.0/") + id, "0000:00:02.0",
            { { "render", { render, std::nullopt, 1 } }, { "video", { video, std::nullopt, 1 } } } };
    };
    *f.accelerators = { { std::nullopt, std::nullopt, std::string("Intel graphics") } };
    *f.clients = { client("1", 10 * Second, 0), client("2", Second, 3 * Second) };
    EXPECT_FALSE(f.reader.read(false).first.utilization) << "the first reading is only the baseline";

    *f.now += 2 * Second;
    // Render: 0.6 s + 0.2 s of 2 s; video: 0.5 s; the client that closed and the one that opened
    // count for nothing.
    *f.clients = { client("1", 10 * Second + 600'000'000, 0), client("2", Second + 200'000'000, 3 * Second + Second / 2),
        client("3", 50 * Second, 0) };
    auto stats = f.reader.read(false).first;
    ASSERT_TRUE(stats.utilization);
    EXPECT_DOUBLE_EQ(*stats.utilization, 0.4);

    *f.now += Second;
    *f.clients = { client("1", 12 * Second, 0), client("2", Second + 200'000'000, 3 * Second + Second / 2) };
    EXPECT_DOUBLE_EQ(*f.reader.read(false).first.utilization, (0.4 + 1.0) / 2) << "capped at the whole";

    // A driver that does say how busy it is wins.
    *f.accelerators = { { 0.1, std::nullopt, std::nullopt } };
    *f.now += Second;
    EXPECT_DOUBLE_EQ(*f.reader.read(false).first.utilization, (0.4 + 1.0 + 0.1) / 3);
}

// xe counts cycles: a class's share is its busy cycles over the cycles that passed, divided
// among the engines of the class, and an app's share sums its classes.
TEST(GPUReader, AnXeCardCountsCyclesPerEngineClass)
{
    Fixture f;
    const auto client = [](int32_t pid, uint64_t rcs, uint64_t vcs, uint64_t total) {
        return DrmClientTime { "0000:00:02.0/" + std::to_string(pid), "0000:00:02.0",
            { { "rcs", { rcs, total, 1 } }, { "vcs", { vcs, total, 2 } } }, pid };
    };
    *f.accelerators = { { std::nullopt, std::nullopt, std::string("Intel graphics") } };
    *f.clients = { client(40, 0, 0, 1000), client(41, 0, 0, 1000) };
    f.reader.read(true);

    *f.now += Second;
    *f.clients = { client(40, 200, 800, 2000), client(41, 100, 0, 2000) };
    auto [stats, shares] = f.reader.read(true);
    ASSERT_TRUE(stats.utilization);
    EXPECT_DOUBLE_EQ(*stats.utilization, 0.4) << "two video engines busy 800 of 2 × 1000 cycles";
    EXPECT_DOUBLE_EQ(shares.at(40), 0.2 + 0.4);
    EXPECT_DOUBLE_EQ(shares.at(41), 0.1);
}

TEST(GPUReader, AMachineWithoutCardsReadsNothing)
{
    GPUReader reader(TARNEL_FIXTURES "/readers/sys-hybrid", "/proc");
    auto [stats, shares] = reader.read(true);
    EXPECT_EQ(stats.name, "");
    EXPECT_FALSE(stats.utilization);
    EXPECT_FALSE(stats.memoryInUse);
    EXPECT_FALSE(stats.perAppAvailable);
    EXPECT_TRUE(shares.empty());

    GPUReader laptop(TARNEL_FIXTURES "/readers/sys-laptop", "/proc");
    GPUStats card = laptop.read(false).first;
    EXPECT_EQ(card.utilization, 0.37);
    EXPECT_EQ(card.memoryInUse, 536870912u);
    EXPECT_FALSE(card.name.empty()); // from the PCI names, else from the maker
}
