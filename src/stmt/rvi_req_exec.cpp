// The execute request: parameter cells converted into the statement's row buffer, rows moved
// into the message, failed rows dropped, values supplied at execution, and a batch cut into
// parts before the message outgrows the frame.

#include "stmt/rvi_req_stmt.h"

#include "conv/ctype2dtype.h"
#include "conv/dtype2ctype.h"
#include "mem/ri_alloc.h"
#include "rvi.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_zone.h"
#include "stmt/fenc.h"
#include "stmt/lob_lctr.h"
#include "stmt/lob_param.h"
#include "stmt/param_dtype.h"
#include "stmt/rvi_bind.h"
#include "stmt/rvi_resp_exec.h"
#include "text/charset.h"
#include "util/mbtext.h"

#include <atomic>
#include <string.h>

namespace {

constexpr int64_t kDefaultParam = -5; // indicator of a parameter left to its default
constexpr int32_t kWireCursor = 120;   // a cursor parameter's wire type: a statement of the session

int32_t default_send_part(rvi_stmt* stmt, msgbuf* buf);

std::atomic<uint32_t> g_cut_len{MSGBUF_NEARLY_MAX};
std::atomic<int32_t (*)(rvi_stmt*, msgbuf*)> g_send_part{default_send_part};

void add_rec(rvi_stmt* stmt, int32_t code, int32_t row, int64_t col, const char* text = nullptr)
{
    const rvi_con* con = stmt->con;
    rvi_diag_add_rec(&stmt->diag, code, row, col, text, con->cnvt.lang, con->cnvt.client_code);
}

int32_t default_send_part(rvi_stmt* stmt, msgbuf* buf)
{
    int32_t rc = rvi_msg(stmt->con, buf);
    if (rc < 0) {
        add_rec(stmt, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
        return -1;
    }
    return rvi_resp_exec(stmt, buf);
}

int32_t wire_dir(const ipd_rec* ip)
{
    if (ip->id.direction >= 0)
        return ip->id.direction;
    if (ip->bind_dir == RVI_PARAM_INPUT_OUTPUT || ip->bind_dir == 8)
        return 2;
    if (ip->bind_dir == RVI_PARAM_OUTPUT || ip->bind_dir == 16)
        return 1;
    return 0;
}

// A row's cell failed: one record naming the row (from 1) and the parameter as its column, with
// the built-in text unless a text says why.
int32_t fail_cell(rvi_stmt* stmt, uint16_t param_no, int64_t row, int32_t code, int32_t* status,
                  const char* text = nullptr)
{
    add_rec(stmt, code, rvi_diag_row(row + 1), param_no, text);
    *status = code;
    return RVI_CELL_ROW_FAILED;
}

// n little-endian bytes of v.
uint8_t* put_le(uint8_t* p, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    return p + n;
}

void put_cell_len(uint8_t* p, int16_t len)
{
    put_le(p, static_cast<uint16_t>(len), 2);
}

// A number the server takes in the application's own bytes (a plan's copy width w, 4 or 8):
// its cell is a copy of them, as the road would write it.  A fixed-width value's length cell
// only says NULL, at execution or default, each of which takes the road instead (false), as
// does a row buffer without the room (make_room then frees it).
inline bool copy_cell(cnvt_rowbuf* cvt, uint32_t w, const void* data, int64_t len)
{
    const uint32_t used = cvt->used;
    if (data == nullptr || (len < 0 && (len == RVSQL_NULL_DATA || len == kDefaultParam || rvi_len_at_exec(len) != 0)) ||
        cvt->cap - used < 2u + w)
        return false;
    uint8_t* p = cvt->data + used;
    put_cell_len(p, static_cast<int16_t>(w));
    // Fixed-size copies: the compiler makes each a single move.
    if (w == 8)
        memcpy(p + 2, data, 8);
    else
        memcpy(p + 2, data, 4);
    cvt->used = used + 2u + w;
    return true;
}

// Frees need bytes at the row buffer's tail: complete rows move into the message, and when
// there are none the buffer grows.  RVI_WARN_SUCCESS, or the code of a buffer that cannot grow.
int32_t make_room(rvi_stmt* stmt, msgbuf* buf, cnvt_rowbuf* cvt, uint32_t need)
{
    for (;;) {
        uint32_t room = 0;
        (void)rvi_get_cnvt_rowbuf_inl(cvt, &room);
        if (room >= need)
            return RVI_WARN_SUCCESS;
        if (cvt->row_start > 0) {
            rvi_flush_rowbuf(stmt, buf);
            continue;
        }
        int32_t rc = rvi_inc_cnvt_rowbuf(cvt);
        if (rc != RVI_WARN_SUCCESS)
            return rc;
    }
}

// Writes a cell without value bytes (NULL, an empty locator) or with n bytes already placed
// after its length.
void commit_cell(cnvt_rowbuf* cvt, int16_t len, uint32_t n)
{
    uint32_t room = 0;
    uint8_t* p = rvi_get_cnvt_rowbuf_inl(cvt, &room);
    put_cell_len(p, len);
    rvi_add_cnvt_rowbuf_inl(cvt, 2 + n);
}

// The statement handle bound as a cursor parameter: its primary-session statement id, which
// names a statement of the session that gave it: one of another connection, one left invalid by
// a lost session, or one whose id a session before the executing statement's gave, is refused
// rather than sent to a session where the number names another statement or none.  Only a
// cursor parameter takes one: into any other the id would go as the value.
int32_t stmt_handle_cell(rvi_stmt* stmt, cnvt_rowbuf* cvt, const dtype_info& dt, const void* data)
{
    if (dt.type != kWireCursor)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    rvi_stmt* bound = nullptr;
    if (data != nullptr)
        memcpy(&bound, data, sizeof bound);
    if (bound == nullptr || !hhead_magic_valid(bound, RVSQL_HANDLE_STMT))
        return RVI_ERR_DATA_BUFFER;
    if (bound->con != stmt->con)
        return RVI_ERR_HANDLE_STATUS;
    if (stmt->con->rw_active != 0)
        return RVI_ERR_DATA_BUFFER;
    if (rvi_stmt_valid(bound) == 0)
        return RVI_ERR_STATEMENT_INVALID;
    if (bound->id_gen != stmt->id_gen)
        return RVI_ERR_SWITCHED;
    uint32_t room = 0;
    uint8_t* p = rvi_get_cnvt_rowbuf_inl(cvt, &room);
    put_le(p + 2, static_cast<uint32_t>(bound->svr_id[0]), 4);
    commit_cell(cvt, 4, 4);
    return 0;
}

// Why a locator of one server of a read/write pair is refused in an execution that runs on the
// other.
constexpr const char* kStandbyValueText =
    "Invalid handle status: the LOB locator names a value the standby session delivered, and the "
    "statement runs on the primary, which cannot be sent the standby's LOB";
constexpr const char* kPrimaryValueText =
    "Invalid handle status: the LOB locator names a value the primary session delivered, and the "
    "query runs on the standby, which cannot be sent the primary's LOB";
// The same of a BFILE handle's stored id.
constexpr const char* kStandbyFileText =
    "Invalid handle status: the BFILE names a file the standby session delivered, and the "
    "statement runs on the primary, which cannot be sent the standby's file";
constexpr const char* kPrimaryFileText =
    "Invalid handle status: the BFILE names a file the primary session delivered, and the "
    "query runs on the standby, which cannot be sent the primary's file";

// A LOB locator bound as the value: its descriptor, and for an in-row LOB the bytes it holds.
// The descriptor echoes what the server gave the locator; only the ROWID changes form for
// servers that know the old 8-byte one.  *why gets the text of a refusal that needs one.
int32_t locator_cell(rvi_stmt* stmt, msgbuf* buf, cnvt_rowbuf* cvt, const dtype_info& dt, const void* data,
                     const char** why)
{
    const rvi_con* con = stmt->con;
    const int32_t version = rvi::req_stmt_detail::primary_version(con);
    if (!rvi_dtype_is_lob(dt.type) || version <= RVI_SVR_VER_LOB_LOCATOR)
        return RVI_ERR_TYPE_NOT_CONVERTIBLE;
    const rvi_lob_lctr* lob = nullptr;
    if (data != nullptr)
        memcpy(&lob, data, sizeof lob);
    if (lob == nullptr || !hhead_magic_valid(lob, RVSQL_HANDLE_LOB_LOCATOR))
        return RVI_ERR_DATA_BUFFER;
    // A locator of another connection names a LOB of that connection's server, whatever its ids.
    if (lob->con != stmt->con)
        return RVI_ERR_HANDLE_STATUS;
    const lob_info& li = lob->info;
    if (li.null_flag != 0) {
        commit_cell(cvt, version >= RVI_SVR_VER_EMPTY_LOCATOR ? RVI_CELL_EMPTY_LOCATOR : 0, 0);
        return 0;
    }
    if (lob->dtype.type != dt.type)
        return RVI_ERR_DATABASE_TYPE;
    // The descriptor names a LOB by the ids of the session that delivered it: the execution goes
    // to that session (never re-sent to the other of a read/write pair) or nowhere.  One of a
    // session that is gone is refused before anything is sent, as is a value of the other
    // session of a pair than the one the statement runs on (a write is never moved to the
    // standby for a value of its) or the request is bound for already.  The session is looked
    // up (under the channel mutex) by the first such cell of a message only: the cells after it
    // of the same session find the message pinned there, and the exchange refuses a pinned
    // message whose session went meanwhile.
    if (buf->pinned == 0 || buf->target != lob->svr || buf->stamp != lob->gen) {
        if (rvi_msg_session_is(stmt->con, lob->gen, lob->svr) == 0)
            return RVI_ERR_SWITCHED;
        if (lob->svr != rvi_req_runs_on(stmt)) {
            *why = lob->svr == MSGBUF_TARGET_STANDBY ? kStandbyValueText : kPrimaryValueText;
            return RVI_ERR_HANDLE_STATUS;
        }
        if (buf->target != MSGBUF_TARGET_NONE && buf->target != lob->svr)
            return RVI_ERR_HANDLE_STATUS;
        if (buf->stamp != 0 && buf->stamp != lob->gen)
            return RVI_ERR_SWITCHED;
        msgbuf_pin(buf, lob->svr, lob->gen);
    }
    const uint8_t kind = li.kind == RVI_LOB_KIND_INROW || li.kind == RVI_LOB_KIND_OUTROW
                             ? li.kind
                             : static_cast<uint8_t>(RVI_LOB_KIND_OUTROW_LEN64);
    const uint32_t inrow = kind == RVI_LOB_KIND_INROW ? li.data_len : 0;
    if (inrow > RVI_LOB_DATA_MAX)
        return RVI_ERR_DATA_BUFFER; // a locator that claims more than it can hold
    const bool wide = con->proto_level >= RVI_LOB_PROTO_ROWID12;
    const uint32_t desc_len = wide ? RVI_LOB_DESC_LONG : RVI_LOB_DESC_LONG_OLD;
    // A full in-row value makes a cell longer than the room kept free for one.
    const int32_t rc = make_room(stmt, buf, cvt, 2u + desc_len + inrow);
    if (rc != RVI_WARN_SUCCESS)
        return rc;
    uint32_t room = 0;
    uint8_t* p = rvi_get_cnvt_rowbuf_inl(cvt, &room);
    uint64_t old_rowid = 0;
    if (!wide) {
        const rvi_rowid_layout& l = con->rowid_layout;
        if (zvrd_bin_to_old_rowid(l.node_bits, l.row_bits, l.max_epno, l.max_node, li.rowid, &old_rowid) != 0)
            return RVI_ERR_ROWID_VERSION;
    }
    uint8_t* w = p + 2;
    *w++ = kind;
    w = put_le(w, static_cast<uint64_t>(li.lob_id), 8);
    w = put_le(w, kind == RVI_LOB_KIND_INROW ? inrow : 0xFFFFFFFFu, 4);
    w = put_le(w, li.group_id, 2);
    w = put_le(w, li.file_id, 2);
    w = put_le(w, li.page_no, 4);
    w = put_le(w, li.tab_id, 4);
    w = put_le(w, li.col_id, 2);
    if (wide) {
        memcpy(w, li.rowid, ZVRD_BIN_LEN);
        w += ZVRD_BIN_LEN;
    } else {
        w = put_le(w, old_rowid, 8);
    }
    w = put_le(w, kind == RVI_LOB_KIND_OUTROW_LEN64 ? UINT64_MAX : 0, 8);
    if (inrow != 0)
        memcpy(w, li.data, inrow);
    commit_cell(cvt, RVI_CELL_LOB, desc_len + inrow);
    return 0;
}

bool batch_passed_cut(const msgbuf* buf, const cnvt_rowbuf* cvt)
{
    const uint32_t cut = g_cut_len.load(std::memory_order_relaxed);
    // The complete rows still in the row buffer go into this message too: counting them keeps
    // a flush of a full row buffer from carrying the message past the frame limit.
    return static_cast<uint64_t>(buf->total) + cvt->row_start > cut;
}


// What one cell of a parameter needs that does not change from row to row, decided once for
// all the rows of a request: its records, its wire type and the converter toward it, its C
// type and code page, and the answer every row gets when the parameter cannot go out (output
// only, or the code of a failed cell).  The checks are those of rvi_fill_1row_param_ctx in its
// order, so each row still gets its own record.
struct param_plan {
    bool made;    // filled since the plans were last reset
    bool missing; // no records for the parameter: its cells fail with RVI_ERR_PARAMETER_COUNT
    rvi_desc* apd;
    ad_rec* ad;
    ipd_rec* ip;
    bool output_only; // the server sends it: nothing goes out
    int32_t pre;      // 0, or the code every cell of the parameter fails with
    bool fe;
    dtype_info dt;
    int32_t code_page;
    int32_t ctype;
    rvi_c2d_road road;
    // 4 or 8 when every value goes as a copy of its bytes (rvi_c2d_road_copy_width): a plain
    // number, neither encrypted nor one of a LOB.
    uint8_t copy_w;
    // A value of a length of its own (0 or more) takes the road straight into its cell: not
    // encrypted, not of a LOB, neither a locator nor a statement handle, not UTF-16 text (whose
    // odd length is cut).
    bool plain;
    // Where a row's value and length are (rvi_param_row_value's view, made once), and the
    // steps from one row to the next of the value and of the length cells.
    // The bind offset is the record's descriptor's (apd), read where a value is.
    rvi_ad_cells cells;
    int64_t data_step;
    int64_t cell_step;
};

void plan_param(rvi_stmt* stmt, rvi_desc* apd, ad_rec* ad, rvi_desc* ipd, ipd_rec* ip, param_plan* plan)
{
    (void)ipd;
    *plan = param_plan{};
    plan->apd = apd;
    plan->ad = ad;
    plan->ip = ip;
    if (wire_dir(ip) == 1) {
        plan->output_only = true;
        return;
    }
    dtype_info& dt = plan->dt;
    uint8_t fe = 0;
    plan->pre = rvi_param_cell_type(stmt, ad, ip, &dt, &fe);
    plan->fe = fe != 0;
    if (plan->pre != 0)
        return;
    if (rvi_dtype_is_obj_low(dt.type) && dt.cls == nullptr) {
        plan->pre = RVI_ERR_OBJECT_TYPE; // no tree to check the value by
        return;
    }
    const rvi_con* con = stmt->con;
    plan->code_page = ad->code_page != 0 ? ad->code_page : con->cnvt.client_code;
    int32_t ctype = ad->type.concise;
    if (ctype == RVI_CTYPE_DEFAULT)
        ctype = rvi_dtype_ctype_mapping(dt.type, dt.scale);
    plan->ctype = ctype;
    rvi_c2d_road_of(static_cast<int16_t>(ctype), &dt, &plan->road);
    const bool lob = rvi_dtype_is_lob(dt.type);
    plan->copy_w = plan->fe || lob ? 0 : rvi_c2d_road_copy_width(&plan->road);
    plan->plain = !plan->fe && !lob && ctype != RVI_CTYPE_LOB_LOCATOR && ctype != RVI_CTYPE_STMT_HANDLE &&
                  !(ctype == 0 && plan->code_page == PG_UTF16);
    plan->cells = rvi_param_cells(stmt, ad, ip, &dt, plan->code_page);
    const auto bind_type = static_cast<int64_t>(apd->bind_type);
    plan->data_step = rvi_ad_cells_data_step(&plan->cells, bind_type);
    plan->cell_step = rvi_bind_cell_step(bind_type, static_cast<int64_t>(apd->ind_bind_type));
}

} // namespace

// What the executions of a statement keep from one to the next (stmt->req_kept): the facts of
// its parameters that do not change while its descriptors and settings stand (each parameter's
// plan, and the parameter descriptions as the request carries them), and the request's
// conversion context, renewed for each request that converts a value.  The facts are found
// stale, and worked out again, when the current APD is another one, an APD or IPD changed
// (their gens: a binding, an unbinding, a descriptor field or record, a prepare), the APD's
// bind types, a statement setting, the client code page, the protocol level, field-encryption
// mode or the parameter count differ from what they were worked out for.  What a request reads
// of the bound buffers (the bind offset pointer and its value, the rows, the values) is read
// where each value is.
struct rvi_req_kept {
    const rvi_desc* apd; // null: no facts worked out
    uint64_t apd_gen, ipd_gen, fe_apd_gen, fe_ipd_gen;
    uint64_t bind_type, ind_bind_type;
    uint32_t settings_gen;
    int32_t client_code;
    uint16_t n;
    uint16_t proto_level;
    uint8_t fe_mode;
    // The parameter descriptions (info_len bytes at info, of info_cap) once info_set.
    bool info_set;
    uint8_t* info;
    uint32_t info_len;
    uint32_t info_cap;
    // The plans of parameters 1 .. n (plans_cap allocated), each made at its first use since the
    // facts were last found stale.
    param_plan* plans;
    uint16_t plans_cap;
    bool ctx_made;
    rvi_zone_info ctx;
};

namespace {

// kept_for when the statement has no kept facts or they are stale.
__attribute__((noinline)) rvi_req_kept* kept_again(rvi_stmt* stmt, const rvi_desc* apd, uint16_t n)
{
    rvi_req_kept* k = stmt->req_kept;
    if (k == nullptr) {
        void* m = ri_malloc(&rvi_mem_mgmt, sizeof(rvi_req_kept), __FILE__, __LINE__);
        if (m == nullptr)
            return nullptr;
        k = static_cast<rvi_req_kept*>(m);
        memset(static_cast<void*>(k), 0, sizeof *k);
        stmt->req_kept = k;
    }
    const rvi_con* con = stmt->con;
    const uint8_t fe = rvi_stmt_fe_mode(stmt) != 0 ? 1 : 0;
    if (n > k->plans_cap) {
        void* m = ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(n) * sizeof(param_plan), __FILE__, __LINE__);
        if (m == nullptr) {
            k->apd = nullptr;
            return nullptr;
        }
        if (k->plans != nullptr)
            ri_free(&rvi_mem_mgmt, k->plans);
        k->plans = static_cast<param_plan*>(m);
        k->plans_cap = n;
    }
    for (uint16_t i = 0; i < n; ++i)
        k->plans[i].made = false;
    k->info_set = false;
    k->apd = apd;
    k->apd_gen = apd->gen;
    k->ipd_gen = stmt->ipd.gen;
    k->fe_apd_gen = stmt->fe_apd.gen;
    k->fe_ipd_gen = stmt->fe_ipd.gen;
    k->bind_type = apd->bind_type;
    k->ind_bind_type = apd->ind_bind_type;
    k->settings_gen = stmt->settings_gen;
    k->client_code = con->cnvt.client_code;
    k->n = n;
    k->proto_level = con->proto_level;
    k->fe_mode = fe;
    return k;
}

// The statement's kept facts for a request over apd with n parameters, worked out again from
// scratch when stale; null when memory is short (the request then works them out for itself).
// Inline: every execution with parameters asks it.
inline rvi_req_kept* kept_for(rvi_stmt* stmt, const rvi_desc* apd, uint16_t n)
{
    rvi_req_kept* k = stmt->req_kept;
    const rvi_con* con = stmt->con;
    if (k != nullptr && k->apd == apd && k->apd_gen == apd->gen && k->ipd_gen == stmt->ipd.gen &&
        k->fe_apd_gen == stmt->fe_apd.gen && k->fe_ipd_gen == stmt->fe_ipd.gen && k->bind_type == apd->bind_type &&
        k->ind_bind_type == apd->ind_bind_type && k->settings_gen == stmt->settings_gen &&
        k->client_code == con->cnvt.client_code && k->n == n && k->proto_level == con->proto_level &&
        k->fe_mode == (rvi_stmt_fe_mode(stmt) != 0 ? 1 : 0))
        return k;
    return kept_again(stmt, apd, n);
}

// The parameter descriptions into the request: the kept ones, or worked out (and kept when
// they lie whole in the message's first chunk).  Kept ones go ahead of the rows into an empty
// row buffer cvt when one is given and they leave it the room of a value: the rows' move into
// the message then carries them too, one write instead of two.  70000 or a negative code.
int32_t write_param_info(rvi_stmt* stmt, msgbuf* buf, rvi_req_kept* k, cnvt_rowbuf* cvt = nullptr)
{
    if (k != nullptr && k->info_set) {
        const uint32_t len = k->info_len;
        if (cvt != nullptr && cvt->used == 0 && len <= cvt->cap - RVI_CNVT_ROWBUF_SLACK) {
            memcpy(cvt->data, k->info, len);
            cvt->used = len;
            cvt->row_start = len;
        } else if (len > 0) {
            msgbuf_write(buf, k->info, len);
        }
        return RVI_WARN_SUCCESS;
    }
    const uint32_t at = buf->total;
    const int32_t rc = rvi_fill_param_info_if_necessary(buf, stmt);
    if (rc < 0 || k == nullptr || buf->err != 0 || buf->cur != &buf->first || buf->total > MSGBUF_FIRST_CAP)
        return rc;
    const uint32_t len = buf->total - at;
    if (len > k->info_cap) {
        void* m = ri_malloc(&rvi_mem_mgmt, len, __FILE__, __LINE__);
        if (m == nullptr)
            return rc;
        if (k->info != nullptr)
            ri_free(&rvi_mem_mgmt, k->info);
        k->info = static_cast<uint8_t*>(m);
        k->info_cap = len;
    }
    if (len > 0)
        memcpy(k->info, buf->first_data + at, len);
    k->info_len = len;
    k->info_set = true;
    return rc;
}

// Restarts the message for the next part of a cut batch, keeping where and under which
// session it goes.
int32_t restart_part(rvi_stmt* stmt, msgbuf* buf)
{
    const int32_t target = buf->target;
    const int64_t stamp = buf->stamp;
    const uint8_t pinned = buf->pinned;
    rvi_set_req_exec_head(buf, stmt);
    buf->target = target;
    buf->stamp = stamp;
    buf->pinned = pinned;
    stmt->batch_info.count = 0;
    const rvi_desc* apd = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
    return write_param_info(stmt, buf, kept_for(stmt, apd, rvi_get_all_param_count(stmt)));
}

// A request's own conversion context, for a statement without kept facts (memory short): its
// area is filled only then, dropped with the call.  No member is cleared by the constructor: the
// usual request never uses it.
struct own_zone {
    alignas(rvi_zone_info) unsigned char area[sizeof(rvi_zone_info)];
    rvi_zone_info* ctx = nullptr;
    own_zone() {}
    own_zone(const own_zone&) = delete;
    own_zone& operator=(const own_zone&) = delete;
    ~own_zone()
    {
        if (ctx != nullptr)
            rvi_deinit_zone_info(ctx);
    }
    rvi_zone_info* fill(rvi_con* con)
    {
        ctx = reinterpret_cast<rvi_zone_info*>(area);
        rvi_init_zone_info(ctx, con);
        return ctx;
    }
};

// The plans of a request's parameters: the statement's kept ones, each made at its first use
// since they were found stale (looked at again after each part of a cut batch is sent, since
// the exchange runs other code).  Without kept facts
// (memory short) up to kStackPlans live here and more are taken from the heap, and without
// memory for them each cell makes its own plan.
constexpr uint16_t kStackPlans = 32;

class request_plans {
  public:
    request_plans(rvi_req_kept* kept, uint16_t n) : n_(n), kept_(kept != nullptr)
    {
        if (kept_) {
            take(kept);
            return;
        }
        if (n_ <= kStackPlans) {
            plans_ = stack_;
        } else {
            void* p = ri_malloc(&rvi_mem_mgmt, static_cast<uint64_t>(n_) * sizeof(param_plan), __FILE__, __LINE__);
            plans_ = heap_ = static_cast<param_plan*>(p);
        }
        for (uint16_t i = 0; plans_ != nullptr && i < n_; ++i)
            plans_[i].made = false;
    }
    ~request_plans()
    {
        if (heap_ != nullptr)
            ri_free(&rvi_mem_mgmt, heap_);
    }
    request_plans(const request_plans&) = delete;
    request_plans& operator=(const request_plans&) = delete;
    /* Parameter k's plan (1 .. n), made at its first use (in scratch when there is no room for
     * the plans); null when the parameter has no records. */
    const param_plan* get(rvi_stmt* stmt, uint16_t k, param_plan* scratch)
    {
        param_plan* p = plans_ != nullptr ? &plans_[k - 1] : scratch;
        if (plans_ == nullptr || !p->made)
            make(stmt, k, p);
        return p->missing ? nullptr : p;
    }
    /* After a part of a cut batch went: the kept facts looked at again (the exchange may have
     * prepared the statement again), else every plan made again. */
    void renew(rvi_stmt* stmt, const rvi_desc* apd)
    {
        if (kept_) {
            take(kept_for(stmt, apd, n_)); // none: each cell makes its own plan
            return;
        }
        for (uint16_t i = 0; plans_ != nullptr && i < n_; ++i)
            plans_[i].made = false;
    }

