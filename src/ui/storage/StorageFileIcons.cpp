#include "ui/storage/StorageFileIcons.h"


#include <QFile>
#include <QMimeDatabase>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace tarnel {

namespace {
// Rows are rebuilt per scan; a long session should not keep every path it ever showed.
constexpr size_t KeptPaths = 50000;
}

StorageFileIcons& StorageFileIcons::shared()
{
    static auto* icons = new StorageFileIcons;
    return *icons;
}

QIcon StorageFileIcons::icon(const std::string& path)
{
    auto found = m_typeOfPath.find(path);
    if (found != m_typeOfPath.end()) {
        auto icon = m_iconOfType.find(found->second);
        return icon == m_iconOfType.end() ? QIcon() : icon->second;
    }
    m_typeOfPath.emplace(path, QString());
    m_waiting.push_back(path);
    if (!m_lookupScheduled) {
        m_lookupScheduled = true;
        QTimer::singleShot(0, this, [this] { lookUp(); });
    }
    return {};
}

void StorageFileIcons::lookUp()
{
    m_lookupScheduled = false;
    std::vector<std::string> paths = std::move(m_waiting);
    m_waiting.clear();
    if (paths.empty())
        return;
    QThreadPool::globalInstance()->start([this, paths = std::move(paths)] {
        QMimeDatabase types;
        std::vector<std::pair<std::string, TypeIcon>> found;
        found.reserve(paths.size());
        for (const auto& path : paths) {
            const QMimeType type = types.mimeTypeForFile(QFile::decodeName(QByteArray::fromStdString(path)));
            found.push_back({ path, { type.iconName(), type.genericIconName() } });
        }
        // The icons object lives for the whole run, so the hand-back can always land.
        QMetaObject::invokeMethod(this, [this, found = std::move(found)] { store(found); }, Qt::QueuedConnection);
    });
}

void StorageFileIcons::store(const std::vector<std::pair<std::string, TypeIcon>>& found)
{
    if (m_typeOfPath.size() > KeptPaths)
        m_typeOfPath.clear();
    for (const auto& [path, type] : found) {
        m_typeOfPath[path] = type.name;
        if (!m_iconOfType.count(type.name))
            m_iconOfType.emplace(type.name, iconOfType(type));
    }
    emit iconsChanged();
}

QIcon StorageFileIcons::iconOfType(const TypeIcon& type)
{
    if (QIcon::hasThemeIcon(type.name))
        return QIcon::fromTheme(type.name);
    if (QIcon::hasThemeIcon(type.generic))
        return QIcon::fromTheme(type.generic);
    // Without a themed icon each view draws its own symbol in its own colours: a folder's
    // or a document's, which a one-colour bundled glyph here could not tell apart.
    return {};
}

} // namespace tarnel
