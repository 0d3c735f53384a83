// Digests by id on both encryption types, random text and the 7-bit packing.
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_digest.h"
#include "crypto/cyt_lib.h"

#include "crypto_bytes.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_digest_test { // own names: the test programs are unity builds

namespace {

using cryptotest::Bytes;
using cryptotest::hex;

using Digest = cryptotest::Started;

// One known answer, stored as hex text whose length also fixes the expected return value: MD5's 32
// digits become 16 bytes.
struct Kat {
    uint32_t id;
    const char* abc; // digest of "abc" (FIPS 180 / RFC 1321 / GB/T 32905 examples)
};
const Kat kAbc[] = {
    {CYT_MD5, "900150983cd24fb0d6963f7d28e17f72"},
    {CYT_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {CYT_SHA224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {CYT_SHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {CYT_SHA384,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {CYT_SHA512,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
    {CYT_SM3, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
};

TEST_F(Digest, KnownAnswersOnBothTypes)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    for (int type : {CYT_ENC_TYPE_EVP, CYT_ENC_TYPE_LOW}) {
        // Nothing here restores the type; the fixture's reset_module selects EVP again after the
        // test.
        cyt_set_enc_type(type);
        for (const Kat& k : kAbc) {
            SCOPED_TRACE(testing::Message() << "type " << type << " id " << k.id);
            // 64 bytes hold the longest digest in the table, SHA-512's.
            Bytes want = hex(k.abc), out(64);
            int32_t n = cyt_hash_gen_digest(k.id, abc, 3, out.data(), 64);
            if (k.id == CYT_SM3 && type == CYT_ENC_TYPE_LOW) {
                EXPECT_EQ(n, -1); // no low-level SM3
                // Without this, out.resize(n) below would turn -1 into a huge size.
                continue;
            }
            ASSERT_EQ(n, static_cast<int32_t>(want.size()));
            out.resize(n);
            EXPECT_EQ(out, want);
            EXPECT_EQ(cyt_hash_check_digest(k.id, abc, 3, want.data(), n), 1);
            // One flipped bit in the last byte must be noticed, so the comparison has to reach the
            // end of the digest.
            want[n - 1] ^= 1;
            EXPECT_EQ(cyt_hash_check_digest(k.id, abc, 3, want.data(), n), 0);
            // The first n - 1 bytes are still right, so this 0 can only come from the length.
            EXPECT_EQ(cyt_hash_check_digest(k.id, abc, 3, want.data(), n - 1), 0);
        }
    }
}

TEST_F(Digest, CapacityAndBadIds)
{
    const uint8_t abc[] = {'a', 'b', 'c'};
    Bytes out(64, 0xEE);
    // One byte short of SHA-256's 32. The EVP type, selected by the fixture's reset, answers -1,
    // while the low-level type below answers 0.
    EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA256, abc, 3, out.data(), 31), -1);
    cyt_set_enc_type(CYT_ENC_TYPE_LOW);
    EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA256, abc, 3, out.data(), 31), 0);
    // Covers both failed calls: neither may leave part of a digest behind.
    EXPECT_EQ(out, Bytes(64, 0xEE));
    for (uint32_t id : {0u, 514u, 4096u, 6000u})
        EXPECT_EQ(cyt_hash_gen_digest(id, abc, 3, out.data(), 64), -1) << id;
    // The buffer really has the 1025 bytes it claims. An impossible length counts as a mismatch,
    // 0, not as an error, -1.
    Bytes big(1025);
    EXPECT_EQ(cyt_hash_check_digest(CYT_SHA256, abc, 3, big.data(), 1025), 0);
}

TEST_F(Digest, StreamingMatchesOneShot)
{
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 31);
    for (int type : {CYT_ENC_TYPE_EVP, CYT_ENC_TYPE_LOW}) {
        cyt_set_enc_type(type);
        // The caller provides the aligned state, and the same ctx has to pass through init,
        // update, final and cleanup.
        alignas(16) uint8_t state[CYT_HASH_CTX_SIZE];
        void* ctx = state;
        ASSERT_EQ(cyt_hash_init(CYT_SHA512, &ctx), 1);
        // SHA-512 works on 128-byte blocks, so 300 bytes are two blocks and 44 left over. The
        // second update must continue from that partly filled block.
        ASSERT_EQ(cyt_hash_update(CYT_SHA512, &ctx, data.data(), 300), 1);
        ASSERT_EQ(cyt_hash_update(CYT_SHA512, &ctx, data.data() + 300, 700), 1);
        Bytes a(64), b(64);
        EXPECT_EQ(cyt_hash_final(CYT_SHA512, &ctx, a.data(), 64), 64);
        cyt_cleanup(CYT_SHA512, &ctx);
        ASSERT_EQ(cyt_hash_gen_digest(CYT_SHA512, data.data(), 1000, b.data(), 64), 64);
        EXPECT_EQ(a, b);
    }
    // With the module stopped, a digest that worked before must fail. The fixture's own reset
    // afterwards finds nothing left to stop.
    cryptotest::reset_module();
    Bytes out(32);
    EXPECT_EQ(cyt_hash_gen_digest(CYT_SHA256, data.data(), 3, out.data(), 32), -1);
}

TEST_F(Digest, RandomText)
{
    char buf[2001] = {};
    cyt_gen_rand_str(buf, 2000);
    int digits = 0, upper = 0, lower = 0;
    for (int i = 0; i < 2000; i++) {
        char c = buf[i];
        digits += c >= '0' && c <= '9';
        upper += c >= 'A' && c <= 'Z';
        lower += c >= 'a' && c <= 'z';
    }
    // The three ranges do not overlap, so a sum of 2000 means that every character is a digit or a
    // letter.
    EXPECT_EQ(digits + upper + lower, 2000);
    // If the 62 characters are drawn evenly, the chance of no digit at all is (52/62)^2000, too
    // small to make the test flaky.
    EXPECT_GT(digits, 0);
    EXPECT_GT(upper, 0);
    EXPECT_GT(lower, 0);
    EXPECT_EQ(buf[2000], 0);
}

// A plain TEST without the fixture: packing has to work with the module not started. Bits are
// taken from the top, seven per output byte, above a low bit that is set to 1. So ff gives 1111111
// and 1, which is ff, then the last bit, six zero bits and 1, which is 81. Seven bytes fill
// exactly eight.
TEST(Packing, HandWorkedBytes)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"00", "0101"},
        {"ff", "ff81"},
        {"01020304050607", "018181614129190f"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Bytes in = hex(c.in), want = hex(c.out), out(16, 0xEE);
        // A start value that no case expects, so the empty input must really store 0.
        uint32_t n = 99;
        ASSERT_EQ(
            cyt_encode_str(nullptr, in.data(), in.size(), out.data(), cyt_calc_encode_size(in.size()), &n),
            1);
        ASSERT_EQ(n, want.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + n), want);
        EXPECT_EQ(out[n], 0xEE);
        // The set low bit means no packed byte is ever zero.
        for (uint32_t i = 0; i < n; i++)
            EXPECT_EQ(out[i] & 1, 1);
        Bytes back(16);
        uint32_t m = 99;
        // Padding must not come back as data: ff81 carries 14 bits, which is one whole byte, and
        // the other six bits are dropped.
        ASSERT_EQ(cyt_decode_str(nullptr, want.data(), want.size(), back.data(), 16, &m), 1);
        ASSERT_EQ(m, in.size());
        EXPECT_EQ(Bytes(back.begin(), back.begin() + m), in);
    }
}

