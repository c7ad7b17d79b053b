#include "base/MainThread.h"
#include "cloud/CloudDrives.h"
#include "cloud/CloudError.h"
#include "platform/UserDefaults.h"
#include "storage/StorageModel.h"
#include "cloud/CloudOAuthListener.h"
#include "projects/UrlText.h"
#include "support/MemoryCloudStore.h"
#include "support/TempDir.h"
#include "ui/cloud/CloudLocationSection.h"
#include "ui/kit/KitLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTextDocument>

#include <atomic>
#include <chrono>

namespace tarnel {
namespace {

bool pumpSectionUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        RunLoop::main().runPending();
    }
    return done();
}

QStringList texts(const QWidget& widget)
{
    QStringList out;
    for (const KitLabel* label : widget.findChildren<KitLabel*>())
        out << label->fullText();
    return out;
}

QPushButton* button(const QWidget& widget, const QString& text, int nth = 0)
{
    for (QPushButton* b : widget.findChildren<QPushButton*>())
        if (b->text() == text && nth-- == 0)
            return b;
    return nullptr;
}

// Each service row says where it stands: set up with an account, set up without one, or
// waiting for a client ID; the buttons act on the cloud model and the setup sheet.
TEST(CloudLocationSection, EachServiceRowFollowsItsCredentialsAndAccounts)
{
    test::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    CloudAccount account { CloudService::dropbox, "dbid:1", "ana@example.com", 2'000'000'000, 500'000'000 };
    defaults.set("storageCloudAccounts", encodeAccountList({ account }, {}));
    auto items = std::make_shared<test::MemoryCloudItems>();
    CloudDrives::Services services;
    services.store = test::memoryCloudStore(items);
    services.store.saveCredentials(CloudService::dropbox, CloudCredentials { "drop-id", "" });
    services.store.saveCredentials(CloudService::oneDrive, CloudCredentials { "one-id", "" });
    services.store.saveCredentials(CloudService::googleDrive, CloudCredentials { "google-id", "" }); // no secret
    StorageModel::Options options;
    options.home = dir.path().string();
    StorageModel storage(options, StorageModel::Services {});
    CloudDrives drives(storage, &defaults, services);

    CloudLocationSection section(drives, storage);
    int setups = 0;
    section.openSetup = [&] { ++setups; };
    section.show();
    ASSERT_TRUE(pumpSectionUntil([&] { return section.setUp().size() == 4; }));
    QApplication::processEvents();

    const QStringList shown = texts(section);
    EXPECT_TRUE(shown.contains(QStringLiteral("ana@example.com")));
    EXPECT_TRUE(shown.contains(QStringLiteral("500 MB used of 2.00 GB"))) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(shown.count(QStringLiteral("Not connected.")), 1) << "OneDrive";
    EXPECT_EQ(shown.count(QStringLiteral("Needs a client ID before it can connect.")), 2) << "Google Drive without its secret, and Box";
    ASSERT_TRUE(button(section, QStringLiteral("Add Account…")));
    ASSERT_TRUE(button(section, QStringLiteral("Connect…")));
    ASSERT_TRUE(button(section, QStringLiteral("Scan")));
    EXPECT_TRUE(button(section, QStringLiteral("Scan"))->isEnabled());

    button(section, QStringLiteral("Set Up…"))->click();
    button(section, QStringLiteral("Cloud Settings…"))->click();
    EXPECT_EQ(setups, 2);

    button(section, QStringLiteral("Disconnect"))->click();
    ASSERT_TRUE(pumpSectionUntil([&] { return drives.cloudAccounts().empty(); }));
    QApplication::processEvents();
    EXPECT_EQ(texts(section).count(QStringLiteral("Not connected.")), 2);
    EXPECT_FALSE(texts(section).contains(QStringLiteral("ana@example.com")));
}

// A sign-in that ends without an account says why on its own service's row, and
// account names show in their hover text as written.
TEST(CloudLocationSection, AFailedSignInShowsOnItsServicesRow)
{
    test::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    CloudAccount account { CloudService::dropbox, "dbid:1", "Tom & Jerry <b>x</b>", std::nullopt, std::nullopt };
    defaults.set("storageCloudAccounts", encodeAccountList({ account }, {}));
    auto items = std::make_shared<test::MemoryCloudItems>();
    CloudDrives::Services services;
    services.store = test::memoryCloudStore(items);
    services.store.saveCredentials(CloudService::dropbox, CloudCredentials { "drop-id", "" });
    services.store.saveCredentials(CloudService::oneDrive, CloudCredentials { "one-id", "" });
    // A client that speaks plain http to loopback and does not wait between attempts.
    const CloudHTTP::Options plain { [](double, std::stop_token) {}, true, {} };
    services.http = std::make_shared<CloudHTTP>(plain);
    services.redirectPort = 0;
    services.signInTimeout = 60;
    // The user refuses at the service: the browser comes back with the service's error.
    services.openInBrowser = [plain](const std::string& url, std::function<void()>) {
        const std::string query = url.substr(url.find('?') + 1);
        CloudRequest back;
        back.url = *CloudOAuthListener::queryValue(query, "redirect_uri")
            + "?error=access_denied&error_description=Refused%20by%20you&state="
            + percentEncoded(*CloudOAuthListener::queryValue(query, "state"));
        CloudHTTP(plain).send(back, {});
    };
    StorageModel::Options options;
    options.home = dir.path().string();
    StorageModel storage(options, StorageModel::Services {});
    CloudDrives drives(storage, &defaults, services);
    CloudLocationSection section(drives, storage);
    section.show();
    ASSERT_TRUE(pumpSectionUntil([&] { return section.setUp().size() == 4; }));
    QApplication::processEvents();
    const KitLabel* name = nullptr;
    for (const KitLabel* l : section.findChildren<KitLabel*>())
        if (l->fullText() == QString::fromStdString(account.name))
            name = l;
    ASSERT_TRUE(name);
    // What the tooltip shows: rich text is rendered, plain text shown as it is.
    const QString tip = name->toolTip();
    QTextDocument tipShown;
    if (Qt::mightBeRichText(tip))
        tipShown.setHtml(tip);
    else
        tipShown.setPlainText(tip);
    EXPECT_EQ(tipShown.toPlainText(), QString::fromStdString(account.name));

    drives.connectCloud(CloudService::oneDrive);
    ASSERT_TRUE(pumpSectionUntil([&] { return !drives.cloudConnecting() && drives.cloudMessage(); }));
    QApplication::processEvents();
    EXPECT_EQ(drives.cloudMessageService(), CloudService::oneDrive);
    const auto notes = section.findChildren<KitLabel*>(QStringLiteral("cloud-service-message"));
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes[0]->fullText(), QStringLiteral("Sign-in didn't finish: Refused by you"));
    // In OneDrive's row, in place of "Not connected."; no second copy under the list.
    QWidget* row = notes[0]->parentWidget();
    while (row && !texts(*row).contains(QStringLiteral("OneDrive")))
        row = row->parentWidget();
    ASSERT_TRUE(row);
    EXPECT_FALSE(texts(*row).contains(QStringLiteral("Not connected.")));
    EXPECT_FALSE(texts(*row).contains(QStringLiteral("Dropbox")));
    EXPECT_EQ(texts(section).count(QStringLiteral("Sign-in didn't finish: Refused by you")), 1);

    // A message about everything goes back under the list.
    drives.disconnectCloud(account);
    ASSERT_TRUE(pumpSectionUntil([&] { return drives.cloudAccounts().empty(); }));
    QApplication::processEvents();
    EXPECT_FALSE(drives.cloudMessageService());
    EXPECT_TRUE(section.findChildren<KitLabel*>(QStringLiteral("cloud-service-message")).isEmpty());
}

