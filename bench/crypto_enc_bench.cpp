// What an encrypted message body costs: encryption with a per-call key set plus the digest of
// the plain body, on the EVP and the low-level paths, beside a plain copy of the same bytes;
// and whole frames, encrypted beside plain.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "comm/comm_msg.h"
#include "comm/comm_port.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_digest.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_frame_ops.h"
#include "crypto/cyt_lib.h"
#include "mem/mem2_pool.h"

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

// Whole frames: a 4 KiB body sent and received over a local socket pair, plain and encrypted
// with its digest (range(0): cipher id, or -1 for a plain frame).
namespace {

void BM_FrameTrip(benchmark::State& state)
{
    const auto cipher = static_cast<int32_t>(state.range(0));
    if (cipher != -1 && cyt_sys_init(nullptr) != 0) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    rvi::crypto::frame_cipher_install();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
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
    std::vector<uint8_t> frame(MSG_HEAD_LEN + n + 4, 0), area(65536);
    for (auto _ : state) {
        memset(frame.data(), 0, MSG_HEAD_LEN);
        frame[4] = 1;
        frame[6] = static_cast<uint8_t>(n);
        frame[7] = static_cast<uint8_t>(n >> 8);
        if (comm_msg_send(nullptr, &a, frame.data(), MSG_HEAD_LEN + n) != 0) {
            state.SkipWithError("send failed");
            break;
        }
        uint8_t* buf = area.data();
        uint32_t got = 0;
        if (comm_msg_recv(nullptr, &b, &got, &buf, static_cast<uint32_t>(area.size())) != 0) {
            state.SkipWithError("receive failed");
            break;
        }
        if (buf != area.data())
            mem_free(nullptr, buf);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    comm_port_deinit(nullptr, &a);
    comm_port_deinit(nullptr, &b);
    close(sv[0]);
    close(sv[1]);
    rvi::crypto::frame_cipher_uninstall();
}
BENCHMARK(BM_FrameTrip)->Arg(-1)->Arg(514)->Arg(132)->Arg(66);

} // namespace
