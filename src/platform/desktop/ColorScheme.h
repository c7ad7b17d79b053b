#pragma once

#include <QDBusConnection>
#include <QObject>

namespace tarnel {

// Whether the desktop is set to light or dark: the portal's org.freedesktop.appearance
// color-scheme, which desktops of every kind publish, read once and followed as it changes.
// No preference until an answer comes and wherever no portal answers.
class ColorScheme : public QObject {
    Q_OBJECT

public:
    enum class Scheme { noPreference, dark, light };

    explicit ColorScheme(QDBusConnection bus, QObject* parent = nullptr);
    // The reader of the user's session bus, made on first use on the main thread.
    static ColorScheme& shared();

    Scheme scheme() const { return m_scheme; }

    static constexpr const char* Namespace = "org.freedesktop.appearance";
    static constexpr const char* Key = "color-scheme";

signals:
    void changed();

private:
    Scheme m_scheme = Scheme::noPreference;
};

} // namespace tarnel
