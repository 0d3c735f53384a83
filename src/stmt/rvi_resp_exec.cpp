// The execute answer: function-code sections, session changes, output parameters, per-row
// values, the ROWID list and per-row errors; the follow-up execution of a cursor statement.

#include "stmt/rvi_resp_exec.h"

#include "comm/comm_msg.h"
#include "conv/dtype2ctype.h"
#include "conv/rvi_types.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_dtfmt.h"
#include "rvi/rvi_hhead.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_sess_sql.h"
#include "rvi/rvi_tran.h"
#include "rvi/rvi_zone.h"
#include "stmt/cur_of.h"
#include "stmt/cursor.h"
#include "stmt/fenc.h"
#include "stmt/fetch_plan.h"
#include "stmt/lob_data.h"
#include "stmt/rvi_bind.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/more_results.h"
#include "stmt/rs_cache.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/rvi_resp_rs.h"

#include <stdlib.h>
#include <string.h>

#include <memory>
#include <new>
#include <type_traits>


namespace {

enum : uint16_t {
    kFcQuery = 1,
    kFcInsert = 2,
    kFcDml = 3,
    kFcUpdate = 4,
    kFcCommit = 16,
    kFcRollback = 17,
    kFcExplain = 18,
    kFcSetTran = 19,
    kFcCall = 28,
    kFc33 = 33,
    kFcSchema = 68,
    kFcTimeZone = 70,
    kFcFmtTs = 82,
    kFcFmtTsTz = 83,
    kFcFmtTime = 84,
    kFcFmtDate = 85,
    kFcFmtTimeTz = 86,
    kFcDateLang = 87,
};
constexpr uint16_t kSetTranAnswered = 166;
constexpr int32_t kWireCursor = 120;
constexpr int32_t kCursorDepthMax = 4;
constexpr uint32_t kOffEnd = 55;
constexpr uint32_t kOffSections = 59;

thread_local int32_t t_cursor_depth = 0;

void add_rec(rvi_stmt* stmt, int32_t code, int32_t row = RVI_DIAG_NO_ROW, int64_t col = RVI_DIAG_NO_COL,
             const char* text = nullptr)
{
    const rvi_con* con = stmt->con;
    rvi_diag_add_rec(&stmt->diag, code, row, col, text, con->cnvt.lang, con->cnvt.client_code);
}

int32_t fail(rvi_stmt* stmt, int32_t code)
{
    add_rec(stmt, code);
    return -1;
}

// The row field of an output value's record: the parameter row it belongs to, from 1 (the
// parameter goes in the column field).
int32_t out_row_no(int64_t row)
{
    return rvi_diag_row(row + 1);
}

int32_t answering_svr(const msgbuf* buf)
{
    return buf->target == MSGBUF_TARGET_STANDBY ? 1 : 0;
}

rvi_con_svr_info* session_of(rvi_con* con, int32_t svr)
{
    return svr == 1 ? con->svr_standby : con->svr;
}

// An output value's binding in the conversion context: its code page (UTF-16 for C type 1001)
// and terminator (none for C type 1003), as a bound column takes them, and the delivering
// server and its session.
void out_ctx_for(rvi_stmt* stmt, const ad_rec* ad, rvi_zone_info* ctx)
{
    ctx->cur_svr = stmt->exec_svr;
    ctx->cur_gen = stmt->id_gen;
    ctx->client_code = ad->code_page != 0 ? ad->code_page : stmt->con->cnvt.client_code;
    ctx->term = ad->term;
}

// The context the output values of one answer share: made at the first value that needs it,
// released with the walk.
struct shared_ctx {
    rvi_stmt* stmt;
    bool live = false;
    rvi_zone_info ctx;
    explicit shared_ctx(rvi_stmt* s) : stmt(s) {}
    shared_ctx(const shared_ctx&) = delete;
    shared_ctx& operator=(const shared_ctx&) = delete;
    ~shared_ctx()
    {
        if (live)
            rvi_deinit_zone_info(&ctx);
    }
    rvi_zone_info* for_value(const ad_rec* ad)
    {
        if (!live) {
            rvi_init_zone_info(&ctx, stmt->con);
            live = true;
        }
        out_ctx_for(stmt, ad, &ctx);
        return &ctx;
    }
};

// Worst of two results: -1 over 1 over 0.
int32_t merge(int32_t a, int32_t b)
{
    if (a < 0 || b < 0)
        return -1;
    return a > 0 || b > 0 ? 1 : 0;
}

// The message text of n bytes (not 0) at the reader: kept on the statement, converted.  false
// when its length passes the bytes received.
__attribute__((noinline)) bool take_msg_text_of(rvi_stmt* stmt, rvi_rd* rd, int32_t n)
{
    const uint8_t* p = n > 0 ? rvi_rd_bytes(rd, static_cast<uint32_t>(n)) : nullptr;
    if (p == nullptr)
        return false;
    const rvi_con* con = stmt->con;
    const uint64_t cap = con->cnvt.from_svr == RVI_CNVT_NONE ? static_cast<uint64_t>(n) + 1
                                                             : 4ull * static_cast<uint32_t>(n) + 1;
    auto* text = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, cap, __FILE__, __LINE__));
    if (text == nullptr)
        return true;
    rvi_resp_text(&con->cnvt, reinterpret_cast<const char*>(p), static_cast<uint32_t>(n), text,
                  static_cast<uint32_t>(cap));
    rvi_diag_set_text(&stmt->diag, 0, text);
    return true;
}

// Most answers carry no message text: that is seen inline.
bool take_msg_text(rvi_stmt* stmt, rvi_rd* rd, const uint8_t* h)
{
    const int32_t n = rvi_resp_le32(h + 39);
    return n == 0 || take_msg_text_of(stmt, rd, n);
}

// One output value's head at *off of avail bytes: its length (RVI_VALUE_NULL_LEN for NULL)
// with *off past the head; -1 when the head or the value runs past avail, or is negative.
int64_t value_head(const uint8_t* p, uint32_t avail, uint32_t* off)
{
    if (avail - *off < 2)
        return -1;
    const uint16_t h = rvi_resp_le16(p + *off);
    *off += 2;
    int64_t len = h;
    if (h == RVI_OUT_VAL_NULL)
        return RVI_VALUE_NULL_LEN;
    if (h == RVI_OUT_VAL_LONG) {
        if (avail - *off < 4)
            return -1;
        len = rvi_resp_le32(p + *off);
        *off += 4;
        if (len < 0)
            return -1;
    }
    if (static_cast<uint64_t>(len) > avail - *off)
        return -1;
    return len;
}

