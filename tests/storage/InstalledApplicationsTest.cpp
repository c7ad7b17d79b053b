/*
 * Checks how installed applications are found, described, tied to their related folders and, once
 * gone, turned into leftovers. Most scans run on one shared fixture that writes menu entries,
 * AppImages and data folders into a temporary tree and points the scan input at them. Versions and
 * package names come from a fake, so results don't depend on the tools of the machine. The
 * leftover tests scan twice: the applications of the first scan are remembered, their files
 * removed, and the remembered list is passed to the next scan. Smaller tests feed text straight to
 * the parsers and to the rules for ids and menu entries.
 */
#include "storage/InstalledApplications.h"

#include "StorageHomeTree.h"
#include "storage/ItemMeasurement.h"
#include "storage/StorageItemCoding.h"
#include "storage/StorageError.h"
#include "storage/StorageSafety.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnel;

namespace {

// Answers version and package questions from fixed data. An application missing from the map has
// no known package, so a test must fill the map before scanning if it wants sizes taken from a
// package list.
class FixedVersions : public ApplicationVersions {
public:
    std::map<std::string, std::string> packages; // desktop file → package
    std::string versionOf(const ApplicationBundle& bundle) override
    {
        // Hands back the version that the scan itself put into the bundle, with a dash when there
        // was none. This lets a test see whether X-AppImage-Version was read.
        if (bundle.origin == ApplicationOrigin::appImage)
            return bundle.appImageVersion.value_or("\u2014");
        return bundle.origin == ApplicationOrigin::package ? "2.0-1" : "\u2014";
    }
    std::optional<std::string> packageOf(const ApplicationBundle& bundle) override
    {
        auto found = packages.find(bundle.path);
        return found == packages.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

// The extra text goes after the Exec line and has to end with a newline of its own, since nothing
// is added behind it.
std::string desktop(const std::string& name, const std::string& extra = "")
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\n" + extra;
}

// The tree that the tests share. The path members are initialised from t, so t must stay declared
// before them.
struct Apps {
    test::HomeTree t;
    FixedVersions versions;
    std::string system = t.root() + "/usr/share/applications";
    std::string local = t.home + "/.local/share/applications";
    std::string flatpak = t.home + "/.local/share/flatpak/exports/share/applications";

    Apps()
    {
        t.write(system + "/org.example.Editor.desktop", desktop("Editor"));
        // The names are picked for the sort: compared as plain text "Tool 10" would precede "Tool
        // 2", while the expected list counts the digits as numbers.
        t.write(system + "/tool2.desktop", desktop("Tool 10"));
        t.write(system + "/tool1.desktop", desktop("Tool 2"));
        t.write(system + "/snappy_snappy.desktop", desktop("Snappy", "X-SnapInstanceName=snappy\n"));
        t.write(flatpak + "/org.example.Flat.desktop", desktop("Flat", "X-Flatpak=org.example.Flat\n"));
        t.write(local + "/helper.desktop", desktop("Helper", "NoDisplay=true\n"));
        foo = t.appImage("Applications/Foo-1.2.3-x86_64.AppImage", 8192);
        // The helper writes the name as the command, so the ten characters of "Foo Studio" after
        // "Exec=" are swapped for the AppImage's path. The offset can be taken from a second
        // string because the extra text follows the Exec line and doesn't shift it.
        t.write(local + "/appimagekit-foo.desktop",
            desktop("Foo Studio", "X-AppImage-Version=1.2.3\n").replace(desktop("Foo Studio").find("Exec=") + 5,
                10, foo + "\n"));
        barista = t.appImage("Applications/tools/Barista_2.0.AppImage");
        t.write("Applications/notes.txt", "not an app");
        // Has the right suffix but no executable bit, which alone must keep it out of the list.
        t.write("Applications/Plain.AppImage", "not executable");
        // Related data.
        t.write(".cache/org.example.Editor/blob", std::string(300, 'c'));
        // Differs from the editor's id in case and has a further part at the end, so it is a match
        // by file name and not by exact id.
        t.write(".config/org.example.editor.prefs/x", "h");
        t.write(".config/Editor/settings.ini", "s");
        t.write(".var/app/org.example.Editor/data", "d");
        t.write(".local/share/Vendor/Editor/db", "d");
        // Looks just like the Vendor/Editor folder above, but lies under keyrings, which must not
        // be searched for application data.
        t.write(".local/share/keyrings/Editor/secret", "k");
        t.folder("elsewhere");
        // A linked folder can lead anywhere, so it has to be reported as an issue of Barista and
        // not be measured or offered.
        std::filesystem::create_directory_symlink(t.home + "/elsewhere", t.home + "/.config/barista");
        // A removed application's data.
        t.write(".cache/org.example.Gone/x", std::string(50, 'g'));
        t.write(".var/app/org.example.Gone/y", "y");
    }

