// Statement requests: prepare, the execute head and parameter descriptions, fetch, cursor
// names and the header-only requests of a statement.

#include "stmt/rvi_req_stmt.h"

#include "conv/rvi_text.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_msg.h"
#include "stmt/cur_of.h"
#include "stmt/cursor.h"
#include "stmt/exec_opt.h"
#include "stmt/fenc.h"
#include "stmt/obj_type.h"
#include "stmt/param_dtype.h"
#include "stmt/tran_text.h"
#include "text/charset.h"

#include <atomic>
#include <string.h>

namespace {

std::atomic<void (*)(size_t)> g_work_observer{nullptr};

void add_rec(rvi_stmt* stmt, int32_t code)
{
    const rvi_con* con = stmt->con;
    rvi_diag_add_rec(&stmt->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, nullptr, con->cnvt.lang,
                     con->cnvt.client_code);
}

uint64_t max_rows_word(int64_t max_rows)
{
    return max_rows == INT64_MAX || max_rows < 0 ? 0 : static_cast<uint64_t>(max_rows);
}

// Text of len bytes toward the server in the statement's conversion mode, appended to buf
// with one NUL byte.  0 or RVI_ERR_UTF_INCOMPLETE, RVI_ERR_STRING_INCOMPLETE,
// RVI_ERR_OUT_OF_MEMORY; nothing is appended on failure.
int32_t write_text_nul(const rvi_stmt* stmt, msgbuf* buf, const char* text, uint32_t len)
{
    const rvi_con* con = stmt->con;
    const int32_t mode = rvi_get_cnvt_mode(stmt->code_page, con->cnvt.svr_code);
    if (len == 0 || (mode != RVI_CNVT_UTF8_TO_LOCAL && mode != RVI_CNVT_LOCAL_TO_UTF8 &&
                     mode != RVI_CNVT_GBK_TO_GB18030)) {
        msgbuf_write(buf, text, len);
        msgbuf_write_1byte(buf, 0);
        return 0;
    }
    char inline_area[RVI_SQL_WORK_INLINE];
    char* area = inline_area;
    uint64_t size = RVI_SQL_WORK_INLINE;
    if (len > RVI_SQL_WORK_INLINE_MAX) {
        size = 4ull * len + 1;
        if (size > UINT32_MAX)
            return RVI_ERR_OUT_OF_MEMORY;
        area = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, size, __FILE__, __LINE__));
        if (area == nullptr)
            return RVI_ERR_OUT_OF_MEMORY;
        if (void (*observe)(size_t) = g_work_observer.load(std::memory_order_relaxed))
            observe(static_cast<size_t>(size));
    }
    uint32_t written = 0;
    int32_t code = rvi_cnvt_text_to_svr(stmt->code_page, con->cnvt.svr_code, text, len, area,
                                        static_cast<uint32_t>(size), &written);
    if (code == 0) {
        msgbuf_write(buf, area, written);
        msgbuf_write_1byte(buf, 0);
    }
    if (area != inline_area)
        ri_free(&rvi_mem_mgmt, area);
    return code;
}

// Wire direction of a parameter: the described one, or derived from the bind direction.
int32_t wire_dir(const ipd_rec* ip)
{
    if (ip->id.direction >= 0)
        return ip->id.direction;
    switch (ip->bind_dir) {
    case RVI_PARAM_INPUT_OUTPUT:
    case 8:
        return 2;
    case RVI_PARAM_OUTPUT:
    case 16:
        return 1;
    default:
        return 0;
    }
}

// An output or in-out parameter's record given the type `given` keeps the tree it holds when
// the type is that tree (a descriptor borrowing it gave it), kept rather than copied over
// itself, or an identical one (the same descriptor, execution after execution): object
// descriptors borrowing the record's tree stay usable while it keeps that type.
bool keeps_tree(const dtype_info& held, const dtype_info& given)
{
    return rvi_dtype_is_obj(&given) &&
           (given.cls == held.cls || rvi_dtype_tree_is_identical(&held, &given) != 0);
}

void start_head(msgbuf* buf, rvi_stmt* stmt, uint16_t cmd)
{
    msgbuf_reset(buf);
    msgbuf_set_stmt(buf, stmt);
    msgbuf_set_ncmd(buf, cmd);
}

} // namespace

