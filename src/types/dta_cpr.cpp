// Value compression (see dta_cpr.h).
//
// The readers never trust what they read: a packed text is read only up
// to its count and written only up to its capacity, a word code must name
// a dictionary entry, a bitmap's form must have the length its type says
// and every bit number must lie inside the bitmap.
#include "types/dta_cpr.h"

#include <cmath>
#include <cstring>

#include "calc/date_packed.h"
#include "calc/dec_value.h"
#include "cpr/cpr.h"
#include "mem/heap.h"
#include "types/dta_err.h"

dta_cpr_word* dta_cpr_words_array[DTA_CPR_CODES_N];
hash_table* dta_cpr_words_hash;

namespace {

// ---------------------------------------------------------------- 6-bit text

// Appends codes of 6 (or 8) bits, least significant bit first.
struct BitWriter {
    uint8_t* dst;
    uint32_t pos = 0; // bytes flushed
    uint64_t acc = 0;
    uint32_t n = 0;   // bits in acc

    void put(uint32_t v, uint32_t bits)
    {
        acc |= uint64_t{v} << n;
        n += bits;
        while (n >= 8) {
            dst[pos++] = static_cast<uint8_t>(acc);
            acc >>= 8;
            n -= 8;
        }
    }
    uint32_t finish()
    {
        if (n > 0)
            dst[pos++] = static_cast<uint8_t>(acc); // spare high bits are 0
        return pos;
    }
};

struct BitReader {
    const uint8_t* src;
    uint64_t total; // bits
    uint64_t at = 0;

    bool has(uint32_t bits) const { return total - at >= bits; }
    // bits (at most 8) that has() found there; the second byte is read
    // only when some of them lie in it.
    uint32_t get(uint32_t bits)
    {
        const uint64_t byte = at / 8;
        const uint32_t shift = at % 8;
        uint32_t w = src[byte];
        if (shift + bits > 8)
            w |= uint32_t{src[byte + 1]} << 8;
        at += bits;
        return (w >> shift) & ((1u << bits) - 1);
    }
};

void put_char(BitWriter& w, uint8_t c)
{
    if (c == ' ')
        w.put(1, 6);
    else if (c >= '0' && c <= '9')
        w.put(c - 46u, 6);
    else if (c >= 'A' && c <= 'Z')
        w.put(c - 53u, 6);
    else if (c >= 'a' && c <= 'z')
        w.put(c - 59u, 6);
    else if (c >= 33 && c <= 47)
        w.put(uint32_t{c - 32u} << 6, 12);
    else if (c >= 58 && c <= 64)
        w.put(uint32_t{c - 42u} << 6, 12);
    else if (c >= 91 && c <= 96)
        w.put(uint32_t{c - 68u} << 6, 12);
    else if (c >= 123 && c <= 126)
        w.put(uint32_t{c - 94u} << 6, 12);
    else if (c >= 1 && c <= 31)
        w.put(uint32_t{c + 32u} << 6, 12);
    else
        w.put(uint32_t{c} << 12, 20); // 0 and 127 to 255: two 0 codes, then the byte
}

// The character of a second code (after a 0 code), or -1 for 0 (a byte follows).
int32_t escaped_char(uint32_t code)
{
    if (code == 0)
        return -1;
    if (code <= 15)
        return static_cast<int32_t>(code + 32);
    if (code <= 22)
        return static_cast<int32_t>(code + 42);
    if (code <= 28)
        return static_cast<int32_t>(code + 68);
    if (code <= 32)
        return static_cast<int32_t>(code + 94);
    return static_cast<int32_t>(code - 32);
}

// A bounded output of text bytes.
struct Out {
    uint8_t* dst;
    uint32_t cap;
    uint32_t n = 0;

