/*
 * Builds the settings page for projects as a set of cards, and the text field that edits the list
 * of process names cleanup must spare. Most cards follow one loop: a user action calls a setter on
 * the shared Preferences object, and a refresher registered by the card copies the stored values
 * back into its controls, so widgets hold no settings of their own. The name field stays outside
 * that loop: it reads the list on its first show and writes it back when editing ends or the field
 * is hidden. The GitHub status line also depends on the lookup object, whose availability signal
 * triggers a refresh.
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "projects/GitHubLookup.h"
#include "ui/settings/ProjectSettingsView.h"

#include "projects/DeployPlatform.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsCommandLineCard.h"
#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsLists.h"
#include "ui/settings/SettingsSegments.h"
#include "ui/settings/SettingsShortcutCard.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsTexts.h"
#include "ui/settings/SettingsValueStepper.h"

#include <QLocale>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

using namespace settings;

// The field starts empty and is filled by load on the first show, so until then its text says
// nothing about the stored list.
ProtectedListField::ProtectedListField(Preferences& preferences, QWidget* parent)
    : QLineEdit(parent)
    , m_preferences(preferences)
{
    setPlaceholderText(QStringLiteral("postgres, redis-server, mongod, mysqld"));
    setAccessibleName(QStringLiteral("Processes cleanup never stops"));
    setFont(kitFont(textScaled(12)));
    // Qt emits editingFinished on Return as well as on focus loss, so one Return calls commit
    // twice. That is harmless as long as commit compares before it writes.
    connect(this, &QLineEdit::returnPressed, this, &ProtectedListField::commit);
    connect(this, &QLineEdit::editingFinished, this, &ProtectedListField::commit);
}

void ProtectedListField::load()
{
    // Later shows keep the text as it is; only the first one reads the preferences.
    if (m_loaded)
        return;
    m_loaded = true;
    setText(QString::fromStdString(joinProtectedNames(m_preferences.protectedProcesses())));
    // A long list reads from its first name, not from wherever setText leaves the cursor.
    setCursorPosition(0);
}

void ProtectedListField::commit()
{
    // Before load the text is empty, and committing it could replace the stored list with whatever
    // an empty text parses to.
    if (!m_loaded)
        return;
    // The parsed lists are compared, not the raw text, so an edit that parses to the same names
    // causes no write.
    std::vector<std::string> names = parseProtectedNames(text().toStdString());
    if (names != m_preferences.protectedProcesses())
        m_preferences.setProtectedProcesses(names);
    // Read back from the preferences instead of from the local list, so the field shows what was
    // actually stored.
    const QString normal = QString::fromStdString(joinProtectedNames(m_preferences.protectedProcesses()));
    // setText moves the cursor and clears the undo history, so it is skipped when the text is
    // already in its normal form.
    if (normal != text()) {
        setText(normal);
        // After Return the field still has focus and the cursor stays where setText put it, ready
        // for more typing. Once focus is gone, the text goes back to showing its first name.
        if (!hasFocus())
            setCursorPosition(0);
    }
}

void ProtectedListField::showEvent(QShowEvent* event)
{
    load();
    QLineEdit::showEvent(event);
}

void ProtectedListField::hideEvent(QHideEvent* event)
{
    // Leaving the page or closing the window keeps what was typed.
    commit();
    QLineEdit::hideEvent(event);
}

// The card builders run before follow because they register the refreshers; a refresh that comes
// earlier would miss the cards not yet built.
ProjectSettingsView::ProjectSettingsView(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("settings-projects"));
    addCard(settingsEqualRow({ cleanupCard(), leakCard() }));
    addCard(settingsEqualRow({ portsCard(), stoppingCard() }));
    addCard(linksCard());
    addCard(settingsEqualRow({ commandLineCard(), shortcutCard() }));
    follow(context.model, context.preferences);
    // The lookup is optional and may be null. Its answer can arrive after the page is shown, and
    // this refresh is what then replaces the status text in linksCard.
    if (context.github)
        keep(context.github->availabilityChanged.connect([this](const GitHubLookup::Availability&) { refresh(); }));
}

void ProjectSettingsView::showEvent(QShowEvent* event)
{
    // Whether the GitHub tool is there and signed in is asked again each time.
    if (m_context.github)
        m_context.github->checkAvailability();
    SettingsPage::showEvent(event);
}

// Everything except the mode selector and its description sits in one container, so switching
// cleanup off disables the idle time, the worktree switch and the protected names together.
QWidget* ProjectSettingsView::cleanupCard()
{
    // The lambdas below refer to the Preferences object itself, not to this local name, so they
    // stay valid after the method returns. The object must outlive the page.
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Clean Up"), "sparkles", Palette::projects());
    card->content()->setSpacing(10);
    // Segment ids are the enum values cast to integers, and the handler casts them straight back,
    // so each id here must be a real CleanupMode.
    auto* mode = new SettingsSegments(QStringLiteral("Clean up servers"),
        { { int64_t(CleanupMode::off), QStringLiteral("Off") }, { int64_t(CleanupMode::ask), QStringLiteral("Ask") },
            { int64_t(CleanupMode::automatic), QStringLiteral("Automatic") } });
    connect(mode, &SettingsSegments::chosen, this,
        [&preferences](int64_t value) { preferences.setServerCleanup(CleanupMode(value)); });
    auto* description = wrappedNote(QString());
    // Ids are minutes and are stored unchanged: one day is 24 × 60 = 1440.
    auto* idle = new SettingsSegments(QStringLiteral("A dev server is idle after"),
        { { 15, QStringLiteral("15 min") }, { 30, QStringLiteral("30 min") }, { 60, QStringLiteral("1 hour") },
            { 120, QStringLiteral("2 hours") }, { 1440, QStringLiteral("1 day") } });
    connect(idle, &SettingsSegments::chosen, this, [&preferences](int64_t value) { preferences.setIdleMinutes(value); });
    auto* worktrees = new SettingsSwitch(QStringLiteral("Clean up servers from deleted folders and worktrees"));
    // Qt emits clicked for a user's press but not when code changes the checked state, which makes
    // it the fitting signal for a switch that the refresher also sets.
    connect(worktrees, &QAbstractButton::clicked, this,
        [&preferences](bool on) { preferences.setCleanupWorktrees(on); });
    auto* worktreeText = plainLabel(QStringLiteral("Also servers whose folder or git worktree was deleted"));
    worktreeText->setWordWrap(true);
    // The refresher below leaves this field alone, so a refresh while someone is typing doesn't
    // replace a half-written list.
    m_field = new ProtectedListField(preferences);
    auto* dependent = vbox({ wrappedNote(QStringLiteral("A server is idle after")), idle,
                               hbox({ worktreeText, worktrees }, 8, Qt::AlignVCenter),
                               vbox({ wrappedNote(QStringLiteral("Never stopped by cleanup")), m_field }, 4) },
        8);
    card->content()->addWidget(mode);
    card->content()->addWidget(description);
    card->content()->addWidget(dependent);
    // Widget pointers are captured by value because the locals end with this method. Preferences
    // is named by reference, since a plain [=] would copy the whole object and read stale
    // settings.
    addRefresher([=, &preferences] {
        const CleanupMode cleanup = preferences.serverCleanup();
        mode->setSelected(int64_t(cleanup));
        description->setText(cleanup == CleanupMode::off ? QStringLiteral("Tarnel won't suggest stopping servers.")
                : cleanup == CleanupMode::ask
                ? QStringLiteral("Tarnel points out servers nobody is using and lets you choose which to stop.")
                : QStringLiteral("Tarnel stops them itself and tells you. A server that is leaking is left for you "
                                 "to look at."));
        idle->setSelected(preferences.idleMinutes());
        worktrees->setOn(preferences.cleanupWorktrees());
        // Disabling a Qt parent widget disables its children too, so this one call covers every
        // control in the group.
        dependent->setEnabled(cleanup != CleanupMode::off);
        setFaded(dependent, cleanup == CleanupMode::off ? 0.5 : 1.0);
    });
    return card;
}

// The switch is the card's accessory and stays outside the dependent group, so it can still be
// used to turn warnings back on while the rest is disabled.
QWidget* ProjectSettingsView::leakCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Memory Leaks"), "exclamationmark.triangle.fill", Palette::fair());
    auto* warn = new SettingsSwitch(QStringLiteral("Warn about leaking dev servers"));
    card->setAccessory(warn);
    connect(warn, &QAbstractButton::clicked, this, [&preferences](bool on) { preferences.setServerLeakAlert(on); });
    card->content()->setSpacing(10);
    card->content()->addWidget(wrappedNote(QStringLiteral(
        "A dev server is worth a look when it holds more than the first figure, or grows by the second in ten "
        "minutes. The menu bar turns to a warning and you get one notification with Details, Stop and Snooze.")));
    auto* gigabytes = new SettingsValueStepper(QStringLiteral("Gigabytes"), 0.5, 32, 0.5, Palette::fair());
    connect(gigabytes, &SettingsValueStepper::valueStepped, this,
        [&preferences](double value) { preferences.setServerLeakGB(value); });
    auto* megabytes = new SettingsValueStepper(QStringLiteral("Megabytes"), 100, 4000, 100, Palette::fair());
    // The stepper reports a double but whole megabytes are stored. Rounding to the nearest keeps a
    // value such as 299.9999 at 300, where a plain cast would give 299.
    connect(megabytes, &SettingsValueStepper::valueStepped, this,
        [&preferences](double value) { preferences.setServerGrowthMB(int64_t(std::llround(value))); });
    auto* snooze = new SettingsSegments(QStringLiteral("Snooze a warning for"),
        { { 15, QStringLiteral("15 min") }, { 60, QStringLiteral("1 hour") }, { 240, QStringLiteral("4 hours") } });
    connect(snooze, &SettingsSegments::chosen, this,
        [&preferences](int64_t value) { preferences.setSnoozeMinutes(value); });
    auto* snoozeLabel = wrappedNote(QStringLiteral("Snooze for"));
    snoozeLabel->setContentsMargins(0, 2, 0, 0);
    auto* dependent = vbox({ hbox({ plainLabel(QStringLiteral("Holds more than")), stretch(), gigabytes }, 6,
                                 Qt::AlignVCenter),
                               hbox({ plainLabel(QStringLiteral("Grows by")), stretch(), megabytes }, 6, Qt::AlignVCenter),
                               snoozeLabel, snooze },
        8);
    card->content()->addWidget(dependent);
    addRefresher([=, &preferences] {
        warn->setOn(preferences.serverLeakAlert());
        // The locale's decimal form, without trailing zeros.
        gigabytes->setValue(preferences.serverLeakGB(),
            QLocale().toString(preferences.serverLeakGB(), 'g', 6) + QStringLiteral(" GB"));
        // Formatted without group separators, so one thousand reads "1000 MB".
        megabytes->setValue(double(preferences.serverGrowthMB()),
            QString::number(preferences.serverGrowthMB()) + QStringLiteral(" MB"));
        snooze->setSelected(preferences.snoozeMinutes());
        dependent->setEnabled(preferences.serverLeakAlert());
        setFaded(dependent, preferences.serverLeakAlert() ? 1.0 : 0.5);
    });
    return card;
}

// The chosen preset itself isn't stored, only its low and high port. The refresher works backwards
// from those two numbers to find which segment to mark.
QWidget* ProjectSettingsView::portsCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Ports"), "network", Palette::network());
    card->content()->setSpacing(10);
    std::vector<SettingsSegments::Option> options;
    // Each segment's id is its index in portPresets(), which the click handler uses to look the
    // preset up again, so both must see the same order.
    for (std::size_t i = 0; i < portPresets().size(); ++i)
        options.emplace_back(int64_t(i), QString::fromStdString(portPresets()[i].second));
    auto* presets = new SettingsSegments(QStringLiteral("Ports that count as a dev server's"), options);
    connect(presets, &SettingsSegments::chosen, this, [&preferences](int64_t index) {
        const PortPreset preset = portPresets().at(std::size_t(index)).first;
        preferences.setServerPortMin(preset.low);
        preferences.setServerPortMax(preset.high);
    });
    auto* caption = wrappedNote(QString());
    card->content()->addWidget(presets);
    card->content()->addWidget(caption);
    addRefresher([=, &preferences] {
        const int64_t low = preferences.serverPortMin();
        const int64_t high = preferences.serverPortMax();
        // Stays empty when the stored range matches no preset. Then no segment index is passed on,
        // while the caption still describes the actual range.
        std::optional<int64_t> selected;
        if (const auto preset = selectedPreset(low, high)) {
            for (std::size_t i = 0; i < portPresets().size(); ++i) {
                if (portPresets()[i].first == *preset)
                    selected = int64_t(i);
            }
        }
        presets->setSelected(selected);
        caption->setText(QString::fromStdString(portRangeCaption(low, high)));
    });
    return card;
}

// Segment ids are the seconds themselves, so the stored grace period needs no conversion in either
// direction.
QWidget* ProjectSettingsView::stoppingCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Stopping"), "stop.circle", Palette::poor());
    card->content()->setSpacing(10);
    auto* grace = new SettingsSegments(QStringLiteral("Seconds a server gets to shut down"),
        { { 2, QStringLiteral("2 s") }, { 3, QStringLiteral("3 s") }, { 5, QStringLiteral("5 s") },
            { 10, QStringLiteral("10 s") } });
    connect(grace, &SettingsSegments::chosen, this,
        [&preferences](int64_t value) { preferences.setStopGraceSeconds(value); });
    card->content()->addWidget(grace);
    card->content()->addWidget(wrappedNote(QStringLiteral(
        "Stop asks the server and everything it started to quit, then forces whatever is still running after this "
        "long. Force Stop skips the wait.")));
    addRefresher([grace, &preferences] { grace->setSelected(preferences.stopGraceSeconds()); });
    return card;
}

QWidget* ProjectSettingsView::linksCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Agents and Deploys"), "link", Palette::accent());
    card->content()->setSpacing(10);
    auto* agents = new SettingsSwitchRow(QStringLiteral("Show which agent started a server"),
        QStringLiteral("Claude Code, Codex or Conductor, with a Resume button."), "sparkle", Palette::projects(), 28);
    auto* pulls = new SettingsSwitchRow(QStringLiteral("Pull request for the branch"),
        QStringLiteral("Through the GitHub CLI you're already signed in to."), "arrow.triangle.pull", Palette::battery(),
        28);
    auto* previews = new SettingsSwitchRow(QStringLiteral("Preview deployments"),
        QStringLiteral("Railway, Netlify, Cloudflare, Heroku or Vercel, as GitHub reports them."), "eye",
        Palette::accent(), 28);
    connect(agents->toggle(), &QAbstractButton::clicked, this, [&preferences](bool on) { preferences.setLinkAgents(on); });
    connect(pulls->toggle(), &QAbstractButton::clicked, this,
        [&preferences](bool on) { preferences.setGithubPullRequests(on); });
    connect(previews->toggle(), &QAbstractButton::clicked, this,
        [&preferences](bool on) { preferences.setDeployPreviews(on); });
    auto* status = wrappedNote(QString());
    // The name is handed over with its explicit length, so it needs no terminating zero.
    const auto fly = deployPlatformName(DeployTarget::Platform::fly);
    card->content()->addWidget(agents);
    card->content()->addWidget(pulls);
    card->content()->addWidget(previews);
    card->content()->addWidget(status);
    card->content()->addWidget(wrappedNote(QStringLiteral("Where a project deploys (Railway, Heroku, Cloudflare, ")
        + QString::fromUtf8(fly.data(), int(fly.size()))
        + QStringLiteral(", Netlify, Vercel) is read from the files in its folder, and its dashboard is one click "
                         "away. Nothing is sent for that.")));
    // this is captured for m_context.github, which is looked up on each refresh so the text
    // follows the current availability.
    addRefresher([=, this, &preferences] {
        agents->setOn(preferences.linkAgents());
        pulls->setOn(preferences.githubPullRequests());
        previews->setOn(preferences.deployPreviews());
        QString text;
        // Either switch being on is enough to show the GitHub state, as both features rely on it.
        if (!preferences.githubPullRequests() && !preferences.deployPreviews()) {
            text = QStringLiteral("GitHub isn't asked about anything while both are off.");
        } else {
            // A null lookup counts as unknown instead of being dereferenced.
            const auto availability = m_context.github ? m_context.github->availability()
                                                       : GitHubLookup::Availability::unknown;
            // There is no default branch, so a compiler can warn when a new Availability value
            // lacks a text; unhandled, it would leave the status line empty.
            switch (availability) {
            case GitHubLookup::Availability::unknown:
                text = QStringLiteral("Checking for the GitHub CLI…");
                break;
            case GitHubLookup::Availability::missing:
                text = QStringLiteral("The GitHub CLI isn't installed. Install it with sudo apt install gh, then run "
                                      "gh auth login.");
                break;
            case GitHubLookup::Availability::signedOut:
                text = QStringLiteral("The GitHub CLI isn't signed in. Run gh auth login in a terminal.");
                break;
            case GitHubLookup::Availability::ready:
                text = QStringLiteral("Each project's branch is looked up every couple of minutes while Projects is "
                                      "open.");
                break;
            }
        }
        status->setText(text);
    });
    return card;
}

// No refresher is registered for this card, unlike the others; it works from the two values passed
// in here.
QWidget* ProjectSettingsView::commandLineCard()
{
    return new SettingsCommandLineCard(m_context.home, m_context.executable);
}

// The card updates itself, so the page's refresher only forwards to its refresh method.
QWidget* ProjectSettingsView::shortcutCard()
{
    auto* card = new SettingsShortcutCard(m_context);
    addRefresher([card] { card->refresh(); });
    return card;
}

} // namespace tarnel
