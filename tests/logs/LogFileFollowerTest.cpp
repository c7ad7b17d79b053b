#include "SessionTestSupport.h"
#include "logs/LogFileFollower.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

void append(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << text;
}

// Collects what a follower hands on, from its own thread.
struct Collected {
    std::mutex mutex;
    std::vector<std::vector<LogEntry>> calls;
    bool replaced = false;
    bool deleted = false;

    size_t entries()
    {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (auto& c : calls)
            n += c.size();
        return n;
    }
    bool wasReplaced()
    {
        std::lock_guard lock(mutex);
        return replaced;
    }
    std::vector<std::string> messages()
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& call : calls)
            for (const auto& entry : call)
                out.push_back(entry.message);
        return out;
    }
};

// A follower that hands what it reads, and its end, to `got`.
std::shared_ptr<LogFileFollower> follow(const fs::path& file, uint64_t offset, int64_t firstLine, Collected& got)
{
    return LogFileFollower::make(
        file, offset, firstLine,
        [&got](std::vector<LogEntry> entries) {
            std::lock_guard lock(got.mutex);
            got.calls.push_back(std::move(entries));
        },
        [&got](LogFileFollower::Ending ending) {
            std::lock_guard lock(got.mutex);
            got.replaced = true;
            got.deleted = ending == LogFileFollower::Ending::Deleted;
        });
}

// A follower whose first delivery holds it until it is let go: what the file goes
// through meanwhile is what the follower finds when it next looks.
struct HeldFollower {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool letGone = false;
    std::atomic<bool> busy { false };
    std::shared_ptr<LogFileFollower> follower;

    void letGo()
    {
        if (!std::exchange(letGone, true))
            release.set_value();
    }
    ~HeldFollower()
    {
        letGo(); // a failed test must not leave the follower's thread waiting
        follower.reset();
    }

    HeldFollower(const fs::path& file, uint64_t offset, int64_t firstLine, Collected& got)
    {
        follower = LogFileFollower::make(
            file, offset, firstLine,
            [this, &got](std::vector<LogEntry> entries) {
                {
                    std::lock_guard lock(got.mutex);
                    got.calls.push_back(std::move(entries));
                }
                if (!busy.exchange(true))
                    released.wait();
            },
            [&got](LogFileFollower::Ending) {
                std::lock_guard lock(got.mutex);
                got.replaced = true;
            });
    }
};

bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 2000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// A session following the file, once it shows the file's `lines` lines; none if it never does.
std::shared_ptr<LogSession> followedSession(const TempDir& dir, const fs::path& file, size_t lines)
{
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->setFollowing(true);
    session->selectSource(LogSource::fromFile(file));
    if (!pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Live && session->entries().size() == lines; }))
        return nullptr;
    return session;
}

} // namespace

