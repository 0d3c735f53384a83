// Index keys: the layout by hand, comparator choice per type and order,
// creation from values, the size a host reserves, and the comparison
// family with its marker, NULL and trailing-blank rules.
#include "tuple/tuple4_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tuple/tuple_fixture.h"
#include "types/dop_samples.h"
#include "types/dta_cmp.h"
#include "types/dta_var.h"
#include "types/nblob.h"

namespace rvi_t_tuple4_key_test { // own names: the test programs are unity builds

using dtatest::nt;
using std::string;
using tupletest::Index;

// Supplies the key tests with a counting allocator, a shorthand for creating a key and two makers
// of value cells. The cells live as long as the fixture, so a test may pass their addresses around
// freely. String cells need one step more: their text is assigned through mo and has to be cleared
// through it in TearDown.
class Key : public dtatest::DtaTest {
  protected:
    // Tests read live_count and size_of to check what a key takes. Setting fail refuses requests
    // altogether, while fail_from refuses them from that size up.
    dtatest::CountingMemobj mo;

    // A refused key comes back as nullptr unchecked, because the refusal tests rely on it. Tests
    // that go on to use the key have to know that their index is acceptable.
    tuple4_key* make(const Index& ix) { return tuple4_key_space_create_with_flinfo(&env, mo.get(), &ix.d, "f", 1); }

    // A value cell of a type (strings as text, trailing blanks counted).
    dop_data* val(uint16_t type, int64_t v, int32_t status = DOP_VALUE)
    {
        // The vector holds pointers, not cells, so a cell keeps its address when the vector grows
        // and pointers handed out earlier stay usable.
        cells_.emplace_back(new dop_data{});
        dop_data* c = cells_.back().get();
        rvi::types::nstr_init(&c->str);
        c->status = status;
        // Types other than BIGINT get the 32-bit value, so a DOUBLE cell made here suits only
        // tests in which its number does not matter.
        if (type == NTYPE_BIGINT)
            c->l.v = v;
        else
            c->i.v = static_cast<int32_t>(v);
        return c;
    }
    dop_data* str(const string& text, int32_t status = DOP_VALUE)
    {
        cells_.emplace_back(new dop_data{});
        dop_data* c = cells_.back().get();
        rvi::types::nstr_init(&c->str);
        EXPECT_EQ(nstr_assign_const_ex(&env, mo.get(), &c->str, static_cast<uint32_t>(text.size()), text.data()), 0);
        // The assignment leaves the cell with a value status of its own, so a status asked for by
        // the caller has to be written after it.
        c->status = status;
        strs_.push_back(c);
        return c;
    }
    void TearDown() override
    {
        // nstr_clear works with env and mo, so the strings are cleared before the base class runs
        // its own TearDown and before the cells themselves are destroyed.
        for (dop_data* c : strs_)
            nstr_clear(&env, mo.get(), &c->str);
        DtaTest::TearDown();
    }

