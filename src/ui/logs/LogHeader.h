#pragma once

#include <QWidget>

#include <functional>
#include <memory>

namespace tarnel {

class LineText;
class LogButton;
class LogSession;
struct LogTarget;

// The window's top row: the target's icon, name and description, and Save As…, Copy and
// the hand-off button (icons only when the window is narrow).
class LogHeader : public QWidget {
    Q_OBJECT

public:
    LogHeader(std::shared_ptr<LogSession> session, std::function<void()> save, std::function<void()> copy,
        std::function<void()> handOff, QWidget* parent = nullptr);

    void refresh(const QString& handOffTitle, const QString& handOffHelp);
    LogButton* saveButton() const { return m_save; }
    LogButton* copyButton() const { return m_copy; }
    LogButton* handOffButton() const { return m_handOff; }
    QString subtitle() const;
    // The icon of a target at an edge length.
    static QWidget* targetIcon(const LogTarget& target, double size, QWidget* parent);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitButtons();

    std::shared_ptr<LogSession> m_session;
    LineText* m_title = nullptr;
    LineText* m_subtitle = nullptr;
    LogButton* m_save = nullptr;
    LogButton* m_copy = nullptr;
    LogButton* m_handOff = nullptr;
};

// The tinted note of a project target: dev servers' terminal output is not in the journal;
// links to the project's first three log files.
class ProjectNote : public QWidget {
    Q_OBJECT

public:
    explicit ProjectNote(std::shared_ptr<LogSession> session, QWidget* parent = nullptr);
    void refresh();
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<LogSession> m_session;
    QWidget* m_body = nullptr;
};

} // namespace tarnel
