// Scatter copy and scatter append (see bdta3_scatter.h).
#include "batch/bdta3_scatter.h"

#include <cstring>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "calc/mbs_len.h"
#include "errlog/elog.h"
#include "types/dta_err.h"

using rvi::batch::internal_error;
using rvi::batch::Kind;
using rvi::batch::kind_of;
using rvi::types::dta_push;

namespace {

// The element copy of a fixed-width kind.
template <size_t Size> struct FixedElem {
    // The offsets are widened to size_t before the product: with 30-byte elements, row 150000000
    // starts at byte 4500000000, past 32 bits. This copy cannot fail, so gather's error branch
    // matters for strings only.
    static int32_t copy(exec_env*, rt_memobj*, bdta3_coldata* dd, uint32_t drow, const bdta3_coldata* sd,
                        uint32_t srow)
    {
        memcpy(dd->values + size_t{drow} * Size, sd->values + size_t{srow} * Size, Size);
        return 0;
    }
};

struct StrElem {
    // The bytes go into space taken from dd, so the new cell does not point into the source's
    // storage.
    static int32_t copy(exec_env* env, rt_memobj* mo, bdta3_coldata* dd, uint32_t drow, const bdta3_coldata* sd,
                        uint32_t srow)
    {
        return bdta3_colstr_copy(env, mo, dd, rvi::batch::str_cell(dd, drow), rvi::batch::str_cell(sd, srow));
    }
};

// One of the four loops, chosen once per call.  On a failure at row i:
// copy (append false) leaves rows i .. n - 1 NULL; append the failing row
// NULL in the path with NULLs.  Returns 0 or the code (not pushed).
template <typename Elem, bool AllNotNull, bool Map>
int32_t gather(exec_env* env, rt_memobj* mo, bdta3_coldata* dd, uint32_t d, const bdta3_col* src,
               const uint32_t* list, uint32_t n, bool append)
{
    const bdta3_coldata* sd = src->data;
    for (uint32_t i = 0; i < n; i++) {
        // list names logical source rows: with list[i] 5 and row_map[5] 9, slot 9 is read. The
        // target is filled densely, entry i into slot d + i, and its own row map is not consulted.
        const uint32_t p = Map ? src->row_map[list[i]] : list[i];
        if (!AllNotNull) {
            const uint8_t st = sd->status[p];
            // Copied as it is, so a marker status reaches the target too, followed by the slot's
            // value.
            dd->status[d + i] = st;
            if (st == 0)
                continue; // a NULL row keeps whatever its slot held
        }
        if (const int32_t rc = Elem::copy(env, mo, dd, d + i, sd, p); rc < 0) {
            // The later rows have not been visited: their status is still the 1 that scatter
            // preset or an old one. Clearing it keeps a reader from taking their old contents for
            // values.
            if (!append)
                memset(dd->status + d + i, 0, n - i);
            else if (!AllNotNull)
                dd->status[d + i] = 0;
            return rc;
        }
    }
    return 0;
}

template <typename Elem>
int32_t scatter(exec_env* env, rt_memobj* mo, bdta3_col* dst, uint32_t d, const bdta3_col* src,
                const uint32_t* list, uint32_t n, bool append)
{
    bdta3_coldata* dd = dst->data;
    const bool map = src->row_map != nullptr;
    if (src->all_not_null != 0) {
        // gather writes no status on success in this path, so the ones are set beforehand in one
        // go.
        memset(dd->status + d, 1, n);
        return map ? gather<Elem, true, true>(env, mo, dd, d, src, list, n, append)
                   : gather<Elem, true, false>(env, mo, dd, d, src, list, n, append);
    }
    return map ? gather<Elem, false, true>(env, mo, dd, d, src, list, n, append)
               : gather<Elem, false, false>(env, mo, dd, d, src, list, n, append);
}

using IntElem = FixedElem<4>;
using Int64Elem = FixedElem<8>;
using DecElem = FixedElem<30>;
using FloatElem = FixedElem<4>;
using DoubleElem = FixedElem<8>;
using DatetimeElem = FixedElem<13>;
using IvYmElem = FixedElem<12>;
using IvDtElem = FixedElem<24>;
using RowidElem = FixedElem<16>;

// The member of a type id, or null.
struct Members {
    // Writes from row 0 on; append takes its first target row as the fourth argument.
    int32_t (*copy)(exec_env*, rt_memobj*, bdta3_col*, const bdta3_col*, const uint32_t*, uint32_t);
    int32_t (*append)(exec_env*, rt_memobj*, bdta3_col*, uint32_t, const bdta3_col*, const uint32_t*, uint32_t);
};

Members members_of(uint16_t type);

} // namespace

