/*
 * Runs the connecting, scanning and disconnecting of cloud accounts, and the editing of their
 * client credentials, between the main thread and workers. An operation copies what it needs from
 * the services, reads the keyring or network on a worker, gathers the result or failure in locals
 * and hands both to a closure sent through `toMain`. That closure checks the shared alive flag
 * before it touches the object. Connecting stores the token first and lists the account
 * afterwards; scans and removals later look the token up under the account's key. The storage
 * model reaches back in through two hooks, set in the constructor and cleared in the destructor.
 */
#include "cloud/CloudDrives.h"

#include "base/MainThread.h"
#include "base/Utf8.h"
#include "cloud/CloudError.h"
#include "cloud/CloudOAuth.h"
#include "cloud/CloudOAuthListener.h"
#include "cloud/CloudSession.h"
#include "cloud/CloudTree.h"
#include "platform/SysFs.h"
#include "platform/UserDefaults.h"
#include "storage/StorageError.h"
#include "storage/StorageModel.h"

#include <cstdio>
#include <thread>

namespace tarnel {

namespace {

constexpr const char* CloudAccountsKey = "storageCloudAccounts";
// Starts the message of a failed save and is also how a later successful save recognises that
// message and clears it, so both uses have to share this text.
constexpr std::string_view SettingsNotSaved = "Cloud settings couldn't be saved. ";


// Rethrows the stored exception to get its type back. The pointer must not be null; connectCloud
// asks only after testing it.
std::string describeFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Something went wrong.";
    }
}

// Tells a stopped sign-in from a failed one by the exception type, so that a stop gets its own
// wording instead of the exception's text.
bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const StorageCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

CloudDrives::CloudDrives(StorageModel& storage, UserDefaults* defaults, Services services)
    : m_storage(storage)
    , m_defaults(defaults)
    , m_services(std::move(services))
{
    // Services left empty get their defaults here, before removalStep() below copies them. The
    // store counts as empty when it has no `load` function.
    if (!m_services.store.load)
        m_services.store = CloudStore::keyring();
    if (!m_services.http)
        m_services.http = std::make_shared<CloudHTTP>();
    if (!m_services.toMain)
        m_services.toMain = [](std::function<void()> work) { postToMain(std::move(work)); };
    if (!m_services.runDetached)
        m_services.runDetached = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    if (!m_services.now)
        m_services.now = cloudNow;
    // This default opens no page and does not call `notOpened` either, so a sign-in started with
    // it ends by other means, such as cancelSignIn.
    if (!m_services.openInBrowser)
        m_services.openInBrowser = [](const std::string&, std::function<void()>) {};
    if (m_defaults)
        if (auto stored = m_defaults->object(CloudAccountsKey)) {
            CloudAccountList list = decodeAccountList(*stored);
            m_accounts.unobserved() = std::move(list.accounts);
            // Entries that could not be decoded are kept aside as they were, and saveAccounts
            // hands them to the encoder again, so that saving the list does not drop them.
            m_undecodableAccounts = std::move(list.undecodable);
        }
    // The second hook holds `this`, which is why the destructor takes both hooks back.
    m_storage.setCloudHooks(removalStep(), [this](const std::string& service, const std::string& accountID) {
        rescanCloudLens(service, accountID);
    });
}

// The flag goes false first, so an outcome that reaches the main thread from now on is dropped.
// Then the stops go out: m_lifetime's token is the one the removal step holds, and m_signIn's
// belongs to a running sign-in. Workers are detached and not waited for, so they may outlive the
// object.
CloudDrives::~CloudDrives()
{
    *m_alive = false;
    m_lifetime.request_stop();
    if (m_signIn)
        m_signIn->request_stop();
    m_storage.setCloudHooks({}, {});
}

void CloudDrives::post(std::function<void()> work)
{
    m_services.toMain([alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        if (auto strong = alive.lock(); strong && *strong)
            work();
    });
}

