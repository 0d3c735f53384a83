// Application values toward the server: the dispatcher and its table.

#include "conv/ctype2dtype.h"

#include "conv/c2d_char.h"
#include "conv/c2d_int.h"

#include <string.h>

namespace {

// Converters of a BFILE column, which never goes through the table: one for its text (C type
// 0), one for a BFILE handle (C types 30 and 1002).  None yet: such a column converts nothing.
constexpr c2d_conv_fn kBfileFromText = nullptr;
constexpr c2d_conv_fn kBfileFromHandle = nullptr;

// The bytes a value of the default C type is read at, by class: the width of the fixed type
// that class reads it as (bit, 8-bit, 16-bit, 32-bit, 64-bit integers, float, double, the
// 32-bit integer of BOOLEAN, date, time, timestamp, interval structure); 0 where it is read as
// text or bytes of its own length.
constexpr uint8_t kDefaultWidth[CONV_CLASS_COLS] = {
    0, 0, 0, 1, 0, 1, 2, 4, 8, 0, 4, 8, 0, 4, 6, 6, 16, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0, 0,
};

} // namespace

extern "C" {

#define NONE nullptr

// Columns are the client type classes: 0 CHAR, 1 CHAR unpadded, 2 VARCHAR, 3 BIT, 4 none,
// 5 TINYINT, 6 SMALLINT, 7 INTEGER, 8 BIGINT, 9 DEC, 10 REAL, 11 DOUBLE, 12 BLOB, 13 BOOLEAN,
// 14 DATE, 15 TIME, 16 TIMESTAMP, 17 BINARY, 18 VARBINARY, 19 TEXT, 20 INTERVAL YEAR TO MONTH,
// 21 INTERVAL DAY TO SECOND, 22 TIME WITH TIME ZONE, 23 TIMESTAMP WITH TIME ZONE, 24 class,
// 25 record, 26 array, 27 static array, 28 ROWID.  Each row holds ten, ten and nine columns.
// clang-format off
// The thirteen interval C types share one row: text targets only.
#define INTERVAL_ROW                                                                                          \
    rvi_cinterval2dchr, rvi_cinterval2dchr, rvi_cinterval2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,    \
        NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cinterval2dtext, NONE, NONE, NONE, NONE,  \
        NONE, NONE, NONE, NONE, NONE,

const c2d_conv_fn c2d_map[CONV_CTYPE_ROWS * CONV_CLASS_COLS] = {
    /* 0 char */
    rvi_cchr2dchr, rvi_cchr2dchr, rvi_cchr2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cchr2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 1 signed 16-bit */
    rvi_csshort2dchr, rvi_csshort2dchr, rvi_csshort2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_csshort2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 2 unsigned 16-bit */
    rvi_cushort2dchr, rvi_cushort2dchr, rvi_cushort2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cushott2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 3 signed 32-bit */
    rvi_cslong2dchr, rvi_cslong2dchr, rvi_cslong2dvchr, NONE, NONE, NONE, NONE, rvi_cslong2dint, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cslong2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 4 unsigned 32-bit */
    rvi_culong2dchr, rvi_culong2dchr, rvi_culong2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_culong2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 5 float */
    rvi_cfloat2dchr, rvi_cfloat2dchr, rvi_cfloat2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cfloat2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 6 double */
    rvi_cdoub2dchr, rvi_cdoub2dchr, rvi_cdoub2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cdoub2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 7 bit */
    rvi_cbit2dchr, rvi_cbit2dchr, rvi_cbit2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cbit2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 8 signed 8-bit */
    rvi_cstint2dchr, rvi_cstint2dchr, rvi_cstint2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cstint2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 9 unsigned 8-bit */
    rvi_cutint2dchr, rvi_cutint2dchr, rvi_cutint2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cutint2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 10 signed 64-bit */
    rvi_csbint2dchr, rvi_csbint2dchr, rvi_csbint2dvchr, NONE, NONE, NONE, NONE, NONE, rvi_csbint2dint64, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_csbint2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 11 unsigned 64-bit */
    rvi_cubint2dchr, rvi_cubint2dchr, rvi_cubint2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cubint2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 12 binary */
    rvi_cbin2dchr, rvi_cbin2dchr, rvi_cbin2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cbin2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 13 date */
    rvi_cdate2dchr, rvi_cdate2dchr, rvi_cdate2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cdate2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 14 time */
    rvi_ctm2dchr, rvi_ctm2dchr, rvi_ctm2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_ctm2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 15 timestamp */
    rvi_ctmsp2dchr, rvi_ctmsp2dchr, rvi_ctmsp2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_ctmsp2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 16 NUMERIC */
    rvi_cnum2dchr, rvi_cnum2dchr, rvi_cnum2dvchr, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cnum2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 17 interval YEAR */
    INTERVAL_ROW
    /* 18 interval MONTH */
    INTERVAL_ROW
    /* 19 interval DAY */
    INTERVAL_ROW
    /* 20 interval HOUR */
    INTERVAL_ROW
    /* 21 interval MINUTE */
    INTERVAL_ROW
    /* 22 interval SECOND */
    INTERVAL_ROW
    /* 23 interval YEAR TO MONTH */
    INTERVAL_ROW
    /* 24 interval DAY TO HOUR */
    INTERVAL_ROW
    /* 25 interval DAY TO MINUTE */
    INTERVAL_ROW
    /* 26 interval DAY TO SECOND */
    INTERVAL_ROW
    /* 27 interval HOUR TO MINUTE */
    INTERVAL_ROW
    /* 28 interval HOUR TO SECOND */
    INTERVAL_ROW
    /* 29 interval MINUTE TO SECOND */
    INTERVAL_ROW
    /* 30 default */
    rvi_cchr2dchr, rvi_cchr2dchr, rvi_cchr2dvchr, NONE, NONE, NONE, NONE, rvi_cslong2dint, rvi_csbint2dint64, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, rvi_cchr2dtext,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 31 class */
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 32 record */
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 33 array */
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    /* 34 static array */
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
};
// clang-format on

#undef NONE
#undef INTERVAL_ROW

int32_t rvi_ctype2dtype(void* src, int64_t src_len, int16_t ctype, void* dst, uint64_t dst_cap,
                        const dtype_info* dt, rvi_zone_info* ctx, uint64_t* out_len, uint64_t* out_chars,
                        uint64_t* out_bytes)
{
    if (out_len == nullptr || out_chars == nullptr || out_bytes == nullptr || dt == nullptr || ctx == nullptr)
        return RVI_ERR_NULL_POINTER;
    *out_len = 0;
    *out_chars = 0;
    *out_bytes = 0;
    if (src == nullptr && src_len > 0)
        return RVI_ERR_STRING_LENGTH;
    if (!rvi_is_valid_c_type(ctype))
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    c2d_conv_fn fn;
    if (rvi_dtype_is_bfile(dt)) {
        // The length rules do not apply here: BFILE text always comes with its length.
        if (ctype == RVSQL_C_CHAR)
            fn = kBfileFromText;
        else if (ctype == RVSQL_C_DEFAULT || ctype == RVSQL_C_BFILE)
            fn = kBfileFromHandle;
        else
            fn = nullptr;
    } else {
        // A C type without a row converts nothing; it is refused before its buffer is
        // measured, which for an unknown type could read past the application's value.
        if (ctype < 0 || ctype >= CONV_CTYPE_ROWS)
            return RVI_ERR_TYPE_NOT_CONVERTIBLE;
        if (!rvi_ctype_is_fix_len(ctype)) {
            if (src_len == RVSQL_NTS)
                src_len = src == nullptr ? 0 : static_cast<int64_t>(strlen(static_cast<const char*>(src)));
            else if (src_len < 0)
                return RVI_ERR_STRING_LENGTH;
            if (src_len == 0) {
                // The empty value: NULL toward a fixed-width type, empty text otherwise.
                if (rvi_dtype_is_fix_len(dt->type))
                    return RVI_WARN_EMPTY_STRING_CAST;
                if (!rvi_dtype_is_obj_low(dt->type))
                    return RVI_WARN_SUCCESS;
            }
        } else if (src == nullptr) {
            // A fixed-width value is always read: it needs its bytes.
            return RVI_ERR_STRING_LENGTH;
        }
        const int32_t cls = rvi_get_client_dtype(dt->type);
        if (cls < 0 || cls >= CONV_CLASS_COLS)
            return RVI_ERR_TYPE_NOT_CONVERTIBLE;
        fn = c2d_map[ctype * CONV_CLASS_COLS + cls];
        // The default type is read at the width of the type its class implies: a shorter value
        // would be read past its end.
        if (fn != nullptr && ctype == RVSQL_C_DEFAULT && src_len < kDefaultWidth[cls])
            return RVI_ERR_STRING_LENGTH;
    }
    if (fn == nullptr)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    if (dst == nullptr)
        return RVI_ERR_NULL_POINTER;
    return fn(src, src_len, dst, dst_cap, dt, ctx, out_len, out_chars, out_bytes);
}

} // extern "C"
