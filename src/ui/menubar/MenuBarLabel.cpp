/*
 * Keeps a tray item in step with the model's figures and the menu-bar settings, as two images, a
 * label, a width guide and a tool tip. A change in the model's values, its has-data state, the
 * settings or the colour scheme runs refresh, which lays the settings over the values, picks a
 * tint and composes texts and image description. The images are painted again only when that
 * description, the tint or the outline differs from the last one painted, and the callback runs
 * only when the whole output differs from the one kept. compose builds an output from its
 * arguments alone, without outline or kept images.
 */
#include "app/AppModel.h"
#include "ui/menubar/MenuBarLabel.h"

#include "model/Preferences.h"
#include "ui/menubar/MenuBarRenderer.h"

#include <QGuiApplication>
#include <QPalette>

namespace tarnel {

namespace {

// The figures the status image shows, in its order.
std::vector<MenuBarMetric> shownMetrics(const Preferences& preferences, const MenuBarValues& values)
{
    // The order has to follow MenuBarRenderer::layout: the style's own figures first, the
    // automatic ones after. The icon style adds none of its own, so without automatic figures
    // label, guide and tool tip come out empty.
    std::vector<MenuBarMetric> metrics;
    switch (preferences.menuBarStyle()) {
    case MenuBarStyle::icon:
        break;
    case MenuBarStyle::figure:
    case MenuBarStyle::graph:
        metrics.push_back(preferences.menuBarMetric());
        break;
    case MenuBarStyle::stacked: {
        const auto& stacked = preferences.stackedMetrics();
        // The same fallback and the same limit of four as in layout, so the texts name the figures
        // the row draws. Of six chosen metrics the first four count.
        if (stacked.empty())
            metrics = { MenuBarMetric::cpu, MenuBarMetric::memory };
        else
            metrics.assign(stacked.begin(), stacked.begin() + std::min<std::size_t>(stacked.size(), 4));
        break;
    }
    }
    metrics.insert(metrics.end(), values.autoFigures.begin(), values.autoFigures.end());
    return metrics;
}

// Replaces the two captions that do not work as words in a tool tip: the renderer's is empty for
// the network and "DEV" for servers.
QString spokenCaption(MenuBarMetric metric, const MenuBarValues& values)
{
    switch (metric) {
    case MenuBarMetric::network: return QStringLiteral("Network");
    case MenuBarMetric::servers: return QStringLiteral("Servers");
    default: return MenuBarRenderer::caption(metric, values);
    }
}

// The status image laid out, for both scales: the icon alone, or the row of figures.
struct Image {
    // Decides which of the next two fields counts; imageOf leaves the other at its default.
    bool iconAlone = false;
    MenuBarRenderer::Icon icon = MenuBarRenderer::Icon::none;
    MenuBarRenderer::Layout row;

    // Describes the picture without painting it. It has to follow the same choice as render, or
    // refresh would compare the wrong picture.
    QString drawn() const { return iconAlone ? MenuBarRenderer::drawn(icon) : MenuBarRenderer::drawn(row); }

