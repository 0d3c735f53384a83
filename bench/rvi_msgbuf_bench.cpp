// Message buffers and the response frame: the fixed-width and bulk writers of a request,
// within the first chunk and across chunks, beside appending to a reserved std::vector and
// copying into a flat array; gathering a chained message for the frame layer; reading the
// error block of an answer with its bounds checks and text conversion, beside a parse of the
// same bytes that trusts the lengths.
#include <benchmark/benchmark.h>

#include "bench_check.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resp.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

namespace {

struct BufDeleter {
    void operator()(msgbuf* b) const
    {
        msgbuf_free_tail(b);
        free(b);
    }
};
using Buf = std::unique_ptr<msgbuf, BufDeleter>;

Buf make_buf()
{
    Buf b(static_cast<msgbuf*>(malloc(sizeof(msgbuf))));
    msgbuf_init(b.get(), MSGBUF_KIND_HEAP);
    return b;
}

// range(0): number of 4-byte values (1,000 stay in the first chunk; 262,144 make 1 MiB).
void BM_msgbuf_write_4bytes(benchmark::State& state)
{
    Buf b = make_buf();
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        msgbuf_reset(b.get());
        for (uint32_t i = 0; i < n; ++i)
            msgbuf_write_4bytes(b.get(), i);
        benchmark::DoNotOptimize(b->total);
    }
    BENCH_CHECK(b->err == 0 && b->total == 64 + 4 * n);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * n);
}
BENCHMARK(BM_msgbuf_write_4bytes)->Arg(1000)->Arg(262144);

void BM_vector_append_4bytes(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> v;
    v.reserve(64 + 4 * static_cast<size_t>(n));
    for (auto _ : state) {
        v.assign(64, 0);
        for (uint32_t i = 0; i < n; ++i) {
            size_t at = v.size();
            v.resize(at + 4);
            memcpy(v.data() + at, &i, 4);
        }
        benchmark::DoNotOptimize(v.data());
    }
    BENCH_CHECK(v.size() == 64 + 4 * static_cast<size_t>(n));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * n);
}
BENCHMARK(BM_vector_append_4bytes)->Arg(1000)->Arg(262144);

void BM_flat_store_4bytes(benchmark::State& state)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> flat(64 + 4 * static_cast<size_t>(n));
    for (auto _ : state) {
        uint8_t* p = flat.data() + 64;
        for (uint32_t i = 0; i < n; ++i, p += 4)
            memcpy(p, &i, 4);
        benchmark::DoNotOptimize(flat.data());
        benchmark::ClobberMemory();
    }
    uint32_t last = 0;
    memcpy(&last, flat.data() + 64 + 4 * (static_cast<size_t>(n) - 1), 4);
    BENCH_CHECK(last == n - 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * n);
}
BENCHMARK(BM_flat_store_4bytes)->Arg(1000)->Arg(262144);

// 1 MiB of body in pieces of range(0) bytes.
void BM_msgbuf_write_bulk_1MiB(benchmark::State& state)
{
    Buf b = make_buf();
    const uint32_t piece = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> src(piece, 0x5A);
    const uint32_t pieces = (1u << 20) / piece;
    for (auto _ : state) {
        msgbuf_reset(b.get());
        for (uint32_t i = 0; i < pieces; ++i)
            msgbuf_write(b.get(), src.data(), piece);
        benchmark::DoNotOptimize(b->total);
    }
    BENCH_CHECK(b->err == 0 && b->total == 64 + pieces * piece);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pieces * piece);
}
BENCHMARK(BM_msgbuf_write_bulk_1MiB)->Arg(100)->Arg(4096);

void BM_flat_memcpy_1MiB(benchmark::State& state)
{
    const uint32_t piece = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> src(piece, 0x5A), flat(64 + (1u << 20));
    const uint32_t pieces = (1u << 20) / piece;
    for (auto _ : state) {
        uint8_t* p = flat.data() + 64;
        for (uint32_t i = 0; i < pieces; ++i, p += piece)
            memcpy(p, src.data(), piece);
        benchmark::DoNotOptimize(flat.data());
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(flat[64 + pieces * piece - 1] == 0x5A);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pieces * piece);
}
BENCHMARK(BM_flat_memcpy_1MiB)->Arg(100)->Arg(4096);

