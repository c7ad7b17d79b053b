#pragma once

#include "cli/CliContext.h"
#include "model/Date.h"
#include "model/Project.h"

#include <nlohmann/json.hpp>

#include <array>
#include <string>
#include <vector>

namespace tarnel {

// The `list` command: the servers as a table for people or, with `json`, as
// the JSON document other tools read. Always 0.
int listCommand(bool all, bool json, CliContext& context);

// PORT, PROJECT, KIND, BRANCH, MEMORY, CPU, UP and STATUS of one project.
std::array<std::string, 8> listRow(const Project& project, Date now);

// The table's lines: header first, columns two blanks apart, no trailing blanks.
std::vector<std::string> listTable(const std::vector<Project>& projects, Date now);

// The document's objects. Keys are written in sorted order at every level.
nlohmann::ordered_json projectJSON(const Project& project);
nlohmann::ordered_json processJSON(const ProjectProcess& process);
nlohmann::ordered_json roleJSON(const ProcessRole& role);

// The whole document as printed (without the final line feed).
std::string listJSONText(const std::vector<Project>& projects);

// "2026-12-13T13:48:00Z"
std::string internetDateTime(Date date);

} // namespace tarnel
