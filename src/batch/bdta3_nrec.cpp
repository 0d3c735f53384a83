// Batch rows as stored records, and the field lengths of batch cells (see
// bdta3_nrec.h).
#include "batch/bdta3_nrec.h"

#include <algorithm>
#include <cstring>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "containers/mo_block.h"
#include "crypto/cyt_cipher.h"
#include "mem/pool_svc.h"
#include "types/dop_rec.h"
#include "types/dta_cpr.h"
#include "types/dta_err.h"
#include "types/dta_ini.h"
#include "types/nblob.h"
#include "types/nrec_fmt.h"

using rvi::batch::Kind;
using rvi::batch::kind_of;
using rvi::batch::kind_row;
using rvi::containers::mo_block_alloc;
using rvi::containers::mo_block_free;
using namespace rvi::types;

namespace {

constexpr uint32_t kFldCap = BDTA3_FLD_MAX + 1;   // a field's bytes before encryption
constexpr uint32_t kOutArea = 3072;               // compressor and small cipher output
constexpr uint32_t kSmallBinary = 2048;

// Kinds whose plain field carries a head.
bool headed(uint16_t type)
{
    switch (type) {
    case NTYPE_CHAR_NOPAD: case NTYPE_VARCHAR: case NTYPE_DEC: case NTYPE_VARBINARY: case NTYPE_BLOB:
    case NTYPE_TEXT:
        return true;
    default:
        return false;
    }
}

bool fixed_kind(uint16_t type)
{
    return type < NTYPE_ID_COUNT && ntype_represent_fixed_flag_arr[type] != 0;
}

// The width of a NULL plain field: the stored width of a fixed-width kind
// without a head, else 0.
uint32_t null_width(const ntype* t)
{
    return fixed_kind(t->type) && !headed(t->type) ? ntype_get_max_len(t) : 0;
}

bool is_lob(uint16_t type)
{
    return type == NTYPE_BLOB || type == NTYPE_TEXT;
}

uint32_t prefixed(uint32_t d)
{
    return d + nrec_head_size(d);
}

// A value cell of a non-string element (its kind's element bytes at the
// place the cell keeps them).
void elem_cell(const void* elem, uint16_t type, dop_data* c)
{
    c->status = DOP_VALUE; // the converter reads the status and the kind's value part alone
    const auto n = static_cast<size_t>(kind_row(kind_of(type)).elem_size);
    void* v = nullptr;
    switch (kind_of(type)) {
    case Kind::i32: v = &c->i.v; break;
    case Kind::i64: v = &c->l.v; break;
    case Kind::dec: v = &c->dec.v; break;
    case Kind::f32: v = &c->f.v; break;
    case Kind::f64: v = &c->d.v; break;
    case Kind::dt: v = &c->dt.v; break;
    case Kind::ivym: v = &c->ym.v; break;
    case Kind::ivdt: v = &c->ds.v; break;
    case Kind::rowid: v = &c->rowid.v; break;
    default: return;
    }
    memcpy(v, elem, n);
}

// Whether a REAL or DOUBLE value is beyond its type's finite range.
bool float_out_of_range(const ntype* t, const dop_data& c)
{
    if (t->type == NTYPE_REAL)
        return ntype_is_float_overflow(c.f.v) != 0;
    if (t->type == NTYPE_DOUBLE)
        return ntype_is_double_overflow(c.d.v) != 0;
    return false;
}

// The bytes of a string element as a field: CHAR blank-padded and BINARY
// zero-padded to L, VARCHAR with its blanks up to L, the others as stored.
uint32_t str_field(uint8_t* dst, const bdta3_colstr* s, const ntype* t)
{
    const uint32_t L = t->len;
    const uint32_t n = s->len;
    if (n > 0)
        memcpy(dst, s->data, n);
    uint32_t fill = 0;
    if (t->type == NTYPE_CHAR || t->type == NTYPE_BINARY)
        fill = L - n;
    else if (t->type == NTYPE_VARCHAR)
        fill = std::min(s->n_blanks, L - n);
    memset(dst + n, t->type == NTYPE_BINARY ? 0 : ' ', fill);
    return n + fill;
}

// The field's bytes without a head into dst (kFldCap bytes): 0 or a code,
// not pushed.  raw: the form of bdta3_to_rec_fld (REAL and DOUBLE always
// checked).  A string longer than L is refused here; the plain writer cuts
// it first when asked to.
int32_t field_body(exec_env* env, uint8_t* dst, const void* elem, const ntype* t, bool raw, uint32_t* len)
{
    if (kind_of(t->type) == Kind::str) {
        const auto* s = static_cast<const bdta3_colstr*>(elem);
        if (is_lob(t->type)) {
            const auto* h = reinterpret_cast<const uint8_t*>(s->data);
            if (const int32_t rc = nblob_handle_check(h, s->len); rc < 0)
                return rc;
            // The converter writes up to 0xFFFE bytes: a field that could
            // not be in any record is refused before it is written.
            if (dop_lob_size_calc_to_rec(h) > BDTA3_FLD_MAX)
                return BDTA3_EC_REC_TOO_LONG;
            int32_t code = 0;
            const uint16_t n = nstr_lob_to_rec_fld(env, h, s->len, dst, &code);
            if (code < 0)
                return code;
            *len = n;
            return 0;
        }
        if (s->len > t->len)
            return DTA_EC_STR_TRUNC;
        if (t->len > BDTA3_FLD_MAX)
            return BDTA3_EC_REC_TOO_LONG;
        *len = str_field(dst, s, t);
        return 0;
    }
    dop_data c;
    elem_cell(elem, t->type, &c);
    if (float_out_of_range(t, c) && (raw || ini_value(Para::FLOAT_MODE) == 0))
        return DTA_EC_OVERFLOW;
    uint16_t n = 0;
    // The converter pushes its own failures; the callers push theirs again.
    const int32_t rc = dop_to_rec_fld_low(env, dst, &c, t, &n, 0);
    if (rc < 0)
        return rc;
    // A value shorter than its kind's slot (BOOLEAN's one byte) fills the
    // slot with zero bytes, as a NULL of the kind takes the whole slot.
    const uint32_t w = null_width(t);
    if (n < w) {
        memset(dst + n, 0, w - n);
        n = static_cast<uint16_t>(w);
    }
    *len = n;
    return 0;
}

// A work block, given back when it goes: from the memory object, or a
// temporary block without one.
struct Block {
    exec_env* env;
    rt_memobj* mo;
    uint8_t* p = nullptr;

