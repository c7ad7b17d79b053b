/*
 * Swaps the environment variables that steer a login shell's start-up and puts them back on
 * destruction. The change is to the whole process, so children started meanwhile from other
 * threads inherit it too.
 */
#include "support/LoginShellHome.h"

#include <cstdlib>
#include <fstream>

namespace tarnel::test {

const std::vector<std::string>& LoginShellHome::startupVariables()
{
    static const std::vector<std::string> names = { "ENV", "BASH_ENV", "ZDOTDIR" };
    return names;
}

void LoginShellHome::prepare(const std::filesystem::path& home)
{
    std::filesystem::create_directories(home);
    std::ofstream(home / ".profile", std::ios::trunc);
}

LoginShellHome::LoginShellHome(const std::filesystem::path& home)
{
    prepare(home);
    std::vector<std::string> names = { "HOME" };
    names.insert(names.end(), startupVariables().begin(), startupVariables().end());
    for (const auto& name : names) {
        const char* value = std::getenv(name.c_str());
        // An unset variable is kept as nullopt, distinct from one set to empty text, so the
        // destructor can restore either state exactly.
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        ::unsetenv(name.c_str());
    }
    ::setenv("HOME", home.c_str(), 1);
}

LoginShellHome::~LoginShellHome()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

} // namespace tarnel::test