// Asking the keyring loads its libraries and wakes its service: the section asks once it
// is drawn, or at once when cloud accounts are kept, and shows what it was told either way.
TEST(CloudLocationSection, TheKeyringIsAskedOnceTheListIsDrawnOrAtOnceWithAccounts)
{
    for (const bool withAccount : { false, true }) {
        SCOPED_TRACE(withAccount ? "with an account" : "without accounts");
        test::TempDir dir;
        UserDefaults defaults(dir / "defaults.json");
        if (withAccount)
            defaults.set("storageCloudAccounts",
                encodeAccountList({ CloudAccount { CloudService::dropbox, "dbid:1", "ana@example.com", std::nullopt, std::nullopt } }, {}));
        auto items = std::make_shared<test::MemoryCloudItems>();
        CloudDrives::Services services;
        services.store = test::memoryCloudStore(items);
        services.store.saveCredentials(CloudService::oneDrive, CloudCredentials { "one-id", "" });
        auto asked = std::make_shared<std::atomic<int>>(0);
        services.store.load = [load = services.store.load, asked](const std::string& name) {
            ++*asked;
            return load(name);
        };
        // The keyring is read where it is asked, so "not asked yet" needs no waiting.
        services.runDetached = [](std::function<void()> work) { work(); };
        StorageModel::Options options;
        options.home = dir.path().string();
        StorageModel storage(options, StorageModel::Services {});
        CloudDrives drives(storage, &defaults, services);

        CloudLocationSection section(drives, storage);
        EXPECT_EQ(*asked > 0, withAccount);
        section.show();
        ASSERT_TRUE(pumpSectionUntil([&] { return section.setUp().size() == 4; }));
        EXPECT_TRUE(section.setUp().at(CloudService::oneDrive));
        QApplication::processEvents();
        EXPECT_EQ(texts(section).count(QStringLiteral("Needs a client ID before it can connect.")), 3);
    }
}

