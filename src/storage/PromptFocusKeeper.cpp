/*
 * Decides when the window is to be raised again after a password prompt, from a stream of focus
 * events. Losing the focus stores the time; an agent's window taking it within two seconds sets
 * m_promptOverUs, and the next activation by anything else uses up that flag and may call raise.
 * After stop() both events do nothing.
 */
#include "storage/PromptFocusKeeper.h"

#include <chrono>

namespace tarnel {

PromptFocusKeeper::PromptFocusKeeper(Window window)
    : m_window(std::move(window))
{
}

bool PromptFocusKeeper::isPromptAgent(std::string_view windowClass)
{
    constexpr std::string_view prefix = "polkit-";
    constexpr std::string_view suffix = "-authentication-agent-1";
    if (windowClass.size() > prefix.size() + suffix.size() && windowClass.substr(0, prefix.size()) == prefix
        && windowClass.substr(windowClass.size() - suffix.size()) == suffix)
        return true;
    return windowClass == "lxpolkit" || windowClass == "gnome-shell" || windowClass == "Lxpolkit"
        || windowClass == "Gnome-shell";
}

void PromptFocusKeeper::applicationResigned(Date now)
{
    if (!m_stopped)
        m_resignedAt = now;
}

void PromptFocusKeeper::applicationActivated(const std::optional<std::string>& windowClass,
    const std::optional<std::string>& ownClass, Date now)
{
    if (m_stopped)
        return;
    if (windowClass && isPromptAgent(*windowClass)) {
        if (!m_resignedAt)
            return;
        const bool visible = m_window.visible && m_window.visible();
        if (now - *m_resignedAt < std::chrono::seconds(2) && visible)
            m_promptOverUs = true;
        return;
    }
    if (!m_promptOverUs)
        return;
    // Cleared before the checks below, so one prompt leads to at most one raise. Two unknown
    // classes compare equal and count as this program.
    m_promptOverUs = false;
    if (windowClass == ownClass)
        return;
    if (!m_window.visible || !m_window.visible())
        return;
    if (m_window.raise)
        m_window.raise();
}

} // namespace tarnel
