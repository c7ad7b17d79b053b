#include "platform/UserDefaults.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

struct ReadCase {
    const char* name;
    const char* storedJson;
    std::optional<bool> boolValue;
    std::optional<int64_t> integer;
    std::optional<double> number;
    bool flag;
    std::optional<std::string> string;
};

} // namespace

TEST(UserDefaults, TypedAndTextualReadsFollowTheStoredType)
{
    const ReadCase cases[] = {
        { "true Boolean", "true", true, std::nullopt, std::nullopt, true, std::nullopt },
        { "false Boolean", "false", false, std::nullopt, std::nullopt, false, std::nullopt },
        { "whole number", "30", std::nullopt, 30, 30.0, true, "30" },
        { "one", "1", true, 1, 1.0, true, "1" },
        { "zero", "0", false, 0, 0.0, false, "0" },
        { "whole double", "3.0", std::nullopt, 3, 3.0, true, "3.0" },
        { "fraction", "30.5", std::nullopt, std::nullopt, 30.5, true, "30.5" },
        { "text YES", "\"YES\"", std::nullopt, std::nullopt, std::nullopt, true, "YES" },
        { "text true", "\"true\"", std::nullopt, std::nullopt, std::nullopt, true, "true" },
        { "text no", "\"no\"", std::nullopt, std::nullopt, std::nullopt, false, "no" },
        { "text 007", "\"  -007\"", std::nullopt, std::nullopt, std::nullopt, true, "  -007" },
        { "text 000", "\"000\"", std::nullopt, std::nullopt, std::nullopt, false, "000" },
        { "array", "[1,2]", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt },
        { "huge unsigned", "18446744073709551615", std::nullopt, std::nullopt, 1.8446744073709552e19, true,
            "18446744073709551615" },
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("defaults.json", std::string("{\"k\":") + c.storedJson + "}");
        UserDefaults defaults(dir / "defaults.json");
        EXPECT_EQ(defaults.boolValue("k"), c.boolValue);
        EXPECT_EQ(defaults.integerValue("k"), c.integer);
        EXPECT_EQ(defaults.doubleValue("k"), c.number);
        EXPECT_EQ(defaults.flag("k"), c.flag);
        EXPECT_EQ(defaults.string("k"), c.string);
    }
    UserDefaults empty(dir / "none.json");
    EXPECT_FALSE(empty.flag("missing"));
    EXPECT_FALSE(empty.integerValue("missing"));
}

TEST(UserDefaults, ArraysAndDictionariesReadOnlyWhenWellTyped)
{
    test::TempDir dir;
    dir.write("d.json", R"({"names":["cpu","memory"],"mixed":["cpu",3],"map":{"a":1.5},"text":"x"})");
    UserDefaults defaults(dir / "d.json");
    EXPECT_EQ(defaults.stringArray("names"), (std::vector<std::string> { "cpu", "memory" }));
    EXPECT_FALSE(defaults.stringArray("mixed"));
    EXPECT_FALSE(defaults.stringArray("text"));
    ASSERT_TRUE(defaults.dictionary("map"));
    EXPECT_EQ(defaults.dictionary("map")->at("a"), 1.5);
    EXPECT_FALSE(defaults.dictionary("names"));
}

TEST(UserDefaults, WritesThroughAndKeepsWhatAnotherProcessWrote)
{
    test::TempDir dir;
    auto file = dir / "cfg/defaults.json";
    UserDefaults app(file);
    app.set("idleMinutes", 45);
    UserDefaults cli(file);
    EXPECT_EQ(cli.integerValue("idleMinutes"), 45);
    cli.set("textScale", 1.25);
    app.set("showInDock", true);
    UserDefaults fresh(file);
    EXPECT_EQ(fresh.integerValue("idleMinutes"), 45);
    EXPECT_EQ(fresh.doubleValue("textScale"), 1.25);
    EXPECT_EQ(fresh.boolValue("showInDock"), true);
    fresh.remove("idleMinutes");
    UserDefaults after(file);
    EXPECT_FALSE(after.contains("idleMinutes"));
}

TEST(UserDefaults, ACorruptFileIsMovedAsideAndTheStoreStartsEmpty)
{
    test::TempDir dir;
    auto file = dir.write("defaults.json", "{ not json");
    UserDefaults defaults(file);
    EXPECT_TRUE(defaults.keys().empty());
    bool keptAside = false;
    for (auto& entry : std::filesystem::directory_iterator(dir.path()))
        keptAside = keptAside || entry.path().filename().string().starts_with("defaults.json.corrupt-");
    EXPECT_TRUE(keptAside);
    defaults.set("idleMinutes", 10);
    EXPECT_EQ(UserDefaults(file).integerValue("idleMinutes"), 10);
}
