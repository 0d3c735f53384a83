/* Symmetric encryption and decryption by catalogue id.
 *
 * Two implementations sit behind one interface, chosen by the encryption type:
 *   type 1 (EVP) runs every built-in cipher except RC4 through libcrypto's EVP interface;
 *   type 0, and RC4 always, prepares libcrypto's low-level key schedules and runs ECB, CBC,
 *   CFB and OFB here over the single-block DES and AES primitives.
 * When the loaded libcrypto cannot run single DES through EVP (no legacy provider), single
 * DES takes the low-level path under type 1 as well; both paths give the same bytes.
 * Ids of 5000 and above belong to a plug-in and are passed to it whole.
 *
 * Keys shorter than the algorithm's key size are zero-padded (never read past key_len).
 * A NULL key means zv_default_key; a NULL IV means zv_default_iv.  Nothing here logs keys.
 *
 * Capacity rule: encryption fails when out_cap is below cyt_get_cipher_text_size(id, in_len);
 * decryption never writes more than out_cap and fails when the plain text does not fit.
 * Every call is reentrant: sets, registers and EVP contexts are per call or the caller's. */
#ifndef RVI_CRYPTO_CYT_ENC_H
#define RVI_CRYPTO_CYT_ENC_H

#include <stdint.h>

#include "crypto/cyt_keyset.h"
#include "mem/heap.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CYT_CHECK_GUARD 0xC3A55A3Cu /* written after the capacity in the checked mode */

extern const uint8_t zv_default_key[32];
extern const uint8_t zv_default_iv[32];
extern int32_t cyt_check_flag;

/* The prepared-key record of a column or record cipher (filled by its owner). */
typedef struct cyt_cache_info {
    uint32_t id;
    uint8_t key_id_flag; /* 'M' when a 4-byte key id follows each stored value */
    uint8_t key[256];    /* used for plug-in ciphers */
    uint16_t key_len;
    uint32_t digest_id; /* -1 for none */
    int32_t key_id;
    cyt_key_set* enc_set;
    cyt_key_set* dec_set; /* may be enc_set */
} cyt_cache_info;

int32_t cyt_set_check_flag(int32_t flag);
const uint8_t* cyt_get_global_default_key(void);

/* ---- one-shot calls: the produced length, or -1 ---- */
int32_t cyt_do_encrypt(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                       uint32_t in_len, uint8_t* out, uint32_t out_cap);
int32_t cyt_do_decrypt(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                       uint32_t in_len, uint8_t* out, uint32_t out_cap);
/* Built-in ids only, no checked mode; RC4 is keyed with the whole key. */
int32_t cyt_do_encrypt_with_iv(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                               const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_cap,
                               const uint8_t* iv);
int32_t cyt_do_decrypt_with_iv(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len,
                               const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_cap,
                               const uint8_t* iv);
int32_t cyt_do_encrypt_ex(cyt_cache_info* info, const uint8_t* in, uint32_t in_len, uint8_t* out,
                          uint32_t out_cap);
int32_t cyt_do_decrypt_ex(cyt_cache_info* info, const uint8_t* in, uint32_t in_len, uint8_t* out,
                          uint32_t out_cap);
/* EVP with a raw key (zero-padded to the cipher's key size) and the default IV, whatever the
 * encryption type.  There is no capacity: out must hold in_len plus one block. */
int32_t cyt_do_encrypt_evp(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                           uint32_t in_len, uint8_t* out);
int32_t cyt_do_decrypt_evp(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                           uint32_t in_len, uint8_t* out);

/* ---- building blocks ---- */
/* 1 on success, 0 for an algorithm that cannot be prepared. */
int32_t cyt_encrypt_init(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* set,
                         int32_t full_rc4_key);
int32_t cyt_decrypt_init(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* set,
                         int32_t full_rc4_key);
/* The low-level key set (DES, DESEDE, DESEDE_3KEY, AES, RC4) of a key for a direction
 * (CYT_DIR_ENCRYPT or CYT_DIR_DECRYPT), taken from the key-set cache when it holds it, else
 * prepared and cached; the key has at least the algorithm's key size.  1, or 0 for any other
 * base, an unknown id or a missing library. */
int32_t cyt_gen_key_set(void* ctx, uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* set,
                        int32_t direction, int32_t full_rc4_key);
/* One operation with a prepared set and the default IV: the length or -1. */
int32_t cyt_encrypt(uint32_t id, cyt_key_set* set, const uint8_t* in, uint32_t in_len, uint8_t* out,
                    uint32_t out_cap);
int32_t cyt_decrypt(uint32_t id, cyt_key_set* set, const uint8_t* in, uint32_t in_len, uint8_t* out,
                    uint32_t out_cap);
/* *len: the capacity in, the produced length out.  1 on success, 0 on failure. */
int32_t cyt_encrypt_low(uint32_t id, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                        cyt_key_set* set, const uint8_t* iv);
int32_t cyt_decrypt_low(uint32_t id, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                        cyt_key_set* set, const uint8_t* iv);
int32_t cyt_encrypt_low_evp(uint32_t id, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                            cyt_key_set* set, const uint8_t* iv);
int32_t cyt_decrypt_low_evp(uint32_t id, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t* len,
                            cyt_key_set* set, const uint8_t* iv);
void cyt_clear_cache_info(cyt_cache_info* info);
int32_t cyt_gen_des_key(uint32_t id, const uint8_t* key, uint32_t key_len, cyt_key_set* set);
/* A key set from an arena heap (freed with the heap); NULL when the heap cannot grow. */
cyt_key_set* cyt_malloc_key_sch(void* ctx, mem_heap* heap);

#ifdef __cplusplus
}

struct comm_cipher_state;

namespace rvi::crypto {
/* cyt_do_encrypt / cyt_do_decrypt through a libcrypto context prepared
 * once for the key and kept in *state (made on first use, re-keyed when
 * the id or the key changes; the state's release wipes it).  The same
 * bytes and results as the one-call functions, which serve every case a
 * kept context does not (plug-ins, the checked mode, the low-level type,
 * RC4, keys above 128 bytes). */
int32_t kept_encrypt(void* ctx, comm_cipher_state** state, uint32_t id, const uint8_t* key, uint32_t key_len,
                     const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_cap);
int32_t kept_decrypt(void* ctx, comm_cipher_state** state, uint32_t id, const uint8_t* key, uint32_t key_len,
                     const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_cap);
/* Frees the libcrypto contexts of every kept cipher (the module's last
 * stop, before libcrypto goes); the records stay with their ports, which
 * make new contexts if the module starts again.  No port may be encrypting
 * meanwhile. */
void kept_drop_all();
} // namespace rvi::crypto
#endif

#endif
