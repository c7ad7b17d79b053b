#include "base/Signal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tarnel;

TEST(Signal, ConnectedSlotsHearEveryEmissionUntilDisconnected)
{
    Signal<std::string> changed;
    std::vector<std::string> heard;
    auto connection = changed.connect([&](const std::string& key) { heard.push_back(key); });
    changed.send("textScale");
    {
        auto second = changed.connect([&](const std::string& key) { heard.push_back("2:" + key); });
        changed.send("idleMinutes");
    }
    changed.send("cpuScale");
    connection.disconnect();
    changed.send("ignored");
    EXPECT_EQ(heard, (std::vector<std::string> { "textScale", "idleMinutes", "2:idleMinutes", "cpuScale" }));
    EXPECT_EQ(changed.connectionCount(), 0u);
}

TEST(Signal, ASlotMayDisconnectAnotherDuringEmission)
{
    Signal<> fired;
    int secondCalls = 0;
    std::optional<Connection> second;
    auto first = fired.connect([&] { second.reset(); });
    second.emplace(fired.connect([&] { ++secondCalls; }));
    fired.send();
    EXPECT_EQ(secondCalls, 0);
}

TEST(Signal, AConnectionOutlivingItsSignalIsHarmless)
{
    Connection connection;
    {
        Signal<int> temporary;
        connection = temporary.connect([](int) { });
    }
    connection.disconnect();
    SUCCEED();
}
