/*
 * Builds the first-run dialog and decides when it appears over its window. The dialog starts with
 * the snapshot's process count, waits once after the first show, then rolls the number down to the
 * app count and changes the wording to match. Model and preference signals keep the texts and the
 * menu bar preview current, while the style buttons write straight to the preferences. The
 * checkboxes are written only when the dialog is confirmed. Presentation is driven by the model's
 * showWelcome flag: raising it opens one sheet, lowering it rejects a visible one, and finishing
 * the dialog lowers it again.
 */
#include "app/AppModel.h"
#include "ui/main/WelcomeView.h"

#include "app/AppIcon.h"
#include "model/Preferences.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/main/MainView.h"
#include "ui/main/OverviewCards.h"
#include "ui/main/RoundedPlate.h"
#include "ui/menubar/MenuBarRenderer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <cmath>

namespace tarnel {

namespace {

// Takes ownership of the connection. The shared_ptr<void> still destroys it as a Connection,
// because make_shared fixed the deleter before the type was erased.
void keep(std::vector<std::shared_ptr<void>>& connections, Connection connection)
{
    connections.push_back(std::make_shared<Connection>(std::move(connection)));
}

// The preview's plate behind the status image.
class PreviewPlate : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The plate goes down first, so that the pixmap QLabel paints afterwards lies on top of
        // it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        QColor fill = Palette::primaryText(this);
        fill.setAlphaF(0.08);
        painter.fillPath(path, fill);
        // QLabel::paintEvent opens its own painter on this widget, and two painters can't be
        // active on one widget, so this one ends first.
        painter.end();
        QLabel::paintEvent(event);
    }
};

// Returns a row without a parent; the layout it is added to takes ownership. The text column has
// the stretch, so the wrapped body gets the width the badge leaves.
QWidget* feature(const char* symbol, const DynamicColor& color, const QString& title, const QString& text)
{
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new IconBadge(symbol, color, 28), 0, Qt::AlignTop);
    auto* texts = new QWidget;
    auto* column = plainColumn(texts, 2);
    column->addWidget(new KitLabel(title, 13, QFont::DemiBold));
    auto* body = new KitLabel(text, 12, QFont::Normal, Palette::secondaryText());
    body->setWordWrap(true);
    column->addWidget(body);
    row->addWidget(texts, 1);
    return line;
}

// Runs `then` once, the first time the window is exposed; nothing when the
// window goes first.
void whenExposed(QWindow* window, std::function<void()> then)
{
    // A child of the window it watches, so it is destroyed with the window and a callback still
    // waiting is dropped.
    class Watch : public QObject {
    public:
        Watch(QWindow* window, std::function<void()> then)
            : QObject(window)
            , m_window(window)
            , m_then(std::move(then))
        {
            window->installEventFilter(this);
        }
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // An Expose event is also sent when a window stops being exposed, hence the
            // isExposed() test. The test of m_then ignores further exposes that arrive before the
            // deferred deletion.
            if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed() && m_then) {
                // After the expose is handled: the window is drawn before the sheet maps.
                QTimer::singleShot(0, m_window, std::move(m_then));
                // A moved-from std::function has no guaranteed state, so it is emptied explicitly
                // for the test above.
                m_then = nullptr;
                // The object is still inside its own event filter here, so it can't be deleted
                // directly.
                deleteLater();
            }
            // The event is only observed; the window must still receive it to draw itself.
            return false;
        }

    private:
        QWindow* m_window;
        std::function<void()> m_then;
    };
    new Watch(window, std::move(then));
}

} // namespace

