// Comparators of value cells and their tables (see dta_cmp_fun.h).
//
// Each type has one value order (a function of two cells); the families are
// that order behind the status tests, reversed, or bare.  The status tests
// come first so that the value order is reached with two real values.
#include "types/dta_cmp_fun.h"

#include <cstring>

#include "calc/date_cmp.h"
#include "calc/dec_arith.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "types/dop.h"
#include "types/dta_cmp.h"
#include "types/dta_var.h"
#include "types/nblob.h"

namespace {

using rvi::types::dta_real_cmp;

const dop_data* cell(const void* p)
{
    return static_cast<const dop_data*>(p);
}

// Each test yields 0 or 1, so the difference is exactly -1, 0 or 1: for 3 and 7 it is 0 - 1 = -1.
// Subtracting the values themselves could overflow for operands far apart.
template <typename T> int32_t three_way(T x, T y)
{
    return (x > y) - (x < y);
}

// Cuts a result of any size down to -1, 0 or 1: 7 becomes 1, -3 becomes -1. The value orders need
// this because reverse() turns round only exact -1 and 1 and would let a 7 through unreversed.
int32_t sign(int32_t r)
{
    return (r > 0) - (r < 0);
}

// -1 and 1 swap; anything else (0, or 2 from a string or JSON comparison
// that could not answer) passes through.
int32_t reverse(int32_t r)
{
    return r == 1 || r == -1 ? -r : r;
}

// Steps 1 to 4 of the plain family: -1, 0 or 1 when the statuses decide,
// 2 when both cells hold values to compare.
constexpr int32_t kValues = 2;

int32_t status_order(const dop_data* a, const dop_data* b)
{
    // NULL has to be tested before status 3, so that NULL against a lowest cell gives -1 and a
    // lowest cell against NULL gives 1.
    if (a->status == DOP_NULL)
        return b->status == DOP_NULL ? 0 : -1;
    if (b->status == DOP_NULL)
        return 1;
    // Neither cell is NULL from here on. Any status other than these two counts as holding a
    // value.
    if (a->status == DOP_LOWEST)
        return b->status == DOP_LOWEST ? 0 : -1;
    if (b->status == DOP_LOWEST)
        return 1;
    return kValues;
}

// ---- value orders: (context, a, b, flags) of two cells holding values ----
using value_cmp = int32_t (*)(exec_env*, const dop_data*, const dop_data*, uint32_t);

// The context and flags are not used here. They are in the parameter list so that every value
// order has the type value_cmp and fits the family templates.
int32_t v_int(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return three_way(a->i.v, b->i.v);
}

int32_t v_int64(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return three_way(a->l.v, b->l.v);
}

// three_way would not do for reals: with a NaN both of its tests are false, so NaN would look
// equal to every number and break a sort. dta_real_cmp gives 1 for NaN against 1.0.
int32_t v_float(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return dta_real_cmp(a->f.v, b->f.v);
}

int32_t v_double(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return dta_real_cmp(a->d.v, b->d.v);
}

// The answer of xdec_cmp goes through sign() so that desc can reverse it whatever its size. The
// interval and ROWID orders below do the same.
int32_t v_dec(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return sign(xdec_cmp(&a->dec.v, &b->dec.v));
}

// This and the other date and time orders hand on the answer of the calc function unchanged. The
// descending families therefore reverse it only where it is exactly -1 or 1.
int32_t v_date(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return zvtime_date_cmp(a->dt.v, b->dt.v);
}

int32_t v_time(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return zvtime_time_cmp(a->dt.v, b->dt.v);
}

int32_t v_timestamp(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return zvtime_cmp(a->dt.v, b->dt.v);
}

// A time stored without a zone counts as +08:00.
constexpr int16_t kTimeTzDefaultZone = 480;

// The default zone is in minutes, 8 * 60 = 480, and stands in for either side. v_datetime_tz
// passes no such default.
int32_t v_time_tz(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return zvtime_time_tz_cmp(a->dt.v, b->dt.v, kTimeTzDefaultZone);
}

int32_t v_datetime_tz(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return zvtime_datetime_tz_cmp(a->dt.v, b->dt.v);
}

int32_t v_ivym(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return sign(interval_ym_cmp(&a->ym.v, &b->ym.v));
}

int32_t v_ivdt(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return sign(interval_dt_cmp(&a->ds.v, &b->ds.v));
}

int32_t v_rowid(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return sign(zvrd_cmp(&a->rowid.v, &b->rowid.v));
}

// Only row_no is looked at, so 0 here does not mean that the two ROWIDs are the same in their
// other parts, as it does for v_rowid.
int32_t v_real_rowid(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return three_way(a->rowid.v.row_no, b->rowid.v.row_no);
}

// Type 52: the 6 bytes of the cell and nothing past them (the cell is
// allocated at 6 bytes).
int32_t v_btr_pointer(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    // The comparison starts at the first byte of the cell, where other types keep their status, so
    // this order may only be used with bare and bare_desc. memcmp takes the bytes as unsigned and
    // the first difference decides: 0x80 sorts after 0x7F.
    return sign(std::memcmp(a, b, DOP_BTR_POINTER_SIZE));
}

int32_t v_bin(exec_env* ctx, const dop_data* a, const dop_data* b, uint32_t)
{
    return nbin_cmp(ctx, &a->str, &b->str);
}

// Differs from v_bin in taking the lengths as 16 bits once the empty test is done: a stored length
// of 65537 counts as 1 byte. It also needs no context.
int32_t v_bin16(exec_env*, const dop_data* a, const dop_data* b, uint32_t)
{
    return rvi::types::dta_bin_cmp(reinterpret_cast<const uint8_t*>(rvi::types::nstr_bytes(&a->str)), a->str.len,
                                   reinterpret_cast<const uint8_t*>(rvi::types::nstr_bytes(&b->str)), b->str.len,
                                   true);
}

// The mask would let DTA_CMP_FLAG_JSON (0x400) through, but str_or_json has already sent pairs
// with that bit elsewhere, so it is never set here. The same holds for v_str_with_blank.
int32_t v_str(exec_env* ctx, const dop_data* a, const dop_data* b, uint32_t flags)
{
    return nstr_cmp(ctx, &a->str, &b->str, flags & 0xFFFFu);
}

int32_t v_str_with_blank(exec_env* ctx, const dop_data* a, const dop_data* b, uint32_t flags)
{
    return nstr_cmp_with_blank(ctx, &a->str, &b->str, flags & 0xFFFFu);
}

// The context is not passed on, so this order has no flag word in which to report
// DTA_CMP_FLAG_BLANK_DIFF. A caller who needs that report has to use the plain family.
int32_t v_str_bare(exec_env*, const dop_data* a, const dop_data* b, uint32_t flags)
{
    return nstr_cmp_no_nullflag(&a->str, &b->str, flags & 0xFFFFu);
}

int32_t v_str_with_blank_bare(exec_env*, const dop_data* a, const dop_data* b, uint32_t flags)
{
    return nstr_cmp_with_blank_no_nullflag(&a->str, &b->str, flags & 0xFFFFu);
}

constexpr int32_t kLobBinary = 0;
constexpr int32_t kLobText = 1;

// An answer of 0 can also mean that the host was not asked or failed, and reversing it would
// change nothing. The mode constant is all that separates this from v_clob.
int32_t v_blob(exec_env* ctx, const dop_data* a, const dop_data* b, uint32_t)
{
    return rvi::types::dta_lob_value_cmp(ctx, &a->str, &b->str, kLobBinary);
}

int32_t v_clob(exec_env* ctx, const dop_data* a, const dop_data* b, uint32_t)
{
    return rvi::types::dta_lob_value_cmp(ctx, &a->str, &b->str, kLobText);
}

// ---- the families over one value order ----
template <value_cmp V> int32_t plain(exec_env* ctx, const void* a, const void* b, uint32_t flags)
{
    // V runs only when status_order answers kValues. A 2 that V itself returns is handed on to the
    // caller and is not mistaken for kValues, since only s is tested.
    const int32_t s = status_order(cell(a), cell(b));
    return s != kValues ? s : V(ctx, cell(a), cell(b), flags);
}

template <value_cmp V> int32_t desc(exec_env* ctx, const void* a, const void* b, uint32_t flags)
{
    // Only the value order is reversed, so this is not the same as swapping a and b. NULL against
    // 5 gives -1 here as in plain, while 3 against 5 gives 1 here and -1 in plain.
    const int32_t s = status_order(cell(a), cell(b));
    return s != kValues ? s : reverse(V(ctx, cell(a), cell(b), flags));
}

// The status is never read. A NULL cell passed here would be ordered by whatever its value field
// holds, so the caller must have sorted out NULL and status 3 cells beforehand.
template <value_cmp V> int32_t bare(exec_env* ctx, const void* a, const void* b, uint32_t flags)
{
    return V(ctx, cell(a), cell(b), flags);
}

template <value_cmp V> int32_t bare_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags)
{
    return reverse(V(ctx, cell(a), cell(b), flags));
}

