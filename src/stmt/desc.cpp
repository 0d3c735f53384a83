// Descriptors: header defaults, the chunked record store, record defaults and resets, and the
// lists of statements that use an explicit descriptor.

#include "stmt/desc.h"

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "stmt/obj_type.h"
#include "stmt/stmt.h"

#include <stddef.h>
#include <string.h>

#include <atomic>

namespace {

// Records start this far into their chunk's block, aligned for any record.
constexpr size_t kChunkHead =
    (sizeof(desc_rec_chunk) + alignof(max_align_t) - 1) & ~(alignof(max_align_t) - 1);

constexpr int16_t kUnknownType = DT_UNKNOWN;
constexpr int32_t kUnknownLen = 32767;

bool is_impl(const rvi_desc* desc)
{
    return desc->kind == RVI_DESC_IRD || desc->kind == RVI_DESC_IPD;
}

size_t rec_size(const rvi_desc* desc)
{
    return rvi_desc_rec_size(desc);
}

// Calls f(record) for records 1..n in chunk order (n at most the allocated records).
template <typename F> void for_recs(const rvi_desc* desc, int32_t n, F f)
{
    rvi_desc_walk w;
    rvi_desc_walk_start(desc, &w);
    for (; n > 0; --n) {
        void* rec = rvi_desc_walk_next(&w);
        if (rec == nullptr)
            return;
        f(rec);
    }
}

// Width of the fixed-length C types 1..11 (16-, 32-bit integers, float, double, bit, 8- and
// 64-bit integers).
constexpr uint8_t kFixCtypeLen[12] = {0, 2, 2, 4, 4, 4, 8, 1, 1, 1, 8, 8};

// The blocks an implementation record owns: its LOB information, its key reference and the
// type tree of an object-typed column or parameter (which lives on while an object descriptor
// borrows it).
template <typename Rec> void release_impl_refs(Rec* r)
{
    rvi_drop_dtype_tree(&r->id.dtype);
    if (r->lob != nullptr)
        ri_free(&rvi_mem_mgmt, r->lob);
    if (r->fe_ref != nullptr)
        ri_free(&rvi_mem_mgmt, r->fe_ref);
    r->lob = nullptr;
    r->fe_ref = nullptr;
    r->is_lob = 0;
    r->encrypted = 0;
}

void release_rec(const rvi_desc* desc, void* rec)
{
    if (desc->kind == RVI_DESC_IRD) {
        release_impl_refs(static_cast<ird_rec*>(rec));
    } else if (desc->kind == RVI_DESC_IPD) {
        release_impl_refs(static_cast<ipd_rec*>(rec));
    } else {
        auto* r = static_cast<ad_rec*>(rec);
        r->dtfmt_text[0] = '\0';
        rvi_deinit_dtfmt(&r->dtfmt);
    }
}

void empty_desc_id(desc_id* id)
{
    id->unnamed = 1;
    id->direction = 0;
    id->nullable = 0;
    id->dtype.type = kUnknownType;
    id->dtype.len = kUnknownLen;
    id->dtype.scale = 0;
    id->dtype.cls = nullptr;
    id->char_len = 0;
    id->state = RVI_DESC_ID_UNKNOWN;
    id->name[0] = '\0';
    id->base_col[0] = '\0';
    id->type_name[0] = '\0';
    id->table[0] = '\0';
    id->schema[0] = '\0';
}

void unknown_type_block(desc_type_info* t)
{
    t->type = kUnknownType;
    t->concise = kUnknownType;
    t->precision = 0;
    t->scale = 0;
    t->dt_code = 0;
    t->length = 0;
    t->octet_length = 0;
    t->dt_precision = 0;
}

// Puts stmt on, or takes it off, the explicit descriptor's list of one role; a statement
// already on (or not on) the list is left as it is.
void change_role_list(rvi_desc* desc, rvi_stmt* stmt, int32_t as_ard, bool join)
{
    if (desc->kind != RVI_DESC_EXPLICIT || desc->mutex_live == 0)
        return;
    size_t off = as_ard != 0 ? offsetof(rvi_stmt, ard_lnk) : offsetof(rvi_stmt, apd_lnk);
    rvi_list* list = as_ard != 0 ? &desc->ard_stmts : &desc->apd_stmts;
    const rvi_lnk* l = as_ard != 0 ? &stmt->ard_lnk : &stmt->apd_lnk;
    os_mutex2_enter(&desc->mutex);
    bool listed = l->prev != nullptr || list->head == stmt;
    if (join && !listed)
        rvi_lst_add_last(list, stmt, off);
    else if (!join && listed)
        rvi_lst_remove(list, stmt, off);
    os_mutex2_exit(&desc->mutex);
}

} // namespace

