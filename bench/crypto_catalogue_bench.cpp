// The catalogue's per-message lookups (the frame layer sizes every encrypted body by id) and
// a hit of the key-set cache, which stands in for a key schedule per encrypted value.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench_check.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_keyset.h"

namespace {

/* range(0): the id; range(1): 1 when the table has it (65 is the first row, 2688 the last,
 * 131 no row at all, so the scan runs to the end). */
void BM_FindCipherById(benchmark::State& state)
{
    const auto id = static_cast<uint32_t>(state.range(0));
    const bool known = state.range(1) != 0;
    for (auto _ : state) {
        const cyt_cipher* c = cyt_find_cipher_by_id(id);
        BENCH_CHECK(known ? c != nullptr && c->id == id : c == nullptr);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_FindCipherById)->ArgNames({"id", "known"})->Args({65, 1})->Args({2064, 1})->Args({2688, 1})->Args({131, 0});

void BM_FindCipherByName(benchmark::State& state)
{
    for (auto _ : state) {
        const cyt_cipher* c = cyt_find_cipher_by_name("aes256_cbc_nopad");
        BENCH_CHECK(c != nullptr && c->id == 2064);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_FindCipherByName);

/* AES256_CBC pads every length up to the next whole block. */
void BM_CipherTextSize(benchmark::State& state)
{
    uint32_t len = 0;
    for (auto _ : state) {
        uint32_t n = cyt_get_cipher_text_size(2050, len);
        BENCH_CHECK(n == (len / 16 + 1) * 16);
        benchmark::DoNotOptimize(n);
        len = (len + 977) & 0xFFFF;
    }
}
BENCHMARK(BM_CipherTextSize);

void BM_KeySetCacheHit(benchmark::State& state)
{
    static int env = 0;
    cyt_cache_init(&env);
    uint8_t key[32];
    memset(key, 0x5A, sizeof key);
    cyt_key_set set;
    memset(&set, 1, sizeof set);
    cyt_cache_insert_keyset(&env, 2049, key, sizeof key, &set, 1);
    cyt_key_set out;
    for (auto _ : state) {
        BENCH_CHECK(cyt_cache_get_keyset(2049, key, sizeof key, 1, &out) == 1);
        benchmark::DoNotOptimize(&out);
    }
    BENCH_CHECK(memcmp(&out, &set, sizeof out) == 0);
    cyt_cache_deinit(&env);
}
BENCHMARK(BM_KeySetCacheHit);

} // namespace
