// Application values toward the server, one value a call through the dispatcher: text into
// VARCHAR (without and with a code-page conversion), a 32-bit integer into INTEGER, text into
// INTEGER, text into DEC(18, 2), and a timestamp structure and timestamp text into
// TIMESTAMP(6), each beside the peer a caller would otherwise write (a bounded memcpy, the
// converter called directly, strtol, strtod, the stored-form writer alone).  The path allocates
// nothing.
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "calc/date_rec.h"
#include "conv/ctype2dtype.h"
#include "conv/rvi_text.h"
#include "conv/rvi_zone.h"
#include "conv_bench_ctx.h"
#include "rvi/rvi_con.h"
#include "text/charset.h"

#include <stdlib.h>
#include <string.h>

namespace {

using convbench::Ctx;

// Times one conversion through the dispatcher, the same value each iteration: the result of
// the last call, the destination holding its bytes and *len their count.
int32_t time_c2d(benchmark::State& state, Ctx& c, const void* src, int64_t src_len, int16_t ctype, const dtype_info& dt,
                 void* dst, uint64_t cap, uint64_t* len)
{
    uint64_t chars = 0, bytes = 0;
    int32_t rc = 0;
    for (auto _ : state) {
        rc = rvi_ctype2dtype(const_cast<void*>(src), src_len, ctype, dst, cap, &dt, &c.z, len, &chars, &bytes);
        benchmark::DoNotOptimize(static_cast<unsigned char*>(dst)[0]);
    }
    return rc;
}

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
    uint64_t len = 0;
    const int32_t rc = time_c2d(state, c, kText, kTextLen, 0, dt, dst, sizeof dst, &len);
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
    uint64_t len = 0;
    const int32_t rc = time_c2d(state, c, kUtf8, kUtf8Len, 0, dt, dst, sizeof dst, &len);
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

// Decimal text of an INTEGER parameter, as an application binds it.
const char kIntText[] = "-1234567";
constexpr int64_t kIntTextLen = sizeof kIntText - 1;

void BM_c2d_text_to_int(benchmark::State& state)
{
    Ctx c(PG_UTF8, PG_UTF8);
    dtype_info dt{DT_INT, 4, 0, nullptr};
    unsigned char dst[8];
    uint64_t len = 0;
    const int32_t rc = time_c2d(state, c, kIntText, kIntTextLen, 0, dt, dst, sizeof dst, &len);
    int32_t back;
    memcpy(&back, dst, 4);
    BENCH_CHECK(rc == 70000 && len == 4 && back == -1234567);
}
BENCHMARK(BM_c2d_text_to_int);

// Peer: strtol on a terminated copy (the application's text has a length, not a terminator),
// the range check and the four bytes stored.
void BM_strtol_int_peer(benchmark::State& state)
{
    unsigned char dst[8];
    char buf[32];
    int32_t v = 0;
    for (auto _ : state) {
        const char* src = kIntText;
        benchmark::DoNotOptimize(src);
        memcpy(buf, src, kIntTextLen);
        buf[kIntTextLen] = 0;
        char* end = nullptr;
        long l = strtol(buf, &end, 10);
        v = (l >= INT32_MIN && l <= INT32_MAX && *end == 0) ? (int32_t)l : 0;
        memcpy(dst, &v, 4);
        benchmark::DoNotOptimize(dst[0]);
    }
    BENCH_CHECK(v == -1234567);
}
BENCHMARK(BM_strtol_int_peer);

// A money amount for a DEC(18, 2) column.
const char kDecText[] = "-1234567.89";
constexpr int64_t kDecTextLen = sizeof kDecText - 1;

void BM_c2d_text_to_dec18_2(benchmark::State& state)
{
    Ctx c(PG_UTF8, PG_UTF8);
    dtype_info dt{DT_DEC, 18, 2, nullptr};
    unsigned char dst[32];
    uint64_t len = 0;
    const int32_t rc = time_c2d(state, c, kDecText, kDecTextLen, 0, dt, dst, sizeof dst, &len);
    // Negative, pairs 01 23 45 67 . 89 of weight 3: exponent 62 - 3, each pair 101 - pair, then 102.
    static const unsigned char want[] = {62 - 3, 101 - 1, 101 - 23, 101 - 45, 101 - 67, 101 - 89, 0x66};
    BENCH_CHECK(rc == 70000 && len == sizeof want && memcmp(dst, want, sizeof want) == 0);
}
BENCHMARK(BM_c2d_text_to_dec18_2);

// Peer: strtod on a terminated copy, the double's eight bytes stored (what a caller gets without
// a decimal type).
void BM_strtod_dec_peer(benchmark::State& state)
{
    unsigned char dst[8];
    char buf[32];
    double d = 0;
    for (auto _ : state) {
        const char* src = kDecText;
        benchmark::DoNotOptimize(src);
        memcpy(buf, src, kDecTextLen);
        buf[kDecTextLen] = 0;
        d = strtod(buf, nullptr);
        memcpy(dst, &d, 8);
        benchmark::DoNotOptimize(dst[0]);
    }
    BENCH_CHECK(d == -1234567.89);
}
BENCHMARK(BM_strtod_dec_peer);

} // namespace

