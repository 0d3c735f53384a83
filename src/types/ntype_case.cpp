// CASE merges, precision helpers and the precision of a type declaration
// (see ntype_rules.h).
#include <algorithm>
#include <cstring>

#include "calc/interval_arith.h"
#include "errlog/elog.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/ntype_maps.h"
#include "types/ntype_name.h"
#include "types/ntype_rules.h"
#include "types/ntype_same.h"

using rvi::types::ntype_is_dec_id;
using rvi::types::ntype_map_result_len;
using rvi::types::ntype_set_result;

namespace {

// Merges the types of two CASE branches into one result type and turns the numbers written after a
// type keyword into len and prec. ntype_of_case clears the result, lets ntype_of_case_low pick the
// type (an untyped branch yields to the other, like types are widened, the rest go through
// dtype_case_map), then adjusts fixed-length characters. The precision helpers build the result's
// prec word and can read the type already stored in it, so that type must be set first.
// ntype_set_and_check_prec works separately, editing a descriptor in place.
constexpr uint16_t kStrMax = 32767;
constexpr uint16_t kDecMax = 38;

bool is_char(uint16_t t)
{
    return ntype_is_charactor(t) != 0;
}

bool is_timestamp(uint16_t t)
{
    return t == NTYPE_TIMESTAMP || t == NTYPE_TIMESTAMP2;
}

bool frac_time(uint16_t t)
{
    return t == NTYPE_TIME || is_timestamp(t) || ntype_is_date_tz(t) != 0;
}

uint16_t frac(uint16_t p)
{
    return p & NTYPE_PREC_FRAC_MASK;
}

// The length of a branch as text: its len for string cells, else its text length.
uint32_t text_len(const ntype* t)
{
    // A string cell counts by its declared len, while a number or date counts by its longest
    // printed form, so a CASE mixing both gets a length that holds either.
    return rvi::types::ntype_is_str(t->type) ? t->len : ntype_get_char_len(t);
}

uint16_t cap15(uint32_t v)
{
    return v > kStrMax ? kStrMax : static_cast<uint16_t>(v);
}

} // namespace

