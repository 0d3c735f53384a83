/* The statement requests: prepare, execute with its parameter descriptions and rows, fetch,
 * cursor names, further results and the small header-only requests of a statement.
 *
 * Every builder resets its buffer, names the statement, sets the command, fills header bytes
 * 20..63 (rvi/msgbuf.h), appends the body and sets the body length last; a builder that fails
 * leaves the buffer half built and it must not be sent.
 *
 * SQL text and cursor names travel in the server's code page with one NUL byte that the
 * length includes; the conversion mode comes from the statement's code page (attribute
 * 20000) and the connection's server code page.  A text of up to 512 bytes is converted in a
 * 2,048-byte work area on the stack; a longer one that needs conversion gets a heap area of
 * 4 x length + 1 bytes.
 *
 * The execute request: one 13-byte description per parameter (direction u8, type, precision,
 * scale i32), then the parameter rows, each a run of cells (an i16 length and its bytes: -2
 * NULL, -5 a LOB locator's descriptor and in-row bytes, -6 (0 before RVI_SVR_VER_EMPTY_LOCATOR)
 * a locator without a LOB, 4 a statement id) converted into the statement's conversion row buffer and moved
 * into the message a batch of complete rows at a time.  A cell length is 16 bits: a value
 * converted to more than 32,767 bytes is refused (RVI_ERR_ROW_TOO_LONG) rather than sent
 * with a length that would read as a marker; a value that its column, or the row buffer's
 * room, refuses keeps the conversion's answer (-70005).  A row whose cell fails is dropped whole; with
 * continue-after-error (attribute 20001) the batch goes on without it.  A batch whose message
 * passes MSGBUF_NEARLY_MAX bytes is sent in parts, each answered before the next starts.
 *
 * A value above RVI_CELL_LOB_INROW_MIN bytes bound to a LOB parameter is stored on the server
 * ahead of the request (stmt/lob_param.h): its cell is 0xFFF9 and the LOB descriptor, or an
 * empty value below protocol level 10.  The rows rvi_exec_add_batch collected go out in the
 * same cell form, copied as they are.
 *
 * A parameter of a column encrypted on the client is described as VARBINARY of
 * RVI_FE_VALUE_MAX bytes in its direction and its value goes as the cipher text of the value
 * converted into the column's type; on a connection without field encryption it is refused
 * (RVI_ERR_FE_ENCRYPT).  Not carried yet, and refused before anything is sent: object-typed
 * parameters and values (RVI_ERR_OBJECT_DESC_UNASSIGNED / RVI_ERR_OBJECT_TYPE).
 *
 * Diagnostics go to the statement with the row field the parameter number and the column
 * field the row number + 1.  A statement is used by one thread at a time; nothing here
 * locks. */
#ifndef RVI_STMT_RVI_REQ_STMT_H
#define RVI_STMT_RVI_REQ_STMT_H

#include "conv/rvi_zone.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "stmt/param_dtype.h"
#include "stmt/rvi_bind.h"
#include "stmt/stmt.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_SQL_WORK_INLINE 2048 /* work area of a short text */
#define RVI_SQL_WORK_INLINE_MAX 512
#define RVI_SVR_VER_EXECUTE2 0x07010280 /* above: CMD_EXECUTE2 */
#define RVI_SVR_VER_LOB_LOCATOR 0x0701032B
#define RVI_SVR_VER_EMPTY_LOCATOR 0x07010590
#define RVI_PARAM_DESC_LEN 13
#define RVI_CELL_NULL (-2)
#define RVI_CELL_LOB (-5)
#define RVI_CELL_EMPTY_LOCATOR (-6)
#define RVI_CELL_MAX 32767
#define RVI_CELL_LOB_INROW_MIN 16384 /* above: a value bound to a LOB goes the LOB way */
#define RVI_VARCHAR_UNBOUND_LEN 8188
#define RVI_CTYPE_LOB_LOCATOR 999
#define RVI_CTYPE_STMT_HANDLE 1000

