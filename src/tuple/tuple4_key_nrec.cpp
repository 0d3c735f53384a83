// Index keys from stored records (see tuple4_key_nrec.h).
#include "tuple/tuple4_key_nrec.h"

#include <algorithm>

#include "tuple/tuple4_free.h"
#include "tuple/tuple4_nrec.h"
#include "tuple/tuple4_nrec_read.h"
#include "types/dop_rec.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/nrec_fmt.h"

using namespace rvi::tuple;
using rvi::types::dta_hook_get;
using rvi::types::dta_push;

namespace {

// The key columns of a key: parts minus the ROWID part and the extra part.
uint16_t key_cols(const tuple4_key* key)
{
    // Only the exact value 1 counts as having an extra part; another non-zero value is treated as
    // none.
    const uint16_t extra = key->extra_part == 1 ? 1 : 0;
    // With n = 4 and an extra part this gives 4 - 1 - 1 = 2 key columns, without one 3. The test
    // keeps the unsigned result from wrapping: n = 1 with an extra part gives 0, not 65535.
    return key->n > extra ? static_cast<uint16_t>(key->n - 1 - extra) : 0;
}

void set_rowid(dop_data* c, int64_t row)
{
    c->rowid.status = 1;
    c->rowid.v = zvrd{0, 0, row};
}

// One located field into cell: converted first when in application-view
// form; the decoder's code pushed as name.
int32_t decode_key_fld(exec_env* env, rt_memobj* mo, const tuple4_col_desc* col, nrec_fld& f, dop_data* cell,
                       uint16_t lob_col, const tuple4_tab_desc* d, const uint8_t* rec, const char* name)
{
    // Must live to the end of the function, since after the conversion f may refer to bytes in it.
    uint8_t conv[TUPLE4_FLD_BUF];
    if (f.out_text == 1) {
        // The converter gets name itself, so its code goes back as it is; only the decoder's code
        // is pushed here.
        if (const int32_t rc = nrec_out_text_convert(env, col, conv, &f, name); rc < 0)
            return rc;
    }
    if (const int32_t rc = dop_from_rec_fld(env, mo, f.bytes, f.len, cell, &col->type); rc < 0)
        return dta_push(env, rc, name);
    // Comes after the decode because it works on the filled cell.
    nrec_lob_post(cell, col->type.type, lob_col, d, rec, nullptr);
    return 0;
}

// Key columns 0 to k - 1 of d from rec into cells[i], with the ascending
// walk; then the extra cell (when given) from slot 20 and the ROWID cell.
int32_t fill_from_nrec(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_idx_desc* d, uint16_t k,
                       tuple4_key_part* parts, dop_data* extra, dop_data* rowid, const char* name)
{
    // Checked before any field is touched; the length is needed again below to find the row number
    // from the record's end.
    const int32_t len = nrec_checked_len(env, rec, d, name);
    if (len < 0)
        return len;
    // A larger k would read past the descriptor's key list. It is refused before any cell is
    // written.
    if (k > d->n_keys)
        return dta_push(env, DTA_EC_INTERNAL, name);
    uint8_t scratch[TUPLE4_FLD_BUF];
    // Declared outside the loop so that its state carries over from one key column to the next.
    nrec_walk walk;
    for (uint16_t i = 0; i < k; i++) {
        const uint16_t c = d->keys[i].col;
        nrec_fld f;
        if (const int32_t rc = nrec_locate(env, d, rec, c, scratch, &walk, &f, name); rc < 0)
            return rc;
        // The cells are the caller's to supply; none is allocated here.
        if (parts[i].value == nullptr)
            return dta_push(env, DTA_EC_INTERNAL, name);
        if (const int32_t rc = decode_key_fld(env, mo, &d->cols[c], f, parts[i].value, i, d, rec, name); rc < 0)
            return rc;
    }
    // A null extra means the key has no extra part, and the record is then not asked for one.
    if (extra != nullptr) {
        int32_t v = 0;
        if (const int32_t rc = nrec_extra_value(env, d, rec, &v, name); rc < 0)
            return rc;
        extra->i.status = 1;
        extra->i.v = v;
    }
    int64_t row = 0;
    if (const int32_t rc = nrec_row_no(env, rec, static_cast<uint32_t>(len), d, &row, name); rc < 0)
        return rc;
    // Reached only when every step before it succeeded. After a failure the leading cells may
    // already hold new values while the ROWID cell is untouched.
    set_rowid(rowid, row);
    return 0;
}

// Splits key->main into the pieces fill_from_nrec wants: key columns first, then the optional
// extra part, the ROWID part last. With n = 4 and an extra part, main[0] and main[1] are key
// columns, main[2] the extra part and main[3] the ROWID.
int32_t fill_key(exec_env* env, rt_memobj* mo, const uint8_t* rec, tuple4_key* key, const tuple4_idx_desc* d,
                 const char* name)
{
    const uint16_t k = key_cols(key);
    if (key->n < 1)
        return dta_push(env, DTA_EC_INTERNAL, name);
    dop_data* extra = key->extra_part == 1 ? key->main[key->n - 2].value : nullptr;
    return fill_from_nrec(env, mo, rec, d, k, key->main, extra, key->main[key->n - 1].value, name);
}

// Key columns by an index object's list, each through slot 11.
int32_t fill_sec(exec_env* env, rt_memobj* mo, tuple4_key* key, const uint8_t* rec, const tuple4_tab_desc* rd,
                 const tuple4_sec_index* idx, const int64_t* row_given, const char* name)
{
    const int32_t len = nrec_checked_len(env, rec, rd, name);
    if (len < 0)
        return len;
    // The ROWID part at main[n - 1] is written unconditionally at the end, so a key without parts
    // is refused first.
    if (key->n < 1)
        return dta_push(env, DTA_EC_INTERNAL, name);
    const uint16_t k = key_cols(key);
    uint8_t scratch[TUPLE4_FLD_BUF];
    const tuple4_sec_col* node = idx->cols;
    // Stops at the shorter of key and chain. With k = 3 and a chain of two columns, main[2] keeps
    // what it held and no error is raised.
    for (uint16_t i = 0; i < k && node != nullptr; i++, node = node->next) {
        const uint16_t c = node->col;
        nrec_fld f;
        // No walk is passed: the chain sets the order of the columns, and nothing here makes them
        // ascend.
        if (const int32_t rc = nrec_locate(env, rd, rec, c, scratch, nullptr, &f, name); rc < 0)
            return rc;
        if (key->main[i].value == nullptr)
            return dta_push(env, DTA_EC_INTERNAL, name);
        if (const int32_t rc = decode_key_fld(env, mo, &rd->cols[c], f, key->main[i].value, c, rd, rec, name); rc < 0)
            return rc;
    }
    // The value comes from the index object, not from the record as in fill_from_nrec.
    if (key->extra_part == 1 && key->n >= 2) {
        dop_data* x = key->main[key->n - 2].value;
        x->i.status = 1;
        x->i.v = idx->extra;
    }
    int64_t row = 0;
    // A given row number wins, and the record's own is then not read at all.
    if (row_given != nullptr)
        row = *row_given;
    else if (const int32_t rc = nrec_row_no(env, rec, static_cast<uint32_t>(len), rd, &row, name); rc < 0)
        return rc;
    set_rowid(key->main[key->n - 1].value, row);
    return 0;
}

} // namespace