    Block(exec_env* e, rt_memobj* m) : env(e), mo(m) {}
    ~Block()
    {
        if (p == nullptr)
            return;
        if (mo != nullptr)
            mo_block_free(env, mo, p);
        else
            mem2_tfree(env, p);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* get(uint32_t len)
    {
        uint32_t granted = 0;
        p = static_cast<uint8_t*>(mo != nullptr ? mo_block_alloc(env, mo, len, __FILE__, __LINE__)
                                                : mem2_talloc_with_flinfo(env, len, &granted, __FILE__, __LINE__));
        return p;
    }
};

// ------------------------------------------------------------ compressed forms

struct Packed {
    uint8_t mark = 0;
    bool head = false;          // a head for len goes first
    const uint8_t* bytes = nullptr;
    uint32_t len = 0;
};

uint32_t packed_size(const Packed& p)
{
    return p.head ? prefixed(p.len) : p.len;
}

// The compressed form of a field whose raw bytes are raw[0, n).  out is an
// area of out_cap bytes; work that needs more goes through blk (-503 when
// it cannot be had).  fixed: the column is stored at a fixed width.
int32_t pack_field(const uint8_t* raw, uint32_t n, const ntype* t, bool fixed, bool bitmap, uint8_t* out,
                   uint32_t out_cap, Block& blk, Packed* p)
{
    *p = Packed{};
    p->bytes = raw;
    p->len = n;
    switch (t->type) {
    case NTYPE_INT: {
        p->len = raw[3] != 0 || raw[2] != 0 ? 4 : raw[1] != 0 ? 2 : 1;
        p->mark = p->len == 4 ? 0 : p->len == 2 ? 2 : 1;
        return 0;
    }
    case NTYPE_BIGINT: {
        const bool high = raw[4] != 0 || raw[5] != 0 || raw[6] != 0 || raw[7] != 0;
        p->len = high ? 8 : raw[3] != 0 || raw[2] != 0 ? 4 : 2;
        p->mark = p->len == 8 ? 0 : p->len == 4 ? 2 : 1;
        return 0;
    }
    case NTYPE_DEC:
        p->head = true;
        return 0;
    case NTYPE_DATE:
        if (dta_compress_date(raw, out) != 0) {
            p->bytes = out;
            p->len = DTA_CPR_DATE_LEN;
            p->mark = 1;
        }
        return 0;
    case NTYPE_DOUBLE: {
        double v;
        memcpy(&v, raw, sizeof v);
        uint16_t len = 0;
        const int32_t m = dta_compress_float(v, out, &len);
        if (m != 0) {
            p->bytes = out;
            p->len = len;
            p->mark = static_cast<uint8_t>(m);
        }
        return 0;
    }
    case NTYPE_BINARY: case NTYPE_VARBINARY: {
        // The output holds the join-bitmap form (1 + max(n, 2,048)) or a
        // zlib stream of at most n bytes.
        const uint32_t need = bitmap ? 1 + std::max(n, kSmallBinary) : n;
        uint8_t* dst = out;
        if (need > out_cap && (dst = blk.get(need)) == nullptr)
            return DTA_EC_OUT_OF_MEMORY;
        uint16_t c = 0;
        if (dta_compress_binary(raw, n, dst, &c, bitmap ? 1 : 0) != 0) {
            p->bytes = dst;
            p->len = c;
            p->mark = 1;
            p->head = true;
        } else {
            p->head = t->type == NTYPE_VARBINARY;
        }
        return 0;
    }
    default:
        break;
    }
    if (fixed && t->type != NTYPE_CHAR)
        return 0; // the stored field at its width
    // Text: the field's bytes (for CHAR blank-padded to its width).
    const uint32_t need = DTA_CPR_TEXT_BOUND(n) + 2;
    uint8_t* dst = out;
    if (need > out_cap && (dst = blk.get(need)) == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    uint16_t c = 0;
    uint8_t mode = 0;
    dta_compress(raw, static_cast<uint16_t>(n), dst, &c, &mode);
    if (uint32_t{c} + 2 < n) {
        p->bytes = dst;
        p->len = c;
        p->mark = mode;
        p->head = true;
    } else {
        p->head = t->type != NTYPE_CHAR;
    }
    return 0;
}

// The compressed field of elem: *p (its bytes in out or blk).  Work areas
// on the stack sized for the kind: a string or LOB field may take 32,767
// bytes, any other at most 24; the big frame is only entered for strings.
template <uint32_t RawCap, uint32_t OutCap> struct PackArea {
    uint8_t raw[RawCap];
    uint8_t out[OutCap];
};

int32_t raw_form(exec_env* env, uint8_t* buf, const void* elem, const ntype* t, uint32_t* n, const char* name);

template <uint32_t RawCap, uint32_t OutCap, typename Sink>
[[gnu::noinline]] int32_t with_packed(exec_env* env, const void* elem, const ntype* t, bool fixed, bool bitmap,
                                      Block& blk, const char* name, Sink sink)
{
    PackArea<RawCap, OutCap> a;
    uint32_t n = 0;
    if (const int32_t rc = raw_form(env, a.raw, elem, t, &n, name); rc < 0)
        return rc;
    Packed p;
    if (const int32_t rc = pack_field(a.raw, n, t, fixed, bitmap, a.out, OutCap, blk, &p); rc < 0)
        return rc;
    return sink(p);
}

template <typename Sink>
int32_t packed(exec_env* env, const void* elem, const ntype* t, bool fixed, bool bitmap, Block& blk,
               const char* name, Sink sink)
{
    if (kind_of(t->type) == Kind::str)
        return with_packed<kFldCap, kOutArea>(env, elem, t, fixed, bitmap, blk, name, sink);
    return with_packed<64, 128>(env, elem, t, fixed, bitmap, blk, name, sink);
}

// The raw bytes of a field into buf (kFldCap): 0 or a code pushed under name.
int32_t raw_form(exec_env* env, uint8_t* buf, const void* elem, const ntype* t, uint32_t* n, const char* name)
{
    const int32_t rc = field_body(env, buf, elem, t, true, n);
    return rc < 0 ? dta_push(env, rc, name) : 0;
}

bool compressed_field(const bdta3_rec_layout* lay, uint16_t c, int32_t bitmap)
{
    return (bitmap != 0 && c == lay->n_flds - 1) || lay->flds[c].compressed != 0;
}

// The half-page limit of a record (at most the 15-bit length).
uint32_t rec_limit()
{
    return std::min<uint32_t>(ini_page_size() / 2, NREC_LEN_MAX);
}

uint64_t load_u64(const void* p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

// Replaces the plain field at `at` (len bytes) with its encrypted form: a
// headed field encrypts its data and takes a head for the cipher text, any
// other is replaced whole.  Out of line: the cipher area stays off the
// frame of plain fields.
[[gnu::noinline]] int32_t encrypt_field(exec_env* env, rt_memobj* mo, const bdta3_fld_desc* d, uint8_t* at,
                                        bool head, uint32_t* len)
{
    static const char kName[] = "bdta3_write_data_to_nrec";
    const uint32_t h = head ? ((at[0] & 0x80) != 0 ? 1 : 2) : 0;
    const uint32_t plain = *len - h;
    const uint32_t cap = plain + NREC_CYT_EXTRA;
    uint8_t small[kOutArea];
    Block blk(env, mo);
    uint8_t* cipher = small;
    if (cap > kOutArea && (cipher = blk.get(cap)) == nullptr)
        return DTA_EC_OUT_OF_MEMORY;
    uint16_t out = NREC_CYT_FAILED;
    // The capacity is the most a field may grow: longer cipher text is
    // refused before a byte of it lands past it.
    nrec_encrypt_it_cap(env, d->cyt, &d->type, at + h, static_cast<uint16_t>(plain), cipher, cap, &out);
    if (out == NREC_CYT_FAILED || out > cap)
        return dta_push(env, NREC_EC_ENCRYPT, kName);
    if (head && out > NREC_LEN_MAX)
        return dta_push(env, BDTA3_EC_REC_TOO_LONG, kName);
    uint8_t* q = at;
    if (head)
        q += nrec_head_write(q, out);
    memcpy(q, cipher, out);
    *len = static_cast<uint32_t>(q - at) + out;
    return 0;
}

} // namespace

extern "C" {

// ------------------------------------------------------------ plain fields

int32_t bdta3_to_rec_fld_with_len(exec_env* env, uint8_t* buf, void* elem, const ntype* t, uint16_t* out_len,
                                  uint8_t* mark, int32_t trunc_err, int32_t app_view)
{
    static const char kName[] = "bdta3_to_rec_fld_with_len";
    if (elem == nullptr) {
        const uint32_t w = null_width(t);
        if (w > kFldCap)
            return dta_push(env, BDTA3_EC_REC_TOO_LONG, kName);
        // The field keeps its width, but its bytes carry no value: they are
        // not written (no reader looks at them).
        *mark = NREC_MARK_NULL;
        if (out_len != nullptr)
            *out_len = static_cast<uint16_t>(w);
        return 0;
    }
    *mark = app_view != 0 ? NREC_MARK_OUT_TEXT : NREC_MARK_VALUE;
    if (kind_of(t->type) == Kind::str && !is_lob(t->type)) {
        auto* s = static_cast<bdta3_colstr*>(elem);
        if (s->len > t->len) {
            if (trunc_err != 0)
                return dta_push(env, DTA_EC_STR_TRUNC, kName);
            s->len = t->len; // cut, in the batch as well
        }
    }
    const bool head = headed(t->type);
    if (head && kind_of(t->type) == Kind::str && !is_lob(t->type)) {
        // CHAR unpadded, VARCHAR, VARBINARY: the length is known first, so
        // the head and the bytes go straight to their places.
        const auto* s = static_cast<const bdta3_colstr*>(elem);
        if (t->len > BDTA3_FLD_MAX)
            return dta_push(env, BDTA3_EC_REC_TOO_LONG, kName);
        const uint32_t d = t->type == NTYPE_VARCHAR ? std::min(s->len + s->n_blanks, uint32_t{t->len}) : s->len;
        const uint32_t h = nrec_head_write(buf, d);
        str_field(buf + h, s, t);
        if (out_len != nullptr)
            *out_len = static_cast<uint16_t>(h + d);
        return 0;
    }
    uint8_t* body = head ? buf + 2 : buf;
    uint32_t n = 0;
    if (const int32_t rc = field_body(env, body, elem, t, false, &n); rc < 0)
        return dta_push(env, rc, kName);
    if (head) {
        if (n > NREC_LEN_MAX)
            return dta_push(env, BDTA3_EC_REC_TOO_LONG, kName); // no head holds it
        const uint32_t h = nrec_head_size(n);
        if (h == 1)
            memmove(buf + 1, body, n);
        nrec_head_write(buf, n);
        n += h;
    }
    if (out_len != nullptr)
        *out_len = static_cast<uint16_t>(n);
    return 0;
}

int32_t bdta3_to_rec_fld(exec_env* env, uint8_t* buf, const void* elem, const ntype* t, uint16_t* out_len)
{
    if (elem == nullptr)
        return 0;
    uint32_t n = 0;
    if (const int32_t rc = raw_form(env, buf, elem, t, &n, "bdta3_to_rec_fld"); rc < 0)
        return rc;
    *out_len = static_cast<uint16_t>(n);
    return 0;
}

// ------------------------------------------------------------ the field writer

int32_t bdta3_write_data_to_nrec(exec_env* env, rt_memobj* mo, void* elem, const bdta3_rec_layout* lay,
                                 uint8_t* rec, uint32_t* pos, uint16_t fld_no, const int32_t* fixed,
                                 int32_t trunc_err, int32_t bitmap, int32_t app_view)
{
    static const char kName[] = "bdta3_write_data_to_nrec";
    if (fld_no >= lay->n_flds || lay->fld_map[fld_no] >= lay->n_cols)
        return dta_push(env, DTA_EC_INTERNAL, kName);
    const uint16_t c = lay->fld_map[fld_no];
    const bdta3_fld_desc* d = &lay->flds[c];
    uint8_t* at = rec + *pos;
    uint32_t len = 0;
    uint8_t mark = NREC_MARK_NULL;

    if (compressed_field(lay, c, bitmap)) {
        if (elem != nullptr) {
            Block blk(env, mo);
            const bool bm = bitmap != 0 && c == lay->n_flds - 1;
            const bool fx = fixed != nullptr && fixed[c] != 0;
            const int32_t rc = packed(env, elem, &d->type, fx, bm, blk, kName, [&](const Packed& p) {
                if (p.len > NREC_LEN_MAX)
                    return dta_push(env, BDTA3_EC_REC_TOO_LONG, kName);
                uint8_t* q = at;
                if (p.head)
                    q += nrec_head_write(q, p.len);
                memcpy(q, p.bytes, p.len);
                len = packed_size(p);
                mark = p.mark;
                return 0;
            });
            if (rc < 0)
                return rc; // pushed, but -503
        }
    } else {
        uint16_t n = 0;
        if (const int32_t rc = bdta3_to_rec_fld_with_len(env, at, elem, &d->type, &n, &mark, trunc_err, app_view);
            rc < 0)
            return dta_push(env, rc, kName);
        len = n;
        const bool head = headed(d->type.type);
        if (d->encrypted != 0 && (elem != nullptr || !head)) {
            if (d->cyt == nullptr)
                return dta_push(env, DTA_EC_INTERNAL, kName);
            if (const int32_t rc = encrypt_field(env, mo, d, at, head, &len); rc < 0)
                return rc;
        }
    }
    nrec_mark_set(rec, fld_no, mark);
    *pos += len;
    return 0;
}

// ------------------------------------------------------------ the row writer

uint8_t* bdta3_convert_to_nrec(exec_env* env, rt_memobj* mo, bdta3* batch, uint32_t row, uint16_t col_off,
                               const bdta3_rec_layout* lay, uint8_t* rec, const int32_t* fixed, int64_t rowid,
                               int32_t* code, int64_t trx, int64_t extra, int32_t trunc_err, int32_t bitmap,
                               void* const* const* app)
{
    static const char kName[] = "bdta3_convert_to_nrec";
    const auto fail = [&](int32_t rc, bool push) -> uint8_t* {
        if (push)
            dta_push(env, rc, kName);
        if (code != nullptr)
            *code = rc;
        return nullptr;
    };
    const uint32_t F = lay->n_flds;
    const uint32_t limit = rec_limit();
    const uint32_t head = nrec_header_size(F);
    memset(rec + 2, 0, head - 2);
    uint32_t pos = head;
    for (uint32_t i = 0; i < F; i++) {
        const uint32_t c = uint32_t{lay->fld_map[i]} + col_off;
        if (c >= batch->n_cols)
            return fail(DTA_EC_INTERNAL, true);
        void* elem = bdta3_get_fld_ptr(batch, row, static_cast<uint16_t>(c));
        int32_t view = 0;
        if (i >= lay->first_var && app != nullptr && app[i - lay->first_var] != nullptr &&
            app[i - lay->first_var][row] != nullptr) {
            elem = app[i - lay->first_var][row];
            view = 1;
        }
        const int32_t rc = bdta3_write_data_to_nrec(env, mo, elem, lay, rec, &pos, static_cast<uint16_t>(i), fixed,
                                                    trunc_err, bitmap, view);
        if (code != nullptr)
            *code = rc;
        if (rc < 0)
            return fail(rc, rc != DTA_EC_OUT_OF_MEMORY);
        if (pos > limit)
            return fail(BDTA3_EC_REC_TOO_LONG, true);
    }

    const uint64_t ex = static_cast<uint64_t>(extra);
    uint64_t rowno = static_cast<uint64_t>(rowid);
    nrec_trailer t{};
    t.extra = lay->extra_word_flag != 0 ? &ex : nullptr;
    t.trx = static_cast<uint64_t>(trx);
    if (lay->no_rowid_flag != 0) {
        t.rbp_before = &NREC_RBP_PLACEHOLDER;
    } else if (lay->mvcc_flag != 0) {
        t.row = &rowno;
        t.rbp_after = &NREC_RBP_PLACEHOLDER;
    } else {
        // The batch's own hidden columns: the transaction word, the ROWID.
        if (batch->n_cols < 2)
            return fail(DTA_EC_INTERNAL, true);
        t.extra = nullptr;
        t.rbp_before = lay->rbp_flag != 0 ? &NREC_RBP_PLACEHOLDER : nullptr;
        const void* rid = bdta3_get_fld_ptr(batch, row, static_cast<uint16_t>(batch->n_cols - 1));
        const void* tw = bdta3_get_fld_ptr(batch, row, static_cast<uint16_t>(batch->n_cols - 2));
        rowno = rid != nullptr ? static_cast<uint64_t>(static_cast<const zvrd*>(rid)->row_no) : 0;
        t.row = &rowno;
        t.trx = tw != nullptr ? load_u64(tw) : 0;
    }
    if (pos + nrec_trailer_size(t) > limit)
        return fail(BDTA3_EC_REC_TOO_LONG, true);
    pos += nrec_trailer_write(rec + pos, t);
    nrec_len_write(rec, pos);
    if (code != nullptr)
        *code = 0;
    return rec;
}

uint16_t bdta3_get_header_size_for_nrec_cluster(uint16_t n_flds)
{
    return static_cast<uint16_t>(nrec_header_size(n_flds));
}

uint16_t bdta3_get_header_size_for_nrec(uint16_t n)
{
    return static_cast<uint16_t>(nrec_header_size(static_cast<uint16_t>(n - 2)));
}

// ------------------------------------------------------------ field lengths

int32_t bdta3_calc_unpacked_data_len(exec_env* env, const void* elem, const bdta3_rec_layout* lay, uint16_t col,
                                     uint16_t* out_len)
{
    static const char kName[] = "bdta3_calc_unpacked_data_len";
    if (elem == nullptr) {
        *out_len = 0;
        return 0;
    }
    if (col >= lay->n_cols)
        return dta_push(env, DTA_EC_INTERNAL, kName);
    const bdta3_fld_desc* d = &lay->flds[col];
    const ntype* t = &d->type;
    uint32_t n = 0;
    const uint8_t* lob = nullptr;
    if (kind_of(t->type) == Kind::str && !is_lob(t->type)) {
        const auto* s = static_cast<const bdta3_colstr*>(elem);
        if (s->len > t->len)
            return dta_push(env, DTA_EC_STR_TRUNC, kName);
        n = t->type == NTYPE_CHAR || t->type == NTYPE_BINARY ? t->len
            : t->type == NTYPE_VARCHAR                        ? std::min(s->len + s->n_blanks, uint32_t{t->len})
                                                              : s->len;
    } else if (is_lob(t->type)) {
        const auto* s = static_cast<const bdta3_colstr*>(elem);
        lob = reinterpret_cast<const uint8_t*>(s->data);
        if (const int32_t rc = nblob_handle_check(lob, s->len); rc < 0)
            return dta_push(env, rc, kName);
        n = dop_lob_size_calc_to_rec(lob);
    } else {
        // Numbers, decimals and date-times: the field itself (at most 24 bytes).
        uint8_t tmp[64];
        const int32_t rc = field_body(env, tmp, elem, t, false, &n);
        if (rc < 0)
            return dta_push(env, rc, kName);
    }
    if (d->encrypted != 0) {
        if (d->cyt == nullptr)
            return dta_push(env, DTA_EC_INTERNAL, kName);
        const auto m = static_cast<uint8_t>(d->cyt->key_mode);
        const uint32_t e = lob != nullptr ? cyt_get_lob_size(d->cyt->algo_id, d->cyt->hash_id, n, lob, m)
                                          : cyt_get_cipher_hash_col_size(d->cyt->algo_id, d->cyt->hash_id, n, m);
        if (e == CYT_SIZE_NONE || e > NREC_LEN_MAX)
            return dta_push(env, NREC_EC_ENCRYPT, kName);
        n = e;
    }
    *out_len = static_cast<uint16_t>(headed(t->type) ? prefixed(n) : n);
    return 0;
}

int32_t bdta3_calc_packed_data_len(exec_env* env, const void* elem, const bdta3_rec_layout* lay, uint16_t col,
                                   uint16_t* out_len, int32_t bitmap)
{
    static const char kName[] = "bdta3_calc_packed_data_len";
    if (elem == nullptr) {
        *out_len = 0;
        return 0;
    }
    if (col >= lay->n_cols)
        return dta_push(env, DTA_EC_INTERNAL, kName);
    const ntype* t = &lay->flds[col].type;
    Block blk(env, nullptr); // long values: a temporary block
    const bool bm = bitmap != 0 && col == lay->n_flds - 1;
    uint32_t n = 0;
    const int32_t rc = packed(env, elem, t, fixed_kind(t->type), bm, blk, kName, [&](const Packed& p) {
        n = packed_size(p);
        return 0;
    });
    if (rc < 0)
        return rc == DTA_EC_OUT_OF_MEMORY ? dta_push(env, rc, kName) : rc;
    *out_len = static_cast<uint16_t>(n);
    return 0;
}

int32_t bdta3_calc_data_len(exec_env* env, const void* elem, const bdta3_rec_layout* lay, uint16_t col,
                            uint32_t row, uint16_t* out_len, int32_t bitmap)
{
    (void)row;
    if (col < lay->n_cols && compressed_field(lay, col, bitmap))
        return bdta3_calc_packed_data_len(env, elem, lay, col, out_len, bitmap);
    return bdta3_calc_unpacked_data_len(env, elem, lay, col, out_len);
}

int32_t bdta3_calc_var_data_inner_len(const void* elem, const bdta3_rec_layout* lay, uint16_t col,
                                      uint16_t* out_len)
{
    if (elem == nullptr || col >= lay->n_cols) {
        *out_len = 0;
        return 0;
    }
    const uint16_t type = lay->flds[col].type.type;
    uint32_t n;
    if (type == NTYPE_DEC) {
        n = static_cast<const xdec*>(elem)->len + 1u;
    } else if (kind_of(type) != Kind::str) {
        // Not a string cell: its stored width (the element is no string).
        n = ntype_get_max_len(&lay->flds[col].type) + 2;
    } else {
        const auto* s = static_cast<const bdta3_colstr*>(elem);
        if (type == NTYPE_VARCHAR)
            n = s->len + s->n_blanks + 2;
        else if (is_lob(type))
            n = (nblob_handle_check(reinterpret_cast<const uint8_t*>(s->data), s->len) < 0
                     ? 0
                     : dop_lob_size_calc_to_rec(reinterpret_cast<const uint8_t*>(s->data))) + 2;
        else
            n = s->len + 2;
    }
    *out_len = static_cast<uint16_t>(n);
    return 0;
}

} // extern "C"
