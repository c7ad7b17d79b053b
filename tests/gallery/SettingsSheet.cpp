/*
 * Draws gallery pictures of the settings pages and of a few special states: menu bar styles,
 * shortcut sessions, alert rules and a failed update check. world() makes a fixture with sample
 * projects, muted apps, volumes and history rows; pageSheet() builds one page on it at a text
 * scale and at full height. registerPage() registers such a page at two scales, while the special
 * sheets build their widgets themselves. The text scale is shared by the whole process, which is
 * why PageSheet puts it back when it is destroyed.
 */
#include "ui/settings/SettingsFixture.h" // first: its model's signals use a word Qt reserves
#include "GallerySheet.h"

#include "ui/kit/TextScale.h"
#include "ui/settings/AlertSettingsView.h"
#include "ui/settings/GeneralSettings.h"
#include "ui/settings/HistorySettings.h"
#include "ui/settings/LayoutSettings.h"
#include "ui/settings/MenuBarSettings.h"
#include "ui/settings/ProjectSettingsView.h"
#include "ui/settings/SettingsAboutCard.h"
#include "ui/settings/SettingsShortcutCard.h"
#include "base/MainThread.h"
#include "platform/UserDefaults.h"
#include "updater/Updater.h"

#include <fstream>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <memory>
#include <vector>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// The worlds live as long as the gallery: a sheet's pages keep references to them.
settingsfixture::SettingsWorld& world()
{
    static std::vector<std::unique_ptr<settingsfixture::SettingsWorld>> worlds;
    auto& w = *worlds.emplace_back(std::make_unique<settingsfixture::SettingsWorld>());
    w.context->background = {}; // readings run at once, so the image shows their result
    Snapshot snapshot = panelfixture::busySnapshot();
    Project shop;
    shop.path = "/home/dev/src/shop-frontend";
    ProjectProcess process;
    process.ports = { 3000, 5173 };
    shop.processes.push_back(process);
    // Assignment drops the projects that came with the busy snapshot, so this one, with its two
    // ports, is the only project shown.
    snapshot.projects = { shop };
    w.show(snapshot);
    // Mixes the forms an entry can take: a plain word, a tool path, desktop files, a job and an
    // overlong name. That way the list shows how it names and fits each of them.
    w.preferences->setMutedApps({ "system", "tool:/usr/bin/node", "/usr/share/applications/org.gnome.Evolution.desktop",
        "job:nothing-known", "/opt/A Very Long Application Name That Goes On And On.desktop" });
    // Written straight into the stored defaults under their key. The values run from 0.0 to 1.25,
    // so the list includes a silent app and one above full volume.
    w.preferences->defaults().set("appVolumes",
        nlohmann::json { { "/usr/share/applications/firefox.desktop", 0.4 }, { "tool:/usr/bin/mpv", 1.25 },
            { "spotify", 0.0 }, { "/usr/share/applications/slack.desktop", 0.8 } });
    // History: the last days with a few hours each, today partly.
    const QDateTime now = QDateTime::currentDateTime();
    for (int day = 0; day < 12; ++day) {
        // The number of hours varies by day so that the days look different: day 0 gets 1, day 1
        // gets 6, day 4 gets 21, and day 5 wraps round to 2. The highest count in the twelve days
        // is 22, so hour is always a valid hour for QTime.
        for (int hour = 0; hour < (day * 5) % 24 + 1; ++hour) {
            const QDateTime at = QDateTime(now.date().addDays(-day), QTime(hour, 10));
            // Leaves out rows in the future. Day 0 has only the 00:10 row, so just after midnight
            // today has none.
            if (at < now)
                w.store->execute("INSERT OR REPLACE INTO system (ts, cpu) VALUES (?, ?)",
                    { int64_t(at.toSecsSinceEpoch()), 0.3 });
        }
    }
    return w;
}

// A page at its full height (no scrolling), at a text size; the size goes back to standard
// with the sheet, so later sheets are drawn at their own.
class PageSheet : public QWidget {
public:
    // Because the scale is shared, destroying one sheet also resets it for another that is still
    // to be drawn. Sheets therefore need to be built, drawn and destroyed one after the other.
    ~PageSheet() override { TextScale::shared().setValue(1.0); }
};

