// Type helpers: constant tables between server types, application types and descriptor
// types.

#include "conv/rvi_types.h"

#include <stddef.h>

namespace {

// Translates type numbers between server, application and descriptor numbering and derives the
// sizes reported for a column. Everything rests on constant tables and switches, so calls are
// independent of each other. An interval's scale is a packed word that is split first, and its
// kind then selects a table row for code and sizes. The descriptor routine builds on the column
// size routine for dates, times and intervals, so a change there shows in both. Numbers outside a
// table are caught before indexing and get a fallback value.
constexpr int32_t kIntervalKinds = 13;

// Per interval kind (0 YEAR, 1 YEAR TO MONTH, 2 MONTH, 3 DAY, 4 DAY TO HOUR, 5 DAY TO MINUTE,
// 6 DAY TO SECOND, 7 HOUR, 8 HOUR TO MINUTE, 9 HOUR TO SECOND, 10 MINUTE, 11 MINUTE TO SECOND,
// 12 SECOND): the interval code (1..13), the column size beyond the leading precision
// without a fraction, and for the kinds with seconds with one (the fraction's digits are
// added), and the display size.  Concise type = code + 99, application type = code + 16.
struct IntervalRow {
    // The row index is the kind, not this code: DAY TO SECOND is kind 6 but code 10.
    uint8_t code;
    uint8_t size_plain;
    uint8_t size_frac; // 0: the kind has no seconds
    uint8_t display;
};
constexpr IntervalRow kIntervalRows[kIntervalKinds] = {
    {1, 0, 0, 28}, {7, 3, 0, 40},   {2, 0, 0, 29}, {3, 0, 0, 27},  {8, 3, 0, 30},
    {9, 6, 0, 43}, {10, 9, 10, 56}, {4, 0, 0, 28}, {11, 3, 0, 41}, {12, 6, 7, 54},
    {5, 0, 0, 30}, {13, 3, 4, 53},  {6, 0, 1, 33},
};
constexpr int32_t kIntervalBadKindSize = 27; // column and display size of a kind above 12

struct TypeWord {
    int32_t kind;
    int32_t lead;
    int32_t frac;
};

// Bits 8 to 15 hold the kind, bits 4 to 7 the leading precision and bits 0 to 3 the fraction
// digits; higher bits are ignored. 0x626 is kind 6 with 2 leading digits and 6 fraction digits.
TypeWord type_word(int32_t w)
{
    return {(w >> 8) & 0xFF, (w >> 4) & 0xF, w & 0xF};
}

// The kind field can hold up to 255 while the table has 13 rows, so callers must handle a null
// result.
const IntervalRow* interval_row(int32_t kind)
{
    return kind >= 0 && kind < kIntervalKinds ? &kIntervalRows[kind] : nullptr;
}

constexpr int32_t kTsFracMask = 0xFFF; // TIMESTAMP scale words carry flags above bit 11

// Per server type 0..28 of the type ranges: searchability for the column attribute.
constexpr uint8_t kSearch[29] = {3, 3, 3, 2, 3, 2, 2, 2, 2, 2, 2, 2, 0, 3, 2,
                                 2, 2, 2, 2, 1, 2, 2, 2, 2, 3, 3, 2, 2, 2};

// Default server or concise type of application types 0..34.
constexpr int16_t kCtypeToDtype[35] = {2,   6,   6,   7,   7,   10,  11,  3,   5,   5,   8,   8,
                                       17,  14,  15,  16,  9,   100, 101, 102, 103, 104, 105, 106,
                                       107, 108, 109, 110, 111, 112, 54,  24,  25,  26,  27};

// Natural application type of server or concise types 0..27 (intervals 20 and 21 go by their
// kind; 24..27 are read as object concise types).
constexpr int8_t kDtypeToCtype[28] = {0,  0,  0,  7,  0,  8, 1,  3,  10, 16, 5,  6,  12, 0,
                                      13, 14, 15, 12, 12, 0, -1, -1, 0,  0,  31, 32, 33, 34};

// Server types of a fixed width (0..28).
constexpr uint8_t kDtypeFix[29] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1,
                                   1, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1, 1};

// Indexed by leading precision: from 1 on, entry n is the largest number of n digits. Nine digits
// is the last step whose limit fits in 32 bits.
constexpr int32_t kIntvMaxLead[10] = {1, 9, 99, 999, 9999, 99999, 999999, 9999999, 99999999, 999999999};
constexpr int32_t kIntvMinLead[10] = {1,      -9,      -99,      -999,      -9999,
                                      -99999, -999999, -9999999, -99999999, -999999999};

