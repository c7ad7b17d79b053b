#include "app/AppModelFixture.h"
#include "ui/apps/AppListCard.h"
#include "ui/apps/AppListFixtures.h"
#include "ui/apps/AppRow.h"
#include "ui/main/MainTestSupport.h"

#include <QGuiApplication>
#include <QProcess>
#include <QStyleHints>
#include <QWindow>

namespace tarnel::test {
namespace {

// These run on a real X server (ctest starts them under xvfb-run); elsewhere they skip.
class UnderX11 : public AppModelFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server";
    }

    // Real pointer clicks through the X server, as a person makes them.
    static bool clickAt(QPoint global, int clicks)
    {
        return QProcess::execute(QStringLiteral("xdotool"),
                   { QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                       QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
                       QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1") })
            == 0;
    }
};

TEST_F(UnderX11, ADoubleClickOpensTheInspectorWithoutTogglingTheRow)
{
    Snapshot snapshot = sample(1);
    snapshot.apps = { app("Editor", { process(501, "editor", 0.5) }) };
    model->setSnapshot(snapshot);
    AppListCard card(*model, *prefs, Metric::cpu);
    card.resize(700, 300);
    card.move(40, 40);
    card.show();
    ASSERT_TRUE(waitFor([&] { return card.windowHandle() && card.windowHandle()->isExposed(); }));
    card.activateWindow();
    AppRow* row = card.appRows().front();
    const QPoint target = row->header()->mapToGlobal(QPoint(row->header()->width() / 2, row->header()->height() / 2));

    ASSERT_TRUE(clickAt(target, 2));
    EXPECT_TRUE(waitFor([&] { return model->inspectedAppID() == std::optional<std::string>("id.Editor"); }));
    // Well past the double-click interval: the row stayed closed.
    waitFor([] { return false; }, QGuiApplication::styleHints()->mouseDoubleClickInterval() + 400);
    EXPECT_FALSE(card.expanded().contains("id.Editor"));

    // One click opens it, once the interval has passed.
    ASSERT_TRUE(clickAt(target, 1));
    EXPECT_TRUE(waitFor([&] { return card.expanded().contains("id.Editor"); }));
}

} // namespace
} // namespace tarnel::test
