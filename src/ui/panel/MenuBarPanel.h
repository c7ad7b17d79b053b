#pragma once

#include "app/MenuBarPanelHost.h"
#include "base/Signal.h"
#include "model/Metric.h"
#include "model/Pane.h"
#include "ui/panel/PanelTileContent.h"

#include <QPointer>
#include <QRect>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class Preferences;
class PanelTopApps;
class PanelSoundSection;

// Where the panel goes: below the clicked point when it lies in the upper
// half of the screen, above it otherwise, centred on it horizontally, always
// inside the screen's available area.
QRect panelPlacement(QPoint anchor, QSize size, QRect available, QRect screen);
// Where an open panel goes when its size changes: its right edge stays where it was anchored, its
// top stays (or its bottom, when it opened above the anchor), and it stays inside the available area.
QRect panelResized(QRect current, QSize size, bool opensBelow, QRect available);
// 320 points, or 380 while the servers page shows, times the text scale.
int panelWidth(Pane tab, double textScale);

// The strip of icon tabs at the top of the panel.
class PanelTabs : public QWidget {
    Q_OBJECT

public:
    PanelTabs(AppModel& model, QWidget* parent = nullptr);
    const std::vector<Pane>& tabs() const { return m_tabs; }
    void refresh();
    QRectF tabRect(std::size_t index) const;
    // The selected tab's pill where it is drawn now: on its way to the selected tab while it slides.
    QRectF pillRect() const;
    // Slides the pill to the selected tab (at once under Reduce Motion).
    void selectionChanged();
    std::optional<std::size_t> selectedIndex() const;
    // Selects the tab at `index`, as a click on it does.
    void select(std::size_t index);
    static constexpr int SlideMilliseconds = 250;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    QSize sizeHint() const override;

private:
    AppModel& m_model;
    std::vector<Pane> m_tabs;
    // The slide: from where the pill was to the selected tab, and its colour on the way.
    QVariantAnimation* m_slide;
    QRectF m_slideFrom;
    Pane m_slideFromPane = Pane::overview; // the tab the pill rests on
    Pane m_colourFrom = Pane::overview;    // the tab it left, whose colour it fades from
};

// One figure tile of the overview; a click selects its pane's tab.
class PanelTile : public QWidget {
    Q_OBJECT

public:
    PanelTile(AppModel& model, PanelTileContent content, QWidget* parent = nullptr);
    const PanelTileContent& content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppModel& m_model;
    PanelTileContent m_content;
    bool m_hovering = false;
    QLabel* m_chevron = nullptr;
};

// The drop-down panel: tabs, the selected page's header and page, and the
// footer with "Open Tarnel", settings and "Quit".
class MenuBarPanel : public QWidget {
    Q_OBJECT

public:
    MenuBarPanel(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    ~MenuBarPanel() override;

    void openAt(QPoint anchor);
    void closePanel();
    // Rebuilds the page from the model (every publish while open).
    void rebuildPage();
    PanelTabs* tabs() const { return m_tabs; }
    QWidget* page() const { return m_page; }
    // The page's app list, kept across publishes; none on pages without one.
    PanelTopApps* topApps() const { return m_topApps; }
    // The overview's volume rows for the apps that play; shown on the overview only.
    PanelSoundSection* soundSection() const { return m_sound; }
    // True while the page of the tab left behind fades out over the new one.
    bool pageFading() const { return m_pageFade && m_pageFade->isVisible(); }
    // Builds the panel as an image shows it, without a window.
    void setEmbedded(bool embedded);
    static MenuBarPanel* current();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    // Whether the control with the keyboard uses the arrow keys itself (text, a slider, a list).
    static bool takesArrows(const QWidget* widget);
    // The up and down arrows: the keyboard to the next or the previous row or control.
    void moveKeyboard(bool down);

private:
    void tabChanged();
    void rebuildHeader();
    QWidget* buildOverview();
    QWidget* buildMetric(Metric metric);
    void scheduleRebuild();
    void syncTopApps(Pane tab, std::optional<Metric> metric);
    void placeSoundSection();
    QRect pageArea();

    AppModel& m_model;
    Preferences& m_preferences;
    PanelTabs* m_tabs;
    QLabel* m_title;
    QLabel* m_clock;
    QLabel* m_uptime;
    QVBoxLayout* m_pageHolder;
    QWidget* m_page = nullptr;
    Pane m_pageTab = Pane::overview;
    PanelTopApps* m_topApps = nullptr;
    PanelSoundSection* m_sound = nullptr;
    QPointer<QWidget> m_pageFade;
    // The panel widens for the servers page and narrows back.
    QVariantAnimation m_widthGlide;
    Pane m_topAppsTab = Pane::overview;
    bool m_topAppsStale = false;
    bool m_bannerUnfolded = false; // the health banner's other issues are shown
    bool m_rebuildPending = false;
    bool m_wayland = false;
    bool m_placing = false;
    bool m_square = false; // no compositor: drawn opaque, without rounded corners
    bool m_opensBelow = true;
    // Where the panel was last put. A glide resizes it every frame, and the X server's answer
    // to an earlier move can still arrive and set pos() back a step: the edge kept here holds.
    QRect m_placed;
    std::vector<Connection> m_tracking;
};

} // namespace tarnel
