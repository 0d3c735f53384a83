// The stored record writer (see tuple4_nrec.h).
#include "tuple/tuple4_nrec.h"

#include <algorithm>
#include <cstring>

#include "crypto/cyt_cipher.h"
#include "types/nrec_cyt.h"
#include "tuple/tuple4_manual.h"
#include "types/dop_rec.h"
#include "types/dta_bytes.h"
#include "types/dta_err.h"
#include "types/nblob.h"
#include "types/nrec_fmt.h"
#include "util/validate.h"

using namespace rvi::types;
using rvi::tuple::col_is_manual;

using rvi::types::dta_push;

namespace {

// A field's plain stored form never exceeds what a record can hold, so one
// buffer of that size takes any field that can be written (the largest
// VARCHAR, 32,767 bytes, included); its cipher text is at most
// NREC_CYT_EXTRA bytes longer.  Both live on the writer's stack.
constexpr uint32_t kPlainCap = NREC_LEN_MAX + 1;
constexpr uint32_t kCipherCap = kPlainCap + NREC_CYT_EXTRA;

struct FieldBuf {
    uint8_t plain[kPlainCap];
    uint8_t cipher[kCipherCap];
};

// One field made ready: where its bytes are, how many, and how it goes in.
struct Field {
    const uint8_t* bytes = nullptr; // null: no bytes (a NULL field)
    uint32_t len = 0;
    bool null = false;
    bool fixed = false;
    uint8_t out_text = 0;
};

bool fixed_kind(uint16_t type)
{
    return type < NTYPE_ID_COUNT && ntype_represent_fixed_flag_arr[type] != 0;
}

// The cell a column's field is made of: its manual cell when the tuple has
// one, else its application-view cell, else its value cell.
const dop_data* value_cell(const tuple4* tp, uint16_t c, bool* manual)
{
    *manual = tp->manual != nullptr && tp->manual[c] != nullptr;
    if (*manual)
        return tp->manual[c];
    return tp->app != nullptr ? tp->app[c] : tp->cells[c];
}

uint8_t out_text_bit(const tuple4* tp, const tuple4_col_desc* col, uint16_t c)
{
    return col->out_text != 0 && tp->app != nullptr && tp->app[c] != tp->cells[c] ? 1 : 0;
}

// The width of a fixed-width column's field, encrypted when its flag says.
int32_t fixed_width(const tuple4_col_desc* col, uint32_t* width)
{
    const uint32_t plain = ntype_get_max_len(&col->type);
    if (col->encrypted == 0) {
        *width = plain;
        return 0;
    }
    if (col->cyt == nullptr)
        return DTA_EC_INTERNAL;
    const cyt_col_desc* cd = col->cyt;
    const uint32_t w =
        cyt_get_cipher_hash_col_size(cd->algo_id, cd->hash_id, plain, static_cast<uint8_t>(cd->key_mode));
    if (w == CYT_SIZE_NONE)
        return NREC_EC_ENCRYPT;
    *width = w;
    return 0;
}

// The plain stored form of a non-NULL cell into buf (kPlainCap bytes).
int32_t plain_form(exec_env* env, const tuple4_col_desc* col, const dop_data* cell, bool manual, uint8_t* buf,
                   uint32_t* len)
{
    uint16_t n = 0;
    int32_t rc;
    if (manual) {
        rc = tuple4_set_cyt_manual_data_to_rec(env, buf, cell, &n);
    } else {
        // The converter takes no capacity: a string or LOB field that could
        // not be in any record is refused before it is written (every other
        // kind's field is at most 24 bytes).
        const uint16_t type = col->type.type;
        if (rvi::types::ntype_is_str(type) &&
            dop_rec_fld_bound(cell, &col->type) > kPlainCap)
            return TUPLE4_EC_REC_TOO_LONG;
        rc = dop_to_rec_fld(env, buf, cell, &col->type, &n);
        if (rc == 0 && ntype_bfile(&col->type))
            utl_trunc_bfile_id(reinterpret_cast<const char*>(buf), &n); // the locator without its id
    }
    *len = n;
    return rc;
}

// Field of column c, as record field (appended false) or appended field:
// converted, encrypted, fitted to its width.  Failures pushed under name.
int32_t make_field(exec_env* env, const tuple4* tp, const tuple4_tab_desc* d, uint16_t c, FieldBuf& fb, Field* f,
                   const char* name)
{
    if (c >= d->ncols)
        return dta_push(env, DTA_EC_INTERNAL, name);
    const tuple4_col_desc* col = &d->cols[c];
    bool manual = false;
    const dop_data* cell = value_cell(tp, c, &manual);
    *f = Field{};
    f->fixed = fixed_kind(col->type.type);
    f->out_text = out_text_bit(tp, col, c);
    uint32_t width = 0;
    if (f->fixed) {
        if (const int32_t rc = fixed_width(col, &width); rc < 0)
            return dta_push(env, rc, name);
        if (width > kPlainCap)
            return dta_push(env, TUPLE4_EC_REC_TOO_LONG, name);
    }
    if (cell->status == DOP_NULL) {
        f->null = true;
        f->len = width;
        return 0;
    }
    uint32_t len = 0;
    if (const int32_t rc = plain_form(env, col, cell, manual, fb.plain, &len); rc < 0)
        return dta_push(env, rc, name);
    // A plain value shorter than its kind's width (BOOLEAN's one byte, the
    // NULL type) fills its slot with zero bytes, before any encryption, so
    // the cipher text has the encrypted width of the slot.
    if (f->fixed && !manual) {
        const uint32_t plain_width = ntype_get_max_len(&col->type);
        if (len < plain_width) {
            memset(fb.plain + len, 0, plain_width - len);
            len = plain_width;
        }
    }
    uint8_t* bytes = fb.plain;
    if (!manual && col->encrypted != 0) {
        if (col->cyt == nullptr)
            return dta_push(env, DTA_EC_INTERNAL, name);
        uint16_t out = NREC_CYT_FAILED;
        nrec_encrypt_it_cap(env, col->cyt, &col->type, fb.plain, static_cast<uint16_t>(len), fb.cipher, kCipherCap,
                        &out);
        if (out == NREC_CYT_FAILED || out > len + NREC_CYT_EXTRA)
            return dta_push(env, NREC_EC_ENCRYPT, name);
        bytes = fb.cipher;
        len = out;
    }
    // Readers walk fixed-width fields by their width: a cipher text or kept
    // stored bytes of another length would shift every later field.
    if (f->fixed && len != width)
        return dta_push(env, DTA_EC_INTERNAL, name);
    if (!f->fixed && len > NREC_LEN_MAX)
        return dta_push(env, TUPLE4_EC_REC_TOO_LONG, name); // no head holds it
    f->bytes = bytes;
    f->len = len;
    return 0;
}

// Writes a record field at *cur after the limit check (bytes so far would
// reach `limit`: -2665 pushed under limit_name; limit 0: none).
int32_t put_record_field(exec_env* env, uint8_t* rec, uint8_t** cur, uint16_t pos, const Field& f, uint32_t limit,
                         const char* limit_name)
{
    const uint32_t head = f.fixed || f.null ? 0 : nrec_head_size(f.len);
    if (limit != 0 && static_cast<uint64_t>(*cur - rec) + head + f.len >= limit)
        return dta_push(env, TUPLE4_EC_REC_TOO_LONG, limit_name);
    uint8_t* p = *cur;
    if (f.null) {
        // A NULL fixed-width field keeps its width; its bytes carry no value
        // and are not written (no reader looks at them).
        nrec_mark_set(rec, pos, NREC_MARK_NULL);
    } else {
        p += head == 0 ? 0 : nrec_head_write(p, f.len);
        memcpy(p, f.bytes, f.len);
        nrec_mark_set(rec, pos, f.out_text);
    }
    *cur += head + f.len;
    return 0;
}

int32_t put_app_field(exec_env* env, uint8_t* start, uint8_t** cur, const Field& f, uint32_t limit,
                      const char* name, const char* limit_name)
{
    if (!f.null && f.len > NREC_APP_LEN_MAX)
        return dta_push(env, TUPLE4_EC_REC_TOO_LONG, name); // the long head keeps 13 bits
    const uint32_t total = f.null ? 1 : nrec_app_head_size(f.len) + f.len;
    if (limit != 0 && static_cast<uint64_t>(*cur - start) + total >= limit)
        return dta_push(env, TUPLE4_EC_REC_TOO_LONG, limit_name);
    uint8_t* p = *cur;
    if (f.null) {
        *p = NREC_APP_NULL;
    } else {
        p += nrec_app_head_write(p, f.len, f.out_text);
        memcpy(p, f.bytes, f.len);
    }
    *cur += total;
    return 0;
}

// The limit of the bytes before the trailer: the table's maximum, or the
// 15-bit length word's.
uint32_t field_limit(const tuple4_tab_desc* d)
{
    return d->max_len != 0 ? d->max_len : NREC_LEN_MAX + 1;
}

int32_t write_app_fields(exec_env* env, const tuple4* tp, const tuple4_tab_desc* d, FieldBuf& fb,
                         uint8_t* start, uint8_t** cur, uint16_t first, uint16_t end, uint32_t limit)
{
    for (uint32_t p = first; p < end; p++) {
        Field f;
        int32_t rc = make_field(env, tp, d, static_cast<uint16_t>(p), fb, &f, "tuple4_write_app_data_to_nrec");
        if (rc == 0)
            rc = put_app_field(env, start, cur, f, limit, "tuple4_write_app_data_to_nrec",
                               "tuple4_convert_app_data_to_nrec");
        if (rc < 0)
            return rc == TUPLE4_EC_REC_TOO_LONG ? rc : dta_push(env, rc, "tuple4_convert_app_data_to_nrec");
    }
    return 0;
}

int32_t adjust_app_pos(exec_env* env, const tuple4* tp, const tuple4_tab_desc* d, FieldBuf& fb, uint16_t* pos)
{
    if (d->rbp_flag == 0)
        return 0;
    for (uint32_t i = *pos; i > d->n_flds; i--) {
        const uint16_t c = static_cast<uint16_t>(i - 1);
        if (c >= d->ncols)
            return dta_push(env, DTA_EC_INTERNAL, "tuple4_adjust_last_nnull_app_data_pos");
        const tuple4_col_desc* col = &d->cols[c];
        bool manual = false;
        const dop_data* cell = value_cell(tp, c, &manual);
        bool drop;
        if (cell->status == DOP_NULL) {
            drop = col->def_len == TUPLE4_DEF_NULL;
        } else if (col->def_len == TUPLE4_DEF_NULL) {
            drop = false;
        } else {
            // Compared in the plain stored form, before any encryption.
            uint32_t len = 0;
            if (const int32_t rc = plain_form(env, col, cell, manual, fb.plain, &len); rc < 0)
                return dta_push(env, rc, "tuple4_adjust_last_nnull_app_data_pos");
            drop = len == col->def_len && (len == 0 || memcmp(fb.plain, col->def, len) == 0);
        }
        if (!drop) {
            *pos = static_cast<uint16_t>(i);
            return 0;
        }
    }
    *pos = std::min(*pos, d->n_flds);
    return 0;
}

// The trailer of the table's flags from the tuple's system cells.
struct Trailer {
    uint64_t trx1, trx2, row;
    nrec_rbp rbp;
    nrec_trailer t{};

