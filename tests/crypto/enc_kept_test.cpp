// The cipher a port keeps for its session key: the same bytes and the same
// refusals as one call per body, whatever was encrypted before with the
// kept state (its IV starts afresh for every body), a new key or cipher
// re-keys it, and the port wipes it when it is released.
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_frame_ops.h"

#include "comm/comm_msg.h"
#include "comm/comm_port.h"
#include "mem/mem2_pool.h"

#include "crypto_bytes.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

namespace rvi_t_enc_kept_test { // own names: the test programs are unity builds

namespace {

using cryptotest::Bytes;
using rvi::crypto::kept_decrypt;
using rvi::crypto::kept_encrypt;

Bytes body(uint32_t n, uint8_t seed)
{
    Bytes b(n);
    for (uint32_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(i * 31 + seed);
    return b;
}

Bytes key64(uint8_t seed)
{
    Bytes k(COMM_SESSION_KEY_LEN);
    for (uint32_t i = 0; i < k.size(); i++)
        k[i] = static_cast<uint8_t>(i * 7 + seed);
    return k;
}

// What one call per body gives; empty when it refuses.
Bytes one_call(uint32_t id, const Bytes& key, const Bytes& in)
{
    Bytes out(in.size() + 64);
    int32_t n = cyt_do_encrypt(nullptr, id, key.data(), (uint32_t)key.size(), in.data(), (uint32_t)in.size(),
                               out.data(), (uint32_t)out.size());
    if (n < 0)
        return {};
    out.resize((size_t)n);
    return out;
}

Bytes kept_enc(comm_cipher_state** st, uint32_t id, const Bytes& key, const Bytes& in)
{
    Bytes out(in.size() + 64);
    int32_t n = kept_encrypt(nullptr, st, id, key.data(), (uint32_t)key.size(), in.data(),
                             (uint32_t)in.size(), out.data(), (uint32_t)out.size());
    if (n < 0)
        return {};
    out.resize((size_t)n);
    return out;
}

int32_t kept_dec(comm_cipher_state** st, uint32_t id, const Bytes& key, const Bytes& in, Bytes* out)
{
    out->assign(in.size() + 16, 0);
    int32_t n = kept_decrypt(nullptr, st, id, key.data(), (uint32_t)key.size(), in.data(),
                             (uint32_t)in.size(), out->data(), (uint32_t)in.size());
    if (n >= 0)
        out->resize((size_t)n);
    return n;
}

void release(comm_cipher_state** st)
{
    if (*st != nullptr)
        (*st)->release(*st);
    *st = nullptr;
}

struct Cipher {
    uint32_t id;
    bool whole_blocks; // no padding: bodies of whole blocks only
    const char* name;
};
const Cipher kCiphers[] = {
    {514, false, "AES128-CBC"},
    {513, false, "AES128-ECB"},
    {516, false, "AES128-CFB"},
    {520, false, "AES128-OFB"},
    {528, true, "AES128-CBC without padding"},
    {2050, false, "AES256-CBC"},
    {66, false, "SM4-CBC"},
    {132, false, "DES-CFB"},
    {4096, false, "RC4 (one call per body)"},
};

using KeptCipher = cryptotest::Started;

TEST_F(KeptCipher, SameBytesAsOneCallAcrossBodiesKeysAndCiphers)
{
    const Bytes k1 = key64(1), k2 = key64(2);
    for (const Cipher& c : kCiphers) {
        SCOPED_TRACE(c.name);
        if (one_call(c.id, k1, body(32, 0)).empty()) {
            ADD_FAILURE() << "the one-call path refuses " << c.name;
            continue;
        }
        comm_cipher_state* enc = nullptr;
        comm_cipher_state* dec = nullptr;
        // The same body twice, then others: every body starts from the IV.
        for (uint32_t n : {32u, 32u, 1u, 16u, 1000u, 4096u}) {
            if (c.whole_blocks && n % 16 != 0)
                continue;
            SCOPED_TRACE(n);
            const Bytes plain = body(n, (uint8_t)n);
            const Bytes want = one_call(c.id, k1, plain);
            const Bytes got = kept_enc(&enc, c.id, k1, plain);
            ASSERT_FALSE(want.empty());
            EXPECT_EQ(got, want);
            Bytes back;
            EXPECT_EQ(kept_dec(&dec, c.id, k1, want, &back), (int32_t)n);
            EXPECT_EQ(back, plain);
        }
        // A new session key on the same state: the new key's bytes.
        const Bytes plain = body(48, 9);
        EXPECT_EQ(kept_enc(&enc, c.id, k2, plain), one_call(c.id, k2, plain));
        Bytes back;
        EXPECT_EQ(kept_dec(&dec, c.id, k2, one_call(c.id, k2, plain), &back), 48);
        EXPECT_EQ(back, plain);
        // The same state taken for another cipher.
        EXPECT_EQ(kept_enc(&enc, 514, k2, plain), one_call(514, k2, plain));
        release(&enc);
        release(&dec);
    }
}

TEST_F(KeptCipher, RefusesWhatOneCallRefuses)
{
    const Bytes k = key64(5);
    comm_cipher_state* st = nullptr;
    const Bytes plain = body(40, 3);
    Bytes ct = one_call(514, k, plain);
    ASSERT_EQ(ct.size(), 48u);
    Bytes out;
    // a damaged last block breaks the padding; the state stays usable
    Bytes bad = ct;
    bad.back() ^= 0x01;
    EXPECT_LT(kept_dec(&st, 514, k, bad, &out), 0);
    EXPECT_EQ(kept_dec(&st, 514, k, ct, &out), 40);
    EXPECT_EQ(out, plain);
    // an empty cipher text of a block mode
    EXPECT_LT(kept_dec(&st, 514, k, Bytes(), &out), 0);
    // a cipher text that is not whole blocks
    EXPECT_LT(kept_dec(&st, 514, k, Bytes(ct.begin(), ct.end() - 1), &out), 0);
    // no room for the cipher text
    Bytes small(47);
    EXPECT_EQ(kept_encrypt(nullptr, &st, 514, k.data(), 64, plain.data(), 40, small.data(), 47), -1);
    // a body that is not whole blocks without padding
    EXPECT_TRUE(kept_enc(&st, 528, k, plain).empty());
    release(&st);
}

TEST_F(KeptCipher, CheckedModeAndPlugInIdsKeepNothing)
{
    const Bytes k = key64(8);
    const Bytes plain = body(64, 1);
    comm_cipher_state* st = nullptr;
    cyt_set_check_flag(1);
    EXPECT_EQ(kept_enc(&st, 514, k, plain), one_call(514, k, plain));
    cyt_set_check_flag(0);
    EXPECT_EQ(st, nullptr);
    Bytes out(128);
    EXPECT_LT(kept_encrypt(nullptr, &st, 5000, k.data(), 64, plain.data(), 64, out.data(), 128), 0);
    EXPECT_EQ(st, nullptr);
}

// Whole frames: the ports make their kept ciphers on the first encrypted
// frame, a changed session key is followed on both sides, and the ports
// drop them when released (the sanitized build reports what is not freed).
TEST_F(KeptCipher, PortsKeepTheirCipherUntilReleased)
{
    rvi::crypto::frame_cipher_install();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    comm_port a, b;
    for (comm_port* p : {&a, &b}) {
        memset(p, 0, sizeof *p);
        comm_port_init(p);
        p->vio.is_local = 0;
        p->cipher_id = 514;
        p->digest_id = CYT_SHA256;
        p->digest_len = 32;
    }
    zv_vio_setsocket(&a.vio, sv[0]);
    zv_vio_setsocket(&b.vio, sv[1]);
    for (uint8_t seed : {1, 1, 2}) {
        SCOPED_TRACE((int)seed);
        for (comm_port* p : {&a, &b})
            memcpy(p->session_key, key64(seed).data(), COMM_SESSION_KEY_LEN);
        const uint32_t n = 3000;
        Bytes f(MSG_HEAD_LEN + n + 4, 0);
        f[4] = 1;
        f[6] = (uint8_t)n;
        f[7] = (uint8_t)(n >> 8);
        const Bytes plain = body(n, seed);
        memcpy(&f[MSG_HEAD_LEN], plain.data(), n);
        ASSERT_EQ(comm_msg_send(nullptr, &a, f.data(), MSG_HEAD_LEN + n), 0);
        uint8_t area[8192];
        uint8_t* buf = area;
        uint32_t got = 0;
        ASSERT_EQ(comm_msg_recv(nullptr, &b, &got, &buf, sizeof area), 0);
        ASSERT_EQ(got, MSG_HEAD_LEN + n);
        EXPECT_EQ(memcmp(buf + MSG_HEAD_LEN, plain.data(), n), 0);
        EXPECT_NE(a.cipher_state, nullptr);
        EXPECT_NE(b.cipher_state, nullptr);
    }
    comm_port_deinit(nullptr, &a);
    comm_port_deinit(nullptr, &b);
    EXPECT_EQ(a.cipher_state, nullptr);
    EXPECT_EQ(b.cipher_state, nullptr);
    close(sv[0]);
    close(sv[1]);
    rvi::crypto::frame_cipher_uninstall();
}

} // namespace

}  // namespace rvi_t_enc_kept_test