// Only the two timestamp types carry flags in the scale, so only they are masked: 0x1006 gives 6
// digits. Other types return the scale as it is.
int32_t date_frac(const dtype_info* dt)
{
    return dt->type == DT_DATETIME || dt->type == DT_DATETIME2 ? dt->scale & kTsFracMask : dt->scale;
}

// A BLOB column doubles as an object column, and this one scale value tells the two apart.
bool is_blob_obj(const dtype_info* dt)
{
    return dt->type == DT_BLOB && dt->scale == RVI_BLOB_OBJ_SCALE;
}

// Precision and scale are narrowed to 16 bits, while length and octet_length are stored with 64.
// Clearing dt_precision means that a caller with a leading precision must set it after this call.
void fill(desc_type_info* o, int32_t verbose, int32_t concise, int32_t code, int64_t prec, int32_t scale,
          int64_t length, int64_t octet)
{
    o->type = static_cast<int16_t>(verbose);
    o->concise = static_cast<int16_t>(concise);
    o->dt_code = static_cast<int16_t>(code);
    o->precision = static_cast<int16_t>(prec);
    o->scale = static_cast<int16_t>(scale);
    o->length = static_cast<uint64_t>(length);
    o->octet_length = static_cast<uint64_t>(octet);
    o->dt_precision = 0;
}

} // namespace

