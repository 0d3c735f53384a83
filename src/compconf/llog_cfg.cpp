/* The logical-log record: entries, the two-way table index, the row decoders, reading and
 * writing "zvllog.ini". */
#include "compconf/llog_cfg.h"

#include "compconf/llog_cfg_rows.h"
#include "compconf/timer_cfg.h"
#include "errlog/elog.h"
#include "params/ini_mail.h"
#include "params/ini_other.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/ascii.h"
#include "util/str.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

extern "C" {
// Keeps the logical-log configuration in one global record: a list of log entries, plus a hash
// index of table entries keyed by schema and table id. Logs and tables reference each other
// through paired nodes, one in the log's list and one in the table's, and a table entry lives as
// long as some log references it. Startup creates the index first, since table entries cannot be
// made without it, then file rows are decoded into the same low-level add functions that run-time
// changes use. Run-time changes can then write the whole record back to the file.
llog_sys global_llog_sys;
}

namespace {

constexpr int32_t kErrMemory = INI_OTHER_ERR_MEMORY;
constexpr int32_t kErrValue = INI_OTHER_ERR_VALUE;
constexpr const char* kFileName = "zvllog.ini";
// Must cover f[0] to f[6] as the log row decoder uses them: id, path, space limit, remote flag,
// instance, type and timer.
constexpr int kRowFields = 7;

using rvi::util::copy_bounded;

/* A text that a row field can carry back: at most one field long and free of the blanks
 * and line ends that split rows.  The record's widths are larger than a field, but a longer
 * or split text added at run time would be written into a file that the next start
 * refuses, losing every later row.  An empty text fits: the lookups that need it fail. */
bool fits_field(const char* text)
{
    if (text == nullptr)
        return true;
    // Scanning one character past the limit is enough to tell a text that just fits from one that
    // is too long, without walking the rest of it.
    size_t n = strnlen(text, INI_OTHER_FIELD_MAX + 1);
    if (n > INI_OTHER_FIELD_MAX)
        return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            return false;
    }
    return true;
}

// Ignores case. Everything else, including null or a misspelt type, counts as asynchronous, and a
// remote log then needs a timer that can be found.
bool is_sync(const char* type)
{
    return type != nullptr && utl_ascii_casecmp(type, "SYNC") == 0;
}

uint32_t tab_cell(int32_t sch_id, int32_t tab_id)
{
    // The schema id goes in the high 16 bits and the low half of the table id below it: schema 2,
    // table 5 gives 2 * 65536 + 5 = 131077. Table 65541 of the same schema folds to the same
    // value, so a cell may hold different tables and lookups must compare both full ids.
    uint32_t fold = (static_cast<uint32_t>(sch_id) << 16) | (static_cast<uint32_t>(tab_id) & 0xFFFFu);
    return hash_fold_cell(fold, global_llog_sys.tab_index->n_cells);
}

// Returns null both when the table is unknown and when the index does not exist, so callers cannot
// tell the two apart.
llog_tab_info* find_tab(int32_t sch_id, int32_t tab_id)
{
    if (global_llog_sys.tab_index == nullptr)
        return nullptr;
    auto* t = static_cast<llog_tab_info*>(global_llog_sys.tab_index->cells[tab_cell(sch_id, tab_id)].head);
    while (t != nullptr && (t->sch_id != sch_id || t->tab_id != tab_id))
        t = t->next;
    return t;
}

// Finds the cell again from the entry's ids, so these must not change while the entry is chained.
// An entry that is not in the chain only has its next pointer cleared.
void unlink_from_index(llog_tab_info* tab)
{
    if (global_llog_sys.tab_index == nullptr)
        return;
    // Walking the address of the link rather than the entry lets the head and a middle entry be
    // removed by the same assignment.
    void** link = &global_llog_sys.tab_index->cells[tab_cell(tab->sch_id, tab->tab_id)].head;
    while (*link != nullptr && *link != tab)
        link = reinterpret_cast<void**>(&static_cast<llog_tab_info*>(*link)->next);
    if (*link == tab)
        *link = tab->next;
    tab->next = nullptr;
}

