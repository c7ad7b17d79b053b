#pragma once

#include "ui/logs/LogViewerContext.h"

#include <QWidget>

#include <memory>
#include <optional>

class QStackedLayout;
class QTimer;

namespace tarnel {

class CrashList;
class LogFilterBar;
class LogFooter;
class LogHeader;
class LogList;
class LogOverview;
class LogSession;
class LogSourceBar;
class ProjectNote;
class ToastView;

// The root of a log window: header, source bar, then the crash list or the overview, project
// note, filter bar and list, then the footer, with the toast over everything. It owns the
// view state several parts share and carries out save, copy and the hand-offs.
class LogViewer : public QWidget {
    Q_OBJECT

public:
    LogViewer(std::shared_ptr<LogSession> session, LogViewerContext context, QWidget* parent = nullptr);
    ~LogViewer() override;

    const std::shared_ptr<LogSession>& session() const { return m_session; }
    const LogViewerContext& context() const { return m_context; }

    // The first showing starts the first read; later ones change nothing.
    void start();
    void save();
    void copyShown();
    void handOff();
    // The words of the terminal hand-off of the system log: journalctl with the read's arguments.
    std::vector<std::string> journalCommand() const;
    QString handOffTitle() const;
    QString handOffHelp() const;
    // Applies every pending change of the session now (otherwise done on the next turn of the loop).
    void syncNow();
    const std::optional<std::string>& saveError() const { return m_saveError; }

    LogHeader* header() const { return m_header; }
    LogSourceBar* sourceBar() const { return m_sourceBar; }
    LogOverview* overview() const { return m_overview; }
    LogFilterBar* filterBar() const { return m_filterBar; }
    LogList* list() const { return m_list; }
    LogFooter* footer() const { return m_footer; }
    CrashList* crashList() const { return m_crashList; }
    ProjectNote* projectNote() const { return m_projectNote; }
    bool showsProjectNote() const;

    QSize sizeHint() const override { return { 1000, 760 }; }
    QSize minimumSizeHint() const override { return { 760, 540 }; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void sessionChanged(int field);
    void applySearch();
    void showSource();
    void placeToast();

    std::shared_ptr<LogSession> m_session;
    LogViewerContext m_context;
    std::shared_ptr<void> m_connection;
    std::shared_ptr<void> m_toastWatch;
    uint64_t m_pending = 0;
    QTimer* m_sync = nullptr;
    QTimer* m_searchDelay = nullptr;
    QString m_searchText;
    std::optional<std::string> m_saveError;

    LogHeader* m_header = nullptr;
    LogSourceBar* m_sourceBar = nullptr;
    QWidget* m_sourceRow = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_main = nullptr;
    LogOverview* m_overview = nullptr;
    ProjectNote* m_projectNote = nullptr;
    LogFilterBar* m_filterBar = nullptr;
    LogList* m_list = nullptr;
    CrashList* m_crashList = nullptr;
    QWidget* m_crashHolder = nullptr;
    LogFooter* m_footer = nullptr;
    ToastView* m_toast = nullptr;
};

} // namespace tarnel
