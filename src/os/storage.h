/* Storage back ends of the file layer and the classes of paths and handles.
 *
 * Besides the local file system the file layer serves the disk-group storage manager (ASM,
 * paths beginning with "+") and the distributed file system (DFS, paths beginning with "$/").
 * Their clients are not part of this library: a host registers their entry points as tables
 * of function pointers (os_asm_fun_reg, os_asm3_fun_reg, os_dfs_fun_reg), connects them, and
 * every file operation then dispatches by path or handle.  Without a host every entry is null,
 * both connections are absent and ASM or DFS paths simply fail.
 *
 * Persistent memory is reached through libpmem, opened at run time by os_pmem_load_lib
 * (see os/pmem.h). */
#ifndef RVI_OS_STORAGE_H
#define RVI_OS_STORAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* File handle: -1 none, other negative values ASM handles, bit 0x40000000 DFS handles,
 * anything else an operating-system descriptor. */
typedef int32_t os_file_handle;
#define OS_FILE_INVALID_HANDLE (-1)
#define OS_FILE_DFS_HANDLE_BIT 0x40000000

/* Storage class of a path or handle. */
typedef int32_t os_file_type;
#define OS_FILE_TYPE_INVALID 0
#define OS_FILE_TYPE_ASM 1
#define OS_FILE_TYPE_RAW 2
#define OS_FILE_TYPE_NORMAL 3
#define OS_FILE_TYPE_DFS 4

/* Major number of the raw-device driver; minor 0 is its control device. */
#define OS_RAW_DRIVER_MAJOR 162

/* Size of the error-text buffer every ASM entry fills. */
#define OS_ASM_ERR_TEXT_LEN 512

/* Back-end codes the file layer reacts to. */
#define OS_ASM_ERR_CONN_EXCEPTION (-6007) /* "Connection exception" */
#define OS_ASM_ERR_CONN_LOST (-6010)      /* "Connection lost" */
#define OS_ASM_ERR_NOT_INIT (-11005)      /* "ASM system does not initialized" */

/* ASM protocol versions above this use the version-3 record layouts. */
#define OS_ASM_VER3_BASE 0x3000u

/* File-information records: the ASM layout belongs to the ASM client; the file layer reads
 * only the 64-bit size, at byte 8 for servers up to 0x3000 and at byte 16 for newer ones.
 * The DFS record holds the file kind at byte 8 and the 64-bit size at byte 528. */
#define OS_ASM_FINFO_LEN 1024
#define OS_ASM_FINFO_SIZE_OFF 8
#define OS_ASM3_FINFO_SIZE_OFF 16
#define OS_DFS_FINFO_LEN 1024
#define OS_DFS_FINFO_KIND_OFF 8
#define OS_DFS_FINFO_SIZE_OFF 528

/* Protocol version of the ASM server, 0 until a connection is made. */
extern uint32_t os_asm_sys_version;

/* ---- classes ---- */
int32_t os_file_path_is_asm(const char* path);
int32_t os_file_path_is_dfs(const char* path);
os_file_type os_file_type_via_path(const char* path);
os_file_type os_file_type_via_id(os_file_handle handle);
/* 1 when the descriptor (or the file at path) is a raw device: a block device, or a character
 * device of the raw driver other than its control device. */
int32_t os_file_is_raw_mode(uint32_t st_mode, uint64_t st_rdev);

/* ---- entry types ---- */
typedef void (*os_fun_ptr)(void); /* entries stored only, or with the caller's own arguments */

/* ASM: connection first, then the arguments, then a 512-byte error text and an out code. */
typedef int32_t (*os_asm_sys_deinit_t)(void);
typedef int32_t (*os_asm_alloc_con_t)(void** slot, char* text, int32_t text_len);
typedef int32_t (*os_asm_free_con_t)(void* conn);
typedef int32_t (*os_asm_connect_t)(void* conn, const char* id1, const char* id2, const char* host,
                                    uint16_t port, int32_t* local, char* text, int32_t text_len);
typedef int32_t (*os_asm_file_open_t)(void* conn, const char* path, os_file_handle* out, char* text,
                                      int32_t* code);
