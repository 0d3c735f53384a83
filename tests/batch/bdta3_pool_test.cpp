/*
 * Checks how column data pools are created, how released column data is listed or freed, and how
 * registration records and shells are laid out. The fixture installs fake_create as the pool
 * creation hook: each size asked for lands in g_tried, while the other globals choose which
 * requests fail or get a tight target. A test sets these globals before it creates a pool, then
 * reads the pool's fields and lists directly. The tests share the globals, so SetUp resets them
 * before the hook goes in, and TearDown clears the hook.
 */
#include "batch/bdta3_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "batch/batch_fixture.h"
#include "batch/bdta3_cell.h"

namespace rvi_t_bdta3_pool_test { // own names: the test programs are unity builds

// Sizes the pool creators asked for; those in `refuse` are refused, the
// others made for real (with a size target of the size when `full`).
std::vector<uint64_t> g_tried;
std::set<uint64_t> g_refuse;
bool g_refuse_all = false;
bool g_full = false;

rt_memobj* fake_create(void* env, void* acct, const char* name, uint64_t size, uint64_t step, uint64_t target,
                       int32_t shared, uint8_t kind, void* buf, const char* file, int32_t line)
{
    // The size is recorded before the refusal test, so g_tried shows refused requests too, in the
    // order they were made.
    g_tried.push_back(size);
    EXPECT_STREQ(name, "BDTA COLDATA POOL");
    if (g_refuse_all || g_refuse.count(size) != 0)
        return nullptr;
    // With g_full the target equals the size, so a pool filled to its size has also reached its
    // target; otherwise the caller's target passes through unchanged.
    return rt_memobj_mem2_pool_create_low(env, acct, name, size, step, g_full ? size : target, shared, kind, buf,
                                          file, line);
}

class BdtaPool : public batchtest::BatchTest {
  protected:
    void SetUp() override
    {
        BatchTest::SetUp();
        g_tried.clear();
        g_refuse.clear();
        g_refuse_all = false;
        g_full = false;
        rvi::batch::set_pool_create_for_test(fake_create);
    }
    void TearDown() override
    {
        rvi::batch::set_pool_create_for_test(nullptr);
        BatchTest::TearDown();
    }
};

TEST_F(BdtaPool, CreationSizesAndRetries)
{
    constexpr uint64_t M = 1048576;
    bdta3_coldata_pool* p = bdta3_coldata_pool_create(&env, 0, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_tried, std::vector<uint64_t>{8192});
    EXPECT_EQ(p->size_given, 0);
    EXPECT_EQ(p->mutex_flag, 1);
    EXPECT_EQ(p->lists[2].count, 0u);
    bdta3_coldata_pool_free(&env, p);

    // A refused size is halved and tried again as long as it was above 1 MiB. For 3 MiB the tries
    // are 3, 1.5 and 0.75 MiB; the last is not above 1 MiB, so creation gives up. 1 MiB gets a
    // single try.
    struct Case {
        uint32_t mb;
        std::vector<uint64_t> tried;
    } cases[] = {
        {2, {2 * M, M}},
        {3, {3 * M, 3 * M / 2, 3 * M / 4}},
        {1, {M}},
    };
    g_refuse_all = true;
    for (const auto& c : cases) {
        g_tried.clear();
        EXPECT_EQ(bdta3_coldata_pool_create(&env, 1, c.mb), nullptr) << c.mb;
        EXPECT_EQ(g_tried, c.tried) << c.mb;
    }
    // 4,096 MiB: 4 GiB asked, not a wrapped 32-bit 0.
    g_tried.clear();
    EXPECT_EQ(bdta3_coldata_pool_create(&env, 1, 4096), nullptr);
    ASSERT_FALSE(g_tried.empty());
    EXPECT_EQ(g_tried.front(), 4096 * M);
    // 4096 is 2 to the 12th power, so twelve halvings end at exactly 1 MiB.
    EXPECT_EQ(g_tried.back(), M);

    // Refused at 2 MiB, made at 1 MiB: sized in MiB, private (no mutex).
    g_refuse_all = false;
    g_refuse = {2 * M};
    g_tried.clear();
    p = bdta3_coldata_pool_create(&env, 1, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_tried, (std::vector<uint64_t>{2 * M, M}));
    EXPECT_EQ(p->size_given, 1);
    EXPECT_EQ(p->mutex_flag, 0);
    bdta3_coldata_pool_free(&env, p);

    p = bdta3_coldata_pool_create_low(&env, nullptr, 0, 65536);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size_given, 0);
    EXPECT_EQ(p->mutex_flag, 1);
    bdta3_coldata_pool_free(&env, p);
    bdta3_coldata_pool_free(&env, nullptr);
}

