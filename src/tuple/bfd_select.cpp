/* Fold selection and multi-column folds (bfd_select.h). */
#include "tuple/bfd_select.h"

#include "tuple/bfd_str.h"
#include "types/dta_var.h"

namespace rvi::tuple {
namespace {

// By bfd_str_fold, in its order.
constexpr bfd_fold_fn kStrFolds[] = {
    bfd_varlen_cs,
    bfd_varlen_ncs,
    bfd_varlen_cs_fnv1a,
    bfd_varlen_ncs_fnv1a,
    bfd_varlen_with_blank_cs,
    bfd_varlen_with_blank_ncs,
    bfd_varlen_cs_with_blank_fnv1a,
    bfd_varlen_ncs_with_blank_fnv1a,
    bfd_lob_cs,
    bfd_lob_ncs,
    bfd_lob_cs_fnv1a,
    bfd_lob_ncs_fnv1a,
    bfd_get_binary_fold_in_sqlserver_mode,
};
// The table is indexed by the enum value, so both lists change together; this check catches a
// missing or extra entry, but not two entries in swapped order.
static_assert(sizeof kStrFolds / sizeof kStrFolds[0] == static_cast<size_t>(bfd_str_fold::count));

bool fnv_on()
{
    return global_dta_var.fnv_fold == 1;
}

// With neither key flag the case_sensitive setting decides. With the setting at 1, flags 0 give
// true, 0x200 false and 0x300 true.
bool str_cs(uint16_t flags)
{
    if ((flags & BFD_KEY_CS) != 0) return true;
    return global_dta_var.case_sensitive != 0 && (flags & BFD_KEY_NCS) == 0;
}

bfd_str_fold pick(bool cs, bfd_str_fold a, bfd_str_fold b)
{
    return cs ? a : b;
}

using S = bfd_str_fold;

} // namespace

// Selectors 2 and 3 take the family that selector 1 leaves: with the switch on, selector 1 gives
// an FNV-1a member and the other two a plain one, and with it off the reverse. An edit to one
// branch has to keep this pairing. The binary fold of the compatibility mode is the exception,
// since it is chosen before the selector is looked at.
bfd_str_fold bfd_str_fold_choice(int selector, uint16_t type, uint16_t flags)
{
    const bool on = fnv_on();
    const bool lob = type == 12 || type == 19;
    const bool bin = type == 17 || type == 18;
    if (bin) {
        if (global_dta_var.compat_mode == DTA_COMPAT_MSSQL) return S::binary_sqlserver_mode;
        if (selector == 1) return on ? S::varlen_cs_fnv1a : S::varlen_cs;
        if (selector == 2) return on ? S::varlen_cs : S::varlen_cs_fnv1a;
        return on ? S::varlen_with_blank_cs : S::varlen_cs_with_blank_fnv1a;
    }
    if (lob) {
        const bool cs = global_dta_var.case_sensitive != 0; // the key flags are not read
        if (selector == 1) return on ? pick(cs, S::lob_cs_fnv1a, S::lob_ncs_fnv1a) : pick(cs, S::lob_cs, S::lob_ncs);
        if (selector == 2) return on ? pick(cs, S::lob_cs, S::lob_ncs) : pick(cs, S::lob_cs_fnv1a, S::lob_ncs_fnv1a);
        // Selector 3 takes string members for a LOB type: they fold the bytes the cell itself
        // points to and make no host read.
        return on ? pick(cs, S::varlen_cs, S::varlen_ncs) : pick(cs, S::varlen_cs_fnv1a, S::varlen_ncs_fnv1a);
    }
    const bool cs = str_cs(flags);
    if (selector == 1)
        return on ? pick(cs, S::varlen_cs_fnv1a, S::varlen_ncs_fnv1a) : pick(cs, S::varlen_cs, S::varlen_ncs);
    // Selector 1 has already returned, so its fold never counts trailing blanks. Selector 2 counts
    // them only for type 2 under the blank setting: with the switch off and a case-sensitive key
    // it then takes varlen_cs_with_blank_fnv1a, not varlen_cs_fnv1a. That also moves the fold of a
    // row without a value from 0 to BFD_FNV_NO_VALUE.
    const bool blank = selector == 3 || (type == 2 && global_dta_var.varchar_blank_cmp == 1);
    if (on)
        return blank ? pick(cs, S::varlen_with_blank_cs, S::varlen_with_blank_ncs)
                     : pick(cs, S::varlen_cs, S::varlen_ncs);
    return blank ? pick(cs, S::varlen_cs_with_blank_fnv1a, S::varlen_ncs_with_blank_fnv1a)
                 : pick(cs, S::varlen_cs_fnv1a, S::varlen_ncs_fnv1a);
}

// f must name a fold: count would index past the end of the table.
bfd_fold_fn bfd_str_fold_fn(bfd_str_fold f)
{
    return kStrFolds[static_cast<size_t>(f)];
}

} // namespace rvi::tuple

