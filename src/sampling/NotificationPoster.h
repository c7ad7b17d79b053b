#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// One action button of a notification category.
struct NotificationAction {
    enum class Option { none, foreground, destructive };
    std::string identifier;
    std::string title;
    Option option = Option::none;
    bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
    std::string identifier;
    std::vector<NotificationAction> actions;
    bool operator==(const NotificationCategory&) const = default;
};

// A notification to show at once. Posting one with the identifier of an earlier
// one replaces it.
struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body; // plain text; the poster escapes whatever its service would read as markup
    std::map<std::string, std::string> payload;
    std::optional<std::string> category;
    bool operator==(const NotificationRequest&) const = default;
};

// The platform's notification service as the core sees it; the app supplies the
// real one. A refused request shows nothing; post says whether a service took it.
class NotificationPoster {
public:
    virtual ~NotificationPoster() = default;
    // The complete set of categories, replacing any earlier set.
    virtual void setCategories(std::vector<NotificationCategory> categories) = 0;
    // False when no service took the request (none on the bus, or it refused).
    virtual bool post(NotificationRequest request) = 0;
};

} // namespace tarnel
