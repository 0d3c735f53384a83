// Typed server values as application text: every member builds its text in a buffer on its
// own stack and hands it to one delivery rule, so the refusal of a text that does not fit
// (rather than a silently shortened number or date) is decided in one place.

#include "conv/d2c_text.h"
#include "conv/d2c_char.h"
#include "conv/d2c_road.h"

#include "calc/date_rec.h"
#include "calc/date_value.h"
#include "calc/dec_text.h"
#include "calc/dec_value.h"
#include "calc/interval_text.h"
#include "calc/interval_value.h"
#include "calc/rowid.h"
#include "conv/rvi_dttext.h"
#include "conv/rvi_num.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "rvi.h"
#include "text/charset.h"
#include "text/cvt_len.h"
#include "text/utf16.h"
#include "util/numtext.h"

#include <charconv>
#include <stdint.h>
#include <string.h>

namespace {

// Also the size of the zero terminator that every delivered UTF-16 text gets, whatever ctx->term
// says.
constexpr int64_t kUtf16Unit = 2;
constexpr uint32_t kIntTextMax = 11;  // "-2147483648"
constexpr uint32_t kRealTextMax = 64; // the float writers' own limit
constexpr uint32_t kDecTextRoom = RVI_DEC_TEXT_ROOM;

// Where one value's text goes and where its three results are reported; every pointer belongs to
// the caller. The struct is filled by position, so stored and needed, both int64_t pointers, would
// swap unnoticed if the field order changed.
struct Out {
    void* dst;
    int64_t cap;
    rvi_zone_info* ctx;
    uint32_t* consumed;
    int64_t* stored;
    int64_t* needed;
};

// True for an empty text. The cast matters where char is signed: the byte 0xC3 would otherwise
// compare as -61 and pass for ASCII.
bool is_ascii(const char* t, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (static_cast<uint8_t>(t[i]) >= 0x80)
            return false;
    return true;
}

// ASCII is the same UTF-16 unit in every code page: one unit per byte, in the machine's order.
void widen_ascii(const char* t, uint32_t n, char* out)
{
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t u = static_cast<uint8_t>(t[i]);
        // memcpy because out is a plain byte buffer that need not be aligned for uint16_t. The
        // caller must have checked room for 2 * n bytes.
        memcpy(out + 2 * static_cast<size_t>(i), &u, sizeof u);
    }
}

// at is an offset in bytes, not in units, and the buffer must reach at least at + 2.
void put_utf16_end(char* out, uint64_t at)
{
    out[at] = '\0';
    out[at + 1] = '\0';
}

// Delivers the text t (n bytes) of a server value of src_len bytes.  text_cp is the code page
// of any byte above 0x7F in it (only date and time texts hold such bytes: month and day
// names).  whole: the text is refused rather than cut even without a terminator.
int32_t deliver(const char* t, uint32_t n, int32_t text_cp, bool whole, uint32_t src_len, const Out& o)
{
    // UTF-16 road: the terminator is always written, so neither ctx->term nor whole is looked at,
    // and a text that does not fit is refused, never cut.
    if (o.ctx->client_code == PG_UTF16) {
        const bool ascii = is_ascii(t, n);
        uint64_t need = static_cast<uint64_t>(n) * kUtf16Unit;
        if (!ascii) {
            // Text with month or day names is measured before anything is written, so that a
            // length query gets the exact size and the room check below can refuse with the buffer
            // untouched.
            int32_t rc = zv_get_local_to_utf16_byte_num(t, n, text_cp, &need);
            if (rc < 0)
                return rc == CHARSET_CVT_CUT_CHAR ? RVI_ERR_STRING_INCOMPLETE : rc;
        }
        // A null destination is a length query: only needed is set, without the terminator, and
        // the truncation warning is the normal answer.
        if (o.dst == nullptr) {
            *o.needed = static_cast<int64_t>(need);
            return RVI_WARN_STRING_TRUNCATE;
        }
        // need does not count the terminator, so it is added here. "-12" needs 6 bytes of text: a
        // capacity of 7 is refused, 8 is enough.
        if (static_cast<int64_t>(need) + kUtf16Unit > o.cap)
            return RVI_ERR_BUFFER_NOT_ENOUGH;
        char* out = static_cast<char*>(o.dst);
        // Goes into the converter as its room and comes back as the bytes it wrote. Passing the
        // measured size rather than the capacity keeps the last two bytes free for the terminator.
        uint32_t written = static_cast<uint32_t>(need);
        if (ascii) {
            widen_ascii(t, n, out);
        } else {
            uint32_t chars = 0;
            uint32_t used = 0;
            int32_t rc = LocalToUtf16(t, n, text_cp, out, written, &chars, &used, &written);
            // Negative codes are passed on, except the one for a text ending inside a character;
            // any other code that is not OK is reported as lack of room. The three results stay
            // unset on each of these returns.
            if (rc != CHARSET_CVT_OK)
                return rc == CHARSET_CVT_CUT_CHAR ? RVI_ERR_STRING_INCOMPLETE
                       : rc < 0                   ? rc
                                                  : RVI_ERR_BUFFER_NOT_ENOUGH;
        }
        // Placed after the bytes really written, and not counted in stored or needed.
        put_utf16_end(out, written);
        *o.consumed = src_len;
        *o.stored = written;
        *o.needed = written;
        return RVI_WARN_SUCCESS;
    }
    // The same length query for byte code pages: n is the answer, again without the terminator.
    if (o.dst == nullptr) {
        *o.needed = n;
        return RVI_WARN_STRING_TRUNCATE;
    }
    // Brought down to 0 or 1 because it is added to the length below.
    const int32_t term = o.ctx->term != 0 ? 1 : 0;
    // For "123456" and a capacity of 5: with a terminator it is refused, and without one it is
    // refused only when whole is set; otherwise it goes on to the bounded copy, which is given the
    // capacity. With a capacity of 6 and no terminator the text passes in both cases.
    if (static_cast<int64_t>(n) + term > o.cap && (term != 0 || whole))
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    // The copy reports its own outcome here and that becomes the answer. needed is set to the full
    // n, so a caller can compare it with stored.
    int32_t code = RVI_WARN_SUCCESS;
    *o.stored = rvi_strcpy_n_bytes(o.dst, o.cap, t, n, term, &code);
    *o.consumed = src_len;
    *o.needed = n;
    return code;
}