// Builds the widgets from top to bottom and calls refresh() last, because refreshTexts() reads
// m_roll and the labels, and refreshPreview() uses m_styles and m_preview. All of them must exist
// by then.
WelcomeView::WelcomeView(AppModel& model, Preferences& preferences, QWidget* parent)
    : QDialog(parent), m_model(model), m_preferences(preferences)
{
    setObjectName(QStringLiteral("welcome"));
    setWindowTitle(QStringLiteral("Welcome to Tarnel"));
    setModal(true);
    setFixedWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* icon = new QLabel;
    // 152 pixels at a ratio of 2 make 76 logical units, the fixed size of the label below.
    QPixmap iconImage = QPixmap::fromImage(appIconImage(152));
    iconImage.setDevicePixelRatio(2);
    icon->setPixmap(iconImage);
    icon->setFixedSize(76, 76);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* titles = new QWidget;
    auto* titleColumn = plainColumn(titles, 6);
    auto* title = new KitLabel(QStringLiteral("Welcome to Tarnel"), 22, QFont::Bold);
    title->setAlignment(Qt::AlignHCenter);
    titleColumn->addWidget(title);
    auto* subtitle = new KitLabel(QStringLiteral("See which app is using your computer, not a thousand processes."), 13,
        QFont::Normal, Palette::secondaryText());
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    titleColumn->addWidget(subtitle);
    layout->addWidget(titles);

    auto* counts = new QWidget;
    // A fixed height keeps the parts below in place when the wording changes at the fold.
    counts->setFixedHeight(90);
    auto* countColumn = plainColumn(counts, 4);
    auto* countLine = new QWidget;
    auto* countRow = new QHBoxLayout(countLine);
    countRow->setContentsMargins(0, 0, 0, 0);
    countRow->setSpacing(8);
    // Equal stretches on both sides keep number and word centred together while the number changes
    // width.
    countRow->addStretch(1);
    m_count = new KitLabel(QString(), 46, QFont::Bold);
    countRow->addWidget(m_count, 0, Qt::AlignBaseline);
    m_word = new KitLabel(QString(), 20, QFont::DemiBold, Palette::secondaryText());
    countRow->addWidget(m_word, 0, Qt::AlignBaseline);
    countRow->addStretch(1);
    countColumn->addWidget(countLine);
    m_explanation = new KitLabel(QString(), 12.5, QFont::Normal, Palette::secondaryText());
    m_explanation->setAlignment(Qt::AlignHCenter);
    countColumn->addWidget(m_explanation);
    layout->addWidget(counts);

    auto* features = new RoundedPlate(Palette::cardBackground(), 14);
    auto* featureColumn = plainColumn(features, 12);
    featureColumn->setContentsMargins(16, 16, 16, 16);
    featureColumn->addWidget(feature("square.grid.2x2", Palette::accent(), QStringLiteral("One row per app"),
        QStringLiteral("Memory, CPU, power, disk and network for each app, helpers included. Switch to Processes any time.")));
    featureColumn->addWidget(feature("clock.arrow.circlepath", Palette::memory(), QStringLiteral("30 days of history"),
        QStringLiteral("See what happened while you weren't looking, for the computer and for every app.")));
    featureColumn->addWidget(feature("bell.badge", Palette::projects(), QStringLiteral("Told when something's wrong"),
        QStringLiteral("An alert when an app keeps the CPU busy, keeps growing in memory, or hammers the disk.")));
    layout->addWidget(features);

    auto* choices = new QWidget;
    auto* choiceColumn = plainColumn(choices, 8);
    const QFont choiceFont = kitFont(scaledPoints(12.5));
    m_openAtLogin = new QCheckBox(QStringLiteral("Open Tarnel at login"));
    m_openAtLogin->setChecked(true);
    m_openAtLogin->setFont(choiceFont);
    choiceColumn->addWidget(m_openAtLogin);
    m_notify = new QCheckBox(QStringLiteral("Send a notification when an app misbehaves"));
    m_notify->setChecked(true);
    m_notify->setFont(choiceFont);
    choiceColumn->addWidget(m_notify);
    auto* menuBar = new QWidget;
    auto* menuRow = new QHBoxLayout(menuBar);
    menuRow->setContentsMargins(0, 0, 0, 0);
    auto* menuLabel = new QLabel(QStringLiteral("Menu bar"));
    menuLabel->setFont(choiceFont);
    menuRow->addWidget(menuLabel);
    menuRow->addSpacing(6);
    menuRow->addStretch(1);
    m_styles = new QButtonGroup(this);
    m_styles->setExclusive(true);
    auto* segments = new QWidget;
    segments->setAccessibleName(QStringLiteral("Menu bar"));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    const std::pair<MenuBarStyle, QString> styles[] = {
        { MenuBarStyle::icon, QStringLiteral("Icon") },
        { MenuBarStyle::figure, QStringLiteral("Figure") },
        { MenuBarStyle::graph, QStringLiteral("Graph") },
        { MenuBarStyle::stacked, QStringLiteral("Stacked") },
    };
    for (const auto& [style, name] : styles) {
        auto* button = new QPushButton(name);
        button->setCheckable(true);
        // Push buttons in a dialog are auto-default unless told otherwise; a focused segment would
        // then take Enter from "Get Started".
        button->setAutoDefault(false);
        button->setFont(kitFont(scaledPoints(11)));
        // The enum value serves as the button id. The click handler casts it back, and
        // refreshPreview() finds the button by the same number.
        m_styles->addButton(button, static_cast<int>(style));
        segmentRow->addWidget(button);
    }
    menuRow->addWidget(segments);
    m_preview = new PreviewPlate;
    m_preview->setContentsMargins(8, 3, 8, 3);
    m_preview->setAlignment(Qt::AlignCenter);
    menuRow->addWidget(m_preview);
    choiceColumn->addWidget(menuBar);
    layout->addWidget(choices);
    // idClicked comes from clicks and not from setChecked(), so refreshPreview() can check a
    // button without writing the preference again.
    connect(m_styles, &QButtonGroup::idClicked, this,
        [this](int id) { m_preferences.setMenuBarStyle(static_cast<MenuBarStyle>(id)); });

    m_start = new QPushButton(QStringLiteral("Get Started"));
    m_start->setDefault(true);
    m_start->setAutoDefault(true);
    m_start->setMinimumHeight(32);
    layout->addWidget(m_start);
    connect(m_start, &QPushButton::clicked, this, &WelcomeView::getStarted);

    m_roll = new QVariantAnimation(this);
    m_roll->setDuration(1100);
    m_roll->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_roll, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { showCount(value.toDouble()); });

    // The texts follow a snapshot at once, while the costlier preview is queued so that it can be
    // shared with the revision signal.
    keep(m_connections, model.snapshotChanged().connect([this] {
        refreshTexts();
        refreshPreviewSoon();
    }));
    keep(m_connections, model.revisionChanged().connect([this] { refreshPreviewSoon(); }));
    // A preference change is drawn at once, so a clicked style shows without waiting for the event
    // loop.
    keep(m_connections, preferences.changed().connect([this](const PreferenceKey&) { refreshPreview(); }));
    refresh();
}

