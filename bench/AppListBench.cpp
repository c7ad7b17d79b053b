// The app list's and the inspector's costs on the main thread: one update of the processes list
// of 2,000 processes (filter, sort, hold, rows, layout and paint) without and with a search that
// lifts the bound (at the top of the page and scrolled to its end), the same for the apps list,
// and painting the inspector's 30-day chart of 2,880 points.
#include "support/OverviewSample.h"

#include "platform/UserDefaults.h"
#include "ui/apps/AppListCard.h"
#include "ui/kit/AreaChart.h"
#include "ui/kit/Palette.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

using namespace tarnel;
using namespace tarnel::sample;

namespace {

// 2,000 processes in 160 apps, a few hundred listening ports; `variant` moves the figures the way
// consecutive samples do.
Snapshot bigSnapshot(int variant)
{
    Snapshot s = sampleSnapshot(0, false);
    s.apps.clear();
    s.date = currentDate() + std::chrono::seconds(variant);
    int pid = 1000;
    for (int a = 0; a < 160; ++a) {
        AppUsage app;
        app.identity.id = "org.example.app" + std::to_string(a);
        app.identity.name = "Example Application " + std::to_string(a);
        app.identity.kind = a % 10 == 0 ? AppIdentity::Kind::tool : AppIdentity::Kind::app;
        const int count = a == 0 ? 410 : 10 + (a % 5);
        for (int p = 0; p < count && pid < 3000; ++p, ++pid) {
            ProcessUsage process;
            process.pid = pid;
            process.name = (p % 3 ? "worker-" : "helper-") + std::to_string(p);
            process.path = "/usr/lib/example" + std::to_string(a) + "/" + process.name;
            process.cpu = 0.001 * ((pid * 7 + variant * 13) % 97);
            process.memory = uint64_t(1 + (pid * 31 + variant) % 400) << 20;
            process.diskRead = 1000.0 * ((pid + variant) % 11);
            app.add(process);
            if (pid % 9 == 0)
                s.ports[pid] = { 3000 + pid % 500 };
        }
        s.apps.push_back(app);
    }
    s.processCount = 2000;
    return s;
}

struct Window {
    OverviewWorld world;
    std::vector<Snapshot> samples;
    QWidget top;
    QScrollArea* scroll;
    AppListCard* card;

    explicit Window(ListMode mode)
    {
        for (int i = 0; i < 8; ++i)
            samples.push_back(bigSnapshot(i));
        world.model->setSnapshot(samples.front());
        world.preferences->defaults().set("listMode", std::string(listModeRawValue(mode)));
        // As the main window holds it: in a scrolling page, a window's height of it on screen.
        auto* layout = new QVBoxLayout(&top);
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        card = new AppListCard(*world.model, *world.preferences, Metric::cpu);
        column->addWidget(card);
        column->addStretch(1);
        scroll->setWidget(page);
        layout->addWidget(scroll);
        top.resize(900, 800);
        top.show();
        QApplication::processEvents();
    }

    void update(int i)
    {
        world.model->setSnapshot(samples[std::size_t(i) % samples.size()]);
        QApplication::processEvents(); // layout, then paint what changed
    }
};

// One sample's update of the processes list: the 8 ms goal per update. 0: the first 60 rows;
// 1: a search lifts the bound (1,280 rows); 2: the same, scrolled to the end of the page.
void processesUpdate(benchmark::State& state)
{
    Window window(ListMode::processes);
    if (state.range(0)) {
        // Their first showing is made before timing starts.
        window.card->setSearch("worker");
        QApplication::processEvents();
    }
    if (state.range(0) == 2) {
        window.scroll->verticalScrollBar()->setValue(window.scroll->verticalScrollBar()->maximum());
        QApplication::processEvents();
    }
    int i = 0;
    for (auto _ : state)
        window.update(++i);
    state.counters["built"] = double(window.card->processRows().size());
}
BENCHMARK(processesUpdate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Scrolling through a searched list of 1,280 processes, a page at a time: what a wheel or the
// scroll bar costs while the rows come into sight.
void processesScroll(benchmark::State& state)
{
    Window window(ListMode::processes);
    window.card->setSearch("worker");
    QApplication::processEvents();
    QScrollBar* bar = window.scroll->verticalScrollBar();
    for (auto _ : state) {
        const int next = bar->value() + bar->pageStep();
        bar->setValue(next > bar->maximum() ? 0 : next);
        QApplication::processEvents();
    }
}
BENCHMARK(processesScroll)->Unit(benchmark::kMillisecond);

// The same update without layout and paint: the list's own work.
void processesRefreshOnly(benchmark::State& state)
{
    Window window(ListMode::processes);
    if (state.range(0))
        window.card->setSearch("worker");
    int i = 0;
    for (auto _ : state)
        window.world.model->setSnapshot(window.samples[std::size_t(++i) % window.samples.size()]);
}
BENCHMARK(processesRefreshOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void processesLayoutOnly(benchmark::State& state)
{
    Window window(ListMode::processes);
    int i = 0;
    for (auto _ : state) {
        window.world.model->setSnapshot(window.samples[std::size_t(++i) % window.samples.size()]);
        QApplication::processEvents();
    }
}
BENCHMARK(processesLayoutOnly)->Unit(benchmark::kMillisecond);

// The apps list with its busiest app open; 1: a search lifts the bound (160 apps).
void appsUpdate(benchmark::State& state)
{
    Window window(ListMode::apps);
    window.card->toggle("org.example.app0");
    if (state.range(0)) {
        window.card->setSearch("example");
        QApplication::processEvents();
    }
    int i = 0;
    for (auto _ : state)
        window.update(++i);
    state.counters["built"] = double(window.card->appRows().size());
}
BENCHMARK(appsUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The inspector's 30-day chart: 2,880 points of 15-minute buckets, painted within 16 ms.
void thirtyDayChart(benchmark::State& state)
{
    AreaChart chart(Palette::cpu(), [](double v) { return QString::number(v); });
    std::vector<SeriesPoint> points;
    const Date end = currentDate();
    for (int i = 0; i < 2880; ++i)
        points.push_back({ end - std::chrono::seconds(900 * (2880 - i)), 0.5 + 0.4 * std::sin(i / 40.0) });
    chart.setPoints(points);
    chart.setDomain(AreaChart::Domain { end - std::chrono::seconds(2'592'000), end });
    chart.resize(480, 150);
    chart.show();
    QApplication::processEvents();
    for (auto _ : state)
        chart.repaint();
}
BENCHMARK(thirtyDayChart)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
