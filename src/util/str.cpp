/*
 * Edits and measures text byte by byte, either in place or into buffers that the caller has sized,
 * without allocating or keeping state between calls. The quote-doubling calls all end in one
 * backward in-place expansion, and both blank-cutting calls share one trimming helper. The
 * trimmers differ in what they change: some write a new terminator, some only return a later
 * start, and one does both. The C++ helpers at the end handle fixed-size fields whose text may
 * fill them completely.
 */
#include "util/str.h"

#include "util/ascii.h"
#include "util/c_num.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

constexpr int kStringTruncated = -6108;

/* Blank, tab, CR and LF: the trimming routines' notion of white space. */
inline bool is_white(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* Copies the bytes [b, e) of src without leading and trailing blanks. */
void trunc_blanks(const char* src, size_t n, char* dst, uint32_t* len)
{
    // Finds the kept range [b, e) first and moves it afterwards; memmove lets dst be src itself.
    // For "  ab " b is 2 and e is 4, so 2 bytes move. Text of blanks alone gives k = 0 and an
    // empty dst.
    size_t b = 0;
    size_t e = n;
    while (b < e && src[b] == ' ')
        b++;
    while (e > b && src[e - 1] == ' ')
        e--;
    size_t k = e - b;
    if (dst != nullptr) {
        if (k != 0)
            memmove(dst, src + b, k);
        dst[k] = '\0';
    }
    if (len != nullptr)
        *len = static_cast<uint32_t>(k);
}

// Doubles every q of text in place within cap bytes (see
// utl_process_string_using_quote_n).
int process_quote(char* text, size_t cap, char q)
{
    if (text == nullptr || q == '\0')
        return 0;
    size_t len = strnlen(text, cap);
    if (len == cap)
        return kStringTruncated; /* not terminated within its buffer */
    size_t nq = 0;
    for (size_t i = 0; i < len; i++)
        nq += text[i] == q;
    if (nq == 0)
        return 0;
    // One extra byte per q, and the terminator must fit too: "a'b" has length 3 and one quote, so
    // out is 4 and cap must be at least 5. The test comes before the first write, which keeps the
    // text unchanged on failure.
    size_t out = len + nq;
    if (out + 1 > cap)
        return kStringTruncated;
    /* Work from the end so each byte moves once and no copy is needed. */
    text[out] = '\0';
    size_t w = out;
    // For "a'b" the b goes to index 3, the quote to 2 and its double to 1, then a stays at 0. The
    // write index never falls below the read index, so no unread byte is overwritten.
    for (size_t i = len; i-- > 0;) {
        text[--w] = text[i];
        if (text[i] == q)
            text[--w] = q;
    }
    return 0;
}

} // namespace