void CloudDrives::detach(std::function<void()> work)
{
    m_services.runDetached(std::move(work));
}

std::string CloudDrives::redirectURI() const
{
    return CloudOAuthListener::redirectURI(m_services.redirectPort);
}

void CloudDrives::say(std::optional<std::string> text, std::optional<CloudService> about)
{
    // The same text can move to another service: "Sign-in cancelled." for one and then for the
    // next leaves the message equal, so `set` reports no change and the signal is sent by hand.
    // The service is stored before the text, so listeners told of the new message already read the
    // right one.
    const bool moved = about != m_messageService;
    m_messageService = about;
    if (!m_message.set(std::move(text)) && moved)
        m_message.changed().send();
}

void CloudDrives::saveAccounts()
{
    if (!m_defaults)
        return;
    try {
        m_defaults->set(CloudAccountsKey, encodeAccountList(m_accounts.get(), m_undecodableAccounts));
    } catch (const std::exception& error) {
        // An account that cannot be written keeps the stored list as it was.
        std::fprintf(stderr, "tarnel: couldn't save the cloud accounts: %s\n", error.what());
    }
}

std::function<void(std::string)> CloudDrives::reporter()
{
    // The returned function carries its own copy of `toMain` and only a weak hold on the flag. A
    // worker may thus call it after this object is gone; `self` is not followed until the flag has
    // been checked on the main thread.
    return [alive = std::weak_ptr<bool>(m_alive), toMain = m_services.toMain, self = this](std::string text) {
        toMain([alive, self, text = std::move(text)] {
            if (auto strong = alive.lock(); strong && *strong)
                self->say(text);
        });
    };
}

CloudDrives::TokenSink CloudDrives::tokenSaver(const CloudStore& store, const std::string& accountKey,
    const std::string& name, std::function<void(std::string)> report)
{
    // Called in the middle of a session on a worker, so it owns copies of the store and the names.
    // A keyring failure is caught and reported here instead of thrown into the session, which lets
    // the scan or removal carry on with the renewed token.
    return [store, accountKey, name, report = std::move(report)](const CloudToken& token) {
        try {
            store.saveToken(token, accountKey);
        } catch (const std::exception& error) {
            report("The renewed sign-in of " + name
                + " couldn't be kept in your keyring, so it will need to be connected again. " + error.what());
        }
    };
}

// ---- Connecting ----