// For texts known to be ASCII. The code page passed is without effect: the UTF-16 road widens such
// bytes directly and the byte road does not read it. As whole is false, a number can be cut only
// when the context asks for no terminator.
int32_t deliver_ascii(const char* t, uint32_t n, uint32_t src_len, const Out& o)
{
    return deliver(t, n, PG_UTF8, false, src_len, o);
}

// Reads a fixed-width source; false when it is shorter than its form.
template <typename T> bool read_fixed(const void* src, uint32_t src_len, T* v)
{
    // A longer source is accepted and only its first sizeof(T) bytes are read.
    if (src_len < sizeof(T))
        return false;
    // Copied rather than dereferenced, since the source pointer carries no promise of alignment.
    // The bytes are taken in the machine's own order.
    memcpy(v, src, sizeof(T));
    return true;
}

// Meant for types up to 32 bits: the buffer holds the 11 characters of the longest int32_t and no
// zero byte, so the length travels in n. A 64-bit value needs 20 characters and has its own code.
template <typename T> int32_t int_text(const void* src, uint32_t src_len, const Out& o)
{
    T v;
    if (!read_fixed(src, src_len, &v))
        return RVI_ERR_CONVERT_FAILURE;
    char t[kIntTextMax];
    uint32_t n = 0;
    str_from_int(v, sizeof t, t, &n);
    return deliver_ascii(t, n, src_len, o);
}

// One body for float and double; the writer passed in must match T. It receives the context's
// fnum2char_mode, and a negative length from it is a conversion failure, checked before the cast
// to unsigned.
template <typename T>
int32_t real_text(int32_t (*to_char)(int32_t, char*, int32_t, T), const void* src, uint32_t src_len,
                  const Out& o)
{
    T v;
    if (!read_fixed(src, src_len, &v))
        return RVI_ERR_CONVERT_FAILURE;
    char t[kRealTextMax];
    const int32_t n = to_char(o.ctx->fnum2char_mode, t, sizeof t, v);
    if (n < 0)
        return RVI_ERR_CONVERT_FAILURE;
    return deliver_ascii(t, static_cast<uint32_t>(n), src_len, o);
}

// Stored date/time forms by type code; 0 for a type that has none.
uint32_t datetime_form_len(int32_t type)
{
    // The length serves twice: as the shortest source that may be read and, when 0, as the sign
    // that the type is not a date or time.
    switch (type) {
    case ZVTIME_DT_DATE:
        return ZVDT_DATE_LEN;
    case ZVTIME_DT_TIME:
        return ZVDT_TIME_LEN;
    case ZVTIME_DT_TIMESTAMP:
        return ZVDT_LEN;
    case ZVTIME_DT_TIME_TZ:
        return ZVDT_TIME_TZ_LEN;
    case ZVTIME_DT_TIMESTAMP_TZ:
        return ZVDT_TZ_LEN;
    case ZVTIME_DT_TIMESTAMP_NS:
        return ZVDT2_LEN;
    case ZVTIME_DT_TIMESTAMP_TZ_NS:
        return ZVDT2_TZ_LEN;
    default:
        return 0;
    }
}

} // namespace