llog_ref_node* find_ref(const llog_tab_info* tab, const llog_cfg* llog)
{
    llog_ref_node* r = tab->ref_first;
    while (r != nullptr && r->llog != llog)
        r = r->next;
    return r;
}

llog_tab_node* find_tab_node(const llog_cfg* llog, const llog_tab_info* tab)
{
    llog_tab_node* n = llog->tab_first;
    while (n != nullptr && n->tab != tab)
        n = n->next;
    return n;
}

// Drops the table's side of the pairing only. The matching node in the log's list is left for the
// caller, and so is the decision to free a table entry whose count reaches 0.
void unlink_ref(llog_tab_info* tab, llog_ref_node* r)
{
    (r->prev != nullptr ? r->prev->next : tab->ref_first) = r->next;
    (r->next != nullptr ? r->next->prev : tab->ref_last) = r->prev;
    tab->n_ref--;
    free(r);
}

llog_cell* find_cell(int32_t id)
{
    llog_cell* c = global_llog_sys.first;
    while (c != nullptr && c->llog->id != id)
        c = c->next;
    return c;
}

// Frees the list cell but not the log entry it points to, so the caller must already hold that
// pointer in order to destroy the entry.
void unlink_cell(llog_cell* c)
{
    (c->prev != nullptr ? c->prev->next : global_llog_sys.first) = c->next;
    (c->next != nullptr ? c->next->prev : global_llog_sys.last) = c->prev;
    global_llog_sys.n_llog--;
    free(c);
}

// Logs are written before the table map because a map row names its log by id and is refused when
// that id is not loaded yet.
void build_text(std::string& text)
{
    char row[3 * LLOG_PATH_MAX + 128];
    text += "#Zorvan Database LLOG Configuration file\n#this is comments\n\n";
    text += "\n[LLOG_INFO]\n";
    text += "\t#ID\tLLOG_PATH\tLOCAL_ARCH_SPACE_LIMIT(G)\tREMOTE_ARCH_FLAG\tREMOTE_ARCH_INSTNAME\t"
            "REMOTE_ARCH_TYPE\tREMOTE_ARCH_TIMER\n";
    for (const llog_cell* c = global_llog_sys.first; c != nullptr; c = c->next) {
        const llog_cfg* l = c->llog;
        const llog_remote_info* r = l->remote;
        // Unused columns get the word NULL so that the row keeps its seven fields. On reading
        // back, a remote flag of 0 makes the last three irrelevant, and a SYNC row ignores its
        // timer.
        const char* inst = r != nullptr ? r->inst_name : "NULL";
        const char* type = r == nullptr ? "NULL" : r->type == LLOG_REMOTE_SYNC ? "SYNC" : "ASYNC";
        const char* timer = r != nullptr && r->type == LLOG_REMOTE_ASYNC ? r->timer_name : "NULL";
        snprintf(row, sizeof row, "\t%d\t%s\t%d\t%d\t\t%s\t\t%s\t\t%s\n", l->id, l->path, l->space_limit,
                 static_cast<int>(l->remote_flag), inst, type, timer);
        text += row;
    }
    text += "\n[LLOG_TAB_MAP]\n";
    text += "\t#LLOG_ID\tSCH_ID\tTAB_ID\n";
    for (const llog_cell* c = global_llog_sys.first; c != nullptr; c = c->next) {
        for (const llog_tab_node* n = c->llog->tab_first; n != nullptr; n = n->next) {
            snprintf(row, sizeof row, "\t%d\t%d\t%d\n", c->llog->id, n->tab->sch_id, n->tab->tab_id);
            text += row;
        }
    }
}

int32_t write_if(int32_t write_flag)
{
    return write_flag != 0 ? llog_sys_write_to_file() : 0;
}

} // namespace