    Trailer(const tuple4* tp, const tuple4_tab_desc* d)
    {
        const dop_mvcc& m = tp->cells[tp->n - 2]->mvcc;
        trx1 = m.trx1;
        trx2 = m.trx2;
        row = static_cast<uint64_t>(tp->cells[tp->n - 1]->rowid.v.row_no);
        rbp = nrec_rbp{m.roll1, m.roll2, m.roll3};
        if (d->rbp_flag != 0) {
            t.extra = d->extra_word_flag != 0 ? &trx1 : nullptr;
            t.row = d->implicit_rowid_flag != 0 ? nullptr : &row;
            t.rbp_after = &rbp;
            t.trx = trx2;
        } else {
            t.rbp_before = d->placeholder_flag != 0 ? &NREC_RBP_PLACEHOLDER : nullptr;
            t.row = &row;
            t.trx = trx1;
        }
    }
};

uint8_t* failed(int32_t* code, int32_t rc)
{
    if (code != nullptr)
        *code = rc;
    return nullptr;
}

// The plain length of a variable-kind value, as the estimate counts it.
uint32_t plain_len(const dop_data* cell, const ntype* t)
{
    switch (t->type) {
    case NTYPE_VARCHAR:
        return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{cell->str.len} + cell->str.n_blanks, t->len));
    case NTYPE_DEC:
        return cell->dec.v.len;
    case NTYPE_BLOB: case NTYPE_TEXT: {
        const auto* h = reinterpret_cast<const uint8_t*>(nstr_bytes(&cell->str));
        return nblob_handle_check(h, cell->str.len) == 0 ? dop_lob_size_calc_to_rec(h) : 0;
    }
    default:
        return rvi::types::ntype_is_str(t->type) ? cell->str.len : 0;
    }
}