TEST_F(BdtaPool, ReleaseListsNewestFirstAndFreesStrings)
{
    bdta3_coldata_pool* p = bdta3_coldata_pool_create(&env, 1, 1);
    ASSERT_NE(p, nullptr);
    bdta3_col a{}, b{}, s{};
    ASSERT_EQ(bdta3_coldata_alloc(&env, p->mo, &a, NTYPE_INT, 4), 0);
    ASSERT_EQ(bdta3_coldata_alloc(&env, p->mo, &b, NTYPE_BOOLEAN, 4), 0);
    ASSERT_EQ(bdta3_coldata_dealloc_low(&env, p, p->mo, a.data, 0), 0);
    ASSERT_EQ(bdta3_coldata_dealloc_low(&env, p, p->mo, b.data, 0), 0);
    EXPECT_EQ(p->lists[0].count, 2u);
    EXPECT_EQ(p->lists[0].first->data, b.data);
    EXPECT_EQ(p->lists[0].last->data, a.data);
    EXPECT_EQ(p->lists[0].first->next, p->lists[0].last);
    EXPECT_EQ(p->lists[0].last->prev, p->lists[0].first);

    // A string column data: its strings apart (from mem()) are freed first.
    ASSERT_EQ(bdta3_coldata_alloc(&env, p->mo, &s, NTYPE_VARCHAR, 2), 0);
    const std::string big(300, 'q');
    ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mem.get(), &s, 0, big.data(), 300), 0);
    EXPECT_EQ(mem.live_count(), 1u);
    // The third argument must be the object the strings were allocated from, which here is not the
    // pool's own.
    ASSERT_EQ(bdta3_coldata_dealloc_low(&env, p, mem.get(), s.data, 0), 0);
    EXPECT_EQ(mem.live_count(), 0u);
    EXPECT_EQ(p->lists[2].first->data, s.data);
    bdta3_coldata_pool_free(&env, p);
}

TEST_F(BdtaPool, PoolAtItsTargetFreesInsteadOfListing)
{
    g_full = true;
    bdta3_coldata_pool* p = bdta3_coldata_pool_create(&env, 1, 1);
    ASSERT_NE(p, nullptr);
    bdta3_col a{};
    ASSERT_EQ(bdta3_coldata_alloc(&env, p->mo, &a, NTYPE_BIGINT, 4), 0);
    // Fill the pool up to its target (its size).
    for (int i = 0; i < 1000 && rt_memobj_has_enough_space(p->mo, 1024, nullptr) != 0; i++)
        ASSERT_NE(p->mo->alloc(&env, p->mo->target, 4096, __FILE__, __LINE__), nullptr);
    // The loop can also end at its 1000th round, so this proves that the pool is full. A 1 MiB
    // pool has room for at most 256 blocks of 4096 bytes, so the limit is ample.
    ASSERT_EQ(rt_memobj_has_enough_space(p->mo, 1024, nullptr), 0);
    ASSERT_EQ(bdta3_coldata_dealloc_low(&env, p, p->mo, a.data, 0), 0);
    EXPECT_EQ(p->lists[1].count, 0u);
    EXPECT_EQ(p->spare.count, 0u);
    bdta3_coldata_pool_free(&env, p);
}

