/* The thread-to-CPU binding file: the table of thread types, the range parser and the
 * round-robin core hand-out. */
#include "compconf/thrd_cfg.h"

#include "errlog/elog.h"
#include "os/sysinfo.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/aq_print.h"
#include "util/ascii.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

extern "C" {

// Keeps one node per worker-thread type in an array and chains the nodes into a hash table by
// name. Start-up builds both unbound, then has the generic ini reader call back for each key,
// which finds the type's node and stores its parsed core range. Thread start-up code then asks by
// type name for a core, and the node's counter walks round the range. All of this works on one
// process-wide record, so set-up must come before lookups; without a table they find nothing.
zvthd_cpu_cfg_rec zvthd_cpu_cfg_sys;

// The position of a name here is also the index of its node. Each row is zero-filled to the size
// of a node's name field, so set-up can copy whole rows and still get terminated strings.
const char zvthd_name_map[ZVTHD_TYPE_COUNT][ZVTHD_NAME_MAX + 1] = {
    "zv_audit_thd",  "zv_timwrk_thd",     "zv_rapply_thd",  "zv_rapredo_thd", "zv_iocp_thd",
    "zv_wrkgrp_thd", "zv_sqllog_thd",     "zv_rtrd_thd",    "zv_gbswrk_thd",  "zv_glswrk_thd",
    "zv_gtvwrk_thd", "zv_aux_thd",        "zv_hio_thd",     "zv_osio_thd",    "zv_purge_thd",
    "zv_lbswrk_thd", "zv_llswrk_thd",     "zv_ltvwrk_thd",  "zv_redolog_thd", "rlog4_enc_cmpr_thd",
    "zv_asm_io_thd", "zv_async_send_thd", "zv_rsyswrk_thd", "zv_llog_thd",    "zv_sched_thd",
    "zv_pwr_thd",    "zv_chkpnt_thd",     "zv_trxbro_thd",  "zv_lpq_thd",     "zv_tskwrk_thd",
    "zv_sql_thd",
};

} // extern "C"

namespace {

constexpr size_t kPathMax = 256;

// Returns the error code itself so that the parser can report and leave in one statement.
int32_t bad_range(const char* value, const char* tail)
{
    aq_fprintf_inner(stderr, "Bind cpu core range value %s is invalid!%s\n", value, tail);
    return INI_OTHER_ERR_VALUE;
}

/* A decimal number between blanks, from [from, to); false for none or one past 16 bits
 * (no core count reaches it). */
bool core_number(const char* from, const char* to, uint32_t* out)
{
    while (from < to && *from == ' ')
        from++;
    while (to > from && to[-1] == ' ')
        to--;
    // Nothing but blanks counts as no number, so "[,3]" and "[ ]" are refused.
    if (from == to)
        return false;
    uint32_t v = 0;
    for (; from < to; from++) {
        if (*from < '0' || *from > '9')
            return false;
        v = v * 10 + static_cast<uint32_t>(*from - '0');
        // Checking after each digit keeps v far from overflow, at most 65534 * 10 + 9, and keeps
        // 65535, which is ZVTHD_UNBOUND, from being taken as a core.
        if (v > 0xFFFE)
            return false;
    }
    *out = v;
    return true;
}

int32_t on_key(ini_other_ctx*, const char* key, const char* value)
{
    return zvthd_cpu_cfg_add_value(key, value);
}

} // namespace

