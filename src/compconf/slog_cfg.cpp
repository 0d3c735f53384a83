/* The SQL-log configuration in force: reading sqllog.ini with its own line loop, the modes
 * built from the server parameters when the file is missing, the user table and the
 * questions the logger asks. */
#include "compconf/slog_cfg.h"

#include "compconf/llog_cfg_rows.h"
#include "compconf/mpp_cfg.h"
#include "mem/mem2_pool.h"
#include "os/atomic.h"
#include "os/dir.h"
#include "os/file_util.h"
#include "params/cfg_hook.h"
#include "params/ini_check.h"
#include "params/ini_line.h"
#include "params/ini_other.h"
#include "params/ini_read.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/ascii.h"
#include "util/str.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

// The record in force, null before slog_cfg_init and after slog_cfg_deinit. The questions below
// read it without a lock and answer 0 when it is null.
slog_cfg* global_slog_cfg = nullptr;
os_mutex2 slog_sqllog_ini_mutex = {PTHREAD_MUTEX_INITIALIZER, 0, -1};

using rvi::util::copy_bounded;

namespace {

const char kFile[] = "slog_cfg.cpp";
const char kLoadName[] = "slog_cfg_load_info";
constexpr int32_t kInt32Max = 2147483647;
// Trace mask bits are split in two: bits 0 to 16 belong to the first mask, bits 0, 22 to 25 and 27
// to the second, and bits 21, 26 and 28 to 30 to both. Other bits are dropped by
// slog_decode_trace_mask_inner.
constexpr uint32_t kMask1Bits = 0x1FFFFu;
constexpr uint32_t kMask2Bits = 0x0BC00001u;
constexpr uint32_t kCommonBits = 0x74200000u;
/* Items 2 to 8 (bits 1 to 7): one of them written means the session prefix is built. */
constexpr uint32_t kPrefixItems = 0xFEu;
/* A file this large is not a configuration: it is not read. */
constexpr uint64_t kFileMax = 64u * 1024u * 1024u;

// A user list lives either in the mode's own users_inline or in a separately allocated block of
// SLOG_USERS_BLOCK bytes. Only a block may be passed to mem_free, which is what this test decides.
bool is_block(const slog_mode* m)
{
    return m->users != nullptr && m->users != m->users_inline;
}

void release_users(exec_env* env, slog_mode* m)
{
    if (is_block(m))
        mem_free(env, m->users);
    m->users = m->users_inline;
    m->users_inline[0] = '\0';
}

void free_mode(exec_env* env, slog_mode* m)
{
    release_users(env, m);
    mem_free(env, m);
}

void append_mode(slog_cfg* cfg, slog_mode* m)
{
    m->prev = cfg->last;
    m->next = nullptr;
    if (cfg->last != nullptr)
        cfg->last->next = m;
    else
        cfg->first = m;
    cfg->last = m;
    cfg->n_mode++;
}

/* The host's integer reader (slot 24); a process without one reads plain decimals. */
bool parse_number(const char* text, int64_t* out)
{
    cfg_parse_int_fn fn = global_cfg_hook.parse_int;
    if (fn != nullptr)
        return fn(text, static_cast<uint32_t>(strlen(text)), out) >= 0;
    return ini_str_to_int(text, INI_NUM_DEC, out) == INI_NUM_OK;
}

// Has a side effect: a missing directory is created, and the path counts as usable only if that
// works. A path longer than SLOG_PATH_MAX is refused, not cut.
bool path_usable(const char* path)
{
    if (path[0] == '\0' || strlen(path) > SLOG_PATH_MAX || !is_valid_pathname(path, 0))
        return false;
    return os_dir_is_exist(path) != 0 || os_dir_create(path) != 0;
}

bool same_name(const char* a, const char* b)
{
    return utl_ascii_casecmp(a, b) == 0;
}

/* Appends a non-empty USERS value to the mode's list under the inline and block limits. */
void add_users_value(exec_env* env, slog_mode* m, const char* value)
{
    // With no USERS line counted yet, the list present is the one inherited from the public mode,
    // so the first line replaces it instead of adding to it. This runs before the empty test, so
    // an empty first value also clears the inherited list.
    if (m->users_lines == 0)
        release_users(env, m);
    if (value[0] == '\0')
        return;
    if (m->users_lines >= SLOG_USERS_LINES_MAX)
        return;
    m->users_lines++;
    size_t len = strlen(m->users);
    // The extra 1 is the colon before a further name: A:B plus C is 3 + 2 = 5 characters. The
    // total leaves out the closing zero, so a total equal to a limit is already too long.
    size_t add = strlen(value) + (len > 0 ? 1 : 0);
    size_t total = len + add;
    if (total >= SLOG_USERS_BLOCK)
        return;
    // The list moves to a block once it outgrows the inline buffer. If the block cannot be had,
    // the value is dropped and the old list remains intact.
    if (total >= SLOG_USERS_INLINE && !is_block(m)) {
        char* block = static_cast<char*>(mem_malloc_ex(env, SLOG_USERS_BLOCK, kFile, __LINE__));
        if (block == nullptr)
            return;
        memcpy(block, m->users, len + 1);
        m->users = block;
    }
    if (len > 0)
        m->users[len++] = ':';
    memcpy(m->users + len, value, strlen(value) + 1);
}

// Applies one key of a section to the mode. A value that fails its check is ignored, like an
// unknown key, so the setting keeps its inherited or default value.
void set_mode_key(exec_env* env, slog_mode* m, const char* key, const char* value)
{
    if (same_name(key, "USERS")) {
        add_users_value(env, m, value);
        return;
    }
    if (same_name(key, "FILE_PATH")) {
        if (path_usable(value))
            copy_bounded(m->file_path, value, sizeof m->file_path - 1);
        return;
    }
    if (same_name(key, "ITEMS")) {
        if (ini_check_sql_log_mask(value, 0)) {
            copy_bounded(m->items_str, value, sizeof m->items_str - 1);
            m->items_mask = ini_convert_sql_log_mask(value, 0);
        }
        return;
    }
    if (same_name(key, "SQL_TRACE_MASK")) {
        if (ini_check_sql_log_mask(value, 1)) {
            copy_bounded(m->trace_mask_str, value, sizeof m->trace_mask_str - 1);
            slog_decode_trace_mask_inner(ini_convert_sql_log_mask(value, 1), &m->trace_mask1,
                                         &m->trace_mask2);
        }
        return;
    }
    struct Num {
        const char* key;
        int32_t slog_mode::*field;
        int64_t min;
        int64_t max;
    };
    // SWITCH_LIMIT takes the full range here because its real bounds depend on SWITCH_MODE, which
    // may stand on a later line; slog_cfg_switch_count_adjust applies them when the section ends.
    static const Num kNums[] = {
        {"ASYNC_FLUSH", &slog_mode::async_flush, 0, 1},
        {"SWITCH_MODE", &slog_mode::switch_mode, 0, 3},
        {"PART_STOR", &slog_mode::part_stor, 0, 1},
        {"SWITCH_LIMIT", &slog_mode::switch_limit, INT32_MIN, kInt32Max},
        {"FILE_NUM", &slog_mode::file_num, 2, 1024},
        {"USER_MODE", &slog_mode::user_mode, 0, 2},
        {"MIN_EXEC_TIME", &slog_mode::min_exec_time, 0, kInt32Max},
        {"EXECTIME_PREC_FLAG", &slog_mode::exectime_prec_flag, 0, 1},
    };
    for (const Num& n : kNums) {
        if (!same_name(key, n.key))
            continue;
        int64_t v = 0;
        // An out-of-range number leaves the field alone: FILE_NUM = 1 is below 2, so the previous
        // count stays.
        if (parse_number(value, &v) && v >= n.min && v <= n.max)
            m->*n.field = static_cast<int32_t>(v);
        return;
    }
}

/* Integer parameter as a signed value clamped to the i32 range of the mode fields. */
int32_t para_i32(int32_t no)
{
    // Read as unsigned, a negative parameter lies above 2147483647 and becomes that maximum: -1 is
    // 4294967295 here and gives 2147483647.
    uint32_t v = static_cast<uint32_t>(ini_get_value(nullptr, no));
    return v > static_cast<uint32_t>(kInt32Max) ? kInt32Max : static_cast<int32_t>(v);
}

void set_svr_log_name(const char* text)
{
    ini_enter();
    ini_set_str_value(INI_P_SVR_LOG_NAME, text);
    ini_leave();
}

/* The configuration's totals over every mode. */
void recompute_totals(slog_cfg* cfg)
{
    uint32_t part = 0;
    uint32_t prec = 0;
    int32_t min_time = kInt32Max;
    uint64_t items = 0;
    bool every_item = false;
    uint32_t m1 = 0;
    uint32_t m2 = 0;
    bool all_traced = false;
    for (slog_mode* m = cfg->first; m != nullptr; m = m->next) {
        part |= static_cast<uint32_t>(m->part_stor);
        prec |= static_cast<uint32_t>(m->exectime_prec_flag);
        if (m->min_exec_time < min_time)
            min_time = m->min_exec_time;
        // A mask of 0 stands for every item, so OR alone would lose it: modes with 0 and 2 must
        // total 0, not 2.
        if (m->items_mask == 0)
            every_item = true;
        items |= m->items_mask;
        if (all_traced)
            continue;
        // Bit 0 in both masks of one mode settles the totals at 1 and 1. The loop still runs on,
        // because later modes count for the time, the flags and the items.
        if ((m->trace_mask1 & 1u) != 0 && (m->trace_mask2 & 1u) != 0) {
            m1 = 1;
            m2 = 1;
            all_traced = true;
            continue;
        }
        m1 |= m->trace_mask1;
        m2 |= m->trace_mask2;
    }
    cfg->part_stor = part;
    cfg->exectime_prec = prec;
    cfg->min_exec_time = min_time;
    cfg->items_mask = every_item ? 0 : items;
    cfg->trace_mask1 = m1;
    cfg->trace_mask2 = m2;
}

uint32_t sql_log_mask_of_cfg()
{
    slog_cfg* cfg = global_slog_cfg;
    return cfg != nullptr ? cfg->trace_mask1 : 0;
}

// Only the low 16 item bits are compared. With a mask of 6, asking for 4 gives true and asking for
// 8 gives false; a mask of 0 answers true for whatever is asked.
bool item_written(const slog_cfg* cfg, uint32_t bits)
{
    return cfg->items_mask == 0 || (cfg->items_mask & bits & 0xFFFFu) != 0;
}

int32_t self_instance_number()
{
    if (ini_get_value(nullptr, INI_P_MPP_INI) != 0)
        return mpp_cfg_get_self_seqno();
    return ini_get_value(nullptr, INI_P_QSC_SEQNO);
}

} // namespace

