#pragma once

#include "app/MenuBarValues.h"
#include "base/Signal.h"
#include "platform/desktop/ColorScheme.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QPalette;

namespace tarnel {

class AppModel;
class Preferences;

// Feeds the status item from the model's figures and the menu-bar settings:
// the status image at 1× and 2× as its icon, the figures as its label text
// and tool tip. Where the desktop draws the label text beside the icon, the
// icon holds only the icon, so no figure shows twice.
class MenuBarLabel : public QObject {
    Q_OBJECT

public:
    struct Output {
        QList<QImage> icons; // 1× and 2×
        QString label;
        QString guide; // the widest the label gets, so it keeps its width
        QString toolTip;

        bool operator==(const Output& other) const
        {
            return label == other.label && guide == other.guide && toolTip == other.toolTip && icons == other.icons;
        }
    };

    // `show` hands each changed output to the status item; it may be empty
    // (tests): the label then only composes.
    MenuBarLabel(AppModel& model, Preferences& preferences, std::function<void(const Output&)> show,
        QObject* parent = nullptr);
    ~MenuBarLabel() override;

    // The model's values with the display switches taken from the settings.
    static MenuBarValues composeValues(const MenuBarValues& model, bool hasData, const Preferences& preferences);
    static Output compose(const MenuBarValues& values, const Preferences& preferences, bool desktopDrawsLabel,
        QColor tint);
    // GNOME's AppIndicator extension and the Ayatana panels draw the label beside the icon.
    static bool desktopDrawsLabel(const QString& currentDesktop);
    // The tray's foreground: white on a desktop set to dark and black on one set to light;
    // with no preference, white on GNOME (its top bar stays dark), else the palette's text colour.
    static QColor trayForeground(ColorScheme::Scheme scheme, const QString& currentDesktop, const QPalette& palette);
    // Whether that colour is only the palette's guess: the desktop said neither light nor dark.
    static bool trayForegroundGuessed(ColorScheme::Scheme scheme, const QString& currentDesktop);

    // A tray that fits every icon into a square (an XEmbed tray) would shrink the
    // figures to a strip nobody can read: there the icon shows alone and the
    // figures stay in the tool tip, as where the desktop draws the label.
    void setIconOnly(bool iconOnly);

    const Output& output() const { return m_output; }
    // Recomposes and hands the status item what changed.
    void refresh();

private:
    void connectActions();

    AppModel& m_model;
    Preferences& m_preferences;
    std::function<void(const Output&)> m_show;
    QString m_desktop;
    bool m_iconOnly = false;
    Output m_output;
    // What the shown image draws: its row's words, its tint and its outline's shade.
    struct Drawn {
        QString image;
        QColor tint;
        std::optional<QColor> halo;
        bool operator==(const Drawn&) const = default;
    };
    std::optional<Drawn> m_drawn;
    Connection m_valuesTracking;
    Connection m_dataTracking;
    Connection m_settingsTracking;
};

} // namespace tarnel
