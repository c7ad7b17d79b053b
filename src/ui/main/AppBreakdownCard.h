#pragma once

#include "model/AppComponent.h"
#include "model/AppUsage.h"

#include <QString>
#include <QWidget>

#include <set>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace tarnel {

class AppModel;
class KitLabel;
class Preferences;

// An app's processes grouped by the part of the app they serve, each group opening to its
// processes, largest memory first.
class AppBreakdownCard : public QWidget {
    Q_OBJECT

public:
    AppBreakdownCard(AppModel& model, Preferences& preferences, AppUsage app, QWidget* parent = nullptr);
    void setApp(AppUsage app);
    // The label texts of each group: role, count, CPU, memory.
    std::vector<std::vector<QString>> groupTexts() const;
    // The process lines of an open group ("name · pid", memory).
    std::vector<std::pair<QString, QString>> processLines(AppComponent component) const;
    void setExpanded(AppComponent component, bool expanded);
    const std::set<AppComponent>& expanded() const { return m_expanded; }

    // The CPU share of a group in percent: cores per core, or of the whole machine.
    static double cpuShare(double cores, bool perCore, int64_t logicalCores);

private:
    void rebuild();
    AppModel& m_model;
    Preferences& m_preferences;
    AppUsage m_app;
    std::set<AppComponent> m_expanded;
    KitLabel* m_title;
    QVBoxLayout* m_groups;
};

} // namespace tarnel
