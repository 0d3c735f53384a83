/*
 * Computes message digests by numeric id, makes random alphanumeric text and packs bytes into a
 * form without zero bytes. The digest steps look at the global cyt_enc_type and go either through
 * an EVP context or to libcrypto's per-algorithm functions on a state in the caller's buffer, so
 * that setting has to stay the same from init to cleanup. The order is init, updates, final,
 * cleanup; cyt_hash_gen_digest runs it for one buffer and cyt_hash_check_digest compares the
 * result. The two packing functions share repack for capacity and in-place calls.
 */
#include "crypto/cyt_digest.h"

#include <string.h>

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_plugin.h"
#include "mem/mem2_pool.h"

namespace {

struct LowDigest {
    int (*init)(void*);
    int (*update)(void*, const void*, size_t);
    int (*final)(uint8_t*, void*);
    uint32_t len;
};

// A length of 0 means the id is no built-in digest. SM3 has a length although low_digest refuses
// it, so under type 0 it passes the length test and fails at cyt_hash_init.
uint32_t digest_len(uint32_t id)
{
    switch (id) {
    case CYT_SHA224:
        return 28;
    case CYT_SHA256:
        return 32;
    case CYT_SHA384:
        return 48;
    case CYT_SHA512:
        return 64;
    case CYT_SM3:
        return 32;
    case CYT_MD5:
        return 16;
    case CYT_SHA1:
        return 20;
    default:
        return 0;
    }
}

// On false the function pointers in d stay unset, so callers test this result before they look at
// them. On true a pointer can still be null, since it is copied from cyt_lib unchecked.
bool low_digest(uint32_t id, LowDigest& d)
{
    d.len = digest_len(id);
    switch (id) {
    case CYT_MD5:
        d = {cyt_lib.MD5_Init, cyt_lib.MD5_Update, cyt_lib.MD5_Final, 16};
        break;
    case CYT_SHA1:
        d = {cyt_lib.SHA1_Init, cyt_lib.SHA1_Update, cyt_lib.SHA1_Final, 20};
        break;
    case CYT_SHA224:
        d = {cyt_lib.SHA224_Init, cyt_lib.SHA224_Update, cyt_lib.SHA224_Final, 28};
        break;
    case CYT_SHA256:
        d = {cyt_lib.SHA256_Init, cyt_lib.SHA256_Update, cyt_lib.SHA256_Final, 32};
        break;
    case CYT_SHA384:
        d = {cyt_lib.SHA384_Init, cyt_lib.SHA384_Update, cyt_lib.SHA384_Final, 48};
        break;
    case CYT_SHA512:
        d = {cyt_lib.SHA512_Init, cyt_lib.SHA512_Update, cyt_lib.SHA512_Final, 64};
        break;
    default:
        return false; /* SM3 has no low-level form */
    }
    return true;
}

const cyt_ossl_evp_md* evp_md_of(uint32_t id)
{
    using Fn = const cyt_ossl_evp_md* (*)(void);
    Fn f = nullptr;
    switch (id) {
    case CYT_SHA224:
        f = cyt_lib.EVP_sha224;
        break;
    case CYT_SHA256:
        f = cyt_lib.EVP_sha256;
        break;
    case CYT_SHA384:
        f = cyt_lib.EVP_sha384;
        break;
    case CYT_SHA512:
        f = cyt_lib.EVP_sha512;
        break;
    case CYT_SM3:
        f = cyt_lib.EVP_sm3;
        break;
    case CYT_MD5:
        f = cyt_lib.EVP_md5;
        break;
    case CYT_SHA1:
        f = cyt_lib.EVP_sha1;
        break;
    default:
        break;
    }
    return f != nullptr ? f() : nullptr;
}

bool lib_ready()
{
    return cyt_lib.handle != nullptr;
}

/* Checks the capacity, copies an in-place source aside into a block from ctx, runs the
 * packing step and frees the block again. */
template <typename Step>
int32_t repack(void* ctx, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t cap, uint64_t need,
               uint32_t* out_len, Step step)
{
    // need is 64 bits wide, so a size beyond 32 bits fails this test instead of wrapping. A null
    // dst passes only when no output is due, as when one packed byte is decoded: 7 * 1 / 8 = 0.
    if (cap < need || (n != 0 && (src == nullptr || (dst == nullptr && need != 0))))
        return 0;
    uint8_t* held = nullptr;
    // Only identical pointers count as in place; buffers that overlap in another way must not be
    // passed. Encoding needs the copy because its output grows and would overwrite source bytes
    // not yet read.
    if (src == dst && n != 0) {
        held = static_cast<uint8_t*>(mem_malloc_ex(ctx, n, __FILE__, __LINE__));
        if (held == nullptr)
            return 0;
        memcpy(held, src, n);
        src = held;
    }
    uint32_t o = step(src, n, dst);
    if (held != nullptr)
        mem_free(ctx, held);
    if (out_len != nullptr)
        *out_len = o;
    return 1;
}

} // namespace

