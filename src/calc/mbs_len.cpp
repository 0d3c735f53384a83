// Character lengths per database character set, the counters built on them,
// the selection of the per-set functions and the case tables.
#include "calc/mbs_len.h"

#include <string.h>

#include "calc/calc_var.h"
#include "calc/mbs_case.h"
#include "text/charset.h"
#include "util/str.h"

namespace {

// Returns the byte unsigned: where plain char is signed, a lead byte such as 0xE4 would read as
// negative and fail the range tests below.
inline uint8_t ub(const char* p, uint32_t i)
{
    return static_cast<uint8_t>(p[i]);
}

int byte_cmp(const char* a, const char* b, uint32_t n)
{
    // memcmp must not be handed a null pointer even for zero bytes, so an empty comparison is
    // answered here as equal.
    return n ? memcmp(a, b, n) : 0;
}

int ncs_cmp(const char* a, const char* b, uint32_t n)
{
    // zv_mbsncmp_ncs takes a signed length and calls anything below 1 equal, so a length above
    // 0x7FFFFFFF is clamped instead of turning negative. Bytes beyond the clamp are not compared.
    return zv_mbsncmp_ncs(a, b, n > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(n));
}

int ascii_ncs_cmp(const char* a, const char* b, uint32_t n)
{
    return zv_strncmp_ncs(a, b, n);
}

// Whole characters of a text in one of the three sets, by the shared width
// rules of the code-page layer.
uint32_t count_end(int32_t code_page, const char* p, uint32_t len, int32_t* cut)
{
    uint32_t chars = 0, bytes = 0;
    zv_get_valid_chars(p, len, code_page, &chars, &bytes);
    // The bytes left after the last whole character: if counting stops at byte 6 of 7, cut
    // receives 1. Callers that don't need it pass null.
    if (cut)
        *cut = static_cast<int32_t>(len - bytes);
    return chars;
}

uint32_t count_ex(int32_t code_page, const char* p, uint32_t len)
{
    uint32_t chars = 0, bytes = 0;
    zv_get_valid_chars(p, len, code_page, &chars, &bytes);
    // An incomplete tail counts as one more character, however many bytes it has: 2 characters in
    // 6 of 8 bytes give 3.
    return chars + (bytes < len ? 1 : 0);
}

// Table initialisers, expanded at compile time so that the tables are
// right before any selection has run.
#define MBS_T4(F, b) F(b), F((b) + 1), F((b) + 2), F((b) + 3)
#define MBS_T16(F, b) MBS_T4(F, b), MBS_T4(F, (b) + 4), MBS_T4(F, (b) + 8), MBS_T4(F, (b) + 12)
#define MBS_T64(F, b) MBS_T16(F, b), MBS_T16(F, (b) + 16), MBS_T16(F, (b) + 32), MBS_T16(F, (b) + 48)
// Expands to F(0), F(1) .. F(255) in order, so entry i of a table is F(i).
#define MBS_T256(F) MBS_T64(F, 0), MBS_T64(F, 64), MBS_T64(F, 128), MBS_T64(F, 192)

// Lower-cases ASCII letters only ('A' 65 becomes 97). Bytes from 0x80 up map to themselves, so
// lead and trail bytes stay distinct.
constexpr uint8_t ncs_of(int c)
{
    return static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}
// Marks the GB18030 lead bytes whose rows hold full-width Latin (0xA3), Greek (0xA6) and Cyrillic
// (0xA7) letters. One table serves both directions, because both cases of a letter share the lead
// byte.
constexpr uint8_t gb_mark_of(int c)
{
    return c == 0xA3 || c == 0xA6 || c == 0xA7;
}
// Lead bytes under which mb_case_char finds lower-case letters to raise: 0xCE and 0xCF for Greek,
// 0xD0 and 0xD1 for Cyrillic.
constexpr uint8_t utf8_upper_mark_of(int c)
{
    return c >= 0xCE && c <= 0xD1;
}
// The capitals that mb_case_char lowers all sit under 0xCE and 0xD0, so this set is smaller than
// the one for raising.
constexpr uint8_t utf8_lower_mark_of(int c)
{
    return c == 0xCE || c == 0xD0;
}

} // namespace

