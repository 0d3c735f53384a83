// String operations on text in the database character set.
#include "calc/mbs_ops.h"

#include <string.h>

#include <algorithm>

#include "calc/calc_var.h"
#include "calc/mbs_case.h"
#include "calc/mbs_len.h"

using rvi::calc::mb_len_at;
using rvi::calc::mb_len_nul;

namespace {

// Walks text character by character to step, compare, copy, change case and reverse it. Where a
// byte length bounds the text, boundaries come from len_at; on NUL-terminated text they come from
// mb_len_nul. Both rely on the length function selected in zv_mb_char_len_f, so that selection has
// to match the text before a call. len_at may answer more bytes than remain when the last
// character is cut, and callers differ in what they do then: clamp to the end, stop in front of it
// or report it. Length-bounded case changes share convert_case, and the character-wise reversals
// share reverse_chars.
inline uint32_t len_at(const char* p, uint32_t avail)
{
    return static_cast<uint32_t>(mb_len_at(p, avail));
}

// Upper and lower case of an ASCII letter lie 32 apart; other bytes, lead bytes included, come
// back unchanged.
inline char ascii_upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
inline char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Works in place and keeps each character's length, so len stays valid for the caller. Null comes
// back as null.
char* convert_case(char* s, uint32_t len, bool to_upper)
{
    if (!s)
        return s;
    uint32_t off = 0;
    while (off < len) {
        const uint32_t n = len_at(s + off, len - off);
        // A cut last character is left as it is, because mb_case_char would be told of n bytes
        // that are not all present.
        if (n > len - off)
            break;
        if (n == 1) {
            s[off] = to_upper ? ascii_upper(s[off]) : ascii_lower(s[off]);
        } else {
            rvi::calc::mb_case_char(reinterpret_cast<uint8_t*>(s + off), static_cast<int32_t>(n), to_upper);
        }
        off += n;
    }
    return s;
}

// Reverses each multibyte character's bytes, then the whole range, so that
// the characters come out in reverse order and intact.  The caller has
// checked that no character runs past len.
void reverse_chars(char* s, uint32_t len)
{
    uint32_t off = 0;
    while (off < len) {
        // The clamp keeps both the inner reversal and the step within len even when zv_mbsrev
        // passes text whose last character is cut.
        const uint32_t n = std::min(len_at(s + off, len - off), len - off);
        if (n > 1)
            std::reverse(s + off, s + off + n);
        off += n;
    }
    // With a two-byte character AB followed by c, the loop gives BAc and this turns it into cAB,
    // so the character's bytes are in order again.
    std::reverse(s, s + len);
}

} // namespace

extern "C" {

// ------------------------------------------------------------------ stepping
char* zv_mbsinc(const char* p)
{
    // Staying on the NUL makes repeated calls at the end of the text harmless to a caller's loop.
    if (!p || *p == '\0')
        return const_cast<char*>(p);
    return const_cast<char*>(p + mb_len_nul(p));
}

char* zv_mbsinc_ex(const char* p, int avail)
{
    if (!p || avail <= 0)
        return nullptr;
    const uint32_t n = len_at(p, static_cast<uint32_t>(avail));
    // A character that ends exactly at avail also gives null, so stepping from the last character
    // reports the end rather than a pointer to it.
    return n < static_cast<uint32_t>(avail) ? const_cast<char*>(p + n) : nullptr;
}

char* zv_mbsninc(const char* p, uint32_t n)
{
    if (!p)
        return nullptr;
    while (n > 0 && *p != '\0') {
        p += mb_len_nul(p);
        --n;
    }
    return const_cast<char*>(p);
}

char* zv_mbsninc_ex(const char* p, uint32_t len, int n, uint32_t* left)
{
    if (n < 1 || !p) {
        if (left)
            *left = p ? len : 0;
        return const_cast<char*>(p);
    }
    uint32_t off = 0;
    for (int k = 0; k < n; ++k) {
        // Tested before each step, not after, so asking for exactly as many characters as the text
        // holds succeeds with the end position and *left 0.
        if (off >= len) {
            if (left)
                *left = 0;
            return nullptr;
        }
        off += std::min(len_at(p + off, len - off), len - off);
    }
    if (left)
        *left = len - off;
    return const_cast<char*>(p + off);
}

char* zv_mbsninc_count_ex(const char* p, uint32_t len, int skip, int count, uint32_t* bytes)
{
    if (bytes)
        *bytes = 0;
    if (!p || skip < 0)
        return nullptr;
    uint32_t off = 0;
    for (int k = 0; k < skip; ++k) {
        // A skip that lands exactly on the end passes this test and yields the end position with 0
        // bytes; one more character gives null.
        if (off >= len)
            return nullptr;
        off += std::min(len_at(p + off, len - off), len - off);
    }
    uint32_t end = off;
    // A zero or negative count leaves end at off, which reports 0 bytes but still returns the
    // position.
    for (int k = 0; k < count && end < len; ++k)
        end += std::min(len_at(p + end, len - end), len - end);
    if (bytes)
        *bytes = end - off;
    return const_cast<char*>(p + off);
}

int32_t zv_mbget_byte_offset(const char* p, uint32_t len, uint32_t n)
{
    if (n == 0)
        return 0;
    if (!p)
        return -1;
    uint64_t off = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (off >= len)
            return -1;
        // Not clamped, unlike in zv_mbsninc_ex: with len 4, two letters and the first two bytes of
        // a 3-byte character, n = 3 gives 5. The sum is kept in 64 bits so that passing len cannot
        // wrap.
        off += len_at(p + off, len - static_cast<uint32_t>(off));
    }
    return off > 0x7FFFFFFF ? -1 : static_cast<int32_t>(off);
}

