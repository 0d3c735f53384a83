/* Derived parameter lists, file comparison, MPP check message, switches and tear-down. */
#include "params/ini_aux.h"

#include "params/ini_mail.h"
#include "util/ascii.h"
#include "util/c_num.h"

#include "containers/zvstr.h"
#include "errlog/elog.h"
#include "os/storage.h"
#include "params/cfg_hook.h"
#include "params/ini_comp.h"
#include "params/ini_line.h"
#include "params/ini_read.h"
#include "params/ini_sess.h"
#include "params/ini_slot.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/version.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
// Keeps small pieces of process-wide state derived from configuration values and answers questions
// about the parameter table. Texts are parsed into a linked list of database names or into watched
// error codes. Two parameter files are compared by reading each into an array indexed by parameter
// number and then walking both arrays together. The tear-down functions release texts under the
// parameter lock and then free the lock itself, so nothing may use the parameters after them. The
// rest reads switches from the global record and packs a table of parameters into a message.
ini_exclude_db_list global_exclude_db_name = {0, nullptr, nullptr};
int32_t global_ex_dbname_inited = 0;
uint32_t global_dbg_show_info[4] = {0, 0, 0, 0};
uint16_t ini_rac_forbid_count = 0;
const uint32_t* ini_rac_forbid_arr = nullptr;

// The order of the rows is the order of the entries in the message of ini_get_mpp_check_build_msg,
// so moving, adding or removing a row changes that message.
ini_mpp_check mpp_zvini_check_arr[INI_MPP_CHECK_CNT] = {
    {INI_P_LENGTH_IN_CHAR, 0, -9517},
    {INI_P_PARALLEL_POLICY, 0, -9518},
    {INI_P_USE_NEW_HASH, 0, -8278},
    {INI_P_COMPRESS_MODE, 0, -9533},
    {INI_P_LIST_TABLE, 0, -9528},
    {INI_P_LIST_TABLE_BRANCH, 0, -9528},
    {INI_P_LIST_TABLE_NON_BRANCH, 0, -9528},
    {INI_P_COMPATIBLE_MODE, 0, -9529},
    {INI_P_COUNT_64BIT, 0, -9530},
    {INI_P_BLANK_PAD_MODE, 0, -9531},
    {INI_P_ALTER_TABLE_OPT, 0, -9532},
    {INI_P_DECIMAL_FIX_STORAGE, 0, -9535},
    {INI_P_ENABLE_HUGE_SECIND, 0, -9536},
    {INI_P_PK_WITH_CLUSTER, 0, -9537},
    {INI_P_DATETIME_FMT_MODE, 0, -9538},
    {INI_P_SLCT_ERR_PROCESS_FLAG, 0, -9539},
    {INI_P_FORCE_CERTIFICATE_ENCRYPTION, 0, -9540},
    {INI_P_CAST_VARCHAR_MODE, 0, -9541},
    {INI_P_SPACE_COMPARE_MODE, 0, -9543},
    {INI_P_JSON_MODE, 0, -9542},
    {INI_P_CHAR_FIX_STORAGE, 0, -9544},
    {INI_P_MPP_MOTION_SYNC, 0, -3836},
    {INI_P_BDTA_SIZE, 0, 0},
    {INI_P_USE_PLN_POOL, 0, 0},
    {INI_P_MAX_SESSION_STATEMENT, 0, 0},
    {INI_P_MAX_EP_SITES, 0, 0},
    {INI_P_QPC_SYNC_STEP, 0, 0},
    {INI_P_QPC_SYNC_TOTAL, 0, 0},
    {INI_P_STMT_XBOX_REUSE, 0, 0},
    {INI_P_HUGE_ENABLE_DEL_UPD, 0, 0},
    {INI_P_ENABLE_INJECT_HINT, 0, 0},
    {INI_P_ENABLE_FLASHBACK, 0, 0},
    {INI_P_UNDO_RETENTION, 1, 0},
    {INI_P_ALLOWED_CLIENT_VERSIONS, 2, -9545},
    {INI_P_SELECT_LOCK_MODE, 0, 0},
    {INI_P_ENABLE_CS_CVT, 0, -9546},
    {INI_P_HFI_HP_MODE, 0, -9547},
    {INI_P_NUMBER_MODE, 0, 0},
    {INI_P_VIEW_ACCESS_MODE, 0, -9548},
    {INI_P_TRUNC_CHECK_MODE, 0, 0},
    {INI_P_PL_SQL_STRIP, 0, 0},
    {INI_P_ENABLE_RLS, 0, 0},
    {INI_P_FLOAT_MODE, 0, 0},
    {INI_P_CTI_SCORE_MODE, 0, -6856},
    {INI_P_CAST_CLOB_MODE, 0, -9549},
    {INI_P_BINDDATA_COLTYPE, 0, -9550},
    {INI_P_WM_CONCAT_LOB, 0, 0},
    {INI_P_VIEW_AUTHID_CHECK, 0, -9551},
    {INI_P_ENET_MODE, 0, 0},
    {INI_P_CALC_AS_DECIMAL, 0, 0},
    {INI_P_RECYCLEBIN, 0, 0},
};
}