  private:
    std::vector<std::unique_ptr<dop_data>> cells_;
    // Borrowed pointers into cells_, kept apart because plain value cells have no text to clear.
    std::vector<dop_data*> strs_;
};

// ---------------------------------------------------------------- layout

TEST_F(Key, LayoutOfAKeyWithDataByHand)
{
    // BIGINT 'A', TIMESTAMP 'D': key data size 16 + 24 + 24 = 64.
    Index ix({nt(NTYPE_BIGINT), nt(NTYPE_TIMESTAMP)}, "AD");
    ASSERT_EQ(ix.d.key_data_size, 64);
    tuple4_key* key = make(ix);
    ASSERT_NE(key, nullptr);
    auto* base = reinterpret_cast<uint8_t*>(key);
    EXPECT_EQ(key->own_data, 1u);
    EXPECT_EQ(key->blank_flag, 0);
    EXPECT_EQ(key->n, 3);
    EXPECT_EQ(key->extra_part, 0u);
    // A 48-byte head is followed by the main parts, the bound parts and the flag bytes. With three
    // parts of 16 bytes each, they start at 48, 96 and 144.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(key->main) - base, 48);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(key->bound) - base, 48 + 3 * 16);
    EXPECT_EQ(key->str_flags - base, 48 + 6 * 16);
    // Cells after 8 flag bytes: bound then main of each part.
    const long cells = 48 + 6 * 16 + 8;
    // cells is 48 + 96 + 8 = 152. Bound and main cells alternate part by part: 152 and 168 for
    // BIGINT with 16 bytes each, 184 and 208 for TIMESTAMP with 24, 232 and 256 for the ROWID with
    // 24. The last one ends at 280, the size of the block.
    const long want[3][2] = {{cells, cells + 16}, {cells + 32, cells + 56}, {cells + 80, cells + 104}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(reinterpret_cast<uint8_t*>(key->bound[i].value) - base, want[i][0]) << i;
        EXPECT_EQ(reinterpret_cast<uint8_t*>(key->main[i].value) - base, want[i][1]) << i;
        EXPECT_EQ(key->main[i].value->status, DOP_NULL);
        EXPECT_EQ(key->bound[i].value->status, DOP_NULL);
        // The comparator belongs to the part position, so either array can supply it when main is
        // compared with bound.
        EXPECT_EQ(key->main[i].cmp, key->bound[i].cmp);
    }
    EXPECT_EQ(key->main[0].cmp, dta_cmp_int64);
    EXPECT_EQ(key->main[1].cmp, dta_cmp_timestamp_desc);
    EXPECT_EQ(key->main[2].cmp, dta_cmp_real_rowid) << "the ROWID part compares row numbers";
    // The block: round8(3) + 2 x 64 + 32 x 3 + 48 = 280; the size
    // calculation is (64 + 24 + 16 x 3) x 2 = 272.
    uint8_t flag = 0;
    EXPECT_EQ(tuple4_key_space_calc(&ix.d, &flag), 272u);
    // Both sizes contain 128 for cells, 96 for parts and 48 more. The 8 bytes between 272 and 280
    // are the flag bytes, which the calculation does not count.
    EXPECT_EQ(mo.size_of(key), 280u);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(mo.live_count(), 1u);
}

TEST_F(Key, ExtraPartIsAscendingIntegerAndFlagsFollowDeclaredLength)
{
    for (bool extra : {false, true}) {
        SCOPED_TRACE(extra);
        // The lengths 48 and 49 lie on either side of the limit at which a string column's flag
        // byte goes from 1 to 2. All columns are descending, so an extra part that took over their
        // order would be noticed.
        Index ix({nt(NTYPE_VARCHAR, 48), nt(NTYPE_VARCHAR, 49), nt(NTYPE_INT)}, "DDD", extra);
        tuple4_key* key = make(ix);
        ASSERT_NE(key, nullptr);
        // Three columns and the ROWID make four parts, and the extra value makes five.
        const uint16_t p = extra ? 5 : 4;
        ASSERT_EQ(key->n, p);
        EXPECT_EQ(key->extra_part, extra ? 1u : 0u);
        const uint8_t flags[] = {1, 2, 0, 0, 0};
        for (uint16_t i = 0; i < p; i++)
            EXPECT_EQ(key->str_flags[i], flags[i]) << i;
        if (extra)
            EXPECT_EQ(key->main[3].cmp, dta_cmp_int) << "extra part: ascending INTEGER";
        EXPECT_EQ(key->main[p - 1].cmp, dta_cmp_real_rowid);
        const nstr& s = key->main[0].value->str;
        EXPECT_EQ(s.data, s.buf) << "string cells start empty at their buffer";
        uint8_t flag = 0;
        EXPECT_EQ(tuple4_key_space_calc(&ix.d, &flag), (static_cast<uint32_t>(ix.d.key_data_size) + 24 + 16u * p) * 2);
        // Four and five parts both round up to 8 flag bytes, so the difference is the same in both
        // passes.
        EXPECT_EQ(mo.size_of(key), tuple4_key_space_calc(&ix.d, &flag) + 8) << "round8(p) more";
        EXPECT_EQ(flag, 1) << "a key column declared above 48 bytes";
    }
}

// The size calculation follows the descriptor's key data size, right,
// short or generous; creation lays the key out in a block of at least its
// own layout, every cell inside it.
TEST_F(Key, SpaceCalcFollowsTheKeyDataSizeAndCreationItsLayout)
{
    const uint16_t types[] = {NTYPE_CHAR,    NTYPE_VARCHAR, NTYPE_INT,      NTYPE_BIGINT, NTYPE_DEC,
                              NTYPE_DOUBLE,  NTYPE_DATE,    NTYPE_TIMESTAMP, NTYPE_IVDT,  NTYPE_IVYM,
                              NTYPE_ROWID,   NTYPE_BINARY,  NTYPE_BTR_POINTER, NTYPE_TIME_TZ, NTYPE_MVCC};
    std::mt19937 rng(155);
    for (int round = 0; round < 200; round++) {
        std::vector<ntype> cols;
        string orders;
        // Zero columns is a valid draw: such a key consists of the ROWID part, with the extra part
        // before it if the index has one.
        const int k = static_cast<int>(rng() % 6);
        for (int i = 0; i < k; i++) {
            cols.push_back(nt(types[rng() % std::size(types)], static_cast<uint16_t>(rng() % 120)));
            // The letters mix ascending ones (A, a, L) with D and the unlisted x, which counts as
            // descending.
            orders += "AaLDx"[rng() % 5];
        }
        Index ix(cols, orders.c_str(), rng() % 2 == 0);
        // Kept before the descriptor is changed, because creation must still make room for the
        // real cells.
        const int32_t layout = ix.d.key_data_size;
        // Shifts the descriptor's size by -32 to 31 bytes, so that it is sometimes too small,
        // sometimes exact and sometimes too large.
        const int32_t delta = static_cast<int32_t>(rng() % 64) - 32;
        ix.d.key_data_size += delta;
        const uint32_t p = static_cast<uint32_t>(k) + (ix.d.extra_part == 1 ? 2 : 1);
        uint8_t flag = 0;
        const uint32_t calc = tuple4_key_space_calc(&ix.d, &flag);
        EXPECT_EQ(calc, static_cast<uint32_t>(ix.d.key_data_size + 24 + 16 * static_cast<int32_t>(p)) * 2)
            << "round " << round;
        tuple4_key* key = make(ix);
        ASSERT_NE(key, nullptr);
        // The larger of the two sizes counts, twice, for bound and main cells. With a layout of
        // 64, a descriptor saying 40 still gives 2 x 64 bytes of cells, while one saying 80 gives
        // 2 x 80.
        const uint32_t block = (p + 7) / 8 * 8 + 2 * static_cast<uint32_t>(std::max(layout, ix.d.key_data_size)) +
                               32 * p + 48;
        EXPECT_EQ(mo.size_of(key), block) << "round " << round;
        // Every cell lies inside the block.
        auto* base = reinterpret_cast<uint8_t*>(key);
        for (uint16_t i = 0; i < key->n; i++)
            for (const tuple4_key_part* part : {&key->main[i], &key->bound[i]}) {
                const auto off = reinterpret_cast<uint8_t*>(part->value) - base;
                // The cell's type follows from its position: the last part is the ROWID, the first
                // k are the columns, and what lies between is the extra INTEGER. Offset plus cell
                // size may reach the end of the block but not pass it.
                EXPECT_LE(off + rvi::tuple::tuple_cell_size(i + 1 == key->n ? NTYPE_ROWID
                                                            : i < k ? cols[i].type
                                                                    : NTYPE_INT),
                          block);
            }
    }
    Index ix({nt(NTYPE_INT)}, "A");
    // With two parts the sum is -100 + 24 + 32 = -44. The answer has to be 0 here, since a
    // negative number turned into uint32_t would ask for nearly 4 GB.
    ix.d.key_data_size = -100;
    uint8_t flag = 0;
    EXPECT_EQ(tuple4_key_space_calc(&ix.d, &flag), 0u) << "a negative key data size sizes nothing";
}

TEST_F(Key, KeysOverColumnsWithoutComparatorOrOutsideTheTableAreRefused)
{
    for (uint16_t type : {NTYPE_BLOB, NTYPE_TEXT, NTYPE_BOOLEAN, NTYPE_UNKNOWN, NTYPE_NULL}) {
        // The INTEGER in front is acceptable, so the refusal has to come from the second column,
        // after the first has been looked at.
        Index ix({nt(NTYPE_INT), nt(type)}, "AA");
        EXPECT_EQ(make(ix), nullptr) << type;
        EXPECT_EQ(tuple4_key_space_without_data_create(&env, mo.get(), &ix.d), nullptr) << type;
    }
    Index ix({nt(NTYPE_INT)}, "A");
    ix.keys[0].col = 1;
    EXPECT_EQ(make(ix), nullptr) << "column number past the table";
    ix.keys[0].col = 0;
    mo.fail = true;
    EXPECT_EQ(make(ix), nullptr) << "no memory";
    // Covers the refusals above as well: none of them may leave a block behind.
    EXPECT_EQ(mo.live_count(), 0u);
    mo.fail = false;
    Index mvcc({nt(NTYPE_MVCC)}, "A");
    tuple4_key* key = make(mvcc);
    ASSERT_NE(key, nullptr) << "the version cell is carried, compared as equal";
    EXPECT_EQ(key->main[0].cmp, nullptr);
}

// ---------------------------------------------------------------- comparators

TEST_F(Key, ComparatorChoiceByTypeOrderNotNullAndBlankSwitch)
{
    // The expected comparator for ascending order, for ascending order with the not-null switch,
    // and for descending order. There is one descending column because the not-null switch changes
    // nothing there.
    struct Row {
        uint16_t type;
        dta_cmp_fn asc, asc_nn, desc;
    };
    const Row rows[] = {
        {NTYPE_CHAR, dta_cmp_str, rvi::tuple::key_part_cmp(nstr_cmp), dta_cmp_str_desc},
        {NTYPE_CHAR_NOPAD, dta_cmp_str, rvi::tuple::key_part_cmp(nstr_cmp), dta_cmp_str_desc},
        {NTYPE_VARCHAR, dta_cmp_str, rvi::tuple::key_part_cmp(nstr_cmp), dta_cmp_str_desc},
        {NTYPE_BIT, dta_cmp_int, dta_cmp_int_not_null, dta_cmp_int_desc},
        {NTYPE_SMALLINT, dta_cmp_int, dta_cmp_int_not_null, dta_cmp_int_desc},
        {NTYPE_INT, dta_cmp_int, dta_cmp_int_not_null, dta_cmp_int_desc},
        {NTYPE_BIGINT, dta_cmp_int64, dta_cmp_int64_not_null, dta_cmp_int64_desc},
        {NTYPE_DEC8, dta_cmp_dec, dta_cmp_dec, dta_cmp_dec_desc},
        {NTYPE_REAL, dta_cmp_float, dta_cmp_float, dta_cmp_float_desc},
        {NTYPE_DOUBLE, dta_cmp_double, dta_cmp_double, dta_cmp_double_desc},
        {NTYPE_DATE, dta_cmp_date, dta_cmp_date, dta_cmp_date_desc},
        {NTYPE_TIME, dta_cmp_time, dta_cmp_time, dta_cmp_time_desc},
        {NTYPE_TIMESTAMP2, dta_cmp_timestamp, dta_cmp_timestamp, dta_cmp_timestamp_desc},
        {NTYPE_VARBINARY, dta_cmp_bin, rvi::tuple::key_part_cmp(nbin_cmp), dta_cmp_bin_desc},
        {NTYPE_IVYM, dta_cmp_ivym, dta_cmp_ivym, dta_cmp_ivym_desc},
        {NTYPE_IVDT, dta_cmp_ivdt, dta_cmp_ivdt, dta_cmp_ivdt_desc},
        {NTYPE_TIME_TZ, dta_cmp_time_tz, dta_cmp_time_tz, dta_cmp_time_tz_desc},
        {NTYPE_DATETIME2_TZ, dta_cmp_datetime_tz, dta_cmp_datetime_tz, dta_cmp_datetime_tz_desc},
        {NTYPE_ROWID, dta_cmp_rowid, dta_cmp_rowid, dta_cmp_rowid_desc},
        {NTYPE_BTR_POINTER, dta_cmp_btr_pointer, dta_cmp_btr_pointer, dta_cmp_btr_pointer_desc},
        {NTYPE_MVCC, nullptr, nullptr, nullptr},
        {NTYPE_BLOB, nullptr, nullptr, nullptr},
    };
    // VARCHAR with word 2 at 1: the trailing-blank comparators (CHAR never).
    const Row blank{NTYPE_VARCHAR, dta_cmp_str_with_blank, rvi::tuple::key_part_cmp(nstr_cmp_with_blank),
                    dta_cmp_str_desc_with_blank};
    for (int32_t word2 : {0, 1}) {
        global_dta_var.varchar_blank_cmp = word2;
        for (const Row& row : rows) {
            // The blank-aware row replaces the table's entry just for VARCHAR and just while the
            // switch is 1. CHAR and CHAR_NOPAD keep their expected comparators in both passes.
            const Row& r = word2 == 1 && row.type == NTYPE_VARCHAR ? blank : row;
            for (char order : {'A', 'a', 'L', 'D', 'x'}) {
                const bool asc = order == 'A' || order == 'a' || order == 'L';
                for (int32_t nn : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << "type " << r.type << " order " << order << " nn " << nn
                                                    << " word2 " << word2);
                    // Direction is decided first: with D or x the not-null switch is not looked
                    // at.
                    const dta_cmp_fn want = !asc ? r.desc : nn ? r.asc_nn : r.asc;
                    const ntype t = nt(r.type);
                    // The value pointer starts out as something other than null, so that the check
                    // below proves that the call cleared it.
                    tuple4_key_part part{reinterpret_cast<dop_data*>(&part), nullptr};
                    tuple4_key_func_asgn_low(&t, static_cast<uint8_t>(order), &part, nn, 0);
                    EXPECT_EQ(part.cmp, want);
                    EXPECT_EQ(part.value, nullptr);
                }
            }
        }
    }
    // The real-ROWID flag: row numbers only, in both orders.
    const ntype rid = nt(NTYPE_ROWID);
    tuple4_key_part part{};
    // The last argument selects the real-ROWID comparators. The loop above passes 0 there, which
    // gave the ordinary dta_cmp_rowid for the same type.
    tuple4_key_func_asgn_low(&rid, 'A', &part, 0, 1);
    EXPECT_EQ(part.cmp, dta_cmp_real_rowid);
    tuple4_key_func_asgn_low(&rid, 'D', &part, 0, 1);
    EXPECT_EQ(part.cmp, dta_cmp_real_rowid_desc);
}

