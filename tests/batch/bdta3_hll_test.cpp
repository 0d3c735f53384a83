// HyperLogLog registers of a sort's key column: register and rank of hand
// worked hashes (an independent MurmurHash64A here), trailing blanks, NULL
// rows, and the collector lookup on the session's plan node.
#include "batch_fixture.h"

#include <array>
#include <cstring>
#include <vector>

#include "batch/bdta3_sort.h"
#include "batch/sort2_cmp.h"
#include "calc/date_value.h"
#include "calc/dec_conv.h"
#include "calc/rowid.h"

namespace rvi_t_bdta3_hll_test {

using batchtest::BatchTest;

// Computes the expected hashes without calling the code under test, so a mistake there cannot
// confirm itself. Whole 8-byte blocks are mixed first, then up to seven leftover bytes are folded
// in. The length enters through the starting value, so keys of different length start apart. The
// register expectations use seed 5381; seed 0 serves the check vector.
uint64_t murmur64a(const void* key, size_t len, uint64_t seed)
{
    const uint64_t m = 0xc6a4a7935bd1e995ull;
    const int r = 47;
    uint64_t h = seed ^ (len * m);
    const auto* p = static_cast<const uint8_t*>(key);
    const size_t blocks = len / 8;
    for (size_t i = 0; i < blocks; i++) {
        uint64_t k;
        // Copied instead of read through a cast pointer, because a key such as a string need not
        // be aligned for 64-bit reads.
        memcpy(&k, p + 8 * i, 8);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const uint8_t* t = p + 8 * blocks;
    const size_t rest = len & 7;
    // Leftover bytes keep their place, t[0] in the lowest eight bits. For the three bytes of "abc"
    // the shifts are 16, 8 and 0.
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
    // The low eight bits are spent on the register number, so the rank comes from the other 56
    // alone.
    const uint64_t rest = h >> 8;
    int rank = 1;
    // With no bit set the loop below would never end. 57 is one more than the 56 bits searched.
    // Otherwise the rank is the trailing zeros plus one: 0x800 leaves 8, which has three zeros, so
    // rank 4.
    if (rest == 0)
        rank = 57;
    else
        for (uint64_t x = rest; (x & 1) == 0; x >>= 1)
            rank++;
    return {static_cast<int>(h & 0xFF), rank};
}

// Holds 256 registers, one for each value of a hash's low byte. GoogleTest builds a new fixture
// for each test, so they start at zero, but a test that counts several batches has to clear them
// in between.
class HllTest : public BatchTest {
  protected:
    std::array<uint8_t, 256> regs{};
};

// Pins the two helpers to fixed numbers first, then expects the same numbers from the collector. A
// failure in the first half points to the helpers, one in the second half to the counting code.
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

    // The value is kept in 64 bits and its low elem bytes are copied, which gives the right
    // element on a little-endian machine. The value 1 lands in register 63 as four bytes of type 7
    // and in register 206 as eight bytes of type 8.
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
        // A rank left by the previous case would otherwise show up as an unexpected register.
        regs.fill(0);
        ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &b->cols[0], c.type, 1), 0);
        for (int i = 0; i < 256; i++)
            EXPECT_EQ(regs[i], i == c.reg ? c.rank : 0) << c.type << " " << i;
    }
}

TEST_F(HllTest, StringsIgnoreBlanksNullsAndUnhashedTypes)
{
    // Rows 0 and 1 hold "ab" with three and with no trailing blanks, row 2 is NULL. Both strings
    // must hash just their two characters, giving register 200 and rank 2. The repeat leaves the
    // rank at 2, because a register keeps a maximum and not a sum.
    bdta3* b = make({1}, 3);
    static char ab[] = "ab";
    *cell(b, 0, 0) = bdta3_colstr{2, 3, ab};
    *cell(b, 0, 1) = bdta3_colstr{2, 0, ab};
    b->cols[0].data->status[0] = 1;
    b->cols[0].data->status[1] = 1;
    b->cols[0].data->status[2] = 0;
    // Has to agree with the statuses: the column now holds a NULL.
    b->cols[0].all_not_null = 0;
    ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &b->cols[0], 1, 3), 0);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(regs[i], i == 200 ? 2 : 0);
    // All NULL: nothing changes.
    bdta3* bn = make({7}, 2);
    bn->cols[0].all_not_null = 0;
    bn->cols[0].data->status[0] = bn->cols[0].data->status[1] = 0;
    // Register 200 is still set from the strings above and would spoil the count of 256 zeros.
    regs.fill(0);
    ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &bn->cols[0], 7, 2), 0);
    EXPECT_EQ(std::count(regs.begin(), regs.end(), 0), 256);
    // BOOLEAN and unknown ids are not hashed: no register moves.
    bdta3* bb = make({13}, 2);
    bb->cols[0].data->status[0] = bb->cols[0].data->status[1] = 1;
    ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &bb->cols[0], 13, 2), 0);
    // The same cells under another type argument. The return value is still 0, so an id that is
    // not hashed is no error.
    ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &bb->cols[0], 40, 2), 0);
    EXPECT_EQ(std::count(regs.begin(), regs.end(), 0), 256);
}

