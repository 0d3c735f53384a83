/* The crypto module's binding of libcrypto and its life cycle.
 *
 * libcrypto is never linked: it is opened at run time and its entry points are resolved into
 * the one process-wide table cyt_lib, through which every crypto unit, the key exchange and
 * the interface's certificate and wallet code call it.  Each filled slot of the table is a
 * thunk that makes the call within the libcrypto gate (below).  The table also decides whether the
 * EVP interface can be used (encryption type 1) or only the low-level calls (type 0).
 *
 * Where libcrypto is looked for, in order:
 *   1. "./lib/libcrypto.so" below the working directory, only when that file is owned by root
 *      or by the current user and is writable by neither group nor others;
 *   2. "bin/lib/libcrypto.so" under ZV_HOME;
 *   3. "libcrypto.so", then "libcrypto.so.3", by the loader's ordinary search (and under
 *      ZV_HOME's bin directory).
 *
 * The provider entries (OSSL_PROVIDER_*, ERR_clear_error, EVP_PKEY_is_a) exist only in the
 * generations with providers and may be NULL.  In those generations an SM2 key is typed SM2 when
 * it is read (EVP_PKEY_is_a tells), where older ones had the caller set its alias type.
 *
 * Newer library generations export a few names differently; they are taken as alternates:
 * EVP_CIPHER_get_block_size for EVP_CIPHER_block_size and EVP_PKEY_get_id for EVP_PKEY_id.
 * Where the library has providers, the legacy provider is loaded so that single DES and RC4
 * work through EVP; when it cannot be had, evp_legacy stays 0 and those two ciphers must be
 * run through the low-level calls even under encryption type 1.  It is loaded with
 * OSSL_PROVIDER_try_load keeping the fall-backs: the plain OSSL_PROVIDER_load would switch
 * off the automatic loading of the default provider for the whole process, and every other
 * user of libcrypto in it would lose its algorithms (at the latest when this module unloads
 * the legacy provider again).
 *
 * Start and stop (cyt_sys_init, cyt_sys_destroy) belong to process start-up and shut-down:
 * they take no lock.  After loading, the table is read only. */
#ifndef RVI_CRYPTO_CYT_LIB_H
#define RVI_CRYPTO_CYT_LIB_H

#include <stddef.h>
#include <stdint.h>

#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CYT_ERR_NO_LIB (-115)  /* libcrypto could not be opened */
#define CYT_ERR_NO_FUNC (-116) /* a required entry point is missing */
#define CYT_ERR_NO_MEMORY (-503)

#define CYT_ENC_TYPE_LOW 0
#define CYT_ENC_TYPE_EVP 1

/* libcrypto's objects, opaque here. */
typedef struct cyt_ossl_rsa cyt_ossl_rsa;
typedef struct cyt_ossl_bignum cyt_ossl_bignum;
typedef struct cyt_ossl_bn_gencb cyt_ossl_bn_gencb;
typedef struct cyt_ossl_bio cyt_ossl_bio;
typedef struct cyt_ossl_bio_method cyt_ossl_bio_method;
typedef struct cyt_ossl_evp_pkey cyt_ossl_evp_pkey;
typedef struct cyt_ossl_evp_pkey_ctx cyt_ossl_evp_pkey_ctx;
typedef struct cyt_ossl_x509 cyt_ossl_x509;
typedef struct cyt_ossl_x509_name cyt_ossl_x509_name;
typedef struct cyt_ossl_dh cyt_ossl_dh;
typedef struct cyt_ossl_ec_key cyt_ossl_ec_key;
typedef struct cyt_ossl_ec_group cyt_ossl_ec_group;
typedef struct cyt_ossl_engine cyt_ossl_engine;
typedef struct cyt_ossl_evp_md cyt_ossl_evp_md;
typedef struct cyt_ossl_evp_md_ctx cyt_ossl_evp_md_ctx;
typedef struct cyt_ossl_evp_cipher cyt_ossl_evp_cipher;
typedef struct cyt_ossl_evp_cipher_ctx cyt_ossl_evp_cipher_ctx;
typedef struct cyt_ossl_threadid cyt_ossl_threadid;
typedef struct cyt_ossl_provider cyt_ossl_provider;
typedef struct cyt_ossl_lib_ctx cyt_ossl_lib_ctx;
typedef int (*cyt_ossl_pem_cb)(char* buf, int size, int rwflag, void* userdata);
typedef void (*cyt_ossl_locking_cb)(int mode, int n, const char* file, int line);
typedef void (*cyt_ossl_threadid_cb)(cyt_ossl_threadid* id);
typedef unsigned long (*cyt_ossl_id_cb)(void);

