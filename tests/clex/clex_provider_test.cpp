// The tokenizer handle of client drivers: walking the words, failed calls,
// words kept across calls, and the version word.
#include "rvi_clex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace rvi_t_clex_provider_test { // own names: the test programs are unity builds

namespace {

struct Handle {
    clex_provider* h = nullptr;
    Handle() { EXPECT_EQ(clex_for_provider_init(nullptr, &h), 0); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { clex_for_provider_deinit(nullptr, h); }
};

std::vector<std::pair<std::string, uint64_t>> walk(clex_provider* h)
{
    std::vector<std::pair<std::string, uint64_t>> out;
    const char* text = nullptr;
    uint64_t packed = 0;
    for (int r = clex_for_provider_get_first_node(h, &text, &packed); r == 0;
         r = clex_for_provider_get_next_node(h, &text, &packed))
        out.emplace_back(text, packed);
    return out;
}

TEST(ClexProvider, WalkOfTheWorkedExample)
{
    Handle p;
    ASSERT_NE(p.h, nullptr);
    const char* text = nullptr;
    uint64_t packed = 0;
    EXPECT_EQ(clex_for_provider_get_first_node(p.h, &text, &packed), -1);  // no list yet
    EXPECT_EQ(clex_for_provider_get_next_node(p.h, &text, &packed), -1);   // next before first
    ASSERT_EQ(clex_for_provider(nullptr, p.h, "SELECT a FROM t WHERE b = 'x''y' AND c = 12 -- end"), 0);
    EXPECT_EQ(clex_for_provider_get_next_node(p.h, &text, &packed), -1);   // next before first
    auto words = walk(p.h);
    ASSERT_EQ(words.size(), 14u);
    EXPECT_EQ(words[0], (std::pair<std::string, uint64_t>{"SELECT", 0x00000006}));
    EXPECT_EQ(words[7], (std::pair<std::string, uint64_t>{"'", 0x06000001}));
    EXPECT_EQ(words[8], (std::pair<std::string, uint64_t>{"x''y", 0x05000004}));
    EXPECT_EQ(words[13], (std::pair<std::string, uint64_t>{"12", 0x01000002}));
    EXPECT_EQ(CLEX_WORD_TYPE(words[13].second), static_cast<uint32_t>(SQLWORD_INT64));
    EXPECT_EQ(CLEX_WORD_LEN(words[13].second), 2u);
    EXPECT_EQ(clex_for_provider_get_next_node(p.h, &text, &packed), -1);   // past the end
    // Out pointers may be left out.
    EXPECT_EQ(clex_for_provider_get_first_node(p.h, nullptr, nullptr), 0);
    // A hex string is a plain word of its digits for a provider.
    ASSERT_EQ(clex_for_provider(nullptr, p.h, "a = x'10'"), 0);
    words = walk(p.h);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[2], (std::pair<std::string, uint64_t>{"10", 0x00000002}));
}

TEST(ClexProvider, FailedCallsAndKeptWords)
{
    Handle p;
    ASSERT_EQ(clex_for_provider(nullptr, p.h, "SELECT keep FROM t"), 0);
    const char* kept = nullptr;
    ASSERT_EQ(clex_for_provider_get_first_node(p.h, nullptr, nullptr), 0);
    ASSERT_EQ(clex_for_provider_get_next_node(p.h, &kept, nullptr), 0);
    ASSERT_STREQ(kept, "keep");

    EXPECT_EQ(clex_for_provider(nullptr, p.h, "SELECT 'open"), -1);
    EXPECT_EQ(clex_for_provider_get_first_node(p.h, nullptr, nullptr), -1);
    EXPECT_EQ(clex_for_provider_get_next_node(p.h, nullptr, nullptr), -1);
    EXPECT_EQ(clex_for_provider(nullptr, p.h, nullptr), -1);

    // Many calls, large and failing ones among them: earlier words stay as they were.
    const std::string big = "SELECT '" + std::string(100000, 'b') + "'";
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(clex_for_provider(nullptr, p.h, (big + (i % 2 ? "" : " /* open")).c_str()), i % 2 ? 0 : -1);
    }
    EXPECT_STREQ(kept, "keep");
    ASSERT_EQ(clex_for_provider(nullptr, p.h, ""), 0);
    EXPECT_TRUE(walk(p.h).empty());
    EXPECT_EQ(clex_for_provider_get_first_node(p.h, nullptr, nullptr), -1);  // empty list

    EXPECT_EQ(clex_for_provider(nullptr, nullptr, "a"), -1);
    EXPECT_EQ(clex_for_provider_get_first_node(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(clex_for_provider_get_next_node(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(clex_for_provider_init(nullptr, nullptr), -1);
    clex_for_provider_deinit(nullptr, nullptr);
}

TEST(ClexProvider, VersionNumber)
{
    EXPECT_EQ(version_to_number_for_provider("V8.1.3.100-Build(2026.01.02)"), 0x08010364u);
    EXPECT_EQ(version_to_number_for_provider("8.1.3.100-x"), 0x08010364u);
    EXPECT_EQ(version_to_number_for_provider("V8.1.3"), 0u);
    EXPECT_EQ(version_to_number_for_provider(nullptr), 0u);
}

}  // namespace

}  // namespace rvi_t_clex_provider_test
