/*
 * Exercises the banner of health issues: the first issue is the headline and decides whether the
 * banner shows and in which colour, and the others fold behind a link. Most tests pass a list to
 * setIssues and then read the child widgets back through labelTexts and moreLink. Fades need the
 * event loop, so those tests turn it by hand under a time limit. The text scale is shared by the
 * whole process, so the test that changes it uses a fixture that puts it back.
 */
#include "ui/kit/StatusBanner.h"

#include "KitTestSupport.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/TextScale.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

namespace tarnel {
namespace {

// The title also makes the detail ("Head" gives "Head detail") and fills the last field, so two
// issues made with one title differ only in what a test changes afterwards.
HealthStatus issue(HealthStatus::Level level, std::string title, std::optional<HealthStatus::Action> action = {})
{
    return { level, title, title + " detail", action, title };
}

// isVisibleTo asks whether a label would show if the banner were shown, so this works on a banner
// that never gets a window. The texts keep the order of findChildren, which the tests use to check
// which issue comes first.
QStringList labelTexts(const QWidget& banner)
{
    QStringList texts;
    for (auto label : banner.findChildren<QLabel*>()) {
        if (!label->text().isEmpty() && label->isVisibleTo(&banner))
            texts << label->text();
    }
    return texts;
}

// Returns the first visible QPushButton, or null, which the tests read as "no link".
QPushButton* moreLink(const QWidget& banner)
{
    for (auto button : banner.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&banner))
            return button;
    }
    return nullptr;
}

TEST(StatusBannerTest, ShownOnlyForANoticeOrWarningHeadline)
{
    EXPECT_FALSE(StatusBanner::isShown({}));
    EXPECT_FALSE(StatusBanner::isShown({ issue(HealthStatus::Level::good, "fine") }));
    EXPECT_TRUE(StatusBanner::isShown({ issue(HealthStatus::Level::notice, "warm") }));

    StatusBanner banner(false);
    // The warning stands second. The headline alone decides, and it is good, so the banner stays
    // hidden.
    banner.setIssues({ issue(HealthStatus::Level::good, "fine"), issue(HealthStatus::Level::warning, "x") });
    EXPECT_TRUE(banner.isHidden());
    banner.setIssues({ issue(HealthStatus::Level::warning, "Memory is running out") });
    EXPECT_FALSE(banner.isHidden());
    EXPECT_TRUE(labelTexts(banner).contains(QStringLiteral("Memory is running out")));
    EXPECT_EQ(moreLink(banner), nullptr); // one issue: no link
}

TEST(StatusBannerTest, OtherIssuesFoldBehindTheMoreLink)
{
    for (bool compact : { false, true }) {
        SCOPED_TRACE(compact ? "compact" : "full");
        StatusBanner banner(compact);
        // Three issues less the headline leave two for the link to count; the good one counts as
        // well.
        banner.setIssues({ issue(HealthStatus::Level::warning, "Head"), issue(HealthStatus::Level::notice, "Second"),
            issue(HealthStatus::Level::good, "Third") });
        QPushButton* link = moreLink(banner);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->text(), QStringLiteral("+2 more"));
        EXPECT_EQ(link->accessibleName(), QStringLiteral("2 more problems"));
        EXPECT_FALSE(labelTexts(banner).contains(QStringLiteral("Second")));

        link->click();
        EXPECT_TRUE(banner.showsMore());
        QStringList texts = labelTexts(banner);
        // indexOf gives -1 for a text that is absent, so second must be at least 0 before the
        // comparison of the two says anything about order.
        int second = static_cast<int>(texts.indexOf(QStringLiteral("Second")));
        int third = static_cast<int>(texts.indexOf(QStringLiteral("Third")));
        EXPECT_GE(second, 0);
        EXPECT_GT(third, second);
        // The link is looked up again after a click, so the test does not depend on the same
        // button object staying in place.
        link = moreLink(banner);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->text(), QStringLiteral("Show less"));
        EXPECT_EQ(link->accessibleName(), QStringLiteral("Show fewer problems"));

        // Folding fades the other issues out, then closes up.
        link->click();
        // The state flips with the click itself, while the labels may stay until the fade has
        // ended.
        EXPECT_FALSE(banner.showsMore());
        QElapsedTimer clock;
        clock.start();
        // Each turn handles events for at most 20 ms. The loop can also end by its limit of 5
        // seconds, so the condition is checked once more after it.
        while (labelTexts(banner).contains(QStringLiteral("Second")) && clock.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(labelTexts(banner).contains(QStringLiteral("Second")));
        link = moreLink(banner);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->text(), QStringLiteral("+2 more"));
        // Unfolds the banner again, as the next list has to arrive while it is open.
        link->click();

        // A new list keeps the fold-out open while the banner stays.
        banner.setIssues({ issue(HealthStatus::Level::warning, "Head"), issue(HealthStatus::Level::notice, "Other") });
        // No events are handled between setIssues and this check, so the new issue has to be there
        // at once.
        EXPECT_TRUE(labelTexts(banner).contains(QStringLiteral("Other")));
    }
    EXPECT_EQ(StatusBanner::moreAccessibleName(1, false), QStringLiteral("1 more problem"));
}

