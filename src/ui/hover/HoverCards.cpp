/*
 * Shows a card window beside a hovered name and keeps it current. HoverSource passes the name
 * widget's pointer events to its hover center and opens or closes its window when the center
 * reports another shown id. The window holds a HoverCard, which builds a spec from the model's
 * latest snapshot, the row's copy and facts read in the background, then hands it to its view.
 * Each snapshot change or late answer runs the same refresh. Late answers first check that the
 * card still exists.
 */
#include "app/AppModel.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/hover/HoverCards.h"

#include "model/Preferences.h"
#include "platform/desktop/Compositing.h"
#include "ui/hover/HoverCardView.h"
#include "ui/hover/MenuTracking.h"
#include "ui/kit/Palette.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThreadPool>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// Merges lambdas into one callable, so std::visit picks the one whose parameter matches the
// variant's alternative. No lambda here is generic, so a new alternative in HoverSubject fails to
// compile until it gets a branch.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

HoverSettings settingsOf(AppModel& model)
{
    return { model.preferences().cpuScale() == CPUScale::perCore, model.preferences().networkUnit() == NetworkUnit::bits };
}

// The path is the project's identity across samples. The first match is returned as a copy, so it
// does not depend on the snapshot staying alive.
std::optional<Project> projectAt(const Snapshot& snapshot, const std::string& path)
{
    for (const auto& project : snapshot.projects)
        if (project.path == path)
            return project;
    return std::nullopt;
}

bool onWayland()
{
    // A prefix test, because Qt has several Wayland platform names, such as "wayland-egl".
    return QGuiApplication::platformName().startsWith("wayland");
}

constexpr int Arrow = 8;  // how far the arrow reaches out of the card
// Together with Arrow this also bounds the arrow's height on the card, keeping its base off the
// rounded corners.
constexpr int Radius = 10;

// The card's window: frameless, drawn with its arrow towards the name, shown without taking the
// focus; a click in it makes it the active window, so Ctrl+C copies from it. On Wayland it is a
// tooltip-type popup, which the compositor places for us but which takes no keys.
class HoverCardWindow : public QWidget {
public:
    HoverCardWindow(HoverCard* card)
        : QWidget(nullptr, (onWayland() ? Qt::ToolTip : Qt::Tool | Qt::WindowStaysOnTopHint) | Qt::FramelessWindowHint)
        , m_card(card)
    {
        // Without a compositor the transparent corners and arrow margin would show black: the
        // card is then an opaque square without an arrow.
        m_square = !screenComposites();
        setAttribute(Qt::WA_TranslucentBackground, !m_square);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // close() schedules the deletion itself, so whoever holds the window should use a guarded
        // pointer, as HoverSource does.
        setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(Arrow, 0, 0, 0);
        // The layout makes the card a child of this window, so the card is destroyed with it.
        layout->addWidget(card);
    }

