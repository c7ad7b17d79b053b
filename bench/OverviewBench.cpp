// The overview's share of a publish on the main thread: 300 apps, 30 insights,
// every live series full, the pane shown at 1200 × 900 and painted. The goal
// is at most 8 ms per publish.
#include "support/OverviewSample.h"

#include "ui/main/MainPanes.h"
#include "ui/main/OverviewView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using namespace tarnel;
using namespace tarnel::sample;

QApplication& application()
{
    static int argc = 1;
    static char name[] = "OverviewBench";
    static char* argv[] = { name, nullptr };
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

enum class Painting { none, whole, onScreen };

void publishes(benchmark::State& state, Painting paint)
{
    application();
    OverviewWorld world;
    Snapshot snapshot = sampleSnapshot(300, true);
    feed(*world.model, snapshot, 300);
    world.model->setInsights(sampleInsights(30));
    OverviewView view(*world.model, *world.preferences);
    view.resize(1200, 900);
    view.show();
    QApplication::processEvents();
    QImage canvas(view.size(), QImage::Format_ARGB32_Premultiplied);
    int second = 0;
    for (auto _ : state) {
        // A new sample: other figures, the apps in another order.
        ++second;
        snapshot.date += std::chrono::seconds(1);
        snapshot.cpu.user = 0.2 + (second % 10) * 0.03;
        snapshot.memory.app += 1 << 20;
        std::rotate(snapshot.apps.begin(), snapshot.apps.begin() + 1, snapshot.apps.end() - 1);
        world.model->appendLive(snapshot.cpu.user + snapshot.cpu.system, LiveKey::cpu, snapshot);
        if (paint == Painting::onScreen) // the memory card's bars move on too, as on a machine at work
            world.model->appendLive(double(snapshot.memory.app + snapshot.memory.wired + snapshot.memory.compressed),
                LiveKey::memory, snapshot);
        world.model->setSteadyApps(snapshot.apps);
        world.model->setSnapshot(snapshot);
        world.model->setRevision(world.model->revision() + 1);
        QApplication::processEvents(); // the coalesced refresh and the layout
        if (paint == Painting::whole) {
            QPainter painter(&canvas);
            view.render(&painter);
        } else if (paint == Painting::onScreen) {
            QApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        }
    }
}

// The views brought up to date and laid out.
void OverviewRebuildOnPublish(benchmark::State& state) { publishes(state, Painting::none); }
// The same and the whole pane painted, as a window on screen would be.
void OverviewRebuildAndPaint(benchmark::State& state) { publishes(state, Painting::whole); }
// The same with the pane as a window repaints it: only what changed, into its backing store.
void OverviewPublishOnScreen(benchmark::State& state) { publishes(state, Painting::onScreen); }
BENCHMARK(OverviewRebuildOnPublish)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(OverviewRebuildAndPaint)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(OverviewPublishOnScreen)->Unit(benchmark::kMillisecond)->MinTime(3);

} // namespace
