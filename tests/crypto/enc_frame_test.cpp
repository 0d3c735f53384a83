// Encrypted and digested message bodies through the calls the frame layer makes.
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_frame_ops.h"

#include "crypto_bytes.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

using cryptotest::Bytes;
using rvi::crypto::frame_check_digest;
using rvi::crypto::frame_cipher_text_size;
using rvi::crypto::frame_decrypt;
using rvi::crypto::frame_encrypt;
using rvi::crypto::frame_gen_digest;

struct Combo {
    int32_t cipher;
    int32_t digest;
    uint32_t digest_len;
};
const Combo kCombos[] = {{514, CYT_SHA256, 32}, {132, CYT_MD5, 16}, {66, CYT_SHA256, 32}, {68, CYT_SM3, 32}};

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
        for (uint32_t n : {1u, 15u, 16u, 1000u}) {
            SCOPED_TRACE(testing::Message() << c.cipher << "/" << c.digest << " n " << n);
            Bytes plain = body(n);
            int32_t size = frame_cipher_text_size(c.cipher, n);
            ASSERT_GE(size, static_cast<int32_t>(n));
            Bytes wire(size + c.digest_len);
            int32_t clen =
                frame_encrypt(nullptr, c.cipher, key.data(), 64, plain.data(), n, wire.data(), wire.size());
            ASSERT_EQ(clen, size);
            ASSERT_EQ(frame_gen_digest(c.digest, plain.data(), n, wire.data() + clen, c.digest_len),
                      static_cast<int32_t>(c.digest_len));
            Bytes work(clen);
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
    EXPECT_EQ(frame_cipher_text_size(CYT_SHA256, 10), -1);
    uint8_t b[32];
    EXPECT_EQ(frame_encrypt(nullptr, -1, b, 16, b, 16, b, 32), -1);
    EXPECT_EQ(frame_gen_digest(-1, b, 16, b, 32), -1);
    EXPECT_EQ(frame_check_digest(-1, b, 16, b, 32), 0);
}

} // namespace
