/*
 * Checks what a session writes when its entries are saved, as text and as JSON. The entries to
 * write are passed in by the caller, while the header, the time range and the count of lost
 * entries come from the session's current source and state. Each expectation therefore depends on
 * the source or range selected just before it.
 */
#include "SessionTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarnel;
using namespace tarnel::test;

TEST(LogExport, TextLinesAndHeaders)
{
    useFixedZone();
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    // An export of no entries is still one line break; with the header asked for, the header and
    // its own line break come before it.
    EXPECT_EQ(session->exportText({}, false), "\n");
    session->selectSource(LogSource::crashes());
    EXPECT_EQ(session->exportHeader(), "Demo \u2014 crash reports");
    EXPECT_EQ(session->exportText({}, true), "Demo \u2014 crash reports\n\n");
    session->selectSource(LogSource::fromFile("/var/log/demo/app.log"));
    EXPECT_EQ(session->exportHeader(), "Demo \u2014 /var/log/demo/app.log");
    session->stop();

    LogEntry e = entry(LogLevel::Error, "boom", at(1700000000), "demo", 42);
    LogEntry raw = entry(LogLevel::Info, "ignored");
    raw.raw = "raw\ntext";
    // The second entry's message, "ignored", must not appear, since its raw text stands for the
    // whole entry. Each entry ends with a line break.
    EXPECT_EQ(session->exportText(std::vector<LogEntry> { e, raw }, false),
        "2023-11-15 00:13:20.000000+0200  Error    demo[42]  boom\nraw\ntext\n");

    auto system = makeSession(LogTarget::system(), "/bin/true", dir);
    system->selectRange(LogRange::Hour);
    // The middle of this header holds times that depend on the clock, so only its start and end
    // are compared.
    const std::string header = system->exportHeader();
    EXPECT_TRUE(header.starts_with("System \u2014 system log, ")) << header;
    EXPECT_TRUE(header.ends_with(", fault and error messages")) << header;
    system->stop();
    auto app = makeSession(appTarget(), "/bin/true", dir);
    app->selectRange(LogRange::Hour);
    EXPECT_TRUE(app->exportHeader().ends_with(", fault, error, default and info messages"));
    app->selectRange(LogRange::Live);
    // A live read has no end: the header ends at now, written as a time of today.
    EXPECT_NE(app->exportHeader().find(" to "), std::string::npos);
    app->stop();
}

TEST(LogExport, JsonKeysFollowTheEntryAndTheSource)
{
    useFixedZone();
    TempDir dir;
    auto session = makeSession(appTarget(), "/bin/true", dir);
    session->selectRange(LogRange::Hour);
    LogEntry full = entry(LogLevel::Fault, "a/b", at(1700000000, 7), "demo", 42);
    // 4660 is 0x1234 and 255 is 0xff: both ids are stored as numbers and exported as hexadecimal
    // strings.
    full.thread = 4660;
    full.activity = 255;
    full.subsystem = "demo.service";
    full.category = "tag";
    full.sender = "main.c";
    LogEntry file = entry(LogLevel::Info, "line", std::nullopt, "app.log", 0);
    file.line = 7;
    file.raw = "line";
    const std::string text = session->exportJSON(std::vector<LogEntry> { full, file });
    EXPECT_NE(text.find("\"a/b\""), std::string::npos); // "/" is not escaped
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["savedBy"], "Tarnel");
    EXPECT_EQ(json["target"], "Demo");
    EXPECT_TRUE(json.contains("from"));
    EXPECT_TRUE(json.contains("to"));
    // The key is left out when nothing was lost, not written as 0.
    EXPECT_FALSE(json.contains("olderEntriesNotKept"));
    const auto& first = json["entries"][0];
    EXPECT_EQ(first["thread"], "0x1234");
    EXPECT_EQ(first["activity"], "0xff");
    EXPECT_EQ(first["level"], "fault");
    EXPECT_EQ(first["pid"], 42);
    EXPECT_EQ(first["timestamp"], "2023-11-15 00:13:20.000007+0200");
    std::vector<std::string> keys;
    for (auto it = first.begin(); it != first.end(); ++it)
        keys.push_back(it.key());
    // nlohmann::json sorts object keys by default, so this list is alphabetical and checks which
    // keys exist, not the order they were written in. There is no "line" because this entry has
    // none.
    EXPECT_EQ(keys, (std::vector<std::string> { "activity", "category", "level", "message", "pid", "process", "sender",
                        "subsystem", "thread", "timestamp" }));
    const auto& second = json["entries"][1];
    EXPECT_EQ(second["line"], 7);
    // A pid of 0 means no process is known here, so the key is omitted, as are those of the unset
    // thread and time.
    EXPECT_FALSE(second.contains("pid"));
    EXPECT_FALSE(second.contains("thread"));
    EXPECT_FALSE(second.contains("timestamp"));

    std::vector<LogEntry> flood;
    for (int i = 0; i < 8600; ++i)
        flood.push_back(entry(LogLevel::Info, "m"));
    // Of 8600 entries 600 are reported as not kept, which leaves 8000. The export below is given
    // an empty list, so the count comes from the session and not from the entries passed in.
    session->ingest(flood, session->generation());
    EXPECT_EQ(nlohmann::json::parse(session->exportJSON({}))["olderEntriesNotKept"], 600);

    // A file source has no time range, and selecting it also clears the 600 counted for the
    // previous source, so neither key may appear.
    session->selectSource(LogSource::fromFile(dir.path() / "none.log"));
    const auto fileJson = nlohmann::json::parse(session->exportJSON({}));
    EXPECT_FALSE(fileJson.contains("from"));
    EXPECT_FALSE(fileJson.contains("olderEntriesNotKept"));
    session->stop();
}
