#include "types/dta_var.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "types/dta_fixture.h"
#include "types/ntype.h"

namespace rvi_t_dta_var_test { // own names: the test programs are unity builds

using dtatest::DtaHost;
using dtatest::DtaTest;

constexpr int32_t kBuiltIn[14] = {1000, 8912, 0, 1024, 1024, 1, 0, 0, 0, 0, 0, 0, 0, 0};

void words(int32_t out[14])
{
    memcpy(out, &global_dta_var, 14 * sizeof(int32_t));
}

bool built_in_state()
{
    int32_t w[14];
    words(w);
    if (memcmp(w, kBuiltIn, sizeof w) != 0)
        return false;
    for (void* s : global_dta_hook.slot)
        if (s != nullptr)
            return false;
    return ntype_non_varchar2_len == 500;
}

// Host functions are compared by address only; they are never called here.
void* marker(int i)
{
    static char area[DTA_HOOK_N + 100];
    return &area[i];
}

TEST(DtaVarDefaults, StaticRecordsHoldTheBuiltInState)
{
    // A fresh process: nothing any other test did can show.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(built_in_state() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(sizeof(dta_var), 56u);
    EXPECT_EQ(sizeof(dta_hook), 28 * sizeof(void*));
}

class DtaVarInit : public DtaTest {};

TEST_F(DtaVarInit, WordsInOrderWithTheLengthCap)
{
    dta_dll_var_init(10, 11, 12, 10000, 14, 0x101, 16, 17, 18, 19, 20, 21, 22);
    int32_t w[14];
    words(w);
    // Word 4 is word 3 capped at 8187; word 6 takes only the low byte of a5.
    const int32_t want[14] = {10, 11, 12, 10000, 8187, 14, 1, 16, 17, 18, 19, 20, 21, 22};
    EXPECT_EQ(0, memcmp(w, want, sizeof w));
    EXPECT_EQ(global_dta_var.fnv_fold, 1);

    dta_dll_var_init(0, 0, 0, 4000, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(global_dta_var.rec_data_len, 4000);
    EXPECT_EQ(global_dta_var.derived_str_len, 4000);
    dta_dll_var_init(0, 0, 0, 8187, 0, 0x2FF, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(global_dta_var.derived_str_len, 8187);
    EXPECT_EQ(global_dta_var.fnv_fold, 0xFF);
}

TEST_F(DtaVarInit, ExeHookInitFillsEverySlotInOrder)
{
    DtaHost h;
    for (int i = 0; i < DTA_HOOK_N; i++)
        h.slot[i] = marker(i);
    install(h);
    for (int i = 0; i < DTA_HOOK_N; i++)
        EXPECT_EQ(global_dta_hook.slot[i], marker(i)) << "slot " << i;
}

TEST_F(DtaVarInit, HookInitSkipsTheSlotsItHasNoArgumentFor)
{
    dta_dll_hook_init(marker(0), marker(1), marker(2), marker(3), marker(4), marker(5), marker(6), marker(7),
                      marker(8), marker(9), marker(10), marker(11), marker(12), marker(13), marker(14), marker(16),
                      marker(17), marker(18), marker(19), marker(20), marker(24));
    const int kept[] = {15, 21, 22, 23, 25, 26, 27};
    for (int i = 0; i < DTA_HOOK_N; i++) {
        const bool skipped = std::find(std::begin(kept), std::end(kept), i) != std::end(kept);
        EXPECT_EQ(global_dta_hook.slot[i], skipped ? nullptr : marker(i)) << "slot " << i;
    }

    // A second call keeps what the skipped slots held.
    DtaHost h;
    for (int i = 0; i < DTA_HOOK_N; i++)
        h.slot[i] = marker(50 + i);
    install(h);
    dta_dll_hook_init(marker(0), marker(1), marker(2), marker(3), marker(4), marker(5), marker(6), marker(7),
                      marker(8), marker(9), marker(10), marker(11), marker(12), marker(13), marker(14), marker(16),
                      marker(17), marker(18), marker(19), marker(20), marker(24));
    for (int i : kept)
        EXPECT_EQ(global_dta_hook.slot[i], marker(50 + i)) << "slot " << i;
    EXPECT_EQ(global_dta_hook.slot[16], marker(16));
}

TEST_F(DtaVarInit, HookGetReadsTheSlotAsTheCallersSignature)
{
    using SeqFn = uint16_t (*)();
    EXPECT_EQ(rvi::types::dta_hook_get<SeqFn>(DTA_HOOK_LOB_SEQ), nullptr);
    install(DtaHost().set(DTA_HOOK_LOB_SEQ, +[]() -> uint16_t { return 7; }));
    const SeqFn f = rvi::types::dta_hook_get<SeqFn>(DTA_HOOK_LOB_SEQ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(), 7);
}

// The fixture leaves nothing changed for the next test: both tests check the
// built-in state first and then change everything the fixture restores, so
// whichever runs second (in any order) sees the first one's changes undone.
class DtaFixture : public DtaTest {
  protected:
    static void check_then_change();
};

void DtaFixture::check_then_change()
{
    EXPECT_TRUE(built_in_state());
    EXPECT_EQ(ini_get_value(nullptr, INI_P_COMPATIBLE_MODE), 0);
    EXPECT_EQ(ini_get_value(nullptr, INI_P_GLOBAL_CHARSET), 0);
    dta_dll_var_init(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
    DtaHost h;
    for (int i = 0; i < DTA_HOOK_N; i++)
        h.slot[i] = marker(i);
    install(h);
    ntype_non_varchar2_len = 9;
    ini_set_value(INI_P_COMPATIBLE_MODE, 2);
    ini_set_value(INI_P_GLOBAL_CHARSET, 1);
}

TEST_F(DtaFixture, SettingTest)
{
    check_then_change();
}

TEST_F(DtaFixture, ReadingTest)
{
    check_then_change();
}

} // namespace rvi_t_dta_var_test
