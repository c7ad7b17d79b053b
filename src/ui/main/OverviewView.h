#pragma once

#include "ui/main/OverviewContent.h"

#include <QWidget>

#include <functional>
#include <memory>

class QGridLayout;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class Chip;
class KitLabel;
class OverviewCards;
class Preferences;
class SoundCard;
class Sparkline;
class StatusBanner;

// One insight group: icon, title, detail, age and an actions menu.
class InsightRow : public QWidget {
    Q_OBJECT

public:
    InsightRow(AppModel& model, Preferences& preferences, Insight insight, int repeats, QWidget* parent = nullptr);
    const Insight& insight() const { return m_insight; }
    int repeats() const { return m_repeats; }
    QString timeText() const;
    // The actions menu as it would open now.
    QMenu* buildMenu();
    void open();
    bool hovering() const { return m_hovering; }
    // A hover card for the row's app can be attached here later; it is told
    // the app id whenever the pointer comes onto the row.
    static std::function<void(QWidget* row, const std::string& appID)>& hoverSource();
    void refreshTime();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void paintActionsIcon();
    AppModel& m_model;
    Preferences& m_preferences;
    QToolButton* m_actions = nullptr;
    Insight m_insight;
    int m_repeats;
    bool m_hovering = false;
    KitLabel* m_time;
};

// What the insight engine found lately: at most five groups of one app and kind.
class InsightsCard : public QWidget {
    Q_OBJECT

public:
    InsightsCard(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    void refresh();
    std::vector<InsightRow*> rows() const { return m_rows; }
    bool showsEmptyMessage() const;

private:
    AppModel& m_model;
    Preferences& m_preferences;
    QVBoxLayout* m_list;
    KitLabel* m_empty;
    std::vector<InsightRow*> m_rows;
    std::vector<std::pair<Insight, int>> m_shown;
};

// One small tile of the sensors card.
class SensorTile : public QWidget {
    Q_OBJECT

public:
    explicit SensorTile(overview::SensorTileContent content, QWidget* parent = nullptr);
    const overview::SensorTileContent& content() const { return m_content; }
    void setContent(overview::SensorTileContent content);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    overview::SensorTileContent m_content;
};

// Temperatures and fans at a glance, with the processor's recent heat.
class SensorsCard : public QWidget {
    Q_OBJECT

public:
    SensorsCard(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    void refresh();
    std::vector<SensorTile*> tiles() const { return m_tiles; }
    bool showsChart() const;
    bool showsNoSensorsMessage() const;
    QString chipText() const;
    const Sparkline* sparkline() const { return m_sparkline; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeTiles();
    AppModel& m_model;
    Preferences& m_preferences;
    QGridLayout* m_grid;
    std::vector<SensorTile*> m_tiles;
    std::vector<overview::SensorTileContent> m_shown;
    int m_gridColumns = 0;
    KitLabel* m_none;
    QWidget* m_chart;
    Chip* m_chip;
    Sparkline* m_sparkline;
};

// The overview pane: the health banner, the card grid and the summary cards.
class OverviewView : public QWidget {
    Q_OBJECT

public:
    OverviewView(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    ~OverviewView() override;
    // Reads the model again; runs on every publish.
    void refresh();
    // Refreshes once the current round of model changes is over.
    void refreshSoon();
    bool showsBanner() const;
    int summaryColumns() const { return m_summaryColumns; }
    OverviewCards* cards() const { return m_cards; }
    InsightsCard* insightsCard() const { return m_insights; }
    SensorsCard* sensorsCard() const { return m_sensors; }
    SoundCard* soundCard() const { return m_sound; }

private:
    void placeSummary();
    AppModel& m_model;
    Preferences& m_preferences;
    StatusBanner* m_banner;
    OverviewCards* m_cards;
    QGridLayout* m_summary;
    InsightsCard* m_insights;
    SensorsCard* m_sensors;
    SoundCard* m_sound;
    int m_summaryColumns = 0;
    bool m_refreshPending = false;
    std::vector<std::shared_ptr<void>> m_connections; // model connections, kept alive here
};

} // namespace tarnel
