/*
 * Pins down the page and block checksums in two ways, by fixed expected values and by comparison
 * with a slow bit-by-bit CRC over a hand-built copy of the covered bytes. The page tests then flip
 * single bytes to map which offsets count, and shrink the page until nothing is left to cover.
 * Block checksums are checked on short buffers whose sums can be worked out by hand. The last test
 * builds a small directory in /tmp to see which kinds of path pass as a valid file, and removes it
 * again.
 */
#include "os/file_checksum.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "util/crc.h"

namespace rvi_t_file_checksum_test { // own names: the test programs are unity builds

namespace {

std::vector<uint8_t> ramp_page(uint32_t size)
{
    std::vector<uint8_t> p(size);
    for (uint32_t i = 0; i < size; ++i)
        p[i] = static_cast<uint8_t>(i & 0xFF);
    return p;
}

// Bitwise reference CRCs (independent of the table code).
uint32_t ref_crc(const std::vector<uint8_t>& d, uint32_t poly)
{
    // Reflected CRC: start from all ones, shift right, and invert at the end. Only the polynomial
    // differs between CRC-32 and CRC-32C, so one routine serves as reference for both.
    uint32_t c = 0xFFFFFFFFu;
    for (uint8_t b : d) {
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
    }
    return ~c;
}
constexpr uint32_t kCrc32 = 0xEDB88320u;
constexpr uint32_t kCrc32c = 0x82F63B78u;

TEST(PageChecksum, KnownValues)
{
    std::vector<uint8_t> page = ramp_page(8192);
    // Kinds 4 and 0 share one expected value below: both take the CRC-32C route, while 1 selects
    // CRC-32 and 255 a CRC-32C over fewer bytes.
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 1, 8192), 0x06AAEF5Au);
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 255, 8192), 0xFD170DCCu);
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 4, 8192), 0xCC9B726Bu);
    EXPECT_EQ(os_file_gen_page_checksum(page.data(), 0, 8192), 0xCC9B726Bu);
    EXPECT_EQ(os_file_gen_page_checksum_for_dfs(page.data(), 0, 8192), 0x89D5481Cu);

    std::vector<uint8_t> zero(8192, 0);
    EXPECT_EQ(os_file_gen_page_checksum(zero.data(), 1, 8192), 0x9D94B571u);
    EXPECT_EQ(os_file_gen_page_checksum(zero.data(), 255, 8192), 0x0054878Au);
}

TEST(PageChecksum, ByteRangesMatchReference)
{
    for (uint32_t size : {4096u, 8192u, 16384u, 32768u}) {
        std::vector<uint8_t> page = ramp_page(size);
        // The plain ramp repeats every 256 bytes, so reading the wrong 256-byte block would go
        // unnoticed. Adding i >> 8 makes neighbouring blocks differ: byte 0 stays 0, byte 256
        // becomes 0 * 31 + 1 = 1.
        for (uint32_t i = 0; i < size; ++i)
            page[i] = static_cast<uint8_t>(page[i] * 31 + (i >> 8));
        // Two forms of the covered range: here the last 8 bytes are cut off and the field at 24-27
        // is zeroed in place, leaving 8184 bytes of an 8192-byte page. The form below leaves the
        // field out altogether, giving 8180.
        std::vector<uint8_t> zeroed(page.begin(), page.end() - 8);
        memset(zeroed.data() + 24, 0, 4);
        std::vector<uint8_t> removed(page.begin(), page.begin() + 24);
        removed.insert(removed.end(), page.begin() + 28, page.end() - 8);
        std::vector<uint8_t> dfs = zeroed;
        dfs[21] = 0;
        EXPECT_EQ(os_file_gen_page_checksum(page.data(), 1, size), ref_crc(zeroed, kCrc32)) << size;
        EXPECT_EQ(os_file_gen_page_checksum(page.data(), 255, size), ref_crc(removed, kCrc32c)) << size;
        EXPECT_EQ(os_file_gen_page_checksum(page.data(), 7, size), ref_crc(zeroed, kCrc32c)) << size;
        // The kind argument has no say in the DFS form: 99 here still yields CRC-32, as 0 does in
        // the other tests.
        EXPECT_EQ(os_file_gen_page_checksum_for_dfs(page.data(), 99, size), ref_crc(dfs, kCrc32)) << size;
    }
}