typedef int32_t (*os_asm_file_close_t)(void* conn, os_file_handle h, char* text, int32_t* code);
typedef int32_t (*os_asm_file_read_t)(void* ctx, void* conn, os_file_handle h, uint64_t offset, void* buf,
                                      uint32_t len, char* text, int32_t* code);
typedef int32_t (*os_asm_file_write_t)(void* ctx, void* conn, os_file_handle h, uint64_t offset,
                                       const void* buf, uint32_t len, char* text, int32_t* code);
typedef int32_t (*os_asm_file_read_normal_t)(void* conn, os_file_handle h, uint64_t offset, void* buf,
                                             uint32_t len, char* text, int32_t* code);
typedef int32_t (*os_asm_file_write_normal_t)(void* conn, os_file_handle h, uint64_t offset, const void* buf,
                                              uint32_t len, char* text, int32_t* code);
typedef int32_t (*os_asm_file_get_info_t)(void* conn, os_file_handle h, void* rec, char* text, int32_t* code);
typedef int32_t (*os_asm_path_is_asmdisk_t)(void* conn, const char* path, char* text, int32_t* code);
typedef int32_t (*os_asm_file_flush_t)(void* conn, os_file_handle h, char* text, int32_t* code);
typedef int32_t (*os_asm_conn_check_t)(void* conn, char* text, int32_t* code, uint32_t version);
typedef int32_t (*os_get_asmapi_sys_info_t)(int32_t* au_count, int32_t* au_size, int32_t* w3, int32_t* w4,
                                            int32_t* w5, int32_t* w6, char* text, int32_t text_len);
typedef int32_t (*os_asm_file_attributes_get_t)(void* conn, const char* path, void* rec, char* text,
                                                int32_t* code);
typedef int32_t (*os_asm_file_nth_copy_read_t)(void* ctx, void* conn, os_file_handle h, uint8_t copy,
                                               uint64_t offset, void* buf, uint32_t len, char* text,
                                               int32_t* code);
typedef int32_t (*os_asm_get_file_n_copy_t)(void* conn, os_file_handle h, uint16_t* n_copy, uint8_t* flag,
                                            char* text, int32_t* code, uint32_t* version_addr,
                                            uint32_t version);
/* Initialisers handed to os_asm_env_init: older servers (text, length, mode), newer servers
 * (text, length, mode, extra argument). */
typedef int32_t (*os_asm_sys_init_t)(char* text, int32_t text_len, int32_t mode);
typedef int32_t (*os_asm3_sys_init_t)(char* text, int32_t text_len, int32_t mode, void* extra);

/* DFS: connection first; negative on failure. */
typedef int32_t (*os_dfs_sys_deinit_t)(void);
typedef int32_t (*os_dfs_sys_init_t)(int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6,
                                     int32_t* out_word, int32_t page_size);
typedef int32_t (*os_dfs_free_con_t)(void* conn);
typedef int32_t (*os_dfs_connect_t)(void** slot, uint16_t n_nodes, char (*hosts)[65], uint16_t* ports,
                                    int32_t zero);
typedef int32_t (*os_dfs_file_open_t)(void* conn, const char* path, os_file_handle* out);
typedef int32_t (*os_dfs_file_close_t)(void* conn, os_file_handle h);
typedef int32_t (*os_dfs_file_read_t)(void* conn, os_file_handle h, uint64_t offset, void* buf, uint32_t len,
                                      int32_t arg);
typedef int32_t (*os_dfs_file_write_t)(void* conn, os_file_handle h, uint64_t offset, uint32_t len,
                                       const void* buf, int32_t arg);
typedef int32_t (*os_dfs_file_get_info_t)(void* conn, os_file_handle h, void* rec);
typedef int32_t (*os_dfs_file_attributes_get_t)(void* conn, const char* path, void* rec);
typedef int32_t (*os_dfs_file_write_log_t)(void* conn, const void* buf, uint32_t len, int64_t min_lsn,
                                           int64_t max_lsn, void* arg);
typedef int32_t (*os_dfs_get_ep_lsn_t)(void* conn, void* arg, uint16_t ep, int64_t* lsn, int64_t* seq,
                                       uint16_t* w1, uint16_t* w2, uint32_t* d1, uint32_t* d2, uint32_t* d3);
