// The built-in key exchange: key pairs, agreement with left-padded shared values, failures.
#include "comm/comm_dh.h"
#include "crypto/cyt_defaults.h"
#include "crypto/cyt_lib.h"

#include "crypto_bytes.h"

#include <gtest/gtest.h>

#include <string.h>

#include <array>

namespace rvi_t_dh_test { // own names: the test programs are unity builds

namespace {

using Key = std::array<uint8_t, 64>;

using Dh = cryptotest::Started;

TEST_F(Dh, KeyPairsAreFullWidthAndDiffer)
{
    Key priv1, pub1, priv2, pub2;
    int32_t len = -5;
    ASSERT_EQ(zv_dh_gen_respective_key(priv1.data(), pub1.data(), &len), 1);
    EXPECT_EQ(len, 64);
    ASSERT_EQ(zv_dh_gen_respective_key(priv2.data(), pub2.data(), &len), 1);
    EXPECT_NE(priv1, priv2);
    EXPECT_NE(pub1, pub2);
    const uint8_t prime[] = CYT_DH_PRIME_BYTES;
    EXPECT_LT(memcmp(pub1.data(), prime, 64), 0);
    len = -5;
    EXPECT_EQ(zv_dh_gen_respective_key(nullptr, pub1.data(), &len), 0);
    EXPECT_EQ(len, -5);
    EXPECT_EQ(zv_dh_gen_respective_key(priv1.data(), nullptr, &len), 0);
    EXPECT_EQ(len, -5);
}

// The peer public key g makes the shared value g^x, the own public key: a hand-checkable
// answer that also shows the left padding whenever that key is short.
TEST_F(Dh, GeneratorAsPeerGivesTheOwnPublicKey)
{
    Key g{};
    g[63] = CYT_DH_GENERATOR;
    for (int i = 0; i < 20; i++) {
        Key priv, pub, shared;
        int32_t len = 0;
        ASSERT_EQ(zv_dh_gen_respective_key(priv.data(), pub.data(), &len), 1);
        shared.fill(0xEE);
        ASSERT_EQ(zv_dh_gen_common_key(pub.data(), priv.data(), g.data(), shared.data()), 1);
        EXPECT_EQ(shared, pub);
    }
}

TEST_F(Dh, ThousandExchangesAgreeIncludingShortValues)
{
    int short_values = 0;
    for (int i = 0; i < 1000; i++) {
        Key a_priv, a_pub, b_priv, b_pub, a_key, b_key;
        int32_t len = 0;
        ASSERT_EQ(zv_dh_gen_respective_key(a_priv.data(), a_pub.data(), &len), 1);
        ASSERT_EQ(zv_dh_gen_respective_key(b_priv.data(), b_pub.data(), &len), 1);
        // As the interface does: the shared key overwrites the area holding the private key.
        a_key = a_priv;
        b_key = b_priv;
        ASSERT_EQ(zv_dh_gen_common_key(a_pub.data(), a_priv.data(), b_pub.data(), a_key.data()), 1);
        ASSERT_EQ(zv_dh_gen_common_key(b_pub.data(), b_priv.data(), a_pub.data(), b_key.data()), 1);
        ASSERT_EQ(a_key, b_key) << "exchange " << i;
        short_values += a_key[0] == 0;
    }
    // About 1 in 256 shared values starts with a zero byte; they agreed like the others.
    RecordProperty("short_values", short_values);
}

TEST_F(Dh, RefusesBadInput)
{
    Key priv, pub, shared;
    int32_t len = 0;
    ASSERT_EQ(zv_dh_gen_respective_key(priv.data(), pub.data(), &len), 1);
    EXPECT_EQ(zv_dh_gen_common_key(pub.data(), nullptr, pub.data(), shared.data()), 0);
    EXPECT_EQ(zv_dh_gen_common_key(pub.data(), priv.data(), nullptr, shared.data()), 0);
    EXPECT_EQ(zv_dh_gen_common_key(pub.data(), priv.data(), pub.data(), nullptr), 0);
    // Peer keys 0, 1 and p-1 are not valid public keys.
    Key zero{}, one{};
    one[63] = 1;
    const uint8_t prime[] = CYT_DH_PRIME_BYTES;
    Key pm1;
    memcpy(pm1.data(), prime, 64);
    pm1[63] -= 1;
    shared.fill(0xEE);
    for (const Key* bad : {&zero, &one, &pm1})
        EXPECT_EQ(zv_dh_gen_common_key(pub.data(), priv.data(), bad->data(), shared.data()), 0);
    Key untouched;
    untouched.fill(0xEE);
    EXPECT_EQ(shared, untouched);
    // An own public key is not needed for the derivation.
    Key g{};
    g[63] = CYT_DH_GENERATOR;
    ASSERT_EQ(zv_dh_gen_common_key(nullptr, priv.data(), g.data(), shared.data()), 1);
    EXPECT_EQ(shared, pub);
}

TEST_F(Dh, WithoutLibcryptoBothFail)
{
    cryptotest::reset_module();
    Key priv, pub, shared;
    int32_t len = 7;
    EXPECT_EQ(zv_dh_gen_respective_key(priv.data(), pub.data(), &len), 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(zv_dh_gen_common_key(pub.data(), priv.data(), pub.data(), shared.data()), 0);
}

} // namespace

}  // namespace rvi_t_dh_test
