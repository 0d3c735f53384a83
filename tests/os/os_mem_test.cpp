/*
 * Checks the heap layer by looking at the raw bytes around the blocks it returns and at its shared
 * counters. A block comes in one of three forms, told apart by the tag byte 8 bytes before the
 * data: plain, checked or huge-page. Tests first set switches in global_os_var or a limit in
 * global_os_mem_info, then allocate, so the order of these steps decides which form and which
 * accounting apply. The last test damages checked blocks in a child process and expects an abort.
 */
#include "os/os_mem.h"

#include "mem/mem_test_util.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace rvi_t_os_mem_test { // own names: the test programs are unity builds

namespace {

using memtest::load;

class OsMem : public memtest::MemSwitches {};

// The tag is 0 for a plain heap block, 'E' for a checked one and 'H' for a huge-page mapping. The
// pointer must be a live, non-null block, because the byte is read without any test.
uint8_t tag_of(void* p) { return static_cast<uint8_t*>(p)[-8]; }

TEST_F(OsMem, PlainBlockHasZeroTag)
{
    void* z = os_malloc(0);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(tag_of(z), 0);
    os_free(z);
    auto* p = static_cast<uint8_t*>(os_malloc(100));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tag_of(p), 0);
    memset(p, 1, 100);
    os_free(p);
    os_free(nullptr);
    EXPECT_EQ(os_chk_without_free(nullptr), 1);
    // A size whose block length would wrap is refused, not wrapped.
    EXPECT_EQ(os_malloc(UINT64_MAX - 10), nullptr);
    EXPECT_EQ(os_malloc(UINT64_MAX - 40), nullptr);
}

TEST_F(OsMem, CheckedBlockLayout)
{
    global_os_var.mem_reserve_on = 1;
    auto* p = static_cast<uint8_t*>(os_malloc(40));
    ASSERT_NE(p, nullptr);
    uint8_t* h = p - 8;
    // The data starts 24 bytes into a checked block: 8 bytes of self pointer, 8 of length, then
    // the 8-byte tag field. With 40 data bytes the trailer pointer therefore sits at offset 24 +
    // 40 = 64.
    uint8_t* sys = h - 16;
    EXPECT_EQ(h[0], 'E');
    EXPECT_EQ(load<uint8_t*>(sys, 0), sys);        // self
    EXPECT_EQ(load<uint64_t>(sys, 8), 48u);        // L = n + 8
    EXPECT_EQ(load<uint8_t*>(sys, 24 + 40), sys);  // trailer right after the data
    EXPECT_EQ(os_chk_without_free(p), 1);
    os_free(p);
}

