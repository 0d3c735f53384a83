/* Group ends of a sorted batch and row equality on keys (bdta3_group.h).
 *
 * The fast form's working list is one area of BDTA3_GROUP_FAST_ROWS entries
 * on the stack per key level; a range that would not fit (hash buffers and
 * appended batches pass that size) goes to the normal form instead of past
 * the area, and so do key lists longer than four, which would stack a level
 * each.  Deeper levels write their ends straight into the caller's array
 * after the ends already there, so a level needs one list, not two. */
#include "batch/bdta3_group.h"

#include <string.h>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "batch/bdta3_str.h"
#include "calc/date_cmp.h"
#include "calc/dec_arith.h"
#include "mem/mem2_pool.h"
#include "types/dta_err.h"
#include "types/dta_var.h"

using rvi::batch::elem_at;
using rvi::batch::load;
using rvi::batch::phys_row;
using rvi::batch::status_at;
using rvi::types::dta_push;

namespace {

// Turns a sorted range of rows into the list of positions where its groups end, and compares two
// rows of different batches key by key. The entry functions settle empty, one-row and keyless
// input, check the first key column, and pick a road by key count and range. One key is a single
// scan of its column; several keys go through multi_groups and refine, which call each other, one
// key per level, and narrow each group of the level above. The equality functions run parallel to
// the key list, so both advance together.
constexpr uint16_t kFastKeys = 4;

// The status byte is not read for a column marked all_not_null. Just status 0 is NULL here; a cell
// with another status goes to the equality function as a value.
inline bool is_null(const bdta3_col* col, uint32_t p)
{
    return col->all_not_null == 0 && status_at(col, p) == 0;
}

inline const void* value_at(const bdta3_col* col, uint32_t p)
{
    return elem_at(col->data, phys_row(col, p));
}

// Ends are written in ascending order, at most one per position, and at least one is always
// written. With NULL, NULL, 7, 7, 9, NULL at positions 0 to 5 the result is 1, 3, 4, 5.
uint32_t col_groups(exec_env* env, const bdta3_col* col, sort2_equ_fn equ, uint32_t first, uint32_t last,
                    uint32_t* ends)
{
    // An empty range still yields one end, so callers may rely on a count of at least 1.
    if (first > last) {
        ends[0] = last;
        return 1;
    }
    uint32_t n = 0;
    uint32_t start = first;
    // Leading NULLs are closed as one group before any value is read, as the equality function
    // takes no status and could not tell a NULL cell apart.
    if (is_null(col, first)) {
        uint32_t f = first + 1;
        while (f <= last && is_null(col, f))
            f++;
        if (f > last) {
            ends[0] = last;
            return 1;
        }
        ends[n++] = f - 1;
        start = f;
    }
    // Trailing NULLs are cut off from the back. The scan needs no further bound, because start
    // holds a value whenever this point is reached.
    uint32_t g = last;
    while (g > start && is_null(col, g))
        g--;
    const auto es = static_cast<uint16_t>(col->data->elem_size);
    const void* prev = value_at(col, start);
    // Stops before g, so p + 1 never reaches a trailing NULL. A difference between p and p + 1
    // makes p the last row of its group.
    for (uint32_t p = start; p < g; p++) {
        const void* next = value_at(col, p + 1);
        if (equ(env, next, prev, es) == 0)
            ends[n++] = p;
        prev = next;
    }
    // The last run of values has no differing neighbour to close it, so its end is added here,
    // followed by the trailing NULL group if there is one.
    ends[n++] = g;
    if (g != last)
        ends[n++] = last;
    return n;
}

// Returns 0 for a key inside the batch; otherwise the error is logged and pushed under the
// caller's name and line. It must run before cols is indexed with the key.
int32_t key_col_outside(exec_env* env, const bdta3* batch, uint16_t key, const char* name, int32_t line)
{
    if (key < batch->n_cols)
        return 0;
    rvi::batch::internal_error(name, line);
    return dta_push(env, DTA_EC_INTERNAL, name);
}

// The form asked for. A fast level may turn normal, and the levels below it then stay normal even
// when their ranges are small.
enum class Form : uint8_t { fast, normal };

int32_t multi_groups(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, uint32_t first, uint32_t last,
                     const uint16_t* keys, uint16_t n_keys, uint32_t* ends, uint32_t* count, Form form);

/* The refinement over a first key's ends held in list (g of them). */
int32_t refine(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, uint32_t first, const uint16_t* keys,
               uint16_t n_keys, const uint32_t* list, uint32_t g, uint32_t* ends, uint32_t* count, Form form)
{
    // With first 0 and list 3, 4, 9, the ranges are 0 to 3, 4 to 4 and 5 to 9. If the next key
    // splits the first into 0 to 1 and 2 to 3, ends begins 1, 3, 4.
    uint32_t out = 0;
    uint32_t start = first;
    for (uint32_t j = 0; j < g; j++) {
        const uint32_t end = list[j];
        // A one-row group cannot split further, so its end is copied without looking at the next
        // key.
        if (end == start) {
            ends[out++] = end;
        } else {
            uint32_t sub = 0;
            // The deeper level writes at ends + out. That stays within the caller's room, since a
            // group yields no more ends than it has rows. list must not be the same memory as
            // ends, or unread entries would be overwritten.
            int32_t rc = multi_groups(env, batch, equs + 1, start, end, keys + 1,
                                      static_cast<uint16_t>(n_keys - 1), ends + out, &sub, form);
            if (rc < 0) {
                *count = out;
                return rc;
            }
            out += sub;
        }
        start = end + 1;
    }
    *count = out;
    return 0;
}

int32_t multi_groups(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, uint32_t first, uint32_t last,
                     const uint16_t* keys, uint16_t n_keys, uint32_t* ends, uint32_t* count, Form form)
{
    const char* name = form == Form::fast ? "bdta3_gen_group_low_fast" : "bdta3_gen_group_low_normal";
    int32_t rc = key_col_outside(env, batch, keys[0], name, __LINE__);
    if (rc < 0)
        return rc;
    const bdta3_col* col = &batch->cols[keys[0]];
    if (n_keys == 1) {
        *count = col_groups(env, col, equs[0], first, last, ends);
        return 0;
    }
    // Computed in 64 bits so that a range over all 32-bit positions does not wrap to 0. An empty
    // range counts as 1, matching the single end col_groups writes for it.
    const uint64_t range = first > last ? 1 : static_cast<uint64_t>(last) - first + 1;
    if (form == Form::fast && (range > BDTA3_GROUP_FAST_ROWS || n_keys > kFastKeys))
        form = Form::normal;
    if (form == Form::fast) {
        uint32_t list[BDTA3_GROUP_FAST_ROWS];
        const uint32_t g = col_groups(env, col, equs[0], first, last, list);
        // As many ends as positions means every row is already its own group, so the remaining
        // keys cannot change anything and are skipped.
        if (g == range) {
            memcpy(ends, list, sizeof(uint32_t) * g);
            *count = g;
            return 0;
        }
        rc = refine(env, batch, equs, first, keys, n_keys, list, g, ends, count, form);
    } else {
        // The allocator takes a 32-bit size, so a list whose byte count would not fit is treated
        // as out of memory instead of being cut short.
        const uint64_t bytes = (range + 1) * sizeof(uint32_t);
        auto* list = bytes > UINT32_MAX ? nullptr
                                        : static_cast<uint32_t*>(mem_malloc_ex(
                                              env, static_cast<uint32_t>(bytes), "dta/bdta3", __LINE__));
        if (list == nullptr)
            return dta_push(env, DTA_EC_OUT_OF_MEMORY, name);
        const uint32_t g = col_groups(env, col, equs[0], first, last, list);
        if (g == range) {
            memcpy(ends, list, sizeof(uint32_t) * g);
            *count = g;
        } else {
            rc = refine(env, batch, equs, first, keys, n_keys, list, g, ends, count, form);
        }
        // Reached after success and after a failed refinement alike, so each level frees its own
        // list before the error moves up.
        mem_free(env, list);
    }
    return rc < 0 ? dta_push(env, rc, name) : 0;
}

/* Ends of first .. last with the form chosen by the key count and range. */
int32_t groups_by_keys(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, const uint16_t* keys,
                       uint16_t n_keys, uint32_t first, uint32_t last, uint32_t* ends, uint32_t* count)
{
    // This road skips multi_groups and its column check, so the caller must have checked keys[0]
    // already.
    if (n_keys == 1)
        return bdta3_col_gen_group(env, &batch->cols[keys[0]], equs[0], first, last, ends, count);
    const bool fast = n_keys <= kFastKeys && static_cast<uint64_t>(last) - first + 1 <= BDTA3_GROUP_FAST_ROWS;
    return multi_groups(env, batch, equs, first, last, keys, n_keys, ends, count,
                        fast ? Form::fast : Form::normal);
}

bool str_values_differ(uint16_t type_a, uint16_t type_b, const void* pa, const void* pb)
{
    const auto* sa = static_cast<const bdta3_colstr*>(pa);
    const auto* sb = static_cast<const bdta3_colstr*>(pb);
    // Blank padding is tested first and applies when either side has type 2, so a mixed pair of
    // string types also compares with padding.
    if (rvi::types::dta_blank_pad_on() && (type_a == 2 || type_b == 2))
        return bdta3_colstr_cmp_with_blank(sa, sb, 0) != 0;
    if (type_a == 17 || type_a == 18)
        return bdta3_colbin_cmp(sa, sb) != 0;
    return bdta3_colstr_cmp(sa, sb, 0) != 0;
}

} // namespace