typedef int32_t (*os_dfs_get_ep_no_t)(uint16_t* ep);
typedef int32_t (*os_dfs_flush_ep_t)(void* conn, uint16_t ep, void* arg);
typedef int32_t (*os_dfs_set_sys_attr_t)(int32_t attr, int32_t value);
typedef int32_t (*os_dfs_reg_res_info_t)(void* conn, int32_t id, uint8_t* answer);
typedef int32_t (*os_dfs_adjust_ep_lsn_t)(void* conn, int64_t* lsn, int64_t* seq);

/* ---- the registered entries (null until a host registers them) ---- */
extern os_asm_sys_deinit_t os_asm_sys_deinit;
extern os_fun_ptr os_asm_sys_init;
extern os_asm_alloc_con_t os_asm_alloc_con;
extern os_asm_free_con_t os_asm_free_con;
extern os_asm_connect_t os_asm_connect;
extern os_fun_ptr os_asm_file_create;
extern os_asm_file_open_t os_asm_file_open;
extern os_asm_file_close_t os_asm_file_close;
extern os_fun_ptr os_asm_file_extend;
extern os_asm_file_read_t os_asm_file_read_by_offset;
extern os_asm_file_write_t os_asm_file_write_by_offset;
extern os_fun_ptr os_asm_file_data_init;
extern os_asm_file_read_normal_t os_asm_file_read_by_offset_normal;
extern os_asm_file_write_normal_t os_asm_file_write_by_offset_normal;
extern os_fun_ptr os_asm_file_async_read_by_offset;
extern os_fun_ptr os_asm_file_async_write_by_offset;
extern os_fun_ptr os_asm_file_delete;
extern os_fun_ptr os_asm_file_trunc;
extern os_fun_ptr os_asm_file_check_overflow;
extern os_asm_file_get_info_t os_asm_file_get_info;
extern os_fun_ptr os_asm_file_copy;
extern os_fun_ptr os_asm_file_rename;
extern os_fun_ptr os_asm_dir_delete;
extern os_fun_ptr os_asm_dir_create;
extern os_fun_ptr os_asm_dir_get_first;
extern os_fun_ptr os_asm_dir_get_next;
extern os_fun_ptr os_asm_dir_close;
extern os_fun_ptr os_asm_rhandle_check;
extern os_asm_file_attributes_get_t os_asm_file_attributes_get;
extern os_asm_path_is_asmdisk_t os_asm_path_is_asmdisk;
extern os_fun_ptr os_asm_file_is_exist;
extern os_asm_file_flush_t os_asm_file_flush;
extern os_asm_conn_check_t os_asm_conn_check;
extern os_fun_ptr os_asm_path_is_valid;
extern os_get_asmapi_sys_info_t os_get_asmapi_sys_info;
extern os_fun_ptr os_asm_disk_info;
extern os_fun_ptr os_asm_get_n_group;
extern os_fun_ptr os_asm_get_group_id_arr;
extern os_fun_ptr os_asm_get_group_info_by_id;
extern os_fun_ptr os_asm_get_file_num_by_group;
extern os_fun_ptr os_asm_get_disk_id_arr_by_group;
extern os_fun_ptr os_asm_get_disk_info;
extern os_fun_ptr os_asm_get_unused_disk_info;
extern os_fun_ptr os_asm_get_unused_disk_cnt;
extern os_fun_ptr os_asm_get_file_id_arr_by_group;
extern os_asm_file_nth_copy_read_t os_asm_file_nth_copy_read_by_offset;

extern os_fun_ptr os_asm_file_au_repair;
extern os_asm_get_file_n_copy_t os_asm_get_file_n_copy;
extern os_fun_ptr os_asm_get_au_rbl_history;
extern os_fun_ptr os_asm_io_tsk_create;
extern os_fun_ptr os_asm_io_tsk_free_real;

extern void* os_buf4_check_code;

