#pragma once

#include "ui/logs/CrashTexts.h"
#include "ui/logs/LogViewerContext.h"

#include "ui/logs/LogPanel.h"

#include <memory>
#include <set>

class QLabel;
class QVBoxLayout;

namespace tarnel {

class LogSession;

// The crash reports of the target, alike reports folded into one row with a count; a lone
// crash opens by itself.
class CrashList : public LogPanel {
    Q_OBJECT

public:
    CrashList(std::shared_ptr<LogSession> session, const LogViewerContext* context, QWidget* parent = nullptr);

    void refresh();
    void toggle(const std::string& url);
    const std::set<std::string>& expanded() const { return m_expanded; }
    QString summaryText() const;
    int rowCount() const;

    // The hand-offs of one report.
    static std::vector<std::string> openCommand(const CrashReport& report);

private:
    std::shared_ptr<LogSession> m_session;
    const LogViewerContext* m_context;
    std::set<std::string> m_expanded;
    QLabel* m_summary = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace tarnel
