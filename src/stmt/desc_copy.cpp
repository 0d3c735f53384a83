// Copying descriptors (the public copy, the copy shared with preparation and the result-set
// cache, the copy of an IRD) and the value lookup in row records of the older layout.

#include "stmt/desc_copy.h"
#include "stmt/desc_field.h"

#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_module.h"
#include "stmt/dae.h"
#include "stmt/lob_info.h"
#include "stmt/obj_type.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/stmt.h"

#include <stdint.h>
#include <string.h>

namespace {

bool is_app(const rvi_desc* d)
{
    return d->kind == RVI_DESC_ARD || d->kind == RVI_DESC_APD || d->kind == RVI_DESC_EXPLICIT;
}

// The copy's own LOB information and key reference in place of the source's (the record was
// copied whole just before).  On failure the copy holds neither and the code is returned.
template <typename Rec> int32_t own_impl_refs(Rec* r)
{
    const lob_info* lob = r->lob;
    const void* fe = r->fe_ref;
    const dtype_info dt = r->id.dtype;
    r->lob = nullptr;
    r->fe_ref = nullptr;
    r->id.dtype.cls = nullptr;
    if (rvi_dtype_obj_kind(&dt) != 0 && rvi_copy_dtype_tree(&r->id.dtype, &dt) != RVI_WARN_SUCCESS)
        return RVI_ERR_OUT_OF_MEMORY;
    if (lob != nullptr) {
        if ((r->lob = rvi_alloc_lob_info()) == nullptr) {
            r->is_lob = 0;
            r->encrypted = 0;
            return RVI_ERR_OUT_OF_MEMORY;
        }
        memcpy(r->lob, lob, sizeof *lob);
    }
    if (fe != nullptr) {
        r->fe_ref = ri_malloc(&rvi_mem_mgmt, sizeof(rvi_fe_col_info), __FILE__, __LINE__);
        if (r->fe_ref == nullptr) {
            r->encrypted = 0;
            return RVI_ERR_OUT_OF_MEMORY;
        }
        memcpy(r->fe_ref, fe, sizeof(rvi_fe_col_info));
    }
    return RVI_WARN_SUCCESS;
}

// An application record copied whole: its own format holder, parsed from the copied text.
// The text was accepted when the source parsed it, so a failure here is out of memory and
// leaves the copy without a format.
void own_dtfmt(ad_rec* r)
{
    rvi_init_dtfmt(&r->dtfmt);
    if (r->dtfmt_text[0] != '\0' && rvi_parse_dtfmt(r->dtfmt_text, &r->dtfmt) != RVI_WARN_SUCCESS) {
        rvi_deinit_dtfmt(&r->dtfmt);
        r->dtfmt_text[0] = '\0';
    }
}

// A record's description with a copy of its own of the type tree (none when memory is short).
void copy_id(desc_id* d, const desc_id* s)
{
    *d = *s;
    d->dtype.cls = nullptr;
    if (rvi_dtype_obj_kind(&s->dtype) != 0)
        (void)rvi_copy_dtype_tree(&d->dtype, &s->dtype);
}

int32_t copy_rec(const rvi_desc* src, rvi_desc* dst, int32_t n)
{
    const void* s = rvi_desc_find_rec(src, n);
    void* d = rvi_desc_find_rec(dst, n);
    if (s == nullptr || d == nullptr)
        return RVI_WARN_SUCCESS;
    if (src->kind == RVI_DESC_IRD && dst->kind == RVI_DESC_IPD) {
        copy_id(&static_cast<ipd_rec*>(d)->id, &static_cast<const ird_rec*>(s)->id);
    } else if (src->kind == RVI_DESC_IPD && dst->kind == RVI_DESC_IPD) {
        const auto* si = static_cast<const ipd_rec*>(s);
        auto* di = static_cast<ipd_rec*>(d);
        copy_id(&di->id, &si->id);
        di->type = si->type;
        di->svr_types = si->svr_types;
        di->described = si->described;
    } else if (src->kind == RVI_DESC_IPD && is_app(dst)) {
        const auto* si = static_cast<const ipd_rec*>(s);
        auto* da = static_cast<ad_rec*>(d);
        da->type = si->type;
        const auto c = static_cast<int16_t>(rvi_dtype_ctype_mapping(si->type.concise, si->type.precision));
        da->type.concise = c;
        if (da->type.type != RVSQL_DATETIME && da->type.type != RVSQL_INTERVAL)
            da->type.type = c;
    } else if (is_app(src) && dst->kind == RVI_DESC_IPD) {
        auto* di = static_cast<ipd_rec*>(d);
        di->type = static_cast<const ad_rec*>(s)->type;
        const auto t = static_cast<int16_t>(rvi_ctype_dtype_mapping(di->type.concise));
        di->type.concise = t;
        if (di->type.type != RVSQL_DATETIME && di->type.type != RVSQL_INTERVAL)
            di->type.type = t;
    } else if (is_app(src) && is_app(dst)) {
        rvi_copy_ad_rec(static_cast<const ad_rec*>(s), static_cast<ad_rec*>(d));
    }
    // IRD -> application record: the record keeps its defaults.
    return RVI_WARN_SUCCESS;
}

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

int32_t le32s(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Row records of protocol levels below 9: length (2), ROWID (8), offset table (2 per column).
constexpr int32_t kOldHead = 10;
constexpr uint16_t kNullMark = 0xFFFE;
constexpr uint16_t kLongMark = 0xFFFF;

} // namespace

extern "C" {

int32_t rvi_copy_ird(const rvi_desc* src, rvi_desc* dst)
{
    if (dst->kind != RVI_DESC_IRD || src->kind != RVI_DESC_IRD)
        return RVI_ERR_DESCRIPTOR_INCONSISTENT;
    if (src == dst)
        return RVI_WARN_SUCCESS;
    rvi_reset_desc(dst);
    int32_t rc = rvi_set_desc_count(dst, src->count);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    for (int32_t n = 1; n <= src->count; ++n) {
        const auto* s = static_cast<const ird_rec*>(rvi_desc_find_rec(src, n));
        auto* d = static_cast<ird_rec*>(rvi_desc_find_rec(dst, n));
        memcpy(d, s, sizeof *d);
        rc = own_impl_refs(d);
        if (rc != RVI_WARN_SUCCESS) {
            // Records past n still hold the defaults the reset gave them.
            rvi_reset_desc(dst);
            return rc;
        }
    }
    return RVI_WARN_SUCCESS;
}

void rvi_copy_ad_rec(const ad_rec* src, ad_rec* dst)
{
    memcpy(dst, src, sizeof *dst);
    own_dtfmt(dst);
}

int32_t rvi_copy_desc_low(const rvi_desc* src, rvi_desc* dst)
{
    if (src == dst)
        return RVI_WARN_SUCCESS;
    if (src->kind == RVI_DESC_IRD && dst->kind == RVI_DESC_IRD)
        return rvi_copy_ird(src, dst);
    rvi_reset_desc(dst);
    if (rvi_set_desc_count(dst, src->count) != RVI_WARN_SUCCESS)
        return RVI_ERR_OUT_OF_MEMORY; // the target stays empty
    dst->array_size = src->array_size;
    dst->array_status = src->array_status;
    dst->bind_offset = src->bind_offset;
    dst->bind_type = src->bind_type;
    dst->ind_bind_type = src->ind_bind_type;
    dst->rows_processed = src->rows_processed;
    dst->param_rows = src->param_rows;
    dst->bookmark = src->bookmark;
    for (int32_t n = 1; n <= src->count; ++n)
        copy_rec(src, dst, n);
    rvi_desc_touch(dst); // the records changed after the count's touch
    return RVI_WARN_SUCCESS;
}

int32_t rvi_copy_desc_inner(void* src_h, void* dst_h)
{
    if (hhead_magic_valid(src_h, RVSQL_HANDLE_DESC) == 0 || hhead_magic_valid(dst_h, RVSQL_HANDLE_DESC) == 0)
        return RVSQL_INVALID_HANDLE;
    auto* src = static_cast<rvi_desc*>(src_h);
    auto* dst = static_cast<rvi_desc*>(dst_h);
    rvi_diag_clear_inl(&dst->diag);
    if (dst->kind == RVI_DESC_IRD)
        return rvi_desc_fail(dst, RVI_ERR_DESCRIPTOR_READONLY);
    if (const int32_t refused = rvi_desc_call_refused(dst, RVI_DAE_COPY_DESC))
        return refused;
    if (src->kind == RVI_DESC_IRD && rvi_desc_ird_readable(src) == 0)
        return rvi_desc_fail(dst, RVI_ERR_NOT_PREPARED);
    if (src == dst)
        return RVSQL_SUCCESS;
    if (rvi_copy_desc_low(src, dst) != RVI_WARN_SUCCESS)
        return rvi_desc_fail(dst, RVI_ERR_OUT_OF_MEMORY);
    return RVSQL_SUCCESS;
}

rpointer rvi_get_nth_fld(rpointer rec, srint4 n, srint4 cols, srint4* len)
{
    if (rec == nullptr || n < 0 || n >= cols)
        return nullptr;
    const auto* r = static_cast<const uint8_t*>(rec);
    const uint16_t rec_len = le16(r);
    int64_t off = 0;
    if (rec_len != 0) {
        const int64_t slot = kOldHead + 2 * static_cast<int64_t>(n);
        if (slot + 2 > rec_len)
            return nullptr;
        off = le16(r + slot);
        if (off < kOldHead + 2 * static_cast<int64_t>(cols) || off + 2 > rec_len)
            return nullptr;
    } else {
        off = kOldHead + 2 * static_cast<int64_t>(cols);
        for (int32_t i = 0; i < n; ++i) {
            const uint16_t h = le16(r + off);
            if (h == kNullMark)
                off += 2;
            else if (h == kLongMark)
                off += 6 + static_cast<uint32_t>(le32s(r + off + 2));
            else
                off += 2 + h;
        }
    }
    const uint16_t h = le16(r + off);
    int32_t l = h;
    int64_t head = 2;
    if (h == kNullMark) {
        l = -2;
    } else if (h == kLongMark) {
        if (rec_len != 0 && off + 6 > rec_len)
            return nullptr;
        l = le32s(r + off + 2);
        head = 6;
    }
    if (rec_len != 0 && l > 0 && off + head + l > rec_len)
        return nullptr;
    if (len != nullptr)
        *len = l;
    return const_cast<uint8_t*>(r + off + head);
}

} // extern "C"
