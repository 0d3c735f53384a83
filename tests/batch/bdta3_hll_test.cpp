// HyperLogLog registers of a sort's key column: register and rank of hand
// worked hashes (an independent MurmurHash64A here), trailing blanks, NULL
// rows, and the collector lookup on the session's plan node.
#include "batch_fixture.h"

#include <array>
#include <cstring>
#include <vector>

#include "batch/bdta3_sort.h"

namespace rvi_t_bdta3_hll_test {

using batchtest::BatchTest;

uint64_t murmur64a(const void* key, size_t len, uint64_t seed)
{
    const uint64_t m = 0xc6a4a7935bd1e995ull;
    const int r = 47;
    uint64_t h = seed ^ (len * m);
    const auto* p = static_cast<const uint8_t*>(key);
    const size_t blocks = len / 8;
    for (size_t i = 0; i < blocks; i++) {
        uint64_t k;
        memcpy(&k, p + 8 * i, 8);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const uint8_t* t = p + 8 * blocks;
    const size_t rest = len & 7;
    for (size_t i = rest; i > 0; i--)
        h ^= static_cast<uint64_t>(t[i - 1]) << (8 * (i - 1));
    if (rest != 0)
        h *= m;
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

// Register and rank of a hash.
std::pair<int, int> reg_rank(uint64_t h)
{
    const uint64_t rest = h >> 8;
    int rank = 1;
    if (rest == 0)
        rank = 57;
    else
        for (uint64_t x = rest; (x & 1) == 0; x >>= 1)
            rank++;
    return {static_cast<int>(h & 0xFF), rank};
}

class HllTest : public BatchTest {
  protected:
    std::array<uint8_t, 256> regs{};
};

TEST_F(HllTest, HandWorkedVectors)
{
    const int32_t i1 = 1, i0 = 0;
    const int64_t l1 = 1;
    EXPECT_EQ(reg_rank(murmur64a(&i1, 4, 5381)), std::make_pair(63, 1));
    EXPECT_EQ(reg_rank(murmur64a(&i0, 4, 5381)), std::make_pair(12, 1));
    EXPECT_EQ(reg_rank(murmur64a("ab", 2, 5381)), std::make_pair(200, 2));
    EXPECT_EQ(reg_rank(murmur64a(&l1, 8, 5381)), std::make_pair(206, 1));
    EXPECT_EQ(reg_rank(0x55), std::make_pair(0x55, 57));
    EXPECT_EQ(reg_rank(0x100), std::make_pair(0, 1));
    EXPECT_EQ(reg_rank(0x800), std::make_pair(0, 4));
    EXPECT_EQ(murmur64a("abc", 3, 0), 0x9CC9C33498A95EFBull); // the library's own vector

    struct Case {
        uint16_t type;
        int64_t v;
        int elem;
        int reg, rank;
    } cases[] = {{7, 1, 4, 63, 1}, {7, 0, 4, 12, 1}, {8, 1, 8, 206, 1}};
    for (const auto& c : cases) {
        bdta3* b = make({c.type}, 1);
        memcpy(b->cols[0].data->values, &c.v, static_cast<size_t>(c.elem));
        b->cols[0].data->status[0] = 1;
        regs.fill(0);
        ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &b->cols[0], c.type, 1), 0);
        for (int i = 0; i < 256; i++)
            EXPECT_EQ(regs[i], i == c.reg ? c.rank : 0) << c.type << " " << i;
    }
}

TEST_F(HllTest, StringsIgnoreBlanksNullsAndUnhashedTypes)
{
    bdta3* b = make({1}, 3);
    static char ab[] = "ab";
    *cell(b, 0, 0) = bdta3_colstr{2, 3, ab};
    *cell(b, 0, 1) = bdta3_colstr{2, 0, ab};
    b->cols[0].data->status[0] = 1;
    b->cols[0].data->status[1] = 1;
    b->cols[0].data->status[2] = 0;
    b->cols[0].all_not_null = 0;
    ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &b->cols[0], 1, 3), 0);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(regs[i], i == 200 ? 2 : 0);
    // All NULL: nothing changes.
    bdta3* bn = make({7}, 2);
    bn->cols[0].all_not_null = 0;
    bn->cols[0].data->status[0] = bn->cols[0].data->status[1] = 0;
    regs.fill(0);
    ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &bn->cols[0], 7, 2), 0);
    EXPECT_EQ(std::count(regs.begin(), regs.end(), 0), 256);
    // BOOLEAN and unknown ids are not hashed: no register moves.
    bdta3* bb = make({13}, 2);
    bb->cols[0].data->status[0] = bb->cols[0].data->status[1] = 1;
    ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &bb->cols[0], 13, 2), 0);
    ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &bb->cols[0], 40, 2), 0);
    EXPECT_EQ(std::count(regs.begin(), regs.end(), 0), 256);
}