extern os_dfs_sys_deinit_t os_dfs_sys_deinit;
extern os_dfs_sys_init_t os_dfs_sys_init;
extern os_dfs_free_con_t os_dfs_free_con;
extern os_dfs_connect_t os_dfs_connect;
extern os_fun_ptr os_dfs_file_create;
extern os_dfs_file_open_t os_dfs_file_open;
extern os_dfs_file_close_t os_dfs_file_close;
extern os_fun_ptr os_dfs_file_extend;
extern os_dfs_file_read_t os_dfs_file_read_by_offset;
extern os_dfs_file_write_t os_dfs_file_write_by_offset;
extern os_dfs_file_read_t os_dfs_file_read_by_offset_normal;
extern os_dfs_file_write_t os_dfs_file_write_by_offset_normal;
extern os_fun_ptr os_dfs_file_async_read_by_offset;
extern os_fun_ptr os_dfs_file_async_write_by_offset;
extern os_fun_ptr os_dfs_file_async_wait;
extern os_fun_ptr os_dfs_file_delete;
extern os_fun_ptr os_dfs_file_trunc;
extern os_fun_ptr os_dfs_file_check_overflow;
extern os_dfs_file_get_info_t os_dfs_file_get_info;
extern os_fun_ptr os_dfs_dir_delete;
extern os_fun_ptr os_dfs_dir_create;
extern os_fun_ptr os_dfs_dir_get_first;
extern os_fun_ptr os_dfs_dir_get_next;
extern os_fun_ptr os_dfs_dir_is_empty;
extern os_fun_ptr os_dfs_dir_close;
extern os_fun_ptr os_dfs_rhandle_check;
extern os_dfs_file_attributes_get_t os_dfs_file_attributes_get;
extern os_fun_ptr os_dfs_file_is_exist;
extern os_fun_ptr os_dfs_file_flush;
extern os_fun_ptr os_dfs_conn_check;
extern os_fun_ptr os_dfs_path_is_valid;
extern os_fun_ptr os_get_dfi_sys_info;
extern os_fun_ptr os_dfs_rename;
extern os_dfs_file_write_log_t os_dfs_file_write_log;
extern os_dfs_get_ep_lsn_t os_dfs_get_ep_lsn;
extern os_fun_ptr os_dfs_add_db;
extern os_fun_ptr os_dfs_add_dbf_map;
extern os_dfs_file_read_t os_dfs_file_bulk_read_by_offset;
extern os_dfs_get_ep_no_t os_dfs_get_ep_no;
extern os_fun_ptr os_dfs_read_log_from_drs;
extern os_fun_ptr os_dfs_check_log_from_drs;
extern os_fun_ptr os_dfs_restore_fun;
extern os_fun_ptr os_dfs_recover_fun;
extern os_dfs_flush_ep_t os_dfs_flush_ep;
extern os_fun_ptr os_dfs_file_read_for_hfs;
extern os_fun_ptr os_dfs_file_read_for_multi_page;
extern os_dfs_set_sys_attr_t os_dfs_set_sys_attr;
extern os_dfs_reg_res_info_t os_dfs_reg_res_info_fun;
extern os_fun_ptr os_dfs_reset_res_info_fun;
extern os_fun_ptr os_dfs_file_rlog_write_async;
extern os_fun_ptr os_dfs_file_rlog_flush_wait;
extern os_dfs_adjust_ep_lsn_t os_dfs_adjust_ep_lsn;

/* ---- registration (by a host, before connecting; each call overwrites the whole table) ---- */
void os_asm_fun_reg(os_asm_sys_deinit_t sys_deinit, os_fun_ptr sys_init, os_asm_alloc_con_t alloc_con,
                    os_asm_free_con_t free_con, os_asm_connect_t connect, os_fun_ptr file_create,
                    os_asm_file_open_t file_open, os_asm_file_close_t file_close, os_fun_ptr file_extend,
                    os_asm_file_read_t read, os_asm_file_write_t write, os_fun_ptr data_init,
                    os_asm_file_read_normal_t read_normal, os_asm_file_write_normal_t write_normal,
                    os_fun_ptr async_read, os_fun_ptr async_write, os_fun_ptr file_delete,
                    os_fun_ptr file_trunc, os_fun_ptr check_overflow, os_asm_file_get_info_t get_info,
                    os_fun_ptr file_copy, os_fun_ptr file_rename, os_fun_ptr dir_delete,
                    os_fun_ptr dir_create, os_fun_ptr dir_get_first, os_fun_ptr dir_get_next,
                    os_fun_ptr dir_close, os_fun_ptr rhandle_check,
                    os_asm_file_attributes_get_t attributes_get, os_asm_path_is_asmdisk_t path_is_asmdisk,
                    os_fun_ptr file_is_exist, os_asm_file_flush_t file_flush, os_asm_conn_check_t conn_check,
                    os_fun_ptr path_is_valid, os_get_asmapi_sys_info_t sys_info, os_fun_ptr disk_info,
                    os_fun_ptr get_n_group, os_fun_ptr get_group_id_arr, os_fun_ptr get_group_info_by_id,
                    os_fun_ptr get_file_num_by_group, os_fun_ptr get_disk_id_arr_by_group,
                    os_fun_ptr get_disk_info, os_fun_ptr get_unused_disk_info, os_fun_ptr get_unused_disk_cnt,
                    os_fun_ptr get_file_id_arr_by_group, os_asm_file_nth_copy_read_t nth_copy_read);
