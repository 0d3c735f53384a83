// UTF-16 <-> local code pages: vectors worked out by hand, refusals, the
// resume protocol, and agreement with the UTF-8 converters over whole code
// pages (both roads read the same tables).
#include "text/utf16.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/charset.h"
#include "text/cvt_len.h"

namespace rvi_t_utf16_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::string;
using Fn = int32_t (*)(const char*, uint32_t, int32_t, char*, uint32_t, uint32_t*, uint32_t*,
                       uint32_t*);

struct Res {
    int32_t rc;
    uint32_t chars, consumed, written;
    Bytes out;
};

constexpr char kGuard = '\x5A';

// The source goes in a heap block of exactly its size, so that a read past
// the given length is stopped by the address sanitizer.
Res run(Fn fn, int32_t cp, const Bytes& in, uint32_t cap = 512) {
    std::vector<char> buf(cap + 16, kGuard);
    const std::vector<char> src(in.begin(), in.end());
    Res r{};
    r.rc = fn(src.empty() ? in.data() : src.data(), static_cast<uint32_t>(in.size()), cp, buf.data(), cap, &r.chars,
              &r.consumed, &r.written);
    EXPECT_LE(r.written, cap);
    EXPECT_LE(r.consumed, in.size());
    for (size_t k = r.written; k < buf.size(); ++k) EXPECT_EQ(buf[k], kGuard) << "byte " << k;
    r.out.assign(buf.data(), r.written);
    return r;
}

// UTF-16 units in the machine's byte order.
Bytes u16(std::initializer_list<uint16_t> units) {
    Bytes b(units.size() * 2, '\0');
    size_t k = 0;
    for (uint16_t u : units) std::memcpy(&b[2 * k++], &u, 2);
    return b;
}

Bytes utf16_of_cp(uint32_t cp) {
    if (cp < 0x10000) return u16({static_cast<uint16_t>(cp)});
    uint32_t v = cp - 0x10000;
    return u16({static_cast<uint16_t>(0xD800 + (v >> 10)), static_cast<uint16_t>(0xDC00 + (v & 0x3FF))});
}

struct Vec {
    int32_t cp;
    Bytes local;
    Bytes utf16;
};

TEST(Utf16, VectorsBothWays) {
    const Vec vecs[] = {
        {PG_UTF8, "\xF0\x9F\x98\x80", u16({0xD83D, 0xDE00})},
        {PG_UTF8, "\x7F\xC2\x80", u16({0x7F, 0x80})},           // one and two bytes
        {PG_UTF8, "\xDF\xBF\xE0\xA0\x80", u16({0x7FF, 0x800})},  // two and three bytes
        {PG_UTF8, "\xEF\xBF\xBF", u16({0xFFFF})},               // the last single unit
        {PG_UTF8, "\xF0\x90\x80\x80", u16({0xD800, 0xDC00})},  // the first pair
        {PG_UTF8, "A\xC3\xA9\xE4\xB8\xAD", u16({0x41, 0xE9, 0x4E2D})},
        {PG_GBK, "\xB0\xA1", u16({0x554A})},
        {PG_GBK, "x\xD6\xD0y", u16({0x78, 0x4E2D, 0x79})},
        {PG_GB18030, "\xB0\xA1", u16({0x554A})},
        {PG_GB18030, "\x81\x30\x81\x30", u16({0x0080})},
        {PG_GB18030, "\x95\x32\x82\x36", u16({0xD840, 0xDC00})},  // U+20000
        {PG_GB18030, "\x84\x31\x82\x36", u16({0xE78D})},          // 2022 revision
        {PG_EUC_KR, "\xB0\xA1", u16({0xAC00})},
        {PG_ISO_8859_9, "\xD0\xFD", u16({0x011E, 0x0131})},
        {PG_ISO_8859_1, "\xE9\xFF\x80", u16({0xE9, 0xFF, 0x80})},
        {PG_ISO_8859_1, Bytes("a\0b", 3), u16({0x61, 0, 0x62})},  // NUL is a character
        {PG_ISO_8859_11, "\xA1\xDA\xDF\xFB", u16({0x0E01, 0x0E3A, 0x0E3F, 0x0E5B})},
        {PG_ISO_8859_11, "abc", u16({0x61, 0x62, 0x63})},
    };
    for (const Vec& v : vecs) {
        SCOPED_TRACE(testing::Message() << "cp " << v.cp);
        Res a = run(LocalToUtf16, v.cp, v.local);
        EXPECT_EQ(a.rc, 0);
        EXPECT_EQ(a.out, v.utf16);
        EXPECT_EQ(a.consumed, v.local.size());
        Res b = run(Utf16ToLocal, v.cp, v.utf16);
        EXPECT_EQ(b.rc, 0);
        EXPECT_EQ(b.out, v.local);
        EXPECT_EQ(b.consumed, v.utf16.size());
        EXPECT_EQ(a.chars, b.chars);
    }
    // A surrogate pair is one character.
    EXPECT_EQ(run(LocalToUtf16, PG_UTF8, "\xF0\x9F\x98\x80").chars, 1u);
}

