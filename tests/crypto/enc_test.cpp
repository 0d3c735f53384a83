// Encryption and decryption against published known answers, both paths against each other,
// the padding and capacity rules and the checked mode.
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_defaults.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_lib.h"
#include "mem/heap.h"

#include "crypto_bytes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_enc_test { // own names: the test programs are unity builds

namespace {

using cryptotest::Bytes;
using cryptotest::hex;

// Checks the one-shot calls, the prepared records and the separate key-set steps against published
// vectors, against each other and against a plug-in defined further down. Tests choose a path with
// cyt_set_enc_type, encrypt, and compare lengths before bytes; many then decrypt the result again.
// The type and the check flag are module-wide settings, not arguments, so each holds for later
// calls until it is set again.
class Enc : public cryptotest::Started {
  protected:
    // The flag is cleared before the base tears down, so a test that stops at a failed ASSERT in
    // checked mode does not pass that mode on to the next one.
    void TearDown() override
    {
        cyt_set_check_flag(0);
        cryptotest::Started::TearDown();
    }
};

// The fields are hex text, and the lengths handed to the cipher come from the decoded bytes: a
// 16-digit DES key becomes 8 bytes.
struct Kat {
    uint32_t id;
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
};

// The rows use modes that add no padding, so cipher and plain text have the same length. Row 0
// must stay the DES CFB one, because SingleDesWithoutEvpSupport picks it by index. The 516 and 520
// rows share an answer since CFB and OFB both XOR the first block with the encrypted IV.
const Kat kKats[] = {
    // FIPS 81 DES CFB-64 and CBC, "Now is the time for all "
    {132, "0123456789ABCDEF", "1234567890ABCDEF", "4e6f77206973207468652074696d6520666f7220616c6c20",
     "f3096249c7f46e51a69e839b1a92f78403467133898ea622"},
    {144, "0123456789ABCDEF", "1234567890ABCDEF", "4e6f77206973207468652074696d6520666f7220616c6c20",
     "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
    // SP 800-38A AES-128 CBC, CFB128, OFB (first two blocks of CBC)
    {528, "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
    {516, "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172a", "3b3fd92eb72dad20333449f8e83cfb4a"},
    {520, "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172a", "3b3fd92eb72dad20333449f8e83cfb4a"},
    // SP 800-38A AES-128 ECB
    {544, "2b7e151628aed2a6abf7158809cf4f3c", "", "6bc1bee22e409f96e93d7e117393172a",
     "3ad77bb40d7a3660a89ecaf32466ef97"},
};

TEST_F(Enc, KnownAnswersOnBothPaths)
{
    for (int type : {CYT_ENC_TYPE_EVP, CYT_ENC_TYPE_LOW}) {
        cyt_set_enc_type(type);
        for (const Kat& k : kKats) {
            SCOPED_TRACE(testing::Message() << "type " << type << " id " << k.id);
            Bytes key = hex(k.key), iv = hex(k.iv), plain = hex(k.plain), want = hex(k.cipher);
            // A row whose IV decodes to no bytes is passed as a null pointer, which suits ECB, a
            // mode that takes no IV.
            const uint8_t* ivp = iv.empty() ? nullptr : iv.data();
            Bytes out(plain.size() + 32);
            int32_t n = cyt_do_encrypt_with_iv(nullptr, k.id, key.data(), key.size(), plain.data(),
                                               plain.size(), out.data(), out.size(), ivp);
            // This has to stop the test on a wrong length: a refusal gives -1, which the resize
            // below would turn into an enormous size.
            ASSERT_EQ(n, static_cast<int32_t>(want.size()));
            out.resize(n);
            EXPECT_EQ(out, want);
            // Room for exactly the plain length is enough here because no padding has to come off.
            Bytes back(plain.size());
            EXPECT_EQ(cyt_do_decrypt_with_iv(nullptr, k.id, key.data(), key.size(), out.data(), out.size(),
                                             back.data(), back.size(), ivp),
                      static_cast<int32_t>(plain.size()));
            EXPECT_EQ(back, plain);
        }
        // AES128-CBC with padding: the first block is the published one, then a block of 16s.
        Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c"), iv = hex("000102030405060708090a0b0c0d0e0f");
        Bytes plain = hex("6bc1bee22e409f96e93d7e117393172a");
        // Padding adds at least one byte, so a plain text that already fills its block grows by a
        // whole one: 16 bytes in, 32 out.
        Bytes out(32);
        ASSERT_EQ(
            cyt_do_encrypt_with_iv(nullptr, 514, key.data(), 16, plain.data(), 16, out.data(), 32, iv.data()),
            32);
        EXPECT_EQ(out, hex("7649abac8119b246cee98e9b12e9197d 8964e0b149c10b7b682e6e39aaeb731c"));
        // The last plain block of the padded text is 16 bytes of value 16.
        Bytes raw(32);
        // 528 is the same cipher and mode as 514 without padding, so it returns the padding bytes
        // as data: 32 bytes instead of 16.
        ASSERT_EQ(
            cyt_do_decrypt_with_iv(nullptr, 528, key.data(), 16, out.data(), 32, raw.data(), 32, iv.data()),
            32);
        EXPECT_EQ(Bytes(raw.begin() + 16, raw.end()), Bytes(16, 16));
    }
}

// The ids come from the built-in table itself, so a cipher added there is tested without touching
// this file. The type filter leaves out entries such as digests.
std::vector<uint32_t> encryption_ids()
{
    std::vector<uint32_t> ids;
    for (const cyt_cipher& c : zv_syscips)
        if (c.type == CYT_TYPE_BLOCK || c.type == CYT_TYPE_STREAM)
            ids.push_back(c.id);
    return ids;
}

// Byte i is seed + 7 * i modulo 256, so pattern(3, 1) is 1, 8, 15. As 7 is odd, values repeat only
// after 256 bytes, which makes swapped or shifted blocks show up in a comparison.
Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// Every built-in cipher and length: the two paths give the same bytes and decrypt each other.
TEST_F(Enc, BothPathsAgreeForEveryCipher)
{
    // One 32-byte key serves all ids; ciphers with shorter keys must cope with the surplus in the
    // same way on both paths.
    Bytes key = pattern(32, 3);
    for (uint32_t id : encryption_ids()) {
        // This relies on the numbering: among the encryption ids, those below CYT_DES are the SM4
        // ones. A different cipher given such a low id would wrongly be expected to fail on the
        // low-level path.
        bool sm4 = id < CYT_DES;
        const cyt_cipher* c = cyt_find_cipher_by_id(id);
        // The lengths sit on and beside the 8-byte and 16-byte block edges, where padding changes
        // size. With a padded 16-byte block, 15 gives 16 bytes, while 16 and 17 both give 32.
        for (uint32_t len : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 33u, 512u}) {
            SCOPED_TRACE(testing::Message() << "id " << id << " len " << len);
            bool nopad = c->work_mode == WORK_MODE_CBC_NOPAD || c->work_mode == WORK_MODE_ECB_NOPAD;
            Bytes plain = pattern(len, static_cast<uint8_t>(id));
            uint32_t size = cyt_get_cipher_text_size(id, len);
            // The extra byte lies beyond the capacity passed to the calls, so a changed 0xEE
            // reveals a write past the end.
            Bytes evp(size + 1, 0xEE), low(size + 1, 0xEE);
            cyt_set_enc_type(CYT_ENC_TYPE_EVP);
            int32_t ne = cyt_do_encrypt(nullptr, id, key.data(), 32, plain.data(), len, evp.data(), size);
            cyt_set_enc_type(CYT_ENC_TYPE_LOW);
            int32_t nl = cyt_do_encrypt(nullptr, id, key.data(), 32, plain.data(), len, low.data(), size);
            // Without padding a partial block has no valid result, so both paths must refuse it
            // and there is nothing left to compare.
            if (nopad && len % c->block_size != 0) {
                EXPECT_EQ(ne, -1);
                EXPECT_EQ(nl, -1);
                continue;
            }
            ASSERT_EQ(ne, static_cast<int32_t>(size));
            EXPECT_EQ(evp[size], 0xEE); // nothing past the capacity
            if (sm4) {
                EXPECT_EQ(nl, -1); // SM4 has no low-level form
                continue;
            }
            ASSERT_EQ(nl, ne);
            EXPECT_EQ(low, evp);
            if (len == 0 && nopad)
                continue; // an empty no-padding text cannot be decrypted
            // The low-level bytes were just shown to equal the EVP ones, so decrypting this one
            // buffer under both types covers each path reading the other's output.
            for (int type : {CYT_ENC_TYPE_EVP, CYT_ENC_TYPE_LOW}) {
                cyt_set_enc_type(type);
                // The room told to the call is len, less than a padded cipher text: 16 plain bytes
                // arrive as 32 and must fit in 16. The guard byte shows whether padding spilled
                // over.
                Bytes back(len + 1, 0xEE);
                EXPECT_EQ(cyt_do_decrypt(nullptr, id, key.data(), 32, evp.data(), ne, back.data(), len),
                          static_cast<int32_t>(len));
                EXPECT_EQ(Bytes(back.begin(), back.begin() + len), plain);
                EXPECT_EQ(back[len], 0xEE);
            }
        }
    }
}

// Without the legacy provider single DES takes the low-level path under type 1 too.
TEST_F(Enc, SingleDesWithoutEvpSupport)
{
    cyt_lib.evp_legacy = 0;
    const Kat& k = kKats[0];
    Bytes key = hex(k.key), iv = hex(k.iv), plain = hex(k.plain), out(plain.size());
    ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, 132, key.data(), 8, plain.data(), plain.size(), out.data(),
                                     out.size(), iv.data()),
              static_cast<int32_t>(plain.size()));
    EXPECT_EQ(out, hex(k.cipher));
    cyt_key_set set;
    ASSERT_EQ(cyt_gen_des_key(130, key.data(), 8, &set), 1);
    Bytes ct(32);
    // The 24 bytes are three whole DES blocks, so padding appends a fourth and the result is 32
    // bytes.
    EXPECT_EQ(cyt_encrypt(130, &set, plain.data(), 24, ct.data(), 32), 32);
}