void os_asm3_fun_reg(os_fun_ptr au_repair, os_asm_get_file_n_copy_t get_file_n_copy,
                     os_fun_ptr au_rbl_history, os_fun_ptr io_tsk_create, os_fun_ptr io_tsk_free_real);
void os_buf_check_fun_reg(void* check_code);
/* 53 arguments; the 20th is not stored. */
void os_dfs_fun_reg(os_dfs_sys_deinit_t sys_deinit, os_dfs_sys_init_t sys_init, os_dfs_free_con_t free_con,
                    os_dfs_connect_t connect, os_fun_ptr file_create, os_dfs_file_open_t file_open,
                    os_dfs_file_close_t file_close, os_fun_ptr file_extend, os_dfs_file_read_t read,
                    os_dfs_file_write_t write, os_dfs_file_read_t read_normal,
                    os_dfs_file_write_t write_normal, os_fun_ptr async_read, os_fun_ptr async_write,
                    os_fun_ptr async_wait, os_fun_ptr file_delete, os_fun_ptr file_trunc,
                    os_fun_ptr check_overflow, os_dfs_file_get_info_t get_info, os_fun_ptr unused20,
                    os_fun_ptr dir_delete, os_fun_ptr dir_create, os_fun_ptr dir_get_first,
                    os_fun_ptr dir_get_next, os_fun_ptr dir_is_empty, os_fun_ptr dir_close,
                    os_fun_ptr rhandle_check, os_dfs_file_attributes_get_t attributes_get,
                    os_fun_ptr file_is_exist, os_fun_ptr file_flush, os_fun_ptr conn_check,
                    os_fun_ptr path_is_valid, os_fun_ptr dfi_sys_info, os_fun_ptr rename,
                    os_dfs_file_write_log_t write_log, os_dfs_get_ep_lsn_t get_ep_lsn, os_fun_ptr add_db,
                    os_fun_ptr add_dbf_map, os_dfs_file_read_t bulk_read, os_dfs_get_ep_no_t get_ep_no,
                    os_fun_ptr read_log_from_drs, os_fun_ptr check_log_from_drs, os_fun_ptr restore_fun,
                    os_fun_ptr recover_fun, os_dfs_flush_ep_t flush_ep, os_fun_ptr read_for_hfs,
                    os_fun_ptr read_for_multi_page, os_dfs_set_sys_attr_t set_sys_attr,
                    os_dfs_reg_res_info_t reg_res_info_fun, os_fun_ptr reset_res_info_fun,
                    os_fun_ptr rlog_write_async, os_fun_ptr rlog_flush_wait,
                    os_dfs_adjust_ep_lsn_t adjust_ep_lsn);

/* ---- connections ---- */
int32_t os_asm_env_init(const char* host, uint16_t port, int32_t mode, void* extra, uint32_t server_version,
                        os_asm_sys_init_t init_old, os_asm3_sys_init_t init_new, char* text,
                        int32_t text_len);
void os_asm_env_deinit(void);
/* Longest storage-server host text kept for os_var_get_asmsvr_info. */
#define OS_ASM_HOST_MAX 256
/* Copies the host text and port of the connected storage server into text
 * and *port; text must have room for the host text: at most
 * OS_ASM_HOST_MAX characters and the terminator.  1, or 0 without a
 * connection (text then holds "", *port 0). */
