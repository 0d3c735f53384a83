/* The server parameter file reader: lines, value rules, the start-up adjustments and the
 * lists the reader builds. */
#include "params/ini_read.h"

#include "errlog/elog.h"
#include "os/file_checksum.h"
#include "os/file_util.h"
#include "os/storage.h"
#include "params/cfg_hook.h"
#include "params/ini_aux.h"
#include "params/ini_check.h"
#include "params/ini_comp.h"
#include "params/ini_line.h"
#include "params/ini_other.h"
#include "params/ini_page.h"
#include "params/ini_qpc.h"
#include "params/ini_slot.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/c_num.h"
#include "util/path.h"
#include "util/validate.h"

#include <ctype.h>
#include <fcntl.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

extern "C" {
// Numbers of the parameters whose write mode a read with a nonzero file_mode raised in the table;
// the first infile_num entries are valid. ini_set_infile_value walks them to undo the change, so
// an entry and its raised write mode belong together.
uint32_t infile_arr[INI_INFILE_MAX];
uint32_t infile_num = 0;
}

namespace {
using namespace rvi::params;

constexpr int32_t kErrPathLong = -6108;
constexpr int32_t kErrOpen = -140;
constexpr int32_t kErrEmpty = -104;
constexpr int32_t kErrNoMem = -503;
constexpr int32_t kErrInstName = -9401;
constexpr int32_t kErrInstAddr = -9424;
constexpr int32_t kErrBctPath = -802;
constexpr int32_t kErrInvalid = -3503;
constexpr int32_t kErrPairs = -915;
constexpr int32_t kErrStrPara = -838;
constexpr int32_t kErrPath = -803;
constexpr const char* kReaderName = "ini_read_info_for_posix_low";

// When set, replaces uname as the source of the kernel release in os_release.
rvi::params::ReleaseFn g_release = nullptr;

void* slot_of(ini_info* rec, int32_t no)
{
    return rec->slots + zvini_alter_array_1[no].value_offset;
}

int32_t get_i32(ini_info* rec, int32_t no)
{
    return slot_load_i32(slot_of(rec, no));
}

void put_i32(ini_info* rec, int32_t no, int32_t v)
{
    slot_store_i32(slot_of(rec, no), v);
}

// A copy of a text slot of the record (bounded by the slot).
void get_text(ini_info* rec, int32_t no, char* out, size_t size)
{
    text_load(slot_of(rec, no), text_capacity(no), out, size);
}

void put_text(ini_info* rec, int32_t no, const char* text)
{
    // The scan is capped at one past the capacity, so text_store is given a length that shows an
    // overlong text without the whole of it being read.
    text_store(slot_of(rec, no), text_capacity(no), text, strnlen(text, text_capacity(no) + 1));
}

void upper(char* s)
{
    for (; *s != '\0'; s++)
        *s = static_cast<char>(utl_ascii_upper(static_cast<unsigned char>(*s)));
}

// Raises the write mode in the process-wide table, not in the record. A row whose mode is already
// nonzero is passed over, which keeps a number from entering the array twice and leaves rows with
// a mode of their own alone.
void add_infile(int32_t no)
{
    ini_para_desc* d = &zvini_alter_array_1[no];
    if (d->write_mode != 0 || infile_num >= INI_INFILE_MAX)
        return;
    d->write_mode = 1;
    infile_arr[infile_num++] = static_cast<uint32_t>(no);
}

// ---- long and list texts of a record ----

char* cur_long(ini_info* rec, int32_t no)
{
    void* slot = slot_of(rec, no);
    char* cur = static_cast<char*>(slot_load_ptr(slot));
    // The slot is null until its first use; it is then pointed at the record's own emptied array,
    // so callers can treat the result as a string without a null test.
    if (cur == nullptr) {
        cur = long_text_own_buf(rec, no);
        cur[0] = '\0';
        slot_store_ptr(slot, cur);
    }
    return cur;
}

// Replaces a long text: up to 511 characters in the record's array, a longer one in a heap
// buffer of its own length.
void replace_long(ini_info* rec, int32_t no, const char* text, size_t len)
{
    void* slot = slot_of(rec, no);
    char* cur = cur_long(rec, no);
    char* own = long_text_own_buf(rec, no);
    char* dst = own;
    // INI_LONG_BUF counts the terminator, so 511 characters still go into the array and 512 go to
    // the heap. When the allocation fails, the old text stays in force.
    if (len >= INI_LONG_BUF) {
        dst = static_cast<char*>(malloc(len + 1));
        if (dst == nullptr)
            return;
    }
    memcpy(dst, text, len);
    dst[len] = '\0';
    // The pointer is switched after the new text and its terminator are written, so a new heap
    // buffer is complete before the slot names it.
    slot_store_ptr(slot, dst);
    // Retired, not freed: a reader without the lock may still be copying from it.
    if (cur != own && cur != dst)
        retire_long_text(cur);
}

// Adds one element to a comma-joined text and its length to the list's lens array. The two must
// stay in step, so each reason for refusal (empty element, full list, text too long, no memory) is
// tested before either is changed.
void append_list(ini_info* rec, int32_t no, const char* elem, size_t n)
{
    ini_str_list* l = no == INI_P_RS_CACHE_TABLES ? &rec->rs_cache_tables_list : &rec->clt_cache_tables_list;
    if (n == 0 || l->count >= INI_LIST_MAX_ELEMS)
        return;
    char* cur = cur_long(rec, no);
    char* own = long_text_own_buf(rec, no);
    size_t t = strlen(cur);
    // The length without the terminator: "ab" followed by "cde" needs 2 + 1 + 3 = 6.
    size_t total = t == 0 ? n : t + 1 + n;
    if (total >= INI_LIST_HEAP_BUF)
        return;
    // The text moves to the heap once, when it outgrows the record's array. That buffer has the
    // largest size allowed, so later elements are appended in place. The array belongs to the
    // record and is not retired.
    if (total >= INI_LONG_BUF && cur == own) {
        char* heap = static_cast<char*>(calloc(INI_LIST_HEAP_BUF, 1));
        if (heap == nullptr)
            return;
        memcpy(heap, cur, t + 1);
        slot_store_ptr(slot_of(rec, no), heap);
        cur = heap;
    }
    if (t != 0)
        cur[t++] = ',';
    memcpy(cur + t, elem, n);
    cur[t + n] = '\0';
    l->lens[l->count++] = static_cast<uint16_t>(n);
}

void append_htable_joined(ini_info* rec, const char* elem, size_t n)
{
    char* j = rec->load_htable_joined;
    size_t t = strnlen(j, INI_LONG_BUF - 1);
    if (t != 0) {
        if (t >= INI_LONG_BUF - 1)
            return;
        j[t++] = ',';
    }
    // Unlike append_list, this cuts an element that does not fit. With 510 characters present, the
    // comma takes position 510, the room left is 0 and the terminator lands on the last byte, 511.
    size_t room = INI_LONG_BUF - 1 - t;
    size_t k = n < room ? n : room;
    memcpy(j + t, elem, k);
    j[t + k] = '\0';
}

// Appends a copy of len characters, which need not be terminated in the source; the list owns both
// the node and its name until free_list. On failure the list is unchanged.
bool push_tail(ini_load_list* list, const char* text, size_t len)
{
    auto* node = static_cast<ini_load_node*>(calloc(1, sizeof(ini_load_node)));
    char* name = static_cast<char*>(malloc(len + 1));
    if (node == nullptr || name == nullptr) {
        free(node);
        free(name);
        return false;
    }
    memcpy(name, text, len);
    name[len] = '\0';
    node->name = name;
    node->prev = list->last;
    if (list->last != nullptr)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    list->count++;
    return true;
}

void free_list(ini_load_list* list)
{
    ini_load_node* n = list->first;
    while (n != nullptr) {
        // The successor is read before the node that holds it is freed. At the end the list is
        // reset to empty, so it can be filled or freed again.
        ini_load_node* next = n->next;
        free(n->name);
        free(n);
        n = next;
    }
    list->count = 0;
    list->first = nullptr;
    list->last = nullptr;
}

bool is_blank_cr_lf(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ---- messages ----

void refused(const char* name, const char* label)
{
    aq_fprintf_inner(stderr, "Global parameter value of %s is illegal, use %s value!\n", name, label);
    elog_report_ex(ELOG_ERROR, "Global parameter value of %s is illegal, use %s value!\n", name, label);
}

void warn_both(const char* fmt_text)
{
    aq_fprintf_inner(stderr, "%s", fmt_text);
    elog_report_ex(ELOG_WARNING, "%s", fmt_text);
}

// ---- temporary directories ----

// 1 when path begins with prefix, without regard to case, at a whole component.
bool under_dir(const char* path, const char* prefix)
{
    size_t n = strlen(prefix);
    // Trailing slashes are dropped so that "/tmp/" and "/tmp" act alike, but a lone "/" is kept as
    // the root.
    while (n > 1 && prefix[n - 1] == '/')
        n--;
    if (n == 0 || utl_ascii_ncasecmp(path, prefix, n) != 0)
        return false;
    // The first n characters matched, so path[n] exists. It must end the path or begin a new
    // component: "/tmp/a" is under "/tmp", "/tmpfoo" is not. For the root prefix the slash was
    // already matched, hence the last test.
    return path[n] == '\0' || path[n] == '/' || prefix[n - 1] == '/';
}

// ---- numbers ----

bool ignore_zero(int32_t no)
{
    // For these parameters an out-of-range 0 makes integer_value return false: the value already
    // in the record stays, nothing is printed, and the parameter is not noted in infile_arr.
    return no == INI_P_DW_PORT || no == INI_P_TS_SAFE_FREE_EXTENTS || no == INI_P_HA_INST_CHECK_PORT ||
           no == INI_P_SESSION_RESULT_SET_LIMIT || no == INI_P_RESULT_SET_LIMIT;
}

int32_t default_i32(int32_t no)
{
    return slot_load_i32(zvini_alter_array_1[no].default_value);
}

void store_number(ini_info* rec, int32_t no, int32_t file_mode, int32_t v)
{
    put_i32(rec, no, v);
    if (file_mode != 0)
        add_infile(no);
}

void store_double(ini_info* rec, int32_t no, int32_t file_mode, double v)
{
    slot_store_f64(slot_of(rec, no), v);
    if (file_mode != 0)
        add_infile(no);
}

const char* os_release()
{
    if (g_release != nullptr)
        return g_release();
    // The returned pointer refers to this structure, so it has to outlive the call; one copy per
    // thread keeps concurrent callers apart. If uname fails, the empty text compares as release 0,
    // which is below 2.6.0.
    static thread_local struct utsname u;
    if (uname(&u) != 0)
        return "";
    return u.release;
}

// Integer parameter: the range rules; false when the line leaves the parameter as it is.
bool integer_value(int32_t no, const char* name_in_file, const char* value, int32_t file_mode, int32_t qpc,
                   int32_t* out)
{
    // The text is read twice: unsigned with an automatic base for the magnitude, and signed
    // decimal mainly for the sign. "0x10" gives u = 16 and v = 0, since the decimal reader stops
    // at the x; "-5" gives v = -5.
    const ini_para_desc* d = &zvini_alter_array_1[no];
    uint64_t u64 = 0;
    ini_str_to_uint(value, INI_NUM_AUTO, &u64);
    uint32_t u = static_cast<uint32_t>(u64);
    int64_t v = 0;
    ini_str_to_int(value, INI_NUM_DEC, &v);
    const bool loud = file_mode == 0;
    const char* label = nullptr;
    int32_t result = static_cast<int32_t>(u);

    if (d->min < 0) {
        // A negative lower bound is only meaningful in signed arithmetic; a value that is
        // not negative keeps its automatic base.
        if (v >= 0)
            v = static_cast<int64_t>(u64 > UINT32_MAX ? UINT32_MAX : u64);
        // With bounds -1 and 100, "0x10" is compared as 16 and kept, "-7" becomes -1 and "500"
        // becomes 100.
        if (v < d->min) {
            result = d->min;
            label = "min";
        } else if (v > static_cast<int64_t>(d->max)) {
            result = static_cast<int32_t>(d->max);
            label = "max";
        } else {
            result = static_cast<int32_t>(v);
        }
    } else if (v < 0) {
        result = d->min;
        label = "min";
    } else if (u < static_cast<uint32_t>(d->min) || u > d->max) {
        // The order of these cases matters: the exceptions that keep a value or skip the line come
        // before the corrections. An out-of-range value that equals the parameter's default is
        // kept without a message.
        if (no == INI_P_PTX_ROLLBACK && u >= kPtxRollbackBandLow && u <= kPtxRollbackBandHigh) {
            // kept as read
        } else if (u == 0 && ignore_zero(no)) {
            return false;
        } else if (static_cast<int32_t>(u) == default_i32(no)) {
            // A default outside the range is one the file may repeat.
        } else if (u == 0 || (d->min == 0 && d->max == 1)) {
            // A zero, or a wrong value of an on/off parameter, falls back to the default instead
            // of the nearest bound. With bounds 10 to 100, 0 gives the default while 3 gives 10;
            // with bounds 0 to 1, 5 gives the default.
            result = default_i32(no);
            label = "default";
        } else if (u > d->max) {
            result = static_cast<int32_t>(d->max);
            label = "max";
        } else {
            result = d->min;
            label = "min";
        }
    }
    // Corrections are reported only when file_mode is 0; a read in another mode applies them
    // silently.
    if (label != nullptr && loud)
        refused(name_in_file, label);
    if (no == INI_P_PARALLEL_POLICY && label == nullptr) {
        // The two low bits exclude each other: a policy with both set, such as 3 or 7, is replaced
        // by the default although it lies within the range.
        if ((result & 3) == 3) {
            result = default_i32(no);
            if (loud)
                refused(name_in_file, "default");
        } else if (loud && (result & 7) == 4) {
            // When bit 4 stands without either low bit, bit 1 is added: 4 becomes 5 and 12 becomes
            // 13.
            result |= 1;
        }
    }
    if (no == INI_P_RS_BDTA_FLAG && result != 2)
        result = 0;
    if (no == INI_P_DIRECT_IO && os_release_below(os_release(), "2.6.0"))
        result = 0;
    if (no == INI_P_RS_CAN_CACHE && qpc != 0)
        result = 0;
    *out = result;
    return true;
}

// ---- the read ----

struct Reader {
    exec_env* env;
    ini_info* rec;
    // 0 reports corrected numbers; another value keeps quiet about them and notes the stored
    // parameters through add_infile.
    int32_t file_mode;
    int32_t qpc;
    // True when rec is the record in force. It gates the effects that reach beyond rec, such as
    // registering the control file path and rebuilding the excluded database names.
    bool global;
};

bool path_ok_len(const char* v, size_t max)
{
    return strnlen(v, max + 1) <= max;
}

void store_path(ini_info* rec, int32_t no, const char* v)
{
    char buf[INI_READ_PATH_MAX + 1];
    size_t n = strnlen(v, INI_READ_PATH_MAX);
    memcpy(buf, v, n);
    buf[n] = '\0';
    // One trailing separator is cut, so "/data/" is stored as "/data"; a single "/" has length 1
    // and stays the root.
    if (n >= 2 && (buf[n - 1] == '/' || buf[n - 1] == '\\'))
        buf[n - 1] = '\0';
    put_text(rec, no, buf);
}

void ctl_path_rule(Reader& r, const char* v)
{
    if (!path_ok_len(v, INI_READ_PATH_MAX))
        return;
    store_path(r.rec, INI_P_CTL_PATH, v);
    // Read back from the record rather than taken from v, so the paths derived below start from
    // the text without its trailing separator.
    char ctl[INI_READ_PATH_MAX + 1];
    get_text(r.rec, INI_P_CTL_PATH, ctl, sizeof ctl);
    char dir[PATH_MAX + 1] = "";
    // The control file's directory also becomes the system and configuration path, and its last
    // component the DFS path: "/zv/DB/zv.ctl" gives "/zv/DB" and "$/DB". Lines take effect in file
    // order, so a SYSTEM_PATH line must follow the CTL_PATH line to prevail.
    if (utl_cut_path_filename(ctl, dir) && strlen(dir) <= INI_READ_PATH_MAX) {
        put_text(r.rec, INI_P_SYSTEM_PATH, dir);
        put_text(r.rec, INI_P_CONFIG_PATH, dir);
        char last[PATH_MAX + 1] = "";
        if (utl_cut_path(dir, last)) {
            char dfs[INI_READ_PATH_MAX + 3];
            snprintf(dfs, sizeof dfs, "$/%s", last);
            if (strlen(dfs) <= INI_READ_PATH_MAX)
                put_text(r.rec, INI_P_DFS_PATH, dfs);
        }
    }
    const ini_comp_hooks* h = ini_get_comp_hooks();
    if (r.global && h != nullptr && h->ctl_add_path != nullptr)
        h->ctl_add_path(ctl);
}

bool is_dropped_key(int32_t no)
{
    // These keys end in the default case of text_rule, which ignores their lines without a
    // message.
    return no == INI_P_EXTERNAL_CRYPTO_NAME || no == INI_P_GLOBAL_SVR_KEY || no == INI_P_GLOBAL_DB_KEY ||
           no == INI_P_DB_BLOCK_ENC_KEY || no == INI_P_RLOG_ENC_KEY;
}

// Stores a text by its rule: 0, or the code that ends the reading of lines.
int32_t text_rule(Reader& r, int32_t no, const char* name_in_file, const char* v)
{
    size_t len = strlen(v);
    ini_info* rec = r.rec;
    char msg[512];
    // Most cases pass over an unsuitable text and keep the value in the record. Only four can
    // return a code and so end the reading of lines: BCT_PATH, INSTANCE_NAME, INSTANCE_ADDR and
    // DB_FILE_NAME_CONVERT.
    switch (no) {
    case INI_P_CTL_PATH:
        ctl_path_rule(r, v);
        return 0;
    case INI_P_CTL_BAK_PATH:
    case INI_P_SYSTEM_PATH:
    case INI_P_TEMP_PATH:
    case INI_P_BAK_PATH:
    case INI_P_AUD_PATH:
    case INI_P_VAV_PATH:
    case INI_P_XBOX_DUMP_PATH:
        if (len <= INI_READ_PATH_MAX)
            store_path(rec, no, v);
        return 0;
    case INI_P_CONFIG_PATH:
    case INI_P_TRACE_PATH:
        if (len <= INI_READ_PATH_MAX && v[0] != '+')
            store_path(rec, no, v);
        return 0;
    case INI_P_DFS_PATH:
        // The second character is looked at only after the first matched, so an empty text is not
        // read past its end.
        if (len <= INI_READ_PATH_MAX && v[0] == '$' && v[1] == '/')
            store_path(rec, no, v);
        return 0;
    case INI_P_BCT_PATH:
        // An empty path is accepted here; in a start-up read check_paths later replaces it with
        // the system path.
        if (len > INI_READ_PATH_MAX || (len != 0 && !is_valid_pathname(v, 0))) {
            aq_fprintf_inner(stderr, "invalid BCT path %s\n", v);
            return kErrBctPath;
        }
        store_path(rec, no, v);
        return 0;
    case INI_P_INSTANCE_NAME: {
        if (len > 128 || !utl_is_valid_db_or_ins_name(v)) {
            aq_fprintf_inner(stderr, "invalid instance name: %s\n", v);
            elog_report_ex(ELOG_ERROR, "Instance_name %s is illegal!\n", v);
            return kErrInstName;
        }
        // Room for the 128 characters admitted above and the terminator, which the copy of len + 1
        // bytes includes.
        char up[130];
        memcpy(up, v, len + 1);
        upper(up);
        put_text(rec, no, up);
        return 0;
    }
    case INI_P_INSTANCE_ADDR: {
        if (len > 128) {
            aq_fprintf_inner(stderr, "invalid instance address: %s\n", v);
            return kErrInstAddr;
        }
        char up[130];
        memcpy(up, v, len + 1);
        upper(up);
        put_text(rec, no, up);
        return 0;
    }
    case INI_P_LISTEN_IP:
    case INI_P_DCRS_IP:
    case INI_P_AP_IP:
        if (len <= 64)
            put_text(rec, no, v);
        return 0;
    case INI_P_RLOG_HASH_NAME:
    case INI_P_LDAP_HOST:
    case INI_P_UNIX_SOCKET_PATHNAME:
    case INI_P_IPV6_ZID:
    case INI_P_EP_GROUP_NAME:
    case INI_P_AP_GROUP_NAME:
        if (len <= 128)
            put_text(rec, no, v);
        return 0;
    case INI_P_REDO_UNTIL_LSN:
        if (len <= 31)
            put_text(rec, no, v);
        return 0;
    case INI_P_TRC_LOG_MODULE:
        if (len <= 127)
            put_text(rec, no, v);
        return 0;
    case INI_P_ALLOWED_CLIENT_VERSIONS:
        if (len <= 511)
            put_text(rec, no, v);
        return 0;
    case INI_P_LOG_FILE_POSTFIX_NAME:
        if (len >= 1 && len <= 10)
            put_text(rec, no, v);
        return 0;
    case INI_P_EXCLUDE_DB_NAME:
        if (len <= 32766) {
            put_text(rec, no, v);
            // The exclusion list is shared by the process, so a read into another record stores
            // the text only. The old list is released before the new one is built.
            if (r.global) {
                ini_get_exclude_db_name_deinit();
                ini_exclude_db_name_calc(v);
            }
        }
        return 0;
    case INI_P_EXCLUDE_RESERVED_WORDS:
        if (len <= 32767)
            put_text(rec, no, v);
        return 0;
    case INI_P_SVR_LOG_NAME:
        if (len <= 256) {
            put_text(rec, no, v);
            if (r.file_mode != 0)
                add_infile(no);
        }
        return 0;
    case INI_P_SQL_TRACE_MASK:
        if (len <= 128 && ini_check_sql_log_mask(v, 1)) {
            // The text and the mask converted from it are stored together; code that changes one
            // must change the other.
            put_text(rec, no, v);
            rec->sql_trace_mask = ini_convert_sql_log_mask(v, 1);
            if (r.file_mode != 0)
                add_infile(no);
        }
        return 0;
    case INI_P_SVR_LOG_FILE_PATH:
        if (len <= 256 && is_valid_pathname(v, 0)) {
            store_path(rec, no, v);
            if (r.file_mode != 0)
                add_infile(no);
        }
        return 0;
    case INI_P_COMM_ENCRYPT_NAME:
        if (len == 0)
            return 0;
        // An empty name keeps the present one, but a name that is too long does not: it is
        // replaced by DES_CFB.
        if (len > 128) {
            put_text(rec, no, "DES_CFB");
            warn_both("Global parameter value of COMM_ENCRYPT_NAME is illegal!\n");
        } else {
            put_text(rec, no, v);
        }
        return 0;
    case INI_P_AUTH_ENCRYPT_NAME:
        if (len == 0)
            return 0;
        if (len > 128) {
            put_text(rec, no, "");
            warn_both("Global parameter value of AUTH_ENCRYPT_NAME is illegal!\n");
        } else {
            put_text(rec, no, v);
        }
        return 0;
    case INI_P_SQLTUNE_CATEGORY:
        if (len == 0)
            return 0;
        if (len > 128) {
            snprintf(msg, sizeof msg, "Global parameter length of SQLTUNE_CATEGORY must less than %d!\n",
                     128);
            warn_both(msg);
        } else {
            put_text(rec, no, v);
        }
        return 0;
    case INI_P_NLS_DATE_FORMAT:
    case INI_P_NLS_TIME_FORMAT:
    case INI_P_NLS_TIMESTAMP_FORMAT:
    case INI_P_NLS_TIME_TZ_FORMAT:
    case INI_P_NLS_TIMESTAMP_TZ_FORMAT:
        if (len == 0)
            return 0;
        if (len > 75) {
            // The name is limited to 64 characters so that the whole message fits msg; warn_both
            // takes finished text, not a format with arguments.
            snprintf(msg, sizeof msg, "Global parameter value of %.64s must less than %d!\n", name_in_file,
                     75);
            warn_both(msg);
        } else {
            put_text(rec, no, v);
        }
        return 0;
    case INI_P_COMMIT_WRITE: {
        int32_t wait = 1;
        // The validator also reports whether a commit waits. The flag is stored with the text, and
        // the fallback below sets both as well, so the two agree.
        if (ini_commit_write_str_validate(r.env, v, &wait) == 0) {
            put_text(rec, no, v);
            rec->commit_write_wait = wait;
        } else {
            aq_fprintf_inner(stderr, "Global parameter value of %s is illegal, use default value!\n",
                             name_in_file);
            elog_report_ex(ELOG_ERROR, "Global parameter value of %s is illegal, use default value!\n",
                           name_in_file);
            put_text(rec, no, "IMMEDIATE,WAIT");
            rec->commit_write_wait = 1;
        }
        return 0;
    }
    case INI_P_ELOG_ERR_ARR:
        if (ini_elog_err_arr_init(r.env, v) == 0) {
            put_text(rec, no, v);
        } else {
            aq_fprintf_inner(stderr, "Global parameter value of %s is illegal, use default value!\n",
                             name_in_file);
            elog_report_ex(ELOG_ERROR, "Global parameter value of %s is illegal, use default value!\n",
                           name_in_file);
            put_text(rec, no, "");
            elog_zverr_clear();
        }
        return 0;
    case INI_P_PESUDO_TRXID_NAME:
        ini_set_pseudo_trxid_name(rec, v);
        return 0;
    case INI_P_PESUDO_PHYROWID_NAME:
        ini_set_pseudo_phyrowid_name(rec, v);
        return 0;
    case INI_P_HA_OTHER_INST_IP:
    case INI_P_HA_INST_CHECK_IP:
        if (len <= 64 && ini_ha_inst_check_ip_set(rec, v) != 0)
            aq_fprintf_inner(stderr, "set ha_inst_check_ip [%s] failed\n", v);
        return 0;
    case INI_P_LOAD_TABLE:
        if (len != 0)
            replace_long(rec, no, v, len);
        return 0;
    case INI_P_LOAD_HTABLE:
        // Repeated lines add up differently in the three places: the long text holds the last
        // line, the joined text holds the lines in file order as far as they fit, and the list
        // holds the names with the newest first.
        if (len != 0) {
            replace_long(rec, no, v, len);
            append_htable_joined(rec, v, len);
            ini_load_htab_insert(v, rec);
        }
        return 0;
    case INI_P_RS_CACHE_TABLES:
    case INI_P_CLT_CACHE_TABLES:
        // One line adds one element, so a list is given in the file as repeated lines of the same
        // key.
        append_list(rec, no, v, len);
        return 0;
    case INI_P_DB_FILE_NAME_CONVERT:
        if (len == 0)
            return 0;
        // The text is replaced before its pairs are checked, so after a failing line the record
        // holds the refused text while the returned code ends the reading. Names of repeated lines
        // are appended to the same list.
        replace_long(rec, no, v, len);
        return ini_file_name_convert_insert(r.env, v, &rec->db_file_name_convert_list);
    default:
        // Texts without a rule of their own keep what fits their slot.
        if (is_dropped_key(no))
            return 0;
        if (len <= text_capacity(no))
            put_text(rec, no, v);
        return 0;
    }
}

int32_t one_line(Reader& r, const char* name, const char* value)
{
    // A key that is not in the table is skipped without a message, as are the two monitor
    // parameters, whatever their lines say.
    int32_t no = ini_get_zvini_array_index(name);
    if (no < 0 || no == INI_P_MONITOR_TIME || no == INI_P_MONITOR_SYNC_EVENT)
        return 0;
    if (ini_para_is_string(no)) {
        // Once global_sysinfo_load is set, the parameters that ini_is_secini selects are no longer
        // taken from the file. The numeric kinds have the same test below.
        if (global_sysinfo_load != 0 && ini_is_secini(no))
            return 0;
        return text_rule(r, no, name, value);
    }
    if (global_sysinfo_load != 0 && ini_is_secini(no))
        return 0;
    if (ini_para_is_double(no)) {
        const ini_para_desc* d = &zvini_alter_array_1[no];
        double x = utl_c_strtod(value, nullptr);
        // Not-a-number is handled first because both comparisons below are false for it and would
        // let it through. Infinities need no case of their own: the bounds catch them.
        if (isnan(x))
            x = slot_load_f64(d->default_value);
        if (x > static_cast<double>(d->max))
            x = static_cast<double>(d->max);
        if (x < static_cast<double>(d->min))
            x = static_cast<double>(d->min);
        store_double(r.rec, no, r.file_mode, x);
        return 0;
    }
    // Levels 0, 1 and 3 are accepted. Another one, such as 2, ends the reading with an error
    // instead of being corrected like other numbers.
    if (no == INI_P_ISOLATION_LEVEL) {
        uint64_t u = 0;
        ini_str_to_uint(value, INI_NUM_AUTO, &u);
        uint32_t u32 = static_cast<uint32_t>(u);
        if (u32 != 0 && u32 != 1 && u32 != 3) {
            aq_fprintf_inner(stderr, "Read ini error: name:%s value:%d\n", name, static_cast<int32_t>(u32));
            return kErrInvalid;
        }
    }
    int32_t v = 0;
    // False means that the line leaves the parameter as it is, so nothing is stored or noted.
    if (integer_value(no, name, value, r.file_mode, r.qpc, &v))
        store_number(r.rec, no, r.file_mode, v);
    return 0;
}

int32_t reader_line(void* ctx, const char* name, const char* value)
{
    return one_line(*static_cast<Reader*>(ctx), name, value);
}

// ---- start-up checks of the configured paths ----

int32_t path_error(const char* name, const char* value)
{
    aq_fprintf_inner(stderr, "Read ini error, name:%s, value:%s\n", name, value);
    return kErrPath;
}

bool dir_exists(const char* p)
{
    // A hook, when set, decides alone. Without one, stat follows symbolic links, so a link to a
    // directory counts as a directory; file_exists works the same way for regular files.
    if (global_cfg_hook.dir_exists != nullptr)
        return global_cfg_hook.dir_exists(p) != 0;
    struct stat st;
    return stat(p, &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(const char* p)
{
    if (global_cfg_hook.file_exists != nullptr)
        return global_cfg_hook.file_exists(p) != 0;
    struct stat st;
    return stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

bool asm_or_dfs(const char* p)
{
    return os_file_path_is_asm(p) || os_file_path_is_dfs(p);
}

// Joins dir, "/" and leaf into the parameter; false when the result passes the slot.
bool join_into(ini_info* rec, int32_t no, const char* dir, const char* leaf)
{
    char buf[2 * INI_READ_PATH_MAX + 16];
    int n = snprintf(buf, sizeof buf, "%s%s%s", dir, "/", leaf);
    // n is the length the whole path would have, so a path that is too long is detected even if
    // buf held only part of it, and the parameter is left unchanged.
    if (n < 0 || static_cast<size_t>(n) > INI_READ_PATH_MAX)
        return false;
    put_text(rec, no, buf);
    return true;
}

// Checks the paths in list order, fills the empty ones that have a default, and returns at the
// first error, which leaves the entries after it unchecked and unfilled.
int32_t check_paths(Reader& r)
{
    static const int32_t all[] = {INI_P_CTL_PATH,  INI_P_CTL_BAK_PATH, INI_P_SYSTEM_PATH, INI_P_CONFIG_PATH,
                                  INI_P_TEMP_PATH, INI_P_BAK_PATH,     INI_P_BCT_PATH};
    static const int32_t sp[] = {INI_P_SYSTEM_PATH, INI_P_CONFIG_PATH, INI_P_TEMP_PATH};
    // An instance in mode 3 (SP) is held to the system, configuration and temporary paths only;
    // the control file, backup and BCT paths are not looked at.
    const int32_t* list = r.qpc == 3 ? sp : all;
    size_t n = r.qpc == 3 ? 3 : 7;
    ini_info* rec = r.rec;
    char sys[INI_READ_PATH_MAX + 1];
    // Read before the loop because the defaults of the backup and BCT paths are built from it.
    get_text(rec, INI_P_SYSTEM_PATH, sys, sizeof sys);
    for (size_t i = 0; i < n; i++) {
        int32_t no = list[i];
        const char* name = ini_get_para_name(no);
        char p[INI_READ_PATH_MAX + 1];
        get_text(rec, no, p, sizeof p);
        if (no == INI_P_CTL_PATH) {
            // The control file must exist as a regular file unless its path is of a kind that
            // asm_or_dfs recognises. The argument 1 below makes the temporary-directory test look
            // at the directory that holds the file.
            if (!asm_or_dfs(p) && !file_exists(p))
                return path_error(name, p);
            if (ini_path_is_os_tmpdir(p, 1))
                return path_error(name, p);
            continue;
        }
        if (no == INI_P_BCT_PATH) {
            // An unset path, or the literal text "(null)", becomes the system path. Its existence
            // is not tested here, only its place outside the temporary directories.
            if (p[0] == '\0' || utl_ascii_casecmp(p, "(null)") == 0) {
                put_text(rec, no, sys);
                get_text(rec, no, p, sizeof p);
            }
            if (ini_path_is_os_tmpdir(p, 0))
                return path_error(name, p);
            continue;
        }
        if (p[0] == '\0' && (no == INI_P_BAK_PATH || no == INI_P_CTL_BAK_PATH)) {
            // With the system path "/data/DB" the defaults are "/data/DB/bak" and
            // "/data/DB/ctl_bak".
            if (!join_into(rec, no, sys, no == INI_P_BAK_PATH ? "bak" : "ctl_bak")) {
                // The joined path does not fit: refuse it rather than keep a cut one.
                char joined[2 * INI_READ_PATH_MAX + 16];
                snprintf(joined, sizeof joined, "%s/%s", sys, no == INI_P_BAK_PATH ? "bak" : "ctl_bak");
                return path_error(name, joined);
            }
            get_text(rec, no, p, sizeof p);
        }
        if (asm_or_dfs(p) || dir_exists(p)) {
            if (ini_path_is_os_tmpdir(p, 0))
                return path_error(name, p);
            continue;
        }
        // A missing backup directory gives a warning and the start goes on; for the system,
        // configuration and temporary paths a missing directory is an error.
        if (no == INI_P_BAK_PATH || no == INI_P_CTL_BAK_PATH) {
            if (ini_path_is_os_tmpdir(p, 0))
                return path_error(name, p);
            aq_fprintf_inner(stderr,
                             no == INI_P_BAK_PATH
                                 ? "Read ini warning, default backup path [%s] does not exist. \n"
                                 : "Read ini warning, default zv.ctl backup path [%s] does not exist. \n",
                             p);
            continue;
        }
        return path_error(name, p);
    }
    return 0;
}

// Brings related sizes into order: a block is no larger than its buffer, and the global size must
// exceed one buffer. Values from the file are overwritten without a message.
void adjust_buffers(ini_info* rec)
{
    struct Trio {
        int32_t blk, buf, global;
        uint32_t floor;
    };
    static const Trio trios[] = {{INI_P_HJ_BLK_SIZE, INI_P_HJ_BUF_SIZE, INI_P_HJ_BUF_GLOBAL_SIZE, 500},
                                 {INI_P_HAGR_BLK_SIZE, INI_P_HAGR_BUF_SIZE, INI_P_HAGR_BUF_GLOBAL_SIZE, 500}};
    for (const Trio& t : trios) {
        uint32_t buf = static_cast<uint32_t>(get_i32(rec, t.buf));
        if (static_cast<uint32_t>(get_i32(rec, t.blk)) > buf)
            put_i32(rec, t.blk, static_cast<int32_t>(buf));
        if (static_cast<uint32_t>(get_i32(rec, t.global)) <= buf) {
            // Doubled in 64 bits to avoid a wrap before the floor is applied. A buffer of 200 with
            // a global size of 100 gives 400, raised to 500; a buffer of 1000 with a global size
            // of 1000 gives 2000.
            uint64_t twice = 2ull * buf;
            put_i32(rec, t.global, static_cast<int32_t>(twice < t.floor ? t.floor : twice));
        }
    }
    if (static_cast<uint32_t>(get_i32(rec, INI_P_MAX_BUFFER)) <
        static_cast<uint32_t>(get_i32(rec, INI_P_BUFFER)))
        put_i32(rec, INI_P_MAX_BUFFER, get_i32(rec, INI_P_BUFFER));
    uint32_t sort = static_cast<uint32_t>(get_i32(rec, INI_P_SORT_BUF_SIZE));
    // The same rule as for the hash buffers, with a floor of 100: a sort buffer of 20 whose global
    // size is not larger gets 100, one of 300 gets 600.
    if (static_cast<uint32_t>(get_i32(rec, INI_P_SORT_BUF_GLOBAL_SIZE)) <= sort) {
        uint64_t twice = 2ull * sort;
        put_i32(rec, INI_P_SORT_BUF_GLOBAL_SIZE, static_cast<int32_t>(twice < 100 ? 100 : twice));
    }
    if (static_cast<uint32_t>(get_i32(rec, INI_P_SORT_BLK_SIZE)) > sort)
        put_i32(rec, INI_P_SORT_BLK_SIZE, static_cast<int32_t>(sort));
}

void adjust_optimizer(ini_info* rec)
{
    int32_t olap = get_i32(rec, INI_P_OLAP_FLAG);
    void* equ = slot_of(rec, INI_P_SEL_RATE_EQU);
    // A rate closer to zero than 1e-8 counts as not configured and gets a default that depends on
    // OLAP_FLAG; other rates stay as given.
    if (fabs(slot_load_f64(equ)) < 1e-8)
        slot_store_f64(equ, olap == 1 ? 0.2 : 0.025);
    void* single = slot_of(rec, INI_P_SEL_RATE_SINGLE);
    if (fabs(slot_load_f64(single)) < 1e-8)
        slot_store_f64(single, olap == 1 ? 0.38 : 0.05);
    uint32_t scan = static_cast<uint32_t>(get_i32(rec, INI_P_SCAN_CPU));
    // The lookup cost is at least the scan cost and at least a floor. A scan cost of 3000 gives
    // 3000 with flag 2 and 8333 with flag 0. A configured lookup cost is overwritten in both cases
    // and survives only with other flag values.
    if (olap == 2)
        put_i32(rec, INI_P_LKUP_CPU, static_cast<int32_t>(scan > 2500 ? scan : 2500));
    else if (olap == 0)
        put_i32(rec, INI_P_LKUP_CPU, static_cast<int32_t>(scan > 8333 ? scan : 8333));
}

void adjust_modes(ini_info* rec, int32_t qpc)
{
    uint32_t stack = static_cast<uint32_t>(get_i32(rec, INI_P_WORK_THRD_STACK_SIZE));
    uint32_t reserve = static_cast<uint32_t>(get_i32(rec, INI_P_WORK_THRD_RESERVE_SIZE));
    // The reserve may take at most half the stack. A stack of 1024 with a reserve of 800 is cut to
    // 512, and the check size becomes (1024 - 512) * 1024 = 524288.
    if (reserve > stack / 2) {
        reserve = stack / 2;
        put_i32(rec, INI_P_WORK_THRD_RESERVE_SIZE, static_cast<int32_t>(reserve));
    }
    rec->stack_check_size = (stack - reserve) * 1024u;

    int32_t compat = get_i32(rec, INI_P_COMPATIBLE_MODE);
    // Compatible mode 1 imposes these settings over whatever the file says. In the subquery flag
    // only the bit of value 16 is cleared; its other bits are kept.
    if (compat == 1) {
        put_i32(rec, INI_P_DROP_CASCADE_VIEW, 1);
        put_i32(rec, INI_P_ENABLE_DIST_VIEW_UPDATE, 1);
        put_i32(rec, INI_P_COUNT_64BIT, 0);
        put_i32(rec, INI_P_SLCT_ERR_PROCESS_FLAG, 0);
        put_i32(rec, INI_P_VIEW_PULLUP_FLAG, 0);
        put_i32(rec, INI_P_ENABLE_RQ_TO_INV, 0);
        put_i32(rec, INI_P_SUBQ_CVT_SPL_FLAG, get_i32(rec, INI_P_SUBQ_CVT_SPL_FLAG) & ~(1 << 4));
        put_i32(rec, INI_P_NUMBER_MODE, 0);
    } else if (compat == 3 && get_i32(rec, INI_P_MS_PARSE_PERMIT) == 0) {
        put_i32(rec, INI_P_MS_PARSE_PERMIT, 2);
    }
    int32_t phc = get_i32(rec, INI_P_PHC_MODE_ENFORCE);
    // Bits 1, 2 and 3 switch index, hash and merge join: 6 turns index and hash join on and merge
    // join off. With 0 or with all four bits set, the three join switches keep their own settings.
    if (phc != 0 && phc != 15) {
        put_i32(rec, INI_P_ENABLE_INDEX_JOIN, (phc >> 1) & 1);
        put_i32(rec, INI_P_ENABLE_HASH_JOIN, (phc >> 2) & 1);
        put_i32(rec, INI_P_ENABLE_MERGE_JOIN, (phc >> 3) & 1);
    }
    if (qpc == 0) {
        if (get_i32(rec, INI_P_DDL_AUTO_COMMIT) == 0)
            put_i32(rec, INI_P_ID_RECYCLE_FLAG, 0);
        // Lowers the bound in the shared table as well as the value, so that later range checks
        // outside a cluster also refuse 2.
        zvini_alter_array_1[INI_P_BDTA_PACKAGE_COMPRESS].max = 1;
        if (get_i32(rec, INI_P_BDTA_PACKAGE_COMPRESS) == 2)
            put_i32(rec, INI_P_BDTA_PACKAGE_COMPRESS, 1);
    } else {
        put_i32(rec, INI_P_DDL_AUTO_COMMIT, 1);
    }
    // Clears the bit of value 2 in both cluster and single mode and leaves the other bits.
    put_i32(rec, INI_P_STHD_FLAG, get_i32(rec, INI_P_STHD_FLAG) & ~2);
}

// Finishes a start-up read of the record in force. The adjustments run even when a line or a path
// failed, and the first error is the one returned: a path error counts only if the lines gave
// none.
int32_t after_lines_global(Reader& r, int32_t code)
{
    ini_info* rec = r.rec;
    int32_t pc = check_paths(r);
    if (code == 0)
        code = pc;
    adjust_buffers(rec);
    adjust_optimizer(rec);
    char trace[INI_READ_PATH_MAX + 1];
    get_text(rec, INI_P_TRACE_PATH, trace, sizeof trace);
    // Tested only now, since a TRACE_PATH line may have replaced the default; an unset or missing
    // directory is not an error but selects the default trace path.
    if (trace[0] == '\0' || !dir_exists(trace))
        ini_set_trace_default_path();
    adjust_modes(rec, r.qpc);
    // Both values must be stored before the parallel policy is adjusted below, because that step
    // looks at MPP_FILE_INI and at the QPC mode in force.
    ini_set_value(INI_P_MPP_FILE_INI, get_i32(rec, INI_P_MPP_INI));
    ini_set_value(INI_P_QPC_MODE, r.qpc);
    int16_t nb = 0, rb = 0, me = 0;
    uint32_t hp = 0;
    ini_get_old_rowid_info(&nb, &rb, &hp, &me);
    ini_adjust_parallel_policy_value(rec);
    return code;
}

// Clears all five entries of the shared HA check slot: the defaults only reset the first.
void clear_ha_slot(ini_info* rec)
{
    unsigned char* slot = static_cast<unsigned char*>(slot_of(rec, INI_P_HA_INST_CHECK_IP));
    uint32_t width = slot_width(INI_P_HA_INST_CHECK_IP);
    // The width test keeps the loop inside the slot even when the table row gives it room for
    // fewer entries.
    for (uint32_t e = 0; e < INI_HA_IP_ENTRIES && (e + 1) * INI_HA_IP_ENTRY <= width; e++)
        text_clear(slot + e * INI_HA_IP_ENTRY, INI_HA_IP_ENTRY - 1);
}

} // namespace

namespace rvi::params {

// Reads a regular file into a terminated heap buffer that the caller frees. On failure the image
// is null and the size 0. The caller chooses both the size limit and the code returned when the
// file exceeds it.
int32_t read_file_image(const char* path, uint64_t limit, int32_t limit_code, char** image, uint32_t* size)
{
    *image = nullptr;
    *size = 0;
    // Opened without waiting: a path naming a pipe would otherwise block until a writer
    // came, before the check below refuses it.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    // The type is tested on the open descriptor, not on the path, so the file examined is the file
    // that is read.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            close(fd);
        return kErrOpen;
    }
    FILE* f = fdopen(fd, "rb");
    // Once fdopen succeeds, the stream owns the descriptor and fclose closes it; until then it has
    // to be closed directly.
    if (f == nullptr) {
        close(fd);
        return kErrOpen;
    }
    uint64_t n = static_cast<uint64_t>(st.st_size);
    int32_t rc = 0;
    char* buf = nullptr;
    // The limit is tested before the allocation, so an oversized file costs no memory. Later
    // failures fall through to the common fclose.
    if (n == 0)
        rc = kErrEmpty;
    else if (n > limit)
        rc = limit_code;
    else if ((buf = static_cast<char*>(malloc(n + 1))) == nullptr)
        rc = kErrNoMem;
    if (rc == 0) {
        // The file may shrink meanwhile: only what was read counts.
        *size = static_cast<uint32_t>(fread(buf, 1, n, f));
        buf[*size] = '\0';
        *image = buf;
    }
    fclose(f);
    return rc;
}

// Hands each decoded line to fn in file order and stops at the first nonzero code, which it
// returns; empty and undecodable lines are skipped. name and value are overwritten by the next
// line, so fn must copy what it keeps.
int32_t each_name_value_line(const char* image, uint32_t size, LineFn fn, void* ctx)
{
    // One block serves as three buffers, for the line, the name and the value, so a single free
    // releases them.
    char* line = static_cast<char*>(malloc(3 * INI_LINE_BUF));
    if (line == nullptr)
        return kErrNoMem;
    char* name = line + INI_LINE_BUF;
    char* value = name + INI_LINE_BUF;
    int32_t code = 0;
    uint32_t off = 0;
    while (off < size && code == 0) {
        uint32_t left = size - off;
        uint32_t next = size;
        ini_read_line(image, off, line, left < INI_LINE_MAX ? left : INI_LINE_MAX, &next, size);
        // Guarantees that the loop ends: if the line reader did not move forward, the rest of the
        // image is given up.
        off = next > off ? next : size;
        if (ini_is_empty_line(line) || !ini_decode_line(line, name, value))
            continue;
        code = fn(ctx, name, value);
    }
    free(line);
    return code;
}

void set_os_release_for_test(ReleaseFn fn)
{
    g_release = fn;
}

bool os_release_below(const char* a, const char* b)
{
    // Dotted numbers compare as numbers ("10.1" is above "2.6"); anything after the
    // digits of a part is ignored.
    for (int part = 0; part < 3; part++) {
        // The end pointer is written back into a, which then stands behind the digits. A part
        // without digits counts as 0.
        unsigned long x = strtoul(a, const_cast<char**>(&a), 10);
        unsigned long y = strtoul(b, const_cast<char**>(&b), 10);
        if (x != y)
            return x < y;
        // Steps over a dot. Another character ends the text, so the parts after it count as 0: in
        // "6.1-rc2" the third part is 0. "2.6.32-x" against "2.6.0" is decided by 32 over 0 in the
        // third part, so it is not below.
        a = strchr(a, '.') != nullptr && *a == '.' ? a + 1 : a + strlen(a);
        b = strchr(b, '.') != nullptr && *b == '.' ? b + 1 : b + strlen(b);
    }
    return false;
}

void reset_read_state_for_test()
{
    ini_set_infile_value();
    ini_get_exclude_db_name_deinit();
    g_release = nullptr;
}

} // namespace rvi::params

extern "C" {

// Undoes add_infile for the parameters noted so far and empties the array. A read calls it before
// its first line, so afterwards the array describes the latest read alone.
void ini_set_infile_value(void)
{
    for (uint32_t i = 0; i < infile_num && i < INI_INFILE_MAX; i++) {
        int32_t no = static_cast<int32_t>(infile_arr[i]);
        // Back to the row's own write mode: a row written always stays so.
        zvini_alter_array_1[no].write_mode = table_write_mode(no);
    }
    infile_num = 0;
}

void ini_get_ini_path(char* buf)
{
    if (buf == nullptr)
        return;
    // buf must have INI_READ_PATH_MAX + 1 bytes; the function has no way to check that.
    size_t n = strnlen(global_ini_info.ini_path, INI_READ_PATH_MAX);
    memcpy(buf, global_ini_info.ini_path, n);
    buf[n] = '\0';
}

// Fills rec in layers: defaults first, then the file's directory, then the lines, then derived
// values, so a key absent from the file keeps its default. The earlier contents go at the start,
// so after a failed read rec holds defaults and whatever was applied, not the old values.
int32_t ini_read_info_for_posix_low(exec_env* env, const char* path, ini_info* rec, int32_t file_mode,
                                    int32_t qpc_mode)
{
    if (rec == nullptr || path == nullptr)
        return kErrOpen;
    release_long_texts(rec); // the lists of an earlier read go: each read starts anew
    ini_set_default_value_low(rec, qpc_mode);
    clear_ha_slot(rec);
    rec->load_htable_joined[0] = '\0';
    ini_set_infile_value();

    // Tested before the path is copied into the record's ini_path below.
    size_t plen = strnlen(path, INI_READ_PATH_MAX + 1);
    if (plen > INI_READ_PATH_MAX) {
        zverr_stk_push(env, kErrPathLong, kReaderName);
        return kErrPathLong;
    }
    char dir[INI_READ_PATH_MAX + 1];
    int32_t rc = utl_path_get_dir(path, dir, sizeof dir);
    if (rc != 0) {
        zverr_stk_push(env, rc, kReaderName);
        return rc;
    }
    // The file's own directory is the configuration path unless a CONFIG_PATH or CTL_PATH line
    // replaces it, which is why it is stored before the lines are read.
    if (utl_ascii_casecmp(dir, path) != 0)
        put_text(rec, INI_P_CONFIG_PATH, dir);
    memcpy(rec->ini_path, path, plen);
    rec->ini_path[plen] = '\0';

    char* image = nullptr;
    uint32_t size = 0;
    // The size is kept in 32 bits and one more byte is needed for the terminator, hence the limit;
    // a larger file is reported with the memory code.
    rc = read_file_image(path, UINT32_MAX - 1, kErrNoMem, &image, &size);
    if (rc == kErrOpen) {
        aq_fprintf_inner(stderr, "open ini file %s failed!\n", path);
        elog_report_ex(ELOG_WARNING, "open ini file %s failed!\n", path);
    } else if (rc == kErrEmpty) {
        aq_fprintf_inner(stderr, "ini file %s is empty!\n", path);
        elog_report_ex(ELOG_WARNING, "ini file %s is empty!\n", path);
    }
    if (rc != 0) {
        zverr_stk_push(env, rc, kReaderName);
        return rc;
    }
    Reader r{env, rec, file_mode, qpc_mode, rec == &global_ini_info};
    int32_t code = each_name_value_line(image, size, reader_line, &r);
    free(image);
    // No line handler returns this code, so it means that the line buffers could not be allocated
    // and no line was applied. Other codes go on to the steps below.
    if (code == kErrNoMem) {
        zverr_stk_push(env, code, kReaderName);
        return code;
    }

    // A threshold of 0 asks for a derived one. This waits for the end of the lines because the
    // derivation takes rec as its input.
    if (get_i32(rec, INI_P_SMALL_TABLE_THRESHOLD) == 0)
        put_i32(rec, INI_P_SMALL_TABLE_THRESHOLD, static_cast<int32_t>(derived_small_table_threshold(rec)));
    // Path checks and start-up adjustments belong to a start-up read of the record in force; a
    // read into another record or in another file mode ends here.
    if (!r.global || file_mode != 0)
        return code;
    return after_lines_global(r, code);
}

int32_t ini_read_info_for_posix(exec_env* env, const char* path, ini_info* rec, int32_t file_mode,
                                int32_t qpc_mode)
{
    int32_t rc = ini_read_info_for_posix_low(env, path, rec, file_mode, qpc_mode);
    // A failed read does not leave an exclusion list behind, even if an EXCLUDE_DB_NAME line had
    // built one before the error.
    if (rc < 0)
        ini_get_exclude_db_name_deinit();
    return rc;
}

int32_t ini_read_info_low(exec_env* env, const char* path)
{
    // Must come before the memset, which would wipe the pointers to the heap texts and lists and
    // so leak them.
    release_long_texts(&global_ini_info);
    memset(&global_ini_info, 0, sizeof global_ini_info);
    ini_mutex_create();
    ini_set_default_value(&default_ini_info);
    return ini_read_info_for_posix(env, path, &global_ini_info, 0, 0);
}

// Answers 1 when the path lies under /tmp, /var/tmp or the directory named by TMPDIR, after a
// symbolic link in it is resolved. A null or empty path, or one without a slash, gives 0. With
// is_file set the last component is dropped, so "/tmp/zv.ctl" is judged as "/tmp".
int32_t ini_path_is_os_tmpdir(const char* path, int32_t is_file)
{
    if (path == nullptr || path[0] == '\0' || strchr(path, '/') == nullptr)
        return 0;
    char cur[PATH_MAX + 1];
    size_t n = strnlen(path, PATH_MAX);
    memcpy(cur, path, n);
    cur[n] = '\0';
    if (is_file) {
        char* slash = strrchr(cur, '/');
        *slash = '\0';
    }
    n = strlen(cur);
    while (n > 1 && cur[n - 1] == '/')
        cur[--n] = '\0';
    // Walk towards the root; the first prefix that is a symbolic link is resolved and the
    // cut components are put back behind it.
    char rest[PATH_MAX + 1] = "";
    char resolved[PATH_MAX + 1];
    char work[PATH_MAX + 1];
    memcpy(work, cur, n + 1);
    // With "/data" a link to "/tmp", "/data/x/f" is cut to "/data/x" and then "/data" while rest
    // grows to "/f" and "/x/f"; the link resolves and cur becomes "/tmp/x/f". Components that do
    // not exist yet fail lstat and are cut like the others.
    while (work[0] != '\0') {
        struct stat st;
        if (lstat(work, &st) == 0 && S_ISLNK(st.st_mode)) {
            // If the link cannot be resolved, or the joined path would be too long, cur keeps the
            // path as written and is tested in that form.
            if (realpath(work, resolved) != nullptr) {
                size_t rl = strlen(resolved), tl = strlen(rest);
                if (rl + tl <= PATH_MAX) {
                    memcpy(cur, resolved, rl);
                    memcpy(cur + rl, rest, tl + 1);
                }
            }
            break;
        }
        char* slash = strrchr(work, '/');
        if (slash == nullptr)
            break;
        size_t tl = strlen(rest), cl = strlen(slash);
        if (tl + cl > PATH_MAX)
            break;
        // Puts the cut component in front of rest: the old text moves up with its terminator, and
        // memmove is needed because the two ranges overlap.
        memmove(rest + cl, rest, tl + 1);
        memcpy(rest, slash, cl);
        *slash = '\0';
    }
    if (under_dir(cur, "/tmp") || under_dir(cur, "/var/tmp"))
        return 1;
    const char* tmp = getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] != '\0' && under_dir(cur, tmp))
        return 1;
    return 0;
}

// Adds a copy of name at the front of the list, whereas push_tail adds at the end. Without memory
// the name is dropped and the caller is not told.
void ini_load_htab_insert(const char* name, ini_info* rec)
{
    if (name == nullptr || rec == nullptr)
        return;
    size_t len = strlen(name);
    auto* node = static_cast<ini_load_node*>(calloc(1, sizeof(ini_load_node)));
    char* copy = static_cast<char*>(malloc(len + 1));
    if (node == nullptr || copy == nullptr) {
        free(node);
        free(copy);
        return;
    }
    memcpy(copy, name, len + 1);
    node->name = copy;
    ini_load_list* l = &rec->load_htable_list;
    node->next = l->first;
    if (l->first != nullptr)
        l->first->prev = node;
    else
        l->last = node;
    l->first = node;
    l->count++;
}

void ini_load_htab_destroy(ini_info* rec)
{
    if (rec != nullptr)
        free_list(&rec->load_htable_list);
}

void ini_file_name_convert_lst_destroy(ini_load_list* list)
{
    if (list != nullptr)
        free_list(list);
}

// Splits "old,new,old,new" texts into names and appends them to the list. A failure while
// splitting empties the whole list, including names that earlier calls put there; a failure of the
// checks before it leaves the list alone.
int32_t ini_file_name_convert_insert(exec_env* env, const char* text, ini_load_list* list)
{
    static const char* const kName = "ini_file_name_convert_insert";
    if (text == nullptr || list == nullptr)
        return kErrInvalid;
    size_t len = strlen(text);
    if (len > 0 && text[len - 1] == ',') {
        zverr_stk_push(env, kErrInvalid, kName);
        return kErrInvalid;
    }
    size_t commas = 0;
    for (size_t i = 0; i < len; i++)
        commas += text[i] == ',';
    // Names come in pairs, and an even number of names has an odd number of commas: "a,b" has one
    // and passes, "a,b,c" has two and is refused. An empty text has none and is refused too.
    if (commas % 2 == 0) {
        zverr_stk_push(env, kErrPairs, kName);
        return kErrPairs;
    }
    const char* p = text;
    while (true) {
        const char* comma = strchr(p, ',');
        const char* end = comma != nullptr ? comma : p + strlen(p);
        while (p < end && is_blank_cr_lf(*p))
            p++;
        // Trailing blanks are cut only from a name that a comma follows; the last name is taken up
        // to the end of the text.
        if (comma != nullptr)
            while (end > p && is_blank_cr_lf(end[-1]))
                end--;
        size_t n = static_cast<size_t>(end - p);
        if (n > INI_NAME_ELEM_MAX || !push_tail(list, p, n)) {
            free_list(list);
            return kErrInvalid;
        }
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
    return 0;
}

// Checks a new text by length before it is accepted; null counts as empty. These bounds are
// separate from those of text_rule: an instance name may have 16 characters here but 128 in the
// file.
int32_t ini_str_para_is_valid(exec_env* env, int32_t no, const char* text)
{
    if (text == nullptr)
        text = "";
    size_t len = strlen(text);
    size_t lo = 0, hi = SIZE_MAX;
    switch (no) {
    case INI_P_INSTANCE_NAME:
        lo = 1;
        hi = 16;
        break;
    case INI_P_LOG_FILE_POSTFIX_NAME:
        lo = 1;
        hi = 10;
        break;
    case INI_P_LDAP_HOST:
    case INI_P_COMM_ENCRYPT_NAME:
    case INI_P_SQL_TRACE_MASK:
    case INI_P_SVR_LOG_FILE_PATH:
    case INI_P_AUTH_ENCRYPT_NAME:
    case INI_P_TRC_LOG_MODULE:
    case INI_P_IPV6_ZID:
    case INI_P_SQLTUNE_CATEGORY:
        hi = 128;
        break;
    case INI_P_SVR_LOG_NAME:
    case INI_P_TRACE_PATH:
        hi = 256;
        break;
    case INI_P_RS_CACHE_TABLES:
    case INI_P_LOAD_TABLE:
    case INI_P_LOAD_HTABLE:
    case INI_P_CLT_CACHE_TABLES:
    case INI_P_ALLOWED_CLIENT_VERSIONS:
        hi = 512;
        break;
    case INI_P_DB_FILE_NAME_CONVERT:
        hi = 2048;
        break;
    case INI_P_PESUDO_TRXID_NAME:
    case INI_P_PESUDO_PHYROWID_NAME:
    case INI_P_EXCLUDE_DB_NAME:
    case INI_P_EXCLUDE_RESERVED_WORDS:
        hi = 32767;
        break;
    default:
        break;
    }
    // A line feed is refused because the file holds one NAME = value pair per line, and the
    // remainder would be read as a line of its own.
    if (strchr(text, '\n') != nullptr || len < lo || len > hi) {
        zverr_stk_push(env, kErrStrPara, "ini_str_para_is_valid");
        return kErrStrPara;
    }
    return 0;
}

int32_t ini_check_value(int32_t no, double value)
{
    // An unknown number gives 0 without a message, unlike a value outside the range, which is
    // logged. Not-a-number fails both comparisons below and counts as out of range.
    if (no < 0 || no >= INI_PARA_COUNT)
        return 0;
    const ini_para_desc* d = &zvini_alter_array_1[no];
    if (value >= static_cast<double>(d->min) && value <= static_cast<double>(d->max))
        return 1;
    elog_warn_report(79, 0, "INI[%s]'s value(%f) is out of range(%d - %d)", d->name, value, d->min,
                     static_cast<int32_t>(d->max));
    return 0;
}

// Returns 1 when the page is accepted, which includes a page that is null, too short for the
// checksum field or not checked because DFS is configured, and 0 when a mismatch counts.
int32_t ini_check_code(const void* page, uint32_t page_size)
{
    if (page == nullptr || page_size < 28)
        return 1;
    if (ini_get_value(nullptr, INI_P_DFS_INI) != 0)
        return 1;
    const unsigned char* p = static_cast<const unsigned char*>(page);
    uint32_t stored;
    // Copied byte by byte because the page pointer need not be aligned. A stored checksum of 0 is
    // accepted without computing one.
    memcpy(&stored, p + 24, 4);
    if (stored == 0 || stored == os_file_gen_page_checksum(page, 1, page_size))
        return 1;
    // Above this version a mismatch is refused; at or below it the mismatch is logged and the page
    // is accepted.
    if (os_asm_sys_ver_get() > 0x3000)
        return 0;
    uint16_t w2;
    uint32_t w4;
    memcpy(&w2, p + 2, 2);
    memcpy(&w4, p + 4, 4);
    // A foreign checksum is kept for servers moved between versions.
    elog_report_ex(
        ELOG_INFO,
        "ini_check_code ctl page(%d, %d, %d) failed, maybe zvserver degrade & upgrade, ignore error\n", 0,
        static_cast<int32_t>(w2), static_cast<int32_t>(w4));
    return 1;
}

void ini_dynamic_version_inc(void*) {}

} // extern "C"