namespace rvi::calc {

// Works by shifting the trail byte by a fixed distance per letter range and changing the lead byte
// where the two cases lie under different leads. The byte length never changes, so the caller's
// buffer always suffices, and a false return leaves the bytes untouched.
bool mb_case_char(uint8_t* c, int32_t len, bool to_upper)
{
    if (global_calc_var.mb_case_fold != 1)
        return false;
    const int32_t set = global_calc_var.char_code;
    if (set == CALC_CHARSET_UTF8) {
        if (len == 2) {
            const uint8_t c0 = c[0], c1 = c[1];
            if (to_upper) {
                // The table rejects most lead bytes at once; the ranges below then decide on the
                // trail byte, since a marked lead also covers characters that are not converted.
                if (!mbs_upper_mark_utf8[c0])
                    return false;
                if (c0 == 0xCE && c1 >= 0xB1 && c1 <= 0xBF) {
                    // Alpha to omicron keep their lead byte: CE B1 becomes CE 91.
                    c[1] = c1 - 0x20;
                } else if (c0 == 0xCF && c1 >= 0x80 && c1 <= 0x89) {
                    // From pi on, the lower-case letters lie under the next lead byte, so the lead
                    // goes back by one while the trail rises: CF 80 becomes CE A0.
                    c[0] = 0xCE;
                    c[1] = c1 + 0x20;
                } else if (c0 == 0xD0 && c1 >= 0xB0 && c1 <= 0xBF) {
                    // The first sixteen Cyrillic small letters share the lead of their capitals:
                    // D0 B0 becomes D0 90.
                    c[1] = c1 - 0x20;
                } else if (c0 == 0xD1 && c1 >= 0x80 && c1 <= 0x8F) {
                    // The other sixteen cross a lead byte: D1 80 becomes D0 A0.
                    c[0] = 0xD0;
                    c[1] = c1 + 0x20;
                } else if (c0 == 0xD1 && c1 == 0x91) {
                    // Cyrillic io stands outside the alphabet's run in Unicode, so no range shift
                    // reaches it and the pair is written out: D1 91 becomes D0 81.
                    c[0] = 0xD0;
                    c[1] = 0x81;
                } else {
                    // Accented Greek letters such as CE AC end here and stay as they are.
                    return false;
                }
            } else {
                if (!mbs_lower_mark_utf8[c0])
                    return false;
                if (c0 == 0xCE && c1 >= 0x91 && c1 <= 0x9F) {
                    c[1] = c1 + 0x20;
                } else if (c0 == 0xCE && c1 >= 0xA0 && c1 <= 0xA9) {
                    // Reverse of the pi case above: CE A0 becomes CF 80.
                    c[0] = 0xCF;
                    c[1] = c1 - 0x20;
                } else if (c0 == 0xD0 && c1 >= 0x90 && c1 <= 0x9F) {
                    c[1] = c1 + 0x20;
                } else if (c0 == 0xD0 && c1 >= 0xA0 && c1 <= 0xAF) {
                    // Reverse of the second Cyrillic half: D0 A0 becomes D1 80.
                    c[0] = 0xD1;
                    c[1] = c1 - 0x20;
                } else if (c0 == 0xD0 && c1 == 0x81) {
                    c[0] = 0xD1;
                    c[1] = 0x91;
                } else {
                    return false;
                }
            }
            return true;
        }
        // Full-width Latin letters take three bytes. Small letters are EF BD 81..9A and capitals
        // EF BC A1..BA, so the middle byte changes along with the last.
        if (len == 3 && c[0] == 0xEF) {
            if (to_upper && c[1] == 0xBD && c[2] >= 0x81 && c[2] <= 0x9A) {
                c[1] = 0xBC;
                // For the small letter a, 0x81 + 0x20 = 0xA1, giving EF BC A1.
                c[2] = static_cast<uint8_t>(c[2] + 0x20);
                return true;
            }
            if (!to_upper && c[1] == 0xBC && c[2] >= 0xA1 && c[2] <= 0xBA) {
                c[1] = 0xBD;
                c[2] = static_cast<uint8_t>(c[2] - 0x20);
                return true;
            }
        }
        return false;
    }
    // Only two-byte GB18030 characters go further; the Korean set and four-byte GB18030 characters
    // are never converted.
    if (set != CALC_CHARSET_GB18030 || len != 2 || !mbs_ul_mark_gb18030[c[0]])
        return false;
    const uint8_t c0 = c[0], c1 = c[1];
    if (to_upper) {
        // Latin and Greek cases lie 0x20 apart, Cyrillic 0x30: A7 D1 becomes A7 A1. The Cyrillic
        // row holds all 33 letters in one run, io included, so it needs no separate case as in
        // UTF-8.
        if (c0 == 0xA3 && c1 >= 0xE1 && c1 <= 0xFA)
            c[1] = c1 - 0x20;
        else if (c0 == 0xA6 && c1 >= 0xC1 && c1 <= 0xD8)
            c[1] = c1 - 0x20;
        else if (c0 == 0xA7 && c1 >= 0xD1 && c1 <= 0xF1)
            c[1] = c1 - 0x30;
        else
            return false;
    } else {
        if (c0 == 0xA3 && c1 >= 0xC1 && c1 <= 0xDA)
            c[1] = c1 + 0x20;
        else if (c0 == 0xA6 && c1 >= 0xA1 && c1 <= 0xB8)
            c[1] = c1 + 0x20;
        else if (c0 == 0xA7 && c1 >= 0xA1 && c1 <= 0xC1)
            c[1] = c1 + 0x30;
        else
            return false;
    }
    return true;
}

} // namespace rvi::calc

