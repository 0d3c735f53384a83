// The catalogue's per-message lookups (the frame layer sizes every encrypted body by id) and
// a hit of the key-set cache, which stands in for a key schedule per encrypted value.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_keyset.h"

namespace {

void BM_FindCipherById(benchmark::State& state)
{
    const uint32_t id = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(cyt_find_cipher_by_id(id));
}
BENCHMARK(BM_FindCipherById)->Arg(65)->Arg(2064)->Arg(2688)->Arg(131);

void BM_FindCipherByName(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(cyt_find_cipher_by_name("aes256_cbc_nopad"));
}
BENCHMARK(BM_FindCipherByName);

void BM_CipherTextSize(benchmark::State& state)
{
    uint32_t len = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cyt_get_cipher_text_size(2050, len));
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
    for (auto _ : state)
        benchmark::DoNotOptimize(cyt_cache_get_keyset(2049, key, sizeof key, 1, &out));
    cyt_cache_deinit(&env);
}
BENCHMARK(BM_KeySetCacheHit);

} // namespace
