// Stored-record fields of value cells (see dop_rec.h).
#include "types/dop_rec.h"

#include <algorithm>
#include <cstring>

#include "calc/date_rec.h"
#include "calc/dec_conv.h"
#include "calc/dec_round.h"
#include "errlog/elog.h"
#include "types/dop_text.h"
#include "types/dta_bytes.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/nblob.h"

using rvi::types::ld;
using rvi::types::nstr_bytes;
using rvi::types::st;

using rvi::types::dta_push;

namespace {

// Converts value cells to stored-record fields and back, and computes field sizes. One writer,
// write_value, serves both the checked and the unchecked entry points, with Mode selecting the
// differences, and read_value is its counterpart. NULL and the two bound statuses carry no value,
// so each entry point must filter them out before write_value is called. Local-time-zone
// timestamps are shifted by dop_ltz_shift, negated on writing and as it stands on reading, so a
// round trip needs the same session zone. LOB handles have a separate writer that can keep the
// handle or store the data.
bool writes_nothing(int32_t status)
{
    return status == DOP_NULL || status == DOP_MIN_BOUND || status == DOP_MAX_BOUND;
}

// Lets the default branch of write_value tell date/time types, which share one writer, from types
// that have no field at all.
bool is_datetime(uint16_t type)
{
    switch (type) {
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_TIMESTAMP: case NTYPE_TIME_TZ: case NTYPE_DATETIME_TZ:
    case NTYPE_TIMESTAMP2: case NTYPE_DATETIME2_TZ:
        return true;
    default:
        return false;
    }
}

// The flag is a bit inside prec and is looked at for these two types only, since other types use
// prec for something else, such as a decimal's scale.
bool ltz_type(const ntype* t)
{
    return (t->type == NTYPE_TIMESTAMP || t->type == NTYPE_TIMESTAMP2) && (t->prec & NTYPE_PREC_LOCAL_TZ) != 0;
}

// The checked field of dop_to_rec_fld and the unchecked one of
// dop_to_urec_fld differ only where the table of dop_rec.h says so.
enum class Mode { Rec, RecOldRowid, Urec };

// Differs from the 0xFFFFFFFF that dop_to_urec_fld returns for NULL, so its caller can tell a
// refusal from a NULL.
constexpr uint32_t kUrecRefused = 0xFFFF;

// Writes the value of a cell of status 1 or 3 and sets *len; 0 or a code
// (pushed under name).  In Urec mode a refusal is DTA_EC_TYPE_MISMATCH
// without a push, which the caller turns into 0xFFFF.
int32_t write_value(exec_env* env, uint8_t* dst, const dop_data* c, const ntype* t, Mode mode, uint32_t* len,
                    const char* name)
{
    const bool urec = mode == Mode::Urec;
    const uint32_t L = t->len;
    switch (t->type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_BINARY: case NTYPE_VARBINARY: {
        const uint32_t n = c->str.len;
        const char* b = nstr_bytes(&c->str);
        // Only the checked modes hold the value to L. In Urec mode the field is as long as the
        // cell says, so the destination must be sized from the cell and not from the type.
        if (!urec && n > L)
            return dta_push(env, DTA_EC_STR_TRUNC, name);
        if (n > 0)
            memcpy(dst, b, n);
        // Example with L = 10, 4 bytes and a blank count of 9: checked CHAR is filled by 6,
        // checked VARCHAR by min(9, 6) = 6, while Urec writes all 9 and the field becomes 13
        // bytes. CHAR_NOPAD gets no fill in either mode, VARBINARY none in the checked ones.
        uint32_t fill = 0;
        if (urec)
            fill = t->type == NTYPE_CHAR_NOPAD ? 0 : c->str.n_blanks;
        else if (t->type == NTYPE_CHAR || t->type == NTYPE_BINARY)
            fill = L - n;
        else if (t->type == NTYPE_VARCHAR)
            fill = std::min(c->str.n_blanks, L - n);
        // BINARY is filled with zero bytes in the checked modes only; a Urec field takes blanks
        // for it as for the other string types.
        memset(dst + n, t->type == NTYPE_BINARY && !urec ? 0 : ' ', fill);
        *len = n + fill;
        return 0;
    }
    case NTYPE_BIT:
        dst[0] = c->i.v != 0 ? 1 : 0;
        *len = 1;
        return 0;
    case NTYPE_TINYINT:
        // Without this check, as in Urec mode, the cast below keeps the low 8 bits: 300 would be
        // stored as 44.
        if (!urec && ntype_is_tint_overflow(c->i.v) < 0)
            return dta_push(env, DTA_EC_OVERFLOW, name);
        dst[0] = static_cast<uint8_t>(c->i.v);
        *len = 1;
        return 0;
    case NTYPE_SMALLINT:
        if (!urec && ntype_is_sint_overflow(c->i.v) < 0)
            return dta_push(env, DTA_EC_OVERFLOW, name);
        st(dst, static_cast<int16_t>(c->i.v));
        *len = 2;
        return 0;
    case NTYPE_INT:
        st(dst, c->i.v);
        *len = 4;
        return 0;
    case NTYPE_REAL:
        st(dst, c->f.v);
        *len = 4;
        return 0;
    case NTYPE_BIGINT:
        st(dst, c->l.v);
        *len = 8;
        return 0;
    case NTYPE_DOUBLE:
        st(dst, c->d.v);
        *len = 8;
        return 0;
    case NTYPE_DEC: {
        uint16_t n = 0;
        // For decimals t->len and t->prec are precision and scale, not a byte length; the number
        // of bytes stored comes back in n. A value that does not fit is refused in every mode,
        // since there is then no field to write.
        const int32_t rc = xdec_move_to_nrec_fld(dst, &c->dec.v, t->len, t->prec, &n);
        if (rc < 0)
            return urec ? DTA_EC_TYPE_MISMATCH : dta_push(env, rc, name);
        *len = n;
        return 0;
    }
    case NTYPE_DEC4: {
        int32_t v = 0;
        const int32_t rc = xdec_get_dec_int(&c->dec.v, t->len, t->prec, &v);
        if (rc < 0)
            return urec ? DTA_EC_TYPE_MISMATCH : dta_push(env, rc, name);
        st(dst, v);
        *len = 4;
        return 0;
    }
    case NTYPE_DEC8: {
        int64_t v = 0;
        const int32_t rc = xdec_get_dec_int64(&c->dec.v, t->len, t->prec, &v);
        if (rc < 0)
            return urec ? DTA_EC_TYPE_MISMATCH : dta_push(env, rc, name);
        st(dst, v);
        *len = 8;
        return 0;
    }
    case NTYPE_BOOLEAN:
        if (urec)
            return DTA_EC_TYPE_MISMATCH;
        dst[0] = c->i.v != 0 ? 1 : 0;
        *len = DOP_REC_BOOL_LEN;
        return 0;
    case NTYPE_IVYM:
        // Urec skips the check against the declared interval type and writes the value as the cell
        // holds it.
        if (!urec && interval_ym_validate(&c->ym.v, t->prec) < 0)
            return dta_push(env, INTERVAL_EC_OVERFLOW, name);
        zv_interval_ym_write_to_rec(&c->ym.v, dst);
        *len = INTERVAL_YM_REC_LEN;
        return 0;
    case NTYPE_IVDT:
        if (!urec && interval_dt_validate(&c->ds.v, t->prec) < 0)
            return dta_push(env, INTERVAL_EC_OVERFLOW, name);
        zv_interval_dt_write_to_rec(&c->ds.v, dst);
        *len = INTERVAL_DT_REC_LEN;
        return 0;
    case NTYPE_ROWID:
        if (mode == Mode::RecOldRowid) {
            using namespace rvi::types;
            auto form = dta_hook_get<dta_rowid_form_fn>(DTA_HOOK_ROWID_FORM);
            // The old form is used only when the hook is installed and answers 0; otherwise the
            // normal binary form below is written.
            if (form != nullptr && form(env) == 0) {
                auto old = dta_hook_get<dta_rowid_old_fn>(DTA_HOOK_ROWID_OLD);
                // Once the old form is required, a missing converter is an error: falling through
                // would write a field of a different length from the one expected.
                if (old == nullptr)
                    return dta_push(env, DOP_EC_ROWID_OP, name);
                const int32_t rc = old(env, &c->rowid.v, dst);
                if (rc < 0)
                    return dta_push(env, rc, name);
                *len = DOP_REC_ROWID_OLD_LEN;
                return 0;
            }
        }
        zvrd_to_bin(&c->rowid.v, dst);
        *len = ZVRD_BIN_LEN;
        return 0;
    case NTYPE_BLOB: case NTYPE_TEXT: {
        int32_t code = 0;
        const uint16_t n = nstr_lob_to_rec_fld(env, reinterpret_cast<const uint8_t*>(nstr_bytes(&c->str)),
                                               c->str.len, dst, &code);
        // The failure arrives in code, not in the returned length, so code is tested before n is
        // used.
        if (code < 0)
            return urec ? DTA_EC_TYPE_MISMATCH : dta_push(env, code, name);
        *len = n;
        return 0;
    }
    default:
        if (is_datetime(t->type)) {
            // The shift is negated here and applied unnegated in read_value. With sess_tz 480 and
            // db_tz 60, d is 420: the writer passes -420 and the reader 420, so the session sees
            // its own value again.
            const int16_t d = rvi::types::dop_ltz_shift(env, t);
            *len = static_cast<uint32_t>(
                zvtime_write_to_rec4(c->dt.v, t->type, dst, d != 0, static_cast<int16_t>(-d)));
            return 0;
        }
        // Type 4 and the ids above 28 have no field.
        if (urec)
            return DTA_EC_TYPE_MISMATCH;
        *len = 0;
        // The checked modes treat this as success with an empty field; only Urec refuses it.
        return 0;
    }
}

// Fixed-width fields are read only at their exact width: a shorter field
// would be read past its end, a longer one belongs to another type.
bool width_ok(const ntype* t, uint16_t len)
{
    return len == ntype_get_max_len(t);
}

// Types of variable length are handled first and return directly; fixed-width types then pass one
// width check before any byte is read. Codes are returned without a push, which is left to
// dop_from_rec_fld.
int32_t read_value(exec_env* env, rt_memobj* mo, const uint8_t* f, uint16_t len, dop_data* c, const ntype* t)
{
    const char* b = reinterpret_cast<const char*>(f);
    switch (t->type) {
    case NTYPE_CHAR: case NTYPE_REF:
        return nstr_assign_const_ex(env, mo, &c->str, len, b);
    case NTYPE_CHAR_NOPAD: {
        const int32_t rc = nstr_assign_const_ex(env, mo, &c->str, len, b);
        // The field was stored without its padding, so the missing part is restored as a count: 4
        // bytes under L = 10 give 6 blanks.
        if (rc == 0 && c->str.len < t->len)
            c->str.n_blanks = t->len - c->str.len;
        return rc;
    }
    case NTYPE_VARCHAR: {
        const int32_t rc = nstr_assign_const_ex(env, mo, &c->str, len, b);
        // When the length is declared in characters, the padding is counted in characters too: 4
        // characters held in 8 bytes under clen = 10 give 6 blanks, not 2. The comparison below
        // keeps the unsigned subtraction from wrapping when the value is already full.
        if (rc == 0 && ntype_is_fix_clen(t)) {
            const uint32_t chars = dop_data_get_clen(nstr_bytes(&c->str), c->str.len, nullptr);
            c->str.n_blanks = chars < t->clen ? t->clen - chars : 0;
        }
        return rc;
    }
    case NTYPE_BINARY: case NTYPE_VARBINARY:
        return binary_assign_const_ex(env, mo, &c->str, len, b);
    case NTYPE_BLOB: case NTYPE_TEXT:
        return nstr_lob_assign_const_ex(env, mo, &c->str, len, f);
    case NTYPE_DEC: {
        // The stored length varies with the number, so a DEC field bypasses the width check and
        // dop_dec_load judges its length instead.
        const int32_t rc = rvi::types::dop_dec_load(&c->dec.v, f, len);
        if (rc == 0)
            c->status = DOP_VALUE;
        return rc;
    }
    default:
        break;
    }
    // These types have no field, so the call succeeds and leaves the cell, its status included, as
    // it was.
    if (t->type == NTYPE_UNKNOWN || t->type > NTYPE_ROWID)
        return 0;
    // BOOLEAN's field is its one byte; a record keeps it at the start of the
    // type's 4-byte slot, so a field of the slot's width is read too.
    if (t->type == NTYPE_BOOLEAN ? len != DOP_REC_BOOL_LEN && len != ntype_get_max_len(t) : !width_ok(t, len))
        return DTA_EC_INVALID_TYPE;
    switch (t->type) {
    case NTYPE_BIT:
        c->i.v = f[0];
        break;
    case NTYPE_TINYINT:
        // The byte is signed, so 0xFF reads as -1; BIT above takes its byte as unsigned.
        c->i.v = static_cast<int8_t>(f[0]);
        break;
    case NTYPE_BOOLEAN:
        // The writer stores only 0 or 1, so another byte is not a BOOLEAN field and must not
        // become a true value.
        if (f[0] > 1)
            return DTA_EC_INVALID_TYPE;
        c->i.v = f[0];
        break;
    case NTYPE_SMALLINT:
        c->i.v = ld<int16_t>(f);
        break;
    case NTYPE_INT:
        c->i.v = ld<int32_t>(f);
        break;
    case NTYPE_REAL:
        c->f.v = ld<float>(f);
        break;
    case NTYPE_BIGINT:
        c->l.v = ld<int64_t>(f);
        break;
    case NTYPE_DOUBLE:
        c->d.v = ld<double>(f);
        break;
    case NTYPE_DEC4: {
        // The field is a bare integer without its scale, which has to come from t; reading it
        // under a type of another scale gives another number.
        const int32_t rc = xdec_from_dec_int(&c->dec.v, ld<int32_t>(f), t->prec);
        if (rc < 0)
            return rc;
        break;
    }
    case NTYPE_DEC8: {
        const int32_t rc = xdec_from_dec_int64(&c->dec.v, ld<int64_t>(f), t->prec);
        if (rc < 0)
            return rc;
        break;
    }
    case NTYPE_IVYM:
        c->ym.v = zv_interval_ym_read_from_rec(f);
        break;
    case NTYPE_IVDT:
        c->ds.v = zv_interval_dt_read_from_rec(f);
        break;
    case NTYPE_ROWID:
        zvrd_from_bin(f, &c->rowid.v); // twelve 0xFF bytes: the undefined ROWID
        break;
    default: {
        const int16_t d = rvi::types::dop_ltz_shift(env, t);
        c->dt.v = zvtime_from_rec4(f, t->type, d != 0, d);
        break;
    }
    }
    // Set only after the fixed-width value has been read, so a refused field does not turn the
    // cell into a value.
    c->status = DOP_VALUE;
    return 0;
}

} // namespace

