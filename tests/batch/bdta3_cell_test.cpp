// The get, cpy and ptr functions of every storage kind, and the accessors
// by batch, row and column.
#include "batch_fixture.h"

#include <cstring>

#include "batch/bdta3_cell.h"
#include "calc/dec_text.h"

namespace rvi_t_bdta3_cell_test {

using batchtest::BatchTest;
using BdtaCell = BatchTest;

// Cells start filled with 0xA5, so that a byte a reader leaves alone shows.
dop_data blank_cell(int32_t status)
{
    return batchtest::status_cell(status, 0xA5);
}

// A value for every fixed kind, different per seed.
dop_data sample(uint16_t type, int32_t seed)
{
    // Status 1 is the default for every kind. A type not listed in the switch comes back as the
    // bare fill with that status.
    dop_data c = blank_cell(1);
    switch (type) {
    case 7: c.i.v = seed * 11; break;
    // The shift puts the value above the low 32 bits: seed 1 gives 2^40. A reader or copy that
    // moved just four bytes would lose it.
    case 8: c.l.v = int64_t{seed} << 40; break;
    case 9: {
        // Seed 3 gives the text "21.5", so the decimal has digits on both sides of the point.
        const std::string t = std::to_string(seed * 7) + ".5";
        xdec_from_char(&c.dec.v, t.c_str(), static_cast<uint32_t>(t.size()));
        break;
    }
    case 10: c.f.v = seed + 0.25f; break;
    case 11: c.d.v = seed * 1.5; break;
    // The remainders keep the month in 1-12 and the day in 1-28, a valid date in any month. Seed 1
    // gives 2001-02-02 01:02:03.
    case 16: zvtime_encode(&c.dt.v, 2000 + seed, 1 + seed % 12, 1 + seed % 28, 1, 2, 3, seed * 1000, 1000); break;
    case 20: c.ym.v = {seed, 2, INTERVAL_TYPE(INTERVAL_KIND_YEAR_TO_MONTH, 2, 0)}; break;
    case 21: c.ds.v = {seed, 1, 2, 3, 4, INTERVAL_TYPE(INTERVAL_KIND_DAY_TO_SECOND, 2, 6)}; break;
    case 28: c.rowid.v = {static_cast<uint16_t>(seed), 9, seed * 3}; break;
    // This kind fills the cell from its very first byte, so the status passed to blank_cell is
    // overwritten by the value.
    case 52: memset(&c, seed, 6); break;
    case 53: c.mvcc = {uint64_t(seed), 2, 3, 0, 4, 5, 0, 0}; break;
    }
    return c;
}

// The bytes of the value part of a cell of the type (what get fills).
std::string value_bytes(uint16_t type, const dop_data& c)
{
    // Only the bytes that belong to the value are taken, so the 0xA5 fill that a reader leaves
    // around them cannot make two equal values differ. The offset is 4 for most kinds, 8 where the
    // value starts on an eight-byte boundary, and 0 for 52 and 53, whose value covers the start of
    // the cell.
    const auto* p = reinterpret_cast<const char*>(&c);
    switch (type) {
    case 7: case 10: return std::string(p + 4, 4);
    case 8: case 11: return std::string(p + 8, 8);
    case 9: return std::string(p + 4, 30);
    case 16: return std::string(p + 4, 13);
    case 20: return std::string(p + 4, 12);
    case 21: return std::string(p + 4, 24);
    case 28: return std::string(p + 8, 16);
    case 52: return std::string(p, 6);
    default: return std::string(p, 32); // 53
    }
}

// The position in this list is also the column number in the round-trip test below, so the kinds
// may be reordered freely there. The string kinds 2 and 19 are left out because their cells point
// to character data and need tests of their own.
const std::vector<uint16_t> kFixed = {7, 8, 9, 10, 11, 16, 20, 21, 28, 52, 53};

// set, then get gives the same value back, kind by kind; the slot named by
// the kind table is the one called.
TEST_F(BdtaCell, GetReturnsWhatSetStored)
{
    bdta3* b = make(kFixed, 4);
    for (uint16_t i = 0; i < kFixed.size(); i++) {
        SCOPED_TRACE(kFixed[i]);
        for (int32_t row = 0; row < 4; row++) {
            // Seeds 1 to 4 give each row its own value, so reading the element of a neighbouring
            // row would fail the comparison.
            const dop_data in = sample(kFixed[i], row + 1);
            ASSERT_EQ(bdta3_put_fld_data(&env, b, &in, mo(), row, i), 0);
            b->cols[i].data->status[row] = 1; // bt_p and mvcc write no status
            // The cell starts with status 7, so the status 1 expected below can only have come
            // from the column.
            dop_data out = blank_cell(7);
            ASSERT_EQ(bdta3_get_fld_data(&env, b, mo(), &out, row, i), 0);
            EXPECT_EQ(value_bytes(kFixed[i], out), value_bytes(kFixed[i], in));
            // For 52 and 53 the value lies where the other kinds keep the status, so there is no
            // separate status to check.
            if (kFixed[i] != 52 && kFixed[i] != 53) {
                EXPECT_EQ(out.status, 1);
            }
        }
    }
    bdta3_free2(&env, mo(), b);
}

TEST_F(BdtaCell, VersionCellRoundTripIsByteExact)
{
    bdta3* b = make({53}, 2);
    uint8_t bytes[32];
    // The bytes run from 0x10 to 0x2F without a repeat, so a shifted, swapped or skipped field
    // shows up in the comparison.
    for (int i = 0; i < 32; i++)
        bytes[i] = static_cast<uint8_t>(0x10 + i);
    ASSERT_EQ(bdta3_set_mvcc(&env, mo(), &b->cols[0], 1, reinterpret_cast<const dop_data*>(bytes)), 0);
    dop_data out;
    memset(&out, 0, sizeof out);
    ASSERT_EQ(bdta3_get_mvcc(&env, mo(), &b->cols[0], 1, &out), 0);
    EXPECT_EQ(memcmp(&out, bytes, 32), 0);
    // Row 1 starts at 1 * 32 bytes. The stored element has the same layout as the cell, with no
    // status split off.
    EXPECT_EQ(memcmp(b->cols[0].data->values + 32, bytes, 32), 0);
    bdta3_free2(&env, mo(), b);
}

// get copies the element whatever the status; ROWID leaves the cell alone
// for NULL.
TEST_F(BdtaCell, GetOfANullRow)
{
    bdta3* b = make({7, 28}, 2);
    dop_data in = sample(7, 3);
    // The cell is NULL but still holds 3 * 11 = 33. Finding 33 after the get shows that both the
    // set and the get moved the element despite status 0.
    in.status = 0;
    ASSERT_EQ(bdta3_set_int(&env, mo(), &b->cols[0], 0, &in), 0);
    dop_data out = blank_cell(1);
    ASSERT_EQ(bdta3_get_int(&env, mo(), &b->cols[0], 0, &out), 0);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.i.v, 33);
    dop_data r = sample(28, 5);
    ASSERT_EQ(bdta3_set_rowid(&env, mo(), &b->cols[1], 0, &r), 0);
    // The row was stored with status 1 and is made NULL only now, so its element still holds the
    // seed 5 value. The get must not deliver that value.
    b->cols[1].data->status[0] = 0;
    // The target is filled beforehand with a different ROWID, seed 9, which has to survive the
    // read.
    dop_data rout = sample(28, 9);
    ASSERT_EQ(bdta3_get_rowid(&env, mo(), &b->cols[1], 0, &rout), 0);
    EXPECT_EQ(rout.status, 0);
    EXPECT_EQ(rout.rowid.v.node_no, 9);
    bdta3_free2(&env, mo(), b);
}

