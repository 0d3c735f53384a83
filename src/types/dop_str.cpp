// Text of a value and sameness of two values (see dop_str.h).
#include "types/dop_str.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "calc/binhex.h"
#include "calc/date_cmp.h"
#include "calc/date_text.h"
#include "calc/dec_arith.h"
#include "calc/dec_text.h"
#include "calc/interval_text.h"
#include "types/dta_var.h"
#include "types/nblob.h"
#include "util/ascii.h"

using rvi::types::nstr_bytes;

namespace {

// The cut form fits too: 125 bytes, two dots and the NUL take 128 of the 129. Raising kTextCut
// above 126 would write past the destination, and kHexBytes is bound likewise: 48 bytes give "0x"
// and 96 digits, 98 characters.
constexpr uint32_t kTextMax = DOP_VALUE_TEXT_MIN - 1;
constexpr uint32_t kTextCut = 125;
constexpr uint32_t kHexBytes = 48;

// The full text (bytes, then blanks) of a string, cut as a message shows it.
void put_text(const nstr* v, char* dest)
{
    // The sum is taken in 64 bits, since a long value with many blanks could wrap a 32-bit one and
    // pass as short.
    const uint64_t full = uint64_t{v->len} + v->n_blanks;
    const uint32_t shown = full <= kTextMax ? static_cast<uint32_t>(full) : kTextCut;
    // The value's own bytes come first and blanks fill what is left of `shown`. With 100 bytes and
    // 50 blanks, full is 150, so shown is 125: 100 bytes, 25 blanks, then the dots at 125 and 126
    // and the NUL at 127.
    const uint32_t bytes = std::min(v->len, shown);
    if (bytes > 0)
        memcpy(dest, nstr_bytes(v), bytes);
    memset(dest + bytes, ' ', shown - bytes);
    uint32_t at = shown;
    if (full > kTextMax) {
        dest[at++] = '.';
        dest[at++] = '.';
    }
    dest[at] = '\0';
}

// "%1.<digits>E" without the C library's printf, whose decimal point is the
// locale's: a message must read the same in every locale.
void put_sci(double x, int digits, char* dest)
{
    // to_chars writes no NUL and a lower-case exponent, so both are put right below: 1.5 with 7
    // digits becomes "1.5000000E+00". The limit of kTextMax keeps one byte free for the NUL.
    const auto res = std::to_chars(dest, dest + kTextMax, x, std::chars_format::scientific, digits);
    *res.ptr = '\0';
    for (char* p = dest; p < res.ptr; p++)
        *p = static_cast<char>(utl_ascii_upper(static_cast<unsigned char>(*p)));
}

void put_int(int64_t v, char* dest)
{
    const auto res = std::to_chars(dest, dest + kTextMax, v);
    *res.ptr = '\0';
}

// The case flag of string comparisons: bytes when word 5 is set.
uint32_t case_flag()
{
    return global_dta_var.case_sensitive != 0 ? 0x100u : 0x200u;
}

} // namespace