    QList<QImage> render(QColor tint) const
    {
        QList<QImage> images;
        // The order matters: refresh takes the index plus one as the outline's radius, so the
        // image at scale 1 gets one pixel and the one at scale 2 gets two.
        for (double scale : { 1.0, 2.0 }) {
            QImage image = iconAlone ? MenuBarRenderer::renderIcon(icon, scale, tint)
                                     : MenuBarRenderer::render(row, scale, tint);
            image.setDevicePixelRatio(1); // the tray takes pixels, not points
            images.append(image);
        }
        return images;
    }
};

Image imageOf(const MenuBarValues& values, const Preferences& preferences, bool iconAlone)
{
    Image image;
    image.iconAlone = iconAlone;
    const auto style = preferences.menuBarStyle();
    // chooseIcon may answer none here; the renderer then shows the pulse, so the tray item still
    // has a picture.
    if (iconAlone)
        image.icon = MenuBarRenderer::chooseIcon(style, preferences.menuBarShowsIcon(), preferences.menuBarIcon(), values);
    else
        image.row = MenuBarRenderer::layout(style, preferences.menuBarMetric(), preferences.stackedMetrics(),
            preferences.menuBarShowsIcon(), preferences.menuBarIcon(), values);
    return image;
}

// The label text, its guide and the tool tip.
void composeTexts(MenuBarLabel::Output& output, const MenuBarValues& values, const Preferences& preferences)
{
    // The lists grow in step, one entry for each figure. CPU at 0.42 and memory at 0.63 give the
    // label "42%  63%", the guide "99%  99%" and the tool tip "CPU 42% · MEM 63%".
    QStringList label, guide, tip;
    for (MenuBarMetric shown : shownMetrics(preferences, values)) {
        const QString text = MenuBarRenderer::valueText(shown, values);
        label << text;
        guide << MenuBarRenderer::widestText(shown, values);
        tip << spokenCaption(shown, values) + QLatin1Char(' ') + text;
    }
    output.label = label.join(QStringLiteral("  "));
    output.guide = guide.join(QStringLiteral("  "));
    output.toolTip = tip.join(QStringLiteral(" \u00b7 "));
}

} // namespace

MenuBarLabel::MenuBarLabel(AppModel& model, Preferences& preferences, std::function<void(const Output&)> show,
    QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_show(std::move(show))
    , m_desktop(qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
{
    m_valuesTracking = m_model.menuBarValuesChanged().connect([this] { refresh(); });
    m_dataTracking = m_model.hasDataChanged().connect([this] { refresh(); });
    m_settingsTracking = m_preferences.changed().connect([this](const PreferenceKey&) { refresh(); });
    connect(&ColorScheme::shared(), &ColorScheme::changed, this, &MenuBarLabel::refresh);
    connectActions();
    // The first output holds two images and m_output none, so this calls m_show, if set, before
    // the constructor returns: whatever the callback uses must exist by then.
    refresh();
}

MenuBarLabel::~MenuBarLabel() = default;

void MenuBarLabel::connectActions()
{
    // The shell installs the window actions before the label exists; the
    // launch-time window is opened here only when nobody consumed the flag yet.
    if (m_model.openWindowAtLaunch && m_model.openMainWindow) {
        // Cleared before the call, so code that runs while the window opens finds the request
        // already taken.
        m_model.openWindowAtLaunch = false;
        m_model.openMainWindow();
    }
}

MenuBarValues MenuBarLabel::composeValues(const MenuBarValues& model, bool hasData, const Preferences& preferences)
{
    MenuBarValues values = model;
    values.compact = preferences.menuBarCompact();
    values.memoryPressure = preferences.menuBarMemoryPressure();
    values.showUpload = preferences.menuBarUpload();
    values.ready = hasData;
    values.bits = preferences.networkUnit() == NetworkUnit::bits;
    values.fahrenheit = preferences.temperatureUnit() == TemperatureUnit::fahrenheit;
    // An alarm passes only when the setting allows it and the model raises it. With the setting
    // off chooseIcon sees neither and picks the usual icon.
    values.strained = preferences.warnOnStrain() && model.strained;
    values.leaking = preferences.warnOnStrain() && model.leaking;
    return values;
}

bool MenuBarLabel::desktopDrawsLabel(const QString& currentDesktop)
{
    static const QStringList drawing { QStringLiteral("GNOME"), QStringLiteral("Unity"), QStringLiteral("Budgie"),
        QStringLiteral("MATE"), QStringLiteral("Pantheon") };
    // The variable may list several names: "ubuntu:GNOME" matches by its second part. Whole parts
    // are compared, in either case.
    for (const QString& part : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        for (const QString& name : drawing)
            if (part.compare(name, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QColor MenuBarLabel::trayForeground(ColorScheme::Scheme scheme, const QString& currentDesktop, const QPalette& palette)
{
    if (scheme == ColorScheme::Scheme::dark)
        return Qt::white;
    if (scheme == ColorScheme::Scheme::light)
        return Qt::black;
    if (!trayForegroundGuessed(scheme, currentDesktop))
        return Qt::white;
    return palette.color(QPalette::WindowText);
}

bool MenuBarLabel::trayForegroundGuessed(ColorScheme::Scheme scheme, const QString& currentDesktop)
{
    // An unset variable has no GNOME part, so without a preference it counts as a guess too.
    return scheme == ColorScheme::Scheme::noPreference
        && !currentDesktop.split(QLatin1Char(':')).contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

MenuBarLabel::Output MenuBarLabel::compose(const MenuBarValues& values, const Preferences& preferences,
    bool desktopDrawsLabel, QColor tint)
{
    Output output;
    output.icons = imageOf(values, preferences, desktopDrawsLabel).render(tint);
    composeTexts(output, values, preferences);
    return output;
}

void MenuBarLabel::setIconOnly(bool iconOnly)
{
    // refresh also shows the icon alone where the desktop draws the label, so switching this off
    // does not bring the figures back there.
    if (iconOnly == m_iconOnly)
        return;
    m_iconOnly = iconOnly;
    refresh();
}

void MenuBarLabel::refresh()
{
    const MenuBarValues values = composeValues(m_model.menuBarValues(), m_model.hasData(), m_preferences);
    const ColorScheme::Scheme scheme = ColorScheme::shared().scheme();
    const QColor tint = trayForeground(scheme, m_desktop, QGuiApplication::palette());
    // A tray over X11 does not say what its panel looks like, and a dark panel is as likely
    // as a light one: the icon and the figures get an outline of the other shade, so they
    // show on either.
    std::optional<QColor> halo;
    // The outline takes the shade opposite to the tint: a text colour of lightness 40 gets white,
    // one of 200 gets black.
    if (trayForegroundGuessed(scheme, m_desktop))
        halo = tint.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    Output output;
    composeTexts(output, values, m_preferences);
    // Most refreshes lay out what is shown already, its figures drawn as before even where the
    // model's values moved: the image is drawn again, at both scales, only when what it shows changed.
    const Image image = imageOf(values, m_preferences, m_iconOnly || desktopDrawsLabel(m_desktop));
    Drawn drawn { image.drawn(), tint, halo };
    if (m_drawn && *m_drawn == drawn) {
        // m_drawn describes the icons m_output holds: after a repaint the new output is either
        // stored below or equal to the stored one.
        output.icons = m_output.icons;
    } else {
        output.icons = image.render(tint);
        if (halo) {
            for (qsizetype i = 0; i < output.icons.size(); ++i)
                output.icons[i] = MenuBarRenderer::withHalo(output.icons[i], *halo, int(i) + 1);
        }
        m_drawn = std::move(drawn);
    }
    if (output == m_output)
        return;
    // Stored before the callback runs, so output() called from inside it already gives the new
    // state.
    m_output = std::move(output);
    if (m_show)
        m_show(m_output);
}

} // namespace tarnel
