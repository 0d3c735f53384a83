#include "types/dta_cpr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calc/date_packed.h"
#include "cpr/cpr.h"
#include "types/dop_samples.h"
#include "types/dta_err.h"

namespace rvi_t_dta_cpr_test { // own names: the test programs are unity builds

using dtatest::Bytes;
using dtatest::hexb;
using dtatest::hexs;
using std::string;

Bytes pack(const string& text)
{
    Bytes out(DTA_CPR_TEXT_BOUND(text.size()) + 1, 0xAA);
    uint16_t n = 0;
    uint8_t mode = 0;
    EXPECT_EQ(dta_compress(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()),
                           out.data(), &n, &mode),
              out.data())
        << "the packed text";
    EXPECT_EQ(mode, DTA_CPR_MODE_6BIT);
    out.resize(n);
    return out;
}

// Reads packed bytes back with a capacity; the text, or "!code".
string unpack(const Bytes& packed, uint32_t cap = 4096, int32_t mode = DTA_CPR_MODE_6BIT)
{
    std::vector<uint8_t> out(cap + 1, 0xAA);
    uint16_t n = 0;
    const int32_t rc =
        dta_decompress_cap(packed.data(), static_cast<uint16_t>(packed.size()), out.data(), cap, &n, mode);
    EXPECT_EQ(out[cap], 0xAA) << "written past the capacity";
    if (rc != 0)
        return "!" + std::to_string(rc);
    return string(reinterpret_cast<const char*>(out.data()), n);
}

// Text packing: the byte forms worked out by hand from the code table.
TEST(DtaCprText, PacksCodesLeastSignificantBitFirst)
{
    struct Case {
        string text;
        const char* hex;
    } cases[] = {
        {"Ab 1", "CC190C"},   // codes 12, 39, 1, 3
        {"a.b", "26E09C"},    // 38, then 0 and 14, then 39
        {"\xE9", "00900E"},   // 0, 0, then the byte: 20 bits
        {"", ""},
        {"a.", "26E000"},     // 18 bits: the last byte has 6 spare zero bits
        {"~", "0008"},        // 0 then 126 - 94 = 32: 12 bits
    };
    for (const auto& c : cases) {
        const Bytes p = pack(c.text);
        EXPECT_EQ(hexs(p), hexs(hexb(c.hex))) << c.text;
        EXPECT_EQ(unpack(p), c.text) << c.text; // spare bits add no character
    }
}

TEST(DtaCprText, EveryByteRoundTrips)
{
    string all;
    for (int b = 0; b < 256; b++)
        all.push_back(static_cast<char>(b));
    all += "Hello, World 1234 {x|y} \t\n";
    const Bytes p = pack(all);
    EXPECT_LE(p.size(), DTA_CPR_TEXT_BOUND(all.size()));
    EXPECT_EQ(unpack(p, static_cast<uint32_t>(all.size())), all);
    // One byte less room: refused, nothing written past it.
    EXPECT_EQ(unpack(p, static_cast<uint32_t>(all.size() - 1)), "!-6108");
}

TEST(DtaCprText, ReaderStopsAtTheEndOfItsBits)
{
    // A second code or an escaped byte cut off by the end ends the text.
    EXPECT_EQ(unpack(hexb("C0")), "");      // code 0 and 2 bits
    EXPECT_EQ(unpack(hexb("0000")), "");    // 0, 0, 4 bits of a byte
    EXPECT_EQ(unpack(hexb("0C")), "A");
}

// dta_decompress without a capacity: its destination has room for the most
// the form can give (4 characters in 3 bytes of 6-bit codes).
TEST(DtaCprText, PartFormReadsIntoTheRoomItsFormNeeds)
{
    const Bytes p = hexb("CC190C"); // codes 12, 39, 1, 3: "Ab 1"
    EXPECT_EQ(DTA_CPR_6BIT_TEXT_MAX(3), 4u);
    std::vector<uint8_t> out(4); // exactly that room: a write past it shows under ASan
    uint16_t n = 0;
    ASSERT_EQ(dta_decompress(p.data(), 3, out.data(), &n, DTA_CPR_MODE_6BIT), 0);
    EXPECT_EQ(string(reinterpret_cast<const char*>(out.data()), n), "Ab 1");
}

