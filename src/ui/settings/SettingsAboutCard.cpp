/*
 * Draws the About card and keeps it in step with the updater. Switch clicks, updater signals and
 * icon or palette changes all end in refresh(), which reads the preference and the updater's state
 * anew and sets the status line, switch, button or spinner, and icon from them. act() turns the
 * single button into the call that fits the state at the moment of the click. A null updater is
 * accepted: the version then comes from the free appShortVersion(), and the switch and the button
 * are disabled.
 */
#include "ui/settings/SettingsAboutCard.h"

#include "model/Date.h"
#include "model/Preferences.h"
#include "updater/UpdateSettings.h"
#include "updater/Updater.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsTexts.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace tarnel {

SettingsAboutCard::SettingsAboutCard(Preferences& preferences, Updater* updater, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_updater(updater)
{
    setObjectName(QStringLiteral("settings-about-card"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    m_icon = new QLabel;
    const int side = int(textScaled(34));
    m_icon->setFixedSize(side, side);
    // An empty version leaves a question mark, so the title reads "Tarnel ?". The title is built
    // once here; refresh() does not touch it.
    const QString version = QString::fromStdString(updater ? updater->appShortVersion() : appShortVersion());
    m_title = new KitLabel(QStringLiteral("Tarnel ") + (version.isEmpty() ? QStringLiteral("?") : version), 13, QFont::DemiBold);
    m_status = settings::wrappedNote(QString());
    auto* identity = settings::hbox({ m_icon, settings::vbox({ m_title, m_status }, 3), settings::stretch() }, 11, Qt::AlignVCenter);
    identity->setAccessibleName(m_title->text());
    column->addWidget(identity);

    m_auto = new SettingsSwitch(QStringLiteral("Update automatically"));
    m_action = new FilledButton(QStringLiteral("Check Now"), Palette::accent(), true, true);
    m_spinner = new QProgressBar;
    m_spinner->setRange(0, 0); // an indeterminate bar: the updater is working
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(int(textScaled(48)), int(textScaled(8)));
    m_spinner->setAccessibleName(QStringLiteral("Working"));
    auto* updateRow = new QWidget;
    auto* rowLayout = new QHBoxLayout(updateRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    rowLayout->addWidget(m_auto, 0, Qt::AlignVCenter);
    rowLayout->addWidget(new KitLabel(QStringLiteral("Update automatically"), 11), 0, Qt::AlignVCenter);
    rowLayout->addStretch(1);
    rowLayout->addSpacing(6);
    rowLayout->addWidget(m_action, 0, Qt::AlignVCenter);
    rowLayout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    column->addWidget(updateRow);
    column->addStretch(1);

    connect(m_auto, &QAbstractButton::clicked, this, [this](bool on) {
        m_preferences.setAutoUpdate(on);
        // Switched on while an update waits: fetching it starts now.
        if (on && m_updater && m_updater->state().kind == UpdateState::Kind::available)
            m_updater->download();
        // Reads the stored preference back, so the switch shows what was kept, and picks up the
        // state download() may have changed.
        refresh();
    });
    connect(m_action, &QAbstractButton::clicked, this, [this] { act(); });
    if (m_updater) {
        // Both callbacks use this card, so their connections are held in a member instead of being
        // dropped at the end of the constructor.
        m_connections.push_back(m_updater->stateChanged().connect([this] { refresh(); }));
        m_connections.push_back(m_updater->lastCheckedChanged().connect([this] { refresh(); }));
    }
    // Has to come last: refresh() uses the icon, status, switch, button and spinner without null
    // checks.
    refresh();
}

void SettingsAboutCard::act()
{
    if (!m_updater)
        return;
    // The state is read again here, not taken from the button's text, so a click just after a
    // change acts on the new state. Both texts for an available update, Install and Download, lead
    // to download(); install() is reached from ready.
    switch (m_updater->state().kind) {
    case UpdateState::Kind::available: m_updater->download(); break;
    case UpdateState::Kind::ready: m_updater->install(); break;
    case UpdateState::Kind::failed:
    case UpdateState::Kind::idle:
    case UpdateState::Kind::upToDate: m_updater->checkNow(true); break;
    case UpdateState::Kind::downloading:
    case UpdateState::Kind::checking: break;
    }
}

void SettingsAboutCard::refresh()
{
    const settings::UpdaterStatus status = settings::updaterStatus(m_updater);
    m_status->setText(QString::fromStdString(settings::updateStatusText(status, currentDate())));
    m_auto->setOn(m_preferences.autoUpdate());
    m_auto->setEnabled(m_updater != nullptr);

    using State = settings::UpdaterStatus::State;
    // Button and spinner are shown in turn: exactly one of them is visible, depending on this
    // flag.
    const bool busy = status.state == State::checking || status.state == State::downloading;
    QString text = QStringLiteral("Check Now");
    if (status.state == State::available)
        text = status.canInstallInPlace ? QStringLiteral("Install") : QStringLiteral("Download");
    else if (status.state == State::ready)
        text = QStringLiteral("Restart Now");
    m_action->setText(text);
    m_action->setVisible(!busy);
    m_action->setEnabled(m_updater != nullptr);
    m_spinner->setVisible(busy);

    // The chosen app icon once the program has set it, else the standard one.
    QIcon icon = QApplication::windowIcon();
    // An icon can be non-null and still offer no sizes; without a name as well, it counts as not
    // set and the built-in one is used.
    if (icon.isNull() || (icon.availableSizes().isEmpty() && icon.name().isEmpty()))
        icon = QIcon(QStringLiteral(":/app/tarnel.svg"));
    const int side = m_icon->width();
    // The ratio keeps the icon sharp on dense screens: a side of 34 at ratio 2 asks for 68 pixels.
    m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(QSize(side, side), devicePixelRatioF()));
}

QString SettingsAboutCard::statusText() const
{
    return m_status->text();
}

QString SettingsAboutCard::actionText() const
{
    // isVisibleTo() asks whether the button would show if the card did, so the answer is right
    // even before the card is on screen.
    return m_action->isVisibleTo(this) ? m_action->text() : QString();
}

QAbstractButton* SettingsAboutCard::actionButton() const
{
    return m_action;
}

void SettingsAboutCard::paintEvent(QPaintEvent*)
{
    paintSettingsCardBackground(*this);
}

void SettingsAboutCard::changeEvent(QEvent* event)
{
    // The chosen app icon is set on the application: the card follows it.
    if (event->type() == QEvent::WindowIconChange || event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace tarnel