// Takes the object's memory as it lies, padding included, because a batch element is compared and
// hashed from such an image. T must be trivially copyable.
template <class T>
std::vector<uint8_t> bytes_of(const T& v)
{
    std::vector<uint8_t> b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    return b;
}

// Builds one date-time image. tz counts minutes east of UTC, so 480 is +08:00 and -300 is -05:00.
std::vector<uint8_t> tm(int y, int mo, int d, int h, int mi, int s, int32_t frac, int16_t tz)
{
    zvtime v;
    zvtime_encode_without_check(&v, y, mo, d, h, mi, s, frac, tz);
    return bytes_of(v);
}

xdec dec_of(int64_t v, uint16_t scale)
{
    xdec d;
    // Cleared first, so that bytes the conversion does not write are alike in two decimals and
    // dirty() alone supplies the differences.
    memset(&d, 0, sizeof d);
    EXPECT_EQ(xdec_from_dec_int64(&d, v, scale), 0);
    return d;
}

// The same decimal with header bytes the comparison does not read and the
// scratch after its stored form's closing zero byte written.
xdec dirty(xdec d, uint8_t fill)
{
    d.ndigits = 38;
    d.reserved = fill;
    // value[len] is skipped because it is the closing zero. For 123.45 len is 4, so writing starts
    // at value[5], with 0x16 when fill is 0x11.
    for (size_t k = d.len + 1u; k < sizeof d.value; k++)
        d.value[k] = static_cast<uint8_t>(fill + k);
    return d;
}

// One value in several element images that the sort's comparator calls
// equal (checked here, so the table cannot drift from it): the count must
// hash them all as the one image in `hashed`, so that only that image's
// register holds a rank.  Where `hashed` is the first image, that element
// keeps the hash it always had.
struct EqualImages {
    const char* what;
    uint16_t type;
    std::vector<std::vector<uint8_t>> images;
    // May be shorter than an image: a decimal's images are whole xdec structs, while just its len
    // stored bytes are hashed.
    std::vector<uint8_t> hashed;
};

