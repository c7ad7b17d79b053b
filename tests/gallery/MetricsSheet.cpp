/*
 * Fills the gallery with metric detail pages, a loading state and connection cards, drawn from
 * made-up machine data. page() feeds a fresh world's model with machine(), builds a
 * MetricDetailView on it and, for a past range, waits for the history query so that the grab finds
 * finished charts. The query is madeUpHistory() unless a sheet passes another function. The
 * connection sheets skip the model and hand snapshots straight to the widgets. Sheets are
 * registered during static initialisation and built when their lambdas are called.
 */
#include "support/OverviewSample.h"

#include "GallerySheet.h"

#include "ui/kit/SnapshotRendering.h"
#include "ui/metrics/ConnectionCards.h"
#include "ui/metrics/HeroCard.h"
#include "ui/metrics/MetricApps.h"
#include "ui/metrics/MetricDetailView.h"

#include <QApplication>
#include <QLabel>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>

using namespace tarnel;
using namespace tarnel::gallery;
using namespace tarnel::sample;

namespace {

// Worlds live as long as the gallery: the sheets' views read them until the grab.
OverviewWorld& freshWorld()
{
    // Each call adds a world and none is replaced. The vector holds pointers, so growing it moves
    // those and leaves the worlds, and references handed out earlier, where they are.
    static std::vector<std::unique_ptr<OverviewWorld>> worlds;
    worlds.push_back(std::make_unique<OverviewWorld>());
    return *worlds.back();
}

// Makes count samples on a wave of 14 either side of base, with 110 added at every 23rd, starting
// from index 0. Lost ones fall at indices 5, 22, 39 and so on until lost runs out: 2 of 60 leaves
// gaps at 5 and 22. Jitter and loss are fixed figures that do not follow from the history.
PingStats ping(const std::string& host, double base, int lost, std::size_t count)
{
    PingStats stats;
    stats.host = host;
    for (std::size_t i = 0; i < count; ++i) {
        if (lost > 0 && i % 17 == 5) {
            stats.history.push_back(std::nullopt);
            --lost;
        } else {
            stats.history.push_back(base + 14 * std::sin(double(i) / 3) + (i % 23 == 0 ? 110 : 0));
        }
    }
    stats.latency = base;
    stats.jitter = 6.4;
    stats.sent = int64_t(std::min<std::size_t>(count, 50));
    stats.loss = 0.012;
    return stats;
}

WiFiStats wifi()
{
    WiFiStats w;
    w.rssi = -58;
    w.noise = -92;
    w.transmitRate = 866.7;
    w.channel = 44;
    w.band = "5 GHz";
    w.standard = "Wi-Fi 5";
    w.networkName = "Studio Network — Upstairs Extender";
    return w;
}

Snapshot machine(bool battery)
{
    Snapshot s = sampleSnapshot(8, true);
    // Ten figures for the ten logical cores, 6 performance and 4 efficiency; change them together.
    s.cpu.perCore = { 0.82, 0.4, 0.05, 0.66, 0.12, 0.9, 0.3, 0.0, 0.55, 0.7 };
    s.cpu.logicalCores = 10;
    s.cpu.performanceCores = 6;
    s.cpu.efficiencyCores = 4;
    s.cpu.load1 = 3.42;
    // Relative to now, so the uptime is 50 hours whenever the sheet is built.
    s.cpu.bootDate = currentDate() - std::chrono::hours(50);
    s.gpu.name = "AMD Radeon RX 7600 (Navi 33)";
    s.gpu.utilization = 0.37;
    s.gpu.memoryInUse = 3ull << 30;
    s.sensors.gpuTemperature = 64;
    VolumeInfo data;
    data.name = "Projects and Virtual Machines";
    data.path = "/mnt/projects";
    data.total = 2'000'000'000'000;
    data.available = 60'000'000'000;
    VolumeInfo usb;
    usb.name = "USB stick";
    usb.path = "/media/usb";
    // A volume with no size: a used share cannot be had by dividing by this total.
    usb.total = 0;
    s.disk.volumes.push_back(data);
    s.disk.volumes.push_back(usb);
    s.network.interfaceName = "Wi-Fi";
    s.network.interfaceBSD = "wlp3s0";
    s.network.sessionIn = 4'200'000'000;
    s.network.sessionOut = 610'000'000;
    NetworkQualityReport report;
    report.router = ping("192.168.1.1", 3.2, 0, 60);
    report.internet = ping("1.1.1.1", 24.6, 2, 60);
    report.wifi = wifi();
    s.quality = report;
    if (battery) {
        s.battery.present = true;
        s.battery.percent = 64;
        s.battery.onAC = false;
        s.battery.powerDraw = 11.4;
        s.battery.minutesRemaining = 214;
        s.battery.cycleCount = 312;
        s.battery.health = 91;
    }
    return s;
}

// The history of a range, made up: a gentle day-and-night wave and a dozen apps.
MetricHistory madeUpHistory(const MetricHistoryRequest& request)
{
    MetricHistory history;
    const double span = std::chrono::duration<double>(request.to - request.from).count();
    for (int i = 0; i < 160; ++i) {
        // A point sits in the middle of its slot. Over 24 hours a slot is 9 minutes, so the first
        // point falls 4.5 minutes after from and the last 4.5 minutes before to.
        const Date date = request.from + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(span * (i + 0.5) / 160));
        // Runs between 0 and 1 with about 57 points to a cycle, so CPU below moves between 0.15
        // and 0.55 and memory between 16 and 20 GiB.
        const double wave = 0.5 + 0.5 * std::sin(i / 9.0);
        double value = 0;
        switch (request.metric) {
        case Metric::cpu: value = 0.15 + 0.4 * wave; break;
        case Metric::memory: value = (16.0 + 4 * wave) * (1ull << 30); break;
        case Metric::disk: value = 4e6 * wave; break;
        case Metric::network: value = 1.8e6 * wave; break;
        case Metric::gpu: value = 0.2 * wave; break;
        case Metric::battery: value = 40 + 50 * wave; break;
        }
        history.points.push_back({ date, value });
        if (request.secondaryColumn)
            history.secondary.push_back({ date, value * 0.4 });
    }
    const std::vector<std::pair<std::string, std::string>> apps { { "code", "Visual Studio Code – Insiders Edition (Preview Channel)" },
        { "firefox", "Firefox" }, { "system", "Linux" }, { "slack", "Slack" }, { "node", "node" } };
    double value = request.metric == Metric::memory ? 2.4e9 : request.metric == Metric::disk ? 8.1e9 : 1.6;
    for (const auto& [id, name] : apps) {
        history.apps.push_back({ id, name, id == "node" ? std::nullopt : std::optional<std::string>("/usr/share/applications/" + id + ".desktop"), value });
        // An app gets 55% of the one before, so the list is already in falling order: 1.6, 0.88,
        // 0.484 and so on.
        value *= 0.55;
    }
    return history;
}

