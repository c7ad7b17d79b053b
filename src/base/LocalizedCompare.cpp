/*
 * Orders two names with an ICU collator that each thread opens at its first comparison and then
 * keeps. Plain byte order decides when there is no collator, when ICU reports an error or when it
 * finds the texts equal.
 */
#include "base/LocalizedCompare.h"

#include <unicode/ucol.h>

#include <memory>

namespace tarnel {
namespace {

struct CollatorClose {
    void operator()(UCollator* c) const { ucol_close(c); }
};

UCollator* collator()
{
    // One per thread: a collator is not safe to share while it compares.
    thread_local std::unique_ptr<UCollator, CollatorClose> held = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open("", &status);
        if (U_FAILURE(status))
            return std::unique_ptr<UCollator, CollatorClose>();
        ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        // Secondary strength ignores case but still tells accents apart.
        ucol_setStrength(c, UCOL_SECONDARY);
        return std::unique_ptr<UCollator, CollatorClose>(c);
    }();
    return held.get();
}

} // namespace

int localizedStandardCompare(std::string_view a, std::string_view b)
{
    if (UCollator* c = collator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = ucol_strcollUTF8(c, a.data(), int32_t(a.size()), b.data(), int32_t(b.size()), &status);
        if (U_SUCCESS(status) && r != UCOL_EQUAL)
            return r == UCOL_LESS ? -1 : 1;
    }
    // Names the collator holds equal, such as "File" and "file", get a fixed order here, so 0
    // means identical bytes.
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace tarnel
