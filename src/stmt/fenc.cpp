/* Client-side column encryption: the two key caches, the key fetch and unwrap, and the
 * encryption and decryption of one value (see fenc.h). */
#include "stmt/fenc.h"

#include "calc/binhex.h"
#include "containers/hash.h"
#include "containers/ilist.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_enc.h"
#include "crypto/cyt_lib.h"
#include "os/file_exist.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/stmt.h"
#include "util/mbtext.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

constexpr uint32_t kSvrLen = RVI_CON_HOST_LEN + 8; // "host:port"
constexpr uint32_t kNameLen = RVI_FE_KEY_NAME_KEEP + 1;
// Room for what a cipher may add to a full value (padding, a block): the result is then
// measured against the 32,767-byte limit rather than refused by the cipher layer for room.
constexpr uint32_t kWorkCap = RVI_FE_VALUE_MAX + 512;
constexpr uint32_t kRsaOutMax = 2048; // RSA keys up to 16,384 bits

struct col_key {
    int32_t key_id;
    char svr[kSvrLen];
    uint8_t key[RVI_FE_KEY_MAX];
    uint32_t key_len;
    int32_t cipher_id;
    col_key* next; // in its bucket
    col_key* older;
    col_key* newer;
};

struct priv_key {
    char name[kNameLen];
    cyt_ossl_evp_pkey* pkey;
    uint8_t kind;
    // Users that took the key out of the cache and unwrap with it outside the lock; an
    // entry evicted meanwhile is freed by its last user, never under one.
    int32_t users;
    uint8_t evicted;
    priv_key* next;
    priv_key* older;
    priv_key* newer;
};

template <class E> struct lru_cache {
    std::mutex mutex;
    hash_table* table = nullptr;
    int32_t count = 0;
    E* oldest = nullptr;
    E* newest = nullptr;

    void unlink_lru(E* e) { rvi::containers::recency_unlink<&E::newer, &E::older>(newest, oldest, e); }
    void push_newest(E* e) { rvi::containers::recency_push_newest<&E::newer, &E::older>(newest, oldest, e); }
    void touch(E* e) { rvi::containers::recency_touch<&E::newer, &E::older>(newest, oldest, e); }
    void link_cell(E* e, uint32_t fold)
    {
        hash_cell* c = &table->cells[hash_fold_cell(fold, table->n_cells)];
        e->next = static_cast<E*>(c->head);
        c->head = e;
    }
    void unlink_cell(E* e, uint32_t fold)
    {
        rvi::containers::hash_chain_unlink<&E::next>(&table->cells[hash_fold_cell(fold, table->n_cells)], e);
    }
    // The caller holds mutex.
    bool ensure(int32_t cells)
    {
        if (table == nullptr)
            table = hash_create_from_os(cells);
        return table != nullptr;
    }
};

lru_cache<col_key> g_col;
lru_cache<priv_key> g_priv;

std::atomic<rvi::fenc::FetchFn> g_fetch{nullptr};

uint32_t priv_fold(const char* name)
{
    return zv_hash_get_fold(name);
}

uint32_t col_fold(int32_t key_id)
{
    return static_cast<uint32_t>(key_id);
}

void wipe(void* p, size_t n)
{
    explicit_bzero(p, n);
}

void free_col_key(col_key* e)
{
    wipe(e->key, sizeof e->key);
    free(e);
}

void free_priv_key(priv_key* e)
{
    cyt_ssl_lib* lib = cyt_get_ssl_lib();
    if (e->pkey != nullptr && lib != nullptr && lib->EVP_PKEY_free != nullptr)
        lib->EVP_PKEY_free(e->pkey);
    free(e);
}

// The server a statement's keys belong to: the primary session's address and port.
void server_of(const rvi_stmt* stmt, char* out)
{
    out[0] = '\0';
    const rvi_con* con = stmt != nullptr ? stmt->con : nullptr;
    if (con != nullptr && con->svr != nullptr)
        snprintf(out, kSvrLen, "%s:%u", con->svr->key.host, static_cast<unsigned>(con->svr->key.port_no));
}