    bool put(uint8_t c)
    {
        if (n >= cap)
            return false;
        dst[n++] = c;
        return true;
    }
    bool put(const char* s, uint32_t len, uint32_t caps)
    {
        if (len > cap - n)
            return false;
        for (uint32_t i = 0; i < len; i++) {
            uint8_t c = static_cast<uint8_t>(s[i]);
            // ASCII upper case, whatever the process's locale.
            if ((caps == 1 || (caps >= 2 && i == 0)) && c >= 'a' && c <= 'z')
                c = static_cast<uint8_t>(c - 32);
            dst[n++] = c;
        }
        return true;
    }
};

int32_t read_6bit(const uint8_t* src, uint16_t count, Out& out)
{
    BitReader r{src, uint64_t{count} * 8};
    while (r.has(6)) {
        const uint32_t code = r.get(6);
        if (code != 0) {
            if (!out.put(static_cast<uint8_t>(bit_tbl[code])))
                return DTA_EC_STR_TRUNC;
            continue;
        }
        if (!r.has(6))
            break; // the spare bits of the last byte
        const int32_t c = escaped_char(r.get(6));
        if (c < 0) {
            if (!r.has(8))
                break;
            if (!out.put(static_cast<uint8_t>(r.get(8))))
                return DTA_EC_STR_TRUNC;
        } else if (!out.put(static_cast<uint8_t>(c))) {
            return DTA_EC_STR_TRUNC;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- the word form

int32_t read_words(const uint8_t* src, uint16_t count, Out& out)
{
    uint32_t i = 0;
    while (i < count) {
        const uint8_t b = src[i++];
        if (b < DTA_CPR_FLAG_MIN || i == count) {
            if (!out.put(b))
                return DTA_EC_STR_TRUNC;
            continue;
        }
        if (src[i] == 0) { // a high byte standing for itself
            i++;
            if (!out.put(b))
                return DTA_EC_STR_TRUNC;
            continue;
        }
        uint8_t flag = b;
        while (i < count) {
            const uint8_t c = src[i++];
            if (c == 0)
                break; // back to plain bytes (or the end)
            if (c >= DTA_CPR_FLAG_MIN) {
                flag = c;
                continue;
            }
            uint32_t code = c;
            if ((flag & 8) == 0) {
                if (i == count)
                    return DTA_EC_CVT_FAIL; // a two-byte code cut short
                code = code << 8 | src[i++];
            }
            const dta_cpr_word* w = code < DTA_CPR_CODES_N ? dta_cpr_words_array[code] : nullptr;
            if (w == nullptr)
                return DTA_EC_CVT_FAIL;
            if (!out.put(w->word, w->len, flag & 3u))
                return DTA_EC_STR_TRUNC;
            if ((flag & 4) != 0 && !out.put(' '))
                return DTA_EC_STR_TRUNC;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- the dictionary

constexpr int32_t kFirstCode = 1;
constexpr int32_t kLastOneByteCode = 239;
constexpr int32_t kFirstTwoByteCode = 256;

// The next code to give; it starts again with every build, so that a
// rebuilt dictionary reads what the earlier one read.
int32_t g_next_code = kFirstCode;
mem_heap* g_heap;

// Calls add(text) for the 597 words in dictionary order.
template <typename Add> bool each_word(Add add)
{
    for (const char* w : dta_cpr_tpch_strs)
        if (!add(w))
            return false;
    return true;
}

uint32_t ascii_upper(uint8_t c)
{
    return c >= 'a' && c <= 'z' ? c - 32u : c;
}

uint32_t word_fold(const char* s, uint32_t len)
{
    uint32_t f = 0;
    for (uint32_t i = 0; i < len && i < 4; i++)
        f = i == 0 ? ascii_upper(static_cast<uint8_t>(s[0])) : (f << 8) + ascii_upper(static_cast<uint8_t>(s[i]));
    return f;
}

bool bit_is_set(const uint8_t* bitmap, uint32_t n)
{
    return (bitmap[n / 8] >> (7 - n % 8) & 1) != 0;
}

void set_bit(uint8_t* bitmap, uint32_t n)
{
    bitmap[n / 8] = static_cast<uint8_t>(bitmap[n / 8] | 1u << (7 - n % 8));
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- text

uint8_t* dta_compress(const uint8_t* text, uint16_t len, uint8_t* dst, uint16_t* out_len, uint8_t* mode)
{
    BitWriter w{dst};
    for (uint32_t i = 0; i < len; i++)
        put_char(w, text[i]);
    // A packed form longer than 65,535 bytes (texts from 26,215 bytes of
    // escaped characters) reports 65,535: never shorter than the text, so
    // no writer keeps it, where a wrapped length would look short.
    const uint32_t n = w.finish();
    *out_len = static_cast<uint16_t>(n > UINT16_MAX ? UINT16_MAX : n);
    *mode = DTA_CPR_MODE_6BIT;
    return dst;
}

int32_t dta_decompress_cap(const uint8_t* src, uint16_t count, uint8_t* dst, uint32_t cap, uint16_t* out_len,
                           int32_t mode)
{
    Out out{dst, cap > UINT16_MAX ? UINT16_MAX : cap};
    const int32_t rc = mode == DTA_CPR_MODE_6BIT ? read_6bit(src, count, out) : read_words(src, count, out);
    *out_len = static_cast<uint16_t>(out.n);
    return rc;
}

int32_t dta_decompress(const uint8_t* src, uint16_t count, uint8_t* dst, uint16_t* out_len, int32_t mode)
{
    return dta_decompress_cap(src, count, dst, mode == DTA_CPR_MODE_6BIT ? DTA_CPR_6BIT_TEXT_MAX(count) : UINT16_MAX,
                              out_len, mode);
}

// ---------------------------------------------------------------- DOUBLE

int32_t dta_compress_float(double v, uint8_t* dst, uint16_t* out_len)
{
    *out_len = DTA_CPR_FLOAT_MAX_LEN;
    // Only forms that read back as exactly v: a stored value must not change
    // by being compressed (-0 would come back as 0, and a hundredths count
    // that v * 100 rounds to may stand for a neighbour of v).
    if (!(v >= 0) || std::signbit(v))
        return 0;
    if (v <= 127 && v == std::floor(v)) {
        dst[0] = static_cast<uint8_t>(v);
        *out_len = 1;
        return 1;
    }
    const double h = v * 100;
    if (h >= 16777216.0 || h != std::floor(h) || h / 100 != v)
        return 0;
    const auto n = static_cast<uint32_t>(h);
    if (n <= 127) {
        dst[0] = static_cast<uint8_t>(0x80 | n);
        *out_len = 1;
        return 1;
    }
    dst[0] = static_cast<uint8_t>(n);
    dst[1] = static_cast<uint8_t>(n >> 8);
    dst[2] = static_cast<uint8_t>(n >> 16);
    *out_len = 3;
    return 2;
}

void dta_decompress_float(const uint8_t* src, double* out, int32_t mode)
{
    if (mode == 1) {
        *out = (src[0] & 0x80) != 0 ? (src[0] & 0x7F) / 100.0 : src[0];
        return;
    }
    const uint32_t n = src[0] | uint32_t{src[1]} << 8 | uint32_t{src[2]} << 16;
    *out = n / 100.0;
}

// ---------------------------------------------------------------- DATE

int32_t dta_compress_date(const uint8_t* date, uint8_t* dst)
{
    int32_t y = 0, m = 0, d = 0;
    zv_date_decode(date, &y, &m, &d);
    if (y < 1970 || y > 2097)
        return 0;
    dst[0] = static_cast<uint8_t>((y - 1970) | (date[1] & 0x80)); // bit 15: the lowest month bit
    dst[1] = date[2];
    return 1;
}

void dta_decompress_date(const uint8_t* src, uint8_t* dst)
{
    const uint32_t y = (src[0] & 0x7Fu) + 1970;
    dst[0] = static_cast<uint8_t>(y);
    dst[1] = static_cast<uint8_t>((y >> 8) | (src[0] & 0x80u));
    dst[2] = src[1];
}

// ---------------------------------------------------------------- binaries

int32_t dta_compress_binary_normal(const uint8_t* src, uint32_t len, uint8_t* dst, uint16_t* out_len)
{
    uint32_t n = len;
    if (len == 0 || cpr_compress(dst, &n, src, len) != 0 || n > UINT16_MAX)
        return 0;
    *out_len = static_cast<uint16_t>(n);
    return 1;
}

int32_t dta_compress_binary(const uint8_t* src, uint32_t len, uint8_t* dst, uint16_t* out_len, int32_t bitmap)
{
    if (bitmap == 0)
        return dta_compress_binary_normal(src, len, dst, out_len);
    uint32_t n = 0;
    dta_compress_join_bitmap(src, len, dst, &n);
    if (n > UINT16_MAX)
        return 0;
    *out_len = static_cast<uint16_t>(n);
    return 1;
}

int32_t dta_decompress_binary_normal(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t cap,
                                     uint32_t* out_len)
{
    // Up to the caller's capacity: a value compressed from any length must
    // read back whole.
    uint32_t n = cap;
    const int32_t rc = cpr_uncompress(dst, &n, src, len);
    *out_len = rc == 0 ? n : 0;
    return rc;
}

int32_t dta_decompress_binary(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t cap, uint32_t* out_len,
                              int32_t mode)
{
    if (mode != 1) {
        *out_len = 0;
        return 0;
    }
    return dta_decompress_binary_normal(src, len, dst, cap, out_len);
}

// ---------------------------------------------------------------- join bitmaps

int32_t dta_compress_join_bitmap(const uint8_t* src, uint32_t len, uint8_t* dst, uint32_t* out_len)
{
    if (len != DTA_JOIN_BITMAP_LEN) {
        dst[0] = DTA_JOIN_LIST;
        if (len > 0)
            memcpy(dst + 1, src, len);
        *out_len = len + 1;
        return 0;
    }
    uint16_t n = 0;
    if (dta_compress_binary_normal(src, len, dst + 1, &n) != 0) {
        dst[0] = DTA_JOIN_ZLIB;
        *out_len = n + 1u;
        return 0;
    }
    dst[0] = DTA_JOIN_RAW;
    memcpy(dst + 1, src, len);
    *out_len = len + 1;
    return 0;
}

const uint8_t* dta_decompress_join_bitmap(const uint8_t* form, uint32_t len, uint8_t* dst, uint32_t* out_len)
{
    if (len == 0)
        return nullptr;
    const uint32_t rest = len - 1;
    switch (form[0]) {
    case DTA_JOIN_RAW:
        if (rest != DTA_JOIN_BITMAP_LEN)
            return nullptr;
        *out_len = rest;
        return form + 1;
    case DTA_JOIN_ZLIB: {
        uint32_t n = 0;
        if (dta_decompress_binary_normal(form + 1, rest, dst, DTA_JOIN_BITMAP_LEN, &n) != 0 ||
            n != DTA_JOIN_BITMAP_LEN)
            return nullptr;
        *out_len = n;
        return dst;
    }
    case DTA_JOIN_LIST: {
        if (rest % 2 != 0)
            return nullptr;
        memset(dst, 0, DTA_JOIN_BITMAP_LEN);
        for (uint32_t i = 0; i < rest; i += 2) {
            uint16_t bit;
            memcpy(&bit, form + 1 + i, 2);
            // A bit number past the map would write past it.
            if (bit >= DTA_JOIN_BITMAP_BITS)
                return nullptr;
            set_bit(dst, bit);
        }
        *out_len = DTA_JOIN_BITMAP_LEN;
        return dst;
    }
    default:
        return nullptr;
    }
}

int32_t dta_bitmap_info_set_nth_bit_in_str(uint8_t* bitmap, uint32_t n)
{
    if (n >= DTA_JOIN_BITMAP_BITS)
        return DTA_EC_INTERNAL;
    if (bit_is_set(bitmap, n))
        return DTA_EC_BIT_SET;
    set_bit(bitmap, n);
    return 0;
}

void dta_join_bitmap_set_compress_type(uint8_t* form, uint8_t type)
{
    form[0] = type;
}

void dta_join_bitmap_get_compress_type(const uint8_t* form, uint8_t* type)
{
    *type = form[0];
}

// ---------------------------------------------------------------- decimals

int32_t dta_compress_dec(void)
{
    return 0;
}

int32_t dta_decompress_dec(uint8_t head, uint16_t n, const uint8_t* kept, uint16_t k, uint8_t* dst,
                           uint16_t* out_len)
{
    const uint32_t len = (uint32_t{n} + 3) / 2;
    if (len > XDEC_REC_MAX || uint32_t{k} + 1 > len)
        return DTA_EC_INTERNAL;
    dst[0] = head;
    memset(dst + 1, 0, len - 1 - k);
    if (k > 0)
        memcpy(dst + len - k, kept, k);
    *out_len = static_cast<uint16_t>(len);
    return 0;
}

// ---------------------------------------------------------------- the dictionary

void dta_cpr_words_free(exec_env* env)
{
    if (g_heap != nullptr)
        mem_heap_free(env, g_heap);
    g_heap = nullptr;
    dta_cpr_words_hash = nullptr;
    memset(dta_cpr_words_array, 0, sizeof dta_cpr_words_array);
    g_next_code = kFirstCode;
}

int32_t dta_cpr_words_create(exec_env* env, int32_t hash_cells)
{
    if (hash_cells < 1)
        return DTA_EC_INTERNAL;
    dta_cpr_words_free(env);
    mem_heap* heap = mem_heap_create_low(env, nullptr, nullptr, 32768, nullptr, __FILE__, __LINE__, 0);
    if (heap == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    auto* entries = static_cast<dta_cpr_word*>(
        mem_heap_alloc_low(env, heap, DTA_CPR_WORDS_N * sizeof(dta_cpr_word), 0, __FILE__, __LINE__));
    hash_table* t = entries == nullptr ? nullptr : hash_create_in_heap_without_prime(env, heap, hash_cells);
    if (t == nullptr) {
        mem_heap_free(env, heap);
        return DTA_EC_OUT_OF_MEMORY;
    }
    uint32_t i = 0;
    const bool ok = each_word([&](const char* w) {
        const auto len = static_cast<uint32_t>(strlen(w));
        char* text = mem_heap_strdup(env, heap, w);
        if (text == nullptr || i >= DTA_CPR_WORDS_N)
            return false;
        dta_cpr_word* e = &entries[i++];
        e->word = text;
        e->len = static_cast<uint16_t>(len);
        e->code = g_next_code;
        g_next_code = g_next_code == kLastOneByteCode ? kFirstTwoByteCode : g_next_code + 1;
        hash_cell* cell = &t->cells[hash_fold_cell(word_fold(w, len), t->n_cells)];
        e->next = static_cast<dta_cpr_word*>(cell->head);
        cell->head = e;
        dta_cpr_words_array[e->code] = e;
        return true;
    });
    if (!ok || i != DTA_CPR_WORDS_N) {
        g_heap = heap;
        dta_cpr_words_free(env);
        return DTA_EC_OUT_OF_MEMORY;
    }
    g_heap = heap;
    dta_cpr_words_hash = t;
    return 0;
}

} // extern "C"
