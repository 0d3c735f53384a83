/* Single-value pack forms: the byte forms of one value cell outside a stored
 * record (types/dop_rec.h has the record field), each with a packer, a size
 * function that gives the packer's length without writing, and a reader.
 *
 *   general    u16 type id (24, 25 written as 9), i32 status, the value:
 *              strings u32 length, u32 blank count, the bytes; 3, 5, 6, 7
 *              i32; 10 float; 8, 11 8 bytes; decimals sign, precision,
 *              scale, i16 exponent, stored length, 22 stored bytes; 14-16,
 *              22, 23 the 12-byte date/time form; 26, 27 the 13-byte
 *              zvtime; 20, 21 the interval words; 28 the big-endian ROWID.
 *              Statuses other than 1 and 3 carry no value (6 bytes).
 *   redo log   one byte: type id in bits 0-6, bit 0 of the status in bit 7;
 *              statuses 0, 5 and 6 end there; then the value (strings with
 *              a u16 length, the record forms, LOBs their stored field form,
 *              date/times the 12-byte form).
 *   simple     i16 length word (0xFFFE: NULL, also written for every status
 *              other than 1), then CHAR a u16 blank count and the bytes,
 *              VARCHAR the bytes and the blanks, the rest their record field.
 *   bp         the bind-parameter history form: no head (the caller keeps
 *              type and length); text a u16 blank count and the bytes, the
 *              numbers i32/8 bytes, BOOLEAN its status-word form as an i32
 *              (0 false, 1 true, 2 NULL), the rest their record field; ids
 *              100 (text), 101-110 (DAY TO SECOND), 111-113 (YEAR TO MONTH).
 *   message    the bytes of one value as a peer sends them (dop_from_msg).
 *
 * Type 4, BOOLEAN (13) and the ids above 28 have no value in the general and
 * redo-log forms: their form is the head alone (6 bytes with the cell's
 * status, or the one byte), and a reader makes no cell for them but
 * consumes that head.  The simple form has no row for them nor for the LOBs
 * (12, 19): a value of such a type writes nothing (a NULL the word 0xFFFE),
 * and its reader consumes nothing unless it finds that word.  So a reader
 * stays in step with its packer over a stream of values, but for a
 * simple-form value of such a type followed by a NULL word, which reads as
 * that NULL: the form cannot tell the two apart.
 *
 * Multi-byte numbers are in host order (little-endian) but for the ROWID;
 * nothing is assumed aligned.  Packers never fail; the caller sizes the
 * destination with the matching size function.  The _n readers are given
 * the length of their input and never read past it: a stream that ends
 * inside a value, names a status that no packer writes, or holds a
 * malformed decimal or an impossible length is refused (-6119, -6151) with
 * 0 consumed.  The readers without _n read only the bytes the value's own
 * head and lengths announce (and the simple reader the 2-byte length word
 * first): the caller's source must hold the whole value as its packer wrote
 * it.  Failures are pushed on the environment's error stack with the
 * function's name. */
#ifndef RVI_TYPES_DOP_PACK_H
#define RVI_TYPES_DOP_PACK_H

#include <stdint.h>

#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DOP_PACK_HEAD 6         /* general form head */
#define DOP_SIMPLE_NULL 0xFFFEu /* simple and message forms: NULL */
#define DOP_RLOG_TYPE_MASK 0x7F /* redo-log byte: the type id */
#define DOP_RLOG_STATUS_BIT 0x80 /* redo-log byte: bit 0 of the status */
#define DOP_UNPACK_UNBOUNDED 0xFFFFFFFFu /* the readers without _n: the value's own lengths bound them */

/* ---- general form ---- */
uint32_t dop_data_pack(uint8_t* dst, const dop_data* cell, uint16_t type);
uint32_t dop_data_pack_get_len(const dop_data* cell, uint16_t type);
uint32_t dop_data_size_calc(const dop_data* cell, uint16_t type);
/* Reads one value of src (src_len bytes) into a new cell of the head's type
 * from mo: the bytes consumed; *code 0, -503 (no memory), -6119, -6151.
 * Nothing is consumed and *cell is null on failure.  A type without a value
 * (4, 13, ids above 28) gives no cell, code 0 and its 6-byte head consumed. */
uint32_t dop_data_unpack_n(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len, dop_data** cell,
                           int32_t* code);
/* dop_data_unpack_n of a source that holds the whole value. */
uint32_t dop_data_unpack(exec_env* env, rt_memobj* mo, const uint8_t* src, dop_data** cell, int32_t* code);
/* The same with a LOB (12, 19) carried as its stored field form (u32 form
 * length, u32 zero, the form); other types as the general form. */
uint32_t dop_data_pack_with_lob_phy_rec(uint8_t* dst, const dop_data* cell, uint16_t type);
uint32_t dop_data_size_calc_with_lob_phy_rec(const dop_data* cell, uint16_t type);
uint32_t dop_data_unpack_with_lob_phy_rec_n(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len,
                                            dop_data** cell, int32_t* code);
uint32_t dop_data_unpack_with_lob_phy_rec(exec_env* env, rt_memobj* mo, const uint8_t* src, dop_data** cell,
                                          int32_t* code);

