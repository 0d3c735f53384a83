/* Changing a parameter by name and writing the parameter file. */
#include "params/ini_setter.h"

#include "os/file_exist.h"
#include "os/file_util.h"
#include "os/os_var.h"
#include "params/cfg_hook.h"
#include "params/ini_check.h"
#include "params/ini_gen.h"
#include "params/ini_read.h"
#include "params/ini_sess.h"
#include "params/ini_slot.h"
#include "params/ini_table.h"
#include "params/ini_value.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

namespace {

using namespace rvi::params;

// Applies one parameter change from name to disk. The entry point checks scope and name, takes the
// thread lock and, when the file is involved, the directory lock, and leaves the work to
// set_locked. That step re-reads the file, applies the kind, type and range rules, stores the
// value in the records its scope names and writes the file whole. Integers travel inside the value
// pointer itself, while doubles and texts are pointed to. Most refusals are returned as bare codes
// and pushed on the error stack only after the locks are released.
constexpr const char* kFn = "ini_set_para_value";
constexpr int32_t kErrOpen = -140;

// Parameters that accept 0 even where their table range excludes it.
bool zero_allowed(int32_t no)
{
    return no == INI_P_DW_PORT || no == INI_P_TS_SAFE_FREE_EXTENTS || no == INI_P_HA_INST_CHECK_PORT ||
           no == INI_P_SESSION_RESULT_SET_LIMIT || no == INI_P_RESULT_SET_LIMIT;
}

bool integer_ok(int32_t no, int64_t x)
{
    const ini_para_desc& d = zvini_alter_array_1[no];
    bool in_range = x >= static_cast<int64_t>(d.min) && x <= static_cast<int64_t>(d.max);
    if (!in_range && !(x == 0 && zero_allowed(no)))
        return false;
    // The value 2 is refused even when it lies inside the table range.
    if (no == INI_P_ISOLATION_LEVEL)
        return x == 0 || x == 1 || x == 3;
    // Bit 16 may be added to a base of 0 to 4: 20 leaves 4 and passes, while 21 leaves 5 and is
    // refused, as are 5 to 15.
    if (no == INI_P_RLOG_APPEND_LOGIC)
        return (x & ~int64_t{16}) < 5;
    // Only powers of two pass: 8 & 7 is 0, but 6 & 5 is 4.
    if (no == INI_P_LOG_BUF_SIZE)
        return x > 0 && (x & (x - 1)) == 0;
    return true;
}

// The new value against its type and range: 0 or -838.
int32_t check_value(exec_env* env, int32_t no, int32_t scope, const void* value, const std::string& text)
{
    const ini_para_desc& d = zvini_alter_array_1[no];
    bool number = ini_para_is_string(no) == 0;
    if (ini_para_is_integer(no) != 0 &&
        !integer_ok(no, static_cast<int64_t>(reinterpret_cast<intptr_t>(value))))
        return INI_ERR_BAD_VALUE;
    if (ini_para_is_double(no) != 0) {
        double v = *static_cast<const double*>(value);
        // Written as a negated test so that a NaN, which fails both comparisons, is refused.
        if (!(v >= static_cast<double>(d.min) && v <= static_cast<double>(d.max)))
            return INI_ERR_BAD_VALUE;
    }
    // A file-only change of a number that is not static needs the write mode INI_WRITE_ALWAYS.
    // Texts and the other scopes are not held to this.
    if (scope == INI_SCOPE_FILE && d.kind != INI_KIND_STATIC && number && d.write_mode != INI_WRITE_ALWAYS)
        return INI_ERR_BAD_VALUE;
    if (!number) {
        // A text that its slot cannot hold would be dropped silently: refuse it.
        if (!is_long_text(no) && text.size() > text_capacity(no))
            return INI_ERR_BAD_VALUE;
        if (no == INI_P_COMMIT_WRITE && ini_commit_write_str_validate(env, text.c_str(), nullptr) != 0)
            return INI_ERR_BAD_VALUE;
    }
    return 0;
}

// Short texts follow the scope, whereas long ones reach the file values even for a memory change,
// which still does not write the file itself.
void store_text(exec_env* env, int32_t no, bool in_force, bool file, const std::string& text)
{
    if (is_long_text(no)) {
        if (in_force)
            ini_set_long_str_value(no, 0, text.data(), static_cast<uint32_t>(text.size()));
        // A long or list text keeps its file value with every scope.
        ini_set_long_str_value(no, 1, text.data(), static_cast<uint32_t>(text.size()));
        return;
    }
    if (file)
        ini_set_tmp_para_value(no, text.c_str());
    if (in_force) {
        if (no == INI_P_COMMIT_WRITE)
            (void)ini_set_commit_write_value(env, text.c_str()); // validated above
        else
            ini_set_str_value(no, text.c_str());
    }
}

// Sets the values that depend on OLAP_FLAG, in force only; their file values stay as they are.
void set_olap_derived(int32_t x)
{
    slot_store_f64(zvini_alter_array_1[INI_P_SEL_RATE_EQU].value, x == 1 ? 0.2 : 0.025);
    slot_store_f64(zvini_alter_array_1[INI_P_SEL_RATE_SINGLE].value, x == 1 ? 0.38 : 0.05);
    // LKUP_CPU is only ever raised: 3000 stays under flag 2 (floor 2500) but becomes 8333 under
    // flag 0. Other flags give floor 0, which no unsigned number is below.
    uint32_t floor = x == 2 ? 2500 : x == 0 ? 8333 : 0;
    void* lkup = zvini_alter_array_1[INI_P_LKUP_CPU].value;
    if (static_cast<uint32_t>(slot_load_i32(lkup)) < floor)
        slot_store_i32(lkup, static_cast<int32_t>(floor));
}

// Before an integer value in force is stored; a negative result ends the change.
int32_t before_in_force(exec_env* env, int32_t no, int32_t v)
{
    if (no == INI_P_FAST_EXTEND_WITH_DS)
        os_dll_set_fast_extend_with_ds(v);
    if (no == INI_P_ENABLE_MONITOR && v == 1 && global_cfg_hook.monitor_on != nullptr) {
        // This hook can veto the switch with a negative result; the buffer pool one below is only
        // told.
        int32_t rc = global_cfg_hook.monitor_on(env, ini_get_value(nullptr, INI_P_QPC_MODE));
        if (rc < 0)
            return rc;
    }
    if (no == INI_P_ENABLE_MONITOR_BP && v == 1 && global_cfg_hook.bp_monitor_on != nullptr)
        global_cfg_hook.bp_monitor_on(env);
    return 0;
}

void after_integer(int32_t no, uint32_t v)
{
    cfg_u32_notice_fn fn = nullptr;
    if (no == INI_P_HJ_BUF_GLOBAL_SIZE)
        fn = global_cfg_hook.hj_buf_global_size;
    else if (no == INI_P_HAGR_BUF_GLOBAL_SIZE)
        fn = global_cfg_hook.hagr_buf_global_size;
    else if (no == INI_P_SORT_BUF_GLOBAL_SIZE)
        fn = global_cfg_hook.sort_buf_global_size;
    if (fn != nullptr)
        fn(v);
}

// The value into the records its scope names: 0 or the monitor switch's failure.
int32_t store(exec_env* env, int32_t no, int32_t scope, const void* value, const std::string& text)
{
    bool in_force = scope != INI_SCOPE_FILE;
    bool file = scope != INI_SCOPE_MEMORY;
    const ini_para_desc& d = zvini_alter_array_1[no];
    if (ini_para_is_string(no) != 0) {
        store_text(env, no, in_force, file, text);
        return 0;
    }
    if (ini_para_is_double(no) != 0) {
        double v = *static_cast<const double*>(value);
        if (file)
            slot_store_f64(d.file_value, v);
        if (in_force)
            slot_store_f64(d.value, v);
        return 0;
    }
    // Keeps the low 32 bits. The full 64-bit value has already passed integer_ok, so nothing
    // beyond the table's maximum is cut down to fit.
    int32_t v = static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
    if (in_force) {
        // Runs before either record is written, so a refusal by the host leaves both the file
        // value and the value in force unchanged.
        int32_t rc = before_in_force(env, no, v);
        if (rc < 0)
            return rc;
    }
    if (file)
        slot_store_i32(d.file_value, v);
    if (in_force) {
        if (no == INI_P_MEMORY_LEAK_CHECK)
            ini_set_mem_leak_check(env, no, v);
        else
            slot_store_i32(d.value, v);
        // Must follow a change in force only, since the derived values are written to the slots in
        // force.
        if (no == INI_P_OLAP_FLAG)
            set_olap_derived(v);
    }
    after_integer(no, static_cast<uint32_t>(v));
    return 0;
}

// Puts a fixed name beside the file: /a/b/zv.ini gives /a/b/zv.ini.zvbak, and a path without a
// slash uses the current directory.
std::string backup_path(const char* path)
{
    std::string p = path;
    size_t slash = p.rfind('/');
    std::string dir = slash == std::string::npos ? "." : p.substr(0, slash);
    return dir + '/' + "zv.ini.zvbak";
}

// The whole file, crash-safely.  0, -503, -523 (pushed), -140 (not pushed).
int32_t write_file(exec_env* env, const char* path)
{
    char* text = nullptr;
    uint32_t len = 0;
    void* heap = nullptr;
    int32_t rc = gen_file_text(env, &text, &len, &heap);
    // A copy result of 0 means failure here. It sets rc, which skips the replacement below, so the
    // old file stays in place when no backup could be made. A file that does not exist yet needs
    // none.
    if (rc == 0 && os_file_is_exist(path) != 0 && os_file_copy(path, backup_path(path).c_str(), 0) == 0) {
        rc = INI_ERR_WRITE_FILE;
        zverr_stk_push(env, rc, kFn);
    }
    if (rc == 0 && os_file_replace_whole(path, text, len) != 0)
        rc = kErrOpen;
    else if (rc == -503)
        zverr_stk_push(env, rc, kFn);
    // Reached on success and failure alike, so the generated text is released on each path.
    gen_file_text_free(env, heap);
    return rc;
}

int32_t set_locked(exec_env* env, int32_t no, int32_t scope, const void* value, const char* path)
{
    // With SQL_LOG_FORBID on, a change of SVR_LOG is answered with 0 and nothing is stored or
    // written.
    if (no == INI_P_SVR_LOG && ini_get_value(nullptr, INI_P_SQL_LOG_FORBID) != 0)
        return 0;
    bool is_text = ini_para_is_string(no) != 0;
    // Null is refused only for types that are read through the pointer; for an integer it is
    // simply the value 0.
    if ((ini_para_is_double(no) != 0 || is_text) && value == nullptr)
        return INI_ERR_BAD_VALUE;
    std::string text = is_text ? static_cast<const char*>(value) : "";
    if (no == INI_P_SQL_TRACE_MASK && ini_check_sql_log_mask(text.c_str(), 1) == 0)
        return INI_ERR_BAD_VALUE;
    if (ini_get_value(nullptr, INI_P_SEC_PRIV_MODE) == 2 &&
        (no == INI_P_ENABLE_ENCRYPT || no == INI_P_ENABLE_AUDIT))
        return INI_ERR_BAD_VALUE;
    // The file is later written whole from the file values, so they must first take in what other
    // processes wrote, or those changes would be lost.
    int32_t rc = ini_read_tmp_ini_info(env);
    if (rc != 0)
        return rc;
    // Cuts one trailing separator, so /log/ is stored as /log. This works on the local copy and
    // leaves the caller's text alone.
    if (no == INI_P_SVR_LOG_FILE_PATH && !text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    uint8_t kind = zvini_alter_array_1[no].kind;
    // The two kinds are opposites: a read-only parameter changes in memory only, a static one in
    // the file only, and scope BOTH is refused for either.
    if (kind == INI_KIND_READ_ONLY && scope != INI_SCOPE_MEMORY)
        return INI_ERR_READ_ONLY;
    if (kind == INI_KIND_STATIC && scope != INI_SCOPE_FILE)
        return INI_ERR_STATIC;
    rc = check_value(env, no, scope, value, text);
    if (rc == 0)
        rc = store(env, no, scope, value, text);
    if (rc == 0 && scope != INI_SCOPE_MEMORY)
        rc = write_file(env, path);
    // Rebuilds the numeric mask from its text after each attempt that gets this far, whatever
    // parameter was named and whether or not it succeeded.
    global_ini_info.sql_trace_mask = ini_convert_sql_log_mask(ini_get_str_value(INI_P_SQL_TRACE_MASK), 1);
    return rc;
}

} // namespace

extern "C" {

int32_t ini_set_para_value(exec_env* env, int32_t scope, const char* name, const void* value)
{
    if (scope < 0 || scope > INI_SCOPE_FILE) {
        zverr_stk_push(env, INI_ERR_WRONG_TYPE, kFn);
        return INI_ERR_WRONG_TYPE;
    }
    int32_t no = ini_get_zvini_array_index(name);
    if (no < 0) {
        zverr_stk_push(env, INI_ERR_UNKNOWN_PARA, kFn);
        return INI_ERR_UNKNOWN_PARA;
    }
    char path[INI_READ_PATH_MAX + 1];
    ini_enter();
    ini_get_ini_path(path);
    // Other processes writing the same file wait from our re-read to our rename.
    int32_t dir_lock = scope != INI_SCOPE_MEMORY ? os_dir_lock_of(path) : -1;
    int32_t rc = set_locked(env, no, scope, value, path);
    os_dir_unlock_of(dir_lock);
    ini_leave();
    // Only these codes are pushed here. write_file has already pushed its own -503 and -523, so
    // pushing every failure would record those twice.
    if (rc == INI_ERR_BAD_VALUE || rc == INI_ERR_READ_ONLY || rc == INI_ERR_STATIC)
        zverr_stk_push(env, rc, kFn);
    return rc;
}

} // extern "C"
