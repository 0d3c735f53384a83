// Keys of the column-encryption tests, made at test time with the process's libcrypto: an RSA
// master key whose private half lies in "./femks/<name>_rsa_private.pem" of a working directory
// of the test's own (entered for the test, the old one restored after it), and column keys
// wrapped under its public half with OAEP padding, as hexadecimal text starting with "0x".
#ifndef RVI_TESTS_STMT_FENC_KEYS_H
#define RVI_TESTS_STMT_FENC_KEYS_H

#include "crypto/cyt_lib.h"
#include "stmt/fenc.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fenctest {

constexpr uint32_t kAes256Cbc = 2050;
constexpr uint32_t kAes256Cfb = 2052;
constexpr uint32_t kSha256 = 2304;

inline bool have_libcrypto()
{
    return cyt_lib.handle != nullptr && cyt_lib.load_error == 0;
}

// An RSA key pair of bits bits (null when libcrypto refuses).
class RsaKey {
  public:
    explicit RsaKey(int bits)
    {
        cyt_ossl_bignum* e = cyt_lib.BN_new();
        rsa_ = cyt_lib.RSA_new();
        if (e == nullptr || rsa_ == nullptr || cyt_lib.BN_set_word(e, 65537) != 1 ||
            cyt_lib.RSA_generate_key_ex(rsa_, bits, e, nullptr) != 1) {
            if (rsa_ != nullptr)
                cyt_lib.RSA_free(rsa_);
            rsa_ = nullptr;
        }
        if (e != nullptr)
            cyt_lib.BN_free(e);
    }
    ~RsaKey()
    {
        if (rsa_ != nullptr)
            cyt_lib.RSA_free(rsa_);
    }
    RsaKey(const RsaKey&) = delete;
    RsaKey& operator=(const RsaKey&) = delete;
    bool ok() const { return rsa_ != nullptr; }
    // Writes the private key as PEM to path.
    bool write_private(const std::string& path) const
    {
        cyt_ossl_bio* bio = cyt_lib.BIO_new_file(path.c_str(), "w");
        if (bio == nullptr)
            return false;
        const bool ok = cyt_lib.PEM_write_bio_RSAPrivateKey(bio, rsa_, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        cyt_lib.BIO_free(bio);
        return ok;
    }
    // The key wrapped with OAEP padding.
    std::vector<uint8_t> wrap(const std::vector<uint8_t>& key) const
    {
        std::vector<uint8_t> out(static_cast<size_t>(cyt_lib.RSA_size(rsa_)));
        const int n = cyt_lib.RSA_public_encrypt(static_cast<int>(key.size()), key.data(), out.data(), rsa_,
                                                 RVI_FE_RSA_OAEP_PADDING);
        out.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return out;
    }
    std::string wrap_hex(const std::vector<uint8_t>& key) const { return hex(wrap(key)); }

    static std::string hex(const std::vector<uint8_t>& b)
    {
        static const char* d = "0123456789ABCDEF";
        std::string s = "0x";
        for (uint8_t c : b) {
            s.push_back(d[c >> 4]);
            s.push_back(d[c & 15]);
        }
        return s;
    }

  private:
    cyt_ossl_rsa* rsa_ = nullptr;
};

// An SM2 key pair made through the process's libcrypto (looked up by name there: the library's
// table holds only what the library calls); ok() false where libcrypto makes no SM2 keys.
class Sm2Key {
  public:
    Sm2Key()
    {
        using new_from_name_fn = cyt_ossl_evp_pkey_ctx* (*)(void*, const char*, const char*);
        using keygen_init_fn = int (*)(cyt_ossl_evp_pkey_ctx*);
        using keygen_fn = int (*)(cyt_ossl_evp_pkey_ctx*, cyt_ossl_evp_pkey**);
        auto new_from_name = reinterpret_cast<new_from_name_fn>(sym("EVP_PKEY_CTX_new_from_name"));
        auto keygen_init = reinterpret_cast<keygen_init_fn>(sym("EVP_PKEY_keygen_init"));
        auto keygen = reinterpret_cast<keygen_fn>(sym("EVP_PKEY_keygen"));
        if (new_from_name == nullptr || keygen_init == nullptr || keygen == nullptr)
            return;
        cyt_ossl_evp_pkey_ctx* ctx = new_from_name(nullptr, "SM2", nullptr);
        if (ctx == nullptr)
            return;
        if (keygen_init(ctx) != 1 || keygen(ctx, &pkey_) != 1)
            pkey_ = nullptr;
        cyt_lib.EVP_PKEY_CTX_free(ctx);
    }
    ~Sm2Key()
    {
        if (pkey_ != nullptr)
            cyt_lib.EVP_PKEY_free(pkey_);
    }
    Sm2Key(const Sm2Key&) = delete;
    Sm2Key& operator=(const Sm2Key&) = delete;
    bool ok() const { return pkey_ != nullptr; }
    bool write_private(const std::string& path) const
    {
        using write_fn = int (*)(cyt_ossl_bio*, cyt_ossl_evp_pkey*, const void*, const uint8_t*, int, cyt_ossl_pem_cb,
                                 void*);
        auto write = reinterpret_cast<write_fn>(sym("PEM_write_bio_PrivateKey"));
        cyt_ossl_bio* bio = write != nullptr ? cyt_lib.BIO_new_file(path.c_str(), "w") : nullptr;
        if (bio == nullptr)
            return false;
        const bool ok = write(bio, pkey_, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        cyt_lib.BIO_free(bio);
        return ok;
    }
    // The key encrypted under the public half (SM2 public-key encryption).
    std::vector<uint8_t> wrap(const std::vector<uint8_t>& key) const
    {
        cyt_ossl_evp_pkey_ctx* ctx = cyt_lib.EVP_PKEY_CTX_new(pkey_, nullptr);
        std::vector<uint8_t> out;
        size_t n = 0;
        if (ctx != nullptr && cyt_lib.EVP_PKEY_encrypt_init(ctx) == 1 &&
            cyt_lib.EVP_PKEY_encrypt(ctx, nullptr, &n, key.data(), key.size()) == 1) {
            out.resize(n);
            if (cyt_lib.EVP_PKEY_encrypt(ctx, out.data(), &n, key.data(), key.size()) == 1)
                out.resize(n);
            else
                out.clear();
        }
        if (ctx != nullptr)
            cyt_lib.EVP_PKEY_CTX_free(ctx);
        return out;
    }
    std::string wrap_hex(const std::vector<uint8_t>& key) const { return RsaKey::hex(wrap(key)); }

  private:
    static void* sym(const char* name) { return cyt_lib.handle != nullptr ? dlsym(cyt_lib.handle, name) : nullptr; }
    cyt_ossl_evp_pkey* pkey_ = nullptr;
};

// A column key of n bytes with a zero byte in its middle: a key read as a text would be cut.
inline std::vector<uint8_t> column_key(uint8_t seed, size_t n = 32)
{
    std::vector<uint8_t> k(n);
    for (size_t i = 0; i < n; ++i)
        k[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
    k[n / 2] = 0;
    return k;
}

// A working directory of the test's own with an empty "femks" below it; the caches start and
// end empty, since keys of one test must not serve the next.
class FencDir : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!have_libcrypto())
            GTEST_SKIP() << "libcrypto not loaded";
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_cwd_ = buf;
        std::string tmpl = (std::filesystem::temp_directory_path() / "rvi_fenc_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root_ = tmpl;
        ASSERT_EQ(mkdir((root_ + "/femks").c_str(), 0700), 0);
        ASSERT_EQ(chdir(root_.c_str()), 0);
        rvi_fenc_deinit();
    }
    void TearDown() override
    {
        rvi_fenc_deinit();
        if (!old_cwd_.empty()) {
            EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
        }
        if (!root_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(root_, ec);
        }
    }
    // The private key of master key name, in femks (or at the path given).
    void place(const RsaKey& k, const std::string& name)
    {
        ASSERT_TRUE(k.write_private("femks/" + name + "_rsa_private.pem"));
    }

    std::string old_cwd_;
    std::string root_;
};

} // namespace fenctest

#endif
