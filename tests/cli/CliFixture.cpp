/*
 * Builds the surroundings for the command-line tests: a temporary home with a project in it,
 * servers running there, and a way to run tarnel against them. SetUp chooses a place the scan
 * accepts as a project folder, creates the home and gives it to the test's user. The start methods
 * record every pid in `started`, and TearDown kills what is left and collects the ended children.
 * Servers and tarnel get the same environment(), so settings, state and logs stay inside the
 * temporary home.
 */
#include "CliFixture.h"

#include "base/AtomicFile.h"
#include "projects/ProjectRoots.h"
#include "support/LoginShellHome.h"
#include "support/LoopbackPort.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tarnel::test {

// With `python3 -c`, sys.argv[0] is "-c", so the port is sys.argv[1]. The mark is a relative path
// and lands in the folder the server is started in, so a relaunch must use the same folder to find
// it.
const std::string ServeOnceScript = "import os, sys, http.server\n"
                                    "if os.path.exists('served'): sys.exit(3)\n"
                                    "open('served', 'w').close()\n"
                                    "http.server.test(HandlerClass=http.server.SimpleHTTPRequestHandler, "
                                    "port=int(sys.argv[1]), bind='127.0.0.1')\n";

int freePort()
{
    return freeLoopbackPort();
}

namespace {

// A folder is excluded if it is a listed one or lies below it. The added slash keeps names that
// only begin alike apart: with "/tmp" listed, "/tmp/a" matches but "/tmpdata" doesn't. The home
// passed in is made up, so exclusions built from a home folder don't apply to the real one.
bool isExcludedFromProjects(const std::filesystem::path& folder)
{
    const std::string text = folder.lexically_normal().string();
    for (const auto& excluded : ProjectRoots::defaultExcludedFolders("/nonexistent-home")) {
        if (text == excluded || text.starts_with(excluded + "/"))
            return true;
    }
    return false;
}

// Where the test's projects live: below the build folder, unless that lies in a
// folder the scan never treats as a project (a clone in /tmp); then in a fresh
// folder of the test's own below the first usual shared folder that can hold one.
std::filesystem::path projectsBase()
{
    const auto inBuild = std::filesystem::path(TARNEL_BINARY_DIR) / "tests" / "cli-tmp";
    if (!isExcludedFromProjects(inBuild))
        return inBuild;
    for (const char* shared : { "/home", "/srv", "/opt", "/mnt" }) {
        // Creating a folder inside another needs both write and search permission on it.
        if (::access(shared, W_OK | X_OK) == 0 && !isExcludedFromProjects(shared))
            return shared;
    }
    return inBuild;
}

} // namespace

// The order matters here. TMPDIR must be set before the TempDir is made, and `dir`, `user` and
// `home` must be ready before makeProject, which writes below the first and hands the files to the
// second.
void CliFixture::SetUp()
{
    for (const char* path : { "/usr/bin/python3", "/usr/local/bin/python3" }) {
        if (::access(path, X_OK) == 0) {
            python = path;
            break;
        }
    }
    if (python.empty())
        GTEST_SKIP() << "python3 is not installed";
    // The system's temporary folder is never a project folder, so the test's
    // projects live elsewhere, in a folder of their own that the test removes.
    const std::filesystem::path temporary = projectsBase();
    std::filesystem::create_directories(temporary);
    ::setenv("TMPDIR", temporary.c_str(), 1);
    dir = std::make_unique<TempDir>();
    ::chmod(dir->path().c_str(), 0755);
    user = RunAs::forThisTest();
    adoptOrphans();
    home = dir->path() / "home";
    // The pid keeps names apart between test processes that run at the same time; pid 4711 gives
    // "tcli4711".
    name = "tcli" + std::to_string(::getpid());
    project = makeProject(name, "feature/cli-check");
    std::filesystem::create_directories(home / ".config" / "tarnel");
    // A relaunched server runs in a login shell, which reads this home's empty profile.
    LoginShellHome::prepare(home);
    // makeProject has already handed the folder over, but the settings folder and the profile were
    // created after that.
    giveTo(dir->path(), user);
}

