/*
 * Builds four gallery pictures of the cloud storage screens: the setup sheet empty, filled in, and
 * enlarged with an error, plus the cloud part of the location list. The setup builders share
 * cloudSheet() and vary the credentials and problem they hand it, while the location list needs a
 * holder that owns the models behind its section. The builders ignore the appearance they are
 * given, because main() has set the application palette before it calls them.
 */
#include "cloud/CloudError.h" // before any Qt header
#include "GallerySheet.h"

#include "cloud/CloudDrives.h"
#include "platform/UserDefaults.h"
#include "storage/StorageModel.h"
#include "ui/cloud/CloudLocationSection.h"
#include "ui/cloud/CloudSetupSheet.h"
#include "ui/kit/TextScale.h"

#include <QObject>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

CloudSetupSheet* cloudSheet(const CloudSetupSheet::Credentials& stored, const std::optional<std::string>& problem)
{
    CloudSetupSheet::Source source;
    source.redirectURI = "http://127.0.0.1:53682/tarnel-oauth";
    auto* sheet = new CloudSetupSheet(source);
    // Replaces whatever window type the constructor chose with the plain default, before render()
    // shows the sheet.
    sheet->setWindowFlags(Qt::Widget);
    sheet->setStored(stored, problem);
    return sheet;
}

CloudSetupSheet::Credentials filledCredentials()
{
    return {
        { CloudService::dropbox, { "k3v9x2m0q8w1lz7", "" } },
        { CloudService::googleDrive,
            { "418276093512-9c1hq0v2b7n4k6m8p3r5t7w9y1a3c5e7.apps.googleusercontent.com", "GOCSPX-a7Bq2kLm9Xz4Rt6Vw8Yp" } },
        { CloudService::oneDrive, { "4f1c2e8a-9b3d-4c7e-a2f1-0d9e8b7c6a5f", "" } },
    };
}

QWidget* emptySetup(Appearance)
{
    return cloudSheet({}, std::nullopt);
}

QWidget* filledSetup(Appearance)
{
    return cloudSheet(filledCredentials(), std::nullopt);
}

// At text scale 1.3, with the keyring out of reach.
QWidget* scaledSetup(Appearance)
{
    // Set before the sheet is built, so its fonts and layout start out at the larger scale.
    TextScale::shared().setValue(1.3);
    auto* sheet = cloudSheet(filledCredentials(), CloudError::keyringUnavailable().what());
    // The scale is shared by the whole process, and --all renders the sheets one after another.
    // Resetting it when the sheet is destroyed keeps 1.3 in force through the grab, which happens
    // after this function returns, and gives the next sheet 1.0 again.
    QObject::connect(sheet, &QObject::destroyed, [] { TextScale::shared().setValue(1.0); });
    return sheet;
}

// The location list's cloud section: a connected account with a long address and its quota,
// a service set up without an account, and two that still need a client ID.
class CloudSectionHolder : public QWidget {
public:
    CloudSectionHolder()
        : defaults(std::filesystem::path(dir.path().toStdString()) / "defaults.json")
        , storage(storageOptions(dir), StorageModel::Services {})
    {
        // Written before CloudDrives receives the defaults, so the accounts are there from its
        // first read. The second account has no quota figures, which covers the case of unknown
        // space.
        defaults.set("storageCloudAccounts",
            encodeAccountList({ CloudAccount { CloudService::dropbox, "dbid:1",
                                    "ada.lovelace-analytical-engine@example-university.edu", 2'000'000'000'000, 1'234'000'000'000 },
                                  CloudAccount { CloudService::dropbox, "dbid:2", "team@example.com", std::nullopt, std::nullopt } },
                {}));
        CloudDrives::Services services;
        // Every lookup finds nothing, so the picture does not depend on what is saved on the
        // machine.
        services.store.load = [](const std::string&) { return std::optional<std::string>(); };
        drives = std::make_unique<CloudDrives>(storage, &defaults, services);
        section = new CloudLocationSection(*drives, storage, this);
        section->setSetUp({ { CloudService::dropbox, true }, { CloudService::googleDrive, false },
            { CloudService::oneDrive, true }, { CloudService::box, false } });
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(section);
        setFixedWidth(560);
    }

    // Static because it runs in the constructor's initializer list, while the later members do not
    // exist yet.
    static StorageModel::Options storageOptions(const QTemporaryDir& dir)
    {
        StorageModel::Options options;
        options.home = dir.path().toStdString();
        return options;
    }

    // Members are initialized in this order: the folder must exist before defaults and storage
    // take their paths from it.
    QTemporaryDir dir;
    UserDefaults defaults;
    StorageModel storage;
    std::unique_ptr<CloudDrives> drives;
    CloudLocationSection* section = nullptr;
};

QWidget* cloudLocations(Appearance)
{
    return new CloudSectionHolder;
}

const GallerySheetRegistration locationsSheet({ QStringLiteral("cloud-locations"), cloudLocations });
const GallerySheetRegistration emptySheet({ QStringLiteral("cloud-setup-empty"), emptySetup });
const GallerySheetRegistration filledSheet({ QStringLiteral("cloud-setup-filled"), filledSetup });
const GallerySheetRegistration scaledSheet({ QStringLiteral("cloud-setup-scaled"), scaledSetup });

} // namespace