    // Returns an input that holds a pointer to this fixture's versions, so the fixture must
    // outlive the scans that use it. Tests change single fields of the returned copy.
    ApplicationScanInput input()
    {
        ApplicationScanInput in;
        // The folder for entries of the user comes first, ahead of the system and Flatpak ones.
        in.desktopFolders = { local, system, flatpak };
        in.home = t.home;
        in.versions = &versions;
        in.desktops = { "XFCE" };
        in.dpkgInfo = t.root() + "/var/lib/dpkg/info";
        in.snapRoot = t.root() + "/snap";
        return in;
    }
    // Returns the first application of that name, or null. The pointer leads into the result's
    // vector and dies when the result is reassigned, so look it up again after another scan.
    const InstalledApplication* find(const StorageScanResult& r, const std::string& name)
    {
        for (const auto& a : r.apps) {
            if (a.name == name)
                return &a;
        }
        return nullptr;
    }
    std::string foo, barista;
};

// Maps the paths of an application's items to their notes, where an empty optional means that
// nothing blocks the item.
std::map<std::string, std::optional<std::string>> notesOf(const InstalledApplication& app)
{
    std::map<std::string, std::optional<std::string>> out;
    for (const auto& i : app.items)
        out[i.url] = i.blockedReason;
    return out;
}

} // namespace

TEST(InstalledApplications, DesktopEntriesAndAppImagesWithTheirReasons)
{
    Apps a;
    std::vector<std::pair<int64_t, std::string>> progress;
    auto in = a.input();
    in.progress = [&](int64_t n, const std::string& name) { progress.emplace_back(n, name); };
    const auto r = scanInstalledApplications(in);
    EXPECT_TRUE(r.issues.empty()) << r.issues.front();
    std::vector<std::string> names;
    for (const auto& app : r.apps)
        names.push_back(app.name);
    // The helper hidden from menus is no app of this list.
    EXPECT_EQ(names, (std::vector<std::string> { "Barista", "Editor", "Flat", "Foo Studio", "Snappy", "Tool 2",
                         "Tool 10" }));
    // One report for each of the seven listed applications; the hidden helper isn't counted.
    EXPECT_EQ(progress.size(), 7u);

    struct Expect {
        std::string name, id, version;
        std::optional<std::string> reason;
    };
    // An empty reason marks an application that can be removed here. Foo Studio takes its id from
    // its menu entry's file name, while Barista has no entry and gets one from its own file name.
    // The "2.0" in that file name isn't used as a version.
    const Expect expected[] = {
        { "Barista", "barista", "\u2014", std::nullopt },
        { "Foo Studio", "appimagekit-foo", "1.2.3", std::nullopt },
        { "Editor", "org.example.Editor", "2.0-1", "System application \u2014 manage it with the package manager" },
        { "Flat", "org.example.Flat", "\u2014", "System application \u2014 manage it with Flatpak" },
        { "Snappy", "snappy_snappy", "\u2014", "System application \u2014 manage it with snap" },
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto* app = a.find(r, e.name);
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->bundleID, e.id);
        EXPECT_EQ(app->version, e.version);
        EXPECT_EQ(app->protectedReason, e.reason);
    }
    const auto* foo = a.find(r, "Foo Studio");
    // The application itself comes first and its menu entry second; the checks below rely on that
    // order.
    ASSERT_EQ(foo->items.size(), 2u);
    EXPECT_EQ(foo->items[0].kind, StorageKind::application);
    EXPECT_EQ(foo->items[0].bytes, 8192u);
    EXPECT_EQ(foo->url, a.foo);
    // Its menu entry goes with it.
    EXPECT_EQ(foo->items[1].url, a.local + "/appimagekit-foo.desktop");
    EXPECT_EQ(foo->companions, std::vector<std::string> { a.local + "/appimagekit-foo.desktop" });
}

