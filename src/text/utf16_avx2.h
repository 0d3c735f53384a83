// UTF-16 to UTF-8 sixteen units a step with 32-byte vectors, for processors that have them.
#ifndef RVI_TEXT_UTF16_AVX2_H
#define RVI_TEXT_UTF16_AVX2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Converts from src[*i] into dst[*o] while 16 units are left and 64 bytes of room, and stops
// before a block with a surrogate that is not paired inside it (the checked loop of
// utf16_to_utf8 refuses it, or takes a pair cut by the block's end).  *i, *o and *pairs (the
// surrogate pairs taken) are advanced; the units taken are always whole characters, and no
// byte of dst past the new *o is changed.  Only called where zv_text_avx2() says so.
void utf16_to_utf8_avx2(const uint8_t* src, uint32_t src_len, uint8_t* dst, uint32_t dst_cap, uint32_t* i,
                        uint32_t* o, uint32_t* pairs);

#ifdef __cplusplus
}
#endif

#endif
