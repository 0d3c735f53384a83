// The conversion context per fetched row: the refresh a statement calls for each row (the
// connection's formats unchanged) beside a whole fill and release per row (five model
// copies and their references), and a row's timestamp written as text through the session
// format beside the default text and snprintf.
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "conv/rvi_dttext.h"
#include "conv/rvi_zone.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_zone.h"

#include <stdio.h>
#include <string.h>

namespace {

// One connection with the five default session formats, as a login installs them.
rvi_con* connection()
{
    static rvi_con* con = [] {
        rhenv env = nullptr;
        rhcon h = nullptr;
        BENCH_CHECK(rvi_alloc_env(&env) == RVSQL_SUCCESS && rvi_alloc_con(env, &h) == RVSQL_SUCCESS);
        auto* c = static_cast<rvi_con*>(h);
        const char* f[RVI_DTFMT_KINDS] = {"DD-MON-YY", "HH12.MI.SS.FF AM", "DD-MON-YY HH12.MI.SS.FF AM",
                                          "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM", "HH12.MI.SS.FF AM TZH:TZM"};
        for (int k = 0; k < RVI_DTFMT_KINDS; ++k)
            BENCH_CHECK(rvi_set_dtfmt_str(k, c, f[k], static_cast<int32_t>(strlen(f[k]))) ==
                        RVI_WARN_SUCCESS);
        c->cnvt.date_lang = 1;
        return c;
    }();
    return con;
}

void BM_rvi_zone_info_refresh_per_row(benchmark::State& state)
{
    rvi_con* con = connection();
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, con);
    const rvi_dtfmt_ref* before = ctx.fmt_ref[RVI_DTFMT_TIMESTAMP];
    for (auto _ : state) {
        rvi_refresh_zone_info(&ctx, con);
        benchmark::DoNotOptimize(ctx.fmt[RVI_DTFMT_TIMESTAMP].present);
    }
    BENCH_CHECK(ctx.fmt[RVI_DTFMT_TIMESTAMP].present == 1 && ctx.fmt_ref[RVI_DTFMT_TIMESTAMP] == before);
    rvi_deinit_zone_info(&ctx);
}
BENCHMARK(BM_rvi_zone_info_refresh_per_row);

void BM_rvi_zone_info_fill_per_row(benchmark::State& state)
{
    rvi_con* con = connection();
    rvi_zone_info ctx;
    for (auto _ : state) {
        rvi_init_zone_info(&ctx, con);
        benchmark::DoNotOptimize(ctx.fmt[RVI_DTFMT_TIMESTAMP].model.first);
        rvi_deinit_zone_info(&ctx);
    }
    rvi_init_zone_info(&ctx, con);
    BENCH_CHECK(ctx.fmt[RVI_DTFMT_TIMESTAMP].present == 1 &&
                ctx.fmt[RVI_DTFMT_TIMESTAMP].model.first != nullptr);
    rvi_deinit_zone_info(&ctx);
}
BENCHMARK(BM_rvi_zone_info_fill_per_row);

// A TIMESTAMP(6) value of a row as text: with the session format (arg 1) or without (0).
void BM_rvi_ddatetime_to_char_timestamp(benchmark::State& state)
{
    rvi_con* con = connection();
    rvi_zone_info ctx;
    rvi_init_zone_info(&ctx, con);
    if (state.range(0) == 0)
        ctx.fmt[RVI_DTFMT_TIMESTAMP].present = 0;
    zvtime v;
    BENCH_CHECK(zvtime_encode(&v, 2024, 1, 5, 19, 8, 9, 123456789, ZVTIME_TZ_NONE) == 0);
    const dtype_info dt = {DT_DATETIME, 0, 6, nullptr};
    char text[RVI_DT_TEXT_MAX];
    for (auto _ : state) {
        rvi_refresh_zone_info(&ctx, con);
        BENCH_CHECK(rvi_ddatetime_to_char(text, &v, &ctx, &dt) == RVI_WARN_SUCCESS);
        benchmark::DoNotOptimize(text[0]);
    }
    BENCH_CHECK(strcmp(text, state.range(0) != 0 ? "05-JAN-24 07.08.09.123456 PM"
                                                 : "2024-01-05 19:08:09.123456") == 0);
    rvi_deinit_zone_info(&ctx);
}
BENCHMARK(BM_rvi_ddatetime_to_char_timestamp)->Arg(1)->Arg(0);

void BM_snprintf_timestamp(benchmark::State& state)
{
    char text[64];
    int f[7] = {2024, 1, 5, 19, 8, 9, 123456};
    benchmark::DoNotOptimize(f);
    int n = 0;
    for (auto _ : state) {
        n = snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", f[0], f[1], f[2], f[3], f[4],
                     f[5], f[6]);
        benchmark::DoNotOptimize(text[0]);
    }
    BENCH_CHECK(n == 26 && strcmp(text, "2024-01-05 19:08:09.123456") == 0);
}
BENCHMARK(BM_snprintf_timestamp);

} // namespace
