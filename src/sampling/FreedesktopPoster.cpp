/*
 * Shows notifications through the desktop service and routes clicks back to the program. A post
 * records the server's id, the payload and the offered actions once the server has accepted it; a
 * later click is checked against those records, and a close removes them. The maps are shared with
 * callbacks from the service's thread, so m_mutex guards them, and it is released before calls to
 * the service or the action handler.
 */
#include "sampling/FreedesktopPoster.h"

#include "base/Utf8.h"

namespace tarnel {

FreedesktopPoster::FreedesktopPoster(std::string busAddress, std::string appName)
    : m_appName(std::move(appName))
    , m_service(std::move(busAddress))
{
    m_service.setHandlers([this](uint32_t id, const std::string& action) { invoked(id, action); },
        [this](uint32_t id) { closed(id); });
}

FreedesktopPoster::~FreedesktopPoster() { withdrawAll(); }

void FreedesktopPoster::withdrawAll()
{
    // The ids are copied and the records cleared under the lock, but the withdrawals run outside
    // it, because closed takes the same mutex. A click that arrives in between finds no record and
    // is ignored.
    std::vector<uint32_t> shown;
    {
        std::lock_guard guard(m_mutex);
        for (const auto& [id, payload] : m_payloads)
            shown.push_back(id);
        m_ids.clear();
        m_payloads.clear();
        m_actions.clear();
    }
    for (uint32_t id : shown)
        m_service.withdraw(id);
}

void FreedesktopPoster::setActionHandler(ActionHandler handler)
{
    std::lock_guard guard(m_mutex);
    m_onAction = std::move(handler);
}

void FreedesktopPoster::setCategories(std::vector<NotificationCategory> categories)
{
    std::lock_guard guard(m_mutex);
    m_categories.clear();
    // Binding the key reads the identifier before the assignment moves the category's contents
    // away. Of two categories with the same identifier, the later one stays.
    for (NotificationCategory& category : categories)
        m_categories[category.identifier] = std::move(category);
}

bool FreedesktopPoster::post(NotificationRequest request)
{
    DesktopNotifications::Message message;
    message.appName = m_appName;
    // Names in an alert come from outside (folders, processes): none may turn the text around.
    message.summary = withoutBidiControls(request.title);
    // The body may carry markup in the notification protocol while the summary is plain text, so
    // only the body is escaped.
    message.body = DesktopNotifications::escapeMarkup(withoutBidiControls(request.body));
    message.soundName = "message-new-instant";
    message.icon = "tarnel";
    message.desktopEntry = "tarnel";
    std::set<std::string> offered { DefaultAction };
    message.actions.emplace_back(DefaultAction, "Open");
    {
        std::lock_guard guard(m_mutex);
        // A request identifier that is still recorded passes its old id along, so the new text
        // replaces the shown notification instead of adding a second.
        if (auto known = m_ids.find(request.identifier); known != m_ids.end())
            message.replacesId = known->second;
        // An unknown category is no error: the notification then offers just the default action.
        if (request.category) {
            if (auto category = m_categories.find(*request.category); category != m_categories.end()) {
                for (const NotificationAction& action : category->second.actions) {
                    message.actions.emplace_back(action.identifier, action.title);
                    offered.insert(action.identifier);
                }
            }
        }
    }
    auto id = m_service.notify(message);
    if (!id)
        return false; // no server, or it refused: nothing shows
    std::lock_guard guard(m_mutex);
    m_ids[request.identifier] = *id;
    m_payloads[*id] = std::move(request.payload);
    m_actions[*id] = std::move(offered);
    return true;
}

void FreedesktopPoster::invoked(uint32_t id, const std::string& action)
{
    ActionHandler handler;
    std::map<std::string, std::string> payload;
    {
        std::lock_guard guard(m_mutex);
        auto found = m_payloads.find(id);
        // Only a notification of ours, and only an action it offered.
        if (found == m_payloads.end() || !m_actions[id].contains(action))
            return;
        // Payload and handler are copied so that the handler runs without the lock and may itself
        // call post or setCategories.
        payload = found->second;
        handler = m_onAction;
    }
    if (handler)
        handler(action, payload);
}

void FreedesktopPoster::closed(uint32_t id)
{
    std::lock_guard guard(m_mutex);
    m_payloads.erase(id);
    m_actions.erase(id);
    // The map is keyed by request, so the id is searched among the values. If a repost got a new
    // id, closing the old one leaves the new entry in place.
    std::erase_if(m_ids, [id](const auto& entry) { return entry.second == id; });
}

} // namespace tarnel
