/* The watch-monitor file: its groups and instances, key handlers, watcher-line parsing,
 * check and initialiser. */
#include "compconf/dwmon_cfg.h"

#include "compconf/cfg_text.h"
#include "compconf/cssm_cfg.h"
#include "compconf/dw2_cfg.h"
#include "compconf/dw2_cfg_util.h"
#include "errlog/elog.h"
#include "os/file_util.h"
#include "params/ini_other.h"
#include "util/aq_print.h"
#include "util/ascii.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <pthread.h>

#include <new>
#include <vector>

// Reads the monitor file into a caller-owned dwmon_cfg and checks it. dwmon_cfg_sys_init gives the
// generic reader the four on_ call-backs: the section ones create a group or instance and leave it
// in the reader's context, and the key ones store values in that object or in the record itself.
// Single values are checked as they arrive, while rules that join several values wait for
// dwmon_cfg_sys_validate after the read. A failed read or check empties the lists through
// dwmon_cfg_sys_destroy. A mutex-guarded table remembers filled records so that a second init can
// free their old lists.
static_assert(DWMON_HOST_MAX == CSSM_HOST_MAX, "both monitors split addresses alike");

namespace {

using rvi::compconf::refuse_line;
using rvi::compconf::watch::read_num;
using rvi::compconf::watch::refuse;
using rvi::compconf::watch::set_path;

// Each value is the key's index in other_ini_alter_array, as ini_get_other_ini_array_index returns
// it. The unnumbered names count up from log_path, so log_interval is 142 and vote_priority is
// 157; moving a name or an entry of that table breaks the match.
enum Key {
    inst_oguid = 133,
    dw_confirm = 135,
    message_check = 136,
    dw_ip = 138,
    log_path = 141,
    log_interval,
    log_file_size,
    log_space_limit,
    takeover_shutdown,
    inst_id,
    mid,
    mon_id,
    host,
    port,
    inst_num,
    hb_interval,
    bro_interval,
    vote_interval,
    wallet_location,
    mon_name,
    vote_priority,
};

// Tells the keys that set_monitor_wide stores in the record from those that need a group. A key
// listed here also needs a case there, or it ends in INI_OTHER_ERR_KEY.
bool is_monitor_wide(int32_t no)
{
    switch (no) {
    case dw_confirm:
    case message_check:
    case log_path:
    case log_interval:
    case log_file_size:
    case log_space_limit:
    case takeover_shutdown:
    case hb_interval:
    case bro_interval:
    case vote_interval:
    case inst_num:
    case mon_id:
    case mid:
    case wallet_location:
    case mon_name:
        return true;
    default:
        return false;
    }
}

// The limits arrive as 64-bit values and are narrowed to int, because the formats print them with
// %d.
int32_t refuse_range(const char* fmt, uint64_t lo, uint64_t hi)
{
    aq_fprintf_inner(stderr, fmt, static_cast<int>(lo), static_cast<int>(hi));
    return INI_OTHER_ERR_VALUE;
}

/* A name of 1..16 characters; else the message of its kind. */
bool name_fits(const char* name, const char* msg)
{
    // A null name counts as length 0, so it gets the same message as an empty one.
    size_t n = name != nullptr ? strlen(name) : 0;
    if (n == 0 || n > DWMON_NAME_MAX) {
        refuse_line(msg);
        return false;
    }
    return true;
}

// Stores one monitor-wide value. The three text keys are settled first because the rest must parse
// as a number; a refused value leaves its field as it was.
int32_t set_monitor_wide(dwmon_cfg* rec, int32_t no, const char* value)
{
    switch (no) {
    case log_path:
        return set_path(rec->log_path, DWMON_PATH_MAX, value, "MON_LOG_PATH is invalid!\n");
    case wallet_location:
        return set_path(rec->wallet_location, DWMON_PATH_MAX, value, "MON_WALLET_LOCATION is invalid!\n");
    case mon_name: {
        size_t n = strlen(value);
        // An empty name passes here. dwmon_cfg_sys_validate refuses it later, but only when
        // inst_num is 2 or more, since the key order in the file is free.
        if (n > DWMON_NAME_MAX)
            return refuse("MON_NAME is invalid!\n");
        memcpy(rec->mon_name, value, n + 1);
        return 0;
    }
    default:
        break;
    }
    uint64_t v = 0;
    if (!read_num(value, INI_NUM_SKIP_ZEROS, &v))
        return INI_OTHER_ERR_VALUE;
    // The caller has passed no through is_monitor_wide, so it is a known index here. Only some
    // cases take their limits from this entry; the others carry fixed ones.
    const other_ini_item& item = other_ini_alter_array[no];
    switch (no) {
    case dw_confirm:
        if (v > 1)
            return refuse("MON_DW_CONFIRM must be 0 or 1!\n");
        rec->confirm_mode = static_cast<uint32_t>(v);
        return 0;
    case message_check:
        if (v > 1)
            return refuse("MON_MESSAGE_CHECK must be 0 or 1!\n");
        rec->message_check = static_cast<uint32_t>(v);
        return 0;
    case log_interval:
        // 0 and 1 are accepted and then 5 to 3600, so 3 is refused although it lies between two
        // legal values.
        if ((v > 1 && v < 5) || v > 3600)
            return refuse("MON_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n");
        rec->log_interval = static_cast<uint32_t>(v);
        return 0;
    case log_file_size:
        if (v < 16 || v > 2048)
            return refuse("MON_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n");
        rec->log_file_size = static_cast<uint32_t>(v);
        return 0;
    case log_space_limit:
        // 0 lies outside the range 256 to 4096 but is accepted as a value of its own; 100 is
        // refused.
        if (v != 0 && (v < 256 || v > 4096))
            return refuse("MON_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n");
        rec->log_space_limit = static_cast<uint32_t>(v);
        return 0;
    case takeover_shutdown:
        if (v > 86400)
            return refuse("MON_TAKEOVER_SHUTDOWN is invalid(must between 0~86400)!\n");
        rec->takeover_shutdown = static_cast<uint32_t>(v);
        return 0;
    case hb_interval:
        if (v < item.min || v > item.max)
            return refuse_range("MON_HB_INTERVAL is invalid(must between %d~%d)!\n", item.min, item.max);
        // The field is 16 bits wide, so the table's maximum for this key has to stay at or below
        // 65535 for the cast to keep the value. The same holds for bro_interval and inst_num.
        rec->hb_interval = static_cast<uint16_t>(v);
        return 0;
    case bro_interval:
        if (v < item.min || v > item.max)
            return refuse_range("MON_BRO_INTERVAL is invalid(must between %d~%d)!\n", item.min, item.max);
        rec->bro_interval = static_cast<uint16_t>(v);
        return 0;
    case vote_interval:
        if (v < item.min || v > item.max)
            return refuse_range("MON_VOTE_INTERVAL is invalid(must between %d~%d)!\n", item.min, item.max);
        rec->vote_interval = static_cast<uint32_t>(v);
        return 0;
    case inst_num:
        if (v < item.min || v > item.max)
            return refuse_range("MON_INST_NUM is invalid(must between %d~%d)!\n", item.min, item.max);
        // Being inside the table's range is not enough: 3 passes and 4 is refused.
        if (v % 2 == 0)
            return refuse("MON_INST_NUM must be odd!\n");
        rec->inst_num = static_cast<uint16_t>(v);
        return 0;
    case mon_id:
        if (v < item.min || v > item.max)
            return refuse_range("MON_ID is invalid(must between %d~%d)!\n", item.min, item.max);
        rec->mon_id = static_cast<uint32_t>(v);
        return 0;
    case mid:
        if (v < 1 || v > 2147483647u)
            return refuse_range("MON_MID must between %d and %d!\n", 1, 2147483647u);
        rec->mid = static_cast<uint32_t>(v);
        return 0;
    default:
        return INI_OTHER_ERR_KEY;
    }
}

int32_t bad_line(const char* text)
{
    aq_fprintf_inner(stderr, "Invalid MON_DW_IP value: %s!\n", text);
    return INI_OTHER_ERR_VALUE;
}

// Takes a watcher line apart in three steps: priority, address texts, then host and port of each
// address. Everything is gathered in a local line, so a refusal at any step leaves the group
// unchanged.
int32_t add_dw_line(dwmon_cfg* rec, dwmon_grp_cfg* grp, const char* value)
{
    // Tested before any parsing because lines is a fixed array and line_count is the index written
    // at the end. The message spells the limit as text, so it has to change together with
    // DWMON_LINE_MAX.
    if (grp->line_count >= DWMON_LINE_MAX) {
        aq_fprintf_inner(stderr, "Num of MON_DW_IP in group(%s) invalid, cannot be more than %s!", grp->name,
                         "33");
        return INI_OTHER_ERR_VALUE;
    }
    // Large enough for the longest value that dwmon_cfg_grp_add_value lets through, plus the
    // terminator.
    char addrs[DWMON_VALUE_MAX + 1];
    dwmon_dw_line line{};
    int32_t rc = dwmon_cfg_get_takeover_priority(value, addrs, &line.priority);
    if (rc < 0)
        return rc;
    char parts[DWMON_ADDR_MAX][DWMON_ADDR_BUF];
    rc = dwmon_cfg_get_ip_port_str(addrs, &line.addr_count, parts);
    if (rc < 0)
        return rc;
    for (uint32_t i = 0; i < line.addr_count; i++) {
        rc = dwmon_cfg_split_ip_port(parts[i], line.hosts[i], &line.ports[i]);
        if (rc < 0)
            return rc;
        // This search sees the stored lines of all groups, including this one, but not the line
        // being built. The loop after it therefore compares with the earlier addresses of the same
        // line: in h1:5000/h2:5000/H1:5000 the third address, i = 2, meets the first at j = 0
        // because letter case is ignored.
        bool repeated = dwmon_check_ip_port_exist(rec, line.hosts[i], line.ports[i]) != 0;
        for (uint32_t j = 0; j < i && !repeated; j++)
            repeated = line.ports[j] == line.ports[i] && utl_ascii_casecmp(line.hosts[j], line.hosts[i]) == 0;
        if (repeated) {
            aq_fprintf_inner(stderr, "Configured same ip:port[%s:%d]!\n", line.hosts[i], line.ports[i]);
            return INI_OTHER_ERR_VALUE;
        }
    }
    // The whole line is copied into the group, and line_count grows only now, so
    // dwmon_check_ip_port_exist sees complete lines only.
    grp->lines[grp->line_count++] = line;
    return 0;
}

// The context holds the record as an untyped pointer; the cast relies on it being the dwmon_cfg
// that dwmon_cfg_sys_init passed to the reader.
dwmon_cfg* rec_of(ini_other_ctx* ctx)
{
    return static_cast<dwmon_cfg*>(ctx->target);
}

// Records a failure under the name of the function that returned it and passes rc on. The handlers
// take no exec_env, so this is where their errors reach the error stack.
int32_t pushed(ini_other_ctx* ctx, int32_t rc, const char* fn)
{
    if (rc < 0)
        zverr_stk_push(ctx->env, rc, fn);
    return rc;
}

int32_t on_group(ini_other_ctx* ctx, const char* name)
{
    dwmon_grp_cfg* grp = nullptr;
    int32_t rc = dwmon_cfg_grp_create(rec_of(ctx), name, &grp, ctx->path);
    // Set on failure too, when grp is null. Group keys that followed would then be refused instead
    // of landing in the previous group.
    ctx->current = grp;
    return pushed(ctx, rc, "dwmon_cfg_grp_create");
}

int32_t on_inst(ini_other_ctx* ctx, const char* name)
{
    dwmon_inst_cfg* inst = nullptr;
    int32_t rc = dwmon_cfg_inst_create(rec_of(ctx), name, &inst, ctx->path);
    // Null after a failed create, which dwmon_cfg_inst_add_value refuses, so no value can reach
    // the previous instance.
    ctx->current_inst = inst;
    return pushed(ctx, rc, "dwmon_cfg_inst_create");
}

// current may still be null here, as monitor-wide keys need no group; dwmon_cfg_grp_add_value
// decides whether that matters.
int32_t on_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    int32_t rc = dwmon_cfg_grp_add_value(rec_of(ctx), static_cast<dwmon_grp_cfg*>(ctx->current), key, value);
    return pushed(ctx, rc, "dwmon_cfg_grp_add_value");
}

