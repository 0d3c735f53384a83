/* Partition routing (tuple4_part.h).
 *
 * Both searches halve [lo, hi] over the rows with signed bounds and stop
 * when a comparison neither decides a side nor finds the row: such an
 * answer leaves the range as it was, and searching again would never end. */
#include "tuple/tuple4_part.h"

#include <stddef.h>
#include <string.h>

#include "batch/bdta3_internal.h"
#include "batch/bdta3_str.h"
#include "batch/sort2_cmp.h"
#include "types/dta_err.h"

using rvi::batch::elem_at;
using rvi::batch::phys_row;
using rvi::batch::status_at;
using rvi::types::dta_push;

namespace {

// Bound-cell statuses. A NULL bound ranks below a key value and the highest bound above it,
// without any value being read.
constexpr uint8_t kBoundNull = 0;
constexpr uint8_t kBoundHigh = 2;
// Key-cell statuses 5 and 6 mark a key below or above the bound values. The same two numbers serve
// as null_marker, which tells how a NULL key ranks.
constexpr int32_t kKeyLow = 5;
constexpr int32_t kKeyHigh = 6;

// value_cmp reaches the value by adding a raw byte offset of 4 or 8 to the cell's address. If the
// cell layout moved, the comparator would silently read other bytes, so the build stops here
// instead.
static_assert(offsetof(dop_data, i.v) == 4 && offsetof(dop_data, f.v) == 4 && offsetof(dop_data, dec.v) == 4 &&
              offsetof(dop_data, dt.v) == 4);
static_assert(offsetof(dop_data, l.v) == 8 && offsetof(dop_data, d.v) == 8 && offsetof(dop_data, rowid.v) == 8);

/* Where a key cell's value sits for the comparator of a column type; -1
 * for a type without one, -2 for the character types (a string cell). */
int32_t key_value_offset(uint16_t type)
{
    switch (type) {
    case 0: case 1: case 2: return -2;
    case 5: case 6: case 7: case 9: case 10: case 14: case 15: case 16:
    case 22: case 23: case 24: case 25: case 26: case 27: return 4;
    case 8: case 11: case 28: return 8;
    default: return -1;
    }
}

int32_t int_at(const bdta3_col* col, uint32_t row)
{
    return rvi::batch::load<int32_t>(elem_at(col->data, phys_row(col, row)));
}

bool int_col(const bdta3_col* col)
{
    return col->data != nullptr && col->data->elem_size == 4;
}

/* A batch whose sequence and flag columns are not 32-bit, or a row outside
 * it, is the host's error. */
int32_t check_batch(exec_env* env, const bdta3* bounds, uint32_t row, const char* name, int32_t line)
{
    // The order of the tests matters: n_cols >= 2 comes first because the column indexes n_cols -
    // 1 and n_cols - 2 would otherwise wrap. Only the two trailing columns are checked here;
    // value_cmp looks at a bound column's data when it needs it.
    if (bounds->n_cols >= 2 && row < bounds->n_rows && int_col(&bounds->cols[bounds->n_cols - 1]) &&
        int_col(&bounds->cols[bounds->n_cols - 2]))
        return 0;
    rvi::batch::internal_error(name, line);
    return dta_push(env, DTA_EC_INTERNAL, name);
}

/* Key cell against bound cell (r, i) by value; *rc a failure. */
int32_t value_cmp(exec_env* env, const dop_data* key, const bdta3* bounds, uint16_t i, uint32_t r, int32_t* rc)
{
    const uint16_t type = bounds->types[i];
    const int32_t off = key_value_offset(type);
    const dta_cmp_fn cmp = sort2_simple_fun_search_ex(type);
    const bdta3_col* col = &bounds->cols[i];
    if (off == -1 || cmp == nullptr || col->data == nullptr) {
        *rc = dta_push(env, DTA_EC_UNSUPPORTED, "tuple4_cmp_with_bdta");
        return 0;
    }
    const void* bound = elem_at(col->data, phys_row(col, r));
    // Character bounds are compared as a bdta3_colstr, so the key's string is put into that form
    // first. The other types hand the comparator a pointer straight into the key cell.
    if (off == -2) {
        bdta3_colstr s;
        bdta3_colstr_from_nstr_fast(&key->str, &s);
        return cmp(env, &s, bound, 0);
    }
    return cmp(env, reinterpret_cast<const char*>(key) + off, bound, 0);
}

// Needs at least one row, since 0 - 1 wraps to the largest uint32_t. Both searches refuse an empty
// batch before coming here, and check_batch requires row < n_rows.
uint32_t last_row(const bdta3* bounds)
{
    return bounds->n_rows - 1;
}

// Looking at column 0 of the last row is enough for the searches, which use this to learn whether
// a list map has a DEFAULT row.
bool last_is_high(const bdta3* bounds)
{
    return status_at(&bounds->cols[0], last_row(bounds)) == kBoundHigh;
}

int16_t seqno_of(const bdta3* bounds, uint32_t row)
{
    // The column holds 32 bits but the result is 16-bit, so only numbers that fit int16_t come
    // back unchanged.
    return static_cast<int16_t>(int_at(&bounds->cols[bounds->n_cols - 2], row));
}

int32_t no_part(exec_env* env, const char* name)
{
    return dta_push(env, TUPLE4_EC_NO_PART, name);
}

} // namespace

