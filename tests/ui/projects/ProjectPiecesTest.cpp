/*
 * Checks the small widgets of the dev-server views against texts, numbers and positions worked out
 * by hand. The tests start from server() and process(), or from a bare Project, and alter fields
 * to reach the case they need. Some call a static function on plain data and then build the real
 * widget from similar data, reading back its accessible name, its children or its geometry. The
 * text scale is shared by the whole process, so the test that changes it has to put it back before
 * it ends.
 */
#include "ui/kit/Chip.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Sparkline.h"
#include "ui/kit/TextScale.h"
#include "ui/projects/DetailLine.h"
#include "ui/kit/LineText.h"
#include "ui/projects/ProjectFlags.h"
#include "ui/projects/ProjectSubtitle.h"
#include "ui/projects/ServerHistory.h"
#include "ui/projects/ServerMemoryBar.h"

#include "ui/projects/ProjectFixtures.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::projectfixture;

namespace {

// Inputs are binary units while the widgets print decimal ones, so the expected figures look
// larger: 3 GiB is 3,221,225,472 bytes and reads "3.22 GB".
constexpr uint64_t GiB = 1ull << 30;
constexpr uint64_t MiB = 1ull << 20;

// The splits expected below take used memory as app + wired + compressed: 6, 1 and 1 GiB out of 16
// GiB leave 8 GiB free. Leaving out the last two arguments makes app the whole of used memory.
MemoryStats memory(uint64_t total, uint64_t app, uint64_t wired = 0, uint64_t compressed = 0)
{
    MemoryStats m;
    m.total = total;
    m.app = app;
    m.wired = wired;
    m.compressed = compressed;
    m.cached = 3 * GiB; // never part of used memory
    return m;
}

} // namespace

TEST(ServerMemoryBarTest, SplitsUsedMemoryBetweenListeningServersAndTheRest)
{
    // With the esbuild process added below, web holds 1 GiB + 512 MiB = 1536 MiB, the server share
    // that the cases expect.
    Project web = server("/home/u/Code/web", { 3000 }, 1 * GiB);
    web.processes.push_back(process(5001, "esbuild", 512 * MiB)); // no port, still the server's
    Project tools = server("/home/u/Code/tools", {}, 4 * GiB); // no port: not a server

    struct Case {
        const char* name;
        std::vector<Project> projects;
        MemoryStats memory;
        ServerMemoryBar::Split split;
    };
    // The last two cases pin the clamping. Servers of 1.5 GiB with 1 GiB used are cut to 1 GiB,
    // which leaves nothing for the rest. With 9 GiB used out of 8 GiB, free stops at 0; the values
    // are unsigned, so a plain subtraction would wrap to a huge number.
    const Case cases[] = {
        { "servers and the rest", { web, tools }, memory(16 * GiB, 6 * GiB, 1 * GiB, 1 * GiB),
            { 1536 * MiB, 8 * GiB - 1536 * MiB, 8 * GiB } },
        { "no listening project", { tools }, memory(16 * GiB, 6 * GiB), { 0, 6 * GiB, 10 * GiB } },
        { "servers above used", { web }, memory(16 * GiB, 1 * GiB), { 1 * GiB, 0, 15 * GiB } },
        { "used above total", { web }, memory(8 * GiB, 6 * GiB, 2 * GiB, 1 * GiB), { 1536 * MiB, 9 * GiB - 1536 * MiB, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerMemoryBar::splitOf(c.projects, c.memory), c.split) << c.name;

    // Same input as the first case, now as text: 1.5 GiB reads 1.61 GB, 6.5 GiB reads 6.98 GB and
    // 8 GiB reads 8.59 GB.
    ServerMemoryBar bar({ web, tools }, memory(16 * GiB, 6 * GiB, 1 * GiB, 1 * GiB));
    EXPECT_EQ(bar.accessibleName(),
        QStringLiteral("Memory: dev servers 1.61 GB, everything else 6.98 GB, free 8.59 GB"));
    // The legend is searched by content, so the order of the labels inside the bar is free to
    // change.
    const auto texts = bar.findChildren<LineText*>();
    QStringList shown;
    for (const LineText* text : texts)
        shown << text->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Dev servers")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Everything else")));
    EXPECT_TRUE(shown.contains(QStringLiteral("8.59 GB")));
}