TEST(PageChecksum, ExcludedAndCoveredBytes)
{
    std::vector<uint8_t> page = ramp_page(8192);
    const uint32_t k1 = os_file_gen_page_checksum(page.data(), 1, 8192);
    const uint32_t k255 = os_file_gen_page_checksum(page.data(), 255, 8192);
    const uint32_t k4 = os_file_gen_page_checksum(page.data(), 4, 8192);
    const uint32_t dfs = os_file_gen_page_checksum_for_dfs(page.data(), 0, 8192);

    // The checksum field and the tail are not covered by any kind.
    for (uint32_t off : {24u, 25u, 26u, 27u, 8184u, 8191u}) {
        // Work on a fresh copy each round, so that only one offset differs from the page behind
        // the saved values.
        std::vector<uint8_t> q = page;
        q[off] ^= 0x5A;
        EXPECT_EQ(os_file_gen_page_checksum(q.data(), 1, 8192), k1) << off;
        EXPECT_EQ(os_file_gen_page_checksum(q.data(), 255, 8192), k255) << off;
        EXPECT_EQ(os_file_gen_page_checksum(q.data(), 4, 8192), k4) << off;
        EXPECT_EQ(os_file_gen_page_checksum_for_dfs(q.data(), 0, 8192), dfs) << off;
    }
    // Byte 21 counts for the page checksum but not for the DFS flush checksum.
    std::vector<uint8_t> q = page;
    q[21] ^= 1;
    EXPECT_NE(os_file_gen_page_checksum(q.data(), 1, 8192), k1);
    EXPECT_EQ(os_file_gen_page_checksum_for_dfs(q.data(), 0, 8192), dfs);
    // Covered bytes on both sides of the field and just before the tail.
    for (uint32_t off : {0u, 23u, 28u, 35u, 36u, 8183u}) {
        // The offsets sit on the edges: 23 and 28 enclose the field, 8183 is the last byte before
        // the tail. Flipping 0x80 changes a single bit, which a CRC is certain to detect, so these
        // inequalities cannot fail by a chance collision.
        std::vector<uint8_t> r = page;
        r[off] ^= 0x80;
        EXPECT_NE(os_file_gen_page_checksum(r.data(), 1, 8192), k1) << off;
        EXPECT_NE(os_file_gen_page_checksum(r.data(), 255, 8192), k255) << off;
        EXPECT_NE(os_file_gen_page_checksum_for_dfs(r.data(), 0, 8192), dfs) << off;
    }
    // With bytes 24-27 zero, kind 1 and kind 255 still differ (and so do
    // the zeroed and removed forms of CRC-32C).
    std::vector<uint8_t> z = page;
    memset(z.data() + 24, 0, 4);
    EXPECT_NE(os_file_gen_page_checksum(z.data(), 1, 8192), os_file_gen_page_checksum(z.data(), 255, 8192));
    // Same polynomial, different input: four zero bytes run through the CRC still change its
    // state, so zeroing the field is not the same as skipping it.
    EXPECT_NE(os_file_gen_page_checksum(z.data(), 4, 8192), os_file_gen_page_checksum(z.data(), 255, 8192));

    // A stored checksum does not disturb verification.
    uint32_t stored = k1;
    memcpy(q.data() + 24, &stored, 4);
    // Undoes the flip made to byte 21 above; q now differs from the page in the checksum field
    // alone.
    q[21] ^= 1;
    EXPECT_EQ(os_file_gen_page_checksum(q.data(), 1, 8192), k1);
}

TEST(PageChecksum, TinyPagesDoNotOverread)
{
    std::vector<uint8_t> small = ramp_page(40);
    // 32 covered bytes: the DFS head copy stops at the covered length.
    std::vector<uint8_t> ref(small.begin(), small.begin() + 32);
    ref[21] = 0;
    memset(ref.data() + 24, 0, 4);
    EXPECT_EQ(os_file_gen_page_checksum_for_dfs(small.data(), 0, 40), ref_crc(ref, kCrc32));
    // A page of 8 bytes is all tail, and one of 4 is shorter than the tail, where an unsigned size
    // - 8 would wrap around. Both give 0, as does a null page.
    EXPECT_EQ(os_file_gen_page_checksum(small.data(), 1, 8), 0u);
    EXPECT_EQ(os_file_gen_page_checksum(small.data(), 1, 0), 0u);
    EXPECT_EQ(os_file_gen_page_checksum_for_dfs(small.data(), 0, 4), 0u);
    EXPECT_EQ(os_file_gen_page_checksum(nullptr, 1, 8192), 0u);
    EXPECT_EQ(os_file_gen_page_checksum_for_dfs(nullptr, 0, 8192), 0u);
}

