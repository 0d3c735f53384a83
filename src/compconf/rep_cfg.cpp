/* The replication record: masters, slaves, their table maps and columns, the two map
 * indexes, the lookups and the REP_INI switch. */
#include "compconf/rep_cfg.h"

#include "compconf/llog_cfg_rows.h"
#include "errlog/elog.h"
#include "params/cfg_hook.h"
#include "params/ini_mail.h"
#include "params/ini_other.h"
#include "params/ini_setter.h"
#include "params/ini_table.h"
#include "params/ini_value.h"
#include "util/str.h"
#include "util/ticks.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
rep_sys rep2_sys;
}

namespace {

constexpr int32_t kErrMemory = INI_OTHER_ERR_MEMORY;
constexpr int32_t kErrValue = INI_OTHER_ERR_VALUE;

using rvi::util::copy_bounded;

/* A name that a row field carries back unchanged: present, one field long, no blank or
 * line end.  A run-time name outside that would be written into a file that the next
 * start refuses. */
bool is_field_name(const char* s)
{
    if (s == nullptr || s[0] == '\0' || strnlen(s, REP_NAME_MAX + 1) > REP_NAME_MAX)
        return false;
    for (; *s != '\0'; s++) {
        if (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n')
            return false;
    }
    return true;
}

int32_t write_if(int32_t write_flag)
{
    return write_flag != 0 ? rep_sys_write_to_file() : 0;
}

hash_cell* src_cell(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id)
{
    hash_table* t = rep2_sys.src_index;
    if (t == nullptr)
        return nullptr;
    return &t->cells[hash_fold_cell(rep_tab_map_get_fold(rep_id, src_sch_id, src_tab_id), t->n_cells)];
}

hash_cell* dst_cell(int32_t dst_tab_id)
{
    hash_table* t = rep2_sys.dst_index;
    if (t == nullptr)
        return nullptr;
    return &t->cells[hash_fold_cell(static_cast<uint32_t>(dst_tab_id), t->n_cells)];
}

bool same_keys(const rep_s_tab_map* m, int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id,
               int32_t dst_sch_id, int32_t dst_tab_id)
{
    return m->rep_id == rep_id && m->src_sch_id == src_sch_id && m->src_tab_id == src_tab_id &&
           m->dst_sch_id == dst_sch_id && m->dst_tab_id == dst_tab_id;
}

/* Calls fn for every map whose destination table id is dst_tab_id until it returns true;
 * true when one did.  The index narrows the walk when there is one. */
template <typename Fn> bool any_dst_map(int32_t dst_tab_id, Fn fn)
{
    if (hash_cell* c = dst_cell(dst_tab_id)) {
        for (auto* m = static_cast<rep_s_tab_map*>(c->head); m != nullptr; m = m->next_dst) {
            if (m->dst_tab_id == dst_tab_id && fn(m))
                return true;
        }
        return false;
    }
    for (rep_slave* s = rep2_sys.slave_first; s != nullptr; s = s->next) {
        for (rep_s_tab_map* m = s->map_first; m != nullptr; m = m->next) {
            if (m->dst_tab_id == dst_tab_id && fn(m))
                return true;
        }
    }
    return false;
}

void unlink_chain(hash_cell* c, rep_s_tab_map* map, rep_s_tab_map* rep_s_tab_map::*next)
{
    if (c == nullptr)
        return;
    auto** link = reinterpret_cast<rep_s_tab_map**>(&c->head);
    while (*link != nullptr && *link != map)
        link = &((*link)->*next);
    if (*link == map)
        *link = map->*next;
    map->*next = nullptr;
}

void unindex_map(rep_s_tab_map* m)
{
    unlink_chain(src_cell(m->rep_id, m->src_sch_id, m->src_tab_id), m, &rep_s_tab_map::next_src);
    unlink_chain(dst_cell(m->dst_tab_id), m, &rep_s_tab_map::next_dst);
}

void unlink_map(rep_slave* s, rep_s_tab_map* m)
{
    (m->prev != nullptr ? m->prev->next : s->map_first) = m->next;
    (m->next != nullptr ? m->next->prev : s->map_last) = m->prev;
    m->prev = m->next = nullptr;
    s->n_map--;
}

bool has_slave(const rep_slave* slave)
{
    for (const rep_slave* s = rep2_sys.slave_first; s != nullptr; s = s->next) {
        if (s == slave)
            return true;
    }
    return false;
}

} // namespace

extern "C" {

int32_t rep_sys_cfg_init(exec_env* env)
{
    memset(static_cast<void*>(&rep2_sys), 0, sizeof rep2_sys);
    os_mutex2_create(&rep2_sys.mutex);
    return rvi::compconf::create_host_indexes(env, "rep_sys_cfg_init", REP_INDEX_ENTRIES, &rep2_sys.src_index,
                                              &rep2_sys.dst_index);
}

void rep_sys_cfg_deinit(exec_env* env)
{
    rvi::compconf::free_host_indexes(env, &rep2_sys.src_index, &rep2_sys.dst_index);
    // Maps left in the record are no longer chained anywhere.
    for (rep_slave* s = rep2_sys.slave_first; s != nullptr; s = s->next) {
        for (rep_s_tab_map* m = s->map_first; m != nullptr; m = m->next)
            m->next_src = m->next_dst = nullptr;
    }
    os_mutex2_free(&rep2_sys.mutex);
}

int32_t rep_sys_unload_info(void)
{
    while (rep2_sys.master_first != nullptr)
        rep_sys_remove_master(rep2_sys.master_first, 0);
    while (rep2_sys.slave_first != nullptr)
        rep_sys_remove_slave(rep2_sys.slave_first, 0);
    return 0;
}

void rep_sys_enter(void)
{
    os_mutex2_enter(&rep2_sys.mutex);
}

void rep_sys_exit(void)
{
    os_mutex2_exit(&rep2_sys.mutex);
}

rep_sys* rep_sys_get(void)
{
    return &rep2_sys;
}

rep_sys* rep_sys_get_sys(void)
{
    return &rep2_sys;
}

int32_t rep_sys_validate(void)
{
    return rep2_sys.rps_inst_name[0] != '\0' ? 1 : 0;
}

int32_t rep_sys_is_open(void)
{
    return 1;
}

void rep_sys_set_rps_inst_name(char* name)
{
    zv_strupr(name);
    copy_bounded(rep2_sys.rps_inst_name, name, REP_NAME_MAX);
}

rep_master* rep_master_create(int32_t llog_id)
{
    auto* m = static_cast<rep_master*>(calloc(1, sizeof(rep_master)));
    if (m == nullptr)
        return nullptr;
    m->llog = llog_sys_find_llog(llog_id);
    m->llog_id = llog_id;
    return m;
}

void rep_master_destroy(rep_master* master)
{
    free(master);
}

int32_t rep_sys_add_master_low(int32_t llog_id)
{
    // A master stands for a logical log: one that names no logical-log entry has nothing
    // to serve, and is refused like any other bad row.
    if (rep_sys_find_master_replication(llog_id) != nullptr || llog_sys_find_llog(llog_id) == nullptr)
        return kErrValue;
    rep_master* m = rep_master_create(llog_id);
    if (m == nullptr)
        return kErrMemory;
    m->prev = rep2_sys.master_last;
    (rep2_sys.master_last != nullptr ? rep2_sys.master_last->next : rep2_sys.master_first) = m;
    rep2_sys.master_last = m;
    rep2_sys.n_master++;
    return 0;
}

int32_t rep_sys_add_master(int32_t llog_id, int32_t write_flag)
{
    int32_t rc = rep_sys_add_master_low(llog_id);
    if (rc < 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    return write_if(write_flag);
}

int32_t rep_sys_remove_master(rep_master* master, int32_t write_flag)
{
    rep_master* m = rep2_sys.master_first;
    while (m != nullptr && m != master)
        m = m->next;
    if (m == nullptr)
        return 0;
    (m->prev != nullptr ? m->prev->next : rep2_sys.master_first) = m->next;
    (m->next != nullptr ? m->next->prev : rep2_sys.master_last) = m->prev;
    rep2_sys.n_master--;
    rep_master_destroy(m);
    return write_if(write_flag);
}

rep_master* rep_sys_find_master_replication(int32_t llog_id)
{
    // The stored id, not the entry: the logical-log entry may have been removed since.
    rep_master* m = rep2_sys.master_first;
    while (m != nullptr && m->llog_id != llog_id)
        m = m->next;
    return m;
}

rep_master* rep_sys_get_master_by_id(int32_t)
{
    return nullptr;
}

rep_slave* rep_slave_create(int32_t rep_id, const char* master_inst_name, uint32_t add_tick)
{
    auto* s = static_cast<rep_slave*>(calloc(1, sizeof(rep_slave)));
    if (s == nullptr)
        return nullptr;
    s->id = rep_id;
    copy_bounded(s->master_inst_name, master_inst_name, REP_NAME_MAX);
    s->mal_seqno = static_cast<uint16_t>(mal_cfg_get_seqno_by_inst_name(s->master_inst_name));
    s->add_tick = add_tick;
    return s;
}

void rep_slave_destroy(rep_slave* slave)
{
    if (slave == nullptr)
        return;
    while (slave->map_first != nullptr) {
        rep_s_tab_map* m = slave->map_first;
        unlink_map(slave, m);
        rep_s_tab_map_destroy(m);
    }
    free(slave);
}

int32_t rep_sys_add_slave_low(int32_t rep_id, char* master_inst_name, uint32_t add_tick)
{
    if (!is_field_name(master_inst_name) || rep_sys_get_slave_by_id(rep_id) != nullptr)
        return kErrValue;
    zv_strupr(master_inst_name);
    rep_slave* s = rep_slave_create(rep_id, master_inst_name, add_tick);
    if (s == nullptr)
        return kErrMemory;
    s->prev = rep2_sys.slave_last;
    (rep2_sys.slave_last != nullptr ? rep2_sys.slave_last->next : rep2_sys.slave_first) = s;
    rep2_sys.slave_last = s;
    rep2_sys.n_slave++;
    return 0;
}

int32_t rep_sys_add_slave(int32_t rep_id, char* master_inst_name, int32_t write_flag)
{
    int32_t rc = rep_sys_add_slave_low(rep_id, master_inst_name, zv_get_tick_count());
    if (rc < 0) {
        elog_try_report_zverr(rc, __FILE__, __LINE__);
        return rc;
    }
    return write_if(write_flag);
}

int32_t rep_sys_remove_slave(rep_slave* slave, int32_t write_flag)
{
    if (slave == nullptr || !has_slave(slave))
        return 0;
    (slave->prev != nullptr ? slave->prev->next : rep2_sys.slave_first) = slave->next;
    (slave->next != nullptr ? slave->next->prev : rep2_sys.slave_last) = slave->prev;
    rep2_sys.n_slave--;
    for (rep_s_tab_map* m = slave->map_first; m != nullptr; m = m->next)
        unindex_map(m);
    rep_slave_destroy(slave);
    return write_if(write_flag);
}

rep_slave* rep_sys_get_slave_by_id(int32_t rep_id)
{
    rep_slave* s = rep2_sys.slave_first;
    while (s != nullptr && s->id != rep_id)
        s = s->next;
    return s;
}

rep_slave* rep_sys_find_slave_replication(int32_t rep_id)
{
    return rep_sys_get_slave_by_id(rep_id);
}

rep_s_tab_map* rep_s_tab_map_create(int32_t rep_id, int32_t src_sch_id, const char* src_sch_name,
                                    int32_t src_tab_id, int32_t dst_sch_id, int32_t dst_tab_id,
                                    int32_t readonly_mode)
{
    auto* m = static_cast<rep_s_tab_map*>(calloc(1, sizeof(rep_s_tab_map)));
    if (m == nullptr)
        return nullptr;
    m->rep_id = rep_id;
    m->src_sch_id = src_sch_id;
    m->src_tab_id = src_tab_id;
    m->dst_sch_id = dst_sch_id;
    m->dst_tab_id = dst_tab_id;
    m->readonly_mode = readonly_mode;
    copy_bounded(m->src_sch_name, src_sch_name, REP_NAME_MAX);
    return m;
}

void rep_s_tab_map_destroy(rep_s_tab_map* map)
{
    if (map == nullptr)
        return;
    rep_col_info* c = map->col_first;
    while (c != nullptr) {
        rep_col_info* next = c->next;
        free(c);
        c = next;
    }
    free(map);
}

rep_col_info* rep_col_info_create(int32_t col_id, uint16_t type, uint16_t len, uint16_t prec)
{
    auto* c = static_cast<rep_col_info*>(calloc(1, sizeof(rep_col_info)));
    if (c == nullptr)
        return nullptr;
    c->col_id = col_id;
    c->type = type;
    c->len = len;
    c->prec = prec;
    return c;
}

uint32_t rep_tab_map_get_fold(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id)
{
    return static_cast<uint32_t>(src_tab_id) + (static_cast<uint32_t>(src_sch_id) << 16) +
           4u * static_cast<uint32_t>(rep_id);
}

int32_t rep_sys_add_tab_map_low(rep_s_tab_map* map)
{
    if (map == nullptr)
        return kErrValue;
    rep_slave* s = rep_sys_get_slave_by_id(map->rep_id);
    if (s == nullptr)
        return kErrValue;
    // An empty name is written as an empty field; anything that splits a row is not.
    if (map->src_sch_name[0] != '\0' && !is_field_name(map->src_sch_name))
        return kErrValue;
    for (const rep_s_tab_map* m = s->map_first; m != nullptr; m = m->next) {
        if (same_keys(m, map->rep_id, map->src_sch_id, map->src_tab_id, map->dst_sch_id, map->dst_tab_id))
            return kErrValue;
    }
    map->prev = s->map_last;
    map->next = nullptr;
    (s->map_last != nullptr ? s->map_last->next : s->map_first) = map;
    s->map_last = map;
    s->n_map++;
    if (hash_cell* c = src_cell(map->rep_id, map->src_sch_id, map->src_tab_id)) {
        map->next_src = static_cast<rep_s_tab_map*>(c->head);
        c->head = map;
    }
    if (hash_cell* c = dst_cell(map->dst_tab_id)) {
        map->next_dst = static_cast<rep_s_tab_map*>(c->head);
        c->head = map;
    }
    return 0;
}

rep_s_tab_map* rep_sys_get_s_tab_map_by_id(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id,
                                           int32_t dst_sch_id, int32_t dst_tab_id)
{
    if (hash_cell* c = src_cell(rep_id, src_sch_id, src_tab_id)) {
        auto* m = static_cast<rep_s_tab_map*>(c->head);
        while (m != nullptr && !same_keys(m, rep_id, src_sch_id, src_tab_id, dst_sch_id, dst_tab_id))
            m = m->next_src;
        return m;
    }
    rep_slave* s = rep_sys_get_slave_by_id(rep_id);
    rep_s_tab_map* m = s != nullptr ? s->map_first : nullptr;
    while (m != nullptr && !same_keys(m, rep_id, src_sch_id, src_tab_id, dst_sch_id, dst_tab_id))
        m = m->next;
    return m;
}

int32_t rep_sys_remove_tab_map(int32_t rep_id, int32_t src_sch_id, int32_t src_tab_id, int32_t dst_sch_id,
                               int32_t dst_tab_id, int32_t write_flag)
{
    rep_slave* s = rep_sys_get_slave_by_id(rep_id);
    rep_s_tab_map* m = rep_sys_get_s_tab_map_by_id(rep_id, src_sch_id, src_tab_id, dst_sch_id, dst_tab_id);
    if (s == nullptr || m == nullptr)
        return 0;
    unindex_map(m);
    unlink_map(s, m);
    rep_s_tab_map_destroy(m);
    return write_if(write_flag);
}

int32_t rep_sys_add_col_info_low(rep_s_tab_map* map, int32_t col_id, uint16_t type, uint16_t len,
                                 uint16_t prec)
{
    if (map == nullptr)
        return kErrValue;
    for (const rep_col_info* c = map->col_first; c != nullptr; c = c->next) {
        if (c->col_id == col_id)
            return kErrValue;
    }
    rep_col_info* c = rep_col_info_create(col_id, type, len, prec);
    if (c == nullptr)
        return kErrMemory;
    c->prev = map->col_last;
    (map->col_last != nullptr ? map->col_last->next : map->col_first) = c;
    map->col_last = c;
    map->n_col++;
    return 0;
}

int32_t rep_s_tab_col_info_appare_before(const rep_s_tab_map* map)
{
    if (map == nullptr)
        return 0;
    for (const rep_s_tab_map* m = map->prev; m != nullptr; m = m->prev) {
        if (m->src_tab_id == map->src_tab_id)
            return 1;
    }
    return 0;
}

int32_t rep_sys_tab_is_readonly(int32_t tab_id, int32_t sch_id)
{
    if (rep2_sys.enabled == 0 || tab_id <= 998)
        return 0;
    if (any_dst_map(tab_id, [](const rep_s_tab_map* m) { return m->readonly_mode == 1; }))
        return 1;
    return any_dst_map(-1,
                       [sch_id](const rep_s_tab_map* m) {
                           return m->readonly_mode == 1 && (m->dst_sch_id == sch_id || m->dst_sch_id == -1);
                       })
               ? 1
               : 0;
}

int32_t rep_sys_is_rep_dst_tab(int32_t tab_id)
{
    return any_dst_map(tab_id, [](const rep_s_tab_map*) { return true; }) ? 1 : 0;
}

int32_t rep_sys_open_or_close_if_necessary(exec_env* env)
{
    bool on = ini_get_value(nullptr, INI_P_REP_INI) != 0;
    bool used = rep2_sys.master_first != nullptr || rep2_sys.slave_first != nullptr;
    if (on == used)
        return 0;
    int32_t word = used ? 1 : 0;
    int32_t rc =
        ini_set_para_value(env, INI_SCOPE_FILE, "REP_INI", reinterpret_cast<const void*>(intptr_t{word}));
    ini_set_value(INI_P_REP_INI, word);
    if (!used && global_cfg_hook.rep_switch != nullptr)
        global_cfg_hook.rep_switch(env, word);
    return rc;
}

void rep_debug_record_open_file(void) {}

void rep_debug_record_close_file(void) {}

void rep_debug_record_msg(const char*, ...) {}

} // extern "C"
