/*
 * Builds the menu bar page: a scene with the item as it is now set, then cards for its icon,
 * style, readouts, figures, automatic figures and warning sign. Controls write to the preferences;
 * each card also registers a refresher that reads preferences and model and sets its widgets from
 * them. For a picture, a refresher takes menuBarPreviewValues, fills in what its card needs, adds
 * one to m_renders and calls renderPreview. The automatic chip under the pointer is not a
 * preference, so its handler stores it in m_pointed and calls refresh itself.
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "ui/settings/MenuBarSettings.h"

#include "model/Choice.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Symbols.h"
#include "ui/settings/MenuBarPreview.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsChips.h"
#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsLists.h"
#include "ui/settings/SettingsMenuBarScene.h"
#include "ui/settings/SettingsSwitch.h"
#include "ui/settings/SettingsTexts.h"
#include "ui/settings/SettingsTile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnel {

using namespace settings;

namespace {

// Raises the first letter and leaves the rest, so "two words" becomes "Two words". An empty text
// is returned as it is, since it has no first letter to write to.
QString capitalised(std::string_view raw)
{
    QString text = QString::fromUtf8(raw.data(), int(raw.size()));
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Passes the length explicitly, because a string_view need not be null-terminated.
QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// A box on the raised fill with a faint border: the example rows of the cards.
class ExampleBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-pixel inset keeps the one-pixel border sharp and within the widget.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
        painter.setBrush(Palette::raisedBackground().resolve(this));
        painter.drawRoundedRect(box, 8, 8);
    }
};

// Gives the holder a grid of four equally stretched columns. The holder owns the layout, and
// callers place chip number index at row index / 4, column index % 4.
QGridLayout* chipGrid(QWidget* holder)
{
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    return grid;
}

} // namespace

// The reset of m_renders is registered ahead of the cards, whose refreshers add to it. follow
// comes after the last card, when all the refreshers are in place.
MenuBarSettings::MenuBarSettings(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("settings-menubar"));
    // Every picture is made afresh in one pass; the count is for the cost measurements.
    addRefresher([this] { m_renders = 0; });
    addScene();
    addIconCard();
    addStyleCard();
    addReadoutsCard();
    addFiguresCard();
    addAutoCard();
    addWarningCard();
    follow(context.model, context.preferences);
}

// The scene is added as a card of its own and shows the item with the saved style, icon and
// stacked figures.
void MenuBarSettings::addScene()
{
    auto* scene = new SettingsMenuBarScene;
    addCard(scene);
    addRefresher([this, scene] {
        const Preferences& preferences = m_context.preferences;
        const AppModel& model = m_context.model;
        MenuBarValues values = menuBarPreviewValues(false, model, preferences);
        values.servers = runningServers(model.snapshot());
        // Automatic figures are taken from the model's live menu bar values, so the scene shows
        // those that apply at the moment, unlike the made-up example in the card for them.
        values.autoFigures = model.menuBarValues().autoFigures;
        // The ink is chosen anew at each refresh from the scene's own appearance: white on dark,
        // black at 85 % opacity otherwise.
        const QColor ink = appearanceOf(scene) == Appearance::dark ? QColor(Qt::white) : QColor::fromRgbF(0, 0, 0, 0.85);
        ++m_renders;
        scene->setItem(renderPreview(preferences, preferences.menuBarStyle(), preferences.menuBarIcon(),
                           preferences.stackedMetrics(), values, scene->devicePixelRatioF(), ink),
            model.snapshot().date);
    });
}

// Makes one tile for each icon choice. A click saves the choice and nothing more; the selection
// mark is set by the refresher from the saved value, so it cannot differ from the preferences.
void MenuBarSettings::addIconCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Menu Bar Icon"), "face.smiling", Palette::network());
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    std::vector<std::tuple<MenuBarIconChoice, SettingsTile*, SettingsItemPreview*>> tiles;
    for (MenuBarIconChoice choice : allCases<MenuBarIconChoice>()) {
        auto* preview = new SettingsItemPreview;
        preview->setMinimumHeight(int(textScaled(32)));
        auto* tile = new SettingsTile(capitalised(rawValue(choice)), std::nullopt, preview);
        connect(tile, &QAbstractButton::clicked, this, [&preferences, choice] { preferences.setMenuBarIcon(choice); });
        layout->addWidget(tile, 1);
        tiles.emplace_back(choice, tile, preview);
    }
    card->content()->addWidget(row);
    card->content()->addWidget(
        wrappedNote(QStringLiteral("A simple monochrome mark that follows your menu bar's appearance.")));
    addCard(card);
    // Captures the list of tiles by value because the local vector is gone once this method
    // returns. The widgets it points to are owned by their Qt parents.
    addRefresher([this, tiles] {
        const Preferences& preferences = m_context.preferences;
        for (const auto& [choice, tile, preview] : tiles) {
            MenuBarValues values = menuBarPreviewValues(false, m_context.model, preferences);
            values.servers = runningServers(m_context.model.snapshot());
            ++m_renders;
            // Draws in the icon style whatever style is saved, so each tile shows its mark without
            // figures.
            preview->setImage(renderPreview(preferences, MenuBarStyle::icon, choice, preferences.stackedMetrics(),
                values, preview->devicePixelRatioF(), Palette::primaryText(preview)));
            tile->setSelected(preferences.menuBarIcon() == choice);
        }
    });
}

// Makes one tile for each style, each drawn with the saved icon and figures, so the tiles differ
// in style alone. The switch for the leading icon sits in the card's header.
void MenuBarSettings::addStyleCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Style"), "menubar.rectangle", Palette::accent());
    auto* showIcon = new SettingsSwitch(QStringLiteral("Show the selected icon before the figures"));
    auto* accessory = hbox({ new KitLabel(QStringLiteral("Show icon"), 11.5, QFont::Normal, Palette::secondaryText()),
                               showIcon },
        8, Qt::AlignVCenter);
    card->setAccessory(accessory);
    connect(showIcon, &QAbstractButton::clicked, this, [&preferences](bool on) { preferences.setMenuBarShowsIcon(on); });
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    std::vector<std::tuple<MenuBarStyle, SettingsTile*, SettingsItemPreview*>> tiles;
    for (MenuBarStyle style : allCases<MenuBarStyle>()) {
        auto* preview = new SettingsItemPreview;
        auto* tile = new SettingsTile(capitalised(rawValue(style)), std::nullopt, preview);
        connect(tile, &QAbstractButton::clicked, this, [&preferences, style] { preferences.setMenuBarStyle(style); });
        layout->addWidget(tile, 1);
        tiles.emplace_back(style, tile, preview);
    }
    card->content()->addWidget(row);
    addCard(card);
    addRefresher([this, tiles, accessory, showIcon] {
        const Preferences& preferences = m_context.preferences;
        const bool iconStyle = preferences.menuBarStyle() == MenuBarStyle::icon;
        showIcon->setOn(preferences.menuBarShowsIcon());
        // Disabling the holder disables the label and the switch inside it too. The switch still
        // shows the saved value, which the Icon style does not change.
        accessory->setEnabled(!iconStyle);
        setFaded(accessory, iconStyle ? 0.5 : 1.0);
        // The empty string takes the tool tip away again when another style is picked.
        accessory->setToolTip(iconStyle ? QStringLiteral("The Icon style is just the icon.") : QString());
        for (const auto& [style, tile, preview] : tiles) {
            MenuBarValues values = menuBarPreviewValues(false, m_context.model, preferences);
            values.servers = runningServers(m_context.model.snapshot());
            ++m_renders;
            preview->setImage(renderPreview(preferences, style, preferences.menuBarIcon(), preferences.stackedMetrics(),
                values, preview->devicePixelRatioF(), Palette::primaryText(preview)));
            tile->setSelected(preferences.menuBarStyle() == style);
        }
    });
}

// Drives three check boxes from one table of getter and setter pointers; a further yes-or-no
// preference needs only another row.
void MenuBarSettings::addReadoutsCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Readouts"), "number", Palette::memory());
    struct Readout {
        QCheckBox* box;
        bool (Preferences::*get)() const;
        void (Preferences::*set)(bool);
    };
    std::vector<Readout> readouts {
        { new QCheckBox(QStringLiteral("Compact menu bar size")), &Preferences::menuBarCompact,
            &Preferences::setMenuBarCompact },
        { new QCheckBox(QStringLiteral("Show memory pressure instead of memory used")),
            &Preferences::menuBarMemoryPressure, &Preferences::setMenuBarMemoryPressure },
        { new QCheckBox(QStringLiteral("Show upload beside download")), &Preferences::menuBarUpload,
            &Preferences::setMenuBarUpload },
    };
    for (const Readout& readout : readouts) {
        readout.box->setFont(kitFont(textScaled(13)));
        // The setter is copied out because the handler outlives readout, a reference into a local
        // vector.
        const auto set = readout.set;
        // clicked comes from the user's action and not from setChecked, so the refresher's update
        // does not write back to the preferences.
        connect(readout.box, &QCheckBox::clicked, this, [&preferences, set](bool on) { (preferences.*set)(on); });
        card->content()->addWidget(readout.box);
    }
    card->content()->setSpacing(6);
    addCard(card);
    addRefresher([readouts, &preferences] {
        for (const Readout& readout : readouts) {
            // setChecked emits toggled when the state changes; the blocker keeps a refresh silent
            // for anything connected to the box.
            const QSignalBlocker blocker(readout.box);
            readout.box->setChecked((preferences.*readout.get)());
        }
    });
}

// One set of chips serves two modes. In the stacked style they choose several figures in order; in
// the other styles they choose a single one. The refresher words the title, meter and chips to
// match the style.
void MenuBarSettings::addFiguresCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Figure"), "number", Palette::cpu());
    auto* accessory = new QWidget;
    auto* accessoryLayout = new QHBoxLayout(accessory);
    accessoryLayout->setContentsMargins(0, 0, 0, 0);
    auto* iconNote = noteLabel(QStringLiteral("Not shown with the Icon style"));
    auto* meter = new SettingsSlotMeter;
    accessoryLayout->addWidget(iconNote);
    accessoryLayout->addWidget(meter);
    card->setAccessory(accessory);
    auto* holder = new QWidget;
    QGridLayout* grid = chipGrid(holder);
    std::vector<SettingsFigureChip*> chips;
    int index = 0;
    for (MenuBarMetric metric : allCases<MenuBarMetric>()) {
        auto* chip = new SettingsFigureChip(metric);
        // The style is read at the time of the click, so the chips need no new connection when it
        // changes. An empty result from toggleStackedFigure leaves the saved list alone.
        connect(chip, &QAbstractButton::clicked, this, [&preferences, metric] {
            if (preferences.menuBarStyle() == MenuBarStyle::stacked) {
                if (auto list = toggleStackedFigure(preferences.stackedMetrics(), metric))
                    preferences.setStackedMetrics(std::move(*list));
            } else {
                preferences.setMenuBarMetric(metric);
            }
        });
        // The chip with index 5 goes to row 5 / 4 = 1, column 5 % 4 = 1.
        grid->addWidget(chip, index / 4, index % 4);
        chips.push_back(chip);
        ++index;
    }
    card->content()->addWidget(holder);
    addCard(card);
    addRefresher([this, card, iconNote, meter, chips] {
        const Preferences& preferences = m_context.preferences;
        const MenuBarStyle style = preferences.menuBarStyle();
        const bool stacked = style == MenuBarStyle::stacked;
        // The meter, the numbers and the check for free places all use this one list, so they
        // agree with each other.
        const std::vector<MenuBarMetric> figures = stackedFigures(preferences.stackedMetrics());
        card->setTitle(stacked ? QStringLiteral("Figures") : QStringLiteral("Figure"));
        // The note appears in the Icon style and the meter in the stacked one, so the two are not
        // seen together.
        iconNote->setVisible(style == MenuBarStyle::icon);
        meter->setVisible(stacked);
        meter->setSlots(int(figures.size()), int(StackedPlaces));
        for (SettingsFigureChip* chip : chips) {
            const MenuBarMetric metric = chip->metric();
            bool on = false;
            std::optional<int> order;
            if (stacked) {
                // The position in the list gives the number on the chip, counted from 1: a figure
                // at index 1 is marked 2. Outside the stacked style order stays empty.
                const auto found = std::find(figures.begin(), figures.end(), metric);
                on = found != figures.end();
                if (on)
                    order = int(found - figures.begin()) + 1;
            } else {
                on = preferences.menuBarMetric() == metric;
            }
            std::optional<QString> value;
            // Without a text from figureChipValue the optional stays empty and is handed to the
            // chip like that.
            if (auto text = figureChipValue(metric, m_context.model.snapshot(), preferences))
                value = QString::fromStdString(*text);
            std::optional<QString> help;
            if (auto text = figureHelp(on, stacked, preferences.stackedMetrics()))
                help = QString::fromStdString(*text);
            chip->setState(value, on, order, help);
            // The Icon style shows no figures, so it disables all the chips. In the stacked style
            // a full list disables just the chips that are not chosen; the chosen ones must stay
            // clickable, or no place could be freed.
            chip->setEnabled(style != MenuBarStyle::icon && !(stacked && !on && figures.size() >= StackedPlaces));
        }
    });
}

// Makes a chip for each figure that can appear by itself, and below them an example of one figure
// joining the item. Pointing at a chip can change which figure the example uses.
void MenuBarSettings::addAutoCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Show When Needed"), "sparkles", Palette::fair());
    card->setAccessory(noteLabel(QStringLiteral("Only while something is unusual")));
    auto* holder = new QWidget;
    QGridLayout* grid = chipGrid(holder);
    std::vector<SettingsAutoChip*> chips;
    int index = 0;
    for (MenuBarMetric metric : allCases<MenuBarMetric>()) {
        auto* chip = new SettingsAutoChip(metric);
        connect(chip, &QAbstractButton::clicked, this, [&preferences, metric] {
            preferences.setMenuBarAuto(toggleAutoFigure(preferences.menuBarAuto(), metric));
        });
        // On leaving, m_pointed is cleared only if it still names this chip. If the pointer enters
        // a second chip before the first reports the leave, the second one's metric is kept.
        connect(chip, &SettingsAutoChip::pointed, this, [this, metric](bool inside) {
            if (inside)
                m_pointed = metric;
            else if (m_pointed == metric)
                m_pointed.reset();
            // Pointing changes no preference and no figure of the model, so the example has to be
            // redrawn by request.
            refresh();
        });
        grid->addWidget(chip, index / 4, index % 4);
        chips.push_back(chip);
        ++index;
    }
    card->content()->addWidget(holder);

    auto* example = new ExampleBox;
    auto* exampleLayout = new QHBoxLayout(example);
    exampleLayout->setContentsMargins(10, 4, 10, 4);
    exampleLayout->setSpacing(12);
    auto* preview = new SettingsItemPreview;
    auto* sentence = wrappedNote(QString());
    exampleLayout->addWidget(preview, 0, Qt::AlignVCenter);
    exampleLayout->addWidget(sentence, 1, Qt::AlignVCenter);
    example->setMinimumHeight(int(textScaled(36)));
    card->content()->addWidget(example);
    addCard(card);
    addRefresher([this, chips, preview, sentence, example] {
        const Preferences& preferences = m_context.preferences;
        const std::vector<MenuBarMetric> figures = preferences.menuBarFigures();
        for (SettingsAutoChip* chip : chips)
            chip->setMode(autoChipMode(chip->metric(), figures, preferences.menuBarAuto()));
        // Settles on one metric for the example from the pointed chip, the figures already in the
        // menu bar and the automatic ones.
        const MenuBarMetric metric = exampleMetric(m_pointed, figures, preferences.menuBarAuto());
        MenuBarValues values = menuBarPreviewValues(false, m_context.model, preferences);
        // Replaces the automatic figures with this one metric, so the picture shows it joining
        // even when nothing unusual is going on.
        values.autoFigures = { metric };
        values.servers = runningServers(m_context.model.snapshot());
        ++m_renders;
        preview->setImage(renderPreview(preferences, preferences.menuBarStyle(), preferences.menuBarIcon(),
            preferences.stackedMetrics(), values, preview->devicePixelRatioF(), Palette::primaryText(preview)));
        QString trigger = fromView(metricTrigger(metric));
        // Only the first letter is lowered, since the trigger continues the sentence; capitals
        // later in it, as in an abbreviation, survive. The accessible name further down lowers the
        // whole trigger.
        trigger[0] = trigger[0].toLower();
        sentence->setText(fromView(metricTitle(metric)) + QStringLiteral(" joins ") + trigger + QLatin1Char('.'));
        example->setAccessibleName(QStringLiteral("Example: ") + fromView(metricTitle(metric))
            + QStringLiteral(" joins the menu bar ") + fromView(metricTrigger(metric)).toLower());
    });
}

// Shows the item twice, without and with strain, joined by an arrow, next to a description of when
// the sign appears. The header's switch turns the warning on or off.
void MenuBarSettings::addWarningCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Warning Sign"), "exclamationmark.triangle.fill", Palette::disk());
    auto* warn = new SettingsSwitch(QStringLiteral("Show a warning sign when the computer is under strain"));
    card->setAccessory(warn);
    connect(warn, &QAbstractButton::clicked, this, [&preferences](bool on) { preferences.setWarnOnStrain(on); });
    auto* box = new ExampleBox;
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(12, 4, 12, 4);
    boxLayout->setSpacing(10);
    auto* normal = new SettingsItemPreview;
    auto* arrow = new QLabel;
    auto* strained = new SettingsItemPreview;
    boxLayout->addWidget(normal, 0, Qt::AlignVCenter);
    boxLayout->addWidget(arrow, 0, Qt::AlignVCenter);
    boxLayout->addWidget(strained, 0, Qt::AlignVCenter);
    box->setMinimumHeight(int(textScaled(34)));
    // The box keeps to the size of its pictures, and the description takes the rest of the row
    // through its stretch of 1.
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* description = wrappedNote(QStringLiteral(
        "When memory is running out, the CPU is nearly full, or Linux is slowing the computer to cool it."));
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(18);
    rowLayout->addWidget(box, 0, Qt::AlignVCenter);
    rowLayout->addWidget(description, 1, Qt::AlignVCenter);
    card->content()->addWidget(row);
    addCard(card);
    addRefresher([this, warn, normal, strained, arrow, description] {
        const Preferences& preferences = m_context.preferences;
        warn->setOn(preferences.warnOnStrain());
        // Works on a copy, so the cut does not reach the saved list. Three or more figures are
        // reduced to the first two, which keeps both pictures narrower; one or two stay as they
        // are.
        std::vector<MenuBarMetric> stacked = preferences.stackedMetrics();
        if (stacked.size() >= 3)
            stacked.resize(2);
        // Captures by reference, which holds because it is called only within this refresher run
        // and is not stored.
        const auto image = [&](bool strainedImage, SettingsItemPreview* target) {
            MenuBarValues values = menuBarPreviewValues(strainedImage, m_context.model, preferences);
            values.servers = runningServers(m_context.model.snapshot());
            ++m_renders;
            target->setImage(renderPreview(preferences, preferences.menuBarStyle(), preferences.menuBarIcon(), stacked,
                values, target->devicePixelRatioF(), Palette::primaryText(target)));
        };
        image(false, normal);
        // Strain is drawn only while the warning is on. With it off both pictures are made from
        // the same values, and the right one is faded to 0.4.
        image(preferences.warnOnStrain(), strained);
        setFaded(strained, preferences.warnOnStrain() ? 1.0 : 0.4);
        setFaded(description, preferences.warnOnStrain() ? 1.0 : 0.5);
        // The arrow is made again at each refresh because a pixmap has its colour and pixel ratio
        // fixed in it, and either can change with the appearance or the screen.
        arrow->setPixmap(Symbols::pixmap("arrow.right", Palette::tertiaryText().resolve(arrow), textScaled(11),
            arrow->devicePixelRatioF()));
    });
}

} // namespace tarnel