// The one-code table: code 12 is 'A' (byte - 53), code 38 'a' (byte - 59).
TEST(DtaCprText, BitTableByCode)
{
    EXPECT_EQ(bit_tbl[0], '\0');
    EXPECT_EQ(bit_tbl[1], ' ');
    EXPECT_EQ(bit_tbl[2], '0');
    EXPECT_EQ(bit_tbl[11], '9');
    EXPECT_EQ(bit_tbl[12], 'A');
    EXPECT_EQ(bit_tbl[37], 'Z');
    EXPECT_EQ(bit_tbl[38], 'a');
    EXPECT_EQ(bit_tbl[63], 'z');
    for (uint32_t code = 1; code < DTA_CPR_BIT_TBL_N; code++) {
        const uint8_t c = static_cast<uint8_t>(bit_tbl[code]);
        Bytes packed(2);
        uint16_t n = 0;
        uint8_t mode = 0;
        dta_compress(&c, 1, packed.data(), &n, &mode);
        EXPECT_EQ(n, 1u) << code << ": one 6-bit code";
        EXPECT_EQ(packed[0], code) << code;
    }
}

class DtaCprWords : public ::testing::Test {
  protected:
    void SetUp() override
    {
        zverr_stk_init(&env, &stk);
        ASSERT_EQ(dta_cpr_words_create(&env, 101), 0);
    }
    void TearDown() override
    {
        dta_cpr_words_free(&env);
        zverr_stk_deinit(&env);
    }
    exec_env env{};
    zverr_stk stk{};
};

TEST_F(DtaCprWords, DictionaryCodesAndReading)
{
    struct Case {
        const char* hex;
        const char* text;
    } cases[] = {
        {"F90100", "SUPPLIER#00000000"},   // one-byte code 1, all capitals, no blank
        {"F500", "\xF5"},                  // a high byte standing for itself
        {"41F90100", "ASUPPLIER#00000000"},
        // Two-byte codes: position 597 has code 613 (0x0265); flag F4: bit 2
        // adds a blank, bits 0-1 0 keep the word as it is.
        {"F4026500", "special "},
        {"F00100", "LARGE PLATED COPPER"}, // code 256: position 240
    };
    for (const auto& c : cases)
        EXPECT_EQ(unpack(hexb(c.hex), 4096, 0), c.text) << c.hex;
    // First letter in capitals, one-byte code 67 "pending", then plain "x".
    EXPECT_EQ(unpack(hexb("FE430078"), 4096, 0), "Pending x");

    ASSERT_NE(dta_cpr_words_array[239], nullptr);
    ASSERT_NE(dta_cpr_words_array[256], nullptr);
    EXPECT_EQ(dta_cpr_words_array[240], nullptr);
    EXPECT_STREQ(dta_cpr_words_array[1]->word, "Supplier#00000000");
    EXPECT_STREQ(dta_cpr_words_array[15]->word, "Clerk#0000");
    EXPECT_STREQ(dta_cpr_words_array[45]->word, "Brand#55");
    EXPECT_STREQ(dta_cpr_words_array[150]->word, "MIDDLE EAST");
    EXPECT_STREQ(dta_cpr_words_array[151]->word, "STANDARD ANODIZED TIN");
    EXPECT_STREQ(dta_cpr_words_array[613]->word, "special");
    EXPECT_EQ(dta_cpr_words_array[614], nullptr);

    // The exported word list is the dictionary's order: position p has the
    // code p up to 239 and p + 16 after.
    EXPECT_STREQ(dta_cpr_tpch_strs[0], "Supplier#00000000");
    EXPECT_STREQ(dta_cpr_tpch_strs[74], "Supplier#000") << "position 75, the second Supplier#000";
    EXPECT_STREQ(dta_cpr_tpch_strs[75], "SM CASE");
    EXPECT_STREQ(dta_cpr_tpch_strs[114], "WRAP DRUM");
    EXPECT_STREQ(dta_cpr_tpch_strs[299], "PROMO BRUSHED COPPER");
    EXPECT_STREQ(dta_cpr_tpch_strs[596], "special");
    for (uint32_t p = 1; p <= DTA_CPR_WORDS_N; p++) {
        const uint32_t code = p <= 239 ? p : p + 16;
        ASSERT_NE(dta_cpr_words_array[code], nullptr) << p;
        EXPECT_STREQ(dta_cpr_words_array[code]->word, dta_cpr_tpch_strs[p - 1]) << p;
    }
}

TEST_F(DtaCprWords, BadCodesAndCapacity)
{
    EXPECT_EQ(unpack(hexb("F0EFEF"), 4096, 0), "!-6101");   // code 61,423: far past the code map
    EXPECT_EQ(unpack(hexb("F01388"), 4096, 0), "!-6101");   // 5,000: the first slot past it
    EXPECT_EQ(unpack(hexb("F00300"), 4096, 0), "!-6101");   // 768: a slot without a word
    EXPECT_EQ(unpack(hexb("F001"), 4096, 0), "!-6101");     // a two-byte code cut short
    EXPECT_EQ(unpack(hexb("F801F0"), 4096, 0), "Supplier#00000000"); // a flag as the last byte
}

