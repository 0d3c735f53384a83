// Work done through a plug-in: one-shot encryption, decryption and digests, key updates, the
// key-update state and the external key record.

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_plugin.h"
#include "crypto/cyt_frame_ops.h"
#include "comm/comm_msg.h"
#include "comm/comm_port.h"
#include "comm/vio.h"

#include "comm/hang_guard.h"
#include "plugin_host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rvi_t_plugin_dispatch_test { // own names: the test programs are unity builds

namespace {

using plugtest::alg;

class PluginWork : public testing::Test {
protected:
    void SetUp() override
    {
        plugtest::clear_registry();
        dir_ = rvi_test::make_temp_dir("plugwork");
        ASSERT_FALSE(dir_.empty());
        plugtest::Spec s = plugtest::aes_spec();
        s.table += alg(5012, "EXT64", CYT_TYPE_BLOCK, 64, 16, WORK_MODE_EXTKEY) +
                   alg(5014, "UPD", CYT_TYPE_STREAM, 0, 16, WORK_MODE_UPDATE_KEY) +
                   alg(5015, "STORE", CYT_TYPE_STREAM, 0, 16, WORK_MODE_STOREKEY);
        PLUG_BUILD_OR_SKIP(s, dir_ + "/aes.so");
        plugtest::load_in_order(dir_, {"aes.so"});
        ASSERT_EQ(zv_external_ciphers.loaded, 1);
        engine_ = cyt_find_cipher_by_id(5001)->engine;
        cleanups_ = static_cast<int*>(dlsym(engine_->handle, "plug_cleanups"));
        ASSERT_NE(cleanups_, nullptr);
    }

