/*
 * Checks the text the program gives to others: the CSV exports of apps and processes, the plain
 * summary, and the number and date helpers beneath them. The tests build a Snapshot by hand from
 * small app and process builders, pass it to an export function, cut the result into lines or
 * fields, and compare these with literal text. The summary tests also pass inputs with a fixed
 * time and a fixed date writer, so their results depend on neither clock nor time zone. Tests that
 * switch the process-wide locale put one back before they end.
 */
#include "app/AppModel.h"
#include "model/Format.h"
#include "ui/main/ExportText.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include <clocale>
#include <sstream>

namespace tarnel::test {
namespace {

// The uid of 1000 is what the process rows below expect in their fourth field; a test that needs
// another owner overwrites it, as the limited process does with 0.
ProcessUsage process(int32_t pid, std::string name, uint64_t memory, double cpu = 0)
{
    ProcessUsage p;
    p.pid = pid;
    p.name = std::move(name);
    p.memory = memory;
    p.cpu = cpu;
    p.uid = 1000;
    return p;
}

AppUsage app(std::string name, uint64_t memory, std::vector<ProcessUsage> processes = {},
    AppIdentity::Kind kind = AppIdentity::Kind::app)
{
    AppUsage a;
    // The id has to be copied before the next line moves the name away; in the other order it
    // would be taken from a moved-from string.
    a.identity.id = name;
    a.identity.name = std::move(name);
    a.identity.kind = kind;
    a.memory = memory;
    a.processes = std::move(processes);
    return a;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    // std::getline gives no last empty piece when the text ends in the separator: "a\nb\n" becomes
    // two pieces, not three. Row counts therefore leave out the final line feed, and a test that
    // cares about that line feed has to look at the whole text.
    for (std::string piece; std::getline(stream, piece, separator);)
        result.push_back(piece);
    return result;
}

std::vector<std::string> lines(const std::string& text) { return split(text, '\n'); }

TEST(ExportCsv, AnEmptySnapshotGivesTheHeaderAndOneLineFeed)
{
    const Snapshot empty;
    // Compared as whole text, since lines() would give the same single row with or without the
    // line feed at the end.
    EXPECT_EQ(appsCSV(empty), std::string(AppsCsvHeader) + "\n");
    EXPECT_EQ(processesCSV(empty), std::string(ProcessesCsvHeader) + "\n");
}

TEST(ExportCsv, AppRowsQuoteOutsideTextConvertUnitsAndKeepOrderOfEqualMemory)
{
    Snapshot snapshot;
    AppUsage acme = app("Acme, Inc.", 1ull << 30);
    acme.cpu = 2.0;
    acme.power = 1.23456;
    acme.diskRead = 1500;
    acme.diskWrite = 2000;
    acme.netIn = 999;
    acme.netOut = 0;
    acme.gpu = 0.125;
    acme.identity.bundleID = "acme.desktop";
    acme.identity.bundlePath = "/usr/share/applications/acme.desktop";
    acme.processes = { process(1, "a", 1) };
    AppUsage first = app("=cmd|' /C calc'!A0", 10);
    AppUsage second = app("Second", 10, {}, AppIdentity::Kind::system);
    AppUsage tool = app("bare\rreturn", 5, {}, AppIdentity::Kind::tool);
    // Given in the order 10, 5, 10 and 2^30 bytes, the apps come out by falling memory: acme,
    // first, second, tool. The two with 10 bytes show that the sort is stable, as first stays
    // ahead of second.
    snapshot.apps = { first, tool, second, acme };
    snapshot.gpu.perAppAvailable = true;

    const auto rows = lines(appsCSV(snapshot));
    ASSERT_EQ(rows.size(), 5u);
    // A CPU of 2.0 is two full cores and reads 200.0; 2^30 bytes are 1073.7 million; disk and
    // network rates are divided by 1000, so 999 rounds to 1.0; a graphics share of 0.125 reads
    // 12.5. The comma in the name is what puts it in quotes.
    EXPECT_EQ(rows[1], "\"Acme, Inc.\",app,1,200.0,1073.7,1.235,1.5,2.0,1.0,0.0,12.5,acme.desktop,"
                       "/usr/share/applications/acme.desktop");
    // Equal memory keeps the snapshot's order; a formula never reaches a spreadsheet as one.
    EXPECT_EQ(rows[2], "'=cmd|' /C calc'!A0,app,0,0.0,0.0,0.000,0.0,0.0,0.0,0.0,0.0,,");
    EXPECT_EQ(rows[3], "Second,Linux,0,0.0,0.0,0.000,0.0,0.0,0.0,0.0,0.0,,");
    // A lone carriage return also forces quotes. It stays inside the row here because lines() cuts
    // at line feeds and nowhere else.
    EXPECT_EQ(rows[4], "\"bare\rreturn\",tool,0,0.0,0.0,0.000,0.0,0.0,0.0,0.0,0.0,,");
}

TEST(ExportCsv, ProcessRowsFollowTheAppsOrderWithProcessesByMemory)
{
    // Numbers never take the locale's decimal comma.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because the string setlocale returns may be overwritten by the next call,
    // which comes right after this.
    const std::string saved = before ? before : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");

    Snapshot snapshot;
    ProcessUsage quoted = process(30, "say \"hi\"", 100, 0.5);
    quoted.path = "/opt/x,y/bin";
    ProcessUsage limited = process(31, "-rf", 300);
    limited.limited = true;
    limited.uid = 0;
    // Small comes first although Big has far more memory: the rows keep the order of the apps in
    // the snapshot and sort by memory just within an app. Among Small's processes 300 goes ahead
    // of the two with 100, which stay in their given order, and Empty adds no row.
    snapshot.apps = {
        app("Small", 1, { quoted, limited, process(32, "tie", 100) }),
        app("Empty", 0),
        app("Big", 999999, { process(40, "big", 2 * 1048576) }),
    };
    snapshot.ports[30] = { 3000, 3001 };

    const auto rows = lines(processesCSV(snapshot));
    // Restored before the first assertion, since a failing ASSERT returns at once and would leave
    // the German number format to the tests that follow.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_EQ(rows.size(), 5u);
    // Power and graphics use this sample did not measure are empty, not 0.
    EXPECT_EQ(rows[1], "31,'-rf,Small,0,0.0,0.0,,0.0,0.0,0.0,0.0,,,procfs (limited),");
    // Quotes inside a field are doubled and the field is quoted as a whole. The two ports share
    // one field, parted by a space, so they add no column.
    EXPECT_EQ(rows[2], "30,\"say \"\"hi\"\"\",Small,1000,50.0,0.0,,0.0,0.0,0.0,0.0,,3000 3001,procfs,\"/opt/x,y/bin\"");
    EXPECT_EQ(rows[3], "32,tie,Small,1000,0.0,0.0,,0.0,0.0,0.0,0.0,,,procfs,");
    EXPECT_EQ(rows[4], "40,big,Big,1000,0.0,2.1,,0.0,0.0,0.0,0.0,,,procfs,");

    // Measured, they are figures, 0 included.
    snapshot.apps[0].processes[0].power = 0.25;
    // Row 3 is the process named tie, whose own power is still 0. With power measured for its app
    // it now reads 0.000 where the field was empty before, and graphics use turns to 0.0 in the
    // same way.
    snapshot.apps[0].power = 0.25;
    snapshot.gpu.perAppAvailable = true;
    EXPECT_EQ(lines(processesCSV(snapshot))[3], "32,tie,Small,1000,0.0,0.0,0.000,0.0,0.0,0.0,0.0,0.0,,procfs,");
}

// Memory counts bytes as disks do, in powers of 1000: a count reads the same as memory and as a
// size from a megabyte up, and the exports' "Memory MB" columns hold millions of bytes.
TEST(UnitSystem, MemoryReadsInTheUnitsOfDisksAndExports)
{
    struct Case {
        const char* name;
        uint64_t bytes;
        const char* text;
        const char* csvMegabytes;
    };
    // The step to GB follows the rounded figure, not the raw count: 999.4 million still rounds to
    // 999 MB, while 999.6 million would round to 1000 MB and so reads 1.00 GB. The CSV column
    // never changes its unit and keeps 999.6.
    const Case cases[] = {
        { "a small server", 412'000'000, "412 MB", "412.0" },
        { "just under the step to GB", 999'400'000, "999 MB", "999.4" },
        { "the step to GB", 999'600'000, "1.00 GB", "999.6" },
        { "a gibibyte", 1ull << 30, "1.07 GB", "1073.7" },
        { "sixteen gibibytes", 16ull << 30, "17.18 GB", "17179.9" },
        { "a MemTotal of 25.27 billion bytes", 25'270'000'000, "25.27 GB", "25270.0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double bytes = static_cast<double>(c.bytes);
        EXPECT_EQ(bytesText(bytes, false), c.text);
        EXPECT_EQ(formatBytes(bytes, false), formatBytes(bytes, true));
        Snapshot snapshot;
        snapshot.apps = { app("App", c.bytes, { process(1, "p", c.bytes) }) };
        // Cutting at plain commas is enough here because neither name needs quotes. Field 4 of an
        // app row and field 5 of a process row hold the memory.
        const auto appRow = split(lines(appsCSV(snapshot)).at(1), ',');
        const auto processRow = split(lines(processesCSV(snapshot)).at(1), ',');
        ASSERT_GT(appRow.size(), 4u);
        ASSERT_GT(processRow.size(), 5u);
        EXPECT_EQ(appRow[4], c.csvMegabytes);
        EXPECT_EQ(processRow[5], c.csvMegabytes);
    }
}

TEST(ExportCsv, NumbersThatAreNotFiniteLeaveTheirFieldEmpty)
{
    EXPECT_EQ(csvNumber(1, 12.345), "12.3");
    // Digits past the last place are rounded, not cut off: 0.0005 gives 0.001 rather than 0.000.
    EXPECT_EQ(csvNumber(3, 0.0005), "0.001");
    EXPECT_EQ(csvNumber(1, std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(csvNumber(1, std::numeric_limits<double>::infinity()), "");
}

// The summary's and the dashboard's moments: the date with its month named in short, the time
// in hours and minutes. A locale that names the month already (the C locale a session without
// LANG runs in) read "19 December 2026, 07:58:30".
TEST(LocalDateTimeText, NamesTheMonthInShortAndLeavesOutSeconds)
{
    struct Case {
        const char* name;
        QLocale locale;
        const char* expected;
    };
    const Case cases[] = {
        { "C", QLocale::c(), "19 Dec 2026, 07:58" },
        { "en_GB", QLocale(QLocale::English, QLocale::UnitedKingdom), "19/Dec/2026, 07:58" },
        { "sv_SE", QLocale(QLocale::Swedish, QLocale::Sweden), "2026-dec.-19, 07:58" },
    };
    // Built in local time and read back in local time, so 07:58 is expected in whatever time zone
    // the test runs. The 30 seconds must vanish without rounding the minute up.
    const QDateTime moment(QDate(2026, 12, 19), QTime(7, 58, 30));
    const Date date = dateFromSecondsSince1970(static_cast<double>(moment.toSecsSinceEpoch()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocale::setDefault(c.locale);
        EXPECT_EQ(localDateTimeText(date), c.expected);
    }
    // The default locale belongs to the whole process, so it must not stay Swedish for later
    // tests.
    QLocale::setDefault(QLocale::system());
}

TEST(WholeNumberText, GuardsConversionsThatWouldBeUndefined)
{
    // The fraction is cut toward zero, so 87.9 gives 87 and -3.7 gives -3. Not a number, infinity
    // and values outside the 64-bit range, such as -1e19, have no defined integer conversion and
    // give a dash.
    const std::pair<double, std::string> cases[] = {
        { 87.9, "87" }, { -3.7, "-3" }, { 0, "0" }, { std::numeric_limits<double>::quiet_NaN(), "\u2014" },
        { std::numeric_limits<double>::infinity(), "\u2014" }, { 1e300, "\u2014" }, { -1e19, "\u2014" },
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(wholeNumberText(value), text) << value;
}

class SummaryTest : public ::testing::Test {
protected:
    SummaryInputs inputs()
    {
        SummaryInputs in;
        in.machineName = "ThinkPad X1";
        in.systemName = "Debian GNU/Linux 12 (bookworm), kernel 6.1.0";
        in.now = dateFromSecondsSince1970(1'800'000'000);
        // Writes a date as T and its seconds since 1970, so that expected lines can name an exact
        // moment without any locale or time zone.
        in.dateTimeText = [](Date date) { return "T" + std::to_string(static_cast<int64_t>(secondsSince1970(date))); };
        return in;
    }
};

TEST_F(SummaryTest, ThePlaceholderSnapshot)
{
    Snapshot snapshot = Snapshot::placeholder();
    snapshot.memory = {};
    snapshot.memory.total = 16ull << 30;
    snapshot.cpu.logicalCores = 8;
    snapshot.cpu.chip = "Ryzen 7";
    snapshot.cpu.bootDate = {};
    snapshot.gpu = {};
    snapshot.battery = {};
    snapshot.sensors = {};
    snapshot.disk = {};
    // Volumes, battery and sensors have no lines when there is nothing to tell, and the missing
    // status leaves two blank lines in a row. The GPU line has two spaces because the name between
    // them is empty.
    const std::vector<std::string> expected {
        "Tarnel summary \u2014 ThinkPad X1, Ryzen 7, Debian GNU/Linux 12 (bookworm), kernel 6.1.0",
        "T1800000000 \u00b7 up 0m",
        "",
        "",
        "CPU: 0% (user 0%, system 0%), load 0.00, 8 cores, thermal normal",
        "Memory: 0 MB of 17.18 GB in use (app 0 MB, wired 0 MB, compressed 0 MB), cached 0 MB, swap 0 MB, pressure normal (0%)",
        "Disk activity: reading 0 kB/s, writing 0 kB/s",
        "Network: \u2014, down 0 kB/s, up 0 kB/s",
        "GPU:  \u2014, memory \u2014",
        "",
        "Top apps by CPU",
        "",
        "Top apps by memory",
        // No app's power is measured: its block is left out rather than listed empty.
    };
    const std::string text = summaryText(snapshot, inputs());
    EXPECT_EQ(lines(text), expected);
    // Checked on the text itself, as lines() would hide a line feed at the end.
    EXPECT_NE(text.back(), '\n');

    // Without a thermal state source the summary does not claim the machine is normal.
    snapshot.thermal = std::nullopt;
    EXPECT_EQ(lines(summaryText(snapshot, inputs()))[4], "CPU: 0% (user 0%, system 0%), load 0.00, 8 cores, thermal \u2014");
}

TEST_F(SummaryTest, AFullSnapshotLineByLine)
{
    Snapshot snapshot;
    snapshot.cpu.user = 0.7;
    snapshot.cpu.system = 0.5; // capped at 100 % in the total
    snapshot.cpu.load1 = 3.456;
    snapshot.cpu.logicalCores = 12;
    snapshot.cpu.chip = "Core i7-1365U";
    snapshot.cpu.bootDate = dateFromSecondsSince1970(1'800'000'000 - 5400);
    snapshot.thermal = ThermalState::serious;
    snapshot.memory.total = 32ull << 30;
    // Memory in use is app, wired and compressed together: 8 + 2 + 1 GiB are 11,811,160,064 bytes,
    // shown as 11.81 GB. The cached 4 GiB are listed but not counted in.
    snapshot.memory.app = 8ull << 30;
    snapshot.memory.wired = 2ull << 30;
    snapshot.memory.compressed = 1ull << 30;
    snapshot.memory.cached = 4ull << 30;
    snapshot.memory.swapUsed = 512ull << 20;
    snapshot.memory.pressure = MemoryPressure::warning;
    snapshot.memory.pressurePercent = std::numeric_limits<double>::quiet_NaN();
    snapshot.disk.volumes = { VolumeInfo { "Root", "/", 512'000'000'000, 100'000'000'000, 100'000'000'000, true } };
    snapshot.disk.readRate = 2'500'000;
    snapshot.disk.writeRate = 1500;
    snapshot.network.interfaceName = "Wi-Fi";
    snapshot.network.inRate = 125'000;
    snapshot.network.outRate = 0;
    snapshot.gpu.name = "Iris Xe";
    snapshot.gpu.utilization = 0.25;
    snapshot.battery.present = true;
    snapshot.battery.percent = 81.9;
    snapshot.battery.onAC = false;
    snapshot.battery.minutesRemaining = 185;
    snapshot.battery.health = std::numeric_limits<double>::infinity();
    snapshot.battery.cycleCount = 212;
    snapshot.sensors.cpuTemperature = 71.4;
    // Fans are numbered from 1 in the text. A speed of 0.5 counts as off, and 2400.9 is cut to
    // 2400, as the battery's 81.9 is cut to 81.
    snapshot.sensors.fans = { FanInfo { 0, 0.5 }, FanInfo { 1, 2400.9 } };
    AppUsage editor = app("Editor", 3ull << 30, { process(1, "e", 1), process(2, "e", 1) });
    editor.cpu = 0.125;
    editor.power = 12.34;
    // Shell leads in CPU while Editor leads in memory and power, so the three blocks prove that
    // they rank separately. Power below one watt changes unit: 0.25 reads 250 mW.
    AppUsage shell = app("Shell", 1ull << 30, { process(3, "sh", 1) });
    shell.cpu = 0.5;
    shell.power = 0.25;
    snapshot.apps = { editor, shell };
    Project project;
    project.name = "shop";
    ProjectProcess node;
    node.pid = 7;
    node.ports = { 5173, 3000 };
    node.memory = 200ull << 20;
    ProjectProcess zsh;
    zsh.pid = 8;
    zsh.isShell = true;
    zsh.memory = 56ull << 20;
    // The ports come out sorted although they are given as 5173, 3000. The shell's memory counts
    // as well: 200 + 56 MiB are 268,435,456 bytes, shown as 268 MB.
    project.processes = { node, zsh };
    Project quiet;
    // A project without processes gets no line under the dev servers.
    quiet.name = "notes";
    snapshot.projects = { project, quiet };

    SummaryInputs in = inputs();
    HealthStatus issue;
    issue.title = "Memory is tight";
    issue.detail = "Slack uses 2.1 GB";
    in.healthIssues = { issue };
    Insight insight;
    insight.date = dateFromSecondsSince1970(1'799'999'000);
    insight.title = "Editor is busy";
    insight.detail = "It used a core for 10 minutes";
    in.insights = { insight };

    const std::vector<std::string> expected {
        "Tarnel summary \u2014 ThinkPad X1, Core i7-1365U, Debian GNU/Linux 12 (bookworm), kernel 6.1.0",
        "T1800000000 \u00b7 up 1h 30m",
        "",
        "Status: Memory is tight. Slack uses 2.1 GB",
        "",
        "CPU: 100% (user 70%, system 50%), load 3.46, 12 cores, thermal hot, slowing down",
        "Memory: 11.81 GB of 34.36 GB in use (app 8.59 GB, wired 2.15 GB, compressed 1.07 GB), cached 4.29 GB, swap 537 MB, "
        "pressure elevated (\u2014)",
        "Disk: Root 100.00 GB free of 512.00 GB",
        "Disk activity: reading 2.5 MB/s, writing 2 kB/s",
        "Network: Wi-Fi, down 125 kB/s, up 0 kB/s",
        "GPU: Iris Xe 25%, memory \u2014",
        "Battery: 81%, on battery, 3h 05m left, health \u2014, 212 cycles",
        "Sensors: CPU 71\u00b0C, fan 1 off, fan 2 2400 rpm",
        "",
        "Top apps by CPU",
        "  50.0%\tShell (1 process)",
        "  12.5%\tEditor (2 processes)",
        "",
        "Top apps by memory",
        "  3.22 GB\tEditor (2 processes)",
        "  1.07 GB\tShell (1 process)",
        "",
        "Top apps by power",
        "  12.3 W\tEditor (2 processes)",
        "  250 mW\tShell (1 process)",
        "",
        "Recent alerts",
        "  T1799999000 \u2014 Editor is busy. It used a core for 10 minutes",
        "",
        "Dev servers",
        "  shop: ports 3000, 5173, 268 MB",
    };
    EXPECT_EQ(lines(summaryText(snapshot, in)), expected);
}

TEST_F(SummaryTest, TopBlocksStopAtEightAppsAndRankNotANumberLast)
{
    Snapshot snapshot;
    for (int i = 0; i < 10; ++i) {
        AppUsage a = app("App" + std::to_string(i), 0);
        // Not a number compares false with everything, which would break the ordering a sort
        // relies on, so it needs a fixed place at the end. The other apps rise from 0.01 to 0.09.
        a.cpu = i == 0 ? std::numeric_limits<double>::quiet_NaN() : i * 0.01;
        snapshot.apps.push_back(a);
    }
    std::vector<std::string> out;
    appendTopApps("Top", Metric::cpu, [](const AppUsage& a) { return a.identity.name; }, snapshot, out);
    // Ten lines are a blank line, the title and eight apps. App9 leads and App2 closes the block,
    // so App1 and the app that is not a number are the two cut off.
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out[2], "  App9\tApp9 (0 processes)");
    EXPECT_EQ(out[9], "  App2\tApp2 (0 processes)");
}

} // namespace
} // namespace tarnel::test