void CloudDrives::connectCloud(CloudService service)
{
    // m_connecting stays set until the outcome closure has run, even after a cancel, so a second
    // sign-in cannot start while the first still winds down.
    if (m_connecting.get())
        return;
    m_connecting.set(service);
    say(std::nullopt);
    // A stop source that has been asked to stop stays so; each sign-in therefore gets a new one.
    m_signIn.emplace();
    // Has to be raised before signInPageFailure() is called below, because that captures the
    // number of the sign-in it speaks for.
    ++m_signInNumber;
    m_signInPageFailed = false;
    const std::stop_token stop = m_signIn->get_token();
    auto store = m_services.store;
    auto http = m_services.http;
    auto endpoints = m_services.endpoints;
    // Binds the page-failure callback, so cloudSignIn needs to know only an opener that takes a
    // URL.
    const auto open = [open = m_services.openInBrowser, notOpened = signInPageFailure()](const std::string& url) {
        open(url, notOpened);
    };
    const uint16_t port = m_services.redirectPort;
    const double timeout = m_services.signInTimeout;
    // The worker uses its copies only; `this` is merely carried along for the outcome closure.
    detach([this, alive = std::weak_ptr<bool>(m_alive), toMain = m_services.toMain, service, store, http, endpoints,
               open, port, timeout, stop] {
        std::optional<CloudAccount> account;
        std::exception_ptr failure;
        try {
            const auto credentials = store.credentials(service);
            if (!credentials || !credentials->isComplete(service))
                throw CloudError::notConfigured(service);
            auto [signedIn, token] = cloudSignIn(service, *credentials, port, *http, endpoints, open, timeout, stop);
            // A cancel that comes too late to interrupt the last request is caught here, before
            // anything is stored. Once past this check, a stop no longer undoes the sign-in.
            if (stop.stop_requested())
                throw StorageCancelled();
            try {
                // The token is stored before the account is listed: if the keyring refuses, the
                // list stays unchanged and no account appears without its sign-in.
                store.saveToken(token, signedIn.id());
            } catch (const std::exception& error) {
                throw CloudError(CloudError::Kind::keyring,
                    "The sign-in to " + displayName(service)
                        + " couldn't be kept in your keyring, so no account was added. " + error.what());
            }
            // Set last, so the outcome closure can rely on an account being there whenever
            // `failure` is null.
            account = std::move(signedIn);
        } catch (...) {
            failure = std::current_exception();
        }
        toMain([this, alive, service, account, failure] {
            auto strong = alive.lock();
            if (!strong || !*strong)
                return;
            m_connecting.set(std::nullopt);
            // With the source gone, cancelSignIn and a late page failure find nothing to stop.
            m_signIn.reset();
            if (failure) {
                // Both a user's cancel and an unopened page end the worker through the same stop,
                // so the flag is what tells the two apart.
                const char* cancelled = m_signInPageFailed
                    ? "No browser opened the sign-in page, so the sign-in stopped. Set a default web browser, then connect again."
                    : "Sign-in cancelled.";
                say(isCancellation(failure) ? std::string(cancelled) : describeFailure(failure), service);
                return;
            }
            auto accounts = m_accounts.get();
            // Connecting an account that is already listed replaces its entry: the old one with
            // the same id goes, and the new one, with its current name, is put at the end.
            std::erase_if(accounts, [&](const CloudAccount& a) { return a.id() == account->id(); });
            accounts.push_back(*account);
            m_accounts.set(std::move(accounts));
            saveAccounts();
            say("Connected " + displayName(service) + " as " + account->name + ".");
        });
    });
}

void CloudDrives::cancelSignIn()
{
    // Only asks for the stop. The message and the end of m_connecting come later, with the
    // worker's outcome.
    if (m_signIn)
        m_signIn->request_stop();
}

std::function<void()> CloudDrives::signInPageFailure()
{
    // The number ties the callback to one sign-in. If sign-in 1 reports its failure while sign-in
    // 2 runs, 1 differs from 2 and the report is dropped.
    return [alive = std::weak_ptr<bool>(m_alive), toMain = m_services.toMain, self = this, number = m_signInNumber] {
        toMain([alive, self, number] {
            auto strong = alive.lock();
            if (!strong || !*strong || !self->m_signIn || self->m_signInNumber != number)
                return;
            // Set before the stop is requested, so the flag is already up when the resulting
            // cancellation is turned into a message.
            self->m_signInPageFailed = true;
            self->m_signIn->request_stop();
        });
    };
}

