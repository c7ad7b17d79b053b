#pragma once

#include "model/Metric.h"
#include "model/ProcessUsage.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;

namespace tarnel {

class AppModel;
class FillGauge;
class Preferences;
class SymbolButton;
class LineText;

// A caption over a figure ("Peak" over "1.20 GB").
class LabeledFigure : public QWidget {
    Q_OBJECT
public:
    LabeledFigure(QString label, QString value, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString label() const;
    QString value() const;

private:
    LineText* m_label;
    LineText* m_value;
};

// One figure of the inspector's grid: its title and symbol in the metric's colour, the value
// ("—" once the app has quit) and a thin bar where the figure has a share. Choosing it charts it.
class FigureTile : public QAbstractButton {
    Q_OBJECT
public:
    FigureTile(Metric metric, QWidget* parent = nullptr);
    Metric metric() const { return m_metric; }
    void setFigure(const QString& value, std::optional<double> fraction);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString value() const;
    bool showsBar() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Metric m_metric;
    bool m_selected = false;
    LineText* m_title;
    LineText* m_value;
    FillGauge* m_bar;
    QWidget* m_barSpace;
};

// One process of the inspector's processes card: name, lock, its first four ports, an explanation
// for the system's and tools' processes, pid, processor share, memory and an always-clickable quit
// button that brightens under the pointer. A process no longer in the sample cannot be quit.
class InspectorProcessRow : public QWidget {
    Q_OBJECT
public:
    InspectorProcessRow(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    void setRow(const ProcessUsage& process, const std::vector<int64_t>& ports, const std::string& appName,
        bool showsAbout, bool live);
    const ProcessUsage& process() const { return m_process; }
    QString cpuText() const;
    QString memoryText() const;
    bool showsLock() const;
    bool showsAbout() const;
    int portCount() const;
    bool canQuit() const;
    double quitOpacity() const;
    QMenu* buildMenu();
    void requestQuit();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    AppModel& m_model;
    Preferences& m_preferences;
    ProcessUsage m_process;
    std::string m_appName;
    bool m_live = true;
    bool m_hovering = false;
    std::vector<int64_t> m_ports;
    LineText* m_name;
    SymbolButton* m_lock;
    QWidget* m_portsBox;
    QLabel* m_about;
    LineText* m_pid;
    LineText* m_cpu;
    LineText* m_memory;
    SymbolButton* m_quit;
};

} // namespace tarnel
