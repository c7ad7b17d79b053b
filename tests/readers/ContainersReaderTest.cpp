/*
 * Checks how docker's text output is turned into a ContainersReport. The parsers for sizes and
 * JSON lines are tried alone; then read runs a generated shell script in place of docker, whose
 * prepared ps and stats answers and exit codes set up each situation. The two listings are joined
 * by container id. The message and sampledAt together tell a failure from a list that is simply
 * empty.
 */
#include "readers/ContainersReader.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarnel;

namespace {

// A stand-in docker: prints the given ps and stats output and exits with the given codes.
std::string fakeDocker(const test::TempDir& dir, const std::string& ps, int psStatus, const std::string& stats, int statsStatus)
{
    // The output goes through files that the script prints with cat, so the quotes in the JSON
    // need no shell escaping.
    dir.write("ps.out", ps);
    dir.write("stats.out", stats);
    std::string script = "#!/bin/sh\ncase \"$1\" in\n"
                         "ps) cat '"
        + (dir / "ps.out").string() + "'; exit " + std::to_string(psStatus) + " ;;\n" + "stats) cat '" + (dir / "stats.out").string()
        + "'; exit " + std::to_string(statsStatus) + " ;;\nesac\nexit 2\n";
    // Each call overwrites the files of the call before, so a report must be read before the next
    // fake is made in the same folder. The script needs its execute bit, as it is started like a
    // program.
    auto path = dir.write("docker", script);
    ::chmod(path.c_str(), 0755);
    return path.string();
}

} // namespace

TEST(ContainersReader, DockerSizes)
{
    struct Case {
        const char* text;
        std::optional<double> bytes;
    };
    // Units with an i count in steps of 1024 and the others in steps of 1000, so 512MiB is
    // 536870912 and 1.2kB is 1200. Spaces and letter case don't matter. A missing or unknown unit,
    // a sign or a second decimal point gives no value.
    const Case cases[] = {
        { "512MiB", 536870912.0 }, { " 7.66GiB\t", 7.66 * 1073741824.0 }, { "1.2kB", 1200.0 }, { "648B", 648.0 },
        { "12", std::nullopt }, { "1.2.3MB", std::nullopt }, { "-5MB", std::nullopt }, { "5 PB", std::nullopt },
        { "", std::nullopt }, { "3 mb", 3e6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ContainersReader::parseDockerSize(c.text), c.bytes);
    }
}

TEST(ContainersReader, JsonLinesKeepObjectsWithTheirTexts)
{
    // The second object is a line as docker 28 prints it for `ps`: values that are not text
    // are passed over, the line is kept.
    auto objects = ContainersReader::parseJSONLines(
        "{\"ID\":\"a\"}\r\n\nnot json\n{\"ID\":\"b\",\"Platform\":null,\"Size\":3,\"Labels\":{\"x\":\"y\"}}\n[1]\n"
        "{\"ID\":\"c\"}\xE2\x80\xA8{\"ID\":\"d\"}");
    // The blank line, the plain text and the array are dropped. The bytes E2 80 A8 are the Unicode
    // line separator, which splits the last line into c and d.
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].at("ID"), "a");
    EXPECT_EQ(objects[1], (std::map<std::string, std::string> { { "ID", "b" } }));
    EXPECT_EQ(objects[2].at("ID"), "c");
    EXPECT_EQ(objects[3].at("ID"), "d");
}