extern "C" {

int32_t dop_to_rec_fld_low(exec_env* env, uint8_t* dst, const dop_data* cell, const ntype* t, uint16_t* out_len,
                           int32_t rowid_old)
{
    // Success without a field: neither dst nor *out_len is touched, so the caller must look at the
    // cell's status before it uses the length.
    if (writes_nothing(cell->status))
        return 0;
    uint32_t len = 0;
    const int32_t rc =
        write_value(env, dst, cell, t, rowid_old ? Mode::RecOldRowid : Mode::Rec, &len, "dop_to_rec_fld_low");
    if (rc < 0)
        return rc;
    if (out_len != nullptr)
        *out_len = static_cast<uint16_t>(len);
    return 0;
}

int32_t dop_to_rec_fld(exec_env* env, uint8_t* dst, const dop_data* cell, const ntype* t, uint16_t* out_len)
{
    return dop_to_rec_fld_low(env, dst, cell, t, out_len, 0);
}

// Writes a bare date/time value that has no cell around it, with the same local-zone shift as
// write_value and without a status to test.
int32_t dop_dt_to_rec_fld(exec_env* env, uint8_t* dst, const zvtime* value, const ntype* t, uint16_t* out_len)
{
    // Every type other than TIMESTAMP is written in the TIMESTAMP2 form, while the shift below is
    // still decided by t itself.
    const int32_t type = t->type == NTYPE_TIMESTAMP ? NTYPE_TIMESTAMP : NTYPE_TIMESTAMP2;
    const int16_t d = rvi::types::dop_ltz_shift(env, t);
    const int32_t n = zvtime_write_to_rec4(*value, type, dst, d != 0, static_cast<int16_t>(-d));
    if (out_len != nullptr)
        *out_len = static_cast<uint16_t>(n);
    return 0;
}

void dop_to_rec_fld_with_truncate(uint8_t* dst, const dop_data* cell, const ntype* t, uint16_t* out_len)
{
    switch (t->type) {
    case NTYPE_CHAR: case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_BINARY: case NTYPE_VARBINARY:
        break;
    default:
        // Other types are left alone, with *out_len unset.
        return;
    }
    // A value shorter than L (outside this call's use) is filled up rather
    // than read past its end.
    const uint32_t keep = std::min<uint32_t>(cell->str.len, t->len);
    if (keep > 0)
        memcpy(dst, nstr_bytes(&cell->str), keep);
    // All five types come out exactly L bytes long, VARCHAR included: with L = 5, "abcdefg" is
    // stored as "abcde" and "ab" as "ab" and three blanks. The cut counts bytes, not characters.
    memset(dst + keep, ntype_is_binary(t->type) ? 0 : ' ', t->len - keep);
    if (out_len != nullptr)
        *out_len = t->len;
}

int32_t dop_get_rec_len(const dop_data* cell, const ntype* t, uint16_t* out_len)
{
    uint32_t n = 0;
    // Only NULL gives length 0 by status; dop_rec_fld_bound filters the two bound statuses before
    // it calls here.
    if (cell->status != DOP_NULL) {
        switch (t->type) {
        case NTYPE_CHAR: case NTYPE_BINARY:
        case NTYPE_CHAR_NOPAD: case NTYPE_VARBINARY:
        case NTYPE_VARCHAR:
            // The same limit as in the checked writer, but the code is returned unpushed because
            // there is no environment to push it on.
            if (cell->str.len > t->len)
                return DTA_EC_STR_TRUNC;
            if (t->type == NTYPE_CHAR || t->type == NTYPE_BINARY)
                n = t->len;
            else if (t->type == NTYPE_VARCHAR)
                n = std::min<uint32_t>(t->len, cell->str.len + cell->str.n_blanks);
            else
                n = cell->str.len;
            break;
        case NTYPE_DEC:
            // The length of the decimal as the cell holds it, before any fitting to the type's
            // precision and scale.
            n = cell->dec.v.len;
            break;
        case NTYPE_BLOB: case NTYPE_TEXT:
            n = cell->str.len & 0xFFFF;
            break;
        case NTYPE_BOOLEAN: // what the writer writes, so a field sized by it holds the byte
            n = DOP_REC_BOOL_LEN;
            break;
        default:
            // The declared width, which is also what read_value demands when it reads the field
            // back.
            n = t->type == NTYPE_UNKNOWN || t->type > NTYPE_ROWID ? 0 : ntype_get_max_len(t);
            break;
        }
    }
    if (out_len != nullptr)
        *out_len = static_cast<uint16_t>(n);
    return 0;
}

uint32_t dop_to_urec_fld(exec_env* env, uint8_t* dst, const dop_data* cell, const ntype* t)
{
    // NULL is reported by a value no field length can take, and a bound marker as a refusal; dst
    // is not written for either.
    if (cell->status == DOP_NULL)
        return 0xFFFFFFFFu;
    if (cell->status == DOP_MIN_BOUND || cell->status == DOP_MAX_BOUND)
        return kUrecRefused;
    uint32_t len = 0;
    return write_value(env, dst, cell, t, Mode::Urec, &len, "dop_to_urec_fld") < 0 ? kUrecRefused : len;
}

// Stores a LOB cell either as its handle (keep_handle) or as the data behind it. Unless raw is
// set, the handle copy carries the ROWID in its old, shorter form. With no environment at hand,
// failures go to the error log and are returned, with *out_len left at 0.
int32_t dop_to_rec_blob_fld(uint8_t* dst, const dop_data* cell, const ntype* t, int32_t keep_handle, int32_t raw,
                            uint16_t* out_len)
{
    static const char kName[] = "dop_to_rec_blob_fld";
    *out_len = 0;
    if (writes_nothing(cell->status) || (t->type != NTYPE_BLOB && t->type != NTYPE_TEXT))
        return 0;
    const auto* h = reinterpret_cast<const uint8_t*>(nstr_bytes(&cell->str));
    const uint32_t hlen = cell->str.len;
    // A malformed handle is refused (the process is not stopped for it).
    if (const int32_t rc = rvi::types::nblob_handle_check(h, hlen); rc < 0) {
        elog_try_report_zverr(rc, kName, __LINE__);
        return rc;
    }
    // The old ROWID saves 4 bytes, so a 100-byte handle becomes 96. This subtraction and the one
    // with NBLOB_HEAD below are unsigned and rely on the handle check having passed.
    const uint32_t kept = raw ? hlen : hlen - 4;
    // The limit matters only when the handle itself is the result, because its length must fit the
    // 16-bit *out_len.
    if (keep_handle && kept > 0xFFFF) {
        elog_try_report_zverr(DTA_EC_TOO_LONG, kName, __LINE__);
        return DTA_EC_TOO_LONG;
    }
    // The full handle is copied even if a shorter result follows, so dst needs hlen bytes in every
    // case.
    memcpy(dst, h, hlen);
    if (!raw) {
        auto old = rvi::types::dta_hook_get<rvi::types::dta_rowid_old_fn>(DTA_HOOK_ROWID_OLD);
        zvrd rd;
        zvrd_from_bin(h + NBLOB_OFF_ROWID, &rd);
        uint8_t old8[DOP_REC_ROWID_OLD_LEN];
        const int32_t rc = old != nullptr ? old(nullptr, &rd, old8) : DOP_EC_ROWID_OP;
        if (rc < 0) {
            elog_try_report_zverr(rc, kName, __LINE__);
            return rc;
        }
        // The 8-byte ROWID leaves a gap of 4 bytes. The 64-bit length moves up right behind it,
        // and for an in-row LOB the data after the head moves by the same 4 bytes. Source bytes
        // are taken from h, not dst, so the earlier writes cannot disturb them.
        memcpy(dst + NBLOB_OFF_ROWID, old8, sizeof old8);
        memcpy(dst + NBLOB_OFF_ROWID + 8, h + NBLOB_OFF_LEN64, 8);
        if (h[0] == NBLOB_KIND_INROW)
            memcpy(dst + NBLOB_HEAD - 4, h + NBLOB_HEAD, hlen - NBLOB_HEAD);
    }
    if (keep_handle) {
        *out_len = static_cast<uint16_t>(kept);
        return 0;
    }
    // Sized before any data is written; 65534 bytes is the largest field that passes. Both this
    // call and the writer below use the cell's own handle, not the altered copy in dst.
    if (dop_lob_size_calc_to_rec(h) > 0xFFFE) {
        elog_try_report_zverr(DTA_EC_TOO_LONG, kName, __LINE__);
        return DTA_EC_TOO_LONG;
    }
    *out_len = static_cast<uint16_t>(dop_lob_data_to_rec(dst, h, 0));
    return 0;
}

int32_t dop_from_rec_fld(exec_env* env, rt_memobj* mo, const uint8_t* field, uint16_t len, dop_data* cell,
                         const ntype* t)
{
    // The NULL marker is not a length, so it must be caught before read_value, and field is not
    // looked at. How NULL is recorded depends on the type: strings are cleared through their own
    // function, MVCC is reset, and the rest only change status.
    if (len == DOP_REC_NULL) {
        if (rvi::types::ntype_is_str(t->type))
            nstr_clear(env, mo, &cell->str);
        else if (t->type == NTYPE_MVCC)
            cell->mvcc = dop_mvcc{};
        else
            cell->status = DOP_NULL;
        return 0;
    }
    const int32_t rc = read_value(env, mo, field, len, cell, t);
    return rc < 0 ? dta_push(env, rc, "dop_from_rec_fld") : 0;
}

// Takes no type: the field is read as plain bytes whatever the column is, without padding or a
// character count.
int32_t dop_from_outtext_fld(exec_env* env, rt_memobj* mo, const uint8_t* field, uint16_t len, dop_data* cell)
{
    if (len == DOP_REC_NULL) {
        nstr_clear(env, mo, &cell->str);
        return 0;
    }
    const int32_t rc = binary_assign_const_ex(env, mo, &cell->str, len, reinterpret_cast<const char*>(field));
    return rc < 0 ? dta_push(env, rc, "dop_from_outtext_fld") : 0;
}

} // extern "C"