int32_t os_var_get_asmsvr_info(char* text, uint16_t* port);
/* The same into text of text_cap bytes: 0 also when the host text does not
 * fit (text then holds "", *port 0). */
int32_t os_var_get_asmsvr_info_n(char* text, uint32_t text_cap, uint16_t* port);
void os_asm_conn_set(void* conn);
int32_t os_asm_conn_is_null(void);
int32_t os_asm_con_is_local(void);
uint32_t os_asm_sys_ver_get(void);
void os_asm_sys_ver_set(uint32_t version);
int32_t os_dfs_env_init(uint16_t n_nodes, char (*hosts)[65], uint16_t* ports, uint16_t create_opt, int32_t s1,
                        int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6);
void os_dfs_env_deinit(void);
/* 1 (with an ERROR line) when there is no DFS connection, else 0. */
int32_t os_dfs_conn_is_null(void);
int32_t is_dss_env(void);

int32_t os_file_path_is_asmdisk(const char* path);
int32_t os_asm3_get_file_n_copy(os_file_handle handle, uint16_t* n_copy, uint8_t* flag);
/* True when a connection exists and the server answers the connection check. */
int32_t os_asm_conn_connected(void);

/* ---- further back-end services (storage_calls.cpp) ---- */
/* Attribute records: ASM type at byte 4 (1 file, 2 directory), times at bytes 528 and 536;
 * DFS type at byte 8 (2 directory), times at bytes 544 and 552. */
#define OS_ASM_ATTR_LEN 1024
#define OS_ASM_ATTR_TYPE_OFF 4
#define OS_ASM_ATTR_CTIME_OFF 528
#define OS_ASM_ATTR_MTIME_OFF 536
#define OS_DFS_ATTR_LEN 1024
#define OS_DFS_ATTR_TYPE_OFF 8
#define OS_DFS_ATTR_CTIME_OFF 544
#define OS_DFS_ATTR_MTIME_OFF 552
/* 1 when the file exists on the back end (and is a file); each out pointer may be null. */
int32_t os_asm_get_file_create_time(const char* path, int64_t* ctime, int64_t* mtime);
int32_t os_dfs_get_file_create_time(const char* path, int64_t* ctime, int64_t* mtime);
/* DFS system attributes (entry 48 with attribute 0 or 1); nothing while it is not registered. */
void os_dfs_set_dfi_page_size(int32_t size);
void os_dfs_set_dfi_read_extra_check_flag(int32_t flag);
/* Flushes one EP; 0xFFFF means this node's EP. */
int32_t os_dfs_ep_flush(uint16_t ep, void* arg);
int32_t os_get_dfs_ep_lsn(void* arg, uint16_t ep, int64_t* lsn, int64_t* seq, uint16_t* w1, uint16_t* w2,
                          uint32_t* d1, uint32_t* d2, uint32_t* d3);
/* Halts on failure. */
void os_file_get_dfs_ep_lsn(int64_t* lsn, int64_t* seq);
/* 0 without a DFS connection, 1 once written; a failure halts. */
int32_t os_file_rlog_write(const void* buf, uint32_t len, int64_t min_lsn, int64_t max_lsn, void* arg);
int32_t os_dfs_reg_res_info(int32_t id, uint8_t* answer);

/* ---- pass-through calls (storage_pass.cpp) ----
 * Further back-end services the server modules reach through the file layer: each call
 * hands its arguments to one registered entry and returns the entry's result unchanged.
 *
 * Calling convention.  An argument whose meaning belongs to the back end travels as a
 * 64-bit word (os_pass_word): an integer widened to 64 bits (a signed one sign-extended), a
 * pointer as (os_pass_word)(uintptr_t)p.  The entry is called through the entry type given
 * below, so on x86-64 every word lands in the register or stack slot its own parameter
 * uses, and an entry that declares a narrower integer or a pointer there reads the value
 * unchanged.  Where a call inserts the connection (global_os_var.asm_conn or dfs_conn) it
 * goes where the entry's row says, as a pointer.  Without the registered entry, or without
 * the connection a call inserts, the call answers OS_ASM_ERR_NOT_INIT (-11005) and calls
 * nothing; a DFS call without its connection also logs the ERROR line of
 * os_dfs_conn_is_null. */
