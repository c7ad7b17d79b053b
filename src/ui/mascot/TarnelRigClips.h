#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The mascot's artwork as the program sees it: the manifest "TarnelRig.json" and one sheet
// "TarnelClip-NAME.png" per clip, cut once into frame images. Every other part of the mascot
// names a frame by clip and index. Read-only after loading, except for the alpha-map cache;
// main thread only.
class TarnelRigClips {
public:
    struct Clip {
        std::string name;
        int frames = 0;
        int columns = 1;
        int frameSize = 0;
        bool loop = false;
    };
    struct Manifest {
        int frameSize = 0;
        double walkCycleDistancePoints = 0;
        double climbCycleDistancePoints = 0;
        std::vector<Clip> clips;
    };
    struct Key {
        std::string clip;
        int index = 0;
        bool operator==(const Key&) const = default;
    };

    // Every key required with its exact JSON type; unknown keys ignored. A clip with negative
    // frames, or with frames but no columns or no cell size, is not a manifest either.
    static std::optional<Manifest> decodeManifest(const QByteArray& json);

    // Loads the rig from a resource root ("TarnelRig.json" at the root, else in its subfolder
    // "Tarnel"; sheets likewise). All or nothing: one bad clip and there is no rig.
    // The sheets are drawn for a pixel ratio of 2 (76-point frames in cells of 152 pixels). For a
    // pixelRatio of 1 or less the frames are kept at half their cell size, smoothed once here as
    // each frame is when drawn at that ratio: a quarter of the memory, the same pixels on screen
    // and the same maps.
    static std::unique_ptr<TarnelRigClips> load(const QString& root, double pixelRatio = 2);
    // The highest pixel ratio the shared rig will be drawn at, set before it is first loaded (the
    // program's screens); 2 until set. A screen of a higher ratio added later gets the frames
    // scaled up, softer but whole.
    static void setSharedPixelRatio(double ratio);
    // The program's rig from its compiled-in resources, loaded once on first use; null when
    // loading failed (no retry).
    static const TarnelRigClips* shared();
    // Whether the shared rig's loading has finished (with or without a rig); shared() then
    // answers at once.
    static bool sharedIsLoaded();
    // Loads the shared rig on a worker thread, so decoding the sheets never holds up a frame, and
    // then calls `ready` on the receiver's thread (not at all when the receiver is gone).
    static void preloadShared(QObject* receiver, std::function<void()> ready);

    const Manifest& manifest() const { return m_manifest; }
    // Null for a clip the rig lacks or an index outside the clip.
    const QImage* image(const std::string& clip, int index) const;
    int frameCount(const std::string& clip) const;
    // 76 × 76 alpha values of a frame, row 0 at the top; computed once per frame image.
    const std::vector<uint8_t>& alphaMap(const QImage& image) const;
    // The smallest rectangle of the 76 × 76 map holding every cell that is not fully clear, a
    // cell wider on each side for the smoothing of the drawn frame; empty for a clear frame.
    QRect visibleBounds(const QImage& image) const;
    // The topmost row holding an opaque cell (alpha above 60) over all frames of a clip, in 76ths;
    // 8 when the clip is missing or has none.
    double topInset(const std::string& clip) const;

    static constexpr int MapEdge = 76;
    static constexpr int OpaqueAlpha = 60;

private:
    TarnelRigClips() = default;

    Manifest m_manifest;
    std::map<std::string, std::vector<QImage>> m_frames;
    mutable std::map<qint64, std::vector<uint8_t>> m_alphaMaps;
    mutable std::map<qint64, QRect> m_visibleBounds;
};

} // namespace tarnel
