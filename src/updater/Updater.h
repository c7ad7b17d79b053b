#pragma once

#include "base/SerialQueue.h"
#include "base/Signal.h"
#include "model/Date.h"
#include "updater/InstallFolder.h"
#include "updater/UpdateHttp.h"
#include "updater/UpdateRelease.h"
#include "updater/UpdateState.h"
#include "updater/UpdateUnpacker.h"
#include "updater/UpdateVerifier.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

class UserDefaults;

// Keeps a self-updating install current: checks the feed after launch, every six
// hours and on request, downloads a newer release, proves it is the announced
// archive signed with our key, unpacks it beside the install folder and hands it
// to `tarnel --tarnel-install` when the program quits. Used on the main thread;
// the network and the file work run on the updater's own queue.
class Updater {
public:
    using Release = UpdateRelease;
    using State = UpdateState;

    // What the build and the environment fix.
    struct Config {
        std::optional<std::string> feedAddress; // none: every check fails as unreachable
        std::string downloadPage;               // opened when the install cannot be replaced
        std::optional<UpdateKey> publicKey;     // none: every download counts as unsigned
        std::string appVersion;
        int64_t appBuild = 0;
        std::filesystem::path stagingFolder;    // the downloaded archive, removed at launch
        double firstCheckDelay = 45;
        std::string systemVersion;              // compared with a release's minimum
        UpdateHttp::Options feedHttp;
        UpdateHttp::Options archiveHttp;
        UnpackLimits unpackLimits;

        // The build settings, TARNEL_UPDATE_FEED, TARNEL_UPDATE_DELAY and the cache folder.
        static Config system();
    };

    // What the running program lends it.
    struct Host {
        // Runs `work` on the main thread `seconds` from now (again every `seconds` when
        // repeating) until the returned token is dropped. Without it nothing is scheduled.
        std::function<std::shared_ptr<void>(double seconds, bool repeating, std::function<void()> work)> startTimer;
        std::function<InstallFacts()> installFacts; // this process's when empty
        std::function<bool()> autoUpdate;           // the setting; on when empty
        // Nothing of the program is on screen or busy, so it may quit to install.
        std::function<bool()> outOfSight;
        std::function<void()> quit;                 // the program's normal quit
        std::function<void(const std::string&)> openUrl;
        // Starts a detached program; launchDetached when empty.
        std::function<bool(const std::string&, const std::vector<std::string>&)> launch;
        std::function<Date()> now;                  // the wall clock when empty
        UserDefaults* defaults = nullptr;           // the launch bookkeeping's store
    };

    // The program's one updater, made on first use over Config::system(); the
    // program hands it its Host before start().
    static Updater& shared();

    Updater(Config config, Host host);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    void setHost(Host host);

    const State& state() const { return m_state; }
    Signal<>& stateChanged() { return m_stateChanged; }
    const std::optional<Date>& lastChecked() const { return m_lastChecked; }
    Signal<>& lastCheckedChanged() { return m_lastCheckedChanged; }
    // The last completed check did not get an answer. A background check that failed leaves
    // the state idle, and then only this says that nothing is known to be up to date.
    bool lastCheckFailed() const { return m_lastCheckFailed; }
    // Why the last check found nothing: no server, or none that answered.
    const char* checkFailureMessage() const;
    // In the first run after an update, the version it replaced ("?" when unknown).
    const std::optional<std::string>& updatedFrom() const { return m_updatedFrom; }
    Signal<>& updatedFromChanged() { return m_updatedFromChanged; }
    // The main window's notice has been shown.
    void clearUpdatedFrom();

    // Launch bookkeeping and the check schedule; `arguments` start with the program.
    void start(const std::vector<std::string>& arguments);
    void checkNow(bool userInitiated);
    // The About card's "Install" or "Download".
    void download();
    // Starts the installer with relaunch and quits; "Restart Now".
    void install();
    // Starts the installer for the staged update; true when it started. The quit
    // path calls it with relaunch false.
    bool launchInstaller(bool relaunch);
    void installWhenOutOfSight();
    // At the program's end: no more timers, transfers given up, the queue stopped.
    void stop();

    bool canInstallInPlace() const;
    const std::string& appShortVersion() const { return m_config.appVersion; }
    int64_t appBuildNumber() const { return m_config.appBuild; }
    // The unpacked update waiting to be installed.
    const std::optional<std::filesystem::path>& staged() const { return m_staged; }

    static constexpr double CheckInterval = 21'600;
    static constexpr double QuietInstallInterval = 30;
    static constexpr const char* UpdatedFromArgument = "--tarnel-updated-from";
    static constexpr const char* UnreachableMessage
        = "Couldn't reach the update server. Check your connection and try again.";
    // A build made without an update host has nothing to ask.
    static constexpr const char* NoServerMessage
        = "No update server is set: update Tarnel the way you installed it.";
    static constexpr const char* UnsignedMessage = "The download isn't signed by Brimwell, so it wasn't installed.";
    static constexpr const char* DamagedMessage
        = "The download didn't match what the update server announced, so it wasn't installed.";
    static constexpr const char* InstallFailedMessage = "Couldn't start installing the update.";

private:
    struct DownloadOutcome {
        std::optional<UpdateError> refusal;
        std::string failure; // any other error: transport, status, files
        std::filesystem::path staged;
    };

    void setState(State state);
    void setLastChecked(Date date);
    void setUpdatedFrom(std::optional<std::string> value);
    void runCheck(bool userInitiated);
    void finishCheck(const std::optional<Release>& release, bool userInitiated);
    void downloadRelease(const Release& release, bool userInitiated);
    void finishDownload(const Release& release, bool userInitiated, const DownloadOutcome& outcome);
    void scheduleQuietInstall();
    InstallFacts facts() const;
    Date now() const;
    // Hands a worker's result back to the main thread, dropped when the updater is gone.
    void toMain(std::function<void()> work);

    Config m_config;
    Host m_host;
    State m_state;
    std::optional<Date> m_lastChecked;
    bool m_lastCheckFailed = false;
    std::optional<std::string> m_updatedFrom;
    std::shared_ptr<void> m_firstCheck;
    std::shared_ptr<void> m_timer;
    std::shared_ptr<void> m_installTimer;
    std::optional<std::filesystem::path> m_staged;
    Signal<> m_stateChanged;
    Signal<> m_lastCheckedChanged;
    Signal<> m_updatedFromChanged;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    SerialQueue m_worker { "com.brimwell.Tarnel.update" };
};

} // namespace tarnel
