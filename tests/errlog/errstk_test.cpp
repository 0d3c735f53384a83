#include "errlog/errstk.h"

#include <gtest/gtest.h>

#include "errlog/elog.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace rvi_t_errstk_test { // own names: the test programs are unity builds

namespace {

class ErrStk : public ::testing::Test {
protected:
    void SetUp() override {
        elog_zverr_clear();
        std::memset(&stk, 0x5A, sizeof(stk));  // init must empty it
        zverr_stk_init(&env, &stk);
    }
    void TearDown() override {
        zverr_stk_deinit(&env);
        elog_zverr_clear();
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
    exec_env env{nullptr, 0, 0, 0};
    zverr_stk stk;
};

// A push that reaches a code watched in halt mode stops the process.
void push_and_survive(exec_env* env, int32_t code, const char* name) {
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    zverr_stk_push(env, code, name);
    std::fprintf(stderr, "survived\n");
    std::_Exit(0);
}

TEST_F(ErrStk, InitEmptiesAndHangsTheStack) {
    EXPECT_EQ(env.err_stk, &stk);
    EXPECT_EQ(stk.count, 0u);
    zverr_stk_deinit(&env);
    EXPECT_EQ(env.err_stk, nullptr);
    zverr_stk_push(&env, -503, "f");  // no stack: nothing
    EXPECT_EQ(stk.count, 0u);
}

TEST_F(ErrStk, RepeatedCodeIsKept) {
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
    zverr_stk_clear(&env);
    EXPECT_EQ(stk.count, 0u);
}

// The event log's watch list is consulted for a code unless it equals the
// one on top: a watched code in halt mode shows when it was consulted.
TEST_F(ErrStk, WatchListIsConsultedUnlessTheCodeIsOnTop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(elog_zverr_set(-6108, 2), 0);
    const auto halted = ::testing::KilledBySignal(SIGABRT);  // the halt's abnormal end
    EXPECT_EXIT(push_and_survive(&env, -6108, "first"), halted, "");  // empty stack
    zverr_stk_push(&env, -503, "other");
    EXPECT_EXIT(push_and_survive(&env, -6108, "after_other"), halted, "");  // top differs
    elog_zverr_clear();
    zverr_stk_push(&env, -6108, "first");
    ASSERT_EQ(elog_zverr_set(-6108, 2), 0);
    EXPECT_EXIT(push_and_survive(&env, -6108, "again"), ::testing::ExitedWithCode(0), "survived");
    // A full stack drops the code before the watch list is reached.
    elog_zverr_clear();
    while (stk.count < ZVERR_STK_MAX) zverr_stk_push(&env, -1, "fill");
    ASSERT_EQ(elog_zverr_set(-6108, 2), 0);
    EXPECT_EXIT(push_and_survive(&env, -6108, "dropped"), ::testing::ExitedWithCode(0), "survived");
    // Warning mode only reports.
    zverr_stk_clear(&env);
    ASSERT_EQ(elog_zverr_set(-6108, 1), 0);
    zverr_stk_push(&env, -6108, "warned");
    EXPECT_EQ(stk.count, 1u);
}

TEST_F(ErrStk, IgnoredPushes) {
    zverr_stk_push(&env, 0, "zero");
    zverr_stk_push(&env, 5, "five");
    zverr_stk_push(nullptr, -503, "no env");
    EXPECT_EQ(stk.count, 0u);
    zverr_stk_clear(nullptr);  // harmless
    zverr_stk_init(nullptr, nullptr);
    zverr_stk_deinit(nullptr);
}

TEST_F(ErrStk, HundredAndFirstPushIsDropped) {
    for (int i = 0; i < ZVERR_STK_MAX; ++i) zverr_stk_push(&env, -1000 - i, "f");
    ASSERT_EQ(stk.count, 100u);
    zverr_stk_push(&env, -7, "dropped");
    EXPECT_EQ(stk.count, 100u);
    EXPECT_EQ(stk.entries[99].code, -1099);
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

}  // namespace rvi_t_errstk_test