col_key* find_col(const char* svr, int32_t key_id)
{
    if (g_col.table == nullptr)
        return nullptr;
    const hash_cell* c = &g_col.table->cells[hash_fold_cell(col_fold(key_id), g_col.table->n_cells)];
    for (auto* e = static_cast<col_key*>(c->head); e != nullptr; e = e->next)
        if (e->key_id == key_id && strcmp(e->svr, svr) == 0)
            return e;
    return nullptr;
}

priv_key* find_priv(const char* name)
{
    if (g_priv.table == nullptr)
        return nullptr;
    const hash_cell* c = &g_priv.table->cells[hash_fold_cell(priv_fold(name), g_priv.table->n_cells)];
    for (auto* e = static_cast<priv_key*>(c->head); e != nullptr; e = e->next)
        if (zv_mb_stricmp(e->name, name, 0) == 0)
            return e;
    return nullptr;
}

void add_rec(rvi_stmt* stmt, int32_t code, const char* text)
{
    if (stmt == nullptr || stmt->con == nullptr)
        return;
    const rvi_con* con = stmt->con;
    rvi_diag_add_rec(&stmt->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, con->cnvt.lang,
                     con->cnvt.client_code);
}

// A master key name becomes part of a file path: nothing that leaves "./femks" is taken.
bool name_is_safe(const char* name)
{
    return strchr(name, '/') == nullptr && strchr(name, '\\') == nullptr && strstr(name, "..") == nullptr;
}

int32_t no_password(char* buf, int size, int rwflag, void* userdata)
{
    // An encrypted key file is refused rather than prompting on a terminal.
    (void)buf;
    (void)size;
    (void)rwflag;
    (void)userdata;
    return -1;
}

// Reads the one private key file of name: 70000 and *out, or -70108.
int32_t load_priv_key(cyt_ssl_lib* lib, const char* name, priv_key** out)
{
    if (!name_is_safe(name))
        return RVI_ERR_FE_GET_MK;
    char rsa[RVI_FE_PATH_MAX + 1], sm2[RVI_FE_PATH_MAX + 1];
    const int a = snprintf(rsa, sizeof rsa, "%s%s%s_rsa_private.pem", "./femks", "/", name);
    const int b = snprintf(sm2, sizeof sm2, "%s%s%s_sm2_private.pem", "./femks", "/", name);
    if (a < 0 || b < 0 || a > RVI_FE_PATH_MAX || b > RVI_FE_PATH_MAX)
        return RVI_ERR_FE_GET_MK;
    const bool has_rsa = os_file_is_exist(rsa) != 0;
    const bool has_sm2 = os_file_is_exist(sm2) != 0;
    if (has_rsa == has_sm2)
        return RVI_ERR_FE_GET_MK; // neither, or both: which one is meant is not known
    const uint8_t kind = has_rsa ? RVI_FE_KIND_RSA : RVI_FE_KIND_SM2;
    // SM2 decryption needs a key of type SM2: older generations set the type on the key read
    // (EVP_PKEY_set_alias_type), generations with providers type a key on the SM2 curve so when
    // they read it and only have to be asked (EVP_PKEY_is_a).  With neither nothing is opened.
    if (kind == RVI_FE_KIND_SM2 && lib->EVP_PKEY_set_alias_type == nullptr && lib->EVP_PKEY_is_a == nullptr)
        return RVI_ERR_FE_GET_MK;
    cyt_ossl_bio* bio = lib->BIO_new_file(has_rsa ? rsa : sm2, "r");
    if (bio == nullptr)
        return RVI_ERR_FE_GET_MK;
    cyt_ossl_evp_pkey* pkey = lib->PEM_read_bio_PrivateKey(bio, nullptr, no_password, nullptr);
    lib->BIO_free(bio);
    if (pkey == nullptr)
        return RVI_ERR_FE_GET_MK;
    // The type is settled once, before the key is shared between threads; a key of another
    // kind in the SM2 file is refused as the file's key.
    if (kind == RVI_FE_KIND_SM2 && (lib->EVP_PKEY_set_alias_type != nullptr
                                        ? lib->EVP_PKEY_set_alias_type(pkey, RVI_FE_NID_SM2) != 1
                                        : lib->EVP_PKEY_is_a(pkey, "SM2") != 1)) {
        lib->EVP_PKEY_free(pkey);
        return RVI_ERR_FE_GET_MK;
    }
    auto* e = static_cast<priv_key*>(calloc(1, sizeof(priv_key)));
    if (e == nullptr) {
        lib->EVP_PKEY_free(pkey);
        return RVI_ERR_FE_GET_MK;
    }
    snprintf(e->name, sizeof e->name, "%s", name);
    e->pkey = pkey;
    e->kind = kind;
    *out = e;
    return RVI_WARN_SUCCESS;
}

