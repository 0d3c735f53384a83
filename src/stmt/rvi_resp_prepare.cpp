// The prepare answer: parameter and column descriptions into the IPDs and the IRD, the
// explain text and the replay of session-state statements under read/write separation.

#include "stmt/rvi_resp_prepare.h"

#include "comm/comm_msg.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_sync_tsk.h"
#include "stmt/cur_of.h"
#include "stmt/lob_info.h"
#include "stmt/obj_type.h"
#include "stmt/resp_stmt.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_exec.h"

#include <string.h>

#include <new>
#include <vector>

namespace {

constexpr uint16_t kFlagAutoInc = 1u << 0;
constexpr uint16_t kFlagLob = 1u << 1;
constexpr uint16_t kFlagMark = 1u << 3;
constexpr uint16_t kFlagFeParam = 1u << 4;
constexpr uint16_t kFlagFeInfo = 1u << 9;
constexpr uint32_t kNameMax = RVI_DESC_NAME_LEN;

uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int32_t fail(rvi_stmt* stmt, int32_t code)
{
    rvi_resp_stmt_rec(stmt, code, nullptr);
    return -1;
}

int32_t answering_svr(const msgbuf* buf)
{
    return buf->target == MSGBUF_TARGET_STANDBY ? 1 : 0;
}

// The description's fixed part, its four names and the base column name into id; *off_out
// gets the offset after them and *flags_out the flag word.  False when a length passes its
// field or the bytes received.
bool fill_id(const uint8_t* d, uint32_t avail, desc_id* id, const rvi_cnvt_info* cp, bool with_base,
             uint16_t* flags_out, uint32_t* off_out)
{
    if (avail < RVI_DESC_FIXED_LEN)
        return false;
    const int32_t type = static_cast<int32_t>(le32(d));
    const int32_t len = static_cast<int32_t>(le32(d + 4));
    const uint32_t scale_word = le32(d + 8);
    const uint16_t flags = le16(d + 16);
    uint32_t lens[4];
    uint32_t off = RVI_DESC_FIXED_LEN;
    for (int i = 0; i < 4; ++i) {
        lens[i] = le16(d + 24 + 2 * i);
        if (lens[i] > kNameMax)
            return false;
    }
    if (lens[0] + lens[1] + lens[2] + lens[3] > avail - off)
        return false;
    rvi_drop_dtype_tree(&id->dtype); // a tree of an earlier description of the record
    id->dtype.type = type;
    id->dtype.len = len;
    id->dtype.cls = nullptr;
    if (type >= DT_CHAR && type <= DT_VARCHAR) {
        const uint32_t low = scale_word & 0xFFFFu, high = scale_word >> 16;
        id->dtype.scale = static_cast<int32_t>(low);
        id->char_len = 0;
        if (low == 0 || low == 7 || low == 8)
            id->char_len = high != 0 ? high : static_cast<uint32_t>(len);
    } else {
        id->dtype.scale = static_cast<int32_t>(scale_word);
        id->char_len = 0;
    }
    id->nullable = static_cast<int16_t>(le32(d + 12));
    id->unnamed = le16(d + 18) != 0 ? 1 : 0;
    id->direction = static_cast<int16_t>(le16(d + 22));
    char* names[4] = {id->name, id->type_name, id->table, id->schema};
    for (int i = 0; i < 4; ++i) {
        rvi_resp_text(cp, reinterpret_cast<const char*>(d + off), lens[i], names[i], kNameMax + 1);
        off += lens[i];
    }
    uint32_t base_len = 0;
    if (with_base) {
        if (avail - off < 2)
            return false;
        base_len = le16(d + off);
        off += 2;
        if (base_len > kNameMax || base_len > avail - off)
            return false;
        rvi_resp_text(cp, reinterpret_cast<const char*>(d + off), base_len, id->base_col, kNameMax + 1);
        off += base_len;
    }
    if (base_len == 0)
        memcpy(id->base_col, id->name, sizeof id->base_col);
    if ((flags & kFlagMark) != 0)
        id->state = RVI_DESC_ID_FLAGGED;
    else
        id->state = type == DT_UNKNOWN ? RVI_DESC_ID_UNKNOWN : RVI_DESC_ID_KNOWN;
    *flags_out = flags;
    *off_out = off;
    return true;
}

// The LOB location and the encryption information that may follow the names, read at off:
// kept in the record r, or only walked when r is null.  Returns the offset after them, -1 when
// they pass the bytes received, or RVI_ERR_OUT_OF_MEMORY.
template <typename Rec> int32_t fill_tail(const uint8_t* d, uint32_t avail, uint32_t off, uint16_t flags, Rec* r)
{
    if (r != nullptr)
        r->is_lob = 0;
    if ((flags & kFlagLob) != 0) {
        if (avail - off < 6)
            return -1;
        if (r != nullptr) {
            if (r->lob == nullptr && (r->lob = rvi_alloc_lob_info()) == nullptr)
                return RVI_ERR_OUT_OF_MEMORY;
            rvi_init_lob_info(r->lob);
            r->lob->tab_id = le32(d + off);
            r->lob->col_id = le16(d + off + 4);
            r->is_lob = 1;
        }
        off += 6;
    }
    if (r != nullptr)
        r->encrypted = 0;
    if ((flags & kFlagFeInfo) != 0) {
        if (avail - off < 6)
            return -1;
        const int32_t key = static_cast<int32_t>(le32(d + off));
        const uint32_t n = le16(d + off + 4);
        off += 6;
        if (n > avail - off)
            return -1;
        if (r != nullptr) {
            if (r->fe_ref == nullptr &&
                (r->fe_ref = ri_malloc(&rvi_mem_mgmt, sizeof(rvi_fe_col_info), __FILE__, __LINE__)) == nullptr)
                return RVI_ERR_OUT_OF_MEMORY;
            auto* fe = static_cast<rvi_fe_col_info*>(r->fe_ref);
            const uint32_t keep = n < RVI_FE_KEY_NAME_KEEP ? n : RVI_FE_KEY_NAME_KEEP;
            fe->key_id = key;
            memcpy(fe->name, d + off, keep);
            fe->name[keep] = '\0';
            r->encrypted = 1;
        }
        off += n;
    }
    return static_cast<int32_t>(off);
}

// The parts of a description both record kinds keep.
template <typename Rec>
int32_t fill_rec(const uint8_t* d, uint32_t avail, Rec* r, const rvi_cnvt_info* cp, bool with_base,
                 uint16_t* flags_out)
{
    uint32_t off = 0;
    if (!fill_id(d, avail, &r->id, cp, with_base, flags_out, &off))
        return -1;
    return fill_tail(d, avail, off, *flags_out, r);
}

// Reads the type tree of an object-typed record at *off and hangs it on the record.  The
// tree's own type must be the record's (a class for a BLOB holding objects), or the record
// would carry a kind record of another layout than its type says.
int32_t read_tree(const uint8_t* data, uint32_t avail, uint32_t* off, dtype_info* dt)
{
    type_desc node;
    int32_t rc = rvi_type_unpack_n(data, avail, off, &node);
    if (rc == RVI_WARN_SUCCESS) {
        const bool blob_obj = dt->type == DT_BLOB && node.dt.type == 119;
        if (node.dt.cls == nullptr || (node.dt.type != dt->type && !blob_obj))
            rc = RVI_ERR_COMM_MESSAGE;
    }
    if (rc != RVI_WARN_SUCCESS) {
        rvi_free_type_desc(&node);
        return rc;
    }
    dt->cls = node.dt.cls;
    return RVI_WARN_SUCCESS;
}

// The trees the columns of an IRD had from an earlier description, taken out of their records
// while the columns are described again: a column given the very same type keeps its tree, so
// that object descriptors borrowing it stay usable; the others are let go at the end.
class EarlierTrees {
  public:
    explicit EarlierTrees(rvi_desc* ird)
    {
        try {
            for (int32_t i = 1; i <= ird->count; ++i) {
                auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(ird, i));
                if (r == nullptr || rvi_dtype_obj_kind(&r->id.dtype) == 0)
                    continue;
                trees_.resize(static_cast<size_t>(i));
                trees_[static_cast<size_t>(i) - 1] = r->id.dtype;
                r->id.dtype.cls = nullptr;
            }
        } catch (const std::bad_alloc&) {
            // Too short of memory to keep them: the trees not yet taken are let go by the new
            // description as usual.
        }
    }
    ~EarlierTrees()
    {
        for (dtype_info& t : trees_)
            rvi_drop_dtype_tree(&t);
    }
    EarlierTrees(const EarlierTrees&) = delete;
    EarlierTrees& operator=(const EarlierTrees&) = delete;
    // Column i was given the tree dt: the earlier one replaces it when they are identical.
    void keep_if_same(int32_t i, dtype_info* dt)
    {
        if (i < 1 || static_cast<size_t>(i) > trees_.size())
            return;
        dtype_info& old = trees_[static_cast<size_t>(i) - 1];
        if (old.cls == nullptr || rvi_dtype_tree_is_identical(&old, dt) == 0)
            return;
        rvi_drop_dtype_tree(dt);
        dt->cls = old.cls;
        old.cls = nullptr;
    }

