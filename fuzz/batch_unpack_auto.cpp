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
#include "batch/bdta3_unpack.h"
#include "containers/mo_block.h"
#include "errlog/errstk.h"
#include "../tests/support/malloc_memobj.h"
#include "batch_fuzz.h"

using batchfuzz::next_block;
using batchfuzz::walk;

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
    const uint8_t set_flags = force_auto ? BDTA3_PACK_AUTO : 0;

    std::vector<uint8_t> first = next_block(p, left, set_flags);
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
    for (std::vector<uint8_t> blk = next_block(p, left, set_flags); !blk.empty();
         blk = next_block(p, left, set_flags)) {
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