TEST(BlockChecksum, StrictIsCrc16ArcFedBackwards)
{
    // The low half holds the 16-bit CRC (0x9618) and the top bit is set as well. Kinds 4 and 0 of
    // the general entry point lead to this same strict form.
    EXPECT_EQ(os_file_calc_checksum_strict("abc", 3), 0x80009618u);
    EXPECT_EQ(os_file_gen_checksum("abc", 3, 4), 0x80009618u);
    EXPECT_EQ(os_file_gen_checksum("abc", 3, 0), 0x80009618u);
    // CRC-16/ARC check value of "987654321" fed backwards = CRC of "123456789".
    EXPECT_EQ(os_file_calc_checksum_strict("987654321", 9), 0x8000BB3Du);
    // This CRC starts at 0, so a zero byte leaves it at 0 and only the top bit remains. Empty and
    // null input give the same value, even when the length passed with null is 5.
    const uint8_t zero = 0;
    EXPECT_EQ(os_file_calc_checksum_strict(&zero, 1), 0x80000000u);
    EXPECT_EQ(os_file_calc_checksum_strict("", 0), 0x80000000u);
    EXPECT_EQ(os_file_calc_checksum_strict(nullptr, 5), 0x80000000u);
}

TEST(BlockChecksum, SimpleSamplesEveryEighthByte)
{
    uint8_t b[17];
    // The filler is nonzero so that reading an offset other than 0, 8 or 16 would show in the sum.
    memset(b, 0x11, sizeof b);
    b[0] = 0xFF;
    b[8] = 0x02;
    b[16] = 0x03;
    EXPECT_EQ(os_file_calc_checksum_simple(b, 8, 0), 255u);
    EXPECT_EQ(os_file_calc_checksum_simple(b, 9, 0), 257u);
    EXPECT_EQ(os_file_calc_checksum_simple(b, 16, 0), 257u);
    // The third argument is the starting sum: 10 + 255 + 2 + 3 = 270. With length 16 offset 16 is
    // out of reach, hence 255 + 2 = 257 above; kind 3 below starts from 0 and gets 260.
    EXPECT_EQ(os_file_calc_checksum_simple(b, 17, 10), 270u);
    EXPECT_EQ(os_file_gen_checksum(b, 17, 3), 260u);
    // The kind-3 result drops the top bit of the sum.
    EXPECT_EQ(os_file_calc_checksum_simple(b, 1, 0xFFFFFF00u), 0xFFFFFFFFu);
    // An empty buffer adds nothing (and reads nothing).
    EXPECT_EQ(os_file_calc_checksum_simple(b, 0, 5), 5u);
    EXPECT_EQ(os_file_gen_checksum(b, 0, 3), 0u);
}

TEST(FileIsValid, Kinds)
{
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/rvi_fchk_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/f";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    std::string link = std::string(dir) + "/l";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);

    EXPECT_EQ(os_file_is_valid(file.c_str()), 1);
    EXPECT_EQ(os_file_is_valid(link.c_str()), 1);  // followed to the file
    EXPECT_EQ(os_file_is_valid("/dev/null"), 1);   // character device
    EXPECT_EQ(os_file_is_valid(dir), 0);           // directory
    EXPECT_EQ(os_file_is_valid((std::string(dir) + "/none").c_str()), 0);
    EXPECT_EQ(os_file_is_valid("+DATA/x.dbf"), 1);  // ASM: no look
    EXPECT_EQ(os_file_is_valid("$/dfs/x"), 1);      // DFS: no look
    EXPECT_EQ(os_file_is_valid(""), 0);
    EXPECT_EQ(os_file_is_valid(nullptr), 0);

    // The directory goes last, since rmdir only removes an empty one.
    unlink(link.c_str());
    unlink(file.c_str());
    rmdir(dir);
}

}  // namespace

}  // namespace rvi_t_file_checksum_test