// ptr: only status 1 has an address in a column that may hold NULLs; with
// all_not_null 1 the status is not read.  Reads go through the row map.
TEST_F(BdtaCell, PtrByStatusAndAllNotNull)
{
    // One fixed kind and one string kind. For the string column the expected address is that of
    // the cell inside values, not of its characters.
    bdta3* b = make({7, 2}, 8);
    const uint8_t statuses[] = {0, 1, 2, 3, 5, 6};
    for (uint16_t i = 0; i < 2; i++) {
        for (uint32_t r = 0; r < 6; r++)
            b->cols[i].data->status[r] = statuses[r];
        for (uint32_t r = 0; r < 6; r++) {
            SCOPED_TRACE(statuses[r]);
            b->cols[i].all_not_null = 0;
            void* p = bdta3_get_fld_ptr(b, r, i);
            EXPECT_EQ(p, statuses[r] == 1 ? b->cols[i].data->values + r * b->cols[i].data->elem_size : nullptr);
            // The same rows again, now by column. With the flag set even the row of status 0 gets
            // its address, so the flag must only be 1 when the column really holds no NULL.
            b->cols[i].all_not_null = 1;
            EXPECT_EQ(bdta3_col_get_fld_ptr(&b->cols[i], r), b->cols[i].data->values + r * b->cols[i].data->elem_size);
        }
    }
    uint16_t map[] = {4, 1};
    b->cols[0].row_map = map;
    b->cols[0].all_not_null = 0;
    EXPECT_EQ(bdta3_get_fld_ptr(b, 0, 0), nullptr); // physical row 4: status 5
    // Row 1 maps to physical row 1, which has status 1; with four-byte elements its address is
    // values + 1 * 4.
    EXPECT_EQ(bdta3_get_fld_ptr(b, 1, 0), b->cols[0].data->values + 4);
    // The map is a local array that the column merely points to, so it is detached before the
    // batch is freed.
    b->cols[0].row_map = nullptr;
    bdta3_free2(&env, mo(), b);
}

