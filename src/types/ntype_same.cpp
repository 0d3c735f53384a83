// Type sameness and the assignment test (see ntype_same.h).
#include "types/ntype_same.h"

#include <cstring>

#include "types/dta_ini.h"
#include "types/dta_var.h"
#include "types/ntype_comp.h"
#include "types/ntype_name.h"

using rvi::types::dta_class_cmp_fn;
using rvi::types::dta_class_num_fn;
using rvi::types::dta_hook_get;
using rvi::types::ntype_bfile;
using rvi::types::ntype_cls_of;
using rvi::types::ntype_comp_of;
using rvi::types::ntype_is_cls_blob;

namespace {

int32_t b(bool v)
{
    return v ? 1 : 0;
}

bool is_char(uint16_t t)
{
    return ntype_is_charactor(t) != 0;
}

bool is_small_int(uint16_t t)
{
    return ntype_is_present_by_integer(t) != 0;
}

bool is_dec(uint16_t t)
{
    return rvi::types::ntype_is_dec_id(t);
}

// Sameness of these types rests on what their descriptors point to. ntype_is_same_complete_ex
// sends them to ntype_is_same_complete_ex_comp, so an id added here needs a case there too, or it
// falls to the default and is never the same.
bool is_composite(uint16_t t)
{
    return t == NTYPE_ARR || t == NTYPE_CLASS || t == NTYPE_RECORD || t == NTYPE_SARR;
}

// Date/time types that carry a fractional precision.
bool is_frac_time(uint16_t t)
{
    switch (t) {
    case NTYPE_TIME:
    case NTYPE_TIMESTAMP:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_TIMESTAMP2:
    case NTYPE_DATETIME2_TZ:
        return true;
    default:
        return false;
    }
}


// TIMESTAMP with its long form, and the zoned pair.
bool is_dt_pair(uint16_t x, uint16_t y)
{
    return (x == NTYPE_TIMESTAMP && y == NTYPE_TIMESTAMP2) ||
           (x == NTYPE_TIMESTAMP2 && y == NTYPE_TIMESTAMP) ||
           (x == NTYPE_DATETIME_TZ && y == NTYPE_DATETIME2_TZ) ||
           (x == NTYPE_DATETIME2_TZ && y == NTYPE_DATETIME_TZ);
}

// Ids of one family that count as the same type without any other test.
bool same_family(uint16_t x, uint16_t y)
{
    return (ntype_is_binary(x) && ntype_is_binary(y)) || (is_small_int(x) && is_small_int(y)) ||
           (is_dec(x) && is_dec(y));
}

// The same composite descriptor (a host's, not the inline ARR form).
bool same_comp(const ntype* a, const ntype* c)
{
    // Two descriptors that both lack a composite part do not match here; the callers then go on to
    // compare the members.
    const ntype_comp* x = ntype_comp_of(a);
    return x != nullptr && x == ntype_comp_of(c);
}

// Two class BLOBs.  The class call (slot 15) tells what a collection's
// descriptor holds; without it the cases that need it are not the same.
int32_t same_cls_blob(const ntype* a, const ntype* c)
{
    const ntype_cls* da = ntype_cls_of(a);
    const ntype_cls* dc = ntype_cls_of(c);
    auto num = dta_hook_get<dta_class_num_fn>(DTA_HOOK_CLASS_NUM);
    if (a->cls_id == c->cls_id) {
        // Outside collections the class id settles the matter; the collection id alone does not
        // say which collection it is.
        if (a->cls_id != NTYPE_CLSID_CLTN)
            return 1;
        if (da != nullptr && da == dc)
            return 1;
        if (num == nullptr || da == nullptr || dc == nullptr)
            return 0;
        const int32_t x = num(da, NTYPE_CLSID_CLTN);
        // Two answers of -1 would compare equal, so x is checked first: neither descriptor holding
        // a number is not a match.
        return b(x != -1 && x == num(dc, NTYPE_CLSID_CLTN));
    }
    if (num == nullptr)
        return 0;
    // The ids differ, so one side has to be a collection whose descriptor holds a number for the
    // other side's class id. The mirrored test below covers the opposite order.
    if (a->cls_id == NTYPE_CLSID_CLTN && da != nullptr)
        return b(num(da, c->cls_id) != -1);
    if (c->cls_id == NTYPE_CLSID_CLTN && dc != nullptr)
        return b(num(dc, a->cls_id) != -1);
    return 0;
}

// Two CLASS types of one class id: the host's class comparison (slot 5)
// may name the first class, whose cursor fields then decide.
template <typename Csr, typename Cltn> int32_t same_class(const ntype* a, const ntype* c, Csr csr, Cltn cltn)
{
    const auto* ca = static_cast<const ntype_cls*>(a->ext);
    const auto* cc = static_cast<const ntype_cls*>(c->ext);
    // Only an answer naming the first class leads to the field lists, so the order of a and c
    // matters to this call. With any other answer, or no hook, collections go on to their records
    // and other classes count as the same. Both callers have already ruled out a null ext and
    // unequal class ids, which the reads below rely on.
    if (auto cmp = dta_hook_get<dta_class_cmp_fn>(DTA_HOOK_CLASS_CMP); cmp != nullptr && cmp(ca, cc) == ca)
        return csr(a, c);
    if (ca->cls_id == NTYPE_CLSID_CLTN)
        return cltn(ca, cc);
    return 1;
}

// Two arrays: equal dimension counts and the same elements.
template <typename Same> int32_t same_arr(const ntype* a, const ntype* c, Same same)
{
    if (ntype_get_array_dimension(a) != ntype_get_array_dimension(c))
        return 0;
    // sa and sc are lent to ntype_arr_elem as room for an element descriptor, so ea and ec are
    // used only inside this call.
    ntype sa, sc;
    const ntype* ea = rvi::types::ntype_arr_elem(a, &sa);
    const ntype* ec = rvi::types::ntype_arr_elem(c, &sc);
    if (ea == nullptr || ec == nullptr)
        return b(ea == ec);
    return same(ea, ec);
}

// Two static arrays: equal element counts and the same elements.
template <typename Same> int32_t same_sarr(const ntype* a, const ntype* c, Same same)
{
    const ntype_comp* x = ntype_comp_of(a);
    const ntype_comp* y = ntype_comp_of(c);
    if (x == nullptr || y == nullptr)
        return b(x == y);
    if (x->count != y->count)
        return 0;
    if (x->elem == nullptr || y->elem == nullptr)
        return b(x->elem == y->elem);
    return same(x->elem, y->elem);
}

// Fields pair up by position, so the same fields in another order are different. Two missing lists
// are the same, but a missing list differs from an empty one.
template <typename Same> int32_t same_fields(const ntype_comp* l, const ntype_comp* r, Same same)
{
    if (l == nullptr || r == nullptr)
        return b(l == r);
    if (l->count != r->count)
        return 0;
    for (uint32_t i = 0; i < l->count; i++)
        if (!same(&l->fields[i], &r->fields[i]))
            return 0;
    return 1;
}

template <typename Same> int32_t same_cltn(const ntype_cls* x, const ntype_cls* y, Same same)
{
    const ntype_cltn* p = x != nullptr ? x->cltn : nullptr;
    const ntype_cltn* q = y != nullptr ? y->cltn : nullptr;
    if (p == nullptr || q == nullptr)
        return b(p == q);
    // A missing element or key type matches only another missing one, and same is not called with
    // a null.
    auto both = [&](const ntype* s, const ntype* t) {
        return s == nullptr || t == nullptr ? s == t : same(s, t) != 0;
    };
    if (!both(p->elem, q->elem) || p->kind != q->kind)
        return 0;
    // The limit counts only for a VARRAY and the key only for an INDTAB; in other kinds a
    // difference in them is ignored.
    if (p->kind == NTYPE_CLTN_VARRAY && p->limit != q->limit)
        return 0;
    if (p->kind == NTYPE_CLTN_INDTAB && !both(p->key, q->key))
        return 0;
    return 1;
}

// Two missing names are equal, and a missing one differs from any text, even an empty one.
bool names_equal(const char* x, const char* y)
{
    if (x == nullptr || y == nullptr)
        return x == y;
    if (rvi::types::ini_value(rvi::types::Para::GLOBAL_STR_CASE_SENSITIVE) == 1)
        return strcmp(x, y) == 0;
    return rvi::types::ntype_name_ieq(x, y);
}

// Decimal digits of FLOAT(n): n binary digits.
int32_t float_digits(uint16_t bits)
{
    // The cast drops the fraction: 24 bits give 7.22 and so 7 digits, 53 give 15.95 and so 15.
    // Different bit counts can share a digit count, as 24 and 26 both give 7.
    return static_cast<int32_t>(bits * 0.30103);
}

// Compares len as total digits and prec as scale, except for floating types, whose len counts
// binary digits. A floating source needs a floating target with the same number of decimal digits,
// and a floating target takes no other source.
int32_t dec_assign(const ntype* t, const ntype* s)
{
    const bool s_float = s->prec == NTYPE_PREC_FLOAT;
    const bool t_float = t->prec == NTYPE_PREC_FLOAT;
    if (s_float)
        return b(t_float && float_digits(t->len) == float_digits(s->len));
    if (t_float)
        return 0;
    // (0, 0) sets no limits, so such a target takes any source that is not floating. This test
    // must come before the next one, or (0, 0) into (0, 0) would be refused.
    if (t->len == 0 && t->prec == 0)
        return 1;
    if (s->len == 0 && s->prec == 0)
        return 0;
    if (t->prec < s->prec)
        return 0;
    if (t->len == 0)
        return 1;
    // Scale has passed, so the digits before the point decide. DEC(10, 4) leaves 6, enough for the
    // 6 of DEC(8, 2) but not for the 7 of DEC(8, 1).
    return b(s->len != 0 && static_cast<int32_t>(t->len) - t->prec >= static_cast<int32_t>(s->len) - s->prec);
}

} // namespace

