/* Numbers to and from text in the C locale, whatever locale the host process set.
 *
 * The protocol, the server's texts and every file the library reads or writes spell numbers
 * with a '.' before the fraction.  The C library's printf and strtod family follow the process
 * locale (LC_NUMERIC), which belongs to the host: after setlocale(LC_ALL, "") under de_DE.UTF-8
 * "%g" of 1.5 gives "1,5" and strtod stops at the '.' of "1.5".  Everything here formats and
 * reads as the C locale does, through one C locale object made on first use and selected for
 * the calling thread only for the length of the call (uselocale), so the cost is that of the
 * plain call and the host's own setting is back before the call returns. */
#ifndef RVI_UTIL_C_NUM_H
#define RVI_UTIL_C_NUM_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* snprintf and vsnprintf in the C locale: the same result and return value. */
int utl_c_snprintf(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int utl_c_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap) __attribute__((format(printf, 3, 0)));
/* strtod in the C locale. */
double utl_c_strtod(const char* text, char** end);

#ifdef __cplusplus
}

#include <locale.h>

namespace rvi::util {
/* The C locale selected for the calling thread while the object lives, for a run of calls of the
 * printf or scanf family (a console or file print, a scan of a system file); the thread's own
 * selection (most often the process locale) comes back when it ends. */
class CLocaleScope {
  public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    locale_t old_;
};
} // namespace rvi::util
#endif

#endif
