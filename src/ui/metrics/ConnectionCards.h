#pragma once

#include "model/ConnectionQuality.h"
#include "model/Snapshot.h"
#include "ui/kit/DynamicColor.h"
#include "ui/metrics/StatCard.h"

#include <QWidget>

class QHBoxLayout;

#include <array>
#include <optional>

namespace tarnel {

// The colour of a grade: good for excellent and good, then fair and poor.
const DynamicColor& gradeColor(ConnectionGrade grade);

// The four cards of the network page while the connection is measured: latency to the
// internet, packet loss, jitter, and the Wi-Fi link (or the interface without Wi-Fi).
std::array<StatCardContent, 4> connectionCardContents(const Snapshot& snapshot);

class ConnectionCards : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionCards(QWidget* parent = nullptr);
    void setSnapshot(const Snapshot& snapshot);
    StatCard* card(std::size_t index) const { return m_cards[index]; }

private:
    std::array<StatCard*, 4> m_cards {};
};

// One tile of the panel's connection section.
struct ConnectionTileContent {
    QString title;
    QString value;
    QString subtitle;
    std::function<QWidget*()> footer;
};

// The panel's compact connection section: a header with the latency grade and four tiles (Ping,
// Loss, Jitter, then Wi-Fi or Interface).
struct PanelConnectionContent {
    std::optional<ConnectionGrade> grade;
    std::array<ConnectionTileContent, 4> tiles;
};
PanelConnectionContent panelConnectionContent(const Snapshot& snapshot);

class ToneLabel;
class Chip;

class PanelConnection : public QWidget {
    Q_OBJECT
public:
    explicit PanelConnection(QWidget* parent = nullptr);
    void setSnapshot(const Snapshot& snapshot);
    // The header chip's text, empty without one.
    QString chipText() const;
    QString tileValue(std::size_t index) const;
    QString tileSubtitle(std::size_t index) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Tile {
        QWidget* box = nullptr;
        ToneLabel* title = nullptr;
        ToneLabel* value = nullptr;
        ToneLabel* subtitle = nullptr;
        QWidget* footer = nullptr;
    };
    QHBoxLayout* m_header;
    Chip* m_chip = nullptr;
    std::array<Tile, 4> m_tiles {};
};

} // namespace tarnel
