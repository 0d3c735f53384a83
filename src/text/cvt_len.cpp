// Byte-count estimators.  Each one runs its converter over the text into a
// scratch buffer on the stack, resuming after every "destination full", and
// adds up what was written: the count is the converter's own by
// construction, with its widths, lookups and replacements.
#include "text/cvt_len.h"

#include "text/charset.h"
#include "text/utf16.h"

namespace {

constexpr uint32_t kScratch = 2048;  // far more than the widest character

// cvt(src, len, dst, cap, chars, consumed, written) -> result.
template <typename Cvt>
int32_t count_output(const char* text, uint32_t len, Cvt&& cvt, uint64_t* bytes,
                     uint32_t* consumed) {
    uint64_t total = 0;
    uint32_t pos = 0;
    int32_t rc = CHARSET_CVT_OK;
    if (text != nullptr) {
        char scratch[kScratch];
        while (pos < len) {
            uint32_t ch = 0, used = 0, wr = 0;
            rc = cvt(text + pos, len - pos, scratch, kScratch, &ch, &used, &wr);
            total += wr;
            pos += used;
            if (rc != CHARSET_CVT_DEST_FULL) break;
            rc = CHARSET_CVT_OK;
            if (used == 0) break;  // cannot happen: a character always fits
        }
    }
    if (bytes) *bytes = total;
    if (consumed) *consumed = pos;
    return rc;
}

template <typename F>
int32_t with_cp(F f, const char* text, uint32_t len, int32_t cp, uint64_t* bytes,
                uint32_t* consumed) {
    return count_output(
        text, len,
        [&](const char* s, uint32_t n, char* d, uint32_t cap, uint32_t* ch, uint32_t* used,
            uint32_t* wr) { return f(s, n, cp, d, cap, ch, used, wr); },
        bytes, consumed);
}

// UTF-8 to or from UTF-8: nothing to convert, the length itself.
int32_t same(const char* text, uint32_t len, uint64_t* bytes, uint32_t* consumed) {
    const uint32_t n = text ? len : 0;
    if (bytes) *bytes = n;
    if (consumed) *consumed = n;
    return CHARSET_CVT_OK;
}

// The UTF-8 estimators: the length itself for UTF-8.
int32_t utf8_side(charset_cvt_fn f, const char* text, uint32_t len, int32_t cp, uint64_t* bytes,
                  uint32_t* consumed) {
    if (cp == PG_UTF8) return same(text, len, bytes, consumed);
    return with_cp(f, text, len, cp, bytes, consumed);
}

}  // namespace

extern "C" {

int32_t zv_get_local_to_utf8_byte_num(const char* text, uint32_t len, int32_t code_page,
                                      uint64_t* bytes) {
    return zv_get_local_to_utf8_byte_num_ex(text, len, code_page, bytes, nullptr);
}

int32_t zv_get_local_to_utf8_byte_num_ex(const char* text, uint32_t len, int32_t code_page,
                                         uint64_t* bytes, uint32_t* consumed) {
    return utf8_side(LocalToUtf, text, len, code_page, bytes, consumed);
}

int32_t zv_get_local_to_utf8_byte_num_ex2(const char* text, uint32_t len, int32_t code_page,
                                          uint64_t* bytes) {
    return utf8_side(LocalToUtf_ex, text, len, code_page, bytes, nullptr);
}

int32_t zv_get_utf8_to_local_byte_num(const char* text, uint32_t len, int32_t code_page,
                                      uint64_t* bytes) {
    return zv_get_utf8_to_local_byte_num_ex(text, len, code_page, bytes, nullptr);
}

int32_t zv_get_utf8_to_local_byte_num_ex(const char* text, uint32_t len, int32_t code_page,
                                         uint64_t* bytes, uint32_t* consumed) {
    return utf8_side(UtfToLocal, text, len, code_page, bytes, consumed);
}

int32_t zv_get_utf8_to_local_byte_num_ex2(const char* text, uint32_t len, int32_t code_page,
                                          uint64_t* bytes) {
    return utf8_side(UtfToLocal_ex, text, len, code_page, bytes, nullptr);
}

int32_t zv_get_local_to_utf16_byte_num(const char* text, uint32_t len, int32_t code_page,
                                       uint64_t* bytes) {
    return with_cp(LocalToUtf16, text, len, code_page, bytes, nullptr);
}

int32_t zv_get_utf16_to_local_byte_num(const char* text, uint32_t len, int32_t code_page,
                                       uint64_t* bytes) {
    // Towards UTF-8 the widths are arithmetic: counted without converting.  A text it refuses
    // is counted again by the converter, for the bytes before the refusal.
    uint64_t n = 0;
    if (code_page == PG_UTF8 && utf16_utf8_len(text, len, &n) == CHARSET_CVT_OK) {
        if (bytes) *bytes = n;
        return CHARSET_CVT_OK;
    }
    return with_cp(Utf16ToLocal, text, len, code_page, bytes, nullptr);
}

int32_t zv_get_gbk_to_gb18030_byte_num(const char* text, uint32_t len, uint64_t* bytes) {
    return count_output(text, len, GbkToGb18030, bytes, nullptr);
}

int32_t zv_get_gbk_to_gb18030_byte_num_ex(const char* text, uint32_t len, uint64_t* bytes) {
    return count_output(text, len, GbkToGb18030_ex, bytes, nullptr);
}

int32_t zv_get_gb18030_to_gbk_byte_num(const char* text, uint32_t len, uint64_t* bytes) {
    return count_output(text, len, Gb18030ToGbk, bytes, nullptr);
}

int32_t zv_get_gb18030_to_gbk_byte_num_ex(const char* text, uint32_t len, uint64_t* bytes) {
    return count_output(text, len, Gb18030ToGbk_ex, bytes, nullptr);
}

}  // extern "C"
