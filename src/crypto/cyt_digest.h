/* Message digests by catalogue id, random text and the NUL-free 7-bit packing of bytes.
 *
 * A digest context is an EVP digest context under encryption type 1 and the low-level state
 * of the digest under type 0, held in a caller's buffer of at least CYT_HASH_CTX_SIZE bytes.
 * The handle is passed by address: under type 1 cyt_hash_init replaces it with the EVP
 * context, which cyt_cleanup frees.  Ids of 5000 and above are plug-in hashes. */
#ifndef RVI_CRYPTO_CYT_DIGEST_H
#define RVI_CRYPTO_CYT_DIGEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CYT_HASH_CTX_SIZE 216 /* libcrypto's SHA-512 state, the largest low-level state */
#define CYT_HASH_CHECK_MAX 1024

/* The digest of one buffer: its length on success; -1 (or 0 under type 0 for a too small
 * capacity) on failure, so any result other than the digest length is a failure. */
int32_t cyt_hash_gen_digest(uint32_t id, const uint8_t* data, uint32_t len, uint8_t* out, uint32_t cap);
/* 1 when the digest of data has exactly expected_len bytes equal to expected; else 0. */
int32_t cyt_hash_check_digest(uint32_t id, const uint8_t* data, uint32_t len, const uint8_t* expected,
                              uint32_t expected_len);

/* Building blocks; ctx is the address of the handle.  Under type 0, *ctx must point to a
 * buffer of CYT_HASH_CTX_SIZE bytes. */
int32_t cyt_hash_init(uint32_t id, void** ctx);
int32_t cyt_hash_update(uint32_t id, void** ctx, const uint8_t* data, uint32_t len);
int32_t cyt_hash_final(uint32_t id, void** ctx, uint8_t* out, uint32_t cap);
int32_t cyt_hash_init_evp(uint32_t id, void** ctx);
int32_t cyt_hash_update_evp(uint32_t id, void** ctx, const uint8_t* data, uint32_t len);
int32_t cyt_hash_final_evp(uint32_t id, void** ctx, uint8_t* out, uint32_t cap);
/* Releases what a digest context holds (obj is the handle's address); nothing for cipher
 * key sets. */
void cyt_cleanup(uint32_t id, void* obj);

/* ---- random text and packing ---- */
void cyt_gen_rand_str(char* buf, int32_t len);
int32_t cyt_str_need_encode(const uint8_t* p, uint32_t len);
uint32_t cyt_calc_encode_size(uint32_t n);
/* 1 on success, 0 when the capacity is too small (or memory for in-place work lacks). */
int32_t cyt_encode_str(void* ctx, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t cap,
                       uint32_t* out_len);
int32_t cyt_decode_str(void* ctx, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t cap,
                       uint32_t* out_len);
uint8_t cyt_encryption_char(uint8_t c);
int32_t cyt_encryption_for_txt(const char* src, char* dst);

#ifdef __cplusplus
}
#endif

#endif
