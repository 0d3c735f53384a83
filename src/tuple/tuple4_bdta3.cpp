// Batches from record layouts and tuples (see tuple4_bdta3.h).
#include "tuple/tuple4_bdta3.h"

#include <vector>

#include "batch/bdta3_cell.h"
#include "types/dta_err.h"

using rvi::types::dta_push;

namespace {

// Turns a record layout into an empty batch and copies tuples into batch rows. Creation lists the
// column types in record field order and appends the hidden columns its caller names. The row
// calls store cell i of the tuple in column i, shifted by a starting column in the _ex forms, so
// the tuple's cells must come in the order of the batch's columns. Storing goes through
// bdta3_put_fld_data, whose negative codes are passed on through dta_push under the name of the
// public call. The plain calls also count the row in n_rows, while the _ex forms leave that to
// their caller.
bdta3* create(exec_env* env, rt_memobj* mo, const bdta3_rec_layout* lay, std::initializer_list<uint16_t> extra)
{
    const uint16_t F = lay->n_flds;
    std::vector<uint16_t> types;
    types.reserve(F + extra.size());
    // Field i holds column fld_map[i], so the types follow the stored order and not the order of
    // the column descriptors.
    for (uint16_t i = 0; i < F; i++)
        types.push_back(lay->flds[lay->fld_map[i]].type.type);
    types.insert(types.end(), extra);
    // The count in 16 bits, as the layout's own: 65,535 fields and one
    // hidden column give a batch without columns.
    const auto n = static_cast<uint16_t>(F + extra.size());
    return bdta3_create(env, mo, n, types.data());
}

// The user cells into columns first onward: 0 or the set's code (not pushed).
int32_t user_cells(exec_env* env, rt_memobj* mo, const tuple4* tp, bdta3* batch, uint32_t row, uint16_t first)
{
    // Stops before the two system cells. Adding 2 to i, rather than subtracting it from the count,
    // keeps the loop empty for a tuple of fewer than 2 cells.
    for (uint32_t i = 0; i + 2 < tp->n; i++) {
        const int32_t rc = bdta3_put_fld_data(env, batch, tp->cells[i], mo, row, static_cast<uint16_t>(first + i));
        if (rc < 0)
            return rc;
    }
    return 0;
}

int32_t put_rowid(exec_env* env, rt_memobj* mo, const tuple4* tp, bdta3* batch, uint32_t row, uint16_t col)
{
    // The value goes through a local cell so that its status can be forced without changing the
    // tuple's own ROWID cell.
    dop_data r{};
    r.rowid.status = DOP_VALUE; // a value even for a NULL ROWID cell
    r.rowid.v = tp->cells[tp->n - 1]->rowid.v;
    return bdta3_put_fld_data(env, batch, &r, mo, row, col);
}

} // namespace