// The key-set step alone: an AES-128 ECB set for encryption gives the published block; SM4
// has no low-level set.
TEST_F(Enc, KeySetStepAlone)
{
    cyt_set_enc_type(CYT_ENC_TYPE_LOW);
    Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c"), plain = hex("6bc1bee22e409f96e93d7e117393172a");
    cyt_key_set set;
    // A set is good for one direction only, as AES decryption needs a different key schedule. That
    // is why the same variable is filled again with CYT_DIR_DECRYPT before the way back.
    ASSERT_EQ(cyt_gen_key_set(nullptr, 544, key.data(), 16, &set, CYT_DIR_ENCRYPT, 0), 1);
    Bytes ct(16);
    // The length is passed by pointer, so the call can change it; it is set to 16 again before the
    // decryption.
    uint32_t len = 16;
    ASSERT_EQ(cyt_encrypt_low(544, plain.data(), 16, ct.data(), &len, &set, nullptr), 1);
    EXPECT_EQ(ct, hex("3ad77bb40d7a3660a89ecaf32466ef97"));
    ASSERT_EQ(cyt_gen_key_set(nullptr, 544, key.data(), 16, &set, CYT_DIR_DECRYPT, 0), 1);
    Bytes back(16);
    len = 16;
    ASSERT_EQ(cyt_decrypt_low(544, ct.data(), 16, back.data(), &len, &set, nullptr), 1);
    EXPECT_EQ(back, plain);
    // The key-set step reports failure as 0, unlike the one-shot calls with their -1. Here 65 is
    // an SM4 id, and the next line leaves out the set to be filled.
    EXPECT_EQ(cyt_gen_key_set(nullptr, 65, key.data(), 16, &set, CYT_DIR_ENCRYPT, 0), 0);
    EXPECT_EQ(cyt_gen_key_set(nullptr, 544, key.data(), 16, nullptr, CYT_DIR_ENCRYPT, 0), 0);
}

