#pragma once

#include "model/Metric.h"
#include "model/ProcessUsage.h"

#include <QWidget>

#include <string>

class QMenu;

namespace tarnel {

class AppModel;
class HoverSource;
class InfoButton;
class Preferences;
class SymbolButton;
class LineText;

// One process under an open app row: name (with its hover card), an explanation for processes
// the glossary knows, a lock for other users' processes, pid, figure, and a quit button that is
// drawn only while the pointer is on the row but always keeps its place.
class ProcessRow : public QWidget {
    Q_OBJECT
public:
    ProcessRow(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    void setRow(const ProcessUsage& process, const std::string& appName, const std::string& appID, Metric metric);
    const ProcessUsage& process() const { return m_process; }
    bool hovering() const { return m_hovering; }
    QString figureText() const;
    bool showsExplanation() const;
    bool showsLock() const;
    double quitOpacity() const;
    QMenu* buildMenu();
    void requestQuit();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovering(bool hovering);

    AppModel& m_model;
    Preferences& m_preferences;
    ProcessUsage m_process;
    std::string m_appName;
    std::string m_appID;
    bool m_hovering = false;
    bool m_placed = false;
    HoverSource* m_hover = nullptr;
    LineText* m_name;
    InfoButton* m_about = nullptr;
    SymbolButton* m_lock;
    LineText* m_pid;
    LineText* m_figure;
    SymbolButton* m_quit;
};

} // namespace tarnel
