/* Single parameter values by number, the parameter lock and the long and list texts. */
#include "params/ini_value.h"

#include "errlog/elog.h"
#include "mem/heap.h"
#include "params/ini_sess.h"
#include "params/ini_slot.h"

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
// Usable before ini_mutex_create: a client process that calls a by-name reader never runs
// the start-up read that creates the lock.
os_mutex2 ini_mutex = {PTHREAD_MUTEX_INITIALIZER, 0, -1};
}

namespace {

using namespace rvi::params;

// Heap blocks of long texts that no slot points to any more.  A reader copies a long text
// without the parameter lock (copy_str_value) or keeps the address that ini_get_str_value
// gave it, so a block that a slot once pointed to is never freed while the table lives: a
// replaced block waits here until the table is torn down.  (A shorter text may still be
// written into a block in place, byte by byte, as into the record's own array.)
struct RetiredText {
    char* block;
    RetiredText* next;
};
pthread_mutex_t g_retired_mutex = PTHREAD_MUTEX_INITIALIZER;
RetiredText* g_retired = nullptr;

ini_info* record_of(int32_t sel)
{
    return sel == 0 ? &global_ini_info : &temp_ini_info;
}

void* slot_of(ini_info* rec, int32_t no)
{
    return rec->slots + zvini_alter_array_1[no].value_offset;
}

// The current buffer of a long or list text; a zero record has none yet and gets its own
// array.
char* current_buf(ini_info* rec, int32_t no)
{
    void* slot = slot_of(rec, no);
    char* cur = static_cast<char*>(slot_load_ptr(slot));
    if (cur == nullptr) {
        cur = long_text_own_buf(rec, no);
        slot_store_ptr(slot, cur);
    }
    return cur;
}

size_t text_len_bounded(const char* s, size_t cap)
{
    size_t n = 0;
    while (n < cap && s[n] != '\0')
        n++;
    return n;
}

void free_load_list(ini_load_list* l)
{
    ini_load_node* n = l->first;
    while (n != nullptr) {
        ini_load_node* next = n->next;
        free(n->name);
        free(n);
        n = next;
    }
    l->count = 0;
    l->first = nullptr;
    l->last = nullptr;
}

// LOAD_HTABLE's comma-joined copy and load list follow its long text: the new value is
// their one element, as when a file line sets it.
void rebuild_htable_views(ini_info* rec, const char* text, uint32_t len)
{
    uint32_t joined = len < INI_LONG_BUF - 1 ? len : INI_LONG_BUF - 1;
    text_store(rec->load_htable_joined, INI_LONG_BUF - 1, text, joined);
    free_load_list(&rec->load_htable_list);
    if (len == 0)
        return;
    auto* node = static_cast<ini_load_node*>(calloc(1, sizeof(ini_load_node)));
    char* name = static_cast<char*>(malloc(len + 1u));
    if (node == nullptr || name == nullptr) {
        free(node);
        free(name);
        return;
    }
    memcpy(name, text, len);
    name[len] = '\0';
    node->name = name;
    rec->load_htable_list.first = node;
    rec->load_htable_list.last = node;
    rec->load_htable_list.count = 1;
}

void set_long_text(ini_info* rec, int32_t no, const char* text, uint32_t len)
{
    void* slot = slot_of(rec, no);
    char* cur = current_buf(rec, no);
    char* own = long_text_own_buf(rec, no);
    bool list = no == INI_P_RS_CACHE_TABLES || no == INI_P_CLT_CACHE_TABLES;
    if (list) {
        if (len >= INI_LIST_HEAP_BUF)
            return; // too long for the list buffer: the value stays
        if (len >= INI_LONG_BUF && cur == own) {
            char* heap = static_cast<char*>(calloc(INI_LIST_HEAP_BUF, 1));
            if (heap == nullptr)
                return;
            slot_store_ptr(slot, heap);
            cur = heap;
        }
        text_store(cur, INI_LIST_HEAP_BUF - 1, text, len);
        ini_str_list* l =
            no == INI_P_RS_CACHE_TABLES ? &rec->rs_cache_tables_list : &rec->clt_cache_tables_list;
        l->count = len == 0 ? 0 : 1;
        l->lens[0] = static_cast<uint16_t>(len);
        return;
    }
    if (len < INI_LONG_BUF) {
        text_store(cur, INI_LONG_BUF - 1, text, len);
    } else {
        size_t held = strlen(cur); // a heap buffer is exactly its first text's length + 1
        if (cur != own && held > len) {
            text_store(cur, static_cast<uint32_t>(held), text, len);
        } else {
            // Filled before the slot points to it; the buffer it replaces is retired, not
            // freed: a reader without the lock may still hold it.
            char* heap = static_cast<char*>(malloc(len + 1u));
            if (heap == nullptr)
                return;
            memcpy(heap, text, len);
            heap[len] = '\0';
            slot_store_ptr(slot, heap);
            if (cur != own)
                retire_long_text(cur);
        }
    }
    if (no == INI_P_LOAD_HTABLE)
        rebuild_htable_views(rec, text, len);
}

const char* str_of(ini_info* rec, int32_t no)
{
    if (no == INI_P_LOAD_HTABLE)
        return rec->load_htable_joined;
    if (is_long_text(no)) {
        const char* cur = static_cast<const char*>(slot_load_ptr(slot_of(rec, no)));
        return cur == nullptr ? "" : cur;
    }
    return static_cast<const char*>(slot_of(rec, no));
}

void set_text(ini_info* rec, int32_t no, const char* text, size_t len)
{
    if (is_long_text(no)) {
        set_long_text(rec, no, text, static_cast<uint32_t>(len));
        return;
    }
    if (no == INI_P_SVR_LOG_FILE_PATH && len > 1 && text[len - 1] == '/')
        len--; // kept without its trailing slash; "/" alone stays
    text_store(slot_of(rec, no), text_capacity(no), text, len);
}

int32_t value_of(const ini_info* rec, int32_t no)
{
    return slot_load_i32(rec->slots + zvini_alter_array_1[no].value_offset);
}

} // namespace