// Takes the private key of name out of the cache, loading it on a miss; the caller gives it
// back with put_priv_key.
int32_t take_priv_key(cyt_ssl_lib* lib, const char* name, priv_key** out)
{
    {
        std::lock_guard<std::mutex> g(g_priv.mutex);
        if (priv_key* e = find_priv(name)) {
            g_priv.touch(e);
            ++e->users;
            *out = e;
            return RVI_WARN_SUCCESS;
        }
    }
    priv_key* e = nullptr;
    int32_t rc = load_priv_key(lib, name, &e);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    priv_key* gone = nullptr;
    {
        std::lock_guard<std::mutex> g(g_priv.mutex);
        if (!g_priv.ensure(RVI_FE_PRIV_KEY_CELLS)) {
            gone = e;
            e = nullptr;
        } else {
            g_priv.link_cell(e, priv_fold(e->name));
            g_priv.push_newest(e);
            e->users = 1;
            if (++g_priv.count > RVI_FE_PRIV_KEY_CELLS) {
                priv_key* old = g_priv.oldest;
                g_priv.unlink_lru(old);
                g_priv.unlink_cell(old, priv_fold(old->name));
                --g_priv.count;
                old->evicted = 1;
                if (old->users == 0)
                    gone = old;
            }
        }
    }
    if (gone != nullptr)
        free_priv_key(gone);
    if (e == nullptr)
        return RVI_ERR_FE_GET_MK;
    *out = e;
    return RVI_WARN_SUCCESS;
}

void put_priv_key(priv_key* e)
{
    bool last = false;
    {
        std::lock_guard<std::mutex> g(g_priv.mutex);
        last = --e->users == 0 && e->evicted != 0;
    }
    if (last)
        free_priv_key(e);
}

int32_t unwrap_rsa(cyt_ssl_lib* lib, cyt_ossl_evp_pkey* pkey, const uint8_t* in, uint32_t len, uint8_t* key,
                   uint32_t* key_len)
{
    cyt_ossl_rsa* rsa = lib->EVP_PKEY_get1_RSA(pkey);
    if (rsa == nullptr)
        return RVI_ERR_FE_GET_CK;
    int32_t rc = RVI_ERR_FE_GET_CK;
    const int size = lib->RSA_size(rsa);
    // The output goes to a buffer of the key's size first: a key longer than the 128-byte
    // field is refused instead of written past it.
    if (size > 0 && static_cast<uint32_t>(size) <= kRsaOutMax && len <= static_cast<uint32_t>(size)) {
        uint8_t out[kRsaOutMax];
        const int n = lib->RSA_private_decrypt(static_cast<int>(len), in, out, rsa, RVI_FE_RSA_OAEP_PADDING);
        if (n > 0 && n <= RVI_FE_KEY_MAX) {
            memcpy(key, out, static_cast<size_t>(n));
            *key_len = static_cast<uint32_t>(n);
            rc = RVI_WARN_SUCCESS;
        }
        wipe(out, sizeof out);
    }
    lib->RSA_free(rsa);
    return rc;
}