// Unfolded, the other issues end up drawn as they are, with no fade left over them (a
// leftover one painted from its own picture, which a scroll could leave blank); a banner
// made again unfolded (the panel's page, built with every sample) shows them at once, and a
// click says so to whoever keeps the state.
TEST(StatusBannerTest, UnfoldedIssuesAreDrawnPlainAndKeptByThePanel)
{
    const std::vector<HealthStatus> issues { issue(HealthStatus::Level::warning, "Head"),
        issue(HealthStatus::Level::notice, "Second") };
    // A fade shows up as a graphics effect on a widget, so counting the visible widgets that have
    // one tells whether a fade is running or was left behind.
    auto effects = [](const StatusBanner& banner) {
        int count = 0;
        for (QWidget* w : banner.findChildren<QWidget*>())
            count += w->graphicsEffect() && w->isVisibleTo(&banner) ? 1 : 0;
        return count;
    };
    StatusBanner banner(true);
    banner.setIssues(issues);
    std::vector<bool> told;
    QObject::connect(&banner, &StatusBanner::showsMoreToggled, [&](bool on) { told.push_back(on); });
    moreLink(banner)->click();
    EXPECT_EQ(told, std::vector<bool> { true });
    // Read straight after the click, before the event loop has had a turn in which the fade could
    // end.
    EXPECT_EQ(effects(banner), 1) << "fading in";
    QElapsedTimer clock;
    clock.start();
    while (effects(banner) > 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(effects(banner), 0);
    EXPECT_TRUE(labelTexts(banner).contains(QStringLiteral("Second")));

    StatusBanner remade(true);
    remade.setIssues(issues);
    // Unlike the click above, this call passes false as its second argument, and the checks below
    // find the issue in place with no effect, without any event being handled.
    remade.setShowsMore(true, false);
    EXPECT_TRUE(labelTexts(remade).contains(QStringLiteral("Second")));
    EXPECT_EQ(effects(remade), 0) << "no fade when made again as it was";
    EXPECT_EQ(moreLink(remade)->text(), QStringLiteral("Show less"));
}

// A sample that only rewords the problems (a figure in a detail moved) changes the texts of the
// labels shown; new problems, levels or actions build the banner anew.
TEST(StatusBannerTest, ARewordedProblemKeepsItsLabels)
{
    // Level, title and last field stay the same in every call; only the detail and the app vary.
    // The app's name serves as both arguments of the quit action.
    auto busy = [](std::string detail, std::string app = "Builder") {
        return HealthStatus { HealthStatus::Level::warning, "The processor is working flat out", std::move(detail),
            HealthStatus::Action::quit(app, app), "cpu" };
    };
    // Returns the label itself rather than its text, so the test can tell a changed label from a
    // new one.
    auto labelWith = [](const StatusBanner& banner, const QString& text) -> QLabel* {
        for (QLabel* label : banner.findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(&banner))
                return label;
        return nullptr;
    };
    StatusBanner banner(false);
    banner.setIssues({ busy("Builder is using the most (310% CPU)."), issue(HealthStatus::Level::notice, "Second") });
    moreLink(banner)->click(); // the second one unfolded
    QLabel* detail = labelWith(banner, QStringLiteral("Builder is using the most (310% CPU)."));
    QLabel* second = labelWith(banner, QStringLiteral("Second detail"));
    // Without this, two failed look-ups would compare equal as null further down and prove
    // nothing.
    ASSERT_TRUE(detail && second);

    // Only the detail differs from the second issue of the first list, so this counts as a
    // rewording.
    auto reworded = issue(HealthStatus::Level::notice, "Second");
    reworded.detail = "Second, reworded";
    banner.setIssues({ busy("Builder is using the most (290% CPU)."), reworded });
    // The same address under the new text means that the label was changed in place, from 310% to
    // 290%.
    EXPECT_EQ(labelWith(banner, QStringLiteral("Builder is using the most (290% CPU).")), detail);
    EXPECT_EQ(labelWith(banner, QStringLiteral("Second, reworded")), second);
    EXPECT_FALSE(labelWith(banner, QStringLiteral("Builder is using the most (310% CPU).")));

    // Another app to quit: its button must ask for that one, so the banner is built anew.
    banner.setIssues({ busy("Tests is using the most (200% CPU).", "Tests"), reworded });
    QLabel* rebuilt = labelWith(banner, QStringLiteral("Tests is using the most (200% CPU)."));
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, detail);
}

