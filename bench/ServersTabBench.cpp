// The panel's servers tab on a publish: 40 servers of 10 processes with ten-minute
// histories beside 500 apps. Goals: the tab's main-thread work per sample (derivations,
// relayout and paint) under 4 ms; the server page's two charts painted under 2 ms.
#include "app/AppModel.h"
#include "ui/projects/PanelServers.h"
#include "ui/projects/ServerFigures.h"
#include "ui/projects/ServerHistoryCharts.h"
#include "ui/projects/ServersFixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

using namespace tarnel;
using namespace tarnel::serversfixture;

namespace {

// Qt allows one application object per process, so the widget benchmarks share this one, made on
// the first call. QApplication keeps references to argc and argv, so both are static. The platform
// is chosen at construction, so the variable has to be set before it.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the views of the benchmarks outlive it otherwise at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The index fixes the path and port, while wobble moves only memory figures, so two samples
// describe the same servers with changed numbers. For index 1 the first size is 213 MiB at wobble
// 0 and 216 MiB at wobble 3.
Project bigServer(int index, Date now, uint64_t wobble)
{
    Project p = devServer("/home/dev/Code/project-" + std::to_string(index), { 3000 + index }, (200 + index * 13 + wobble) * MiB,
        now, 30 + index, 300);
    // Counting starts at the processes devServer already made, so the fill stops at ten in total.
    // The added ones name the first process as their parent.
    for (int i = static_cast<int>(p.processes.size()); i < 10; ++i)
        p.processes.push_back(process(p.processes.front().pid + 100 + i, "worker", (10 + i + wobble) * MiB, {}, p.processes.front().pid));
    p.history = history(now, 300, (150 + index + wobble) * MiB, MiB / 4, 0.2, 2);
    // With 40 servers this marks indexes 0, 7, 14, 21, 28 and 35.
    if (index % 7 == 0)
        p.isIdleServer = true;
    return p;
}

Snapshot bigSample(uint64_t wobble)
{
    const Date now = currentDate();
    std::vector<Project> servers;
    for (int i = 0; i < 40; ++i)
        servers.push_back(bigServer(i, now, wobble));
    Snapshot s = serversSnapshot(std::move(servers));
    s.apps.clear();
    // App memory spreads over 5 to 704 MiB: app 20 gets 740 % 700 + 5 = 45 MiB, or 48 MiB at
    // wobble 3.
    for (int i = 0; i < 500; ++i)
        s.apps.push_back(panelfixture::app("app" + std::to_string(i), 0.01 * (i % 9), (5 + (i * 37 + wobble) % 700) * MiB));
    return s;
}

void BM_ServersTabDerivations(benchmark::State& state)
{
    const Snapshot s = bigSample(0);
    for (auto _ : state) {
        auto servers = listeningServers(s.projects);
        benchmark::DoNotOptimize(makeBreakdown(servers, s));
        int leftOver = 0;
        for (const Project& p : servers)
            leftOver += isLeftOver(p) ? 1 : 0;
        benchmark::DoNotOptimize(leftOver);
    }
}
BENCHMARK(BM_ServersTabDerivations)->Unit(benchmark::kMillisecond);

void BM_ServersTabPerSample(benchmark::State& state)
{
    // Widgets can't be constructed before the application exists, so this call comes first.
    application();
    panelfixture::PanelWorld world;
    // Both samples are built ahead, so their construction stays out of the timing. The first
    // iteration publishes samples[1], which differs from the one already shown, and later ones
    // alternate.
    const Snapshot samples[2] = { bigSample(0), bigSample(3) };
    world.show(samples[0], false);
    PanelServers tab(*world.model, *world.preferences);
    tab.resize(356, 700);
    tab.show();
    QApplication::processEvents();
    QImage image(tab.size(), QImage::Format_ARGB32_Premultiplied);
    int turn = 0;
    for (auto _ : state) {
        world.model->setSnapshot(samples[++turn % 2]); // derivations and row updates
        // No event loop runs between iterations, so pending layout requests are delivered by hand.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The painter ends with each iteration, since an image takes only one active painter at a
        // time.
        QPainter painter(&image);
        tab.render(&painter); // relayout and paint of the whole tab
    }
}
BENCHMARK(BM_ServersTabPerSample)->Unit(benchmark::kMillisecond);

// The same sample handling without the paint, to tell the two apart.
void BM_ServersTabFollowOnly(benchmark::State& state)
{
    application();
    panelfixture::PanelWorld world;
    const Snapshot samples[2] = { bigSample(0), bigSample(3) };
    world.show(samples[0], false);
    PanelServers tab(*world.model, *world.preferences);
    tab.resize(356, 700);
    tab.show();
    QApplication::processEvents();
    int turn = 0;
    for (auto _ : state) {
        world.model->setSnapshot(samples[++turn % 2]);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}
BENCHMARK(BM_ServersTabFollowOnly)->Unit(benchmark::kMillisecond);

void BM_ServerPageChartsPaint(benchmark::State& state)
{
    application();
    const Project p = bigServer(1, currentDate(), 0);
    MemoryHistoryChart memory;
    CPUHistoryChart cpu;
    memory.setProject(p, 2.0);
    cpu.setProject(p, 8);
    memory.resize(332, memory.sizeHint().height());
    cpu.resize(332, cpu.sizeHint().height());
    QImage image(332, 200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        memory.render(&painter);
        // Offset by the first chart's height, so the two don't overlap in the shared image.
        cpu.render(&painter, QPoint(0, memory.height()));
    }
}
BENCHMARK(BM_ServerPageChartsPaint)->Unit(benchmark::kMillisecond);

} // namespace
