#pragma once

#include "logs/LogFileInfo.h"
#include "logs/LogSource.h"

#include <QWidget>

#include <memory>
#include <vector>

namespace tarnel {

class LogSession;

// The tab in the Crashes tab's place when the system collects no crash reports.
inline constexpr const char* NoCrashReportsTitle = "No Crash Reports";

// The source picker: System Log, Crashes (with a count), as many log-file tabs as fit (at
// most four) and a menu for the rest.
class LogSourceBar : public QWidget {
    Q_OBJECT

public:
    explicit LogSourceBar(std::shared_ptr<LogSession> session, QWidget* parent = nullptr);

    // Shows as many file tabs as fit in `available` points (at most four).
    void refresh(int available);
    int inlineFiles() const { return m_inline; }
    QStringList tabTitles() const;
    QString moreLabel() const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void build(int inlineCount);
    int widthFor(int inlineCount) const;

    std::shared_ptr<LogSession> m_session;
    int m_inline = -1;
    QWidget* m_more = nullptr;
};

} // namespace tarnel
