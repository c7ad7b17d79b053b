#pragma once

// A pull-request and preview lookup that answers from canned `gh` output, never from the
// network: the server page's tests and gallery sheets show its results.

#include "projects/GitHubLookup.h"

#include <string>
#include <vector>

namespace tarnel::cannedlookup {

// `previewState` is the deployment status GitHub would report ("success", "failure", "in_progress").
inline GitHubLookup::Config config(std::string previewState)
{
    GitHubLookup::Config c;
    c.candidates = { "/bin/true" }; // any program that exists: the runner below answers instead
    c.settings = [] { return GitHubLookup::Settings { true, true }; };
    c.runner = [previewState](const std::string&, const std::vector<std::string>& arguments,
                   const std::string&) -> std::optional<std::string> {
        const std::string what = arguments.size() > 1 ? arguments[0] + " " + arguments[1] : std::string();
        if (what == "pr list")
            return R"([{"number": 42, "title": "Add passkey login", "url": "https://github.com/dev/api/pull/42", "state": "OPEN"}])";
        if (what.rfind("api repos/{owner}/{repo}/commits", 0) == 0)
            return "abc123\n";
        if (what == "api repos/{owner}/{repo}/deployments?per_page=50")
            return R"([{"id": 7, "sha": "abc123", "environment": "Preview"}])";
        if (what.rfind("api repos/{owner}/{repo}/deployments/7/statuses", 0) == 0)
            return R"([{"state": ")" + previewState + R"(", "environment_url": "https://api-git-login.vercel.app"}])";
        return std::nullopt;
    };
    return c;
}

} // namespace tarnel::cannedlookup
