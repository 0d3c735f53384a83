/* Small byte-wise text routines: ASCII case, bounded formatting, character
 * doubling for quoting, trimming, suffix and line-break tests, counting and
 * XOR, and the bounded copy of fixed text fields.  Nothing here knows about
 * multibyte characters.
 *
 * Three notions of white space exist and are not interchangeable:
 *   - blank and tab: utl_is_space (configuration readers);
 *   - blank, tab, CR and LF: the utl_trim_space_* routines and
 *     utl_trim_lr_space;
 *   - blank alone: utl_trunc_str*, utl_trim_username, utl_process_space. */
#ifndef RVI_UTIL_STR_H
#define RVI_UTIL_STR_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies n bytes without a call for the short lengths of per-value texts (a few overlapping
 * moves that read and write nothing outside the n bytes); memcpy for the rest.  n 0 touches
 * neither pointer (either may be null). */
static inline void utl_copy_short(char* dst, const char* src, size_t n)
{
    if (n >= 16 && n <= 32) {
        memcpy(dst, src, 16);
        memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8 && n < 16) {
        memcpy(dst, src, 8);
        memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        memcpy(dst, src, 4);
        memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 0) {
        memcpy(dst, src, n);
    }
}

int zvupper(char c);
char* zv_strupr(char* s);
int zv_strncmp_ncs(const char* a, const char* b, uint32_t n);

/* Return the number of characters actually stored (never the length the
 * output would have had); 0 when size is 0. */
uint32_t zv_snprintf(char* buf, uint32_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
uint32_t zv_vsnprintf(char* buf, uint32_t size, const char* fmt, va_list args)
    __attribute__((format(printf, 3, 0)));

/* dst needs 2 * strlen(src) + 1 bytes. */
uint32_t dup_chr(const char* src, char* dst, char c);
uint32_t dup_chr_ex(const char* src, char* dst, char c, char esc);
/* No terminating NUL; dst needs 2 * len bytes. */
uint32_t dup_chr_with_length(const char* src, uint32_t len, char* dst, char c);

/* Doubles every q of the NUL-terminated text in place; the buffer holding
 * text must have room for the result (its length plus the number of q,
 * and the terminator).  Returns null, as there is nothing else to tell. */
void* utl_process_string_using_quote(char* text, char q);
void* utl_process_string_with_single_quotes(char* text);
void* utl_process_string_with_double_quotes(char* text);
/* The same within a buffer of cap bytes: 0 when done (also when there is
 * no q or text is null), -6108 when the result and its NUL do not fit in
 * cap bytes or text is not terminated within them; text is then unchanged. */
int utl_process_string_using_quote_n(char* text, uint32_t cap, char q);

/* dst needs n * strlen(src) + 1 bytes. */
void utl_str_repeat(const char* src, int n, char* dst);

void utl_trunc_str(const char* src, char* dst, uint32_t* len);
void utl_trunc_str_ex(const char* src, char* dst, uint32_t n, uint32_t* len);
void utl_trim_space_right(char* begin, char* last);
char* utl_trim_space_left(char* text, uint32_t len);
char* utl_trim_space_left_2(char* text);
void utl_trim_lr_space(char** text);
int utl_trim_username(char* text);
char* utl_process_space(char* text);

int utl_is_space(char c);
int utl_check_line_break(const char* text, uint32_t len);
int utl_check_string_suffix(const char* text, const char* suffix);
int utl_judge_file_postfix_name(const char* name, const char* suffix);
uint32_t utl_get_chr_count(const char* text, uint32_t len, char c);
void utl_do_nbytes_xor(const uint8_t* a, const uint8_t* b, uint32_t n, uint8_t* out);

#ifdef __cplusplus
}

#include <stddef.h>

namespace rvi::util {
/* N bytes on the stack that hold a secret (an encoded password, a signature over one) for the
 * length of a scope: wiped when the scope ends, whichever way it ends. */
template <size_t N> struct wiped_bytes {
    wiped_bytes() = default;
    ~wiped_bytes() { explicit_bzero(bytes, N); }
    wiped_bytes(const wiped_bytes&) = delete;
    wiped_bytes& operator=(const wiped_bytes&) = delete;
    uint8_t bytes[N];
};
/* The bounded copy of the configuration records: at most cap characters of src (null:
 * none) into dst, which holds cap + 1 bytes, always terminated; a longer text is cut.
 * Returns the number of characters copied. */
size_t copy_bounded(char* dst, const char* src, size_t cap);
/* The length of a text given by length that goes on as a terminated one: n bytes of units of
 * unit bytes (1 or 2) whose zero units at the end only end it.  *len gets the bytes before the
 * first zero unit; false when a zero unit has text behind it (the text would be cut there). */
bool terminated_len(const void* text, size_t n, size_t unit, size_t* len);
} // namespace rvi::util
#endif

#endif