// Ten bytes are one full DES block and two bytes over, so both paths must treat the partial last
// block alike and keep the length at 10.
TEST_F(Enc, DesCfbTenBytesSameUnderBothTypes)
{
    Bytes key = hex("0123456789ABCDEF"), plain = pattern(10, 1);
    Bytes a(10), b(10);
    cyt_set_enc_type(CYT_ENC_TYPE_EVP);
    ASSERT_EQ(cyt_do_encrypt(nullptr, 132, key.data(), 8, plain.data(), 10, a.data(), 10), 10);
    cyt_set_enc_type(CYT_ENC_TYPE_LOW);
    ASSERT_EQ(cyt_do_encrypt(nullptr, 132, key.data(), 8, plain.data(), 10, b.data(), 10), 10);
    EXPECT_EQ(a, b);
    Bytes back(10);
    ASSERT_EQ(cyt_do_decrypt(nullptr, 132, key.data(), 8, a.data(), 10, back.data(), 10), 10);
    EXPECT_EQ(back, plain);
}

// A NULL key and a NULL IV are the shared defaults.
TEST_F(Enc, DefaultsAreTheSharedConstants)
{
    const uint8_t k[] = CYT_DEFAULT_KEY_BYTES;
    const uint8_t v[] = CYT_DEFAULT_IV_BYTES;
    EXPECT_EQ(memcmp(cyt_get_global_default_key(), k, 32), 0);
    EXPECT_EQ(memcmp(zv_default_iv, v, 32), 0);
    Bytes plain = pattern(40, 9), a(48), b(48);
    for (int type : {CYT_ENC_TYPE_EVP, CYT_ENC_TYPE_LOW}) {
        cyt_set_enc_type(type);
        // A null key goes with length 0 and this form takes no IV, so both defaults apply; the
        // next call names them explicitly and must produce the same 48 bytes.
        ASSERT_EQ(cyt_do_encrypt(nullptr, 2050, nullptr, 0, plain.data(), 40, a.data(), 48), 48);
        ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, 2050, k, 32, plain.data(), 40, b.data(), 48, v), 48);
        EXPECT_EQ(a, b);
    }
}