// The application's cells of element `elem` of parameter ip's record ad, addressed as the
// request addressed the row's input values.
struct app_cells {
    void* data = nullptr;
    int64_t buf_len = 0;
    int64_t* ind = nullptr;
    int64_t* oct_len = nullptr;
    int64_t* third = nullptr;
};

// One parameter as the walk over the output values takes it, worked out once per answer: its
// records, the cells of its bound arrays (rvi_param_cells, which also settles the default C
// type's element), the converter of its values and, for a plain value (not a LOB, a locator, a
// cursor or an encrypted value, with a buffer), the lean road a bound column's values take
// (stmt/fetch_plan.h: the member's lean form or fixed road and the cells' bases and steps).
struct out_param {
    ipd_rec* ip = nullptr; // null: no value travels for it (direction 0)
    ad_rec* ad = nullptr;  // null: its values are walked only (unbound, or not an output)
    bool stream = false;   // a stream output (bound types 8 and 16)
    rvi_ad_cells cells{};
    d2c_conv_fn fn = nullptr; // null: rvi_dtype2ctype decides for each value
    rvi_plan_col lean{};      // lean.direct null: no lean road
};

static_assert(std::is_trivially_destructible_v<out_param>, "out_plan frees its parameters' room only");

// The walk of one answer's output values: its parameters and the context they share.
class out_plan {
  public:
    explicit out_plan(rvi_stmt* stmt) : stmt_(stmt), ctx_(stmt) {}
    out_plan(const out_plan&) = delete;
    out_plan& operator=(const out_plan&) = delete;
    ~out_plan()
    {
        if (params_ != reinterpret_cast<out_param*>(inline_))
            ri_free(&rvi_mem_mgmt, params_);
    }
    // Works the parameters out; false when memory is short (recorded).
    bool make(bool convert)
    {
        rvi_stmt* stmt = stmt_;
        const rvi_desc* ipd = &stmt->ipd;
        apd_ = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
        n_ = ipd->count > 0 ? ipd->count : 0;
        if (n_ > kInline) {
            void* m = ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(n_) * sizeof(out_param), __FILE__, __LINE__);
            if (m == nullptr) {
                add_rec(stmt, RVI_ERR_OUT_OF_MEMORY);
                return false;
            }
            params_ = static_cast<out_param*>(m);
        }
        const rvi_con_svr_info* s = session_of(stmt->con, stmt->exec_svr);
        lob_fmt_ = s != nullptr ? s->key.lob_fmt : 0;
        for (int32_t k = 1; k <= n_; ++k) {
            out_param& o = *new (&params_[k - 1]) out_param();
            auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(ipd, k));
            if (ip == nullptr || ip->id.direction == 0)
                continue;
            o.ip = ip;
            o.stream = ip->bind_dir == 8 || ip->bind_dir == 16;
            if (!convert || o.stream)
                continue;
            auto* ad = k <= apd_->count ? static_cast<ad_rec*>(rvi_desc_find_rec(apd_, k)) : nullptr;
            if (ad == nullptr || ad->bound == 0 ||
                (ip->bind_dir != RVI_PARAM_INPUT_OUTPUT && ip->bind_dir != RVI_PARAM_OUTPUT))
                continue;
            o.ad = ad;
            o.cells = rvi_param_cells(stmt, ad, ip, nullptr, 0);
            if (ip->id.dtype.type != kWireCursor && ad->type.concise != RVI_CTYPE_LOB_LOCATOR && ip->encrypted == 0 &&
                !rvi_dtype_is_lob(ip->id.dtype.type)) {
                o.fn = rvi_d2c_choose(&ip->id.dtype, ad->type.concise, o.cells.buf_len);
                plan_lean(&o);
            }
        }
        return true;
    }
    // The context of the lean roads (live once a parameter has one).
    rvi_zone_info* lean_ctx() { return &ctx_.ctx; }
    // The application's cells of element elem of parameter o, addressed as the request
    // addressed the row's input values.
    app_cells cells_of(const out_param& o, int64_t elem) const
    {
        app_cells c;
        rvi_ad_cells_nth_row_ptr(&o.cells, static_cast<int64_t>(apd_->bind_type),
                                 static_cast<int64_t>(apd_->ind_bind_type), elem, rvi_desc_bind_off(apd_), &c.data,
                                 &c.buf_len, &c.ind, &c.oct_len, &c.third);
        return c;
    }
    int32_t count() const { return n_; }
    const out_param* params() const { return params_; }
    uint8_t lob_fmt() const { return lob_fmt_; }
    shared_ctx* ctx() { return &ctx_; }

  private:
    // o's lean road, as a bound column's is planned (rvi_fetch_plan_cells, rvi_fetch_plan_roads):
    // the cells' bases with the bind offset and their steps, the member's lean form and its
    // fixed road under the binding's code page and terminator.  The capacity stays the buffer
    // length the member is given (rvi_ad_cells.buf_len).
    void plan_lean(out_param* o)
    {
        const d2c_direct_fn lean = rvi_d2c_direct_of(o->fn);
        if (lean == nullptr || o->cells.data == nullptr)
            return;
        const int64_t off = rvi_desc_bind_off(apd_);
        auto base = [off](const void* b) -> uintptr_t {
            return b == nullptr ? 0 : reinterpret_cast<uintptr_t>(b) + static_cast<uintptr_t>(off);
        };
        rvi_plan_col& p = o->lean;
        p.ad = o->ad;
        p.dt = &o->ip->id.dtype;
        p.ctype = o->ad->type.concise;
        p.data = base(o->cells.data);
        p.ind = base(o->cells.ind);
        p.oct = base(o->cells.oct_len);
        p.len2 = base(o->cells.third);
        p.data_stride = apd_->bind_type != 0 ? apd_->bind_type : static_cast<uint64_t>(o->cells.elem_len);
        p.len_stride = static_cast<uint64_t>(
            rvi_bind_cell_step(static_cast<int64_t>(apd_->bind_type), static_cast<int64_t>(apd_->ind_bind_type)));
        p.cap = o->cells.buf_len;
        p.len_one = p.ind == p.oct && p.len2 == 0 ? p.ind : 0;
        rvi_zone_info* ctx = ctx_.for_value(o->ad);
        p.cp = ctx->client_code;
        p.term = ctx->term;
        p.direct = lean;
        rvi_d2c_road_of(lean, p.dt, ctx, &p.road);
    }

    static constexpr int32_t kInline = 16;
    rvi_stmt* stmt_;
    rvi_desc* apd_ = nullptr;
    int32_t n_ = 0;
    // Room for the parameters of the usual call, each made by make() as it is reached: an answer
    // pays for the parameters it has, not for kInline made and then made again.
    alignas(out_param) unsigned char inline_[kInline * sizeof(out_param)];
    out_param* params_ = reinterpret_cast<out_param*>(inline_);
    uint8_t lob_fmt_ = 0;
    shared_ctx ctx_;
};

