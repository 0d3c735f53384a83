// Storage cipher checks: the limits a stored-block cipher must keep and its encryption cycle,
// run on plug-in algorithms (and on built-in ones when the encryption unit is present).

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_plugin.h"
#include "crypto/cyt_store_check.h"

#include "crypto_host.h"
#include "errlog/elog_host.h"
#include "plugin_host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>

#include <filesystem>
#include <string>

namespace rvi_t_store_check_test { // own names: the test programs are unity builds

namespace {

using plugtest::alg;

class StoreCheck : public elogtest::HostLog {
protected:
    void SetUp() override
    {
        HostLog::SetUp();
        plugtest::clear_registry();
        dir_ = rvi_test::make_temp_dir("storecheck");
        ASSERT_FALSE(dir_.empty());
        plugtest::Spec s = plugtest::aes_spec();
        s.table += alg(5012, "EXT64", CYT_TYPE_BLOCK, 64, 16, WORK_MODE_EXTKEY) +
                   alg(5013, "KEYID", CYT_TYPE_BLOCK, 16, 16, WORK_MODE_KEY_ID) +
                   alg(5015, "STORE", CYT_TYPE_STREAM, 0, 16, WORK_MODE_STOREKEY) +
                   alg(5016, "TRANS", CYT_TYPE_STREAM, 0, 16, WORK_MODE_TRANS) +
                   alg(5017, "WIDEX", CYT_TYPE_STREAM, 0, 16, 0, 8) +
                   alg(5018, "SMALLBLK", CYT_TYPE_BLOCK, 8, 16, 0, 16) +
                   alg(5019, "BIGBLK", CYT_TYPE_BLOCK, 32, 16, 0) +
                   alg(5020, "CBCMODE", CYT_TYPE_BLOCK, 16, 16, WORK_MODE_CBC) +
                   alg(5021, "PAD64", CYT_TYPE_BLOCK, 16, 16, 0, 64) +
                   alg(5022, "SPAD64", CYT_TYPE_STREAM, 0, 16, 0, 64) +
                   alg(5023, "SPAD4", CYT_TYPE_STREAM, 0, 16, 0, 4) +
                   alg(5024, "KEYID32", CYT_TYPE_BLOCK, 16, 32, WORK_MODE_KEY_ID);
        PLUG_BUILD_OR_SKIP(s, dir_ + "/store.so");
        plugtest::load_in_order(dir_, {"store.so"});
        ASSERT_EQ(zv_external_ciphers.cipher_count, 15u);
        free_rc_ = static_cast<int*>(dlsym(cyt_find_cipher_by_id(5001)->engine->handle, "plug_free_rc"));
        ASSERT_NE(free_rc_, nullptr);
    }

    void TearDown() override
    {
        plugtest::clear_registry();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        HostLog::TearDown();
    }

    static std::string log_text() { return elogtest::read_file(log_file()); }

