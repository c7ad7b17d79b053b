#pragma once

#include "model/AppUsage.h"
#include "model/Metric.h"
#include "ui/hover/StableOrder.h"
#include "ui/kit/Motion.h"

#include <QLabel>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tarnel {

class AppModel;
class Preferences;
struct Snapshot;

class AppIconView;
class HoverSource;
class MeterBar;

// The apps shown in a top-apps card: system apps dropped, ranked by the
// metric's value (stable), count + 3 kept; `order` holds their places while
// `frozen` and for its grace after (apps already shown stay put, new ones
// follow); then the first `count`.
std::vector<AppUsage> rankTopApps(const std::vector<AppUsage>& apps, Metric metric, std::size_t count,
    StableOrder<std::string>& order, bool frozen);

// The file or folder a row reveals and copies: none for a system app, else its
// desktop entry's path, else its first process's path; empty counts as none.
std::optional<std::string> appRowPath(const AppUsage& app);
// The text "Copy › Summary" puts on the clipboard.
std::string appSummaryText(const AppUsage& app, const Snapshot& snapshot, const Preferences& preferences);
std::string processIDsText(const AppUsage& app);

// One app of a top-apps card: icon, name, a bar against the heaviest app
// shown, the figure. A click opens the app in the main window; the context
// menu reveals, copies, exports or asks to quit it.
class PanelAppRow : public QWidget {
    Q_OBJECT

public:
    PanelAppRow(AppModel& model, Preferences& preferences, AppUsage app, Metric metric, double top,
        QWidget* parent = nullptr);

    const AppUsage& app() const { return m_app; }
    // Takes the app's new figures in place; `top` is the heaviest app shown.
    void setApp(AppUsage app, double top);
    // The widget a hover card attaches to (the name).
    QWidget* hoverAnchor() const { return m_name; }
    void showDetails();
    void exportHistoryCSV();
    // The context menu's items, in order ("" is a separator).
    QStringList menuTitles() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class QMenu* buildMenu();
    void copy(const QString& text, const std::string& toast);

    AppModel& m_model;
    Preferences& m_preferences;
    AppUsage m_app;
    Metric m_metric;
    AppIconView* m_icon = nullptr;
    QLabel* m_name = nullptr;
    MeterBar* m_bar = nullptr;
    QLabel* m_figure = nullptr;
    HoverSource* m_hover = nullptr;
    bool m_hovering = false;
};

// A card listing the apps that use the most of one metric right now. Rows
// stay the same widgets while their app stays listed (an open hover card
// stays open), and the order holds while the pointer is in the list or a
// menu is open, and 1.5 s after.
class PanelTopApps : public QWidget {
    Q_OBJECT

public:
    PanelTopApps(AppModel& model, Preferences& preferences, QString title, Metric metric, std::size_t count,
        QWidget* parent = nullptr);

    // Re-ranks from the model's steadied apps and updates the rows in place.
    void rebuild();
    const std::vector<PanelAppRow*>& rows() const { return m_rows; }
    void setPointerInList(bool inside);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& m_model;
    Preferences& m_preferences;
    Metric m_metric;
    std::size_t m_count;
    QVBoxLayout* m_layout;
    std::vector<PanelAppRow*> m_rows;
    StableOrder<std::string> m_order;
    LayoutGlide m_glide { this, Motion::SettleMilliseconds };
    bool m_pointerInList = false;
};

} // namespace tarnel
