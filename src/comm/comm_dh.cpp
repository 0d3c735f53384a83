/*
 * Makes Diffie-Hellman key pairs and derives shared keys through libcrypto functions reached by
 * the pointers in cyt_lib. Both entry points check those pointers, build a fresh DH record holding
 * the fixed group, work on it and free it, so no key material is kept between calls. Where the
 * library has no accessor functions, the record's fields are reached directly through LegacyDh.
 */
#include "comm/comm_dh.h"

#include <string.h>

#include "crypto/cyt_defaults.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_rsa.h"

namespace {

const uint8_t kPrime[CYT_DH_PRIME_LEN] = CYT_DH_PRIME_BYTES;
const char kSeed[CYT_DH_SEED_LEN] = CYT_DH_SEED_TEXT;
// sizeof counts the literal's terminator, so CYT_DH_SEED_LEN must include it too.
static_assert(sizeof(CYT_DH_SEED_TEXT) == CYT_DH_SEED_LEN);

/* The DH record of older library generations (their public layout). */
struct LegacyDh {
    // Order and types must match the library's own record, which is cast to this type. Only its
    // leading fields are declared, so never allocate or copy a record by this size.
    int pad;
    int version;
    cyt_ossl_bignum* p;
    cyt_ossl_bignum* g;
    long length;
    cyt_ossl_bignum* pub_key;
    cyt_ossl_bignum* priv_key;
};

bool lib_ready()
{
    const cyt_ssl_lib& l = cyt_lib;
    // The DH_set0 and DH_get0 accessors are left out on purpose: older libraries lack them, and
    // the code below tests for them where it needs them.
    return l.handle != nullptr && l.DH_new != nullptr && l.DH_free != nullptr && l.BN_bin2bn != nullptr &&
           l.BN_new != nullptr && l.BN_set_word != nullptr && l.BN_free != nullptr &&
           l.BN_bn2bin != nullptr && l.BN_num_bits != nullptr && l.DH_generate_key != nullptr &&
           l.DH_compute_key != nullptr;
}

/* A DH record holding the group, or null (nothing left allocated). */
cyt_ossl_dh* new_group()
{
    cyt_ossl_dh* dh = cyt_lib.DH_new();
    if (dh == nullptr)
        return nullptr;
    cyt_ossl_bignum* p = cyt_lib.BN_bin2bn(kPrime, CYT_DH_PRIME_LEN, nullptr);
    cyt_ossl_bignum* g = cyt_lib.BN_new();
    if (p == nullptr || g == nullptr || cyt_lib.BN_set_word(g, CYT_DH_GENERATOR) != 1) {
        if (p != nullptr)
            cyt_lib.BN_free(p);
        if (g != nullptr)
            cyt_lib.BN_free(g);
        cyt_lib.DH_free(dh);
        return nullptr;
    }
    // Once set, p and g belong to dh and DH_free releases them; if the call fails they are still
    // ours and must be freed one by one.
    if (cyt_lib.DH_set0_pqg != nullptr) {
        if (cyt_lib.DH_set0_pqg(dh, p, nullptr, g) != 1) {
            cyt_lib.BN_free(p);
            cyt_lib.BN_free(g);
            cyt_lib.DH_free(dh);
            return nullptr;
        }
    } else {
        auto* d = reinterpret_cast<LegacyDh*>(dh);
        d->p = p;
        d->g = g;
    }
    return dh;
}

void get_keys(cyt_ossl_dh* dh, const cyt_ossl_bignum** pub, const cyt_ossl_bignum** priv)
{
    // Both pointers are borrowed from dh: do not free them, and do not use them after DH_free.
    if (cyt_lib.DH_get0_key != nullptr) {
        cyt_lib.DH_get0_key(dh, pub, priv);
    } else {
        auto* d = reinterpret_cast<LegacyDh*>(dh);
        *pub = d->pub_key;
        *priv = d->priv_key;
    }
}

} // namespace

