/* Batch rows as stored records: one row of a batch written as one record
 * in the format of types/nrec_fmt.h (bulk insert, index build, the fast
 * loader's server side), and the length each batch cell takes as a field of
 * such a record.
 *
 * A field is written plainly (the stored field of types/dop_rec.h, behind a
 * head for the kinds that carry one: CHAR unpadded, VARCHAR, DEC,
 * VARBINARY, BLOB and TEXT), encrypted (types/nrec_cyt.h: a headed field
 * keeps a head for its cipher text, any other is replaced whole), or, for a
 * column the layout marks compressed, in the smaller forms of
 * types/dta_cpr.h, the 2-bit mark telling the form:
 *
 *   INTEGER      b0 mark 1 | b0 b1 mark 2 | 4 bytes mark 0
 *   BIGINT       b0 b1 mark 1 | b0..b3 mark 2 | 8 bytes mark 0
 *   DATE         2 bytes mark 1 | 3 bytes mark 0
 *   DOUBLE       1 byte mark 1 | 3 bytes mark 2 | 8 bytes mark 0
 *   DEC          head and stored decimal, mark 0
 *   (VAR)BINARY  head and zlib stream (the join-bitmap form for the bitmap
 *                column) mark 1 | VARBINARY head and bytes, BINARY bytes,
 *                mark 0
 *   CHAR and columns not stored at a fixed width: head and 6-bit text mark 1
 *                when it saves more than 2 bytes | the bytes (behind a head
 *                but for CHAR) mark 0
 *   other fixed-width columns: the stored field, mark 0
 *
 * A NULL field has mark 3: a compressed one takes no bytes, a plain one of a
 * kind without a head its full width, whose bytes are not written and carry
 * no value (encrypted as they lie when the column is).
 *
 * Limits: a record never passes half the database page size (nor 32,767
 * bytes), checked after each field and with its trailer (-2665); a field is
 * at most 32,767 bytes before encryption (-2665 before it is written).  The
 * record buffer holds BDTA3_NREC_ROOM bytes.  Cipher text is written only up
 * to the plain length + 324 bytes (-6148 past it).
 *
 * The lengths of the second group of calls are the bytes the writer writes
 * for the same non-NULL cell (plain, compressed or encrypted).
 *
 * Failures are pushed with the function's name (the row writer pushes a
 * field's failure again under its own), except -503 for a work block that
 * cannot be had. */
#ifndef RVI_BATCH_BDTA3_NREC_H
#define RVI_BATCH_BDTA3_NREC_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "types/nrec_cyt.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDTA3_EC_REC_TOO_LONG (-2665) /* "Record length exceed maximum size" */
#define BDTA3_FLD_MAX 0x7FFFu         /* longest field before encryption */
/* A record buffer any record fits in: up to 32,767 bytes of earlier fields,
 * a field with its head and cipher growth, the longest trailer. */
#define BDTA3_NREC_ROOM (0x7FFF + 2 + BDTA3_FLD_MAX + NREC_CYT_EXTRA + 25)

/* One column's field (indexed by column id). */
typedef struct bdta3_fld_desc {
    uint8_t compressed;        /* stored in the forms of the header comment */
    uint8_t encrypted;         /* stored encrypted with cyt */
    const cyt_col_desc* cyt;   /* NULL for a plain column */
    ntype type;
} bdta3_fld_desc;

/* A stored record's layout (host layout, read only). */
typedef struct bdta3_rec_layout {
    uint16_t n_flds;           /* F: record fields, with marks */
    uint16_t first_var;        /* fields from here on may come from application-view arrays */
    uint16_t n_cols;           /* entries of flds */
    const bdta3_fld_desc* flds;
    const uint16_t* fld_map;   /* F entries: the column of each field */
    uint8_t mvcc_flag;         /* trailer: the given ROWID and the roll-back pointer */
    uint8_t no_rowid_flag;     /* trailer: the roll-back pointer alone */
    uint8_t rbp_flag;          /* trailer of the batch's own ROWID: the roll-back pointer first */
    uint8_t extra_word_flag;   /* trailer: the extra value first (6 bytes, also when 0) */
} bdta3_rec_layout;

