/*
 * Picks one framework or language name for a project folder by trying its manifests in a fixed
 * order, where the first that can decide ends the search. A package.json that parses to an object
 * is final even when it names no known framework. The later manifests are searched as plain text
 * for known names, and several of them fall back to the language's own name. Within each table the
 * earlier row wins, so row order is part of the result.
 */
#include "projects/ProjectMetaReader.h"

#include "projects/SmallTextFile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace tarnel {

namespace {

using Json = nlohmann::json;

std::optional<std::string> readManifest(const std::string& folder, const char* name)
{
    return readSmallTextFile(folder + "/" + name, SmallTextFileLimit);
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool contains(const std::string& text, std::string_view needle)
{
    return text.find(needle) != std::string::npos;
}

struct NeedleName {
    std::string_view needle;
    const char* name;
};

// Needles are matched as plain substrings with case, so callers pass lower-cased text to go with
// the lower-case needles. The first row that occurs wins, wherever it stands in the text.
std::optional<std::string> firstNeedle(const std::string& text, std::initializer_list<NeedleName> table)
{
    for (const auto& row : table) {
        if (contains(text, row.needle))
            return std::string(row.name);
    }
    return std::nullopt;
}

// Step 1's answer: absent when package.json can't decide (missing, unreadable, not
// an object); otherwise the decision, which may be "no framework".
std::optional<std::optional<std::string>> fromPackageJson(const std::string& folder)
{
    auto text = readManifest(folder, "package.json");
    if (!text)
        return std::nullopt;
    // With exceptions switched off, malformed JSON gives a discarded value. It isn't an object, so
    // the search goes on to the other manifests.
    const Json manifest = Json::parse(*text, nullptr, false);
    if (!manifest.is_object())
        return std::nullopt;
    std::set<std::string> names;
    // Only the package names count, not their versions. A section that is missing or not an object
    // is skipped, and a name listed in two sections is kept once.
    for (const char* key : { "dependencies", "devDependencies", "peerDependencies" }) {
        auto it = manifest.find(key);
        if (it == manifest.end() || !it->is_object())
            continue;
        for (const auto& item : it->items())
            names.insert(item.key());
    }
    auto has = [&](const char* name) { return names.contains(name); };
    auto hasPrefix = [&](std::string_view prefix) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n.starts_with(prefix); });
    };
    // Frameworks come before the libraries they are built on: a project with both "next" and
    // "react" is Next.js, and one with "vite" and "react" is Vite. A new row must stand above
    // every more general one it can occur with, and the array's size must grow with it.
    const std::array<std::pair<bool, const char*>, 20> rows = { {
        { has("next"), "Next.js" },
        { has("nuxt") || has("nuxt3"), "Nuxt" },
        { hasPrefix("@remix-run/"), "Remix" },
        { has("@react-router/dev"), "React Router" },
        { has("astro"), "Astro" },
        { has("@sveltejs/kit"), "SvelteKit" },
        { has("expo"), "Expo" },
        { has("@angular/core"), "Angular" },
        { has("react-scripts"), "Create React App" },
        { has("gatsby"), "Gatsby" },
        { hasPrefix("@docusaurus/"), "Docusaurus" },
        { has("@nestjs/core"), "NestJS" },
        { has("electron"), "Electron" },
        { has("hono"), "Hono" },
        { has("fastify"), "Fastify" },
        { has("express"), "Express" },
        { has("storybook") || hasPrefix("@storybook/"), "Storybook" },
        { has("vite"), "Vite" },
        { has("vue"), "Vue" },
        { has("react"), "React" },
    } };
    for (const auto& [holds, name] : rows) {
        if (holds)
            return std::optional<std::string>(name);
    }
    // The outer optional is set and the inner one is empty, which tells the caller to stop: a
    // manage.py beside this package.json is not looked at.
    return std::optional<std::string>();
}

} // namespace

std::optional<std::string> ProjectMetaReader::detectFramework(const std::string& folder)
{
    // The test is on the outer optional alone, so a decided "no framework" is returned too.
    if (auto decided = fromPackageJson(folder))
        return *decided;
    if (pathExists(folder + "/manage.py"))
        return "Django";

    // The files are joined before the search so that the table's order holds across all of them:
    // "flask" in pyproject.toml and "django" in requirements.txt give Django. The line break keeps
    // the end of one file and the start of the next from forming a name together.
    std::string python;
    for (const char* name : { "pyproject.toml", "requirements.txt", "requirements-dev.txt", "Pipfile" }) {
        if (auto text = readManifest(folder, name)) {
            if (!python.empty())
                python += '\n';
            python += *text;
        }
    }
    python = lowered(python);
    // Python files without a known name don't end the search, unlike a Gemfile or a Cargo.toml,
    // which fall back to the language.
    if (!python.empty()) {
        if (auto name = firstNeedle(python, { { "django", "Django" }, { "fastapi", "FastAPI" }, { "flask", "Flask" },
                { "streamlit", "Streamlit" }, { "gradio", "Gradio" }, { "uvicorn", "Uvicorn" } }))
            return name;
    }
    if (auto text = readManifest(folder, "Gemfile")) {
        auto name = firstNeedle(lowered(*text), { { "rails", "Rails" }, { "sinatra", "Sinatra" }, { "jekyll", "Jekyll" } });
        return name ? name : "Ruby";
    }
    if (auto text = readManifest(folder, "Cargo.toml")) {
        auto name = firstNeedle(lowered(*text),
            { { "tauri", "Tauri" }, { "axum", "Axum" }, { "actix-web", "Actix" }, { "rocket", "Rocket" } });
        return name ? name : "Rust";
    }
    if (pathExists(folder + "/go.mod"))
        return "Go";
    if (auto text = readManifest(folder, "composer.json")) {
        auto name = firstNeedle(lowered(*text), { { "laravel/framework", "Laravel" }, { "symfony/", "Symfony" } });
        return name ? name : "PHP";
    }
    if (auto text = readManifest(folder, "mix.exs"))
        return contains(lowered(*text), "phoenix") ? "Phoenix" : "Elixir";
    // The first of these files that can be read decides alone: with a pom.xml that lacks
    // "spring-boot" the answer is Java, whatever build.gradle holds.
    for (const char* name : { "pom.xml", "build.gradle", "build.gradle.kts" }) {
        if (auto text = readManifest(folder, name))
            return contains(*text, "spring-boot") ? "Spring Boot" : "Java";
    }
    if (auto text = readManifest(folder, "pubspec.yaml"))
        return contains(*text, "flutter") ? "Flutter" : "Dart";
    // A Package.swift without "vapor" ends the search with no framework, before the Deno files are
    // tried.
    if (auto text = readManifest(folder, "Package.swift"))
        return contains(*text, "vapor") ? std::optional<std::string>("Vapor") : std::nullopt;
    if (pathExists(folder + "/deno.json") || pathExists(folder + "/deno.jsonc"))
        return "Deno";
    return std::nullopt;
}

} // namespace tarnel