  private:
    std::vector<dtype_info> trees_;
};

// Descriptions larger than this are read anew each time rather than kept.
constexpr uint32_t kIrdKeepMax = 16384;

// Whether the count descriptions at data are those the IRD was filled from, under the same
// conditions, with the IRD untouched since (rvi_ird_kept): then the same bytes would make the
// same records.
bool ird_kept_applies(const rvi_stmt* stmt, const uint8_t* data, uint32_t avail, uint16_t count)
{
    const rvi_ird_kept& k = stmt->ird_kept;
    const rvi_cnvt_info& cp = stmt->con->cnvt;
    const bool standing = k.parked == 0 ? k.gen == stmt->ird.gen && stmt->ird.count == count
                                        : k.parked == stmt->ird.gen && stmt->ird.count == 0;
    return k.bytes != nullptr && standing && k.count == count && k.fmt == stmt->desc_fmt && k.len <= avail && k.client_code == cp.client_code &&
           k.svr_code == cp.svr_code && k.from_svr == cp.from_svr && memcmp(k.bytes, data, k.len) == 0;
}

// The descriptions of len bytes at data that filled the IRD kept for the next answer (nothing
// kept when they are too long or memory is short: they are read again).
void ird_keep(rvi_stmt* stmt, const uint8_t* data, uint32_t len, uint16_t count)
{
    rvi_ird_kept& k = stmt->ird_kept;
    if (len > kIrdKeepMax)
        return;
    if (k.cap < len || k.bytes == nullptr) {
        const uint32_t cap = len < 256 ? 256 : len;
        auto* b = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, cap, __FILE__, __LINE__));
        if (b == nullptr)
            return;
        if (k.bytes != nullptr)
            ri_free(&rvi_mem_mgmt, k.bytes);
        k.bytes = b;
        k.cap = cap;
    }
    memcpy(k.bytes, data, len);
    const rvi_cnvt_info& cp = stmt->con->cnvt;
    k.len = len;
    k.count = count;
    k.fmt = stmt->desc_fmt;
    k.client_code = cp.client_code;
    k.svr_code = cp.svr_code;
    k.from_svr = cp.from_svr;
    k.gen = stmt->ird.gen;
    k.parked = 0;
}