TEST(InstalledApplications, RelatedFilesCarryTheirReviewNotes)
{
    Apps a;
    const auto r = scanInstalledApplications(a.input());
    const auto* editor = a.find(r, "Editor");
    ASSERT_NE(editor, nullptr);
    const std::string h = a.t.home;
    // Only the folder named exactly like the id has no note. Matches by name, by vendor folder or
    // in .var/app are less certain or hold more than a cache, so they carry one.
    const std::map<std::string, std::optional<std::string>> expected {
        { a.system + "/org.example.Editor.desktop", std::nullopt },
        { h + "/.cache/org.example.Editor", std::nullopt },
        { h + "/.config/org.example.editor.prefs", std::string(FilenameNote) },
        { h + "/.config/Editor", std::string(FilenameNote) },
        { h + "/.var/app/org.example.Editor", std::string(ContainerNote) },
        { h + "/.local/share/Vendor/Editor", std::string(ProductNote) },
    };
    EXPECT_EQ(notesOf(*editor), expected); // the key ring is never searched below
    // The 304 is the 300-byte cache blob plus one byte each from the prefs, Editor, .var/app and
    // Vendor folders. The byte under keyrings would make it 305.
    EXPECT_EQ(editor->totalBytes(), std::filesystem::file_size(a.system + "/org.example.Editor.desktop") + 304);
    EXPECT_TRUE(editor->isComplete());

    const auto* barista = a.find(r, "Barista");
    ASSERT_NE(barista, nullptr);
    // The link is reported on the application it belongs to. The scan as a whole has no issue from
    // it, so leftovers elsewhere aren't suppressed.
    ASSERT_EQ(barista->issues.size(), 1u);
    EXPECT_EQ(barista->issues[0], "Skipped linked or inaccessible location: " + h + "/.config/barista");
}

