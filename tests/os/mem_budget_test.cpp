// The memory budget of the system memory blocks, from the machine's memory.
#include <gtest/gtest.h>

#include "os/os_mem.h"
#include "os/os_var.h"
#include "os/sysinfo.h"

namespace rvi_t_mem_budget_test { // own names: the test programs are unity builds

namespace {

TEST(MemBudget, PercentOfMemoryAndSwap)
{
    ASSERT_EQ(global_os_var.mem_reserve_on, 0);
    global_os_mem_info.limit = 12345;
    os_mem_init(100); // no budget, nothing switched on
    EXPECT_EQ(global_os_mem_info.limit, 0u);
    EXPECT_EQ(global_os_var.mem_reserve_on, 0);

    uint64_t total, used, free_bytes, swap_total, swap_free;
    os_mem_info_get(&total, &used, &free_bytes, &swap_total, &swap_free);
    os_mem_init(50);
    EXPECT_EQ(global_os_mem_info.limit, (total + swap_total) / 100 * 50);
    EXPECT_EQ(global_os_var.mem_reserve_on, 1);
    EXPECT_EQ(global_os_mem_info.alloc_cnt[3], 0u);

    // With zero-filling on, reservation is left as the host set it.
    os_mem_deinit();
    global_os_var.zero_fill = 1;
    os_mem_init(10);
    EXPECT_EQ(global_os_var.mem_reserve_on, 0);
    EXPECT_EQ(global_os_mem_info.limit, (total + swap_total) / 100 * 10);
    os_mem_deinit();
    EXPECT_EQ(global_os_var.zero_fill, 0);
}

} // namespace

}  // namespace rvi_t_mem_budget_test
