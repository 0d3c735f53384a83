/* Bind-data helpers: where row n of an application binding lives, how long a bound input
 * value is, how the indicator and lengths of a delivered value are stored, the fixed widths
 * of application types and of delivered values, the data-at-execution lengths, and the fold
 * of a bound value for the result-set cache key.
 *
 * An application record (rvi_ad_rec; the descriptor layer extends it) describes one bound
 * column or parameter: a data pointer, a buffer length (the element size of column-wise
 * binding), an indicator, an octet-length and a third length pointer (the last receives
 * the bytes actually written), its application type and its conversion context.  Lengths
 * and indicators are 64-bit cells; -1 in an indicator is NULL.
 *
 * A fixed-width application type (rvi_get_fix_ctype_len not 0: the numbers, the date, time,
 * timestamp, NUMERIC and interval structures, the handles) is written and read at its own
 * width whatever buffer length comes with it, and its column-wise array steps by that width:
 * its element length (rvi_ad_elem_len) is its width.  The other types' element length is the
 * buffer length.  On the way out the default C type counts as the type it delivers the
 * column's value in (rvi_ad_out_elem_len); a parameter's as the type its value is read in or
 * written back as (rvi_param_cells, stmt/rvi_req_stmt.h).  The cells carry the element length
 * they step by, taken once when they are made.
 *
 * Row addressing for row n, bind offset o (the value the descriptor's offset pointer points
 * to, 0 without one), bind type t (0 column-wise, else the row size under row-wise binding)
 * and length stride s (0: t):
 *   data:            data pointer + o + (t != 0 ? t x n : n x element length)
 *   the three cells: pointer + o + (s != 0 ? s x n : (t != 0 ? t x n : 8 x n))
 * each none when its pointer is null.  The arithmetic wraps rather than overflows: a
 * binding that runs past the address space is the application's to get right. */
#ifndef RVI_STMT_RVI_BIND_H
#define RVI_STMT_RVI_BIND_H

#include "conv/d2c_range.h"
#include "conv/rvi_zone.h"
#include "rvi.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_NULL_DATA (-1)

typedef struct rvi_ad_rec {
    void* data;
    int64_t buf_len;
    int64_t* ind;
    int64_t* oct_len;
    int64_t* third; /* receives the bytes written */
    int16_t ctype;
    rvi_zone_info zone; /* the record's conversion context; its client_code is read here */
} rvi_ad_rec;

/* The cells of a binding as the row helpers read them: rvi_ad_rec without its conversion
 * context (4 KiB, of which the helpers read one word), which the library's own per-row callers
 * build from a descriptor record instead of a zeroed rvi_ad_rec per value.  client_code is the
 * code page rvi_ad_rec's zone.client_code would hold (PG_UTF16 measures a terminated text in
 * 16-bit units). */
typedef struct rvi_ad_cells {
    void* data;
    int64_t buf_len;
    int64_t* ind;
    int64_t* oct_len;
    int64_t* third;
    int16_t ctype;
    int32_t client_code;
    int64_t elem_len; /* the step of a column-wise array (rvi_ad_elem_len) */
} rvi_ad_cells;

/* The length of an input value of C type ctype without a length cell (the rule of
 * rvi_get_nth_row_ad_data; client_code as in rvi_ad_cells). */
int64_t rvi_ad_cells_computed_len(int32_t ctype, int32_t client_code, const void* data);

/* Width of a fixed-length application type, 0 for the others (0 char, 12 binary, 30
 * default and unknown codes).  Inline, since the makers of row cells ask it for each value;
 * rvi_get_fix_ctype_len is its exported form. */
static inline int32_t rvi_ctype_fix_width(int32_t ctype)
{
    /* 0 char, 1-2 16-bit, 3-5 32-bit, 6 double, 7-9 bytes, 10-11 64-bit, 12 binary, 13-14 date
     * and time, 15 timestamp, 16 NUMERIC, 17-29 intervals, 30 default, 31-34 object handles. */
    static const uint8_t widths[35] = {0,  2,  2,  4,  4,  4,  8,  1,  1,  1,  8,  8,  0, 6, 6, 16, 19, 28,
                                       28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 0, 8, 8, 8,  8};
    if ((uint32_t)ctype < sizeof widths)
        return widths[ctype];
    return ctype == 999 || ctype == 1000 || ctype == RVI_CTYPE_BFILE ? 8 : 0;
}
int32_t rvi_get_fix_ctype_len(int32_t ctype);

/* The bytes one element of a bound array of C type ctype takes and the room a value of it is
 * delivered into: the width of a fixed-length type, else the buffer length. */
static inline int64_t rvi_ad_elem_len(int32_t ctype, int64_t buf_len)
{
    const int32_t w = rvi_ctype_fix_width(ctype);
    return w != 0 ? w : buf_len;
}

/* The element length of a value of wire type dt delivered as C type ctype (get-data, a bound
 * column): rvi_ad_elem_len, the default C type taken as the type it delivers that column in
 * (rvi_d2c_default_ctype).  A number, date or locator read by default is written at its width
 * and its array steps by it; text and bytes read by default keep the buffer length. */
static inline int64_t rvi_ad_out_elem_len(int32_t ctype, const dtype_info* dt, int64_t buf_len)
{
    if (ctype == RVI_CTYPE_DEFAULT && dt != NULL)
        ctype = rvi_d2c_default_ctype(dt);
    return rvi_ad_elem_len(ctype, buf_len);
}

/* base + off + step x row, in unsigned arithmetic: the application's layout may be wrong, but
 * not undefined here. */