  private:
    void take(rvi_req_kept* kept)
    {
        plans_ = kept != nullptr ? kept->plans : nullptr;
    }
    static void make(rvi_stmt* stmt, uint16_t k, param_plan* p)
    {
        // Parameter k's records: the encrypted pair's when it is encrypted, with their own
        // binding layout; the row count and status arrays stay the current APD's.
        rvi_desc* k_ipd = nullptr;
        rvi_desc* k_apd = nullptr;
        uint16_t no = 0;
        rvi_stmt_param_recs(stmt, k, &k_ipd, &k_apd, &no);
        auto* ip = static_cast<ipd_rec*>(rvi_desc_find_rec(k_ipd, no));
        auto* ad = static_cast<ad_rec*>(rvi_desc_find_rec(k_apd, no));
        if (ad == nullptr || ip == nullptr || no > k_apd->count) {
            *p = param_plan{};
            p->missing = true;
        } else {
            plan_param(stmt, k_apd, ad, k_ipd, ip, p);
        }
        p->made = true;
    }
    uint16_t n_;
    bool kept_;
    param_plan* plans_ = nullptr;
    param_plan* heap_ = nullptr;
    param_plan stack_[kStackPlans]; // not cleared: each is marked before its first use
};

// The conversion of a value with its bytes (len of them) into its cell: fill_planned's last
// step.
int32_t convert_cell(rvi_stmt* stmt, msgbuf* buf, const param_plan& plan, rvi_zone_info* ctx, uint16_t param_no,
                     int64_t row, void* data, int64_t len, int32_t* status)
{
    cnvt_rowbuf* cvt = stmt->cvt_buf;
    const ipd_rec* ip = plan.ip;
    const dtype_info& dt = plan.dt;
    const bool fe = plan.fe;
    uint32_t room = 0;
    uint8_t* p = rvi_get_cnvt_rowbuf_inl(cvt, &room);
    if (room < 2)
        return fail_cell(stmt, param_no, row, RVI_ERR_ROW_TOO_LONG, status);
    // One byte beyond the largest cell is enough to learn that a value does not fit one.
    uint64_t cap = room - 2u;
    if (cap > RVI_CELL_MAX + 1u)
        cap = RVI_CELL_MAX + 1u;
    const int32_t saved_code = ctx->client_code;
    ctx->client_code = plan.code_page;
    uint64_t out_len = 0, chars = 0, bytes = 0;
    int32_t rc = rvi_c2d_road_run(&plan.road, data, len, p + 2, cap, &dt, ctx, &out_len, &chars, &bytes);
    // Refused where the cell limit, not the row buffer, bounded it: converted again with the
    // whole room, so that a value its column refuses keeps the column's answer (-70005) and
    // only a value that converts but passes a cell is too long for one.
    if ((rc == RVI_ERR_STRING_TRUNCATED || rc == RVI_ERR_BUFFER_NOT_ENOUGH) && room - 2u > cap) {
        rc = rvi_c2d_road_run(&plan.road, data, len, p + 2, room - 2u, &dt, ctx, &out_len, &chars, &bytes);
        if (rc >= 0)
            rc = RVI_ERR_ROW_TOO_LONG;
    }
    ctx->client_code = saved_code;
    // A value form (objects, BFILE text) larger than the cell writes nothing: never an empty
    // cell.
    if (rc == RVI_WARN_BUFFER_NOT_ENOUGH)
        rc = RVI_ERR_ROW_TOO_LONG;
    // A value that names a stored object of the statement's session (a BFILE's id) pins the
    // request to that session; one of the other server of a read/write pair was refused.
    const char* why = nullptr;
    if (__builtin_expect(ctx->named_gen != 0 || ctx->named_svr != RVI_ZONE_NO_SVR, 0)) {
        if (rc == RVI_ERR_HANDLE_STATUS)
            why = ctx->named_svr == MSGBUF_TARGET_STANDBY ? kStandbyFileText : kPrimaryFileText;
        const int32_t named = rc >= 0 ? rvi_req_take_named(buf, ctx) : 0;
        ctx->named_gen = 0;
        ctx->named_svr = RVI_ZONE_NO_SVR;
        if (named != 0)
            rc = named;
    }
    if (rc < 0)
        return fail_cell(stmt, param_no, row, rc, status, why);
    if (out_len > RVI_CELL_MAX)
        return fail_cell(stmt, param_no, row, RVI_ERR_ROW_TOO_LONG, status);
    if (fe && rc != RVI_WARN_EMPTY_STRING_CAST) {
        uint32_t enc_len = 0;
        const int32_t e = rvi_fenc_encrypt_in_place(stmt, static_cast<const rvi_fe_col_info*>(ip->fe_ref), p + 2,
                                                    static_cast<uint32_t>(out_len), room - 2u, &enc_len);
        if (e != RVI_WARN_SUCCESS)
            return fail_cell(stmt, param_no, row, e, status);
        out_len = enc_len;
    }
    if (rc != RVI_WARN_SUCCESS && rc != RVI_WARN_EMPTY_STRING_CAST)
        add_rec(stmt, rc, rvi_diag_row(row + 1), param_no);
    if (rc == RVI_WARN_EMPTY_STRING_CAST)
        commit_cell(cvt, RVI_CELL_NULL, 0);
    else
        commit_cell(cvt, static_cast<int16_t>(out_len), static_cast<uint32_t>(out_len));
    return RVI_CELL_DONE;
}

// One cell of row `row` of the parameter set along the parameter's plan, its value read from
// element row + row_off of the bound arrays at byte offset bind_off: rvi_fill_1row_param_ctx's
// answers.
int32_t fill_planned(rvi_stmt* stmt, msgbuf* buf, const param_plan& plan, rvi_zone_info* ctx, uint16_t param_no,
                     int64_t row, int64_t row_off, int64_t bind_off, int32_t* status)
{
    *status = 0;
    if (plan.output_only)
        return RVI_CELL_DONE;
    if (plan.pre != 0)
        return fail_cell(stmt, param_no, row, plan.pre, status);
    const dtype_info& dt = plan.dt;
    const bool fe = plan.fe;
    const int32_t code_page = plan.code_page;
    const int32_t ctype = plan.ctype;
    void* data = nullptr;
    int64_t len = 0;
    rvi_ad_cells_nth_row_by(&plan.cells, plan.data_step, plan.cell_step, row + row_off, bind_off, &data, &len);
    if (plan.copy_w != 0 && copy_cell(stmt->cvt_buf, plan.copy_w, data, len))
        return RVI_CELL_DONE;
    cnvt_rowbuf* cvt = stmt->cvt_buf;
    // A value with its bytes and length on a plain road passes none of the checks below: it
    // goes to its conversion.
    if (plan.plain && data != nullptr && len >= 0)
        return convert_cell(stmt, buf, plan, ctx, param_no, row, data, len, status);
    const bool at_exec = rvi_len_at_exec(len) != 0;
    if (data == nullptr && !at_exec) {
        const bool ok =
            rvi_ctype_is_fix_len(ctype) ? len == RVSQL_NULL_DATA : (len == RVSQL_NULL_DATA || len == 0);
        if (!ok)
            return fail_cell(stmt, param_no, row, RVI_ERR_DATA_BUFFER, status);
    }
    const bool utf16_text = ctype == 0 && code_page == PG_UTF16;
    if (utf16_text && len > 0 && (len & 1) != 0)
        --len; // whole 16-bit units only
    if (len == RVSQL_NTS)
        len = data == nullptr
                  ? 0
                  : static_cast<int64_t>(zv_mb_len(static_cast<const char*>(data), utf16_text ? 1 : 0));
    if (len == kDefaultParam)
        return fail_cell(stmt, param_no, row, RVI_ERR_DEFAULT_PARAMETER, status);
    if (at_exec) {
        if (rvi_create_stmt_dyn_info(stmt) != 0) {
            *status = RVI_ERR_OUT_OF_MEMORY; // recorded on the statement; ends the request
            return -1;
        }
        rvi_dyn_info* dyn = stmt->dyn;
        dyn->row = row;
        dyn->row_offset = row_off;
        dyn->param_no = param_no;
        rvi_desc* k_ipd = nullptr;
        rvi_desc* k_apd = nullptr;
        uint16_t rec_no = 0;
        rvi_stmt_param_recs(stmt, param_no, &k_ipd, &k_apd, &rec_no);
        (rvi_stmt_get_fe_flag(stmt, param_no) != 0 ? dyn->next_fe : dyn->next_plain) = rec_no;
        dyn->msg = buf;
        dyn->active = 1;
        dyn->await_param_data = 1;
        dyn->data_put = 0;
        dyn->null_put = 0;
        dyn->streamed = 0;
        dyn->failed = 0;
        return RVI_CELL_NEED_DATA;
    }
    // Only a value converted here can be encrypted: a NULL stays NULL, and a locator or a
    // statement handle has no cipher text.  An encrypted LOB's value is converted whole into
    // the cell and goes as one cipher text, never as a LOB stored ahead.
    if (fe && len != RVSQL_NULL_DATA && (ctype == RVI_CTYPE_LOB_LOCATOR || ctype == RVI_CTYPE_STMT_HANDLE))
        return fail_cell(stmt, param_no, row, RVI_ERR_FE_ENCRYPT, status);
    if (!fe && len > RVI_CELL_LOB_INROW_MIN && rvi_dtype_is_lob(dt.type)) {
        // A value this long goes to the server as a LOB of its own; the cell refers to it.  Only
        // the text's whole characters go (the binder cuts them as it sends).
        int16_t cell = 0;
        const int32_t saved_code = ctx->client_code;
        ctx->client_code = code_page;
        int32_t rc = rvi_bind_lob_inrow_to_out(stmt, buf, static_cast<int16_t>(ctype), &dt, data, len,
                                               param_no, row, ctx, &cell);
        ctx->client_code = saved_code;
        if (rc < 0) {
            // Recorded by the binder.
            rvi_diag_rec* last = rvi_get_diag_nth_rec(&stmt->diag, stmt->diag.count);
            *status = last != nullptr && stmt->diag.count > 0 ? last->code : RVI_ERR_NETWORK;
            // The rows sent ahead of the value failed: the execution ends there, and this row,
            // never sent, is not one of its failed rows.
            return rc == RVI_LOB_AHEAD_FAILED ? -1 : RVI_CELL_ROW_FAILED;
        }
        return RVI_CELL_DONE;
    }
    if (len == RVSQL_NULL_DATA) {
        commit_cell(cvt, RVI_CELL_NULL, 0);
        return RVI_CELL_DONE;
    }
    if (ctype == RVI_CTYPE_LOB_LOCATOR) {
        const char* why = nullptr;
        int32_t rc = locator_cell(stmt, buf, cvt, dt, data, &why);
        return rc == 0 ? RVI_CELL_DONE : fail_cell(stmt, param_no, row, rc, status, why);
    }
    if (ctype == RVI_CTYPE_STMT_HANDLE) {
        int32_t rc = stmt_handle_cell(stmt, cvt, dt, data);
        return rc == 0 ? RVI_CELL_DONE : fail_cell(stmt, param_no, row, rc, status);
    }

    return convert_cell(stmt, buf, plan, ctx, param_no, row, data, len, status);
}

// The rows of the parameter set (the current APD's array size, 0 meaning 1); false when the
// set is too large for the per-row list of a request.
bool param_set_rows(const rvi_stmt* stmt, int64_t* rows)
{
    const rvi_desc* apd = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
    if (apd->array_size > static_cast<uint64_t>(INT64_MAX) / sizeof(uint64_t))
        return false;
    *rows = apd->array_size == 0 ? 1 : static_cast<int64_t>(apd->array_size);
    return true;
}

} // namespace

