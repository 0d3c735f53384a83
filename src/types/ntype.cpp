// Predicates, setters and range checks of the type descriptor (see ntype.h).
#include "types/ntype.h"

#include <cfloat>
#include <cmath>

#include "types/dta_err.h"
#include "types/dta_ini.h"
#include "types/dta_var.h"

using rvi::types::ini_value;
using rvi::types::ntype_bfile;
using rvi::types::Para;

namespace {

// Both ends are included. The range tests below rest on the numbering of the type ids, so an id
// added between two bounds joins every range that spans it.
constexpr bool in(uint16_t v, uint16_t lo, uint16_t hi)
{
    return v >= lo && v <= hi;
}

int32_t b(bool v)
{
    return v ? 1 : 0;
}

// The type is unsigned, so one comparison covers every id from 0 up to and including
// NTYPE_VARCHAR.
bool is_char(uint16_t type)
{
    return type <= NTYPE_VARCHAR;
}

// The class descriptor of a CLASS, null for any other type or a CLASS
// without one.
const ntype_cls* cls_of(const ntype* t)
{
    return t->type == NTYPE_CLASS ? static_cast<const ntype_cls*>(t->ext) : nullptr;
}

// False for a CLASS whose descriptor pointer is null, so callers need no check of their own on
// ext; t itself must not be null.
bool cls_id_is(const ntype* t, uint32_t id)
{
    const ntype_cls* c = cls_of(t);
    return c != nullptr && c->cls_id == id;
}

// The class id is tested before cltn is followed. A collection whose cltn is null matches no kind,
// although ntype_is_collection still gives 1 for it.
bool cltn_kind_is(const ntype* t, uint8_t kind)
{
    const ntype_cls* c = cls_of(t);
    return c != nullptr && c->cls_id == NTYPE_CLSID_CLTN && c->cltn != nullptr && c->cltn->kind == kind;
}

bool cls_in(const ntype* t, uint32_t lo, uint32_t hi)
{
    const ntype_cls* c = cls_of(t);
    return c != nullptr && c->cls_id >= lo && c->cls_id <= hi;
}

// Unlike cls_in, this reads the class id from the type descriptor itself, not through ext, and
// only when prec holds the NTYPE_PREC_CLS_BLOB marker.
bool cls_blob_in(const ntype* t, uint32_t lo, uint32_t hi)
{
    return t->type == NTYPE_BLOB && t->prec == NTYPE_PREC_CLS_BLOB && t->cls_id >= lo && t->cls_id <= hi;
}

// Where a double stops rounding to a finite float: halfway between FLT_MAX
// and 2^128 (ties go to the even neighbour, 2^128).  Testing the double
// avoids the out-of-range conversion, which C++ leaves undefined.
constexpr double kFloatOverflowEdge = 0x1.ffffffp127;
// A power of two, so the double holds it exactly and the comparisons in ntype_is_lint64_overflow
// have no rounding at the edge.
constexpr double kTwo63 = 9223372036854775808.0;

} // namespace

