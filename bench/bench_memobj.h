// A memory object over malloc for the benchmarks of the data code: every
// block goes back through free, as with a pool-backed object.
#pragma once

#include <cstdlib>

#include "mem/memobj.h"

namespace benchmo {

inline void* mo_alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    return malloc(len == 0 ? 1 : len);
}

inline void mo_free(void*, void*, void* p)
{
    free(p);
}

inline int target_word;

inline rt_memobj malloc_memobj()
{
    rt_memobj mo{};
    mo.alloc = mo_alloc;
    mo.free = mo_free;
    mo.target = &target_word;
    return mo;
}

} // namespace benchmo