TEST(LogFileFollower, ReadsAppendedLinesTruncationAndReplacement)
{
    TempDir dir;
    const auto file = dir.write("app.log", "old\n");
    Collected got;
    auto follower = follow(file, 4, 2, got); // after the first line
    follower->start();
    ASSERT_TRUE(follower->isWatching());

    append(file, "half a line");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(got.entries(), 0u); // not finished: nothing yet
    append(file, " done\n\nsecond\n");
    ASSERT_TRUE(waitFor([&] { return got.entries() == 2; }));
    {
        std::lock_guard lock(got.mutex);
        ASSERT_EQ(got.calls.size(), 1u); // two lines of one change arrive together
        EXPECT_EQ(got.calls[0][0].message, "half a line done");
        EXPECT_EQ(got.calls[0][0].process, "app.log");
        // The file's own line numbers, the blank line counted.
        EXPECT_EQ(got.calls[0][0].line, 2);
        EXPECT_EQ(got.calls[0][1].line, 4);
    }

    fs::resize_file(file, 0); // truncated: read again from the start
    append(file, "fresh\n");
    ASSERT_TRUE(waitFor([&] { return got.entries() == 3; }));
    {
        std::lock_guard lock(got.mutex);
        EXPECT_EQ(got.calls.back().back().message, "fresh");
        EXPECT_EQ(got.calls.back().back().line, 5) << "after every line handed on before";
    }

    fs::rename(file, dir.path() / "app.log.1"); // rotated away
    ASSERT_TRUE(waitFor([&] { return got.wasReplaced(); }));
    EXPECT_FALSE(got.deleted);
    append(dir.path() / "app.log.1", "after\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(got.entries(), 3u);
    follower->stop();
}

TEST(LogFileFollower, ALineWrittenBeforeTheFollowBeganIsRead)
{
    // Between the first read and the start of the follow a quiet file may get its
    // last line: no later write comes to bring it in.
    TempDir dir;
    const auto file = dir.write("app.log", "first\n");
    Collected got;
    auto follower = follow(file, 6, 2, got); // the first read ended after "first"
    append(file, "the last words\n");
    follower->start();
    ASSERT_TRUE(waitFor([&] { return got.entries() == 1; }));
    std::lock_guard lock(got.mutex);
    EXPECT_EQ(got.calls[0][0].message, "the last words");
    EXPECT_EQ(got.calls[0][0].line, 2);
}

TEST(LogFileFollower, SessionReadsFollowsAndNotesTheFile)
{
    TempDir dir;
    std::string big;
    for (int i = 0; i < 16000; ++i)
        big += "2023-11-15 10:00:00 INFO entry " + std::to_string(i) + " padding padding padding padding padding padding padding padding padding padding padding padding padding padding padding padding padding padding\n";
    ASSERT_GT(big.size(), 2'000'000u);
    const auto bigFile = dir.write("big.log", big);
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->setFollowing(false);
    session->selectSource(LogSource::fromFile(bigFile));
    ASSERT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Done; }));
    EXPECT_EQ(session->entries().size(), LogSession::TailEntries);
    ASSERT_TRUE(session->fileNote().has_value());
    EXPECT_TRUE(session->fileNote()->starts_with("the last 2 MB of ")) << *session->fileNote();
    EXPECT_FALSE(session->histogram().bars.empty());
    EXPECT_TRUE(session->histogram().last.has_value());

    const auto file = dir.write("small.log", "2023-11-15 10:00:00 one\n2023-11-15 10:00:10 two\n");
    session->setFollowing(true);
    session->selectSource(LogSource::fromFile(file));
    ASSERT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Live && session->entries().size() == 2; }));
    EXPECT_FALSE(session->fileNote().has_value());
    EXPECT_EQ(session->histogram().bars.size(), 11u);
    EXPECT_DOUBLE_EQ(session->histogram().width, 1);
    append(file, "2023-11-15 10:00:11 ERROR three\n");
    ASSERT_TRUE(pumpUntil([&] { return session->entries().size() == 3; }));
    EXPECT_EQ(session->entries().back().line, 3) << "the file's third line";
    EXPECT_EQ(session->entries().back().level, LogLevel::Error);
    fs::rename(file, dir.path() / "small.log.1");
    ASSERT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Done; }));
    EXPECT_EQ(session->fileNote(), "The file was replaced, as logs are when they rotate. Reload to follow the new one.");

    session->selectSource(LogSource::fromFile(dir.path() / "missing.log"));
    ASSERT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Failed; }));
    EXPECT_EQ(session->phase().message,
        "Tarnel couldn't open this file. It may have been moved, or only its owner can read it.");
    session->stop();
}

