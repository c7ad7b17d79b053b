// The mascot's costs on the main thread: a lane path over a wide overview (goal: under 5 ms on
// 12 and 24 cards), the figures the stage keeps him clear of at each of its evaluations (goal:
// under 0.1 ms on 12 cards showing 80 figures), one playback tick of a walking mascot (goal:
// under 2 ms) and loading the rig.
#include "ui/mascot/TarnelLanes.h"
#include "ui/mascot/TarnelRigClips.h"
#include "ui/mascot/TarnelSpriteView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace tarnel;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "MascotBench";
    static char* argv[] = { name, nullptr };
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Cards in rows of three with uneven heights, so the lanes do not line up.
std::vector<TarnelSurface> cards(int count)
{
    std::vector<TarnelSurface> surfaces;
    for (int i = 0; i < count; ++i) {
        TarnelSurface s;
        s.id = std::to_string(i);
        const double height = 150 + (i % 4) * 17;
        s.bounds = QRectF(20 + (i % 3) * 360, 20 + (i / 3) * 230, 340, height);
        surfaces.push_back(s);
    }
    return surfaces;
}

void lanePathAcross(benchmark::State& state)
{
    const auto surfaces = cards(static_cast<int>(state.range(0)));
    const QSizeF viewport(1100, 20 + (state.range(0) / 3 + 1) * 230);
    for (auto _ : state) {
        const TarnelLaneGrid grid = TarnelLanes::laneGrid(surfaces, viewport);
        const QPointF from(surfaces.front().bounds.center().x(), surfaces.front().bounds.bottom() + 6);
        const QPointF to(surfaces.back().bounds.center().x(), surfaces.back().bounds.bottom() + 6);
        benchmark::DoNotOptimize(TarnelLanes::lanePath(grid, from, to));
    }
}
BENCHMARK(lanePathAcross)->Arg(12)->Arg(24)->Unit(benchmark::kMillisecond);

// Seven figures in each card, in rows down to its bottom, as the overview shows them: every lane
// runs under some, so each card's clear places are looked for and the figures in the way let go.
void figuresKeptClear(benchmark::State& state)
{
    const auto surfaces = cards(12);
    std::vector<QRectF> figures;
    for (const auto& s : surfaces)
        for (int i = 0; i < 7; ++i)
            figures.emplace_back(s.bounds.left() + 14 + (i % 3) * 104, s.bounds.top() + 14 + (i / 3) * 46, 96, 40);
    figures.resize(80);
    const QSizeF viewport(1100, 960);
    for (auto _ : state)
        benchmark::DoNotOptimize(TarnelLanes::keptClear(surfaces, viewport, figures));
}
BENCHMARK(figuresKeptClear)->Unit(benchmark::kMicrosecond);

void walkingTick(benchmark::State& state)
{
    application();
    QWidget stage;
    stage.resize(1100, 960);
    stage.show();
    QApplication::processEvents();
    double seconds = 100;
    TarnelSpriteView::Environment env;
    env.rig = TarnelRigClips::shared();
    env.clock = [&seconds] { return seconds; };
    env.seed = 1;
    TarnelSpriteView sprite(env, &stage);
    const auto surfaces = cards(12);
    TarnelSegment walk;
    walk.action = TarnelAction::walk;
    walk.from = QPointF(64, surfaces[0].bounds.bottom() + 6);
    walk.to = QPointF(1000, walk.from.y());
    walk.duration = 23;
    sprite.play({ { walk }, std::nullopt, std::nullopt, 0.0 });
    QApplication::processEvents();
    if (!sprite.isVisible())
        state.SkipWithError("the sprite is not shown");
    for (auto _ : state) {
        // 60 frames a second along the walk, over and over.
        seconds += 0.016;
        if (seconds > 122)
            seconds = 100;
        sprite.tick();
        QApplication::processEvents(); // paints the old and the new sprite rectangle
    }
}
BENCHMARK(walkingTick)->Unit(benchmark::kMicrosecond);

void rigLoad(benchmark::State& state)
{
    application();
    TarnelRigClips::shared(); // registers the resources
    for (auto _ : state)
        benchmark::DoNotOptimize(TarnelRigClips::load(QStringLiteral(":")));
    const auto rig = TarnelRigClips::load(QStringLiteral(":"));
    qint64 bytes = 0;
    for (const char* clip : { "idle", "walk", "walkIn", "climb", "climbIn", "slideStart", "slide", "slideLand",
             "repairEnter", "repairStroke", "hammerEnter", "hammerStroke", "glanceUp", "glanceDown", "lookAround", "blink",
             "scan", "wave", "startle", "alarm", "napDown", "nap", "napWake", "fall", "land", "dangle", "dangleLift" })
        for (int i = 0; i < rig->frameCount(clip); ++i)
            bytes += rig->image(clip, i)->sizeInBytes();
    state.counters["frameBytes"] = static_cast<double>(bytes);
}
BENCHMARK(rigLoad)->Unit(benchmark::kMillisecond);

} // namespace