TEST_F(DtaCprWords, RebuildKeepsTheCodes)
{
    const string before = unpack(hexb("F0026500"), 4096, 0);
    dta_cpr_words_free(&env);
    EXPECT_EQ(unpack(hexb("F90100"), 4096, 0), "!-6101"); // no dictionary
    ASSERT_EQ(dta_cpr_words_create(&env, 7), 0);
    EXPECT_EQ(before, "special");
    EXPECT_EQ(unpack(hexb("F0026500"), 4096, 0), "special");
    EXPECT_EQ(unpack(hexb("F90100"), 16, 0), "!-6108"); // 17 bytes into 16
}

TEST(DtaCprFloat, Forms)
{
    struct Case {
        double v;
        int32_t rc;
        const char* hex;
    } cases[] = {
        {100, 1, "64"}, {1.27, 1, "FF"}, {1.28, 2, "800000"}, {1.25, 1, "FD"}, {0, 1, "00"},
        {127, 1, "7F"}, {128, 2, "003200"}, {1000.5, 2, "D28601"}, {167772.15, 2, "FFFFFF"},
        {167772.16, 0, ""}, {-1, 0, ""}, {0.001, 0, ""}, {-0.0, 0, ""},
    };
    for (const auto& c : cases) {
        uint8_t dst[8] = {};
        uint16_t n = 0;
        EXPECT_EQ(dta_compress_float(c.v, dst, &n), c.rc) << c.v;
        if (c.rc == 0) {
            EXPECT_EQ(n, 8) << c.v;
            continue;
        }
        EXPECT_EQ(hexs(dst, n), hexs(hexb(c.hex))) << c.v;
        double back = -5;
        dta_decompress_float(dst, &back, c.rc);
        EXPECT_EQ(back, c.v);
    }
}

TEST(DtaCprDate, YearsNineteenSeventyToTwentyNinetySeven)
{
    struct Case {
        int y, m, d;
        bool ok;
    } cases[] = {{2097, 12, 31, true}, {1970, 1, 1, true}, {1985, 7, 4, true},
                 {1969, 12, 31, false}, {2098, 1, 1, false}, {2100, 1, 1, false}};
    for (const auto& c : cases) {
        uint8_t date[3];
        zvdt_date_encode(date, c.y, c.m, c.d);
        uint8_t two[2] = {};
        ASSERT_EQ(dta_compress_date(date, two), c.ok ? 1 : 0) << c.y;
        if (!c.ok)
            continue;
        EXPECT_EQ(two[0] & 0x7F, c.y - 1970);
        uint8_t back[3] = {};
        dta_decompress_date(two, back);
        EXPECT_EQ(hexs(back, 3), hexs(date, 3)) << c.y;
    }
}

class DtaCprZlib : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cpr_dll_init(CPR_LOAD_ZLIB);
        if (cpr_zlib_loaded() == 0)
            GTEST_SKIP() << "zlib is not installed";
    }
    void TearDown() override { cpr_dll_deinit(); }
};

TEST_F(DtaCprZlib, LongBinaryReadsBackWhole)
{
    Bytes v(20000);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = static_cast<uint8_t>(i % 251 < 200 ? 'q' : i);
    Bytes z(v.size());
    uint16_t zn = 0;
    ASSERT_EQ(dta_compress_binary(v.data(), static_cast<uint32_t>(v.size()), z.data(), &zn, 0), 1);
    ASSERT_LT(zn, v.size());
    Bytes back(v.size() + 1, 0xAA);
    uint32_t n = 0;
    ASSERT_EQ(dta_decompress_binary(z.data(), zn, back.data(), static_cast<uint32_t>(v.size()), &n, 1), 0);
    ASSERT_EQ(n, v.size());
    EXPECT_TRUE(std::equal(v.begin(), v.end(), back.begin()));
    // Less room than the value: an error, not a cut value or an overrun.
    EXPECT_NE(dta_decompress_binary(z.data(), zn, back.data(), 19999, &n, 1), 0);
    EXPECT_EQ(back[v.size()], 0xAA);
    // Other modes do nothing.
    EXPECT_EQ(dta_decompress_binary(z.data(), zn, back.data(), 20000, &n, 0), 0);
    EXPECT_EQ(n, 0u);
    // Data that does not shrink is not compressed.
    Bytes noise(64);
    for (size_t i = 0; i < noise.size(); i++)
        noise[i] = static_cast<uint8_t>(i * 151 + 17);
    EXPECT_EQ(dta_compress_binary_normal(noise.data(), 64, z.data(), &zn), 0);
}