// A cursor parameter delivered as a statement handle: its result opened.
int32_t cursor_param(rvi_stmt* stmt, uint16_t k, int64_t row, const ad_rec* ad, ipd_rec* ip,
                     const app_cells& c)
{
    if (ad->type.concise != RVI_CTYPE_STMT_HANDLE) {
        add_rec(stmt, RVI_ERR_PARAMETER_TYPE_MISMATCH, out_row_no(row), k);
        return -1;
    }
    rvi_stmt* bound = nullptr;
    if (c.data != nullptr)
        memcpy(&bound, c.data, sizeof bound);
    if (bound == nullptr || !hhead_magic_valid(bound, RVSQL_HANDLE_STMT)) {
        add_rec(stmt, RVI_ERR_DATA_BUFFER, out_row_no(row), k);
        return -1;
    }
    if (ip->bind_dir == RVI_PARAM_INPUT_OUTPUT) {
        bound->no_more_results = 0;
        bound->exec_svr = stmt->exec_svr;
        const int32_t rc = rvi_more_results_low(bound, RVI_MORE_RESULTS_CURSOR_PARAM);
        if (rc < 0) {
            if (rc == RVSQL_INVALID_HANDLE)
                add_rec(stmt, RVI_ERR_DATA_BUFFER, out_row_no(row), k);
            rvi_copy_diag_info(&bound->diag, &stmt->diag);
            rvi_diag_clear_inl(&bound->diag);
            return -1;
        }
    }
    rvi_set_ind_oct_len(8, 8, c.ind, c.oct_len, nullptr);
    return 0;
}

// A LOB locator bound for a LOB output value.
int32_t locator_param(rvi_stmt* stmt, uint16_t k, int64_t row, const ipd_rec* ip, const app_cells& c,
                      const uint8_t* value, int64_t len)
{
    if (!rvi_dtype_is_lob(ip->id.dtype.type)) {
        add_rec(stmt, RVI_ERR_C_TYPE, out_row_no(row), k);
        return -1;
    }
    if (c.data == nullptr) {
        add_rec(stmt, RVI_ERR_DATA_BUFFER, out_row_no(row), k);
        return -1;
    }
    if (ip->encrypted != 0 && len != RVI_VALUE_NULL_LEN) {
        // Cipher text, not a descriptor: an encrypted value is only delivered decrypted.
        add_rec(stmt, RVI_ERR_FE_DECRYPT, out_row_no(row), k);
        return -1;
    }
    if (len == RVI_VALUE_NULL_LEN) {
        if (c.ind != nullptr)
            *c.ind = RVI_NULL_DATA;
        return 0;
    }
    const rvi_con_svr_info* s = session_of(stmt->con, stmt->exec_svr);
    void* lctr = nullptr; // the element holds the locator handle
    memcpy(&lctr, c.data, sizeof lctr);
    const int32_t filled = rvi_fill_loblctr_info_id(lctr, len, &ip->id, ip->lob, value,
                                                    s != nullptr ? s->key.lob_fmt : 0, stmt->con, stmt->exec_svr,
                                                    stmt->id_gen);
    if (filled != 0) {
        add_rec(stmt, rvi_fill_refusal(filled), out_row_no(row), k);
        return -1;
    }
    rvi_set_ind_oct_len(8, 8, c.ind, c.oct_len, nullptr);
    return 0;
}

