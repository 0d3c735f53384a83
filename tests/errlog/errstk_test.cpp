#include "errlog/errstk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<int32_t, std::string>> g_watched;

void record_watch(int32_t code, const char* name, int32_t line) {
    EXPECT_EQ(line, 0);
    g_watched.emplace_back(code, name ? name : "(null)");
}

class ErrStk : public ::testing::Test {
protected:
    void SetUp() override {
        g_watched.clear();
        rvi::errlog::errstk_set_watch_hook(record_watch);
        std::memset(&stk, 0x5A, sizeof(stk));  // init must empty it
        zverr_stk_init(&env, &stk);
    }
    void TearDown() override {
        zverr_stk_deinit(&env);
        rvi::errlog::errstk_set_watch_hook(nullptr);
    }
    // Dumps into a heap block of exactly `size` bytes so that ASan sees any
    // write past it.
    std::string dump(uint32_t size, int32_t clear = 0) {
        std::unique_ptr<char[]> buf(new char[size]);
        std::memset(buf.get(), 'X', size);
        zverr_stk_dump(&env, buf.get(), size, clear);
        EXPECT_NE(std::memchr(buf.get(), '\0', size), nullptr) << "size " << size;
        return std::string(buf.get());
    }
    exec_env env{nullptr};
    zverr_stk stk;
};

TEST_F(ErrStk, InitEmptiesAndHangsTheStack) {
    EXPECT_EQ(env.err_stk, &stk);
    EXPECT_EQ(stk.count, 0u);
    zverr_stk_deinit(&env);
    EXPECT_EQ(env.err_stk, nullptr);
    zverr_stk_push(&env, -503, "f");  // no stack: nothing
    EXPECT_EQ(stk.count, 0u);
    EXPECT_TRUE(g_watched.empty());
}

TEST_F(ErrStk, RepeatedCodeIsKeptButWatchedOnce) {
    zverr_stk_push(&env, -6108, "first");
    zverr_stk_push(&env, -6108, "second");
    zverr_stk_push(&env, -503, "third");
    ASSERT_EQ(stk.count, 3u);
    EXPECT_EQ(stk.entries[0].code, -6108);
    EXPECT_STREQ(stk.entries[0].name, "first");
    EXPECT_EQ(stk.entries[1].code, -6108);
    EXPECT_STREQ(stk.entries[1].name, "second");
    EXPECT_EQ(stk.entries[2].code, -503);
    EXPECT_STREQ(stk.entries[2].name, "third");
    // The name is kept by pointer, not copied.
    static const char kName[] = "static_name";
    zverr_stk_push(&env, -1, kName);
    EXPECT_EQ(stk.entries[3].name, kName);
    const std::vector<std::pair<int32_t, std::string>> want = {
        {-6108, "first"}, {-503, "third"}, {-1, "static_name"}};
    EXPECT_EQ(g_watched, want);
    // After a clear the same code is consulted again (the stack is empty).
    zverr_stk_clear(&env);
    EXPECT_EQ(stk.count, 0u);
    zverr_stk_push(&env, -1, "again");
    EXPECT_EQ(g_watched.back(), std::make_pair(-1, std::string("again")));
}

TEST_F(ErrStk, IgnoredPushes) {
    zverr_stk_push(&env, 0, "zero");
    zverr_stk_push(&env, 5, "five");
    zverr_stk_push(nullptr, -503, "no env");
    EXPECT_EQ(stk.count, 0u);
    EXPECT_TRUE(g_watched.empty());
    zverr_stk_clear(nullptr);  // harmless
    zverr_stk_init(nullptr, nullptr);
    zverr_stk_deinit(nullptr);
}

TEST_F(ErrStk, HundredAndFirstPushIsDropped) {
    for (int i = 0; i < ZVERR_STK_MAX; ++i) zverr_stk_push(&env, -1000 - i, "f");
    ASSERT_EQ(stk.count, 100u);
    EXPECT_EQ(g_watched.size(), 100u);
    zverr_stk_push(&env, -7, "dropped");
    EXPECT_EQ(stk.count, 100u);
    EXPECT_EQ(stk.entries[99].code, -1099);
    EXPECT_EQ(g_watched.size(), 100u);  // a dropped code is not consulted
}

TEST_F(ErrStk, DumpOfTwoEntries) {
    zverr_stk_push(&env, -6108, "nstr_assign");
    zverr_stk_push(&env, -503, "bdta3_set");
    EXPECT_EQ(dump(200), " Error stack:\n\t0# [-6108] nstr_assign\n\t1# [-503] bdta3_set");
    EXPECT_EQ(stk.count, 2u);  // no clear flag
    EXPECT_EQ(dump(200, 1), " Error stack:\n\t0# [-6108] nstr_assign\n\t1# [-503] bdta3_set");
    EXPECT_EQ(stk.count, 0u);
    EXPECT_EQ(dump(200), "");  // empty stack: empty text
}

TEST_F(ErrStk, DumpIntoFourteenBytesIsTheHeaderOnly) {
    zverr_stk_push(&env, -6108, "f");
    EXPECT_EQ(dump(14), " Error stack:");
    EXPECT_EQ(dump(14, 1), " Error stack:");
    EXPECT_EQ(stk.count, 0u);  // the clear flag applies even when nothing fit
}

TEST_F(ErrStk, DumpWithoutStackOrBuffer) {
    zverr_stk_deinit(&env);
    EXPECT_EQ(dump(64), "");
    zverr_stk_dump(&env, nullptr, 64, 1);
    zverr_stk_dump(nullptr, nullptr, 0, 0);
}

// Every size from 0 up: the output is bounded by the buffer, always
// terminated, and made of whole lines; a line is written only when the
// name's length plus 30 is below the space left.
TEST_F(ErrStk, DumpIsBoundedForEverySize) {
    const char* names[] = {"a", "function_with_a_long_name", nullptr, "zv"};
    const int32_t codes[] = {-1, -2147483647 - 1, -503, -14903};
    for (int i = 0; i < 4; ++i) zverr_stk_push(&env, codes[i], names[i]);
    const std::string full = dump(4096);
    EXPECT_EQ(full,
              " Error stack:\n\t0# [-1] a\n\t1# [-2147483648] function_with_a_long_name"
              "\n\t2# [-503] \n\t3# [-14903] zv");
    for (uint32_t size = 0; size < 200; ++size) {
        if (size == 0) {
            zverr_stk_dump(&env, nullptr, 0, 0);
            continue;
        }
        std::string got = dump(size);
        ASSERT_LT(got.size(), size);
        ASSERT_EQ(full.compare(0, got.size(), got), 0) << "size " << size;
        if (size < 14) {
            EXPECT_EQ(got, "") << size;
            continue;
        }
        // Work out by the rule how many lines fit.
        std::string want = " Error stack:";
        uint32_t left = size - 13;
        for (int i = 0; i < 4 && left != 0; ++i) {
            size_t nl = names[i] ? std::strlen(names[i]) : 0;
            if (nl + 30 >= left) break;
            std::string line = "\n\t" + std::to_string(i) + "# [" + std::to_string(codes[i]) +
                               "] " + (names[i] ? names[i] : "");
            want += line;
            left -= static_cast<uint32_t>(line.size());
        }
        EXPECT_EQ(got, want) << "size " << size;
    }
}

}  // namespace