TEST_F(DtaCprZlib, JoinBitmapForms)
{
    Bytes map(DTA_JOIN_BITMAP_LEN, 0);
    ASSERT_EQ(dta_bitmap_info_set_nth_bit_in_str(map.data(), 0), 0);
    ASSERT_EQ(dta_bitmap_info_set_nth_bit_in_str(map.data(), 9), 0);
    ASSERT_EQ(dta_bitmap_info_set_nth_bit_in_str(map.data(), 16383), 0);
    EXPECT_EQ(dta_bitmap_info_set_nth_bit_in_str(map.data(), 9), DTA_EC_BIT_SET);
    EXPECT_EQ(dta_bitmap_info_set_nth_bit_in_str(map.data(), 16384), DTA_EC_INTERNAL);
    EXPECT_EQ(map[0], 0x80); // bit 0: the most significant bit
    EXPECT_EQ(map[1], 0x40);
    EXPECT_EQ(map[2047], 0x01);

    // A full bitmap compresses (type 1) and reads back.
    Bytes form(1 + DTA_JOIN_BITMAP_LEN);
    uint32_t n = 0;
    dta_compress_join_bitmap(map.data(), DTA_JOIN_BITMAP_LEN, form.data(), &n);
    uint8_t type = 9;
    dta_join_bitmap_get_compress_type(form.data(), &type);
    ASSERT_EQ(type, DTA_JOIN_ZLIB);
    Bytes out(DTA_JOIN_BITMAP_LEN);
    uint32_t olen = 0;
    const uint8_t* got = dta_decompress_join_bitmap(form.data(), n, out.data(), &olen);
    ASSERT_EQ(got, out.data());
    EXPECT_EQ(olen, 2048u);
    EXPECT_EQ(out, map);

    // Raw: returned in place.
    form[0] = DTA_JOIN_RAW;
    memcpy(form.data() + 1, map.data(), map.size());
    EXPECT_EQ(dta_decompress_join_bitmap(form.data(), 2049, out.data(), &olen), form.data() + 1);

    // A list of bit numbers (host order).
    const uint16_t bits[] = {0, 9, 16383};
    Bytes list(1 + sizeof bits);
    dta_compress_join_bitmap(reinterpret_cast<const uint8_t*>(bits), sizeof bits, list.data(), &n);
    EXPECT_EQ(list[0], DTA_JOIN_LIST);
    EXPECT_EQ(n, 7u);
    std::fill(out.begin(), out.end(), 0xEE);
    ASSERT_EQ(dta_decompress_join_bitmap(list.data(), n, out.data(), &olen), out.data());
    EXPECT_EQ(out, map);
    uint8_t lone = DTA_JOIN_LIST;
    ASSERT_EQ(dta_decompress_join_bitmap(&lone, 1, out.data(), &olen), out.data());
    EXPECT_EQ(out, Bytes(2048, 0));

    // Forms that are not one.
    const uint16_t past[] = {3, 16384};
    memcpy(list.data() + 1, past, sizeof past);
    struct Bad {
        const uint8_t* p;
        uint32_t len;
    } bad[] = {{list.data(), 5}, {list.data(), 4}, {form.data(), 2048}, {form.data(), 0}};
    for (const auto& b : bad) {
        olen = 77;
        EXPECT_EQ(dta_decompress_join_bitmap(b.p, b.len, out.data(), &olen), nullptr) << b.len;
        EXPECT_EQ(olen, 77u) << "no length for a form that is not one";
    }
    const uint8_t unknown[] = {7, 0};
    EXPECT_EQ(dta_decompress_join_bitmap(unknown, 2, out.data(), &olen), nullptr);
}

TEST(DtaCprDec, RebuildsTheFullLength)
{
    uint8_t out[24];
    uint16_t n = 0;
    const uint8_t kept[] = {0x12, 0x34};
    ASSERT_EQ(dta_decompress_dec(0xC1, 7, kept, 2, out, &n), 0);
    EXPECT_EQ(hexs(out, n), "C1 00 00 12 34");
    EXPECT_EQ(dta_decompress_dec(0xC1, 41, kept, 2, out, &n), DTA_EC_INTERNAL); // 21 bytes at most
    EXPECT_EQ(dta_decompress_dec(0xC1, 1, kept, 2, out, &n), DTA_EC_INTERNAL);  // kept bytes past the end
    EXPECT_EQ(dta_compress_dec(), 0);
}

} // namespace rvi_t_dta_cpr_test
