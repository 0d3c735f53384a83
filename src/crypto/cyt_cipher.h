/* The cipher catalogue: the one list of symmetric ciphers and digests that the whole system
 * names by number.  An algorithm id travels on the wire, is stored with encrypted columns
 * and records, and selects the encryption, digest and plug-in routines.
 *
 * The catalogue is the constant built-in table zv_syscips (50 rows, ids below 5000) followed
 * by the ciphers that loaded plug-ins contribute (ids of 5000 and above, kept in the registry
 * zv_external_ciphers in load order).  Lookups are linear scans; the registry is filled at the
 * first module start and emptied at the last stop, and is read without a lock in between. */
#ifndef RVI_CRYPTO_CYT_CIPHER_H
#define RVI_CRYPTO_CYT_CIPHER_H

#include <stdint.h>

#include "os/mutex.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CYT_SYSCIPS_COUNT 50
#define CYT_EXTERNAL_ID_MIN 5000
#define CYT_CIPHER_NAME_MAX 128 /* name lists write at most 128 characters and a NUL */

/* type */
#define CYT_TYPE_BLOCK 1
#define CYT_TYPE_STREAM 2
#define CYT_TYPE_HASH 4

/* work modes */
#define WORK_MODE_DEFAULT 0
#define WORK_MODE_ECB 1
#define WORK_MODE_CBC 2
#define WORK_MODE_CFB 4
#define WORK_MODE_OFB 8
#define WORK_MODE_CBC_NOPAD 16
#define WORK_MODE_ECB_NOPAD 32
#define WORK_MODE_EXTKEY 64
#define WORK_MODE_STOREKEY 65
#define WORK_MODE_TRANS 66
#define WORK_MODE_KEY_ID 67
#define WORK_MODE_AUTH_HASH 68
#define WORK_MODE_UPDATE_KEY 69

/* algorithm bases and digests */
#define CYT_SM4 64
#define CYT_DES 128
#define CYT_DESEDE 256
#define CYT_AES128 512
#define CYT_AES192 1024
#define CYT_AES256 2048
#define CYT_RC4 4096
#define CYT_DESEDE_3KEY 4864
#define CYT_SHA224 2176
#define CYT_SHA256 2304
#define CYT_SHA384 2432
#define CYT_SHA512 2560
#define CYT_SM3 2688
#define CYT_MD5 4352
#define CYT_SHA1 4608

#define CYT_SIZE_NONE 0xFFFFFFFFu /* the "-1" of the size calls */

struct crypto_engine;

typedef struct cyt_cipher {
    uint32_t id;
    const char* name;
    uint8_t type;         /* CYT_TYPE_* */
    uint32_t block_size;  /* 0 for stream ciphers and hashes */
    uint32_t key_size;    /* key length, or digest length of a hash */
    uint32_t extend_size; /* the most encryption adds: the block for padded ECB/CBC, else 0 */
    uint8_t work_mode;
    struct crypto_engine* engine; /* owning plug-in; NULL for built-in rows */
} cyt_cipher;

extern const cyt_cipher zv_syscips[CYT_SYSCIPS_COUNT];

/* ---- the plug-in registry (filled by the plug-in loader) ---- */

typedef int (*cyt_plugin_fn)(void); /* an entry point whose call is made by its own caller */

/* One loaded plug-in file.  Entry points are NULL when the library lacks them; handles are
 * opaque values owned by the plug-in. */
typedef struct crypto_engine {
    void* handle;
    const char* name; /* owned by the plug-in, at most 128 characters; NULL when it has none */
    int32_t type;     /* 1 key exchange, 2 login token */
    char file_name[260];
    int (*cipher_get_count)(void);
    int (*cipher_get_info)(uint32_t index, uint32_t* id, const char** name, uint8_t* type,
                           uint32_t* block_size, uint32_t* key_size);
    int (*cipher_get_info_ex)(uint32_t index, uint32_t* id, const char** name, uint8_t* type,
                              uint32_t* block_size, uint32_t* key_size, uint8_t* work_mode);
    int (*cipher_get_para)(uint32_t id, uint32_t para, void* value);
    int (*cipher_get_key_id)(uint32_t id, uint8_t* buf, uint32_t cap, uint32_t* len);
    int (*cipher_free_key_id)(uint32_t id, uint8_t* buf, uint32_t len);
    int (*cipher_encrypt_init)(uint32_t id, const uint8_t* key, uint32_t key_len, void** handle);
    int (*cipher_get_cipher_text_size)(uint32_t id, void* handle, uint32_t plain_len);
    int (*cipher_encrypt)(uint32_t id, void* handle, const uint8_t* in, uint32_t in_len, uint8_t* out,
                          uint32_t out_cap);
    int (*cipher_decrypt_init)(uint32_t id, const uint8_t* key, uint32_t key_len, void** handle);
    int (*cipher_decrypt)(uint32_t id, void* handle, const uint8_t* in, uint32_t in_len, uint8_t* out,
                          uint32_t out_cap);
    int (*cipher_hash_init)(uint32_t id, void** handle);
    int (*cipher_hash_update)(uint32_t id, void* handle, const uint8_t* data, uint32_t len);
    int (*cipher_hash_final)(uint32_t id, void* handle, uint8_t* out, uint32_t cap);
    int (*cipher_cleanup)(uint32_t id, void* handle);
    cyt_plugin_fn cipher_asym_sign;
    cyt_plugin_fn cipher_asym_verify;
    cyt_plugin_fn crypto_login;
    cyt_plugin_fn crypto_logout;
    cyt_plugin_fn crypto_read_cert;
    cyt_plugin_fn cipher_gen_random;
    int (*crypto_get_name)(const char** name, uint32_t* len);
    int (*crypto_get_type)(int32_t* type);
    cyt_plugin_fn crypto_encrypt;
    cyt_plugin_fn crypto_decrypt;
    cyt_plugin_fn cipher_gen_respective_key;
    cyt_plugin_fn cipher_gen_common_key;
    cyt_plugin_fn cipher_trans_destroy_key;
    cyt_plugin_fn cipher_encrypt_update_init;
    cyt_plugin_fn cipher_encrypt_update;
    cyt_plugin_fn cipher_user_auth_gen_key;
    cyt_plugin_fn cipher_user_auth_destroy_key;
    cyt_plugin_fn cipher_user_auth_sign;
    cyt_plugin_fn cipher_user_auth_verify;
    cyt_plugin_fn cipher_user_auth_gen_digest;
    cyt_plugin_fn cipher_user_auth_check_digest;
    cyt_plugin_fn cipher_user_auth_update;
    cyt_plugin_fn cipher_user_auth_final;
    cyt_plugin_fn cipher_get_auth_type;
} crypto_engine;

