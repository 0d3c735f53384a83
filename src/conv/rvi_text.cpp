// Text helpers: hexadecimal text, interval literals, bounded copies, trims, multibyte
// counting, ASCII case in a code page and the conversion modes.

#include "conv/rvi_text.h"

#include "calc/binhex.h"
#include "rvi.h"
#include "text/charset.h"

#include <stdio.h>
#include <string.h>

namespace {

// Converts, copies, trims and counts text whose length is given in bytes, keeping no state between
// calls. Several routines first turn a length of RVI_NTS into the measured one; other negative
// lengths pass through that step unchanged, for the caller to handle. Work by whole characters
// goes through one walk over the code page, which reports whether it stopped at a character
// running past the length. Truncated and cut text is signalled through return values or *code.
// Code-page conversion derives a mode from the client and server pair, then runs the matching
// converter or a plain copy.
int64_t measured(const char* text, int64_t len)
{
    if (len == RVI_NTS)
        return text == nullptr ? 0 : static_cast<int64_t>(strlen(text));
    return len;
}

// This set belongs to rvi_ltrim alone. rvi_trim and rvi_is_str_empty test for the blank only, so a
// leading tab is removed there but counts as content in those two.
bool is_ws(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\a';
}

// Whole characters at the front of len (> 0) bytes, max of them at most; true when the walk
// stopped before a character that runs past len.
bool walk(const char* s, int64_t len, int32_t code_page, uint64_t max, int64_t* chars, int64_t* bytes)
{
    uint64_t n = 0, i = 0;
    // The length becomes unsigned here, so a negative one would turn into a huge range. Each
    // caller rules that out before the call.
    const bool cut = zv_walk_chars(s, static_cast<uint64_t>(len), code_page, max, &n, &i) != 0;
    *chars = static_cast<int64_t>(n);
    *bytes = static_cast<int64_t>(i);
    return cut;
}

// rvi_cacl_chars of a text whose first ascii bytes (fewer than len) are ASCII.
__attribute__((noinline)) int32_t count_past_ascii(const char* text, int64_t len, int64_t ascii,
                                                   int32_t code_page, int64_t* chars, int64_t* bytes)
{
    // The walk counts from the end of the ASCII run, so the run is added to both results
    // afterwards. With UTF-8 text "ab" followed by two bytes of a three-byte character, ascii is
    // 2, the walk adds nothing, and the result is 2 characters, 2 bytes and
    // RVI_ERR_STRING_INCOMPLETE.
    const bool cut = walk(text + ascii, len - ascii, code_page, UINT64_MAX, chars, bytes);
    *chars += ascii;
    *bytes += ascii;
    return cut ? RVI_ERR_STRING_INCOMPLETE : RVI_WARN_SUCCESS;
}

// Moves the letters from..from + 25 of a zero-terminated text to to..to + 25 in place,
// stepping over the multibyte characters of the code page.
void change_ascii_case(int32_t cp, char* text, char from, char to)
{
    // Going byte by byte would damage text in code pages such as GBK, where the second byte of a
    // character can have the value of an ASCII letter. Each pass moves on by at least one byte,
    // even for a width of 0 or below, so the loop ends.
    for (size_t i = 0; text[i] != '\0';) {
        int32_t w = encoding_mblen(cp, text, static_cast<uint32_t>(i));
        if (w <= 1) {
            if (text[i] >= from && text[i] <= from + 25)
                text[i] = static_cast<char>(text[i] - from + to);
            ++i;
            continue;
        }
        // Step over the character, never over the terminator of a cut one.
        size_t k = 1;
        while (k < static_cast<size_t>(w) && text[i + k] != '\0')
            ++k;
        // For a character cut by the end of the text, k stopped at the terminator, so i lands on
        // it and the outer loop finishes.
        i += k;
    }
}

} // namespace