namespace rvi::types {

// Room to reserve before a field is written. A result of 0 covers cells without a value and also
// those that cannot be sized, such as a string longer than L or a malformed LOB handle, so it does
// not prove that the write will succeed.
uint32_t dop_rec_fld_bound(const dop_data* cell, const ntype* t)
{
    if (writes_nothing(cell->status))
        return 0;
    switch (t->type) {
    case NTYPE_DEC:
        // The writer fits the number to the type first, so the stored length may differ from the
        // one in the cell; the largest decimal field covers every outcome.
        return XDEC_REC_MAX;
    case NTYPE_BLOB: case NTYPE_TEXT: {
        const auto* h = reinterpret_cast<const uint8_t*>(nstr_bytes(&cell->str));
        // The size is worked out from the handle's contents, so the handle must pass its check
        // first.
        return nblob_handle_check(h, cell->str.len) == 0 ? dop_lob_size_calc_to_rec(h) : 0;
    }
    default: {
        uint16_t n = 0;
        return dop_get_rec_len(cell, t, &n) == 0 ? n : 0;
    }
    }
}

int32_t dop_dec_load(xdec* v, const uint8_t* f, uint32_t len)
{
    // Checked here first: the loader logs (and may be set to halt on) a
    // length it cannot take, and stored bytes must not do either.
    if (len < 1 || len > XDEC_REC_MAX)
        return XDEC_EC_BAD_LEN;
    // The bytes are validated before they are loaded, so v is not written from a malformed number.
    // The display of history values uses this function too.
    const int32_t rc = xdec_validate(f, static_cast<uint16_t>(len));
    return rc < 0 ? rc : xdec_move_from_nrec(v, f, static_cast<uint16_t>(len));
}

// A result of 0 tells readers and writers to leave the value unshifted; that is the answer for
// other types, a missing environment and an environment with no session attached.
int16_t dop_ltz_shift(const exec_env* env, const ntype* t)
{
    if (!ltz_type(t) || env == nullptr || env->sess_attached == 0)
        return 0;
    // The session zone minus the database zone: -300 and 60 give -360.
    return static_cast<int16_t>(env->sess_tz - global_dta_var.db_tz);
}

} // namespace rvi::types
