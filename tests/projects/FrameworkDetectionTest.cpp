/*
 * Writes manifest files into an empty folder and checks which framework is named for it. Manifests
 * are tried in a fixed order; some end the search even when they name no framework, while others
 * pass it on to the next. A file that cannot be used counts as absent. The last test covers the
 * bounded text reader, which gives a whole file or nothing.
 */
#include "projects/ProjectMetaReader.h"
#include "projects/SmallTextFile.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace tarnel {
namespace {

struct FrameworkCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::optional<std::string> expected;
};

// Both parts are pasted in as they are, so names must already be JSON members: "dependencies" with
// "vue":"1" in quotes gives {"dependencies": {"vue":"1"}}.
std::string deps(const std::string& key, const std::string& names)
{
    return "{\"" + key + "\": {" + names + "}}";
}

TEST(FrameworkDetection, FollowsTheManifestOrder)
{
    // Valid JSON that names next, but with 2,097,152 characters of padding. The row expects Django
    // from manage.py, which shows that the size alone rules the file out.
    const std::string bigJson = "{\"dependencies\": {\"next\": \"1\"}, \"pad\": \"" + std::string(2 << 20, 'x') + "\"}";
    // A readable package.json object ends the search, so lodash beside manage.py gives no
    // framework. An array, broken JSON or an oversized file does not, and Django is found. A
    // requirements.txt with only numpy passes the search on to the Gemfile, but a Package.swift
    // without Vapor stops it before deno.json. Within package.json the order of the checks
    // decides, not the order of the text: react is written first, yet next wins. Some manifests
    // fall back to their language, as an empty Gemfile does to Ruby.
    const std::vector<FrameworkCase> cases = {
        { "next before react", { { "package.json", deps("dependencies", R"("react":"1","next":"1")") } }, "Next.js" },
        { "remix prefix", { { "package.json", deps("dependencies", R"("@remix-run/node":"1")") } }, "Remix" },
        { "storybook prefix", { { "package.json", deps("devDependencies", R"("@storybook/react":"1")") } }, "Storybook" },
        { "nuxt3", { { "package.json", deps("dependencies", R"("nuxt3":"1")") } }, "Nuxt" },
        { "peer dependency counts", { { "package.json", deps("peerDependencies", R"("vue":"1")") } }, "Vue" },
        { "scripts do not count", { { "package.json", R"({"scripts": {"next": "next dev"}})" } }, std::nullopt },
        { "package.json decides none", { { "package.json", deps("dependencies", R"("lodash":"1")") }, { "manage.py", "" } },
            std::nullopt },
        { "array package.json", { { "package.json", "[1]" }, { "manage.py", "" } }, "Django" },
        { "invalid package.json", { { "package.json", "{nope" }, { "manage.py", "" } }, "Django" },
        { "oversized package.json", { { "package.json", bigJson }, { "manage.py", "" } }, "Django" },
        { "requirements", { { "requirements.txt", "Django==5.0\n" } }, "Django" },
        { "numpy then Gemfile", { { "requirements.txt", "numpy\n" }, { "Gemfile", "gem 'rails'" } }, "Rails" },
        { "empty Gemfile", { { "Gemfile", "" } }, "Ruby" },
        { "invalid UTF-8 Gemfile", { { "Gemfile", "\xff\xfe rails" }, { "Cargo.toml", "axum = 1" } }, "Axum" },
        { "cargo", { { "Cargo.toml", "[dependencies]\n" } }, "Rust" },
        { "composer", { { "composer.json", R"({"require": {"laravel/framework": "1"}})" } }, "Laravel" },
        { "phoenix", { { "mix.exs", "{:phoenix, \"~> 1.7\"}" } }, "Phoenix" },
        { "Spring-Boot spelled otherwise", { { "pom.xml", "<a>Spring-Boot</a>" } }, "Java" },
        { "spring-boot", { { "build.gradle", "id 'org.springframework.boot' // spring-boot" } }, "Spring Boot" },
        { "flutter", { { "pubspec.yaml", "flutter:\n" } }, "Flutter" },
        { "swift without vapor", { { "Package.swift", "// swift" }, { "deno.json", "{}" } }, std::nullopt },
        { "deno.jsonc", { { "deno.jsonc", "{}" } }, "Deno" },
        { "empty folder", {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const auto& [name, text] : c.files)
            dir.write(name, text);
        EXPECT_EQ(ProjectMetaReader::detectFramework(dir.path().string()), c.expected);
    }
}

TEST(FrameworkDetection, FolderNamedGoModCounts)
{
    test::TempDir dir;
    // A folder has no text to read, so for this manifest the name alone is enough.
    std::filesystem::create_directory(dir / "go.mod");
    EXPECT_EQ(ProjectMetaReader::detectFramework(dir.path().string()), "Go");
}

TEST(SmallTextFile, ReadsOnlyWholeRegularUtf8Files)
{
    test::TempDir dir;
    EXPECT_EQ(readSmallTextFile(dir.write("ok", "héllo").string(), 100), "héllo");
    // An empty file gives an empty text, which differs from the missing value that stands for a
    // file that was not read.
    EXPECT_EQ(readSmallTextFile(dir.write("empty", "").string(), 100), "");
    // One byte over the limit gives nothing rather than the first 100 bytes.
    EXPECT_FALSE(readSmallTextFile(dir.write("big", std::string(101, 'x')).string(), 100));
    // A character cut short: this byte opens a two-byte UTF-8 sequence, and the file ends there.
    EXPECT_FALSE(readSmallTextFile(dir.write("bad", "\xC3").string(), 100));
    EXPECT_FALSE(readSmallTextFile(dir.path().string(), 100));
    EXPECT_FALSE(readSmallTextFile((dir / "missing").string(), 100));
}

} // namespace
} // namespace tarnel