// Low-level padded decryption takes the padding from the last byte alone.
TEST_F(Enc, LowLevelPaddingFromTheLastByte)
{
    cyt_set_enc_type(CYT_ENC_TYPE_LOW);
    Bytes key = pattern(16, 5);
    // For a last byte from 1 to 32 the result is 32 minus that byte, even beyond one block: 20
    // leaves 12. Zero is refused, and a count above the text length, such as 33, removes nothing
    // and returns all 32 bytes.
    struct Case {
        uint8_t last;
        int32_t want;
    } cases[] = {{0, -1}, {1, 31}, {16, 16}, {20, 12}, {32, 0}, {33, 32}, {255, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.last));
        Bytes plain = pattern(32, 1);
        // Only this byte is set; the ones before it keep the pattern and do not form proper
        // padding, which shows that they are not checked.
        plain[31] = c.last;
        Bytes ct(32), back(32);
        // Encrypt without padding, decrypt with it: the last plain byte is the padding count.
        ASSERT_EQ(cyt_do_encrypt(nullptr, 544, key.data(), 16, plain.data(), 32, ct.data(), 32), 32);
        EXPECT_EQ(cyt_do_decrypt(nullptr, 513, key.data(), 16, ct.data(), 32, back.data(), 32), c.want);
        if (c.want > 0) {
            EXPECT_EQ(Bytes(back.begin(), back.begin() + c.want),
                      Bytes(plain.begin(), plain.begin() + c.want));
        }
    }
    // The cipher text of a padded mode must be a non-zero multiple of the block.
    Bytes buf(64);
    // The stated room of 64 is ample, so these two refusals can only come from the cipher-text
    // lengths 0 and 17.
    EXPECT_EQ(cyt_do_decrypt(nullptr, 514, key.data(), 16, buf.data(), 0, buf.data(), 64), -1);
    EXPECT_EQ(cyt_do_decrypt(nullptr, 514, key.data(), 16, buf.data(), 17, buf.data(), 64), -1);
}

// An empty text is treated differently in the two directions: encrypting it succeeds with 0 bytes,
// decrypting it is refused with -1. Callers must not assume that an empty body makes the round
// trip.
TEST_F(Enc, NoPaddingRules)
{
    Bytes key = pattern(16, 5), buf(32);
    for (int type : {CYT_ENC_TYPE_EVP, CYT_ENC_TYPE_LOW}) {
        cyt_set_enc_type(type);
        // The output has its own 16 bytes, enough for a block, so the refusal is due to the
        // 15-byte input alone.
        EXPECT_EQ(cyt_do_encrypt(nullptr, 544, key.data(), 16, buf.data(), 15, buf.data() + 16, 16), -1);
        EXPECT_EQ(cyt_do_encrypt(nullptr, 544, key.data(), 16, buf.data(), 0, buf.data(), 16), 0);
        EXPECT_EQ(cyt_do_decrypt(nullptr, 544, key.data(), 16, buf.data(), 0, buf.data(), 16), -1);
    }
}

TEST_F(Enc, CapacityRules)
{
    Bytes key = pattern(16, 5), plain = pattern(512, 2);
    for (int type : {CYT_ENC_TYPE_EVP, CYT_ENC_TYPE_LOW}) {
        cyt_set_enc_type(type);
        SCOPED_TRACE(type);
        // Below the cipher-text size: refused, nothing written.
        Bytes small(527, 0xAB);
        // 512 bytes are whole blocks, so padding brings them to 528; 527 is the largest room that
        // must still fail.
        EXPECT_EQ(cyt_do_encrypt(nullptr, 514, key.data(), 16, plain.data(), 512, small.data(), 527), -1);
        EXPECT_EQ(small, Bytes(527, 0xAB));
        Bytes ct(528);
        ASSERT_EQ(cyt_do_encrypt(nullptr, 514, key.data(), 16, plain.data(), 512, ct.data(), 528), 528);
        // Exactly the plain length suffices; one byte less does not and writes nothing past it.
        Bytes back(513, 0xCD);
        // The 528 bytes decrypt to 512 of text and 16 of padding, and the padding must be taken
        // off without passing through the caller's 512-byte buffer.
        EXPECT_EQ(cyt_do_decrypt(nullptr, 514, key.data(), 16, ct.data(), 528, back.data(), 512), 512);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + 512), plain);
        EXPECT_EQ(back[512], 0xCD);
        Bytes tight(512, 0xCD);
        EXPECT_EQ(cyt_do_decrypt(nullptr, 514, key.data(), 16, ct.data(), 528, tight.data(), 511), -1);
        // Only the byte after the stated room is checked. The first 511 may have been written
        // before the refusal, so callers must not count on them being unchanged.
        EXPECT_EQ(tight[511], 0xCD);
        // Streams: the input length is the need in both directions.
        Bytes rc4(10, 0xEE);
        EXPECT_EQ(cyt_do_encrypt(nullptr, CYT_RC4, key.data(), 16, plain.data(), 11, rc4.data(), 10), -1);
        EXPECT_EQ(cyt_do_decrypt(nullptr, 516, key.data(), 16, plain.data(), 11, rc4.data(), 10), -1);
        EXPECT_EQ(rc4, Bytes(10, 0xEE));
    }
}

