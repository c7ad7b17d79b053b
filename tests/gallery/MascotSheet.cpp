/*
 * Draws the mascot's gallery sheets: a contact sheet of the rig's clips, still sprites with the
 * status glyph, the menu, and overviews caught at one moment of its motion. An overview takes two
 * steps that share a MascotWorld kept per Moment: overviewSheet() builds the pane and the stage in
 * a fresh world, then prepareOverview() finds the same world, moves its hand-driven clock and
 * plays a route up to the wanted moment. Building has to come first, as preparing returns at once
 * when there is no stage.
 */
#include "support/OverviewSample.h"

#include "GallerySheet.h"

#include "ui/kit/Palette.h"
#include "ui/main/MainPanes.h"
#include "ui/mascot/TarnelLanes.h"
#include "ui/mascot/TarnelPlanner.h"
#include "ui/mascot/TarnelRigClips.h"
#include "ui/mascot/TarnelSprite.h"
#include "ui/mascot/TarnelStage.h"
#include "ui/mascot/TarnelStatusGlyph.h"
#include "ui/menubar/MenuBarRenderer.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

using namespace tarnel;
using namespace tarnel::gallery;
using namespace tarnel::sample;

namespace {

const char* const MascotClips[] = { "idle", "walkIn", "walk", "climbIn", "climb", "slideStart", "slide", "slideLand",
    "repairEnter", "repairStroke", "hammerEnter", "hammerStroke", "glanceUp", "glanceDown", "lookAround", "blink", "scan",
    "wave", "startle", "alarm", "napDown", "nap", "napWake", "fall", "land", "dangleLift", "dangle" };

// Every clip of the rig, one row each, its frames at their size on the stage.
class ClipContactSheet : public QWidget {
public:
    // The longest clip sets the width: 10 frames would give 130 + 10 × 80 + 8 = 938 pixels. The
    // count starts at 1, so the sheet keeps one column even when the rig is missing.
    ClipContactSheet()
    {
        int most = 1;
        if (const auto* rig = TarnelRigClips::shared())
            for (const char* clip : MascotClips)
                most = std::max(most, rig->frameCount(clip));
        setFixedSize(NameWidth + most * Cell + 8, static_cast<int>(std::size(MascotClips)) * Cell + 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const TarnelRigClips* rig = TarnelRigClips::shared();
        QColor line = Palette::primaryText(this);
        line.setAlphaF(0.12);
        int y = 4;
        for (const char* clip : MascotClips) {
            painter.setPen(Palette::primaryText(this));
            // Without a rig the count is 0, so the row shows the name with "(0)" and the loop
            // below never touches the null pointer.
            const int frames = rig ? rig->frameCount(clip) : 0;
            painter.drawText(QRect(4, y, NameWidth - 8, Cell), Qt::AlignVCenter | Qt::AlignLeft,
                QStringLiteral("%1 (%2)").arg(QLatin1String(clip)).arg(frames));
            for (int i = 0; i < frames; ++i) {
                const QRect cell(NameWidth + i * Cell, y, Cell, Cell);
                painter.setPen(line);
                // QPainter draws an outline's right and bottom edges one pixel outside the
                // rectangle, so it is drawn one smaller to stay inside the cell.
                painter.drawRect(cell.adjusted(0, 0, -1, -1));
                // The feet line, where the frame stands on a lane.
                painter.drawLine(cell.left(), cell.top() + 2 + 70, cell.right(), cell.top() + 2 + 70);
                painter.drawImage(QRectF(cell.left() + 2, cell.top() + 2, 76, 76), *rig->image(clip, i));
            }
            y += Cell;
        }
    }

private:
    static constexpr int NameWidth = 130;
    static constexpr int Cell = 80;
};

QWidget* clipsSheet(Appearance)
{
    return column({ caption(QStringLiteral("Every clip of the mascot's rig, frame by frame (line: the feet)")),
        new ClipContactSheet });
}

// The enlargement is 8 divided by the ratio: ×8 for the 1× glyph, ×4 for the 2× one. The fast
// transformation repeats pixels without smoothing, so their edges stay sharp.
QLabel* glyphLabel(double ratio, const QColor& color)
{
    auto* label = new QLabel;
    QImage glyph = TarnelStatusGlyph::image(ratio, color);
    // Shown eight times larger so its pixels can be judged.
    glyph = glyph.scaled(glyph.size() * 8 / ratio, Qt::KeepAspectRatio, Qt::FastTransformation);
    label->setPixmap(QPixmap::fromImage(glyph));
    return label;
}

QWidget* spriteSheet(Appearance appearance)
{
    TarnelRigClips::shared(); // the still shows the rig once it is in; here it is in from the start
    auto* still = new TarnelSprite;
    still->setFixedSize(64, 64);
    auto* large = new TarnelSprite;
    large->setFixedSize(152, 152);
    const QColor tint = appearance == Appearance::dark ? QColor(Qt::white) : QColor(Qt::black);
    auto* bar = new QLabel;
    MenuBarValues values;
    values.cpu = 0.42;
    values.ready = true;
    bar->setPixmap(QPixmap::fromImage(MenuBarRenderer::render(MenuBarStyle::figure, MenuBarMetric::cpu, {}, true,
        MenuBarIconChoice::tarnel, values, 2, tint)));
    return column({
        caption(QStringLiteral("The still mascot at 64 × 64 (settings card) and 152 × 152")),
        row({ still, large }),
        caption(QStringLiteral("Status glyph at 1× and 2× (shown ×8), and in the status item")),
        row({ glyphLabel(1, tint), glyphLabel(2, tint), bar }),
    });
}

// An overview with the mascot on it, driven to one moment by a clock of our own.
enum class Moment { parked, walking, repairing, napping, diving };

// Holds what the two steps share. stage is a plain pointer that this struct never deletes, null
// until overviewSheet() sets it; seconds is the time the stage's clock returns, and it moves only
// in prepareOverview().
struct MascotWorld {
    OverviewWorld overview;
    double seconds = 5000;
    TarnelStage* stage = nullptr;
};

// With fresh set, the earlier world of that moment is destroyed and a new one made. Otherwise the
// existing world is returned, or a new one with no stage if none was built.
MascotWorld& mascotWorld(Moment moment, bool fresh)
{
    static std::map<int, std::unique_ptr<MascotWorld>> worlds;
    auto& slot = worlds[static_cast<int>(moment)];
    if (fresh || !slot)
        slot = std::make_unique<MascotWorld>();
    return *slot;
}

QWidget* overviewSheet(Moment moment)
{
    registerBuiltInPanes();
    TarnelRigClips::shared(); // loaded now, so the stage puts the mascot on at once
    MascotWorld& world = mascotWorld(moment, true);
    AppModel& model = *world.overview.model;
    feed(model, sampleSnapshot(8, true));
    model.setWindowVisible(true);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeMainPane(Pane::overview, model, *world.overview.preferences));
    TarnelStage::Environment env;
    env.reduceMotion = [] { return false; };
    env.seed = 21;
    // The clock keeps a pointer to the world, so the world has to outlive the stage. It sits
    // behind a unique_ptr, so its address holds while the map grows.
    env.clock = [w = &world] { return w->seconds; };
    world.stage = new TarnelStage(model, *world.overview.preferences, content, env);
    // Indexed by the Moment's value, so the order must match the enum: diving is 4 and gives
    // "mid-dive".
    const char* names[] = { "parked", "walking", "repairing", "napping", "mid-dive" };
    return column({ caption(QStringLiteral("Overview with the mascot %1").arg(QLatin1String(names[static_cast<int>(moment)]))),
        sized(content, 1100, 900) });
}

void prepareOverview(Moment moment)
{
    MascotWorld& world = mascotWorld(moment, false);
    if (!world.stage)
        return;
    world.stage->evaluate();
    TarnelSpriteView* sprite = world.stage->spriteView();
    if (!sprite)
        return;
    // Time moves first and the tick follows, so the tick sees the new time. The entrance gets up
    // to four steps of 100 seconds, taking the clock from 5000 to 5400 at most, and stops early
    // once no route is left.
    auto run = [&](double by) {
        world.seconds += by;
        sprite->tick();
    };
    // The entrance plays out and the mascot parks on a card's lane.
    for (int i = 0; i < 4 && sprite->currentRoute(); ++i)
        run(100);
    if (!sprite->feet())
        return;
    const QPointF feet = *sprite->feet();
    const bool left = sprite->facesLeft();
    // Makes a route of one segment that keeps the mascot where it parked, facing the same way, so
    // front() below is sure to exist.
    auto inPlace = [&](TarnelAction action, double duration) {
        TarnelRoute route;
        route.segments.push_back(tarnelInPlace(action, feet, duration, left));
        return route;
    };
    switch (moment) {
    case Moment::parked:
        break;
    case Moment::walking: {
        // Mid-stride along its lane, towards the far side.
        TarnelSegment walk;
        walk.action = TarnelAction::walk;
        walk.from = feet;
        walk.to = QPointF(feet.x() + (left ? -60 : 60), feet.y());
        walk.duration = 1.5;
        sprite->play({ { walk }, std::nullopt, std::nullopt, 0.5 });
        // 0.6 of 1.5 seconds is 40% of the walk, or 24 of the 60 pixels at an even pace.
        run(0.6);
        break;
    }
    case Moment::repairing: {
        TarnelRoute route = inPlace(TarnelAction::repair, 6);
        route.segments.front().tool = TarnelTool::hammer;
        sprite->play(route);
        run(1.5);
        break;
    }
    case Moment::napping:
        sprite->play(inPlace(TarnelAction::nap, 30));
        run(8);
        break;
    case Moment::diving:
        sprite->play(inPlace(TarnelAction::dive, 0.55));
        // Just over half of the 0.55 seconds, so the dive is still under way. The repair and the
        // nap are also stopped short of their end, at 1.5 of 6 and 8 of 30 seconds.
        run(0.3);
        break;
    }
}

QWidget* menuSheet(Appearance)
{
    auto* host = new QWidget;
    auto* sprite = new TarnelSpriteView({}, host);
    QMenu* menu = sprite->buildMenu(host);
    menu->setWindowFlags(Qt::Widget);
    menu->setFixedSize(menu->sizeHint());
    QWidget* sheet = column({ caption(QStringLiteral("The mascot's menu (right-click or Ctrl+click on it)")), menu });
    // The sprite the menu acts on goes with the sheet.
    host->setParent(sheet);
    // host is in no layout, so as a visible child it would lie over the sheet's top-left corner.
    host->hide();
    return sheet;
}

} // namespace