/* The entry points of the table, in table order: X(result, name, parameters).  Key schedules
 * and digest states are the caller's memory (void*); the sizes are libcrypto's. */
#define CYT_LIB_ENTRIES(X)                                                                                   \
    X(void, DES_set_key_unchecked, (const uint8_t* key8, void* schedule))                                    \
    X(void, DES_ecb_encrypt, (const uint8_t* in8, uint8_t* out8, void* schedule, int enc))                   \
    X(int, AES_set_encrypt_key, (const uint8_t* key, int bits, void* aes_key))                               \
    X(int, AES_set_decrypt_key, (const uint8_t* key, int bits, void* aes_key))                               \
    X(void, AES_ecb_encrypt, (const uint8_t* in, uint8_t* out, const void* aes_key, int enc))                \
    X(int, MD5_Init, (void* c))                                                                              \
    X(int, MD5_Update, (void* c, const void* data, size_t len))                                              \
    X(int, MD5_Final, (uint8_t * md, void* c))                                                               \
    X(int, SHA1_Init, (void* c))                                                                             \
    X(int, SHA1_Update, (void* c, const void* data, size_t len))                                             \
    X(int, SHA1_Final, (uint8_t * md, void* c))                                                              \
    X(int, SHA224_Init, (void* c))                                                                           \
    X(int, SHA224_Update, (void* c, const void* data, size_t len))                                           \
    X(int, SHA224_Final, (uint8_t * md, void* c))                                                            \
    X(int, SHA256_Init, (void* c))                                                                           \
    X(int, SHA256_Update, (void* c, const void* data, size_t len))                                           \
    X(int, SHA256_Final, (uint8_t * md, void* c))                                                            \
    X(int, SHA384_Init, (void* c))                                                                           \
    X(int, SHA384_Update, (void* c, const void* data, size_t len))                                           \
    X(int, SHA384_Final, (uint8_t * md, void* c))                                                            \
    X(int, SHA512_Init, (void* c))                                                                           \
    X(int, SHA512_Update, (void* c, const void* data, size_t len))                                           \
    X(int, SHA512_Final, (uint8_t * md, void* c))                                                            \
    X(void, RC4_set_key, (void* rc4_key, int len, const uint8_t* data))                                      \
    X(void, RC4, (void* rc4_key, size_t len, const uint8_t* in, uint8_t* out))                               \
    X(cyt_ossl_rsa*, RSA_new, (void))                                                                        \
    X(cyt_ossl_rsa*, RSA_generate_key, (int bits, unsigned long e, void (*cb)(int, int, void*), void* arg))  \
    X(int, RSA_public_encrypt, (int flen, const uint8_t* from, uint8_t* to, cyt_ossl_rsa* rsa, int pad))     \
    X(int, RSA_private_decrypt, (int flen, const uint8_t* from, uint8_t* to, cyt_ossl_rsa* rsa, int pad))    \
    X(void, RSA_free, (cyt_ossl_rsa * rsa))                                                                  \
    X(int, RSA_size, (const cyt_ossl_rsa* rsa))                                                              \
    X(cyt_ossl_rsa*, RSAPublicKey_dup, (const cyt_ossl_rsa* rsa))                                            \
    X(int, RSA_generate_key_ex, (cyt_ossl_rsa * rsa, int bits, cyt_ossl_bignum* e, cyt_ossl_bn_gencb* cb))   \
    X(int, RSA_set0_key, (cyt_ossl_rsa * r, cyt_ossl_bignum * n, cyt_ossl_bignum * e, cyt_ossl_bignum * d))  \
    X(int, RSA_set0_factors, (cyt_ossl_rsa * r, cyt_ossl_bignum * p, cyt_ossl_bignum * q))                   \
    X(int, RSA_set0_crt_params,                                                                              \
      (cyt_ossl_rsa * r, cyt_ossl_bignum * dmp1, cyt_ossl_bignum * dmq1, cyt_ossl_bignum * iqmp))            \
    X(void, RSA_get0_key,                                                                                    \
      (const cyt_ossl_rsa* r, const cyt_ossl_bignum** n, const cyt_ossl_bignum** e,                          \
       const cyt_ossl_bignum** d))                                                                           \
    X(void, RSA_get0_factors, (const cyt_ossl_rsa* r, const cyt_ossl_bignum** p, const cyt_ossl_bignum** q)) \
    X(void, RSA_get0_crt_params,                                                                             \
      (const cyt_ossl_rsa* r, const cyt_ossl_bignum** dmp1, const cyt_ossl_bignum** dmq1,                    \
       const cyt_ossl_bignum** iqmp))                                                                        \
    X(cyt_ossl_bio*, BIO_new, (const cyt_ossl_bio_method* type))                                             \
    X(const cyt_ossl_bio_method*, BIO_s_file, (void))                                                        \
    X(long, BIO_ctrl, (cyt_ossl_bio * bp, int cmd, long larg, void* parg))                                   \
    X(int, PEM_write_bio_RSA_PUBKEY, (cyt_ossl_bio * bp, const cyt_ossl_rsa* x))                             \
    X(int, BIO_free, (cyt_ossl_bio * a))                                                                     \
    X(cyt_ossl_rsa*, PEM_read_bio_RSA_PUBKEY,                                                                \
      (cyt_ossl_bio * bp, cyt_ossl_rsa * *x, cyt_ossl_pem_cb cb, void* u))                                   \
    X(int, PEM_write_bio_RSAPublicKey, (cyt_ossl_bio * bp, const cyt_ossl_rsa* x))                           \
    X(cyt_ossl_rsa*, PEM_read_bio_RSAPublicKey,                                                              \
      (cyt_ossl_bio * bp, cyt_ossl_rsa * *x, cyt_ossl_pem_cb cb, void* u))                                   \
    X(int, PEM_write_bio_RSAPrivateKey,                                                                      \
      (cyt_ossl_bio * bp, const cyt_ossl_rsa* x, const cyt_ossl_evp_cipher* enc, const uint8_t* kstr,        \
       int klen, cyt_ossl_pem_cb cb, void* u))                                                               \
    X(cyt_ossl_rsa*, PEM_read_bio_RSAPrivateKey,                                                             \
      (cyt_ossl_bio * bp, cyt_ossl_rsa * *x, cyt_ossl_pem_cb cb, void* u))                                   \
    X(cyt_ossl_evp_pkey*, PEM_read_bio_PrivateKey,                                                           \
      (cyt_ossl_bio * bp, cyt_ossl_evp_pkey * *x, cyt_ossl_pem_cb cb, void* u))                              \
    X(int, EVP_PKEY_set1_RSA, (cyt_ossl_evp_pkey * pkey, cyt_ossl_rsa * key))                                \
    X(int, PEM_write_bio_PKCS8PrivateKey,                                                                    \
      (cyt_ossl_bio * bp, const cyt_ossl_evp_pkey* x, const cyt_ossl_evp_cipher* enc, const char* kstr,      \
       int klen, cyt_ossl_pem_cb cb, void* u))                                                               \
    X(cyt_ossl_x509*, d2i_X509, (cyt_ossl_x509 * *a, const uint8_t** in, long len))                          \
    X(cyt_ossl_x509_name*, X509_get_subject_name, (const cyt_ossl_x509* x))                                  \
    X(int, X509_NAME_get_text_by_NID, (const cyt_ossl_x509_name* name, int nid, char* buf, int len))         \
    X(void, X509_free, (cyt_ossl_x509 * x))                                                                  \
    X(cyt_ossl_evp_pkey*, X509_get0_pubkey, (const cyt_ossl_x509* x))                                        \
    X(int, EVP_PKEY_id, (const cyt_ossl_evp_pkey* pkey))                                                     \
    X(cyt_ossl_rsa*, EVP_PKEY_get0_RSA, (const cyt_ossl_evp_pkey* pkey))                                     \
    X(int, i2d_RSAPublicKey, (const cyt_ossl_rsa* a, uint8_t** out))                                         \
    X(void, EVP_PKEY_free, (cyt_ossl_evp_pkey * pkey))                                                       \
    X(cyt_ossl_evp_pkey*, EVP_PKEY_new, (void))                                                              \
    X(cyt_ossl_evp_pkey*, X509_get_pubkey, (cyt_ossl_x509 * x))                                              \
    X(cyt_ossl_rsa*, EVP_PKEY_get1_RSA, (cyt_ossl_evp_pkey * pkey))                                          \
    X(cyt_ossl_bignum*, BN_new, (void))                                                                      \
    X(cyt_ossl_bignum*, BN_bin2bn, (const uint8_t* s, int len, cyt_ossl_bignum* ret))                        \
    X(int, BN_bn2bin, (const cyt_ossl_bignum* a, uint8_t* to))                                               \
    X(int, BN_num_bits, (const cyt_ossl_bignum* a))                                                          \
    X(void, BN_free, (cyt_ossl_bignum * a))                                                                  \
    X(int, BN_set_word, (cyt_ossl_bignum * a, unsigned long w))                                              \
    X(int, DH_generate_key, (cyt_ossl_dh * dh))                                                              \
    X(int, DH_compute_key, (uint8_t * key, const cyt_ossl_bignum* pub_key, cyt_ossl_dh* dh))                 \
    X(int, DH_check, (const cyt_ossl_dh* dh, int* codes))                                                    \
    X(cyt_ossl_dh*, DH_new, (void))                                                                          \
    X(void, DH_free, (cyt_ossl_dh * dh))                                                                     \
    X(int, DH_set0_pqg, (cyt_ossl_dh * dh, cyt_ossl_bignum * p, cyt_ossl_bignum * q, cyt_ossl_bignum * g))   \
    X(int, DH_set0_key, (cyt_ossl_dh * dh, cyt_ossl_bignum * pub_key, cyt_ossl_bignum * priv_key))           \
    X(void, DH_get0_key, (const cyt_ossl_dh* dh, const cyt_ossl_bignum** pub, const cyt_ossl_bignum** priv)) \
    X(void, RAND_seed, (const void* buf, int num))                                                           \
    X(void, RAND_add, (const void* buf, int num, double randomness))                                         \
    X(int, RAND_bytes, (uint8_t * buf, int num))                                                             \
    X(void, RAND_cleanup, (void))                                                                            \
    X(void, CRYPTO_set_locking_callback, (cyt_ossl_locking_cb func))                                         \
    X(int, CRYPTO_num_locks, (void))                                                                         \
    X(void, CRYPTO_set_id_callback, (cyt_ossl_id_cb func))                                                   \
    X(int, CRYPTO_THREADID_set_callback, (cyt_ossl_threadid_cb func))                                        \
    X(void, CRYPTO_THREADID_set_numeric, (cyt_ossl_threadid * id, unsigned long val))                        \
    X(cyt_ossl_bio*, BIO_new_file, (const char* filename, const char* mode))                                 \
    X(cyt_ossl_ec_key*, EC_KEY_new, (void))                                                                  \
    X(int, EC_KEY_generate_key, (cyt_ossl_ec_key * key))                                                     \
    X(int, PEM_write_bio_ECPrivateKey,                                                                       \
      (cyt_ossl_bio * bp, const cyt_ossl_ec_key* x, const cyt_ossl_evp_cipher* enc, const uint8_t* kstr,     \
       int klen, cyt_ossl_pem_cb cb, void* u))                                                               \
    X(void, EC_KEY_free, (cyt_ossl_ec_key * key))                                                            \
    X(cyt_ossl_ec_group*, EC_GROUP_new_by_curve_name, (int nid))                                             \
    X(int, EC_KEY_set_group, (cyt_ossl_ec_key * key, const cyt_ossl_ec_group* group))                        \
    X(void, EC_GROUP_free, (cyt_ossl_ec_group * group))                                                      \
    X(int, PEM_write_bio_EC_PUBKEY, (cyt_ossl_bio * bp, const cyt_ossl_ec_key* x))                           \
    X(int, EVP_PKEY_set1_EC_KEY, (cyt_ossl_evp_pkey * pkey, cyt_ossl_ec_key * key))                          \
    X(cyt_ossl_ec_key*, PEM_read_bio_EC_PUBKEY,                                                              \
      (cyt_ossl_bio * bp, cyt_ossl_ec_key * *x, cyt_ossl_pem_cb cb, void* u))                                \
    X(cyt_ossl_evp_pkey_ctx*, EVP_PKEY_CTX_new, (cyt_ossl_evp_pkey * pkey, cyt_ossl_engine * e))             \
    X(void, EVP_PKEY_CTX_free, (cyt_ossl_evp_pkey_ctx * ctx))                                                \
    X(int, EVP_PKEY_encrypt_init, (cyt_ossl_evp_pkey_ctx * ctx))                                             \
    X(int, EVP_PKEY_decrypt_init, (cyt_ossl_evp_pkey_ctx * ctx))                                             \
    X(int, EVP_PKEY_encrypt,                                                                                 \
      (cyt_ossl_evp_pkey_ctx * ctx, uint8_t * out, size_t * outlen, const uint8_t* in, size_t inlen))        \
    X(int, EVP_PKEY_decrypt,                                                                                 \
      (cyt_ossl_evp_pkey_ctx * ctx, uint8_t * out, size_t * outlen, const uint8_t* in, size_t inlen))        \
    X(cyt_ossl_evp_pkey*, PEM_read_bio_PUBKEY,                                                               \
      (cyt_ossl_bio * bp, cyt_ossl_evp_pkey * *x, cyt_ossl_pem_cb cb, void* u))                              \
    X(int, EVP_PKEY_set_alias_type, (cyt_ossl_evp_pkey * pkey, int type))                                    \
    X(const cyt_ossl_evp_md*, EVP_sm3, (void))                                                               \
    X(cyt_ossl_evp_md_ctx*, EVP_MD_CTX_new, (void))                                                          \
    X(int, EVP_DigestInit_ex, (cyt_ossl_evp_md_ctx * ctx, const cyt_ossl_evp_md* type, cyt_ossl_engine* e))  \
    X(int, EVP_DigestUpdate, (cyt_ossl_evp_md_ctx * ctx, const void* d, size_t cnt))                         \
    X(int, EVP_DigestFinal_ex, (cyt_ossl_evp_md_ctx * ctx, uint8_t * md, unsigned int* s))                   \
    X(void, EVP_MD_CTX_free, (cyt_ossl_evp_md_ctx * ctx))                                                    \
    X(cyt_ossl_evp_cipher_ctx*, EVP_CIPHER_CTX_new, (void))                                                  \
    X(int, EVP_EncryptInit_ex,                                                                               \
      (cyt_ossl_evp_cipher_ctx * ctx, const cyt_ossl_evp_cipher* c, cyt_ossl_engine* e, const uint8_t* key,  \
       const uint8_t* iv))                                                                                   \
    X(int, EVP_EncryptUpdate,                                                                                \
      (cyt_ossl_evp_cipher_ctx * ctx, uint8_t * out, int* outl, const uint8_t* in, int inl))                 \
    X(int, EVP_EncryptFinal_ex, (cyt_ossl_evp_cipher_ctx * ctx, uint8_t * out, int* outl))                   \
    X(int, EVP_DecryptInit_ex,                                                                               \
      (cyt_ossl_evp_cipher_ctx * ctx, const cyt_ossl_evp_cipher* c, cyt_ossl_engine* e, const uint8_t* key,  \
       const uint8_t* iv))                                                                                   \
    X(int, EVP_DecryptUpdate,                                                                                \
      (cyt_ossl_evp_cipher_ctx * ctx, uint8_t * out, int* outl, const uint8_t* in, int inl))                 \
    X(int, EVP_DecryptFinal_ex, (cyt_ossl_evp_cipher_ctx * ctx, uint8_t * out, int* outl))                   \
    X(int, EVP_CIPHER_block_size, (const cyt_ossl_evp_cipher* c))                                            \
    X(int, EVP_CIPHER_CTX_set_padding, (cyt_ossl_evp_cipher_ctx * ctx, int pad))                             \
    X(const cyt_ossl_evp_cipher*, EVP_sm4_ecb, (void))                                                       \
    X(void, EVP_CIPHER_CTX_free, (cyt_ossl_evp_cipher_ctx * ctx))                                            \
    X(const cyt_ossl_evp_cipher*, EVP_sm4_cbc, (void))                                                       \
    X(const cyt_ossl_evp_cipher*, EVP_sm4_cfb128, (void))                                                    \
    X(const cyt_ossl_evp_cipher*, EVP_sm4_ofb, (void))                                                       \
    X(const cyt_ossl_evp_cipher*, EVP_rc4, (void))                                                           \
    X(const cyt_ossl_evp_cipher*, EVP_aes_256_ecb, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_aes_256_cbc, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_aes_256_cfb1, (void))                                                  \
    X(const cyt_ossl_evp_cipher*, EVP_aes_256_cfb8, (void))                                                  \
    X(const cyt_ossl_evp_cipher*, EVP_aes_256_cfb128, (void))                                                \
    X(const cyt_ossl_evp_cipher*, EVP_aes_256_ofb, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_aes_192_ecb, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_aes_192_cbc, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_aes_192_cfb1, (void))                                                  \
    X(const cyt_ossl_evp_cipher*, EVP_aes_192_cfb8, (void))                                                  \
    X(const cyt_ossl_evp_cipher*, EVP_aes_192_cfb128, (void))                                                \
    X(const cyt_ossl_evp_cipher*, EVP_aes_192_ofb, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_aes_128_ecb, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_aes_128_cbc, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_aes_128_cfb1, (void))                                                  \
    X(const cyt_ossl_evp_cipher*, EVP_aes_128_cfb8, (void))                                                  \
    X(const cyt_ossl_evp_cipher*, EVP_aes_128_cfb128, (void))                                                \
    X(const cyt_ossl_evp_cipher*, EVP_aes_128_ofb, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_des_ecb, (void))                                                       \
    X(const cyt_ossl_evp_cipher*, EVP_des_cbc, (void))                                                       \
    X(const cyt_ossl_evp_cipher*, EVP_des_cfb64, (void))                                                     \
    X(const cyt_ossl_evp_cipher*, EVP_des_ofb, (void))                                                       \
    X(const cyt_ossl_evp_cipher*, EVP_des_ede, (void))                                                       \
    X(const cyt_ossl_evp_cipher*, EVP_des_ede_ecb, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_des_ede_cfb64, (void))                                                 \
    X(const cyt_ossl_evp_cipher*, EVP_des_ede_ofb, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_des_ede_cbc, (void))                                                   \
    X(const cyt_ossl_evp_cipher*, EVP_des_ede3, (void))                                                      \
    X(const cyt_ossl_evp_cipher*, EVP_des_ede3_ecb, (void))                                                  \
    X(const cyt_ossl_evp_cipher*, EVP_des_ede3_cfb64, (void))                                                \
    X(const cyt_ossl_evp_cipher*, EVP_des_ede3_ofb, (void))                                                  \
    X(const cyt_ossl_evp_cipher*, EVP_des_ede3_cbc, (void))                                                  \
    X(const cyt_ossl_evp_md*, EVP_md5, (void))                                                               \
    X(const cyt_ossl_evp_md*, EVP_md5_sha1, (void))                                                          \
    X(const cyt_ossl_evp_md*, EVP_sha1, (void))                                                              \
    X(const cyt_ossl_evp_md*, EVP_sha224, (void))                                                            \
    X(const cyt_ossl_evp_md*, EVP_sha256, (void))                                                            \
    X(const cyt_ossl_evp_md*, EVP_sha384, (void))                                                            \
    X(const cyt_ossl_evp_md*, EVP_sha512, (void))                                                            \
    X(const cyt_ossl_evp_md*, EVP_sha512_224, (void))                                                        \
    X(const cyt_ossl_evp_md*, EVP_sha512_256, (void))

