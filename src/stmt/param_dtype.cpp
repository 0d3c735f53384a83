// The wire type of a bound parameter, from the SQL type declared on its IPD record.

#include "stmt/param_dtype.h"

#include "rvi.h"
#include "rvi/rvi_hhead.h"
#include "stmt/obj_desc.h"
#include "stmt/obj_desc_ops.h"
#include "stmt/obj_type.h"

namespace {

// Interval kind of the declared interval types 100..112.
constexpr int8_t kIntervalKind[13] = {0, 2, 3, 7, 10, 12, 1, 4, 5, 6, 8, 9, 11};

// For the other interval types the caller packs 0 as the fraction digits, whatever precision the
// descriptor record holds.
bool has_frac_seconds(int32_t sql)
{
    return sql == 105 || sql == 109 || sql == 111 || sql == 112;
}

// Leaves out->cls alone, so the caller must have cleared it first; len is narrowed to 32 bits
// without a range check.
void set(dtype_info* out, int32_t type, int64_t len, int32_t scale)
{
    out->type = type;
    out->len = static_cast<int32_t>(len);
    out->scale = scale;
}

} // namespace

extern "C" int32_t rvi_set_dtype_info(dtype_info* out, const ad_rec* apd, const ipd_rec* ipd)
{
    // Cleared before the switch because set() never writes it; only the object types put a tree
    // back, by copying the whole dtype_info.
    out->cls = nullptr;
    const desc_type_info& t = ipd->type;
    const int32_t sql = t.concise;
    const int32_t frac = t.precision;
    switch (sql) {
    case 1:
        set(out, DT_CHAR, static_cast<int64_t>(t.length), 0);
        return 0;
    case DT_VARCHAR:
    case DT_BINARY:
    case DT_VARBINARY:
        set(out, sql, static_cast<int64_t>(t.length), 0);
        return 0;
    case DT_BIT:
    case DT_BOOLEAN:
        set(out, sql, 1, 0);
        return 0;
    case DT_TINYINT:
    case DT_BIGINT:
        set(out, sql, 0, 0);
        return 0;
    case DT_SMALLINT:
        set(out, sql, 2, 0);
        return 0;
    case DT_INT:
        set(out, sql, 4, 0);
        return 0;
    case DT_DEC:
        set(out, DT_DEC, t.precision, t.scale);
        return 0;
    case DT_REAL:
        set(out, sql, 4, 0);
        return 0;
    case DT_DOUBLE:
        set(out, sql, 8, 0);
        return 0;
    case DT_BLOB:
    case DT_CLOB:
        set(out, sql, 2147483647, 0);
        return 0;
    case DT_DATE:
        set(out, sql, 3, 0);
        return 0;
    case DT_TIME:
        set(out, sql, 5, frac);
        return 0;
    case DT_DATETIME:
        // The fraction digits choose the wire type as well as the scale: 6 gives DT_DATETIME in 8
        // bytes, 7 gives DT_DATETIME2 in 9.
        if (frac >= 7)
            set(out, DT_DATETIME2, 9, frac);
        else
            set(out, DT_DATETIME, 8, frac);
        return 0;
    case DT_TIME_TZ:
        set(out, sql, 7, frac);
        return 0;
    case DT_DATETIME_TZ:
        // The same boundary as for DT_DATETIME: 7 digits or more take the wider type.
        if (frac > 6)
            set(out, DT_DATETIME2_TZ, 11, frac);
        else
            set(out, DT_DATETIME_TZ, 10, frac);
        return 0;
    case RVI_SQLTYPE_CLASS:
    case RVI_SQLTYPE_RECORD:
    case RVI_SQLTYPE_ARRAY:
    case RVI_SQLTYPE_SARRAY: {
        // An object type is the one of the object descriptor the application set on the
        // parameter's application record (field 10001); its tree is lent, not copied.
        const void* d = apd != nullptr ? apd->obj_desc : nullptr;
        // The order matters: the handle's magic is checked before it is used as an obj_desc, and
        // the descriptor is known not to be gone before its type is read.
        if (d == nullptr || hhead_magic_valid(d, RVSQL_HANDLE_OBJDESC) == 0)
            return RVI_ERR_OBJECT_DESC_UNASSIGNED;
        if (rvi_obj_desc_gone(static_cast<const obj_desc*>(d)) != 0)
            return RVI_ERR_OBJECT_DESCRIPTOR;
        const type_desc* t = static_cast<const obj_desc*>(d)->type;
        if (t == nullptr || rvi_type_obj_kind(t) == 0)
            return RVI_ERR_OBJECT_DESC_UNASSIGNED;
        *out = t->dt;
        return 0;
    }
    case DT_ROWID:
        set(out, sql, 12, 0);
        return 0;
    case DT_UNKNOWN:
        set(out, sql, 32767, 0);
        return 0;
    case RVI_SQLTYPE_RESULT_SET:
        set(out, 120, static_cast<int64_t>(t.length), 0);
        return 0;
    case RVI_SQLTYPE_BFILE:
        set(out, DT_VARCHAR, 512, 6);
        return 0;
    default:
        break;
    }
    // This range is what keeps the index into the 13 entries of kIntervalKind within 0 to 12.
    if (sql >= 100 && sql <= 112) {
        int32_t kind = kIntervalKind[sql - 100];
        // Kind goes above the low byte, leading precision in bits 4 to 7, fraction digits in bits
        // 0 to 3; the masks stop an oversized precision from spilling into its neighbour. Type 109
        // with leading precision 2 and 6 fraction digits gives 6 * 256 + 2 * 16 + 6 = 1574.
        int32_t word = kind * 256 + (t.dt_precision & 0xF) * 16 + (has_frac_seconds(sql) ? (frac & 0xF) : 0);
        // These three are the types of kinds 0, 2 and 1.
        bool ym = sql == 100 || sql == 101 || sql == 106;
        set(out, ym ? DT_INTERVAL_YM : DT_INTERVAL_DT, ym ? 12 : 24, word);
        return 0;
    }
    return RVI_ERR_DATABASE_TYPE;
}
