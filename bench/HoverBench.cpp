// The hover cards' costs on the main thread: one controller tick while a card is shown, building
// a card from a sample of 300 apps, and holding a list of 2,000 rows in place.
#include "app/AppModel.h"
#include "ui/hover/HoverCardView.h"
#include "ui/hover/HoverCards.h"
#include "ui/hover/HoverDetailsCenter.h"
#include "ui/hover/StableOrder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>

using namespace tarnel;

namespace {

// Every row the controller would look at during a tick lies in real, shown windows.
void controllerTick(benchmark::State& state)
{
    QWidget window;
    window.setGeometry(0, 0, 400, 300);
    auto* name = new QWidget(&window);
    name->setGeometry(10, 10, 120, 20);
    QWidget cardWindow;
    cardWindow.setGeometry(420, 0, 320, 400);
    auto* card = new QWidget(&cardWindow);
    card->setGeometry(0, 0, 320, 400);
    window.show();
    cardWindow.show();
    double now = 100;
    // The pointer starts 5 pixels inside the name, so the hover below begins over its anchor.
    QPoint pointer = name->mapToGlobal(QPoint(5, 5));
    HoverEnvironment env;
    env.now = [&] { return now; };
    env.pointer = [&] { return pointer; };
    env.applicationActive = [] { return true; };
    // The two windows do not overlap (x 0 to 399 against 420 to 739), so a point hits one of them
    // or none.
    env.windowAt = [&](QPoint p) -> QWidget* {
        if (cardWindow.geometry().contains(p))
            return &cardWindow;
        return window.geometry().contains(p) ? &window : nullptr;
    };
    // No timer is started here; the benchmark calls tick() itself.
    env.setTicking = [](bool) {};
    HoverDetailsCenter center(env);
    auto anchor = std::make_shared<HoverAnchor>();
    anchor->nameView = name;
    center.handleEvent({ HoverEvent::Type::mouseMoved });
    center.hover(anchor);
    // The clock is the local variable above, so 0.7 s pass between the hover and the first tick
    // without a real wait.
    now += 0.7;
    center.tick();
    anchor->cardView = card;
    // The pointer sits in the card: the tick tests the name, then the card.
    pointer = card->mapToGlobal(QPoint(100, 100));
    for (auto _ : state) {
        now += 0.07;
        center.tick();
    }
    // Tested after the loop, so a card that closed on the way is reported as an error instead of
    // as a fast tick.
    if (!center.shownID())
        state.SkipWithError("the card closed");
}
BENCHMARK(controllerTick);

Snapshot bigSnapshot()
{
    Snapshot snapshot;
    snapshot.cpu.logicalCores = 8;
    snapshot.memory.total = 16ull << 30;
    for (int a = 0; a < 300; ++a) {
        AppUsage app;
        app.identity.id = "app." + std::to_string(a);
        app.identity.name = "App " + std::to_string(a);
        app.identity.kind = a % 3 == 0 ? AppIdentity::Kind::tool : AppIdentity::Kind::app;
        for (int p = 0; p < 4; ++p) {
            ProcessUsage process;
            // Ten pids are set aside per app and four used, so none repeat: app 0 has 100 to 103,
            // app 299 has 3090 to 3093. The port map below is keyed by them and ends with 1,200
            // entries.
            process.pid = a * 10 + p + 100;
            process.name = "proc" + std::to_string(p);
            process.path = "/usr/bin/proc" + std::to_string(p);
            process.memory = static_cast<uint64_t>(p + 1) << 20;
            app.add(process);
            snapshot.ports[process.pid] = { 3000 + p };
        }
        snapshot.apps.push_back(std::move(app));
    }
    return snapshot;
}

// The card's content for the last app of the sample, as each published sample rebuilds it.
void buildAppCardSpec(benchmark::State& state)
{
    AppModel model(AppModel::Environment {});
    model.setSnapshot(bigSnapshot());
    // Taken from the model after setSnapshot, so the subject is app.299: four processes of 1 to 4
    // MiB, and of kind app, as 299 % 3 is 2.
    AppHoverSubject subject { model.snapshot().apps.back() };
    for (auto _ : state)
        benchmark::DoNotOptimize(hoverCardSpec(subject, model, HoverBundleFacts {}, std::nullopt));
}
BENCHMARK(buildAppCardSpec)->Unit(benchmark::kMicrosecond);

// The same with the card's widgets made and laid out.
void buildAppCardView(benchmark::State& state)
{
    AppModel model(AppModel::Environment {});
    model.setSnapshot(bigSnapshot());
    AppHoverSubject subject { model.snapshot().apps.back() };
    for (auto _ : state) {
        // Made and destroyed within the iteration, so the time includes tearing the widgets down.
        HoverCardView view(hoverCardSpec(subject, model, HoverBundleFacts {}, std::nullopt), {});
        benchmark::DoNotOptimize(view.height());
    }
}
BENCHMARK(buildAppCardView)->Unit(benchmark::kMicrosecond);

// A repeatable shuffle of 0 to count - 1: the same seed gives the same order on every run. The
// count must be at least 1, because count - 1 is unsigned and wraps for 0.
std::vector<int32_t> rows(size_t count, uint32_t seed)
{
    std::vector<int32_t> out(count);
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int32_t>(i);
    for (size_t i = count - 1; i > 0; --i) {
        // The unsigned product wraps at 2^32 by design. With seed 1 the first value is 1015568748,
        // and modulo 2000 that swaps places 1999 and 748.
        seed = seed * 1664525u + 1013904223u;
        std::swap(out[i], out[seed % (i + 1)]);
    }
    return out;
}

void stableOrderLive(benchmark::State& state)
{
    StableOrder<int32_t> order;
    auto live = rows(2000, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(order.apply(live, false, [](int32_t row) { return row; }));
}
BENCHMARK(stableOrderLive)->Unit(benchmark::kMicrosecond);

void stableOrderHeld(benchmark::State& state)
{
    StableOrder<int32_t> order;
    order.apply(rows(2000, 1), false, [](int32_t row) { return row; });
    // The same 2,000 ids as the order was first given, shuffled with another seed, so the held
    // pass finds nearly every row somewhere else.
    auto live = rows(2000, 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(order.apply(live, true, [](int32_t row) { return row; }));
}
BENCHMARK(stableOrderHeld)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform while being constructed; a
    // value already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