extern "C" {

int32_t dop_value_to_str(uint16_t type, const dop_data* cell, char* dest)
{
    // This must precede the status read. dest stays untouched here, without even a NUL, and the
    // result is 0 as for a written text, so a caller that may pass such ids has to preset dest.
    if (type == NTYPE_UNKNOWN || type >= NTYPE_ROWID)
        return 0;
    if (cell->status == DOP_NULL) {
        memcpy(dest, "NULL", 5);
        return 0;
    }
    switch (type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_TEXT:
        put_text(&cell->str, dest);
        break;
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BOOLEAN:
        put_int(cell->i.v, dest);
        break;
    case NTYPE_BIGINT:
        put_int(cell->l.v, dest);
        break;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8: {
        uint32_t len = 0;
        // A failed conversion leaves an empty text, not an error: the function still returns 0.
        if (xdec_to_char(&cell->dec.v, dest, DOP_VALUE_TEXT_MIN, &len) < 0)
            dest[0] = '\0';
        break;
    }
    case NTYPE_REAL:
        put_sci(cell->f.v, 7, dest);
        break;
    case NTYPE_DOUBLE:
        put_sci(cell->d.v, 15, dest);
        break;
    case NTYPE_BLOB: case NTYPE_BINARY: case NTYPE_VARBINARY:
        nbin_to_char(reinterpret_cast<const uint8_t*>(nstr_bytes(&cell->str)), std::min(cell->str.len, kHexBytes),
                     dest);
        break;
    case NTYPE_IVYM:
        zv_interval_ym_to_char(&cell->ym.v, dest, 0);
        break;
    case NTYPE_IVDT:
        zv_interval_dt_to_char(&cell->ds.v, dest, 0);
        break;
    default: // the date/time types
        zvtime_to_char(cell->dt.v, type, -1, dest);
        break;
    }
    return 0;
}

int32_t dop_is_same(exec_env* ctx, uint16_t type, const dop_data* a, const dop_data* b)
{
    // Ids without a cell, or without a status word (the MVCC cell).
    if (type == NTYPE_UNKNOWN || type > NTYPE_NULL)
        return 0;
    // Past this test neither cell is NULL. It stands before the type switch, so two NULL BLOBs are
    // the same although two BLOB values never are.
    if (a->status == DOP_NULL || b->status == DOP_NULL)
        return a->status == b->status ? 1 : 0;
    int32_t cmp;
    switch (type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD:
        cmp = nstr_cmp_with_blank_no_nullflag(&a->str, &b->str, case_flag());
        break;
    case NTYPE_VARCHAR:
        cmp = nstr_cmp(ctx, &a->str, &b->str, case_flag());
        break;
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        cmp = nbin_cmp(ctx, &a->str, &b->str);
        break;
    case NTYPE_BIT: case NTYPE_TINYINT: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BOOLEAN:
        return a->i.v == b->i.v ? 1 : 0;
    case NTYPE_BIGINT:
        return a->l.v == b->l.v ? 1 : 0;
    case NTYPE_REAL:
        // Floating-point equality: a NaN is not the same as itself, while 0.0 and -0.0 are the
        // same.
        return a->f.v == b->f.v ? 1 : 0;
    case NTYPE_DOUBLE:
        return a->d.v == b->d.v ? 1 : 0;
    case NTYPE_DEC: case NTYPE_DEC4: case NTYPE_DEC8:
        cmp = xdec_cmp(&a->dec.v, &b->dec.v);
        break;
    case NTYPE_DATE:
        cmp = zvtime_date_cmp(a->dt.v, b->dt.v);
        break;
    case NTYPE_TIME:
        cmp = zvtime_time_cmp(a->dt.v, b->dt.v);
        break;
    case NTYPE_TIMESTAMP: case NTYPE_TIMESTAMP2:
        cmp = zvtime_cmp(a->dt.v, b->dt.v);
        break;
    case NTYPE_TIME_TZ:
        cmp = zvtime_time_tz_cmp(a->dt.v, b->dt.v, static_cast<int16_t>(global_dta_var.db_tz));
        break;
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2_TZ:
        cmp = zvtime_datetime_tz_cmp(a->dt.v, b->dt.v);
        break;
    case NTYPE_IVYM:
        cmp = interval_ym_cmp(&a->ym.v, &b->ym.v);
        break;
    case NTYPE_IVDT:
        cmp = interval_dt_cmp(&a->ds.v, &b->ds.v);
        break;
    // cmp has no value on this path, so it must return here. A type added to the switch has to set
    // cmp or return as well.
    default: // BLOB, TEXT, ROWID and the NULL type
        return 0;
    }
    // Only zero counts; the sign of the order is dropped.
    return cmp == 0 ? 1 : 0;
}

int32_t dop_is_supstore(uint16_t code)
{
    return code == 419 || code == 420 ? 1 : 0;
}

int32_t dop_lea_need_rt_cls(uint16_t code)
{
    // Both ends belong to the range: 441 and 444 give 1, 440 and 445 give 0.
    return code >= 441 && code <= 444 ? 1 : 0;
}

} // extern "C"