namespace rvi::req_stmt_detail {
void set_cut_len(uint32_t len)
{
    g_cut_len.store(len != 0 ? len : MSGBUF_NEARLY_MAX, std::memory_order_relaxed);
}
void set_part_sender(int32_t (*send)(rvi_stmt* stmt, msgbuf* buf))
{
    g_send_part.store(send != nullptr ? send : default_send_part, std::memory_order_relaxed);
}
} // namespace rvi::req_stmt_detail

extern "C" {

rvi_ad_cells rvi_param_cells(const rvi_stmt* stmt, const ad_rec* ad, const ipd_rec* ip,
                             const dtype_info* in_dt, int32_t code_page)
{
    rvi_ad_cells c = rvi_ad_rec_cells(ad, code_page);
    if (c.ctype != RVI_CTYPE_DEFAULT)
        return c;
    // The C type the element is read in, when a value goes out of it ...
    int32_t in = -1;
    if (wire_dir(ip) != 1) {
        dtype_info dt{};
        uint8_t fe = 0;
        if (in_dt == nullptr && rvi_param_cell_type(stmt, ad, ip, &dt, &fe) == 0)
            in_dt = &dt;
        if (in_dt == nullptr)
            return c; // no cell goes out: each fails before its element is read
        in = rvi_dtype_ctype_mapping(in_dt->type, in_dt->scale);
    }
    // ... and the one it is written back as, when the answer fills it.
    int32_t out = -1;
    if (ip->bind_dir == RVI_PARAM_INPUT_OUTPUT || ip->bind_dir == RVI_PARAM_OUTPUT)
        out = rvi_d2c_default_ctype(&ip->id.dtype);
    int32_t ctype = in >= 0 ? in : out;
    if (in >= 0 && out >= 0 && rvi_ctype_fix_width(in) != rvi_ctype_fix_width(out))
        ctype = RVI_CTYPE_DEFAULT;
    if (ctype >= 0)
        c.elem_len = rvi_ad_elem_len(ctype, c.buf_len);
    return c;
}

void rvi_param_row_value(const rvi_stmt* stmt, const rvi_desc* apd, const ad_rec* ad, const ipd_rec* ip,
                         int32_t code_page, int64_t row, int64_t bind_off, void** data, int64_t* len)
{
    const rvi_ad_cells c = rvi_param_cells(stmt, ad, ip, nullptr, code_page);
    rvi_ad_cells_nth_row(&c, static_cast<int64_t>(apd->bind_type), static_cast<int64_t>(apd->ind_bind_type), row,
                         bind_off, data, len);
}

int32_t rvi_req_runs_on(const rvi_stmt* stmt)
{
    return stmt->prepared[MSGBUF_TARGET_STANDBY] != 0 && stmt->prepared[MSGBUF_TARGET_PRIMARY] == 0
               ? MSGBUF_TARGET_STANDBY
               : MSGBUF_TARGET_PRIMARY;
}

int32_t rvi_req_take_named(msgbuf* buf, rvi_zone_info* ctx)
{
    const int8_t svr = ctx->named_svr;
    ctx->named_svr = RVI_ZONE_NO_SVR;
    if (ctx->named_gen == 0)
        return 0;
    ctx->named_gen = 0;
    if (buf->stamp != 0 && buf->stamp != ctx->cur_gen)
        return RVI_ERR_SWITCHED;
    if (svr == RVI_ZONE_NO_SVR) {
        buf->stamp = ctx->cur_gen;
        buf->stamp_own = 0;
        return 0;
    }
    // The server too: the request is never re-sent to the other of a read/write pair, whose
    // ids name other files.
    if (buf->target != MSGBUF_TARGET_NONE && buf->target != svr)
        return RVI_ERR_HANDLE_STATUS;
    msgbuf_pin(buf, svr, ctx->cur_gen);
    return 0;
}

int32_t rvi_exec_for_put_data(rvi_stmt* stmt, msgbuf* msg)
{
    rvi_flush_rowbuf(stmt, msg);
    msgbuf_set_nrownum(msg, stmt->batch_info.count);
    int32_t rc = msgbuf_set_nlen(msg);
    if (rc != 0) {
        add_rec(stmt, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
        return -1;
    }
    if (msg->target == MSGBUF_TARGET_NONE)
        msg->target = MSGBUF_TARGET_PRIMARY;
    rc = g_send_part.load(std::memory_order_relaxed)(stmt, msg);
    rvi_param_rows_sent(stmt, rc);
    // The server ran those rows and dropped what it kept for them.
    stmt->svr_lob_made = 0;
    if (rc < 0)
        return rc;
    const int32_t again = restart_part(stmt, msg);
    if (again < 0) {
        add_rec(stmt, again, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
        return -1;
    }
    return rc;
}

int32_t rvi_fill_1row_param_low(rvi_stmt* stmt, msgbuf* buf, rvi_desc* apd, ad_rec* ad, rvi_desc* ipd,
                                ipd_rec* ip, uint16_t param_no, int64_t row, int64_t bind_off, int32_t* status)
{
    *status = 0;
    // What the request's own loop sees to before each cell: a row buffer with room for one
    // more value (complete rows moved into the message to make it).
    int32_t rc = rvi_alloc_cnvt_rowbuf(stmt);
    if (rc == RVI_WARN_SUCCESS)
        rc = make_room(stmt, buf, stmt->cvt_buf, RVI_CNVT_ROWBUF_SLACK);
    if (rc != RVI_WARN_SUCCESS) {
        add_rec(stmt, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
        return -1;
    }
    rvi::zone_guard guard(stmt->con);
    return rvi_fill_1row_param_ctx(stmt, buf, apd, ad, ipd, ip, &guard.ctx, param_no, row, bind_off, status);
}

int32_t rvi_fill_1row_param_ctx(rvi_stmt* stmt, msgbuf* buf, rvi_desc* apd, ad_rec* ad, rvi_desc* ipd,
                                ipd_rec* ip, rvi_zone_info* ctx, uint16_t param_no, int64_t row,
                                int64_t bind_off, int32_t* status)
{
    param_plan plan;
    plan_param(stmt, apd, ad, ipd, ip, &plan);
    ctx->cur_gen = stmt->id_gen; // the session the request names the statement of
    ctx->run_svr = static_cast<int8_t>(rvi_req_runs_on(stmt));
    return fill_planned(stmt, buf, plan, ctx, param_no, row, 0, bind_off, status);
}

int32_t rvi_req_exec(rvi_stmt* stmt, msgbuf* buf, int64_t row_off)
{
    rvi_con* con = stmt->con;
    rvi_desc* apd = stmt->cur_apd != nullptr ? stmt->cur_apd : &stmt->apd;
    rvi_desc* ipd = &stmt->ipd;
    const uint16_t n = rvi_get_all_param_count(stmt);
    int64_t rows = 0;
    if (!param_set_rows(stmt, &rows)) {
        add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
        return -1;
    }
    rvi_batch_info* bi = &stmt->batch_info;
    rvi_dyn_info* dyn = stmt->dyn;
    rvi_req_kept* kept = n != 0 ? kept_for(stmt, apd, n) : nullptr;

    int64_t row = 0;
    uint16_t first_param = 1;
    if (dyn != nullptr && dyn->active != 0 && dyn->msg == buf) {
        // Back after a value supplied at execution: the parameter at the resume point went
        // by put data, building goes on with the one after it.
        row = dyn->row;
        first_param = static_cast<uint16_t>(dyn->param_no + 1);
        row_off = dyn->row_offset;
        dyn->active = 0;
    } else {
        rvi_reset_batch_info_inl(bi);
        stmt->exec_row_off = row_off;
        if (n != 0) {
            // A set of one row, the usual execution, has its entry in the record.
            bi->rows = rows == 1 ? &bi->one_row
                                 : static_cast<uint64_t*>(ri_malloc(
                                       &rvi_mem_mgmt, static_cast<uint64_t>(rows) * sizeof(uint64_t), __FILE__, __LINE__));
            if (bi->rows == nullptr) {
                add_rec(stmt, RVI_ERR_OUT_OF_MEMORY, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
                return -1;
            }
        }
        rvi_set_req_exec_head(buf, stmt);
        if (n == 0)
            return 0;
        // The row buffer, empty: without memory for one, the rows below report it.
        if (stmt->cvt_buf == nullptr)
            (void)rvi_alloc_cnvt_rowbuf(stmt);
        cnvt_rowbuf* cvt = stmt->cvt_buf;
        if (cvt != nullptr) {
            cvt->used = 0;
            cvt->row_start = 0;
        }
        int32_t rc = write_param_info(stmt, buf, kept, cvt);
        if (rc < 0) {
            add_rec(stmt, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
            return -1;
        }
    }

    // The request's context, made when the first cell that converts needs it (a row of plain
    // numbers, the copies below, needs none): the kept one brought up to date with the
    // session, else one for this request alone.
    rvi_zone_info* ctx = nullptr;
    own_zone own;
    auto need_ctx = [&]() {
        if (kept != nullptr) {
            if (kept->ctx_made)
                rvi_renew_zone_info(&kept->ctx, con);
            else
                rvi_init_zone_info(&kept->ctx, con);
            kept->ctx_made = true;
            ctx = &kept->ctx;
        } else {
            ctx = own.fill(con);
        }
        ctx->cur_gen = stmt->id_gen; // the session the request names the statement of
        ctx->run_svr = static_cast<int8_t>(rvi_req_runs_on(stmt));
    };
    request_plans plans(kept, n);
    param_plan scratch;
    bool skipped = false;
    for (; row < rows; ++row, first_param = 1) {
        if (first_param == 1 && apd->array_status != nullptr && apd->array_status[row] == RVI_ROW_IGNORE) {
            if (ipd->array_status != nullptr)
                ipd->array_status[row] = RVSQL_PARAM_UNUSED;
            if (apd->param_rows != nullptr)
                apd->param_rows[row] = 0;
            continue;
        }
        int32_t rc = RVI_WARN_SUCCESS;
        if (__builtin_expect(stmt->cvt_buf == nullptr, 0) && (rc = rvi_alloc_cnvt_rowbuf(stmt)) != RVI_WARN_SUCCESS) {
            add_rec(stmt, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
            msgbuf_set_nrownum(buf, bi->count);
            return -1;
        }
        cnvt_rowbuf* cvt = stmt->cvt_buf;
        bool row_failed = false;
        for (uint16_t k = first_param; k <= n; ++k) {
            const param_plan* plan = plans.get(stmt, k, &scratch);
            const int64_t bind_off = plan != nullptr ? rvi_desc_bind_off(plan->apd) : 0;
            void* data = nullptr;
            int64_t len = -1;
            if (plan != nullptr && plan->plain) {
                // A plain number goes as its copy, without the general road below; another
                // value of a plain road with its bytes and length straight to its conversion.
                // The first row of the arrays, the one of every one-row execution, needs no step.
                const int64_t r = row + row_off;
                if (r == 0)
                    rvi_ad_cells_nth_row_by(&plan->cells, 0, 0, 0, bind_off, &data, &len);
                else
                    rvi_ad_cells_nth_row_by(&plan->cells, plan->data_step, plan->cell_step, r, bind_off, &data, &len);
                if (plan->copy_w != 0 && copy_cell(cvt, plan->copy_w, data, len))
                    continue;
            }
            if (__builtin_expect(cvt->cap - cvt->used < RVI_CNVT_ROWBUF_SLACK, 0)) {
                rc = make_room(stmt, buf, cvt, RVI_CNVT_ROWBUF_SLACK);
                if (rc != RVI_WARN_SUCCESS) {
                    add_rec(stmt, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
                    msgbuf_set_nrownum(buf, bi->count);
                    return -1;
                }
            }
            if (ctx == nullptr)
                need_ctx();
            int32_t status = 0;
            if (plan == nullptr)
                rc = fail_cell(stmt, k, row, RVI_ERR_PARAMETER_COUNT, &status);
            else if (plan->plain && data != nullptr && len >= 0)
                rc = convert_cell(stmt, buf, *plan, ctx, k, row, data, len, &status);
            else
                rc = fill_planned(stmt, buf, *plan, ctx, k, row, row_off, bind_off, &status);
            if (rc == RVI_CELL_NEED_DATA) {
                msgbuf_set_nrownum(buf, bi->count);
                return RVSQL_NEED_DATA;
            }
            if (rc == RVI_CELL_DONE)
                continue;
            if (rc < 0) {
                msgbuf_set_nrownum(buf, bi->count);
                return -1;
            }
            if (stmt->svr_lob_made != 0) {
                // The pieces sent for this row must not be bound to a later one.
                (void)rvi_clear_svr_blob(stmt, buf->target, buf->stamp);
                stmt->svr_lob_made = 0;
            }
            rvi_reset_cnvt_buf_used_bytes_inl(cvt);
            rvi_param_row_done(stmt, row, RVSQL_PARAM_ERROR);
            if (stmt->exec_opt_byte == 0) {
                msgbuf_set_nrownum(buf, bi->count);
                return -1;
            }
            skipped = true;
            row_failed = true;
            break;
        }
        if (row_failed)
            continue;
        rvi_set_cnvt_rowbuf_row_off_inl(cvt);
        // Its status waits for the answer to the message that carries it.
        if (bi->rows != nullptr)
            bi->rows[bi->count] = static_cast<uint64_t>(row);
        ++bi->count;
        if (stmt->svr_lob_made == 0 && row + 1 < rows && batch_passed_cut(buf, cvt)) {
            rvi_flush_rowbuf(stmt, buf);
            msgbuf_set_nrownum(buf, bi->count);
            rc = msgbuf_set_nlen(buf);
            if (rc != 0) {
                add_rec(stmt, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
                return -1;
            }
            rc = g_send_part.load(std::memory_order_relaxed)(stmt, buf);
            rvi_param_rows_sent(stmt, rc);
            if (rc < 0)
                return rc;
            rc = restart_part(stmt, buf);
            if (rc < 0) {
                add_rec(stmt, rc, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL);
                return -1;
            }
            plans.renew(stmt, apd);
        }
    }
    msgbuf_set_nrownum(buf, bi->count);
    return skipped ? 1 : 0;
}

void rvi_param_rows_start(rvi_stmt* stmt)
{
    rvi_desc* ipd = &stmt->ipd;
    int64_t rows = 0;
    // Without either array there is nothing to set (the usual execution): asked first.
    if ((ipd->rows_processed == nullptr && ipd->array_status == nullptr) || rvi_get_all_param_count(stmt) == 0 ||
        !param_set_rows(stmt, &rows))
        return;
    if (ipd->rows_processed != nullptr)
        *ipd->rows_processed = 0;
    if (ipd->array_status != nullptr)
        for (int64_t i = 0; i < rows; ++i)
            ipd->array_status[i] = RVSQL_PARAM_UNUSED;
}

void rvi_param_row_done(rvi_stmt* stmt, int64_t row, uint16_t status)
{
    rvi_desc* ipd = &stmt->ipd;
    if (ipd->array_status != nullptr)
        ipd->array_status[row] = status;
    if (ipd->rows_processed != nullptr)
        ++*ipd->rows_processed;
}

void rvi_param_row_failed(rvi_stmt* stmt, int64_t row)
{
    rvi_desc* ipd = &stmt->ipd;
    if (ipd->array_status != nullptr && stmt->batch_info.batch_rows == 0)
        ipd->array_status[row] = RVSQL_PARAM_ERROR;
}

void rvi_param_rows_sent(rvi_stmt* stmt, int32_t rc)
{
    const rvi_batch_info* bi = &stmt->batch_info;
    rvi_desc* ipd = &stmt->ipd;
    if (bi->count <= 0)
        return;
    if (ipd->rows_processed != nullptr)
        *ipd->rows_processed += static_cast<uint64_t>(bi->count);
    uint16_t* status = ipd->array_status;
    if (status == nullptr || bi->batch_rows != 0 || bi->rows == nullptr)
        return;
    for (int64_t i = 0; i < bi->count; ++i) {
        uint16_t& st = status[bi->rows[i]];
        // Until now the row read RVSQL_PARAM_UNUSED, or RVSQL_PARAM_ERROR when the answer named it.
        if (rc < 0)
            st = RVSQL_PARAM_ERROR;
        else if (st != RVSQL_PARAM_ERROR)
            st = RVSQL_PARAM_SUCCESS;
    }
}

void rvi_free_req_kept(rvi_stmt* stmt)
{
    rvi_req_kept* k = stmt->req_kept;
    if (k == nullptr)
        return;
    if (k->ctx_made)
        rvi_deinit_zone_info(&k->ctx);
    if (k->plans != nullptr)
        ri_free(&rvi_mem_mgmt, k->plans);
    if (k->info != nullptr)
        ri_free(&rvi_mem_mgmt, k->info);
    ri_free(&rvi_mem_mgmt, k);
    stmt->req_kept = nullptr;
}

int32_t rvi_req_exec_final(rvi_stmt* stmt, msgbuf* buf)
{
    // The rows' count first: a request that carries rows, the usual one, needs no parameter count.
    if (stmt->batch_info.count == 0 && rvi_get_all_param_count(stmt) != 0)
        return 1;
    if (stmt->cvt_buf != nullptr)
        rvi_flush_rowbuf(stmt, buf);
    msgbuf_set_nrownum(buf, stmt->batch_info.count);
    return msgbuf_set_nlen(buf);
}

} // extern "C"
