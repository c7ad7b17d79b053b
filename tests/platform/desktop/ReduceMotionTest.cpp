#include "platform/desktop/ReduceMotion.h"

#include "platform/desktop/FakePortalTest.h"

#include <QDBusMessage>

namespace tarnel::test {
namespace {

class ReduceMotionTest : public FakePortalTest {
protected:
    void setAnimations(bool enabled)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(PortalName, PortalPath, QStringLiteral("org.tarnel.Test"),
            QStringLiteral("SetAnimations"));
        call << enabled;
        ASSERT_EQ(bus->call(call).type(), QDBusMessage::ReplyMessage);
    }
};

TEST_F(ReduceMotionTest, ReadsTheDesktopsWish)
{
    setAnimations(false);
    ReduceMotion reader(*bus);
    QList<bool> seen;
    QObject::connect(&reader, &ReduceMotion::changed, [&](bool reduce) { seen << reduce; });
    ASSERT_TRUE(spinPortalUntil([&] { return reader.reduceMotion(); }));
    EXPECT_EQ(seen, QList<bool> { true });
}

TEST_F(ReduceMotionTest, FollowsTheDesktopWhenItChangesItsWish)
{
    ReduceMotion reader(*bus);
    QList<bool> seen;
    QObject::connect(&reader, &ReduceMotion::changed, [&](bool reduce) { seen << reduce; });
    // The bus learns which signals the reader wants only after a while: the
    // portal announces the setting again until one reaches it. The reader
    // asks once, so turning back can only come from an announcement.
    auto announceUntil = [&](bool enabled) {
        return spinPortalUntil([&] {
            setAnimations(enabled);
            return spinPortalUntil([&] { return reader.reduceMotion() == !enabled; }, 200);
        });
    };
    // A retried announcement can reach the reader after a later one, so the reader may pass
    // through a wish twice: what counts is that it reported each change and ends where the
    // desktop is.
    ASSERT_TRUE(announceUntil(false));
    ASSERT_TRUE(announceUntil(true));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.contains(true));
    EXPECT_FALSE(seen.last());
    for (qsizetype i = 1; i < seen.size(); ++i)
        EXPECT_NE(seen[i], seen[i - 1]) << "a change is reported only when the wish changes";
}

} // namespace
} // namespace tarnel::test