TEST(InstalledApplications, LeftoversSharedFilesAndIgnoredApps)
{
    Apps a;
    auto in = a.input();
    // Only the first record may yield leftovers. The second names a path that still exists, and
    // the third an id that is still installed under another path, so neither counts as gone.
    in.known = { { a.t.home + "/Applications/Gone.AppImage", "org.example.Gone", "Gone", {} },
        { a.foo, "org.example.Moved", "Moved", {} }, { "/nowhere/Editor.AppImage", "org.example.Editor", "Editor", {} } };
    // Ignoring a folder hides the applications whose entries lie in it, so Flat disappears without
    // being ignored by name.
    in.ignored = { a.flatpak };
    // A second entry named like the editor shares its settings folder.
    a.t.write(a.local + "/editor-copy.desktop", desktop("Editor"));
    const auto r = scanInstalledApplications(in);
    EXPECT_EQ(a.find(r, "Flat"), nullptr);
    ASSERT_EQ(r.leftovers.size(), 2u);
    EXPECT_EQ(r.leftovers[0].url, a.t.home + "/.cache/org.example.Gone");
    EXPECT_EQ(r.leftovers[0].ownerBundleID, "org.example.Gone");
    EXPECT_EQ(r.leftovers[0].blockedReason, std::nullopt);
    EXPECT_EQ(r.leftovers[1].url, a.t.home + "/.var/app/org.example.Gone");
    EXPECT_EQ(r.leftovers[1].blockedReason, std::string(ContainerNote));
    int shared = 0;
    // Two applications are now called Editor and find() would return just the first, so the loop
    // goes through all of them and counts.
    for (const auto& app : r.apps) {
        for (const auto& item : app.items) {
            if (item.url == a.t.home + "/.config/Editor") {
                EXPECT_EQ(item.blockedReason, "Shared by multiple installed copies of this app");
                ++shared;
            }
        }
    }
    EXPECT_EQ(shared, 2);

    // Any issue in the walk suppresses the leftovers.
    std::filesystem::create_directory_symlink(a.t.home + "/elsewhere", a.t.home + "/linked");
    // The folder exists but is reached through a link, so it isn't read. An application in an
    // unread folder could still own the data, and for that reason the leftovers of Gone are no
    // longer offered.
    in.appImageFolder = a.t.home + "/linked/Applications";
    a.t.folder("elsewhere/Applications");
    const auto failed = scanInstalledApplications(in);
    EXPECT_EQ(failed.issues, std::vector<std::string> { "Couldn't read " + in.appImageFolder });
    EXPECT_TRUE(failed.leftovers.empty());
}

TEST(InstalledApplications, OnlyAnAppImageIsRemovableAsAnApplication)
{
    Apps a;
    auto index = makeApplicationIndex({ a.local, a.system });
    // The context keeps plain pointers to the versions and the index, so both must live as long as
    // it is used. Its values are positional and follow the struct's field order.
    ApplicationReadContext context { a.t.home, std::string(OwnApplicationId), {}, &a.versions, index.get(), nullptr, "/var/lib/dpkg/info", "/snap" };
    StorageSafetyContext safety;
    safety.home = a.t.home;
    // Only a StorageError counts as a refusal. Another kind of exception escapes and fails the
    // test instead of passing as one.
    auto refused = [&](const StorageItem& item) {
        try {
            verifyRemovable(item, {}, &safety);
            return false;
        } catch (const StorageError&) {
            return true;
        }
    };
    const auto barista = readInstalledApplication(a.barista, a.t.home + "/Applications", context);
    EXPECT_FALSE(refused(barista.items[0]));
    const auto editor = readInstalledApplication(a.system + "/org.example.Editor.desktop", a.system, context);
    // The item is of the application kind, but its path is a menu entry. Deleting that would leave
    // the packaged program in place, so it is refused.
    EXPECT_TRUE(refused(editor.items[0]));
    // A file that lost its executable bit is no longer an AppImage.
    ::chmod(a.barista.c_str(), 0644);
    // The item was read while the file was still executable. The refusal shows that the file is
    // examined again at removal time and that the earlier scan isn't relied on.
    EXPECT_TRUE(refused(barista.items[0]));
    EXPECT_THROW(readInstalledApplication(a.barista, a.t.home + "/Applications", context), StorageError);

    // This program's own copy and a helper are never uninstalled here.
    ApplicationBundle own { "/x/Tarnel.AppImage", "Tarnel", "other", ApplicationOrigin::appImage, false, {}, {}, {}, {} };
    EXPECT_EQ(applicationProtectedReason(own, std::string(OwnApplicationId)), "Tarnel is managing this scan");
    // The fifth value marks a helper. The bundle below has the same name and id with that value
    // false, and gets a different reason.
    ApplicationBundle helper { "/x/H.AppImage", "H", "h", ApplicationOrigin::appImage, true, {}, {}, {}, {} };
    EXPECT_EQ(applicationProtectedReason(helper, std::string(OwnApplicationId)),
        "Helper app \u2014 manage through its parent application");
    // Being an AppImage isn't enough to be removable: one under /opt lies outside the user's own
    // folders and is left to the package manager.
    ApplicationBundle installed { "/opt/H.AppImage", "H", "h", ApplicationOrigin::appImage, false, {}, {}, {}, {} };
    EXPECT_EQ(applicationProtectedReason(installed, std::string(OwnApplicationId)),
        "System application \u2014 manage it with the package manager");
}

