/* Client-side column encryption: column keys and private keys, and the values of encrypted
 * columns.
 *
 * An encrypted column names a column key (a 32-bit key id) and a master key (a name).  The
 * first value of a key id asks the server for the column key with CMD_FE_GET_FECK: it answers
 * with a cipher id of the cipher catalogue and the key wrapped under the master key's public
 * key, in hexadecimal.  The wrapped key is unwrapped with the master key's private key, read
 * from "./femks/<name>_rsa_private.pem" (RSA with OAEP padding) or "./femks/<name>_sm2_private.pem"
 * (SM2) below the working directory, and every value of the column is encrypted before it
 * leaves (parameter rows, data at execution) and decrypted when it is fetched, with the cipher
 * layer's one-shot calls (crypto/cyt_enc.h).
 *
 * Two process-wide caches keep the keys: 1,000 column keys keyed by (server, key id), so two
 * servers that use one id for different keys never share one, and 100 private keys keyed by
 * master key name without regard to case.  Each is a chained hash table with a least-recently-
 * used list and one mutex, held only for look-ups, LRU moves and insertions; the server
 * exchange, the file reads and the unwrapping run outside it, so two threads missing one key at
 * once may both fetch it (both entries stay; look-ups find one).  A value is encrypted with the
 * key and cipher id copied while the lock was held, so an eviction cannot change them.  Keys
 * keep an explicit length (a key holding a zero byte is not cut short) and are zeroed when they
 * leave a cache, and both caches are emptied when the process's last environment is released
 * (rvi_fenc_drop_keys).  A failed fetch or unwrap caches nothing.
 *
 * The master key name comes from the server and becomes part of a file path: names holding
 * "/", "\" or "..", and paths over 256 characters, are refused before any file is opened.
 *
 * Results: 70000 on success; -70107 the column key could not be had (every failure of the
 * private-key step included), -70108 (rvi_decrypt_feck only) the private key file is missing,
 * doubled, unreadable or refused by name, -70109 / -70110 the cipher layer refused, -70111 a
 * value above 32,767 bytes. */
#ifndef RVI_STMT_FENC_H
#define RVI_STMT_FENC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_FE_COL_KEY_CELLS 1000
#define RVI_FE_PRIV_KEY_CELLS 100
#define RVI_FE_KEY_MAX 128        /* an unwrapped column key */
#define RVI_FE_KEY_TEXT_CAP 1024  /* the key text of an answer, terminator included */
#define RVI_FE_VALUE_MAX 32767    /* plain and cipher text of one value */
#define RVI_FE_PATH_MAX 256       /* a private key file's path */
#define RVI_FE_KIND_RSA 0
#define RVI_FE_KIND_SM2 1
#define RVI_FE_NID_SM2 1172
#define RVI_FE_RSA_OAEP_PADDING 4
#define RVI_FE_ANSWER_KEY_ID 64   /* i32 key id of the answer */
#define RVI_FE_ANSWER_ALG 68      /* i32 cipher id */
#define RVI_FE_ANSWER_TEXT_LEN 72 /* u16 length of the key text, the text at 74 */

struct rvi_stmt;
struct msgbuf;
struct rvi_cnvt_info;
struct rvi_fe_col_info;

/* Creates both caches (idempotent; the caches also make themselves on first use). */
void rvi_fenc_init(void);
/* Zeroes and frees every cached key (releasing the private key objects) and both tables. */
void rvi_fenc_deinit(void);
/* Zeroes and frees every cached column key and releases every cached private key (one an
 * unwrap of another thread still uses goes when that unwrap ends); the tables stay.  Run when
 * the process's last environment is released: the keys of client-side encryption live while an
 * environment does, and are fetched and unwrapped again by the next one. */
void rvi_fenc_drop_keys(void);
/* Hands the module the three calls above (rvi_mdl_set_fenc_ops), so that start-up, tear-down
 * and the release of the last environment run them; run by the statement layer's installer
 * (stmt/stmt_hooks.h). */
