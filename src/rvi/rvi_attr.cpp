// Values into and out of the attribute calls.

#include "rvi/rvi_attr.h"

#include "text/charset.h"
#include "util/str.h"

#include <string.h>

// The range test runs before the cast, so 4294967302 is refused instead of being cut to 6 and
// looked up as that encoding.
bool rvi::attr::narrow_code_page(int64_t v)
{
    return v != PG_UTF16 && v >= INT32_MIN && v <= INT32_MAX && pg_check_encoding(static_cast<int32_t>(v)) != 0;
}

extern "C" {

// Returns 1 with *p and *n set, or 0 with both untouched. Nothing is copied: *p points into the
// caller's text, or at "" for null with length 0.
int32_t rvi_attr_take_text(rpointer value, srint4 len, size_t max, const char** p, size_t* n)
{
    const auto* text = static_cast<const char*>(value);
    size_t got = 0;
    if (len == RVSQL_NTS) {
        if (text == nullptr)
            return 0;
        // Never read further than one byte past what may be taken.
        got = strnlen(text, max + 1);
    } else if (len < 0 || (text == nullptr && len != 0)) {
        return 0;
    } else if (text != nullptr && !rvi::util::terminated_len(text, static_cast<size_t>(len), 1, &got)) {
        return 0; // a zero byte with text behind it: the kept text would be cut there
    }
    // An RVSQL_NTS text that is too long arrives here as max + 1.
    if (got > max)
        return 0;
    *p = text != nullptr ? text : "";
    *n = got;
    return 1;
}

// Needs cap of at least 1, and p outside the slot, which is wiped first so that no tail of a
// longer old value stays.
void rvi_attr_put_slot(char* slot, size_t cap, const char* p, size_t n)
{
    explicit_bzero(slot, cap);
    if (n >= cap)
        n = cap - 1;
    memcpy(slot, p, n);
    slot[n] = '\0';
}

int32_t rvi_attr_out_num(rpointer out, int64_t v, int32_t width, srint4* len)
{
    if (out == nullptr)
        return RVI_ERR_DATA_BUFFER;
    if (width == 2) {
        const auto w = static_cast<int16_t>(v);
        // memcpy, because out may be unaligned.
        memcpy(out, &w, sizeof w);
    } else if (width == 4) {
        const auto w = static_cast<int32_t>(v);
        memcpy(out, &w, sizeof w);
    } else {
        // Any width but 2 or 4 stores 8 bytes.
        memcpy(out, &v, sizeof v);
        width = 8;
    }
    if (len != nullptr)
        *len = width;
    return 0;
}

int32_t rvi_attr_out_text(const char* text, rpointer out, srint4 buf_len, srint4* len)
{
    if (out == nullptr || buf_len <= 0)
        return RVI_ERR_DATA_BUFFER;
    const size_t n = strlen(text);
    auto* dst = static_cast<char*>(out);
    int32_t rc = 0;
    size_t put = n;
    // The zero byte needs room too: "abcd" with buf_len 4 stores "abc", sets *len to 4 and returns
    // the warning.
    if (n >= static_cast<size_t>(buf_len)) {
        put = static_cast<size_t>(buf_len) - 1;
        rc = RVI_WARN_STRING_TRUNCATE;
    }
    memcpy(dst, text, put);
    dst[put] = '\0';
    if (len != nullptr)
        *len = static_cast<srint4>(n);
    return rc;
}

} // extern "C"