extern "C" {

// The code from fill_key is dropped, so a caller sees only NULL and finds the reason among the
// pushed errors. A key that is returned belongs to the caller.
tuple4_key* tuple4_key_from_nrec(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_idx_desc* d)
{
    static const char* const name = "tuple4_key_from_nrec";
    tuple4_key* key = tuple4_key_space_create_with_flinfo(env, mo, d, __FILE__, __LINE__);
    if (key == nullptr)
        return nullptr;
    if (fill_key(env, mo, rec, key, d, name) < 0) {
        // A key half filled must not reach index maintenance.
        tuple4_key_free(env, mo, key, d);
        return nullptr;
    }
    return key;
}

// Unlike tuple4_key_from_nrec this frees nothing on failure: the key stays the caller's, possibly
// with some cells already overwritten.
int32_t tuple4_key_from_nrec_with_space(exec_env* env, rt_memobj* mo, const uint8_t* rec, tuple4_key* key,
                                        const tuple4_idx_desc* d)
{
    return fill_key(env, mo, rec, key, d, "tuple4_key_from_nrec_with_space");
}

int32_t tuple4_tmp_key_from_nrec(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_idx_desc* d,
                                 tuple4_key_part* parts, int32_t extra)
{
    // There is no key object to give the layout, so it follows from the descriptor. With n_keys =
    // 3 and extra non-zero, parts[3] is the extra part and parts[4] the ROWID; with extra zero,
    // parts[3] is the ROWID. The array must have room for that.
    const uint16_t k = d->n_keys;
    dop_data* x = extra != 0 ? parts[k].value : nullptr;
    return fill_from_nrec(env, mo, rec, d, k, parts, x, parts[k + (extra != 0 ? 1 : 0)].value,
                          "tuple4_tmp_key_from_nrec");
}

int32_t tuple4_key_sec_from_nrec(exec_env* env, rt_memobj* mo, tuple4_key* key, const uint8_t* rec,
                                 const tuple4_tab_desc* rd, const tuple4_sec_index* idx)
{
    return fill_sec(env, mo, key, rec, rd, idx, nullptr, "tuple4_key_sec_from_nrec");
}

// The address of the parameter is enough, because fill_sec reads it only during the call.
int32_t tuple4_key_sec_from_nrec_with_rowid(exec_env* env, rt_memobj* mo, tuple4_key* key, const uint8_t* rec,
                                            const tuple4_tab_desc* rd, const tuple4_sec_index* idx, int64_t row_no)
{
    return fill_sec(env, mo, key, rec, rd, idx, &row_no, "tuple4_key_sec_from_nrec_with_rowid");
}

int32_t tuple4_key_from_sec_nrec(exec_env* env, rt_memobj* mo, tuple4_key* key, const uint8_t* rec,
                                 const tuple4_tab_desc* rd, const tuple4_idx_desc* d)
{
    static const char* const name = "tuple4_key_from_sec_nrec";
    const uint32_t len = rvi::types::nrec_len_read(rec);
    // At least 14 bytes are needed so that rec + len - 12, read at the end, lies no nearer than 2
    // bytes to the start.
    if (len < 2 + 12)
        return dta_push(env, TUPLE4_EC_REC_TOO_LONG, name);
    auto host = dta_hook_get<nrec_sec_fld_fn>(DTA_HOOK_SEC_KEY_FLD);
    if (host == nullptr || key->n < 1) {
        rvi::types::dta_internal_error_log(name, __LINE__);
        return dta_push(env, DTA_EC_INTERNAL, name);
    }
    // Neither the key's cells nor the descriptor's key list may be overrun; surplus key parts are
    // left as they were.
    const uint16_t k = std::min(key_cols(key), d->n_keys);
    uint8_t scratch[TUPLE4_FLD_BUF];
    for (uint16_t i = 0; i < k; i++) {
        const uint16_t c = d->keys[i].col;
        if (c >= d->ncols || key->main[i].value == nullptr)
            return dta_push(env, DTA_EC_INTERNAL, name);
        // Capacity on the way in, field length on the way out, so it must be set again for each
        // field.
        uint16_t flen = TUPLE4_FLD_CAP;
        // The key columns follow the record descriptor's own keys: with rd->n_keys = 2, key column
        // 1 is field 3.
        const uint8_t* p = host(env, rd, rec, static_cast<uint16_t>(rd->n_keys + i), scratch, &flen);
        // The NULL mark is let through before the capacity test so that it is not taken for an
        // overlong field. A null pointer passes only with the NULL mark or length 0.
        if (flen != TUPLE4_FLD_NULL && (flen > TUPLE4_FLD_CAP || (p == nullptr && flen != 0)))
            return dta_push(env, TUPLE4_EC_REC_TOO_LONG, name);
        if (const int32_t rc = dop_from_rec_fld(env, mo, p, flen, key->main[i].value, &d->cols[c].type); rc < 0)
            return dta_push(env, rc, name);
    }
    set_rowid(key->main[key->n - 1].value, static_cast<int64_t>(rvi::types::nrec_word_read(rec + len - 12)));
    return 0;
}

uint16_t tuple4_inner_rec_len_by_nrec(exec_env* env, const uint8_t* rec, const tuple4_idx_desc* d)
{
    static const char* const name = "tuple4_inner_rec_len_by_nrec";
    if (nrec_checked_len(env, rec, d, name) < 0)
        return 0xFFFF;
    uint64_t s = 0;
    uint8_t scratch[TUPLE4_FLD_BUF];
    uint8_t conv[TUPLE4_FLD_BUF];
    nrec_walk walk;
    for (uint16_t i = 0; i < d->n_keys; i++) {
        const uint16_t c = d->keys[i].col;
        if (c >= d->ncols)
            return 0xFFFF;
        const tuple4_col_desc* col = &d->cols[c];
        if (nrec_fixed_kind(col->type.type)) {
            // Written at full width, NULL or not: the field need not be seen.
            uint32_t w = 0;
            if (nrec_fixed_width(col, &w) < 0)
                return 0xFFFF;
            s += w;
            continue;
        }
        nrec_fld f;
        if (nrec_locate(env, d, rec, c, scratch, &walk, &f, name) < 0)
            return 0xFFFF;
        if (f.out_text == 1 && nrec_out_text_convert(env, col, conv, &f, name) < 0)
            return 0xFFFF;
        // Counted before the NULL test, so a NULL variable field still costs its 2-byte head.
        s += 2;
        if (f.len == TUPLE4_FLD_NULL)
            continue;
        // Takes the larger of the delivered length and the stored length word, so the bound is not
        // too low: 10 and 300 give 300. The word counts only while the walk stands on this column;
        // otherwise it belongs to another field.
        uint32_t n = std::max<uint32_t>(f.len, f.var && walk.prev == c ? walk.len_word : 0);
        if (col->encrypted != 0) {
            if (col->type.type == NTYPE_BLOB || col->type.type == NTYPE_TEXT)
                return 0xFFFF; // sized by the handle, which a bound does not read
            // The cipher's size is worked out from the plain length. A column without cipher data
            // gives -1 and so cannot be sized.
            const int32_t e =
                col->cyt != nullptr ? tuple4_get_fld_cipher_hash_size(col->cyt, &col->type, n, nullptr) : -1;
            if (e < 0)
                return 0xFFFF;
            n = static_cast<uint32_t>(e);
        }
        s += n;
    }
    // 24 is 2 for the length word, 4 extra bytes, 12 for the two words and 6 to spare. Five
    // columns need (5 + 3) / 4 = 2 bytes of marks, 26 in all.
    s += 24 + (uint32_t{d->ncols} + 3) / 4;
    // The 64-bit sum cannot wrap before it is capped. A capped bound looks the same to the caller
    // as a record that could not be sized.
    return static_cast<uint16_t>(std::min<uint64_t>(s, 0xFFFF));
}

} // extern "C"