extern "C" {

int32_t ntype_is_same(const ntype* a, const ntype* c)
{
    return ntype_is_same_low(a, c, 1);
}

// Lengths and decimal precisions play no part at this level: DEC(10, 2) and DEC(5, 0) are the
// same. Equal ids are told apart only by the cases of the switch; different ids match only between
// character types, inside one family or, when loose, as a date/time pair.
int32_t ntype_is_same_low(const ntype* a, const ntype* c, int32_t loose)
{
    if (a->type == NTYPE_ANY || c->type == NTYPE_ANY)
        return 1;
    if (a->type == c->type) {
        switch (a->type) {
        case NTYPE_VARCHAR:
            return b(ntype_bfile(a) == ntype_bfile(c));
        case NTYPE_BLOB:
            if (!ntype_is_cls_blob(a))
                return b(!ntype_is_cls_blob(c));
            return ntype_is_cls_blob(c) ? same_cls_blob(a, c) : 0;
        case NTYPE_IVYM:
        case NTYPE_IVDT:
            return b(a->prec == c->prec);
        case NTYPE_ARR:
            return same_comp(a, c) ? 1 : same_arr(a, c, ntype_is_same);
        case NTYPE_CLASS: {
            const auto* ca = static_cast<const ntype_cls*>(a->ext);
            const auto* cc = static_cast<const ntype_cls*>(c->ext);
            if (ca == nullptr || cc == nullptr)
                return b(ca == cc);
            if (ca->cls_id != cc->cls_id)
                return 0;
            return same_class(a, c, ntype_csr_is_same, ntype_cltn_is_same);
        }
        case NTYPE_RECORD:
            // Fields take the complete test while array elements take the loose one. Arrays of
            // CHAR(10) and of VARCHAR(20) can therefore be the same, but records with such fields
            // are not.
            return same_comp(a, c) ? 1 : ntype_fields_is_same(ntype_comp_of(a), ntype_comp_of(c));
        case NTYPE_SARR:
            return same_comp(a, c) ? 1 : same_sarr(a, c, ntype_is_same);
        default:
            return 1;
        }
    }
    if (is_char(a->type) && is_char(c->type)) {
        if (ntype_bfile(a) || ntype_bfile(c))
            return 0;
        return loose ? 1 : ntype_char_is_same(a->type, c->type);
    }
    if (same_family(a->type, c->type))
        return 1;
    return b(loose && is_dt_pair(a->type, c->type));
}

// ANY is tested first, so it matches even an ARR. Without descriptors, two CLASS or two RECORD ids
// are the same whatever they describe.
int32_t ntype_is_same_ex(uint16_t a, uint16_t c)
{
    if (a == NTYPE_ANY || c == NTYPE_ANY)
        return 1;
    if (a == c)
        return b(a != NTYPE_ARR && a != NTYPE_SARR);
    return b((is_char(a) && is_char(c)) || same_family(a, c) || is_dt_pair(a, c));
}

int32_t ntype_char_is_same(uint16_t a, uint16_t c)
{
    if (!rvi::types::dta_blank_pad_on())
        return 1;
    return b((a == NTYPE_VARCHAR) == (c == NTYPE_VARCHAR));
}

// Switches on a's id alone, so the caller must have checked that both ids are equal. After a
// return of 0 *flag is the final answer; after 1 the caller has to run its own deep test.
int32_t ntype_check_if_neccessary(const ntype* a, const ntype* c, int32_t* flag)
{
    switch (a->type) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_NOPAD:
    case NTYPE_BINARY:
    case NTYPE_VARBINARY:
    case NTYPE_TEXT:
        *flag = b(a->len == c->len);
        return 0;
    case NTYPE_BIT:
    case NTYPE_TINYINT:
    case NTYPE_SMALLINT:
    case NTYPE_INT:
    case NTYPE_BIGINT:
    case NTYPE_REAL:
    case NTYPE_DOUBLE:
    case NTYPE_BOOLEAN:
    case NTYPE_DATE:
    case NTYPE_ROWID:
        *flag = 1;
        return 0;
    case NTYPE_VARCHAR:
        *flag = b(a->len == c->len);
        // Different lengths settle it; equal ones still leave the ntype_bfile difference to the
        // deep test.
        return *flag;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        *flag = b(a->len == c->len && a->prec == c->prec);
        return 0;
    case NTYPE_BLOB:
        *flag = b(a->len == c->len && a->prec == c->prec);
        // The prec word marks a class BLOB, so with equal words c is one too, and only the class
        // ids and descriptors remain to be compared.
        return b(*flag && ntype_is_cls_blob(a));
    case NTYPE_TIME:
    case NTYPE_TIMESTAMP:
    case NTYPE_IVYM:
    case NTYPE_IVDT:
    case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ:
    case NTYPE_TIMESTAMP2:
    case NTYPE_DATETIME2_TZ:
        *flag = b(a->prec == c->prec);
        return 0;
    case NTYPE_ARR:
    case NTYPE_CLASS:
    case NTYPE_RECORD:
    case NTYPE_SARR:
        *flag = 1;
        return 1;
    default:
        *flag = b(a->len == c->len && a->prec == c->prec);
        return *flag;
    }
}