    // Beside the name's text, inside the screen, and never under the popup it came from.
    void place(QWidget* name)
    {
        // The placement reads size(), so the size must be settled first. With an arrow, changing
        // sides later only moves the margin from one edge to the other and the width stays the
        // same.
        adjustSize();
        const QRect text = shownNameArea(name);
        const QRect target(name->mapToGlobal(text.topLeft()), text.size());
        QScreen* screen = name->screen();
        // Without a screen the area is made so large that it hardly limits the position.
        const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 100000, 100000);
        QWidget* source = name->window();
        std::optional<QRect> cover;
        if (source && source->windowType() == Qt::Popup)
            cover = source->frameGeometry();
        const HoverCardPlace place = hoverCardPlacement(target, size(), area, cover);
        m_arrowLeft = place.arrowLeft;
        const int arrow = m_square ? 0 : Arrow;
        layout()->setContentsMargins(m_arrowLeft ? arrow : 0, 0, m_arrowLeft ? 0 : arrow, 0);
        // Points the arrow at the name's centre even when the screen edge has shifted the card.
        // With a name centre at y 950 and a 200 high card pushed up to y 800, the arrow sits at
        // 150, within 18 to 182. The inner max keeps the upper bound from dropping below the lower
        // one on a very low card, which std::clamp does not allow.
        m_arrowY = std::clamp(target.center().y() - place.topLeft.y(), Radius + Arrow,
            std::max(Radius + Arrow, height() - Radius - Arrow));
        move(place.topLeft);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_square) {
            QColor border = Palette::primaryText(this);
            border.setAlphaF(0.15f);
            painter.fillRect(rect(), Palette::cardBackground().resolve(this));
            painter.setPen(QPen(border, 1));
            // The half-unit inset puts the one-unit pen inside the widget's edge instead of half
            // outside it.
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
            return;
        }
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF body = QRectF(rect()).adjusted(m_arrowLeft ? Arrow : 0, 0.5, m_arrowLeft ? -0.5 : -Arrow, -0.5);
        QPainterPath path;
        path.addRoundedRect(body, Radius, Radius);
        QPainterPath arrow;
        double tipX = m_arrowLeft ? 0.5 : width() - 0.5;
        // The arrow's base starts one unit inside the body so that the two shapes overlap and
        // unite without a seam.
        double baseX = m_arrowLeft ? body.left() + 1 : body.right() - 1;
        arrow.moveTo(baseX, m_arrowY - Arrow);
        arrow.lineTo(tipX, m_arrowY);
        arrow.lineTo(baseX, m_arrowY + Arrow);
        arrow.closeSubpath();
        // One united outline lets the border run around the arrow; drawn separately, a line would
        // cross its base.
        path = path.united(arrow);
        QColor border = Palette::primaryText(this);
        border.setAlphaF(0.15f);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Palette::cardBackground().resolve(this));
        painter.drawPath(path);
    }
    // Keys arrive only once the window is active, which the center arranges on a click in the
    // card. The center also leaves the card open for keys pressed with Control, so the copy
    // shortcut gets this far.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->matches(QKeySequence::Copy)) {
            QApplication::clipboard()->setText(m_card->plainText());
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    HoverCard* m_card;
    bool m_arrowLeft = true;
    bool m_square = false;
    int m_arrowY = 24;
};

} // namespace

// Tries the right side, then the left, and clamps the result into the area. In an area 1920 wide,
// a 336 wide card for a name covering x 1700 to 1779 would reach 2117 on the right, so it goes
// left to 1700 - 2 - 336 = 1362 and the arrow points right.
HoverCardPlace hoverCardPlacement(QRect anchor, QSize size, QRect area, std::optional<QRect> cover)
{
    constexpr int Gap = 2;
    // What the card must clear: the anchor, or the whole popup around it.
    const QRect clear = cover ? cover->united(anchor) : anchor;
    const bool roomRight = clear.right() + Gap + size.width() <= area.right() + 1;
    const bool roomLeft = clear.left() - Gap - size.width() >= area.left();
    HoverCardPlace place;
    // When neither side has room the right is taken, and the clamp below may then push the card
    // over the name.
    place.arrowLeft = roomRight || !roomLeft;
    int x = place.arrowLeft ? clear.right() + 1 + Gap : clear.left() - Gap - size.width();
    // QRect::right() is the last column inside, hence the + 1. The inner max pins a card wider
    // than the area to its left edge and keeps the clamp's bounds in order.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    // The card's top starts 24 above the name's centre; the clamp then moves it only if it would
    // leave the area.
    int y = anchor.center().y() - 24;
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    place.topLeft = { x, y };
    return place;
}

namespace {

// The app as the latest sample has it, or as the card was opened on when it is gone.
const AppUsage& liveApp(const AppHoverSubject& subject, const Snapshot& snapshot, bool* running = nullptr)
{
    // The result refers into the snapshot or the subject and must not outlive them. `running` is
    // only ever set to true, so the caller has to start it at false.
    for (const auto& app : snapshot.apps)
        if (app.identity.id == subject.app.identity.id) {
            if (running)
                *running = true;
            return app;
        }
    return subject.app;
}

} // namespace

