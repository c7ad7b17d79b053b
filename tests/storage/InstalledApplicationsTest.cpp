#include "storage/InstalledApplications.h"

#include "StorageHomeTree.h"
#include "storage/ItemMeasurement.h"
#include "storage/StorageError.h"
#include "storage/StorageSafety.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnel;

namespace {

class FixedVersions : public ApplicationVersions {
public:
    std::string versionOf(const ApplicationBundle& bundle) override
    {
        if (bundle.origin == ApplicationOrigin::appImage)
            return bundle.appImageVersion.value_or("\u2014");
        return bundle.origin == ApplicationOrigin::package ? "2.0-1" : "\u2014";
    }
};

std::string desktop(const std::string& name, const std::string& extra = "")
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + "\n" + extra;
}

struct Apps {
    test::HomeTree t;
    FixedVersions versions;
    std::string system = t.root() + "/usr/share/applications";
    std::string local = t.home + "/.local/share/applications";
    std::string flatpak = t.home + "/.local/share/flatpak/exports/share/applications";

    Apps()
    {
        t.write(system + "/org.example.Editor.desktop", desktop("Editor"));
        t.write(system + "/tool2.desktop", desktop("Tool 10"));
        t.write(system + "/tool1.desktop", desktop("Tool 2"));
        t.write(system + "/snappy_snappy.desktop", desktop("Snappy", "X-SnapInstanceName=snappy\n"));
        t.write(flatpak + "/org.example.Flat.desktop", desktop("Flat", "X-Flatpak=org.example.Flat\n"));
        t.write(local + "/helper.desktop", desktop("Helper", "NoDisplay=true\n"));
        foo = t.appImage("Applications/Foo-1.2.3-x86_64.AppImage", 8192);
        t.write(local + "/appimagekit-foo.desktop",
            desktop("Foo Studio", "X-AppImage-Version=1.2.3\n").replace(desktop("Foo Studio").find("Exec=") + 5,
                10, foo + "\n"));
        barista = t.appImage("Applications/tools/Barista_2.0.AppImage");
        t.write("Applications/notes.txt", "not an app");
        t.write("Applications/Plain.AppImage", "not executable");
        // Related data.
        t.write(".cache/org.example.Editor/blob", std::string(300, 'c'));
        t.write(".config/org.example.editor.prefs/x", "h");
        t.write(".config/Editor/settings.ini", "s");
        t.write(".var/app/org.example.Editor/data", "d");
        t.write(".local/share/Vendor/Editor/db", "d");
        t.write(".local/share/keyrings/Editor/secret", "k");
        t.folder("elsewhere");
        std::filesystem::create_directory_symlink(t.home + "/elsewhere", t.home + "/.config/barista");
        // A removed application's data.
        t.write(".cache/org.example.Gone/x", std::string(50, 'g'));
        t.write(".var/app/org.example.Gone/y", "y");
    }

    ApplicationScanInput input()
    {
        ApplicationScanInput in;
        in.desktopFolders = { local, system, flatpak };
        in.home = t.home;
        in.versions = &versions;
        return in;
    }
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
    EXPECT_EQ(names, (std::vector<std::string> { "Barista", "Editor", "Flat", "Foo Studio", "Helper", "Snappy",
                         "Tool 2", "Tool 10" }));
    EXPECT_EQ(progress.size(), 8u);

