// Comparators of a value cell against a batch element: for every type they
// agree with the value-cell comparators on the same values written into a
// column through the cell accessors; the string, binary and LOB rules of
// their own; the table and its lookups.
#include "batch_fixture.h"

#include <string>
#include <vector>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_cmp.h"
#include "types/dta_cmp_fun.h"
#include "types/dta_cmp_values.h"
#include "types/dta_var.h"

namespace rvi_t_bdta3_cmp_test {

using batchtest::OwnedBatchTest;
using std::string;

// Cells made by a test are remembered together with their type, because dop_data_free is given
// both, and are released in one place. Batches go through keep instead. A test therefore frees no
// cell itself, but it must leave each cell with a status that still fits what the cell holds.
class CmpEx : public OwnedBatchTest {
  protected:
    void TearDown() override
    {
        // The cells go first, while env and mo() can still serve dop_data_free; the base TearDown
        // runs after the loop.
        for (auto& [c, t] : cells_)
            dop_data_free(&env, mo(), c, t);
        OwnedBatchTest::TearDown();
    }
    // Returns the pointer it was given, so a creation call can be wrapped in place. A cell must be
    // registered once, since TearDown frees each entry.
    dop_data* keep_cell(dop_data* c, uint16_t type)
    {
        cells_.emplace_back(c, type);
        return c;
    }
    dop_data* str_cell(uint16_t type, const string& s, bool binary = false)
    {
        // The cell is registered before anything is assigned, so TearDown frees it even if the
        // assignment fails. The assign function follows the flag and not the type: the VARCHAR
        // with a tab below goes through the binary one.
        dop_data* c = keep_cell(dop_null_data_create(&env, mo(), type), type);
        const auto n = static_cast<uint32_t>(s.size());
        EXPECT_EQ(binary ? binary_assign_const_ex(&env, mo(), &c->str, n, s.data())
                         : nstr_assign_const_ex(&env, mo(), &c->str, n, s.data()),
                  0);
        return c;
    }
    // A one-column batch holding the cells, row by row.
    bdta3* column_of(uint16_t type, const std::vector<dop_data*>& v)
    {
        // The capacity equals the number of cells, so the column ends up exactly full. The puts
        // address rows by number, and the row count is set once they are done.
        bdta3* b = keep(make({type}, static_cast<uint32_t>(v.size())));
        for (uint32_t r = 0; r < v.size(); r++)
            EXPECT_EQ(bdta3_col_put_fld_data(&env, &b->cols[0], v[r], mo(), r), 0);
        b->n_rows = static_cast<uint32_t>(v.size());
        return b;
    }
    const void* elem(const bdta3* b, uint32_t row) { return bdta3_col_get_fld_ptr(&b->cols[0], row); }

