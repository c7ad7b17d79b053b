/*
 * Runs the lookup against a small shell script in place of gh, which answers from files in its own
 * folder and logs each call. A test thus controls the answers and can read back what was asked. A
 * refresh starts the work, a signal on the main run loop reports that a result is stored, and the
 * result is then fetched, so tests have to run the loop to see anything. Time comes from a field
 * of the fixture and can be moved without waiting. The parsing test needs neither script nor loop.
 */
#include "projects/GitHubLookup.h"

#include "base/MainThread.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using Platform = DeployTarget::Platform;

// A stand-in `gh` that answers from files in its folder and notes how it was called.
constexpr const char* FakeGh = R"sh(#!/bin/sh
here="$(dirname "$0")"
printf '%s|%s|%s\n' "$PWD" "$GH_PROMPT_DISABLED$NO_COLOR" "$*" >> "$here/calls"
case "$1 $2" in
  "auth status") [ -f "$here/signed-in" ] || exit 1; echo "Logged in";;
  "pr list") cat "$here/pr.json";;
  "api repos/{owner}/{repo}/commits?"*) cat "$here/commits.txt";;
  "api repos/{owner}/{repo}/deployments?"*) cat "$here/deployments.json";;
  "api repos/{owner}/{repo}/deployments/"*) [ "$2" = "repos/{owner}/{repo}/deployments/72/statuses?per_page=1" ] || exit 2; cat "$here/statuses.json";;
  *) exit 3;;
esac
)sh";

// Lookups built from this fixture's config read its clock through a captured pointer, so they must
// not outlive it. The tests keep them as local variables, which end first.
class GitHubLookupTest : public ::testing::Test {
protected:
    GitHubLookupTest()
    {
        // The script looks for its answers beside itself, which is why the tests write them to
        // "bin/" too.
        gh = dir.write("bin/gh", FakeGh).string();
        ::chmod(gh.c_str(), 0755);
        // The command is run inside the project folder, so that folder has to exist.
        std::filesystem::create_directories(dir / "work/app");
        project.path = (dir / "work/app").string();
        project.name = "app";
        // The slash, "&" and "#" have a meaning in a URL. Unencoded, the query value would end at
        // "&".
        project.branch = "feat/a&b#c";
    }

    GitHubLookup::Config config(bool pullRequests, bool previews)
    {
        GitHubLookup::Config c;
        c.home = dir.path().string();
        // The first candidate does not exist, so each lookup that reaches gh also shows that a
        // missing path is passed over for the next one.
        c.candidates = { (dir / "missing/gh").string(), gh };
        c.settings = [=] { return GitHubLookup::Settings { pullRequests, previews }; };
        c.runner = GitHubLookup::runGh;
        // Reads the field at each call, so a lookup that already exists notices when a test moves
        // the time.
        c.clock = [this] { return now; };
        return c;
    }

    // Gives no value when nothing was stored within 60 seconds. A lookup that finished but found
    // nothing still gives a value, an empty Result, and the tests rely on that difference.
    std::optional<GitHubLookup::Result> lookUp(GitHubLookup& lookup)
    {
        int stored = 0;
        // Connected before the refresh, so that the signal cannot be missed.
        auto connection = lookup.resultsChanged.connect([&] { ++stored; });
        lookup.refresh(project, 30);
        if (!RunLoop::main().runUntil([&] { return stored > 0; }, 60s))
            return std::nullopt;
        return lookup.result(project);
    }

