#pragma once

#include "model/AppUsage.h"
#include "model/Metric.h"

#include <QWidget>

class QHBoxLayout;
class QMenu;

namespace tarnel {

class AppIconView;
class AppModel;
class MeterBar;
class PortChip;
class Preferences;
class SymbolButton;
class LineText;

// One process of the processes list: the app's icon, the process name (with its hover card), a
// lock for other users' processes, its first three ports, "App · PID n", and its figure with a
// bar against the list's top figure. A double click opens the app's inspector.
class FlatProcessRow : public QWidget {
    Q_OBJECT
public:
    FlatProcessRow(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    void setRow(const ProcessUsage& process, const AppUsage& app, Metric metric, double top);
    const ProcessUsage& process() const { return m_process; }
    bool hovering() const { return m_hovering; }

    QWidget* nameView() const;
    QString detailText() const;
    QString figureText() const;
    double barFraction() const;
    bool showsLock() const;
    QList<int64_t> shownPorts() const;
    bool showsQuitButton() const;
    QMenu* buildMenu();

    void showDetails();
    void requestQuit();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);
    AppUsage currentApp() const;

    AppModel& m_model;
    Preferences& m_preferences;
    ProcessUsage m_process;
    AppUsage m_app; // the identity alone
    Metric m_metric = Metric::cpu;
    std::vector<int64_t> m_ports;
    bool m_hovering = false;
    class HoverSource* m_hover = nullptr;

    AppIconView* m_icon;
    LineText* m_name;
    SymbolButton* m_lock;
    QHBoxLayout* m_portsRow;
    std::vector<PortChip*> m_chips;
    LineText* m_detail;
    SymbolButton* m_quit;
    LineText* m_figure;
    MeterBar* m_bar;
    class FigureColumn* m_figureColumn;
};

} // namespace tarnel