// Three rows through the list {4, 0, 2} land in destination rows 10-12,
// each source row read through the source's map; the block copy (no list,
// no map) gives the same as the row-by-row copy.
TEST_F(BdtaCell, CopyThroughListAndMapAndAsBlocks)
{
    for (uint16_t type : kFixed) {
        SCOPED_TRACE(type);
        bdta3* src = make({type}, 6);
        // Column 0 takes the list copy and then the block copy; column 1 takes the row-by-row copy
        // that the block copy is compared with.
        bdta3* dst = make({type, type}, 16);
        for (int32_t r = 0; r < 6; r++) {
            dop_data c = sample(type, r + 1);
            ASSERT_EQ(src->cols[0].data->set(&env, mo(), &src->cols[0], r, &c), 0);
            // Rows 0 to 5 get the statuses 1, 0, 3, 4, 0, 6, a mix of NULL and other values that
            // the copy has to carry unchanged.
            src->cols[0].data->status[r] = static_cast<uint8_t>(r % 3 == 1 ? 0 : 1 + r);
        }
        uint16_t map[] = {5, 4, 3, 2, 1, 0};
        src->cols[0].row_map = map;
        const uint32_t list[] = {4, 0, 2};
        ASSERT_EQ(dst->cols[0].data->cpy(&env, mo(), &src->cols[0], 0, &dst->cols[0], 10, list, 3), 0);
        const bdta3_coldata* s = src->cols[0].data;
        const bdta3_coldata* d = dst->cols[0].data;
        const int16_t e = s->elem_size;
        for (uint32_t k = 0; k < 3; k++) {
            // The list is applied first and the map second: 4, 0, 2 become the physical rows 1, 5,
            // 3 with statuses 0, 6, 4. Physical row 1 is NULL, yet its element bytes are expected
            // to match as well.
            const uint32_t from = map[list[k]];
            EXPECT_EQ(d->status[10 + k], s->status[from]);
            EXPECT_EQ(memcmp(d->values + (10 + k) * e, s->values + from * e, e), 0);
        }
        src->cols[0].row_map = nullptr;
        // Block copy of rows 1-4 into rows 3-6, and the same row by row.
        ASSERT_EQ(dst->cols[0].data->cpy(&env, mo(), &src->cols[0], 1, &dst->cols[0], 3, nullptr, 4), 0);
        // The list itself names rows 1 to 4, so the source start is 0 in this call, whereas the
        // block copy passes 1 as its start.
        const uint32_t ident[] = {1, 2, 3, 4};
        ASSERT_EQ(dst->cols[1].data->cpy(&env, mo(), &src->cols[0], 0, &dst->cols[1], 3, ident, 4), 0);
        const bdta3_coldata* d1 = dst->cols[1].data;
        EXPECT_EQ(memcmp(d->status + 3, s->status + 1, 4), 0);
        EXPECT_EQ(memcmp(d1->status + 3, s->status + 1, 4), 0);
        EXPECT_EQ(memcmp(d->values + 3 * e, s->values + e, 4 * e), 0);
        EXPECT_EQ(memcmp(d1->values + 3 * e, s->values + e, 4 * e), 0);
        bdta3_free2(&env, mo(), src);
        bdta3_free2(&env, mo(), dst);
    }
}

