#pragma once

#include "model/Project.h"
#include "ui/hover/StableOrder.h"
#include "ui/kit/Motion.h"

#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QVBoxLayout;

namespace tarnel {

class AppModel;
class Card;
class Chip;
class CleanupBanner;
class Connection;
class EmptyProjects;
class GitHubLookup;
class KitLabel;
class Preferences;
class ProjectRow;
class ServerMemoryBar;
class SymbolView;

// The main window's Projects pane: every project folder running development processes, dev
// servers first and the others folded away, under a clean-up banner, a memory bar and a summary.
// Rows are kept and updated in place by path, so expansion, hover and a held order survive samples;
// a row is only made when it is shown.
class ProjectsView : public QWidget {
    Q_OBJECT
public:
    ProjectsView(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    ProjectsView(AppModel& model, Preferences& preferences, GitHubLookup& github, QWidget* parent = nullptr);
    ~ProjectsView() override;

    // Reads the latest sample again (every published sample calls it).
    void refresh();
    void toggle(const std::string& path);
    void setShowOthers(bool show);
    bool showOthers() const { return m_showOthers; }
    const std::set<std::string>& expanded() const { return m_expanded; }
    // Asks the pull-request lookup about every listening project (every 30 s while shown).
    void refreshLookups();

    // What it shows (tests, the gallery).
    ProjectRow* row(const std::string& path) const;
    // Paths of the rows shown, top to bottom.
    std::vector<std::string> shownPaths() const;
    QString summary() const;
    CleanupBanner* banner() const { return m_banner; }
    bool showsEmpty() const;
    bool showsNote() const;
    QWidget* othersHeader() const { return m_othersHeader; }
    QTimer& lookupTimer() { return m_lookupTimer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    ProjectRow* rowFor(const Project& project);
    void place(const std::vector<QWidget*>& widgets);

    AppModel& m_model;
    Preferences& m_preferences;
    GitHubLookup& m_github;
    std::set<std::string> m_expanded;
    StableOrder<std::string> m_order;
    std::unique_ptr<LayoutGlide> m_glide;
    bool m_pointerInList = false;
    bool m_showOthers = false;

    CleanupBanner* m_banner = nullptr;
    EmptyProjects* m_empty = nullptr;
    Card* m_card = nullptr;
    QWidget* m_memoryBarSlot = nullptr;
    ServerMemoryBar* m_memoryBar = nullptr;
    KitLabel* m_summary = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    KitLabel* m_note = nullptr;
    QWidget* m_othersGap = nullptr;
    QWidget* m_othersHeader = nullptr;
    SymbolView* m_othersChevron = nullptr;
    Chip* m_othersCount = nullptr;
    std::map<std::string, ProjectRow*> m_rowsByPath;
    std::vector<QWidget*> m_placed;
    QTimer m_lookupTimer;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

} // namespace tarnel