// A description result: -1 malformed, other negatives their own code.
int32_t desc_code(int32_t n)
{
    return n == -1 ? RVI_ERR_COMM_MESSAGE : n;
}

} // namespace

extern "C" {

int32_t rvi_is_support_dtype(int32_t type, int32_t bool_ok)
{
    if (type == DT_BOOLEAN)
        return bool_ok == 1 ? 1 : 0;
    return (type >= 0 && type <= 3) || (type >= 5 && type <= 12) || (type >= 14 && type <= 23) ||
                   (type >= 26 && type <= 28) || type == DT_UNKNOWN || type == DT_ARRAY ||
                   (type >= 119 && type <= 122)
               ? 1
               : 0;
}

int32_t rvi_fill_desc_id_common(const uint8_t* data, desc_id* id, const rvi_cnvt_info* cp, int32_t with_base)
{
    if (data == nullptr || id == nullptr || cp == nullptr)
        return -1;
    uint16_t flags = 0;
    uint32_t off = 0;
    // A description says how long it is; no valid one passes RVI_DESC_MAX_LEN bytes.
    if (!fill_id(data, RVI_DESC_MAX_LEN, id, cp, with_base != 0, &flags, &off))
        return -1;
    return fill_tail<ird_rec>(data, RVI_DESC_MAX_LEN, off, flags, nullptr); // walked, not kept
}

int32_t rvi_fill_desc_rec(const uint8_t* data, uint32_t avail, rvi_desc* desc, void* rec, const rvi_cnvt_info* cp,
                          int32_t with_base)
{
    uint16_t flags = 0;
    if (data == nullptr || rec == nullptr)
        return -1;
    if (desc->kind == RVI_DESC_IRD) {
        auto* r = static_cast<ird_rec*>(rec);
        int32_t n = fill_rec(data, avail, r, cp, with_base != 0, &flags);
        if (n >= 0) {
            r->auto_unique = (flags & kFlagAutoInc) != 0 ? 1 : 0;
            r->updatable = 2;
        }
        return n;
    }
    return fill_rec(data, avail, static_cast<ipd_rec*>(rec), cp, false, &flags);
}

int32_t rvi_fill_ird_info(rvi_stmt* stmt, const uint8_t* data, uint16_t count, uint32_t* used)
{
    // The descriptions and their trees say how long they are; none passes the largest body.
    return rvi_fill_ird_info_n(stmt, data, COMM_MSG_MAX_BODY, count, used);
}

int32_t rvi_fill_ird_info_n(rvi_stmt* stmt, const uint8_t* data, uint32_t avail, uint16_t count, uint32_t* used)
{
    rvi_desc* ird = &stmt->ird;
    *used = 0;
    if (static_cast<uint64_t>(count) * RVI_DESC_FIXED_LEN > avail)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    // An execution after execution of a prepared query is answered with the descriptions of the
    // one before: the records they made stand.
    rvi_ird_kept& k = stmt->ird_kept;
    if (ird_kept_applies(stmt, data, avail, count)) {
        if (k.parked != 0) { // the records put aside by the prepare, as they were
            ird->count = static_cast<int16_t>(count);
            ird->gen = k.gen;
            k.parked = 0;
        }
        *used = k.len;
        return 0;
    }
    if (k.parked != 0) { // records put aside that these descriptions do not make: reset first
        ird->count = static_cast<int16_t>(k.count);
        rvi_reset_desc(ird);
        k.parked = 0;
    }
    k.gen = 0; // what follows replaces the records, or fails half-way
    bool keepable = true;
    EarlierTrees earlier(ird);
    int32_t rc = rvi_set_desc_count(ird, count);
    if (rc != RVI_WARN_SUCCESS)
        return fail(stmt, rc);
    const bool fe_mode = rvi_stmt_fe_mode(stmt) != 0;
    uint32_t off = 0;
    for (uint16_t i = 1; i <= count; ++i) {
        auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(ird, i));
        int32_t n =
            rvi_fill_desc_rec(data + off, avail - off, ird, r, &stmt->con->cnvt, stmt->desc_fmt != 0);
        if (n < 0)
            return fail(stmt, desc_code(n));
        off += static_cast<uint32_t>(n);
        if (r->encrypted != 0 && !fe_mode)
            return fail(stmt, RVI_ERR_FE_MODE_REQUIRED);
        const int32_t type = r->id.dtype.type;
        if (!rvi_is_support_dtype(type, 0))
            return fail(stmt, type == DT_BOOLEAN ? RVI_ERR_BOOLEAN_TYPE : RVI_ERR_DATA_TYPE);
        if (r->is_lob != 0 || rvi_dtype_is_lob(type) || r->encrypted != 0 || rvi_dtype_is_obj(&r->id.dtype))
            keepable = false;
    }
    // The type trees of the object-typed columns follow the descriptions, in column order.
    for (uint16_t i = 1; i <= count; ++i) {
        auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(ird, i));
        if (rvi_dtype_is_obj(&r->id.dtype)) {
            int32_t rc = read_tree(data, avail, &off, &r->id.dtype);
            if (rc != RVI_WARN_SUCCESS)
                return fail(stmt, rc);
            earlier.keep_if_same(i, &r->id.dtype);
        }
    }
    *used = off;
    if (keepable && count > 0)
        ird_keep(stmt, data, off, count);
    return 0;
}