static inline void* rvi_bind_row_at(void* base, int64_t off, int64_t step, int64_t row)
{
    return (void*)((uintptr_t)base + (uint64_t)off + (uint64_t)step * (uint64_t)row);
}

/* The stride of the length cells: the length stride, else the bind type, else 8 bytes. */
static inline int64_t rvi_bind_cell_step(int64_t bind_type, int64_t len_stride)
{
    return len_stride != 0 ? len_stride : bind_type != 0 ? bind_type : 8;
}

static inline int64_t* rvi_bind_cell_at(int64_t* base, int64_t off, int64_t step, int64_t row)
{
    return base == NULL ? NULL : (int64_t*)rvi_bind_row_at(base, off, step, row);
}

/* The step from one row's value to the next (the bind type, else the element length), which
 * with rvi_bind_cell_step a caller reading many rows of one binding works out once. */
static inline int64_t rvi_ad_cells_data_step(const rvi_ad_cells* c, int64_t bind_type)
{
    return bind_type != 0 ? bind_type : c->elem_len;
}

/* rvi_get_nth_row_ad_data_ptr and rvi_get_nth_row_ad_data over cells (the exported forms call
 * these; inline, since the execute requests call them per value). */
static inline void rvi_ad_cells_nth_row_ptr(const rvi_ad_cells* c, int64_t bind_type, int64_t len_stride,
                                            int64_t row, int64_t bind_off, void** data, int64_t* buf_len,
                                            int64_t** ind, int64_t** oct_len, int64_t** third)
{
    const int64_t step = rvi_bind_cell_step(bind_type, len_stride);
    *data = c->data == NULL ? NULL : rvi_bind_row_at(c->data, bind_off, rvi_ad_cells_data_step(c, bind_type), row);
    *buf_len = c->buf_len;
    *ind = rvi_bind_cell_at(c->ind, bind_off, step, row);
    *oct_len = rvi_bind_cell_at(c->oct_len, bind_off, step, row);
    *third = rvi_bind_cell_at(c->third, bind_off, step, row);
}

/* rvi_ad_cells_nth_row with the steps worked out (rvi_ad_cells_data_step, rvi_bind_cell_step). */
static inline void rvi_ad_cells_nth_row_by(const rvi_ad_cells* c, int64_t data_step, int64_t cell_step, int64_t row,
                                           int64_t bind_off, void** data, int64_t* len)
{
    *data = c->data == NULL ? NULL : rvi_bind_row_at(c->data, bind_off, data_step, row);
    const int64_t* ind = rvi_bind_cell_at(c->ind, bind_off, cell_step, row);
    if (c->ind == c->oct_len) {
        *len = ind != NULL ? *ind : rvi_ad_cells_computed_len(c->ctype, c->client_code, *data);
        return;
    }
    if (ind != NULL && *ind == RVI_NULL_DATA) {
        *len = RVI_NULL_DATA;
        return;
    }
    const int64_t* oct = rvi_bind_cell_at(c->oct_len, bind_off, cell_step, row);
    *len = oct != NULL ? *oct : rvi_ad_cells_computed_len(c->ctype, c->client_code, *data);
}

static inline void rvi_ad_cells_nth_row(const rvi_ad_cells* c, int64_t bind_type, int64_t len_stride, int64_t row,
                                        int64_t bind_off, void** data, int64_t* len)
{
    rvi_ad_cells_nth_row_by(c, rvi_ad_cells_data_step(c, bind_type), rvi_bind_cell_step(bind_type, len_stride), row,
                            bind_off, data, len);
}

/* Byte length of a delivered value when it does not depend on the data: the width of a
 * fixed-length application type; for binary (12) and default (30) by the server type
 * class; -1 otherwise. */
int64_t rvi_get_d2c_val_len(int32_t ctype, int32_t cls, int64_t val_len);
/* True for -2 and for lengths at or below -100: the value comes at execution.  Inline for the
 * per-value callers; rvi_is_need_data_len is its exported form. */
static inline int32_t rvi_len_at_exec(int64_t len)
{
    return len == RVSQL_DATA_AT_EXEC || len <= RVSQL_LEN_DATA_AT_EXEC_OFFSET ? 1 : 0;
}
int32_t rvi_is_need_data_len(int64_t len);

/* The data address of a row and the length of its input value: the shared cell's value
 * when indicator and octet length are one pointer; -1 for an indicator of -1, else the
 * octet-length cell, when they are two; a computed length without a cell (the text up to
 * its terminator for character data, a zero 16-bit unit for UTF-16 records; binary data up
 * to its first zero byte; 0 for other types and without data). */
void rvi_get_nth_row_ad_data(const rvi_ad_rec* rec, int64_t bind_type, int64_t len_stride, int64_t row,
                             int64_t bind_off, void** data, int64_t* len);
/* The addresses of a row: data, the record's buffer length, indicator, octet-length and
 * third cells (each null when its pointer is null). */
void rvi_get_nth_row_ad_data_ptr(const rvi_ad_rec* rec, int64_t bind_type, int64_t len_stride, int64_t row,
                                 int64_t bind_off, void** data, int64_t* buf_len, int64_t** ind,
                                 int64_t** oct_len, int64_t** third);

/* rvi_set_ind_oct_len and rvi_set_ind_oct_len_ex: conv/d2c_range.h. */

/* A 32-bit fold of one bound parameter value for the result-set cache key; 0 for NULL (-1),
 * for application types outside 0..29 and for a null value.  Character and binary values
 * fold their len bytes (-3: up to the terminator; any other negative length: 0). */
uint32_t rvi_get_param_val_fold(int32_t ctype, const void* value, int64_t len);

#ifdef __cplusplus
}
#endif

#endif
