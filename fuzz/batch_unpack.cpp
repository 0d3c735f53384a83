// The packed batch reader on server bytes: a first block into a new batch,
// every further block appended, as the client reads a batch-form result.
// Input: a mode byte (bit 0 the extended form, bit 1 a capacity follows as
// u16), then blocks back to back; like the client, the harness steps from
// block to block by blk_len and stops at one that does not fit what is
// left.  Each block lies in a heap buffer of exactly its length, so a read
// past it shows.  A batch that is made must hold only sound cells: every
// row below n_rows is read back, printed and cleared, and freeing it must
// give every block back (LeakSanitizer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_unpack.h"
#include "errlog/errstk.h"
#include "../tests/support/malloc_memobj.h"
#include "batch_fuzz.h"

using batchfuzz::next_block;
using batchfuzz::walk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0x40000)
        return 0;
    const int32_t ext = data[0] & 1;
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

    std::vector<uint8_t> first = next_block(p, left);
    if (first.empty())
        return 0;
    uint32_t rows;
    uint16_t n_cols;
    memcpy(&rows, first.data(), 4);
    memcpy(&n_cols, first.data() + 4, 2);
    // Column data is made for the capacity (the block's rows when 0) in
    // every column before the values are read; columns of a type without
    // values cost the body 6 bytes each.  Keep what one input may make to
    // a few megabytes.
    if (uint64_t{capacity == 0 ? rows : capacity} * (n_cols + 1u) > (1u << 22))
        return 0;
    int32_t code = 1;
    bdta3* b = bdta3_unpack_low(&env, &mo, first.data(), capacity, ext, &code);
    if (b == nullptr) {
        if (code > 0)
            abort();
        return 0;
    }
    if (code != 0)
        abort();
    for (std::vector<uint8_t> blk = next_block(p, left); !blk.empty(); blk = next_block(p, left)) {
        const uint32_t before = b->n_rows;
        const int32_t rc = bdta3_unpack_with_bdta_low(&env, &mo, b, blk.data(), b->n_rows, nullptr, capacity, ext);
        if (rc > 0 || (rc != 0 && b->n_rows != before))
            abort();
    }
    walk(b);
    bdta3_clear(&env, &mo, b);
    bdta3_free2(&env, &mo, b);
    return 0;
}