/* Entry points of the provider generation, resolved after the table proper; all optional. */
#define CYT_LIB_PROVIDER_ENTRIES(X)                                                                          \
    X(cyt_ossl_provider*, OSSL_PROVIDER_try_load,                                                            \
      (cyt_ossl_lib_ctx * ctx, const char* name, int retain_fallbacks))                                      \
    X(int, OSSL_PROVIDER_unload, (cyt_ossl_provider * prov))                                                 \
    X(void, ERR_clear_error, (void))                                                                         \
    X(int, EVP_PKEY_is_a, (const cyt_ossl_evp_pkey* pkey, const char* name))

#define CYT_LIB_FIELD(ret, name, params) ret(*name) params;

typedef struct cyt_ssl_lib {
    void* handle;
    int32_t load_error; /* 0, CYT_ERR_NO_LIB or CYT_ERR_NO_FUNC */
    CYT_LIB_ENTRIES(CYT_LIB_FIELD)
    CYT_LIB_PROVIDER_ENTRIES(CYT_LIB_FIELD)
    cyt_ossl_provider* prov_legacy; /* the legacy provider this module loaded, or NULL */
    /* 1 when single DES and RC4 work through EVP (checked by keying each once); 0 when they
     * must take the low-level path, and always 0 under encryption type 0. */
    int32_t evp_legacy;
} cyt_ssl_lib;