TEST_F(BdtaPool, RegistrationAndReginfoFree)
{
    auto* reg = static_cast<bdta3_reginfo*>(mem.get()->alloc(&env, mem.get()->target, sizeof(bdta3_reginfo),
                                                              __FILE__, __LINE__));
    memset(reg, 0, sizeof *reg);
    // 514 column data are two more than the 512 slots, so cols[512] and cols[513] must go to the
    // overflow list, in order of creation.
    std::vector<bdta3_col> cols(514);
    for (size_t i = 0; i < cols.size(); i++)
        ASSERT_EQ(bdta3_col_data_create(&env, mo(), reg, &cols[i], i % 2 ? NTYPE_VARCHAR : NTYPE_INT, 3), 0);
    EXPECT_EQ(reg->count, 512);
    EXPECT_EQ(reg->slots[511], cols[511].data);
    EXPECT_EQ(reg->overflow.count, 2);
    EXPECT_EQ(reg->overflow.first->data, cols[512].data);
    EXPECT_EQ(reg->overflow.last->data, cols[513].data);
    // cols[513] sits on the overflow list, so freeing the record must release strings for the
    // column data listed there, not just for those in the slots.
    const std::string big(100, 'z');
    ASSERT_EQ(bdta3_set_str_from_str_with_len(&env, mo(), &cols[513], 0, big.data(), 100), 0); // apart
    bdta3_owner owner{&env, mo()};
    bdta3_reginfo_free(&owner, reg);
    EXPECT_EQ(mem.live_count(), 0u) << "every column data, string, node and the record freed";
}

TEST_F(BdtaPool, Shells)
{
    bdta3_col c{};
    // A DEC shell gets its getter, element size and statuses but no value block; the DEC4 and
    // VARCHAR shells below do get one.
    ASSERT_EQ(bdta3_col_data_shell_create(&env, mo(), &c, NTYPE_DEC, 10), 0);
    EXPECT_EQ(c.data->get, bdta3_get_dec);
    EXPECT_EQ(c.data->elem_size, 30);
    EXPECT_EQ(c.data->block, nullptr);
    EXPECT_EQ(c.data->values, nullptr);
    EXPECT_EQ(c.data->capacity, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.data->status), 10), std::string(10, '\0'));

    bdta3_col d{};
    ASSERT_EQ(bdta3_col_data_shell_create(&env, mo(), &d, NTYPE_DEC4, 10), 0);
    // Ten elements of 30 bytes make 300, plus 8 bytes of slack that let the values start on an
    // 8-byte boundary.
    EXPECT_EQ(mem.size_of(d.data->block), 10u * 30 + 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(d.data->values) % 8, 0u);

    bdta3_col s{};
    ASSERT_EQ(bdta3_col_data_shell_create(&env, mo(), &s, NTYPE_VARCHAR, 4), 0);
    // 4 cells of 16 bytes plus 8 make 72, which leaves no area for string bytes; that is why "ab"
    // ends up apart.
    EXPECT_EQ(mem.size_of(s.data->block), 4u * 16 + 8);
    s.data->status[0] = 1;
    ASSERT_EQ(bdta3_col_assign_str(&env, mo(), &s, 0, "ab", 2, 0), 0);
    const auto* cell = reinterpret_cast<bdta3_colstr*>(s.data->values);
    EXPECT_FALSE(bdta3_str_is_in_local(s.data, cell->data)) << "an empty area: the first string goes apart";

    bdta3_col none{};
    ASSERT_EQ(bdta3_col_data_shell_create(&env, mo(), &none, 4, 3), 0);
    EXPECT_EQ(none.data->get, nullptr);

    mem.fail = true;
    bdta3_col f{};
    EXPECT_EQ(bdta3_col_data_shell_create(&env, mo(), &f, NTYPE_INT, 3), -503);
}

} // namespace rvi_t_bdta3_pool_test