extern "C" {

int32_t bdta3_col_gen_group(exec_env* env, const bdta3_col* col, sort2_equ_fn equ, uint32_t first, uint32_t last,
                            uint32_t* ends, uint32_t* count)
{
    *count = col_groups(env, col, equ, first, last, ends);
    return 0;
}

int32_t bdta3_gen_group_low_fast(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, uint32_t first,
                                 uint32_t last, const uint16_t* keys, uint16_t n_keys, uint32_t* ends,
                                 uint32_t* count)
{
    // The low forms keep the real last position as the final end; marking it open is left to the
    // entry functions.
    return multi_groups(env, batch, equs, first, last, keys, n_keys, ends, count, Form::fast);
}

int32_t bdta3_gen_group_low_normal(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, uint32_t first,
                                   uint32_t last, const uint16_t* keys, uint16_t n_keys, uint32_t* ends,
                                   uint32_t* count)
{
    return multi_groups(env, batch, equs, first, last, keys, n_keys, ends, count, Form::normal);
}

int32_t bdta3_gen_group(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, const uint16_t* keys,
                        uint16_t n_keys, uint32_t first, uint32_t* ends, uint32_t* count, int32_t every_row)
{
    // Keys and first are ignored here, and the last end stays a real position, so the last row's
    // group is closed too.
    if (every_row == 1) {
        for (uint32_t r = 0; r < batch->n_rows; r++)
            ends[r] = r;
        *count = batch->n_rows;
        return 0;
    }
    *count = 0;
    if (batch->n_rows == 0)
        return 0;
    const uint32_t last = batch->n_rows - 1;
    // One row or no keys needs no comparison, so neither the key list nor the equality functions
    // are touched.
    if (first == last || n_keys == 0) {
        ends[0] = BDTA3_GROUP_OPEN;
        *count = 1;
        return 0;
    }
    if (first > last) {
        rvi::batch::internal_error("bdta3_gen_group", __LINE__);
        return dta_push(env, DTA_EC_INTERNAL, "bdta3_gen_group");
    }
    // The one-key road reads the column without a check of its own.
    int32_t rc = key_col_outside(env, batch, keys[0], "bdta3_gen_group", __LINE__);
    if (rc == 0)
        rc = groups_by_keys(env, batch, equs, keys, n_keys, first, last, ends, count);
    if (rc < 0)
        return dta_push(env, rc, "bdta3_gen_group");
    // Safe to index because a successful search gives at least one end. Keys 7, 7, 9 give ends 1,
    // 2, which become 1 and the open mark; the count stays 2.
    ends[*count - 1] = BDTA3_GROUP_OPEN;
    return 0;
}

int32_t bdta3_gen_group_fast(exec_env* env, const bdta3* batch, const sort2_equ_fn* equs, const uint16_t* keys,
                             uint16_t n_keys, uint32_t* ends, uint32_t* count)
{
    *count = 0;
    if (batch->n_rows == 0)
        return 0;
    if (batch->n_rows == 1 || n_keys == 0) {
        ends[0] = BDTA3_GROUP_OPEN;
        *count = 1;
        return 0;
    }
    int32_t rc = key_col_outside(env, batch, keys[0], "bdta3_gen_group_fast", __LINE__);
    // Returned without another push, as the check has already pushed the error under this
    // function's name.
    if (rc < 0)
        return rc;
    rc = groups_by_keys(env, batch, equs, keys, n_keys, 0, batch->n_rows - 1, ends, count);
    if (rc < 0)
        return dta_push(env, rc, "bdta3_gen_group_fast");
    ends[*count - 1] = BDTA3_GROUP_OPEN;
    return 0;
}

int32_t bdta3_row_is_equ_with_key(exec_env* /*env*/, const bdta3* a, uint32_t ra, const bdta3* b, uint32_t rb,
                                  uint16_t n_keys, const uint16_t* keys_a, const uint16_t* keys_b,
                                  int32_t null_equ)
{
    for (uint16_t i = 0; i < n_keys; i++) {
        const bdta3_col* ca = &a->cols[keys_a[i]];
        const bdta3_col* cb = &b->cols[keys_b[i]];
        const void* pa = ca->data->ptr(ca, ra);
        const void* pb = cb->data->ptr(cb, rb);
        // pa != pb holds when just one side has a value. With null_equ 1, two missing values of
        // status 0 match, while status 0 against another status does not.
        if (pa == nullptr || pb == nullptr) {
            // Both statuses of the rows the values come from, through the maps.
            if (null_equ != 1 || pa != pb || status_at(ca, ra) != status_at(cb, rb))
                return 0;
            continue;
        }
        // The getter stored in b's column tells how its cells are stored and so selects the
        // comparison; a's column is expected to be of the same kind.
        const bdta3_get_fn get = cb->data->get;
        bool differ;
        if (get == bdta3_get_str) {
            differ = str_values_differ(a->types[keys_a[i]], b->types[keys_b[i]], pa, pb);
        } else if (get == bdta3_get_dec) {
            differ = xdec_cmp(static_cast<const xdec*>(pa), static_cast<const xdec*>(pb)) != 0;
        } else if (get == bdta3_get_datetime) {
            // This function returns nonzero for equal, the reverse of the comparison functions
            // above, hence the test against 0.
            differ = zvtime_is_equ_low(load<zvtime>(static_cast<const uint8_t*>(pa)),
                                       load<zvtime>(static_cast<const uint8_t*>(pb)), b->types[keys_b[i]]) == 0;
        } else {
            differ = memcmp(pa, pb, static_cast<uint16_t>(ca->data->elem_size)) != 0;
        }
        if (differ)
            return 0;
    }
    return 1;
}

} // extern "C"
