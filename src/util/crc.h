/* CRC-32 (IEEE 802.3, reflected 0xEDB88320) and CRC-32C (Castagnoli,
 * reflected 0x82F63B78) over byte buffers.
 *
 * Both start from the register 0xFFFFFFFF and invert the final register.
 * The plain names pick the fastest method the processor offers (carry-less
 * multiply folding, the SSE4.2 CRC instruction); the *_soft names always
 * run the portable slicing-by-8 loop.  Every method gives the same values.
 * Nothing here allocates; everything may be called from any thread. */
#ifndef RVI_UTIL_CRC_H
#define RVI_UTIL_CRC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Slicing-by-8 tables: table 0 is the byte table of the reflected
 * polynomial, table k entry i = (table k-1 entry i) >> 8 XOR
 * table 0 entry (table k-1 entry i & 0xFF). */
extern const uint32_t crc32_arr[8][256];
extern const uint32_t crc32c_arr[8][256];

/* CRC-32 of len bytes; 0 for zero bytes. */
uint32_t utl_calc_crc32(const void* data, uint32_t len);
uint32_t utl_calc_crc32_soft(const void* data, uint32_t len);
uint32_t utl_calc_crc32_general(const void* data, uint32_t len);

/* CRC-32 with the 4 bytes at zero_off read as zero bytes (the data are not
 * changed).  The substitution applies when zero_off is a multiple of 8 and
 * zero_off + 8 <= len rounded down to a multiple of 8; otherwise the result
 * is the plain CRC-32. */
uint32_t utl_calc_crc32_ex(const void* data, uint32_t len, uint32_t zero_off);
uint32_t utl_calc_crc32_soft_ex(const void* data, uint32_t len, uint32_t zero_off);

/* Continues a CRC-32 whose (not inverted) register is reg and returns the
 * inverted final register:
 *   crc(A B) = utl_calc_crc32_with_crc(B, |B|, ~utl_calc_crc32(A, |A|)). */
uint32_t utl_calc_crc32_with_crc(const void* data, uint32_t len, uint32_t reg);

/* CRC-32C of len bytes. */
uint32_t utl_calc_crc32c_fast(const void* data, uint32_t len);
uint32_t utl_calc_crc32c_soft(const void* data, uint32_t len);

/* CRC-32C with the 4 bytes at skip_off read as zeros (remove == 0, same
 * condition on skip_off as utl_calc_crc32_ex) or left out altogether
 * (remove != 0: applies when skip_off is a multiple of 8 and
 * skip_off + 8 <= len; otherwise the plain CRC-32C). */
uint32_t utl_calc_crc32c_fast_ex(const void* data, uint32_t len, uint32_t skip_off, int remove);
uint32_t utl_calc_crc32c_soft_ex(const void* data, uint32_t len, uint32_t skip_off, int remove);

#ifdef __cplusplus
}

namespace rvi::crc {
/* Register-level updates (no inversion on entry or exit). */
uint32_t crc32_update_soft(uint32_t reg, const uint8_t* p, uint32_t len);
uint32_t crc32c_update_soft(uint32_t reg, const uint8_t* p, uint32_t len);
/* Hardware paths; callable only when hw_available() is true. */
bool hw_available();
uint32_t crc32_update_hw(uint32_t reg, const uint8_t* p, uint32_t len);
uint32_t crc32c_update_hw(uint32_t reg, const uint8_t* p, uint32_t len);
}  // namespace rvi::crc
#endif

#endif
