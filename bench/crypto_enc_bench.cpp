// What an encrypted message body costs, step by step: the encryption and the decryption of a
// body with a per-call key set on the EVP and the low-level paths, and apart from them the
// SHA-256 digest that the frame layer appends and checks, beside a plain copy of the same
// bytes; then whole frames over a local socket pair, encrypted with their digest beside plain.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "bench_check.h"
#include "comm/comm_msg.h"
#include "comm/comm_port.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_digest.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_frame_ops.h"
#include "crypto/cyt_lib.h"
#include "mem/mem2_pool.h"

namespace {

/* Starts the module once and sets the encryption type; false when libcrypto is missing (the
 * benchmark is then skipped). */
bool crypto_ready(benchmark::State& state, int32_t enc_type)
{
    static const bool ok = cyt_sys_init(nullptr) == 0;
    if (!ok) {
        state.SkipWithError("libcrypto not available");
        return false;
    }
    cyt_set_enc_type(enc_type);
    return true;
}

std::vector<uint8_t> body(uint32_t len)
{
    std::vector<uint8_t> b(len);
    for (uint32_t i = 0; i < len; i++)
        b[i] = static_cast<uint8_t>(i * 7 + 1);
    return b;
}

/* Encryption alone.  range(0): cipher id, range(1): encryption type, range(2): body length.
 * SM4 has no low-level path, so its rows are EVP only. */
void BM_EncryptBody(benchmark::State& state)
{
    if (!crypto_ready(state, static_cast<int32_t>(state.range(1))))
        return;
    const auto id = static_cast<uint32_t>(state.range(0));
    const auto len = static_cast<uint32_t>(state.range(2));
    const auto want = static_cast<int32_t>(cyt_get_cipher_text_size(id, len));
    std::vector<uint8_t> key(64, 0x5C), in = body(len), out(len + 32), back(len + 32);
    for (auto _ : state) {
        int32_t n = cyt_do_encrypt(nullptr, id, key.data(), 64, in.data(), len, out.data(), len + 32);
        BENCH_CHECK(n == want);
        benchmark::DoNotOptimize(out.data());
    }
    BENCH_CHECK(cyt_do_decrypt(nullptr, id, key.data(), 64, out.data(), static_cast<uint32_t>(want), back.data(),
                               len + 32) == static_cast<int32_t>(len));
    BENCH_CHECK(memcmp(back.data(), in.data(), len) == 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    cyt_set_enc_type(CYT_ENC_TYPE_EVP);
}
BENCHMARK(BM_EncryptBody)
    ->ArgNames({"id", "evp", "len"})
    ->Args({514, CYT_ENC_TYPE_EVP, 4096})
    ->Args({514, CYT_ENC_TYPE_LOW, 4096})
    ->Args({132, CYT_ENC_TYPE_EVP, 4096})
    ->Args({132, CYT_ENC_TYPE_LOW, 4096})
    ->Args({66, CYT_ENC_TYPE_EVP, 4096})
    ->Args({4096, CYT_ENC_TYPE_EVP, 4096})
    ->Args({514, CYT_ENC_TYPE_EVP, 65536});

/* Decryption alone, same arguments. */
void BM_DecryptBody(benchmark::State& state)
{
    if (!crypto_ready(state, static_cast<int32_t>(state.range(1))))
        return;
    const auto id = static_cast<uint32_t>(state.range(0));
    const auto len = static_cast<uint32_t>(state.range(2));
    std::vector<uint8_t> key(64, 0x5C), in = body(len), ct(len + 32), out(len + 32);
    int32_t clen = cyt_do_encrypt(nullptr, id, key.data(), 64, in.data(), len, ct.data(), len + 32);
    BENCH_CHECK(clen >= static_cast<int32_t>(len));
    for (auto _ : state) {
        int32_t n = cyt_do_decrypt(nullptr, id, key.data(), 64, ct.data(), static_cast<uint32_t>(clen), out.data(),
                                   len + 32);
        BENCH_CHECK(n == static_cast<int32_t>(len));
        benchmark::DoNotOptimize(out.data());
    }
    BENCH_CHECK(memcmp(out.data(), in.data(), len) == 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    cyt_set_enc_type(CYT_ENC_TYPE_EVP);
}
BENCHMARK(BM_DecryptBody)
    ->ArgNames({"id", "evp", "len"})
    ->Args({514, CYT_ENC_TYPE_EVP, 4096})
    ->Args({514, CYT_ENC_TYPE_LOW, 4096});

/* The SHA-256 digest that follows every encrypted body (range(0): encryption type,
 * range(1): body length). */
void BM_Sha256DigestOfBody(benchmark::State& state)
{
    if (!crypto_ready(state, static_cast<int32_t>(state.range(0))))
        return;
    const auto len = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> in = body(len), dig(64);
    for (auto _ : state) {
        BENCH_CHECK(cyt_hash_gen_digest(CYT_SHA256, in.data(), len, dig.data(), 64) == 32);
        benchmark::DoNotOptimize(dig.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
    cyt_set_enc_type(CYT_ENC_TYPE_EVP);
}
BENCHMARK(BM_Sha256DigestOfBody)
    ->ArgNames({"evp", "len"})
    ->Args({CYT_ENC_TYPE_EVP, 4096})
    ->Args({CYT_ENC_TYPE_LOW, 4096});

/* The receiving side's check of that digest. */
void BM_Sha256DigestCheckOfBody(benchmark::State& state)
{
    if (!crypto_ready(state, CYT_ENC_TYPE_EVP))
        return;
    const auto len = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> in = body(len), dig(64);
    BENCH_CHECK(cyt_hash_gen_digest(CYT_SHA256, in.data(), len, dig.data(), 64) == 32);
    for (auto _ : state)
        BENCH_CHECK(cyt_hash_check_digest(CYT_SHA256, in.data(), len, dig.data(), 32) == 1);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}
BENCHMARK(BM_Sha256DigestCheckOfBody)->ArgName("len")->Arg(4096);

/* The plain body: the copy a frame without encryption costs. */
void BM_PlainBodyCopy(benchmark::State& state)
{
    const auto len = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> in = body(static_cast<uint32_t>(len)), out(len);
    for (auto _ : state) {
        memcpy(out.data(), in.data(), len);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    BENCH_CHECK(out == in);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}
BENCHMARK(BM_PlainBodyCopy)->ArgName("len")->Arg(4096)->Arg(65536);

} // namespace

// Whole frames: a 4 KiB body sent and received over a local socket pair, plain, and encrypted
// with its SHA-256 digest (range(0): cipher id, or -1 for a plain frame).  Socket transfers:
// wall time.
namespace {

void BM_FrameTripOverSocketPair(benchmark::State& state)
{
    const auto cipher = static_cast<int32_t>(state.range(0));
    if (cipher != -1 && !crypto_ready(state, CYT_ENC_TYPE_EVP))
        return;
    rvi::crypto::frame_cipher_install();
    int sv[2];
    BENCH_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0);
    comm_port a, b;
    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    comm_port_init(&a);
    comm_port_init(&b);
    zv_vio_setsocket(&a.vio, sv[0]);
    zv_vio_setsocket(&b.vio, sv[1]);
    for (comm_port* p : {&a, &b}) {
        p->vio.is_local = 0;
        p->cipher_id = cipher;
        p->digest_id = cipher == -1 ? -1 : CYT_SHA256;
        p->digest_len = 32;
        memset(p->session_key, 0x5C, sizeof p->session_key);
    }
    const uint32_t n = 4096;
    const std::vector<uint8_t> plain = body(n);
    std::vector<uint8_t> frame(MSG_HEAD_LEN + n + 4, 0), area(65536);
    uint8_t* buf = area.data();
    for (auto _ : state) {
        memset(frame.data(), 0, MSG_HEAD_LEN);
        frame[4] = 1;
        frame[6] = static_cast<uint8_t>(n);
        frame[7] = static_cast<uint8_t>(n >> 8);
        memcpy(frame.data() + MSG_HEAD_LEN, plain.data(), n);
        BENCH_CHECK(comm_msg_send(nullptr, &a, frame.data(), MSG_HEAD_LEN + n) == 0);
        buf = area.data();
        uint32_t got = 0;
        BENCH_CHECK(comm_msg_recv(nullptr, &b, &got, &buf, static_cast<uint32_t>(area.size())) == 0);
        BENCH_CHECK(got == MSG_HEAD_LEN + n && buf == area.data());
    }
    BENCH_CHECK(memcmp(area.data() + MSG_HEAD_LEN, plain.data(), n) == 0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    comm_port_deinit(nullptr, &a);
    comm_port_deinit(nullptr, &b);
    close(sv[0]);
    close(sv[1]);
    rvi::crypto::frame_cipher_uninstall();
}
BENCHMARK(BM_FrameTripOverSocketPair)->ArgName("cipher")->Arg(-1)->Arg(514)->Arg(132)->Arg(66)->UseRealTime();

} // namespace
