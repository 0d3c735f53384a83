/*
 * Checks the conversion between version text and a packed 32-bit word, the reading of date and
 * build number from a build text, and the bit widths used in row ids. The product's own version is
 * not spelled out: its expected stamp is put together from the results of the other functions, so
 * it follows a version change.
 */
#include "util/version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace rvi_t_version_test { // own names: the test programs are unity builds

namespace {

TEST(Version, TextToWordTable)
{
    struct {
        const char* text;
        uint32_t word;
    } cases[] = {
        {"V2.5.7.31-x", 0x0205071Fu},
        {"2.5.7.31-x", 0x0205071Fu},
        {"V2.5.7.300-x", 0x0205072Cu},  // only the low 8 bits of d
        {"V2.5.7.9999-", 0x0205070Fu},
        {"V2.5.7.10000-", 0},
        {"V2.5.7", 0},
        {"V2.5.7.31", 0},
        {"V100.1.1.1-x", 0},
        {"V1.100.1.1-x", 0},
        {"V99.99.99.1-x", 0x63636301u},
        {"..3.1-", 0x301u},
        {"...-", 0},
        {"V2.a.7.31-x", 0},
        {"VV2.5.7.31-x", 0},  // only one V is skipped
        {"V2.5.7.3 1-x", 0},
        {"", 0},
        {"V99999999999999999999.1.1.1-", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utl_version_to_number(c.text), c.word) << c.text;
    }
    EXPECT_EQ(utl_version_to_number(nullptr), 0u);
}

TEST(Version, WordToTextAndBack)
{
    char buf[17];
    EXPECT_STREQ(utl_number_to_version(0x02050701u, buf), "V2.5.7.1");
    EXPECT_STREQ(utl_number_to_version(0x0205071Fu, buf), "V2.5.7.31");
    EXPECT_STREQ(utl_number_to_version(0xFFFFFFFFu, buf), "V255.255.255.255");
    // The parser wants a '-' after the fourth number, which the formatter does not write, so the
    // test adds it.
    std::string t = std::string(utl_number_to_version(0x0205071Fu, buf)) + "-x";
    EXPECT_EQ(utl_version_to_number(t.c_str()), 0x0205071Fu);
}

TEST(Version, BuildStamps)
{
    const char text[] = "V8.1.3.12-Build(2026.12.01-255000)ENT ";
    char out[64];
    EXPECT_EQ(utl_get_build_date(text, out), 1);
    EXPECT_STREQ(out, "2026.12.01");
    EXPECT_EQ(utl_get_build_svn(text, out), 1);
    EXPECT_STREQ(out, "255000");
    EXPECT_EQ(utl_get_build_svn("V1.1.1.1-Build(2020.01.01-77-extra)", out), 1);
    EXPECT_STREQ(out, "77");
    EXPECT_EQ(utl_get_build_date("V1.1.1.1-Build 2020.01.01-1", out), 0);
    EXPECT_EQ(utl_get_build_date("V1.1.1.1-Build(2020.01.01)", out), 0);
    // The date is the ten characters after '(' and is not checked for digits, so "a-34567890"
    // passes further down. A '-' must still come somewhere after the '('.
    EXPECT_EQ(utl_get_build_date("(a-", out), 0);  // fewer than ten characters
    EXPECT_EQ(utl_get_build_date("(a-3456789", out), 0);  // nine
    EXPECT_EQ(utl_get_build_date("(a-34567890", out), 1);
    EXPECT_STREQ(out, "a-34567890");
    EXPECT_EQ(utl_get_build_svn("V1(2020.01.01", out), 0);
    // The build number has to be closed by ')' or another '-'; here the text just ends.
    EXPECT_EQ(utl_get_build_svn("V1(2020.01.01-55", out), 0);

    // Stamp of the product text: 03, word, date, build number, 20093.
    char ssn[96];
    const char* pv = utl_get_product_version();
    char date[16], build[64];
    // These must stop the test on failure, since the substr calls below throw when the date is too
    // short.
    ASSERT_EQ(utl_get_build_date(pv, date), 1);
    ASSERT_EQ(utl_get_build_svn(pv, build), 1);
    std::string d(date);
    // The date loses its dots: 2026.12.01 would become 20261201.
    std::string want = "03" + std::to_string(utl_version_to_number(pv)) + "-" + d.substr(0, 4) + d.substr(5, 2) +
                       d.substr(8, 2) + "-" + build + "-20093";
    EXPECT_EQ(utl_get_compile_ssn(ssn), static_cast<int>(want.size()));
    EXPECT_EQ(std::string(ssn), want);
    EXPECT_NE(utl_version_to_number(pv), 0u);
    EXPECT_EQ(utl_global_version_to_number(), utl_version_to_number(utl_get_compat_version()));
    EXPECT_NE(utl_global_version_to_number(), 0u);
    utl_tool_print_version();  // silent while console printing is off
}

TEST(Version, RowidWidths)
{
    // The bit count is the smallest n with 2^n >= max_nodes, so 1024 needs 10 and 1025 needs 11;
    // with both flags off it is 0. The page limit uses what remains of 16 bits, or of 20 with qpc:
    // 16 - 10 = 6 bits give 63, and 20 - 10 give 1023. When nothing remains the limit is 0.
    struct {
        uint32_t max_nodes;
        int mpp, qpc;
        uint16_t bits;
        uint32_t hpno, epno, real;
    } cases[] = {
        {1024, 1, 0, 10, 63, 1023, 48},
        {1024, 0, 1, 10, 1023, 1023, 44},
        {1024, 1, 1, 10, 1023, 1023, 44},
        {1024, 0, 0, 0, 0xFFFE, 0, 48},
        {1025, 1, 0, 11, 31, 2047, 48},
        {1, 1, 0, 0, 0xFFFF, 0, 48},
        {0, 1, 0, 0, 0xFFFF, 0, 48},
        {2, 1, 0, 1, 0x7FFF, 1, 48},
        {65536, 1, 0, 16, 0, 0xFFFF, 48},
        {1u << 20, 0, 1, 20, 0, 0xFFFFF, 44},
        {(1u << 20) + 1, 0, 1, 21, 0, 0x1FFFFF, 44},  // no negative shifts
        {0xFFFFFFFFu, 1, 0, 32, 0, 0xFFFFFFFFu, 48},
    };
    for (const auto& c : cases) {
        uint16_t b = utl_rowid_get_n_bits_for_epno_org(c.max_nodes, c.mpp, c.qpc);
        EXPECT_EQ(b, c.bits) << c.max_nodes;
        EXPECT_EQ(utl_rowid_get_max_hpno_org(c.max_nodes, c.mpp, c.qpc), c.hpno) << c.max_nodes;
        // Takes the bit count from the first call, not the number of nodes.
        EXPECT_EQ(utl_rowid_get_max_epno_org(b, c.mpp, c.qpc), c.epno) << c.max_nodes;
        EXPECT_EQ(utl_rowid_get_n_bits_for_real_org(c.max_nodes, c.mpp, c.qpc), c.real) << c.max_nodes;
    }
    // A width above 32 bits gives the largest 32-bit value.
    EXPECT_EQ(utl_rowid_get_max_epno_org(40, 1, 0), 0xFFFFFFFFu);
}

}  // namespace

}  // namespace rvi_t_version_test
