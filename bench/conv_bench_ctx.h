// A conversion context built by hand for the conversion benchmarks of both directions: a
// code-page record with the modes rvi_need_cnvt derives from its two code pages, no session
// formats, the terminator on.  The context points into the record, so it is not copied.
#ifndef RVI_BENCH_CONV_BENCH_CTX_H
#define RVI_BENCH_CONV_BENCH_CTX_H

#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "rvi/rvi_con.h"
#include "text/charset.h"

namespace convbench {

struct Ctx {
    explicit Ctx(int32_t client = PG_UTF8, int32_t svr = PG_UTF8)
    {
        cp.client_code = client;
        cp.svr_code = svr;
        cp.to_svr = rvi_need_cnvt(&cp, 1);
        cp.from_svr = rvi_need_cnvt(&cp, 0);
        z.cnvt = &cp;
        z.client_code = client;
        z.cur_svr = RVI_ZONE_NO_SVR;
        z.term = 1;
    }
    Ctx(const Ctx&) = delete;
    Ctx& operator=(const Ctx&) = delete;
    rvi_cnvt_info cp{};
    rvi_zone_info z{};
};

} // namespace convbench

#endif