TEST_F(Enc, InPlace)
{
    Bytes key = pattern(24, 5), plain = pattern(40, 1);
    for (uint32_t id : {514u, 1028u, 4866u, 136u, 4096u}) {
        for (int type : {CYT_ENC_TYPE_EVP, CYT_ENC_TYPE_LOW}) {
            cyt_set_enc_type(type);
            Bytes ref(48), buf = plain;
            // Both buffers are 48 bytes with zeros in the unused tail. The stream modes return 40
            // bytes, and the whole-buffer comparison then also proves that the last 8 stayed
            // untouched.
            buf.resize(48);
            int32_t n = cyt_do_encrypt(nullptr, id, key.data(), 24, plain.data(), 40, ref.data(), 48);
            ASSERT_GT(n, 0);
            ASSERT_EQ(cyt_do_encrypt(nullptr, id, key.data(), 24, buf.data(), 40, buf.data(), 48), n);
            EXPECT_EQ(buf, ref);
            ASSERT_EQ(cyt_do_decrypt(nullptr, id, key.data(), 24, buf.data(), n, buf.data(), 48), 40);
            // Just the first 40 bytes are the plain text; after a padded mode the tail can still
            // hold old cipher text or padding.
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 40), plain);
        }
    }
}

TEST_F(Enc, Rc4KeyLengths)
{
    // RFC 6229: key 0102030405 (40 bits), first keystream bytes b2 39 63 05 f0 3d c0 27.
    Bytes k5 = hex("0102030405"), zeros(8, 0), out(8);
    // Encrypting zeros yields the bare keystream, which can be compared with the published bytes.
    // This form uses the key at the length given, here 5 bytes.
    ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, CYT_RC4, k5.data(), 5, zeros.data(), 8, out.data(), 8, nullptr),
              8);
    EXPECT_EQ(out, hex("b2396305f03dc027"));
    // The one-shot form keys with exactly 16 bytes: a 20-byte key acts as its first 16.
    Bytes k20 = pattern(20, 1), a(8), b(8);
    ASSERT_EQ(cyt_do_encrypt(nullptr, CYT_RC4, k20.data(), 20, zeros.data(), 8, a.data(), 8), 8);
    ASSERT_EQ(cyt_do_encrypt(nullptr, CYT_RC4, k20.data(), 16, zeros.data(), 8, b.data(), 8), 8);
    EXPECT_EQ(a, b);
    // The form with an IV argument uses all 20 key bytes, so its keystream must differ from the
    // one made with the first 16.
    ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, CYT_RC4, k20.data(), 20, zeros.data(), 8, b.data(), 8, nullptr),
              8);
    EXPECT_NE(a, b);
    // ... and a shorter key is zero-padded to 16 bytes.
    Bytes k16 = k5, c(8), d(8);
    k16.resize(16, 0);
    ASSERT_EQ(cyt_do_encrypt(nullptr, CYT_RC4, k5.data(), 5, zeros.data(), 8, c.data(), 8), 8);
    ASSERT_EQ(cyt_do_encrypt(nullptr, CYT_RC4, k16.data(), 16, zeros.data(), 8, d.data(), 8), 8);
    EXPECT_EQ(c, d);
    // Decryption needs room for the whole input too.
    EXPECT_EQ(cyt_do_decrypt(nullptr, CYT_RC4, k20.data(), 16, a.data(), 8, d.data(), 7), -1);
    // With the key-set cache present, a whole-key state never stands in for the 16-byte one.
    static int env = 0;
    cyt_cache_init(&env);
    // The order matters: this call prepares a state from the whole 20-byte key first. If the
    // one-shot call below picked that state up from the cache, c would equal b instead of a.
    ASSERT_EQ(cyt_do_encrypt_with_iv(nullptr, CYT_RC4, k20.data(), 20, zeros.data(), 8, b.data(), 8, nullptr),
              8);
    ASSERT_EQ(cyt_do_encrypt(nullptr, CYT_RC4, k20.data(), 20, zeros.data(), 8, c.data(), 8), 8);
    EXPECT_EQ(c, a);
    cyt_cache_deinit(nullptr);
}

