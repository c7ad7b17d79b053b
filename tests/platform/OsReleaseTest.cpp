/*
 * Writes small os-release texts to temporary files and checks the system name operatingSystemText
 * builds from them and a given kernel release.
 */
#include "platform/OsRelease.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tarnel::test {
namespace {

TEST(OsRelease, NamesTheSystemAndItsKernel)
{
    TempDir dir;
    // PRETTY_NAME wins over NAME, and a text with neither falls back to "Linux". An empty release
    // drops the ", kernel" part. Backslashes stay literal within single quotes but escape within
    // double quotes.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        { "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "6.1.0-18-amd64",
            "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64" },
        { "NAME=Arch\nID=arch\n", "6.7.1", "Arch, kernel 6.7.1" },
        { "PRETTY_NAME='Fedora Linux 39 (Workstation \\\"Edition\\\")'\n", "", "Fedora Linux 39 (Workstation \\\"Edition\\\")" },
        { "PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "1", "Say \"hi\", kernel 1" },
        { "garbage without equals\n", "5.0", "Linux, kernel 5.0" },
    };
    int n = 0;
    for (const auto& [text, kernel, expected] : cases) {
        const auto file = dir.write("os-release-" + std::to_string(n++), text);
        EXPECT_EQ(operatingSystemText(file, kernel), expected) << text;
    }
    EXPECT_EQ(operatingSystemText(dir / "missing", "6.1"), "Linux, kernel 6.1");
    EXPECT_FALSE(kernelReleaseText().empty());
}

} // namespace
} // namespace tarnel::test
