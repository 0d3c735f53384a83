// Comparators of a value cell against a batch element (see bdta3_cmp.h).
// The fixed-width kinds share the batch sorts' element orders (sort2_cmp),
// which read the element as the column holds it; the cell's value is given
// to them from its place in the cell.
#include "batch/bdta3_cmp.h"

#include "batch/bdta3_str.h"
#include "batch/sort2_cmp.h"
#include "types/dop.h"
#include "types/dta_cmp.h"
#include "types/dta_var.h"

namespace {

const dop_data* cell(const void* p)
{
    return static_cast<const dop_data*>(p);
}

const bdta3_colstr* elem(const void* p)
{
    return static_cast<const bdta3_colstr*>(p);
}

// Shared body of the two plain string comparators: the blank rule is a template argument, so both
// keep the table's signature. Trailing blanks are held as a count beside the bytes, so "ab"
// followed by three blanks arrives as len 2 and n_blanks 3. The cell must stay the left operand
// and the element the right one; swapping them would reverse the order a search relies on.
template <bool WithBlank> int32_t str_ex(const void* a, const void* b, uint32_t flags)
{
    const nstr& s = cell(a)->str;
    const bdta3_colstr* e = elem(b);
    return rvi::types::dta_text_cmp(nullptr, rvi::types::nstr_bytes(&s), s.len, s.n_blanks, e->data, e->len,
                                    e->n_blanks, flags, WithBlank);
}

// The LOB comparison takes two nstr values, so the element is first turned into one; vb lives only
// for this call. The BLOB comparator passes mode 0 and the TEXT one mode 1.
int32_t lob_ex(exec_env* ctx, const void* a, const void* b, int32_t mode)
{
    nstr vb{};
    bdta3_colstr_to_nstr_fast(elem(b), &vb);
    return rvi::types::dta_lob_value_cmp(ctx, &cell(a)->str, &vb, mode);
}

// Bounds check before the table read: batch columns can hold type ids past the table, such as 52
// or 53, and those give null just as an empty slot does. Callers must test the result before
// calling it.
dta_cmp_fn slot(uint16_t type)
{
    return type < DTA_CMP_N_SLOTS ? dta_cmp_fun_ex_cluster[type] : nullptr;
}

constexpr uint16_t kVarchar = 2;

} // namespace

