#pragma once

#include "ui/logs/LogStateRules.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;

namespace tarnel {

class LogSession;

// What the entry list shows while it has no rows: an icon, a title, an explanation that
// names the target and the range, a progress bar for long reads, and buttons that lead on.
class LogEmptyState : public QWidget {
    Q_OBJECT

public:
    LogEmptyState(std::shared_ptr<LogSession> session, std::function<void()> clearSearch, std::function<void()> openTerminal,
        QWidget* parent = nullptr);

    // Shows the choice the session's state makes now.
    void refresh();
    const LogEmptyChoice& choice() const { return m_choice; }
    QString titleText() const;
    QString explanationText() const;
    void trigger(LogEmptyChoice::Action action, const std::filesystem::path& file = {});

private:
    void rebuildButtons();

    std::shared_ptr<LogSession> m_session;
    std::function<void()> m_clearSearch;
    std::function<void()> m_openTerminal;
    LogEmptyChoice m_choice;
    bool m_built = false;
    QWidget* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_explanation = nullptr;
    QProgressBar* m_progress = nullptr;
    QWidget* m_buttons = nullptr;
};

} // namespace tarnel
