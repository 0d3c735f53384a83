/* LOB values of result sets and output parameters: delivery into application buffers, the
 * prefetch of many small values at once, and the filling of LOB locators.
 *
 * A BLOB or TEXT value of a row or output parameter is a LOB descriptor (stmt/lob_info.h).  An
 * out-of-row value (kinds 2 and 4) is read with CMD_GET_DATA, at most RVI_LOB_GET_PIECE bytes a
 * piece; rvi_fill_lob_data hands the application as much as its buffer takes and keeps the
 * bytes not yet converted in the lob_info's data area, so that the next call goes on from
 * there.  For TEXT the bytes of a character that a piece cut are kept as well and joined with
 * the next piece: only whole characters of the server code page are ever converted.  Every
 * byte count of an answer is checked: a piece longer than asked, or a BLOB answering more
 * bytes than its descriptor announced, is RVI_ERR_COMM_MESSAGE (-70101).
 *
 * Prefetch: for the row road a block fetch asks the values of many rows with one
 * CMD_GET_DATA_ARR, within the statement's message budget (attribute 20005, KiB), into the
 * cursor's lob_rs; a value larger than the whole budget is never prefetched.  A session whose
 * login gave the budget 0 never prefetches.
 *
 * Diagnostics go to the statement, with the column and, when both row and column are given,
 * the row + 1 (else the row as given).  A statement is used by one thread at a time; nothing
 * here locks (exchanges are serialised by the connection's channel mutex). */
#ifndef RVI_STMT_LOB_DATA_H
#define RVI_STMT_LOB_DATA_H

#include "conv/rvi_types.h"
#include "stmt/cursor.h"
#include "stmt/desc.h"
#include "stmt/lob_info.h"
#include "stmt/lob_req.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_LOB_GET_PIECE 31616           /* bytes one CMD_GET_DATA asks */
#define RVI_LOB_OBJ_HEAP_MAX (64u << 20)  /* object reads: above this, or unknown, a growing area */
#define RVI_LOB_PREFETCH_GROW 100         /* request elements added at a time */
#define RVI_LOB_PREFETCH_MAX 65535        /* request elements of one CMD_GET_DATA_ARR */

struct rvi_zone_info;

/* What one delivery produced: the length to report, the bytes stored and the server bytes
 * consumed.  The length is what the value held still to come, in the C type, when the call
 * began (the bytes a read to the end would still deliver): never less.  A TEXT value read
 * piecewise knows it only once the server has sent its last piece, a BLOB from the length its
 * descriptor announces; until then it is RVSQL_NO_TOTAL. */
typedef struct rvi_lob_out {
    int64_t len;
    int64_t stored;
    int64_t consumed;
} rvi_lob_out;

/* The LOB descriptor layout flag of the session that ran the statement's execution. */
uint8_t rvi_stmt_lob_fmt(const rvi_stmt* stmt);

/* One CMD_GET_DATA exchange on con for the value li names, from the position li keeps: at
 * most piece_len bytes into dst (cap bytes); li's end flag and position follow the answer; the
 * request goes to the server that ran the statement's execution.  0 with *got, or -1 (a
 * record on diag: the exchange's code with row and column, or the answer's). */
int32_t lob_get_data(lob_info* li, rvi_stmt* stmt, struct rvi_con* con, rvi_diag* diag, int64_t row,
                     int32_t col, uint8_t is_char, int32_t piece_len, uint8_t* dst, uint32_t cap,
                     int32_t* got);

/* Who a delivery is for, which decides what a buffer too small for one character of the value
 * answers.  Get-data fails with RVI_ERR_DATA_BUFFER and keeps the value where it was, so that a
 * call never answers "more" without delivering; a bound element (a column or an output
 * parameter) takes what a VARCHAR value takes there: 70004 and the empty text with its
 * terminator when the buffer holds one. */
#define RVI_LOB_TO_GET_DATA 0
#define RVI_LOB_TO_BOUND 1

