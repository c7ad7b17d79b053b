#include "ui/kit/DateTexts.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

// A session without a language set runs in the C locale, whose short time form has seconds:
// the shortened time leaves them out there too, and the abbreviated date names its month.
TEST(DateTexts, ShortenedTimesHaveNoSecondsInAnyLocale)
{
    struct Case {
        const char* name;
        QLocale locale;
        const char* time;
        const char* abbreviated;
        const char* numeric;
    };
    const Case cases[] = {
        { "C", QLocale::c(), "07:58", "19 Dec 2026, 07:58", "19 Dec 2026 07:58" },
        { "en_GB", QLocale(QLocale::English, QLocale::UnitedKingdom), "07:58", "19/Dec/2026, 07:58", "19/12/2026 07:58" },
        { "sv_SE", QLocale(QLocale::Swedish, QLocale::Sweden), "07:58", "2026-dec.-19, 07:58", "2026-12-19 07:58" },
    };
    const QDateTime moment(QDate(2026, 12, 19), QTime(7, 58, 30));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shortTimeText(moment.time(), c.locale).toStdString(), c.time);
        EXPECT_EQ(abbreviatedDateTimeText(moment, c.locale).toStdString(), c.abbreviated);
        EXPECT_EQ(shortDateTimeText(moment, c.locale).toStdString(), c.numeric);
    }
}

} // namespace
} // namespace tarnel