void rvi_fenc_install_ops(void);

/* Encrypts len plain bytes with the column key of info into out (RVI_FE_VALUE_MAX bytes): 70000
 * and *out_len; -70107 (the failure's own diagnostic stays on the statement), -70109, -70111
 * for a plain text or cipher text above 32,767 bytes. */
int32_t rvi_fenc_encrypt(struct rvi_stmt* stmt, const uint8_t* plain, uint32_t len,
                         const struct rvi_fe_col_info* info, uint8_t* out, uint32_t* out_len);
/* The reverse: 70000, -70107, -70110, -70111 for a cipher text above 32,767 bytes. */
int32_t rvi_fenc_decrypt(struct rvi_stmt* stmt, const uint8_t* cipher, uint32_t len,
                         const struct rvi_fe_col_info* info, uint8_t* out, uint32_t* out_len);

/* Encrypts in place the len converted bytes of a parameter value at data, room cap bytes, for
 * the column of info: 70000 and *out_len; -70111 when the cipher text passes 32,767 bytes or
 * the room; -70109 for a parameter without encryption information; else as rvi_fenc_encrypt. */
int32_t rvi_fenc_encrypt_in_place(struct rvi_stmt* stmt, const struct rvi_fe_col_info* info, uint8_t* data,
                                  uint32_t len, uint64_t cap, uint32_t* out_len);

/* CMD_FE_GET_FECK for key_id on a message buffer of the statement's connection: 70000 with the
 * key text (key_text: RVI_FE_KEY_TEXT_CAP bytes), the answer's key id word and the cipher id;
 * otherwise the code, also recorded on the statement. */
int32_t rvi_fe_get_feck(struct rvi_stmt* stmt, int32_t key_id, char* key_text, int32_t* unused,
                        int32_t* cipher_id);
/* Unwraps len wrapped bytes with the private key of the master key name (cached) into key
 * (RVI_FE_KEY_MAX bytes) and *key_len: 70000, -70107 or -70108. */
int32_t rvi_decrypt_feck_n(const char* name, const uint8_t* wrapped, uint32_t len, uint8_t* key,
                           uint32_t* key_len);
/* The same without the key's length (the caller knows it from the key's cipher); key must
 * hold RVI_FE_KEY_MAX (128) bytes. */
int32_t rvi_decrypt_feck(const char* name, const uint8_t* wrapped, uint32_t len, uint8_t* key);
/* Reads a CMD_FE_GET_FECK answer.  A negative return code: the server's message into err_text
 * (RVI_RESP_TEXT_CAP bytes) and the code.  Otherwise the key id (i32 at 64), the cipher id
 * (i32 at 68) and the key text (u16 length at 72, text at 74) into key_text
 * (RVI_FE_KEY_TEXT_CAP bytes, terminated): 70000; -70107 for a key text of 1,024 bytes or
 * more; -70101 for an answer shorter than its fields. */
int32_t rvi_resp_fe_get_feck(const struct msgbuf* buf, const struct rvi_cnvt_info* cp, char* err_text,
                             int32_t* key_id, int32_t* alg, char* key_text);

#ifdef __cplusplus
}

namespace rvi::fenc {
/* Replaces the server exchange of the key fetch (tests; null restores rvi_fe_get_feck). */
using FetchFn = int32_t (*)(struct rvi_stmt* stmt, int32_t key_id, char* key_text, int32_t* unused,
                            int32_t* cipher_id);
void set_fetch_for_test(FetchFn fn);
/* Entries of the two caches. */
int32_t col_key_count();
int32_t priv_key_count();
/* 1 when the column key of (server of stmt, key_id) is cached (no LRU move). */
int32_t col_key_cached(const struct rvi_stmt* stmt, int32_t key_id);
} // namespace rvi::fenc
#endif

#endif
