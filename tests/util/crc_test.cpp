#include "util/crc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace rvi_t_crc_test { // own names: the test programs are unity builds

namespace {

const char kDigits[] = "123456789";

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<uint8_t>(gen());
    }
    return v;
}

/* Bit-at-a-time reference, written straight from the polynomial. */
uint32_t ref_crc(uint32_t poly, const uint8_t* p, size_t n)
{
    uint32_t r = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        r ^= p[i];
        for (int k = 0; k < 8; ++k) {
            r = (r & 1) ? (r >> 1) ^ poly : r >> 1;
        }
    }
    return ~r;
}

TEST(Crc, WellKnownCheckValues)
{
    EXPECT_EQ(utl_calc_crc32(kDigits, 9), 0xCBF43926u);
    EXPECT_EQ(utl_calc_crc32_soft(kDigits, 9), 0xCBF43926u);
    EXPECT_EQ(utl_calc_crc32_general(kDigits, 9), 0xCBF43926u);
    EXPECT_EQ(utl_calc_crc32c_fast(kDigits, 9), 0xE3069283u);
    EXPECT_EQ(utl_calc_crc32c_soft(kDigits, 9), 0xE3069283u);
    EXPECT_EQ(utl_calc_crc32(kDigits, 0), 0u);
    EXPECT_EQ(utl_calc_crc32c_fast(kDigits, 0), 0u);
    EXPECT_EQ(utl_calc_crc32(nullptr, 0), 0u);
    // 32 zero bytes: a check value published with the iSCSI CRC.
    uint8_t zeros[32] = {};
    EXPECT_EQ(utl_calc_crc32c_fast(zeros, 32), 0x8A9136AAu);
    EXPECT_EQ(utl_calc_crc32c_soft(zeros, 32), 0x8A9136AAu);
}

// Table k entry i is the register after the byte i and k zero bytes have
// been shifted through the polynomial bit by bit from a zero register.
uint32_t ref_table_entry(uint32_t poly, int k, uint32_t i)
{
    uint32_t r = i;
    for (int bit = 0; bit < 8 * (k + 1); ++bit) {
        r = (r & 1) ? (r >> 1) ^ poly : r >> 1;
    }
    return r;
}

TEST(Crc, TablesFollowFromThePolynomials)
{
    // Published entries of the byte tables.
    EXPECT_EQ(crc32_arr[0][0], 0u);
    EXPECT_EQ(crc32_arr[0][1], 0x77073096u);
    EXPECT_EQ(crc32_arr[0][128], 0xEDB88320u);
    EXPECT_EQ(crc32_arr[0][255], 0x2D02EF8Du);
    EXPECT_EQ(crc32c_arr[0][128], 0x82F63B78u);
    EXPECT_EQ(crc32c_arr[0][1], 0xF26B8303u);
    EXPECT_EQ(crc32c_arr[0][255], 0xAD7D5351u);
    for (int k = 0; k < 8; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            ASSERT_EQ(crc32_arr[k][i], ref_table_entry(0xEDB88320u, k, i)) << k << "/" << i;
            ASSERT_EQ(crc32c_arr[k][i], ref_table_entry(0x82F63B78u, k, i)) << k << "/" << i;
        }
    }
}

// Every length around the 8-byte, 16-byte, 64-byte and 256-byte steps of the
// table and folding paths, at every start alignment, against the bit-wise
// reference.
TEST(Crc, AllPathsAgreeWithBitwiseReference)
{
    auto buf = random_bytes(2048 + 16, 7);
    const size_t lens[] = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 79, 80, 127, 128, 129,
                           255, 256, 257, 319, 320, 511, 1000, 1024, 2047, 2048};
    for (size_t align = 0; align < 16; ++align) {
        for (size_t n : lens) {
            const uint8_t* p = buf.data() + align;
            uint32_t want32 = ref_crc(0xEDB88320u, p, n);
            uint32_t want32c = ref_crc(0x82F63B78u, p, n);
            uint32_t n32 = static_cast<uint32_t>(n);
            ASSERT_EQ(utl_calc_crc32(p, n32), want32) << n << "@" << align;
            ASSERT_EQ(utl_calc_crc32_soft(p, n32), want32) << n << "@" << align;
            ASSERT_EQ(utl_calc_crc32c_fast(p, n32), want32c) << n << "@" << align;
            ASSERT_EQ(utl_calc_crc32c_soft(p, n32), want32c) << n << "@" << align;
            if (rvi::crc::hw_available()) {
                ASSERT_EQ(~rvi::crc::crc32_update_hw(~0u, p, n32), want32) << n << "@" << align;
                ASSERT_EQ(~rvi::crc::crc32c_update_hw(~0u, p, n32), want32c) << n << "@" << align;
            }
        }
    }
}

