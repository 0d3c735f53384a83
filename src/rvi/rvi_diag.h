/* Diagnostics: the area every handle carries and the records a call leaves in it.
 *
 * A public call clears its handle's area first; each failure or warning it meets is then
 * appended as a record: a 32-bit code, a message text (the server's text for server
 * errors, else the built-in text of the code in the handle's language and code page), a
 * row and a column number.  Record 1 lives in the area; records 2 onwards live in nodes of
 * three.  The header also carries what the statement's last execution left: affected rows,
 * function code, message and plan texts, the ROWID of the last affected row and the
 * execute answer's response word.
 *
 * Codes: 70000 success; 70001..70015 client warnings; 100..126 server warnings;
 * -70000..-70112 client errors; any other negative code is a server error and comes with
 * the server's text.  A code outside the three tables added without a text gets an empty
 * text.
 *
 * Locking: a connection's area is guarded by the connection's list mutex and an
 * environment's by a mutex of its own (set with rvi_diag_set_guard); other areas belong to
 * one thread at a time.  Adding, clearing, reading and copying enter it; a copy between two
 * guarded areas enters both in address order, so two copies in opposite directions cannot
 * deadlock.  Out of memory drops the record being added (the area stays as it was); while
 * copying it ends the copy with the text "internal out of memory". */
#ifndef RVI_RVI_RVI_DIAG_H
#define RVI_RVI_RVI_DIAG_H

#include "calc/rowid.h"
#include "os/mutex.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_DIAG_TEXT_INLINE 256 /* longest text kept in the record itself */
#define RVI_DIAG_NODE_RECS 3
#define RVI_DIAG_ROWID_LEN ZVRD_BIN_LEN
#define RVI_DIAG_ROW_COUNT_NONE (-99)
#define RVI_DIAG_NO_ROW (-1)
#define RVI_DIAG_NO_COL (-1)
#define RVI_DIAG_OOM_TEXT "internal out of memory"

typedef struct rvi_diag_rec {
    int32_t code; /* 70000 while empty */
    char text_buf[RVI_DIAG_TEXT_INLINE + 1];
    char* text; /* text_buf, or a heap copy of a longer text */
    /* Kept in 32 bits, the width rvi_diag_add_rec takes it in: a parameter set or a row set
     * may pass 32,767 rows, and a 16-bit field would report such a row as another one. */
    int32_t row;
    int64_t col;
} rvi_diag_rec;

typedef struct rvi_diag_node {
    rvi_diag_rec recs[RVI_DIAG_NODE_RECS];
    struct rvi_diag_node* next;
} rvi_diag_node;

typedef struct rvi_diag {
    void* owner;
    int16_t hndl_type;
    int32_t capacity; /* 1, then 4, 7, 10 ... */
    int32_t count;
    int64_t row_count; /* affected rows of the last execution; -99 */
    uint16_t func_code;
    int16_t reserved;
    char* msg_text;                    /* heap text of the execute answer, or null */
    char* explain_text;                /* heap text of the execution plan, or null */
    /* zvrd_bin of the last affected row (undefined at first): its RVI_DIAG_ROWID_LEN bytes in
     * order in two words, each stored and loaded whole (answer_seq). */
    uint64_t rowid_words[2];
    int32_t resp_word;                 /* -1 when none */
    /* Odd while the answer's words (func_code, row_count, rowid) are being written: their writer
     * (the statement's call) takes no guard, a reader on another thread reads them again until
     * it saw one even value before and after (rvi_diag.cpp). */
    uint32_t answer_seq;
    rvi_diag_rec rec1;
    rvi_diag_node* more;
    os_mutex2* guard; /* the owning connection's list mutex; null for other kinds */
} rvi_diag;

/* An empty record: code 70000, empty inline text, row and column -1. */
void rvi_init_diag_rec(rvi_diag_rec* r);
/* Frees the record's heap text and empties it. */
void rvi_deinit_diag_rec(rvi_diag_rec* r);
/* Appends a node of three empty records to the area (capacity + 3): 70000, or -70017 with
 * the area unchanged.  The caller holds the area's guard when it has one. */
int32_t rvi_inc_diag_arr(rvi_diag* area);

void rvi_init_diag(rvi_diag* area, int16_t hndl_type, void* owner);
/* Frees every node and heap text, resets record 1, capacity 1; count and header stay. */
void rvi_deinit_diag(rvi_diag* area);
/* Guards the area with a connection's list mutex (null: unguarded). */
void rvi_diag_set_guard(rvi_diag* area, os_mutex2* guard);
/* True when rvi_diag_clear would find nothing to clear: no record, no text, response word -1.
 * Read without the guard (the count atomically): a record another thread adds meanwhile is
 * one added just after the clear.  A call made row after row asks this before the clear. */
static inline int rvi_diag_is_clean(rvi_diag* area)
{
    return __atomic_load_n(&area->count, __ATOMIC_RELAXED) == 0 &&
           __atomic_load_n(&area->resp_word, __ATOMIC_RELAXED) == -1 &&
           __atomic_load_n(&area->msg_text, __ATOMIC_RELAXED) == NULL &&
           __atomic_load_n(&area->explain_text, __ATOMIC_RELAXED) == NULL;
}
/* The guarded part of rvi_diag_clear, for an area holding records or texts. */
void rvi_diag_clear_held(rvi_diag* area);
/* Start of a public call: response word -1, texts freed, records dropped, ROWID undefined
 * (row count and function code stay).  Every call starts here and most find the area empty,
 * or holding only the response word an execution's answer left: both are seen inline without
 * entering the guard (a store of the word, which every reader loads atomically, needs none).
 * A record another thread (a cancel) adds meanwhile is one added just after this clear, as it
 * could be under the guard; the loads are atomic because such a thread writes the count under
 * the guard only. */
