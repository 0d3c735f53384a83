// The conversion context filled from a connection, the per-row refresh of the format copies
// and their release.

#include "rvi/rvi_zone.h"

#include "rvi/rvi_con.h"

namespace {

// Takes a reference to each of the connection's formats and copies the model records.
// The references are taken first, under the set's mutex; the copies need no lock since an
// installed holder never changes.
void take_formats(rvi_zone_info* ctx, rvi_con* con)
{
    ctx->fmt_gen = rvi_dtfmt_set_take(&con->dtfmt, ctx->fmt_ref);
    for (int k = 0; k < RVI_DTFMT_KINDS; ++k) {
        const rvi_dtfmt_ref* r = ctx->fmt_ref[k];
        rvi_zone_fmt& f = ctx->fmt[k];
        f.present = r != nullptr ? 1 : 0;
        f.compiled = 0; // the direct writer's program is made at the first value
        if (r != nullptr)
            f.model = *r->holder.model;
    }
}

// The fields a new context starts with, which the conversions of one call may set.
void fresh_fields(rvi_zone_info* ctx, rvi_con* con)
{
    ctx->cnvt = &con->cnvt;
    ctx->client_code = con->cnvt.client_code;
    ctx->obj_desc = nullptr;
    ctx->cur_svr = RVI_ZONE_NO_SVR;
    ctx->cur_gen = 0;
    ctx->named_gen = 0;
    ctx->run_svr = RVI_ZONE_NO_SVR;
    ctx->named_svr = RVI_ZONE_NO_SVR;
    ctx->term = 1;
}

// The settings a context copies by value.
void copy_settings(rvi_zone_info* ctx, const rvi_con* con)
{
    ctx->sess_tz = con->svc_set.tz;
    ctx->db_tz = con->db_tz;
    ctx->chr_trunc = con->svc_set.chr_trunc;
    ctx->chr_chk = con->svc_set.chr_chk;
    ctx->blank_cut = con->attr_12422;
    ctx->bin_hex = con->attr_12424;
    ctx->fnum2char_mode = con->fnum2char_mode;
    ctx->proto_level = con->proto_level;
    ctx->max_epno = static_cast<int32_t>(con->rowid_layout.max_epno);
    ctx->max_node = static_cast<int16_t>(con->rowid_layout.max_node);
    ctx->node_bits = static_cast<int16_t>(con->rowid_layout.node_bits);
    ctx->row_bits = static_cast<int16_t>(con->rowid_layout.row_bits);
}

void release_formats(rvi_dtfmt_ref* const refs[RVI_DTFMT_KINDS])
{
    for (int k = 0; k < RVI_DTFMT_KINDS; ++k)
        rvi_dtfmt_ref_release(refs[k]);
}

// rvi_refresh_zone_info; called inside this unit without the exported entry, since a fetch
// of one row syncs its context on every call.
inline void refresh(rvi_zone_info* ctx, rvi_con* con)
{
    if (rvi_dtfmt_set_gen(&con->dtfmt) == ctx->fmt_gen)
        return;
    rvi_dtfmt_ref* old[RVI_DTFMT_KINDS];
    for (int k = 0; k < RVI_DTFMT_KINDS; ++k)
        old[k] = ctx->fmt_ref[k];
    take_formats(ctx, con);
    release_formats(old);
}

// rvi_sync_zone_info when the connection's formats moved since ctx took them.
__attribute__((noinline)) int32_t retake_and_copy(rvi_zone_info* ctx, rvi_con* con)
{
    const int64_t gen = ctx->fmt_gen;
    refresh(ctx, con);
    copy_settings(ctx, con);
    return ctx->fmt_gen != gen ? 1 : 0;
}

// rvi_sync_zone_info; called inside this unit without the exported entry, which the
// per-request renew would pay for.
inline int32_t sync(rvi_zone_info* ctx, rvi_con* con)
{
    // The usual call finds the formats unchanged: the settings copy alone, without the frame
    // the retake needs.
    if (__builtin_expect(rvi_dtfmt_set_gen(&con->dtfmt) != ctx->fmt_gen, 0))
        return retake_and_copy(ctx, con);
    copy_settings(ctx, con);
    return 0;
}

} // namespace

extern "C" {

void rvi_init_zone_info(rvi_zone_info* ctx, rvi_con* con)
{
    take_formats(ctx, con);
    fresh_fields(ctx, con);
    copy_settings(ctx, con);
}

void rvi_renew_zone_info(rvi_zone_info* ctx, rvi_con* con)
{
    (void)sync(ctx, con);
    fresh_fields(ctx, con);
}

void rvi_refresh_zone_info(rvi_zone_info* ctx, rvi_con* con)
{
    refresh(ctx, con);
}

int32_t rvi_sync_zone_info(rvi_zone_info* ctx, rvi_con* con)
{
    return sync(ctx, con);
}

void rvi_deinit_zone_info(rvi_zone_info* ctx)
{
    release_formats(ctx->fmt_ref);
    for (int k = 0; k < RVI_DTFMT_KINDS; ++k) {
        ctx->fmt_ref[k] = nullptr;
        ctx->fmt[k].present = 0;
    }
}

} // extern "C"
