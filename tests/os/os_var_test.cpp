/*
 * Checks the process-wide settings record and hook table: their built-in values, the initialisers
 * that fill them from long argument lists, and the small setters. Since global_os_var and
 * global_os_hook are shared by the whole program, the fixture copies both before a test and writes
 * them back afterwards. The byte-pattern writer at the end touches no shared state and needs no
 * fixture.
 */
#include "os/os_var.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace rvi_t_os_var_test { // own names: the test programs are unity builds

namespace {

/* Every test puts the process-wide records back as it found them. */
class OsVar : public testing::Test {
  protected:
    void SetUp() override
    {
        saved_var = global_os_var;
        saved_hook = global_os_hook;
    }
    void TearDown() override
    {
        global_os_var = saved_var;
        global_os_hook = saved_hook;
    }
    os_var_t saved_var;
    os_hook_t saved_hook;
};

// Turns a number into a recognisable pointer value. The results are only stored and compared, so
// they need not point at anything.
void* tag(uintptr_t v)
{
    return reinterpret_cast<void*>(v);
}

// Sees the built-in values only if earlier code in the same process has left the records unchanged
// or put them back.
TEST_F(OsVar, BuiltInValuesWithoutAHost)
{
    const os_var_t* v = global_os_var_get();
    ASSERT_EQ(v, &global_os_var);
    EXPECT_EQ(os_dll_get_worker_index(), 0);
    EXPECT_EQ(v->page_size, 8192);
    EXPECT_EQ(v->n_io_threads, 2);
    EXPECT_EQ(v->spin_count, 3000);
    EXPECT_EQ(v->worker_stack_kb, 512);
    for (int32_t f :
         {v->use_direct_io, v->zero_fill, v->file_trace, v->thrd_info_on, v->mem_reserve_on, v->mem_stat_on,
          v->cpu_percent, v->page_check, v->fast_extend, v->asm_local, v->region_mode, v->dfs_sys_info,
          v->asm_au_count, v->asm_au_size, v->io_timeout, v->dss_env})
        EXPECT_EQ(f, 0);
    EXPECT_EQ(v->file_create_opt, 0);
    EXPECT_EQ(v->asm_conn, nullptr);
    EXPECT_EQ(v->dfs_conn, nullptr);
    EXPECT_EQ(OS_HOOK_N_SLOTS, 13);
    for (void* s : global_os_hook.slot)
        EXPECT_EQ(s, nullptr);
}

TEST_F(OsVar, VarInitStoresArgumentsInTheirOrder)
{
    // Each argument has a different value, so two swapped fields would show up. The page size is
    // the third argument, which is why the run of small numbers is broken by 4096.
    os_dll_var_init(1, 2, 4096, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const os_var_t& v = global_os_var;
    EXPECT_EQ(v.use_direct_io, 1);
    EXPECT_EQ(v.zero_fill, 2);
    EXPECT_EQ(v.page_size, 4096);
    EXPECT_EQ(v.file_trace, 3);
    EXPECT_EQ(v.n_io_threads, 4);
    EXPECT_EQ(v.spin_count, 5);
    EXPECT_EQ(v.worker_stack_kb, 6);
    EXPECT_EQ(v.worker_index, 7);
    EXPECT_EQ(os_dll_get_worker_index(), 7);
    EXPECT_EQ(v.thrd_info_on, 8);
    EXPECT_EQ(v.mem_reserve_on, 9);
    EXPECT_EQ(v.cpu_percent, 10);
    EXPECT_EQ(v.page_check, 11);
    EXPECT_EQ(v.dss_env, 12);
    EXPECT_EQ(v.fast_extend, 13);
    EXPECT_EQ(v.io_timeout, 14);
    EXPECT_EQ(v.mem_stat_on, 15);
    EXPECT_EQ(v.region_mode, 0); /* not an argument */
}

TEST_F(OsVar, SettersStoreAndReturnTheValue)
{
    EXPECT_EQ(os_dll_set_page_check(3), 3);
    EXPECT_EQ(global_os_var.page_check, 3);
    EXPECT_EQ(os_dll_set_cpu_percent(75), 75);
    EXPECT_EQ(global_os_var.cpu_percent, 75);
    EXPECT_EQ(os_dll_set_fast_extend_with_ds(1), 1);
    EXPECT_EQ(global_os_var.fast_extend, 1);
    EXPECT_EQ(os_set_region_mode(-2), -2);
    EXPECT_EQ(global_os_var.region_mode, -2);
}

TEST_F(OsVar, HookInitFillsItsSlotsClearsSlotZeroAndKeepsExeSlots)
{
    // A non-null start value makes the clearing of slot 0 visible.
    global_os_hook.slot[0] = tag(0xdead);
    // Slots 8 to 10 are filled first, so the larger initialiser would be caught overwriting them.
    os_dll_hook_init_for_exe(tag(108), tag(109), tag(110));
    // The first argument, 999, must not appear in any slot. The next seven go to slots 1 to 7 and
    // the last two to 11 and 12, skipping the three set above.
    os_dll_hook_init(tag(999), tag(101), tag(102), tag(103), tag(104), tag(105), tag(106), tag(107), tag(111),
                     tag(112));
    const void* const want[13] = {nullptr,  tag(101), tag(102), tag(103), tag(104), tag(105), tag(106),
                                  tag(107), tag(108), tag(109), tag(110), tag(111), tag(112)};
    for (int i = 0; i < 13; i++)
        EXPECT_EQ(global_os_hook.slot[i], want[i]) << "slot " << i;

    // A second call with nulls must still leave slots 8 to 10 alone.
    os_dll_hook_init(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    for (int i = 8; i <= 10; i++)
        EXPECT_EQ(global_os_hook.slot[i], want[i]) << "slot " << i;
}

TEST(OsMakeMagic, WritesAscendingBytesModulo256)
{
    uint8_t buf[16];
    // The filler shows any byte written past the requested count.
    memset(buf, 0xAA, sizeof buf);
    // Byte i is (250 + i) modulo 256, so byte 5 is 255 and byte 6 wraps to 0.
    os_make_magic(buf, 250, 10);
    const uint8_t want[16] = {250, 251, 252, 253, 254, 255, 0, 1, 2, 3, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(memcmp(buf, want, sizeof buf), 0);

    memset(buf, 0xAA, sizeof buf);
    os_make_magic(buf, 7, 0);
    for (uint8_t b : buf)
        EXPECT_EQ(b, 0xAA);

    uint8_t big[255];
    // The last byte is 1 + 254 = 255, the highest value reached without wrapping.
    os_make_magic(big, 1, 255);
    EXPECT_EQ(big[0], 1);
    EXPECT_EQ(big[254], 255);
}

} // namespace

}  // namespace rvi_t_os_var_test