int32_t zv_char_start(const char* s, uint32_t len, uint32_t off, int32_t* acc)
{
    uint32_t o = 0;
    if (s) {
        while (o < len) {
            if (o == off)
                return 1;
            const uint32_t next = o + len_at(s + o, len - o);
            // The character at o covers off, so off lies inside it. For a 3-byte character at 4
            // and off 5, *acc grows by 7, or by len if the text ends sooner.
            if (next > off) {
                if (acc)
                    *acc += static_cast<int32_t>(std::min(next, len));
                return 0;
            }
            o = next;
        }
    }
    // Reached for null text and for an off at or past len. *acc is added to, not set, so the
    // caller has to initialise it.
    if (acc)
        *acc += static_cast<int32_t>(len);
    return 0;
}

int32_t zv_translate_from_str_has_mb(const char* s, uint32_t len)
{
    if (!s)
        return 0;
    // Moves by single bytes and not by characters, so trail bytes are tested as lead bytes too.
    for (uint32_t i = 0; i < len; ++i)
        if (mb_len_at(s + i, len - i) >= 2)
            return 1;
    return 0;
}

int32_t label_check_compose_name_valid(const char* name)
{
    if (!name)
        return 0;
    while (*name != '\0') {
        const int32_t n = mb_len_nul(name);
        // The length test keeps a separator byte inside a longer character from counting. An empty
        // name passes the check.
        if (n == 1 && (*name == ',' || *name == ':'))
            return 0;
        name += n;
    }
    return 1;
}

// ------------------------------------------------------------------ comparison
int zv_mbsncmp(const char* a, const char* b, uint32_t n)
{
    if (n == 0 || !a || !b)
        return 0;
    for (uint32_t k = 0; k < n; ++k) {
        // When both texts end together this is 0; when only a ends it is negative, so the shorter
        // text sorts first.
        if (*a == '\0')
            return -static_cast<uint8_t>(*b);
        // The length stops short of a's NUL, so the bytes compared from a are nonzero. If b ends
        // first, its NUL differs and the loop returns before reading beyond it.
        const int32_t cl = mb_len_nul(a);
        for (int32_t i = 0; i < cl; ++i) {
            const uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
            if (x != y)
                return x - y;
        }
        a += cl;
        b += cl;
    }
    return 0;
}

int zv_mbsncmp_ex(const char* a, uint32_t alen, const char* b, uint32_t blen, uint32_t n)
{
    if (n == 0)
        return 0;
    // A null text is treated as empty, whatever length came with it.
    if (!a)
        alen = 0;
    if (!b)
        blen = 0;
    // One offset serves both texts, since all bytes before it have compared equal.
    uint32_t off = 0;
    // Past the end of one text: the one that goes on sorts after.
    auto end_order = [&] { return static_cast<int>(off < alen) - static_cast<int>(off < blen); };
    for (uint32_t k = 0; k < n; ++k) {
        if (off >= alen || off >= blen)
            return end_order();
        const uint32_t end = off + len_at(a + off, alen - off);
        for (; off < end; ++off) {
            // Checked for each byte because a character measured in a may run past the end of
            // either text.
            if (off >= alen || off >= blen)
                return end_order();
            const uint8_t x = static_cast<uint8_t>(a[off]), y = static_cast<uint8_t>(b[off]);
            if (x != y)
                return x - y;
        }
    }
    return 0;
}

int zv_memrcmp(const char* a, uint32_t alen, const char* b, uint32_t n)
{
    if (n == 0)
        return 0;
    if (!a || !b || n > alen)
        return 1;
    // b is the first operand, so a positive result means that b sorts after the tail of a.
    return memcmp(b, a + (alen - n), n);
}

// ------------------------------------------------------------------ copying
char* zv_mbscpy(char* dst, const char* src)
{
    return strcpy(dst, src);
}

char* zv_mbsncpy(char* dst, const char* src, uint32_t n)
{
    if (!dst)
        return dst;
    uint32_t off = 0;
    if (src) {
        // The limit is tested only between characters. With n = 4 and 3-byte characters, 6 bytes
        // are copied and the NUL goes to dst[6], so dst needs room beyond n.
        while (off < n && src[off] != '\0') {
            const int32_t cl = mb_len_nul(src + off);
            memcpy(dst + off, src + off, static_cast<size_t>(cl));
            off += static_cast<uint32_t>(cl);
        }
    }
    dst[off] = '\0';
    return dst;
}

