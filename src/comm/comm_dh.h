/* The built-in Diffie-Hellman key exchange of the transport.
 *
 * One group (the 512-bit safe prime and generator 5 of crypto/cyt_defaults.h); every key is a
 * 64-byte big-endian number.  The client makes its key pair for the start-up request and
 * derives the shared key from the server's public key in the start-up response.  The shared
 * value is always written as exactly 64 bytes, left-padded with zeros, so that both sides
 * derive the same session key whatever its length.
 *
 * The exchange is unauthenticated and small: it keeps the session key from casual readers
 * only.  TLS is the protection.  Keys are never logged. */
#ifndef RVI_COMM_COMM_DH_H
#define RVI_COMM_COMM_DH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_DH_KEY_LEN 64

/* Makes a key pair: private key (64 bytes) and public key (64 bytes, zero-padded) and
 * *pub_len = 64.  1 on success; 0 when a buffer is null (pub_len untouched), when libcrypto
 * is not loaded (*pub_len = 0) or when a step fails. */
int32_t zv_dh_gen_respective_key(uint8_t* priv_key, uint8_t* pub_key, int32_t* pub_len);
/* Derives the 64-byte shared key from the own key pair and the peer's public key.  own_pub
 * may be NULL.  1 on success, 0 on failure (shared_key then untouched). */
int32_t zv_dh_gen_common_key(const uint8_t* own_pub, const uint8_t* own_priv, const uint8_t* peer_pub,
                             uint8_t* shared_key);

#ifdef __cplusplus
}
#endif

#endif
