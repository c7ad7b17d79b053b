/*
 * Looks for the files that hosting platforms leave in a project folder and builds a target for
 * each platform found. A detector reads its own files and returns nothing when they are absent, so
 * detectDeployTargets can call them one after the other and collect the results in a fixed order.
 * Where a file names the app or project, the link leads to it; otherwise the link is a general one
 * or left out. Names are percent-encoded or checked character by character before they enter a
 * link. No state is kept between calls.
 */
#include "projects/DeployDetection.h"

#include "projects/GitFiles.h"
#include "projects/SmallTextFile.h"
#include "projects/UrlText.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace tarnel {

namespace {

// Endpoints of the outside services.
constexpr std::string_view RailwayHost = "https://railway.com";
constexpr std::string_view HerokuDashboard = "https://dashboard.heroku.com";
constexpr std::string_view CloudflareDashboard = "https://dash.cloudflare.com";
constexpr std::string_view FlyDashboard = "https://fly.io";
constexpr std::string_view FlyAppDomain = "fly.dev";
constexpr std::string_view NetlifyApp = "https://app.netlify.com";
constexpr std::string_view VercelHost = "https://vercel.com";
constexpr std::string_view RenderDashboard = "https://dashboard.render.com";

using Json = nlohmann::json;
using Platform = DeployTarget::Platform;

std::optional<std::string> readText(const std::string& path)
{
    // Callers treat an absent result like a missing file and try the next source.
    return readSmallTextFile(path, SmallTextFileLimit);
}

// The patterns below are matched by hand rather than with std::regex: the files
// come from cloned repositories, and libstdc++'s recursive matcher can run out of
// stack on a long run of matching characters.

bool isSpace(char c)
{
    // Listed by hand because std::isspace depends on the locale and is undefined for a negative
    // char.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::size_t skipSpaces(std::string_view text, std::size_t at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// (?m)^key\s*=\s*["']([^"']+)["']
std::optional<std::string> tomlValue(std::string_view text, std::string_view key)
{
    for (std::size_t lineStart = 0; lineStart < text.size();) {
        const auto lineEnd = text.find('\n', lineStart);
        // The key must begin the line, so an indented or commented one is passed over. For key
        // "name", a line with "names" fails at the next test, where an "s" stands instead of "=".
        if (text.substr(lineStart).starts_with(key)) {
            std::size_t at = skipSpaces(text, lineStart + key.size());
            if (at < text.size() && text[at] == '=') {
                at = skipSpaces(text, at + 1);
                if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
                    // Either kind of quote closes the value. In name = "shop" the quotes are at 7
                    // and 12, so 4 characters from 8 are taken. An empty value is skipped and
                    // later lines are searched.
                    const auto close = text.find_first_of("\"'", at + 1);
                    if (close != std::string_view::npos && close > at + 1)
                        return std::string(text.substr(at + 1, close - at - 1));
                }
            }
        }
        if (lineEnd == std::string_view::npos)
            break;
        lineStart = lineEnd + 1;
    }
    return std::nullopt;
}

// "key"\s*:\s*"([^"]+)" anywhere, nested or not
std::optional<std::string> jsonTextValue(std::string_view text, std::string_view key)
{
    // Searched as text because a .jsonc file may hold comments, which a strict JSON parse refuses.
    // A hit that is itself a value, as in "kind": "name", has no colon after it and the search
    // goes on.
    const std::string quoted = "\"" + std::string(key) + "\"";
    for (auto found = text.find(quoted); found != std::string_view::npos; found = text.find(quoted, found + 1)) {
        std::size_t at = skipSpaces(text, found + quoted.size());
        if (at >= text.size() || text[at] != ':')
            continue;
        at = skipSpaces(text, at + 1);
        if (at >= text.size() || text[at] != '"')
            continue;
        const auto close = text.find('"', at + 1);
        if (close != std::string_view::npos && close > at + 1)
            return std::string(text.substr(at + 1, close - at - 1));
    }
    return std::nullopt;
}

bool isAppNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// (?m)(?:git\.heroku\.com|heroku\.com)[/:]([A-Za-z0-9-]+?)(?:\.git)?[ \t]*$
std::optional<std::string> herokuApp(std::string_view text)
{
    constexpr std::string_view Host = "heroku.com";
    for (auto found = text.find(Host); found != std::string_view::npos; found = text.find(Host, found + 1)) {
        std::size_t at = found + Host.size();
        if (at >= text.size() || (text[at] != '/' && text[at] != ':'))
            continue;
        const std::size_t start = ++at;
        while (at < text.size() && isAppNameCharacter(text[at]))
            ++at;
        if (at == start)
            continue;
        // Marks the end of the name before ".git" and blanks are stepped over. The name counts
        // only at the end of a line: "heroku.com/shop.git" gives "shop", while
        // "heroku.com/shop/settings" stops at the slash and the search goes on.
        const std::size_t end = at;
        if (text.substr(at).starts_with(".git"))
            at += 4;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at == text.size() || text[at] == '\n' || text[at] == '\r')
            return std::string(text.substr(start, end - start));
    }
    return std::nullopt;
}

