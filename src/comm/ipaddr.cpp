/*
 * Checks, rewrites and compares IPv4 and IPv6 address texts, working on views of the caller's
 * characters without allocating. A comparison in IPv6 form runs in a fixed order: both texts are
 * validated, a dotted tail is turned into hexadecimal groups, "::" is expanded, and the groups are
 * compared one by one. An IPv4 text paired with an IPv6 one joins that path behind a mapped
 * prefix. The take_ helpers consume the front of the view they are given, so the order of their
 * calls forms the grammar.
 */
#include "comm/ipaddr.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string_view>

#include "util/ascii.h"
#include "util/validate.h"

namespace {

using sv = std::string_view;

bool is_dec(char c)
{
    return c >= '0' && c <= '9';
}

bool is_hex(char c)
{
    return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_of(sv s, bool (*pred)(char))
{
    if (s.empty())
        return false;
    for (char c : s)
        if (!pred(c))
            return false;
    return true;
}

bool ieq(sv a, sv b)
{
    return a.size() == b.size() && utl_ascii_ncasecmp(a.data(), b.data(), a.size()) == 0;
}

sv strip_leading_zeros(sv s)
{
    while (s.size() > 1 && s.front() == '0')
        s.remove_prefix(1);
    return s;
}

/* Two parts of the same kind (decimal or hexadecimal digits) are equal when
 * their values are: "0000" names the same group as "0".  Anything else is
 * compared as text without regard to case. */
bool part_equal(sv a, sv b, bool (*digit)(char))
{
    // Only equality matters, so the digits are compared without being converted, and no length can
    // overflow: "0a01" and "A01" are equal.
    if (all_of(a, digit) && all_of(b, digit))
        return ieq(strip_leading_zeros(a), strip_leading_zeros(b));
    return ieq(a, b);
}

/* One IPv4 part at p: 1-3 digits, no leading zero in a longer part.  On
 * success p moves past it and val holds its value. */
bool take_v4_part(sv& s, int& val)
{
    size_t n = 0;
    while (n < s.size() && is_dec(s[n]))
        ++n;
    // A refused part leaves s and val untouched. Three digits allow values up to 999, so callers
    // apply their own upper limit.
    if (n == 0 || n > 3 || (n > 1 && s[0] == '0'))
        return false;
    val = 0;
    for (size_t i = 0; i < n; ++i)
        val = val * 10 + (s[i] - '0');
    s.remove_prefix(n);
    return true;
}

bool take_char(sv& s, char c)
{
    if (s.empty() || s.front() != c)
        return false;
    s.remove_prefix(1);
    return true;
}

bool text_ok(const char* text, size_t min_len)
{
    if (text == nullptr)
        return false;
    size_t n = strnlen(text, IP_ADDR_TEXT_MAX + 1);
    return n >= min_len && n <= IP_ADDR_TEXT_MAX;
}

/* A dotted IPv4 text (the shared validator, which also takes the host
 * name "localhost": not an address here). */
bool v4_text(const char* text)
{
    return text_ok(text, 7) && utl_ascii_casecmp(text, "localhost") != 0 && utl_ip_is_valid(text);
}

/* Remaining text after a "*" part of an IPv4 pattern: only further "*"
 * parts, up to four parts in all. */
bool v4_star_rest(sv s, int parts)
{
    while (!s.empty()) {
        // parts already includes the star the caller consumed: after "10.1.*" it enters as 3, and
        // just one more ".*" fits.
        if (!take_char(s, '.') || !take_char(s, '*') || ++parts > 4)
            return false;
    }
    return true;
}

// Counts groups of one to four hexadecimal digits and notes a "::"; the caller judges the count,
// because the permitted number depends on what follows the piece. An empty text passes with 0
// groups. A single ':' at the end passes too, which v6_validate needs when it cuts off an IPv4
// tail or a star.
bool v6_substr(sv s, int32_t& groups, int32_t& dc)
{
    groups = 0;
    dc = 0;
    size_t i = 0;
    if (!s.empty() && s[0] == ':') {
        if (s.size() < 2 || s[1] != ':')
            return false; /* a lone leading ':' */
        if (s.size() > 2 && s[2] == ':')
            return false;
        dc = 1;
        i = 2;
    }
    while (i < s.size()) {
        size_t k = 0;
        while (i + k < s.size() && is_hex(s[i + k]))
            ++k;
        if (k > 4)
            return false;
        if (k == 0)
            return false; /* a character that is neither hex digit nor group */
        ++groups;
        i += k;
        if (i == s.size())
            break;
        if (s[i] != ':')
            return false;
        if (i + 1 < s.size() && s[i + 1] == ':') {
            if (dc || (i + 2 < s.size() && s[i + 2] == ':'))
                return false;
            dc = 1;
            i += 2;
        } else {
            i += 1;
        }
    }
    return true;
}

/* The address part of an IPv6 text: brackets removed, zone and prefix cut. */
bool v6_address_part(const char* text, sv& out)
{
    if (text == nullptr)
        return false;
    sv s(text, strnlen(text, 4 * IP_ADDR_TEXT_MAX + 1));
    if (s.size() > 4 * IP_ADDR_TEXT_MAX)
        return false;
    if (!s.empty() && s.front() == '[') {
        // The closing bracket must be the last character, so a zone or prefix is accepted inside
        // the brackets but not behind them.
        if (s.size() < 2 || s.back() != ']')
            return false;
        s = s.substr(1, s.size() - 2);
    }
    size_t cut = s.find_first_of("%/");
    if (cut != sv::npos)
        s = s.substr(0, cut);
    if (s.empty() || s.size() > IP_ADDR_TEXT_MAX)
        return false;
    out = s;
    return true;
}

// Takes four numbers up to 254, or at least two numbers followed by stars. The stars need not fill
// all four places: "10.20.*" passes like "10.20.*.*".
bool v46_validate(sv s)
{
    if (s.size() < 7 || s.size() > IP_ADDR_TEXT_MAX)
        return false;
    int numeric = 0;
    for (;;) {
        if (!s.empty() && s.front() == '*') {
            if (numeric < 2)
                return false;
            s.remove_prefix(1);
            return v4_star_rest(s, numeric + 1);
        }
        int v;
        if (!take_v4_part(s, v) || v > 254)
            return false;
        if (++numeric == 4)
            return s.empty();
        if (!take_char(s, '.'))
            return false;
    }
}

bool v6_validate(const char* text)
{
    sv s;
    if (!v6_address_part(text, s))
        return false;
    int32_t groups, dc;
    if (s.find('.') != sv::npos) {
        size_t last = s.rfind(':');
        if (last == sv::npos || !v46_validate(s.substr(last + 1)))
            return false;
        if (!v6_substr(s.substr(0, last + 1), groups, dc))
            return false;
        return dc ? groups <= 5 : groups == 6;
    }
    if (s.find('*') != sv::npos) {
        // The star must be the whole last group, so "fe80::*" passes and "fe80::1*" does not.
        // Seven groups then remain for the rest.
        if (s.back() != '*' || s.size() < 2 || s[s.size() - 2] != ':')
            return false;
        if (!v6_substr(s.substr(0, s.size() - 1), groups, dc))
            return false;
        return dc ? groups <= 6 : groups == 7;
    }
    if (!v6_substr(s, groups, dc))
        return false;
    /* a single trailing ':' ends no group */
    if (s.back() == ':' && (s.size() < 2 || s[s.size() - 2] != ':'))
        return false;
    return dc ? groups <= 7 : groups == 8;
}

/* Bounded appender for the out buffers. */
struct out_buf {
    char* p;
    size_t cap;
    size_t len = 0;
    bool ok = true;

    // Appends all of s or nothing and keeps room for the terminator. The first piece that does not
    // fit clears ok and blocks later ones, so callers can chain calls and test ok once.
    void put(sv s)
    {
        if (!ok || len + s.size() >= cap) {
            ok = false;
            return;
        }
        memcpy(p + len, s.data(), s.size());
        len += s.size();
        p[len] = '\0';
    }
};

// A trailing ':' counts as an empty last group, so "1:2:" gives 3; v6_expand completes that group
// with "0".
size_t count_groups(sv s)
{
    if (s.empty())
        return 0;
    size_t n = 1;
    for (char c : s)
        n += c == ':';
    return n;
}

bool v46_to_v6(const char* text, char* out)
{
    if (text == nullptr || out == nullptr)
        return false;
    out[0] = '\0';
    sv s(text, strnlen(text, IP_ADDR_OUT_LEN));
    out_buf o{out, IP_ADDR_OUT_LEN};
    if (s.find('.') == sv::npos || s.find(':') == sv::npos) {
        o.put(s);
        return o.ok;
    }
    size_t last = s.rfind(':');
    sv tail = s.substr(last + 1);
    int v[4] = {0, 0, 0, 0};
    bool star = false;
    for (int i = 0; i < 4; ++i) {
        // A star can replace only a whole 16-bit group. In "1.2.3.*" it would cover half of one,
        // which the output cannot express, so that form fails.
        if (i >= 2 && !tail.empty() && tail.front() == '*') {
            /* "a.b.*" or "a.b.*.*": the second group is a wildcard */
            if (i != 2)
                return false;
            tail.remove_prefix(1);
            if (!tail.empty() && tail != ".*")
                return false;
            star = true;
            break;
        }
        if (!take_v4_part(tail, v[i]) || v[i] > 255)
            return false;
        if (i < 3 && !take_char(tail, '.'))
            return false;
    }
    if (!star && !tail.empty())
        return false;
    o.put(s.substr(0, last + 1));
    char grp[16];
    if (star)
        snprintf(grp, sizeof grp, "%02x%02x:*", v[0], v[1]);
    else
        snprintf(grp, sizeof grp, "%02x%02x:%02x%02x", v[0], v[1], v[2], v[3]);
    o.put(grp);
    return o.ok;
}

// "fe80::1" has one group on each side of the "::", so six ":0" go between them. Text without "::"
// is held to at most eight groups, not exactly eight. On failure out may hold a partial text, and
// length is left unwritten.
bool v6_expand(const char* text, char* out, uint32_t* length)
{
    if (text == nullptr || out == nullptr)
        return false;
    out[0] = '\0';
    sv s(text, strnlen(text, IP_ADDR_OUT_LEN));
    if (s.size() >= IP_ADDR_OUT_LEN)
        return false;
    out_buf o{out, IP_ADDR_OUT_LEN};
    size_t dc = s.find("::");
    if (dc == sv::npos) {
        if (count_groups(s) > 8)
            return false;
        o.put(s);
    } else {
        // Nothing stands before a leading "::", so a literal "0" takes that place and is counted:
        // "::1" becomes "0", six times ":0", then ":1".
        sv before = dc == 0 ? sv("0") : s.substr(0, dc);
        sv after = s.substr(dc + 2);
        size_t total = count_groups(before) + count_groups(after);
        if (total > 8)
            return false;
        o.put(before);
        for (size_t i = total; i < 8; ++i)
            o.put(":0");
        if (!after.empty()) {
            o.put(":");
            o.put(after);
        }
    }
    if (o.ok && o.len > 0 && out[o.len - 1] == ':')
        o.put("0");
    if (!o.ok)
        return false;
    if (length != nullptr)
        *length = (uint32_t)o.len;
    return true;
}

bool v6_included(const char* address, const char* pattern)
{
    if (!v6_validate(address) || !v6_validate(pattern))
        return false;
    if (utl_ascii_casecmp(address, pattern) == 0)
        return true;
    char a46[IP_ADDR_OUT_LEN], p46[IP_ADDR_OUT_LEN];
    char a[IP_ADDR_OUT_LEN], p[IP_ADDR_OUT_LEN];
    uint32_t al, pl;
    // The dotted tail must be converted first, since v6_expand would count it as one group and
    // insert a zero too many.
    if (!v46_to_v6(address, a46) || !v46_to_v6(pattern, p46))
        return false;
    if (!v6_expand(a46, a, &al) || !v6_expand(p46, p, &pl))
        return false;
    sv as(a, al), ps(p, pl);
    for (;;) {
        size_t ae = as.find(':'), pe = ps.find(':');
        sv ag = as.substr(0, ae), pg = ps.substr(0, pe);
        bool a_last = ae == sv::npos, p_last = pe == sv::npos;
        // The star matches a single group. "fe80::*" expands to seven fixed groups and the star,
        // covering "fe80::1" but not "fe80::1:1".
        if (p_last && pg == "*")
            return a_last;
        if (!part_equal(ag, pg, is_hex))
            return false;
        if (a_last || p_last)
            return a_last && p_last;
        as.remove_prefix(ae + 1);
        ps.remove_prefix(pe + 1);
    }
}

bool v4_included(const char* address, const char* pattern)
{
    if (pattern == nullptr || !v4_text(address))
        return false;
    if (strcmp(address, pattern) == 0)
        return true;
    sv a(address), p(pattern);
    for (int i = 0; i < 4; ++i) {
        size_t ae = a.find('.'), pe = p.find('.');
        sv ap = a.substr(0, ae), pp = p.substr(0, pe);
        // The first star decides for all remaining parts, so "10.*" covers the same addresses as
        // "10.*.*.*".
        if (pp == "*")
            return true;
        if (!part_equal(ap, pp, is_dec))
            return false;
        if (i == 3)
            return pe == sv::npos;
        if (ae == sv::npos || pe == sv::npos)
            return false;
        a.remove_prefix(ae + 1);
        p.remove_prefix(pe + 1);
    }
    return false;
}

bool parse_v4(const char* text, uint32_t& addr)
{
    sv s(text, strlen(text));
    addr = 0;
    for (int i = 0; i < 4; ++i) {
        int v = 0;
        if (!take_v4_part(s, v)) // cannot happen after ip_validate; refuse rather than guess
            return false;
        addr = addr << 8 | (uint32_t)v;
        take_char(s, '.');
    }
    return true;
}

} // namespace

extern "C" {

int32_t ip_validate(const char* text)
{
    return v4_text(text);
}

int32_t ip_validate_ex(const char* text)
{
    if (!text_ok(text, 7))
        return 0;
    sv s(text, strlen(text));
    for (int i = 0; i < 4; ++i) {
        // A star at index i must be followed by exactly 3 - i times ".*", two characters each.
        // "10.1.*.*" fits with i = 2; "192.168.*" has nothing left and is refused.
        if (!s.empty() && s.front() == '*')
            return v4_star_rest(s.substr(1), i + 1) && (s.size() - 1) == (size_t)(3 - i) * 2;
        int v;
        if (!take_v4_part(s, v) || v > 254)
            return 0;
        if (i < 3 && !take_char(s, '.'))
            return 0;
    }
    return s.empty();
}

int32_t ip46_validate_ex(const char* text)
{
    return text != nullptr && v46_validate(sv(text, strnlen(text, IP_ADDR_TEXT_MAX + 1)));
}

// Either out pointer may be null. The counts are stored on failure too, as far as the walk got.
int32_t ipv6_substr(const char* text, int32_t* groups, int32_t* double_colon)
{
    if (text == nullptr)
        return 0;
    int32_t g = 0, dc = 0;
    bool ok = v6_substr(sv(text, strlen(text)), g, dc);
    if (groups != nullptr)
        *groups = g;
    if (double_colon != nullptr)
        *double_colon = dc;
    return ok;
}

int32_t ipv6_validate(const char* text)
{
    return v6_validate(text);
}

int32_t ip46_to_ip6(const char* text, char* out)
{
    return v46_to_v6(text, out);
}

int32_t simple_format_ipv6_str(const char* text, char* out, uint32_t* length)
{
    return v6_expand(text, out, length);
}

int32_t ipv6_is_included(const char* address, const char* pattern)
{
    return v6_included(address, pattern);
}

int32_t ipv4_is_included(const char* address, const char* pattern)
{
    return v4_included(address, pattern);
}

int32_t ip_is_included(const char* address, const char* pattern)
{
    if (address == nullptr || pattern == nullptr)
        return 0;
    bool a6 = strchr(address, ':') != nullptr;
    bool p6 = strchr(pattern, ':') != nullptr;
    if (!a6 && !p6)
        return v4_included(address, pattern);
    if (a6 && p6)
        return v6_included(address, pattern);
    /* one of each: the IPv4 text as an IPv4-mapped IPv6 text */
    char mapped[IP_ADDR_OUT_LEN];
    const char* v4 = a6 ? pattern : address;
    int n = snprintf(mapped, sizeof mapped, "%s%s", "::FFFF:", v4);
    if (n < 0 || (size_t)n >= sizeof mapped)
        return 0;
    return a6 ? v6_included(address, mapped) : v6_included(mapped, pattern);
}

// Extracts without validating: given at least three dots, it reads the leading digits of each part
// and skips other characters up to the next dot. An empty part gives 0, and null outputs are
// passed over.
int32_t ipv4_addr_split(const char* text, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d)
{
    if (text == nullptr)
        return 0;
    int dots = 0;
    for (const char* p = text; *p; ++p)
        dots += *p == '.';
    if (dots < 3)
        return 0;
    uint8_t* outs[4] = {a, b, c, d};
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        unsigned v = 0;
        // The mask stops long digit runs from overflowing and leaves the stored low eight bits
        // unaffected; "300" is stored as 44.
        for (; is_dec(*p); ++p)
            v = (v * 10 + (unsigned)(*p - '0')) & 0xFFFFu;
        if (outs[i] != nullptr)
            *outs[i] = (uint8_t)v;
        while (*p != '\0' && *p != '.')
            ++p;
        if (*p == '.')
            ++p;
    }
    return 1;
}

int32_t ipv4_get_broadcast_address(const char* address, const char* mask, char* out)
{
    if (out == nullptr || !ip_validate(address) || !ip_validate(mask))
        return 0;
    uint32_t a, m;
    if (!parse_v4(address, a) || !parse_v4(mask, m))
        return 0;
    uint32_t host = m == 0 ? 0xFFFFFFFFu : (m & (0u - m)) - 1u;
    uint32_t r = (a & m) | host;
    snprintf(out, IPV4_TEXT_LEN, "%u.%u.%u.%u", r >> 24, (r >> 16) & 0xFF, (r >> 8) & 0xFF, r & 0xFF);
    return 1;
}
}