TEST_F(Key, DataAndFuncAssignmentsSetTheCellAndEmptyOnlyStringCells)
{
    dop_data cell{};
    // A recognisable pattern shows which bytes the call wrote. The string fields have to come out
    // NULL, empty and pointing at the cell's own buffer, not at the address the pattern would
    // form.
    memset(&cell, 0x5A, sizeof cell);
    const ntype vc = nt(NTYPE_VARCHAR, 10);
    tuple4_key_part part{};
    tuple4_key_data_and_func_asgn(&vc, 'A', &part, &cell, 0);
    EXPECT_EQ(part.value, &cell);
    EXPECT_EQ(part.cmp, dta_cmp_str);
    EXPECT_EQ(cell.str.status, DOP_NULL);
    EXPECT_EQ(cell.str.len, 0u);
    EXPECT_EQ(cell.str.data, cell.str.buf);
    tuple4_key_data_and_func_asgn_not_null(&vc, 'A', &part, &cell, 0);
    EXPECT_EQ(part.cmp, rvi::tuple::key_part_cmp(nstr_cmp));
    // The earlier calls emptied the string cell, so the pattern is laid down again before the
    // INTEGER case.
    memset(&cell, 0x5A, sizeof cell);
    const ntype in = nt(NTYPE_INT);
    tuple4_key_data_and_func_asgn_not_null(&in, 'D', &part, &cell, 0);
    EXPECT_EQ(part.cmp, dta_cmp_int_desc);
    EXPECT_EQ(cell.i.v, 0x5A5A5A5A) << "a non-string cell is left as it is";
}

TEST_F(Key, Csek2FormsChooseNotNullLeadersFlagBytesAndListedTypes)
{
    Index ix({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 100), nt(NTYPE_BIGINT)}, "AAA");
    ix.d.not_null = 1;
    // The last two arguments are the leading count and the flag-byte switch. Parts 0 and 1 lie
    // below the count of 2 and get not-null comparators, part 2 does not.
    tuple4_key* key = tuple4_key_space_create_for_csek2(&env, mo.get(), &ix.d, 2, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->main[0].cmp, dta_cmp_int_not_null);
    EXPECT_EQ(key->main[1].cmp, rvi::tuple::key_part_cmp(nstr_cmp));
    EXPECT_EQ(key->main[2].cmp, dta_cmp_int64) << "past the leading count";
    EXPECT_EQ(key->str_flags[1], 0) << "flag bytes only with the switch";
    key = tuple4_key_space_create_for_csek2(&env, mo.get(), &ix.d, 2, 1);
    EXPECT_EQ(key->str_flags[1], 2);
    // The leading count alone is not enough: the descriptor's not_null has to be set as well.
    ix.d.not_null = 0;
    key = tuple4_key_space_create_for_csek2(&env, mo.get(), &ix.d, 2, 1);
    EXPECT_EQ(key->main[0].cmp, dta_cmp_int) << "without the index's not-null flag";

    // Listed types: word 2 at 0 ignores the list but for its leading count.
    const uint16_t list1[] = {NTYPE_ANY, NTYPE_CHAR, NTYPE_SMALLINT, NTYPE_BIGINT};
    // The total number of listed types, the leading count, then the types. The leading count of 1
    // makes part 0 not-null and leaves part 1 with the ordinary comparator.
    tuple4_key_type_list tl{4, 1, list1};
    ix.d.not_null = 1;
    key = tuple4_key_space_create_for_csek2_ex(&env, mo.get(), &ix.d, &tl, 0, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->main[0].cmp, dta_cmp_int_not_null);
    EXPECT_EQ(key->main[1].cmp, dta_cmp_str);
    EXPECT_EQ(key->str_flags[1], 0);
    // Comparators are chosen when a key is created, so the switch affects the keys made from here
    // on and not those that already exist.
    global_dta_var.varchar_blank_cmp = 1;
    // all_listed 0: column 0 by t[0] (54: its own type), columns 1 and 2 by
    // t[(4 - 1) / 2 + i] = t[2], t[3].
    key = tuple4_key_space_create_for_csek2_ex(&env, mo.get(), &ix.d, &tl, 0, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->main[0].cmp, dta_cmp_int_not_null);
    EXPECT_EQ(key->main[1].cmp, dta_cmp_int) << "t[2] SMALLINT over the VARCHAR column";
    EXPECT_EQ(key->main[2].cmp, dta_cmp_int64);
    EXPECT_EQ(key->str_flags[1], 2) << "flag bytes always, by the column's own type";
    EXPECT_EQ(key->main[1].value->str.data, key->main[1].value->str.buf) << "the cell by the column's type";
    // all_listed: t[i].
    const uint16_t list2[] = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_ANY};
    // With the all-listed switch the list is read straight through: t[1] is VARCHAR and takes the
    // blank-aware comparator, and t[2] falls back to the column's own BIGINT. The leading count of
    // 0 leaves no part not-null.
    tuple4_key_type_list tl2{3, 0, list2};
    key = tuple4_key_space_create_for_csek2_ex(&env, mo.get(), &ix.d, &tl2, 1, 0);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->main[1].cmp, dta_cmp_str_with_blank);
    EXPECT_EQ(key->main[2].cmp, dta_cmp_int64);
    // Lookups past the list make no key: T = 3, n = 1 reaches t[1 + 2] for
    // column 2; a list shorter than the key columns.
    tuple4_key_type_list tl3{3, 1, list2};
    EXPECT_EQ(tuple4_key_space_create_for_csek2_ex(&env, mo.get(), &ix.d, &tl3, 0, 0), nullptr);
    tuple4_key_type_list tl4{2, 0, list2};
    EXPECT_EQ(tuple4_key_space_create_for_csek2_ex(&env, mo.get(), &ix.d, &tl4, 1, 0), nullptr);
    // Neither the switch nor the short list excuses a wrong leading count: the creation has to
    // answer nullptr.
    tuple4_key_type_list tl5{1, 5, list2}; // a leading count above the list's total
    EXPECT_EQ(tuple4_key_space_create_for_csek2_ex(&env, mo.get(), &ix.d, &tl5, 0, 0), nullptr);
    // A listed type whose comparator reads more than the column's cell.
    const uint16_t list6[] = {NTYPE_DEC, NTYPE_ANY, NTYPE_ANY};
    tuple4_key_type_list tl6{3, 0, list6};
    EXPECT_EQ(tuple4_key_space_create_for_csek2_ex(&env, mo.get(), &ix.d, &tl6, 1, 0), nullptr);
}

TEST_F(Key, KeyWithoutDataHasOnlyBoundCellsForColumns)
{
    Index ix({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 60)}, "AD", true);
    ix.d.not_null = 1;
    tuple4_key* key = tuple4_key_space_without_data_create(&env, mo.get(), &ix.d);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->n, 4);
    EXPECT_EQ(key->own_data, 0u);
    // The columns' main parts start without a cell. The user of such a key has to point them at
    // cells held elsewhere before the key can be compared.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(key->main[i].value, nullptr) << i;
        ASSERT_NE(key->bound[i].value, nullptr);
        EXPECT_EQ(key->bound[i].value->status, DOP_NULL);
    }
    EXPECT_EQ(key->main[0].cmp, dta_cmp_int_not_null);
    EXPECT_EQ(key->main[1].cmp, dta_cmp_str_desc);
    EXPECT_EQ(key->str_flags[1], 2);
    EXPECT_EQ(key->main[2].cmp, dta_cmp_int_not_null) << "extra part";
    EXPECT_EQ(key->main[3].cmp, dta_cmp_real_rowid);
    // The extra value and the ROWID have main cells of their own in the block, unlike the columns.
    EXPECT_NE(key->main[2].value, nullptr);
    EXPECT_NE(key->main[3].value, nullptr);
    // kds (8 + 80 + 8 + 24) + round8(p) + 24 + 8 + 32p + 48.
    EXPECT_EQ(mo.size_of(key), 120u + 8 + 24 + 8 + 128 + 48);
}

// ---------------------------------------------------------------- from values