// The string comparators that honour the JSON flag.
template <value_cmp V, uint32_t Desc> int32_t str_or_json(exec_env* ctx, const void* a, const void* b, uint32_t flags)
{
    // The flag is tested before the statuses because dta_cmp_json does its own status tests. It
    // also gets Desc and reverses the host's answer itself, so the result must not be reversed
    // again here.
    if ((flags & DTA_CMP_FLAG_JSON) != 0)
        return dta_cmp_json(ctx, a, nullptr, b, nullptr, Desc);
    return Desc ? desc<V>(ctx, a, b, flags) : plain<V>(ctx, a, b, flags);
}

// The host's JSON comparison: (context, a, extra a, b, extra b, result) ->
// 0, or a negative code with the result left alone.
using json_cmp_fn = int32_t (*)(exec_env*, const void*, void*, const void*, void*, int32_t*);

// The host's LOB comparison: (context, session value, session address + 8,
// a, b, limits, 0, 0, mode, result) -> 0 or a negative code.  The library
// has no session record of its own: the session value is the context's
// attachment word and the address the context's, which only the host reads.
using lob_cmp_fn = int32_t (*)(exec_env*, void*, void*, nstr*, nstr*, uint64_t, int32_t, int32_t, int32_t,
                               int32_t*);
constexpr uint64_t kLobCmpLimits = 0x00000018FFFFFFFFull;

