// Stored forms of date/time values: packed words, the per-type forms and the
// 12-byte external form.
//
// The value and the packed words are handled as little-endian 64-bit words:
// the 13 bytes of a value split into bytes 0-7 (year .. second and fraction
// byte 0) and 8-12 (fraction bytes 1-2, zone, fraction byte 3), and a
// DATETIME word is the 24-bit DATE word with the TIME word shifted above
// it.  Shifts and masks on whole words keep every encoder and decoder
// straight-line with one or two loads and stores.
#include "calc/date_rec.h"

#include <string.h>

#include "calc/date_arith.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the packed words are read as host words");
static_assert(sizeof(zvdt) == ZVDT_LEN, "zvdt is the bare 8-byte word");

namespace {

constexpr uint64_t kYearMask = 0x7FFF;
constexpr uint64_t kUsecMask = 0xFFFFF;    // 20 bits
constexpr uint64_t kNsecMask = 0x3FFFFFFF; // 30 bits
constexpr int kRawYearMax = 9999;          // raw years above this are negative

// ---- the value as two words ----
struct split {
    uint64_t lo; // bytes 0-7
    uint64_t hi; // bytes 8-12
};

inline split take(const zvtime& v)
{
    split s;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
    memcpy(&s.lo, b, 8);
    uint32_t h4;
    memcpy(&h4, b + 8, 4);
    s.hi = h4 | static_cast<uint64_t>(b[12]) << 32;
    return s;
}

inline uint32_t frac_of(const split& s)
{
    return static_cast<uint32_t>(s.lo >> 56 | (s.hi & 0xFFFF) << 8 | (s.hi >> 32 & 0xFF) << 24);
}

inline uint64_t zone_bits(const split& s)
{
    return s.hi >> 16 & 0xFFFF;
}

// Builds a value from its fields; zone as its 16 raw bits.
inline void give(zvtime* out, int32_t year, uint64_t month, uint64_t day, uint64_t hour, uint64_t minute,
                 uint64_t second, uint32_t frac, uint64_t zone)
{
    const uint64_t lo = static_cast<uint16_t>(year) | month << 16 | day << 24 | hour << 32 | minute << 40 |
                        second << 48 | static_cast<uint64_t>(frac & 0xFF) << 56;
    const uint64_t hi = (frac >> 8 & 0xFFFF) | zone << 16 | static_cast<uint64_t>(frac >> 24) << 32;
    uint8_t* b = reinterpret_cast<uint8_t*>(out);
    memcpy(b, &lo, 8);
    const uint32_t h4 = static_cast<uint32_t>(hi);
    memcpy(b + 8, &h4, 4);
    b[12] = static_cast<uint8_t>(hi >> 32);
}

// ---- encoding ----
inline uint64_t date_word(const split& s)
{
    return (s.lo & kYearMask) | (s.lo >> 16 & 0xF) << 15 | (s.lo >> 24 & 0x1F) << 19;
}

// TIME word with the fraction f already in the word's unit and width.
inline uint64_t time_word(const split& s, uint64_t f)
{
    return (s.lo >> 32 & 0x1F) | (s.lo >> 40 & 0x3F) << 5 | (s.lo >> 48 & 0x3F) << 11 | f << 17;
}

inline uint64_t usec_of(const split& s)
{
    return (frac_of(s) / 1000) & kUsecMask;
}

inline uint64_t nsec_of(const split& s)
{
    return frac_of(s) & kNsecMask;
}

inline void put_zone(const split& s, uint8_t* out)
{
    const uint16_t z = static_cast<uint16_t>(zone_bits(s));
    memcpy(out, &z, 2);
}

inline void put_date(const split& s, uint8_t* out)
{
    const uint32_t w = static_cast<uint32_t>(date_word(s));
    out[0] = static_cast<uint8_t>(w);
    out[1] = static_cast<uint8_t>(w >> 8);
    out[2] = static_cast<uint8_t>(w >> 16);
}

inline void put_time(const split& s, uint8_t* out)
{
    const uint64_t w = time_word(s, usec_of(s));
    const uint32_t w4 = static_cast<uint32_t>(w);
    memcpy(out, &w4, 4);
    out[4] = static_cast<uint8_t>(w >> 32);
}

inline void put_dt(const split& s, uint8_t* out)
{
    const uint64_t w = date_word(s) | time_word(s, usec_of(s)) << 24;
    memcpy(out, &w, 8);
}

inline void put_dt2(const split& s, uint8_t* out)
{
    const uint64_t t = time_word(s, nsec_of(s));
    const uint64_t w = date_word(s) | t << 24;
    memcpy(out, &w, 8);
    out[8] = static_cast<uint8_t>(t >> 40);
}

// ---- decoding: every reader takes exactly the bytes of its form ----
inline int32_t year_of(uint64_t date)
{
    const int32_t raw = static_cast<int32_t>(date & kYearMask);
    return raw > kRawYearMax ? raw - 32768 : raw;
}

inline uint64_t load3(const uint8_t* p)
{
    return p[0] | static_cast<uint64_t>(p[1]) << 8 | static_cast<uint64_t>(p[2]) << 16;
}

inline uint64_t load5(const uint8_t* p)
{
    uint32_t w4;
    memcpy(&w4, p, 4);
    return w4 | static_cast<uint64_t>(p[4]) << 32;
}

inline uint64_t load8(const uint8_t* p)
{
    uint64_t w;
    memcpy(&w, p, 8);
    return w;
}

inline int16_t load_zone(const uint8_t* p)
{
    int16_t z;
    memcpy(&z, p, 2);
    return z;
}

inline void get_date(const uint8_t* rec, zvtime* out)
{
    const uint64_t d = load3(rec);
    give(out, year_of(d), d >> 15 & 0xF, d >> 19 & 0x1F, 0, 0, 0, 0, ZVTIME_TZ_NONE);
}

inline void get_time(const uint8_t* rec, zvtime* out, uint64_t zone)
{
    const uint64_t t = load5(rec);
    const uint32_t frac = static_cast<uint32_t>(t >> 17 & kUsecMask) * 1000;
    give(out, 1900, 1, 1, t & 0x1F, t >> 5 & 0x3F, t >> 11 & 0x3F, frac, zone);
}

inline void get_dt(const uint8_t* rec, zvtime* out, uint64_t zone)
{
    const uint64_t w = load8(rec);
    const uint64_t t = w >> 24;
    const uint32_t frac = static_cast<uint32_t>(t >> 17 & kUsecMask) * 1000;
    give(out, year_of(w), w >> 15 & 0xF, w >> 19 & 0x1F, t & 0x1F, t >> 5 & 0x3F, t >> 11 & 0x3F, frac, zone);
}

inline void get_dt2(const uint8_t* rec, zvtime* out, uint64_t zone)
{
    const uint64_t w = load8(rec);
    const uint64_t t = w >> 24;
    // Nanoseconds: time-word bits 17-46, of which bits 17-39 lie in the
    // first eight bytes and 40-46 in the ninth.
    const uint32_t frac = static_cast<uint32_t>((t >> 17 | static_cast<uint64_t>(rec[8]) << 23) & kNsecMask);
    give(out, year_of(w), w >> 15 & 0xF, w >> 19 & 0x1F, t & 0x1F, t >> 5 & 0x3F, t >> 11 & 0x3F, frac, zone);
}

inline uint64_t zone_raw(const uint8_t* p)
{
    return static_cast<uint16_t>(load_zone(p));
}

bool shifts(int32_t dtype, int32_t local_tz, int16_t minutes)
{
    return (dtype == ZVTIME_DT_TIMESTAMP || dtype == ZVTIME_DT_TIMESTAMP_NS) && local_tz != 0 && minutes != 0;
}

} // namespace

