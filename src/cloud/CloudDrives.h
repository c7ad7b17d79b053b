#pragma once

#include "base/Observed.h"
#include "cloud/CloudHTTP.h"
#include "cloud/CloudRecords.h"
#include "cloud/CloudStore.h"
#include "storage/StorageScanResult.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarnel {

class StorageModel;
class UserDefaults;

// The storage explorer's cloud accounts: connecting one through the user's
// browser, disconnecting it, measuring it in the space lens like a disk, and
// the client credentials the setup sheet edits. Its state belongs to the main
// thread; the keyring and the network are reached from workers only, which get
// copies and a stop token and hand their outcome back through `toMain`. Every
// outcome the user should read lands in `cloudMessage`.
class CloudDrives {
public:
    struct Services {
        CloudStore store;                   // the keyring by default
        std::shared_ptr<const CloudHTTP> http; // a plain client by default
        CloudEndpoints endpoints;
        // Opens the service's sign-in page; called from a worker. `notOpened` is for
        // telling, from any thread, that no browser opened it.
        std::function<void(const std::string& url, std::function<void()> notOpened)> openInBrowser;
        uint16_t redirectPort = 53682;
        double signInTimeout = 300;
        std::function<void(std::function<void()>)> toMain;      // the main thread's poster by default
        std::function<void(std::function<void()>)> runDetached; // a detached thread by default
        std::function<double()> now;                            // seconds since 1970
    };

    // The user-defaults store may be null: then nothing is read or written.
    CloudDrives(StorageModel& storage, UserDefaults* defaults, Services services);
    ~CloudDrives();
    CloudDrives(const CloudDrives&) = delete;
    CloudDrives& operator=(const CloudDrives&) = delete;

    // ---- State (main thread) ----
    const std::vector<CloudAccount>& cloudAccounts() const { return m_accounts.get(); }
    Signal<>& cloudAccountsChanged() { return m_accounts.changed(); }
    std::optional<CloudService> cloudConnecting() const { return m_connecting.get(); }
    Signal<>& cloudConnectingChanged() { return m_connecting.changed(); }
    const std::optional<std::string>& cloudMessage() const { return m_message.get(); }
    Signal<>& cloudMessageChanged() { return m_message.changed(); }
    // The service whose sign-in the message is about (its row shows it), or
    // none for a message about everything (its changes come with the message's).
    std::optional<CloudService> cloudMessageService() const { return m_messageService; }
    // Raised by every save of the setup sheet: views that show which services
    // are set up read them again.
    int64_t cloudSettingsRevision() const { return m_settingsRevision.get(); }
    Signal<>& cloudSettingsRevisionChanged() { return m_settingsRevision.changed(); }
    uint16_t cloudRedirectPort() const { return m_services.redirectPort; }
    // "http://127.0.0.1:53682/tarnel-oauth": what the user registers at each service.
    std::string redirectURI() const;

    // ---- Operations (main thread) ----
    // Signs in to the service in the browser; one sign-in at a time.
    void connectCloud(CloudService service);
    // Ends a running sign-in ("Sign-in cancelled.").
    void cancelSignIn();
    // Forgets the account and deletes its token; the service's grant stays
    // until the user revokes it there.
    void disconnectCloud(const CloudAccount& account);
    // Measures the account in the space lens (the storage model's scan).
    void startCloudScan(const CloudAccount& account);
    // Scans again the connected account a cloud lens came from (none: nothing).
    void rescanCloudLens(const std::string& service, const std::string& accountID);

    // ---- The setup sheet and the location list ----
    using CredentialsByService = std::map<CloudService, CloudCredentials>;
    // What is stored, read on a worker; `done` runs on the main thread with the
    // credentials (an empty pair where none are stored) or the keyring's trouble.
    void loadCredentials(std::function<void(CredentialsByService, std::optional<std::string> error)> done);
    // Trims what was typed and writes each service given (a blank ID deletes its
    // item; one not given is left as it is), then raises the revision; a failure
    // shows in `cloudMessage`.
    void saveCredentials(CredentialsByService typed);
    // Which services have complete credentials (read on a worker).
    void loadSetUpServices(std::function<void(std::map<CloudService, bool>)> done);

    // ---- Work off the main thread ----
    // The whole browser sign-in: listener, PKCE, browser, code exchange, account.
    static std::pair<CloudAccount, CloudToken> cloudSignIn(CloudService service, const CloudCredentials& credentials,
        uint16_t port, const CloudHTTP& http, const CloudEndpoints& endpoints,
        const std::function<void(const std::string&)>& openInBrowser, double timeout, std::stop_token stop);
    // One account measured: account read, full listing, lens tree. Renewed
    // tokens go to `onToken` at once.
    using TokenSink = std::function<void(const CloudToken&)>;
    static StorageScanResult scanCloudAccount(const std::function<void(int64_t, const std::string&)>& progress,
        const CloudAccount& account, const CloudCredentials& credentials, const CloudToken& token,
        const CloudHTTP& http, const CloudEndpoints& endpoints, const TokenSink& onToken, std::stop_token stop);
    // Moves one item to its service's trash with the stored sign-in.
    static void removeCloudItem(const CloudRemoteRef& item, const CloudStore& store, const CloudHTTP& http,
        const CloudEndpoints& endpoints, const TokenSink& onToken, std::stop_token stop = {});
    // The storage model's removal step for cloud items, over this object's services.
    std::function<void(const CloudRemoteRef&)> removalStep();

private:
    void post(std::function<void()> work);
    void detach(std::function<void()> work);
    void saveAccounts();
    void say(std::optional<std::string> text, std::optional<CloudService> about = std::nullopt);
    // What to call, from any thread, when no browser opened the page of the sign-in that
    // runs now: that sign-in, which would wait for the browser in vain, ends and its row
    // says why; a later sign-in is not touched.
    std::function<void()> signInPageFailure();
    // Says a text in cloudMessage from any thread.
    std::function<void(std::string)> reporter();
    // Saves a renewed token of an account; a failure is reported.
    static TokenSink tokenSaver(const CloudStore& store, const std::string& accountKey, const std::string& name,
        std::function<void(std::string)> report);

    StorageModel& m_storage;
    UserDefaults* m_defaults;
    Services m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    Observed<std::vector<CloudAccount>> m_accounts;
    std::vector<nlohmann::json> m_undecodableAccounts;
    Observed<std::optional<CloudService>> m_connecting;
    Observed<std::optional<std::string>> m_message;
    std::optional<CloudService> m_messageService;
    Observed<int64_t> m_settingsRevision;
    std::optional<std::stop_source> m_signIn;
    uint64_t m_signInNumber = 0;     // counts the sign-ins started
    bool m_signInPageFailed = false; // no browser opened the running sign-in's page
    std::stop_source m_lifetime; // every worker's stop when this object goes
    bool m_scanChecking = false;
};

} // namespace tarnel
