// Wide-character calls: the diagnostic routines they share and the conversions between
// UTF-16 and the local code pages (api/wide.h).

#include "api/wide.h"

#include "api/handle.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_env.h"
#include "rvi/rvi_hhead.h"
#include "stmt/desc.h"
#include "stmt/desc_field.h"
#include "stmt/lob_lctr.h"
#include "stmt/obj_desc.h"
#include "stmt/stmt.h"
#include "text/charset.h"
#include "text/cvt_len.h"
#include "text/utf16.h"
#include "util/str.h"

#include <string.h>

namespace {

constexpr int32_t kUnsupported = -2011; // the converters' answer for a code page they lack

// The connection a handle of kind 2 to 5 belongs to; null for a bad handle or another kind.
rvi_con* con_of(int32_t kind, void* handle)
{
    // The range test comes first, so the magic check and the casts below see only kinds 2 to 5,
    // and the switch default can only be a LOB locator.
    if (kind < RVSQL_HANDLE_DBC || kind > RVSQL_HANDLE_LOB_LOCATOR || hhead_magic_valid(handle, kind) == 0)
        return nullptr;
    switch (kind) {
    case RVSQL_HANDLE_DBC:
        return static_cast<rvi_con*>(handle);
    case RVSQL_HANDLE_STMT:
        return static_cast<rvi_stmt*>(handle)->con;
    case RVSQL_HANDLE_DESC:
        return rvi_desc_con(static_cast<rvi_desc*>(handle));
    default:
        return static_cast<rvi_lob_lctr*>(handle)->con;
    }
}

// Bytes are compared as unsigned because plain char may be signed, where a byte such as 0xE9 would
// be negative and pass as ASCII. An empty text counts as ASCII.
bool narrow_ascii(const char* p, uint32_t len)
{
    for (uint32_t i = 0; i < len; ++i)
        if (static_cast<uint8_t>(p[i]) >= 0x80)
            return false;
    return true;
}

} // namespace

extern "C" {

int32_t rvi_clear_diag_info(int32_t kind, void* handle)
{
    // The range is tested on the full 32 bits, before the cast to int16_t below: a kind of 65537
    // would otherwise be cut to 1 and pass for an environment.
    if (kind < RVSQL_HANDLE_ENV || kind > RVSQL_HANDLE_LOB_LOCATOR)
        return RVSQL_INVALID_HANDLE;
    rvi_diag* area = rvi_hndl_get_diag(static_cast<int16_t>(kind), handle);
    if (area == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(area);
    return 0;
}

void rvi_add_diag_info(int32_t kind, void* handle, int32_t code)
{
    if (kind < RVSQL_HANDLE_ENV || kind > RVSQL_HANDLE_LOB_LOCATOR)
        return;
    rvi_diag* area = rvi_hndl_get_diag(static_cast<int16_t>(kind), handle);
    if (area == nullptr)
        return;
    // These zeros stay when con_of finds no connection; the record is still added, with language 0
    // and code page 0.
    int32_t lang = 0, code_page = 0;
    if (kind == RVSQL_HANDLE_ENV) {
        lang = static_cast<rvi_env*>(handle)->lang_id;
        code_page = static_cast<rvi_env*>(handle)->local_code;
    } else if (const rvi_con* con = con_of(kind, handle)) {
        lang = con->cnvt.lang;
        code_page = con->cnvt.client_code;
    }
    rvi_diag_add_rec(area, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, lang, code_page);
}

int32_t rvi_get_local_coding(int32_t kind, void* handle)
{
    if (kind == RVSQL_HANDLE_ENV)
        return hhead_magic_valid(handle, kind) != 0 ? static_cast<rvi_env*>(handle)->local_code : 0;
    // Object descriptors lie outside the range con_of accepts, so their connection is found here
    // through the owner pointers.
    if (kind == RVSQL_HANDLE_OBJDESC) {
        if (hhead_magic_valid(handle, kind) == 0)
            return 0;
        const auto* d = static_cast<const obj_desc*>(handle);
        // A child's owner is its top-level descriptor, whose owner is the connection.
        const void* owner =
            d->child != 0 && d->owner != nullptr ? static_cast<const obj_desc*>(d->owner)->owner : d->owner;
        return owner != nullptr ? static_cast<const rvi_con*>(owner)->cnvt.client_code : 0;
    }
    const rvi_con* con = con_of(kind, handle);
    return con != nullptr ? con->cnvt.client_code : 0;
}

} // extern "C"

namespace rvi::wide {

bool input_len(const void* text, int64_t len, uint32_t* bytes)
{
    // With -3 the text must be readable up to its zero unit, since nothing else ends the scan
    // short of the 32-bit limit. Units are copied out with memcpy because the caller's pointer
    // need not be aligned to two bytes.
    if (len == RVSQL_NTS) {
        const auto* p = static_cast<const uint8_t*>(text);
        uint64_t n = 0;
        for (;; n += 2) {
            uint16_t u;
            memcpy(&u, p + n, 2);
            if (u == 0)
                break;
            // Keeps the count within 32 bits: n is even, so the longest text accepted is
            // 4294967294 bytes, and a non-zero unit at that offset is refused.
            if (n >= UINT32_MAX - 2)
                return false;
        }
        *bytes = static_cast<uint32_t>(n);
        return true;
    }
    if (len < 0 || len > static_cast<int64_t>(UINT32_MAX))
        return false;
    // The narrow calls take terminated text: a zero unit with text behind it would cut the
    // statement or name there, so it is refused; zero units that only end the text are dropped.
    size_t whole = 0;
    // A length of 0 skips the call and gives 0 bytes, so text is not read and may then be null.
    if (len > 0 && !rvi::util::terminated_len(text, static_cast<size_t>(len), 2, &whole))
        return false;
    *bytes = static_cast<uint32_t>(whole);
    return true;
}

// The wipe must precede the free, because p_ may point into the heap block. Unlike a plain memset,
// explicit_bzero is not dropped by the compiler as a dead store.
Narrow::~Narrow()
{
    // Passwords and PINs pass through here.
    explicit_bzero(p_, n_);
    if (heap_ != nullptr)
        ri_free(&rvi_mem_mgmt, heap_);
}

// Measures the converted text first, then converts it into a buffer known to be large enough.
// Meant for one call per object, since heap_ is set without freeing an earlier block.
int32_t Narrow::take(const void* text, uint32_t bytes, int32_t code_page, uint32_t max)
{
    const char* src = static_cast<const char*>(text);
    uint64_t need = 0;
    if (zv_utf16_whole_to_local_len(src, bytes, code_page, &need) != 0)
        return RVI_ERR_PARAMETER_VALUE;
    if (max != 0 && need > max)
        return RVI_ERR_PARAMETER_VALUE;
    // 1024 converted bytes still fit local_ with their zero byte; 1025 go to a heap block of 1026.
    if (need > kLocalCap) {
        if (need >= UINT32_MAX)
            return RVI_ERR_PARAMETER_VALUE;
        heap_ = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, need + 1, __FILE__, __LINE__));
        if (heap_ == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        p_ = heap_;
    }
    if (zv_utf16_whole_to_local(src, bytes, code_page, p_, static_cast<uint32_t>(need), &n_) != 0)
        return RVI_ERR_PARAMETER_VALUE;
    p_[n_] = '\0';
    return 0;
}

Out::~Out()
{
    if (heap_ != nullptr)
        ri_free(&rvi_mem_mgmt, heap_);
}

bool Out::reserve(uint64_t n)
{
    if (n <= cap_)
        return true;
    if (n > UINT32_MAX)
        return false;
    // The new block is obtained before the old one is released, so a failure leaves the present
    // buffer and cap_ usable.
    char* p = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, n, __FILE__, __LINE__));
    if (p == nullptr)
        return false;
    if (heap_ != nullptr)
        ri_free(&rvi_mem_mgmt, heap_);
    heap_ = p;
    p_ = p;
    p_[0] = '\0';
    cap_ = static_cast<uint32_t>(n);
    return true;
}

