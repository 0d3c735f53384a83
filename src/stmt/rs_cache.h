/* The client result-set cache: answers of queries kept in memory so that a repeated query is
 * answered without asking the server.
 *
 * There is one global cache and one per service name, made from ENABLE_RS_CACHE, RS_CACHE_SIZE
 * and RS_REFRESH_FREQ of zv_svc.conf (global section or a service section).  The module keeps
 * the list of caches (rvi_module.rs_cache_lst); it changes only while the configuration is
 * applied, which happens under the module's svc_rw_lock held for writing (start-up, refresh),
 * so the lookup of a connection's cache takes that lock for reading.  A cache is freed only
 * when its service's settings are applied again with replace, or at tear-down.
 *
 * A cached result (cr_node) holds the raw rows of the server's answer, its row count and
 * form, the ids of the tables it read with their change stamps, and its key (sql_info_node):
 * server, user, current schema, maximum rows, SQL text and the parameter values of the
 * execution.  Two hash tables of 500 cells find keys by the fold of the texts (before
 * preparing) and results by the fold of texts and parameter values (before executing); an
 * LRU list orders the results for eviction.  Each result counts its users; a result that a
 * newer answer or a failed validity check replaced is marked stale: lookups skip it and it is
 * freed when its last user lets it go.  Eviction never frees a result in use.
 *
 * Locking: every cache operation that reads or changes the tables, the LRU list, the counters
 * or a result's reference count and stale flag holds the cache's mutex; freeing happens after
 * the mutex is released.  Results: see each call. */
#ifndef RVI_STMT_RS_CACHE_H
#define RVI_STMT_RS_CACHE_H

#include "containers/hash.h"
#include "os/mutex.h"
#include "rvi/msgbuf.h"
#include "stmt/desc.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_RS_CACHE_CELLS 500
#define RVI_RS_CACHE_SIZE_DEF 20   /* MiB when RS_CACHE_SIZE is not set */
#define RVI_RS_REFRESH_FREQ_DEF 10 /* milliseconds when RS_REFRESH_FREQ is not set */
#define RVI_RS_CACHE_MAX_TABLES 100
#define RVI_RS_SVR_NAME_LEN 50   /* bytes with the terminator */
#define RVI_RS_USER_NAME_LEN 134 /* bytes with the terminator */
#define RVI_RS_SCHEMA_LEN 129    /* bytes with the terminator */
#define RVI_RS_SVR_ADDR_LEN 140  /* "host:port" of the session, with the terminator */

struct cr_node;

typedef struct rs_cache_info {
    uint32_t size;        /* MiB; only the low 12 bits count */
    int32_t refresh_freq; /* ms; 0: never ask for a refresh */
    hash_table* key_hash; /* sql_info_node by key fold */
    hash_table* cr_hash;  /* cr_node by full fold */
    os_mutex2 mutex;
    int32_t count;
    struct cr_node* mru;
    struct cr_node* lru;
    int64_t bytes;
} rs_cache_info;

/* One parameter value of a key: a heap copy of the bytes, NULL data for a NULL value, with
 * what the server reads them as: the declared SQL type, column size (length and precision) and
 * decimal digits, and the code page of character data. */
typedef struct rs_param_val {
    uint16_t ctype;
    int16_t sql_type;
    int64_t len; /* -1 NULL */
    void* data;
    uint64_t col_len;
    int16_t precision;
    int16_t scale;
    int32_t code_page;
} rs_param_val;

typedef struct sql_info_node {
    char svr_name[RVI_RS_SVR_NAME_LEN];
    char user_name[RVI_RS_USER_NAME_LEN];
    char schema[RVI_RS_SCHEMA_LEN]; /* current schema of the session that ran it */
    int64_t max_rows;               /* the statement's maximum rows */
    /* The server by its address (servers may share a name) and the code page the SQL text and
     * character values were written in: the same bytes under another code page are another
     * statement.  Empty and 0 in keys made from texts alone (rvi_rs_key_of_texts). */
    char svr_addr[RVI_RS_SVR_ADDR_LEN];
    int32_t code_page;
    char* sql;
    uint32_t fold;
    uint16_t param_count;
    rs_param_val* params;
    rvi_desc* ipd; /* kind 2 copy when param_count > 0 */
    rvi_desc* ird; /* kind 1 copy */
    struct cr_node* cr;
    struct sql_info_node* hash_next;
} sql_info_node;

typedef struct cr_node {
    sql_info_node* key;
    uint32_t fold;
    uint16_t n_tables;
    uint32_t table_ids[RVI_RS_CACHE_MAX_TABLES];
    int64_t stamps[RVI_RS_CACHE_MAX_TABLES];
    uint8_t* rows; /* the row data exactly as the server sent it */
    uint32_t rows_len;
    int64_t row_count;
    uint8_t form;
    int16_t batch_col; /* batch forms: the batch column of the ROWIDs; else -1 */
    int32_t svr;       /* the session that produced it (0 primary, 1 other) */
    /* the cache's own fields */
    uint32_t refresh_tick;
    int32_t refs;
    uint8_t stale;
    struct cr_node* hash_next;
    struct cr_node* newer;
    struct cr_node* older;
} cr_node;