// A sign-in that the keyring ended is said even where its row no longer counts the
// service as set up: the keyring that would not answer then hides the stored client ID too.
TEST(CloudLocationSection, ASignInFailureStaysInSightWhenItsRowIsNotSetUp)
{
    test::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    auto items = std::make_shared<test::MemoryCloudItems>();
    CloudDrives::Services services;
    services.store = test::memoryCloudStore(items);
    services.store.saveCredentials(CloudService::box, CloudCredentials { "box-id", "box-secret" });
    StorageModel::Options options;
    options.home = dir.path().string();
    StorageModel storage(options, StorageModel::Services {});
    CloudDrives drives(storage, &defaults, services);
    CloudLocationSection section(drives, storage);
    section.show();
    ASSERT_TRUE(pumpSectionUntil([&] { return section.setUp().size() == 4; }));
    ASSERT_TRUE(section.setUp().at(CloudService::box));

    // The keyring service goes away before "Connect…" is clicked.
    items->unavailable = true;
    drives.connectCloud(CloudService::box);
    ASSERT_TRUE(pumpSectionUntil([&] { return !drives.cloudConnecting() && drives.cloudMessage(); }));
    const QString said = QString::fromStdString(*drives.cloudMessage());
    EXPECT_EQ(said.toStdString(), CloudError::keyringUnavailable().what());

    // The list is drawn again (the window opened anew, or the settings saved): Box now
    // reads as not set up, and the reason must still be on screen, once.
    for (const bool anew : { false, true }) {
        SCOPED_TRACE(anew ? "a new list" : "the settings saved");
        std::unique_ptr<CloudLocationSection> other;
        CloudLocationSection* shown = &section;
        if (anew) {
            other = std::make_unique<CloudLocationSection>(drives, storage);
            other->show();
            shown = other.get();
        } else {
            drives.saveCredentials({});
        }
        ASSERT_TRUE(pumpSectionUntil([&] {
            return shown->setUp().size() == 4 && !shown->setUp().at(CloudService::box);
        }));
        QApplication::processEvents();
        EXPECT_EQ(texts(*shown).count(said), 1);
    }
}

} // namespace
} // namespace tarnel
