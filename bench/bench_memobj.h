// A memory object over malloc for the benchmarks of the data layer: what a
// server's pool gives, without its bookkeeping.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "mem/memobj.h"

namespace benchmo {

inline void* alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    return malloc(len);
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

} // namespace benchmo