WelcomeView::~WelcomeView()
{
    // The callbacks capture this and use the child widgets, so the subscriptions go before the
    // base destructor deletes those children.
    m_connections.clear();
}

void WelcomeView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Hiding and showing the dialog again neither restarts the delay nor repeats the roll.
    if (m_foldStarted)
        return;
    m_foldStarted = true;
    QPointer<WelcomeView> self = this;
    QTimer::singleShot(FoldDelayMs, this, [self] {
        if (self)
            self->fold();
    });
}

void WelcomeView::fold()
{
    if (m_folded)
        return;
    // Set before refresh(), which picks the app wording by this flag.
    m_folded = true;
    const Snapshot& snapshot = m_model.snapshot();
    // Both ends are fixed here: with 412 processes and 23 apps the number runs from 412 to 23,
    // even if a new snapshot arrives during the roll.
    m_roll->setStartValue(static_cast<double>(snapshot.processCount));
    m_roll->setEndValue(static_cast<double>(snapshot.apps.size()));
    refresh();
    m_roll->start();
}

void WelcomeView::showCount(double count)
{
    // The roll delivers fractions, so the value is rounded before formatting: 1234.6 becomes 1235,
    // with the default locale's digit grouping.
    m_count->setText(QLocale().toString(static_cast<qlonglong>(std::llround(count))));
}

void WelcomeView::refresh()
{
    refreshTexts();
    refreshPreview();
}

