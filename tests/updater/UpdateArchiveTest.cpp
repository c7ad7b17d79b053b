/*
 * Drives the checking and unpacking of an update with archives built in memory and written to a
 * temporary folder. Checking compares the file's SHA-256 with the release's digest and then its
 * Ed25519 signature with a public key. Unpacking maps the archive's top folder onto a destination
 * that must not exist yet, and refuses entries, sizes and inputs that do not fit. The cases start
 * from a good update and alter or add something, so a refusal points at the alteration. One test
 * signs with the openssl program instead of the kit's key, which ties the accepted format to an
 * outside tool.
 */
#include "UpdateTestKit.h"

#include "base/Sha256.h"
#include "platform/ToolRunner.h"
#include "support/TempDir.h"
#include "updater/UpdateUnpacker.h"
#include "updater/UpdateVerifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <sys/stat.h>

namespace tarnel {
namespace {

using test::ArchiveEntry;
using Kind = ArchiveEntry::Kind;

// The error tells which step refused: damaged stands for the digest, notSigned for the signature.
// The archive with one tampered byte fails both, and expecting damaged for it fixes the order of
// the two steps.
TEST(UpdateArchive, DigestThenSignatureDecideBeforeAnythingIsUnpacked)
{
    test::TempDir dir;
    test::TestSigningKey ours;
    test::TestSigningKey foreign;
    const std::string bytes = test::buildTarGz(test::goodUpdateEntries(42));
    std::string tampered = bytes;
    // Flips a single bit in the middle, so the length stays the same and only the content differs.
    tampered[tampered.size() / 2] ^= 0x01;
    std::string upper = sha256Hex(sha256Of(bytes));
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });

    struct Case {
        const char* name;
        std::string archive;
        std::string digest;
        std::string signature;
        // Empty stands for a program without a built-in key, for which even a good signature must
        // not pass.
        std::optional<UpdateKey> key;
        // Empty means the archive is accepted.
        std::optional<UpdateError> refusal;
    };
    const Case cases[] = {
        { "good", bytes, sha256Hex(sha256Of(bytes)), ours.sign(bytes), ours.publicKey(), std::nullopt },
        { "digest in capitals", bytes, upper, ours.sign(bytes), ours.publicKey(), std::nullopt },
        { "one byte tampered", tampered, sha256Hex(sha256Of(bytes)), ours.sign(bytes), ours.publicKey(),
            UpdateError::damaged },
        // A feed that announces the tampered archive's digest still lacks our signature of it.
        { "tampered, digest matching", tampered, sha256Hex(sha256Of(tampered)), ours.sign(bytes), ours.publicKey(),
            UpdateError::notSigned },
        { "signed with another key", bytes, sha256Hex(sha256Of(bytes)), foreign.sign(bytes), ours.publicKey(),
            UpdateError::notSigned },
        { "no signature", bytes, sha256Hex(sha256Of(bytes)), "", ours.publicKey(), UpdateError::notSigned },
        { "signature not base64", bytes, sha256Hex(sha256Of(bytes)), "%%%%", ours.publicKey(), UpdateError::notSigned },
        { "no key built in", bytes, sha256Hex(sha256Of(bytes)), ours.sign(bytes), std::nullopt,
            UpdateError::notSigned },
        { "digest cut short", bytes, sha256Hex(sha256Of(bytes)).substr(2), ours.sign(bytes), ours.publicKey(),
            UpdateError::damaged },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / "archive";
        test::writeWhole(file, c.archive);
        UpdateRelease release;
        release.sha256 = c.digest;
        release.signature = c.signature;
        const ArchiveCheck check = checkArchive(file, release, c.key);
        // A refusal is a verdict on a file that could be read. The read error is kept for a file
        // that could not, as the missing one after the loop shows.
        EXPECT_TRUE(check.readError.empty());
        EXPECT_EQ(check.refusal, c.refusal);
    }
    UpdateRelease release;
    EXPECT_FALSE(checkArchive(dir / "missing", release, ours.publicKey()).readError.empty());
}