int32_t on_inst_key(ini_other_ctx* ctx, const char* key, const char* value)
{
    int32_t rc =
        dwmon_cfg_inst_add_value(rec_of(ctx), static_cast<dwmon_inst_cfg*>(ctx->current_inst), key, value);
    return pushed(ctx, rc, "dwmon_cfg_inst_add_value");
}

// Adds at the tail, so the list keeps the order of the file. It does not set next: inst must come
// with a null next, as new_inst leaves it. inst_count has to move with the list because validation
// compares it with inst_num.
void append_inst(dwmon_cfg* rec, dwmon_inst_cfg* inst)
{
    inst->prev = rec->inst_last;
    if (rec->inst_last != nullptr)
        rec->inst_last->next = inst;
    else
        rec->inst_first = inst;
    rec->inst_last = inst;
    rec->inst_count++;
}

// The name must already be known to fit in DWMON_NAME_MAX, as no length is checked here. Zeroed
// memory leaves an empty host and port 0, which is how validate_insts notices that those keys were
// left out; vote_priority alone starts at 1.
dwmon_inst_cfg* new_inst(const char* name)
{
    auto* inst = static_cast<dwmon_inst_cfg*>(calloc(1, sizeof(dwmon_inst_cfg)));
    if (inst != nullptr) {
        memcpy(inst->name, name, strlen(name) + 1);
        inst->vote_priority = 1;
    }
    return inst;
}

