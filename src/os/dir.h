/* Directories: scans by kind and suffix, creation of whole trees, deletion of trees and of
 * files by suffix, emptiness, existence and free-space tests.
 *
 * Every routine dispatches on the path: disk-group (ASM) paths begin with "+", distributed
 * (DFS) paths with "$/" (the back end receives the path without its "$"), anything else is
 * local.  Scans return one entry name (without the directory) at a time into a caller
 * buffer of at least 256 bytes.  Results follow the file layer: 1 or 0, a handle or null. */
#ifndef RVI_OS_DIR_H
#define RVI_OS_DIR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Scan handle: a local directory stream or a back end's scan; null when nothing was found. */
typedef void* os_dir_handle;

/* One slot of the raw-device list: a name of at most 256 characters and its NUL. */
#define OS_DIR_RAW_SLOT 257
/* os_dir_create takes local paths shorter than this. */
#define OS_DIR_CREATE_PATH_MAX 520
/* Longest "directory/name" a first scan call, resp. every other walk, takes into account. */
#define OS_DIR_FIRST_PATH_MAX 513
#define OS_DIR_PATH_MAX 256

/* ---- scans ---- */
os_dir_handle os_dir_get_first_sub_dir(const char* path, char* name);
int32_t os_dir_get_next_sub_dir(os_dir_handle dh, const char* path, char* name, int32_t* code);
os_dir_handle os_dir_get_first_file(const char* path, const char* suffix, char* name);
int32_t os_dir_get_next_file(os_dir_handle dh, const char* path, const char* suffix, char* name);
int32_t os_dir_get_next_file_with_code(os_dir_handle dh, const char* path, const char* suffix, char* name,
                                       int32_t* code);
void os_dir_close(os_dir_handle dh);
int32_t os_dir_get_raw_dev(const char* dir, char (*slots)[OS_DIR_RAW_SLOT], uint32_t n_slots,
                           uint32_t* count);

os_dir_handle os_dir_get_first_sub_dir_os(const char* path, char* name);
os_dir_handle os_dir_get_first_sub_dir_asm(const char* path, char* name);
os_dir_handle os_dir_get_first_sub_dir_dfs(const char* path, char* name);
int32_t os_dir_get_next_sub_dir_os(os_dir_handle dh, const char* path, char* name);
int32_t os_dir_get_next_sub_dir_asm(os_dir_handle dh, const char* path, char* name, int32_t* code);
int32_t os_dir_get_next_sub_dir_dfs(os_dir_handle dh, const char* path, char* name);
os_dir_handle os_dir_get_first_file_os(const char* path, const char* suffix, char* name);
os_dir_handle os_dir_get_first_file_asm(const char* path, const char* suffix, char* name);
os_dir_handle os_dir_get_first_file_dfs(const char* path, const char* suffix, char* name);
int32_t os_dir_get_next_file_os(os_dir_handle dh, const char* path, const char* suffix, char* name);
int32_t os_dir_get_next_file_asm(os_dir_handle dh, const char* path, const char* suffix, char* name,
                                 int32_t* code);
int32_t os_dir_get_next_file_dfs(os_dir_handle dh, const char* path, const char* suffix, char* name);

/* ---- tests ---- */
int32_t os_dir_is_exist(const char* path);
int32_t os_dir_is_exist_asm(const char* path);
int32_t os_dir_is_exist_dfs(const char* path);
int32_t os_path_is_dir(const char* path);
int32_t os_dir_is_empty(const char* path);
int32_t os_dir_is_empty_os(const char* path);
int32_t os_dir_is_empty_asm(const char* path);
int32_t os_dir_is_empty_dfs(const char* path);

/* ---- creating ---- */
int32_t os_dir_create(const char* path);
int32_t os_dir_create_without_log(const char* path);
int32_t os_dir_create_low2(const char* path, int32_t log_flag);
int32_t os_dir_create_low(const char* path, int32_t log_flag);
int32_t os_dir_create_ex(const char* path);

/* ---- deleting ---- */
/* Deletes an existing directory with everything under it.  Symbolic links inside the tree
 * are removed as links, never followed; 1 only when the directory is gone. */
int32_t os_dir_delete_ex(const char* path, const char* src_file, int32_t src_line);
int32_t os_dir_delete_low(const char* path);
int32_t os_dir_delete_asm(const char* path);
int32_t os_dir_delete_dfs(const char* path);
int32_t os_file_delete_with_suffix(const char* dir, const char* suffix);
int32_t os_file_delete_with_suffix_low(const char* dir, const char* suffix);

/* ---- free space ---- */
int32_t os_file_check_overflow_with_error(const char* path, uint8_t kind, uint64_t size, char* text,
                                          int32_t* code);
int32_t os_file_check_overflow(const char* path, int32_t unused, uint64_t size);
int32_t os_dir_check_overflow(const char* dir, uint64_t size);
int32_t os_file_get_page_size(void);

#ifdef __cplusplus
}
#endif

#endif