TEST(LogFileFollower, OneLargeAppendIsDeliveredWhole)
{
    // 100,000 lines in one write of about 9.4 MB: one change event, more than one read.
    TempDir dir;
    const auto file = dir.write("app.log", "");
    std::string block;
    for (int i = 0; i < 100'000; ++i)
        block += "2023-11-15 10:00:00 INFO line " + std::to_string(100'000 + i) + " of a large append, padded out to its length of ninety-four.\n";
    ASSERT_GT(block.size(), 9'000'000u);
    Collected got;
    auto follower = follow(file, 0, 1, got);
    follower->start();
    ASSERT_TRUE(follower->isWatching());
    append(file, block);
    ASSERT_TRUE(waitFor([&] { return got.entries() == 100'000; })) << got.entries() << " lines arrived";
    {
        std::lock_guard lock(got.mutex);
        EXPECT_NE(got.calls.back().back().message.find("line 199999 "), std::string::npos);
    }
    follower->stop();
}

TEST(LogFileFollower, ALineLongerThanItKeepsShowsItsStart)
{
    // A line past the limit, written in pieces: its start (where its time and level
    // are) stands for it, and the lines after it follow as usual.
    TempDir dir;
    const auto file = dir.write("app.log", "");
    Collected got;
    auto follower = follow(file, 0, 1, got);
    follower->start();
    ASSERT_TRUE(follower->isWatching());
    append(file, "2023-11-15 10:00:00 ERROR start of a long line ");
    const std::string piece(600'000, 'x');
    for (int i = 0; i < 4; ++i) {
        append(file, piece);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    append(file, " end of the long line\n2023-11-15 10:00:01 INFO next\n");
    ASSERT_TRUE(waitFor([&] { return got.entries() == 2; })) << got.entries() << " lines arrived";
    {
        std::lock_guard lock(got.mutex);
        std::vector<LogEntry> all;
        for (auto& call : got.calls)
            all.insert(all.end(), call.begin(), call.end());
        EXPECT_EQ(all[0].message.rfind("start of a long line ", 0), 0u) << all[0].message.substr(0, 80);
        EXPECT_EQ(all[0].level, LogLevel::Error);
        EXPECT_LE(all[0].message.size(), LogFileFollower::RemainderLimit);
        EXPECT_EQ(all[0].line, 1);
        EXPECT_EQ(all[1].message, "next");
        EXPECT_EQ(all[1].line, 2);
    }
    follower->stop();
}

TEST(LogFileFollower, AFileDeletedWhileItsWriterKeepsItOpenEndsTheFollow)
{
    TempDir dir;
    const auto file = dir.write("app.log", "first\n");
    // The writer holds the file open, so the kernel only drops its last link:
    // inotify reports a change of attributes, not a deletion.
    std::ofstream writer(file, std::ios::app);
    Collected got;
    auto follower = follow(file, 6, 2, got);
    follower->start();
    ASSERT_TRUE(follower->isWatching());
    writer << "second\n" << std::flush;
    ASSERT_TRUE(waitFor([&] { return got.entries() == 1; }));
    fs::remove(file);
    ASSERT_TRUE(waitFor([&] { return got.wasReplaced(); }));
    EXPECT_TRUE(got.deleted);
    EXPECT_FALSE(follower->isWatching());
    // The follower lets go of the deleted file, so only the writer keeps its space.
    auto holders = [&] {
        int count = 0;
        for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(fd.path(), error) == file.string() + " (deleted)")
                ++count;
        }
        return count;
    };
    EXPECT_EQ(holders(), 1);
    follower->stop();
}

TEST(LogFileFollower, LinesWrittenJustBeforeARotationAreReadFromTheRotatedFile)
{
    // The last lines before a rotation may still be unread when the file is renamed
    // and a new one takes its name: they are read from the file followed, and the new
    // file's lines are left for a reload.
    TempDir dir;
    const auto file = dir.write("app.log", "first\n");
    Collected got;
    HeldFollower held(file, 6, 2, got); // held while the file rotates
    auto& follower = held.follower;
    follower->start();
    ASSERT_TRUE(follower->isWatching());
    append(file, "second\n");
    ASSERT_TRUE(waitFor([&] { return held.busy.load(); }));
    append(file, "last before rotation\n");
    fs::rename(file, dir.path() / "app.log.1");
    dir.write("app.log", "a new file, longer than what was read of the old one\nnew second line\n");
    held.letGo();
    ASSERT_TRUE(waitFor([&] { return got.wasReplaced(); }));
    std::vector<std::string> messages;
    {
        std::lock_guard lock(got.mutex);
        for (const auto& call : got.calls)
            for (const auto& entry : call)
                messages.push_back(entry.message);
    }
    EXPECT_EQ(messages, (std::vector<std::string> { "second", "last before rotation" }));
    follower->stop();
}

TEST(LogFileFollower, StoppingOrReloadingDuringAFloodReturns)
{
    // A follower that outruns the main thread waits in the batcher for a delivery;
    // closing the window or reading again in that moment must not wait for it in turn.
    struct Case {
        const char* name;
        std::function<void(LogSession&)> act;
    };
    const std::vector<Case> cases {
        { "stop", [](LogSession& s) { s.stop(); } },
        { "reload", [](LogSession& s) { s.reload(); } },
    };
    std::string block;
    for (int i = 0; i < 100'000; ++i)
        block += "2023-11-15 10:00:00 INFO flood line " + std::to_string(i) + "\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.write("app.log", "2023-11-15 10:00:00 INFO first\n");
        auto asked = std::make_shared<std::atomic<bool>>(false);
        LogSessionEnvironment env;
        env.fileRoots = { { dir.path() / "state" } };
        env.crashSources = { { dir.path() / "reports" }, {}, false, "/nonexistent", "/nonexistent", {} };
        // A delivery asked for at once is what a producer waiting for room asks for.
        env.schedule = [asked](double delay, std::function<void()> work) {
            if (delay == 0)
                asked->store(true);
            postToMain(std::move(work));
        };
        auto session = LogSession::make(appTarget(), std::move(env));
        session->selectSource(LogSource::fromFile(file));
        ASSERT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Live; }));

        // The main loop is not pumped, so the follower fills the batcher and waits.
        append(file, block);
        ASSERT_TRUE(waitFor([&] { return asked->load(); }));
        std::packaged_task<void()> task([&] { c.act(*session); });
        auto done = task.get_future();
        std::thread worker(std::move(task));
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            // The session waits for good; it is left to the end of the process,
            // since it cannot be destroyed while the worker is inside it.
            worker.detach();
            new std::shared_ptr<LogSession>(std::move(session));
            FAIL() << "the session did not return while its follower waited";
        }
        worker.join();
        session->stop();
        RunLoop::main().runPending();
    }
}

TEST(LogFileFollower, AFileRewrittenInPlaceIsReadFromItsStart)
{
    // A writer opens the file with O_TRUNC and writes it again, longer than what was
    // read, before the follower looks: the new content is read from its first line.
    struct Case {
        const char* name;
        std::string firstLine; // of the new content
    };
    const std::vector<Case> cases {
        { "new content", "fresh 0" },
        { "new content that begins as the old did", "first" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir.write("app.log", "first\n");
        Collected got;
        HeldFollower held(file, 6, 2, got); // held while the file is rewritten
        auto& follower = held.follower;
        follower->start();
        append(file, "second\n");
        ASSERT_TRUE(waitFor([&] { return held.busy.load(); }));

        std::vector<std::string> expected { "second", c.firstLine };
        std::string text = c.firstLine + "\n";
        for (int i = 1; i < 2000; ++i) {
            expected.push_back("fresh " + std::to_string(i));
            text += expected.back() + "\n";
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        held.letGo();
        ASSERT_TRUE(waitFor([&] { return got.entries() == expected.size(); })) << got.entries() << " lines arrived";
        EXPECT_EQ(got.messages(), expected);
        follower->stop();
    }
}

TEST(LogFileFollower, ADeletedFileKeepsWhatWasShownThroughAReload)
{
    TempDir dir;
    const auto file = dir.write("app.log", "2023-11-15 10:00:00 one\n2023-11-15 10:00:10 two\n");
    auto session = followedSession(dir, file, 2);
    ASSERT_TRUE(session);
    append(file, "2023-11-15 10:00:11 ERROR three\n");
    ASSERT_TRUE(pumpUntil([&] { return session->entries().size() == 3; }));
    fs::remove(file);
    ASSERT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Done; }));
    const std::string deleted = "The file was deleted. The lines read from it stay here.";
    EXPECT_EQ(session->fileNote(), deleted);

    session->reload();
    EXPECT_EQ(session->entries().size(), 3u);
    EXPECT_EQ(session->phase().kind, LogPhase::Kind::Done);
    EXPECT_EQ(session->fileNote(), deleted);
    // Once a file has the name again, a reload reads it.
    dir.write("app.log", "2023-11-15 10:01:00 the new file\n");
    session->reload();
    ASSERT_TRUE(pumpUntil([&] { return session->entries().size() == 1; }));
    EXPECT_EQ(session->entries().front().message, "the new file");
    EXPECT_FALSE(session->fileNote().has_value());
    EXPECT_EQ(session->phase().kind, LogPhase::Kind::Live);
    session->stop();
}

