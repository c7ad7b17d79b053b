#pragma once

#include "model/Project.h"
#include "ui/projects/ProjectTexts.h"

#include <QWidget>

#include <memory>
#include <vector>

class QHBoxLayout;
class QMenu;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class FilledButton;
class GitHubLookup;
class HoverSource;
class KitLabel;
class Preferences;
class ProjectLinks;
class ProjectProcessList;
class ProjectSubtitle;
class ServerHistory;
class SymbolView;

// One project of the Projects pane: a header line (name, subtitle, ports, flags, status and
// memory) that a click expands into the project's history, links, processes and a footer. It
// asks, never acts: stop and restart set the model's requests and the main window confirms.
class ProjectRow : public QWidget {
    Q_OBJECT
public:
    ProjectRow(AppModel& model, Preferences& preferences, GitHubLookup& github, QWidget* parent = nullptr);
    ~ProjectRow() override;

    void setProject(const Project& project);
    const Project& project() const { return m_project; }
    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    bool hovering() const { return m_hovering; }

    void requestStop();
    void requestRestart();
    // The context menu of the row as the project stands now, and what each of its items does.
    QMenu* buildMenu(QWidget* parent);
    void runMenuItem(const projectTexts::MenuItem& item);

    // Parts, for tests and the gallery.
    QWidget* header() const { return m_header; }
    QWidget* chips() const { return m_chips; }
    KitLabel* memoryLabel() const { return m_memory; }
    ProjectProcessList* processList() const { return m_processes; }
    ProjectLinks* links() const { return m_links; }
    FilledButton* restartButton() const { return m_restart; }
    FilledButton* stopButton() const { return m_stop; }

signals:
    // A click on the header line: the pane flips the row's expansion.
    void toggleRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct ChipsShown;
    void updateHeader();
    void updateDetails();
    void buildDetails();

    AppModel& m_model;
    Preferences& m_preferences;
    GitHubLookup& m_github;
    Project m_project;
    bool m_hasProject = false;
    bool m_expanded = false;
    bool m_hovering = false;
    bool m_pressed = false;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_header = nullptr;
    SymbolView* m_chevron = nullptr;
    KitLabel* m_name = nullptr;
    HoverSource* m_hover = nullptr;
    ProjectSubtitle* m_subtitle = nullptr;
    QWidget* m_chips = nullptr;
    std::unique_ptr<ChipsShown> m_chipsShown;
    KitLabel* m_memory = nullptr;

    QWidget* m_details = nullptr;
    QWidget* m_historyBox = nullptr;
    ServerHistory* m_history = nullptr;
    ProjectLinks* m_links = nullptr;
    ProjectProcessList* m_processes = nullptr;
    KitLabel* m_path = nullptr;
    FilledButton* m_restart = nullptr;
    FilledButton* m_stop = nullptr;
};

} // namespace tarnel