extern "C" {

int32_t zv_dh_gen_respective_key(uint8_t* priv_key, uint8_t* pub_key, int32_t* pub_len)
{
    if (priv_key == nullptr || pub_key == nullptr)
        return 0;
    if (pub_len != nullptr)
        *pub_len = 0;
    if (!lib_ready())
        return 0;
    cyt_rand_add(reinterpret_cast<const uint8_t*>(kSeed), CYT_DH_SEED_LEN, CYT_DH_SEED_LEN);
    cyt_ossl_dh* dh = new_group();
    if (dh == nullptr)
        return 0;
    int32_t ok = 0;
    const bool generated = cyt_lib.DH_generate_key(dh) == 1;
    if (generated) {
        const cyt_ossl_bignum* pub = nullptr;
        const cyt_ossl_bignum* priv = nullptr;
        get_keys(dh, &pub, &priv);
        // Both numbers are first written to local buffers, so the caller's key buffers change only
        // when both conversions succeed. A 62-byte number gets two zero bytes in front.
        uint8_t p1[ZV_DH_KEY_LEN], p2[ZV_DH_KEY_LEN];
        if (pub != nullptr && priv != nullptr && cyt_BN_bn2binpad(priv, p1, ZV_DH_KEY_LEN) == ZV_DH_KEY_LEN &&
            cyt_BN_bn2binpad(pub, p2, ZV_DH_KEY_LEN) == ZV_DH_KEY_LEN) {
            memcpy(priv_key, p1, ZV_DH_KEY_LEN);
            memcpy(pub_key, p2, ZV_DH_KEY_LEN);
            if (pub_len != nullptr)
                *pub_len = ZV_DH_KEY_LEN;
            ok = 1;
        }
        memset(p1, 0, sizeof p1);
    }
    cyt_lib.DH_free(dh);
    return ok;
}

int32_t zv_dh_gen_common_key(const uint8_t* own_pub, const uint8_t* own_priv, const uint8_t* peer_pub,
                             uint8_t* shared_key)
{
    if (own_priv == nullptr || peer_pub == nullptr || shared_key == nullptr || !lib_ready())
        return 0;
    // A library with one setter but not the other fits neither path: its record cannot be assumed
    // to have the LegacyDh layout.
    if (cyt_lib.DH_set0_pqg != nullptr && cyt_lib.DH_set0_key == nullptr)
        return 0;
    cyt_ossl_dh* dh = new_group();
    if (dh == nullptr)
        return 0;
    cyt_ossl_bignum* pub = own_pub != nullptr ? cyt_lib.BN_bin2bn(own_pub, ZV_DH_KEY_LEN, nullptr) : nullptr;
    cyt_ossl_bignum* priv = cyt_lib.BN_bin2bn(own_priv, ZV_DH_KEY_LEN, nullptr);
    cyt_ossl_bignum* peer = cyt_lib.BN_bin2bn(peer_pub, ZV_DH_KEY_LEN, nullptr);
    int32_t ok = 0;
    // Tells who owns pub and priv: once attached, DH_free releases them with dh, and freeing them
    // here as well would be a double free.
    bool attached = false;
    // A null pub is accepted only when the caller gave no own_pub; otherwise it means the
    // conversion failed.
    if (priv != nullptr && peer != nullptr && (own_pub == nullptr || pub != nullptr)) {
        if (cyt_lib.DH_set0_key != nullptr) {
            attached = cyt_lib.DH_set0_key(dh, pub, priv) == 1;
        } else {
            auto* d = reinterpret_cast<LegacyDh*>(dh);
            d->pub_key = pub;
            d->priv_key = priv;
            attached = true;
        }
    }
    if (attached) {
        /* The value comes without leading zero bytes; it is right-aligned in 64 bytes so
         * that both sides always derive the same key. */
        uint8_t v[ZV_DH_KEY_LEN + 8];
        int n = cyt_lib.DH_compute_key(v, peer, dh);
        // With n = 62, two zero bytes are written and the value is copied to offset 2. An n of
        // zero or below, the library's error answer, leaves shared_key untouched.
        if (n > 0 && n <= ZV_DH_KEY_LEN) {
            memset(shared_key, 0, static_cast<size_t>(ZV_DH_KEY_LEN - n));
            memcpy(shared_key + (ZV_DH_KEY_LEN - n), v, static_cast<size_t>(n));
            ok = 1;
        }
        memset(v, 0, sizeof v);
    } else {
        if (pub != nullptr)
            cyt_lib.BN_free(pub);
        if (priv != nullptr)
            cyt_lib.BN_free(priv);
    }
    // peer is only passed to the computation and never attached to dh, so it is freed on both
    // paths.
    if (peer != nullptr)
        cyt_lib.BN_free(peer);
    cyt_lib.DH_free(dh);
    return ok;
}

} // extern "C"
