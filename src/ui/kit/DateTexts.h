#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tarnel {

// Dates and times as the user's locale writes them. The shortened time has hours and minutes
// only, also in the C locale (a session without a language set), whose short time form has
// seconds too.

// The locale's short time format without its seconds: "HH:mm", "h:mm AP".
QString shortTimeFormat(const QLocale& locale = QLocale());
// The time of day, shortened: "07:58", "7:58 AM".
QString shortTimeText(const QTime& time, const QLocale& locale = QLocale());
// The date abbreviated, its month named in short, and the time shortened: "19 Dec 2026, 07:58".
QString abbreviatedDateTimeText(const QDateTime& moment, const QLocale& locale = QLocale());
// The locale's short date and the time shortened: "19/12/2026 07:58".
QString shortDateTimeText(const QDateTime& moment, const QLocale& locale = QLocale());

} // namespace tarnel
