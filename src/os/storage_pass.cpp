/* Pass-through calls of the storage back ends: one registered entry each, the caller's
 * arguments handed on as 64-bit words (the calling convention is stated in os/storage.h),
 * the connection inserted where the entry takes it, the entry's result returned as is. */
#include "os/storage.h"

#include "errlog/elog.h"
#include "os/os_var.h"

#include <string.h>

namespace {

/* The registration tables keep most entries as plain function pointers; a pass-through
 * calls its entry through the type the header gives it. */
template <class F> F as_entry(os_fun_ptr f)
{
    // The cast checks nothing: F must match the real signature of the registered function, or the
    // call is undefined.
    return reinterpret_cast<F>(f);
}

// The array reference fixes the length, so a longer braced list fails to compile, while a shorter
// one would be filled up with zeros.
int32_t zvasm(os_fun_ptr entry, const os_pass_word (&w)[OS_ZVASM_WORDS])
{
    if (entry == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    return as_entry<os_zvasm_entry_t>(entry)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9],
                                             w[10], w[11]);
}

/* The DFS connection for an entry that takes it: null (with the ERROR line of
 * os_dfs_conn_is_null) when the entry or the connection is missing. */
void* dfs_conn_for(os_fun_ptr entry)
{
    // The entry is tested first, so when it is missing the connection is not examined at all.
    if (entry == nullptr || os_dfs_conn_is_null())
        return nullptr;
    return global_os_var.dfs_conn;
}

