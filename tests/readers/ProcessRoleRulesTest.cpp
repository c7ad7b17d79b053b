/*
 * Feeds literal process descriptions (name, arguments, listening ports, shell flag, parent pid,
 * framework) to the role classifier and compares the category, title, group and detail text that
 * come back. Two of the tests walk tables whose rows are worked examples of precedence between
 * rules, and another runs the same process under two parents to isolate the orphan note. The last
 * test hands classified roles on to the cleanup guard, next to calls that have no role at all. The
 * tests share only one constant string, so they can run in any order.
 */
#include "readers/ProcessRoleRules.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using Category = ProcessRole::Category;
// Compared with ends_with against a role's detail. The leading space is part of the expected text,
// because the note follows the detail's last sentence directly; without it a detail that ran the
// two sentences together would still pass.
const std::string Note = " Whatever started it has gone, so it's usually safe to stop.";

// Rows are filled by position, so a new field belongs at the end, or each row must change with it.
struct Case {
    const char* name;
    std::string process;
    std::vector<std::string> args;
    std::vector<int> ports;
    // An input, not an expectation: the classifier is told whether the process is a shell. The
    // tmux row passes true and still expects its own title instead of "Terminal shell".
    bool isShell = false;
    int32_t parent = 100;
    // A framework already known to the caller, or empty. With "SvelteKit" and port 5173 the
    // expected title is "SvelteKit server", while a listener with no framework and no telling word
    // becomes plain "Dev server".
    std::optional<std::string> framework;
    std::optional<Category> category; // absent: no role
    std::string title;
    // Last and defaulted so that a row can leave it out; the group is then not compared at all,
    // which differs from expecting an empty group.
    std::optional<std::string> group = std::nullopt;
};