/* ---- caches and the module's list ---- */
/* Fills a cache: size 20 for -1, refresh frequency 10 for -1, two tables of 500 cells, the
 * mutex; 70000 or -70017 (nothing left allocated). */
int32_t rvi_init_rs_cache_info(rs_cache_info* cache, int32_t size, int32_t refresh_freq);
/* Frees every result and the tables and mutex of a cache (no result may be in use); the
 * record itself stays the caller's. */
void rvi_free_cached_rs_low(rs_cache_info* cache);
/* The byte limit of a cache: (size AND 0xFFF) x 1,048,576, in 64 bits. */
int64_t rvi_rs_cache_limit(const rs_cache_info* cache);
/* Applies the settings of one section (name null: the global one).  An existing cache of
 * that name is kept unless replace is 1, when it is freed with its results; enable 1 then
 * makes a new cache (global at the front of the list, services at the back).  The caller
 * holds svc_rw_lock for writing, or runs while no connection exists. */
void rvi_mdl_set_enable_rs_cache(const char* svc_name, int32_t enable, int32_t size, int32_t refresh_freq,
                                 uint8_t replace);
/* The cache of the service (name ignoring case), else the global one when it exists: 1 with
 * *out set, 0 with *out null.  Takes svc_rw_lock for reading; the cache stays valid while the
 * caller does not apply the configuration itself (see the head of this file). */
int32_t rvi_mdl_get_enable_rs_cache(const char* svc_name, rs_cache_info** out);
/* The cache of that service name (ignoring case; null: the global cache): 1 when there is
 * none or it was unlinked and freed with its results (replace 1), 0 when it exists and
 * replace is not 1.  The caller holds svc_rw_lock for writing, or runs while no connection
 * exists. */
int32_t rvi_free_cached_rs(const char* svc_name, uint8_t replace);
/* Frees every cache of the module (tear-down). */
void rvi_free_cached_rs_all(void);
/* Hands the module the operations above (rvi_mdl_set_rs_cache_ops); run by the statement
 * layer's installer (stmt/stmt_hooks.h) before start-up reads the configuration. */
void rvi_rs_cache_install_ops(void);

/* ---- lookups, release, insertion ---- */
/* The key of the texts (server, user, schema, SQL, max rows) whose result is not stale, with
 * one reference more on its result; null when there is none.  The library's lookup before a
 * prepare: a key names the session's current schema and the statement's row limit as well, so
 * that the same text run under another schema or limit is never taken for the same result. */
sql_info_node* rvi_chk_sql_exists_ex(rs_cache_info* cache, const char* svr_name, const char* user_name,
                                     const char* schema, int64_t max_rows, const char* sql);
/* The same for a probe key of texts (rvi_rs_key_of_texts with rvi_rs_key_set_session); the
 * probe stays the caller's. */
sql_info_node* rvi_chk_sql_exists_key(rs_cache_info* cache, const sql_info_node* probe);
/* The same by server, user and SQL text alone: the key of a result cached with no current
 * schema (an empty one) and no row limit (INT64_MAX); a result of a session that had a schema
 * or of a statement with a limit is found only through rvi_chk_sql_exists_ex. */
sql_info_node* rvi_chk_sql_exists(rs_cache_info* cache, const char* svr_name, const char* user_name,
                                  const char* sql);
/* The result cached for an execution whose key probe is the key: one reference more, moved to
 * the most recent end; *refresh 1 when the caller must check its validity first.  Null when
 * there is none.  Used by rvi_chk_cr_node_exists_with_param and directly by tests. */
cr_node* rvi_rs_cache_find(rs_cache_info* cache, const sql_info_node* probe, uint32_t full_fold,
                           uint8_t* refresh);
/* The cached result for the statement's execution with its current parameters (n of them),
 * or null: an output parameter, an unbound or data-at-execution parameter or C type 999 never
 * matches. */
cr_node* rvi_chk_cr_node_exists_with_param(rvi_stmt* stmt, uint16_t n, rs_cache_info* cache,
                                           uint8_t* refresh);
/* The caller stops using the result; make_stale 1 marks it stale (freed once unused). */
void rvi_dec_cr_ref(rs_cache_info* cache, cr_node* node, uint8_t make_stale);
/* Offers a result; the cache takes it over in every case (kept or freed). */
void rvi_add_cr_node(rs_cache_info* cache, cr_node* node);
/* Unlinks a result and its key from both tables and the LRU list; the caller holds the
 * mutex. */
void rvi_rm_cr_node_from_hash(rs_cache_info* cache, cr_node* node);

/* Offers the result an execute answer carried to the cache of the connection's service: rows
 * bytes of row data (rows rows of total), tables entries of the cache section (i32 id, i64
 * stamp each).  Only a whole result is kept (rows equal to total), of a statement without
 * field encryption, read from at most RVI_RS_CACHE_MAX_TABLES tables; anything that cannot be
 * built is dropped silently. */
void rvi_rs_cache_offer(int32_t svr, rvi_stmt* stmt, const uint8_t* data, uint32_t len, int64_t total,
                        int32_t rows, const uint8_t* tables, uint16_t n_tables);
