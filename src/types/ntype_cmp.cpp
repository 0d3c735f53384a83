// The comparison type of two values and whether a cast is allowed (see
// ntype_rules.h).
#include <algorithm>
#include <cstring>

#include "errlog/elog.h"
#include "types/dta_err.h"
#include "types/dta_ini.h"
#include "types/dta_var.h"
#include "types/ntype_comp.h"
#include "types/ntype_maps.h"
#include "types/ntype_rules.h"
#include "types/ntype_same.h"

using rvi::types::ini_value;
using rvi::types::ntype_cls_of;
using rvi::types::Para;
using rvi::types::ntype_is_cls_blob;
using rvi::types::ntype_set_result;

namespace {

// Finds the type in which two values are compared and decides whether one type may be cast to
// another. ntype_of_cmp settles NULLs, untyped values, unsupported types and JSON first, then
// looks the pair up in ntype_cmp_map and fills in length and precision for the type found.
// ntype_check_cast_ex likewise runs ordered special cases, with cls_and_blob judging objects
// against class BLOBs, before it consults ntype_cast_map. In both, the early tests also keep ids
// above 28 from being used as table indexes, so their order matters.
constexpr uint16_t kStrMax = 32767;
// In the layout ntype_adjust_interval_prec uses, 406 is 0x0196 and 1686 is 0x0696: kinds 1 and 6,
// each with leading precision 9 and fraction 6.
constexpr uint16_t kIvYm96 = 406;
constexpr uint16_t kIvDt96 = 1686;
constexpr uint16_t kPlCursor = 116;

} // namespace

namespace rvi::types {

// Gives the length for types whose size follows from the id. Types sized by their declaration,
// such as characters, binaries and DEC, return 0 and rely on the caller to set len; the CASE merge
// shares this function.
uint16_t ntype_map_result_len(uint16_t t)
{
    switch (t) {
    case 3: case 5: return 1;
    case 6: return 2;
    case 7: case 10: case 13: case 24: case 29: return 4;
    case 8: case 11: case 16: case 25: return 8;
    case 14: return 3;
    case 15: return 5;
    case 20: case 28: return 12;
    case 21: return 24;
    case 22: return 7;
    case 23: return 10;
    case 26: return 9;
    case 27: return 11;
    case 52: return 6;
    default: return 0;
    }
}

} // namespace rvi::types

namespace {

using rvi::types::ntype_map_result_len;


bool is_char(uint16_t t)
{
    return ntype_is_charactor(t) != 0;
}


bool stringy(const ntype* t)
{
    return is_char(t->type) || t->type == NTYPE_TEXT;
}

bool jsonb(const ntype* t)
{
    return stringy(t) && (t->prec & NTYPE_PREC_JSONB) != 0;
}

bool json_text(const ntype* t)
{
    // The type test is essential: 0x2000 in a timestamp's prec marks a DATE, not JSON.
    return stringy(t) && (t->prec & NTYPE_PREC_JSON) != 0;
}

int32_t fail(int32_t rc)
{
    elog_try_report_zverr(rc, "ntype_of_cmp", __LINE__);
    return rc;
}

uint32_t cls_id_of(const ntype* t)
{
    // A CLASS keeps its id in the class descriptor, and a BLOB in cls_id; a CLASS without a
    // descriptor yields 0.
    if (t->type == NTYPE_CLASS)
        return t->ext != nullptr ? static_cast<const ntype_cls*>(t->ext)->cls_id : 0;
    return t->cls_id;
}

bool super_either(const ntype_cls* x, const ntype_cls* y)
{
    return x != nullptr && y != nullptr && (ntype_cls_is_super_cls(x, y) || ntype_cls_is_super_cls(y, x));
}

bool fixed_pair(uint32_t id)
{
    return id == 6 || id == 7 || id == 8;
}

bool geo2_geometry(uint32_t id)
{
    return id >= NTYPE_CLSID_GEO2_FIRST && id <= NTYPE_CLSID_GEO2_LAST;
}

// A class-BLOB target or source against a CLASS, by class ids.
int32_t cls_and_blob(const ntype* cls, const ntype* blob, bool blob_is_target, int32_t objects_only)
{
    if (!ntype_is_cls_blob(blob))
        return 0;
    const ntype_cls* c = ntype_cls_of(cls);
    const ntype_cls* b = ntype_cls_of(blob);
    const uint32_t cid = cls_id_of(cls), bid = blob->cls_id;
    // The CLASS a collection: the BLOB must hold the same collection.
    if (cid == NTYPE_CLSID_CLTN)
        return bid == NTYPE_CLSID_CLTN && c != nullptr && b != nullptr && ntype_cltn_is_same(c, b) ? 1 : 0;
    // Ids 6, 7 and 8 take no part in inheritance, so they match only the same id.
    if (fixed_pair(bid))
        return cid == bid ? 1 : 0;
    if (cid == bid)
        return 1;
    // Storing into a BLOB accepts a relation in either direction. Reading a BLOB into a CLASS is
    // stricter: the reverse relation counts only with objects_only, and the spatial pairs below
    // apply only to reading.
    if (blob_is_target)
        return super_either(c, b) ? 1 : 0;
    if (c != nullptr && b != nullptr && ntype_cls_is_super_cls(c, b))
        return 1;
    if (objects_only && c != nullptr && b != nullptr && ntype_cls_is_super_cls(b, c))
        return 1;
    if (cid == NTYPE_CLSID_GEO2_FIRST && bid == NTYPE_CLSID_GEOGRAPHY)
        return 1;
    if (cid == NTYPE_CLSID_GEOGRAPHY && geo2_geometry(bid))
        return 1;
    return 0;
}

} // namespace