// rvi_fill_single_out_param with the answer's shared context and the parameter's converter
// chosen for the walk (null: rvi_dtype2ctype decides for the value).
int32_t fill_out_value(rvi_stmt* stmt, uint16_t param_no, int64_t row, uint8_t lob_fmt, const uint8_t* values,
                       uint32_t offset, int64_t len, ad_rec* ad, ipd_rec* ip, void* data, int64_t buf_len,
                       int64_t* ind, int64_t* oct_len, int64_t* third, shared_ctx* sc, d2c_conv_fn fn)
{
    if (len == RVI_VALUE_NULL_LEN) {
        if (ind == nullptr) {
            add_rec(stmt, RVI_ERR_INDICATOR_POINTER, out_row_no(row), param_no);
            return -1;
        }
        *ind = RVI_NULL_DATA;
        return 0;
    }
    const uint8_t* src = values + offset;
    auto slen = static_cast<uint32_t>(len);
    const int16_t ctype = ad->type.concise;
    // An encrypted column's value comes back as its cipher text: the plain bytes are converted
    // as the column's type (a LOB's are its whole value, with no descriptor).
    std::unique_ptr<uint8_t, void (*)(void*)> plain(nullptr, free);
    const bool encrypted = ip->encrypted != 0;
    if (encrypted) {
        plain.reset(static_cast<uint8_t*>(malloc(RVI_FE_VALUE_MAX + 1)));
        uint32_t n = 0;
        const int32_t d = plain == nullptr ? RVI_ERR_OUT_OF_MEMORY
                                           : rvi_fenc_decrypt(stmt, src, slen,
                                                              static_cast<const rvi_fe_col_info*>(ip->fe_ref),
                                                              plain.get(), &n);
        if (d != RVI_WARN_SUCCESS) {
            add_rec(stmt, d, out_row_no(row), param_no);
            return -1;
        }
        src = plain.get();
        slen = n;
    }
    if (!encrypted && rvi_dtype_is_lob(ip->id.dtype.type)) {
        if (ip->lob == nullptr) {
            if ((ip->lob = rvi_alloc_lob_info()) == nullptr) {
                add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, out_row_no(row), param_no);
                return -1;
            }
            rvi_init_lob_info(ip->lob);
        }
        if (slen == 0) {
            add_rec(stmt, RVI_ERR_COMM_MESSAGE, out_row_no(row), param_no);
            return -1;
        }
        if (src[0] == RVI_LOB_KIND_OUTROW || src[0] == RVI_LOB_KIND_OUTROW_LEN64) {
            rvi_reset_lob_info(ip->lob); // a new value: its descriptor is read afresh
            rvi_lob_out o{};
            const int32_t rc = rvi_fill_lob_data_n(stmt, lob_fmt, ip->lob, row, param_no, ctype,
                                                   &ip->id.dtype, sc->for_value(ad), src, slen, data, buf_len,
                                                   RVI_LOB_TO_BOUND, &o);
            if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO)
                rvi_set_ind_oct_len(o.len, o.stored, ind, oct_len, third);
            return rc == RVSQL_NO_DATA ? RVSQL_SUCCESS : rc;
        }
        const int32_t n = rvi_read_inrow_lob_info_n(stmt->con, ip->lob, src, slen, lob_fmt);
        if (n < 0) {
            add_rec(stmt, n, out_row_no(row), param_no);
            return -1;
        }
        src += n;
        slen = static_cast<uint32_t>(ip->lob->total_len);
    }
    if (data == nullptr) {
        const int64_t vl = rvi_get_d2c_val_len(ctype, rvi_get_client_dtype(ip->id.dtype.type), slen);
        if (vl >= 0) {
            rvi_set_ind_oct_len(vl, 0, ind, oct_len, nullptr);
            add_rec(stmt, RVI_WARN_STRING_TRUNCATE, out_row_no(row), param_no);
            return 1;
        }
    }
    rvi_zone_info* ctx = sc->for_value(ad);
    uint32_t consumed = 0;
    int64_t stored = 0, needed = 0;
    const int32_t rc =
        fn != nullptr
            ? fn(src, slen, &ip->id.dtype, data, buf_len, ctx, &consumed, &stored, &needed)
            : rvi_dtype2ctype(&ip->id.dtype, src, slen, ctype, data, buf_len, ctx, &consumed, &stored, &needed);
    if (rc < 0) {
        add_rec(stmt, rc, out_row_no(row), param_no);
        return -1;
    }
    rvi_set_ind_oct_len(needed, stored, ind, oct_len, third);
    if (rc > RVI_WARN_SUCCESS) {
        add_rec(stmt, rc, out_row_no(row), param_no);
        return 1;
    }
    return 0;
}

// The output values of one sent row at *off: converted when the plan was made to convert,
// else only walked.  0, 1, -1 (records kept, the walk went on) or -2 (malformed: recorded, the
// walk cannot go on).
int32_t out_row(rvi_stmt* stmt, out_plan* plan, int64_t row, const uint8_t* p, uint32_t avail, uint32_t* off)
{
    int32_t result = 0;
    const int32_t n = plan->count();
    const out_param* params = plan->params();
    rvi_zone_info* ctx = plan->lean_ctx();
    // Row `row` of the parameter set took its values from this element of the arrays.
    const int64_t elem = row + stmt->exec_row_off;
    uint32_t at_off = *off;
    for (int32_t k = 1; k <= n; ++k) {
        const out_param& o = params[k - 1];
        if (o.ip == nullptr)
            continue;
        const int64_t len = value_head(p, avail, &at_off);
        if (len == -1) {
            *off = at_off;
            add_rec(stmt, RVI_ERR_COMM_MESSAGE);
            return -2;
        }
        const uint32_t at = at_off;
        if (len > 0)
            at_off += static_cast<uint32_t>(len);
        // The usual value, written by its parameter's lean road (which only a converted
        // parameter has); anything else goes below.
        if (o.lean.direct != nullptr && len >= 0 &&
            rvi_plan_lean_fill(o.lean, ctx, p + at, static_cast<uint32_t>(len), static_cast<uint64_t>(elem)))
            continue;
        // Raised on the walk too: the copy for the parameter-data calls is taken right after it,
        // before values left for the per-row section are converted.
        if (o.stream) {
            // Ready to be handed out; rvi_param_data walks them once the execution ends.
            stmt->out_stream_ready = 1;
            continue;
        }
        if (o.ad == nullptr)
            continue;
        ipd_rec* ip = o.ip;
        const app_cells c = plan->cells_of(o, elem);
        const auto param_no = static_cast<uint16_t>(k);
        int32_t rc = 0;
        if (ip->id.dtype.type == kWireCursor)
            rc = cursor_param(stmt, param_no, row, o.ad, ip, c);
        else if (o.ad->type.concise == RVI_CTYPE_LOB_LOCATOR)
            rc = locator_param(stmt, param_no, row, ip, c, p + at, len);
        else
            rc = fill_out_value(stmt, param_no, row, plan->lob_fmt(), p, at, len, o.ad, ip, c.data, c.buf_len, c.ind,
                                c.oct_len, c.third, plan->ctx(), o.fn);
        result = merge(result, rc);
    }
    *off = at_off;
    return result;
}

// Reads n i32 fields into out; false past the end.
bool rd_count(rvi_rd* rd, int32_t* out)
{
    *out = rvi_rd_i32(rd);
    return rd->bad == 0 && *out >= 0;
}