    // The log is created by the first call, so a missing file reads as an empty text and means
    // that gh was never run.
    std::string calls() const
    {
        std::ifstream in(dir / "bin/calls");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::TempDir dir;
    std::string gh;
    Project project;
    Date now = dateFromSecondsSince1970(2'000'000'000);
};

TEST_F(GitHubLookupTest, FindsThePullRequestAndTheNewestPreview)
{
    dir.write("bin/pr.json", R"([{"number": 42, "title": "Cart", "url": "https://github.com/o/r/pull/42", "state": "MERGED"}])");
    // Newest first. This order, not the order of the deployments, decides which preview is the
    // newest.
    dir.write("bin/commits.txt", "c1\nc2\nc3\n");
    // Number 70 sits on the newest commit but is production, and 74 belongs to a commit outside
    // the list. That leaves c2 as the newest commit with a preview. Both 72 and 73 are on it, and
    // the one listed first is taken. The script answers a status query for 72 only and fails for
    // another number, so a wrong choice leaves no preview. The platform comes from the
    // environment's name here, as the creator "someone" matches none.
    dir.write("bin/deployments.json", R"([
        {"id": 70, "sha": "c1", "environment": "Production", "creator": {"login": "vercel[bot]"}},
        {"id": 71, "sha": "c3", "environment": "Preview", "creator": {"login": "vercel[bot]"}},
        {"id": 72, "sha": "c2", "environment": "preview-netlify", "creator": {"login": "someone"}},
        {"id": 73, "sha": "c2", "environment": "Preview", "creator": {"login": "vercel[bot]"}},
        {"id": 74, "sha": "old", "environment": "Preview"}])");
    // The empty environment_url makes the lookup fall back to target_url, and "error" is reported
    // as failed.
    dir.write("bin/statuses.json", R"([{"state": "error", "environment_url": "", "target_url": "https://app-git-x.example.app"}])");
    GitHubLookup lookup(config(true, true));
    auto result = lookUp(lookup);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pullRequest, (PullRequestInfo { 42, "Cart", "https://github.com/o/r/pull/42", "Merged" }));
    EXPECT_EQ(result->preview,
        (PreviewDeployment { "https://app-git-x.example.app", PreviewDeployment::State::failed, Platform::netlify }));

    // A log line holds the folder, two environment variables and the arguments, divided by "|".
    // The "11" is GH_PROMPT_DISABLED and NO_COLOR written side by side, each set to 1.
    const std::string log = calls();
    // Run in the project folder with prompts and colours off; the branch is one
    // word for "pr list" and percent-encoded inside the API query.
    EXPECT_NE(log.find(project.path + "|11|pr list --head=feat/a&b#c --state all --limit 1"), std::string::npos) << log;
    EXPECT_NE(log.find("commits?sha=feat%2Fa%26b%23c&per_page=30 --jq .[].sha"), std::string::npos) << log;

    // Within the maximum age nothing runs again.
    lookup.refresh(project, 30);
    // One second short of the maximum age of 30, so the stored result still counts as fresh.
    now = now + 29s;
    lookup.refresh(project, 30);
    RunLoop::main().runPending();
    EXPECT_EQ(calls(), log);
}

TEST_F(GitHubLookupTest, OutsideLinksMustBeSafe)
{
    dir.write("bin/pr.json", R"js([{"number": 1, "title": "x", "url": "javascript:alert(1)", "state": "open"}])js");
    dir.write("bin/commits.txt", "c1\n");
    // It has to be 72, the one number whose status the script will give. Otherwise the preview
    // would be missing for another reason than its link.
    dir.write("bin/deployments.json", R"([{"id": 72, "sha": "c1", "environment": "staging"}])");
    dir.write("bin/statuses.json", R"([{"state": "success", "environment_url": "file:///etc/passwd"}])");
    GitHubLookup lookup(config(true, true));
    auto result = lookUp(lookup);
    ASSERT_TRUE(result);
    // Both finds are dropped because of their links, yet the lookup finishes and stores an empty
    // result.
    EXPECT_EQ(*result, GitHubLookup::Result {});
}

TEST_F(GitHubLookupTest, OnlyWhatTheSettingsAskFor)
{
    // Title and state are left out on purpose: they become empty texts and the pull request is
    // still accepted.
    dir.write("bin/pr.json", R"([{"number": 7, "url": "https://github.com/o/r/pull/7"}])");
    GitHubLookup off(config(false, false));
    off.refresh(project, 30);
    RunLoop::main().runPending();
    EXPECT_EQ(calls(), "");

    GitHubLookup lookup(config(true, false));
    auto result = lookUp(lookup);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pullRequest, (PullRequestInfo { 7, "", "https://github.com/o/r/pull/7", "" }));
    EXPECT_FALSE(result->preview);
    // With previews off, neither commits nor deployments are asked for, as both go through "gh
    // api".
    EXPECT_EQ(calls().find("api "), std::string::npos);

    Project orphan = project;
    orphan.orphan = OrphanReason::folderDeleted;
    orphan.path = "/elsewhere";
    lookup.refresh(orphan, 30);
    Project noBranch = project;
    noBranch.branch.reset();
    lookup.refresh(noBranch, 30);
    // The same folder has a stored result for its branch, but with no branch set none is given.
    EXPECT_FALSE(lookup.result(noBranch));
}

TEST_F(GitHubLookupTest, Availability)
{
    std::vector<GitHubLookup::Availability> seen;
    {
        GitHubLookup lookup(config(true, true));
        auto connection = lookup.availabilityChanged.connect([&](GitHubLookup::Availability a) { seen.push_back(a); });
        lookup.checkAvailability();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !seen.empty(); }, 60s));
        // The script's "auth status" fails as long as the file "signed-in" is absent. Writing that
        // file below is what turns the next check into ready.
        EXPECT_EQ(lookup.availability(), GitHubLookup::Availability::signedOut);
        dir.write("bin/signed-in", "");
        lookup.checkAvailability();
        // Waits for the second signal, since the first one is still in the list.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 2; }, 60s));
        EXPECT_EQ(lookup.availability(), GitHubLookup::Availability::ready);
    }
    auto c = config(true, true);
    // With no candidate on disk there is nothing to run, which is reported as missing and not as
    // signed out.
    c.candidates = { (dir / "missing/gh").string() };
    GitHubLookup missing(c);
    bool changed = false;
    auto connection = missing.availabilityChanged.connect([&](GitHubLookup::Availability) { changed = true; });
    missing.checkAvailability();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return changed; }, 60s));
    EXPECT_EQ(missing.availability(), GitHubLookup::Availability::missing);
}

