#pragma once

#include "model/Project.h"
#include "projects/ServerControl.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class Connection;
class KitLabel;

// One server in the clean-up sheet: tick box, name and subtitle, ports, status and memory. A click
// anywhere on it flips the tick, except on a protected server, which can never be ticked.
class CleanupRow : public QWidget {
    Q_OBJECT
public:
    CleanupRow(const Project& project, bool on, QWidget* parent = nullptr);
    bool isOn() const;
    void setOn(bool on);
    QCheckBox* checkBox() const { return m_check; }
    const Project& project() const { return m_project; }

signals:
    void toggled(bool on);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Project m_project;
    QCheckBox* m_check = nullptr;
};

// The sheet that stops several dev servers at once. It lists every running server, ticks those that
// look left over (idle, or whose folder is gone) once when it opens, and stops the ticked ones.
class CleanupSheet : public QDialog {
    Q_OBJECT
public:
    // Signals one server's processes: absent when every signal went out, else what failed.
    // Whether the server is gone is checked afterwards, whatever the stopper said.
    using Stopper = std::function<std::optional<std::string>(const std::vector<ServerControl::ProcessRef>& processes,
        const std::string& name)>;

    // Without a stopper the processes get SIGTERM through the server control, escalated after the
    // grace period of the settings.
    CleanupSheet(AppModel& model, Stopper stopper = {}, QWidget* parent = nullptr);
    ~CleanupSheet() override;

    const std::set<std::string>& chosen() const { return m_chosen; }
    void setChosen(const std::string& path, bool on);
    // Stops the chosen servers and closes the sheet; once each server is gone or the wait is
    // over, the model tells the user what really stopped and what did not.
    void stopChosen();

    // What it shows (tests, the gallery).
    QString header() const;
    QString summary() const;
    QPushButton* stopButton() const { return m_stopButton; }
    std::vector<CleanupRow*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void updateFooter();
    std::vector<Project> chosenServers() const;

    AppModel& m_model;
    Stopper m_stopper;
    std::set<std::string> m_chosen;
    bool m_seeded = false;
    std::vector<Project> m_servers;
    std::vector<Project> m_candidates;
    KitLabel* m_header = nullptr;
    QVBoxLayout* m_list = nullptr;
    std::map<std::string, CleanupRow*> m_rows;
    KitLabel* m_summary = nullptr;
    QPushButton* m_stopButton = nullptr;
    std::unique_ptr<Connection> m_snapshot;
};

} // namespace tarnel