// Covers which rule wins when several could match, and how arguments are normalised first. A
// single text "npm run dev" is split into words, and { "  ", "npm", " run ", "dev" } loses its
// blank entry and padding, so both give "npm script: dev".
TEST(ProcessRoleRules, ClassifiesInRuleOrder)
{
    // Neighbouring rows often differ in one input to pin a boundary. "python3 -m http.server" with
    // port 8000 is a static file server, but the same module without a port is a Python script.
    // "vitest" alone is a test watcher, while "vitest run" is a script. "storybook" beats "vite"
    // when both words appear, and "mcp" beats "claude". "npm RUN dev" gets no role because
    // sub-commands are case-sensitive, although the process name "Postgres" matches in any case.
    // The script name of fifty letters is cut to forty.
    const Case cases[] = {
        { "empty arguments", "node", {}, {}, false, 100, {}, Category::script, "Node.js interactive session", "script" },
        { "one text is split", "npm", { "npm run dev" }, {}, false, 100, {}, Category::script, "npm script: dev", "script" },
        { "blank arguments vanish", "npm", { "  ", "npm", " run ", "dev" }, {}, false, 100, {}, Category::script, "npm script: dev" },
        { "database by lower-cased name", "Postgres", { "postgres", "-D", "/data" }, { 5432 }, false, 1, {}, Category::database, "Postgres database", "database" },
        { "clickhouse is a database", "clickhouse", {}, { 8123 }, false, 100, {}, Category::database, "ClickHouse database" },
        { "listener without words", "node", { "node", "server.js" }, { 3000 }, false, 100, {}, Category::server, "Dev server", "dev server" },
        { "listener with framework", "node", { "node", "index.js" }, { 5173 }, false, 100, std::string("SvelteKit"), Category::server, "SvelteKit server" },
        { "storybook before vite", "node", { "node", "storybook", "vite" }, { 6006 }, false, 100, {}, Category::server, "Storybook server" },
        { "next from a path", "node", { "/opt/app/node_modules/.bin/next", "dev" }, { 3000 }, false, 100, {}, Category::server, "Next.js dev server" },
        { "http server", "python3", { "python3", "-m", "http.server" }, { 8000 }, false, 100, {}, Category::server, "Static file server" },
        { "shell that listens", "zsh", { "-zsh" }, { 9000 }, true, 100, {}, Category::shell, "Terminal shell", "terminal shell" },
        { "tmux", "tmux", {}, {}, true, 100, {}, Category::shell, "Terminal multiplexer", "terminal session" },
        { "mcp before claude", "claude", { "claude", "mcp", "serve" }, {}, false, 100, {}, Category::agent, "MCP server", "MCP server" },
        { "mcp server name", "node", { "node", "/opt/tools/xcodebuildmcp/build/index.js" }, {}, false, 100, {}, Category::agent, "MCP server: xcodebuildmcp" },
        { "mcp via runner", "node", { "npx", "-y", "xcodebuildmcp@latest" }, {}, false, 100, {}, Category::tool, "Launcher for MCP server: xcodebuildmcp" },
        { "xmcp suffix word", "node", { "node", "xmcp" }, {}, false, 100, {}, Category::agent, "MCP server: xmcp" },
        { "claude", "claude", { "claude" }, {}, false, 100, {}, Category::agent, "Claude Code", "coding agent" },
        { "codex", "codex", {}, {}, false, 100, {}, Category::agent, "Codex" },
        { "language server", "node", { "node", "/x/tsserver.js" }, {}, false, 100, {}, Category::tool, "Language server", "language server" },
        { "tsc --watch is a watcher", "tsc", { "tsc", "--watch" }, {}, false, 100, {}, Category::watcher, "File watcher", "file watcher" },
        { "jest --watch tests", "node", { "node", "/shop/node_modules/.bin/jest", "--watch" }, {}, false, 100, {}, Category::watcher, "Test watcher", "test watcher" },
        { "npm test -- --watch", "npm", { "npm", "test", "--", "--watch" }, {}, false, 100, {}, Category::watcher, "Test watcher", "test watcher" },
        { "jest --watchAll", "node", { "node", "jest", "--watchAll" }, {}, false, 100, {}, Category::watcher, "Test watcher" },
        { "vitest watches by default", "node", { "node", "/shop/node_modules/.bin/vitest" }, {}, false, 100, {}, Category::watcher, "Test watcher" },
        { "vitest run runs once", "node", { "node", "/shop/node_modules/.bin/vitest", "run" }, {}, false, 100, {}, Category::script, "Node.js script: vitest" },
        { "pytest-watch", "python3", { "python3", "/usr/bin/pytest-watch" }, {}, false, 100, {}, Category::watcher, "Test watcher" },
        { "node --inspect --watch is no test", "node", { "node", "--inspect", "--watch", "server.js" }, {}, false, 100, {}, Category::watcher, "File watcher" },
        { "tsc builds", "tsc", { "tsc", "-p", "." }, {}, false, 100, {}, Category::build, "TypeScript compiler", "build" },
        { "esbuild", "esbuild", {}, {}, false, 100, {}, Category::build, "esbuild bundler" },
        { "log stream", "log", { "log", "stream" }, {}, false, 100, {}, Category::watcher, "System log watcher", "log watcher" },
        { "tail -F", "tail", { "tail", "-F", "app.log" }, {}, false, 100, {}, Category::watcher, "Following a file (tail -f)" },
        { "sleep", "sleep", { "sleep", "5" }, {}, false, 1, {}, Category::script, "Waiting (sleep)" },
        { "caffeinate", "caffeinate", {}, {}, false, 100, {}, Category::tool, "Keeping the computer awake", "helper" },
        { "ssh", "ssh", { "ssh", "host" }, {}, false, 100, {}, Category::tool, "SSH connection", "connection" },
        { "pnpm start", "pnpm", { "pnpm", "start" }, {}, false, 100, {}, Category::script, "pnpm script: start" },
        { "pnpm dlx", "pnpm", { "pnpm", "dlx", "create-vite" }, {}, false, 100, {}, Category::script, "pnpm exec: create-vite" },
        { "yarn run alone", "yarn", { "yarn", "run" }, {}, false, 100, {}, Category::script, "yarn script" },
        { "npx vite goes to the interpreter", "node", { "npx", "vite" }, {}, false, 100, {}, Category::script, "Node.js script: vite" },
        { "no runner from a path argument", "node", { "node", "/usr/local/bin/npx", "vite" }, {}, false, 100, {}, Category::script, "Node.js script: npx" },
        { "sub-commands as written", "npm", { "npm", "RUN", "dev" }, {}, false, 100, {}, std::nullopt, "" },
        { "python module", "python", { "python", "-m", "http.server" }, {}, false, 100, {}, Category::script, "Python module: http.server" },
        { "python -m last", "python", { "python", "-m" }, {}, false, 100, {}, Category::script, "Python interactive session" },
        { "python3.12", "python3.12", { "python3.12", "-c", "print(1)" }, {}, false, 100, {}, Category::script, "Python one-liner" },
        { "long script name", "ruby", { "ruby", "/x/" + std::string(50, 'a') + ".rb" }, {}, false, 100, {}, Category::script, "Ruby script: " + std::string(40, 'a') },
        { "cat", "cat", { "cat", "x" }, {}, false, 100, {}, std::nullopt, "" },
    };
    for (const Case& c : cases) {
        // Adds the row's name to failure messages, since the assertions below share the same
        // source lines for the whole table.
        SCOPED_TRACE(c.name);
        auto role = processRole::classify(c.process, c.args, c.ports, c.isShell, c.parent, c.framework);
        // Fatal on purpose: a mismatch here would make one of the dereferences below read an empty
        // optional. It returns from the test body, so the rows after a failing one are not
        // checked.
        ASSERT_EQ(role.has_value(), c.category.has_value());
        // Both sides are empty here, as the assertion above has shown, so the row is complete and
        // its title is not looked at.
        if (!role)
            continue;
        EXPECT_EQ(role->category, *c.category);
        EXPECT_EQ(role->title, c.title);
        if (c.group) {
            EXPECT_EQ(role->group, c.group);
        }
    }
}