// The sections after the output values of a DML answer: per-row values, the ROWID list, the
// per-row errors.  vals/vlen are the output values when they were only walked.
int32_t tail_sections(rvi_stmt* stmt, const msgbuf* buf, rvi_rd* rd, int32_t rc, const uint8_t* vals,
                      uint32_t vlen)
{
    const uint8_t* h = buf->recv;
    const uint8_t sect = h[kOffSections];
    rvi_batch_info* bi = &stmt->batch_info;
    int32_t result = 0;
    if ((sect & RVI_SECT_ROW_VALUES) != 0) {
        int32_t n = 0;
        if (!rd_count(rd, &n) || static_cast<uint64_t>(n) * 8 > rd->len - rd->off)
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        if (vals != nullptr) {
            rvi_desc* apd = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
            out_plan plan(stmt);
            if (!plan.make(true))
                return -1;
            uint32_t voff = 0;
            for (int32_t i = 0; i < n; ++i) {
                const int64_t v = rvi_rd_i64(rd);
                if (i >= bi->count || bi->rows == nullptr)
                    return fail(stmt, RVI_ERR_COMM_MESSAGE);
                const auto row = static_cast<int64_t>(bi->rows[i]);
                if (apd->param_rows != nullptr)
                    apd->param_rows[row] = static_cast<uint64_t>(v);
                const int32_t r = out_row(stmt, &plan, row, vals, vlen, &voff);
                if (r == -2)
                    return -1;
                result = merge(result, r);
            }
        } else {
            rvi_rd_bytes(rd, static_cast<uint32_t>(n) * 8);
        }
    }
    if ((sect & RVI_SECT_ROWID_LIST) != 0) {
        int32_t n = 0;
        uint32_t w = 8;
        if (stmt->con->proto_level >= 9 && (sect & RVI_SECT_ROWID8) == 0)
            w = 12;
        if (!rd_count(rd, &n) || static_cast<uint64_t>(n) * w > rd->len - rd->off)
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        rvi_rd_bytes(rd, static_cast<uint32_t>(n) * w);
    }
    if (rc != RVI_WARN_BATCH_ROW_ERRORS)
        return result;
    rvi_rd_i32(rd);
    int32_t n = 0;
    if (!rd_count(rd, &n))
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    char text[RVI_ROW_ERR_TEXT_CAP];
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t index = rvi_rd_u32(rd);
        const int32_t code = rvi_rd_i32(rd);
        const uint16_t tlen = rvi_rd_u16(rd);
        if (rd->bad != 0 || tlen == 0 || tlen > RVI_ROW_ERR_TEXT_MAX) {
            rvi_diag_clear_inl(&stmt->diag);
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        }
        const uint8_t* t = rvi_rd_bytes(rd, tlen);
        // An index names one of the rows this statement sent; anything else would read past
        // the row list.
        if (t == nullptr || bi->rows == nullptr || index >= static_cast<uint64_t>(bi->count)) {
            rvi_diag_clear_inl(&stmt->diag);
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        }
        rvi_resp_text(&stmt->con->cnvt, reinterpret_cast<const char*>(t), tlen, text, sizeof text);
        const auto row = static_cast<int64_t>(bi->rows[index]);
        add_rec(stmt, code, rvi_diag_row(row + 1), RVI_DIAG_NO_COL, text);
        rvi_param_row_failed(stmt, row);
    }
    return 1;
}

// The ROWID of an insert or update: the 12 bytes at the reader from level 9, else the old form
// at 43 converted by the connection's layout.
// The answer's ROWID of the last affected row, in its binary form: the 12 bytes at rd from
// protocol level 9 (*out points at them), else the old form at header 43 converted into area
// (*out points there).  False when the bytes are not there.
bool read_rowid(rvi_stmt* stmt, const uint8_t* h, rvi_rd* rd, uint8_t area[RVI_DIAG_ROWID_LEN], const uint8_t** out)
{
    rvi_con* con = stmt->con;
    if (con->proto_level >= 9) {
        *out = rvi_rd_bytes(rd, RVI_DIAG_ROWID_LEN);
        return *out != nullptr;
    }
    const rvi_rowid_layout* l = &con->rowid_layout;
    zvrd_bin_from_old_rowid(l->node_bits, l->row_bits, l->max_epno, l->max_node,
                            static_cast<uint64_t>(rvi_resp_le64(h + 43)), area);
    *out = area;
    return true;
}

bool take_rowid(rvi_stmt* stmt, const uint8_t* h, rvi_rd* rd)
{
    uint8_t area[RVI_DIAG_ROWID_LEN];
    const uint8_t* rowid = nullptr;
    if (!read_rowid(stmt, h, rd, area, &rowid))
        return false;
    rvi_diag_set_rowid(&stmt->diag, rowid);
    return true;
}

// The output values of every sent row from p: 0, 1, -1 (records kept, every value walked) or
// -2 (malformed: recorded).  *used gets the bytes walked.
// Out of line: the benchmarks count the output values' cost as this walk's.
[[gnu::noinline]] int32_t out_rows(rvi_stmt* stmt, const uint8_t* p, uint32_t avail, uint32_t* used, bool convert)
{
    *used = 0;
    const rvi_batch_info* bi = &stmt->batch_info;
    if (bi->count <= 0 || bi->rows == nullptr)
        return 0;
    out_plan plan(stmt);
    if (!plan.make(convert))
        return -2;
    uint32_t off = 0;
    int32_t result = 0;
    for (int64_t j = 0; j < bi->count; ++j) {
        const int32_t rc = out_row(stmt, &plan, static_cast<int64_t>(bi->rows[j]), p, avail, &off);
        if (rc == -2)
            return -2;
        result = merge(result, rc);
    }
    *used = off;
    return result;
}

// Output values at the reader: converted (or, with the per-row values following, only walked
// and handed back through vals for the tail), copied for an output stream.  The reader moves
// past them.  0, 1, -1, or -2 when malformed.
int32_t out_values(rvi_stmt* stmt, rvi_rd* rd, bool defer, const uint8_t** vals, uint32_t* vlen)
{
    const uint8_t* p = rd->p + rd->off;
    const uint32_t avail = rd->len - rd->off;
    uint32_t used = 0;
    *vals = nullptr;
    *vlen = 0;
    const int32_t result = out_rows(stmt, p, avail, &used, !defer);
    if (result == -2)
        return -2;
    if (defer) {
        *vals = p;
        *vlen = used;
    }
    if (stmt->out_stream_ready != 0 && used != 0) {
        auto* copy = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, used, __FILE__, __LINE__));
        if (copy == nullptr) {
            add_rec(stmt, RVI_ERR_OUT_OF_MEMORY);
            return -2;
        }
        memcpy(copy, p, used);
        if (stmt->out_data != nullptr)
            ri_free(&rvi_mem_mgmt, stmt->out_data);
        stmt->out_data = copy;
        stmt->out_data_len = used;
    }
    rvi_rd_bytes(rd, used);
    return result;
}

