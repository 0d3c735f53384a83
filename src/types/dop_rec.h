/* Stored-record fields of value cells: the bytes one value takes in a field
 * of a stored row record (`nrec`), and the way back from those bytes into a
 * cell.
 *
 * The record itself (length word, marks, heads, trailer) is not this unit's:
 * a field here is only the value's bytes, whose length the record carries.
 * By type id (L the declared length, S the precision word; multi-byte
 * numbers in host order, little-endian):
 *
 *   0 CHAR         the bytes, blanks up to L          L
 *   1 CHAR unpadded the bytes (no trailing blanks)    value length
 *   2 VARCHAR      the bytes, trailing blanks cut at L
 *   17 BINARY      the bytes, zero bytes up to L      L
 *   18 VARBINARY   the bytes                          value length
 *   3 BIT, 5 TINYINT 1 | 6 SMALLINT 2 | 7 INTEGER, 10 REAL 4 | 8, 11 8
 *   9 DEC          the stored decimal fitted to (L, S)  1 to 21
 *   24, 25         the value times 10^S as i32 / i64  4 / 8
 *   13 BOOLEAN     the byte 0 or 1                    1
 *   14-16, 22, 23, 26, 27  the stored date/time words (calc/date_rec.h)
 *   20, 21         the interval records               12 / 24
 *   28 ROWID       node (2), partition (4), row (6), big-endian  12
 *   12 BLOB, 19 TEXT  the LOB field form (types/nblob.h)
 *
 * BOOLEAN cells keep their value in the word after the status (0 or 1; NULL
 * is status 0) and their field is that value's one byte.  A stored record
 * gives BOOLEAN a slot of its stored width (ntype_get_max_len, 4 bytes):
 * the record writers put the byte first and fill the slot with zero bytes,
 * and the reader takes a field of 1 byte or of the slot's width.  A field
 * read back with the length 0xFFFE is NULL.  A TIMESTAMP whose precision word has 0x1000 (WITH LOCAL TIME
 * ZONE) is stored in the database zone (word 8 of global_dta_var) and held
 * in cells in the session zone of the environment; without a session no
 * shift is made.
 *
 * Stored bytes are outside input: every reader checks the field's length
 * against what its type reads before a byte is read (-6119 for a fixed-width
 * field of another length, the LOB and decimal checks of their units).
 * Failures are pushed on the environment's error stack with the function's
 * name; after a failure nothing has been written and an out length keeps
 * its earlier value. */
#ifndef RVI_TYPES_DOP_REC_H
#define RVI_TYPES_DOP_REC_H

#include <stdint.h>

#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DOP_REC_NULL 0xFFFEu     /* field length of a NULL field */
#define DOP_REC_BOOL_LEN 1       /* BOOLEAN field: the byte 0 or 1 */
#define DOP_REC_ROWID_OLD_LEN 8  /* the host's old ROWID form */
#define DOP_EC_ROWID_OP (-4806)  /* "Invalid ROWID operation": no host ROWID conversion */

/* ---- writing ---- */
/* dop_to_rec_fld_low with the 12-byte ROWID form. */
int32_t dop_to_rec_fld(exec_env* env, uint8_t* dst, const dop_data* cell, const ntype* t, uint16_t* out_len);
/* Writes the field by the table above and sets *out_len (when given).  A
 * cell of status 0, 5 or 6 writes nothing and leaves *out_len; type 4 and
 * ids above 28 write nothing and report 0.  With rowid_old set the host is
 * asked (hook slots 22, 23) whether the old 8-byte ROWID form is in force.
 * -6108 a string longer than L, -6102 TINYINT/SMALLINT out of range or a
 * scaled decimal that does not fit, -6117 an interval that fails its type,
 * the decimal, LOB and host codes.  dst holds the field (up to 0xFFFE
 * bytes for a LOB, L for the strings). */
int32_t dop_to_rec_fld_low(exec_env* env, uint8_t* dst, const dop_data* cell, const ntype* t,
                           uint16_t* out_len, int32_t rowid_old);
/* The TIMESTAMP field of a value: 8 bytes for type 16, 9 for any other id,
 * moved to the database zone first under the local-time-zone rule. */