TEST_F(BdtaCell, CopyOfDataWithoutValuesCarriesStatusesOnly)
{
    // These columns belong to no batch: each starts zeroed and gets its data directly, which is
    // why the data is also freed one by one at the end.
    bdta3_col src{}, dst{};
    ASSERT_EQ(bdta3_col_data_create_low(&env, mo(), &src, 41, 4), 0);
    ASSERT_EQ(bdta3_col_data_create_low(&env, mo(), &dst, 7, 4), 0);
    const uint8_t st[] = {1, 0, 5, 1};
    memcpy(src.data->status, st, 4);
    uint16_t map[] = {3, 2, 1, 0};
    src.row_map = map;
    ASSERT_EQ(bdta3_cpy_int(&env, mo(), &src, 0, &dst, 0, nullptr, 4), 0);
    // The map reverses the source, so {1, 0, 5, 1} arrives as {1, 5, 0, 1}.
    EXPECT_EQ(std::vector<uint8_t>(dst.data->status, dst.data->status + 4), (std::vector<uint8_t>{1, 5, 0, 1}));
    bdta3_coldata_free(&env, mo(), src.data, 0);
    bdta3_coldata_free(&env, mo(), dst.data, 0);
}

// Statuses 1 and 2 carry their bytes; 0 and the markers write no cell and
// clear the destination's all_not_null.
TEST_F(BdtaCell, StringCopyByStatus)
{
    bdta3* src = make({2}, 4);
    bdta3* dst = make({2}, 4);
    for (uint32_t r = 0; r < 3; r++) {
        ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &src->cols[0], r, "value  "), 0);
    }
    // Only the statuses change; the cells of rows 1 and 2 still hold "value  ". If the copy
    // ignored the status, that text would replace "old" in the destination.
    src->cols[0].data->status[1] = 0;
    src->cols[0].data->status[2] = 6;
    for (uint32_t r = 0; r < 3; r++) {
        ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &dst->cols[0], r, "old"), 0);
    }
    // Set to 1 beforehand so that the 0 expected after the copy proves the copy cleared it.
    dst->cols[0].all_not_null = 1;
    ASSERT_EQ(bdta3_cpy_str(&env, mo(), &src->cols[0], 0, &dst->cols[0], 0, nullptr, 3), 0);
    EXPECT_EQ(text(cell(dst, 0, 0)), "value  ");
    EXPECT_NE(cell(dst, 0, 0)->data, cell(src, 0, 0)->data); // copied into the destination's area
    EXPECT_EQ(text(cell(dst, 0, 1)), "old");
    EXPECT_EQ(text(cell(dst, 0, 2)), "old");
    EXPECT_EQ(std::vector<uint8_t>(dst->cols[0].data->status, dst->cols[0].data->status + 3),
              (std::vector<uint8_t>{1, 0, 6}));
    EXPECT_EQ(dst->cols[0].all_not_null, 0);
    // Status 2: an empty value, copied without room.
    dop_data two = blank_cell(2);
    ASSERT_EQ(bdta3_set_str(&env, mo(), &src->cols[0], 3, &two), 0);
    // The string area is marked full and further allocation fails, so a copy can succeed only if
    // it needs no space at all. The empty value passes; the seven characters of row 0 then give
    // -503.
    dst->cols[0].data->str_used = dst->cols[0].data->str_end;
    mem.fail = true;
    ASSERT_EQ(bdta3_cpy_fld_data(&env, mo(), &src->cols[0], 3, dst, 3, 0), 0);
    EXPECT_EQ(dst->cols[0].data->status[3], 2);
    EXPECT_EQ(cell(dst, 0, 3)->len, 0u);
    EXPECT_EQ(bdta3_cpy_fld_data(&env, mo(), &src->cols[0], 0, dst, 3, 0), -503);
    mem.fail = false;
    bdta3_free2(&env, mo(), src);
    bdta3_free2(&env, mo(), dst);
}

