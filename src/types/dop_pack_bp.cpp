// The display text of a bind-parameter history value (see dop_pack.h).
//
// The history keeps values without their cells, so each form is read from
// its bytes alone: its length is checked against the type before a byte is
// read, packed dates and intervals are validated before they are written,
// and nothing is written past the room the header states.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "calc/binhex.h"
#include "calc/date_packed.h"
#include "calc/date_rec.h"
#include "calc/date_text.h"
#include "calc/dec_text.h"
#include "calc/interval_text.h"
#include "calc/rowid.h"
#include "types/dop_pack.h"
#include "types/dop_rec.h"
#include "types/dta_bytes.h"
#include "types/dta_err.h"
#include "util/numtext.h"

using rvi::types::dta_push;
using rvi::types::ld;

namespace {

// Turns the bytes of one history value into display text. The entry point at the end zeroes both
// outputs, wraps the caller's buffer and length in a Text, and hands over to unpack_bp, which
// chooses by type id and passes date/time and interval values to their own functions. Success
// paths from there end in Text::done, which sets terminator and length together. Failures push a
// code under kName and return with the length still 0.
constexpr char kName[] = "dop_data_unpack_for_bp";
// Two below DOP_BP_TEXT_MIN, so the zero byte that done() puts at index 128 at the latest still
// lies inside the 130 bytes the caller must supply.
constexpr uint32_t kDecTextMax = 128; // characters of a decimal's text

struct Text {
    char* dst;
    uint32_t* len;