namespace rvi::req_stmt_detail {
void set_work_area_observer(void (*observe)(size_t size))
{
    g_work_observer.store(observe, std::memory_order_relaxed);
}
} // namespace rvi::req_stmt_detail

extern "C" {

int32_t rvi_req_prepare(rvi_stmt* stmt, msgbuf* buf, const char* sql, uint8_t exec)
{
    const rvi_con* con = stmt->con;
    start_head(buf, stmt, CMD_PREPARE);
    // What the executed text does to the transaction (stmt/tran_text.h), for the exchange.
    buf->tran_text = exec != 0 ? rvi_stmt_tran_text(stmt) : 0;
    msgbuf_set_head_1byte(buf, MSG_PREP_AUTO_EXEC, exec != 0 && con->autocommit != 0 ? 1 : 0);
    msgbuf_set_head_1byte(buf, MSG_PREP_EXEC_DIRECT, exec != 0 ? 1 : 0);
    msgbuf_set_head_1byte(buf, MSG_PREP_FORWARD_ONLY, stmt->cursor_type == 0 ? 1 : 0);
    msgbuf_set_head_8bytes(buf, MSG_PREP_MAX_ROWS, max_rows_word(stmt->max_rows));
    msgbuf_set_head_1byte(buf, MSG_PREP_RESULT_FORM, stmt->rs_form);
    msgbuf_set_head_2bytes(buf, MSG_PREP_FLDR_SELECT, static_cast<uint16_t>(stmt->prepare_flag));
    msgbuf_set_head_4bytes(buf, MSG_PREP_QUERY_TIMEOUT, static_cast<uint32_t>(stmt->query_timeout));
    msgbuf_set_head_1byte(buf, MSG_PREP_LIB_ISSUED, stmt->internal_exec);
    const size_t n = sql != nullptr ? strlen(sql) : 0;
    int32_t code = n >= UINT32_MAX / 4 ? RVI_ERR_OUT_OF_MEMORY
                                       : write_text_nul(stmt, buf, sql, static_cast<uint32_t>(n));
    if (code == 0)
        code = msgbuf_set_nlen(buf);
    if (code != 0) {
        add_rec(stmt, code);
        return -1;
    }
    return 0;
}

void rvi_set_req_exec_head(msgbuf* buf, rvi_stmt* stmt)
{
    const rvi_con* con = stmt->con;
    const int32_t version = rvi::req_stmt_detail::primary_version(con);
    start_head(buf, stmt, version <= RVI_SVR_VER_EXECUTE2 ? CMD_EXECUTE : CMD_EXECUTE2);
    buf->tran_text = rvi_stmt_tran_text(stmt);
    msgbuf_set_head_1byte(buf, MSG_EXEC_AUTOCOMMIT, con->autocommit != 0 ? 1 : 0);
    msgbuf_set_nparamnum(buf, rvi_get_all_param_count(stmt));
    msgbuf_set_head_1byte(buf, MSG_EXEC_FORWARD_ONLY, stmt->cursor_type == 0 ? 1 : 0);
    // The row count and the cursor position stay the 0 of the reset header unless the
    // execution holds a named cursor's statement (stmt/cur_of.h).
    if (stmt->cur_of_held != nullptr)
        rvi_cur_of_stamp(stmt, buf);
    msgbuf_set_head_8bytes(buf, MSG_EXEC_MAX_ROWS, max_rows_word(stmt->max_rows));
    msgbuf_set_head_1byte(buf, MSG_EXEC_CONTINUE, stmt->exec_opt_byte);
    msgbuf_set_head_4bytes(buf, MSG_EXEC_QUERY_TIMEOUT, static_cast<uint32_t>(stmt->query_timeout));
    msgbuf_set_head_4bytes(buf, MSG_EXEC_ATTR_20002, static_cast<uint32_t>(stmt->exec_opt_word));
    msgbuf_set_head_1byte(buf, MSG_EXEC_LIB_ISSUED, stmt->internal_exec);
}

int32_t rvi_req_exec_opt(rvi_stmt* stmt, msgbuf* buf, const exec_direct_opt* opt)
{
    if (opt == nullptr) {
        add_rec(stmt, RVI_ERR_OUT_OF_MEMORY);
        return -1;
    }
    rvi_set_req_exec_head(buf, stmt);
    msgbuf_set_ncmd(buf, CMD_EXEC_OPT);
    msgbuf_set_nparamnum(buf, opt->n_literals);
    msgbuf_set_nrownum(buf, 1);
    int32_t code = write_text_nul(stmt, buf, opt->text, opt->text_len);
    if (code == 0) {
        if (opt->desc_len > 0)
            msgbuf_write(buf, opt->desc, opt->desc_len);
        if (opt->vals_len > 0)
            msgbuf_write(buf, opt->vals, opt->vals_len);
        code = msgbuf_set_nlen(buf);
    }
    if (code != 0) {
        add_rec(stmt, code);
        return -1;
    }
    return 0;
}

int32_t rvi_fill_param_info_if_necessary(msgbuf* buf, rvi_stmt* stmt)
{
    const uint16_t n = rvi_get_all_param_count(stmt);
    const uint16_t level = stmt->con->proto_level;
    for (uint16_t k = 1; k <= n; ++k) {
        rvi_desc* ipd = nullptr;
        rvi_desc* apd = nullptr;
        uint16_t no = 0;
        rvi_stmt_param_recs(stmt, k, &ipd, &apd, &no);
        auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(ipd, no));
        if (ip == nullptr)
            return RVI_ERR_PARAMETER_COUNT;
        auto* ad = static_cast<ad_rec*>(rvi_desc_find_rec(apd, no));
        const bool bound = ad != nullptr && no <= apd->count && ad->bound != 0;
        dtype_info dt{DT_VARCHAR, RVI_VARCHAR_UNBOUND_LEN, 0, nullptr};
        int32_t dir = wire_dir(ip);
        if ((ip->fe_param != 0 || ip->encrypted != 0) && !rvi_stmt_fe_mode(stmt))
            return RVI_ERR_FE_ENCRYPT;
        if (ip->encrypted != 0) {
            // The value travels as its cipher text, whatever its own type, both ways: an output
            // value comes back as cipher text and is decrypted on receipt.  A record of the
            // encrypted-parameter pair without a column key is described as any other.
            msgbuf_write_1byte(buf, static_cast<uint8_t>(dir));
            msgbuf_write_4bytes(buf, static_cast<uint32_t>(DT_VARBINARY));
            msgbuf_write_4bytes(buf, static_cast<uint32_t>(RVI_FE_VALUE_MAX));
            msgbuf_write_4bytes(buf, 0);
            continue;
        }
        if (ip->type_src == RVI_IPD_TYPE_OWN) {
            dt = ip->id.dtype;
        } else {
            dtype_info derived{};
            int32_t rc = rvi_set_dtype_info(&derived, ad, ip);
            if (bound) {
                if (rc < 0)
                    return rc;
                dt = derived;
                if (level <= 1 && dt.type == DT_DEC && dt.scale == RVI_DEC_FLOAT_SCALE) {
                    dt.len = 0;
                    dt.scale = 0;
                }
                if (level <= 8 && dt.type == DT_ROWID)
                    dt = dtype_info{DT_BIGINT, 8, 0, nullptr};
                // An input parameter's record is not given the type: nothing to compare.
                if (dir != 0 && !keeps_tree(ip->id.dtype, dt)) {
                    // The answer's output values are read with it: the record keeps its own
                    // copy of an object type's tree (the descriptor only lends it).
                    rvi_drop_dtype_tree(&ip->id.dtype);
                    if (rvi_dtype_is_obj(&dt)) {
                        rc = rvi_copy_dtype_tree(&ip->id.dtype, &dt);
                        if (rc != RVI_WARN_SUCCESS) {
                            ip->id.dtype = dtype_info{DT_VARCHAR, RVI_VARCHAR_UNBOUND_LEN, 0, nullptr};
                            return rc;
                        }
                    } else {
                        ip->id.dtype = dt;
                    }
                }
            } else if (ip->type_src == RVI_IPD_TYPE_OWN_UNBOUND) {
                dt = ip->id.dtype;
            }
        }
        if (rvi_dtype_is_obj(&dt)) {
            // An object type: its length word carries the byte count of the request-form
            // descriptor that follows the three words.
            if (rvi_dtype_is_obj_low(dt.type) && dt.cls == nullptr)
                return RVI_ERR_OBJECT_TYPE; // no tree to describe it with
            type_desc node{};
            node.dt = dt;
            msgbuf_write_1byte(buf, static_cast<uint8_t>(dir));
            msgbuf_write_4bytes(buf, static_cast<uint32_t>(dt.type));
            msgbuf_write_4bytes(buf, static_cast<uint32_t>(rvi_type_pack_len(level, &node)));
            msgbuf_write_4bytes(buf, static_cast<uint32_t>(dt.scale));
            rvi_type_pack_lvl(level, buf, &node);
            continue;
        }
        msgbuf_write_1byte(buf, static_cast<uint8_t>(dir));
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(dt.type));
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(dt.len));
        msgbuf_write_4bytes(buf, static_cast<uint32_t>(dt.scale));
    }
    return RVI_WARN_SUCCESS;
}

