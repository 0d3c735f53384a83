// The libcrypto binding and the module's life cycle, against the machine's real libcrypto;
// a seam hides the library or single entry points, or adds stand-ins for entry points that
// only older generations have.
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"

#include "crypto_host.h"
#include "errlog/elog_host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rvi_t_lib_test { // own names: the test programs are unity builds

namespace {

using cryptotest::fn_addr;
using cryptotest::hide;
using cryptotest::Module;

// Reads two digits at a time, so "0102" gives {1, 2}. A last digit without a partner is dropped,
// and the empty string gives an empty vector. A character that is no hex digit at the start of a
// pair makes stoi throw.
std::vector<uint8_t> hex(const char* s)
{
    std::vector<uint8_t> out;
    // s[i + 1] is read only when s[i] is not the terminator, so the loop stays inside the string
    // for odd lengths too.
    for (size_t i = 0; s[i] != 0 && s[i + 1] != 0; i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(s + i, 2), nullptr, 16)));
    return out;
}

TEST_F(Module, LoadsTheRealLibrary)
{
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(g_cyt_inited, 1u);
    EXPECT_EQ(cyt_get_ssl_lib(), &cyt_lib);
    EXPECT_NE(cyt_lib.handle, nullptr);
    EXPECT_EQ(cyt_lib.load_error, 0);
    EXPECT_EQ(cyt_get_enc_type(), CYT_ENC_TYPE_EVP);

    // Names that became macros are resolved through their newer exported names.
    ASSERT_NE(cyt_lib.EVP_CIPHER_block_size, nullptr);
    EXPECT_NE(cyt_lib.EVP_PKEY_id, nullptr);
    EXPECT_EQ(cyt_lib.EVP_CIPHER_block_size(cyt_lib.EVP_des_ede3_cbc()), 8);
    EXPECT_EQ(cyt_lib.EVP_CIPHER_block_size(cyt_lib.EVP_aes_256_cbc()), 16);
    EXPECT_EQ(cyt_lib.EVP_CIPHER_block_size(cyt_lib.EVP_sm4_cbc()), 16);

    // Single DES and RC4 run through EVP: the legacy provider was loaded.
    EXPECT_EQ(cyt_lib.evp_legacy, 1);
    EXPECT_NE(cyt_lib.prov_legacy, nullptr);

    // This generation locks internally: no call-backs, no lock array.
    EXPECT_EQ(cyt_lib.CRYPTO_num_locks, nullptr);
    EXPECT_EQ(cyt_rand_mutex_arr, nullptr);
}

