/* Batch string cells against string values, comparisons of cells and whole
 * rows, and the packed null flags of a column.
 *
 * A string cell `bdta3_colstr` (batch/bdta3.h) and a string value `nstr`
 * (types/nstr.h) both hold stored bytes and a trailing-blank count; the
 * fast conversions share the bytes instead of copying them, so that
 * comparison and hashing code can move between the two without allocating.
 * Comparisons answer -1, 0 or 1 and have no failure path; they use the
 * data layer's rules (types/dta_cmp.h) and settings (blank-padded VARCHAR,
 * compatibility mode 3 for binaries).
 *
 * Packed null flags of n rows: nothing, n raw status bytes, or a bitmap of
 * (n + 7) / 8 bytes, bit k (byte k / 8, least significant bit first) set when
 * row k is not NULL and the spare bits of the last byte set.  The bitmap
 * keeps presence only: markers read back as 1.  The caller sizes the
 * buffers; nothing here checks a position against an end. */
#ifndef RVI_BATCH_BDTA3_STR_H
#define RVI_BATCH_BDTA3_STR_H

#include <stdint.h>

#include "batch/bdta3.h"
#include "types/nstr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDTA3_NULL_FLAGS_NONE 0x01   /* pack: write nothing */
#define BDTA3_NULL_FLAGS_BITMAP 0x02 /* pack and unpack: the bitmap form */

/* ---- cells and string values ---- */
/* The cell shows the value's bytes (valid only while the value is). */
void bdta3_colstr_from_nstr_fast(const nstr* v, bdta3_colstr* out);
/* The same with the bytes copied into a block of the memory object; -503
 * (pushed) leaves the lengths and a null pointer. */
int32_t bdta3_colstr_from_nstr(exec_env* env, rt_memobj* mo, const nstr* v, bdta3_colstr* out);
/* Status 1 and the cell's lengths; the data pointer is the cell's bytes,
 * which a value of up to 48 bytes also gets copied inline.  No allocation. */
void bdta3_colstr_to_nstr_fast(const bdta3_colstr* c, nstr* out);
/* Nothing when out already shows the cell's bytes; otherwise out is cleared
 * and refilled from the cell (characters with their blank count, or the
 * binary form with the blanks written out); the string module's code. */
int32_t bdta3_colstr_to_nstr_for_trv(exec_env* env, rt_memobj* mo, const bdta3_colstr* c, nstr* out);
int32_t bdta3_colstr_to_bin_for_trv(exec_env* env, rt_memobj* mo, const bdta3_colstr* c, nstr* out);
/* Takes the blanks (0x20) that end the first full_len bytes at the cell's
 * pointer out of its length into its blank count. */
void bdta3_colstr_trim(bdta3_colstr* c, uint32_t full_len);

/* ---- comparisons ----
 * The common stored length through the multibyte comparison of the low 16
 * bits of flags (0x100 bytes, 0x200 case-blind), then the tail rule of the
 * data layer for different stored lengths; blank counts do not count, or
 * (with_blank) the one with fewer blanks sorts first. */
int32_t bdta3_colstr_cmp(const bdta3_colstr* a, const bdta3_colstr* b, uint32_t flags);
int32_t bdta3_colstr_cmp_with_blank(const bdta3_colstr* a, const bdta3_colstr* b, uint32_t flags);
/* 1 when the stored lengths and bytes are equal (byte for byte, or by the
 * multibyte comparison of flags); blank counts are not looked at. */
int32_t bdta3_colstr_is_equ_cs(const bdta3_colstr* a, const bdta3_colstr* b);
int32_t bdta3_colstr_is_equ(const bdta3_colstr* a, const bdta3_colstr* b, uint32_t flags);
/* Binary order: empty first, trailing zero bytes ignored in compatibility
 * mode 3, unsigned bytes, the shorter first.  bdta3_colbin_cmp takes the
 * lengths as 16 bits (as the type system's binaries); bdta3_col_bin_cmp
 * compares whole values. */
int32_t bdta3_colbin_cmp(const bdta3_colstr* a, const bdta3_colstr* b);
int32_t bdta3_col_bin_cmp(const bdta3_colstr* a, const bdta3_colstr* b);
/* 1 when row ra of a and row rb of b hold equal values in every column (a
 * batch without columns: 1); a row whose status is not 1 in some column is
 * equal to nothing.  flags: one comparison flag word per column, or null. */
int32_t bdat3_row_is_equ(exec_env* env, const bdta3* a, uint32_t ra, const bdta3* b, uint32_t rb,
                         const uint16_t* flags);

/* ---- packed null flags ---- */
/* Appends the flags of the entry's rows start .. start + n - 1 (through its
 * row map) at *pos and advances it. */
void bdta3_pack_colnull(uint8_t* out, uint32_t* pos, const bdta3_col* col, uint32_t start, uint32_t n,
                        uint8_t flags);
/* Reads n flags at *pos into status bytes 0 .. n - 1 and advances *pos. */
void bdta3_unpack_colnull(const uint8_t* in, uint32_t* pos, bdta3_coldata* data, uint32_t n, uint8_t flags);

#ifdef __cplusplus
}
#endif

#endif