typedef struct cyt_engine_node {
    crypto_engine* engine;
    struct cyt_engine_node* prev;
    struct cyt_engine_node* next;
} cyt_engine_node;

typedef struct cyt_cipher_node {
    cyt_cipher* cipher;
    struct cyt_cipher_node* prev;
    struct cyt_cipher_node* next;
} cyt_cipher_node;

typedef struct cyt_update_state {
    os_mutex2 mutex;
    uint32_t state;
    uint32_t word1;
    uint32_t word2;
} cyt_update_state;

typedef struct cyt_external_ciphers {
    int32_t loaded; /* set when at least one plug-in was registered */
    cyt_engine_node* engine_first;
    cyt_engine_node* engine_last;
    uint32_t engine_count;
    cyt_cipher_node* cipher_first; /* load order */
    cyt_cipher_node* cipher_last;
    uint32_t cipher_count;
    cyt_update_state update;
} cyt_external_ciphers;

extern cyt_external_ciphers zv_external_ciphers;

cyt_external_ciphers* cyt_get_external_ciphers(void);
cyt_external_ciphers* cyp_get_external_ciphers(void);

/* ---- table access and lookups ---- */
uint32_t cyt_get_syscips_length(void);
const cyt_cipher* cyt_get_syscips(uint32_t* count);
const cyt_cipher* cyt_find_cipher_by_id(uint32_t id);
const cyt_cipher* cyt_find_cipher_by_name(const char* name);

/* ---- predicates (1 true, 0 false) ---- */
int32_t cyt_cipher_is_encrypt(const cyt_cipher* c);
int32_t cyt_cipher_is_hash(const cyt_cipher* c);
int32_t cyt_cipher_is_hash_auth(const cyt_cipher* c);
int32_t cyt_cipher_is_nopad(const cyt_cipher* c);
int32_t cyt_cipher_is_extkey(const cyt_cipher* c);
int32_t cyt_cipher_is_storekey(const cyt_cipher* c);
int32_t cyt_cipher_is_trans(const cyt_cipher* c);
int32_t cyt_check_update_key(const cyt_cipher* c);
int32_t cyt_is_valid_on_pad(const cyt_cipher* c, uint32_t pad_flag);
int32_t cyt_is_hash_inner(const char* name);

/* ---- sizes; CYT_SIZE_NONE (-1 as u32) when the size is unknown or does not fit ---- */
uint32_t cyt_get_block_size(uint32_t base);
uint32_t cyt_get_key_size(uint32_t id);
uint32_t cyt_get_cipher_text_size(uint32_t id, uint32_t len);
uint32_t cyt_get_cipher_hash_col_size(uint32_t id, uint32_t hash_id, uint32_t len, uint8_t flag);
uint32_t cyt_get_lob_size(uint32_t id, uint32_t hash_id, uint32_t len, const uint8_t* lob_head, uint8_t flag);

/* ---- name checks (1 accepted, 0 refused) ---- */
int32_t cyt_check_encrypt_name_low(const char* name, uint32_t key_len, int32_t* id, int32_t* extend,
                                   int32_t allow_nopad);
int32_t cyt_check_encrypt_name(const char* name, uint32_t key_len, int32_t* id);
int32_t cyt_check_external_encrypt_name(const char* name, uint32_t key_len, int32_t* id);
int32_t cyt_check_hash_name(const char* name, uint32_t capacity, int32_t* id, int32_t* out_len);

/* ---- name lists: names[i] points to a buffer of at least 129 bytes ---- */
uint32_t cyt_get_list_flag(uint32_t selector);
uint32_t cyt_get_pad_flag(uint32_t selector);
uint32_t dll_cyt_lst_len(uint32_t selector);
void dll_cyt_get_cipher_name(uint16_t* count, char** names, uint32_t selector);
void dll_cyt_get_hash_name(uint16_t* count, char** names, uint32_t list_flag);
const char* cyt_get_work_mode(uint32_t mode);

/* ---- default hash of user passwords ---- */
int32_t cyt_get_user_pwd_def_hash_id(const char* auth_name, uint32_t given);

#ifdef __cplusplus
}

namespace rvi::crypto {
/* Empties the plug-in registry: frees every descriptor and its node, closes every engine's
 * library and frees the engine and its node, and clears the counts and the loaded flag. */
void external_ciphers_clear();
} // namespace rvi::crypto
#endif

#endif