extern "C" {

uint16_t ntype_get_cmp_dt_prec(uint16_t type, uint16_t a, uint16_t b)
{
    // The larger fraction wins and the flags are rebuilt: one local-zone side is enough unless the
    // result is zoned, while the DATE mark needs both sides. For TIMESTAMP, 0x2000 with 0x1006
    // gives 0x1006.
    uint16_t p = std::max<uint16_t>(a & NTYPE_PREC_FRAC_MASK, b & NTYPE_PREC_FRAC_MASK);
    if (((a | b) & NTYPE_PREC_LOCAL_TZ) != 0 && ntype_is_date_tz(type) == 0)
        p |= NTYPE_PREC_LOCAL_TZ;
    if ((type == NTYPE_TIMESTAMP || type == NTYPE_TIMESTAMP2) && (a & NTYPE_PREC_ORA_DATE) &&
        (b & NTYPE_PREC_ORA_DATE))
        p |= NTYPE_PREC_ORA_DATE;
    return p;
}

void ntype_get_interval_prec(const ntype* a, const ntype* b, ntype* out)
{
    // out->type must already be the interval type. Two differing words fall back to the wide
    // constant instead of being merged digit by digit; with one interval, its own word is used.
    const uint16_t t = out->type;
    const bool ai = a->type == t, bi = b->type == t;
    if (ai && bi)
        out->prec = a->prec == b->prec ? a->prec : (t == NTYPE_IVYM ? kIvYm96 : kIvDt96);
    else
        out->prec = ai ? a->prec : b->prec;
}

int32_t ntype_of_cmp_is_json(const ntype* a, const ntype* b, int32_t* is_json)
{
    *is_json = 0;
    const int32_t mode = ini_value(Para::JSON_MODE);
    // Mode 1 is strict: once JSON is involved, both sides must be JSONB and neither may carry the
    // JSON text flag. In mode 2 one JSONB side makes the comparison JSON; other modes ignore the
    // flags.
    if (mode == 1) {
        const bool any = jsonb(a) || jsonb(b) || json_text(a) || json_text(b);
        if (any && (jsonb(a) != jsonb(b) || json_text(a) || json_text(b)))
            return NTYPE_EC_INCOMPARABLE;
        *is_json = jsonb(a) && jsonb(b) ? 1 : 0;
    } else if (mode == 2) {
        *is_json = jsonb(a) || jsonb(b) ? 1 : 0;
    }
    return 0;
}

int32_t ntype_of_cmp(const ntype* a, const ntype* b, ntype* out)
{
    memset(out, 0, sizeof *out);
    const bool an = a->type == NTYPE_NULL, bn = b->type == NTYPE_NULL;
    if (an && bn) {
        ntype_set_result(out, NTYPE_INT, 0);
        return 0;
    }
    // A lone NULL takes the other side's full descriptor, but procedural types and class BLOBs are
    // refused even against NULL.
    if (an || bn) {
        const ntype* o = an ? b : a;
        if (ntype_is_pltype(o->type) || ntype_is_cls_blob(o))
            return fail(DTA_EC_TYPE_MISMATCH);
        *out = *o;
        return 0;
    }
    // This must come before the loop below, which would reject the untyped id 54 as being above
    // 29.
    if (a->type == NTYPE_ANY || b->type == NTYPE_ANY || a->type == NTYPE_UNKNOWN || b->type == NTYPE_UNKNOWN) {
        ntype_set_result(out, NTYPE_ANY);
        return 0;
    }
    for (const ntype* t : {a, b})
        if (t->type > NTYPE_NULL || (ntype_is_pltype(t->type) && t->type != NTYPE_BOOLEAN) ||
            rvi::types::ntype_bfile(t))
            return fail(DTA_EC_TYPE_MISMATCH);

    int32_t as_json = 0;
    if (const int32_t rc = ntype_of_cmp_is_json(a, b, &as_json); rc < 0)
        return fail(rc);
    if (as_json) {
        if (a->type == NTYPE_TEXT || b->type == NTYPE_TEXT)
            ntype_set_result(out, NTYPE_TEXT, static_cast<uint16_t>(ini_value(Para::CLOB_LIKE_MAX_LEN) * 1024),
                NTYPE_PREC_JSONB);
        else
            ntype_set_result(out, NTYPE_VARCHAR, kStrMax, NTYPE_PREC_JSONB);
        return 0;
    }

    const uint16_t t = a->type <= NTYPE_ROWID && b->type <= NTYPE_ROWID
                           ? static_cast<uint16_t>(ntype_cmp_map[a->type][b->type])
                           : NTYPE_NULL;
    if (t == NTYPE_NULL) {
        const int32_t mode = ini_value(Para::COMPATIBLE_MODE);
        if (a->type == NTYPE_TEXT && b->type == NTYPE_TEXT && (mode == 2 || mode == 4)) {
            // The remainder keeps the product within the 16-bit len: 63 gives 64512, and 64 wraps
            // to 0.
            ntype_set_result(out, NTYPE_TEXT, static_cast<uint16_t>((ini_value(Para::CLOB_LIKE_MAX_LEN) % 64) * 1024));
            return 0;
        }
        return fail(DTA_EC_TYPE_MISMATCH);
    }
    ntype_set_result(out, t, ntype_map_result_len(t));
    const bool ad = rvi::types::ntype_is_dec_id(a->type), bd = rvi::types::ntype_is_dec_id(b->type);
    if (t == NTYPE_DEC) {
        // Scale and integer digits are maximised separately: DEC(10,2) with DEC(8,4) gives s 4 and
        // i 8, hence DEC(12,4). Above 38 digits in total, or with an undeclared length, plain DEC
        // is used. The FLOAT mark 129 passes through the same sum: FLOAT(10) with FLOAT(20) gives
        // s 129 and i -109, which is FLOAT(20) again.
        const int32_t s = std::max(a->prec, b->prec), i = std::max(a->len - a->prec, b->len - b->prec);
        if (ad && bd && a->len != 0 && b->len != 0 && s + i <= 38)
            ntype_set_result(out, NTYPE_DEC, static_cast<uint16_t>(i + s), static_cast<uint16_t>(s));
        else
            ntype_set_result(out, NTYPE_DEC);
    } else if (is_char(t)) {
        out->len = std::min<uint32_t>(std::max(a->len, b->len), kStrMax);
        if (ntype_is_varchar2(out))
            out->type = NTYPE_CHAR_NOPAD;
    } else if (ntype_is_binary(t)) {
        out->len = std::max(a->len, b->len);
    } else if (t == NTYPE_IVYM || t == NTYPE_IVDT) {
        ntype_get_interval_prec(a, b, out);
    } else if (ntype_is_datetime_with_prec(t)) {
        out->prec = ntype_get_cmp_dt_prec(t, a->prec, b->prec);
    }

    const int32_t as_dec = ini_value(Para::CMP_AS_DECIMAL);
    if (as_dec != 0 && a->type != b->type && ntype_is_integer(out->type)) {
        const bool ac = is_char(a->type), bc = is_char(b->type);
        // Setting 2 moves every integer comparison with a character side to DEC. Other nonzero
        // settings do so only for BIGINT with a string longer than 18, since 18 digits stay below
        // 2^63 and 19 may not.
        if (as_dec == 2 ? (ac || bc)
                        : out->type == NTYPE_BIGINT && ((ac && a->len > 18) || (bc && b->len > 18)))
            ntype_set_result(out, NTYPE_DEC);
    }
    return 0;
}

int32_t ntype_check_cast(const ntype* target, const ntype* source, int32_t implicit)
{
    return ntype_check_cast_ex(target, source, implicit, 0);
}

int32_t ntype_check_cast_ex(const ntype* t, const ntype* s, int32_t implicit, int32_t objects_only)
{
    auto obj = [](const ntype* x) { return x->type == NTYPE_BLOB || x->type == NTYPE_CLASS; };
    if (objects_only && !(obj(t) && obj(s)))
        return 0;
    // Identical types pass here, so the refusals that follow concern differing types; two matching
    // cursors, for example, are already accepted.
    if (t->type == NTYPE_NULL || s->type == NTYPE_NULL || t->type == NTYPE_ANY || s->type == NTYPE_ANY ||
        ntype_is_same(s, t))
        return 1;
    if (t->type == kPlCursor || s->type == kPlCursor)
        return 0;
    if (t->type == NTYPE_CLASS && s->type == NTYPE_CLASS)
        return super_either(ntype_cls_of(t), ntype_cls_of(s)) ? 1 : 0;
    if (t->type == NTYPE_BLOB && s->type == NTYPE_CLASS)
        return cls_and_blob(s, t, true, objects_only);
    if (t->type == NTYPE_CLASS && s->type == NTYPE_BLOB)
        return cls_and_blob(t, s, false, objects_only);
    // A BFILE locator is a VARCHAR by id, so both locator tests must precede the character rules,
    // which would otherwise accept it as ordinary text.
    if (rvi::types::ntype_bfile(t))
        return rvi::types::ntype_bfile(s) || ntype_is_empty_str(s) ? 1 : 0;
    if (rvi::types::ntype_bfile(s))
        return 0;
    if (is_char(t->type) && (s->type == NTYPE_CLASS || ntype_is_cls_blob(s)))
        return 1;
    if (t->type == NTYPE_CLASS)
        return is_char(s->type) ? 1 : 0;
    if (s->type == NTYPE_CLASS)
        return 0;
    if ((is_char(s->type) && (t->type == NTYPE_TEXT || t->type == NTYPE_BLOB)) ||
        (is_char(t->type) && s->type == NTYPE_TEXT))
        return 1;
    if (ntype_is_binary(s->type) && t->type == NTYPE_BLOB)
        return ntype_is_cls_blob(t) ? 0 : 1;
    if ((s->type == NTYPE_BOOLEAN || s->type == NTYPE_BIT) && (t->type == NTYPE_IVYM || t->type == NTYPE_IVDT))
        return 0;
    // Composite and unknown types are refused before the table lookup; matching ones have already
    // passed the sameness test.
    for (const ntype* x : {t, s})
        if (x->type == NTYPE_ARR || x->type == NTYPE_SARR || x->type == NTYPE_RECORD || x->type == NTYPE_UNKNOWN)
            return 0;
    if (t->type == NTYPE_BLOB && s->type == NTYPE_BLOB) {
        if (ntype_is_cls_blob(t) != ntype_is_cls_blob(s))
            return 0;
        return ntype_is_same(s, t);
    }
    if (t->type > NTYPE_ROWID || s->type > NTYPE_ROWID)
        return 0;
    // The table is indexed by target first, then source. An entry of 1 permits the cast, and 2
    // permits it only when it is explicit.
    const int32_t m = ntype_cast_map[t->type][s->type];
    return m == 1 || (m == 2 && implicit == 0) ? 1 : 0;
}

} // extern "C"
