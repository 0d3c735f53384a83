// Record field encryption (see nrec_cyt.h).
#include "types/nrec_cyt.h"

#include <algorithm>
#include <cstring>

#include "calc/date_value.h"
#include "containers/hash.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_digest.h"
#include "os/thread.h"
#include "types/dop_rec.h"
#include "types/dta_bytes.h"
#include "types/dta_var.h"
#include "types/nblob.h"

namespace {

// The key of one operation; `own` when it is the descriptor's, whose
// prepared key sets may then serve.
struct Key {
    // The bytes are borrowed from the descriptor or from the host's record, so a Key must not
    // outlive the operation it was built for.
    const uint8_t* bytes = nullptr;
    uint32_t len = 0;
    uint32_t id = 0;
    bool own = false;
};

// Reads the key id and the fold. Both follow the cipher text and digest, so their offset need not
// be a multiple of 4.
uint32_t ld32(const uint8_t* p)
{
    return rvi::types::ld<uint32_t>(p);
}

void st32(uint8_t* p, uint32_t v)
{
    rvi::types::st(p, v);
}

bool manual(const cyt_col_desc* cd)
{
    return cd->key_mode == CYT_KEY_MANUAL;
}

bool hashed(const cyt_col_desc* cd)
{
    return cd->hash_id != CYT_NO_HASH;
}

// Gives 0 without a hash, whatever the descriptor's digest_len holds, so callers can add or
// subtract the result without testing for a hash first.
uint32_t digest_len(const cyt_col_desc* cd)
{
    return hashed(cd) ? cd->digest_len : 0;
}

// A null type counts as no LOB, so such a field is encrypted whole, with no head left in the
// clear.
bool is_lob(const ntype* t)
{
    return t != nullptr && (t->type == NTYPE_BLOB || t->type == NTYPE_TEXT);
}

Key own_key(const cyt_col_desc* cd)
{
    // The length is clamped to the size of the key array, so a descriptor claiming 300 bytes
    // yields 256 and nothing past the array is read.
    return Key{cd->key, std::min<uint32_t>(cd->key_len, CYT_COL_KEY_MAX), cd->key_id, true};
}

// The current session's record key, asked of the host.
bool session_key(exec_env* env, Key* k)
{
    auto lookup = rvi::types::dta_hook_get<rvi::types::dta_sess_key_fn>(DTA_HOOK_SESS_KEY);
    if (lookup == nullptr)
        return false;
    // The key comes from the host's entry, and own is set to false below: the prepared sets belong
    // to the descriptor's key and would encrypt under the wrong one.
    const nrec_rec_key* e = lookup(env, thrd_get_sessid());
    if (e == nullptr || e->key == nullptr)
        return false;
    *k = Key{e->key, e->key_len, e->key_id, false};
    return true;
}

// The key of a record field: manual mode with a key of its own or the
// session's; every other mode the descriptor's.
bool field_key(exec_env* env, const cyt_col_desc* cd, Key* k)
{
    if (manual(cd) && cd->key_len == 0)
        return session_key(env, k);
    *k = own_key(cd);
    return true;
}

// Returns the cipher layer's own result, the byte count or a negative code. seal and open_sealed
// compare it with what they expect.
int32_t run(bool enc, exec_env* env, const cyt_col_desc* cd, const Key& k, const uint8_t* in, uint32_t n,
            uint8_t* out, uint32_t cap)
{
    // A prepared set is taken only for the descriptor's key and only when the descriptor has one
    // for this direction. Otherwise the raw key bytes go to the cipher together with algo_id.
    cyt_cache_info* info = k.own ? (enc ? cd->enc_info : cd->dec_info) : nullptr;
    if (info != nullptr)
        return enc ? cyt_do_encrypt_ex(info, in, n, out, cap) : cyt_do_decrypt_ex(info, in, n, out, cap);
    return enc ? cyt_do_encrypt(env, cd->algo_id, k.bytes, k.len, in, n, out, cap)
               : cyt_do_decrypt(env, cd->algo_id, k.bytes, k.len, in, n, out, cap);
}

// Cipher text of n plain bytes and their digest into out (cap bytes); the
// bytes written, or -1.
int64_t seal(exec_env* env, const cyt_col_desc* cd, const Key& k, const uint8_t* plain, uint32_t n, uint8_t* out,
             uint32_t cap)
{
    const uint32_t text = cyt_get_cipher_text_size(cd->algo_id, n);
    const uint32_t dl = digest_len(cd);
    // Everything is checked before the first byte is written. The sum is taken in 64 bits so it
    // cannot wrap: 48 cipher bytes and a 20-byte digest need 68, which fails against a cap of 64.
    // The bound on dl also keeps the copy below inside the local digest buffer.
    if (text == CYT_SIZE_NONE || text > 0xFFFF || dl > CYT_DIGEST_MAX || uint64_t{text} + dl > cap)
        return -1;
    // The cipher must produce exactly the predicted size, because the digest is placed at out +
    // text and the size functions promise the same layout.
    const int32_t r = run(true, env, cd, k, plain, n, out, text);
    if (r < 0 || static_cast<uint32_t>(r) != text)
        return -1;
    if (hashed(cd)) {
        // The digest goes to a local buffer first because the hash may yield more bytes than the
        // column stores; only the first dl are kept, and fewer than dl is a failure.
        uint8_t digest[CYT_DIGEST_MAX];
        const int32_t g = cyt_hash_gen_digest(cd->hash_id, plain, n, digest, sizeof digest);
        if (g < 0 || static_cast<uint32_t>(g) < dl)
            return -1;
        memcpy(out + text, digest, dl);
    }
    return int64_t{text} + dl;
}

// Decrypts the n cipher bytes before a digest of dl bytes into out (cap);
// the plain length, or -1.
int64_t open_sealed(exec_env* env, const cyt_col_desc* cd, const Key& k, const uint8_t* stored, uint32_t n,
                    uint8_t* out, uint32_t cap)
{
    const uint32_t dl = digest_len(cd);
    // Without this test n - dl would wrap: 10 stored bytes with a 20-byte digest would become a
    // cipher length of over four billion.
    if (n < dl)
        return -1;
    const int32_t r = run(false, env, cd, k, stored, n - dl, out, cap);
    if (r < 0 || static_cast<uint32_t>(r) > cap)
        return -1;
    // The digest is checked against the decrypted bytes, so out is already filled when this fails.
    // Callers must go by the returned length, not by the contents of out.
    if (hashed(cd) && cyt_hash_check_digest(cd->hash_id, out, static_cast<uint32_t>(r), stored + n - dl, dl) != 1)
        return -1;
    return r;
}

// Bytes a LOB reference keeps, chosen by its kind byte. Both directions use this function, and
// decryption demands exactly this length.
uint32_t lob_keep(uint8_t kind)
{
    return kind == NBLOB_KIND_REF ? NBLOB_REC_REF : NBLOB_REC_REF_LEN;
}

// The stored form without its key id into out; the length, or -1.
int64_t encrypt_field(exec_env* env, const cyt_col_desc* cd, const Key& k, const ntype* t, const uint8_t* plain,
                      uint32_t n, uint8_t* out, uint32_t cap)
{
    if (!is_lob(t))
        return seal(env, cd, k, plain, n, out, cap);
    // The kind is read from the first byte, so an empty LOB field has to fail before that.
    if (n == 0)
        return -1;
    if (plain[0] == NBLOB_KIND_INROW) {
        if (n < NBLOB_REC_HEAD || cap < NBLOB_REC_HEAD)
            return -1;
        // The head stays in the clear because decryption reads the kind from it before it can
        // decrypt anything. A field of 113 bytes keeps 13 and seals the other 100, and the digest
        // covers those 100 only.
        memcpy(out, plain, NBLOB_REC_HEAD);
        const int64_t body =
            seal(env, cd, k, plain + NBLOB_REC_HEAD, n - NBLOB_REC_HEAD, out + NBLOB_REC_HEAD, cap - NBLOB_REC_HEAD);
        return body < 0 ? -1 : body + NBLOB_REC_HEAD;
    }
    const uint32_t keep = lob_keep(plain[0]);
    if (n < keep || cap < keep)
        return -1;
    memcpy(out, plain, keep);
    return keep;
}

// The plain field of a stored form without its key id; the length, or -1.
int64_t decrypt_field(exec_env* env, const cyt_col_desc* cd, const Key& k, const ntype* t, const uint8_t* stored,
                      uint32_t n, uint8_t* out, uint32_t cap)
{
    if (!is_lob(t))
        return open_sealed(env, cd, k, stored, n, out, cap);
    if (n == 0)
        return -1;
    if (stored[0] == NBLOB_KIND_INROW) {
        if (n < NBLOB_REC_HEAD || cap < NBLOB_REC_HEAD)
            return -1;
        memcpy(out, stored, NBLOB_REC_HEAD);
        const int64_t body = open_sealed(env, cd, k, stored + NBLOB_REC_HEAD, n - NBLOB_REC_HEAD,
                                         out + NBLOB_REC_HEAD, cap - NBLOB_REC_HEAD);
        return body < 0 ? -1 : body + NBLOB_REC_HEAD;
    }
    // A LOB reference is stored in the clear; its column must still name
    // ciphers this process knows.
    const uint32_t keep = lob_keep(stored[0]);
    // The writer stores exactly keep bytes for a reference, so on reading a longer field is
    // refused as well as a shorter one.
    if (n != keep || cap < keep || cyt_find_cipher_by_id(cd->algo_id) == nullptr ||
        (hashed(cd) && cyt_find_cipher_by_id(cd->hash_id) == nullptr))
        return -1;
    memcpy(out, stored, keep);
    return keep;
}

// Turns an error code into the 0 that means "not valid", leaving the code itself on the error
// stack.
int32_t validate_failed(exec_env* env, int32_t code)
{
    zverr_stk_push(env, code, "cyt_data_validate");
    return 0;
}

} // namespace

