/* Console printing behind a process-wide switch, and thin wrappers around
 * run-time library calls used throughout the common code. */
#ifndef RVI_UTIL_AQ_PRINT_H
#define RVI_UTIL_AQ_PRINT_H

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 at start; 1 once a host switched console printing on. */
extern int32_t enable_aq_print;

void aq_enable_print(void);
int aq_fprintf_inner(FILE* stream, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int aq_printf_inner(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
/* perror behind the same switch: "<text>: <errno text>" on stderr. */
void aq_perror_inner(const char* text);
int aq_sprintf_inner(char* buf, uint32_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

void* aq_memcpy_inner(void* dst, size_t dst_size, const void* src, uint32_t len);
void* aq_memmove_inner(void* dst, size_t dst_size, const void* src, uint32_t len);
void* aq_memcpy_large_inner(void* dst, size_t dst_size, const void* src, uint64_t len);
void* aq_memset_inner(void* buf, size_t size, int fill, uint64_t len);
char* aq_strcpy_inner(char* dst, size_t dst_size, const char* src);
char* aq_strcat_inner(char* dst, size_t dst_size, const char* src);

char* aq_realpath_inner(const char* path, char* resolved);
int aq_execv_inner(const char* path, char* const argv[]);
DIR* aq_opendir_inner(const char* name);
int aq_unlink_inner(const char* path);
int aq_open_2_inner(const char* path, int flags);
int aq_open_3_inner(const char* path, int flags, mode_t mode);
int aq_mkdir_inner(const char* path, mode_t mode);
FILE* aq_fopen_inner(const char* path, const char* mode);
int aq_system_inner(const char* command);
int aq_rename_inner(const char* from, const char* to);

#ifdef __cplusplus
}

namespace rvi::util {
/* Opens a file of logs or dumps for writing: created owner-only (0600), never through a
 * symbolic link in the last place, never blocking on a FIFO; an existing file is kept only
 * when it is a regular file the process owns that no other user may read or write (mode bits
 * 077 clear), and is truncated only then.  extra_flags adds O_APPEND or O_TRUNC.  -1 on
 * failure. */
int open_private_file(const char* path, int extra_flags);
/* Whether something exists at path (a link not followed) that open_private_file would refuse. */
bool private_file_refused(const char* path);
/* Why a file of st (from lstat or fstat) is not one of the process's own that no other user may
 * read or write: false when it is one; else true with the reason in why (cap bytes, may be 0):
 * "is a symbolic link", "is not a regular file", "is owned by user U, not by this process's user
 * E", "has mode 0644: group or others may read or write it". */
bool private_file_fault(const struct stat& st, char* why, size_t cap);
/* Writes all n bytes, retrying interrupted writes; false when the file refuses them. */
bool write_all(int fd, const void* data, size_t n);
} // namespace rvi::util
#endif

#endif
