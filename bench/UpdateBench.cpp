/*
 * Times the updater's steps against command-line tools doing the same work, then times a whole
 * install. The benchmarks share one fixture, built on first use: a temporary folder with a program
 * tree, its archive, a fresh Ed25519 key pair and a signature over the archive. Verification and
 * unpacking only read that archive, so their order does not matter. The install benchmark builds
 * its own folders under the same root and clears them every round. A failed setup aborts the
 * process, while a failed measured step marks its benchmark as skipped with an error.
 */
#include "platform/ToolRunner.h"
#include "updater/InstallFolder.h"
#include "updater/UpdateInstaller.h"
#include "updater/UpdateUnpacker.h"
#include "updater/UpdateVerifier.h"

#include "base/Sha256.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tarnel;
namespace fs = std::filesystem;

// A 60-MB update archive: its digest and signature beside sha256sum plus openssl
// pkeyutl -verify -rawin, and its unpacking beside bsdtar -xf, on the same file;
// and the installer's time from the old program's exit to the new one's start.
namespace {

// 60 files of 1 MiB make 62,914,560 bytes before packing.
constexpr int FileCount = 60;
constexpr std::size_t FileBytes = 1 << 20;

std::string benchRead(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void benchWrite(const fs::path& file, const std::string& bytes, unsigned mode = 0644)
{
    fs::create_directories(file.parent_path());
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the mode is set. chmod then gives the exact mode, whatever the umask took away at
    // creation.
    std::ofstream(file, std::ios::binary) << bytes;
    ::chmod(file.c_str(), mode);
}

// For setup steps: without the tool's result there is nothing to measure, so the process stops.
void mustRun(const std::string& tool, const std::vector<std::string>& arguments)
{
    if (!runTool(tool, arguments, 600, true))
        std::abort();
}

struct UpdateFixture {
    fs::path root;
    fs::path archive;
    fs::path publicPem;
    fs::path signature;
    UpdateKey key {};
    UpdateRelease release;

    UpdateFixture()
    {
        // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds
        // the real path.
        std::string pattern = (fs::temp_directory_path() / "tarnel-update-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        // Program-like content that does not compress: the archive stays near 60 MB.
        uint64_t state = 0x9e3779b97f4a7c15ull;
        // The generator's state runs on from file to file, so no file repeats another, and its
        // fixed start gives the same bytes on every run.
        for (int i = 0; i < FileCount; ++i) {
            std::string bytes(FileBytes, '\0');
            // Eight bytes a step fit exactly, as FileBytes is a multiple of 8: 131,072 steps a
            // file, with no copy past the end.
            for (std::size_t j = 0; j < bytes.size(); j += 8) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                std::memcpy(bytes.data() + j, &state, 8);
            }
            benchWrite(root / "tree/tarnel/lib" / ("part" + std::to_string(i) + ".so"), bytes);
        }
        benchWrite(root / "tree/tarnel/bin/tarnel", "#!/bin/sh\n", 0755);
        benchWrite(root / "tree/tarnel/share/tarnel/build", "42\n");
        archive = root / "tarnel.tar.gz";
        mustRun("/usr/bin/bsdtar", { "-czf", archive, "-C", root / "tree", "tarnel" });

        const auto pem = root / "release.pem";
        const auto der = root / "public.der";
        publicPem = root / "public.pem";
        signature = root / "signature";
        mustRun("/usr/bin/openssl", { "genpkey", "-algorithm", "ed25519", "-out", pem });
        mustRun("/usr/bin/openssl", { "pkey", "-in", pem, "-pubout", "-out", publicPem });
        mustRun("/usr/bin/openssl", { "pkey", "-in", pem, "-pubout", "-outform", "DER", "-out", der });
        // Ed25519 signs the message itself rather than a digest made beforehand, hence -rawin. The
        // archive must be complete by now, since any later change to it would break both the
        // signature and the digest below.
        mustRun("/usr/bin/openssl", { "pkeyutl", "-sign", "-inkey", pem, "-rawin", "-in", archive, "-out", signature });
        const std::string raw = benchRead(der);
        // In DER an Ed25519 public key is a 12-byte header followed by the 32 raw key bytes, 44 in
        // all, so the last 32 are the key.
        std::copy(raw.end() - 32, raw.end(), key.begin());
        release.build = 42;
        release.sha256 = sha256Hex(sha256Of(benchRead(archive)));
        // -w0 keeps the base64 text on one line instead of wrapping it.
        release.signature = *runTool("/usr/bin/base64", { "-w0", signature }, 60, true);
    }
    ~UpdateFixture()
    {
        removeTree(root);
    }
};

UpdateFixture& fixture()
{
    // Built by whichever benchmark asks first, ahead of its timed loop, and removed from disk at
    // exit.
    static UpdateFixture made;
    return made;
}

void BM_UpdateDigestAndSignature(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        if (!checkArchive(f.archive, f.release, f.key).passed())
            state.SkipWithError("the archive did not verify");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.archive)));
}
BENCHMARK(BM_UpdateDigestAndSignature)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumPlusOpensslVerify(benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state) {
        // The && runs openssl only after sha256sum succeeds, so a passing round reads the archive
        // once for each tool.
        const bool ok = runTool("/usr/bin/sha256sum", { f.archive }, 600, true)
            && runTool("/usr/bin/openssl",
                { "pkeyutl", "-verify", "-pubin", "-inkey", f.publicPem, "-rawin", "-in", f.archive, "-sigfile",
                    f.signature },
                600, true);
        if (!ok)
            state.SkipWithError("the tools did not verify");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(f.archive)));
}
// The work happens in child processes, whose CPU time is not counted as this one's, so wall time
// is the figure to compare.
BENCHMARK(BM_Sha256sumPlusOpensslVerify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpdateUnpack(benchmark::State& state)
{
    auto& f = fixture();
    const auto destination = f.root / "ours.new";
    for (auto _ : state) {
        // A true result here means failure.
        if (unpackUpdateArchive(f.archive, destination))
            state.SkipWithError("the archive did not unpack");
        // Removal is kept off the clock, and the next round again starts without a destination
        // folder.
        state.PauseTiming();
        removeTree(destination);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UpdateUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BsdtarUnpack(benchmark::State& state)
{
    auto& f = fixture();
    const auto destination = f.root / "bsdtar.new";
    for (auto _ : state) {
        // bsdtar's -C needs a folder that exists, so making it is part of the timed work.
        fs::create_directories(destination);
        if (!runTool("/usr/bin/bsdtar", { "-xf", f.archive, "-C", destination }, 600, true))
            state.SkipWithError("bsdtar failed");
        state.PauseTiming();
        removeTree(destination);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BsdtarUnpack)->Unit(benchmark::kMillisecond)->UseRealTime();

// Starts arguments[0] by its path, without a PATH search, and returns at once. The caller has to
// wait for the child. The argv pointers refer to the strings in arguments, which outlive the call.
pid_t benchSpawn(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        std::abort();
    return pid;
}

// From the old program's end to the new one having started (it removes the
// previous folder, which the installer waits for); the new one is a stand-in
// script, so this is the installer's own share.
void BM_InstallExitToStart(benchmark::State& state)
{
    auto& f = fixture();
    const auto folder = f.root / "apps/tarnel";
    // Started as F/bin/tarnel, the script takes dirname twice to get F, then removes F.previous.
    const std::string standIn = "#!/bin/sh\nrm -rf \"$(dirname \"$(dirname \"$0\")\").previous\"\n";
    for (auto _ : state) {
        removeTree(f.root / "apps");
        benchWrite(folder / "bin/tarnel", "#!/bin/sh\n", 0755);
        benchWrite(stagedFolderOf(folder) / "bin/tarnel", standIn, 0755);
        // The staged folder exists since the write above, so cp puts lib inside it and the install
        // handles the full 60 files.
        mustRun("/bin/cp", { "-r", f.root / "tree/tarnel/lib", stagedFolderOf(folder) });
        const pid_t old = benchSpawn({ "/bin/sleep", "600" });
        // Starts as a failure, so only an outcome set by the installer can count as installed.
        InstallOutcome outcome = InstallOutcome::swapFailed;
        std::thread installer([&] { outcome = installUpdate({ int(old), folder, "1.4", true }); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the installer is waiting
        const auto start = std::chrono::steady_clock::now();
        ::kill(old, SIGKILL);
        // The killed child is not reaped until after the end time is taken, so its pid cannot pass
        // to another process while the installer watches it. The join also makes outcome readable
        // here.
        installer.join();
        const auto end = std::chrono::steady_clock::now();
        ::waitpid(old, nullptr, 0);
        if (outcome != InstallOutcome::installed)
            state.SkipWithError("the install did not finish");
        // With manual time only this span counts; the staging, the copy and the 50 ms sleep stay
        // out of the figure.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    removeTree(f.root / "apps");
}
BENCHMARK(BM_InstallExitToStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
