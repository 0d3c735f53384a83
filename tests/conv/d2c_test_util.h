// Helpers of the tests of the conversions toward the application: a value converted through
// the dispatcher into a buffer of exactly its capacity, and the byte strings the rows are
// written with.  The context is the converter tests' own (conv_ctx.h, terminator on); the tests
// change its fields to the case at hand.
#ifndef RVI_TESTS_CONV_D2C_TEST_UTIL_H
#define RVI_TESTS_CONV_D2C_TEST_UTIL_H

#include "conv/dtype2ctype.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "conv_ctx.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "text/charset.h"

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace d2ctest {

// The hand-built context of the converter tests of both directions.
using convtest::Ctx;

// Outputs of one conversion, preset to values no converter writes.
struct Res {
    int32_t rc = 0;
    uint32_t consumed = 0xDEADBEEF;
    int64_t stored = -77;
    int64_t needed = -77;
};

inline dtype_info dtype(int32_t type, int32_t len = 0, int32_t scale = 0)
{
    return convtest::col(type, len, scale);
}

// Converts src into a heap buffer of exactly cap bytes (a zero-sized one for cap 0), so that
// the sanitizers catch a write past it, through the dispatcher; out receives the buffer's
// bytes.
inline Res convert(const dtype_info& dt, const std::vector<uint8_t>& src, int16_t ctype, int64_t cap,
                   rvi_zone_info* ctx, std::vector<uint8_t>* out = nullptr, bool null_dst = false)
{
    Res r;
    const size_t n = static_cast<size_t>(cap > 0 ? cap : 0);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[n]);
    memset(buf.get(), 0xA5, n);
    r.rc = rvi_dtype2ctype(&dt, src.empty() ? nullptr : src.data(), static_cast<uint32_t>(src.size()), ctype,
                           null_dst ? nullptr : buf.get(), cap, ctx, &r.consumed, &r.stored, &r.needed);
    if (out != nullptr)
        out->assign(buf.get(), buf.get() + n);
    return r;
}

inline std::vector<uint8_t> bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Text as UTF-16 units in the machine's order.
inline std::vector<uint8_t> utf16(const std::string& ascii)
{
    std::vector<uint8_t> v;
    for (char c : ascii) {
        const uint16_t u = static_cast<uint8_t>(c);
        uint8_t b[2];
        memcpy(b, &u, 2);
        v.push_back(b[0]);
        v.push_back(b[1]);
    }
    return v;
}

// The bytes of a value as the machine holds it.
template <typename T> std::vector<uint8_t> raw(T v)
{
    std::vector<uint8_t> b(sizeof v);
    memcpy(b.data(), &v, sizeof v);
    return b;
}

// n zero bytes.
inline std::vector<uint8_t> z(size_t n)
{
    return std::vector<uint8_t>(n, 0);
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint8_t> prefix(const std::vector<uint8_t>& v, size_t n)
{
    return std::vector<uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

// The 19 bytes of an rvi_numeric: precision, scale, sign and a magnitude whose high 8 of 16
// little-endian bytes are zero.
inline std::vector<uint8_t> numeric_bytes(uint8_t prec, int8_t scale, uint8_t sign, uint64_t mag)
{
    std::vector<uint8_t> b(19, 0);
    b[0] = prec;
    b[1] = static_cast<uint8_t>(scale);
    b[2] = sign;
    for (int i = 0; i < 8; ++i)
        b[3 + i] = static_cast<uint8_t>(mag >> (8 * i));
    return b;
}

} // namespace d2ctest

#endif