void rvi_req_fetch(rvi_stmt* stmt, int64_t start, int64_t rows, msgbuf* buf)
{
    start_head(buf, stmt, CMD_FETCH);
    msgbuf_set_head_8bytes(buf, MSG_FETCH_START, static_cast<uint64_t>(start));
    msgbuf_set_head_8bytes(buf, MSG_FETCH_ROWS, static_cast<uint64_t>(rows));
    msgbuf_set_head_4bytes(buf, MSG_FETCH_ROWS_MSG, static_cast<uint32_t>(stmt->fetch_rows));
    msgbuf_set_nlen(buf);
}

int32_t rvi_req_set_cur_name(msgbuf* buf, rvi_stmt* stmt, const char* name, int32_t len, int32_t flag)
{
    start_head(buf, stmt, CMD_CURSOR_SET_NAME);
    uint32_t n = 0;
    if (name != nullptr)
        n = len < 0 ? static_cast<uint32_t>(strlen(name)) : static_cast<uint32_t>(len);
    int32_t code = write_text_nul(stmt, buf, name, n);
    if (code != 0)
        return code;
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(flag));
    return msgbuf_set_nlen(buf);
}

void rvi_req_more_result(msgbuf* buf, rvi_stmt* stmt, int16_t option)
{
    start_head(buf, stmt, CMD_MORE_RESULT);
    msgbuf_set_head_2bytes(buf, MSG_MORE_RESULT_INNER, static_cast<uint16_t>(option));
    msgbuf_set_nlen(buf);
}

