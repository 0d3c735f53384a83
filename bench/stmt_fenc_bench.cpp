// What column encryption adds to one value once its key is cached: the encryption and the
// decryption of a value through the column-key cache (look-up, LRU move, key copy, the cipher
// layer) beside the cipher layer's one-shot call with the same key alone.  The key is made,
// wrapped and unwrapped once at start-up (an RSA master key in a temporary "./femks"), so the
// timed loop is the cache-hit path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

#include "bench_check.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_lib.h"
#include "rvi/rvi_module.h"
#include "stmt/fenc.h"
#include "stmt/rvi_resp_prepare.h"

namespace {

constexpr uint32_t kCipher = 2050; // AES-256 CBC
constexpr int32_t kKeyId = 42;

std::vector<uint8_t> g_key;
std::string g_hex;

// Plays the server's part in a key fetch: it hands back the wrapped key as hex text together with
// its cipher id. g_hex has to be filled before this is installed, and the statement and key id are
// ignored, which is why callers can pass a null statement.
int32_t serve(rvi_stmt*, int32_t, char* text, int32_t* unused, int32_t* cipher_id)
{
    snprintf(text, RVI_FE_KEY_TEXT_CAP, "%s", g_hex.c_str());
    *unused = 0;
    *cipher_id = static_cast<int32_t>(kCipher);
    return RVI_WARN_SUCCESS;
}

// The name has to agree with the PEM file that cached() writes, femks/bench_mk_rsa_private.pem.
// Every call uses this same id and name, so the benchmarks ask for the key that the set-up cached.
rvi_fe_col_info info()
{
    rvi_fe_col_info i{};
    i.key_id = kKeyId;
    snprintf(i.name, sizeof i.name, "bench_mk");
    return i;
}

// Makes the master key and caches the column key; false without libcrypto.
bool cached()
{
    // The static initialiser runs once per process and keeps its result, failure included, so
    // later benchmarks neither repeat the RSA work nor retry it.
    static const bool ok = [] {
        if (cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
            return false;
        // AES-256 takes a 32-byte key. The pattern wraps modulo 256: byte 0 is 5, byte 1 is 18 and
        // byte 31 is 408 - 256 = 152.
        g_key.assign(32, 0);
        for (size_t i = 0; i < g_key.size(); ++i)
            g_key[i] = static_cast<uint8_t>(i * 13 + 5);
        cyt_ossl_bignum* e = cyt_lib.BN_new();
        cyt_ossl_rsa* rsa = cyt_lib.RSA_new();
        bool made = e != nullptr && rsa != nullptr && cyt_lib.BN_set_word(e, 65537) == 1 &&
                    cyt_lib.RSA_generate_key_ex(rsa, 1024, e, nullptr) == 1;
        char old[4096];
        std::string dir = (std::filesystem::temp_directory_path() / "rvi_fenc_bench_XXXXXX").string();
        // The order matters: getcwd saves the directory to return to before chdir leaves it, and
        // mkdtemp overwrites the X's in dir, so the later uses see the real name.
        made = made && getcwd(old, sizeof old) != nullptr && mkdtemp(dir.data()) != nullptr &&
               std::filesystem::create_directory(dir + "/femks") && chdir(dir.c_str()) == 0;
        if (made) {
            cyt_ossl_bio* bio = cyt_lib.BIO_new_file("femks/bench_mk_rsa_private.pem", "w");
            made = bio != nullptr &&
                   cyt_lib.PEM_write_bio_RSAPrivateKey(bio, rsa, nullptr, nullptr, 0, nullptr, nullptr) == 1;
            // Freeing the BIO flushes and closes the file, which must be complete before the
            // encrypt call below needs the master key.
            if (bio != nullptr)
                cyt_lib.BIO_free(bio);
            // A 1024-bit modulus gives a 128-byte buffer, and the wrapped key fills it.
            std::vector<uint8_t> w(static_cast<size_t>(cyt_lib.RSA_size(rsa)));
            const int n = cyt_lib.RSA_public_encrypt(static_cast<int>(g_key.size()), g_key.data(), w.data(), rsa,
                                                     RVI_FE_RSA_OAEP_PADDING);
            static const char* d = "0123456789ABCDEF";
            g_hex = "0x";
            // Two digits per byte, high half first: 0xA7 becomes "A7", so 128 bytes give 258
            // characters with the prefix. A failed wrap returns -1, which skips the loop and fails
            // the n > 0 test below.
            for (int i = 0; i < n; ++i) {
                g_hex.push_back(d[w[static_cast<size_t>(i)] >> 4]);
                g_hex.push_back(d[w[static_cast<size_t>(i)] & 15]);
            }
            rvi::fenc::set_fetch_for_test(serve);
            uint8_t out[64];
            uint32_t len = 0;
            const rvi_fe_col_info i = info();
            // Called for its side effect of caching the unwrapped key; the ciphertext is dropped.
            // Eight bytes pad to one 16-byte block, well within out.
            made = made && n > 0 && rvi_fenc_encrypt(nullptr, g_key.data(), 8, &i, out, &len) == RVI_WARN_SUCCESS;
            rvi::fenc::set_fetch_for_test(nullptr);
            // chdir stands first so that the working directory is restored even when made is
            // already false, and before the directory is removed.
            made = chdir(old) == 0 && made;
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
        if (rsa != nullptr)
            cyt_lib.RSA_free(rsa);
        // Key generation does not take ownership of the exponent, so it is freed separately.
        if (e != nullptr)
            cyt_lib.BN_free(e);
        return made;
    }();
    return ok;
}

std::vector<uint8_t> value(uint32_t len)
{
    std::vector<uint8_t> v(len);
    for (uint32_t i = 0; i < len; ++i)
        v[i] = static_cast<uint8_t>('a' + i % 26);
    return v;
}

// range(0): value length.
void BM_FencEncryptCachedKey(benchmark::State& state)
{
    if (!cached()) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    const auto len = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> in = value(len);
    std::vector<uint8_t> out(RVI_FE_VALUE_MAX);
    const rvi_fe_col_info i = info();
    // Padding always adds 1 to 16 bytes: 16 becomes 32, 200 becomes 208 and 4000 becomes 4016.
    const uint32_t want = (len / 16 + 1) * 16;
    for (auto _ : state) {
        uint32_t n = 0;
        BENCH_CHECK(rvi_fenc_encrypt(nullptr, in.data(), len, &i, out.data(), &n) == RVI_WARN_SUCCESS);
        BENCH_CHECK(n == want);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}
BENCHMARK(BM_FencEncryptCachedKey)->Arg(16)->Arg(200)->Arg(4000);

void BM_FencDecryptCachedKey(benchmark::State& state)
{
    if (!cached()) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    const auto len = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> in = value(len);
    std::vector<uint8_t> c(RVI_FE_VALUE_MAX), out(RVI_FE_VALUE_MAX);
    const rvi_fe_col_info i = info();
    uint32_t clen = 0;
    // Encrypted once, outside the timed loop, so that only decryption is measured.
    BENCH_CHECK(rvi_fenc_encrypt(nullptr, in.data(), len, &i, c.data(), &clen) == RVI_WARN_SUCCESS);
    for (auto _ : state) {
        uint32_t n = 0;
        BENCH_CHECK(rvi_fenc_decrypt(nullptr, c.data(), clen, &i, out.data(), &n) == RVI_WARN_SUCCESS);
        // Comparing just the length and last byte keeps the check cheap beside the decryption; len
        // must be at least 1.
        BENCH_CHECK(n == len && out[len - 1] == in[len - 1]);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts plaintext bytes, not clen, so the rate compares directly with the encrypting
    // benchmarks.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}
BENCHMARK(BM_FencDecryptCachedKey)->Arg(16)->Arg(200)->Arg(4000);

// The cipher layer alone with the same key and cipher: the floor of the two above.
void BM_CytDoEncryptAlone(benchmark::State& state)
{
    // Needed here for the loaded library and the filled g_key; the loop itself passes the key
    // directly.
    if (!cached()) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    const auto len = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> in = value(len);
    std::vector<uint8_t> out(RVI_FE_VALUE_MAX + 512);
    const auto want = static_cast<int32_t>((len / 16 + 1) * 16);
    for (auto _ : state) {
        const int32_t n = cyt_do_encrypt(rvi_mdl_get_env(), kCipher, g_key.data(), static_cast<uint32_t>(g_key.size()),
                                         in.data(), len, out.data(), static_cast<uint32_t>(out.size()));
        BENCH_CHECK(n == want);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}
BENCHMARK(BM_CytDoEncryptAlone)->Arg(16)->Arg(200)->Arg(4000);

} // namespace