/* Answers the statement's execution (param_count parameters) from the cache of the
 * connection's service when it holds a valid result: 1 with the result open in the cursor
 * (the cursor holds its own copy of the rows), 0 when the statement must go to the server, -1
 * with a record when the replay failed. */
int32_t rvi_rs_cache_try_replay(rvi_stmt* stmt, uint16_t param_count);
/* Prepares the statement's SQL text from the cache of the connection's service when it holds a
 * result of that text under the primary session's server, user and schema and the statement's
 * maximum rows: the IRD (and the IPD when the result had parameters) copied from its key, the
 * statement marked prepared on the server that produced it, from_rs_cache 1 and
 * cached_param_count the key's parameter count; nothing is sent.  1 then, 0 when the text must
 * be prepared on the server, -1 with a record when the descriptors could not be copied. */
int32_t rvi_rs_cache_try_prepare(rvi_stmt* stmt);

/* Marks whether the statement's open result came from the cache (rvi_stmt.rs_replayed, an
 * atomic byte, no lock: other statements' positioned executions read it, and the resets that
 * clear it also run under the connection's list mutex, the rebuild of a lost session's
 * statements).  Inline: every execution's reset clears it. */
static inline void rvi_rs_cache_mark_replayed(rvi_stmt* stmt, uint8_t on)
{
    __atomic_store_n(&stmt->rs_replayed, on, __ATOMIC_RELAXED);
}
/* 1 when owner's open result came from the cache: a positioned statement on owner's cursor
 * would reach a server cursor holding another result, and is refused (RVI_ERR_RESULTSET_READONLY,
 * as positioned operations on such a result through rvi_set_pos are). */
static inline int32_t rvi_rs_cache_replayed(const rvi_stmt* owner)
{
    return __atomic_load_n(&owner->rs_replayed, __ATOMIC_RELAXED);
}
/* The entries of the module's list of caches, changed with it under the service list's lock
 * and read atomically without it: with none (no service has a cache, the usual case) an
 * execution learns that nothing can be replayed or kept from one load, before any call. */
extern uint32_t rvi_rs_cache_entries;
static inline int rvi_rs_cache_none(void)
{
    return __atomic_load_n(&rvi_rs_cache_entries, __ATOMIC_RELAXED) == 0;
}

/* ---- keys and results (stmt/rs_cache_key.cpp) ---- */
/* The key of the statement's current execution on session svr (0 primary, 1 other) with
 * param_count parameters; null when memory runs out or a value cannot be taken (data at
 * execution, C type 999, an unbound parameter). */
sql_info_node* rvi_gen_sql_info_node(rvi_stmt* stmt, uint16_t param_count);
/* The same key without the descriptor copies: what a lookup compares. */
sql_info_node* rvi_gen_sql_probe(rvi_stmt* stmt, uint16_t param_count);
/* The key of texts only (no descriptors, no parameters); null when memory runs out. */
sql_info_node* rvi_rs_key_of_texts(const char* svr_name, const char* user_name, const char* schema,
                                   int64_t max_rows, const char* sql);
/* Puts the session's server address (host and port) and the statement's code page into a key
 * of texts and folds it again. */
void rvi_rs_key_set_session(sql_info_node* key, const char* host, uint16_t port, int32_t code_page);
/* The fold of a key's texts. */
uint32_t rvi_rs_key_text_fold(const sql_info_node* key);
/* The full fold: the key's fold plus each parameter's C type, SQL type and value fold. */
uint32_t rvi_rs_key_full_fold(const sql_info_node* key);
/* 1 when the two keys name the same server, user, schema, max rows and SQL text. */
int32_t rvi_rs_key_texts_same(const sql_info_node* a, const sql_info_node* b);
cr_node* rvi_gen_cr_node(sql_info_node* key, int32_t svr);
void rvi_free_sql_info_node(sql_info_node* key);
void rvi_free_cr_node(cr_node* node);
/* 1 when both keys carry equal parameter values (SQL types not compared). */
int32_t rvi_cr_params_is_same(const sql_info_node* a, const sql_info_node* b);
/* 1 when the statement's current bound values equal the key's. */
int32_t rvi_cr_bind_params_is_same(const sql_info_node* key, rvi_stmt* stmt);
/* The CMD_TABLE_TS answer: a negative return code as it is; else *count (in: the stamps the
 * array holds, out: the count the server sent) and at most the asked count of 64-bit stamps
 * copied from the body; 70000, or -70101 when the body is short. */
int32_t rvi_resp_table_ts(const struct msgbuf* buf, int16_t* count, int64_t* stamps);
/* 1 when every table of the node is unchanged on the server that produced it; otherwise the
 * node's reference is released with the stale mark and the result is 0. */
int32_t rvi_chk_cached_rs_is_valid(rvi_stmt* stmt, rs_cache_info* cache, cr_node* node);
/* Makes the node's rows the statement's open result set: 0, or -1 with a record. */
int32_t rvi_fill_cursor_by_cached_rs(rvi_stmt* stmt, cr_node* node);

#ifdef __cplusplus
}
#endif

#endif