/* One field in its plain form at buf (its head included): elem the batch
 * element (NULL: a NULL value: mark 3, the width of a kind without a head
 * as its length, nothing written).  *mark 0, or 1 with app_view set.  A string longer than
 * the declared length: -6108 with trunc_err set, else cut (the element's
 * len becomes the declared length).  -6102 TINYINT / SMALLINT out of range
 * and REAL / DOUBLE beyond their range under FLOAT_MODE 0, -6117 an
 * interval that fails its type, -2665 a field over 32,767 bytes, the
 * conversion's codes.  buf holds BDTA3_FLD_MAX + 2 bytes. */
int32_t bdta3_to_rec_fld_with_len(exec_env* env, uint8_t* buf, void* elem, const ntype* t, uint16_t* out_len,
                                  uint8_t* mark, int32_t trunc_err, int32_t app_view);
/* The field's bytes without a head (the input of the compressors); NULL
 * writes nothing and leaves *out_len.  Strings longer than declared are
 * always -6108; REAL and DOUBLE always range-checked. */
int32_t bdta3_to_rec_fld(exec_env* env, uint8_t* buf, const void* elem, const ntype* t, uint16_t* out_len);
/* Field fld_no at *pos of rec (advanced past it) with its mark.  fixed: per
 * column id, non-zero for columns stored at a fixed width. */
int32_t bdta3_write_data_to_nrec(exec_env* env, rt_memobj* mo, void* elem, const bdta3_rec_layout* lay,
                                 uint8_t* rec, uint32_t* pos, uint16_t fld_no, const int32_t* fixed,
                                 int32_t trunc_err, int32_t bitmap, int32_t app_view);
/* Row `row` of the batch (field i from column fld_map[i] + col_off) into
 * rec (BDTA3_NREC_ROOM bytes); app: NULL, or for each field k from
 * first_var on an array (or NULL) of row -> element (or NULL) taking the
 * batch's place, written with mark 1.  Trailer by the layout's flags: the
 * no-ROWID flag: extra, roll-back pointer, trx; the MVCC flag: extra, rowid,
 * roll-back pointer, trx; else (roll-back pointer), the row number of the
 * batch's last column (ROWID), the second-to-last column (BIGINT, 0 when
 * NULL) as transaction word.  rec, or NULL with *code (code may be NULL). */
uint8_t* bdta3_convert_to_nrec(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t row, uint16_t col_off,
                               const bdta3_rec_layout* lay, uint8_t* rec, const int32_t* fixed, int64_t rowid,
                               int32_t* code, int64_t trx, int64_t extra, int32_t trunc_err, int32_t bitmap,
                               void* const* const* app);
uint16_t bdta3_get_header_size_for_nrec_cluster(uint16_t n_flds);
/* The header of a batch whose last two columns are the hidden transaction
 * and ROWID columns: n - 2 fields (16 bits). */
uint16_t bdta3_get_header_size_for_nrec(uint16_t n);

/* ---- field lengths of one cell (elem NULL: 0) ---- */
/* Compressed when the column is, or with bitmap set for the layout's last
 * field; else plain. */
int32_t bdta3_calc_data_len(exec_env* env, const void* elem, const bdta3_rec_layout* lay, uint16_t col,
                            uint32_t row, uint16_t* out_len, int32_t bitmap);
/* 0 or -6108 (a string longer than declared, pushed; *out_len left), -6148
 * for an encrypted column the cipher layer cannot size. */
int32_t bdta3_calc_unpacked_data_len(exec_env* env, const void* elem, const bdta3_rec_layout* lay, uint16_t col,
                                     uint16_t* out_len);
int32_t bdta3_calc_packed_data_len(exec_env* env, const void* elem, const bdta3_rec_layout* lay, uint16_t col,
                                   uint16_t* out_len, int32_t bitmap);
/* DEC: stored length + 1; VARCHAR: len + blanks + 2; BLOB, TEXT: the
 * handle's stored size + 2; other kinds: len + 2. */
int32_t bdta3_calc_var_data_inner_len(const void* elem, const bdta3_rec_layout* lay, uint16_t col,
                                      uint16_t* out_len);

#ifdef __cplusplus
}
#endif

#endif
