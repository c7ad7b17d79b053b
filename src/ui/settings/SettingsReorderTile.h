#pragma once

#include "ui/kit/DynamicColor.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tarnel {

// A tile of the Layout page's grids: it takes keyboard focus, moves with Ctrl+Left and
// Ctrl+Right (and through its menu and accessibility actions), starts a drag carrying its
// raw name as text, and hands entered drags and drops to its card.
class SettingsReorderTile : public QWidget {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(int offset)> move;
        std::function<void()> toggle;           // absent: the tile has no click action
        std::function<void()> dragStarted;
        std::function<bool()> acceptsDrop;
        std::function<void()> dropEntered;
        std::function<void()> dropPerformed;
    };
    SettingsReorderTile(QString rawName, Hooks hooks, QWidget* parent = nullptr);

    // Position from 1 among `count`; none for a hidden tile (which then does not move).
    void setOrder(std::optional<int> order, int count);
    std::optional<int> order() const { return m_order; }
    int count() const { return m_count; }
    // The context menu's entries as they stand now: text and whether it is enabled.
    std::vector<std::pair<QString, bool>> menuEntries() const;
    // Runs the context menu entry at `index`.
    void triggerMenuEntry(std::size_t index);
    void setHideTitle(QString title) { m_title = std::move(title); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool hovering() const { return m_hovering; }
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_rawName;
    Hooks m_hooks;
    QString m_title;
    std::optional<int> m_order;
    int m_count = 0;
    QPoint m_pressAt;
    bool m_pressed = false;
    bool m_hovering = false;
};

} // namespace tarnel