TEST(ContainersReader, ReportsForEverySituation)
{
    test::TempDir dir;
    // No path stands for a docker that was not found.
    EXPECT_EQ(ContainersReader::read(std::nullopt).message, "Install Docker to see its containers here.");

    // Three of these five lines give a container: the garbage is skipped, and so is the object
    // with an empty id.
    std::string ps = "{\"ID\":\"id2\",\"Names\":\"web10\",\"Image\":\"nginx\",\"Status\":\"Up 2 hours\",\"Ports\":\"80/tcp\"}\n"
                     "{\"ID\":\"id3\",\"Names\":\"Web2\",\"Status\":\"Exited (0)\"}\n"
                     "garbage line\n"
                     "{\"ID\":\"id1\",\"Names\":\"api\",\"Platform\":null}\n"
                     "{\"ID\":\"\",\"Names\":\"no id\"}\n";
    // The second line names its container under Container and not ID, and must still find its way
    // to id1.
    std::string stats = "{\"ID\":\"id2\",\"CPUPerc\":\"125.50%\",\"MemUsage\":\"512MiB / 7.66GiB\",\"NetIO\":\"1.2kB / 648B\"}\n"
                        "{\"Container\":\"id1\",\"CPUPerc\":\"0.50%\",\"MemUsage\":\"x\",\"NetIO\":\"5MB\"}\n";
    ContainersReport full = ContainersReader::read(fakeDocker(dir, ps, 0, stats, 0));
    EXPECT_FALSE(full.message);
    EXPECT_TRUE(full.sampledAt);
    ASSERT_EQ(full.containers.size(), 3u);
    // Sorted without regard to case and with numbers by value, so Web2 comes before web10.
    EXPECT_EQ(full.containers[0].name, "api");
    EXPECT_EQ(full.containers[1].name, "Web2");
    EXPECT_EQ(full.containers[2].name, "web10");
    const auto& api = full.containers[0];
    EXPECT_DOUBLE_EQ(*api.cpu, 0.005);
    // A value that can't be read leaves only its own field empty. NetIO without a slash still
    // gives the incoming half.
    EXPECT_FALSE(api.memory);
    EXPECT_EQ(api.networkIn, 5e6);
    EXPECT_FALSE(api.networkOut);
    const auto& web = full.containers[2];
    // A fraction, not a percentage; a container that keeps more than one core busy goes above 1.
    EXPECT_DOUBLE_EQ(*web.cpu, 1.255);
    EXPECT_EQ(web.memory, 536870912.0);
    EXPECT_EQ(web.networkIn, 1200.0);
    EXPECT_EQ(web.networkOut, 648.0);
    EXPECT_EQ(web.image, "nginx");
    EXPECT_EQ(web.ports, "80/tcp");
    EXPECT_FALSE(full.containers[1].cpu); // stopped: no statistics line

    // When only stats fails, the containers are still listed and the reading still counts as a
    // sample.
    ContainersReport noStats = ContainersReader::read(fakeDocker(dir, ps, 0, "", 1));
    EXPECT_EQ(noStats.message, "Container metrics are temporarily unavailable.");
    EXPECT_EQ(noStats.containers.size(), 3u);
    EXPECT_TRUE(noStats.sampledAt);

    // When ps fails there is no list to show, so sampledAt stays empty as well.
    ContainersReport down = ContainersReader::read(fakeDocker(dir, "Cannot connect to the Docker daemon\n", 1, "", 1));
    EXPECT_EQ(down.message, "Docker isn't responding. Start Docker and check the selected Docker context.");
    EXPECT_TRUE(down.containers.empty());
    EXPECT_FALSE(down.sampledAt);

    // ps succeeded but printed something without a single object. This counts as docker not
    // responding, unlike the empty output further down, which means no containers.
    ContainersReport unreadable = ContainersReader::read(fakeDocker(dir, "no json here\n", 0, "", 0));
    EXPECT_EQ(unreadable.message, down.message);

    ContainersReport empty = ContainersReader::read(fakeDocker(dir, "", 0, "", 0));
    EXPECT_FALSE(empty.message);
    EXPECT_TRUE(empty.containers.empty());
    EXPECT_TRUE(empty.sampledAt);
}

TEST(ContainersReader, FindsTheFirstExecutableCandidate)
{
    test::TempDir dir;
    auto home = dir.write("home/.docker/bin/docker", "#!/bin/sh\n");
    ::chmod(home.c_str(), 0755);
    auto plain = dir.write("usr/bin/docker", "not executable");
    // The candidates before home are a missing file, a file without the execute bit and a folder.
    // Folders usually have that bit too, so the kind of file has to be checked as well.
    EXPECT_EQ(ContainersReader::findDocker({ dir / "usr/local/bin/docker", plain, dir / "home", home }), home.string());
    EXPECT_FALSE(ContainersReader::findDocker({ plain, dir / "home" }));
    auto candidates = ContainersReader::dockerCandidates();
    EXPECT_EQ(candidates.front(), "/usr/local/bin/docker");
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), "/usr/bin/docker"), candidates.end());
}
