/*
 * Encrypts and decrypts buffers by cipher id, either through libcrypto's EVP interface or by
 * building the modes here on single-block DES and AES calls. A key first becomes a cyt_key_set,
 * holding raw key bytes for EVP or an expanded schedule. takes_evp picks the form both when the
 * set is made and when it is used, so cyt_enc_type must not change in between. The one-call
 * functions prepare a set, run it through low_op and wipe it. kept_encrypt and kept_decrypt
 * instead reuse EVP contexts held in a caller's state and listed under g_kept_mutex.
 */
#include "crypto/cyt_enc.h"

#include "crypto/cyt_frame_ops.h"

#include <stddef.h>
#include <string.h>

#include <mutex>

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_defaults.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_plugin.h"
#include "errlog/halt.h"
#include "mem/mem2_pool.h"
#include "os/os_mem.h"
#include "util/dlink.h"

extern "C" {
// Used by the built-in ciphers when the caller gives a null key. An algorithm with a shorter key
// takes only the leading bytes, such as the first 8 for DES in prepare_low.
const uint8_t zv_default_key[32] = CYT_DEFAULT_KEY_BYTES;
const uint8_t zv_default_iv[32] = CYT_DEFAULT_IV_BYTES;
// Nonzero sends cyt_do_encrypt and cyt_do_decrypt through checked, and makes kept_cipher_of
// decline so that the kept path ends up there as well.
int32_t cyt_check_flag = 0;
}

