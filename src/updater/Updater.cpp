/*
 * Carries an update from the feed to the installer as a chain of states. A check runs on the
 * worker queue and comes back to the main thread, where it either ends or starts a download; the
 * download's result comes back the same way and leaves an unpacked folder staged. The worker gets
 * copies of the settings and hands its results over through toMain, so state and signals change on
 * the main thread. The host has to be set before start(), which reads its store and asks for its
 * timers once. After stop() the cancel flag stays raised.
 */
#include "updater/Updater.h"

#include "base/MainThread.h"
#include "base/PrivateFiles.h"
#include "base/XdgDirs.h"
#include "platform/ToolRunner.h"
#include "platform/UserDefaults.h"
#include "updater/UpdateFeed.h"
#include "updater/UpdateInstaller.h"
#include "updater/UpdateSettings.h"

#include <cstdlib>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr const char* LastRunBuildKey = "LastRunBuild";
constexpr const char* LastRunVersionKey = "LastRunVersion";
constexpr uint64_t FeedByteLimit = 1024 * 1024;
// 512 shifted left by 20 bits is 536,870,912 bytes, against 1,048,576 for the feed.
constexpr uint64_t ArchiveByteLimit = uint64_t(512) << 20;

// A variable that is set but empty comes back as an empty string, not as nullopt, so the callers
// can tell it from an unset one.
std::optional<std::string> updaterEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Leftovers of an earlier update, never followed through a link.
void removeLeftovers(const std::filesystem::path& staging, const std::optional<std::filesystem::path>& folder)
{
    removeTree(staging);
    if (!folder)
        return;
    // The replaced program is moved out of the way at once, which tells a waiting
    // installer that this program started; deleting it may take a while.
    const auto previous = previousFolderOf(*folder);
    const auto removing = removingFolderOf(*folder);
    // Cleared before the rename, because a directory cannot be renamed onto one that still has
    // entries.
    removeTree(removing);
    // With an error code the rename does not throw when there is no previous folder, which is the
    // usual case at launch.
    std::error_code error;
    std::filesystem::rename(previous, removing, error);
    removeTree(removing);
}

// lstat looks at the entry itself, so a symbolic link with this name fails the regular file test
// even if it points at a program. The owner's execute bit must be set too.
bool executableFile(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}

} // namespace

Updater::Config Updater::Config::system()
{
    Config config;
    const std::string host = builtInUpdateHost();
    config.feedAddress = resolveFeedAddress(updaterEnvironment("TARNEL_UPDATE_FEED"), host);
    config.downloadPage = downloadPageAddress(host);
    config.publicKey = decodeUpdateKey(builtInUpdateKey());
    config.appVersion = tarnel::appShortVersion();
    config.appBuild = tarnel::appBuildNumber();
    config.stagingFolder = xdg::tarnelCacheDir() / "Update";
    config.firstCheckDelay = parseUpdateDelay(updaterEnvironment("TARNEL_UPDATE_DELAY"));
    config.systemVersion = runningSystemVersion();
    config.feedHttp.timeoutSeconds = 20;
    config.feedHttp.maxBytes = FeedByteLimit;
    config.archiveHttp.timeoutSeconds = 0; // large archives on slow links: only a stall ends them
    config.archiveHttp.stallSeconds = 60;
    config.archiveHttp.maxBytes = ArchiveByteLimit;
    return config;
}

Updater& Updater::shared()
{
    // Built with an empty Host: a start() before setHost() would skip the bookkeeping and schedule
    // no checks.
    static Updater updater(Config::system(), Host {});
    return updater;
}

Updater::Updater(Config config, Host host)
    : m_config(std::move(config))
    , m_host(std::move(host))
{
}

Updater::~Updater()
{
    *m_alive = false;
    // The alive flag is already down here, so results still waiting on the main thread are dropped
    // rather than run on a destroyed updater.
    stop();
}

// The timers go first so that they queue no more work, and the cancel flag is raised before the
// queue shuts down so that a transfer in progress can see it.
void Updater::stop()
{
    m_firstCheck.reset();
    m_timer.reset();
    m_installTimer.reset();
    m_cancel->store(true);
    m_worker.shutdown();
}

void Updater::setHost(Host host)
{
    m_host = std::move(host);
}

void Updater::setState(State state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    // Sent after the new state is stored, so a listener that reads state() sees it. Setting an
    // equal state sends nothing.
    m_stateChanged.send();
}

void Updater::setLastChecked(Date date)
{
    // An unset date differs from any real one, so the first completed check sends the signal.
    if (m_lastChecked == date)
        return;
    m_lastChecked = date;
    m_lastCheckedChanged.send();
}

void Updater::setUpdatedFrom(std::optional<std::string> value)
{
    if (value == m_updatedFrom)
        return;
    m_updatedFrom = std::move(value);
    m_updatedFromChanged.send();
}

void Updater::clearUpdatedFrom()
{
    setUpdatedFrom(std::nullopt);
}