extern "C" {

bdta3* bdta3_create_by_desc(exec_env* env, rt_memobj* mo, const bdta3_rec_layout* lay)
{
    return create(env, mo, lay, {});
}

bdta3* bdta3_create_by_desc_with_rowid(exec_env* env, rt_memobj* mo, const bdta3_rec_layout* lay)
{
    return create(env, mo, lay, {NTYPE_ROWID});
}

bdta3* bdta3_create_by_desc_with_trxid_rowid(exec_env* env, rt_memobj* mo, const bdta3_rec_layout* lay)
{
    // The order matters: bdta3_assign_one_row_by_tuple_ex writes the transaction id first and the
    // ROWID after it. With 3 fields they are columns 3 and 4.
    return create(env, mo, lay, {NTYPE_BIGINT, NTYPE_ROWID});
}

bdta3* bdta3_create_by_desc_with_raftid(exec_env* env, rt_memobj* mo, const bdta3_rec_layout* lay)
{
    return create(env, mo, lay, {NTYPE_INT});
}

int32_t bdta3_assign_one_row_by_tuple(exec_env* env, rt_memobj* mo, const tuple4* tp, bdta3* batch, uint32_t row)
{
    if (const int32_t rc = user_cells(env, mo, tp, batch, row, 0); rc < 0)
        return dta_push(env, rc, "bdta3_assign_one_row_by_tuple");
    // Reached only when all cells were stored, so a failed row is not counted. The count goes up
    // by one whatever the row number is, so storing the same row twice counts it twice.
    batch->n_rows++;
    return 0;
}

int32_t bdta3_assign_one_row_by_tuple_with_rowid(exec_env* env, rt_memobj* mo, const tuple4* tp, bdta3* batch,
                                                 uint32_t row)
{
    static const char kName[] = "bdta3_assign_one_row_by_tuple_with_rowid";
    // The inner call already counts the row, so it must not be counted again here.
    if (const int32_t rc = bdta3_assign_one_row_by_tuple(env, mo, tp, batch, row); rc < 0)
        return dta_push(env, rc, kName);
    // The ROWID goes right behind the user columns: a tuple of 5 cells has 3 of them, in columns 0
    // to 2, and its ROWID lands in column 3.
    if (const int32_t rc = put_rowid(env, mo, tp, batch, row, static_cast<uint16_t>(tp->n - 2)); rc < 0)
        return dta_push(env, rc, kName);
    return 0;
}

int32_t bdta3_assign_one_row_by_tuple_with_trxid_rowid(exec_env* env, rt_memobj* mo, const tuple4* tp,
                                                       bdta3* batch, uint32_t row)
{
    // Runs over the system cells too and hands them on as they stand: the version cell is not
    // reduced to one transaction id, and a NULL ROWID is not turned into a value, as the _ex form
    // does.
    for (uint32_t i = 0; i < tp->n; i++) {
        const int32_t rc = bdta3_put_fld_data(env, batch, tp->cells[i], mo, row, static_cast<uint16_t>(i));
        if (rc < 0)
            return dta_push(env, rc, "bdta3_assign_one_row_by_tuple_with_trxid_rowid");
    }
    batch->n_rows++;
    return 0;
}

// Needs a tuple with at least its two system cells. With 5 cells and first = 2 the user cells go
// to columns 2 to 4, the transaction id to 5 and the ROWID to 6. The row count is not raised.
int32_t bdta3_assign_one_row_by_tuple_ex(exec_env* env, rt_memobj* mo, const tuple4* tp,
                                         const bdta3_rec_layout* lay, bdta3* batch, uint32_t row, uint16_t first)
{
    static const char kName[] = "bdta3_assign_one_row_by_tuple_ex";
    if (const int32_t rc = user_cells(env, mo, tp, batch, row, first); rc < 0)
        return dta_push(env, rc, kName);
    const dop_mvcc& m = tp->cells[tp->n - 2]->mvcc;
    dop_data t{};
    t.l.status = DOP_VALUE;
    // The layout's flag chooses which of the version cell's two transaction ids is stored; it is
    // always written as a value, never as NULL.
    t.l.v = static_cast<int64_t>(lay->mvcc_flag != 0 ? m.trx2 : m.trx1);
    if (const int32_t rc = bdta3_put_fld_data(env, batch, &t, mo, row, static_cast<uint16_t>(first + tp->n - 2));
        rc < 0)
        return dta_push(env, rc, kName);
    if (const int32_t rc = put_rowid(env, mo, tp, batch, row, static_cast<uint16_t>(first + tp->n - 1)); rc < 0)
        return dta_push(env, rc, kName);
    return 0;
}

// Same as bdta3_assign_one_row_by_tuple, including the raised row count.
int32_t bdta3_fill_from_tuple(exec_env* env, rt_memobj* mo, const tuple4* tp, bdta3* batch, uint32_t row)
{
    return bdta3_assign_one_row_by_tuple(env, mo, tp, batch, row);
}

// Same as bdta3_assign_one_row_by_tuple_ex, so the caller still has to raise the row count itself.
int32_t bdta3_fill_from_tuple_ex(exec_env* env, rt_memobj* mo, const tuple4* tp, const bdta3_rec_layout* lay,
                                 bdta3* batch, uint32_t row, uint16_t first)
{
    return bdta3_assign_one_row_by_tuple_ex(env, mo, tp, lay, batch, row, first);
}

} // extern "C"