// The estimated stored length of column c's value (fixed kinds their
// width), or a negative code.
int64_t value_estimate(const tuple4* tp, const tuple4_tab_desc* d, uint16_t c)
{
    if (c >= d->ncols)
        return DTA_EC_INTERNAL;
    const tuple4_col_desc* col = &d->cols[c];
    bool manual = false;
    const dop_data* cell = value_cell(tp, c, &manual);
    if (fixed_kind(col->type.type)) {
        uint32_t w = 0;
        const int32_t rc = fixed_width(col, &w);
        return rc < 0 ? rc : int64_t{w};
    }
    if (cell->status == DOP_NULL)
        return 0;
    if (manual)
        return tuple4_get_cyt_manual_len(cell);
    const uint32_t len = plain_len(cell, &col->type);
    if (col->encrypted == 0)
        return len;
    if (col->cyt == nullptr)
        return DTA_EC_INTERNAL;
    const int32_t e = tuple4_get_fld_cipher_hash_size(col->cyt, &col->type, len, cell);
    return e < 0 ? int64_t{NREC_EC_ENCRYPT} : int64_t{e};
}

} // namespace

namespace rvi::tuple {

bool nrec_fixed_kind(uint16_t type)
{
    return fixed_kind(type);
}

int32_t nrec_fixed_width(const tuple4_col_desc* col, uint32_t* width)
{
    return fixed_width(col, width);
}

} // namespace rvi::tuple

