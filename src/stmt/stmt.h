/* The statement handle record and its life cycle.
 *
 * rvi_stmt is one record per statement handle, allocated from the handle record store
 * (rvi_hndl_rec_alloc) by the handle calls, which link it into its connection's statement
 * list and, when it is freed while reusable, into the connection's statement pool.  This unit
 * fixes the record with its defaults and side records and the operations the handle calls,
 * the request builders, the response parsers and the statement calls run at fixed points:
 *
 *   rvi_init_stmt             a new statement: every default, its diagnostic area and its
 *                             six descriptors (IRD, IPD, ARD, APD, encrypted IPD and APD);
 *   rvi_clear_stmt_rt_info    before pooling or freeing, and at logout: releases everything
 *                             the statement holds (cursor, descriptors' records, buffers);
 *                             safe to call again;
 *   rvi_reset_stmt_for_pool   then gives a pooled statement the state of a new one, keeping
 *                             its server statement ids, cursor name and list links, and
 *                             zeroes its tag and its descriptors' tags so the application's
 *                             old handles are refused;
 *   rvi_stmt_from_pool        hands a pooled statement out again with new descriptors;
 *   rvi_free_stmt_low         zeroes the tag and gives the record back;
 *   stmt_reset_for_*          before an execution, a prepare, after a close or a rollback.
 *
 * Side records: the executed-row counter rvi_batch_info, the parameter conversion row buffer
 * (stmt/cnvt_rowbuf.h), the data-at-execution record rvi_dyn_info (about 10 MiB, created when
 * an execution first meets a parameter supplied at execution time), the add-batch record and
 * the per-parameter field-encryption bits (only while the connection's field-encryption mode,
 * attribute 12428, is on).  Every block comes from ri_malloc.
 *
 * Internal codes: RVI_WARN_SUCCESS (70000), negative errors.  The public calls on a statement
 * run one at a time under its call lock (stmt/stmt_lock.h); the connection's list mutex guards
 * its lists and an explicit descriptor's mutex its list of using statements. */
#ifndef RVI_STMT_STMT_H
#define RVI_STMT_STMT_H

#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_lst.h"
#include "rvi/rvi_stmt_hooks.h" /* RVI_STMT_ID_NONE */
#include "conv/ctype2dtype.h"
#include "stmt/cnvt_rowbuf.h"
#include "stmt/desc.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_STMT_SQL_INLINE 256
#define RVI_STMT_SQL_KEEP 1024 /* a heap SQL buffer up to this size is kept across prepares */
#define RVI_STMT_CUR_NAME_LEN 128
#define RVI_DYN_DATA_CAP 10485888u /* 10 MiB and 128 bytes */
#define RVI_DYN_LOB_DESC_LEN 29
#define RVI_ADD_BATCH_DATA_CAP 1064960u
#define RVI_BULK_NAME_LEN 128

struct rvi_con;
struct cursor;
struct rvi_fetch_plan;
struct exec_direct_opt;
struct comm_port;
struct msgbuf;

/* Executed-row counter of one execute request. */
typedef struct rvi_batch_info {
    int64_t count; /* rows placed in the current request message */
    int64_t total; /* rows affected so far by this execution's messages */
    uint64_t* rows; /* row number of each row placed; ri_malloc, or one_row for a set of one */
    uint64_t one_row;
    /* The rows are rows rvi_exec_add_batch collected, not rows of the bound arrays: they have
     * no entries in the parameter status array. */
    uint8_t batch_rows;
} rvi_batch_info;

/* Data-at-execution state: one block, the fields then the data area. */
typedef struct rvi_dyn_info {
    uint8_t active;
    uint8_t await_param_data; /* the next call must be rvi_param_data */
    uint8_t data_put;
    uint8_t null_put;
    uint8_t streamed; /* the current value went to the server as LOB pieces */
    int64_t row;        /* the row of the parameter set being sent, from 0 */
    int64_t row_offset; /* the first row of the bound arrays this execution sends */
    uint16_t param_no; /* from 1 */
    uint8_t failed;
    struct msgbuf* msg; /* the execute request under construction, from the connection */
    uint8_t* data;      /* the data area */
    uint32_t data_len;
    uint8_t lob_desc[RVI_DYN_LOB_DESC_LEN];
    uint16_t next_plain;
    uint16_t next_fe;
    /* The records the calls of the sequence left before its last call, in their order (an
     * ri_malloc area made at the first; null while there are none): the call that ends the
     * execution answers with them first, as an execution without values at execution would
     * answer with the records of all its rows. */
    rvi_diag* kept;
    uint8_t area[];
} rvi_dyn_info;

