/* What the units of the batch module share and nothing else calls: the
 * storage kind of each type id with its row of functions, and the small
 * address computations every accessor makes. */
#ifndef RVI_BATCH_BDTA3_INTERNAL_H
#define RVI_BATCH_BDTA3_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "batch/bdta3.h"
#include "calc/date_parse.h"
#include "errlog/elog.h"
#include "types/dta_err.h"

namespace rvi::batch {

/* The status of a value that was stored as its type's zero (a cell's status
 * 2); like 1 it carries a value. */
constexpr uint8_t kStatusZero = 2;

/* The event-log line of an argument naming a column outside the batch. */
inline void internal_error(const char* name, int32_t line)
{
    rvi::types::dta_internal_error_log(name, line);
}

/* Heap sift-down of items[start] within positions 0 to last, by cmp(a, b)
 * -> -1, 0, 1 or a failure below -1 (returned; the items stay a
 * permutation).  Ascending builds a max-heap, descending a min-heap. */
template <typename Item, typename Cmp>
inline int32_t heap_adjust_by(Item* items, int32_t start, int32_t last, bool desc, Cmp cmp)
{
    const int32_t pick = desc ? 1 : -1;
    Item s = items[start];
    int32_t pos = start;
    int64_t j = 2 * static_cast<int64_t>(start) + 1;
    int32_t rc = 0;
    while (j <= last) {
        if (j < last) {
            int32_t r = cmp(items[j], items[j + 1]);
            if (r < -1) {
                rc = r;
                break;
            }
            if (r == pick)
                j++;
        }
        int32_t r = cmp(items[j], s);
        if (r < -1) {
            rc = r;
            break;
        }
        if (r != -pick)
            break;
        items[pos] = items[j];
        pos = static_cast<int32_t>(j);
        j = 2 * j + 1;
    }
    items[pos] = s;
    return rc;
}

/* Heap sort of n items by cmp (as heap_adjust_by); 0 or the failure. */
template <typename Item, typename Cmp> inline int32_t heap_sort_by(Item* items, uint32_t n, bool desc, Cmp cmp)
{
    if (n < 2)
        return 0;
    const int32_t last = static_cast<int32_t>(n - 1);
    for (int32_t i = static_cast<int32_t>(n / 2) - 1; i >= 0; i--) {
        int32_t rc = heap_adjust_by(items, i, last, desc, cmp);
        if (rc < 0)
            return rc;
    }
    for (int32_t k = last; k >= 1; k--) {
        Item t = items[0];
        items[0] = items[k];
        items[k] = t;
        int32_t rc = heap_adjust_by(items, 0, k - 1, desc, cmp);
        if (rc < 0)
            return rc;
    }
    return 0;
}

/* Storage kinds, one per family of column functions. */
enum class Kind : uint8_t { none, str, i32, i64, dec, f32, f64, dt, ivym, ivdt, rowid, btp, mvcc };

struct KindRow {
    bdta3_get_fn get;
    bdta3_set_fn set;
    bdta3_cpy_fn cpy;
    bdta3_ptr_fn ptr;
    int16_t elem_size;
};

/* The kind of a type id; Kind::none for ids without one (status bytes only). */
Kind kind_of(uint16_t type);
/* The functions and element size of a kind (all empty for Kind::none). */
const KindRow& kind_row(Kind k);

inline bool is_str_kind(uint16_t type)
{
    return kind_of(type) == Kind::str;
}

/* The physical element of a logical row read through the entry's map. */
inline uint32_t phys_row(const bdta3_col* col, uint32_t row)
{
    return col->row_map != nullptr ? col->row_map[row] : row;
}

inline bdta3_colstr* str_cell(const bdta3_coldata* data, uint32_t row)
{
    return reinterpret_cast<bdta3_colstr*>(data->values) + row;
}

inline uint8_t* elem_at(const bdta3_coldata* data, uint32_t row)
{
    return data->values + static_cast<uint64_t>(row) * static_cast<uint16_t>(data->elem_size);
}

/* The status byte of a logical row, read through the entry's map as its
 * value is. */
inline uint8_t status_at(const bdta3_col* col, uint32_t row)
{
    return col->data->status[phys_row(col, row)];
}

/* The high-marker rule of row comparisons over n keys: high(i) gives the
 * {A, B} high-marker tests of key i, key(i) compares it otherwise.  A high
 * marker sorts after everything; both at the first or the last key are
 * equal rows, both at a key in between hand over to the last key. */
template <typename High, typename Key> inline int32_t high_marker_keys(uint16_t n, High high, Key key)
{
    for (uint16_t i = 0; i < n; i++) {
        const auto [ha, hb] = high(i);
        if (ha != hb)
            return ha ? 1 : -1;
        if (ha) {
            if (i == 0 || i == n - 1)
                return 0;
            i = static_cast<uint16_t>(n - 2);
            continue;
        }
        int32_t r = key(i);
        if (r != 0)
            return r;
    }
    return 0;
}

/* A value of T from bytes at any alignment (host order). */
template <typename T> inline T load(const uint8_t* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

/* A bounded cursor over a writer's buffer: a write that would pass cap
 * marks it full and writes nothing, nor does any write after it. */
struct BoundedOut {
    uint8_t* p;
    uint32_t cap;
    uint32_t pos;
    bool full = false;

    uint8_t* room(uint64_t n)
    {
        if (full || n > cap - pos) {
            full = true;
            return nullptr;
        }
        uint8_t* at = p + pos;
        pos += static_cast<uint32_t>(n);
        return at;
    }
    void put(const void* v, uint64_t n)
    {
        if (uint8_t* at = room(n))
            memcpy(at, v, n);
    }
    template <typename T> void put(T v) { put(&v, sizeof v); }
};

/* bdta3_pack_coldata into a buffer of cap bytes (the block writers' road):
 * the values of one column at block + *pos, nothing written past cap.  0,
 * -503 when they do not fit, or a ROWID conversion's code. */
int32_t pack_coldata_cap(exec_env* env, uint8_t* block, uint32_t* pos, uint32_t cap, bdta3* batch,
                         const uint32_t* list, uint16_t col, uint32_t start_row, uint32_t n, int32_t ext_form);

/* Stores the bytes of a string cell whose lengths are set: room for len
 * bytes from the string area (none for an empty value, whose data stays
 * null) and a copy.  0, or -503 with data null. */
int32_t store_str_bytes(exec_env* env, rt_memobj* mo, bdta3_coldata* data, bdta3_colstr* cell, const char* bytes);

/* The record and status bytes (not cleared) of new column data whose value
 * block will be block_len bytes, set into the entry (all_not_null, attached
 * and row_map cleared): 0 or -503 (a refusal after the record leaves it
 * with the entry). */
int32_t coldata_record(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t capacity, uint64_t block_len,
                       bdta3_coldata** out);
/* The kind's four functions and element size. */
void coldata_set_kind(bdta3_coldata* d, Kind k);
/* The raw value block and the values rounded up to 8 in it. */
void coldata_set_values(bdta3_coldata* d, void* block);

/* Traits of the fixed-width kinds: where the element sits in a value cell,
 * its size, whether the bound markers 5 and 6 are stored as the zero (the
 * integer kinds), and the zero itself. */
namespace traits {

template <size_t Off, size_t Size, bool MarkersZero> struct Plain {
    static constexpr size_t off = Off;
    static constexpr size_t size = Size;
    static constexpr bool markers_zero = MarkersZero;
    static void zero(uint8_t* e) { memset(e, 0, Size); }
};

struct DecKind : Plain<offsetof(dop_data, dec.v), sizeof(xdec), false> {
    static void zero(uint8_t* e) { xdec_fill_zero(reinterpret_cast<xdec*>(e)); }
};

struct DtKind : Plain<offsetof(dop_data, dt.v), sizeof(zvtime), false> {
    static void zero(uint8_t* e) { zvtime_fill_empty(reinterpret_cast<zvtime*>(e)); }
};

using IntKind = Plain<offsetof(dop_data, i.v), sizeof(int32_t), true>;
using Int64Kind = Plain<offsetof(dop_data, l.v), sizeof(int64_t), true>;
using FloatKind = Plain<offsetof(dop_data, f.v), sizeof(float), false>;
using DoubleKind = Plain<offsetof(dop_data, d.v), sizeof(double), false>;
using IvymKind = Plain<offsetof(dop_data, ym.v), sizeof(interval_ym), false>;
using IvdtKind = Plain<offsetof(dop_data, ds.v), sizeof(interval_dt), false>;
using RowidKind = Plain<offsetof(dop_data, rowid.v), sizeof(zvrd), false>;
using BtpKind = Plain<0, 6, false>;                    /* the raw {i32, i16}, no status */
using MvccKind = Plain<offsetof(dop_data, mvcc), sizeof(dop_mvcc), false>; /* no status */

} // namespace traits

} // namespace rvi::batch

#endif
