/*
 * Checks how the command a developer typed is rebuilt from what a running process shows: its
 * executable, its words and its environment. One part undoes the start of a script through its
 * interpreter line. The other finds the program behind a bare word, keeps the environment it needs
 * and reads npm's child processes when the parent has only a title left. Both work on real files
 * and links, since the words are checked against the resolved executable, and are skipped where
 * the interpreters are missing.
 */
#include "projects/LaunchCommand.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tarnel {
namespace {

// With a null buffer, realpath allocates the text itself, so it is freed here. A path that cannot
// be resolved gives an empty text, which the tests take as "not installed".
std::string realPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string text = resolved ? resolved : "";
    std::free(resolved);
    return text;
}

TEST(LaunchCommand, AScriptRunThroughItsInterpreterLineReadsAsItWasTyped)
{
    // /usr/bin/python3 is often a link to a versioned program, and the process is described by the
    // file at its end.
    const std::string python = realPath("/usr/bin/python3");
    if (python.empty())
        GTEST_SKIP() << "needs /usr/bin/python3";
    test::TempDir dir;
    const std::string app = (dir / "app").string();
    const std::string bin = (dir / "bin").string();
    // Writes a script and sets its mode: 0700 to be run by its path, 0600 for the row where that
    // is impossible. The assertion inside leaves only this lambda, not the test.
    const auto script = [](const std::filesystem::path& path, const std::string& text, bool executable = true) {
        std::filesystem::create_directories(path.parent_path());
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        std::fclose(file);
        std::filesystem::permissions(path, executable ? std::filesystem::perms(0700) : std::filesystem::perms(0600));
    };
    script(app + "/server.py", "#!/usr/bin/python3\nprint()\n");
    // The blank after "#!" and the blank and carriage return at the end are not part of the words,
    // so the argument must be read as plain "-u".
    script(app + "/unbuffered.py", "#! /usr/bin/python3 -u \r\n");
    script(app + "/env.py", "#!/usr/bin/env python3\n");
    script(app + "/plain.py", "print()\n");
    script(app + "/notrun.py", "#!/usr/bin/python3\n", false);
    script(bin + "/serve", "#!/usr/bin/python3\n");
    const std::string onPath = bin + ":/usr/bin:/bin";

    // Here words is the list after the system has put the interpreter in front, and typed is what
    // should remain. No value means that the interpreter was typed by hand or the file cannot have
    // been started by its path.
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::string path;
        std::optional<std::vector<std::string>> typed;
    };
    using Words = std::vector<std::string>;
    // The leading words must match the script's interpreter line exactly before they are dropped.
    // For unbuffered.py that is "/usr/bin/python3" and "-u", which leaves "./unbuffered.py".
    // Through env the process begins with the bare "python3", as env starts it by that name. The
    // same bare word before ./server.py does not match its line, "/usr/bin/python3", so it was
    // typed. A script found on the PATH is cut to its name: bin/serve becomes "serve" only if its
    // folder is listed there.
    const Case cases[] = {
        { "by its path", { "/usr/bin/python3", "./server.py", "--port", "8000" }, "/usr/bin",
            Words { "./server.py", "--port", "8000" } },
        { "with the line's argument", { "/usr/bin/python3", "-u", "./unbuffered.py" }, "/usr/bin",
            Words { "./unbuffered.py" } },
        { "through env", { "python3", "./env.py", "-v" }, "/usr/bin", Words { "./env.py", "-v" } },
        { "found on the PATH", { "/usr/bin/python3", bin + "/serve" }, onPath, Words { "serve" } },
        { "off the PATH keeps its path", { "/usr/bin/python3", bin + "/serve" }, "/usr/bin",
            Words { bin + "/serve" } },
        // What the developer typed with the interpreter in front stays so.
        { "the interpreter typed", { "python3", "server.py" }, "/usr/bin", std::nullopt },
        { "another interpreter than the line's", { "python3", "./server.py" }, "/usr/bin", std::nullopt },
        { "no interpreter line", { "/usr/bin/python3", "./plain.py" }, "/usr/bin", std::nullopt },
        { "not executable", { "/usr/bin/python3", "./notrun.py" }, "/usr/bin", std::nullopt },
        { "a missing file", { "/usr/bin/python3", "./gone.py" }, "/usr/bin", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessArguments process { python, c.words, { { "PATH", c.path } } };
        // Relative words such as "./server.py" are meant from the app folder, which is passed
        // along for that reason.
        EXPECT_EQ(launchCommand::scriptWords(process, app), c.typed);
    }
}