extern "C" {

uint16_t tuple4_get_header_size_for_nrec(uint16_t n_flds)
{
    return static_cast<uint16_t>(nrec_header_size(n_flds));
}

int32_t tuple4_write_data_to_nrec(exec_env* env, rt_memobj* mo, const tuple4* tp, const tuple4_tab_desc* d,
                                  uint8_t* rec, uint8_t** cursor, uint16_t pos)
{
    static const char kName[] = "tuple4_write_data_to_nrec";
    if (pos >= d->n_flds)
        return dta_push(env, DTA_EC_INTERNAL, kName);
    FieldBuf fb;
    Field f;
    const int32_t rc = make_field(env, tp, d, d->fld_map[pos], fb, &f, kName);
    return rc < 0 ? rc : put_record_field(env, rec, cursor, pos, f, 0, kName);
}

int32_t tuple4_write_app_data_to_nrec(exec_env* env, rt_memobj* mo, const tuple4* tp, const tuple4_tab_desc* d,
                                      uint8_t* rec, uint8_t** cursor, uint16_t pos)
{
    static const char kName[] = "tuple4_write_app_data_to_nrec";
    FieldBuf fb;
    Field f;
    const int32_t rc = make_field(env, tp, d, pos, fb, &f, kName);
    return rc < 0 ? rc : put_app_field(env, rec, cursor, f, 0, kName, kName);
}

int32_t tuple4_convert_app_data_to_nrec(exec_env* env, rt_memobj* mo, const tuple4* tp, const tuple4_tab_desc* d,
                                        uint8_t* rec, uint8_t* rec_start, uint8_t** cursor, uint16_t first,
                                        uint16_t end)
{
    (void)rec;
    FieldBuf fb;
    return write_app_fields(env, tp, d, fb, rec_start, cursor, first, end, field_limit(d));
}

uint16_t tuple4_get_last_nnull_app_data_pos(dop_data* const* cells, uint16_t ncols, uint16_t n_flds,
                                            const tuple4_col_desc* cols)
{
    uint16_t p = ncols;
    while (p > n_flds && cells[p - 1]->status == DOP_NULL && cols[p - 1].def_len == TUPLE4_DEF_NULL)
        p--;
    return p;
}

int32_t tuple4_adjust_last_nnull_app_data_pos(exec_env* env, const tuple4* tp, const tuple4_tab_desc* d,
                                              uint16_t* pos)
{
    FieldBuf fb;
    return adjust_app_pos(env, tp, d, fb, pos);
}

uint8_t* tuple4_convert_to_nrec(exec_env* env, rt_memobj* mo, const tuple4* tp, const tuple4_tab_desc* d,
                                uint8_t* rec, int32_t* code)
{
    static const char kName[] = "tuple4_convert_to_nrec";
    const uint16_t nf = d->n_flds;
    const uint32_t limit = field_limit(d);
    FieldBuf fb;
    memset(rec + 2, 0, (nf + 3u) / 4);
    uint8_t* cur = rec + nrec_header_size(nf);
    for (uint16_t i = 0; i < nf; i++) {
        Field f;
        int32_t rc = make_field(env, tp, d, d->fld_map[i], fb, &f, "tuple4_write_data_to_nrec");
        if (rc < 0)
            return failed(code, dta_push(env, rc, kName));
        rc = put_record_field(env, rec, &cur, i, f, limit, kName);
        if (rc < 0)
            return failed(code, rc);
        if (code != nullptr)
            *code = rc;
    }
    uint16_t keep = tuple4_get_last_nnull_app_data_pos(tp->cells, d->ncols, nf, d->cols);
    int32_t rc = adjust_app_pos(env, tp, d, fb, &keep);
    if (rc == 0)
        rc = write_app_fields(env, tp, d, fb, rec, &cur, nf, keep, limit);
    if (rc < 0)
        return failed(code, dta_push(env, rc, kName));
    const Trailer tr(tp, d);
    // The trailer may end exactly at the maximum, never past it (nor past
    // what the 15-bit length word holds).
    const uint64_t len = static_cast<uint64_t>(cur - rec) + nrec_trailer_size(tr.t);
    if (len > (d->max_len != 0 ? d->max_len : NREC_LEN_MAX))
        return failed(code, dta_push(env, TUPLE4_EC_REC_TOO_LONG, kName));
    nrec_trailer_write(cur, tr.t);
    nrec_len_write(rec, static_cast<uint32_t>(len));
    if (code != nullptr)
        *code = 0;
    return rec;
}

uint8_t* tuple4_convert_to_inner_nrec(exec_env* env, rt_memobj* mo, const tuple4* tp, const tuple4_idx_desc* d,
                                      uint8_t* rec, int32_t* code)
{
    static const char kName[] = "tuple4_convert_to_inner_nrec";
    FieldBuf fb;
    memset(rec + 2, 0, (d->ncols + 3u) / 4);
    uint8_t* cur = rec + nrec_header_size(d->ncols);
    for (uint16_t i = 0; i < d->n_keys; i++) {
        Field f;
        int32_t rc = i < d->n_flds ? make_field(env, tp, d, d->fld_map[i], fb, &f, "tuple4_write_data_to_nrec")
                                   : dta_push(env, DTA_EC_INTERNAL, "tuple4_write_data_to_nrec");
        // An inner record is held to the 15-bit length word like any record.
        if (rc == 0)
            rc = put_record_field(env, rec, &cur, i, f, NREC_LEN_MAX + 1, kName);
        if (rc < 0)
            return failed(code, rc == TUPLE4_EC_REC_TOO_LONG ? rc : dta_push(env, rc, kName));
    }
    const bool extra = d->extra_part == 1;
    if (extra && d->ncols == 0)
        return failed(code, dta_push(env, DTA_EC_INTERNAL, kName));
    const uint64_t len = static_cast<uint64_t>(cur - rec) + (extra ? 4 : 0) + 2 * NREC_WORD_LEN;
    if (len > NREC_LEN_MAX)
        return failed(code, dta_push(env, TUPLE4_EC_REC_TOO_LONG, kName));
    if (extra) {
        st(cur, tp->cells[tp->n - 3]->i.v); // the last column holds the extra key part
        cur += 4;
    }
    nrec_word_write(cur, tp->cells[tp->n - 2]->mvcc.trx1);
    nrec_word_write(cur + NREC_WORD_LEN, static_cast<uint64_t>(tp->cells[tp->n - 1]->rowid.v.row_no));
    nrec_len_write(rec, static_cast<uint32_t>(len));
    return rec;
}

int32_t tuple4_get_fld_cipher_hash_size(const cyt_col_desc* cd, const ntype* t, uint32_t len, const dop_data* cell)
{
    uint32_t size;
    const auto mode = static_cast<uint8_t>(cd->key_mode);
    if (t->type == NTYPE_BLOB || t->type == NTYPE_TEXT) {
        const auto* h = reinterpret_cast<const uint8_t*>(nstr_bytes(&cell->str));
        if (nblob_handle_check(h, cell->str.len) < 0)
            return -1;
        size = cyt_get_lob_size(cd->algo_id, cd->hash_id, dop_lob_size_calc_to_rec(h), h, mode);
    } else {
        size = cyt_get_cipher_hash_col_size(cd->algo_id, cd->hash_id, len, mode);
    }
    return size == CYT_SIZE_NONE || size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

int32_t tuple4_get_data_size_for_nrec(const tuple4* tp, const tuple4_tab_desc* d, int32_t* code)
{
    *code = 0;
    int64_t total = 0;
    // Record fields are taken through the field map, as the writer takes
    // them (a layout whose map is not the identity would be under-counted).
    for (uint16_t i = 0; i < d->n_flds; i++) {
        const uint16_t c = d->fld_map[i];
        const int64_t len = value_estimate(tp, d, c);
        if (len < 0) {
            *code = static_cast<int32_t>(len);
            return 0;
        }
        bool manual = false;
        if (fixed_kind(d->cols[c].type.type))
            total += len;
        else if (value_cell(tp, c, &manual)->status != DOP_NULL) // a NULL variable field takes no byte
            total += len + nrec_head_size(static_cast<uint32_t>(len));
    }
    const uint16_t keep = tuple4_get_last_nnull_app_data_pos(tp->cells, d->ncols, d->n_flds, d->cols);
    for (uint16_t p = d->n_flds; p < keep; p++) {
        bool manual = false;
        if (value_cell(tp, p, &manual)->status == DOP_NULL) {
            total += 1;
            continue;
        }
        const int64_t len = value_estimate(tp, d, p);
        if (len < 0) {
            *code = static_cast<int32_t>(len);
            return 0;
        }
        total += len + nrec_app_head_size(static_cast<uint32_t>(len));
    }
    return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

int32_t tuple4_get_size_for_nrec(const tuple4* tp, const tuple4_tab_desc* d, int32_t* code)
{
    int32_t rc = 0;
    const int32_t data = tuple4_get_data_size_for_nrec(tp, d, &rc);
    if (code != nullptr) {
        *code = rc;
        if (rc < 0)
            return 0xFFFF;
    }
    return data + static_cast<int32_t>(nrec_header_size(d->n_flds) + nrec_trailer_size(Trailer(tp, d).t));
}

} // extern "C"