TEST(UpdateArchive, AReleaseSignedWithOpensslAsTheReadmeShowsVerifies)
{
    test::TempDir dir;
    const std::string key = (dir / "release.pem").string();
    const std::string publicKey = (dir / "public.der").string();
    const std::string archive = (dir / "tarnel.tar.gz").string();
    const std::string signature = (dir / "signature").string();
    const std::string openssl = "/usr/bin/openssl";
    test::writeWhole(archive, test::buildTarGz(test::goodUpdateEntries(42)));
    // Each openssl call reads a file written by an earlier step, so the test stops at the first
    // that fails.
    ASSERT_TRUE(runTool(openssl, { "genpkey", "-algorithm", "ed25519", "-out", key }, 60, true));
    ASSERT_TRUE(runTool(openssl, { "pkey", "-in", key, "-pubout", "-outform", "DER", "-out", publicKey }, 60, true));
    // With -rawin openssl takes the archive itself and not a digest of it. Ed25519 does its own
    // hashing, so the signature covers the file's bytes directly.
    ASSERT_TRUE(runTool(openssl, { "pkeyutl", "-sign", "-inkey", key, "-rawin", "-in", archive, "-out", signature },
        60, true));

    const std::string der = test::readWhole(publicKey);
    ASSERT_GE(der.size(), 32u);
    UpdateKey raw {};
    // The DER form of an Ed25519 public key is a fixed header followed by the raw key, so the last
    // 32 bytes are the key. The size check above keeps der.end() - 32 inside the string.
    std::copy(der.end() - 32, der.end(), raw.begin());
    const std::string bytes = test::readWhole(archive);
    EXPECT_TRUE(ed25519Verifies(raw, bytes, test::readWhole(signature)));
    UpdateRelease release;
    release.sha256 = sha256Hex(sha256Of(bytes));
    // The 64 signature bytes make 88 base64 characters. The tool wraps at 76 by default, which
    // would put a line break inside the signature; -w0 turns that off.
    release.signature = *runTool("/usr/bin/base64", { "-w0", signature }, 60, true);
    EXPECT_TRUE(checkArchive(archive, release, raw).passed());
}

TEST(UpdateArchive, KeysAreStrictBase64OfThirtyTwoBytes)
{
    // Padding must be complete: five bytes are one short of two groups of three, so one equals
    // sign is due.
    EXPECT_EQ(decodeBase64("aGVsbG8="), "hello");
    EXPECT_EQ(decodeBase64("aGk="), "hi");
    EXPECT_EQ(decodeBase64(""), "");
    // In turn: padding left out, a space inside, padding before the end, two encoded texts joined,
    // and padding alone.
    for (const char* bad : { "aGVsbG8", "aGV sbG8=", "a=Vs", "aGk=aGk=", "====" })
        EXPECT_EQ(decodeBase64(bad), std::nullopt) << bad;
    EXPECT_TRUE(decodeUpdateKey("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="));
    // Correct base64 is not enough for a key: this decodes to the five bytes of hello, not to 32.
    EXPECT_FALSE(decodeUpdateKey("aGVsbG8="));
    EXPECT_FALSE(decodeUpdateKey(""));
}

TEST(UpdateArchive, UnpacksTheTopFolderAsTheInstallFolder)
{
    test::TempDir dir;
    test::writeWhole(dir / "update.tar.gz", test::buildTarGz(test::goodUpdateEntries(42)));
    const auto destination = dir / "tarnel.new";
    ASSERT_EQ(unpackUpdateArchive(dir / "update.tar.gz", destination), std::nullopt);
    EXPECT_EQ(test::readWhole(destination / "share/tarnel/build"), "42\n");
    struct stat st {};
    ASSERT_EQ(::lstat((destination / "bin/tarnel").c_str(), &st), 0);
    // The mode has to survive unpacking, since without the owner's execute bit the program could
    // not be started.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // The target stays relative, so the link still resolves after the whole folder is renamed.
    EXPECT_EQ(std::filesystem::read_symlink(destination / "lib/libtarnel.so"), "libtarnel.so.1");
    // The archive's own folder name must give way to the destination's and not appear beside it.
    EXPECT_FALSE(std::filesystem::exists(dir / "tarnel"));
}

