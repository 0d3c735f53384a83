/* A memory object over malloc for the fuzz targets and benchmarks of the
 * data layer: every block is its own allocation (so ASan sees a value's
 * bytes exactly), without a pool's bookkeeping.  Included from fuzz/ and
 * bench/ as "../tests/support/malloc_memobj.h". */
#ifndef RVI_TESTS_SUPPORT_MALLOC_MEMOBJ_H
#define RVI_TESTS_SUPPORT_MALLOC_MEMOBJ_H

#include <stdint.h>
#include <stdlib.h>

#include "mem/memobj.h"

namespace mallocmo {

inline void* alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    return malloc(len == 0 ? 1 : len);
}

inline void release(void*, void*, void* p)
{
    free(p);
}

inline rt_memobj malloc_memobj()
{
    static int target_word;
    rt_memobj mo{};
    mo.alloc = alloc;
    mo.free = release;
    mo.target = &target_word;
    return mo;
}

} // namespace mallocmo

#endif
