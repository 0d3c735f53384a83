// The portable RSA blob on both library generations, big-number exports and certificate facts.
#include "crypto/cyt_lib.h"
#include "crypto/cyt_rsa.h"
#include "mem/mem2_pool.h"

#include "cert_data.h"
#include "crypto_bytes.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_rsa_test { // own names: the test programs are unity builds

namespace {

using cryptotest::Bytes;
using cryptotest::hex;

// Fixture for the key, number and certificate tests. It adds one helper to the Started base; the
// tests reach libcrypto through the cyt_lib function table and must free the keys and numbers they
// get from it.
class Rsa : public cryptotest::Started {
  protected:
    // Returns a fresh 1024-bit key that the caller frees with RSA_free. The exponent can be freed
    // at once because key generation copies it. A failed generation is recorded by EXPECT, since
    // ASSERT cannot be used in a function that returns a value, and the record is still returned.
    cyt_ossl_rsa* generate()
    {
        cyt_ossl_bignum* e = cyt_lib.BN_new();
        cyt_lib.BN_set_word(e, 65537);
        cyt_ossl_rsa* r = cyt_lib.RSA_new();
        EXPECT_EQ(cyt_lib.RSA_generate_key_ex(r, 1024, e, nullptr), 1);
        cyt_lib.BN_free(e);
        return r;
    }
};

TEST_F(Rsa, BlobRoundTripAndLayout)
{
    cyt_ossl_rsa* key = generate();
    Bytes blob(2048);
    uint32_t len = 0;
    ASSERT_EQ(cyt_rsa_write_private_key(key, blob.data(), blob.size(), &len), 1);
    // version 0, then the modulus: a count of 128 and 128 bytes.
    uint32_t w;
    memcpy(&w, blob.data(), 4);
    EXPECT_EQ(w, 0u);
    memcpy(&w, blob.data() + 4, 4);
    EXPECT_EQ(w, 128u);
    // The modulus count sits at 4 and its bytes at 8 to 135, so the exponent's count starts at 8 +
    // 128 = 136 and its bytes at 140.
    memcpy(&w, blob.data() + 136, 4);
    EXPECT_EQ(w, 3u); // 65537
    EXPECT_EQ(Bytes(blob.begin() + 140, blob.begin() + 143), hex("010001"));

    cyt_ossl_rsa* copy = cyt_lib.RSA_new();
    ASSERT_EQ(cyt_rsa_read_private_key(copy, blob.data(), len), 1);
    Bytes again(2048);
    uint32_t len2 = 0;
    ASSERT_EQ(cyt_rsa_write_private_key(copy, again.data(), again.size(), &len2), 1);
    EXPECT_EQ(len2, len);
    // Equal bytes after a read and a second write show that no number was lost or changed on the
    // way through the copy.
    EXPECT_EQ(Bytes(again.begin(), again.begin() + len2), Bytes(blob.begin(), blob.begin() + len));

    // Too small a buffer: refused at every boundary.
    for (uint32_t cap : {0u, 3u, 4u, 135u, len - 1}) {
        uint32_t l = 0;
        // Capacities 0 and 3 cannot hold the version word, 4 leaves no room for the modulus count,
        // 135 is one byte short of the modulus end at 136, and len - 1 lacks only the last byte.
        EXPECT_EQ(cyt_rsa_write_private_key(key, again.data(), cap, &l), 0) << cap;
    }
    cyt_lib.RSA_free(key);
    cyt_lib.RSA_free(copy);
}

TEST_F(Rsa, BadBlobsAreRefused)
{
    cyt_ossl_rsa* key = generate();
    Bytes blob(2048);
    uint32_t len = 0;
    ASSERT_EQ(cyt_rsa_write_private_key(key, blob.data(), blob.size(), &len), 1);
    cyt_ossl_rsa* r = cyt_lib.RSA_new();
    Bytes zeros(36, 0);
    // The smallest possible blob is 36 bytes: the version and eight counts of 4 bytes each, so 35
    // must fail on length alone.
    EXPECT_EQ(cyt_rsa_read_private_key(r, zeros.data(), 35), 0);
    Bytes v1 = blob;
    v1[0] = 1;
    EXPECT_EQ(cyt_rsa_read_private_key(r, v1.data(), len), 0);
    // Truncated anywhere: the counts and bytes are checked against the length.
    for (uint32_t cut : {36u, 140u, 200u, len - 1})
        EXPECT_EQ(cyt_rsa_read_private_key(r, blob.data(), cut), 0) << cut;
    // A count reaching past the end.
    Bytes big = blob;
    // Taken as a signed 32-bit value this count is -16, and offset 8 plus -16 gives -8, which a
    // signed comparison with the length would let pass.
    uint32_t huge = 0xFFFFFFF0u;
    memcpy(big.data() + 4, &huge, 4);
    EXPECT_EQ(cyt_rsa_read_private_key(r, big.data(), len), 0);
    // All numbers absent: the key calls refuse it.
    EXPECT_EQ(cyt_rsa_read_private_key(r, zeros.data(), 36), 0);
    cyt_lib.RSA_free(key);
    cyt_lib.RSA_free(r);
}

// The older generation's key record, as those versions lay it out.
struct OldRsa {
    int pad;
    long version;
    const void* meth;
    void* engine;
    cyt_ossl_bignum* num[8];
};

TEST_F(Rsa, OlderGenerationUsesTheRecordFields)
{
    cyt_ossl_rsa* key = generate();
    Bytes blob(2048);
    uint32_t len = 0;
    ASSERT_EQ(cyt_rsa_write_private_key(key, blob.data(), blob.size(), &len), 1);
    // Only the blob is carried across the module reset; the key is freed before it, while the
    // table that made it is still in place.
    cyt_lib.RSA_free(key);

    cryptotest::reset_module();
    cryptotest::hide({"RSA_get0_key", "RSA_get0_factors", "RSA_get0_crt_params", "RSA_set0_key",
                      "RSA_set0_factors", "RSA_set0_crt_params"});
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    OldRsa old{};
    // A non-zero start value, so that the check for 0 below proves the reader wrote the field.
    old.version = 5;
    old.num[0] = cyt_lib.BN_new(); // an existing number is reused
    ASSERT_EQ(cyt_rsa_read_private_key(reinterpret_cast<cyt_ossl_rsa*>(&old), blob.data(), len), 1);
    EXPECT_EQ(old.version, 0);
    for (auto* n : old.num)
        EXPECT_NE(n, nullptr);
    Bytes again(2048);
    uint32_t len2 = 0;
    ASSERT_EQ(
        cyt_rsa_write_private_key(reinterpret_cast<cyt_ossl_rsa*>(&old), again.data(), again.size(), &len2),
        1);
    EXPECT_EQ(Bytes(again.begin(), again.begin() + len2), Bytes(blob.begin(), blob.begin() + len));
    // The record lives on the stack, so RSA_free must not be given it; its numbers are freed one
    // by one.
    for (auto* n : old.num)
        cyt_lib.BN_free(n);
}

TEST_F(Rsa, BigNumberExports)
{
    const uint8_t two[] = {0x12, 0x34};
    cyt_ossl_bignum* bn = cyt_lib.BN_bin2bn(two, 2, nullptr);
    EXPECT_EQ(cyt_BN_num_bytes(bn), 2);
    uint8_t buf[6];
    memset(buf, 0xEE, sizeof buf);
    // Width 4 pads 0x1234 on the left with two zero bytes, and the fifth byte keeps its 0xEE fill,
    // so nothing is written past the width.
    EXPECT_EQ(cyt_BN_bn2binpad(bn, buf, 4), 4);
    EXPECT_EQ(Bytes(buf, buf + 5), hex("00001234ee"));
    memset(buf, 0xEE, sizeof buf);
    EXPECT_EQ(cyt_BN_bn2binpad(bn, buf, 1), -1);
    EXPECT_EQ(buf[0], 0xEE);
    // Width 0 asks for no padding: the two significant bytes are written and their count returned.
    EXPECT_EQ(cyt_BN_bn2binpad(bn, buf, 0), 2);
    EXPECT_EQ(Bytes(buf, buf + 3), hex("1234ee"));
    // The counted form and its reader.
    uint8_t out[8];
    // The counted form needs 4 + 2 = 6 bytes, the count being stored low byte first.
    EXPECT_EQ(cyt_write_bn2bin(bn, out, 0, 5), -1);
    ASSERT_EQ(cyt_write_bn2bin(bn, out, 0, 6), 6);
    EXPECT_EQ(Bytes(out, out + 6), hex("020000001234"));
    // Starting from null, the reader supplies the number itself, and the test frees it.
    cyt_ossl_bignum* back = nullptr;
    EXPECT_EQ(cyt_read_bin2bin(out, 0, 5, &back), -1);
    ASSERT_EQ(cyt_read_bin2bin(out, 0, 6, &back), 6);
    EXPECT_EQ(cyt_BN_bn2binpad(back, buf, 0), 2);
    EXPECT_EQ(Bytes(buf, buf + 2), hex("1234"));
    cyt_lib.BN_free(bn);
    cyt_lib.BN_free(back);
}

TEST_F(Rsa, CertificateFacts)
{
    Bytes der = hex(certdata::kRsaCert), want = hex(certdata::kRsaPublicPkcs1);
    char cn[CYT_CERT_CN_SIZE];
    // The caller's buffer when it is large enough.
    Bytes mine(512);
    uint8_t* key = mine.data();
    // The length goes in as the buffer's capacity and comes out as the encoding's length, so both
    // it and the pointer are set again before a call that relies on them.
    uint32_t key_len = mine.size();
    ASSERT_EQ(cyt_cert_get_info(nullptr, der.data(), der.size(), cn, &key, &key_len), 1);
    EXPECT_STREQ(cn, "alice");
    EXPECT_EQ(key, mine.data());
    EXPECT_EQ(Bytes(key, key + key_len), want);
    // Otherwise a block from the environment.
    key = mine.data();
    key_len = 10;
    ASSERT_EQ(cyt_cert_get_info(nullptr, der.data(), der.size(), cn, &key, &key_len), 1);
    EXPECT_NE(key, mine.data());
    EXPECT_EQ(Bytes(key, key + key_len), want);
    // The replacement block belongs to the caller, who returns it to the same null environment
    // that the call was given.
    mem_free(nullptr, key);
    // A buffer of exactly the encoding's length is large enough.
    key = mine.data();
    key_len = static_cast<uint32_t>(want.size());
    ASSERT_EQ(cyt_cert_get_info(nullptr, der.data(), der.size(), cn, &key, &key_len), 1);
    EXPECT_EQ(key, mine.data());
    // An EC key: the name is written, the call fails.
    Bytes ec = hex(certdata::kEcCert);
    key = mine.data();
    key_len = mine.size();
    EXPECT_EQ(cyt_cert_get_info(nullptr, ec.data(), ec.size(), cn, &key, &key_len), 0);
    EXPECT_STREQ(cn, "bob");
    // Not a certificate, or cut short.
    EXPECT_EQ(cyt_cert_get_info(nullptr, der.data(), der.size() - 1, cn, &key, &key_len), 0);
    // The bare public key is well-formed DER too, but not a certificate, so it must be refused as
    // well.
    EXPECT_EQ(cyt_cert_get_info(nullptr, want.data(), want.size(), cn, &key, &key_len), 0);
}

TEST_F(Rsa, CertificateFactsThroughOlderCalls)
{
    cryptotest::reset_module();
    // With these two accessors hidden before the module starts again, the key has to be reached by
    // other calls, and the encoding must come out the same.
    cryptotest::hide({"X509_get0_pubkey", "EVP_PKEY_get0_RSA"});
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    Bytes der = hex(certdata::kRsaCert), want = hex(certdata::kRsaPublicPkcs1), mine(512);
    char cn[CYT_CERT_CN_SIZE];
    uint8_t* key = mine.data();
    uint32_t key_len = mine.size();
    ASSERT_EQ(cyt_cert_get_info(nullptr, der.data(), der.size(), cn, &key, &key_len), 1);
    EXPECT_EQ(Bytes(key, key + key_len), want);
}

} // namespace

}  // namespace rvi_t_rsa_test
