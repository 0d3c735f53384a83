// String cells, comparisons and packed null flags (see bdta3_str.h).
#include "batch/bdta3_str.h"

#include <cstring>

#include "batch/bdta3_cell.h"
#include "batch/bdta3_internal.h"
#include "calc/date_cmp.h"
#include "calc/dec_arith.h"
#include "calc/mbs_len.h"
#include "containers/mo_block.h"
#include "types/dta_cmp.h"
#include "types/dta_err.h"
#include "types/dta_var.h"
#include "types/ntype.h"

using rvi::batch::elem_at;
using rvi::batch::phys_row;

namespace {

const uint8_t* ubytes(const bdta3_colstr* c)
{
    return reinterpret_cast<const uint8_t*>(c->data);
}

// out already shows the cell's bytes (a value read in place from it).
bool shows(const nstr* v, const bdta3_colstr* c)
{
    // Only the pointers are compared, not the lengths. A cell with a null pointer never counts as
    // shown, so it is always cleared and assigned again.
    return c->data != nullptr && rvi::types::nstr_bytes(v) == c->data;
}

// pa and pb are physical positions, and both cells must hold a value: bdat3_row_is_equ maps the
// rows and tests the statuses first. The getter of b's column picks the layout for both cells, so
// a's column has to store its elements the same way.
bool equal_cells(const bdta3* a, const bdta3* b, uint16_t i, uint32_t pa, uint32_t pb, uint32_t flags)
{
    const bdta3_coldata* da = a->cols[i].data;
    const bdta3_coldata* db = b->cols[i].data;
    const uint8_t* ea = elem_at(da, pa);
    const uint8_t* eb = elem_at(db, pb);
    const bdta3_get_fn kind = db->get;
    if (kind == bdta3_get_str) {
        const auto* ca = reinterpret_cast<const bdta3_colstr*>(ea);
        const auto* cb = reinterpret_cast<const bdta3_colstr*>(eb);
        // One VARCHAR side is enough to make the blank counts matter: "ab" with 0 blanks and "ab"
        // with 2 blanks then differ, while the plain comparison below takes them as equal.
        if (rvi::types::dta_blank_pad_on() && (a->types[i] == NTYPE_VARCHAR || b->types[i] == NTYPE_VARCHAR))
            return bdta3_colstr_cmp_with_blank(ca, cb, flags) == 0;
        if (a->types[i] == NTYPE_BINARY || a->types[i] == NTYPE_VARBINARY)
            return bdta3_colbin_cmp(ca, cb) == 0;
        return bdta3_colstr_cmp(ca, cb, flags) == 0;
    }
    if (kind == bdta3_get_dec)
        return xdec_cmp(reinterpret_cast<const xdec*>(ea), reinterpret_cast<const xdec*>(eb)) == 0;
    if (kind == bdta3_get_datetime) {
        // The elements are copied into locals, so their place in the value block needs no
        // particular alignment.
        zvtime ta, tb;
        memcpy(&ta, ea, sizeof ta);
        memcpy(&tb, eb, sizeof tb);
        return zvtime_is_equ_low(ta, tb, b->types[i]) != 0;
    }
    if (kind == bdta3_get_rowid) {
        zvrd ra, rb;
        memcpy(&ra, ea, sizeof ra);
        memcpy(&rb, eb, sizeof rb);
        return zvrd_is_equal(ra, rb) != 0;
    }
    // The remaining kinds are equal only when the whole elements agree byte for byte, so whoever
    // fills such a cell must also set its padding.
    return memcmp(ea, eb, static_cast<uint16_t>(da->elem_size)) == 0;
}

} // namespace