int32_t wide_count(const char* text, uint32_t len, int32_t code_page, uint64_t* bytes)
{
    const int32_t rc = zv_get_local_to_utf16_byte_num(text, len, code_page, bytes);
    if (rc == 0)
        return 0;
    // Each ASCII byte becomes one two-byte unit, so 5 bytes count as 10; the 64-bit factor keeps a
    // long text from wrapping.
    if (rc == kUnsupported && narrow_ascii(text, len)) {
        *bytes = 2ull * len;
        return 0;
    }
    return RVI_ERR_PARAMETER_VALUE;
}

int32_t to_wide(const char* text, uint32_t len, int32_t code_page, void* buf, int64_t buf_len,
                uint64_t* written)
{
    auto* dst = static_cast<char*>(buf);
    // Leaves two bytes for the terminator and rounds down to whole units: a buffer of 11 bytes
    // gives 8 for text. A buf_len below 2 would turn into a huge unsigned room, hence the caller's
    // duty to pass more.
    const uint64_t room = static_cast<uint64_t>(buf_len - 2) & ~1ull;
    const uint32_t cap = room > UINT32_MAX ? (UINT32_MAX & ~1u) : static_cast<uint32_t>(room);
    uint32_t chars = 0, used = 0, n = 0;
    int32_t rc = LocalToUtf16(text, len, code_page, dst, cap, &chars, &used, &n);
    if (rc == kUnsupported && narrow_ascii(text, len)) {
        n = 0;
        // With cap 4 and 5 ASCII bytes the loop stops at used 2 and n 4, and rc becomes 101, the
        // same code that marks a cut text from the converter.
        for (used = 0; used < len && n + 2 <= cap; ++used, n += 2) {
            const uint16_t u = static_cast<uint8_t>(text[used]);
            memcpy(dst + n, &u, 2);
        }
        rc = used < len ? 101 : 0;
    }
    if (rc != 0 && rc != 101) {
        dst[0] = dst[1] = '\0';
        *written = 0;
        return RVI_ERR_PARAMETER_VALUE;
    }
    // n is at most cap, which is at most buf_len - 2, so both zero bytes land inside the buffer.
    dst[n] = dst[n + 1] = '\0';
    *written = n;
    // Input left over counts as cut even when the converter itself answered 0.
    return rc == 101 || used < len ? 1 : 0;
}

} // namespace rvi::wide
