/*
 * Builds a settings page from cards whose controls write straight to the shared Preferences and
 * whose display is read back from it. Each add method creates its widgets once, connects clicks to
 * setters and registers a refresher that sets switches, tile selection and example figures from
 * the current values. The click handlers for tiles don't mark their own tile as selected; that is
 * left to the refresher, so the stored value decides what is highlighted. The constructor adds the
 * cards in page order and then hands the model and preferences to follow().
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "ui/settings/GeneralSettings.h"

#include "app/AppIcon.h"
#include "model/Format.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/mascot/TarnelSprite.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsCards.h"
#include "ui/settings/SettingsConnectionCard.h"
#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsPictures.h"
#include "ui/settings/SettingsShortcutCard.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsTexts.h"
#include "ui/settings/SettingsTile.h"
#include "platform/UserDefaults.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

using namespace settings;

namespace {

// Gives each tile the same stretch factor of 1, so spare width is shared evenly whatever the
// number of tiles. Adding a tile to the layout also makes it a child of the row, which then owns
// it. The row itself has no parent until the caller puts it into a layout.
QWidget* tileRow(std::initializer_list<QWidget*> tiles)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* tile : tiles)
        layout->addWidget(tile, 1);
    return row;
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// The percent text without its "%": the figure's unit carries it.
QString withoutPercent(const std::string& text)
{
    // Only a trailing sign is removed: "25%" becomes "25", and a text that ends otherwise passes
    // through unchanged.
    QString figure = fromStd(text);
    if (figure.endsWith(QLatin1Char('%')))
        figure.chop(1);
    return figure;
}

} // namespace

// The context is kept by reference, so it must outlive the page, and so must the preferences and
// model that the handlers and refreshers hold by reference.
GeneralSettings::GeneralSettings(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("settings-general"));
    addSwitchRow();
    addUnitCards();
    addConnectionCard();
    addAppIconCard();
    addTarnelCard();
    addShortcutCard();
    // Comes last, when all the cards above have registered their refreshers.
    follow(context.model, context.preferences);
}

void GeneralSettings::addSwitchRow()
{
    // The lambdas capture this local reference by reference, which binds them to the Preferences
    // object itself and not to the local name. They therefore stay valid after the method returns.
    Preferences& preferences = m_context.preferences;
    // The refresher takes login and taskbar through init-captures, which give it plain pointers of
    // its own in place of the structured bindings.
    auto [loginCard, login] = switchCard(QStringLiteral("Open at login"), "power", Palette::network());
    std::optional<QString> taskbarNote;
    if (m_context.waylandSession)
        taskbarNote = QStringLiteral("Wayland desktops put every window in the taskbar; this works on X11 only.");
    auto [taskbarCard, taskbar] = switchCard(QStringLiteral("Show in taskbar"), "dock.rectangle", Palette::accent(),
        taskbarNote);
    // On Wayland the switch can't be clicked, but the refresher still shows the stored choice on
    // it. The note passed to the card tells the user why.
    taskbar->setEnabled(!m_context.waylandSession);
    // The clicked signal, unlike toggled, isn't emitted when code calls setChecked(), so a state
    // set from the stored value isn't mistaken for a choice by the user.
    connect(login->toggle(), &QAbstractButton::clicked, this,
        [&preferences](bool on) { preferences.setLaunchAtLogin(on); });
    connect(taskbar->toggle(), &QAbstractButton::clicked, this, [this, &preferences](bool on) {
        preferences.setShowInDock(on);
        // Leaving the taskbar keeps the settings window in front.
        if (!on && window())
            window()->activateWindow();
    });
    addCard(settingsEqualRow({ loginCard, taskbarCard }));
    // The login item is asked again after each change (its revision moves on).
    addRefresher([&preferences, login = login, taskbar = taskbar] {
        (void)preferences.loginItemRevision();
        login->setOn(preferences.launchesAtLogin());
        taskbar->setOn(preferences.showInDock());
    });
}

// Makes four cards in two equal rows and registers one refresher for all of them at the end. The
// figures and notes are created empty here, because their text depends on the latest snapshot and
// is filled in by that refresher.
void GeneralSettings::addUnitCards()
{
    Preferences& preferences = m_context.preferences;
    AppModel& model = m_context.model;

    // Text Size: each sample "Aa" at its own size, on one baseline.
    auto* textCard = new SettingsCard(QStringLiteral("Text Size"), "textformat.size", Palette::accent());
    std::vector<SettingsTile*> sizeTiles;
    auto* sizes = new QWidget;
    auto* sizeLayout = new QHBoxLayout(sizes);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(10);
    for (const Size& size : Sizes) {
        auto* sample = new QLabel(QStringLiteral("Aa"));
        sample->setFont(kitFont(24 * size.scale, QFont::DemiBold));
        sample->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        // Every sample gets the height of the largest one's font, 24 × 1.3 = 31.2, rounded up to
        // whole pixels, so the bottom-aligned texts rest on a common edge. The 1.3 repeats the
        // largest scale in Sizes and has to change with it.
        sample->setMinimumHeight(int(std::ceil(QFontMetricsF(kitFont(24 * 1.3, QFont::DemiBold)).height())));
        auto* tile = new SettingsTile(QString::fromUtf8(size.title), std::nullopt, sample);
        // A copy for the click handler, which runs long after the loop and so must not depend on
        // the loop's variable.
        const double scale = size.scale;
        connect(tile, &QAbstractButton::clicked, this, [&preferences, scale] { preferences.setTextScale(scale); });
        sizeLayout->addWidget(tile, 1);
        // The refresher pairs tiles with Sizes by index, so one tile must be added for each entry,
        // in the same order.
        sizeTiles.push_back(tile);
    }
    textCard->content()->addWidget(sizes);

    // Temperature: the processor's reading now, else 55 °C.
    auto* temperatureCard = new SettingsCard(QStringLiteral("Temperature"), "thermometer.medium", Palette::thermal());
    auto* temperatureNote = noteLabel(QString());
    temperatureCard->setAccessory(temperatureNote);
    auto* celsiusFigure = new SettingsFigure(QString(), QStringLiteral("°C"));
    auto* fahrenheitFigure = new SettingsFigure(QString(), QStringLiteral("°F"));
    auto* celsius = new SettingsTile(QStringLiteral("Celsius"), std::nullopt, celsiusFigure);
    auto* fahrenheit = new SettingsTile(QStringLiteral("Fahrenheit"), std::nullopt, fahrenheitFigure);
    connect(celsius, &QAbstractButton::clicked, this,
        [&preferences] { preferences.setTemperatureUnit(TemperatureUnit::celsius); });
    connect(fahrenheit, &QAbstractButton::clicked, this,
        [&preferences] { preferences.setTemperatureUnit(TemperatureUnit::fahrenheit); });
    temperatureCard->content()->addWidget(tileRow({ celsius, fahrenheit }));
    addCard(settingsEqualRow({ textCard, temperatureCard }));

    // Network Speed: the download rate now, else 1.25 MB/s.
    auto* networkCard = new SettingsCard(QStringLiteral("Network Speed"), "arrow.up.arrow.down", Palette::network());
    auto* networkNote = noteLabel(QString());
    networkCard->setAccessory(networkNote);
    // Both number and unit start empty: unlike the temperature tiles, the unit here comes from
    // formatRate() and can change with the size of the rate.
    auto* bytesFigure = new SettingsFigure(QString(), QString());
    auto* bitsFigure = new SettingsFigure(QString(), QString());
    auto* bytes = new SettingsTile(QStringLiteral("Bytes"), QStringLiteral("Like file sizes"), bytesFigure);
    auto* bits = new SettingsTile(QStringLiteral("Bits"), QStringLiteral("Like internet plans"), bitsFigure);
    connect(bytes, &QAbstractButton::clicked, this, [&preferences] { preferences.setNetworkUnit(NetworkUnit::bytes); });
    connect(bits, &QAbstractButton::clicked, this, [&preferences] { preferences.setNetworkUnit(NetworkUnit::bits); });
    networkCard->content()->addWidget(tileRow({ bytes, bits }));

    // App CPU: always two busy cores, as a share of the computer or summed per core.
    auto* cpuCard = new SettingsCard(QStringLiteral("App CPU"), "cpu", Palette::cpu());
    auto* cpuNote = noteLabel(QString());
    cpuCard->setAccessory(cpuNote);
    auto* shareFigure = new SettingsFigure(QString(), QStringLiteral("%"));
    auto* gauge = new FillGauge(std::vector<FillGauge::Part> {}, Palette::cpu().withOpacity(0.15), textScaled(8));
    auto* coreFigure = new SettingsFigure(QString(), QStringLiteral("%"));
    // The 1 is only a starting core count. The refresher replaces it through setCells(cores, 2)
    // with the number from the snapshot, and the two busy cores stay.
    auto* cells = new SettingsCoreCells(1, 2, Palette::cpu(), textScaled(8));
    auto* shareBox = vbox({ shareFigure, gauge }, 8);
    shareBox->layout()->setContentsMargins(6, 0, 6, 0);
    auto* coreBox = vbox({ coreFigure, cells }, 8);
    coreBox->layout()->setContentsMargins(6, 0, 6, 0);
    auto* perComputer = new SettingsTile(QStringLiteral("Share of this computer"),
        QStringLiteral("Whole computer is 100%"), shareBox);
    auto* perCore = new SettingsTile(QStringLiteral("Per core"), QStringLiteral("Like top"), coreBox);
    // The value perMac stands for the share of the whole computer here, on this platform too.
    connect(perComputer, &QAbstractButton::clicked, this, [&preferences] { preferences.setCpuScale(CPUScale::perMac); });
    connect(perCore, &QAbstractButton::clicked, this, [&preferences] { preferences.setCpuScale(CPUScale::perCore); });
    cpuCard->content()->addWidget(tileRow({ perComputer, perCore }));
    addCard(settingsEqualRow({ networkCard, cpuCard }));

    // The default capture copies the widget pointers and the vector of tiles, which would
    // otherwise be gone when the method returns. Preferences and model need their explicit &:
    // captured by value, these references would copy the objects they refer to, and the refresher
    // would not see later changes.
    addRefresher([=, &preferences, &model] {
        // The comparison allows a difference below 0.01, so a stored 1.15 selects "Larger" despite
        // rounding, while a stored 1.2 selects no tile at all.
        for (std::size_t i = 0; i < sizeTiles.size(); ++i)
            sizeTiles[i]->setSelected(sizeSelected(preferences.textScale(), Sizes[i].scale));

        const Snapshot& snapshot = model.snapshot();
        const auto reading = snapshot.sensors.cpuTemperature;
        // Only an absent reading falls back to the example; a measured 0 still counts as a
        // reading.
        const double c = reading.value_or(55.0);
        temperatureNote->setText(reading ? QStringLiteral("Your CPU now") : QStringLiteral("For example"));
        celsiusFigure->setFigure(QString::asprintf("%.0f", c), QStringLiteral("°C"));
        // Both tiles start from the same Celsius value, whichever unit is chosen. As c is a
        // double, the division keeps its fraction: 55 gives 55 × 9 / 5 + 32 = 131.
        fahrenheitFigure->setFigure(QString::asprintf("%.0f", c * 9 / 5 + 32), QStringLiteral("°F"));
        // The figures are separate child widgets, so the reading is also set on the tile itself
        // for assistive technology, as text with its unit.
        celsius->setAccessibleValue(fromStd(temperatureText(TemperatureUnit::celsius, false, c)));
        fahrenheit->setAccessibleValue(fromStd(temperatureText(TemperatureUnit::fahrenheit, false, c)));
        celsius->setSelected(preferences.temperatureUnit() == TemperatureUnit::celsius);
        fahrenheit->setSelected(preferences.temperatureUnit() == TemperatureUnit::fahrenheit);

        // A rate below 10,000 bytes per second counts as idle, so 9,999 shows the example and
        // 10,000 shows the live value. The note and the figures use the same flag and can't
        // disagree.
        const bool liveRate = snapshot.network.inRate >= 10'000;
        const double rate = liveRate ? snapshot.network.inRate : 1'250'000.0;
        networkNote->setText(liveRate ? QStringLiteral("Downloading now") : QStringLiteral("For example"));
        // One pass per tile formats the same rate in both units. The example of 1,250,000 bytes
        // per second equals 10,000,000 bits per second.
        for (auto [figure, tile, inBits] : { std::tuple { bytesFigure, bytes, false },
                 std::tuple { bitsFigure, bits, true } }) {
            const auto text = formatRate(rate, inBits);
            figure->setFigure(fromStd(text.number), fromStd(text.unit));
            tile->setAccessibleValue(fromStd(text.number + " " + text.unit));
        }
        bytes->setSelected(preferences.networkUnit() == NetworkUnit::bytes);
        bits->setSelected(preferences.networkUnit() == NetworkUnit::bits);

        // A snapshot with no core count yet would give 0; the lower limit of 1 keeps the divisions
        // below defined. The explicit int64_t gives both arguments of max one type.
        const int cores = int(std::max<int64_t>(snapshot.cpu.logicalCores, 1));
        cpuNote->setText(QStringLiteral("2 busy cores of %1").arg(cores));
        // With 8 cores, two busy ones make 2 / 8 × 100 = 25 percent of the computer.
        const std::string share = percentText(2.0 / cores * 100);
        shareFigure->setFigure(withoutPercent(share), QStringLiteral("%"));
        // The gauge takes a fraction where percentText() takes a percentage: for 8 cores it gets
        // 0.25, not 25.
        gauge->setParts({ FillGauge::Part { 2.0 / cores, Palette::cpu() } });
        // Two cores at 100 percent each add up to 200, whatever the number of cores in the
        // computer.
        coreFigure->setFigure(withoutPercent(percentText(200)), QStringLiteral("%"));
        cells->setCells(cores, 2);
        perComputer->setAccessibleValue(fromStd(share));
        perCore->setAccessibleValue(fromStd(percentText(200)));
        perComputer->setSelected(preferences.cpuScale() == CPUScale::perMac);
        perCore->setSelected(preferences.cpuScale() == CPUScale::perCore);
    });
}

void GeneralSettings::addConnectionCard()
{
    addCard(new SettingsConnectionCard(m_context.preferences, QString::fromStdString(m_context.internetHost)));
    // Finds the card just added by searching the page's children, so addCard() must already have
    // placed it under this page. On an empty list back() would be undefined.
    auto* card = findChildren<SettingsConnectionCard*>().back();
    addRefresher([card] { card->refresh(); });
}

// Offers the icons as picture tiles, each of which stores its choice on click. The refresher then
// selects the one tile whose choice equals the stored value.
void GeneralSettings::addAppIconCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("App Icon"), "app.badge", Palette::accent());
    std::vector<std::pair<AppIconChoice, SettingsTile*>> tiles;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const std::pair<AppIconChoice, const char*> choices[] { { AppIconChoice::mechanic, "Mechanic" },
        { AppIconChoice::mint, "Fresh Mint" }, { AppIconChoice::night, "Night Shift" },
        { AppIconChoice::classic, "Classic" } };
    for (const auto& [choice, title] : choices) {
        auto* picture = new QLabel;
        picture->setAlignment(Qt::AlignCenter);
        // Sized once, when the card is built; the refresher below only updates the selection and
        // doesn't render the pictures again.
        const int side = int(std::round(textScaled(64)));
        // The image is requested at twice the display size and marked with a pixel ratio of 2, so
        // a side of 64 uses 128 pixels and stays sharp on dense screens. Without an image the tile
        // keeps its title and, through the minimum height, its space.
        if (auto image = appIconImage(choice, side * 2)) {
            QPixmap pixmap = QPixmap::fromImage(*image);
            pixmap.setDevicePixelRatio(2);
            picture->setPixmap(pixmap);
        }
        picture->setMinimumHeight(side);
        auto* tile = new SettingsTile(QString::fromUtf8(title), std::nullopt, picture);
        // The handler gets a plain copy, since choice is a structured binding that refers into the
        // local array.
        const AppIconChoice chosen = choice;
        connect(tile, &QAbstractButton::clicked, this, [&preferences, chosen] { preferences.setAppIcon(chosen); });
        layout->addWidget(tile, 1);
        tiles.emplace_back(choice, tile);
    }
    card->content()->addWidget(row);
    QString note = QStringLiteral("Changes the taskbar and app switcher immediately. Files keeps the Mechanic icon.");
    if (m_context.waylandSession)
        note += QStringLiteral(" Wayland desktops show the icon of Tarnel's desktop entry instead.");
    card->content()->addWidget(wrappedNote(note));
    addCard(card);
    // The vector is captured by value because the local one ends with this method; the tiles it
    // points to live on as children of the card.
    addRefresher([tiles, &preferences] {
        for (const auto& [choice, tile] : tiles)
            tile->setSelected(preferences.appIcon() == choice);
    });
}

void GeneralSettings::addTarnelCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Tarnel"), "sparkles", Palette::network());
    // The switch goes into the card's accessory place, and its name is repeated as the first line
    // of the text below.
    auto* animated = new SettingsSwitch(QStringLiteral("Animated Tarnel"));
    card->setAccessory(animated);
    connect(animated, &QAbstractButton::clicked, this, [&preferences](bool on) { preferences.setAnimatedTarnel(on); });
    auto* text = vbox({ new KitLabel(QStringLiteral("Animated Tarnel"), 12, QFont::DemiBold),
                          wrappedNote(QStringLiteral("A little caretaker walks the panels, studies graphs and makes "
                                                     "playful repairs. Turn him off for a quiet dashboard.")),
                          wrappedNote(QStringLiteral("Pauses when the window is inactive. Stays still with Reduce "
                                                     "Motion.")) },
        4);
    auto* still = new TarnelSprite;
    still->setFixedSize(64, 64);
    // Created without a parent, so widgets added here have no owner from the layout yet. Setting
    // it on the holder below makes the holder the parent of both the sprite and the text.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(still, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    auto* holder = new QWidget;
    holder->setLayout(row);
    card->content()->addWidget(holder);
    addCard(card);
    addRefresher([animated, &preferences] { animated->setOn(preferences.animatedTarnel()); });
}

// The same card as on the Projects page: both write the same settings.
void GeneralSettings::addShortcutCard()
{
    auto* card = new SettingsShortcutCard(m_context);
    addCard(card);
    // Takes part in this page's refreshes, so shortcuts changed through the other page's card can
    // be shown here as well.
    addRefresher([card] { card->refresh(); });
}

} // namespace tarnel