namespace {
using namespace rvi::params;

constexpr int32_t kErrUndefined = -2;
constexpr int32_t kErrNoMem = -503;
constexpr int32_t kErrBadValue = -843;
constexpr int32_t kErrProcParam = -3503;
constexpr int32_t kErrTooBig = -7119;
constexpr int32_t kErrIniPath = -8078;
// Positive, unlike the error codes above, so a caller that tests only for a negative result does
// not notice the refusal.
constexpr int32_t kHaRefused = 100;
constexpr int32_t kDiffFirst = 86;
constexpr int32_t kDiffLast = 268;

// node_bits doubles as the mark for "not computed yet": it is -1 until ini_get_old_rowid_info has
// filled the other fields, and is set last.
struct RowidCache {
    int16_t node_bits = -1;
    int16_t row_bits = 0;
    uint32_t max_hpno = 0;
    int16_t max_epno = 0;
};
RowidCache g_rowid;

unsigned char* ha_slot(ini_info* rec)
{
    return rec->slots + zvini_alter_array_1[INI_P_HA_INST_CHECK_IP].value_offset;
}

// Counts the whole entries that fit in the parameter's slot, with INI_HA_IP_ENTRIES as the upper
// limit; the division drops a partial entry at the end.
uint32_t ha_entries()
{
    uint32_t n = slot_width(INI_P_HA_INST_CHECK_IP) / INI_HA_IP_ENTRY;
    return n < INI_HA_IP_ENTRIES ? n : INI_HA_IP_ENTRIES;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void diff_default_text(ini_diff_entry* e, int32_t no)
{
    char buf[64];
    if (ini_para_is_double(no))
        utl_c_snprintf(buf, sizeof buf, "%.6f", slot_load_f64(zvini_alter_array_1[no].default_value));
    else
        snprintf(buf, sizeof buf, "%u",
                 static_cast<uint32_t>(slot_load_i32(zvini_alter_array_1[no].default_value)));
    memset(e->text, 0, sizeof e->text);
    memcpy(e->text, buf, strnlen(buf, INI_DIFF_TEXT - 1));
}

// Looks at the last dot only and ignores letter case: zv.INI passes, zv.ini.bak does not.
bool ends_in_ini(const char* path)
{
    const char* dot = strrchr(path, '.');
    return dot != nullptr && utl_ascii_casecmp(dot, ".ini") == 0;
}

// Writes the low byte first whatever the processor's byte order: 0x1234 is stored as 34 12.
void put_u16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// One line of a compared file: a concerned parameter keeps its value's first 15 characters.
int32_t diff_line(void* ctx, const char* name, const char* value)
{
    int32_t no = ini_get_zvini_array_index(name);
    if (no < 0 || !ini_diff_ini_concerned(no))
        return 0;
    // A later line for the same parameter overwrites both text and state of the earlier one.
    ini_diff_entry& e = static_cast<ini_diff_info*>(ctx)->entries[no];
    size_t n = strlen(value);
    memset(e.text, 0, sizeof e.text);
    memcpy(e.text, value, n < INI_DIFF_TEXT - 1 ? n : INI_DIFF_TEXT - 1);
    // State 1 means that the whole value is held, 2 that the text is only its beginning. With 15
    // kept characters, a value of 15 gives 1 and one of 16 gives 2; ini_diff_ini_file then prints
    // empty parentheses instead of a cut value.
    e.state = n < INI_DIFF_TEXT ? 1 : 2;
    return 0;
}

} // namespace

namespace rvi::params {
void reset_aux_state_for_test()
{
    ini_get_exclude_db_name_deinit();
    global_ex_dbname_inited = 0;
    // Puts node_bits back to -1, so the next ini_get_old_rowid_info computes from the current
    // parameters.
    g_rowid = RowidCache{};
    memset(global_dbg_show_info, 0, sizeof global_dbg_show_info);
    ini_rac_forbid_count = 0;
    ini_rac_forbid_arr = nullptr;
}
} // namespace rvi::params

extern "C" {

// ---- excluded databases ----

void ini_get_exclude_db_name_deinit(void)
{
    ini_exclude_db_node* n = global_exclude_db_name.first;
    while (n != nullptr) {
        // The link has to be read before its node is freed.
        ini_exclude_db_node* next = n->next;
        free(n->name);
        free(n);
        n = next;
    }
    // Clearing both ends with the count makes a second call harmless and lets the next build start
    // from an empty list.
    global_exclude_db_name = ini_exclude_db_list{0, nullptr, nullptr};
    global_ex_dbname_inited = 0;
}

// Splits the text at commas and appends the names in their order, blanks included: "A,B" gives two
// nodes. An empty piece between two commas becomes a node with an empty name, while a comma at the
// end adds none because the loop stops at the terminator. A name longer than INI_EXCLUDE_NAME_MAX
// is left out without an error.
void ini_exclude_db_name_calc(const char* text)
{
    // An earlier list is released here too, so a caller that builds twice leaks nothing.
    ini_get_exclude_db_name_deinit();
    // Set before the test for an empty text, so a list without names also counts as initialised.
    global_ex_dbname_inited = 1;
    if (text == nullptr || text[0] == '\0')
        return;
    const char* p = text;
    while (*p != '\0') {
        const char* comma = strchr(p, ',');
        size_t n = comma != nullptr ? static_cast<size_t>(comma - p) : strlen(p);
        if (n <= INI_EXCLUDE_NAME_MAX) {
            auto* node = static_cast<ini_exclude_db_node*>(calloc(1, sizeof(ini_exclude_db_node)));
            char* name = static_cast<char*>(malloc(n + 1));
            // One test covers both allocations: free accepts null, so whichever of the two
            // succeeded is released.
            if (node == nullptr || name == nullptr) {
                // Out of memory: the list holds what was built so far.
                free(node);
                free(name);
                return;
            }
            memcpy(name, p, n);
            name[n] = '\0';
            node->name = name;
            node->prev = global_exclude_db_name.last;
            if (global_exclude_db_name.last != nullptr)
                global_exclude_db_name.last->next = node;
            else
                global_exclude_db_name.first = node;
            global_exclude_db_name.last = node;
            global_exclude_db_name.count++;
        }
        if (comma == nullptr)
            break;
        p = comma + 1;
    }
}

// Hands out the live list, not a copy; the next ini_exclude_db_name_calc or
// ini_get_exclude_db_name_deinit frees its nodes.
ini_exclude_db_list* ini_get_exclude_db_name(void)
{
    return &global_exclude_db_name;
}

int32_t is_exclude_db_name(const char* name)
{
    if (name == nullptr || global_exclude_db_name.count == 0)
        return 0;
    // Only the value 1 makes the comparison exact; otherwise ASCII letters match in either case,
    // so "Test" finds "TEST".
    bool exact = ini_get_value(nullptr, INI_P_GLOBAL_STR_CASE_SENSITIVE) == 1;
    for (ini_exclude_db_node* n = global_exclude_db_name.first; n != nullptr; n = n->next)
        if (exact ? strcmp(n->name, name) == 0 : utl_ascii_casecmp(n->name, name) == 0)
            return 1;
    return 0;
}

// ---- HA check addresses ----

int32_t ini_ha_inst_check_ip_set(ini_info* rec, const char* ip)
{
    if (rec == nullptr || ip == nullptr)
        return kHaRefused;
    // The search for the terminator stops at the entry size. A text that fills the entry is
    // refused, because one byte must remain for the terminator.
    size_t len = strnlen(ip, INI_HA_IP_ENTRY);
    if (len >= INI_HA_IP_ENTRY)
        return kHaRefused;
    unsigned char* slot = ha_slot(rec);
    // Takes the first entry whose first byte is 0. Duplicates are not looked for, so the same
    // address set twice occupies two entries; when no entry is free the call is refused.
    for (uint32_t e = 0; e < ha_entries(); e++) {
        unsigned char* entry = slot + e * INI_HA_IP_ENTRY;
        if (entry[0] != 0)
            continue;
        text_clear(entry, INI_HA_IP_ENTRY - 1);
        text_store(entry, INI_HA_IP_ENTRY - 1, ip, len);
        return 0;
    }
    return kHaRefused;
}

// Reads from global_ini_info, whereas the setter writes to the record it is given. The buffer must
// hold INI_HA_IP_ENTRY bytes; an entry number out of range leaves an empty string.
void ini_ha_inst_check_ip_get(uint32_t entry, char* buf)
{
    if (buf == nullptr)
        return;
    buf[0] = '\0';
    if (entry >= ha_entries())
        return;
    text_load(ha_slot(&global_ini_info) + entry * INI_HA_IP_ENTRY, INI_HA_IP_ENTRY - 1, buf, INI_HA_IP_ENTRY);
}

// Joins the filled entries with a slash and skips the empty ones: "A", "" and "B" give "A/B". The
// buffer needs ha_entries() times INI_HA_IP_ENTRY bytes, since each entry's terminator byte pays
// for a separator or for the final terminator.
void ini_ha_inst_check_ip_to_str(char* buf)
{
    if (buf == nullptr)
        return;
    size_t at = 0;
    buf[0] = '\0';
    for (uint32_t e = 0; e < ha_entries(); e++) {
        char one[INI_HA_IP_ENTRY];
        ini_ha_inst_check_ip_get(e, one);
        if (one[0] == '\0')
            continue;
        if (at != 0)
            buf[at++] = '/';
        size_t n = strlen(one);
        // The terminator is copied too, so the buffer is a complete string after each entry; the
        // next separator overwrites it.
        memcpy(buf + at, one, n + 1);
        at += n;
    }
}

// ---- watched error codes ----

int32_t ini_elog_err_arr_init(exec_env* env, const char* text)
{
    static const char* const kName = "ini_elog_err_arr_init";
    if (text == nullptr) {
        zverr_stk_push(env, kErrBadValue, kName);
        return kErrBadValue;
    }
    // Returns before elog_zverr_clear, so an empty text leaves the watched codes as they are.
    if (text[0] == '\0')
        return 0;
    // The limit of 76 is enough to tell the longest accepted text, 75 characters, from a longer
    // one without reading further.
    size_t len = strnlen(text, 76);
    size_t commas = 0;
    for (size_t i = 0; i < len; i++)
        commas += text[i] == ',';
    // Nine commas mean ten items at most. The length limit also guarantees that an item and its
    // terminator fit the 80-byte buffer below.
    if (len > 75 || commas > 9) {
        zverr_stk_push(env, kErrBadValue, kName);
        return kErrBadValue;
    }
    // Comes after the checks on the whole text, so a text refused by them leaves the earlier codes
    // in force.
    elog_zverr_clear();
    const char* p = text;
    // Makes one round per comma plus one. Repeated commas are skipped but still counted: "1,,2"
    // makes three rounds, the second takes 2, and the third finds the end of the text and fails
    // with -843.
    for (size_t item = 0; item <= commas; item++) {
        while (*p == ',')
            p++;
        if (*p == '\0') {
            zverr_stk_push(env, kErrBadValue, kName);
            return kErrBadValue;
        }
        const char* end = strchr(p, ',');
        if (end == nullptr)
            end = p + strlen(p);
        const char* b = p;
        const char* e = end;
        while (b < e && is_blank(*b))
            b++;
        while (e > b && is_blank(e[-1]))
            e--;
        char buf[80];
        size_t n = static_cast<size_t>(e - b);
        memcpy(buf, b, n);
        buf[n] = '\0';
        // Slot 24 is parse_int; an empty one is logged and refused here rather than called.
        if (!cfg_hook_present(24, kName)) {
            zverr_stk_push(env, kErrBadValue, kName);
            return kErrBadValue;
        }
        int64_t v = 0;
        int32_t rc = global_cfg_hook.parse_int(buf, static_cast<uint32_t>(n), &v);
        if (rc < 0) {
            zverr_stk_push(env, rc, kName);
            return rc;
        }
        // parse_int delivers 64 bits but the code is passed on as 32. Without this test 4294967297
        // would be cut to 1.
        if (v < INT32_MIN || v > INT32_MAX) {
            zverr_stk_push(env, kErrBadValue, kName);
            return kErrBadValue;
        }
        elog_zverr_set(static_cast<int32_t>(v), 1);
        // Leaves p on the comma, which the skip loop of the next round consumes.
        p = end;
    }
    return 0;
}

int32_t ini_get_old_rowid_info(int16_t* node_bits, int16_t* row_bits, uint32_t* max_hpno, int16_t* max_epno)
{
    // The values are computed once, on the first call. A later change of the three parameters read
    // here has no effect until the cache is reset.
    if (g_rowid.node_bits == -1) {
        uint32_t sites = static_cast<uint32_t>(ini_get_value(nullptr, INI_P_MAX_EP_SITES));
        int mpp = ini_get_value(nullptr, INI_P_MPP_INI);
        int qpc = ini_get_value(nullptr, INI_P_QPC_MODE);
        // Must come before the epno limit, which is derived from this bit count and not from the
        // number of sites.
        uint16_t nb = utl_rowid_get_n_bits_for_epno_org(sites, mpp, qpc);
        g_rowid.row_bits = static_cast<int16_t>(utl_rowid_get_n_bits_for_real_org(sites, mpp, qpc));
        g_rowid.max_hpno = utl_rowid_get_max_hpno_org(sites, mpp, qpc);
        g_rowid.max_epno = static_cast<int16_t>(utl_rowid_get_max_epno_org(nb, mpp, qpc));
        g_rowid.node_bits = static_cast<int16_t>(nb);
    }
    // Each output is optional; a null pointer just skips that value.
    if (node_bits != nullptr)
        *node_bits = g_rowid.node_bits;
    if (row_bits != nullptr)
        *row_bits = g_rowid.row_bits;
    if (max_hpno != nullptr)
        *max_hpno = g_rowid.max_hpno;
    if (max_epno != nullptr)
        *max_epno = g_rowid.max_epno;
    return 0;
}

// ---- file comparison ----

int32_t ini_diff_ini_concerned(int32_t no)
{
    // Accepts the numbers 86 to 268, both included, except string parameters.
    return no >= kDiffFirst && no <= kDiffLast && !ini_para_is_string(no) ? 1 : 0;
}

int32_t ini_get_concerned_ini_default_value_2str(exec_env* env, ini_diff_entry* entry, int32_t no)
{
    if (entry == nullptr || !ini_diff_ini_concerned(no)) {
        zverr_stk_push(env, kErrUndefined, "ini_get_concerned_ini_default_value_2str");
        return kErrUndefined;
    }
    diff_default_text(entry, no);
    return 0;
}

int32_t ini_read_info_for_diff_ini_low(exec_env* env, const char* path, ini_diff_info* info)
{
    static const char* const kName = "ini_read_info_for_diff_ini_low";
    // The tests run from left to right, so null is excluded before the length is measured. A path
    // of 256 characters passes, one of 257 fails.
    if (path == nullptr || info == nullptr || strnlen(path, 257) > 256 || !ends_in_ini(path)) {
        zverr_stk_push(env, kErrIniPath, kName);
        return kErrIniPath;
    }
    char* image = nullptr;
    uint32_t size = 0;
    int32_t rc = read_file_image(path, INI_DIFF_FILE_MAX, kErrTooBig, &image, &size);
    if (rc == -104)
        rc = 0; // an empty file has no line: every entry stays "no line"
    if (rc != 0) {
        zverr_stk_push(env, rc, kName);
        return rc;
    }
    // Only the states are reset. A text left by an earlier read is meaningless while its state is
    // 0, and ini_diff_ini_file replaces it with the default.
    for (ini_diff_entry& e : info->entries)
        e.state = 0;
    rc = each_name_value_line(image, size, diff_line, info);
    free(image);
    if (rc != 0)
        zverr_stk_push(env, rc, kName);
    return rc;
}

int32_t ini_read_info_for_diff_ini(exec_env* env, const char* path1, const char* path2, ini_diff_info* info1,
                                   ini_diff_info* info2)
{
    // The second file is read only when the first gave 0, so info2 stays untouched after a failure
    // on the first.
    int32_t rc = ini_read_info_for_diff_ini_low(env, path1, info1);
    if (rc == 0)
        rc = ini_read_info_for_diff_ini_low(env, path2, info2);
    if (rc < 0)
        zverr_stk_push(env, rc, "ini_read_info_for_diff_ini");
    return rc;
}

// Lists each compared parameter whose texts differ, with the value of the first file only. If the
// first file says 10 and the second has no line while the default is 20, the output gets the name
// followed by "(10) "; with a default of 10 it gets nothing.
int32_t ini_diff_ini_file(exec_env* env, rt_memobj* mo, const char* path1, const char* path2, char* out,
                          uint32_t out_len)
{
    // One block holds the records of both files, so the single free(a) releases them together.
    auto* a = static_cast<ini_diff_info*>(calloc(2, sizeof(ini_diff_info)));
    if (a == nullptr)
        return kErrNoMem;
    ini_diff_info* b = a + 1;
    int32_t rc = ini_read_info_for_diff_ini(env, path1, path2, a, b);
    if (rc < 0) {
        free(a);
        return rc;
    }
    zvstr* s = zvstr_create(env, mo, 200);
    if (s == nullptr) {
        free(a);
        return kErrNoMem;
    }
    for (int32_t no = 0; no < INI_PARA_COUNT - 1 && rc == 0; no++) {
        if (!ini_diff_ini_concerned(no))
            continue;
        ini_diff_entry& x = a->entries[no];
        ini_diff_entry& y = b->entries[no];
        // Neither file sets the parameter, so both have the default and there is nothing to
        // report.
        if (x.state == 0 && y.state == 0)
            continue;
        // A missing line and an empty value both stand for the default. A file that writes out an
        // integer default of 10 therefore equals one that omits the line.
        if (x.state == 0 || x.text[0] == '\0')
            diff_default_text(&x, no);
        if (y.state == 0 || y.text[0] == '\0')
            diff_default_text(&y, no);
        if (strcmp(x.text, y.text) == 0)
            continue;
        char item[INI_DIFF_TEXT + 160];
        if (x.state == 2)
            snprintf(item, sizeof item, "%s() ", ini_get_para_name(no));
        else
            snprintf(item, sizeof item, "%s(%s) ", ini_get_para_name(no), x.text);
        if (zvstr_append(env, mo, s, item) != 0)
            rc = kErrNoMem;
    }
    if (rc == 0) {
        const char* text = zvstr_getstr(env, mo, s);
        if (text == nullptr) {
            rc = kErrNoMem;
        } else if (out != nullptr) {
            size_t n = strlen(text);
            if (n < out_len) {
                memcpy(out, text, n + 1);
            } else {
                memcpy(out, text, out_len);
            }
        }
    }
    if (rc < 0)
        zverr_stk_push(env, rc, "ini_diff_ini_file");
    // Reached on success and on failure of the loop alike; the caller keeps only what was copied
    // to out.
    zvstr_free(env, mo, s);
    free(a);
    return rc;
}

// ---- tear-down, title ----

void ini_clear_trash(ini_info* rec)
{
    if (rec == nullptr)
        return;
    release_long_texts(rec);
    if (rec == &global_ini_info) {
        // Only temp_ini_info's buffers: its lists belong to its own reads.
        ini_load_list keep_load = temp_ini_info.load_htable_list;
        ini_load_list keep_conv = temp_ini_info.db_file_name_convert_list;
        // release_long_texts is given the whole record, so both lists are set aside and their
        // fields emptied while it runs. Their heads are put back afterwards with the nodes intact.
        temp_ini_info.load_htable_list = ini_load_list{0, nullptr, nullptr};
        temp_ini_info.db_file_name_convert_list = ini_load_list{0, nullptr, nullptr};
        release_long_texts(&temp_ini_info);
        temp_ini_info.load_htable_list = keep_load;
        temp_ini_info.db_file_name_convert_list = keep_conv;
        // The table is being torn down: no reader holds a replaced text any more.
        free_retired_long_texts();
    }
}

void ini_destroy_only_ini(void)
{
    ini_enter();
    ini_clear_trash(&global_ini_info);
    // The lock is given back before it is freed; no other thread may be using or awaiting it by
    // then.
    ini_leave();
    ini_mutex_free();
}

void ini_destroy(void)
{
    // The switches are read before the parameter lock is taken: it is not recursive.
    const bool timers = ini_get_value(nullptr, INI_P_TIMER_INI) != 0;
    const bool mail = ini_get_value(nullptr, INI_P_MAL_INI) != 0;
    const bool archive = ini_get_value(nullptr, INI_P_ARCH_INI) != 0;
    // The lock stays held while the component call-backs run, so these must not read parameters
    // through calls that take it.
    ini_enter();
    ini_clear_trash(&global_ini_info);
    // The hook table and each function in it are optional. The archive and timer functions also
    // need their switch on, whereas thrd_destroy runs whenever it is installed.
    const ini_comp_hooks* h = ini_get_comp_hooks();
    if (archive && h != nullptr && h->arch_destroy != nullptr)
        h->arch_destroy();
    if (timers && h != nullptr && h->timer_destroy != nullptr)
        h->timer_destroy();
    if (mail)
        mal_cfg_sys_destroy();
    if (h != nullptr && h->thrd_destroy != nullptr)
        h->thrd_destroy();
    ini_leave();
    ini_mutex_free();
}

void ini_show_title_and_port(void)
{
    char sock[INI_LINE_BUF];
    copy_str_value(INI_P_UNIX_SOCKET_PATHNAME, sock, sizeof sock);
    int32_t port = ini_get_value(nullptr, INI_P_PORT_NUM);
    // The escape sequence ESC ]0; up to BEL sets the title of a terminal window; the socket path
    // is added only when one is configured.
    if (sock[0] != '\0')
        aq_printf_inner("\033]0;ZVSERVER %s : %d (%s)\a", global_ini_info.ini_path, port, sock);
    else
        aq_printf_inner("\033]0;ZVSERVER %s : %d \a", global_ini_info.ini_path, port);
}

void ini_clear_title_and_port(void)
{
    char host[129] = "";
    if (gethostname(host, 128) != 0)
        host[0] = '\0';
    // gethostname may leave a cut name without a terminator. It is given 128 of the 129 bytes, and
    // the last byte is set here.
    host[128] = '\0';
    aq_printf_inner("\033]0; %s \a", host);
}

void ini_set_trace_default_path(void)
{
    char dir[INI_READ_PATH_MAX + 1];
    copy_str_value(INI_P_SYSTEM_PATH, dir, sizeof dir);
    // The trace directory is placed under CONFIG_PATH instead when either test recognises the
    // system path.
    if (os_file_path_is_asm(dir) || os_file_path_is_dfs(dir))
        copy_str_value(INI_P_CONFIG_PATH, dir, sizeof dir);
    // The 16 extra bytes hold "/trace" and the terminator even after the longest dir, so the
    // result is complete and the length test below alone decides whether it is stored.
    char buf[INI_READ_PATH_MAX + 16];
    int n = snprintf(buf, sizeof buf, "%s%s%s", dir, "/", "trace");
    // A joined path that passes the slot is not stored cut.
    if (n > 0 && static_cast<size_t>(n) <= INI_READ_PATH_MAX)
        ini_set_str_value(INI_P_TRACE_PATH, buf);
}

// ---- switches and getters ----

char* ini_get_svr_log_name(void)
{
    return reinterpret_cast<char*>(ini_get_addr(INI_P_SVR_LOG_NAME));
}

int32_t ini_get_mask_num(int32_t kind)
{
    return kind == 1 ? 31 : 12;
}

int32_t ini_get_fast_commit(void)
{
    return ini_get_value(nullptr, INI_P_FAST_COMMIT);
}

// Returns an address inside the live global record, without taking the lock here, or null for a
// number outside the table. The caller must know the slot's type and width, since the bytes are
// handed out raw.
void* ini_get_addr(int32_t no)
{
    if (no < 0 || no >= INI_PARA_COUNT)
        return nullptr;
    return global_ini_info.slots + zvini_alter_array_1[no].value_offset;
}

int32_t ini_get_test_mode(void)
{
    return 0;
}

// Needs exactly 1; another nonzero value of ENABLE_MONITOR counts as off here and in the monitor
// switches below.
int32_t ini_enable_monitor_time(void)
{
    return ini_get_value(nullptr, INI_P_ENABLE_MONITOR) == 1;
}

int32_t ini_enable_monitor_sync_event(void)
{
    return ini_get_value(nullptr, INI_P_ENABLE_MONITOR) == 1;
}

int32_t ini_enable_monitor_bp(void)
{
    return ini_get_value(nullptr, INI_P_ENABLE_MONITOR) == 1 &&
           ini_get_value(nullptr, INI_P_ENABLE_MONITOR_BP) == 1;
}

// The global switch comes first, then the value read through the session record, where any nonzero
// value is enough.
int32_t ini_enable_monitor_sql_exec(const ini_info* sess)
{
    return ini_get_value(nullptr, INI_P_ENABLE_MONITOR) == 1 &&
           ini_get_sess_value(sess, INI_P_MONITOR_SQL_EXEC) != 0;
}

// With USE_PLN_POOL at 0 the second switch has no effect. The result is 0 or 1, not the
// parameter's own value.
int32_t ini_dyn_sql_can_cache(void)
{
    return ini_get_value(nullptr, INI_P_USE_PLN_POOL) != 0 &&
           ini_get_value(nullptr, INI_P_DYN_SQL_CAN_CACHE) != 0;
}

int32_t ini_vpd_can_cache(void)
{
    return ini_get_value(nullptr, INI_P_USE_PLN_POOL) != 0 &&
           ini_get_value(nullptr, INI_P_VPD_CAN_CACHE) != 0;
}

int32_t ini_enable_oracle_date_fmt(void)
{
    return ini_get_value(nullptr, INI_P_COMPATIBLE_MODE) == 2 &&
           ini_get_value(nullptr, INI_P_ORA_DATE_FMT) == 1;
}

// Entries are numbered 1 to 4 and stored from index 0. Another number reads as 0, which a caller
// cannot tell from a stored 0.
uint32_t ini_get_global_dbg_show_info(uint32_t no)
{
    return no >= 1 && no <= 4 ? global_dbg_show_info[no - 1] : 0;
}

int32_t ini_set_global_dbg_show_info(exec_env* env, uint32_t no, uint32_t value)
{
    if (no < 1 || no > 4)
        return 0;
    bool ok;
    // Entry 3 must stay below both 128 and MAX_PARALLEL_DEGREE: with a degree of 10, 9 is stored
    // and 10 is refused. The other entries take 0 or 1.
    if (no == 3)
        ok = value < 128 && value < static_cast<uint32_t>(ini_get_value(nullptr, INI_P_MAX_PARALLEL_DEGREE));
    else
        ok = value <= 1;
    if (!ok) {
        zverr_stk_push(env, kErrProcParam, "ini_set_global_dbg_show_info");
        return kErrProcParam;
    }
    global_dbg_show_info[no - 1] = value;
    return 0;
}

// Keeps the caller's pointer and copies nothing, so the array must live as long as
// ini_rac_forbid_ini may be called. The count is held in 16 bits and must not exceed 65535.
void ini_rac_forbid_set(uint32_t count, const uint32_t* arr)
{
    ini_rac_forbid_count = static_cast<uint16_t>(count);
    ini_rac_forbid_arr = arr;
}

int32_t ini_rac_forbid_ini(uint32_t no)
{
    if (ini_rac_forbid_count == 0 || ini_rac_forbid_arr == nullptr)
        return 0;
    for (uint32_t i = 0; i < ini_rac_forbid_count; i++)
        if (ini_rac_forbid_arr[i] == no)
            return 1;
    return 0;
}

int32_t ini_get_mpp_check_cnt(void)
{
    return INI_MPP_CHECK_CNT;
}

// Gives access to the table itself, so a change made through the pointer also shows in later
// messages.
ini_mpp_check* ini_get_mpp_check_arr(void)
{
    return mpp_zvini_check_arr;
}

// Writes a two-byte count and then, for each row, a two-byte parameter number and its value: 8
// bytes for a double, a terminated text, or 4 bytes. An integer entry thus takes 6 bytes. No type
// is written, so a reader must know it from the number. The caller must provide room for the whole
// message, whose length is returned.
uint32_t ini_get_mpp_check_build_msg(unsigned char* buf)
{
    if (buf == nullptr)
        return 0;
    uint32_t at = 0;
    put_u16(buf, INI_MPP_CHECK_CNT);
    at += 2;
    for (const ini_mpp_check& c : mpp_zvini_check_arr) {
        int32_t no = static_cast<int32_t>(c.no);
        put_u16(buf + at, static_cast<uint16_t>(no));
        at += 2;
        if (ini_para_is_double(no)) {
            double d = ini_get_double_value(no);
            // Copied bytewise because the position in the buffer need not be aligned for a double.
            memcpy(buf + at, &d, 8);
            at += 8;
        } else if (ini_para_is_string(no)) {
            char text[INI_LINE_BUF];
            size_t n = copy_str_value(no, text, sizeof text);
            memcpy(buf + at, text, n);
            // The zero byte marks the end of the text, as no length is written; an empty text
            // takes just this one byte.
            buf[at + n] = 0;
            at += static_cast<uint32_t>(n) + 1;
        } else {
            put_u32(buf + at, static_cast<uint32_t>(ini_get_value(nullptr, no)));
            at += 4;
        }
    }
    return at;
}

} // extern "C"
