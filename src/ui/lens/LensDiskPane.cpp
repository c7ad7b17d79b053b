/*
 * Builds the space lens view by filling its environment with pointers, paths and callbacks drawn
 * from the app model. The storage pointer and the volumes callback refer back to `model`, which
 * must outlive their use.
 */
#include "app/AppModel.h"

#include "ui/lens/LensDiskPane.h"

#include "app/DesktopOpeners.h"
#include "base/XdgDirs.h"
#include "storage/StorageModel.h"
#include "storage/StorageSafety.h"
#include "ui/lens/SpaceLensView.h"

#include <QDesktopServices>
#include <QUrl>


namespace tarnel {

SpaceLensView* makeSpaceLensView(AppModel& model, QWidget* parent)
{
    SpaceLensView::Environment env;
    env.storage = &model.storage();
    env.volumes = [&model] { return model.latest().disk.volumes; };
    env.samples = &model.snapshotChanged();
    env.home = xdg::homeDir().string();
    env.downloads = userDownloadsFolder(env.home);
    env.reveal = [](const std::string& path) { DesktopOpeners::revealInFiles({ path }); };
    env.openURL = [](const std::string& link) {
        const QUrl url(QString::fromStdString(link));
        // Links with another scheme, such as http or file, are dropped without a message.
        if (url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    };
    return new SpaceLensView(std::move(env), parent);
}

} // namespace tarnel
