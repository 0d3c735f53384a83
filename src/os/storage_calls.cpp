/* Further back-end services the server modules reach through the file layer: creation times,
 * DFS log writing, EP sequence numbers and settings. */
#include "os/storage.h"

#include "errlog/elog.h"
#include "errlog/halt.h"
#include "os/os_var.h"

#include <stdio.h>
#include <string.h>

namespace {

// Reaches the ASM and DFS back ends through function pointers that may be null and connections
// kept in global_os_var. The entry, and the connection where one is passed, is tested before the
// call, so a back end that is not set up gives 0, an error code or no effect, while the log write
// and current-LSN calls hand failures to halt_formatted. Results land in local variables or a
// zeroed attribute record first; read_i64 lifts the times out of that record, and put skips
// outputs the caller left null.
int64_t read_i64(const unsigned char* rec, size_t off)
{
    int64_t v = 0;
    memcpy(&v, rec + off, sizeof v);
    return v;
}

void put(int64_t* out, int64_t v)
{
    if (out != nullptr)
        *out = v;
}

} // namespace

extern "C" {

// Yields 1 only when the check entry returns zero or more; its error text and code are dropped.
int32_t os_asm_conn_connected(void)
{
    if (global_os_var.asm_conn == nullptr || os_asm_conn_check == nullptr)
        return 0;
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    return os_asm_conn_check(global_os_var.asm_conn, text, &code, os_asm_sys_version) >= 0 ? 1 : 0;
}

int32_t os_asm_get_file_create_time(const char* path, int64_t* ctime, int64_t* mtime)
{
    if (path == nullptr || global_os_var.asm_conn == nullptr || os_asm_file_attributes_get == nullptr)
        return 0;
    alignas(8) unsigned char rec[OS_ASM_ATTR_LEN];
    memset(rec, 0, sizeof rec);
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    if (os_asm_file_attributes_get(global_os_var.asm_conn, path, rec, text, &code) < 0)
        return 0;
    // Only type 1 has its times reported; for another type the outputs stay untouched.
    if (rec[OS_ASM_ATTR_TYPE_OFF] != 1)
        return 0;
    put(ctime, read_i64(rec, OS_ASM_ATTR_CTIME_OFF));
    put(mtime, read_i64(rec, OS_ASM_ATTR_MTIME_OFF));
    return 1;
}

int32_t os_dfs_get_file_create_time(const char* path, int64_t* ctime, int64_t* mtime)
{
    if (!os_file_path_is_dfs(path) || os_dfs_conn_is_null() || os_dfs_file_attributes_get == nullptr)
        return 0;
    alignas(8) unsigned char rec[OS_DFS_ATTR_LEN];
    memset(rec, 0, sizeof rec);
    // The entry gets the path without its first character; the DFS path test above has already
    // seen the whole path.
    if (os_dfs_file_attributes_get(global_os_var.dfs_conn, path + 1, rec) < 0)
        return 0;
    // Here type 2 is the one refused, whereas the ASM call accepts just type 1.
    if (rec[OS_DFS_ATTR_TYPE_OFF] == 2)
        return 0;
    put(ctime, read_i64(rec, OS_DFS_ATTR_CTIME_OFF));
    put(mtime, read_i64(rec, OS_DFS_ATTR_MTIME_OFF));
    return 1;
}

void os_dfs_set_dfi_page_size(int32_t size)
{
    // Needs no connection; without the entry the setting is silently dropped.
    if (os_dfs_set_sys_attr != nullptr)
        os_dfs_set_sys_attr(0, size);
}

void os_dfs_set_dfi_read_extra_check_flag(int32_t flag)
{
    if (os_dfs_set_sys_attr != nullptr)
        os_dfs_set_sys_attr(1, flag);
}

int32_t os_dfs_ep_flush(uint16_t ep, void* arg)
{
    if (os_dfs_flush_ep == nullptr || os_dfs_conn_is_null())
        return OS_ASM_ERR_NOT_INIT;
    // 0xFFFF asks for the number that os_dfs_get_ep_no supplies, so a failing lookup returns
    // before any flush.
    if (ep == 0xFFFF) {
        if (os_dfs_get_ep_no == nullptr)
            return OS_ASM_ERR_NOT_INIT;
        int32_t rc = os_dfs_get_ep_no(&ep);
        if (rc < 0)
            return rc;
    }
    return os_dfs_flush_ep(global_os_var.dfs_conn, ep, arg);
}

int32_t os_get_dfs_ep_lsn(void* arg, uint16_t ep, int64_t* lsn, int64_t* seq, uint16_t* w1, uint16_t* w2,
                          uint32_t* d1, uint32_t* d2, uint32_t* d3)
{
    if (os_dfs_get_ep_lsn == nullptr || os_dfs_conn_is_null())
        return OS_ASM_ERR_NOT_INIT;
    int64_t l = 0, s = 0;
    uint16_t a = 0, b = 0;
    uint32_t x = 0, y = 0, z = 0;
    int32_t rc = os_dfs_get_ep_lsn(global_os_var.dfs_conn, arg, ep, &l, &s, &a, &b, &x, &y, &z);
    // A failure leaves the caller's outputs as they were.
    if (rc < 0) {
        elog_try_report_zverr(rc, "os/osfile", __LINE__);
        return rc;
    }
    put(lsn, l);
    put(seq, s);
    if (w1 != nullptr)
        *w1 = a;
    if (w2 != nullptr)
        *w2 = b;
    if (d1 != nullptr)
        *d1 = x;
    if (d2 != nullptr)
        *d2 = y;
    if (d3 != nullptr)
        *d3 = z;
    return 0;
}

void os_file_get_dfs_ep_lsn(int64_t* lsn, int64_t* seq)
{
    int64_t l = 0, s = 0;
    // Starting from the error code sends a missing entry or connection down the same path as a
    // failing call.
    int32_t rc = OS_ASM_ERR_NOT_INIT;
    if (os_dfs_adjust_ep_lsn != nullptr && !os_dfs_conn_is_null())
        rc = os_dfs_adjust_ep_lsn(global_os_var.dfs_conn, &l, &s);
    if (rc < 0) {
        rvi::os::halt_formatted(rc, "os_dfs_get_cur_ep_lsn error! [CODE: %d]", rc);
    }
    put(lsn, l);
    put(seq, s);
    elog_report_ex(ELOG_INFO, "os_file_get_dfs_ep_lsn success. lsn[%lld] seq[%lld]", (long long)l,
                   (long long)s);
}

int32_t os_file_rlog_write(const void* buf, uint32_t len, int64_t min_lsn, int64_t max_lsn, void* arg)
{
    // Without a DFS connection nothing is written, and 0 tells the caller so.
    if (global_os_var.dfs_conn == nullptr)
        return 0;
    int32_t rc = OS_ASM_ERR_NOT_INIT;
    // A null buffer is accepted only with length 0; otherwise rc keeps its error code.
    if (os_dfs_file_write_log != nullptr && (buf != nullptr || len == 0))
        rc = os_dfs_file_write_log(global_os_var.dfs_conn, buf, len, min_lsn, max_lsn, arg);
    if (rc < 0) {
        rvi::os::halt_formatted(rc, "os_dfs_rlog_write error! min_lsn: %lld, max_lsn: %lld, [CODE: %d]",
                                (long long)min_lsn, (long long)max_lsn, rc);
    }
    return 1;
}

int32_t os_dfs_reg_res_info(int32_t id, uint8_t* answer)
{
    if (os_dfs_reg_res_info_fun == nullptr || os_dfs_conn_is_null())
        return OS_ASM_ERR_NOT_INIT;
    uint8_t a = 0;
    // The answer is copied out even when rc is negative, and is then 0 unless the entry set it.
    int32_t rc = os_dfs_reg_res_info_fun(global_os_var.dfs_conn, id, &a);
    if (answer != nullptr)
        *answer = a;
    return rc;
}

} // extern "C"