// Builds the table by type. For zoned types the images are local times that meet in UTC: 12:20:05
// at -14:00 is 26:20:05, which wraps to 02:20:05, and 2024-03-01 01:30 at +08:00 falls back to
// 17:30 on 29 February.
std::vector<EqualImages> equal_image_cases()
{
    const auto u32 = [](uint32_t b) { return bytes_of(b); };
    const auto u64 = [](uint64_t b) { return bytes_of(b); };
    std::vector<EqualImages> t;
    // The two zeros differ in the sign bit alone; the positive one is the image hashed.
    t.push_back({"REAL zeros", 10, {u32(0), u32(0x80000000u)}, u32(0)});
    // Quiet and signalling NaNs of either sign fold into 0x7FC00000, written out below in
    // little-endian order.
    t.push_back({"REAL NaNs",
                 10,
                 {u32(0x7FC00000u), u32(0xFFC00000u), u32(0x7F800001u), u32(0x7FA00000u), u32(0x7FFFFFFFu),
                  u32(0xFF800001u)},
                 {0x00, 0x00, 0xC0, 0x7F}});
    // A single image guards the other direction: folding zeros and NaNs must leave an ordinary
    // number's bits alone.
    t.push_back({"REAL 1.5 alone", 10, {u32(0x3FC00000u)}, u32(0x3FC00000u)});
    t.push_back({"DOUBLE zeros", 11, {u64(0), u64(0x8000000000000000ull)}, u64(0)});
    t.push_back({"DOUBLE NaNs",
                 11,
                 {u64(0x7FF8000000000000ull), u64(0xFFF8000000000000ull), u64(0x7FF0000000000001ull),
                  u64(0xFFFFFFFFFFFFFFFFull), u64(0x7FF8000000000001ull)},
                 {0, 0, 0, 0, 0, 0, 0xF8, 0x7F}});
    // Infinity has the all-ones exponent of a NaN but a zero fraction, so it must keep its own
    // bits and not be folded with the NaNs.
    t.push_back({"DOUBLE -inf alone", 11, {u64(0xFFF0000000000000ull)}, u64(0xFFF0000000000000ull)});
    for (uint16_t type : {uint16_t{9}, uint16_t{24}, uint16_t{25}}) {
        // 123.45: stored form C2 02 18 2E (exponent byte 193 + 1, digit pairs
        // 1, 23, 45 each plus one), then the zero byte.
        const xdec d = dec_of(12345, 2);
        EXPECT_EQ(std::vector<uint8_t>(d.value, d.value + d.len), (std::vector<uint8_t>{0xC2, 0x02, 0x18, 0x2E}));
        t.push_back({"DEC 123.45 with scratch written", type,
                     {bytes_of(d), bytes_of(dirty(d, 0x11)), bytes_of(dirty(d, 0xE0))},
                     {0xC2, 0x02, 0x18, 0x2E}});
    }
    zvrd rd;
    memset(&rd, 0, sizeof rd);
    rd.node_no = 3;
    rd.part_no = 7;
    rd.row_no = 99;
    std::vector<uint8_t> rd_dirty = bytes_of(rd);
    rd_dirty[2] = 0xAB; // the padding after the node number
    rd_dirty[3] = 0xCD;
    t.push_back({"ROWID with its padding written", 28, {bytes_of(rd), rd_dirty}, bytes_of(rd)});
    // The zone and the time of day do not count for a DATE, so the hashed image is midnight
    // without a zone.
    t.push_back({"DATE with time fields and a zone",
                 14,
                 {tm(2024, 3, 15, 0, 0, 0, 0, ZVTIME_TZ_NONE), tm(2024, 3, 15, 10, 20, 30, 500000000, 60),
                  tm(2024, 3, 15, 23, 59, 59, 0, -300)},
                 tm(2024, 3, 15, 0, 0, 0, 0, ZVTIME_TZ_NONE)});
    t.push_back({"TIME with date fields and a zone",
                 15,
                 {tm(1900, 1, 1, 10, 20, 30, 123000, ZVTIME_TZ_NONE), tm(2024, 3, 15, 10, 20, 30, 123000, -300)},
                 tm(1900, 1, 1, 10, 20, 30, 123000, ZVTIME_TZ_NONE)});
    // These types carry no zone of their own: the local time 10:20:30 is hashed as it stands, not
    // moved by the 120 minutes.
    for (uint16_t type : {uint16_t{16}, uint16_t{26}})
        t.push_back({"TIMESTAMP with a zone",
                     type,
                     {tm(2024, 3, 15, 10, 20, 30, 7000, ZVTIME_TZ_NONE), tm(2024, 3, 15, 10, 20, 30, 7000, 120)},
                     tm(2024, 3, 15, 10, 20, 30, 7000, ZVTIME_TZ_NONE)});
    // One UTC time of day, 02:20:05, in five zones; no zone counts as +08:00.
    t.push_back({"TIME WITH TIME ZONE in five zones",
                 22,
                 {tm(1900, 1, 1, 2, 20, 5, 0, 0), tm(1900, 1, 1, 10, 20, 5, 0, 480), tm(1900, 1, 1, 3, 20, 5, 0, 60),
                  tm(2024, 3, 15, 10, 20, 5, 0, ZVTIME_TZ_NONE), tm(1900, 1, 1, 12, 20, 5, 0, -840)},
                 tm(1900, 1, 1, 2, 20, 5, 0, 0)});
    // One instant, 2024-02-29 17:30:00 UTC, across a leap day and a month.
    for (uint16_t type : {uint16_t{23}, uint16_t{27}})
        t.push_back({"TIMESTAMP WITH TIME ZONE across a day",
                     type,
                     {tm(2024, 2, 29, 17, 30, 0, 9000, 0), tm(2024, 3, 1, 1, 30, 0, 9000, 480),
                      tm(2024, 3, 1, 1, 30, 0, 9000, ZVTIME_TZ_NONE), tm(2024, 2, 29, 12, 30, 0, 9000, -300),
                      tm(2024, 3, 1, 7, 30, 0, 9000, 840)},
                     tm(2024, 2, 29, 17, 30, 0, 9000, 0)});
    // And across a year: 2023-12-31 23:30 UTC.
    t.push_back({"TIMESTAMP WITH TIME ZONE across a year",
                 23,
                 {tm(2023, 12, 31, 23, 30, 0, 0, 0), tm(2024, 1, 1, 0, 30, 0, 0, 60)},
                 tm(2023, 12, 31, 23, 30, 0, 0, 0)});
    return t;
}