/* The converter road of one parameter of a batch, with the C type and wire type it was made
 * for: the next row takes it again while both are the same. */
#define RVI_ADD_BATCH_ROADS 32 /* parameters that keep a road */
typedef struct rvi_batch_road {
    uint8_t set;
    int16_t ctype;
    dtype_info dt;
    rvi_c2d_road road;
} rvi_batch_road;

/* Rows collected by rvi_exec_add_batch for one batch. */
typedef struct rvi_add_batch_info {
    int32_t svr;   /* -1: not chosen */
    int64_t stamp; /* session stamp of the send that reached svr; 0: none yet */
    int32_t rows;
    int32_t row_start; /* where the last complete row ends */
    int32_t used;
    /* The conversion context of the batch's rows: taken from the connection at the first row
     * and kept with the record (rvi_sync_zone_info at each later row), freed with it. */
    uint8_t ctx_live;
    rvi_zone_info ctx;
    rvi_batch_road roads[RVI_ADD_BATCH_ROADS];
    uint8_t data[RVI_ADD_BATCH_DATA_CAP];
} rvi_add_batch_info;

/* A bulk or positioned operation running through an auxiliary statement. */
typedef struct bulk_op_info {
    uint8_t active;
    int16_t kind; /* addressing kind; -1 */
    int16_t op;   /* 1 insert, 2 update; -1 */
    struct rvi_stmt* aux;
    uint8_t flag1;
    uint8_t flag2;
    char schema[RVI_BULK_NAME_LEN + 1];
    char table[RVI_BULK_NAME_LEN + 1];
    int64_t rows_left; /* 0 */
    int64_t cur_row;   /* -1 */
    int64_t saved_off; /* -1: the row-set offset to restore */
    int64_t rows_done;
    int64_t rows_ok;
    uint8_t error;
} bulk_op_info;

/* The bytes of the column descriptions (and their type trees) the IRD was last filled from,
 * with what else that fill read: the count, the description format, the code pages the names
 * were converted between, and the IRD's gen once filled.  An answer whose descriptions are the
 * same bytes under the same conditions would fill the same records: it leaves them as they are
 * while the IRD's gen shows nothing else changed them (a reset, a prepare, a copy, a more-results
 * answer: each moves gen).  Not kept for descriptions of LOB, encrypted or object-typed columns,
 * whose records hold state beyond the description: an IRD filled from kept descriptions has
 * none of them.  A prepare of a new text (direct execution too) puts such records aside instead
 * of resetting them (rvi_ird_park); an answer with the same descriptions takes them back.
 * bytes is an ri_malloc block of cap bytes (null: nothing kept). */
typedef struct rvi_ird_kept {
    uint8_t* bytes;
    uint32_t len;
    uint32_t cap;
    uint64_t gen;
    /* The IRD's gen while a new text's prepare has put its records aside (rvi_ird_park: count 0,
     * records as the kept descriptions made them); 0: not put aside. */
    uint64_t parked;
    uint16_t count;
    uint8_t fmt;
    int32_t client_code;
    int32_t svr_code;
    int32_t from_svr;
} rvi_ird_kept;

/* A binding found complete for an execution: the current APD and the gens of the APD and IPD
 * (and of the encrypted pair in field-encryption mode, fe 1) then.  apd null: none. */
typedef struct rvi_bind_checked {
    const struct rvi_desc* apd;
    uint64_t apd_gen;
    uint64_t ipd_gen;
    uint64_t fe_apd_gen;
    uint64_t fe_ipd_gen;
    uint8_t fe;
} rvi_bind_checked;