TEST_F(Enc, Sm4OnlyThroughEvp)
{
    // GB/T 32907 example: key = plain = 0123456789abcdeffedcba9876543210.
    Bytes k = hex("0123456789abcdeffedcba9876543210"), out(16);
    // This id works on whole blocks without padding, so 16 bytes stay 16. It has to run before the
    // type is switched to low-level, where SM4 is refused.
    ASSERT_EQ(cyt_do_encrypt(nullptr, 96, k.data(), 16, k.data(), 16, out.data(), 16), 16);
    EXPECT_EQ(out, hex("681edf34d206965e86b3e94f536e4246"));
    cyt_set_enc_type(CYT_ENC_TYPE_LOW);
    cyt_key_set set;
    // The preparation step signals the missing low-level form with 0, while the one-shot call
    // reports it as -1.
    EXPECT_EQ(cyt_encrypt_init(nullptr, 96, k.data(), 16, &set, 0), 0);
    EXPECT_EQ(cyt_do_encrypt(nullptr, 96, k.data(), 16, k.data(), 16, out.data(), 16), -1);
}

TEST_F(Enc, UnknownIdsAndMissingLibrary)
{
    Bytes k(32), buf(64);
    // CYT_SHA256 is a real id, but of a digest; being known is not enough, the entry must also be
    // a cipher.
    for (uint32_t id : {0u, 64u, 131u, uint32_t{CYT_SHA256}, 4999u, 6000u})
        EXPECT_EQ(cyt_do_encrypt(nullptr, id, k.data(), 32, buf.data(), 16, buf.data(), 64), -1) << id;
    EXPECT_EQ(cyt_do_encrypt_with_iv(nullptr, 6000, k.data(), 32, buf.data(), 16, buf.data(), 64, nullptr),
              -1);
    // After the reset even the valid id 514 has to fail, so these checks come last in the test.
    cryptotest::reset_module();
    EXPECT_EQ(cyt_do_encrypt(nullptr, 514, k.data(), 32, buf.data(), 16, buf.data(), 64), -1);
    EXPECT_EQ(cyt_do_decrypt(nullptr, 514, k.data(), 32, buf.data(), 16, buf.data(), 64), -1);
}

TEST_F(Enc, PreparedRecordsAndBuildingBlocks)
{
    Bytes key = pattern(16, 4), plain = pattern(30, 8);
    for (int type : {CYT_ENC_TYPE_EVP, CYT_ENC_TYPE_LOW}) {
        cyt_set_enc_type(type);
        for (uint32_t id : {514u, uint32_t{CYT_RC4}}) {
            mem_heap* heap =
                mem_heap_create_low(nullptr, nullptr, nullptr, 0, nullptr, __FILE__, __LINE__, 0);
            ASSERT_NE(heap, nullptr);
            // The two sets are allocated from this heap and go away with it, so the heap may be
            // freed only after the last call that uses the record.
            cyt_key_set* es = cyt_malloc_key_sch(nullptr, heap);
            cyt_key_set* ds = cyt_malloc_key_sch(nullptr, heap);
            ASSERT_NE(es, nullptr);
            ASSERT_NE(ds, nullptr);
            ASSERT_EQ(cyt_encrypt_init(nullptr, id, key.data(), 16, es, 0), 1);
            ASSERT_EQ(cyt_decrypt_init(nullptr, id, key.data(), 16, ds, 0), 1);
            cyt_cache_info info{};
            info.id = id;
            info.enc_set = es;
            info.dec_set = ds;
            Bytes a(32), b(32), back(32);
            int32_t n = cyt_do_encrypt_ex(&info, plain.data(), 30, a.data(), 32);
            // The length depends on the id: 30 bytes become 32 with padded CBC and stay 30 with
            // RC4.
            ASSERT_GT(n, 0);
            // RC4 runs on a copy: a second call gives the same bytes.
            ASSERT_EQ(cyt_do_encrypt_ex(&info, plain.data(), 30, b.data(), 32), n);
            EXPECT_EQ(a, b);
            // The prepared record and the one-shot call must agree, so a record without an IV of
            // its own uses the same default IV.
            EXPECT_EQ(cyt_do_encrypt(nullptr, id, key.data(), 16, plain.data(), 30, b.data(), 32), n);
            EXPECT_EQ(a, b);
            ASSERT_EQ(cyt_do_decrypt_ex(&info, a.data(), n, back.data(), 32), 30);
            EXPECT_EQ(Bytes(back.begin(), back.begin() + 30), plain);
            // These fields get non-zero values first so that the checks after cyt_clear_cache_info
            // prove a reset and not just the initial zeros.
            info.key_id_flag = 'M';
            info.key_len = 16;
            info.key[0] = 1;
            info.key_id = 7;
            cyt_clear_cache_info(&info);
            EXPECT_EQ(info.enc_set, nullptr);
            EXPECT_EQ(info.dec_set, nullptr);
            EXPECT_EQ(info.key_id, 0);
            EXPECT_EQ(info.key_len, 0);
            // A cleared record must be refused, not used with its missing key sets.
            EXPECT_EQ(cyt_do_encrypt_ex(&info, plain.data(), 30, a.data(), 32), -1);
            mem_heap_free(nullptr, heap);
        }
    }
    // The EVP whole-buffer forms ignore the type and use the default IV.
    cyt_set_enc_type(CYT_ENC_TYPE_LOW);
    Bytes a(48), b(48);
    // This form takes no output capacity, so the caller must provide enough room itself: 32 bytes
    // for these 30.
    ASSERT_EQ(cyt_do_encrypt_evp(nullptr, 514, key.data(), 16, plain.data(), 30, a.data()), 32);
    ASSERT_EQ(cyt_do_encrypt(nullptr, 514, key.data(), 16, plain.data(), 30, b.data(), 48), 32);
    EXPECT_EQ(a, b);
    ASSERT_EQ(cyt_do_decrypt_evp(nullptr, 514, key.data(), 16, a.data(), 32, b.data()), 30);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 30), plain);
}