// Builds a page of the given type in a new world. The scale is set both in the shared TextScale
// and in the preferences before the page exists, and setup changes the world before the page reads
// it.
template <typename Page>
QWidget* pageSheet(double scale, std::function<void(settingsfixture::SettingsWorld&)> setup = {})
{
    TextScale::shared().setValue(scale);
    auto& w = world();
    w.preferences->setTextScale(scale);
    if (setup)
        setup(w);
    auto* sheet = new PageSheet;
    auto* layout = new QHBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new Page(*w.context);
    layout->addWidget(page);
    page->refresh();
    // The constexpr test compiles load() only for the history page, so the other page types need
    // no such method.
    if constexpr (std::is_same_v<Page, HistorySettings>)
        page->load();
    // Measured last, since the content height is only right once refresh(), and load() for the
    // history, have filled the page.
    page->setFixedSize(SettingsPage::pageWidth(scale), page->contentHeight());
    return sheet;
}

template <typename Page>
void registerPage(const char* name, std::function<void(settingsfixture::SettingsWorld&)> setup = {})
{
    // There is one such vector for each page type, not for each call. HistorySettings is
    // registered under two names, so its vector ends up with four entries; being static, it keeps
    // them for the rest of the program.
    static std::vector<GallerySheetRegistration> registrations;
    for (double scale : { 1.0, 1.3 }) {
        // The name "history", for example, gives settings-history at 1.0 and
        // settings-history-large at 1.3.
        const QString suffix = scale == 1.0 ? QString() : QStringLiteral("-large");
        // Scale and setup are captured by value, because the sheet is built long after this
        // function has returned.
        registrations.emplace_back(GallerySheet { QStringLiteral("settings-") + QLatin1String(name) + suffix,
            [scale, setup](Appearance) { return pageSheet<Page>(scale, setup); } });
    }
}

QWidget* menuBarStyles(Appearance)
{
    auto* sheet = new PageSheet;
    auto* layout = new QHBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    for (MenuBarStyle style : { MenuBarStyle::icon, MenuBarStyle::graph, MenuBarStyle::stacked }) {
        // The style is kept in the preferences, so each of the three pages needs a world of its
        // own; in a shared one they would all read the style set last.
        auto& w = world();
        w.preferences->setMenuBarStyle(style);
        if (style == MenuBarStyle::stacked)
            w.preferences->setStackedMetrics({ MenuBarMetric::cpu, MenuBarMetric::memory, MenuBarMetric::network,
                MenuBarMetric::servers });
        auto* page = new MenuBarSettings(*w.context);
        page->refresh();
        page->setFixedSize(640, page->contentHeight());
        layout->addWidget(column({ caption(QString::fromUtf8(rawValue(style).data())), page }), 0, Qt::AlignTop);
    }
    return sheet;
}

QWidget* shortcutSessions(Appearance)
{
    auto* sheet = new PageSheet;
    auto* layout = new QHBoxLayout(sheet);
    for (ShortcutSession session : { ShortcutSession::x11, ShortcutSession::portal, ShortcutSession::none }) {
        auto& w = world();
        w.preferences->setGlobalShortcut(true);
        w.preferences->setWindowShortcutModifiers(768); // a stored mask no choice offers
        // Set before the card is created, so that it is built for this kind of session and not for
        // the one the gallery runs in.
        w.context->shortcuts = session;
        auto* card = new SettingsShortcutCard(*w.context);
        card->setFixedWidth(300);
        const char* title = session == ShortcutSession::x11 ? "X11" : session == ShortcutSession::portal
            ? "Wayland with a shortcut portal"
            : "Wayland without one";
        layout->addWidget(column({ caption(QString::fromUtf8(title)), card }), 0, Qt::AlignTop);
    }
    return sheet;
}