void WelcomeView::refreshTexts()
{
    const Snapshot& snapshot = m_model.snapshot();
    // While the roll runs it owns the number, and a snapshot arriving then changes only the word
    // and the explanation. Otherwise the number is taken straight from the snapshot.
    if (m_roll->state() != QAbstractAnimation::Running)
        showCount(m_folded ? static_cast<double>(snapshot.apps.size()) : static_cast<double>(snapshot.processCount));
    // Clamped before the cast, since a negative processCount would turn into a huge unsigned
    // number. The word follows this count and not the rolling number, so it doesn't change midway.
    const std::size_t count = m_folded ? snapshot.apps.size() : std::size_t(std::max<int64_t>(snapshot.processCount, 0));
    m_word->setText(m_folded ? (count == 1 ? QStringLiteral("app") : QStringLiteral("apps"))
                             : (count == 1 ? QStringLiteral("process") : QStringLiteral("processes")));
    m_explanation->setText(m_folded ? QStringLiteral("Every helper process is counted under the app it belongs to.")
                                    : QStringLiteral("That's how many processes are running on your computer right now."));
}

void WelcomeView::refreshPreviewSoon()
{
    // A publish changes the snapshot and the revision one after the other: one drawing follows both.
    if (m_previewPending)
        return;
    // Further requests are absorbed until the queued call runs. That call clears the flag before
    // drawing, so a change signalled during the drawing can queue another one.
    m_previewPending = true;
    QMetaObject::invokeMethod(this, [this] {
        m_previewPending = false;
        refreshPreview();
    }, Qt::QueuedConnection);
}

QImage WelcomeView::preview() const
{
    const Snapshot& snapshot = m_model.snapshot();
    MenuBarRenderer::Values values;
    values.showUpload = true;
    values.ready = true;
    const double busy = snapshot.cpu.user + snapshot.cpu.system;
    // NaN is tested first because std::min(busy, 1.0) would return it unchanged. A sum such as 0.7
    // + 0.4 is capped at 1.0.
    values.cpu = std::isnan(busy) ? 0 : std::min(busy, 1.0);
    const MemoryStats& memory = snapshot.memory;
    // A total of zero means no division. Otherwise it is the used share: app 6, wired 2 and
    // compressed 1 of 16 give 0.5625.
    values.memory = memory.total == 0 ? 0
                                      : (static_cast<double>(memory.app) + static_cast<double>(memory.wired)
                                            + static_cast<double>(memory.compressed))
            / static_cast<double>(memory.total);
    const auto& series = m_model.series(LiveKey::cpu);
    // Keeps the last 12 samples: with 30 the loop starts at 18. The size is compared first because
    // the unsigned subtraction would wrap for a shorter series.
    const std::size_t first = series.size() > 12 ? series.size() - 12 : 0;
    for (std::size_t i = first; i < series.size(); ++i)
        values.history.push_back(series[i].value);
    return MenuBarRenderer::render(m_preferences.menuBarStyle(), m_preferences.menuBarMetric(),
        m_preferences.stackedMetrics(), m_preferences.menuBarShowsIcon(), m_preferences.menuBarIcon(), values,
        devicePixelRatioF(), Palette::primaryText(this));
}

void WelcomeView::refreshPreview()
{
    // The buttons follow the stored preference, whoever changed it. button() returns null for an
    // id without a button, and the selection then stays as it is. The group is exclusive, so
    // checking one unchecks the other before the fonts are set.
    if (QAbstractButton* button = m_styles->button(static_cast<int>(m_preferences.menuBarStyle())))
        button->setChecked(true);
    // The chosen segment also reads in bold, which shows in either appearance.
    for (QAbstractButton* button : m_styles->buttons())
        button->setFont(kitFont(scaledPoints(11), button->isChecked() ? QFont::DemiBold : QFont::Normal));
    m_preview->setPixmap(QPixmap::fromImage(preview()));
}

QString WelcomeView::countText() const
{
    return m_count->fullText();
}

QString WelcomeView::wordText() const
{
    return m_word->fullText();
}

QString WelcomeView::explanationText() const
{
    return m_explanation->fullText();
}