std::string rvi::compconf::slog_ini_path()
{
    return row_file_path(SLOG_FILE_NAME);
}

bool rvi::compconf::slog_ini_path(std::string* out) noexcept
{
    try {
        *out = slog_ini_path();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

extern "C" {

int32_t slog_cfg_init(exec_env* env)
{
    auto* cfg = static_cast<slog_cfg*>(mem_malloc_ex(env, sizeof(slog_cfg), kFile, __LINE__));
    if (cfg == nullptr) {
        zverr_stk_push(env, SLOG_ERR_NO_MEM, "slog_cfg_init");
        return SLOG_ERR_NO_MEM;
    }
    memset(cfg, 0, sizeof *cfg);
    // The defaults are filled in before the pointer is published and the mask callback registered,
    // so neither exposes a half-set record. The zeroing above also covers close_cnt, which
    // slog_cfg_set_default leaves alone.
    slog_cfg_set_default(cfg);
    global_slog_cfg = cfg;
    rvi::params::set_sql_log_mask_source(sql_log_mask_of_cfg);
    return 0;
}

void slog_cfg_deinit(exec_env* env)
{
    slog_cfg* cfg = global_slog_cfg;
    if (cfg == nullptr)
        return;
    // Takes the callback and the global pointer away before the memory is freed, so that later
    // questions find null instead of a freed record.
    rvi::params::set_sql_log_mask_source(nullptr);
    global_slog_cfg = nullptr;
    slog_cfg_free(env, cfg);
    mem_free(env, cfg);
}

slog_cfg* slog_get_cfg(void)
{
    return global_slog_cfg;
}

// Forgets the mode list and the user table without freeing them, so a record in use has to go
// through slog_cfg_free first.
void slog_cfg_set_default(slog_cfg* cfg)
{
    if (cfg == nullptr)
        return;
    cfg->nsess_prefix[0] = '\0';
    cfg->items_mask = 0;
    slog_decode_trace_mask_inner(1, &cfg->trace_mask1, &cfg->trace_mask2);
    cfg->min_exec_time = kInt32Max;
    cfg->part_stor = 0;
    cfg->exectime_prec = 0;
    cfg->buf_total_size = 10240;
    cfg->buf_size = 1024;
    cfg->buf_keep_cnt = 6;
    cfg->n_mode = 0;
    cfg->first = nullptr;
    cfg->last = nullptr;
    cfg->user_tbl = nullptr;
}

// Resets the mode but keeps its list links, so a linked mode stays in place and a new one needs
// prev and next set beforehand. A user block is not freed here.
void slog_cfg_mode_set_default(slog_mode* m)
{
    if (m == nullptr)
        return;
    slog_mode* prev = m->prev;
    slog_mode* next = m->next;
    memset(m, 0, sizeof *m);
    m->prev = prev;
    m->next = next;
    copy_bounded(m->name, SLOG_DEFAULT_NAME, sizeof m->name - 1);
    copy_bounded(m->file_path, "../log", sizeof m->file_path - 1);
    m->switch_mode = 2;
    m->file_num = 5;
    m->async_flush = 1;
    copy_bounded(m->items_str, "0", sizeof m->items_str - 1);
    copy_bounded(m->trace_mask_str, "1", sizeof m->trace_mask_str - 1);
    m->trace_mask1 = 1;
    m->trace_mask2 = 1;
    m->users = m->users_inline;
}

slog_mode* slog_cfg_new_mode(exec_env* env, slog_cfg* cfg)
{
    auto* m = static_cast<slog_mode*>(mem_malloc_ex(env, sizeof(slog_mode), kFile, __LINE__));
    if (m == nullptr)
        return nullptr;
    m->prev = nullptr;
    m->next = nullptr;
    slog_cfg_mode_set_default(m);
    append_mode(cfg, m);
    return m;
}

// Copies the public settings into the mode while keeping its name and list place. The mode's users
// pointer must be set already, since it is tested for a block. The plain copy also takes over the
// public users pointer, so both branches below replace it; otherwise two modes would share one
// list.
int32_t slog_mode_init_with_public_mode(exec_env* env, slog_mode* m, const slog_mode* pub)
{
    char name[SLOG_NAME_MAX + 1];
    memcpy(name, m->name, sizeof name);
    slog_mode* prev = m->prev;
    slog_mode* next = m->next;
    char* old_block = is_block(m) ? m->users : nullptr;
    memcpy(m, pub, sizeof *m);
    memcpy(m->name, name, sizeof name);
    m->prev = prev;
    m->next = next;
    m->users_lines = 0;
    if (is_block(pub)) {
        // A block the mode already has is used again, all blocks being SLOG_USERS_BLOCK bytes.
        // Without memory the mode is left with an empty inline list and the error is returned.
        char* block = old_block;
        if (block == nullptr)
            block = static_cast<char*>(mem_malloc_ex(env, SLOG_USERS_BLOCK, kFile, __LINE__));
        if (block == nullptr) {
            m->users = m->users_inline;
            m->users_inline[0] = '\0';
            return SLOG_ERR_NO_MEM;
        }
        memcpy(block, pub->users, strlen(pub->users) + 1);
        m->users = block;
    } else {
        if (old_block != nullptr)
            mem_free(env, old_block);
        m->users = m->users_inline;
    }
    return 0;
}

// Replaces a limit outside the range of the switch mode by that mode's default. A limit of 128
// inherited under mode 2 becomes 100000 under mode 1, since 128 is below 1000, but stays 128 under
// mode 3. Other modes leave it as it is.
void slog_cfg_switch_count_adjust(slog_mode* m)
{
    int32_t v = m->switch_limit;
    switch (m->switch_mode) {
    case 1:
        m->switch_limit = v >= 1000 && v <= 10000000 ? v : 100000;
        break;
    case 2:
        m->switch_limit = v >= 1 && v <= 2000 ? v : 128;
        break;
    case 3:
        m->switch_limit = v >= 1 && v <= 30000 ? v : 60;
        break;
    default:
        break;
    }
}

// Splits one mask into two. When just one half has bits of its own, the other gets bit 0 in their
// place: mask 2 gives 2 and 1, and 0x2000000 gives 1 and 0x2000000. Mask 0 gives 0 and 0. Shared
// bits are added to both halves and do not count as either half's own.
void slog_decode_trace_mask_inner(uint32_t mask, uint32_t* mask1, uint32_t* mask2)
{
    uint32_t m1 = mask & kMask1Bits;
    uint32_t m2 = mask & kMask2Bits;
    uint32_t common = mask & kCommonBits;
    if (m1 != 0) {
        if (m2 == 0)
            m2 = 1;
        m1 |= common;
    } else {
        m1 = common | (m2 != 0 ? 1u : 0u);
    }
    m2 |= common;
    *mask1 = m1;
    *mask2 = m2;
}

int32_t slog_mode_name_in_arr(const char* name, char names[][SLOG_NAME_MAX + 1], int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (same_name(name, names[i]))
            return 1;
    return 0;
}

// Splits text at sep and trims the pieces. Empty pieces and those longer than SLOG_NAME_MAX are
// skipped without using a slot, and splitting ends when SLOG_NAMES_MAX slots are filled. With a
// comma, " A,,B " gives A and B and returns 2; a null text returns 0.
int32_t slog_ini_get_str_arr(const char* text, char slots[][SLOG_NAME_MAX + 1], char sep)
{
    int32_t n = 0;
    const char* p = text;
    while (p != nullptr && n < SLOG_NAMES_MAX) {
        const char* end = strchr(p, sep);
        const char* stop = end != nullptr ? end : p + strlen(p);
        const char* a = p;
        while (a < stop && utl_is_space(*a))
            a++;
        const char* b = stop;
        while (b > a && utl_is_space(b[-1]))
            b--;
        size_t len = static_cast<size_t>(b - a);
        if (len > 0 && len <= SLOG_NAME_MAX) {
            memcpy(slots[n], a, len);
            slots[n][len] = '\0';
            n++;
        }
        p = end != nullptr ? end + 1 : nullptr;
    }
    return n;
}

// Returns 1 as soon as the key is a global one, even if its number is out of range, so the caller
// does not offer the line to a mode as well. BUF_SIZE = 10 is thus consumed and the old size
// stays.
int32_t slog_cfg_global_info_decode_line(slog_cfg* cfg, const char* line)
{
    char name[INI_LINE_BUF];
    char value[INI_LINE_BUF];
    if (!ini_decode_line(line, name, value))
        return 0;
    struct Global {
        const char* key;
        uint32_t slog_cfg::*field;
        uint64_t min;
        uint64_t max;
    };
    static const Global kGlobals[] = {
        {"BUF_TOTAL_SIZE", &slog_cfg::buf_total_size, 1024, 1024000},
        {"BUF_SIZE", &slog_cfg::buf_size, 50, 102400},
        {"BUF_KEEP_CNT", &slog_cfg::buf_keep_cnt, 1, 100},
    };
    for (const Global& g : kGlobals) {
        if (!same_name(name, g.key))
            continue;
        uint64_t v = 0;
        if (ini_str_to_uint(value, INI_NUM_AUTO, &v) == INI_NUM_OK && v >= g.min && v <= g.max)
            cfg->*g.field = static_cast<uint32_t>(v);
        return 1;
    }
    return 0;
}

// Also accepts a line such as "USERS =" with nothing but spaces after the sign, giving the name
// USERS and an empty value. slog_ini_decode_line_to_str uses it to let a section clear its
// inherited list.
int32_t slog_ini_decode_users_line(const char* line, char* name, char* value)
{
    if (ini_decode_line(line, name, value))
        return 1;
    // Only the empty value is added to what the common decoder takes.
    if (line == nullptr || line[0] == '\0' || line[0] == '=')
        return 0;
    const char* eq = strchr(line, '=');
    if (eq == nullptr)
        return 0;
    for (const char* p = eq + 1; *p != '\0'; p++)
        if (!utl_is_space(*p))
            return 0;
    const char* end = eq;
    while (end > line + 1 && utl_is_space(end[-1]))
        end--;
    size_t n = static_cast<size_t>(end - line);
    if (n > INI_LINE_MAX)
        n = INI_LINE_MAX;
    memcpy(name, line, n);
    name[n] = '\0';
    value[0] = '\0';
    return 1;
}

int32_t slog_ini_decode_line_to_str(exec_env* env, slog_mode* m, const char* line)
{
    if (ini_is_empty_line(line))
        return 0;
    char name[INI_LINE_BUF];
    char value[INI_LINE_BUF];
    if (!ini_decode_line(line, name, value)) {
        if (slog_ini_decode_users_line(line, name, value) && same_name(name, "USERS")) {
            release_users(env, m);
            m->users_lines = 0;
        }
        return 0;
    }
    set_mode_key(env, m, name, value);
    return 0;
}

// Builds the single mode used when there is no file. It sets the record's totals itself, since
// slog_cfg_load_info does not call recompute_totals on this path.
int32_t slog_cfg_use_zv_cfg(exec_env* env, slog_cfg* cfg)
{
    slog_mode* m = slog_cfg_new_mode(env, cfg);
    if (m == nullptr) {
        zverr_stk_push(env, SLOG_ERR_NO_MEM, "slog_cfg_use_zv_cfg");
        return SLOG_ERR_NO_MEM;
    }
    m->min_exec_time = para_i32(INI_P_SVR_LOG_MIN_EXEC_TIME);
    m->async_flush = ini_get_value(nullptr, INI_P_SVR_LOG_ASYNC_FLUSH);
    m->file_num = ini_get_value(nullptr, INI_P_SVR_LOG_FILE_NUM);
    char text[SLOG_PATH_MAX + 1];
    rvi::params::copy_str_value(INI_P_SQL_TRACE_MASK, text, sizeof text);
    if (ini_check_sql_log_mask(text, 1)) {
        copy_bounded(m->trace_mask_str, text, sizeof m->trace_mask_str - 1);
        slog_decode_trace_mask_inner(ini_convert_sql_log_mask(text, 1), &m->trace_mask1, &m->trace_mask2);
    }
    int32_t count = para_i32(INI_P_SVR_LOG_SWITCH_COUNT);
    // This is the range of switch mode 2, the default. Case 2 below starts again from count, so
    // 50000 gives 128 here but is accepted there under mode 1.
    m->switch_limit = count >= 1 && count <= 2000 ? count : 128;
    rvi::params::copy_str_value(INI_P_SVR_LOG_FILE_PATH, text, sizeof text);
    if (path_usable(text))
        copy_bounded(m->file_path, text, sizeof m->file_path - 1);
    cfg->min_exec_time = m->min_exec_time;
    cfg->trace_mask1 = m->trace_mask1;
    cfg->trace_mask2 = m->trace_mask2;
    cfg->items_mask = m->items_mask;
    cfg->part_stor = 0;
    // Value 2 selects switch mode 1 with its own limit range, and 3 a fixed item and trace
    // selection with switch mode 0. The totals were copied above, so masks changed here are copied
    // again.
    switch (ini_get_value(nullptr, INI_P_SVR_LOG)) {
    case 2:
        m->switch_mode = 1;
        m->switch_limit = count >= 1000 && count <= 10000000 ? count : 100000;
        break;
    case 3:
        copy_bounded(m->items_str, "10", sizeof m->items_str - 1);
        m->items_mask = ini_convert_sql_log_mask("10", 0);
        cfg->items_mask = m->items_mask;
        m->switch_mode = 0;
        // Item 26 is bit 25: the masks come from the text by the common conversion.
        copy_bounded(m->trace_mask_str, "26", sizeof m->trace_mask_str - 1);
        slog_decode_trace_mask_inner(ini_convert_sql_log_mask("26", 1), &m->trace_mask1, &m->trace_mask2);
        cfg->trace_mask1 = m->trace_mask1;
        cfg->trace_mask2 = m->trace_mask2;
        break;
    default:
        break;
    }
    return 0;
}

// Returns 1 when the file was read, 0 when it is missing and a negative code on failure. With flag
// 0 all sections but the reserved names are taken and out receives the public settings; otherwise
// only sections named by INI_P_SVR_LOG_NAME are taken. Modes appended before a failure stay on cfg
// until slog_cfg_free. The list must be empty at the start, because n_mode is compared with the
// number of wanted names.
int32_t slog_cfg_load_info(exec_env* env, slog_cfg* cfg, int32_t flag, slog_mode* out)
{
    // No exception leaves this C function: a path that cannot be built is no memory.
    std::string path;
    if (!rvi::compconf::slog_ini_path(&path)) {
        zverr_stk_push(env, SLOG_ERR_NO_MEM, kLoadName);
        return SLOG_ERR_NO_MEM;
    }
    char* image = nullptr;
    uint32_t size = 0;
    sqllog_ini_enter();
    int32_t rc = rvi::params::read_file_image(path.c_str(), kFileMax, SLOG_ERR_NO_MEM, &image, &size);
    sqllog_ini_exit();
    // The file could not be opened. Only flag 1 falls back on the server parameters; other callers
    // get 0 with cfg unchanged.
    if (rc == -140) {
        if (flag != 1)
            return 0;
        rc = slog_cfg_use_zv_cfg(env, cfg);
        if (rc != 0)
            return rc;
        slog_build_nsess_log_infos(cfg);
        set_svr_log_name(SLOG_DEFAULT_NAME);
        return 0;
    }
    if (rc == SLOG_ERR_NO_MEM) {
        zverr_stk_push(env, rc, kLoadName);
        return rc;
    }
    // An empty file (-104) reads as a file without lines.

    auto* pub = static_cast<slog_mode*>(mem_malloc_ex(env, sizeof(slog_mode), kFile, __LINE__));
    char* line = static_cast<char*>(mem_malloc_ex(env, INI_LINE_BUF, kFile, __LINE__));
    if (pub == nullptr || line == nullptr) {
        mem_free(env, pub);
        mem_free(env, line);
        free(image);
        zverr_stk_push(env, SLOG_ERR_NO_MEM, kLoadName);
        return SLOG_ERR_NO_MEM;
    }
    pub->prev = nullptr;
    pub->next = nullptr;
    // pub collects the settings above the first section and is the model each taken section starts
    // from. It does not join cfg's list, so it is freed separately.
    slog_cfg_mode_set_default(pub);

    char wanted[SLOG_NAMES_MAX][SLOG_NAME_MAX + 1];
    int32_t n_wanted = 0;
    if (flag != 0) {
        char names[SLOG_PATH_MAX + 1];
        rvi::params::copy_str_value(INI_P_SVR_LOG_NAME, names, sizeof names);
        n_wanted = slog_ini_get_str_arr(names, wanted, ',');
    }
    // The names of the modes taken, joined by commas: at most one per wanted name, each
    // equal to a wanted name, so the list fits without allocating.
    char found[SLOG_NAMES_MAX * (SLOG_NAME_MAX + 1) + 1] = "";
    slog_mode* cur = pub;
    uint32_t off = 0;
    rc = 0;
    while (off < size && rc == 0) {
        uint32_t next = size;
        ini_read_line(image, off, line, INI_LINE_MAX, &next, size);
        off = next > off ? next : size;
        // Global keys are tried before the section is considered, so they count even inside a
        // section that is not taken.
        if (ini_is_empty_line(line) || slog_cfg_global_info_decode_line(cfg, line))
            continue;
        char sect[INI_OTHER_SECTION_BUF];
        if (!ini_decode_subname(line, sect)) {
            if (cur != nullptr)
                rc = slog_ini_decode_line_to_str(env, cur, line);
            continue;
        }
        // The section just ended has all its keys, so its limit can now be checked against its
        // final switch mode. For pub this happens before sections copy it.
        if (cur != nullptr)
            slog_cfg_switch_count_adjust(cur);
        // Once as many sections are taken as names are wanted, the rest of the file is not read.
        // cur is cleared because its limit has just been adjusted.
        if (flag != 0 && (n_wanted == 0 || cfg->n_mode >= static_cast<uint32_t>(n_wanted))) {
            cur = nullptr;
            break;
        }
        if (sect[0] == '\0' || (flag != 0 && !slog_mode_name_in_arr(sect, wanted, n_wanted)) ||
            same_name(sect, SLOG_DEFAULT_NAME) || same_name(sect, SLOG_PUBLIC_NAME)) {
            cur = nullptr;
            continue;
        }
        slog_mode* m = slog_cfg_new_mode(env, cfg);
        if (m == nullptr) {
            rc = SLOG_ERR_NO_MEM;
            break;
        }
        rc = slog_mode_init_with_public_mode(env, m, pub);
        copy_bounded(m->name, sect, sizeof m->name - 1);
        cur = m;
        if (flag != 0) {
            size_t used = strlen(found);
            snprintf(found + used, sizeof found - used, "%s%s", used != 0 ? "," : "", sect);
        }
    }
    free(image);
    mem_free(env, line);
    if (rc == 0 && cur != nullptr)
        slog_cfg_switch_count_adjust(cur);
    // out may hold unset memory, so its links and users pointer are set before the copy looks at
    // them.
    if (rc == 0 && flag == 0 && out != nullptr) {
        out->prev = nullptr;
        out->next = nullptr;
        out->users = out->users_inline;
        rc = slog_mode_init_with_public_mode(env, out, pub);
        copy_bounded(out->name, SLOG_DEFAULT_NAME, sizeof out->name - 1);
    }
    if (rc == 0 && flag != 0) {
        // No wanted section was found, so the public settings become the one mode, under the
        // default name.
        if (cfg->n_mode == 0) {
            slog_mode* m = slog_cfg_new_mode(env, cfg);
            if (m == nullptr)
                rc = SLOG_ERR_NO_MEM;
            else
                rc = slog_mode_init_with_public_mode(env, m, pub);
            if (m != nullptr)
                copy_bounded(m->name, SLOG_DEFAULT_NAME, sizeof m->name - 1);
            snprintf(found, sizeof found, "%s", SLOG_DEFAULT_NAME);
        }
        if (rc == 0) {
            // The prefix is built last because it reads the item total computed here. The
            // parameter is rewritten with the names really taken, so a wanted name without a
            // section drops out of it.
            recompute_totals(cfg);
            set_svr_log_name(found);
            slog_build_nsess_log_infos(cfg);
        }
    }
    release_users(env, pub);
    mem_free(env, pub);
    if (rc != 0) {
        zverr_stk_push(env, rc, kLoadName);
        return rc;
    }
    return 1;
}

void slog_cfg_del_user_tbl(exec_env* env, slog_cfg* cfg)
{
    hash_table* t = cfg->user_tbl;
    if (t == nullptr)
        return;
    for (uint32_t i = 0; i < t->n_cells; i++) {
        auto* e = static_cast<slog_user_entry*>(t->cells[i].head);
        while (e != nullptr) {
            slog_user_entry* next = e->next;
            mem_free(env, e);
            e = next;
        }
        t->cells[i].head = nullptr;
    }
    zv_hash_table_free(env, t);
    cfg->user_tbl = nullptr;
}

// Frees what the record owns, not the record itself, and leaves it empty so that a second call
// finds nothing to free.
void slog_cfg_free(exec_env* env, slog_cfg* cfg)
{
    if (cfg == nullptr)
        return;
    slog_mode* m = cfg->first;
    while (m != nullptr) {
        slog_mode* next = m->next;
        free_mode(env, m);
        m = next;
    }
    cfg->first = nullptr;
    cfg->last = nullptr;
    cfg->n_mode = 0;
    slog_cfg_del_user_tbl(env, cfg);
}

void slog_cfg_close(exec_env* env, slog_cfg* cfg)
{
    if (cfg == nullptr)
        return;
    slog_cfg_free(env, cfg);
    os_interlock_inc(&cfg->close_cnt);
}

void slog_cfg_copy(exec_env* env, slog_cfg* target, slog_cfg* source)
{
    slog_cfg_free(env, target);
    // The target's close count is put into the source first, so the whole-record copy on the next
    // line leaves the count unchanged.
    source->close_cnt = target->close_cnt;
    memcpy(static_cast<void*>(target), source, sizeof *target);
    // The target owns the modes now: the source must not free them again.
    source->first = nullptr;
    source->last = nullptr;
    source->n_mode = 0;
    source->user_tbl = nullptr;
    target->user_tbl = nullptr;
    slog_cfg_add_user(env, target);
}

// Adds one entry for each user name of each mode that filters by user, so a name listed in two
// modes has two entries. The table is created at the first name; without names it stays null.
// Running out of memory ends the work with 0 and keeps the entries made so far.
int32_t slog_cfg_add_user(exec_env* env, slog_cfg* cfg)
{
    for (slog_mode* m = cfg->first; m != nullptr; m = m->next) {
        if (m->user_mode == 0)
            continue;
        char names[SLOG_NAMES_MAX][SLOG_NAME_MAX + 1];
        int32_t n = slog_ini_get_str_arr(m->users, names, ':');
        for (int32_t i = 0; i < n; i++) {
            if (cfg->user_tbl == nullptr) {
                cfg->user_tbl = zv_hash_create(env, 10, kFile, __LINE__);
                if (cfg->user_tbl == nullptr)
                    return 0;
            }
            auto* e =
                static_cast<slog_user_entry*>(mem_malloc_ex(env, sizeof(slog_user_entry), kFile, __LINE__));
            if (e == nullptr)
                return 0;
            copy_bounded(e->user, names[i], sizeof e->user - 1);
            copy_bounded(e->mode, m->name, sizeof e->mode - 1);
            // slog_cfg_user_need_record computes the cell the same way, and the two must stay
            // alike for an entry to be found. New entries go to the front of the chain.
            hash_cell& cell =
                cfg->user_tbl->cells[hash_fold_cell(zv_hash_get_fold(e->user), cfg->user_tbl->n_cells)];
            e->next = static_cast<slog_user_entry*>(cell.head);
            cell.head = e;
        }
    }
    return 0;
}

// User mode 0 records everyone, 1 just the listed users, and other values everyone except the
// listed. A null user counts as not listed, so mode 1 gives 0 and mode 2 gives 1.
int32_t slog_cfg_user_need_record(const slog_cfg* cfg, const slog_mode* m, const char* user)
{
    if (m->user_mode == 0)
        return 1;
    bool listed = false;
    if (cfg->user_tbl != nullptr && user != nullptr) {
        const hash_table* t = cfg->user_tbl;
        auto* e = static_cast<const slog_user_entry*>(
            t->cells[hash_fold_cell(zv_hash_get_fold(user), t->n_cells)].head);
        for (; e != nullptr && !listed; e = e->next)
            listed = same_name(e->user, user) && same_name(e->mode, m->name);
    }
    return m->user_mode == 1 ? (listed ? 1 : 0) : (listed ? 0 : 1);
}

int32_t slog_need_write_item(uint32_t item_bits)
{
    const slog_cfg* cfg = global_slog_cfg;
    return cfg != nullptr && item_written(cfg, item_bits) ? 1 : 0;
}

int32_t slog_get_min_exec_time(void)
{
    const slog_cfg* cfg = global_slog_cfg;
    return cfg != nullptr ? cfg->min_exec_time : 0;
}

void slog_build_nsess_log_infos(slog_cfg* cfg)
{
    cfg->nsess_prefix[0] = '\0';
    if (!item_written(cfg, kPrefixItems))
        return;
    char buf[256];
    size_t n = 0;
    // Each part begins with a space, and the first one's is overwritten by the bracket: with EP
    // and SESS written for instance 3, " EP[3] sess:NULL" becomes "(EP[3] sess:NULL)". The six
    // parts together stay far below 256 bytes, so add does not check the room; a longer or further
    // part must keep to that.
    auto add = [&](const char* text) {
        size_t len = strlen(text);
        memcpy(buf + n, text, len);
        n += len;
    };
    if (item_written(cfg, SLOG_ITEM_EP))
        n += static_cast<size_t>(snprintf(buf + n, sizeof buf - n, " EP[%d]", self_instance_number()));
    if (item_written(cfg, SLOG_ITEM_SESS))
        add(" sess:NULL");
    if (item_written(cfg, SLOG_ITEM_THRD))
        add(" thrd:NULL");
    if (item_written(cfg, SLOG_ITEM_USER))
        add(" user:NULL");
    if (item_written(cfg, SLOG_ITEM_TRXID))
        add(" trxid:NULL");
    if (item_written(cfg, SLOG_ITEM_STMT))
        add(" stmt:NULL");
    if (n > 0)
        buf[0] = '(';
    buf[n++] = ')';
    buf[n] = '\0';
    copy_bounded(cfg->nsess_prefix, buf, sizeof cfg->nsess_prefix - 1);
}

void sqllog_ini_mutex_create(void)
{
    os_mutex2_create(&slog_sqllog_ini_mutex);
}

void sqllog_ini_mutex_free(void)
{
    os_mutex2_free(&slog_sqllog_ini_mutex);
    // Usable again without a new create, as before the first one.
    slog_sqllog_ini_mutex = os_mutex2{PTHREAD_MUTEX_INITIALIZER, 0, -1};
}

void sqllog_ini_enter(void)
{
    os_mutex2_enter(&slog_sqllog_ini_mutex);
}

void sqllog_ini_exit(void)
{
    os_mutex2_exit(&slog_sqllog_ini_mutex);
}

} // extern "C"
