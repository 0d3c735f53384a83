// Statement attributes: one row per identifier for setting and one for reading.  Most values
// live in the statement or in its current descriptors; the cursor settings move together and
// the application descriptors can be replaced by explicit ones.

#include "stmt/stmt_attr.h"

#include "rvi.h"
#include "rvi/rvi_attr.h"
#include "rvi/rvi_con.h"
#include "stmt/cursor.h"
#include "stmt/dae.h"
#include "stmt/desc.h"
#include "stmt/stmt.h"

#include <stdint.h>

namespace {

constexpr int64_t kTimeoutMax = INT32_MAX;
constexpr int64_t kFetchKibMin = 32;
constexpr int64_t kFetchKibMax = 65536;

constexpr int64_t kForwardOnly = 0;
constexpr int64_t kKeyset = 1;
constexpr int64_t kDynamic = 2;
constexpr int64_t kStatic = 3;
constexpr int64_t kReadOnly = 1;    // concurrency
constexpr int64_t kRowVersion = 3;  // concurrency
constexpr int64_t kInsensitive = 1; // sensitivity
constexpr int64_t kSensitive = 2;   // sensitivity

constexpr int32_t kBad = RVI_ERR_ATTRIBUTE_VALUE;  // -70053
constexpr int32_t kParm = RVI_ERR_PARAMETER_VALUE; // -70023

int32_t warn(rvi_stmt* stmt)
{
    return rvi_stmt_fail(stmt, RVI_WARN_OPTION_VALUE_CHANGED);
}

bool result_open(const rvi_stmt* stmt)
{
    return stmt->cursor_open != 0;
}

// ---- rules of a value ----

using rvi::attr::any;
using rvi::attr::in;
using rvi::attr::narrow_code_page; // the statement's text is narrow text, as the connection's
using rvi::attr::Valid;

// A count of rows or parameter sets.  A count of 0 or below would size the arrays that a
// block fetch or a parameter batch walks: refused.
bool positive(int64_t v)
{
    return v > 0;
}

// ---- the cursor settings, which move together ----

// Like the cursor type and concurrency they move, these are not changed under an open result.
int32_t set_sensitivity(rvi_stmt* stmt, int64_t v)
{
    if (result_open(stmt))
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_STATUS);
    stmt->cursor_sensitivity = v;
    stmt->concurrency = v == kInsensitive ? kReadOnly : kRowVersion;
    stmt->cursor_type = kStatic;
    stmt->cursor_scrollable = 1;
    return RVSQL_SUCCESS;
}

int32_t set_scrollable(rvi_stmt* stmt, int64_t v)
{
    if (result_open(stmt))
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_STATUS);
    stmt->cursor_scrollable = v;
    stmt->cursor_type = v != 0 ? kStatic : kForwardOnly;
    return RVSQL_SUCCESS;
}

// Keyset and dynamic cursors keep the sensitivity they have under read-only concurrency.
int32_t set_cursor_type(rvi_stmt* stmt, int64_t v)
{
    if (result_open(stmt))
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_STATUS);
    const bool read_only = stmt->concurrency == kReadOnly;
    stmt->cursor_type = v;
    stmt->cursor_scrollable = v == kForwardOnly ? 0 : 1;
    if (v == kStatic)
        stmt->cursor_sensitivity = read_only ? kInsensitive : 0;
    else if (v == kKeyset && !read_only)
        stmt->cursor_sensitivity = 0;
    else if (v == kDynamic && !read_only)
        stmt->cursor_sensitivity = kSensitive;
    return RVSQL_SUCCESS;
}

int32_t set_concurrency(rvi_stmt* stmt, int64_t v)
{
    if (result_open(stmt))
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_STATUS);
    stmt->concurrency = v;
    stmt->cursor_sensitivity = v == kReadOnly ? kInsensitive : 0;
    return RVSQL_SUCCESS;
}

// ---- other rows that do more than store ----

int32_t set_query_timeout(rvi_stmt* stmt, int64_t v)
{
    const auto u = static_cast<uint64_t>(v);
    if (u > static_cast<uint64_t>(kTimeoutMax)) {
        stmt->query_timeout = kTimeoutMax;
        return warn(stmt);
    }
    stmt->query_timeout = v;
    return RVSQL_SUCCESS;
}

