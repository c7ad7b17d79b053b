#pragma once

#include "CliRun.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarnel::test {

// A home folder with a project in it, owned by the test's own user, and the
// built `tarnel` run in command-line mode against the servers the test starts.
class CliFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Another project folder below the home folder, with a package.json and a git branch.
    std::filesystem::path makeProject(const std::string& name, const std::string& branch);
    // python3 -m http.server on a free loopback port in the folder; waits until it listens.
    pid_t startServer(const std::filesystem::path& folder, int port);
    // Starts the program as the test's user in the folder with the test's
    // environment and `extra` over it, output to nowhere; ended with the test.
    pid_t start(const std::vector<std::string>& argv, const std::filesystem::path& folder,
        const std::map<std::string, std::string>& extra = {});
    // A server given as a python program text (`python3 -c text port`).
    pid_t startScript(const std::filesystem::path& folder, const std::string& script, int port);

    // A server in the project "<name>gone" whose folder is then deleted (an
    // orphan), and one in the first project; their pid and ports.
    struct Orphan {
        pid_t pid;
        int port;
        int keptPort;
    };
    Orphan startOrphanAndNeighbour();

    std::map<std::string, std::string> environment() const;
    RunResult tarnel(const std::vector<std::string>& arguments, const std::string& input = {});

    std::unique_ptr<TempDir> dir;
    RunAs user;
    std::string python;
    std::filesystem::path home;
    std::string name;            // the first project's name, unique to this test
    std::filesystem::path project;
    std::vector<pid_t> started;
};

// A python server that serves once: started again, it finds its mark in the
// folder and exits at once, so a relaunch fails.
extern const std::string ServeOnceScript;

// A process's argument words joined by blanks; empty when they can't be read.
std::string commandOf(pid_t pid);

// A loopback port that nothing listened on a moment ago.
int freePort();

} // namespace tarnel::test
