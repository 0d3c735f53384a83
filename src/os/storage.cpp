/*
 * Sorts files into ASM, DFS, raw-device and normal ones, and holds the function table and
 * connection state through which the first two are reached. Back ends register their entry points
 * in global pointers, where null stands for an entry not supplied; the environment calls then
 * initialise a client, connect it and keep the connection in global_os_var. Registration has to
 * come first, because os_asm_env_init and os_dfs_env_init return OS_ASM_ERR_NOT_INIT when the
 * entries they need are null. All this state is process-wide and has no lock here, so set-up and
 * teardown must not overlap its use.
 */
#include "os/storage.h"

#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/os_var.h"
#include "util/aq_print.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace rvi::os {
namespace {
// Null selects the system's stat calls. Once set, the function answers both path and descriptor
// queries until set_stat_for_test is called again with null.
StatFn g_stat_fn = nullptr;
}

void set_stat_for_test(StatFn fn)
{
    g_stat_fn = fn;
}

// A non-negative fd wins and path is ignored; with fd = -1 path goes straight to stat and must be
// a valid string. The result is 0 or that of the failed call, and after a failed system call the
// outputs are left as they were, so callers preset them and test the result first.
int storage_stat(const char* path, int fd, uint32_t* st_mode, uint64_t* st_rdev)
{
    if (g_stat_fn != nullptr)
        return g_stat_fn(path, fd, st_mode, st_rdev);
    struct stat st;
    int rc = fd >= 0 ? fstat(fd, &st) : stat(path, &st);
    if (rc != 0)
        return rc;
    *st_mode = st.st_mode;
    *st_rdev = st.st_rdev;
    return 0;
}
// The text is built in a stack buffer, so halting needs no allocation. vsnprintf cuts a longer
// message at 511 characters and still terminates it.
void halt_formatted(int32_t code, const char* fmt, ...)
{
    char msg[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    zv_sys_halt(msg, code);
}
} // namespace rvi::os