// The table's entry points are called through the declared parameter lists: known answers of
// the low-level and EVP calls, and the EVP forms of DES-CFB and RC4 agree with the low-level
// primitives.
TEST_F(Module, EntryPointsGiveKnownAnswers)
{
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    const cyt_ssl_lib& L = cyt_lib;

    // Raw storage for the library's own context structure. 256 bytes are more than a SHA-256
    // context takes, and the uint64_t elements give it the alignment it needs.
    uint64_t sha_ctx[32];
    uint8_t md[64];
    ASSERT_EQ(L.SHA256_Init(sha_ctx), 1);
    L.SHA256_Update(sha_ctx, "abc", 3);
    L.SHA256_Final(md, sha_ctx);
    EXPECT_EQ(std::vector<uint8_t>(md, md + 32),
              hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    // Unlike the low-level context above, this one is allocated by the library and has to go back
    // through EVP_MD_CTX_free. The digest length comes back in mlen, 32 for SM3.
    cyt_ossl_evp_md_ctx* mctx = L.EVP_MD_CTX_new();
    unsigned int mlen = 0;
    ASSERT_EQ(L.EVP_DigestInit_ex(mctx, L.EVP_sm3(), nullptr), 1);
    L.EVP_DigestUpdate(mctx, "abc", 3);
    ASSERT_EQ(L.EVP_DigestFinal_ex(mctx, md, &mlen), 1);
    L.EVP_MD_CTX_free(mctx);
    EXPECT_EQ(std::vector<uint8_t>(md, md + mlen),
              hex("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"));

    // AES-128 and SM4 single blocks.
    auto aes_key = hex("009e604a6e419cd6a010ed980eea3d8a");
    auto aes_pt = hex("00112233445566778899aabbccddeeff");
    uint64_t aes_sched[32];
    uint8_t block[16];
    // This call reports success with 0, where the digest and EVP calls report it with 1.
    ASSERT_EQ(L.AES_set_encrypt_key(aes_key.data(), 128, aes_sched), 0);
    // The last argument selects the direction: 1 encrypts, and so it does for DES_ecb_encrypt
    // below.
    L.AES_ecb_encrypt(aes_pt.data(), block, aes_sched, 1);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 16), hex("69c4e0d86a7b0430d8cdb78070b4c55a"));

    // Encrypts one message in a fresh context and returns exactly the bytes produced, n1 from the
    // update plus n2 from the final call. The 32 spare bytes leave room for a padding block. The
    // checks are EXPECT_ because an ASSERT_ returns without a value, which a lambda returning a
    // vector cannot do; a failed check therefore still reaches the free call.
    auto evp_one = [&](const cyt_ossl_evp_cipher* c, const std::vector<uint8_t>& key, const uint8_t* iv,
                       const std::vector<uint8_t>& in, int pad) {
        cyt_ossl_evp_cipher_ctx* ctx = L.EVP_CIPHER_CTX_new();
        std::vector<uint8_t> out(in.size() + 32);
        int n1 = 0, n2 = 0;
        EXPECT_EQ(L.EVP_EncryptInit_ex(ctx, c, nullptr, key.data(), iv), 1);
        EXPECT_EQ(L.EVP_CIPHER_CTX_set_padding(ctx, pad), 1);
        EXPECT_EQ(L.EVP_EncryptUpdate(ctx, out.data(), &n1, in.data(), static_cast<int>(in.size())), 1);
        EXPECT_EQ(L.EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2), 1);
        L.EVP_CIPHER_CTX_free(ctx);
        out.resize(static_cast<size_t>(n1 + n2));
        return out;
    };
    // Padding is off because the input is one whole block: with padding on, ECB would append a
    // second block and return 32 bytes instead of the 16 compared here.
    EXPECT_EQ(evp_one(L.EVP_aes_128_ecb(), aes_key, nullptr, aes_pt, 0),
              hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    // The same 16 bytes serve as key and as plaintext.
    auto sm4 = hex("0123456789abcdeffedcba9876543210");
    EXPECT_EQ(evp_one(L.EVP_sm4_ecb(), sm4, nullptr, sm4, 0), hex("681edf34d206965e86b3e94f536e4246"));

    // DES-CFB (the login cipher) through EVP equals full-block CFB over DES_ecb_encrypt.
    auto des_key = hex("133457799bbcdff1");
    auto iv = hex("0102030405060708");
    // Ten bytes are one full DES block plus two, so the reference loop below has to refill its key
    // stream once, at i = 8.
    std::vector<uint8_t> text = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd', '!', '?'};
    // 16 rounds of 8 bytes: the 128 bytes of a DES key schedule.
    uint64_t des_sched[16];
    L.DES_set_key_unchecked(des_key.data(), des_sched);
    std::vector<uint8_t> want(text.size());
    uint8_t reg[8], ks[8];
    memcpy(reg, iv.data(), 8);
    // At i = 0 and i = 8 the register is encrypted and overwritten with the key stream. Each step
    // then uses one key stream byte and puts the ciphertext byte in its place, so after eight
    // steps the register holds the whole previous ciphertext block, which is the input CFB needs
    // for the next encryption.
    for (size_t i = 0; i < text.size(); i++) {
        if (i % 8 == 0) {
            L.DES_ecb_encrypt(reg, ks, des_sched, 1);
            memcpy(reg, ks, 8);
        }
        want[i] = text[i] ^ reg[i % 8];
        reg[i % 8] = want[i];
    }
    // Padding is on here without effect: CFB works as a stream, so ten bytes in give ten bytes
    // out.
    EXPECT_EQ(evp_one(L.EVP_des_cfb64(), des_key, iv.data(), text, 1), want);

    // RC4 through EVP equals the low-level stream.
    auto rc4_key = hex("0102030405060708090a0b0c0d0e0f10");
    // CYT_KEY_SET_SIZE is a size in bytes, hence the division by the 8 bytes of each element.
    uint64_t rc4_state[CYT_KEY_SET_SIZE / 8];
    L.RC4_set_key(rc4_state, 16, rc4_key.data());
    std::vector<uint8_t> rc4_want(text.size());
    L.RC4(rc4_state, text.size(), text.data(), rc4_want.data());
    EXPECT_EQ(evp_one(L.EVP_rc4(), rc4_key, nullptr, text, 1), rc4_want);
}

TEST_F(Module, MissingLibraryFailsAndTheNextStartTriesAgain)
{
    // Static because a lambda without captures can reach no ordinary local variable. It is set to
    // 0 separately, since a static keeps its value when the test is repeated in the same process.
    static int opens = 0;
    opens = 0;
    rvi::crypto::set_lib_open_for_test([]() -> void* {
        opens++;
        return nullptr;
    });
    // Only the address is passed on, as a non-null environment.
    int ctx = 0;
    EXPECT_EQ(cyt_sys_init(&ctx), CYT_ERR_NO_LIB);
    EXPECT_EQ(cyt_lib.load_error, CYT_ERR_NO_LIB);
    EXPECT_EQ(cyt_lib.handle, nullptr);
    EXPECT_EQ(cyt_lib.RAND_bytes, nullptr);
    EXPECT_EQ(g_cyt_inited, 0u);
    // The failure is not remembered: the second start calls the opener again, which brings opens
    // to 2, and the count of starts stays at 0.
    EXPECT_EQ(cyt_sys_init(nullptr), CYT_ERR_NO_LIB);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(g_cyt_inited, 0u);
    // Nothing to undo: a stop of an unstarted module does nothing harmful.
    cyt_sys_destroy(nullptr);
    EXPECT_EQ(g_cyt_inited, 0u);

    // Null takes the replacement opener away, and the next start finds the real library.
    rvi::crypto::set_lib_open_for_test(nullptr);
    EXPECT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(g_cyt_inited, 1u);
    EXPECT_EQ(cyt_lib.load_error, 0);
    EXPECT_NE(cyt_lib.RAND_bytes, nullptr);
}

