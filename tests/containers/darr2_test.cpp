#include "containers/darr2.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "mem/mem2_pool.h"

#include "mem/memobj.h"

#include "containers/counting_memobj.h"

namespace rvi_t_darr2_test { // own names: the test programs are unity builds

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

TEST(Bitmap, SetValAcrossBytes)
{
    uint8_t map[3] = {0, 0, 0};
    bitmap_set_val(map, 1, 0, 6, 4);  // bits 6..9
    EXPECT_EQ(map[0], 0xC0);
    EXPECT_EQ(map[1], 0x03);
    bitmap_set_val(map, 1, 1, 4, 12);  // bits 12..23
    EXPECT_EQ(map[1], 0xF3);
    EXPECT_EQ(map[2], 0xFF);
    bitmap_set_val(map, 0, 0, 7, 10);  // clear bits 7..16
    EXPECT_EQ(map[0], 0x40);
    EXPECT_EQ(map[1], 0x00);
    EXPECT_EQ(map[2], 0xFE);
    bitmap_set_val(map, 1, 2, 0, 0);
    EXPECT_EQ(map[2], 0xFE);
}

TEST(Bitmap, ForwardSearch)
{
    uint8_t map[2] = {0x0F, 0x00};
    EXPECT_EQ(bitmap_get_next_val_forward(map, 0, 13, 16, 0, 0, 0), kNone);  // 12 zeros only
    EXPECT_EQ(bitmap_get_next_val_forward(map, 0, 12, 16, 0, 0, 0), 4u);
    EXPECT_EQ(bitmap_get_next_val_forward(map, 0, 4, 16, 0, 1, 0), 4u);
    EXPECT_EQ(map[0], 0xFF);
    EXPECT_EQ(map[1], 0x00);
    // Ones, and a run that must end before end.
    uint8_t m2[2] = {0x3C, 0x80};  // bits 2..5 and 15
    EXPECT_EQ(bitmap_get_next_val_forward(m2, 0, 3, 16, 1, 0, 0), 2u);
    EXPECT_EQ(bitmap_get_next_val_forward(m2, 3, 3, 16, 1, 0, 0), 3u);
    EXPECT_EQ(bitmap_get_next_val_forward(m2, 4, 3, 16, 1, 0, 0), kNone);
    EXPECT_EQ(bitmap_get_next_val_forward(m2, 6, 1, 16, 1, 0, 0), 15u);
    EXPECT_EQ(bitmap_get_next_val_forward(m2, 6, 1, 15, 1, 0, 0), kNone);
    EXPECT_EQ(bitmap_get_next_val_forward(m2, 15, 1, 16, 1, 0, 0), 15u);  // from + n = end
    // Marking a run of ones clears it.
    EXPECT_EQ(bitmap_get_next_val_forward(m2, 0, 4, 16, 1, 1, 0), 2u);
    EXPECT_EQ(m2[0], 0x00);
    // Absolute positions with a base: the map's bit 0 is position 1000.
    uint8_t m3[2] = {0xFF, 0xF0};
    EXPECT_EQ(bitmap_get_next_val_forward(m3, 1000, 4, 1016, 0, 0, 1000), 1008u);
    EXPECT_EQ(bitmap_get_next_val_forward(m3, 999, 1, 1016, 0, 0, 1000), kNone);
    // Rejected windows.
    EXPECT_EQ(bitmap_get_next_val_forward(m3, 1010, 7, 1016, 1, 0, 1000), kNone);
    EXPECT_EQ(bitmap_get_next_val_forward(m3, 1016, 0, 1016, 1, 0, 1000), kNone);
    EXPECT_EQ(bitmap_get_next_val_forward(m3, 0xFFFFFFF0u, 32, 0xFFFFFFFFu, 1, 0, 0), kNone);
}

TEST(Bitmap, CycleSearch)
{
    // Window [0, 16): zeros at 0..3 and 12..15.
    uint8_t map[2] = {0xF0, 0x0F};
    EXPECT_EQ(bitmap_get_next_val_cycle(map, 0, 16, 5, 2, 0, 0, 0), 12u);
    EXPECT_EQ(bitmap_get_next_val_cycle(map, 0, 16, 14, 3, 0, 0, 0), 0u);   // wraps once
    EXPECT_EQ(bitmap_get_next_val_cycle(map, 0, 16, 2, 3, 0, 0, 0), 12u);   // 2..3 too short
    EXPECT_EQ(bitmap_get_next_val_cycle(map, 0, 16, 2, 4, 0, 0, 0), 12u);
    // A run that crosses from is not found: zeros at 12..15 and 0..3 do not join,
    // and from = 2 splits 0..3.
    uint8_t m2[2] = {0xF0, 0xFF};
    EXPECT_EQ(bitmap_get_next_val_cycle(m2, 0, 16, 2, 3, 0, 0, 0), kNone);
    EXPECT_EQ(bitmap_get_next_val_cycle(m2, 0, 16, 2, 2, 0, 0, 0), 2u);
    // The part before from is searched when it holds n bits: [0, 2) here.
    uint8_t m5[2] = {0xFC, 0xFF};  // zeros at 0 and 1
    EXPECT_EQ(bitmap_get_next_val_cycle(m5, 0, 16, 2, 2, 0, 0, 0), 0u);
    EXPECT_EQ(bitmap_get_next_val_cycle(m5, 0, 16, 1, 2, 0, 0, 0), kNone);  // [0, 1) is too short
    // from below lo becomes lo; window too small fails.
    EXPECT_EQ(bitmap_get_next_val_cycle(map, 12, 16, 0, 4, 0, 0, 0), 12u);
    EXPECT_EQ(bitmap_get_next_val_cycle(map, 12, 15, 0, 4, 0, 0, 0), kNone);
    // from >= hi with n = 1: bit hi - 1 first, then [lo, hi - 1).
    uint8_t m3[2] = {0xFE, 0x7F};  // zeros at 0 and 15
    EXPECT_EQ(bitmap_get_next_val_cycle(m3, 0, 16, 40, 1, 0, 0, 0), 15u);
    EXPECT_EQ(bitmap_get_next_val_cycle(m3, 0, 16, 40, 1, 0, 1, 0), 15u);
    EXPECT_EQ(m3[1], 0xFF);
    EXPECT_EQ(bitmap_get_next_val_cycle(m3, 0, 16, 40, 1, 0, 1, 0), 0u);
    EXPECT_EQ(m3[0], 0xFF);
    EXPECT_EQ(bitmap_get_next_val_cycle(m3, 0, 16, 40, 1, 0, 0, 0), kNone);
    // With n > 1 only [lo, hi - 1) is searched: zeros at 14..15 are not found.
    uint8_t m4[2] = {0xFF, 0x3F};
    EXPECT_EQ(bitmap_get_next_val_cycle(m4, 0, 16, 16, 2, 0, 0, 0), kNone);
    EXPECT_EQ(bitmap_get_next_val_cycle(m4, 0, 16, 8, 2, 0, 0, 0), 14u);
}

TEST(Darr, ValidateAndIteratorOnNothing)
{
    EXPECT_EQ(darr_validate(), 1);
    darr2_itr itr;
    darr2_itr_init(nullptr, &itr, nullptr);
    EXPECT_EQ(darr2_next(&itr), nullptr);
}

struct elem {
    uint32_t id;
    uint32_t pad;
    uint64_t payload;
};

void init_elem(void* p)
{
    static uint32_t next_id = 100;
    static_cast<elem*>(p)->id = next_id++;
}

int skip_odd(void* p)
{
    return static_cast<elem*>(p)->payload % 2;
}

TEST(Darr, StableAddressesAcrossSegments)
{
    darr2* a = darr2_create(nullptr, nullptr, 4, sizeof(elem), __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->n_segs, 0u);
    EXPECT_EQ(a->total, 0u);
    std::vector<elem*> got;
    for (int i = 0; i < 4; ++i)
        got.push_back(static_cast<elem*>(darr2_extend(nullptr, a, __FILE__, __LINE__)));
    EXPECT_EQ(a->n_segs, 1u);
    // Element 0 sits right after the 32-byte segment header.
    EXPECT_EQ(reinterpret_cast<char*>(got[0]) - reinterpret_cast<char*>(a->first), 32);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i], got[0] + i);
        got[i]->payload = static_cast<uint64_t>(i);
    }
    std::vector<elem*> before = got;
    got.push_back(static_cast<elem*>(darr2_extend(nullptr, a, __FILE__, __LINE__)));
    EXPECT_EQ(a->n_segs, 2u);
    EXPECT_EQ(a->total, 5u);
    EXPECT_EQ(a->fill, 1u);
    EXPECT_EQ(got[4]->payload, 0u);  // new elements are zeroed
    EXPECT_EQ(a->last->prev, a->first);
    EXPECT_EQ(a->first->next, a->last);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i], before[i]);
        EXPECT_EQ(got[i]->payload, static_cast<uint64_t>(i));
    }
    darr2_free(nullptr, a);
    darr2_free(nullptr, nullptr);
}