TEST(GitHubLookupParsing, PullRequestsAndDeployments)
{
    EXPECT_FALSE(GitHubLookup::parsePullRequest("[]"));
    EXPECT_FALSE(GitHubLookup::parsePullRequest("{}"));
    EXPECT_FALSE(GitHubLookup::parsePullRequest("not json"));
    // The number must be a JSON number; the text "1" is not converted.
    EXPECT_FALSE(GitHubLookup::parsePullRequest(R"([{"number": "1", "url": "https://x.y/1"}])"));
    EXPECT_EQ(GitHubLookup::capitalized("MERGED"), "Merged");
    EXPECT_EQ(GitHubLookup::capitalized("in PROGRESS"), "In Progress");
    std::optional<Platform> platform;
    // Production is recognised in capitals and with a suffix, so the only deployment is left out.
    EXPECT_EQ(GitHubLookup::chooseDeployment({ "a", "b" }, R"([{"id": 5, "sha": "b", "environment": "PRODUCTION-eu"}])",
                  &platform),
        std::nullopt);
    // The commit "a" comes first in the list, so 6 wins although 5 is listed earlier. The repeated
    // "a" does no harm.
    EXPECT_EQ(GitHubLookup::chooseDeployment({ "a", "b", "a" }, R"([{"id": 5, "sha": "b"}, {"id": 6, "sha": "a"}])",
                  &platform),
        6);
    EXPECT_EQ(platform, std::nullopt);
    // A preview may use plain http on this machine, while example.com below may not. A queued
    // deployment counts as building.
    EXPECT_EQ(GitHubLookup::parseStatus(R"([{"state": "queued", "environment_url": "http://localhost:3000"}])", std::nullopt),
        (PreviewDeployment { "http://localhost:3000", PreviewDeployment::State::building, std::nullopt }));
    EXPECT_FALSE(GitHubLookup::parseStatus(R"([{"state": "success", "target_url": "http://example.com"}])", std::nullopt));
}

} // namespace
} // namespace tarnel
