#pragma once

#include "model/ProcessRole.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// What a developer's process is (a dev server, a database, a coding agent, a
// package script ...), told in words the user recognises, with a note on
// whether stopping it is safe. Pure functions over what the caller knows,
// callable from any thread.
namespace tarnel::processRole {

// `arguments`: the argument vector, executable first, or the whole command
// line as one text. `parent` 1 means whatever started it has gone.
std::optional<ProcessRole> classify(std::string_view name, const std::vector<std::string>& arguments,
    const std::vector<int>& ports, bool isShell, int32_t parent, const std::optional<std::string>& framework);

// How a listening process that is not a database is named.
ProcessRole webServer(const std::set<std::string>& words, const std::optional<std::string>& framework);

// A process name that the database table knows (compared lower-cased).
bool isDatabaseName(std::string_view name);

// Whether a cleanup must leave a process alone: its lower-cased name is in the
// user's protected list, or it is a database by its role or by its name (a
// database's worker processes do not listen themselves). Every database
// counts, whatever the user's list says, because the database detail promises
// that databases are never stopped.
bool isProtectedFromCleanup(std::string_view name, const std::optional<ProcessRole>& role,
    const std::unordered_set<std::string>& protectedNames);

} // namespace tarnel::processRole
