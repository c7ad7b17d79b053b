#pragma once

#include "model/Project.h"
#include "model/SettingChoices.h"

#include <QWidget>

#include <vector>

namespace tarnel {

class LineText;
class Sparkline;

// A project's memory and processor use over the last ten minutes: two small lines side
// by side, each under its current figure; "Collecting…" until three samples are in.
class ServerHistory : public QWidget {
    Q_OBJECT

public:
    explicit ServerHistory(QWidget* parent = nullptr);

    // `logicalCores` is the latest sample's; below 2 it counts as 1.
    void setProject(const Project& project, CPUScale scale, int logicalCores);

    // The byte text of the project's memory now (all its processes).
    static QString memoryText(const Project& project);
    // The processor load now, per core or as a share of the computer.
    static QString cpuText(const Project& project, CPUScale scale, int logicalCores);
    static constexpr std::size_t LeastSamples = 3;

    // What one column shows, for tests and the accessibility label.
    struct Column {
        QString title;
        QString value;
        bool collecting = true;
        std::vector<double> values;
    };
    const Column& memoryColumn() const { return m_memory; }
    const Column& cpuColumn() const { return m_cpu; }
    bool memoryLeaking() const { return m_leaking; }

private:
    void showColumn(const Column& column, int index);

    Column m_memory;
    Column m_cpu;
    bool m_leaking = false;
    std::vector<LineText*> m_values;
    std::vector<LineText*> m_collecting;
    std::vector<Sparkline*> m_lines;
};

} // namespace tarnel
