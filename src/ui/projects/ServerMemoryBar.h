#pragma once

#include "model/MemoryStats.h"
#include "model/Project.h"

#include <QWidget>

#include <cstdint>
#include <vector>

namespace tarnel {

class StackedBar;
class LineText;

// The computer's used and free memory split into what the dev servers hold, what
// everything else holds and what is free: a thin stacked bar over a legend.
class ServerMemoryBar : public QWidget {
    Q_OBJECT

public:
    // Bytes of each part.
    struct Split {
        uint64_t servers = 0;
        uint64_t everythingElse = 0;
        uint64_t free = 0;
        bool operator==(const Split&) const = default;
    };

    explicit ServerMemoryBar(QWidget* parent = nullptr);
    ServerMemoryBar(const std::vector<Project>& projects, const MemoryStats& memory, QWidget* parent = nullptr);

    void setData(const std::vector<Project>& projects, const MemoryStats& memory);
    const Split& split() const { return m_split; }

    // Only projects that listen on a port count as servers; cached memory counts as free.
    static Split splitOf(const std::vector<Project>& projects, const MemoryStats& memory);
    // "Memory: dev servers 812 MB, everything else 9.1 GB, free 6.2 GB".
    static QString accessibleText(const Split& split);

private:
    void refresh();

    Split m_split;
    StackedBar* m_bar;
    std::vector<LineText*> m_figures;
};

} // namespace tarnel