extern cyt_ssl_lib cyt_lib;
extern int32_t cyt_enc_type;
extern uint32_t g_cyt_inited;
extern os_mutex2* cyt_rand_mutex_arr; /* lent to older generations through the locking call-back */

/* ---- life cycle ---- */
int32_t cyt_sys_init(void* ctx);
int32_t cyt_load_external_libs(void);
void cyt_sys_destroy(void* ctx);
void cyt_unload_external_libs(void);

/* ---- the table ---- */
int32_t cyt_load_ssl_lib(void);
int32_t cyt_load_ssl_lib_check_funaddr(void);
cyt_ssl_lib* cyt_get_ssl_lib(void);
void cyt_ssl_lib_destroy(void);
void cyt_set_enc_type(int32_t type);
int32_t cyt_get_enc_type(void);

/* ---- random numbers ---- */
int32_t cyt_rand_init(void); /* 0, or CYT_ERR_NO_MEMORY when the lock array cannot be had */
int32_t cyt_rand_bytes(uint8_t* buf, int32_t n);
void cyt_rand_add(const uint8_t* buf, int32_t n, double entropy);
void cyt_rand_seed(const uint8_t* buf, int32_t n);
void cyt_rand_destroy(void);
/* ---- the libcrypto gate ----
 *
 * fork() copies the process with the forking thread alone: a lock that another thread held
 * inside libcrypto at that moment (the ex-data lock of DH_new and DH_free, the generator's
 * locks, a provider store's) stays held in the child for good, and the child's first use of
 * libcrypto (a fresh login's key exchange, or libcrypto's own clean-up when the child exits)
 * waits for it for ever.  So every call of the library into libcrypto and libssl passes the
 * gate: the entry points of cyt_lib and of the TLS transport's table are thunks that enter it
 * around the real call (rvi::crypto::Gated below), and a fork closes it (os/fork.h): it waits
 * until no thread is inside, keeps new callers out until the fork is done, and the child
 * finds it open and empty.  No call holds the gate while it waits for the network: libssl's
 * socket I/O never blocks (the TLS transport's own socket BIO), its waits are outside.
 *
 * Entering is counted per thread, so a call-back of libcrypto that calls libcrypto again
 * passes freely.  Nothing may take a lock of the fork table (api/fork.cpp) while it is in the
 * gate: the fork takes those before it closes the gate. */
