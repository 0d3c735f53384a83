/* Helpers shared by the format-model units (TO_CHAR and TO_DATE) and kept
 * out of their public headers: the temporary arena of the by-text forms,
 * whose first block lives on the caller's stack, and the length of the
 * terminated text that the NUL-terminated entries hand to the counted
 * readers. */
#ifndef RVI_CALC_DATEFMT_INTERNAL_H
#define RVI_CALC_DATEFMT_INTERNAL_H

#include <stdint.h>
#include <string.h>

#include "errlog/errstk.h"
#include "mem/heap.h"

namespace rvi::calc {

// A temporary arena for parsing one format text: its first block lives
// here, on the stack; a format with many elements may add a block from the
// heap, which mem_heap_free gives back on every path.  heap is null when
// even the first block could not be set up.
struct scratch_heap {
    static constexpr uint32_t kSize = 8096;
    alignas(8) char first_block[kSize];
    mem_heap* heap;
    exec_env* env;

    explicit scratch_heap(exec_env* e) : env(e)
    {
        heap = mem_heap_create_low2(env, nullptr, nullptr, sizeof first_block, first_block, __FILE__,
                                    __LINE__, 0, 0);
    }
    ~scratch_heap() { mem_heap_free(env, heap); }
    scratch_heap(const scratch_heap&) = delete;
    scratch_heap& operator=(const scratch_heap&) = delete;
};

// Byte length of a terminated text for a counted reader: 0 for null, at
// most UINT32_MAX.
inline uint32_t terminated_len(const char* text)
{
    if (text == nullptr)
        return 0;
    const size_t n = strlen(text);
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

} // namespace rvi::calc

#endif
