/*
 * Keeps the sampler's settings and level in step with the model's visibility flags. The
 * constructor registers run() as the model's handler, and the destructor removes it. Each run
 * settles Docker and the tabs first, then configures the sampler, and refreshes what is on screen
 * last.
 */
#include "app/WindowVisibility.h"

#include "app/AppModel.h"
#include "app/PaneOffer.h"

#include <algorithm>

namespace tarnel {

WindowVisibility::WindowVisibility(AppModel& model, Environment environment)
    : m_model(model)
    , m_environment(std::move(environment))
{
    m_model.setVisibilityHandler([this] { run(); });
}

WindowVisibility::~WindowVisibility()
{
    // The handler captures this object, so it must be gone before the object is; the model
    // therefore has to outlive it.
    m_model.setVisibilityHandler({});
}

// An uncovered window in the active application gives window; the same window in an inactive one
// gives panel, as does an open panel beside a covered window.
Sampler::Visibility WindowVisibility::level(bool windowVisible, bool windowOccluded, bool panelVisible, bool active)
{
    const bool windowShown = windowVisible && !windowOccluded;
    if (windowShown && active)
        return Sampler::Visibility::window;
    if (windowShown || panelVisible)
        return Sampler::Visibility::panel;
    return Sampler::Visibility::hidden;
}

void WindowVisibility::run()
{
    // A function rather than a stored flag, because the tab changes below can re-enter run() and
    // each use needs the current state.
    const auto shown = [this] {
        return (m_model.windowVisible() && !m_model.windowOccluded()) || m_model.panelVisible();
    };
    if (shown()) {
        m_model.setDockerInstalled(m_environment.findDocker().has_value());
        if (!m_model.dockerInstalled()) {
            // Each change of a tab runs this handling again from the start;
            // the run that follows here then finds nothing left to change.
            if (m_model.selectedTab() == Pane::containers)
                m_model.setSelectedTab(Pane::overview);
            if (m_model.panelTab() == Pane::containers)
                m_model.setPanelTab(Pane::overview);
        }
    }
    // Follows the tab corrections so the settings are computed from the corrected model.
    m_model.sampler().updateSettings(m_model.samplerSettings());
    // Nothing to hold on this system (no process napping), so the activity is only recorded.
    m_model.activity = shown();
    const bool active = m_environment.applicationActive && m_environment.applicationActive();
    m_model.sampler().changeVisibility(
        level(m_model.windowVisible(), m_model.windowOccluded(), m_model.panelVisible(), active));
    if (shown()) {
        m_model.refreshHistoryFigures(true);
        if (m_model.hasData())
            m_model.publish(m_model.latest());
    }
}

void WindowVisibility::openWindow(std::optional<Pane> pane)
{
    if (pane) {
        const auto offered = offeredPanes(m_model.dockerInstalled());
        const bool isOffered = std::find(offered.begin(), offered.end(), *pane) != offered.end();
        // A pane not on offer falls back to the overview; with no pane given, the selected tab
        // stays as it is.
        m_model.setSelectedTab(isOffered ? *pane : Pane::overview);
    }
    if (m_model.openMainWindow)
        m_model.openMainWindow();
    if (m_environment.activate)
        m_environment.activate();
}

} // namespace tarnel