extern "C" {

void rvi_desc_touch(rvi_desc* desc)
{
    // One counter for all descriptors: a value is never handed out twice.
    static std::atomic<uint64_t> g_gen{0};
    desc->gen = g_gen.fetch_add(1, std::memory_order_relaxed) + 1;
}

void rvi_init_desc(rvi_desc* desc, void* owner, uint32_t kind)
{
    rvi_desc_touch(desc);
    desc->kind = kind;
    desc->owner = owner;
    desc->array_size = 1;
    desc->array_status = nullptr;
    desc->bind_offset = nullptr;
    desc->bind_type = 0;
    desc->ind_bind_type = 0;
    desc->count = 0;
    desc->ids_clean_gen = 0;
    desc->described_gen = 0;
    desc->described = 0;
    desc->rows_processed = nullptr;
    desc->param_rows = nullptr;
    desc->vendor_word = 0;
    desc->alloc_recs = 0;
    desc->chunks = nullptr;
    desc->last_chunk = nullptr;
    rvi_init_bookmark(&desc->bookmark);
    rvi_lst_init(&desc->apd_stmts);
    rvi_lst_init(&desc->ard_stmts);
    rvi_init_diag(&desc->diag, RVSQL_HANDLE_DESC, desc);
    hhead_set_magic(desc, RVSQL_HANDLE_DESC); // last: valid only when complete
}

void rvi_init_desc_u(rvi_desc* desc, rvi_con* con)
{
    desc->mutex_live = 0;
    rvi_init_desc(desc, con, RVI_DESC_EXPLICIT);
    ri_create_mutex(&rvi_mem_mgmt, &desc->mutex, __FILE__, __LINE__);
    desc->mutex_live = 1;
}

void rvi_deinit_desc(rvi_desc* desc)
{
    rvi_free_desc_recs_ary(desc);
    rvi_deinit_diag(&desc->diag);
    hhead_bzero(desc);
}

void rvi_deinit_desc_u(rvi_desc* desc)
{
    rvi_deinit_desc(desc);
    if (desc->mutex_live != 0) {
        ri_free_mutex(&rvi_mem_mgmt, &desc->mutex);
        desc->mutex_live = 0;
    }
}

void rvi_free_desc_recs_ary(rvi_desc* desc)
{
    // Every allocated record, not only those up to the count: a count lowered without a
    // reset leaves records above it that may still own blocks.
    for_recs(desc, desc->alloc_recs, [desc](void* r) { release_rec(desc, r); });
    desc_rec_chunk* c = desc->chunks;
    while (c != nullptr) {
        desc_rec_chunk* next = c->next;
        ri_free(&rvi_mem_mgmt, c);
        c = next;
    }
    desc->chunks = nullptr;
    desc->last_chunk = nullptr;
    desc->alloc_recs = 0;
}

int32_t rvi_realloc_desc_recs(rvi_desc* desc, uint16_t n)
{
    if (n <= desc->alloc_recs)
        return RVI_WARN_SUCCESS;
    uint16_t add = static_cast<uint16_t>(n - desc->alloc_recs);
    size_t bytes = kChunkHead + static_cast<size_t>(add) * rec_size(desc);
    auto* c = static_cast<desc_rec_chunk*>(ri_malloc(&rvi_mem_mgmt, bytes, __FILE__, __LINE__));
    if (c == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    memset(c, 0, bytes);
    c->n = add;
    c->first = static_cast<uint16_t>(desc->alloc_recs + 1);
    c->recs = reinterpret_cast<char*>(c) + kChunkHead;
    c->next = nullptr;
    rvi_init_desc_recs(desc, c->recs, add);
    if (desc->last_chunk != nullptr)
        desc->last_chunk->next = c;
    else
        desc->chunks = c;
    desc->last_chunk = c;
    desc->alloc_recs = n;
    return RVI_WARN_SUCCESS;
}

void* rvi_desc_find_rec(const rvi_desc* desc, int32_t n)
{
    if (n < 1 || n > desc->alloc_recs)
        return nullptr;
    // The last chunk holds the largest share of the records (the store grows geometrically),
    // and a parameter bound after the others is in it: found at once.  Any other record is
    // found within the few chunks before it.
    const desc_rec_chunk* last = desc->last_chunk;
    if (n >= last->first)
        return static_cast<char*>(last->recs) + static_cast<size_t>(n - last->first) * rec_size(desc);
    for (desc_rec_chunk* c = desc->chunks; c != nullptr; c = c->next) {
        if (n <= c->n)
            return static_cast<char*>(c->recs) + static_cast<size_t>(n - 1) * rec_size(desc);
        n -= c->n;
    }
    return nullptr;
}

void rvi_init_desc_recs(rvi_desc* desc, void* first, uint16_t n)
{
    size_t sz = rec_size(desc);
    for (uint16_t i = 0; i < n; ++i) {
        void* rec = static_cast<char*>(first) + static_cast<size_t>(i) * sz;
        switch (desc->kind) {
        case RVI_DESC_IRD: {
            auto* r = static_cast<ird_rec*>(rec);
            r->is_lob = 0;
            r->lob = nullptr;
            r->encrypted = 0;
            r->fe_ref = nullptr;
            r->id.dtype.cls = nullptr;
            r->id.state = RVI_DESC_ID_UNKNOWN;
            r->getdata_off = 0;
            break;
        }
        case RVI_DESC_IPD: {
            auto* r = static_cast<ipd_rec*>(rec);
            r->fe_param = 0;
            r->svr_types = 1;
            r->type_src = RVI_IPD_TYPE_DERIVED;
            rvi_reset_ipd_rec(r);
            break;
        }
        default:
            rvi_init_ad_rec(desc, static_cast<ad_rec*>(rec));
            break;
        }
    }
}

void rvi_reset_desc_recs(rvi_desc* desc, void* first, uint16_t n)
{
    if (desc->kind != RVI_DESC_IPD) {
        rvi_init_desc_recs(desc, first, n);
        return;
    }
    for (uint16_t i = 0; i < n; ++i)
        rvi_reset_ipd_rec(static_cast<ipd_rec*>(first) + i);
}

void rvi_init_ad_rec(rvi_desc* desc, ad_rec* rec)
{
    rvi_desc_touch(desc);
    rvi_set_ad_rec_type_info(rec, RVI_CTYPE_DEFAULT);
    rec->data = nullptr;
    rec->ind = nullptr;
    rec->oct_len = nullptr;
    rec->len2 = nullptr;
    rec->buf_len = 0;
    rec->code_page = 0;
    rec->term = 1;
    rec->obj_desc = nullptr;
    rec->bound = 0;
    rec->dtfmt_text[0] = '\0';
    rvi_deinit_dtfmt(&rec->dtfmt);
}

rvi_ad_rec rvi_ad_rec_view(const ad_rec* rec)
{
    rvi_ad_rec v{};
    v.data = rec->data;
    v.buf_len = rec->buf_len;
    v.ind = rec->ind;
    v.oct_len = rec->oct_len;
    v.third = rec->len2;
    v.ctype = rec->type.concise;
    return v;
}

void rvi_set_ad_rec_type_info(ad_rec* rec, int32_t ctype)
{
    desc_type_info* t = &rec->type;
    t->type = static_cast<int16_t>(ctype);
    t->concise = static_cast<int16_t>(ctype);
    t->dt_code = 0;
    t->dt_precision = 0;
    t->precision = 0;
    t->scale = 0;
    if (ctype >= 1 && ctype <= 11) {
        t->length = kFixCtypeLen[ctype];
    } else if (ctype == 13 || ctype == 14) {
        t->type = RVSQL_DATETIME;
        t->length = 6;
        t->dt_code = static_cast<int16_t>(rvi_get_interval_code_from_ctype(ctype));
    } else if (ctype == 15) {
        t->type = RVSQL_DATETIME;
        t->length = 16;
        t->precision = 6;
        t->scale = 6;
        t->dt_code = 3;
    } else if (ctype == 16) {
        t->length = 38;
        t->precision = 38;
    } else if (ctype >= 17 && ctype <= 29) {
        t->type = RVSQL_INTERVAL;
        t->length = 28;
        t->dt_code = static_cast<int16_t>(rvi_get_interval_code_from_ctype(ctype));
        t->dt_precision = 2;
        if (ctype != 17 && ctype != 18 && ctype != 23) { // the day-time kinds carry seconds
            t->precision = 6;
            t->scale = 6;
        }
    } else if (ctype == -1000) {
        t->length = 0;
        t->octet_length = 0;
    } else if (ctype == 0 || ctype == 12 || ctype == RVI_CTYPE_DEFAULT) {
        t->length = 1;
    } else {
        t->length = 8;
    }
}

void rvi_init_bookmark(desc_bookmark* bm)
{
    bm->bound = 0;
    bm->data = nullptr;
    bm->buf_len = 0;
    bm->ind = nullptr;
    bm->oct_len = nullptr;
    bm->len2 = nullptr;
    bm->getdata_off = 0;
}

void rvi_bind_bookmark(desc_bookmark* bm, void* data, int64_t buf_len, int64_t* ind, int64_t* oct_len, int64_t* len2)
{
    if (data == nullptr) {
        rvi_init_bookmark(bm);
        return;
    }
    bm->bound = 1;
    bm->data = data;
    bm->buf_len = buf_len;
    bm->ind = ind;
    bm->oct_len = oct_len;
    bm->len2 = len2;
}

void rvi_reset_ipd_rec(ipd_rec* rec)
{
    rec->described = 0;
    rec->out_getdata_off = 0;
    release_impl_refs(rec);
    empty_desc_id(&rec->id);
    // What the application declared survives a new prepare.
    if (rec->svr_types == 1) {
        rec->bind_dir = RVI_PARAM_INPUT;
        unknown_type_block(&rec->type);
    }
}

void rvi_reset_desc(rvi_desc* desc)
{
    rvi_desc_touch(desc);
    if (is_impl(desc))
        for_recs(desc, desc->count, [desc](void* r) { release_rec(desc, r); });
    else
        rvi_init_bookmark(&desc->bookmark);
    int32_t left = desc->count;
    for (desc_rec_chunk* c = desc->chunks; c != nullptr && left > 0; c = c->next) {
        uint16_t k = c->n < left ? c->n : static_cast<uint16_t>(left);
        rvi_reset_desc_recs(desc, c->recs, k);
        left -= k;
    }
    desc->count = 0;
    rvi_desc_touch(desc); // once the records are written as well
}

void rvi_reset_desc_ids_for_fetch(rvi_desc* desc)
{
    // A fetch of one row after another would walk every record each time to write the zeros
    // that are already there: an IRD left clean at this gen with no get-data call since is not
    // walked.  A LOB record keeps it unclean (its state is read and reset by every fill).
    if (rvi_desc_ids_clean(desc))
        return;
    desc->bookmark.getdata_off = 0;
    bool lob = false;
    for_recs(desc, desc->count, [desc, &lob](void* rec) {
        if (desc->kind == RVI_DESC_IRD) {
            auto* r = static_cast<ird_rec*>(rec);
            r->getdata_off = 0;
            if (r->is_lob != 0) {
                lob = true;
                if (r->lob != nullptr)
                    rvi_reset_lob_info(r->lob);
            }
        } else if (desc->kind == RVI_DESC_IPD) {
            auto* r = static_cast<ipd_rec*>(rec);
            r->out_getdata_off = 0;
            if (r->is_lob != 0) {
                lob = true; // an output value's LOB state is moved by the execute answer
                if (r->lob != nullptr)
                    rvi_reset_lob_info(r->lob);
            }
        }
    });
    desc->ids_clean_gen = !lob ? desc->gen : 0;
}

void rvi_reset_ipd_for_unbind(rvi_desc* ipd, int32_t dec2doub)
{
    ipd->bookmark.getdata_off = 0;
    if (ipd->kind != RVI_DESC_IPD)
        return;
    for_recs(ipd, ipd->count, [dec2doub](void* rec) {
        auto* r = static_cast<ipd_rec*>(rec);
        if (r->described == 1) {
            r->out_getdata_off = 0;
            rvi_dtype_2_desc_type(&r->id.dtype, &r->type, dec2doub);
        }
        r->svr_types = 1;
        r->bind_dir = RVI_PARAM_INPUT;
    });
    rvi_desc_touch(ipd);
}

uint16_t rvi_get_desc_count(const rvi_desc* desc)
{
    return static_cast<uint16_t>(desc->count);
}

int32_t rvi_set_desc_count(rvi_desc* desc, int32_t n)
{
    rvi_desc_touch(desc);
    if (n < 0 || n > RVI_DESC_MAX_RECS)
        return RVI_ERR_TOO_MANY_PARAMETERS;
    if (desc->alloc_recs < n) {
        // Geometric growth: growing by the few records each bind needs would make a chunk per
        // bind, and finding a record a walk over every one of them (binding 32,767 parameters
        // took seconds).  Doubling keeps the chunks few and the last one the largest.
        int32_t want = n + RVI_DESC_SPARE_RECS;
        if (want < 2 * desc->alloc_recs)
            want = 2 * desc->alloc_recs;
        if (want > RVI_DESC_MAX_RECS)
            want = RVI_DESC_MAX_RECS;
        int32_t rc = rvi_realloc_desc_recs(desc, static_cast<uint16_t>(want));
        if (rc != RVI_WARN_SUCCESS)
            return rc;
    }
    desc->count = static_cast<int16_t>(n);
    return RVI_WARN_SUCCESS;
}

uint16_t rvi_count_params(const rvi_desc* desc)
{
    if (desc->kind != RVI_DESC_IPD)
        return 0;
    if (desc->described_gen == desc->gen && desc->gen != 0)
        return desc->described;
    uint16_t n = 0;
    for_recs(desc, desc->count, [&n](void* rec) {
        if (static_cast<ipd_rec*>(rec)->described == 1)
            ++n;
    });
    auto* d = const_cast<rvi_desc*>(desc);
    d->described = n;
    d->described_gen = desc->gen;
    return n;
}

void rvi_desc_attach_stmt(rvi_desc* desc, rvi_stmt* stmt, int32_t as_ard)
{
    change_role_list(desc, stmt, as_ard, true);
}

void rvi_desc_detach_stmt(rvi_desc* desc, rvi_stmt* stmt, int32_t as_ard)
{
    change_role_list(desc, stmt, as_ard, false);
}

int32_t rvi_desc_stmt_count(rvi_desc* desc)
{
    if (desc->kind != RVI_DESC_EXPLICIT || desc->mutex_live == 0)
        return 0;
    os_mutex2_enter(&desc->mutex);
    int32_t n = desc->apd_stmts.count + desc->ard_stmts.count;
    os_mutex2_exit(&desc->mutex);
    return n;
}

} // extern "C"