// 48 bytes read inline by every reader; 49 allocated by bdta3_get_str and
// pointed at by the reader without allocation.
TEST_F(BdtaCell, StringReadersInlineAllocatedOrInPlace)
{
    bdta3* b = make({2}, 2);
    // The two lengths sit on either side of the limit of the inline buffer: 48 characters still
    // fit, 49 do not.
    const std::string s48(48, 'm'), s49(49, 'n');
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[0], 0, s48.c_str()), 0);
    ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[0], 1, s49.c_str()), 0);
    dop_data out = blank_cell(0);
    // The string part must be initialised first, since the fill would otherwise leave meaningless
    // pointers and lengths in it.
    rvi::types::nstr_init(&out.str);
    const size_t live = mem.live_count();
    ASSERT_EQ(bdta3_get_str(&env, mo(), &b->cols[0], 0, &out), 0);
    EXPECT_EQ(out.str.data, out.str.buf);
    EXPECT_EQ(std::string(out.str.buf, out.str.len), s48);
    EXPECT_EQ(mem.live_count(), live);
    ASSERT_EQ(bdta3_get_str(&env, mo(), &b->cols[0], 1, &out), 0);
    EXPECT_EQ(mem.live_count(), live + 1);
    // The allocation is exactly the length of the text, with no room for a terminator, so the data
    // must be read by its length.
    EXPECT_EQ(mem.size_of(out.str.data), 49u);
    EXPECT_EQ(std::string(out.str.data, 49), s49);
    EXPECT_EQ(out.str.owner, nullptr);
    // The copy belongs to the caller, who gives it back here. The live count checked further down
    // relies on this.
    nstr_clear(&env, mo(), &out.str);

    dop_data in_place = blank_cell(0);
    rvi::types::nstr_init(&in_place.str);
    bdta3_get_fld_data2(&env, b, mo(), &in_place, 0, 0);
    EXPECT_EQ(in_place.str.data, in_place.str.buf);
    bdta3_col_get_fld_data2(&env, &b->cols[0], &in_place, 1);
    // The result points into the column's own string memory. It is valid only as long as the batch
    // keeps that string, and it is not cleared by the reader.
    EXPECT_EQ(in_place.str.data, cell(b, 0, 1)->data);
    EXPECT_EQ(in_place.str.len, 49u);
    EXPECT_EQ(mem.live_count(), live);
    // A NULL row: the status alone (and the owner cleared by the copying reader).
    b->cols[0].data->status[1] = 0;
    // A non-null owner is planted so that the nullptr expected below shows the reader reset it.
    out.str.owner = mo();
    ASSERT_EQ(bdta3_get_str(&env, mo(), &b->cols[0], 1, &out), 0);
    EXPECT_EQ(out.str.status, 0);
    EXPECT_EQ(out.str.owner, nullptr);
    // No memory for a long string: -503 pushed, the value NULL.
    b->cols[0].data->status[1] = 1;
    mem.fail = true;
    EXPECT_EQ(bdta3_get_str(&env, mo(), &b->cols[0], 1, &out), -503);
    EXPECT_EQ(top_name(), "bdta3_get_str");
    EXPECT_EQ(out.str.status, 0);
    EXPECT_EQ(out.str.len, 0u);
    mem.fail = false;
    bdta3_free2(&env, mo(), b);
}

