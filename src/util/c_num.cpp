// Numbers to and from text in the C locale (see c_num.h).
#include "util/c_num.h"

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// Made once; never freed (the C locale object of the C library is static, and freeing another
// at unload could race a thread still formatting).  Null only if the C library cannot make it,
// and then the calls below run in whatever locale the thread has.
locale_t c_locale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Selects the C locale for the calling thread; returns what to put back (0: nothing to undo).
inline locale_t enter()
{
    const locale_t c = c_locale();
    return c != static_cast<locale_t>(0) ? uselocale(c) : static_cast<locale_t>(0);
}

inline void leave(locale_t old)
{
    if (old != static_cast<locale_t>(0))
        uselocale(old);
}

} // namespace

extern "C" {

int utl_c_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap)
{
    const locale_t old = enter();
    const int n = vsnprintf(buf, size, fmt, ap);
    leave(old);
    return n;
}

int utl_c_snprintf(char* buf, size_t size, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = utl_c_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

double utl_c_strtod(const char* text, char** end)
{
    const locale_t c = c_locale();
    return c != static_cast<locale_t>(0) ? strtod_l(text, end, c) : strtod(text, end);
}

} // extern "C"

namespace rvi::util {

CLocaleScope::CLocaleScope() : old_(enter()) {}

CLocaleScope::~CLocaleScope()
{
    leave(old_);
}

} // namespace rvi::util
