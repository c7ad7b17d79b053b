/*
 * Reads crash records from the journal, one JSON object a line, and turns to coredumpctl only when
 * the journal gave none. The result therefore comes from one source, and both are asked for the
 * newest first.
 */
#include "platform/CoredumpRecords.h"

#include "platform/LogCommand.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace tarnel {

std::vector<nlohmann::json> CoredumpRecords::read(int64_t sinceSeconds) const
{
    std::vector<nlohmann::json> records;
    if (::access(journalctl.c_str(), X_OK) == 0) {
        // Newest first, so a crash loop of one program that outnumbers the limit
        // leaves out the oldest records, never the latest crashes.
        std::vector<std::string> args { "--no-pager", "--output=json", "--all", "--reverse" };
        args.insert(args.end(), journalSource.begin(), journalSource.end());
        args.push_back("--since=@" + std::to_string(sinceSeconds));
        args.push_back(std::string("MESSAGE_ID=") + MessageID);
        LogCommand command;
        command.run(journalctl, args, LogCommand::Priority::Utility, [&](std::string_view line) {
            // A line that still arrives once the limit is reached is dropped.
            if (records.size() >= RecordLimit)
                return;
            // With exceptions turned off, a bad line parses to a discarded value, which is not an
            // object and so is skipped.
            auto record = nlohmann::json::parse(line, nullptr, false);
            if (record.is_object())
                records.push_back(std::move(record));
            if (records.size() >= RecordLimit)
                command.cancel();
        });
    }
    if (!records.empty() || ::access(coredumpctl.c_str(), X_OK) != 0)
        return records;
    std::string output;
    LogCommand command;
    command.run(coredumpctl,
        { "--no-pager", "--no-legend", "--json=short", "--reverse", "--since=@" + std::to_string(sinceSeconds), "list" },
        LogCommand::Priority::Utility, [&](std::string_view line) {
            // This tool's output is parsed as one document, so its lines are gathered first. The
            // size is checked before each append, so the last line may go past 8 MiB.
            if (output.size() < 8 * 1024 * 1024) {
                output.append(line);
                output.push_back('\n');
            }
        });
    auto list = nlohmann::json::parse(output, nullptr, false);
    if (list.is_array()) {
        for (auto& record : list) {
            if (record.is_object() && records.size() < RecordLimit)
                records.push_back(std::move(record));
        }
    }
    return records;
}

} // namespace tarnel
