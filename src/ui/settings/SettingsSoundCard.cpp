/*
 * Shows which applications have a stored volume other than 100 %, with up to three icons, a count
 * and a list of names, and offers one button that resets them. The constructor builds the widgets
 * once, and refresh() derives everything they show from the "appVolumes" dictionary in the
 * preferences' defaults. The button acts through the model's mixer and then runs refresh() again,
 * so the card keeps no copy of the volumes that could go stale.
 */
#include "ui/settings/SettingsSoundCard.h"

#include "app/AppModel.h"
#include "model/Preferences.h"
#include "platform/UserDefaults.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsTexts.h"

#include <QHBoxLayout>

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

SettingsSoundCard::SettingsSoundCard(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    setObjectName(QStringLiteral("settings-sound-card"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(11);
    m_badge = new IconBadge("speaker.wave.2.fill", Palette::tertiaryText(), textScaled(30));
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(3);
    columnLayout->addWidget(new KitLabel(QStringLiteral("App Volumes"), 13, QFont::DemiBold));
    m_status = new QWidget;
    auto* statusLayout = new QHBoxLayout(m_status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(5);
    // The three icon slots are created once and start hidden; refresh() refills them instead of
    // making new widgets. They must exist before the first refresh() at the end of the
    // constructor.
    for (int i = 0; i < 3; ++i) {
        auto* icon = new AppIconView(std::nullopt, AppIdentity::Kind::app, textScaled(15));
        icon->hide();
        statusLayout->addWidget(icon);
        m_icons.push_back(icon);
    }
    m_count = new KitLabel(QString(), 11, QFont::Normal, Palette::secondaryText());
    statusLayout->addWidget(m_count);
    statusLayout->addStretch(1);
    columnLayout->addWidget(m_status);
    m_list = settings::wrappedNote(QString());
    columnLayout->addWidget(m_list);
    layout->addWidget(column, 1);
    layout->addSpacing(8);
    m_reset = new FilledButton(QStringLiteral("Reset All"), Palette::gpu(), true, true);
    m_reset->setAccessibleName(QStringLiteral("Reset all app volumes"));
    layout->addWidget(m_reset, 0, Qt::AlignVCenter);
    connect(m_reset, &QAbstractButton::clicked, this, [this] {
        // The mixer is asked for at each click because there may be none. The order matters: reset
        // first, then let the model update its audio apps, then read the table again for the card.
        if (AudioMixer* mixer = m_model.mixer()) {
            mixer->resetAll();
            m_model.refreshAudioApps(true);
        }
        refresh();
    });
    refresh();
}

void SettingsSoundCard::refresh()
{
    // The mixer's stored table, as it stands now: volumes set elsewhere show on the next refresh.
    std::vector<std::pair<std::string, double>> changed;
    // With no stored dictionary the list stays empty, and the card reads "All at 100%".
    if (const auto stored = m_preferences.defaults().dictionary("appVolumes")) {
        for (const auto& [id, value] : *stored) {
            // Entries that are not numbers are skipped, and a volume of exactly 1.0 counts as
            // unchanged.
            if (value.is_number() && value.get<double>() != 1.0)
                changed.emplace_back(id, value.get<double>());
        }
    }
    // Sorting by identifier keeps names and icons in the same places between refreshes. As "/"
    // sorts before letters, paths come ahead of identifiers such as "system" and get the icon
    // slots first.
    std::stable_sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_badge->setSymbol("speaker.wave.2.fill", changed.empty() ? Palette::tertiaryText() : Palette::gpu());
    // Slot i belongs to entry i: with five changed apps only the first three can show icons, and
    // an entry without a path leaves its own slot hidden.
    for (std::size_t i = 0; i < m_icons.size(); ++i) {
        // Only an app with a path has an icon to show.
        const bool shown = i < changed.size() && changed[i].first.starts_with("/");
        m_icons[i]->setVisible(shown);
        if (shown)
            m_icons[i]->setApp(changed[i].first, AppIdentity::Kind::app);
    }
    if (changed.empty())
        m_count->setText(QStringLiteral("All at 100%"));
    else if (changed.size() == 1)
        m_count->setText(QStringLiteral("1 app changed"));
    else
        m_count->setText(QStringLiteral("%1 apps changed").arg(changed.size()));
    QStringList names;
    // The last % of the pattern has no digit after it and stays as text: a volume of 0.35 gives
    // the name followed by "35%".
    for (const auto& [id, volume] : changed)
        names << QStringLiteral("%1 %2%").arg(QString::fromStdString(settings::appDisplayName(id))).arg(std::llround(volume * 100));
    m_list->setText(names.join(QStringLiteral(", ")));
    m_list->setVisible(!changed.empty());
    m_status->setToolTip(changed.empty() ? QString() : plainToolTip(names.join(QStringLiteral(", "))));
    // Without a mixer the changed volumes are still listed, but the button stays disabled and
    // faded.
    m_reset->setEnabled(!changed.empty() && m_model.mixer());
    settings::setFaded(m_reset, m_reset->isEnabled() ? 1.0 : 0.45);
}

// The class derives from QWidget, not SettingsCard, so it has to ask for the card background
// itself.
void SettingsSoundCard::paintEvent(QPaintEvent*)
{
    paintSettingsCardBackground(*this);
}

} // namespace tarnel
