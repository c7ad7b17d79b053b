#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace tarnel {

// One program per session. The first process owns the session-bus name
// com.brimwell.Tarnel and answers org.freedesktop.Application there; a later
// one hands its request (Activate, or Open with the folders it was given) to
// that process and ends. The first process also holds a lock file in the
// runtime folder, so a process on another session bus or on none finds it
// there and ends too; from there it cannot forward anything.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    static constexpr const char* ServiceName = "com.brimwell.Tarnel";
    static constexpr const char* ObjectPath = "/com/brimwell/Tarnel";

    enum class Outcome {
        first,     // this process is the one instance
        forwarded, // another one runs and took the request
        running,   // another one runs, not reachable on this bus
        failed,    // neither the name nor the lock could be had
    };

    // `lockDir` is used only without a bus.
    SingleInstance(QDBusConnection bus, QString lockDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Becomes the instance or forwards `paths` (absolute paths; none: Activate).
    Outcome claim(const QStringList& paths);
    // Why claim() failed, for the one line the program prints.
    QString error() const { return m_error; }

    // The URIs of Open that name existing local folders, as absolute paths; one
    // that decodes to a NUL, names another host or anything but a folder is left out.
    static QStringList localPaths(const QStringList& uris);

signals:
    void activateRequested();
    void openRequested(const QStringList& paths);

private:
    Outcome claimLock();

    QDBusConnection m_bus;
    QString m_lockDir;
    QString m_error;
    int m_lockFd = -1;
    bool m_ownsName = false;
};

} // namespace tarnel
