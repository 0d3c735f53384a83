/*
 * Allocates and releases through os_malloc and os_free if linked, otherwise through the C heap.
 */
#include "os/file_util_deps.h"

#include <stdlib.h>

namespace rvi::os_util {

void* mem_alloc(uint64_t n) { return ::os_malloc != nullptr ? ::os_malloc(n) : malloc(n); }

void mem_free(void* p)
{
    if (::os_free != nullptr)
        ::os_free(p);
    else
        free(p);
}

} // namespace rvi::os_util
