#pragma once

#include "base/Signal.h"
#include "model/Project.h"
#include "ui/projects/ServerFacts.h"
#include "ui/projects/ServerFigures.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QMenu;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class CPUHistoryChart;
class FilledPanelButton;
class GitHubLookup;
class LineText;
class MemoryHistoryChart;
class PanelIconButton;
class PanelNotice;
class PanelTextButton;
class PortLabel;
class Preferences;

// Hands a link to the desktop's default handler, but only an https link, or http on
// this computer; anything else (file:, custom schemes) is not opened. True when handed on.
bool openURL(const std::string& url);

// One server's page in the servers tab: name, port, uptime, restart and stop; its facts;
// ten minutes of memory and processor use; its processes as a tree; open, preview and
// more actions; and the notice line.
class PanelServerDetail : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* MoreKey = "panel.detail.more";
    static constexpr const char* ProcessesKey = "panel.detail.processes";

    PanelServerDetail(AppModel& model, Preferences& preferences, GitHubLookup& github, QWidget* parent = nullptr);
    ~PanelServerDetail() override;

    // The server's newest value; the page follows it.
    void setProject(const Project& project);
    const Project& project() const { return m_project; }
    // Asks the pull-request and preview lookup once, as the page comes on screen.
    void cameOnScreen();

    // The restart button's tooltip: it names the agent session the server leaves.
    static QString restartHelp(const Project& project);
    // "Stop 1 process", "Stop 3 processes".
    static QString stopHelp(const Project& project);
    // The "…" menu's item titles in order (a divider as an empty text), with whether each is enabled.
    std::vector<std::pair<QString, bool>> menuItems() const;
    QMenu* menu() const { return m_menu; }

    bool moreShown() const;
    bool processesShown() const;
    void toggleMore();
    void toggleProcesses();
    // What shows, for tests.
    QString moreToggleText() const;
    QString processesHeaderText() const;
    std::vector<QString> factLabels() const;
    std::vector<QString> processRowTexts() const;
    QString openButtonText() const;
    // The preview button's text, empty while it is not offered; whether it shows a failure.
    QString previewText() const;
    bool previewFailed() const;
    bool restartEnabled() const;
    QString runningText() const;
    PanelNotice* notice() const { return m_notice; }
    MemoryHistoryChart* memoryChart() const { return m_memoryChart; }
    CPUHistoryChart* cpuChart() const { return m_cpuChart; }

    // The actions, as the buttons and the menu run them.
    void restart();
    void stop();
    void copyURL();
    void copyCommand();
    void showInFiles();
    void showLogs();
    void resumeAgent(int index);

signals:
    void backRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void refresh();
    void refreshFacts();
    void refreshProcesses();
    void refreshActions();
    void rebuildMenu();
    QWidget* factValue(const FactLine& line);

    AppModel& m_model;
    Preferences& m_preferences;
    GitHubLookup& m_github;
    Project m_project;

    LineText* m_name = nullptr;
    PortLabel* m_port = nullptr;
    LineText* m_running = nullptr;
    PanelIconButton* m_restart = nullptr;
    PanelIconButton* m_stop = nullptr;
    QVBoxLayout* m_facts = nullptr;
    QWidget* m_factsHolder = nullptr;
    QAbstractButton* m_moreToggle = nullptr;
    QWidget* m_moreRow = nullptr;
    std::vector<QString> m_factSignature;
    MemoryHistoryChart* m_memoryChart = nullptr;
    CPUHistoryChart* m_cpuChart = nullptr;
    QAbstractButton* m_processesHeader = nullptr;
    QWidget* m_processRows = nullptr;
    QVBoxLayout* m_processLayout = nullptr;
    std::vector<QString> m_processSignature;
    FilledPanelButton* m_open = nullptr;
    PanelTextButton* m_preview = nullptr;
    PanelIconButton* m_more = nullptr;
    QMenu* m_menu = nullptr;
    PanelNotice* m_notice = nullptr;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
