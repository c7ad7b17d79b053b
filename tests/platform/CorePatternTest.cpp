/*
 * Checks how a kernel core pattern is turned into the newest matching core file on disk. One test
 * fills a temporary project folder with real and lookalike names, sets their dates, and runs a
 * table of patterns against it. The other reads the pattern from a file, as the system supplies
 * it.
 */
#include "platform/CorePattern.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

// Dates the file `seconds` after the epoch, so which is newest does not hang on the clock's grain.
void age(const fs::path& file, time_t seconds)
{
    const utimbuf times { seconds, seconds };
    ::utime(file.c_str(), &times);
}

} // namespace

TEST(CorePattern, FindsTheNewestCoreFileThePatternNames)
{
    TempDir dir;
    const fs::path project = dir.path() / "project";
    fs::create_directories(project / "cores");
    // "core.c" and "score" are lookalikes that no row may return. They are never given an old
    // date, so a match that is too loose would pick them as newest.
    for (const char* name : { "core", "core.4242", "core.c", "core.api.4243", "cores/core.api.9", "score" })
        dir.write(std::string("project/") + name, "x");
    age(project / "core", 1000);
    age(project / "core.4242", 2000);
    age(project / "core.api.4243", 3000);
    // The link's own date is the present, later than the aged files, and its name fits "core" plus
    // a pid. It would win the first row if links were judged by their own date.
    fs::create_symlink(project / "core", project / "core.99999");
    age(project / "cores/core.api.9", 4000);

    struct Case {
        const char* name;
        std::string pattern;
        std::optional<fs::path> workingFolder;
        std::optional<fs::path> newest;
    };
    const std::vector<Case> cases {
        { "plain core, with the pid the kernel may add", "core", project, project / "core.4242" },
        { "program and pid", "core.%e.%p", project, project / "core.api.4243" },
        { "a folder of the working folder", "cores/core.%e.%p", project, project / "cores/core.api.9" },
        { "an absolute folder", (project / "cores/core.%e.%p").string(), std::nullopt, project / "cores/core.api.9" },
        { "relative, with no working folder", "core", std::nullopt, std::nullopt },
        { "nothing of that name", "dump.%p", project, std::nullopt },
        { "a folder that isn't there", "/nonexistent/core", std::nullopt, std::nullopt },
        { "handed to a collector", "|/lib/systemd/systemd-coredump %P %u %g %s %t %c %h", project, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CorePattern pattern { c.pattern };
        EXPECT_EQ(pattern.collected(), c.pattern.starts_with('|'));
        // A row without a working folder passes an empty path, so a relative pattern finds nothing
        // while an absolute one still works.
        EXPECT_EQ(pattern.newestCoreFile(c.workingFolder.value_or(fs::path())), c.newest);
    }
}

TEST(CorePattern, ReadsTheSystemsPattern)
{
    TempDir dir;
    // The file's trailing newline must not become part of the pattern.
    EXPECT_EQ(readCorePattern(dir.write("plain", "core\n"))->pattern, "core");
    EXPECT_TRUE(readCorePattern(dir.write("piped", "|/usr/share/apport/apport -p%p\n"))->collected());
    EXPECT_FALSE(readCorePattern(dir.path() / "missing"));
}
