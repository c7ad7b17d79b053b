/*
 * Asks the gh command line tool about a branch's newest pull request and preview deployment and
 * keeps the answers by project path and branch. refresh decides on the main thread whether a
 * lookup is due, then a detached thread runs gh and posts the result back to store, which saves it
 * and signals the change. The result maps have no lock, so they may be touched on the main thread
 * only. Threads hold the Shared block instead of the lookup, which may be destroyed while they
 * run.
 */
#include "projects/GitHubLookup.h"

#include "base/MainThread.h"
#include "base/XdgDirs.h"
#include "platform/ToolRunner.h"
#include "model/Preferences.h"
#include "projects/DeployPlatform.h"
#include "projects/ServerRestart.h"
#include "projects/UrlText.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <semaphore>
#include <thread>

namespace tarnel {

namespace {

using Json = nlohmann::json;

constexpr double GhTimeoutSeconds = 20;

std::string trimmed(const std::string& text)
{
    const auto start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return {};
    const auto end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// Accepts or rejects the list as a whole: one item that isn't an object makes it null. An empty
// array passes, so callers test for that before taking the first item. The pointer leads into the
// caller's value and is valid only as long as that lives.
const Json* arrayOfObjects(const Json& json)
{
    if (!json.is_array())
        return nullptr;
    for (const auto& item : json) {
        if (!item.is_object())
            return nullptr;
    }
    return &json;
}

// A missing key, a JSON null and a value of another type all come back as absent, so get is not
// reached with a type that would make it throw.
std::optional<std::string> text(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::string lowered(std::string value)
{
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
    return value;
}

} // namespace

// Held by the lookup and by each running thread through shared_ptr, so the settings, gh path and
// semaphore outlive the lookup if a thread still needs them.
struct GitHubLookup::Shared {
    Config config;
    GitHubLookup* owner = nullptr; // touched on the main thread only
    std::once_flag ghSearched;
    std::optional<std::string> gh;
    // At most two refresh threads run gh at a time and the others wait for a slot.
    // checkAvailability takes none.
    std::counting_semaphore<2> limit { 2 };

    // Worked out once per run: a gh installed later is found after a restart.
    const std::optional<std::string>& ghPath()
    {
        // Threads that arrive during the search wait until it is done, after which gh no longer
        // changes and can be read without a lock. The fixed places are tried first, as starting a
        // login shell is slower.
        std::call_once(ghSearched, [this] {
            for (const auto& candidate : config.candidates) {
                if (::access(candidate.c_str(), X_OK) == 0) {
                    gh = candidate;
                    return;
                }
            }
            if (config.loginShell.empty())
                return;
            auto found = runTool(config.loginShell, { "-lc", "command -v gh" }, GhTimeoutSeconds, true);
            if (found) {
                std::string path = trimmed(*found);
                // A shell can answer with an alias or print text from its startup files. Only a
                // single line that begins with "/" is taken as a path.
                if (path.starts_with('/') && path.find('\n') == std::string::npos)
                    gh = path;
            }
        });
        return gh;
    }

    // Absent both when gh wasn't found and when the runner gives no output. The first call may
    // include the search for gh, so this belongs on a worker thread.
    std::optional<std::string> run(const std::vector<std::string>& arguments, const std::string& folder)
    {
        const auto& path = ghPath();
        if (!path)
            return std::nullopt;
        return config.runner(*path, arguments, folder);
    }
};

GitHubLookup& GitHubLookup::shared()
{
    // Not deleted, so no destructor runs at exit while a worker thread may still be busy.
    static GitHubLookup* instance = new GitHubLookup(systemConfig());
    return *instance;
}

GitHubLookup::Config GitHubLookup::systemConfig()
{
    Config config;
    config.home = xdg::homeDir().string();
    config.candidates = { "/usr/bin/gh", "/usr/local/bin/gh", config.home + "/.local/bin/gh", "/snap/bin/gh",
        "/home/linuxbrew/.linuxbrew/bin/gh", config.home + "/.linuxbrew/bin/gh" };
    config.loginShell = ServerControl::loginShell();
    // A function instead of fixed values: refresh calls it each time, so a changed preference
    // counts from the next refresh on.
    config.settings = [] {
        const Preferences& preferences = Preferences::shared();
        return Settings { preferences.githubPullRequests(), preferences.deployPreviews() };
    };
    config.runner = runGh;
    return config;
}

GitHubLookup::GitHubLookup(Config config)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->config = std::move(config);
    // A Config built by hand may leave the runner out and then uses the real gh.
    if (!m_shared->config.runner)
        m_shared->config.runner = runGh;
    m_shared->owner = this;
}

GitHubLookup::~GitHubLookup()
{
    // Results already posted but not yet handled find no owner and are dropped. This must happen
    // on the main thread, where those tasks read the pointer.
    m_shared->owner = nullptr;
}

std::optional<std::string> GitHubLookup::runGh(const std::string& gh, const std::vector<std::string>& arguments,
    const std::string& folder)
{
    // env(1) sets the working folder and the two variables and then runs gh with
    // the arguments as they are; a path holding "=" would read as a variable.
    if (gh.find('=') != std::string::npos || !gh.starts_with('/'))
        return std::nullopt;
    // The order matters to env: its own option first, then the variables, then the program and its
    // arguments. Each word is passed separately, so no shell splits or expands a branch name.
    std::vector<std::string> words = { "--chdir=" + folder, "GH_PROMPT_DISABLED=1", "NO_COLOR=1", gh };
    words.insert(words.end(), arguments.begin(), arguments.end());
    auto output = runTool("/usr/bin/env", words, GhTimeoutSeconds, true);
    if (!output)
        return std::nullopt;
    return trimmed(*output);
}

std::optional<GitHubLookup::Result> GitHubLookup::result(const Project& project) const
{
    if (!project.branch)
        return std::nullopt;
    // The branch is part of the key, so after a switch to another branch the old branch's result
    // isn't shown for it.
    auto it = m_results.find(key(project.path, *project.branch));
    if (it == m_results.end())
        return std::nullopt;
    return it->second;
}

// Starts a lookup unless both settings are off, the project has no branch or is an orphan, the
// same lookup is running, or the last one is younger than maxAgeSeconds. With 60, a result 45
// seconds old is kept and one 90 seconds old is fetched again.
void GitHubLookup::refresh(const Project& project, double maxAgeSeconds)
{
    const Settings settings = m_shared->config.settings ? m_shared->config.settings() : Settings {};
    if (!settings.pullRequests && !settings.previews)
        return;
    if (!project.branch)
        return;
    const std::string lookupKey = key(project.path, *project.branch);
    if (project.orphan || m_inFlight.contains(lookupKey))
        return;
    if (auto fetched = m_fetched.find(lookupKey); fetched != m_fetched.end()
        && std::chrono::duration<double>(m_shared->config.clock() - fetched->second).count() < maxAgeSeconds)
        return;
    // Marked before the thread starts, so a second call can't start the same lookup. store removes
    // the mark, which is why the thread posts a result even when it found nothing.
    m_inFlight.insert(lookupKey);

    // Everything is captured by value and "this" is left out, since the lookup may be gone before
    // the thread ends.
    std::thread([shared = m_shared, settings, folder = project.path, branch = *project.branch, lookupKey] {
        shared->limit.acquire();
        Result result;
        // Without gh the empty result is still stored with its time, so the next try waits for
        // maxAgeSeconds as well.
        if (shared->ghPath()) {
            if (settings.pullRequests) {
                // "--head=" binds the branch to its flag: a name read from the repository's
                // HEAD that starts with "-" can't become an option of its own.
                if (auto output = shared->run({ "pr", "list", "--head=" + branch, "--state", "all", "--limit", "1",
                        "--json", "number,title,url,state" }, folder))
                    result.pullRequest = parsePullRequest(*output);
            }
            // The preview takes up to three calls, each made only if the one before gave
            // something: the branch's latest commits, the repository's deployments, then the
            // newest status of the chosen deployment. gh itself fills in {owner} and {repo} from
            // the repository in the working folder.
            if (settings.previews) {
                // The branch is outside text: encoded, it can't add or change query parameters.
                auto commitsText = shared->run({ "api", "repos/{owner}/{repo}/commits?sha=" + percentEncoded(branch)
                        + "&per_page=30", "--jq", ".[].sha" }, folder);
                std::vector<std::string> commits;
                const std::string commitLines = commitsText.value_or(std::string());
                // One commit id stands on each line, in the order received, which chooseDeployment
                // uses as its ranking. Empty lines are left out.
                for (std::string_view rest = commitLines; !rest.empty();) {
                    const auto end = rest.find('\n');
                    auto line = rest.substr(0, end);
                    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
                    if (!line.empty())
                        commits.emplace_back(line);
                }
                std::optional<std::string> deployments;
                if (!commits.empty())
                    deployments = shared->run({ "api", "repos/{owner}/{repo}/deployments?per_page=50" }, folder);
                std::optional<DeployTarget::Platform> platform;
                std::optional<int64_t> id;
                if (deployments)
                    id = chooseDeployment(commits, *deployments, &platform);
                if (id) {
                    if (auto status = shared->run({ "api", "repos/{owner}/{repo}/deployments/" + std::to_string(*id)
                                + "/statuses?per_page=1" }, folder))
                        result.preview = parseStatus(*status, platform);
                }
            }
        }
        // The posted task holds only a weak pointer, so a waiting task doesn't keep Shared alive.
        // The owner is checked inside the task because it may be read only on the main thread.
        std::weak_ptr<Shared> weak = shared;
        postToMain([weak, lookupKey, result] {
            if (auto alive = weak.lock(); alive && alive->owner)
                alive->owner->store(lookupKey, result);
        });
        shared->limit.release();
    }).detach();
}

// The maps are updated before the signal, so a listener that calls result sees the new value and
// one that calls refresh isn't stopped by the old mark. An empty result replaces an earlier one.
void GitHubLookup::store(const std::string& lookupKey, Result result)
{
    m_results[lookupKey] = std::move(result);
    m_fetched[lookupKey] = m_shared->config.clock();
    m_inFlight.erase(lookupKey);
    resultsChanged.send();
}

void GitHubLookup::checkAvailability()
{
    std::thread([shared = m_shared] {
        Availability outcome = Availability::missing;
        // Any output from "auth status", even an empty one, counts as ready and an absent one as
        // signed out. It runs in the home folder because no project is involved.
        if (shared->ghPath())
            outcome = shared->run({ "auth", "status" }, shared->config.home) ? Availability::ready
                                                                            : Availability::signedOut;
        std::weak_ptr<Shared> weak = shared;
        postToMain([weak, outcome] {
            auto alive = weak.lock();
            // An unchanged outcome sends no signal.
            if (!alive || !alive->owner || alive->owner->m_availability == outcome)
                return;
            alive->owner->m_availability = outcome;
            alive->owner->availabilityChanged.send(outcome);
        });
    }).detach();
}

// Upper-cases the first letter of each word and lower-cases the rest: "OPEN" becomes "Open".
std::string GitHubLookup::capitalized(const std::string& value)
{
    std::string out = value;
    bool wordStart = true;
    for (char& c : out) {
        // The character functions are undefined for negative values, which a plain char can hold
        // for bytes above 127.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            wordStart = true;
            continue;
        }
        c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
        wordStart = false;
    }
    return out;
}

std::optional<PullRequestInfo> GitHubLookup::parsePullRequest(const std::string& output)
{
    const Json json = Json::parse(output, nullptr, false);
    const Json* items = arrayOfObjects(json);
    // An empty list is the normal answer for a branch without a pull request.
    if (!items || items->empty())
        return std::nullopt;
    const Json& first = (*items)[0];
    auto number = first.find("number");
    if (number == first.end() || !number->is_number_integer())
        return std::nullopt;
    auto url = text(first, "url");
    // A link from outside is kept only when it is a web page we may open.
    auto link = url ? safeLink(*url, false) : std::nullopt;
    if (!link)
        return std::nullopt;
    PullRequestInfo info;
    info.number = number->get<int64_t>();
    info.url = *link;
    // Number and link are required, while a missing title or state only leaves that text empty.
    info.title = text(first, "title").value_or(std::string());
    info.state = capitalized(text(first, "state").value_or(std::string()));
    return info;
}

// Picks the deployment of the newest listed commit, leaving out production ones. With commits c3,
// c2, c1 and deployments for c1, c3 and c2, c1 is taken first at position 2, c3 replaces it at 0
// and c2 at 1 changes nothing.
std::optional<int64_t> GitHubLookup::chooseDeployment(const std::vector<std::string>& commits,
    const std::string& output, std::optional<DeployTarget::Platform>* platform)
{
    const Json json = Json::parse(output, nullptr, false);
    const Json* items = arrayOfObjects(json);
    if (!items)
        return std::nullopt;
    // A commit listed twice keeps its first (newest) position.
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < commits.size(); ++i)
        position.emplace(commits[i], i);
    const Json* chosen = nullptr;
    std::size_t chosenPosition = 0;
    for (const auto& deployment : *items) {
        const std::string environment = text(deployment, "environment").value_or(std::string());
        // Matches anywhere and in any case, so "Production - web" is skipped too. A deployment
        // without an environment stays in the running.
        if (lowered(environment).find("production") != std::string::npos)
            continue;
        auto sha = text(deployment, "sha");
        if (!sha)
            continue;
        auto found = position.find(*sha);
        if (found == position.end())
            continue;
        // The strict comparison keeps the deployment listed first when several belong to the same
        // commit.
        if (!chosen || found->second < chosenPosition) {
            chosen = &deployment;
            chosenPosition = found->second;
        }
    }
    if (!chosen)
        return std::nullopt;
    auto id = chosen->find("id");
    // Without a whole-number id there is no result, and no other deployment is tried in its place.
    if (id == chosen->end() || !id->is_number_integer())
        return std::nullopt;
    if (platform) {
        std::optional<std::string> login;
        // The account that created the deployment is asked first: a login such as "vercel[bot]"
        // names the platform. The environment's name is used only when the login is missing or
        // matches none.
        if (auto creator = chosen->find("creator"); creator != chosen->end() && creator->is_object())
            login = text(*creator, "login");
        *platform = matchingDeployPlatform(login);
        if (!*platform)
            *platform = matchingDeployPlatform(text(*chosen, "environment"));
    }
    return id->get<int64_t>();
}

std::optional<PreviewDeployment> GitHubLookup::parseStatus(const std::string& output,
    std::optional<DeployTarget::Platform> platform)
{
    const Json json = Json::parse(output, nullptr, false);
    const Json* items = arrayOfObjects(json);
    if (!items || items->empty())
        return std::nullopt;
    const Json& status = (*items)[0];
    std::optional<std::string> address = text(status, "environment_url");
    // An empty environment_url counts as missing, so target_url gets its turn.
    if (!address || address->empty())
        address = text(status, "target_url");
    // Previews may run on the user's own machine; anything else must be https.
    auto link = address ? safeLink(*address, true) : std::nullopt;
    if (!link)
        return std::nullopt;
    PreviewDeployment preview;
    preview.url = *link;
    preview.platform = platform;
    const std::string state = text(status, "state").value_or(std::string());
    // A state other than these three, or none at all, is reported as building.
    preview.state = state == "success" ? PreviewDeployment::State::ready
        : (state == "failure" || state == "error") ? PreviewDeployment::State::failed
                                                    : PreviewDeployment::State::building;
    return preview;
}

} // namespace tarnel
