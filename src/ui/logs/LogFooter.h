#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace tarnel {

class LineText;
class LogButton;
class LogSession;

// The reading status bar under the list: live badge, status text, private-data note, and at
// its right a stream problem, the progress of a long read with Stop, or "Read at" to read again.
class LogFooter : public QWidget {
    Q_OBJECT

public:
    explicit LogFooter(std::shared_ptr<LogSession> session, QWidget* parent = nullptr);

    void refresh();
    QString statusText() const;
    QString badgeText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<LogSession> m_session;
    QWidget* m_badge = nullptr;
    QLabel* m_badgeText = nullptr;
    LineText* m_status = nullptr;
    QWidget* m_private = nullptr;
    LineText* m_problem = nullptr;
    QLabel* m_progress = nullptr;
    LogButton* m_stop = nullptr;
    LogButton* m_readAt = nullptr;
};

} // namespace tarnel