extern "C" {

// Clears the record without freeing what it held, so entries loaded earlier must be unloaded
// before this is called again.
int32_t llog_sys_cfg_init(exec_env* env)
{
    memset(static_cast<void*>(&global_llog_sys), 0, sizeof global_llog_sys);
    int32_t rc = rvi::compconf::create_host_indexes(env, "llog_sys_cfg_init", LLOG_INDEX_ENTRIES,
                                                    &global_llog_sys.tab_index, &global_llog_sys.index2);
    if (rc != 0)
        return rc;
    const char* sys = ini_get_str_value(INI_P_SYSTEM_PATH);
    if (sys == nullptr)
        sys = "";
    snprintf(global_llog_sys.llog_path1, sizeof global_llog_sys.llog_path1, "%s%sllog_01.log", sys, "/");
    snprintf(global_llog_sys.llog_path2, sizeof global_llog_sys.llog_path2, "%s%sllog_02.log", sys, "/");
    return 0;
}

int32_t llog_sys_cfg_deinit(exec_env* env)
{
    rvi::compconf::free_host_indexes(env, &global_llog_sys.tab_index, &global_llog_sys.index2);
    // Table entries still held by entries stay reachable from them; with the index gone
    // they are no longer chained anywhere, and unloading frees them.
    for (const llog_cell* c = global_llog_sys.first; c != nullptr; c = c->next) {
        for (llog_tab_node* n = c->llog->tab_first; n != nullptr; n = n->next)
            n->tab->next = nullptr;
    }
    return 0;
}

llog_sys* llog_sys_get(void)
{
    return &global_llog_sys;
}

int32_t llog_sys_load_info(void)
{
    // Both decoders use the low-level add functions, so loading a row does not write the file that
    // is being read.
    static const rvi::compconf::RowSection kSections[] = {
        {"LLOG_INFO", llog_info_decode_line},
        {"LLOG_TAB_MAP", llog_tab_map_decode_line},
    };
    return rvi::compconf::load_row_file(kFileName, kSections, 2);
}

int32_t llog_sys_unload_info(void)
{
    // Ids are unique in the list, so looking up the first entry's id finds that same entry, and
    // each pass shortens the list by one.
    while (global_llog_sys.first != nullptr)
        llog_sys_remove_llog(global_llog_sys.first->llog->id);
    return 0;
}

int32_t llog_sys_write_to_file(void)
{
    return rvi::compconf::write_row_file(kFileName, build_text);
}

// Builds an entry that is not yet in the list. Returns null when memory runs out, and also when
// the remote instance or the timer of an asynchronous log is unknown, so the mail and timer
// configuration must be loaded before remote logs are added.
llog_cfg* llog_cfg_create(int32_t id, const char* path, int32_t space_limit, int32_t remote_flag,
                          const char* inst_name, const char* type, const char* timer_name)
{
    llog_cfg* l = static_cast<llog_cfg*>(calloc(1, sizeof(llog_cfg)));
    if (l == nullptr)
        return nullptr;
    l->id = id;
    copy_bounded(l->path, path, LLOG_PATH_MAX);
    // A limit of 0 is raised to 1; other values, negative ones included, are kept as given.
    l->space_limit = space_limit == 0 ? 1 : space_limit;
    // Id -1 denotes a log that stays local: its remote arguments are ignored even when the flag is
    // set.
    if (id == -1 || remote_flag == 0)
        return l;
    l->remote = static_cast<llog_remote_info*>(calloc(1, sizeof(llog_remote_info)));
    if (l->remote == nullptr) {
        llog_cfg_destroy(&l);
        return nullptr;
    }
    l->remote_flag = 1;
    copy_bounded(l->remote->inst_name, inst_name, LLOG_NAME_MAX);
    // The lookup uses the stored copy of the name, so the sequence number belongs to exactly the
    // name that will be written back. 0xFFFF is taken as not found.
    l->remote->mal_seqno = static_cast<uint16_t>(mal_cfg_get_seqno_by_inst_name(l->remote->inst_name));
    bool ok = l->remote->mal_seqno != 0xFFFFu;
    if (ok && is_sync(type)) {
        l->remote->type = LLOG_REMOTE_SYNC;
    } else if (ok) {
        l->remote->type = LLOG_REMOTE_ASYNC;
        copy_bounded(l->remote->timer_name, timer_name, LLOG_NAME_MAX);
        ok = ntimer_cfg_find_by_name(l->remote->timer_name) != nullptr;
    }
    // Destroying the entry also sets l to null, so the return below reports the failure.
    if (!ok)
        llog_cfg_destroy(&l);
    return l;
}

// Works on an entry that is already out of the global list or was never in it, since the list cell
// is not touched here.
void llog_cfg_destroy(llog_cfg** llog)
{
    if (llog == nullptr || *llog == nullptr)
        return;
    llog_cfg* l = *llog;
    free(l->remote);
    l->remote = nullptr;
    while (l->tab_first != nullptr) {
        llog_tab_node* n = l->tab_first;
        // The table pointer is copied because the next call may free the table entry and null the
        // pointer passed to it. The log's own node survives that call, as the reference leading to
        // it has already been unlinked, and is freed right after.
        llog_tab_info* tab = n->tab;
        llog_tab_info_remove_llog(&tab, l);
        llog_remove_free_tab_info_node(l, n);
    }
    free(l);
    *llog = nullptr;
}

// Checks everything, then creates the entry and appends it, so a failure leaves the list
// unchanged. On success the list owns the entry and out only borrows it.
int32_t llog_sys_add_llog_low(int32_t id, const char* path, int32_t space_limit, int32_t remote_flag,
                              const char* inst_name, const char* type, const char* timer_name, llog_cfg** out)
{
    if (out != nullptr)
        *out = nullptr;
    // An empty path would shift every later field of its written row.
    bool remote = id != -1 && remote_flag != 0;
    // The instance and timer texts are checked only when they will be stored: a local log may
    // carry anything there, and a SYNC log may carry any timer.
    if (path == nullptr || path[0] == '\0' || !fits_field(path) || (remote && !fits_field(inst_name)) ||
        (remote && !is_sync(type) && !fits_field(timer_name)))
        return kErrValue;
    for (const llog_cell* c = global_llog_sys.first; c != nullptr; c = c->next) {
        // Paths are compared without case, so "/a/L1" and "/A/l1" count as the same log even under
        // different ids.
        if (c->llog->id == id || utl_ascii_casecmp(c->llog->path, path) == 0)
            return kErrValue;
    }
    llog_cfg* l = llog_cfg_create(id, path, space_limit, remote_flag, inst_name, type, timer_name);
    if (l == nullptr)
        return kErrMemory;
    llog_cell* c = static_cast<llog_cell*>(calloc(1, sizeof(llog_cell)));
    if (c == nullptr) {
        llog_cfg_destroy(&l);
        return kErrMemory;
    }
    c->llog = l;
    c->prev = global_llog_sys.last;
    (global_llog_sys.last != nullptr ? global_llog_sys.last->next : global_llog_sys.first) = c;
    global_llog_sys.last = c;
    global_llog_sys.n_llog++;
    if (out != nullptr)
        *out = l;
    return 0;
}

int32_t llog_sys_add_llog(int32_t id, const char* path, int32_t space_limit, int32_t remote_flag,
                          const char* inst_name, const char* type, const char* timer_name, int32_t write_flag,
                          llog_cfg** out)
{
    int32_t rc = llog_sys_add_llog_low(id, path, space_limit, remote_flag, inst_name, type, timer_name, out);
    if (rc < 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    // The entry is already in memory at this point, so an error from the write does not undo the
    // add.
    return write_if(write_flag);
}

// An unknown id is silently ignored. The file is not rewritten, which lets unloading empty the
// record and leave the saved configuration alone.
void llog_sys_remove_llog(int32_t id)
{
    llog_cell* c = find_cell(id);
    if (c == nullptr)
        return;
    llog_cfg* l = c->llog;
    unlink_cell(c);
    llog_cfg_destroy(&l);
}

// Takes over the entry: it is freed even if it is not in the list, and the caller's pointer is
// invalid afterwards. A null entry still triggers the write when the flag asks for it.
int32_t llog_sys_del_llog(llog_cfg* llog, int32_t write_flag)
{
    if (llog == nullptr)
        return write_if(write_flag);
    llog_cell* c = global_llog_sys.first;
    while (c != nullptr && c->llog != llog)
        c = c->next;
    if (c != nullptr)
        unlink_cell(c);
    // The entry leaves every table entry first: freeing it with references still in place
    // would leave table entries pointing at freed memory.
    llog_cfg_destroy(&llog);
    return write_if(write_flag);
}

llog_cfg* llog_sys_find_llog(int32_t id)
{
    llog_cell* c = find_cell(id);
    return c != nullptr ? c->llog : nullptr;
}

// Links the two sides together, or neither. A pair that is already linked is refused with a value
// error, which also makes a repeated map row fail.
int32_t llog_tab_info_add_llog_ref(llog_tab_info* tab, llog_cfg* llog)
{
    if (tab == nullptr || llog == nullptr)
        return kErrValue;
    if (find_ref(tab, llog) != nullptr || find_tab_node(llog, tab) != nullptr)
        return kErrValue;
    auto* r = static_cast<llog_ref_node*>(calloc(1, sizeof(llog_ref_node)));
    auto* n = static_cast<llog_tab_node*>(calloc(1, sizeof(llog_tab_node)));
    // Both nodes are allocated before either list is touched, so running out of memory leaves no
    // half-linked pair; free accepts the one that is null.
    if (r == nullptr || n == nullptr) {
        free(r);
        free(n);
        return kErrMemory;
    }
    r->llog = llog;
    r->prev = tab->ref_last;
    (tab->ref_last != nullptr ? tab->ref_last->next : tab->ref_first) = r;
    tab->ref_last = r;
    tab->n_ref++;
    n->tab = tab;
    n->prev = llog->tab_last;
    (llog->tab_last != nullptr ? llog->tab_last->next : llog->tab_first) = n;
    llog->tab_last = n;
    llog->n_tab++;
    // An id of -1 in either position marks the log as having a wildcard mapping.
    if (tab->sch_id == -1 || tab->tab_id == -1)
        llog->wildcard_flag = 1;
    return 0;
}

// Does not look for an existing entry with the same ids, so callers must search first or the index
// would hold duplicates.
llog_tab_info* llog_tab_info_create(int32_t sch_id, int32_t tab_id, llog_cfg* llog)
{
    if (global_llog_sys.tab_index == nullptr)
        return nullptr;
    auto* t = static_cast<llog_tab_info*>(calloc(1, sizeof(llog_tab_info)));
    if (t == nullptr)
        return nullptr;
    t->sch_id = sch_id;
    t->tab_id = tab_id;
    // The reference is made before the entry is chained, so on failure the entry can simply be
    // freed: nothing points to it yet.
    if (llog_tab_info_add_llog_ref(t, llog) != 0) {
        free(t);
        return nullptr;
    }
    hash_cell* cell = &global_llog_sys.tab_index->cells[tab_cell(sch_id, tab_id)];
    t->next = static_cast<llog_tab_info*>(cell->head);
    cell->head = t;
    return t;
}

// Removes the table's reference to the log and, when that was the last one, destroys the table
// entry and nulls the caller's pointer. The log's own node is not removed here.
void llog_tab_info_remove_llog(llog_tab_info** tab, llog_cfg* llog)
{
    if (tab == nullptr || *tab == nullptr)
        return;
    llog_ref_node* r = find_ref(*tab, llog);
    if (r == nullptr)
        return;
    unlink_ref(*tab, r);
    if ((*tab)->n_ref <= 0)
        llog_tab_info_destroy(tab);
}

void llog_tab_info_destroy(llog_tab_info** tab)
{
    if (tab == nullptr || *tab == nullptr)
        return;
    llog_tab_info* t = *tab;
    // Must come before the free, or the hash chain would keep a pointer to released memory.
    unlink_from_index(t);
    // An entry that still references this table entry drops its cell too, so that no
    // entry is left pointing at the freed table entry.
    while (t->ref_first != nullptr) {
        llog_ref_node* r = t->ref_first;
        llog_tab_node* n = find_tab_node(r->llog, t);
        if (n != nullptr)
            llog_remove_free_tab_info_node(r->llog, n);
        unlink_ref(t, r);
    }
    free(t);
    *tab = nullptr;
}

// Removes the log's side of the pairing only; the caller deals with the table's reference.
void llog_remove_free_tab_info_node(llog_cfg* llog, llog_tab_node* node)
{
    if (llog == nullptr || node == nullptr)
        return;
    (node->prev != nullptr ? node->prev->next : llog->tab_first) = node->next;
    (node->next != nullptr ? node->next->prev : llog->tab_last) = node->prev;
    llog->n_tab--;
    free(node);
}

int32_t llog_sys_add_tab_info_low(int32_t llog_id, int32_t sch_id, int32_t tab_id)
{
    llog_cfg* l = llog_sys_find_llog(llog_id);
    if (l == nullptr)
        return kErrValue;
    llog_tab_info* t = find_tab(sch_id, tab_id);
    // One table entry is shared by the logs that map it: with logs 1 and 2 both mapping schema 3,
    // table 7, the second call adds a reference and n_ref becomes 2.
    if (t != nullptr)
        return llog_tab_info_add_llog_ref(t, l);
    return llog_tab_info_create(sch_id, tab_id, l) != nullptr ? 0 : kErrMemory;
}

int32_t llog_sys_add_tab_info(int32_t llog_id, int32_t sch_id, int32_t tab_id, int32_t write_flag)
{
    int32_t rc = llog_sys_add_tab_info_low(llog_id, sch_id, tab_id);
    if (rc < 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    return write_if(write_flag);
}

int32_t llog_sys_remove_tab_info(int32_t llog_id, int32_t sch_id, int32_t tab_id, int32_t write_flag)
{
    llog_cfg* l = llog_sys_find_llog(llog_id);
    llog_tab_info* t = find_tab(sch_id, tab_id);
    llog_tab_node* n = l != nullptr && t != nullptr ? find_tab_node(l, t) : nullptr;
    // Covers an unknown log, an unknown table and a pair that is not linked; the file is not
    // rewritten in these cases.
    if (n == nullptr)
        return kErrValue;
    llog_remove_free_tab_info_node(l, n);
    // Comes last because it may free the table entry when this log held its final reference.
    llog_tab_info_remove_llog(&t, l);
    return write_if(write_flag);
}

// Matches the ids exactly: a mapping stored with -1 is found only by asking for -1, not by asking
// for a concrete table.
llog_tab_info* llog_sys_find_tab_info_by_tabid(int32_t sch_id, int32_t tab_id)
{
    return global_llog_sys.n_llog > 0 ? find_tab(sch_id, tab_id) : nullptr;
}

int32_t llog_info_decode_line(const char* row)
{
    rvi::compconf::RowFields<kRowFields> r;
    int32_t rc = r.split(row);
    if (rc != 0)
        return rc;
    char** f = r.f;
    bool minus_one = strcmp(f[0], "-1") == 0;
    if (!minus_one && ini_is_integer(f[0]) == 0)
        return kErrValue;
    if (minus_one && ini_get_value(nullptr, INI_P_LLOG_INI) == 2) {
        // Fields 3 to 6 are the remote flag, instance, type and timer, so the row is added as a
        // purely local log.
        for (int i = 3; i < kRowFields; i++)
            f[i][0] = '\0';
    }
    using rvi::compconf::row_field_to_i32;
    return llog_sys_add_llog_low(row_field_to_i32(f[0]), f[1], row_field_to_i32(f[2]), row_field_to_i32(f[3]),
                                 f[4], f[5], f[6], nullptr);
}

int32_t llog_tab_map_decode_line(const char* row)
{
    rvi::compconf::RowFields<3> r;
    int32_t rc = r.split(row);
    if (rc != 0)
        return rc;
    char** f = r.f;
    using rvi::compconf::row_field_to_i32;
    // The row's order is log id, schema id, table id, the same as the written header. The log must
    // already be loaded, otherwise the row fails with a value error.
    return llog_sys_add_tab_info_low(row_field_to_i32(f[0]), row_field_to_i32(f[1]), row_field_to_i32(f[2]));
}

} // extern "C"
