// Batch string hash folds over 10,000-row columns of strings of 8, 32, 64,
// 65 and 1,000 bytes (rows/s), beside std::hash<std::string_view> and, when
// xxhash is present, XXH3 over the same strings, one call per row.  Each run
// checks sampled rows against the fold rule worked out here (the shift-add-xor
// recurrence up to 64 bytes, the sampler past 64, FNV-1a over every byte).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "bench_check.h"

#if defined(RVI_HAVE_XXHASH)
#include <xxhash.h>
#endif

#include "tuple/bfd_str.h"

namespace {

constexpr uint32_t kRows = 10000;

// Rows of len random letters and digits (no trailing blank), each with
// blanks trailing blanks counted apart.
struct StrColumn {
    std::vector<char> bytes;
    std::vector<bdta3_colstr> cells;
    std::vector<uint8_t> status;
    bdta3_coldata d{};
    bdta3_col c{};
    uint32_t len;
    StrColumn(uint32_t len_, uint32_t blanks) : bytes(static_cast<size_t>(len_) * kRows), cells(kRows), status(kRows, 1), len(len_)
    {
        static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        uint64_t x = 88172645463325252ull;
        for (char& ch : bytes) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            ch = alphabet[x % 62];
        }
        for (uint32_t i = 0; i < kRows; i++) cells[i] = bdta3_colstr{len, blanks, row(i)};
        d.elem_size = sizeof(bdta3_colstr);
        d.capacity = kRows;
        d.values = reinterpret_cast<uint8_t*>(cells.data());
        d.status = status.data();
        c.all_not_null = 1;
        c.data = &d;
    }
    char* row(uint32_t i) { return bytes.data() + static_cast<size_t>(i) * len; }
    const uint8_t* urow(uint32_t i) { return reinterpret_cast<const uint8_t*>(row(i)); }
};

uint32_t fold_case(uint8_t b)
{
    return b > 0x60 ? b - 0x20u : b;
}

// The plain rule of a value without trailing blanks, n >= 3.
uint32_t ref_plain(const uint8_t* b, uint32_t n, bool ncs)
{
    if (n > 64) return ncs ? bfd_varlen_low_ncs_max(b, n) : bfd_varlen_low_cs_max(b, n);
    uint32_t h = 1, k = 4;
    for (uint32_t i = 0; i < n; i++, k += 3) {
        const uint32_t c = ncs ? fold_case(b[i]) : static_cast<uint32_t>(static_cast<int8_t>(b[i]));
        h ^= c * ((h & 63) + k) + (h << 8);
    }
    return h;
}

uint32_t ref_fnv(const uint8_t* b, uint32_t n, bool ncs)
{
    uint32_t h = 0;
    for (uint32_t i = 0; i < n; i++) h = (h ^ (ncs ? fold_case(b[i]) : b[i])) * 16777619u;
    return h;
}

template <class Check>
void run(benchmark::State& state, bfd_fold_fn f, uint32_t blanks, Check check)
{
    StrColumn col(static_cast<uint32_t>(state.range(0)), blanks);
    std::vector<uint32_t> out(kRows);
    for (auto _ : state) {
        BENCH_CHECK(f(nullptr, &col.c, kRows, out.data()) == 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    for (uint32_t i = 0; i < kRows; i += 97) BENCH_CHECK(out[i] == check(col, i));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * col.len);
}

void BM_bfd_varlen_cs(benchmark::State& s)
{
    run(s, bfd_varlen_cs, 0, [](StrColumn& c, uint32_t i) { return ref_plain(c.urow(i), c.len, false); });
}
void BM_bfd_varlen_ncs(benchmark::State& s)
{
    run(s, bfd_varlen_ncs, 0, [](StrColumn& c, uint32_t i) { return ref_plain(c.urow(i), c.len, true); });
}
void BM_bfd_varlen_cs_fnv1a(benchmark::State& s)
{
    run(s, bfd_varlen_cs_fnv1a, 0, [](StrColumn& c, uint32_t i) { return ref_fnv(c.urow(i), c.len, false); });
}
void BM_bfd_varlen_ncs_fnv1a(benchmark::State& s)
{
    run(s, bfd_varlen_ncs_fnv1a, 0, [](StrColumn& c, uint32_t i) { return ref_fnv(c.urow(i), c.len, true); });
}
// Two blanks counted apart: every row is assembled (stack up to 2,048 bytes).
void BM_bfd_varlen_cs_with_blank_fnv1a(benchmark::State& s)
{
    run(s, bfd_varlen_cs_with_blank_fnv1a, 2, [](StrColumn& c, uint32_t i) {
        std::vector<uint8_t> full(c.urow(i), c.urow(i) + c.len);
        full.push_back(' '), full.push_back(' ');
        return ref_fnv(full.data(), c.len + 2, false);
    });
}

// The references: one hash call per row over the same bytes, 32 bits kept.
void BM_std_hash_string_view(benchmark::State& state)
{
    StrColumn col(static_cast<uint32_t>(state.range(0)), 0);
    std::vector<uint32_t> out(kRows);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRows; i++)
            out[i] = static_cast<uint32_t>(std::hash<std::string_view>{}(std::string_view(col.row(i), col.len)));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const std::string s(col.row(5), col.len);
    BENCH_CHECK(out[5] == static_cast<uint32_t>(std::hash<std::string>{}(s)));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * col.len);
}

#if defined(RVI_HAVE_XXHASH)
void BM_xxh3_string(benchmark::State& state)
{
    BENCH_CHECK(XXH3_64bits("", 0) == 0x2D06800538D394C2ull);
    StrColumn col(static_cast<uint32_t>(state.range(0)), 0);
    std::vector<uint32_t> out(kRows);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kRows; i++) out[i] = static_cast<uint32_t>(XXH3_64bits(col.row(i), col.len));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The streaming form of the library must agree with the one-shot call.
    XXH3_state_t* st = XXH3_createState();
    BENCH_CHECK(st != nullptr && XXH3_64bits_reset(st) == XXH_OK);
    BENCH_CHECK(XXH3_64bits_update(st, col.row(5), col.len) == XXH_OK);
    BENCH_CHECK(out[5] == static_cast<uint32_t>(XXH3_64bits_digest(st)));
    XXH3_freeState(st);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * col.len);
}
BENCHMARK(BM_xxh3_string)->Arg(8)->Arg(32)->Arg(64)->Arg(65)->Arg(1000);
#endif

BENCHMARK(BM_bfd_varlen_cs)->Arg(8)->Arg(32)->Arg(64)->Arg(65)->Arg(1000);
BENCHMARK(BM_bfd_varlen_ncs)->Arg(8)->Arg(32)->Arg(64)->Arg(65)->Arg(1000);
BENCHMARK(BM_bfd_varlen_cs_fnv1a)->Arg(8)->Arg(32)->Arg(64)->Arg(65)->Arg(1000);
BENCHMARK(BM_bfd_varlen_ncs_fnv1a)->Arg(8)->Arg(32)->Arg(64)->Arg(65)->Arg(1000);
BENCHMARK(BM_bfd_varlen_cs_with_blank_fnv1a)->Arg(8)->Arg(32)->Arg(64)->Arg(65)->Arg(1000);
BENCHMARK(BM_std_hash_string_view)->Arg(8)->Arg(32)->Arg(64)->Arg(65)->Arg(1000);

} // namespace
