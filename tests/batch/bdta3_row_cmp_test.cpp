// Row comparators with keys: one table of cases per member (NULL placement,
// directions, the NULL-met flag, markers, key naming), each case run on
// plain batches and again with rows stored elsewhere behind a row map; the
// value-cell relative and the two order checks.
#include "batch/key_batch.h"

#include <functional>
#include <string>
#include <vector>

#include "batch/bdta3_row_cmp.h"
#include "batch/sort2_cmp.h"
#include "types/dta_cmp_fun.h"

namespace rvi_t_bdta3_row_cmp_test {

using batchtest::KeyBatchTest;
using batchtest::KeyCell;
using batchtest::kNullCell;
using batchtest::val;

std::vector<uint32_t> g_flags; // flags seen by the recording comparator
// Notes the flag word and leaves the comparison to sort2_cmp_simple_int, so recording does not
// change a result. The number of entries in g_flags also tells how many elements were really
// compared.
int32_t recording_cmp(exec_env* env, const void* a, const void* b, uint32_t f)
{
    g_flags.push_back(f);
    return sort2_cmp_simple_int(env, a, b, f);
}

// A KeyCell is a status followed by the stored value. The markers carry a value as well, which
// lets a test tell whether a member went by the status or by the value.
const KeyCell kHighCell{2, 0};
const KeyCell kLow5{5, 1};
const KeyCell kUp6{6, 1};
const KeyCell kFill{2, 77}; // the other row of every batch: a high marker

// Row 1 of A against row 1 of B; the member gets the NULL-met flag (its own
// members ignore it).
using Member = std::function<int32_t(exec_env*, const bdta3*, const bdta3*, int32_t*)>;

// One comparison of a row of A with a row of B. The number of cells in a is also the number of
// keys, so both lists must have the same length.
struct Case {
    std::string why;
    std::vector<KeyCell> a, b; // one cell per key
    int32_t expect;
    int32_t met; // expected NULL-met flag; -1: the member has none
};

class RowCmp : public KeyBatchTest {
  protected:
    void SetUp() override
    {
        KeyBatchTest::SetUp();
        // g_flags is global and grows with each comparison, so a test has to start with it empty.
        g_flags.clear();
    }
    bdta3* row_batch(const std::vector<KeyCell>& cells)
    {
        // Each key becomes a column of two rows, with kFill in row 0 and the tested cell in row 1.
        // Cells 1 and 2 give the columns {kFill, 1} and {kFill, 2}; a member that reads the wrong
        // row meets kFill instead. An empty list gives a batch without columns, the case of no
        // keys.
        std::vector<std::vector<KeyCell>> cols;
        for (const KeyCell& c : cells)
            cols.push_back({kFill, c});
        return ints(cols);
    }
    // Runs each case through the member m on fresh batches, since the mapped round changes how a
    // batch stores its rows. The expected results are the same in both rounds.
    void run(const Member& m, const std::vector<Case>& cases)
    {
        for (bool mapped : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(c.why + (mapped ? " (row map)" : ""));
                bdta3* a = row_batch(c.a);
                bdta3* b = row_batch(c.b);
                // Both sides get a map, so the member has to translate row 1 for A and for B, for
                // statuses as well as values.
                if (mapped) {
                    reverse_storage(a);
                    reverse_storage(b);
                }
                // 7 is neither of the two flag values, so a member that forgets to write the flag
                // is noticed.
                int32_t met = 7;
                EXPECT_EQ(m(&env, a, b, &met), c.expect);
                if (c.met >= 0)
                    EXPECT_EQ(met, c.met);
            }
        }
    }
    // The cases for a member that reports no NULL-met flag.
    static std::vector<Case> without_flag(std::vector<Case> cases)
    {
        // The list is taken by value, so the caller's table keeps its flags for members that do
        // report them.
        for (Case& c : cases)
            c.met = -1;
        return cases;
    }
    // Key i is column i here, so members with key lists and members without them can share one
    // table.
    const uint16_t keys[3] = {0, 1, 2};
    const dta_cmp_fn cmps[3] = {recording_cmp, recording_cmp, recording_cmp};
};