InstallFacts Updater::facts() const
{
    return m_host.installFacts ? m_host.installFacts() : currentInstallFacts();
}

Date Updater::now() const
{
    return m_host.now ? m_host.now() : currentDate();
}

bool Updater::canInstallInPlace() const
{
    return tarnel::canInstallInPlace(facts());
}

void Updater::toMain(std::function<void()> work)
{
    // The weak pointer lets the posted work outlive the updater: it runs only if the flag still
    // exists and is still true.
    std::weak_ptr<bool> alive = m_alive;
    postToMain([alive, work = std::move(work)] {
        if (auto flag = alive.lock(); flag && *flag)
            work();
    });
}

void Updater::start(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != UpdatedFromArgument)
            continue;
        // A marker that comes last, with no version after it, sets nothing. The first marker ends
        // the search either way.
        if (i + 1 < arguments.size())
            setUpdatedFrom(arguments[i + 1]);
        break;
    }
    // An update installed by hand is noticed too: the build went up since the last run.
    if (UserDefaults* defaults = m_host.defaults) {
        const auto lastBuild = defaults->integerValue(LastRunBuildKey);
        // With 41 stored and 42 running, the stored version is reported. The argument wins if it
        // was given, and a first run with no stored build reports nothing.
        if (lastBuild && *lastBuild < m_config.appBuild && !m_updatedFrom)
            setUpdatedFrom(defaults->string(LastRunVersionKey).value_or("?"));
        // Stored after the comparison, which would otherwise find the current build and never
        // notice an update.
        defaults->set(LastRunBuildKey, m_config.appBuild);
        defaults->set(LastRunVersionKey, m_config.appVersion);
    }

    const InstallFacts current = facts();
    std::optional<std::filesystem::path> folder;
    if (tarnel::canInstallInPlace(current))
        folder = installFolderOf(current.executable);
    // Queued before the first check, so the staging folder is emptied before a download can fill
    // it.
    m_worker.async([staging = m_config.stagingFolder, folder] { removeLeftovers(staging, folder); });

    if (m_host.startTimer) {
        // One early check, then one each 21,600 seconds, which is six hours. The callbacks hold a
        // plain this, so stop() must drop the tokens before the updater goes.
        m_firstCheck = m_host.startTimer(m_config.firstCheckDelay, false, [this] { checkNow(false); });
        m_timer = m_host.startTimer(CheckInterval, true, [this] { checkNow(false); });
    }
}

void Updater::checkNow(bool userInitiated)
{
    switch (m_state.kind) {
    case State::Kind::checking:
    case State::Kind::downloading:
        return;
    // A staged update is not checked over again: a background check leaves it waiting, and a
    // request from the user installs it.
    case State::Kind::ready:
        if (userInitiated)
            install();
        return;
    case State::Kind::idle:
    case State::Kind::upToDate:
    case State::Kind::available:
    case State::Kind::failed:
        break;
    }
    // Set before the work is queued, so a second call in the meantime returns at the top.
    setState(State::checking());
    runCheck(userInitiated);
}

// Without a feed address, or with an answer that cannot be decoded, the release stays empty and
// finishCheck treats it as a failed check. The lambda shares ownership of the cancel flag.
void Updater::runCheck(bool userInitiated)
{
    const auto feed = m_config.feedAddress;
    const int64_t seconds = int64_t(secondsSince1970(now()));
    const UpdateHttp http(m_config.feedHttp);
    m_worker.async([this, feed, seconds, http, userInitiated, cancel = m_cancel] {
        std::optional<Release> release;
        if (feed) {
            if (const auto address = feedRequestAddress(*feed, seconds)) {
                const auto response = http.fetch(*address, cancel.get());
                if (response.ok)
                    release = decodeRelease(response.body);
            }
        }
        toMain([this, release, userInitiated] { finishCheck(release, userInitiated); });
    });
}

const char* Updater::checkFailureMessage() const
{
    return m_config.feedAddress ? UnreachableMessage : NoServerMessage;
}

void Updater::finishCheck(const std::optional<Release>& release, bool userInitiated)
{
    // Set before the date, so that those who follow the date see the outcome with it.
    m_lastCheckFailed = !release;
    setLastChecked(now());
    if (!release) {
        // A failed background check shows no message; the failure can still be read from
        // lastCheckFailed().
        setState(userInitiated ? State::failed(checkFailureMessage()) : State::idle());
        return;
    }
    // With build 42 running, an offered 42 counts as up to date, and so does a 43 whose minimum
    // system is newer than this one.
    if (m_config.appBuild >= release->build || !minimumSystemSatisfied(*release, m_config.systemVersion)) {
        setState(State::upToDate());
        return;
    }
    const bool automatic = !m_host.autoUpdate || m_host.autoUpdate();
    // A check the user asked for downloads even with automatic updates switched off. Otherwise the
    // release is just announced as available.
    if (canInstallInPlace() && (automatic || userInitiated)) {
        downloadRelease(*release, userInitiated);
        return;
    }
    setState(State::available(*release));
}