int32_t validate_groups(dwmon_cfg* rec)
{
    if (rec->grp_count < 1) {
        aq_printf_inner("Group num cannot be less than 1 in zvmonitor.ini!\n");
        return INI_OTHER_ERR_VALUE;
    }
    // Creating a group does not enforce the limit, so a file with too many groups is read to its
    // end and refused here.
    if (rec->grp_count > DWMON_GROUP_MAX) {
        aq_printf_inner("Group num cannot be more than %d in zvmonitor.ini!\n", DWMON_GROUP_MAX);
        return INI_OTHER_ERR_VALUE;
    }
    for (dwmon_grp_cfg* g = rec->grp_first; g != nullptr; g = g->next) {
        size_t n = strlen(g->name);
        if (n < 1 || n > DWMON_NAME_MAX) {
            aq_printf_inner("Invalid group_name(%s), length must between 1 and %d!\n", g->name,
                            DWMON_NAME_MAX);
            return INI_OTHER_ERR_VALUE;
        }
        if (g->line_count == 0) {
            aq_printf_inner("Group(%s) must configure at least one MON_DW_IP!\n", g->name);
            return INI_OTHER_ERR_VALUE;
        }
        // Comparing with later groups only meets each pair once. A group without the key holds 0,
        // so two groups that both leave it out are refused as duplicates.
        for (dwmon_grp_cfg* o = g->next; o != nullptr; o = o->next) {
            if (o->inst_oguid == g->inst_oguid)
                return refuse("Can not configure same INST_OGUID value in different group!.\n");
        }
    }
    return 0;
}