extern "C" {

int zvupper(char c)
{
    if (c >= 'a' && c <= 'z')
        return c - 32;
    // The cast gives bytes from 0x80 up a negative result whether or not plain char is signed on
    // the platform.
    return static_cast<signed char>(c);
}

char* zv_strupr(char* s)
{
    if (s == nullptr)
        return nullptr;
    for (char* p = s; *p != '\0'; p++) {
        if (*p >= 'a' && *p <= 'z')
            *p = static_cast<char>(*p - 32);
    }
    return s;
}

int zv_strncmp_ncs(const char* a, const char* b, uint32_t n)
{
    if (n == 0)
        return 0;
    // A null text sorts before any other and equals another null; with n 0 even null against text
    // is equal.
    if (a == nullptr || b == nullptr)
        return a == b ? 0 : (a == nullptr ? -1 : 1);
    return utl_ascii_ncasecmp(a, b, n);
}

uint32_t zv_vsnprintf(char* buf, uint32_t size, const char* fmt, va_list args)
{
    if (size == 0 || buf == nullptr)
        return 0;
    if (fmt == nullptr) {
        buf[0] = '\0';
        return 0;
    }
    size_t lim = size;
    int n = utl_c_vsnprintf(buf, lim, fmt, args);
    // The formatter returns the length the full output would have, so n equal to size already
    // means the last character was lost to the terminator.
    if (n >= 0 && static_cast<uint32_t>(n) < size)
        return static_cast<uint32_t>(n);
    /* Truncated, or the formatter failed part way: whatever is there is
     * cut to size - 1 characters. */
    buf[size - 1] = '\0';
    return size - 1;
}

uint32_t zv_snprintf(char* buf, uint32_t size, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    uint32_t n = zv_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}

uint32_t dup_chr_ex(const char* src, char* dst, char c, char esc)
{
    if (src == nullptr || dst == nullptr)
        return 0;
    uint32_t k = 0;
    for (const char* p = src; *p != '\0'; p++) {
        // The escape goes in front of the character: "a'b" with esc '\' becomes a\'b and returns
        // 4, the terminator not counted.
        if (*p == c)
            dst[k++] = esc;
        dst[k++] = *p;
    }
    dst[k] = '\0';
    return k;
}

uint32_t dup_chr(const char* src, char* dst, char c)
{
    return dup_chr_ex(src, dst, c, c);
}

uint32_t dup_chr_with_length(const char* src, uint32_t len, char* dst, char c)
{
    if (src == nullptr || dst == nullptr)
        return 0;
    uint32_t k = 0;
    // The length alone ends the loop, so NUL bytes inside src are copied like any other.
    for (uint32_t i = 0; i < len; i++) {
        if (src[i] == c)
            dst[k++] = c;
        dst[k++] = src[i];
    }
    return k;
}

int utl_process_string_using_quote_n(char* text, uint32_t cap, char q)
{
    return process_quote(text, cap, q);
}

void* utl_process_string_using_quote(char* text, char q)
{
    /* The caller's buffer has room for the result by contract. */
    process_quote(text, SIZE_MAX, q);
    return nullptr;
}

void* utl_process_string_with_single_quotes(char* text)
{
    return utl_process_string_using_quote(text, '\'');
}

void* utl_process_string_with_double_quotes(char* text)
{
    return utl_process_string_using_quote(text, '"');
}

void utl_str_repeat(const char* src, int n, char* dst)
{
    if (dst == nullptr)
        return;
    // dst is emptied before src is measured, so the two must not share a buffer.
    dst[0] = '\0';
    if (src == nullptr || n <= 0)
        return;
    size_t l = strlen(src);
    char* w = dst;
    for (int i = 0; i < n; i++, w += l)
        memcpy(w, src, l);
    *w = '\0';
}

void utl_trunc_str(const char* src, char* dst, uint32_t* len)
{
    // A null src counts as empty text: dst becomes "" and *len becomes 0.
    trunc_blanks(src == nullptr ? "" : src, src == nullptr ? 0 : strlen(src), dst, len);
}

void utl_trunc_str_ex(const char* src, char* dst, uint32_t n, uint32_t* len)
{
    /* A fixed field may end early with a NUL: the text stops there. */
    trunc_blanks(src == nullptr ? "" : src, src == nullptr ? 0 : strnlen(src, n), dst, len);
}

void utl_trim_space_right(char* begin, char* last)
{
    if (begin == nullptr || last == nullptr)
        return;
    // last points at the final character, not behind it. If that character is text, the terminator
    // lands at last + 1, so that byte must belong to the buffer. The break at begin keeps p from
    // stepping in front of the buffer.
    for (char* p = last; p >= begin; p--) {
        /* A NUL at last (a caller pointing at the terminator) is skipped
         * like white space, so nothing is written past it. */
        if (!is_white(*p) && *p != '\0') {
            p[1] = '\0';
            return;
        }
        if (p == begin)
            break;
    }
    // Only white space was found, or last lies before begin.
    begin[0] = '\0';
}

char* utl_trim_space_left(char* text, uint32_t len)
{
    if (text == nullptr)
        return nullptr;
    uint32_t i = 0;
    while (i < len && is_white(text[i]))
        i++;
    // With white space throughout this is text + len, which the caller must not read without
    // knowing that a byte is there.
    return text + i;
}

char* utl_trim_space_left_2(char* text)
{
    if (text == nullptr)
        return nullptr;
    while (is_white(*text))
        text++;
    return text;
}

void utl_trim_lr_space(char** text)
{
    if (text == nullptr || *text == nullptr)
        return;
    // The caller's pointer is moved past the leading white space, so an allocated buffer needs its
    // original pointer kept for freeing. The text must be writable because its end is cut.
    char* s = utl_trim_space_left_2(*text);
    size_t l = strlen(s);
    while (l > 0 && is_white(s[l - 1]))
        l--;
    s[l] = '\0';
    *text = s;
}

int utl_trim_username(char* text)
{
    if (text == nullptr)
        return 0;
    size_t l = strlen(text);
    while (l > 0 && text[l - 1] == ' ')
        l--;
    text[l] = '\0';
    // The result tells whether anything but blanks was there.
    return l == 0 ? 0 : 1;
}

char* utl_process_space(char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t w = 0;
    bool pending = false; /* a run of blanks was seen after some text */
    for (size_t r = 0; text[r] != '\0'; r++) {
        if (text[r] == ' ') {
            // Blanks are only remembered here and written once more text follows, which drops
            // leading and trailing runs and shrinks inner ones to a single blank: "  a  b "
            // becomes "a b".
            pending = w != 0;
            continue;
        }
        if (pending) {
            text[w++] = ' ';
            pending = false;
        }
        text[w++] = text[r];
    }
    text[w] = '\0';
    return text;
}

int utl_is_space(char c)
{
    return c == ' ' || c == '\t' ? 1 : 0;
}

int utl_check_line_break(const char* text, uint32_t len)
{
    if (text == nullptr)
        return 1;
    // 1 means that no LF lies within len bytes; a CR alone does not count.
    return memchr(text, '\n', len) == nullptr ? 1 : 0;
}

int utl_check_string_suffix(const char* text, const char* suffix)
{
    if (text == nullptr || suffix == nullptr)
        return 0;
    // Measuring up to 257 tells a text of exactly 256 characters, which is accepted, from a longer
    // one, which never matches. An empty suffix does not match either.
    size_t lt = strnlen(text, 257);
    size_t ls = strnlen(suffix, 257);
    if (lt == 0 || ls == 0 || lt > 256 || ls > 256 || lt < ls)
        return 0;
    return memcmp(text + lt - ls, suffix, ls) == 0 ? 1 : 0;
}

int utl_judge_file_postfix_name(const char* name, const char* suffix)
{
    if (name == nullptr || suffix == nullptr)
        return 0;
    size_t ln = strlen(name);
    size_t ls = strlen(suffix);
    // There is no length limit here, and an empty suffix matches every name, unlike in
    // utl_check_string_suffix.
    if (ls > ln)
        return 0;
    return memcmp(name + ln - ls, suffix, ls) == 0 ? 1 : 0;
}

uint32_t utl_get_chr_count(const char* text, uint32_t len, char c)
{
    if (text == nullptr)
        return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < len; i++)
        n += text[i] == c;
    return n;
}

