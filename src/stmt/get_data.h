/* Get-data: one column of the cursor's current row, or one output parameter value, handed to
 * the application in the C type it asks for, without binding.
 *
 * A value longer than the application's buffer goes out piecewise.  Every IRD record (and the
 * IRD's bookmark record) keeps a get-data position: the bytes of the current server value
 * already consumed, 0 after every fetch, RVI_GETDATA_DONE once the value went out whole, after
 * which the column answers RVSQL_NO_DATA until the next fetch.  A fixed-width value goes out
 * whole at the first call that has a buffer.  A call without a buffer only asks for the length
 * and moves nothing.  Output parameters keep the same position in their IPD record.
 *
 *   rvi_get_data_inner        the worker of rvi_get_data and rvi_get_data2 (and of the wide
 *                             call, which passes wide 1: character results in UTF-16);
 *   rvi_deal_col_get          a column of the current row (0: the row's ROWID as bookmark);
 *   rvi_get_output_data_inner the output parameter handed out last, in the output phase after
 *                             the more-results call answered RVSQL_PARAM_DATA_AVAILABLE.
 *
 * Rows come from the cursor's row buffer (form 0): the row's record with the offset and length
 * of each value, as the row buffer indexed them on arrival; or from the batch of a result in
 * batch form (forms 1 and 2, stmt/bdta_rs.h), whose character and binary cells are read
 * piecewise like row values and whose other cells go out whole through the row-range
 * converter.  LOB columns and parameters go through the LOB readers (stmt/lob_data.h) in
 * either form: a batch's BLOB and TEXT cells hold the descriptors the row records hold.
 *
 * The output-parameter area (rvi_stmt.out_data, out_data_len bytes, copied from the execute
 * answer) holds the values of the parameters the server returns, in parameter order, each as a
 * u16 length (0xFFFE NULL, 0xFFFF: an i32 length follows) and the bytes.  The lengths come from
 * the wire: rvi_out_data_nth bounds every step by the area and answers RVI_ERR_COMM_MESSAGE for
 * an area that does not hold what its lengths say.
 *
 * Diagnostics: errors before the column is known carry column and row -1; later ones the column
 * and the 1-based row.  An error leaves the position where it was, so the call can be repeated
 * with a corrected buffer or type.  A statement is used by one thread at a time: nothing here
 * locks. */
#ifndef RVI_STMT_GET_DATA_H
#define RVI_STMT_GET_DATA_H

#include "rvi.h"
#include "stmt/stmt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_OUT_LEN_NULL 0xFFFEu
#define RVI_OUT_LEN_LONG 0xFFFFu

/* Entry k (from 0) of an output-parameter area of len bytes: *val and *val_len (-1 for NULL).
 * 70000; RVI_ERR_COMM_MESSAGE when the area ends before entry k is whole, or a long length is
 * negative. */
int32_t rvi_out_data_nth(const uint8_t* area, uint32_t len, uint32_t k, const uint8_t** val,
                         int64_t* val_len);

/* Result codes 0, 1, 100, -1 (with diagnostics) or -2 (bad handle, none). */
int32_t rvi_get_data_inner(rhstmt stmt, uint16_t col, int16_t ctype, void* buf, int64_t buf_len, int64_t* ind,
                           int64_t* oct_len, int32_t wide);
int32_t rvi_deal_col_get(rvi_stmt* stmt, uint16_t col, int16_t ctype, void* buf, int64_t buf_len,
                         int64_t* ind, int64_t* oct_len, int32_t wide);
int32_t rvi_get_output_data_inner(rvi_stmt* stmt, uint16_t param, int16_t ctype, void* buf, int64_t buf_len,
                                  int64_t* ind, int64_t* oct_len, int32_t wide);
/* Untraced: rvi_get_output_data_inner of a tagged statement with wide 0. */
srint2 rvi_get_output_data(rhstmt stmt, urint2 param, srint2 ctype, rpointer buf, slength buf_len,
                           slength* ind, slength* oct_len);

#ifdef __cplusplus
}
#endif

#endif
