/* The stored record readers: a stored record (types/nrec_fmt.h) back into
 * a tuple, or into the entries of a fill information (column values and
 * pseudo columns taken from the trailer).
 *
 * Fields are found by the host, through hook slots of global_dta_hook
 * (types/dta_var.h): 11 a field at a fixed offset, 12 the first and 13 the
 * next variable-position field (a column whose fix_off is 0xFFFF), 14 turns
 * an application-view field back into its stored form, 10 sees every BLOB
 * and TEXT handle read, 2 derives the row number of records without one, 3
 * and 4 pseudo column 0xFFF4, 8 and 7 columns the host fills itself, 20 the
 * extra value.  A locator is handed a 33,024-byte scratch buffer and the
 * length 33,023 and gives back the field's bytes, its length (0xFFFE NULL)
 * and the application-view flag.  Readers walking ascending columns keep
 * the last variable-position column with the position and length words the
 * locator gave, and ask slot 13 from there.  A slot a reader needs that the
 * host left empty is an internal error (-543) with an event-log line.
 *
 * The trailer is read straight from the record: its length word first must
 * cover the header and the trailer the table's flags choose, else -2665;
 * the extra word (0xFFFD, the first transaction word) is read only when the
 * extra-word flag says it is stored (a NULL cell otherwise).
 *
 * Failures are pushed with the reader's name, and again by every reader
 * that passes them on; readers stop at the first failing entry. */
#ifndef RVI_TUPLE_TUPLE4_NREC_READ_H
#define RVI_TUPLE_TUPLE4_NREC_READ_H

#include <stdint.h>

#include "tuple/tuple4.h"
#include "tuple/tuple4_manual.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TUPLE4_FLD_BUF 33024     /* a locator's or converter's scratch buffer */
#define TUPLE4_FLD_CAP 33023     /* the capacity handed to them */
#define TUPLE4_FLD_NULL 0xFFFEu  /* field length of a NULL field */
#define TUPLE4_NO_PREV 0xFFFFu   /* no variable-position column remembered */

/* One located field into cell pos (application view from app[pos] when app
 * is given): 0 or the decoder's, converter's or -503. */
int32_t tuple4_fill_from_nrec_using_outtext(exec_env* env, rt_memobj* mo, uint16_t pos, const uint8_t* fld,
                                            uint16_t len, const ntype* t, uint8_t out_text,
                                            const struct cyt_col_desc* cd, dop_data** cells, dop_data** app);
/* Entry pos for id (a column number or a pseudo column). */
int32_t tuple4_fill_fld_data(exec_env* env, uint16_t id, uint16_t pos, dop_data** cells, dop_data** app,
                             dop_data** manual, uint16_t col, const uint8_t* rec, const uint8_t* loc_rec,
                             rt_memobj* mo, const tuple4_tab_desc* d, int64_t lob_ctx, int32_t manual_flag);
/* The same, locating variable-position columns from the previous one;
 * *kind 'F', or 'V' for a column located through slot 12 or 13 (then
 * *pos_out and *len_out are its words). */
int32_t tuple4_fill_fld_data_with_prev_offset(exec_env* env, uint16_t id, uint16_t pos, dop_data** cells,
                                              dop_data** app, dop_data** manual, uint16_t col, const uint8_t* rec,
                                              const uint8_t* loc_rec, rt_memobj* mo, const tuple4_tab_desc* d,
                                              int64_t lob_ctx, int32_t manual_flag, uint16_t prev_col,
                                              uint16_t prev_pos, uint16_t prev_len, uint16_t* pos_out,
                                              uint16_t* len_out, char* kind);

/* ---- whole tuples ---- */
/* A new tuple, or NULL with *code the failure (code may be NULL); a tuple
 * that fails half-read is freed. */
tuple4* tuple4_from_nrec(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_tab_desc* d,
                         int32_t* code);
/* The ROWID cell gets {0, 0, row_no}; NULL after a failure (tuple freed). */
tuple4* tuple4_from_nrec_with_rowid(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_tab_desc* d,
                                    int64_t row_no);
int32_t tuple4_from_nrec_with_space_low(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_tab_desc* d,
                                        tuple4* tp, int32_t manual_flag);
int32_t tuple4_from_nrec_with_space(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_tab_desc* d,
                                    tuple4* tp);
/* Only the count listed columns, each through slot 11, then the trailer. */
int32_t tuple4_part_from_nrec_with_space(exec_env* env, rt_memobj* mo, const uint8_t* rec,
                                         const tuple4_tab_desc* d, tuple4* tp, uint16_t count,
                                         const uint16_t* cols);

/* ---- fill informations ---- */
int32_t tuple4_fill_data_low(exec_env* env, void* unused, tuple4_fillinfo* fi, const uint8_t* rec,
                             const uint8_t* loc_rec, rt_memobj* mo, const tuple4_tab_desc* d, int32_t manual_flag);