namespace {

using rvi::tuple::bfd_str_fold_choice;
using rvi::tuple::bfd_str_fold_fn;

bool is_str(uint16_t type)
{
    return type <= 2 || type == 12 || type == 17 || type == 18 || type == 19;
}

// The plain fold (family 1) or the FNV-1a fold (family 2) of a fixed-width
// type, or null.
bfd_fold_fn fixed(uint16_t type, bool second)
{
    switch (type) {
    case 3:
    case 5:
    case 6:
    case 29:
        return second ? bfd_l4_fnv1a : bfd_l4;
    case 7:
        return second ? bfd_ge4_fnv1a : bfd_ge4;
    case 10: // REAL by its bit pattern, -0.0 as +0.0
        return second ? bfd_float_fnv1a : bfd_float;
    case 8:
        return second ? bfd_int64_fnv1a : bfd_int64;
    case 9:
    case 24:
    case 25:
        return second ? bfd_dec_fnv1a : bfd_dec;
    case 11:
        return second ? bfd_double_fnv1a : bfd_double;
    case 14:
        return second ? bfd_date_fnv1a : bfd_date;
    case 15:
        return second ? bfd_time_fnv1a : bfd_time;
    case 16:
    case 26:
        return second ? bfd_datetime_fnv1a : bfd_datetime;
    case 20:
        return second ? bfd_ivym_fnv1a : bfd_ivym;
    case 21:
        return second ? bfd_ivdt_fnv1a : bfd_ivdt;
    case 22:
        return second ? bfd_time_with_tz_fnv1a : bfd_time_with_tz;
    case 23:
    case 27:
        return second ? bfd_datetime_with_tz_fnv1a : bfd_datetime_with_tz;
    case 28:
        return second ? bfd_rowid_fnv1a : bfd_rowid;
    default:
        return nullptr; // 4, 13 and every id above 29
    }
}

// Fixed-width types ignore selector and flags, so selectors 2 and 3 give them the same function;
// type 13 gives null here although bfd_get_fold_fun has a fold for it.
bfd_fold_fn second_or_third(int selector, uint16_t type, uint16_t flags)
{
    if (is_str(type)) return bfd_str_fold_fn(bfd_str_fold_choice(selector, type, flags));
    return fixed(type, true);
}

} // namespace

extern "C" {

bfd_fold_fn bfd_get_fold_fun(uint16_t type, uint16_t flags)
{
    if (is_str(type)) return bfd_str_fold_fn(bfd_str_fold_choice(1, type, flags));
    if (type == 13) return bfd_ge4;
    // Checked before fixed(), which would pick bfd_double; the setting has no bearing on the
    // second family.
    if (type == 11 && global_dta_var.double_fold_alt != 0) return bfd_double_lpq;
    return fixed(type, false);
}

bfd_fold_fn bfd_get_fold_fun_with_len(const ntype* t, uint16_t flags)
{
    const uint16_t type = t->type;
    // Has to come before the string test, since type 0 is a string type too; the key flags play no
    // part in this choice.
    if (type == 0 && t->len == 1) return bfd_char1;
    if (is_str(type)) return bfd_str_fold_fn(bfd_str_fold_choice(1, type, flags));
    // DATE by its first four bytes; the time-zone types by their fields as
    // stored, the zone left out; DOUBLE never the alternative fold.
    switch (type) {
    case 13: return nullptr;
    case 14: return bfd_ge4;
    case 22: return bfd_time;
    case 23:
    case 27: return bfd_datetime;
    default: return fixed(type, false);
    }
}

bfd_fold_fn bfd_get_fold_fun2(uint16_t type, uint16_t flags)
{
    return second_or_third(2, type, flags);
}

bfd_fold_fn bfd_get_fold_fun3(uint16_t type, uint16_t flags)
{
    return second_or_third(3, type, flags);
}

// The first index of folds is the row, the second the key column, and column order changes the
// result. An out word of 1 with folds 2 and 3 becomes 1 * 4 + 2 = 6, then 6 * 4 + 3 = 27. The
// arithmetic wraps at 32 bits and each step shifts the earlier word up two bits, so after 16
// columns nothing of the starting value is left.
void bfd_makeup_folds(const uint32_t* const* folds, uint16_t n, uint32_t* out, uint32_t count)
{
    if (n == 0) return;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t h = out[i];
        for (uint16_t j = 0; j < n; j++) h = h * 4 + folds[i][j];
        out[i] = h;
    }
}

} // extern "C"