extern "C" {

int32_t cyt_hash_init_evp(uint32_t id, void** ctx)
{
    if (ctx == nullptr || !lib_ready() || cyt_lib.EVP_MD_CTX_new == nullptr ||
        cyt_lib.EVP_DigestInit_ex == nullptr)
        return 0;
    const cyt_ossl_evp_md* md = evp_md_of(id);
    if (md == nullptr)
        return 0;
    cyt_ossl_evp_md_ctx* c = cyt_lib.EVP_MD_CTX_new();
    if (c == nullptr)
        return 0;
    // On failure the context is freed here and *ctx is left alone, so a caller whose init failed
    // has nothing to clean up.
    if (cyt_lib.EVP_DigestInit_ex(c, md, nullptr) != 1) {
        cyt_lib.EVP_MD_CTX_free(c);
        return 0;
    }
    *ctx = c;
    return 1;
}

int32_t cyt_hash_update_evp(uint32_t id, void** ctx, const uint8_t* data, uint32_t len)
{
    if (ctx == nullptr || *ctx == nullptr || cyt_lib.EVP_DigestUpdate == nullptr)
        return 0;
    return cyt_lib.EVP_DigestUpdate(static_cast<cyt_ossl_evp_md_ctx*>(*ctx), data, len) == 1 ? 1 : 0;
}

int32_t cyt_hash_final_evp(uint32_t id, void** ctx, uint8_t* out, uint32_t cap)
{
    if (ctx == nullptr || *ctx == nullptr || out == nullptr || cyt_lib.EVP_DigestFinal_ex == nullptr)
        return -1;
    if (cap < digest_len(id))
        return -1;
    unsigned int n = 0;
    if (cyt_lib.EVP_DigestFinal_ex(static_cast<cyt_ossl_evp_md_ctx*>(*ctx), out, &n) != 1)
        return -1;
    return static_cast<int32_t>(n);
}

int32_t cyt_hash_init(uint32_t id, void** ctx)
{
    if (ctx == nullptr || !lib_ready())
        return 0;
    if (cyt_enc_type == CYT_ENC_TYPE_EVP)
        return cyt_hash_init_evp(id, ctx);
    LowDigest d;
    if (*ctx == nullptr || !low_digest(id, d) || d.init == nullptr)
        return 0;
    return d.init(*ctx) == 1 ? 1 : 0;
}

int32_t cyt_hash_update(uint32_t id, void** ctx, const uint8_t* data, uint32_t len)
{
    if (ctx == nullptr || !lib_ready())
        return 0;
    if (cyt_enc_type == CYT_ENC_TYPE_EVP)
        return cyt_hash_update_evp(id, ctx, data, len);
    LowDigest d;
    if (*ctx == nullptr || !low_digest(id, d) || d.update == nullptr)
        return 0;
    return d.update(*ctx, data, len) == 1 ? 1 : 0;
}

int32_t cyt_hash_final(uint32_t id, void** ctx, uint8_t* out, uint32_t cap)
{
    if (cyt_enc_type == CYT_ENC_TYPE_EVP)
        return cyt_hash_final_evp(id, ctx, out, cap);
    LowDigest d;
    if (ctx == nullptr || *ctx == nullptr || out == nullptr || !low_digest(id, d) || d.final == nullptr ||
        cap < d.len)
        return 0;
    d.final(out, *ctx);
    return static_cast<int32_t>(d.len);
}

// Under the low-level type this returns early, since the state is the caller's own memory. Under
// EVP it nulls the handle, so a second call does nothing.
void cyt_cleanup(uint32_t id, void* obj)
{
    if (obj == nullptr || digest_len(id) == 0 || cyt_enc_type != CYT_ENC_TYPE_EVP)
        return;
    void** ctx = static_cast<void**>(obj);
    if (*ctx != nullptr && cyt_lib.EVP_MD_CTX_free != nullptr)
        cyt_lib.EVP_MD_CTX_free(static_cast<cyt_ossl_evp_md_ctx*>(*ctx));
    *ctx = nullptr;
}

int32_t cyt_hash_gen_digest(uint32_t id, const uint8_t* data, uint32_t len, uint8_t* out, uint32_t cap)
{
    if (data == nullptr && len != 0)
        return -1;
    if (id >= CYT_EXTERNAL_ID_MIN)
        return rvi::crypto::plugin_digest(id, data, len, out, cap);
    if (digest_len(id) == 0)
        return -1;
    alignas(16) uint8_t state[CYT_HASH_CTX_SIZE];
    void* ctx = state;
    if (cyt_hash_init(id, &ctx) != 1)
        return -1;
    int32_t r = -1;
    if (cyt_hash_update(id, &ctx, data, len) == 1)
        r = cyt_hash_final(id, &ctx, out, cap);
    cyt_cleanup(id, &ctx);
    memset(state, 0, sizeof state);
    return r;
}

int32_t cyt_hash_check_digest(uint32_t id, const uint8_t* data, uint32_t len, const uint8_t* expected,
                              uint32_t expected_len)
{
    if (expected == nullptr || expected_len > CYT_HASH_CHECK_MAX)
        return 0;
    uint8_t buf[CYT_HASH_CHECK_MAX];
    // The expected length serves as the capacity, so a longer built-in digest fails inside final.
    // A shorter one is caught below: SHA-256 gives 32, which does not match an expected_len of 40.
    int32_t r = cyt_hash_gen_digest(id, data, len, buf, expected_len);
    if (r < 0 || static_cast<uint32_t>(r) != expected_len)
        return 0;
    uint8_t diff = 0;
    // Differences are gathered over the full length with no early exit, so the running time does
    // not reveal where the first mismatch is.
    for (uint32_t i = 0; i < expected_len; i++)
        diff |= static_cast<uint8_t>(buf[i] ^ expected[i]);
    return diff == 0 ? 1 : 0;
}

/* ---- random text ---- */

void cyt_gen_rand_str(char* buf, int32_t len)
{
    if (buf == nullptr || len <= 0)
        return;
    // Writes exactly len characters and no terminating NUL. The first random byte picks the kind
    // and the second the character: rs = {4, 27} gives 4 % 3 = 1 and 27 % 26 = 1, hence 'B'.
    for (int32_t i = 0; i < len; i++) {
        uint8_t rs[2] = {0, 0};
        cyt_rand_bytes(rs, 2);
        switch (rs[0] % 3) {
        case 1:
            buf[i] = static_cast<char>('A' + rs[1] % 26);
            break;
        case 2:
            buf[i] = static_cast<char>('a' + rs[1] % 26);
            break;
        default:
            buf[i] = static_cast<char>('0' + rs[1] % 10);
            break;
        }
    }
}

/* ---- 7-bit packing ---- */

int32_t cyt_str_need_encode(const uint8_t* p, uint32_t len)
{
    if (p == nullptr)
        return 0;
    return memchr(p, 0, len) != nullptr ? 1 : 0;
}

uint32_t cyt_calc_encode_size(uint32_t n)
{
    // Eight bits per byte are spread over groups of seven, rounded up: n = 8 gives 70 / 7 = 10.
    // The 64-bit product is needed because 8 * n overflows 32 bits from n = 536870912.
    return static_cast<uint32_t>((8ULL * n + 6) / 7);
}

int32_t cyt_encode_str(void* ctx, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t cap,
                       uint32_t* out_len)
{
    return repack(ctx, src, n, dst, cap, (8ULL * n + 6) / 7, out_len,
                  [](const uint8_t* s, uint32_t n, uint8_t* d) {
                      uint32_t acc = 0, nbits = 0, o = 0;
                      for (uint32_t i = 0; i < n; i++) {
                          acc = (acc << 8) | s[i];
                          nbits += 8;
                          while (nbits >= 7) {
                              nbits -= 7;
                              // Seven data bits go into the high part and the low bit is set to 1,
                              // so no output byte is zero. The byte 0x41 becomes 0x41 (0x20
                              // shifted up, plus 1) and then 0x81 for its one leftover bit.
                              d[o++] = static_cast<uint8_t>((((acc >> nbits) & 0x7F) << 1) | 1);
                          }
                      }
                      if (nbits > 0)
                          d[o++] = static_cast<uint8_t>((((acc << (7 - nbits)) & 0x7F) << 1) | 1);
                      return o;
                  });
}

int32_t cyt_decode_str(void* ctx, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t cap,
                       uint32_t* out_len)
{
    return repack(ctx, src, n, dst, cap, 7ULL * n / 8, out_len, [](const uint8_t* s, uint32_t n, uint8_t* d) {
        uint32_t acc = 0, nbits = 0, o = 0;
        for (uint32_t i = 0; i < n; i++) {
            acc = (acc << 7) | (s[i] >> 1);
            nbits += 7;
            // Reverses cyt_encode_str: 0x41 0x81 give 0x20 and 0x40, joined to the 14 bits 0x1040,
            // and 0x1040 >> 6 = 0x41. The 6 bits left at the end are the encoder's zero filling
            // and are dropped.
            if (nbits >= 8) {
                nbits -= 8;
                d[o++] = static_cast<uint8_t>(acc >> nbits);
            }
        }
        return o;
    });
}

/* A fixed one-to-one byte substitution: the bits rotated left by three. */
uint8_t cyt_encryption_char(uint8_t c)
{
    // The bits shifted out at the top return at the bottom: 0x41 gives 0x08 | 0x02 = 0x0A. Only
    // zero maps to zero, which cyt_encryption_for_txt relies on to keep its result a string of the
    // same length.
    return static_cast<uint8_t>((c << 3) | (c >> 5));
}

int32_t cyt_encryption_for_txt(const char* src, char* dst)
{
    if (dst == nullptr)
        return 0;
    if (src == nullptr) {
        dst[0] = 0;
        return 0;
    }
    int32_t i = 0;
    // Works in place too, since each byte is read before its position is written. dst needs the
    // length of src plus one byte.
    for (; src[i] != 0; i++)
        dst[i] = static_cast<char>(cyt_encryption_char(static_cast<uint8_t>(src[i])));
    dst[i] = 0;
    return i;
}

} // extern "C"