void rvi_set_ipd_rec_unused(rvi_desc* desc, int32_t first)
{
    for (int32_t k = first < 1 ? 1 : first; k <= desc->count; ++k) {
        auto* r = static_cast<ipd_rec*>(rvi_desc_find_rec(desc, k));
        if (r != nullptr)
            r->described = 0;
    }
    rvi_desc_touch(desc); // the parameter count and what executions keep follow
}

int32_t rvi_resp_prepare_low(rvi_stmt* stmt, const msgbuf* buf, int32_t* tran)
{
    rvi_con* con = stmt->con;
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    const uint8_t* h = buf->recv;
    rvi_diag_set_func_code(&stmt->diag, rvi_sqlret2fcode(le16(h + 20)));
    *tran = static_cast<int32_t>(le32(h + 34));
    if (rc < 0)
        return rvi_resp_stmt_server_err(stmt, buf, rc);
    int32_t result = 0;
    if (rc > 0 && rc != RVI_WARN_BATCH_ROW_ERRORS && rvi_is_valid_warn_code(rc)) {
        rvi_resp_stmt_rec(stmt, rc, nullptr);
        result = 1;
    }
    const int32_t svr = answering_svr(buf);
    const uint16_t fcode = stmt->diag.func_code;
    if (fcode == RVI_FCODE_CURSOR_43 || fcode == RVI_FCODE_CURSOR_44) {
        rvi_cur_of_name(stmt, svr, static_cast<int32_t>(le32(h + MSG_OFF_STMT)));
    } else {
        stmt->cur_of_stmt = nullptr;
        stmt->cur_of_svr = -1;
    }

    const uint8_t* body = h + MSG_HEAD_SIZE;
    const uint32_t avail = buf->recv_len - MSG_HEAD_SIZE;
    uint32_t off = 0;
    const uint16_t nparams = le16(h + 22);
    const uint16_t ncols = le16(h + 24);
    const bool fe_mode = rvi_stmt_fe_mode(stmt) != 0;
    rvi_desc* ipd = &stmt->ipd;
    rvi_desc* fe_ipd = &stmt->fe_ipd;
    // Every description takes at least its fixed part: counts the answer cannot hold are
    // refused before any record is made for them.
    if ((static_cast<uint64_t>(nparams) + ncols) * RVI_DESC_FIXED_LEN > avail)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    if (nparams > 0) {
        rc = rvi_set_desc_count(ipd, nparams);
        if (rc == RVI_WARN_SUCCESS && fe_mode) {
            rc = rvi_set_desc_count(fe_ipd, nparams);
            if (rc == RVI_WARN_SUCCESS)
                rc = rvi_stmt_init_fe_flag(stmt, nparams);
        }
        if (rc != RVI_WARN_SUCCESS && rc != 0)
            return fail(stmt, rc);
        int32_t normal = 0, encrypted = 0;
        for (uint16_t k = 1; k <= nparams; ++k) {
            if (avail - off < RVI_DESC_FIXED_LEN)
                return fail(stmt, RVI_ERR_COMM_MESSAGE);
            const bool fe_param = (le16(body + off + 16) & kFlagFeParam) != 0;
            if (fe_param && !fe_mode)
                return fail(stmt, RVI_ERR_FE_MODE_REQUIRED);
            rvi_desc* target = fe_param ? fe_ipd : ipd;
            auto* r = static_cast<ipd_rec*>(rvi_desc_find_rec(target, fe_param ? ++encrypted : ++normal));
            if (fe_param)
                rvi_stmt_set_fe_flag(stmt, k);
            r->fe_param = fe_param ? 1 : 0;
            int32_t n = rvi_fill_desc_rec(body + off, avail - off, target, r, &con->cnvt, 0);
            if (n < 0)
                return fail(stmt, desc_code(n));
            off += static_cast<uint32_t>(n);
            if (r->encrypted != 0 && !fe_mode)
                return fail(stmt, RVI_ERR_FE_MODE_REQUIRED);
            if (!rvi_is_support_dtype(r->id.dtype.type, 1))
                return fail(stmt, RVI_ERR_DATA_TYPE);
            r->described = 1;
        }
        // The type trees of the object-typed parameters follow, in parameter order.
        for (int32_t k = 1, nk = 0, ek = 0; k <= nparams; ++k) {
            const bool enc = fe_mode && rvi_stmt_get_fe_flag(stmt, k) != 0;
            auto* r = static_cast<ipd_rec*>(rvi_desc_find_rec(enc ? fe_ipd : ipd, enc ? ++ek : ++nk));
            if (r != nullptr && rvi_dtype_is_obj(&r->id.dtype)) {
                rc = read_tree(body, avail, &off, &r->id.dtype);
                if (rc != RVI_WARN_SUCCESS)
                    return fail(stmt, rc);
            }
        }
        const int32_t dec2doub = con->svc_set.dec2doub;
        rvi_desc* both[2] = {ipd, fe_ipd};
        const int32_t filled[2] = {normal, encrypted};
        for (int d = 0; d < (fe_mode ? 2 : 1); ++d) {
            for (int32_t k = 1; k <= filled[d]; ++k) {
                auto* r = static_cast<ipd_rec*>(rvi_desc_find_rec(both[d], k));
                if (r->svr_types == 1)
                    rvi_dtype_2_desc_type(&r->id.dtype, &r->type, dec2doub);
            }
            rvi_set_ipd_rec_unused(both[d], filled[d] + 1);
            rvi_set_desc_count(both[d], filled[d]);
        }
        stmt->svr_params = static_cast<uint16_t>(normal);
    } else {
        stmt->svr_params = 0;
        rvi_set_ipd_rec_unused(ipd, 1);
        if (fe_mode)
            rvi_set_ipd_rec_unused(fe_ipd, 1);
    }
    if (ncols > 0) {
        uint32_t used = 0;
        if (rvi_fill_ird_info_n(stmt, body + off, avail - off, ncols, &used) != 0)
            return -1;
    }
    stmt_set_cur_svr_prepared(stmt, svr);
    return result;
}