extern "C" {

// Storage server version as last stored by os_asm_env_init or os_asm_sys_ver_set. 0 means none is
// known, which os_asm3_get_file_n_copy reports as not initialised.
uint32_t os_asm_sys_version = 0;
void* os_buf4_check_code = nullptr;

// The entries start as null and stay so until a back end registers. Code calling through one has
// to test it first, as the functions below do.
os_asm_sys_deinit_t os_asm_sys_deinit = nullptr;
os_fun_ptr os_asm_sys_init = nullptr;
os_asm_alloc_con_t os_asm_alloc_con = nullptr;
os_asm_free_con_t os_asm_free_con = nullptr;
os_asm_connect_t os_asm_connect = nullptr;
os_fun_ptr os_asm_file_create = nullptr;
os_asm_file_open_t os_asm_file_open = nullptr;
os_asm_file_close_t os_asm_file_close = nullptr;
os_fun_ptr os_asm_file_extend = nullptr;
os_asm_file_read_t os_asm_file_read_by_offset = nullptr;
os_asm_file_write_t os_asm_file_write_by_offset = nullptr;
os_fun_ptr os_asm_file_data_init = nullptr;
os_asm_file_read_normal_t os_asm_file_read_by_offset_normal = nullptr;
os_asm_file_write_normal_t os_asm_file_write_by_offset_normal = nullptr;
os_fun_ptr os_asm_file_async_read_by_offset = nullptr;
os_fun_ptr os_asm_file_async_write_by_offset = nullptr;
os_fun_ptr os_asm_file_delete = nullptr;
os_fun_ptr os_asm_file_trunc = nullptr;
os_fun_ptr os_asm_file_check_overflow = nullptr;
os_asm_file_get_info_t os_asm_file_get_info = nullptr;
os_fun_ptr os_asm_file_copy = nullptr;
os_fun_ptr os_asm_file_rename = nullptr;
os_fun_ptr os_asm_dir_delete = nullptr;
os_fun_ptr os_asm_dir_create = nullptr;
os_fun_ptr os_asm_dir_get_first = nullptr;
os_fun_ptr os_asm_dir_get_next = nullptr;
os_fun_ptr os_asm_dir_close = nullptr;
os_fun_ptr os_asm_rhandle_check = nullptr;
os_asm_file_attributes_get_t os_asm_file_attributes_get = nullptr;
os_asm_path_is_asmdisk_t os_asm_path_is_asmdisk = nullptr;
os_fun_ptr os_asm_file_is_exist = nullptr;
os_asm_file_flush_t os_asm_file_flush = nullptr;
os_asm_conn_check_t os_asm_conn_check = nullptr;
os_fun_ptr os_asm_path_is_valid = nullptr;
os_get_asmapi_sys_info_t os_get_asmapi_sys_info = nullptr;
os_fun_ptr os_asm_disk_info = nullptr;
os_fun_ptr os_asm_get_n_group = nullptr;
os_fun_ptr os_asm_get_group_id_arr = nullptr;
os_fun_ptr os_asm_get_group_info_by_id = nullptr;
os_fun_ptr os_asm_get_file_num_by_group = nullptr;
os_fun_ptr os_asm_get_disk_id_arr_by_group = nullptr;
os_fun_ptr os_asm_get_disk_info = nullptr;
os_fun_ptr os_asm_get_unused_disk_info = nullptr;
os_fun_ptr os_asm_get_unused_disk_cnt = nullptr;
os_fun_ptr os_asm_get_file_id_arr_by_group = nullptr;
os_asm_file_nth_copy_read_t os_asm_file_nth_copy_read_by_offset = nullptr;
// This entry, the copy count, the AU history and the two I/O task entries are filled by
// os_asm3_fun_reg; os_asm_fun_reg leaves them alone, so a back end may register without them.
os_fun_ptr os_asm_file_au_repair = nullptr;
os_asm_get_file_n_copy_t os_asm_get_file_n_copy = nullptr;
os_fun_ptr os_asm_get_au_rbl_history = nullptr;
os_fun_ptr os_asm_io_tsk_create = nullptr;
os_fun_ptr os_asm_io_tsk_free_real = nullptr;
// The DFS entries are separate from the ASM ones, so both kinds of storage can be registered in
// one process at the same time.
os_dfs_sys_deinit_t os_dfs_sys_deinit = nullptr;
os_dfs_sys_init_t os_dfs_sys_init = nullptr;
os_dfs_free_con_t os_dfs_free_con = nullptr;
os_dfs_connect_t os_dfs_connect = nullptr;
os_fun_ptr os_dfs_file_create = nullptr;
os_dfs_file_open_t os_dfs_file_open = nullptr;
os_dfs_file_close_t os_dfs_file_close = nullptr;
os_fun_ptr os_dfs_file_extend = nullptr;
os_dfs_file_read_t os_dfs_file_read_by_offset = nullptr;
os_dfs_file_write_t os_dfs_file_write_by_offset = nullptr;
os_dfs_file_read_t os_dfs_file_read_by_offset_normal = nullptr;
os_dfs_file_write_t os_dfs_file_write_by_offset_normal = nullptr;
os_fun_ptr os_dfs_file_async_read_by_offset = nullptr;
os_fun_ptr os_dfs_file_async_write_by_offset = nullptr;
os_fun_ptr os_dfs_file_async_wait = nullptr;
os_fun_ptr os_dfs_file_delete = nullptr;
os_fun_ptr os_dfs_file_trunc = nullptr;
os_fun_ptr os_dfs_file_check_overflow = nullptr;
os_dfs_file_get_info_t os_dfs_file_get_info = nullptr;
os_fun_ptr os_dfs_dir_delete = nullptr;
os_fun_ptr os_dfs_dir_create = nullptr;
os_fun_ptr os_dfs_dir_get_first = nullptr;
os_fun_ptr os_dfs_dir_get_next = nullptr;
os_fun_ptr os_dfs_dir_is_empty = nullptr;
os_fun_ptr os_dfs_dir_close = nullptr;
os_fun_ptr os_dfs_rhandle_check = nullptr;
os_dfs_file_attributes_get_t os_dfs_file_attributes_get = nullptr;
os_fun_ptr os_dfs_file_is_exist = nullptr;
os_fun_ptr os_dfs_file_flush = nullptr;
os_fun_ptr os_dfs_conn_check = nullptr;
os_fun_ptr os_dfs_path_is_valid = nullptr;
os_fun_ptr os_get_dfi_sys_info = nullptr;
os_fun_ptr os_dfs_rename = nullptr;
os_dfs_file_write_log_t os_dfs_file_write_log = nullptr;
os_dfs_get_ep_lsn_t os_dfs_get_ep_lsn = nullptr;
os_fun_ptr os_dfs_add_db = nullptr;
os_fun_ptr os_dfs_add_dbf_map = nullptr;
os_dfs_file_read_t os_dfs_file_bulk_read_by_offset = nullptr;
os_dfs_get_ep_no_t os_dfs_get_ep_no = nullptr;
os_fun_ptr os_dfs_read_log_from_drs = nullptr;
os_fun_ptr os_dfs_check_log_from_drs = nullptr;
os_fun_ptr os_dfs_restore_fun = nullptr;
os_fun_ptr os_dfs_recover_fun = nullptr;
os_dfs_flush_ep_t os_dfs_flush_ep = nullptr;
os_fun_ptr os_dfs_file_read_for_hfs = nullptr;
os_fun_ptr os_dfs_file_read_for_multi_page = nullptr;
os_dfs_set_sys_attr_t os_dfs_set_sys_attr = nullptr;
os_dfs_reg_res_info_t os_dfs_reg_res_info_fun = nullptr;
os_fun_ptr os_dfs_reset_res_info_fun = nullptr;
os_fun_ptr os_dfs_file_rlog_write_async = nullptr;
os_fun_ptr os_dfs_file_rlog_flush_wait = nullptr;
os_dfs_adjust_ep_lsn_t os_dfs_adjust_ep_lsn = nullptr;
/* ---------------------------------------------------------------- classes */

int32_t os_file_path_is_asm(const char* path)
{
    // Only the first character counts: "+DATA/x" is an ASM path, while "/+DATA" and a null or
    // empty path are not.
    return path != nullptr && path[0] == '+' ? 1 : 0;
}

int32_t os_file_path_is_dfs(const char* path)
{
    // The tests run left to right, so path[1] is read only after a '$' was found and an empty
    // string is not read past its end. "$/a" matches; "$a" and "$" do not.
    return path != nullptr && path[0] == '$' && path[1] == '/' ? 1 : 0;
}

int32_t os_file_is_raw_mode(uint32_t st_mode, uint64_t st_rdev)
{
    // A block device counts as raw whatever its number.
    if (S_ISBLK(st_mode))
        return 1;
    // Other character devices, such as terminals, must not pass for storage, so the driver's major
    // number is required and its minor 0 is excluded.
    if (S_ISCHR(st_mode) && major(st_rdev) == OS_RAW_DRIVER_MAJOR && minor(st_rdev) != 0)
        return 1;
    return 0;
}

// The two prefix tests come before stat because ASM and DFS paths are names inside their own
// storage, not entries of the host's file system.
os_file_type os_file_type_via_path(const char* path)
{
    if (os_file_path_is_asm(path))
        return OS_FILE_TYPE_ASM;
    if (os_file_path_is_dfs(path))
        return OS_FILE_TYPE_DFS;
    // This also keeps a null path from reaching stat.
    if (path == nullptr || path[0] == '\0')
        return OS_FILE_TYPE_NORMAL;
    uint32_t mode = 0;
    uint64_t rdev = 0;
    // A path that cannot be examined, for example a file not yet created, is classed as normal
    // rather than reported as an error. stat follows symbolic links, so a link to a block device
    // gives the raw type.
    if (rvi::os::storage_stat(path, -1, &mode, &rdev) != 0)
        return OS_FILE_TYPE_NORMAL;
    return os_file_is_raw_mode(mode, rdev) ? OS_FILE_TYPE_RAW : OS_FILE_TYPE_NORMAL;
}

// Classifies an open handle by its value alone where it can: negative is ASM, the DFS bit marks
// DFS, and what remains is treated as a host descriptor and examined with fstat.
os_file_type os_file_type_via_id(os_file_handle handle)
{
    // The invalid handle has to be singled out before the range tests, which would otherwise give
    // it one of the real types.
    if (handle == OS_FILE_INVALID_HANDLE)
        return OS_FILE_TYPE_INVALID;
    // The sign test must precede the bit test, since a negative number in two's complement can
    // have the DFS bit set as well.
    if (handle < 0)
        return OS_FILE_TYPE_ASM;
    if ((handle & OS_FILE_DFS_HANDLE_BIT) != 0)
        return OS_FILE_TYPE_DFS;
    uint32_t mode = 0;
    uint64_t rdev = 0;
    if (rvi::os::storage_stat(nullptr, handle, &mode, &rdev) != 0)
        return OS_FILE_TYPE_NORMAL;
    return os_file_is_raw_mode(mode, rdev) ? OS_FILE_TYPE_RAW : OS_FILE_TYPE_NORMAL;
}

/* ---------------------------------------------------------------- registration */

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
                    os_fun_ptr get_file_id_arr_by_group, os_asm_file_nth_copy_read_t nth_copy_read)
{
    // Each argument overwrites its entry unconditionally, so a null argument clears what an
    // earlier registration left. Many parameters share the type os_fun_ptr: two swapped arguments
    // of that type compile without a complaint and are told apart by position alone, so the order
    // in declaration, callers and assignments must change together.
    os_asm_sys_deinit = sys_deinit;
    os_asm_sys_init = sys_init;
    os_asm_alloc_con = alloc_con;
    os_asm_free_con = free_con;
    os_asm_connect = connect;
    os_asm_file_create = file_create;
    os_asm_file_open = file_open;
    os_asm_file_close = file_close;
    os_asm_file_extend = file_extend;
    os_asm_file_read_by_offset = read;
    os_asm_file_write_by_offset = write;
    os_asm_file_data_init = data_init;
    os_asm_file_read_by_offset_normal = read_normal;
    os_asm_file_write_by_offset_normal = write_normal;
    os_asm_file_async_read_by_offset = async_read;
    os_asm_file_async_write_by_offset = async_write;
    os_asm_file_delete = file_delete;
    os_asm_file_trunc = file_trunc;
    os_asm_file_check_overflow = check_overflow;
    os_asm_file_get_info = get_info;
    os_asm_file_copy = file_copy;
    os_asm_file_rename = file_rename;
    os_asm_dir_delete = dir_delete;
    os_asm_dir_create = dir_create;
    os_asm_dir_get_first = dir_get_first;
    os_asm_dir_get_next = dir_get_next;
    os_asm_dir_close = dir_close;
    os_asm_rhandle_check = rhandle_check;
    os_asm_file_attributes_get = attributes_get;
    os_asm_path_is_asmdisk = path_is_asmdisk;
    os_asm_file_is_exist = file_is_exist;
    os_asm_file_flush = file_flush;
    os_asm_conn_check = conn_check;
    os_asm_path_is_valid = path_is_valid;
    os_get_asmapi_sys_info = sys_info;
    os_asm_disk_info = disk_info;
    os_asm_get_n_group = get_n_group;
    os_asm_get_group_id_arr = get_group_id_arr;
    os_asm_get_group_info_by_id = get_group_info_by_id;
    os_asm_get_file_num_by_group = get_file_num_by_group;
    os_asm_get_disk_id_arr_by_group = get_disk_id_arr_by_group;
    os_asm_get_disk_info = get_disk_info;
    os_asm_get_unused_disk_info = get_unused_disk_info;
    os_asm_get_unused_disk_cnt = get_unused_disk_cnt;
    os_asm_get_file_id_arr_by_group = get_file_id_arr_by_group;
    os_asm_file_nth_copy_read_by_offset = nth_copy_read;
}

