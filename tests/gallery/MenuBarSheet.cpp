/*
 * Renders the top bar's status image in many variations, one labelled row per case, on a single
 * sheet. menuBarSheet() copies the baseline from sampleValues() and changes a few fields for a
 * case; bar() then passes the values to MenuBarRenderer and puts the picture on a strip in the
 * colours of the requested appearance. The registration at the end makes the sheet known by name,
 * and the drawing waits until the sheet is asked for.
 */
#include "GallerySheet.h"

#include "ui/menubar/MenuBarRenderer.h"

#include <QLabel>
#include <QPixmap>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// CPU is given as a fraction, as the 1.0 behind the "CPU 100%" row shows, while the battery is a
// whole percentage.
MenuBarValues sampleValues()
{
    MenuBarValues values;
    values.ready = true;
    values.cpu = 0.23;
    values.memory = 0.61;
    values.pressure = 0.34;
    values.gpu = 0.08;
    values.netIn = 1.24e6;
    values.netOut = 35e3;
    values.temperature = 61.5;
    values.gpuTemperature = 54;
    values.battery = 87;
    values.servers = 3;
    // The last entry equals cpu above, 0.23; change the two together so the graph and the figure
    // agree.
    values.history = { 0.1, 0.3, 0.2, 0.6, 0.9, 0.4, 0.35, 0.5, 0.2, 0.23 };
    return values;
}

// One status image on a strip coloured like a top bar of this appearance.
QWidget* bar(const QString& title, MenuBarStyle style, MenuBarMetric metric, std::vector<MenuBarMetric> stacked,
    bool showsIcon, MenuBarIconChoice icon, const MenuBarValues& values, Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    const QImage image = MenuBarRenderer::render(
        style, metric, stacked, showsIcon, icon, values, 2, dark ? QColor(Qt::white) : QColor(Qt::black));
    auto* strip = new QLabel;
    strip->setPixmap(QPixmap::fromImage(image));
    strip->setContentsMargins(8, 4, 8, 4);
    // A label does not fill its own background unless asked to, so without this the Window colour
    // set below would not show.
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf2, 0xf2, 0xf2));
    strip->setPalette(palette);
    // The size is taken after the pixmap and margins are in place, so it covers both; fixing it
    // keeps the row from stretching the strip.
    strip->setFixedSize(strip->sizeHint());
    // The fixed title width of 240 makes the strips line up from row to row.
    return row({ sized(caption(title), 240, 24), strip });
}

QWidget* menuBarSheet(Appearance appearance)
{
    const MenuBarValues values = sampleValues();
    // Built from defaults rather than from the sample, so ready is not set here: this is the state
    // "before the first sample".
    MenuBarValues before;
    before.autoFigures = {};
    MenuBarValues strained = values;
    strained.strained = true;
    MenuBarValues compact = values;
    compact.compact = true;
    MenuBarValues units = values;
    units.bits = true;
    units.fahrenheit = true;
    MenuBarValues automatic = values;
    automatic.autoFigures = { MenuBarMetric::network, MenuBarMetric::temperature };
    MenuBarValues leaking = values;
    leaking.leaking = true;
    // Serves two rows: the 1.0 shows CPU at 100%, and the 12 gives the servers figure two digits.
    MenuBarValues full = values;
    full.cpu = 1.0;
    full.servers = 12;
    // Clears the same three readings that its row stacks, so every figure in that row lacks a
    // value.
    MenuBarValues nothing = values;
    nothing.gpu.reset();
    nothing.battery.reset();
    nothing.temperature.reset();
    const auto pulse = MenuBarIconChoice::pulse;
    const auto stackedFour = std::vector { MenuBarMetric::cpu, MenuBarMetric::memory, MenuBarMetric::network,
        MenuBarMetric::temperature };
    return column({
        caption(QStringLiteral("Status image (2×), every style")),
        bar(QStringLiteral("icon"), MenuBarStyle::icon, MenuBarMetric::cpu, {}, true, pulse, values, appearance),
        bar(QStringLiteral("icon, tarnel"), MenuBarStyle::icon, MenuBarMetric::cpu, {}, true, MenuBarIconChoice::tarnel, values, appearance),
        bar(QStringLiteral("figure, CPU"), MenuBarStyle::figure, MenuBarMetric::cpu, {}, true, pulse, values, appearance),
        bar(QStringLiteral("figure, CPU 100%, no icon"), MenuBarStyle::figure, MenuBarMetric::cpu, {}, false, pulse, full, appearance),
        bar(QStringLiteral("figure, network"), MenuBarStyle::figure, MenuBarMetric::network, {}, true, pulse, values, appearance),
        bar(QStringLiteral("figure, servers 12"), MenuBarStyle::figure, MenuBarMetric::servers, {}, true, pulse, full, appearance),
        bar(QStringLiteral("graph, CPU"), MenuBarStyle::graph, MenuBarMetric::cpu, {}, true, pulse, values, appearance),
        bar(QStringLiteral("stacked, four"), MenuBarStyle::stacked, MenuBarMetric::cpu, stackedFour, true, pulse, values, appearance),
        bar(QStringLiteral("stacked, bits and °F"), MenuBarStyle::stacked, MenuBarMetric::cpu, stackedFour, false, pulse, units, appearance),
        bar(QStringLiteral("compact, stacked"), MenuBarStyle::stacked, MenuBarMetric::cpu, stackedFour, true, pulse, compact, appearance),
        bar(QStringLiteral("strained, icon off"), MenuBarStyle::figure, MenuBarMetric::cpu, {}, false, pulse, strained, appearance),
        bar(QStringLiteral("leaking, tarnel icon"), MenuBarStyle::figure, MenuBarMetric::memory, {}, true, MenuBarIconChoice::tarnel, leaking, appearance),
        bar(QStringLiteral("automatic figures"), MenuBarStyle::figure, MenuBarMetric::cpu, {}, true, pulse, automatic, appearance),
        bar(QStringLiteral("before the first sample"), MenuBarStyle::stacked, MenuBarMetric::cpu, stackedFour, true, pulse, before, appearance),
        bar(QStringLiteral("no GPU, battery or sensors"), MenuBarStyle::stacked, MenuBarMetric::cpu,
            { MenuBarMetric::gpu, MenuBarMetric::battery, MenuBarMetric::temperature }, true, pulse, nothing, appearance),
    }, 4);
}

const GallerySheetRegistration menuBar({ QStringLiteral("menubar-status-image"), menuBarSheet });

} // namespace
