// A memory object over malloc for the benchmarks and fuzz targets of the
// data code: every block goes back through free, as with a pool-backed
// object, so LeakSanitizer sees what a reader keeps.  (Tests use the
// counting object of tests/types/dta_fixture.h.)
#ifndef RVI_TESTS_SUPPORT_MALLOC_MEMOBJ_H
#define RVI_TESTS_SUPPORT_MALLOC_MEMOBJ_H

#include <cstdlib>

#include "mem/memobj.h"

namespace mallocmo {

inline void* mo_alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    return malloc(len == 0 ? 1 : len);
}

inline void mo_free(void*, void*, void* p)
{
    free(p);
}

inline int target_word;

inline rt_memobj make()
{
    rt_memobj mo{};
    mo.alloc = mo_alloc;
    mo.free = mo_free;
    mo.target = &target_word;
    return mo;
}

} // namespace mallocmo

#endif