int32_t ntype_is_same_complete(const ntype* a, const ntype* c)
{
    if (a->type != c->type)
        return 0;
    int32_t flag = 0;
    if (!ntype_check_if_neccessary(a, c, &flag))
        return flag;
    // The arguments are swapped, so the class hook gets c's class first and must answer with that
    // one for the cursor fields to be compared.
    return ntype_is_same(c, a);
}

int32_t ntype_is_same_complete_ex(const ntype* a, const ntype* c)
{
    if (a->type != c->type)
        return 0;
    int32_t flag = 0;
    if (!ntype_check_if_neccessary(a, c, &flag))
        return flag;
    if (is_composite(a->type))
        return ntype_is_same_complete_ex_comp(a, c);
    return ntype_is_same_low(a, c, 0);
}

// Recurses with ntype_is_same_complete_ex, so strictness reaches nested elements and fields. Two
// CLASS types without descriptors are not the same here, though ntype_is_same_low takes them as
// the same.
int32_t ntype_is_same_complete_ex_comp(const ntype* a, const ntype* c)
{
    switch (a->type) {
    case NTYPE_ARR:
        return same_comp(a, c) ? 1 : same_arr(a, c, ntype_is_same_complete_ex);
    case NTYPE_CLASS: {
        const auto* ca = static_cast<const ntype_cls*>(a->ext);
        const auto* cc = static_cast<const ntype_cls*>(c->ext);
        if (ca == nullptr || cc == nullptr || ca->cls_id != cc->cls_id)
            return 0;
        return same_class(a, c, ntype_csr_is_same_ex, ntype_cltn_is_same_ex);
    }
    case NTYPE_RECORD:
        return same_comp(a, c) ? 1 : ntype_fields_is_same_ex(ntype_comp_of(a), ntype_comp_of(c));
    case NTYPE_SARR:
        return same_comp(a, c) ? 1 : same_sarr(a, c, ntype_is_same_complete_ex);
    default:
        return 0;
    }
}