TEST_F(RowCmp, BaseMemberAndTheMembersOnIt)
{
    // NULL on one side decides at once, NULL first, and leaves the flag 0. NULL on both sides
    // counts as equal, sets the flag and goes on to the next key: NULL, 1 against NULL, 2 gives -1
    // with the flag 1. For these members a high marker is just another NULL.
    const std::vector<Case> cases = {
        {"no keys", {}, {}, 0, 0},
        {"NULL on both sides, then 1 vs 2", {kNullCell, val(1)}, {kNullCell, val(2)}, -1, 1},
        {"A NULL, B 5", {kNullCell}, {val(5)}, -1, 0},
        {"A 5, B NULL", {val(5)}, {kNullCell}, 1, 0},
        {"equal values", {val(4), val(4)}, {val(4), val(4)}, 0, 0},
        {"second key decides", {val(4), val(9)}, {val(4), val(3)}, 1, 0},
        {"lower marker counts as NULL", {kLow5}, {val(5)}, -1, 0},
        {"upper marker counts as NULL", {val(5)}, {kUp6}, 1, 0},
        {"high marker counts as NULL", {kHighCell, val(1)}, {kNullCell, val(1)}, 0, 1},
    };
    run(
        [&](exec_env* e, const bdta3* a, const bdta3* b, int32_t* met) {
            return bdta3_row_cmp_with_key_and_null_flag_ret(e, a, 1, keys, b, 1, keys, a->n_cols, cmps, met,
                                                            nullptr);
        },
        cases);
    const std::vector<Case> no_flag = without_flag(cases);
    run(
        [&](exec_env* e, const bdta3* a, const bdta3* b, int32_t*) {
            return bdta3_row_cmp_with_key(e, a, 1, keys, b, 1, keys, a->n_cols, cmps, nullptr);
        },
        no_flag);
    // Columns 0 .. n - 1 by A's column count.
    run(
        [&](exec_env* e, const bdta3* a, const bdta3* b, int32_t* met) {
            return bdta3_row_cmp_with_null_flag_ret(e, a, 1, b, 1, cmps, met, nullptr);
        },
        cases);
    run([&](exec_env* e, const bdta3* a, const bdta3* b,
            int32_t*) { return bdta3_row_cmp(e, a, 1, b, 1, cmps, nullptr); },
        no_flag);
}

TEST_F(RowCmp, KeyListsNameTheirOwnColumnsAndFlagsReachTheComparator)
{
    // A's key is its column 2, B's its column 0.
    bdta3* a = ints({{val(9)}, {val(9)}, {val(3)}});
    bdta3* b = ints({{val(5)}, {val(1)}});
    const uint16_t ka[1] = {2};
    const uint16_t kb[1] = {0};
    const uint16_t flags[1] = {0x200};
    int32_t met = 7;
    // A's column 2 holds 3 and B's column 0 holds 5, hence -1. Using column 0 on both sides would
    // compare 9 with 5 and give 1.
    EXPECT_EQ(bdta3_row_cmp_with_key_and_null_flag_ret(&env, a, 0, ka, b, 0, kb, 1, cmps, &met, flags), -1);
    EXPECT_EQ(met, 0);
    EXPECT_EQ(g_flags, std::vector<uint32_t>({0x200}));

    // Extend-key members: one list, comparator and flag by column number.
    g_flags.clear();
    // Entries 0 and 1 are null, so a member that looked the comparator up by key position instead
    // of column number would call a null pointer. The flag list works likewise: 0x100 stands at
    // column 2 alone.
    const dta_cmp_fn by_col[3] = {nullptr, nullptr, recording_cmp};
    const uint16_t flags_by_col[3] = {0, 0, 0x100};
    bdta3* c = ints({{val(0)}, {val(0)}, {val(8)}});
    // 3 against 8 gives -1, and the next call has the sides exchanged and gives 1. Each makes one
    // comparison, hence two recorded flags.
    EXPECT_EQ(bdta3_row_cmp_extend_key(&env, 1, a, 0, c, 0, ka, by_col, flags_by_col), -1);
    EXPECT_EQ(bdta3_row_cmp_with_null_flag_ret_extend_key(&env, 1, c, 0, a, 0, ka, by_col, &met, flags_by_col),
              1);
    EXPECT_EQ(g_flags, std::vector<uint32_t>({0x100, 0x100}));
}