int32_t rvi_resp_prepare(rvi_stmt* stmt, msgbuf* buf)
{
    int32_t tran = -1;
    int32_t rc = rvi_resp_prepare_low(stmt, buf, &tran);
    if (buf->recv_len >= MSG_HEAD_SIZE)
        rvi_resp_switch_con_svr(stmt->con, answering_svr(buf), tran);
    return rc;
}

int32_t rvi_resp_get_explain(rvi_stmt* stmt, const msgbuf* buf)
{
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    rvi_diag_set_func_code(&stmt->diag, rvi_sqlret2fcode(le16(buf->recv + 20)));
    if (rc < 0)
        return rvi_resp_stmt_server_err(stmt, buf, rc);
    const uint32_t left = buf->recv_len - MSG_HEAD_SIZE;
    if (left < 4)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    const auto n = static_cast<int32_t>(le32(buf->recv + MSG_HEAD_SIZE));
    if (n < 0 || static_cast<uint32_t>(n) > left - 4)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    const uint64_t cap = 4ull * static_cast<uint32_t>(n) + 1;
    auto* text = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, cap, __FILE__, __LINE__));
    if (text == nullptr)
        return 0;
    rvi_resp_text(&stmt->con->cnvt, reinterpret_cast<const char*>(buf->recv + MSG_HEAD_SIZE + 4),
                  static_cast<uint32_t>(n), text, static_cast<uint32_t>(cap));
    rvi_diag_set_text(&stmt->diag, 1, text);
    return 0;
}

