/* Persistent memory through libpmem, opened at run time.  Without the library every mapping
 * fails and the file layer keeps to ordinary I/O. */
#ifndef RVI_OS_PMEM_H
#define RVI_OS_PMEM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version of the libpmem interface asked for. */
#define OS_PMEM_MAJOR_REQUIRED 1
#define OS_PMEM_MINOR_REQUIRED 1

typedef struct os_pmem_lib {
    void* handle;
    const char* (*pmem_check_version)(unsigned major_required, unsigned minor_required);
    int (*pmem_is_pmem)(const void* addr, size_t len);
    void* (*pmem_map_file)(const char* path, size_t len, int flags, unsigned mode, size_t* mapped_len,
                           int* is_pmem);
    int (*pmem_unmap)(void* addr, size_t len);
    void* (*pmem_memcpy_persist)(void* dst, const void* src, size_t len);
    void* (*pmem_memcpy_nodrain)(void* dst, const void* src, size_t len);
    void (*pmem_drain)(void);
} os_pmem_lib;

extern os_pmem_lib g_pmem_lib;

/* 1 once the library is open (and its version accepted), else 0. */
int32_t os_pmem_load_lib(void);
/* Maps an existing file; null without the library or when the mapping is not persistent
 * memory.  *out_len receives the mapped length. */
void* os_pmem_map_file(const char* path, uint64_t* out_len);
/* A failed unmap halts the process. */
void os_pmem_unmap(void* addr, uint64_t len);
int32_t os_pmem_read_by_offset(const void* base, uint64_t offset, void* dst, uint64_t len);
/* Copies without draining; os_pmem_flush makes the copies durable.  0 without the library. */
int32_t os_pmem_write_by_offset(void* base, uint64_t offset, const void* src, uint64_t len);
void os_pmem_flush(void);

#ifdef __cplusplus
}
#endif

#endif
