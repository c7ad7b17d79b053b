/*
 * Turns a path into drag data and a drop back into a path. Both directions work on raw bytes, so a
 * file name that is not valid UTF-8 survives the trip.
 */
#include "ui/storage/StorageItemDrag.h"

#include "app/DesktopOpeners.h"
#include "storage/StoragePaths.h"

#include <QMimeData>
#include <QUrl>

namespace tarnel {
namespace {

// Refuses an embedded zero byte and any path that normalizedPath would change, rather than
// repairing it.
std::optional<std::string> acceptedPath(const QByteArray& bytes)
{
    std::string path(bytes.constData(), size_t(bytes.size()));
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos || normalizedPath(path) != path)
        return std::nullopt;
    return path;
}

} // namespace

std::unique_ptr<QMimeData> storageItemMimeData(const std::string& path, bool exportsFile)
{
    auto data = std::make_unique<QMimeData>();
    const QByteArray raw(path.data(), qsizetype(path.size()));
    data->setData(StorageItemMimeType, raw);
    if (exportsFile) {
        data->setData("text/uri-list", DesktopOpeners::fileAddress(path).toLatin1() + "\r\n");
    }
    return data;
}

std::optional<std::string> storageItemPath(const QMimeData& data)
{
    // When the private type is present it settles the result: a refused path does not fall back to
    // the URL list.
    if (data.hasFormat(StorageItemMimeType))
        return acceptedPath(data.data(StorageItemMimeType));
    if (!data.hasFormat("text/uri-list"))
        return std::nullopt;
    const QByteArray list = data.data("text/uri-list");
    for (const QByteArray& line : list.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(trimmed, QUrl::StrictMode);
        if (!url.isValid() || !url.isLocalFile() || !(url.host().isEmpty() || url.host() == "localhost"))
            return std::nullopt;
        return acceptedPath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    }
    return std::nullopt;
}

} // namespace tarnel
