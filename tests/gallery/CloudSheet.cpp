#include "cloud/CloudError.h" // before any Qt header
#include "GallerySheet.h"

#include "ui/cloud/CloudSetupSheet.h"
#include "ui/kit/TextScale.h"

#include <QObject>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

CloudSetupSheet* cloudSheet(const CloudSetupSheet::Credentials& stored, const std::optional<std::string>& problem)
{
    CloudSetupSheet::Source source;
    source.redirectURI = "http://localhost:53682/tarnel-oauth";
    auto* sheet = new CloudSetupSheet(source);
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
    TextScale::shared().setValue(1.3);
    auto* sheet = cloudSheet(filledCredentials(), CloudError::keyringUnavailable().what());
    QObject::connect(sheet, &QObject::destroyed, [] { TextScale::shared().setValue(1.0); });
    return sheet;
}

const GallerySheetRegistration emptySheet({ QStringLiteral("cloud-setup-empty"), emptySetup });
const GallerySheetRegistration filledSheet({ QStringLiteral("cloud-setup-filled"), filledSetup });
const GallerySheetRegistration scaledSheet({ QStringLiteral("cloud-setup-scaled"), scaledSetup });

} // namespace