TEST_F(Key, CreateCopiesValuesByTypeAndMarkersAlone)
{
    Index ix({nt(NTYPE_INT), nt(NTYPE_VARCHAR, 100), nt(NTYPE_BIGINT), nt(NTYPE_DOUBLE)}, "AAAA");
    const string long_text(70, 'q');
    // The value 77 stands beside a marker status on purpose: this status is stored as a value and
    // its number is copied, whereas the 5 under DOP_MAX_BOUND below must not be.
    dop_data* lowest = val(NTYPE_INT, 77, DOP_LOWEST);
    dop_data* s = str(long_text);
    dop_data* max = val(NTYPE_BIGINT, 5, DOP_MAX_BOUND);
    dop_data* null_d = val(NTYPE_DOUBLE, 9, DOP_NULL);
    // After the row number and the caller's file and line come the cells, one for each key column
    // in key order. Nothing in the call says how many there are, so the list has to match the
    // index.
    tuple4_key* key = tuple4_key_create(&env, mo.get(), &ix.d, 1234, "caller.cpp", 7, lowest, s, max, null_d);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->main[0].value->status, DOP_VALUE) << "status 3 stored as a value";
    EXPECT_EQ(key->main[0].value->i.v, 77);
    const nstr& ks = key->main[1].value->str;
    EXPECT_EQ(ks.status, DOP_VALUE);
    EXPECT_EQ(string(ks.data, ks.len), long_text);
    EXPECT_NE(ks.data, s->str.data) << "a deep copy";
    EXPECT_EQ(key->main[2].value->status, DOP_MAX_BOUND);
    EXPECT_EQ(key->main[2].value->l.v, 0) << "a marker is copied alone";
    EXPECT_EQ(key->main[3].value->status, DOP_NULL);
    // Given a bare row number, the ROWID part gets node number 0 and partition number 0.
    const dop_data* rd = key->main[4].value;
    EXPECT_EQ(rd->status, DOP_VALUE);
    EXPECT_EQ(rd->rowid.v.node_no, 0);
    EXPECT_EQ(rd->rowid.v.part_no, 0u);
    EXPECT_EQ(rd->rowid.v.row_no, 1234);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(key->bound[i].value->status, DOP_NULL) << "bound parts keep their status-0 cells";

    // This form takes the whole ROWID, so the node and partition numbers have to arrive along with
    // the row number 5.
    zvrd whole{3, 4, 5};
    key = tuple4_key_create_with_zvrd(&env, mo.get(), &ix.d, whole, val(NTYPE_INT, 1), str("ab"),
                                      val(NTYPE_BIGINT, int64_t{1} << 40), val(NTYPE_DOUBLE, 0));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->main[4].value->rowid.v.node_no, 3);
    EXPECT_EQ(key->main[4].value->rowid.v.part_no, 4u);
    EXPECT_EQ(key->main[2].value->l.v, int64_t{1} << 40);

    // A string copy that cannot get memory gives no key (the key block,
    // about 500 bytes, is had; the 600-byte string is not).
    dop_data* big = str(string(600, 'w'));
    mo.fail_from = 600;
    EXPECT_EQ(tuple4_key_create(&env, mo.get(), &ix.d, 1, "c", 1, lowest, big, max, null_d), nullptr);
    // Lifts the limit, so later requests are served again.
    mo.fail_from = UINT32_MAX;
}

TEST_F(Key, Create2MarkerConsumesTheNextPosition)
{
    Index ix({nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT)}, "AAA");
    // The marker at position 0 uses up position 1 as well. Part 1 therefore keeps the NULL it was
    // created with, the null pointer is not followed, and reading goes on with the 33 at position
    // 2.
    dop_data* vals[] = {val(NTYPE_INT, 1, DOP_MIN_BOUND), nullptr /* never read */, val(NTYPE_INT, 33)};
    tuple4_key* key = tuple4_key_create2(&env, mo.get(), &ix.d, 9, vals, 3);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->main[0].value->status, DOP_MIN_BOUND);
    EXPECT_EQ(key->main[1].value->status, DOP_NULL);
    EXPECT_EQ(key->main[2].value->status, DOP_VALUE);
    EXPECT_EQ(key->main[2].value->i.v, 33);
    EXPECT_EQ(key->main[3].value->rowid.v.row_no, 9);
    // Only the first c columns are read.
    dop_data* two[] = {val(NTYPE_INT, 5), val(NTYPE_INT, 6)};
    // The count of 2 also keeps the function from reading past the end of the two-element array.
    key = tuple4_key_create2(&env, mo.get(), &ix.d, 9, two, 2);
    EXPECT_EQ(key->main[1].value->i.v, 6);
    EXPECT_EQ(key->main[2].value->status, DOP_NULL);
}

// ---------------------------------------------------------------- comparison

// A part's comparator as the comparison calls it: not-null string parts
// hold nstr_cmp itself, of another C type but passed the same registers,
// so clang's function-type check is left out of this one call.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
int32_t call_part(dta_cmp_fn f, exec_env* e, const dop_data* a, const dop_data* b)
{
    return f(e, a, b, 0);
}

// Adds keys over two INTEGER columns and a plain restatement of the comparison rules. Tests make
// keys with key(), run a form of the comparison on them and hold the result against a fixed number
// or against oracle(), which walks the parts one by one without any shortcut.
class KeyCmp : public Key {
  protected:
    // Keys over (INT order0, INT order1) with the extra part; parts are set
    // directly.
    Index ix{{nt(NTYPE_INT), nt(NTYPE_INT)}, "AA", true};

    // The oracle of the comparison family: the frame and the part rule
    // with markers (or none) around each comparator, called through the
    // part; n parts of a against b, comparators from cmps.
    int32_t oracle(tuple4_key* k1, tuple4_key* k2, const tuple4_key_part* a, const tuple4_key_part* b,
                   const tuple4_key_part* cmps, int32_t n, bool markers)
    {
        // The blank bit and both keys' flags are cleared first, so that nothing left over from an
        // earlier comparison is reported by this one.
        env.flags &= ~uint64_t{DTA_CMP_FLAG_BLANK_DIFF};
        k1->blank_flag = 0;
        k2->blank_flag = 0;
        for (int32_t i = 0; i < n; i++) {
            const dop_data* x = a[i].value;
            const dop_data* y = b[i].value;
            // Taken from cmps and not from a, because some forms compare by the second key's
            // comparators.
            const dta_cmp_fn f = cmps[i].cmp;
            int32_t r = 0;
            // The order of these tests is the rule itself. A part without comparator is equal;
            // then a NULL on the left is settled, then the markers, left side first. That is why
            // DOP_MIN_BOUND against itself gives -1 and DOP_MAX_BOUND against itself gives 1,
            // whichever key comes first.
            if (f == nullptr)
                r = 0;
            else if (!markers)
                r = call_part(f, &env, x, y);
            else if (x->status == DOP_NULL)
                r = y->status == DOP_NULL        ? 0
                    : y->status == DOP_MIN_BOUND ? 1
                    : y->status == DOP_MAX_BOUND ? -1
                                                 : call_part(f, &env, x, y);
            else if (x->status == DOP_MIN_BOUND)
                r = -1;
            else if (y->status == DOP_MIN_BOUND || x->status == DOP_MAX_BOUND)
                r = 1;
            else if (y->status == DOP_MAX_BOUND)
                r = -1;
            else
                r = call_part(f, &env, x, y);
            // Leaving here keeps both blank flags at 0, even if an earlier part was equal except
            // for blanks. The bit may then remain in env.flags, and the next call clears it.
            if (r != 0)
                return r;
        }
        // Reached when the parts compared are equal. Just then does the bit raised by a comparator
        // move to the keys, so a set flag means equal but not identical, as with "ab" and "ab"
        // followed by two blanks.
        if ((env.flags & DTA_CMP_FLAG_BLANK_DIFF) != 0) {
            env.flags &= ~uint64_t{DTA_CMP_FLAG_BLANK_DIFF};
            k1->blank_flag = 1;
            k2->blank_flag = 1;
        }
        return 0;
    }

    // Takes status and number of the two columns; the extra part and the ROWID always hold values.
    // The key is made from ix as it is at the time of the call, so a test that changes an order
    // letter between two calls gets keys with different comparators.
    tuple4_key* key(int32_t s0, int32_t v0, int32_t s1, int32_t v1, int32_t extra = 0, int64_t row = 0)
    {
        tuple4_key* k = make(ix);
        set(k->main[0].value, s0, v0);
        set(k->main[1].value, s1, v1);
        set(k->main[2].value, DOP_VALUE, extra);
        k->main[3].value->status = DOP_VALUE;
        k->main[3].value->rowid.v = zvrd{0, 0, row};
        return k;
    }
    static void set(dop_data* c, int32_t s, int32_t v)
    {
        c->status = s;
        c->i.v = v;
    }
};

