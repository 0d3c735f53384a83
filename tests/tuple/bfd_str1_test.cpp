/*
 * Tests the folds of single string values in two groups. The sampler, which hashes long values
 * from selected bytes, is compared with a plain copy of its rule built here, and single bytes are
 * changed to see which ones count. The FNV-1a folds are compared with fixed results for short
 * inputs, where blanks and length decide the path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tuple/bfd_fold.h"

namespace rvi_t_bfd_str1_test { // own names: the test programs are unity builds

// The positions the sampler must read, and the fold over them, from the rule.
std::vector<uint32_t> sampled(uint32_t len)
{
    // Positions go outward from the middle in pairs, step apart. For 1000 bytes step is 15, half
    // is 500 and n = 32 + (40 / 15) / 2 = 33, giving 66 positions from 499 - 480 = 19 to 500 + 480
    // = 980. A length under 64 would make step 0 and divide by it.
    const uint32_t step = len / 64, half = len / 2, n = 32 + (len % 64 / step) / 2;
    std::vector<uint32_t> at;
    for (uint32_t j = 0; j < n; j++) {
        at.push_back(half - 1 - j * step);
        at.push_back(half + j * step);
    }
    return at;
}

uint32_t ref_sample(const std::vector<uint8_t>& s, bool cs)
{
    uint32_t h = 1, k = 4;
    for (uint32_t p : sampled(static_cast<uint32_t>(s.size()))) {
        // Case-sensitive bytes are sign-extended, so 0x90 becomes 0xFFFFFF90. Case folding takes
        // 0x20 off each byte from 0x61 up, not just letters.
        const uint32_t c = cs ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(s[p])))
                              : (s[p] >= 0x61 ? s[p] - 0x20u : s[p]);
        h ^= c * ((h & 63) + k) + (h << 8);
        k += 3;
    }
    return h;
}

TEST(BfdSampler, ReadsExactlyTheSampledBytes)
{
    struct {
        uint32_t len;
        size_t count;
        std::vector<uint32_t> in, out;
    } cases[] = {
        {65, 64, {0, 31, 32, 63}, {64}},
        {127, 126, {0, 62, 63, 125}, {126}},
        {128, 64, {1, 63, 64, 126}, {0, 62, 65, 127}},
        {1000, 66, {19, 499, 500, 980}, {0, 1, 18, 981, 999}},
    };
    // A fixed seed, so a failure repeats with the same bytes.
    std::mt19937 rng(117);
    for (const auto& t : cases) {
        const std::vector<uint32_t> at = sampled(t.len);
        EXPECT_EQ(at.size(), t.count) << t.len;
        EXPECT_LT(*std::max_element(at.begin(), at.end()), t.len);
        EXPECT_EQ(std::set<uint32_t>(at.begin(), at.end()).size(), at.size()) << "no byte twice";
        std::vector<uint8_t> s(t.len);
        for (auto& b : s) b = static_cast<uint8_t>(rng());
        const uint32_t cs = bfd_varlen_low_cs_max(s.data(), t.len), ncs = bfd_varlen_low_ncs_max(s.data(), t.len);
        EXPECT_EQ(cs, ref_sample(s, true)) << t.len;
        EXPECT_EQ(ncs, ref_sample(s, false)) << t.len;
        for (uint32_t p : t.in) {
            std::vector<uint8_t> u = s;
            u[p] ^= 0x01;
            EXPECT_NE(bfd_varlen_low_cs_max(u.data(), t.len), cs) << t.len << " byte " << p << " is sampled";
        }
        for (uint32_t p : t.out) {
            std::vector<uint8_t> u = s;
            u[p] ^= 0x5A;
            EXPECT_EQ(bfd_varlen_low_cs_max(u.data(), t.len), cs) << t.len << " byte " << p << " is not sampled";
            EXPECT_EQ(bfd_varlen_low_ncs_max(u.data(), t.len), ncs) << t.len << " byte " << p;
        }
    }
}

TEST(BfdSampler, SignedAgainstCaseFoldedBytes)
{
    // The byte 0x90 counts as -112 in the case-sensitive fold and as 0x90 - 0x20 = 112 in the
    // other.
    const std::vector<uint8_t> high(70, 0x90), low(70, 'a'), up(70, 'A');
    EXPECT_NE(bfd_varlen_low_cs_max(high.data(), 70), bfd_varlen_low_ncs_max(high.data(), 70));
    EXPECT_EQ(bfd_varlen_low_ncs_max(low.data(), 70), bfd_varlen_low_ncs_max(up.data(), 70));
    EXPECT_NE(bfd_varlen_low_cs_max(low.data(), 70), bfd_varlen_low_cs_max(up.data(), 70));
}

uint32_t cs2(const std::string& s)
{
    return bfd_varlen_low_cs_for_zvhash2(reinterpret_cast<const uint8_t*>(s.data()), static_cast<uint32_t>(s.size()));
}
uint32_t ncs2(const std::string& s)
{
    return bfd_varlen_low_ncs_for_zvhash2(reinterpret_cast<const uint8_t*>(s.data()),
                                          static_cast<uint32_t>(s.size()));
}

TEST(BfdZvhash2, OneValueFnvFolds)
{
    EXPECT_EQ(bfd_varlen_low_cs_for_zvhash2(nullptr, 5), 0u);
    EXPECT_EQ(bfd_varlen_low_ncs_for_zvhash2(nullptr, 5), 0u);
    EXPECT_EQ(cs2(""), 0u);
    EXPECT_EQ(cs2("a"), 97u);
    // A one-byte value is returned as it is, but here the length is 2, so the byte left after
    // trimming is multiplied by the FNV prime. The case-folding version trims first, which is why
    // 'A ' below gives plain 65.
    EXPECT_EQ(cs2("a "), 97u * 16777619u);
    EXPECT_EQ(cs2("ab"), 0x6261u);
    EXPECT_EQ(cs2(" "), 32u);
    EXPECT_EQ(cs2("  "), 0u);
    EXPECT_EQ(cs2("abc"), 0xA6B4DA20u);
    EXPECT_EQ(ncs2(""), 0u);
    EXPECT_EQ(ncs2(" "), 0u) << "trimmed before the one-byte case";
    EXPECT_EQ(ncs2("a"), 65u);
    EXPECT_EQ(ncs2("A "), 65u);
    EXPECT_EQ(ncs2("ab"), 0x4241u);
    EXPECT_EQ(ncs2("{"), 0x5Bu);
    EXPECT_EQ(ncs2("abc  "), cs2("ABC"));
    EXPECT_NE(cs2("abc"), cs2("ABC"));
}

} // namespace rvi_t_bfd_str1_test