TEST(ProjectSubtitleTest, LeadFollowsPortsRolesFrameworkKindAndProcessCount)
{
    // Built by hand rather than with server(), which would fill in a framework, a kind and a
    // role-less node process and hide the fallbacks at the end of the chain.
    Project bare;
    bare.path = "/p";
    bare.name = "p";
    bare.processes.push_back(process(10, "python3", MiB));
    Project none = bare;
    none.processes.clear();

    // Without a port the role group wins over the framework, giving "1 dev server". The copy that
    // differs by port 8000 alone gives "Django" instead, so it is listening that puts the
    // framework first.
    Project roles = bare;
    roles.framework = "Django";
    ProcessRole role;
    role.group = "dev server";
    roles.processes.front().role = role;
    Project rolesWithPort = roles;
    rolesWithPort.processes.front().ports = { 8000 };
    Project kindOnly = bare;
    kindOnly.kind = "python";

    // Points at the locals above instead of copying them; they outlive the table.
    struct Case {
        const Project* project;
        QString lead;
    };
    const Case cases[] = {
        { &bare, QStringLiteral("1 process") },
        { &none, QStringLiteral("0 processes") },
        { &roles, QStringLiteral("1 dev server") },
        { &rolesWithPort, QStringLiteral("Django") },
        { &kindOnly, QStringLiteral("python") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectSubtitle::leadText(*c.project), c.lead);
}

TEST(ProjectSubtitleTest, BranchAndUptimeOnlyWhereTheyApply)
{
    // One time is used both to set the start and to ask for the text, so 125 minutes comes out as
    // exactly "2h 5m" however slowly the test runs.
    const Date now = currentDate();
    Project web = server("/home/u/web", { 5173 });
    web.processes.front().started = now - std::chrono::minutes(125);
    // Copied after the start time is set, so the missing port is what removes the uptime, not a
    // missing start.
    Project quiet = web;
    quiet.processes.front().ports.clear();

    auto parts = ProjectSubtitle::partsOf(web, now);
    EXPECT_EQ(parts.lead, QStringLiteral("Vite"));
    EXPECT_FALSE(parts.branch);
    EXPECT_EQ(parts.uptime, QStringLiteral("up 2h 5m"));
    EXPECT_FALSE(ProjectSubtitle::partsOf(quiet, now).uptime) << "no port, no uptime";

    web.branch = "feature/a-very-long-branch-name-that-will-never-fit-in-the-row";
    ProjectSubtitle subtitle;
    subtitle.setProject(web, now);
    // At 60% of the preferred width the line can't fit. The lead and the uptime must stay whole
    // and the branch gives up the space, losing its middle but keeping the "branch " prefix and
    // its last letters.
    const auto drawn = subtitle.drawnIn(subtitle.sizeHint().width() * 0.6);
    EXPECT_EQ(drawn.uptime, QStringLiteral("up 2h 5m"));
    EXPECT_EQ(drawn.lead, QStringLiteral("Vite"));
    EXPECT_TRUE(drawn.branch.startsWith(QStringLiteral("branch "))) << drawn.branch.toStdString();
    EXPECT_TRUE(drawn.branch.contains(QChar(0x2026)));
    EXPECT_TRUE(drawn.branch.endsWith(QStringLiteral("row"))) << "cut in the middle";
}

TEST(ProjectFlagsTest, ChipsInOrderWithTheirTooltips)
{
    // Carries a leak, an orphan reason and protection at once, to fix the chip order: memory
    // first, then orphan, then protected.
    Project p = server("/home/u/db", { 5432 }, 3 * GiB);
    p.leak = ServerLeak { ServerLeak::Kind::large, 0, 600 };
    p.orphan = OrphanReason::worktreeRemoved;
    p.isProtected = true;
    const auto flags = ProjectFlags::flags(p);
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags[0].text, QStringLiteral("high memory"));
    EXPECT_EQ(flags[0].help, QStringLiteral("Holding 3.22 GB, over the limit set in Settings."));
    EXPECT_EQ(flags[0].color, Palette::fair());
    EXPECT_EQ(flags[1].text, QStringLiteral("worktree removed"));
    EXPECT_EQ(flags[1].symbol, "trash");
    EXPECT_EQ(flags[2].text, QStringLiteral("protected"));
    EXPECT_EQ(flags[2].help, QStringLiteral("A database. Cleanup never stops it."));

    struct Case {
        double window;
        QString help;
    };
    // 600 MiB is 629,145,600 bytes, hence 629 MB. The window is cut down to whole units: 3599
    // seconds is 59 min and not 60, while 7200 seconds switches to hours.
    for (const Case& c : { Case { 7200, QStringLiteral("Grew by 629 MB in 2 hours.") },
             Case { 3599, QStringLiteral("Grew by 629 MB in 59 min.") } }) {
        Project growing = server("/home/u/web", { 3000 });
        growing.leak = ServerLeak { ServerLeak::Kind::growing, 600 * MiB, c.window };
        const auto one = ProjectFlags::flags(growing);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].text, QStringLiteral("leaking"));
        EXPECT_EQ(one[0].help, c.help);
    }

    // The chips become children of this widget, which deletes them when it goes out of scope, so
    // the test doesn't free them.
    QWidget parent;
    const auto chips = ProjectFlags::chips(p, &parent);
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[1]->toolTip(), flags[1].help);
    EXPECT_EQ(chips[0]->parent(), &parent);
    // A server with no leak, orphan reason or protection gets an empty list.
    EXPECT_TRUE(ProjectFlags::flags(server("/x", { 1 })).empty());
}