extern "C" {

int32_t dta_cmp_str_ex(exec_env*, const void* a, const void* b, uint32_t flags)
{
    return str_ex<false>(a, b, flags);
}

int32_t dta_cmp_str_ex_with_blank(exec_env*, const void* a, const void* b, uint32_t flags)
{
    return str_ex<true>(a, b, flags);
}

// Blank counts are not passed on, since only the stored bytes of a binary count, and the flags are
// ignored. The casts to uint8_t make a byte such as 0x80 sort after 0x7f whatever the sign of
// char.
int32_t dta_cmp_bin_ex(exec_env*, const void* a, const void* b, uint32_t)
{
    const nstr& s = cell(a)->str;
    const bdta3_colstr* e = elem(b);
    return rvi::types::dta_bin_cmp(reinterpret_cast<const uint8_t*>(rvi::types::nstr_bytes(&s)), s.len,
                                   reinterpret_cast<const uint8_t*>(e->data), e->len, false);
}

int32_t dta_cmp_blob_ex(exec_env* ctx, const void* a, const void* b, uint32_t)
{
    return lob_ex(ctx, a, b, 0);
}

int32_t dta_cmp_clob_ex(exec_env* ctx, const void* a, const void* b, uint32_t)
{
    return lob_ex(ctx, a, b, 1);
}

// The cell's value where the cell keeps it, against the element.
#define RVI_DTA_CMP_EX(name, field, order)                                                                          \
    int32_t name(exec_env* ctx, const void* a, const void* b, uint32_t flags)                                      \
    {                                                                                                              \
        return order(ctx, &cell(a)->field, b, flags);                                                              \
    }

// The order functions take addresses of bare values, so the macro passes the address of the field
// inside the cell and hands the element over untouched. The field must have exactly the element's
// layout: a wrong one still compiles, because the parameters are void pointers.
RVI_DTA_CMP_EX(dta_cmp_int_ex, i.v, sort2_cmp_simple_int)
RVI_DTA_CMP_EX(dta_cmp_int64_ex, l.v, sort2_cmp_simple_int64)
RVI_DTA_CMP_EX(dta_cmp_dec_ex, dec.v, sort2_cmp_simple_dec)
RVI_DTA_CMP_EX(dta_cmp_float_ex, f.v, sort2_cmp_simple_float)
RVI_DTA_CMP_EX(dta_cmp_double_ex, d.v, sort2_cmp_simple_double)
RVI_DTA_CMP_EX(dta_cmp_date_ex, dt.v, sort2_cmp_simple_date)
RVI_DTA_CMP_EX(dta_cmp_time_ex, dt.v, sort2_cmp_simple_time)
RVI_DTA_CMP_EX(dta_cmp_timestamp_ex, dt.v, sort2_cmp_simple_datetime)
RVI_DTA_CMP_EX(dta_cmp_time_tz_ex, dt.v, sort2_cmp_simple_time_tz)
RVI_DTA_CMP_EX(dta_cmp_datetime_tz_ex, dt.v, sort2_cmp_simple_datetime_tz)
RVI_DTA_CMP_EX(dta_cmp_ivym_ex, ym.v, sort2_cmp_simple_ivym)
RVI_DTA_CMP_EX(dta_cmp_ivdt_ex, ds.v, sort2_cmp_simple_ivdt)
RVI_DTA_CMP_EX(dta_cmp_rowid_ex, rowid.v, sort2_cmp_simple_rowid)

#undef RVI_DTA_CMP_EX

const dta_cmp_fn dta_cmp_fun_ex_cluster[DTA_CMP_N_SLOTS] = {
    dta_cmp_str_ex,      dta_cmp_str_ex,        dta_cmp_str_ex,      // 0 1 2
    dta_cmp_int_ex,      nullptr,               dta_cmp_int_ex,      // 3 4 5
    dta_cmp_int_ex,      dta_cmp_int_ex,        dta_cmp_int64_ex,    // 6 7 8
    dta_cmp_dec_ex,      dta_cmp_float_ex,      dta_cmp_double_ex,   // 9 10 11
    dta_cmp_blob_ex,     nullptr,               dta_cmp_date_ex,     // 12 13 14
    dta_cmp_time_ex,     dta_cmp_timestamp_ex,  dta_cmp_bin_ex,      // 15 16 17
    dta_cmp_bin_ex,      dta_cmp_clob_ex,       dta_cmp_ivym_ex,     // 18 19 20
    dta_cmp_ivdt_ex,     dta_cmp_time_tz_ex,    dta_cmp_datetime_tz_ex, // 21 22 23
    dta_cmp_dec_ex,      dta_cmp_dec_ex,        dta_cmp_timestamp_ex,   // 24 25 26
    dta_cmp_datetime_tz_ex, dta_cmp_rowid_ex,   nullptr,             // 27 28 29
    dta_cmp_str_ex,                                                  // 30
};

// Blank padding is looked up here and not in the comparator, so a pointer obtained earlier keeps
// its blank rule if the setting changes later. Only type 2 is affected: types 0 and 1 get the
// comparator that ignores blanks in either case.
dta_cmp_fn dta_cmp_fun_ex_search(uint16_t type)
{
    if (type == kVarchar && rvi::types::dta_blank_pad_on())
        return dta_cmp_str_ex_with_blank;
    return slot(type);
}

// Independent of the blank padding setting, so values differing only in their trailing blanks stay
// distinct for VARCHAR; the other types resolve as in dta_cmp_fun_ex_search.
dta_cmp_fn dta_cmp_fun_ex_search2(uint16_t type)
{
    if (type == kVarchar)
        return dta_cmp_str_ex_with_blank;
    return slot(type);
}

} // extern "C"
