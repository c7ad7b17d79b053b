#pragma once

#include "model/Snapshot.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>

#include <functional>

namespace tarnel {

// The scripting actions on D-Bus, at /com/brimwell/Tarnel of the program's bus name:
//   GetReading(s reading) → d, GetBusiestApp(s usage) → s, Open(), ShowDropdown().
// The two reading actions wait (without blocking the main thread) for a sample taken after the
// call, at most 40 checks 0.1 s apart, then fail with com.brimwell.Tarnel.Error.Unavailable.
class ShortcutsService : public QObject, protected QDBusContext {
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

    ShortcutsService(Host host, QObject* parent = nullptr);

    // Exports the actions on the connection; false when the path is taken.
    bool registerOn(QDBusConnection connection);

public Q_SLOTS:
    Q_SCRIPTABLE double GetReading(const QString& reading);
    Q_SCRIPTABLE QString GetBusiestApp(const QString& usage);
    Q_SCRIPTABLE void Open();
    Q_SCRIPTABLE void ShowDropdown();

private:
    // Answers the pending call once a fresh sample is in, or with the unavailable error.
    void waitForFreshSample(std::function<QDBusMessage(const QDBusMessage& call, const Snapshot&)> answer);

    Host m_host;
};

} // namespace tarnel
