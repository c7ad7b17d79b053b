/*
 * Pins down the list rules behind the settings window: which figures, panel tiles and overview
 * cards are shown, and in what order. The functions under test take a stored list and a user
 * action and return the new list, and many return nullopt when the action changes nothing. Most
 * checks are therefore plain value comparisons without a window. The reorder drop is the
 * exception: it shares the dragged item with its creator and reports moves through a callback, so
 * its steps are checked in sequence. Name parsing, port presets and page sizes close the set.
 */
#include "ui/settings/SettingsLists.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsReorderDrop.h"

#include <gtest/gtest.h>

namespace tarnel::test {
namespace {

using namespace settings;
using M = MenuBarMetric;

// A stacked item holds one to four figures. Turning one on sorts the whole list into declared
// order, while turning one off leaves the rest as stored.
TEST(SettingsLists, StackedFiguresKeepOneToFourInDeclaredOrder)
{
    struct Case {
        const char* name;
        std::vector<M> stored;
        M tapped;
        std::optional<std::vector<M>> expected;
    };
    // Nullopt means the tap is refused, as with the last figure. The fifth figure differs: the
    // list is sorted, cut after four and returned, so servers, declared last of the five, falls
    // off and the same four come back.
    const Case cases[] {
        { "nothing stored counts as CPU and memory", {}, M::gpu, std::vector<M> { M::cpu, M::memory, M::gpu } },
        { "off from the default pair", {}, M::cpu, std::vector<M> { M::memory } },
        { "on puts the list in declared order", { M::servers, M::cpu }, M::battery,
            std::vector<M> { M::cpu, M::battery, M::servers } },
        { "on from an unordered list", { M::memory, M::cpu }, M::battery, std::vector<M> { M::cpu, M::memory, M::battery } },
        { "off keeps the others' order", { M::cpu, M::memory, M::battery }, M::cpu, std::vector<M> { M::memory, M::battery } },
        { "the last figure stays", { M::memory }, M::memory, std::nullopt },
        { "a fifth is cut", { M::cpu, M::memory, M::gpu, M::network }, M::servers,
            std::vector<M> { M::cpu, M::memory, M::gpu, M::network } },
        { "off drops every copy", { M::cpu, M::gpu, M::cpu }, M::cpu, std::vector<M> { M::gpu } },
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message; EXPECT lets the remaining rows run after a
        // failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toggleStackedFigure(c.stored, c.tapped), c.expected);
    }
}

TEST(SettingsLists, FigureHelpSaysWhyATapDoesNothing)
{
    // The first flag says whether the figure is on. With the second flag false the one-figure
    // limit gives no message, even for a single stored figure.
    EXPECT_EQ(figureHelp(true, false, { M::cpu }), std::nullopt);
    // An empty list stands for CPU and memory, as in the toggle test, so turning one off still
    // leaves one and needs no explanation.
    EXPECT_EQ(figureHelp(true, true, {}), std::nullopt);
    EXPECT_EQ(figureHelp(true, true, { M::memory }), "The item always shows at least one figure.");
    EXPECT_EQ(figureHelp(false, true, { M::cpu, M::memory, M::gpu, M::network }),
        "Up to four figures fit. Turn one off first.");
    EXPECT_EQ(figureHelp(false, true, { M::cpu, M::memory }), std::nullopt);
}

TEST(SettingsLists, AutomaticFiguresModesTapsAndExample)
{
    const std::vector<M> defaults { M::memory, M::network, M::temperature, M::battery, M::servers };
    // The second argument holds the figures always shown, the third those shown automatically. A
    // figure in neither is off, and the always list wins when both hold it.
    EXPECT_EQ(autoChipMode(M::cpu, { M::cpu }, defaults), AutoChipMode::always);
    EXPECT_EQ(autoChipMode(M::memory, { M::cpu }, defaults), AutoChipMode::automatic);
    EXPECT_EQ(autoChipMode(M::gpu, { M::cpu }, defaults), AutoChipMode::off);
    EXPECT_EQ(autoChipMode(M::memory, { M::cpu, M::memory }, defaults), AutoChipMode::always)
        << "a figure shows Always whatever the list holds";

    // There is no limit of four here: adding gpu to the five defaults gives six, in declared
    // order. Turning a figure off removes each copy of it, as the doubled battery shows.
    EXPECT_EQ(toggleAutoFigure(defaults, M::gpu),
        (std::vector<M> { M::memory, M::gpu, M::network, M::temperature, M::battery, M::servers }));
    EXPECT_EQ(toggleAutoFigure({ M::servers, M::memory }, M::network), (std::vector<M> { M::memory, M::network, M::servers }));
    EXPECT_EQ(toggleAutoFigure({ M::battery, M::cpu, M::battery }, M::battery), (std::vector<M> { M::cpu }));
    EXPECT_EQ(toggleAutoFigure({ M::battery }, M::cpu), (std::vector<M> { M::cpu, M::battery }));

    // The example is the pointed figure unless that is already always shown. Next comes the first
    // automatic figure not always shown: with cpu and memory always on and memory and network
    // automatic, memory is skipped and network chosen.
    EXPECT_EQ(exampleMetric(M::gpu, { M::cpu }, defaults), M::gpu);
    EXPECT_EQ(exampleMetric(M::cpu, { M::cpu }, defaults), M::memory) << "a pointed figure does not count";
    EXPECT_EQ(exampleMetric(std::nullopt, { M::cpu, M::memory }, { M::memory, M::network }), M::network);
    // With no automatic figures the choice falls to one that is not already always shown: memory
    // beside cpu, or cpu when nothing is shown.
    EXPECT_EQ(exampleMetric(std::nullopt, { M::cpu }, {}), M::memory);
    EXPECT_EQ(exampleMetric(std::nullopt, {}, {}), M::cpu);
    // With all of these always shown, no unused figure is left to pick, and network is the fixed
    // answer.
    const std::vector<M> every { M::cpu, M::memory, M::gpu, M::network, M::temperature, M::gpuTemperature, M::battery,
        M::servers };
    EXPECT_EQ(exampleMetric(std::nullopt, every, {}), M::network);
}

TEST(SettingsLists, PanelTilesShowHideMoveAndDrop)
{
    using P = Pane;
    // The flag decides whether containers is offered. The six default tiles plus three hidden ones
    // make nine, and containers makes ten.
    EXPECT_EQ(offeredPanes(false).size(), 9u);
    EXPECT_EQ(offeredPanes(true).size(), 10u);
    EXPECT_EQ(hiddenTiles(defaultPanelTiles(), false), (std::vector<P> { P::thermals, P::projects, P::sound }));
    EXPECT_EQ(hiddenTiles(defaultPanelTiles(), true), (std::vector<P> { P::thermals, P::projects, P::containers, P::sound }));

    // A stored pane that is not offered is left out of the shown tiles but stays in the stored
    // list, so its place survives until it is offered again.
    const std::vector<P> withContainers { P::cpu, P::containers, P::memory };
    EXPECT_EQ(shownTiles(withContainers, false), (std::vector<P> { P::cpu, P::memory }));
    EXPECT_EQ(toggleTile(withContainers, P::sound), (std::vector<P> { P::cpu, P::containers, P::memory, P::sound }))
        << "a pane shown again comes last, after a stored containers";
    EXPECT_EQ(toggleTile(defaultPanelTiles(), P::network), (std::vector<P> { P::cpu, P::memory, P::disk, P::gpu, P::battery }));

    struct Move {
        const char* name;
        std::vector<P> stored;
        P pane;
        int offset;
        std::optional<std::vector<P>> expected;
    };
    // An offset counts shown tiles, not stored slots. In the last row cpu swaps with memory, the
    // next shown tile, and containers keeps its slot between them. A move past either end, or of a
    // hidden pane, gives nullopt.
    const Move moves[] {
        { "later", { P::cpu, P::memory, P::network }, P::cpu, 1, std::vector<P> { P::memory, P::cpu, P::network } },
        { "first earlier", { P::cpu, P::memory }, P::cpu, -1, std::nullopt },
        { "last later", { P::cpu, P::memory }, P::memory, 1, std::nullopt },
        { "a hidden pane", { P::cpu, P::memory }, P::sound, 1, std::nullopt },
        { "over a stored pane that is not offered", { P::cpu, P::containers, P::memory }, P::cpu, 1,
            std::vector<P> { P::memory, P::containers, P::cpu } },
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(moveTile(m.stored, false, m.pane, m.offset), m.expected);
    }

    const std::vector<P> four { P::cpu, P::memory, P::network, P::disk };
    // The dragged tile takes the index its target had. Cpu dropped on network at index 2 ends at
    // 2, behind network; disk dropped on memory at index 1 ends at 1, ahead of it. A hidden tile
    // such as sound is inserted by the same rule.
    EXPECT_EQ(dropTile(four, P::cpu, P::network), (std::vector<P> { P::memory, P::network, P::cpu, P::disk }));
    EXPECT_EQ(dropTile(four, P::disk, P::memory), (std::vector<P> { P::cpu, P::disk, P::memory, P::network }));
    EXPECT_EQ(dropTile(four, P::sound, P::memory), (std::vector<P> { P::cpu, P::sound, P::memory, P::network, P::disk }));
    EXPECT_EQ(dropTile(four, P::cpu, P::sound), std::nullopt) << "nothing drops onto a hidden square";
    EXPECT_EQ(dropTile(four, P::cpu, P::cpu), std::nullopt);
}

TEST(SettingsLists, OverviewOrderOnlyPermutes)
{
    using Me = Metric;
    // The expected lists rest on the default order cpu, memory, gpu, disk, network, battery;
    // changing that default means changing them too.
    const auto& order = defaultOverviewOrder();
    EXPECT_EQ(moveCard(order, Me::gpu, -1), (std::vector<Me> { Me::cpu, Me::gpu, Me::memory, Me::disk, Me::network, Me::battery }));
    EXPECT_EQ(moveCard(order, Me::battery, 1), std::nullopt);
    EXPECT_EQ(moveCard(order, Me::cpu, -1), std::nullopt);
    // Cards follow the tiles' index rule: cpu dropped on disk at index 3 ends at index 3, and the
    // cards between move up one.
    EXPECT_EQ(dropCard(order, Me::cpu, Me::disk),
        (std::vector<Me> { Me::memory, Me::gpu, Me::disk, Me::cpu, Me::network, Me::battery }));
    EXPECT_EQ(dropCard(order, Me::battery, Me::memory),
        (std::vector<Me> { Me::cpu, Me::battery, Me::memory, Me::gpu, Me::disk, Me::network }));
    EXPECT_EQ(dropCard(order, Me::gpu, Me::gpu), std::nullopt);
}

TEST(SettingsLists, ReorderDropMovesOnEntryOnlyForItsOwnCardsDrag)
{
    // Shared between the test and the drop target: it holds the item being dragged, and empty
    // means no drag of this kind is under way.
    auto dragging = std::make_shared<std::optional<Pane>>();
    std::vector<std::pair<Pane, Pane>> moves;
    const SettingsReorderDrop<Pane> onMemory(Pane::memory, dragging,
        [&](const Pane& dragged, const Pane& target) { moves.emplace_back(dragged, target); });
    EXPECT_FALSE(onMemory.validate()) << "text from elsewhere is refused";
    onMemory.entered();
    EXPECT_TRUE(moves.empty());
    *dragging = Pane::memory;
    onMemory.entered();
    EXPECT_TRUE(moves.empty()) << "over its own cell nothing moves";
    *dragging = Pane::cpu;
    // The move happens on entering the cell, so the order already changes while the pointer is
    // down. Performing the drop only clears the shared item and reports success.
    ASSERT_TRUE(onMemory.validate());
    onMemory.entered();
    EXPECT_EQ(moves, (std::vector<std::pair<Pane, Pane>> { { Pane::cpu, Pane::memory } }));
    EXPECT_TRUE(onMemory.perform());
    EXPECT_FALSE(dragging->has_value());
    EXPECT_EQ(moves.size(), 1u) << "the release moves nothing more";
}

TEST(SettingsLists, ProtectedNamesSplitAtAnyWhiteSpaceAndCommas)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
    };
    // Names are lower-cased, and runs of separators yield no empty names. The no-break space takes
    // two bytes in UTF-8, so a test of single bytes for white space would miss it.
    const Case cases[] {
        { "commas and spaces", "Postgres, Redis-Server  mongod", { "postgres", "redis-server", "mongod" } },
        { "doubled commas", "Postgres  redis-server,,MongoD", { "postgres", "redis-server", "mongod" } },
        { "a pasted tab and line break", "postgres\tredis-server\nmongod\r\n", { "postgres", "redis-server", "mongod" } },
        { "a no-break space", "postgres\u00a0mysqld", { "postgres", "mysqld" } },
        { "only separators", " , ,\t", {} },
        { "duplicates stay", "redis-server, redis-server", { "redis-server", "redis-server" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseProtectedNames(c.text), c.expected);
    }
    // The joined form uses a comma and a space, which the parser splits again into the same names.
    EXPECT_EQ(joinProtectedNames({ "postgres", "mongod" }), "postgres, mongod");
}

TEST(SettingsLists, PortPresetsMatchExactly)
{
    // Both ends must belong to the same preset. 3000 and 65535 each occur in one, but not
    // together, so that pair selects nothing.
    EXPECT_EQ(selectedPreset(1, 49151), (PortPreset { 1, 49151 }));
    EXPECT_EQ(selectedPreset(3000, 49151), (PortPreset { 3000, 49151 }));
    EXPECT_EQ(selectedPreset(1, 65535), (PortPreset { 1, 65535 }));
    EXPECT_EQ(selectedPreset(3000, 65535), std::nullopt);
    EXPECT_EQ(selectedPreset(1024, 9000), std::nullopt);
}

TEST(SettingsLists, PageSizeRule)
{
    // The width is 640 times the text scale: 640 × 1.15 = 736 and 640 × 1.3 = 832.
    EXPECT_EQ(SettingsPage::pageWidth(1.0), 640);
    EXPECT_EQ(SettingsPage::pageWidth(1.15), 736);
    EXPECT_EQ(SettingsPage::pageWidth(1.3), 832);
    // The cap is the available height less 110, but at least 420: 1000 gives 890, 500 would give
    // 390 and is raised, and 530 is where both rules meet. Without a known height it is 710.
    EXPECT_EQ(SettingsPage::heightCap(1000), 890);
    EXPECT_EQ(SettingsPage::heightCap(500), 420);
    EXPECT_EQ(SettingsPage::heightCap(530), 420);
    EXPECT_EQ(SettingsPage::heightCap(std::nullopt), 710);
}

} // namespace
} // namespace tarnel::test
