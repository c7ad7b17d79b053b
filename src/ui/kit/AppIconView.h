#pragma once

#include "model/AppIdentity.h"

#include <QWidget>

#include <optional>
#include <string>

namespace tarnel {

class AppIconLookup;

// The icon of an app, a tool or the system, with a drawn placeholder when there is none.
class AppIconView : public QWidget {
    Q_OBJECT

public:
    AppIconView(std::optional<std::string> bundlePath, AppIdentity::Kind kind, double size,
        QWidget* parent = nullptr, AppIconLookup* lookup = nullptr);

    void setApp(std::optional<std::string> bundlePath, AppIdentity::Kind kind);

    // The placeholder's symbol: the system's for kind system or a path under /System/.
    static std::string placeholderSymbol(const std::optional<std::string>& bundlePath, AppIdentity::Kind kind);
    static double placeholderTile(double size) { return size * 0.84; }
    static double placeholderRadius(double size) { return size * 0.22; }
    static double placeholderGlyph(double size);
    bool showsPlaceholder();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::string> m_bundlePath;
    AppIdentity::Kind m_kind;
    double m_size;
    AppIconLookup* m_lookup;
};

} // namespace tarnel