extern "C" {

void nrec_encrypt_it(exec_env* env, const cyt_col_desc* cd, const ntype* t, const uint8_t* plain, uint16_t len,
                     uint8_t* out, uint16_t* out_len)
{
    // The sum is made in 32 bits: 65,535 + 324 = 65,859 would wrap in the 16-bit type of len.
    nrec_encrypt_it_cap(env, cd, t, plain, len, out, uint32_t{len} + NREC_CYT_EXTRA, out_len);
}

// The output length is set to "failed" before any work, so each early return reports failure
// without further code. Only a complete form that fits replaces it.
void nrec_encrypt_it_cap(exec_env* env, const cyt_col_desc* cd, const ntype* t, const uint8_t* plain, uint16_t len,
                         uint8_t* out, uint32_t out_cap, uint16_t* out_len)
{
    *out_len = NREC_CYT_FAILED;
    Key k;
    if (!field_key(env, cd, &k))
        return;
    const int64_t n = encrypt_field(env, cd, k, t, plain, len, out, out_cap);
    if (n < 0)
        return;
    uint64_t total = static_cast<uint64_t>(n);
    if (manual(cd)) {
        if (total + CYT_KEY_ID_LEN > out_cap)
            return;
        // The key id goes last, so the reader finds it from the field's end before it knows
        // anything about cipher text or digest.
        st32(out + total, k.id);
        total += CYT_KEY_ID_LEN;
    }
    // The two top lengths say "failed" and "NULL" to the record code.
    if (total < NREC_CYT_NULL)
        *out_len = static_cast<uint16_t>(total);
}

int32_t nrec_decrypt_it_with_length(exec_env* env, const cyt_col_desc* cd, const ntype* t, const uint8_t* stored,
                                    uint16_t len, uint16_t* plain_len, uint8_t* out)
{
    // *plain_len is both input and output; the capacity is taken here before the result overwrites
    // it.
    const uint32_t cap = *plain_len;
    uint32_t n = len;
    Key k;
    // A capacity of 0 or a field shorter than what it must end with is a
    // failure of this field, never a reason to stop the process.
    bool ok = cap > 0;
    if (ok && manual(cd)) {
        // The length is tested before the subtraction below. For a stored field of 40 bytes the id
        // is read from offset 36, and 36 bytes go on to decryption.
        ok = n >= CYT_KEY_ID_LEN && field_key(env, cd, &k);
        if (ok) {
            ok = ld32(stored + n - CYT_KEY_ID_LEN) == k.id; // the descriptor's or the session's
            n -= CYT_KEY_ID_LEN;
        }
    } else if (ok) {
        // In user-key mode the field stays closed while user_key is 0, even though the descriptor
        // holds the key.
        ok = cd->key_mode != CYT_KEY_USER || cd->user_key != 0;
        k = own_key(cd);
    }
    // When ok is false the key may never have been set, so decryption is skipped altogether.
    int64_t plain = ok ? decrypt_field(env, cd, k, t, stored, n, out, cap) : -1;
    // The narrowing is lossless: the plain length is at most cap, which came from a 16-bit value.
    if (plain >= 0 && manual(cd) && t != nullptr &&
        cyt_data_validate(env, t, out, static_cast<uint16_t>(plain), nullptr) != 1)
        plain = -1;
    // Each kind of failure ends here with the same code, be it a wrong key id, a bad digest or an
    // invalid value. Validation may already have pushed a more exact code beneath it.
    if (plain < 0) {
        *plain_len = NREC_CYT_NULL;
        zverr_stk_push(env, NREC_EC_DECRYPT, "nrec_decrypt_it_with_length");
        return NREC_EC_DECRYPT;
    }
    *plain_len = static_cast<uint16_t>(plain);
    return 0;
}

uint8_t* nrec_decrypt_it(exec_env* env, const cyt_col_desc* cd, const ntype* t, const uint8_t* stored,
                         uint16_t len, uint16_t* plain_len, uint8_t* out)
{
    *plain_len = len;
    // The return code is dropped, so a caller sees failure only as NREC_CYT_NULL in *plain_len.
    nrec_decrypt_it_with_length(env, cd, t, stored, len, plain_len, out);
    return out;
}

uint32_t cyt_col_data_size(const cyt_col_desc* cd, uint32_t len)
{
    const uint32_t text = cyt_get_cipher_text_size(cd->algo_id, len);
    if (text == CYT_SIZE_NONE)
        return 0;
    // With 32 cipher bytes and a 20-byte digest in manual mode this gives 32 + 20 + 4 + 4 = 60. A
    // sum too large for a valid length also returns 0.
    const uint64_t n = uint64_t{text} + digest_len(cd) + 4 + (manual(cd) ? CYT_KEY_ID_LEN : 0);
    return n < CYT_COL_DATA_FAILED ? static_cast<uint32_t>(n) : 0;
}

uint32_t cyt_col_data_encrypt_it(exec_env* env, const cyt_col_desc* cd, void* unused, const uint8_t* plain,
                                 uint32_t len, uint8_t* out, uint32_t* out_len)
{
    // A size of 0 is passed on as a capacity of 0, which cannot hold even the fold, so it ends as
    // CYT_COL_DATA_FAILED.
    return cyt_col_data_encrypt_it_cap(env, cd, unused, plain, len, out, cyt_col_data_size(cd, len), out_len);
}

uint32_t cyt_col_data_encrypt_it_cap(exec_env* env, const cyt_col_desc* cd, void* unused, const uint8_t* plain,
                                     uint32_t len, uint8_t* out, uint32_t out_cap, uint32_t* out_len)
{
    (void)unused;
    *out_len = CYT_COL_DATA_FAILED;
    // The fold is returned on failure too, so only *out_len tells whether out holds a stored form.
    const uint32_t fold = hash_get_fold_ex(reinterpret_cast<const char*>(plain), len);
    Key k = own_key(cd);
    // Here the session's key replaces the descriptor's even if the latter is set, unlike
    // field_key.
    if (manual(cd) && !session_key(env, &k))
        return fold;
    k.own = false; // column data never takes the prepared sets
    const int64_t n = seal(env, cd, k, plain, len, out, out_cap);
    // A failed seal gives n = -1, and the unsigned sum then wraps to a harmless looking 3 or 7.
    // The test of n itself below is therefore needed.
    const uint64_t total = static_cast<uint64_t>(n) + 4 + (manual(cd) ? CYT_KEY_ID_LEN : 0);
    if (n < 0 || total > out_cap || total >= CYT_COL_DATA_FAILED)
        return fold;
    st32(out + n, fold);
    if (manual(cd))
        st32(out + n + 4, k.id);
    *out_len = static_cast<uint32_t>(total);
    return fold;
}

void cyt_col_data_decrypt_it(exec_env* env, const cyt_col_desc* cd, void* unused, const uint8_t* stored,
                             uint32_t len, uint32_t* plain_len, uint8_t* out)
{
    (void)unused;
    *plain_len = CYT_COL_DATA_FAILED;
    Key k;
    uint32_t n = len;
    if (manual(cd)) {
        // The tests run in this order because the load is only in range once n is known to be at
        // least 4, and k.id is only set once the session's key was found.
        if (n < CYT_KEY_ID_LEN || !session_key(env, &k) || ld32(stored + n - CYT_KEY_ID_LEN) != k.id)
            return;
        n -= CYT_KEY_ID_LEN;
    } else if (cd->key_mode == CYT_KEY_USER && cd->user_key == 0) {
        *plain_len = CYT_COL_DATA_NO_USER_KEY;
        return;
    } else {
        k = own_key(cd);
    }
    // Matches the encrypting side, which also passes the raw key bytes.
    k.own = false;
    if (n < 4)
        return;
    const uint32_t fold = ld32(stored + n - 4);
    // A 60-byte manual form arrives here with n = 56: the fold is at offset 52, and the 52 bytes
    // before it are cipher text and digest.
    const int64_t plain = open_sealed(env, cd, k, stored, n - 4, out, n - 4);
    // When the column has no hash, this comparison is the only check made here on the decrypted
    // bytes.
    if (plain < 0 || hash_get_fold_ex(reinterpret_cast<const char*>(out), static_cast<uint32_t>(plain)) != fold)
        return;
    *plain_len = static_cast<uint32_t>(plain);
}

// Decimals are checked by loading them; the types with a fixed length are checked by length, then
// decoded, then tested for range. Cell is written only after a value has passed, so a rejected one
// leaves it unchanged.
int32_t cyt_data_validate(exec_env* env, const ntype* t, const uint8_t* bytes, uint16_t len, dop_data* cell)
{
    uint16_t want = 0;
    switch (t->type) {
    case NTYPE_DEC: {
        xdec v;
        const int32_t rc = rvi::types::dop_dec_load(&v, bytes, len);
        if (rc < 0)
            return validate_failed(env, NREC_EC_BAD_DEC);
        if (cell != nullptr) {
            cell->status = DOP_VALUE;
            cell->dec.v = v;
        }
        return 1;
    }
    case NTYPE_DATE: want = 3; break;
    case NTYPE_TIME: want = 5; break;
    case NTYPE_TIMESTAMP: want = 8; break;
    case NTYPE_TIMESTAMP2: want = 9; break;
    case NTYPE_IVYM: want = INTERVAL_YM_REC_LEN; break;
    case NTYPE_IVDT: want = INTERVAL_DT_REC_LEN; break;
    case NTYPE_ROWID: want = ZVRD_BIN_LEN; break;
    default:
        // Other types are accepted without a look at their bytes, and cell is not filled for them.
        return 1;
    }
    if (len != want)
        return 0;
    // These types hold no string bytes: the value is decoded on the stack.
    dop_data v{};
    if (const int32_t rc = dop_from_rec_fld(env, nullptr, bytes, len, &v, t); rc < 0)
        return validate_failed(env, rc);
    int32_t rc = 0;
    int32_t y, mo, d, h, mi, s, f;
    switch (t->type) {
    case NTYPE_DATE:
        zvtime_decode_date(v.dt.v, &y, &mo, &d);
        rc = zvtime_date_validate(y, mo, d);
        break;
    case NTYPE_TIME:
        zvtime_decode_time(v.dt.v, &h, &mi, &s, &f);
        rc = zvtime_time_validate(h, mi, s, f);
        break;
    case NTYPE_TIMESTAMP: case NTYPE_TIMESTAMP2:
        rc = zvtime_datetime_validate(v.dt.v);
        break;
    case NTYPE_IVYM:
        rc = interval_ym_validate(&v.ym.v, t->prec);
        break;
    case NTYPE_IVDT:
        rc = interval_dt_validate(&v.ds.v, t->prec);
        break;
    // A ROWID gets here: its length and its successful decoding are the whole check.
    default:
        break;
    }
    if (rc < 0)
        return validate_failed(env, rc);
    // Copies only as much of the cell as this type uses, not the whole dop_data.
    if (cell != nullptr)
        memcpy(cell, &v, ntype_get_dop_length_by_plsql_type(t->type));
    return 1;
}

} // extern "C"