// The fetch budget in KiB: 32 to 65,536 on a session that has a default, none (0) on one
// that has not.
int32_t set_fetch_kib(rvi_stmt* stmt, int64_t v)
{
    if (stmt->con->stmt_msg_rows == 0) {
        stmt->fetch_rows = 0;
        return warn(stmt);
    }
    if (v < kFetchKibMin || v > kFetchKibMax) {
        stmt->fetch_rows = static_cast<int32_t>(v < kFetchKibMin ? kFetchKibMin : kFetchKibMax);
        return warn(stmt);
    }
    stmt->fetch_rows = static_cast<int32_t>(v);
    return RVSQL_SUCCESS;
}

// 0 is no limit, as is a count a signed 64-bit row number cannot reach (an unsigned count
// passed through as a negative value): it reads back as 0, so the caller is told.
int32_t set_max_rows(rvi_stmt* stmt, int64_t v)
{
    stmt->max_rows = v <= 0 ? INT64_MAX : v;
    return v < 0 ? warn(stmt) : RVSQL_SUCCESS;
}

// A value the execute header carries in 32 bits: one of either reading of 32 bits, signed or
// unsigned; a wider one would go out cut to another value.
bool word32(int64_t v)
{
    return v >= INT32_MIN && v <= static_cast<int64_t>(UINT32_MAX);
}

int32_t set_use_bookmarks(rvi_stmt* stmt, int64_t v)
{
    if (result_open(stmt))
        return rvi_stmt_fail(stmt, RVI_ERR_CURSOR_STATUS);
    stmt->use_bookmarks = v;
    return RVSQL_SUCCESS;
}

// An explicit descriptor as the statement's row (as_ard 1) or parameter descriptor.  Null or
// the statement's own descriptor puts its own back.  The statement is listed among the
// descriptor's users in that role, so that freeing either side leaves the other consistent.
int32_t set_app_desc(rvi_stmt* stmt, rpointer value, int32_t as_ard)
{
    rvi_desc** slot = as_ard != 0 ? &stmt->cur_ard : &stmt->cur_apd;
    rvi_desc* own = as_ard != 0 ? &stmt->ard : &stmt->apd;
    auto* d = static_cast<rvi_desc*>(value);
    if (d != nullptr && d != own &&
        (hhead_magic_valid(d, RVSQL_HANDLE_DESC) == 0 || d->kind != RVI_DESC_EXPLICIT))
        return rvi_stmt_fail(stmt, RVI_ERR_ATTRIBUTE_VALUE);
    if (d == nullptr)
        d = own;
    rvi_desc* cur = *slot;
    if (d == cur)
        return RVSQL_SUCCESS;
    if (cur != own)
        rvi_desc_detach_stmt(cur, stmt, as_ard);
    *slot = d;
    if (d != own)
        rvi_desc_attach_stmt(d, stmt, as_ard);
    return RVSQL_SUCCESS;
}

// ---- the setting table ----

struct SetRow {
    int32_t id;
    Valid valid; // null: the row's set takes the value unchecked (pointers)
    int32_t err;
    int32_t (*set)(rvi_stmt* stmt, int64_t v, rpointer p);
};

template <class T> T* ptr(rpointer p)
{
    return static_cast<T*>(p);
}

#define ROW(id, valid, err, body) {id, valid, err, +[](rvi_stmt* s, int64_t v, rpointer p) -> int32_t { (void)v; (void)p; body return RVSQL_SUCCESS; }}
#define ACT(id, valid, err, fn) {id, valid, err, +[](rvi_stmt* s, int64_t v, rpointer) -> int32_t { return fn(s, v); }}

