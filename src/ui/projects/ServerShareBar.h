#pragma once

#include "ui/projects/ServerFigures.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

// The thin bar of how the computer's memory is shared: one coloured segment per server,
// one grey segment per named app and one for everything else, over the free track.
// Hovering a segment reports it; clicking a server's segment activates that server.
class ServerShareBar : public QWidget {
    Q_OBJECT

public:
    // What the bar needs of a server.
    struct Server {
        std::string path;
        std::string name;
        std::optional<int64_t> port; // the first port
        uint64_t memory = 0;
        int colorIndex = 0;
    };
    struct Inputs {
        std::vector<Server> servers;
        Breakdown breakdown;
        std::optional<BarFocus> focus;
        std::optional<std::string> highlighted;
        std::optional<std::set<std::string>> selection; // present in selection mode
    };
    // One segment's cell: the whole bar height at [x, x + width); the shape is centred in it.
    struct Cell {
        BarFocus focus;
        double x = 0;
        double width = 0;
        double shapeHeight = 0;
        double opacity = 1;     // of the whole shape
        bool server = false;    // series colour; else the text colour at `fillOpacity`
        int colorIndex = 0;
        double fillOpacity = 1;
        QString help;
    };
    static constexpr double Gap = 2;
    static std::vector<Cell> layout(const Inputs& inputs, double width);
    // "Free · 6.2 GB".
    static QString trackHelp(const Breakdown& breakdown);

    explicit ServerShareBar(QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const std::vector<Cell>& cells() const { return m_cells; }
    // The cell under a point, if any.
    const Cell* cellAt(QPointF point) const;

    QSize sizeHint() const override;

signals:
    void segmentEntered(const tarnel::BarFocus& focus);
    void segmentLeft(const tarnel::BarFocus& focus);
    void serverActivated(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void relayout();
    void hover(const Cell* cell);

    Inputs m_inputs;
    std::vector<Cell> m_cells;
    std::optional<BarFocus> m_hovered;
};

} // namespace tarnel
