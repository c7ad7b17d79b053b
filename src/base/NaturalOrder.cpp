/*
 * Walks both names in step, digit runs as numbers and other bytes singly, and returns at the first
 * difference. If one name runs out, the one with less left comes first.
 */
#include "base/NaturalOrder.h"

#include <cctype>

namespace tarnel {

namespace {

int lowerByte(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

} // namespace

bool naturalLess(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned char ca = a[i], cb = b[j];
        if (std::isdigit(ca) && std::isdigit(cb)) {
            size_t ei = i, ej = j;
            while (ei < a.size() && a[ei] == '0')
                ++ei;
            while (ej < b.size() && b[ej] == '0')
                ++ej;
            size_t di = ei, dj = ej;
            while (di < a.size() && std::isdigit(static_cast<unsigned char>(a[di])))
                ++di;
            while (dj < b.size() && std::isdigit(static_cast<unsigned char>(b[dj])))
                ++dj;
            // With leading zeros skipped, the longer run is the larger number: 9 has one digit and
            // 10 has two. Nothing is converted, so a run of any length cannot overflow.
            if (di - ei != dj - ej)
                return di - ei < dj - ej;
            const int c = a.substr(ei, di - ei).compare(b.substr(ej, dj - ej));
            if (c != 0)
                return c < 0;
            i = di;
            j = dj;
            continue;
        }
        if (lowerByte(ca) != lowerByte(cb))
            return lowerByte(ca) < lowerByte(cb);
        ++i;
        ++j;
    }
    if ((a.size() - i) != (b.size() - j))
        return a.size() - i < b.size() - j;
    // Only case or leading zeros can still differ: "a01" goes before "a1".
    return a < b;
}


} // namespace tarnel
