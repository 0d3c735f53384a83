// Trimming and LPAD/RPAD by display width in the database character set.
#include "calc/mbs_pad.h"

#include <string.h>

#include <algorithm>

#include "calc/mbs_len.h"
#include "errlog/elog.h"
#include "mem/pool_svc.h"

using rvi::calc::mb_len_at;

namespace {

// Trims text and builds LPAD and RPAD results measured in display columns rather than bytes. The
// four exported pad functions only choose a side through the lead flag and go to pad_substr or
// pad_str. Those first measure the text with width_of, which also rejects a cut last character,
// then let take_columns find how many whole characters fit. The total size is checked before
// anything is written, and *out_len is set only on success. trim_left instead compares leading
// characters with a set, using a list of the set's character lengths.
constexpr uint32_t kStackSet = 512; // set bytes whose character lengths fit the stack list
constexpr int32_t kOutOfMemory = -503;

inline uint32_t char_len(const char* p, uint32_t avail)
{
    // Clamping makes a cut last character count as the bytes it has, so loops that add this length
    // end exactly at the end of the text.
    return std::min(static_cast<uint32_t>(mb_len_at(p, avail)), avail);
}

inline uint32_t columns_of(uint32_t bytes, int narrow)
{
    return bytes == 1 || narrow == 1 ? 1 : 2;
}

// The whole leading characters of s that fit in width columns (their
// bytes); *straddle when a 2-column character would pass the limit by one.
uint32_t take_columns(const char* s, uint32_t len, uint32_t width, int narrow, bool* straddle)
{
    // cols never passes width, so width - cols cannot wrap. With width 5 and three 2-column
    // characters, two are taken, cols is 4 and the third sets *straddle; with width 4 the limit is
    // met exactly and *straddle stays false.
    uint32_t off = 0, cols = 0;
    *straddle = false;
    while (off < len) {
        const uint32_t n = char_len(s + off, len - off);
        const uint32_t w = columns_of(n, narrow);
        if (w > width - cols) {
            *straddle = cols < width;
            break;
        }
        cols += w;
        off += n;
    }
    return off;
}

// Display width with the failure reported where it arises.
int32_t width_of(const char* s, uint32_t len, int narrow, uint32_t* width)
{
    const int32_t rc = zv_calc_str_display_len(reinterpret_cast<const uint8_t*>(s), len, narrow, width);
    if (rc != 0)
        elog_try_report_zverr(rc, __FILE__, __LINE__);
    return rc;
}

// str, known to be at least width columns wide, cut to width; the blank for
// a straddling character goes in front (lead) or at the end.
int32_t cut_to_width(const char* str, uint32_t str_len, uint32_t width, int narrow, char* out,
                     uint32_t* out_len, bool lead)
{
    bool straddle = false;
    const uint32_t bytes = take_columns(str, str_len, width, narrow, &straddle);
    const uint64_t total = uint64_t{bytes} + (straddle ? 1 : 0);
    // A too long result is refused before the first byte goes out, leaving out and *out_len as
    // they were.
    if (total > MBS_PAD_MAX_BYTES)
        return MBS_ERR_PAD_TOO_LONG;
    char* o = out;
    if (straddle && lead)
        *o++ = ' ';
    // str may be null when its length is 0, and memcpy must not be given a null pointer even for 0
    // bytes.
    if (bytes != 0)
        memcpy(o, str, bytes);
    o += bytes;
    if (straddle && !lead)
        *o++ = ' ';
    *out_len = static_cast<uint32_t>(total);
    return 0;
}

int32_t pad_substr(const char* str, uint32_t str_len, uint32_t width, int narrow, char* out,
                   uint32_t* out_len, bool lead)
{
    if (out == nullptr || out_len == nullptr || (str == nullptr && str_len != 0))
        return MBS_ERR_PAD_ARG;
    uint32_t sw = 0;
    // The call matters for its check of the text; the width itself does not steer the cut. Text
    // narrower than width is taken whole and gets no blank.
    const int32_t rc = width_of(str, str_len, narrow, &sw);
    if (rc != 0)
        return rc;
    return cut_to_width(str, str_len, width, narrow, out, out_len, lead);
}

int32_t pad_str(const char* str, uint32_t str_len, uint32_t width, int narrow, const char* pad,
                uint32_t pad_len, char* out, uint32_t* out_len, bool lead)
{
    if (out == nullptr || out_len == nullptr || (str == nullptr && str_len != 0) ||
        (pad == nullptr && pad_len != 0))
        return MBS_ERR_PAD_ARG;
    uint32_t sw = 0;
    int32_t rc = width_of(str, str_len, narrow, &sw);
    if (rc != 0)
        return rc;
    // Equal width also ends here. The pad is not measured in this case, so a cut character in it
    // gives an error only when padding is needed.
    if (sw >= width)
        return cut_to_width(str, str_len, width, narrow, out, out_len, lead);
    uint32_t pw = 0;
    rc = width_of(pad, pad_len, narrow, &pw);
    if (rc != 0)
        return rc;
    uint32_t k = 0, part = 0;
    bool straddle = false;
    // Guards the division below; an empty pad leaves k and part at 0, and str is copied alone.
    if (pw != 0) {
        const uint32_t rest = width - sw;
        // For example, width 10, str "abc" and a pad of one 2-column character plus one letter:
        // rest is 7, pw is 3, k is 2 and one column remains. The pad's first character does not
        // fit there, so part is 0 and a blank fills it.
        k = rest / pw;
        part = take_columns(pad, pad_len, rest % pw, narrow, &straddle);
    }
    // Every byte to be written, in 64 bits: k copies of a long pad pass
    // 32 bits long before they pass the limit.
    const uint64_t total = uint64_t{str_len} + uint64_t{k} * pad_len + part + (straddle ? 1 : 0);
    if (total > MBS_PAD_MAX_BYTES)
        return MBS_ERR_PAD_TOO_LONG;
    // Lpad writes blank, whole pads, partial pad, str; rpad writes str, whole pads, partial pad,
    // blank.
    char* o = out;
    if (!lead) {
        if (str_len != 0)
            memcpy(o, str, str_len);
        o += str_len;
    } else if (straddle) {
        *o++ = ' ';
    }
    for (uint32_t i = 0; i < k; ++i) {
        memcpy(o, pad, pad_len);
        o += pad_len;
    }
    if (part != 0) {
        memcpy(o, pad, part);
        o += part;
    }
    if (lead) {
        if (str_len != 0)
            memcpy(o, str, str_len);
    } else if (straddle) {
        *o = ' ';
    }
    *out_len = static_cast<uint32_t>(total);
    return 0;
}

} // namespace