/* The next part of an out-of-row LOB (desc, desc_len bytes: its descriptor, decoded into li
 * when li has not read one yet) into dst (cap bytes) as ctype, for a reader `to`
 * (RVI_LOB_TO_*).  0: the rest fitted; 1 with 70004: more remains (also for a length query
 * without a buffer); 100: nothing remains; -1 with a record; or the failing code of an
 * exchange.  The lengths to report go to *out. */
int32_t rvi_fill_lob_data_n(rvi_stmt* stmt, uint8_t lob_fmt, lob_info* li, int64_t row, int32_t col,
                            int16_t ctype, const dtype_info* dt, struct rvi_zone_info* ctx,
                            const uint8_t* desc, uint32_t desc_len, void* dst, int64_t cap, uint8_t to,
                            rvi_lob_out* out);
/* The same from a prefetched element that holds the whole value. */
int32_t rvi_fill_lob_data_with_local_rs_n(rvi_stmt* stmt, uint8_t lob_fmt, const lob_rs_elmt* el,
                                          lob_info* li, int64_t row, int32_t col, int16_t ctype,
                                          const dtype_info* dt, struct rvi_zone_info* ctx,
                                          const uint8_t* desc, uint32_t desc_len, void* dst, int64_t cap,
                                          uint8_t to, rvi_lob_out* out);
/* The two deliveries with the cells of the bound element: desc is a whole descriptor (as long
 * as its kind says, rvi_lob_desc_len, read only when li has read none yet); on 0 and 1 the
 * lengths are stored (rvi_set_ind_oct_len: ind, oct and the second length cell len2, each may
 * be null) and *consumed (may be null) receives the server bytes consumed.  Results as the _n
 * forms for RVI_LOB_TO_BOUND, which the library's readers use. */
int32_t rvi_fill_lob_data(rvi_stmt* stmt, uint8_t lob_fmt, lob_info* li, int64_t row, int32_t col,
                          int16_t ctype, const dtype_info* dt, struct rvi_zone_info* ctx, const uint8_t* desc,
                          void* dst, int64_t cap, int64_t* ind, int64_t* oct, int64_t* consumed,
                          int64_t* len2);
int32_t rvi_fill_lob_data_with_local_rs(const lob_rs_elmt* el, rvi_stmt* stmt, uint8_t lob_fmt, lob_info* li,
                                        int64_t row, int32_t col, int16_t ctype, const dtype_info* dt,
                                        struct rvi_zone_info* ctx, const uint8_t* desc, void* dst,
                                        int64_t cap, int64_t* ind, int64_t* oct, int64_t* consumed,
                                        int64_t* len2);
/* A LOB holding an object's byte form, read whole, into the object handle at dst (C types 31 to
 * 34): 0 or -1 with a record. */
int32_t rvi_fill_lob_data_to_obj(rvi_stmt* stmt, lob_info* li, int64_t row, int32_t col, int16_t ctype,
                                 const dtype_info* dt, struct rvi_zone_info* ctx, void* dst, int64_t cap,
                                 rvi_lob_out* out);
int32_t rvi_fill_lob_data_to_obj_with_local_rs(rvi_stmt* stmt, const lob_rs_elmt* el, int64_t row, int32_t col,
                                               int16_t ctype, const dtype_info* dt, struct rvi_zone_info* ctx,
                                               void* dst, int64_t cap, rvi_lob_out* out);

/* Fills the LOB locator handle lctr from a value of len bytes (RVI_VALUE_NULL_LEN: NULL) of a
 * column or parameter described by id, delivered by server svr of connection con's session of
 * generation gen (the answer's: the statement's id_gen), which every later call on the locator
 * names; col_li (may be null) is the column's LOB information, whose table and column ids the
 * locator takes when known.  0; -2 when lctr is not a locator; -1 with a record on the locator
 * for a malformed descriptor (-70101); RVI_ERR_HANDLE_STATUS, the locator left as it was with
 * that record, when it belongs to another connection than con (rvi_fill_refusal gives the
 * caller's record for each). */
