#include "ui/kit/DateTexts.h"

#include <QRegularExpression>

namespace tarnel {

QString shortTimeFormat(const QLocale& locale)
{
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}"));
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds);
}

QString shortTimeText(const QTime& time, const QLocale& locale) { return locale.toString(time, shortTimeFormat(locale)); }

QString abbreviatedDateTimeText(const QDateTime& moment, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // The abbreviated form names the month: three letters in place of its number, while a
    // format that names it already keeps its own form.
    static const QRegularExpression monthNumber(QStringLiteral("(?<!M)M{1,2}(?!M)"));
    format.replace(monthNumber, QStringLiteral("MMM"));
    format.replace(QStringLiteral("yy"), QStringLiteral("yyyy")).replace(QStringLiteral("yyyyyyyy"), QStringLiteral("yyyy"));
    return locale.toString(moment, format + QStringLiteral(", ") + shortTimeFormat(locale));
}

QString shortDateTimeText(const QDateTime& moment, const QLocale& locale)
{
    return locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ') + shortTimeText(moment.time(), locale);
}

} // namespace tarnel
