#pragma once

#include "model/Project.h"
#include "ui/kit/DynamicColor.h"
#include "ui/projects/PanelControls.h"

#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace tarnel {

class AppModel;
class HoverSource;
class LineText;

// One server of the servers tab: tick box (selection mode), port, name over a status
// line, a memory trend (or open and stop buttons under the pointer) and its memory. The
// row only draws the states the tab hands it and reports hover and clicks.
class PanelServerRow : public QWidget {
    Q_OBJECT

public:
    // The status line under the name.
    struct Status {
        QString text;
        std::optional<std::string> symbol; // a clean-up reason's symbol
        bool warning = false;              // in the caution colour
        std::optional<std::string> agentSymbol;
        QString agentHelp;
        bool operator==(const Status&) const = default;
    };
    static Status statusOf(const Project& project, bool cleaning, double leakGB, Date now);
    // "web, port 3000, 5173, 412 MB".
    static QString accessibleText(const Project& project);
    static std::string agentSymbol(AgentLink::Kind kind);

    PanelServerRow(AppModel& model, QWidget* parent = nullptr);

    // `cleaning`: absent outside selection mode, else whether the row is ticked.
    void setProject(const Project& project, bool focused, bool dimmed, std::optional<bool> cleaning, double leakGB,
        Date now = currentDate());
    const Project& project() const { return m_project; }
    const Status& status() const { return m_status; }
    QString memoryText() const { return m_memory; }
    bool isHovered() const { return m_hovered; }
    bool isFocused() const { return m_focused; }
    bool isDimmed() const { return m_dimmed; }
    // The row's opacity as drawn now, and how far its tick box has come in (0 to 1).
    double drawnOpacity() const { return m_opacity; }
    double tickBoxShown() const { return m_tickShown; }
    // Whether the open and stop buttons show in place of the trend.
    bool showsButtons() const { return m_hovered && !m_cleaning; }
    // Where the two hover buttons sit, in row coordinates.
    QRectF openButtonRect() const;
    QRectF stopButtonRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void hoverChanged(bool hovered);
    void opened();
    void openLocalhostRequested(qint64 port);
    void stopRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Geometry;
    Geometry geometry() const;
    void placeName();

    AppModel& m_model;
    Project m_project;
    Status m_status;
    PortLabel::Parts m_port;
    DynamicColor m_portColor { 0, 0 };
    QString m_memory;
    std::vector<double> m_trend;
    bool m_focused = false;
    bool m_dimmed = false;
    std::optional<bool> m_cleaning;
    bool m_lastTick = false; // drawn while the tick box slides out
    double m_opacity = 1.0;
    double m_tickShown = 0.0;
    QVariantAnimation* m_fade;
    QVariantAnimation* m_tickSlide;
    bool m_hovered = false;
    LineText* m_name;
    HoverSource* m_hover = nullptr;
};

} // namespace tarnel