/* Row operation of the parameter operation array: skip the row (its status RVSQL_PARAM_UNUSED). */
#define RVI_ROW_IGNORE 1

/* Results of one cell. */
#define RVI_CELL_DONE 0
#define RVI_CELL_ROW_FAILED 1
#define RVI_CELL_NEED_DATA 99

/* CMD_PREPARE carrying the statement's SQL text sql: 0, or -1 with a record (RVI_ERR_UTF_INCOMPLETE
 * after a failed conversion from UTF-8, RVI_ERR_STRING_INCOMPLETE after any other,
 * RVI_ERR_OUT_OF_MEMORY). */
int32_t rvi_req_prepare(rvi_stmt* stmt, msgbuf* buf, const char* sql, uint8_t exec);
/* Starts an execute request: command 6 up to server version RVI_SVR_VER_EXECUTE2, else 13. */
void rvi_set_req_exec_head(msgbuf* buf, rvi_stmt* stmt);
/* CMD_EXEC_OPT (91) from an optimiser record (the statement's own, stmt->opt): the execute
 * head with u16 21 = the literal count and i64 24 = 1; the body is the rewritten text
 * converted for the server and NUL-terminated, the descriptor area and the value area.  0, or
 * -1 with a record (-70009, -70037, -70017; -70017 also for a null record). */
int32_t rvi_req_exec_opt(rvi_stmt* stmt, msgbuf* buf, const struct exec_direct_opt* opt);
/* One description per parameter (none without parameters): 70000 or a negative code. */
int32_t rvi_fill_param_info_if_necessary(msgbuf* buf, rvi_stmt* stmt);
/* One cell of row `row` of parameter param_no into the statement's conversion row buffer
 * (which must exist and have RVI_CNVT_ROWBUF_SLACK bytes free); ctx is the conversion context
 * of the request.  RVI_CELL_DONE, RVI_CELL_ROW_FAILED with *status the code (recorded on the
 * statement), RVI_CELL_NEED_DATA with the resume point recorded, or -1 when the request cannot
 * go on (no memory for the resume point, or the rows sent ahead of a long LOB value failed;
 * recorded on the statement). */
int32_t rvi_fill_1row_param_ctx(rvi_stmt* stmt, msgbuf* buf, rvi_desc* apd, ad_rec* ad, rvi_desc* ipd,
                                ipd_rec* ip, rvi_zone_info* ctx, uint16_t param_no, int64_t row,
                                int64_t bind_off, int32_t* status);
/* The same with the conversion context of the statement's connection, after making sure the
 * row buffer exists with that room (complete rows already in it move into buf): -1 with a
 * record when it cannot be had. */
int32_t rvi_fill_1row_param_low(rvi_stmt* stmt, msgbuf* buf, rvi_desc* apd, ad_rec* ad, rvi_desc* ipd,
                                ipd_rec* ip, uint16_t param_no, int64_t row, int64_t bind_off,
                                int32_t* status);
/* The execute request from the bound parameter arrays: row n of the parameter set (n from 0 to
 * the set size) is element row_off + n of the arrays, at each descriptor's bind offset (the
 * row addressing of stmt/rvi_bind.h); row_off is kept as stmt->exec_row_off for the answer.
 * 0; 1 (rows failed and were skipped); 99 (a value is supplied at execution; call again after
 * it was put: the request goes on from its resume point); -1 with a record. */
int32_t rvi_req_exec(rvi_stmt* stmt, msgbuf* buf, int64_t row_off);
/* Frees what the statement's executions keep from one to the next (stmt->req_kept: its
 * parameters' plans and descriptions, the request's conversion context); null: nothing. */
void rvi_free_req_kept(rvi_stmt* stmt);
/* Moves the converted rows into the message and completes it: 0; 1 for a statement with
 * parameters of which no row was completed (nothing to send); a negative code when the
 * message could not get memory. */