TEST_F(KeyCmp, MarkersAndNullsDecideBeforeTheComparator)
{
    constexpr int32_t N = DOP_NULL, V = DOP_VALUE, L = DOP_MIN_BOUND, H = DOP_MAX_BOUND;
    struct Row {
        int32_t s1, v1, s2, v2, want;
        const char* why;
    };
    // The texts name the markers by status number: 5 is DOP_MIN_BOUND and 6 is DOP_MAX_BOUND.
    const Row rows[] = {
        {L, 0, V, -100, -1, "5 below a value"},
        {L, 0, N, 0, -1, "5 below NULL"},
        {L, 0, L, 0, -1, "5 against 5 is not equal"},
        {L, 0, H, 0, -1, "5 against 6"},
        {H, 0, V, 100, 1, "6 above a value"},
        {H, 0, N, 0, 1, "6 above NULL"},
        {H, 0, H, 0, 1, "6 against 6 is not equal"},
        {H, 0, L, 0, 1, "6 against 5"},
        {N, 0, L, 0, 1, "NULL above 5"},
        {N, 0, H, 0, -1, "NULL below 6"},
        {N, 0, N, 0, 0, "two NULLs: on to the next part, equal"},
        {N, 0, V, 1, -1, "NULL first (the comparator)"},
        {V, 1, L, 0, 1, "a value above 5"},
        {V, 1, H, 0, -1, "a value below 6"},
        {V, 3, V, 2, 1, "values"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // The second column, the extra value and the row number are equal in both keys, so part 0
        // alone decides and the three forms have to agree.
        tuple4_key* a = key(r.s1, r.v1, V, 0);
        tuple4_key* b = key(r.s2, r.v2, V, 0);
        EXPECT_EQ(tuple4_key_cmp(&env, a, b), r.want);
        EXPECT_EQ(tuple4_key_cmp_without_rowid(&env, a, b), r.want);
        EXPECT_EQ(tuple4_prefix_key_cmp(&env, a, b, 1), r.want);
        // The same pair held as a key's main and bound parts.
        for (int i = 0; i < 3; i++)
            memcpy(a->bound[i].value, b->main[i].value, 8);
        // The INTEGER cells above are 8 bytes each, status and number. The ROWID cell is larger
        // and needs its own size.
        memcpy(a->bound[3].value, b->main[3].value, TUPLE4_ROWID_CELL);
        EXPECT_EQ(tuple4_key_cmp_tmp_key(&env, a), r.want);
        EXPECT_EQ(tuple4_key_cmp_tmp_key_without_rowid(&env, a), r.want);
    }
    // Descending order letters do not turn the markers round.
    ix.keys[0].order = 'D';
    tuple4_key* a = key(L, 0, V, 0);
    tuple4_key* b = key(V, 1, V, 0);
    EXPECT_EQ(tuple4_key_cmp(&env, a, b), -1);
    // Between two values the descending comparator does turn the answer round: 1 against 2 gives
    // 1.
    EXPECT_EQ(tuple4_key_cmp(&env, key(V, 1, V, 0), key(V, 2, V, 0)), 1) << "descending values";
}

TEST_F(KeyCmp, RowidAndExtraPartsAndPrefixes)
{
    // a and b differ in the row number alone, a and c in the extra value alone, so each check can
    // name the part that decided.
    tuple4_key* a = key(DOP_VALUE, 1, DOP_VALUE, 2, 7, 100);
    tuple4_key* b = key(DOP_VALUE, 1, DOP_VALUE, 2, 7, 101);
    EXPECT_EQ(tuple4_key_cmp(&env, a, b), -1) << "the ROWID part decides";
    EXPECT_EQ(tuple4_key_full_same(&env, a, b), 0);
    EXPECT_EQ(tuple4_key_cmp_without_rowid(&env, a, b), 0);
    EXPECT_EQ(tuple4_key_cmp_without_rowid_ex(&env, a, b), 0);
    tuple4_key* c = key(DOP_VALUE, 1, DOP_VALUE, 2, 8, 100);
    EXPECT_EQ(tuple4_key_cmp(&env, a, c), -1) << "the extra part decides";
    EXPECT_EQ(tuple4_key_cmp_without_rowid(&env, a, c), 0) << "without the extra part too";
    tuple4_key* d = key(DOP_VALUE, 1, DOP_VALUE, 2, 7, 100);
    EXPECT_EQ(tuple4_key_cmp(&env, a, d), 0);
    EXPECT_EQ(tuple4_key_full_same(&env, a, d), 1);
    EXPECT_EQ(tuple4_key_cmp_fast(&env, a, d), 0);
    EXPECT_EQ(tuple4_key_cmp_fast(&env, a, b), -1);
    tuple4_key* e = key(DOP_VALUE, 1, DOP_VALUE, 3);
    // Both keys begin with 1 and differ in the second column, 2 against 3, so a prefix of one part
    // is equal and a prefix of two is not.
    EXPECT_EQ(tuple4_prefix_key_cmp(&env, a, e, 1), 0);
    EXPECT_EQ(tuple4_prefix_key_cmp(&env, a, e, 2), -1);
    EXPECT_EQ(tuple4_prefix_key_cmp(&env, a, e, 60000), -1) << "a count past the parts stops at them";
    // The fast forms run the comparator on NULLs too: the plain INTEGER
    // comparator puts NULL first.
    tuple4_key* n = key(DOP_NULL, 0, DOP_VALUE, 0);
    // The bound cell gets a value status while the main part stays NULL, which sets a NULL against
    // a value in part 0.
    n->bound[0].value->status = DOP_VALUE;
    EXPECT_EQ(tuple4_key_cmp_tmp_key_fast(&env, n), -1);
    EXPECT_EQ(tuple4_key_cmp_tmp_key(&env, n), -1);
}

// Keys of different part counts are compared over the parts both have.  The short key (INTEGER,
// ROWID) and the long one (INTEGER, INTEGER, extra, ROWID) are NULL wherever both have a part,
// so every form answers 0 in both orders; a form that went on past the short key's parts would
// meet its bound cells (NULL) against the long key's values and answer otherwise.
TEST_F(KeyCmp, KeysOfDifferentPartCountsCompareOverThePartsBothHave)
{
    Index one({nt(NTYPE_INT)}, "A");
    tuple4_key* shorter = make(one);
    // In the second position the short key's ROWID meets the long key's second INTEGER. Both are
    // NULL, so that pair is settled as equal.
    tuple4_key* longer = key(DOP_NULL, 0, DOP_NULL, 0, 7, 9);
    ASSERT_EQ(shorter->n, 2);
    ASSERT_EQ(longer->n, 4);
    ASSERT_EQ(shorter->main[1].value->status, DOP_NULL);
    struct Form {
        const char* name;
        // Lambdas without captures convert to this pointer type, so forms with further arguments
        // can stand in the same table. Each is wrapped to answer 0 when it behaves as expected.
        int32_t (*cmp)(exec_env*, tuple4_key*, tuple4_key*);
    };
    const Form forms[] = {
        {"cmp", tuple4_key_cmp},
        {"cmp_ex", tuple4_key_cmp_ex},
        {"cmp_fast", tuple4_key_cmp_fast},
        {"without_rowid", tuple4_key_cmp_without_rowid},
        {"without_rowid_ex", tuple4_key_cmp_without_rowid_ex},
        {"full_same (1: the same)",
         [](exec_env* e, tuple4_key* a, tuple4_key* b) { return tuple4_key_full_same(e, a, b) - 1; }},
        {"prefix of 60,000",
         [](exec_env* e, tuple4_key* a, tuple4_key* b) { return tuple4_prefix_key_cmp(e, a, b, 60000); }},
        {"n_key_cmp 0 to 60,000",
         [](exec_env* e, tuple4_key* a, tuple4_key* b) {
             return tuple4_n_key_cmp(e, a, b, 0, 60000, nullptr);
         }},
        {"n_key_cmp_ex of 60,000",
         [](exec_env* e, tuple4_key* a, tuple4_key* b) {
             // No part has position -5, so finding it unchanged proves that no difference was
             // reported. The 99 makes a moved position fail even where the comparison itself
             // answers 0.
             int16_t pos = -5;
             const int32_t r = tuple4_n_key_cmp_ex(e, a, b, 60000, 0xFFFF, &pos);
             return r != 0 || pos != -5 ? 99 : 0;
         }},
        {"for_stat (count 0: part 0 equal)",
         [](exec_env* e, tuple4_key* a, tuple4_key* b) {
             // The start value of 5 has to be overwritten. The last shared part is left out of the
             // count, so part 0 is the last equal one and the count is 0.
             int16_t count = 5;
             const int32_t r = tuple4_key_cmp_for_stat(e, a, b, &count);
             return r != 0 || count != 0 ? 99 : 0;
         }},
    };
    for (const Form& f : forms) {
        EXPECT_EQ(f.cmp(&env, longer, shorter), 0) << f.name << ": the longer key first";
        EXPECT_EQ(f.cmp(&env, shorter, longer), 0) << f.name << ": the shorter key first";
    }
}

TEST_F(KeyCmp, ExFormsTakeKey2ComparatorsUnderWord2)
{
    tuple4_key* a = key(DOP_VALUE, 1, DOP_VALUE, 0);
    // Changed after a was made: a keeps ascending comparators, while b gets a descending one for
    // part 0. The pair thus shows whose comparator was used, -1 for a's and 1 for b's.
    ix.keys[0].order = 'D';
    tuple4_key* b = key(DOP_VALUE, 2, DOP_VALUE, 0);
    EXPECT_EQ(tuple4_key_cmp(&env, a, b), -1);
    EXPECT_EQ(tuple4_key_cmp_ex(&env, a, b), -1) << "word 2 at 0: key1's comparators";
    // Here the switch is read when the comparison runs, so keys that already exist are affected.
    global_dta_var.varchar_blank_cmp = 1;
    EXPECT_EQ(tuple4_key_cmp_ex(&env, a, b), 1) << "key2's descending comparator";
    EXPECT_EQ(tuple4_key_cmp_without_rowid_ex(&env, a, b), 1);
    EXPECT_EQ(tuple4_key_cmp(&env, a, b), -1);
}

// Not-null parts over strings and binaries compare through nstr_cmp and
// nbin_cmp themselves: blank-equal strings mark both keys, a binary
// difference decides, and a NULL met by such a comparator answers 2.
TEST_F(KeyCmp, NotNullStringAndBinaryPartsCompareThroughTheirOwnFunctions)
{
    Index cx({nt(NTYPE_CHAR, 10), nt(NTYPE_VARBINARY, 10)}, "AA");
    cx.d.not_null = 1;
    auto make_key = [&](const string& text, const string& bin) {
        // The leading count of 2 covers both columns, which together with the not_null flag gives
        // them the not-null comparators.
        tuple4_key* k = tuple4_key_space_create_for_csek2(&env, mo.get(), &cx.d, 2, 1);
        EXPECT_NE(k, nullptr);
        EXPECT_EQ(nstr_assign_const_ex(&env, mo.get(), &k->main[0].value->str, static_cast<uint32_t>(text.size()),
                                       text.data()),
                  0);
        EXPECT_EQ(nstr_assign_const_ex(&env, mo.get(), &k->main[1].value->str, static_cast<uint32_t>(bin.size()),
                                       bin.data()),
                  0);
        // The row number stays as created in all these keys, so the ROWID part is equal and the
        // columns decide.
        k->main[2].value->status = DOP_VALUE;
        return k;
    };
    tuple4_key* a = make_key("ab", string("\x01", 1));
    ASSERT_EQ(a->main[0].cmp, rvi::tuple::key_part_cmp(nstr_cmp));
    ASSERT_EQ(a->main[1].cmp, rvi::tuple::key_part_cmp(nbin_cmp));
    tuple4_key* b = make_key("ab  ", string("\x01", 1));
    env.flags = 0;
    EXPECT_EQ(tuple4_key_cmp(&env, a, b), 0);
    EXPECT_EQ(a->blank_flag, 1) << "nstr_cmp reported the trailing blanks";
    tuple4_key* c = make_key("ab", string("\x02", 1));
    EXPECT_EQ(tuple4_key_cmp(&env, a, c), -1) << "nbin_cmp decides";
    EXPECT_EQ(tuple4_key_cmp(&env, c, a), 1);
    // The first part now sets a value against a NULL, so the binary difference behind it is not
    // reached.
    c->main[0].value->status = DOP_NULL;
    EXPECT_EQ(tuple4_key_cmp(&env, a, c), 2) << "the not-null comparator's answer to a NULL, unchanged";
}

TEST_F(KeyCmp, TrailingBlanksMakeEqualKeysNotTheSame)
{
    Index cx({nt(NTYPE_CHAR, 10)}, "A");
    dop_data* plain = str("ab");
    dop_data* padded = str("ab  ");
    ASSERT_EQ(padded->str.n_blanks, 2u);
    // Both keys carry row number 1, which leaves the trailing blanks as their one difference.
    tuple4_key* a = tuple4_key_create(&env, mo.get(), &cx.d, 1, "t", 1, plain);
    tuple4_key* b = tuple4_key_create(&env, mo.get(), &cx.d, 1, "t", 1, padded);
    env.flags = 0;
    EXPECT_EQ(tuple4_key_cmp(&env, a, b), 0);
    EXPECT_EQ(a->blank_flag, 1);
    EXPECT_EQ(b->blank_flag, 1);
    EXPECT_EQ(env.flags & DTA_CMP_FLAG_BLANK_DIFF, 0u) << "the bit is handed over to the keys";
    EXPECT_EQ(tuple4_key_full_same(&env, a, b), 0);
    // The next comparison starts afresh.
    tuple4_key* c = tuple4_key_create(&env, mo.get(), &cx.d, 1, "t", 1, plain);
    // a still has its flag from the comparison with b, and this call has to take it back.
    EXPECT_EQ(tuple4_key_cmp(&env, a, c), 0);
    EXPECT_EQ(a->blank_flag, 0);
    EXPECT_EQ(tuple4_key_full_same(&env, a, c), 1);
    // A difference after the blank-equal part leaves the flags at 0.
    tuple4_key* d = tuple4_key_create(&env, mo.get(), &cx.d, 2, "t", 1, padded);
    EXPECT_EQ(tuple4_key_cmp(&env, a, d), -1);
    EXPECT_EQ(a->blank_flag, 0);
    EXPECT_EQ(d->blank_flag, 0);
}

TEST_F(KeyCmp, NKeyCmpRules)
{
    constexpr int32_t N = DOP_NULL, V = DOP_VALUE;
    struct Row {
        int32_t s1, v1, s2, v2;
        bool with_array;
        // The byte handed over for part 1. It matters only when the second key's part is NULL: 2
        // makes the part equal, the other tested value gives 1.
        uint8_t byte;
        int32_t want;
        const char* why;
    };
    const Row rows[] = {
        {N, 0, V, 5, true, 0, 0, "NULL in key1: equal"},
        {N, 0, N, 0, false, 0, 0, "NULL in key1: equal"},
        {V, 1, N, 0, true, 2, 0, "NULL in key2, byte 2: equal"},
        {V, 1, N, 0, true, 1, 1, "NULL in key2, other byte: 1"},
        {V, 1, N, 0, false, 0, 1, "no array: the comparator (NULL first)"},
        {V, 1, V, 2, true, 2, -1, "values"},
        {V, 1, DOP_MAX_BOUND, 1, false, 0, 0, "no marker rule: the comparator compares the value words"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        // Part 0 holds 0 against 9 and would answer -1, so the rows that want 0 or 1 prove that
        // the comparison begins at part 1.
        tuple4_key* a = key(V, 0, r.s1, r.v1);
        tuple4_key* b = key(V, 9, r.s2, r.v2);
        // The array is indexed by part number, not by distance from the first part compared, so
        // the byte stands at index 1.
        const uint8_t arr[4] = {0, r.byte, 0, 0};
        EXPECT_EQ(tuple4_n_key_cmp(&env, a, b, 1, 2, r.with_array ? arr : nullptr), r.want);
    }
    tuple4_key* a = key(V, 0, V, 1);
    tuple4_key* b = key(V, 9, V, 1);
    EXPECT_EQ(tuple4_n_key_cmp(&env, a, b, 0, 2, nullptr), -1) << "from part 0";
    EXPECT_EQ(tuple4_n_key_cmp(&env, a, b, 2, 1, nullptr), 0) << "an empty range";
}

TEST_F(KeyCmp, NKeyCmpExPassesNullsAndReportsThePosition)
{
    int16_t pos = 77;
    // Part 1 alone would give 1, as 3 is above 2. The NULL passed over in part 0 turns the final
    // answer into -1.
    tuple4_key* a = key(DOP_NULL, 0, DOP_VALUE, 3);
    tuple4_key* b = key(DOP_VALUE, 5, DOP_VALUE, 2);
    EXPECT_EQ(tuple4_n_key_cmp_ex(&env, a, b, 2, 0xFFFF, &pos), -1);
    EXPECT_EQ(pos, 77) << "a NULL came first: -1 whatever the part says, position untouched";
    a = key(DOP_VALUE, 5, DOP_VALUE, 3);
    // Without a NULL the answer is that of the first different part, 3 against 2, and pos receives
    // its number, 1.
    EXPECT_EQ(tuple4_n_key_cmp_ex(&env, a, b, 2, 0xFFFF, &pos), 1);
    EXPECT_EQ(pos, 1);
    pos = 77;
    // The fourth argument names a part to leave out. With part 1 skipped, the equal 5s in part 0
    // are what remains; 0xFFFF in the other calls matches no part.
    EXPECT_EQ(tuple4_n_key_cmp_ex(&env, a, b, 2, 1, &pos), 0) << "the skipped part";
    EXPECT_EQ(pos, 77);
    a = key(DOP_VALUE, 4, DOP_VALUE, 3);
    EXPECT_EQ(tuple4_n_key_cmp_ex(&env, a, b, 2, 1, &pos), -1);
    EXPECT_EQ(pos, 0);
}

TEST_F(KeyCmp, ForStatCountsLeadingEqualParts)
{
    Index three({nt(NTYPE_INT), nt(NTYPE_INT), nt(NTYPE_INT)}, "AAA");
    // The ROWID part is left NULL, since this form does not compare it.
    auto mk = [&](int32_t s0, int32_t a, int32_t b, int32_t c) {
        tuple4_key* k = make(three);
        set(k->main[0].value, s0, a);
        set(k->main[1].value, DOP_VALUE, b);
        set(k->main[2].value, DOP_VALUE, c);
        return k;
    };
    int16_t count = 5;
    EXPECT_EQ(tuple4_key_cmp_for_stat(&env, mk(DOP_VALUE, 1, 2, 3), mk(DOP_VALUE, 1, 5, 3), &count), -1);
    // The count is the number of the last equal part, not how many were equal: part 0 is equal and
    // part 1 differs, 2 against 5, so it is 0. A difference in part 0 itself gives -1.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(tuple4_key_cmp_for_stat(&env, mk(DOP_VALUE, 2, 2, 3), mk(DOP_VALUE, 1, 5, 3), &count), 1);
    EXPECT_EQ(count, -1);
    // The numbers 0 and 9 under the two NULLs differ, which shows that they are not looked at.
    EXPECT_EQ(tuple4_key_cmp_for_stat(&env, mk(DOP_NULL, 0, 2, 3), mk(DOP_NULL, 9, 2, 3), &count), 0);
    EXPECT_EQ(count, 2) << "two NULLs count as equal; the ROWID part is left out";
    // Without columns the ROWID is the sole part. It is left out, so nothing is counted and -1
    // remains.
    Index none({}, "");
    tuple4_key* one = make(none);
    ASSERT_EQ(one->n, 1);
    count = 5;
    EXPECT_EQ(tuple4_key_cmp_for_stat(&env, one, one, &count), 0);
    EXPECT_EQ(count, -1);
}

TEST_F(KeyCmp, StatusTests)
{
    tuple4_key* k = make(ix);
    EXPECT_EQ(tuple4_key_is_null(k), 1) << "a fresh key";
    EXPECT_EQ(tuple4_key_has_null_or_maxmin(k), 1);
    k->main[0].value->status = DOP_LOWEST;
    EXPECT_EQ(tuple4_key_is_null(k), 1) << "status 3 counts with NULL";
    // The columns and the extra part still hold no value: one part with a value is enough for the
    // key not to count as NULL.
    k->main[3].value->status = DOP_VALUE;
    EXPECT_EQ(tuple4_key_is_null(k), 0) << "a ROWID present";
    tuple4_key* full = key(DOP_VALUE, 1, DOP_VALUE, 2);
    EXPECT_EQ(tuple4_key_has_null_or_maxmin(full), 0);
    // A single such status among ordinary values has to be found, here in the middle of the key.
    for (int32_t s : {DOP_NULL, DOP_LOWEST, DOP_MIN_BOUND, DOP_MAX_BOUND}) {
        full->main[1].value->status = s;
        EXPECT_EQ(tuple4_key_has_null_or_maxmin(full), 1) << s;
    }
}

// Integer and ROWID parts are compared in place when both hold values; the
// answers are the comparators' own, for every status, order letter and
// not-null choice (the comparators called through the parts are the oracle).
TEST_F(KeyCmp, IntegerPartsAnswerAsTheirComparators)
{
    std::mt19937 rng(171);
    // DOP_VALUE is listed three times so that two values meet often enough to reach the in-place
    // comparison.
    const int32_t statuses[] = {DOP_VALUE, DOP_VALUE, DOP_VALUE, DOP_NULL, DOP_LOWEST, DOP_MIN_BOUND, DOP_MAX_BOUND};
    for (int round = 0; round < 400; round++) {
        const char orders[3] = {"AD"[rng() % 2], "AaLDd"[rng() % 5], '\0'};
        // Hides the fixture's ix, so key() cannot be used for this layout and make_key stands in
        // for it.
        Index ix({nt(NTYPE_INT), nt(NTYPE_BIGINT)}, orders);
        ix.d.not_null = rng() % 2;
        const auto n_lead = static_cast<uint16_t>(rng() % 3);
        auto make_key = [&] {
            tuple4_key* k = tuple4_key_space_create_for_csek2(&env, mo.get(), &ix.d, n_lead, 0);
            EXPECT_NE(k, nullptr);
            k->main[0].value->status = statuses[rng() % 7];
            // The narrow range from -2 to 2 makes equal parts frequent, which lets the later parts
            // decide in many rounds.
            k->main[0].value->i.v = static_cast<int32_t>(rng() % 5) - 2;
            k->main[1].value->status = statuses[rng() % 7];
            // The numbers differ in their upper 32 bits alone, so a comparison that looked at the
            // lower half would call them equal.
            k->main[1].value->l.v = (static_cast<int64_t>(rng() % 5) - 2) << 32;
            k->main[2].value->status = rng() % 8 == 0 ? DOP_NULL : DOP_VALUE;
            // Node numbers vary although the ROWID part compares row numbers, so code that
            // compared the whole ROWID in place would disagree with the oracle.
            k->main[2].value->rowid.v = zvrd{static_cast<uint16_t>(rng() % 2), 0, static_cast<int64_t>(rng() % 3)};
            return k;
        };
        tuple4_key* a = make_key();
        tuple4_key* b = make_key();
        SCOPED_TRACE(testing::Message() << "round " << round);
        ASSERT_EQ(tuple4_key_cmp(&env, a, b), oracle(a, b, a->main, b->main, a->main, a->n, true));
        // The fast form has no marker rules, so the oracle runs the comparators on NULLs and
        // markers too.
        ASSERT_EQ(tuple4_key_cmp_fast(&env, a, b), oracle(a, b, a->main, b->main, a->main, a->n, false));
    }
}

// The comparison takes a short road while two keys share one layout and
// their parts hold integer values, and the general one from the first part
// where that stops.  Every form must answer, and leave the blank flags, as
// the part rules over the comparators called through the parts do, for
// keys of one layout, a key without data pointing at another key's cells,
// and a key whose part points at a cell out of its layout; over string,
// DOUBLE and integer parts of either order, NULLs and markers.
TEST_F(KeyCmp, EveryFormAnswersAsThePartRulesOverMixedKeys)
{
    std::mt19937 rng(1171);
    const int32_t statuses[] = {DOP_VALUE, DOP_VALUE, DOP_VALUE, DOP_VALUE, DOP_NULL, DOP_MIN_BOUND, DOP_MAX_BOUND};
    // "a" and "a" with two blanks give parts that may be equal yet raise the blank bit.
    const char* const texts[] = {"", "a", "a  ", "b"};
    const int32_t word2_was = global_dta_var.varchar_blank_cmp;
    // A cell's bytes: from a part's cell to the next cell of the block.
    auto cell_size = [](const tuple4_key* k, int i) {
        return static_cast<size_t>(reinterpret_cast<const char*>(k->main[i].value) -
                                   reinterpret_cast<const char*>(k->bound[i].value));
    };
    for (int round = 0; round < 120; round++) {
        const int32_t word2 = static_cast<int32_t>(rng() % 2);
        global_dta_var.varchar_blank_cmp = word2;
        // Mixed leading parts, or integers only (the short road all along).
        const bool mixed = rng() % 2 == 0;
        const char orders[5] = {"AD"[rng() % 2], "AD"[rng() % 2], "AD"[rng() % 2], "AD"[rng() % 2], '\0'};
        Index ix(mixed ? std::vector<ntype>{nt(NTYPE_INT), nt(NTYPE_VARCHAR, 10), nt(NTYPE_DOUBLE), nt(NTYPE_BIGINT)}
                       : std::vector<ntype>{nt(NTYPE_INT), nt(NTYPE_BIGINT), nt(NTYPE_INT), nt(NTYPE_BIGINT)},
                 orders, rng() % 2 == 0);
        ix.d.not_null = rng() % 2;
        const auto n_lead = static_cast<uint16_t>(rng() % 3);
        auto fill = [&](tuple4_key* k) {
            for (uint16_t i = 0; i < k->n; i++) {
                dop_data* c = k->main[i].value;
                const int64_t v = static_cast<int64_t>(rng() % 3) - 1;
                if (mixed && i == 1) {
                    const char* t = texts[rng() % 4];
                    EXPECT_EQ(nstr_assign_const_ex(&env, mo.get(), &c->str, static_cast<uint32_t>(strlen(t)), t), 0);
                } else if (mixed && i == 2) {
                    // Gives -0.5, 0 and 0.5, which would all look equal if the part were cut to a
                    // whole number.
                    c->d.v = static_cast<double>(v) / 2;
                } else if (i == k->n - 1) {
                    c->rowid.v = zvrd{0, 0, v};
                } else if (!mixed && (i == 1 || i == 3)) {
                    // Multiples of 2 to the 33rd again put the difference in the upper half of the
                    // number.
                    c->l.v = v * (int64_t{1} << 33);
                } else {
                    c->i.v = static_cast<int32_t>(v);
                }
                // The last two parts hold values in every key, while earlier ones become NULL or a
                // marker in three draws out of seven.
                c->status = i + 1 >= k->n - 1 ? DOP_VALUE : statuses[rng() % 7];
            }
        };
        std::vector<tuple4_key*> pool;
        for (int j = 0; j < 4; j++) {
            tuple4_key* k = tuple4_key_space_create_for_csek2(&env, mo.get(), &ix.d, n_lead, 1);
            ASSERT_NE(k, nullptr);
            fill(k);
            pool.push_back(k);
        }
        // A key without data over the first key's cells.
        tuple4_key* borrowed = tuple4_key_space_without_data_create(&env, mo.get(), &ix.d);
        ASSERT_NE(borrowed, nullptr);
        for (uint16_t i = 0; i < borrowed->n; i++) {
            // A column part has no cell and borrows the one of the first key. The parts with cells
            // of their own get a copy instead, so both keys hold the same values. The size is
            // taken from the first key because the borrowed key's pointers say nothing about it.
            if (borrowed->main[i].value == nullptr)
                borrowed->main[i].value = pool[0]->main[i].value;
            else
                memcpy(borrowed->main[i].value, pool[0]->main[i].value, cell_size(pool[0], i));
        }
        pool.push_back(borrowed);
        // A key with one part pointing at its bound cell, out of the layout.
        tuple4_key* moved = tuple4_key_space_create_for_csek2(&env, mo.get(), &ix.d, n_lead, 1);
        ASSERT_NE(moved, nullptr);
        fill(moved);
        const auto at = static_cast<uint16_t>(rng() % moved->n);
        // The copy has to come before the pointer is moved: cell_size takes the distance between
        // the two cells, which is 0 once main and bound are the same.
        memcpy(moved->bound[at].value, moved->main[at].value, cell_size(moved, at));
        moved->main[at].value = moved->bound[at].value;
        pool.push_back(moved);

        for (size_t i1 = 0; i1 < pool.size(); i1++) {
            // Both orders of each pair are run, since comparators and markers can make the answer
            // depend on which key comes first.
            for (size_t i2 = 0; i2 < pool.size(); i2++) {
                if (i1 == i2)
                    continue;
                tuple4_key* k1 = pool[i1];
                tuple4_key* k2 = pool[i2];
                SCOPED_TRACE(testing::Message() << "round " << round << " keys " << i1 << ", " << i2 << " word2 "
                                                << word2 << (mixed ? " mixed" : " integers"));
                const int32_t shared = std::min(k1->n, k2->n);
                // Columns without ROWID and extra value, counted by the first key and held to the
                // parts both keys have.
                const int32_t cols = std::min<int32_t>(k1->n - 1 - (k1->extra_part == 1 ? 1 : 0), shared);
                const auto pre = static_cast<uint16_t>(rng() % 6);
                const tuple4_key_part* ex = word2 == 1 ? k2->main : k1->main;
                // The answer and the blank flags of x and y (the keys the
                // form compares) against the oracle's.
                auto check_of = [&](tuple4_key* x, tuple4_key* y) {
                    return [x, y](const char* name, auto run, auto want) {
                        const int32_t w = want();
                        // Packs the two flags into one number: 0 for neither, 3 for both. It is
                        // taken before the flags are turned round, while they still hold the
                        // oracle's result.
                        const int32_t fw = x->blank_flag * 2 + y->blank_flag;
                        // Each form must set the flags itself.
                        x->blank_flag = 1 - x->blank_flag;
                        // In the forms that compare a key with its own bound parts, x and y are
                        // the same key, and a second turn would undo the first.
                        if (y != x)
                            y->blank_flag = 1 - y->blank_flag;
                        EXPECT_EQ(run(), w) << name;
                        EXPECT_EQ(x->blank_flag * 2 + y->blank_flag, fw) << name << ": blank flags";
                    };
                };
                auto check = check_of(k1, k2);
                check(
                    "cmp", [&] { return tuple4_key_cmp(&env, k1, k2); },
                    [&] { return oracle(k1, k2, k1->main, k2->main, k1->main, shared, true); });
                check(
                    "cmp_ex", [&] { return tuple4_key_cmp_ex(&env, k1, k2); },
                    [&] { return oracle(k1, k2, k1->main, k2->main, ex, shared, true); });
                check(
                    "full_same", [&] { return tuple4_key_full_same(&env, k1, k2); },
                    [&] {
                        // The flag is read after the oracle has run and set it, which the order of
                        // the && guarantees. Keys that are equal except for blanks thus give 0.
                        return oracle(k1, k2, k1->main, k2->main, k1->main, shared, true) == 0 && k1->blank_flag == 0
                                   ? 1
                                   : 0;
                    });
                check(
                    "without_rowid", [&] { return tuple4_key_cmp_without_rowid(&env, k1, k2); },
                    [&] { return oracle(k1, k2, k1->main, k2->main, k1->main, cols, true); });
                check(
                    "without_rowid_ex", [&] { return tuple4_key_cmp_without_rowid_ex(&env, k1, k2); },
                    [&] { return oracle(k1, k2, k1->main, k2->main, ex, cols, true); });
                check(
                    "prefix", [&] { return tuple4_prefix_key_cmp(&env, k1, k2, pre); },
                    [&] { return oracle(k1, k2, k1->main, k2->main, k1->main, std::min<int32_t>(pre, shared), true); });
                check(
                    "fast", [&] { return tuple4_key_cmp_fast(&env, k1, k2); },
                    [&] { return oracle(k1, k2, k1->main, k2->main, k1->main, shared, false); });
                // The remaining forms need bound cells to write to and cell_size to measure them.
                // The borrowed key has no column cells of its own, and in the moved key one main
                // part is its bound cell.
                if (k1->own_data != 1 || k1 == moved)
                    continue;
                // k2's values as k1's bound parts.
                for (uint16_t i = 0; i < k1->n; i++)
                    memcpy(k1->bound[i].value, k2->main[i].value, cell_size(k1, i));
                // Main and bound parts belong to one key here, so it stands for both sides and
                // carries the single blank flag that is checked.
                auto check_own = check_of(k1, k1);
                check_own(
                    "tmp_key", [&] { return tuple4_key_cmp_tmp_key(&env, k1); },
                    [&] { return oracle(k1, k1, k1->main, k1->bound, k1->main, k1->n, true); });
                check_own(
                    "tmp_key_without_rowid", [&] { return tuple4_key_cmp_tmp_key_without_rowid(&env, k1); },
                    [&] { return oracle(k1, k1, k1->main, k1->bound, k1->main, k1->n - 1 - k1->extra_part, true); });
                check_own(
                    "tmp_key_fast", [&] { return tuple4_key_cmp_tmp_key_fast(&env, k1); },
                    [&] { return oracle(k1, k1, k1->main, k1->bound, k1->main, k1->n, false); });
            }
        }
        // The bound cells hold shallow copies of other keys' strings: clear
        // them before the keys' own strings go.
        for (tuple4_key* k : pool)
            for (uint16_t i = 0; k->own_data == 1 && k != moved && i < k->n; i++)
                memset(k->bound[i].value, 0, cell_size(k, i));
    }
    // The switch is global to the program, so the value found at the start is put back.
    global_dta_var.varchar_blank_cmp = word2_was;
}

TEST_F(KeyCmp, BtreePointerKeysCompareTheirBytes)
{
    Index bx({nt(NTYPE_BTR_POINTER)}, "A");
    auto mk = [&](std::initializer_list<uint8_t> bytes) {
        tuple4_key* k = make(bx);
        // The bytes are written from the very start of the cell, where other cells keep their
        // status. The leading 1, 0, 0, 0 is the same in all keys here, so the last two bytes
        // decide.
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(k->main[0].value));
        k->main[1].value->status = DOP_VALUE;
        return k;
    };
    // 0x80 above 0x7F holds for unsigned bytes; as signed ones they would be -128 and 127 and the
    // answer would turn round.
    EXPECT_EQ(tuple4_key_cmp(&env, mk({1, 0, 0, 0, 0x80, 0}), mk({1, 0, 0, 0, 0x7F, 0})), 1);
    EXPECT_EQ(tuple4_key_cmp(&env, mk({1, 0, 0, 0, 2, 9}), mk({1, 0, 0, 0, 2, 9})), 0);
    EXPECT_EQ(tuple4_key_cmp(&env, mk({1, 0, 0, 0, 2, 8}), mk({1, 0, 0, 0, 2, 9})), -1);
}

} // namespace rvi_t_tuple4_key_test
