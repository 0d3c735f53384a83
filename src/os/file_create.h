/* Creating, sizing, clearing, truncating and deleting files.
 *
 * Data files are created exclusively (an existing file is never reused), optionally for
 * direct synchronous I/O, and brought to their size before the handle is handed out; a
 * create that cannot reach the size removes the file again.  Raw devices cannot be created
 * or sized: they get a one-page header whose bytes 140-143 hold the usable size in pages.
 * Every call dispatches on the path or handle to the local file system or to the ASM or DFS
 * back end a host registered (os/storage.h).  Results: a handle or -1, else 1 or 0, with the
 * cause in an event-log line that begins with the function's name and "error!". */
#ifndef RVI_OS_FILE_CREATE_H
#define RVI_OS_FILE_CREATE_H

#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bit of the flags word of the create calls that asks for direct synchronous I/O. */
#define OS_FILE_CREATE_DIRECT 0x10

/* Offset of the page count in the raw-device header. */
#define OS_RAW_HEADER_PAGES_OFF 140

/* Host parameter number: 1 creates and extends ASM files with the back end's initialise flag. */
#define OS_PARA_QSC_FILE_INIT_ASYNC 679

/* Size of the zero block of the extension fallback and of the clearing buffer. */
#define OS_FILE_EXTEND_BLOCK 8192
#define OS_FILE_CLEAR_CHUNK (1024 * 1024)

/* ---- creating ---- */
os_file_handle os_file_create_normal_with_copy(const char* path, uint16_t dfs_opt, uint8_t asm_a,
                                               uint16_t asm_b);
os_file_handle os_file_create_normal(const char* path);
os_file_handle os_file_create_with_copy(const char* path, uint64_t size, uint32_t flags, int32_t init,
                                        uint16_t dfs_opt, int32_t buffered, uint8_t asm_a, uint16_t asm_b);
os_file_handle os_file_create_with_init(const char* path, uint64_t size, uint32_t flags, int32_t init);
os_file_handle os_file_create(const char* path, uint64_t size, uint32_t flags);
os_file_handle os_file_create_with_copy_ex(void* ctx, const char* path, uint64_t size, int32_t ext1,
                                           int32_t ext2, int32_t ext3, uint16_t dfs_opt, int32_t dfs_region,
                                           uint16_t asm_b, uint8_t asm_a);
os_file_handle os_file_create_ex(void* ctx, const char* path, uint64_t size, int32_t ext1, int32_t ext2,
                                 int32_t ext3, uint16_t asm_b, uint8_t asm_a);
os_file_handle os_file_create_ex1(void* ctx, const char* path, uint64_t size, int32_t ext1, int32_t ext2,
                                  int32_t ext3, uint16_t dfs_opt, int32_t dfs_region, uint16_t asm_b,
                                  uint8_t asm_a);

/* ---- sizing ---- */
int32_t os_file_extend(void* ctx, os_file_handle h, uint64_t offset, uint64_t length, int32_t a1, int32_t a2,
                       int32_t a3);
/* Makes the file at least offset + length long; never writes outside [offset, offset + length). */
int32_t os_file_extend_fast(os_file_handle h, uint64_t offset, uint64_t length);
int32_t os_file_extend_fast_ex(os_file_handle h, uint64_t offset, uint64_t length);
int32_t os_file_extend_normal(void* ctx, os_file_handle h, uint64_t offset, uint64_t length,
                              int32_t write_type);
int32_t os_file_zv_fallocate(int32_t fd, uint64_t offset, uint64_t length, int32_t* out_err);
int32_t os_file_data_init(os_file_handle h, uint64_t offset, uint64_t length);
int32_t os_file_data_init_normal(os_file_handle h, uint64_t offset, uint64_t length);

/* ---- clearing, truncating, deleting ---- */
int32_t os_file_clear(os_file_handle h, uint64_t from, uint64_t to);
int32_t os_file_trunc(void* unused, os_file_handle h, uint64_t length);
int32_t os_file_trunc_normal(os_file_handle h, uint64_t length);
/* 1 when the file is gone (a missing file counts); a symbolic link is removed, never its target. */
int32_t os_file_delete(const char* path);

#ifdef __cplusplus
}

namespace rvi::os {
/* Test seam: replaces posix_fallocate (null restores it). */
using FallocateFn = int (*)(int fd, long long offset, long long len);
void set_fallocate_for_test(FallocateFn fn);
/* Test seam: replaces the BLKGETSIZE64 request (0 with the size, else -1; null restores it). */
using DevSizeFn = int (*)(int fd, uint64_t* size);
void set_dev_size_for_test(DevSizeFn fn);
} // namespace rvi::os
#endif

#endif
