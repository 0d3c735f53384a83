/* Blocks of a caller's memory object for the code built on one (the
 * containers and the data layer's values): a request that does not fit the object's
 * 32-bit size, or an object without an allocation call, gets nothing; a
 * block goes back only when the object has a target and a free call (a
 * heap object frees nothing; its memory goes with the heap). */
#ifndef RVI_CONTAINERS_MO_BLOCK_H
#define RVI_CONTAINERS_MO_BLOCK_H

#include <stdint.h>

#include "mem/memobj.h"

#ifdef __cplusplus
namespace rvi::containers {

inline void* mo_block_alloc(void* env, rt_memobj* mo, uint64_t len, const char* file, int32_t line)
{
    if (mo == nullptr || mo->alloc == nullptr || len == 0 || len > UINT32_MAX)
        return nullptr;
    return mo->alloc(env, mo->target, static_cast<uint32_t>(len), file, line);
}

inline void mo_block_free(void* env, rt_memobj* mo, void* p)
{
    if (p != nullptr && mo != nullptr && mo->target != nullptr && mo->free != nullptr)
        mo->free(env, mo->target, p);
}

} // namespace rvi::containers
#endif

#endif