void os_asm3_fun_reg(os_fun_ptr au_repair, os_asm_get_file_n_copy_t get_file_n_copy,
                     os_fun_ptr au_rbl_history, os_fun_ptr io_tsk_create, os_fun_ptr io_tsk_free_real)
{
    // Adds the later entries without touching those of os_asm_fun_reg, so neither call undoes the
    // other.
    os_asm_file_au_repair = au_repair;
    os_asm_get_file_n_copy = get_file_n_copy;
    os_asm_get_au_rbl_history = au_rbl_history;
    os_asm_io_tsk_create = io_tsk_create;
    os_asm_io_tsk_free_real = io_tsk_free_real;
}

void os_buf_check_fun_reg(void* check_code)
{
    // The pointer is stored untyped and not used here; whoever reads it has to know its real type.
    os_buf4_check_code = check_code;
}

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
                    os_dfs_adjust_ep_lsn_t adjust_ep_lsn)
{
    (void)unused20;
    // As with ASM, the arguments are matched by position and null clears an entry. The plain,
    // normal and bulk reads share one type, as do the two writes, so the compiler does not catch
    // an exchange among them. The twentieth parameter has no entry but keeps its place, because
    // dropping it would shift every argument after it.
    os_dfs_sys_deinit = sys_deinit;
    os_dfs_sys_init = sys_init;
    os_dfs_free_con = free_con;
    os_dfs_connect = connect;
    os_dfs_file_create = file_create;
    os_dfs_file_open = file_open;
    os_dfs_file_close = file_close;
    os_dfs_file_extend = file_extend;
    os_dfs_file_read_by_offset = read;
    os_dfs_file_write_by_offset = write;
    os_dfs_file_read_by_offset_normal = read_normal;
    os_dfs_file_write_by_offset_normal = write_normal;
    os_dfs_file_async_read_by_offset = async_read;
    os_dfs_file_async_write_by_offset = async_write;
    os_dfs_file_async_wait = async_wait;
    os_dfs_file_delete = file_delete;
    os_dfs_file_trunc = file_trunc;
    os_dfs_file_check_overflow = check_overflow;
    os_dfs_file_get_info = get_info;
    os_dfs_dir_delete = dir_delete;
    os_dfs_dir_create = dir_create;
    os_dfs_dir_get_first = dir_get_first;
    os_dfs_dir_get_next = dir_get_next;
    os_dfs_dir_is_empty = dir_is_empty;
    os_dfs_dir_close = dir_close;
    os_dfs_rhandle_check = rhandle_check;
    os_dfs_file_attributes_get = attributes_get;
    os_dfs_file_is_exist = file_is_exist;
    os_dfs_file_flush = file_flush;
    os_dfs_conn_check = conn_check;
    os_dfs_path_is_valid = path_is_valid;
    os_get_dfi_sys_info = dfi_sys_info;
    os_dfs_rename = rename;
    os_dfs_file_write_log = write_log;
    os_dfs_get_ep_lsn = get_ep_lsn;
    os_dfs_add_db = add_db;
    os_dfs_add_dbf_map = add_dbf_map;
    os_dfs_file_bulk_read_by_offset = bulk_read;
    os_dfs_get_ep_no = get_ep_no;
    os_dfs_read_log_from_drs = read_log_from_drs;
    os_dfs_check_log_from_drs = check_log_from_drs;
    os_dfs_restore_fun = restore_fun;
    os_dfs_recover_fun = recover_fun;
    os_dfs_flush_ep = flush_ep;
    os_dfs_file_read_for_hfs = read_for_hfs;
    os_dfs_file_read_for_multi_page = read_for_multi_page;
    os_dfs_set_sys_attr = set_sys_attr;
    os_dfs_reg_res_info_fun = reg_res_info_fun;
    os_dfs_reset_res_info_fun = reset_res_info_fun;
    os_dfs_file_rlog_write_async = rlog_write_async;
    os_dfs_file_rlog_flush_wait = rlog_flush_wait;
    os_dfs_adjust_ep_lsn = adjust_ep_lsn;
}