// Turns a stored date or time into a zvtime. False, with *out untouched, for a type without a
// stored form or a source shorter than it; a longer source is accepted.
bool d2c_datetime_decode(const void* src, uint32_t src_len, const dtype_info* dt, const rvi_zone_info* ctx,
                         bool local_zone, zvtime* out)
{
    const uint32_t form = datetime_form_len(dt->type);
    if (form == 0 || src_len < form)
        return false;
    int32_t shift = 0;
    // Only the two timestamp types without a zone of their own can move, and only when the
    // local-zone flag is set in scale, which is tested as a bit mask. With sess_tz 480 and db_tz
    // 60 the shift is 420; with equal zones it stays 0 and the decoder is told there is none.
    if (local_zone && (dt->type == ZVTIME_DT_TIMESTAMP || dt->type == ZVTIME_DT_TIMESTAMP_NS) &&
        (dt->scale & ZVTIME_PREC_LOCAL_TZ) != 0)
        shift = ctx->sess_tz - ctx->db_tz;
    *out = zvtime_from_rec4(static_cast<const uint8_t*>(src), dt->type, shift != 0 ? 1 : 0,
                            static_cast<int16_t>(shift));
    return true;
}

namespace {

// The general road for every single date or time value: decode, format by the context, deliver. It
// accepts whatever the lean form declines, including a moved local zone, UTF-16 clients and
// unterminated texts.
int32_t datetime_text(const void* src, uint32_t src_len, const dtype_info* dt, bool local_zone, const Out& o)
{
    zvtime v;
    if (!d2c_datetime_decode(src, src_len, dt, o.ctx, local_zone, &v))
        return RVI_ERR_CONVERT_FAILURE;
    char t[RVI_DT_TEXT_MAX];
    uint32_t n = 0;
    // Any code other than plain success ends here, before the destination or the three results are
    // touched.
    int32_t rc = rvi_ddatetime_to_text(t, &n, &v, o.ctx, dt);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    // Month and day names are written in the client code page.
    return deliver(t, n, o.ctx->cnvt->client_code, false, src_len, o);
}

// The lean forms deliver as deliver does in the one case they take: a terminated text in a
// code page other than UTF-16 that fits whole.
bool lean_text_ok(const rvi_zone_info* ctx)
{
    return ctx->client_code != PG_UTF16 && ctx->term != 0;
}

// A TIMESTAMP WITH LOCAL TIME ZONE whose value moves from the database's zone to the session's:
// never written from the stored form as it stands.
inline bool zone_moves(const dtype_info* dt, const rvi_zone_info* ctx)
{
    // Must name the same types and flag as the shift in d2c_datetime_decode. If that condition
    // grew and this one did not, the lean road would write the unshifted time while the general
    // road wrote the shifted one.
    return (dt->type == ZVTIME_DT_TIMESTAMP || dt->type == ZVTIME_DT_TIMESTAMP_NS) &&
           (dt->scale & ZVTIME_PREC_LOCAL_TZ) != 0 && ctx->sess_tz != ctx->db_tz;
}

// datetime_text's usual case, read straight from the stored form: no local-zone move, and a
// session format the direct writer knows.
int64_t datetime_lean(const void* src, uint32_t src_len, const dtype_info* dt, bool local_zone, void* dst,
                      int64_t dst_cap, rvi_zone_info* ctx)
{
    const uint32_t form = datetime_form_len(dt->type);
    // -1 is not an error: it leaves the value to the general member, which repeats the type and
    // length checks and reports the failure itself. The length has to be checked here because the
    // direct writer below is not given src_len.
    if (!lean_text_ok(ctx) || form == 0 || src_len < form)
        return -1;
    if (local_zone && zone_moves(dt, ctx))
        return -1;
    return rvi_ddatetime_rec_direct(static_cast<char*>(dst), dst_cap, static_cast<const uint8_t*>(src), ctx, dt);
}

// Binary as hexadecimal text, cut at whole bytes.
int32_t bin_text(const uint8_t* bytes, uint32_t n, const Out& o)
{
    // Lower-case digits, indexed by half a byte: 0xA7 becomes 'a' then '7'.
    static const char kDigits[] = "0123456789abcdef";
    if (o.ctx->client_code != PG_UTF16) {
        *o.needed = 2 * static_cast<int64_t>(n);
        if (o.dst == nullptr)
            return RVI_WARN_STRING_TRUNCATE;
        // len counts digits, two to a source byte, so half of it is what was consumed: 6 digits
        // stored means 3 bytes taken. needed was set before the null check, so a length query gets
        // its answer too.
        int64_t len = 0;
        int32_t rc = rvi_binary_to_char(bytes, n, static_cast<char*>(o.dst), o.cap, o.ctx->term, &len);
        *o.consumed = static_cast<uint32_t>(len / 2);
        *o.stored = len;
        return rc;
    }
    *o.needed = 4 * static_cast<int64_t>(n);
    // No room for the two zero bytes: nothing is written.
    if (o.dst == nullptr || o.cap < kUtf16Unit)
        return RVI_WARN_STRING_TRUNCATE;
    // The digits go straight into the buffer as UTF-16 units: no text buffer of the digits,
    // so nothing to allocate for a long value and no edge of a local buffer to pass.
    const int64_t fit = (o.cap - kUtf16Unit) / 4;
    // Each source byte takes 4 bytes, two digits of one unit each. With a capacity of 11, (11 - 2)
    // / 4 gives 2, so a 3-byte value is cut to 2 bytes: 8 bytes of text and the terminator. The
    // cast cannot lose anything because fit is below n when it is used.
    const uint32_t k = fit < n ? static_cast<uint32_t>(fit) : n;
    char* out = static_cast<char*>(o.dst);
    for (uint32_t i = 0; i < k; ++i) {
        const uint16_t hi = static_cast<uint8_t>(kDigits[bytes[i] >> 4]);
        const uint16_t lo = static_cast<uint8_t>(kDigits[bytes[i] & 0x0F]);
        memcpy(out + 4 * static_cast<size_t>(i), &hi, sizeof hi);
        memcpy(out + 4 * static_cast<size_t>(i) + 2, &lo, sizeof lo);
    }
    // Always fits, since k was worked out after setting aside these two bytes. With k of 0 the
    // terminator alone is written.
    put_utf16_end(out, 4 * static_cast<uint64_t>(k));
    *o.consumed = k;
    *o.stored = 4 * static_cast<int64_t>(k);
    // After a cut, consumed holds the source bytes already shown, while needed still tells the
    // length of the whole value's text.
    return k < n ? RVI_WARN_STRING_TRUNCATE : RVI_WARN_SUCCESS;
}


// ---- row ranges ----
//
// Each row builds its text as its single-value twin does and is delivered by the same rule into
// its element; consumed is the size of the row's source form.

template <typename Build>
int32_t text_rows(const bdta3_col* col, uint32_t first, uint32_t count, rvi_zone_info* ctx, uint32_t* consumed,
                  int64_t* stored, const rvi_fill_info* fi, rvi_row_err_info* ei, uint32_t form, Build build)
{
    // Wraps build, which makes and delivers one row's text, for the common row loop. The Out given
    // to build points straight into the row's own stored and full.
    return d2c_each_row(col, first, count, consumed, stored, fi, ei,
                        [&](const uint8_t* elem, d2c_row_out& o, bool& stop) -> int32_t {
                            // Receives what deliver calls consumed and is then dropped: the row
                            // builders pass 0 as source length, and form is reported instead. A
                            // row with no destination or with a negative code reports 0.
                            uint32_t used = 0;
                            const int32_t rc = build(elem, Out{o.dst, o.cap, ctx, &used, &o.stored, &o.full}, stop);
                            o.consumed = o.dst != nullptr && rc >= 0 ? form : 0;
                            return rc;
                        });
}

} // namespace

