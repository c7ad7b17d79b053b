#include "ui/mascot/TarnelStage.h"

#include "app/AppModel.h"
#include "model/Preferences.h"
#include "platform/desktop/ReduceMotion.h"
#include "ui/kit/TarnelSurfaces.h"
#include "ui/mascot/TarnelAttention.h"
#include "ui/mascot/TarnelLanes.h"
#include "ui/mascot/TarnelRigClips.h"
#include "ui/mascot/TarnelSpriteView.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWidget>
#include <QWindow>

#include <unordered_set>

namespace tarnel {

TarnelStage::TarnelStage(AppModel& model, Preferences& preferences, QWidget* content, Environment environment)
    : QObject(content)
    , m_model(model)
    , m_preferences(preferences)
    , m_content(content)
    , m_env(std::move(environment))
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &TarnelStage::evaluateScheduled);
    for (Signal<>* signal : { &model.snapshotChanged(), &model.healthIssuesChanged() })
        m_connections.push_back(signal->connect([this] { scheduleReweighing(); }));
    auto later = [this] { scheduleEvaluation(); };
    for (Signal<>* signal : { &model.selectedTabChanged(), &model.windowVisibleChanged(),
             &model.windowOccludedChanged(), &model.showWelcomeChanged(), &model.showCleanupChanged(),
             &model.inspectedAppIDChanged() })
        m_connections.push_back(signal->connect(later));
    m_connections.push_back(preferences.changed().connect([this](PreferenceKey key) {
        if (key == PreferenceKey::animatedTarnel)
            evaluate(); // off removes the stage at once
    }));
    if (!m_env.reduceMotion)
        connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this] { scheduleEvaluation(); });
    content->installEventFilter(this);
    scheduleEvaluation();
}

TarnelStage::~TarnelStage()
{
    m_connections.clear();
    if (m_sprite)
        m_sprite->dismantle();
}

bool TarnelStage::reduceMotion() const
{
    return m_env.reduceMotion ? m_env.reduceMotion() : ReduceMotion::shared().reduceMotion();
}

void TarnelStage::scheduleReweighing()
{
    if (!m_pending.isActive())
        m_pending.start();
}

void TarnelStage::scheduleRemeasuring()
{
    m_layoutChanged = true;
    scheduleReweighing();
}

void TarnelStage::scheduleEvaluation()
{
    m_anchorsChanged = true;
    scheduleRemeasuring();
}

void TarnelStage::evaluate()
{
    m_anchorsChanged = true;
    m_layoutChanged = true;
    evaluateScheduled();
}

void TarnelStage::evaluateScheduled()
{
    if (!m_content)
        return;
    const bool present = m_preferences.animatedTarnel() && m_model.selectedTab() == Pane::overview;
    if (!present) {
        if (m_sprite) {
            // Later: the switch-off may come from inside the sprite's own farewell.
            m_sprite->dismantle();
            m_sprite->hide();
            m_sprite->deleteLater();
            m_sprite = nullptr;
        }
        return;
    }
    if (!m_sprite) {
        if (!TarnelRigClips::sharedIsLoaded()) {
            // The sheets decode on a worker thread; the mascot comes on stage once they are ready.
            if (!m_loading) {
                m_loading = true;
                TarnelRigClips::preloadShared(this, [this] { evaluate(); });
            }
            return;
        }
        TarnelSpriteView::Environment env;
        env.rig = TarnelRigClips::shared();
        env.defaults = &m_preferences.defaults();
        env.clock = m_env.clock;
        env.seed = m_env.seed;
        m_sprite = new TarnelSpriteView(std::move(env), m_content);
    }
    m_sprite->setTurnOff([this] { m_preferences.setAnimatedTarnel(false); });

    // A sample changes the cards' figures, not where the cards and their figures are: each move,
    // resize, show, hide, arrival or departure among them is watched and reads them again.
    if (m_layoutChanged)
        readSurfaces();
    const QSizeF viewport(m_content->size());
    const auto table = TarnelAttention::table(m_model.snapshot(), m_model.healthIssues());
    const auto weighted = TarnelAttention::weightedSurfaces(m_surfaces, m_panes, table, m_model.selectedTab());
    const bool animate = TarnelAttention::animate({ m_model.windowVisible(), m_model.windowOccluded(), reduceMotion(),
        m_model.showWelcome(), m_model.showCleanup(), m_model.inspectedAppID().has_value() });
    m_sprite->raise(); // above a pane that was put in after it
    m_sprite->updateStage(weighted, animate, viewport);
}

