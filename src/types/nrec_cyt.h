/* Record field encryption: how the value of an encrypted column is stored
 * in a record field (and outside records, as column data), and read back.
 *
 * Record field form, any type but BLOB and TEXT: the cipher text of the
 * plain field bytes, the digest of the plain bytes (digest_len bytes, when
 * a hash is set), the 4-byte key id (manual mode).  A BLOB or TEXT field is
 * its LOB field form: kind 1 keeps its 13-byte head in the clear and
 * encrypts the data (digest over the data), kind 2 stays its 21 bytes,
 * other kinds their 29 bytes; each then takes the key id in manual mode.
 * Column data form: cipher text, digest, a 4-byte fold of the plain text,
 * the key id (manual mode).  Lengths match the cipher layer's size calls
 * (cyt_get_cipher_hash_col_size, cyt_get_lob_size).
 *
 * Keys: the descriptor's own key (column-key and user-key modes, and manual
 * mode with a key), or in manual mode without one the record key of the
 * current session, asked of the host (hook slot 6).  No key is ever stored;
 * prepared key sets (cyt_cache_info of the cipher layer) are used for the
 * descriptor's own key.  Every cipher call is given the capacity it may
 * write.
 *
 * Stored fields are outside input: every length taken from one is checked
 * before it is subtracted from or used (a field shorter than its digest,
 * key id, fold or LOB head, a capacity of 0, a plain text that does not fit
 * the output all fail cleanly; nothing here stops the process).  Encryption
 * failures are reported only through the output length; record field
 * decryption pushes -6153.
 *
 * Kept as the format has them (they bind stored data): the digest is an
 * unkeyed digest of the plain text, the column-data fold is a plain
 * additive fold, the cipher layer uses a fixed IV, and nothing binds a
 * cipher text to its row. */
#ifndef RVI_TYPES_NREC_CYT_H
#define RVI_TYPES_NREC_CYT_H

#include <stdint.h>

#include "crypto/cyt_enc.h"
#include "types/dop.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CYT_COL_KEY_MAX 256
#define CYT_KEY_MANUAL 'M'
#define CYT_KEY_USER 'U'
#define CYT_NO_HASH 0xFFFFFFFFu
#define CYT_KEY_ID_LEN 4
#define CYT_DIGEST_MAX 64

#define NREC_CYT_EXTRA 324          /* the most a stored form is longer than its plain bytes */
#define NREC_CYT_FAILED 0xFFFFu      /* nrec_encrypt_it's output length on failure */
#define NREC_CYT_NULL 0xFFFEu        /* decryption failure: the NULL field length */
#define CYT_COL_DATA_FAILED 0xFFFFFFFFu
#define CYT_COL_DATA_NO_USER_KEY 0xFFFEu
#define NREC_EC_ENCRYPT (-6148)      /* "fail to encrypt" */
#define NREC_EC_DECRYPT (-6153)      /* "fail to decrypt" */
#define NREC_EC_BAD_DEC (-6151)      /* "Invalid decimal" */

/* One encrypted column (host layout). */
typedef struct cyt_col_desc {
    uint32_t algo_id;
    int8_t key_mode;                /* CYT_KEY_MANUAL, CYT_KEY_USER, anything else: column key */
    uint8_t key[CYT_COL_KEY_MAX];
    uint16_t key_len;               /* 0 in manual mode: the session's record key */
    uint32_t hash_id;               /* CYT_NO_HASH for none */
    uint16_t digest_len;            /* digest bytes stored after the cipher text */
    uint32_t key_id;                /* the key's id in manual mode */
    cyt_cache_info* enc_info;       /* prepared encryption key set, or NULL */
    cyt_cache_info* dec_info;       /* prepared decryption key set, or NULL */
    uint8_t user_key;               /* user-key mode: decryption only while set */
} cyt_col_desc;

/* A session's record key, as the host's lookup gives it. */
typedef struct nrec_rec_key {
    uint32_t key_id;
    const uint8_t* key;
    uint16_t key_len;
} nrec_rec_key;

