// Texts of every code page for the tests of the character walks (counting, cutting at whole
// characters, finding the n-th character), and the walk they are held against: one character
// at a time by each code page's lead-byte rules, as the widths are defined.
//
// Each code page gets ASCII, all-multibyte, mixed and damaged texts (a lead byte alone, a
// character cut, an ASCII byte where a trail byte belongs, stray continuation bytes, the
// lead bytes of other code pages) and pseudo-random runs of all of these, each also behind
// 0 to 8 ASCII bytes so that every character and every fault meets an 8-byte edge.  The
// tests walk every prefix of every text, so a cut falls at each position too.
#ifndef RVI_TESTS_SUPPORT_CODE_PAGE_TEXTS_H
#define RVI_TESTS_SUPPORT_CODE_PAGE_TEXTS_H

#include "support/lead_byte_rules.h"
#include "text/charset.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace cptexts {

// Width of the character at s with rem (>= 1) bytes left, by the lead-byte rules of each code
// page written out in the test support on their own (the walks under test share none of this
// code); a GB18030 lead byte that is the last byte counts two wide (a cut character then);
// unknown ids count bytes.
inline uint64_t ref_width(int32_t cp, const char* s, uint64_t rem)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s);
    const unsigned b = p[0];
    switch (cp) {
    case PG_UTF8:
        return leadbytes::utf8(p[0]);
    case PG_GBK:
        return b >= 0x81 && b <= 0xFE ? 2 : 1;
    case PG_BIG5:
        return b >= 0x80 ? 2 : 1;
    case PG_EUC_JP:
        return b <= 0x80 ? 1 : b == 0x8F ? 3 : 2;
    case PG_EUC_KR:
        return b >= 0x81 ? 2 : 1;
    case PG_GB18030:
        return leadbytes::gb18030(p, rem);
    case PG_UTF16:
        return 2;
    default: // the single-byte code pages and unknown ids
        return 1;
    }
}

struct RefWalk {
    uint64_t chars = 0;
    uint64_t bytes = 0;
    bool cut = false;
};

// Whole characters at the front of s[0, len), max of them at most, one at a time.
inline RefWalk ref_walk(const char* s, uint64_t len, int32_t cp, uint64_t max)
{
    RefWalk r;
    while (r.bytes < len && r.chars < max) {
        const uint64_t w = ref_width(cp, s + r.bytes, len - r.bytes);
        if (w > len - r.bytes) {
            r.cut = true;
            break;
        }
        r.bytes += w;
        ++r.chars;
    }
    return r;
}

struct CodePage {
    int32_t cp;
    const char* name;
    std::vector<std::string> texts;
};