// Looks at the field types only; names and attributes may differ.
int32_t ntype_fields_is_same(const ntype_comp* l, const ntype_comp* r)
{
    return same_fields(l, r, [](const ntype_field* x, const ntype_field* y) {
        return ntype_is_same_complete(&x->type, &y->type) != 0;
    });
}

int32_t ntype_fields_is_same_ex(const ntype_comp* l, const ntype_comp* r)
{
    return same_fields(
        l, r, [](const ntype_field* x, const ntype_field* y) { return ntype_field_is_same_ex(x, y) != 0; });
}

int32_t ntype_field_is_same_ex(const ntype_field* l, const ntype_field* r)
{
    if (!names_equal(l->name, r->name))
        return 0;
    if (l->attr64 != r->attr64 || memcmp(l->attr32, r->attr32, sizeof l->attr32) != 0 ||
        l->attr16 != r->attr16)
        return 0;
    // Only the presence of opt1 and opt2 is compared, not what they point to.
    if ((l->opt1 == nullptr) != (r->opt1 == nullptr) || (l->opt2 == nullptr) != (r->opt2 == nullptr))
        return 0;
    return ntype_is_same_complete_ex(&l->type, &r->type);
}

int32_t ntype_csr_is_same(const ntype* a, const ntype* c)
{
    // A missing field list counts as a match here, while the strict form below answers 0 for it.
    if (a->csr == nullptr || c->csr == nullptr)
        return 1;
    return ntype_fields_is_same(a->csr, c->csr);
}

