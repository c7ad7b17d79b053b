#include "platform/desktop/ColorScheme.h"

#include "platform/desktop/FakePortalTest.h"

#include <QDBusMessage>

namespace tarnel::test {
namespace {

class ColorSchemeTest : public FakePortalTest {
protected:
    void setScheme(uint scheme)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(PortalName, PortalPath, QStringLiteral("org.tarnel.Test"),
            QStringLiteral("SetColorScheme"));
        call << scheme;
        ASSERT_EQ(bus->call(call).type(), QDBusMessage::ReplyMessage);
    }
};

// The desktop's light or dark setting, read once and followed: the portal announces each
// change until one reaches the reader (the bus learns of its wish for the signal only after a while).
TEST_F(ColorSchemeTest, ReadsAndFollowsTheDesktopsSetting)
{
    using Scheme = ColorScheme::Scheme;
    setScheme(1);
    ColorScheme reader(*bus);
    ASSERT_TRUE(spinPortalUntil([&] { return reader.scheme() == Scheme::dark; }));
    auto announceUntil = [&](uint value, Scheme expected) {
        return spinPortalUntil([&] {
            setScheme(value);
            return spinPortalUntil([&] { return reader.scheme() == expected; }, 200);
        });
    };
    EXPECT_TRUE(announceUntil(2, Scheme::light));
    EXPECT_TRUE(announceUntil(0, Scheme::noPreference));
}

} // namespace
} // namespace tarnel::test
