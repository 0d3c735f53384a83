/*
 * Pins down the library's global settings as twelve 32-bit words in a fixed order, the hook slots,
 * and the arithmetic and ordering of ddword values. The settings are compared as raw memory, so a
 * moved or resized field fails even if the names still match. The init calls also switch the zv_
 * function pointers, which are checked along with the words. Since settings and hooks are
 * process-wide, starting values are read in a child process, and the setter and hook tests put the
 * globals back by hand.
 */
#include "calc/calc_var.h"

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include "calc/mbs_len.h"
#include "mbs_fixture.h"

namespace rvi_t_calc_var_test { // own names: the test programs are unity builds

namespace {

class CalcVarTest : public MbsTest {
  protected:
    static void words(int32_t out[12]) { memcpy(out, &global_calc_var, 12 * sizeof(int32_t)); }
};

// Gives 0 for a match and 1 otherwise, because the result becomes the exit code of the child
// process.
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
    // Twelve words of four bytes; the raw copies in these tests depend on this size.
    EXPECT_EQ(sizeof(calc_var), 48u);
}

TEST_F(CalcVarTest, HostInitStoresFourWordsAndSelects)
{
    calc_dll_var_init(1, 1, 2, 77);
    int32_t w[12];
    words(w);
    // The four arguments fill words 0 to 3 and the other eight must still hold their built-in
    // values.
    const int32_t want[12] = {1, 1, 2, 77, 1000, 0, 0, 1, 1, 1, 1, 0};
    EXPECT_EQ(0, memcmp(w, want, sizeof w));
    EXPECT_EQ(zv_mb_char_len_f, &zv_utf8_char_len);
    EXPECT_EQ(zv_mb_char_len_f_ex, &zv_utf8_char_len_ex);
    EXPECT_EQ(zv_mbstrlen_end_f, &zv_utf8_mbstrlen_end);

    // The functions follow the first word: 1 chose the UTF-8 set above, 5 chooses the Korean one,
    // and 0 in the next test gives GB18030.
    calc_dll_var_init(5, 0, 0, 0);
    EXPECT_EQ(zv_mb_char_len_f, &zv_korean_char_len);
    EXPECT_EQ(zv_mb_char_len_f_ex, &zv_korean_char_len_ex);
}

TEST_F(CalcVarTest, ExeInitSkipsWordFive)
{
    // data_validate is word 5, which the call below has no argument for. Every other value equals
    // its word number, so a shifted argument shows at once, and 42 must survive.
    global_calc_var.data_validate = 42;
    calc_dll_var_init_for_exe(0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11);
    int32_t w[12];
    words(w);
    const int32_t want[12] = {0, 1, 2, 3, 4, 42, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(0, memcmp(w, want, sizeof w));
    EXPECT_EQ(zv_mb_char_len_f, &zv_gb18030_char_len);
    EXPECT_EQ(zv_mb_char_len_f_ex, &zv_gb18030_char_len_ex);
}

} // namespace

namespace {

TEST(CalcVarSetters, DataValidateAndFastRestrictsTouchOneWordEach)
{
    const calc_var saved = global_calc_var;
    calc_dll_set_data_validate(2);
    calc_dll_set_datetime_fast_restricts(7);
    int32_t w[12];
    memcpy(w, &global_calc_var, sizeof w);
    int32_t want[12];
    // The expected words start from the saved ones and not from the built-in list, so the test
    // holds whatever ran before it.
    memcpy(want, &saved, sizeof want);
    want[5] = 2;
    want[6] = 7;
    EXPECT_EQ(0, memcmp(w, want, sizeof w));
    global_calc_var = saved;
}

// The fakes only supply addresses of the right types for the hook test to compare.
hash_table* fake_create(void*, uint32_t, const char*, int32_t)
{
    return nullptr;
}
void fake_free(void*, hash_table*) {}
void fake_slot() {}

TEST(CalcHook, StartsNullAndStoresFourSlotsInOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(global_calc_hook.slot1 == nullptr && global_calc_hook.slot2 == nullptr &&
                              global_calc_hook.hash_create == nullptr && global_calc_hook.hash_free == nullptr
                          ? 0
                          : 1),
                ::testing::ExitedWithCode(0), "");
    // The null in second place, between set slots, exposes arguments stored in the wrong order.
    calc_dll_hook_init(&fake_slot, nullptr, &fake_create, &fake_free);
    EXPECT_EQ(global_calc_hook.slot1, &fake_slot);
    EXPECT_EQ(global_calc_hook.slot2, nullptr);
    EXPECT_EQ(global_calc_hook.hash_create, &fake_create);
    EXPECT_EQ(global_calc_hook.hash_free, &fake_free);
    // Clears the slots so that later tests in this process do not find the fakes.
    calc_dll_hook_init(nullptr, nullptr, nullptr, nullptr);
}

TEST(Ddword, MakersAndAddCarry)
{
    EXPECT_EQ(ddword_create(1, 2), 0x0000000100000002ull);
    // A high word of -1 fills only the upper half; its sign does not disturb the lower one.
    EXPECT_EQ(ddword_create(-1, 0), 0xFFFFFFFF00000000ull);
    EXPECT_EQ(ddword_zero_create(), 0ull);
    EXPECT_EQ(ddword_max_create(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(ddword_min_create(), 0xFFFFFFFFFFFFFFFEull);
    // The carry out of the low word lands in the high word.
    EXPECT_EQ(ddword_add(ddword_create(0, 0xFFFFFFFFu), 1), ddword_create(1, 0));
    EXPECT_EQ(ddword_add(ddword_create(5, 10), 7), ddword_create(5, 17));
    // All 64 bits are set here, so adding 2 wraps round to 1; the sum gets no special treatment
    // for the maximum.
    EXPECT_EQ(ddword_add(ddword_create(-1, 0xFFFFFFFFu), 2), ddword_create(0, 1));
}

TEST(Ddword, CompareTable)
{
    // The minimum is one less than the maximum as a number, yet must sort below everything else. A
    // plain unsigned comparison would put it above 0, so ddword_cmp has to single it out; the
    // remaining rows agree with unsigned 64-bit order.
    const ddword mx = ddword_max_create(), mn = ddword_min_create();
    struct row {
        ddword a, b;
        int32_t want;
        const char* why;
    } rows[] = {
        {ddword_create(3, 4), ddword_create(3, 4), 0, "equal"},
        {mx, mx, 0, "max equals itself"},
        {mn, mn, 0, "min equals itself"},
        {mx, ddword_create(0, 0), 1, "max is above everything"},
        {ddword_create(0, 0), mn, 1, "min is below everything"},
        {mn, ddword_create(0, 0), -1, "min, even though its bits are nearly all set"},
        {ddword_create(0, 0), mx, -1, "max on the right"},
        {mn, mx, -1, "min against max"},
        {ddword_create(-1, 0), ddword_create(1, 0), 1, "high word compared unsigned"},
        {ddword_create(2, 0), ddword_create(1, 0xFFFFFFFFu), 1, "high word first"},
        {ddword_create(1, 0x80000000u), ddword_create(1, 1), 1, "low word unsigned"},
    };
    for (const row& r : rows)
        EXPECT_EQ(ddword_cmp(r.a, r.b), r.want) << r.why;
}

} // namespace

}  // namespace rvi_t_calc_var_test
