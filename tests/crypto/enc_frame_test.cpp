// Encrypted and digested message bodies: the calls the frame layer makes, and whole frames
// over a loopback pair.
#include "crypto/cyt_cipher.h"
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
#include <memory>

namespace rvi_t_enc_frame_test { // own names: the test programs are unity builds

namespace {

using cryptotest::Bytes;
using rvi::crypto::frame_check_digest;
using rvi::crypto::frame_cipher_text_size;
using rvi::crypto::frame_decrypt;
using rvi::crypto::frame_encrypt;
using rvi::crypto::frame_gen_digest;

// A cipher id, a digest id and the digest's size in bytes, which is also the room kept for it
// behind the cipher text.
struct Combo {
    int32_t cipher;
    int32_t digest;
    uint32_t digest_len;
};
// The first row also serves alone in the tests for a damaged digest and for module start and stop.
const Combo kCombos[] = {{514, CYT_SHA256, 32}, {132, CYT_MD5, 16}, {66, CYT_SHA256, 32}, {68, CYT_SM3, 32}};

// Alternates runs of 50 bytes, letters first and then binary values: byte 49 is 'k' (49 % 13 is
// 10), byte 50 is 350 cut to 94.
Bytes body(uint32_t n)
{
    Bytes b(n);
    for (uint32_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>((i / 50) % 2 ? i * 7 : 'a' + i % 13);
    return b;
}

using FrameOps = cryptotest::Started;

// What a send does to a body and a receive undoes: cipher text, then the plain body's digest.
TEST_F(FrameOps, BodiesRoundTripAndDigestsAreChecked)
{
    Bytes key(64);
    for (int i = 0; i < 64; i++)
        key[i] = static_cast<uint8_t>(i * 13 + 1);
    for (const Combo& c : kCombos) {
        // 15 and 16 lie on either side of a full 16-byte cipher block.
        for (uint32_t n : {1u, 15u, 16u, 1000u}) {
            SCOPED_TRACE(testing::Message() << c.cipher << "/" << c.digest << " n " << n);
            Bytes plain = body(n);
            int32_t size = frame_cipher_text_size(c.cipher, n);
            ASSERT_GE(size, static_cast<int32_t>(n));
            // Laid out as cipher text followed directly by the digest.
            Bytes wire(size + c.digest_len);
            int32_t clen =
                frame_encrypt(nullptr, c.cipher, key.data(), 64, plain.data(), n, wire.data(), wire.size());
            ASSERT_EQ(clen, size);
            // The digest covers the plain body, so the receiving side can check it only after
            // decrypting.
            ASSERT_EQ(frame_gen_digest(c.digest, plain.data(), n, wire.data() + clen, c.digest_len),
                      static_cast<int32_t>(c.digest_len));
            Bytes work(clen);
            // The plain length is not known beforehand, so the output gets as much room as the
            // cipher text.
            int32_t plen =
                frame_decrypt(nullptr, c.cipher, key.data(), 64, wire.data(), clen, work.data(), clen);
            ASSERT_EQ(plen, static_cast<int32_t>(n));
            work.resize(plen);
            EXPECT_EQ(work, plain);
            EXPECT_EQ(frame_check_digest(c.digest, work.data(), plen, wire.data() + clen, c.digest_len), 1);
            wire[clen + c.digest_len - 1] ^= 1;
            EXPECT_EQ(frame_check_digest(c.digest, work.data(), plen, wire.data() + clen, c.digest_len), 0);
        }
    }
    EXPECT_EQ(frame_cipher_text_size(-1, 10), -1);
    // A digest id is not accepted where a cipher id is wanted.
    EXPECT_EQ(frame_cipher_text_size(CYT_SHA256, 10), -1);
    EXPECT_EQ(frame_cipher_text_size(132, 0x7FFFFFFFu), 0x7FFFFFFF); // the largest size that fits
    // One more than the int32_t result can hold must be refused, not returned as a negative size.
    EXPECT_EQ(frame_cipher_text_size(132, 0x80000000u), -1);
    uint8_t b[32];
    EXPECT_EQ(frame_encrypt(nullptr, -1, b, 16, b, 16, b, 32), -1);
    EXPECT_EQ(frame_gen_digest(-1, b, 16, b, 32), -1);
    // The check answers 0 for an unknown id, the same as for a mismatch, where the other calls
    // answer -1.
    EXPECT_EQ(frame_check_digest(-1, b, 16, b, 32), 0);
}

// Two ports joined by a socket pair, with the module started and the frame calls installed. Tests
// call both() first, so that the two ends share ids and key.
class FramePair : public cryptotest::Started {
  protected:
    void SetUp() override
    {
        cryptotest::Started::SetUp();
        // A skip or fatal failure in the base SetUp only returns here. Leaving early keeps a_fd_
        // at -1, which tells TearDown that there are no ports to release.
        if (IsSkipped() || HasFatalFailure())
            return;
        rvi::crypto::frame_cipher_install();
        // A local socket pair: a_ sends and receives frames, raw_ is b_'s end used raw.
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        raw_ = sv[1];
        for (comm_port* p : {&a_, &b_}) {
            // Cleared before comm_port_init, as the other order would wipe what it sets.
            memset(p, 0, sizeof *p);
            comm_port_init(p);
            p->vio.is_local = 0;
        }
        zv_vio_setsocket(&a_.vio, sv[0]);
        zv_vio_setsocket(&b_.vio, sv[1]);
        // Set only once both ports are initialised, because TearDown takes it as the sign of that.
        a_fd_ = sv[0];
        guard_ = std::make_unique<hangguard::HangGuard>(std::initializer_list<int>{sv[0], sv[1]}, 60,
                                                        "the encrypted frame exchange");
    }
    void TearDown() override
    {
        guard_.reset(); // before the sockets it watches are closed
        if (a_fd_ >= 0) { // the ports were set up
            // The ports are released while their descriptors are still open; the fixture then
            // closes the sockets itself.
            comm_port_deinit(nullptr, &a_);
            comm_port_deinit(nullptr, &b_);
            close(a_fd_);
            close(raw_);
        }
        rvi::crypto::frame_cipher_uninstall();
        cryptotest::Started::TearDown();
    }
    // Gives both ports the same ids and session key; with different keys the receiver could not
    // undo the sender's cipher.
    void both(const Combo& c)
    {
        for (comm_port* p : {&a_, &b_}) {
            p->cipher_id = c.cipher;
            p->digest_id = c.digest;
            p->digest_len = static_cast<int32_t>(c.digest_len);
            for (int i = 0; i < COMM_SESSION_KEY_LEN; i++)
                p->session_key[i] = static_cast<uint8_t>(i * 29 + 3);
        }
    }
    // Builds a plain frame with the body length in bytes 6 and 7, low byte first: 300 is stored as
    // 44 and 1. Two bytes limit n to 65535. The four bytes added at the end are not counted in
    // that length.
    static Bytes frame(uint32_t n)
    {
        Bytes f(MSG_HEAD_LEN + n + 4, 0);
        f[4] = 1;
        f[6] = static_cast<uint8_t>(n);
        f[7] = static_cast<uint8_t>(n >> 8);
        Bytes b = body(n);
        memcpy(&f[MSG_HEAD_LEN], b.data(), n);
        return f;
    }
    comm_port a_, b_;
    int raw_ = -1;
    int a_fd_ = -1;
    std::unique_ptr<hangguard::HangGuard> guard_;
};

TEST_F(FramePair, EncryptedFramesRoundTrip)
{
    for (const Combo& c : kCombos) {
        SCOPED_TRACE(c.cipher);
        both(c);
        // The send gets f as writable memory, so the received body is compared with a copy.
        Bytes f = frame(300), orig = f;
        // Sending on its own thread lets the receive drain the socket meanwhile. s is declared
        // after f, so on an early return its destructor waits for the send before f goes away. 364
        // is the 64-byte head plus 300.
        auto s = std::async(std::launch::async, [&] { return comm_msg_send(nullptr, &a_, f.data(), 364); });
        uint8_t area[32768];
        uint8_t* buf = area;
        uint32_t got = 0;
        ASSERT_EQ(comm_msg_recv(nullptr, &b_, &got, &buf, sizeof area), 0);
        EXPECT_EQ(s.get(), 0);
        ASSERT_EQ(got, 364u);
        EXPECT_EQ(memcmp(buf + MSG_HEAD_LEN, &orig[MSG_HEAD_LEN], 300), 0);
        // The receive may point buf at memory of its own; only then is there something to free.
        if (buf != area)
            mem_free(nullptr, buf);
    }
}

TEST_F(FramePair, CorruptedDigestIsRefused)
{
    both(kCombos[0]);
    Bytes f = frame(40);
    // No second thread is needed, as the small frame fits in the socket's buffer.
    ASSERT_EQ(comm_msg_send(nullptr, &a_, f.data(), MSG_HEAD_LEN + 40), 0);
    // AES128-CBC makes 48 bytes of 40, SHA-256 adds 32.
    Bytes w(MSG_HEAD_LEN + 48 + 32);
    size_t off = 0;
    while (off < w.size()) {
        // A stream read may return fewer bytes than asked for, so the loop collects the whole
        // frame.
        ssize_t r = read(raw_, w.data() + off, w.size() - off);
        ASSERT_GT(r, 0);
        off += static_cast<size_t>(r);
    }
    w.back() ^= 1; // the body's last byte is the digest's
    // Written back through the raw end, the frame arrives at a_, which thus receives its own
    // message under its own key.
    ASSERT_EQ(write(raw_, w.data(), w.size()), static_cast<ssize_t>(w.size()));
    uint8_t area[4096];
    uint8_t* buf = area;
    uint32_t got = 0;
    // The cipher text is intact and only the digest is wrong, yet the caller sees the decrypt
    // error.
    EXPECT_EQ(comm_msg_recv(nullptr, &a_, &got, &buf, sizeof area), COMM_MSG_ERR_DECRYPT);
}

} // namespace

// The module's own start hands the frame layer its cipher calls, and its
// last stop takes them back: an encrypted port then refuses to send.
class FrameModule : public cryptotest::Module {};

// Builds on Module rather than Started, so the test itself decides when the module starts and
// stops.
TEST_F(FrameModule, StartInstallsAndLastStopRemovesTheFrameCalls)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    comm_port a, b;
    for (comm_port* p : {&a, &b}) {
        memset(p, 0, sizeof *p);
        comm_port_init(p);
        p->vio.is_local = 0;
        p->cipher_id = kCombos[0].cipher;
        p->digest_id = kCombos[0].digest;
        p->digest_len = static_cast<int32_t>(kCombos[0].digest_len);
        for (int i = 0; i < COMM_SESSION_KEY_LEN; i++)
            p->session_key[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    zv_vio_setsocket(&a.vio, sv[0]);
    zv_vio_setsocket(&b.vio, sv[1]);

    // The ports were given their cipher ids before this start, so the calls must be found when a
    // frame is sent, not when a port is set up.
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    Bytes f(MSG_HEAD_LEN + 40, 0);
    f[4] = 1;
    f[6] = 40;
    ASSERT_EQ(comm_msg_send(nullptr, &a, f.data(), MSG_HEAD_LEN + 40), 0);
    uint8_t area[4096];
    uint8_t* buf = area;
    uint32_t got = 0;
    ASSERT_EQ(comm_msg_recv(nullptr, &b, &got, &buf, sizeof area), 0);
    EXPECT_EQ(got, MSG_HEAD_LEN + 40u);

    // Matches the single start above, so this is the last stop.
    cyt_sys_destroy(nullptr);
    // The earlier send had write access to the head, so the body length is stored again.
    f[6] = 40;
    // The port still asks for a cipher, so the send must fail rather than let the body out in
    // plain form.
    EXPECT_EQ(comm_msg_send(nullptr, &a, f.data(), MSG_HEAD_LEN + 40), COMM_MSG_ERR_ENCRYPT);

    comm_port_deinit(nullptr, &a);
    comm_port_deinit(nullptr, &b);
    close(sv[0]);
    close(sv[1]);
}

}  // namespace rvi_t_enc_frame_test