typedef uint64_t os_pass_word;

/* ASM group and disk queries (entries 37-41, 43-45): the caller's own arguments, the
 * connection among them where the entry wants it, as OS_ZVASM_WORDS words; words beyond
 * those the entry declares are the caller's to set (0 will do) and are ignored by it. */
#define OS_ZVASM_WORDS 12
typedef int32_t (*os_zvasm_entry_t)(os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4,
                                    os_pass_word w5, os_pass_word w6, os_pass_word w7, os_pass_word w8,
                                    os_pass_word w9, os_pass_word w10, os_pass_word w11, os_pass_word w12);
int32_t os_zvasm_get_n_group(os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4,
                             os_pass_word w5, os_pass_word w6, os_pass_word w7, os_pass_word w8,
                             os_pass_word w9, os_pass_word w10, os_pass_word w11, os_pass_word w12);
int32_t os_zvasm_get_group_id_arr(os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4,
                                  os_pass_word w5, os_pass_word w6, os_pass_word w7, os_pass_word w8,
                                  os_pass_word w9, os_pass_word w10, os_pass_word w11, os_pass_word w12);
int32_t os_zvasm_get_group_info_by_id(os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4,
                                      os_pass_word w5, os_pass_word w6, os_pass_word w7, os_pass_word w8,
                                      os_pass_word w9, os_pass_word w10, os_pass_word w11, os_pass_word w12);
int32_t os_zvasm_get_file_num_by_group(os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4,
                                       os_pass_word w5, os_pass_word w6, os_pass_word w7, os_pass_word w8,
                                       os_pass_word w9, os_pass_word w10, os_pass_word w11, os_pass_word w12);
int32_t os_zvasm_get_disk_id_arr_by_group(os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4,
                                          os_pass_word w5, os_pass_word w6, os_pass_word w7, os_pass_word w8,
                                          os_pass_word w9, os_pass_word w10, os_pass_word w11,
                                          os_pass_word w12);
int32_t os_zvasm_get_unused_disk_info(os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4,
                                      os_pass_word w5, os_pass_word w6, os_pass_word w7, os_pass_word w8,
                                      os_pass_word w9, os_pass_word w10, os_pass_word w11, os_pass_word w12);
int32_t os_zvasm_get_unused_disk_cnt(os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4,
                                     os_pass_word w5, os_pass_word w6, os_pass_word w7, os_pass_word w8,
                                     os_pass_word w9, os_pass_word w10, os_pass_word w11, os_pass_word w12);
int32_t os_zvasm_get_file_id_arr_by_group(os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4,
                                          os_pass_word w5, os_pass_word w6, os_pass_word w7, os_pass_word w8,
                                          os_pass_word w9, os_pass_word w10, os_pass_word w11,
                                          os_pass_word w12);
/* Entry 35 with the caller's arguments (no connection). */
int32_t os_zvasm_get_asmapi_sys_info(int32_t* au_count, int32_t* au_size, int32_t* w3, int32_t* w4,
                                     int32_t* w5, int32_t* w6, char* text, int32_t text_len);

/* Disk information (entry 42).  Servers above version 0x3000 get every argument; the entry
 * fills out1 and out2, then out1 is copied into out3 and *flag becomes 1.  Older servers get
 * a null status record of length 0 and out3 in out2's place; afterwards out2 is -1, the
 * status record holds "NORMAL" and the text is empty (each within its length).  Null out
 * pointers are skipped. */
typedef int32_t (*os_asm_get_disk_info_t)(void* conn, os_pass_word group_id, os_pass_word a1, os_pass_word a2,
                                          os_pass_word disk_id, os_pass_word a3, os_pass_word a4, char* text,
                                          int32_t text_len, char* status, int32_t status_len, int64_t* out1,
                                          int64_t* out2, int64_t* out3, os_pass_word a5, os_pass_word a6,
                                          os_pass_word a7, uint8_t* flag, os_pass_word a8, os_pass_word a9);