namespace {

// Triple DES stores three schedules back to back in one key set, at offsets 0, 128 and 256, which
// needs 384 bytes; the assertion below guards that room.
constexpr uint32_t kDesSched = 128; /* libcrypto's DES key schedule */
constexpr uint32_t kAesSched = 244; /* libcrypto's AES key */
// Sizes the chaining and work buffers of the low-level modes, so a cipher run there must not have
// a larger block.
constexpr uint32_t kMaxBlock = 16;
static_assert(3 * kDesSched <= sizeof(cyt_key_set) && kAesSched <= sizeof(cyt_key_set));

/* The EVP form of a key set. */
struct EvpKey {
    uint64_t zero;
    // key_init stores at most the algorithm's key size here, but cyt_gen_des_key may fill all 256
    // bytes. EVP reads as many bytes as the cipher needs whatever key_len says, so the unused rest
    // has to be zero; both writers clear the structure first.
    uint8_t key[256];
    uint32_t key_len;
};
static_assert(sizeof(EvpKey) <= sizeof(cyt_key_set));

// A catalogue id split up for dispatch: base picks the cipher family and key length, mode the
// chaining and padding, so the code can switch on each alone. block and key_size are in bytes.
struct Algo {
    uint32_t id;
    uint32_t base;
    uint32_t mode;
    uint32_t block;
    uint32_t key_size;
};

/* A built-in encryption id of the catalogue. */
bool classify(uint32_t id, Algo& a)
{
    if (id >= CYT_EXTERNAL_ID_MIN)
        return false;
    const cyt_cipher* c = cyt_find_cipher_by_id(id);
    if (c == nullptr || (c->type != CYT_TYPE_BLOCK && c->type != CYT_TYPE_STREAM))
        return false;
    a.id = id;
    a.mode = c->work_mode;
    // From CYT_DES upward an id is its base plus its work mode, so subtracting the mode gives the
    // base. The ids below CYT_DES that get this far are treated as SM4.
    a.base = id < CYT_DES ? CYT_SM4 : id - a.mode;
    a.block = c->block_size;
    a.key_size = c->key_size;
    return true;
}

bool lib_ready()
{
    return cyt_lib.handle != nullptr;
}

/* Whether an algorithm runs through EVP under the current encryption type. */
bool takes_evp(const Algo& a)
{
    // RC4 stays on the low-level functions under either type, and single DES does so when the
    // library offers no legacy ciphers; triple DES has other bases and is not affected. key_init
    // and low_op must get the same answer, or a schedule would be read as raw key bytes.
    if (cyt_enc_type != CYT_ENC_TYPE_EVP || a.base == CYT_RC4)
        return false;
    if (a.base == CYT_DES && cyt_lib.evp_legacy == 0)
        return false;
    return true;
}

using EvpGetter = const cyt_ossl_evp_cipher* (*cyt_ssl_lib::*)(void);

/* libcrypto's cipher objects by base, in the order ECB, CBC, CFB, OFB. */
struct EvpBase {
    uint32_t base;
    EvpGetter by_mode[4];
};
// The table holds pointers to members of cyt_ssl_lib instead of function addresses. It can
// therefore be constant, while evp_cipher_of reads the function from cyt_lib at the time of the
// call.
constexpr EvpBase kEvpBases[] = {
    {CYT_SM4,
     {&cyt_ssl_lib::EVP_sm4_ecb, &cyt_ssl_lib::EVP_sm4_cbc, &cyt_ssl_lib::EVP_sm4_cfb128,
      &cyt_ssl_lib::EVP_sm4_ofb}},
    {CYT_DES,
     {&cyt_ssl_lib::EVP_des_ecb, &cyt_ssl_lib::EVP_des_cbc, &cyt_ssl_lib::EVP_des_cfb64,
      &cyt_ssl_lib::EVP_des_ofb}},
    {CYT_DESEDE,
     {&cyt_ssl_lib::EVP_des_ede_ecb, &cyt_ssl_lib::EVP_des_ede_cbc, &cyt_ssl_lib::EVP_des_ede_cfb64,
      &cyt_ssl_lib::EVP_des_ede_ofb}},
    {CYT_DESEDE_3KEY,
     {&cyt_ssl_lib::EVP_des_ede3_ecb, &cyt_ssl_lib::EVP_des_ede3_cbc, &cyt_ssl_lib::EVP_des_ede3_cfb64,
      &cyt_ssl_lib::EVP_des_ede3_ofb}},
    {CYT_AES128,
     {&cyt_ssl_lib::EVP_aes_128_ecb, &cyt_ssl_lib::EVP_aes_128_cbc, &cyt_ssl_lib::EVP_aes_128_cfb128,
      &cyt_ssl_lib::EVP_aes_128_ofb}},
    {CYT_AES192,
     {&cyt_ssl_lib::EVP_aes_192_ecb, &cyt_ssl_lib::EVP_aes_192_cbc, &cyt_ssl_lib::EVP_aes_192_cfb128,
      &cyt_ssl_lib::EVP_aes_192_ofb}},
    {CYT_AES256,
     {&cyt_ssl_lib::EVP_aes_256_ecb, &cyt_ssl_lib::EVP_aes_256_cbc, &cyt_ssl_lib::EVP_aes_256_cfb128,
      &cyt_ssl_lib::EVP_aes_256_ofb}},
};

// Null means that the base or mode has no entry or that the getter is not set. Padded and unpadded
// modes share one cipher object, because padding is a setting of the context that evp_run and
// kept_context make.
const cyt_ossl_evp_cipher* evp_cipher_of(const Algo& a)
{
    if (a.base == CYT_RC4)
        return cyt_lib.EVP_rc4 != nullptr ? cyt_lib.EVP_rc4() : nullptr;
    int slot;
    switch (a.mode) {
    case WORK_MODE_ECB:
    case WORK_MODE_ECB_NOPAD:
        slot = 0;
        break;
    case WORK_MODE_CBC:
    case WORK_MODE_CBC_NOPAD:
        slot = 1;
        break;
    case WORK_MODE_CFB:
        slot = 2;
        break;
    case WORK_MODE_OFB:
        slot = 3;
        break;
    default:
        return nullptr;
    }
    for (const EvpBase& b : kEvpBases) {
        if (b.base != a.base)
            continue;
        // For example, AES-192 in CFB mode has slot 2 in its row and yields EVP_aes_192_cfb128.
        auto fn = cyt_lib.*(b.by_mode[slot]);
        return fn != nullptr ? fn() : nullptr;
    }
    return nullptr;
}

/* Key bytes of the algorithm: the first min(key_len, size) bytes, zero-padded to size. */
void key_bytes(const uint8_t* key, uint32_t key_len, uint32_t size, uint8_t* out)
{
    // size must not exceed the buffer behind out, which is 32 bytes or, for RC4, 16 in the callers
    // here. Clearing first makes short keys deterministic: 5 key bytes with size 8 are followed by
    // three zeros.
    memset(out, 0, size);
    memcpy(out, key, key_len < size ? key_len : size);
}

// Expands the key into the set in the layout that Block and the RC4 call expect. SM4 has no case
// here, so it fails unless it runs through EVP. The direction matters for AES only; a DES schedule
// serves both ways.
bool prepare_low(const Algo& a, const uint8_t* key, uint32_t key_len, cyt_key_set* set, int direction,
                 int full_rc4_key)
{
    uint8_t k[32];
    auto* s = reinterpret_cast<uint8_t*>(set);
    switch (a.base) {
    case CYT_DES:
        if (cyt_lib.DES_set_key_unchecked == nullptr)
            return false;
        key_bytes(key, key_len, 8, k);
        cyt_lib.DES_set_key_unchecked(k, s);
        break;
    case CYT_DESEDE:
    case CYT_DESEDE_3KEY:
        if (cyt_lib.DES_set_key_unchecked == nullptr)
            return false;
        key_bytes(key, key_len, a.key_size, k);
        cyt_lib.DES_set_key_unchecked(k, s);
        cyt_lib.DES_set_key_unchecked(k + 8, s + kDesSched);
        // Two-key triple DES uses its first key again in the third step. Copying that schedule
        // lets Block run the same three steps for both variants.
        if (a.base == CYT_DESEDE)
            memcpy(s + 2 * kDesSched, s, kDesSched);
        else
            cyt_lib.DES_set_key_unchecked(k + 16, s + 2 * kDesSched);
        break;
    case CYT_AES128:
    case CYT_AES192:
    case CYT_AES256: {
        key_bytes(key, key_len, a.key_size, k);
        // CFB and OFB run the block cipher forwards even when decrypting, so they need the
        // encryption schedule in both directions.
        bool enc = direction == CYT_DIR_ENCRYPT || a.mode == WORK_MODE_CFB || a.mode == WORK_MODE_OFB;
        auto fn = enc ? cyt_lib.AES_set_encrypt_key : cyt_lib.AES_set_decrypt_key;
        if (fn == nullptr || fn(k, static_cast<int>(a.key_size * 8), s) != 0)
            return false;
        break;
    }
    case CYT_RC4: {
        if (cyt_lib.RC4_set_key == nullptr)
            return false;
        // With the flag the key is used at its given length; without it, it is cut or zero-padded
        // to 16 bytes. A 5-byte key thus gives two different key streams, and both sides have to
        // use the same setting.
        if (full_rc4_key) {
            cyt_lib.RC4_set_key(s, static_cast<int>(key_len), key);
        } else {
            uint8_t k16[16];
            key_bytes(key, key_len, 16, k16);
            cyt_lib.RC4_set_key(s, 16, k16);
            explicit_bzero(k16, sizeof k16);
        }
        break;
    }
    default:
        return false;
    }
    explicit_bzero(k, sizeof k);
    return true;
}

/* The low-level key set of a classified id: from the key-set cache when it holds (key, id,
 * direction), else prepared and then cached.  1, or 0 when the base cannot be prepared. */
int32_t gen_key_set(void* ctx, const Algo& a, uint32_t id, const uint8_t* key, uint32_t key_len,
                    cyt_key_set* set, int32_t direction, int32_t full_rc4_key)
{
    /* Full-key RC4 states are not cached: the cache could not tell them from 16-byte ones. */
    bool cacheable = key_len <= CYT_CACHE_KEY_MAX && !(a.base == CYT_RC4 && full_rc4_key);
    if (cacheable && cyt_cache_get_keyset(id, key, static_cast<uint16_t>(key_len), direction, set) == 1)
        return 1;
    if (!prepare_low(a, key, key_len, set, direction, full_rc4_key))
        return 0;
    // Reached only after a successful preparation, so a half-built set never enters the cache.
    if (cacheable)
        cyt_cache_insert_keyset(ctx, id, key, static_cast<uint16_t>(key_len), set, direction);
    return 1;
}

int32_t key_init(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* set,
                 int32_t full_rc4_key, int direction)
{
    if (set == nullptr || !lib_ready())
        return 0;
    if (key == nullptr) {
        key = zv_default_key;
        key_len = sizeof zv_default_key;
    }
    Algo a;
    if (!classify(id, a))
        return 0;
    if (takes_evp(a)) {
        auto* e = reinterpret_cast<EvpKey*>(set);
        // Clearing before the copy gives a short key the same zero padding that key_bytes gives it
        // on the low-level path, so both paths encrypt with the same key.
        memset(e, 0, sizeof *e);
        uint32_t n = key_len < a.key_size ? key_len : a.key_size;
        memcpy(e->key, key, n);
        e->key_len = n;
        return 1;
    }
    return gen_key_set(ctx, a, id, key, key_len, set, direction, full_rc4_key);
}

/* ---- the low-level path ---- */

struct Block {
    const Algo& a;
    const uint8_t* s;
    // Runs one block. in and out may be the same buffer, as stream_mode does with its register.
    // The library pointers are not tested here; low_encrypt and low_decrypt do that before they
    // build a Block.
    void operator()(const uint8_t* in, uint8_t* out, bool enc) const
    {
        auto* sch = const_cast<uint8_t*>(s);
        switch (a.base) {
        case CYT_DES:
            cyt_lib.DES_ecb_encrypt(in, out, sch, enc ? 1 : 0);
            break;
        case CYT_DESEDE:
        case CYT_DESEDE_3KEY:
            // Encryption is encrypt, decrypt, encrypt with schedules 1, 2, 3. Decryption undoes
            // this from the end, so both the order of the schedules and each operation are
            // reversed.
            if (enc) {
                cyt_lib.DES_ecb_encrypt(in, out, sch, 1);
                cyt_lib.DES_ecb_encrypt(out, out, sch + kDesSched, 0);
                cyt_lib.DES_ecb_encrypt(out, out, sch + 2 * kDesSched, 1);
            } else {
                cyt_lib.DES_ecb_encrypt(in, out, sch + 2 * kDesSched, 0);
                cyt_lib.DES_ecb_encrypt(out, out, sch + kDesSched, 1);
                cyt_lib.DES_ecb_encrypt(out, out, sch, 0);
            }
            break;
        default:
            cyt_lib.AES_ecb_encrypt(in, out, s, enc ? 1 : 0);
            break;
        }
    }
};

// dst may be the same as a, as in the CBC steps, because each byte depends only on its own
// position.
inline void xor_into(uint8_t* dst, const uint8_t* a, const uint8_t* b, uint32_t n)
{
    for (uint32_t i = 0; i < n; i++)
        dst[i] = a[i] ^ b[i];
}

/* CFB with full-block feedback and OFB; both directions, in place allowed. */
void stream_mode(const Block& blk, uint32_t B, bool cfb, bool enc, const uint8_t* in, uint32_t n,
                 uint8_t* out, const uint8_t* iv)
{
    uint8_t reg[kMaxBlock];
    memcpy(reg, iv, B);
    // reg is encrypted anew at the start of each block and then used byte by byte, so the data
    // needs no padding. With n = 20 and B = 16 the cipher runs at i = 0 and i = 16, and the last
    // four bytes use reg[0] to reg[3].
    for (uint32_t i = 0; i < n; i++) {
        uint32_t j = i % B;
        if (j == 0)
            blk(reg, reg, true);
        uint8_t x = in[i];
        uint8_t y = x ^ reg[j];
        // For CFB the cipher text byte replaces the key stream byte just used, so after a block
        // reg holds the previous cipher block; that byte is y when encrypting and x when
        // decrypting. OFB leaves reg alone and feeds the key stream back.
        if (cfb)
            reg[j] = enc ? y : x;
        out[i] = y;
    }
}

// Does not test the room in out; low_op has already compared it with the cipher text size.
bool low_encrypt(const Algo& a, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                 const cyt_key_set* set, const uint8_t* iv)
{
    if (a.base == CYT_RC4) {
        if (cyt_lib.RC4 == nullptr)
            return false;
        cyt_lib.RC4(const_cast<cyt_key_set*>(set), in_len, in, out);
        *len = in_len;
        return true;
    }
    if (a.base != CYT_DES && a.base != CYT_DESEDE && a.base != CYT_DESEDE_3KEY && a.base != CYT_AES128 &&
        a.base != CYT_AES192 && a.base != CYT_AES256)
        return false;
    if ((a.base == CYT_AES128 || a.base == CYT_AES192 || a.base == CYT_AES256)
            ? cyt_lib.AES_ecb_encrypt == nullptr
            : cyt_lib.DES_ecb_encrypt == nullptr)
        return false;
    const uint32_t B = a.block;
    Block blk{a, reinterpret_cast<const uint8_t*>(set)};
    uint8_t chain[kMaxBlock], tmp[kMaxBlock];
    switch (a.mode) {
    case WORK_MODE_ECB:
    case WORK_MODE_CBC:
    case WORK_MODE_ECB_NOPAD:
    case WORK_MODE_CBC_NOPAD: {
        bool pad = a.mode == WORK_MODE_ECB || a.mode == WORK_MODE_CBC;
        bool cbc = a.mode == WORK_MODE_CBC || a.mode == WORK_MODE_CBC_NOPAD;
        if (!pad && in_len % B != 0)
            return false;
        // The padding is 1 to B bytes long, so a full input still gains a whole block. With B =
        // 16, 20 bytes get f = 12 and a total of 32, and 32 bytes get f = 16 and a total of 48.
        uint32_t f = pad ? B - in_len % B : 0;
        uint32_t total = in_len + f;
        memcpy(chain, iv, B);
        for (uint32_t off = 0; off < total; off += B) {
            if (off + B <= in_len) {
                memcpy(tmp, in + off, B);
            } else {
                // The last block is the r remaining input bytes followed by bytes of value f. For
                // 20 bytes this is off = 16, r = 4 and twelve bytes of 12; after a full input r is
                // 0.
                uint32_t r = in_len - off;
                if (r > 0)
                    memcpy(tmp, in + off, r);
                memset(tmp + r, static_cast<int>(f), B - r);
            }
            if (cbc)
                xor_into(tmp, tmp, chain, B);
            blk(tmp, out + off, true);
            memcpy(chain, out + off, B);
        }
        *len = total;
        return true;
    }
    case WORK_MODE_CFB:
    case WORK_MODE_OFB:
        stream_mode(blk, B, a.mode == WORK_MODE_CFB, true, in, in_len, out, iv);
        *len = in_len;
        return true;
    default:
        return false;
    }
}

bool low_decrypt(const Algo& a, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                 const cyt_key_set* set, const uint8_t* iv)
{
    // On entry *len is the room in out and on success it becomes the plain length, so the room is
    // saved before anything is stored there.
    const uint32_t cap = *len;
    if (a.base == CYT_RC4) {
        if (cyt_lib.RC4 == nullptr || cap < in_len)
            return false;
        cyt_lib.RC4(const_cast<cyt_key_set*>(set), in_len, in, out);
        *len = in_len;
        return true;
    }
    if (a.base != CYT_DES && a.base != CYT_DESEDE && a.base != CYT_DESEDE_3KEY && a.base != CYT_AES128 &&
        a.base != CYT_AES192 && a.base != CYT_AES256)
        return false;
    if ((a.base == CYT_AES128 || a.base == CYT_AES192 || a.base == CYT_AES256)
            ? cyt_lib.AES_ecb_encrypt == nullptr
            : cyt_lib.DES_ecb_encrypt == nullptr)
        return false;
    const uint32_t B = a.block;
    Block blk{a, reinterpret_cast<const uint8_t*>(set)};
    uint8_t chain[kMaxBlock], tmp[kMaxBlock], cur[kMaxBlock];
    switch (a.mode) {
    case WORK_MODE_ECB:
    case WORK_MODE_CBC:
    case WORK_MODE_ECB_NOPAD:
    case WORK_MODE_CBC_NOPAD: {
        bool pad = a.mode == WORK_MODE_ECB || a.mode == WORK_MODE_CBC;
        bool cbc = a.mode == WORK_MODE_CBC || a.mode == WORK_MODE_CBC_NOPAD;
        if (in_len == 0 || in_len % B != 0)
            return false;
        uint32_t plain = in_len;
        // Reading the padding first gives the plain length before any output is written. In CBC
        // the last block is combined with the cipher block before it, or with the IV when it is
        // the only one. With in_len = 32 and a last byte of 12, plain is 20.
        if (pad) {
            /* The padding comes from the last byte alone; decrypt the last block first. */
            blk(in + in_len - B, tmp, false);
            if (cbc)
                xor_into(tmp, tmp, in_len > B ? in + in_len - 2 * B : iv, B);
            uint32_t n = tmp[B - 1];
            if (n == 0)
                return false;
            if (n <= in_len)
                plain = in_len - n;
        }
        // The room is measured against the plain length and not the cipher text: 32 bytes that
        // unpad to 20 fit into a 20-byte buffer.
        if (plain > cap)
            return false;
        memcpy(chain, iv, B);
        for (uint32_t off = 0; off < in_len && off < plain; off += B) {
            // The cipher block is kept in cur because out may be the same buffer as in, and chain
            // needs the original bytes after the output has replaced them.
            memcpy(cur, in + off, B);
            blk(cur, tmp, false);
            if (cbc)
                xor_into(tmp, tmp, chain, B);
            // Cuts the last block to its plain bytes: with plain = 20 and off = 16 only 4 are
            // copied.
            uint32_t take = plain - off < B ? plain - off : B;
            memcpy(out + off, tmp, take);
            memcpy(chain, cur, B);
        }
        memset(tmp, 0, sizeof tmp);
        *len = plain;
        return true;
    }
    case WORK_MODE_CFB:
    case WORK_MODE_OFB:
        if (cap < in_len)
            return false;
        stream_mode(blk, B, a.mode == WORK_MODE_CFB, false, in, in_len, out, iv);
        *len = in_len;
        return true;
    default:
        return false;
    }
}

/* ---- the EVP path ---- */

bool evp_run(const Algo& a, bool enc, const uint8_t* key, const uint8_t* in, uint32_t in_len, uint8_t* out,
             uint32_t cap, uint32_t* produced, const uint8_t* iv, bool bounded)
{
    // The length limit is there because the EVP functions take an int. set_padding is not in this
    // list, as only the unpadded modes need it.
    if (cyt_lib.EVP_CIPHER_CTX_new == nullptr || cyt_lib.EVP_CIPHER_CTX_free == nullptr ||
        cyt_lib.EVP_EncryptInit_ex == nullptr || cyt_lib.EVP_DecryptInit_ex == nullptr ||
        cyt_lib.EVP_EncryptUpdate == nullptr || cyt_lib.EVP_DecryptUpdate == nullptr ||
        cyt_lib.EVP_EncryptFinal_ex == nullptr || cyt_lib.EVP_DecryptFinal_ex == nullptr ||
        in_len > 0x7FFFFFF0u)
        return false;
    const cyt_ossl_evp_cipher* c = evp_cipher_of(a);
    if (c == nullptr)
        return false;
    cyt_ossl_evp_cipher_ctx* cx = cyt_lib.EVP_CIPHER_CTX_new();
    if (cx == nullptr)
        return false;
    bool ok = false;
    int l1 = 0, l2 = 0;
    uint8_t* scratch = nullptr;
    // The loop runs once and exists for its breaks: any failure after the context was made leaves
    // through the shared clean-up below, which releases the scratch buffer and the context.
    do {
        const uint8_t* v = iv != nullptr ? iv : zv_default_iv;
        if ((enc ? cyt_lib.EVP_EncryptInit_ex : cyt_lib.EVP_DecryptInit_ex)(cx, c, nullptr, key, v) != 1)
            break;
        // Padding is a property of a set-up context, so it is switched off after the init. Without
        // it the final call fails when the data is not a whole number of blocks.
        if ((a.mode == WORK_MODE_CBC_NOPAD || a.mode == WORK_MODE_ECB_NOPAD) &&
            (cyt_lib.EVP_CIPHER_CTX_set_padding == nullptr || cyt_lib.EVP_CIPHER_CTX_set_padding(cx, 0) != 1))
            break;
        if (enc) {
            // Encryption writes straight to out without looking at cap. Bounded callers have
            // compared the room with the cipher text size before; evp_whole has no size to compare
            // and relies on its own caller.
            if (cyt_lib.EVP_EncryptUpdate(cx, out, &l1, in, static_cast<int>(in_len)) != 1 ||
                cyt_lib.EVP_EncryptFinal_ex(cx, out + l1, &l2) != 1)
                break;
            ok = true;
            break;
        }
        /* Decryption: some library generations write the whole input during the update
         * before holding the last block back, so a capacity below the input length is
         * served through a scratch buffer and nothing beyond the capacity is ever written. */
        uint8_t* dst = out;
        if (bounded && cap < in_len) {
            scratch = static_cast<uint8_t*>(os_malloc(in_len));
            if (scratch == nullptr)
                break;
            dst = scratch;
        }
        if (cyt_lib.EVP_DecryptUpdate(cx, dst, &l1, in, static_cast<int>(in_len)) != 1 ||
            cyt_lib.EVP_DecryptFinal_ex(cx, dst + l1, &l2) != 1)
            break;
        // Matters when the scratch buffer is in use: 32 bytes of input with room for 20 are
        // refused here if unpadding leaves 24.
        if (bounded && static_cast<uint64_t>(l1) + static_cast<uint64_t>(l2) > cap)
            break;
        if (scratch != nullptr)
            memcpy(out, scratch, static_cast<size_t>(l1 + l2));
        ok = true;
    } while (false);
    if (scratch != nullptr) {
        memset(scratch, 0, in_len);
        os_free(scratch);
    }
    cyt_lib.EVP_CIPHER_CTX_free(cx);
    // Stored on success only, so the caller's length keeps its input value, the capacity, after a
    // failure.
    if (ok)
        *produced = static_cast<uint32_t>(l1 + l2);
    return ok;
}

// The common entry of both directions and both paths. len is the room on entry and the bytes
// produced on success. set has to come from an init with the same id and, for AES in ECB or CBC,
// the same direction.
int32_t low_op(bool enc, uint32_t id, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
               cyt_key_set* set, const uint8_t* iv)
{
    if (set == nullptr || len == nullptr || !lib_ready() || (in == nullptr && in_len != 0) ||
        (out == nullptr && *len != 0))
        return 0;
    Algo a;
    if (!classify(id, a))
        return 0;
    if (enc) {
        // The room is checked here once for both paths, since neither encryption routine limits
        // its own writes.
        uint32_t need = cyt_get_cipher_text_size(id, in_len);
        if (need == CYT_SIZE_NONE || *len < need)
            return 0;
    }
    /* An empty cipher text of a block mode is never valid, on either path. */
    if (!enc && in_len == 0 && a.mode != WORK_MODE_CFB && a.mode != WORK_MODE_OFB && a.base != CYT_RC4)
        return 0;
    if (takes_evp(a)) {
        const auto* e = reinterpret_cast<const EvpKey*>(set);
        return evp_run(a, enc, e->key, in, in_len, out, *len, len, iv, true) ? 1 : 0;
    }
    if (iv == nullptr)
        iv = zv_default_iv;
    return (enc ? low_encrypt(a, in, in_len, out, len, set, iv)
                : low_decrypt(a, in, in_len, out, len, set, iv))
               ? 1
               : 0;
}

int32_t run_set(bool enc, uint32_t id, cyt_key_set* set, const uint8_t* in, uint32_t in_len, uint8_t* out,
                uint32_t out_cap, const uint8_t* iv)
{
    // Turns the 1-or-0 result with a separate length into one number: the length, or -1 on
    // failure. A length that does not fit the signed result counts as failure.
    uint32_t len = out_cap;
    int32_t ok = enc ? cyt_encrypt_low(id, in, in_len, out, &len, set, iv)
                     : cyt_decrypt_low(id, in, in_len, out, &len, set, iv);
    if (ok != 1 || len > 0x7FFFFFFFu)
        return -1;
    return static_cast<int32_t>(len);
}

/* A plug-in cipher: init, operation and clean-up in the owning plug-in. */
int32_t plugin_op(bool enc, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                  uint32_t in_len, uint8_t* out, uint32_t out_cap)
{
    return enc ? rvi::crypto::plugin_encrypt(id, key, key_len, in, in_len, out, out_cap)
               : rvi::crypto::plugin_decrypt(id, key, key_len, in, in_len, out, out_cap);
}

// Passes 0 for the full-key flag, so RC4 gets a 16-byte key, and no IV, so the default one
// applies. Plug-in ids branch off first because key_init would refuse them.
int32_t one_shot(bool enc, void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                 uint32_t in_len, uint8_t* out, uint32_t out_cap)
{
    if (id >= CYT_EXTERNAL_ID_MIN)
        return plugin_op(enc, id, key, key_len, in, in_len, out, out_cap);
    cyt_key_set set;
    if ((enc ? cyt_encrypt_init : cyt_decrypt_init)(ctx, id, key, key_len, &set, 0) != 1)
        return -1;
    int32_t r = run_set(enc, id, &set, in, in_len, out, out_cap, nullptr);
    // The key set holds the key: a memset of a local about to go out of scope is a dead store
    // the compiler drops, and the key stayed on the caller's stack (every wipe here is so).
    explicit_bzero(&set, sizeof set);
    return r;
}

// Runs the operation into a pool buffer with a 4-byte guard behind the stated capacity. If the
// guard has changed after a successful call, the cipher wrote too far and the process is halted.
// The caller's buffer is written only after these tests, so it stays untouched on failure.
int32_t checked(bool enc, void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                uint32_t in_len, uint8_t* out, uint32_t out_cap)
{
    // Keeps out_cap + 4 from wrapping to a tiny allocation.
    if (out_cap > UINT32_MAX - 4)
        return -1;
    auto* tmp = static_cast<uint8_t*>(mem_malloc_ex(ctx, out_cap + 4, __FILE__, __LINE__));
    if (tmp == nullptr)
        zv_sys_halt("Out of memory!", -1);
    memset(tmp, 0, out_cap);
    const uint32_t guard = CYT_CHECK_GUARD;
    memcpy(tmp + out_cap, &guard, 4);
    int32_t r = one_shot(enc, ctx, id, key, key_len, in, in_len, tmp, out_cap);
    if (r >= 0) {
        if (memcmp(tmp + out_cap, &guard, 4) != 0)
            zv_sys_halt(enc ? "ENCRYPT ERROR!" : "DECRYPT ERROR!", -1);
        if (static_cast<uint32_t>(r) > out_cap) {
            r = -1;
        } else if (r > 0) {
            memcpy(out, tmp, static_cast<size_t>(r));
        }
    }
    memset(tmp, 0, out_cap);
    mem_free(ctx, tmp);
    return r;
}

// Asks for the full RC4 key, unlike one_shot: RC4 text made here with a 5-byte key cannot be read
// through cyt_do_decrypt, which pads that key to 16. Plug-in ids are refused because plugin_op has
// no IV to pass on.
int32_t with_iv(bool enc, void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                uint32_t in_len, uint8_t* out, uint32_t out_cap, const uint8_t* iv)
{
    if (id >= CYT_EXTERNAL_ID_MIN)
        return -1;
    cyt_key_set set;
    if ((enc ? cyt_encrypt_init : cyt_decrypt_init)(ctx, id, key, key_len, &set, 1) != 1)
        return -1;
    int32_t r = run_set(enc, id, &set, in, in_len, out, out_cap, iv);
    explicit_bzero(&set, sizeof set);
    return r;
}

// Uses the sets already stored in the record and fails when the one for this direction is missing;
// it does not build it. Plug-in ciphers have no set, so they get the raw key again on each call,
// limited to the size of the key array.
int32_t prepared(bool enc, cyt_cache_info* info, const uint8_t* in, uint32_t in_len, uint8_t* out,
                 uint32_t out_cap)
{
    if (info == nullptr)
        return -1;
    if (info->id >= CYT_EXTERNAL_ID_MIN) {
        uint32_t kl = info->key_len <= sizeof info->key ? info->key_len : sizeof info->key;
        return plugin_op(enc, info->id, info->key, kl, in, in_len, out, out_cap);
    }
    cyt_key_set* set = enc ? info->enc_set : info->dec_set;
    if (set == nullptr)
        return -1;
    if (info->id == CYT_RC4) {
        /* Work on a copy so that the stored state is not advanced. */
        cyt_key_set copy;
        memcpy(&copy, set, sizeof copy);
        int32_t r = run_set(enc, info->id, &copy, in, in_len, out, out_cap, nullptr);
        explicit_bzero(&copy, sizeof copy);
        return r;
    }
    return run_set(enc, info->id, set, in, in_len, out, out_cap, nullptr);
}

// Uses EVP whatever cyt_enc_type says. There is no capacity argument, so evp_run works unbounded
// and out must hold the full cipher text when encrypting and at least in_len bytes when
// decrypting, because the library may write that much before the padding is removed.
int32_t evp_whole(bool enc, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                  uint32_t in_len, uint8_t* out)
{
    if (!lib_ready() || out == nullptr || (in == nullptr && in_len != 0))
        return -1;
    const cyt_cipher* c = cyt_find_cipher_by_id(id);
    if (c == nullptr || id >= CYT_EXTERNAL_ID_MIN ||
        (c->type != CYT_TYPE_BLOCK && c->type != CYT_TYPE_STREAM))
        return -1;
    Algo a;
    if (!classify(id, a))
        return -1;
    if (key == nullptr) {
        key = zv_default_key;
        key_len = sizeof zv_default_key;
    }
    uint8_t k[32];
    key_bytes(key, key_len, a.key_size, k);
    uint32_t n = 0;
    bool ok = evp_run(a, enc, k, in, in_len, out, 0, &n, nullptr, false);
    explicit_bzero(k, sizeof k);
    return ok && n <= 0x7FFFFFFFu ? static_cast<int32_t>(n) : -1;
}

/* ---- a cipher prepared once for a port's session key ---- */

/* The EVP contexts of one key, one per direction, and the key they were
 * made for (as given, so that a new session key is recognised).  Every
 * kept cipher is on one process-wide list, so that the module's last stop
 * can free the contexts while libcrypto is still loaded; a port released
 * after that frees only its record. */
struct KeptCipher {
    // Has to stay the first member: the port sees only a comm_cipher_state pointer, and
    // kept_release and kept_context cast it back to the whole record.
    comm_cipher_state head;
    KeptCipher* prev;
    KeptCipher* next;
    uint32_t id;
    uint32_t key_len;
    uint8_t key[CYT_KEPT_KEY_MAX];
    cyt_ossl_evp_cipher_ctx* ctx[2]; /* [CYT_DIR_DECRYPT], [CYT_DIR_ENCRYPT] */
};

// Protects the list and the freeing of contexts, but not their use: kept_encrypt and kept_decrypt
// work on a context without the lock. One state therefore belongs to one thread at a time, and
// kept_drop_all must not run while an operation is under way.
std::mutex g_kept_mutex;
KeptCipher* g_kept_list = nullptr;

/* Freeing a context cleanses its key schedule.  Under g_kept_mutex. */
void drop_contexts(KeptCipher* k)
{
    // The loop variable is a reference, so the slot itself becomes null. When the library is gone
    // the pointer is only forgotten.
    for (cyt_ossl_evp_cipher_ctx*& cx : k->ctx) {
        if (cx != nullptr && lib_ready() && cyt_lib.EVP_CIPHER_CTX_free != nullptr)
            cyt_lib.EVP_CIPHER_CTX_free(cx);
        cx = nullptr;
    }
}

void kept_release(comm_cipher_state* st)
{
    auto* k = reinterpret_cast<KeptCipher*>(st);
    {
        // Unlinking and freeing the contexts happen under one lock, so kept_drop_all cannot meet a
        // record that is being released.
        std::lock_guard<std::mutex> lock(g_kept_mutex);
        rvi::util::dlink_unlink(g_kept_list, k);
        drop_contexts(k);
    }
    // Writing through a volatile pointer keeps the compiler from dropping the wipe just before the
    // memory is freed.
    volatile uint8_t* p = k->key;
    for (size_t i = 0; i < sizeof k->key; i++)
        p[i] = 0;
    os_free(k);
}

// key_len must not exceed CYT_KEPT_KEY_MAX, which kept_cipher_of has checked. Clearing the record
// leaves both contexts null, to be made on first use. The release pointer lets the owner free the
// record without knowing its type.
KeptCipher* kept_new(uint32_t id, const uint8_t* key, uint32_t key_len)
{
    auto* k = static_cast<KeptCipher*>(os_malloc(sizeof(KeptCipher)));
    if (k == nullptr)
        return nullptr;
    memset(k, 0, sizeof *k);
    k->head.release = kept_release;
    k->id = id;
    k->key_len = key_len;
    memcpy(k->key, key, key_len);
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    k->next = g_kept_list;
    if (g_kept_list != nullptr)
        g_kept_list->prev = k;
    g_kept_list = k;
    return k;
}

/* The one-call path serves what a kept context cannot: plug-in ciphers,
 * the checked mode, the low-level encryption type, RC4, and keys longer
 * than a port's key area. */
const cyt_ossl_evp_cipher* kept_cipher_of(uint32_t id, const uint8_t* key, uint32_t key_len, Algo& a)
{
    // The order counts: classify fills a before takes_evp reads it. Null tells the caller to take
    // the one-call path and is not an error.
    if (cyt_check_flag != 0 || !lib_ready() || key == nullptr || key_len > CYT_KEPT_KEY_MAX ||
        id >= CYT_EXTERNAL_ID_MIN || !classify(id, a) || !takes_evp(a))
        return nullptr;
    if (cyt_lib.EVP_CIPHER_CTX_new == nullptr || cyt_lib.EVP_CIPHER_CTX_free == nullptr ||
        cyt_lib.EVP_EncryptInit_ex == nullptr || cyt_lib.EVP_DecryptInit_ex == nullptr ||
        cyt_lib.EVP_EncryptUpdate == nullptr || cyt_lib.EVP_DecryptUpdate == nullptr ||
        cyt_lib.EVP_EncryptFinal_ex == nullptr || cyt_lib.EVP_DecryptFinal_ex == nullptr)
        return nullptr;
    bool nopad = a.mode == WORK_MODE_CBC_NOPAD || a.mode == WORK_MODE_ECB_NOPAD;
    if (nopad && cyt_lib.EVP_CIPHER_CTX_set_padding == nullptr)
        return nullptr;
    return evp_cipher_of(a);
}

/* The context of one direction, ready for a new body: made and keyed on
 * first use or after a key change, otherwise only its IV is reset. */
cyt_ossl_evp_cipher_ctx* kept_context(comm_cipher_state** state, const Algo& a, const cyt_ossl_evp_cipher* c,
                                      const uint8_t* key, uint32_t key_len, bool enc)
{
    auto* k = reinterpret_cast<KeptCipher*>(*state);
    // The lengths are compared first, so memcmp never reads past the shorter key. A different id
    // or key discards the record with the contexts of both directions.
    if (k != nullptr && (k->id != a.id || k->key_len != key_len || memcmp(k->key, key, key_len) != 0)) {
        kept_release(*state);
        *state = nullptr;
        k = nullptr;
    }
    if (k == nullptr) {
        k = kept_new(a.id, key, key_len);
        if (k == nullptr)
            return nullptr;
        *state = &k->head;
    }
    const int dir = enc ? CYT_DIR_ENCRYPT : CYT_DIR_DECRYPT;
    auto init = enc ? cyt_lib.EVP_EncryptInit_ex : cyt_lib.EVP_DecryptInit_ex;
    // A reference to the slot, so that assigning cx also stores the context in the record.
    cyt_ossl_evp_cipher_ctx*& cx = k->ctx[dir];
    if (cx == nullptr) {
        cx = cyt_lib.EVP_CIPHER_CTX_new();
        if (cx == nullptr)
            return nullptr;
        uint8_t kb[32];
        key_bytes(key, key_len, a.key_size, kb);
        bool ok = init(cx, c, nullptr, kb, zv_default_iv) == 1;
        explicit_bzero(kb, sizeof kb);
        // The slot is emptied again after a failed init; otherwise the next call would only reset
        // the IV of a context that has no key.
        if (!ok) {
            cyt_lib.EVP_CIPHER_CTX_free(cx);
            cx = nullptr;
            return nullptr;
        }
    } else if (init(cx, nullptr, nullptr, nullptr, zv_default_iv) != 1) {
        return nullptr;
    }
    if ((a.mode == WORK_MODE_CBC_NOPAD || a.mode == WORK_MODE_ECB_NOPAD) &&
        cyt_lib.EVP_CIPHER_CTX_set_padding(cx, 0) != 1)
        return nullptr;
    return cx;
}

} // namespace