int32_t query_result(rvi_stmt* stmt, const msgbuf* buf, rvi_rd* rd, int32_t svr)
{
    const uint8_t* h = buf->recv;
    if (rvi_resp_init_cursor(stmt, buf) != 0)
        return -1;
    uint32_t off = rd->off;
    const int32_t rc =
        rvi_resp_rs_rowbuf(svr, stmt, buf, buf->recv_len, rvi_resp_le16(h + 22), rvi_resp_le64(h + 24),
                           rvi_resp_le32(h + 35), rvi_resp_le32(h + kOffEnd), &off);
    rd->off = off;
    if (rc < 0)
        rvi_close_failed_result(stmt);
    return rc;
}

// The sections of a DML answer after its ROWID and row count (published by the caller with the
// answer's other words).
int32_t dml_section(rvi_stmt* stmt, const msgbuf* buf, rvi_rd* rd, int32_t rc, int32_t svr)
{
    const uint8_t* h = buf->recv;
    int32_t result = 0;
    const uint8_t* vals = nullptr;
    uint32_t vlen = 0;
    if (rvi_resp_le16(h + 32) != 0) {
        stmt->exec_svr = svr;
        result = out_values(stmt, rd, (h[kOffSections] & RVI_SECT_ROW_VALUES) != 0, &vals, &vlen);
        if (result == -2)
            return -1;
    }
    return merge(result, tail_sections(stmt, buf, rd, rc, vals, vlen));
}

int32_t flagged_values(rvi_stmt* stmt, const msgbuf* buf, rvi_rd* rd)
{
    if (rvi_resp_le16(buf->recv + 32) == 0)
        return 0;
    const uint8_t* vals = nullptr;
    uint32_t vlen = 0;
    const int32_t rc = out_values(stmt, rd, false, &vals, &vlen);
    return rc == -2 ? -1 : rc;
}

int32_t session_section(rvi_stmt* stmt, const msgbuf* buf, rvi_rd* rd, uint16_t fcode, int32_t svr)
{
    rvi_con* con = stmt->con;
    const uint8_t* h = buf->recv;
    switch (fcode) {
    case kFcSetTran: {
        const int16_t iso = rvi_rd_i16(rd);
        const uint8_t mode = rvi_rd_u8(rd);
        if (rd->bad != 0)
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        rvi_con_svr_info* s = session_of(con, svr);
        if (rvi_resp_le16(h + 20) == kSetTranAnswered && s != nullptr) {
            s->key.isolation = iso;
            s->key.access_mode = mode;
        }
        return 0;
    }
    case kFcSchema: {
        const int32_t n = rvi_rd_i32(rd);
        const uint8_t* p =
            n >= 1 && n <= RVI_CON_NAME_LEN ? rvi_rd_bytes(rd, static_cast<uint32_t>(n)) : nullptr;
        if (p == nullptr)
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        rvi_con_svr_info* s = session_of(con, svr);
        if (s != nullptr)
            rvi_resp_text(&con->cnvt, reinterpret_cast<const char*>(p), static_cast<uint32_t>(n),
                          s->key.schema, sizeof s->key.schema);
        // Kept whole for a change of session to set again: the session's copy is cut to its
        // field.
        char name[RVI_SESS_SQL_SCHEMA_CAP];
        const uint32_t len = rvi_resp_text(&con->cnvt, reinterpret_cast<const char*>(p), static_cast<uint32_t>(n),
                                           name, sizeof name);
        rvi_sess_sql_note(con, fcode, name, len, 0);
        return 0;
    }
    case kFcTimeZone: {
        const int16_t tz = rvi_rd_i16(rd);
        if (rd->bad != 0)
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        con->svc_set.tz = tz;
        rvi_sess_sql_note(con, fcode, nullptr, 0, tz);
        return 0;
    }
    case kFcDateLang: {
        const uint8_t lang = rvi_rd_u8(rd);
        if (rd->bad != 0)
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        con->cnvt.date_lang = lang;
        rvi_sess_sql_note(con, fcode, nullptr, 0, lang);
        return 0;
    }
    default: {
        static constexpr int32_t kinds[] = {RVI_DTFMT_TIMESTAMP, RVI_DTFMT_TIMESTAMP_TZ, RVI_DTFMT_TIME,
                                            RVI_DTFMT_DATE, RVI_DTFMT_TIME_TZ};
        const uint8_t n = rvi_rd_u8(rd);
        const uint8_t* p = rvi_rd_bytes(rd, n);
        // A format longer than the holders take is a malformed answer, not a format to cut.
        if (p == nullptr || n > RVI_DTFMT_TEXT_MAX)
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        const int32_t rc =
            rvi_set_dtfmt_str(kinds[fcode - kFcFmtTs], con, reinterpret_cast<const char*>(p), n);
        if (rc == RVI_ERR_OUT_OF_MEMORY || rc == RVI_ERR_COMM_MESSAGE)
            return fail(stmt, rc);
        // The statement that sets it again is written in the client's code page, as the
        // application's texts are.
        // A format holding a NUL byte is noted as one no statement carries.
        char text[RVI_SESS_SQL_FMT_CAP];
        const uint32_t len = rvi_resp_text(&con->cnvt, reinterpret_cast<const char*>(p), n, text, sizeof text);
        rvi_sess_sql_note(con, fcode, memchr(p, '\0', n) == nullptr ? text : nullptr, len, 0);
        return 0;
    }
    }
}

// The setting the answer reported, sent to the other server of the read/write pair as the
// library's own statement of it.  A value no statement carries cannot be set there: the pair
// would differ, which the call reports (RVI_ERR_PRIMARY_STANDBY_LINK) instead of success.
int32_t replay_setting(rvi_stmt* stmt, int32_t svr, int64_t stamp)
{
    char own[RVI_SESS_SQL_STMT_CAP];
    if (rvi_sess_sql_statement(stmt->con, rvi_sess_sql_kind(stmt->diag.func_code), own) != 0)
        return fail(stmt, RVI_ERR_PRIMARY_STANDBY_LINK);
    return rvi_syn_rw_text(stmt, svr, stamp, 0, own);
}

} // namespace