TEST_F(Module, TwoStartsAndOneStopKeepTheLibrary)
{
    int ctx = 0;
    ASSERT_EQ(cyt_sys_init(&ctx), 0);
    void* handle = cyt_lib.handle;
    ASSERT_NE(global_cyt_cache, nullptr);
    // The second start only raises the count from 1 to 2. The handle is compared with the first
    // one to show that nothing was opened anew.
    ASSERT_EQ(cyt_sys_init(&ctx), 0);
    EXPECT_EQ(g_cyt_inited, 2u);
    EXPECT_EQ(cyt_lib.handle, handle); // loaded once

    // The first stop takes the count from 2 to 1 and must leave the handle, the entry points and
    // the cache alone; the second reaches 0 and clears all of them.
    cyt_sys_destroy(&ctx);
    EXPECT_EQ(g_cyt_inited, 1u);
    EXPECT_EQ(cyt_lib.handle, handle);
    EXPECT_NE(cyt_lib.EVP_sm3, nullptr);
    EXPECT_NE(global_cyt_cache, nullptr);

    cyt_sys_destroy(&ctx);
    EXPECT_EQ(g_cyt_inited, 0u);
    EXPECT_EQ(cyt_lib.handle, nullptr);
    EXPECT_EQ(cyt_lib.EVP_sm3, nullptr);
    EXPECT_EQ(cyt_lib.prov_legacy, nullptr);
    EXPECT_EQ(global_cyt_cache, nullptr);

    cyt_sys_destroy(&ctx); // one stop too many
    EXPECT_EQ(g_cyt_inited, 0u);

    // Started again after a full stop, the library comes back with its legacy ciphers.
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_lib.evp_legacy, 1);
    EXPECT_EQ(global_cyt_cache, nullptr); // no environment, no cache
}

// One row of the presence table: the entry points to hide, the result expected from the start, and
// the encryption type expected afterwards, which is checked for refused starts as well.
struct PresenceCase {
    std::vector<const char*> hidden;
    int32_t rc;
    int32_t enc_type;
};

TEST_F(Module, PresenceRules)
{
    // Three outcomes are covered. A missing required entry refuses the start. An optional group
    // may be absent as a whole but not in part: without all three SHA256 calls the start succeeds,
    // without SHA256_Final alone it fails. A gap in the EVP set, such as EVP_sm3, refuses nothing
    // but changes the type from 1 (EVP) to 0 (low level); EVP_rc4 is the exception noted in its
    // row.
    const PresenceCase cases[] = {
        {{}, 0, 1},
        {{"EVP_rc4"}, CYT_ERR_NO_FUNC, 1}, // refused although RC4 could run without EVP
        {{"DES_set_key_unchecked"}, CYT_ERR_NO_FUNC, 1},
        {{"RAND_bytes"}, CYT_ERR_NO_FUNC, 1},
        {{"X509_NAME_get_text_by_NID"}, CYT_ERR_NO_FUNC, 1},
        {{"SHA256_Final"}, CYT_ERR_NO_FUNC, 1},
        {{"SHA224_Final"}, CYT_ERR_NO_FUNC, 1}, // the first optional digest group
        {{"SHA256_Init", "SHA256_Update", "SHA256_Final"}, 0, 1},
        {{"SHA512_Update"}, CYT_ERR_NO_FUNC, 1},
        {{"RSA_set0_factors"}, CYT_ERR_NO_FUNC, 1},
        {{"RSA_get0_key", "RSA_set0_factors"}, 0, 1},
        {{"DH_get0_key"}, CYT_ERR_NO_FUNC, 1},
        {{"DH_set0_pqg", "DH_get0_key"}, 0, 1},
        {{"X509_get0_pubkey", "EVP_PKEY_get_id", "EVP_PKEY_get0_RSA", "i2d_RSAPublicKey"}, 0, 1},
        {{"EVP_sm3"}, 0, 0},
        {{"EVP_sha512_256"}, 0, 0},
        {{"EVP_des_ede3_ofb"}, 0, 0},
        {{"EVP_CIPHER_get_block_size"}, 0, 0}, // EVP is complete only through the newer name
    };
    for (const PresenceCase& c : cases) {
        std::string label;
        for (const char* h : c.hidden)
            label += std::string(h) + " ";
        SCOPED_TRACE(label);
        // Without the reset, the library loaded by the previous row would still be in place and
        // the start would only be counted, with no new look-up of the hidden names.
        cryptotest::reset_module();
        hide({});
        // The names have to be in the set before cyt_sys_init, because the look-up happens there.
        for (const char* h : c.hidden)
            cryptotest::g_hidden.insert(h);
        EXPECT_EQ(cyt_sys_init(nullptr), c.rc);
        EXPECT_EQ(cyt_get_enc_type(), c.enc_type);
        // A refused start must not leave a half-filled table: these two entry points are hidden in
        // none of the refused rows, yet both have to be null again.
        if (c.rc != 0) {
            EXPECT_EQ(cyt_lib.load_error, c.rc);
            EXPECT_EQ(cyt_lib.handle, nullptr);
            EXPECT_EQ(cyt_lib.DES_ecb_encrypt, nullptr);
            EXPECT_EQ(cyt_lib.EVP_sm3, nullptr);
            EXPECT_EQ(g_cyt_inited, 0u);
        } else {
            EXPECT_NE(cyt_lib.handle, nullptr);
            // The type doubles as the expected flag, since both are 1 with EVP and 0 without.
            EXPECT_EQ(cyt_lib.evp_legacy, c.enc_type); // only with EVP in use
        }
    }
}