// ---- plug-in dispatch and the checked mode ----

int g_overrun = 0;
// Keeps the key length last given to plug_init, so a test can see what the dispatch passed on.
uint32_t g_key_len = 0;
int plug_init(uint32_t, const uint8_t*, uint32_t key_len, void** h)
{
    g_key_len = key_len;
    *h = &g_overrun;
    return 1;
}
// Works for both directions, as XOR undoes itself. g_overrun shifts how many bytes are written
// while the answer stays n. With n = 10, a value of 2 writes 12 bytes, and -1 wraps in unsigned
// arithmetic to write 9.
int plug_xor(uint32_t, void*, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t cap)
{
    uint32_t w = n + static_cast<uint32_t>(g_overrun);
    // The capacity is respected only in the well-behaved setting; otherwise the dispatch code has
    // to catch the wrong behaviour.
    if (g_overrun == 0 && w > cap)
        return -1;
    for (uint32_t i = 0; i < w; i++)
        out[i] = static_cast<uint8_t>((i < n ? in[i] : 0) ^ 0x5A);
    return static_cast<int>(n);
}
int g_cleanups = 0;
int plug_cleanup(uint32_t, void*)
{
    g_cleanups++;
    return 0;
}

// Puts a one-entry plug-in list in place of the module's external ciphers for each test. The list
// points at members of this fixture, so it must not outlive the test.
class EncPlugin : public Enc {
  protected:
    void SetUp() override
    {
        Enc::SetUp();
        // The base may have skipped or failed. Returning here leaves installed_ false, so TearDown
        // will not write back a saved_ that was never filled.
        if (IsSkipped() || HasFatalFailure())
            return;
        engine_ = crypto_engine{};
        engine_.cipher_encrypt_init = plug_init;
        engine_.cipher_decrypt_init = plug_init;
        engine_.cipher_encrypt = plug_xor;
        engine_.cipher_decrypt = plug_xor;
        engine_.cipher_cleanup = plug_cleanup;
        cipher_ = cyt_cipher{6001, "XOR_TEST", CYT_TYPE_STREAM, 0, 16, 0, 0, &engine_};
        node_ = cyt_cipher_node{&cipher_, nullptr, nullptr};
        // The copy has to be taken before the fields below are overwritten, or TearDown would
        // restore the test's own list.
        saved_ = zv_external_ciphers;
        zv_external_ciphers.loaded = 1;
        zv_external_ciphers.cipher_first = zv_external_ciphers.cipher_last = &node_;
        zv_external_ciphers.cipher_count = 1;
        g_overrun = 0;
        g_cleanups = 0;
        installed_ = true;
    }
    void TearDown() override
    {
        // The real list goes back before the base tears the module down, so that step never meets
        // pointers into this fixture.
        if (installed_)
            zv_external_ciphers = saved_;
        Enc::TearDown();
    }
    crypto_engine engine_;
    cyt_cipher cipher_;
    cyt_cipher_node node_;
    cyt_external_ciphers saved_;
    bool installed_ = false;
};