// Loads the images of one value into one column and checks two things: the comparator finds them
// equal, and the count raises the single register worked out from the hashed image.
TEST_F(HllTest, ValuesTheComparatorCallsEqualCountOnce)
{
    for (const EqualImages& c : equal_image_cases()) {
        SCOPED_TRACE(std::string(c.what) + " type " + std::to_string(c.type));
        const auto n = static_cast<uint32_t>(c.images.size());
        bdta3* b = make({c.type}, n);
        ASSERT_NE(b, nullptr);
        bdta3_coldata* d = b->cols[0].data;
        // The copy below steps by the image size, so it matches the batch's elements only if the
        // two sizes agree.
        ASSERT_EQ(static_cast<size_t>(d->elem_size), c.images[0].size());
        const dta_cmp_fn cmp = sort2_cmp_fun_cluster[c.type];
        ASSERT_NE(cmp, nullptr);
        for (uint32_t i = 0; i < n; i++) {
            memcpy(d->values + static_cast<size_t>(i) * c.images[i].size(), c.images[i].data(), c.images[i].size());
            d->status[i] = 1;
            EXPECT_EQ(cmp(&env, c.images[0].data(), c.images[i].data(), 0), 0) << "image " << i;
        }
        // The expectation comes from this file's own hash, over the hashed image's length and not
        // the element size.
        const auto [reg, rank] = reg_rank(murmur64a(c.hashed.data(), c.hashed.size(), 5381));
        regs.fill(0);
        ASSERT_EQ(bdta3_calc_stat_hll_register_low(0, 0, regs.data(), &b->cols[0], c.type, n), 0);
        for (int i = 0; i < 256; i++)
            EXPECT_EQ(regs[i], i == reg ? rank : 0) << "register " << i;
    }
}

// A minimal session for the collector lookup: session, statement, current node, then the node's
// item list. An item of type 9 stands before the collector (type 115, state 2), so the lookup has
// to walk the list. Tests change one link or state to see the lookup give up.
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
    // The members point at each other, so a copy would still refer to the registers and items of
    // the original.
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

// The collector of the sort's node counts a decimal column through the same
// rule: equal decimals whose scratch differs raise one register.
TEST_F(HllTest, CollectorCountsEqualDecimalsOnce)
{
    const xdec d = dec_of(-7, 0);
    const std::vector<xdec> rows = {d, dirty(d, 0x40), dirty(d, 0x99)};
    bdta3* b = make({9}, 3);
    // The collector call takes no row count, so the batch has to carry it.
    b->n_rows = 3;
    for (uint32_t i = 0; i < 3; i++) {
        memcpy(b->cols[0].data->values + i * sizeof(xdec), &rows[i], sizeof(xdec));
        b->cols[0].data->status[i] = 1;
    }
    Plan p(73);
    ASSERT_EQ(bdta3_calc_stat_hll_register(&p.sess, &b->cols[0], b, 9), 0);
    const auto [reg, rank] = reg_rank(murmur64a(d.value, d.len, 5381));
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(p.regs0[i], i == reg ? rank : 0) << "register " << i;
    // Rows are totalled even when they repeat a value: three equal decimals give one register but
    // a total of 3.
    EXPECT_EQ(p.coll.row_total, 3u);
}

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
        // A second call over the same batch adds to the total, 2 + 2, and does not start again.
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
        // 256 untouched registers in p and 256 in q make the 512.
        EXPECT_EQ(std::count(p.regs0.begin(), p.regs0.end(), 0) +
                      std::count(q.regs0.begin(), q.regs0.end(), 0),
                  512);
    }
    { // worker 1 without its own plan: the parent's node, worker 1's registers
        Plan parent(73), self(73);
        // self has a complete node too, but a session with a worker number and a parent must use
        // the parent's collector. The number picks the register set, so worker 1 writes regs1 and
        // self's total stays 0.
        self.sess.worker_no = 1;
        self.sess.parent = &parent.sess;
        ASSERT_EQ(bdta3_calc_stat_hll_register(&self.sess, &b->cols[0], b, 7), 0);
        EXPECT_EQ(parent.regs1[63], 1);
        EXPECT_EQ(parent.coll.row_total, 2u);
        EXPECT_EQ(self.coll.row_total, 0u);
    }
}

} // namespace rvi_t_bdta3_hll_test
