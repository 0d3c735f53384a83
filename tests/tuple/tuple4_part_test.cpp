// Partition routing: the key's bound row in range and list maps by both
// searches (sequence number and row index), the equal-row rule table, NULL
// keys, string keys, and the refusals that stand for searches that would
// never end.
#include "batch/key_batch.h"

#include <string>
#include <vector>

#include "support/deadline_thread.h"
#include "tuple/tuple4_part.h"
#include "types/dta_err.h"

namespace rvi_t_tuple4_part_test {

using batchtest::KeyBatchTest;
using batchtest::KeyCell;
using batchtest::kNullCell;
using batchtest::val;

const KeyCell kMax{2, 0}; // MAXVALUE / DEFAULT

struct Bound {
    KeyCell v;
    // In a range map, 0 leaves the bound out of its row and 1 includes it: with bound 10, key 10
    // goes to the next row under 0 and stays under 1.
    int32_t flag;
};

class Part : public KeyBatchTest {
  protected:
    // One bound column, then sequence numbers 100 + row and the flags.
    bdta3* bounds(const std::vector<Bound>& rows, bool mapped = false)
    {
        std::vector<std::vector<KeyCell>> cols(3);
        for (size_t r = 0; r < rows.size(); r++) {
            cols[0].push_back(rows[r].v);
            // The offset of 100 keeps sequence numbers apart from row indexes, so an answer of the
            // wrong sort is noticed.
            cols[1].push_back(val(100 + static_cast<int32_t>(r)));
            cols[2].push_back(val(rows[r].flag));
        }
        bdta3* b = ints(cols);
        // The tests expect the same rows with and without this step, so an answer is a logical row
        // and not a place in storage.
        if (mapped)
            reverse_storage(b);
        return b;
    }
    // Status 1 is a plain value, 0 is NULL, and 5 and 6 place the key below or above the bounds.
    // Earlier pointers stay valid when more keys are made, because a deque does not move its
    // elements on emplace_back; a vector could.
    dop_data* key(int32_t v, int32_t status = 1)
    {
        dop_data& c = cells_.emplace_back();
        memset(&c, 0, sizeof c);
        c.i = {status, v};
        return &c;
    }
    // Both searches; the row index search's answer as a sequence number
    // (100 + row) to compare the two, -1 for none.
    struct Routed {
        int32_t rc_seq, rc_row;
        int16_t seq;
        uint32_t row;
    };
    Routed route(const bdta3* b, dop_data* k, int32_t list, uint16_t kind, int32_t marker = 5)
    {
        Routed out{};
        dop_data* keys[1] = {k};
        // Only the row index search below takes the marker that places NULL keys; this one has no
        // such argument.
        out.rc_seq = tuple4_calc_list_and_range_ep_seqno(&env, nullptr, keys, b, &out.seq, list, kind);
        out.rc_row = tuple4_calc_sub_r_l_tab(&env, keys, b, list, &out.row, kind, marker);
        return out;
    }
    std::deque<dop_data> cells_;
};

TEST_F(Part, RangeMap)
{
    struct Case {
        const char* why;
        bool maxvalue;
        int32_t k;
        uint16_t kind;
        int32_t rc;
        int32_t row; // -1: none
    };
    // With bounds 10, 20 and MAXVALUE, key 15 is past 10 and below 20, so it gets row 1. Key 20
    // equals a bound that excludes it and moves to row 2; without MAXVALUE there is no row 2 and
    // the answer is -2731.
    const Case cases[] = {
        {"5 below the first bound", true, 5, 1, 0, 0},
        {"10 equals an excluding bound: the next row", true, 10, 1, 0, 1},
        {"15 between the bounds", true, 15, 1, 0, 1},
        {"20 equals the second bound", true, 20, 1, 0, 2},
        {"25 above: MAXVALUE", true, 25, 1, 0, 2},
        {"25 without MAXVALUE", false, 25, 1, -2731, -1},
        {"20 equals the last bound, which excludes it", false, 20, 1, -2731, -1},
        {"kind 8: above the last bound is the last row", false, 25, 8, 0, 1},
        {"kind 10 likewise", false, 99, 10, 0, 1},
        {"kind 8: 10 stays on its row", true, 10, 8, 0, 0},
        {"kind 7: 10 takes the next row", true, 10, 7, 0, 1},
        {"kind 9 as 1", true, 10, 9, 0, 1},
    };
    for (bool mapped : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.why) + (mapped ? " (row map)" : ""));
            std::vector<Bound> rows = {{val(10), 0}, {val(20), 0}};
            if (c.maxvalue)
                rows.push_back({kMax, 0});
            bdta3* b = bounds(rows, mapped);
            const Routed r = route(b, key(c.k), 0, c.kind);
            EXPECT_EQ(r.rc_seq, c.rc);
            EXPECT_EQ(r.rc_row, c.rc);
            // A miss has to store -1 and TUPLE4_NO_ROW. Routed starts with zeros, so an output
            // left alone would not pass.
            EXPECT_EQ(r.seq, c.row < 0 ? -1 : 100 + c.row);
            EXPECT_EQ(r.row, c.row < 0 ? TUPLE4_NO_ROW : static_cast<uint32_t>(c.row));
        }
    }
}