void rvi_req_clear_blob(msgbuf* buf, rvi_stmt* stmt)
{
    start_head(buf, stmt, CMD_CLEAR_BLOB);
    msgbuf_set_nlen(buf);
}

void rvi_req_table_ts(msgbuf* buf, rvi_stmt* stmt, int16_t count, const uint32_t* ids)
{
    start_head(buf, stmt, CMD_TABLE_TS);
    msgbuf_set_head_2bytes(buf, MSG_TABLE_TS_COUNT, static_cast<uint16_t>(count));
    for (int16_t i = 0; i < count && ids != nullptr; ++i)
        msgbuf_write_4bytes(buf, ids[i]);
    msgbuf_set_nlen(buf);
}

void rvi_req_fe_get_feck(msgbuf* buf, int32_t key_id)
{
    start_head(buf, nullptr, CMD_FE_GET_FECK);
    msgbuf_write_4bytes(buf, static_cast<uint32_t>(key_id));
    msgbuf_set_nlen(buf);
}

int32_t rvi_req_add_batch_exec(rvi_stmt* stmt, msgbuf* buf)
{
    const rvi_add_batch_info* ab = stmt->add_batch;
    rvi_set_req_exec_head(buf, stmt);
    int32_t rc = rvi_fill_param_info_if_necessary(buf, stmt);
    if (rc < 0)
        return rc;
    if (ab != nullptr && ab->row_start > 0)
        msgbuf_write(buf, ab->data, static_cast<uint32_t>(ab->row_start));
    msgbuf_set_nrownum(buf, ab != nullptr ? ab->rows : 0);
    return msgbuf_set_nlen(buf);
}

int32_t rvi_req_pre_exec(msgbuf* buf, rvi_stmt* stmt)
{
    start_head(buf, stmt, CMD_PRE_EXEC);
    msgbuf_set_head_2bytes(buf, MSG_PRE_EXEC_PARAM_NUM, rvi_get_all_param_count(stmt));
    int32_t rc = rvi_fill_param_info_if_necessary(buf, stmt);
    if (rc < 0)
        return rc;
    rc = msgbuf_set_nlen(buf);
    return rc != 0 ? rc : RVI_WARN_SUCCESS;
}

} // extern "C"