QWidget* page(Metric metric, int width, bool battery, std::optional<HistoryRange> range = std::nullopt,
    MetricDetailView::HistoryQuery query = madeUpHistory)
{
    OverviewWorld& w = freshWorld();
    const Snapshot s = machine(battery);
    feed(*w.model, s);
    HistoryFigures figures;
    figures.cpuAverageToday = 0.23;
    figures.gpuAverageToday = 0.12;
    figures.gpuPeakToday = 0.81;
    figures.diskWrittenToday = 14.2e9;
    figures.networkToday = 3.1e9;
    figures.network7Days = 21.7e9;
    figures.network30Days = 88.4e9;
    figures.memoryTightWeek = 0.126;
    w.model->setHistoryFigures(figures);
    auto view = new MetricDetailView(metric, *w.model, *w.preferences, std::move(query));
    if (range) {
        view->pickRange(*range);
        // waitForDone() lets a query on the pool finish, then processEvents() delivers what it
        // queued for this thread. In the other order, or without either, the page could be grabbed
        // while still loading.
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
    }
    setSnapshotRendering(view, true);
    // The width is fixed first, so that adjustSize() settles the height for it.
    view->setFixedWidth(width);
    view->adjustSize();
    return view;
}

struct MetricSheets {
    MetricSheets()
    {
        const std::vector<std::pair<Metric, QString>> metrics { { Metric::cpu, "cpu" }, { Metric::memory, "memory" },
            { Metric::disk, "disk" }, { Metric::network, "network" }, { Metric::gpu, "gpu" } };
        for (const auto& [metric, name] : metrics) {
            // metric is captured by value, as the lambda runs after the loop has ended. For cpu
            // the name becomes "metric-cpu-wide-live".
            gallerySheets().push_back({ "metric-" + name + "-wide-live", [metric](Appearance) { return page(metric, 980, false); } });
        }
        gallerySheets().push_back({ "metric-battery-desktop", [](Appearance) { return page(Metric::battery, 980, false); } });
        gallerySheets().push_back({ "metric-battery-laptop", [](Appearance) { return page(Metric::battery, 980, true); } });
        gallerySheets().push_back({ "metric-cpu-stacked", [](Appearance) { return page(Metric::cpu, 620, false); } });
        gallerySheets().push_back({ "metric-network-stacked", [](Appearance) { return page(Metric::network, 640, false); } });
        gallerySheets().push_back({ "metric-memory-24h", [](Appearance) {
            return page(Metric::memory, 980, false, HistoryRange::hours24);
        } });
        gallerySheets().push_back({ "metric-disk-7d", [](Appearance) {
            return page(Metric::disk, 980, false, HistoryRange::days7);
        } });
        gallerySheets().push_back({ "metric-gpu-no-history", [](Appearance) {
            // Answers with an empty history in place of madeUpHistory, so the page shows what it
            // does when nothing was recorded.
            return page(Metric::gpu, 980, false, HistoryRange::days30, [](const MetricHistoryRequest&) { return MetricHistory {}; });
        } });
    }
} metricSheets;