namespace {
const GallerySheetRegistration clips({ QStringLiteral("mascot-clips"), clipsSheet });
const GallerySheetRegistration sprite({ QStringLiteral("mascot-sprite-and-glyph"), spriteSheet });
const GallerySheetRegistration menu({ QStringLiteral("mascot-menu"), menuSheet });
// Both callbacks must name the same Moment: it picks the world, and a different one would leave
// this sheet unprepared.
const GallerySheetRegistration parked({ QStringLiteral("mascot-overview-parked"),
    [](Appearance) { return overviewSheet(Moment::parked); }, [](QWidget*) { prepareOverview(Moment::parked); } });
const GallerySheetRegistration walking({ QStringLiteral("mascot-overview-walking"),
    [](Appearance) { return overviewSheet(Moment::walking); }, [](QWidget*) { prepareOverview(Moment::walking); } });
const GallerySheetRegistration repairing({ QStringLiteral("mascot-overview-repairing"),
    [](Appearance) { return overviewSheet(Moment::repairing); }, [](QWidget*) { prepareOverview(Moment::repairing); } });
const GallerySheetRegistration napping({ QStringLiteral("mascot-overview-napping"),
    [](Appearance) { return overviewSheet(Moment::napping); }, [](QWidget*) { prepareOverview(Moment::napping); } });
const GallerySheetRegistration diving({ QStringLiteral("mascot-overview-mid-dive"),
    [](Appearance) { return overviewSheet(Moment::diving); }, [](QWidget*) { prepareOverview(Moment::diving); } });
} // namespace