    std::vector<std::pair<dop_data*, uint16_t>> cells_;
};

// Compares 30 random cells with the 30 rows made from them, so the 900 pairs of a type include
// each cell against its own copy and both orders of each pair.
TEST_F(CmpEx, AgreesWithTheValueComparatorsOnEveryType)
{
    for (int32_t pad : {0, 1}) {
        // Set before the lookups, because the setting takes part in choosing the VARCHAR
        // comparator; a lookup outside this loop would miss one of the two choices.
        global_dta_var.varchar_blank_cmp = pad;
        for (uint16_t type : dtatest::ordered_types()) {
            SCOPED_TRACE(testing::Message() << "type " << type << " padding " << pad);
            dtatest::RandomCells gen(&env, mo(), 500u + type, 60);
            std::vector<dop_data*> v;
            for (int i = 0; i < 30; i++)
                v.push_back(keep_cell(gen.make(type), type));
            const bdta3* b = column_of(type, v);
            const uint32_t flags = type == NTYPE_CHAR_NOPAD ? 0x200 : 0x100;
            // The lookups pair up: the plain search with the element search.
            const dta_cmp_fn plain = dta_cmp_fun_search(type), ex = dta_cmp_fun_ex_search(type);
            // Stops here because the pointer is called in the loop below.
            ASSERT_NE(ex, nullptr);
            int failures = 0;
            for (uint32_t i = 0; i < v.size(); i++)
                for (uint32_t j = 0; j < v.size(); j++) {
                    const int32_t want = plain(&env, v[i], v[j], flags);
                    const int32_t got = ex(&env, v[i], elem(b, j), flags);
                    // Exact results are compared, not just signs. The counter grows on every
                    // mismatch but the first five are reported, so a broken comparator does not
                    // print up to 900 lines.
                    if (got != want && ++failures <= 5)
                        ADD_FAILURE() << i << " vs row " << j << ": " << got << ", cells say " << want;
                }
        }
    }
}

TEST_F(CmpEx, StringsBinariesAndLobsOfTheirOwn)
{
    global_dta_var.varchar_blank_cmp = 1;
    // Texts equal but for their blanks: equal, or fewer blanks first.
    dop_data* a1 = str_cell(NTYPE_VARCHAR, "ab ");
    dop_data* a3 = str_cell(NTYPE_VARCHAR, "ab   ");
    dop_data* tab = str_cell(NTYPE_VARCHAR, "ab \t", true);
    dop_data* longer = str_cell(NTYPE_VARCHAR, string(50, 'x') + "y");
    const bdta3* b = column_of(NTYPE_VARCHAR, {a1, a3, tab, longer});
    // Cleared so that a flag raised by the next comparison would show.
    env.flags = 0;
    EXPECT_EQ(dta_cmp_str_ex(&env, a1, elem(b, 1), 0x100), 0);
    EXPECT_EQ(env.flags, 0u) << "the element comparators report nothing to the context";
    // One blank against three; the next line swaps the operands to see the sign turn.
    EXPECT_EQ(dta_cmp_str_ex_with_blank(&env, a1, elem(b, 1), 0x100), -1);
    EXPECT_EQ(dta_cmp_str_ex_with_blank(&env, a3, elem(b, 0), 0x100), 1);
    // Different stored lengths: the tail rule ("ab" with 3 blanks against "ab \t").
    EXPECT_EQ(dta_cmp_str_ex(&env, a3, elem(b, 2), 0x100), 1);
    global_dta_var.varchar_blank_cmp = 0;
    // The same operands gave 1 just before, so the comparator reads the setting at call time. The
    // earlier 1 fits the fourth characters, a blank (0x20) against a tab (0x09).
    EXPECT_EQ(dta_cmp_str_ex(&env, a3, elem(b, 2), 0x100), -1);
    // A cell longer than 48 bytes compares from its block; status not read.
    longer->status = DOP_NULL;
    // The result is 0 although the cell says NULL, so a caller has to settle NULLs before it calls
    // this comparator.
    EXPECT_EQ(dta_cmp_str_ex(&env, longer, elem(b, 3), 0x100), 0);
    longer->status = DOP_VALUE; // so that its block goes back
    EXPECT_EQ(dta_cmp_str_ex(&env, a1, elem(b, 3), 0x100), -1);
    EXPECT_EQ(dta_cmp_str_ex(&env, a1, elem(b, 0), DTA_CMP_FLAG_JSON | 0x100), 0) << "no JSON routing";

    // Binaries: empty first, then bytes, shorter first; mode 3 drops zeros.
    dop_data* empty = str_cell(NTYPE_VARBINARY, "", true);
    dop_data* zero = str_cell(NTYPE_VARBINARY, string(1, '\0'), true);
    dop_data* one = str_cell(NTYPE_VARBINARY, "\x01", true);
    dop_data* one0 = str_cell(NTYPE_VARBINARY, string("\x01\0", 2), true);
    const bdta3* bins = column_of(NTYPE_VARBINARY, {empty, zero, one, one0});
    // One comparison with its expected result outside and inside mode 3; row counts in bins, which
    // holds empty, 00, 01 and 01 00.
    struct Row {
        dop_data* a;
        uint32_t row;
        int32_t plain, mode3;
    };
    // 01 against 01 00 is -1 by length but 0 once the trailing zero is dropped. Empty against 00
    // stays -1 in both modes, so a lone zero byte does not become equal to the empty value.
    const Row rows[] = {{empty, 0, 0, 0}, {empty, 1, -1, -1}, {zero, 0, 1, 1},
                        {one, 3, -1, 0},  {one0, 2, 1, 0},    {one, 1, 1, 1}};
    for (const Row& r : rows) {
        global_dta_var.compat_mode = 0;
        EXPECT_EQ(dta_cmp_bin_ex(&env, r.a, elem(bins, r.row), 0), r.plain) << r.row;
        global_dta_var.compat_mode = DTA_COMPAT_MSSQL;
        EXPECT_EQ(dta_cmp_bin_ex(&env, r.a, elem(bins, r.row), 0), r.mode3) << r.row;
    }
    global_dta_var.compat_mode = 0;

    // LOBs: 0 without a session or a host.
    dop_data* lob = str_cell(NTYPE_BLOB, "lob-a");
    const bdta3* lobs = column_of(NTYPE_BLOB, {lob});
    EXPECT_EQ(dta_cmp_blob_ex(&env, lob, elem(lobs, 0), 0), 0);
    EXPECT_EQ(dta_cmp_clob_ex(&env, lob, elem(lobs, 0), 0), 0);
}

// A test LOB host that answers by the first bytes of the two values.
int32_t lob_host(exec_env*, void*, void*, nstr* a, nstr* b, uint64_t, int32_t, int32_t, int32_t mode,
                 int32_t* result)
{
    // Refusing other modes with an error lets a test see which comparator asks in mode 1.
    if (mode != 1)
        return -503;
    *result = memcmp(rvi::types::nstr_bytes(a), rvi::types::nstr_bytes(b), 1);
    return 0;
}

TEST_F(CmpEx, LobsThroughTheHost)
{
    dtatest::DtaHost host;
    host.set(DTA_HOOK_LOB_CMP, lob_host);
    install(host);
    env.sess_attached = 1;
    dop_data* a = str_cell(NTYPE_TEXT, "apple");
    dop_data* z = str_cell(NTYPE_TEXT, "zebra");
    const bdta3* b = column_of(NTYPE_TEXT, {z});
    EXPECT_EQ(dta_cmp_clob_ex(&env, a, elem(b, 0), 0), -1);
    EXPECT_EQ(dta_cmp_clob(&env, z, a, 0), 1);
    // The same operands gave -1 through the CLOB comparator. The BLOB one asks in a mode the host
    // refuses, and the -503 turns into 0, so its caller sees equality and no error.
    EXPECT_EQ(dta_cmp_blob_ex(&env, a, elem(b, 0), 0), 0) << "a failing host gives 0";
}

TEST_F(CmpEx, TableAndLookups)
{
    for (uint16_t t : {0, 1, 2, 30})
        EXPECT_EQ(dta_cmp_fun_ex_cluster[t], dta_cmp_str_ex);
    // Types without a comparator have a null entry, so code that indexes the table must check
    // before it calls.
    for (uint16_t t : {4, 13, 29})
        EXPECT_EQ(dta_cmp_fun_ex_cluster[t], nullptr);
    struct Slot {
        uint16_t type;
        dta_cmp_fn fn;
    };
    // For these types the table and both lookups agree, and several types share a function, such
    // as 9 and 24. The string types are left to the loop below, where the lookups part.
    const Slot slots[] = {
        {3, dta_cmp_int_ex},        {5, dta_cmp_int_ex},          {8, dta_cmp_int64_ex},     {9, dta_cmp_dec_ex},
        {24, dta_cmp_dec_ex},       {10, dta_cmp_float_ex},       {11, dta_cmp_double_ex},   {12, dta_cmp_blob_ex},
        {14, dta_cmp_date_ex},      {15, dta_cmp_time_ex},        {16, dta_cmp_timestamp_ex}, {26, dta_cmp_timestamp_ex},
        {17, dta_cmp_bin_ex},       {18, dta_cmp_bin_ex},         {19, dta_cmp_clob_ex},     {20, dta_cmp_ivym_ex},
        {21, dta_cmp_ivdt_ex},      {22, dta_cmp_time_tz_ex},     {23, dta_cmp_datetime_tz_ex},
        {27, dta_cmp_datetime_tz_ex}, {28, dta_cmp_rowid_ex},
    };
    for (const Slot& s : slots) {
        EXPECT_EQ(dta_cmp_fun_ex_cluster[s.type], s.fn) << s.type;
        EXPECT_EQ(dta_cmp_fun_ex_search(s.type), s.fn) << s.type;
        EXPECT_EQ(dta_cmp_fun_ex_search2(s.type), s.fn) << s.type;
    }
    struct Pad {
        int32_t w2, w11;
        dta_cmp_fn search;
    };
    // Either setting alone turns the first lookup to the blank-counting comparator for type 2;
    // with both at 0 it gives the plain one.
    const Pad pads[] = {{0, 0, dta_cmp_str_ex}, {1, 0, dta_cmp_str_ex_with_blank}, {0, 1, dta_cmp_str_ex_with_blank}};
    for (const Pad& p : pads) {
        global_dta_var.varchar_blank_cmp = p.w2;
        global_dta_var.varchar_blank_cmp2 = p.w11;
        EXPECT_EQ(dta_cmp_fun_ex_search(2), p.search);
        EXPECT_EQ(dta_cmp_fun_ex_search2(2), dta_cmp_str_ex_with_blank) << "always for VARCHAR";
        EXPECT_EQ(dta_cmp_fun_ex_search(0), dta_cmp_str_ex);
        EXPECT_EQ(dta_cmp_fun_ex_search2(1), dta_cmp_str_ex);
    }
    // The highest type number checked above is 30; past it both lookups answer null, up to the
    // largest value the type number can hold.
    for (uint16_t t : {31, 0xFFFF}) {
        EXPECT_EQ(dta_cmp_fun_ex_search(t), nullptr);
        EXPECT_EQ(dta_cmp_fun_ex_search2(t), nullptr);
    }
}

} // namespace rvi_t_bdta3_cmp_test
