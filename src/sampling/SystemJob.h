#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// A known background job of the operating system. The insight engine follows
// these instead of the grouped system processes, so that a busy computer can be
// explained as "File indexing is running" rather than as an anonymous process.
struct SystemJob {
    std::string id;                  // used in the track key "job:" + id and in muting
    std::string name;                // display name
    std::set<std::string> processes; // process names, as the process table reports them
    std::string title;               // the title of the job's insight
    std::string detail;              // the explanation that begins the insight's detail

    // The fixed table, in order. Built once; read-only afterwards.
    static const std::vector<SystemJob>& known();
    // Process name → job; the first pairing wins should a name appear twice.
    static const std::map<std::string, const SystemJob*, std::less<>>& byProcess();
    // The job a process belongs to: an exact, case-sensitive name, else one of
    // the prefixes that whole families of worker processes share.
    static const SystemJob* matching(std::string_view processName);
};

} // namespace tarnel
