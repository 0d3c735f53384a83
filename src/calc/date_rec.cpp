// Stored forms of date/time values: packed words, the per-type forms and the
// 12-byte external form.
//
// The packed words are handled as little-endian 64-bit words: a DATETIME
// word is the 24-bit DATE word with the TIME word shifted above it, and a
// decoded value is built as two words (bytes 0-7 and 8-12).  Shifts and
// masks on whole words keep every encoder and decoder straight-line with
// one or two loads and stores.
#include "calc/date_rec.h"

#include <string.h>

#include "calc/date_arith.h"
#include "calc/date_internal.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the packed words are read as host words");
static_assert(sizeof(zvdt) == ZVDT_LEN, "zvdt is the bare 8-byte word");

namespace {

constexpr uint64_t kYearMask = 0x7FFF;
constexpr uint64_t kUsecMask = 0xFFFFF;    // 20 bits
constexpr uint64_t kNsecMask = 0x3FFFFFFF; // 30 bits
constexpr int kRawYearMax = 9999;          // raw years above this are negative

// ---- the value as read by the encoders ----
// Bytes 0-7 (year .. second and fraction byte 0) as one word, the fraction
// and the zone.  A value passed by value arrives in two registers; the
// empty asm keeps g++ from rebuilding it on the stack and reading it back
// piecewise with loads that miss store forwarding.
struct fields {
    uint64_t lo;
    uint32_t frac;
    uint16_t zone;
};

inline fields take(const zvtime& v)
{
    fields f;
    memcpy(&f.lo, &v, 8);
    asm("" : "+r"(f.lo));
    f.frac = static_cast<uint32_t>(rvi::calc::zvtime_frac(v));
    f.zone = static_cast<uint16_t>(rvi::calc::zvtime_tz_of(v));
    return f;
}

// A value as its bytes 0-7 (lo), 8-11 (mid) and 12 (top).
struct words {
    uint64_t lo;
    uint32_t mid;
    uint8_t top;
};

// The words of a value from its fields; zone as its 16 raw bits.
inline words pack(int32_t year, uint64_t month, uint64_t day, uint64_t hour, uint64_t minute, uint64_t second,
                  uint32_t frac, uint64_t zone)
{
    words w;
    w.lo = static_cast<uint16_t>(year) | month << 16 | day << 24 | hour << 32 | minute << 40 | second << 48 |
           static_cast<uint64_t>(frac & 0xFF) << 56;
    w.mid = (frac >> 8 & 0xFFFF) | static_cast<uint32_t>(zone) << 16;
    w.top = static_cast<uint8_t>(frac >> 24);
    return w;
}

// Written as one 8-byte, one 4-byte and one 1-byte piece, which g++ turns
// into the two return registers without a trip through the stack.
inline zvtime value_of(const words& w)
{
    zvtime v;
    uint8_t* b = reinterpret_cast<uint8_t*>(&v);
    memcpy(b, &w.lo, 8);
    memcpy(b + 8, &w.mid, 4);
    b[12] = w.top;
    return v;
}

// ---- encoding ----
// Each field moves from its byte of the value's first word to its bits of
// the packed word with one shift and one mask.
inline uint64_t date_word(const fields& f)
{
    return (f.lo & kYearMask) | (f.lo >> 1 & 0xFULL << 15) | (f.lo >> 5 & 0x1FULL << 19);
}

// TIME word with the fraction u already in the word's unit and width.
inline uint64_t time_word(const fields& f, uint64_t u)
{
    return (f.lo >> 32 & 0x1F) | (f.lo >> 35 & 0x3FULL << 5) | (f.lo >> 37 & 0x3FULL << 11) | u << 17;
}

inline uint64_t usec_of(const fields& f)
{
    return (f.frac / 1000) & kUsecMask;
}

inline uint64_t nsec_of(const fields& f)
{
    return f.frac & kNsecMask;
}

inline void put_zone(const fields& f, uint8_t* out)
{
    memcpy(out, &f.zone, 2);
}

inline void put_date(const fields& f, uint8_t* out)
{
    const uint32_t w = static_cast<uint32_t>(date_word(f));
    out[0] = static_cast<uint8_t>(w);
    out[1] = static_cast<uint8_t>(w >> 8);
    out[2] = static_cast<uint8_t>(w >> 16);
}

inline void put_time(const fields& f, uint8_t* out)
{
    const uint64_t w = time_word(f, usec_of(f));
    const uint32_t w4 = static_cast<uint32_t>(w);
    memcpy(out, &w4, 4);
    out[4] = static_cast<uint8_t>(w >> 32);
}

inline void put_dt(const fields& f, uint8_t* out)
{
    const uint64_t w = date_word(f) | time_word(f, usec_of(f)) << 24;
    memcpy(out, &w, 8);
}

inline void put_dt2(const fields& f, uint8_t* out)
{
    const uint64_t t = time_word(f, nsec_of(f));
    const uint64_t w = date_word(f) | t << 24;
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

inline words get_date(const uint8_t* rec)
{
    const uint64_t d = load3(rec);
    return pack(year_of(d), d >> 15 & 0xF, d >> 19 & 0x1F, 0, 0, 0, 0, ZVTIME_TZ_NONE);
}

inline words get_time(const uint8_t* rec, uint64_t zone)
{
    const uint64_t t = load5(rec);
    const uint32_t frac = static_cast<uint32_t>(t >> 17 & kUsecMask) * 1000;
    return pack(1900, 1, 1, t & 0x1F, t >> 5 & 0x3F, t >> 11 & 0x3F, frac, zone);
}

inline words get_dt(const uint8_t* rec, uint64_t zone)
{
    const uint64_t w = load8(rec);
    const uint64_t t = w >> 24;
    const uint32_t frac = static_cast<uint32_t>(t >> 17 & kUsecMask) * 1000;
    return pack(year_of(w), w >> 15 & 0xF, w >> 19 & 0x1F, t & 0x1F, t >> 5 & 0x3F, t >> 11 & 0x3F, frac,
                zone);
}

inline words get_dt2(const uint8_t* rec, uint64_t zone)
{
    const uint64_t w = load8(rec);
    const uint64_t t = w >> 24;
    // Nanoseconds: time-word bits 17-46, of which bits 17-39 lie in the
    // first eight bytes and 40-46 in the ninth.
    const uint32_t frac = static_cast<uint32_t>((t >> 17 | static_cast<uint64_t>(rec[8]) << 23) & kNsecMask);
    return pack(year_of(w), w >> 15 & 0xF, w >> 19 & 0x1F, t & 0x1F, t >> 5 & 0x3F, t >> 11 & 0x3F, frac,
                zone);
}

inline uint64_t zone_raw(const uint8_t* p)
{
    return static_cast<uint16_t>(load_zone(p));
}

bool shifts(int32_t dtype, int32_t local_tz, int16_t minutes)
{
    return (dtype == ZVTIME_DT_TIMESTAMP || dtype == ZVTIME_DT_TIMESTAMP_NS) && local_tz != 0 && minutes != 0;
}

// The local-zone write, kept out of the per-value path.  The write has no
// failure path: a value that cannot be moved (the year range would be left)
// is stored as it is, as the read side leaves a value it cannot move.
__attribute__((noinline)) int32_t write_moved(zvtime v, int32_t dtype, uint8_t* out, int16_t minutes)
{
    zvtime moved;
    if (zvtime_add_by_fmt(v, ZVTIME_UNIT_MINUTE, minutes, &moved) != 0)
        moved = v;
    return zvtime_write_to_rec4(moved, dtype, out, 0, 0);
}

// The local-zone read: the decoded value moved by minutes; the move writes
// only on success, so a failing one leaves the value unmoved.
__attribute__((noinline)) zvtime read_moved(const uint8_t* rec, int32_t dtype, int16_t minutes)
{
    zvtime v = zvtime_from_rec4(rec, dtype, 0, 0);
    zvtime_add_by_fmt(v, ZVTIME_UNIT_MINUTE, minutes, &v);
    return v;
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
    const fields s = take(v);
    put_time(s, out);
    put_zone(s, out + ZVDT_TIME_LEN);
}

void zvdt_encode_fast(zvtime v, uint8_t* out)
{
    put_dt(take(v), out);
}

void zvdt_tz_encode_fast(zvtime v, uint8_t* out)
{
    const fields s = take(v);
    put_dt(s, out);
    put_zone(s, out + ZVDT_LEN);
}

void zvdt2_encode_fast(zvtime v, uint8_t* out)
{
    put_dt2(take(v), out);
}

void zvdt2_tz_encode_fast(zvtime v, uint8_t* out)
{
    const fields s = take(v);
    put_dt2(s, out);
    put_zone(s, out + ZVDT2_LEN);
}

void zv_date_decode_fast(const uint8_t* rec, zvtime* out)
{
    *out = value_of(get_date(rec));
}

void zv_time_decode_fast(const uint8_t* rec, zvtime* out)
{
    *out = value_of(get_time(rec, ZVTIME_TZ_NONE));
}

void zv_time_tz_decode_fast(const uint8_t* rec, zvtime* out)
{
    *out = value_of(get_time(rec, zone_raw(rec + ZVDT_TIME_LEN)));
}

void zvdt_decode_fast(const uint8_t* rec, zvtime* out)
{
    *out = value_of(get_dt(rec, ZVTIME_TZ_NONE));
}

void zvdt_tz_decode_fast(const uint8_t* rec, zvtime* out)
{
    *out = value_of(get_dt(rec, zone_raw(rec + ZVDT_LEN)));
}

void zvdt2_decode_fast(const uint8_t* rec, zvtime* out)
{
    *out = value_of(get_dt2(rec, ZVTIME_TZ_NONE));
}

void zvdt2_tz_decode_fast(const uint8_t* rec, zvtime* out)
{
    *out = value_of(get_dt2(rec, zone_raw(rec + ZVDT2_LEN)));
}

zvdt zvtime_to_zvdt(zvtime v)
{
    zvdt w;
    put_dt(take(v), w.bytes);
    return w;
}

int32_t zvtime_write_to_rec4(zvtime v, int32_t dtype, uint8_t* out, int32_t local_tz, int16_t minutes)
{
    if (shifts(dtype, local_tz, minutes)) [[unlikely]]
        return write_moved(v, dtype, out, minutes);
    const fields s = take(v);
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
    if (shifts(dtype, local_tz, minutes)) [[unlikely]]
        return read_moved(rec, dtype, minutes);
    words w;
    switch (dtype) {
    case ZVTIME_DT_DATE:
        w = get_date(rec);
        break;
    case ZVTIME_DT_TIME:
        w = get_time(rec, ZVTIME_TZ_NONE);
        break;
    case ZVTIME_DT_TIME_TZ:
        w = get_time(rec, zone_raw(rec + ZVDT_TIME_LEN));
        break;
    case ZVTIME_DT_TIMESTAMP:
        w = get_dt(rec, ZVTIME_TZ_NONE);
        break;
    case ZVTIME_DT_TIMESTAMP_TZ:
        w = get_dt(rec, zone_raw(rec + ZVDT_LEN));
        break;
    case ZVTIME_DT_TIMESTAMP_NS:
        w = get_dt2(rec, ZVTIME_TZ_NONE);
        break;
    case ZVTIME_DT_TIMESTAMP_TZ_NS:
        w = get_dt2(rec, zone_raw(rec + ZVDT2_LEN));
        break;
    default:
        w = words{0, 0, 0};
        break;
    }
    return value_of(w);
}

int32_t zvtime_fields_from_rec4(const uint8_t* rec, int32_t dtype, int32_t* out)
{
    rvi::calc::rec_fields f;
    if (!rvi::calc::rec4_fields(rec, dtype, &f))
        return -1;
    const int32_t v[7] = {f.year, f.month, f.day, f.hour, f.minute, f.second, f.fraction};
    memcpy(out, v, sizeof v);
    return 0;
}

int32_t zvtime_to_org_fmt(zvtime v, uint8_t* out)
{
    const fields s = take(v);
    for (int i = 0; i < 7; ++i)
        out[i] = static_cast<uint8_t>(s.lo >> (8 * i));
    const uint32_t us = s.frac / 1000;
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