/* ---------------------------------------------------------------- connections */

namespace {

/* The storage server the connection was made to; its client's own record is
 * opaque to this layer, so the host text and port are kept here. */
char g_asm_server_host[OS_ASM_HOST_MAX + 1];
// Meaningful only while global_os_var.asm_conn is set; os_var_get_asmsvr_info_n tests that before
// reading host or port.
uint16_t g_asm_server_port;

void remember_asm_server(const char* host, uint16_t port)
{
    // The copy is limited to OS_ASM_HOST_MAX characters in a buffer one byte larger, so the
    // terminator fits even when a longer name is cut. A null host gives n = 0, which stores an
    // empty name; os_asm_env_deinit clears the record this way.
    size_t n = host != nullptr ? strnlen(host, OS_ASM_HOST_MAX) : 0;
    if (n != 0)
        memcpy(g_asm_server_host, host, n);
    g_asm_server_host[n] = '\0';
    g_asm_server_port = port;
}

} // namespace

// Drops the current connection, initialises the client that suits server_version, then allocates
// and connects a new connection. Returns 0 on success, even when a back-end call gave a positive
// result, and otherwise the negative code. The allocate, connect, free and deinit entries must be
// registered beforehand, while the initialiser comes in as an argument and not from the table.
int32_t os_asm_env_init(const char* host, uint16_t port, int32_t mode, void* extra, uint32_t server_version,
                        os_asm_sys_init_t init_old, os_asm3_sys_init_t init_new, char* text, int32_t text_len)
{
    /* The back end writes its error text here; keep a private buffer when the caller gave none. */
    char own[OS_ASM_ERR_TEXT_LEN];
    if (text == nullptr || text_len <= 0) {
        text = own;
        text_len = (int32_t)sizeof(own);
    }
    // The reports below print text with %s, so it must be a valid string even when a step fails
    // without writing a message.
    text[0] = '\0';

    // The old connection is freed before the client is initialised again, and the pointer is
    // cleared at once so that a failure further down cannot leave it pointing to freed memory.
    if (global_os_var.asm_conn != nullptr) {
        if (os_asm_free_con != nullptr)
            os_asm_free_con(global_os_var.asm_conn);
        global_os_var.asm_conn = nullptr;
    }
    os_asm_sys_version = server_version;

    int32_t rc;
    // The comparison is strict: a version equal to OS_ASM_VER3_BASE still takes the old
    // initialiser, which has no use for extra. A missing initialiser becomes an error code and
    // goes through the same report as a failed one.
    if (server_version > OS_ASM_VER3_BASE)
        rc = init_new != nullptr ? init_new(text, text_len, mode, extra) : OS_ASM_ERR_NOT_INIT;
    else
        rc = init_old != nullptr ? init_old(text, text_len, mode) : OS_ASM_ERR_NOT_INIT;
    if (rc < 0) {
        aq_fprintf_inner(stderr, "os_asm_env_init->g_os_asm_func.os_asm_sys_init: [CODE:%d] %s\n", rc, text);
        elog_report_ex(ELOG_ERROR, "os_asm_env_init->g_os_asm_func.os_asm_sys_init: [CODE:%d] %s", rc, text);
        return rc;
    }

    void* conn = nullptr;
    // The client is already initialised at this point, so missing entries set rc instead of
    // returning, and the common failure branch below undoes the initialisation.
    if (os_asm_alloc_con == nullptr || os_asm_connect == nullptr) {
        rc = OS_ASM_ERR_NOT_INIT;
        aq_fprintf_inner(stderr, "os_asm_env_init->g_os_asm_func.os_asm_alloc_con: [CODE:%d] %s\n", rc, text);
        elog_report_ex(ELOG_ERROR, "os_asm_env_init->g_os_asm_func.os_asm_alloc_con: [CODE:%d] %s", rc, text);
    } else if ((rc = os_asm_alloc_con(&conn, text, text_len)) < 0) {
        aq_fprintf_inner(stderr, "os_asm_env_init->g_os_asm_func.os_asm_alloc_con: [CODE:%d] %s\n", rc, text);
        elog_report_ex(ELOG_ERROR, "os_asm_env_init->g_os_asm_func.os_asm_alloc_con: [CODE:%d] %s", rc, text);
    } else {
        /* The mode byte of the client's connection record belongs to the client; the mode was
         * already handed to its initialiser above. */
        int32_t local = 0;
        rc = os_asm_connect(conn, "rvi", "rvi", host, port, &local, text, text_len);
        if (rc < 0) {
            // Code -200 gets an additional hint about the configuration; the error with code and
            // text is reported in either case.
            if (rc == -200)
                elog_report_ex(ELOG_INFO,
                               "connect asmsvr:(%s:%d) failed, please check vav_cfg.ini and try again.\n",
                               host != nullptr ? host : "", (int)port);
            elog_report_ex(ELOG_ERROR, "os_asm_env_init->g_os_asm_func.os_asm_connect(%s,%d): [CODE:%d] %s",
                           host != nullptr ? host : "", (int)port, rc, text);
        } else {
            // Connection, local flag and server name are stored together and only after the
            // connect succeeded, so the query functions do not see a half-made connection.
            global_os_var.asm_conn = conn;
            global_os_var.asm_local = local;
            remember_asm_server(host, port);
        }
    }
    // Shared by allocation and connect failures. conn is still null if allocation never ran, hence
    // the test; a connection that was allocated but not connected is freed before the client is
    // shut down.
    if (rc < 0) {
        if (conn != nullptr && os_asm_free_con != nullptr)
            os_asm_free_con(conn);
        if (os_asm_sys_deinit != nullptr)
            os_asm_sys_deinit();
        global_os_var.asm_conn = nullptr;
        return rc;
    }

    elog_report_ex(ELOG_INFO, "os_asm_env_init success(dest host:%s, dest port:%d)",
                   host != nullptr ? host : "", (int)port);
    // Optional: without this entry the connection still counts as made. Only the AU count and size
    // are kept; the four other values are needed just to fill the argument list.
    if (os_get_asmapi_sys_info != nullptr) {
        int32_t w3 = 0, w4 = 0, w5 = 0, w6 = 0;
        os_get_asmapi_sys_info(&global_os_var.asm_au_count, &global_os_var.asm_au_size, &w3, &w4, &w5, &w6,
                               text, text_len);
    }
    return 0;
}