// The type id may be any 16-bit number, so the bound is needed before indexing: 52, the B-tree
// pointer, gives null instead of a read past the table. An empty slot gives null as well, so
// callers have to test the result.
dta_cmp_fn slot(const dta_cmp_fn* table, uint16_t type)
{
    return type < DTA_CMP_N_SLOTS ? table[type] : nullptr;
}

constexpr uint16_t kVarchar = 2;

} // namespace

namespace rvi::types {

bool dta_lob_cmp_ask(exec_env* ctx, const nstr* a, const nstr* b, int32_t mode, int32_t* rc, int32_t* result)
{
    // On both false returns *rc and *result are left as they were, so the caller must have given
    // them values or must not read them.
    if (ctx == nullptr || ctx->sess_attached == 0)
        return false;
    auto fn = dta_hook_get<lob_cmp_fn>(DTA_HOOK_LOB_CMP);
    if (fn == nullptr)
        return false;
    // The host takes its values writable; it gets copies that share the
    // bytes, so the callers' cells stay as they were.
    nstr va = *a, vb = *b;
    // A value of at most NSTR_INLINE bytes lies in the buf of the nstr itself, so the copy's data
    // is pointed at the copy's own buf and not into the caller's cell. Longer values keep the
    // shared pointer. The copies live only until this function returns, so the host must not hold
    // on to them.
    va.data = a->len <= NSTR_INLINE ? va.buf : a->data;
    vb.data = b->len <= NSTR_INLINE ? vb.buf : b->data;
    *result = 0;
    *rc = fn(ctx, reinterpret_cast<void*>(static_cast<intptr_t>(ctx->sess_attached)),
             reinterpret_cast<char*>(ctx) + 8, &va, &vb, kLobCmpLimits, 0, 0, mode, result);
    // True says only that the host was asked. Whether it could answer is in *rc, which the caller
    // has to test before using *result.
    return true;
}

int32_t dta_lob_value_cmp(exec_env* ctx, const nstr* a, const nstr* b, int32_t mode)
{
    int32_t rc = 0, result = 0;
    // The order of the two tests matters: rc holds the host's code only after the ask has returned
    // true. Both cases end as 0.
    if (!dta_lob_cmp_ask(ctx, a, b, mode, &rc, &result) || rc < 0)
        return 0;
    // The host's answer may have any size, and callers such as desc need -1, 0 or 1.
    return sign(result);
}

} // namespace rvi::types

