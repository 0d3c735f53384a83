// The auto-form readers on another node's bytes: a first block into a new
// batch (bdta3_unpack), every further block appended
// (bdta3_unpack_with_bdta), as a stream between nodes reads them.
// Input: a mode byte (bit 0 a state record kept across the blocks, bit 1 a
// capacity follows as u16, bit 2 the blocks' flags as they are; otherwise
// the auto bit is set in every block, so that the fuzzer spends its time
// in the auto reader), then blocks back to back, stepped through by
// blk_len.  Each block lies in a heap buffer of exactly its length, so a
// read past it shows.  A batch that is made must hold only sound cells:
// every row below n_rows is read back and printed, and freeing it and the
// state's buffer must give every block back (LeakSanitizer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_auto.h"
#include "batch/bdta3_cell.h"
#include "batch/bdta3_print.h"
#include "batch/bdta3_unpack.h"
#include "containers/mo_block.h"
#include "errlog/errstk.h"
#include "../tests/support/malloc_memobj.h"

namespace {

std::vector<uint8_t> next_block(const uint8_t*& p, size_t& left, bool force_auto)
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
    if (force_auto)
        b[14] |= BDTA3_PACK_AUTO;
    return b;
}

void walk(const bdta3* b)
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
        bdta3_print_single_row(line, sizeof line, b, r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0x40000)
        return 0;
    const bool with_state = (data[0] & 1) != 0;
    const bool force_auto = (data[0] & 4) == 0;
    uint32_t capacity = 0;
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    if ((data[0] & 2) != 0) {
        if (left < 2)
            return 0;
        capacity = static_cast<uint32_t>(p[0] | p[1] << 8);
        p += 2;
        left -= 2;
    }
    exec_env env{};
    rt_memobj mo = mallocmo::make();
    bdta3_auto_state state{};
    bdta3_auto_state* st = with_state ? &state : nullptr;

    std::vector<uint8_t> first = next_block(p, left, force_auto);
    if (first.empty())
        return 0;
    uint32_t rows;
    uint16_t n_cols;
    memcpy(&rows, first.data(), 4);
    memcpy(&n_cols, first.data() + 4, 2);
    // Column data is made for the capacity in every column before a value
    // is read, and one type byte and a flag byte make a column: keep what
    // one input may make to a few megabytes.
    if (uint64_t{capacity == 0 ? rows : capacity} * (n_cols + 1u) > (1u << 22))
        return 0;
    int32_t code = 1;
    bdta3* b = bdta3_unpack(&env, &mo, first.data(), capacity, &code, st);
    if (b == nullptr) {
        if (code > 0)
            abort();
        rvi::containers::mo_block_free(&env, &mo, state.buf);
        return 0;
    }
    if (code != 0)
        abort();
    for (std::vector<uint8_t> blk = next_block(p, left, force_auto); !blk.empty();
         blk = next_block(p, left, force_auto)) {
        const uint32_t before = b->n_rows;
        const int32_t rc = bdta3_unpack_with_bdta(&env, &mo, b, blk.data(), b->n_rows, nullptr, capacity, st);
        if (rc > 0 || (rc != 0 && b->n_rows != before))
            abort();
    }
    walk(b);
    bdta3_clear(&env, &mo, b);
    bdta3_free2(&env, &mo, b);
    rvi::containers::mo_block_free(&env, &mo, state.buf);
    return 0;
}