extern "C" {

// Packs the enclosing function's parameters by name, so every member using it must call them
// exactly dst, dst_cap, ctx, consumed, stored and needed. It is undefined after the single-value
// members.
#define D2C_OUT                                                                                              \
    Out                                                                                                      \
    {                                                                                                        \
        dst, dst_cap, ctx, consumed, stored, needed                                                          \
    }

int32_t rvi_dbit2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                       int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                       int64_t* needed)
{
    if (src_len < 1)
        return RVI_ERR_CONVERT_FAILURE;
    // Any byte other than 0 is shown as '1', so a stored 2 reads the same as 1. Only the first
    // byte is looked at.
    const char t = *static_cast<const uint8_t*>(src) != 0 ? '1' : '0';
    return deliver_ascii(&t, 1, src_len, D2C_OUT);
}

int32_t rvi_dtint2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                        int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                        int64_t* needed)
{
    // The signed type decides the text: the byte 0xFF is shown as -1, not 255.
    return int_text<int8_t>(src, src_len, D2C_OUT);
}

int32_t rvi_dsint2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                        int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                        int64_t* needed)
{
    return int_text<int16_t>(src, src_len, D2C_OUT);
}

int32_t rvi_dint2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                       int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                       int64_t* needed)
{
    return int_text<int32_t>(src, src_len, D2C_OUT);
}

int32_t rvi_dbint2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                        int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                        int64_t* needed)
{
    int64_t v;
    if (!read_fixed(src, src_len, &v))
        return RVI_ERR_CONVERT_FAILURE;
    // Exactly the longest int64_t text, with no zero byte, which to_chars does not write. Because
    // every value fits, its error code need not be looked at and the length comes from the end
    // pointer.
    char t[20]; // "-9223372036854775808"
    const char* end = std::to_chars(t, t + sizeof t, v).ptr;
    return deliver_ascii(t, static_cast<uint32_t>(end - t), src_len, D2C_OUT);
}

