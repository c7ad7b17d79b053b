// The status image and the open panel's rebuild on a publish.
#include "app/AppModel.h"
#include "ui/menubar/MenuBarRenderer.h"
#include "ui/panel/MenuBarPanel.h"
#include "ui/panel/PanelFixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>

using namespace tarnel;

namespace {

// Creates the one QApplication on first use and returns it afterwards. Each benchmark that needs
// Qt calls this before touching images or widgets.
QApplication& application()
{
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are static
    // rather than locals of the first call.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = { name, nullptr };
    // Must be set before the constructor, which picks the platform plugin; offscreen needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the views of the benchmarks outlive it otherwise at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

MenuBarValues values()
{
    MenuBarValues v;
    v.ready = true;
    v.cpu = 0.23;
    v.memory = 0.61;
    v.netIn = 1.2e6;
    v.netOut = 35e3;
    v.temperature = 61;
    v.history = { 0.1, 0.5, 0.3, 0.9, 0.2, 0.4, 0.6, 0.7, 0.3, 0.2 };
    return v;
}

// One metric drawn as a single figure, so the list of stacked metrics is empty. The values are
// made before the loop, leaving only the drawing in the timing.
void BM_StatusImageFigure(benchmark::State& state)
{
    application();
    const MenuBarValues v = values();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MenuBarRenderer::render(MenuBarStyle::figure, MenuBarMetric::cpu, {}, true, MenuBarIconChoice::pulse, v, 2));
}
BENCHMARK(BM_StatusImageFigure)->Unit(benchmark::kMicrosecond);

// Differs from BM_StatusImageFigure only in the style and the four metrics, so the gap between the
// two results is the cost of stacking.
void BM_StatusImageStackedFour(benchmark::State& state)
{
    application();
    const MenuBarValues v = values();
    const std::vector stacked { MenuBarMetric::cpu, MenuBarMetric::memory, MenuBarMetric::network,
        MenuBarMetric::temperature };
    for (auto _ : state)
        benchmark::DoNotOptimize(
            MenuBarRenderer::render(MenuBarStyle::stacked, MenuBarMetric::cpu, stacked, true, MenuBarIconChoice::pulse, v, 2));
}
BENCHMARK(BM_StatusImageStackedFour)->Unit(benchmark::kMicrosecond);

// One publish with 300 apps while the panel shows `tab`: the page rebuilt from the model.
void panelRebuild(benchmark::State& state, Pane tab)
{
    application();
    panelfixture::PanelWorld world;
    world.preferences->setPanelTiles({ Pane::cpu, Pane::memory, Pane::disk, Pane::network, Pane::gpu, Pane::battery });
    Snapshot snapshot = panelfixture::busySnapshot();
    snapshot.apps.clear();
    // CPU repeats every 37 apps while memory is different for each: app 40 gets 0.03 and 40 MiB.
    // Many apps therefore tie on CPU.
    for (int i = 0; i < 300; ++i)
        snapshot.apps.push_back(panelfixture::app("App number " + std::to_string(i), 0.01 * (i % 37), uint64_t(i) << 20,
            AppIdentity::Kind::app, 1 + i % 4));
    world.show(snapshot);
    // Chosen before the panel is built, so it opens on the page to be timed.
    world.model->setPanelTab(tab);
    MenuBarPanel panel(*world.model, *world.preferences);
    panel.openAt(QPoint(100, 0));
    // Lets the first layout and paint finish before timing starts.
    QApplication::processEvents();
    for (auto _ : state) {
        panel.rebuildPage();
        QApplication::processEvents(); // the old page goes, the new one lays out
    }
}
// BENCHMARK registers a function that takes only the state, so each page gets a thin wrapper,
// which also gives it its own name in the results.
void BM_PanelRebuildOverview300Apps(benchmark::State& state) { panelRebuild(state, Pane::overview); }
void BM_PanelRebuildMemoryPage300Apps(benchmark::State& state) { panelRebuild(state, Pane::memory); }
BENCHMARK(BM_PanelRebuildOverview300Apps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelRebuildMemoryPage300Apps)->Unit(benchmark::kMillisecond);

} // namespace
