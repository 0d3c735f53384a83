/* The cipher layer as the message frame layer calls it: sizes, encryption and decryption of
 * a body under the session key, and the digest of the plain body that follows the cipher
 * text, with the frame layer's signatures (ids are i32 there, -1 meaning none). */
#ifndef RVI_CRYPTO_CYT_FRAME_OPS_H
#define RVI_CRYPTO_CYT_FRAME_OPS_H

#include <stdint.h>

#ifdef __cplusplus
struct comm_cipher_state;

namespace rvi::crypto {

/* Cipher-text bytes for plain_len bytes, -1 for an unusable id or size. */
int32_t frame_cipher_text_size(int32_t cipher, uint32_t plain_len);
/* Bytes written (at most out_room) or a negative value. */
int32_t frame_encrypt(void* env, int32_t cipher, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                      uint32_t in_len, uint8_t* out, uint32_t out_room);
int32_t frame_decrypt(void* env, int32_t cipher, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                      uint32_t in_len, uint8_t* out, uint32_t out_room);
/* The same through a cipher kept in *state for the port's session key. */
int32_t frame_encrypt_kept(void* env, comm_cipher_state** state, int32_t cipher, const uint8_t* key,
                           uint32_t key_len, const uint8_t* in, uint32_t in_len, uint8_t* out,
                           uint32_t out_room);
int32_t frame_decrypt_kept(void* env, comm_cipher_state** state, int32_t cipher, const uint8_t* key,
                           uint32_t key_len, const uint8_t* in, uint32_t in_len, uint8_t* out,
                           uint32_t out_room);
/* Digest bytes written (the digest length on success). */
int32_t frame_gen_digest(int32_t digest, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len);
/* 1 when the digest matches. */
int32_t frame_check_digest(int32_t digest, const uint8_t* in, uint32_t in_len, const uint8_t* dig,
                           uint32_t dig_len);

/* Hands the calls above to the frame layer; meant for the crypto module's start, undone at
 * its stop. */
void frame_cipher_install();
void frame_cipher_uninstall();

} // namespace rvi::crypto
#endif

#endif