TEST(DetailLineTest, ContentsStartAtOneColumnWhateverTheLabel)
{
    // The column is the label width in pixels at scale 1.0: 78 for the detail style, 72 for the
    // info style.
    for (const auto& [style, column] : { std::pair { DetailLine::detailStyle(), 78 }, std::pair { DetailLine::infoStyle(), 72 } }) {
        for (double scale : { 1.0, 1.5 }) {
            // Set before the lines are built, so they are constructed at the scale under test.
            TextScale::shared().setValue(scale);
            QWidget page;
            auto* shortLine = new DetailLine(QStringLiteral("PR"), new QLabel(QStringLiteral("#12")), style, &page);
            auto* longLine = new DetailLine(QStringLiteral("A label far wider than its column"),
                new QLabel(QStringLiteral("value")), style, &page);
            shortLine->setGeometry(0, 0, 360, 20);
            longLine->setGeometry(0, 24, 360, 20);
            // The contents get their positions from layout, so the page is shown and pending
            // events are run before x() is read.
            page.resize(360, 48);
            page.show();
            QApplication::processEvents();
            // The column grows with the text scale but the spacing doesn't: at 1.5 the detail
            // content starts at 117 plus the spacing, the info content at 108 plus the spacing.
            // The long label has to meet the same number, so it may not push its content aside.
            const int expected = static_cast<int>(std::lround(column * scale + style.spacing));
            EXPECT_EQ(shortLine->content()->x(), expected) << column << " at " << scale;
            EXPECT_EQ(longLine->content()->x(), expected) << column << " at " << scale;
        }
    }
    // Restores the shared scale for tests that run later in this process. The checks above are
    // expectations, which don't leave the test on failure, so this line is still reached.
    TextScale::shared().setValue(1.0);

    DetailLine line(QStringLiteral("Folder"), new QLabel(QStringLiteral("~/Code/web")), DetailLine::infoStyle());
    line.setHelp(std::nullopt);
    EXPECT_TRUE(line.toolTip().isEmpty());
    line.setHelp(QStringLiteral("/home/u/Code/web"));
    EXPECT_EQ(line.toolTip(), QStringLiteral("/home/u/Code/web"));
}

