// Result-set cache keys and results: building a key from a statement's execution, the folds,
// the parameter comparisons, the validity check by the tables' change stamps, and the replay
// of a cached result into the statement's cursor.

#include "stmt/rs_cache.h"

#include "containers/hash.h"
#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_tran_state.h"
#include "stmt/bdta_rs.h"
#include "stmt/cursor.h"
#include "stmt/desc_copy.h"
#include "stmt/resp_stmt.h"
#include "stmt/rowbuf.h"
#include "stmt/rvi_bind.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_rs.h"
#include "text/charset.h"
#include "util/mbtext.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr int16_t kCtypeChar = 0;
constexpr int32_t kCtypeUnknown = 999;

void* alloc(size_t n)
{
    return ri_malloc(&rvi_mem_mgmt, n, __FILE__, __LINE__);
}

void copy_name(char* dst, size_t cap, const char* src)
{
    size_t n = src == nullptr ? 0 : strnlen(src, cap - 1);
    if (n != 0)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

// One parameter's value for row 0 of the bound arrays, as the execute request would send it:
// -3 measured to the terminator, a null length pointer measured by the bind helper, whole
// 16-bit units for UTF-16 text.  False when the value cannot key a result (data at execution,
// C type 999, a bad data pointer, an output parameter).
struct param_value {
    int16_t ctype;
    int16_t sql_type;
    const void* data;
    int64_t len; // -1 NULL
    uint64_t col_len;
    int16_t precision;
    int16_t scale;
    int32_t code_page;
};

bool take_param(rvi_stmt* stmt, uint16_t i, param_value* out)
{
    const rvi_desc* apd = stmt->cur_apd;
    auto* ad = static_cast<const ad_rec*>(rvi_desc_find_rec(apd, i));
    auto* ip = static_cast<const ipd_rec*>(rvi_desc_find_rec(&stmt->ipd, i));
    if (ad == nullptr || ip == nullptr || ad->bound == 0)
        return false;
    // An output value would not be replayed from memory: in-out parameters are refused too.
    if (ip->bind_dir == RVI_PARAM_OUTPUT || ip->bind_dir == RVI_PARAM_INPUT_OUTPUT)
        return false;
    const int16_t ctype = ad->type.concise;
    if (ctype == kCtypeUnknown)
        return false;
    const rvi_ad_cells r = rvi_ad_rec_cells(ad, ad->code_page);
    void* data = nullptr;
    int64_t len = 0;
    rvi_ad_cells_nth_row(&r, static_cast<int64_t>(apd->bind_type), static_cast<int64_t>(apd->ind_bind_type), 0,
                         rvi_desc_bind_off(apd), &data, &len);
    if (rvi_len_at_exec(len) != 0)
        return false;
    const bool fixed = rvi_ctype_is_fix_len(ctype) != 0;
    if (data == nullptr && len != RVI_NULL_DATA && (fixed || len != 0))
        return false;
    const bool utf16_text = ctype == kCtypeChar && ad->code_page == PG_UTF16;
    if (len == RVSQL_NTS)
        len = data == nullptr ? 0 : static_cast<int64_t>(zv_mb_len(static_cast<const char*>(data), utf16_text ? 1 : 0));
    if (utf16_text && len > 0 && (len & 1) != 0)
        --len;
    if (len != RVI_NULL_DATA && fixed)
        len = rvi_get_fix_ctype_len(ctype);
    if (len < RVI_NULL_DATA || len > UINT32_MAX)
        return false;
    out->ctype = ctype;
    out->sql_type = ip->type.concise;
    out->data = len == RVI_NULL_DATA ? nullptr : data;
    out->len = len;
    // The declared size and digits decide what the server makes of the bytes (2.567 as DEC with
    // 2 digits or 0, "abcdef" as CHAR(6) or CHAR(3)); the code page what character bytes mean.
    out->col_len = ip->type.length;
    out->precision = ip->type.precision;
    out->scale = ip->type.scale;
    out->code_page = ad->code_page;
    return true;
}

// Everything but the bytes that two non-NULL values must share to be the same parameter.
bool same_declared(const rs_param_val& p, const param_value& v)
{
    return p.ctype == static_cast<uint16_t>(v.ctype) && p.sql_type == v.sql_type && p.col_len == v.col_len &&
           p.precision == v.precision && p.scale == v.scale && p.code_page == v.code_page;
}

param_value as_value(const rs_param_val& p)
{
    return param_value{static_cast<int16_t>(p.ctype), p.sql_type, p.data, p.len, p.col_len, p.precision, p.scale,
                       p.code_page};
}

bool same_value(int64_t la, const void* da, int64_t lb, const void* db)
{
    if (la == RVI_NULL_DATA || lb == RVI_NULL_DATA)
        return la == lb;
    return la == lb && (la == 0 || memcmp(da, db, static_cast<size_t>(la)) == 0);
}

const rvi_key_info* session_of(const rvi_stmt* stmt, int32_t svr)
{
    const rvi_con* con = stmt->con;
    if (con == nullptr)
        return nullptr;
    const rvi_con_svr_info* s = svr > 0 && con->svr_standby != nullptr ? con->svr_standby : con->svr;
    return s != nullptr ? &s->key : nullptr;
}

// The key; with_descs false builds a lookup probe without the descriptor copies.
sql_info_node* build_key(rvi_stmt* stmt, uint16_t param_count, bool with_descs)
{
    const int32_t svr = stmt->exec_svr > 0 ? 1 : 0;
    const rvi_key_info* k = session_of(stmt, svr);
    if (k == nullptr || stmt->sql == nullptr)
        return nullptr;
    const char* user = k->has_eff_user != 0 ? k->eff_user : k->user;
    sql_info_node* key = rvi_rs_key_of_texts(k->svr_name, user, k->schema, stmt->max_rows, stmt->sql);
    if (key == nullptr)
        return nullptr;
    rvi_rs_key_set_session(key, k->host, k->port_no, stmt->code_page);
    if (param_count > 0) {
        key->params = static_cast<rs_param_val*>(alloc(sizeof(rs_param_val) * param_count));
        if (key->params == nullptr) {
            rvi_free_sql_info_node(key);
            return nullptr;
        }
        memset(key->params, 0, sizeof(rs_param_val) * param_count);
        key->param_count = param_count;
        for (uint16_t i = 0; i < param_count; ++i) {
            param_value v;
            if (!take_param(stmt, static_cast<uint16_t>(i + 1), &v)) {
                rvi_free_sql_info_node(key);
                return nullptr;
            }
            rs_param_val& p = key->params[i];
            p.ctype = static_cast<uint16_t>(v.ctype);
            p.sql_type = v.sql_type;
            p.len = v.len;
            p.col_len = v.col_len;
            p.precision = v.precision;
            p.scale = v.scale;
            p.code_page = v.code_page;
            if (v.len > 0) {
                p.data = alloc(static_cast<size_t>(v.len));
                if (p.data == nullptr) {
                    rvi_free_sql_info_node(key);
                    return nullptr;
                }
                memcpy(p.data, v.data, static_cast<size_t>(v.len));
            }
        }
    }
    if (!with_descs)
        return key;
    key->ird = static_cast<rvi_desc*>(alloc(sizeof(rvi_desc)));
    if (key->ird == nullptr) {
        rvi_free_sql_info_node(key);
        return nullptr;
    }
    rvi_init_desc(key->ird, nullptr, RVI_DESC_IRD);
    if (rvi_copy_ird(&stmt->ird, key->ird) != RVI_WARN_SUCCESS) {
        rvi_free_sql_info_node(key);
        return nullptr;
    }
    if (param_count > 0) {
        key->ipd = static_cast<rvi_desc*>(alloc(sizeof(rvi_desc)));
        if (key->ipd == nullptr) {
            rvi_free_sql_info_node(key);
            return nullptr;
        }
        rvi_init_desc(key->ipd, nullptr, RVI_DESC_IPD);
        if (rvi_copy_desc_low(&stmt->ipd, key->ipd) != RVI_WARN_SUCCESS) {
            rvi_free_sql_info_node(key);
            return nullptr;
        }
        // The key outlives the statement: it keeps no cell of the application's.
        key->ipd->array_status = nullptr;
        key->ipd->rows_processed = nullptr;
    }
    return key;
}

// An execution of several parameter rows is keyed by none of them: the key holds row 0 only.
bool several_param_rows(const rvi_stmt* stmt)
{
    const rvi_desc* apd = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
    return apd->count > 0 && apd->array_size > 1;
}

// A session inside a transaction reads its own uncommitted changes, which no other session may
// be given and a rollback takes back, and a result cached before may lack them: such a session
// neither feeds the cache nor is answered from it.  With autocommit off the transaction is open
// from the first exchange after a commit or rollback (rvi/rvi_tran_state.h); a global
// transaction branch is always one.  Another thread's exchange may be moving the state: it is
// read under the lock that exchange holds.
bool in_transaction(rvi_con* con)
{
    return rvi_tran_open(con, 1) != 0;
}

// LOB columns come as locators of the session that read them (or as data read through them):
// no other session, and no later statement, could read them from a replay.
bool has_lob_columns(const rvi_stmt* stmt)
{
    for (int32_t n = 1; n <= stmt->ird.count; ++n) {
        auto* r = static_cast<const ird_rec*>(rvi_desc_find_rec(&stmt->ird, n));
        if (r != nullptr && r->is_lob != 0)
            return true;
    }
    return false;
}

void free_desc(rvi_desc* d)
{
    if (d == nullptr)
        return;
    rvi_deinit_desc(d);
    ri_free(&rvi_mem_mgmt, d);
}

} // namespace

