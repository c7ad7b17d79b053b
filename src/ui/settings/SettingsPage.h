#pragma once

#include "base/Signal.h"

#include <QScrollArea>

#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace tarnel {

class AppModel;
class Preferences;

// One page of the settings window: a scrolling column of cards with 20 points of margin and
// 12 between cards, on the window background. Its size hint is the window's size for the
// page: 640 points times the text scale wide, as tall as its content up to a cap.
//
// A page keeps the functions that bring its cards up to date with the settings and the live
// figures; refresh() runs them all (the page calls it when a setting or the model changes).
class SettingsPage : public QScrollArea {
    Q_OBJECT

public:
    explicit SettingsPage(QWidget* parent = nullptr);

    void addCard(QWidget* card);
    void addRefresher(std::function<void()> refresher);
    void refresh();
    // Refreshes the page (while it is shown, and when it comes on screen) whenever a setting
    // or one of the model's live fields changes.
    void follow(AppModel& model, Preferences& preferences);
    // Keeps a connection alive as long as the page.
    void keep(Connection connection) { m_connections.push_back(std::move(connection)); }

    // The window width of a page at a text scale.
    static int pageWidth(double textScale) { return int(640 * textScale + 0.5); }
    // The tallest a page makes the window: the screen's available height less 110, at least
    // 420; 710 without a screen.
    static int heightCap(std::optional<int> availableHeight);
    // The content's height at the page's width.
    int contentHeight() const;

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshIfShown();

    QWidget* m_column;
    QVBoxLayout* m_layout;
    std::vector<std::function<void()>> m_refreshers;
    std::vector<Connection> m_connections;
};

} // namespace tarnel