int32_t rvi_req_exec_final(rvi_stmt* stmt, msgbuf* buf);
void rvi_req_fetch(rvi_stmt* stmt, int64_t start, int64_t rows, msgbuf* buf);
/* The name (len bytes; negative: up to its terminator) converted, a NUL byte and i32 flag:
 * 0, RVI_ERR_UTF_INCOMPLETE, RVI_ERR_STRING_INCOMPLETE or RVI_ERR_OUT_OF_MEMORY; no record. */
int32_t rvi_req_set_cur_name(msgbuf* buf, rvi_stmt* stmt, const char* name, int32_t len, int32_t flag);
void rvi_req_more_result(msgbuf* buf, rvi_stmt* stmt, int16_t option);
void rvi_req_clear_blob(msgbuf* buf, rvi_stmt* stmt);
void rvi_req_table_ts(msgbuf* buf, rvi_stmt* stmt, int16_t count, const uint32_t* ids);
void rvi_req_fe_get_feck(msgbuf* buf, int32_t key_id);
/* CMD_PRE_EXEC: the parameter descriptions. 70000 or a negative code. */
int32_t rvi_req_pre_exec(msgbuf* buf, rvi_stmt* stmt);

/* How every cell of parameter ip (bound by ad) goes out: *dt its wire type (the IPD's own; for
 * a column encrypted on the client the column's own type; else the one its declared SQL type
 * gives) and *fe 1 when its converted value goes as the column's cipher text.  0, or the code
 * each of its cells fails with: RVI_ERR_FE_ENCRYPT for an encrypted parameter on a connection
 * without field encryption, or the type's own code.  Every road that sends parameter cells
 * (rows of an execution, rows of a batch) takes its decision here, once for all the rows it
 * sends in one go: inline, since a batch row asks it for each of its values. */
static inline int32_t rvi_param_cell_type(const rvi_stmt* stmt, const ad_rec* ad, const ipd_rec* ip,
                                          dtype_info* dt, uint8_t* fe)
{
    /* A record of the encrypted-parameter pair without a column key (a literal the optimiser
     * took out, compared with a plain column) goes as a plain value; one with a key as cipher
     * text.  Neither is possible outside field-encryption mode. */
    *fe = ip->encrypted != 0 ? 1 : 0;
    if ((ip->encrypted != 0 || ip->fe_param != 0) && !rvi_stmt_fe_mode(stmt))
        return RVI_ERR_FE_ENCRYPT;
    /* A value of an encrypted column is converted into the column's own type before it is
     * encrypted: its cipher text is decrypted as that type when the column is read. */
    if (ip->type_src == RVI_IPD_TYPE_OWN || (*fe != 0 && ip->described != 0)) {
        *dt = ip->id.dtype;
        return 0;
    }
    memset(dt, 0, sizeof *dt);
    const int32_t rc = rvi_set_dtype_info(dt, ad, ip);
    return rc < 0 ? rc : 0;
}
/* The cells of parameter ip's bound arrays (record ad, code page code_page), stepping by the
 * parameter's element length: that of its C type, the default C type (30) counting as the C
 * type the value is read in (the natural C type of its wire type, in_dt when the caller has it
 * already, else rvi_param_cell_type's) or, for an output parameter, written back as (the
 * column default of the described type).  An in-out parameter whose two are not one width
 * keeps the buffer length.  So a number or date bound by default steps by its width, text
 * and bytes by the buffer length, on every road that reads or writes a row of the arrays. */
rvi_ad_cells rvi_param_cells(const rvi_stmt* stmt, const ad_rec* ad, const ipd_rec* ip,
                             const dtype_info* in_dt, int32_t code_page);
/* The data address and length or indicator of row `row` of parameter ip's application record
 * ad (bind offset bind_off bytes; rvi_param_cells' addressing); code_page is the record's
 * character code page. */