int32_t rvi_ddec2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                       int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                       int64_t* needed)
{
    // A stored form of a bad length or with malformed bytes is refused rather than shown as
    // some other number.
    const uint8_t* rec = static_cast<const uint8_t*>(src);
    // A positive value is written straight from its stored bytes (the same text); zero,
    // negative and malformed forms take the general road.
    char fast[XDEC_PLAIN_FAST_BUF];
    // A negative answer here only means that the short road does not apply, so it must not be
    // returned as an error; the checks below tell a zero or negative number from a malformed one.
    const int32_t fn = xdec_rec_plain_fast(rec, src_len, fast);
    if (fn >= 0)
        return deliver_ascii(fast, static_cast<uint32_t>(fn), src_len, D2C_OUT);
    // The length is bounded before it is narrowed to 16 bits: 65537 would otherwise become 1 and
    // pass for a one-byte form. The bytes are validated before the decoder sees them.
    if (src_len < 1 || src_len > XDEC_REC_MAX || xdec_validate(rec, static_cast<uint16_t>(src_len)) != 0)
        return RVI_ERR_CONVERT_FAILURE;
    xdec v;
    xdec_move_from_nrec(&v, rec, static_cast<uint16_t>(src_len));
    // One byte more than the room told to the writer.
    char t[kDecTextRoom + 1];
    uint32_t n = 0;
    if (xdec_to_char2(&v, t, kDecTextRoom, &n) != 0)
        return RVI_ERR_CONVERT_FAILURE;
    return deliver_ascii(t, n, src_len, D2C_OUT);
}

int64_t rvi_ddec2cnchr_direct(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                              int64_t dst_cap, rvi_zone_info* ctx)
{
    // The fast writer produces terminated bytes and knows nothing of the context, so the context
    // has to be checked before it is called.
    if (!lean_text_ok(ctx))
        return -1;
    return xdec_rec_plain_fast_to(static_cast<const uint8_t*>(src), src_len, static_cast<char*>(dst), dst_cap);
}

int32_t rvi_dfloat2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                         int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                         int64_t* needed)
{
    return real_text<float>(rvi_float_to_char, src, src_len, D2C_OUT);
}

int32_t rvi_ddoub2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                        int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                        int64_t* needed)
{
    return real_text<double>(rvi_double_to_char, src, src_len, D2C_OUT);
}

int32_t rvi_ddate2cnchr(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                        rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    return datetime_text(src, src_len, dt, false, D2C_OUT);
}

int32_t rvi_dtm2cnchr(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                      rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    return datetime_text(src, src_len, dt, false, D2C_OUT);
}

int32_t rvi_ddt2cnchr(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                      rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // The one single-value member that allows the local-zone shift. Its lean twin must pass the
    // same flag, or the two would give different times for one value.
    return datetime_text(src, src_len, dt, true, D2C_OUT);
}

int64_t rvi_ddate2cnchr_direct(const void* src, uint32_t src_len, const dtype_info* dt, void* dst,
                               int64_t dst_cap, rvi_zone_info* ctx)
{
    return datetime_lean(src, src_len, dt, false, dst, dst_cap, ctx);
}

int64_t rvi_dtm2cnchr_direct(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                             rvi_zone_info* ctx)
{
    return datetime_lean(src, src_len, dt, false, dst, dst_cap, ctx);
}

int64_t rvi_ddt2cnchr_direct(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                             rvi_zone_info* ctx)
{
    return datetime_lean(src, src_len, dt, true, dst, dst_cap, ctx);
}

