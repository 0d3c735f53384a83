/* What the units of the batch module share and nothing else calls: the
 * storage kind of each type id with its row of functions, and the small
 * address computations every accessor makes. */
#ifndef RVI_BATCH_BDTA3_INTERNAL_H
#define RVI_BATCH_BDTA3_INTERNAL_H

#include <stdint.h>

#include "batch/bdta3.h"

namespace rvi::batch {

/* The status of a value that was stored as its type's zero (a cell's status
 * 2); like 1 it carries a value. */
constexpr uint8_t kStatusZero = 2;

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

/* Stores the bytes of a string cell whose lengths are set: room for len
 * bytes from the string area (none for an empty value, whose data stays
 * null) and a copy.  0, or -503 with data null. */
int32_t store_str_bytes(exec_env* env, rt_memobj* mo, bdta3_coldata* data, bdta3_colstr* cell, const char* bytes);

} // namespace rvi::batch

#endif