class Plan {
  public:
    explicit Plan(uint32_t node_type) : node_type_(node_type)
    {
        coll.type = &coll_type_;
        coll.state = 2;
        coll.regs = reg_ptrs_;
        reg_ptrs_[0] = regs0.data();
        reg_ptrs_[1] = regs1.data();
        other.type = &other_type_;
        other.next = &coll;
        node.type = &node_type_;
        node.items = &other;
        stmt.cur_node = &node;
        sess.stmt = &stmt;
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;

    std::array<uint8_t, 256> regs0{}, regs1{};
    bdta3_plan_item coll{}, other{};
    bdta3_plan_node node{};
    bdta3_host_stmt stmt{};
    bdta3_host_sess sess{};

  private:
    uint32_t node_type_;
    uint32_t coll_type_ = 115, other_type_ = 9;
    uint8_t* reg_ptrs_[2] = {};
};

TEST_F(HllTest, CollectorLookup)
{
    bdta3* b = make({7}, 2);
    b->n_rows = 2;
    const int32_t v[2] = {1, 0};
    memcpy(b->cols[0].data->values, v, 8);
    b->cols[0].data->status[0] = b->cols[0].data->status[1] = 1;
    {
        Plan p(73);
        ASSERT_EQ(bdta3_calc_stat_hll_register(&p.sess, &b->cols[0], b, 7), 0);
        EXPECT_EQ(p.regs0[63], 1);
        EXPECT_EQ(p.regs0[12], 1);
        EXPECT_EQ(p.coll.row_total, 2u);
        EXPECT_EQ(p.coll.counted, 1);
        ASSERT_EQ(bdta3_calc_stat_hll_register(&p.sess, &b->cols[0], b, 7), 0);
        EXPECT_EQ(p.coll.row_total, 4u);
    }
    { // state 1, node type not 73, no statement: nothing done
        Plan p(73);
        p.coll.state = 1;
        EXPECT_EQ(bdta3_calc_stat_hll_register(&p.sess, &b->cols[0], b, 7), 0);
        Plan q(74);
        EXPECT_EQ(bdta3_calc_stat_hll_register(&q.sess, &b->cols[0], b, 7), 0);
        Plan r(73);
        r.sess.stmt = nullptr;
        EXPECT_EQ(bdta3_calc_stat_hll_register(&r.sess, &b->cols[0], b, 7), 0);
        EXPECT_EQ(p.coll.row_total + q.coll.row_total + r.coll.row_total, 0u);
        EXPECT_EQ(std::count(p.regs0.begin(), p.regs0.end(), 0) +
                      std::count(q.regs0.begin(), q.regs0.end(), 0),
                  512);
    }
    { // worker 1 without its own plan: the parent's node, worker 1's registers
        Plan parent(73), self(73);
        self.sess.worker_no = 1;
        self.sess.parent = &parent.sess;
        ASSERT_EQ(bdta3_calc_stat_hll_register(&self.sess, &b->cols[0], b, 7), 0);
        EXPECT_EQ(parent.regs1[63], 1);
        EXPECT_EQ(parent.coll.row_total, 2u);
        EXPECT_EQ(self.coll.row_total, 0u);
    }
}

} // namespace rvi_t_bdta3_hll_test
