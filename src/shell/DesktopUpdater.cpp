/*
 * Ties the updater to the Qt program through a table of callbacks for timers, preferences,
 * quitting and opening links, handed over in the constructor. From then on the updater calls back
 * into the program, while its state signals drive the toasts shown here. Two flows lead to a
 * toast: a check picked from a menu, followed until it ends, and the notice of a finished update,
 * held until the main window is visible.
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "storage/StorageModel.h"
#include "ui/settings/SettingsTexts.h"
#include "updater/Updater.h"

#include "shell/DesktopUpdater.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace tarnel {

namespace {

// The returned handle owns the timer: dropping it cancels the work, even a single shot still
// pending.
std::shared_ptr<void> startMainLoopTimer(double seconds, bool repeating, std::function<void()> work)
{
    auto* timer = new QTimer;
    timer->setSingleShot(!repeating);
    // Capped at a day, so the milliseconds fit an int: 100,000 seconds becomes 86,400, or
    // 86,400,000 ms.
    timer->setInterval(int(std::clamp(seconds, 0.0, 86'400.0) * 1000));
    QObject::connect(timer, &QTimer::timeout, timer, [work = std::move(work)] { work(); });
    timer->start();
    // The work may drop its own timer while it runs.
    return std::shared_ptr<void>(timer, [](void* object) {
        auto* dropped = static_cast<QTimer*>(object);
        // Stopped at once, as the deletion waits for the event loop and a repeating timer could
        // fire before it.
        dropped->stop();
        dropped->deleteLater();
    });
}

} // namespace

bool quietInstallAllowed(AppModel& model, bool windowShown)
{
    // Without a mixer there are no app volumes to lose, so null does not block the install.
    const AudioMixer* mixer = model.mixer();
    return !model.windowVisible() && !model.panelVisible() && !windowShown && (!mixer || mixer->volumes().empty())
        && model.idleWatches().empty() && model.storage().isIdle() && !model.restartsRunning();
}

DesktopUpdater::DesktopUpdater(Updater& updater, AppModel& model, Preferences& preferences,
    std::function<bool()> windowShown, QObject* parent)
    : QObject(parent)
    , m_updater(updater)
    , m_model(model)
{
    // The callbacks hold references to the model and preferences, so both must outlive the
    // updater's use of them.
    Updater::Host host;
    host.startTimer = startMainLoopTimer;
    host.autoUpdate = [&preferences] { return preferences.autoUpdate(); };
    host.outOfSight = [&model, windowShown = std::move(windowShown)] {
        return quietInstallAllowed(model, windowShown && windowShown());
    };
    // Queued, so the updater's calling code returns before the event loop ends.
    host.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    host.openUrl = [](const std::string& url) { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    host.defaults = &preferences.defaults();
    m_updater.setHost(std::move(host));
}

void DesktopUpdater::addMenuItem(QAction* anchor)
{
    for (QObject* owner : anchor->associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(owner);
        if (!menu)
            continue;
        const auto items = menu->actions();
        const auto at = std::find(items.begin(), items.end(), anchor);
        // With the anchor last there is no next item, and a null `before` makes insertAction
        // append.
        QAction* before = at != items.end() && at + 1 != items.end() ? *(at + 1) : nullptr;
        auto* item = new QAction(QStringLiteral("Check for Updates…"), menu);
        connect(item, &QAction::triggered, this, [this] { checkFromMenu(); });
        menu->insertAction(before, item);
    }
}

void DesktopUpdater::checkFromMenu()
{
    m_updater.checkNow(true);
    // The About card shows the outcome, but a menu has no place for it: the window says it
    // once the check (and a download it starts) has ended.
    m_outcomeTracking = m_updater.stateChanged().connect([this] { tellOutcome(); });
    // The check may have ended already, with no further signal to come; if it still runs, this
    // call returns and the connection takes over.
    tellOutcome();
}

void DesktopUpdater::tellOutcome()
{
    using Kind = UpdateState::Kind;
    const Kind kind = m_updater.state().kind;
    if (kind == Kind::checking || kind == Kind::downloading)
        return;
    // Dropped once the outcome is known, so later scheduled checks raise no toast.
    m_outcomeTracking.disconnect();
    const std::string text = settings::updateStatusText(settings::updaterStatus(&m_updater), currentDate());
    if (kind == Kind::failed)
        m_model.showProblemToast(text);
    else
        m_model.showToast(text);
}

void DesktopUpdater::start(const std::vector<std::string>& arguments)
{
    m_updater.start(arguments);
    m_windowTracking = m_model.windowVisibleChanged().connect([this] { showNotice(); });
    m_noticeTracking = m_updater.updatedFromChanged().connect([this] { showNotice(); });
    // Covers a window already visible and a version already recorded before the connections were
    // made.
    showNotice();
}

void DesktopUpdater::showNotice()
{
    if (!m_model.windowVisible() || !m_updater.updatedFrom())
        return;
    // Cleared before the toast, so whichever signal comes next finds nothing left to tell.
    m_updater.clearUpdatedFrom();
    m_model.showToast("Tarnel updated to " + m_updater.appShortVersion());
}

void DesktopUpdater::quit()
{
    m_updater.launchInstaller(false);
    m_updater.stop();
}

} // namespace tarnel
