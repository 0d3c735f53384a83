// Zone-name lookups and the text of packed DATETIME words, per item.
//
// Zones: one lookup of a table name in random case by the linear scan of
// the 533 entries, and through the hash index a host builds with the calc
// hooks (here over system memory).  The index is meant to beat the scan by
// an order of magnitude.
//
// Text: zvdt_to_char of an 8-byte word beside the peer a user would write,
// snprintf of the same fields already taken apart (so the peer does not pay
// for reading the bit fields).
#include <benchmark/benchmark.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "bench_check.h"
#include "calc/calc_var.h"
#include "calc/date_packed.h"
#include "calc/date_zones.h"
#include "containers/hash.h"

namespace {

constexpr size_t kCount = 4096; // a power of two: the index wraps with a mask

struct named {
    std::string name;
    const char* offset;
};

const std::vector<named>& names()
{
    static const std::vector<named> v = [] {
        std::mt19937 rng(107);
        std::vector<named> out;
        for (size_t i = 0; i < kCount; ++i) {
            const zvtime_zone_entry& e = global_time_zone[rng() % ZVTIME_ZONE_COUNT];
            std::string s(e.name);
            for (char& c : s)
                if (rng() & 1)
                    c = static_cast<char>(islower(static_cast<unsigned char>(c)) ? toupper(c) : tolower(c));
            out.push_back({s, e.offset});
        }
        return out;
    }();
    return v;
}

hash_table* create_from_os(void*, uint32_t n, const char*, int32_t)
{
    return hash_create_from_os(static_cast<int32_t>(n));
}

void free_from_os(void*, hash_table* t)
{
    hash_table_free_from_os(t);
}

void run_lookups(benchmark::State& state)
{
    const std::vector<named>& v = names();
    size_t i = 0;
    char out[8];
    for (auto _ : state) {
        const named& n = v[i++ & (kCount - 1)];
        const int32_t ok = zvtime_time_zone_is_valid(n.name.c_str(), out);
        benchmark::DoNotOptimize(ok);
        BENCH_CHECK(ok == 1 && memcmp(out, n.offset, 7) == 0);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_ZoneLookup_Scan(benchmark::State& state)
{
    BENCH_CHECK(global_time_zone_info.state == 0);
    run_lookups(state);
}
BENCHMARK(BM_ZoneLookup_Scan);

void BM_ZoneLookup_Index(benchmark::State& state)
{
    const calc_hook saved = global_calc_hook;
    calc_dll_hook_init(nullptr, nullptr, create_from_os, free_from_os);
    BENCH_CHECK(zvtime_time_zone_init(nullptr) != nullptr);
    run_lookups(state);
    zvtime_time_zone_deinit(nullptr);
    global_calc_hook = saved;
}
BENCHMARK(BM_ZoneLookup_Index);

struct word {
    uint8_t b[ZVDT_LEN];
    int32_t f[7];
};

const std::vector<word>& words()
{
    static const std::vector<word> v = [] {
        std::mt19937 rng(111);
        auto pick = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        std::vector<word> out(kCount);
        for (word& w : out) {
            w.f[0] = pick(1583, 9999);
            w.f[1] = pick(1, 12);
            w.f[2] = pick(1, 28);
            w.f[3] = pick(0, 23);
            w.f[4] = pick(0, 59);
            w.f[5] = pick(0, 59);
            w.f[6] = pick(0, 999) * 1000; // trailing zeros to trim, as in most stored values
            zvdt_encode(w.b, w.f[0], w.f[1], w.f[2], w.f[3], w.f[4], w.f[5], w.f[6]);
        }
        return out;
    }();
    return v;
}

void BM_ZvdtToChar(benchmark::State& state)
{
    const std::vector<word>& v = words();
    size_t i = 0;
    char buf[ZVDT_TEXT_MIN];
    for (auto _ : state) {
        const word& w = v[i++ & (kCount - 1)];
        zvdt_to_char(w.b, buf);
        benchmark::DoNotOptimize(buf);
        BENCH_CHECK(buf[19] == '\0' || buf[19] == '.');
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ZvdtToChar);

void BM_ZvdtToChar_SnprintfPeer(benchmark::State& state)
{
    const std::vector<word>& v = words();
    size_t i = 0;
    char buf[ZVDT_TEXT_MIN];
    for (auto _ : state) {
        const word& w = v[i++ & (kCount - 1)];
        int n = snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", w.f[0], w.f[1], w.f[2], w.f[3],
                         w.f[4], w.f[5]);
        if (w.f[6] != 0) {
            n += snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%06d", w.f[6]);
            while (buf[n - 1] == '0')
                buf[--n] = '\0';
        }
        benchmark::DoNotOptimize(buf);
        BENCH_CHECK(buf[19] == '\0' || buf[19] == '.');
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ZvdtToChar_SnprintfPeer);

} // namespace