// Its presence is what counts: finding this name makes the module treat the library as one with
// SM2 support. The address also lets the test see that the table holds this very function.
int fake_alias_type(cyt_ossl_evp_pkey*, int)
{
    return 1;
}

TEST_F(Module, Sm2LibraryNeedsEveryEcEntry)
{
    cryptotest::g_extra["EVP_PKEY_set_alias_type"] = fn_addr(fake_alias_type);
    hide({});
    EXPECT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(rvi::crypto::loaded_entries().EVP_PKEY_set_alias_type, &fake_alias_type);
    cryptotest::reset_module();

    for (const char* missing : {"EC_KEY_new", "EC_KEY_free", "PEM_read_bio_PUBKEY"}) { // first, inner, last
        cryptotest::g_extra["EVP_PKEY_set_alias_type"] = fn_addr(fake_alias_type);
        hide({missing});
        EXPECT_EQ(cyt_sys_init(nullptr), CYT_ERR_NO_FUNC) << missing;
        cryptotest::reset_module();
    }

    hide({"EC_KEY_free"}); // without SM2 support the EC entries are not needed
    EXPECT_EQ(cyt_sys_init(nullptr), 0);
}

TEST_F(Module, WithoutProvidersDesAndRc4TakeTheLowLevelPath)
{
    // Hiding this one provider call is enough to do without the legacy provider. The type remains
    // EVP, so evp_legacy alone tells that DES and RC4 cannot go that way.
    hide({"OSSL_PROVIDER_try_load"});
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_get_enc_type(), CYT_ENC_TYPE_EVP);
    EXPECT_EQ(cyt_lib.evp_legacy, 0);
    EXPECT_EQ(cyt_lib.prov_legacy, nullptr);
    // The low-level calls still serve single DES.
    uint64_t sched[16];
    // in and out start out equal, all zero, so the difference checked at the end shows that the
    // call really wrote a block.
    uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8}, in[8] = {0}, out[8] = {0};
    cyt_lib.DES_set_key_unchecked(key, sched);
    cyt_lib.DES_ecb_encrypt(in, out, sched, 1);
    EXPECT_NE(memcmp(in, out, 8), 0);
}

// The legacy provider keeps the fall-back to the default provider: after the module's stop
// (which unloads the legacy provider) the process still has its default algorithms.
TEST_F(Module, DefaultAlgorithmsOutliveTheStop)
{
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    ASSERT_NE(cyt_lib.prov_legacy, nullptr);
    // A reference of the test's own, taken before the stop. It keeps the library mapped once the
    // module has closed its handle, so that the process-wide provider state can still be examined.
    void* h = dlopen("libcrypto.so.3", RTLD_NOW);
    ASSERT_NE(h, nullptr);
    cyt_sys_destroy(nullptr);
    ASSERT_EQ(cyt_lib.handle, nullptr);
    // The functions are looked up through the test's handle, because the stop has cleared the
    // module's table.
    auto new_ctx = reinterpret_cast<cyt_ossl_evp_cipher_ctx* (*)()>(dlsym(h, "EVP_CIPHER_CTX_new"));
    auto free_ctx = reinterpret_cast<void (*)(cyt_ossl_evp_cipher_ctx*)>(dlsym(h, "EVP_CIPHER_CTX_free"));
    auto aes = reinterpret_cast<const cyt_ossl_evp_cipher* (*)()>(dlsym(h, "EVP_aes_256_cbc"));
    auto des = reinterpret_cast<const cyt_ossl_evp_cipher* (*)()>(dlsym(h, "EVP_des_ecb"));
    auto init =
        reinterpret_cast<int (*)(cyt_ossl_evp_cipher_ctx*, const cyt_ossl_evp_cipher*, cyt_ossl_engine*,
                                 const uint8_t*, const uint8_t*)>(dlsym(h, "EVP_EncryptInit_ex"));
    auto clear = reinterpret_cast<void (*)()>(dlsym(h, "ERR_clear_error"));
    ASSERT_TRUE(new_ctx && free_ctx && aes && des && init && clear);
    uint8_t key[32] = {0};
    cyt_ossl_evp_cipher_ctx* ctx = new_ctx();
    // The 32 zero bytes serve as the key and, with their first 16, as the IV. AES comes from the
    // default provider, so success here shows that it is still available.
    EXPECT_EQ(init(ctx, aes(), nullptr, key, key), 1);
    EXPECT_NE(init(ctx, des(), nullptr, key, key), 1); // the legacy provider is gone again
    // The refused DES start leaves entries in the library's error queue. They are removed so that
    // they do not turn up in a later test in this process.
    clear();
    free_ctx(ctx);
    dlclose(h);
}