TEST_F(Part, RangeMapBoundFlagOneIncludesTheBound)
{
    bdta3* b = bounds({{val(10), 1}, {val(20), 1}});
    Routed r = route(b, key(10), 0, 1);
    EXPECT_EQ(r.rc_seq, 0);
    EXPECT_EQ(r.seq, 100);
    EXPECT_EQ(r.row, 0u);
    // There is no MAXVALUE row here. Key 20 was refused under flag 0 for that reason, and has a
    // place only because the last row includes its bound.
    r = route(b, key(20), 0, 1);
    EXPECT_EQ(r.seq, 101) << "the last row includes its bound";
    // Kind 7 excludes the last included bound.
    r = route(b, key(20), 0, 7);
    EXPECT_EQ(r.rc_seq, -2731);
    EXPECT_EQ(r.seq, -1);
}

TEST_F(Part, ListMap)
{
    struct Case {
        const char* why;
        bool with_default;
        int32_t k;
        uint16_t kind;
        int32_t rc;
        int32_t seq_row, index_row; // -1: none
    };
    // Rows 0 to 2 hold 1, 5 and 9, and DEFAULT, if present, is row 3. The kind shifts only the row
    // index: key 5 is on row 1, kind 8 answers 0 and kind 7 answers 2, while the sequence number
    // stays 101.
    const Case cases[] = {
        {"a listed value", false, 5, 1, 0, 1, 1},
        {"the first value", false, 1, 1, 0, 0, 0},
        {"no match, no DEFAULT", false, 4, 1, -2731, -1, -1},
        {"above every value, no DEFAULT", false, 12, 1, -2731, -1, -1},
        {"no match: DEFAULT", true, 4, 1, 0, 3, 3},
        {"above every value: DEFAULT", true, 12, 1, 0, 3, 3},
        {"below every value: DEFAULT", true, 0, 1, 0, 3, 3},
        {"kind 8 row index: the row before", false, 5, 8, 0, 1, 0},
        {"kind 7 row index: the row after", false, 5, 7, 0, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<Bound> rows = {{val(1), 0}, {val(5), 0}, {val(9), 0}};
        if (c.with_default)
            rows.push_back({kMax, 0});
        bdta3* b = bounds(rows);
        const Routed r = route(b, key(c.k), 1, c.kind);
        EXPECT_EQ(r.rc_seq, c.rc);
        EXPECT_EQ(r.seq, c.seq_row < 0 ? -1 : 100 + c.seq_row);
        EXPECT_EQ(r.rc_row, c.rc);
        EXPECT_EQ(r.row, c.index_row < 0 ? TUPLE4_NO_ROW : static_cast<uint32_t>(c.index_row));
    }
    // Kind 7 on the last listed value has no row after it.
    bdta3* b = bounds({{val(1), 0}, {val(5), 0}});
    dop_data* keys[1] = {key(5)};
    // Starts as a valid index, so the check for TUPLE4_NO_ROW proves that the refusal wrote it.
    uint32_t row = 0;
    EXPECT_EQ(tuple4_calc_sub_r_l_tab(&env, keys, b, 1, &row, 7, 5), -2731);
    EXPECT_EQ(row, TUPLE4_NO_ROW);
}

TEST_F(Part, NullKeys)
{
    // A list map whose first row is NULL takes a NULL key there.
    bdta3* with_null = bounds({{kNullCell, 0}, {val(1), 0}, {val(5), 0}});
    // Status 0 makes the key NULL. Its value 0 is not listed either, so only the NULL rule can
    // lead to row 0.
    Routed r = route(with_null, key(0, 0), 1, 1);
    EXPECT_EQ(r.rc_seq, 0);
    EXPECT_EQ(r.seq, 100);
    EXPECT_EQ(r.rc_row, 0);
    EXPECT_EQ(r.row, 0u);
    // Without a NULL row only DEFAULT takes it.
    bdta3* with_default = bounds({{val(1), 0}, {val(5), 0}, {kMax, 0}});
    r = route(with_default, key(0, 0), 1, 1);
    // 102 stands for row 2, the DEFAULT row.
    EXPECT_EQ(r.seq, 102);
    EXPECT_EQ(r.row, 2u);
    bdta3* plain = bounds({{val(1), 0}, {val(5), 0}});
    r = route(plain, key(0, 0), 1, 1);
    EXPECT_EQ(r.rc_seq, -2731);
    EXPECT_EQ(r.rc_row, -2731);
    // A range map: the NULL marker places the key below (5) or above (6).
    bdta3* range = bounds({{val(10), 0}, {val(20), 0}, {kMax, 0}});
    r = route(range, key(0, 0), 0, 1, 5);
    EXPECT_EQ(r.seq, 100);
    EXPECT_EQ(r.row, 0u);
    // Above every bound, MAXVALUE too (the NULL rule comes before the
    // bound's status): only kinds 8 and 10 take the last row.
    r = route(range, key(0, 0), 0, 1, 6);
    // Only this result is checked, since the marker does not reach the sequence number search,
    // which still places the key low.
    EXPECT_EQ(r.rc_row, -2731);
    r = route(range, key(0, 0), 0, 8, 6);
    EXPECT_EQ(r.row, 2u);
    // Key markers sort below and above every bound.
    r = route(range, key(15, 6), 0, 1);
    // As a plain value 15 would go to row 1, so the answers 2 and 0 show that the status decides.
    // Unlike the NULL key above, a key with status 6 is taken by MAXVALUE under kind 1.
    EXPECT_EQ(r.row, 2u);
    r = route(range, key(15, 5), 0, 1);
    EXPECT_EQ(r.row, 0u);
}

TEST_F(Part, EqualRuleTable)
{
    struct Case {
        uint16_t kind;
        int32_t outcome;
        int32_t rc;
        uint16_t found;
        uint32_t row; // from 4
    };
    // Under kind 1, outcomes 1 and 2 stay on row 4, 3 moves to row 5 and 4 is refused. Kind 7
    // moves on for 1 to 3, kind 8 stays for 2 to 4, and kind 10 departs from kind 1 by accepting
    // outcome 4. Kinds 3 and FFFF have no rule.
    const Case cases[] = {
        {1, 1, 0, 1, 4},  {1, 2, 0, 1, 4},  {1, 3, 0, 1, 5},  {1, 4, -2731, 0, 4},
        {9, 2, 0, 1, 4},  {9, 3, 0, 1, 5},  {9, 4, -2731, 0, 4},
        {7, 1, 0, 1, 5},  {7, 2, 0, 1, 5},  {7, 3, 0, 1, 5},  {7, 4, -2731, 0, 4},
        {8, 2, 0, 1, 4},  {8, 3, 0, 1, 4},  {8, 4, 0, 1, 4},
        {10, 2, 0, 1, 4}, {10, 3, 0, 1, 5}, {10, 4, 0, 1, 4},
        {3, 2, -2731, 0, 4}, {0xFFFF, 3, -2731, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " outcome " + std::to_string(c.outcome));
        uint16_t found = 0;
        // The row goes in and comes out. On a refusal it must still be 4, and found must still be
        // 0.
        uint32_t row = 4;
        EXPECT_EQ(tuple4_cmp_with_bdta_low(&found, &row, c.outcome, c.kind), c.rc);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(row, c.row);
    }
}

TEST_F(Part, StringKeys)
{
    // Built by hand because bounds() makes integer columns only; here the bound column has type 2
    // for strings, and the other two have type 7.
    bdta3* b = keep(make({2, 7, 7}, 3));
    const char* vals[3] = {"apple", "kiwi", "pear"};
    for (uint32_t r = 0; r < 3; r++) {
        ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[0], r, vals[r]), 0);
        b->cols[0].data->status[r] = 1;
        const int32_t seq = 100 + static_cast<int32_t>(r), flag = 0;
        // These columns hold raw 4-byte integers, so row r starts at 4 * r. Copying the bytes does
        // not set a status, which is done separately below.
        memcpy(b->cols[1].data->values + 4 * r, &seq, 4);
        memcpy(b->cols[2].data->values + 4 * r, &flag, 4);
        b->cols[1].data->status[r] = b->cols[2].data->status[r] = 1;
    }
    b->n_rows = 3;
    struct Case {
        const char* k;
        int32_t rc, row;
    };
    // Trailing blanks do not count, so the padded kiwi finds row 1. The key fig sorts between
    // apple and kiwi, and with no DEFAULT row it is refused.
    const Case cases[] = {{"kiwi", 0, 1}, {"kiwi  ", 0, 1}, {"pear", 0, 2}, {"fig", -2731, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k);
        dop_data& cell = cells_.emplace_back();
        memset(&cell, 0, sizeof cell);
        ASSERT_EQ(nstr_assign_const(&env, mo(), &cell.str, c.k), 0);
        const Routed r = route(b, &cell, 1, 1);
        EXPECT_EQ(r.rc_seq, c.rc);
        EXPECT_EQ(r.seq, c.row < 0 ? -1 : 100 + c.row);
    }
}

