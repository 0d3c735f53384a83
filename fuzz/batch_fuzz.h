// What the fuzz targets over packed batch blocks share: stepping through
// blocks back to back by their blk_len (each block copied into a heap
// buffer of exactly its length, so that a read past it shows), and reading
// every cell of a batch that was made.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_cell.h"
#include "batch/bdta3_print.h"
#include "batch/bdta3_unpack.h"

namespace batchfuzz {

// The next block of the input, or empty when what is left holds none.
// set_flags is ORed into the block's flags.
inline std::vector<uint8_t> next_block(const uint8_t*& p, size_t& left, uint8_t set_flags = 0)
{
    if (left < BDTA3_PACK_HDR_LEN)
        return {};
    uint32_t blk_len;
    memcpy(&blk_len, p + 6, 4);
    if (blk_len < BDTA3_PACK_HDR_LEN || blk_len > left)
        return {};
    std::vector<uint8_t> b(p, p + blk_len);
    p += blk_len;
    left -= blk_len;
    b[14] = static_cast<uint8_t>(b[14] | set_flags);
    return b;
}

// Reads every cell of the batch; a cell whose bytes are not the column's
// shows under ASan.
inline void walk(const bdta3* b)
{
    volatile uint32_t sink = 0;
    for (uint16_t i = 0; i < b->n_cols; i++) {
        const bdta3_col* c = &b->cols[i];
        if (c->data == nullptr || b->n_rows > c->data->capacity)
            abort();
        for (uint32_t r = 0; r < b->n_rows; r++) {
            const void* p = bdta3_col_get_fld_ptr(c, r);
            if (p == nullptr || c->data->get != bdta3_get_str)
                continue;
            const auto* cell = static_cast<const bdta3_colstr*>(p);
            for (uint32_t k = 0; k < cell->len; k++)
                sink = sink + static_cast<uint8_t>(cell->data[k]);
        }
    }
    char line[256];
    for (uint32_t r = 0; r < b->n_rows && r < 4; r++)
        bdta3_print_single_row_cap(line, sizeof line, b, r);
}

} // namespace batchfuzz