// Does nothing without a connection, so a second call is harmless and the client's deinit is not
// run twice. The connection is freed first, while the client it belongs to is still initialised.
void os_asm_env_deinit(void)
{
    if (global_os_var.asm_conn == nullptr)
        return;
    if (os_asm_free_con != nullptr)
        os_asm_free_con(global_os_var.asm_conn);
    if (os_asm_sys_deinit != nullptr)
        os_asm_sys_deinit();
    global_os_var.asm_conn = nullptr;
    remember_asm_server(nullptr, 0);
}

int32_t os_var_get_asmsvr_info(char* text, uint16_t* port)
{
    // The caller's buffer must hold OS_ASM_HOST_MAX + 1 bytes, the longest stored name with its
    // terminator; smaller buffers need the variant that takes a capacity.
    return os_var_get_asmsvr_info_n(text, OS_ASM_HOST_MAX + 1, port);
}

// Returns 1 with host and port, or 0 with port 0 and an empty text when there is no connection or
// the name does not fit. A null port is accepted; a null text gives 0.
int32_t os_var_get_asmsvr_info_n(char* text, uint32_t text_cap, uint16_t* port)
{
    if (port != nullptr)
        *port = 0;
    if (text == nullptr || text_cap == 0)
        return 0;
    text[0] = '\0';
    if (global_os_var.asm_conn == nullptr)
        return 0;
    size_t n = strnlen(g_asm_server_host, sizeof g_asm_server_host);
    // The name is not cut to fit. A 9-character host needs text_cap of at least 10: with 9 the
    // test 9 >= 9 holds and the call returns 0, with 10 the copy takes all ten bytes including the
    // terminator.
    if (n >= text_cap)
        return 0;
    memcpy(text, g_asm_server_host, n + 1);
    if (port != nullptr)
        *port = g_asm_server_port;
    return 1;
}

