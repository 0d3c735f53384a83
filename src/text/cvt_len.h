// Byte-count estimators: how many bytes a converter writes for a whole text
// when its destination is unlimited, so that callers can size or check
// their buffers before converting.
//
// Each estimator counts exactly what its converter writes (text/charset.h,
// text/utf16.h) and returns the converter's result for a text whose last
// character is cut: -6819 for the strict converters (the bytes before the
// cut character are counted), 0 for the lenient _ex converters (the cut
// character is not counted); the plain GBK <-> GB18030 converters copy a
// cut last character and it is counted.  A null or empty text gives 0 bytes
// and 0.  For UTF-8 itself (code page 1) both UTF-8 estimates are the
// length.  The UTF-16 estimators return -2011 for a code page the UTF-16
// converters do not support; a -6819 that the UTF-16 converters give for a
// character they refuse is returned the same way.
#ifndef RVI_TEXT_CVT_LEN_H
#define RVI_TEXT_CVT_LEN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// LocalToUtf; *consumed (the _ex form) stops before a cut last character.
int32_t zv_get_local_to_utf8_byte_num(const char* text, uint32_t len, int32_t code_page,
                                      uint64_t* bytes);
int32_t zv_get_local_to_utf8_byte_num_ex(const char* text, uint32_t len, int32_t code_page,
                                         uint64_t* bytes, uint32_t* consumed);
// LocalToUtf_ex.
int32_t zv_get_local_to_utf8_byte_num_ex2(const char* text, uint32_t len, int32_t code_page,
                                          uint64_t* bytes);
// UtfToLocal.
int32_t zv_get_utf8_to_local_byte_num(const char* text, uint32_t len, int32_t code_page,
                                      uint64_t* bytes);
int32_t zv_get_utf8_to_local_byte_num_ex(const char* text, uint32_t len, int32_t code_page,
                                         uint64_t* bytes, uint32_t* consumed);
// UtfToLocal_ex.
int32_t zv_get_utf8_to_local_byte_num_ex2(const char* text, uint32_t len, int32_t code_page,
                                          uint64_t* bytes);
// LocalToUtf16 and Utf16ToLocal (len in bytes for UTF-16 text).
int32_t zv_get_local_to_utf16_byte_num(const char* text, uint32_t len, int32_t code_page,
                                       uint64_t* bytes);
int32_t zv_get_utf16_to_local_byte_num(const char* text, uint32_t len, int32_t code_page,
                                       uint64_t* bytes);
// GbkToGb18030, GbkToGb18030_ex, Gb18030ToGbk, Gb18030ToGbk_ex.
int32_t zv_get_gbk_to_gb18030_byte_num(const char* text, uint32_t len, uint64_t* bytes);
int32_t zv_get_gbk_to_gb18030_byte_num_ex(const char* text, uint32_t len, uint64_t* bytes);
int32_t zv_get_gb18030_to_gbk_byte_num(const char* text, uint32_t len, uint64_t* bytes);
int32_t zv_get_gb18030_to_gbk_byte_num_ex(const char* text, uint32_t len, uint64_t* bytes);

#ifdef __cplusplus
}
#endif

#endif