TEST(ServerHistoryTest, CollectsUntilThreeSamplesAndShowsFiguresAtOnce)
{
    const Date now = currentDate();
    // 612 MiB is 641,728,512 bytes and reads "642 MB". The history below ends at 502 MiB at most,
    // so the figure must come from the processes and not from the newest sample.
    Project p = server("/home/u/web", { 3000 }, 612 * MiB);
    p.processes.front().cpu = 1.5;
    ServerHistory view;
    // The same view is fed again with a longer history, so this also checks that collecting turns
    // off at the third sample. The figures don't wait for it: 1.5 cores out of 10 is 15.0% even
    // with no samples.
    for (int samples : { 0, 1, 2, 3 }) {
        p.history = history(now, samples, 500 * MiB);
        view.setProject(p, CPUScale::perMac, 10);
        EXPECT_EQ(view.memoryColumn().collecting, samples < 3);
        EXPECT_EQ(view.cpuColumn().collecting, samples < 3);
        EXPECT_EQ(view.memoryColumn().value, QStringLiteral("642 MB"));
        EXPECT_EQ(view.cpuColumn().value, QStringLiteral("15.0%"));
    }
    // Found in child order, with the memory line expected first.
    const auto lines = view.findChildren<Sparkline*>();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->values().size(), 3u);
    EXPECT_EQ(lines[0]->accessibleName(), QStringLiteral("Memory over ten minutes, now 642 MB"));

    p.leak = ServerLeak { ServerLeak::Kind::growing, 100 * MiB, 600 };
    view.setProject(p, CPUScale::perMac, 10);
    EXPECT_TRUE(view.memoryLeaking());
    // The view is reused, so a leak mark left over from the previous project would show up here.
    p.leak.reset();
    view.setProject(p, CPUScale::perMac, 10);
    EXPECT_FALSE(view.memoryLeaking());
}

TEST(ServerHistoryTest, ProcessorFigurePerCoreOrPerComputer)
{
    struct Case {
        double cores;
        CPUScale scale;
        int logical;
        QString text;
    };
    // The 0.05% edge decides between "0%" and a decimal: 0.004 cores of 10 is 0.04% and reads
    // "0%", 0.006 is 0.06% and reads "0.1%". A logical count of 0 gives the same text as 1, so it
    // must not reach the division.
    const Case cases[] = {
        { 1.5, CPUScale::perMac, 10, QStringLiteral("15.0%") },
        { 1.5, CPUScale::perCore, 10, QStringLiteral("150.0%") },
        { 0.0004, CPUScale::perCore, 10, QStringLiteral("0%") },
        { 0.004, CPUScale::perMac, 10, QStringLiteral("0%") },
        { 0.006, CPUScale::perMac, 10, QStringLiteral("0.1%") },
        { 0.5, CPUScale::perMac, 0, QStringLiteral("50.0%") },
        { 0.5, CPUScale::perMac, 1, QStringLiteral("50.0%") },
    };
    for (const Case& c : cases) {
        Project p = server("/w", { 1 });
        // The load is halved between the server and a worker without a port, so the expected text
        // is reached just when both are added up.
        p.processes.front().cpu = c.cores / 2;
        p.processes.push_back(process(9, "worker", 1, {}, 1));
        p.processes.back().cpu = c.cores / 2;
        EXPECT_EQ(ServerHistory::cpuText(p, c.scale, c.logical), c.text) << c.cores << " cores on " << c.logical;
    }
}