extern "C" {

void trim_left_space(const char** s, int32_t* len)
{
    if (s == nullptr || *s == nullptr || len == nullptr)
        return;
    // The length is tested before the byte is read, so an empty or all-blank text stops at its
    // end; a negative length trims nothing.
    while (*len > 0 && **s == ' ') {
        ++*s;
        --*len;
    }
}

void trim_right_space(const char* s, uint32_t* len)
{
    if (s == nullptr || len == nullptr)
        return;
    while (*len > 0 && s[*len - 1] == ' ')
        --*len;
}

int32_t trim_left(void* env, const char* set, uint32_t set_len, const char** s, uint32_t* len)
{
    // An empty set or missing text counts as nothing to trim and is a success.
    if (set == nullptr || set_len == 0 || s == nullptr || *s == nullptr || len == nullptr)
        return 0;
    // One length byte per character of the set; a set of n bytes has at
    // most n characters.
    uint8_t stack[kStackSet];
    uint8_t* lens = stack;
    if (set_len > kStackSet) {
        uint32_t granted = 0;
        lens = static_cast<uint8_t*>(mem2_talloc_with_flinfo(env, set_len, &granted, __FILE__, __LINE__));
        if (lens == nullptr)
            return kOutOfMemory;
    }
    uint32_t n = 0;
    for (uint32_t off = 0; off < set_len; ++n) {
        // Measured once here so that the search below need not find the set's boundaries again for
        // each character of the text.
        lens[n] = static_cast<uint8_t>(char_len(set + off, set_len - off));
        off += lens[n];
    }
    const char* p = *s;
    uint32_t left = *len;
    while (left > 0) {
        const uint32_t cl = char_len(p, left);
        bool hit = false;
        const char* c = set;
        // c and lens[i] advance together, so c stays at the start of character i. Lengths are
        // compared first, which keeps the comparison of cl bytes within that one character of the
        // set.
        for (uint32_t i = 0; i < n && !hit; c += lens[i++])
            hit = lens[i] == cl && zv_mbsncmp_f(p, c, cl) == 0;
        // The first character outside the set ends the trimming; later matches stay in the text.
        if (!hit)
            break;
        p += cl;
        left -= cl;
    }
    *s = p;
    *len = left;
    // Only a list obtained from the allocator is given back, with the same env it was requested
    // with.
    if (lens != stack)
        mem2_tfree(env, lens);
    return 0;
}

int32_t zv_get_lpad_substr(const char* str, uint32_t str_len, uint32_t width, int narrow, char* out,
                           uint32_t* out_len)
{
    return pad_substr(str, str_len, width, narrow, out, out_len, true);
}

int32_t zv_get_rpad_substr(const char* str, uint32_t str_len, uint32_t width, int narrow, char* out,
                           uint32_t* out_len)
{
    return pad_substr(str, str_len, width, narrow, out, out_len, false);
}

int32_t zv_get_lpad_str(const char* str, uint32_t str_len, uint32_t width, int narrow, const char* pad,
                        uint32_t pad_len, char* out, uint32_t* out_len)
{
    return pad_str(str, str_len, width, narrow, pad, pad_len, out, out_len, true);
}

int32_t zv_get_rpad_str(const char* str, uint32_t str_len, uint32_t width, int narrow, const char* pad,
                        uint32_t pad_len, char* out, uint32_t* out_len)
{
    return pad_str(str, str_len, width, narrow, pad, pad_len, out, out_len, false);
}

} // extern "C"
