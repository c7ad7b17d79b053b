#pragma once

#include "base/Signal.h"
#include "model/Date.h"
#include "model/DeployTarget.h"
#include "model/Project.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

struct PullRequestInfo {
    int64_t number = 0;
    std::string title;
    std::string url;   // https only
    std::string state; // "Open", "Merged", "Closed"
    bool operator==(const PullRequestInfo&) const = default;
};

struct PreviewDeployment {
    enum class State : uint8_t { ready, building, failed };
    std::string url; // https, or http on localhost
    State state = State::building;
    std::optional<DeployTarget::Platform> platform;
    bool operator==(const PreviewDeployment&) const = default;
};

// A project branch's latest pull request and preview deployment, looked up through
// the user's own `gh` tool (the program talks to GitHub only through it and holds
// no credentials). Called on the main thread; lookups run in the background, at
// most two at a time, and their results come back to the main thread.
class GitHubLookup {
public:
    struct Result {
        std::optional<PullRequestInfo> pullRequest;
        std::optional<PreviewDeployment> preview;
        bool operator==(const Result&) const = default;
    };
    enum class Availability : uint8_t { unknown, missing, signedOut, ready };

    // Runs gh with the arguments in a folder; absent on failure, time-out or a
    // non-zero exit, else the output trimmed.
    using Runner = std::function<std::optional<std::string>(const std::string& gh,
        const std::vector<std::string>& arguments, const std::string& folder)>;
    struct Settings {
        bool pullRequests = false;
        bool previews = false;
    };
    struct Config {
        std::string home;
        std::vector<std::string> candidates; // where gh may be, in order
        std::string loginShell;              // asked "command -v gh" when no candidate is
        std::function<Settings()> settings;
        Runner runner;
        std::function<Date()> clock = currentDate;
    };

    static GitHubLookup& shared();
    static Config systemConfig();
    explicit GitHubLookup(Config config);
    ~GitHubLookup();

    std::optional<Result> result(const Project& project) const;
    void refresh(const Project& project, double maxAgeSeconds);
    void checkAvailability();
    Availability availability() const { return m_availability; }

    Signal<> resultsChanged;
    Signal<Availability> availabilityChanged;

    // The parts of a lookup, exposed for tests.
    static std::optional<PullRequestInfo> parsePullRequest(const std::string& json);
    static std::string capitalized(const std::string& text);
    static std::optional<int64_t> chooseDeployment(const std::vector<std::string>& commits, const std::string& json,
        std::optional<DeployTarget::Platform>* platform);
    static std::optional<PreviewDeployment> parseStatus(const std::string& json,
        std::optional<DeployTarget::Platform> platform);
    static std::string key(const std::string& path, const std::string& branch) { return path + "|" + branch; }

    // The real runner: gh through runTool in the folder, with prompts and colours off, 20 s at most.
    static std::optional<std::string> runGh(const std::string& gh, const std::vector<std::string>& arguments,
        const std::string& folder);

private:
    struct Shared;
    void store(const std::string& key, Result result);

    std::shared_ptr<Shared> m_shared;
    std::map<std::string, Result> m_results;
    std::map<std::string, Date> m_fetched;
    std::set<std::string> m_inFlight;
    Availability m_availability = Availability::unknown;
};

} // namespace tarnel
