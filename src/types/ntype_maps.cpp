// Lookups of the type maps (see ntype_maps.h); the tables are in the
// generated ntype_maps_tab.cpp.
#include "types/ntype_maps.h"

#include <atomic>
#include <mutex>

#include "types/dta_ini.h"

namespace {

// Writers take the lock so that the parameter read and the four stores go
// together; readers load one cell at a time.
std::mutex g_cost_lock;

constexpr uint16_t kPlSlot = 120; // a procedural type the cost map leaves free
constexpr int32_t kCheaper = 10000, kDearer = 100000;

// Relaxed order is enough: a reader needs an untorn value of one cell and draws no conclusion from
// it about other memory.
int32_t cost_cell(uint16_t row, uint16_t column)
{
    return std::atomic_ref<int32_t>(ntype_cpt_map[row][column]).load(std::memory_order_relaxed);
}

void set_cost_cell(uint16_t row, uint16_t column, int32_t v)
{
    std::atomic_ref<int32_t>(ntype_cpt_map[row][column]).store(v, std::memory_order_relaxed);
}

} // namespace

extern "C" {

int32_t ntype_digit_need_cast3(uint16_t c, uint16_t v)
{
    // Both ids index the map, so they are checked first; an id outside it needs no cast.
    if (c >= NTYPE_MAP_N || v >= NTYPE_MAP_N)
        return 0;
    return ntype_cast3_digit_cmp_map[c][v] == c ? 1 : 0;
}

int32_t ntype_of_digit_cmp(const ntype* column, const ntype* value, ntype* out, int32_t* flag)
{
    // Equal types need no cast and leave before the lookup. The range tests keep the index inside
    // the map.
    if (column->type == value->type || column->type >= NTYPE_MAP_N || value->type >= NTYPE_MAP_N)
        return 0;
    const int32_t t = ntype_cast3_digit_cmp_map[column->type][value->type];
    // A NULL entry is refused even when the column's own type is NULL, a case the comparison with
    // column->type alone would let through.
    if (t == NTYPE_NULL || t != column->type)
        return 0;
    out->type = column->type;
    out->len = column->len;
    out->prec = column->prec;
    out->clen = column->clen;
    *flag = 1;
    return 1;
}

int32_t ntype_get_cpt_value_low(uint16_t row, uint16_t column)
{
    // Must come before the range test: 120 lies outside the map, and a NULL column costs 0 for
    // whatever row is given.
    if (column == NTYPE_NULL || (row == kPlSlot && column == kPlSlot))
        return 0;
    if (column >= NTYPE_CPT_MAP_N || row >= NTYPE_CPT_MAP_N)
        return NTYPE_CPT_NONE;
    return cost_cell(row, column);
}

int32_t ntype_get_cpt_value(const ntype* first, const ntype* second)
{
    // BFILEs are singled out from the full descriptor first, because the lookup by ids that
    // follows sees nothing but the type id.
    const bool f = rvi::types::ntype_bfile(first);
    const bool s = rvi::types::ntype_bfile(second);
    if (f) {
        if (s)
            return 0;
        if (second->type == NTYPE_NULL)
            return ntype_get_cpt_value_low(first->type, second->type);
        return NTYPE_CPT_NONE;
    }
    if (s)
        return NTYPE_CPT_NONE;
    return ntype_get_cpt_value_low(first->type, second->type);
}

void ntype_priority_binary_to_lob(void)
{
    std::lock_guard<std::mutex> hold(g_cost_lock);
    const bool text_first = rvi::types::ini_value(rvi::types::Para::BINARY_TO_LOB_FLAG) == 0;
    // With the flag at 0, TEXT gets 10000 and BLOB 100000 in both columns; otherwise the two
    // values change places.
    for (uint16_t bin : {NTYPE_BINARY, NTYPE_VARBINARY}) {
        set_cost_cell(NTYPE_TEXT, bin, text_first ? kCheaper : kDearer);
        set_cost_cell(NTYPE_BLOB, bin, text_first ? kDearer : kCheaper);
    }
}

} // extern "C"
