/*
 * Draws a button with a chevron at its right end and opens a menu built from its current items. An
 * item without detail becomes an ordinary action; one with detail becomes a QWidgetAction whose
 * widget shows two labels and handles the mouse itself. Both kinds end in the action's triggered
 * signal, which runs the item's callback. popUp() remembers the open menu until it is destroyed.
 */
#include "ui/apps/PullDownButton.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace tarnel {

namespace {

// A menu entry with a second, dimmer line: Qt's menus have no subtitles of their own.
class TwoLineEntry : public QWidget {
public:
    TwoLineEntry(QWidgetAction* action, const QString& title, const QString& detail, QMenu* parent)
        : QWidget(parent)
        , m_action(action)
        , m_menu(parent)
    {
        setAttribute(Qt::WA_Hover);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(14, 4, 14, 4);
        layout->setSpacing(1);
        auto* top = new QLabel(title, this);
        // Plain text keeps Qt from interpreting markup in a title or detail that happens to
        // contain it.
        top->setTextFormat(Qt::PlainText);
        auto* bottom = new QLabel(detail, this);
        bottom->setTextFormat(Qt::PlainText);
        bottom->setFont(kitFont(textScaled(11)));
        QPalette dim = bottom->palette();
        dim.setColor(QPalette::WindowText, Palette::secondaryText().resolve(parent));
        bottom->setPalette(dim);
        layout->addWidget(top);
        layout->addWidget(bottom);
    }

protected:
    void mouseReleaseEvent(QMouseEvent*) override
    {
        // Close first, as a plain entry does: the action may open a window of its own.
        m_menu->close();
        // close() only schedules the menu's deletion (WA_DeleteOnClose), so this widget and its
        // action are still alive for the trigger.
        m_action->trigger();
    }

    void paintEvent(QPaintEvent*) override
    {
        if (!underMouse())
            return;
        QPainter painter(this);
        painter.fillRect(rect(), Palette::hoverBackground().resolve(this));
    }

private:
    QWidgetAction* m_action;
    QMenu* m_menu;
};

} // namespace

PullDownButton::PullDownButton(QString title, std::string symbol, QWidget* parent)
    : InspectorButton(std::move(title), std::move(symbol), Kind::plain, parent)
{
    setAccessibleDescription(QStringLiteral("Shows a menu"));
    connect(this, &QAbstractButton::clicked, this, &PullDownButton::popUp);
}

double PullDownButton::trailingWidth() const
{
    return metrics(kind(), textScaled(1)).spacing + textScaled(8.5);
}

void PullDownButton::paintTrailing(QPainter& painter, const QRectF& box)
{
    // The size must match the 8.5 in trailingWidth(), which reserves this room; with a box ending
    // at 100 and no scaling the chevron spans 91.5 to 100.
    const double size = textScaled(8.5);
    Symbols::draw(painter, "chevron.down", QRectF(box.right() - size, box.top(), size, box.height()), size,
        Palette::secondaryText().resolve(this));
}

QMenu* PullDownButton::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const PullDownItem& item : m_items) {
        // The callback is copied into the lambda, so a setItems() while the menu is open does not
        // affect it. An empty std::function is skipped, since calling one throws.
        const auto action = item.action;
        if (item.detail) {
            auto* entry = new QWidgetAction(menu);
            entry->setText(item.title);
            entry->setDefaultWidget(new TwoLineEntry(entry, item.title, *item.detail, menu));
            menu->addAction(entry);
            connect(entry, &QAction::triggered, menu, [action] { if (action) action(); });
        } else {
            menu->addAction(item.title, menu, [action] { if (action) action(); });
        }
    }
    return menu;
}

QPoint PullDownButton::menuPosition() const
{
    return mapToGlobal(QPoint(0, height() + 4));
}

void PullDownButton::popUp()
{
    m_menu = buildMenu();
    connect(m_menu, &QObject::destroyed, this, [this] { m_menu = nullptr; });
    m_menu->popup(menuPosition());
}

} // namespace tarnel
