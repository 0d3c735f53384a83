// The stored record readers (see tuple4_nrec_read.h).
#include "tuple/tuple4_nrec_read.h"

#include <cstring>

#include "tuple/tuple4_free.h"
#include "tuple/tuple4_manual.h"
#include "tuple/tuple4_nrec.h"
#include "types/dop_rec.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/nrec_fmt.h"

using rvi::types::dta_hook_get;
using rvi::types::dta_push;
using rvi::types::NREC_RBP_LEN;
using rvi::types::NREC_WORD_LEN;
using rvi::types::nrec_word_read;

namespace rvi::tuple {

namespace {

// An empty slot the reader needs: an internal error of the host's set-up.
int32_t no_hook(exec_env* env, const char* name, int32_t line)
{
    // Besides empty slots this also reports column numbers past the table's or tuple's columns, so
    // the logged line number is what tells the cases apart. Callers pass their own __LINE__ for
    // that reason.
    rvi::types::dta_internal_error_log(name, line);
    return dta_push(env, DTA_EC_INTERNAL, name);
}

// The least number of bytes that must follow the header, with the ROWID-only flag outranking the
// others. The readers' offsets must agree with this sum: with the roll-back flag, an extra word
// and a stored row number, 6 + 6 + 7 + 6 = 25 bytes, which is the largest distance extra_back
// gives.
uint32_t trailer_size(const tuple4_tab_desc* d)
{
    if (d->rowid_only_flag != 0)
        return NREC_WORD_LEN;
    if (d->rbp_flag != 0)
        return NREC_RBP_LEN + NREC_WORD_LEN + (d->extra_word_flag != 0 ? NREC_WORD_LEN : 0) +
               (d->implicit_rowid_flag != 0 ? 0 : NREC_WORD_LEN);
    return 2 * NREC_WORD_LEN + (d->placeholder_flag != 0 ? NREC_RBP_LEN : 0);
}

// Mirrors the branch of trailer_size that adds the extra word. If the two disagreed, a reader
// would take bytes for this word that the length check had not covered.
bool has_extra_word(const tuple4_tab_desc* d)
{
    return d->rbp_flag != 0 && d->extra_word_flag != 0 && d->rowid_only_flag == 0;
}

// The extra word's distance from the end.
uint32_t extra_back(const tuple4_tab_desc* d)
{
    // The extra word lies in front of the row number, so leaving the row number out moves it 6
    // bytes nearer the end: 25 - 6 = 19.
    return d->implicit_rowid_flag != 0 ? 19 : 25;
}

} // namespace

int32_t nrec_checked_len(exec_env* env, const uint8_t* rec, const tuple4_tab_desc* d, const char* name)
{
    const uint32_t len = rvi::types::nrec_len_read(rec);
    // This lower bound keeps the later rec + len - n reads behind the header and stops the
    // unsigned subtraction from wrapping. The length comes from the record itself, so the caller
    // must supply a buffer that really holds that many bytes.
    if (len < rvi::types::nrec_header_size(d->n_flds) + trailer_size(d))
        return dta_push(env, TUPLE4_EC_REC_TOO_LONG, name);
    return static_cast<int32_t>(len);
}

int32_t nrec_row_no(exec_env* env, const uint8_t* rec, uint32_t len, const tuple4_tab_desc* d, int64_t* row,
                    const char* name)
{
    // Tested first, as in trailer_size: such a record ends with the row number and has no
    // transaction word behind it. Otherwise the number sits 12 bytes from the end (itself plus one
    // word), or 19 with the roll-back flag, where a 7-byte pointer comes between.
    if (d->rowid_only_flag != 0) {
        *row = static_cast<int64_t>(nrec_word_read(rec + len - 6));
    } else if (d->implicit_rowid_flag != 0) {
        auto host = dta_hook_get<nrec_row_fn>(DTA_HOOK_REC_ROWNO);
        if (host == nullptr)
            return no_hook(env, name, __LINE__);
        *row = host(rec);
    } else {
        *row = static_cast<int64_t>(nrec_word_read(rec + len - (d->rbp_flag != 0 ? 19 : 12)));
    }
    return 0;
}

int32_t nrec_extra_value(exec_env* env, const tuple4_tab_desc* d, const uint8_t* rec, int32_t* v, const char* name)
{
    auto host = dta_hook_get<nrec_extra_fn>(DTA_HOOK_EXTRA_VAL);
    if (host == nullptr)
        return no_hook(env, name, __LINE__);
    *v = host(d, rec);
    return 0;
}

int32_t nrec_locate(exec_env* env, const tuple4_tab_desc* d, const uint8_t* loc_rec, uint16_t col,
                    uint8_t* scratch, nrec_walk* walk, nrec_fld* f, const char* name)
{
    // The column descriptor is indexed just below, so a number outside the table must stop here.
    if (col >= d->ncols)
        return no_hook(env, name, __LINE__);
    // The length goes in as the capacity of scratch and comes back as the field's length; the
    // locator reads and overwrites the same variable.
    f->len = TUPLE4_FLD_CAP;
    f->out_text = 0;
    f->var = false;
    // Without a walk the fixed-offset slot serves variable-position columns too, so callers that
    // visit columns in arbitrary order pass NULL.
    if (walk == nullptr || d->cols[col].fix_off != TUPLE4_NO_FIX_OFF) {
        auto host = dta_hook_get<nrec_fld_fn>(DTA_HOOK_FLD_GET);
        if (host == nullptr)
            return no_hook(env, name, __LINE__);
        f->bytes = host(env, d, loc_rec, col, scratch, &f->len, &f->out_text);
    } else {
        f->var = true;
        uint16_t pw = 0, lw = 0;
        // The next-field slot can resume only from a column at or before the wanted one. With
        // column 5 remembered, column 8 resumes from 5, while column 3 has to start over through
        // the first-field slot.
        if (walk->prev == TUPLE4_NO_PREV || col < walk->prev) {
            auto host = dta_hook_get<nrec_var_first_fn>(DTA_HOOK_VAR_FLD_FIRST);
            if (host == nullptr)
                return no_hook(env, name, __LINE__);
            f->bytes = host(env, d, loc_rec, col, scratch, &pw, &f->len, &lw, &f->out_text);
        } else {
            auto host = dta_hook_get<nrec_var_next_fn>(DTA_HOOK_VAR_FLD_NEXT);
            if (host == nullptr)
                return no_hook(env, name, __LINE__);
            f->bytes = host(env, d, loc_rec, col, scratch, &f->len, walk->prev, walk->pos_word, walk->len_word, &pw,
                            &lw, &f->out_text);
        }
        // The walk moves upwards only. Reading column 3 after column 5 leaves 5 and its words in
        // place, so a later column 8 can still resume from there.
        if (walk->prev == TUPLE4_NO_PREV || col > walk->prev)
            *walk = nrec_walk{col, pw, lw};
    }
    // A field the host could not give (no bytes for a length, or a length
    // past its own scratch buffer) is no field to decode.
    if (f->len != TUPLE4_FLD_NULL && (f->len > TUPLE4_FLD_CAP || (f->bytes == nullptr && f->len != 0)))
        return dta_push(env, TUPLE4_EC_REC_TOO_LONG, name);
    return 0;
}

int32_t nrec_out_text_convert(exec_env* env, const tuple4_col_desc* col, uint8_t* out, nrec_fld* f, const char* name)
{
    auto host = dta_hook_get<nrec_out_text_fn>(DTA_HOOK_FLD_TO_STORED);
    if (host == nullptr)
        return no_hook(env, name, __LINE__);
    // The converter reads the old f->bytes while it writes out, so out must be a different buffer
    // from the one the field lies in.
    uint16_t n = 0;
    const int32_t rc = host(env, out, TUPLE4_FLD_CAP, f->bytes, f->len, &n, col->cyt);
    if (rc < 0)
        return dta_push(env, rc, name);
    // The NULL mark 0xFFFE is itself larger than the capacity of 33,023, so it has to be let
    // through before the range test.
    if (n != TUPLE4_FLD_NULL && n > TUPLE4_FLD_CAP)
        return dta_push(env, TUPLE4_EC_REC_TOO_LONG, name);
    // The field is redirected only after both checks, so a failure leaves f describing the
    // original bytes. From here on out must live as long as f is used.
    f->bytes = out;
    f->len = n;
    return 0;
}

void nrec_lob_post(const dop_data* cell, uint16_t type, uint16_t col, const tuple4_tab_desc* d, const uint8_t* rec,
                   const zvrd* ctx)
{
    // A NULL cell holds no handle to pass on, so this must run after the cell has been decoded.
    if ((type != NTYPE_BLOB && type != NTYPE_TEXT) || cell->status == 0)
        return;
    // Unlike the locator slots, an empty slot here is no error: the host simply does not get to
    // see the handles.
    auto host = dta_hook_get<nrec_lob_fn>(DTA_HOOK_LOB_POST);
    if (host != nullptr)
        host(reinterpret_cast<const uint8_t*>(cell->str.data), col, d, rec, ctx);
}

namespace {

// Decodes a located field of column col into cells[pos] / app[pos].
int32_t decode(exec_env* env, rt_memobj* mo, const tuple4_col_desc* col, uint16_t pos, nrec_fld& f, dop_data** cells,
               dop_data** app)
{
    return tuple4_fill_from_nrec_using_outtext(env, mo, pos, f.bytes, f.len, &col->type, f.out_text, col->cyt, cells,
                                               app);
}

void set_i64(dop_data* c, int64_t v)
{
    c->l.status = 1;
    c->l.v = v;
}

void set_rowid(dop_data* c, int64_t row)
{
    c->rowid.status = 1;
    // A stored record supplies the row number alone, so the first two parts of the ROWID are zero.
    c->rowid.v = zvrd{0, 0, row};
}

// Writes the low n bytes of v, most significant first, and drops higher ones: 0x0102 with n = 4
// becomes 00 00 01 02.
void put_be(uint8_t* p, uint64_t v, int n)
{
    for (int i = n - 1; i >= 0; i--, v >>= 8)
        p[i] = static_cast<uint8_t>(v & 0xFF);
}

// A pseudo column's cell; 1 when id is one, 0 when it is not, or a code.
int32_t fill_pseudo(exec_env* env, uint16_t id, dop_data* c, const uint8_t* rec, const tuple4_tab_desc* d,
                    const char* name)
{
    // These ids go back to the caller as 0, untouched, to be tried as host columns and then as
    // ordinary columns.
    if (id < TUPLE4_ID_PSEUDO_FIRST || id == TUPLE4_ID_UNASSIGNED ||
        (id >= TUPLE4_ID_FBACK_FIRST && id <= TUPLE4_ID_FBACK_LAST))
        return 0;
    // The pseudo ids up to 0xFFF1 that passed the test above share one constant integer value and
    // need nothing from the record.
    if (id <= 0xFFF1u) {
        c->i.status = 1;
        c->i.v = 30;
        return 1;
    }
    // The host computes this value from the record, through a different slot depending on the
    // roll-back flag. It is settled before the length check below, so the host receives a record
    // whose length has not been checked here.
    if (id == TUPLE4_ID_16) {
        auto host = dta_hook_get<nrec_row_fn>(d->rbp_flag != 0 ? DTA_HOOK_FILL_FLD : DTA_HOOK_FILL_FLD2);
        if (host == nullptr)
            return no_hook(env, name, __LINE__);
        set_i64(c, host(rec));
        return 1;
    }
    int32_t extra = static_cast<int32_t>(d->extra);
    if (id == 0xFFF3u || id == TUPLE4_ID_STR) {
        // The descriptor's own value is the default; it is replaced by one derived from the record
        // only when the table has an extra part.
        if (d->extra_part == 1) {
            if (const int32_t rc = nrec_extra_value(env, d, rec, &extra, name); rc < 0)
                return rc;
        }
        if (id == 0xFFF3u) {
            c->i.status = 1;
            c->i.v = extra;
            return 1;
        }
    }
    // The ids left over read words counted back from the end of the record, so its length must be
    // checked first. The ids handled above return without paying for that.
    const int32_t len = nrec_checked_len(env, rec, d, name);
    if (len < 0)
        return len;
    const auto end = static_cast<uint32_t>(len);
    switch (id) {
    case TUPLE4_ID_FFFE:
        set_i64(c, static_cast<int64_t>(nrec_word_read(rec + end - 6)));
        return 1;
    case TUPLE4_ID_EXTRA:
        if (has_extra_word(d))
            set_i64(c, static_cast<int64_t>(nrec_word_read(rec + end - extra_back(d))));
        else
            c->l.status = 0; // no extra word stored
        return 1;
    default:
        break;
    }
    // What remains needs the row number: the ROWID id takes it as it is, the other case packs it
    // into a 16-byte string.
    int64_t row = 0;
    if (const int32_t rc = nrec_row_no(env, rec, end, d, &row, name); rc < 0)
        return rc;
    if (id == TUPLE4_ID_ROWID) {
        set_rowid(c, row);
        return 1;
    }
    // 0xFFF2: extra value (4 bytes), six zero bytes, row number (6 bytes), big-endian.
    uint8_t b[16] = {};
    // With extra 1 and row 258 the bytes are 00 00 00 01, six zeros, then 00 00 00 00 01 02. The
    // row number starts at 10 because 4 + 6 bytes precede it, and big-endian order lets bytewise
    // comparison sort by extra value and then by row for non-negative values.
    put_be(b, static_cast<uint32_t>(extra), 4);
    put_be(b + 10, static_cast<uint64_t>(row), 6);
    nstr* s = &c->str;
    s->status = 1;
    s->len = 16;
    s->n_blanks = 0;
    memcpy(s->buf, b, 16);
    // The data pointer aims at the cell's own buffer, so nothing is allocated; a bytewise copy of
    // the cell would still point into this one.
    s->data = s->buf;
    return 1;
}

// The trailer cells of a tuple: transaction words, roll-back pointer, ROWID.
int32_t fill_trailer(exec_env* env, tuple4* tp, const uint8_t* rec, const tuple4_tab_desc* d, bool rbp,
                     const int64_t* row_given, const char* name)
{
    const int32_t len = nrec_checked_len(env, rec, d, name);
    if (len < 0)
        return len;
    const auto end = static_cast<uint32_t>(len);
    // The last two cells of a tuple are the MVCC cell and the ROWID cell, so tp->n must be at
    // least 2.
    dop_mvcc& m = tp->cells[tp->n - 2]->mvcc;
    // Cleared first, because the branches below set just the parts this table stores; the rest
    // must read as zero instead of keeping values from an earlier record.
    m = dop_mvcc{};
    // In a ROWID-only record the last six bytes are the row number, which must not be taken for a
    // transaction word.
    const uint64_t trx = d->rowid_only_flag != 0 ? 0 : nrec_word_read(rec + end - 6);
    if (d->rowid_only_flag != 0) {
        // The row number alone: no transaction word, no roll-back pointer.
    } else if (d->rbp_flag != 0) {
        // The last word changes meaning with the flag: here it is the second transaction word and
        // the first comes from the extra word, if stored. Without the roll-back flag the last word
        // is the first transaction word.
        m.trx2 = trx;
        if (has_extra_word(d))
            m.trx1 = nrec_word_read(rec + end - extra_back(d));
        if (rbp) {
            // The pointer fills the 7 bytes before the last word, hence 6 + 7 = 13 from the end.
            const rvi::types::nrec_rbp r = rvi::types::nrec_rbp_read(rec + end - 13);
            m.roll1 = r.part1;
            m.roll2 = r.part2;
            m.roll3 = r.part3;
        }
    } else {
        m.trx1 = trx;
    }
    int64_t row = 0;
    // A row number given by the caller wins over the record, and then an implicit-ROWID table does
    // not need the host's row number slot.
    if (row_given != nullptr)
        row = *row_given;
    else if (const int32_t rc = nrec_row_no(env, rec, end, d, &row, name); rc < 0)
        return rc;
    set_rowid(tp->cells[tp->n - 1], row);
    return 0;
}

// Entry pos for id: pseudo columns, host columns, then column values.
int32_t fill_entry(exec_env* env, uint16_t id, uint16_t pos, dop_data** cells, dop_data** app, dop_data** manual,
                   uint16_t col, const uint8_t* rec, const uint8_t* loc_rec, rt_memobj* mo, const tuple4_tab_desc* d,
                   int64_t lob_ctx, int32_t manual_flag, nrec_walk* walk, char* kind, const char* name)
{
    // Set before anything can return, so pseudo columns, host columns and failures are reported as
    // 'F'.
    if (kind != nullptr)
        *kind = 'F';
    // The helper's 1 means the cell is filled and becomes this function's 0; its own 0 means the
    // search goes on.
    if (const int32_t rc = fill_pseudo(env, id, cells[pos], rec, d, name); rc != 0)
        return rc < 0 ? rc : 0;
    // An empty test slot means that the host has no columns of its own. Once the test has claimed
    // an id, though, a missing fill slot is an error, since nothing else could supply the value.
    if (auto test = dta_hook_get<nrec_special_test_fn>(DTA_HOOK_HOST_COL); test != nullptr && test(id) != 0) {
        auto fill = dta_hook_get<nrec_special_fill_fn>(DTA_HOOK_CALC_COL);
        if (fill == nullptr)
            return no_hook(env, name, __LINE__);
        const int32_t rc = fill(env, -1, mo, id, rec, cells[pos]);
        return rc < 0 ? dta_push(env, rc, name) : 0;
    }
    if (id >= d->ncols)
        return no_hook(env, name, __LINE__);
    const tuple4_col_desc* c = &d->cols[id];
    // The located bytes may lie in this buffer, so the field must be fully decoded before the
    // function returns. It takes about 33 KB of stack.
    uint8_t scratch[TUPLE4_FLD_BUF];
    nrec_fld f;
    if (manual_flag == 1 && col_is_manual(c)) {
        const uint8_t* addr = nullptr;
        int32_t mlen = TUPLE4_MANUAL_NOT;
        f.len = TUPLE4_FLD_CAP;
        // One lookup yields both the field and its manual-mode bytes. It bypasses the walk, so the
        // remembered column stays put and the kind remains 'F' even for a variable-position
        // column.
        f.bytes = tuple4_nrec_get_nth_fld_cyt_manual(env, d, loc_rec, id, scratch, &f.len, &f.out_text, &addr, &mlen);
        if (mlen != TUPLE4_MANUAL_NOT && manual != nullptr) {
            // The empty marker is a special code and not a length, so it is turned into 0 before
            // the narrowing cast.
            const uint16_t ml = mlen == TUPLE4_MANUAL_EMPTY ? 0 : static_cast<uint16_t>(mlen);
            if (const int32_t rc = tuple4_fill_from_nrec_cyt_manual(env, mo, pos, addr, ml, manual); rc < 0)
                return dta_push(env, rc, name);
        }
        if (f.len != TUPLE4_FLD_NULL && (f.len > TUPLE4_FLD_CAP || (f.bytes == nullptr && f.len != 0)))
            return dta_push(env, TUPLE4_EC_REC_TOO_LONG, name);
    } else if (const int32_t rc = nrec_locate(env, d, loc_rec, id, scratch, walk, &f, name); rc < 0) {
        return rc;
    }
    if (f.var && kind != nullptr)
        *kind = 'V';
    if (const int32_t rc = decode(env, mo, c, pos, f, cells, app); rc < 0)
        return dta_push(env, rc, name);
    // The value passed on is the caller's lob_ctx: the row number from
    // tuple4_from_nrec_with_rowid, -1 from the other whole-tuple readers. The column reported is
    // col, which may differ from the id that was read.
    const zvrd ctx{0, 0, lob_ctx};
    nrec_lob_post(cells[pos], c->type.type, col, d, rec, &ctx);
    return 0;
}

// Reads every column of tp with the ascending walk; name for failures.
int32_t read_columns(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_tab_desc* d, tuple4* tp,
                     int64_t lob_ctx, int32_t manual_flag, const char* name)
{
    // One walk spans the whole loop. Because i only rises, each variable-position column found by
    // it resumes from the one before instead of starting over.
    nrec_walk walk;
    const uint16_t n = tuple_columns(tp, d);
    for (uint16_t i = 0; i < n; i++) {
        char kind = 'F';
        if (const int32_t rc = fill_entry(env, i, i, tp->cells, tp->app, tp->manual, i, rec, rec, mo, d, lob_ctx,
                                          manual_flag, &walk, &kind, "tuple4_fill_fld_data_with_prev_offset");
            rc < 0)
            return dta_push(env, rc, name);
    }
    return 0;
}

} // namespace

} // namespace rvi::tuple