int32_t zv_mbcpy_chars(const char* src, uint32_t src_len, uint32_t n, char* dst, uint32_t dst_cap,
                       uint32_t* bytes, uint32_t* chars)
{
    uint32_t off = 0, k = 0;
    if (src) {
        while (k < n && off < src_len) {
            const uint32_t cl = len_at(src + off, src_len - off);
            // off never exceeds src_len or dst_cap, because each step is accepted only after this
            // test; the subtractions therefore cannot wrap.
            if (cl > src_len - off || cl > dst_cap - off)
                break;
            off += cl;
            ++k;
        }
        // The accepted characters are contiguous, so one copy at the end suffices. With a null dst
        // the call just measures, still under dst_cap.
        if (dst && off)
            memcpy(dst, src, off);
    }
    if (bytes)
        *bytes = off;
    if (chars)
        *chars = k;
    return k == n ? 1 : 0;
}

int32_t zv_mbgetstr_end(const char* src, uint32_t len, int n, char* dst, int32_t* bytes, int32_t* cut)
{
    uint32_t taken = 0, k = 0;
    if (cut)
        *cut = 0;
    if (src && dst && n > 0) {
        while (k < static_cast<uint32_t>(n)) {
            // Each character already taken is charged one extra unit. With len 10 and 3-byte
            // characters, used runs 0, 4, 8; the third would need 11, so 2 characters are copied
            // and *cut is 2.
            const uint32_t used = taken + k;
            if (used >= len)
                break;
            const uint32_t cl = len_at(src + taken, len - taken);
            if (static_cast<uint64_t>(used) + cl > len) {
                if (cut)
                    *cut = static_cast<int32_t>(len - used);
                break;
            }
            memcpy(dst + taken, src + taken, cl);
            taken += cl;
            ++k;
        }
    }
    if (bytes)
        *bytes = static_cast<int32_t>(taken);
    return static_cast<int32_t>(k);
}

int32_t zv_mbsubstr_end(const char* src, uint32_t len, int skip, int n, char* dst, uint32_t* dst_len,
                        int32_t* cut)
{
    if (cut)
        *cut = 0;
    if (!src || !dst || !dst_len)
        return 0;
    uint32_t off = 0;
    // Text that ends during the skip is no error: nothing is copied and *cut stays 0. A negative
    // skip skips nothing.
    for (int k = 0; k < skip && off < len; ++k) {
        const uint32_t cl = len_at(src + off, len - off);
        if (cl > len - off) {
            if (cut)
                *cut = 1;
            return 0;
        }
        off += cl;
    }
    int32_t copied = 0;
    while (copied < n && off < len) {
        const uint32_t cl = len_at(src + off, len - off);
        if (cl > len - off) {
            if (cut)
                *cut = 1;
            break;
        }
        // *dst_len is both input and output: the caller sets it to the bytes already in dst and
        // provides room for what is appended.
        memcpy(dst + *dst_len, src + off, cl);
        *dst_len += cl;
        off += cl;
        ++copied;
    }
    return copied;
}

// ------------------------------------------------------------------ case
char* zv_mbslwr(char* s)
{
    if (!s)
        return s;
    char* p = s;
    while (*p != '\0') {
        // Longer characters are stepped over unchanged here, whereas zv_mbslower_ex hands them to
        // mb_case_char.
        const int32_t n = mb_len_nul(p);
        if (n == 1)
            *p = ascii_lower(*p);
        p += n;
    }
    return s;
}

char* zv_mbsupr(char* s)
{
    if (!s)
        return s;
    return zv_mbsupper_ex(s, static_cast<uint32_t>(strlen(s)));
}

char* zv_mbsupper_ex(char* s, uint32_t len)
{
    return convert_case(s, len, true);
}
char* zv_mbslower_ex(char* s, uint32_t len)
{
    return convert_case(s, len, false);
}

// ------------------------------------------------------------------ reversal
char* zv_mbsrev(char* s)
{
    if (!s)
        return s;
    // A last character cut by the NUL is reversed with the bytes it has.
    reverse_chars(s, static_cast<uint32_t>(strlen(s)));
    return s;
}

char* zv_mbsrev_ex(char* s, uint32_t len)
{
    if (!s)
        return nullptr;
    uint32_t chars = 0, bytes = 0;
    // Validation comes before the first write, so a failure leaves the text untouched.
    if (zv_mbget_valid_chars(s, len, &chars, &bytes) != 0)
        return nullptr;
    reverse_chars(s, len);
    return s;
}

int32_t zv_mbsrev_with_compatible_mode(char* s, uint32_t len)
{
    // In this mode bytes are swapped without regard to characters, so multibyte ones do not stay
    // intact. Null s gives 0 here but the error code in the other mode.
    if (global_calc_var.compat_mode == CALC_COMPAT_BYTE_REVERSE) {
        if (s)
            std::reverse(s, s + len);
        return 0;
    }
    return zv_mbsrev_ex(s, len) ? 0 : MBS_ERR_REVERSE_CUT;
}

} // extern "C"