// A menu entry the user's tools put in their own data folder is theirs wherever that folder
// lies, also outside the home, and is never taken for a packaged one.
TEST(InstalledApplications, AnEntryInTheUsersDataFolderOutsideTheHomeIsTheirs)
{
    Apps a;
    const std::string dataHome = a.t.root() + "/elsewhere-data";
    const std::string entries = dataHome + "/applications";
    a.t.write(entries + "/mine.desktop", desktop("Mine"));
    // Must be set before the scan. The entries lie beside the home and not below it, so this
    // variable is the only sign that they belong to the user.
    a.t.set("XDG_DATA_HOME", dataHome);
    auto in = a.input();
    in.desktopFolders = { entries, a.system };
    const auto r = scanInstalledApplications(in);
    struct Expect {
        std::string name;
        std::optional<std::string> reason;
    };
    // Editor serves as the counterpart: an entry in the system folder must keep its package reason
    // while the variable is set.
    const Expect expected[] = {
        { "Mine", "Added by another tool \u2014 remove it with that tool" },
        { "Editor", "System application \u2014 manage it with the package manager" },
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const auto* app = a.find(r, e.name);
        ASSERT_NE(app, nullptr);
        EXPECT_EQ(app->protectedReason, e.reason);
    }
}

TEST(InstalledApplications, IdentifierLocationsRefuseUnsafeIds)
{
    EXPECT_EQ(bundleIdentifierLocations("org.example.App", "/home/other").size(), 5u);
    EXPECT_EQ(bundleIdentifierLocations("org.example.App", "/home/other")[4].url, "/home/other/.var/app/org.example.App");
    // These ids would become part of a path. Separators and ".." could lead out of the intended
    // folder, and a name without a dot is too general to identify an application, so the result is
    // an empty list and not an error.
    for (const char* id : { "nodot", "a/b.c", "a\\b.c", "a..b" })
        EXPECT_TRUE(bundleIdentifierLocations(id, "/home/other").empty()) << id;
}

TEST(InstalledApplications, ToolOutputs)
{
    // When several packages claim a file, the first one named is taken. The line about a diversion
    // has the same shape but names no owner, so it must not become an entry.
    EXPECT_EQ(parseDpkgSearch("vim, vim-tiny: /usr/share/applications/vim.desktop\ndiversion by x from: /y\n"),
        (std::map<std::string, std::string> { { "/usr/share/applications/vim.desktop", "vim" } }));
    const auto versions = parseDpkgVersions("vim:amd64\t2:9.0-1\nbroken\n\t1\n");
    EXPECT_EQ(versions.at("vim"), "2:9.0-1");
    // The version is stored with and without the architecture, so a lookup works whichever form of
    // the package name the caller has.
    EXPECT_EQ(versions.at("vim:amd64"), "2:9.0-1");
    // The key is indented to line up with the others, so leading blanks have to be skipped before
    // it is compared.
    EXPECT_EQ(parseFlatpakInfoVersion("\nFlat - thing\n\n          ID: org.x\n     Version: 3.1\n"), "3.1");
    EXPECT_EQ(parseFlatpakInfoVersion("ID: org.x\n"), std::nullopt);
    // Columns are separated by runs of blanks of varying width, and the version is the second word
    // of the row.
    EXPECT_EQ(parseSnapList("Name  Version  Rev\ncore  16-2.61  1\nfoo   1.0      3\n").at("foo"), "1.0");
}