TEST_F(BdtaCell, StringByMaximumLength)
{
    bdta3* b = make({2, 19}, 3);
    const std::string s100(100, 'w');
    for (uint16_t i = 0; i < 2; i++) {
        ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[i], 0, s100.c_str()), 0);
        ASSERT_EQ(bdta3_set_str_from_str(&env, mo(), &b->cols[i], 1, "short  "), 0);
    }
    nstr out;
    ASSERT_EQ(bdta3_get_str_data_with_max_len(&env, b, mo(), &out, 0, 0), &out);
    // For kind 2 a long string gets room for 32767 bytes whatever its length, here 100; for kind
    // 19 below the room is just the 100 bytes needed.
    EXPECT_EQ(mem.size_of(out.data), 32767u);
    EXPECT_EQ(std::string(out.data, out.len), s100);
    nstr_clear(&env, mo(), &out);
    ASSERT_EQ(bdta3_get_str_data_with_max_len(&env, b, mo(), &out, 0, 1), &out);
    EXPECT_EQ(mem.size_of(out.data), 100u);
    nstr_clear(&env, mo(), &out);
    ASSERT_EQ(bdta3_get_str_data_with_max_len(&env, b, mo(), &out, 1, 0), &out);
    EXPECT_EQ(out.data, out.buf);
    // Trailing blanks are counted apart from the text: the seven characters of "short  " give
    // length 5 and 2 blanks. The short value stays in the inline buffer although the column is of
    // kind 2.
    EXPECT_EQ(out.len, 5u);
    EXPECT_EQ(out.n_blanks, 2u);
    b->cols[0].data->status[2] = 0;
    // A NULL row still returns the address of the target, with status 0. A nullptr result, as in
    // the last call, means the memory could not be had.
    ASSERT_EQ(bdta3_get_str_data_with_max_len(&env, b, mo(), &out, 2, 0), &out);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.len, 0u);
    mem.fail = true;
    EXPECT_EQ(bdta3_get_str_data_with_max_len(&env, b, mo(), &out, 0, 0), nullptr);
    mem.fail = false;
    bdta3_free2(&env, mo(), b);
}

TEST_F(BdtaCell, DecimalOfBadLengthIsValidatedOnRead)
{
    global_calc_var.data_validate = 1;
    bdta3* b = make({9}, 1);
    dop_data c = sample(9, 1);
    c.status = 0;
    ASSERT_EQ(bdta3_set_dec(&env, mo(), &b->cols[0], 0, &c), 0);
    b->cols[0].data->status[0] = 1;
    // The length is written straight into the stored element, past the setter, so it is the read
    // that has to notice it.
    reinterpret_cast<xdec*>(b->cols[0].data->values)->len = 30;
    dop_data out = blank_cell(0);
    ASSERT_EQ(bdta3_get_dec(&env, mo(), &b->cols[0], 0, &out), 0);
    xdec zero;
    xdec_fill_zero(&zero);
    // The read reports success and delivers a decimal zero, byte for byte, in place of the damaged
    // value.
    EXPECT_EQ(memcmp(&out.dec.v, &zero, sizeof zero), 0);
    bdta3_free2(&env, mo(), b);
}

} // namespace rvi_t_bdta3_cell_test