int32_t ntype_csr_is_same_ex(const ntype* a, const ntype* c)
{
    if (a->csr == nullptr || c->csr == nullptr)
        return 0;
    return ntype_fields_is_same_ex(a->csr, c->csr);
}

int32_t ntype_cltn_is_same(const ntype_cls* x, const ntype_cls* y)
{
    return same_cltn(x, y, ntype_is_same);
}

int32_t ntype_cltn_is_same_ex(const ntype_cls* x, const ntype_cls* y)
{
    return same_cltn(x, y, ntype_is_same_complete_ex);
}

int32_t ntype_is_same_class_blob(const ntype* a, const ntype* c)
{
    if (a->type != NTYPE_CLASS || !ntype_is_cls_blob(c) || a->ext == nullptr)
        return 0;
    return b(static_cast<const ntype_cls*>(a->ext)->cls_id == c->cls_id);
}

// The loose test first rules out unrelated types; the switch then checks that the target is wide
// enough.
int32_t ntype_is_same_for_assign(const ntype* t, const ntype* s)
{
    if (!ntype_is_same(s, t))
        return 0;
    switch (t->type) {
    case NTYPE_CHAR:
    case NTYPE_CHAR_NOPAD:
    case NTYPE_BINARY:
        // Needs the same id and length: CHAR(20) does not take CHAR(10), while VARCHAR(20) does.
        return b(s->type == t->type && s->len == t->len);
    case NTYPE_VARCHAR:
    case NTYPE_VARBINARY:
        return b(t->len >= s->len);
    case NTYPE_BIT:
        return b(s->type == NTYPE_BIT);
    case NTYPE_TINYINT:
        return b(s->type == NTYPE_BIT || s->type == NTYPE_TINYINT);
    case NTYPE_SMALLINT:
        return b(s->type == NTYPE_BIT || s->type == NTYPE_TINYINT || s->type == NTYPE_SMALLINT);
    case NTYPE_INT:
        return 1;
    case NTYPE_DEC:
    case NTYPE_DEC4:
    case NTYPE_DEC8:
        return dec_assign(t, s);
    default:
        // Only the fraction bits of prec are compared, so a target with 3 fractional digits does
        // not take a source with 6.
        if (is_frac_time(t->type))
            return b((t->prec & NTYPE_PREC_FRAC_MASK) >= (s->prec & NTYPE_PREC_FRAC_MASK));
        return 1;
    }
}

int32_t ntype_is_same_for_pln_param(const ntype* t, const ntype* s)
{
    if (t == nullptr || s == nullptr)
        return 0;
    // Stricter than assignment: a VARCHAR(20) parameter refuses a CHAR(10), which
    // ntype_is_same_for_assign would accept.
    if (is_char(t->type) && is_char(s->type) && t->type != s->type)
        return 0;
    return ntype_is_same_for_assign(t, s);
}

} // extern "C"