GallerySheetRegistration loading({ "metric-loading", [](Appearance) {
    auto hero = new HeroCard(Metric::network);
    HeroConfig::Inputs inputs;
    inputs.snapshot = machine(false);
    inputs.now = currentDate();
    hero->setConfig(HeroConfig::make(Metric::network, inputs));
    hero->setChart(HistoryRange::days7, {}, {}, true);
    // Static, so the world is made on the first call and shared by later builds of this sheet.
    static OverviewWorld& w = freshWorld();
    auto apps = new HistoryAppsCard(Metric::network, *w.preferences);
    apps->setData(HistoryRange::days7, {}, true, 8, false);
    auto sheet = column({ static_cast<QWidget*>(caption("Loading a range")), hero, apps });
    setSnapshotRendering(sheet, true);
    sheet->setFixedWidth(900);
    return sheet;
} });

QWidget* cards(const QString& title, const Snapshot& s)
{
    auto c = new ConnectionCards;
    c->setSnapshot(s);
    return column({ static_cast<QWidget*>(caption(title)), c });
}

GallerySheetRegistration connectionCards({ "connection-cards", [](Appearance) {
    Snapshot none;
    none.network.interfaceName = "Ethernet";
    none.network.interfaceBSD = "enp5s0";
    Snapshot wifiOnly = machine(false);
    // machine() always sets quality, so it can be dereferenced here. wired keeps its internet
    // figures, while offline below has a report with nothing in it, unlike none, which has no
    // report.
    Snapshot wired = machine(false);
    wired.quality->wifi.reset();
    wired.quality->router.reset();
    wired.network.interfaceName = "Ethernet";
    wired.network.interfaceBSD = "enp5s0";
    Snapshot offline;
    offline.quality = NetworkQualityReport {};
    offline.network.interfaceName = "Offline";
    auto sheet = column({ cards("No report yet", none), cards("Wi-Fi", wifiOnly), cards("Wired, no router figures", wired),
        cards("Offline", offline) }, 14);
    sheet->setFixedWidth(980);
    return sheet;
} });

QWidget* panelSection(const QString& title, const Snapshot& s)
{
    auto section = new PanelConnection;
    section->setSnapshot(s);
    return column({ static_cast<QWidget*>(caption(title)), section });
}

GallerySheetRegistration panel({ "panel-connection", [](Appearance) {
    Snapshot none;
    none.network.interfaceName = "Ethernet";
    none.network.interfaceBSD = "enp5s0";
    Snapshot slow = machine(false);
    // Only the summary figures change: latency goes from 24.6 to 130 and loss from 0.012 to 0.04.
    // The history keeps its earlier samples.
    slow.quality->internet->latency = 130;
    slow.quality->internet->loss = 0.04;
    auto sheet = row({ panelSection("Wi-Fi", machine(false)), panelSection("Slow", slow), panelSection("No report", none) }, 16);
    // Three sections of 340 and the two gaps of 16 between them make 1052.
    sheet->setFixedWidth(3 * 340 + 32);
    return sheet;
} });

} // namespace