typedef struct rvi_stmt {
    hhead hhead;
    rvi_diag diag;
    os_mutex2 diag_mutex; /* guards diag: rvi_cancel reports there while another thread's call runs */
    uint32_t call_state;   /* the call lock (stmt/stmt_lock.h): 0 free, 1 held, 2 held and awaited */
    uint32_t call_depth;   /* its holder's entries past the first; 0 when free */
    uint64_t call_owner;   /* the thread holding it, 0 none; read and written atomically */
    uint8_t call_marks;    /* work left for the lock's holder (RVI_STMT_MARK_*); atomic */
    /* Diagnostic reads of RVSQL_DIAG_ROW_COUNT that hold, or are about to try, the call lock to
     * count a result (stmt/fetch_cursor.h), and how many ever began (it wraps); atomic.  A
     * positioned execution naming the statement's cursor waits for them instead of taking the
     * lock for a call's. */
    uint32_t diag_readers;
    uint32_t diag_reads;
    /* rvi_cancel calls in progress on the statement, which hold no call lock
     * (stmt/stmt_lock.h): changed under the statement's cancel gate, also waited on
     * atomically. */
    uint32_t cancels;
    /* The statement's incarnation (stmt/stmt_lock.h): a number no statement record had before,
     * given when the record becomes a live handle (made, or handed out of the pool), 0 once a
     * release shut it to cancels.  Written under the cancel gate, read and written atomically;
     * the store of released records keeps it as it is (a scratch area, rvi/rvi_handle.h), so
     * that no clearing of the record ever meets a cancel's look at it. */
    uint64_t incarnation;
    /* Calls waiting for the call lock, counted from before they look at the incarnation to after
     * their last touch of the record (stmt/stmt_lock.h): the record is given back only once none
     * is left.  Atomic, and kept by the store like the incarnation (one scratch area with it),
     * so that no clearing of the record meets a count of a call that is leaving. */
    uint32_t call_waiters;
    /* The serial (rvi_msg_next_serial) of the latest rollback whose reset a mark left; atomic. */
    uint64_t rollback_serial;
    /* The serial of the answer its results come from: the last execution or result answer read,
     * or the replay of a cached result.  A rollback of that serial or later resets them; one
     * before spares them.  Under the call lock. */
    uint64_t answer_serial;
    struct rvi_con* con;
    /* 1 while it holds a server statement; 0 refuses every call.  Cleared by walks over the
     * connection's statements (a lost session, a kill) while other threads' calls may read it:
     * read and written atomically (rvi_stmt_valid, rvi_stmt_set_valid). */
    uint8_t valid;
    int32_t svr_id[2]; /* on the primary (0) and the other (1) session; -1 none */
    /* The session generation (rvi_con.login_seq) the ids were given under; 0 none. */
    int64_t id_gen;
    uint8_t desc_fmt;  /* description format the server gave at allocation */
    uint8_t must_primary; /* 1: every request goes to the primary session */
    uint8_t cur_name_unsynced;
    char sql_inline[RVI_STMT_SQL_INLINE];
    char* sql; /* sql_inline or an ri_malloc block; NUL-terminated */
    uint32_t sql_cap;
    /* What the text does to a transaction (stmt/tran_text.h), worked out once for the text at
     * tran_text_of (rvi_stmt_tran_text); null: not yet for the text sql holds.  Cleared wherever
     * the text or its buffer changes. */
    const char* tran_text_of;
    uint8_t tran_text;
    /* sql, when the text there is the one a direct execution was given and names no cursor
     * (rvi_cur_of_text_check found no word CURRENT): the next direct execution of the same text
     * is not looked at again.  Null otherwise; cleared with tran_text_of. */
    const char* no_cursor_of;
    uint8_t from_rs_cache;
    uint16_t cached_param_count;
    /* 1 while the open result is one the result-set cache answered: the server's cursor of this
     * statement is another result, which no positioned statement may take for it.  Written by
     * the statement's own calls and read by other statements' positioned executions, atomically
     * (stmt/rs_cache.h). */
    uint8_t rs_replayed;
    int64_t exec_row_off; /* the first row of the bound arrays the execution being built or answered sends */
    /* IPD records the server described at the last prepare: an execution needs each of them,
     * whatever the application later set the IPD's count to. */
    uint16_t svr_params;
    int64_t cursor_type;        /* attribute 6 */
    int64_t concurrency;        /* attribute 7 */
    int64_t cursor_scrollable;  /* attribute -1 */
    int64_t cursor_sensitivity; /* attribute -2 */
    int64_t enable_auto_ipd;    /* attribute 15 */
    int64_t max_rows;           /* attribute 1; no limit is INT64_MAX */
    int64_t noscan;             /* attribute 2 */
    int64_t query_timeout;      /* attribute 0 */
    int64_t retrieve_data;      /* attribute 11 */
    int64_t max_length;         /* attribute 3 */
    uint8_t metadata_id;        /* attribute 10014 */
    int32_t fetch_rows;         /* attribute 20005: the fetch budget in KiB (CMD_FETCH i32 38) */
    uint32_t settings_gen;      /* grows with every change of a setting (rvi_stmt_settings_changed) */
    rvi_batch_info batch_info;
    cnvt_rowbuf* cvt_buf;
    struct exec_direct_opt* opt;
    uint8_t cursor_open;
    /* 1 while the result the application had open, or the results a CALL still had to give,
     * are ones a redirect closed (the statement was rebuilt on the new session, its result and
     * row positions given up): the calls that need that result (rvi_more_results among them)
     * answer RVI_ERR_SWITCHED instead of a plain cursor error or "no more results",
     * rvi_close_cursor closes it without one.  Cleared by every reset of the result and when a
     * result opens.  Under the call lock. */
    uint8_t rs_switched;
    /* The same for a sequence the application had under way: values at execution awaited or
     * being put, output values waiting to be streamed.  rvi_param_data, rvi_put_data and the
     * get-data of a streamed value answer RVI_ERR_SWITCHED instead of a sequence error until
     * the next execution, prepare or close resets the statement.  Under the call lock. */
    uint8_t seq_switched;
    int32_t exec_svr; /* server of the last execution; -1 */
    uint8_t prepared[2];
    uint8_t no_more_results;
    uint8_t updatable;
    int32_t prepare_opt;
    void* fetch_bookmark_ptr; /* attribute 16 */
    int64_t use_bookmarks;    /* attribute 12 */
    rvi_desc ipd;
    rvi_desc ird;
    rvi_desc apd;
    rvi_desc ard;
    rvi_desc fe_ipd;
    rvi_desc fe_apd;
    uint8_t* fe_bits;
    int16_t fe_bits_len;
    rvi_desc* cur_apd; /* apd, or an explicit descriptor (attribute 10011) */
    rvi_desc* cur_ard; /* ard, or an explicit descriptor (attribute 10010) */
    uint8_t dae_plan_sent;
    uint8_t svr_lob_made;
    rvi_dyn_info* dyn;
    bulk_op_info bulk;
    /* 1 for the work statement of a bulk or positioned operation (stmt/bulk_op.h) of another
     * statement, for its whole life: a redirect leaves it invalid rather than rebuilding it,
     * since the rows it would run are named by the old session's bookmarks or cursor. */
    uint8_t bulk_work;
    struct cursor* cursor;
    char cur_name[RVI_STMT_CUR_NAME_LEN + 1];
    char cur_name_other[RVI_STMT_CUR_NAME_LEN + 1];
    uint8_t* out_data; /* ri_malloc */
    uint32_t out_data_len; /* bytes of out_data */
    /* The statement whose cursor this positioned statement names, as the answer that named it
     * found it (null: none of this connection's), with that statement's server id (cur_of_id on
     * session cur_of_svr; cur_of_svr -1: not a positioned statement): a positioned execution
     * finds it again by both before it reads it (stmt/cur_of.h), as its release leaves the
     * pointer behind.  cur_of_held: that statement while this one's execution holds its call
     * lock, else null. */
    struct rvi_stmt* cur_of_stmt;
    int32_t cur_of_id;
    int32_t cur_of_svr;
    struct rvi_stmt* cur_of_held;
    uint8_t out_stream_ready;
    uint8_t out_stream_on;
    int16_t out_stream_param;
    rvi_add_batch_info* add_batch;
    uint8_t rs_form; /* 0 row records, 1 packed batches, 2 batch */
    struct rvi_fetch_plan* fetch_plan; /* the fills' column plan and context (stmt/fill_ard.h) */
    /* The column descriptions the IRD holds, as the answer that gave them carried them
     * (rvi_fill_ird_info_n): an answer repeating them byte for byte leaves the IRD as it is. */
    rvi_ird_kept ird_kept;
    /* The binding rvi_check_bind_params found complete (stmt/bind_param.h). */
    rvi_bind_checked bind_checked;
    /* What its executions keep from one to the next: the parameters' plans and descriptions
     * and the request's conversion context (stmt/rvi_req_stmt.h); ri_malloc, null: none. */
    struct rvi_req_kept* req_kept;
    uint16_t last_fcode; /* function code of the latest result of a multi-result statement */
    int16_t prepare_flag;
    int32_t code_page;       /* attribute 20000 */
    uint8_t exec_opt_byte;   /* attribute 20001 */
    uintptr_t exec_opt_word; /* attribute 20002 */
    uint8_t internal_exec;
    uint8_t retry_ok;
    uint8_t quote_replace; /* attribute 12427 */
    rvi_lnk lnk;           /* in the connection's stmt_lst */
    rvi_lnk pool_lnk;      /* in the connection's stmt_pool */
    rvi_lnk apd_lnk;       /* in cur_apd's list when that is an explicit descriptor */
    rvi_lnk ard_lnk;       /* in cur_ard's list when that is an explicit descriptor */
} rvi_stmt;