void rvi_param_row_value(const rvi_stmt* stmt, const rvi_desc* apd, const ad_rec* ad, const ipd_rec* ip,
                         int32_t code_page, int64_t row, int64_t bind_off, void** data, int64_t* len);
/* Sends the complete rows built so far in msg as one execution (the execute answer read) and
 * starts the request again for the rows that follow, on the same session: the answer's
 * result, or -1 with a record. */
int32_t rvi_exec_for_put_data(rvi_stmt* stmt, msgbuf* msg);
/* Where an execution of the statement runs under read/write separation: where it was made ready
 * for it before its values are built (stmt_prepare_if_necessary), the standby (1) for a read
 * prepared there alone, else the primary (0; a write is always prepared there first). */
int32_t rvi_req_runs_on(const rvi_stmt* stmt);
/* After a value converted with ctx went into the request in buf: when the value named a stored
 * object of the context's session (ctx->named_gen, cleared here with ctx->named_svr), the
 * request is pinned to that generation (a caller's stamp: a redirect refuses it unsent) and to
 * that server of a read/write pair; 0, RVI_ERR_SWITCHED when it is stamped with another
 * generation already, or RVI_ERR_HANDLE_STATUS when it is bound for the other server. */
int32_t rvi_req_take_named(msgbuf* buf, rvi_zone_info* ctx);
/* CMD_EXECUTE carrying the rows rvi_exec_add_batch collected (stmt->add_batch): the execute
 * head and descriptions, the complete rows unchanged, the row count at i64 24.  0, or a
 * negative code for the caller to record. */
int32_t rvi_req_add_batch_exec(rvi_stmt* stmt, msgbuf* buf);

/* The outcome of each parameter row of an execution, in the IPD's array status and rows
 * processed (statement attributes 20 and 21; the rule is written beside them in rvi.h).  A row
 * reads RVSQL_PARAM_SUCCESS only once the server has answered the message that carried it without
 * naming it; the builder itself writes only RVSQL_PARAM_ERROR (a row it refused) and
 * RVSQL_PARAM_UNUSED (an ignored row).  The counter holds the rows sent and the rows refused. */

/* The start of an execution of a statement with parameters: every row of the parameter set
 * reads RVSQL_PARAM_UNUSED and the counter 0. */
void rvi_param_rows_start(rvi_stmt* stmt);
/* Row `row` of the bound arrays is through without a message of its own (refused by the
 * library, or answered from the result-set cache): its status, and one more processed. */
void rvi_param_row_done(rvi_stmt* stmt, int64_t row, uint16_t status);
/* The server named row `row` of the bound arrays among the failed rows of its message. */
void rvi_param_row_failed(rvi_stmt* stmt, int64_t row);
/* The message carrying the rows of stmt->batch_info was exchanged with result rc: they count as
 * processed, and read RVSQL_PARAM_ERROR when rc is negative (the message failed as a whole, or its
 * answer could not be taken), else RVSQL_PARAM_SUCCESS unless the answer named them. */
void rvi_param_rows_sent(rvi_stmt* stmt, int32_t rc);

#ifdef __cplusplus
}

namespace rvi::req_stmt_detail {
/* The version word of the connection's primary session (0 before it has one).  Inline: every
 * execution's head asks it. */
inline int32_t primary_version(const rvi_con* con)
{
    return con->svr != nullptr ? con->svr->key.svr_version : 0;
}
/* Test seams: an observer told the size of every heap work area taken for a text (null: none),
 * the length above which a batch is cut (0 restores MSGBUF_NEARLY_MAX) and the sending of one
 * cut part (null restores rvi_msg and rvi_resp_exec). */
void set_work_area_observer(void (*observe)(size_t size));
void set_cut_len(uint32_t len);
void set_part_sender(int32_t (*send)(rvi_stmt* stmt, msgbuf* buf));
} // namespace rvi::req_stmt_detail
#endif

#endif