TEST(Utf16, Replacements) {
    // Unmappable towards local: A3 BF for GBK/GB18030, '?' otherwise; a
    // surrogate pair towards GBK is two units looked up by themselves.
    EXPECT_EQ(run(Utf16ToLocal, PG_GBK, u16({0x0E01})).out, "\xA3\xBF");
    EXPECT_EQ(run(Utf16ToLocal, PG_GBK, u16({0xD83D, 0xDE00})).out, "\xA3\xBF\xA3\xBF");
    EXPECT_EQ(run(Utf16ToLocal, PG_EUC_KR, u16({0x0E01})).out, "?");
    EXPECT_EQ(run(Utf16ToLocal, PG_ISO_8859_9, u16({0x4E2D})).out, "?");
    // GB18030 covers every code point: the supplementary rule.
    EXPECT_EQ(run(Utf16ToLocal, PG_GB18030, u16({0xDBFF, 0xDFFF})).out, "\xE3\x32\x9A\x35");
    // Unmappable towards UTF-16: U+FFFD for GBK, '?' for EUC-KR.
    EXPECT_EQ(run(LocalToUtf16, PG_GBK, "\xFF").out, u16({0xFFFD}));
    EXPECT_EQ(run(LocalToUtf16, PG_EUC_KR, "\xC9\xA1").out, u16({0x3F}));
    // A damaged double-byte code gives up its lead byte only; the ASCII
    // byte after it survives.
    EXPECT_EQ(run(LocalToUtf16, PG_GBK, "\xA1\x22").out, u16({0xFFFD, 0x22}));
    // Values above U+10FFFF decoded from UTF-8 become U+FFFD; U+10FFFF itself, the last
    // code point, is a surrogate pair.
    EXPECT_EQ(run(LocalToUtf16, PG_UTF8, "\xF4\x8F\xBF\xBF").out, u16({0xDBFF, 0xDFFF}));
    EXPECT_EQ(run(LocalToUtf16, PG_UTF8, "\xF4\x90\x80\x80").out, u16({0xFFFD}));
    EXPECT_EQ(run(LocalToUtf16, PG_UTF8, "\xF8\x88\x80\x80\x80").out, u16({0xFFFD}));
    EXPECT_EQ(run(LocalToUtf16, PG_UTF8, "\xFC\x84\x80\x80\x80\x80").out, u16({0xFFFD}));
}

TEST(Utf16, RefusalsGiveCutCharacterWithOffsetsBeforeIt) {
    struct Case {
        Fn fn;
        int32_t cp;
        Bytes in;
        uint32_t consumed;
    };
    const Case cases[] = {
        // odd last byte
        {Utf16ToLocal, PG_UTF8, u16({0x41}) + "\x42", 2},
        {Utf16ToLocal, PG_GBK, u16({0x41}) + "\x42", 2},
        {Utf16ToLocal, PG_ISO_8859_1, "\x41", 0},
        {Utf16ToLocal, PG_ISO_8859_11, "\x41", 0},
        // lone surrogates towards UTF-8 and GB18030
        {Utf16ToLocal, PG_UTF8, u16({0x41, 0xD800, 0x0041}), 2},
        {Utf16ToLocal, PG_UTF8, u16({0x41, 0xD800}), 2},
        {Utf16ToLocal, PG_UTF8, u16({0x41, 0xDC00}), 2},
        {Utf16ToLocal, PG_GB18030, u16({0xD800, 0x0041}), 0},
        {Utf16ToLocal, PG_GB18030, u16({0xDE00}), 0},
        // ISO-8859-1 and TIS-620 have no other characters
        {Utf16ToLocal, PG_ISO_8859_1, u16({0x41, 0x100}), 2},
        {Utf16ToLocal, PG_ISO_8859_11, u16({0x0E3B}), 0},
        {Utf16ToLocal, PG_ISO_8859_11, u16({0x0E3E}), 0},
        {Utf16ToLocal, PG_ISO_8859_11, u16({0x0E5C}), 0},
        {Utf16ToLocal, PG_ISO_8859_11, u16({0x0E00}), 0},
        {Utf16ToLocal, PG_ISO_8859_11, u16({0x00A0}), 0},
        {Utf16ToLocal, PG_ISO_8859_11, u16({0x0080}), 0},
        {LocalToUtf16, PG_ISO_8859_11, "a\x80", 1},
        {LocalToUtf16, PG_ISO_8859_11, "\xA0", 0},
        {LocalToUtf16, PG_ISO_8859_11, "\xDB", 0},
        {LocalToUtf16, PG_ISO_8859_11, "\xDE", 0},
        {LocalToUtf16, PG_ISO_8859_11, "\xFC", 0},
        // malformed and cut UTF-8
        {LocalToUtf16, PG_UTF8, "a\x80", 1},
        {LocalToUtf16, PG_UTF8, "\xC1\xBF", 0},
        {LocalToUtf16, PG_UTF8, "\xFE", 0},
        {LocalToUtf16, PG_UTF8, "\xFF", 0},
        {LocalToUtf16, PG_UTF8, "\xE4\xB8", 0},
        {LocalToUtf16, PG_UTF8, "\xE4\x41\x80", 0},
        {LocalToUtf16, PG_UTF8, "\xE0\x9F\xBF", 0},
        {LocalToUtf16, PG_UTF8, "\xF0\x8F\xBF\xBF", 0},
        {LocalToUtf16, PG_UTF8, "\xF8\x87\xBF\xBF\xBF", 0},
        {LocalToUtf16, PG_UTF8, "\xFC\x83\xBF\xBF\xBF\xBF", 0},
        {LocalToUtf16, PG_UTF8, "\xED\xA0\x80", 0},  // an encoded surrogate
        // cut local characters
        {LocalToUtf16, PG_GBK, "ab\xB0", 2},
        {LocalToUtf16, PG_GB18030, "\x81\x30\x81", 0},
        {LocalToUtf16, PG_EUC_KR, "\xB0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cp " << c.cp << " input size " << c.in.size());
        Res r = run(c.fn, c.cp, c.in);
        EXPECT_EQ(r.rc, CHARSET_CVT_CUT_CHAR);
        EXPECT_EQ(r.consumed, c.consumed);
    }
}