/* What the statement's SQL text does to a transaction (rvi_tran_text_of of stmt/tran_text.h):
 * worked out at the first execution of a text and kept for the executions after it. */
uint8_t rvi_stmt_tran_text(rvi_stmt* stmt);
/* The text in sql changed (or its buffer went): what rvi_stmt_tran_text and no_cursor_of kept
 * no longer holds. */
static inline void rvi_stmt_text_changed(rvi_stmt* stmt)
{
    stmt->tran_text_of = NULL;
    stmt->no_cursor_of = NULL;
}

/* ---- life cycle ---- */
/* Every default (from con where it has one); the tag last.  70000. */
int32_t rvi_init_stmt(struct rvi_con* con, rvi_stmt* stmt);
void rvi_reset_stmt_for_pool(rvi_stmt* stmt);
/* A pooled statement handed out again: the connection's code page and quote byte, six new
 * empty descriptors, the tag last. */
void rvi_stmt_from_pool(rvi_stmt* stmt);
void rvi_clear_stmt_rt_info(rvi_stmt* stmt);
void rvi_free_stmt_low(rvi_stmt* stmt);
/* A statement record from the store: cleared but for its incarnation; null when memory is
 * short. */
rvi_stmt* rvi_stmt_rec_alloc(void);

void stmt_init_prepared_flag(rvi_stmt* stmt);
/* svr 0 marks the primary, any other value the other server. */
void stmt_set_cur_svr_prepared(rvi_stmt* stmt, int32_t svr);
int32_t stmt_is_prepared(const rvi_stmt* stmt);
/* The id on server 0 (primary) or 1; -1 for any other server. */
int32_t rvi_stmt_get_stmtid(const rvi_stmt* stmt, int32_t svr);
/* Pins a request about what the last execution left on its server (its next result, a piece of
 * one of its LOB values, named by ids of that session) to the session that answered it: its
 * server and generation (exec_svr, id_gen; msgbuf_pin), so that it goes there alone or is
 * refused unsent (RVI_ERR_SWITCHED) once a switch replaced that session.  Leaves the request to
 * the exchange's choice when no execution chose a server. */
