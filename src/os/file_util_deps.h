/* Calls of the file-creation, directory and system-memory units that the utilities and the
 * I/O threads use.  Those units are built on their own branches; until they are in the tree
 * the names are bound weakly and the callers fall back to the plain system call (local
 * storage only).  Once they land this header reduces to their includes. */
#ifndef RVI_OS_FILE_UTIL_DEPS_H
#define RVI_OS_FILE_UTIL_DEPS_H

#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t os_file_is_exist(const char* path) __attribute__((weak));
int32_t os_dir_is_exist(const char* path) __attribute__((weak));
int32_t os_file_extend_fast(os_file_handle h, uint64_t offset, uint64_t length) __attribute__((weak));
os_file_handle os_file_create_normal(const char* path) __attribute__((weak));
os_file_handle os_file_create_normal_with_copy(const char* path, uint16_t dfs_opt, uint8_t asm_a,
                                               uint16_t asm_b) __attribute__((weak));
int32_t os_file_trunc_normal(os_file_handle h, uint64_t length) __attribute__((weak));
int32_t os_file_delete(const char* path) __attribute__((weak));
void* os_malloc(uint64_t n) __attribute__((weak));
void os_free(void* p) __attribute__((weak));

#ifdef __cplusplus
}

namespace rvi::os_util {
int32_t file_is_exist(const char* path);
int32_t dir_is_exist(const char* path);
int32_t file_extend_fast(os_file_handle h, uint64_t offset, uint64_t length);
os_file_handle file_create_normal(const char* path);
os_file_handle file_create_normal_with_copy(const char* path, uint16_t dfs_opt, uint8_t asm_a, uint16_t asm_b);
int32_t file_trunc_normal(os_file_handle h, uint64_t length);
int32_t file_delete(const char* path);
void* mem_alloc(uint64_t n);
void mem_free(void* p);
} // namespace rvi::os_util
#endif

#endif