std::string parentPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::optional<std::string> textField(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<DeployTarget> railway(const std::string& folder, const std::string& home)
{
    if (auto text = readText(home + "/.railway/config.json")) {
        // Malformed JSON gives a discarded value instead of an exception; projects then stays null
        // and the climb is not entered.
        const Json config = Json::parse(*text, nullptr, false);
        const Json* projects = nullptr;
        if (config.is_object()) {
            auto it = config.find("projects");
            if (it != config.end() && it->is_object())
                projects = &*it;
        }
        // The nearest linked folder, from the project folder up; "/" is never looked up.
        for (std::string path = folder; projects && path.size() > 1; path = parentPath(path)) {
            // The entries are keyed by folder path. One that is no object or has no project text
            // does not end the climb; the parent folder is tried next.
            auto entry = projects->find(path);
            if (entry == projects->end() || !entry->is_object())
                continue;
            auto project = textField(*entry, "project");
            if (!project)
                continue;
            std::string link = std::string(RailwayHost) + "/project/" + percentEncoded(*project);
            // Service and environment are optional, and an empty one counts as absent. Project p1,
            // service s1 and environment e1 give "/project/p1/service/s1?environmentId=e1".
            if (auto service = textField(*entry, "service"); service && !service->empty())
                link += "/service/" + percentEncoded(*service);
            if (auto environment = textField(*entry, "environment"); environment && !environment->empty())
                link += "?environmentId=" + percentEncoded(*environment);
            return DeployTarget { Platform::railway, textField(*entry, "name"), link, std::nullopt };
        }
    }
    // These files show that Railway is used but are not read for a project, so the link is the
    // general dashboard.
    for (const char* marker : { "/railway.json", "/railway.toml", "/.railway" }) {
        if (pathExists(folder + marker))
            return DeployTarget { Platform::railway, std::nullopt, std::string(RailwayHost) + "/dashboard", std::nullopt };
    }
    return std::nullopt;
}

// The repository's git config, read as git finds it (the ".git" folder, or the
// folder a ".git" file and a worktree's commondir lead to, each a git folder),
// never through a link.
std::optional<std::string> gitConfig(const std::string& folder, const std::string& home)
{
    const std::string dotGit = folder + "/.git";
    struct stat info {};
    // lstat does not follow a link: a linked ".git" is neither folder nor regular file here and
    // ends the search.
    if (::lstat(dotGit.c_str(), &info) != 0)
        return std::nullopt;
    if (S_ISDIR(info.st_mode))
        return readGitFile(dotGit, "config");
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    auto text = readGitFile(folder, ".git");
    if (!text)
        return std::nullopt;
    auto named = gitDirFromFile(folder, *text);
    if (!named)
        return std::nullopt;
    // The path was written in a project file, so it must prove to be a git folder before its
    // contents are used.
    const std::string gitDir = standardizedPath(*named, home);
    if (!isGitFolder(gitDir))
        return std::nullopt;
    const auto common = gitCommonDir(gitDir, home);
    if (!common)
        return std::nullopt;
    // A worktree has its own git folder, but the remotes are in the config of the shared one.
    return readGitFile(*common, "config");
}

std::optional<DeployTarget> heroku(const std::string& folder, const std::string& home)
{
    auto config = gitConfig(folder, home);
    if (!config)
        return std::nullopt;
    auto app = herokuApp(*config);
    if (!app)
        return std::nullopt;
    return DeployTarget { Platform::heroku, app, std::string(HerokuDashboard) + "/apps/" + percentEncoded(*app),
        std::nullopt };
}

std::optional<DeployTarget> cloudflare(const std::string& folder)
{
    // The first of these that can be read decides, even if it has no name; the others are then not
    // opened.
    for (const char* file : { "wrangler.jsonc", "wrangler.json", "wrangler.toml" }) {
        auto text = readText(folder + "/" + file);
        if (!text)
            continue;
        std::optional<std::string> name;
        if (std::string_view(file).ends_with(".toml")) {
            name = tomlValue(*text, "name");
        } else {
            name = jsonTextValue(*text, "name");
        }
        // This key marks a Pages project, which has another dashboard page than a Worker. It is
        // searched as plain text in both formats.
        const bool pages = text->find("pages_build_output_dir") != std::string::npos;
        std::string link = std::string(CloudflareDashboard) + "/?to=/:account/";
        if (!name)
            link += "workers-and-pages";
        else if (pages)
            link += "pages/view/" + percentEncoded(*name);
        else
            link += "workers/services/view/" + percentEncoded(*name) + "/production";
        return DeployTarget { Platform::cloudflare, name, link, std::nullopt };
    }
    return std::nullopt;
}

bool isFlyAppName(const std::string& app)
{
    // Stricter than isAppNameCharacter: capitals are refused too. "shop-1" passes, "Shop" and
    // "a.b" do not, and an empty name fails at the end.
    for (char c : app) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return !app.empty();
}

std::optional<DeployTarget> fly(const std::string& folder)
{
    auto text = readText(folder + "/fly.toml");
    // Tried only when fly.toml gives no text; a fly.toml without an app name does not lead here.
    if (!text)
        text = readText(folder + "/fly.production.toml");
    if (!text)
        return std::nullopt;
    auto app = tomlValue(*text, "app");
    // The app name becomes part of a host name: anything but a plain Fly app name
    // could point the link at another host, so it counts as no name.
    if (!app || !isFlyAppName(*app))
        return DeployTarget { Platform::fly, std::nullopt, std::nullopt, std::nullopt };
    // Needs no encoding, since the check left only lower-case letters, digits and dashes. This
    // target also carries the app's own address.
    return DeployTarget { Platform::fly, app, std::string(FlyDashboard) + "/apps/" + *app,
        "https://" + *app + "." + std::string(FlyAppDomain) };
}

std::optional<DeployTarget> netlify(const std::string& folder)
{
    if (auto state = readText(folder + "/.netlify/state.json")) {
        if (auto site = jsonTextValue(*state, "siteId"))
            return DeployTarget { Platform::netlify, std::nullopt,
                std::string(NetlifyApp) + "/sites/" + percentEncoded(*site), std::nullopt };
    }
    // Also reached when the state file holds no site id; the link then leads to the start page.
    if (pathExists(folder + "/netlify.toml"))
        return DeployTarget { Platform::netlify, std::nullopt, std::string(NetlifyApp) + "/", std::nullopt };
    return std::nullopt;
}

} // namespace

std::vector<DeployTarget> detectDeployTargets(const std::string& folder, const std::string& home)
{
    std::vector<DeployTarget> targets;
    auto add = [&](std::optional<DeployTarget> target) {
        if (target)
            targets.push_back(std::move(*target));
    };
    add(railway(folder, home));
    add(heroku(folder, home));
    add(cloudflare(folder));
    add(fly(folder));
    add(netlify(folder));
    // Only the presence of the files counts; their contents, a project id included, are not read.
    if (pathExists(folder + "/vercel.json") || pathExists(folder + "/.vercel/project.json"))
        add(DeployTarget { Platform::vercel, std::nullopt, std::string(VercelHost) + "/dashboard", std::nullopt });
    if (pathExists(folder + "/render.yaml") || pathExists(folder + "/render.yml"))
        add(DeployTarget { Platform::render, std::nullopt, std::string(RenderDashboard) + "/", std::nullopt });
    return targets;
}

} // namespace tarnel
