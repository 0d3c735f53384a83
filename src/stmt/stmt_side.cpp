// Side records of a statement: the executed-row counter, the data-at-execution record, the
// add-batch record, the bulk-operation state and the field-encryption bits.

#include "stmt/stmt.h"

#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_zone.h"
#include "stmt/lob_info.h"

#include <stddef.h>
#include <string.h>

namespace {

// The message goes back to the connection only while the statement has one; the pointer is cleared
// either way, so a second release does nothing.
void release_dyn_msg(rvi_stmt* stmt, rvi_dyn_info* dyn)
{
    if (dyn->msg != nullptr && stmt->con != nullptr)
        rvi_release_con_msgbuf(stmt->con, dyn->msg);
    dyn->msg = nullptr;
}

// What the record holds besides itself: the request message and the kept records.
void release_dyn(rvi_stmt* stmt, rvi_dyn_info* dyn)
{
    release_dyn_msg(stmt, dyn);
    if (dyn->kept != nullptr) {
        // What the kept records hold is released first, while the block that leads to it still
        // exists.
        rvi_deinit_diag(dyn->kept);
        ri_free(&rvi_mem_mgmt, dyn->kept);
        dyn->kept = nullptr;
    }
}

} // namespace

extern "C" {

// The count and the total stay as they are; with rows null, rvi_inc_batch_row_cnt records nothing
// more.
void rvi_batch_info_free_rows(rvi_batch_info* info)
{
    ri_free(&rvi_mem_mgmt, info->rows);
    info->rows = nullptr;
}

void rvi_init_batch_info(rvi_batch_info* info)
{
    rvi_init_batch_info_inl(info);
}

void rvi_reset_batch_info(rvi_batch_info* info)
{
    rvi_reset_batch_info_inl(info);
}

void rvi_reset_batch_row_cnt(int64_t* count)
{
    *count = 0;
}

// Appends a row number while there is room, and otherwise drops it silently: with a total of 3,
// counts 0, 1 and 2 store a row and a fourth call changes nothing.
void rvi_inc_batch_row_cnt(rvi_batch_info* info, uint64_t row)
{
    if (info->rows == nullptr || info->count < 0 || info->count >= info->total)
        return;
    info->rows[info->count] = row;
    info->count++;
}

// Overwrites msg and kept without releasing them, so it is meant for fresh memory or a record that
// release_dyn has just emptied.
void rvi_init_dyn_info(rvi_dyn_info* dyn)
{
    dyn->active = 0;
    dyn->await_param_data = 1;
    dyn->data_put = 0;
    dyn->null_put = 0;
    dyn->streamed = 0;
    dyn->row = 0;
    dyn->row_offset = 0;
    dyn->param_no = 1;
    dyn->failed = 0;
    dyn->msg = nullptr;
    // Points into the record itself, so a bytewise copy of the record would still refer to the old
    // one's area.
    dyn->data = dyn->area;
    dyn->data_len = 0;
    rvi_mk_blob_head(dyn->lob_desc);
    memset(dyn->lob_desc + RVI_LOB_DESC_KIND2_LEN, 0, RVI_DYN_LOB_DESC_LEN - RVI_LOB_DESC_KIND2_LEN);
    dyn->next_plain = 1;
    dyn->next_fe = 1;
    dyn->kept = nullptr;
}

// An existing record is reused with only its data length and blob head reset; its message, kept
// records and parameter position stay. Rvi_reset_dyn_info is the call that clears those.
int32_t rvi_create_stmt_dyn_info(rvi_stmt* stmt)
{
    if (stmt->dyn != nullptr) {
        stmt->dyn->data_len = 0;
        rvi_mk_blob_head(stmt->dyn->lob_desc);
        return 0;
    }
    // Record and data area share one block, so a single free releases both.
    auto* dyn = static_cast<rvi_dyn_info*>(
        ri_malloc(&rvi_mem_mgmt, sizeof(rvi_dyn_info) + RVI_DYN_DATA_CAP, __FILE__, __LINE__));
    if (dyn == nullptr) {
        const rvi_con* con = stmt->con;
        rvi_diag_add_rec(&stmt->diag, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr,
                         con != nullptr ? con->cnvt.lang : 0, con != nullptr ? con->cnvt.client_code : 0);
        return RVSQL_ERROR;
    }
    rvi_init_dyn_info(dyn);
    stmt->dyn = dyn;
    return 0;
}

// Keeps the block for the next use; the release must come before the init, which nulls the
// pointers it needs.
void rvi_reset_dyn_info(rvi_stmt* stmt)
{
    if (stmt->dyn == nullptr)
        return;
    release_dyn(stmt, stmt->dyn);
    rvi_init_dyn_info(stmt->dyn);
}

void rvi_destroy_stmt_dyn_info(rvi_stmt* stmt)
{
    if (stmt->dyn == nullptr)
        return;
    release_dyn(stmt, stmt->dyn);
    ri_free(&rvi_mem_mgmt, stmt->dyn);
    stmt->dyn = nullptr;
}

void rvi_reset_dyn_data_buf(rvi_dyn_info* dyn)
{
    dyn->data_len = 0;
}

// Marks the context as not live without releasing it, so a record whose context is live must not
// be passed here.
void rvi_init_add_batch_info(rvi_add_batch_info* ab)
{
    rvi_clear_add_batch_info(ab);
    ab->ctx_live = 0;
    for (rvi_batch_road& r : ab->roads)
        r.set = 0;
    memset(ab->data, 0, sizeof ab->data);
}

void rvi_free_add_batch_info(rvi_add_batch_info* ab)
{
    if (ab == nullptr)
        return;
    if (ab->ctx_live != 0)
        rvi_deinit_zone_info(&ab->ctx);
    ri_free(&rvi_mem_mgmt, ab);
}

// Empties the collected rows only: the context, its live mark, the roads and the data bytes are
// left alone.
void rvi_clear_add_batch_info(rvi_add_batch_info* ab)
{
    ab->svr = -1;
    ab->stamp = 0;
    ab->rows = 0;
    ab->row_start = 0;
    ab->used = 0;
}

// Drops aux without freeing it; a statement that may own one goes through
// stmt_destory_bulk_op_info.
void stmt_init_bulk_op_info(bulk_op_info* bulk)
{
    bulk->active = 0;
    bulk->kind = -1;
    bulk->op = -1;
    bulk->aux = nullptr;
    bulk->flag1 = 0;
    bulk->flag2 = 0;
    bulk->schema[0] = '\0';
    bulk->table[0] = '\0';
    bulk->rows_left = 0;
    bulk->cur_row = -1;
    bulk->saved_off = -1;
    bulk->rows_done = 0;
    bulk->rows_ok = 0;
    bulk->error = 0;
}

void stmt_destory_bulk_op_info(rvi_stmt* stmt)
{
    // Through the public release, so that the trace shows it (declared in rvi.h).
    if (stmt->bulk.aux != nullptr)
        rvi_free_stmt(stmt->bulk.aux);
    stmt_init_bulk_op_info(&stmt->bulk);
}

// Leaves all bits clear for parameters 1 to param_count, reusing the array when it is long enough.
// Outside field-encryption mode it succeeds without allocating.
int32_t rvi_stmt_init_fe_flag(rvi_stmt* stmt, uint16_t param_count)
{
    if (!rvi_stmt_fe_mode(stmt))
        return 0;
    // Parameter n is bit n % 8 of byte n / 8, bit 0 of the first byte going unused. For 16
    // parameters whole is 2 and 3 bytes are needed, since parameter 16 is bit 0 of byte 2.
    int32_t whole = param_count / 8;
    if (stmt->fe_bits != nullptr && stmt->fe_bits_len > whole) {
        memset(stmt->fe_bits, 0, static_cast<size_t>(stmt->fe_bits_len));
        return 0;
    }
    int32_t need = whole + 1;
    auto* bits =
        static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(need), __FILE__, __LINE__));
    // The old array is still in place here, so a failure leaves the statement as it was.
    if (bits == nullptr)
        return RVI_ERR_OUT_OF_MEMORY;
    memset(bits, 0, static_cast<size_t>(need));
    if (stmt->fe_bits != nullptr)
        ri_free(&rvi_mem_mgmt, stmt->fe_bits);
    stmt->fe_bits = bits;
    // Fits the 16-bit length: 65535 parameters need 8192 bytes.
    stmt->fe_bits_len = static_cast<int16_t>(need);
    return 0;
}

