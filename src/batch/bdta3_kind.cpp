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
    {nullptr, bdta3_set_str, nullptr, nullptr, 16},
    {nullptr, bdta3_set_int, nullptr, nullptr, 4},
    {nullptr, bdta3_set_int64, nullptr, nullptr, 8},
    {nullptr, bdta3_set_dec, nullptr, nullptr, 30},
    {nullptr, bdta3_set_float, nullptr, nullptr, 4},
    {nullptr, bdta3_set_double, nullptr, nullptr, 8},
    {nullptr, bdta3_set_datetime, nullptr, nullptr, 13},
    {nullptr, bdta3_set_ivym, nullptr, nullptr, 12},
    {nullptr, bdta3_set_ivdt, nullptr, nullptr, 24},
    {nullptr, bdta3_set_rowid, nullptr, nullptr, 16},
    {nullptr, bdta3_set_bt_p, nullptr, nullptr, 6},
    {nullptr, bdta3_set_mvcc, nullptr, nullptr, 32},
};
static_assert(sizeof(kRows) / sizeof(kRows[0]) == static_cast<size_t>(Kind::mvcc) + 1);

} // namespace

Kind kind_of(uint16_t type)
{
    switch (type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_BLOB: case NTYPE_BINARY:
    case NTYPE_VARBINARY: case NTYPE_TEXT:
        return Kind::str;
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BOOLEAN: case NTYPE_NULL:
        return Kind::i32;
    case NTYPE_BIGINT:
        return Kind::i64;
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
    default:
        return Kind::none;
    }
}

const KindRow& kind_row(Kind k)
{
    return kRows[static_cast<size_t>(k)];
}

} // namespace rvi::batch