// Truncates to cap - 1 characters and terminates the result: with cap 4, "NORMAL" is stored as
// "NOR". A null target or a capacity below 1 is left alone.
void copy_within(char* dst, int32_t cap, const char* src)
{
    if (dst == nullptr || cap <= 0)
        return;
    // The capacity is at least 1 here, so the subtraction cannot wrap, and strnlen stops where the
    // target would be full.
    size_t n = strnlen(src, (size_t)cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

// The names declared here are the ones ZVASM_ARGS lists, so both macros must change together,
// along with OS_ZVASM_WORDS.
#define ZVASM_PARAMS                                                                                         \
    os_pass_word w1, os_pass_word w2, os_pass_word w3, os_pass_word w4, os_pass_word w5, os_pass_word w6,    \
        os_pass_word w7, os_pass_word w8, os_pass_word w9, os_pass_word w10, os_pass_word w11,               \
        os_pass_word w12
// The order of this list decides which position of the entry each word reaches.
#define ZVASM_ARGS                                                                                           \
    {                                                                                                        \
        w1, w2, w3, w4, w5, w6, w7, w8, w9, w10, w11, w12                                                    \
    }

extern "C" {

// This wrapper and the seven below it differ only in the registered entry they name. No connection
// is inserted, so the twelve words reach the entry exactly in the caller's order.
int32_t os_zvasm_get_n_group(ZVASM_PARAMS)
{
    return zvasm(os_asm_get_n_group, ZVASM_ARGS);
}

int32_t os_zvasm_get_group_id_arr(ZVASM_PARAMS)
{
    return zvasm(os_asm_get_group_id_arr, ZVASM_ARGS);
}

int32_t os_zvasm_get_group_info_by_id(ZVASM_PARAMS)
{
    return zvasm(os_asm_get_group_info_by_id, ZVASM_ARGS);
}

int32_t os_zvasm_get_file_num_by_group(ZVASM_PARAMS)
{
    return zvasm(os_asm_get_file_num_by_group, ZVASM_ARGS);
}

int32_t os_zvasm_get_disk_id_arr_by_group(ZVASM_PARAMS)
{
    return zvasm(os_asm_get_disk_id_arr_by_group, ZVASM_ARGS);
}

int32_t os_zvasm_get_unused_disk_info(ZVASM_PARAMS)
{
    return zvasm(os_asm_get_unused_disk_info, ZVASM_ARGS);
}

int32_t os_zvasm_get_unused_disk_cnt(ZVASM_PARAMS)
{
    return zvasm(os_asm_get_unused_disk_cnt, ZVASM_ARGS);
}

int32_t os_zvasm_get_file_id_arr_by_group(ZVASM_PARAMS)
{
    return zvasm(os_asm_get_file_id_arr_by_group, ZVASM_ARGS);
}

int32_t os_zvasm_get_asmapi_sys_info(int32_t* au_count, int32_t* au_size, int32_t* w3, int32_t* w4,
                                     int32_t* w5, int32_t* w6, char* text, int32_t text_len)
{
    // This pointer already has a usable type, so it is called directly, without as_entry and
    // without a connection.
    if (os_get_asmapi_sys_info == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    return os_get_asmapi_sys_info(au_count, au_size, w3, w4, w5, w6, text, text_len);
}

// Hides two server generations behind one signature. The connection comes from the caller, not
// from global_os_var, and os_asm_sys_version picks which argument layout the entry gets and which
// outputs are filled in afterwards.
int32_t os_zvasm_get_disk_info(void* conn, uint16_t group_id, os_pass_word a1, os_pass_word a2,
                               uint16_t disk_id, os_pass_word a3, uint16_t a4, char* text, int32_t text_len,
                               char* status, int32_t status_len, int64_t* out1, int64_t* out2, int64_t* out3,
                               os_pass_word a5, os_pass_word a6, os_pass_word a7, uint8_t* flag,
                               os_pass_word a8, os_pass_word a9)
{
    if (os_asm_get_disk_info == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    auto entry = as_entry<os_asm_get_disk_info_t>(os_asm_get_disk_info);
    // The comparison is strict: a version equal to OS_ASM_VER3_BASE still takes the older path
    // below.
    if (os_asm_sys_version > OS_ASM_VER3_BASE) {
        int32_t rc = entry(conn, group_id, a1, a2, disk_id, a3, a4, text, text_len, status, status_len, out1,
                           out2, out3, a5, a6, a7, flag, a8, a9);
        // The third word is replaced by a copy of the first, whatever the entry put there: an out1
        // of 500 makes out3 500. This happens for a failing rc too.
        if (out1 != nullptr && out3 != nullptr)
            *out3 = *out1;
        // The caller sees 1 on this path regardless of what the entry stored; the older path keeps
        // the entry's own value.
        if (flag != nullptr)
            *flag = 1;
        return rc;
    }
    /* Older servers know no status record and fill a single second word. */
    int32_t rc = entry(conn, group_id, a1, a2, disk_id, a3, a4, text, text_len, nullptr, 0, out1, out3,
                       nullptr, a5, a6, a7, flag, a8, a9);
    // The call above put out3 in the place of out2, so the entry did not receive out2 at all; -1
    // gives it a defined value.
    if (out2 != nullptr)
        *out2 = -1;
    // The entry was given no status buffer, so a fixed status is supplied, even when rc reports a
    // failure.
    copy_within(status, status_len, "NORMAL");
    // Whatever text the older entry wrote is discarded, so on this path the caller has only rc to
    // tell success from failure.
    copy_within(text, text_len, "");
    return rc;
}

int32_t os_asm3_file_au_repair(void* ctx, os_file_handle h, os_pass_word arg)
{
    // The ASM connection is tested directly here, so a missing one returns the code without a log
    // line.
    if (os_asm_file_au_repair == nullptr || global_os_var.asm_conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // Text and code are local: they reach the log line below but not the caller, who gets rc
    // alone.
    char text[OS_ASM_ERR_TEXT_LEN] = {0};
    int32_t code = 0;
    int32_t rc = as_entry<os_asm_file_au_repair_t>(os_asm_file_au_repair)(ctx, global_os_var.asm_conn, h, arg,
                                                                          text, &code);
    // The precision in the format caps the logged text at 511 characters.
    if (rc < 0)
        elog_report_ex(ELOG_ERROR, "os_asm3_file_au_repair error! handle: %d, [CODE:%d] %.511s", (int)h, code,
                       text);
    return rc;
}

int32_t os_asm3_get_au_rbl_history(void* ctx, os_file_handle h, os_pass_word a1, os_pass_word a2,
                                   os_pass_word a3, os_pass_word a4, os_pass_word a5, os_pass_word a6,
                                   os_pass_word a7)
{
    if (os_asm_get_au_rbl_history == nullptr || global_os_var.asm_conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // The connection goes second, after ctx. Unlike the repair call above, a negative result is
    // returned without being logged.
    return as_entry<os_asm_get_au_rbl_history_t>(os_asm_get_au_rbl_history)(ctx, global_os_var.asm_conn, h,
                                                                            a1, a2, a3, a4, a5, a6, a7);
}

int32_t os_dfs_add_database(os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4,
                            os_pass_word a5, os_pass_word a6)
{
    // A null result covers both a missing entry and a missing connection, and the caller gets the
    // same code for either.
    void* conn = dfs_conn_for(os_dfs_add_db);
    if (conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // The connection takes the first place, so each of the caller's words moves one position to
    // the right.
    return as_entry<os_dfs_pass6_t>(os_dfs_add_db)(conn, a1, a2, a3, a4, a5, a6);
}

int32_t os_dfs_add_db_file_map(os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4)
{
    void* conn = dfs_conn_for(os_dfs_add_dbf_map);
    if (conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // The entry receives the fourth word plus one: a caller passing 7 has 8 handed on. Callers
    // must pass the value before this step and not add one themselves.
    return as_entry<os_dfs_pass4_t>(os_dfs_add_dbf_map)(conn, a1, a2, a3, a4 + 1);
}

int32_t os_dfs_read_log(os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4, os_pass_word a5,
                        os_pass_word a6, os_pass_word a7)
{
    void* conn = dfs_conn_for(os_dfs_read_log_from_drs);
    if (conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // The seven words go through unread, so any pointer among them must be valid for the entry
    // itself.
    return as_entry<os_dfs_pass7_t>(os_dfs_read_log_from_drs)(conn, a1, a2, a3, a4, a5, a6, a7);
}

int32_t os_dfs_check_log(os_pass_word a1, os_pass_word a2, os_pass_word a3)
{
    void* conn = dfs_conn_for(os_dfs_check_log_from_drs);
    if (conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    return as_entry<os_dfs_pass3_t>(os_dfs_check_log_from_drs)(conn, a1, a2, a3);
}

int32_t os_dfs_restore(uint16_t a1, uint8_t a2, uint32_t a3)
{
    void* conn = dfs_conn_for(os_dfs_restore_fun);
    if (conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // The three arguments are unsigned and narrower than a word, so widening fills with zeros: an
    // a1 of 0xFFFF arrives as 65535, not as -1.
    return as_entry<os_dfs_pass3_t>(os_dfs_restore_fun)(conn, a1, a2, a3);
}

int32_t os_dfs_recover(uint16_t a1, os_pass_word a2, os_pass_word a3, os_pass_word a4, os_pass_word a5)
{
    void* conn = dfs_conn_for(os_dfs_recover_fun);
    if (conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // Only a1 is narrowed, to 16 bits, by the signature; the other four keep their full width.
    return as_entry<os_dfs_pass5_t>(os_dfs_recover_fun)(conn, a1, a2, a3, a4, a5);
}

int32_t os_dfs_reset_res_info(os_pass_word a1, os_pass_word a2, os_pass_word a3)
{
    if (os_dfs_reset_res_info_fun == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // No connection is needed here. The current global_os_var.file_create_opt is inserted as the
    // third argument, which moves the caller's a3 to fourth place.
    return as_entry<os_dfs_reset_res_info_t>(os_dfs_reset_res_info_fun)(a1, a2, global_os_var.file_create_opt,
                                                                        a3);
}

// Unlike os_file_rlog_write, a missing connection gives OS_ASM_ERR_NOT_INIT rather than 0, and a
// failure is returned to the caller instead of going to halt_formatted.
int32_t os_file_rlog_write_async(os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4)
{
    void* conn = dfs_conn_for(os_dfs_file_rlog_write_async);
    if (conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    return as_entry<os_dfs_pass4_t>(os_dfs_file_rlog_write_async)(conn, a1, a2, a3, a4);
}

int32_t os_file_rlog_flush_wait(os_pass_word a1, os_pass_word a2, os_pass_word a3, os_pass_word a4)
{
    void* conn = dfs_conn_for(os_dfs_file_rlog_flush_wait);
    if (conn == nullptr)
        return OS_ASM_ERR_NOT_INIT;
    // Shares its call type with the asynchronous write above, so a change to os_dfs_pass4_t
    // affects both, and os_dfs_add_db_file_map as well.
    return as_entry<os_dfs_pass4_t>(os_dfs_file_rlog_flush_wait)(conn, a1, a2, a3, a4);
}

} // extern "C"
