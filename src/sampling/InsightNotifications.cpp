/*
 * Turns insights and plain notices into notification requests and hands them to the poster it is
 * given. The payload tells the app which tab to open and, for an insight, which app it concerns. A
 * project's leak request names the server category by identifier alone, so the categories have to
 * be registered before its buttons can be known.
 */
#include "sampling/InsightNotifications.h"

#include "base/Uuid.h"

namespace tarnel::notifications {

NotificationCategory serverAlertCategory()
{
    using Option = NotificationAction::Option;
    return { ServerAlertCategory,
        {
            { DetailsAction, "Details", Option::foreground },
            { StopAction, "Stop", Option::destructive },
            { SnoozeAction, "Snooze", Option::none },
        } };
}

Pane paneOf(Insight::Kind kind)
{
    switch (kind) {
    case Insight::Kind::cpu:
    case Insight::Kind::stuck:
    case Insight::Kind::idle:
        return Pane::cpu;
    case Insight::Kind::memory:
        return Pane::memory;
    case Insight::Kind::disk:
    case Insight::Kind::diskFull:
        return Pane::disk;
    case Insight::Kind::network:
        return Pane::network;
    case Insight::Kind::leak:
        return Pane::projects;
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a new kind is left out.
    return Pane::cpu;
}

NotificationRequest insightRequest(const Insight& insight)
{
    NotificationRequest request;
    // Posting the same insight again replaces its notification.
    request.identifier = insight.id.text();
    request.title = insight.title;
    request.body = insight.detail;
    request.payload[TabKey] = std::string(rawValue(paneOf(insight.kind)));
    request.payload[AppKey] = insight.appID;
    constexpr std::string_view ProjectPrefix = "project:";
    // An id of "project:web" puts "web" under ProjectKey, while AppKey keeps the whole id.
    if (insight.kind == Insight::Kind::leak && insight.appID.starts_with(ProjectPrefix)) {
        request.category = ServerAlertCategory;
        request.payload[ProjectKey] = insight.appID.substr(ProjectPrefix.size());
    }
    return request;
}

void registerNotificationCategories(NotificationPoster& poster)
{
    poster.setCategories({ serverAlertCategory() });
}

bool postInsightNotification(NotificationPoster& poster, const Insight& insight)
{
    return poster.post(insightRequest(insight));
}

void postNotification(NotificationPoster& poster, const std::string& title, const std::string& body, Pane pane)
{
    NotificationRequest request;
    // A fresh identifier keeps a notice from replacing an earlier one.
    request.identifier = Uuid::random().text();
    request.title = title;
    request.body = body;
    request.payload[TabKey] = std::string(rawValue(pane));
    poster.post(std::move(request));
}

} // namespace tarnel::notifications
