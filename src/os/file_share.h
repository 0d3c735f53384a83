/* Shared files in a Hadoop distributed file system.
 *
 * A host keeps some files in HDFS and works with them through small file numbers: it creates or
 * opens a file by path, reads at offsets, appends, flushes and closes, copies whole trees between
 * HDFS and the local file system, lists directories and deletes.  The client library
 * "libhdfs.so" is opened at run time by its plain name only; without it, or without any of its
 * thirteen entry points, os_file_init_share answers 0 and every other call fails.  The process
 * keeps one connection and a table from numbers to open files (in os_sys, laid out by
 * os_file_sys_init); without that table every call fails cleanly.
 *
 * Any thread may call these functions.  A transfer runs outside the table mutex on HDFS file
 * objects that it has pinned: a concurrent close or reopen leaves the object to its last user,
 * which closes it. */
#ifndef RVI_OS_FILE_SHARE_H
#define RVI_OS_FILE_SHARE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OS_SHARE_PATH_LEN 260     /* path field of a record: paths are shorter */
#define OS_SHARE_NAME_BUF 257     /* os_dir_file_info_share's name buffer */
#define OS_PARA_HLDR_BUF_SIZE 358 /* read and append buffer of HDFS files, MiB */

/* The libhdfs types as the library passes them. */
typedef void* hdfs_fs;
typedef void* hdfs_file;
typedef int32_t hdfs_size;
typedef int64_t hdfs_offset;
typedef int64_t hdfs_time;

typedef struct hdfs_file_info {
    int32_t kind; /* 'F' file, 'D' directory */
    char* name;
    hdfs_time last_mod;
    hdfs_offset size;
    int16_t replication;
    hdfs_offset block_size;
    char* owner;
    char* group;
    int16_t permissions;
    hdfs_time last_access;
} hdfs_file_info;

typedef struct hdfs_func_t {
    void* handle;
    hdfs_fs (*hdfsConnect)(const char* name_node, uint16_t port);
    int (*hdfsDisconnect)(hdfs_fs fs);
    hdfs_file (*hdfsOpenFile)(hdfs_fs fs, const char* path, int flags, int buffer_size, int16_t replication,
                              hdfs_size block_size);
    int (*hdfsCloseFile)(hdfs_fs fs, hdfs_file file);
    int (*hdfsDelete)(hdfs_fs fs, const char* path, int recursive);
    hdfs_size (*hdfsPread)(hdfs_fs fs, hdfs_file file, hdfs_offset position, void* buffer, hdfs_size length);
    int (*hdfsHFlush)(hdfs_fs fs, hdfs_file file);
    hdfs_size (*hdfsWrite)(hdfs_fs fs, hdfs_file file, const void* buffer, hdfs_size length);
    int (*hdfsCopy)(hdfs_fs src_fs, const char* src, hdfs_fs dst_fs, const char* dst);
    int (*hdfsAvailable)(hdfs_fs fs, hdfs_file file);
    hdfs_file_info* (*hdfsListDirectory)(hdfs_fs fs, const char* path, int* n_entries);
    void (*hdfsFreeFileInfo)(hdfs_file_info* info, int n_entries);
    int (*hdfsExists)(hdfs_fs fs, const char* path);
} hdfs_func_t;

extern hdfs_func_t hdfs_func;

int32_t os_file_init_share(void);
int32_t os_file_check_init_share(void);
void os_file_destroy_share(void);

/* File numbers: -1 on failure. */
int32_t os_file_create_share(const char* path);
int32_t os_file_open_real_share(const char* path, int32_t unused, const char* src_file, int32_t src_line);
int64_t os_file_size_in_bytes_share(int32_t no);
int32_t os_file_read_share(int32_t no, int64_t offset, void* buf, uint32_t len);
int32_t os_file_write_share(int32_t no, int64_t unused, const void* buf, uint32_t len);
int32_t os_file_flush_share(int32_t no);
int32_t os_file_flush_inner_share(hdfs_file file);
int32_t os_file_close_share(int32_t no);
int32_t os_file_close_normal_share(int32_t no);

int32_t os_dir_delete_share(const char* path);
int32_t os_file_delete_share(const char* path);
int32_t os_dir_copy_from_share(const char* src, const char* dst, int32_t flag);
int32_t os_dir_copy_to_share(const char* src, const char* dst, int32_t flag);
/* The entry array (null when empty or on failure) and its count in *count. */
hdfs_file_info* os_dir_get_list_share(const char* path, int32_t* count);
/* name, when not null, holds OS_SHARE_NAME_BUF bytes.  1, or 0 for a null array, a negative
 * index or a name longer than 256 characters. */
int32_t os_dir_file_info_share(const hdfs_file_info* entries, int32_t index, char* name, char* kind);
void os_dir_free_list_share(hdfs_file_info* entries, int32_t count);
int32_t os_file_is_exist_share(const char* path);

#ifdef __cplusplus
}

namespace rvi::os_share {
/* Test seam: replaces dlopen and dlsym for "libhdfs.so" (nulls restore them). */
using DlopenFn = void* (*)(const char* name, int flags);
using DlsymFn = void* (*)(void* handle, const char* symbol);
void set_loader_for_test(DlopenFn open_fn, DlsymFn sym_fn);
} // namespace rvi::os_share
#endif

#endif
