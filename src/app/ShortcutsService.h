#pragma once

#include "model/Snapshot.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>

#include <functional>

namespace tarnel {

// The scripting actions on D-Bus, at /com/brimwell/Tarnel of the program's bus name, beside
// org.freedesktop.Application on the same object:
//   GetReading(s reading) → d, GetBusiestApp(s usage) → s, Open(), ShowDropdown().
// The two reading actions wait (without blocking the main thread) for a sample taken after the
// call, at most 40 checks 0.1 s apart, then fail with com.brimwell.Tarnel.Error.Unavailable.
class ShortcutsService : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.brimwell.Tarnel.Shortcuts")

public:
    // What the actions need of the program; the shell fills it from the central model.
    struct Host {
        std::function<void()> start;      // makes sure the model samples
        std::function<void()> sampleNow;  // a pass about 0.8 s from now
        std::function<bool()> hasData;
        std::function<Snapshot()> latest;
        std::function<void()> openMainWindow; // may be empty until the window exists
        std::function<void()> activate;
        std::function<bool()> panelVisible;
        std::function<void()> toggleMenuBarPanel;
    };

    static constexpr const char* ObjectPath = "/com/brimwell/Tarnel";
    static constexpr const char* UnavailableError = "com.brimwell.Tarnel.Error.Unavailable";

    // Adds the actions to `object`, which is (or will be) registered at ObjectPath on `bus`.
    ShortcutsService(Host host, QDBusConnection bus, QObject* object);

public Q_SLOTS:
    // The call's message is the last argument, so the answer can come later.
    double GetReading(const QString& reading, const QDBusMessage& message);
    QString GetBusiestApp(const QString& usage, const QDBusMessage& message);
    void Open();
    void ShowDropdown();

private:
    // Answers the pending call once a fresh sample is in, or with the unavailable error.
    void waitForFreshSample(const QDBusMessage& call, std::function<QDBusMessage(const QDBusMessage& call, const Snapshot&)> answer);
    void refuse(const QDBusMessage& call, const QString& text);

    Host m_host;
    QDBusConnection m_bus;
};

} // namespace tarnel