// Recognises the lean form by its function pointer and runs its value-independent checks once.
// *road is cleared first, so each early return leaves kind at D2C_ROAD_LEAN with no stale pointer
// or length.
int32_t rvi_d2c_road_of(d2c_direct_fn lean, const dtype_info* dt, rvi_zone_info* ctx, d2c_road* road)
{
    *road = d2c_road{};
    // Handled before the lean_text_ok test because the character road has its own check, which is
    // given the context as well.
    if (lean == rvi_dchr2cnchr_direct) {
        uint32_t min_len = 0;
        if (rvi_dchr_copy_road(dt, ctx, &min_len) == 0)
            return D2C_ROAD_LEAN;
        // rvi_d2c_road_write answers -1 for values shorter than this, which hands them back to the
        // general member.
        road->min_len = min_len;
        road->kind = D2C_ROAD_COPY;
        return road->kind;
    }
    if (!lean_text_ok(ctx))
        return D2C_ROAD_LEAN;
    // min_len stays 0 here: the decimal writer is given src_len and judges the length itself.
    if (lean == rvi_ddec2cnchr_direct) {
        road->kind = D2C_ROAD_DEC;
        return road->kind;
    }
    const bool local_zone = lean == rvi_ddt2cnchr_direct;
    // A lean form that is none of those known here gets no fixed road, so a new one keeps working
    // through its own call until it is added.
    if (!local_zone && lean != rvi_ddate2cnchr_direct && lean != rvi_dtm2cnchr_direct)
        return D2C_ROAD_LEAN;
    // datetime_lean's checks that do not depend on the value.
    const uint32_t form = datetime_form_len(dt->type);
    if (form == 0)
        return D2C_ROAD_LEAN;
    // The zones are compared once for the column, so a road must not outlive a change of the
    // session's or the database's zone.
    if (local_zone && zone_moves(dt, ctx))
        return D2C_ROAD_LEAN;
    const dfm_direct* direct = nullptr;
    int16_t digits = 0;
    // 0 means there is no direct writer for this column's format, and the lean form stays in
    // charge. On success direct is only borrowed: the road copies the pointer and does not own
    // what it points to.
    if (rvi_ddatetime_direct_of(ctx, dt, &direct, &digits) == 0)
        return D2C_ROAD_LEAN;
    road->dt_direct = direct;
    road->dt_type = dt->type;
    // Stands in for datetime_lean's length check on each value. dfm_direct_write_rec is not passed
    // src_len, so without this limit a short value would be read past its end.
    road->min_len = form;
    road->dt_digits = digits;
    road->kind = D2C_ROAD_DATETIME;
    return road->kind;
}

int32_t rvi_dtmtz2cnchr(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                        rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    // The flag would change nothing for a type with its own zone: the decoder shifts only
    // ZVTIME_DT_TIMESTAMP and ZVTIME_DT_TIMESTAMP_NS.
    return datetime_text(src, src_len, dt, false, D2C_OUT);
}

int32_t rvi_dtstz2cnchr(const void* src, uint32_t src_len, const dtype_info* dt, void* dst, int64_t dst_cap,
                        rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    return datetime_text(src, src_len, dt, false, D2C_OUT);
}

int32_t rvi_divYM2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                        int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                        int64_t* needed)
{
    if (src_len < sizeof(interval_ym))
        return RVI_ERR_CONVERT_FAILURE;
    // The single value comes in its stored form and is decoded first; the row member copies a
    // ready interval_ym instead.
    const interval_ym v = zv_interval_ym_read_from_rec(static_cast<const uint8_t*>(src));
    char t[INTERVAL_YM_TEXT_LEN];
    zv_interval_ym_to_char(&v, t, 0);
    return deliver_ascii(t, static_cast<uint32_t>(strlen(t)), src_len, D2C_OUT);
}

int32_t rvi_divDT2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                        int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                        int64_t* needed)
{
    if (src_len < sizeof(interval_dt))
        return RVI_ERR_CONVERT_FAILURE;
    const interval_dt v = zv_interval_dt_read_from_rec(static_cast<const uint8_t*>(src));
    char t[INTERVAL_DT_TEXT_LEN];
    zv_interval_dt_to_char(&v, t, 0);
    return deliver_ascii(t, static_cast<uint32_t>(strlen(t)), src_len, D2C_OUT);
}

int32_t rvi_drd2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst, int64_t dst_cap,
                      rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored, int64_t* needed)
{
    char t[ZVRD_TEXT_LEN];
    // t holds exactly the ROWID's characters and no zero byte, so the fixed length is passed on
    // and strlen must not be used on it. Any other length from the encoder is a conversion
    // failure.
    if (src_len < ZVRD_BIN_LEN || zvrd_base64_from_zvrd_bin(static_cast<const uint8_t*>(src), ZVRD_BIN_LEN, t,
                                                            sizeof t) != ZVRD_TEXT_LEN)
        return RVI_ERR_CONVERT_FAILURE;
    // A cut ROWID names another row: the text goes whole or not at all.
    return deliver(t, ZVRD_TEXT_LEN, PG_UTF8, true, src_len, D2C_OUT);
}

int32_t rvi_dbin2cnchr(const void* src, uint32_t src_len, const dtype_info* /*dt*/, void* dst,
                       int64_t dst_cap, rvi_zone_info* ctx, uint32_t* consumed, int64_t* stored,
                       int64_t* needed)
{
    // No length is refused. An empty value for a UTF-16 client stores just the terminator, with
    // stored 0 and success.
    return bin_text(static_cast<const uint8_t*>(src), src_len, D2C_OUT);
}

#undef D2C_OUT

