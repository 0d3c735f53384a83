/* The watcher file: the record, its groups and keys, the watch-type word, the start-command
 * completion and the initialiser. */
#include "compconf/dw2_cfg.h"

#include "compconf/cfg_text.h"
#include "compconf/dw2_cfg_util.h"
#include "errlog/elog.h"
#include "params/ini_other.h"
#include "util/aq_print.h"
#include "util/ascii.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

extern "C" {
// Loads a watcher file into a process-wide, doubly linked list of groups and offers the lookups
// and type-word helpers that work on it. The initialiser empties the list, registers two callbacks
// and runs the generic reader: a section line appends a group and makes it current, and the key
// lines after it set that group's fields. Keys are resolved to numbers and split into text and
// integer setters, which check each value before storing it. Validation follows once the whole
// file is read, and a failure at either stage frees everything. The list owns its groups, so
// pointers to them end with dw2_cfg_sys_destroy.
dw2_cfg_sys_t dw2_cfg_sys;
}

namespace {

using rvi::compconf::refuse_line;
using rvi::compconf::watch::read_num;
using rvi::compconf::watch::refuse;

// Words a group may not be named after; dw2_check_include_key_str compares them whole, without
// regard to letter case.
const char* const kCommandWords[] = {
    "version",          "global info",  "database",     "i",   "interval", "open info", "arch send info",
    "apply stat",       "monitor",      "state",        "mpp", "all",      "force",     "auto restart on",
    "auto restart off", "recover time", "arch invalid",
};

// These numbers are what ini_get_other_ini_array_index returns for the key names, so they must
// stay in step with the shared key table.
enum Key {
    dw_type = 71,
    dw_mode = 72,
    inst_oguid = 108,
    startup_cmd = 113,
    auto_restart = 114,
    dw_error_time = 115,
    inst_ini = 116,
    vav_ini = 117,
    inst_error_time = 118,
    host_check = 119,
    service_ip_check = 120,
    recover_time = 121,
    rlog_send = 122,
    rlog_apply = 123,
    reconnect = 124,
    failover_force = 125,
    suspend_check = 126,
    dcs_cmd = 127,
    dcs_ini = 128,
    dcs_port = 129,
    restart_cnt = 130,
};

// The limit excludes the terminator, so the field needs one byte more. An empty value is accepted
// and clears the field.
int32_t set_text(char* field, size_t max, const char* value, const char* msg)
{
    size_t n = strlen(value);
    if (n > max)
        return refuse(msg);
    memcpy(field, value, n + 1);
    return 0;
}

/* A start command: 1..256 characters, kept as configured and as used. */
int32_t set_cmd(char* cfg, char* used, const char* value, const char* key)
{
    size_t n = strlen(value);
    if (n == 0) {
        aq_fprintf_inner(stderr, "%s value is invalid, can not set null\n", key);
        return INI_OTHER_ERR_VALUE;
    }
    if (n > DW2_CMD_MAX) {
        aq_fprintf_inner(stderr, "%s value is invalid(value: %s), length must less than %d\n", key, value,
                         DW2_CMD_MAX);
        return INI_OTHER_ERR_VALUE;
    }
    // The first copy stays as written in the file, while complete_cmd may later extend the second
    // with the parameter file.
    memcpy(cfg, value, n + 1);
    memcpy(used, value, n + 1);
    return 0;
}

// Expects a number that is_text_key accepted. The default branch stands for the DCS start command,
// so a new text key without its own case would overwrite that command.
int32_t set_text_key(dw2_group_cfg* g, int32_t no, const char* value)
{
    switch (no) {
    case dw_type: {
        uint16_t t = dw2_cfg_get_type_by_name(value);
        if (t == DW2_TYPE_UNKNOWN)
            return refuse("ERROR: DW_TYPE is invalid, must be LOCAL or GLOBAL!\n", INI_OTHER_ERR_KEY);
        // Both fields start out equal; dw_type is the word that can also carry the archive type
        // and the MPP bit, while dw_type_cfg holds the plain configured type.
        g->dw_type_cfg = static_cast<int16_t>(t);
        g->dw_type = t;
        return 0;
    }
    case dw_mode: {
        uint16_t m = dw2_cfg_get_dw_mode_by_name(value);
        if (m == DW2_MODE_UNKNOWN)
            return refuse("ERROR: DW_MODE is invalid, must be AUTO or MANUAL!\n");
        g->dw_mode = static_cast<int16_t>(m);
        return 0;
    }
    case inst_ini:
        return set_text(g->inst_ini, DW2_PATH_MAX, value, "INST_INI invalid, path length over 256!\n");
    case vav_ini:
        return set_text(g->vav_ini, DW2_PATH_MAX, value, "VAV_INI invalid, path length over 256!\n");
    case dcs_ini:
        return set_text(g->dcs_ini, DW2_PATH_MAX, value, "DCS_INI invalid, path length over 256!\n");
    case startup_cmd:
        return set_cmd(g->startup_cmd_cfg, g->startup_cmd, value, "INST_STARTUP_CMD");
    default:
        return set_cmd(g->dcs_cmd_cfg, g->dcs_cmd, value, "DCS_STARTUP_CMD");
    }
}

bool in(uint64_t v, uint64_t lo, uint64_t hi)
{
    return v >= lo && v <= hi;
}

// The limits also keep the narrowing casts exact: 32767, for example, is the largest value an
// int16_t field can take.
int32_t set_int_key(dw2_group_cfg* g, int32_t no, uint64_t v)
{
    switch (no) {
    case dw_error_time:
        if (!in(v, 3, 32767))
            return refuse("DW_ERROR_TIME invalid!\n");
        g->dw_error_time = static_cast<int16_t>(v);
        return 0;
    case inst_error_time:
        if (!in(v, 3, 32767))
            return refuse("INST_ERROR_TIME invalid!\n");
        g->inst_error_time = static_cast<int16_t>(v);
        return 0;
    case recover_time:
        // Too small a time is raised rather than refused, so 0 is stored as 3; only values above
        // 86400 are an error.
        if (v < 3)
            v = 3;
        if (v > 86400)
            return refuse("INST_RECOVER_TIME invalid, must between 3 and 86400(s)!\n");
        g->recover_time = static_cast<int32_t>(v);
        return 0;
    case inst_oguid:
        // The limit is the largest int32_t, so a configured value can never turn into -1, which
        // marks an oguid that was not set.
        if (v > 2147483647u)
            return refuse("oguid must between 0 and 2147483647!\n");
        g->inst_oguid = static_cast<int32_t>(v);
        return 0;
    case auto_restart:
        if (v > 1)
            return refuse("INST_AUTO_RESTART is invalid, must be 0 or 1!\n", INI_OTHER_ERR_KEY);
        g->auto_restart = static_cast<int32_t>(v);
        return 0;
    case service_ip_check:
        if (v > 1)
            return refuse("ERROR: INST_SERVICE_IP_CHECK is invalid, must be 0 or 1!\n");
        g->service_ip_check = static_cast<int32_t>(v);
        return 0;
    case host_check:
        // Any number is accepted and nothing is stored, so a file that names this key still loads.
        return 0;
    case rlog_send:
        if (v > 86400)
            return refuse("RLOG_SEND_THRESHOLD invalid, must between 0 and 86400!\n");
        g->rlog_send_threshold = static_cast<int32_t>(v);
        return 0;
    case rlog_apply:
        if (v > 600000)
            return refuse("RLOG_APPLY_THRESHOLD invalid, must between 0 and 600000!\n");
        g->rlog_apply_threshold = static_cast<int32_t>(v);
        return 0;
    case reconnect:
        if (v > 2)
            return refuse("DW_RECONNECT invalid, must be 0 or 1 or 2!\n");
        g->reconnect = static_cast<int32_t>(v);
        return 0;
    case failover_force:
        if (v > 1)
            return refuse("DW_FAILOVER_FORCE invalid, must be 0 or 1!\n");
        g->failover_force = static_cast<int32_t>(v);
        return 0;
    case suspend_check:
        if (v > 1)
            return refuse("DW_SUSPEND_CHECK invalid, must be 0 or 1!\n");
        g->suspend_check = static_cast<int32_t>(v);
        return 0;
    case dcs_port:
        if (!in(v, 1024, 65534))
            return refuse("DCS_PORT invalid!\n");
        g->dcs_port = static_cast<int32_t>(v);
        return 0;
    case restart_cnt:
        if (v > 1024)
            return refuse("INST_RESTART_CNT value invalid!\n");
        g->restart_cnt = static_cast<int16_t>(v);
        return 0;
    default:
        return INI_OTHER_ERR_KEY;
    }
}

bool is_text_key(int32_t no)
{
    return no == dw_type || no == dw_mode || no == inst_ini || no == vav_ini || no == dcs_ini ||
           no == startup_cmd || no == dcs_cmd;
}

// Apart from inst_oguid at 108, integer keys are the range 114 to 130 minus the text keys inside
// it. A new text key in that range must be excluded here and added to is_text_key.
bool is_int_key(int32_t no)
{
    return no == inst_oguid || (no >= auto_restart && no <= restart_cnt && no != inst_ini && no != vav_ini &&
                                no != dcs_cmd && no != dcs_ini && no != startup_cmd);
}

/* True when the upper-cased text holds word followed by a blank or the end. */
bool holds_program(const char* upper, const char* word)
{
    size_t n = strlen(word);
    // Only the character after the word is tested, so a leading directory does not matter. In
    // "ZVSERVERD ZVSERVER" the first hit fails on the D, and the search goes on one character
    // later to find the second.
    for (const char* p = strstr(upper, word); p != nullptr; p = strstr(p + 1, word)) {
        char after = p[n];
        if (after == '\0' || after == ' ' || after == '\t')
            return true;
    }
    return false;
}

/* The used command runs the program directly when it names it without SERVICE; then the
 * parameter file is appended as its argument. */
int16_t complete_cmd(char* used, const char* ini, const char* program)
{
    char upper[DW2_CMD_USED_MAX + 1];
    size_t n = strnlen(used, DW2_CMD_USED_MAX);
    for (size_t i = 0; i < n; i++)
        upper[i] = static_cast<char>(utl_ascii_upper(static_cast<unsigned char>(used[i])));
    upper[n] = '\0';
    // SERVICE counts anywhere in the text, even inside a path. With the parameter file
    // "/d/zv.ini", "/opt/zvserver" becomes "/opt/zvserver /d/zv.ini" and gives 1, while "service
    // zvserver start" stays as it is and gives 0. A completed command still matches, so a second
    // call would append the file again.
    if (strstr(upper, "SERVICE") != nullptr || !holds_program(upper, program))
        return 0;
    // Both parts are at most 256 characters, so the result fits the used field.
    char built[DW2_CMD_USED_MAX + 1];
    // Built in a separate buffer because snprintf must not read from the text it is writing.
    snprintf(built, sizeof built, "%s %s", used, ini);
    memcpy(used, built, strlen(built) + 1);
    return 1;
}

// Leaves the list head and tail pointing at freed memory; the caller must reset the record at
// once, as dw2_cfg_sys_destroy does.
void free_groups()
{
    for (dw2_group_cfg* g = dw2_cfg_sys.first; g != nullptr;) {
        // The link has to be read before the group holding it is freed.
        dw2_group_cfg* next = g->next;
        free(g);
        g = next;
    }
}

int32_t on_group(ini_other_ctx* ctx, const char* name)
{
    dw2_group_cfg* g = nullptr;
    int32_t rc = dw2_group_cfg_create(name, &g, ctx->path);
    // Set on failure too: the current group is then null, and a later key line is refused instead
    // of changing the previous group.
    ctx->current = g;
    if (rc < 0)
        zverr_stk_push(ctx->env, rc, "dw2_group_cfg_create");
    return rc;
}

int32_t on_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    int32_t rc = dw2_group_cfg_add_value(static_cast<dw2_group_cfg*>(ctx->current), key, value);
    if (rc < 0)
        zverr_stk_push(ctx->env, rc, "dw2_group_cfg_add_value");
    return rc;
}

} // namespace

