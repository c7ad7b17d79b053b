#pragma once

#include "model/Project.h"
#include "model/SettingChoices.h"
#include "ui/hover/StableOrder.h"

#include <QWidget>

#include <map>

class QHBoxLayout;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class Chip;
class FilledButton;
class HoverSource;
class KitLabel;
class SymbolView;

// One process of an expanded project: what it is, its ports, name, pid and age, its load and
// memory, and a stop request (a shell "stays open").
class ProjectProcessRow : public QWidget {
    Q_OBJECT
public:
    ProjectProcessRow(AppModel& model, QWidget* parent = nullptr);
    void setProcess(const ProjectProcess& process, const Project& project, CPUScale scale, int64_t logicalCores);
    const ProjectProcess& process() const { return m_process; }
    // Sets the model's quit request for this process; the main window confirms.
    void requestStop();
    bool hovering() const { return m_hovering; }

    KitLabel* titleLabel() const { return m_title; }
    KitLabel* captionLabel() const { return m_caption; }
    KitLabel* loadLabel() const { return m_load; }
    FilledButton* stopButton() const { return m_stop; }
    KitLabel* staysOpenLabel() const { return m_staysOpen; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildPorts();

    AppModel& m_model;
    ProjectProcess m_process;
    Project m_project;
    bool m_hovering = false;
    bool m_first = true;
    std::string m_symbol;
    SymbolView* m_symbolView = nullptr;
    KitLabel* m_title = nullptr;
    HoverSource* m_hover = nullptr;
    QHBoxLayout* m_ports = nullptr;
    std::vector<int64_t> m_shownPorts;
    KitLabel* m_caption = nullptr;
    KitLabel* m_detail = nullptr;
    KitLabel* m_load = nullptr;
    KitLabel* m_memory = nullptr;
    FilledButton* m_stop = nullptr;
    KitLabel* m_staysOpen = nullptr;
};

// The processes of an expanded project, in the order they were first shown for as long as the
// list lives, whatever order later samples give them.
class ProjectProcessList : public QWidget {
    Q_OBJECT
public:
    ProjectProcessList(AppModel& model, QWidget* parent = nullptr);
    void setProject(const Project& project, CPUScale scale, int64_t logicalCores);
    // The pids in the order shown.
    std::vector<int32_t> shownOrder() const { return m_shown; }
    ProjectProcessRow* row(int32_t pid) const;

private:
    AppModel& m_model;
    StableOrder<int32_t> m_order;
    QVBoxLayout* m_layout = nullptr;
    std::map<int32_t, ProjectProcessRow*> m_rows;
    std::vector<int32_t> m_shown;
};

} // namespace tarnel