// Checks each instance by itself, then against those after it, and last the list against mon_id
// and inst_num. It expects at least one instance; dwmon_cfg_sys_validate handles the empty list on
// its own.
int32_t validate_insts(dwmon_cfg* rec)
{
    bool id_found = false;
    for (dwmon_inst_cfg* i = rec->inst_first; i != nullptr; i = i->next) {
        size_t n = strlen(i->name);
        if (n < 1 || n > DWMON_NAME_MAX) {
            aq_printf_inner("Invalid inst_name(%s), length must between 1 and %d!\n", i->name,
                            DWMON_NAME_MAX);
            return INI_OTHER_ERR_VALUE;
        }
        if (i->host[0] == '\0') {
            aq_printf_inner("Invalid MON_HOST in [%s]!\n", i->name);
            return INI_OTHER_ERR_VALUE;
        }
        // Also catches an instance without a port key, whose port is still 0.
        if (i->port < 1024) {
            aq_printf_inner("Invalid MON_PORT in [%s]!\n", i->name);
            return INI_OTHER_ERR_VALUE;
        }
        for (dwmon_inst_cfg* o = i->next; o != nullptr; o = o->next) {
            if (o->inst_id == i->inst_id)
                return refuse("Can not configure same MON_INST_ID value in different inst!.\n");
            if (o->port == i->port && utl_ascii_casecmp(o->host, i->host) == 0)
                return refuse("Can not configure same MON_HOST and MON_PORT value in different inst!.\n");
        }
        // With several monitors 0 cannot serve as an id, because it is also what an instance
        // without the key holds.
        if (rec->inst_num >= 2 && i->inst_id == 0) {
            aq_printf_inner("Invalid MON_INST_ID in [%s]!\n", i->name);
            return INI_OTHER_ERR_VALUE;
        }
        // mon_id has to name one of the listed instances. A single instance passes when both ids
        // are left out, since 0 equals 0.
        if (i->inst_id == rec->mon_id)
            id_found = true;
    }
    if (!id_found) {
        aq_fprintf_inner(stderr, "Invalid MON_ID(%d). No such inst!.\n", static_cast<int>(rec->mon_id));
        return INI_OTHER_ERR_VALUE;
    }
    // inst_num stays 0 when the file does not set it, so even one instance section then fails
    // here, as 1 > 0.
    if (rec->inst_count > rec->inst_num) {
        aq_fprintf_inner(stderr, "Invalid MON_INST_NUM(%d). There are more instances!.\n",
                         static_cast<int>(rec->inst_num));
        return INI_OTHER_ERR_VALUE;
    }
    return 0;
}

/* The records an init filled and no destroy emptied yet, with the lists it gave them.  A
 * caller's record may be uninitialised memory, so a second init cannot free whatever its
 * list fields hold; it frees the lists only when the record is one of these and still
 * holds the very lists that init gave it. */
struct Filled {
    const dwmon_cfg* rec;
    // Both list heads are kept only to be compared with those in the record; nothing is reached
    // through them.
    dwmon_grp_cfg* grp_first;
    dwmon_inst_cfg* inst_first;
};
// Guards g_filled alone. The record's own fields are not covered, so two threads must not init or
// destroy the same record at once.
pthread_mutex_t g_filled_mutex = PTHREAD_MUTEX_INITIALIZER;
std::vector<Filled> g_filled;

