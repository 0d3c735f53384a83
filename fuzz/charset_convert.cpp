// Feeds random bytes to every converter and code page.  Byte 0 picks the
// converter and code page, byte 1 the destination capacity; the rest is the
// text.  Checks: no access outside the buffers (ASan: the destination is a
// heap block of exactly the capacity), results from the documented set,
// offsets within bounds, progress on every 101, piecewise conversion
// equal to the one-shot result, and the character walk equal to the walk one
// character at a time.
#include "text/charset.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using CpFn = int32_t (*)(const char*, uint32_t, int32_t, char*, uint32_t, uint32_t*, uint32_t*,
                         uint32_t*);
using PairFn = int32_t (*)(const char*, uint32_t, char*, uint32_t, uint32_t*, uint32_t*, uint32_t*);

struct Conv {
    CpFn cp_fn;
    PairFn pair_fn;
    bool lenient;
};

const Conv kConvs[] = {
    {LocalToUtf, nullptr, false},   {LocalToUtf_ex, nullptr, true},
    {UtfToLocal, nullptr, false},   {UtfToLocal_ex, nullptr, true},
    {nullptr, GbkToGb18030, false}, {nullptr, GbkToGb18030_ex, true},
    {nullptr, Gb18030ToGbk, false}, {nullptr, Gb18030ToGbk_ex, true},
};

void check(bool ok) {
    if (!ok) abort();
}

struct Out {
    int32_t rc;
    uint32_t chars, consumed, written;
    std::string text;
};

Out call(const Conv& c, int32_t cp, const char* s, uint32_t n, uint32_t cap) {
    std::unique_ptr<char[]> dst(new char[cap ? cap : 1]);
    Out o{};
    o.rc = c.cp_fn ? c.cp_fn(s, n, cp, dst.get(), cap, &o.chars, &o.consumed, &o.written)
                   : c.pair_fn(s, n, dst.get(), cap, &o.chars, &o.consumed, &o.written);
    check(o.rc == 0 || o.rc == 101 || o.rc == -6819 || o.rc == -2011);
    check(o.consumed <= n && o.written <= cap && o.chars <= o.consumed);
    if (o.rc == 101) check(o.consumed < n);
    o.text.assign(dst.get(), o.written);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Conv& conv = kConvs[data[0] % 8];
    const int32_t cp = static_cast<int32_t>((data[0] >> 3) % 14);  // 0..13 covers unknown ids
    const uint32_t cap = 4 + data[1] % 32;
    const char* s = reinterpret_cast<const char*>(data + 2);
    const uint32_t n = static_cast<uint32_t>(size - 2);

    Out whole = call(conv, cp, s, n, n * 4 + 8);
    check(whole.rc != 101);
    if (whole.rc == 0 && conv.pair_fn == nullptr && cp >= PG_GBK && cp <= PG_ISO_8859_11)
        check(whole.consumed == n || (conv.lenient && n - whole.consumed < 4));

    // The same text through a small destination, resuming at the offsets.
    std::string pieces;
    uint32_t pos = 0;
    for (;;) {
        Out o = call(conv, cp, s + pos, n - pos, cap);
        pieces += o.text;
        pos += o.consumed;
        if (o.rc != 101) {
            check(o.rc == whole.rc);
            break;
        }
        check(o.consumed > 0);  // a character is at most 4 bytes: progress
    }
    check(pos == whole.consumed);
    check(pieces == whole.text);

    // The counters on the same bytes.
    uint32_t chars = 0, bytes = 0;
    int32_t rc = zv_get_valid_chars(s, n, cp, &chars, &bytes);
    check((rc == 0 && bytes == n) || (rc == -6819 && bytes < n));
    std::unique_ptr<uint32_t[]> vals(new uint32_t[n ? n : 1]);
    uint32_t count = 0;
    rc = zv_get_char_unicode_vals(s, n, cp, vals.get(), &count);
    check(count <= n);
    for (uint32_t k = 0; k < count; ++k) check(vals[k] <= 0x10FFFF);
    if (n >= 2) check(encoding_mblen(cp, s, 0) <= 6);

    // The walk that takes words where it can against one encoding_mblen a character, over
    // the whole text and to a character limit.
    for (const uint64_t max : {UINT64_MAX, static_cast<uint64_t>(data[1] % 64)}) {
        uint64_t walked = 0, walked_bytes = 0;
        const int32_t cut = zv_walk_chars(s, n, cp, max, &walked, &walked_bytes);
        uint64_t k = 0, i = 0;
        bool ref_cut = false;
        while (i < n && k < max) {
            const char two[2] = {s[i], i + 1 < n ? s[i + 1] : '\0'};
            const int32_t w = encoding_mblen(cp, two, 0);
            const uint64_t width = w < 1 ? 1 : static_cast<uint64_t>(w);
            if (width > n - i) {
                ref_cut = true;
                break;
            }
            i += width;
            ++k;
        }
        check(cut == (ref_cut ? 1 : 0) && walked == k && walked_bytes == i);
    }
    return 0;
}
