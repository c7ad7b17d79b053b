// The Menu Bar settings page open while the model takes one snapshot a second: the main
// thread's time per snapshot for the page's ten status-item renders (goal: under 4 ms),
// beside the same snapshot with the page closed, so the difference is the page's own.
// (The History page's figure is HistoryCoverageBench's.)
#include "ui/settings/SettingsFixture.h"

#include "ui/settings/MenuBarSettings.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace tarnel;

namespace {

QApplication& settingsBenchApplication()
{
    static int argc = 1;
    static char name[] = "SettingsPagesBench";
    static char* argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the widgets the benchmarks keep in statics outlive main, and tearing
    // the application down under them crashes at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The snapshot of the n-th second: the figures move as a working machine's do.
Snapshot secondSnapshot(int64_t n)
{
    Snapshot s = panelfixture::busySnapshot();
    s.date = s.date + std::chrono::seconds(n);
    s.cpu.user = 0.05 + 0.01 * double(n % 60);
    s.memory.app += uint64_t(n % 97) << 20;
    s.network.inRate = 1e5 * double(n % 13);
    s.disk.writeRate = 3e5 * double(n % 7);
    return s;
}

// shown: 1 with the Menu Bar page open (its refresh, renders and painting), 0 with it
// closed (the model's own work on a snapshot, which the page's figure leaves out).
// The page at the window's width over a model that has had its first snapshot.
struct MenuBarPageWorld {
    settingsfixture::SettingsWorld world;
    std::unique_ptr<MenuBarSettings> page;

    explicit MenuBarPageWorld(bool shown)
    {
        settingsBenchApplication();
        world.show(secondSnapshot(0));
        page = std::make_unique<MenuBarSettings>(*world.context);
        page->resize(640, 900);
        if (shown)
            page->show();
        QCoreApplication::processEvents();
    }
};

void BM_MenuBarPagePerSnapshot(benchmark::State& state)
{
    MenuBarPageWorld w(state.range(0) != 0);
    int64_t n = 1;
    for (auto _ : state) {
        w.world.show(secondSnapshot(n++));
        // The pictures repainted, as the window would before the next second.
        QCoreApplication::processEvents();
    }
    state.counters["renders_per_refresh"] = w.page->rendersPerRefresh();
}
BENCHMARK(BM_MenuBarPagePerSnapshot)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The page's refresh alone: the ten renders and the cards' texts, without painting.
void BM_MenuBarPageRefresh(benchmark::State& state)
{
    MenuBarPageWorld w(true);
    for (auto _ : state)
        w.page->refresh();
    state.counters["renders_per_refresh"] = w.page->rendersPerRefresh();
}
BENCHMARK(BM_MenuBarPageRefresh)->Unit(benchmark::kMillisecond);

} // namespace
