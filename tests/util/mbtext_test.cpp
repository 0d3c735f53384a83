#include "util/mbtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace rvi_t_mbtext_test { // own names: the test programs are unity builds

namespace {

/* UTF-16 text in machine order from ASCII, with its zero unit. */
std::vector<char> w(const char* s)
{
    std::vector<char> out;
    for (const char* p = s;; ++p) {
        uint16_t u = static_cast<unsigned char>(*p);
        char b[2];
        std::memcpy(b, &u, 2);
        out.push_back(b[0]);
        out.push_back(b[1]);
        if (*p == '\0') {
            break;
        }
    }
    return out;
}

TEST(MbText, Lengths)
{
    EXPECT_EQ(zv_mb_len(w("AB").data(), 1), 4u);
    EXPECT_EQ(zv_mb_len(w("").data(), 1), 0u);
    EXPECT_EQ(zv_mb_len(nullptr, 0), 0u);
    EXPECT_EQ(zv_mb_len(nullptr, 1), 0u);
    EXPECT_EQ(zv_mb_len("AB", 0), 2u);
    // A unit with a zero byte is not a terminator: U+0100 is 00 01.
    const uint16_t units[] = {0x0100, 0x4100, 0};
    EXPECT_EQ(zv_mb_len(reinterpret_cast<const char*>(units), 1), 4u);
    // Odd start address: units are read unaligned.
    std::vector<char> odd(1, 'x');
    auto t = w("xyz");
    odd.insert(odd.end(), t.begin(), t.end());
    EXPECT_EQ(zv_mb_len(odd.data() + 1, 1), 6u);
}

TEST(MbText, SetEndAndCopy)
{
    char buf[10];
    std::memset(buf, 'x', sizeof buf);
    zv_mb_set_end(buf, 6, 1);
    EXPECT_EQ(buf[5], 'x');
    EXPECT_EQ(buf[6], 0);
    EXPECT_EQ(buf[7], 0);
    EXPECT_EQ(buf[8], 'x');
    std::memset(buf, 'x', sizeof buf);
    zv_mb_set_end(buf, 6, 0);
    EXPECT_EQ(buf[6], 0);
    EXPECT_EQ(buf[7], 'x');

    auto src = w("Hi!");
    std::vector<char> dst(16, 'x');
    zv_mb_strcpy(dst.data(), src.data(), 1);
    EXPECT_EQ(std::memcmp(dst.data(), src.data(), src.size()), 0);
    EXPECT_EQ(dst[src.size()], 'x');
    zv_mb_strcpy(dst.data(), "narrow", 0);
    EXPECT_STREQ(dst.data(), "narrow");
}

TEST(MbText, Comparisons)
{
    struct {
        const char *a, *b;
        int cmp, icmp;
    } cases[] = {
        {"ABC", "abd", -1, -1},
        {"ab", "abc", -1, -1},
        {"abc", "ab", 1, 1},
        {"abc", "ABC", 1, 0},
        {"", "", 0, 0},
        {"b", "a", 1, 1},
        {"[", "a", -1, -1},  // '[' (0x5B) sorts below 'a' after folding
        {"Z", "z", -1, 0},   // the last letter folds too
    };
    for (const auto& c : cases) {
        auto a = w(c.a), b = w(c.b);
        EXPECT_EQ(zv_mb_strcmp(a.data(), b.data(), 1), c.cmp) << c.a << "/" << c.b;
        EXPECT_EQ(zv_mb_stricmp(a.data(), b.data(), 1), c.icmp) << c.a << "/" << c.b;
        EXPECT_EQ(zv_mb_strcmp(c.a, c.b, 0) < 0 ? -1 : zv_mb_strcmp(c.a, c.b, 0) > 0, c.cmp);
    }
    EXPECT_EQ(zv_mb_stricmp("ABC", "abd", 0), -1);
    // A missing text sorts before any text, on either side, wide or narrow.
    for (int wide : {0, 1}) {
        SCOPED_TRACE(wide);
        EXPECT_EQ(zv_mb_strcmp(nullptr, "a", wide), -1);
        EXPECT_EQ(zv_mb_strcmp("a", nullptr, wide), 1);
        EXPECT_EQ(zv_mb_strcmp(nullptr, nullptr, wide), 0);
        EXPECT_EQ(zv_mb_stricmp(nullptr, "a", wide), -1);
        EXPECT_EQ(zv_mb_stricmp("a", nullptr, wide), 1);
        EXPECT_EQ(zv_mb_stricmp(nullptr, nullptr, wide), 0);
        EXPECT_EQ(zv_mb_strnicmp(nullptr, "a", 2, wide), -1);
        EXPECT_EQ(zv_mb_strnicmp("a", nullptr, 2, wide), 1);
        EXPECT_EQ(zv_mb_strnicmp(nullptr, nullptr, 2, wide), 0);
    }
    auto a = w("HELLO");
    auto b = w("help");
    EXPECT_EQ(zv_mb_strnicmp(a.data(), b.data(), 6, 1), 0);
    EXPECT_EQ(zv_mb_strnicmp(a.data(), b.data(), 8, 1), -1);  // 'l' < 'p'
    EXPECT_EQ(zv_mb_strnicmp(a.data(), b.data(), 7, 1), 0);   // whole units only
    EXPECT_EQ(zv_mb_strnicmp(a.data(), b.data(), 0, 1), 0);
    EXPECT_EQ(zv_mb_strnicmp("HELLO", "help", 3, 0), 0);
    EXPECT_EQ(zv_mb_strnicmp("HELLO", "help", 4, 0), -1);
    EXPECT_EQ(zv_mb_strnicmp("x", "y", 0, 0), 0);
    // Zero units do not stop the bounded comparison.
    const uint16_t x[] = {'a', 0, 'b'};
    const uint16_t y[] = {'A', 0, 'c'};
    EXPECT_EQ(zv_mb_strnicmp(reinterpret_cast<const char*>(x), reinterpret_cast<const char*>(y), 6, 1), -1);
}

}  // namespace

}  // namespace rvi_t_mbtext_test