TEST(Utf16, UnsupportedCodePages) {
    for (int32_t cp : std::initializer_list<int32_t>{0, PG_BIG5, PG_EUC_JP, PG_KOI8R, PG_SQL_ASCII, PG_UTF16, 13, -1}) {
        EXPECT_EQ(run(LocalToUtf16, cp, "ab").rc, CHARSET_CVT_UNSUPPORTED) << cp;
        EXPECT_EQ(run(Utf16ToLocal, cp, u16({0x41})).rc, CHARSET_CVT_UNSUPPORTED) << cp;
    }
}

// UTF-16 input taken whole, as the wide calls take it: the count and the conversion agree on
// every text they take, code pages without a converter take ASCII units alone, and a unit
// that does not convert, or a text ending inside a unit, refuses the whole text.
TEST(Utf16, WholeTextTakenOrRefused) {
    struct Case {
        const char* what;
        int32_t cp;
        Bytes in;
        bool taken;
        Bytes out;
    };
    const Case cases[] = {
        {"UTF-8", PG_UTF8, u16({0x48, 0xE9}), true, "H\xC3\xA9"},
        {"UTF-8, a surrogate pair", PG_UTF8, u16({0xD83D, 0xDE00}), true, "\xF0\x9F\x98\x80"},
        {"ISO-8859-1", PG_ISO_8859_1, u16({0xE9, 0x41}), true, "\xE9" "A"},
        {"no text", PG_UTF8, Bytes(), true, ""},
        {"no converter, ASCII", PG_BIG5, u16({0x48, 0x69, 0x7F}), true, "Hi\x7F"},
        {"no converter, ASCII, SQL_ASCII", PG_SQL_ASCII, u16({0x41}), true, "A"},
        {"no converter, a unit above ASCII", PG_BIG5, u16({0x48, 0x80}), false, ""},
        {"UTF-8, a high surrogate last", PG_UTF8, u16({0x5A, 0xD800}), false, ""},
        {"UTF-8, a lone low surrogate", PG_UTF8, u16({0xDC00}), false, ""},
        {"UTF-8, ending inside a unit", PG_UTF8, u16({0x41}) + "B", false, ""},
        {"no converter, ending inside a unit", PG_BIG5, u16({0x41}) + "B", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<char> src(c.in.begin(), c.in.end());
        const char* text = src.empty() ? c.in.data() : src.data();
        const auto len = static_cast<uint32_t>(c.in.size());
        uint64_t need = 99;
        const int32_t counted = zv_utf16_whole_to_local_len(text, len, c.cp, &need);
        std::vector<char> dst(c.out.size() + 4, kGuard);
        uint32_t written = 99;
        const int32_t converted =
            zv_utf16_whole_to_local(text, len, c.cp, dst.data(), static_cast<uint32_t>(dst.size()), &written);
        if (!c.taken) {
            EXPECT_NE(counted, 0);
            EXPECT_NE(converted, 0);
            continue;
        }
        EXPECT_EQ(counted, 0);
        EXPECT_EQ(need, c.out.size());
        ASSERT_EQ(converted, 0);
        EXPECT_EQ(Bytes(dst.data(), written), c.out);
        EXPECT_EQ(dst[written], kGuard) << "nothing past the text, no terminator";
        // A destination one byte short of the count takes nothing as whole.
        if (!c.out.empty())
            EXPECT_NE(zv_utf16_whole_to_local(text, len, c.cp, dst.data(), static_cast<uint32_t>(c.out.size() - 1),
                                              &written),
                      0);
    }
}

TEST(Utf16, ResumeAfterFullDestination) {
    // A character that exactly fills the destination is written.
    Res exact = run(LocalToUtf16, PG_UTF8, "a", 2);
    EXPECT_EQ(exact.rc, 0);
    EXPECT_EQ(exact.written, 2u);
    exact = run(LocalToUtf16, PG_UTF8, "\xF0\x9F\x98\x80", 4);
    EXPECT_EQ(exact.rc, 0);
    EXPECT_EQ(exact.written, 4u);
    // Every road, every capacity: a full destination stops before a whole
    // character, and resuming gives the one-pass result.
    const Vec texts[] = {
        {PG_UTF8, "a\xC3\xA9\xF0\x9F\x98\x80\xE4\xB8\xADz", {}},
        {PG_GBK, "a\xB0\xA1\xD6\xD0z\x80", {}},
        {PG_GB18030, "\x95\x32\x82\x36" "a\xB0\xA1\x81\x30\x81\x30", {}},
        {PG_EUC_KR, "\xB0\xA1x\xB0\xA2", {}},
        {PG_ISO_8859_1, "a\xE9\xFF", {}},
        {PG_ISO_8859_11, "a\xA1\xFB", {}},
    };
    for (const Vec& t : texts) {
        Res whole = run(LocalToUtf16, t.cp, t.local);
        ASSERT_EQ(whole.rc, 0);
        Res back = run(Utf16ToLocal, t.cp, whole.out);
        ASSERT_EQ(back.rc, 0);
        for (uint32_t cap = 0; cap < 12; ++cap) {
            for (int dir = 0; dir < 2; ++dir) {
                Fn fn = dir ? Utf16ToLocal : LocalToUtf16;
                const Bytes& in = dir ? whole.out : t.local;
                const Bytes& want = dir ? back.out : whole.out;
                Bytes got;
                uint32_t pos = 0;
                int rounds = 0;
                for (;;) {
                    Res r = run(fn, t.cp, in.substr(pos), cap);
                    got += r.out;
                    pos += r.consumed;
                    if (r.rc != CHARSET_CVT_DEST_FULL) {
                        EXPECT_EQ(r.rc, 0);
                        break;
                    }
                    if (r.consumed == 0) {  // the next character needs more room
                        EXPECT_LT(cap, 4u);
                        break;
                    }
                    ASSERT_LT(++rounds, 64);
                }
                if (pos == in.size()) {
                    EXPECT_EQ(got, want) << "cp " << t.cp << " cap " << cap << " dir " << dir;
                } else {
                    EXPECT_EQ(got, want.substr(0, got.size()));
                }
            }
        }
    }
}

TEST(Utf16, UnalignedUnitsAndNullInputs) {
    Bytes in = "x" + u16({0x554A, 0x41});
    Res r = run(Utf16ToLocal, PG_GBK, in.substr(1));
    EXPECT_EQ(r.out, "\xB0\xA1" "A");
    std::vector<char> buf(9, kGuard);
    uint32_t ch = 7, used = 7, wr = 7;
    EXPECT_EQ(LocalToUtf16(buf.data() + 1, 0, PG_GBK, buf.data() + 3, 6, &ch, &used, &wr), 0);
    EXPECT_EQ(ch + used + wr, 0u);
    EXPECT_EQ(LocalToUtf16(nullptr, 5, PG_UTF8, buf.data(), 8, &ch, &used, &wr), 0);
    EXPECT_EQ(wr, 0u);
    EXPECT_EQ(Utf16ToLocal("A\0", 2, PG_UTF8, nullptr, 8, &ch, &used, &wr),
              CHARSET_CVT_DEST_FULL);
    EXPECT_EQ(Utf16ToLocal("A\0", 2, PG_UTF8, nullptr, 8, nullptr, nullptr, nullptr),
              CHARSET_CVT_DEST_FULL);
    uint32_t width = 0, cp = 0;
    EXPECT_EQ(utf8_to_utf16_low(nullptr, 3, &width, &cp), CHARSET_CVT_CUT_CHAR);
}

// Both roads give the same characters: local -> UTF-16 equals local ->
// UTF-8 -> UTF-16, and UTF-16 -> local equals UTF-8 -> local, over every
// one- and two-byte code and every code point of the BMP.
Bytes via_utf8_to_utf16(int32_t cp, const Bytes& local, int32_t* rc = nullptr) {
    std::vector<char> u8(16), out(16);
    uint32_t ch, used, wr, wr2;
    int32_t r = LocalToUtf(local.data(), static_cast<uint32_t>(local.size()), cp, u8.data(), 16,
                           &ch, &used, &wr);
    if (rc) *rc = r;
    EXPECT_EQ(utf8_to_utf16(u8.data(), wr, out.data(), 16, &ch, &used, &wr2), 0);
    return Bytes(out.data(), wr2);
}

// One code page per test, so that the whole-table sweeps spread over the
// shards of the suite.
class Utf16WholeCodePage : public testing::TestWithParam<int32_t> {};

TEST_P(Utf16WholeCodePage, AgreesWithUtf8Road) {
    {
        const int32_t cp = GetParam();
        int mismatches = 0;
        for (uint32_t b1 = 0x80; b1 <= 0xFF && mismatches < 5; ++b1) {
            const bool single = (cp == PG_ISO_8859_9);
            for (uint32_t b2 = single ? 0 : 0x40; b2 <= (single ? 0u : 0xFEu); ++b2) {
                Bytes code = single ? Bytes(1, char(b1)) : Bytes{char(b1), char(b2)};
                Res r = run(LocalToUtf16, cp, code);
                int32_t rc8;
                Bytes want = via_utf8_to_utf16(cp, code, &rc8);
                if (r.rc != rc8 || r.out != want) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0);
        mismatches = 0;
        for (uint32_t u = 0x80; u < 0x10000 && mismatches < 5; ++u) {
            if (u >= 0xD800 && u <= 0xDFFF) continue;
            uint8_t u8[4];
            uint32_t n = utf16_to_utf8_low(u, u8), ch, used, wr;
            char want[8];
            ASSERT_EQ(UtfToLocal(reinterpret_cast<char*>(u8), n, cp, want, 8, &ch, &used, &wr), 0);
            Res r = run(Utf16ToLocal, cp, utf16_of_cp(u));
            if (r.rc != 0 || r.out != Bytes(want, wr)) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

Bytes packed_bytes(uint32_t v) {
    Bytes b;
    for (int sh = 24; sh >= 0; sh -= 8)
        if ((v >> sh) != 0 || sh == 0) b += char((v >> sh) & 0xFF);
    return b;
}

// The UTF-16 pair tables hold exactly what the converters do, sorted by
// their first member, with one count for both directions.
TEST_P(Utf16WholeCodePage, PairTablesHoldWhatTheConvertersDo) {
    const int32_t cp = GetParam();
    const charset_map_pair *lu = nullptr, *ul = nullptr;
    uint32_t n_lu = 0, n_ul = 0;
    ASSERT_EQ(choose_map2(cp, 1, &lu, &n_lu), 0);
    ASSERT_EQ(choose_map2(cp, 0, &ul, &n_ul), 0);
    ASSERT_EQ(n_lu, n_ul);
    ASSERT_GT(n_lu, 0u);
    int bad = 0;
    for (uint32_t i = 0; i < n_lu && bad < 5; ++i) {
        if (i > 0 && lu[i].from <= lu[i - 1].from) ++bad;
        Res r = run(LocalToUtf16, cp, packed_bytes(lu[i].from));
        if (r.rc != 0 || r.out != utf16_of_cp(lu[i].to)) ++bad;
    }
    EXPECT_EQ(bad, 0) << "local -> code point";
    bad = 0;
    for (uint32_t i = 0; i < n_ul && bad < 5; ++i) {
        if (i > 0 && ul[i].from <= ul[i - 1].from) ++bad;
        Res r = run(Utf16ToLocal, cp, utf16_of_cp(ul[i].from));
        if (r.rc != 0 || r.out != packed_bytes(ul[i].to)) ++bad;
    }
    EXPECT_EQ(bad, 0) << "code point -> local";
}

TEST(Utf16, PairTableLookups) {
    // GBK A1 E8 is U+00A4; BIG5 has no UTF-16 table.
    const charset_map_pair* lu = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(choose_map2(PG_GBK, 1, &lu, &n), 0);
    EXPECT_EQ(n, 21872u);
    const int32_t k = bin_search2(lu, n, 0xA1E8);
    ASSERT_GE(k, 0);
    EXPECT_EQ(lu[k].from, 0xA1E8u);
    EXPECT_EQ(lu[k].to, 0xA4u);
    EXPECT_EQ(choose_map2(PG_BIG5, 1, &lu, &n), -2011);
    EXPECT_EQ(choose_map2(PG_UTF8, 0, &lu, &n), -2011);
}

INSTANTIATE_TEST_SUITE_P(Tables, Utf16WholeCodePage,
                         testing::Values(PG_GBK, PG_EUC_KR, PG_GB18030, PG_ISO_8859_9));

TEST(Utf16, Utf8RoundTripsEveryScalarValue) {
    // UTF-8 <-> UTF-16 over every scalar value.
    for (uint32_t u = 0; u <= 0x10FFFF; u += (u < 0x10000 ? 1 : 97)) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        uint8_t u8[4];
        uint32_t n = utf16_to_utf8_low(u, u8);
        Res a = run(LocalToUtf16, PG_UTF8, Bytes(reinterpret_cast<char*>(u8), n));
        ASSERT_EQ(a.out, utf16_of_cp(u)) << std::hex << u;
        Res b = run(Utf16ToLocal, PG_UTF8, a.out);
        ASSERT_EQ(b.out, Bytes(reinterpret_cast<char*>(u8), n)) << std::hex << u;
    }
}

// UTF-16 to UTF-8 a character at a time: each unit or pair decoded by itself and encoded by
// utf16_to_utf8_low, stopping at a unit that is refused or a character that does not fit.  The
// converter takes runs of units by blocks; it must give these results at every position.
Res utf8_one_by_one(const Bytes& in, uint32_t cap) {
    Res r{};
    const auto unit = [&](size_t k) {
        uint16_t u;
        std::memcpy(&u, &in[k], 2);
        return static_cast<uint32_t>(u);
    };
    size_t i = 0;
    for (;;) {
        if (in.size() - i < 2) {
            r.rc = i == in.size() ? CHARSET_CVT_OK : CHARSET_CVT_CUT_CHAR;
            break;
        }
        uint32_t cp = unit(i), w = 2;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            r.rc = CHARSET_CVT_CUT_CHAR;
            break;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            const uint32_t l = in.size() - i >= 4 ? unit(i + 2) : 0;
            if (l < 0xDC00 || l > 0xDFFF) {
                r.rc = CHARSET_CVT_CUT_CHAR;
                break;
            }
            cp = ((cp - 0xD800) << 10) + (l - 0xDC00) + 0x10000;
            w = 4;
        }
        uint8_t b[4];
        const uint32_t len = utf16_to_utf8_low(cp, b);
        if (cap - r.written < len) {
            r.rc = CHARSET_CVT_DEST_FULL;
            break;
        }
        r.out.append(reinterpret_cast<const char*>(b), len);
        r.written += len;
        i += w;
        ++r.chars;
    }
    r.consumed = static_cast<uint32_t>(i);
    return r;
}

void expect_same_as_one_by_one(const Bytes& in, uint32_t cap) {
    const Res want = utf8_one_by_one(in, cap);
    const Res got = run(Utf16ToLocal, PG_UTF8, in, cap);  // also: nothing past *written changed
    EXPECT_EQ(got.rc, want.rc);
    EXPECT_EQ(got.chars, want.chars);
    EXPECT_EQ(got.consumed, want.consumed);
    EXPECT_EQ(got.written, want.written);
    EXPECT_EQ(got.out, want.out);
}

// The count of the whole text: the converter's bytes, or a refusal with the bytes before it.
void expect_count_as_converted(const Bytes& in) {
    const Res want = utf8_one_by_one(in, UINT32_MAX);
    const std::vector<char> src(in.begin(), in.end());
    const char* text = src.empty() ? in.data() : src.data();
    uint64_t n = 99;
    EXPECT_EQ(utf16_utf8_len(text, static_cast<uint32_t>(in.size()), &n), want.rc);
    if (want.rc == 0) EXPECT_EQ(n, want.written);
    n = 99;
    EXPECT_EQ(zv_get_utf16_to_local_byte_num(text, static_cast<uint32_t>(in.size()), PG_UTF8, &n), want.rc);
    EXPECT_EQ(n, want.written);
    EXPECT_EQ(utf16_pairs_whole(text, static_cast<uint32_t>(in.size())), want.rc);
}

Bytes ascii_units(size_t n, char first) {
    Bytes b;
    for (size_t k = 0; k < n; ++k) b += u16({static_cast<uint16_t>(first + k % 26)});
    return b;
}

// Runs a test body with the processor's widest vector steps and again with the 16-byte ones.
class Utf16Widths : public testing::TestWithParam<int> {
protected:
    void SetUp() override { zv_walk_chars_narrow_for_test(GetParam()); }
    void TearDown() override { zv_walk_chars_narrow_for_test(0); }
};

INSTANTIATE_TEST_SUITE_P(Utf16, Utf16Widths, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& p) { return p.param ? "Narrow" : "Widest"; });

TEST_P(Utf16Widths, Utf8ByBlocksGivesTheOneByOneResultAtEveryPosition) {
    // Each character of every width and each refused form, after every count of ASCII units
    // (so at every place of the blocks and across their edges), before runs of ASCII of
    // several lengths, into a destination of every size around the result's.
    const Bytes odd_byte("\x41", 1);
    const Bytes specials[] = {
        u16({0x7F}),           u16({0x80}),           u16({0xFF}),
        u16({0x100}),          u16({0x7FF}),          u16({0x800}),
        u16({0x4E2D}),         u16({0xD7FF}),         u16({0xE000}),
        u16({0xFFFF}),         u16({0xD800, 0xDC00}), u16({0xD83D, 0xDE00}),
        u16({0xDBFF, 0xDFFF}), u16({0xE9, 0x4E2D, 0xD83D, 0xDE00, 0x7FF, 0x80, 0xFFFF, 0xD800, 0xDFFF, 0x3B1}),
        u16({0xD800}),         u16({0xDC00}),         u16({0xDFFF, 0xD800}),
        u16({0xD800, 0x41}),   u16({0xDBFF, 0xD800}), u16({0xD83D, 0xD83D, 0xDE00}),
        odd_byte,
    };
    const size_t tails[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 40};
    for (size_t lead = 0; lead <= 40; ++lead) {
        for (const Bytes& sp : specials) {
            for (size_t tail : tails) {
                if (&sp == &odd_byte && tail != 0) continue;  // an odd byte ends the text
                const Bytes in = ascii_units(lead, 'a') + sp + ascii_units(tail, 'A');
                SCOPED_TRACE(testing::Message() << "lead " << lead << " special " << (&sp - specials)
                                                << " tail " << tail);
                const uint32_t need = utf8_one_by_one(in, UINT32_MAX).written;
                expect_same_as_one_by_one(in, need + 64);
                expect_count_as_converted(in);
                if (lead % 3 == 0 || tail == 40)
                    for (uint32_t cap = 0; cap <= need + 1; ++cap) expect_same_as_one_by_one(in, cap);
            }
        }
    }
}

TEST_P(Utf16Widths, Utf8ByBlocksOnLongMixedTexts) {
    // Texts long enough for every block size and for the count's widening, drawn from a fixed
    // seed: ASCII runs between characters of every width (from mostly ASCII to none), some
    // refused units.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    const uint16_t others[] = {0xE9, 0x3B1, 0x7FF, 0x800, 0x4E2D, 0xFFFF, 0xD83D};
    const uint32_t ascii_share[] = {11, 4, 0, 15};  // of 16
    for (int t = 0; t < 32; ++t) {
        std::vector<uint16_t> units;
        const size_t len = t < 4 ? 70000 + next() % 100 : next() % 3000;
        const bool refuse = t % 3 == 2;
        while (units.size() < len) {
            const uint32_t r = next() % 16;
            if (r < ascii_share[t % 4]) {
                units.push_back(static_cast<uint16_t>(0x20 + next() % 0x5F));
            } else {
                const uint16_t u = others[next() % 7];
                units.push_back(u);
                if (u == 0xD83D) units.push_back(static_cast<uint16_t>(0xDC00 + next() % 0x400));
            }
        }
        if (refuse) units[next() % units.size()] = next() % 2 ? 0xD800 : 0xDC00;
        Bytes in(units.size() * 2, '\0');
        std::memcpy(&in[0], units.data(), in.size());
        SCOPED_TRACE(testing::Message() << "text " << t << " of " << units.size() << " units");
        const uint32_t need = utf8_one_by_one(in, UINT32_MAX).written;
        expect_same_as_one_by_one(in, need + 16);
        expect_same_as_one_by_one(in, need - need / 3);
        expect_count_as_converted(in);
    }
    // Worked out by hand: seven ASCII units, U+00E9 inside the first block of eight, eight
    // more, a pair across the second block's edge (units 15 and 16), U+4E2D and ASCII.
    const Bytes in = ascii_units(7, 'a') + u16({0xE9}) + ascii_units(7, 'h') + u16({0xD83D, 0xDE00, 0x4E2D}) +
                     ascii_units(9, 'p');
    const Res r = run(Utf16ToLocal, PG_UTF8, in, 64);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "abcdefg\xC3\xA9hijklmn\xF0\x9F\x98\x80\xE4\xB8\xADpqrstuvwx");
    EXPECT_EQ(r.chars, 26u);
    EXPECT_EQ(r.consumed, 54u);
    uint64_t n = 0;
    EXPECT_EQ(utf16_utf8_len(in.data(), static_cast<uint32_t>(in.size()), &n), 0);
    EXPECT_EQ(n, 7u + 2 + 7 + 4 + 3 + 9);
    // Worked out by hand: a first block of sixteen units with every width and two pairs, then
    // U+4E2D, U+00E9 and sixteen ASCII units.
    const Bytes dense = u16({0xE9, 0x4E2D, 0xD83D, 0xDE00, 0x61, 0xDF, 0xD800, 0xDF48, 0x7FF, 0x800,
                             0xFFFF}) +
                        ascii_units(5, 'b') + u16({0x4E2D, 0xE9}) + ascii_units(16, 'A');
    const Res dr = run(Utf16ToLocal, PG_UTF8, dense, 80);
    EXPECT_EQ(dr.rc, 0);
    EXPECT_EQ(dr.out, "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80" "a" "\xC3\x9F\xF0\x90\x8D\x88\xDF\xBF\xE0\xA0\x80"
                      "\xEF\xBF\xBF" "bcdef" "\xE4\xB8\xAD\xC3\xA9" "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(dr.chars, 32u);
    EXPECT_EQ(dr.consumed, 68u);
    // A pair cut by a lone high unit in the middle of a block: refused there, with the bytes
    // before it and nothing past them.
    const Res cut = run(Utf16ToLocal, PG_UTF8, ascii_units(3, 'a') + u16({0xD83D, 0x41}) + ascii_units(20, 'x'), 64);
    EXPECT_EQ(cut.rc, CHARSET_CVT_CUT_CHAR);
    EXPECT_EQ(cut.out, "abc");
    EXPECT_EQ(cut.consumed, 6u);
}

TEST(Utf16, PairsCheckedAloneAtEveryPlace) {
    // A pair, a lone high unit, a lone low unit and a low unit before its high one at every
    // unit of texts long enough for several steps of the check: characters of every width
    // throughout; text below U+0800 (taken by runs); and text with pairs followed by such a run
    // (the check changing its way at the edges of its steps).  The check refuses what the
    // converter refuses, and nothing else.
    const Bytes mixed = u16({0x41, 0xE9, 0x4E2D, 0xD83D, 0xDE00, 0x7FF, 0xFFFF, 0x62});
    const Bytes narrow = u16({0x61, 0xE9, 0x7FF, 0x62});
    const auto repeat = [](const Bytes& b, size_t units) {
        Bytes r;
        while (r.size() < 2 * units) r += b;
        return r;
    };
    const Bytes bases[] = {repeat(mixed, 150), repeat(narrow, 700), repeat(mixed, 600) + repeat(narrow, 300)};
    const Bytes inserts[] = {u16({0xD800, 0xDC00}), u16({0xDBFF, 0xDFFF}), u16({0xD800}), u16({0xDFFF}),
                             u16({0xDC00, 0xD800}), u16({0xD83D, 0xD83D, 0xDE00})};
    for (const Bytes& base : bases) {
        const auto unit_before = [&base](size_t at) {
            uint16_t u = 0;
            std::memcpy(&u, &base[at - 2], 2);
            return u;
        };
        for (size_t at = 0; at <= base.size(); at += 2) {
            if (at > 0 && at < base.size() && unit_before(at) == 0xD83D) continue;  // would part a pair
            for (const Bytes& ins : inserts) {
                const Bytes in = base.substr(0, at) + ins + base.substr(at);
                SCOPED_TRACE(testing::Message() << "base " << (&base - bases) << " unit " << at / 2 << " insert "
                                                << (&ins - inserts));
                const std::vector<char> src(in.begin(), in.end());
                const int32_t want = utf8_one_by_one(in, UINT32_MAX).rc;
                EXPECT_EQ(utf16_pairs_whole(src.data(), static_cast<uint32_t>(src.size())), want);
                EXPECT_EQ(want == 0, &ins < inserts + 2);
                // Cut short there: the text ends after the insert.
                const std::vector<char> head(in.begin(), in.begin() + static_cast<long>(at + ins.size()));
                EXPECT_EQ(utf16_pairs_whole(head.data(), static_cast<uint32_t>(head.size())),
                          utf8_one_by_one(Bytes(head.begin(), head.end()), UINT32_MAX).rc);
            }
        }
        EXPECT_EQ(utf16_pairs_whole(base.data(), static_cast<uint32_t>(base.size())), 0);
        EXPECT_EQ(utf16_pairs_whole(base.data(), static_cast<uint32_t>(base.size()) - 1), CHARSET_CVT_CUT_CHAR);
    }
    EXPECT_EQ(utf16_pairs_whole(nullptr, 4), CHARSET_CVT_CUT_CHAR);
    EXPECT_EQ(utf16_pairs_whole(bases[0].data(), 0), 0);
}

TEST(Utf16, CodePage11IsStrictTis620HereButCp874OnTheUtf8Road) {
    // The UTF-8 road maps code page 11 as CP874 (0x80 is the euro sign,
    // U+0E3B is unmapped and becomes '?'); this road is TIS-620 and refuses
    // both.  Kept apart on purpose: see utf16.h.
    std::vector<char> out(8);
    uint32_t ch, used, wr;
    EXPECT_EQ(LocalToUtf("\x80", 1, PG_ISO_8859_11, out.data(), 8, &ch, &used, &wr), 0);
    EXPECT_EQ(Bytes(out.data(), wr), "\xE2\x82\xAC");
    EXPECT_EQ(run(LocalToUtf16, PG_ISO_8859_11, "\x80").rc, CHARSET_CVT_CUT_CHAR);
    EXPECT_EQ(UtfToLocal("\xE0\xB8\xBB", 3, PG_ISO_8859_11, out.data(), 8, &ch, &used, &wr), 0);
    EXPECT_EQ(Bytes(out.data(), wr), "?");
    EXPECT_EQ(run(Utf16ToLocal, PG_ISO_8859_11, u16({0x0E3B})).rc, CHARSET_CVT_CUT_CHAR);
    // Where both roads convert, they agree.
    for (uint32_t b = 0xA1; b <= 0xFB; ++b) {
        if (b >= 0xDB && b <= 0xDE) continue;
        Bytes code(1, char(b));
        EXPECT_EQ(run(LocalToUtf16, PG_ISO_8859_11, code).out,
                  via_utf8_to_utf16(PG_ISO_8859_11, code)) << b;
    }
}

}  // namespace

}  // namespace rvi_t_utf16_test