// Runs on a worker and blocks until the browser comes back with a code, the wait ends or `stop` is
// requested. It stores nothing itself: the account and the newest token go back to connectCloud,
// which keeps them.
std::pair<CloudAccount, CloudToken> CloudDrives::cloudSignIn(CloudService service, const CloudCredentials& credentials,
    uint16_t port, const CloudHTTP& http, const CloudEndpoints& endpoints,
    const std::function<void(const std::string&)>& openInBrowser, double timeout, std::stop_token stop)
{
    // The verifier stays here until the code exchange; the browser sees only the challenge made
    // from it. `state` goes both to the listener and into the page's query, so the answer can be
    // matched to this request.
    const std::string verifier = randomURLSafeToken(32);
    const std::string state = randomURLSafeToken(16);
    // Created before the page is opened, so the redirect has somewhere to arrive. Its URI is used
    // again in the exchange below, since OAuth wants the same value in both requests.
    CloudOAuthListener listener(port, state);
    const std::string redirect = listener.redirectURI();

    FormItems query {
        { "client_id", credentials.clientID },
        { "response_type", "code" },
        { "redirect_uri", redirect },
        { "state", state },
    };
    // Scope and the extra items are sent only for services with PKCE; for the others the query
    // ends with `state`.
    if (usesPKCE(service)) {
        query.emplace_back("code_challenge", pkceChallenge(verifier));
        query.emplace_back("code_challenge_method", "S256");
        query.emplace_back("scope", cloudScope(service).value_or(""));
        for (auto& item : extraAuthorizeItems(service))
            query.push_back(std::move(item));
    }
    openInBrowser(endpoints.authorizeURL(service) + queryString(query));
    const std::string code = listener.waitForCode(timeout, stop);

    FormItems form {
        { "client_id", credentials.clientID },
        { "grant_type", "authorization_code" },
        { "code", code },
        { "redirect_uri", redirect },
    };
    // Goes with the challenge sent above, so both tests must choose the same services.
    if (usesPKCE(service))
        form.emplace_back("code_verifier", verifier);
    const CloudResponse response
        = http.send(CloudSession::tokenRequest(service, endpoints, credentials, std::move(form)), stop);
    // Only 200 counts as success. The error quotes at most 200 bytes of the body, and toValidUtf8
    // comes after the cut because that may fall inside a multi-byte character.
    if (response.status != 200)
        throw CloudError::authorization(toValidUtf8(std::string_view(response.body).substr(0, 200)));
    const CloudToken token = parseTokenResponse(response.body, std::nullopt, cloudNow());

    // A renewal during the account read replaces the token the sign-in keeps.
    auto latest = std::make_shared<std::optional<CloudToken>>();
    CloudSession session(service, credentials, http, endpoints, token,
        [latest](const CloudToken& renewed) { *latest = renewed; });
    CloudAccount account = session.account(stop);
    // If the account read renewed the token, `latest` holds the renewal and wins; otherwise the
    // token from the exchange is returned.
    return { std::move(account), latest->value_or(token) };
}

// ---- Disconnecting ----

void CloudDrives::disconnectCloud(const CloudAccount& account)
{
    auto store = m_services.store;
    detach([this, alive = std::weak_ptr<bool>(m_alive), toMain = m_services.toMain, store, account] {
        std::optional<std::string> failure;
        try {
            // Saving no token under the account's id removes the stored one. A failure is noted
            // rather than final: the account leaves the list either way, and only the message
            // differs.
            store.saveToken(std::nullopt, account.id());
        } catch (const std::exception& error) {
            failure = error.what();
        }
        toMain([this, alive, account, failure] {
            auto strong = alive.lock();
            if (!strong || !*strong)
                return;
            auto accounts = m_accounts.get();
            std::erase_if(accounts, [&](const CloudAccount& a) { return a.id() == account.id(); });
            m_accounts.set(std::move(accounts));
            saveAccounts();
            if (failure)
                say("Disconnected " + account.name + ", but its sign-in couldn't be removed from your keyring. "
                    + *failure);
            else
                say("Disconnected " + account.name
                    + ". Tarnel no longer has access; you can also revoke it in your " + displayName(account.service)
                    + " account settings.");
        });
    });
}

// ---- Scans ----

