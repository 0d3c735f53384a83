/* Filling a conversion context (conv/rvi_zone.h) from a connection: the session's formats,
 * code-page record, time zones, switches, protocol level and ROWID layout, with a reference
 * taken to each format holder (rvi/rvi_dtfmt.h) so that the copies stay valid. */
#ifndef RVI_RVI_RVI_ZONE_H
#define RVI_RVI_RVI_ZONE_H

#include "conv/rvi_zone.h"

#ifdef __cplusplus
extern "C" {
#endif

struct rvi_con;

/* Fills ctx from the connection; a kind without a model is not present; cur_svr -1, cur_gen 0. */
void rvi_init_zone_info(rvi_zone_info* ctx, struct rvi_con* con);
/* Re-takes the five formats when the connection installed or dropped one since ctx took
 * them; the other fields stay as they are. */
void rvi_refresh_zone_info(rvi_zone_info* ctx, struct rvi_con* con);
/* Brings a context kept across calls (a statement's fetch plan) up to date with the
 * connection: the formats as rvi_refresh_zone_info, then the time zones, switches, protocol
 * level and ROWID layout copied again (a few words, so a setting another statement changed
 * reaches the next row as before).  cnvt, client_code, term, cur_svr, cur_gen and obj_desc stay.
 * 1 when the formats were taken again, else 0. */
int32_t rvi_sync_zone_info(rvi_zone_info* ctx, struct rvi_con* con);
/* A context kept across calls made as rvi_init_zone_info would make it anew, without taking
 * and copying the formats again while the connection's stand: rvi_sync_zone_info, then cnvt,
 * client_code, term, cur_svr, cur_gen and obj_desc as a new context has them. */
void rvi_renew_zone_info(rvi_zone_info* ctx, struct rvi_con* con);
/* Drops the context's references; no format is present afterwards. */
void rvi_deinit_zone_info(rvi_zone_info* ctx);

#ifdef __cplusplus
}

namespace rvi {
/* A context filled from a connection for the length of one call, dropped on every way out. */
struct zone_guard {
    rvi_zone_info ctx;
    explicit zone_guard(struct rvi_con* con) { rvi_init_zone_info(&ctx, con); }
    ~zone_guard() { rvi_deinit_zone_info(&ctx); }
    zone_guard(const zone_guard&) = delete;
    zone_guard& operator=(const zone_guard&) = delete;
};
} // namespace rvi
#endif

#endif
