/*
 * Checks how a process's argument list becomes text: one form to read and one that a shell can run
 * again. The main table feeds the same arguments to both builders, so a row shows where the two
 * forms part, for example a script shown without its shell or a title that has no rerun form. The
 * other tests cover the decision to quote a word, the quoting itself, and telling a shell that
 * runs a script file from one that does not. Nothing here starts a process.
 */
#include "projects/CommandLine.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

struct CommandCase {
    const char* name;
    // May differ from the first argument: with executable "/bin/bash" and arguments "bash -c", the
    // rerun text starts with the full path while the shown text keeps "bash".
    std::string executable;
    std::vector<std::string> arguments;
    std::string folder;
    std::optional<std::string> display;
    std::optional<std::string> quoted;
};

TEST(CommandLine, BuildersFollowTheirRules)
{
    // Fixed, so that "~" does not depend on who runs the test. The project folder is tried before
    // it: /home/me/site/app.py lies under both and is shown as "./app.py".
    const std::string home = "/home/me";
    const std::vector<CommandCase> cases = {
        { "shell script", "/bin/zsh", { "/bin/zsh", "-c", "npm run dev" }, "/x", "npm run dev", "npm run dev" },
        { "login shell script", "/bin/zsh", { "-zsh", "-c", "make serve" }, "/x", "make serve", "make serve" },
        { "shell without script", "/bin/bash", { "bash", "-c" }, "/x", "bash -c", "/bin/bash -c" },
        { "bare program", "/opt/bin/node", { "node", "server.js" }, "/x", "node server.js",
            "/opt/bin/node server.js" },
        { "project folder", "/usr/local/bin/python3", { "/usr/local/bin/python3", "/home/me/site/app.py" },
            "/home/me/site", "python3 ./app.py", "/usr/local/bin/python3 /home/me/site/app.py" },
        { "home folder", "/usr/bin/node", { "/usr/bin/node", "/home/me/tools/x.js" }, "/home/me/site",
            "node ~/tools/x.js", "/usr/bin/node /home/me/tools/x.js" },
        // A rewritten title is shown but never run again.
        { "rewritten title", "/usr/bin/node", { "dev-server (worker 2)" }, "", "dev-server", std::nullopt },
        { "title without parenthesis", "/usr/bin/node", { "dev server" }, "", "dev server", std::nullopt },
        { "quoting", "/usr/bin/ruby", { "/usr/bin/ruby", "it's", "a b", "--port=3000" }, "",
            "ruby it's \"a b\" --port=3000", "/usr/bin/ruby 'it'\\''s' 'a b' --port=3000" },
        // Shown trimmed, but run again with every word exactly as it was.
        { "blank arguments kept", "/usr/bin/ruby", { "/usr/bin/ruby", "  ", " x.rb ", "" }, "", "ruby x.rb",
            "/usr/bin/ruby '  ' ' x.rb ' ''" },
        { "nothing left", "/usr/bin/ruby", { " ", "\t" }, "", std::nullopt, std::nullopt },
        { "shell text is not a program word", "/usr/bin/env", { "/usr/bin/env", "$(reboot)", "`id`;x" }, "",
            "env $(reboot) `id`;x", "/usr/bin/env '$(reboot)' '`id`;x'" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayCommand(c.arguments, c.folder, home), c.display);
        EXPECT_EQ(shellQuotedCommand(c.executable, c.arguments), c.quoted);
    }
}

TEST(CommandLine, QuotingKeepsLettersOfAnyScriptBare)
{
    // True means the word needs quotes. The empty word answers false here although the rerun text
    // writes it as '', so that case is not settled by this answer alone. The last row shows that
    // being outside ASCII is not enough to stay bare.
    const std::vector<std::pair<std::string, bool>> cases = {
        { "café", false }, { "日本語", false }, { "a-b_c./:=@%+,", false }, { "", false },
        { "$HOME", true }, { "a b", true }, { "(x)", true }, { "\"q\"", true }, { "a;b", true },
        { "new\nline", true }, { "\xE2\x80\x99", true },
    };
    for (const auto& [word, quoted] : cases) {
        SCOPED_TRACE(word);
        EXPECT_EQ(needsShellQuoting(word), quoted);
    }
    // A single-quoted shell string cannot hold a single quote, so the string is closed, an escaped
    // quote is added and a new string is opened.
    EXPECT_EQ(singleQuoted("it's here"), "'it'\\''s here'");
}

TEST(CommandLine, AShellRunningAScriptFileIsNotATerminal)
{
    // The first word left after the options has to be the script. "-o" takes the next word with
    // it, so "-o vi" leaves none, while "-e -o pipefail scripts/serve" leaves the last word. With
    // "-s" the commands come from standard input, so "x" is only a parameter.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        { { "/bin/bash", "./dev.sh" }, true },
        { { "bash", "-e", "-o", "pipefail", "scripts/serve" }, true },
        { { "sh", "--", "run.sh" }, true },
        { { "-bash" }, false },
        { { "bash", "--login" }, false },
        { { "bash", "-o", "vi" }, false },
        { { "sh", "-c", "while :; do ./serve; done" }, false },
        { { "bash", "-s", "x" }, false },
        { { "tmux", "new" }, false },
        { { "node", "dev.sh" }, false },
        { {}, false },
    };
    for (const auto& [arguments, script] : cases) {
        // One row has no arguments, and back() on an empty vector is undefined.
        SCOPED_TRACE(arguments.empty() ? "" : arguments.back());
        EXPECT_EQ(runsScriptFile(arguments), script);
    }
}

} // namespace
} // namespace tarnel