// ---- the older generation's locking call-backs, through stand-in entry points ----

int g_set_locking_calls = 0;
cyt_ossl_locking_cb g_locking = nullptr;
cyt_ossl_threadid_cb g_threadid = nullptr;
cyt_ossl_id_cb g_id = nullptr;
unsigned long g_numeric = 0;
int g_rand_cleanups = 0;

// Four locks make 0 to 3 the valid numbers; the locking test uses 4 and -1 as the first values
// outside on either side.
int fake_num_locks()
{
    return 4;
}
// Counts removals as well as registrations: one start and one stop make two calls, the second with
// null.
void fake_set_locking(cyt_ossl_locking_cb f)
{
    g_set_locking_calls++;
    g_locking = f;
}
int fake_threadid_set_callback(cyt_ossl_threadid_cb f)
{
    g_threadid = f;
    return 1;
}
// The id object is ignored, which is why the test can call the registered call-back with null.
void fake_set_numeric(cyt_ossl_threadid*, unsigned long v)
{
    g_numeric = v;
}
void fake_set_id(cyt_ossl_id_cb f)
{
    g_id = f;
}
void fake_rand_cleanup()
{
    g_rand_cleanups++;
}

// Presents the real library as an older one that leaves locking to its user. SetUp registers the
// lock count, the locking call and the clean-up call, but no thread-id call: each test adds the
// ones it wants, and has to do so before cyt_sys_init looks them up.
class OldGeneration : public Module {
  protected:
    void SetUp() override
    {
        Module::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here
        // before going on.
        if (IsSkipped())
            return;
        g_set_locking_calls = 0;
        g_locking = nullptr;
        g_threadid = nullptr;
        g_id = nullptr;
        g_numeric = 0;
        g_rand_cleanups = 0;
        auto& x = cryptotest::g_extra;
        x["CRYPTO_num_locks"] = fn_addr(fake_num_locks);
        x["CRYPTO_set_locking_callback"] = fn_addr(fake_set_locking);
        x["RAND_cleanup"] = fn_addr(fake_rand_cleanup);
    }

    // Tells whether lock n is held by trying to take it, and gives it back at once if that worked,
    // so the check leaves the state unchanged. The array must exist and n must be 0 to 3. The test
    // holds the lock in this same thread, so the answer depends on the mutex not being recursive.
    static bool locked(int n)
    {
        pthread_mutex_t* m = &cyt_rand_mutex_arr[n].mutex;
        if (pthread_mutex_trylock(m) != 0)
            return true;
        pthread_mutex_unlock(m);
        return false;
    }
};

// Offers both ways of reporting thread ids at once, to show which one the module picks, then
// drives the registered call-backs the way the library would.
TEST_F(OldGeneration, LocksAndThreadIdsThroughTheThreadIdCall)
{
    cryptotest::g_extra["CRYPTO_THREADID_set_callback"] = fn_addr(fake_threadid_set_callback);
    cryptotest::g_extra["CRYPTO_THREADID_set_numeric"] = fn_addr(fake_set_numeric);
    cryptotest::g_extra["CRYPTO_set_id_callback"] = fn_addr(fake_set_id);
    hide({});
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    ASSERT_NE(cyt_rand_mutex_arr, nullptr);
    EXPECT_EQ(g_locking, &cyt_set_locking_fun_callback);
    EXPECT_EQ(g_threadid, &cyt_threadid_fun_callback);
    EXPECT_EQ(g_id, nullptr); // the newer thread-id call is preferred

    g_locking(1 | 8, 2, __FILE__, __LINE__); // lock, write
    EXPECT_TRUE(locked(2));
    EXPECT_FALSE(locked(1));
    g_locking(2 | 8, 2, __FILE__, __LINE__); // unlock
    EXPECT_FALSE(locked(2));
    g_locking(1, 4, __FILE__, __LINE__); // out of range: ignored
    g_locking(1, -1, __FILE__, __LINE__);

    g_threadid(nullptr);
    EXPECT_EQ(g_numeric, static_cast<unsigned long>(syscall(SYS_gettid)));

    cyt_sys_destroy(nullptr);
    EXPECT_EQ(cyt_rand_mutex_arr, nullptr);
    EXPECT_EQ(g_set_locking_calls, 2);
    EXPECT_EQ(g_locking, nullptr);
    EXPECT_EQ(g_threadid, nullptr);
    EXPECT_EQ(g_rand_cleanups, 1);
}

