#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <string>
#include <vector>

namespace tarnel {

// Stands in until the desktop openers are linked in: opens the folder that
// holds the first path. The openers' own definition replaces this one.
__attribute__((weak)) void revealInFiles(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return;
    const QFileInfo info(QString::fromStdString(paths.front()));
    QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

} // namespace tarnel