TEST(StatusBannerTest, ActionLabelsAndRequests)
{
    struct Case {
        HealthStatus::Action action;
        const char* label;
    };
    const Case cases[] = {
        { HealthStatus::Action::quit("chrome", "Chrome"), "Quit Chrome\u2026" },
        { HealthStatus::Action::inspect("code", "Code"), "Show Code" },
        { HealthStatus::Action::show(Pane::thermals), "Show Thermals" },
        { HealthStatus::Action::stopIdleServers(), "Review\u2026" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The label uses the action's second argument, the name: quit("chrome", "Chrome") gives
        // "Quit Chrome" with an ellipsis. The expected texts hold that ellipsis as UTF-8, hence
        // fromUtf8.
        EXPECT_EQ(StatusBanner::actionLabel(c.action), QString::fromUtf8(c.label));
    }

    StatusBanner banner(true);
    std::vector<HealthStatus::Action> asked;
    // Connected without a context object, the lambda runs inside the click, so asked is filled by
    // the time click() returns.
    QObject::connect(&banner, &StatusBanner::actionRequested,
        [&asked](const HealthStatus::Action& action) { asked.push_back(action); });
    banner.setIssues({ issue(HealthStatus::Level::notice, "Idle", HealthStatus::Action::stopIdleServers()) });
    auto buttons = banner.findChildren<FilledButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Review\u2026"));
    buttons[0]->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], HealthStatus::Action::stopIdleServers());
}

// TearDown also runs after a failed assertion, so a scale set here cannot reach the tests that
// follow in the same process.
class ScaledBannerTest : public testing::Test {
protected:
    void TearDown() override { TextScale::shared().setValue(1.0); }
};

TEST_F(ScaledBannerTest, TextScaleGrowsTheSymbolAndTheCompactIndentButNotTheInsets)
{
    TextScale::shared().setValue(1.25);
    StatusBanner compact(true);
    compact.setIssues({ issue(HealthStatus::Level::notice, "Warm", HealthStatus::Action::show(Pane::thermals)) });
    compact.resize(320, compact.sizeHint().height());
    compact.show();
    auto buttons = compact.findChildren<FilledButton*>();
    ASSERT_EQ(buttons.size(), 1);
    // At a scale of 1.25 the indent of 25 stands for 20 unscaled, while the inset of 10 is left
    // alone. If both grew, the button would start at 12.5 + 25.
    EXPECT_EQ(buttons[0]->mapTo(&compact, QPoint(0, 0)).x(), 10 + 25);

    StatusBanner full(false);
    full.setIssues({ issue(HealthStatus::Level::warning, "Hot") });
    full.resize(400, full.sizeHint().height());
    full.show();
    int symbolSide = 0;
    for (auto label : full.findChildren<QLabel*>()) {
        // Text labels have no pixmap, so the label that has one is the symbol. With none found,
        // symbolSide stays 0 and the check fails.
        if (!label->pixmap().isNull())
            symbolSide = label->width();
    }
    EXPECT_EQ(symbolSide, 25);
}

TEST(StatusBannerTest, QuitFindsItsAppOnlyWhileTheSnapshotHasIt)
{
    AppUsage chrome;
    chrome.identity.id = "chrome";
    chrome.identity.name = "Chrome";
    auto quit = HealthStatus::Action::quit("chrome", "Chrome");
    auto found = StatusBanner::quitCandidate(quit, { chrome });
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->identity.name, "Chrome");
    EXPECT_FALSE(StatusBanner::quitCandidate(quit, {}));
    // The app is in the snapshot, but the action is not a quit, so there is no candidate.
    EXPECT_FALSE(StatusBanner::quitCandidate(HealthStatus::Action::inspect("chrome", "Chrome"), { chrome }));
}

TEST(StatusBannerTest, BackgroundFollowsTheHeadlineLevel)
{
    StatusBanner banner(false);
    // The second issue is the graver one, which shows that the colour comes from the first and not
    // from the worst.
    banner.setIssues({ issue(HealthStatus::Level::notice, "Warm"), issue(HealthStatus::Level::warning, "Hot") });
    QImage image = test::render(banner, { 400, 120 });
    EXPECT_TRUE(test::near(image.pixel(200, 2), 0xFFF4D6));
}

} // namespace
} // namespace tarnel
