#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace tarnel::test {

// Our own mascot artwork: the SVG parts in resources/mascot/parts posed per frame from a pose
// table per clip, rendered offscreen into one sheet per clip, with the manifest that describes
// them. The committed resources are this generator's output (see TarnelRigArtTest).
struct TarnelPose {
    double dx = 0, dy = 0;      // whole figure, points
    double lean = 0;            // body about the hips, degrees, forwards positive
    double headTilt = 0;        // degrees, forwards positive
    double armBack = 0, armFront = 0; // degrees forwards from hanging down
    double legBack = 0, legFront = 0;
    double squash = 1;          // vertical scale about the feet
    double turn = 0;            // whole figure about its middle, degrees
    enum class Eyes { open, closed, wide } eyes = Eyes::open;
    double lookX = 0.6, lookY = 0; // pupil offset within the eye
    enum class Tool { none, wrench, hammer } tool = Tool::none;
    double toolAngle = 0;       // relative to the front arm
    int zs = 0;                 // sleeping z's, 0 to 3
    double zRise = 0;           // how far the z's have risen, 0 to 1
    bool bang = false;          // the alarm mark above the head
};

struct TarnelArtClip {
    QString name;
    bool loop = false;
    std::vector<TarnelPose> poses;
};

inline constexpr int TarnelArtCell = 152; // pixels per frame cell: twice the 76-point sprite

std::vector<TarnelArtClip> tarnelArtClips();
QImage renderTarnelSheet(const TarnelArtClip& clip, const QString& partsDir, int columns);
int tarnelArtColumns(const TarnelArtClip& clip);
// Points covered by one full walk cycle (two strides of the planted foot) and one climb cycle.
double tarnelWalkCycleDistance();
double tarnelClimbCycleDistance();
QByteArray tarnelRigManifest();
// Writes every sheet and the manifest into a folder; false when a file could not be written.
bool writeTarnelRig(const QString& partsDir, const QString& outDir);

} // namespace tarnel::test
