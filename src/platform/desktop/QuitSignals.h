#pragma once

#include <QObject>

class QSocketNotifier;

namespace tarnel {

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the main thread, so the program
// ends through its quit sequence (history saved) instead of dying mid-write.
// The handler only writes a byte to a pipe; the rest runs in the event loop.
// One object per process.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    bool isInstalled() const { return m_installed; }

signals:
    void received(int signal);

private:
    void readPipe();

    QSocketNotifier* m_notifier = nullptr;
    bool m_installed = false;
};

} // namespace tarnel
