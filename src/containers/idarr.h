/* Membership tests on short id arrays and array-to-text formatting for
 * messages: "(NULL)" for no elements, else "[e1, e2, ...]".  The text
 * buffers must be large enough for the text. */
#ifndef RVI_CONTAINERS_IDARR_H
#define RVI_CONTAINERS_IDARR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when id occurs among the first n entries, else 0. */
int utl_is_id_in(uint16_t n, const int16_t* ids, int16_t id);
int utl_is_id_in_ex(uint16_t n, const int32_t* ids, int32_t id);
int utl_is_id_in_ulint(uint16_t n, const uint32_t* ids, uint32_t id);

char* utl_get_int64_arr_str(char* buf, uint32_t n, const int64_t* a);
char* utl_get_int_arr_str(char* buf, uint32_t n, const int32_t* a);
char* utl_get_byte_arr_str(char* buf, uint32_t n, const uint8_t* a);
/* u16 elements when width is 2, i32 elements otherwise. */
char* utl_get_num_arr_str(char* buf, uint32_t n, const void* a, uint16_t width);
/* Names of 129 bytes each (at most 128 characters are shown). */
char* utl_get_name_arr_str(char* buf, uint32_t ignored, uint32_t n, const char (*names)[129]);

#ifdef __cplusplus
}
#endif

#endif
