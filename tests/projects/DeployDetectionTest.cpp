/*
 * Builds small project trees in temporary folders and checks which hosting platforms are read from
 * them, with the app's name, its dashboard link and its public address where known. The table test
 * writes a row's files, passes the project and home folders to the detector and compares the
 * ordered list it returns. A separate test covers git configs reached through links or pointers.
 * The last two tests need no files: they match platform names and check the helpers for link text.
 */
#include "projects/DeployDetection.h"
#include "projects/DeployPlatform.h"
#include "projects/UrlText.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnel {
namespace {

using Platform = DeployTarget::Platform;

struct DeployCase {
    const char* name;
    std::map<std::string, std::string> files; // relative to the temp folder; "home/" is the home folder
    std::string project = "home/work/app";
    // Compared element by element, so the order of the platforms counts too. The values of a
    // target are the platform, the app's name, its dashboard link and its public address.
    std::vector<DeployTarget> expected;
};

// A platform can be reported with less than full details. A fly.toml without a plain app name
// still yields the platform but neither link, while a railway.toml without a link falls back to
// the general dashboard. A Netlify state file without an id yields no target, although an empty
// netlify.toml is enough for one.
TEST(DeployDetection, FindsPlatformsFromTheirFiles)
{
    // The config is keyed by absolute folder, which is known only once the temporary folder
    // exists, so @ROOT@ holds its place. The first entry fills each part of the link, with "s 1"
    // encoded as "s%201". The second has only a project, so its link ends there, and it also
    // serves the subfolder linked/web.
    const std::string railwayConfig = R"({"projects": {"@ROOT@/home/work/app": {"project": "p1", "name": "shop",
        "service": "s 1", "environment": "e1"}, "@ROOT@/home/work/linked": {"project": "p2"}}})";
    // The Wrangler name is the first one found in the text, not the outermost: "inner" under "env"
    // comes before "outer" and wins. In TOML the key must start its line, so the indented 'x' is
    // passed over and "y" is taken even though it stands under [env]. A Heroku remote must end in
    // ".git", with trailing blanks allowed, so "my.app" names no app. In the worktree row the
    // pointer leads from app/.git to main/.git/worktrees/x, and "../.." from there leads to
    // main/.git, whose config is read.
    const std::vector<DeployCase> cases = {
        { "nothing", {}, "home/work/app", {} },
        { "fly and netlify, fly first",
            { { "home/work/app/fly.toml", "app = \"my-app\"\n" }, { "home/work/app/netlify.toml", "" } }, "home/work/app",
            { { Platform::fly, "my-app", "https://fly.io/apps/my-app", "https://my-app.fly.dev" },
                { Platform::netlify, std::nullopt, "https://app.netlify.com/", std::nullopt } } },
        { "fly without app", { { "home/work/app/fly.toml", "primary_region = 'ams'\n" } }, "home/work/app",
            { { Platform::fly, std::nullopt, std::nullopt, std::nullopt } } },
        { "fly app that is not a plain name", { { "home/work/app/fly.toml", "app = 'evil.example/#'\n" } },
            "home/work/app", { { Platform::fly, std::nullopt, std::nullopt, std::nullopt } } },
        { "railway link wins over railway.json",
            { { "home/.railway/config.json", railwayConfig }, { "home/work/app/railway.json", "{}" } }, "home/work/app",
            { { Platform::railway, "shop", "https://railway.com/project/p1/service/s%201?environmentId=e1",
                std::nullopt } } },
        { "railway subfolder of a linked folder", { { "home/.railway/config.json", railwayConfig } },
            "home/work/linked/web", { { Platform::railway, std::nullopt, "https://railway.com/project/p2", std::nullopt } } },
        { "railway marker", { { "home/work/app/railway.toml", "" } }, "home/work/app",
            { { Platform::railway, std::nullopt, "https://railway.com/dashboard", std::nullopt } } },
        { "wrangler nested name", { { "home/work/app/wrangler.jsonc", R"({"env": {"name": "inner"}, "name": "outer"})" } },
            "home/work/app",
            { { Platform::cloudflare, "inner",
                "https://dash.cloudflare.com/?to=/:account/workers/services/view/inner/production", std::nullopt } } },
        { "wrangler pages", { { "home/work/app/wrangler.toml", "name = \"site\"\npages_build_output_dir = \"dist\"\n" } },
            "home/work/app",
            { { Platform::cloudflare, "site", "https://dash.cloudflare.com/?to=/:account/pages/view/site", std::nullopt } } },
        { "wrangler without name", { { "home/work/app/wrangler.toml", "main = 'x'\n" } }, "home/work/app",
            { { Platform::cloudflare, std::nullopt, "https://dash.cloudflare.com/?to=/:account/workers-and-pages",
                std::nullopt } } },
        { "netlify site id", { { "home/work/app/.netlify/state.json", R"({"siteId": "abc/../x"})" } }, "home/work/app",
            { { Platform::netlify, std::nullopt, "https://app.netlify.com/sites/abc%2F..%2Fx", std::nullopt } } },
        { "netlify state without id", { { "home/work/app/.netlify/state.json", "{}" } }, "home/work/app", {} },
        { "vercel and render", { { "home/work/app/.vercel/project.json", "{}" }, { "home/work/app/render.yml", "" } },
            "home/work/app",
            { { Platform::vercel, std::nullopt, "https://vercel.com/dashboard", std::nullopt },
                { Platform::render, std::nullopt, "https://dashboard.render.com/", std::nullopt } } },
        { "heroku remote", { { "home/work/app/.git/config", "[remote \"heroku\"]\n\turl = https://git.heroku.com/shop-api.git\n" } },
            "home/work/app", { { Platform::heroku, "shop-api", "https://dashboard.heroku.com/apps/shop-api", std::nullopt } } },
        { "heroku main domain with blanks", { { "home/work/app/.git/config", "url = https://heroku.com/my-app.git  \n" } },
            "home/work/app", { { Platform::heroku, "my-app", "https://dashboard.heroku.com/apps/my-app", std::nullopt } } },
        { "heroku name followed by more", { { "home/work/app/.git/config", "url = git@heroku.com:my.app\n" } },
            "home/work/app", {} },
        { "indented toml key does not count", { { "home/work/app/wrangler.toml", "  name = 'x'\n[env]\nname = \"y\"\n" } },
            "home/work/app",
            { { Platform::cloudflare, "y", "https://dash.cloudflare.com/?to=/:account/workers/services/view/y/production",
                std::nullopt } } },
        { "a very long name does not bring the reader down",
            { { "home/work/app/wrangler.json", "{\"name\": \"" + std::string(900'000, 'n') + "\"}" } }, "home/work/app",
            { { Platform::cloudflare, std::string(900'000, 'n'),
                "https://dash.cloudflare.com/?to=/:account/workers/services/view/" + std::string(900'000, 'n') + "/production",
                std::nullopt } } },
        { "other host", { { "home/work/app/.git/config", "\turl = git@github.com:me/app.git\n" } }, "home/work/app", {} },
        { "worktree through commondir",
            { { "home/work/main/.git/config", "url = git@heroku.com:wt-app.git\n" },
                { "home/work/main/.git/HEAD", "ref: refs/heads/main\n" },
                { "home/work/main/.git/worktrees/x/HEAD", "ref: refs/heads/x\n" },
                { "home/work/main/.git/worktrees/x/commondir", "../..\n" },
                { "home/work/app/.git", "gitdir: ../main/.git/worktrees/x\n" } },
            "home/work/app", { { Platform::heroku, "wt-app", "https://dashboard.heroku.com/apps/wt-app", std::nullopt } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so that files of one row cannot add a platform to the next.
        test::TempDir dir;
        const std::string root = dir.path().string();
        // Taken by value because the text is changed below, while the table is const.
        for (auto [name, text] : c.files) {
            for (auto at = text.find("@ROOT@"); at != std::string::npos; at = text.find("@ROOT@"))
                text.replace(at, 6, root);
            dir.write(name, text);
        }
        // Rows such as "nothing" and the Railway subfolder write no file inside the project, so
        // its folder would not exist yet. For the others this call changes nothing.
        std::filesystem::create_directories(dir / c.project);
        EXPECT_EQ(detectDeployTargets(root + "/" + c.project, root + "/home"), c.expected);
    }
}

// A git config reached through a link, or through a pointer to a folder that is
// no git folder, names no app.
TEST(DeployDetection, ReadsNoGitConfigThroughALink)
{
    namespace fs = std::filesystem;
    test::TempDir dir;
    const std::string root = dir.path().string();
    // The same form of line gives a Heroku app in the table above. An empty result here therefore
    // comes from how the file is reached, not from what it says.
    const std::string remote = "url = git@heroku.com:planted.git\n";
    // This folder has a config but no HEAD, which is what makes it no git folder for the two
    // pointer cases below.
    dir.write("outside/config", remote);
    // A complete git folder with HEAD and config, so that "dot-git-link" can only be turned down
    // for the link itself.
    dir.write("outside/repo/.git/HEAD", "ref: refs/heads/main\n");
    dir.write("outside/repo/.git/config", remote);
    // Here .git is a real folder and only the config inside it is a link.
    fs::create_directories(dir / "config-link/.git");
    fs::create_symlink(dir / "outside/config", dir / "config-link/.git/config");
    fs::create_directories(dir / "dot-git-link");
    fs::create_directory_symlink(dir / "outside/repo/.git", dir / "dot-git-link/.git");
    // The pointer is well formed and its target exists, but the target lacks a HEAD.
    dir.write("to-plain-folder/.git", "gitdir: " + root + "/outside\n");
    // The first step holds, since the worktree folder has its HEAD. It is the second step, through
    // commondir, that ends in the folder without one. A check of the first target alone would let
    // this case through.
    dir.write("main/.git/worktrees/x/HEAD", "ref: refs/heads/x\n");
    dir.write("main/.git/worktrees/x/commondir", root + "/outside\n");
    dir.write("common-not-git/.git", "gitdir: " + root + "/main/.git/worktrees/x\n");
    for (const char* name : { "config-link", "dot-git-link", "to-plain-folder", "common-not-git" }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(detectDeployTargets(root + "/" + name, root + "/home"), std::vector<DeployTarget> {});
    }
}

TEST(DeployTarget, MatchesPlatformKeys)
{
    // This match ignores case and looks for a key anywhere in the text, so "butterfly" counts as
    // Fly. When two keys occur, their place in the text does not decide: "vercel-netlify" gives
    // Netlify.
    EXPECT_EQ(matchingDeployPlatform(std::string("VERCEL[bot]")), Platform::vercel);
    EXPECT_EQ(matchingDeployPlatform(std::string("vercel-netlify")), Platform::netlify);
    EXPECT_EQ(matchingDeployPlatform(std::string("butterfly")), Platform::fly);
    EXPECT_EQ(matchingDeployPlatform(std::string("github-actions")), std::nullopt);
    EXPECT_EQ(matchingDeployPlatform(std::nullopt), std::nullopt);
    // Unlike the match above, this one takes the exact spelling only.
    EXPECT_EQ(deployPlatformFromName("Heroku"), Platform::heroku);
    EXPECT_EQ(deployPlatformFromName("heroku"), std::nullopt);
    // The ID is the platform's display name followed directly by the app's name, with no
    // separator.
    EXPECT_EQ(deployTargetID(DeployTarget { Platform::fly, "a", std::nullopt, std::nullopt }), "Fly.ioa");
}

TEST(UrlText, KeepsOnlySafeLinks)
{
    // The flag permits plain http, but only to this machine: localhost passes with it and fails
    // without it, and example.com fails even with it. An accepted link comes back unchanged, so
    // "HTTPS" keeps its capitals. User info before the host, a missing host and a blank each lead
    // to no link.
    const std::vector<std::tuple<const char*, bool, std::optional<std::string>>> cases = {
        { "https://github.com/o/r/pull/1", false, "https://github.com/o/r/pull/1" },
        { "HTTPS://example.com", false, "HTTPS://example.com" },
        { "http://example.com", true, std::nullopt },
        { "http://localhost:3000/x", true, "http://localhost:3000/x" },
        { "http://localhost:3000/x", false, std::nullopt },
        { "http://[::1]:8080", true, "http://[::1]:8080" },
        { "file:///etc/passwd", true, std::nullopt },
        { "javascript:alert(1)", true, std::nullopt },
        { "https://good.com@evil.com/", false, std::nullopt },
        { "https:///nohost", false, std::nullopt },
        { "https://a.com/ b", false, std::nullopt },
    };
    for (const auto& [text, local, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(safeLink(text, local), expected);
    }
    // The slash is encoded as well, which lets a branch name stand as one value inside a query.
    // The percent sign becomes "%25", so decoding gives back the same text.
    EXPECT_EQ(percentEncoded("feat/a&b#c?d%"), "feat%2Fa%26b%23c%3Fd%25");
}

} // namespace
} // namespace tarnel
