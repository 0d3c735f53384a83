// Byte-count estimators: hand-worked vectors, cut last characters, and the
// count equal to what each converter writes in one pass over a corpus of
// mixed texts (longer than the estimators' scratch buffer).
#include "text/cvt_len.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/charset.h"
#include "text/utf16.h"

namespace rvi_t_cvt_len_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::string;

// Most vectors mix or isolate one width rule, and the length is passed explicitly, so a code may
// be cut on purpose. The count starts at 99, so a first call that leaves it unset shows up.
TEST(CvtLen, HandWorkedVectors) {
    uint64_t n = 99;
    // Each KOI8-R byte here is a Cyrillic letter, which takes two bytes in UTF-8: 2 * 2 = 4.
    EXPECT_EQ(zv_get_local_to_utf8_byte_num("\xC1\xC2", 2, PG_KOI8R, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(zv_get_gb18030_to_gbk_byte_num("\xA2\xE3", 2, &n), 0);
    EXPECT_EQ(n, 1u);  // the euro sign is GBK 80
    // A four-byte GB18030 code can have a two-byte GBK form, so the count can't be taken from the
    // input length.
    EXPECT_EQ(zv_get_gb18030_to_gbk_byte_num("\x83\x36\xC9\x34", 4, &n), 0);
    EXPECT_EQ(n, 2u);
    // A lone lead byte at the end returns 0 from both forms, but they count it differently: the
    // plain form allows one byte for it, the _ex form none. Callers sizing a buffer must pair each
    // form with its own converter.
    EXPECT_EQ(zv_get_gb18030_to_gbk_byte_num("\x81", 1, &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(zv_get_gb18030_to_gbk_byte_num_ex("\x81", 1, &n), 0);
    EXPECT_EQ(n, 0u);
    // The same split the other way: "a" plus the cut B0 is 2 in the plain form, and 1 in the _ex
    // form, which counts "a" alone.
    EXPECT_EQ(zv_get_gbk_to_gb18030_byte_num("a\xB0", 2, &n), 0);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(zv_get_gbk_to_gb18030_byte_num_ex("a\xB0", 2, &n), 0);
    EXPECT_EQ(n, 1u);
    // ASCII stays one byte and each byte from 80 up takes two in UTF-8: 1 + 2 + 2 = 5.
    EXPECT_EQ(zv_get_local_to_utf8_byte_num("a\xE9\xFF", 3, PG_ISO_8859_1, &n), 0);
    EXPECT_EQ(n, 5u);
    // Thai letters lie above U+07FF, so each single byte grows to three.
    EXPECT_EQ(zv_get_local_to_utf8_byte_num("\xA1\xA1", 2, PG_ISO_8859_11, &n), 0);
    EXPECT_EQ(n, 6u);
    // One character outside the BMP is a surrogate pair, two units of two bytes. The result is in
    // bytes, not units.
    EXPECT_EQ(zv_get_local_to_utf16_byte_num("\xF0\x9F\x98\x80", 4, PG_UTF8, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(zv_get_utf8_to_local_byte_num("\xE4\xB8\xAD", 3, PG_GBK, &n), 0);
    EXPECT_EQ(n, 2u);
    // UTF-8 itself: the length, whatever the bytes.
    EXPECT_EQ(zv_get_local_to_utf8_byte_num("\xFF\xFE\x80", 3, PG_UTF8, &n), 0);
    EXPECT_EQ(n, 3u);
    // The cut character still counts in full because source and target are both UTF-8; towards
    // GB18030 the same two bytes add nothing, as the next test shows.
    EXPECT_EQ(zv_get_utf8_to_local_byte_num_ex2("\xE4\xB8", 2, PG_UTF8, &n), 0);
    EXPECT_EQ(n, 2u);
}

// The three forms differ in how they report a cut end: the plain one returns CHARSET_CVT_CUT_CHAR,
// _ex also gives the input bytes taken, and _ex2 returns 0. The count covers the whole characters
// in each case.
TEST(CvtLen, CutLastCharacter) {
    uint64_t n = 99;
    uint32_t used = 99;
    // "a" gives 1 byte and B0 A1 gives 3, so n is 4; the last B0 adds nothing.
    EXPECT_EQ(zv_get_local_to_utf8_byte_num("a\xB0\xA1\xB0", 4, PG_GBK, &n), CHARSET_CVT_CUT_CHAR);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(zv_get_local_to_utf8_byte_num_ex("a\xB0\xA1\xB0", 4, PG_GBK, &n, &used),
              CHARSET_CVT_CUT_CHAR);
    // Input bytes before the cut character: "a" and B0 A1, so a caller can carry on from offset 3.
    EXPECT_EQ(used, 3u);
    EXPECT_EQ(zv_get_local_to_utf8_byte_num_ex2("a\xB0\xA1\xB0", 4, PG_GBK, &n), 0);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(zv_get_utf8_to_local_byte_num("a\xE4\xB8", 3, PG_GB18030, &n), CHARSET_CVT_CUT_CHAR);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(zv_get_utf8_to_local_byte_num_ex("a\xE4\xB8", 3, PG_GB18030, &n, &used),
              CHARSET_CVT_CUT_CHAR);
    EXPECT_EQ(used, 1u);
    EXPECT_EQ(zv_get_utf8_to_local_byte_num_ex2("a\xE4\xB8", 3, PG_GB18030, &n), 0);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(zv_get_local_to_utf16_byte_num("ab\xB0", 3, PG_GBK, &n), CHARSET_CVT_CUT_CHAR);
    EXPECT_EQ(n, 4u);
    // The odd third byte is half a unit. The first unit reads as "A" on a little-endian machine
    // and gives one byte; the explicit length is needed because the text holds a NUL.
    EXPECT_EQ(zv_get_utf16_to_local_byte_num("A\0B", 3, PG_UTF8, &n), CHARSET_CVT_CUT_CHAR);
    EXPECT_EQ(n, 1u);
}

TEST(CvtLen, EmptyNullAndUnsupported) {
    uint64_t n = 99;
    using Est = int32_t (*)(const char*, uint32_t, int32_t, uint64_t*);
    // Only the forms with the common four-argument signature fit this list; the _ex forms take an
    // extra output for the bytes used.
    for (Est e : {zv_get_local_to_utf8_byte_num, zv_get_local_to_utf8_byte_num_ex2,
                  zv_get_utf8_to_local_byte_num, zv_get_utf8_to_local_byte_num_ex2,
                  zv_get_local_to_utf16_byte_num, zv_get_utf16_to_local_byte_num}) {
        // BIG5 is here although the UTF-16 estimators don't support it: empty input must return 0
        // before the code page matters. A null pointer counts as empty even with length 10.
        for (int32_t cp : {PG_UTF8, PG_GBK, PG_BIG5}) {
            n = 99;
            EXPECT_EQ(e(nullptr, 10, cp, &n), 0);
            EXPECT_EQ(n, 0u);
            n = 99;
            EXPECT_EQ(e("ab", 0, cp, &n), 0);
            EXPECT_EQ(n, 0u);
        }
    }
    // With real text the same BIG5 call is refused, unlike the empty calls above.
    EXPECT_EQ(zv_get_local_to_utf16_byte_num("ab", 2, PG_BIG5, &n), CHARSET_CVT_UNSUPPORTED);
    EXPECT_EQ(zv_get_utf16_to_local_byte_num("a\0", 2, PG_KOI8R, &n), CHARSET_CVT_UNSUPPORTED);
    EXPECT_EQ(zv_get_gbk_to_gb18030_byte_num(nullptr, 4, &n), 0);
    EXPECT_EQ(n, 0u);
}

// A corpus of mixed texts per code page, each repeated past the scratch
// buffer of the estimators.
Bytes repeat(const Bytes& s, size_t times) {
    Bytes r;
    for (size_t k = 0; k < times; ++k) r += s;
    return r;
}

using Cvt = int32_t (*)(const char*, uint32_t, int32_t, char*, uint32_t, uint32_t*, uint32_t*,
                        uint32_t*);
using Est = int32_t (*)(const char*, uint32_t, int32_t, uint64_t*);

// One pass into a destination large enough for anything.
uint64_t one_pass(Cvt fn, const Bytes& in, int32_t cp, int32_t* rc) {
    // Four bytes per input byte covers the widest growth, such as one Thai byte becoming three in
    // UTF-8; the extra 16 keeps the buffer non-empty for empty input.
    std::vector<char> out(in.size() * 4 + 16);
    uint32_t ch, used, wr;
    *rc = fn(in.data(), static_cast<uint32_t>(in.size()), cp, out.data(),
             static_cast<uint32_t>(out.size()), &ch, &used, &wr);
    return wr;
}

// Return codes are compared as well as counts, so a refusal must match too. TIS-620 towards UTF-16
// stops at the 80 byte in the first repeat, after six characters, and both sides must then say 12
// bytes.
TEST(CvtLen, EqualsConverterOutputOnMixedCorpus) {
    struct Text {
        int32_t cp;
        Bytes local;
    };
    // Damaged and unmapped bytes are included on purpose, since replacements have widths of their
    // own. The split literal in the ISO-8859-9 text keeps the "e" from being read as part of the
    // hex escape.
    const Text texts[] = {
        {PG_GBK, "select \xD6\xD0\xCE\xC4 from t where c='\xB0\xA1' \x80\xFF\xA1\x22"},
        {PG_GB18030, "a\x95\x32\x82\x36\xB0\xA1\x81\x30\x81\x30\x84\x31\x82\x36\xFF"},
        {PG_EUC_KR, "x\xB0\xA1\xC9\xA1y\x80"},
        {PG_BIG5, "\xA4\xA4\xA4\xE5 big5 \xF9\xFE"},
        {PG_EUC_JP, "\xA4\xA2\x8E\xB1\x8F\xB0\xA1 jp"},
        {PG_ISO_8859_9, "T\xFCrk\xE7" "e \xD0\xFD"},
        {PG_KOI8R, "\xC1\xC2\xD7 ru"},
        {PG_ISO_8859_1, "caf\xE9 \xFF"},
        {PG_ISO_8859_11, "\xA1\xB2 th \x80\xDB"},
        {PG_SQL_ASCII, "plain \xFF bytes"},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.cp);
        const Bytes local = repeat(t.local, 300);
        std::vector<char> u8(local.size() * 4);
        uint32_t ch, used, wr;
        // This must succeed for every text, damaged bytes included, because its output is the
        // input of the UTF-8 to local pairs below.
        ASSERT_EQ(LocalToUtf(local.data(), static_cast<uint32_t>(local.size()), t.cp, u8.data(),
                             static_cast<uint32_t>(u8.size()), &ch, &used, &wr), 0);
        const Bytes utf8(u8.data(), wr);
        struct Pair {
            Est est;
            Cvt cvt;
            const Bytes* in;
        };
        // Each estimator is paired with the converter of the same form, as the plain and extended
        // forms may treat damaged or cut input differently.
        const Pair pairs[] = {
            {zv_get_local_to_utf8_byte_num, LocalToUtf, &local},
            {zv_get_local_to_utf8_byte_num_ex2, LocalToUtf_ex, &local},
            {zv_get_utf8_to_local_byte_num, UtfToLocal, &utf8},
            {zv_get_utf8_to_local_byte_num_ex2, UtfToLocal_ex, &utf8},
            {zv_get_local_to_utf16_byte_num, LocalToUtf16, &local},
        };
        for (const Pair& p : pairs) {
            int32_t rc;
            uint64_t want = one_pass(p.cvt, *p.in, t.cp, &rc), got = 0;
            EXPECT_EQ(p.est(p.in->data(), static_cast<uint32_t>(p.in->size()), t.cp, &got), rc);
            EXPECT_EQ(got, want);
        }
        // UTF-16 back to local, for the code pages the UTF-16 road has.
        std::vector<char> w(local.size() * 4);
        // A non-zero result skips the way back, both for unsupported code pages and for the
        // TIS-620 text refused at 80.
        if (LocalToUtf16(local.data(), static_cast<uint32_t>(local.size()), t.cp, w.data(),
                         static_cast<uint32_t>(w.size()), &ch, &used, &wr) == 0) {
            const Bytes u16(w.data(), wr);
            int32_t rc;
            uint64_t want = one_pass(Utf16ToLocal, u16, t.cp, &rc), got = 0;
            EXPECT_EQ(zv_get_utf16_to_local_byte_num(u16.data(), wr, t.cp, &got), rc);
            EXPECT_EQ(got, want);
        }
    }
    // GBK <-> GB18030, including the FE5x codes that change width.
    const Bytes gbk = repeat("a\xFE\x50\xFE\x51\xB0\xA1\xA6\xD9\x80", 400);
    const Bytes gb = repeat("a\x82\x35\x87\x38\x83\x36\xC9\x34\xA2\xE3\xB0\xA1", 400);
    using PCvt = int32_t (*)(const char*, uint32_t, char*, uint32_t, uint32_t*, uint32_t*,
                             uint32_t*);
    using PEst = int32_t (*)(const char*, uint32_t, uint64_t*);
    struct PPair {
        PEst est;
        PCvt cvt;
        const Bytes* in;
    };
    const PPair pp[] = {{zv_get_gbk_to_gb18030_byte_num, GbkToGb18030, &gbk},
                        {zv_get_gbk_to_gb18030_byte_num_ex, GbkToGb18030_ex, &gbk},
                        {zv_get_gb18030_to_gbk_byte_num, Gb18030ToGbk, &gb},
                        {zv_get_gb18030_to_gbk_byte_num_ex, Gb18030ToGbk_ex, &gb}};
    for (const PPair& p : pp) {
        // The added 81 is a lead byte with nothing after it, the case where the plain and _ex
        // forms part; each must still agree with its own converter in both code and count.
        for (const Bytes& in : {*p.in, *p.in + "\x81"}) {
            std::vector<char> out(in.size() * 4);
            uint32_t ch, used, wr;
            int32_t rc = p.cvt(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                               static_cast<uint32_t>(out.size()), &ch, &used, &wr);
            uint64_t got = 0;
            EXPECT_EQ(p.est(in.data(), static_cast<uint32_t>(in.size()), &got), rc);
            EXPECT_EQ(got, wr);
        }
    }
}

}  // namespace

}  // namespace rvi_t_cvt_len_test
