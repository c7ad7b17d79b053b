#include "base/MainThread.h"
#include "cloud/CloudDrives.h"
#include "platform/UserDefaults.h"
#include "storage/StorageModel.h"
#include "support/MemoryCloudStore.h"
#include "support/TempDir.h"
#include "ui/cloud/CloudLocationSection.h"
#include "ui/kit/KitLabel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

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

} // namespace
} // namespace tarnel
