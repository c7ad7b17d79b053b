#pragma once

#include "ui/apps/InspectorButton.h"

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace tarnel {

// One entry of a pull-down menu: a title, an optional second line, what it does.
struct PullDownItem {
    QString title;
    std::optional<QString> detail;
    std::function<void()> action;
};

// A button whose click pops up a menu of its items 4 points under its bottom-left corner. The
// menu is built anew on each click from the items as they are then.
class PullDownButton : public InspectorButton {
    Q_OBJECT
public:
    PullDownButton(QString title, std::string symbol, QWidget* parent = nullptr);
    void setItems(std::vector<PullDownItem> items) { m_items = std::move(items); }
    const std::vector<PullDownItem>& items() const { return m_items; }
    // Builds the menu of the current items (the click pops it up at menuPosition()).
    QMenu* buildMenu();
    QPoint menuPosition() const;
    QMenu* openMenu() const { return m_menu; }

protected:
    double trailingWidth() const override;
    void paintTrailing(QPainter& painter, const QRectF& box) override;

private:
    void popUp();

    std::vector<PullDownItem> m_items;
    QMenu* m_menu = nullptr;
};

} // namespace tarnel