    void TearDown() override
    {
        plugtest::clear_registry();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string dir_;
    crypto_engine* engine_ = nullptr;
    int* cleanups_ = nullptr;
};

// AES-128 through the plug-in against the known answer of the standard's example, and back.
TEST_F(PluginWork, EncryptDecryptKnownAnswer)
{
    RVI_NEED_LIBCRYPTO();
    uint8_t key[16], plain[16];
    for (int i = 0; i < 16; i++) {
        key[i] = static_cast<uint8_t>(i);
        plain[i] = static_cast<uint8_t>(0x11 * i);
    }
    const uint8_t expect[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    uint8_t out[32] = {0}, back[16] = {0};
    int before = *cleanups_;
    ASSERT_EQ(rvi::crypto::plugin_encrypt(5001, key, 16, plain, 16, out, sizeof out), 16);
    EXPECT_EQ(memcmp(out, expect, 16), 0);
    ASSERT_EQ(rvi::crypto::plugin_decrypt(5001, key, 16, out, 16, back, sizeof back), 16);
    EXPECT_EQ(memcmp(back, plain, 16), 0);
    EXPECT_EQ(*cleanups_, before + 2); // every opened handle is released

    // A padded cipher: 20 bytes become 32 and come back as 20.
    uint8_t text[20], ct[32], pt[32];
    for (int i = 0; i < 20; i++)
        text[i] = static_cast<uint8_t>(100 + i);
    ASSERT_EQ(rvi::crypto::plugin_encrypt(5003, key, 16, text, 20, ct, sizeof ct), 32);
    ASSERT_EQ(rvi::crypto::plugin_decrypt(5003, key, 16, ct, 32, pt, sizeof pt), 20);
    EXPECT_EQ(memcmp(pt, text, 20), 0);
}

// Refusals: unknown ids, digests asked to encrypt, the plug-in's own failures, a short key.
TEST_F(PluginWork, Refusals)
{
    uint8_t key[16] = {0}, in[16] = {0}, out[64];
    EXPECT_EQ(rvi::crypto::plugin_encrypt(5999, key, 16, in, 16, out, sizeof out), -1);
    EXPECT_EQ(rvi::crypto::plugin_encrypt(514, key, 16, in, 16, out, sizeof out), -1);
    EXPECT_EQ(rvi::crypto::plugin_encrypt(5002, key, 16, in, 16, out, sizeof out), -1);
    EXPECT_EQ(rvi::crypto::plugin_encrypt(5001, key, 16, in, 15, out, sizeof out), -1); // not whole blocks
    EXPECT_EQ(rvi::crypto::plugin_encrypt(5001, key, 8, in, 16, out, sizeof out), -1);  // init refused
    EXPECT_EQ(rvi::crypto::plugin_encrypt(5003, key, 16, in, 16, out, 16), -1);         // no room for padding
    EXPECT_EQ(rvi::crypto::plugin_encrypt(5001, key, 16, in, 16, nullptr, 16), -1);
    EXPECT_EQ(rvi::crypto::plugin_digest(5001 + 999, in, 16, out, sizeof out), -1);

    zv_external_ciphers.loaded = 0; // nothing is looked up while the registry is not loaded
    EXPECT_EQ(rvi::crypto::plugin_encrypt(5001, key, 16, in, 16, out, sizeof out), -1);
    EXPECT_EQ(cyt_find_cipher_by_id(5001), nullptr);
    zv_external_ciphers.loaded = 1;
}

// A digest through the plug-in: FNV-1a 64 of "abc", little-endian.
TEST_F(PluginWork, Digest)
{
    const uint8_t abc[3] = {'a', 'b', 'c'};
    uint64_t h = 14695981039346656037ull;
    for (uint8_t c : abc)
        h = (h ^ c) * 1099511628211ull;
    uint8_t out[8], expect[8];
    for (int i = 0; i < 8; i++)
        expect[i] = static_cast<uint8_t>(h >> (8 * i));
    int before = *cleanups_;
    ASSERT_EQ(rvi::crypto::plugin_digest(5002, abc, 3, out, 8), 8);
    EXPECT_EQ(memcmp(out, expect, 8), 0);
    EXPECT_EQ(rvi::crypto::plugin_digest(5002, abc, 3, out, 7), -1); // the plug-in refuses the capacity
    EXPECT_EQ(*cleanups_, before + 2);
}

// Key update: the plug-in's result passes through when 0 or 1; anything else is -1.
TEST_F(PluginWork, KeyUpdate)
{
    EXPECT_EQ(cyt_do_update(nullptr, 5014, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr), 1);
    EXPECT_EQ(cyt_do_update(nullptr, 5014, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(cyt_do_update(nullptr, 5014, nullptr, nullptr, nullptr, nullptr, 2, 0, nullptr), -1);
    EXPECT_EQ(cyt_do_update(nullptr, 5014, reinterpret_cast<void*>(-1), nullptr, nullptr, nullptr, 1, 0, nullptr),
              -1); // init refused
    EXPECT_EQ(cyt_do_update(nullptr, 4999, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr), -1);
    EXPECT_EQ(cyt_do_update(nullptr, 5888, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr), -1);
}

TEST_F(PluginWork, UpdateState)
{
    cyt_update_init(&zv_external_ciphers.update);
    EXPECT_EQ(cyt_get_state(), 0u);
    EXPECT_EQ(cyt_set_state(0), 0);
    EXPECT_EQ(cyt_set_state(7), 1);
    EXPECT_EQ(cyt_get_state(), 7u);
    EXPECT_EQ(cyt_set_state(7), 0);
    cyt_update_deinit(&zv_external_ciphers.update);
    EXPECT_EQ(zv_external_ciphers.update.state, 0u);
}

// The 9-byte external key record: u16, u16, i32 little-endian, then the store-slice id.
TEST_F(PluginWork, ExternalKeyRecord)
{
    uint8_t rec[9];
    memset(rec, 0xAA, sizeof rec);
    ASSERT_EQ(cyt_get_extkey(5012, 0x0102, 0x0304, -2, rec), 1);
    const uint8_t expect[9] = {0x02, 0x01, 0x04, 0x03, 0xFE, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(memcmp(rec, expect, 9), 0);
    cyt_update_store_slice_id(7, rec);
    EXPECT_EQ(rec[8], 7);
    EXPECT_EQ(memcmp(rec, expect, 8), 0);
    EXPECT_EQ(cyt_get_extkey(5015, 1, 2, 0x01020304, rec), 1);
    const uint8_t expect2[9] = {0x01, 0x00, 0x02, 0x00, 0x04, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(memcmp(rec, expect2, 9), 0);
    memset(rec, 0xAA, sizeof rec);
    EXPECT_EQ(cyt_get_extkey(5001, 1, 2, 3, rec), 0);
    EXPECT_EQ(cyt_get_extkey(514, 1, 2, 3, rec), 0);
    EXPECT_EQ(rec[0], 0xAA);
}

} // namespace

// A frame whose body is encrypted by a plug-in cipher crosses a socket pair and comes back whole.
TEST_F(PluginWork, FrameRoundTripWithPluginCipher)
{
    rvi::crypto::frame_cipher_install();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    comm_port a, b;
    for (comm_port* p : {&a, &b}) {
        memset(p, 0, sizeof *p);
        comm_port_init(p);
        p->vio.is_local = 0;
        p->cipher_id = 5003; // the padded AES cipher of the test plug-in
        p->digest_id = -1;
        p->digest_len = 0;
        for (int i = 0; i < COMM_SESSION_KEY_LEN; i++)
            p->session_key[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    zv_vio_setsocket(&a.vio, sv[0]);
    zv_vio_setsocket(&b.vio, sv[1]);

    std::vector<uint8_t> f(MSG_HEAD_LEN + 100, 0);
    f[4] = 1;
    f[6] = 100;
    for (int i = 0; i < 100; i++)
        f[MSG_HEAD_LEN + i] = static_cast<uint8_t>(i * 3 + 1);
    const std::vector<uint8_t> orig = f;
    ASSERT_EQ(comm_msg_send(nullptr, &a, f.data(), MSG_HEAD_LEN + 100), 0);
    uint8_t area[4096];
    uint8_t* buf = area;
    uint32_t got = 0;
    ASSERT_EQ(comm_msg_recv(nullptr, &b, &got, &buf, sizeof area), 0);
    ASSERT_EQ(got, MSG_HEAD_LEN + 100u);
    EXPECT_EQ(memcmp(buf + MSG_HEAD_LEN, &orig[MSG_HEAD_LEN], 100), 0);

    comm_port_deinit(nullptr, &a);
    comm_port_deinit(nullptr, &b);
    close(sv[0]);
    close(sv[1]);
    rvi::crypto::frame_cipher_uninstall();
}

}  // namespace rvi_t_plugin_dispatch_test