TEST(UpdateArchive, RefusesEntriesThatCouldReachOutsideOrCarryPrivilege)
{
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> extra;
    };
    // The additions cover names that leave the top folder, links whose target leaves it, names
    // that pass through a link, kinds other than file, folder and symbolic link, special mode bits
    // and a repeated name. In the case with two links, here resolves to the top folder itself, so
    // ../here/.. ends at that folder's parent.
    const Case cases[] = {
        { "climbing out", { { "tarnel/../escaped", Kind::file, "x" } } },
        { "climbing in the middle", { { "tarnel/bin/../../escaped", Kind::file, "x" } } },
        { "absolute path", { { "/tmp/tarnel-escaped", Kind::file, "x" } } },
        { "outside the top folder", { { "other/file", Kind::file, "x" } } },
        { "top folder renamed", { { "tarnel-1.5/bin/tarnel", Kind::file, "x" } } },
        { "link to /etc", { { "tarnel/etc", Kind::link, "/etc" } } },
        { "link climbing out", { { "tarnel/lib/up", Kind::link, "../../outside" } } },
        // Each link alone stays inside; through the first, the second ends outside.
        { "link through a link", { { "tarnel/here", Kind::link, "." }, { "tarnel/lib/out", Kind::link, "../here/.." } } },
        { "writing through a link", { { "tarnel/tmp", Kind::link, "lib" }, { "tarnel/tmp/x", Kind::file, "x" } } },
        { "hard link", { { "tarnel/bin/copy", Kind::hardLink, "tarnel/bin/tarnel" } } },
        { "device", { { "tarnel/null", Kind::device, "" } } },
        { "set-user-id program", { { "tarnel/bin/helper", Kind::file, "x", 04755 } } },
        { "set-group-id folder", { { "tarnel/shared/", Kind::folder, "", 02775 } } },
        { "the same name twice", { { "tarnel/bin/tarnel", Kind::file, "again", 0755 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto entries = test::goodUpdateEntries(42);
        // Added after the good entries, so the repeated bin/tarnel meets a name the archive has
        // already used.
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        test::writeWhole(dir / "update.tar.gz", test::buildTarGz(entries));
        // The extra level gives an escape a place where the test can see it: tarnel/../escaped,
        // mapped onto sandbox/tarnel.new, would land in sandbox/escaped.
        std::filesystem::create_directories(dir / "sandbox");
        const auto destination = dir / "sandbox" / "tarnel.new";
        const auto refusal = unpackUpdateArchive(dir / "update.tar.gz", destination);
        ASSERT_TRUE(refusal);
        EXPECT_FALSE(std::filesystem::exists(dir / "sandbox" / "escaped"));
        EXPECT_FALSE(std::filesystem::exists(dir / "escaped"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/tarnel-escaped"));
        std::error_code error;
        // In the case that writes through a link, tarnel/tmp points at lib, so a followed link
        // would show up as lib/x. The overload with an error code reports a failed lookup as false
        // instead of throwing.
        EXPECT_FALSE(std::filesystem::exists(destination / "lib" / "x", error));
    }
}

TEST(UpdateArchive, RefusesMoreThanTheLimitsAndWhatIsNoArchive)
{
    test::TempDir dir;
    auto entries = test::goodUpdateEntries(42);
    entries.push_back({ "tarnel/big", Kind::file, std::string(4096, 'x') });
    test::writeWhole(dir / "big.tar.gz", test::buildTarGz(entries));
    // The first limit counts bytes, the second entries. The big file's 4096 bytes pass 4000, and
    // the archive's ten entries pass 3 in the next call; with 1 MiB and 100 both fit.
    EXPECT_NE(unpackUpdateArchive(dir / "big.tar.gz", dir / "a", UnpackLimits { 4000, 100 }), std::nullopt);
    EXPECT_NE(unpackUpdateArchive(dir / "big.tar.gz", dir / "b", UnpackLimits { 1 << 20, 3 }), std::nullopt);
    EXPECT_EQ(unpackUpdateArchive(dir / "big.tar.gz", dir / "c", UnpackLimits { 1 << 20, 100 }), std::nullopt);

    // A sparse file counts with its whole length: holes unpack to bytes too.
    auto sparse = test::goodUpdateEntries(42);
    // Only the five bytes of content are stored, while the length set next claims 1 MiB.
    ArchiveEntry hole { "tarnel/hole", Kind::file, "start" };
    hole.sparseSize = int64_t(1) << 20;
    sparse.push_back(hole);
    test::writeWhole(dir / "sparse.tar.gz", test::buildTarGz(sparse));
    // The claimed 1 MiB is over 64 KiB, however little the archive stores. Under 2 MiB the same
    // archive is accepted, and the file must come out at its full length.
    EXPECT_NE(unpackUpdateArchive(dir / "sparse.tar.gz", dir / "f", UnpackLimits { 64 << 10, 100 }), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir / "f" / "hole"));
    ASSERT_EQ(unpackUpdateArchive(dir / "sparse.tar.gz", dir / "g", UnpackLimits { 2 << 20, 100 }), std::nullopt);
    EXPECT_EQ(std::filesystem::file_size(dir / "g" / "hole"), uint64_t(1) << 20);
    // The default limits must refuse 10 GiB too, and leave no such file behind.
    sparse.back().sparseSize = int64_t(10) << 30;
    test::writeWhole(dir / "huge.tar.gz", test::buildTarGz(sparse));
    EXPECT_NE(unpackUpdateArchive(dir / "huge.tar.gz", dir / "h"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(dir / "h" / "hole"));

    test::writeWhole(dir / "noise", std::string(1000, 'n'));
    EXPECT_NE(unpackUpdateArchive(dir / "noise", dir / "d"), std::nullopt);
    // A well-formed archive without entries holds no top folder to install, so it is refused like
    // noise.
    test::writeWhole(dir / "empty.tar.gz", test::buildTarGz({}));
    EXPECT_NE(unpackUpdateArchive(dir / "empty.tar.gz", dir / "e"), std::nullopt);
    // The destination must be new: an existing folder is never unpacked into.
    EXPECT_NE(unpackUpdateArchive(dir / "big.tar.gz", dir / "c"), std::nullopt);
}

} // namespace
} // namespace tarnel