extern "C" {

sql_info_node* rvi_rs_key_of_texts(const char* svr_name, const char* user_name, const char* schema,
                                   int64_t max_rows, const char* sql)
{
    auto* key = static_cast<sql_info_node*>(alloc(sizeof(sql_info_node)));
    if (key == nullptr)
        return nullptr;
    memset(key, 0, sizeof *key);
    const size_t n = sql == nullptr ? 0 : strlen(sql);
    key->sql = static_cast<char*>(alloc(n + 1));
    if (key->sql == nullptr) {
        ri_free(&rvi_mem_mgmt, key);
        return nullptr;
    }
    if (n != 0)
        memcpy(key->sql, sql, n);
    key->sql[n] = '\0';
    copy_name(key->svr_name, sizeof key->svr_name, svr_name);
    copy_name(key->user_name, sizeof key->user_name, user_name);
    copy_name(key->schema, sizeof key->schema, schema);
    key->max_rows = max_rows;
    key->fold = rvi_rs_key_text_fold(key);
    return key;
}

void rvi_rs_key_set_session(sql_info_node* key, const char* host, uint16_t port, int32_t code_page)
{
    snprintf(key->svr_addr, sizeof key->svr_addr, "%s:%u", host != nullptr ? host : "", static_cast<unsigned>(port));
    key->code_page = code_page;
    key->fold = rvi_rs_key_text_fold(key);
}

uint32_t rvi_rs_key_text_fold(const sql_info_node* key)
{
    // Schema and maximum rows join the texts: the same text under another schema or row
    // limit is another result.  Folds add as unsigned 32-bit values.
    return zv_hash_get_fold(key->svr_name) + zv_hash_get_fold(key->user_name) + zv_hash_get_fold(key->sql) +
           zv_hash_get_fold(key->schema) + static_cast<uint32_t>(key->max_rows) +
           static_cast<uint32_t>(static_cast<uint64_t>(key->max_rows) >> 32) + zv_hash_get_fold(key->svr_addr) +
           static_cast<uint32_t>(key->code_page);
}

uint32_t rvi_rs_key_full_fold(const sql_info_node* key)
{
    uint32_t f = key->fold;
    for (uint16_t i = 0; i < key->param_count; ++i) {
        const rs_param_val& p = key->params[i];
        f += static_cast<uint32_t>(p.ctype) + static_cast<uint32_t>(static_cast<int32_t>(p.sql_type)) +
             rvi_get_param_val_fold(p.ctype, p.data, p.len) + static_cast<uint32_t>(p.col_len) +
             static_cast<uint32_t>(static_cast<int32_t>(p.precision)) + static_cast<uint32_t>(static_cast<int32_t>(p.scale));
    }
    return f;
}

int32_t rvi_rs_key_texts_same(const sql_info_node* a, const sql_info_node* b)
{
    return a->max_rows == b->max_rows && a->code_page == b->code_page && strcmp(a->svr_addr, b->svr_addr) == 0 &&
                   strcmp(a->svr_name, b->svr_name) == 0 &&
                   strcmp(a->user_name, b->user_name) == 0 && strcmp(a->schema, b->schema) == 0 &&
                   strcmp(a->sql, b->sql) == 0
               ? 1
               : 0;
}

sql_info_node* rvi_gen_sql_info_node(rvi_stmt* stmt, uint16_t param_count)
{
    return build_key(stmt, param_count, true);
}

sql_info_node* rvi_gen_sql_probe(rvi_stmt* stmt, uint16_t param_count)
{
    return build_key(stmt, param_count, false);
}

cr_node* rvi_gen_cr_node(sql_info_node* key, int32_t svr)
{
    auto* n = static_cast<cr_node*>(alloc(sizeof(cr_node)));
    if (n == nullptr)
        return nullptr;
    memset(n, 0, sizeof *n);
    n->key = key;
    n->svr = svr;
    n->batch_col = -1;
    n->fold = rvi_rs_key_full_fold(key);
    key->cr = n;
    return n;
}

void rvi_free_sql_info_node(sql_info_node* key)
{
    if (key == nullptr)
        return;
    for (uint16_t i = 0; i < key->param_count && key->params != nullptr; ++i)
        if (key->params[i].data != nullptr)
            ri_free(&rvi_mem_mgmt, key->params[i].data);
    if (key->params != nullptr)
        ri_free(&rvi_mem_mgmt, key->params);
    free_desc(key->ipd);
    free_desc(key->ird);
    if (key->sql != nullptr)
        ri_free(&rvi_mem_mgmt, key->sql);
    ri_free(&rvi_mem_mgmt, key);
}

void rvi_free_cr_node(cr_node* node)
{
    if (node == nullptr)
        return;
    rvi_free_sql_info_node(node->key);
    if (node->rows != nullptr)
        ri_free(&rvi_mem_mgmt, node->rows);
    ri_free(&rvi_mem_mgmt, node);
}

int32_t rvi_cr_params_is_same(const sql_info_node* a, const sql_info_node* b)
{
    if (a->param_count != b->param_count)
        return 0;
    for (uint16_t i = 0; i < a->param_count; ++i) {
        const rs_param_val& x = a->params[i];
        const rs_param_val& y = b->params[i];
        if (x.len != RVI_NULL_DATA && !same_declared(x, as_value(y)))
            return 0;
        if (!same_value(x.len, x.data, y.len, y.data))
            return 0;
    }
    return 1;
}

int32_t rvi_cr_bind_params_is_same(const sql_info_node* key, rvi_stmt* stmt)
{
    for (uint16_t i = 0; i < key->param_count; ++i) {
        param_value v;
        if (!take_param(stmt, static_cast<uint16_t>(i + 1), &v))
            return 0;
        const rs_param_val& p = key->params[i];
        if (p.len == RVI_NULL_DATA || v.len == RVI_NULL_DATA) {
            if (p.len != v.len)
                return 0;
            continue;
        }
        if (!same_declared(p, v) || !same_value(p.len, p.data, v.len, v.data))
            return 0;
    }
    return 1;
}

void rvi_rs_cache_offer(int32_t svr, rvi_stmt* stmt, const uint8_t* data, uint32_t len, int64_t total,
                        int32_t rows, const uint8_t* tables, uint16_t n_tables)
{
    // A node holds 100 tables: a result that read more is not cached (cutting the list would
    // let a change of a dropped table go unseen).  Only a result whose rows all came in this
    // answer can be replayed whole.  An execution at a row offset sent other values than the
    // key would hold.
    if (stmt->con == nullptr || n_tables > RVI_RS_CACHE_MAX_TABLES || rows < 0 || total != rows ||
        stmt->exec_row_off != 0 || rvi_stmt_fe_mode(stmt) != 0 || several_param_rows(stmt))
        return;
    rs_cache_info* cache = nullptr;
    if (rvi_mdl_get_enable_rs_cache(stmt->con->svc_set.svc_name, &cache) == 0 || in_transaction(stmt->con) ||
        has_lob_columns(stmt))
        return;
    sql_info_node* key = rvi_gen_sql_info_node(stmt, rvi_get_param_count(&stmt->ipd));
    if (key == nullptr)
        return;
    cr_node* node = rvi_gen_cr_node(key, svr);
    if (node == nullptr) {
        rvi_free_sql_info_node(key);
        return;
    }
    node->form = stmt->rs_form;
    node->batch_col = stmt->rs_form != RVI_RS_FORM_ROWS && stmt->cursor != nullptr
                          ? stmt->cursor->held.bdta.rowid_col
                          : static_cast<int16_t>(-1);
    node->n_tables = n_tables;
    for (uint16_t i = 0; i < n_tables; ++i) {
        const uint8_t* e = tables + static_cast<size_t>(i) * RVI_RS_CACHE_ENTRY_LEN;
        node->table_ids[i] = static_cast<uint32_t>(rvi_resp_le32(e));
        node->stamps[i] = static_cast<int64_t>(rvi_resp_le64(e + 4));
    }
    node->row_count = rows;
    if (len > 0) {
        node->rows = static_cast<uint8_t*>(alloc(len));
        if (node->rows == nullptr) {
            rvi_free_cr_node(node);
            return;
        }
        memcpy(node->rows, data, len);
        node->rows_len = len;
    }
    rvi_add_cr_node(cache, node);
}

int32_t rvi_rs_cache_try_replay(rvi_stmt* stmt, uint16_t param_count)
{
    if (stmt->con == nullptr || rvi_stmt_fe_mode(stmt) != 0 || several_param_rows(stmt))
        return 0;
    rs_cache_info* cache = nullptr;
    if (rvi_mdl_get_enable_rs_cache(stmt->con->svc_set.svc_name, &cache) == 0 || in_transaction(stmt->con))
        return 0;
    uint8_t refresh = 0;
    cr_node* node = rvi_chk_cr_node_exists_with_param(stmt, param_count, cache, &refresh);
    if (node == nullptr)
        return 0;
    if (refresh == 1 && rvi_chk_cached_rs_is_valid(stmt, cache, node) == 0)
        return 0; // released as stale: the statement goes to the server
    // The cursor takes copies of the rows, so the reference ends with the replay.
    const int32_t rc = rvi_fill_cursor_by_cached_rs(stmt, node);
    rvi_dec_cr_ref(cache, node, 0);
    return rc < 0 ? -1 : 1;
}

int32_t rvi_rs_cache_try_prepare(rvi_stmt* stmt)
{
    if (stmt->con == nullptr || stmt->sql == nullptr || rvi_stmt_fe_mode(stmt) != 0)
        return 0;
    rs_cache_info* cache = nullptr;
    if (rvi_mdl_get_enable_rs_cache(stmt->con->svc_set.svc_name, &cache) == 0)
        return 0;
    const rvi_key_info* k = session_of(stmt, 0);
    if (k == nullptr)
        return 0;
    const char* user = k->has_eff_user != 0 ? k->eff_user : k->user;
    sql_info_node* probe = rvi_rs_key_of_texts(k->svr_name, user, k->schema, stmt->max_rows, stmt->sql);
    if (probe == nullptr)
        return 0;
    rvi_rs_key_set_session(probe, k->host, k->port_no, stmt->code_page);
    sql_info_node* key = rvi_chk_sql_exists_key(cache, probe);
    rvi_free_sql_info_node(probe);
    if (key == nullptr)
        return 0;
    // The key is read while its result is referenced: no eviction frees it meanwhile.
    int32_t rc = key->ird != nullptr ? rvi_copy_ird(key->ird, &stmt->ird) : RVI_ERR_OUT_OF_MEMORY;
    if (rc == RVI_WARN_SUCCESS && key->param_count > 0) {
        // The key gives the description; the application's cells of this statement's IPD (its
        // status array and rows-processed counter) stay this statement's.
        uint16_t* status = stmt->ipd.array_status;
        uint64_t* processed = stmt->ipd.rows_processed;
        rc = key->ipd != nullptr ? rvi_copy_desc_low(key->ipd, &stmt->ipd) : RVI_ERR_OUT_OF_MEMORY;
        stmt->ipd.array_status = status;
        stmt->ipd.rows_processed = processed;
    }
    const int32_t svr = key->cr->svr;
    const uint16_t n = key->param_count;
    rvi_dec_cr_ref(cache, key->cr, 0);
    if (rc != RVI_WARN_SUCCESS) {
        rvi_reset_desc(&stmt->ird);
        rvi_reset_desc(&stmt->ipd);
        rvi_resp_stmt_rec(stmt, rc, nullptr);
        return -1;
    }
    stmt_set_cur_svr_prepared(stmt, svr);
    stmt->from_rs_cache = 1;
    stmt->cached_param_count = n;
    return 1;
}

int32_t rvi_resp_table_ts(const msgbuf* buf, int16_t* count, int64_t* stamps)
{
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return RVI_ERR_COMM_MESSAGE;
    if (rc < 0)
        return rc;
    // The caller sized the array for the count it asked for: never more is copied, and the
    // count returned is what the server said, so a mismatch stays visible.
    const int16_t asked = *count;
    const int16_t n = static_cast<int16_t>(rvi_resp_le16(buf->recv + MSG_TABLE_TS_COUNT));
    *count = n;
    if (n <= 0)
        return RVI_WARN_SUCCESS;
    const int16_t take = n < asked ? n : asked;
    if (take <= 0)
        return RVI_WARN_SUCCESS;
    if (buf->recv_len < MSG_HEAD_SIZE || (buf->recv_len - MSG_HEAD_SIZE) / 8 < static_cast<uint32_t>(take))
        return RVI_ERR_COMM_MESSAGE;
    for (int16_t i = 0; i < take; ++i)
        stamps[i] = rvi_resp_le64(buf->recv + MSG_HEAD_SIZE + 8u * static_cast<uint32_t>(i));
    return RVI_WARN_SUCCESS;
}

int32_t rvi_chk_cached_rs_is_valid(rvi_stmt* stmt, rs_cache_info* cache, cr_node* node)
{
    if (node->n_tables == 0)
        return 1;
    bool valid = false;
    rvi_con* con = stmt->con;
    msgbuf* buf = con != nullptr ? rvi_alloc_con_msgbuf(con) : nullptr;
    if (buf != nullptr) {
        rvi_req_table_ts(buf, stmt, static_cast<int16_t>(node->n_tables), node->table_ids);
        buf->target = node->svr;
        if (rvi_msg(con, buf) >= 0) {
            int64_t stamps[RVI_RS_CACHE_MAX_TABLES];
            int16_t n = static_cast<int16_t>(node->n_tables);
            if (rvi_resp_table_ts(buf, &n, stamps) == RVI_WARN_SUCCESS && n == static_cast<int16_t>(node->n_tables))
                valid = memcmp(stamps, node->stamps, sizeof(int64_t) * node->n_tables) == 0;
        }
        rvi_release_con_msgbuf(con, buf);
    }
    if (valid)
        return 1;
    // A failed exchange counts as a change: the statement goes to the server.
    rvi_dec_cr_ref(cache, node, 1);
    return 0;
}

int32_t rvi_fill_cursor_by_cached_rs(rvi_stmt* stmt, cr_node* node)
{
    rvi_diag_set_row_count(&stmt->diag, node->row_count);
    rvi_diag_set_func_code(&stmt->diag, 1);
    stmt->updatable = 0;
    if (stmt->cursor == nullptr) {
        stmt->cursor = static_cast<cursor*>(alloc(sizeof(cursor)));
        if (stmt->cursor == nullptr) {
            rvi_resp_stmt_rec(stmt, RVI_ERR_OUT_OF_MEMORY, nullptr);
            return -1;
        }
        memset(stmt->cursor, 0, sizeof(cursor));
        rvi_init_cursor(stmt->cursor, RVI_RS_FORM_ROWS);
    }
    cursor* cur = stmt->cursor;
    rvi_reopen_cursor(cur, node->form);
    if (node->form != RVI_RS_FORM_ROWS)
        cur->held.bdta.rowid_col = node->batch_col;
    stmt->rs_form = node->form;
    stmt->cursor_open = 1;
    stmt->rs_switched = 0;
    rvi_rs_cache_mark_replayed(stmt, 1);
    stmt->exec_svr = node->svr;
    stmt->answer_serial = rvi_msg_next_serial(stmt->con); // opened now, with no answer of its own
    rvi_set_cursor_valid(cur, 1);
    int32_t rc = rvi_copy_ird(node->key->ird, &stmt->ird);
    if (rc != RVI_WARN_SUCCESS) {
        rvi_resp_stmt_rec(stmt, rc, nullptr);
        rvi_close_failed_result(stmt);
        return -1;
    }
    if (rvi_create_lob_rs_if_necessary(stmt) != 0) {
        rvi_close_failed_result(stmt);
        return -1;
    }
    rvi_set_cursor_total_rows(cur, node->row_count);
    if (node->row_count > 0) {
        const int32_t rows = static_cast<int32_t>(node->row_count);
        if (node->form == RVI_RS_FORM_ROWS) {
            rc = rvi_fill_cursor(stmt, 0, node->row_count, node->rows, node->rows_len);
        } else {
            rc = rvi_resp_rs_bdta_data(stmt, node->row_count, rows, node->rows, node->rows_len);
            if (rc == 0) {
                cur->buf_first = 0;
                cur->held.bdta.rows_recv += rows;
            }
        }
        if (rc < 0) {
            rvi_close_failed_result(stmt);
            return -1;
        }
    }
    return 0;
}

} // extern "C"