// Answers that leave a search where it was are refused, not searched again;
// each runs on a thread that must end within its deadline.
TEST_F(Part, RefusalsInsteadOfEndlessSearches)
{
    struct Case {
        const char* why;
        std::vector<Bound> rows;
        int32_t list;
        uint16_t kind;
        int32_t marker;
        int32_t key_status;
        int32_t rc;
    };
    // Key 10 equals the first bound, which brings the first two cases to the equal-row rule, where
    // neither flag 2 nor kind 3 has an answer. The third case fails only in the row index search,
    // the one that gets the marker 0.
    const Case cases[] = {
        {"bound flag 2", {{val(10), 2}, {val(20), 2}, {kMax, 0}}, 0, 1, 5, 1, -2731},
        {"a kind without a rule", {{val(10), 0}, {val(20), 0}, {kMax, 0}}, 0, 3, 5, 1, -2731},
        {"a NULL key under no marker", {{val(10), 0}, {val(20), 0}, {kMax, 0}}, 0, 1, 0, 0, -2731},
        {"a batch of no rows", {}, 0, 1, 5, 1, -2731},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        bdta3* b = bounds(c.rows);
        dop_data* keys[1] = {key(10, c.key_status)};
        int32_t rc_seq = 1, rc_row = 1;
        int16_t seq = 0;
        uint32_t row = 0;
        // The thread writes to this pass's locals by reference, so they may be read only after the
        // join. The shared env is likewise not used here until then.
        rvi_test::DeadlineThread t([&] {
            rc_seq = tuple4_calc_list_and_range_ep_seqno(&env, nullptr, keys, b, &seq, c.list, c.kind);
            rc_row = tuple4_calc_sub_r_l_tab(&env, keys, b, c.list, &row, c.kind, c.marker);
        });
        t.join(std::chrono::seconds(20));
        // The sequence number search places NULL keys low (marker 5).
        if (c.key_status != 0) {
            EXPECT_EQ(rc_seq, c.rc);
            EXPECT_EQ(seq, -1);
        }
        EXPECT_EQ(rc_row, c.rc);
        EXPECT_EQ(row, TUPLE4_NO_ROW);
    }
    char dump[512];
    zverr_stk_dump(&env, dump, sizeof dump, 1);
    // The entries were pushed on the other threads through the shared env. Finding the row index
    // search by name shows that a refusal is reported as well as returned.
    EXPECT_NE(strstr(dump, "tuple4_calc_sub_r_l_tab"), nullptr) << dump;
}

TEST_F(Part, UnsupportedKeyTypeAndMalformedBatch)
{
    // Type 17 is a key column the search does not support. That must give its own code, not the
    // -2731 of a key without a row, and seq must still become -1.
    bdta3* bin = keep(make({17, 7, 7}, 1));
    bin->n_rows = 1;
    bin->cols[0].data->status[0] = 1;
    dop_data* keys[1] = {key(1)};
    int16_t seq = 0;
    EXPECT_EQ(tuple4_calc_list_and_range_ep_seqno(&env, nullptr, keys, bin, &seq, 0, 1), DTA_EC_UNSUPPORTED);
    EXPECT_EQ(seq, -1);
    // A row outside the batch is the host's error.
    bdta3* b = bounds({{val(10), 0}});
    // The batch has one row, so 0 is the only valid index and 1 is the first one outside.
    uint32_t row = 1;
    int32_t res = 0;
    uint16_t found = 0;
    batchtest::LogDir log;
    EXPECT_EQ(tuple4_cmp_with_bdta(&env, keys, b, &row, &res, &found, 1, 0, 5), -543);
}

} // namespace rvi_t_tuple4_part_test