int32_t unwrap_sm2(cyt_ssl_lib* lib, cyt_ossl_evp_pkey* pkey, const uint8_t* in, uint32_t len, uint8_t* key,
                   uint32_t* key_len)
{
    cyt_ossl_evp_pkey_ctx* ctx = lib->EVP_PKEY_CTX_new(pkey, nullptr);
    if (ctx == nullptr)
        return RVI_ERR_FE_GET_CK;
    int32_t rc = RVI_ERR_FE_GET_CK;
    size_t n = 0;
    if (lib->EVP_PKEY_decrypt_init(ctx) == 1 && lib->EVP_PKEY_decrypt(ctx, nullptr, &n, in, len) == 1 &&
        n <= RVI_FE_KEY_MAX && lib->EVP_PKEY_decrypt(ctx, key, &n, in, len) == 1 && n <= RVI_FE_KEY_MAX) {
        *key_len = static_cast<uint32_t>(n);
        rc = RVI_WARN_SUCCESS;
    }
    lib->EVP_PKEY_CTX_free(ctx);
    return rc;
}

struct key_copy {
    uint8_t key[RVI_FE_KEY_MAX];
    uint32_t key_len = 0;
    int32_t cipher_id = 0;
    ~key_copy() { wipe(key, sizeof key); }
};

// The cipher id an answer names must be an encryption algorithm of the catalogue (built in or
// from a loaded plug-in); a digest or an unknown id cannot key a column.
bool cipher_usable(int32_t id)
{
    return cyt_cipher_is_encrypt(cyt_find_cipher_by_id(static_cast<uint32_t>(id))) != 0;
}

int32_t fetch_key(rvi_stmt* stmt, int32_t key_id, char* text, int32_t* unused, int32_t* cipher_id)
{
    rvi::fenc::FetchFn fn = g_fetch.load(std::memory_order_acquire);
    return fn != nullptr ? fn(stmt, key_id, text, unused, cipher_id)
                         : rvi_fe_get_feck(stmt, key_id, text, unused, cipher_id);
}

// The column key of info for the statement's server: from the cache, or fetched, unwrapped
// and cached.  70000 or -70107.
int32_t get_col_key(rvi_stmt* stmt, const rvi_fe_col_info* info, key_copy* out)
{
    char svr[kSvrLen];
    server_of(stmt, svr);
    {
        std::lock_guard<std::mutex> g(g_col.mutex);
        if (col_key* e = find_col(svr, info->key_id)) {
            g_col.touch(e);
            memcpy(out->key, e->key, e->key_len);
            out->key_len = e->key_len;
            out->cipher_id = e->cipher_id;
            return RVI_WARN_SUCCESS;
        }
    }
    char text[RVI_FE_KEY_TEXT_CAP];
    memset(text, 0, sizeof text);
    int32_t unused = 0, cipher_id = 0;
    if (fetch_key(stmt, info->key_id, text, &unused, &cipher_id) != RVI_WARN_SUCCESS)
        return RVI_ERR_FE_GET_CK;
    text[RVI_FE_KEY_TEXT_CAP - 1] = '\0';
    if (text[0] == '\0' || !cipher_usable(cipher_id))
        return RVI_ERR_FE_GET_CK;
    // The wrapped key: a 32-bit count and at most 511 bytes of a 1,023-character text.
    uint8_t wrapped[NBIN_VALUE_LEN_SIZE + RVI_FE_KEY_TEXT_CAP / 2];
    if (strncmp(text, "0x", 2) != 0 && strncmp(text, "0X", 2) != 0)
        return RVI_ERR_FE_GET_CK;
    if (nbin_from_char_ex(text, static_cast<uint32_t>(strlen(text)), wrapped, 1) != 0)
        return RVI_ERR_FE_GET_CK;
    uint32_t n = 0;
    memcpy(&n, wrapped, sizeof n);
    if (n == 0 || n > sizeof wrapped - NBIN_VALUE_LEN_SIZE)
        return RVI_ERR_FE_GET_CK;
    auto* e = static_cast<col_key*>(calloc(1, sizeof(col_key)));
    if (e == nullptr)
        return RVI_ERR_FE_GET_CK;
    e->key_id = info->key_id;
    memcpy(e->svr, svr, sizeof svr);
    e->cipher_id = cipher_id;
    if (rvi_decrypt_feck_n(info->name, wrapped + NBIN_VALUE_LEN_SIZE, n, e->key, &e->key_len) !=
        RVI_WARN_SUCCESS) {
        free_col_key(e);
        return RVI_ERR_FE_GET_CK;
    }
    memcpy(out->key, e->key, e->key_len);
    out->key_len = e->key_len;
    out->cipher_id = e->cipher_id;
    col_key* gone = nullptr;
    {
        std::lock_guard<std::mutex> g(g_col.mutex);
        if (!g_col.ensure(RVI_FE_COL_KEY_CELLS)) {
            gone = e; // not cached; the key just made still serves this value
        } else {
            g_col.link_cell(e, col_fold(e->key_id));
            g_col.push_newest(e);
            if (++g_col.count > RVI_FE_COL_KEY_CELLS) {
                gone = g_col.oldest;
                g_col.unlink_lru(gone);
                g_col.unlink_cell(gone, col_fold(gone->key_id));
                --g_col.count;
            }
        }
    }
    if (gone != nullptr)
        free_col_key(gone);
    return RVI_WARN_SUCCESS;
}