void TarnelStage::readSurfaces()
{
    m_layoutChanged = false;
    // A figure's new text moves it and its neighbours on most samples of a busy machine: the
    // widgets to read stay the same, so only their places are read again.
    if (m_anchorsChanged) {
        m_anchorsChanged = false;
        m_anchors = collectTarnelSurfaces(m_content);
        watchWidgets(m_anchors);
    }
    const auto& anchors = m_anchors;
    std::vector<TarnelSurface> surfaces;
    std::vector<std::optional<Pane>> panes;
    std::vector<QRectF> obstacles, graphs;
    for (const auto& anchor : anchors) {
        const QRect rect = anchor.rectIn(m_content);
        if (anchor.isObstacle && !rect.isEmpty())
            obstacles.push_back(rect);
        else if (anchor.isGraph)
            graphs.push_back(rect);
    }
    for (const auto& anchor : anchors) {
        if (anchor.isGraph || anchor.isObstacle)
            continue;
        TarnelSurface surface;
        surface.id = std::to_string(surfaces.size());
        surface.bounds = anchor.rectIn(m_content);
        for (const QRectF& graph : graphs)
            if (surface.bounds.contains(graph)) {
                surface.walkBounds = graph;
                break;
            }
        surfaces.push_back(std::move(surface));
        panes.push_back(anchor.pane);
    }
    // The caretaker keeps clear of what the cards show, except on a card whose lane has no place
    // clear of it: there it stands over the card's own figures rather than nowhere at all.
    const std::vector<QRectF> occupied = TarnelLanes::keptClear(surfaces, QSizeF(m_content->size()), obstacles);
    for (auto& surface : surfaces)
        surface.occupied = occupied;
    m_surfaces = std::move(surfaces);
    m_panes = std::move(panes);
}

void TarnelStage::watchWidgets(const std::vector<TarnelSurfaceAnchor>& anchors)
{
    // Layout and scrolling move the cards and their containers, and a figure's new text moves it
    // and its neighbours: each move, resize, show or hide of a card, of what holds it or of what it
    // holds reads them again, and so does a widget coming into or leaving one. A layout request
    // alone moves nothing yet (a card's figure changing its text asks for one on every sample);
    // the moves it leads to come as their own events.
    std::vector<QPointer<QWidget>> watched;
    std::unordered_set<const QWidget*> seen;
    auto watch = [&](QWidget* w) {
        if (!seen.insert(w).second)
            return false;
        watched.emplace_back(w);
        return true;
    };
    for (const auto& anchor : anchors) {
        // What a card shows is inside it, hidden or not: its figures are watched with it.
        if (anchor.isObstacle)
            continue;
        auto* card = const_cast<QWidget*>(anchor.anchor.data());
        for (QWidget* w = card; w && w != m_content; w = w->parentWidget())
            if (!watch(w))
                break;
        if (card)
            for (QWidget* inside : card->findChildren<QWidget*>())
                if (!inside->isWindow())
                    watch(inside);
    }
    std::unordered_set<const QWidget*> before;
    for (const auto& old : m_watched)
        if (old) {
            before.insert(old.data());
            if (!seen.contains(old.data()))
                old->removeEventFilter(this);
        }
    for (const auto& w : watched)
        if (!before.contains(w.data()))
            w->installEventFilter(this);
    m_watched = std::move(watched);

    QWindow* window = m_content->window() ? m_content->window()->windowHandle() : nullptr;
    if (window != m_windowWatched) {
        if (m_windowWatched)
            m_windowWatched->removeEventFilter(this);
        m_windowWatched = window;
        if (window)
            window->installEventFilter(this);
    }
}

bool TarnelStage::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
        if (watched != m_windowWatched)
            scheduleRemeasuring();
        break;
    case QEvent::Resize:
        // A card publishes only the figures that take up room: one that gains or loses all of it
        // comes or goes.
        if (watched != m_windowWatched) {
            const auto* resize = static_cast<QResizeEvent*>(event);
            if (resize->size().isEmpty() || resize->oldSize().isEmpty())
                scheduleEvaluation();
            else
                scheduleRemeasuring();
        }
        break;
    case QEvent::Show:
    case QEvent::Hide:
        if (watched != m_windowWatched)
            scheduleEvaluation();
        break;
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        // Inside a card only a widget can be a figure; the content's other children still count.
        if (watched == m_content
            || (watched != m_windowWatched && static_cast<QChildEvent*>(event)->child()->isWidgetType()))
            scheduleEvaluation();
        break;
    case QEvent::Leave:
        if (watched == m_windowWatched && m_sprite)
            m_sprite->pointerLeft();
        break;
    case QEvent::MouseMove:
        if (watched == m_windowWatched && m_sprite && m_content) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            m_sprite->pointerMoved(m_content->mapFromGlobal(mouse->globalPosition()));
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnel
