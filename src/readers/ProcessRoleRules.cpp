/*
 * Turns what is known of a process (name, arguments, ports, parent, whether it is a shell) into a
 * titled and categorised role by trying rules from top to bottom, the first match winning.
 * classify cleans the arguments and cuts them into words; shells are settled first, everything
 * else that listens ends at the database rule or in webServer, and the rest passes the name and
 * word rules down to packageScript and interpreter, or gets no role. The cleanup check stands
 * apart and protects databases by name even without a role. Comparisons are made in lower case,
 * and the only shared state is constant lookup tables.
 */
#include "readers/ProcessRoleRules.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnel::processRole {
namespace {

using Category = ProcessRole::Category;

// Starts with a blank because it is appended straight to a finished sentence. Rules append the
// note unconditionally: for a process that has a parent other than pid 1 it is an empty string.
constexpr std::string_view OrphanNote = " Whatever started it has gone, so it's usually safe to stop.";
// Has no leading blank, unlike the note above, since webServer also uses it as a whole text; where
// it follows another sentence, that one ends in a blank.
constexpr std::string_view ListensSentence = "Listens for connections: open its port in a browser.";

// Read-only lookup tables, built once on first use; C++ guarantees that the
// initialisation of a function-local static is safe when two threads race to it.
struct Tables {
    // Compared with the whole lower-cased program name, so a key here may hold a hyphen but no
    // capital letter. `bun` is also an interpreter below: when packageScript finds no script verb,
    // it is classified as one.
    std::unordered_set<std::string> packageRunners { "npm", "npx", "pnpm", "pnpx", "yarn", "bun",
        "bunx", "uvx", "pipx" };
    // Serves two purposes: the title of a listening database, and isDatabaseName, through which
    // cleanup spares a process. Removing a key takes away both.
    std::unordered_map<std::string, std::string> databaseTitles {
        { "postgres", "Postgres" }, { "postmaster", "Postgres" }, { "redis-server", "Redis" },
        { "mongod", "MongoDB" }, { "mysqld", "MySQL" }, { "mysqld_safe", "MySQL" },
        { "mariadbd", "MariaDB" }, { "mysql", "MySQL" }, { "clickhouse", "ClickHouse" },
        { "memcached", "Memcached" } };
    std::unordered_set<std::string> languageServers { "rust-analyzer", "gopls", "clangd",
        "sourcekit-lsp", "pyright", "pylsp", "tsserver", "typescript-language-server", "eslint_d",
        "prettierd", "lua-language-server", "jdtls" };
    // Looked up by process name only, and only for processes that don't listen: a listening
    // webpack gets its title from webServer instead.
    std::unordered_map<std::string, std::string> buildToolTitles {
        { "xcodebuild", "Xcode build" }, { "swift-build", "Swift build" },
        { "swift-frontend", "Swift compiler" }, { "swiftc", "Swift compiler" },
        { "clang", "C compiler" }, { "clang++", "C++ compiler" }, { "cargo", "Cargo build" },
        { "rustc", "Rust compiler" }, { "gradle", "Gradle build" }, { "javac", "Java compiler" },
        { "make", "make" }, { "ninja", "Ninja build" }, { "cmake", "CMake" },
        { "tsc", "TypeScript compiler" }, { "esbuild", "esbuild bundler" }, { "webpack", "webpack" },
        { "rollup", "Rollup bundler" }, { "parcel", "Parcel bundler" }, { "ld", "Linker" } };
    std::unordered_map<std::string, std::string> interpreterLanguages {
        { "python", "Python" }, { "python3", "Python" }, { "ruby", "Ruby" }, { "node", "Node.js" },
        { "deno", "Deno" }, { "bun", "Bun" }, { "php", "PHP" }, { "perl", "Perl" },
        { "java", "Java" }, { "go", "Go" }, { "swift", "Swift" } };
    // The first word after a package runner must be one of these for packageScript to answer. The
    // two verb sets further down are subsets: a verb missing here is never looked up in them.
    std::unordered_set<std::string> scriptVerbs { "run", "run-script", "start", "dev", "test",
        "build", "exec", "dlx" };
    // Words of a command line that runs tests: the verb, the runners.
    std::unordered_set<std::string> testWords { "test", "tests", "spec", "specs", "jest", "vitest", "pytest", "ptw",
        "mocha", "ava", "karma", "jasmine", "rspec" };
    std::unordered_set<std::string> namedScriptVerbs { "run", "run-script", "exec", "dlx" };
    std::unordered_set<std::string> execVerbs { "exec", "dlx" };
};

// Expects a lower-cased name and compares it whole.
bool isEditorName(const std::string& n)
{
    static const std::unordered_set<std::string> editors { "vi", "vim", "nvim", "view", "vimdiff", "gvim", "nvi",
        "nano", "pico", "emacs", "emacsclient", "micro", "hx", "helix", "kak", "joe", "jed", "mg", "mcedit" };
    return editors.count(n) > 0;
}

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

// Changes ASCII letters only, whatever the locale, and leaves bytes of multi-byte characters as
// they are, so the text keeps its length and stays valid UTF-8.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Drops empty pieces, so leading, trailing and doubled separators leave no trace: "/usr//bin/"
// split at '/' gives "usr" and "bin". An empty text gives an empty list.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(separator, pos);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > pos)
            out.emplace_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// A trailing slash is ignored ("/usr/bin/" gives "bin"); a path of slashes alone gives an empty
// string.
std::string lastPathComponent(std::string_view path)
{
    auto pieces = split(path, '/');
    return pieces.empty() ? std::string() : pieces.back();
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr cuts the length down to what the text has, so a text shorter than the prefix compares
    // unequal instead of being read past its end.
    return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Letters and digits make words. Bytes of multi-byte UTF-8 characters count as
// letters, so names in other scripts stay whole.
bool isWordByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

// Sorted, each once, pointing into `line`: a compiler's command line has hundreds.
std::vector<std::string_view> wordsOf(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && !isWordByte(static_cast<unsigned char>(line[i])))
            ++i;
        size_t start = i;
        while (i < line.size() && isWordByte(static_cast<unsigned char>(line[i])))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    // unique removes only neighbouring duplicates, so the sort must come first; classify's binary
    // search relies on the same order.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

// The first `count` characters (code points, not bytes) of a UTF-8 text.
std::string firstCharacters(std::string_view text, size_t count)
{
    size_t i = 0;
    size_t seen = 0;
    while (i < text.size() && seen < count) {
        // Steps over the first byte of a character, then over its continuation bytes (binary
        // 10xxxxxx), so the cut never splits a character: the two bytes of "é" count as one.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
        ++seen;
    }
    return std::string(text.substr(0, i));
}

std::string trimBlanks(std::string_view text)
{
    size_t start = 0;
    size_t end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    return std::string(text.substr(start, end - start));
}

ProcessRole role(Category category, std::string title, std::string detail,
    std::optional<std::string> group)
{
    return ProcessRole { category, std::move(title), std::move(detail), std::move(group) };
}

// Names the server after the last matching piece of the command line. `npx -y
// xcodebuildmcp@latest` skips `-y`, cuts the version off at the '@' and gives "Launcher for MCP
// server: xcodebuildmcp" with a runner, or "MCP server: xcodebuildmcp" without.
ProcessRole mcpServer(const std::vector<std::string>& args, bool hasRunner, const std::string& note)
{
    std::optional<std::string> candidate;
    for (const auto& argument : args) {
        for (const auto& piece : split(argument, '/')) {
            std::string low = lower(piece);
            // A piece that is just "mcp" says nothing beyond the title, so it is passed over; when
            // no other piece contains it, the title stays without a suffix.
            if (startsWith(piece, "-") || low == "mcp" || !contains(low, "mcp"))
                continue;
            auto atPieces = split(piece, '@');
            candidate = atPieces.empty() ? piece : atPieces.front();
        }
    }
    std::string suffix = candidate ? ": " + *candidate : std::string();
    std::string hint;
    if (candidate) {
        std::string low = lower(*candidate);
        if (contains(low, "xcodebuild"))
            hint = " (here: building and running Xcode projects)";
        else if (contains(low, "playwright"))
            hint = " (here: driving a browser)";
    }
    // A runner and the server it starts can both carry the package's name on their command lines.
    // The runner gets no group, so the group "MCP server" holds the servers alone.
    if (hasRunner)
        return role(Category::tool, "Launcher for MCP server" + suffix,
            "npm starting an MCP server and waiting for it. The server itself is the process listed with it."
                + note,
            std::nullopt);
    return role(Category::agent, "MCP server" + suffix,
        "A helper that gives an AI assistant such as Claude Code extra abilities" + hint
            + ". Every assistant session starts its own copy, so they pile up while sessions stay open. "
              "Safe to stop once those sessions are closed."
            + note,
        "MCP server");
}

// Builds the title from the first words that are not options: `npm run dev` gives "npm script:
// dev", `npm test` gives "npm script: test", `pnpm dlx cowsay` gives "pnpm exec: cowsay". Without
// a known verb it gives no role, and classify goes on to interpreter.
std::optional<ProcessRole> packageScript(const std::vector<std::string>& args, const std::string& runner,
    const std::string& note)
{
    const Tables& t = tables();
    std::vector<std::string> rest;
    for (size_t i = 1; i < args.size(); ++i)
        if (!startsWith(args[i], "-"))
            rest.push_back(args[i]);
    if (rest.empty() || !t.scriptVerbs.count(rest.front()))
        return std::nullopt;
    // A reference into `rest`, which must therefore stay unchanged until the title is built.
    const std::string& sub = rest.front();
    std::string label;
    // These verbs are followed by the script's name, which is the telling part; a bare `npm run`
    // has none and is titled "npm script". The other verbs are themselves the script's name.
    if (t.namedScriptVerbs.count(sub))
        label = rest.size() >= 2 ? ": " + rest[1] : std::string();
    else
        label = ": " + sub;
    std::string title = runner + (t.execVerbs.count(sub) ? " exec" : " script") + label;
    return role(Category::script, std::move(title),
        "Runs a command from package.json (or a package). The processes it starts are listed with it."
            + note,
        "script");
}

// Last of the rules. The order of its steps matters: code after -c or a module after -m doesn't
// start with a dash, so the script step would take it for a file name if it came first.
std::optional<ProcessRole> interpreter(const std::string& n, const std::vector<std::string>& args,
    const std::string& note)
{
    const Tables& t = tables();
    std::string lang;
    // The table needs an exact name; the prefixes after it catch versioned ones such as
    // python3.12.
    if (auto found = t.interpreterLanguages.find(n); found != t.interpreterLanguages.end())
        lang = found->second;
    else if (startsWith(n, "python"))
        lang = "Python";
    else if (startsWith(n, "ruby"))
        lang = "Ruby";
    else
        return std::nullopt;
    // With no argument beyond the program, both ends are args.end(), which gives an empty list;
    // begin() + 1 on an empty vector would be invalid.
    std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    auto make = [&](std::string title, std::string detail) {
        return role(Category::script, std::move(title), std::move(detail) + note, "script");
    };
    if (std::any_of(rest.begin(), rest.end(), [](const auto& a) { return a == "-c" || a == "-e"; }))
        return make(lang + " one-liner", "A short command run straight from a terminal, not from a file.");
    // A -m with nothing after it fails the second check and, being an option, isn't taken for a
    // script either: `python3 -m` ends as an interactive session.
    if (auto m = std::find(rest.begin(), rest.end(), "-m"); m != rest.end() && m + 1 != rest.end())
        return make(lang + " module: " + *(m + 1), "A Python module run as a program; it isn't listening on a port.");
    // The first argument that is not an option is taken as the script. Only its file name is
    // shown, at most 40 characters of it: `python3 -u /srv/app/main.py` gives "Python script:
    // main.py".
    if (auto script = std::find_if(rest.begin(), rest.end(), [](const auto& a) { return !startsWith(a, "-"); });
        script != rest.end())
        return make(lang + " script: " + firstCharacters(lastPathComponent(*script), 40),
            "A program you started that isn't listening on a port.");
    return make(lang + " interactive session", "A " + lang + " prompt waiting for input.");
}

} // namespace

// Rules run from the most certain evidence to the least, so moving one can change the role of
// processes that match several. No role comes back only when a process is no shell, doesn't
// listen, matches no rule and is no known interpreter.
std::optional<ProcessRole> classify(std::string_view name,
    const std::vector<std::string>& arguments, const std::vector<int>& ports, bool isShell,
    int32_t parent, const std::optional<std::string>& framework)
{
    const Tables& t = tables();
    const std::string n = lower(name);
    std::vector<std::string> args;
    for (const auto& argument : arguments) {
        std::string trimmed = trimBlanks(argument);
        if (!trimmed.empty())
            args.push_back(std::move(trimmed));
    }
    // A program that rewrites its title, as npm does, can show its whole command line as one
    // argument. Split at blanks, "npm run dev" yields the program npm and the words run and dev,
    // which the runner and script rules need.
    if (args.size() == 1)
        args = split(args.front(), ' ');
    // The first argument's file name is tried before the process name, because a runner written in
    // JavaScript may be named node while its command line starts with npm.
    const std::string exe = args.empty() ? n : lower(lastPathComponent(args.front()));
    std::optional<std::string> runner;
    if (t.packageRunners.count(exe))
        runner = exe;
    else if (t.packageRunners.count(n))
        runner = n;
    std::string line;
    for (const auto& argument : args)
        line += (line.empty() ? "" : " ") + argument;
    // Must come before the words are cut: they point into `line`, so changing or reassigning it
    // afterwards would leave them dangling.
    line = lower(line);
    const std::vector<std::string_view> words = wordsOf(line);
    // A process whose parent ended is normally handed to pid 1, hence the test.
    const std::string note = parent == 1 ? std::string(OrphanNote) : std::string();
    auto has = [&](std::string_view word) { return std::binary_search(words.begin(), words.end(), word); };

    // 1. A shell the caller recognised, listening or not.
    if (isShell) {
        if (n == "tmux" || n == "screen")
            return role(Category::shell, "Terminal multiplexer",
                "Keeps terminal sessions alive (" + n + "). Stopping the project leaves it running.",
                "terminal session");
        // Looks for a bundle of short options with a c in it: -c and -lc count, --norc doesn't
        // because of its second dash. The first argument is left out, since a login shell puts a
        // dash before its own name and "-csh" would match.
        const bool commandText = args.size() >= 2 && std::any_of(args.begin() + 1, args.end(), [](const std::string& a) {
            return a.size() >= 2 && a[0] == '-' && a[1] != '-' && a.find('c') != std::string::npos;
        });
        // The marker is written in lower case because `line` already is. This test must precede
        // the general one for command shells, which would claim the same process.
        if (commandText && contains(line, "tarnel_status="))
            return role(Category::script, "Server launcher",
                "Runs a server that Tarnel restarted and notes in its log when the server ends. It goes when the server is "
                "stopped.",
                std::nullopt);
        if (commandText)
            return role(Category::script, "Command shell",
                "Runs one command for the program that started it, and ends with it." + note, std::nullopt);
        return role(Category::shell, "Terminal shell",
            "A command prompt open in this folder. Stopping the project leaves it, and its Terminal tab, open.",
            "terminal shell");
    }
    // 2. Everything that listens gets a role here.
    if (!ports.empty()) {
        // Has to come before webServer, which answers for every process it is given. A database
        // that doesn't listen passes this by, yet isProtectedFromCleanup still knows it by name.
        if (auto db = t.databaseTitles.find(n); db != t.databaseTitles.end())
            return role(Category::database, db->second + " database",
                "Holds your data and listens on a port. Tarnel never stops databases when cleaning up.",
                "database");
        return webServer(std::set<std::string>(words.begin(), words.end()), framework);
    }
    // 3. MCP tool servers, before the agents that start them.
    bool mcp = has("mcp") || std::any_of(words.begin(), words.end(), [](std::string_view w) {
        // Catches names with no break before the ending, such as xcodebuildmcp, which is a single
        // word; a bare "mcp" is found by the test before.
        return w.size() >= 4 && w.ends_with("mcp");
    });
    if (mcp)
        return mcpServer(args, runner.has_value(), note);
    // Stands before the rules that search all words: `vim watch.js` contains "watch" and would
    // otherwise be called a file watcher.
    if (isEditorName(n))
        return role(Category::tool, "Text editor (" + n + ")",
            "An editor open in this folder, perhaps with unsaved work. Tarnel never stops it.", "editor");
    if (n == "claude")
        return role(Category::agent, "Claude Code", "An AI coding assistant session working in this folder.",
            "coding agent");
    if (n == "codex")
        return role(Category::agent, "Codex", "An AI coding assistant session working in this folder.",
            "coding agent");
    // The words find servers that run inside an interpreter: for `node /opt/ts/tsserver.js` the
    // process name is only node, but tsserver is one of the words.
    if (t.languageServers.count(n) || has("tsserver") || has("languageserver") || has("pyright"))
        return role(Category::tool, "Language server",
            "Powers autocomplete and error checking in your editor. It starts again on its own if you stop it.",
            "language server");
    // What a watcher re-runs shows in its words: tests (`jest --watch`, `npm test
    // -- --watch`, `vitest`, which watches unless told to run once) are the
    // developer's test watcher, not a rebuild.
    const bool namesTests
        = std::any_of(t.testWords.begin(), t.testWords.end(), [&has](const std::string& w) { return has(w); });
    // Goes before the file watcher rule, which "watch" alone would satisfy. `jest --watchAll` is
    // lower-cased to the single word "watchall", hence its own test; `vitest run` runs once and is
    // not taken for a watcher here.
    if (namesTests && (has("watch") || has("watchall") || (has("vitest") && !has("run"))))
        return role(Category::watcher, "Test watcher", "Runs the tests again whenever a file changes." + note,
            "test watcher");
    // Goes before the build tools, so that `tsc --watch` is a watcher and not a compiler said to
    // end by itself.
    if (has("nodemon") || has("watch") || has("fswatch") || n == "watchman")
        return role(Category::watcher, "File watcher",
            "Rebuilds or re-runs something whenever a file changes." + note, "file watcher");
    if (auto build = t.buildToolTitles.find(n); build != t.buildToolTitles.end())
        return role(Category::build, build->second,
            n == "esbuild" ? "Bundles JavaScript quickly; usually started by a dev server, which stops it too."
                           : "Compiling the project. It ends by itself when it's done.",
            "build");
    if (n == "log" && has("stream"))
        return role(Category::watcher, "System log watcher",
            "Prints the system log live for a filter (log stream). Only useful while you're reading it in a terminal."
                + note,
            "log watcher");
    // Since `line` is lower-cased, `tail -F` matches too.
    if (n == "tail" && contains(line, "-f"))
        return role(Category::watcher, "Following a file (tail -f)", "Prints new lines added to a file, live." + note,
            "log watcher");
    if (n == "sleep")
        return role(Category::script, "Waiting (sleep)", "Pausing for a set time, usually inside a script.",
            std::nullopt);
    if (n == "caffeinate")
        return role(Category::tool, "Keeping the computer awake", "Stops the computer sleeping while it runs.",
            "helper");
    if (n == "ssh")
        return role(Category::tool, "SSH connection", "A connection or tunnel to another machine." + note,
            "connection");
    // A runner without a script verb falls through: `bun index.ts` gets no package script and
    // becomes "Bun script: index.ts" in interpreter.
    if (runner)
        if (auto script = packageScript(args, *runner, note))
            return script;
    return interpreter(n, args, note);
}

// Always gives a role, and expects words in lower case. The first match wins, so a framework must
// be tested before the tools it is built on: `remix vite:dev` holds both remix and vite and is
// titled Remix.
ProcessRole webServer(const std::set<std::string>& words, const std::optional<std::string>& framework)
{
    auto has = [&](const char* word) { return words.count(word) > 0; };
    const std::string listens(ListensSentence);
    const std::string servesApp = "Serves the app and rebuilds it as you edit. " + listens;
    const std::string reloadsApp = "Serves the app and reloads it as you edit. " + listens;
    auto make = [](std::string title, std::string detail) {
        return role(Category::server, std::move(title), std::move(detail), "dev server");
    };
    if (has("storybook"))
        return make("Storybook server", "The component viewer for this project. " + listens);
    if (has("next"))
        return make("Next.js dev server", servesApp);
    if (has("nuxt") || has("nuxi"))
        return make("Nuxt dev server", servesApp);
    if (has("astro"))
        return make("Astro dev server", "Serves the site and rebuilds it as you edit. " + listens);
    if (has("remix"))
        return make("Remix dev server", servesApp);
    if (has("expo"))
        return make("Expo dev server", "Serves the React Native app to a simulator or phone. " + listens);
    if (has("vite"))
        return make("Vite dev server", reloadsApp);
    if (has("webpack"))
        return make("webpack dev server", reloadsApp);
    if (has("wrangler"))
        return make("Cloudflare Workers dev server", "Runs your Worker locally. " + listens);
    if (has("netlify"))
        return make("Netlify dev server", "Runs the site and its functions locally. " + listens);
    if (has("runserver"))
        return make("Django dev server", "Serves the Django app and reloads on changes. " + listens);
    if (has("uvicorn") || has("hypercorn") || has("gunicorn") || has("fastapi"))
        return make("Python web server", "Serves a Python web app or API. " + listens);
    if (has("flask"))
        return make("Flask server", "Serves a Flask app. " + listens);
    if (has("rails") || has("puma") || has("unicorn"))
        return make("Rails server", "Serves a Ruby web app. " + listens);
    // "http" counts only together with "server", as in `python3 -m http.server`, because any URL
    // among the arguments contains the word http.
    if ((has("http") && has("server")) || has("serve"))
        return make("Static file server", "Serves the files in this folder over HTTP, with no build step. " + listens);
    // The framework the caller found is used only when no word told more; without one the title is
    // the general "Dev server".
    return make(framework ? *framework + " server" : "Dev server", listens);
}

bool isDatabaseName(std::string_view name)
{
    return tables().databaseTitles.count(lower(name)) > 0;
}

// The name is checked as well as the role, because a database that isn't listening may have
// another role or none. Entries of `protectedNames` must be in lower case: only `name` is
// converted, so one with a capital would never match.
bool isProtectedFromCleanup(std::string_view name, const std::optional<ProcessRole>& role,
    const std::unordered_set<std::string>& protectedNames)
{
    if ((role && role->category == Category::database) || isDatabaseName(name))
        return true;
    return protectedNames.count(lower(name)) > 0;
}

} // namespace tarnel::processRole