TEST(LaunchCommand, RebuildsTheCommandFromWhatTheProcessGives)
{
    const std::string python = realPath("/usr/bin/python3");
    const std::string shell = realPath("/bin/sh");
    if (python.empty() || shell.empty())
        GTEST_SKIP() << "needs /usr/bin/python3 and /bin/sh";
    test::TempDir dir;
    const std::string venv = (dir / "app/.venv").string();
    std::filesystem::create_directories(venv + "/bin");
    // The link makes both pythons resolve to the same file. The executable alone could not tell
    // the virtualenv from the system.
    std::filesystem::create_symlink("/usr/bin/python3", venv + "/bin/python");
    const std::string app = (dir / "app").string();
    const std::string venvPath = venv + "/bin:/usr/bin:/bin";

    struct Case {
        const char* name;
        ProcessArguments process;
        std::vector<ProcessArguments> children;
        std::optional<std::string> command;
    };
    // npm puts the script from package.json into npm_lifecycle_script and adds the developer's own
    // words in the shell text. Taking "node server.js" off the front of "node server.js --port
    // 3001" leaves "--port 3001", which goes after "--" in the rebuilt command. The PATH there
    // comes from the parent, not from this child, where npm has added node_modules/.bin.
    const ProcessArguments npmChild { shell, { "sh", "-c", "node server.js --port 3001" },
        { { "npm_command", "run" }, { "npm_lifecycle_event", "dev" }, { "npm_lifecycle_script", "node server.js" },
            { "PATH", app + "/node_modules/.bin:/usr/bin" } } };
    // For npx the shell text is used whole, after the word "npx", with its quotes kept.
    const ProcessArguments npxChild { shell, { "sh", "-c", "'vite' --host" },
        { { "npm_command", "exec" }, { "npm_lifecycle_event", "npx" }, { "npm_lifecycle_script", "'vite'" } } };
    // A process may overwrite its words with a title, so they count as a command only if the first
    // one leads to the executable. "/bin/true" does not lead to python and gives nothing. A title
    // is still worth something when a child carries npm's variables; the last row has the same
    // title as the npm one but a plain shell as its child, and gives nothing. A shell with "-c" is
    // reduced to its script text.
    const std::vector<Case> cases = {
        { "bare word through the system PATH", { python, { "python3", "-m", "http.server", "8000" }, { { "PATH", "/usr/bin:/bin" } } },
            {}, "/usr/bin/python3 -m http.server 8000" },
        // The venv's python, not the interpreter it links to, and the venv kept.
        { "bare word through a virtualenv", { python, { "python", "-m", "flask", "run" },
            { { "PATH", venvPath }, { "VIRTUAL_ENV", venv } } }, {},
            "PATH='" + venvPath + "' VIRTUAL_ENV='" + venv + "' " + venv + "/bin/python -m flask run" },
        { "every word exactly", { python, { "/usr/bin/python3", "-c", "", " x " }, {} }, {},
            "/usr/bin/python3 -c '' ' x '" },
        { "a shell's script text, found through the usual PATH", { shell, { "sh", "-c", "exec ./serve" }, {} }, {},
            "exec ./serve" },
        // Titles: the words do not lead to the executable.
        { "one-word title", { "/usr/bin/node", { "devserver", "", "" }, { { "PATH", "/usr/bin" } } }, {}, std::nullopt },
        { "title with blanks", { "/usr/bin/node", { "dev server (worker)" }, {} }, {}, std::nullopt },
        { "title that names another program", { python, { "/bin/true" }, {} }, {}, std::nullopt },
        { "npm run with its script's own words", { "/usr/bin/node", { "npm run dev", "", "" }, { { "PATH", "/usr/bin" } } },
            { npmChild }, "PATH='/usr/bin' npm run dev -- --port 3001" },
        { "npx", { "/usr/bin/node", { "npm exec vite --host" }, {} }, { npxChild }, "npx 'vite' --host" },
        { "a title whose children are not npm's", { "/usr/bin/node", { "npm run dev" }, {} },
            { ProcessArguments { shell, { "sh", "-c", "vite" }, {} } }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launchCommand::command(c.process, app, c.children), c.command);
    }
}

} // namespace
} // namespace tarnel
