/*
 * Checks how a process is assigned to a desktop app, a tool, a container or the system, using real
 * desktop files in a temporary folder and made-up process records. A test writes its desktop
 * files, fills the process table with add, and only then builds a grouper, so that the index
 * already holds those files. Resolving a pid hands the grouper a way to look up other processes in
 * the same table, which is how a child can inherit the identity of its parent. Other tests cover
 * the index itself, the ids read from cgroup names, and the upkeep of the cache.
 */
#include "readers/AppGrouper.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

namespace tarnel {
namespace {

using Kind = AppIdentity::Kind;
using Ref = AppGrouper::ProcessRef;

// Two folders of desktop files (the user's shadows the system's) and a folder
// of programs for Exec lines without a path.
class AppGrouperTest : public ::testing::Test {
protected:
    AppGrouperTest()
    {
        // Exec=editor has no path, so it is this file in the bin folder that the name resolves to.
        dir.write("bin/editor", "#!/bin/sh\n");
        ::chmod((dir / "bin/editor").c_str(), 0755);
        dir.write("opt/browser/browser", "");
        // Same file name, and so the same desktop id, as the system entry below. The differing
        // Name shows which of the two won.
        dir.write("user/applications/org.example.Editor.desktop",
            "[Desktop Entry]\nType=Application\nName=Editor (mine)\nExec=editor %F\n");
        dir.write("system/applications/org.example.Editor.desktop",
            "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %F\n");
        // The program path is quoted, and a second group with its own Name follows. "New Window"
        // must not replace the name of the app.
        dir.write("system/applications/web-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Browser\nName[de]=Netzleser\nExec=\"" + (dir / "opt/browser/browser").string()
                + "\" %U\nIcon=browser\n[Desktop Action new]\nName=New Window\n");
        // The subfolder becomes part of the id, giving vendor-tool. The program stands behind env
        // and an assignment, and it need not exist for the entry to count.
        dir.write("system/applications/vendor/tool.desktop",
            "[Desktop Entry]\nType=Application\nName=Vendor Tool\nExec=env A=1 /nonexistent/tool\n");
        dir.write("system/applications/hidden.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
        dir.write("system/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=x\n");
    }

    AppGrouper makeGrouper()
    {
        // The order of the folders is their precedence, so the user's must come first.
        return AppGrouper({ dir / "user/applications", dir / "system/applications" }, { dir / "bin" }, {}, UserIdRange {});
    }

    AppIdentity resolve(AppGrouper& grouper, int32_t pid)
    {
        // Gives null for a pid that was never added, such as the parent 1 in many tests. The
        // pointers go into a std::map, whose elements stay in place when others are inserted.
        AppGrouper::Lookup lookup = [this](int32_t p) -> const Ref* {
            auto found = refs.find(p);
            return found == refs.end() ? nullptr : &found->second;
        };
        return grouper.cached(refs.at(pid), lookup, 0);
    }

    void add(Ref ref)
    {
        // Derived from the pid, so adding the same pid again gives the same unique id. The pruning
        // test relies on this.
        ref.uniqueID = uint64_t(ref.pid) * 7;
        // Zero in a row means that the process answers for itself.
        if (ref.responsible == 0)
            ref.responsible = ref.pid;
        refs[ref.pid] = ref;
    }

    test::TempDir dir;
    std::map<int32_t, Ref> refs;
};

TEST_F(AppGrouperTest, IndexesDesktopFilesInPrecedenceOrder)
{
    // No entry has a name for de_DE, so the country part has to be dropped to find Name[de].
    DesktopIndex index({ dir / "user/applications", dir / "system/applications" }, { dir / "bin" }, "de_DE");
    // Six files were written, but the two editors share one id, and the hidden entry and the link
    // do not count: that leaves three.
    EXPECT_EQ(index.size(), 3u);
    ASSERT_TRUE(index.byId("org.example.Editor"));
    EXPECT_EQ(index.byId("org.example.Editor")->name, "Editor (mine)");
    EXPECT_EQ(index.byId("org.example.Editor")->program, std::filesystem::canonical(dir / "bin/editor").string());
    EXPECT_EQ(index.byId("web-browser")->name, "Netzleser");
    EXPECT_EQ(index.byId("web-browser")->programFolder, std::filesystem::canonical(dir / "opt/browser").string());
    ASSERT_TRUE(index.byId("vendor-tool"));
    EXPECT_EQ(index.byId("vendor-tool")->program, "/nonexistent/tool");
    EXPECT_FALSE(index.byId("hidden"));
    EXPECT_FALSE(index.byId("link"));
    // The env assignments are skipped, the quotes keep the space inside the path, and the
    // arguments after it are dropped.
    EXPECT_EQ(execProgram("env FOO=1 BAR=2 \"/opt/my app/run\" --x"), "/opt/my app/run");
}

TEST_F(AppGrouperTest, ReadsDesktopIdsFromSystemdScopes)
{
    struct Case {
        const char* cgroup;
        // Candidate ids in the order they should be tried. A leading word such as gnome or flatpak
        // may be the launcher or part of the id itself, so the form without it comes first and the
        // full form second. In the names, \x2d is systemd's escape for a dash: google\x2dchrome-17
        // loses its number and becomes google-chrome.
        std::vector<std::string> ids;
    } cases[] = {
        { "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4242.scope",
            { "org.gnome.Terminal", "gnome-org.gnome.Terminal" } },
        { "/user.slice/u/app.slice/app-gnome-google\\x2dchrome-17.scope", { "google-chrome", "gnome-google-chrome" } },
        { "/app.slice/app-org.example.Editor-99.scope", { "org.example.Editor" } },
        { "/app.slice/app-flatpak-org.mozilla.firefox-3.scope", { "org.mozilla.firefox", "flatpak-org.mozilla.firefox" } },
        { "/app.slice/app-gnome-evolution\\x2dalarm\\x2dnotify@autostart.service",
            { "evolution-alarm-notify", "gnome-evolution-alarm-notify" } },
        { "/user.slice/snap.firefox.firefox-6a8f2e.scope", { "firefox_firefox" } },
        { "/system.slice/ssh.service", {} },
        { "/", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cgroup);
        EXPECT_EQ(AppGrouper::scopeDesktopIds(c.cgroup), c.ids);
    }
}

// Each process is placed so that a particular rule has to decide it. The order matters because
// several rules could apply to one process, such as a person's program running inside
// system.slice.
TEST_F(AppGrouperTest, GroupsProcessesByTheRulesInOrder)
{
    const std::string scope = "/user.slice/app.slice/app-gnome-web\\x2dbrowser-7.scope";
    const std::string browser = std::filesystem::canonical(dir / "opt/browser/browser").string();
    add({ 1, 0, "/sbin/init", "init", 0, 0, 0, "/", false });
    // A kernel thread has no executable path; the true at the end marks it.
    add({ 50, 0, "", "kworker/0:1", 2, 0, 0, "/", true });
    add({ 100, 0, browser, "browser", 1, 0, 1000, scope, false });
    add({ 101, 0, "/usr/lib/x/helper", "helper", 100, 100, 1000, scope, false });
    // Started by pid 1 in a plain session scope, so neither parent nor cgroup leads to the
    // browser. Only the folder of its program does.
    add({ 102, 0, browser + "_crashpad", "crashpad", 1, 0, 1000, "/user.slice/session-2.scope", false });
    add({ 200, 0, "/home/u/bin/server", "server", 1, 0, 1000, "/user.slice/session-2.scope", false });
    add({ 201, 0, "/usr/bin/node", "node", 200, 0, 1000, "/user.slice/session-2.scope", false });
    add({ 300, 0, "/usr/sbin/sshd", "sshd", 1, 0, 0, "/system.slice/ssh.service", false });
    // The user id is a person's, but the cgroup lies in system.slice, and that decides.
    add({ 301, 0, "/usr/bin/python3", "python3", 1, 0, 1000, "/system.slice/x.service", false });
    add({ 302, 0, "/usr/bin/git", "git", 300, 0, 0, "/system.slice/ssh.service", false });
    // Another person's processes, whose executables are closed to this user.
    add({ 400, 0, "", "bash", 300, 0, 1001, "/user.slice/session-5.scope", false });
    // Its parent 400 is a person's shell, so it should resolve to the same tool as that shell.
    add({ 401, 0, "", "node", 400, 0, 1001, "/user.slice/session-5.scope", false });
    AppGrouper grouper = makeGrouper();

    EXPECT_EQ(resolve(grouper, 1).kind, Kind::system);
    EXPECT_EQ(resolve(grouper, 50).kind, Kind::system);
    AppIdentity app = resolve(grouper, 100);
    EXPECT_EQ(app.kind, Kind::app);
    EXPECT_EQ(app.name, "Browser");
    EXPECT_EQ(app.bundleID, "web-browser");
    EXPECT_EQ(app.bundlePath, (dir / "system/applications/web-browser.desktop").string());
    // An app is identified by the path of its desktop file, a tool by "tool:" and its program.
    EXPECT_EQ(app.id, *app.bundlePath);
    EXPECT_EQ(resolve(grouper, 101), app) << "same scope";
    EXPECT_EQ(resolve(grouper, 102), app) << "in the app's program folder";
    AppIdentity tool = resolve(grouper, 200);
    EXPECT_EQ(tool.kind, Kind::tool);
    EXPECT_EQ(tool.id, "tool:/home/u/bin/server");
    EXPECT_EQ(tool.name, "server");
    EXPECT_EQ(resolve(grouper, 201), tool) << "a tool's child belongs to the tool";
    EXPECT_EQ(resolve(grouper, 300).kind, Kind::system) << "uid below 1000";
    EXPECT_EQ(resolve(grouper, 301).kind, Kind::system) << "system.slice";
    EXPECT_EQ(resolve(grouper, 302).kind, Kind::system);
    const AppIdentity theirs = resolve(grouper, 400);
    EXPECT_EQ(theirs.kind, Kind::tool) << "another person's program is no part of the system";
    // With no readable path, the process name takes its place in the id. The parent is the
    // system's sshd, yet user id 1001 keeps the shell from being counted with it.
    EXPECT_EQ(theirs.id, "tool:bash");
    EXPECT_EQ(resolve(grouper, 401), theirs);
    EXPECT_TRUE(grouper.isMainExecutable(app, browser));
    EXPECT_FALSE(grouper.isMainExecutable(app, "/usr/lib/x/helper"));
    EXPECT_EQ(grouper.appForExecutable(browser), app.bundlePath);
}

TEST_F(AppGrouperTest, TerminalAndHiddenEntriesNameNoProcessByTheirProgram)
{
    // Debian's python3.11.desktop is both; htop's is a terminal program; a URL handler is hidden.
    for (const char* program : { "bin/python3", "bin/htop" }) {
        dir.write(program, "");
        ::chmod((dir / program).c_str(), 0755);
    }
    dir.write("opt/handler/handler", "");
    // If this entry counted, any Python program would show up as the app "Python (v3)". The three
    // entries cover both flags together, Terminal alone and NoDisplay alone.
    dir.write("system/applications/python3.desktop",
        "[Desktop Entry]\nType=Application\nName=Python (v3)\nExec=python3\nTerminal=true\nNoDisplay=true\n");
    dir.write("system/applications/htop.desktop", "[Desktop Entry]\nType=Application\nName=Htop\nExec=htop\nTerminal=true\n");
    dir.write("system/applications/handler.desktop", "[Desktop Entry]\nType=Application\nName=Handler\nExec="
            + (dir / "opt/handler/handler").string() + " %u\nNoDisplay=true\n");
    const std::string session = "/user.slice/session-2.scope";
    const std::string python = std::filesystem::canonical(dir / "bin/python3").string();
    const std::string htop = std::filesystem::canonical(dir / "bin/htop").string();
    const std::string handler = std::filesystem::canonical(dir / "opt/handler/handler").string();
    add({ 400, 0, python, "python3", 1, 0, 1000, session, false });
    add({ 401, 0, htop, "htop", 1, 0, 1000, session, false });
    add({ 402, 0, handler, "handler", 1, 0, 1000, session, false });
    AppGrouper grouper = makeGrouper();
    for (int32_t pid : { 400, 401, 402 }) {
        EXPECT_EQ(resolve(grouper, pid).kind, Kind::tool) << pid;
        // The lookup by executable must agree with the grouping, so these entries are not found
        // that way either.
        EXPECT_FALSE(grouper.appForExecutable(refs.at(pid).path)) << pid;
    }
    EXPECT_EQ(resolve(grouper, 400).id, "tool:" + python);
}

// Ownership is settled before any match with an app: the same editor is an app for user 1000, but
// the system's when run as root or from system.slice. The last rows test the upper edge of the
// range, where 60000 is still a person and 60001 is not.
TEST_F(AppGrouperTest, SystemProcessesStayTheSystemsWhateverTheyRun)
{
    const std::string editor = std::filesystem::canonical(dir / "bin/editor").string();
    const std::string session = "/user.slice/session-2.scope";
    struct Case {
        const char* name;
        uint32_t uid;
        std::string path;
        std::string cgroup;
        Kind kind;
    } cases[] = {
        { "a person's app program", 1000, editor, session, Kind::app },
        { "the same program as root", 0, editor, session, Kind::system },
        { "the same program as a service", 1000, editor, "/system.slice/editor.service", Kind::system },
        { "nobody", UserIdRange::NobodyId, "/home/u/bin/server", session, Kind::system },
        { "an id past UID_MAX", 60001, "/home/u/bin/server", session, Kind::system },
        { "the last person id", 60000, "/home/u/bin/server", session, Kind::tool },
    };
    int32_t pid = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        add({ pid, 0, c.path, "p", 1, 0, c.uid, c.cgroup, false });
        // A fresh grouper for each row, so no cached result carries over.
        AppGrouper grouper = makeGrouper();
        AppIdentity identity = resolve(grouper, pid++);
        EXPECT_EQ(identity.kind, c.kind);
        if (c.kind == Kind::system) {
            // All system work shares one name, whichever program it runs.
            EXPECT_EQ(identity.name, "Linux");
        }
    }
}

// Root processes count as a person's when their parents or their cgroup lead to that person's
// session. Containers come out as their own groups, whatever user runs inside them.
TEST_F(AppGrouperTest, RootWorkOfAPersonsSessionIsTheirsAndContainersAreTheirOwn)
{
    const std::string session = "/user.slice/user-1000.slice/session-2.scope";
    // The container id is the 64 characters after the prefix. Both container rows with this cgroup
    // must yield the same id, though one runs as user 999 and the other as root.
    const std::string docker = "/system.slice/docker-" + std::string(64, 'a') + ".scope";
    // Two different letters make up the 64 characters, so an id cut short at 40 would be noticed.
    // The "/container" below the scope must not end up in it.
    const std::string podman = "/user.slice/user-1000.slice/user@1000.service/app.slice/libpod-" + std::string(40, 'b')
        + std::string(24, 'c') + ".scope/container";
    add({ 1, 0, "/sbin/init", "init", 0, 0, 0, "/init.scope", false });
    add({ 100, 0, "/usr/bin/tmux", "tmux", 1, 0, 1000, session, false });
    add({ 101, 0, "/usr/bin/bash", "bash", 100, 0, 1000, session, false });
    // With no cgroup, only the parents can tell: 102 leads to 101 and then to tmux at 100.
    add({ 102, 0, "", "sudo", 101, 0, 0, "", false });              // sudo make, cgroup unread
    add({ 103, 0, "", "make", 102, 0, 0, "", false });
    add({ 104, 0, "", "bash", 101, 0, 0, session, false });         // a root shell (su) kept in the session
    // Its parent is now pid 1, so the way back to tmux is lost. The session's cgroup still marks
    // it as a person's work, and it becomes a tool under its own name.
    add({ 105, 0, "", "loop", 1, 0, 0, session, false });           // left behind, reparented: the session's cgroup
    add({ 200, 0, "", "sshd", 1, 0, 0, "/system.slice/ssh.service", false });
    add({ 201, 0, "", "cron", 200, 0, 0, "/system.slice/cron.service", false });
    add({ 202, 0, "/usr/bin/python3", "python3", 1, 0, 1000, "/system.slice/x.service", false });
    // Its parent runs as user 1000, which alone would make it that person's work. The parent sits
    // in system.slice, though, so both stay with the system.
    add({ 203, 0, "", "helper", 202, 0, 0, "/system.slice/x.service", false }); // a service's own, as its person
    add({ 300, 0, "", "containerd-shim", 1, 0, 0, "/system.slice/containerd.service", false });
    add({ 301, 0, "", "postgres", 300, 0, 999, docker, false });
    add({ 302, 0, "", "nginx", 300, 0, 0, docker, false });
    add({ 303, 0, "/usr/bin/node", "node", 1, 0, 1000, podman, false });
    AppGrouper grouper = makeGrouper();

    const AppIdentity tmux = resolve(grouper, 100);
    // The rows below compare with this id, so there is no point in going on if tmux itself is
    // wrong.
    ASSERT_EQ(tmux.kind, Kind::tool);
    struct Case {
        int32_t pid;
        const char* what;
        std::optional<std::string> id; // absent: the system
    } cases[] = {
        { 102, "sudo under the person's shell", tmux.id },
        { 103, "what sudo started", tmux.id },
        { 104, "a root shell in the session", tmux.id },
        { 105, "root work left in the session's cgroup", "tool:loop" },
        { 200, "a root daemon", std::nullopt },
        { 201, "its child", std::nullopt },
        { 203, "a service's child, though a person runs the service", std::nullopt },
        { 301, "a container's database, whatever its user", "container:" + std::string(64, 'a') },
        { 302, "the same container's root process", "container:" + std::string(64, 'a') },
        { 303, "a person's rootless container", "container:" + std::string(40, 'b') + std::string(24, 'c') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const AppIdentity identity = resolve(grouper, c.pid);
        if (!c.id) {
            EXPECT_EQ(identity.kind, Kind::system);
            continue;
        }
        EXPECT_EQ(identity.id, *c.id);
        EXPECT_NE(identity.kind, Kind::system);
    }
    // The shown name keeps the first 12 characters of the id, while the id itself stays whole.
    EXPECT_EQ(resolve(grouper, 301).name, "Container aaaaaaaaaaaa");
    EXPECT_TRUE(resolve(grouper, 301).isContainer());
}

TEST_F(AppGrouperTest, AScriptIsItsOwnToolAndTheInterpreterBareStaysItself)
{
    const std::string session = "/user.slice/user-1000.slice/session-2.scope";
    // The key becomes the tool's id and the name is what is shown. The path may differ from the
    // key, as for p-api, whose key is the folder that holds server.py.
    const auto script = [](std::string key, std::string name, std::string path) {
        return std::optional(ScriptRun { std::move(key), std::move(name), std::move(path) });
    };
    add({ 100, 0, "/usr/bin/python3.11", "python3.11", 1, 0, 1000, session, false });
    add({ 101, 0, "/usr/bin/python3.11", "python3.11", 1, 0, 1000, session, false, script("/home/u/tools/sync.py", "sync.py", "/home/u/tools/sync.py") });
    add({ 102, 0, "/usr/bin/python3.11", "python3.11", 1, 0, 1000, session, false, script("/home/u/p-api", "p-api", "/home/u/p-api/server.py") });
    // It has no script of its own and takes the identity of its parent 102.
    add({ 103, 0, "/usr/bin/sleep", "sleep", 102, 0, 1000, session, false });
    // The script does not outweigh the user id: root's process without a session stays with the
    // system.
    add({ 104, 0, "/usr/bin/python3.11", "python3.11", 1, 0, 0, "", false, script("x.py", "x.py", "x.py") }); // root's own
    AppGrouper grouper = makeGrouper();

    EXPECT_EQ(resolve(grouper, 100).id, "tool:/usr/bin/python3.11");
    EXPECT_EQ(resolve(grouper, 100).name, "python3.11");
    const AppIdentity sync = resolve(grouper, 101);
    EXPECT_EQ(sync.id, "tool:/home/u/tools/sync.py");
    EXPECT_EQ(sync.name, "sync.py");
    const AppIdentity api = resolve(grouper, 102);
    EXPECT_EQ(api.name, "p-api");
    EXPECT_EQ(resolve(grouper, 103), api) << "what the script started is the script's";
    EXPECT_EQ(resolve(grouper, 104).kind, Kind::system) << "a root daemon's script stays the system's";

    // A script that a desktop entry names is that app.
    dir.write("bin/meld", "#!/usr/bin/python3\n");
    ::chmod((dir / "bin/meld").c_str(), 0755);
    dir.write("system/applications/meld.desktop", "[Desktop Entry]\nType=Application\nName=Meld\nExec=meld %F\n");
    const std::string meld = std::filesystem::canonical(dir / "bin/meld").string();
    // The process runs python3.11, but its script is the program that meld.desktop names, so the
    // app is found through the script.
    add({ 105, 0, "/usr/bin/python3.11", "python3.11", 1, 0, 1000, session, false, script(meld, "meld", meld) });
    // The earlier grouper was built before meld.desktop existed, so a new one is needed to have it
    // in the index.
    AppGrouper fresh = makeGrouper();
    EXPECT_EQ(resolve(fresh, 105).name, "Meld");
}

TEST_F(AppGrouperTest, PrunesOnlyWhenFarAboveTheLiveCount)
{
    AppGrouper grouper = makeGrouper();
    for (int32_t pid = 2000; pid < 2600; ++pid)
        add({ pid, 0, "/home/u/a", "a", 1, 0, 1000, "/", false });
    // Resolving is what fills the cache, with one entry for each of the 600 processes.
    for (const auto& [pid, ref] : refs)
        resolve(grouper, pid);
    // Must be read before the table is cleared, since at() throws for a missing pid. The value is
    // 2000 * 7 = 14000.
    std::set<uint64_t> live { refs.at(2000).uniqueID };
    refs.clear();
    add({ 2000, 0, "/home/u/a", "a", 1, 0, 1000, "/", false });
    EXPECT_EQ(grouper.cacheSize(), 600u);
    std::set<uint64_t> many;
    // None of these ids is in the cache, whose lowest is 14000. That everything survives the first
    // prune therefore comes from the size limit and not from a match.
    for (uint64_t i = 0; i < 100; ++i)
        many.insert(i);
    grouper.prune(many); // 600 ≤ 100 + 512: kept
    EXPECT_EQ(grouper.cacheSize(), 600u);
    // Now the limit is 1 + 512 = 513, which 600 exceeds, so everything but the one live id is
    // dropped.
    grouper.prune(live);
    EXPECT_EQ(grouper.cacheSize(), 1u);
}

TEST_F(AppGrouperTest, ReindexesWhenAnApplicationsFolderChanges)
{
    AppGrouper grouper = makeGrouper();
    // Nothing has changed since the grouper was built, so there is nothing to reread.
    EXPECT_FALSE(grouper.refresh());
    EXPECT_FALSE(grouper.index().byId("new-app"));
    dir.write("user/applications/new-app.desktop", "[Desktop Entry]\nType=Application\nName=New\nExec=/x/new\n");
    // The result reports that the index was rebuilt, and the new entry is found from here on.
    EXPECT_TRUE(grouper.refresh());
    EXPECT_TRUE(grouper.index().byId("new-app"));

    // Unwatched, the folders are read once: the index is complete, later changes are not seen.
    AppGrouper once({ dir / "user/applications", dir / "system/applications" }, { dir / "bin" },
        DesktopIndexOptions { false });
    EXPECT_TRUE(once.index().byId("new-app"));
    EXPECT_EQ(once.index().size(), grouper.index().size());
    dir.write("user/applications/later.desktop", "[Desktop Entry]\nType=Application\nName=Later\nExec=/x/later\n");
    // The false in its options turns watching off, so the file just written goes unnoticed even
    // when a refresh is asked for.
    EXPECT_FALSE(once.refresh());
    EXPECT_FALSE(once.index().byId("later"));
}

} // namespace
} // namespace tarnel
