/* ASCII letters, digits and blanks, whatever locale the host process set.
 *
 * Keywords, names, option words, host names and file suffixes are compared and classified here
 * rather than with the C library's strcasecmp, toupper or isalpha: those follow the process
 * locale, which belongs to the host.  Under tr_TR.UTF-8 the C library folds 'i' to nothing but
 * itself (its capital is U+0130), so "insert" would no longer equal "INSERT"; under a one-byte
 * locale bytes above 127 may count as letters.  Here only A-Z and a-z are letters and fold to
 * each other, every other byte stands for itself.
 *
 * The comparisons answer as strcasecmp and strncasecmp do in the C locale: the difference of
 * the first two bytes (as unsigned char, letters in lower case) that differ. */
#ifndef RVI_UTIL_ASCII_H
#define RVI_UTIL_ASCII_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

static inline int utl_ascii_is_upper(int c)
{
    return c >= 'A' && c <= 'Z';
}
static inline int utl_ascii_is_lower(int c)
{
    return c >= 'a' && c <= 'z';
}
static inline int utl_ascii_is_alpha(int c)
{
    return utl_ascii_is_upper(c) || utl_ascii_is_lower(c);
}
static inline int utl_ascii_is_digit(int c)
{
    return c >= '0' && c <= '9';
}
static inline int utl_ascii_is_alnum(int c)
{
    return utl_ascii_is_alpha(c) || utl_ascii_is_digit(c);
}
static inline int utl_ascii_is_xdigit(int c)
{
    return utl_ascii_is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
/* Blank, tab, LF, VT, FF and CR: the C locale's white space. */
static inline int utl_ascii_is_space(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
/* The letter in upper (lower) case; any other value as it is. */
static inline int utl_ascii_upper(int c)
{
    return utl_ascii_is_lower(c) ? c - ('a' - 'A') : c;
}
static inline int utl_ascii_lower(int c)
{
    return utl_ascii_is_upper(c) ? c + ('a' - 'A') : c;
}

int utl_ascii_casecmp(const char* a, const char* b);
int utl_ascii_ncasecmp(const char* a, const char* b, size_t n);
/* The first place in hay where needle stands without regard to ASCII case, or null; an empty
 * needle stands at hay. */
char* utl_ascii_casestr(const char* hay, const char* needle);

#ifdef __cplusplus
}

#include <string_view>

namespace rvi::util {
/* The two texts are equal without regard to ASCII case. */
inline bool same_ascii_ci(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && (a.empty() || utl_ascii_ncasecmp(a.data(), b.data(), a.size()) == 0);
}
} // namespace rvi::util
#endif

#endif
