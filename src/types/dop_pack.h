/* Single-value pack forms: the byte forms of one value cell outside a stored
 * record (types/dop_rec.h has the record field), each with a packer, a size
 * function that gives the packer's length without writing, and a reader.
 *
 *   general    u16 type id (24, 25 written as 9), i32 status, the value:
 *              strings u32 length, u32 blank count, the bytes; 3, 5, 6, 7,
 *              13 i32; 10 float; 8, 11 8 bytes; decimals sign, precision,
 *              scale, i16 exponent, stored length, 22 stored bytes; 14-16,
 *              22, 23 the 12-byte date/time form; 26, 27 the 13-byte
 *              zvtime; 20, 21 the interval words; 28 the big-endian ROWID.
 *              Statuses other than 1 and 3 carry no value (6 bytes).
 *   redo log   one byte: type id in bits 0-6, bit 7 set when a value
 *              follows; then the value (strings with a u16 length, the
 *              record forms, LOBs their stored field form, date/times the
 *              12-byte form).
 *   simple     i16 length word (0xFFFE: NULL, also written for every status
 *              other than 1), then CHAR a u16 blank count and the bytes,
 *              VARCHAR the bytes and the blanks, the rest their record field.
 *   bp         the bind-parameter history form: no head (the caller keeps
 *              type and length); text a u16 blank count and the bytes, the
 *              numbers i32/8 bytes, the rest their record field; ids 100
 *              (text), 101-110 (DAY TO SECOND), 111-113 (YEAR TO MONTH).
 *   message    the bytes of one value as a peer sends them (dop_from_msg).
 *
 * BOOLEAN travels as its 4-byte value word (0 or 1) in the general, redo-log
 * and simple forms, its 4-byte record field being the same bytes.  Type 4
 * and the ids above 28 have no form: packers write nothing for them (0) and
 * readers refuse them (-6119), as the simple form does LOBs (12, 19): so a
 * reader always consumes exactly what its packer wrote.
 *
 * Multi-byte numbers are in host order (little-endian) but for the ROWID;
 * nothing is assumed aligned.  Packers never fail; the caller sizes the
 * destination with the matching size function.  Readers are given the
 * length of their input and never read past it: a stream that ends inside a
 * value, names a type or status that no packer writes, or holds a malformed
 * decimal, an impossible length or a BOOLEAN other than 0 and 1 is refused
 * (-6119, -6151) with 0 consumed.  Failures are pushed on the environment's
 * error stack with the function's name. */
#ifndef RVI_TYPES_DOP_PACK_H
#define RVI_TYPES_DOP_PACK_H

#include <stdint.h>

#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DOP_PACK_HEAD 6         /* general form head */
#define DOP_SIMPLE_NULL 0xFFFEu /* simple and message forms: NULL */
#define DOP_RLOG_VALUE 0x80     /* redo-log byte: a value follows */

/* ---- general form ---- */
uint32_t dop_data_pack(uint8_t* dst, const dop_data* cell, uint16_t type);
uint32_t dop_data_pack_get_len(const dop_data* cell, uint16_t type);
uint32_t dop_data_size_calc(const dop_data* cell, uint16_t type);
/* Reads one value of src (src_len bytes) into a new cell of the head's type
 * from mo: the bytes consumed; *code 0, -503 (no memory), -6119, -6151.
 * Nothing is consumed and *cell is null on failure. */
uint32_t dop_data_unpack(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len, dop_data** cell,
                         int32_t* code);
/* The same with a LOB (12, 19) carried as its stored field form (u32 form
 * length, u32 zero, the form); other types as the general form. */
uint32_t dop_data_pack_with_lob_phy_rec(uint8_t* dst, const dop_data* cell, uint16_t type);
uint32_t dop_data_size_calc_with_lob_phy_rec(const dop_data* cell, uint16_t type);
uint32_t dop_data_unpack_with_lob_phy_rec(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len,
                                          dop_data** cell, int32_t* code);

/* ---- redo-log form ---- */
uint32_t dop_data_pack_for_rlog2(uint8_t* dst, const dop_data* cell, uint16_t type);
uint32_t dop_data_size_calc_for_rlog2(const dop_data* cell, uint16_t type);
/* The reader of the redo-log form, as dop_data_unpack. */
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
 * consumed (0 on failure, with *code). */
uint32_t dop_data_unpack_simple(exec_env* env, rt_memobj* mo, const uint8_t* src, uint32_t src_len, uint16_t type,
                                dop_data* cell, int32_t* code);

/* ---- bind-parameter form ---- */
uint16_t dop_data_pack_for_bp(uint8_t* dst, const dop_data* cell, uint16_t type);
uint16_t dop_data_pack_calc_size_for_bp(const dop_data* cell, uint16_t type);
/* A text (0 to 2) or binary (17, 18) value too long for the history in k
 * bytes: text the u16 blank count, then h = (k - 5) / 2 leading bytes,
 * "..." and the last k - h - 5 bytes; binary without the count (k - 3).  A
 * value that fits whole is written whole; k below 5 (3) and other types
 * write nothing.  The bytes written, at most k. */
uint32_t dop_data_pack_tail_for_bp(uint8_t* dst, const dop_data* cell, uint16_t type, uint32_t k);

/* ---- message form ---- */
/* One value of len bytes (0xFFFE NULL; 0 is NULL too for the character
 * types when empty_is_null is set) into the cell under t.  Fixed-width
 * values must have their width (BOOLEAN one byte: 0, 1, or 2 for NULL);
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