extern "C" {

int32_t rvi_resp_session_section(rvi_stmt* stmt, const msgbuf* buf, int32_t svr)
{
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0 || rc < 0)
        return -1;
    const uint16_t fcode = rvi_sqlret2fcode(rvi_resp_le16(buf->recv + 20));
    if (rvi_sess_sql_kind(fcode) < 0)
        return 0;
    rvi_rd rd;
    rvi_rd_open(&rd, buf, MSG_HEAD_SIZE);
    const int32_t n = rvi_resp_le32(buf->recv + 39);
    if (n < 0 || (n > 0 && rvi_rd_bytes(&rd, static_cast<uint32_t>(n)) == nullptr))
        return -1;
    return session_section(stmt, buf, &rd, fcode, svr) < 0 ? -1 : 0;
}

int32_t rvi_fill_single_out_param(rvi_stmt* stmt, uint16_t param_no, int64_t row, uint8_t lob_fmt,
                                  const uint8_t* values, uint32_t offset, int64_t len, ad_rec* ad,
                                  ipd_rec* ip, void* data, int64_t buf_len, int64_t* ind, int64_t* oct_len,
                                  int64_t* third)
{
    shared_ctx sc(stmt);
    return fill_out_value(stmt, param_no, row, lob_fmt, values, offset, len, ad, ip, data, buf_len, ind, oct_len,
                          third, &sc, nullptr);
}

int32_t rvi_fill_out_param(rvi_stmt* stmt, const uint8_t* values, uint32_t* used)
{
    // The value heads say how long the section is; none passes the largest answer's body.
    const int32_t rc = out_rows(stmt, values, COMM_MSG_MAX_BODY, used, true);
    return rc == -2 ? -1 : rc;
}

int32_t rvi_resp_exec_low(rvi_stmt* stmt, const msgbuf* buf, int32_t* tran, int32_t* replay)
{
    rvi_con* con = stmt->con;
    *replay = 0;
    int32_t rc = 0;
    if (rvi_resp_get_ret_code(buf, &rc) != 0)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    const uint8_t* h = buf->recv;
    const uint16_t fcode = rvi_sqlret2fcode(rvi_resp_le16(h + 20));
    *tran = rvi_resp_le32(h + 60);
    if ((fcode == kFcSchema || fcode == kFcTimeZone || (fcode >= kFcFmtTs && fcode <= kFcDateLang)) &&
        con->rw_active == 1)
        *replay = 1;
    const int32_t svr = answering_svr(buf);
    rvi_rd rd;
    rvi_rd_open(&rd, buf, MSG_HEAD_SIZE);
    if (rc < 0) {
        rvi_diag_set_func_code(&stmt->diag, fcode);
        char text[RVI_RESP_TEXT_CAP];
        const int32_t end = rvi_resp_get_err_msg(buf, &con->cnvt, text);
        if (end < 0)
            return fail(stmt, RVI_ERR_COMM_MESSAGE);
        add_rec(stmt, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text);
        rvi_rd_open(&rd, buf, static_cast<uint32_t>(end));
        take_msg_text(stmt, &rd, h);
        return -1;
    }
    if (!take_msg_text(stmt, &rd, h)) {
        rvi_diag_set_func_code(&stmt->diag, fcode);
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    }
    int32_t result = 0;
    if (rc > 0 && rc != RVI_WARN_BATCH_ROW_ERRORS && rvi_is_valid_warn_code(rc)) {
        add_rec(stmt, rc);
        result = 1;
    }
    // The answer's words, published together: a DML answer's row count adds to the execution's
    // running total (several messages of one batch add up), and an INSERT's or UPDATE's ROWID of
    // the last affected row comes first in its section.
    int64_t row_count = rvi_resp_le64(h + 24);
    uint8_t rowid_area[RVI_DIAG_ROWID_LEN];
    const uint8_t* rowid = nullptr;
    const bool dml = fcode == kFcInsert || fcode == kFcUpdate || fcode == kFcDml;
    if ((fcode == kFcInsert || fcode == kFcUpdate) && !read_rowid(stmt, h, &rd, rowid_area, &rowid)) {
        rvi_diag_set_answer(&stmt->diag, fcode, row_count, rvi_resp_le32(h + 51), nullptr);
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    }
    if (dml) {
        stmt->batch_info.total += row_count;
        row_count = stmt->batch_info.total;
    }
    rvi_diag_set_answer(&stmt->diag, fcode, row_count, rvi_resp_le32(h + 51), rowid);
    stmt->updatable = h[34];
    stmt->no_more_results = 1;
    stmt->answer_serial = buf->serial; // the results below come from this answer
    int32_t step = 0;
    switch (fcode) {
    case kFcQuery:
        stmt->exec_svr = svr;
        step = query_result(stmt, buf, &rd, svr);
        break;
    case kFcInsert:
    case kFcUpdate:
    case kFcDml:
        step = dml_section(stmt, buf, &rd, rc, svr);
        break;
    case kFcCommit:
    case kFcRollback:
        // The exchange ended the transaction as it read this answer (rvi/rvi_tran_state.h);
        // what is left is the statements' reset and, for a rollback that could not undo the
        // standby's committed part, failing with a record that says so, as rvi_rollback does.
        rvi_set_after_commit_rollback_at(con, fcode == kFcRollback ? 1 : 0, buf->serial);
        if (fcode == kFcRollback && (buf->tran_note & MSGBUF_TRAN_NOTE_PART_KEPT) != 0) {
            rvi_tran_note_part_kept(con, &stmt->diag);
            step = RVSQL_ERROR;
        }
        if (fcode == kFcRollback && (buf->tran_note & MSGBUF_TRAN_NOTE_UNKNOWN) != 0) {
            rvi_tran_note_unknown(con, &stmt->diag);
            step = RVSQL_ERROR;
        }
        break;
    case kFcExplain: {
        const int32_t n = rvi_rd_i32(&rd);
        const uint8_t* p = n >= 0 ? rvi_rd_bytes(&rd, static_cast<uint32_t>(n)) : nullptr;
        if (p == nullptr) {
            step = fail(stmt, RVI_ERR_COMM_MESSAGE);
            break;
        }
        const uint64_t cap = 4ull * static_cast<uint32_t>(n) + 1;
        auto* text = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, cap, __FILE__, __LINE__));
        if (text != nullptr) {
            rvi_resp_text(&con->cnvt, reinterpret_cast<const char*>(p), static_cast<uint32_t>(n), text,
                          static_cast<uint32_t>(cap));
            rvi_diag_set_text(&stmt->diag, 1, text);
        }
        break;
    }
    case kFcCall:
        stmt->no_more_results = 0;
        stmt->exec_svr = svr;
        step = flagged_values(stmt, buf, &rd);
        if (step >= 0 && rvi_resp_le16(h + 22) != 0)
            step = merge(step, query_result(stmt, buf, &rd, svr));
        break;
    case kFc33:
        if (rc == 100) {
            add_rec(stmt, 100);
            step = 1;
            break;
        }
        stmt->exec_svr = svr;
        {
            const uint8_t* vals = nullptr;
            uint32_t vlen = 0;
            step = out_values(stmt, &rd, false, &vals, &vlen);
            if (step == -2)
                step = -1;
        }
        break;
    case RVI_FCODE_CURSOR_43:
    case RVI_FCODE_CURSOR_44:
        if (fcode == RVI_FCODE_CURSOR_44 && rc != RVI_RC_CURSOR_STMT) {
            if (!take_rowid(stmt, h, &rd)) {
                step = fail(stmt, RVI_ERR_COMM_MESSAGE);
                break;
            }
            stmt->exec_svr = svr;
            step = flagged_values(stmt, buf, &rd);
            break;
        }
        stmt->exec_svr = svr;
        if (rvi_resp_le16(h + 32) != 0) {
            step = flagged_values(stmt, buf, &rd);
        } else if (rc == RVI_RC_CURSOR_STMT) {
            if (stmt->cur_of_stmt == nullptr)
                rvi_cur_of_name(stmt, svr, static_cast<int32_t>(rvi_resp_le32(h + MSG_OFF_STMT)));
            step = rvi_exec_cursor_stmt(stmt, svr, buf->stamp);
        }
        break;
    case kFcSetTran:
    case kFcSchema:
    case kFcTimeZone:
    case kFcFmtTs:
    case kFcFmtTsTz:
    case kFcFmtTime:
    case kFcFmtDate:
    case kFcFmtTimeTz:
    case kFcDateLang:
        step = session_section(stmt, buf, &rd, fcode, svr);
        break;
    default:
        break;
    }
    if (step < 0)
        return -1;
    return result == 1 ? 1 : step;
}