TEST(Crc, ChainingAtEverySplitGivesTheWhole)
{
    auto buf = random_bytes(300, 11);
    uint32_t whole = utl_calc_crc32(buf.data(), 300);
    for (uint32_t cut = 0; cut <= 300; ++cut) {
        uint32_t first = utl_calc_crc32(buf.data(), cut);
        ASSERT_EQ(utl_calc_crc32_with_crc(buf.data() + cut, 300 - cut, ~first), whole) << cut;
    }
    // Three pieces.
    uint32_t a = utl_calc_crc32(buf.data(), 10);
    uint32_t ab = utl_calc_crc32_with_crc(buf.data() + 10, 150, ~a);
    EXPECT_EQ(utl_calc_crc32_with_crc(buf.data() + 160, 140, ~ab), whole);
}

TEST(Crc, ZeroSubstitutionReadsFourBytesAsZero)
{
    auto buf = random_bytes(64, 3);
    auto zeroed = buf;
    std::memset(zeroed.data() + 24, 0, 4);
    const uint32_t want = utl_calc_crc32(zeroed.data(), 64);
    EXPECT_EQ(utl_calc_crc32_ex(buf.data(), 64, 24), want);
    EXPECT_EQ(utl_calc_crc32_soft_ex(buf.data(), 64, 24), want);
    // The data themselves stay as they were.
    EXPECT_NE(std::memcmp(buf.data(), zeroed.data(), 64), 0);

    const uint32_t plain = utl_calc_crc32(buf.data(), 64);
    struct Case {
        uint32_t len, off;
        bool applies;
    };
    const Case cases[] = {
        {64, 20, false},  // not a multiple of 8
        {64, 56, true},   // last whole block
        {64, 60, false},
        {64, 64, false},  // past the end
        {63, 48, true},   // 48 + 8 <= 56
        {63, 56, false},  // 56 + 8 > 56 (63 rounded down)
        {64, 0, true},
        {64, 0xFFFFFFF8u, false},  // no wrap-around in the bound check
    };
    for (const auto& c : cases) {
        auto copy = buf;
        if (c.applies) {
            std::memset(copy.data() + c.off, 0, 4);
        }
        uint32_t w = utl_calc_crc32(copy.data(), c.len);
        EXPECT_EQ(utl_calc_crc32_ex(buf.data(), c.len, c.off), w) << c.len << "/" << c.off;
        EXPECT_EQ(utl_calc_crc32_soft_ex(buf.data(), c.len, c.off), w) << c.len << "/" << c.off;
        EXPECT_EQ(utl_calc_crc32c_fast_ex(buf.data(), c.len, c.off, 0), utl_calc_crc32c_fast(copy.data(), c.len));
        EXPECT_EQ(utl_calc_crc32c_soft_ex(buf.data(), c.len, c.off, 0), utl_calc_crc32c_fast(copy.data(), c.len));
    }
    EXPECT_EQ(utl_calc_crc32_ex(buf.data(), 64, 20), plain);
}

TEST(Crc, RemovalLeavesFourBytesOut)
{
    auto buf = random_bytes(4096, 5);
    std::vector<uint8_t> cut(buf.begin(), buf.begin() + 24);
    cut.insert(cut.end(), buf.begin() + 28, buf.begin() + 64);
    ASSERT_EQ(cut.size(), 60u);
    EXPECT_EQ(utl_calc_crc32c_fast_ex(buf.data(), 64, 24, 1), utl_calc_crc32c_fast(cut.data(), 60));
    EXPECT_EQ(utl_calc_crc32c_soft_ex(buf.data(), 64, 24, 1), utl_calc_crc32c_fast(cut.data(), 60));

    // A page-sized buffer through the folding path.
    std::vector<uint8_t> page(buf.begin(), buf.begin() + 24);
    page.insert(page.end(), buf.begin() + 28, buf.end());
    EXPECT_EQ(utl_calc_crc32c_fast_ex(buf.data(), 4096, 24, 1), utl_calc_crc32c_soft(page.data(), 4092));

    // Fewer than 12 bytes from the offset on: the 4 bytes are still left out
    // and nothing past the end is read (ASan watches the exact-size copy).
    for (uint32_t len = 32; len < 36; ++len) {
        std::vector<uint8_t> exact(buf.begin(), buf.begin() + len);
        std::vector<uint8_t> rest(buf.begin(), buf.begin() + 24);
        rest.insert(rest.end(), buf.begin() + 28, buf.begin() + len);
        EXPECT_EQ(utl_calc_crc32c_fast_ex(exact.data(), len, 24, 1),
                  utl_calc_crc32c_soft(rest.data(), len - 4)) << len;
        EXPECT_EQ(utl_calc_crc32c_soft_ex(exact.data(), len, 24, 1),
                  utl_calc_crc32c_soft(rest.data(), len - 4)) << len;
    }
    // Offsets the block loop never meets give the plain CRC-32C.
    EXPECT_EQ(utl_calc_crc32c_fast_ex(buf.data(), 64, 20, 1), utl_calc_crc32c_fast(buf.data(), 64));
    EXPECT_EQ(utl_calc_crc32c_fast_ex(buf.data(), 31, 24, 1), utl_calc_crc32c_fast(buf.data(), 31));
}

}  // namespace

}  // namespace rvi_t_crc_test
