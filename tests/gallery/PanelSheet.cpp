/*
 * Draws gallery pictures of the menu bar panel, as strips of captioned panels set side by side. A
 * sheet function gets a filled or sample-free fixture from world(), panelOn() builds a panel on
 * that fixture's model and preferences, and strip() lays out the results. The static objects at
 * the end tie the sheet functions to their names during static initialisation, so the functions
 * themselves run later, when a sheet is asked for.
 */
#include "app/AppModel.h"
#include "GallerySheet.h"

#include "ui/kit/SnapshotRendering.h"
#include "ui/panel/MenuBarPanel.h"
#include "ui/panel/PanelFixture.h"

#include <QHBoxLayout>
#include <QLabel>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// The worlds live as long as the gallery: a sheet's panels keep references to them.
panelfixture::PanelWorld& world(bool bare, bool empty)
{
    // Each panel gets a model of its own: the selected tab lives in the model.
    static std::vector<std::unique_ptr<panelfixture::PanelWorld>> worlds;
    // The vector may move its unique_ptrs as it grows, but the worlds stay where they are on the
    // heap, so references handed out earlier remain valid.
    worlds.push_back(nullptr);
    auto& slot = worlds.back();
    {
        slot = std::make_unique<panelfixture::PanelWorld>();
        slot->preferences->setPanelTiles({ Pane::cpu, Pane::memory, Pane::disk, Pane::network, Pane::gpu,
            Pane::thermals, Pane::battery, Pane::projects, Pane::sound });
        // With empty set, bare has no effect: it only shapes the snapshot, and none is made or
        // shown.
        if (!empty) {
            Snapshot snapshot = panelfixture::busySnapshot(bare);
            slot->show(snapshot);
        }
    }
    return *slot;
}

QWidget* panelOn(panelfixture::PanelWorld& w, Pane tab)
{
    // The tab has to be in the model before rebuildPage(), and adjustSize() comes last so that the
    // panel takes its size from the finished page.
    w.model->setPanelTab(tab);
    auto* panel = new MenuBarPanel(*w.model, *w.preferences);
    panel->setEmbedded(true);
    panel->rebuildPage();
    panel->adjustSize();
    return panel;
}

QWidget* strip(std::initializer_list<std::pair<QString, QWidget*>> panels)
{
    auto* sheet = new QWidget;
    auto* layout = new QHBoxLayout(sheet);
    layout->setSpacing(16);
    // AlignTop keeps a short panel at its own height; without it the row would stretch the columns
    // to the tallest one.
    for (const auto& [title, panel] : panels)
        layout->addWidget(column({ static_cast<QWidget*>(caption(title)), panel }), 0, Qt::AlignTop);
    return sheet;
}

QWidget* overviewSheet(Appearance)
{
    // Apps that play: the overview's sound section lists the first four of them.
    auto& playing = world(false, false);
    // Five entries are one more than the section lists, so the cut after four is in the picture.
    // They go into the model before panelOn() builds the panel.
    playing.model->setAudioApps({ { "id.player", "Music Player With A Rather Long Name", std::nullopt, true, 1.5f },
        { "tool:/usr/bin/pacat", "paplay", std::nullopt, true, 1.0f }, { "id.browser", "Browser", std::nullopt, true, 0.4f },
        { "id.chat", "Chat", std::nullopt, false, 0.0f }, { "id.radio", "Radio", std::nullopt, true, 1.0f } });
    return strip({ { QStringLiteral("Overview, five apps playing"), panelOn(playing, Pane::overview) },
        { QStringLiteral("Overview, no GPU, battery or sensors"), panelOn(world(true, false), Pane::overview) },
        { QStringLiteral("Overview before the first sample, no apps"), panelOn(world(false, true), Pane::overview) } });
}

QWidget* metricSheet(Appearance)
{
    return strip({ { QStringLiteral("CPU"), panelOn(world(false, false), Pane::cpu) },
        { QStringLiteral("Memory"), panelOn(world(false, false), Pane::memory) },
        { QStringLiteral("Disk"), panelOn(world(false, false), Pane::disk) } });
}

QWidget* metricSheet2(Appearance)
{
    // The GPU page is drawn twice, on a full and on a bare snapshot, so both of its forms can be
    // compared in one sheet.
    return strip({ { QStringLiteral("Network"), panelOn(world(false, false), Pane::network) },
        { QStringLiteral("GPU"), panelOn(world(false, false), Pane::gpu) },
        { QStringLiteral("Battery (power without a battery section)"), panelOn(world(false, false), Pane::battery) },
        { QStringLiteral("GPU page without a GPU"), panelOn(world(true, false), Pane::gpu) } });
}

const GallerySheetRegistration overview({ QStringLiteral("panel-overview"), overviewSheet });
const GallerySheetRegistration metrics({ QStringLiteral("panel-metric-pages"), metricSheet });
const GallerySheetRegistration metrics2({ QStringLiteral("panel-metric-pages-2"), metricSheet2 });

} // namespace