namespace {

// 2024-05-06 07:08:09.123456789 into TIMESTAMP(6): rounded to 123,457 us, stored in 8 bytes.
const rvi_timestamp kTs = {2024, 5, 6, 7, 8, 9, 123456789};
const unsigned char kTsRec[8] = {0xE8, 0x87, 0x32, 0x07, 0x49, 0x82, 0xC4, 0x03};
const char kTsText[] = "2024-05-06 07:08:09.123456789";
constexpr int64_t kTsTextLen = sizeof kTsText - 1;

void BM_c2d_timestamp_struct_to_timestamp6(benchmark::State& state)
{
    Ctx c(PG_UTF8, PG_UTF8);
    dtype_info dt{DT_DATETIME, 8, 6, nullptr};
    unsigned char dst[16];
    uint64_t len = 0;
    const int32_t rc = time_c2d(state, c, &kTs, sizeof kTs, RVSQL_C_TIMESTAMP, dt, dst, sizeof dst, &len);
    BENCH_CHECK(rc == 70000 && len == 8 && memcmp(dst, kTsRec, 8) == 0);
}
BENCHMARK(BM_c2d_timestamp_struct_to_timestamp6);

void BM_c2d_timestamp_text_to_timestamp6(benchmark::State& state)
{
    Ctx c(PG_UTF8, PG_UTF8);
    dtype_info dt{DT_DATETIME, 8, 6, nullptr};
    unsigned char dst[16];
    uint64_t len = 0;
    const int32_t rc = time_c2d(state, c, kTsText, kTsTextLen, RVSQL_C_CHAR, dt, dst, sizeof dst, &len);
    BENCH_CHECK(rc == 70000 && len == 8 && memcmp(dst, kTsRec, 8) == 0);
}
BENCHMARK(BM_c2d_timestamp_text_to_timestamp6);

// Peer: the stored form written from a value already built and rounded, the floor of both.
void BM_zvtime_write_to_rec4_peer(benchmark::State& state)
{
    zvtime v;
    zvtime_encode_without_check(&v, 2024, 5, 6, 7, 8, 9, 123457000, ZVTIME_TZ_NONE);
    unsigned char dst[16];
    int32_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(v);
        n = zvtime_write_to_rec4(v, ZVTIME_DT_TIMESTAMP, dst, 0, 0);
        benchmark::DoNotOptimize(dst[0]);
    }
    BENCH_CHECK(n == 8 && memcmp(dst, kTsRec, 8) == 0);
}
BENCHMARK(BM_zvtime_write_to_rec4_peer);

} // namespace