// Whole characters of each code page, by its widths (most of them well formed too).
inline std::vector<std::string> good_units(int32_t cp)
{
    switch (cp) {
    case PG_UTF8:
        return {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xD0\x96", "\xEF\xBF\xBD", "\xC2\x80"};
    // The double-byte code pages also get runs of characters whose bytes are all lead bytes,
    // the edges of that range among them.
    case PG_GBK:
        return {"\xB0\xA1", "\x81\x40", "\xFE\xFE",
                "\xD6\xD0", "\x81\x7E", "\xC4\xE3\xBA\xC3\x81\x81\xCA\xC0\xFE\xE7"};
    case PG_BIG5:
        return {"\xA4\xA4", "\xA5\x40", "\xF9\xFE", "\xA1\x40", "\xA4\xA4\x80\x80\xC1\xF8\xFF\xFF\xA4\xE5"};
    case PG_EUC_JP:
        return {"\xA4\xA2", "\x8E\xB1", "\x8F\xA1\xA1", "\xB0\xA1",
                "\xA4\xA2\x90\x90\xA4\xA6\xFF\xFF\xA4\xAA"};
    case PG_EUC_KR:
        return {"\xB0\xA1", "\xC7\xD1", "\xA1\xA1", "\xC7\xD1\xB1\xB9\x81\x81\xFF\xFF\xB0\xA1"};
    case PG_GB18030:
        return {"\x81\x30\x81\x30", "\xB0\xA1",         "\x90\x30\x81\x30",
                "\x81\x40",         "\xFE\x39\xFE\x39", "\xC4\xE3\xBA\xC3\x81\x81\xCA\xC0\xFE\xFE"};
    case PG_UTF16:
        return {std::string("\x00\x41", 2), "\x4E\x2D", "\xD8\x3D\xDE\x00", "\xFF\xFE"};
    default:
        return {"\xE9", "\xFF", "\x80", "\xA0", "\xC3\xA9"};
    }
}

// Damaged or surprising bytes for any code page: the lead bytes and faults of all of them.
inline std::vector<std::string> odd_units()
{
    return {"\x80",
            "\xBF",
            "\xC3",
            "\xE4\xB8",
            "\xF0\x9F\x98",
            "\xE4\x41\x42",
            "\xC3\xC3\xA9",
            "\xF8\x88\x80\x80\x80",
            "\xFC\x84\x80\x80\x80\x80",
            "\xFE",
            "\xFF",
            "\x81\x41",
            "\x81\x7F",
            "\x81\xFF",
            "\x81",
            "\x81\x30",
            "\x81\x30\x81",
            "\x8F\x41\x42",
            "\x8F\xA1",
            "\xB0",
            "\xA4",
            "\x80\x41",
            "\xF0\x9F\x41\x80",
            "\xC3\xA9\xA9",
            "\xE4\xB8\xAD\xBF"};
}

// The texts of a code page, each also behind 0 to 8 ASCII bytes.
inline std::vector<std::string> texts_of(int32_t cp)
{
    const std::vector<std::string> good = good_units(cp);
    const std::vector<std::string> odd = odd_units();
    std::vector<std::string> base;
    base.push_back("SELECT name FROM t WHERE id = 42; -- ok");
    std::string all_mb, mixed;
    for (int k = 0; all_mb.size() < 40; ++k)
        all_mb += good[static_cast<size_t>(k) % good.size()];
    base.push_back(all_mb);
    for (int k = 0; mixed.size() < 60; ++k) {
        mixed += std::string("0123456789", static_cast<size_t>(k % 10));
        mixed += good[static_cast<size_t>(k) % good.size()];
    }
    base.push_back(mixed);
    for (const std::string& o : odd) {
        base.push_back(o + mixed.substr(0, 20));
        base.push_back(mixed.substr(0, 17) + o + mixed.substr(17, 20));
        base.push_back(all_mb.substr(0, 11) + o + all_mb.substr(11, 12));
        base.push_back(mixed.substr(0, 23) + o);
    }
    // Pseudo-random runs: ASCII, good characters and faults; and bytes of any value.
    uint32_t seed = 12345u + static_cast<uint32_t>(cp);
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int r = 0; r < 6; ++r) {
        std::string t;
        while (t.size() < 90) {
            const uint32_t pick = next(10);
            if (pick < 3)
                t += std::string("abcdefghijk", next(12));
            else if (pick < 8 || r < 2)
                t += good[next(static_cast<uint32_t>(good.size()))];
            else
                t += odd[next(static_cast<uint32_t>(odd.size()))];
        }
        base.push_back(t);
    }
    for (int r = 0; r < 3; ++r) {
        std::string t;
        for (int k = 0; k < 48; ++k)
            t.push_back(static_cast<char>(next(256)));
        base.push_back(t);
    }
    std::vector<std::string> out;
    for (const std::string& t : base)
        for (size_t shift = 0; shift <= 8; ++shift)
            out.push_back(std::string("ABCDEFGH", shift) + t);
    return out;
}

// Every code-page id and a few ids no code page has.
inline std::vector<CodePage> code_pages()
{
    const struct {
        int32_t cp;
        const char* name;
    } ids[] = {{PG_UTF8, "UTF-8"},
               {PG_GBK, "GBK"},
               {PG_BIG5, "BIG5"},
               {PG_ISO_8859_9, "ISO-8859-9"},
               {PG_EUC_JP, "EUC-JP"},
               {PG_EUC_KR, "EUC-KR"},
               {PG_KOI8R, "KOI8-R"},
               {PG_ISO_8859_1, "ISO-8859-1"},
               {PG_SQL_ASCII, "SQL_ASCII"},
               {PG_GB18030, "GB18030"},
               {PG_ISO_8859_11, "ISO-8859-11"},
               {PG_UTF16, "UTF-16"},
               {0, "id 0"},
               {13, "id 13"},
               {-1, "id -1"}};
    std::vector<CodePage> out;
    for (const auto& i : ids)
        out.push_back({i.cp, i.name, texts_of(i.cp)});
    return out;
}

// A heap block of exactly the bytes: a walk that reads past its length is stopped by the
// address sanitizer (a string's terminator would hide that).
inline std::unique_ptr<char[]> exact_copy(const std::string& t, size_t len)
{
    std::unique_ptr<char[]> p(new char[len]);
    memcpy(p.get(), t.data(), len);
    return p;
}

} // namespace cptexts

#endif