int32_t dop_dt_to_rec_fld(exec_env* env, uint8_t* dst, const zvtime* value, const ntype* t, uint16_t* out_len);
/* Types 0, 1, 2, 17, 18: exactly L bytes, the value cut to L (a shorter
 * value is filled up with its blanks, or zero bytes for the binaries);
 * reports L.  Other types do nothing. */
void dop_to_rec_fld_with_truncate(uint8_t* dst, const dop_data* cell, const ntype* t, uint16_t* out_len);
/* The length writing would produce: status 0 gives 0; 0, 17 L; 1, 18 the
 * value length; 2 min(L, length + blanks) (these refuse a value longer than
 * L with -6108); 9 the cell's own stored decimal length; 12, 19 the handle
 * length; 13 1 (the byte the writer writes, where a count of 0 would leave
 * a field sized by it a byte short); 4 and ids above 28 0; the widths of
 * the table for the rest.  Nothing is pushed. */
int32_t dop_get_rec_len(const dop_data* cell, const ntype* t, uint16_t* out_len);
/* The field without declared-length and range checks (CHAR, VARCHAR and
 * the binaries write the bytes and the blank count as blanks; the narrow
 * integers their low bytes; the 12-byte ROWID): the length, 0xFFFFFFFF for
 * status 0, 0xFFFF for statuses 5 and 6, BOOLEAN, type 4, ids above 28, a
 * scaled decimal that does not fit and a LOB handle that does not hold its
 * data. */
uint32_t dop_to_urec_fld(exec_env* env, uint8_t* dst, const dop_data* cell, const ntype* t);
/* A LOB cell's handle into dst (room for the handle), then, by the
 * switches: raw with keep_handle: the handle as it is; raw without: the LOB
 * field form; not raw: the ROWID at bytes 27-38 turned into the host's old
 * form (hook slot 23), the data moved 4 bytes forward, length handle - 4
 * with keep_handle, else the LOB field form.  *out_len starts at 0; status
 * 0, 5, 6 and other types give 0.  -9114 a handle that does not hold its
 * kind's bytes, -4806 without the host's ROWID conversion, its codes. */
int32_t dop_to_rec_blob_fld(uint8_t* dst, const dop_data* cell, const ntype* t, int32_t keep_handle, int32_t raw,
                            uint16_t* out_len);

/* ---- reading ---- */
/* The field (len bytes, 0xFFFE NULL) into the cell: 0, -6119 a fixed-width
 * field of another length (BOOLEAN: other than 1 or 4) or a BOOLEAN byte
 * other than 0 and 1, -6151 a
 * malformed decimal, -6122 a decimal length outside 1-21, the LOB and
 * string setters' codes (-503, -9114).  Types 4, 29 to 41 and ids above 42
 * do nothing. */
int32_t dop_from_rec_fld(exec_env* env, rt_memobj* mo, const uint8_t* field, uint16_t len, dop_data* cell,
                         const ntype* t);
/* An out-text (application view) field: 0xFFFE empties the string cell,
 * anything else is stored byte for byte. */
int32_t dop_from_outtext_fld(exec_env* env, rt_memobj* mo, const uint8_t* field, uint16_t len, dop_data* cell);

#ifdef __cplusplus
}

namespace rvi::types {

/* The host's ROWID services: slot DTA_HOOK_ROWID_FORM answers non-zero while
 * the 12-byte form is in force for env's session; slot DTA_HOOK_ROWID_OLD
 * writes the 8-byte old form of a ROWID (0 or a negative code). */
using dta_rowid_form_fn = int32_t (*)(exec_env* env);
using dta_rowid_old_fn = int32_t (*)(exec_env* env, const zvrd* rowid, uint8_t* old8);

/* The largest field dop_to_rec_fld can write for the cell, known without
 * writing (LOB handles measured by their kind); 0 for a write that fails
 * before writing. */
uint32_t dop_rec_fld_bound(const dop_data* cell, const ntype* t);

/* A stored decimal from outside into v: 0, -6122 for a length outside 1 to
 * 21, -6151 for malformed bytes (v unchanged on failure). */
int32_t dop_dec_load(xdec* v, const uint8_t* f, uint32_t len);

/* Minutes the local-time-zone rule moves a stored TIMESTAMP by on reading
 * (session zone - database zone, 16 bits); 0 when the rule does not apply. */
int16_t dop_ltz_shift(const exec_env* env, const ntype* t);

} // namespace rvi::types
#endif

#endif
