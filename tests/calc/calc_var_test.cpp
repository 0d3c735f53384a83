#include "calc/calc_var.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include "text/mbs_fixture.h"
#include "text/mbs_len.h"

namespace {

class CalcVarTest : public MbsTest {
  protected:
    static void words(int32_t out[12]) { memcpy(out, &global_calc_var, 12 * sizeof(int32_t)); }
};

int built_in_words_differ()
{
    const int32_t want[12] = {0, 0, 0, 0, 1000, 0, 0, 1, 1, 1, 1, 0};
    int32_t got[12];
    memcpy(got, &global_calc_var, sizeof got);
    return memcmp(got, want, sizeof got) == 0 ? 0 : 1;
}

TEST(CalcVarDefaults, BuiltInWordsInOrder)
{
    // Run in a fresh process so no other test's settings can leak in.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(built_in_words_differ()), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(sizeof(calc_var), 48u);
}

TEST_F(CalcVarTest, HostInitStoresFourWordsAndSelects)
{
    calc_dll_var_init(1, 1, 2, 77);
    int32_t w[12];
    words(w);
    const int32_t want[12] = {1, 1, 2, 77, 1000, 0, 0, 1, 1, 1, 1, 0};
    EXPECT_EQ(0, memcmp(w, want, sizeof w));
    EXPECT_EQ(zv_mb_char_len_f, &zv_utf8_char_len);
    EXPECT_EQ(zv_mb_char_len_f_ex, &zv_utf8_char_len_ex);
    EXPECT_EQ(zv_mbstrlen_end_f, &zv_utf8_mbstrlen_end);

    calc_dll_var_init(5, 0, 0, 0);
    EXPECT_EQ(zv_mb_char_len_f, &zv_korean_char_len);
    EXPECT_EQ(zv_mb_char_len_f_ex, &zv_korean_char_len_ex);
}

TEST_F(CalcVarTest, ExeInitSkipsWordFive)
{
    global_calc_var.word5 = 42;
    calc_dll_var_init_for_exe(0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11);
    int32_t w[12];
    words(w);
    const int32_t want[12] = {0, 1, 2, 3, 4, 42, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(0, memcmp(w, want, sizeof w));
    EXPECT_EQ(zv_mb_char_len_f, &zv_gb18030_char_len);
    EXPECT_EQ(zv_mb_char_len_f_ex, &zv_gb18030_char_len_ex);
}

} // namespace