TEST_F(OldGeneration, FallsBackToTheOlderIdCall)
{
    cryptotest::g_extra["CRYPTO_set_id_callback"] = fn_addr(fake_set_id);
    hide({});
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    ASSERT_NE(cyt_rand_mutex_arr, nullptr);
    // An ASSERT_, because the next line calls through this pointer.
    ASSERT_EQ(g_id, &cyt_threadid_fun_callback_deprecated);
    EXPECT_EQ(g_id(), static_cast<unsigned long>(syscall(SYS_gettid)));
    cyt_sys_destroy(nullptr);
    EXPECT_EQ(g_id, nullptr);
    EXPECT_EQ(cyt_rand_mutex_arr, nullptr);
}

// The lock count and the locking call are there, but nothing to report thread ids with. The start
// still succeeds; it just sets up no lock array and registers no call-back.
TEST_F(OldGeneration, NoThreadIdCallNoCallBacks)
{
    hide({});
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_rand_mutex_arr, nullptr);
    EXPECT_EQ(g_set_locking_calls, 0);
}

// ---- random numbers ----

TEST_F(Module, RandomBytes)
{
    uint8_t buf[32];
    // The fill pattern makes any unwanted write to the first byte visible in the checks below.
    memset(buf, 0xAB, sizeof buf);
    EXPECT_EQ(cyt_rand_bytes(buf, 4), 0); // not loaded
    // The length is judged before the library: zero bytes succeed even while nothing is loaded,
    // where the four bytes above fail.
    EXPECT_EQ(cyt_rand_bytes(buf, 0), 1); // nothing asked: success, nothing written
    EXPECT_EQ(buf[0], 0xAB);
    cyt_rand_seed(buf, 4); // harmless while unloaded

    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    // A negative length counts as nothing asked, just like zero.
    EXPECT_EQ(cyt_rand_bytes(buf, -5), 1);
    EXPECT_EQ(buf[0], 0xAB);
    uint8_t a[32] = {0}, b[32] = {0};
    EXPECT_EQ(cyt_rand_bytes(a, 32), 1);
    EXPECT_EQ(cyt_rand_bytes(b, 32), 1);
    // Two independent draws of 32 bytes are equal with a chance of 1 in 2^256, so a match means
    // the generator did not do its work.
    EXPECT_NE(memcmp(a, b, 32), 0);
    // Mixing in more seed material must not disturb the generator; the draw after it has to
    // succeed as before.
    cyt_rand_add(a, 32, 8.0);
    cyt_rand_seed(b, 32);
    EXPECT_EQ(cyt_rand_bytes(a, 32), 1);
}

// ---- default hash of user passwords ----

TEST_F(Module, DefaultPasswordHashFollowsTheLibrary)
{
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id(nullptr, 0), -1); // nothing loaded
    // A non-zero id is handed back as it is, loaded or not. Only 0 asks for the default, which
    // depends on the digests found in the library.
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id(nullptr, 4352), 4352);
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id(nullptr, 0), 2560);
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id("", 0), 2560);
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id(nullptr, 2304), 2304);
    cryptotest::reset_module();

    // Each digest is hidden with all three of its calls, because a group with only some of them
    // would refuse the start. The default steps down with what is left: 2560 with everything
    // present, 2432 without SHA512, 2304 without SHA512 and SHA384.
    hide({"SHA512_Init", "SHA512_Update", "SHA512_Final", "SHA384_Init", "SHA384_Update", "SHA384_Final"});
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id(nullptr, 0), 2304);
    cryptotest::reset_module();

    hide({"SHA512_Init", "SHA512_Update", "SHA512_Final"});
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id(nullptr, 0), 2432);
}

// ---- the event-log lines of loading ----

class ModuleLog : public elogtest::HostLog {
  protected:
    // The log is set up before the module is reset and taken down after it, so it is there for
    // whatever the reset may write.
    void SetUp() override
    {
        HostLog::SetUp();
        cryptotest::reset_module();
    }
    void TearDown() override
    {
        cryptotest::reset_module();
        HostLog::TearDown();
    }
    // Reads the file anew on each call, so it has to be called after the step whose lines are
    // wanted.
    static std::string log_text() { return elogtest::read_file(log_file()); }
};

TEST_F(ModuleLog, IncompleteEvpFallsToTheLowLevelPath)
{
    // This fixture does not derive from Module, so a test that needs the real library has to say
    // so itself. MissingLibraryIsReported does without, since its opener fails anyway.
    RVI_NEED_LIBCRYPTO();
    hide({"EVP_sm3"});
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_get_enc_type(), CYT_ENC_TYPE_LOW);
    EXPECT_EQ(cyt_lib.evp_legacy, 0);
    std::string log = log_text();
    // The header is part of the search text, so the level of the line is checked together with its
    // wording.
    EXPECT_NE(log.find(elogtest::header("WARNING") + "No EVP, ENC_TYPE set to 0"), std::string::npos) << log;
}

TEST_F(ModuleLog, TypeZeroChosenByTheHostIsNotReported)
{
    RVI_NEED_LIBCRYPTO();
    // Has to come before the start, which settles the type. The hidden name is the same as in the
    // test above, so the host's choice is the only difference between a warning and none.
    cyt_set_enc_type(CYT_ENC_TYPE_LOW);
    hide({"EVP_sm3"});
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(cyt_get_enc_type(), CYT_ENC_TYPE_LOW);
    EXPECT_EQ(log_text().find("No EVP"), std::string::npos);
}

