#include "ui/kit/AppIconLookup.h"

#include "base/AtomicFile.h"
#include "base/SerialQueue.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QRegularExpression>


namespace tarnel {

namespace {

constexpr std::size_t MaxEntryBytes = 64 * 1024;
constexpr std::size_t MaxIconBytes = 4 * 1024 * 1024;
const std::string ToolKey = "tool";

std::optional<std::string> readEntry(const std::string& path)
{
    // A pipe in an entry's place would block the open; only regular files are read.
    return readFilePrefix(path, MaxEntryBytes);
}

QIcon resolveThemeIcon(const std::string& value)
{
    QString name = QString::fromStdString(value);
    QIcon icon = QIcon::fromTheme(name);
    // Some entries name their icon with a file extension, which theme names never carry.
    static const QRegularExpression extension(QStringLiteral("\\.(png|svg|xpm)$"));
    if (icon.isNull() && name.contains(extension))
        icon = QIcon::fromTheme(name.remove(extension));
    return icon;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

} // namespace

AppIconLookup::AppIconLookup()
    : AppIconLookup(readEntry, resolveThemeIcon)
{
}

AppIconLookup::AppIconLookup(ReadEntry read, ResolveIcon resolve)
    : m_read(std::move(read))
    , m_resolve(std::move(resolve))
    , m_worker(std::make_unique<SerialQueue>("com.brimwell.tarnel.icons"))
{
}

AppIconLookup::~AppIconLookup()
{
    // Reads still queued finish first; their answers, posted to this object, go with it.
    m_worker->shutdown();
}

AppIconLookup& AppIconLookup::shared()
{
    static AppIconLookup lookup;
    // Icons must not outlive the application object: drop them while it goes down.
    static const bool registered = (qAddPostRoutine([] { shared().clear(); }), true);
    (void)registered;
    return lookup;
}

void AppIconLookup::clear()
{
    ++m_generation;
    m_cache.clear();
    m_withoutIcon.clear();
    m_pending.clear();
}

AppIconLookup::Found AppIconLookup::readIcon(const std::optional<std::string>& iconValue)
{
    Found found;
    if (!iconValue || iconValue->empty())
        return found;
    if (iconValue->front() != '/') {
        if (iconValue->find('/') == std::string::npos)
            found.themeName = *iconValue;
        return found;
    }
    // Read here, from a regular file only: QIcon(path) would open it whenever it is
    // painted, and a pipe named there would stop the painting for good.
    const auto bytes = readFilePrefix(*iconValue, MaxIconBytes + 1);
    QImage image;
    if (bytes && bytes->size() <= MaxIconBytes
        && image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size())))
        found.image = std::move(image);
    return found;
}

void AppIconLookup::answer(uint64_t generation, const std::string& path, Found found)
{
    // Asked before a clear(): what it found may no longer hold.
    if (generation != m_generation)
        return;
    m_pending.erase(path);
    QIcon icon;
    if (found.image)
        icon = QIcon(QPixmap::fromImage(*found.image));
    else if (found.themeName)
        icon = m_resolve(*found.themeName);
    if (icon.isNull())
        m_withoutIcon.insert(path);
    else
        m_cache.emplace(path, icon);
    emit iconReady(QString::fromStdString(path));
}

std::optional<std::string> AppIconLookup::desktopEntryIcon(std::string_view text)
{
    bool inEntry = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "Icon")
            continue;
        std::string_view value = trimmed(line.substr(equals + 1));
        if (value.empty())
            return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<QIcon> AppIconLookup::icon(const std::optional<std::string>& bundlePath, AppIdentity::Kind kind)
{
    switch (kind) {
    case AppIdentity::Kind::tool: {
        if (auto cached = m_cache.find(ToolKey); cached != m_cache.end())
            return cached->second;
        // A theme without the icon is asked once: each ask looks for its files on disk.
        if (m_withoutIcon.contains(ToolKey))
            return std::nullopt;
        QIcon generic = m_resolve("application-x-executable");
        if (generic.isNull()) {
            m_withoutIcon.insert(ToolKey);
            return std::nullopt;
        }
        m_cache.emplace(ToolKey, generic);
        return generic;
    }
    case AppIdentity::Kind::system:
        return std::nullopt;
    case AppIdentity::Kind::app:
        break;
    }
    if (!bundlePath)
        return std::nullopt;
    const std::string& path = *bundlePath;
    if (m_withoutIcon.contains(path))
        return std::nullopt;
    if (auto cached = m_cache.find(path); cached != m_cache.end())
        return cached->second;
    if (m_pending.contains(path))
        return std::nullopt;
    m_pending.insert(path);
    // The lookup outlives its worker (the destructor waits for it), so the answer can be
    // posted to it; Qt drops the answer if the lookup is gone by then.
    m_worker->async([this, read = m_read, path, generation = m_generation] {
        std::optional<std::string> iconValue;
        if (auto text = read(path))
            iconValue = desktopEntryIcon(*text);
        Found found = readIcon(iconValue);
        QMetaObject::invokeMethod(
            this, [this, generation, path, found = std::move(found)]() mutable { answer(generation, path, std::move(found)); },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

} // namespace tarnel
