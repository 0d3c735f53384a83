/* Cipher plug-ins: site-supplied shared libraries that add ciphers, digests, key-exchange
 * methods and login tokens.
 *
 * At the first module start every regular file whose name ends in ".so" (any case) in the
 * cipher directory is opened: the CIPHER_PATH setting of zv_svc.conf, else
 * "external_crypto_libs" below the working directory, else ZV_HOME's
 * "bin/external_crypto_libs".  Loading a library runs its code inside the client, so both
 * the directory and each file must be owned by root or by the current user and be writable
 * by neither group nor others; anything else is skipped with a warning in the event log.  A
 * file is checked on its open descriptor and loaded through that descriptor.
 *
 * Each usable library becomes a crypto_engine in zv_external_ciphers (see cyt_cipher.h), and
 * each algorithm it declares a cyt_cipher with an id of 5000 or more, after which the
 * catalogue, the encryption and digest calls and the frame layer treat these ids like
 * built-in ones.  The registry is filled at start and emptied at stop and read without a
 * lock in between; the key-update state word has its own mutex. */
#ifndef RVI_CRYPTO_CYT_PLUGIN_H
#define RVI_CRYPTO_CYT_PLUGIN_H

#include <stdint.h>

#include "crypto/cyt_cipher.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CYT_EXTERNAL_DIR "external_crypto_libs"
#define CYT_EXTERNAL_NAME_MAX 128   /* longest engine or cipher name */
#define CYT_EXTERNAL_EXTEND_MAX 256 /* largest extend size a cipher may declare */
#define CYT_EXTERNAL_PATH_MAX 256   /* directory + '/' + file name must fit */
#define CYT_EXTKEY_RECORD_LEN 9     /* u16, u16, i32 (little-endian) and the store-slice id */

#define CYT_ENGINE_KEY_EXCHANGE 1
#define CYT_ENGINE_LOGIN_TOKEN 2

/* ---- loading ---- */
/* Finds the cipher directory and loads every plug-in in it; sets the registry's loaded flag
 * when at least one engine was registered.  Returns the number of engines registered. */
int32_t cyt_load_external_plugins(void);
/* Loads and registers one plug-in; 1 when registered, 0 when refused (logged, nothing kept). */
int32_t cyt_load_one_external_lib(const char* dir, const char* file);
/* Opens path and resolves the 39 entry points into engine; 1 when the required ones are
 * there (the library stays open), else 0 (closed again). */
int32_t external_ciphers_load(crypto_engine* engine, const char* path);
void crypto_engine_unload(crypto_engine* engine);

/* ---- engines ---- */
crypto_engine* cyt_find_crypto(const char* name, int32_t type);
uint32_t dll_cyt_get_crypto_len(void);
/* names[i] points to a buffer of at least 129 bytes; *count receives how many were written. */
void dll_cyt_get_crypto_name(uint32_t* count, char** names);
int32_t cyt_check_external_crypto_info(const char* name, int32_t type);

/* ---- declared ciphers (1 accepted, 0 refused) ---- */
int32_t cyt_check_external_cipher_info(const cyt_cipher* cipher, const char* file);
int32_t cyt_check_external_work_mode(const cyt_cipher* cipher);

/* ---- key-update state ---- */
void cyt_update_init(cyt_update_state* state);
void cyt_update_deinit(cyt_update_state* state);
uint32_t cyt_get_state(void);
int32_t cyt_set_state(uint32_t state);
/* Key update through a plug-in cipher of work mode 65 or 69: 0 or 1 from the plug-in, -1 on
 * any refusal.  The values are handed through unchanged. */
int32_t cyt_do_update(void* ctx, uint32_t id, void* a1, void* a2, void* a3, void* a4, uint32_t b1, uint32_t b2,
                      void* b3);

/* ---- external key record ---- */
void cyt_write_key(uint16_t first, uint16_t second, int32_t third, uint8_t* record);
void cyt_update_store_slice_id(uint8_t id, uint8_t* record);
/* 1 with record written for a cipher of work mode 64 or 65, else 0. */
int32_t cyt_get_extkey(uint32_t id, uint16_t first, uint16_t second, int32_t third, uint8_t* record);

#ifdef __cplusplus
}

namespace rvi::crypto {
/* One-shot work through the plug-in that owns id (registry loaded, id known).  Encryption
 * and decryption return the output length, the digest its length; -1 on any refusal, also
 * when the plug-in reports more output than the capacity it was given.  The plug-in's
 * cipher_cleanup follows every call that opened a handle. */
int32_t plugin_encrypt(uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in, uint32_t in_len,
                       uint8_t* out, uint32_t out_cap);
int32_t plugin_decrypt(uint32_t id, const uint8_t* key, uint32_t key_len, const uint8_t* in, uint32_t in_len,
                       uint8_t* out, uint32_t out_cap);
int32_t plugin_digest(uint32_t id, const uint8_t* data, uint32_t len, uint8_t* out, uint32_t cap);
} // namespace rvi::crypto
#endif

#endif