void CliFixture::TearDown()
{
    if (user.isolated) {
        killAllOf(user);
    } else {
        // What the test started, and what those started (relaunched servers included).
        for (pid_t pid : ownProcesses(user))
            ::kill(pid, SIGKILL);
    }
    for (pid_t pid : started)
        waitChild(pid, std::chrono::seconds(5));
    // Collects children that aren't in `started`. WNOHANG makes waitpid return 0 while the
    // remaining children still run and -1 when there are none, and both end the loop.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) { }
}

// The path is relative for dir->write and becomes absolute only in the result. A HEAD file alone
// is enough to give the project a branch. The project name goes into the JSON unescaped, so it
// must not contain quotes or backslashes.
std::filesystem::path CliFixture::makeProject(const std::string& projectName, const std::string& branch)
{
    const auto folder = std::filesystem::path("home") / "work" / projectName;
    dir->write((folder / "package.json").string(),
        R"({"name": ")" + projectName + R"(", "scripts": {"dev": "python3 -m http.server"}})");
    dir->write((folder / ".git" / "HEAD").string(), "ref: refs/heads/" + branch + "\n");
    giveTo(dir->path(), user);
    return dir->path() / folder;
}

pid_t CliFixture::startServer(const std::filesystem::path& folder, int port)
{
    const pid_t pid = startProgram({ python, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1" }, folder,
        environment(), user);
    // The pid is recorded before the wait, so TearDown also ends a server that never listened.
    // That failure doesn't stop the test, and the pid is returned all the same.
    started.push_back(pid);
    EXPECT_TRUE(waitForPort(port, true, std::chrono::seconds(60))) << "the server did not start";
    return pid;
}

pid_t CliFixture::start(const std::vector<std::string>& argv, const std::filesystem::path& folder,
    const std::map<std::string, std::string>& extra)
{
    auto environment = this->environment();
    for (const auto& [key, value] : extra)
        environment[key] = value;
    const pid_t pid = startProgram(argv, folder, environment, user);
    started.push_back(pid);
    return pid;
}

std::string commandOf(pid_t pid)
{
    std::error_code error;
    std::string words = readFile("/proc/" + std::to_string(pid) + "/cmdline", error);
    // The kernel puts a zero byte after every argument, the last one included, so a command that
    // was read normally ends in a blank, as in "python3 -m ".
    std::replace(words.begin(), words.end(), '\0', ' ');
    return words;
}

pid_t CliFixture::startScript(const std::filesystem::path& folder, const std::string& script, int port)
{
    const pid_t pid = startProgram({ python, "-c", script, std::to_string(port) }, folder, environment(), user);
    started.push_back(pid);
    EXPECT_TRUE(waitForPort(port, true, std::chrono::seconds(60))) << "the server did not start";
    return pid;
}

// The second port is looked for only once the first server listens, so the two differ. The folder
// is deleted last, since a process can't be started in a folder that is gone, while a running one
// keeps going.
CliFixture::Orphan CliFixture::startOrphanAndNeighbour()
{
    const auto doomed = makeProject(name + "gone", "main");
    Orphan orphan {};
    orphan.port = freePort();
    orphan.pid = startServer(doomed, orphan.port);
    orphan.keptPort = freePort();
    startServer(project, orphan.keptPort);
    std::filesystem::remove_all(doomed);
    return orphan;
}

std::map<std::string, std::string> CliFixture::environment() const
{
    return {
        { "HOME", home.string() },
        { "XDG_CONFIG_HOME", (home / ".config").string() },
        { "XDG_STATE_HOME", (home / ".local" / "state").string() },
        { "XDG_DATA_HOME", (home / ".local" / "share").string() },
        { "XDG_CACHE_HOME", (home / ".cache").string() },
        { "PATH", (dir->path() / "bin").string() + ":/usr/local/bin:/usr/bin:/bin" },
        { "LANG", "C.UTF-8" },
        { "TERM", "xterm" },
    };
}

RunResult CliFixture::tarnel(const std::vector<std::string>& arguments, const std::string& input)
{
    std::vector<std::string> argv = { std::string(TARNEL_BINARY_DIR) + "/tarnel", "--cli" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, environment(), user, input);
}

} // namespace tarnel::test