using work_block = std::unique_ptr<uint8_t, void (*)(void*)>;

// The key of a value of len bytes of the column of info: 70000, -70107 or -70111.
int32_t value_key(rvi_stmt* stmt, const rvi_fe_col_info* info, uint32_t len, key_copy* k)
{
    if (info == nullptr)
        return RVI_ERR_FE_GET_CK;
    if (len > RVI_FE_VALUE_MAX)
        return RVI_ERR_FE_OVERFLOW;
    return get_col_key(stmt, info, k) == RVI_WARN_SUCCESS ? RVI_WARN_SUCCESS : RVI_ERR_FE_GET_CK;
}

// The cipher text of a value, in a block of its own: 70000 with *work and *n, or the code.
int32_t encrypt_value(rvi_stmt* stmt, const uint8_t* plain, uint32_t len, const rvi_fe_col_info* info,
                      work_block* work, uint32_t* n)
{
    key_copy k;
    const int32_t rc = value_key(stmt, info, len, &k);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    work->reset(static_cast<uint8_t*>(malloc(kWorkCap)));
    if (*work == nullptr)
        return RVI_ERR_FE_ENCRYPT;
    const int32_t r = cyt_do_encrypt(rvi_mdl_get_env(), static_cast<uint32_t>(k.cipher_id), k.key, k.key_len,
                                     plain, len, work->get(), kWorkCap);
    if (r < 0)
        return RVI_ERR_FE_ENCRYPT;
    if (static_cast<uint32_t>(r) > RVI_FE_VALUE_MAX)
        return RVI_ERR_FE_OVERFLOW;
    *n = static_cast<uint32_t>(r);
    return RVI_WARN_SUCCESS;
}

template <class E> void clear_cache(lru_cache<E>& c, void (*release)(E*))
{
    std::lock_guard<std::mutex> g(c.mutex);
    for (E* e = c.oldest; e != nullptr;) {
        E* next = e->newer;
        release(e);
        e = next;
    }
    c.oldest = c.newest = nullptr;
    c.count = 0;
    if (c.table != nullptr) {
        hash_table_free_from_os(c.table);
        c.table = nullptr;
    }
}

// Empties a cache, its table kept.  A private key an unwrap holds (users above 0) is marked
// evicted and freed by its last user, never under one; a column key is only ever copied out
// under the lock, so each goes at once, zeroed.
template <class E> void drop_entries(lru_cache<E>& c, void (*release)(E*), bool (*busy)(E*))
{
    std::vector<E*> gone;
    {
        std::lock_guard<std::mutex> g(c.mutex);
        for (E* e = c.oldest; e != nullptr;) {
            E* next = e->newer;
            if (busy == nullptr || !busy(e))
                gone.push_back(e);
            e = next;
        }
        c.oldest = c.newest = nullptr;
        c.count = 0;
        if (c.table != nullptr)
            for (uint32_t i = 0; i < c.table->n_cells; ++i)
                c.table->cells[i].head = nullptr;
    }
    for (E* e : gone)
        release(e);
}