int32_t rvi_syn_rw_sql(rvi_stmt* stmt, int32_t svr, int64_t stamp, uint8_t no_queue)
{
    return rvi_syn_rw_text(stmt, svr, stamp, no_queue, stmt->sql);
}

int32_t rvi_syn_rw_text(rvi_stmt* stmt, int32_t svr, int64_t stamp, uint8_t no_queue, const char* text)
{
    rvi_con* con = stmt->con;
    const int32_t other = svr == 0 ? 1 : 0;
    rvi_diag_clear_inl(&stmt->diag);
    bool replayed = false;
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    // The request is read as its own text's (a commit or rollback it is not, for a setting's).
    char* own = stmt->sql;
    stmt->sql = const_cast<char*>(text);
    const bool built = buf != nullptr && text != nullptr && rvi_req_prepare(stmt, buf, text, 1) == 0;
    stmt->sql = own;
    if (built) {
        buf->target = other;
        buf->stamp = stamp;
        int32_t rc = rvi_msg_without_rw_switch(con, buf);
        if (rc < 0) {
            rvi_release_con_msgbuf(con, buf);
            return fail(stmt, rc);
        }
        // The other session's copy of the setting its answer reports (the schema its own), and
        // the setting kept for a change of session.
        replayed = rvi_resp_session_section(stmt, buf, other) == 0;
        rvi_diag_clear_inl(&stmt->diag);
    }
    if (buf != nullptr)
        rvi_release_con_msgbuf(con, buf);
    if (!replayed && no_queue == 0 && text != nullptr)
        rvi_add_one_sync_tsk(con, RVI_SYNC_TSK_SQL, static_cast<uint8_t>(other), stamp, text);
    return 0;
}

} // extern "C"