extern "C" {

// Makes the two exported members of a kind. scatter hands back a bare code; it is pushed here
// once, under the member's own name built with #k.
#define BDTA3_SCATTER_DEF(k, Elem)                                                                            \
    int32_t bdta3_col_scatter_copy_##k(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src,    \
                                       const uint32_t* list, uint32_t n)                                      \
    {                                                                                                         \
        const int32_t rc = scatter<Elem>(env, mo, dst, 0, src, list, n, false);                               \
        return rc < 0 ? dta_push(env, rc, "bdta3_col_scatter_copy_" #k) : 0;                                  \
    }                                                                                                         \
    int32_t bdta3_col_scatter_append_##k(exec_env* env, rt_memobj* mo, bdta3_col* dst, uint32_t start,        \
                                         const bdta3_col* src, const uint32_t* list, uint32_t n)              \
    {                                                                                                         \
        const int32_t rc = scatter<Elem>(env, mo, dst, start, src, list, n, true);                            \
        return rc < 0 ? dta_push(env, rc, "bdta3_col_scatter_append_" #k) : 0;                                \
    }

BDTA3_SCATTER_DEF(str, StrElem)
BDTA3_SCATTER_DEF(int, IntElem)
BDTA3_SCATTER_DEF(int64, Int64Elem)
BDTA3_SCATTER_DEF(dec, DecElem)
BDTA3_SCATTER_DEF(float, FloatElem)
BDTA3_SCATTER_DEF(double, DoubleElem)
BDTA3_SCATTER_DEF(datetime, DatetimeElem)
BDTA3_SCATTER_DEF(iv_ym, IvYmElem)
BDTA3_SCATTER_DEF(iv_dt, IvDtElem)
BDTA3_SCATTER_DEF(rowid, RowidElem)
#undef BDTA3_SCATTER_DEF

int32_t bdta3_col_scatter_copy(exec_env* env, rt_memobj* mo, bdta3_col* dst, const bdta3_col* src,
                               const uint32_t* list, uint32_t n, uint16_t type)
{
    // Copying starts at row 0 and replaces the contents, so the source's flag is taken over whole,
    // where append has to combine two flags.
    dst->all_not_null = src->all_not_null;
    const Members m = members_of(type);
    // A type without a member copies nothing and still gives 0.
    return m.copy == nullptr ? 0 : m.copy(env, mo, dst, src, list, n);
}

int32_t bdta3_col_scatter_append(exec_env* env, rt_memobj* mo, bdta3_col* dst, uint32_t start,
                                 const bdta3_col* src, const uint32_t* list, uint32_t n, uint16_t type)
{
    // One side that may hold NULLs is enough to clear the flag. Keeping 1 would make a later
    // scatter from this column skip the status bytes and take NULL slots for values.
    dst->all_not_null = dst->all_not_null != 0 && src->all_not_null != 0 ? 1 : 0;
    const Members m = members_of(type);
    return m.append == nullptr ? 0 : m.append(env, mo, dst, start, src, list, n);
}

int32_t bdta3_colstr_copy(exec_env* env, rt_memobj* mo, bdta3_coldata* dst, bdta3_colstr* dcell,
                          const bdta3_colstr* scell)
{
    // The blanks travel as a count and take no space; just len bytes are copied below.
    dcell->len = scell->len;
    dcell->n_blanks = scell->n_blanks;
    // Length 0 gets a null pointer even with n_blanks above 0, so readers must look at len before
    // data, as the equality members below do.
    if (scell->len == 0) {
        dcell->data = nullptr;
        return 0;
    }
    char* p = bdta3_col_space_alloc(env, mo, dst, scell->len);
    // Leaves an empty cell, not a length without bytes behind it. The code is returned unpushed;
    // the scatter members push it.
    if (p == nullptr) {
        dcell->data = nullptr;
        dcell->len = 0;
        return DTA_EC_OUT_OF_MEMORY;
    }
    memcpy(p, scell->data, scell->len);
    dcell->data = p;
    return 0;
}

int32_t bdta3_append_with_site_ex(exec_env* env, rt_memobj* mo, const bdta3* src, uint32_t capacity,
                                  uint32_t start, uint32_t count, const uint32_t* list, bdta3* dst,
                                  uint32_t* next)
{
    static const char kName[] = "bdta3_append_with_site_ex";
    const uint32_t r = dst->n_rows;
    uint32_t n = count;
    // Summed in 64 bits so that a large count cannot wrap. With capacity 1000, 900 rows held and
    // count 300, n becomes 100.
    if (uint64_t{r} + count > capacity)
        n = capacity - r;
    // With 1001 rows and capacity 1000 the subtraction above wrapped to 4294967295, which this
    // test catches.
    if (n > capacity) { // r passed the capacity
        internal_error(kName, __LINE__);
        return dta_push(env, DTA_EC_INTERNAL, kName);
    }
    *next = start + n;
    // *next is already set: it is the place in list to resume from when the target filled up
    // before count was reached.
    if (n != 0) {
        for (uint16_t i = 0; i < src->n_cols; i++) {
            // The loop runs over src's columns while the types are dst's, so dst needs at least as
            // many columns, with matching types.
            const uint16_t type = dst->types[i];
            // An empty target is filled by copy, which overwrites all_not_null; append would
            // combine with the old flag and could keep a 0 left from earlier contents.
            const int32_t rc =
                r != 0 ? bdta3_col_scatter_append(env, mo, &dst->cols[i], r, &src->cols[i], list + start, n, type)
                       : bdta3_col_scatter_copy(env, mo, &dst->cols[i], &src->cols[i], list + start, n, type);
            if (rc < 0)
                return dta_push(env, rc, kName);
        }
    }
    // Raised after the last column, so a failure leaves the old count, with the partly written
    // rows beyond it.
    dst->n_rows += n;
    return 0;
}

int32_t bdta3_scatter_append(exec_env* env, rt_memobj* mo, const bdta3* src, uint32_t start, bdta3* dst,
                             uint32_t dst_start, uint32_t capacity, const uint32_t* list, uint32_t end,
                             uint32_t* taken)
{
    static const char kName[] = "bdta3_scatter_append";
    if (start >= src->n_rows) {
        // Nothing taken, and said so: a caller advancing by the rows taken
        // must not read a stale count.
        *taken = 0;
        return 0;
    }
    // Must come before the subtraction for room, which would wrap if the target held more than
    // capacity.
    if (dst->n_rows > capacity) {
        internal_error(kName, __LINE__);
        return dta_push(env, DTA_EC_INTERNAL, kName);
    }
    const uint32_t want = end > start ? end - start : 0;
    const uint32_t room = capacity - dst->n_rows;
    // With start 10, end 50 and room for 25, n is 25, and a caller that adds *taken goes on at 35.
    const uint32_t n = want < room ? want : room;
    *taken = n;
    for (uint16_t i = 0; i < dst->n_cols; i++) {
        // Room was measured from n_rows but writing begins at dst_start, so the caller has to pass
        // a dst_start that agrees with the row count.
        const int32_t rc = bdta3_col_scatter_append(env, mo, &dst->cols[i], dst_start, &src->cols[i], list + start,
                                                    n, dst->types[i]);
        if (rc < 0)
            return dta_push(env, rc, kName);
    }
    dst->n_rows += n;
    return 0;
}

// Drops the first n rows without moving data: the status and value pointers step forward, so old
// row n becomes row 0. The batch's n_rows is not adjusted here.
void bdta3_col_move_n_rows(bdta3_col* col, uint16_t n)
{
    bdta3_coldata* d = col->data;
    const uint32_t elem = static_cast<uint16_t>(d->elem_size);
    d->status += n;
    d->values += size_t{n} * elem;
    // No type id is passed in, so the get slot tells that the column holds strings.
    if (d->get == bdta3_get_str) {
        // Area offsets are measured from the values: keep them on the same bytes.
        const uint32_t shift = uint32_t{n} * elem;
        // With n 10 and 16-byte elements the values start 160 bytes later, so an offset of 4096
        // becomes 3936. The cells need no change, since they hold pointers.
        d->str_used -= shift;
        d->str_end -= shift;
        d->str_start -= shift;
    }
}

int32_t bdta3_colstr_is_equ_cs_with_blank(const bdta3_colstr* a, const bdta3_colstr* b)
{
    // The same bytes with 0 and with 2 blanks differ. The length test comes first so that memcmp
    // stays within both strings, and len 0 skips it because data may be null.
    return a->len == b->len && a->n_blanks == b->n_blanks && (a->len == 0 || memcmp(a->data, b->data, a->len) == 0)
               ? 1
               : 0;
}

int32_t bdta3_colstr_is_equ_with_blank(const bdta3_colstr* a, const bdta3_colstr* b, uint16_t flags)
{
    // flags affect the comparison of the bytes alone: strings of different byte length are unequal
    // before it is called.
    return a->len == b->len && a->n_blanks == b->n_blanks &&
                   (a->len == 0 || zv_mbsncmp_with_flag_f(a->data, b->data, a->len, flags) == 0)
               ? 1
               : 0;
}

} // extern "C"

namespace {

Members members_of(uint16_t type)
{
#define M(k) Members{bdta3_col_scatter_copy_##k, bdta3_col_scatter_append_##k}
    // Dispatch goes by storage kind, so type ids of one kind share a member.
    switch (kind_of(type)) {
    case Kind::str: return M(str);
    case Kind::i32: return M(int);
    case Kind::i64: return M(int64);
    case Kind::dec: return M(dec);
    case Kind::f32: return M(float);
    case Kind::f64: return M(double);
    case Kind::dt: return M(datetime);
    case Kind::ivym: return M(iv_ym);
    case Kind::ivdt: return M(iv_dt);
    case Kind::rowid: return M(rowid);
    // Both dispatchers test for these nulls before they call.
    default: return Members{nullptr, nullptr};
    }
#undef M
}

} // namespace