    std::string dir_;
    int* free_rc_ = nullptr;
};

const uint8_t kKey[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

TEST_F(StoreCheck, BlockCheckTable)
{
    RVI_NEED_LIBCRYPTO();
    struct Case {
        uint32_t id;
        uint32_t slice;
        int32_t lp;
        int32_t rc;
    };
    const Case cases[] = {
        {5001, 4096, 0, 0},                     // AES without padding keeps the length
        {5001, 4096, 1, 0},                     //
        {5001, 0, 0, 0},                        // 496-byte text
        {5003, 4096, 0, 0},                     // padded: extension 16 below the slice
        {5003, 4096, 1, CYT_ERR_MUST_NOPAD},    // ... but not length-preserving
        {5003, 16, 0, CYT_ERR_CIPHER_UNUSABLE}, // extension not below the slice
        {5003, 0, 0, 0},                        // 508-byte text, 512 bytes of cipher text
        {5002, 0, 0, CYT_ERR_INVALID_CIPHER},   // a digest
        {5002, 4096, 0, CYT_ERR_INVALID_CIPHER},
        {4352, 0, 0, CYT_ERR_INVALID_CIPHER},   // MD5
        {6000, 0, 0, CYT_ERR_INVALID_CIPHER},   // unknown
        {5012, 4096, 0, 0},                     // external key: 8 zero bytes, block 64 allowed
        {5012, 0, 0, CYT_ERR_CIPHER_UNUSABLE},  // ... never without a slice size
        {5013, 4096, 0, 0},                     // key id from the plug-in
        {5015, 4096, 0, 0},                     // store-key record
        {5016, 4096, 0, CYT_ERR_CIPHER_UNUSABLE}, // key exchange
        {5017, 0, 0, CYT_ERR_CIPHER_UNUSABLE},  // extension 8 above 4 for a stream cipher
        {5018, 0, 0, CYT_ERR_CIPHER_UNUSABLE},  // block 8 below extension 16
        {5019, 4096, 0, CYT_ERR_CIPHER_UNUSABLE}, // block 32 above 16
        {5019, 0, 0, 0},                        // length-keeping, so allowed for values
        {5020, 4096, 0, CYT_ERR_MUST_NOPAD},    // CBC work mode cannot keep the length
        {5022, 0, 0, CYT_ERR_CIPHER_UNUSABLE},  // extension 64 above 4
        {5023, 0, 0, 0},                        // extension 4: the most a stream cipher may add
        {5024, 4096, 0, CYT_ERR_INVALID_CIPHER}, // a key id of 16 bytes for a 32-byte key
    };
    for (const Case& c : cases)
        EXPECT_EQ(cyt_check_block_algrorithm(nullptr, kKey, 16, c.id, c.slice, c.lp), c.rc)
            << c.id << " slice " << c.slice << " lp " << c.lp;
    EXPECT_NE(log_text().find("Because the cipher text length is not equal to plain text length and the extension "
                              "length of the algorithm is 0,the encryption algorithm PLUG_PAD cannot be used."),
              std::string::npos)
        << log_text();
    EXPECT_NE(log_text().find("Because the extension length(16) of the algorithm is greater than the page slice "
                              "size, the encryption algorithm PLUG_PAD can not be used."),
              std::string::npos);
    EXPECT_NE(log_text().find("BIGBLK can not be used, corresponding algorithm max block size is 16."),
              std::string::npos);
    EXPECT_NE(log_text().find("WIDEX can not be used, corresponding algorithm max extend size is 4."),
              std::string::npos);
}

// A wrong key makes the cycle fail only where the key matters: AES needs 16 bytes.
TEST_F(StoreCheck, CycleFailures)
{
    EXPECT_EQ(cyt_check_block_algrorithm(nullptr, kKey, 8, 5001, 4096, 0), CYT_ERR_CIPHER_UNUSABLE);
    *free_rc_ = -1;
    EXPECT_EQ(cyt_check_block_algrorithm(nullptr, kKey, 16, 5013, 4096, 0), CYT_ERR_FREE_KEY);
    *free_rc_ = 0;
    EXPECT_EQ(cyt_check_block_algrorithm(nullptr, kKey, 16, 5013, 4096, 0), 0);
}

TEST_F(StoreCheck, ExternalLimits)
{
    EXPECT_EQ(cyt_check_external_encryption_algrorithm(nullptr, cyt_find_cipher_by_id(5001)), 0);
    EXPECT_EQ(cyt_check_external_encryption_algrorithm(nullptr, cyt_find_cipher_by_id(5003)), 0);  // 16 -> 32
    EXPECT_EQ(cyt_check_external_encryption_algrorithm(nullptr, cyt_find_cipher_by_id(5021)),       // 16 -> 64
              CYT_ERR_EXT_EXTEND);
    EXPECT_EQ(cyt_check_external_encryption_algrorithm(nullptr, cyt_find_cipher_by_id(5019)),       // block 32
              CYT_ERR_EXT_EXTEND);
    EXPECT_EQ(cyt_check_external_encryption_algrorithm(nullptr, cyt_find_cipher_by_id(5017)), 0);  // 16 -> 24
    EXPECT_EQ(cyt_check_external_encryption_algrorithm(nullptr, cyt_find_cipher_by_id(5022)),       // 16 -> 64
              CYT_ERR_EXT_EXTEND);
    EXPECT_EQ(cyt_check_external_encryption_algrorithm(nullptr, cyt_find_cipher_by_id(5002)), 0);  // a digest

    cyt_cipher h = {};
    h.type = CYT_TYPE_HASH;
    h.name = "H";
    h.key_size = 64;
    EXPECT_EQ(cyt_check_external_hash_algrorithm(nullptr, &h), 0);
    h.key_size = 65;
    EXPECT_EQ(cyt_check_external_hash_algrorithm(nullptr, &h), CYT_ERR_EXT_HASH);
    EXPECT_EQ(cyt_check_external_hash_algrorithm(nullptr, cyt_find_cipher_by_id(5002)), 0);
}

TEST_F(StoreCheck, EncryptCard)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint8_t empty[1] = {0};
    cyt_check_encrypt_card(nullptr, empty, 0, 5002, 4096); // empty key: nothing checked
    cyt_check_encrypt_card(nullptr, nullptr, 0, 5002, 4096);
    cyt_check_encrypt_card(nullptr, kKey + 1, 15, 5019, 0); // passes, returns
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            cyt_check_encrypt_card(nullptr, kKey + 1, 15, 5002, 4096);
        },
        testing::KilledBySignal(SIGABRT), "");
}

// The built-in cases run their cycle through the encryption unit and libcrypto.
class StoreCheckBuiltin : public testing::Test {
protected:
    void SetUp() override
    {
        cryptotest::reset_module();
        RVI_NEED_LIBCRYPTO();
        ASSERT_EQ(cyt_sys_init(nullptr), 0);
    }
    void TearDown() override { cryptotest::reset_module(); }
};

TEST_F(StoreCheckBuiltin, CatalogueCases)
{
    EXPECT_EQ(cyt_check_block_algrorithm(nullptr, kKey, 16, 514, 4096, 0), 0);
    EXPECT_EQ(cyt_check_block_algrorithm(nullptr, kKey, 16, 514, 4096, 1), CYT_ERR_MUST_NOPAD);
    EXPECT_EQ(cyt_check_block_algrorithm(nullptr, kKey, 16, 516, 0, 0), 0);
    EXPECT_EQ(cyt_check_block_algrorithm(nullptr, kKey, 16, 544, 0, 0), 0);
    EXPECT_EQ(cyt_check_block_algrorithm(nullptr, kKey, 16, 4352, 0, 0), CYT_ERR_INVALID_CIPHER);
}

} // namespace

}  // namespace rvi_t_store_check_test
