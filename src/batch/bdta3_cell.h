/* Cells of a batch column reached through its column data's functions.
 *
 * Every column data carries the functions of its storage kind: `get` reads
 * one row into a value cell, `set` writes one row from a value cell, `cpy`
 * copies a run of rows from another column, `ptr` gives one row's element.
 * The members are named bdta3_<slot>_<kind> for the twelve kinds:
 *
 *   kind      type ids                      element          cell part
 *   str       0, 1, 2, 12, 17, 18, 19       bdta3_colstr 16  the nstr
 *   int       3, 5, 6, 7, 13, 29            i32 4            i.v
 *   int64     8                             i64 8            l.v
 *   dec       9, 24, 25                     xdec 30          dec.v
 *   float     10                            float 4          f.v
 *   double    11                            double 8         d.v
 *   datetime  14, 15, 16, 22, 23, 26, 27    zvtime 13        dt.v
 *   ivym      20                            interval_ym 12   ym.v
 *   ivdt      21                            interval_dt 24   ds.v
 *   rowid     28                            zvrd 16          rowid.v
 *   bt_p      52                            {i32, i16} 6     the first 6 bytes
 *   mvcc      53                            dop_mvcc 32      the whole cell
 *
 * The set functions check the row against the capacity first: a row at or
 * beyond it is a host's programming error and stops the process
 * (bdta3_coldata_nth_valid).  The row's status byte becomes the low byte of
 * the cell's status.  Fixed-width kinds other than ROWID copy the value for
 * every status; status 2 writes the kind's zero instead (0, a zero decimal,
 * the empty date, zero intervals, the zero ROWID, an empty string), and the
 * two integer kinds also write 0 for the bound markers 5 and 6.  ROWID copies
 * the value for status 1 only.  The string writer leaves the cell alone for
 * status 0 and places the bytes of the other statuses in the string area.
 * bt_p and mvcc write the element alone: no row check, no status byte.
 *
 * Reads go through the entry's row map (writes and the destination of a
 * copy do not).  get copies the status byte into the cell's status and the
 * element into the cell whatever the status, except that ROWID leaves the
 * value alone for status 0 and the string reader writes only the status for
 * it; bt_p and mvcc copy the raw element alone.  ptr gives the element's
 * address, or null when the column may hold NULLs (all_not_null 0) and the
 * row's status is not 1: markers and status 2 count as absent there, while
 * a copy carries every non-zero status with its value.  cpy copies n rows
 * (source rows through a list when given), as two block copies when there
 * is neither list nor map; the string copier places bytes of statuses 1 and
 * 2 in the destination's string area and, for the other statuses, writes
 * no cell and sets the destination's all_not_null to 0.  Only set checks
 * rows; the caller keeps every other row below the capacity.
 *
 * Results: 0, or -503 from the string writers (the row is then NULL), the
 * string reader (pushed as "bdta3_get_str"; the value is left NULL) and the
 * string copier (the rows before stay copied). */
#ifndef RVI_BATCH_BDTA3_CELL_H
#define RVI_BATCH_BDTA3_CELL_H

#include <stdint.h>

#include "batch/bdta3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Returns when row is below the data's capacity; otherwise logs "bdta coldata
 * access row %d beyond size %d" (FATAL, event 46) and halts. */
void bdta3_coldata_nth_valid(const bdta3_coldata* data, uint32_t row);

