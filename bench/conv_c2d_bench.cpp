// Application values toward the server, one value a call through the dispatcher: text into
// VARCHAR (without and with a code-page conversion) and a 32-bit integer into INTEGER, each
// beside the peer a caller would otherwise write (a bounded memcpy, the converter called
// directly).  The path allocates nothing.
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "conv/ctype2dtype.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "conv_bench_ctx.h"
#include "rvi/rvi_con.h"
#include "text/charset.h"

#include <string.h>

namespace {

using convbench::Ctx;

// A 24-byte name, the size of a typical short VARCHAR parameter.
const char kText[] = "customer name 0000012345";
constexpr int64_t kTextLen = sizeof kText - 1;
// The same length in UTF-8 with two three-byte characters.
const char kUtf8[] = "customer \xE4\xB8\xAD\xE6\x96\x87 000012";
constexpr int64_t kUtf8Len = sizeof kUtf8 - 1;

void BM_c2d_char_to_varchar(benchmark::State& state)
{
    Ctx c(PG_UTF8, PG_UTF8);
    dtype_info dt{DT_VARCHAR, 64, 0, nullptr};
    char dst[64];
    uint64_t len = 0, chars = 0, bytes = 0;
    int32_t rc = 0;
    for (auto _ : state) {
        rc = rvi_ctype2dtype(const_cast<char*>(kText), kTextLen, 0, dst, sizeof dst, &dt, &c.z, &len, &chars,
                             &bytes);
        benchmark::DoNotOptimize(dst[0]);
    }
    BENCH_CHECK(rc == 70000 && len == kTextLen && memcmp(dst, kText, kTextLen) == 0);
}
BENCHMARK(BM_c2d_char_to_varchar);

// Peer: what a caller does without the dispatcher: check the column, copy.
void BM_memcpy_text_peer(benchmark::State& state)
{
    char dst[64];
    int64_t col = 64;
    benchmark::DoNotOptimize(col);
    size_t n = 0;
    for (auto _ : state) {
        const char* src = kText;
        benchmark::DoNotOptimize(src);
        n = kTextLen <= col ? kTextLen : 0;
        memcpy(dst, src, n);
        benchmark::DoNotOptimize(dst[0]);
    }
    BENCH_CHECK(n == kTextLen && memcmp(dst, kText, kTextLen) == 0);
}
BENCHMARK(BM_memcpy_text_peer);

void BM_c2d_utf8_to_gb18030_varchar(benchmark::State& state)
{
    Ctx c(PG_UTF8, PG_GB18030);
    dtype_info dt{DT_VARCHAR, 64, 0, nullptr};
    char dst[64];
    uint64_t len = 0, chars = 0, bytes = 0;
    int32_t rc = 0;
    for (auto _ : state) {
        rc = rvi_ctype2dtype(const_cast<char*>(kUtf8), kUtf8Len, 0, dst, sizeof dst, &dt, &c.z, &len, &chars,
                             &bytes);
        benchmark::DoNotOptimize(dst[0]);
    }
    BENCH_CHECK(rc == 70000 && len == kUtf8Len - 2 && memcmp(dst + 9, "\xD6\xD0\xCE\xC4", 4) == 0);
}
BENCHMARK(BM_c2d_utf8_to_gb18030_varchar);

// Peer: the code-page converter called directly.
void BM_UtfToLocal_ex_peer(benchmark::State& state)
{
    char dst[64];
    uint32_t chars = 0, used = 0, written = 0;
    int32_t rc = 0;
    for (auto _ : state) {
        rc = UtfToLocal_ex(kUtf8, kUtf8Len, PG_GB18030, dst, sizeof dst, &chars, &used, &written);
        benchmark::DoNotOptimize(dst[0]);
    }
    BENCH_CHECK(rc == 0 && written == kUtf8Len - 2);
}
BENCHMARK(BM_UtfToLocal_ex_peer);

void BM_c2d_slong_to_int(benchmark::State& state)
{
    Ctx c(PG_UTF8, PG_UTF8);
    dtype_info dt{DT_INT, 4, 0, nullptr};
    int32_t v = 0;
    unsigned char dst[8];
    uint64_t len = 0, chars = 0, bytes = 0;
    int32_t rc = 0;
    for (auto _ : state) {
        ++v;
        rc = rvi_ctype2dtype(&v, 4, 3, dst, sizeof dst, &dt, &c.z, &len, &chars, &bytes);
        benchmark::DoNotOptimize(dst[0]);
    }
    int32_t back;
    memcpy(&back, dst, 4);
    BENCH_CHECK(rc == 70000 && len == 4 && back == v);
}
BENCHMARK(BM_c2d_slong_to_int);

// Peer: the four bytes copied.
void BM_memcpy_int_peer(benchmark::State& state)
{
    int32_t v = 0;
    unsigned char dst[8];
    for (auto _ : state) {
        ++v;
        memcpy(dst, &v, 4);
        benchmark::DoNotOptimize(dst[0]);
    }
    int32_t back;
    memcpy(&back, dst, 4);
    BENCH_CHECK(back == v);
}
BENCHMARK(BM_memcpy_int_peer);

} // namespace