void os_asm_conn_set(void* conn)
{
    // Replaces the pointer alone: the previous connection is not freed, and the local flag and the
    // remembered server stay as they are.
    global_os_var.asm_conn = conn;
}

int32_t os_asm_conn_is_null(void)
{
    return global_os_var.asm_conn == nullptr ? 1 : 0;
}

int32_t os_asm_con_is_local(void)
{
    // Without a connection the answer is 1, the same as for a local server; callers that must tell
    // the two apart ask os_asm_conn_is_null first.
    return global_os_var.asm_conn == nullptr ? 1 : global_os_var.asm_local;
}

uint32_t os_asm_sys_ver_get(void)
{
    return os_asm_sys_version;
}

void os_asm_sys_ver_set(uint32_t version)
{
    os_asm_sys_version = version;
}

int32_t os_dfs_env_init(uint16_t n_nodes, char (*hosts)[65], uint16_t* ports, uint16_t create_opt, int32_t s1,
                        int32_t s2, int32_t s3, int32_t s4, int32_t s5, int32_t s6)
{
    // Stored before the checks, so the option takes effect even when this call fails.
    global_os_var.file_create_opt = create_opt;
    if (os_dfs_sys_init == nullptr || os_dfs_connect == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // Null arrays are accepted only for zero nodes. Otherwise they are read by the failure reports
    // as well as handed to the connect call.
    if (n_nodes > 0 && (hosts == nullptr || ports == nullptr))
        return OS_ASM_ERR_NOT_INIT;

    // The last two settings, s5 and s6, go first in the back end's argument order.
    // global_os_var.page_size is passed along and must be set before this call.
    int32_t rc =
        os_dfs_sys_init(s5, s6, s1, s2, s3, s4, &global_os_var.dfs_sys_info, global_os_var.page_size);
    if (rc < 0) {
        // The initialiser's code is reported once per configured node. A host entry is 65 bytes,
        // and %.64s keeps the print inside it even if the terminator is missing.
        for (uint16_t i = 0; i < n_nodes; i++)
            elog_report_ex(ELOG_ERROR, "os_dfs_env_init->g_os_dfs_func.os_dfs_sys_init(%.64s,%d): [CODE:%d]",
                           hosts[i], (int)ports[i], rc);
        return rc;
    }
    rc = os_dfs_connect(&global_os_var.dfs_conn, n_nodes, hosts, ports, 0);
    // The client stays initialised when the connect fails; os_dfs_env_deinit releases it.
    if (rc < 0) {
        for (uint16_t i = 0; i < n_nodes; i++)
            elog_report_ex(ELOG_ERROR, "os_dfs_env_init->g_os_dfs_func.os_dfs_connect(%.64s,%d): [CODE:%d]",
                           hosts[i], (int)ports[i], rc);
        return rc;
    }
    return 0;
}

void os_dfs_env_deinit(void)
{
    if (global_os_var.dfs_conn != nullptr) {
        if (os_dfs_free_con != nullptr)
            os_dfs_free_con(global_os_var.dfs_conn);
        global_os_var.dfs_conn = nullptr;
    }
    // Runs with or without a connection, unlike the ASM counterpart, so it also cleans up after an
    // initialisation whose connect failed. The connection is freed before this.
    if (os_dfs_sys_deinit != nullptr)
        os_dfs_sys_deinit();
}

int32_t os_dfs_conn_is_null(void)
{
    // Meant as a guard before DFS work: a missing connection is also written to the error log, on
    // each call.
    if (global_os_var.dfs_conn == nullptr) {
        elog_report_ex(ELOG_ERROR, "ZVDFS connection not exist, please check startup arguments");
        return 1;
    }
    return 0;
}

int32_t is_dss_env(void)
{
    return global_os_var.dss_env == 1 ? 1 : 0;
}

int32_t os_file_path_is_asmdisk(const char* path)
{
    // Without a connection, an entry to ask or a path the answer is no, and nothing is logged.
    if (global_os_var.asm_conn == nullptr || os_asm_path_is_asmdisk == nullptr || path == nullptr)
        return 0;
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    int32_t rc = os_asm_path_is_asmdisk(global_os_var.asm_conn, path, text, &code);
    // A result of 0 can mean either no or a failed query. Text left by the back end marks the
    // failure, which is logged, but the caller still gets 0. The buffer starts zeroed so that old
    // stack contents are not taken for a message.
    if (rc == 0 && text[0] != '\0')
        elog_report_ex(ELOG_ERROR, "os_file_path_is_asmdisk error! path: %s, desc :%.511s", path, text);
    return rc;
}

// The outputs get their defaults, 0 copies and flag 1, before any check, so they are defined on
// every return; either pointer may be null.
int32_t os_asm3_get_file_n_copy(os_file_handle handle, uint16_t* n_copy, uint8_t* flag)
{
    if (n_copy != nullptr)
        *n_copy = 0;
    if (flag != nullptr)
        *flag = 1;
    // ASM handles are negative; any other file has no copy count to ask for, which is no error.
    if (handle >= 0)
        return 0;
    if (os_asm_sys_version == 0 || os_asm_get_file_n_copy == nullptr || global_os_var.asm_conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // An older server is not asked and the defaults stand: version 0x3000 returns here, 0x3001
    // goes on to the call.
    if (os_asm_sys_version < 0x3001u)
        return 0;
    uint16_t n = 0;
    uint8_t f = 1;
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    // Locals receive the results because the caller's pointers may be null. The version is passed
    // both by address and by value, so the back end is able to change the stored one during the
    // call.
    int32_t rc = os_asm_get_file_n_copy(global_os_var.asm_conn, handle, &n, &f, text, &code,
                                        &os_asm_sys_version, os_asm_sys_version);
    if (n_copy != nullptr)
        *n_copy = n;
    if (flag != nullptr)
        *flag = f;
    return rc;
}

} // extern "C"