TEST_F(RowCmp, AllNotNullHandsEveryElementToTheComparator)
{
    // A marker row still holds a value: without the NULL test it is compared.
    const std::vector<Case> cases = {
        {"lower marker's value 1 vs 5", {kLow5}, {val(5)}, -1, -1},
        {"values", {val(7)}, {val(5)}, 1, -1},
        {"upper marker's value 1 vs 1", {val(1)}, {kUp6}, 0, -1},
    };
    run(
        [&](exec_env* e, const bdta3* a, const bdta3* b, int32_t*) {
            // The third case shows the difference from the other members: value 1 against an upper
            // marker with stored value 1 gives 0 here, where the NULL rule would give 1.
            return bdta3_row_cmp_with_key_all_not_null(e, a, 1, keys, b, 1, keys, a->n_cols, cmps, nullptr);
        },
        cases);
}

TEST_F(RowCmp, NullIsEqualMember)
{
    run(
        [&](exec_env* e, const bdta3* a, const bdta3* b, int32_t* met) {
            // A NULL on one side is enough for equality: the key is passed over, the flag is set
            // and the next key decides. So 5, 2 against NULL, 1 gives 1 from the second key.
            return bdta3_row_cmp_with_key_and_null_is_equ(e, a, 1, keys, b, 1, keys, a->n_cols, cmps, met);
        },
        {
            {"A NULL vs B 5 on the only key", {kNullCell}, {val(5)}, 0, 1},
            {"NULL equal, then 2 vs 1", {val(5), val(2)}, {kNullCell, val(1)}, 1, 1},
            {"values only", {val(3)}, {val(5)}, -1, 0},
        });
}

TEST_F(RowCmp, DirectionAndNullPlacementMembers)
{
    struct Dir {
        int8_t order;
        uint8_t nulls_last; // the nulls_flag member's byte; adflag takes it from the order
        std::vector<KeyCell> a, b;
        int32_t adflag, nulls_flag;
    };
    // 'l' and 'd' put 3 after 5, 'L' puts it before. For the adflag member the letter also places
    // NULLs: last for 'l' and 'L', first for 'A' and 'D'. The nulls_flag member goes by its byte
    // alone, and a descending order does not flip it: 5 against NULL under 'D' with byte 1 gives 1
    // from the first member and -1 from the second.
    const Dir cases[] = {
        {'l', 1, {kNullCell}, {val(5)}, 1, 1},
        {'l', 1, {val(3)}, {val(5)}, 1, 1},
        {'L', 1, {kNullCell}, {val(5)}, 1, 1},
        {'L', 1, {val(3)}, {val(5)}, -1, -1},
        {'A', 1, {kNullCell}, {val(5)}, -1, 1},
        {'A', 0, {val(5)}, {kNullCell}, 1, 1},
        {'D', 0, {kNullCell}, {val(5)}, -1, -1},
        {'d', 0, {val(3)}, {val(5)}, 1, 1},
        {'D', 1, {val(5)}, {kNullCell}, 1, -1},
        {'A', 0, {kNullCell}, {kNullCell}, 0, 0},
    };
    for (const Dir& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.order)) + " nulls_last " + std::to_string(c.nulls_last));
        bdta3* a = row_batch(c.a);
        bdta3* b = row_batch(c.b);
        // The two members take the order in different widths, so the letter is widened to 32 bits
        // for the first one.
        const int32_t ord32[1] = {c.order};
        EXPECT_EQ(bdta3_row_cmp_with_key_and_adflag(&env, a, 1, keys, b, 1, keys, ord32, 1, cmps), c.adflag);
        EXPECT_EQ(bdta3_row_cmp_with_key_and_nulls_flag(&env, a, 1, keys, b, 1, keys, 1, &c.order, &c.nulls_last,
                                                        cmps),
                  c.nulls_flag);
    }
    // A descending first key that is equal leaves the second key ascending.
    bdta3* a = row_batch({val(1), val(2)});
    bdta3* b = row_batch({val(1), val(3)});
    const int32_t ord32[2] = {'D', 'A'};
    EXPECT_EQ(bdta3_row_cmp_with_key_and_adflag(&env, a, 1, keys, b, 1, keys, ord32, 2, cmps), -1);
}