// The note belongs to roles such as watchers, connections, scripts and MCP servers. Databases, web
// servers, builds, agents and a plain sleep must not gain it even when orphaned.
TEST(ProcessRoleRules, AddsTheOrphanNoteOnlyWhereTheRoleCarriesIt)
{
    struct NoteCase {
        const char* name;
        std::string process;
        std::vector<std::string> args;
        std::vector<int> ports;
        // Whether the detail must end with the note once the parent is pid 1.
        bool carries;
    } cases[] = {
        { "file watcher", "node", { "node", "nodemon" }, {}, true },
        { "ssh", "ssh", { "ssh", "h" }, {}, true },
        { "script", "npm", { "npm", "run", "dev" }, {}, true },
        { "interpreter", "node", { "node", "a.js" }, {}, true },
        { "mcp", "node", { "node", "some-mcp" }, {}, true },
        { "sleep", "sleep", { "sleep", "1" }, {}, false },
        { "database", "redis-server", {}, { 6379 }, false },
        { "server", "node", { "node", "vite" }, { 5173 }, false },
        { "build", "make", {}, {}, false },
        { "agent", "claude", {}, {}, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parent 1 marks an orphan, the pid that adopts a process whose parent has exited. The
        // second call changes only the parent to 2, so a difference in the ending can come from
        // nothing else.
        auto orphan = processRole::classify(c.process, c.args, c.ports, false, 1, std::nullopt);
        auto owned = processRole::classify(c.process, c.args, c.ports, false, 2, std::nullopt);
        ASSERT_TRUE(orphan && owned);
        // Comparing with the flag checks both directions: a missing note fails a row that carries
        // it, and an unexpected note fails a row that doesn't.
        EXPECT_EQ(orphan->detail.ends_with(Note), c.carries);
        EXPECT_FALSE(owned->detail.ends_with(Note));
    }
}

TEST(ProcessRoleRules, ShellsThatRunACommandAndEditorsAreNamedForWhatTheyAre)
{
    // Hides the wider struct of the same name inside this test; these rows need only the inputs
    // that vary here and the title.
    struct Case {
        const char* name;
        std::string process;
        std::vector<std::string> args;
        bool shell;
        std::string title;
    };
    // The first three rows all set the shell flag, so the arguments decide the title. "sh -c vite"
    // is a command shell, the longer script that stores tarnel_status and echoes a "tarnel:"
    // message is a server launcher, and a bare "-bash" is a terminal shell. The editors are
    // recognised with the flag off.
    const Case cases[] = {
        { "npm's sh -c", "sh", { "sh", "-c", "vite" }, true, "Command shell" },
        { "Tarnel's relaunch of a server", "sh",
            { "/bin/sh", "-c", "(\nnode server.js\n)\ntarnel_status=$?; echo \"tarnel: the server ended.\"" }, true,
            "Server launcher" },
        { "a shell at a prompt", "bash", { "-bash" }, true, "Terminal shell" },
        { "vim", "vim", { "vim", "notes.md" }, false, "Text editor (vim)" },
        { "nano", "nano", { "nano" }, false, "Text editor (nano)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto role = processRole::classify(c.process, c.args, {}, c.shell, 5, std::nullopt);
        ASSERT_TRUE(role);
        EXPECT_EQ(role->title, c.title);
    }
}

// Compares whole sentences, so a change of wording in the rules has to be made here as well.
TEST(ProcessRoleRules, WordsTheRolesAsWritten)
{
    // The parent is 1, yet the expected detail ends without the orphan note: equality on the full
    // text also shows that shells don't carry it.
    auto shell = processRole::classify("bash", {}, {}, true, 1, std::nullopt);
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->detail,
        "A command prompt open in this folder. Stopping the project leaves it, and its Terminal tab, open.");
    // Called directly, without going through classify, and it returns a role rather than an
    // optional, so there is nothing to assert before reading it.
    auto expo = processRole::webServer({ "expo" }, std::nullopt);
    EXPECT_EQ(expo.detail,
        "Serves the React Native app to a simulator or phone. Listens for connections: open its port in a browser.");
    auto mcp = processRole::classify("node", { "node", "@playwright/mcp@1.0" }, {}, false, 5, std::nullopt);
    ASSERT_TRUE(mcp);
    // The piece after "/" is "mcp@1.0": not exactly "mcp", so it names the server.
    EXPECT_EQ(mcp->title, "MCP server: mcp");
    auto named = processRole::classify("node", { "node", "playwright-mcp@1.2" }, {}, false, 5, std::nullopt);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->title, "MCP server: playwright-mcp");
    EXPECT_EQ(named->detail,
        "A helper that gives an AI assistant such as Claude Code extra abilities (here: driving a browser). Every "
        "assistant session starts its own copy, so they pile up while sessions stay open. Safe to stop once those "
        "sessions are closed.");
}

