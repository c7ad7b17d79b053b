#pragma once

#include "model/AppUsage.h"
#include "model/Metric.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QMenu;

namespace tarnel {

class AppIconView;
class AppModel;
class HoverSource;
class MeterBar;
class Preferences;
class ProcessList;
class SymbolButton;
class Unfolding;
class LineText;

// One app of the apps list: chevron, icon, name (with its hover card), the detail line, the
// figure with a bar against the list's top figure, and on hover an info and a quit button. A
// click on the header opens or closes the row (its processes below); a double click opens the
// inspector and leaves the row as it was.
class AppRow : public QWidget {
    Q_OBJECT
public:
    AppRow(AppModel& model, Preferences& preferences, std::function<void()> toggle, QWidget* parent = nullptr);
    void setRow(const AppUsage& app, Metric metric, double top, bool expanded, const std::string& search);
    void setToggle(std::function<void()> toggle) { m_toggle = std::move(toggle); }
    const AppUsage& app() const { return m_app; }
    bool isExpanded() const { return m_expanded; }
    // Closed, with its processes still folding away below it: not yet as tall as a closed row.
    bool isFolding() const;
    bool hovering() const { return m_hovering; }

    QWidget* header() const { return m_header; }
    QWidget* nameView() const;
    QString detailText() const;
    QString figureText() const;
    double barFraction() const;
    bool showsInfoButton() const;
    bool showsQuitButton() const;
    ProcessList* processList() const { return m_processes; }
    QMenu* buildMenu();

    void showDetails();
    void requestQuit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);
    void updateButtons();

    AppModel& m_model;
    Preferences& m_preferences;
    std::function<void()> m_toggle;
    AppUsage m_app;
    Metric m_metric = Metric::cpu;
    bool m_expanded = false;
    bool m_hovering = false;
    // A single click waits out the double-click interval: a double click must not toggle.
    QTimer m_singleClick;
    bool m_afterDoubleClick = false;

    QWidget* m_header;
    class Chevron* m_chevron;
    AppIconView* m_icon;
    LineText* m_name;
    HoverSource* m_hover = nullptr;
    LineText* m_detail;
    SymbolButton* m_info;
    SymbolButton* m_quit;
    LineText* m_figure;
    MeterBar* m_bar;
    class FigureColumn* m_figureColumn;
    ProcessList* m_processes = nullptr;
    QPointer<Unfolding> m_folding; // the closed list while it folds away
};

} // namespace tarnel
