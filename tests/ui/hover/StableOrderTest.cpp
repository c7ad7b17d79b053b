/*
 * Checks that a list keeps its shown order while frozen and for a grace period afterwards, then
 * takes the live order. StableOrder gets the live rows and a frozen flag on each call and returns
 * the rows to show; MenuTracking supplies such a flag from open menus. The grace runs on real
 * time, so those tests wait.
 */
#include "ui/hover/MenuTracking.h"
#include "ui/hover/StableOrder.h"

#include "ui/hover/WaitFor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>

using namespace tarnel;
using tarnel::test::waitFor;

namespace {

// Identity is the first character only, so "A1" and "A3" are the same row with changed content.
std::vector<std::string> apply(StableOrder<std::string>& order, std::vector<std::string> rows, bool frozen)
{
    return order.apply(std::move(rows), frozen, [](const std::string& row) { return row.substr(0, 1); });
}

using Rows = std::vector<std::string>;


} // namespace

TEST(StableOrderTest, HeldOrderKeepsRecordedRowsAndPutsNewOnesAfter)
{
    struct Case {
        const char* name;
        Rows recorded;
        Rows live;
        Rows shown;
    };
    // Rows come back with their live content. In the repeated case A3 and A4 both take the place
    // of the first recorded A, ahead of B, though B leads the live list.
    const Case cases[] = {
        { "a row gone, a row new", { "A", "B", "C" }, { "D", "C", "A" }, { "A", "C", "D" } },
        { "new rows keep their live order", { "A", "B" }, { "E", "B", "D", "A" }, { "A", "B", "E", "D" } },
        { "repeated identity", { "A1", "B", "A2" }, { "B", "A3", "A4" }, { "A3", "A4", "B" } },
        { "empty", {}, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StableOrder<std::string> order;
        EXPECT_EQ(apply(order, c.recorded, false), c.recorded);
        EXPECT_EQ(apply(order, c.live, true), c.shown);
    }
    StableOrder<std::string> first;
    EXPECT_EQ(apply(first, { "B", "A" }, true), (Rows { "B", "A" })); // frozen at once: recorded as given
    EXPECT_EQ(apply(first, { "A", "B" }, true), (Rows { "B", "A" }));
}

TEST(StableOrderTest, GraceHoldsAfterTheFreezeAndANewFreezeCancelsTheRelease)
{
    StableOrder<std::string> order;
    order.grace = 0.2;
    int released = 0;
    QObject::connect(&order, &StableOrderState::releasedChanged, [&] { ++released; });
    apply(order, { "A", "B" }, false);
    apply(order, { "B", "A" }, true);
    EXPECT_EQ(apply(order, { "B", "A" }, false), (Rows { "A", "B" })); // the call ending the freeze still holds
    EXPECT_TRUE(order.isLingering());
    EXPECT_EQ(apply(order, { "B", "A" }, true), (Rows { "A", "B" })); // frozen again within the grace
    // The condition is never true, so this waits the full 300 ms, longer than the 0.2 s grace the
    // new freeze cancelled.
    waitFor([] { return false; }, 300);
    EXPECT_EQ(released, 0);
    apply(order, { "B", "A" }, false);
    EXPECT_TRUE(waitFor([&] { return released == 1; }, 5000));
    EXPECT_EQ(order.released(), 1);
    EXPECT_EQ(apply(order, { "B", "A" }, false), (Rows { "B", "A" }));

    // Allocated by hand so it can be destroyed in the middle of its 0.05 s grace; the 100 ms wait
    // then passes the moment of release.
    auto* gone = new StableOrder<std::string>;
    gone->grace = 0.05;
    apply(*gone, { "A" }, true);
    apply(*gone, { "A" }, false);
    delete gone; // its release never fires
    waitFor([] { return false; }, 100);
}

TEST(StableOrderTest, MenuTrackingHoldsWhileAnyMenuIsOpen)
{
    auto& tracking = MenuTracking::shared();
    int changed = 0;
    QObject::connect(&tracking, &MenuTracking::isOpenChanged, [&] { ++changed; });
    QMenu parent;
    QMenu* sub = parent.addMenu("More");
    sub->addAction("x");
    parent.popup(QPoint(10, 10));
    EXPECT_TRUE(tracking.isOpen());
    sub->popup(QPoint(50, 10));
    sub->hide(); // a closing submenu leaves the parent's hold
    EXPECT_TRUE(tracking.isOpen());
    parent.hide();
    EXPECT_FALSE(tracking.isOpen());
    // One change for the first menu opening and one for the last closing; the submenu adds none.
    EXPECT_EQ(changed, 2);
}
