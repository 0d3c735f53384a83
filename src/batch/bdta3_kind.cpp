// Storage kinds of the type ids and their rows of column functions (see
// bdta3_internal.h).  Column data takes its four functions from these rows,
// and an attached column is checked against them.
#include "batch/bdta3_internal.h"

#include "batch/bdta3_cell.h"
#include "types/ntype.h"

namespace rvi::batch {

namespace {

// In the order of Kind.
const KindRow kRows[] = {
    {nullptr, nullptr, nullptr, nullptr, 0},
    {bdta3_get_str, bdta3_set_str, bdta3_cpy_str, bdta3_ptr_str, 16},
    {bdta3_get_int, bdta3_set_int, bdta3_cpy_int, bdta3_ptr_int, 4},
    {bdta3_get_int64, bdta3_set_int64, bdta3_cpy_int64, bdta3_ptr_int64, 8},
    {bdta3_get_dec, bdta3_set_dec, bdta3_cpy_dec, bdta3_ptr_dec, 30},
    {bdta3_get_float, bdta3_set_float, bdta3_cpy_float, bdta3_ptr_float, 4},
    {bdta3_get_double, bdta3_set_double, bdta3_cpy_double, bdta3_ptr_double, 8},
    {bdta3_get_datetime, bdta3_set_datetime, bdta3_cpy_datetime, bdta3_ptr_datetime, 13},
    {bdta3_get_ivym, bdta3_set_ivym, bdta3_cpy_ivym, bdta3_ptr_ivym, 12},
    {bdta3_get_ivdt, bdta3_set_ivdt, bdta3_cpy_ivdt, bdta3_ptr_ivdt, 24},
    {bdta3_get_rowid, bdta3_set_rowid, bdta3_cpy_rowid, bdta3_ptr_rowid, 16},
    {bdta3_get_bt_p, bdta3_set_bt_p, bdta3_cpy_bt_p, bdta3_ptr_bt_p, 6},
    {bdta3_get_mvcc, bdta3_set_mvcc, bdta3_cpy_mvcc, bdta3_ptr_mvcc, 32},
};
// The table is indexed by the number of the kind, so a Kind added without a row stops the build
// here. Only the count is checked: two rows swapped would still compile and give a column the
// wrong functions.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == static_cast<size_t>(Kind::mvcc) + 1);

} // namespace

Kind kind_of(uint16_t type)
{
    switch (type) {
    // BLOB and TEXT share the string cell, but its data is a LOB handle, so the record writer
    // tests for them before it treats the bytes as text.
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_BLOB: case NTYPE_BINARY:
    case NTYPE_VARBINARY: case NTYPE_TEXT:
        return Kind::str;
    // Narrow integers take a whole four-byte element too; NTYPE_NULL gets real storage here, not
    // Kind::none.
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BOOLEAN: case NTYPE_NULL:
        return Kind::i32;
    case NTYPE_BIGINT:
        return Kind::i64;
    // One element form in the batch, though in a plain record field only NTYPE_DEC carries a
    // length head.
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        return Kind::dec;
    case NTYPE_REAL:
        return Kind::f32;
    case NTYPE_DOUBLE:
        return Kind::f64;
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ:
    case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ:
        return Kind::dt;
    case NTYPE_IVYM:
        return Kind::ivym;
    case NTYPE_IVDT:
        return Kind::ivdt;
    case NTYPE_ROWID:
        return Kind::rowid;
    case NTYPE_BTR_POINTER:
        return Kind::btp;
    case NTYPE_MVCC:
        return Kind::mvcc;
    // Row 0 has null functions and size 0, so a caller must rule this kind out before calling
    // through its row.
    default:
        return Kind::none;
    }
}

const KindRow& kind_row(Kind k)
{
    // No range check: Kind::dec is 4 and picks kRows[4], the 30-byte row.
    return kRows[static_cast<size_t>(k)];
}

} // namespace rvi::batch