extern "C" {

int32_t dta_cmp_json(exec_env* ctx, const void* a, void* extra_a, const void* b, void* extra_b, uint32_t desc)
{
    // A result decided by the statuses is returned as it is even when desc is 1, so NULLs stay
    // first in both directions, as in the desc family.
    const int32_t s = status_order(cell(a), cell(b));
    if (s != kValues)
        return s;
    auto fn = rvi::types::dta_hook_get<json_cmp_fn>(DTA_HOOK_JSON_CMP);
    if (fn == nullptr)
        return 2;
    // Starting at 2 means that a host which reports success without writing a result also gives
    // "no answer" and not "equal".
    int32_t result = 2;
    if (fn(ctx, a, extra_a, b, extra_b, &result) < 0)
        return 2;
    // Only a desc of exactly 1 reverses. The host's answer is not cut to its sign, so a 2 stays 2
    // in both directions while -1 becomes 1.
    return desc == 1 ? reverse(result) : result;
}

// ---- plain ----
#define RVI_DTA_CMP(name, family, order)                                                                            \
    int32_t name(exec_env* ctx, const void* a, const void* b, uint32_t flags)                                      \
    {                                                                                                              \
        return family<order>(ctx, a, b, flags);                                                                    \
    }

// The four string comparators are written out because str_or_json takes a second template
// argument, which RVI_DTA_CMP has no place for.
int32_t dta_cmp_str(exec_env* ctx, const void* a, const void* b, uint32_t flags)
{
    return str_or_json<v_str, 0>(ctx, a, b, flags);
}

int32_t dta_cmp_str_with_blank(exec_env* ctx, const void* a, const void* b, uint32_t flags)
{
    return str_or_json<v_str_with_blank, 0>(ctx, a, b, flags);
}

int32_t dta_cmp_str_desc(exec_env* ctx, const void* a, const void* b, uint32_t flags)
{
    return str_or_json<v_str, 1>(ctx, a, b, flags);
}

// Reversal covers the blanks too: of two texts equal but for trailing blanks, the one with more
// blanks comes first here.
int32_t dta_cmp_str_desc_with_blank(exec_env* ctx, const void* a, const void* b, uint32_t flags)
{
    return str_or_json<v_str_with_blank, 1>(ctx, a, b, flags);
}

// The macro wraps each instance in a named function because a template cannot have C linkage.
// These comparators ignore the flags, so DTA_CMP_FLAG_JSON has no effect on them.
RVI_DTA_CMP(dta_cmp_int, plain, v_int)
RVI_DTA_CMP(dta_cmp_int64, plain, v_int64)
RVI_DTA_CMP(dta_cmp_dec, plain, v_dec)
RVI_DTA_CMP(dta_cmp_float, plain, v_float)
RVI_DTA_CMP(dta_cmp_double, plain, v_double)
RVI_DTA_CMP(dta_cmp_blob, plain, v_blob)
RVI_DTA_CMP(dta_cmp_clob, plain, v_clob)
RVI_DTA_CMP(dta_cmp_date, plain, v_date)
RVI_DTA_CMP(dta_cmp_time, plain, v_time)
RVI_DTA_CMP(dta_cmp_timestamp, plain, v_timestamp)
RVI_DTA_CMP(dta_cmp_time_tz, plain, v_time_tz)
RVI_DTA_CMP(dta_cmp_datetime_tz, plain, v_datetime_tz)
RVI_DTA_CMP(dta_cmp_bin, plain, v_bin)
RVI_DTA_CMP(dta_cmp_ivym, plain, v_ivym)
RVI_DTA_CMP(dta_cmp_ivdt, plain, v_ivdt)
RVI_DTA_CMP(dta_cmp_rowid, plain, v_rowid)
RVI_DTA_CMP(dta_cmp_real_rowid, plain, v_real_rowid)
// A B-tree pointer cell has no status word: its 6 bytes are the value.
RVI_DTA_CMP(dta_cmp_btr_pointer, bare, v_btr_pointer)

// ---- descending ----
RVI_DTA_CMP(dta_cmp_int_desc, desc, v_int)
RVI_DTA_CMP(dta_cmp_int64_desc, desc, v_int64)
RVI_DTA_CMP(dta_cmp_float_desc, desc, v_float)
RVI_DTA_CMP(dta_cmp_double_desc, desc, v_double)
RVI_DTA_CMP(dta_cmp_dec_desc, desc, v_dec)
RVI_DTA_CMP(dta_cmp_bin_desc, desc, v_bin)
RVI_DTA_CMP(dta_cmp_date_desc, desc, v_date)
RVI_DTA_CMP(dta_cmp_time_desc, desc, v_time)
RVI_DTA_CMP(dta_cmp_timestamp_desc, desc, v_timestamp)
RVI_DTA_CMP(dta_cmp_time_tz_desc, desc, v_time_tz)
RVI_DTA_CMP(dta_cmp_datetime_tz_desc, desc, v_datetime_tz)
RVI_DTA_CMP(dta_cmp_ivym_desc, desc, v_ivym)
RVI_DTA_CMP(dta_cmp_ivdt_desc, desc, v_ivdt)
RVI_DTA_CMP(dta_cmp_rowid_desc, desc, v_rowid)
RVI_DTA_CMP(dta_cmp_real_rowid_desc, desc, v_real_rowid)
RVI_DTA_CMP(dta_cmp_btr_pointer_desc, bare_desc, v_btr_pointer)

// ---- without NULL handling ----
RVI_DTA_CMP(dta_cmp_str_without_nullflag, bare, v_str_bare)
RVI_DTA_CMP(dta_cmp_str_with_blank_without_nullflag, bare, v_str_with_blank_bare)
RVI_DTA_CMP(dta_cmp_int_without_nullflag, bare, v_int)
RVI_DTA_CMP(dta_cmp_int64_without_nullflag, bare, v_int64)
RVI_DTA_CMP(dta_cmp_dec_without_nullflag, bare, v_dec)
RVI_DTA_CMP(dta_cmp_float_without_nullflag, bare, v_float)
RVI_DTA_CMP(dta_cmp_double_without_nullflag, bare, v_double)
RVI_DTA_CMP(dta_cmp_blob_without_nullflag, bare, v_blob)
RVI_DTA_CMP(dta_cmp_clob_without_nullflag, bare, v_clob)
RVI_DTA_CMP(dta_cmp_date_without_nullflag, bare, v_date)
RVI_DTA_CMP(dta_cmp_time_without_nullflag, bare, v_time)
RVI_DTA_CMP(dta_cmp_timestamp_without_nullflag, bare, v_timestamp)
RVI_DTA_CMP(dta_cmp_time_tz_without_nullflag, bare, v_time_tz)
RVI_DTA_CMP(dta_cmp_datetime_tz_without_nullflag, bare, v_datetime_tz)
RVI_DTA_CMP(dta_cmp_bin_without_nullflag, bare, v_bin16)
RVI_DTA_CMP(dta_cmp_ivym_without_nullflag, bare, v_ivym)
RVI_DTA_CMP(dta_cmp_ivdt_without_nullflag, bare, v_ivdt)
RVI_DTA_CMP(dta_cmp_rowid_without_nullflag, bare, v_rowid)
RVI_DTA_CMP(dta_cmp_int_not_null, bare, v_int)
RVI_DTA_CMP(dta_cmp_int64_not_null, bare, v_int64)

// ---- descending without NULL handling ----
RVI_DTA_CMP(dta_cmp_int_desc_without_nullflag, bare_desc, v_int)
RVI_DTA_CMP(dta_cmp_int64_desc_without_nullflag, bare_desc, v_int64)
RVI_DTA_CMP(dta_cmp_float_desc_without_nullflag, bare_desc, v_float)
RVI_DTA_CMP(dta_cmp_double_desc_without_nullflag, bare_desc, v_double)
RVI_DTA_CMP(dta_cmp_dec_desc_without_nullflag, bare_desc, v_dec)
RVI_DTA_CMP(dta_cmp_str_desc_without_nullflag, bare_desc, v_str_bare)
RVI_DTA_CMP(dta_cmp_date_desc_without_nullflag, bare_desc, v_date)
RVI_DTA_CMP(dta_cmp_time_desc_without_nullflag, bare_desc, v_time)
RVI_DTA_CMP(dta_cmp_timestamp_desc_without_nullflag, bare_desc, v_timestamp)
RVI_DTA_CMP(dta_cmp_time_tz_desc_without_nullflag, bare_desc, v_time_tz)
RVI_DTA_CMP(dta_cmp_datetime_tz_desc_without_nullflag, bare_desc, v_datetime_tz)
RVI_DTA_CMP(dta_cmp_ivym_desc_without_nullflag, bare_desc, v_ivym)
RVI_DTA_CMP(dta_cmp_ivdt_desc_without_nullflag, bare_desc, v_ivdt)

#undef RVI_DTA_CMP

// ---- tables ----
// One row per type id; Q is the string comparator of the table (slots 0, 1,
// 2 and 30), the other names are the table's family suffix.
#define RVI_DTA_CMP_TABLE(Q, SFX)                                                                                  \
    {                                                                                                              \
        Q, Q, Q,                                                       /*  0  1  2 */                              \
            dta_cmp_int##SFX, nullptr, dta_cmp_int##SFX,               /*  3  4  5 */                              \
            dta_cmp_int##SFX, dta_cmp_int##SFX, dta_cmp_int64##SFX,    /*  6  7  8 */                              \
            dta_cmp_dec##SFX, dta_cmp_float##SFX, dta_cmp_double##SFX, /*  9 10 11 */                              \
            dta_cmp_blob##SFX, nullptr, dta_cmp_date##SFX,             /* 12 13 14 */                              \
            dta_cmp_time##SFX, dta_cmp_timestamp##SFX, dta_cmp_bin##SFX,    /* 15 16 17 */                         \
            dta_cmp_bin##SFX, dta_cmp_clob##SFX, dta_cmp_ivym##SFX,         /* 18 19 20 */                         \
            dta_cmp_ivdt##SFX, dta_cmp_time_tz##SFX, dta_cmp_datetime_tz##SFX, /* 21 22 23 */                      \
            dta_cmp_dec##SFX, dta_cmp_dec##SFX, dta_cmp_timestamp##SFX,     /* 24 25 26 */                         \
            dta_cmp_datetime_tz##SFX, dta_cmp_rowid##SFX, nullptr,          /* 27 28 29 */                         \
            Q                                                               /* 30 */                               \
    }

const dta_cmp_fn dta_cmp_fun_cluster[DTA_CMP_N_SLOTS] = RVI_DTA_CMP_TABLE(dta_cmp_str, );
// Differs from dta_cmp_fun_cluster only in the string slots 0, 1, 2 and 30.
const dta_cmp_fn dta_cmp_with_blank_fun_cluster[DTA_CMP_N_SLOTS] = RVI_DTA_CMP_TABLE(dta_cmp_str_with_blank, );
// The suffix is pasted onto every name but Q, so a type added to the table macro needs a
// comparator in this family too. Slots 17 and 18 change their rule here: they reach v_bin16 with
// its 16-bit lengths, where the other tables reach v_bin. The descending, real-ROWID and B-tree
// pointer comparators are in none of the tables and have to be called by name.
const dta_cmp_fn dta_cmp_fun_without_nullflag_cluster[DTA_CMP_N_SLOTS] =
    RVI_DTA_CMP_TABLE(dta_cmp_str_without_nullflag, _without_nullflag);

#undef RVI_DTA_CMP_TABLE

// ---- lookups ----
dta_cmp_fn dta_cmp_fun_search(uint16_t type)
{
    // The setting is read at lookup, so a comparator kept by the caller is not exchanged when the
    // setting changes later. Only type 2 is affected: 0, 1 and 30 get dta_cmp_str either way.
    if (type == kVarchar && rvi::types::dta_blank_pad_on())
        return dta_cmp_str_with_blank;
    return slot(dta_cmp_fun_cluster, type);
}

// Parts from dta_cmp_fun_search when word 11 is 1 and word 2 is not: for type 2 that lookup gives
// dta_cmp_str_with_blank, this one dta_cmp_str.
dta_cmp_fn dta_cmp_fun_search_ex(uint16_t type)
{
    if (type == kVarchar && global_dta_var.varchar_blank_cmp == 1)
        return dta_cmp_str_with_blank;
    return slot(dta_cmp_fun_cluster, type);
}

// No setting is consulted: all four string slots order by trailing blanks, whatever the
// blank-padding words hold.
dta_cmp_fn dta_cmp_with_blank_fun_search(uint16_t type)
{
    return slot(dta_cmp_with_blank_fun_cluster, type);
}

dta_cmp_fn dta_cmp_fun_without_nullflag_search(uint16_t type)
{
    // Has to follow the same test as dta_cmp_fun_search, so that a VARCHAR pair is ordered by one
    // blank rule whether or not the caller has split off the NULLs.
    if (type == kVarchar && rvi::types::dta_blank_pad_on())
        return dta_cmp_str_with_blank_without_nullflag;
    return slot(dta_cmp_fun_without_nullflag_cluster, type);
}

} // extern "C"