    // The buffer needs n + 1 bytes; no room is checked here, so callers must have bounded n
    // already.
    int32_t done(uint32_t n)
    {
        dst[n] = '\0';
        *len = n;
        return 0;
    }
    // For writers whose result is not used as a length: it measures the text, so the writer must
    // have left a zero byte at its end.
    int32_t c_str() { return done(static_cast<uint32_t>(strlen(dst))); }
};

// A failed check of a date/time value: its own code, then -6118.
int32_t dt_invalid(exec_env* env, int32_t own)
{
    // A wrong length has no code of its own and comes in as 0, which leaves -6118 as the single
    // entry; a validator's code is pushed beneath it, and the caller still gets -6118.
    if (own < 0)
        dta_push(env, own, kName);
    return dta_push(env, DTA_EC_INVALID_DT, kName);
}

int32_t int_text(exec_env* env, int32_t v, Text& out)
{
    uint32_t n = 0;
    // One byte less than the room is offered, which keeps a place for the terminator.
    const int rc = str_from_int(v, DOP_BP_TEXT_MIN - 1, out.dst, &n);
    return rc < 0 ? dta_push(env, rc, kName) : out.done(n);
}

int32_t date_text(exec_env* env, const uint8_t* src, uint16_t type, uint16_t len, Text& out)
{
    // The date writers below get the destination without its size, so this compile-time check is
    // what guarantees the room.
    static_assert(DOP_BP_TEXT_MIN >= ZVDT_TEXT_MIN && DOP_BP_TEXT_MIN >= ZVTIME_TEXT_MAX);
    int32_t rc;
    switch (type) {
    case NTYPE_DATE:
        if (len != 3)
            return dt_invalid(env, 0);
        if ((rc = zvdt_date_validate(src)) < 0)
            return dt_invalid(env, rc);
        // A result of 0 means the date passed validation but could not be written, hence -6123
        // instead of -6118.
        return zv_date_to_char(src, out.dst) == 0 ? dta_push(env, DTA_EC_INVALID_DATE, kName) : out.c_str();
    case NTYPE_TIME:
        if (len != 5)
            return dt_invalid(env, 0);
        if ((rc = zvdt_time_validate(src)) < 0)
            return dt_invalid(env, rc);
        return zv_time_to_char(src, out.dst) == 0 ? dta_push(env, DTA_EC_INVALID_DATE, kName) : out.c_str();
    case NTYPE_TIMESTAMP:
        if (len != 8)
            return dt_invalid(env, 0);
        if ((rc = zvdt_datetime_validate(src)) < 0)
            return dt_invalid(env, rc);
        zvdt_to_char(src, out.dst);
        return out.c_str();
    case NTYPE_TIMESTAMP2:
        if (len != 9)
            return dt_invalid(env, 0);
        if ((rc = zvdt2_datetime_validate(src)) < 0)
            return dt_invalid(env, rc);
        zvdt2_to_char(src, out.dst);
        return out.c_str();
    default:
        break;
    }
    // The zoned types: the packed value, then its i16 zone.
    zvtime v{};
    // Each zoned length is the plain one plus the two zone bytes: 5 + 2 = 7, 8 + 2 = 10, 9 + 2 =
    // 11. The plain validators therefore fit the leading part.
    if (type == NTYPE_TIME_TZ) {
        if (len != 7)
            return dt_invalid(env, 0);
        if ((rc = zvdt_time_validate(src)) < 0)
            return dt_invalid(env, rc);
        zv_time_tz_decode_fast(src, &v);
    } else if (type == NTYPE_DATETIME_TZ) {
        if (len != 10)
            return dt_invalid(env, 0);
        if ((rc = zvdt_datetime_validate(src)) < 0)
            return dt_invalid(env, rc);
        zvdt_tz_decode_fast(src, &v);
    } else {
        if (len != 11)
            return dt_invalid(env, 0);
        if ((rc = zvdt2_datetime_validate(src)) < 0)
            return dt_invalid(env, rc);
        zvdt2_tz_decode_fast(src, &v);
    }
    // The zone lies behind the part validated above, so it is checked separately once decoded and
    // before any text is written.
    if ((rc = zvtime_tz_validate(v.tz)) < 0)
        return dt_invalid(env, rc);
    zvtime_to_char(v, type, -1, out.dst);
    return out.c_str();
}

int32_t interval_text(exec_env* env, const uint8_t* src, uint16_t type, uint16_t len, Text& out)
{
    // The caller has already limited type to 101 to 113, so whatever is above 110 is YEAR TO
    // MONTH.
    if (type <= DOP_BP_IVDT_LAST) {
        interval_dt v{};
        if (len != sizeof(int32_t) * 6)
            return dta_push(env, DTA_EC_INVALID_IV, kName);
        v.days = ld<int32_t>(src);
        v.hours = ld<int32_t>(src + 4);
        v.minutes = ld<int32_t>(src + 8);
        v.seconds = ld<int32_t>(src + 12);
        v.microseconds = ld<int32_t>(src + 16);
        v.type = ld<uint32_t>(src + 20);
        // Bits 8 to 15 of the type word hold the kind: 0x0A24 gives 0x0A. Kinds up to
        // INTERVAL_KIND_MONTH belong to the other interval family and are refused under a DAY TO
        // SECOND id.
        if ((v.type >> 8 & 0xFF) <= INTERVAL_KIND_MONTH || interval_dt_validate(&v, v.type) < 0)
            return dta_push(env, DTA_EC_INVALID_IV, kName);
        zv_interval_dt_to_char(&v, out.dst, 0);
        return out.c_str();
    }
    interval_ym v{};
    if (len != sizeof(int32_t) * 3)
        return dta_push(env, DTA_EC_INVALID_IV, kName);
    v.years = ld<int32_t>(src);
    v.months = ld<int32_t>(src + 4);
    v.type = ld<uint32_t>(src + 8);
    if ((v.type >> 8 & 0xFF) > INTERVAL_KIND_MONTH || interval_ym_validate(&v, v.type) < 0)
        return dta_push(env, DTA_EC_INVALID_IV, kName);
    zv_interval_ym_to_char(&v, out.dst, 0);
    return out.c_str();
}

int32_t unpack_bp(exec_env* env, const uint8_t* src, uint16_t type, uint16_t len, Text& out, uint16_t* n_blanks)
{
    if (type <= NTYPE_VARCHAR || type == DOP_BP_TEXT) {
        // Two bytes of blank count and at least one of text: an empty string is refused, not shown
        // as empty.
        if (len < 3)
            return dta_push(env, DTA_EC_CAST_STR, kName);
        *n_blanks = ld<uint16_t>(src);
        // The blanks are only reported through n_blanks, not written out. A form of 7 bytes gives
        // 5 characters and needs 6 bytes of room, which the caller must provide since nothing is
        // checked here.
        memcpy(out.dst, src + 2, len - 2u);
        return out.done(len - 2u);
    }
    if (type >= DOP_BP_IVDT_FIRST && type <= DOP_BP_IVYM_LAST)
        return interval_text(env, src, type, len, out);
    switch (type) {
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BOOLEAN: {
        if (len != 4)
            return dta_push(env, DTA_EC_INVALID_NUM, kName);
        const auto v = ld<int32_t>(src);
        // The form's third value, 2 for NULL, has no text and fails here too.
        if (type == NTYPE_BOOLEAN && v != 0 && v != 1)
            return dta_push(env, DTA_EC_OVERFLOW, kName);
        if ((type == NTYPE_BIT || type == NTYPE_TINYINT) && (v < INT8_MIN || v > INT8_MAX))
            return dta_push(env, DTA_EC_OVERFLOW, kName);
        // SMALLINT is not range checked but cut to its low 16 bits and read as signed, so 65535
        // shows as -1.
        return int_text(env, type == NTYPE_SMALLINT ? static_cast<int16_t>(v) : v, out);
    }
    case NTYPE_BIGINT:
        if (len != 8)
            return dta_push(env, DTA_EC_INVALID_NUM, kName);
        // The longest 64-bit number takes 20 characters with its sign, so the text is not cut and
        // the returned count is its real length.
        return out.done(static_cast<uint32_t>(snprintf(out.dst, DOP_BP_TEXT_MIN, "%" PRId64, ld<int64_t>(src))));
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8: {
        // A length of 22 passes this test but is refused by dop_dec_load with XDEC_EC_BAD_LEN, as
        // is a length of 0.
        if (len > XDEC_REC_MAX + 1)
            return dta_push(env, DTA_EC_CAST_STR, kName);
        xdec v;
        uint32_t n = 0;
        int32_t rc = rvi::types::dop_dec_load(&v, src, len);
        if (rc == 0)
            rc = xdec_to_char_with_zero(&v, out.dst, kDecTextMax, 0, 0, &n);
        return rc < 0 ? dta_push(env, rc, kName) : out.done(n);
    }
    case NTYPE_REAL: case NTYPE_DOUBLE: {
        const bool real = type == NTYPE_REAL;
        if (len != (real ? 4 : 8))
            return dta_push(env, DTA_EC_INVALID_NUM, kName);
        const double v = real ? double{ld<float>(src)} : ld<double>(src);
        if ((real ? ntype_is_float_overflow(v) : ntype_is_double_overflow(v)) < 0)
            return dta_push(env, DTA_EC_OVERFLOW, kName);
        return out.done(static_cast<uint32_t>(zv_dou2char(real ? 0 : 1, out.dst, v)));
    }
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        if (len == 0)
            return dta_push(env, DTA_EC_CAST_STR, kName);
        nbin_to_char(src, len, out.dst);
        // Two characters for "0x" and two per byte: 3 bytes give 8 characters, 9 with the
        // terminator.
        return out.done(2 + 2u * len);
    case NTYPE_ROWID:
        if (len != ZVRD_BIN_LEN ||
            zvrd_base64_from_zvrd_bin(src, ZVRD_BIN_LEN, out.dst, DOP_BP_TEXT_MIN) != ZVRD_TEXT_LEN)
            return dta_push(env, DTA_EC_INVALID_ROWID, kName);
        return out.done(ZVRD_TEXT_LEN);
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIMESTAMP2: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ:
        return date_text(env, src, type, len, out);
    default:
        // A type without a display form succeeds with an empty, terminated text.
        return out.done(0);
    }
}

} // namespace

extern "C" int32_t dop_data_unpack_for_bp(exec_env* env, const uint8_t* src, uint16_t type, uint16_t src_len,
                                          char* text, uint32_t* text_len, uint16_t* n_blanks)
{
    *text_len = 0;
    *n_blanks = 0;
    // Nothing is written to text here, not even a terminator; the zero length set above is the
    // whole result.
    if (src == nullptr)
        return 0;
    Text out{text, text_len};
    return unpack_bp(env, src, type, src_len, out, n_blanks);
}
