// What an encrypted message body costs: encryption with a per-call key set plus the digest of
// the plain body, on the EVP and the low-level paths, beside a plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_digest.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_lib.h"

namespace {

/* Starts the module once and sets the encryption type of range(1); false when libcrypto is
 * missing (the benchmark is then skipped). */
bool crypto_ready(benchmark::State& state)
{
    static const bool ok = cyt_sys_init(nullptr) == 0;
    if (!ok) {
        state.SkipWithError("libcrypto not available");
        return false;
    }
    cyt_set_enc_type(static_cast<int32_t>(state.range(1)));
    return true;
}

/* range(0): cipher id, range(1): encryption type, range(2): body length. */
void BM_EncryptBody(benchmark::State& state)
{
    if (!crypto_ready(state))
        return;
    const auto id = static_cast<uint32_t>(state.range(0));
    const auto len = static_cast<uint32_t>(state.range(2));
    std::vector<uint8_t> key(64, 0x5C), in(len, 0xA7), out(len + 32), dig(64);
    for (auto _ : state) {
        int32_t n = cyt_do_encrypt(nullptr, id, key.data(), 64, in.data(), len, out.data(), len + 32);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(cyt_hash_gen_digest(CYT_SHA256, in.data(), len, dig.data(), 64));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    cyt_set_enc_type(CYT_ENC_TYPE_EVP);
}
BENCHMARK(BM_EncryptBody)
    ->Args({514, CYT_ENC_TYPE_EVP, 4096})
    ->Args({514, CYT_ENC_TYPE_LOW, 4096})
    ->Args({132, CYT_ENC_TYPE_EVP, 4096})
    ->Args({132, CYT_ENC_TYPE_LOW, 4096})
    ->Args({66, CYT_ENC_TYPE_EVP, 4096})
    ->Args({4096, CYT_ENC_TYPE_EVP, 4096})
    ->Args({514, CYT_ENC_TYPE_EVP, 65536});

void BM_DecryptBody(benchmark::State& state)
{
    if (!crypto_ready(state))
        return;
    const auto id = static_cast<uint32_t>(state.range(0));
    const auto len = static_cast<uint32_t>(state.range(2));
    std::vector<uint8_t> key(64, 0x5C), in(len, 0xA7), ct(len + 32), out(len + 32), dig(64);
    int32_t clen = cyt_do_encrypt(nullptr, id, key.data(), 64, in.data(), len, ct.data(), len + 32);
    cyt_hash_gen_digest(CYT_SHA256, in.data(), len, dig.data(), 64);
    for (auto _ : state) {
        int32_t n = cyt_do_decrypt(nullptr, id, key.data(), 64, ct.data(), static_cast<uint32_t>(clen),
                                   out.data(), len + 32);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(cyt_hash_check_digest(CYT_SHA256, out.data(), len, dig.data(), 32));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    cyt_set_enc_type(CYT_ENC_TYPE_EVP);
}
BENCHMARK(BM_DecryptBody)->Args({514, CYT_ENC_TYPE_EVP, 4096})->Args({514, CYT_ENC_TYPE_LOW, 4096});

/* The plain body: the copy a frame without encryption costs. */
void BM_PlainBody(benchmark::State& state)
{
    const auto len = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> in(len, 0xA7), out(len);
    for (auto _ : state) {
        memcpy(out.data(), in.data(), len);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}
BENCHMARK(BM_PlainBody)->Arg(4096)->Arg(65536);

} // namespace
