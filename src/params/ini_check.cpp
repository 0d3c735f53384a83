/* Whole-set checks of the values in force, trace masks and COMMIT_WRITE. */
#include "params/ini_check.h"

#include "calc/datefmt_model.h"
#include "errlog/elog.h"
#include "mem/heap.h"
#include "os/file_checksum.h"
#include "os/storage.h"
#include "params/ini_slot.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <atomic>
#include <string_view>

namespace {

using namespace rvi::params;

// Null means no source is installed. Readers load the pointer once into a local and test and call
// that copy, so replacing the source in between cannot turn the call into a null one.
std::atomic<RemoteArchiveFn> g_remote_archive{nullptr};
std::atomic<SqlLogMaskFn> g_sql_log_mask{nullptr};

constexpr size_t kInstanceNameMax = 16;

int32_t val(int32_t no)
{
    return ini_get_value_ex(no, 0);
}

// Highest item number a mask may name. Item v becomes bit v - 1, so the larger bound of 31 reaches
// bit 30 at most and the shift stays inside 32 bits.
uint32_t mask_bound(int32_t kind)
{
    return kind == 1 ? 31u : 12u;
}

// An item's number: optional leading blanks, then decimal digits; what follows is ignored
// and an item without digits is 0.  Saturates instead of wrapping, so a long run of digits
// can never come back as a small valid item.
uint32_t item_value(std::string_view item)
{
    size_t i = 0;
    while (i < item.size() && item[i] == ' ')
        i++;
    uint64_t v = 0;
    for (; i < item.size() && item[i] >= '0' && item[i] <= '9'; i++) {
        v = v * 10 + static_cast<uint64_t>(item[i] - '0');
        // Testing after each digit keeps v no higher than UINT32_MAX before the next
        // multiplication, so the 64-bit sum itself cannot wrap.
        if (v > UINT32_MAX)
            return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

// Splits text at ':' into at most INI_MASK_TEXT_MAX + 1 items; returns their count.
size_t split_items(std::string_view text, std::string_view* items)
{
    // There is one item more than there are colons: an empty text gives one empty item, and "1:2:"
    // gives "1", "2" and an empty last one. Callers must refuse texts longer than
    // INI_MASK_TEXT_MAX first, because 128 colons already fill all 129 places of the array.
    size_t n = 0;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            items[n++] = text.substr(start);
            return n;
        }
        items[n++] = text.substr(start, colon - start);
        start = colon + 1;
    }
}

std::string_view trim(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Comparing the lengths first makes this a whole-word match and keeps the comparison inside the
// view, which need not end in a NUL. Letter case is ignored.
bool word_is(std::string_view s, const char* word)
{
    return s.size() == strlen(word) && utl_ascii_ncasecmp(s.data(), word, s.size()) == 0;
}

// The whole check's errors go to the operator's console only.
int32_t refuse(exec_env* env, const char* msg)
{
    aq_fprintf_inner(stderr, "%s", msg);
    zverr_stk_push(env, INI_EC_REFUSED, "ini_info_valid");
    return INI_EC_REFUSED;
}

bool str_empty(int32_t no)
{
    // Only zero or non-zero length matters here, so there is no need for room for the whole value.
    char c[2];
    return copy_str_value(no, c, sizeof c) == 0;
}

bool nls_is_time_zone_free(int32_t no)
{
    return no == INI_P_NLS_DATE_FORMAT || no == INI_P_NLS_TIME_FORMAT || no == INI_P_NLS_TIMESTAMP_FORMAT;
}

} // namespace

namespace rvi::params {

void set_remote_archive_source(RemoteArchiveFn fn)
{
    g_remote_archive.store(fn);
}

void set_sql_log_mask_source(SqlLogMaskFn fn)
{
    g_sql_log_mask.store(fn);
}

} // namespace rvi::params

extern "C" {

// Returns 1 for a well-formed mask and 0 otherwise. Items before the last must be at most two
// characters long, lie in 1 to the bound and not repeat. The last item is judged separately
// because it may also be 0 when kind is not 1. With kind 0, "3:5:12" and "0" pass, while "3:5:3"
// fails as a duplicate, "0:3" for a leading zero item and "3:" for its empty end.
int32_t ini_check_sql_log_mask(const char* text, int32_t kind)
{
    if (text == nullptr)
        return 0;
    size_t len = strnlen(text, INI_MASK_TEXT_MAX + 1);
    if (len == 0 || len > INI_MASK_TEXT_MAX)
        return 0;
    const uint32_t bound = mask_bound(kind);
    std::string_view items[INI_MASK_TEXT_MAX + 1];
    size_t n = split_items(std::string_view(text, len), items);
    uint32_t seen[INI_MASK_TEXT_MAX + 1];
    // Stops before the last item, so seen holds exactly the n - 1 earlier values that the last one
    // is compared with below.
    for (size_t i = 0; i + 1 < n; i++) {
        uint32_t v = item_value(items[i]);
        if (items[i].size() > 2 || v < 1 || v > bound)
            return 0;
        for (size_t j = 0; j < i; j++)
            if (seen[j] == v)
                return 0;
        seen[i] = v;
    }
    std::string_view last = items[n - 1];
    if (last.empty())
        return 0;
    uint32_t v = item_value(last);
    if (v > bound || (kind == 1 && v < 1))
        return 0;
    for (size_t j = 0; j + 1 < n; j++)
        if (seen[j] == v)
            return 0;
    return 1;
}

// Turns the item list into bits, item v setting bit v - 1: "1:3:12" gives 1 + 4 + 2048 = 2053. A
// malformed text yields 1, which is also the result for the text "1", so callers cannot tell the
// two apart by the result. Repeated items merge into the same bit here instead of being refused.
uint32_t ini_convert_sql_log_mask(const char* text, int32_t kind)
{
    if (text == nullptr)
        return 1;
    size_t len = strnlen(text, INI_MASK_TEXT_MAX + 1);
    if (len > INI_MASK_TEXT_MAX)
        return 1;
    const uint32_t bound = mask_bound(kind);
    std::string_view items[INI_MASK_TEXT_MAX + 1];
    size_t n = split_items(std::string_view(text, len), items);
    uint32_t bits = 0;
    for (size_t i = 0; i + 1 < n; i++) {
        uint32_t v = item_value(items[i]);
        if (items[i].size() > 2 || v < 1 || v > bound)
            return 1;
        bits |= 1u << (v - 1);
    }
    uint32_t v = item_value(items[n - 1]);
    // A last item of 0 or an empty one adds no bit, so an empty text gives 0 and "2:" gives 2.
    // This return also keeps the shift below from running with v - 1 wrapped around.
    if (v == 0)
        return bits;
    if (v > bound)
        return 1;
    return bits | (1u << (v - 1));
}

uint32_t ini_get_sql_log_mask(void)
{
    if (val(INI_P_SVR_LOG) == 0)
        return 0;
    SqlLogMaskFn fn = g_sql_log_mask.load();
    return fn != nullptr ? fn() : 0;
}

// Accepts one word, or IMMEDIATE or BATCH followed by a comma and WAIT or NOWAIT, in that order
// only. The flag becomes 0 for NOWAIT and 1 for everything else: "BATCH" gives 1, "batch, nowait"
// gives 0, and "WAIT,BATCH" is refused. On an error the flag is left untouched, and a null
// wait_flag asks for the syntax check alone.
int32_t ini_commit_write_str_validate(exec_env* /*env*/, const char* text, int32_t* wait_flag)
{
    if (text == nullptr)
        return INI_EC_COMMIT_WRITE;
    size_t len = strnlen(text, INI_COMMIT_WRITE_MAX + 1);
    // Four characters is the length of WAIT, the shortest word accepted.
    if (len < 4 || len > INI_COMMIT_WRITE_MAX)
        return INI_EC_COMMIT_WRITE;
    std::string_view s(text, len);
    size_t comma = s.find(',');
    bool nowait;
    if (comma == std::string_view::npos) {
        std::string_view w = trim(s);
        if (!word_is(w, "IMMEDIATE") && !word_is(w, "BATCH") && !word_is(w, "WAIT") && !word_is(w, "NOWAIT"))
            return INI_EC_COMMIT_WRITE;
        nowait = word_is(w, "NOWAIT");
    } else {
        if (s.find(',', comma + 1) != std::string_view::npos)
            return INI_EC_COMMIT_WRITE;
        std::string_view first = trim(s.substr(0, comma));
        std::string_view second = trim(s.substr(comma + 1));
        if (!word_is(first, "IMMEDIATE") && !word_is(first, "BATCH"))
            return INI_EC_COMMIT_WRITE;
        if (!word_is(second, "WAIT") && !word_is(second, "NOWAIT"))
            return INI_EC_COMMIT_WRITE;
        nowait = word_is(second, "NOWAIT");
    }
    if (wait_flag != nullptr)
        *wait_flag = nowait ? 0 : 1;
    return 0;
}

int32_t ini_get_commit_write_value(exec_env* env)
{
    // A value of -1 marks the flag as not yet worked out. The first call derives it from the text
    // and stores it, and later calls return it without reading the text again.
    int32_t flag = slot_load_i32(&global_ini_info.commit_write_wait);
    if (flag != -1)
        return flag;
    char text[INI_COMMIT_WRITE_MAX + 1];
    copy_str_value(INI_P_COMMIT_WRITE, text, sizeof text);
    // The reader never keeps a refused text, so a bad one here can only come from a
    // record filled by other means: wait, the safe meaning of the default.
    if (ini_commit_write_str_validate(env, text, &flag) != 0)
        flag = 1;
    slot_store_i32(&global_ini_info.commit_write_wait, flag);
    return flag;
}

int32_t ini_set_commit_write_value(exec_env* env, const char* text)
{
    int32_t flag = -1;
    // Validation comes before either store, so a refused text leaves both the old text and the old
    // flag in force.
    int32_t rc = ini_commit_write_str_validate(env, text, &flag);
    if (rc != 0) {
        zverr_stk_push(env, rc, "ini_set_commit_write_value");
        return rc;
    }
    ini_set_str_value(INI_P_COMMIT_WRITE, text);
    // The stored flag must change along with the text, since the getter does not reread the text
    // once the flag is other than -1.
    slot_store_i32(&global_ini_info.commit_write_wait, flag);
    return 0;
}

int32_t ini_check_global_page_enc_slice_size(uint32_t value)
{
    return value == 0 || value == 512 || value == 4096 ? 1 : 0;
}

// Measures how far the current stack position is from addr and returns 1 once that distance
// reaches the configured limit. The caller must pass an address on the running thread's own stack,
// or the distance means nothing. Taking the absolute difference makes the result independent of
// the direction the stack grows in.
int32_t ini_check_work_thrd_stack_overflow(const void* addr)
{
    char here = 0;
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    uintptr_t b = reinterpret_cast<uintptr_t>(&here);
    uintptr_t dist = a > b ? a - b : b - a;
    uint32_t limit = static_cast<uint32_t>(slot_load_i32(&global_ini_info.stack_check_size));
    return dist >= limit ? 1 : 0;
}

// An unusable format is not an error for the caller: it is reported on the console and in the
// event log, and the parameter is set to an empty text. An empty or null text is accepted as it
// is.
void ini_info_valid_for_nls_format(exec_env* env, int32_t no, const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return;
    // Copied first: the text may be the slot in force, which this check empties.
    char fmt[512];
    size_t len = strnlen(text, sizeof fmt - 1);
    memcpy(fmt, text, len);
    fmt[len] = '\0';
    // The heap starts out in this stack buffer, so it must be freed before the function returns.
    alignas(8) char first_block[INI_NLS_HEAP_SIZE];
    mem_heap* heap = mem_heap_create_low2(env, nullptr, nullptr, sizeof first_block, first_block, __FILE__,
                                          __LINE__, 0, 0);
    if (heap == nullptr)
        return;
    dfm* model = nullptr;
    int32_t rc = parse_date_fmt_with_len(env, fmt, static_cast<uint32_t>(len), heap, &model);
    if (rc < 0 || model == nullptr) {
        aq_fprintf_inner(
            stderr, "ERROR: NLS_DATE/TIME/TIMESTAMP_FORMAT/TIMESTAMP_TZ/TIME_TZ value : %s is illegal!\n",
            fmt);
        elog_report_ex(
            3, "ERROR: NLS_DATE/TIME/TIMESTAMP/TIMESTAMP_TZ/TIME_TZ_FORMAT value : %s  is illegal!\n", fmt);
        ini_set_str_value(no, "");
    } else if (nls_is_time_zone_free(no)) {
        // The parse succeeded, but these three formats carry no time zone, so a single TZH or TZM
        // element is enough to drop the whole text.
        for (const dfm_node* e = model->first; e != nullptr; e = e->next) {
            if (e->code == DFM_TZH || e->code == DFM_TZM) {
                aq_fprintf_inner(
                    stderr, "ERROR: NLS_DATE/TIME/TIMESTAMP_FORMAT value : %s can't contain tzh/tzm flag! \n",
                    fmt);
                elog_report_ex(
                    3, "ERROR: NLS_DATE/TIME/TIMESTAMP_FORMAT value : %s can't contain tzh/tzm flag! \n",
                    fmt);
                ini_set_str_value(no, "");
                break;
            }
        }
    }
    // The model was parsed on this heap, so the heap can go only after the walk over its nodes.
    mem_heap_free(env, heap);
}

// Runs the checks in order and stops at the first refusal with INI_EC_REFUSED. Some findings are
// corrected in place instead, and corrections made before a refusal stay in force.
int32_t ini_info_valid(exec_env* env)
{
    static const int32_t nls[] = {INI_P_NLS_DATE_FORMAT, INI_P_NLS_TIME_FORMAT, INI_P_NLS_TIMESTAMP_FORMAT,
                                  INI_P_NLS_TIMESTAMP_TZ_FORMAT, INI_P_NLS_TIME_TZ_FORMAT};
    for (int32_t no : nls) {
        char text[512];
        copy_str_value(no, text, sizeof text);
        ini_info_valid_for_nls_format(env, no, text);
    }
    if (val(INI_P_UTHR_FLAG) == 1) {
        if (val(INI_P_TASK_THREADS) > 64)
            ini_set_value(INI_P_TASK_THREADS, 64);
        if (val(INI_P_WORKER_THREADS) > 64)
            ini_set_value(INI_P_WORKER_THREADS, 64);
    }
    char name[256];
    size_t name_len = copy_str_value(INI_P_INSTANCE_NAME, name, sizeof name);
    // Lengths 1 to 16 pass. The message prints the limit plus one because it is worded as "less
    // than".
    if (name_len < 1 || name_len > kInstanceNameMax) {
        char msg[96];
        snprintf(msg, sizeof msg, "ERROR: the length of instance_name must less than %d and more than 0\n",
                 static_cast<int>(kInstanceNameMax + 1));
        return refuse(env, msg);
    }
    if (val(INI_P_DW_PORT) != 0 && !str_empty(INI_P_VAV_PATH))
        return refuse(env, "ERROR: when dw_port configured, cannot configure VAV_PATH\n");
    RemoteArchiveFn remote = g_remote_archive.load();
    if (val(INI_P_ARCH_INI) != 0 && remote != nullptr && remote() != 0 && val(INI_P_MAL_INI) == 0)
        return refuse(env, "ERROR: has configured non-local archive, but not configured mal_ini in zv.ini\n");
    if (val(INI_P_MPP_INI) != 0 && val(INI_P_MAL_INI) == 0)
        return refuse(env, "ERROR: has configured mpp_ini, but not configured mal_ini in zv.ini\n");
    // A file count of 1 or less becomes 5 in this mode, while 2 and above is kept.
    if (val(INI_P_SVR_LOG) == 2 && val(INI_P_SVR_LOG_FILE_NUM) < 2)
        ini_set_value(INI_P_SVR_LOG_FILE_NUM, 5);
    // Values below 10 are turned into 0, not raised to 10: 9 becomes 0 and 10 stays.
    if (val(INI_P_HASH_ACTIVE_TRX_VIEW) < 10)
        ini_set_value(INI_P_HASH_ACTIVE_TRX_VIEW, 0);
    if (val(INI_P_DFS_INI) != 0) {
        ini_set_value(INI_P_HUGE_WITH_DELTA, 1);
        ini_set_value(INI_P_RLOG_GEN_FOR_HUGE, 1);
        // Only level 0 is raised to 1; any other configured level is kept.
        if (val(INI_P_DFS_HUGE_SUPPORT) != 0 && val(INI_P_ISOLATION_LEVEL) == 0)
            ini_set_value(INI_P_ISOLATION_LEVEL, 1);
        char path[300];
        copy_str_value(INI_P_DFS_PATH, path, sizeof path);
        // The path must both be of the DFS type and pass the validity test. The values forced
        // above are already set when this refuses.
        if (os_file_type_via_path(path) != OS_FILE_TYPE_DFS || !os_file_is_valid(path))
            return refuse(env, "ERROR: invalid dfs_path\n");
    }
    return 0;
}

} // extern "C"