void rvi_diag_clear(rvi_diag* area);
static inline void rvi_diag_clear_inl(rvi_diag* area)
{
    if (__atomic_load_n(&area->count, __ATOMIC_RELAXED) == 0 &&
        __atomic_load_n(&area->msg_text, __ATOMIC_RELAXED) == NULL &&
        __atomic_load_n(&area->explain_text, __ATOMIC_RELAXED) == NULL) {
        if (__atomic_load_n(&area->resp_word, __ATOMIC_RELAXED) != -1)
            __atomic_store_n(&area->resp_word, -1, __ATOMIC_RELAXED);
        return;
    }
    rvi_diag_clear_held(area);
}
/* Gives back every block the area holds (its texts, its records' nodes), as rvi_diag_clear and
 * then rvi_deinit_diag do, for a record about to be cleared whole: an area holding none (the
 * usual one) is only looked at. */
void rvi_diag_release(rvi_diag* area);
/* The header fields an execution leaves.  The function code, the row count and the ROWID are
 * written by one call at a time (the statement's, under its call lock) without the guard, as a
 * sequence a diagnostic call on another thread reads whole (answer_seq); the response word
 * is one atomic word, the texts are written under the guard.  The texts (msg_text when
 * which is 0, explain_text otherwise) take a heap block of rvi_mem_mgmt, or null, and free the
 * one they replace. */
void rvi_diag_set_func_code(rvi_diag* area, uint16_t func_code);
void rvi_diag_set_row_count(rvi_diag* area, int64_t row_count);
void rvi_diag_set_resp_word(rvi_diag* area, int32_t resp_word);
void rvi_diag_set_rowid(rvi_diag* area, const uint8_t rowid[RVI_DIAG_ROWID_LEN]);
/* What an execute answer leaves, as one sequence: the function code, the row count, the
 * response word and, when rowid is not null, the ROWID of the last affected row. */
void rvi_diag_set_answer(rvi_diag* area, uint16_t func_code, int64_t row_count, int32_t resp_word,
                         const uint8_t* rowid);
void rvi_diag_set_text(rvi_diag* area, int32_t which, char* text);
/* The ROWID of the last affected row as it stands, read whole. */
void rvi_diag_get_rowid(rvi_diag* area, uint8_t out[RVI_DIAG_ROWID_LEN]);
/* The function code and affected-row count as they stand, read as one sequence. */
void rvi_diag_get_counts(rvi_diag* area, uint16_t* func_code, int64_t* row_count);
/* Appends a record: row is the row the record is about (-1 none), col the column or
 * parameter (-1 none); text null means the built-in text of code in the language and code
 * page given. */
void rvi_diag_add_rec(rvi_diag* area, int32_t code, int32_t row, int64_t col, const char* text, int32_t lang,
                      int32_t code_page);
/* Removes the last record (its text freed); the nodes stay for the next records. */
void rvi_diag_drop_last_rec(rvi_diag* area);
/* Record n (from 1); null past the last node or below 1.  Not locked. */
rvi_diag_rec* rvi_get_diag_nth_rec(rvi_diag* area, int32_t n);
/* Appends copies of every record of src to dst. */
void rvi_copy_diag_info(rvi_diag* src, rvi_diag* dst);
/* A 64-bit row number in the width rvi_diag_add_rec takes it: -1 (none) for one that does
 * not fit. */
static inline int32_t rvi_diag_row(int64_t row)
{
    return row >= -1 && row <= INT32_MAX ? (int32_t)row : RVI_DIAG_NO_ROW;
}
/* The function code of a server statement-kind value (128..267); 0 for any other. */
uint16_t rvi_sqlret2fcode(int32_t value);

/* The built-in text of code in the language (0 Simplified Chinese, 2 Traditional, any other
 * English), converted for code_page (UTF-8 or BIG5 where needed), into out (at least 257
 * bytes), cut at a character boundary within 256 bytes.  Returns the length; 0 (empty
 * text) for a code outside the tables. */
uint32_t rvi_diag_builtin_text(int32_t code, int32_t lang, int32_t code_page, char* out);
struct rvi_msg_text;
/* The text of a row in the language, converted the same way, into out (cap bytes, cut at a
 * character boundary, terminated; nothing for cap 0).  Returns the length. */
uint32_t rvi_msg_text_for(const struct rvi_msg_text* row, int32_t lang, int32_t code_page, char* out,
                          uint32_t cap);
/* The server mode and state text of diagnostic field 8: row by status (5 suspend, 3 mount,
 * 4 open) and mode (1 primary, 2 standby, else normal), formatted with host and port, in
 * the language (1 English, 0 Simplified Chinese, any other Traditional) and code page;
 * into out (cap bytes, terminated).  Returns the length. */
uint32_t rvi_diag_svr_md_stat_text(int32_t status, int32_t mode, const char* host, int32_t port, int32_t lang,
                                   int32_t code_page, char* out, uint32_t cap);

/* Field readers on an area, the work of rvi_get_diag_rec and rvi_get_diag_field once the
 * handle is known. */
int16_t rvi_diag_get_rec(rvi_diag* area, int16_t rec_no, int32_t* native, uint8_t* buf, int16_t buf_len,
                         int16_t* text_len);
int16_t rvi_diag_get_field(rvi_diag* area, int16_t rec_no, int16_t field, void* value, int64_t buf_len,
                           int64_t* out_len);


/* Field 8 (the primary server's state) is read from the connection (rvi_con_get_svr_state,
 * rvi/rvi_con.h).  The statement row count (field 3) is the statement layer's:
 * rvi_get_diag_field_inner answers it before the area is read, and rvi_diag_get_field alone
 * answers it -1. */

#ifdef __cplusplus
}
#endif

#endif
