// Decimal conversions on stored decimals from arbitrary bytes and on
// arbitrary integers, doubles, scales and unit texts.  A malformed record may
// give any number but no read outside it and no undefined arithmetic; sound
// inputs must give well-formed records, and the integer forms must come back
// unchanged.
//
// Input: 8 bytes of a 64-bit integer, 8 bytes of a double, 2 bytes of a
// scale, 1 byte of a precision, then the stored decimal (length mod 22 and
// bytes), then the rest as a unit text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "calc/dec_conv.h"

namespace {

void expect_sound(int32_t rc, const xdec& r)
{
    if (rc == 0 && (xdec_validate(r.value, r.len) != 0 || r.value[r.len] != 0)) {
        abort();
    }
}

void check(bool ok)
{
    if (!ok) {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 19) {
        return 0;
    }
    int64_t i64;
    double d;
    uint16_t scale;
    memcpy(&i64, data, 8);
    memcpy(&d, data + 8, 8);
    memcpy(&scale, data + 16, 2);
    uint8_t prec = data[18];
    const uint8_t* p = data + 19;
    const uint8_t* end = data + size;
    size_t n = p < end ? *p++ % 22 : 0;
    if (n > static_cast<size_t>(end - p)) {
        n = static_cast<size_t>(end - p);
    }
    std::vector<uint8_t> stored(p, p + n);
    p += n;
    std::vector<char> unit(p, end); // exactly sized: an overread shows

    xdec r;
    int64_t back = 0;
    int32_t rc = xdec_from_int64(&r, i64, XDEC_NO_DIGIT_LIMIT);
    expect_sound(rc, r);
    check(rc == 0 && xdec_get_int64(&r, &back) == 0 && back == i64);
    char sign = 0;
    check(xdec_get_int64_directly(&r, &back, &sign) == 0 && back == i64);
    rc = xdec_from_ulint64(&r, static_cast<uint64_t>(i64));
    expect_sound(rc, r);
    uint64_t uback = 0;
    check(xdec_get_ulint64(&r, &uback) == 0 && uback == static_cast<uint64_t>(i64));
    check(xdec_in_ulint64(&r) == (i64 != 0 ? 1 : 0));

    rc = xdec_from_dec_int64(&r, i64, scale);
    expect_sound(rc, r);
    if (rc == 0) {
        // Exactly v / 10^S: read back at the same scale it is v again.
        check(xdec_get_dec_int64(&r, scale + 20u, scale, &back) == 0 && back == i64);
    }
    rc = xdec_from_int64_with_len_prec(i64, prec, scale, &r);
    expect_sound(rc, r);
    rc = xdec_from_int64_with_len_prec(i64, prec, XDEC_FLOAT_SCALE, &r);
    expect_sound(rc, r);

    rc = xdec_from_double(&r, d);
    expect_sound(rc, r);
    if (rc == 0 && std::isfinite(d)) {
        int32_t code = 0;
        double g = xdec_get_double(&r, &code, 1);
        check(code == 0 && std::isfinite(g));
    }
    expect_sound(xdec_from_double_with_len_prec(prec, scale, &r, d), r);
    expect_sound(xdec_from_double_with_len_prec(prec, XDEC_FLOAT_SCALE, &r, d), r);
    float f = static_cast<float>(d);
    expect_sound(xdec_from_float(&r, f), r);
    expect_sound(xdec_from_float_with_len_prec(prec, scale & 0xFF, &r, f), r);
    dou2int64(&back, d);

    // Arbitrary records, validated or not.
    xdec x;
    if (xdec_move_from_nrec(&x, stored.data(), static_cast<uint16_t>(stored.size())) != 0) {
        xdec_fill_zero(&x);
    }
    bool sound = xdec_validate(x.value, x.len) == 0;
    int32_t i32 = 0;
    xdec_get_int64(&x, &back);
    xdec_get_int(&x, &i32);
    xdec_get_ulint64(&x, &uback);
    xdec_get_dec_int64(&x, prec, scale, &back);
    xdec_get_dec_int(&x, prec, scale, &i32);
    xdec_get_int64_directly(&x, &back, &sign);
    xdec_get_int64_ex(&x, &back, data[18]);
    xdec_get_int64_directly_with_19_digit(&x, &back, data[18]);
    xdec_in_ulint64(&x);
    xdec_is_8000000000000000(&x);
    int32_t code = 0;
    double g = xdec_get_double(&x, &code, 1);
    if (sound && x.len > 1 && !(x.len == 2 && x.value[1] == XDEC_NEG_TERM)) {
        check(code == 0 && std::isfinite(g) && g != 0.0);
    }
    interval_dt dt;
    interval_ym ym;
    uint32_t ulen = static_cast<uint32_t>(unit.size());
    const char* utext = unit.empty() ? nullptr : unit.data();
    if (xdec_to_ivdt(&x, utext, ulen, &dt) == 0) {
        check(dt.type == XDEC_IVDT_TYPE && std::abs(dt.hours) < 24 && std::abs(dt.minutes) < 60 &&
              std::abs(dt.seconds) < 60 && std::abs(dt.microseconds) < 1000000);
    }
    if (xdec_to_ivym(&x, utext, ulen, &ym) == 0) {
        check(ym.type == XDEC_IVYM_TYPE && std::abs(ym.months) < 12);
    }
    // The units that exist, on the same record.
    for (const char* u : {"DAY", "hour", "Minute", "SECOND"}) {
        if (xdec_to_ivdt(&x, u, static_cast<uint32_t>(strlen(u)), &dt) == 0) {
            check(std::abs(dt.hours) < 24 && std::abs(dt.minutes) < 60 && std::abs(dt.seconds) < 60 &&
                  std::abs(dt.microseconds) < 1000000);
        }
    }
    for (const char* u : {"YEAR", "month"}) {
        if (xdec_to_ivym(&x, u, static_cast<uint32_t>(strlen(u)), &ym) == 0) {
            check(std::abs(ym.months) < 12);
        }
    }
    return 0;
}