/* ---- redo-log form ---- */
uint32_t dop_data_pack_for_rlog2(uint8_t* dst, const dop_data* cell, uint16_t type);
uint32_t dop_data_size_calc_for_rlog2(const dop_data* cell, uint16_t type);
/* The reader of the redo-log form, as dop_data_unpack_n (bit 7 read as a
 * value that follows; the head byte of a type without a value is consumed
 * and gives no cell).  The form cannot tell a bound marker of status 5 from
 * a value, so a stream with such markers is not read back. */
uint32_t dop_data_unpack_for_rlog2(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len,
                                   dop_data** cell, int32_t* code);
/* The type word: type id | k << 6 (| (*flag & 1) << 7 when flag is given),
 * then for CHAR and BINARY the u16 declared length; 1 or 3. */
uint32_t dop_ntype_pack_for_rlog2(uint8_t* dst, const uint32_t* flag, const ntype* t, uint32_t k);

/* The stored width of a fixed-length type, 0 for the others: 3:1, 5:1, 6:2,
 * 7:4, 8:8, 9:22, 10:4, 11:8, 14:3, 15:5, 16:8, 20:12, 21:24, 22:7, 23:10,
 * 24:22, 25:22, 26:9, 27:11, 28:12. */
uint32_t dop_data_calc_fix_len(uint16_t type);

/* ---- simple form ---- */
uint32_t dop_data_pack_simple(uint8_t* dst, const dop_data* cell, uint16_t type);
uint32_t dop_data_size_calc_simple(const dop_data* cell, uint16_t type);
/* Reads one value of the given type into an existing cell: the bytes
 * consumed (0 on failure, with *code).  A type without a row becomes NULL
 * on the word 0xFFFE (2 consumed), else takes status 1 with 0 consumed. */
uint32_t dop_data_unpack_simple_n(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len,
                                  uint16_t type, dop_data* cell, int32_t* code);
uint32_t dop_data_unpack_simple(exec_env* env, rt_memobj* mo, const uint8_t* src, uint16_t type, dop_data* cell,
                                int32_t* code);

/* ---- bind-parameter form ---- */
uint16_t dop_data_pack_for_bp(uint8_t* dst, const dop_data* cell, uint16_t type);
uint16_t dop_data_pack_calc_size_for_bp(const dop_data* cell, uint16_t type);
/* A text (0 to 2) or binary (17, 18) value too long for the history in k
 * bytes: text the u16 blank count, then h = (k - 5) / 2 leading bytes,
 * "..." and the last k - h - 5 bytes; binary without the count (k - 3).  A
 * value that fits whole is written whole; k below 5 (3) and other types
 * write nothing.  The bytes written, at most k. */
uint32_t dop_data_pack_tail_for_bp(uint8_t* dst, const dop_data* cell, uint16_t type, uint32_t k);

/* Type ids of the history beside the server's: text, DAY TO SECOND and
 * YEAR TO MONTH values. */
#define DOP_BP_TEXT 100
#define DOP_BP_IVDT_FIRST 101
#define DOP_BP_IVDT_LAST 110
#define DOP_BP_IVYM_LAST 113
#define DOP_BP_TEXT_MIN 130 /* room every non-text, non-binary text fits */

/* The display text of a bind-parameter form of src_len bytes of the type:
 * text the bytes after the blank count (*n_blanks), the numbers in decimal
 * (BOOLEAN 0 and 1 only), DEC plain, REAL and DOUBLE short scientific,
 * date/time values in their default texts, binaries "0x" and upper-case
 * hex, the ROWID's 18 characters, intervals their literals; other types
 * the empty text.  text holds at least DOP_BP_TEXT_MIN bytes, and for
 * BINARY and VARBINARY 2 * src_len + 3 (for text 0-2, 100: src_len - 1);
 * the text is followed by a zero byte and *text_len is its length (0 for a
 * null src).  0, or pushed: -6111 a text shorter than 3 bytes, a decimal
 * longer than 22 or an empty binary; -6128 a number of the wrong length;
 * -6102 TINYINT/BIT outside -128..127, a BOOLEAN other than 0, 1, a REAL or
 * DOUBLE beyond the finite range; the decimal codes; -6118 a date/time of
 * the wrong length or failing validation (after its own code), -6123 a
 * date that cannot be written; -2300 a ROWID; -6115 an interval of the
 * wrong length, kind or value. */
int32_t dop_data_unpack_for_bp(exec_env* env, const uint8_t* src, uint16_t type, uint16_t src_len, char* text,
                               uint32_t* text_len, uint16_t* n_blanks);

/* ---- message form ---- */
/* One value of len bytes (0xFFFE NULL; 0 is NULL too for the character
 * types when empty_is_null is set) into the cell under t.  Fixed-width
 * values must have their width (BOOLEAN one byte, its status-word form: 0
 * false, 1 true, 2 NULL; the cell gets status 1 and the value, or NULL);
 * strings no longer than L (-6108); decimals are fitted to (L, S); REAL and
 * DOUBLE NaN or infinite are -6102 unless word 13 of global_dta_var is set;
 * a LOB value is its handle, checked.  -6119 for type 4, 29 to 41 and ids
 * above 42. */
int32_t dop_from_msg(exec_env* env, rt_memobj* mo, const uint8_t* bytes, int16_t len, dop_data* cell,
                     const ntype* t, int32_t empty_is_null);

#ifdef __cplusplus
}
#endif

#endif