// Each branch starts from the row's copy and replaces it with what the latest snapshot has, so a
// subject that is gone still gets a card, marked as not running.
HoverCardSpec hoverCardSpec(const HoverSubject& subject, AppModel& model, const std::optional<HoverBundleFacts>& facts,
    const std::optional<Date>& started)
{
    const Snapshot& snapshot = model.snapshot();
    const HoverSettings settings = settingsOf(model);
    return std::visit(Overloaded {
                          [&](const AppHoverSubject& s) {
                              AppHoverCardContent content { s.app, false, &snapshot, settings, facts };
                              content.app = liveApp(s, snapshot, &content.running);
                              return appCard(content);
                          },
                          [&](const ProcessHoverSubject& s) {
                              ProcessHoverCardContent content;
                              content.pid = s.pid;
                              content.name = s.name;
                              auto [process, app] = locateProcess(s.pid, s.appID, snapshot);
                              content.running = process.has_value();
                              content.process = process ? process : s.fallback;
                              content.app = app;
                              content.project = s.project;
                              // The project is looked up again by path; if the snapshot has lost
                              // it, the row's copy stays.
                              if (s.project)
                                  if (auto live = projectAt(snapshot, s.project->path))
                                      content.project = live;
                              content.snapshot = &snapshot;
                              content.settings = settings;
                              content.started = started;
                              // A start the caller already knows wins. Otherwise it is taken from
                              // the project's process with the same pid.
                              if (!content.started && content.project)
                                  for (const auto& p : content.project->processes)
                                      if (p.pid == s.pid)
                                          content.started = p.started;
                              content.now = currentDate();
                              return processCard(content);
                          },
                          [&](const ProjectHoverSubject& s) {
                              ProjectHoverCardContent content { s.project, false, &snapshot, settings, currentDate() };
                              if (auto live = projectAt(snapshot, s.project.path)) {
                                  content.project = *live;
                                  content.running = true;
                              }
                              return projectCard(content);
                          },
                      },
        subject);
}

// The background work is requested first, then the spec and view are built, and the model is
// connected last.
HoverCard::HoverCard(HoverSubject subject, AppModel& model, QWidget* parent)
    : QWidget(parent), m_subject(std::move(subject)), m_model(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (std::holds_alternative<AppHoverSubject>(m_subject)) {
        // Runs before the first spec is built, so facts already in the cache appear in the card
        // from the start.
        followFacts();
    } else if (auto* p = std::get_if<ProcessHoverSubject>(&m_subject)) {
        // The start the sample recorded; the system is asked only when the sample has none.
        auto [process, app] = locateProcess(p->pid, p->appID, model.snapshot());
        if (!process)
            process = p->fallback;
        if (process) {
            // Boot time (and, without a recorded start, the process's own stat) and the owner's
            // name are read off the main thread; a card closed meanwhile drops the answer.
            std::weak_ptr<bool> alive = m_lifetime;
            // The worker uses only its own copy of the process. `this` is merely carried along and
            // is not touched on that thread.
            QThreadPool::globalInstance()->start([this, alive, copy = *process] {
                auto started = processStart(copy);
                ownerText(copy.uid);
                // Queued on qApp, so it runs on the main thread, where the card is destroyed too.
                // The card therefore cannot vanish between the lifetime check and the refresh.
                QMetaObject::invokeMethod(
                    qApp,
                    [this, alive, started] {
                        if (alive.expired())
                            return;
                        // A failed read keeps the earlier value, but the card is still refreshed.
                        if (started)
                            m_started = started;
                        refresh();
                    },
                    Qt::QueuedConnection);
            });
        }
    }
    m_spec = hoverCardSpec(m_subject, m_model, m_facts, m_started);
    m_view = new HoverCardView(m_spec, [this](const HoverAction& action) { HoverAction::trigger(action, m_model); });
    layout->addWidget(m_view);
    // Connected only now because refresh() uses m_view.
    m_connection = std::make_unique<Connection>(m_model.snapshotChanged().connect([this] { refresh(); }));
}

// Defined here because the header only forward-declares Connection, and unique_ptr needs the
// complete type to delete it.
HoverCard::~HoverCard() = default;

void HoverCard::followFacts()
{
    const auto* s = std::get_if<AppHoverSubject>(&m_subject);
    if (!s)
        return;
    const AppUsage& app = liveApp(*s, m_model.snapshot());
    const auto path = app.displayPath();
    // Covers facts that are loaded as well as those still being read, so a refresh with an
    // unchanged path starts no second read.
    if (path == m_factsPath)
        return;
    // Recorded before the read starts, since the callback compares its own path with this one. The
    // old facts are replaced at once, so they never appear beside a new path.
    m_factsPath = path;
    m_facts = path ? cachedBundleFacts(*path) : std::nullopt;
    if (!path || m_facts)
        return;
    std::weak_ptr<bool> alive = m_lifetime;
    loadBundleFacts(*path, app.identity.kind == AppIdentity::Kind::app, [this, alive, wanted = *path](const HoverBundleFacts& facts) {
        // An answer for a path the card no longer shows is dropped.
        if (alive.expired() || m_factsPath != wanted)
            return;
        m_facts = facts;
        refresh();
    });
}