// The shared parameter list of the row members; their bodies rely on these names.
#define EX_PARAMS                                                                                            \
    const bdta3_col *col, uint32_t first, uint32_t count, const dtype_info *dt, rvi_zone_info *ctx,         \
        uint32_t *consumed, int64_t *stored, const rvi_fill_info *fi, rvi_row_err_info *ei

int32_t rvi_dint2cnchr_ex(EX_PARAMS)
{
    // The 32-bit batch classes report the column's own width as consumed.  A BIT's element is
    // its bit: 1 when it is not 0, as its single value reads.
    const bool bit = dt->type == DT_BIT;
    // dt->len, not the element's size, is reported as consumed: a column declared with length 2
    // reports 2 although 4 bytes are read from each element.
    return text_rows(col, first, count, ctx, consumed, stored, fi, ei, static_cast<uint32_t>(dt->len),
                     [bit](const uint8_t* elem, const Out& o, bool&) {
                         // Elements are read as 32-bit integers whatever the column's declared
                         // width, so one body serves all the types sent here.
                         int32_t v;
                         memcpy(&v, elem, sizeof v);
                         if (bit)
                             v = v != 0 ? 1 : 0;
                         char t[kIntTextMax];
                         uint32_t n = 0;
                         str_from_int(v, sizeof t, t, &n);
                         return deliver_ascii(t, n, 0, o);
                     });
}

int32_t rvi_dbint2cnchr_ex(EX_PARAMS)
{
    (void)dt;
    return text_rows(col, first, count, ctx, consumed, stored, fi, ei, sizeof(int64_t),
                     [](const uint8_t* elem, const Out& o, bool&) {
                         int64_t v;
                         memcpy(&v, elem, sizeof v);
                         char t[20];
                         const char* end = std::to_chars(t, t + sizeof t, v).ptr;
                         return deliver_ascii(t, static_cast<uint32_t>(end - t), 0, o);
                     });
}

int32_t rvi_ddec2cnchr_ex(EX_PARAMS)
{
    (void)dt;
    // Uses the row loop directly rather than text_rows, because a decimal's stored length differs
    // from row to row and no single form size would be right.
    return d2c_each_row(col, first, count, consumed, stored, fi, ei,
                        [&](const uint8_t* elem, d2c_row_out& o, bool&) -> int32_t {
                            char t[kDecTextRoom + 1];
                            uint32_t n = 0;
                            const int32_t got = rvi_ddec_elem_text(elem, t, kDecTextRoom, &n);
                            // A refused element returns before deliver, so nothing of it reaches
                            // the destination.
                            if (got != RVI_WARN_SUCCESS)
                                return got;
                            uint32_t used = 0;
                            const int32_t rc = deliver_ascii(t, n, 0, Out{o.dst, o.cap, ctx, &used, &o.stored, &o.full});
                            // Copied once more only for its len, which becomes the row's consumed;
                            // rvi_ddec_elem_text keeps its own copy and gives back just the text.
                            xdec v;
                            memcpy(&v, elem, sizeof v);
                            o.consumed = o.dst != nullptr && rc >= 0 ? v.len : 0;
                            return rc;
                        });
}

// Text of one batch decimal, whose element is an xdec and not the stored bytes. t needs room + 1
// bytes, as both callers of xdec_to_char2 here provide; *n receives the length.
int32_t rvi_ddec_elem_text(const uint8_t* elem, char* t, uint32_t room, uint32_t* n)
{
    xdec v;
    memcpy(&v, elem, sizeof v);
    // A batch value whose stored length is outside the form is refused like a malformed single
    // value.
    if (v.len < 1 || v.len > XDEC_REC_MAX)
        return RVI_ERR_CONVERT_FAILURE;
    return xdec_to_char2(&v, t, room, n) != 0 ? RVI_ERR_CONVERT_FAILURE : RVI_WARN_SUCCESS;
}

int32_t rvi_dfloat2cnchr_ex(EX_PARAMS)
{
    (void)dt;
    return text_rows(col, first, count, ctx, consumed, stored, fi, ei, sizeof(float),
                     [](const uint8_t* elem, const Out& o, bool&) {
                         // Passing sizeof(float) satisfies real_text's length check, so a row can
                         // fail here only in the float writer or in delivery.
                         return real_text<float>(rvi_float_to_char, elem, sizeof(float), o);
                     });
}

int32_t rvi_ddoub2cnchr_ex(EX_PARAMS)
{
    (void)dt;
    return text_rows(col, first, count, ctx, consumed, stored, fi, ei, sizeof(double),
                     [](const uint8_t* elem, const Out& o, bool&) {
                         return real_text<double>(rvi_double_to_char, elem, sizeof(double), o);
                     });
}