void rvi_stmt_pin_to_exec(const rvi_stmt* stmt, struct msgbuf* buf);

void stmt_reset_for_rollback(rvi_stmt* stmt);
void stmt_reset_for_close_prepare_cmn(rvi_stmt* stmt);
void stmt_reset_for_close_cursor(rvi_stmt* stmt);
/* stmt_reset_for_close_cursor by an execution about to build its request: a conversion buffer
 * of the first size stays with the statement, emptied, for that request. */
void stmt_reset_for_exec(rvi_stmt* stmt);
void stmt_reset_for_prepare_low(rvi_stmt* stmt);
void stmt_reset_for_prepare(rvi_stmt* stmt);
/* The descriptions the server gives at a prepare go, for the same text to be prepared again on
 * another session: the IPD and IRD (and the encrypted IPD with the field-encryption bits); what
 * the application and the optimiser's rewrite bound stays. */
void stmt_reset_for_reprepare(rvi_stmt* stmt);
/* stmt_reset_for_prepare_low but for what was bound: the optimiser's rewrite under field
 * encryption and the literals it bound stay, for its text to be prepared again on a new
 * session (the prepared flags are the caller's). */
void stmt_reset_for_prepare_keep_binds(rvi_stmt* stmt);

/* The connection's result form for new results (its primary session's default).  Inline:
 * every execution's reset reads it. */