namespace rvi::params {

size_t copy_str_value(int32_t no, char* out, size_t size)
{
    if (no == INI_P_LOAD_HTABLE)
        return text_load(global_ini_info.load_htable_joined, INI_LONG_BUF - 1, out, size);
    if (is_long_text(no)) {
        // Bounded by the buffer the text is in, never measured first: it may be rewritten
        // while it is copied (byte by byte, see ini_slot.h), and a heap block always
        // holds a terminator inside it.
        const char* s = str_of(&global_ini_info, no);
        const bool list = no == INI_P_RS_CACHE_TABLES || no == INI_P_CLT_CACHE_TABLES;
        uint32_t cap = s == long_text_own_buf(&global_ini_info, no) ? INI_LONG_BUF - 1
                       : list                                        ? INI_LIST_HEAP_BUF - 1
                                                                     : UINT32_MAX;
        return text_load(s, cap, out, size);
    }
    return text_load(slot_of(&global_ini_info, no), text_capacity(no), out, size);
}

void retire_long_text(char* block)
{
    if (block == nullptr)
        return;
    auto* r = static_cast<RetiredText*>(malloc(sizeof(RetiredText)));
    if (r == nullptr)
        return; // kept for good rather than freed under a reader
    r->block = block;
    pthread_mutex_lock(&g_retired_mutex);
    r->next = g_retired;
    g_retired = r;
    pthread_mutex_unlock(&g_retired_mutex);
}

void free_retired_long_texts()
{
    pthread_mutex_lock(&g_retired_mutex);
    RetiredText* r = g_retired;
    g_retired = nullptr;
    pthread_mutex_unlock(&g_retired_mutex);
    while (r != nullptr) {
        RetiredText* next = r->next;
        free(r->block);
        free(r);
        r = next;
    }
}

void release_long_texts(ini_info* rec)
{
    static const int32_t longs[] = {INI_P_LOAD_TABLE, INI_P_LOAD_HTABLE, INI_P_DB_FILE_NAME_CONVERT,
                                    INI_P_RS_CACHE_TABLES, INI_P_CLT_CACHE_TABLES};
    for (int32_t no : longs) {
        void* slot = slot_of(rec, no);
        char* cur = static_cast<char*>(slot_load_ptr(slot));
        char* own = long_text_own_buf(rec, no);
        if (cur != nullptr)
            slot_store_ptr(slot, own);
        if (cur != nullptr && cur != own)
            retire_long_text(cur);
    }
    free_load_list(&rec->load_htable_list);
    free_load_list(&rec->db_file_name_convert_list);
}

} // namespace rvi::params

