#pragma once

#include <QDBusConnection>
#include <QObject>

namespace tarnel {

// The desktop's wish for less motion: GNOME's "enable-animations" switched off, read through the
// desktop portal's Settings interface (which also forwards other desktops' choice), asked once
// without blocking and followed through the portal's change signal. False until an answer comes
// and wherever no portal answers.
class ReduceMotion : public QObject {
    Q_OBJECT

public:
    explicit ReduceMotion(QDBusConnection bus, QObject* parent = nullptr);
    // The reader of the user's session bus, made on first use on the main thread.
    static ReduceMotion& shared();

    bool reduceMotion() const { return m_reduceMotion; }
    // For tests and for desktops that say it another way.
    void setReduceMotion(bool value);

    static constexpr const char* Namespace = "org.gnome.desktop.interface";
    static constexpr const char* Key = "enable-animations";

signals:
    void changed(bool reduceMotion);

private:
    bool m_reduceMotion = false;
};

} // namespace tarnel
