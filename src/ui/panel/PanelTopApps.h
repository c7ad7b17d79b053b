#pragma once

#include "model/AppUsage.h"
#include "model/Metric.h"

#include <QTimer>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tarnel {

class AppModel;
class Preferences;
struct Snapshot;

// The apps shown in a top-apps card: system apps dropped, ranked by the
// metric's value (stable), count + 3 kept; while `frozen`, apps already shown
// (`previous`, by id) keep their places and new ones follow; then the first
// `count`.
std::vector<AppUsage> rankTopApps(const std::vector<AppUsage>& apps, Metric metric, std::size_t count,
    const std::vector<std::string>& previous, bool frozen);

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
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class QMenu* buildMenu();
    void copy(const QString& text, const std::string& toast);

    AppModel& m_model;
    Preferences& m_preferences;
    AppUsage m_app;
    Metric m_metric;
    QWidget* m_name = nullptr;
    bool m_hovering = false;
};

// A card listing the apps that use the most of one metric right now.
class PanelTopApps : public QWidget {
    Q_OBJECT

public:
    PanelTopApps(AppModel& model, Preferences& preferences, QString title, Metric metric, std::size_t count,
        QWidget* parent = nullptr);

    // Re-ranks from the model's steadied apps.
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
    std::vector<std::string> m_order;
    bool m_pointerInList = false;
    QTimer m_grace; // the order stays put a moment after the pointer left
};

} // namespace tarnel
