/*
 * Builds the mascot's animation clips in code, paints them as sprite sheets and describes them in
 * a JSON manifest. tarnelArtClips turns joint angles into lists of poses, and renderTarnelSheet
 * gives each pose a cell where drawPose places SVG parts through nested painter transforms.
 * writeTarnelRig runs the whole job, sheets first and manifest last, and both use the same clip
 * list and column rule so that they agree. The walk and climb distances come from the same limb
 * lengths and angles as the poses, so changing a constant moves art and manifest together.
 */
#include "ui/mascot/TarnelRigArt.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <map>
#include <memory>

namespace tarnel::test {

namespace {

using Pose = TarnelPose;
using Eyes = TarnelPose::Eyes;
using Tool = TarnelPose::Tool;

constexpr double Pi = 3.14159265358979323846;
// Sets the walk's bob, the hip height in drawPose and the walk distance, so it has to match the
// leg art or the soles leave the ground.
constexpr double LegLength = 13.0;  // hip joint to sole
constexpr double ArmLength = 10.0;  // shoulder to hand centre
constexpr double WalkSwing = 26.0;  // degrees each way
// An arm at 0 hangs straight down and at 180 points straight up; positive angles swing it forward,
// toward +x.
constexpr double ClimbLow = 100.0, ClimbHigh = 180.0; // arm reach while climbing

// Frame n would equal frame 0, so a loop of n frames closes without a doubled frame. With n = 8,
// frame 2 gives 1 and frame 6 gives -1.
double wave01(int i, int n) { return std::sin(2 * Pi * i / n); }

// n poses from a to b (both included when n > 1), every field eased linearly.
std::vector<Pose> between(const Pose& a, const Pose& b, int n)
{
    std::vector<Pose> poses;
    for (int i = 0; i < n; ++i) {
        // A single pose is b itself; the general formula would divide by zero.
        const double u = n == 1 ? 1.0 : double(i) / (n - 1);
        auto mix = [u](double x, double y) { return x + (y - x) * u; };
        // Fields not mixed below, such as eyes and tool, switch whole at the midpoint. The middle
        // of three poses has u = 0.5 and already takes them from b. A new numeric field jumps the
        // same way unless it is mixed here.
        Pose p = u < 0.5 ? a : b;
        p.dx = mix(a.dx, b.dx);
        p.dy = mix(a.dy, b.dy);
        p.lean = mix(a.lean, b.lean);
        p.headTilt = mix(a.headTilt, b.headTilt);
        p.armBack = mix(a.armBack, b.armBack);
        p.armFront = mix(a.armFront, b.armFront);
        p.legBack = mix(a.legBack, b.legBack);
        p.legFront = mix(a.legFront, b.legFront);
        p.squash = mix(a.squash, b.squash);
        p.turn = mix(a.turn, b.turn);
        p.lookX = mix(a.lookX, b.lookX);
        p.lookY = mix(a.lookY, b.lookY);
        p.toolAngle = mix(a.toolAngle, b.toolAngle);
        poses.push_back(p);
    }
    return poses;
}

Pose stand() { return {}; }

// Positive dy is down. At the full 26 degrees a sole reaches only 13 * cos 26 = 11.7 below the
// hip, so the body sinks 1.3 to keep it on the ground; with the legs together the body rises 0.6.
Pose walkPose(int i, int n)
{
    Pose p;
    const double s = wave01(i, n);
    p.legFront = WalkSwing * s;
    p.legBack = -WalkSwing * s;
    // Each arm swings against the leg on its own side.
    p.armFront = -22 * s;
    p.armBack = 22 * s;
    // Lowest with the legs spread, highest as they pass.
    p.dy = LegLength * (1 - std::cos(WalkSwing * s * Pi / 180)) - 0.6 * std::abs(std::cos(2 * Pi * i / n));
    p.lean = 5;
    p.lookX = 1.0;
    return p;
}

Pose climbPose(int i, int n)
{
    Pose p;
    const double s = wave01(i, n);
    // The arms mirror each other around 140 degrees with 40 to either side, so one hand reaches up
    // while the other pulls down.
    const double mid = (ClimbLow + ClimbHigh) / 2, half = (ClimbHigh - ClimbLow) / 2;
    p.armFront = mid + half * s;
    p.armBack = mid - half * s;
    p.legFront = 35 + 25 * s;
    p.legBack = 35 - 25 * s;
    p.lean = 8;
    p.dy = -1.2 * std::abs(s);
    p.lookX = 0.8;
    p.lookY = -0.8;
    return p;
}

Pose slidePose(double shake)
{
    Pose p;
    p.armFront = 165;
    p.armBack = 150;
    p.legFront = 18;
    p.legBack = 8;
    p.lean = 6;
    p.dx = shake;
    p.lookX = 0.6;
    p.lookY = 0.9;
    return p;
}

// The tool angle is measured from the arm, so the tool turns along with the hand as the arm
// swings.
Pose toolPose(Tool tool, double arm, double toolAngle, double lean)
{
    Pose p;
    p.tool = tool;
    p.armFront = arm;
    p.toolAngle = toolAngle;
    p.lean = lean;
    p.armBack = 20;
    p.lookX = 1.0;
    p.lookY = 0.3;
    return p;
}

// Droop runs from 0, head up, to 1, head sunk by 14 degrees. The hips drop 5 points and the legs
// stretch forward almost level.
Pose sitPose(double droop, Eyes eyes)
{
    Pose p;
    p.dy = 5;
    p.legFront = 80;
    p.legBack = 70;
    p.armFront = 25;
    p.armBack = 15;
    p.headTilt = 14 * droop;
    p.lean = -4;
    p.eyes = eyes;
    p.lookY = 0.6 * droop;
    return p;
}

// Both legs swing the same way and the body follows by a fifth: a swing of 14 puts the legs at 24
// and 8 and turns the body 2.8 degrees.
Pose dangleBase(double swing)
{
    Pose p;
    p.armFront = 150;
    p.armBack = 140;
    p.legFront = 10 + swing;
    p.legBack = -6 + swing;
    p.turn = swing * 0.2;
    p.eyes = Eyes::wide;
    p.lookY = -0.8;
    p.dy = 2;
    return p;
}

std::vector<Pose> cycle(Pose (*make)(int, int), int n)
{
    std::vector<Pose> poses;
    for (int i = 0; i < n; ++i)
        poses.push_back(make(i, n));
    return poses;
}

std::vector<Pose> concat(std::vector<Pose> a, const std::vector<Pose>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Draws one SVG part with its pivot at the painter's origin.
class Parts {
public:
    explicit Parts(const QString& dir)
        : m_dir(dir) { }

    void draw(QPainter& painter, const QString& name, QPointF pivot)
    {
        // A renderer is loaded on first use and kept by name, so both legs share one and a sheet
        // parses each SVG once however many frames it has.
        auto& renderer = m_renderers[name];
        if (!renderer)
            renderer = std::make_unique<QSvgRenderer>(m_dir + QLatin1Char('/') + name + QStringLiteral(".svg"));
        // Drawing at the view box's own size makes one SVG unit one painter unit, which is why
        // pivots can be given in SVG units.
        const QSizeF size = renderer->viewBoxF().size();
        renderer->render(&painter, QRectF(-pivot, size));
    }

private:
    QString m_dir;
    std::map<QString, std::unique_ptr<QSvgRenderer>> m_renderers;
};

// Paint order is depth: back leg, back arm, front leg, body, head, then tool and front arm. Moving
// a call changes what covers what.
void drawPose(QPainter& painter, Parts& parts, const Pose& pose)
{
    // The feet point of the 76-point frame is (38, 70); the hips are 13 points above it.
    painter.save();
    painter.translate(38 + pose.dx, 70 + pose.dy);
    // The turn pivots on a point 30 above the feet, so a dangling figure swings from its upper
    // body.
    painter.translate(0, -30);
    painter.rotate(pose.turn);
    painter.translate(0, 30);
    // The scale is centred on the feet, so a squash lowers the head and leaves the soles in place.
    // Width makes up 0.6 of the lost height: 0.86 widens the figure to 1.084.
    painter.scale(1 + (1 - pose.squash) * 0.6, pose.squash);
    // From here the origin is the hip joint. The shift follows the scale so that the leg length is
    // squashed too.
    painter.translate(0, -LegLength);

    auto limb = [&](const QString& name, QPointF joint, double angle, QPointF pivot) {
        painter.save();
        painter.translate(joint);
        // Painter angles run clockwise on screen, so the sign is flipped to make positive angles
        // swing a hanging limb forward.
        painter.rotate(-angle);
        parts.draw(painter, name, pivot);
        painter.restore();
    };
    const QPointF legPivot(4, 1.5), armPivot(3.5, 2);

    limb(QStringLiteral("leg"), { -2.5, 0 }, pose.legBack, legPivot);

    // Lean turns the upper body about the hips and must not reach the legs. It is undone after the
    // back arm and applied again once the front leg is painted between them.
    painter.save();
    painter.rotate(pose.lean);
    const QPointF backShoulder(-6.5, -15), frontShoulder(6.0, -15);
    limb(QStringLiteral("arm"), backShoulder, pose.armBack, armPivot);
    painter.restore();

    limb(QStringLiteral("leg"), { 2.5, 0 }, pose.legFront, legPivot);

    painter.save();
    painter.rotate(pose.lean);
    parts.draw(painter, QStringLiteral("body"), { 12, 20 });

    // Head, eyes and what floats above it.
    painter.save();
    painter.translate(0, -17);
    painter.rotate(pose.headTilt);
    parts.draw(painter, QStringLiteral("head"), { 16, 26 });
    for (double eyeX : { -3.3, 4.2 }) {
        const QPointF eye(eyeX, -10.5);
        painter.save();
        painter.translate(eye);
        if (pose.eyes == Eyes::closed) {
            parts.draw(painter, QStringLiteral("eye-closed"), { 2.5, 3 });
        } else {
            // The enlargement still applies to the pupil, so its look offset grows by 1.15 too. A
            // closed eye has no pupil and ignores the look.
            if (pose.eyes == Eyes::wide)
                painter.scale(1.15, 1.15);
            parts.draw(painter, QStringLiteral("eye"), { 2.5, 3 });
            painter.translate(pose.lookX, pose.lookY);
            parts.draw(painter, QStringLiteral("pupil"), { 1.5, 1.5 });
        }
        painter.restore();
    }
    if (pose.bang)
        parts.draw(painter, QStringLiteral("bang"), { 2.5, 38 });
    for (int z = 0; z < pose.zs; ++z) {
        painter.save();
        // The letters are a third of a rise apart and wrap at 1. With zRise 0.75 the second is at
        // 0.75 + 0.33 = 1.08, so it starts again near the bottom at 0.08.
        const double rise = std::fmod(pose.zRise + z / 3.0, 1.0);
        painter.translate(10 + z * 3 + rise * 4, -28 - rise * 12);
        painter.scale(0.7 + rise * 0.5, 0.7 + rise * 0.5);
        parts.draw(painter, QStringLiteral("z"), { 3, 3 });
        painter.restore();
    }
    painter.restore();

    // The front arm with its tool in the hand.
    painter.save();
    painter.translate(frontShoulder);
    painter.rotate(-pose.armFront);
    if (pose.tool != Tool::none) {
        painter.save();
        // Moves to the hand at the end of the arm. The tool is painted before the arm, so the arm
        // covers it where they overlap.
        painter.translate(0, ArmLength);
        painter.rotate(-90 - pose.toolAngle);
        if (pose.tool == Tool::wrench)
            parts.draw(painter, QStringLiteral("wrench"), { 4, 15 });
        else
            parts.draw(painter, QStringLiteral("hammer"), { 6, 15 });
        painter.restore();
    }
    parts.draw(painter, QStringLiteral("arm"), armPivot);
    painter.restore();

    painter.restore(); // lean
    painter.restore();
}

} // namespace

// Transition clips borrow frames from the loops they join: climbIn ends on climb's first frame and
// slideStart begins on its second. Changing a loop's frame count means changing the count in those
// calls as well.
std::vector<TarnelArtClip> tarnelArtClips()
{
    std::vector<TarnelArtClip> clips;
    auto add = [&](const char* name, bool loop, std::vector<Pose> poses) {
        clips.push_back({ QString::fromLatin1(name), loop, std::move(poses) });
    };
    const Pose still = stand();

    add("idle", true, { still });
    add("walk", true, cycle(walkPose, 8));
    {
        Pose half = walkPose(1, 8);
        // Only limbs and bob are halved, the front leg from 18.4 to 9.2 degrees; lean and look are
        // already those of the stride.
        half.legFront *= 0.5; half.legBack *= 0.5; half.armFront *= 0.5; half.armBack *= 0.5; half.dy *= 0.5;
        add("walkIn", false, { still, half, walkPose(1, 8) });
    }
    add("climb", true, cycle(climbPose, 6));
    add("climbIn", false, between(still, climbPose(0, 6), 3));
    add("slideStart", false, between(climbPose(1, 6), slidePose(0), 3));
    add("slide", true, { slidePose(-0.6), slidePose(0.6) });
    {
        Pose squat = still;
        squat.squash = 0.86;
        squat.armFront = 40;
        squat.armBack = 35;
        add("slideLand", false, { slidePose(0), squat, still });
    }
    for (Tool tool : { Tool::wrench, Tool::hammer }) {
        const bool hammer = tool == Tool::hammer;
        const double high = hammer ? 125 : 95, low = hammer ? 35 : 55;
        Pose ready = toolPose(tool, high, hammer ? -20 : 10, 6);
        std::vector<Pose> enter = between(toolPose(tool, 10, 80, 0), ready, 3);
        // Three poses go down and one comes back, and the loop itself returns to ready. The hammer
        // arm runs 125, 80, 35, 80 and the wrench arm 95, 75, 55, 75. The enter clip ends on
        // ready, so the stroke follows without a jump.
        std::vector<Pose> stroke = concat(between(ready, toolPose(tool, low, hammer ? 10 : -25, 10), 3),
            { toolPose(tool, (high + low) / 2, hammer ? -5 : -5, 8) });
        add(hammer ? "hammerEnter" : "repairEnter", false, enter);
        add(hammer ? "hammerStroke" : "repairStroke", true, stroke);
    }
    {
        Pose up = still;
        up.headTilt = -12;
        up.lookY = -1.2;
        up.lookX = 0.4;
        // The clip stops at the far end of the glance and holds no way back to standing.
        add("glanceUp", false, between(still, up, 3));
        Pose down = still;
        down.headTilt = 12;
        down.lookY = 1.1;
        down.lookX = 0.8;
        add("glanceDown", false, between(still, down, 3));
    }
    {
        std::vector<Pose> around;
        for (double look : { -1.0, -0.2, 1.1, 0.4 }) {
            Pose p = still;
            p.lookX = look;
            p.headTilt = look * -4;
            around.push_back(p);
        }
        add("lookAround", false, around);
    }
    {
        Pose half = still;
        half.eyes = Eyes::closed;
        half.lookY = 0.5;
        Pose almost = still;
        almost.lookY = 0.9;
        add("blink", false, { almost, half, almost });
    }
    {
        std::vector<Pose> scan;
        for (int i = 0; i < 8; ++i) {
            Pose p = still;
            p.armFront = 150;
            p.lean = -3;
            // The absolute sine repeats every half turn, so frame 8 would match frame 0 and the
            // loop closes. The pupils stay between -1 and 1.2.
            p.lookX = -1.0 + 2.2 * std::abs(std::sin(Pi * i / 8 + 0.3));
            p.headTilt = -6 + 4 * std::sin(2 * Pi * i / 8);
            p.lookY = -0.4;
            scan.push_back(p);
        }
        add("scan", true, scan);
    }
    {
        std::vector<Pose> wave;
        for (int i = 0; i < 6; ++i) {
            Pose p = still;
            // The first frame brings the arm up to 90 degrees; the other five sample two full
            // swings around 165, giving about 165, 176, 148, 182 and 154.
            p.armFront = i == 0 ? 90 : 165 + 18 * std::sin(2 * Pi * (i - 1) / 5 * 2);
            p.headTilt = -4;
            p.lookX = 0.9;
            wave.push_back(p);
        }
        add("wave", false, wave);
    }
    {
        Pose jump = still;
        jump.dy = -7;
        jump.armFront = 70;
        jump.armBack = -60;
        jump.legFront = 12;
        jump.legBack = -10;
        jump.eyes = Eyes::wide;
        Pose land = still;
        land.squash = 0.9;
        land.eyes = Eyes::wide;
        add("startle", false, { still, jump, land, still });
    }
    {
        std::vector<Pose> alarm;
        for (int i = 0; i < 4; ++i) {
            Pose p = still;
            p.bang = i > 0;
            // The arms take turns at their high position: 150 and 160 on even frames, 170 and 140
            // on odd ones, when the body also hops 4 points.
            p.armFront = 150 + (i % 2) * 20;
            p.armBack = 140 + ((i + 1) % 2) * 20;
            p.dy = i % 2 ? -4 : 0;
            p.eyes = Eyes::wide;
            alarm.push_back(p);
        }
        add("alarm", false, alarm);
    }
    // Gives standing, then droop 0.3, 0.7 and 1. The eyes close only on the last pose, which nap
    // and napWake both start from.
    add("napDown", false, concat(between(still, sitPose(0.3, Eyes::open), 2), { sitPose(0.7, Eyes::open), sitPose(1, Eyes::closed) }));
    {
        std::vector<Pose> nap;
        for (int i = 0; i < 4; ++i) {
            Pose p = sitPose(1, Eyes::closed);
            // Breathing runs through 1, 1.02, 1 and 0.98, while zRise moves a quarter per frame
            // and is back at its start when the loop wraps.
            p.squash = 1 + 0.02 * std::sin(2 * Pi * i / 4);
            p.zs = 3;
            p.zRise = i / 4.0;
            nap.push_back(p);
        }
        add("nap", true, nap);
    }
    {
        Pose stretch = sitPose(0, Eyes::closed);
        stretch.armFront = 170;
        stretch.armBack = 160;
        stretch.headTilt = -8;
        Pose awake = sitPose(0, Eyes::open);
        add("napWake", false, { sitPose(1, Eyes::closed), stretch, awake });
    }
    {
        Pose a = still;
        a.armFront = 150;
        a.armBack = 130;
        a.legFront = 30;
        a.legBack = -20;
        a.eyes = Eyes::wide;
        a.lookY = -0.8;
        Pose b = a;
        b.armFront = 130;
        b.armBack = 155;
        b.legFront = -15;
        b.legBack = 25;
        add("fall", true, { a, b });
    }
    {
        Pose squat = still;
        squat.squash = 0.82;
        squat.armFront = 50;
        squat.armBack = 45;
        Pose rebound = still;
        rebound.squash = 1.04;
        // Only the middle of the three blended poses is used, with squash (0.82 + 1.04) / 2 =
        // 0.93.
        add("land", false, { squat, between(squat, rebound, 3)[1], rebound, still });
    }
    {
        std::vector<Pose> dangle;
        // The swing goes 0, 14, 0, -14. Starting at 0 matches the last pose of dangleLift.
        for (int i = 0; i < 4; ++i)
            dangle.push_back(dangleBase(14 * std::sin(2 * Pi * i / 4)));
        add("dangle", true, dangle);
        add("dangleLift", false, between(still, dangleBase(0), 3));
    }
    return clips;
}

// At most four cells a row and at least one column, even for an empty clip, so the division in
// renderTarnelSheet is valid.
int tarnelArtColumns(const TarnelArtClip& clip)
{
    return std::max(1, std::min(static_cast<int>(clip.poses.size()), 4));
}

// Fills cells row by row and needs columns above zero. Six frames in four columns round up to two
// rows, and the last two cells stay transparent.
QImage renderTarnelSheet(const TarnelArtClip& clip, const QString& partsDir, int columns)
{
    const int frames = static_cast<int>(clip.poses.size());
    const int rows = std::max(1, (frames + columns - 1) / columns);
    QImage sheet(columns * TarnelArtCell, rows * TarnelArtCell, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted.
    sheet.fill(Qt::transparent);
    Parts parts(partsDir);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < frames; ++i) {
        painter.save();
        painter.translate((i % columns) * TarnelArtCell, (i / columns) * TarnelArtCell);
        // The clip is set after the move to the cell and before the scale, so it is in sheet
        // pixels. It keeps a raised arm or tool from painting into the neighbouring cell.
        painter.setClipRect(QRect(0, 0, TarnelArtCell, TarnelArtCell));
        // Poses are laid out in a 76-point frame whatever the cell size in pixels.
        painter.scale(TarnelArtCell / 76.0, TarnelArtCell / 76.0);
        drawPose(painter, parts, clip.poses[static_cast<size_t>(i)]);
        painter.restore();
    }
    painter.end();
    return sheet;
}

// Gives 4 * 13 * sin 26, about 22.8 points. Moving the figure this far per pass of the walk loop
// keeps the standing foot from sliding.
double tarnelWalkCycleDistance()
{
    // The stance foot sweeps from one extreme to the other each stride; a cycle holds two.
    return 2 * (2 * LegLength * std::sin(WalkSwing * Pi / 180));
}

// The hand is 1.74 above the shoulder at 100 degrees and 10 above it at 180, a pull of 8.26, so a
// cycle climbs about 16.53 points.
double tarnelClimbCycleDistance()
{
    // Each hand pulls down by its reach once per cycle, so the body rises twice that reach.
    auto handY = [](double angle) { return ArmLength * std::cos(angle * Pi / 180); };
    return 2 * std::abs(handY(ClimbLow) - handY(ClimbHigh));
}

// Entries keep the order of tarnelArtClips and take their columns from the function writeTarnelRig
// uses, so a reader can find frame i at column i % columns and row i / columns.
QByteArray tarnelRigManifest()
{
    QJsonArray clips;
    for (const TarnelArtClip& clip : tarnelArtClips()) {
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), clip.name);
        entry.insert(QStringLiteral("frames"), static_cast<int>(clip.poses.size()));
        entry.insert(QStringLiteral("columns"), tarnelArtColumns(clip));
        entry.insert(QStringLiteral("frameSize"), TarnelArtCell);
        entry.insert(QStringLiteral("loop"), clip.loop);
        clips.append(entry);
    }
    QJsonObject root;
    root.insert(QStringLiteral("frameSize"), TarnelArtCell);
    // Distances are rounded to two decimals.
    root.insert(QStringLiteral("walkCycleDistancePoints"), std::round(tarnelWalkCycleDistance() * 100) / 100);
    root.insert(QStringLiteral("climbCycleDistancePoints"), std::round(tarnelClimbCycleDistance() * 100) / 100);
    root.insert(QStringLiteral("clips"), clips);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Stops at the first sheet that cannot be saved and returns false, leaving earlier sheets on disk.
// The manifest comes last, so it is written only after all sheets were saved.
bool writeTarnelRig(const QString& partsDir, const QString& outDir)
{
    // The result is not checked here; a folder that could not be created shows up as a failed save
    // below.
    QDir().mkpath(outDir);
    for (const TarnelArtClip& clip : tarnelArtClips()) {
        const QImage sheet = renderTarnelSheet(clip, partsDir, tarnelArtColumns(clip));
        if (!sheet.save(outDir + QStringLiteral("/TarnelClip-%1.png").arg(clip.name)))
            return false;
    }
    QFile manifest(outDir + QStringLiteral("/TarnelRig.json"));
    return manifest.open(QIODevice::WriteOnly | QIODevice::Truncate) && manifest.write(tarnelRigManifest()) > 0;
}

} // namespace tarnel::test