void utl_do_nbytes_xor(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* out)
{
    if (a == nullptr || b == nullptr || out == nullptr)
        return;
    // Only the low byte of n counts: 20 handles 20 bytes, 256 handles none.
    uint32_t k = n & 0xFFu;
    for (uint32_t i = 0; i < k; i++)
        out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

} // extern "C"

namespace rvi::util {

bool terminated_len(const void* text, size_t n, size_t unit, size_t* len)
{
    const auto* p = static_cast<const unsigned char*>(text);
    // An incomplete unit at the end is left out: 5 bytes in units of 2 are treated as 4.
    n -= n % unit;
    for (size_t at = 0; at < n; at += unit) {
        // For two-byte units both bytes must be zero, since one zero byte can be half of an
        // ordinary character.
        if (p[at] != 0 || (unit == 2 && p[at + 1] != 0))
            continue;
        // Everything behind the first zero unit must be zero as well: "ab" and two NULs give
        // length 2, while "a", NUL, "b" gives false and leaves *len unset.
        for (size_t rest = at; rest < n; ++rest)
            if (p[rest] != 0)
                return false;
        *len = at;
        return true;
    }
    *len = n;
    return true;
}

size_t copy_bounded(char* dst, const char* src, size_t cap)
{
    // strnlen stops at cap, so src needs no terminator if it holds cap bytes, and the NUL goes to
    // dst[cap] at the latest.
    size_t n = src != nullptr ? strnlen(src, cap) : 0;
    if (n > 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

} // namespace rvi::util
