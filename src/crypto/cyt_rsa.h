/* RSA private keys in a portable blob, certificate facts and big-number exports.
 *
 * The blob: u32 version (0), then the eight PKCS#1 private-key numbers in order (modulus,
 * public exponent, private exponent, p, q, d mod (p-1), d mod (q-1), q^-1 mod p), each a u32
 * byte count in the platform's byte order followed by the magnitude, most significant byte
 * first; a count of 0 is an absent number.  The smallest blob is 36 bytes.
 *
 * The "high" forms use the accessor calls of newer libcrypto generations; the "low" forms
 * reach into the key record of older generations, whose layout is fixed by those versions. */
#ifndef RVI_CRYPTO_CYT_RSA_H
#define RVI_CRYPTO_CYT_RSA_H

#include <stdint.h>

#include "crypto/cyt_lib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CYT_RSA_BLOB_MIN 36
#define CYT_RSA_BLOB_NUMS 8
#define CYT_CERT_CN_SIZE 129 /* common-name buffer: 128 characters and the terminator */
#define CYT_EVP_PKEY_RSA 6
#define CYT_NID_COMMON_NAME 13

/* 1 and *out_len, or 0 when the blob does not fit (or the key lacks what is needed). */
int32_t cyt_rsa_write_private_key(cyt_ossl_rsa* rsa, uint8_t* out, uint32_t cap, uint32_t* out_len);
int32_t cyt_rsa_write_private_key_low(cyt_ossl_rsa* rsa, uint8_t* out, uint32_t cap, uint32_t* out_len);
int32_t cyt_rsa_write_private_key_high(cyt_ossl_rsa* rsa, uint8_t* out, uint32_t cap, uint32_t* out_len);
/* 1 when the blob was read into the key object, else 0. */
int32_t cyt_rsa_read_private_key(cyt_ossl_rsa* rsa, const uint8_t* blob, uint32_t len);
int32_t cyt_rsa_read_private_key_low(cyt_ossl_rsa* rsa, const uint8_t* blob, uint32_t len);
int32_t cyt_rsa_read_private_key_high(cyt_ossl_rsa* rsa, const uint8_t* blob, uint32_t len);

/* Appends the count and bytes of bn (NULL: a count of 0) at offset: the new offset or -1. */
int32_t cyt_write_bn2bin(const cyt_ossl_bignum* bn, uint8_t* buf, uint32_t offset, uint32_t cap);
/* Reads a count and its bytes at offset of a len-byte blob into *bn (reusing a number already
 * there; a count of 0 leaves *bn alone): the new offset or -1. */
int32_t cyt_read_bin2bin(const uint8_t* buf, uint32_t offset, uint32_t len, cyt_ossl_bignum** bn);

int32_t cyt_BN_num_bytes(const cyt_ossl_bignum* bn);
/* len > 0: right-aligned in exactly len bytes (len, or -1 without writing when it does not
 * fit); len <= 0: the number's own bytes and their count. */
int32_t cyt_BN_bn2binpad(const cyt_ossl_bignum* bn, uint8_t* buf, int32_t len);

/* The subject's common name (into 129 bytes) and the PKCS#1 DER of the RSA public key of a
 * DER certificate.  *key is used when *key_len is large enough, else a block from ctx is
 * returned there.  1 on success, else 0. */
int32_t cyt_cert_get_info(void* ctx, const uint8_t* der, uint32_t der_len, char* common_name, uint8_t** key,
                          uint32_t* key_len);

#ifdef __cplusplus
}
#endif

#endif
