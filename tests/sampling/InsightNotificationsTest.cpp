/*
 * Checks how insights become notification requests. A recording poster keeps the registered
 * categories and each request in posting order, and the test then compares identifiers, categories
 * and payloads by position, so the sequence of post calls fixes which index belongs to which
 * insight.
 */
#include "sampling/InsightNotifications.h"

#include <gtest/gtest.h>

namespace tarnel::test {
namespace {

// Each setCategories call replaces the earlier set, while post appends and reports success, so no
// failed post is exercised here.
struct RecordingPoster final : NotificationPoster {
    std::vector<NotificationCategory> categories;
    std::vector<NotificationRequest> posted;
    void setCategories(std::vector<NotificationCategory> c) override { categories = std::move(c); }
    bool post(NotificationRequest request) override
    {
        posted.push_back(std::move(request));
        return true;
    }
};

Insight insightOf(Insight::Kind kind, std::string appID)
{
    Insight insight;
    insight.id = Uuid::random();
    insight.kind = kind;
    insight.appID = std::move(appID);
    insight.title = "Title";
    insight.detail = "Detail <b>";
    return insight;
}

TEST(InsightNotifications, PayloadAndCategoryByKind)
{
    RecordingPoster poster;
    notifications::registerNotificationCategories(poster);
    ASSERT_EQ(poster.categories.size(), 1u);
    ASSERT_EQ(poster.categories[0].actions.size(), 3u);
    EXPECT_EQ(poster.categories[0].actions[1].identifier, "server-stop");
    EXPECT_EQ(poster.categories[0].actions[1].option, NotificationAction::Option::destructive);

    // The "project:" prefix of appID decides the outcome for a leak. With it the request gets the
    // "server-alert" category and a "project" entry without the prefix, "/home/u/shop", while
    // "app" keeps the whole id. The plain "shop" of the next call gets neither.
    const Insight leak = insightOf(Insight::Kind::leak, "project:/home/u/shop");
    notifications::postInsightNotification(poster, leak);
    notifications::postInsightNotification(poster, insightOf(Insight::Kind::leak, "shop"));
    notifications::postInsightNotification(poster, insightOf(Insight::Kind::diskFull, "system"));
    notifications::postInsightNotification(poster, insightOf(Insight::Kind::idle, "editor"));
    ASSERT_EQ(poster.posted.size(), 4u);
    EXPECT_EQ(poster.posted[0].identifier, leak.id.text()) << "posting the same insight again replaces it";
    EXPECT_EQ(poster.posted[0].category, "server-alert");
    EXPECT_EQ(poster.posted[0].payload,
        (std::map<std::string, std::string> { { "tab", "projects" }, { "app", "project:/home/u/shop" },
            { "project", "/home/u/shop" } }));
    EXPECT_FALSE(poster.posted[1].category) << "a leak without the project prefix has no actions";
    EXPECT_FALSE(poster.posted[1].payload.contains("project"));
    EXPECT_EQ(poster.posted[2].payload.at("tab"), "disk");
    EXPECT_EQ(poster.posted[3].payload.at("tab"), "cpu");

    // A notification that comes from no insight carries just the pane to open, with no app or
    // project beside it.
    notifications::postNotification(poster, "Stopped", "Freed 1 GB", Pane::projects);
    EXPECT_EQ(poster.posted.back().payload, (std::map<std::string, std::string> { { "tab", "projects" } }));
}

} // namespace
} // namespace tarnel::test
