/* The prepare answer and the column and parameter descriptions it carries, with two small
 * answers of the same family: the explain text and the replay of a session-state statement
 * to the other server of a read/write pair.
 *
 * One description on the wire, little-endian and unaligned: i32 type, i32 length, i32 scale
 * word, i32 nullability, u16 flags (bit 0 auto-increment, 1 LOB location follows, 3 marks
 * the record, 4 encrypted parameter, 9 encryption information follows), u16 unnamed, u16
 * unused, u16 direction, four u16 lengths and the four names (name, type name, table name,
 * schema name); then, for columns of a statement whose description format is non-zero, a
 * u16-counted base column name; then with bit 1 the i32 table id and i16 column id of the
 * LOB, with bit 9 the i32 column key id and a u16-counted key name.  Every length is checked
 * against its field (128 bytes for names) and against the bytes actually received: a
 * description that runs past the answer is RVI_ERR_COMM_MESSAGE, never an overread.
 *
 * The prepare answer's body is the parameter descriptions then the column descriptions.
 * Object types (whose type trees would follow) are refused with RVI_ERR_OBJECT_TYPE until
 * the object layer can read those trees.  After a failure the descriptors keep the records
 * filled so far and the statement is not recorded as prepared.
 *
 * Parsers run on the calling thread after the exchange; a statement is used by one thread at
 * a time. */
#ifndef RVI_STMT_RVI_RESP_PREPARE_H
#define RVI_STMT_RVI_RESP_PREPARE_H

#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_DESC_FIXED_LEN 32
#define RVI_FE_KEY_NAME_KEEP 131
#define RVI_FCODE_CURSOR_43 43
#define RVI_FCODE_CURSOR_44 44
#define RVI_FCODE_SET_SCHEMA 68
#define RVI_WARN_BATCH_ROW_ERRORS 121

/* The encryption information of a described column or parameter (the record's fe_ref). */
typedef struct rvi_fe_col_info {
    int32_t key_id;
    char name[RVI_FE_KEY_NAME_KEEP + 1];
} rvi_fe_col_info;

/* The longest description there can be: the fixed part, four names and a base column name of
 * 128 bytes, the LOB location and the encryption information with a key name of 65,535. */
#define RVI_DESC_MAX_LEN (RVI_DESC_FIXED_LEN + 4 * 128 + 2 + 128 + 6 + 6 + 65535)

/* Parses the description of the avail bytes at data into record rec of desc (an IRD or an
 * IPD), names converted by the code-page record, with the base column name when with_base.
 * Returns the description's length; -1 when a length passes its field or the bytes
 * received; RVI_ERR_OUT_OF_MEMORY. */
int32_t rvi_fill_desc_rec(const uint8_t* data, uint32_t avail, rvi_desc* desc, void* rec, const rvi_cnvt_info* cp,
                          int32_t with_base);
/* The parts of one description that every record kind keeps (its desc_id: type, lengths,
 * nullability, state and the names) into id; a LOB location or encryption information that
 * follows is walked, not kept.  data holds a whole description: no more is read than its own
 * lengths say (at most RVI_DESC_MAX_LEN bytes).  A type tree id held is freed first, so id is
 * zeroed or filled before.  Returns the description's length, or -1 when a name length
 * exceeds 128. */
int32_t rvi_fill_desc_id_common(const uint8_t* data, desc_id* id, const rvi_cnvt_info* cp, int32_t with_base);
/* Fills the IRD with count column descriptions from the avail bytes at data; *used gets the
 * bytes they took.  0, or -1 with a statement record. */
int32_t rvi_fill_ird_info_n(rvi_stmt* stmt, const uint8_t* data, uint32_t avail, uint16_t count,
                            uint32_t* used);
/* The same for count whole descriptions at data with the type trees of their object-typed
 * columns after them, as an answer carries them: no more is read than they say (at most the
 * body of the largest answer, COMM_MSG_MAX_BODY). */
int32_t rvi_fill_ird_info(rvi_stmt* stmt, const uint8_t* data, uint16_t count, uint32_t* used);
/* Clears the described byte of records first..count of an IPD. */
void rvi_set_ipd_rec_unused(rvi_desc* desc, int32_t first);
/* True for the server types a description may carry; BOOLEAN (13) only with bool_ok 1. */
int32_t rvi_is_support_dtype(int32_t type, int32_t bool_ok);
/* 0, 1 (a server warning was recorded) or -1 (statement record); *tran gets the transaction
 * state at header offset 34. */
int32_t rvi_resp_prepare_low(rvi_stmt* stmt, const msgbuf* buf, int32_t* tran);
/* rvi_resp_prepare_low, then the read/write bookkeeping with the answering server. */
int32_t rvi_resp_prepare(rvi_stmt* stmt, msgbuf* buf);
/* Stores the explain text of the answer on the statement's diagnostic area: 0, or -1 with a
 * record.  A text whose length passes the bytes received is RVI_ERR_COMM_MESSAGE. */
int32_t rvi_resp_get_explain(rvi_stmt* stmt, const msgbuf* buf);
/* Replays the statement's SQL on the other server than svr (the answering one), under the
 * session generation stamp; what cannot be replayed now is queued unless no_queue.  0, or -1
 * with a statement record when the exchange failed. */
int32_t rvi_syn_rw_sql(rvi_stmt* stmt, int32_t svr, int64_t stamp, uint8_t no_queue);
/* The same with a text of the library's (a setting's own statement, rvi/rvi_sess_sql.h) in
 * place of the statement's. */
int32_t rvi_syn_rw_text(rvi_stmt* stmt, int32_t svr, int64_t stamp, uint8_t no_queue, const char* text);

#ifdef __cplusplus
}
#endif

#endif