int32_t rvi_resp_exec(rvi_stmt* stmt, msgbuf* buf)
{
    rvi_con* con = stmt->con;
    int32_t tran = -1, replay = 0;
    int32_t rc = rvi_resp_exec_low(stmt, buf, &tran, &replay);
    if (buf->recv_len < MSG_HEAD_SIZE)
        return rc;
    // A session setting the server took was noted as its answer was read (session_section), for
    // a change of session to carry, before the replay to the other server, whose exchange may
    // carry out a redirect.
    const int32_t svr = answering_svr(buf);
    // A replay goes to the other server of a read/write pair: without the separation running
    // there is none, and a -710 answer stays the failure it is.  A setting taken here goes there
    // as the library's own statement of it: the application's text may have done other work
    // here, which is not done twice.  A text refused here for the other server ran nowhere yet,
    // and goes there itself.
    if (con->rw_active == 1) {
        const rvi_diag_rec* first = rvi_get_diag_nth_rec(&stmt->diag, 1);
        const bool refused_here =
            first != nullptr && stmt->diag.count > 0 && first->code == RVI_RC_REPLAY_ON_STANDBY;
        if (replay == 1 && (rc == 0 || rc == 1))
            rc = replay_setting(stmt, svr, buf->stamp);
        else if (refused_here)
            rc = rvi_syn_rw_sql(stmt, svr, buf->stamp, 0);
    }
    const uint16_t fcode = stmt->diag.func_code;
    if (fcode != kFcSetTran && fcode != kFcSchema && fcode != kFcTimeZone)
        rvi_resp_switch_con_svr(con, svr, tran);
    return rc;
}

int32_t rvi_exec_cursor_stmt(rvi_stmt* stmt, int32_t svr, int64_t stamp)
{
    rvi_con* con = stmt->con;
    // Each answer could ask for one more execution: a server that keeps asking is not followed
    // without end.
    if (t_cursor_depth >= kCursorDepthMax)
        return fail(stmt, RVI_ERR_COMM_MESSAGE);
    // The cursor's statement is read and left alone until this execution's answer is read; one
    // not known, or without an open cursor, names no row (the before-first position).
    rvi::stmt::CurOfHold hold(stmt, false);
    if (hold.code() != 0)
        return fail(stmt, hold.code());
    if (rvi_cur_of_replayed(stmt) != 0)
        return fail(stmt, RVI_ERR_RESULTSET_READONLY);
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    if (b == nullptr)
        return fail(stmt, RVI_ERR_OUT_OF_MEMORY);
    msgbuf_reset(b);
    msgbuf_set_stmt(b, stmt);
    const int32_t ver = con->svr != nullptr ? con->svr->key.svr_version : 0;
    msgbuf_set_ncmd(b, ver <= RVI_SVR_VER_EXECUTE2 ? CMD_EXECUTE : CMD_EXECUTE2);
    msgbuf_set_head_1byte(b, 20, con->autocommit == 1 ? 1 : 0);
    msgbuf_set_head_1byte(b, 21, 0);
    msgbuf_set_head_1byte(b, 22, 0);
    msgbuf_set_head_1byte(b, 23, stmt->cursor_type == 0 ? 1 : 0);
    msgbuf_set_head_8bytes(b, 24, 0);
    msgbuf_set_head_8bytes(b, 32, static_cast<uint64_t>(rvi_cur_of_pos(stmt, RVI_CURSOR_BEFORE_FIRST)));
    b->target = svr;
    b->stamp = stamp;
    int32_t rc = msgbuf_set_nlen(b);
    if (rc == 0)
        rc = rvi_msg(con, b);
    if (rc < 0) {
        rvi_release_con_msgbuf(con, b);
        return fail(stmt, rc);
    }
    ++t_cursor_depth;
    rc = rvi_resp_exec(stmt, b);
    --t_cursor_depth;
    rvi_release_con_msgbuf(con, b);
    return rc;
}

} // extern "C"