TEST_F(RowCmp, HighMarkerMember)
{
    // A high marker sorts after values and after NULL. When both sides are high the position
    // matters: at the first key the rows are equal at once and 1 against 2 is not looked at, while
    // at a middle key the comparison goes on, so 2 against 3 gives -1. Two high markers do not set
    // the flag. A bound marker stays a NULL, so it comes before 0 although its stored value is 1.
    const std::vector<Case> cases = {
        {"A high vs value", {kHighCell}, {val(5)}, 1, 0},
        {"value vs B high", {val(5)}, {kHighCell}, -1, 0},
        {"high vs NULL", {kHighCell}, {kNullCell}, 1, 0},
        {"both high at the first key", {kHighCell, val(1)}, {kHighCell, val(2)}, 0, 0},
        {"both high in between: the last key decides", {val(1), kHighCell, val(2)}, {val(1), kHighCell, val(3)}, -1,
         0},
        {"both high at the last key", {val(1), kHighCell}, {val(1), kHighCell}, 0, 0},
        {"NULL on both sides then values", {kNullCell, val(3)}, {kNullCell, val(2)}, 1, 1},
        {"bound marker is NULL", {kLow5}, {val(0)}, -1, 0},
    };
    run(
        [&](exec_env* e, const bdta3* a, const bdta3* b, int32_t* met) {
            return bdta3_row_cmp_with_key_and_null_flag_ret_ex(e, a, 1, keys, b, 1, keys, a->n_cols, cmps, met);
        },
        cases);
    const std::vector<Case> no_flag = without_flag(cases);
    run(
        [&](exec_env* e, const bdta3* a, const bdta3* b, int32_t*) {
            return bdta3_row_cmp_with_key_ex(e, a, 1, keys, b, 1, keys, a->n_cols, cmps);
        },
        no_flag);
}

// The sort layer's row comparison applies the same high-marker rule; its
// statuses, too, are those of the rows its values come from.
TEST_F(RowCmp, SortRowComparisonReadsHighMarkersThroughTheMap)
{
    const uint16_t asc[3] = {'A', 'A', 'A'};
    // The filler row is itself a high marker. If statuses were taken from it while values came
    // from the mapped row, 4 against 3 would look like two high markers at the first key and give
    // 0 instead of 1.
    run(
        [&](exec_env* e, const bdta3* a, const bdta3* b, int32_t*) {
            return sort2_row_cmp(e, a, 1, b, 1, keys, cmps, asc, a->n_cols);
        },
        {
            {"A high vs value", {kHighCell}, {val(5)}, 1, -1},
            {"value vs B high", {val(5)}, {kHighCell}, -1, -1},
            {"both high in between", {val(1), kHighCell, val(2)}, {val(1), kHighCell, val(3)}, -1, -1},
            {"values", {val(4)}, {val(3)}, 1, -1},
        });
}

TEST_F(RowCmp, HashJoinMembersFlagOnlyNullsThatDoNotJoin)
{
    for (uint16_t equ : {0, 1}) {
        SCOPED_TRACE(equ);
        // One entry per key says whether two NULLs join on it. Entry 0 changes with the loop and
        // entry 1 stays 1, so the member has to look up the entry of the key at hand.
        const uint16_t null_equ[2] = {equ, 1};
        // The entry changes the flag but not the order: two NULLs compare as equal either way, and
        // the next key is still looked at. With entry 0 they do not join, so the flag is 1; with
        // entry 1 they do, and it stays 0.
        const int32_t met_both = equ == 0 ? 1 : 0;
        const std::vector<Case> cases = {
            {"both NULL", {kNullCell}, {kNullCell}, 0, met_both},
            {"both NULL then 1 vs 2", {kNullCell, val(1)}, {kNullCell, val(2)}, -1, met_both},
            {"second key both NULL (entry 1)", {val(1), kNullCell}, {val(1), kNullCell}, 0, 0},
            {"A NULL vs 5", {kNullCell}, {val(5)}, -1, 0},
            {"5 vs B NULL", {val(5)}, {kNullCell}, 1, 0},
        };
        run(
            [&](exec_env* e, const bdta3* a, const bdta3* b, int32_t* met) {
                return bdta3_row_cmp_with_key_for_hj_key_null_equ(e, a, 1, keys, b, 1, keys, a->n_cols, cmps,
                                                                  null_equ, met);
            },
            cases);
        run(
            [&](exec_env* e, const bdta3* a, const bdta3* b, int32_t* met) {
                return bdta3_row_cmp_for_hj_key_null_equ(e, a, 1, b, 1, cmps, null_equ, met, nullptr);
            },
            cases);
    }
}