TEST_F(EncPlugin, DispatchesWholeCalls)
{
    Bytes k(16), in = pattern(10, 1), out(10), back(10);
    ASSERT_EQ(cyt_do_encrypt(nullptr, 6001, k.data(), 16, in.data(), 10, out.data(), 10), 10);
    EXPECT_EQ(out[0], in[0] ^ 0x5A);
    ASSERT_EQ(cyt_do_decrypt(nullptr, 6001, k.data(), 16, out.data(), 10, back.data(), 10), 10);
    EXPECT_EQ(back, in);
    // Cleanup runs once per call, here one encryption and one decryption.
    EXPECT_EQ(g_cleanups, 2);
    cyt_set_check_flag(1);
    ASSERT_EQ(cyt_do_encrypt(nullptr, 6001, k.data(), 16, in.data(), 10, out.data(), 10), 10);
    EXPECT_EQ(out[9], in[9] ^ 0x5A);
    // A plug-in that answers more bytes than the room it had (writing one fewer) fails, in the
    // checked mode and without it.
    g_overrun = -1;
    // The plug-in writes 9 bytes, which fit, but answers 10. The answer itself must be compared
    // with the room, otherwise the caller would be told of a byte that was never written.
    EXPECT_EQ(cyt_do_encrypt(nullptr, 6001, k.data(), 16, in.data(), 10, out.data(), 9), -1);
    cyt_set_check_flag(0);
    EXPECT_EQ(cyt_do_encrypt(nullptr, 6001, k.data(), 16, in.data(), 10, out.data(), 9), -1);
    g_overrun = 0;
    cyt_set_check_flag(1);
    // A prepared record hands the plug-in at most the 256 key bytes it holds.
    cyt_cache_info info{};
    info.id = 6001;
    // The claimed length exceeds the record's key array, so passing it on unchanged would let the
    // plug-in read past the key. The record has no key sets; the plug-in is keyed from the key
    // bytes.
    info.key_len = 300;
    ASSERT_EQ(cyt_do_encrypt_ex(&info, in.data(), 10, out.data(), 10), 10);
    EXPECT_EQ(g_key_len, 256u);
    // With the list marked as not loaded the same id is unknown again, although the node is still
    // linked.
    zv_external_ciphers.loaded = 0;
    EXPECT_EQ(cyt_do_encrypt(nullptr, 6001, k.data(), 16, in.data(), 10, out.data(), 10), -1);
}

// A plug-in that writes past the room it had in the checked mode: the call fails with -1 and
// nothing of its output reaches the caller's buffer; the process goes on.  (It used to end the
// process.)
TEST_F(EncPlugin, CheckedModeRefusesAnOverrun)
{
    // The buffer is larger than the stated room of 10, so the two surplus bytes would land inside
    // it and be seen by the comparison with 0xEE.
    Bytes k(16), in = pattern(10, 1), out(16, 0xEE);
    cyt_set_check_flag(1);
    g_overrun = 2;
    EXPECT_EQ(cyt_do_encrypt(nullptr, 6001, k.data(), 16, in.data(), 10, out.data(), 10), -1);
    EXPECT_EQ(out, Bytes(16, 0xEE));
    g_overrun = 0;
    // The same call succeeds once the plug-in behaves, so a refused overrun leaves nothing behind
    // that blocks later calls.
    EXPECT_EQ(cyt_do_encrypt(nullptr, 6001, k.data(), 16, in.data(), 10, out.data(), 10), 10);
}

// The checked mode must keep the normal capacity rules: 20 bytes need 32 when padded, 31 is
// refused, and decryption still fits into exactly 20.
TEST_F(Enc, CheckedModeBuiltIn)
{
    cyt_set_check_flag(1);
    Bytes key = pattern(16, 1), plain = pattern(20, 2), ct(32, 0), back(20);
    ASSERT_EQ(cyt_do_encrypt(nullptr, 514, key.data(), 16, plain.data(), 20, ct.data(), 32), 32);
    ASSERT_EQ(cyt_do_decrypt(nullptr, 514, key.data(), 16, ct.data(), 32, back.data(), 20), 20);
    EXPECT_EQ(back, plain);
    EXPECT_EQ(cyt_do_encrypt(nullptr, 514, key.data(), 16, plain.data(), 20, ct.data(), 31), -1);
}

} // namespace

}  // namespace rvi_t_enc_test
