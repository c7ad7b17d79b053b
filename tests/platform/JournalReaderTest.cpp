#include "logs/JournalFiles.h"
#include "platform/JournalReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
using Clock = std::chrono::steady_clock;

namespace {

// A journal large enough that reading it whole with a slow consumer takes many
// seconds, so a cancel that does not stop the read shows plainly.
std::filesystem::path largeJournal(const TempDir& dir, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        appendExportEntry(text, 1'700'000'000'000'000ULL + i * 1000, i,
            { { "MESSAGE", "GET /api/items/" + std::to_string(i) + " 200" }, { "PRIORITY", "6" }, { "_PID", "4000" },
                { "_SYSTEMD_UNIT", "demo-dev.service" } });
    }
    return makeJournalFile(dir, "large", text);
}

} // namespace

TEST(JournalReader, ACancelStopsAReadAtOnceWhetherItReadsOrWaits)
{
    TempDir dir;
    const auto journal = largeJournal(dir, 30'000);
    if (journal.empty())
        GTEST_SKIP() << "systemd-journal-remote is not installed";
    // Generous bounds for a loaded machine; the time a cancel takes is measured in the benchmark.
    const auto bound = std::chrono::seconds(2);

    for (bool follow : { false, true }) {
        SCOPED_TRACE(follow ? "waiting for new entries" : "in the middle of a large read");
        auto reader = std::make_shared<JournalReader>();
        JournalQuery query;
        query.source = JournalSource::fromFiles({ journal.string() });
        query.matchGroups = { { "_SYSTEMD_UNIT=demo-dev.service" } };
        query.follow = follow;
        auto seen = std::make_shared<std::atomic<size_t>>(0);
        auto caughtUp = std::make_shared<std::atomic<bool>>(false);
        std::packaged_task<JournalReader::Result()> task([reader, query, seen, caughtUp, follow] {
            return reader->read(
                query,
                [seen, follow](const JournalRecord&) {
                    seen->fetch_add(1);
                    // A consumer slower than the journal: 30,000 entries take six seconds or more.
                    if (!follow)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                },
                [caughtUp](bool) { caughtUp->store(true); });
        });
        auto done = task.get_future();
        std::thread worker(std::move(task));
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline && (follow ? !caughtUp->load() : seen->load() < 200))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(follow ? caughtUp->load() : seen->load() >= 200);

        const auto cancelled = Clock::now();
        reader->cancel();
        const bool returned = done.wait_for(bound) == std::future_status::ready;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - cancelled);
        if (!returned) {
            worker.detach(); // a read that ignores the cancel would hold the test for good
            FAIL() << "the read did not return after the cancel";
        }
        worker.join();
        EXPECT_LT(took, bound);
        const auto result = done.get();
        EXPECT_TRUE(result.served);
        EXPECT_EQ(result.status, 0);
        if (follow) {
            EXPECT_EQ(seen->load(), 30'000u);
        }
        else
            EXPECT_LT(seen->load(), 30'000u);
    }
}

TEST(JournalReader, LeavesToTheToolWhatTheLibraryCannotOpen)
{
    TempDir dir;
    const auto notAJournal = dir.write("old.journal", std::string(4096, 'x'));
    for (const auto& files : std::vector<std::vector<std::string>> { { notAJournal.string() },
             { (dir.path() / "missing.journal").string() } }) {
        SCOPED_TRACE(files.front());
        JournalReader reader;
        JournalQuery query;
        query.source = JournalSource::fromFiles(files);
        size_t seen = 0;
        const auto result = reader.read(query, [&](const JournalRecord&) { ++seen; });
        EXPECT_FALSE(result.served);
        EXPECT_EQ(seen, 0u);
    }
}

// A journal of the system's that has no files at all (journald keeps none of it) is a read that
// failed, saying so, not one that found nothing logged.
TEST(JournalReader, AJournalWithoutFilesIsNotAnEmptyOne)
{
    JournalReader reader;
    JournalQuery query;
    query.source = JournalSource::inNamespace("tarnel-test-none-" + std::to_string(::getpid()));
    size_t seen = 0;
    const auto result = reader.read(query, [&](const JournalRecord&) { ++seen; });
    EXPECT_TRUE(result.served);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.errorText, JournalReader::NoFilesText);
    EXPECT_EQ(seen, 0u);
}

TEST(JournalReader, AReadAcrossReopeningsHandsOnEveryEntryOnceInOrder)
{
    TempDir dir;
    // The reader opens the journal afresh every so often during a long read; the
    // entry read last before each opening must be neither lost nor read twice.
    const size_t count = JournalReader::ReopenEvery * 5 / 2 + 1;
    const auto journal = largeJournal(dir, count);
    if (journal.empty())
        GTEST_SKIP() << "systemd-journal-remote is not installed";
    JournalReader reader;
    JournalQuery query;
    query.source = JournalSource::fromFiles({ journal.string() });
    query.matchGroups = { { "_SYSTEMD_UNIT=demo-dev.service" } };
    std::vector<std::string> messages;
    const auto result = reader.read(query, [&](const JournalRecord& record) {
        messages.push_back(record.get(JournalRecord::Field::Message));
    });
    EXPECT_TRUE(result.served);
    EXPECT_EQ(result.status, 0);
    ASSERT_EQ(messages.size(), count);
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(messages[i], "GET /api/items/" + std::to_string(i) + " 200") << "at " << i;
}