extern "C" {

int64_t rvi_get_column_size_by_dtype(const dtype_info* dt)
{
    switch (dt->type) {
    case DT_BIT:
        return 1;
    case DT_TINYINT:
        return 3;
    case DT_SMALLINT:
        return 5;
    case DT_INT:
    case DT_DATE:
        return 10;
    case DT_BIGINT:
        return 19;
    case DT_REAL:
        return 14;
    case DT_DOUBLE:
        return 53;
    // Without a fraction the size is that of "12:34:56", 8 characters. A fraction adds the point
    // and its digits, so 3 digits give 12. Timestamps follow the same rule from 19.
    case DT_TIME: {
        int32_t f = date_frac(dt);
        return f != 0 ? 9 + f : 8;
    }
    case DT_DATETIME:
    case DT_DATETIME2: {
        int32_t f = date_frac(dt);
        return f != 0 ? 20 + f : 19;
    }
    case DT_INTERVAL_YM:
    case DT_INTERVAL_DT: {
        TypeWord w = type_word(dt->scale);
        const IntervalRow* r = interval_row(w.kind);
        if (r == nullptr)
            return kIntervalBadKindSize;
        // DAY TO SECOND with 2 leading and 6 fraction digits gives 2 + 10 + 6 = 18, the length of
        // "12 04:05:06.123456". Without a fraction it is 2 + 9 = 11. A fraction in the word of a
        // kind without seconds is ignored.
        return w.lead + (w.frac != 0 && r->size_frac != 0 ? r->size_frac + w.frac : r->size_plain);
    }
    case DT_TIME_TZ:
        return 27;
    case DT_DATETIME_TZ:
    case DT_DATETIME2_TZ:
        return 36;
    case DT_ROWID:
        return 12;
    default:
        return dt->len;
    }
}

int64_t rvi_get_column_display_size_by_dtype(const dtype_info* dt, int32_t dec2doub)
{
    // The integer types show one character more than their column size, which leaves room for a
    // sign.
    switch (dt->type) {
    case DT_BIT:
        return 1;
    case DT_TINYINT:
        return 4;
    case DT_SMALLINT:
        return 6;
    case DT_INT:
        return 11;
    case DT_BIGINT:
        return 20;
    case DT_DEC:
        // A decimal with neither length nor scale is shown as a double when dec2doub is 1, hence
        // the same 54 as DT_DOUBLE. Otherwise a set length gains 2 for sign and point, so length
        // 10 gives 12.
        if (dt->len == 0 && dt->scale == 0)
            return dec2doub == 1 ? 54 : 42;
        return dt->scale == RVI_DEC_FLOAT_SCALE ? 42 : dt->len + 2;
    case DT_REAL:
    case DT_DOUBLE:
        return 54;
    case DT_DATE:
        return 10;
    case DT_TIME:
    case DT_DATETIME:
    case DT_DATETIME2:
    case DT_TIME_TZ:
    case DT_DATETIME_TZ:
    case DT_DATETIME2_TZ:
        return rvi_get_column_size_by_dtype(dt); // 27 and 36 for the zoned types
    case DT_BINARY:
    case DT_VARBINARY:
        // Each byte is shown as two hexadecimal digits.
        return 2 * static_cast<int64_t>(dt->len);
    case DT_ROWID:
        return 18;
    case DT_INTERVAL_YM:
    case DT_INTERVAL_DT: {
        const IntervalRow* r = interval_row(type_word(dt->scale).kind);
        return r == nullptr ? kIntervalBadKindSize : r->display;
    }
    default:
        return dt->len;
    }
}

void rvi_dtype_2_desc_type(const dtype_info* dt, desc_type_info* o, int32_t dec2doub)
{
    const int32_t len = dt->len;
    // Most types report the same number as verbose and concise type with code 0. Dates, times and
    // intervals instead share a general verbose type and are told apart by concise type and code.
    // A type without a case leaves *o untouched, so the caller's earlier content remains.
    switch (dt->type) {
    case DT_CHAR:
    case DT_CHAR_NOPAD:
        fill(o, 1, 1, 0, len, 0, len, len);
        return;
    case DT_VARCHAR: {
        int32_t t = DT_VARCHAR;
        // The scale of a VARCHAR marks special columns: 8 reports it as DT_CHAR_NOPAD, and 6
        // together with length 512 as RVSQL_BFILE. The length is passed on unchanged in each case.
        if (dt->scale == 8)
            t = DT_CHAR_NOPAD;
        else if (len == 512 && dt->scale == 6)
            t = RVSQL_BFILE;
        fill(o, t, t, 0, len, 0, len, len);
        return;
    }
    case DT_BIT:
        fill(o, DT_BIT, DT_BIT, 0, 1, 0, 1, 1);
        return;
    case DT_TINYINT:
        fill(o, DT_TINYINT, DT_TINYINT, 0, 3, 0, 3, len);
        return;
    case DT_SMALLINT:
        fill(o, DT_SMALLINT, DT_SMALLINT, 0, 5, 0, 5, len);
        return;
    case DT_INT:
        fill(o, DT_INT, DT_INT, 0, 10, 0, 10, len);
        return;
    case DT_BIGINT:
        fill(o, DT_BIGINT, DT_BIGINT, 0, 19, 0, 19, len);
        return;
    case DT_DEC:
        // This must agree with rvi_get_column_display_size_by_dtype, which makes the same choice
        // from dec2doub. As a double, the column reports precision 53 and 8 octets.
        if (len == 0 && dt->scale == 0) {
            if (dec2doub == 1)
                fill(o, DT_DOUBLE, DT_DOUBLE, 0, 53, 0, 53, 8);
            else
                fill(o, DT_DEC, DT_DEC, 0, 0, 0, 0, 42);
        } else {
            fill(o, DT_DEC, DT_DEC, 0, len, dt->scale, len, dt->scale == RVI_DEC_FLOAT_SCALE ? 42 : len + 2);
        }
        return;
    case DT_REAL:
        fill(o, DT_REAL, DT_REAL, 0, 24, 0, 24, len);
        return;
    case DT_DOUBLE:
        fill(o, DT_DOUBLE, DT_DOUBLE, 0, 53, 0, 53, len);
        return;
    case DT_BOOLEAN:
        fill(o, DT_BOOLEAN, DT_BOOLEAN, 0, 10, 0, 10, len);
        return;
    case DT_DATE:
        fill(o, RVSQL_DATETIME, DT_DATE, 1, 0, 0, rvi_get_column_size_by_dtype(dt), len);
        return;
    case DT_TIME: {
        int32_t f = date_frac(dt);
        fill(o, RVSQL_DATETIME, DT_TIME, 2, f, f, rvi_get_column_size_by_dtype(dt), len);
        return;
    }
    case DT_DATETIME:
    case DT_DATETIME2: {
        int32_t f = date_frac(dt);
        // DT_DATETIME2 is reported as DT_DATETIME. Precision and scale both take the masked
        // fraction digits, so 6 digits give a length of 26.
        fill(o, RVSQL_DATETIME, DT_DATETIME, 3, f, f, rvi_get_column_size_by_dtype(dt), len);
        return;
    }
    case DT_BINARY:
    case DT_VARBINARY:
    case DT_CLOB:
    case DT_ROWID:
        fill(o, dt->type, dt->type, 0, len, 0, len, len);
        return;
    case DT_INTERVAL_YM:
    case DT_INTERVAL_DT: {
        // An interval's fraction digits are those of its type word.
        TypeWord w = type_word(dt->scale);
        const IntervalRow* r = interval_row(w.kind);
        // An unknown kind still fills the descriptor, with code and concise type 0 and the
        // fallback length of 27.
        int32_t code = r != nullptr ? r->code : 0;
        int32_t concise = r != nullptr ? code + 99 : 0;
        fill(o, RVSQL_INTERVAL, concise, code, w.frac, w.frac, rvi_get_column_size_by_dtype(dt), len);
        // fill has just cleared this field, so the order matters. For the word 0x626 the
        // descriptor ends with code 10, concise type 109, precision 6, length 18 and a leading
        // precision of 2.
        o->dt_precision = w.lead;
        return;
    }
    case DT_TIME_TZ:
        fill(o, DT_TIME_TZ, DT_TIME_TZ, 0, dt->scale, dt->scale, rvi_get_column_size_by_dtype(dt), len);
        return;
    case DT_DATETIME_TZ:
    case DT_DATETIME2_TZ:
        fill(o, DT_DATETIME_TZ, DT_DATETIME_TZ, 0, dt->scale, dt->scale, rvi_get_column_size_by_dtype(dt),
             len);
        return;
    case DT_UNKNOWN:
        fill(o, DT_VARCHAR, DT_VARCHAR, 0, 8188, 0, 8188, 8188);
        return;
    case DT_ARRAY:
        fill(o, 26, 26, 0, len, 0, len, len);
        return;
    case DT_BLOB:
    case DT_CLASS:
        // An object BLOB does not return here but goes on to the class test below, where it is
        // reported as 26 or 24 like a DT_CLASS column.
        if (dt->type == DT_BLOB && !is_blob_obj(dt)) {
            fill(o, DT_BLOB, DT_BLOB, 0, len, 0, len, len);
            return;
        }
        {
            // A missing class description counts as not being a collection and gives 24.
            int32_t t = dt->cls != nullptr && dt->cls->kind == RVI_CLASS_KIND_COLLECTION ? 26 : 24;
            fill(o, t, t, 0, len, 0, len, len);
        }
        return;
    case 120:
        fill(o, 119, 119, 0, len, 0, len, len);
        return;
    case DT_RECORD:
        fill(o, 25, 25, 0, len, 0, len, len);
        return;
    case DT_SARRAY:
        fill(o, 27, 27, 0, len, 0, len, len);
        return;
    default:
        return;
    }
}

int32_t rvi_dtype_search_type(int32_t type)
{
    return type >= 0 && type <= DT_ROWID ? kSearch[type] : 3;
}

int32_t rvi_ctype_dtype_mapping(int32_t ctype)
{
    // Several application types share a server type, so the way back is not exact: application
    // type 2 maps to 6, and 6 maps back to 1.
    if (ctype >= 0 && ctype < 35)
        return kCtypeToDtype[ctype];
    return ctype == RVI_CTYPE_BFILE ? RVSQL_BFILE : DT_UNKNOWN;
}

int32_t rvi_dtype_ctype_mapping(int32_t type, int32_t type_word_value)
{
    // Intervals must be handled before the table, whose entries for them are the placeholder -1.
    // The type word is read for these two types alone.
    if (type == DT_INTERVAL_YM || type == DT_INTERVAL_DT) {
        const IntervalRow* r = interval_row(type_word(type_word_value).kind);
        return r != nullptr ? r->code + 16 : 0;
    }
    if (type >= 0 && type < 28)
        return kDtypeToCtype[type];
    // Concise interval types lie 83 above their application types: 109 gives 26, the same as code
    // 10 plus 16 in the branch above.
    if (type >= 100 && type <= 112)
        return type - 83;
    return type == RVSQL_BFILE ? RVI_CTYPE_BFILE : 0;
}

int32_t rvi_get_client_dtype(int32_t type)
{
    switch (type) {
    case DT_DATETIME2:
        return DT_DATETIME;
    case DT_DATETIME2_TZ:
        return DT_DATETIME_TZ;
    case DT_ARRAY:
        return 26;
    // Only the type number is known here, so a class gives 24 even where rvi_dtype_2_desc_type,
    // which sees the class description, reports 26 for a collection.
    case DT_CLASS:
        return 24;
    case DT_RECORD:
        return 25;
    case DT_SARRAY:
        return 27;
    default:
        return type;
    }
}

// Dates and intervals share the low codes: DT_DATE and concise type 100 both give 1. The code is
// therefore ambiguous without the verbose type; 0 means that the type is neither.
int32_t rvi_get_interval_code_from_dtype(int32_t concise)
{
    if (concise >= DT_DATE && concise <= DT_DATETIME)
        return concise - DT_DATE + 1;
    if (concise >= 100 && concise <= 112)
        return concise - 99;
    return 0;
}

int32_t rvi_get_interval_code_from_ctype(int32_t ctype)
{
    // Application type 16 lies between the two ranges and gives 0.
    if (ctype >= 13 && ctype <= 15)
        return ctype - 12;
    if (ctype >= 17 && ctype <= 29)
        return ctype - 16;
    return 0;
}

int32_t rvi_is_valid_datetime_interval_sub_type(int32_t verbose, int32_t code)
{
    if (verbose == RVSQL_DATETIME)
        return code >= 1 && code <= 3;
    if (verbose == RVSQL_INTERVAL)
        return code >= 1 && code <= 13;
    return 0;
}

int32_t rvi_datetime_interval_2_concise_type(int32_t desc_kind, int32_t verbose, int32_t code)
{
    if (!rvi_is_valid_datetime_interval_sub_type(verbose, code))
        return 0;
    // The descriptor kind selects the numbering. Interval code 10 becomes 26 for kinds 3 to 5 and
    // 109 for kinds 1 and 2, and datetime code 3 becomes 15 or 16. Other kinds give 0, as does an
    // invalid code.
    const bool app = desc_kind == 3 || desc_kind == 4 || desc_kind == 5;
    const bool impl = desc_kind == 1 || desc_kind == 2;
    if (verbose == RVSQL_DATETIME)
        return app ? 12 + code : impl ? 13 + code : 0;
    return app ? 16 + code : impl ? 99 + code : 0;
}

int32_t rvi_dtype_is_fix_len(int32_t type)
{
    if (type >= 0 && type <= DT_ROWID)
        return kDtypeFix[type];
    return type == DT_UNKNOWN || type == 120;
}

int32_t rvi_ctype_is_fix_len(int32_t ctype)
{
    // Within 0 to 34 this leaves out 0, 12 and 30.
    return (ctype >= 1 && ctype <= 11) || (ctype >= 13 && ctype <= 29) || (ctype >= 31 && ctype <= 34) ||
           ctype == 999 || ctype == 1000 || ctype == RVI_CTYPE_BFILE;
}

int32_t rvi_dtype_is_lob(int32_t type)
{
    return type == DT_BLOB || type == DT_CLOB;
}

int32_t rvi_is_valid_c_type(int32_t ctype)
{
    // Just these four numbers are refused. Any other passes, even one that rvi_ctype_dtype_mapping
    // answers with DT_UNKNOWN.
    return ctype != 999 && ctype != 1000 && ctype != 1001 && ctype != 1003;
}

int32_t rvi_is_sensitive_dtype(int32_t type)
{
    return type == DT_CHAR || type == DT_CHAR_NOPAD || type == DT_VARCHAR;
}

int32_t rvi_is_type_unsigned(int32_t type)
{
    // Relies on the numeric order of the type constants: everything outside DT_TINYINT to
    // DT_DOUBLE counts as unsigned, character and date types included.
    return type < DT_TINYINT || type > DT_DOUBLE;
}

int32_t rvi_dtype_is_obj_low(int32_t type)
{
    return type == DT_ARRAY || type == DT_CLASS || type == DT_RECORD || type == DT_SARRAY;
}

int32_t rvi_dtype_is_obj(const dtype_info* dt)
{
    // The number alone cannot reveal an object BLOB, so this form also looks at the scale. Code
    // that has only the number uses rvi_dtype_is_obj_low and misses that case.
    return rvi_dtype_is_obj_low(dt->type) || is_blob_obj(dt);
}

int32_t rvi_ctype_is_obj(int32_t ctype)
{
    return ctype >= 31 && ctype <= 34;
}

int32_t rvi_get_intv_max_lead(int32_t prec)
{
    // Precisions outside 0 to 9 are clamped to the nearest entry, so 12 gives the nine-digit limit
    // 999999999.
    return kIntvMaxLead[prec < 0 ? 0 : prec > 9 ? 9 : prec];
}

int32_t rvi_get_intv_min_lead(int32_t prec)
{
    return kIntvMinLead[prec < 0 ? 0 : prec > 9 ? 9 : prec];
}

} // extern "C"
