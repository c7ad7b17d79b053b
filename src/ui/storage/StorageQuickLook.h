#pragma once

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace tarnel {

class StoragePreviewWindow;

// Previews one file or folder: in GNOME's previewer when the session bus has
// it, else in the program's own preview window. One preview at a time; a new
// call replaces what is shown.
class StorageQuickLook {
public:
    enum class Route { previewer, window };

    static StorageQuickLook& shared();
    static void show(const std::string& path, QWidget* from = nullptr) { shared().preview(path, from); }

    // `from` gets the keyboard back when the in-app window closes; the widget
    // inside it that had the focus, when one did.
    void preview(const std::string& path, QWidget* from = nullptr);
    const std::optional<std::string>& url() const { return m_url; }
    std::optional<Route> lastRoute() const { return m_route; }
    // The in-app window, made on first use.
    StoragePreviewWindow* window();

private:
    StorageQuickLook() = default;
    bool askPreviewer(const std::string& path);

    std::optional<std::string> m_url;
    std::optional<Route> m_route;
    StoragePreviewWindow* m_window = nullptr;
};

} // namespace tarnel
