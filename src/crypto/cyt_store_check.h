/* Storage cipher checks: before a database host relies on an algorithm for stored blocks or
 * values, it makes sure the algorithm keeps within the room the storage format allows and
 * that it decrypts what it encrypts.  Failures are printed on the console (silent unless
 * console printing is on), most also logged at ERROR level, and returned as error codes of
 * the common error table.  The call interface never calls these. */
#ifndef RVI_CRYPTO_CYT_STORE_CHECK_H
#define RVI_CRYPTO_CYT_STORE_CHECK_H

#include <stdint.h>

#include "crypto/cyt_cipher.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CYT_ERR_INVALID_CIPHER (-2183)  /* not a cipher, or no key id from the plug-in */
#define CYT_ERR_CIPHER_UNUSABLE (-2165) /* outside the storage limits or failed its cycle */
#define CYT_ERR_MUST_NOPAD (-2276)      /* the slice format needs a length-preserving cipher */
#define CYT_ERR_EXT_EXTEND (-2277)      /* plug-in cipher adds too much */
#define CYT_ERR_EXT_HASH (-2278)        /* plug-in digest too long */
#define CYT_ERR_FREE_KEY (-2294)        /* the plug-in could not release a key id */

#define CYT_CHECK_BUF 1024 /* room of the encryption cycle */

int32_t cyt_check_block_algrorithm(void* ctx, const uint8_t* key, uint32_t key_len, uint32_t id, uint32_t slice_size,
                                   int32_t length_preserving);
/* Runs the block check when key is a non-empty text and halts the process when it fails. */
void cyt_check_encrypt_card(void* ctx, const uint8_t* key, uint32_t key_len, uint32_t id, uint32_t slice_size);
int32_t cyt_check_external_encryption_algrorithm(void* ignored, const cyt_cipher* cipher);
int32_t cyt_check_external_hash_algrorithm(void* ignored, const cyt_cipher* cipher);

#ifdef __cplusplus
}
#endif

#endif
