// ASCII case folds and comparisons that no locale of the host changes (see ascii.h).
#include "util/ascii.h"

extern "C" {

int utl_ascii_casecmp(const char* a, const char* b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        const int d = utl_ascii_lower(*x) - utl_ascii_lower(*y);
        // Equal bytes that are both NUL end the loop with 0; if only one text ends, the difference
        // is already nonzero.
        if (d != 0 || *x == 0)
            return d;
    }
}

int utl_ascii_ncasecmp(const char* a, const char* b, size_t n)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    // The count is tested first, so n of 0 reads neither text and gives 0.
    for (; n > 0; --n, ++x, ++y) {
        const int d = utl_ascii_lower(*x) - utl_ascii_lower(*y);
        if (d != 0 || *x == 0)
            return d;
    }
    return 0;
}

char* utl_ascii_casestr(const char* hay, const char* needle)
{
    size_t n = 0;
    while (needle[n] != '\0')
        ++n;
    for (const char* p = hay;; ++p) {
        // Compared before the end test, so an empty needle matches even an empty hay. The
        // comparison stops at hay's NUL and never reads past it.
        if (utl_ascii_ncasecmp(p, needle, n) == 0)
            return const_cast<char*>(p);
        if (*p == '\0')
            return nullptr;
    }
}

} // extern "C"