TEST_F(ModuleLog, MissingLibraryIsReported)
{
    // A dlopen that really fails, unlike an opener that merely returns null, also leaves an error
    // text for dlerror.
    rvi::crypto::set_lib_open_for_test(
        []() -> void* { return dlopen("/nonexistent/libcrypto.so", RTLD_NOW); });
    EXPECT_EQ(cyt_sys_init(nullptr), CYT_ERR_NO_LIB);
    EXPECT_NE(log_text().find("fail to load libcrypto.so"), std::string::npos);
}

TEST_F(ModuleLog, InvalidAuthHashNameIsIgnored)
{
    RVI_NEED_LIBCRYPTO();
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    // A rejected name acts as if none had been given, and the second argument decides: 0 leads to
    // the library's default, 4608 comes back unchanged.
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id("SHA256", 0), 2560); // a hash, but not for passwords
    EXPECT_EQ(cyt_get_user_pwd_def_hash_id("NO_SUCH", 4608), 4608);
    std::string log = log_text();
    size_t first = log.find("Invalid AUTH_ENCRYPT_NAME, ignore it.");
    ASSERT_NE(first, std::string::npos);
    // Searching on from first + 1 finds the second line, so each of the two calls has written its
    // own.
    EXPECT_NE(log.find("Invalid AUTH_ENCRYPT_NAME, ignore it.", first + 1), std::string::npos);
}

// ---- "./lib/libcrypto.so" below the working directory ----

TEST(LocalLibraryRules, TrustRules)
{
    // The structure is filled in by hand, so no file is needed. Accepted is a regular file that
    // belongs to root or to the effective user and that neither group nor others may write: 0664
    // fails for the group bit, 0646 for the bit of the others.
    struct stat st = {};
    st.st_mode = S_IFREG | 0644;
    st.st_uid = 0;
    EXPECT_TRUE(rvi::crypto::local_lib_trusted(st));
    st.st_uid = geteuid();
    st.st_mode = S_IFREG | 0700;
    EXPECT_TRUE(rvi::crypto::local_lib_trusted(st));
    st.st_mode = S_IFREG | 0664;
    EXPECT_FALSE(rvi::crypto::local_lib_trusted(st));
    st.st_mode = S_IFREG | 0646;
    EXPECT_FALSE(rvi::crypto::local_lib_trusted(st));
    st.st_mode = S_IFDIR | 0755;
    EXPECT_FALSE(rvi::crypto::local_lib_trusted(st));
    st.st_mode = S_IFREG | 0644;
    // Has to be neither root nor the current user. As root any non-zero id will do, otherwise the
    // next higher one is taken.
    st.st_uid = geteuid() == 0 ? 4242 : geteuid() + 1; // someone else
    EXPECT_FALSE(rvi::crypto::local_lib_trusted(st));
}

