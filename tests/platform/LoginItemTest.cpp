/*
 * Covers the autostart entry that starts the program at login, and the choice of measurement
 * system from a locale name. The entry tests register and unregister in a temporary folder and
 * then look at the file itself: its text, its mode and what happens to a link in its place.
 * Quoting of the program path is tested on the generated text alone.
 */
#include "platform/LoginItem.h"
#include "platform/MeasurementLocale.h"

#include "base/AtomicFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnel;

TEST(LoginItem, RegisterWritesAnAutostartEntryAndUnregisterRemovesIt)
{
    test::TempDir dir;
    LoginItem item(dir / "autostart", "/opt/tarnel/bin/tarnel");
    EXPECT_FALSE(item.isEnabled());
    // The result converts to true on failure, so EXPECT_FALSE here means that the entry was
    // written.
    EXPECT_FALSE(item.registerItem());
    EXPECT_TRUE(item.isEnabled());
    std::error_code error;
    const std::string text = readFile(dir / "autostart" / "tarnel.desktop", error);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    // The line breaks at both ends of the searched text make it match a whole line, so nothing may
    // stand before the key or after the closing quote.
    EXPECT_NE(text.find("\nExec=env TARNEL_BACKGROUND=1 \"/opt/tarnel/bin/tarnel\"\n"), std::string::npos);
    EXPECT_FALSE(item.unregisterItem());
    EXPECT_FALSE(item.isEnabled());
    EXPECT_FALSE(item.unregisterItem()); // nothing to remove is no failure

    // The file exists here and still counts as disabled, so isEnabled() has to read the entry and
    // not just test for its presence.
    dir.write("autostart/tarnel.desktop", "[Desktop Entry]\nExec=x\nHidden=true\n");
    EXPECT_FALSE(item.isEnabled());
}

// The entry is the user's alone and is never written through a link in its place.
TEST(LoginItem, TheEntryIsPrivateAndReplacesALinkInItsPlace)
{
    test::TempDir dir;
    // With a mask of 022, files and folders created with the usual modes would come out as 0644
    // and 0755, so 0600 and 0700 below show that the modes were asked for. The mask belongs to the
    // whole process and is put back before any check can leave the test.
    const mode_t saved = ::umask(022);
    LoginItem item(dir / "config/autostart", "/opt/tarnel/bin/tarnel");
    EXPECT_FALSE(item.registerItem());
    ::umask(saved);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "config/autostart/tarnel.desktop").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const char* folder : { "config", "config/autostart" }) {
        ASSERT_EQ(::lstat((dir / folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // The link is replaced by a regular file: writing through it would have changed the text of
    // its target.
    const auto victim = dir.write("victim", "keep");
    std::filesystem::remove(dir / "config/autostart/tarnel.desktop");
    std::filesystem::create_symlink(victim, dir / "config/autostart/tarnel.desktop");
    EXPECT_FALSE(item.registerItem());
    std::error_code error;
    EXPECT_EQ(readFile(victim, error), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "config/autostart/tarnel.desktop"));
    EXPECT_TRUE(item.isEnabled());
}

TEST(LoginItem, ExecQuotesAwkwardPathsAndRefusesUnwritableOnes)
{
    struct Case {
        const char* name;
        std::string path;
        std::string exec; // empty: refused
    };
    // Two layers of escaping apply, one for the quoted argument and one for the string value in
    // the file. A single backslash in the path becomes two and then four, and "$" becomes "\$" and
    // then "\\$". A percent sign is doubled once, so "%u" is not taken as a field code. A line
    // break is refused because it would begin a second key.
    const Case cases[] = {
        { "spaces", "/home/a b/tarnel", R"("/home/a b/tarnel")" },
        { "shell characters", "/x/$HOME`id`/t\"q", R"("/x/\\$HOME\\`id\\`/t\\"q")" },
        { "backslash", "/x/a\\b", R"("/x/a\\\\b")" },
        { "field code", "/x/100%u", R"("/x/100%%u")" },
        { "line break", "/x/a\nExec=evil", "" },
        { "relative", "tarnel", "" },
        { "empty", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code error;
        const std::string entry = LoginItem::desktopEntry(c.path, error);
        if (c.exec.empty()) {
            EXPECT_EQ(error, std::errc::invalid_argument);
            EXPECT_TRUE(entry.empty());
        } else {
            EXPECT_FALSE(error);
            EXPECT_NE(entry.find("\nExec=env TARNEL_BACKGROUND=1 " + c.exec + "\n"), std::string::npos) << entry;
        }
    }
}

TEST(MeasurementLocale, USTerritoriesUseTheUSSystem)
{
    struct Case {
        const char* locale;
        bool us;
    };
    // The territory is what follows "_" up to a "." or "@", and it must match as a whole: "en_USA"
    // is not "US", and "en" has no territory at all.
    const Case cases[] = {
        { "en_US.UTF-8", true },
        { "es_US", true },
        { "en_LR.UTF-8", true },
        { "my_MM", true },
        { "en_US@euro", true },
        { "en_GB.UTF-8", false },
        { "de_DE.UTF-8", false },
        { "C", false },
        { "C.UTF-8", false },
        { "POSIX", false },
        { "en", false },
        { "", false },
        { "en_USA", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(usesUSMeasurementSystem(c.locale), c.us);
    }
}