void CloudDrives::startCloudScan(const CloudAccount& account)
{
    // The storage model still counts as idle while the keyring is being read, so m_scanChecking
    // covers that gap and a second click starts nothing.
    if (!m_storage.isIdle() || m_scanChecking)
        return;
    m_scanChecking = true;
    auto store = m_services.store;
    detach([this, alive = std::weak_ptr<bool>(m_alive), toMain = m_services.toMain, store, account] {
        std::optional<CloudCredentials> credentials;
        std::optional<CloudToken> token;
        std::optional<std::string> failure;
        try {
            credentials = store.credentials(account.service);
            // The token is read only when the credentials are complete, which spares the keyring a
            // useless request.
            if (credentials && credentials->isComplete(account.service))
                token = store.token(account.id());
            if (!credentials || !credentials->isComplete(account.service) || !token)
                failure = CloudError::notSignedIn(account.name).what();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        toMain([this, alive, account, credentials, token, failure] {
            auto strong = alive.lock();
            if (!strong || !*strong)
                return;
            // Cleared before the returns below; otherwise one failed check would block later
            // scans.
            m_scanChecking = false;
            if (failure) {
                say(*failure);
                return;
            }
            // Asked again because another scan may have begun while the worker read the keyring.
            if (!m_storage.isIdle())
                return;
            m_storage.setLensShowingLocations(false);
            auto http = m_services.http;
            auto endpoints = m_services.endpoints;
            // Built here on the main thread and copied into the scan, so a token renewed halfway
            // is stored at once. The scan also shares ownership of `http`, which keeps the client
            // alive until it ends.
            auto saver = tokenSaver(m_services.store, account.id(), account.name, reporter());
            m_storage.startWorkerLensScan(
                [account, credentials = *credentials, token = *token, http, endpoints, saver](
                    const std::function<void(int64_t, const std::string&)>& progress, std::stop_token stop) {
                    return scanCloudAccount(progress, account, credentials, token, *http, endpoints, saver, stop);
                });
        });
    });
}

void CloudDrives::rescanCloudLens(const std::string& service, const std::string& accountID)
{
    // Both the service and the account ID must match, as the ID is compared only within its
    // service.
    for (const auto& account : m_accounts.get())
        if (rawValue(account.service) == service && account.accountID == accountID) {
            startCloudScan(account);
            return;
        }
}

StorageScanResult CloudDrives::scanCloudAccount(const std::function<void(int64_t, const std::string&)>& progress,
    const CloudAccount& account, const CloudCredentials& credentials, const CloudToken& token, const CloudHTTP& http,
    const CloudEndpoints& endpoints, const TokenSink& onToken, std::stop_token stop)
{
    progress(0, "Signing in to " + displayName(account.service) + "\u2026");
    CloudSession session(account.service, credentials, http, endpoints, token, onToken);
    // Read anew before the listing, so the tree is built from the account as the service describes
    // it now and not from the stored copy.
    const CloudAccount fresh = session.account(stop);
    CloudSession::Listing listing = session.listAll(progress, stop);
    StorageScanResult result;
    result.visited = int64_t(listing.entries.size());
    result.lens = buildCloudTree(fresh, listing.rootID, listing.entries, cloudNow());
    return result;
}

// ---- Removal ----

void CloudDrives::removeCloudItem(const CloudRemoteRef& item, const CloudStore& store, const CloudHTTP& http,
    const CloudEndpoints& endpoints, const TokenSink& onToken, std::stop_token stop)
{
    const auto service = cloudServiceFromRaw(item.service);
    if (!service)
        throw CloudError::invalidResponse("an unknown cloud service");
    // Must equal the account's id(), the key connectCloud stored the token under. Service "x" with
    // account "42" gives "x:42".
    const std::string key = item.service + ":" + item.accountID;
    const auto credentials = store.credentials(*service);
    if (!credentials)
        throw CloudError::notSignedIn(displayName(*service));
    const auto token = store.token(key);
    if (!token)
        throw CloudError::notSignedIn(displayName(*service));
    CloudSession session(*service, *credentials, http, endpoints, *token, onToken);
    session.send(CloudSession::trash(*service, endpoints, item.remoteID, item.isFolder), stop);
}

std::function<void(const CloudRemoteRef&)> CloudDrives::removalStep()
{
    // Holds copies and a stop token but not `this`, so the storage model can run it away from the
    // main thread. For an unknown service the raw name stands in, and removeCloudItem then throws.
    return [store = m_services.store, http = m_services.http, endpoints = m_services.endpoints,
               stop = m_lifetime.get_token(), report = reporter()](const CloudRemoteRef& item) {
        const auto service = cloudServiceFromRaw(item.service);
        const std::string name = service ? displayName(*service) : item.service;
        removeCloudItem(item, store, *http, endpoints,
            tokenSaver(store, item.service + ":" + item.accountID, name, report), stop);
    };
}

// ---- Credentials ----

void CloudDrives::loadCredentials(std::function<void(CredentialsByService, std::optional<std::string>)> done)
{
    auto store = m_services.store;
    detach([this, alive = std::weak_ptr<bool>(m_alive), toMain = m_services.toMain, store, done = std::move(done)] {
        CredentialsByService stored;
        std::optional<std::string> failure;
        try {
            // One try covers the whole loop, so the first failure ends it. `done` then gets the
            // failure together with the services read before it.
            for (CloudService service : AllCloudServices)
                stored[service] = store.credentials(service).value_or(CloudCredentials {});
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // `done` is not called when this object has gone in the meantime, so callers cannot count
        // on an answer.
        toMain([alive, done, stored, failure] {
            if (auto strong = alive.lock(); strong && *strong)
                done(stored, failure);
        });
    });
}

void CloudDrives::saveCredentials(CredentialsByService typed)
{
    auto store = m_services.store;
    detach([this, alive = std::weak_ptr<bool>(m_alive), toMain = m_services.toMain, store, typed = std::move(typed)] {
        std::optional<std::string> failure;
        // Services are written one after another with no way back: those before a failure stay
        // saved.
        for (CloudService service : AllCloudServices) {
            // A service not given is left as stored.
            const auto it = typed.find(service);
            if (it == typed.end())
                continue;
            // The trimmed ID alone decides: "  " becomes empty and deletes the stored pair, even
            // if a secret was typed, while " abc " is saved as "abc".
            const std::string id(sysfs::trim(it->second.clientID));
            try {
                if (id.empty())
                    store.removeCredentials(service);
                else
                    store.saveCredentials(service, CloudCredentials { id, std::string(sysfs::trim(it->second.clientSecret)) });
            } catch (const std::exception& error) {
                // The rest would meet the same keyring, and its prompt again.
                failure = std::string(SettingsNotSaved) + error.what();
                break;
            }
        }
        toMain([this, alive, failure] {
            auto strong = alive.lock();
            if (!strong || !*strong)
                return;
            // Raised after a failure too, since services ahead of the failing one may already have
            // changed.
            m_settingsRevision.set(m_settingsRevision.get() + 1);
            if (failure)
                say(*failure);
            else if (m_message.get() && m_message.get()->starts_with(SettingsNotSaved))
                say(std::nullopt); // an earlier try's failure, which this save has made good
        });
    });
}

void CloudDrives::loadSetUpServices(std::function<void(std::map<CloudService, bool>)> done)
{
    auto store = m_services.store;
    detach([alive = std::weak_ptr<bool>(m_alive), toMain = m_services.toMain, store, done = std::move(done)] {
        std::map<CloudService, bool> setUp;
        bool refused = false;
        for (CloudService service : AllCloudServices) {
            // Entered before any keyring access, so each service has an answer in the map; one
            // that fails or is skipped stays false.
            setUp[service] = false;
            // A keyring that would not open is not asked again for the next service: each
            // asking would put its password prompt up once more.
            if (refused)
                continue;
            try {
                const auto credentials = store.credentials(service);
                setUp[service] = credentials && credentials->isComplete(service);
            } catch (const std::exception&) {
                refused = true;
            }
        }
        // Only the map is handed over: a refused keyring looks the same to `done` as services that
        // are not set up, and no message is shown.
        toMain([alive, done, setUp] {
            if (auto strong = alive.lock(); strong && *strong)
                done(setUp);
        });
    });
}

} // namespace tarnel
