#pragma once

#include "model/AppUsage.h"
#include "model/Metric.h"
#include "ui/hover/StableOrder.h"

#include <QWidget>

#include <map>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace tarnel {

class AppModel;
class Preferences;
class ProcessRow;

// The processes of an open app row, ranked by the list's metric when the row opens and kept in
// that order for as long as it stays open; the first 12, then "Show N More".
class ProcessList : public QWidget {
    Q_OBJECT
public:
    ProcessList(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);
    void setApp(const AppUsage& app, Metric metric);
    std::vector<ProcessRow*> rows() const;
    int limit() const { return m_limit; }
    // "Show 8 More", or empty while every process shows.
    QString moreTitle() const;
    void showAll();

private:
    AppModel& m_model;
    Preferences& m_preferences;
    int m_limit;
    int m_drawnCount = 0;
    StableOrder<int32_t> m_order;
    std::map<int32_t, ProcessRow*> m_rows;
    std::vector<ProcessRow*> m_shown;
    QVBoxLayout* m_rowsLayout;
    QPushButton* m_more;
    AppUsage m_app;
    Metric m_metric = Metric::cpu;
};

} // namespace tarnel