namespace rvi::crypto {

// Gives the same bytes as cyt_do_encrypt, since both shorten or pad the key alike and start from
// the default IV, so falling back to it is invisible to the other side. Starting again from that
// IV also makes each call independent of the one before.
int32_t kept_encrypt(void* ctx, comm_cipher_state** state, uint32_t id, const uint8_t* key, uint32_t key_len,
                     const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_cap)
{
    Algo a;
    const cyt_ossl_evp_cipher* c = kept_cipher_of(id, key, key_len, a);
    if (c == nullptr || state == nullptr || (in == nullptr && in_len != 0) || out == nullptr ||
        in_len > 0x7FFFFFF0u)
        return cyt_do_encrypt(ctx, id, key, key_len, in, in_len, out, out_cap);
    // EVP_EncryptUpdate writes directly to out, so the room has to be known before the first call.
    uint32_t need = cyt_get_cipher_text_size(id, in_len);
    if (need == CYT_SIZE_NONE || out_cap < need)
        return -1;
    cyt_ossl_evp_cipher_ctx* cx = kept_context(state, a, c, key, key_len, true);
    int l1 = 0, l2 = 0;
    if (cx == nullptr || cyt_lib.EVP_EncryptUpdate(cx, out, &l1, in, static_cast<int>(in_len)) != 1 ||
        cyt_lib.EVP_EncryptFinal_ex(cx, out + l1, &l2) != 1)
        return -1;
    return l1 + l2;
}

int32_t kept_decrypt(void* ctx, comm_cipher_state** state, uint32_t id, const uint8_t* key, uint32_t key_len,
                     const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_cap)
{
    Algo a;
    const cyt_ossl_evp_cipher* c = kept_cipher_of(id, key, key_len, a);
    /* a room below the cipher text takes the bounded one-call path */
    if (c == nullptr || state == nullptr || in == nullptr || out == nullptr || in_len > 0x7FFFFFF0u ||
        out_cap < in_len)
        return cyt_do_decrypt(ctx, id, key, key_len, in, in_len, out, out_cap);
    /* an empty cipher text of a block mode is never valid */
    if (in_len == 0 && a.mode != WORK_MODE_CFB && a.mode != WORK_MODE_OFB)
        return -1;
    // No scratch buffer is needed from here on, because out has room for the whole cipher text.
    cyt_ossl_evp_cipher_ctx* cx = kept_context(state, a, c, key, key_len, false);
    int l1 = 0, l2 = 0;
    if (cx == nullptr || cyt_lib.EVP_DecryptUpdate(cx, out, &l1, in, static_cast<int>(in_len)) != 1 ||
        cyt_lib.EVP_DecryptFinal_ex(cx, out + l1, &l2) != 1)
        return -1;
    return l1 + l2;
}

// The records stay on the list with empty slots, since their owners still point to them and free
// them later through kept_release. If a record is used again while the library is loaded,
// kept_context makes a new context.
void kept_drop_all()
{
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    for (KeptCipher* k = g_kept_list; k != nullptr; k = k->next)
        drop_contexts(k);
}

} // namespace rvi::crypto