// Gives each test a temporary working directory with an empty "lib" in it, because the module
// looks for the local copy relative to the working directory.
class LocalLibrary : public Module {
  protected:
    void SetUp() override
    {
        Module::SetUp();
        if (IsSkipped())
            return;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        // Stored before the change of directory; TearDown takes an empty value as a sign that
        // SetUp did not get this far.
        old_cwd_ = cwd;
        std::string tmpl = testing::TempDir() + "rvi_cyt_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer that
        // ends in a null byte.
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        root_ = buf.data();
        ASSERT_EQ(mkdir((root_ + "/lib").c_str(), 0755), 0);
        ASSERT_EQ(chdir(root_.c_str()), 0);
    }
    void TearDown() override
    {
        // The base fixture goes first, then the old working directory is restored, and only then
        // is the tree removed. Otherwise the process would be left in a deleted directory, where
        // relative paths no longer work.
        Module::TearDown();
        if (!old_cwd_.empty()) {
            EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
        }
        // With the error code a failed removal does not throw. After a skipped SetUp root_ is
        // empty and nothing is removed.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // A copy of the machine's libcrypto as ./lib/libcrypto.so with the given mode.
    bool place_copy(mode_t mode)
    {
        // RTLD_NOLOAD only finds a library that is already in the process; the second call loads
        // it if need be. Either one adds a reference, which the dlclose below gives back.
        void* sys = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
        if (sys == nullptr)
            sys = dlopen("libcrypto.so.3", RTLD_NOW);
        if (sys == nullptr)
            return false;
        Dl_info info;
        void* sym = dlsym(sys, "RAND_bytes");
        bool ok = sym != nullptr && dladdr(sym, &info) != 0 && info.dli_fname != nullptr;
        // Copied into a string before dlclose, because the name belongs to the loader and may go
        // away with the library.
        std::string src = ok ? info.dli_fname : "";
        dlclose(sys);
        if (!ok)
            return false;
        std::error_code ec;
        // Overwriting is allowed because WritableCopyIsSkipped places a copy several times in the
        // same directory.
        std::filesystem::copy_file(src, "lib/libcrypto.so", std::filesystem::copy_options::overwrite_existing,
                                   ec);
        // The mode is set explicitly, since chmod is not subject to the umask; 0666 arrives as
        // exactly 0666.
        return !ec && chmod("lib/libcrypto.so", mode) == 0;
    }

    // Asks the loader which file holds the RAND_bytes the module is using. Empty when nothing is
    // loaded or the loader does not know the address.
    static std::string loaded_from()
    {
        Dl_info info;
        const auto rand_bytes = rvi::crypto::loaded_entries().RAND_bytes;
        if (rand_bytes == nullptr || dladdr(fn_addr(rand_bytes), &info) == 0 ||
            info.dli_fname == nullptr)
            return "";
        return info.dli_fname;
    }

    std::string old_cwd_;
    std::string root_;
};

TEST_F(LocalLibrary, OwnedAndUnwritableCopyIsLoaded)
{
    ASSERT_TRUE(place_copy(0644));
    void* h = rvi::crypto::open_trusted_local_lib("./lib/libcrypto.so");
    EXPECT_NE(h, nullptr);
    if (h != nullptr)
        dlclose(h);
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    // A find from position 0 that returns 0 is a "starts with" test. The path shows that the copy
    // was loaded through an open file descriptor and not by its name.
    EXPECT_EQ(loaded_from().rfind("/proc/self/fd/", 0), 0u) << loaded_from();
}

TEST_F(LocalLibrary, WritableCopyIsSkipped)
{
    for (mode_t mode : {0664, 0646, 0666}) {
        // Prints the mode in decimal: 436 is 0664, 422 is 0646 and 438 is 0666.
        SCOPED_TRACE(mode);
        cryptotest::reset_module();
        ASSERT_TRUE(place_copy(mode));
        EXPECT_EQ(rvi::crypto::open_trusted_local_lib("./lib/libcrypto.so"), nullptr);
        ASSERT_EQ(cyt_sys_init(nullptr), 0); // the machine's library instead
        std::string from = loaded_from();
        // Rules out both ways the local copy could have come in: through a descriptor, or by a
        // path below the temporary directory.
        EXPECT_EQ(from.find("/proc/self/fd/"), std::string::npos) << from;
        EXPECT_EQ(from.find(root_), std::string::npos) << from;
    }
}

TEST_F(LocalLibrary, CopyOwnedBySomeoneElseIsSkipped)
{
    // Mode 0644 passes the permission rule, so the owner is the only ground left for skipping the
    // copy.
    ASSERT_TRUE(place_copy(0644));
    // Giving a file away normally takes root's rights, so the test is skipped where that fails. It
    // is also skipped when the process itself runs as 4242, because the file would then still be
    // its own.
    if (chown("lib/libcrypto.so", 4242, 4242) != 0)
        GTEST_SKIP() << "cannot hand the file to another user here";
    if (geteuid() == 4242)
        GTEST_SKIP();
    EXPECT_EQ(rvi::crypto::open_trusted_local_lib("./lib/libcrypto.so"), nullptr);
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(loaded_from().find("/proc/self/fd/"), std::string::npos);
}

// Under ZV_HOME the library is looked for in "bin/lib/"; a skipped local copy does not
// stop that search.
TEST_F(LocalLibrary, ZvHomeLibraryIsTheSecondChoice)
{
    ASSERT_TRUE(place_copy(0666)); // skipped
    ASSERT_EQ(mkdir((root_ + "/home").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/home/bin").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((root_ + "/home/bin/lib").c_str(), 0755), 0);
    std::error_code ec;
    std::filesystem::copy_file("lib/libcrypto.so", "home/bin/lib/libcrypto.so", ec);
    ASSERT_FALSE(ec);
    const char* old = getenv("ZV_HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old != nullptr ? old : "";
    ASSERT_EQ(setenv("ZV_HOME", (root_ + "/home").c_str(), 1), 0);
    // Result and path are only stored here and checked after ZV_HOME is restored: a failing
    // ASSERT_ returns at once and would leave the changed variable to later tests.
    int rc = cyt_sys_init(nullptr);
    std::string from = loaded_from();
    if (old != nullptr)
        setenv("ZV_HOME", saved.c_str(), 1);
    else
        unsetenv("ZV_HOME");
    ASSERT_EQ(rc, 0);
    // The whole path is compared: this copy is opened by its name, not through a descriptor as the
    // one in "./lib" is.
    EXPECT_EQ(from, root_ + "/home/bin/lib/libcrypto.so");
}

TEST_F(LocalLibrary, NoFileNoDirectory)
{
    EXPECT_EQ(rvi::crypto::open_trusted_local_lib("./lib/libcrypto.so"), nullptr);
    EXPECT_EQ(rvi::crypto::open_trusted_local_lib("./lib"), nullptr); // a directory
    ASSERT_EQ(mkfifo("lib/libcrypto.so", 0600), 0);                   // no writer: must not block
    EXPECT_EQ(rvi::crypto::open_trusted_local_lib("./lib/libcrypto.so"), nullptr);
    // With a FIFO in the place of the library, the start passes over it and still succeeds.
    EXPECT_EQ(cyt_sys_init(nullptr), 0);
}

} // namespace

}  // namespace rvi_t_lib_test