using rvi::calc::mb_len_at;

extern "C" {

// ------------------------------------------------------------------ tables
uint8_t mbs_ncs_map[256] = {MBS_T256(ncs_of)};
uint8_t mbs_ul_mark_gb18030[256] = {MBS_T256(gb_mark_of)};
uint8_t mbs_upper_mark_utf8[256] = {MBS_T256(utf8_upper_mark_of)};
uint8_t mbs_lower_mark_utf8[256] = {MBS_T256(utf8_lower_mark_of)};

// ------------------------------------------------------------------ pointers
namespace {

// The functions that zv_init_mb_char_fun switches together for one character set. The rows below
// are filled by position, and rev2 and rev3 have the same type, so swapping those two would still
// compile.
struct SetFns {
    mb_char_len_fn len;
    mb_reverse_fn rev;
    mb_reverse2_fn rev2;
    mb_reverse2_fn rev3;
    mb_strlen_end_fn end;
    mb_strlen_ex_fn ex;
};

const SetFns kGb18030Fns = {zv_gb18030_char_len,
                            char_none_unicode_get_alen_reverse,
                            char_none_unicode_get_alen_reverse2,
                            char_none_unicode_get_alen_reverse3,
                            zv_gb18030_mbstrlen_end,
                            zv_gb18030_mbstrlen_ex};
const SetFns kUtf8Fns = {zv_utf8_char_len,
                         char_utf8_get_alen_reverse,
                         char_utf8_get_alen_reverse2,
                         char_utf8_get_alen_reverse3,
                         zv_utf8_mbstrlen_end,
                         zv_utf8_mbstrlen_ex};
// Shares the reverse functions with GB18030: they scan forward by character length instead of
// relying on a byte pattern of one set.
const SetFns kKoreanFns = {zv_korean_char_len,
                           char_none_unicode_get_alen_reverse,
                           char_none_unicode_get_alen_reverse2,
                           char_none_unicode_get_alen_reverse3,
                           zv_korean_mbstrlen_end,
                           zv_korean_mbstrlen_ex};

} // namespace

// The GB18030 set, as the built-in settings name it.
mb_char_len_fn zv_mb_char_len_f = zv_gb18030_char_len;
mb_char_len_ex_fn zv_mb_char_len_f_ex = zv_gb18030_char_len_ex;
mb_strlen_end_fn zv_mbstrlen_end_f = zv_gb18030_mbstrlen_end;
mb_strlen_ex_fn zv_mbstrlen_ex_f = zv_gb18030_mbstrlen_ex;
mb_reverse_fn char_get_alen_reverse_f = char_none_unicode_get_alen_reverse;
mb_reverse2_fn char_get_alen_reverse2_f = char_none_unicode_get_alen_reverse2;
mb_reverse2_fn char_get_alen_reverse3_f = char_none_unicode_get_alen_reverse3;
// Until zv_init_mb_char_fun runs, comparison is by plain bytes and thus case-sensitive.
mb_ncmp_fn zv_mbsncmp_fun = byte_cmp;

// Writes the same values as the compile-time initialisers, so running it again restores the tables
// and changes nothing else.
void zv_mbs_ncs_map_init(void)
{
    for (int c = 0; c < 256; ++c) {
        mbs_ncs_map[c] = ncs_of(c);
        mbs_ul_mark_gb18030[c] = gb_mark_of(c);
        mbs_upper_mark_utf8[c] = utf8_upper_mark_of(c);
        mbs_lower_mark_utf8[c] = utf8_lower_mark_of(c);
    }
}

// Copies the settings into the pointers. A later change of char_code, case_sensitive or
// mb_case_fold reaches the pointers only when this runs again, whereas mb_case_char reads the
// settings at each call. zv_mb_char_len_f_ex is not set here: zv_init_mb_char_fun_ex must run too,
// or the bounded length function may belong to another set.
void zv_init_mb_char_fun(void)
{
    const calc_var& v = global_calc_var;
    // Any code other than GB18030 and UTF-8 selects the Korean functions.
    const SetFns& f = v.char_code == CALC_CHARSET_GB18030 ? kGb18030Fns
                      : v.char_code == CALC_CHARSET_UTF8  ? kUtf8Fns
                                                          : kKoreanFns;
    zv_mb_char_len_f = f.len;
    char_get_alen_reverse_f = f.rev;
    char_get_alen_reverse2_f = f.rev2;
    char_get_alen_reverse3_f = f.rev3;
    zv_mbstrlen_end_f = f.end;
    zv_mbstrlen_ex_f = f.ex;
    // GB18030 always folds multibyte letters when comparing without case;
    // the other sets only when multibyte folding is on.
    if (v.case_sensitive)
        zv_mbsncmp_fun = byte_cmp;
    else if (v.char_code == CALC_CHARSET_GB18030 || v.mb_case_fold)
        zv_mbsncmp_fun = ncs_cmp;
    else
        zv_mbsncmp_fun = ascii_ncs_cmp;
    zv_mbs_ncs_map_init();
}

void zv_init_mb_char_fun_ex(void)
{
    const int32_t set = global_calc_var.char_code;
    zv_mb_char_len_f_ex = set == CALC_CHARSET_UTF8      ? zv_utf8_char_len_ex
                          : set == CALC_CHARSET_GB18030 ? zv_gb18030_char_len_ex
                                                        : zv_korean_char_len_ex;
}

// ------------------------------------------------------------------ per set
int32_t zv_utf8_char_len(const char* p)
{
    return encoding_mblen(PG_UTF8, p, 0);
}
int32_t zv_gb18030_char_len(const char* p)
{
    return encoding_mblen(PG_GB18030, p, 0);
}
int32_t zv_korean_char_len(const char* p)
{
    return encoding_mblen(PG_EUC_KR, p, 0);
}

// Judges by the lead byte alone and does not check the continuation bytes. Returns -1 when the
// character needs more than avail bytes: 0xE4 announces 3, so with avail 2 the result is -1.
int32_t zv_utf8_char_len_ex(const char* p, uint32_t avail)
{
    if (avail == 0 || !p)
        return -1;
    const uint8_t b = ub(p, 0);
    int32_t n;
    if (b < 0x80)
        n = 1;
    else if ((b & 0xE0) == 0xC0)
        n = 2;
    else if ((b & 0xF0) == 0xE0)
        n = 3;
    else if ((b & 0xF8) == 0xF0)
        n = 4;
    else if ((b & 0xFC) == 0xF8)
        n = 5;
    else if ((b & 0xFE) == 0xFC)
        n = 6;
    else
        return avail >= 6 ? 1 : -1; // a byte that starts no sequence
    return static_cast<uint32_t>(n) <= avail ? n : -1;
}

int32_t zv_gb18030_char_len_ex(const char* p, uint32_t avail)
{
    if (avail == 0 || !p)
        return -1;
    // 0x80 counts as a single byte, like ASCII; two-byte and four-byte forms start at 0x81.
    if (ub(p, 0) <= 0x80)
        return 1;
    if (avail < 2)
        return -1;
    // The second byte tells the forms apart: B0 A1 is a two-byte character, while 81 30 opens a
    // four-byte one and gives -1 when only 3 bytes are left.
    const uint8_t b2 = ub(p, 1);
    if (b2 < 0x40 || b2 > 0xFE || b2 == 0x7F)
        return avail >= 4 ? 4 : -1;
    return 2;
}

int32_t zv_korean_char_len_ex(const char* p, uint32_t avail)
{
    if (avail == 0 || !p)
        return -1;
    if (ub(p, 0) <= 0x80)
        return 1;
    // Every lead above 0x80 means two bytes; the trail byte is not examined.
    return avail >= 2 ? 2 : -1;
}

uint32_t zv_utf8_mbstrlen_end(const char* p, uint32_t len, int32_t* cut)
{
    return count_end(PG_UTF8, p, len, cut);
}
uint32_t zv_gb18030_mbstrlen_end(const char* p, uint32_t len, int32_t* cut)
{
    return count_end(PG_GB18030, p, len, cut);
}
uint32_t zv_korean_mbstrlen_end(const char* p, uint32_t len, int32_t* cut)
{
    return count_end(PG_EUC_KR, p, len, cut);
}
uint32_t zv_utf8_mbstrlen_ex(const char* p, uint32_t len)
{
    return count_ex(PG_UTF8, p, len);
}
uint32_t zv_gb18030_mbstrlen_ex(const char* p, uint32_t len)
{
    return count_ex(PG_GB18030, p, len);
}
uint32_t zv_korean_mbstrlen_ex(const char* p, uint32_t len)
{
    return count_ex(PG_EUC_KR, p, len);
}

// ------------------------------------------------------------------ reverse
int32_t char_utf8_get_alen_reverse(const char* p, uint32_t pos)
{
    // pos is the offset just past the character wanted, so at 0 there is nothing before it.
    if (!p || pos == 0)
        return 0;
    // Steps back over continuation bytes to the lead. For 61 E4 B8 AD with pos 4, i goes 3, 2, 1
    // and stops at E4, giving 4 - 1 = 3. The byte it stops at is counted in without a check that
    // it announces that length, so the text must be well formed.
    uint32_t i = pos - 1;
    uint32_t conts = 0;
    // At most five continuation bytes and their lead: six bytes in all.
    while (i > 0 && (ub(p, i) & 0xC0) == 0x80 && conts < 5) {
        --i;
        ++conts;
    }
    if (conts == 0)
        return 1;
    return static_cast<int32_t>(pos - i);
}

// The starts table is ignored because UTF-8 can be read backwards; the parameters are there to fit
// mb_reverse2_fn.
int32_t char_utf8_get_alen_reverse2(const char* p, uint32_t pos, const uint32_t*, uint32_t)
{
    return char_utf8_get_alen_reverse(p, pos);
}

int32_t char_utf8_get_alen_reverse3(const char* p, uint32_t pos, const uint32_t*, uint32_t)
{
    return char_utf8_get_alen_reverse(p, pos);
}

// In these sets a trail byte can look like ASCII or like a lead byte, so the scan runs forward
// from p, which must be a character boundary. The cost grows with pos; the starts table of the
// next function avoids it.
int32_t char_none_unicode_get_alen_reverse(const char* p, uint32_t pos)
{
    if (!p || pos == 0)
        return 0;
    // Only the last start matters, so the scan keeps no table of starts.
    uint32_t off = 0, last = 0;
    while (off < pos) {
        last = off;
        off += static_cast<uint32_t>(mb_len_at(p + off, pos - off));
    }
    // For 41 B0 A1 with pos 3 the starts are 0 and 1, so the result is 3 - 1 = 2. A character
    // running beyond pos is counted only up to pos.
    return static_cast<int32_t>(pos - last);
}

int32_t char_none_unicode_get_alen_reverse2(const char* p, uint32_t pos, const uint32_t* starts,
                                            uint32_t index)
{
    if (pos == 1)
        return 1;
    // starts holds 1-based offsets, as zv_mbstrlen_cposition_ex writes them, and index is the
    // 1-based number of the character that ends at pos. An entry of 0 or beyond pos cannot be its
    // start, so the full scan takes over.
    if (!starts || index == 0 || starts[index - 1] == 0 || starts[index - 1] > pos)
        return char_none_unicode_get_alen_reverse(p, pos);
    // The 1 added back offsets the 1-based entry: with starts {1, 2}, index 2 and pos 3, the
    // result is 3 - 2 + 1 = 2.
    return static_cast<int32_t>(pos - starts[index - 1] + 1);
}

int32_t char_none_unicode_get_alen_reverse3(const char* p, uint32_t pos, const uint32_t* starts,
                                            uint32_t index)
{
    return char_none_unicode_get_alen_reverse2(p, pos, starts, index);
}

// ------------------------------------------------------------------ dispatching
int32_t char_get_alen_reverse(const char* p, uint32_t pos)
{
    // The pointer is read at each call, so a new selection takes effect from the next call on.
    return char_get_alen_reverse_f(p, pos);
}
int32_t char_get_alen_reverse2(const char* p, uint32_t pos, const uint32_t* starts, uint32_t index)
{
    return char_get_alen_reverse2_f(p, pos, starts, index);
}
int32_t char_get_alen_reverse3(const char* p, uint32_t pos, const uint32_t* starts, uint32_t index)
{
    return char_get_alen_reverse3_f(p, pos, starts, index);
}
uint32_t zv_mbstrlen_end(const char* p, uint32_t len, int32_t* cut)
{
    return zv_mbstrlen_end_f(p, len, cut);
}
uint32_t zv_mbstrlen_ex(const char* p, uint32_t len)
{
    return zv_mbstrlen_ex_f(p, len);
}
int32_t zv_mb_char_get_len(const char* p)
{
    return zv_mb_char_len_f(p);
}
int32_t nlike_get_movelen(const char* p)
{
    return zv_mb_char_len_f(p);
}
int32_t zv_mb_char_get_len_ex(const char* p, uint32_t avail)
{
    return zv_mb_char_len_f_ex(p, avail);
}
int zv_mbsncmp_f(const char* a, const char* b, uint32_t n)
{
    return zv_mbsncmp_fun(a, b, n);
}

// ------------------------------------------------------------------ counting
uint32_t zv_mbstrlen(const char* s)
{
    if (!s)
        return 0;
    uint32_t k = 0;
    while (*s) {
        // No length bounds this loop: it relies on mb_len_nul not stepping over the terminating
        // NUL.
        s += rvi::calc::mb_len_nul(s);
        ++k;
    }
    return k;
}

uint32_t zv_mbsnccnt(const char* s, uint32_t len)
{
    if (!s)
        return 0;
    uint32_t off = 0, k = 0;
    // Ends at len or at a NUL, whichever comes first. The NUL is looked for only at character
    // starts, and a character cut off by len still counts.
    while (off < len && s[off] != '\0') {
        off += static_cast<uint32_t>(mb_len_at(s + off, len - off));
        ++k;
    }
    return k;
}

uint32_t zv_mbget_bytelen(const char* s, uint32_t len, int n)
{
    if (!s || n < 1)
        return 0;
    uint32_t off = 0;
    for (int k = 0; k < n; ++k) {
        // The text ran out before n characters, which gives 0 and not the bytes found so far. An n
        // below 1 gives 0 too, so the result alone does not tell these cases apart.
        if (off >= len)
            return 0;
        off += static_cast<uint32_t>(mb_len_at(s + off, len - off));
    }
    // The nth character may reach beyond len; such a cut character also gives 0.
    return off <= len ? off : 0;
}

uint32_t zv_mbstrlen_cflag_arr(const char* s, uint32_t len, uint8_t* flags)
{
    if (!s || !flags)
        return 0;
    // Without a length function each byte is taken as a character of its own.
    if (!zv_mb_char_len_f) {
        memset(flags, 1, len);
        return len;
    }
    // Clearing first lets the loop mark only the start bytes: 41 B0 A1 in GB18030 gives flags 1,
    // 1, 0 and returns 2. flags must have room for len bytes.
    memset(flags, 0, len);
    uint32_t off = 0, k = 0;
    while (off < len) {
        flags[off] = 1;
        off += static_cast<uint32_t>(mb_len_at(s + off, len - off));
        ++k;
    }
    return k;
}

uint32_t zv_mbstrlen_cposition_ex(const char* s, uint32_t len, uint32_t* starts, uint32_t* n)
{
    uint32_t off = 0, k = 0;
    if (s && starts) {
        while (off < len) {
            // Offsets are stored from 1, which leaves 0 free to mean "no entry" in
            // char_none_unicode_get_alen_reverse2. The array needs an entry per character, so len
            // entries in the worst case.
            starts[k++] = off + 1;
            off += static_cast<uint32_t>(mb_len_at(s + off, len - off));
        }
    }
    if (n)
        *n = k;
    return k;
}

uint32_t zv_mbstrlen_cposition_ex2(const char* s, int32_t len, uint32_t* starts, uint32_t* n)
{
    // A negative length is taken as empty; cast directly it would become a huge unsigned length.
    return zv_mbstrlen_cposition_ex(s, len > 0 ? static_cast<uint32_t>(len) : 0, starts, n);
}

int32_t zv_mbget_valid_chars(const char* s, uint32_t len, uint32_t* chars, uint32_t* bytes)
{
    if (!zv_mb_char_len_f || !s) {
        if (chars)
            *chars = s ? len : 0;
        if (bytes)
            *bytes = s ? len : 0;
        return 0;
    }
    uint32_t off = 0, k = 0;
    int32_t rc = 0;
    while (off < len) {
        const uint32_t n = static_cast<uint32_t>(mb_len_at(s + off, len - off));
        // Stops in front of the cut character, so chars and bytes describe the whole characters
        // before it. Both are still written when the error is returned.
        if (n > len - off) {
            rc = MBS_ERR_CUT_CHAR;
            break;
        }
        off += n;
        ++k;
    }
    if (chars)
        *chars = k;
    if (bytes)
        *bytes = off;
    return rc;
}

int32_t zv_calc_str_display_len(const uint8_t* s, uint32_t len, int narrow, uint32_t* width)
{
    const char* p = reinterpret_cast<const char*>(s);
    uint32_t off = 0, w = 0;
    int32_t rc = 0;
    if (p) {
        while (off < len) {
            const uint32_t n = static_cast<uint32_t>(mb_len_at(p + off, len - off));
            if (n > len - off) {
                rc = MBS_ERR_CUT_CHAR;
                break;
            }
            // A multibyte character takes two columns unless narrow is 1: a text of one ASCII
            // letter and one two-byte character is 3 wide, or 2 with narrow. A cut character adds
            // nothing.
            w += (n == 1 || narrow == 1) ? 1 : 2;
            off += n;
        }
    }
    if (width)
        *width = w;
    return rc;
}

// ------------------------------------------------------------------ comparison
int zv_mbsncmp_ncs(const char* a, const char* b, int32_t n)
{
    if (n < 1 || !a || !b)
        return 0;
    const uint32_t len = static_cast<uint32_t>(n);
    // Identical texts are settled here without walking the characters.
    if (memcmp(a, b, len) == 0)
        return 0;
    uint32_t off = 0;
    while (off < len) {
        const uint32_t rem = len - off;
        // The length comes from a alone and is applied to both texts. They stay in step because
        // the loop goes on only after this stretch proved equal, and folding keeps the byte
        // length.
        uint32_t cl = static_cast<uint32_t>(mb_len_at(a + off, rem));
        const uint8_t* x = reinterpret_cast<const uint8_t*>(a + off);
        const uint8_t* y = reinterpret_cast<const uint8_t*>(b + off);
        if (cl == 1) {
            // The difference is taken between folded bytes, so 'a' against 'B' gives 97 - 98 = -1.
            if (mbs_ncs_map[x[0]] != mbs_ncs_map[y[0]])
                return mbs_ncs_map[x[0]] - mbs_ncs_map[y[0]];
            off += 1;
            continue;
        }
        // Keeps a character cut off by n from reading beyond the compared length.
        if (cl > rem)
            cl = rem;
        if (memcmp(x, y, cl) != 0) {
            // mb_case_char converts only two-byte characters and, in UTF-8, three-byte ones, so
            // other lengths go straight to the byte difference. The copies are needed because it
            // writes in place.
            if (cl == 2 || (cl == 3 && global_calc_var.char_code == CALC_CHARSET_UTF8)) {
                uint8_t fx[3], fy[3];
                memcpy(fx, x, cl);
                memcpy(fy, y, cl);
                rvi::calc::mb_case_char(fx, static_cast<int32_t>(cl), true);
                rvi::calc::mb_case_char(fy, static_cast<int32_t>(cl), true);
                if (memcmp(fx, fy, cl) == 0) {
                    off += cl;
                    continue;
                }
            }
            // Folding decides only whether two characters are equal; the sign comes from the first
            // differing byte of the unfolded text.
            for (uint32_t i = 0; i < cl; ++i)
                if (x[i] != y[i])
                    return x[i] - y[i];
        }
        off += cl;
    }
    return 0;
}

int zv_mbsncmp_with_flag_f(const char* a, const char* b, uint32_t n, uint16_t flags)
{
    // The binary flag wins when both are set. With neither flag, the comparison chosen by
    // zv_init_mb_char_fun applies.
    if (flags & MBS_CMP_FLAG_BINARY)
        return byte_cmp(a, b, n);
    if (!(flags & MBS_CMP_FLAG_NCS))
        return zv_mbsncmp_fun(a, b, n);
    // Reached only when the caller asks for no case, so case_sensitive is not consulted; the
    // character set and folding are read from the current settings, not from the selected pointer.
    if (global_calc_var.char_code == CALC_CHARSET_GB18030 || global_calc_var.mb_case_fold)
        return ncs_cmp(a, b, n);
    return zv_strncmp_ncs(a, b, n);
}

} // extern "C"