extern "C" {

int32_t cyt_set_check_flag(int32_t flag)
{
    cyt_check_flag = flag;
    return flag;
}

const uint8_t* cyt_get_global_default_key(void)
{
    return zv_default_key;
}

// Always builds the low-level form through the cache, even when takes_evp holds for the id.
// cyt_encrypt_init would store raw key bytes in that case, so such a set must not be handed to
// functions that then expect the EVP form.
int32_t cyt_gen_key_set(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* set,
                        int32_t direction, int32_t full_rc4_key)
{
    Algo a;
    if (set == nullptr || !lib_ready() || !classify(id, a))
        return 0;
    if (key == nullptr) {
        key = zv_default_key;
        key_len = sizeof zv_default_key;
    }
    return gen_key_set(ctx, a, id, key, key_len, set, direction, full_rc4_key);
}

int32_t cyt_encrypt_init(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* set,
                         int32_t full_rc4_key)
{
    return key_init(ctx, id, key, key_len, set, full_rc4_key, CYT_DIR_ENCRYPT);
}

int32_t cyt_decrypt_init(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* set,
                         int32_t full_rc4_key)
{
    return key_init(ctx, id, key, key_len, set, full_rc4_key, CYT_DIR_DECRYPT);
}

// *len is both the room in out and the result: it must be set before each call and again after a
// successful one.
int32_t cyt_encrypt_low(uint32_t id, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                        cyt_key_set* set, const uint8_t* iv)
{
    return low_op(true, id, in, in_len, out, len, set, iv);
}

int32_t cyt_decrypt_low(uint32_t id, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                        cyt_key_set* set, const uint8_t* iv)
{
    return low_op(false, id, in, in_len, out, len, set, iv);
}

// Reads the set as raw key bytes without asking takes_evp. It therefore needs a set that key_init
// filled for EVP; a low-level schedule would be used as if it were the key.
int32_t cyt_encrypt_low_evp(uint32_t id, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                            cyt_key_set* set, const uint8_t* iv)
{
    Algo a;
    if (set == nullptr || len == nullptr || !lib_ready() || !classify(id, a))
        return 0;
    uint32_t need = cyt_get_cipher_text_size(id, in_len);
    if (need == CYT_SIZE_NONE || *len < need)
        return 0;
    return evp_run(a, true, reinterpret_cast<const EvpKey*>(set)->key, in, in_len, out, *len, len, iv, true)
               ? 1
               : 0;
}

int32_t cyt_decrypt_low_evp(uint32_t id, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                            cyt_key_set* set, const uint8_t* iv)
{
    Algo a;
    if (set == nullptr || len == nullptr || !lib_ready() || !classify(id, a))
        return 0;
    return evp_run(a, false, reinterpret_cast<const EvpKey*>(set)->key, in, in_len, out, *len, len, iv, true)
               ? 1
               : 0;
}

// With RC4 the set is changed: low_encrypt runs the cipher on the stored state itself, so a second
// call continues the key stream. cyt_do_encrypt_ex avoids this by working on a copy.
int32_t cyt_encrypt(uint32_t id, cyt_key_set* set, const uint8_t* in, uint32_t in_len, uint8_t* out,
                    uint32_t out_cap)
{
    return run_set(true, id, set, in, in_len, out, out_cap, nullptr);
}

int32_t cyt_decrypt(uint32_t id, cyt_key_set* set, const uint8_t* in, uint32_t in_len, uint8_t* out,
                    uint32_t out_cap)
{
    return run_set(false, id, set, in, in_len, out, out_cap, nullptr);
}

int32_t cyt_do_encrypt(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                       uint32_t in_len, uint8_t* out, uint32_t out_cap)
{
    if (cyt_check_flag != 0)
        return checked(true, ctx, id, key, key_len, in, in_len, out, out_cap);
    return one_shot(true, ctx, id, key, key_len, in, in_len, out, out_cap);
}

int32_t cyt_do_decrypt(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                       uint32_t in_len, uint8_t* out, uint32_t out_cap)
{
    if (cyt_check_flag != 0)
        return checked(false, ctx, id, key, key_len, in, in_len, out, out_cap);
    return one_shot(false, ctx, id, key, key_len, in, in_len, out, out_cap);
}

// A null iv selects the default one. Otherwise it must have as many bytes as the cipher's block,
// even for ECB, where the low-level code copies it without using it.
int32_t cyt_do_encrypt_with_iv(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                               const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_cap,
                               const uint8_t* iv)
{
    return with_iv(true, ctx, id, key, key_len, in, in_len, out, out_cap, iv);
}

int32_t cyt_do_decrypt_with_iv(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                               const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_cap,
                               const uint8_t* iv)
{
    return with_iv(false, ctx, id, key, key_len, in, in_len, out, out_cap, iv);
}

int32_t cyt_do_encrypt_ex(cyt_cache_info* info, const uint8_t* in, uint32_t in_len, uint8_t* out,
                          uint32_t out_cap)
{
    return prepared(true, info, in, in_len, out, out_cap);
}

int32_t cyt_do_decrypt_ex(cyt_cache_info* info, const uint8_t* in, uint32_t in_len, uint8_t* out,
                          uint32_t out_cap)
{
    return prepared(false, info, in, in_len, out, out_cap);
}

int32_t cyt_do_encrypt_evp(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                           uint32_t in_len, uint8_t* out)
{
    return evp_whole(true, id, key, key_len, in, in_len, out);
}

int32_t cyt_do_decrypt_evp(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                           uint32_t in_len, uint8_t* out)
{
    return evp_whole(false, id, key, key_len, in, in_len, out);
}

void cyt_clear_cache_info(cyt_cache_info* info)
{
    if (info == nullptr)
        return;
    /* Cipher sets hold nothing to release; the record only forgets them. */
    info->enc_set = nullptr;
    info->dec_set = nullptr;
    info->key_id = 0;
    // With this flag the key is marked empty by its length and first byte. With any other flag
    // both keep their values.
    if (info->key_id_flag == 'M') {
        info->key_len = 0;
        info->key[0] = 0;
    }
}

int32_t cyt_gen_des_key(uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* set)
{
    if (set == nullptr || !lib_ready())
        return 0;
    if (key == nullptr) {
        key = zv_default_key;
        key_len = sizeof zv_default_key;
    }
    // The description is fixed to DES in CBC mode with 8-byte block and key; id is only carried
    // along and not looked up. The encryption direction below does not limit the set, as DES uses
    // the same schedule for decrypting.
    Algo a{id, CYT_DES, WORK_MODE_CBC, 8, 8};
    if (takes_evp(a)) {
        auto* e = reinterpret_cast<EvpKey*>(set);
        memset(e, 0, sizeof *e);
        uint32_t n = key_len < 256 ? key_len : 256;
        memcpy(e->key, key, n);
        e->key_len = n;
        return 1;
    }
    return prepare_low(a, key, key_len, set, CYT_DIR_ENCRYPT, 0) ? 1 : 0;
}

// The set lives in the given heap and has no free function here. It must be filled by one of the
// key functions before use. A null heap gives null, with no other source tried.
cyt_key_set* cyt_malloc_key_sch(void* ctx, mem_heap* heap)
{
    if (heap == nullptr)
        return nullptr;
    return static_cast<cyt_key_set*>(
        mem_heap_alloc_low(ctx, heap, sizeof(cyt_key_set), 0, __FILE__, __LINE__));
}

} // extern "C"