int32_t rvi_fill_loblctr_info_id(void* lctr, int64_t len, const desc_id* id, const lob_info* col_li,
                                 const uint8_t* value, uint8_t lob_fmt, const struct rvi_con* con,
                                 int32_t svr, int64_t gen);
/* The same for a result column: its description and LOB information from the IRD record ir, the
 * value taken as one of the locator's connection's session in force (the statement roads pass
 * their connection and the answer's generation to rvi_fill_loblctr_info_id instead). */
int32_t rvi_fill_loblctr_info(void* lctr, int64_t len, const ird_rec* ir, const uint8_t* value,
                              uint8_t lob_fmt, int32_t svr);
/* The code a fill's caller records for a non-zero result of the two above: RVI_ERR_HANDLE_STATUS
 * for a locator of another connection, else RVI_ERR_DATA_BUFFER. */
static inline int32_t rvi_fill_refusal(int32_t rc)
{
    return rc == RVI_ERR_HANDLE_STATUS ? rc : RVI_ERR_DATA_BUFFER;
}

/* ---- prefetch ---- */

/* Index of column number col in the LOB column list, 0xFFFF when absent. */
uint16_t rvi_colidx_in_lob_rs(const lob_rs* lrs, uint16_t col);
/* Whether (row, column number col) lies in the prefetch window; 0 for a column that is no LOB
 * column of the list. */
int32_t rvi_lob_in_cache(const lob_rs* lrs, int64_t row, uint16_t col);
/* Copies the out-of-row descriptor's fields (desc_len bytes) into a request element: 0, or
 * RVI_ERR_COMM_MESSAGE for a descriptor shorter than its kind needs. */
int32_t rvi_get_simple_outrow_lob_info_n(const struct rvi_con* con, uint8_t lob_fmt, const uint8_t* desc,
                                         uint32_t desc_len, rvi_lob_col* el);
/* The same for a whole descriptor (as long as its kind says) under the LOB layout flag of the
 * connection's primary session. */
int32_t rvi_get_simple_outrow_lob_info(const struct rvi_con* con, const uint8_t* desc, rvi_lob_col* el);
/* One CMD_GET_DATA_ARR of n elements with the budget kib: the values become the cursor's lob_rs
 * elements.  0 or -1 with a record. */
int32_t rvi_fetch_lob_data_low(rvi_stmt* stmt, uint16_t n, const rvi_lob_col* els, int32_t kib);
/* Gathers and prefetches the out-of-row values from (row, col) on over the held rows recs,
 * offs, lens (held rows, the first being row), the columns described by the statement's IRD.
 * 0 or the failing code. */
int32_t rvi_fetch_lob_data_n(rvi_stmt* stmt, int64_t row, uint16_t col, uint8_t* const* recs,
                             int32_t* const* offs, int32_t* const* lens, int64_t held);
/* The prefetched element of (row, col), prefetching when the pair lies outside the window; *el
 * null when prefetching is off or the value was not prefetched.  0 or the failing code. */
int32_t rvi_get_lob_rs_elmt_n(rvi_stmt* stmt, int64_t row, uint16_t col, uint8_t* const* recs,
                              int32_t* const* offs, int32_t* const* lens, int64_t held,
                              const lob_rs_elmt** el);
/* The same over held rows whose first is absolute row first (row need not be held: a window
 * that starts beyond them is empty and nothing is sent), the columns described by the
 * n_ird IRD records irds (irds[c - 1] for column c; a LOB column above n_ird is not
 * gathered). */
int32_t rvi_fetch_lob_data(rvi_stmt* stmt, int64_t first, const ird_rec* const* irds, int16_t n_ird,
                           uint8_t* const* recs, int64_t held, int32_t* const* offs, int32_t* const* lens,
                           int64_t row, uint16_t col);
int32_t rvi_get_lob_rs_elmt(rvi_stmt* stmt, int64_t row, uint16_t col, int64_t first,
                            const ird_rec* const* irds, int16_t n_ird, uint8_t* const* recs, int64_t held,
                            int32_t* const* offs, int32_t* const* lens, const lob_rs_elmt** el);

#ifdef __cplusplus
}
#endif

#endif
