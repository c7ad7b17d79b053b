/*
 * Checks how a program's origin is named: from its install path, from the text dpkg prints, and
 * through codeSigner on real files.
 */
#include "readers/CodeSigner.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarnel;

TEST(CodeSigner, OriginFromThePlaceOfTheFile)
{
    EXPECT_EQ(originFromPath("/var/lib/flatpak/app/org.gimp.GIMP/current/active/files/bin/gimp", "/home/me"),
        "Flatpak app org.gimp.GIMP");
    EXPECT_EQ(originFromPath("/home/me/.local/share/flatpak/app/com.example.App/x/bin/app", "/home/me"),
        "Flatpak app com.example.App");
    EXPECT_EQ(originFromPath("/snap/firefox/1234/usr/lib/firefox/firefox", ""), "Snap package firefox");
    // /snap/bin holds the launchers of the snaps and is not a package folder itself.
    EXPECT_FALSE(originFromPath("/snap/bin/firefox", ""));
    EXPECT_FALSE(originFromPath("/usr/bin/ls", "/home/me"));
    // The folder matches, but no app id follows it.
    EXPECT_FALSE(originFromPath("/var/lib/flatpak/app/", ""));
}

TEST(CodeSigner, PackageFromDpkgOutput)
{
    EXPECT_EQ(packageFromDpkgOutput("coreutils: /bin/ls\n"), "coreutils");
    // Diversion lines also contain a colon and a path, so they have to be skipped to reach the
    // line with the owner.
    EXPECT_EQ(packageFromDpkgOutput("diversion by dash from: /bin/sh\ndiversion by dash to: /bin/sh.distrib\ndash: /bin/sh\n"), "dash");
    // Of several owners the first is taken, without its architecture.
    EXPECT_EQ(packageFromDpkgOutput("libc6:amd64, libc6-dev:amd64: /usr/lib/x\n"), "libc6");
    EXPECT_FALSE(packageFromDpkgOutput("dpkg-query: no path found matching pattern /x\n"));
    // Spaces and markup can't occur in a package name, so the line is refused as a whole.
    EXPECT_FALSE(packageFromDpkgOutput("Evil <b>Name</b>: /x\n"));
    EXPECT_FALSE(packageFromDpkgOutput(""));
}

TEST(CodeSigner, NamesTheDebianPackageOfASystemProgram)
{
    // Without a file there is no answer, which differs from "Not signed" for a file that exists
    // but belongs to no package.
    EXPECT_FALSE(codeSigner(""));
    EXPECT_FALSE(codeSigner("/no/such/file"));
    EXPECT_FALSE(codeSigner("relative/path"));
    test::TempDir dir;
    EXPECT_EQ(codeSigner(dir.write("tool", "#!/bin/sh\n").string()), "Not signed") << "nobody's package";
    // The asterisk is a wildcard for dpkg-query, yet a file with that name must still come out as
    // nobody's.
    EXPECT_EQ(codeSigner(dir.write("*", "x").string()), "Not signed");
    if (std::filesystem::exists("/usr/bin/dpkg-query")) {
        // Since the /usr merge dpkg knows /bin/ls while the file is /usr/bin/ls.
        EXPECT_EQ(codeSigner("/usr/bin/ls"), "Debian package coreutils");
    }
}
