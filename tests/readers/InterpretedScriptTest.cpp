/*
 * Checks how a script or module is picked out of an interpreter's command line, and the test made
 * beforehand on program and process name alone. mayRunScript needs no arguments, so it can rule
 * out a process before its command line is read; scriptArgument then has the final say.
 */
#include "readers/InterpretedScript.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(InterpretedScript, FindsTheScriptOnAnInterpretersCommandLine)
{
    // The meaning of an option depends on the interpreter: -e takes code in node and perl, so no
    // script runs, but is a plain switch in bash, where build.sh follows. Options with a separate
    // value must skip it, or "dev" after -X would pass for the script. Python's -m names a module,
    // also when joined as in -muvicorn, and -c ends the search even within a cluster such as -uc.
    // After "--" a name may begin with a dash.
    struct Case {
        const char* program;
        const char* comm;
        std::vector<std::string> arguments;
        std::optional<std::string> script; // absent: runs none
        bool module = false;
    } cases[] = {
        { "/usr/bin/python3.11", "python3", { "python3", "server.py" }, "server.py" },
        { "/usr/bin/python3.11", "python3", { "python3", "-u", "-X", "dev", "-W", "error", "app/main.py", "--port", "8000" },
            "app/main.py" },
        { "/usr/bin/python3.11", "python3", { "python3", "-m", "http.server", "8000" }, "http.server", true },
        { "/usr/bin/python3.11", "python3", { "python3", "-muvicorn", "app:main" }, "uvicorn", true },
        { "/usr/bin/python3.11", "python3", { "python3" }, std::nullopt },
        { "/usr/bin/python3.11", "python3", { "python3", "-c", "import x" }, std::nullopt },
        { "/usr/bin/python3.11", "python3", { "python3", "-uc", "import x" }, std::nullopt },
        { "/usr/bin/python3.11", "python3", { "python3", "-" }, std::nullopt },
        { "/usr/bin/node", "node", { "node", "--require", "/x/preflight.cjs", "--import", "file:///x/loader.mjs", "server.ts" },
            "server.ts" },
        { "/usr/bin/node", "node", { "node", "--inspect=9229", "--max-old-space-size=4096", "index.js" }, "index.js" },
        { "/usr/bin/node", "node", { "node", "-e", "console.log(1)" }, std::nullopt },
        { "/usr/bin/node", "npm run dev", { "node", "/usr/bin/npm", "run", "dev" }, "/usr/bin/npm" },
        { "/usr/bin/bash", "bash", { "bash", "-e", "build.sh", "all" }, "build.sh" },
        { "/usr/bin/bash", "bash", { "-bash" }, std::nullopt },
        { "/usr/bin/bash", "bash", { "bash", "-c", "make dev" }, std::nullopt },
        { "/usr/bin/bash", "bash", { "bash", "-o", "pipefail", "-c", "x" }, std::nullopt },
        { "/usr/bin/dash", "sh", { "/bin/sh", "-c", "vite" }, std::nullopt },
        { "/usr/bin/ruby3.1", "ruby", { "ruby", "-I", "lib", "bin/rails", "server" }, "bin/rails" },
        { "/usr/bin/perl", "perl", { "perl", "-e", "print 1" }, std::nullopt },
        { "/usr/bin/php8.2", "php", { "php", "-S", "localhost:8000", "-f", "router.php" }, "router.php" },
        { "/usr/bin/python3.11", "python3", { "python3", "--", "-odd-name.py" }, "-odd-name.py" },
        // Through a #! line: any interpreter, known by the kernel naming the process after the script.
        { "/opt/tcl/bin/expect", "deploy", { "/opt/tcl/bin/expect", "./deploy" }, "./deploy" },
        { "/usr/bin/env", "env", { "env", "FOO=1", "/x/y" }, std::nullopt },
        { "/usr/bin/gcc-12", "gcc", { "gcc", "./main.c" }, std::nullopt },
    };
    for (const auto& c : cases) {
        // Names the failing row by its second argument where there is one, as many rows share the
        // first.
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : c.arguments[0]);
        const auto found = scriptArgument(c.program, c.comm, c.arguments);
        // Stops here on a mismatch, so the expected script is not dereferenced below when it is
        // absent.
        ASSERT_EQ(found.has_value(), c.script.has_value());
        if (found) {
            EXPECT_EQ(found->text, *c.script);
            EXPECT_EQ(found->module, c.module);
        }
    }
}

TEST(InterpretedScript, ReadsCommandLinesOnlyWhereAScriptMayRun)
{
    EXPECT_TRUE(mayRunScript("/usr/bin/python3.11", "python3"));
    EXPECT_TRUE(mayRunScript("/usr/bin/node", "node"));
    // The process name differs from the program's file name, a sign of a #! line. That is just a
    // hint: a gcc-12 process named gcc differs too, and scriptArgument rejects it above because
    // main.c does not match the name.
    EXPECT_TRUE(mayRunScript("/opt/tcl/bin/expect", "deploy")); // named after its script
    EXPECT_FALSE(mayRunScript("/usr/bin/gcc-12", "gcc-12"));
    EXPECT_FALSE(mayRunScript("/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus", "cc1plus"));
    // A kernel thread has no program file, so its path is empty and the differing name must not
    // count.
    EXPECT_FALSE(mayRunScript("", "kworker/0:1"));
}

} // namespace
} // namespace tarnel