bool priv_key_busy(priv_key* e)
{
    e->evicted = 1; // under the cache's lock: put_priv_key reads it there
    return e->users > 0;
}

} // namespace

namespace rvi::fenc {
void set_fetch_for_test(FetchFn fn)
{
    g_fetch.store(fn, std::memory_order_release);
}
int32_t col_key_count()
{
    std::lock_guard<std::mutex> g(g_col.mutex);
    return g_col.count;
}
int32_t priv_key_count()
{
    std::lock_guard<std::mutex> g(g_priv.mutex);
    return g_priv.count;
}
int32_t col_key_cached(const rvi_stmt* stmt, int32_t key_id)
{
    char svr[kSvrLen];
    server_of(stmt, svr);
    std::lock_guard<std::mutex> g(g_col.mutex);
    return find_col(svr, key_id) != nullptr ? 1 : 0;
}
} // namespace rvi::fenc

extern "C" {

void rvi_fenc_init(void)
{
    {
        std::lock_guard<std::mutex> g(g_col.mutex);
        g_col.ensure(RVI_FE_COL_KEY_CELLS);
    }
    std::lock_guard<std::mutex> g(g_priv.mutex);
    g_priv.ensure(RVI_FE_PRIV_KEY_CELLS);
}

void rvi_fenc_drop_keys(void)
{
    drop_entries<col_key>(g_col, free_col_key, nullptr);
    drop_entries<priv_key>(g_priv, free_priv_key, priv_key_busy);
}

void rvi_fenc_deinit(void)
{
    clear_cache<col_key>(g_col, free_col_key);
    // At tear-down no unwrap is running: every entry goes, whatever its user count.
    clear_cache<priv_key>(g_priv, free_priv_key);
}

int32_t rvi_resp_fe_get_feck(const msgbuf* buf, const rvi_cnvt_info* cp, char* err_text, int32_t* key_id,
                             int32_t* alg, char* key_text)
{
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return RVI_ERR_COMM_MESSAGE;
    if (rc < 0) {
        if (err_text != nullptr && rvi_resp_get_err_msg(buf, cp, err_text) < 0)
            err_text[0] = '\0';
        return rc;
    }
    rvi_rd rd;
    rvi_rd_open(&rd, buf, RVI_FE_ANSWER_KEY_ID);
    const int32_t id = rvi_rd_i32(&rd);
    const int32_t a = rvi_rd_i32(&rd);
    const uint16_t n = rvi_rd_u16(&rd);
    if (rd.bad != 0)
        return RVI_ERR_COMM_MESSAGE;
    // The key text goes into a 1,024-byte buffer with its terminator.
    if (n >= RVI_FE_KEY_TEXT_CAP)
        return RVI_ERR_FE_GET_CK;
    const uint8_t* text = rvi_rd_bytes(&rd, n);
    if (rd.bad != 0)
        return RVI_ERR_COMM_MESSAGE;
    *key_id = id;
    *alg = a;
    memcpy(key_text, text, n);
    memset(key_text + n, 0, RVI_FE_KEY_TEXT_CAP - n);
    return RVI_WARN_SUCCESS;
}

int32_t rvi_fe_get_feck(rvi_stmt* stmt, int32_t key_id, char* key_text, int32_t* unused, int32_t* cipher_id)
{
    rvi_con* con = stmt->con;
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, nullptr);
        return RVI_ERR_OUT_OF_MEMORY;
    }
    rvi_req_fe_get_feck(buf, key_id);
    int32_t rc = buf->err != 0 ? buf->err : rvi_msg(con, buf);
    if (rc < 0) {
        rvi_release_con_msgbuf(con, buf);
        add_rec(stmt, rc, nullptr);
        return rc;
    }
    char* err = static_cast<char*>(malloc(RVI_RESP_TEXT_CAP));
    if (err == nullptr) {
        rvi_release_con_msgbuf(con, buf);
        add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, nullptr);
        return RVI_ERR_OUT_OF_MEMORY;
    }
    err[0] = '\0';
    rc = rvi_resp_fe_get_feck(buf, &con->cnvt, err, unused, cipher_id, key_text);
    rvi_release_con_msgbuf(con, buf);
    if (rc != RVI_WARN_SUCCESS) {
        if (rc >= 0)
            rc = RVI_ERR_COMM_MESSAGE; // a warning code is no key
        add_rec(stmt, rc, err[0] != '\0' ? err : nullptr);
    }
    free(err);
    return rc;
}