extern "C" {

zvthd_cpu_cfg_rec* zvthd_cpu_cfg_sys_get(void)
{
    return &zvthd_cpu_cfg_sys;
}

// Can be called repeatedly or on a half-built record, since the pointers are cleared afterwards.
// The nodes are one allocation, so they are freed as a block and not cell by cell.
void zvthd_cpu_cfg_sys_destory(exec_env* env)
{
    if (zvthd_cpu_cfg_sys.table != nullptr)
        zv_hash_table_free(env, zvthd_cpu_cfg_sys.table);
    free(zvthd_cpu_cfg_sys.nodes);
    zvthd_cpu_cfg_sys.table = nullptr;
    zvthd_cpu_cfg_sys.nodes = nullptr;
}

int32_t zvthd_cpu_cfg_sys_init(exec_env* env, const char* path)
{
    static const char fn[] = "zvthd_cpu_cfg_sys_init";
    static const ini_other_ops ops{nullptr, on_key, nullptr, nullptr};
    // The handler must be in place before the file is read below, as the reader reaches this
    // module only through it.
    rvi::params::set_other_ops(INI_OTHER_THRD, ops, nullptr);
    zvthd_cpu_cfg_sys_destory(env); // a second set-up replaces the first
    zvthd_cpu_cfg_sys.table = zv_hash_create(env, ZVTHD_TYPE_COUNT, __FILE__, __LINE__);
    zvthd_cpu_cfg_sys.nodes = static_cast<zvthd_cpu_node*>(calloc(ZVTHD_TYPE_COUNT, sizeof(zvthd_cpu_node)));
    if (zvthd_cpu_cfg_sys.table == nullptr || zvthd_cpu_cfg_sys.nodes == nullptr) {
        zvthd_cpu_cfg_sys_destory(env);
        zverr_stk_push(env, INI_OTHER_ERR_MEMORY, fn);
        return INI_OTHER_ERR_MEMORY;
    }
    hash_table* t = zvthd_cpu_cfg_sys.table;
    for (uint32_t i = 0; i < ZVTHD_TYPE_COUNT; i++) {
        zvthd_cpu_node* node = &zvthd_cpu_cfg_sys.nodes[i];
        memcpy(node->name, zvthd_name_map[i], sizeof node->name);
        // The zeros from calloc would read as a binding to core 0, so each type is marked unbound
        // until a line of the file names it.
        node->first = node->last = node->next_core = ZVTHD_UNBOUND;
        // The cell is chosen by the same fold as in the lookup; the node goes to the front of the
        // chain.
        hash_cell& cell = t->cells[hash_fold_cell(zv_hash_get_fold(node->name), t->n_cells)];
        node->next = static_cast<zvthd_cpu_node*>(cell.head);
        cell.head = node;
    }
    int32_t cpus = cpu_get_cpu_num();
    zvthd_cpu_cfg_sys.cpu_num = static_cast<uint16_t>(cpus);
    // At least one CPU is assumed, so that cpus - 1 in the range parser cannot wrap.
    if (zvthd_cpu_cfg_sys.cpu_num == 0)
        zvthd_cpu_cfg_sys.cpu_num = 1;

    char file[kPathMax + 1];
    if (path != nullptr) {
        snprintf(file, sizeof file, "%s", path);
    } else {
        const char* dir = ini_get_str_value(INI_P_CONFIG_PATH);
        snprintf(file, sizeof file, "%s/%s", dir != nullptr ? dir : "", "zvthrd.ini");
    }
    int32_t rc = ini_read_other_info_for_posix_low(env, file, INI_OTHER_THRD, &zvthd_cpu_cfg_sys);
    // One refused line drops the whole set-up, so no partly read bindings stay in use.
    if (rc < 0) {
        zvthd_cpu_cfg_sys_destory(env);
        return rc;
    }
    return 0;
}

zvthd_cpu_node* zvthd_cpu_cfg_find_hash_node(const char* name)
{
    hash_table* t = zvthd_cpu_cfg_sys.table;
    if (t == nullptr || name == nullptr)
        return nullptr;
    const hash_cell& cell = t->cells[hash_fold_cell(zv_hash_get_fold(name), t->n_cells)];
    for (auto* node = static_cast<zvthd_cpu_node*>(cell.head); node != nullptr; node = node->next) {
        if (utl_ascii_casecmp(node->name, name) == 0)
            return node;
    }
    return nullptr;
}

int32_t zvthd_cpu_cfg_add_value(const char* name, const char* value)
{
    zvthd_cpu_node* node = zvthd_cpu_cfg_find_hash_node(name);
    if (node == nullptr) {
        aq_fprintf_inner(stderr, "Thread type name value %s is invalid!\n", name != nullptr ? name : "");
        return INI_OTHER_ERR_VALUE;
    }
    return zvthd_cpu_cfg_set_seq_value(value, node);
}

// Accepts "[n]" or "[first,last]": "[3]" binds to core 3 alone, "[2,5]" to cores 2 to 5. Bad
// syntax is an error, while a range that doesn't fit the machine is only reported and adjusted.
// The node is written last, so a refused value leaves its earlier binding intact.
int32_t zvthd_cpu_cfg_set_seq_value(const char* value, zvthd_cpu_node* node)
{
    if (value == nullptr || node == nullptr)
        return INI_OTHER_ERR_VALUE;
    const char* close = strrchr(value, ']');
    // The test of the first character comes first, so an empty value never gets to value + 1.
    if (value[0] != '[' || strchr(value + 1, '[') != nullptr || close == nullptr || close[1] != '\0')
        return bad_range(value, "");
    const char* from = value + 1;
    for (const char* p = from; p < close; p++) {
        // Blanks pass here even between digits; "[1 2]" is refused later by core_number.
        if (*p != ' ' && *p != ',' && (*p < '0' || *p > '9'))
            return bad_range(value, " Range format error");
    }
    const char* comma = nullptr;
    int commas = 0;
    for (const char* p = from; p < close; p++) {
        // Remembers the first comma but counts them all, so a second one can be refused below.
        if (*p == ',' && commas++ == 0)
            comma = p;
    }
    uint32_t first = 0;
    uint32_t last = 0;
    if (comma == nullptr) {
        if (!core_number(from, close, &first))
            return bad_range(value, "");
        last = first;
    } else {
        if (commas > 1 || !core_number(from, comma, &first) || !core_number(comma + 1, close, &last))
            return bad_range(value, "");
    }
    uint32_t cpus = zvthd_cpu_cfg_sys.cpu_num != 0 ? zvthd_cpu_cfg_sys.cpu_num : 1;
    if (last >= cpus) {
        const char fmt[] = "%s is invalid! Right value %d should be less than machine cpu num %d\n";
        aq_fprintf_inner(stderr, fmt, value, static_cast<int>(last), static_cast<int>(cpus));
        elog_report_ex(ELOG_WARNING, fmt, value, static_cast<int>(last), static_cast<int>(cpus));
        // With 8 CPUs, "[4,12]" becomes 4 to 7.
        last = cpus - 1;
    }
    // Must follow the cut above, which can itself put last below first: with 8 CPUs, "[9,12]" has
    // last cut to 7 and then first lowered to 7, leaving just core 7.
    if (first > last) {
        aq_fprintf_inner(stderr, "%s is invalid! Left value should be less than right value \n", value);
        elog_report_ex(ELOG_WARNING, "%s is invalid! Left value should be less than right value\n", value);
        first = last;
    }
    node->first = static_cast<uint16_t>(first);
    node->last = static_cast<uint16_t>(last);
    node->next_core = static_cast<uint16_t>(first);
    return 0;
}

int32_t zvthd_cpu_cfg_find_seq_next(const char* name)
{
    if (ini_get_value(nullptr, INI_P_ZVTHRD_INI) == 0)
        return -1;
    if (zvthd_cpu_cfg_sys.table == nullptr)
        return -1;
    zvthd_cpu_node* node = zvthd_cpu_cfg_find_hash_node(name);
    if (node == nullptr) {
        aq_fprintf_inner(stderr, "Thread type name value %s is invalid!\n", name != nullptr ? name : "");
        return -1;
    }
    if (node->first == ZVTHD_UNBOUND)
        return -1;
    // Counters move without a lock: two threads may get the same core, never one outside the range.
    uint16_t core = node->next_core;
    // Brings a counter that lies outside the current range back to its start.
    if (core < node->first || core > node->last)
        core = node->first;
    // A range of 2 to 5 hands out 2, 3, 4, 5 and then 2 again; a single-core range keeps returning
    // its core.
    node->next_core = core >= node->last ? node->first : static_cast<uint16_t>(core + 1);
    return core;
}

} // extern "C"