const SetRow kSet[] = {
    // The parameter operation array comes first: it is set before every parameter batch.
    ROW(19, nullptr, 0, s->cur_apd->array_status = ptr<uint16_t>(p);),
    ACT(-2, (in<0, 2>), kBad, set_sensitivity),
    ACT(-1, (in<0, 1>), kBad, set_scrollable),
    ACT(0, any, 0, set_query_timeout),
    ACT(1, any, 0, set_max_rows),
    {2, any, 0, +[](rvi_stmt* s, int64_t, rpointer) -> int32_t { s->noscan = 0; return warn(s); }},
    ROW(3, any, 0, s->max_length = v;),
    ROW(5, any, 0, s->cur_ard->bind_type = static_cast<uint64_t>(v);),
    ACT(6, (in<0, 3>), kBad, set_cursor_type),
    ACT(7, (in<1, 4>), kBad, set_concurrency),
    ROW(9, positive, kBad, s->cur_ard->array_size = static_cast<uint64_t>(v);),
    {11, in<0, 1>, kBad, +[](rvi_stmt* s, int64_t v, rpointer) -> int32_t { return v == 0 ? warn(s) : RVSQL_SUCCESS; }},
    ACT(12, (in<0, 2>), kParm, set_use_bookmarks),
    ROW(15, (in<0, 1>), kBad, s->enable_auto_ipd = v;),
    ROW(16, nullptr, 0, s->fetch_bookmark_ptr = p;),
    ROW(17, nullptr, 0, s->cur_apd->bind_offset = ptr<int64_t>(p);),
    ROW(18, any, 0, s->cur_apd->bind_type = static_cast<uint64_t>(v);),
    ROW(20, nullptr, 0, s->ipd.array_status = ptr<uint16_t>(p);),
    ROW(21, nullptr, 0, s->ipd.rows_processed = ptr<uint64_t>(p);),
    ROW(22, positive, kBad, s->cur_apd->array_size = static_cast<uint64_t>(v);),
    ROW(23, nullptr, 0, s->cur_ard->bind_offset = ptr<int64_t>(p);),
    ROW(24, nullptr, 0, s->cur_ard->array_status = ptr<uint16_t>(p);),
    ROW(25, nullptr, 0, s->ird.array_status = ptr<uint16_t>(p);),
    ROW(26, nullptr, 0, s->ird.rows_processed = ptr<uint64_t>(p);),
    ROW(27, positive, kBad, s->cur_ard->array_size = static_cast<uint64_t>(v);),
    {10010, nullptr, 0, +[](rvi_stmt* s, int64_t, rpointer p) -> int32_t { return set_app_desc(s, p, 1); }},
    {10011, nullptr, 0, +[](rvi_stmt* s, int64_t, rpointer p) -> int32_t { return set_app_desc(s, p, 0); }},
    ROW(10014, (in<0, 1>), kBad, s->metadata_id = static_cast<uint8_t>(v);),
    ROW(12427, (in<0, 1>), kParm, s->quote_replace = static_cast<uint8_t>(v);),
    ROW(20000, narrow_code_page, kParm, s->code_page = static_cast<int32_t>(v);),
    ROW(20001, (in<0, 1>), kBad, s->exec_opt_byte = static_cast<uint8_t>(v);),
    ROW(20002, word32, kParm, s->exec_opt_word = static_cast<uintptr_t>(v);),
    ROW(20003, any, 0, s->cur_ard->vendor_word = static_cast<uintptr_t>(v);),
    ROW(20004, any, 0, s->cur_apd->vendor_word = static_cast<uintptr_t>(v);),
    ACT(20005, any, 0, set_fetch_kib),
    ROW(20006, nullptr, 0, s->cur_apd->param_rows = ptr<uint64_t>(p);),
};

#undef ROW
#undef ACT

bool not_built(int32_t id)
{
    return id == 4 || id == 8 || id == 10;
}

bool read_only(int32_t id)
{
    return id == 14 || id == 10012 || id == 10013;
}

// ---- the reading table ----

struct GetRow {
    int32_t id;
    int32_t width;
    int64_t (*get)(const rvi_stmt* stmt);
};

int64_t addr(const void* p)
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}

#define G(id, w, expr) {id, w, +[](const rvi_stmt* s) -> int64_t { return expr; }}