extern "C" {

// val is the magnitude and is_neg only puts the sign in front. No capacity is passed: radix 2 can
// need 66 bytes, for the sign, 64 digits and the terminator.
int32_t rvi_xtoa(uint64_t val, char* buf, uint32_t radix, int32_t is_neg)
{
    if (radix < 2 || radix > 36) {
        buf[0] = '\0';
        return 0;
    }
    char tmp[72];
    int32_t n = 0;
    // Digits come out lowest first and are reversed below: 26 in radix 16 gives 'a', then '1', and
    // ends as "1a". Testing after the first pass makes 0 come out as "0" and not as an empty text.
    do {
        uint32_t d = static_cast<uint32_t>(val % radix);
        tmp[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        val /= radix;
    } while (val != 0);
    int32_t len = 0;
    if (is_neg)
        buf[len++] = '-';
    while (n > 0)
        buf[len++] = tmp[--n];
    buf[len] = '\0';
    return len;
}

int32_t rvi_binary_to_char(const uint8_t* bytes, int64_t len, char* text, int64_t capacity, int32_t term,
                           int64_t* out_len)
{
    static const char kDigits[] = "0123456789abcdef";
    *out_len = 0;
    if (capacity <= 0)
        return RVI_WARN_STRING_TRUNCATE;
    // Bytes have no terminator to measure, so RVI_NTS counts as empty here like any other negative
    // length.
    if (bytes == nullptr || len < 0)
        len = 0;
    // Whole digit pairs only. With the terminator, capacities 5 and 6 both hold 2 bytes, and
    // capacity 1 holds just the terminator.
    int64_t fit = term ? (capacity - 1) / 2 : capacity / 2;
    int64_t n = len < fit ? len : fit;
    for (int64_t i = 0; i < n; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    if (term)
        text[2 * n] = '\0';
    *out_len = 2 * n;
    return n < len ? RVI_WARN_STRING_TRUNCATE : RVI_WARN_SUCCESS;
}

int32_t rvi_char_to_binary(const char* text, int64_t len, uint8_t* bytes, int64_t capacity, int64_t* out_len)
{
    *out_len = 0;
    if (capacity <= 0)
        return RVI_WARN_SUCCESS;
    len = measured(text, len);
    if (text == nullptr || len < 0)
        len = 0;
    int64_t b = 0;
    if (len >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        b = 2;
    int64_t digits = len - b;
    // Every character is checked before a byte is written, also those past the capacity.
    for (int64_t i = b; i < len; ++i)
        if (convert_hex(text[i]) == NBIN_NOT_HEX)
            return RVI_ERR_ILLEGAL_CHARACTER;
    // An odd count rounds up, as the first digit fills a byte alone. "0xabc" has 3 digits and
    // needs 2 bytes: the first pass leaves hi at 0 and gives 0x0a, the second gives 0xbc. When
    // capacity is smaller than need, the leading bytes are the ones kept.
    int64_t need = (digits + 1) / 2;
    int64_t n = need < capacity ? need : capacity;
    int64_t i = b;
    for (int64_t k = 0; k < n; ++k) {
        uint32_t hi = 0;
        if (k > 0 || digits % 2 == 0)
            hi = convert_hex(text[i++]);
        uint32_t lo = convert_hex(text[i++]);
        bytes[k] = static_cast<uint8_t>(hi << 4 | lo);
    }
    *out_len = n;
    return n < need ? RVI_WARN_STRING_TRUNCATE : RVI_WARN_SUCCESS;
}

int32_t rvi_cinterval_to_char(const rvi_interval* iv, char* text)
{
    const char* m = iv->sign == 1 ? "-" : "";
    const auto& ym = iv->v.ym;
    const auto& ds = iv->v.ds;
    const int32_t code = iv->code;
    if (code < 1 || code > 13)
        return RVI_ERR_INTERVAL_TYPE;
    // The limit keeps the microseconds at six digits or fewer, which the %06u formats rely on.
    // Kinds without seconds skip the check because their text does not use the fraction.
    if ((code == 6 || code == 10 || code == 12 || code == 13) && ds.fraction > 999999999u)
        return RVI_ERR_DATA_OUT_OF_RANGE;
    // Nanoseconds are cut, not rounded: 123456789 becomes 123456.
    const uint32_t us = ds.fraction / 1000;
    const size_t cap = RVI_CINTERVAL_TEXT_MAX;
    switch (code) {
    case 1:
        snprintf(text, cap, "interval %s'%u' year", m, ym.year);
        break;
    case 2:
        snprintf(text, cap, "interval %s'%u' month", m, ym.month);
        break;
    case 3:
        snprintf(text, cap, "interval %s'%u' day", m, ds.day);
        break;
    case 4:
        snprintf(text, cap, "interval %s'%u' hour", m, ds.hour);
        break;
    case 5:
        snprintf(text, cap, "interval %s'%u' minute", m, ds.minute);
        break;
    case 6:
        snprintf(text, cap, "interval %s'%u.%06u' second", m, ds.second, us);
        break;
    case 7:
        snprintf(text, cap, "interval %s'%u-%u' year to month", m, ym.year, ym.month);
        break;
    case 8:
        snprintf(text, cap, "interval %s'%u %02u' day to hour", m, ds.day, ds.hour);
        break;
    case 9:
        snprintf(text, cap, "interval %s'%u %02u:%02u' day to minute", m, ds.day, ds.hour, ds.minute);
        break;
    // A negative interval of 3 days, 4:05:06 and 7000000 nanoseconds reads "interval -'3
    // 04:05:06.007000' day to second". This is the longest form: with 10 digits in each of its
    // four numbers it has 76 characters, well within cap.
    case 10:
        snprintf(text, cap, "interval %s'%u %02u:%02u:%02u.%06u' day to second", m, ds.day, ds.hour,
                 ds.minute, ds.second, us);
        break;
    case 11:
        snprintf(text, cap, "interval %s'%u:%02u' hour to minute", m, ds.hour, ds.minute);
        break;
    case 12:
        snprintf(text, cap, "interval %s'%02u:%02u:%02u.%06u' hour to second", m, ds.hour, ds.minute,
                 ds.second, us);
        break;
    default:
        snprintf(text, cap, "interval %s'%02u:%02u.%06u' minute to second", m, ds.minute, ds.second, us);
        break;
    }
    return RVI_WARN_SUCCESS;
}

int64_t rvi_strcpy_n(char* dst, int64_t capacity, const char* src, int64_t src_len, int64_t limit,
                     int32_t term, int32_t* code)
{
    *code = RVI_WARN_SUCCESS;
    // A null source leaves dst as it was, with no terminator even when term is set, whereas
    // rvi_strcpy_n_bytes writes one for a null source.
    if (src == nullptr)
        return 0;
    src_len = measured(src, src_len);
    // The limit counts the terminator too: limit 10 in a capacity of 20 with term set leaves room
    // for 9 bytes. A limit above the capacity has no effect, so it cannot widen the copy.
    if (limit != 0 && limit <= capacity)
        capacity = limit;
    return rvi_strcpy_n_bytes(dst, capacity, src, src_len, term, code);
}

int64_t rvi_strcpy_n_bytes(void* dst, int64_t capacity, const void* src, int64_t src_len, int32_t term,
                           int32_t* code)
{
    *code = RVI_WARN_SUCCESS;
    // No measuring takes place here, so RVI_NTS means an empty source; rvi_strcpy_n resolves it
    // before it calls.
    if (src == nullptr || src_len < 0)
        src_len = 0;
    if (capacity <= 0) {
        if (src_len > 0)
            *code = RVI_WARN_STRING_TRUNCATE;
        return 0;
    }
    // With term set, a capacity of 8 takes 7 bytes, so an 8-byte source is cut and reported
    // although it equals the capacity.
    int64_t room = term ? capacity - 1 : capacity;
    int64_t n = src_len;
    if (n > room) {
        n = room;
        *code = RVI_WARN_STRING_TRUNCATE;
    }
    // A null source copies nothing, and memcpy may not even be given it.
    if (n > 0)
        memcpy(dst, src, static_cast<size_t>(n));
    if (term)
        static_cast<char*>(dst)[n] = '\0';
    return n;
}

int64_t rvi_strcpy_n_chars(char* dst, int64_t capacity, const char* src, int64_t src_len, int64_t char_limit,
                           int32_t code_page, int32_t term, int32_t* code, const char** src_pos,
                           int64_t* chars)
{
    *code = RVI_WARN_SUCCESS;
    *chars = 0;
    *src_pos = src;
    if (src == nullptr)
        return 0;
    src_len = measured(src, src_len);
    if (capacity <= 0) {
        if (src_len > 0)
            *code = RVI_WARN_STRING_TRUNCATE;
        return 0;
    }
    // Whole characters within the room first; when the walk stops short of the limit and of the
    // source's end, the next character either runs past the source (-70037, checked first) or
    // does not fit (70004).
    int64_t i = 0, n = 0;
    // A negative limit allows no characters and yields an empty result without a truncation code.
    const uint64_t max = char_limit > 0    ? static_cast<uint64_t>(char_limit)
                         : char_limit == 0 ? UINT64_MAX
                                           : 0;
    const int64_t room = term ? capacity - 1 : capacity;
    if (src_len > 0)
        walk(src, room < src_len ? room : src_len, code_page, max, &n, &i);
    // Take two three-byte UTF-8 characters, capacity 6 and term set: room is 5, the first walk
    // takes one character, and the second finds the next one whole, so the code is 70004. With
    // src_len 5 that character is itself cut and the code is -70037. Reaching the character limit
    // leaves the code at success.
    if (static_cast<uint64_t>(n) < max && i < src_len) {
        int64_t one = 0, w = 0;
        *code = walk(src + i, src_len - i, code_page, 1, &one, &w) ? RVI_ERR_STRING_INCOMPLETE
                                                                   : RVI_WARN_STRING_TRUNCATE;
    }
    memcpy(dst, src, static_cast<size_t>(i));
    if (term)
        dst[i] = '\0';
    *src_pos = src + i;
    *chars = n;
    return i;
}

void rvi_fill_space(char* buf, int64_t from, int64_t to)
{
    if (to > from)
        memset(buf + from, ' ', static_cast<size_t>(to - from));
}

int64_t rvi_ltrim(char* text, int64_t len)
{
    bool nts = len == RVI_NTS;
    len = measured(text, len);
    int64_t k = 0;
    while (k < len && is_ws(text[k]))
        ++k;
    if (k > 0) {
        // Source and target overlap, which memmove allows and memcpy does not. With an explicit
        // length no terminator is added, and the bytes behind the new length keep their old
        // content.
        memmove(text, text + k, static_cast<size_t>(len - k));
        if (nts)
            text[len - k] = '\0';
    }
    return len - k;
}

int32_t rvi_trim(const char* text, int64_t len, char* dst, int64_t capacity, int64_t* out_len)
{
    *out_len = 0;
    len = measured(text, len);
    if (text == nullptr || len < 0)
        len = 0;
    int64_t b = 0, e = len;
    while (b < e && text[b] == ' ')
        ++b;
    while (e > b && text[e - 1] == ' ')
        --e;
    // Room for the terminator is part of the test: "ab" between blanks needs capacity 3. A text of
    // blanks only succeeds with an empty result if capacity is at least 1.
    if (e - b >= capacity)
        return 0;
    memcpy(dst, text + b, static_cast<size_t>(e - b));
    dst[e - b] = '\0';
    *out_len = e - b;
    return 1;
}

int32_t rvi_is_str_empty(const char* text, int64_t len)
{
    len = measured(text, len);
    if (len <= 0 || text == nullptr)
        return 1;
    for (int64_t i = 0; i < len; ++i)
        if (text[i] != ' ')
            return 0;
    return 1;
}

int32_t rvi_cacl_chars(const char* text, int64_t len, int32_t code_page, int64_t* chars, int64_t* bytes)
{
    if (text == nullptr) {
        *chars = 0;
        *bytes = 0;
        return RVI_ERR_STRING_INCOMPLETE;
    }
    len = measured(text, len);
    // Outside UTF-16 an ASCII byte is a character of its own in every code page (and a byte in
    // an unknown one).  Most values bound as parameters are short and all ASCII: the leading
    // ASCII run settles them without the walk, which takes the rest of any other text.
    const int64_t ascii =
        len > 0 && code_page != PG_UTF16 ? static_cast<int64_t>(zv_ascii_prefix_len(text, static_cast<uint64_t>(len))) : 0;
    // A length of 0 or below leaves ascii at 0 and skips this branch, giving zero counts and
    // success. The walk is therefore reached with at least one byte left.
    if (ascii < len)
        return count_past_ascii(text, len, ascii, code_page, chars, bytes);
    *chars = ascii;
    *bytes = ascii;
    return RVI_WARN_SUCCESS;
}

srint4 rvi_calc_chars_len(const char* text, slength len, srint4 code_page, slength* chars, slength* bytes)
{
    int64_t c = 0, b = 0;
    // The result code is dropped, so a cut last character shows only in counts that cover the
    // whole ones. The locals are needed because the callee writes both counts, while this routine
    // accepts null for either.
    rvi_cacl_chars(text, len, code_page, &c, &b);
    if (chars != nullptr)
        *chars = c;
    if (bytes != nullptr)
        *bytes = b;
    return 0;
}

int32_t rvi_locate_pos(const char* text, int64_t len, int64_t pos, int32_t code_page, const char** ptr,
                       int32_t* code)
{
    *code = RVI_WARN_SUCCESS;
    len = measured(text, len);
    if (text == nullptr)
        len = 0;
    if (len <= 0)
        return RVSQL_NO_DATA;
    // The characters before the position, then the one at it: each must be whole.
    int64_t n = 0, i = 0, one = 0, w = 0;
    // For position 3 the first walk passes at most two characters and leaves i at the third, which
    // the second walk then checks. Positions of 1 and below pass none and select the first
    // character.
    if (walk(text, len, code_page, pos > 1 ? static_cast<uint64_t>(pos - 1) : 0, &n, &i) ||
        (i < len && walk(text + i, len - i, code_page, 1, &one, &w))) {
        *code = RVI_ERR_ILLEGAL_CHARACTER;
        return RVSQL_ERROR;
    }
    if (i >= len)
        return RVSQL_NO_DATA;
    *ptr = text + i;
    return 0;
}

void rvi_ascii_case(int32_t code_page, char* text, int32_t upper)
{
    if (upper != 0)
        change_ascii_case(code_page, text, 'a', 'A');
    else
        change_ascii_case(code_page, text, 'A', 'a');
}

int32_t rvi_get_cnvt_mode(int32_t client, int32_t svr)
{
    // Pairs not named here give RVI_CNVT_NONE, also when the two code pages differ, and their text
    // then goes through unconverted.
    if (client == PG_UTF8 && svr != PG_UTF8)
        return RVI_CNVT_UTF8_TO_LOCAL;
    if (client != PG_UTF8 && svr == PG_UTF8)
        return RVI_CNVT_LOCAL_TO_UTF8;
    if (client == PG_GBK && svr == PG_GB18030)
        return RVI_CNVT_GBK_TO_GB18030;
    if (client == PG_GB18030 && svr == PG_GBK)
        return RVI_CNVT_GB18030_TO_GBK;
    return RVI_CNVT_NONE;
}

int32_t rvi_cnvt_text_to_svr(int32_t client_code, int32_t svr_code, const char* text, uint32_t len, char* out,
                             uint32_t room, uint32_t* written)
{
    const int32_t mode = rvi_get_cnvt_mode(client_code, svr_code);
    *written = 0;
    // RVI_CNVT_GB18030_TO_GBK takes this branch too, so its bytes are copied unchanged.
    if (mode != RVI_CNVT_UTF8_TO_LOCAL && mode != RVI_CNVT_LOCAL_TO_UTF8 && mode != RVI_CNVT_GBK_TO_GB18030) {
        if (len > room)
            return RVI_ERR_STRING_INCOMPLETE;
        memcpy(out, text, len);
        *written = len;
        return 0;
    }
    // Rounds down to a multiple of 4, so a room of 10 offers the converters 8 bytes.
    room &= ~3u;
    uint32_t chars = 0, used = 0, n = 0;
    int32_t r;
    if (mode == RVI_CNVT_UTF8_TO_LOCAL)
        r = UtfToLocal(text, len, svr_code, out, room, &chars, &used, &n);
    else if (mode == RVI_CNVT_LOCAL_TO_UTF8)
        r = LocalToUtf(text, len, client_code, out, room, &chars, &used, &n);
    else
        r = GbkToGb18030_ex(text, len, out, room, &chars, &used, &n);
    // A zero result alone is not enough: every source byte must have been used, or the text would
    // be sent short. On failure *written stays 0, whatever out already holds.
    if (r != 0 || used != len || n > room)
        return mode == RVI_CNVT_UTF8_TO_LOCAL ? RVI_ERR_UTF_INCOMPLETE : RVI_ERR_STRING_INCOMPLETE;
    *written = n;
    return 0;
}

int32_t rvi_need_cnvt(const rvi_cnvt_info* cp, int32_t direction)
{
    // Both directions come from the same pair with the mode mirrored: a GBK client of a GB18030
    // server sends with RVI_CNVT_GBK_TO_GB18030 and receives with RVI_CNVT_GB18030_TO_GBK.
    const bool to_svr = direction == 1;
    if (cp->client_code == PG_UTF8 && cp->svr_code != PG_UTF8)
        return to_svr ? RVI_CNVT_UTF8_TO_LOCAL : RVI_CNVT_LOCAL_TO_UTF8;
    if (cp->client_code != PG_UTF8 && cp->svr_code == PG_UTF8)
        return to_svr ? RVI_CNVT_LOCAL_TO_UTF8 : RVI_CNVT_UTF8_TO_LOCAL;
    if (cp->client_code == PG_GBK && cp->svr_code == PG_GB18030)
        return to_svr ? RVI_CNVT_GBK_TO_GB18030 : RVI_CNVT_GB18030_TO_GBK;
    return RVI_CNVT_NONE;
}

} // extern "C"
