/*
 * Checks the export of one app's history as CSV, from the formatting of rows, fields and file
 * names to a file written from a real store. The series are merged by time into one row per
 * moment, and whatever is missing or not finite becomes an empty field. The last test runs the
 * whole path: rows are inserted, read back over a time range, written to disk and compared as
 * text.
 */
#include "sampling/AppHistoryCsv.h"

#include "HistoryTestSupport.h"
#include "base/AtomicFile.h"
#include "sampling/HistoryStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>

using namespace tarnel;

namespace {

// The header and its line break, built in place (GCC 12 warns wrongly on a
// temporary's concatenation here).
std::string headerLine()
{
    std::string line(AppHistoryCsvHeader);
    line += '\n';
    return line;
}

Date at(double seconds) { return dateFromSecondsSince1970(seconds); }

TEST(AppHistoryCsv, JoinsTheSeriesOnTheirTimesAndConvertsUnits)
{
    AppHistorySeries series;
    // The later point comes first on purpose: the rows must still come out in time order.
    series.cpu = { { at(1'700'000'060), 1.5 }, { at(1'700'000'000), 0.25 } };
    series.memory = { { at(1'700'000'000), 1048576.0 * 512 } };
    series.power = { { at(1'700'000'060), 3.25 } };
    series.disk = { { at(1'700'000'000), 1500 } };
    series.network = { { at(1'700'000'120), 250 } };
    series.gpu = { { at(1'700'000'000), 0.125 }, { at(1'700'000'000), 0.9 } }; // a repeated time keeps its first value

    // Units are decimal: 512 × 1048576 bytes is 536.871 MB, 1500 bytes a second is 1.500 kB/s, and
    // a share of 0.125 is 12.500 %. Three distinct times give three rows, with commas kept for the
    // missing columns.
    EXPECT_EQ(appHistoryCsv(series),
        "Time,CPU (cores),Memory (MB),Power (W),Disk (kB/s),Network (kB/s),GPU (%)\n"
        "2023-11-14T22:13:20Z,0.250,536.871,,1.500,,12.500\n"
        "2023-11-14T22:14:20Z,1.500,,3.250,,,\n"
        "2023-11-14T22:15:20Z,,,,,0.250,\n");
}

TEST(AppHistoryCsv, EmptyHistoryIsTheHeaderAloneAndNumbersIgnoreTheLocale)
{
    EXPECT_EQ(appHistoryCsv({}), headerLine());
    // German writes decimals with a comma, which would split a number into two fields. Where that
    // locale isn't installed the call returns null and changes nothing, so there is nothing to
    // reset afterwards.
    const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    AppHistorySeries series;
    series.cpu = { { at(0), 0.5 } };
    EXPECT_NE(appHistoryCsv(series).find(",0.500,"), std::string::npos);
    if (old)
        std::setlocale(LC_NUMERIC, "C");
}

TEST(AppHistoryCsv, NonFiniteFiguresLeaveTheirFieldEmpty)
{
    AppHistorySeries series;
    series.cpu = { { at(0), std::numeric_limits<double>::quiet_NaN() } };
    series.memory = { { at(0), std::numeric_limits<double>::infinity() } };
    // The row stays, with its time and six empty fields.
    EXPECT_EQ(appHistoryCsv(series), headerLine() + "1970-01-01T00:00:00Z,,,,,,\n");
}

TEST(CsvField, QuotesAndDefusesOutsideText)
{
    // A leading =, +, - or @ could make a spreadsheet run the text as a formula, so an apostrophe
    // goes in front. That happens before quoting, which is why "=a,b" has its apostrophe inside
    // the quotes.
    const std::pair<std::string, std::string> cases[] = {
        { "plain", "plain" },
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "line\nbreak", "\"line\nbreak\"" },
        { "bare\rreturn", "\"bare\rreturn\"" },
        { "=SUM(A1)", "'=SUM(A1)" },
        { "+1", "'+1" },
        { "-rf", "'-rf" },
        { "@cmd", "'@cmd" },
        { "=a,b", "\"'=a,b\"" },
        { "", "" },
    };
    for (const auto& [text, field] : cases)
        EXPECT_EQ(csvField(text), field) << text;
}

TEST(AppHistoryFileName, MakesTheAppsNameSafeForAFile)
{
    // Slashes and control characters become dashes, then leading dots go: "../../etc/passwd" turns
    // into "..-..-etc-passwd" and then "-..-etc-passwd". A name with nothing left becomes "App".
    const std::tuple<std::string, HistoryRange, std::string> cases[] = {
        { "Firefox", HistoryRange::hour1, "Firefox last hour.csv" },
        { "Firefox", HistoryRange::live, "Firefox last minutes.csv" },
        { "Code", HistoryRange::days30, "Code last 30 days.csv" },
        { "a/b\tc", HistoryRange::hours12, "a-b-c last 12 hours.csv" },
        { "../../etc/passwd", HistoryRange::days7, "-..-etc-passwd last 7 days.csv" },
        { "...", HistoryRange::hours24, "App last 24 hours.csv" },
    };
    for (const auto& [name, range, file] : cases)
        EXPECT_EQ(appHistoryFileName(name, range), file) << name;
}

TEST(HistoryRange, TitlesWordsAndSpansInOrder)
{
    // Both arrays follow the order of allHistoryRanges and need one entry for each of its ranges,
    // as the loop indexes all three together.
    const char* titles[] = { "Right Now", "Last Hour", "Last 12 Hours", "Last 24 Hours", "Last 7 Days", "Last 30 Days" };
    const double spans[] = { 300, 3600, 43200, 86400, 604800, 2592000 };
    for (std::size_t i = 0; i < allHistoryRanges.size(); ++i) {
        EXPECT_EQ(historyRangeTitle(allHistoryRanges[i]), titles[i]);
        EXPECT_EQ(historyRangeSpan(allHistoryRanges[i]), spans[i]);
        // The first range is left out because its title is "Right Now" while its file words are
        // "last minutes".
        if (i > 0) {
            std::string lower(titles[i]);
            // std::tolower is undefined for negative values, hence the cast to unsigned char.
            for (char& c : lower)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_EQ(historyRangeFileWords(allHistoryRanges[i]), lower);
        }
    }
}

} // namespace

namespace tarnel {
namespace {

// The export reads the app's stored buckets and writes them, from a real store in a temporary folder.
TEST(AppHistoryExport, WritesTheStoredHistoryAndSaysWhyAWriteFailed)
{
    test::TempDir dir;
    test::ManualClock clock;
    HistoryStore store(test::storeOptions(dir / "History.sqlite", clock));
    // Three buckets of 900 seconds each, with 1, 2 and 3 cores, so each line can be told apart by
    // its CPU figure.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(store.execute("INSERT INTO apps (ts, app, name, bundle, cpu, mem, energy, disk_read, disk_write, "
                                  "net_in, net_out, gpu, seconds, span) VALUES (?,?,?,?,?,?,0,0,0,0,0,0,900,900)",
            { int64_t(test::T0 + 900 * i), std::string("app.a"), std::string("A"), std::monostate {}, double(i + 1),
                1048576.0 }));

    // The "out" folder doesn't exist yet, so the export has to create it.
    const auto target = dir / "out" / "A 24 hours.csv";
    EXPECT_EQ(exportAppHistory(store, "app.a", test::at(test::T0), test::at(test::T0 + 3 * 900), target), std::nullopt);
    std::error_code error;
    const std::string text = readFile(target, error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4); // the header and one line per bucket
    EXPECT_TRUE(text.starts_with(headerLine()));
    EXPECT_NE(text.find(",1.000,1.049,"), std::string::npos) << text; // 1 core, 2^20 bytes
    EXPECT_NE(text.find(",3.000,1.049,"), std::string::npos) << text;

    // A folder that cannot be made: the failure comes back as text, nothing is written.
    ASSERT_FALSE(writeFileAtomically(dir / "plain", "x"));
    // The result holds the error text, so true means failure here. "plain" is a regular file and
    // can't serve as a parent folder.
    EXPECT_TRUE(exportAppHistory(store, "app.a", test::at(test::T0), test::at(test::T0 + 900), dir / "plain" / "x.csv"));
}

} // namespace
} // namespace tarnel