extern "C" {

// ---------------------------------------------------------------- cells and string values

void bdta3_colstr_from_nstr_fast(const nstr* v, bdta3_colstr* out)
{
    out->len = v->len;
    out->n_blanks = v->n_blanks;
    out->data = const_cast<char*>(rvi::types::nstr_bytes(v));
}

int32_t bdta3_colstr_from_nstr(exec_env* env, rt_memobj* mo, const nstr* v, bdta3_colstr* out)
{
    out->len = v->len;
    out->n_blanks = v->n_blanks;
    // Set before the early return and the allocation, so an empty value or a failure leaves a null
    // pointer and no block to give back.
    out->data = nullptr;
    if (v->len == 0)
        return 0;
    // Only the stored bytes get a block, with no terminator: a value with len 3 and n_blanks 2
    // takes 3 bytes, and its blanks live on in the count alone.
    out->data = static_cast<char*>(rvi::containers::mo_block_alloc(env, mo, v->len, __FILE__, __LINE__));
    if (out->data == nullptr) {
        zverr_stk_push(env, DTA_EC_OUT_OF_MEMORY, "bdta3_colstr_from_nstr");
        return DTA_EC_OUT_OF_MEMORY;
    }
    memcpy(out->data, rvi::types::nstr_bytes(v), v->len);
    return 0;
}

void bdta3_colstr_to_nstr_fast(const bdta3_colstr* c, nstr* out)
{
    out->status = DOP_VALUE;
    out->len = c->len;
    out->n_blanks = c->n_blanks;
    out->data = c->data;
    // The length test also keeps memcpy away from the null pointer an empty cell may have.
    if (c->len > 0 && c->len <= NSTR_INLINE)
        memcpy(out->buf, c->data, c->len);
}

int32_t bdta3_colstr_to_nstr_for_trv(exec_env* env, rt_memobj* mo, const bdta3_colstr* c, nstr* out)
{
    if (shows(out, c))
        return 0;
    // The clear has to come first, because the assignment that follows does not release what out
    // held before.
    nstr_clear(env, mo, out);
    return nstr_assign_const_ex2_no_clear(env, mo, out, c->len, c->n_blanks, c->data);
}

int32_t bdta3_colstr_to_bin_for_trv(exec_env* env, rt_memobj* mo, const bdta3_colstr* c, nstr* out)
{
    if (shows(out, c))
        return 0;
    nstr_clear(env, mo, out);
    return nstr_assign_const_with_blank_no_clear(env, mo, out, c->data, c->len, c->n_blanks);
}

void bdta3_colstr_trim(bdta3_colstr* c, uint32_t full_len)
{
    // The old blank count is replaced, not added to. "ab" and three blanks with full_len 5 give
    // len 2 and n_blanks 3; five blanks give 0 and 5. With full_len 0 the pointer is not read.
    const uint32_t blanks = full_len == 0 ? 0 : rvi::types::trailing_blanks(c->data, full_len);
    c->len = full_len - blanks;
    c->n_blanks = blanks;
}

// ---------------------------------------------------------------- comparisons

int32_t bdta3_colstr_cmp(const bdta3_colstr* a, const bdta3_colstr* b, uint32_t flags)
{
    return rvi::types::dta_text_cmp(nullptr, a->data, a->len, a->n_blanks, b->data, b->len, b->n_blanks, flags,
                                    false);
}

int32_t bdta3_colstr_cmp_with_blank(const bdta3_colstr* a, const bdta3_colstr* b, uint32_t flags)
{
    return rvi::types::dta_text_cmp(nullptr, a->data, a->len, a->n_blanks, b->data, b->len, b->n_blanks, flags,
                                    true);
}

int32_t bdta3_colstr_is_equ_cs(const bdta3_colstr* a, const bdta3_colstr* b)
{
    return a->len == b->len && (a->len == 0 || memcmp(a->data, b->data, a->len) == 0) ? 1 : 0;
}

int32_t bdta3_colstr_is_equ(const bdta3_colstr* a, const bdta3_colstr* b, uint32_t flags)
{
    // Equal lengths are required first, so one length serves both sides below and no tail rule
    // applies.
    if (a->len != b->len)
        return 0;
    return a->len == 0 || zv_mbsncmp_with_flag_f(a->data, b->data, a->len, static_cast<uint16_t>(flags)) == 0 ? 1
                                                                                                                : 0;
}

int32_t bdta3_colbin_cmp(const bdta3_colstr* a, const bdta3_colstr* b)
{
    return rvi::types::dta_bin_cmp(ubytes(a), a->len, ubytes(b), b->len, true);
}

// The compared length is not cut to 16 bits: two values that differ past
// 65,535 bytes are not equal.
int32_t bdta3_col_bin_cmp(const bdta3_colstr* a, const bdta3_colstr* b)
{
    return rvi::types::dta_bin_cmp(ubytes(a), a->len, ubytes(b), b->len, false);
}

int32_t bdat3_row_is_equ(exec_env* env, const bdta3* a, uint32_t ra, const bdta3* b, uint32_t rb,
                         const uint16_t* flags)
{
    // Only the columns of a are compared: further columns of b are ignored, while a shorter b
    // would be indexed past its end.
    if (a->n_cols > b->n_cols)
        return 0;
    for (uint16_t i = 0; i < a->n_cols; i++) {
        const bdta3_col* ca = &a->cols[i];
        const bdta3_col* cb = &b->cols[i];
        if (ca->data == nullptr || cb->data == nullptr)
            return 0;
        // Each column may have its own row map, so the row is translated per column; status bytes
        // and elements are both indexed by the result.
        const uint32_t pa = phys_row(ca, ra);
        const uint32_t pb = phys_row(cb, rb);
        // NULL and every special status are equal to nothing.
        if (ca->data->status[pa] != DOP_VALUE || cb->data->status[pb] != DOP_VALUE)
            return 0;
        if (!equal_cells(a, b, i, pa, pb, flags != nullptr ? flags[i] : 0))
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- packed null flags

void bdta3_pack_colnull(uint8_t* out, uint32_t* pos, const bdta3_col* col, uint32_t start, uint32_t n,
                        uint8_t flags)
{
    // This flag wins over the bitmap flag; neither the column nor *pos is touched.
    if (flags & BDTA3_NULL_FLAGS_NONE)
        return;
    const uint8_t* status = col->data->status;
    uint8_t* p = out + *pos;
    if (flags & BDTA3_NULL_FLAGS_BITMAP) {
        const uint32_t bytes = (n + 7) / 8;
        // Starting from all ones and clearing the NULL rows leaves the spare bits set. For n = 10
        // with rows 1 and 9 NULL, two bytes are written, 0xFD and 0xFD.
        memset(p, 0xFF, bytes);
        for (uint32_t k = 0; k < n; k++)
            if (status[phys_row(col, start + k)] == DOP_NULL)
                p[k / 8] = static_cast<uint8_t>(p[k / 8] & ~(1u << (k % 8)));
        *pos += bytes;
        return;
    }
    // Without a row map the rows lie back to back in the status array, so one copy does; otherwise
    // each is fetched through the map. Both keep special statuses as they are.
    if (col->row_map == nullptr) {
        memcpy(p, status + start, n);
    } else {
        for (uint32_t k = 0; k < n; k++)
            p[k] = status[col->row_map[start + k]];
    }
    *pos += n;
}

// The status bytes are written at physical positions 0 to n - 1 with no row map, so data needs
// room for n rows. flags must name the form used for packing; BDTA3_NULL_FLAGS_NONE is not tested
// here, and a caller that packed nothing must not call this.
void bdta3_unpack_colnull(const uint8_t* in, uint32_t* pos, bdta3_coldata* data, uint32_t n, uint8_t flags)
{
    const uint8_t* p = in + *pos;
    if (flags & BDTA3_NULL_FLAGS_BITMAP) {
        // The bit itself becomes the status, which relies on DOP_NULL being 0 and DOP_VALUE being
        // 1: 0xFD gives row 0 a value and makes row 1 NULL.
        for (uint32_t k = 0; k < n; k++)
            data->status[k] = (p[k / 8] >> (k % 8)) & 1u;
        *pos += (n + 7) / 8;
        return;
    }
    memcpy(data->status, p, n);
    *pos += n;
}

} // extern "C"