TEST(ProcessRoleRules, ProtectsEveryDatabaseFromCleanup)
{
    // The user's list lacks ClickHouse and Memcached; the database detail
    // still promises they are never stopped.
    std::unordered_set<std::string> protectedNames { "postgres" };
    // An orphan, and missing from the user's list, so neither its parent nor that list can be what
    // protects it.
    auto clickhouse = processRole::classify("clickhouse", {}, { 9000 }, false, 1, std::nullopt);
    EXPECT_TRUE(processRole::isProtectedFromCleanup("clickhouse", clickhouse, protectedNames));
    // With no role and no entry in the list, only the name is left to decide.
    EXPECT_TRUE(processRole::isProtectedFromCleanup("memcached", std::nullopt, protectedNames));
    // The list holds "postgres", so a capital letter in the process name must not cost it its
    // protection.
    EXPECT_TRUE(processRole::isProtectedFromCleanup("Postgres", std::nullopt, protectedNames));
    // The opposite case: a name that is no known database is protected purely because the user
    // listed it.
    EXPECT_TRUE(processRole::isProtectedFromCleanup("my-cache", std::nullopt, { "my-cache" }));
    // The counterexample: an orphaned web server that isn't listed stays open to cleanup, so a
    // guard that always answered true would fail here.
    auto vite = processRole::classify("node", { "node", "vite" }, { 5173 }, false, 1, std::nullopt);
    EXPECT_FALSE(processRole::isProtectedFromCleanup("node", vite, protectedNames));
}

} // namespace
} // namespace tarnel