void HoverCard::refresh()
{
    // The live app's path may have changed with the sample, so the facts are brought in line
    // before the spec uses them.
    followFacts();
    m_spec = hoverCardSpec(m_subject, m_model, m_facts, m_started);
    m_view->setSpec(m_spec);
    adjustSize();
    // The enclosing window follows the card's new size. Its position and arrow stay as place() set
    // them.
    if (QWidget* top = window(); top != this)
        top->adjustSize();
}

QString HoverCard::plainText() const
{
    QStringList lines { QString::fromStdString(m_spec.title), QString::fromStdString(m_spec.subtitle) };
    for (const auto& figure : m_spec.figures)
        lines << QString::fromStdString(figure.title + ": " + figure.value);
    // Lines of other kinds have no place in the copied text and are skipped.
    for (const auto& line : m_spec.lines)
        if (line.kind == HoverCardSpec::Line::Kind::text || line.kind == HoverCardSpec::Line::Kind::path)
            lines << QString::fromStdString(line.label + ": " + line.text);
    return lines.join('\n');
}

HoverSource::HoverSource(QWidget* name, AppModel& model, HoverSubject subject, QString help, HoverDetailsCenter& center)
    : QObject(name), m_name(name), m_model(model), m_subject(std::move(subject)), m_help(std::move(help)), m_center(center)
{
    m_anchor->nameView = name;
    // Without tracking, Qt sends move events only while a button is held.
    name->setMouseTracking(true);
    name->installEventFilter(this);
    connect(&m_center, &HoverDetailsCenter::shownIDChanged, this, &HoverSource::present);
}

HoverSource::~HoverSource()
{
    // If this card is shown, the center closes it and signals the change, so present() has already
    // let go of the window. The check below deletes one that is still held.
    m_center.forget(m_anchor);
    if (m_window)
        delete m_window.data();
}

bool HoverSource::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_name)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
        // Repeated calls are needed: the center refuses a pointer that is off the shown text, and
        // a later move may bring it onto the text. An anchor already waiting is not restarted.
        m_center.hover(m_anchor);
        break;
    case QEvent::Leave:
        // This only cancels a waiting card. An open one is closed by the center's tick, which
        // leaves time to reach the card.
        m_center.hoverEnded(m_anchor);
        break;
    case QEvent::Hide:
        m_center.forget(m_anchor);
        break;
    case QEvent::ToolTip:
        // The help text shows only while no card does.
        if (m_center.shownID() == m_anchor->id || m_help.isEmpty())
            return true;
        // Set just before the widget handles this same event; returning false below lets it show
        // the text. The true above swallows the event instead.
        m_name->setToolTip(plainToolTip(m_help));
        break;
    default:
        break;
    }
    return false;
}

// Runs in every source whenever the shown id changes, so each one compares the id with its own.
void HoverSource::present()
{
    const bool shown = m_center.shownID() == m_anchor->id;
    if (!shown) {
        if (m_window) {
            m_window->close();
            // Deletion after close() is deferred, so the pointer is cleared now. Otherwise a quick
            // reopening would take the closing window for an open one.
            m_window = nullptr;
        }
        m_anchor->cardView = nullptr;
        return;
    }
    if (m_window || !m_name)
        return;
    // The card copies the subject, so a later setSubject affects the next card and not the one
    // already open.
    auto* card = new HoverCard(m_subject, m_model);
    auto* window = new HoverCardWindow(card);
    // Lets the center count the pointer over the card as inside and recognise clicks and keys in
    // its window.
    m_anchor->cardView = card;
    window->place(m_name);
    window->show();
    m_window = window;
}

HoverSource* attachHoverCard(QWidget* name, AppModel& model, HoverSubject subject, QString help)
{
    MenuTracking::shared(); // watching menus from the first row on, so a list's hold sees every one
    // The source is a child of `name` and is deleted with it; the caller does not own the returned
    // pointer.
    return new HoverSource(name, model, std::move(subject), std::move(help));
}

} // namespace tarnel