TEST(Packing, RoundTripsCapacityAndInPlace)
{
    for (uint32_t n : {1u, 6u, 7u, 8u, 13u, 14u, 100u, 257u}) {
        Bytes in(n);
        for (uint32_t i = 0; i < n; i++)
            in[i] = static_cast<uint8_t>(i * 37);
        in[0] = 0;
        uint32_t size = cyt_calc_encode_size(n);
        // Rounds 8 * n bits up to groups of seven: 8 bytes are 64 bits, nine groups hold only 63,
        // so the size is 10.
        EXPECT_EQ(size, (8 * n + 6) / 7);
        Bytes buf(size + 1, 0xEE);
        uint32_t len = 0;
        EXPECT_EQ(cyt_encode_str(nullptr, in.data(), n, buf.data(), size - 1, &len), 0);
        EXPECT_EQ(buf[0], 0xEE);
        // In place: the source is the destination.
        memcpy(buf.data(), in.data(), n);
        // The output is longer than the input, so writing plainly from the front would destroy
        // source bytes not yet read.
        ASSERT_EQ(cyt_encode_str(nullptr, buf.data(), n, buf.data(), size, &len), 1);
        ASSERT_EQ(len, size);
        EXPECT_EQ(cyt_str_need_encode(buf.data(), len), 0);
        // One byte too little room. The refusal must leave the packed bytes whole, because the
        // next call decodes the same buffer.
        EXPECT_EQ(cyt_decode_str(nullptr, buf.data(), len, buf.data(), 7 * len / 8 - 1, &len), 0);
        // Takes size rather than len, which the refused call could have changed.
        ASSERT_EQ(cyt_decode_str(nullptr, buf.data(), size, buf.data(), 7 * size / 8, &len), 1); // just room
        ASSERT_EQ(len, n);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), in);
    }
    const uint8_t ab[] = {'a', 'b', 0};
    // The zero byte is what calls for packing; with length 2 it lies outside the text.
    EXPECT_EQ(cyt_str_need_encode(ab, 3), 1);
    EXPECT_EQ(cyt_str_need_encode(ab, 2), 0);
    EXPECT_EQ(cyt_str_need_encode(ab, 0), 0);
}

TEST(Packing, TextSubstitutionIsOneToOne)
{
    bool seen[256] = {};
    for (int c = 0; c < 256; c++) {
        uint8_t m = cyt_encryption_char(static_cast<uint8_t>(c));
        // 256 inputs without a repeated result use every byte value once, so the substitution can
        // be reversed.
        EXPECT_FALSE(seen[m]);
        seen[m] = true;
    }
    char out[8];
    EXPECT_EQ(cyt_encryption_for_txt("abc", out), 3);
    EXPECT_EQ(out[3], 0);
    // Null text counts as empty, yet the terminator is still written.
    EXPECT_EQ(cyt_encryption_for_txt(nullptr, out), 0);
    EXPECT_EQ(out[0], 0);
}

} // namespace

}  // namespace rvi_t_digest_test
