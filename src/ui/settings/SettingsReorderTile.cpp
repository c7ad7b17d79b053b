/*
 * Turns keyboard, mouse, menu and accessibility input on a tile into calls to the hooks its owner
 * supplied. The tile changes no order and no visibility itself: it reports an offset of -1 or 1, a
 * toggle or a drag step, and learns its new place through setOrder(). That place decides which
 * menu entries exist and are enabled, and whether the arrow keys work. The move hook is called
 * without a test and must be set; the others may be empty.
 */
#include "ui/settings/SettingsReorderTile.h"

#include "ui/kit/AccessibleActions.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>

namespace tarnel {

SettingsReorderTile::SettingsReorderTile(QString rawName, Hooks hooks, QWidget* parent)
    : QWidget(parent)
    , m_rawName(std::move(rawName))
    , m_hooks(std::move(hooks))
{
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    // The moves are offered on every tile; a hidden tile does not move.
    setAccessibleActions(this, QAccessible::Button, [this] {
        std::vector<AccessibleAction> actions;
        if (m_hooks.toggle)
            actions.push_back({ QAccessibleActionInterface::pressAction(), m_hooks.toggle });
        actions.push_back({ QStringLiteral("Move earlier"), [this] { m_hooks.move(-1); } });
        actions.push_back({ QStringLiteral("Move later"), [this] { m_hooks.move(1); } });
        return actions;
    });
}

void SettingsReorderTile::setOrder(std::optional<int> order, int count)
{
    m_order = order;
    m_count = count;
    update();
}

std::vector<std::pair<QString, bool>> SettingsReorderTile::menuEntries() const
{
    std::vector<std::pair<QString, bool>> entries;
    if (m_hooks.toggle)
        entries.emplace_back((m_order ? QStringLiteral("Hide ") : QStringLiteral("Show ")) + m_title, true);
    if (m_order) {
        // Positions count from 1, so the first tile cannot move earlier and the last cannot move
        // later. At 1 of 5, the first entry is disabled and the second enabled.
        entries.emplace_back(QStringLiteral("Move Earlier"), *m_order > 1);
        entries.emplace_back(QStringLiteral("Move Later"), *m_order < m_count);
    }
    return entries;
}

void SettingsReorderTile::triggerMenuEntry(std::size_t index)
{
    // The entries are built afresh, so an index that is now out of range or disabled does nothing.
    const auto entries = menuEntries();
    if (index >= entries.size() || !entries[index].second)
        return;
    // The toggle entry, when there is one, shifts the moves by one: they are at 1 and 2 with it,
    // at 0 and 1 without.
    const std::size_t first = m_hooks.toggle ? 1 : 0;
    if (m_hooks.toggle && index == 0)
        m_hooks.toggle();
    else if (index == first)
        m_hooks.move(-1);
    else
        m_hooks.move(1);
}

void SettingsReorderTile::keyPressEvent(QKeyEvent* event)
{
    // Ctrl stands where the original design had the command key.
    const bool command = event->modifiers().testFlag(Qt::ControlModifier);
    // The ends are not tested here: Ctrl+Left on the first tile still calls move(-1), so the hook
    // has to cope with a move that leads nowhere.
    if (command && m_order && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        m_hooks.move(event->key() == Qt::Key_Left ? -1 : 1);
        event->accept();
        return;
    }
    if (m_hooks.toggle && event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        m_hooks.toggle();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsReorderTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position().toPoint();
        m_pressed = true;
        setFocus(Qt::MouseFocusReason);
    }
    QWidget::mousePressEvent(event);
}

void SettingsReorderTile::mouseMoveEvent(QMouseEvent* event)
{
    // Small movements of a held button stay a click; a drag starts only once the pointer has gone
    // the platform's drag distance from the press.
    if (!m_pressed || (event->position().toPoint() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag runs, so that a release afterwards is not taken for a click and does
    // not toggle the tile.
    m_pressed = false;
    if (m_hooks.dragStarted)
        m_hooks.dragStarted();
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText(m_rawName);
    drag->setMimeData(data);
    drag->setPixmap(grab());
    // Placing the hot spot at the press point keeps the picture under the pointer just where it
    // was picked up.
    drag->setHotSpot(m_pressAt);
    drag->exec(Qt::MoveAction);
}

void SettingsReorderTile::mouseReleaseEvent(QMouseEvent* event)
{
    // A click counts only if the button comes up inside the tile, so sliding off before letting go
    // cancels it.
    if (m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && m_hooks.toggle)
        m_hooks.toggle();
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}

void SettingsReorderTile::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    const auto entries = menuEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QAction* action = menu.addAction(entries[i].first);
        action->setEnabled(entries[i].second);
        connect(action, &QAction::triggered, this, [this, i] { triggerMenuEntry(i); });
    }
    menu.exec(event->globalPos());
}

void SettingsReorderTile::dragEnterEvent(QDragEnterEvent* event)
{
    // Having text is not enough: the acceptsDrop hook has the final say. The text itself is not
    // read, so the owner must know which tile is being dragged.
    if (event->mimeData()->hasText() && m_hooks.acceptsDrop && m_hooks.acceptsDrop()) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        if (m_hooks.dropEntered)
            m_hooks.dropEntered();
        return;
    }
    event->ignore();
}

void SettingsReorderTile::dragMoveEvent(QDragMoveEvent* event)
{
    // Nothing is asked again here, because Qt sends move events only to a widget that accepted the
    // drag's entry.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SettingsReorderTile::dropEvent(QDropEvent* event)
{
    if (m_hooks.dropPerformed)
        m_hooks.dropPerformed();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SettingsReorderTile::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QWidget::enterEvent(event);
}

void SettingsReorderTile::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

} // namespace tarnel
