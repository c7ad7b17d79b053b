/*
 * Holds the two registries and dispatches the arguments. A first argument that names a command
 * receives the rest; otherwise each argument must name a reader, and the results are printed
 * together.
 */
#include "Probe.h"

#include <nlohmann/json.hpp>
#include <clocale>
#include <cstdio>
#include <map>
#include <thread>

namespace tarnel::probe {
namespace {

// A function-local static is built on first use, so static initialisers in other files can
// register in any order. A map at namespace scope might not be constructed yet.
std::map<std::string, ReaderEntry>& readers()
{
    static std::map<std::string, ReaderEntry> all;
    return all;
}

std::map<std::string, CommandEntry>& commands()
{
    static std::map<std::string, CommandEntry> all;
    return all;
}

int usage()
{
    std::fprintf(stderr, "usage: tarnel-probe NAME...   (readers:");
    for (const auto& [name, entry] : readers())
        std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, ")\n");
    for (const auto& [name, entry] : commands())
        std::fprintf(stderr, "       tarnel-probe %s %s\n", name.c_str(), entry.usage.c_str());
    return 64;
}

} // namespace

// A repeated name replaces the earlier entry. The returned true gives callers a value to
// initialise a constant with.
bool registerReader(ReaderEntry entry)
{
    readers()[entry.name] = std::move(entry);
    return true;
}

bool registerCommand(CommandEntry entry)
{
    commands()[entry.name] = std::move(entry);
    return true;
}

} // namespace tarnel::probe

int main(int argc, char** argv)
{
    using namespace tarnel::probe;
    std::setlocale(LC_ALL, "C.UTF-8");
    if (argc < 2)
        return usage();

    // Commands are looked up first, so a command hides a reader of the same name.
    if (auto command = commands().find(argv[1]); command != commands().end())
        return command->second.run(std::vector<std::string>(argv + 2, argv + argc));

    std::vector<std::pair<std::string, std::function<Json()>>> chosen;
    bool anyCounting = false;
    for (int i = 1; i < argc; ++i) {
        auto found = readers().find(argv[i]);
        if (found == readers().end()) {
            std::fprintf(stderr, "tarnel-probe: unknown reader or command: %s\n", argv[i]);
            return usage();
        }
        chosen.emplace_back(found->first, found->second.make());
        anyCounting = anyCounting || found->second.counting;
    }
    // These first results are dropped. One sleep serves all counting readers, however many were
    // chosen.
    if (anyCounting) {
        for (auto& [name, read] : chosen) {
            if (readers()[name].counting)
                read();
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    Json out = Json::object();
    for (auto& [name, read] : chosen)
        out[name] = read();
    std::printf("%s\n", out.dump().c_str());
    return 0;
}