QWidget* alertFocus(Appearance)
{
    auto* sheet = new PageSheet;
    auto* layout = new QVBoxLayout(sheet);
    for (auto rule : settings::AllAlertRules) {
        auto& w = world();
        // The world of this one rule has alerts switched off, so the sheet also shows the page in
        // that state.
        if (rule == settings::SettingsAlertRule::diskFull)
            w.preferences->setNotifyAlerts(false);
        auto* page = new AlertSettingsView(*w.context);
        // The focused rule is set before refresh() and before the height is read, so both take it
        // into account.
        page->setFocusRule(rule);
        page->refresh();
        page->setFixedSize(640, page->contentHeight());
        layout->addWidget(page);
    }
    return sheet;
}

// The About card after a background check that got no answer (a build without an update host
// always ends here): it names the failure instead of "Up to date".
QWidget* aboutAfterFailedCheck(Appearance)
{
    auto& w = world();
    // Static, because each card is given a bare pointer to its updater and is drawn after this
    // function has returned.
    static std::vector<std::unique_ptr<Updater>> updaters;
    auto* sheet = new QWidget;
    // Inside this function the name hides the gallery's column() helper.
    auto* column = new QVBoxLayout(sheet);
    // A server that does not answer (a closed port on this machine), then a build without one.
    for (const std::optional<std::string>& feed :
        { std::optional<std::string>("https://127.0.0.1:9/tarnel/update.json"), std::optional<std::string>() }) {
        Updater::Config config;
        config.appVersion = "1.4";
        config.stagingFolder = w.root / "staging";
        config.feedAddress = feed;
        // Keeps the wait below short if the connection hangs instead of being refused.
        config.feedHttp.timeoutSeconds = 5;
        Updater& updater = *updaters.emplace_back(std::make_unique<Updater>(config, Updater::Host {}));
        updater.checkNow(false);
        // The card is built only after the check has ended, so that it shows the outcome and not a
        // check in progress. The run loop is served inside the condition, as the result could not
        // arrive on this thread otherwise.
        settingsfixture::waitFor([&] {
            RunLoop::main().runPending();
            return updater.state().kind == UpdateState::Kind::idle;
        });
        auto* card = new SettingsAboutCard(*w.preferences, &updater);
        card->setFixedWidth(460);
        column->addWidget(card);
    }
    return sheet;
}

// Wraps the registerPage() calls in a lambda that runs during static initialisation, since plain
// function calls cannot stand at namespace scope. The bool exists only to trigger it.
const bool registered = [] {
    registerPage<GeneralSettings>("general");
    registerPage<MenuBarSettings>("menubar");
    registerPage<LayoutSettings>("layout", [](settingsfixture::SettingsWorld& w) {
        w.preferences->setPanelTiles({ Pane::cpu, Pane::memory, Pane::network, Pane::sound, Pane::thermals });
    });
    registerPage<AlertSettingsView>("alerts");
    registerPage<ProjectSettingsView>("projects", [](settingsfixture::SettingsWorld& w) {
        w.preferences->setServerPortMin(1024);
        w.preferences->setServerPortMax(9000);
        w.preferences->setGithubPullRequests(true);
    });
    registerPage<HistorySettings>("history");
    registerPage<HistorySettings>("history-not-recording", [](settingsfixture::SettingsWorld& w) {
        // A store whose folder is a file, as a read-only or full disk leaves it: the page says so.
        static std::vector<std::unique_ptr<HistoryStore>> stuck;
        const auto blocked = w.root / "blocked";
        // The temporary stream is closed at the end of this statement, so the file is in place
        // before the store tries to use it as a folder.
        std::ofstream(blocked) << "in the way";
        HistoryStore::Options options;
        options.path = blocked / "History.sqlite";
        // The context holds only a bare pointer; the static vector owns the store and keeps it
        // alive for the page.
        w.context->history = stuck.emplace_back(std::make_unique<HistoryStore>(options)).get();
    });
    return true;
}();

const GallerySheetRegistration styles({ QStringLiteral("settings-menubar-styles"), menuBarStyles });
const GallerySheetRegistration shortcuts({ QStringLiteral("settings-shortcut-sessions"), shortcutSessions });
const GallerySheetRegistration alerts({ QStringLiteral("settings-alert-rules"), alertFocus });
const GallerySheetRegistration about({ QStringLiteral("settings-about-failed-check"), aboutAfterFailedCheck });

} // namespace
