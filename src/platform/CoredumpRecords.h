#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace tarnel {

// The core dumps systemd-coredump recorded: the journal entries it writes
// (MESSAGE_ID fc2e22bc6ee647b6b90729ab34a250b1, with the COREDUMP_* fields and
// the stack trace in MESSAGE), or, when the journal has none, `coredumpctl
// --json=short list`. Machines without systemd-coredump have neither and give none.
struct CoredumpRecords {
    std::string journalctl = "/usr/bin/journalctl";
    std::string coredumpctl = "/usr/bin/coredumpctl";
    std::vector<std::string> journalSource; // options naming the journal to read

    // The newest records since `sinceSeconds`, at most RecordLimit, newest first,
    // as JSON objects; bad lines are skipped.
    std::vector<nlohmann::json> read(int64_t sinceSeconds) const;

    static constexpr size_t RecordLimit = 500;

    static constexpr const char* MessageID = "fc2e22bc6ee647b6b90729ab34a250b1";
};

} // namespace tarnel
