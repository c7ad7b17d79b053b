#pragma once

#include "base/Signal.h"
#include "projects/ServerControl.h"
#include "ui/hover/StableOrder.h"
#include "ui/kit/Motion.h"
#include "ui/panel/PanelPages.h"
#include "ui/projects/ServerFigures.h"

#include <QWidget>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class FilledPanelButton;
class LineText;
class PanelNotice;
class PanelServerDetail;
class PanelServerRow;
class PanelTextButton;
class Preferences;
class ServerShareBar;

// The panel's servers tab: the memory header with the share bar, one row per dev
// server, the clean-up footer and the notice line; a click opens a server's page.
// The tab owns its view state (the open page, selection mode and its picks, the bar's
// focus, the row under the pointer, the row order) and follows the model's samples.
class PanelServers : public QWidget, public PanelLivePage {
    Q_OBJECT

public:
    PanelServers(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    ~PanelServers() override;

    // Where stop signals go (pid, start ticks, signal → errno); tests put their own in place.
    void setSignaller(ServerControl::Signaller signaller);

    const std::optional<std::string>& detail() const { return m_detail; }
    bool cleaning() const { return m_cleaning; }
    const std::set<std::string>& selection() const { return m_selection; }
    const std::optional<BarFocus>& focus() const { return m_focus; }
    const std::optional<std::string>& hoveredRow() const { return m_hoveredRow; }
    // The rows in their shown order.
    const std::vector<Project>& listed() const { return m_listed; }
    const Breakdown& breakdown() const { return m_breakdown; }
    // Servers that look left over, among the listed ones.
    int leftOverCount() const;
    // The listed servers picked in selection mode, in list order.
    std::vector<Project> chosen() const;

    // A row or a server segment was clicked: in selection mode it toggles, else the page opens.
    void open(const std::string& path);
    void closeDetail();
    void setCleaning(bool on);
    void toggleSelection(const std::string& path);
    void stopSelected();
    void setFocus(std::optional<BarFocus> focus);
    // A row reports the pointer entering (true) or leaving (false).
    void rowHovered(const std::string& path, bool hovered);
    bool handleEscape() override;

    // Texts of the header and footer as shown, for tests.
    QString titleText() const;
    QString figureText() const;
    QString captionText() const;
    QString cleanUpTooltip() const;
    QString stopButtonText() const;
    bool stopButtonEnabled() const;
    bool rowsScroll() const;
    QString emptyProjectsLine() const;
    PanelServerRow* row(const std::string& path) const;
    ServerShareBar* shareBar() const { return m_bar; }
    PanelNotice* notice() const { return m_notice; }
    PanelServerDetail* detailPage() const { return m_detailPage; }

    // Re-reads the model's latest sample.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    void buildList();
    void refreshList();
    void refreshHeader();
    void refreshRows();
    void refreshFooter();
    void showDetail(const Project& project);
    void hideDetail();
    void settleWindow();
    uint64_t memoryOf(const std::vector<Project>& servers) const;

    AppModel& m_model;
    Preferences& m_preferences;
    ServerControl::Signaller m_signaller;

    std::optional<std::string> m_detail;
    bool m_cleaning = false;
    std::set<std::string> m_selection;
    std::optional<BarFocus> m_focus;
    std::optional<std::string> m_hoveredRow;
    StableOrder<std::string>* m_order;
    LayoutGlide m_glide { nullptr, Motion::SettleMilliseconds };

    std::vector<Project> m_servers;
    std::vector<Project> m_listed;
    Breakdown m_breakdown;
    int m_projectCount = 0;

    QVBoxLayout* m_root;
    QWidget* m_listPage = nullptr;
    PanelServerDetail* m_detailPage = nullptr;
    // Header.
    QLabel* m_titleIcon = nullptr;
    LineText* m_title = nullptr;
    LineText* m_figureNumber = nullptr;
    LineText* m_figureUnit = nullptr;
    LineText* m_caption = nullptr;
    LineText* m_captionShare = nullptr;
    ServerShareBar* m_bar = nullptr;
    QWidget* m_legend = nullptr;
    // Rows.
    QWidget* m_rowsHolder = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_scrollContent = nullptr;
    QVBoxLayout* m_scrollLayout = nullptr;
    std::map<std::string, PanelServerRow*> m_rows;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyProjects = nullptr;
    QLabel* m_emptySymbol = nullptr;
    QLabel* m_emptyExplain = nullptr;
    // Footer.
    QWidget* m_normalFooter = nullptr;
    PanelTextButton* m_cleanUp = nullptr;
    QWidget* m_cleaningFooter = nullptr;
    FilledPanelButton* m_stop = nullptr;
    PanelNotice* m_notice = nullptr;

    std::vector<Connection> m_connections;
};

// Registers the tab with the panel.
void registerServersTab();

} // namespace tarnel