extern "C" {

int32_t dw2_check_include_key_str(const char* name)
{
    if (name == nullptr)
        return 0;
    size_t n = strlen(name);
    // Trailing blanks are dropped so that "monitor  " cannot slip past as a different name;
    // leading blanks still count.
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\t'))
        n--;
    for (const char* word : kCommandWords) {
        // Equal length is required as well as equal letters, so "inter" does not match "interval".
        if (strlen(word) == n && utl_ascii_ncasecmp(word, name, n) == 0)
            return 1;
    }
    return 0;
}

int32_t dw2_type_is_local(uint16_t word)
{
    return (word & 0xFF) == DW2_TYPE_LOCAL;
}

int32_t dw2_type_is_global(uint16_t word)
{
    return (word & 0xFF) == DW2_TYPE_GLOBAL;
}

int32_t dw2_type_is_unknown(uint16_t word)
{
    return (word & 0xFF) == DW2_TYPE_UNKNOWN;
}

// The low byte of the word holds the watch type and bits 8 to 11 the archive type, which is looked
// at only for a GLOBAL word.
int32_t dw2_type_is_realtime(uint16_t word)
{
    return dw2_type_is_global(word) && ((word >> 8) & 0xF) == ARCH_TYPE_REALTIME;
}

int32_t dw2_type_is_timely(uint16_t word)
{
    return dw2_type_is_global(word) && ((word >> 8) & 0xF) == ARCH_TYPE_TIMELY;
}

// Compares the whole word: the MPP bit 0x1000, archive type 2 in bits 8 to 11, and GLOBAL in the
// low byte. The MPP bit with another archive type does not count.
int32_t dw2_type_is_mpp(uint16_t word)
{
    return word == 0x1201;
}

// The bits are added, not replaced, so the word must not carry an archive type yet: 0x0001 with
// type 2 gives 0x0201, but 0x0101 with type 2 gives 0x0301.
uint16_t dw2_cfg_set_arch_type(uint16_t word, uint16_t arch_type)
{
    return static_cast<uint16_t>(word | ((arch_type & 0xF) << 8));
}

// A flag of 0 leaves the word alone and does not clear a bit set earlier. Setting it on 0x0201
// gives 0x1201, the value dw2_type_is_mpp looks for.
uint16_t dw2_type_set_mpp(uint16_t word, int32_t flag)
{
    return flag != 0 ? static_cast<uint16_t>(word | 0x1000) : word;
}

const char* dw2_cfg_get_type_name(uint16_t word)
{
    if (dw2_type_is_global(word))
        return "GLOBAL";
    if (dw2_type_is_local(word))
        return "LOCAL";
    return "UNKNOWN";
}

const char* dw2_cfg_get_arch_type_name(uint16_t arch_type)
{
    if (arch_type == ARCH_TYPE_REALTIME)
        return "REALTIME";
    if (arch_type == ARCH_TYPE_TIMELY)
        return "TIMELY";
    return "UNKNOWN";
}

const char* dw2_cfg_get_mode_name(int32_t mode)
{
    if (mode == DW2_MODE_MANUAL)
        return "MANUAL";
    if (mode == DW2_MODE_AUTO)
        return "AUTO";
    return "UNKNOWN";
}

uint16_t dw2_cfg_get_type_by_name(const char* name)
{
    if (name == nullptr)
        return DW2_TYPE_UNKNOWN;
    if (utl_ascii_casecmp(name, "LOCAL") == 0)
        return DW2_TYPE_LOCAL;
    // Archive kinds are accepted as other spellings of GLOBAL; which one was written is not passed
    // on.
    for (const char* g : {"REALTIME", "MARCH", "GLOBAL", "TIMELY"}) {
        if (utl_ascii_casecmp(name, g) == 0)
            return DW2_TYPE_GLOBAL;
    }
    return DW2_TYPE_UNKNOWN;
}

uint16_t dw2_cfg_get_dw_mode_by_name(const char* name)
{
    if (name == nullptr)
        return DW2_MODE_UNKNOWN;
    if (utl_ascii_casecmp(name, "AUTO") == 0)
        return DW2_MODE_AUTO;
    if (utl_ascii_casecmp(name, "MANUAL") == 0)
        return DW2_MODE_MANUAL;
    return DW2_MODE_UNKNOWN;
}

dw2_cfg_sys_t* dw2_cfg_sys_get(void)
{
    return &dw2_cfg_sys;
}

void dw2_cfg_sys_destroy(void)
{
    // Works on an empty record as well, which lets dw2_cfg_sys_init call it before every load.
    free_groups();
    memset(&dw2_cfg_sys, 0, sizeof dw2_cfg_sys);
}

// Letter case is ignored, so dw2_group_cfg_create treats "GRP1" and "grp1" as duplicates.
dw2_group_cfg* dw2_cfg_find_by_name(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (dw2_group_cfg* g = dw2_cfg_sys.first; g != nullptr; g = g->next) {
        if (utl_ascii_casecmp(g->name, name) == 0)
            return g;
    }
    return nullptr;
}

int32_t dw2_group_cfg_create(const char* name, dw2_group_cfg** out, const char* path)
{
    // Cleared first, so that every refusal below leaves the caller with a null group.
    if (out != nullptr)
        *out = nullptr;
    size_t n = name != nullptr ? strlen(name) : 0;
    if (n == 0 || n > DW2_NAME_MAX) {
        refuse_line("Invalid dw group name, cannot be null and length should be less than 16.\n");
        return INI_OTHER_ERR_VALUE;
    }
    char msg[DW2_FILE_PATH_MAX + 128];
    if (dw2_check_include_key_str(name)) {
        snprintf(msg, sizeof msg,
                 "Invalid dw group name[%s], cannot use same string which was used in zvmonitor command.\n",
                 name);
        refuse_line(msg);
        return INI_OTHER_ERR_VALUE;
    }
    if (dw2_cfg_find_by_name(name) != nullptr) {
        snprintf(msg, sizeof msg, "subname [%s] is duplicated in %s.\n", name, path != nullptr ? path : "");
        refuse_line(msg);
        return INI_OTHER_ERR_REPEATED;
    }
    // The zero fill supplies the remaining defaults: type LOCAL, mode MANUAL, no automatic
    // restart, and empty paths and commands.
    auto* g = static_cast<dw2_group_cfg*>(calloc(1, sizeof(dw2_group_cfg)));
    if (g == nullptr)
        return INI_OTHER_ERR_MEMORY;
    memcpy(g->name, name, n + 1);
    // Zero is a valid oguid, so an unset one needs a value outside the accepted range.
    g->inst_oguid = -1;
    g->inst_error_time = 15;
    g->dw_error_time = 15;
    g->recover_time = 60;
    g->reconnect = 1;
    g->failover_force = 1;
    g->suspend_check = 1;
    // Appending at the tail keeps the groups in file order. Nothing can fail from here on, so a
    // group is never left half linked.
    g->prev = dw2_cfg_sys.last;
    if (dw2_cfg_sys.last != nullptr)
        dw2_cfg_sys.last->next = g;
    else
        dw2_cfg_sys.first = g;
    dw2_cfg_sys.last = g;
    dw2_cfg_sys.count++;
    if (out != nullptr)
        *out = g;
    return 0;
}

int32_t dw2_group_cfg_add_value(dw2_group_cfg* grp, const char* key, const char* value)
{
    // A null group means that no section was opened successfully before this key line.
    if (grp == nullptr)
        return refuse("Invalid [group_name] or the file contains unrecognized characters!\n");
    if (key == nullptr || value == nullptr || strlen(value) > DW2_VALUE_MAX)
        return INI_OTHER_ERR_VALUE;
    int32_t no = ini_get_other_ini_array_index(key);
    if (is_text_key(no))
        return set_text_key(grp, no, value);
    if (!is_int_key(no))
        return INI_OTHER_ERR_KEY;
    uint64_t v = 0;
    if (!read_num(value, INI_NUM_SKIP_ZEROS, &v))
        return INI_OTHER_ERR_VALUE;
    return set_int_key(grp, no, v);
}

int32_t dw2_cfg_cmd_str_validate(dw2_group_cfg* grp)
{
    // A missing start command is only reported: the result stays 0, the load goes on and
    // start_kind keeps its 0.
    if (grp->auto_restart == 1 && grp->startup_cmd[0] == '\0') {
        aq_fprintf_inner(
            stderr,
            "Group(%s) INST_AUTO_RESTART value is 1, but INST_STARTUP_CMD not configured in zvwatcher "
            "ini file!\n",
            grp->name);
        return 0;
    }
    // Needs inst_ini already set, and keys may come in any order, so this belongs after the whole
    // group has been read. An empty command holds no program name and gives 0.
    grp->start_kind = complete_cmd(grp->startup_cmd, grp->inst_ini, "ZVSERVER");
    return 0;
}

int32_t dw2_cfg_dcs_cmd_str_validate(dw2_group_cfg* grp)
{
    if (grp->dcs_cmd[0] != '\0')
        grp->dcs_start_kind = complete_cmd(grp->dcs_cmd, grp->dcs_ini, "ZVDCS");
    return 0;
}

int32_t dw2_cfg_sys_init(exec_env* env, const char* path, int32_t check)
{
    static const char fn[] = "dw2_cfg_sys_init";
    // The old groups go before the path is even checked, so a refused path also leaves an empty
    // record. The path must not point at dw2_cfg_sys.path, because clearing the record would empty
    // it and the call would end with -7039.
    dw2_cfg_sys_destroy();
    if (path == nullptr || path[0] == '\0' || strlen(path) > DW2_FILE_PATH_MAX) {
        zverr_stk_push(env, -7039, fn);
        return -7039;
    }
    static const ini_other_ops ops{on_group, on_key, nullptr, nullptr};
    rvi::params::set_other_ops(INI_OTHER_WATCHER, ops, nullptr);
    int32_t rc = ini_read_other_info_for_posix_low(env, path, INI_OTHER_WATCHER, &dw2_cfg_sys);
    // Validation runs only on a fully read file, since its checks need all keys of a group.
    if (rc >= 0)
        rc = dw2_cfg_sys_validate(env, check);
    if (rc < 0) {
        dw2_cfg_sys_destroy();
        return rc;
    }
    // Stored last, so a non-empty path in the record means that the load succeeded; the length
    // check above ensures that it fits with its terminator.
    memcpy(dw2_cfg_sys.path, path, strlen(path) + 1);
    return 0;
}

} // extern "C"