void Updater::download()
{
    if (m_state.kind != State::Kind::available || !m_state.release)
        return;
    if (!canInstallInPlace()) {
        if (m_host.openUrl && !m_config.downloadPage.empty())
            m_host.openUrl(m_config.downloadPage);
        return;
    }
    downloadRelease(*m_state.release, true);
}

void Updater::downloadRelease(const Release& release, bool userInitiated)
{
    setState(State::downloading(release));
    const auto folder = installFolderOf(facts().executable);
    const UpdateHttp http(m_config.archiveHttp);
    m_worker.async([this, release, userInitiated, folder, http, staging = m_config.stagingFolder,
                       key = m_config.publicKey, limits = m_config.unpackLimits, cancel = m_cancel] {
        DownloadOutcome outcome;
        // Copies the outcome when called, so it must be filled in first. Each way out of the job
        // goes through it, which is what takes the state out of downloading.
        const auto finish = [&] {
            toMain([this, release, userInitiated, outcome] { finishDownload(release, userInitiated, outcome); });
        };
        std::error_code error;
        if (!folder) {
            outcome.failure = "the program is not in an install folder of its own";
            return finish();
        }
        if (!removeTree(staging) || (error = createPrivateFolders(staging))) {
            outcome.failure = "the staging folder could not be made";
            return finish();
        }
        const auto archive = staging / "Tarnel.update";
        const auto response = http.download(release.url, archive, cancel.get());
        if (!response.ok) {
            outcome.failure = response.error;
            return finish();
        }
        // Nothing in the archive is looked at before it is proven ours.
        const ArchiveCheck check = checkArchive(archive, release, key);
        if (!check.passed()) {
            outcome.refusal = check.refusal;
            outcome.failure = check.readError;
            return finish();
        }
        // Reached only with a checked archive, so unproven content is not unpacked beside the
        // install folder.
        const auto unpacked = stagedFolderOf(*folder);
        if (!removeTree(unpacked)) {
            outcome.failure = "an earlier unpacked update could not be removed";
            return finish();
        }
        // The tests run in order and stop at the first failure, so the build file is read only
        // after a full unpack. An archive announced as build 43 that holds 42 is refused as
        // damaged.
        const bool complete = !unpackUpdateArchive(archive, unpacked, limits)
            && readBuildFile(unpacked) == release.build && executableFile(unpacked / "bin" / "tarnel");
        if (!complete) {
            removeTree(unpacked);
            outcome.refusal = UpdateError::damaged;
            return finish();
        }
        outcome.staged = unpacked;
        finish();
    });
}

void Updater::finishDownload(const Release& release, bool userInitiated, const DownloadOutcome& outcome)
{
    if (outcome.refusal) {
        setState(State::failed(*outcome.refusal == UpdateError::notSigned ? UnsignedMessage : DamagedMessage));
        return;
    }
    // The detailed failure text is not shown; an empty staged path is enough to tell that the
    // download failed.
    if (outcome.staged.empty()) {
        setState(State::failed("Couldn't download Tarnel " + release.version + ". It will try again later."));
        return;
    }
    // Set before the ready state is announced, so listeners find staged() filled.
    m_staged = outcome.staged;
    setState(State::ready(release));
    if (userInitiated)
        install();
    else
        scheduleQuietInstall();
}

void Updater::scheduleQuietInstall()
{
    m_installTimer.reset();
    if (m_host.startTimer)
        m_installTimer = m_host.startTimer(QuietInstallInterval, true, [this] { installWhenOutOfSight(); });
}

void Updater::installWhenOutOfSight()
{
    // Without an outOfSight callback the update is not installed quietly and waits for the quit
    // path or the user.
    if (m_host.outOfSight && m_host.outOfSight())
        install();
}

void Updater::install()
{
    if (launchInstaller(true)) {
        if (m_host.quit)
            m_host.quit();
        return;
    }
    // Still set when the launch failed, so a later call can try again. With nothing staged the
    // state is left as it is.
    if (m_staged)
        setState(State::failed(InstallFailedMessage));
}

bool Updater::launchInstaller(bool relaunch)
{
    if (!m_staged)
        return false;
    const InstallFacts current = facts();
    if (!tarnel::canInstallInPlace(current))
        return false;
    const auto folder = installFolderOf(current.executable);
    if (!folder)
        return false;
    // Dropped before the launch, so the quiet timer cannot start a second installer.
    m_installTimer.reset();
    const std::vector<std::string> arguments { InstallArgument, std::to_string(::getpid()), folder->native(),
        m_config.appVersion, relaunch ? "relaunch" : "stay" };
    const bool started = m_host.launch ? m_host.launch(current.executable.native(), arguments)
                                       : launchDetached(current.executable.native(), arguments);
    if (!started)
        return false;
    // Cleared once the installer has started, so that the quit path's own call, coming after
    // install(), finds nothing staged and returns false.
    m_staged.reset();
    return true;
}

} // namespace tarnel
