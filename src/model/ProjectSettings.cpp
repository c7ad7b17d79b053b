/*
 * Builds the database name set once, on first call, and returns that same set thereafter.
 */
#include "model/ProjectSettings.h"

namespace tarnel {

const std::set<std::string>& defaultProtectedProcesses()
{
    static const std::set<std::string> names {
        "postgres", "postmaster", "redis-server", "mongod", "mysqld", "mysqld_safe", "mariadbd", "mysql",
    };
    return names;
}

} // namespace tarnel