TEST(Darr, IteratorLimitSkipAndForward)
{
    darr2* a = darr2_create(nullptr, nullptr, 3, sizeof(elem), __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    darr2_init_fun(a, init_elem, a);
    EXPECT_EQ(a->init_word, a);
    std::vector<elem*> els;
    for (uint64_t i = 0; i < 7; ++i) {
        els.push_back(static_cast<elem*>(darr2_extend(nullptr, a, __FILE__, __LINE__)));
        els.back()->payload = i;
    }
    EXPECT_EQ(els[1]->id, els[0]->id + 1);  // init_fn ran on each

    darr2_itr itr;
    darr2_itr_init(nullptr, &itr, a);
    // Appends after the iterator was set up are not returned.
    darr2_extend(nullptr, a, __FILE__, __LINE__);
    std::vector<elem*> seen;
    while (void* p = darr2_next(&itr))
        seen.push_back(static_cast<elem*>(p));
    EXPECT_EQ(seen, els);

    darr2_itr_init(nullptr, &itr, a);
    darr2_itr_init_fun(&itr, skip_odd);
    seen.clear();
    while (void* p = darr2_next(&itr))
        seen.push_back(static_cast<elem*>(p));
    ASSERT_EQ(seen.size(), 5u);  // payloads 0, 2, 4, 6 and the new element's 0
    EXPECT_EQ(seen[3], els[6]);

    darr2_itr_init(nullptr, &itr, a);
    darr2_forward(&itr, 6);  // two whole segments on
    EXPECT_EQ(itr.count, 6u);
    EXPECT_EQ(darr2_next(&itr), els[6]);
    EXPECT_NE(darr2_next(&itr), nullptr);
    EXPECT_EQ(darr2_next(&itr), nullptr);
    darr2_free(nullptr, a);
}

TEST(Darr, InMemoryObject)
{
    rt_memobj* mo = rt_memobj_heap_create_fast_ex(nullptr, nullptr, 1024, nullptr, 0, __FILE__, __LINE__);
    ASSERT_NE(mo, nullptr);
    darr2* a = darr2_create(nullptr, mo, 16, 40, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->memobj, mo);
    for (int i = 0; i < 100; ++i) {
        auto* p = static_cast<uint8_t*>(darr2_extend(nullptr, a, __FILE__, __LINE__));
        ASSERT_NE(p, nullptr);
        for (int k = 0; k < 40; ++k)
            ASSERT_EQ(p[k], 0);  // cleared even though the heap does not zero
        memset(p, 0x5A, 40);
    }
    EXPECT_EQ(a->n_segs, 7u);
    darr2_free(nullptr, a);  // heap-type object: nothing is freed one by one
    rt_memobj_destroy(nullptr, mo);
}

TEST(Darr, PoolObjectGetsEverySegmentBack)
{
    counting_obj co;
    darr2* a = darr2_create(nullptr, &co.mo, 8, 24, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->n_segs, 0u);
    for (int i = 0; i < 50; ++i) {
        auto* p = static_cast<uint8_t*>(darr2_extend(nullptr, a, __FILE__, __LINE__));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p[23], 0);
    }
    EXPECT_EQ(a->n_segs, 7u);
    EXPECT_EQ(co.live, 8);  // the record and seven segments
    // 50 = 6 * 8 + 2: the next six fit, the one after needs a segment.
    co.fail = true;
    for (int i = 0; i < 6; ++i)
        ASSERT_NE(darr2_extend(nullptr, a, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(darr2_extend(nullptr, a, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(a->total, 56u);
    EXPECT_EQ(a->n_segs, 7u);
    EXPECT_EQ(a->fill, 8u);
    co.fail = false;
    EXPECT_NE(darr2_extend(nullptr, a, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(a->total, 57u);
    EXPECT_EQ(co.live, 9);
    darr2_free(nullptr, a);
    EXPECT_EQ(co.live, 0);
}

}  // namespace

}  // namespace rvi_t_darr2_test