void cyt_gate_enter(void);
void cyt_gate_exit(void);
/* The fork table's row: close and wait until empty; open again (parent); open and empty
 * (child: the threads counted in it are the parent's). */
void cyt_gate_fork_take(void);
void cyt_gate_fork_give(void);
void cyt_gate_fork_give_child(void);

/* ---- locking call-backs for library generations without their own locks ---- */
int32_t cyt_multi_thread_setup(void); /* 0, or CYT_ERR_NO_MEMORY */
void cyt_multi_thread_cleanup(void);
void cyt_set_locking_fun_callback(int mode, int n, const char* file, int line);
void cyt_threadid_fun_callback(cyt_ossl_threadid* id);
unsigned long cyt_threadid_fun_callback_deprecated(void);

#ifdef __cplusplus
}

struct stat;
namespace rvi::crypto {
/* Owned by root or by the current user and writable by neither group nor others. */
bool owner_trusted(const struct stat& st);
/* Whether a library file found below the working directory may be loaded: a regular file
 * that owner_trusted accepts. */
bool local_lib_trusted(const struct stat& st);
enum class TrustedOpen { Opened, Missing, Untrusted, LoadFailed };
/* open_trusted_local_lib telling why nothing was opened; *handle is the library or null.
 * On LoadFailed the loader's error text is still pending (dlerror). */
TrustedOpen open_trusted_lib(const char* path, void** handle);
/* Opens path when local_lib_trusted holds for the file actually opened (checked on the open
 * descriptor, so the file cannot be swapped between the check and the load); else null. */
void* open_trusted_local_lib(const char* path);
/* The search every OpenSSL library takes: local_path under the working directory (by the
 * trusted rule above), the same name under ZV_HOME's bin directory, then plain, then
 * versioned (versioned may be null). */
void* open_ossl_lib(const char* local_path, const char* plain, const char* versioned);

/* A call into libcrypto or libssl within the gate. */
class GateScope {
  public:
    GateScope() { cyt_gate_enter(); }
    ~GateScope() { cyt_gate_exit(); }
    GateScope(const GateScope&) = delete;
    GateScope& operator=(const GateScope&) = delete;
};

/* The thunk of one entry point of a table: Gated<&table_type::name, &raw_table,
 * decltype(table_type::name)>::call calls raw_table.name within the gate. */
template <auto Slot, auto* Raw, class Fn> struct Gated;
template <auto Slot, auto* Raw, class R, class... A> struct Gated<Slot, Raw, R (*)(A...)> {
    static R call(A... a)
    {
        GateScope g;
        return ((*Raw).*Slot)(a...);
    }
};

/* The entry points as libcrypto gave them, which cyt_lib's thunks call: where an entry point
 * came from.  Never called through: a call must pass the gate. */
const cyt_ssl_lib& loaded_entries();

/* Test seams.  The opener replaces the whole search for libcrypto (null restores it); the
 * symbol lookup replaces dlsym for every entry point (null restores it). */
using LibOpenFn = void* (*)();
void set_lib_open_for_test(LibOpenFn fn);
using SymLookupFn = void* (*)(void* handle, const char* name);
void set_sym_lookup_for_test(SymLookupFn fn);
} // namespace rvi::crypto
#endif

#endif
