#pragma once

#include "model/Insight.h"
#include "model/Pane.h"
#include "sampling/NotificationPoster.h"

#include <string>

// Insights and plain notices as notifications: the one category with its three
// server actions, the payload keys the app reads when one is opened.
namespace tarnel::notifications {

inline constexpr const char* ServerAlertCategory = "server-alert";
inline constexpr const char* DetailsAction = "server-details";
inline constexpr const char* StopAction = "server-stop";
inline constexpr const char* SnoozeAction = "server-snooze";
inline constexpr const char* TabKey = "tab";
inline constexpr const char* AppKey = "app";
inline constexpr const char* ProjectKey = "project";

NotificationCategory serverAlertCategory();
Pane paneOf(Insight::Kind kind);
NotificationRequest insightRequest(const Insight& insight);

void registerNotificationCategories(NotificationPoster& poster);
// Whether the poster's service took it.
bool postInsightNotification(NotificationPoster& poster, const Insight& insight);
void postNotification(NotificationPoster& poster, const std::string& title, const std::string& body, Pane pane);

} // namespace tarnel::notifications