int32_t tuple4_fill_data(exec_env* env, void* unused, tuple4_fillinfo* fi, const uint8_t* rec,
                         const uint8_t* loc_rec, rt_memobj* mo, const tuple4_tab_desc* d);
/* Entries whose id is among the first count of list are left as they are. */
int32_t tuple4_fill_data_low_by_slct(exec_env* env, void* unused, tuple4_fillinfo* fi, const uint8_t* rec,
                                     const uint8_t* loc_rec, rt_memobj* mo, const tuple4_tab_desc* d,
                                     int32_t manual_flag, const uint16_t* list, uint16_t count);
int32_t tuple4_fill_data_by_slct(exec_env* env, void* unused, tuple4_fillinfo* fi, const uint8_t* rec,
                                 const uint8_t* loc_rec, rt_memobj* mo, const tuple4_tab_desc* d,
                                 const uint16_t* list, uint16_t count);
int32_t tuple4_exec_colid_exist_slct(const uint16_t* list, uint16_t count, uint16_t id);
int32_t tuple4_fillinfo_get_using_outtext(const tuple4_fillinfo* fi, uint16_t pos, const tuple4_col_desc* col);

#ifdef __cplusplus
}

namespace rvi::tuple {

/* The host's locators and converter (slots 11 to 14). */
using nrec_fld_fn = const uint8_t* (*)(exec_env* env, const tuple4_tab_desc* d, const uint8_t* rec, uint16_t col,
                                       uint8_t* scratch, uint16_t* len, uint8_t* out_text);
using nrec_var_first_fn = dta_rec_fld_fn; /* shared with the manual-mode lookup */
using nrec_var_next_fn = const uint8_t* (*)(exec_env* env, const tuple4_tab_desc* d, const uint8_t* rec,
                                            uint16_t col, uint8_t* scratch, uint16_t* len, uint16_t prev_col,
                                            uint16_t prev_pos, uint16_t prev_len, uint16_t* pos_word,
                                            uint16_t* len_word, uint8_t* out_text);
using nrec_out_text_fn = int32_t (*)(exec_env* env, uint8_t* out, uint32_t cap, const uint8_t* fld, uint16_t len,
                                     uint16_t* out_len, const struct cyt_col_desc* cd);
using nrec_lob_fn = void (*)(const uint8_t* handle, uint16_t col, const tuple4_tab_desc* d, const uint8_t* rec,
                             const zvrd* ctx);
using nrec_row_fn = int64_t (*)(const uint8_t* rec);
using nrec_special_test_fn = int32_t (*)(uint16_t id);
using nrec_special_fill_fn = int32_t (*)(exec_env* env, int32_t minus1, rt_memobj* mo, uint16_t id,
                                         const uint8_t* rec, dop_data* cell);
using nrec_extra_fn = int32_t (*)(const tuple4_tab_desc* d, const uint8_t* rec);

/* The remembered variable-position column of an ascending walk. */
struct nrec_walk {
    uint16_t prev = TUPLE4_NO_PREV;
    uint16_t pos_word = 0;
    uint16_t len_word = 0;
};

/* A located field. */
struct nrec_fld {
    const uint8_t* bytes = nullptr;
    uint16_t len = TUPLE4_FLD_NULL;
    uint8_t out_text = 0;
    bool var = false; /* located through slot 12 or 13 */
};

/* Locates column col of loc_rec: slot 11 for a fixed offset; with walk,
 * slot 12 or 13 by the remembered column (which follows when col is above
 * it); without walk slot 11 for every column.  0 or -543 (pushed as
 * name) when the slot is empty. */
int32_t nrec_locate(exec_env* env, const tuple4_tab_desc* d, const uint8_t* loc_rec, uint16_t col,
                    uint8_t* scratch, nrec_walk* walk, nrec_fld* f, const char* name);
/* An application-view field through slot 14 into out (TUPLE4_FLD_BUF
 * bytes): f then points there. */
int32_t nrec_out_text_convert(exec_env* env, const tuple4_col_desc* col, uint8_t* out, nrec_fld* f,
                              const char* name);
/* The record's length when it covers its header and the trailer of the
 * table's flags; else -2665 pushed as name. */
int32_t nrec_checked_len(exec_env* env, const uint8_t* rec, const tuple4_tab_desc* d, const char* name);
/* The row number: slot 2 with the implicit-ROWID flag, else from the
 * trailer of a record whose length len nrec_checked_len gave. */
int32_t nrec_row_no(exec_env* env, const uint8_t* rec, uint32_t len, const tuple4_tab_desc* d, int64_t* row,
                    const char* name);
/* Slot 10 for a non-NULL BLOB or TEXT cell. */
void nrec_lob_post(const dop_data* cell, uint16_t type, uint16_t col, const tuple4_tab_desc* d, const uint8_t* rec,
                   const zvrd* ctx);
/* The extra value: slot 20 (or -543 when empty). */
int32_t nrec_extra_value(exec_env* env, const tuple4_tab_desc* d, const uint8_t* rec, int32_t* v, const char* name);

} // namespace rvi::tuple
#endif

#endif