void WelcomeView::getStarted()
{
    // Set only on this path: a dialog dismissed in another way leaves the flag alone, so the
    // welcome can be raised again when the window next comes on screen.
    m_preferences.setHasSeenWelcome(true);
    const bool notify = m_notify->isChecked();
    m_preferences.setNotifyAlerts(notify);
    // Desktop notifications need no permission: there is nothing to ask for.
    const bool openAtLogin = m_openAtLogin->isChecked();
    // The login setting is written only when the choice differs from the current state.
    if (openAtLogin != m_preferences.launchesAtLogin())
        m_preferences.setLaunchAtLogin(openAtLogin);
    // Comes last, because accept() emits finished, on which attachWelcome() lowers the model's
    // flag.
    accept();
}

// Ties the sheet to the model's flag for as long as the view lives. The model, the preferences and
// the window are captured by reference or raw pointer, so they must outlive that use. The sheet
// pointer, the waiting flag and the presenting function are shared among the callbacks.
void attachWelcome(MainView* view, AppModel& model, Preferences& preferences, QWidget* window)
{
    // A QPointer becomes null when the closed dialog deletes itself, which is what lets a later
    // request create a new one.
    auto sheet = std::make_shared<QPointer<WelcomeView>>();
    auto waiting = std::make_shared<bool>(false);
    // The function refers to itself only through a weak pointer, since a strong one would be a
    // cycle that is never freed. The signal's callback holds the strong reference.
    auto present = std::make_shared<std::function<void()>>();
    *present = [view, &model, &preferences, window, sheet, waiting, again = std::weak_ptr(present)] {
        if (!model.showWelcome()) {
            if (*sheet && (*sheet)->isVisible())
                (*sheet)->reject();
            return;
        }
        // One sheet at a time: a repeated signal does nothing while one exists or is waiting for
        // the window.
        if (*sheet || *waiting)
            return;
        QWidget* owner = (window ? window : view)->window();
        // The sheet is raised as the window is being shown, before the window
        // manager has it: mapped first, the sheet would end up under the window
        // that opens after it. It waits until the window is on screen.
        if (owner->isVisible() && owner->windowHandle() && !owner->windowHandle()->isExposed()) {
            *waiting = true;
            // The retry runs the whole function again, so a flag lowered in the meantime means no
            // sheet is opened.
            whenExposed(owner->windowHandle(), [waiting, again] {
                *waiting = false;
                if (auto retry = again.lock())
                    (*retry)();
            });
            return;
        }
        auto* welcome = new WelcomeView(model, preferences, owner);
        welcome->setAttribute(Qt::WA_DeleteOnClose);
        *sheet = welcome;
        // finished is emitted for accept and reject alike, so the flag goes down however the
        // dialog is closed.
        QObject::connect(welcome, &QDialog::finished, view, [&model] { model.setShowWelcome(false); });
        // The sheet belongs to the window (a window manager keeps it above the
        // window, even when the window is raised).
        owner->winId();
        // winId() forces the native window into being; before that windowHandle() can be null and
        // no transient parent could be set.
        welcome->winId();
        if (welcome->windowHandle() && owner->windowHandle())
            welcome->windowHandle()->setTransientParent(owner->windowHandle());
        // Returns at once and makes the dialog modal to its own window, unlike exec(), which would
        // run a nested event loop.
        welcome->open();
        // Raised on the next pass of the event loop. With the dialog as context, the call is
        // dropped if it has been deleted by then.
        QTimer::singleShot(0, welcome, [welcome] {
            welcome->raise();
            welcome->activateWindow();
        });
    };
    auto connection = std::make_shared<Connection>(model.showWelcomeChanged().connect([present] { (*present)(); }));
    // The callback uses the raw view pointer, so the subscription is cut when the view is
    // destroyed.
    QObject::connect(view, &QObject::destroyed, [connection] { connection->disconnect(); });
    if (window) {
        // With a window given, its coming on screen raises the flag until the welcome has been
        // confirmed once. Without one, the sheet depends on the flag being set elsewhere.
        QObject::connect(view, &MainView::windowOnScreenChanged, view, [&model, &preferences](bool onScreen) {
            if (onScreen && !preferences.hasSeenWelcome() && !model.showWelcome())
                model.setShowWelcome(true);
        });
    }
}

} // namespace tarnel
