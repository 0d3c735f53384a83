/* File handles and positioned I/O of the OS layer.
 *
 * One kind of handle (os_file_handle, see os/storage.h) serves local files and raw devices,
 * files of the ASM storage manager and files of the distributed file system; every call
 * decides the storage from the handle or the path and dispatches to the operating system or
 * the registered back end.  Results: 1 for success and 0 for failure (or a handle and -1);
 * the cause goes to the event log in a line that begins with the failing function's name
 * and "error!" and, for system errors, ends with "code: %d, desc: %s".
 *
 * Local opens never hand out descriptors 0, 1 or 2, so a handle can never be confused with
 * a standard stream. */
#ifndef RVI_OS_FILE_H
#define RVI_OS_FILE_H

#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest path the file layer accepts (a path buffer holds this and a NUL). */
#define OS_FILE_PATH_MAX 256

/* Bit of the open flags word of os_file_open_real that asks for direct synchronous I/O. */
#define OS_FILE_OPEN_DIRECT 0x10

/* Codes of os_file_open_exclusive. */
#define OS_FILE_ERR_OPEN (-4546) /* "File open failure" */
#define OS_FILE_ERR_LOCK (-6402) /* "Lock fail" */

/* Retries of os_pread / os_pwrite after the first attempt, and the pause between them. */
#define OS_FILE_IO_RETRIES 100
#define OS_FILE_IO_RETRY_MS 3

/* ---- low-level transfers (local descriptors only) ---- */
int64_t os_pread_low(int32_t fd, void* buf, uint32_t len, uint64_t offset);
int64_t os_pread(int32_t fd, void* buf, uint32_t len, uint64_t offset);
int64_t os_pread_err(int32_t fd, void* buf, uint32_t len, uint64_t offset);
int64_t os_pwrite_low(int32_t fd, const void* buf, uint32_t len, uint64_t offset, int32_t keep_partial);
int64_t os_pwrite(int32_t fd, const void* buf, uint32_t len, uint64_t offset, int32_t full_disk);

/* ---- opening and closing ---- */
os_file_handle os_file_open_normal(const char* path);
os_file_handle os_file_open_normal_rw(const char* path, int32_t log_flag);
os_file_handle os_file_open_normal_rd(const char* path, int32_t log_flag);
os_file_handle os_file_open_normal_ex(const char* path);
os_file_handle os_file_open_normal_ex_noerr(const char* path);
os_file_handle os_file_open_normal_noerr(const char* path);
os_file_handle os_file_open_real(const char* path, uint32_t flags, uint32_t spare, const char* src_file,
                                 int32_t src_line);
os_file_handle os_file_open_readonly_real(const char* path, uint32_t flags, const char* src_file,
                                          int32_t src_line);
os_file_handle os_file_open_low(const char* path, uint32_t flags, uint32_t spare, int32_t read_only,
                                const char* src_file, int32_t src_line);
os_file_handle os_file_open_low_real(const char* path, uint32_t flags, uint32_t spare, int32_t read_only,
                                     const char* src_file, int32_t src_line);
os_file_handle os_file_open_exclusive(const char* path, uint64_t offset, uint32_t len, int32_t* out_code);

int32_t os_file_close(os_file_handle h);
int32_t os_file_close_with_flush_flag(os_file_handle h, int32_t flush);
int32_t os_file_close_normal(os_file_handle h);
int32_t os_file_close_normal_ex(os_file_handle h);
int32_t os_file_close_real(os_file_handle h);
int32_t os_file_close_low(int32_t fd);
int32_t os_file_close_exclusive(os_file_handle h, uint64_t offset, uint32_t len);

/* ---- reading and writing ---- */
int32_t os_file_read_by_offset(os_file_handle h, uint64_t offset, void* buf, uint32_t len);
int32_t os_file_read_by_offset_low(void* ctx, os_file_handle h, uint64_t offset, void* buf, uint32_t len);
int32_t os_file_read_by_offset_real(int32_t fd, uint64_t offset, void* buf, uint32_t len);
int32_t os_file_bulk_read_by_offset(os_file_handle h, uint64_t offset, void* buf, uint32_t len);
int32_t os_file_nth_copy_read_by_offset(void* ctx, os_file_handle h, uint8_t copy, uint64_t offset, void* buf,
                                        uint32_t len);
int32_t os_file_read_by_offset_normal(os_file_handle h, uint64_t offset, void* buf, uint32_t len);
/* 1 when the request was carried out; *out_count (may be null) receives the bytes read.  For
 * local files the result is 1 whatever the count: callers compare the count themselves. */
int32_t os_file_read_by_offset_normal_low(os_file_handle h, uint64_t offset, void* buf, uint32_t len,
                                          uint32_t* out_count);
int32_t os_file_read_by_offset_normal_ex(os_file_handle h, uint64_t offset, void* buf, uint32_t len,
                                         uint32_t* out_count);
int32_t os_file_write_by_offset(os_file_handle h, uint64_t offset, const void* buf, uint32_t len);
int32_t os_file_write_by_offset_low(void* ctx, os_file_handle h, uint64_t offset, const void* buf,
                                    uint32_t len, int32_t log_flag);
/* One attempt that never halts: 0 on success, else the back end's code or errno. */
int32_t os_file_write_by_offset_no_halt(os_file_handle h, uint64_t offset, const void* buf, uint32_t len,
                                        int32_t dfs_arg);
int32_t os_file_write_by_offset_low_no_halt(os_file_handle h, uint64_t offset, const void* buf, uint32_t len,
                                            int32_t log_flag, int32_t dfs_arg);
int32_t os_file_write_by_offset_normal(os_file_handle h, uint64_t offset, const void* buf, uint32_t len);
/* One read()/write() of a local descriptor; 1 with the count stored, 0 on error or for ASM and
 * DFS handles.  A short count is the caller's business. */
int32_t os_file_read_normal(os_file_handle h, void* buf, uint32_t size, uint32_t* out_count);
int32_t os_file_write_normal(os_file_handle h, const void* buf, uint32_t len, uint32_t* out_count);

/* ---- flushing, locking, measuring ---- */
int32_t os_file_flush(os_file_handle h);
int32_t os_file_lock_file(os_file_handle h, uint64_t offset, uint32_t len);
int32_t os_file_lock_file_share(os_file_handle h, uint64_t offset, uint32_t len);
int32_t os_file_unlock_file(os_file_handle h, uint64_t offset, uint32_t len);
int32_t os_file_unlock_file_share(os_file_handle h, uint64_t offset, uint32_t len);
uint64_t os_file_size_in_bytes(os_file_handle h);
uint64_t os_file_size_in_bytes_low(os_file_handle h, uint32_t page_size);

#ifdef __cplusplus
}

namespace rvi::os {
/* Test seams for the positioned transfers (null restores pread/pwrite). */
using PreadFn = long (*)(int fd, void* buf, unsigned long len, long long offset);
using PwriteFn = long (*)(int fd, const void* buf, unsigned long len, long long offset);
void set_pread_for_test(PreadFn fn);
void set_pwrite_for_test(PwriteFn fn);
/* Test seam for the data flush of ordinary files (null restores fdatasync). */
using FdatasyncFn = int (*)(int fd);
void set_fdatasync_for_test(FdatasyncFn fn);
/* False for a null, empty or over-long path (logged as "<func> error! ..." when log_flag). */
bool file_path_ok(const char* func, const char* path, int32_t log_flag);
} // namespace rvi::os
#endif

#endif