extern "C" {

// Settles a key that equals row *row. With *row 4 and outcome 3, kinds 1, 9 and 10 move on to row
// 5, while kind 8 stays on 4. Kind 7 moves on for outcome 2 as well. On a refusal neither *found
// nor *row is touched.
int32_t tuple4_cmp_with_bdta_low(uint16_t* found, uint32_t* row, int32_t outcome, uint16_t kind)
{
    const bool excluded = outcome == 4;
    const bool next = outcome == 3;
    switch (kind) {
    case 1:
    case 9:
        if (excluded)
            return TUPLE4_EC_NO_PART;
        *found = 1;
        *row += next ? 1 : 0;
        return 0;
    case 7:
        if (excluded)
            return TUPLE4_EC_NO_PART;
        *found = 1;
        *row += 1;
        return 0;
    case 8:
        *found = 1;
        return 0;
    // Unlike kinds 1 and 9, an excluded last row (outcome 4) is accepted here and *row stays on
    // it.
    case 10:
        *found = 1;
        *row += next ? 1 : 0;
        return 0;
    default:
        // No rule for an equal key: the row is neither found nor passed.
        return TUPLE4_EC_NO_PART;
    }
}

// Walks the bound columns from left to right and stops at the first one that decides. *row changes
// only together with *found = 1, through tuple4_cmp_with_bdta_low, so after an unmatched
// comparison a search can still use its probe row.
int32_t tuple4_cmp_with_bdta(exec_env* env, dop_data* const* keys, const bdta3* bounds, uint32_t* row,
                             int32_t* result, uint16_t* found, uint16_t kind, int32_t list_flag,
                             int32_t null_marker)
{
    const char* name = "tuple4_cmp_with_bdta";
    *result = 0;
    *found = 0;
    int32_t rc = check_batch(env, bounds, *row, name, __LINE__);
    if (rc < 0)
        return rc;
    const uint32_t r = *row;
    const uint16_t n = bounds->n_cols;
    const int32_t flag = int_at(&bounds->cols[n - 1], r);
    // Without bound columns the result stays 0 with *found 0, which both searches answer with a
    // refusal.
    if (n == 2)
        return 0;
    for (uint16_t i = 0; i + 2 < n; i++) {
        const dop_data* key = keys[i];
        const uint8_t st = status_at(&bounds->cols[i], r);
        if (key->status == 0) {
            *result = null_marker == kKeyHigh ? 1 : null_marker == kKeyLow ? -1 : 0;
            if (list_flag == 0)
                return 0;
            // Row 0 tells whether the list has a NULL row, as the rows ascend and NULL would come
            // first. If it has one, -1 drives the search down to it: with 4 rows the probes are
            // row 2, then row 0, which matches.
            if (status_at(&bounds->cols[i], 0) != kBoundNull) {
                // The map has no NULL row: only DEFAULT takes the key.
                *result = 1;
                if (st == kBoundHigh)
                    *found = 1;
            } else {
                *result = -1;
                if (r == 0) {
                    *result = 0;
                    *found = 1;
                }
            }
            return 0;
        }
        int32_t res;
        // The bound's status is tested before the key's, so the highest bound stays above the key
        // even when the key carries marker 6. In a list map this also means that DEFAULT never
        // equals a value; the search picks it after finding no match.
        if (st == kBoundHigh)
            res = -1;
        else if (st == kBoundNull)
            res = 1;
        else if (key->status == kKeyHigh)
            res = 1;
        else if (key->status == kKeyLow)
            res = -1;
        else {
            rc = 0;
            res = value_cmp(env, key, bounds, i, r, &rc);
            if (rc < 0)
                return rc;
            // The comparator answers -1, 0 or 1 for an order; anything below -1 is an error code
            // and is pushed as such.
            if (res < -1)
                return dta_push(env, res, name);
        }
        *result = res;
        if (res == 1 && (st == kBoundNull || key->status == kKeyHigh))
            return 0;
        // This returns on the first pass, so a list map is compared on column 0 alone.
        if (list_flag != 0) {
            if (res == 0)
                *found = 1;
            return 0;
        }
        if (res != 0)
            return 0;
    }
    // Equal on every bound column: the bound flag and the kind decide.
    const bool last = r == last_row(bounds);
    int32_t outcome;
    // Kind 7 takes the row after an equal one, and the last row has none, so it becomes excluded.
    // With flag 0 the equal key belongs to the next row: in a 4-row map, equality with row 1 under
    // kind 1 gives outcome 3 and row 2, and equality with row 3 gives outcome 4.
    if (flag == 1)
        outcome = last && kind == 7 ? 4 : 2;
    else if (flag == 0)
        outcome = last ? 4 : 3;
    else
        return no_part(env, name);
    rc = tuple4_cmp_with_bdta_low(found, row, outcome, kind);
    return rc < 0 ? no_part(env, name) : 0;
}

// Binary search for the first bound above the key, or for the equal row. With range bounds 10, 20,
// 30 and key 15, s starts at 3 and probes row 1 (20, key below), hi becomes 0, row 0 (10, key
// above) sets lo to 1, and the range is used up: row 1 supplies the sequence number.
int32_t tuple4_calc_list_and_range_ep_seqno(exec_env* env, void* /*unused*/, dop_data* const* keys,
                                            const bdta3* bounds, int16_t* seqno, int32_t list_flag, uint16_t kind)
{
    const char* name = "tuple4_calc_list_and_range_ep_seqno";
    *seqno = -1;
    if (bounds->n_rows == 0)
        return no_part(env, name);
    const int64_t last = last_row(bounds);
    // A list map without a match takes the DEFAULT row when it has one.
    auto list_default = [&]() {
        if (!last_is_high(bounds))
            return no_part(env, name);
        *seqno = seqno_of(bounds, static_cast<uint32_t>(last));
        return 0;
    };
    // hi starts one past the last row, yet the probe never gets there: lo would first have to pass
    // the last row, and a key above that row returns before lo is used.
    int64_t lo = 0, hi = bounds->n_rows;
    int64_t s = bounds->n_rows;
    for (;;) {
        uint32_t mid = static_cast<uint32_t>(s / 2);
        int32_t res = 0;
        uint16_t found = 0;
        // The marker is fixed to 5, so a NULL key in a range map ranks below the bound it meets.
        // mid is passed by address and may come back as the next row when a match is found.
        int32_t rc = tuple4_cmp_with_bdta(env, keys, bounds, &mid, &res, &found, kind, list_flag, kKeyLow);
        if (rc < 0)
            return dta_push(env, rc, name);
        if (found != 0) {
            if (mid > last)
                return no_part(env, name);
            *seqno = seqno_of(bounds, mid);
            return 0;
        }
        if (res == -1) {
            // At mid 0 this becomes -1, which is why the bounds are signed; an unsigned hi would
            // wrap and keep the loop running.
            hi = static_cast<int64_t>(mid) - 1;
            if (lo <= hi) {
                s = lo + hi;
                continue;
            }
            // The range is empty, so mid equals lo and the rows before it are below the key: mid
            // is the first bound above it.
            if (list_flag == 0) {
                *seqno = seqno_of(bounds, mid);
                return 0;
            }
            return list_default();
        }
        if (res == 1) {
            lo = static_cast<int64_t>(mid) + 1;
            // The key lies above the last bound. Kinds 8 and 10 settle for the last row, the
            // others have no partition. This must come before the next probe, since lo now points
            // past the batch.
            if (mid == last) {
                if (kind == 8 || kind == 10) {
                    *seqno = seqno_of(bounds, mid);
                    return 0;
                }
                *seqno = -1;
                return no_part(env, name);
            }
            if (lo <= hi) {
                s = lo + hi;
                continue;
            }
            // Here lo is hi + 1, the first row known to be above the key, and it is a real row
            // because mid was not the last.
            if (list_flag == 0) {
                *seqno = seqno_of(bounds, static_cast<uint32_t>(lo));
                return 0;
            }
            return list_default();
        }
        return no_part(env, name); // equal without a match
    }
}

// Runs the same search as tuple4_calc_list_and_range_ep_seqno but yields the row index, lets the
// caller rank NULL keys, and shifts list matches by kind.
int32_t tuple4_calc_sub_r_l_tab(exec_env* env, dop_data* const* keys, const bdta3* bounds, int32_t list_flag,
                                uint32_t* row_out, uint16_t kind, int32_t null_marker)
{
    const char* name = "tuple4_calc_sub_r_l_tab";
    *row_out = TUPLE4_NO_ROW;
    if (kind == 0xFFFF)
        kind = 1;
    if (bounds->n_rows == 0)
        return no_part(env, name);
    const uint32_t last = last_row(bounds);
    const bool high = last_is_high(bounds);
    auto below_one = [](uint32_t m) { return m == 0 ? 0u : m - 1; };
    // The search ended between rows: a range map takes row `at`; a list map
    // takes DEFAULT under kind 1 (else none), under kinds 8 and 10 DEFAULT
    // or `near`, under other kinds `at`.
    auto settle = [&](uint32_t at, uint32_t near) {
        if (list_flag != 0 && kind == 1) {
            if (!high)
                return no_part(env, name);
            at = last;
        } else if (list_flag != 0 && (kind == 8 || kind == 10)) {
            at = high ? last : near;
        }
        *row_out = at;
        return 0;
    };
    int64_t lo = 0, hi = bounds->n_rows;
    int64_t s = bounds->n_rows;
    for (;;) {
        uint32_t mid = static_cast<uint32_t>(s / 2);
        int32_t res = 0;
        uint16_t found = 0;
        int32_t rc = tuple4_cmp_with_bdta(env, keys, bounds, &mid, &res, &found, kind, list_flag, null_marker);
        if (rc < 0)
            return dta_push(env, rc, name);
        if (found != 0) {
            if (mid > last)
                return no_part(env, name);
            // For a range map the comparison has already moved mid by kind. A list match comes
            // back unmoved, so the shift happens here: a match on row 2 gives row 3 under kind 7
            // and row 1 under kind 8. Row 0 stays 0 under kind 8, and kind 7 on the last row has
            // nowhere to go.
            if (list_flag == 0 || (kind != 7 && kind != 8)) {
                *row_out = mid;
            } else if (kind == 8) {
                *row_out = below_one(mid);
            } else {
                if (mid == last)
                    return no_part(env, name);
                *row_out = mid + 1;
            }
            return 0;
        }
        if (res == -1) {
            hi = static_cast<int64_t>(mid) - 1;
            if (lo <= hi) {
                s = lo + hi;
                continue;
            }
            // Both calls to settle pass the first row above the key and then the row just below
            // it. Here mid is the upper one, so its neighbour is the lower, held at 0 when mid is
            // 0.
            return settle(mid, below_one(mid));
        }
        if (res == 1) {
            if (mid == last) {
                if (kind == 8 || kind == 10) {
                    *row_out = last;
                    return 0;
                }
                return no_part(env, name);
            }
            lo = static_cast<int64_t>(mid) + 1;
            if (lo <= hi) {
                s = lo + hi;
                continue;
            }
            // The key fell between mid and lo. With list values 10, 20, 30, key 15 and no DEFAULT,
            // kind 8 or 10 takes row 0 (10), while kind 9 takes row 1 (20).
            return settle(static_cast<uint32_t>(lo), mid);
        }
        return no_part(env, name); // equal without a match
    }
}

} // extern "C"