const GetRow kGet[] = {
    G(-2, 8, s->cursor_sensitivity),
    G(-1, 8, s->cursor_scrollable),
    G(0, 8, s->query_timeout),
    G(1, 8, s->max_rows == INT64_MAX ? 0 : s->max_rows),
    G(2, 8, s->noscan),
    G(3, 8, s->max_length),
    G(5, 8, static_cast<int64_t>(s->cur_ard->bind_type)),
    G(6, 8, s->cursor_type),
    G(7, 8, s->concurrency),
    G(9, 8, static_cast<int64_t>(s->cur_ard->array_size)),
    G(11, 8, s->retrieve_data),
    G(12, 8, s->use_bookmarks),
    G(15, 8, s->enable_auto_ipd),
    G(16, 8, addr(s->fetch_bookmark_ptr)),
    G(17, 8, addr(s->cur_apd->bind_offset)),
    G(18, 8, static_cast<int64_t>(s->cur_apd->bind_type)),
    G(19, 8, addr(s->cur_apd->array_status)),
    G(20, 8, addr(s->ipd.array_status)),
    G(21, 8, addr(s->ipd.rows_processed)),
    G(22, 8, static_cast<int64_t>(s->cur_apd->array_size)),
    G(23, 8, addr(s->cur_ard->bind_offset)),
    G(24, 8, addr(s->cur_ard->array_status)),
    G(25, 8, addr(s->ird.array_status)),
    G(26, 8, addr(s->ird.rows_processed)),
    G(27, 8, static_cast<int64_t>(s->cur_ard->array_size)),
    G(10010, 8, addr(s->cur_ard)),
    G(10011, 8, addr(s->cur_apd)),
    G(10012, 8, addr(&s->ird)),
    G(10013, 8, addr(&s->ipd)),
    G(10014, 8, s->metadata_id),
    G(12427, 4, s->quote_replace),
    G(20000, 4, s->code_page),
    G(20001, 4, s->exec_opt_byte),
    G(20002, 8, static_cast<int64_t>(s->exec_opt_word)),
    G(20003, 8, static_cast<int64_t>(s->cur_ard->vendor_word)),
    G(20004, 8, static_cast<int64_t>(s->cur_apd->vendor_word)),
    G(20005, 4, s->fetch_rows),
    G(20006, 8, addr(s->cur_apd->param_rows)),
};

#undef G

// The row number: the current row from 1, while a result is open and a row is current.
int32_t get_row_number(rvi_stmt* stmt, int64_t* v)
{
    const cursor* cur = stmt->cursor;
    if (!result_open(stmt) || rvi_get_cursor_valid(cur) == 0)
        return RVI_ERR_CURSOR_STATUS;
    const int64_t pos = rvi_get_cursor_pos(cur);
    if (pos < 0)
        return RVI_ERR_CURSOR_STATUS;
    *v = pos + 1;
    return 0;
}

template <class Row, size_t N> const Row* find(const Row (&rows)[N], int32_t id)
{
    for (const Row& r : rows)
        if (r.id == id)
            return &r;
    return nullptr;
}

} // namespace

extern "C" {

int32_t rvi_set_stmt_attr_inner(rhstmt handle, srint4 attr, rpointer value, srint4 len)
{
    (void)len;
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    const SetRow* r = find(kSet, attr);
    if (r == nullptr) {
        if (not_built(attr))
            return rvi_stmt_fail(stmt, RVI_ERR_NOT_IMPLEMENTED);
        return rvi_stmt_fail(stmt, read_only(attr) ? RVI_ERR_ATTRIBUTE_READONLY : RVI_ERR_ATTRIBUTE);
    }
    if (const int32_t refused = rvi_stmt_call_refused(stmt, RVI_DAE_SET_STMT_ATTR, attr))
        return refused;
    const auto v = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
    if (r->valid != nullptr && !r->valid(v))
        return rvi_stmt_fail(stmt, r->err);
    const int32_t rc = r->set(stmt, v, value);
    if (rc >= 0)
        rvi_stmt_settings_changed(stmt);
    return rc;
}

int32_t rvi_get_stmt_attr_inner(rhstmt handle, srint4 attr, rpointer value, srint4 buf_len, srint4* len)
{
    (void)buf_len;
    rvi_stmt* stmt = rvi_stmt_live(handle);
    if (stmt == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&stmt->diag);
    int64_t v = 0;
    int32_t width = 8;
    if (attr == 14) {
        if (const int32_t code = get_row_number(stmt, &v); code != 0)
            return rvi_stmt_fail(stmt, code);
    } else if (const GetRow* r = find(kGet, attr)) {
        v = r->get(stmt);
        width = r->width;
    } else {
        return rvi_stmt_fail(stmt, not_built(attr) ? RVI_ERR_NOT_IMPLEMENTED : RVI_ERR_ATTRIBUTE);
    }
    const int32_t rc = rvi_attr_out_num(value, v, width, len);
    return rc == 0 ? RVSQL_SUCCESS : rvi_stmt_fail(stmt, rc);
}

} // extern "C"