TEST(InstalledApplications, OnlyEntriesAUserStartsAreApps)
{
    struct Case {
        const char* name;
        std::string extra;
        bool listed;
    };
    // The cases come in pairs where they can, so that a key's value decides and not its mere
    // presence: NoDisplay=false and NotShowIn=KDE keep the entry listed. One match among several
    // desktops is enough for OnlyShowIn.
    const Case cases[] = {
        { "plain", "", true },
        { "hidden from menus", "NoDisplay=true\n", false },
        { "shown in menus", "NoDisplay=false\n", true },
        { "hidden", "Hidden=true\n", false },
        { "only on this desktop", "OnlyShowIn=GNOME;XFCE;\n", true },
        { "only on another", "OnlyShowIn=KDE;\n", false },
        { "not on this one", "NotShowIn=XFCE;\n", false },
        { "not on another", "NotShowIn=KDE;\n", true },
        { "a KDE settings module", "X-KDE-System-Settings-Parent-Category=filemanagement\n", false },
        { "a KDE settings category", "Categories=Qt;KDE;X-KDE-settings-system;\n", false },
        { "a GNOME panel", "Categories=GTK;GNOME;Settings;X-GNOME-Settings-Panel;\n", false },
        { "started by systemsettings", "Exec=systemsettings kcm_trash\n", false },
        { "a settings app itself", "Categories=Settings;DesktopSettings;\n", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The base text has no Exec line, so the systemsettings case supplies the only one. It
        // also means that a missing command doesn't unlist an entry.
        EXPECT_EQ(isListedApplicationEntry("[Desktop Entry]\nType=Application\nName=Trash\n" + c.extra, { "XFCE" }),
            c.listed);
    }
}

TEST(InstalledApplications, TheUsersTrashIsNoAppsFile)
{
    test::HomeTree t;
    t.write(".local/share/Trash/files/old.iso", std::string(100, 'x'));
    t.write(".config/trash/settings", "s");
    // Without an id the search goes by name alone, and the name "Trash" would match the user's
    // trash folder. The .config/trash folder is still found, which shows that one location is
    // excluded and not the word.
    const auto related = relatedApplicationItems(std::nullopt, { "Trash" }, t.home);
    std::vector<std::string> paths;
    for (const auto& r : related)
        paths.push_back(r.url);
    EXPECT_EQ(paths, std::vector<std::string> { t.home + "/.config/trash" });
}

// Every kind of app is remembered with the folders tied to it; once it is gone, those that
// remain are its leftovers, with the notes they had. Folders an installed app still has are not.
TEST(InstalledApplications, LeftoversOfEveryKindOfAppOnceItIsGone)
{
    Apps a;
    const std::string h = a.t.home;
    a.t.write(".cache/barista/blob", std::string(400, 'b'));                // AppImage, by its name
    a.t.write(".config/org.example.Flat/f", "f");                          // Flatpak, by its id
    a.t.write(".var/app/org.example.Flat/data", "d");
    a.t.write(".config/snappy/s", "s");                                     // snap, by its name
    a.t.write(".cache/org.example.Local/l", "l");                           // an entry made by hand
    a.t.write(a.local + "/org.example.Local.desktop", desktop("Local"));
    const auto first = scanInstalledApplications(a.input());
    ASSERT_TRUE(first.issues.empty()) << first.issues.front();
    // The fixture already holds data of org.example.Gone, but with no remembered application there
    // is nothing to link it to, so it isn't reported.
    EXPECT_TRUE(first.leftovers.empty());
    // Remembered through the stored form.
    const auto known = decodeKnownApps(encodeKnownApps(rememberedApps({}, first.apps)));
    EXPECT_EQ(known, rememberedApps({}, first.apps));
    // One record per application, including the packaged ones that can't be removed here, because
    // their folders can stay behind too.
    EXPECT_EQ(known.size(), first.apps.size());

    // Removing the menu entry or the AppImage is all it takes for an application to count as gone.
    // Foo Studio and the two tools stay installed.
    for (const std::string& gone : { a.barista, a.system + "/org.example.Editor.desktop", a.flatpak + "/org.example.Flat.desktop",
             a.system + "/snappy_snappy.desktop", a.local + "/org.example.Local.desktop" })
        std::filesystem::remove(gone);
    auto in = a.input();
    in.known = known;
    const auto second = scanInstalledApplications(in);
    ASSERT_TRUE(second.issues.empty()) << second.issues.front();
    std::map<std::string, std::optional<std::string>> notes;
    for (const auto& item : second.leftovers)
        notes[item.url] = item.blockedReason;
    // Folders named exactly like an id have no note, except under .var/app. The snap's id is
    // snappy_snappy, so its folder matches by name only and carries the file name note.
    const std::map<std::string, std::optional<std::string>> expected {
        { h + "/.cache/barista", std::string(FilenameNote) },
        { h + "/.cache/org.example.Editor", std::nullopt },
        { h + "/.config/org.example.editor.prefs", std::string(FilenameNote) },
        { h + "/.config/Editor", std::string(FilenameNote) },
        { h + "/.var/app/org.example.Editor", std::string(ContainerNote) },
        { h + "/.local/share/Vendor/Editor", std::string(ProductNote) },
        { h + "/.config/org.example.Flat", std::nullopt },
        { h + "/.var/app/org.example.Flat", std::string(ContainerNote) },
        { h + "/.config/snappy", std::string(FilenameNote) },
        { h + "/.cache/org.example.Local", std::nullopt },
    };
    EXPECT_EQ(notes, expected);
    // The map above would swallow a folder listed twice, so the vector's own size is compared as
    // well.
    EXPECT_EQ(second.leftovers.size(), expected.size()) << "each folder once";

    // A folder an installed app has is never a leftover: a new entry named like the editor takes its settings.
    a.t.write(a.local + "/editor-again.desktop", desktop("Editor"));
    // The input still remembers the removed editor and its folders, so it is the new entry that
    // must keep .config/Editor off the list.
    const auto third = scanInstalledApplications(in);
    for (const auto& item : third.leftovers)
        EXPECT_NE(item.url, h + "/.config/Editor");
}

// An AppImage's menu entry and its icon are the app's own files; an icon another entry shows is not.
TEST(InstalledApplications, AnAppImagesMenuEntryAndIconGoWithIt)
{
    Apps a;
    const std::string entry = a.local + "/appimagekit-foo.desktop";
    // Replaces the entry that the fixture wrote. Its Exec line names the AppImage, which ties the
    // entry and its icon to that file.
    a.t.write(entry, "[Desktop Entry]\nType=Application\nName=Foo Studio\nExec=" + a.foo + "\nIcon=appimagekit_foo\n");
    const std::string icon = a.t.write(".local/share/icons/hicolor/256x256/apps/appimagekit_foo.png", "png");
    const std::string pixmap = a.t.write(".local/share/pixmaps/appimagekit_foo.svg", "svg");
    // Merely begins with the icon's name. Matching by prefix would take another application's icon
    // along, so the whole name before the suffix has to agree.
    a.t.write(".local/share/icons/hicolor/256x256/apps/appimagekit_foo_other.png", "other");
    auto r = scanInstalledApplications(a.input());
    const auto* foo = a.find(r, "Foo Studio");
    ASSERT_NE(foo, nullptr);
    // Compared as sets because the order of the companions isn't part of what is promised.
    EXPECT_EQ(std::set<std::string>(foo->companions.begin(), foo->companions.end()),
        (std::set<std::string> { entry, icon, pixmap }));
    for (const auto& item : foo->items)
        if (item.url != a.foo) {
            EXPECT_EQ(item.kind, StorageKind::support) << item.url;
            EXPECT_EQ(item.blockedReason, std::nullopt) << item.url;
        }
    // Not remembered as folders of the app: they go with it, never stay behind.
    for (const auto& known : rememberedApps({}, r.apps))
        for (const auto& folder : known.folders)
            EXPECT_EQ(std::count(foo->companions.begin(), foo->companions.end(), folder.path), 0) << folder.path;

    // Now two entries show the same icon, so both icon files drop out and just the menu entry
    // remains. Removing them with Foo Studio would leave Other without its icon.
    a.t.write(a.local + "/other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=other\nIcon=appimagekit_foo\n");
    r = scanInstalledApplications(a.input());
    // The earlier pointer led into the old result, which the assignment above replaced.
    foo = a.find(r, "Foo Studio");
    ASSERT_NE(foo, nullptr);
    EXPECT_EQ(foo->companions, std::vector<std::string> { entry });
}

// A packaged app measures what its package installed: regular files of dpkg's list, each once.
TEST(InstalledApplications, PackagedAppsAreSizedByWhatTheirPackageInstalled)
{
    Apps a;
    const std::string info = a.t.root() + "/var/lib/dpkg/info";
    const std::string bin = a.t.write(a.t.root() + "/usr/bin/editor", std::string(1000, 'e'));
    const std::string data = a.t.write(a.t.root() + "/usr/share/editor/data", std::string(200, 'd'));
    // The second name leads to the same 200 bytes. Counting by path would give 1400, while
    // counting a file once gives 1000 + 200 = 1200.
    std::filesystem::create_hard_link(data, a.t.root() + "/usr/share/editor/same");
    std::filesystem::create_symlink(bin, a.t.root() + "/usr/share/editor/link");
    // The list mixes what must be counted with what must be passed over: folders, a link and a
    // path that no longer exists. None of these may add bytes or make the whole size unknown.
    a.t.write(info + "/editor-pkg.list",
        "/.\n/usr\n/usr/bin\n" + bin + "\n" + data + "\n" + a.t.root() + "/usr/share/editor/same\n" + a.t.root()
            + "/usr/share/editor/link\n" + a.t.root() + "/usr/share/editor/missing\n" + a.t.root() + "/usr/share/editor\n");
    EXPECT_EQ(dpkgPackageBytes("editor-pkg", info), 1200u);
    EXPECT_EQ(dpkgPackageBytes("editor-pkg:amd64", info), 1200u) << "the list of a package of one architecture";
    // A package without a list gives no size at all, which callers can tell apart from a size of
    // zero.
    EXPECT_EQ(dpkgPackageBytes("absent", info), std::nullopt);
    // The path would resolve to the list that exists, so the empty result shows that a name
    // containing path parts is refused before the file is opened.
    EXPECT_EQ(dpkgPackageBytes("../info/editor-pkg", info), std::nullopt);

    // This mapping switches Editor from the size of its menu entry to that of its package.
    a.versions.packages[a.system + "/org.example.Editor.desktop"] = "editor-pkg";
    // The snap and the Flatpak have no package list here. They are measured by the files in their
    // own installation folders, below the snap root and below the home.
    a.t.write(a.t.root() + "/snap/snappy/12/bin/snappy", std::string(3000, 's'));
    a.t.write(a.t.home + "/.local/share/flatpak/app/org.example.Flat/x86_64/stable/files/flat", std::string(500, 'f'));
    const auto r = scanInstalledApplications(a.input());
    const std::map<std::string, uint64_t> expected { { "Editor", 1200 }, { "Snappy", 3000 }, { "Flat", 500 } };
    for (const auto& [name, bytes] : expected) {
        SCOPED_TRACE(name);
        const auto* app = a.find(r, name);
        ASSERT_NE(app, nullptr);
        // Related folders are among the items as well, so the application's own item is picked by
        // its path before its size is compared.
        const auto own = std::find_if(app->items.begin(), app->items.end(),
            [&](const StorageItem& item) { return item.url == app->url; });
        ASSERT_NE(own, app->items.end());
        EXPECT_EQ(own->kind, StorageKind::application);
        EXPECT_EQ(own->bytes, bytes);
    }
}