int32_t os_zvasm_get_disk_info(void* conn, uint16_t group_id, os_pass_word a1, os_pass_word a2,
                               uint16_t disk_id, os_pass_word a3, uint16_t a4, char* text, int32_t text_len,
                               char* status, int32_t status_len, int64_t* out1, int64_t* out2, int64_t* out3,
                               os_pass_word a5, os_pass_word a6, os_pass_word a7, uint8_t* flag,
                               os_pass_word a8, os_pass_word a9);

/* Version-3 ASM entries with the connection inserted after the context. */
typedef int32_t (*os_asm_file_au_repair_t)(void* ctx, void* conn, os_file_handle h, os_pass_word arg,
                                           char* text, int32_t* code);
typedef int32_t (*os_asm_get_au_rbl_history_t)(void* ctx, void* conn, os_file_handle h, os_pass_word a1,
                                               os_pass_word a2, os_pass_word a3, os_pass_word a4,
                                               os_pass_word a5, os_pass_word a6, os_pass_word a7);
/* The entry's error text (512 bytes) and code are the call's own; the text is logged at
 * ERROR when the entry fails. */
int32_t os_asm3_file_au_repair(void* ctx, os_file_handle h, os_pass_word arg);
int32_t os_asm3_get_au_rbl_history(void* ctx, os_file_handle h, os_pass_word a1, os_pass_word a2,
                                   os_pass_word a3, os_pass_word a4, os_pass_word a5, os_pass_word a6,
                                   os_pass_word a7);

/* DFS entries with the connection inserted first (entries 37, 38, 41-44, 51, 52), and entry
 * 50, which takes none. */
typedef int32_t (*os_dfs_pass3_t)(void* conn, os_pass_word a1, os_pass_word a2, os_pass_word a3);
typedef int32_t (*os_dfs_pass4_t)(void* conn, os_pass_word a1, os_pass_word a2, os_pass_word a3,
                                  os_pass_word a4);
typedef int32_t (*os_dfs_pass5_t)(void* conn, os_pass_word a1, os_pass_word a2, os_pass_word a3,
                                  os_pass_word a4, os_pass_word a5);
typedef int32_t (*os_dfs_pass6_t)(void* conn, os_pass_word a1, os_pass_word a2, os_pass_word a3,
                                  os_pass_word a4, os_pass_word a5, os_pass_word a6);
typedef int32_t (*os_dfs_pass7_t)(void* conn, os_pass_word a1, os_pass_word a2, os_pass_word a3,
                                  os_pass_word a4, os_pass_word a5, os_pass_word a6, os_pass_word a7);
typedef int32_t (*os_dfs_reset_res_info_t)(os_pass_word a1, os_pass_word a2, os_pass_word create_opt,
                                           os_pass_word a3);
int32_t os_dfs_add_database(os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4,
                            os_pass_word a5, os_pass_word a6);
/* The fourth argument reaches the entry plus 1. */
int32_t os_dfs_add_db_file_map(os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4);
int32_t os_dfs_read_log(os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4, os_pass_word a5,
                        os_pass_word a6, os_pass_word a7);
int32_t os_dfs_check_log(os_pass_word a1, os_pass_word a2, os_pass_word a3);
int32_t os_dfs_restore(uint16_t a1, uint8_t a2, uint32_t a3);
int32_t os_dfs_recover(uint16_t a1, os_pass_word a2, os_pass_word a3, os_pass_word a4, os_pass_word a5);
/* Entry 50 with the DFS creation word (global_os_var.file_create_opt) as its third word. */
int32_t os_dfs_reset_res_info(os_pass_word a1, os_pass_word a2, os_pass_word a3);
int32_t os_file_rlog_write_async(os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4);
int32_t os_file_rlog_flush_wait(os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4);

#ifdef __cplusplus
}

namespace rvi::os {
/* Test seam: replaces stat/fstat of the class tests (null restores the system calls). */
using StatFn = int (*)(const char* path, int fd, uint32_t* st_mode, uint64_t* st_rdev);
void set_stat_for_test(StatFn fn);
/* stat of path (fd < 0) or fstat of fd through the seam; 0 on success. */
int storage_stat(const char* path, int fd, uint32_t* st_mode, uint64_t* st_rdev);
/* Halts the process with a formatted message (at most 511 characters) and the code. */
[[noreturn]] void halt_formatted(int32_t code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
} // namespace rvi::os
#endif

#endif
