// Naive reference of the multibyte searches, shared by the search tests and
// the search fuzz target: character starts by the length rules of each set
// written out here, case folding by upper-casing copies, and a byte-by-byte
// comparison at every offset.
#ifndef RVI_TESTS_TEXT_MBS_SEARCH_REF_H
#define RVI_TESTS_TEXT_MBS_SEARCH_REF_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "../support/lead_byte_rules.h"
#include "calc/calc_var.h"
#include "calc/mbs_ops.h"

namespace mbsref {

// Length of the character at p with avail bytes left (it may run past
// them); set 0 GB18030, 1 UTF-8, other Korean.
inline uint32_t char_len(int32_t set, const uint8_t* p, uint32_t avail)
{
    if (set == CALC_CHARSET_UTF8)
        return leadbytes::utf8(p[0]);
    if (set == CALC_CHARSET_GB18030)
        return leadbytes::gb18030(p, avail);
    const uint8_t b = p[0];
    return b <= 0x80 ? 1 : 2;
}

// starts[i] is true where a character of the text begins.
inline std::vector<bool> starts(int32_t set, const std::string& t)
{
    std::vector<bool> s(t.size() + 1, false);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(t.data());
    uint32_t off = 0;
    while (off < t.size()) {
        s[off] = true;
        off += char_len(set, p + off, static_cast<uint32_t>(t.size() - off));
    }
    s[t.size()] = true; // the end bounds a last character, cut or not
    return s;
}

// The bytes a search compares: upper-cased while comparisons ignore case.
inline std::string folded(const std::string& s)
{
    std::string c = s;
    if (global_calc_var.case_sensitive == 0 && !c.empty())
        zv_mbsupper_ex(c.data(), static_cast<uint32_t>(c.size()));
    return c;
}

// 0-based offsets where pat occurs in text (both as given); at character
// starts only when st is not null.
inline std::vector<uint32_t> occurrences(const std::string& text, const std::string& pat,
                                         const std::vector<bool>* st)
{
    std::vector<uint32_t> out;
    if (pat.empty() || pat.size() > text.size())
        return out;
    for (size_t g = 0; g + pat.size() <= text.size(); ++g)
        if ((st == nullptr || (*st)[g]) && memcmp(text.data() + g, pat.data(), pat.size()) == 0)
            out.push_back(static_cast<uint32_t>(g));
    return out;
}

// What zv_mbsstr and zv_mbsrstr_low find in a text without NUL bytes: a
// match at a character start that also ends at a character boundary (the
// pattern is compared character by character).  -1 when none.
inline int64_t by_chars(const std::string& text, const std::string& pat, const std::vector<bool>& st,
                        bool last)
{
    int64_t found = -1;
    for (size_t g = 0; g + pat.size() <= text.size(); ++g) {
        if (!st[g] || !st[g + pat.size()] || memcmp(text.data() + g, pat.data(), pat.size()) != 0)
            continue;
        found = static_cast<int64_t>(g);
        if (!last)
            break;
    }
    return found;
}

inline uint32_t count_chars(int32_t set, const std::string& t)
{
    uint32_t n = 0;
    const std::vector<bool> s = starts(set, t);
    for (size_t i = 0; i < t.size(); ++i)
        n += s[i] ? 1 : 0;
    return n;
}

} // namespace mbsref

#endif
