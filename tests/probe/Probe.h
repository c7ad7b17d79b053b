#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

// tarnel-probe: `tarnel-probe NAME…` prints one JSON object with one member per
// named reader; `tarnel-probe COMMAND ARGS…` runs a command. Each area adds its
// readers and commands in a file of its own through these registrations.
namespace tarnel::probe {

using Json = nlohmann::json;

struct ReaderEntry {
    std::string name;
    // Makes a reader and returns its reading function. Counting readers are read
    // twice, one second apart, and the second reading is printed, so rates are real.
    std::function<std::function<Json()>()> make;
    bool counting = false;
};

struct CommandEntry {
    std::string name;
    std::string usage;
    // Gets the arguments after the command's name; returns the exit status.
    std::function<int(const std::vector<std::string>& args)> run;
};

bool registerReader(ReaderEntry entry);
bool registerCommand(CommandEntry entry);

} // namespace tarnel::probe