TEST(LogFileFollower, TheHistogramCountsEveryLineThatArrived)
{
    // More lines arrive than the window keeps: the bars count them all, as they came.
    TempDir dir;
    const auto file = dir.write("app.log", "2023-11-15 10:00:00 one\n2023-11-15 10:00:10 two\n");
    auto session = followedSession(dir, file, 2);
    ASSERT_TRUE(session);
    std::string block;
    for (int i = 0; i < 12'000; ++i)
        block += "2023-11-15 10:00:05 INFO busy " + std::to_string(i) + "\n";
    block += "2023-11-15 10:00:06 ERROR one error\n";
    append(file, block);
    ASSERT_TRUE(pumpUntil([&] { return session->counts().total() == 12'003; })) << session->counts().total();
    RunLoop::main().runPending();
    EXPECT_LT(session->entries().size(), 12'003u) << "the window keeps fewer than arrived";
    const auto& histogram = session->histogram();
    ASSERT_EQ(histogram.bars.size(), 11u);
    int64_t total = 0;
    for (const auto& bar : histogram.bars)
        total += bar.total;
    EXPECT_EQ(total, 12'003);
    EXPECT_EQ(histogram.bars[5].total, 12'000);
    EXPECT_EQ(histogram.bars[6].errors, 1);
    session->stop();
}