extern "C" {

void ini_mutex_create(void)
{
    os_mutex2_create(&ini_mutex);
}
void ini_mutex_free(void)
{
    os_mutex2_free(&ini_mutex);
}
void ini_enter(void)
{
    os_mutex2_enter(&ini_mutex);
}
void ini_leave(void)
{
    os_mutex2_exit(&ini_mutex);
}

int32_t ini_get_value(const ini_info* sess, int32_t no)
{
    if (sess != nullptr && ini_is_sess_para(no))
        return ini_get_sess_value(sess, no);
    return value_of(&global_ini_info, no);
}

int32_t ini_get_value_ex(int32_t no, uint32_t selector)
{
    switch (selector & 0xFF) {
    case 0:
        return value_of(&global_ini_info, no);
    case 1:
        return zvini_alter_array_1[no].min;
    case 2:
        return static_cast<int32_t>(zvini_alter_array_1[no].max);
    default:
        return value_of(&default_ini_info, no);
    }
}

const char* ini_get_str_value(int32_t no)
{
    return str_of(&global_ini_info, no);
}

double ini_get_double_value(int32_t no)
{
    return slot_load_f64(slot_of(&global_ini_info, no));
}

double ini_get_default_double_value(int32_t no)
{
    return slot_load_f64(slot_of(&default_ini_info, no));
}

int32_t ini_get_tmp_ini_value(int32_t no)
{
    return value_of(&temp_ini_info, no);
}

double ini_get_tmp_ini_double_value(int32_t no)
{
    return slot_load_f64(slot_of(&temp_ini_info, no));
}

const char* ini_get_tmp_ini_str_value(int32_t no)
{
    return str_of(&temp_ini_info, no);
}

ini_info* ini_info_get(void)
{
    return &global_ini_info;
}
ini_info* ini_global_ini_info_get(void)
{
    return &global_ini_info;
}
ini_info* ini_global_temp_ini_info_get(void)
{
    return &temp_ini_info;
}
ini_info* ini_default_ini_info_get(void)
{
    return &default_ini_info;
}

int32_t ini_index_invalid_for_sp(int32_t no)
{
    return no == INI_P_CTL_BAK_PATH || no == INI_P_CTL_BAK_NUM || no == INI_P_BAK_PATH || no == INI_P_DFS_PATH
               ? 0
               : 1;
}

double ini_ckpt_flush_rate(void)
{
    return ini_get_double_value(INI_P_CKPT_FLUSH_RATE);
}

int32_t ini_get_ckpt_flush_pages(void)
{
    return value_of(&global_ini_info, INI_P_CKPT_FLUSH_PAGES);
}

int32_t ini_rlog_write_timeout_get(void)
{
    int32_t t = value_of(&global_ini_info, INI_P_IO_TIMEOUT);
    int32_t s = value_of(&global_ini_info, INI_P_QSC_SLOT_WAIT_TIMEOUT);
    if (value_of(&global_ini_info, INI_P_QSC_N_OK_EP) <= 1)
        return t;
    t /= 2;
    if (s == 0)
        return t;
    if (t == 0)
        return s / 2;
    return t < s / 2 ? t : s / 2;
}

int32_t ini_para_is_integer_from_name(const char* name)
{
    ini_enter();
    int32_t no = ini_get_zvini_array_index(name);
    int32_t r = no >= 0 ? ini_para_is_integer(no) : 0;
    ini_leave();
    return r;
}

int32_t ini_para_is_double_from_name(const char* name)
{
    ini_enter();
    int32_t no = ini_get_zvini_array_index(name);
    int32_t r = no >= 0 ? ini_para_is_double(no) : 0;
    ini_leave();
    return r;
}

void ini_set_value(int32_t no, int32_t value)
{
    ini_set_value_low(no, value, 1);
}

void ini_set_value_low(int32_t no, int32_t value, int32_t log_flag)
{
    ini_enter();
    ini_para_desc* d = &zvini_alter_array_1[no];
    int32_t old = slot_load_i32(d->value);
    if (log_flag == 1 && old != value && d->write_mode == INI_WRITE_ALWAYS)
        elog_info_report(0, 0, 3, "INI parameter %s changed, the original value %d, new value %d\n", d->name,
                         old, value);
    slot_store_i32(d->value, value);
    ini_leave();
}

void ini_set_double_value_low(int32_t no, int32_t log_flag, double value)
{
    ini_enter();
    ini_para_desc* d = &zvini_alter_array_1[no];
    double old = slot_load_f64(d->value);
    if (log_flag == 1 && old != value && d->write_mode == INI_WRITE_ALWAYS)
        elog_info_report(0, 0, 3, "INI parameter %s changed, the original value %f, new value %f\n", d->name,
                         old, value);
    slot_store_f64(d->value, value);
    ini_leave();
}

void ini_set_file_value(int32_t no, int32_t value)
{
    ini_enter();
    slot_store_i32(zvini_alter_array_1[no].file_value, value);
    ini_leave();
}

void ini_set_tmp_para_value(int32_t no, const void* value)
{
    if (ini_para_is_string(no)) {
        const char* text = value == nullptr ? "" : static_cast<const char*>(value);
        set_text(&temp_ini_info, no, text, strlen(text));
    } else if (ini_para_is_double(no)) {
        if (value != nullptr) {
            double v;
            memcpy(&v, value, sizeof v);
            slot_store_f64(zvini_alter_array_1[no].file_value, v);
        }
    } else {
        slot_store_i32(zvini_alter_array_1[no].file_value,
                       static_cast<int32_t>(reinterpret_cast<intptr_t>(value)));
    }
}

void ini_set_str_value(int32_t no, const char* text)
{
    if (text == nullptr)
        text = "";
    ini_set_str_value_with_len(no, text, static_cast<uint32_t>(strlen(text)));
}

void ini_set_str_value_with_len(int32_t no, const char* text, uint32_t len)
{
    if (text == nullptr) {
        text = "";
        len = 0;
    }
    set_text(&global_ini_info, no, text, len);
}

void ini_set_long_str_value(int32_t no, int32_t record, const char* text, uint32_t len)
{
    if (!is_long_text(no))
        return;
    if (text == nullptr) {
        text = "";
        len = 0;
    }
    set_long_text(record_of(record), no, text, static_cast<uint32_t>(text_len_bounded(text, len)));
}

double ini_ckpt_flush_rate_set(double rate)
{
    void* slot = slot_of(&global_ini_info, INI_P_CKPT_FLUSH_RATE);
    double old = slot_load_f64(slot);
    if (rate > 0 && rate <= 100)
        slot_store_f64(slot, rate);
    return old;
}

int32_t ini_set_mem_leak_check(exec_env* env, int32_t no, int32_t value)
{
    int32_t was = value_of(&global_ini_info, INI_P_MEMORY_LEAK_CHECK);
    void* slot = slot_of(&global_ini_info, no);
    if (value == 1 && was == 0) {
        mem_heap_info_reinit();
        slot_store_i32(slot, 1);
    } else {
        slot_store_i32(slot, value);
    }
    if (slot_load_i32(slot) == 0 && was == 1)
        mem_heap_info_deinit(env);
    return 0;
}

} // extern "C"