/* ---- set ---- */
int32_t bdta3_set_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
int32_t bdta3_set_int(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
int32_t bdta3_set_int64(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
/* A present value whose stored length is outside 1 to 21 goes through
 * xdec_validate_for_calc after it is stored. */
int32_t bdta3_set_dec(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
int32_t bdta3_set_float(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
int32_t bdta3_set_double(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
int32_t bdta3_set_datetime(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
int32_t bdta3_set_ivym(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
int32_t bdta3_set_ivdt(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
int32_t bdta3_set_rowid(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
/* cell points at the 6 bytes {i32, i16}. */
int32_t bdta3_set_bt_p(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);
/* cell points at the 32-byte version cell (dop_mvcc). */
int32_t bdta3_set_mvcc(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const dop_data* cell);

/* ---- get ---- */
int32_t bdta3_get_str(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
int32_t bdta3_get_int(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
int32_t bdta3_get_int64(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
/* A present value whose stored length is outside 1 to 21 goes through
 * xdec_validate_for_calc. */
int32_t bdta3_get_dec(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
int32_t bdta3_get_float(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
int32_t bdta3_get_double(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
int32_t bdta3_get_datetime(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
int32_t bdta3_get_ivym(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
int32_t bdta3_get_ivdt(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
int32_t bdta3_get_rowid(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
int32_t bdta3_get_bt_p(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);
int32_t bdta3_get_mvcc(exec_env* env, rt_memobj* mo, const bdta3_col* col, uint32_t row, dop_data* out);

/* ---- cpy ---- */
int32_t bdta3_cpy_str(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                      uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_int(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                      uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_int64(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                        uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_dec(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                      uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_float(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                        uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_double(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                         uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_datetime(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                           uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_ivym(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                       uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_ivdt(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                       uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_rowid(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                        uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_bt_p(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                       uint32_t dst_start, const uint32_t* list, uint32_t n);
int32_t bdta3_cpy_mvcc(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_start, bdta3_col* dst,
                       uint32_t dst_start, const uint32_t* list, uint32_t n);

/* ---- ptr ---- */
void* bdta3_ptr_str(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_int(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_int64(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_dec(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_float(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_double(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_datetime(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_ivym(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_ivdt(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_rowid(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_bt_p(const bdta3_col* col, uint32_t row);
void* bdta3_ptr_mvcc(const bdta3_col* col, uint32_t row);

/* ---- a cell by batch, row and column (u16 index into cols) ---- */
int32_t bdta3_put_fld_data(exec_env* env, bdta3* batch, const dop_data* cell, rt_memobj* mo, uint32_t row,
                           uint16_t col);
int32_t bdta3_col_put_fld_data(exec_env* env, bdta3_col* col, const dop_data* cell, rt_memobj* mo, uint32_t row);
int32_t bdta3_get_fld_data(exec_env* env, const bdta3* batch, rt_memobj* mo, dop_data* out, uint32_t row,
                           uint16_t col);
/* As bdta3_get_fld_data, but a string longer than 48 bytes is not copied:
 * the value points at the batch's bytes (valid while the row is) and its
 * owner is left alone.  Returns out. */
dop_data* bdta3_get_fld_data2(exec_env* env, const bdta3* batch, rt_memobj* mo, dop_data* out, uint32_t row,
                              uint16_t col);
dop_data* bdta3_col_get_fld_data2(exec_env* env, const bdta3_col* col, dop_data* out, uint32_t row);
/* One row through the destination column's cpy. */
int32_t bdta3_cpy_fld_data(exec_env* env, rt_memobj* mo, const bdta3_col* src, uint32_t src_row, bdta3* dst,
                           uint32_t dst_row, uint16_t dst_col);
/* The column's ptr; null for data without functions. */
void* bdta3_get_fld_ptr(const bdta3* batch, uint32_t row, uint16_t col);
void* bdta3_col_get_fld_ptr(const bdta3_col* col, uint32_t row);
/* The row's string into out: empty and NULL without an address; up to 48
 * bytes inline; longer ones into a block of exactly len bytes for TEXT, of
 * max(32,767, len) for the other kinds.  out, or null when the block cannot
 * be had. */
nstr* bdta3_get_str_data_with_max_len(exec_env* env, const bdta3* batch, rt_memobj* mo, nstr* out, uint32_t row,
                                      uint16_t col);

/* ---- strings from plain text: trailing blanks become the blank count ----
 * A null text, or an empty one under compatibility mode 2, makes the row
 * NULL.  -503 (pushed under the function's name) leaves the row NULL. */
int32_t bdta3_set_str_from_str(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* text);
/* At most limit bytes are stored: a longer text keeps its longest run of
 * whole characters that fits, whose own trailing blanks become the count. */
int32_t bdta3_set_str_from_str_ex(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row, const char* text,
                                  uint32_t limit);
/* len bytes; only a null text makes the row NULL; -503 is not pushed. */
int32_t bdta3_set_str_from_str_with_len(exec_env* env, rt_memobj* mo, bdta3_col* col, uint32_t row,
                                        const char* text, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