using namespace rvi::tuple;

extern "C" {

int32_t tuple4_fill_from_nrec_using_outtext(exec_env* env, rt_memobj* mo, uint16_t pos, const uint8_t* fld,
                                            uint16_t len, const ntype* t, uint8_t out_text,
                                            const struct cyt_col_desc* cd, dop_data** cells, dop_data** app)
{
    static const char* const name = "tuple4_fill_from_nrec_using_outtext";
    // An app entry either aliases the main cell or owns a separate VARCHAR view. An owned view
    // from an earlier record is freed here and the alias restored first, so a failure further down
    // leaves no dangling pointer and no stale view.
    if (app != nullptr && app[pos] != cells[pos]) {
        if (app[pos] != nullptr)
            dop_data_free(env, mo, app[pos], NTYPE_VARCHAR);
        app[pos] = cells[pos];
    }
    // For a field already in stored form both arrays keep sharing one cell.
    if (out_text != 1) {
        const int32_t rc = dop_from_rec_fld(env, mo, fld, len, cells[pos], t);
        return rc < 0 ? dta_push(env, rc, name) : 0;
    }
    uint8_t buf[TUPLE4_FLD_BUF];
    // A temporary descriptor that carries just the cipher descriptor, the one member the converter
    // reads from it.
    tuple4_col_desc col{};
    col.cyt = const_cast<cyt_col_desc*>(cd);
    nrec_fld f;
    f.bytes = fld;
    f.len = len;
    // The converter has already pushed the failure under this function's name, so it is not pushed
    // a second time.
    if (const int32_t rc = nrec_out_text_convert(env, &col, buf, &f, name); rc < 0)
        return rc;
    if (const int32_t rc = dop_from_rec_fld(env, mo, f.bytes, f.len, cells[pos], t); rc < 0)
        return dta_push(env, rc, name);
    dop_data* view = tuple4_fld_data_alloc_low(env, mo, NTYPE_VARCHAR);
    if (view == nullptr)
        return dta_push(env, DTA_EC_OUT_OF_MEMORY, name);
    // The view is made from the original fld bytes, while the main cell was filled from the
    // converted copy in buf.
    if (const int32_t rc = dop_from_outtext_fld(env, mo, fld, len, view); rc < 0) {
        dop_data_free(env, mo, view, NTYPE_VARCHAR);
        return dta_push(env, rc, name);
    }
    // Ownership of the view passes to the app array. From now on app[pos] differs from cells[pos],
    // which is how later code recognises a separate view.
    if (app != nullptr)
        app[pos] = view;
    else
        dop_data_free(env, mo, view, NTYPE_VARCHAR); // nowhere to keep it
    return 0;
}

int32_t tuple4_fill_fld_data(exec_env* env, uint16_t id, uint16_t pos, dop_data** cells, dop_data** app,
                             dop_data** manual, uint16_t col, const uint8_t* rec, const uint8_t* loc_rec,
                             rt_memobj* mo, const tuple4_tab_desc* d, int64_t lob_ctx, int32_t manual_flag)
{
    // With no walk, a column not read in manual mode is located through the fixed-offset slot, so
    // calls may come in whatever order suits the caller.
    return fill_entry(env, id, pos, cells, app, manual, col, rec, loc_rec, mo, d, lob_ctx, manual_flag, nullptr,
                      nullptr, "tuple4_fill_fld_data");
}

int32_t tuple4_fill_fld_data_with_prev_offset(exec_env* env, uint16_t id, uint16_t pos, dop_data** cells,
                                              dop_data** app, dop_data** manual, uint16_t col, const uint8_t* rec,
                                              const uint8_t* loc_rec, rt_memobj* mo, const tuple4_tab_desc* d,
                                              int64_t lob_ctx, int32_t manual_flag, uint16_t prev_col,
                                              uint16_t prev_pos, uint16_t prev_len, uint16_t* pos_out,
                                              uint16_t* len_out, char* kind)
{
    // The walk of one call: from the caller's previous column, whichever
    // column this one is.
    nrec_walk walk{prev_col, prev_pos, prev_len};
    char k = 'F';
    const int32_t rc = fill_entry(env, id, pos, cells, app, manual, col, rec, loc_rec, mo, d, lob_ctx, manual_flag,
                                  &walk, &k, "tuple4_fill_fld_data_with_prev_offset");
    if (kind != nullptr)
        *kind = k;
    // For kind 'F' the outputs are not written, so a caller can keep its words across fixed
    // columns. With previous column 5, reading column 8 gives back the words of 8; reading column
    // 3 leaves the walk on 5 and returns prev_pos and prev_len, which belong to 5.
    if (k == 'V') {
        // The words of this column, whether or not it moved the walk.
        if (pos_out != nullptr)
            *pos_out = walk.prev == id ? walk.pos_word : prev_pos;
        if (len_out != nullptr)
            *len_out = walk.prev == id ? walk.len_word : prev_len;
    }
    return rc;
}

tuple4* tuple4_from_nrec(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_tab_desc* d, int32_t* code)
{
    static const char* const name = "tuple4_from_nrec";
    if (code != nullptr)
        *code = 0;
    // Checked before the tuple is created, so a record that is too short costs no allocation. From
    // here rc carries the state: negative skips the remaining steps.
    int32_t rc = nrec_checked_len(env, rec, d, name);
    tuple4* tp = nullptr;
    if (rc >= 0) {
        tp = tuple4_space_create(env, mo, d);
        if (tp == nullptr)
            rc = dta_push(env, DTA_EC_OUT_OF_MEMORY, name);
    }
    if (tp != nullptr) {
        rc = read_columns(env, mo, rec, d, tp, -1, 0, name);
        if (rc >= 0)
            rc = fill_trailer(env, tp, rec, d, true, nullptr, name);
    }
    if (rc >= 0)
        return tp;
    if (code != nullptr)
        *code = rc;
    if (tp != nullptr)
        tuple4_free(env, mo, tp, d);
    return nullptr;
}

tuple4* tuple4_from_nrec_with_rowid(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_tab_desc* d,
                                    int64_t row_no)
{
    static const char* const name = "tuple4_from_nrec_with_rowid";
    if (nrec_checked_len(env, rec, d, name) < 0)
        return nullptr;
    tuple4* tp = tuple4_space_create(env, mo, d);
    if (tp == nullptr) {
        dta_push(env, DTA_EC_OUT_OF_MEMORY, name);
        return nullptr;
    }
    int32_t rc = 0;
    // The manual cells must exist before the columns are read, because fill_entry stores the
    // manual bytes through tp->manual.
    if (d->manual == 1 && (rc = tuple4_cyt_manual_create(env, mo, tp)) < 0)
        dta_push(env, rc, name);
    // The row number also serves as the context given to the host with each BLOB or TEXT handle.
    if (rc >= 0)
        rc = read_columns(env, mo, rec, d, tp, row_no, d->manual == 1 ? 1 : 0, name);
    if (rc >= 0)
        rc = fill_trailer(env, tp, rec, d, true, &row_no, name);
    if (rc >= 0)
        return tp;
    // Failures after the creation meet here. There is no code parameter, so the caller learns the
    // reason from the pushed errors alone.
    tuple4_free(env, mo, tp, d);
    return nullptr;
}

int32_t tuple4_from_nrec_with_space_low(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_tab_desc* d,
                                        tuple4* tp, int32_t manual_flag)
{
    static const char* const name = "tuple4_from_nrec_with_space_low";
    // The tuple belongs to the caller: after a failure it is not freed and may be partly
    // overwritten.
    if (const int32_t rc = nrec_checked_len(env, rec, d, name); rc < 0)
        return rc;
    if (manual_flag == 1) {
        if (const int32_t rc = tuple4_cyt_manual_create(env, mo, tp); rc < 0)
            return dta_push(env, rc, name);
    }
    if (const int32_t rc = read_columns(env, mo, rec, d, tp, -1, manual_flag, name); rc < 0)
        return rc;
    // For implicit-ROWID tables the roll-back pointer is not read, and its three parts stay zero
    // in the MVCC cell.
    return fill_trailer(env, tp, rec, d, d->implicit_rowid_flag == 0, nullptr, name);
}

int32_t tuple4_from_nrec_with_space(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_tab_desc* d,
                                    tuple4* tp)
{
    return tuple4_from_nrec_with_space_low(env, mo, rec, d, tp, 0);
}

int32_t tuple4_part_from_nrec_with_space(exec_env* env, rt_memobj* mo, const uint8_t* rec, const tuple4_tab_desc* d,
                                         tuple4* tp, uint16_t count, const uint16_t* cols)
{
    static const char* const name = "tuple4_part_from_nrec_with_space";
    if (const int32_t rc = nrec_checked_len(env, rec, d, name); rc < 0)
        return rc;
    const uint16_t n = tuple_columns(tp, d);
    // One buffer serves all listed columns, since each field is decoded before the next one is
    // located.
    uint8_t scratch[TUPLE4_FLD_BUF];
    for (uint16_t j = 0; j < count; j++) {
        const uint16_t c = cols[j];
        // The number indexes both the descriptor and the tuple's cells, so it is held to the
        // tuple's column count. Pseudo and host columns are not accepted here.
        if (c >= n)
            return no_hook(env, name, __LINE__);
        nrec_fld f;
        // The list may name columns in whatever order, so no walk is kept.
        if (const int32_t rc = nrec_locate(env, d, rec, c, scratch, nullptr, &f, name); rc < 0)
            return rc;
        if (const int32_t rc = decode(env, mo, &d->cols[c], c, f, tp->cells, tp->app); rc < 0)
            return dta_push(env, rc, name);
        nrec_lob_post(tp->cells[c], d->cols[c].type.type, c, d, rec, nullptr);
    }
    return fill_trailer(env, tp, rec, d, d->implicit_rowid_flag == 0, nullptr, name);
}

namespace {

int32_t fill_info(exec_env* env, tuple4_fillinfo* fi, const uint8_t* rec, const uint8_t* loc_rec, rt_memobj* mo,
                  const tuple4_tab_desc* d, int32_t manual_flag, const uint16_t* list, uint16_t count,
                  const char* name)
{
    // Contents from an earlier record are released before refilling. If an entry fails later,
    // those before it stay filled.
    tuple4_fillinfo_free_ex_no_desc(env, mo, fi, nullptr);
    nrec_walk walk;
    for (uint16_t i = 0; i < fi->count; i++) {
        const uint16_t m = fi->ids[i];
        int32_t rc;
        if (list != nullptr) {
            // Here the list names what to leave out: an id found in it is skipped.
            if (tuple4_exec_colid_exist_slct(list, count, m) != 0)
                continue;
            rc = tuple4_fill_fld_data(env, m, i, fi->cells, fi->app, fi->manual, m, rec, loc_rec, mo, d, -1,
                                      manual_flag);
        } else if (walk.prev == TUPLE4_NO_PREV || m > walk.prev) {
            // For variable-position columns with ids 2, 5, 3, 7, the walk advances over 2 and 5,
            // column 3 is read on its own below, and 7 resumes from 5. Pseudo columns pass through
            // here too, without moving the walk.
            rc = fill_entry(env, m, i, fi->cells, fi->app, fi->manual, m, rec, loc_rec, mo, d, -1, manual_flag,
                            &walk, nullptr, "tuple4_fill_fld_data_with_prev_offset");
        } else {
            rc = tuple4_fill_fld_data(env, m, i, fi->cells, fi->app, fi->manual, m, rec, loc_rec, mo, d, -1,
                                      manual_flag);
        }
        if (rc < 0)
            return dta_push(env, rc, name);
    }
    // The fill information's own flag decides this, not the table's, and the value is fetched
    // after the entries have succeeded.
    if (fi->extra_part == 1) {
        int32_t v = 0;
        if (const int32_t rc = nrec_extra_value(env, d, rec, &v, name); rc < 0)
            return rc;
        fi->extra = v;
    }
    return 0;
}

} // namespace

int32_t tuple4_fill_data_low(exec_env* env, void*, tuple4_fillinfo* fi, const uint8_t* rec, const uint8_t* loc_rec,
                             rt_memobj* mo, const tuple4_tab_desc* d, int32_t manual_flag)
{
    // The null list selects the walking mode of fill_info, in which no entry is skipped.
    return fill_info(env, fi, rec, loc_rec, mo, d, manual_flag, nullptr, 0, "tuple4_fill_data_low");
}

int32_t tuple4_fill_data(exec_env* env, void* unused, tuple4_fillinfo* fi, const uint8_t* rec, const uint8_t* loc_rec,
                         rt_memobj* mo, const tuple4_tab_desc* d)
{
    return tuple4_fill_data_low(env, unused, fi, rec, loc_rec, mo, d, 0);
}

int32_t tuple4_fill_data_low_by_slct(exec_env* env, void*, tuple4_fillinfo* fi, const uint8_t* rec,
                                     const uint8_t* loc_rec, rt_memobj* mo, const tuple4_tab_desc* d,
                                     int32_t manual_flag, const uint16_t* list, uint16_t count)
{
    // A null list would switch fill_info to the walking mode. The address of this dummy with a
    // count of 0 keeps the by-list path and excludes nothing.
    static const uint16_t none = 0;
    return fill_info(env, fi, rec, loc_rec, mo, d, manual_flag, list != nullptr ? list : &none,
                     list != nullptr ? count : 0, "tuple4_fill_data_low_by_slct");
}

int32_t tuple4_fill_data_by_slct(exec_env* env, void* unused, tuple4_fillinfo* fi, const uint8_t* rec,
                                 const uint8_t* loc_rec, rt_memobj* mo, const tuple4_tab_desc* d,
                                 const uint16_t* list, uint16_t count)
{
    return tuple4_fill_data_low_by_slct(env, unused, fi, rec, loc_rec, mo, d, 0, list, count);
}

int32_t tuple4_exec_colid_exist_slct(const uint16_t* list, uint16_t count, uint16_t id)
{
    // A linear search, run once per entry by fill_info, so the cost is entries times list length;
    // the list needs no order, and a count of 0 finds nothing.
    for (uint16_t i = 0; i < count; i++)
        if (list[i] == id)
            return 1;
    return 0;
}

int32_t tuple4_fillinfo_get_using_outtext(const tuple4_fillinfo* fi, uint16_t pos, const tuple4_col_desc* col)
{
    // Relies on the aliasing rule of tuple4_fill_from_nrec_using_outtext: differing pointers mean
    // that a separate view exists at this position. The column's flag alone does not suffice, as
    // the field may have arrived in stored form.
    return col->out_text != 0 && fi->app != nullptr && fi->app[pos] != fi->cells[pos] ? 1 : 0;
}

} // extern "C"
