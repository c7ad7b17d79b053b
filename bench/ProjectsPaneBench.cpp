// The Projects pane's work on the main thread per published sample, and its chip flow's layout.
#include "app/AppModel.h"
#include "ui/kit/Chip.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/Palette.h"
#include "ui/panel/PanelFixture.h"
#include "ui/projects/ProjectsView.h"

#include <benchmark/benchmark.h>

#include <QApplication>

using namespace tarnel;

namespace {

// Two benchmarks time the projects widgets without a display. One passes prebuilt snapshots
// through the model to a shown ProjectsView; the other measures and places forty chips in a
// FlowLayout. Both call application() before they make a widget, because Qt needs a QApplication
// first, and the platform has to be chosen before that object is constructed.
QApplication& application()
{
    // QApplication keeps references to argc and argv, so both are static and last as long as it
    // does.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = { name, nullptr };
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// 200 projects of 15 processes (a server, helpers and a shell), every figure moved a little per sample.
Snapshot sample(int round)
{
    Snapshot snapshot = panelfixture::busySnapshot();
    snapshot.projects.clear();
    for (int p = 0; p < 200; ++p) {
        Project project;
        project.path = "/home/dev/Code/project-" + std::to_string(p);
        project.name = "project-" + std::to_string(p);
        project.kind = "node";
        for (int i = 0; i < 15; ++i) {
            ProjectProcess process;
            // Project p uses pids p * 100 + 2 to p * 100 + 16, so no two projects share one:
            // project 3 has 302 to 316.
            process.pid = p * 100 + i + 2;
            process.name = i == 14 ? "zsh" : "node";
            process.isShell = i == 14;
            if (i == 0)
                process.ports = { 3000 + p };
            // Between 40 and 136 MiB: round 1, process 2 of project 3 gives (7 + 26 + 3) % 97 =
            // 36, so 76 MiB.
            process.memory = (40ull << 20) + static_cast<uint64_t>((round * 7 + i * 13 + p) % 97) * (1ull << 20);
            process.cpu = 0.01 * ((round + i + p) % 9);
            // Depends on the pid alone, so a process keeps its start time while its figures move.
            process.startTicks = 1000 + static_cast<uint64_t>(process.pid);
            project.processes.push_back(process);
        }
        snapshot.projects.push_back(std::move(project));
    }
    return snapshot;
}

void BM_ProjectsPanePerSample(benchmark::State& state)
{
    application();
    panelfixture::PanelWorld world;
    world.show(sample(0), false);
    ProjectsView view(*world.model, *world.preferences);
    view.resize(900, 800);
    view.show();
    view.toggle("/home/dev/Code/project-3");
    // Built ahead so their cost stays out of the timing. Going from round 8 back to 1 still
    // changes every memory and CPU figure.
    std::vector<Snapshot> samples;
    for (int i = 1; i <= 8; ++i)
        samples.push_back(sample(i));
    size_t next = 0;
    for (auto _ : state) {
        world.model->setSnapshot(samples[next++ % samples.size()]);
        QApplication::sendPostedEvents(); // the layout requests the update posts
    }
}
BENCHMARK(BM_ProjectsPanePerSample)->Unit(benchmark::kMillisecond);

void BM_FlowLayoutFortyChips(benchmark::State& state)
{
    application();
    QWidget box;
    auto* flow = new FlowLayout(&box, FlowLayout::trailingChips(5));
    for (int i = 0; i < 40; ++i)
        flow->addWidget(new Chip(QString::number(3000 + i * 37), Palette::projects()));
    int width = 300;
    for (auto _ : state) {
        width = width == 300 ? 301 : 300; // a new width each pass, so nothing is skipped
        benchmark::DoNotOptimize(flow->heightForWidth(width));
        flow->setGeometry(QRect(0, 0, width, 400));
    }
}
BENCHMARK(BM_FlowLayoutFortyChips)->Unit(benchmark::kMicrosecond);

} // namespace