int32_t rvi_decrypt_feck_n(const char* name, const uint8_t* wrapped, uint32_t len, uint8_t* key,
                           uint32_t* key_len)
{
    cyt_ssl_lib* lib = cyt_get_ssl_lib();
    if (lib == nullptr || lib->handle == nullptr || name == nullptr)
        return RVI_ERR_FE_GET_CK;
    priv_key* e = nullptr;
    int32_t rc = take_priv_key(lib, name, &e);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    rc = e->kind == RVI_FE_KIND_RSA ? unwrap_rsa(lib, e->pkey, wrapped, len, key, key_len)
                                    : unwrap_sm2(lib, e->pkey, wrapped, len, key, key_len);
    put_priv_key(e);
    return rc;
}

int32_t rvi_decrypt_feck(const char* name, const uint8_t* wrapped, uint32_t len, uint8_t* key)
{
    uint32_t key_len = 0;
    return rvi_decrypt_feck_n(name, wrapped, len, key, &key_len);
}

int32_t rvi_fenc_encrypt(rvi_stmt* stmt, const uint8_t* plain, uint32_t len, const rvi_fe_col_info* info,
                         uint8_t* out, uint32_t* out_len)
{
    work_block work(nullptr, free);
    uint32_t n = 0;
    const int32_t rc = encrypt_value(stmt, plain, len, info, &work, &n);
    if (rc == RVI_WARN_SUCCESS) {
        memcpy(out, work.get(), n);
        *out_len = n;
    }
    return rc;
}

int32_t rvi_fenc_encrypt_in_place(rvi_stmt* stmt, const rvi_fe_col_info* info, uint8_t* data, uint32_t len,
                                  uint64_t cap, uint32_t* out_len)
{
    if (info == nullptr)
        return RVI_ERR_FE_ENCRYPT;
    work_block work(nullptr, free);
    uint32_t n = 0;
    int32_t rc = encrypt_value(stmt, data, len, info, &work, &n);
    if (rc == RVI_WARN_SUCCESS && n > cap)
        rc = RVI_ERR_FE_OVERFLOW;
    if (rc == RVI_WARN_SUCCESS) {
        memcpy(data, work.get(), n);
        *out_len = n;
    }
    return rc;
}

int32_t rvi_fenc_decrypt(rvi_stmt* stmt, const uint8_t* cipher, uint32_t len, const rvi_fe_col_info* info,
                         uint8_t* out, uint32_t* out_len)
{
    key_copy k;
    const int32_t rc = value_key(stmt, info, len, &k);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    const int32_t n = cyt_do_decrypt(rvi_mdl_get_env(), static_cast<uint32_t>(k.cipher_id), k.key, k.key_len,
                                     cipher, len, out, RVI_FE_VALUE_MAX);
    if (n < 0)
        return RVI_ERR_FE_DECRYPT;
    *out_len = static_cast<uint32_t>(n);
    return RVI_WARN_SUCCESS;
}

} // extern "C"

namespace {
const rvi_fenc_ops kFencOps = {rvi_fenc_init, rvi_fenc_deinit, rvi_fenc_drop_keys};
} // namespace

extern "C" void rvi_fenc_install_ops(void)
{
    rvi_mdl_set_fenc_ops(&kFencOps);
}