static inline uint8_t rvi_stmt_con_rs_form(const rvi_stmt* stmt)
{
    const rvi_con* con = stmt->con;
    return con == NULL || con->svr == NULL ? 0 : con->svr->key.result_form;
}
/* The connection's field-encryption mode.  Inline, as the parameter count below: an execution
 * asks both several times, and a call apiece cost a one-row execution more than the reading. */
static inline int32_t rvi_stmt_fe_mode(const rvi_stmt* stmt)
{
    return stmt->con != NULL && stmt->con->attr_12428 != 0 ? 1 : 0;
}
/* The parameters the statement sends: its IPD's, plus the encrypted-parameter IPD's in
 * field-encryption mode (each descriptor's count is kept for its gen). */
static inline uint16_t rvi_get_all_param_count(const rvi_stmt* stmt)
{
    uint32_t n = rvi_get_param_count(&stmt->ipd);
    if (rvi_stmt_fe_mode(stmt))
        n += rvi_get_fe_param_count(&stmt->fe_ipd);
    return (uint16_t)n;
}

/* ---- executed-row counter ---- */
/* count 0, total 0, no array.  Exported, and inline as *_inl for the library's own code, as the
 * reset below. */
void rvi_init_batch_info(rvi_batch_info* bi);
void rvi_reset_batch_info(rvi_batch_info* bi);
static inline void rvi_init_batch_info_inl(rvi_batch_info* bi)
{
    bi->count = 0;
    bi->total = 0;
    bi->rows = NULL;
    bi->batch_rows = 0;
}
/* Frees an allocated row array (not one_row), leaving rows null. */
void rvi_batch_info_free_rows(rvi_batch_info* bi);
/* Frees the row array; all zero again.  Inline: every execution passes here twice, most with
 * no array. */
static inline void rvi_reset_batch_info_inl(rvi_batch_info* bi)
{
    if (bi->rows != NULL && bi->rows != &bi->one_row)
        rvi_batch_info_free_rows(bi);
    rvi_init_batch_info_inl(bi);
}
void rvi_reset_batch_row_cnt(int64_t* count);
/* Stores row at index count and counts it; nothing when the array is missing or its total
 * slots are used, so the array never takes more entries than it was given slots. */
void rvi_inc_batch_row_cnt(rvi_batch_info* bi, uint64_t row);

/* ---- data at execution ---- */
/* Empties an existing record (keeping its other fields) or creates one; 0, or -1 with -70017
 * on the statement. */
int32_t rvi_create_stmt_dyn_info(rvi_stmt* stmt);
/* Every field at its start; what the record held is released first (rvi_reset_dyn_info). */
void rvi_init_dyn_info(rvi_dyn_info* dyn);
/* Returns the request message to the connection and initialises every field again. */
void rvi_reset_dyn_info(rvi_stmt* stmt);
void rvi_destroy_stmt_dyn_info(rvi_stmt* stmt);
void rvi_reset_dyn_data_buf(rvi_dyn_info* dyn);
/* True from the call that answered 99 (a value wanted at execution, on the statement or on the
 * work statement of its bulk operation) until the call that ends the sequence or gives it up.
 * Inline: the fetch calls ask it once per call. */
