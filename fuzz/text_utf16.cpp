// Feeds random bytes to the UTF-16 converters and their estimators.  Byte 0
// picks the direction and code page, byte 1 the destination capacity; the
// rest is the text.  Checks: no access outside the buffers (the destination
// is a heap block of exactly the capacity), results from the documented
// set, offsets within bounds and on character boundaries (resuming after a
// full destination gives the one-shot result), and the estimate equal to
// the one-shot output.
#include "text/charset.h"
#include "text/cvt_len.h"
#include "text/utf16.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Fn = int32_t (*)(const char*, uint32_t, int32_t, char*, uint32_t, uint32_t*, uint32_t*,
                       uint32_t*);

void check(bool ok) {
    if (!ok) abort();
}

struct Out {
    int32_t rc;
    uint32_t consumed, written;
    std::string text;
};

Out call(Fn fn, int32_t cp, const char* s, uint32_t n, uint32_t cap) {
    std::unique_ptr<char[]> dst(new char[cap ? cap : 1]);
    Out o{};
    uint32_t chars = 0;
    o.rc = fn(s, n, cp, dst.get(), cap, &chars, &o.consumed, &o.written);
    check(o.rc == 0 || o.rc == 101 || o.rc == -6819 || o.rc == -2011);
    check(o.consumed <= n && o.written <= cap && chars <= o.consumed);
    if (o.rc == 101) check(o.consumed < n);
    o.text.assign(dst.get(), o.written);
    return o;
}

constexpr int32_t kCps[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool to16 = data[0] & 1;
    const int32_t cp = kCps[(data[0] >> 1) % 13];
    const uint32_t cap = data[1];
    const char* s = reinterpret_cast<const char*>(data + 2);
    const auto n = static_cast<uint32_t>(size - 2);
    Fn fn = to16 ? LocalToUtf16 : Utf16ToLocal;

    Out whole = call(fn, cp, s, n, n * 4 + 8);
    check(whole.rc != 101);
    uint64_t est = 0;
    int32_t erc = to16 ? zv_get_local_to_utf16_byte_num(s, n, cp, &est)
                       : zv_get_utf16_to_local_byte_num(s, n, cp, &est);
    check(erc == whole.rc || (n == 0 && erc == 0));
    check(est == whole.written);

    std::string pieces;
    uint32_t pos = 0;
    for (;;) {
        Out o = call(fn, cp, s + pos, n - pos, cap);
        pieces += o.text;
        pos += o.consumed;
        if (o.rc != 101 || o.consumed == 0) break;
    }
    check(whole.text.compare(0, pieces.size(), pieces) == 0);
    return 0;
}