extern "C" {

void zvdt_date_encode_fast(zvtime v, uint8_t* out)
{
    put_date(take(v), out);
}

void zvdt_time_encode_fast(zvtime v, uint8_t* out)
{
    put_time(take(v), out);
}

void zvdt_time_tz_encode_fast(zvtime v, uint8_t* out)
{
    const split s = take(v);
    put_time(s, out);
    put_zone(s, out + ZVDT_TIME_LEN);
}

void zvdt_encode_fast(zvtime v, uint8_t* out)
{
    put_dt(take(v), out);
}

void zvdt_tz_encode_fast(zvtime v, uint8_t* out)
{
    const split s = take(v);
    put_dt(s, out);
    put_zone(s, out + ZVDT_LEN);
}

void zvdt2_encode_fast(zvtime v, uint8_t* out)
{
    put_dt2(take(v), out);
}

void zvdt2_tz_encode_fast(zvtime v, uint8_t* out)
{
    const split s = take(v);
    put_dt2(s, out);
    put_zone(s, out + ZVDT2_LEN);
}

void zv_date_decode_fast(const uint8_t* rec, zvtime* out)
{
    get_date(rec, out);
}

void zv_time_decode_fast(const uint8_t* rec, zvtime* out)
{
    get_time(rec, out, ZVTIME_TZ_NONE);
}

void zv_time_tz_decode_fast(const uint8_t* rec, zvtime* out)
{
    get_time(rec, out, zone_raw(rec + ZVDT_TIME_LEN));
}

void zvdt_decode_fast(const uint8_t* rec, zvtime* out)
{
    get_dt(rec, out, ZVTIME_TZ_NONE);
}

void zvdt_tz_decode_fast(const uint8_t* rec, zvtime* out)
{
    get_dt(rec, out, zone_raw(rec + ZVDT_LEN));
}

void zvdt2_decode_fast(const uint8_t* rec, zvtime* out)
{
    get_dt2(rec, out, ZVTIME_TZ_NONE);
}

void zvdt2_tz_decode_fast(const uint8_t* rec, zvtime* out)
{
    get_dt2(rec, out, zone_raw(rec + ZVDT2_LEN));
}

zvdt zvtime_to_zvdt(zvtime v)
{
    zvdt w;
    put_dt(take(v), w.bytes);
    return w;
}

int32_t zvtime_write_to_rec4(zvtime v, int32_t dtype, uint8_t* out, int32_t local_tz, int16_t minutes)
{
    if (shifts(dtype, local_tz, minutes)) {
        // The write has no failure path: a value that cannot be moved (the
        // year range would be left) is stored as it is, as the read side
        // leaves a value it cannot move.
        zvtime moved;
        if (zvtime_add_by_fmt(v, ZVTIME_UNIT_MINUTE, minutes, &moved) == 0)
            v = moved;
    }
    const split s = take(v);
    switch (dtype) {
    case ZVTIME_DT_DATE:
        put_date(s, out);
        return ZVDT_DATE_LEN;
    case ZVTIME_DT_TIME:
        put_time(s, out);
        return ZVDT_TIME_LEN;
    case ZVTIME_DT_TIMESTAMP:
        put_dt(s, out);
        return ZVDT_LEN;
    case ZVTIME_DT_TIME_TZ:
        put_time(s, out);
        put_zone(s, out + ZVDT_TIME_LEN);
        return ZVDT_TIME_TZ_LEN;
    case ZVTIME_DT_TIMESTAMP_TZ:
        put_dt(s, out);
        put_zone(s, out + ZVDT_LEN);
        return ZVDT_TZ_LEN;
    case ZVTIME_DT_TIMESTAMP_NS:
        put_dt2(s, out);
        return ZVDT2_LEN;
    case ZVTIME_DT_TIMESTAMP_TZ_NS:
        put_dt2(s, out);
        put_zone(s, out + ZVDT2_LEN);
        return ZVDT2_TZ_LEN;
    default:
        return 0;
    }
}

zvtime zvtime_from_rec4(const uint8_t* rec, int32_t dtype, int32_t local_tz, int16_t minutes)
{
    zvtime v;
    switch (dtype) {
    case ZVTIME_DT_DATE:
        get_date(rec, &v);
        return v;
    case ZVTIME_DT_TIME:
        get_time(rec, &v, ZVTIME_TZ_NONE);
        return v;
    case ZVTIME_DT_TIME_TZ:
        get_time(rec, &v, zone_raw(rec + ZVDT_TIME_LEN));
        return v;
    case ZVTIME_DT_TIMESTAMP_TZ:
        get_dt(rec, &v, zone_raw(rec + ZVDT_LEN));
        return v;
    case ZVTIME_DT_TIMESTAMP_TZ_NS:
        get_dt2(rec, &v, zone_raw(rec + ZVDT2_LEN));
        return v;
    case ZVTIME_DT_TIMESTAMP:
        get_dt(rec, &v, ZVTIME_TZ_NONE);
        break;
    case ZVTIME_DT_TIMESTAMP_NS:
        get_dt2(rec, &v, ZVTIME_TZ_NONE);
        break;
    default:
        memset(&v, 0, sizeof v);
        return v;
    }
    // The move writes only on success, so a failing one leaves v unmoved.
    if (shifts(dtype, local_tz, minutes))
        zvtime_add_by_fmt(v, ZVTIME_UNIT_MINUTE, minutes, &v);
    return v;
}

int32_t zvtime_to_org_fmt(zvtime v, uint8_t* out)
{
    const split s = take(v);
    memcpy(out, &v, 7);
    const uint32_t us = frac_of(s) / 1000;
    out[7] = static_cast<uint8_t>(us);
    out[8] = static_cast<uint8_t>(us >> 8);
    out[9] = static_cast<uint8_t>(us >> 16);
    put_zone(s, out + 10);
    return ZVTIME_ORG_LEN;
}

int32_t zvtime_from_org_fmt(const uint8_t* in, zvtime* out)
{
    memcpy(out, in, 7);
    out->tz = load_zone(in + 10);
    // The fraction is first cleared: a microsecond count the setter refuses
    // (above 999999) must not leave whatever the caller's memory held.
    rvi::calc::zvtime_put_frac(*out, 0);
    const int64_t ns = static_cast<int64_t>(load3(in + 7)) * 1000;
    zvtime_set_msec(out, ns > ZVTIME_FRAC_MAX ? -1 : static_cast<int32_t>(ns));
    return ZVTIME_ORG_LEN;
}

void zvtime_org_construct(uint8_t* out, int32_t year, int32_t month, int32_t day, int32_t hour,
                          int32_t minute, int32_t second, int32_t usec, int16_t zone)
{
    const uint16_t y = static_cast<uint16_t>(year);
    const uint32_t us = static_cast<uint32_t>(usec);
    out[0] = static_cast<uint8_t>(y);
    out[1] = static_cast<uint8_t>(y >> 8);
    out[2] = static_cast<uint8_t>(month);
    out[3] = static_cast<uint8_t>(day);
    out[4] = static_cast<uint8_t>(hour);
    out[5] = static_cast<uint8_t>(minute);
    out[6] = static_cast<uint8_t>(second);
    out[7] = static_cast<uint8_t>(us);
    out[8] = static_cast<uint8_t>(us >> 8);
    out[9] = static_cast<uint8_t>(us >> 16);
    memcpy(out + 10, &zone, 2);
}

void zvtime_org_deconstruct(const uint8_t* in, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                            int32_t* minute, int32_t* second, int32_t* usec, int16_t* zone)
{
    *year = static_cast<int16_t>(in[0] | in[1] << 8);
    *month = in[2];
    *day = in[3];
    *hour = in[4];
    *minute = in[5];
    *second = in[6];
    *usec = static_cast<int32_t>(load3(in + 7));
    *zone = load_zone(in + 10);
}

} // extern "C"