/* Takes rec out of the records filled; true when it still held the lists its init gave. */
bool take_filled(const dwmon_cfg* rec)
{
    pthread_mutex_lock(&g_filled_mutex);
    bool same = false;
    for (size_t i = 0; i < g_filled.size(); i++) {
        if (g_filled[i].rec != rec)
            continue;
        // Compares pointer values without following them, as the record may hold arbitrary bytes
        // at this point.
        same = g_filled[i].grp_first == rec->grp_first && g_filled[i].inst_first == rec->inst_first;
        // The entry goes even when the lists differ, because it no longer describes the record. An
        // init that succeeds adds a fresh one.
        g_filled.erase(g_filled.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    pthread_mutex_unlock(&g_filled_mutex);
    return same;
}

// Has to run after validation, which may add the first instance; noted earlier, inst_first would
// be null and take_filled would no longer recognise the record.
void note_filled(const dwmon_cfg* rec)
{
    if (rec->grp_first == nullptr && rec->inst_first == nullptr)
        return;
    pthread_mutex_lock(&g_filled_mutex);
    // Caught here so that the mutex is still released and no exception leaves through the extern
    // "C" functions above it.
    try {
        g_filled.push_back(Filled{rec, rec->grp_first, rec->inst_first});
    } catch (const std::bad_alloc&) {
        // Not noted: a second init of this record then leaks, as it did before.
    }
    pthread_mutex_unlock(&g_filled_mutex);
}

} // namespace

extern "C" {

// Makes an empty group at the end of the list. All refusals come before the allocation, so a
// failure leaves rec unchanged and *out null.
int32_t dwmon_cfg_grp_create(dwmon_cfg* rec, const char* name, dwmon_grp_cfg** out, const char* path)
{
    if (out != nullptr)
        *out = nullptr;
    if (rec == nullptr || !name_fits(name, "Invalid [group_name], empty or length more than 16!\n"))
        return INI_OTHER_ERR_VALUE;
    // Holds a name of at most 16 characters, a path of usual length and the fixed text; snprintf
    // cuts a longer path.
    char msg[DWMON_PATH_MAX + 128];
    if (dw2_check_include_key_str(name)) {
        snprintf(msg, sizeof msg,
                 "Invalid group name[%s], cannot use same string which was used in zvmonitor command.\n",
                 name);
        refuse_line(msg);
        return INI_OTHER_ERR_VALUE;
    }
    // Groups and instances share one set of names, so a group is also refused when an instance
    // already has its name, whatever the letter case.
    if (dwmon_cfg_find_by_name(rec, name) != nullptr) {
        snprintf(msg, sizeof msg, "subname [%s] is duplicated in %s.\n", name, path != nullptr ? path : "");
        refuse_line(msg);
        return INI_OTHER_ERR_REPEATED;
    }
    // Zeroed memory gives line_count 0 and a null next, on which appending at the tail relies. The
    // watcher lines are stored inline, about 35 KB for each group however few it uses.
    auto* grp = static_cast<dwmon_grp_cfg*>(calloc(1, sizeof(dwmon_grp_cfg)));
    if (grp == nullptr)
        return INI_OTHER_ERR_MEMORY;
    memcpy(grp->name, name, strlen(name) + 1);
    grp->prev = rec->grp_last;
    if (rec->grp_last != nullptr)
        rec->grp_last->next = grp;
    else
        rec->grp_first = grp;
    rec->grp_last = grp;
    rec->grp_count++;
    if (out != nullptr)
        *out = grp;
    return 0;
}

// Follows dwmon_cfg_grp_create, including the search through both lists for the name, but does not
// test for strings used by the monitor command.
int32_t dwmon_cfg_inst_create(dwmon_cfg* rec, const char* name, dwmon_inst_cfg** out, const char* path)
{
    if (out != nullptr)
        *out = nullptr;
    if (rec == nullptr || !name_fits(name, "Invalid [inst_name], empty or length more than 16!\n"))
        return INI_OTHER_ERR_VALUE;
    if (dwmon_cfg_find_by_name(rec, name) != nullptr) {
        char msg[DWMON_PATH_MAX + 128];
        snprintf(msg, sizeof msg, "subname [%s] is duplicated in %s.\n", name, path != nullptr ? path : "");
        refuse_line(msg);
        return INI_OTHER_ERR_REPEATED;
    }
    dwmon_inst_cfg* inst = new_inst(name);
    if (inst == nullptr)
        return INI_OTHER_ERR_MEMORY;
    append_inst(rec, inst);
    if (out != nullptr)
        *out = inst;
    return 0;
}

int32_t dwmon_cfg_grp_add_value(dwmon_cfg* rec, dwmon_grp_cfg* grp, const char* key, const char* value)
{
    // The length limit also protects the fixed address buffer that add_dw_line fills from value.
    if (rec == nullptr || key == nullptr || value == nullptr || strlen(value) > DWMON_VALUE_MAX)
        return INI_OTHER_ERR_VALUE;
    int32_t no = ini_get_other_ini_array_index(key);
    // Tested before grp, so these keys work ahead of any section and inside a group section alike.
    if (is_monitor_wide(no))
        return set_monitor_wide(rec, no, value);
    if (grp == nullptr) {
        aq_fprintf_inner(stderr, "Invalid [group_name] or the file contains unrecognized characters!\n");
        return INI_OTHER_ERR_VALUE;
    }
    if (no == dw_ip)
        return add_dw_line(rec, grp, value);
    if (no != inst_oguid)
        return INI_OTHER_ERR_KEY;
    uint64_t v = 0;
    if (!read_num(value, INI_NUM_SKIP_ZEROS, &v))
        return INI_OTHER_ERR_VALUE;
    // The field is unsigned, but values are kept within the positive range of a signed 32-bit
    // number.
    if (v > 2147483647u)
        return refuse("MON_INST_OGUID must between 0 and 2147483647!\n");
    grp->inst_oguid = static_cast<uint32_t>(v);
    return 0;
}

int32_t dwmon_cfg_inst_add_value(dwmon_cfg* rec, dwmon_inst_cfg* inst, const char* key, const char* value)
{
    if (rec == nullptr || inst == nullptr || key == nullptr || value == nullptr ||
        strlen(value) > DWMON_VALUE_MAX)
        return INI_OTHER_ERR_VALUE;
    int32_t no = ini_get_other_ini_array_index(key);
    if (no == host) {
        size_t n = strlen(value);
        // Only the length is judged here. An empty host is stored and refused later by
        // validate_insts.
        if (n > DWMON_HOST_MAX)
            return INI_OTHER_ERR_VALUE;
        memcpy(inst->host, value, n + 1);
        return 0;
    }
    // Lets just three indexes through, which keeps the table access below within known entries and
    // lets the default case stand for vote_priority.
    if (no != inst_id && no != port && no != vote_priority)
        return INI_OTHER_ERR_KEY;
    uint64_t v = 0;
    if (!read_num(value, INI_NUM_SKIP_ZEROS, &v))
        return INI_OTHER_ERR_VALUE;
    const other_ini_item& item = other_ini_alter_array[no];
    bool in_range = v >= item.min && v <= item.max;
    switch (no) {
    case inst_id:
        if (!in_range)
            return refuse_range("MON_INST_ID must between %d and %d!\n", item.min, item.max);
        inst->inst_id = static_cast<uint32_t>(v);
        return 0;
    case port:
        if (!in_range)
            return refuse_range("MON_PORT is invalid(must between %d~%d)!\n", item.min, item.max);
        inst->port = static_cast<uint16_t>(v);
        return 0;
    default:
        if (!in_range)
            return refuse_range("MON_VOTE_PRIORITY must between %d and %d!\n", item.min, item.max);
        inst->vote_priority = static_cast<uint32_t>(v);
        return 0;
    }
}

// Searches the groups first and then the instances. *is_group is written only on a match, so the
// caller must test the result before reading it.
void* dwmon_cfg_find_by_name_kind(dwmon_cfg* rec, const char* name, int32_t* is_group)
{
    if (rec == nullptr || name == nullptr)
        return nullptr;
    for (dwmon_grp_cfg* g = rec->grp_first; g != nullptr; g = g->next) {
        if (utl_ascii_casecmp(g->name, name) == 0) {
            if (is_group != nullptr)
                *is_group = 1;
            return g;
        }
    }
    for (dwmon_inst_cfg* i = rec->inst_first; i != nullptr; i = i->next) {
        if (utl_ascii_casecmp(i->name, name) == 0) {
            if (is_group != nullptr)
                *is_group = 0;
            return i;
        }
    }
    return nullptr;
}

void* dwmon_cfg_find_by_name(dwmon_cfg* rec, const char* name)
{
    return dwmon_cfg_find_by_name_kind(rec, name, nullptr);
}

// Accepts a bare address list or the form (p,addresses), told apart by the presence of a comma.
// For (3,h1:5000) n is 11, the priority is 3 and the n - 4 = 7 characters from offset 3 go to
// addrs. Outputs are written only when the text is accepted.
int32_t dwmon_cfg_get_takeover_priority(const char* text, char* addrs, uint32_t* priority)
{
    if (text == nullptr || addrs == nullptr || priority == nullptr)
        return INI_OTHER_ERR_VALUE;
    const char* from = text;
    while (*from == ' ' || *from == '\t')
        from++;
    size_t n = strlen(from);
    while (n > 0 && (from[n - 1] == ' ' || from[n - 1] == '\t'))
        n--;
    // Measured after blanks are trimmed at both ends, so that the text and its terminator fit in
    // addrs.
    if (n > DWMON_VALUE_MAX)
        return bad_line(text);
    if (memchr(from, ',', n) != nullptr) {
        // (p,addresses): the comma third, one digit 1..8 before it.
        if (n < 5 || from[0] != '(' || from[2] != ',' || from[n - 1] != ')' || from[1] < '1' || from[1] > '8')
            return bad_line(text);
        *priority = static_cast<uint32_t>(from[1] - '0');
        // n is at least 5 here, so at least one character is copied. Dropping four leaves out the
        // opening bracket, the digit, the comma and the closing bracket.
        memcpy(addrs, from + 3, n - 4);
        addrs[n - 4] = '\0';
        return 0;
    }
    // The test for n comes first because from[n - 1] would lie before the text when n is 0. A
    // bracket without a comma is refused, as it is neither form.
    if (n <= 1 || from[0] == '(' || from[n - 1] == ')')
        return bad_line(text);
    *priority = DWMON_DEFAULT_PRIORITY;
    memcpy(addrs, from, n);
    addrs[n] = '\0';
    return 0;
}

// Cuts at each slash and copies every piece with a terminator. Empty pieces are kept, so
// h1:5000//h2:5000 gives three parts and leaves the middle one to dwmon_cfg_split_ip_port. *count
// is set only on success.
int32_t dwmon_cfg_get_ip_port_str(const char* addrs, uint32_t* count, char (*parts)[DWMON_ADDR_BUF])
{
    if (addrs == nullptr || count == nullptr || parts == nullptr)
        return INI_OTHER_ERR_VALUE;
    uint32_t k = 0;
    const char* p = addrs;
    for (;;) {
        const char* slash = strchr(p, '/');
        size_t n = slash != nullptr ? static_cast<size_t>(slash - p) : strlen(p);
        // Tested before the copy, so a sixteenth address is stored and a seventeenth is refused
        // before it could pass the end of parts.
        if (k >= DWMON_ADDR_MAX) {
            aq_fprintf_inner(stderr, "Invalid MON_DW_IP value: %s, more than %d addresses!\n", addrs,
                             DWMON_ADDR_MAX);
            return INI_OTHER_ERR_VALUE;
        }
        if (n >= DWMON_ADDR_BUF)
            return bad_line(addrs);
        memcpy(parts[k], p, n);
        parts[k][n] = '\0';
        k++;
        if (slash == nullptr)
            break;
        p = slash + 1;
    }
    *count = k;
    return 0;
}

int32_t dwmon_cfg_split_ip_port(const char* part, char* host, uint16_t* port)
{
    // The shared splitter fills host by its own limit, which is why the two host sizes are
    // asserted equal at the top. Its error code is replaced by the one bad_line returns.
    int32_t rc = cssm_cfg_split_ip_port(part, host, port);
    if (rc < 0)
        return bad_line(part != nullptr ? part : "");
    return 0;
}

int32_t dwmon_check_ip_port_exist(const dwmon_cfg* rec, const char* host, uint16_t port)
{
    if (rec == nullptr || host == nullptr)
        return 0;
    for (const dwmon_grp_cfg* g = rec->grp_first; g != nullptr; g = g->next) {
        for (uint32_t l = 0; l < g->line_count; l++) {
            const dwmon_dw_line& line = g->lines[l];
            for (uint32_t a = 0; a < line.addr_count; a++) {
                if (line.ports[a] == port && utl_ascii_casecmp(line.hosts[a], host) == 0)
                    return 1;
            }
        }
    }
    return 0;
}

// Besides checking, this completes the record: it may add an instance, set two intervals and lower
// bro_interval. It is meant to run once for each read, since the added instance has no host and
// validate_insts would refuse it.
int32_t dwmon_cfg_sys_validate(dwmon_cfg* rec)
{
    if (rec == nullptr)
        return INI_OTHER_ERR_VALUE;
    int32_t rc = validate_groups(rec);
    if (rc < 0)
        return rc;
    // Taken before the default instance is added, so that one does not count: inst_num 3 without
    // instance sections is reported as 0 instances and refused.
    uint32_t count = rec->inst_count;
    if (rec->inst_first == nullptr) {
        // Without instance sections the monitor gets one named MON0, and both intervals are set to
        // fixed values even if the file gave others.
        dwmon_inst_cfg* inst = new_inst("MON0");
        if (inst == nullptr)
            return INI_OTHER_ERR_MEMORY;
        append_inst(rec, inst);
        rec->bro_interval = 100;
        rec->vote_interval = 300;
        count = 0;
    } else {
        rc = validate_insts(rec);
        if (rc < 0)
            return rc;
    }
    if (rec->inst_num >= 2) {
        // validate_insts has already refused more instances than inst_num, so passing here means
        // the two numbers are equal.
        if (count < rec->inst_num) {
            aq_fprintf_inner(
                stderr,
                "MON_INST_NUM(%d) is larger than 1, but total instance number(%d) is less than it!.\n",
                static_cast<int>(rec->inst_num), static_cast<int>(count));
            return INI_OTHER_ERR_VALUE;
        }
        if (rec->confirm_mode == 0) {
            aq_fprintf_inner(
                stderr,
                "Invalid MON_DW_CONFIRM(%d). Current monitor must be in CONFIRM mode if MON_INST_NUM > "
                "1.\n",
                static_cast<int>(rec->confirm_mode));
            return INI_OTHER_ERR_VALUE;
        }
        if (rec->vote_interval == 0) {
            aq_fprintf_inner(
                stderr,
                "Invalid MON_VOTE_INTERVAL(%d). MON_VOTE_INTERVAL must configurated if MON_INST_NUM > "
                "1.\n",
                static_cast<int>(rec->vote_interval));
            return INI_OTHER_ERR_VALUE;
        }
    }
    // Holds bro_interval to vote_interval: 500 with a vote_interval of 300 becomes 300. The cast
    // loses nothing, because the value assigned is smaller than a 16-bit one.
    if (rec->bro_interval > rec->vote_interval)
        rec->bro_interval = static_cast<uint16_t>(rec->vote_interval);
    if (rec->inst_num >= 2) {
        // Checked after the lowering above, so it judges the final value. vote_interval is known
        // to be nonzero here, so a 0 was already in bro_interval.
        if (rec->bro_interval == 0) {
            aq_fprintf_inner(
                stderr,
                "Invalid MON_BRO_INTERVAL(%d). MON_BRO_INTERVAL must configurated if MON_INST_NUM > "
                "1.\n",
                static_cast<int>(rec->bro_interval));
            return INI_OTHER_ERR_VALUE;
        }
        if (rec->mon_name[0] == '\0')
            return refuse("Invalid MON_NAME. MON_NAME must configurated if MON_INST_NUM > 1.\n");
    }
    return 0;
}

// Frees both lists but not rec itself, and keeps the plain settings. The list fields must be valid
// or null, as they are walked; the note in g_filled goes first so that it does not outlive the
// lists.
void dwmon_cfg_sys_destroy(dwmon_cfg* rec)
{
    if (rec == nullptr)
        return;
    (void)take_filled(rec);
    for (dwmon_grp_cfg* g = rec->grp_first; g != nullptr;) {
        // Read before the free, since g cannot be used afterwards.
        dwmon_grp_cfg* next = g->next;
        free(g);
        g = next;
    }
    for (dwmon_inst_cfg* i = rec->inst_first; i != nullptr;) {
        dwmon_inst_cfg* next = i->next;
        free(i);
        i = next;
    }
    // Clearing the heads and counts makes a second destroy find nothing to free.
    rec->grp_first = rec->grp_last = nullptr;
    rec->inst_first = rec->inst_last = nullptr;
    rec->grp_count = 0;
    rec->inst_count = 0;
}

int32_t dwmon_cfg_sys_init(exec_env* env, dwmon_cfg* rec, const char* path)
{
    static const char fn[] = "dwmon_cfg_sys_init";
    // Refused before rec is touched, so a record from an earlier init keeps its contents.
    if (rec == nullptr || path == nullptr || path[0] == '\0') {
        zverr_stk_push(env, -7039, fn);
        return -7039;
    }
    static const ini_other_ops ops{on_group, on_key, on_inst, on_inst_key};
    rvi::params::set_other_ops(INI_OTHER_MONITOR, ops, nullptr);
    // The lists of an earlier init of this record go first (they leaked).
    if (take_filled(rec))
        dwmon_cfg_sys_destroy(rec);
    // Must follow the freeing of the old lists, as it wipes the only pointers to them. The
    // defaults come next and before the read, so that keys in the file replace them.
    memset(rec, 0, sizeof *rec);
    rec->log_interval = 1;
    rec->log_file_size = 64;
    int32_t rc = ini_read_other_info_for_posix_low(env, path, INI_OTHER_MONITOR, rec);
    if (rc >= 0) {
        rc = dwmon_cfg_sys_validate(rec);
        if (rc < 0)
            zverr_stk_push(env, rc, "dwmon_cfg_sys_validate");
    }
    // Covers both a failed read and a failed check, since groups and instances made before the
    // error are still linked in rec.
    if (rc < 0) {
        dwmon_cfg_sys_destroy(rec);
        return rc;
    }
    note_filled(rec);
    return 0;
}

} // extern "C"
