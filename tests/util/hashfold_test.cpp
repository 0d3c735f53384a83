#include "util/hashfold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace rvi_t_hashfold_test { // own names: the test programs are unity builds

namespace {

TEST(HashFold, BkdrVectors)
{
    EXPECT_EQ(utl_hash_get_bkdr_fold("abc", 3), 807860387u);
    EXPECT_EQ(utl_hash_get_bkdr_fold("abc", 0), 0u);
    // a single byte is its own signed value
    EXPECT_EQ(utl_hash_get_bkdr_fold("a", 1), 97u);
    // bytes above 0x7F count as negative: 0xFF is -1
    EXPECT_EQ(utl_hash_get_bkdr_fold("\xFF", 1), 0xFFFFFFFFu);
    // h = -1 * 65599 + 'A' + 1
    EXPECT_EQ(utl_hash_get_bkdr_fold("\xFF" "A", 2), static_cast<uint32_t>(-65599 + 65 + 1));
    // the index term wraps at 131: bytes 0 at 131 add nothing
    std::string z(132, '\0');
    EXPECT_EQ(utl_hash_get_bkdr_fold(z.data(), 132), 2600865727u);  // worked out apart
}

TEST(HashFold, BkdrFoldsOnlyTheFirstTenThousandBytes)
{
    std::vector<char> big(20000);
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7 + 3);
    }
    EXPECT_EQ(utl_hash_get_bkdr_fold(big.data(), 20000), utl_hash_get_bkdr_fold(big.data(), 10000));
    EXPECT_NE(utl_hash_get_bkdr_fold(big.data(), 9999), utl_hash_get_bkdr_fold(big.data(), 10000));
}

TEST(HashFold, MurmurAndItsBase32Text)
{
    EXPECT_EQ(utl_murmurhash64a("abc", 3, 0), 0x9CC9C33498A95EFBull);
    // One whole block, and a block with a tail (worked out apart from the code).
    EXPECT_EQ(utl_murmurhash64a("abcdefgh", 8, 0), 0xAFDB0257FF41AA98ull);
    EXPECT_EQ(utl_murmurhash64a("abcdefghijk", 11, 0), 0xFEFF07A18C726536ull);
    EXPECT_EQ(utl_murmurhash64a("", 0, 0), 0ull);
    EXPECT_EQ(utl_murmurhash64a(nullptr, -5, 0), 0ull);
    char out[14];
    EXPECT_STREQ(utl_murmurhash_to_base32(0x9CC9C33498A95EFBull, out), "3xxskmsgdoszf");
    EXPECT_STREQ(utl_murmurhash_to_base32(0, out), "aaaaaaaaaaaaa");
    // Character 12 takes bits 12-15, never bits 60-63.
    // Bits 60-63 are lost; bits 12-15 show twice (characters 2, 3 and 12).
    EXPECT_STREQ(utl_murmurhash_to_base32(0xF000000000000000ull, out), "aaaaaaaaaaaaa");
    EXPECT_STREQ(utl_murmurhash_to_base32(0x000000000000F000ull, out), "aa4baaaaaaaap");
}

TEST(HashFold, MurmurBlocksAndTails)
{
    // Hand-worked: one full block of zero bytes, seed 0.
    const uint64_t m = 0xC6A4A7935BD1E995ull;
    uint64_t h = 8 * m;  // seed ^ len*m; k = 0 leaves h ^ 0
    h *= m;
    h ^= h >> 47;
    h *= m;
    h ^= h >> 47;
    const char zeros[8] = {};
    EXPECT_EQ(utl_murmurhash64a(zeros, 8, 0), h);
    // The seed takes part; lengths 1..15 hash differently.
    EXPECT_NE(utl_murmurhash64a("abc", 3, 5381), utl_murmurhash64a("abc", 3, 0));
    const char text[] = "0123456789abcdef";
    for (int n = 1; n < 16; ++n) {
        EXPECT_NE(utl_murmurhash64a(text, n, 0), utl_murmurhash64a(text, n - 1, 0)) << n;
    }
}

TEST(HashFold, CalcHashFoldPicksTableWords)
{
    // Sums of published table words, worked out apart from the code:
    // CRC-32 [0][1] 0x77073096 + CRC-32C [0][1] 0xF26B8303.
    EXPECT_EQ(utl_calc_hash_fold(0, 0, 0, 0), 0x6972B399u);
    // Indexes wrap: a 9 -> table 1, b 509 -> word 255, c 15 -> table 7, d 510 -> word 1.
    EXPECT_EQ(utl_calc_hash_fold(9, 255 + 254, 15, 510), 0xDC617A99u);
    utl_get_int64_fold();
}

}  // namespace

}  // namespace rvi_t_hashfold_test
