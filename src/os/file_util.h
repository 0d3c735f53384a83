/* Whole-file operations of the file layer: renaming files and exchanging directory names,
 * copying files between local storage, ASM and DFS, validating and comparing path names,
 * mapping a file into memory, anonymous temporary files, reading a file of a huge-table
 * space, disk sizes, and finding a file where it is named or in the bin directory under
 * ZV_HOME.  The OS-layer calls return 1 for success and 0 for failure and log the cause; the
 * DFS copies return 0 or a negative code of the error table. */
#ifndef RVI_OS_FILE_UTIL_H
#define RVI_OS_FILE_UTIL_H

#include "os/storage.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Step of a local copy. */
#define OS_FILE_COPY_STEP 8192
/* Step of the DFS copies that are not bound to a file kind. */
#define OS_DFS_COPY_STEP (1024 * 1024)
/* Step of a DFS file of kind 4 copied to local storage. */
#define OS_DFS_COPY_STEP_KIND4 0x21000
/* Longest directory path os_dir_exchange_name accepts. */
#define OS_DIR_EXCHANGE_PATH_MAX 519
/* Event ids of the utility lines. */
#define OS_EID_FILE_RENAME 58

/* Codes of the copies and the mapping calls. */
#define OS_ERR_OUT_OF_MEMORY (-503)      /* "Server is out of memory" */
#define OS_ERR_INVALID_PARAM (-2206)     /* "Invalid parameter value" */
#define OS_ERR_NOT_DFS_COPY (-2004)      /* local to local through the DFS copy */
#define OS_ERR_DFS_CREATE_OPT (-2048)    /* creation word with bit 0x8000 onto DFS */
#define OS_ERR_FILE_EXISTS (-4558)       /* "File exists" */
#define OS_ERR_BAD_HANDLE (-4590)        /* "Fail to get valid handle" */
#define OS_ERR_READ (-4601)              /* "read error" */
#define OS_ERR_INVALID_DIR (-7151)       /* "Invalid directory name" */
#define OS_ERR_FILE_NOT_FOUND (-7153)    /* "The file not found" */
#define OS_ERR_REGION_NOT_EXIST (-14534) /* "Region does not exist" */
#define OS_ERR_FILE_TYPE (-14562)        /* "File type mismatch" */
#define OS_ERR_SHARE_ONLY (-14641)       /* "Only Database Share File supports the option" */
/* os_hfs_file_read's answer for a DFS region that does not exist. */
#define OS_HFS_NO_REGION 100

int32_t os_file_rename(const char* old_path, const char* new_path);
int32_t os_dir_exchange_name(const char* dir_a, const char* dir_b);

int32_t os_file_copy(const char* src, const char* dst, int32_t fail_if_exists);
int32_t os_dfs_file_copy(void* conn, const char* src, const char* dst, uint16_t create_word,
                         int32_t fail_if_exists);
/* Paths here are DFS paths without their "$" (or local paths). */
int32_t os_file_copy_dfs_to_dfs(void* conn, const char* src, const char* dst, uint16_t create_word,
                                int32_t fail_if_exists, int32_t share);
int32_t os_file_copy_dfs_to_local(void* conn, const char* src, const char* dst, uint16_t create_word,
                                  int32_t fail_if_exists, int32_t share);
/* create_word -1 takes the creation word of the OS settings. */
int32_t os_file_copy_local_to_dfs(void* conn, const char* src, const char* dst, int32_t create_word,
                                  int32_t fail_if_exists, int32_t share);

int32_t is_valid_pathname(const char* path, int32_t flag);
/* Both texts are normalised in place. */
int32_t os_fil_path_cmp(char* path_a, char* path_b, int32_t flag);

/* Private read-write mapping of the first size_mb MiB of fd; null on failure with *code set. */
void* os_create_mem_map_file(int32_t fd, uint16_t size_mb, int32_t* code);
int32_t os_linux_tmp_file_create(uint16_t size_mb);
int32_t os_file_is_using(const char* path);
os_file_handle os_dfs_file_open_with_format(const char* path, int16_t format);
int32_t os_hfs_file_read(os_file_handle h, uint64_t offset, void* buf, uint32_t len);

int32_t os_disk_info(const char* path, uint64_t* total, uint64_t* free_bytes);
int32_t os_disk_info_asm(const char* path, uint64_t* total, uint64_t* free_bytes);
int32_t os_disk_info_normal(const char* path, uint64_t* total, uint64_t* free_bytes);

/* Crash-safe replacement of a whole local file: the bytes go to an owner-only temporary file
 * created exclusively (never through a link) beside the target, are flushed, take the old
 * file's permission bits and are renamed over it; then the directory is flushed.  A crash at
 * any step leaves the old file or the new one, never a torn one.  A symbolic link at the
 * path is kept and its target replaced.  0, or one of the codes below (the target is then
 * untouched and the temporary file gone). */
#define OS_REPLACE_ERR_CREATE (-1) /* no temporary file could be created */
#define OS_REPLACE_ERR_WRITE (-2)  /* writing, flushing or renaming failed */
int32_t os_file_replace_whole(const char* path, const void* buf, uint64_t len);

/* Advisory lock on the directory holding path, held by a read-modify-write of a file in it
 * from its re-read to the rename, so that processes do not lose each other's changes
 * (threads of one process still need their own mutex).  The descriptor to pass to
 * os_dir_unlock_of, or -1 when the directory cannot be locked. */
int32_t os_dir_lock_of(const char* path);
void os_dir_unlock_of(int32_t fd);

/* out holds 257 bytes (it may be name itself). */
int32_t zv_get_valid_file_name(const char* name, char* out);

#ifdef __cplusplus
}
#endif

#endif