void rvi_stmt_set_fe_flag(rvi_stmt* stmt, uint16_t n)
{
    if (!rvi_stmt_fe_mode(stmt) || stmt->fe_bits == nullptr || n / 8 >= stmt->fe_bits_len)
        return;
    // For n = 10 this sets bit 2 of byte 1, mask 4.
    stmt->fe_bits[n / 8] = static_cast<uint8_t>(stmt->fe_bits[n / 8] | (1u << (n % 8)));
}

int32_t rvi_stmt_get_fe_flag(const rvi_stmt* stmt, uint16_t n)
{
    if (!rvi_stmt_fe_mode(stmt) || stmt->fe_bits == nullptr || n / 8 >= stmt->fe_bits_len)
        return 0;
    return (stmt->fe_bits[n / 8] >> (n % 8)) & 1;
}

// Encrypted and plain parameters sit in separate descriptors, each numbered from 1, so the record
// number is the count of parameters up to k with the same flag. With 2 and 4 encrypted, k = 4
// gives record 2 of the encrypted pair and k = 3 gives record 2 of the plain one.
void rvi_stmt_param_recs(rvi_stmt* stmt, uint16_t k, rvi_desc** ipd, rvi_desc** apd, uint16_t* rec_no)
{
    const int32_t fe = rvi_stmt_get_fe_flag(stmt, k);
    uint16_t no = k;
    // Without flags in use, the record number is k itself.
    if (rvi_stmt_fe_mode(stmt) && stmt->fe_bits != nullptr) {
        no = 0;
        for (uint16_t i = 1; i <= k; ++i)
            if (rvi_stmt_get_fe_flag(stmt, i) == fe)
                ++no;
    }
    *ipd = fe != 0 ? &stmt->fe_ipd : &stmt->ipd;
    *apd = fe != 0 ? &stmt->fe_apd : (stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd);
    *rec_no = no;
}

// Resetting and freeing act whenever an array exists, in or out of field-encryption mode: an
// array left behind after the mode was switched off would otherwise never be freed.
void rvi_reset_fe_flag(rvi_stmt* stmt)
{
    if (stmt->fe_bits != nullptr)
        memset(stmt->fe_bits, 0, static_cast<size_t>(stmt->fe_bits_len));
}

void rvi_free_fe_flag(rvi_stmt* stmt)
{
    if (stmt->fe_bits != nullptr)
        ri_free(&rvi_mem_mgmt, stmt->fe_bits);
    stmt->fe_bits = nullptr;
    // A zero length with the null pointer makes the next rvi_stmt_init_fe_flag allocate afresh.
    stmt->fe_bits_len = 0;
}

} // extern "C"