static inline int rvi_stmt_dae_pending(const rvi_stmt* stmt)
{
    return stmt->bulk.active != 0 || (stmt->dyn != NULL && stmt->dyn->active != 0 && stmt->dyn->failed == 0);
}

/* ---- add-batch record ---- */
void rvi_init_add_batch_info(rvi_add_batch_info* ab);
void rvi_clear_add_batch_info(rvi_add_batch_info* ab);
/* Frees the record and its kept conversion context; a null record is nothing to free. */
void rvi_free_add_batch_info(rvi_add_batch_info* ab);

/* ---- bulk operation state ---- */
void stmt_init_bulk_op_info(bulk_op_info* bulk);
/* Frees the auxiliary statement through rvi_free_stmt and writes the initial values. */
void stmt_destory_bulk_op_info(rvi_stmt* stmt);

/* ---- field-encryption bits (no-ops outside field-encryption mode) ---- */
/* 0, or -70017 with the bits unchanged. */
int32_t rvi_stmt_init_fe_flag(rvi_stmt* stmt, uint16_t param_count);
void rvi_stmt_set_fe_flag(rvi_stmt* stmt, uint16_t n);
int32_t rvi_stmt_get_fe_flag(const rvi_stmt* stmt, uint16_t n);
void rvi_reset_fe_flag(rvi_stmt* stmt);
/* The records of parameter k (1 .. all parameters, in the statement's order): in field-
 * encryption mode with bit k set, the encrypted-parameter IPD and APD; otherwise the IPD and
 * the current APD.  *rec_no receives k's record number in them (its rank among the parameters
 * of its kind). */
void rvi_stmt_param_recs(rvi_stmt* stmt, uint16_t k, rvi_desc** ipd, rvi_desc** apd, uint16_t* rec_no);
void rvi_free_fe_flag(rvi_stmt* stmt);

/* Every change of a statement's settings (its attributes, its current descriptors, its code
 * page) goes through here: whatever was worked out from them and kept (the column plan and
 * conversion context of fetches) is stale once settings_gen moved. */
void rvi_stmt_settings_changed(rvi_stmt* stmt);

/* The statement behind a handle: null unless it carries the statement tag and is valid.
 * Inline: every statement call starts here, a fetch once per row. */
static inline uint8_t rvi_stmt_valid(const rvi_stmt* s)
{
    return __atomic_load_n(&s->valid, __ATOMIC_RELAXED);
}
static inline void rvi_stmt_set_valid(rvi_stmt* s, uint8_t valid)
{
    __atomic_store_n(&s->valid, valid, __ATOMIC_RELAXED);
}
static inline rvi_stmt* rvi_stmt_live(void* handle)
{
    if (hhead_tag_valid(handle, RVSQL_HANDLE_STMT) == 0)
        return NULL;
    rvi_stmt* s = (rvi_stmt*)handle;
    return rvi_stmt_valid(s) != 0 ? s : NULL;
}
/* A record on the statement in the connection's language and code page: the column (or
 * parameter) and the row it is about, each -1 for none.  The record keeps them as its column
 * and its row. */
void rvi_stmt_add_rec(rvi_stmt* stmt, int32_t code, int32_t col, int64_t row);
/* rvi_stmt_add_rec without column and row; -1 for an error code, 1 for a warning. */
int32_t rvi_stmt_fail(rvi_stmt* stmt, int32_t code);
/* rvi_stmt_fail for a call that needs the statement's open result and found none: with the
 * code given, or with RVI_ERR_SWITCHED when a redirect closed the result (rs_switched), so
 * that the record names the switch. */
int32_t rvi_stmt_fail_no_result(rvi_stmt* stmt, int32_t code);
/* The same for a call that needs a sequence under way (values at execution, streamed output
 * values) and found none: RVI_ERR_SWITCHED when a redirect closed it (seq_switched). */
int32_t rvi_stmt_fail_no_seq(rvi_stmt* stmt, int32_t code);


#ifdef __cplusplus
}
#endif

#endif
