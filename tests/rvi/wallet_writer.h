// A test-only wallet writer over the real libcrypto: the file bytes a wallet tool would write,
// with knobs for the faults the reader must catch.  Used by the wallet tests and the fuzz target.
#ifndef RVI_TESTS_RVI_WALLET_WRITER_H
#define RVI_TESTS_RVI_WALLET_WRITER_H

#include "../support/le_bytes.h" // also built into a fuzz target, which has no tests/ on its path
#include "calc/date_rec.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_digest.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_rsa.h"
#include "rvi/mkstore.h"
#include "util/crc.h"

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

namespace wallettest {

struct Entry {
    std::string name, user, pwd;
};

struct Spec {
    int32_t version = 1;
    int32_t cipher = MKSTORE_DEF_CIPHER;
    int32_t digest = MKSTORE_DEF_DIGEST;
    int32_t code_page = 1;
    std::string wallet_pwd = "wallet pw 1";
    std::vector<Entry> entries;
    int32_t count_delta = 0;     // added to the stored credential count
    int32_t block_extra = 0;     // added to each protected password's length word (bytes appended)
    bool bad_pwd_digest = false; // the digest after each RSA block is wrong
    std::string trailer;         // bytes after the last credential
};

using Bytes = std::vector<uint8_t>;

using lebytes::a32;
using lebytes::atext;
inline constexpr auto& set32 = lebytes::put_u32;

// One 2048-bit key per process (generation takes a moment).
inline cyt_ossl_rsa* key()
{
    static cyt_ossl_rsa* k = [] {
        cyt_ossl_bignum* e = cyt_lib.BN_new();
        cyt_lib.BN_set_word(e, 65537);
        cyt_ossl_rsa* r = cyt_lib.RSA_new();
        if (cyt_lib.RSA_generate_key_ex(r, 2048, e, nullptr) != 1) {
            cyt_lib.RSA_free(r);
            r = nullptr;
        }
        cyt_lib.BN_free(e);
        return r;
    }();
    return k;
}

inline uint32_t digest_len(int32_t id)
{
    const cyt_cipher* c = cyt_find_cipher_by_id(static_cast<uint32_t>(id));
    return c == nullptr ? 20 : c->key_size;
}

// The plain body: wallet-password digest, RSA key blob, credentials.
inline Bytes plain_body(const Spec& s)
{
    Bytes b;
    const uint32_t d = digest_len(s.digest);
    uint8_t dg[64] = {0};
    cyt_hash_gen_digest(static_cast<uint32_t>(s.digest), reinterpret_cast<const uint8_t*>(s.wallet_pwd.data()),
                        static_cast<uint32_t>(s.wallet_pwd.size()), dg, sizeof dg);
    a32(b, d);
    b.insert(b.end(), dg, dg + d);
    uint8_t blob[4096];
    uint32_t blob_len = 0;
    if (cyt_rsa_write_private_key(key(), blob, sizeof blob, &blob_len) != 1)
        return Bytes();
    a32(b, blob_len);
    b.insert(b.end(), blob, blob + blob_len);
    a32(b, static_cast<uint32_t>(static_cast<int32_t>(s.entries.size()) + s.count_delta));
    for (const Entry& e : s.entries) {
        a32(b, 7); // record word
        atext(b, e.name);
        atext(b, e.user);
        std::string p = e.pwd;
        p.push_back('\0');
        uint8_t block[256];
        if (cyt_lib.RSA_public_encrypt(static_cast<int>(p.size()), reinterpret_cast<const uint8_t*>(p.data()), block,
                                       key(), 1) != 256)
            return Bytes();
        uint8_t pd[64] = {0};
        cyt_hash_gen_digest(static_cast<uint32_t>(s.digest), reinterpret_cast<const uint8_t*>(p.data()),
                            static_cast<uint32_t>(p.size()), pd, sizeof pd);
        if (s.bad_pwd_digest)
            pd[0] ^= 0x55;
        a32(b, 256 + d + static_cast<uint32_t>(s.block_extra));
        b.insert(b.end(), block, block + 256);
        b.insert(b.end(), pd, pd + d);
        b.insert(b.end(), static_cast<size_t>(s.block_extra), 0xEE);
    }
    b.insert(b.end(), s.trailer.begin(), s.trailer.end());
    return b;
}

// The whole file.
inline Bytes build(const Spec& s, Bytes plain = Bytes())
{
    if (plain.empty())
        plain = plain_body(s);
    if (plain.size() < 4)
        return Bytes();
    const uint32_t clear = 4 + (plain[0] | plain[1] << 8);
    Bytes file(MKSTORE_HEAD_LEN, 0);
    zvf_build_head(file.data(), ZVF_TYPE_WALLET);
    uint8_t* h = file.data();
    set32(h + 64, static_cast<uint32_t>(s.version));
    set32(h + 68, static_cast<uint32_t>(plain.size()));
    zvtime_org_construct(h + 72, 2025, 3, 14, 15, 9, 26, 0, 1000);
    zvtime_org_construct(h + 84, 2025, 3, 15, 1, 2, 3, 0, 1000);
    set32(h + 96, static_cast<uint32_t>(s.cipher));
    set32(h + 100, static_cast<uint32_t>(s.digest));
    set32(h + 104, utl_calc_crc32(plain.data(), static_cast<uint32_t>(plain.size())));
    set32(h + 116, static_cast<uint32_t>(s.code_page));
    // body key: SHA-256 of the creation time and the wallet-password digest
    Bytes kin(h + 72, h + 84);
    kin.insert(kin.end(), plain.begin() + 4, plain.begin() + clear);
    uint8_t k[32];
    cyt_hash_gen_digest(MKSTORE_KEY_DIGEST, kin.data(), static_cast<uint32_t>(kin.size()), k, sizeof k);
    const uint32_t rest = static_cast<uint32_t>(plain.size()) - clear;
    const uint32_t cap = cyt_get_cipher_text_size(static_cast<uint32_t>(s.cipher), rest) + 64;
    Bytes enc(cap);
    const int32_t n = cyt_do_encrypt(nullptr, static_cast<uint32_t>(s.cipher), k, sizeof k, plain.data() + clear,
                                     rest, enc.data(), cap);
    if (n < 0)
        return Bytes();
    Bytes stored(plain.begin(), plain.begin() + clear);
    stored.insert(stored.end(), enc.begin(), enc.begin() + n);
    set32(h + 108, static_cast<uint32_t>(stored.size()));
    set32(h + 112, utl_calc_crc32(stored.data(), static_cast<uint32_t>(stored.size())));
    file.insert(file.end(), stored.begin(), stored.end());
    return file;
}

} // namespace wallettest

#endif