TEST_F(RowCmp, ValueCellsAgainstARow)
{
    // Row 0 is 10, 20 and row 1 is NULL, 20, so row 1 brings a NULL to the comparator at the first
    // key.
    bdta3* b = ints({{val(10), kNullCell}, {val(20), val(20)}});
    dop_data c5{}, c10{}, c30{}, cnull{};
    c5.i = {1, 5};
    c10.i = {1, 10};
    c30.i = {1, 30};
    cnull.status = 0;
    // This member leaves NULL handling to the comparators, so they must cope with NULL cells;
    // recording_cmp is not used here.
    const dta_cmp_fn vc[2] = {dta_cmp_int, dta_cmp_int};
    struct VCase {
        const char* why;
        uint32_t row;
        std::vector<const dop_data*> cells;
        const int8_t* orders;
        int32_t expect;
    };
    const int8_t asc[2] = {'A', 'A'};
    const int8_t desc[2] = {'d', 'D'};
    // The cells are the left side. 5 against 10 gives -1, turned into 1 by a descending order. A
    // null order list works as ascending: 10 ties, then 30 against 20 gives 1. An absent cell is a
    // null pointer, not a NULL value; it comes before the row's 10, and descending turns that
    // around as well.
    const VCase cases[] = {
        {"5 before 10", 0, {&c5, &c30}, asc, -1},
        {"5 before 10 descending", 0, {&c5, &c30}, desc, 1},
        {"equal first key, 30 after 20", 0, {&c10, &c30}, nullptr, 1},
        {"absent entry", 0, {nullptr, &c30}, asc, -1},
        {"absent entry descending", 0, {nullptr, &c30}, desc, 1},
        {"row NULL: the comparator puts it first", 1, {&c5, &c30}, asc, 1},
        {"both NULL to the comparator, then 30 vs 20", 1, {&cnull, &c30}, asc, 1},
    };
    for (const VCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(bdta3_row_cmp_with_dop_data_arr_with_asc_flag(&env, mo(), b, c.row, keys, 2, c.cells.data(), vc,
                                                                c.orders),
                  c.expect);
    }
}

TEST_F(RowCmp, OrderChecks)
{
    // plain is 1 when no row comes before the one preceding it, so ties are allowed. strict is 0
    // for a tie too, and dup then tells that a tie was the reason.
    struct OCase {
        const char* why;
        std::vector<KeyCell> col;
        int8_t order;
        int32_t plain, strict, dup;
    };
    // 1, 2, 2, 3 is in order but has a tie, so plain is 1, strict 0 and dup 1; 3, 1 is out of
    // order, so dup stays 0. NULLs belong first when ascending and last when descending, and two
    // NULLs are a tie. A single row has nothing to be compared with and passes both checks.
    const OCase cases[] = {
        {"1, 2, 2, 3 ascending", {val(1), val(2), val(2), val(3)}, 'A', 1, 0, 1},
        {"3, 1 ascending", {val(3), val(1)}, 'A', 0, 0, 0},
        {"NULL, 1, 2 ascending", {kNullCell, val(1), val(2)}, 'A', 1, 1, 0},
        {"2, 1, NULL descending", {val(2), val(1), kNullCell}, 'D', 1, 1, 0},
        {"1, NULL ascending", {val(1), kNullCell}, 'A', 0, 0, 0},
        {"NULL, NULL: duplicates", {kNullCell, kNullCell}, 'A', 1, 0, 1},
        {"one row", {val(4)}, 'l', 1, 1, 0},
        {"1, 2 under 'l' (descending)", {val(1), val(2)}, 'l', 0, 0, 0},
    };
    for (const OCase& c : cases) {
        SCOPED_TRACE(c.why);
        bdta3* b = ints({c.col});
        int32_t dup = 7;
        EXPECT_EQ(bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag(&env, b, keys, 1, cmps, &c.order), c.plain);
        EXPECT_EQ(bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag_ex(&env, b, keys, 1, cmps, &c.order, &dup),
                  c.strict);
        EXPECT_EQ(dup, c.dup);
    }
    // Two keys: a tie on the first is broken by the second.
    bdta3* b = ints({{val(1), val(1), val(2)}, {val(5), val(6), val(0)}});
    // The rows are (1, 5), (1, 6) and (2, 0). 5 before 6 settles the tie on 1, and 1 before 2
    // decides the next pair, so the drop from 6 to 0 does not count and no duplicate is reported.
    const int8_t two[2] = {'A', 'A'};
    int32_t dup = 7;
    EXPECT_EQ(bdta3_cmp_with_key_and_null_flag_ret_with_asc_flag_ex(&env, b, keys, 2, cmps, two, &dup), 1);
    EXPECT_EQ(dup, 0);
}

} // namespace rvi_t_bdta3_row_cmp_test
