/*
 * Writes a time of day with ICU: the locale name picks a formatter, an optional zone is set on it,
 * and the text is returned as UTF-8.
 */
#include "platform/TimeLocale.h"

#include "platform/MeasurementLocale.h"

#include <memory>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace tarnel {

std::string timeLocaleName()
{
    return localeNameOf("LC_TIME");
}

std::string shortTimeText(std::chrono::system_clock::time_point when, std::string_view localeName,
    std::optional<std::string> zone)
{
    // ICU knows locales by language and territory; the codeset and modifier
    // of a POSIX name say nothing about how a time is written.
    std::string name(localeName.substr(0, localeName.find_first_of(".@")));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateFormat> format;
    if (name.empty() || name == "C" || name == "POSIX")
        format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString("HH:mm"), icu::Locale::getRoot(), status);
    else
        format.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, icu::Locale::createCanonical(name.c_str())));
    // The factory signals failure with null, the constructor through status, so both are checked.
    if (!format || U_FAILURE(status))
        return {};
    // The formatter takes ownership of the zone. An unknown zone name does not fail: ICU
    // substitutes a zone that behaves as GMT.
    if (zone)
        format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*zone)));
    // UDate counts milliseconds since the Unix epoch.
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(milliseconds), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace tarnel
