// The body step of an encrypted 4 KiB frame (AES-128-CBC, encrypt on the
// sending port, decrypt on the receiving one, with the ports' session key,
// as one call per body or through the cipher each port keeps)
// beside libcrypto's EVP interface used the way a careful caller would: one
// cipher context per direction prepared once, only the IV reset per body.
// Both check the round trip and the cipher text against each other.
#include "bench_check.h"
#include "comm/comm_msg.h"
#include "comm/comm_port.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_frame_ops.h"
#include "crypto/cyt_lib.h"

#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

namespace {

// A whole number of 16-byte blocks, so the default EVP padding adds one full block: 4096 bytes of
// body become 4112 of cipher text.
constexpr uint32_t kBody = 4096;
constexpr int32_t kAes128Cbc = 514;

// The static result makes cyt_sys_init run once per process, and later benchmarks reuse it. A
// false return means the state is already marked as skipped, so the caller must return before it
// sets anything up.
bool crypto_up(benchmark::State& st)
{
    static const bool ok = cyt_sys_init(nullptr) == 0;
    // The entry point is tested apart from the init result because evp_reference calls through
    // this pointer without a test of its own.
    if (!ok || cyt_lib.EVP_aes_128_cbc == nullptr) {
        st.SkipWithError("libcrypto not available");
        return false;
    }
    cyt_set_enc_type(CYT_ENC_TYPE_EVP);
    return true;
}

// The factor 13 is odd, so the 256 byte values in a row all differ before the pattern repeats:
// byte 0 is 5, byte 1 is 18, byte 20 is 265 - 256 = 9.
std::vector<uint8_t> body()
{
    std::vector<uint8_t> b(kBody);
    for (uint32_t i = 0; i < kBody; i++)
        b[i] = static_cast<uint8_t>(i * 13 + 5);
    return b;
}

// Both ports get the same key bytes, 0xA0, 0xA1 and so on, which is what lets one decrypt what the
// other encrypted. The fields are set after comm_port_init so that these values are the ones that
// stand.
void session_port(comm_port* p)
{
    memset(p, 0, sizeof *p);
    comm_port_init(p);
    p->cipher_id = kAes128Cbc;
    p->digest_id = -1;
    for (uint32_t i = 0; i < COMM_SESSION_KEY_LEN; i++)
        p->session_key[i] = static_cast<uint8_t>(0xA0 + i);
}

// What the peer computes: the first 16 key bytes, the built-in IV.
std::vector<uint8_t> evp_reference(const std::vector<uint8_t>& in, const uint8_t* key)
{
    std::vector<uint8_t> out(kBody + 32);
    cyt_ossl_evp_cipher_ctx* cx = cyt_lib.EVP_CIPHER_CTX_new();
    int l1 = 0, l2 = 0;
    BENCH_CHECK(cyt_lib.EVP_EncryptInit_ex(cx, cyt_lib.EVP_aes_128_cbc(), nullptr, key, zv_default_iv) == 1 &&
                cyt_lib.EVP_EncryptUpdate(cx, out.data(), &l1, in.data(), (int)kBody) == 1 &&
                cyt_lib.EVP_EncryptFinal_ex(cx, out.data() + l1, &l2) == 1);
    cyt_lib.EVP_CIPHER_CTX_free(cx);
    // Cut to the real length, 4096 from the update plus 16 from the final call, since callers take
    // size() as the expected cipher text length.
    out.resize((size_t)(l1 + l2));
    return out;
}

void BM_FrameBodyCipher4KiB(benchmark::State& st)
{
    if (!crypto_up(st))
        return;
    comm_port a, b;
    session_port(&a);
    session_port(&b);
    const std::vector<uint8_t> in = body();
    const std::vector<uint8_t> want = evp_reference(in, a.session_key);
    std::vector<uint8_t> ct(kBody + 64), back(kBody + 64);
    const bool kept = st.range(0) != 0;
    for (auto _ : st) {
        // The kept form is given the address of the port's cipher_state, so what the first body
        // sets up can serve the later ones; the other form gets only the id and the key.
        int32_t n =
            kept ? rvi::crypto::frame_encrypt_kept(nullptr, &a.cipher_state, a.cipher_id, a.session_key,
                                                   COMM_SESSION_KEY_LEN, in.data(), kBody, ct.data(),
                                                   (uint32_t)ct.size())
                 : rvi::crypto::frame_encrypt(nullptr, a.cipher_id, a.session_key, COMM_SESSION_KEY_LEN,
                                              in.data(), kBody, ct.data(), (uint32_t)ct.size());
        // Checked before n is cast to unsigned for the decrypt call, so a negative result can't
        // turn into a huge length.
        BENCH_CHECK(n == (int32_t)want.size());
        int32_t m =
            kept ? rvi::crypto::frame_decrypt_kept(nullptr, &b.cipher_state, b.cipher_id, b.session_key,
                                                   COMM_SESSION_KEY_LEN, ct.data(), (uint32_t)n, back.data(),
                                                   (uint32_t)n)
                 : rvi::crypto::frame_decrypt(nullptr, b.cipher_id, b.session_key, COMM_SESSION_KEY_LEN,
                                              ct.data(), (uint32_t)n, back.data(), (uint32_t)n);
        BENCH_CHECK(m == (int32_t)kBody);
    }
    // In the kept run both ports must now hold a cipher, which shows that the kept path was really
    // taken.
    BENCH_CHECK(kept == (a.cipher_state != nullptr && b.cipher_state != nullptr));
    // Only the last body is compared, outside the timed loop. After several iterations this also
    // shows that each body started from the built-in IV: a CBC chain carried over from the body
    // before would change the cipher text.
    BENCH_CHECK(memcmp(ct.data(), want.data(), want.size()) == 0 &&
                memcmp(back.data(), in.data(), kBody) == 0);
    comm_port_deinit(nullptr, &a);
    comm_port_deinit(nullptr, &b);
    // Each body counts once though it is both encrypted and decrypted, so the rate is that of the
    // round trip.
    st.SetBytesProcessed((int64_t)st.iterations() * kBody);
}
// range(0): 0 a one-call encryption per body (the key prepared every
// time), 1 the cipher the port keeps for its session key.
BENCHMARK(BM_FrameBodyCipher4KiB)->ArgName("kept")->Arg(0)->Arg(1);

void BM_EvpReusedContext4KiB(benchmark::State& st)
{
    if (!crypto_up(st))
        return;
    uint8_t key[COMM_SESSION_KEY_LEN];
    // The same key bytes as session_port, so both benchmarks do the same work.
    for (uint32_t i = 0; i < COMM_SESSION_KEY_LEN; i++)
        key[i] = static_cast<uint8_t>(0xA0 + i);
    const std::vector<uint8_t> in = body();
    const std::vector<uint8_t> want = evp_reference(in, key);
    std::vector<uint8_t> ct(kBody + 64), back(kBody + 64);
    cyt_ossl_evp_cipher_ctx* enc = cyt_lib.EVP_CIPHER_CTX_new();
    cyt_ossl_evp_cipher_ctx* dec = cyt_lib.EVP_CIPHER_CTX_new();
    BENCH_CHECK(cyt_lib.EVP_EncryptInit_ex(enc, cyt_lib.EVP_aes_128_cbc(), nullptr, key, zv_default_iv) ==
                    1 &&
                cyt_lib.EVP_DecryptInit_ex(dec, cyt_lib.EVP_aes_128_cbc(), nullptr, key, zv_default_iv) == 1);
    for (auto _ : st) {
        int l1 = 0, l2 = 0, m1 = 0, m2 = 0;
        // Null cipher and key arguments keep those set before the loop, so no key is prepared
        // here. The IV must be given again, because the context's chaining value has moved on with
        // the last body.
        BENCH_CHECK(cyt_lib.EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, zv_default_iv) == 1 &&
                    cyt_lib.EVP_EncryptUpdate(enc, ct.data(), &l1, in.data(), (int)kBody) == 1 &&
                    cyt_lib.EVP_EncryptFinal_ex(enc, ct.data() + l1, &l2) == 1);
        BENCH_CHECK(l1 + l2 == (int)want.size());
        // Decryption holds back the last block until the final call, which checks and strips the
        // padding: m1 is 4096 and m2 is 0.
        BENCH_CHECK(cyt_lib.EVP_DecryptInit_ex(dec, nullptr, nullptr, nullptr, zv_default_iv) == 1 &&
                    cyt_lib.EVP_DecryptUpdate(dec, back.data(), &m1, ct.data(), l1 + l2) == 1 &&
                    cyt_lib.EVP_DecryptFinal_ex(dec, back.data() + m1, &m2) == 1);
        BENCH_CHECK(m1 + m2 == (int)kBody);
    }
    BENCH_CHECK(memcmp(ct.data(), want.data(), want.size()) == 0 &&
                memcmp(back.data(), in.data(), kBody) == 0);
    cyt_lib.EVP_CIPHER_CTX_free(enc);
    cyt_lib.EVP_CIPHER_CTX_free(dec);
    st.SetBytesProcessed((int64_t)st.iterations() * kBody);
}
BENCHMARK(BM_EvpReusedContext4KiB);

} // namespace
