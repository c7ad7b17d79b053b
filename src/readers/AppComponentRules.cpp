/*
 * Sorts a process into a part of its app by searching its label and arguments for fixed
 * substrings. The searched text is lower-cased first, so the marker and prefix tables must stay in
 * lower case. Where several tables match, the order of the checks decides.
 */
#include "readers/AppComponentRules.h"

#include <algorithm>
#include <array>

namespace tarnel {
namespace {

// Desktop ids of the Chromium and Firefox families and of WebKitGTK's browser.
constexpr std::array BrowserPrefixes { "google-chrome", "com.google.chrome", "chromium", "org.chromium.chromium",
    "firefox", "org.mozilla.firefox", "microsoft-edge", "com.microsoft.edge", "brave-browser", "com.brave.browser",
    "vivaldi", "com.vivaldi.vivaldi", "opera", "org.gnome.epiphany" };

constexpr std::array ExtensionMarkers { "--extension-process", "webextension", "web extension", "extension host",
    "extensionhost" };
constexpr std::array GraphicsMarkers { "gpu-process", "gpu process", "(gpu)", "webkit.gpu", "webkitgpuprocess" };
constexpr std::array RendererMarkers { "--type=renderer", "(renderer)", "webkit.webcontent", "-contentproc",
    "webkitwebprocess" };

// Changes only A to Z, so the result does not depend on the locale and UTF-8 bytes stay intact.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return out;
}

template <size_t N>
bool containsAny(const std::string& text, const std::array<const char*, N>& markers)
{
    return std::any_of(markers.begin(), markers.end(),
        [&](const char* marker) { return text.find(marker) != std::string::npos; });
}

} // namespace

namespace appComponent {

// Matching by prefix also takes longer ids, such as "firefox-esr"; an identity without an id is no
// browser.
bool isBrowser(const AppIdentity& identity)
{
    std::string id = lower(identity.bundleID.value_or(""));
    return std::any_of(BrowserPrefixes.begin(), BrowserPrefixes.end(),
        [&](const char* prefix) { return id.starts_with(prefix); });
}

AppComponent classify(std::string_view label, const std::vector<std::string>& arguments, bool isBrowser, bool isMain)
{
    // Label and arguments are joined by single spaces, so a marker with a space in it can match
    // across two arguments: "extension" followed by "host" counts as "extension host".
    std::string text(label);
    text += ' ';
    for (size_t i = 0; i < arguments.size(); ++i)
        text += (i ? " " : "") + arguments[i];
    text = lower(text);
    // Must come before the renderer check: a command line with both "--extension-process" and
    // "--type=renderer" belongs to extensions, not tabs.
    if (containsAny(text, ExtensionMarkers))
        return AppComponent::extensions;
    if (containsAny(text, GraphicsMarkers))
        return AppComponent::graphics;
    if (containsAny(text, RendererMarkers))
        return isBrowser ? AppComponent::tabs : AppComponent::windows;
    return isMain ? AppComponent::app : AppComponent::helpers;
}

// Relies on the component already stored in each process; nothing is classified here.
bool hasBreakdown(const AppUsage& app)
{
    return isBrowser(app.identity)
        || std::any_of(app.processes.begin(), app.processes.end(),
            [](const ProcessUsage& p) { return p.component == AppComponent::windows; });
}

} // namespace appComponent

} // namespace tarnel