TEST_F(OsMem, ZeroFillGivesZeroedCheckedBlocks)
{
    // Only zero_fill is set here, yet the block is expected in the checked form.
    global_os_var.zero_fill = 1;
    auto* p = static_cast<uint8_t*>(os_malloc(64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tag_of(p), 'E');
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(p[i], 0);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(p[-8 + i], 0);
    os_free(p);
}

TEST_F(OsMem, ReservationLimit)
{
    global_os_var.mem_reserve_on = 1;
    global_os_mem_info.limit = 1000;
    global_os_mem_info.reserved = 0;
    // Starts at a value that is neither 0 nor 1, so the check below shows that the call wrote it.
    int32_t over = -1;
    // The limit is soft for this call: 2000 + 8 = 2008 bytes pass the limit of 1000, but the block
    // is still returned and only the flag reports it.
    void* p = os_malloc_ex(2000, &over);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(over, 1);
    EXPECT_EQ(os_mem_reserved_size(), 2008u);
    EXPECT_EQ(os_mem_alloced(), 2008u);
    EXPECT_EQ(os_mem_is_overflow(), 1);
    EXPECT_EQ(os_malloc_ex2(2000), nullptr);
    EXPECT_EQ(os_mem_reserved_size(), 2008u); // the refused block was given back
    EXPECT_EQ(os_mem_reserve_check(1), 0);
    os_free(p);
    EXPECT_EQ(os_mem_is_overflow(), 0);
    EXPECT_EQ(os_mem_reserved_size(), 0u);

    void* q = os_malloc_ex(100, &over);
    EXPECT_EQ(over, 0);
    // The live block counts 100 + 8 = 108 bytes, which leaves 1000 - 108 = 892. The check adds
    // nothing, so the same 892 can still be reserved afterwards.
    EXPECT_EQ(os_mem_reserve_check(892), 1);
    EXPECT_EQ(os_mem_reserve_check(893), 0);
    EXPECT_EQ(os_mem_reserve(892), 1);
    EXPECT_EQ(os_mem_is_overflow(), 0); // exactly at the limit
    EXPECT_EQ(os_mem_reserve(1), 0); // the addition stays
    EXPECT_EQ(os_mem_is_overflow(), 1);
    EXPECT_EQ(os_mem_reserved_size(), 1001u);
    // Gives back 892 + 1, since the refused byte stayed counted. The 108 bytes left belong to q
    // and go with its free.
    os_mem_release(893);
    os_free(q);
    EXPECT_EQ(os_mem_reserved_size(), 0u);

    global_os_mem_info.limit = 0; // no limit: nothing counted
    EXPECT_EQ(os_mem_reserve(1ULL << 40), 1);
    EXPECT_EQ(os_mem_reserved_size(), 0u);
    EXPECT_EQ(os_mem_is_overflow(), 0);
}

TEST_F(OsMem, SizeClassCounters)
{
    global_os_var.mem_stat_on = 1;
    // The class is the smallest c with 2^c >= n + 8. For n = 24 that is 32, class 5; for n = 25 it
    // is 33, so class 6. The extra header and trailer of a checked block do not change the class.
    struct Case {
        uint64_t n;
        int cls;
    } cases[] = {{0, 3}, {1, 4}, {8, 4}, {9, 5}, {24, 5}, {25, 6}, {56, 6}, {57, 7}, {1000, 10}};
    for (int checked = 0; checked < 2; ++checked) {
        global_os_var.mem_reserve_on = checked;
        for (const Case& c : cases) {
            // Clears the counters for each case, so exactly one class may show a 1.
            os_mem_info_ini();
            void* p = os_malloc(c.n);
            os_free(p);
            for (int i = 0; i < OS_MEM_N_CLASSES; ++i) {
                EXPECT_EQ(global_os_mem_info.alloc_cnt[i], i == c.cls ? 1u : 0u) << c.n << " class " << i;
                // Only checked blocks count their frees.
                EXPECT_EQ(global_os_mem_info.free_cnt[i], checked && i == c.cls ? 1u : 0u) << c.n;
            }
        }
    }
    os_mem_info_ini();
}

TEST_F(OsMem, HugePageBlockOrFallBack)
{
    uint32_t setting = 1; // from 2 MiB on
    os_mem_set_hugeage_threshold(&setting);
    const uint64_t n = 3 << 20;
    auto* p = static_cast<uint8_t*>(os_malloc(n));
    ASSERT_NE(p, nullptr);
    if (tag_of(p) == 'H') {
        // Bytes 1 to 7 of the tag field hold the length with the lowest byte first, so the loop
        // builds it from byte 7 downwards.
        uint64_t len = 0;
        for (int i = 7; i >= 1; --i)
            len = (len << 8) | p[-8 + i];
        EXPECT_EQ(len, n + 8);
    } else {
        EXPECT_EQ(tag_of(p), 0); // no huge pages here: plain heap block
    }
    p[n - 1] = 1;
    os_free(p);
    // Below the threshold, or with the setting off, never a mapping.
    auto* q = static_cast<uint8_t*>(os_malloc(1 << 20));
    EXPECT_EQ(tag_of(q), 0);
    os_free(q);
    // Only the local changes and the setter is not called again, so this step relies on the value
    // being read through the registered pointer.
    setting = 0x80000000u; // only bit 31: off
    q = static_cast<uint8_t*>(os_malloc(n));
    EXPECT_EQ(tag_of(q), 0);
    os_free(q);
    // Withdraws the pointer before the local it refers to goes out of scope.
    os_mem_set_hugeage_threshold(nullptr);
}

TEST_F(OsMem, Realloc)
{
    auto* p = static_cast<uint8_t*>(os_realloc(nullptr, 16));
    ASSERT_NE(p, nullptr);
    memcpy(p, "0123456789abcdef", 16);
    p = static_cast<uint8_t*>(os_realloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tag_of(p), 0);
    EXPECT_EQ(memcmp(p, "0123456789abcdef", 16), 0);
    os_free(p);

    global_os_var.mem_reserve_on = 1;
    global_os_mem_info.limit = 1000;
    global_os_mem_info.reserved = 0;
    auto* c = static_cast<uint8_t*>(os_malloc(32));
    memcpy(c, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", 32);
    auto* c2 = static_cast<uint8_t*>(os_realloc(c, 8)); // copies the smaller length
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(tag_of(c2), 'E');
    EXPECT_EQ(memcmp(c2, "ABCDEFGH", 8), 0);
    // The old 32 + 8 bytes are no longer counted, leaving 8 + 8 = 16; growing to 64 below gives 64
    // + 8 = 72.
    EXPECT_EQ(os_mem_reserved_size(), 16u);
    c2 = static_cast<uint8_t*>(os_realloc(c2, 64)); // larger: the old 8 bytes only
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(memcmp(c2, "ABCDEFGH", 8), 0);
    EXPECT_EQ(os_mem_reserved_size(), 72u);
    // The old block is gone even though the result is null, so c2 must not be freed or read after
    // this.
    EXPECT_EQ(os_realloc_ex2(c2, 2000), nullptr); // passed the limit: freed
    EXPECT_EQ(os_mem_reserved_size(), 0u);
}

TEST_F(OsMem, DeinitSwitchesOff)
{
    global_os_var.mem_reserve_on = 1;
    global_os_var.zero_fill = 1;
    global_os_mem_info.limit = 5;
    EXPECT_EQ(global_os_mem_info_get(), &global_os_mem_info);
    os_mem_deinit();
    EXPECT_EQ(global_os_var.mem_reserve_on, 0);
    EXPECT_EQ(global_os_var.zero_fill, 0);
    EXPECT_EQ(global_os_mem_info.limit, 0u);
}

class OsMemDeath : public memtest::MemSwitches {};

TEST_F(OsMemDeath, DamagedCheckedBlockHalts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    global_os_var.mem_reserve_on = 1;
    // Runs in the death-test child, so the broken block never reaches the parent's heap. Flipping
    // all bits with XOR changes the byte whatever it held.
    auto damage_trailer = [] {
        memtest::no_core_dump();
        auto* p = static_cast<uint8_t*>(os_malloc(24));
        p[24] ^= 0xFF; // first byte after the data
        os_free(p);
    };
    auto damage_self = [] {
        memtest::no_core_dump();
        auto* p = static_cast<uint8_t*>(os_malloc(24));
        // 24 bytes before the data is the first byte of the self pointer. This damage must be
        // found by the check alone, without a free.
        p[-24] ^= 0xFF;
        os_chk_without_free(p);
    };
    EXPECT_EXIT(damage_trailer(), testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(damage_self(), testing::KilledBySignal(SIGABRT), "");
}

} // namespace

}  // namespace rvi_t_os_mem_test