extern "C" {

// ---------------------------------------------------------------- bare ids

int32_t ntype_is_charactor(uint16_t type)
{
    return b(is_char(type));
}

int32_t ntype_is_fix_charactor(uint16_t type)
{
    return b(type == NTYPE_CHAR || type == NTYPE_CHAR_NOPAD);
}

int32_t ntype_is_binary(uint16_t type)
{
    return b(type == NTYPE_BINARY || type == NTYPE_VARBINARY);
}

// Narrower than ntype_is_integer: the range stops at NTYPE_INT, where that one goes on to
// NTYPE_BIGINT.
int32_t ntype_is_present_by_integer(uint16_t type)
{
    return b(type == NTYPE_BIT || in(type, NTYPE_TINYINT, NTYPE_INT));
}

int32_t ntype_is_integer(uint16_t type)
{
    return b(type == NTYPE_BIT || in(type, NTYPE_TINYINT, NTYPE_BIGINT));
}

int32_t ntype_is_digit(uint16_t type)
{
    return b(in(type, NTYPE_TINYINT, NTYPE_DOUBLE) || type == NTYPE_DEC4 || type == NTYPE_DEC8);
}

int32_t ntype_is_interval(uint16_t type)
{
    return b(type == NTYPE_IVYM || type == NTYPE_IVDT);
}

// The answer for the types with a time zone depends on the global compatibility mode: they count
// as datetime only under DTA_COMPAT_SQL92.
int32_t ntype_is_datetime(uint16_t type)
{
    if (in(type, NTYPE_DATE, NTYPE_TIMESTAMP) || type == NTYPE_TIMESTAMP2)
        return 1;
    return b(global_dta_var.compat_mode == DTA_COMPAT_SQL92 && ntype_is_date_tz(type));
}

int32_t ntype_is_date_tz(uint16_t type)
{
    return b(type == NTYPE_TIME_TZ || type == NTYPE_DATETIME_TZ || type == NTYPE_DATETIME2_TZ);
}

// ntype_is_datetime takes the time zone types in one compatibility mode only; the second test adds
// them in the others, so this result does not change with the mode.
int32_t ntype_is_datetime_with_prec(uint16_t type)
{
    return b((type != NTYPE_DATE && ntype_is_datetime(type)) || ntype_is_date_tz(type));
}

int32_t ntype_is_define_datetime(uint16_t type)
{
    return b(type == NTYPE_TIMESTAMP || type == NTYPE_TIMESTAMP2);
}

int32_t ntype_is_define_datetime_tz(uint16_t type)
{
    return b(type == NTYPE_DATETIME_TZ || type == NTYPE_DATETIME2_TZ);
}

// Only the bits under the mask count, since prec may carry others. A masked value of 6 gives 0 and
// 7 gives 1.
int32_t ntype_is_dt2_low(uint16_t type, uint16_t prec)
{
    return b(type == NTYPE_TIMESTAMP && (prec & NTYPE_PREC_FRAC_MASK) > 6);
}

int32_t ntype_is_dt2_tz_low(uint16_t type, uint16_t prec)
{
    return b(type == NTYPE_DATETIME_TZ && (prec & NTYPE_PREC_FRAC_MASK) > 6);
}

// Decides by the id alone, so a CLASS with a null ext counts here too; ntype_is_unsure_pltype
// tells that case apart.
int32_t ntype_is_pltype(uint16_t type)
{
    switch (type) {
    case NTYPE_BOOLEAN: case 101: case 116: case NTYPE_ARR: case NTYPE_CLASS: case 120: case NTYPE_RECORD:
    case NTYPE_SARR:
        return 1;
    default:
        return 0;
    }
}

// A closed list: a new type id is not packable until it is added here. ntype_is_packable_vertical
// works the other way round and accepts whatever it does not exclude.
int32_t ntype_is_packable(uint16_t type)
{
    switch (type) {
    case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_INT: case NTYPE_BIGINT: case NTYPE_DEC:
    case NTYPE_DOUBLE: case NTYPE_DATE: case NTYPE_BINARY: case NTYPE_VARBINARY: case NTYPE_DEC4:
    case NTYPE_DEC8:
        return 1;
    default:
        return 0;
    }
}

int32_t ntype_is_packable_vertical(uint16_t type)
{
    return b(type != NTYPE_BLOB && type != NTYPE_TEXT);
}

int32_t ntype_param_is_double_to_dec(uint16_t type, uint16_t param_type)
{
    return b(type == NTYPE_DEC && (param_type == NTYPE_REAL || param_type == NTYPE_DOUBLE));
}

// Only the low byte of flag blocks the conversion: 0x100 still gives 1 for a DOUBLE, 0x01 gives 0.
int32_t ntype_param_can_cvt_double_to_dec(uint16_t type, uint32_t flag)
{
    return b((type == NTYPE_REAL || type == NTYPE_DOUBLE) && (flag & 0xFF) == 0);
}

// ---------------------------------------------------------------- descriptors

int32_t ntype_is_dt2(const ntype* t)
{
    return ntype_is_dt2_low(t->type, t->prec);
}

int32_t ntype_is_dt2_tz(const ntype* t)
{
    return ntype_is_dt2_tz_low(t->type, t->prec);
}

// Not symmetric: both must be integers or both character types, and a must be at least as long as
// b. With integers of len 8 and 4 the result is 1, with the two swapped 0; an integer against a
// character type gives 0 at any length.
int32_t ntype_is_real_compatible(const ntype* a, const ntype* b_)
{
    const bool ints = ntype_is_integer(a->type) && ntype_is_integer(b_->type);
    const bool chars = is_char(a->type) && is_char(b_->type);
    return b((ints || chars) && a->len >= b_->len);
}

int32_t ntype_is_clen(const ntype* t)
{
    return b(is_char(t->type) && (t->prec == NTYPE_PREC_CLEN || t->prec == NTYPE_PREC_FIX_CLEN));
}

int32_t ntype_is_fix_clen(const ntype* t)
{
    return b(is_char(t->type) && t->prec == NTYPE_PREC_FIX_CLEN);
}

// A len of 7 or less never qualifies, nor does the one equal to ntype_non_varchar2_len; from 8 up
// the CHAR_FIX_STORAGE setting decides, and it is read only once the other tests have passed.
int32_t ntype_is_varchar2(const ntype* t)
{
    if (t->type != NTYPE_CHAR || t->len <= 7 || t->len == ntype_non_varchar2_len)
        return 0;
    return b(ini_value(Para::CHAR_FIX_STORAGE) != 1);
}

int32_t ntype_varchar_need_adjust_len(const ntype* t)
{
    return b(t->type == NTYPE_VARCHAR && !ntype_bfile(t) && ini_value(Para::LENGTH_IN_CHAR) != 0);
}

int32_t ntype_can_using_outtext(const ntype* t)
{
    switch (t->type) {
    case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_VARBINARY:
        if (ntype_bfile(t))
            return 0;
        // Having passed the bfile check, these types face the same length limit as BLOB and TEXT:
        // 47 gives 0, 48 gives 1.
        [[fallthrough]];
    case NTYPE_BLOB: case NTYPE_TEXT:
        return b(t->len >= 48);
    default:
        return 0;
    }
}

int32_t ntype_can_be_json(const ntype* t)
{
    switch (t->type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_TEXT: case NTYPE_NULL: case NTYPE_ANY:
        return 1;
    case NTYPE_VARCHAR:
        return b(!ntype_bfile(t) && !ntype_is_clen(t));
    default:
        return 0;
    }
}

// Mode 0 accepts only the JSONB marker, 1 only the JSON marker, 2 either, and other modes give 0.
// The type is tested first, so an equal prec on, say, a DEC is not taken for a marker.
int32_t ntype_is_jsonb(const ntype* t, int32_t mode)
{
    if (!is_char(t->type) && t->type != NTYPE_TEXT)
        return 0;
    switch (mode) {
    case 0:
        return b(t->prec == NTYPE_PREC_JSONB);
    case 1:
        return b(t->prec == NTYPE_PREC_JSON);
    case 2:
        return b(t->prec == NTYPE_PREC_JSONB || t->prec == NTYPE_PREC_JSON);
    default:
        return 0;
    }
}

// The marker is looked up in t->prec, but the value handed back is the prec argument, which may
// differ from it.
uint16_t ntype_ignore_jsonb_prec(const ntype* t, uint16_t prec)
{
    return ntype_is_jsonb(t, 2) ? 0 : prec;
}

int32_t ntype_is_empty_str(const ntype* t)
{
    return b(global_dta_var.compat_mode == DTA_COMPAT_ORACLE && is_char(t->type) && t->len == 0 && t->prec == 0);
}

int32_t ntype_is_number_00(const ntype* t)
{
    return b(t->type == NTYPE_DEC && t->len == 0 && t->prec == 0);
}

// The NTYPE_PREC_FLOAT marker is enough by itself. A DEC with len and prec both 0 is a float only
// while NUMBER_MODE is 1, so its answer follows the setting.
int32_t ntype_is_float_dec(const ntype* t)
{
    if (t->type != NTYPE_DEC)
        return 0;
    return b(t->prec == NTYPE_PREC_FLOAT || (ntype_is_number_00(t) && ini_value(Para::NUMBER_MODE) == 1));
}

// A fixed character target needs no cast only from a fixed character source of the same len: 10
// from 10 gives 0, 10 from 8 gives 1, and a VARCHAR source gives 1 whatever its len. CHAR and
// CHAR_NOPAD are not told apart.
int32_t ntype_need_cast_char_for_assign(const ntype* target, const ntype* source)
{
    if (!ntype_is_fix_charactor(target->type))
        return 0;
    return b(!ntype_is_fix_charactor(source->type) || target->len != source->len);
}

int32_t ntype_is_xmltype(const ntype* t)
{
    return b(t->type == NTYPE_TEXT && t->prec == NTYPE_PREC_XML);
}

// Tests the fields directly because cls_of returns null both for this case and for a type that is
// no CLASS.
int32_t ntype_is_unsure_pltype(const ntype* t)
{
    return b(t->type == NTYPE_CLASS && t->ext == nullptr);
}

int32_t ntype_is_cursor(const ntype* t)
{
    return b(cls_id_is(t, NTYPE_CLSID_CURSOR));
}

int32_t ntype_is_collection(const ntype* t)
{
    return b(cls_id_is(t, NTYPE_CLSID_CLTN));
}

int32_t ntype_is_anytp(const ntype* t)
{
    return b(cls_id_is(t, NTYPE_CLSID_ANYTYPE));
}

int32_t ntype_is_anydts(const ntype* t)
{
    return b(cls_id_is(t, NTYPE_CLSID_ANYDATASET));
}

int32_t ntype_is_varray(const ntype* t)
{
    return b(cltn_kind_is(t, NTYPE_CLTN_VARRAY));
}

int32_t ntype_is_nsttab(const ntype* t)
{
    return b(cltn_kind_is(t, NTYPE_CLTN_NSTTAB));
}

int32_t ntype_is_indtab(const ntype* t)
{
    return b(cltn_kind_is(t, NTYPE_CLTN_INDTAB));
}

// Each pointer is checked before the next is followed, so a collection without cltn or without an
// element type gives 0.
int32_t ntype_is_any_cltn(const ntype* t)
{
    const ntype_cls* c = cls_of(t);
    return b(c != nullptr && c->cls_id == NTYPE_CLSID_CLTN && c->cltn != nullptr && c->cltn->elem != nullptr &&
             c->cltn->elem->type == NTYPE_ANY);
}

int32_t ntype_is_geo_cls(const ntype* t)
{
    return b(cls_in(t, NTYPE_CLSID_GEO_FIRST, NTYPE_CLSID_GEO_LAST));
}

int32_t ntype_is_geo2_geometry_cls(const ntype* t)
{
    return b(cls_in(t, NTYPE_CLSID_GEO2_FIRST, NTYPE_CLSID_GEO2_LAST));
}

int32_t ntype_is_geo2_geography_cls(const ntype* t)
{
    return b(cls_in(t, NTYPE_CLSID_GEOGRAPHY, NTYPE_CLSID_GEOGRAPHY));
}

int32_t ntype_is_geo_blob(const ntype* t)
{
    return b(cls_blob_in(t, NTYPE_CLSID_GEO_FIRST, NTYPE_CLSID_GEO_LAST));
}

int32_t ntype_is_geo2_geometry_blob(const ntype* t)
{
    return b(cls_blob_in(t, NTYPE_CLSID_GEO2_FIRST, NTYPE_CLSID_GEO2_LAST));
}

int32_t ntype_is_geo2_geography_blob(const ntype* t)
{
    return b(cls_blob_in(t, NTYPE_CLSID_GEOGRAPHY, NTYPE_CLSID_GEOGRAPHY));
}

// Gives -1 when there is no id to return. A null t is accepted here, unlike in the other
// descriptor predicates, and the ext check must stay ahead of the switch because the CLASS case
// reads through it at once.
int32_t ntype_get_pltype_schid(const ntype* t)
{
    if (t == nullptr || t->ext == nullptr)
        return -1;
    switch (t->type) {
    case NTYPE_CLASS:
        return static_cast<const ntype_cls*>(t->ext)->schid;
    case NTYPE_ARR: case NTYPE_RECORD: case NTYPE_SARR: {
        // A null from the lookup also ends as -1 and is not followed.
        const ntype_comp* comp = rvi::types::ntype_comp_of(t);
        return comp != nullptr ? comp->schid : -1;
    }
    default:
        return -1;
    }
}

// ---------------------------------------------------------------- setters

void ntype_set_ntype(uint16_t* type, uint16_t id)
{
    *type = id;
}

void ntype_set_len(ntype* t, uint16_t len)
{
    t->len = len;
}

void ntype_set_prec(ntype* t, uint16_t prec)
{
    t->prec = prec;
}

// prec2 is an optional second copy of the precision, set to the same marker; null leaves it out.
void ntype_set_jsonb(ntype* t, uint16_t* prec2)
{
    t->prec = NTYPE_PREC_JSONB;
    if (prec2 != nullptr)
        *prec2 = NTYPE_PREC_JSONB;
}

// Returns 1 when the descriptor was changed and 0 when it was left alone. The test has to come
// before the writes, since they overwrite the fields it reads; len is kept as it was.
int32_t ntype_fix_clen_to_vchar(ntype* t)
{
    if (!ntype_is_fix_clen(t))
        return 0;
    t->type = NTYPE_VARCHAR;
    t->prec = 0;
    return 1;
}

// ---------------------------------------------------------------- range checks

int32_t ntype_is_tint_overflow(int64_t v)
{
    // Success is 0 and failure the error code, not 1. Both limits are valid: -128 and 127 give 0,
    // -129 and 128 give DTA_EC_OVERFLOW. The two checks below work the same way with their own
    // limits.
    return v < INT8_MIN || v > INT8_MAX ? DTA_EC_OVERFLOW : 0;
}

int32_t ntype_is_sint_overflow(int64_t v)
{
    return v < INT16_MIN || v > INT16_MAX ? DTA_EC_OVERFLOW : 0;
}

int32_t ntype_is_lint_overflow(int64_t v)
{
    return v < INT32_MIN || v > INT32_MAX ? DTA_EC_OVERFLOW : 0;
}

int32_t ntype_is_lint64_overflow(double x)
{
    // 9223372036854775807 as a double is 2^63, which does not fit an int64
    // (and converting it is undefined): the range is [-2^63, 2^63).  Within
    // it the truncated integer always keeps the sign of x.
    return x >= kTwo63 || x < -kTwo63 || std::isnan(x) ? DTA_EC_OVERFLOW : 0;
}

// Either infinity lies beyond DBL_MAX and is reported. A NaN fails both comparisons and gives 0,
// whereas ntype_is_lint64_overflow reports it.
int32_t ntype_is_double_overflow(double x)
{
    return x > DBL_MAX || x < -DBL_MAX ? DTA_EC_OVERFLOW : 0;
}

// A double a little above FLT_MAX but below the edge still gives 0, because it rounds down to
// FLT_MAX; the edge itself is reported. The absolute value covers both signs, and a NaN gives 0.
int32_t ntype_is_float_overflow(double x)
{
    return std::fabs(x) >= kFloatOverflowEdge ? DTA_EC_OVERFLOW : 0;
}

} // extern "C"