/* Encrypts one field of len plain bytes (the field's stored form; a LOB
 * field form when t is BLOB or TEXT) into out, which holds len +
 * NREC_CYT_EXTRA bytes (room for any form); *out_len the stored length, or
 * NREC_CYT_FAILED. */
void nrec_encrypt_it(exec_env* env, const cyt_col_desc* cd, const ntype* t, const uint8_t* plain, uint16_t len,
                     uint8_t* out, uint16_t* out_len);
/* The same into out of out_cap bytes: a form that does not fit fails. */
void nrec_encrypt_it_cap(exec_env* env, const cyt_col_desc* cd, const ntype* t, const uint8_t* plain, uint16_t len,
                         uint8_t* out, uint32_t out_cap, uint16_t* out_len);
/* Decrypts a stored field of len bytes into out; *plain_len is the capacity
 * of out on entry and the plain length on success.  0, or -6153 with
 * *plain_len NREC_CYT_NULL.  In manual mode the plain value is validated
 * for its type. */
int32_t nrec_decrypt_it_with_length(exec_env* env, const cyt_col_desc* cd, const ntype* t, const uint8_t* stored,
                                    uint16_t len, uint16_t* plain_len, uint8_t* out);
/* The same with the capacity equal to the stored length; returns out. */
uint8_t* nrec_decrypt_it(exec_env* env, const cyt_col_desc* cd, const ntype* t, const uint8_t* stored,
                         uint16_t len, uint16_t* plain_len, uint8_t* out);

/* Column data: returns the fold of the plain text, *out_len the stored
 * length or CYT_COL_DATA_FAILED.  Manual mode always takes the session's
 * record key.  out holds cyt_col_data_size(cd, len) bytes: the stored
 * form's cipher text, digest, fold and key id. */
uint32_t cyt_col_data_encrypt_it(exec_env* env, const cyt_col_desc* cd, void* unused, const uint8_t* plain,
                                 uint32_t len, uint8_t* out, uint32_t* out_len);
/* The same into out of out_cap bytes: a form that does not fit fails. */
uint32_t cyt_col_data_encrypt_it_cap(exec_env* env, const cyt_col_desc* cd, void* unused, const uint8_t* plain,
                                     uint32_t len, uint8_t* out, uint32_t out_cap, uint32_t* out_len);
/* The bytes of the column data form of len plain bytes: cipher text
 * (cyt_get_cipher_text_size), the digest when hashed, the 4-byte fold and,
 * in manual mode, the 4-byte key id; 0 when the algorithm is unknown. */
uint32_t cyt_col_data_size(const cyt_col_desc* cd, uint32_t len);
/* out holds len - 4 bytes; *plain_len the plain length, CYT_COL_DATA_FAILED,
 * or CYT_COL_DATA_NO_USER_KEY in user-key mode without the user key. */
void cyt_col_data_decrypt_it(exec_env* env, const cyt_col_desc* cd, void* unused, const uint8_t* stored,
                             uint32_t len, uint32_t* plain_len, uint8_t* out);

/* 1 when len stored bytes are a valid value of t (DEC validated, DATE 3,
 * TIME 5, TIMESTAMP 8 / 9 bytes decoded and checked, intervals against the
 * type word, ROWID 12 bytes; other types always); else 0 (a wrong length
 * pushes nothing, a failed check its code).  A valid value also goes into
 * cell when one is given. */
int32_t cyt_data_validate(exec_env* env, const ntype* t, const uint8_t* bytes, uint16_t len, dop_data* cell);

#ifdef __cplusplus
}

namespace rvi::types {

/* The host's record-key lookup (slot DTA_HOOK_SESS_KEY): the record key of
 * the session sessid, or NULL when there is no such session or it has no
 * record key. */
using dta_sess_key_fn = const nrec_rec_key* (*)(exec_env* env, int64_t sessid);

} // namespace rvi::types
#endif

#endif
