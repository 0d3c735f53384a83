/* The cipher layer as the message frame layer calls it: sizes, encryption and decryption of
 * a body under the session key, and the digest of the plain body that follows the cipher
 * text, with the frame layer's signatures (ids are i32 there, -1 meaning none). */
#ifndef RVI_CRYPTO_CYT_FRAME_OPS_H
#define RVI_CRYPTO_CYT_FRAME_OPS_H

#include <stdint.h>

/* The longest key a kept cipher holds: the whole of a port's key area (longer keys take the
 * one-call path). */
#define CYT_KEPT_KEY_MAX 128

/* A prepared cipher the frame layer keeps for a port's session key (the port
 * holds the pointer); it carries its own release, which wipes the key
 * material, so that the port can drop it without knowing this module. */
typedef struct comm_cipher_state {
    void (*release)(struct comm_cipher_state* st);
} comm_cipher_state;

#ifdef __cplusplus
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

/* The cipher layer as the frame layer uses it.  Until a table is installed a
 * port with a cipher id other than -1 fails its sends with -6148 and its
 * receives with -6153.
 *   cipher_text_size: cipher text bytes for plain_len bytes, < 0 failure;
 *   encrypt / decrypt: bytes written (at most out_room), < 0 failure;
 *   gen_digest: bytes written; check_digest: 1 when the digest matches. */
struct frame_cipher_ops {
    int32_t (*cipher_text_size)(int32_t cipher, uint32_t plain_len);
    int32_t (*encrypt)(void* env, int32_t cipher, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                       uint32_t in_len, uint8_t* out, uint32_t out_room);
    int32_t (*decrypt)(void* env, int32_t cipher, const uint8_t* key, uint32_t key_len, const uint8_t* in,
                       uint32_t in_len, uint8_t* out, uint32_t out_room);
    int32_t (*gen_digest)(int32_t digest, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_len);
    int32_t (*check_digest)(int32_t digest, const uint8_t* in, uint32_t in_len, const uint8_t* dig,
                            uint32_t dig_len);
};
/* Encrypt and decrypt as in frame_cipher_ops, through a cipher prepared once
 * for the key and kept in *state (made, or re-keyed when the key or the
 * cipher changed); the port releases it with itself.  Used in place of the
 * one-call pair only while `base` is the installed frame_cipher_ops. */
struct frame_cipher_kept_ops {
    const frame_cipher_ops* base;
    int32_t (*encrypt)(void* env, comm_cipher_state** state, int32_t cipher, const uint8_t* key,
                       uint32_t key_len, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_room);
    int32_t (*decrypt)(void* env, comm_cipher_state** state, int32_t cipher, const uint8_t* key,
                       uint32_t key_len, const uint8_t* in, uint32_t in_len, uint8_t* out, uint32_t out_room);
};

/* The installed tables (null while none is); the frame layer reads them for every
 * encrypted frame.  A null argument uninstalls. */
const frame_cipher_ops* frame_cipher();
const frame_cipher_kept_ops* frame_cipher_kept();
void set_frame_cipher(const frame_cipher_ops* ops);
void set_frame_cipher_kept(const frame_cipher_kept_ops* ops);

/* Installs the calls above as the frame layer's tables; the crypto module's start, undone at
 * its stop. */
void frame_cipher_install();
void frame_cipher_uninstall();

} // namespace rvi::crypto
#endif

#endif