// Gathering a 1 MiB chained message into one frame (the copy the frame layer is sent from).
void BM_msgbuf_gather_1MiB(benchmark::State& state)
{
    Buf b = make_buf();
    std::vector<uint8_t> body(1u << 20, 0x11);
    msgbuf_write(b.get(), body.data(), static_cast<uint32_t>(body.size()));
    for (auto _ : state) {
        msgbuf_frame f;
        BENCH_CHECK(msgbuf_gather(b.get(), 0, &f) == 0);
        benchmark::DoNotOptimize(f.data[f.len - 1]);
        msgbuf_frame_free(&f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) << 20);
}
BENCHMARK(BM_msgbuf_gather_1MiB);

// An error answer: three names of 10 bytes and a message of range(1) bytes; range(0) is
// the from-server conversion mode (0 copy, 1 UTF-8 to GBK).
std::vector<uint8_t> error_answer(uint32_t msg_len, bool chinese)
{
    std::vector<uint8_t> a(64, 0);
    int32_t rc = -2106;
    memcpy(&a[10], &rc, 4);
    for (int i = 0; i < 3; ++i) {
        uint32_t n = 10;
        a.insert(a.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
        a.insert(a.end(), 10, 'n');
    }
    a.insert(a.end(), reinterpret_cast<uint8_t*>(&msg_len), reinterpret_cast<uint8_t*>(&msg_len) + 4);
    for (uint32_t i = 0; i < msg_len; ++i)
        a.push_back(chinese ? static_cast<uint8_t>("\xE8\xA1\xA8"[i % 3])
                            : static_cast<uint8_t>('a' + i % 26));
    return a;
}

void BM_resp_get_err_msg(benchmark::State& state)
{
    const int32_t mode = static_cast<int32_t>(state.range(0));
    const uint32_t len = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> a = error_answer(len, mode == 1);
    Buf b = make_buf();
    memcpy(b->recv_inline, a.data(), a.size());
    b->recv_len = static_cast<uint32_t>(a.size());
    rvi_cnvt_info cp{mode == 1 ? 2 : 1, 1, 1, 1, 0, mode};
    char text[RVI_RESP_TEXT_CAP];
    int32_t end = 0;
    for (auto _ : state) {
        end = rvi_resp_get_err_msg(b.get(), &cp, text);
        benchmark::DoNotOptimize(text[0]);
    }
    BENCH_CHECK(end == static_cast<int32_t>(a.size()));
    BENCH_CHECK(strlen(text) == (mode == 1 ? len / 3 * 2 : len));
}
BENCHMARK(BM_resp_get_err_msg)->Args({0, 40})->Args({0, 2048})->Args({1, 60})->Args({1, 2046});

// The same block read trusting its lengths (no bounds, no conversion): the floor.
void BM_err_block_unchecked(benchmark::State& state)
{
    const uint32_t len = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> a = error_answer(len, false);
    char text[RVI_RESP_TEXT_CAP];
    uint32_t off = 0;
    for (auto _ : state) {
        const uint8_t* p = a.data();
        off = 64;
        uint32_t n;
        for (int i = 0; i < 3; ++i) {
            memcpy(&n, p + off, 4);
            off += 4 + n;
        }
        memcpy(&n, p + off, 4);
        memcpy(text, p + off + 4, n);
        text[n] = '\0';
        off += 4 + n;
        benchmark::DoNotOptimize(text[0]);
    }
    BENCH_CHECK(off == a.size());
}
BENCHMARK(BM_err_block_unchecked)->Args({0, 40})->Args({0, 2048});

// A header-only success answer through the simple-answer parser.
void BM_resp_nsimple_success(benchmark::State& state)
{
    Buf b = make_buf();
    memset(b->recv_inline, 0, 64);
    b->recv_len = 64;
    rvi_diag d;
    rvi_init_diag(&d, RVSQL_HANDLE_STMT, &d);
    rvi_cnvt_info cp{1, 1, 1, 1, 0, 0};
    int32_t r = -9;
    for (auto _ : state) {
        r = rvi_resp_nsimple(&d, b.get(), &cp);
        benchmark::DoNotOptimize(r);
    }
    BENCH_CHECK(r == 0 && d.count == 0);
    rvi_deinit_diag(&d);
}
BENCHMARK(BM_resp_nsimple_success);

} // namespace