extern "C" {

uint16_t ntype_get_max_prec(const ntype* a, const ntype* b)
{
    // The whole words are compared, flag bits included, so 0x1003 beats 6 although its fraction is
    // smaller; timestamps go through ntype_adjust_datetime_prec for that reason.
    return std::max(a->prec, b->prec);
}

uint16_t ntype_interval_expand_prec(uint16_t word)
{
    return static_cast<uint16_t>(interval_expand_prec(word));
}

uint16_t ntype_adjust_interval_prec(uint16_t a, uint16_t b, uint16_t default_kind)
{
    if (a == b)
        return a;
    // An interval word holds a kind in the high byte, the leading precision in bits 4 to 7 and the
    // fraction in bits 0 to 3. Each digit is widened on its own: 0x0162 and 0x0126 give 0x0166. If
    // the kinds differ, default_kind replaces both.
    const uint16_t lead = std::max<uint16_t>((a >> 4) & 0xF, (b >> 4) & 0xF);
    const uint16_t fr = std::max<uint16_t>(a & 0xF, b & 0xF);
    const uint16_t kind = (a >> 8) == (b >> 8) ? static_cast<uint16_t>(a >> 8) : default_kind;
    return static_cast<uint16_t>(kind << 8 | lead << 4 | fr);
}

void ntype_adjust_datetime_prec(const ntype* a, const ntype* b, ntype* out)
{
    if (a->prec == b->prec) {
        out->prec = a->prec;
        return;
    }
    // The local-zone bit is taken off timestamp words and remembered, so that the larger fraction
    // decides which word survives, with a winning ties. It returns only for a timestamp result
    // whose winning word is not a DATE in disguise: 0x1003 with 6 picks 6 and ends as 0x1006.
    uint16_t pa = a->prec, pb = b->prec;
    bool local = false;
    if (is_timestamp(a->type)) {
        local |= (pa & NTYPE_PREC_LOCAL_TZ) != 0;
        pa &= static_cast<uint16_t>(~NTYPE_PREC_LOCAL_TZ);
    }
    if (is_timestamp(b->type)) {
        local |= (pb & NTYPE_PREC_LOCAL_TZ) != 0;
        pb &= static_cast<uint16_t>(~NTYPE_PREC_LOCAL_TZ);
    }
    uint16_t w = frac(pa) >= frac(pb) ? pa : pb;
    if (is_timestamp(out->type) && local && (w & NTYPE_PREC_ORA_DATE) == 0)
        w |= NTYPE_PREC_LOCAL_TZ;
    out->prec = w;
}

int32_t ntype_of_case_low(const ntype* a, const ntype* b, ntype* out)
{
    if (a->type == NTYPE_NULL || a->type == NTYPE_ANY) {
        *out = *b;
        return 0;
    }
    if (b->type == NTYPE_NULL || b->type == NTYPE_ANY) {
        *out = *a;
        return 0;
    }
    if (a->type == b->type && ntype_is_same(a, b)) {
        // Two decimals merge to DEC with len and prec 0, so neither branch's declared scale limits
        // the other's values.
        if (ntype_is_dec_id(a->type)) {
            ntype_set_result(out, NTYPE_DEC);
            return 0;
        }
        *out = *a;
        out->len = std::max(a->len, b->len);
        if (is_timestamp(a->type))
            ntype_adjust_datetime_prec(a, b, out);
        else if (ntype_is_clen(a) || ntype_is_clen(b))
            out->prec = a->prec;
        else
            out->prec = ntype_get_max_prec(a, b);
        return 0;
    }
    // The case map is indexed with ids up to 28, so a pair with a higher id must be settled here.
    // The class BLOB test is tried in both orders, and the second argument of the call that
    // succeeds becomes the result.
    if (a->type > NTYPE_ROWID || b->type > NTYPE_ROWID) {
        if (ntype_is_same_class_blob(a, b)) {
            *out = *b;
            return 0;
        }
        if (ntype_is_same_class_blob(b, a)) {
            *out = *a;
            return 0;
        }
        return DTA_EC_INVALID_TYPE;
    }
    const uint16_t t = static_cast<uint16_t>(dtype_case_map[a->type][b->type]);
    if (t == NTYPE_NULL)
        return DTA_EC_INVALID_TYPE;
    // The fixed length is a starting value; the character, TEXT and binary branches below replace
    // it, and decimals reset it to 0.
    ntype_set_result(out, t, ntype_map_result_len(t));
    if (is_char(t) || t == NTYPE_TEXT) {
        out->len = cap15(std::max(text_len(a), text_len(b)));
    } else if (ntype_is_binary(t)) {
        out->len = std::max(a->len, b->len);
    } else if (ntype_is_dec_id(t)) {
        ntype_set_result(out, NTYPE_DEC);
    } else if (frac_time(t)) {
        if (is_timestamp(a->type) || is_timestamp(b->type))
            ntype_adjust_datetime_prec(a, b, out);
        else
            out->prec = ntype_get_max_prec(a, b);
    } else if (t == NTYPE_IVYM || t == NTYPE_IVDT) {
        out->prec = ntype_adjust_interval_prec(a->prec, b->prec, t == NTYPE_IVYM ? 1 : 6);
    }
    return 0;
}

int32_t ntype_of_case(const ntype* a, const ntype* b, ntype* out)
{
    // Clearing happens before the branches are read, so out must not point at a or b. A failed
    // merge leaves it zeroed.
    memset(out, 0, sizeof *out);
    const int32_t rc = ntype_of_case_low(a, b, out);
    if (rc < 0) {
        elog_try_report_zverr(rc, "ntype_of_case", __LINE__);
        return rc;
    }
    // CHAR(3) with CHAR(5) becomes VARCHAR of length 5, so the shorter value need not be
    // blank-padded; compatibility mode 1 keeps CHAR. This runs before the ntype_is_varchar2 test,
    // which must see the final type.
    if (out->type == NTYPE_CHAR && ntype_is_fix_charactor(a->type) && ntype_is_fix_charactor(b->type) &&
        a->len != b->len && global_dta_var.compat_mode != 1)
        out->type = NTYPE_VARCHAR;
    if (ntype_is_varchar2(out))
        out->type = NTYPE_CHAR_NOPAD;
    return 0;
}

int32_t ntype_cast_is_equ(const ntype* s, const ntype* t)
{
    if (!is_char(t->type))
        return 0;
    // A character source must fit the target's declared length; the numeric sources below are
    // accepted without a length check.
    if (is_char(s->type))
        return s->len <= t->len ? 1 : 0;
    return s->type == NTYPE_DEC || s->type == NTYPE_DOUBLE || s->type == NTYPE_DEC4 || s->type == NTYPE_DEC8 ? 1
                                                                                                              : 0;
}

int32_t ntype_set_and_check_prec(ntype* t, char* name, int32_t len_switch, int32_t x, int32_t y, int32_t k,
                                 int32_t star)
{
    // k is how many numbers the declaration gave, x and y are those numbers, and star means the
    // first was an asterisk, in which case x is ignored. With k 0 the descriptor keeps its
    // defaults.
    if (k == 0)
        return 0;
    const bool ora_float = name != nullptr && ntype_name_is_ora_float(name) != 0;
    if (star) {
        if (t->type != NTYPE_DEC || ora_float)
            return DTA_EC_INVALID_TYPE;
        if (k == 2) {
            if (y < 0)
                return NTYPE_EC_PREC_ZERO;
            if (y > kDecMax)
                return NTYPE_EC_SCALE_OVER;
            // An asterisk stands for the full 38 digits, so (*, 5) stores len 38 and prec 5.
            t->len = kDecMax;
            t->prec = static_cast<uint16_t>(y);
            return 0;
        }
        t->len = kDecMax;
        t->prec = 0;
        return 0;
    }
    if (k == 2) {
        if (x <= 0 || y < 0)
            return NTYPE_EC_PREC_ZERO;
        // Two numbers on an interval are accepted here but not stored; the descriptor stays as it
        // was.
        if (t->type == NTYPE_IVYM || t->type == NTYPE_IVDT)
            return 0;
        if (t->type != NTYPE_DEC || ora_float)
            return DTA_EC_INVALID_TYPE;
        if (x > kDecMax)
            return NTYPE_EC_PREC_RANGE;
        // The scale may equal the precision but not exceed it: (5, 5) passes and (2, 5) is
        // refused.
        if (x < y)
            return NTYPE_EC_SCALE_OVER;
        t->len = static_cast<uint16_t>(x);
        t->prec = static_cast<uint16_t>(y);
        return 0;
    }
    const bool dt = ntype_is_datetime(t->type) != 0 || ntype_is_date_tz(t->type) != 0;
    // Zero is a valid fraction count for date and time types, but not a valid length or precision
    // elsewhere.
    if (x < 0 || (x == 0 && !dt))
        return NTYPE_EC_PREC_ZERO;
    // Written before the range checks, so a number rejected below still leaves prec cleared.
    t->prec = 0;
    switch (t->type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR:
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        if (x > kStrMax)
            return NTYPE_EC_PREC_RANGE;
        t->len = static_cast<uint16_t>(x);
        if (ntype_is_varchar2(t))
            t->type = NTYPE_CHAR_NOPAD;
        return 0;
    case NTYPE_BLOB: case NTYPE_TEXT:
        // Without len_switch the number is accepted and dropped; with it, larger values are
        // clamped to 65535 to fit the 16-bit len.
        if (len_switch)
            t->len = static_cast<uint16_t>(std::min(x, 0xFFFF));
        return 0;
    case NTYPE_TIMESTAMP:
        if (x > 9)
            return NTYPE_EC_PREC_RANGE;
        t->prec = static_cast<uint16_t>(x);
        // Seven to nine fractional digits need the wider type: TIMESTAMP(6) stays 8 bytes,
        // TIMESTAMP(7) becomes TIMESTAMP2 with 9.
        if (x > 6) {
            t->type = NTYPE_TIMESTAMP2;
            t->len = 9;
        } else {
            t->len = 8;
        }
        return 0;
    case NTYPE_TIME:
        if (x > 6)
            return NTYPE_EC_PREC_RANGE;
        t->len = 5;
        t->prec = static_cast<uint16_t>(x);
        return 0;
    case NTYPE_DOUBLE:
        if (x > 126)
            return NTYPE_EC_PREC_RANGE;
        // FLOAT(24) or less becomes a 4-byte REAL, and the caller's name is overwritten to match,
        // so name must be writable. Higher counts stay DOUBLE, and the count is not kept.
        if (name != nullptr && rvi::types::ntype_name_ieq(name, "FLOAT") && x <= 24) {
            t->type = NTYPE_REAL;
            t->len = 4;
            memcpy(name, "REAL", 5);
        } else {
            t->len = 8;
        }
        return 0;
    case NTYPE_DEC:
        if (!ora_float) {
            if (x > kDecMax)
                return NTYPE_EC_PREC_RANGE;
            t->len = static_cast<uint16_t>(x);
            return 0;
        }
        if (!rvi::types::ntype_name_ieq(name, "FLOAT"))
            return DTA_EC_INVALID_TYPE;
        if (x < 1 || x > 126)
            return NTYPE_EC_PREC_RANGE;
        t->len = static_cast<uint16_t>(x);
        // The mark 129 tells readers that len counts binary digits: FLOAT(53) is stored as len 53,
        // prec 129.
        t->prec = NTYPE_PREC_FLOAT;
        return 0;
    default:
        return DTA_EC_INVALID_TYPE;
    }
}

} // extern "C"
