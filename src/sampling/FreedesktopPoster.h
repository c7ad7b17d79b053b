#pragma once

#include "platform/DesktopNotifications.h"
#include "sampling/NotificationPoster.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace tarnel {

// The notification poster over the freedesktop service. The payload of each
// notification stays in this process, keyed by the server's id; a click comes
// back as the action's identifier ("default" for the notification itself) with
// that payload.
class FreedesktopPoster final : public NotificationPoster {
public:
    using ActionHandler = std::function<void(const std::string& action, const std::map<std::string, std::string>& payload)>;

    explicit FreedesktopPoster(std::string busAddress = {}, std::string appName = "Tarnel");
    ~FreedesktopPoster() override;

    void setActionHandler(ActionHandler handler);
    void setCategories(std::vector<NotificationCategory> categories) override;
    bool post(NotificationRequest request) override;
    // Takes every notification still shown away, at quit: their actions would reach nobody
    // once the program has gone.
    void withdrawAll();

    static constexpr const char* DefaultAction = "default";

private:
    void invoked(uint32_t id, const std::string& action);
    void closed(uint32_t id);

    std::string m_appName;
    std::mutex m_mutex;
    std::map<std::string, NotificationCategory> m_categories;
    std::map<std::string, uint32_t> m_ids; // request identifier → the server's id, so a repost replaces
    std::map<uint32_t, std::map<std::string, std::string>> m_payloads;
    std::map<uint32_t, std::set<std::string>> m_actions; // what each notification offers
    ActionHandler m_onAction;
    DesktopNotifications m_service; // last: its thread calls back into the fields above
};

} // namespace tarnel
