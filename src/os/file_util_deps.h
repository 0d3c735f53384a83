/* System memory for the utilities and the I/O threads.  os_malloc / os_free belong to the
 * memory unit, built on its own branch; until it is in the tree the names are bound weakly
 * and these helpers fall back to malloc / free.  Once it lands they reduce to its calls. */
#ifndef RVI_OS_FILE_UTIL_DEPS_H
#define RVI_OS_FILE_UTIL_DEPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* os_malloc(uint64_t n) __attribute__((weak));
void os_free(void* p) __attribute__((weak));

#ifdef __cplusplus
}

namespace rvi::os_util {
void* mem_alloc(uint64_t n);
void mem_free(void* p);
} // namespace rvi::os_util
#endif

#endif
