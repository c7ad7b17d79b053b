#pragma once

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel::test {

// A home folder in a temp tree: HOME and the XDG variables point into it for the
// test's life and are restored afterwards.
class HomeTree {
public:
    HomeTree()
    {
        home = normalized(tree.path().string()) + "/home/me";
        std::filesystem::create_directories(home);
        set("HOME", home);
        set("XDG_CONFIG_HOME", home + "/.config");
        set("XDG_DATA_HOME", home + "/.local/share");
        set("XDG_STATE_HOME", home + "/.local/state");
        set("XDG_CACHE_HOME", home + "/.cache");
        set("XDG_DATA_DIRS", root() + "/usr/share");
    }
    ~HomeTree()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    HomeTree(const HomeTree&) = delete;
    HomeTree& operator=(const HomeTree&) = delete;

    std::string root() const { return normalized(tree.path().string()); }

    // Writes a file below the home folder (or at an absolute path inside the tree).
    std::string write(const std::string& relative, const std::string& contents = "x") const
    {
        const std::string path = relative[0] == '/' ? relative : home + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << contents;
        return path;
    }
    std::string folder(const std::string& relative) const
    {
        const std::string path = relative[0] == '/' ? relative : home + "/" + relative;
        std::filesystem::create_directories(path);
        return path;
    }
    // A small executable carrying the AppImage mark (type 2) in its ELF header.
    std::string appImage(const std::string& relative, size_t size = 4096) const
    {
        std::string bytes(size, '\0');
        const unsigned char header[] = { 0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 'A', 'I', 2 };
        bytes.replace(0, sizeof header, reinterpret_cast<const char*>(header), sizeof header);
        const std::string path = write(relative, bytes);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    void set(const std::string& name, const std::string& value)
    {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    TempDir tree;
    std::string home;

private:
    static std::string normalized(std::string p)
    {
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        return p;
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Runs fn in a child process as an unprivileged user when the test runs as root
// (so permissions bite), else as is; the child's exit status is fn's result.
inline int runUnprivileged(const std::function<int()>& fn)
{
    if (::geteuid() != 0)
        return fn();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(99);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

} // namespace tarnel::test