int32_t rvi_ddate2cnchr_ex(EX_PARAMS)
{
    const uint32_t width = static_cast<uint16_t>(col->data->elem_size);
    return text_rows(col, first, count, ctx, consumed, stored, fi, ei, static_cast<uint32_t>(dt->len),
                     [&](const uint8_t* elem, const Out& o, bool& stop) -> int32_t {
                         zvtime v;
                         // An element narrower than zvtime leaves the remaining fields zero
                         // instead of undefined, and the bounded copy below keeps a wider one from
                         // overrunning v.
                         memset(&v, 0, sizeof v);
                         memcpy(&v, elem, width < sizeof v ? width : sizeof v);
                         char t[RVI_DT_TEXT_MAX];
                         const int32_t rc = rvi_ddatetime_to_char(t, &v, ctx, dt);
                         if (rc != RVI_WARN_SUCCESS) {
                             // Raised only when the date cannot be written as text. A refusal by
                             // deliver, such as a row too small for its text, leaves stop as it
                             // was.
                             stop = true;
                             return rc;
                         }
                         // Month and day names come in the client code page, so deliver needs it
                         // to convert them for a UTF-16 client.
                         return deliver(t, static_cast<uint32_t>(strlen(t)), ctx->cnvt->client_code, false, 0, o);
                     });
}

int32_t rvi_divYM2cnchr_ex(EX_PARAMS)
{
    (void)dt;
    return text_rows(col, first, count, ctx, consumed, stored, fi, ei, sizeof(interval_ym),
                     [](const uint8_t* elem, const Out& o, bool&) {
                         interval_ym v;
                         // The element already is an interval_ym in memory, so it is copied as it
                         // stands, without the stored-form reader the single value needs.
                         memcpy(&v, elem, sizeof v);
                         char t[INTERVAL_YM_TEXT_LEN];
                         zv_interval_ym_to_char(&v, t, 0);
                         return deliver_ascii(t, static_cast<uint32_t>(strlen(t)), 0, o);
                     });
}

int32_t rvi_divDT2cnchr_ex(EX_PARAMS)
{
    (void)dt;
    return text_rows(col, first, count, ctx, consumed, stored, fi, ei, sizeof(interval_dt),
                     [](const uint8_t* elem, const Out& o, bool&) {
                         interval_dt v;
                         memcpy(&v, elem, sizeof v);
                         char t[INTERVAL_DT_TEXT_LEN];
                         zv_interval_dt_to_char(&v, t, 0);
                         return deliver_ascii(t, static_cast<uint32_t>(strlen(t)), 0, o);
                     });
}

int32_t rvi_drd2cnchr_ex(EX_PARAMS)
{
    (void)dt;
    // A ROWID is never cut: UTF-16 elements that cannot hold one fail the whole range.
    if (ctx->client_code == PG_UTF16 && fi->buf != nullptr && fi->elem_len < 2 * ZVRD_TEXT_LEN + kUtf16Unit) {
        // Reached only with a real buffer; a null one goes on, so that lengths can still be asked
        // for. The failed rows are given as 0 to count, relative to the range and not to first.
        rvi_err_info_fail_rest(ei, 0, count);
        return RVI_ERR_BUFFER_NOT_ENOUGH;
    }
    return text_rows(col, first, count, ctx, consumed, stored, fi, ei, sizeof(zvrd),
                     [](const uint8_t* elem, const Out& o, bool&) -> int32_t {
                         zvrd rd;
                         memcpy(&rd, elem, sizeof rd);
                         uint8_t bin[ZVRD_BIN_LEN];
                         // The row's structure is brought to the binary form first, so that it
                         // goes through the same encoder and length check as the single value.
                         zvrd_to_bin(&rd, bin);
                         char t[ZVRD_TEXT_LEN];
                         if (zvrd_base64_from_zvrd_bin(bin, ZVRD_BIN_LEN, t, sizeof t) != ZVRD_TEXT_LEN)
                             return RVI_ERR_CONVERT_FAILURE;
                         return deliver(t, ZVRD_TEXT_LEN, PG_UTF8, true, 0, o);
                     });
}

int32_t rvi_dbin2cnchr_ex(EX_PARAMS)
{
    (void)dt;
    // Goes round text_rows because consumed varies by row: bin_text sets it to the source bytes
    // really shown, which is fewer than the value's length after a cut.
    return d2c_each_row(col, first, count, consumed, stored, fi, ei,
                        [&](const uint8_t* elem, d2c_row_out& o, bool&) {
                            // The element is a descriptor with a pointer and a length, not the
                            // bytes themselves; the data it points to must stay in place while the
                            // range is converted.
                            const auto* s = reinterpret_cast<const bdta3_colstr*>(elem);
                            return bin_text(reinterpret_cast<const uint8_t*>(s->data), s->len,
                                            Out{o.dst, o.cap, ctx, &o.consumed, &o.stored, &o.full});
                        });
}

#undef EX_PARAMS

} // extern "C"