    struct Expect {
        std::string name, id, version;
        std::optional<std::string> reason;
    };
    const Expect expected[] = {
        { "Barista", "barista", "\u2014", std::nullopt },
        { "Foo Studio", "appimagekit-foo", "1.2.3", std::nullopt },
        { "Editor", "org.example.Editor", "2.0-1", "System application \u2014 manage it with the package manager" },
        { "Flat", "org.example.Flat", "\u2014", "System application \u2014 manage it with Flatpak" },
        { "Snappy", "snappy_snappy", "\u2014", "System application \u2014 manage it with snap" },
        { "Helper", "helper", "\u2014", "Added by another tool \u2014 remove it with that tool" },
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
    ASSERT_EQ(foo->items.size(), 1u);
    EXPECT_EQ(foo->items[0].kind, StorageKind::application);
    EXPECT_EQ(foo->items[0].bytes, 8192u);
    EXPECT_EQ(foo->url, a.foo);
}

TEST(InstalledApplications, RelatedFilesCarryTheirReviewNotes)
{
    Apps a;
    const auto r = scanInstalledApplications(a.input());
    const auto* editor = a.find(r, "Editor");
    ASSERT_NE(editor, nullptr);
    const std::string h = a.t.home;
    const std::map<std::string, std::optional<std::string>> expected {
        { a.system + "/org.example.Editor.desktop", std::nullopt },
        { h + "/.cache/org.example.Editor", std::nullopt },
        { h + "/.config/org.example.editor.prefs", std::string(FilenameNote) },
        { h + "/.config/Editor", std::string(FilenameNote) },
        { h + "/.var/app/org.example.Editor", std::string(ContainerNote) },
        { h + "/.local/share/Vendor/Editor", std::string(ProductNote) },
    };
    EXPECT_EQ(notesOf(*editor), expected); // the key ring is never searched below
    EXPECT_EQ(editor->totalBytes(), std::filesystem::file_size(a.system + "/org.example.Editor.desktop") + 304);
    EXPECT_TRUE(editor->isComplete());

    const auto* barista = a.find(r, "Barista");
    ASSERT_NE(barista, nullptr);
    ASSERT_EQ(barista->issues.size(), 1u);
    EXPECT_EQ(barista->issues[0], "Skipped linked or inaccessible location: " + h + "/.config/barista");
}

TEST(InstalledApplications, LeftoversSharedFilesAndIgnoredApps)
{
    Apps a;
    auto in = a.input();
    in.known = { { a.t.home + "/Applications/Gone.AppImage", "org.example.Gone", "Gone" },
        { a.foo, "org.example.Moved", "Moved" }, { "/nowhere/Editor.AppImage", "org.example.Editor", "Editor" } };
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
    ApplicationReadContext context { a.t.home, std::string(OwnApplicationId), {}, &a.versions, index.get(), nullptr };
    StorageSafetyContext safety;
    safety.home = a.t.home;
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
    EXPECT_TRUE(refused(editor.items[0]));
    // A file that lost its executable bit is no longer an AppImage.
    ::chmod(a.barista.c_str(), 0644);
    EXPECT_TRUE(refused(barista.items[0]));
    EXPECT_THROW(readInstalledApplication(a.barista, a.t.home + "/Applications", context), StorageError);

    // This program's own copy and a helper are never uninstalled here.
    ApplicationBundle own { "/x/Tarnel.AppImage", "Tarnel", "other", ApplicationOrigin::appImage, false, {}, {} };
    EXPECT_EQ(applicationProtectedReason(own, std::string(OwnApplicationId)), "Tarnel is managing this scan");
    ApplicationBundle helper { "/x/H.AppImage", "H", "h", ApplicationOrigin::appImage, true, {}, {} };
    EXPECT_EQ(applicationProtectedReason(helper, std::string(OwnApplicationId)),
        "Helper app \u2014 manage through its parent application");
    ApplicationBundle installed { "/opt/H.AppImage", "H", "h", ApplicationOrigin::appImage, false, {}, {} };
    EXPECT_EQ(applicationProtectedReason(installed, std::string(OwnApplicationId)),
        "System application \u2014 manage it with the package manager");
}

TEST(InstalledApplications, IdentifierLocationsRefuseUnsafeIds)
{
    EXPECT_EQ(bundleIdentifierLocations("org.example.App", "/home/other").size(), 5u);
    EXPECT_EQ(bundleIdentifierLocations("org.example.App", "/home/other")[4].url, "/home/other/.var/app/org.example.App");
    for (const char* id : { "nodot", "a/b.c", "a\\b.c", "a..b" })
        EXPECT_TRUE(bundleIdentifierLocations(id, "/home/other").empty()) << id;
}

TEST(InstalledApplications, ToolOutputs)
{
    EXPECT_EQ(parseDpkgSearch("vim, vim-tiny: /usr/share/applications/vim.desktop\ndiversion by x from: /y\n"),
        (std::map<std::string, std::string> { { "/usr/share/applications/vim.desktop", "vim" } }));
    const auto versions = parseDpkgVersions("vim:amd64\t2:9.0-1\nbroken\n\t1\n");
    EXPECT_EQ(versions.at("vim"), "2:9.0-1");
    EXPECT_EQ(versions.at("vim:amd64"), "2:9.0-1");
    EXPECT_EQ(parseFlatpakInfoVersion("\nFlat - thing\n\n          ID: org.x\n     Version: 3.1\n"), "3.1");
    EXPECT_EQ(parseFlatpakInfoVersion("ID: org.x\n"), std::nullopt);
    EXPECT_EQ(parseSnapList("Name  Version  Rev\ncore  16-2.61  1\nfoo   1.0      3\n").at("foo"), "1.0");
}
