/*
 * Loads the mascot's animation frames from a JSON manifest and PNG sheets and answers questions
 * about their pixels. A rig is complete or absent: load gives up when the manifest or a single
 * frame fails. One rig is shared by the process and built on the first call of shared(), which
 * preloadShared can move to a pool thread; setSharedPixelRatio has an effect only before that. The
 * pixel queries fill caches from const methods without a lock, so one rig must not be queried from
 * several threads at once.
 */
#include "ui/mascot/TarnelRigClips.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <limits>

// Stands outside the namespace because Q_INIT_RESOURCE declares an external function, which inside
// tarnel would be a different name and fail to link.
static void initMascotResources()
{
    Q_INIT_RESOURCE(mascot);
}

namespace tarnel {

namespace {

// JSON numbers arrive as doubles: 512.0 is accepted, 512.5 is not. The range is checked before the
// cast, since converting a double that does not fit an int is undefined.
std::optional<int> rigInteger(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(number);
}

std::optional<double> rigNumber(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// Looks directly under root first, then in its Tarnel folder. An empty string means that neither
// exists.
QString rigResource(const QString& root, const QString& name)
{
    const QString atRoot = root + QLatin1Char('/') + name;
    if (QFile::exists(atRoot))
        return atRoot;
    const QString inFolder = root + QStringLiteral("/Tarnel/") + name;
    if (QFile::exists(inFolder))
        return inFolder;
    return {};
}

} // namespace

// One missing or mistyped field, even in a single clip, rejects the whole manifest; unknown keys
// are ignored.
std::optional<TarnelRigClips::Manifest> TarnelRigClips::decodeManifest(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    Manifest manifest;
    const auto frameSize = rigInteger(root, "frameSize");
    const auto walk = rigNumber(root, "walkCycleDistancePoints");
    const auto climb = rigNumber(root, "climbCycleDistancePoints");
    const QJsonValue clips = root.value(QLatin1String("clips"));
    if (!frameSize || !walk || !climb || !clips.isArray())
        return std::nullopt;
    manifest.frameSize = *frameSize;
    manifest.walkCycleDistancePoints = *walk;
    manifest.climbCycleDistancePoints = *climb;
    for (const QJsonValue& entry : clips.toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        const QJsonObject object = entry.toObject();
        const QJsonValue name = object.value(QLatin1String("name"));
        const QJsonValue loop = object.value(QLatin1String("loop"));
        const auto frames = rigInteger(object, "frames");
        const auto columns = rigInteger(object, "columns");
        const auto size = rigInteger(object, "frameSize");
        if (!name.isString() || !loop.isBool() || !frames || !columns || !size)
            return std::nullopt;
        // Outside the format, and a cut by zero columns would divide by zero.
        if (*frames < 0 || (*frames > 0 && (*columns <= 0 || *size <= 0)))
            return std::nullopt;
        manifest.clips.push_back({ name.toString().toStdString(), *frames, *columns, *size, loop.toBool() });
    }
    return manifest;
}

std::unique_ptr<TarnelRigClips> TarnelRigClips::load(const QString& root, double pixelRatio)
{
    const QString manifestPath = rigResource(root, QStringLiteral("TarnelRig.json"));
    if (manifestPath.isEmpty())
        return nullptr;
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto manifest = decodeManifest(file.readAll());
    if (!manifest)
        return nullptr;
    std::unique_ptr<TarnelRigClips> rig(new TarnelRigClips);
    for (const Clip& clip : manifest->clips) {
        const QString sheetPath = rigResource(root, QStringLiteral("TarnelClip-%1.png").arg(QString::fromStdString(clip.name)));
        if (sheetPath.isEmpty())
            return nullptr;
        QImage sheet(sheetPath);
        if (sheet.isNull())
            return nullptr;
        sheet = sheet.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        std::vector<QImage> frames;
        frames.reserve(static_cast<size_t>(clip.frames));
        for (int i = 0; i < clip.frames; ++i) {
            // Cells run left to right, then down: with 5 columns of size 100, frame 7 is in column
            // 2, row 1, and starts at (200, 100).
            const QRect cell((i % clip.columns) * clip.frameSize, (i / clip.columns) * clip.frameSize, clip.frameSize,
                clip.frameSize);
            if (!sheet.rect().contains(cell))
                continue; // a cut outside the sheet yields no image
            // On a screen of ratio 1 or less the frames are stored at half size, 153 becoming 76.
            // A frame of size 1 is left alone, as its half would be 0. In both branches copy()
            // makes the frame independent of the sheet.
            if (pixelRatio <= 1 && clip.frameSize > 1) {
                const int side = clip.frameSize / 2;
                frames.push_back(sheet.copy(cell).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            } else {
                frames.push_back(sheet.copy(cell));
            }
        }
        // A skipped cell shows up here as a short count and fails the load, so callers can rely on
        // the manifest's frame numbers.
        if (static_cast<int>(frames.size()) != clip.frames)
            return nullptr;
        rig->m_frames[clip.name] = std::move(frames);
    }
    // Moved only now because the loop above reads the clips from it.
    rig->m_manifest = std::move(*manifest);
    return rig;
}

namespace {
// Atomic because the pool thread that builds the rig and other threads both use them.
std::atomic<bool> rigLoaded { false };
std::atomic<double> rigPixelRatio { 2 };
}

void TarnelRigClips::setSharedPixelRatio(double ratio)
{
    rigPixelRatio = ratio;
}

// The local static is built once even when several threads call together; the others wait for it.
// A failed load is kept too, so the result stays null for the life of the process and is not tried
// again.
const TarnelRigClips* TarnelRigClips::shared()
{
    static const std::unique_ptr<TarnelRigClips> rig = [] {
        initMascotResources();
        auto loaded = load(QStringLiteral(":"), rigPixelRatio);
        // Set after a failed load as well: it tells that loading was tried, not that there is a
        // rig.
        rigLoaded = true;
        return loaded;
    }();
    return rig.get();
}

bool TarnelRigClips::sharedIsLoaded()
{
    return rigLoaded;
}

// The callback is queued to the receiver's thread and also runs when loading failed, so it must be
// ready for a null shared().
void TarnelRigClips::preloadShared(QObject* receiver, std::function<void()> ready)
{
    QPointer<QObject> target(receiver);
    QThreadPool::globalInstance()->start([target, ready = std::move(ready)] {
        shared();
        if (target)
            QMetaObject::invokeMethod(target, [target, ready] {
                if (target)
                    ready();
            }, Qt::QueuedConnection);
    });
}

// The pointer leads into the rig's own frames and must not outlive it. An unknown clip or an index
// out of range gives null.
const QImage* TarnelRigClips::image(const std::string& clip, int index) const
{
    auto found = m_frames.find(clip);
    if (found == m_frames.end() || index < 0 || index >= static_cast<int>(found->second.size()))
        return nullptr;
    return &found->second[static_cast<size_t>(index)];
}

int TarnelRigClips::frameCount(const std::string& clip) const
{
    auto found = m_frames.find(clip);
    return found == m_frames.end() ? 0 : static_cast<int>(found->second.size());
}

// Shrinks or stretches the image to a square of MapEdge cells with one alpha byte each, row by
// row. The cache key changes when an image's pixels do, so an altered copy gets a map of its own.
// A null image gives a map of zeros.
const std::vector<uint8_t>& TarnelRigClips::alphaMap(const QImage& image) const
{
    auto cached = m_alphaMaps.find(image.cacheKey());
    if (cached != m_alphaMaps.end())
        return cached->second;
    std::vector<uint8_t> map(static_cast<size_t>(MapEdge * MapEdge), 0);
    if (!image.isNull()) {
        const QImage alpha = image.scaled(MapEdge, MapEdge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_Alpha8);
        // Copied line by line because QImage may pad its lines, while the map has no gaps.
        for (int row = 0; row < MapEdge; ++row) {
            const uchar* line = alpha.constScanLine(row);
            std::copy(line, line + MapEdge, map.begin() + row * MapEdge);
        }
    }
    return m_alphaMaps.emplace(image.cacheKey(), std::move(map)).first->second;
}

// Measured in map cells, not image pixels. A cell with the faintest alpha counts.
QRect TarnelRigClips::visibleBounds(const QImage& image) const
{
    auto cached = m_visibleBounds.find(image.cacheKey());
    if (cached != m_visibleBounds.end())
        return cached->second;
    const auto& map = alphaMap(image);
    QRect bounds;
    for (int row = 0; row < MapEdge; ++row)
        for (int column = 0; column < MapEdge; ++column)
            if (map[static_cast<size_t>(row * MapEdge + column)] > 0)
                bounds |= QRect(column, row, 1, 1);
    // One cell of margin is added and cut off at the map's border: columns 10 to 20 and rows 0 to
    // 30 become 9 to 21 and 0 to 31. A fully transparent image keeps its empty rectangle.
    if (!bounds.isEmpty())
        bounds = bounds.adjusted(-1, -1, 1, 1) & QRect(0, 0, MapEdge, MapEdge);
    return m_visibleBounds.emplace(image.cacheKey(), bounds).first->second;
}

// Finds the highest row that any frame of the clip reaches with alpha above OpaqueAlpha: first
// rows of 12, 9 and 11 give 9. An unknown clip, or one with no such cell, gives 8.
double TarnelRigClips::topInset(const std::string& clip) const
{
    auto found = m_frames.find(clip);
    if (found == m_frames.end())
        return 8.0;
    int best = MapEdge;
    for (const QImage& frame : found->second) {
        const auto& map = alphaMap(frame);
        // Rows from best downwards cannot improve the result, so later frames are searched only
        // above it.
        for (int row = 0; row < std::min(best, MapEdge); ++row) {
            const auto begin = map.begin() + row * MapEdge;
            if (std::any_of(begin, begin + MapEdge, [](uint8_t a) { return a > OpaqueAlpha; })) {
                best = row;
                break;
            }
        }
    }
    return best == MapEdge ? 8.0 : static_cast<double>(best);
}

} // namespace tarnel
