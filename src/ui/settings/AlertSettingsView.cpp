/*
 * Builds the alerts page from three cards: the rules with their thresholds, an example
 * notification with a test button, and the muted apps. Each add method creates its fixed widgets
 * once and registers a refresher that copies the current preferences and snapshot into them;
 * controls write to the preferences and leave the redrawing to the refreshers. m_focus links the
 * first two cards: hovering a rule or changing its threshold sets it through setFocusRule(), and
 * the notification card then shows that rule's example. The app names in the examples are picked
 * in showEvent() and held in m_examples, so they do not change under the reader.
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "ui/settings/AlertSettingsView.h"

#include "model/Format.h"
#include "platform/ProcessInfo.h"
#include "sampling/InsightNotifications.h"
#include "sampling/SystemJob.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/Divider.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Symbols.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPictures.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsTexts.h"
#include "ui/settings/SettingsValueStepper.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

using namespace settings;

namespace {

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// A rule's row: the pointer entering it moves the page's focus to its rule, while enabled.
class RuleRow : public QWidget {
public:
    explicit RuleRow(std::function<void()> onFocus)
        : m_onFocus(std::move(onFocus))
    {
    }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        // Qt still delivers enter events to a disabled widget, so the check is needed. isEnabled()
        // is also false when a parent is disabled, which is how switching off the whole rules list
        // silences its rows.
        if (isEnabled())
            m_onFocus();
        QWidget::enterEvent(event);
    }

private:
    std::function<void()> m_onFocus;
};

// A drawn notification: the app's icon, the title with "now", the detail.
class NotificationPreview : public QWidget {
public:
    NotificationPreview()
        : m_title(new KitLabel(QString(), 12, QFont::DemiBold))
        , m_detail(new KitLabel(QString(), 11.5))
    {
        m_title->setWordWrap(true);
        m_detail->setWordWrap(true);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(11, 11, 11, 11);
        layout->setSpacing(10);
        auto* icon = new QLabel;
        const int side = int(std::round(textScaled(32)));
        // The pixmap is asked for at twice the side and scaled down by the label, which keeps it
        // sharp on a dense screen: a side of 32 asks for 64.
        icon->setPixmap(QApplication::windowIcon().pixmap(side * 2));
        icon->setFixedSize(side, side);
        icon->setScaledContents(true);
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        top->addWidget(m_title, 1);
        top->addWidget(new KitLabel(QStringLiteral("now"), 10.5, QFont::Normal, Palette::tertiaryText()), 0,
            Qt::AlignTop);
        column->addLayout(top);
        column->addWidget(m_detail);
        layout->addLayout(column, 1);
    }

    void setTexts(const QString& title, const QString& detail)
    {
        m_title->setText(title);
        m_detail->setText(detail);
        // The detail's colour is this widget's primary text colour at 80% alpha, worked out again
        // on each call. Between calls it is a plain fixed colour in the label's palette, so a
        // change of theme reaches it with the next setTexts().
        QColor text = Palette::primaryText(this);
        text.setAlphaF(0.8);
        QPalette palette = m_detail->palette();
        palette.setColor(QPalette::WindowText, text);
        m_detail->setPalette(palette);
        setAccessibleName(QStringLiteral("Example alert. ") + title + QStringLiteral(". ") + detail);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bottom inset is larger than the others to leave room for the shadow, which is the
        // same box moved 2 down. In a widget 70 high the box ends at 67 and the shadow at 69. The
        // shadow has to be painted first, or it would cover the box.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 20));
        painter.drawRoundedRect(box.translated(0, 2), 16, 16);
        painter.setBrush(Palette::raisedBackground().resolve(this));
        painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
        painter.drawRoundedRect(box, 16, 16);
    }

private:
    KitLabel* m_title;
    KitLabel* m_detail;
};

// The symbol of each known background job in the footer.
const char* systemJobSymbol(const std::string& id)
{
    if (id == "spotlight") return "magnifyingglass";
    if (id == "photos") return "photo";
    if (id == "backup") return "clock.arrow.circlepath";
    if (id == "icloud") return "icloud";
    if (id == "update") return "arrow.down.circle";
    if (id == "heat") return "thermometer.medium";
    if (id == "display") return "macwindow";
    // An id with no case of its own still gets a picture, so a job added to the known list needs
    // no change here to appear in the footer.
    return "gearshape";
}

} // namespace

AlertSettingsView::AlertSettingsView(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("settings-alerts"));
    addRulesCard();
    addNotificationCard();
    addMutedCard();
    follow(context.model, context.preferences);
}

// One step of a threshold can arrive here twice, from the stepper's own handler and from the
// listener on preference changes. The early return makes the second call do nothing, and it also
// spares a refresh when the pointer enters the row that is already in focus.
void AlertSettingsView::setFocusRule(SettingsAlertRule rule)
{
    if (rule == m_focus)
        return;
    m_focus = rule;
    refresh();
}

// Before the first show there are no held names, so a fresh set is made for that call and not
// stored. From then on the set picked by the latest showEvent() is returned, even if the model's
// apps have changed since.
SettingsExampleApps AlertSettingsView::examples() const
{
    if (m_examples)
        return *m_examples;
    return SettingsExampleApps::make(m_context.model.steadyApps(), m_context.model.snapshot(),
        m_context.home.string(), m_context.ownBundlePath);
}

void AlertSettingsView::showEvent(QShowEvent* event)
{
    // The names are picked as the page comes on screen and stay while it is shown.
    m_examples = SettingsExampleApps::make(m_context.model.steadyApps(), m_context.model.snapshot(),
        m_context.home.string(), m_context.ownBundlePath);
    // The base class gets the event after the new names are in place, so anything it triggers on
    // showing already reads them through examples().
    SettingsPage::showEvent(event);
}

// Returns false both when the model has no poster and when the post is refused; the button's
// handler shows its note for either. The insight goes straight to the poster, and neither the
// alerts switch nor the notification preference is consulted here.
bool AlertSettingsView::sendTestNotification()
{
    NotificationPoster* poster = m_context.model.poster();
    if (!poster)
        return false;
    Insight insight;
    insight.id = Uuid::random();
    insight.date = currentDate();
    insight.kind = Insight::Kind::cpu;
    insight.appID = "test";
    insight.appName = "Tarnel";
    insight.title = "Alerts are working";
    insight.detail = "You'll hear from Tarnel when an app misbehaves.";
    insight.notifies = false;
    // A session bus without a notification server takes nothing: the page says so.
    return notifications::postInsightNotification(*poster, insight);
}

// Works in three steps: it creates the steppers and pictures, joins them into one row per rule,
// then registers the refresher that fills in the values. `table`, `sentences`, `visuals`,
// `captions` and `rows` share one index (0 CPU, 1 memory, 2 disk, 3 network, 4 full disk), and the
// refresher writes captions by those numbers. A rule that is added or moved must take the same
// place in all of them.
void AlertSettingsView::addRulesCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Watch for apps that misbehave"), "eye.fill", Palette::projects());
    auto* master = new SettingsSwitch(QStringLiteral("Watch for apps that misbehave"));
    card->setAccessory(master);
    // QAbstractButton emits clicked for a click but not for setChecked(), so it is the user's
    // action that is stored and not a state set from code.
    connect(master, &QAbstractButton::clicked, this, [&preferences](bool on) { preferences.setAlertsEnabled(on); });
    auto* rules = new QWidget;
    auto* rulesLayout = new QVBoxLayout(rules);
    rulesLayout->setContentsMargins(0, 0, 0, 0);
    rulesLayout->setSpacing(0);

    struct Rule {
        SettingsAlertRule rule;
        QString title;
        const char* symbol;
        DynamicColor color;
        // Pointers to the getter and setter let one loop build and refresh all the rows, although
        // each rule has its own preference.
        bool (Preferences::*isOn)() const;
        void (Preferences::*setOn)(bool);
    };
    const std::vector<Rule> table {
        { SettingsAlertRule::cpu, QStringLiteral("A background app keeps the CPU busy"), "cpu", Palette::cpu(),
            &Preferences::cpuAlert, &Preferences::setCpuAlert },
        { SettingsAlertRule::memory, QStringLiteral("A background app keeps growing in memory"), "memorychip",
            Palette::memory(), &Preferences::memoryAlert, &Preferences::setMemoryAlert },
        { SettingsAlertRule::disk, QStringLiteral("A background app writes a lot to disk"), "internaldrive",
            Palette::disk(), &Preferences::diskAlert, &Preferences::setDiskAlert },
        { SettingsAlertRule::network, QStringLiteral("A background app moves a lot of data"), "network",
            Palette::network(), &Preferences::networkAlert, &Preferences::setNetworkAlert },
        { SettingsAlertRule::diskFull, QStringLiteral("The startup disk is almost full"), "externaldrive",
            Palette::disk(), &Preferences::diskFullAlert, &Preferences::setDiskFullAlert },
    };

    const auto words = [](const QString& text) {
        return new KitLabel(text, 12, QFont::Normal, Palette::secondaryText());
    };
    // The handler keeps its own copy of `store`, since it runs long after this method has
    // returned. The label and colour are only used while the stepper is being made.
    const auto stepper = [this](const QString& label, double minimum, double maximum, double step,
                             const DynamicColor& color, SettingsAlertRule rule, std::function<void(double)> store) {
        auto* control = new SettingsValueStepper(label, minimum, maximum, step, color);
        connect(control, &SettingsValueStepper::valueStepped, this, [this, store, rule](double value) {
            store(value);
            // Adjusting a threshold brings its rule's example forward.
            setFocusRule(rule);
        });
        return control;
    };
    // The unit is percent of one core, so 20 to 800 means 0.2 to 8 cores in steps of a tenth. The
    // stepper works in doubles while the preference is a whole number; rounding keeps a value such
    // as 149.9999 from being cut to 149.
    auto* percent = stepper(QStringLiteral("Cores"), 20, 800, 10, Palette::cpu(), SettingsAlertRule::cpu,
        [&preferences](double v) { preferences.setCpuAlertPercent(int64_t(std::llround(v))); });
    auto* minutes = stepper(QStringLiteral("Minutes"), 2, 60, 1, Palette::cpu(), SettingsAlertRule::cpu,
        [&preferences](double v) { preferences.setCpuAlertMinutes(int64_t(std::llround(v))); });
    auto* memory = stepper(QStringLiteral("Gigabytes"), 0.5, 16, 0.5, Palette::memory(), SettingsAlertRule::memory,
        [&preferences](double v) { preferences.setMemoryAlertGB(v); });
    auto* disk = stepper(QStringLiteral("Gigabytes"), 1, 100, 1, Palette::disk(), SettingsAlertRule::disk,
        [&preferences](double v) { preferences.setDiskAlertGB(v); });
    auto* network = stepper(QStringLiteral("Gigabytes"), 1, 100, 1, Palette::network(), SettingsAlertRule::network,
        [&preferences](double v) { preferences.setNetworkAlertGB(v); });

    // The pictures start out empty or at zero; their real levels come from the refresher below.
    auto* cells = new SettingsCoreCells(1, 0, Palette::cpu(), textScaled(9));
    auto* memoryGauge = new FillGauge(std::vector<FillGauge::Part> {}, Palette::memory().withOpacity(0.15), textScaled(9));
    auto* diskBars = new SettingsMinuteBars(0, Palette::disk());
    auto* networkBars = new SettingsMinuteBars(0, Palette::network());
    auto* fullGauge = new FillGauge(std::vector<FillGauge::Part> {}, Palette::disk().withOpacity(0.15), textScaled(9));
    // One sentence per rule, in the order of `table`. The last has no stepper because its limits
    // are fixed.
    QWidget* sentences[] {
        hbox({ words(QStringLiteral("Over")), percent, words(QStringLiteral("for")), minutes, stretch() }, 5,
            Qt::AlignVCenter),
        hbox({ words(QStringLiteral("By")), memory, words(QStringLiteral("steadily over an hour")), stretch() }, 5,
            Qt::AlignVCenter),
        hbox({ words(QStringLiteral("Over")), disk, words(QStringLiteral("in 10 minutes")), stretch() }, 5,
            Qt::AlignVCenter),
        hbox({ words(QStringLiteral("Over")), network, words(QStringLiteral("in 10 minutes")), stretch() }, 5,
            Qt::AlignVCenter),
        hbox({ words(QStringLiteral("Under 10 GB or 5% free")), stretch() }, 5, Qt::AlignVCenter),
    };
    QWidget* visuals[] { cells, memoryGauge, diskBars, networkBars, fullGauge };
    std::vector<LineText*> captions;
    std::vector<std::tuple<SettingsSwitch*, IconBadge*, QWidget*, QWidget*, QWidget*>> rows;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Rule& rule = table[i];
        // A copy, because `rule` refers into the local table and the row's callback outlives it.
        // The setter pointer further down is copied for the same reason.
        const SettingsAlertRule focus = rule.rule;
        auto* row = new RuleRow([this, focus] { setFocusRule(focus); });
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 9, 0, 9);
        layout->setSpacing(12);
        auto* badge = new IconBadge(rule.symbol, rule.color, textScaled(28));
        layout->addWidget(badge, 0, Qt::AlignVCenter);
        // The titles were set for a narrower face than most desktops use: one that does not fit
        // its room shrinks a little before it is cut.
        auto* title = new LineText(rule.title, 12.5, QFont::DemiBold);
        title->setMinimumScale(0.85);
        title->setFullTextTip(true);
        auto* text = vbox({ title, sentences[i] }, 5);
        layout->addWidget(text, 1, Qt::AlignVCenter);
        layout->addSpacing(12);
        auto* caption = new LineText(QString(), 10.5, QFont::Normal, Palette::secondaryText());
        caption->setMinimumScale(0.8);
        caption->setFullTextTip(true);
        auto* picture = vbox({ visuals[i], caption }, 6);
        // A fixed width lines the pictures up from row to row and keeps a long caption from
        // squeezing the sentence beside it.
        picture->setFixedWidth(int(textScaled(150)));
        layout->addWidget(picture, 0, Qt::AlignVCenter);
        auto* toggle = new SettingsSwitch(rule.title);
        const auto set = rule.setOn;
        connect(toggle, &QAbstractButton::clicked, this, [&preferences, set](bool on) { (preferences.*set)(on); });
        layout->addWidget(toggle, 0, Qt::AlignVCenter);
        // Dividers go between rows, so the first row has none above it. The indent is the badge's
        // width plus the layout's spacing of 12, 40 at a text scale of 1, which starts the line
        // under the title and not under the badge.
        if (i > 0) {
            auto* divider = makeDivider();
            auto* indented = new QWidget;
            auto* indentLayout = new QHBoxLayout(indented);
            indentLayout->setContentsMargins(int(textScaled(28)) + 12, 0, 0, 0);
            indentLayout->addWidget(divider);
            rulesLayout->addWidget(indented);
        }
        rulesLayout->addWidget(row);
        captions.push_back(caption);
        rows.emplace_back(toggle, badge, text, picture, sentences[i]);
    }
    card->content()->setSpacing(0);
    card->content()->addWidget(rules);
    auto* divider = makeDivider();
    card->content()->addSpacing(4);
    card->content()->addWidget(divider);
    card->content()->addSpacing(12);
    auto* jobs = new QWidget;
    auto* jobsLayout = new QHBoxLayout(jobs);
    jobsLayout->setContentsMargins(0, 0, 0, 0);
    jobsLayout->setSpacing(7);
    for (const SystemJob& job : SystemJob::known()) {
        auto* symbol = new QLabel;
        symbol->setPixmap(Symbols::pixmap(systemJobSymbol(job.id), Palette::secondaryText().resolve(symbol),
            textScaled(11), 2));
        symbol->setToolTip(plainToolTip(fromStd(job.name)));
        jobsLayout->addWidget(symbol);
    }
    card->content()->addWidget(
        hbox({ jobs, wrappedNote(QStringLiteral("Linux’s own jobs are explained on the Overview, not alerted.")) }, 10,
            Qt::AlignVCenter));
    addCard(card);

    // Widget pointers, `table`, `rows` and `captions` are captured by value, as these locals are
    // gone when the refresher runs. The preferences are captured by reference and must outlive the
    // page.
    addRefresher([=, this, &preferences] {
        const bool enabled = preferences.alertsEnabled();
        master->setOn(enabled);
        card->setBadge("eye.fill", enabled ? Palette::projects() : Palette::tertiaryText());
        // Disabling the container reaches every row, stepper and switch inside it. The master
        // switch sits in the card's header, outside the container, and so can still turn the rules
        // back on.
        rules->setEnabled(enabled);
        setFaded(rules, enabled ? 1.0 : 0.5);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const auto& [toggle, badge, text, picture, sentence] = rows[i];
            const bool on = (preferences.*table[i].isOn)();
            toggle->setOn(on);
            badge->setSymbol(table[i].symbol, on ? table[i].color : Palette::tertiaryText());
            // Only the sentence with its steppers is disabled for a rule that is off. The row's
            // switch has to stay usable to turn the rule on again, and hovering the row still
            // brings its example forward.
            sentence->setEnabled(on);
            setFaded(text, on ? 1.0 : 0.55);
            setFaded(picture, on ? 1.0 : 0.4);
        }
        const Snapshot& snapshot = m_context.model.snapshot();
        const int64_t cores = activeProcessorCount();
        const double c = double(preferences.cpuAlertPercent()) / 100;
        percent->setValue(double(preferences.cpuAlertPercent()), QString::asprintf("%.1f cores", c));
        minutes->setValue(double(preferences.cpuAlertMinutes()), QStringLiteral("%1 min").arg(preferences.cpuAlertMinutes()));
        memory->setValue(preferences.memoryAlertGB(), QString::asprintf("%.1f GB", preferences.memoryAlertGB()));
        disk->setValue(preferences.diskAlertGB(), QString::asprintf("%.0f GB", preferences.diskAlertGB()));
        network->setValue(preferences.networkAlertGB(), QString::asprintf("%.0f GB", preferences.networkAlertGB()));

        cells->setCells(int(cores), c);
        // The threshold as a share of all cores: 150% is 1.5 cores, which on 8 cores is 18.75 and
        // reads 19%. The lower limit stops a small share from reading 0%: 0.2 of 64 cores is about
        // 0.3 and shows as 1%. A core count of 0 is divided as 1.
        const int64_t share = std::max<int64_t>(std::llround(c / double(std::max<int64_t>(cores, 1)) * 100), 1);
        captions[0]->setText(QStringLiteral("%1% of this computer’s %2 cores").arg(share).arg(cores));
        // A snapshot with no memory total yet would otherwise divide by zero. With a total of 16
        // GB, a threshold of 2 GB fills an eighth of the gauge.
        const double total = std::max(double(snapshot.memory.total), 1.0);
        const double m = preferences.memoryAlertGB() * BytesPerGB / total;
        memoryGauge->setParts({ FillGauge::Part { m, Palette::memory() } });
        captions[1]->setText(fromStd(shareText(m)) + QStringLiteral(" of this computer’s memory"));
        const auto level = [](double gigabytes) {
            // A logarithmic scale, so that both ends of the steppers' range of 1 to 100 stay
            // readable: 1 GB gives a third, 10 GB two thirds and 100 GB a full level. On a linear
            // scale the small thresholds would hardly show. Values outside the range are held to
            // the same ends.
            return std::min(std::log10(std::max(gigabytes, 1.0) * 10) / 3, 1.0);
        };
        diskBars->setLevel(level(preferences.diskAlertGB()));
        networkBars->setLevel(level(preferences.networkAlertGB()));
        const auto rate = [](double bytesPerSecond, bool bits) {
            const auto text = formatRate(bytesPerSecond, bits);
            return fromStd(text.number + " " + text.unit);
        };
        // The threshold spread evenly over the rule's 10 minutes, which are 600 seconds: 6 GB
        // comes to a hundredth of a GB each second. Disk rates are shown in bytes, while the
        // network caption follows the user's choice of unit.
        captions[2]->setText(rate(preferences.diskAlertGB() * BytesPerGB / 600, false) + QStringLiteral(" for 10 minutes straight"));
        captions[3]->setText(rate(preferences.networkAlertGB() * BytesPerGB / 600, preferences.networkUnit() == NetworkUnit::bits)
            + QStringLiteral(" for 10 minutes straight"));
        const auto root = snapshot.disk.rootVolume();
        // Without a root volume the gauge is empty and the caption blank. The hot colour starts
        // above 95% used, which is the rule's 5% free; the 10 GB limit does not affect the colour,
        // so a large disk can be under it and still have the normal one.
        const double used = root ? root->usedShare() : 0;
        const DynamicColor& k = used > 0.95 ? Palette::hot() : Palette::disk();
        fullGauge->setParts({ FillGauge::Part { used, k } });
        fullGauge->setTrack(k.withOpacity(0.15));
        captions[4]->setText(root ? fromStd(bytesText(double(root->available), true)) + QStringLiteral(" free now") : QString());
    });
    // A threshold changed from anywhere brings its rule forward.
    keep(preferences.changed().connect([this](const PreferenceKey& key) {
        switch (key) {
        case PreferenceKey::cpuAlertPercent:
        case PreferenceKey::cpuAlertMinutes: setFocusRule(SettingsAlertRule::cpu); break;
        case PreferenceKey::memoryAlertGB: setFocusRule(SettingsAlertRule::memory); break;
        case PreferenceKey::diskAlertGB: setFocusRule(SettingsAlertRule::disk); break;
        case PreferenceKey::networkAlertGB: setFocusRule(SettingsAlertRule::network); break;
        // Other keys, the rules' own switches among them, leave the focus where it is. The full
        // disk rule has no threshold to change, so on this card it comes forward when the pointer
        // enters its row.
        default: break;
        }
    }));
}

void AlertSettingsView::addNotificationCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    auto* notify = new SettingsSwitchRow(QStringLiteral("Send a notification"), std::nullopt, "bell.badge.fill",
        Palette::projects(), 28);
    connect(notify->toggle(), &QAbstractButton::clicked, this,
        [&preferences](bool on) { preferences.setNotifyAlerts(on); });
    leftLayout->addWidget(notify);
    leftLayout->addStretch(1);
    leftLayout->addSpacing(14);
    auto* test = new FilledButton(QStringLiteral("Send a Test Notification"), Palette::accent(), true, true);
    test->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* unavailable = wrappedNote(QStringLiteral("This session has no notification service, so nothing can be shown."),
        Palette::poor());
    unavailable->hide();
    connect(test, &QAbstractButton::clicked, this, [this, unavailable] {
        // The note is set again on every press, so it disappears once a later test gets through.
        unavailable->setVisible(!sendTestNotification());
    });
    leftLayout->addWidget(test, 0, Qt::AlignLeft);
    leftLayout->addWidget(unavailable);
    layout->addWidget(left, 1, Qt::AlignTop);

    auto* right = new QWidget;
    right->setFixedWidth(int(textScaled(316)));
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(6);
    auto* caption = new KitLabel(QString(), 10.5, QFont::Medium, Palette::tertiaryText());
    caption->setElided(true);
    rightLayout->addWidget(caption);
    auto* banner = new NotificationPreview;
    rightLayout->addWidget(banner);
    rightLayout->addStretch(1);
    layout->addWidget(right, 0, Qt::AlignTop);
    card->content()->addWidget(row);
    addCard(card);

    addRefresher([this, card, notify, caption, banner, right, &preferences] {
        const SettingsExampleApps apps = examples();
        const int64_t cores = activeProcessorCount();
        // The banner keeps the height of the tallest of the five, so the card stands still.
        int tallest = 0;
        // The texts wrap, so their height depends on the width. If the column has no width yet,
        // the figure it was fixed to is used, and the measured heights still hold after layout.
        const int width = right->width() > 0 ? right->width() : int(textScaled(316));
        // Each rule's example is put into the real banner to be measured, which leaves the last
        // one standing there. The texts for m_focus must therefore be set after this loop. A
        // height of 0 or less means the banner has no height for that width, and its size hint is
        // used instead.
        for (SettingsAlertRule rule : AllAlertRules) {
            const AlertExample example = alertExample(rule, apps, preferences, cores);
            banner->setTexts(fromStd(example.title), fromStd(example.detail));
            tallest = std::max(tallest, banner->heightForWidth(width) > 0 ? banner->heightForWidth(width)
                                                                          : banner->sizeHint().height());
        }
        const AlertExample focused = alertExample(m_focus, apps, preferences, cores);
        caption->setText(fromStd(focused.caption));
        banner->setTexts(fromStd(focused.title), fromStd(focused.detail));
        banner->setMinimumHeight(tallest);
        setFaded(banner, preferences.notifyAlerts() ? 1.0 : 0.45);
        notify->setOn(preferences.notifyAlerts());
        // With alerts off the whole card is disabled, the test button included. With only
        // notifications off, just the banner fades and the test can still be sent.
        card->setEnabled(preferences.alertsEnabled());
        setFaded(card, preferences.alertsEnabled() ? 1.0 : 0.55);
    });
}

void AlertSettingsView::addMutedCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Muted Apps"), "bell.slash.fill", Palette::secondaryText());
    card->setAccessory(noteLabel(QStringLiteral("No alerts about these")));
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    card->content()->addWidget(list);
    addCard(card);
    // Holds the list the rows were last built from. The refresher owns it through a shared
    // pointer, so it lives on after this method, can be changed from a const lambda and stays the
    // same list if the lambda is copied.
    auto shown = std::make_shared<std::vector<std::string>>();
    addRefresher([card, list, listLayout, shown, &preferences, this] {
        const std::vector<std::string>& muted = preferences.mutedApps();
        // This must come before the early return. With nothing muted, the first refresh finds two
        // empty lists that are equal and stops there, and the empty card would otherwise stay
        // visible.
        card->setVisible(!muted.empty());
        if (muted == *shown)
            return;
        *shown = muted;
        while (QLayoutItem* item = listLayout->takeAt(0)) {
            if (item->widget())
                item->widget()->deleteLater();
            delete item;
        }
        for (const std::string& id : muted) {
            // The id's form decides the icon: an absolute path is a bundle and is also passed on
            // as the icon's source, "system" or a "job:" prefix is the system kind, and anything
            // else counts as a tool.
            const bool bundle = id.starts_with("/");
            const AppIdentity::Kind kind = bundle ? AppIdentity::Kind::app
                : (id == "system" || id.starts_with("job:")) ? AppIdentity::Kind::system
                                                               : AppIdentity::Kind::tool;
            auto* icon = new AppIconView(bundle ? std::optional<std::string>(id) : std::nullopt, kind, textScaled(20));
            const QString name = fromStd(appDisplayName(id));
            auto* label = new KitLabel(name, 12.5);
            label->setElided(true);
            auto* again = new FilledButton(QStringLiteral("Alert Again"), Palette::accent(), true, true);
            again->setAccessibleName(QStringLiteral("Alert again about ") + name);
            again->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            connect(again, &QAbstractButton::clicked, this, [&preferences, id] {
                // The list is read again at the press and not taken from when the row was built,
                // so apps muted since then are kept. `id` is captured by value because the loop's
                // reference points into the preferences' own list, which this handler replaces.
                std::vector<std::string> rest = preferences.mutedApps();
                std::erase(rest, id);
                preferences.setMutedApps(std::move(rest));
            });
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(8);
            rowLayout->addWidget(icon, 0, Qt::AlignVCenter);
            rowLayout->addWidget(label, 1, Qt::AlignVCenter);
            rowLayout->addSpacing(6);
            rowLayout->addWidget(again, 0, Qt::AlignVCenter);
            listLayout->addWidget(row);
        }
    });
}

} // namespace tarnel
