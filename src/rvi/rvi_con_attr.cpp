// Connection attributes: one row per identifier for setting and one for reading, each with
// its rule, its place in the connection and, for the few that act on the session, the action.

#include "rvi/rvi_con_attr.h"

#include "rvi/rvi_attr.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_req_login.h"
#include "rvi/rvi_stmt_hooks.h"
#include "rvi/rvi_tran.h"
#include "rvi/rvi_tran_state.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr int64_t kTimeoutMax = INT32_MAX;
constexpr uint32_t kDeadCheckVersion = 0x070105C7u; // servers below it have no liveness request

int32_t fail(rvi_con* con, int32_t code)
{
    rvi_con_add_rec(con, code, nullptr);
    return code > 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_ERROR;
}

rvi_key_info& key(rvi_con* con)
{
    return con->svr->key;
}

// ---- rules of a number ----

using rvi::attr::any;
using rvi::attr::in;
using rvi::attr::narrow_code_page;
using rvi::attr::Valid;

bool rw_mode(int64_t v)
{
    return v == 0 || v == 1 || v == 4;
}

bool isolation_level(int64_t v)
{
    return v == 0 || v == 1 || v == 3;
}

// ---- actions of the rows that do more than store ----

// A value of the session's key information set while logged in, written once no server switch
// runs: a redirect's login of another thread's call reads it for its request (and rewrites the
// key information in place).
void store_in_session(rvi_con* con, int32_t* field, int32_t v)
{
    rvi::msg::ChanHold hold(con);
    *field = v;
}

bool has_code(rvi_diag* d, int32_t code)
{
    for (int32_t i = 1; i <= d->count; ++i)
        if (const rvi_diag_rec* r = rvi_get_diag_nth_rec(d, i); r != nullptr && r->code == code)
            return true;
    return false;
}

// Autocommit off: no transaction is open from here on (turned off again, what is open stays
// open).  On while logged in: what is open is committed first.  A commit that fails (a lost
// transaction's, which rolls it back instead; one whose answer never came; one the server
// refused) fails the call with its records and -70022, and autocommit stays off: an
// application that tests for failure must not read its work as committed, and work a refused
// commit left open is the application's to end, never to be committed with the next statement.
int32_t set_autocommit(rvi_con* con, int64_t value)
{
    if (rvi_tran_in_branch(con) != 0)
        return fail(con, RVI_ERR_XA_AUTOCOMMIT);
    if (value == 0) {
        rvi_tran_set_autocommit(con, 0);
        return RVSQL_SUCCESS;
    }
    if (rvi_msg_logged_in(con) != 0 && rvi_tran_nothing_to_end(con) == 0) {
        const int32_t c = rvi_commit_inner(con);
        if (c != RVSQL_SUCCESS && c != RVSQL_SUCCESS_WITH_INFO) {
            if (!has_code(&con->diag, RVI_ERR_TRANSACTION_UNKNOWN))
                rvi_con_add_rec(con, RVI_ERR_TRANSACTION_UNKNOWN, nullptr);
            return RVSQL_ERROR;
        }
    }
    rvi_tran_set_autocommit(con, 1);
    return RVSQL_SUCCESS;
}

// Access mode: before login it goes with the login request; on a session the server is told
// with a statement of the library's own, and the mode is kept only when the server took it.
int32_t set_access_mode(rvi_con* con, int64_t value)
{
    if (rvi_msg_logged_in(con) == 0) {
        key(con).access_mode = static_cast<int32_t>(value);
        return RVSQL_SUCCESS;
    }
    char sql[48];
    snprintf(sql, sizeof sql, "SP_SET_SESSION_READONLY(%d)", static_cast<int>(value));
    int32_t rc = rvi_stmt_hooks_get()->run_session_sql(con, sql);
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO)
        store_in_session(con, &key(con).access_mode, static_cast<int32_t>(value));
    return rc;
}

// Isolation: before login it goes with the login request; on a session it is changed with
// CMD_SESS_ISO and kept only when the server took it.
int32_t set_isolation(rvi_con* con, int64_t value)
{
    const auto level = static_cast<int32_t>(value);
    if (rvi_msg_logged_in(con) == 0) {
        key(con).isolation = level;
        return RVSQL_SUCCESS;
    }
    int32_t rc = rvi_set_con_iso(con, level);
    if (rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) {
        store_in_session(con, &key(con).isolation, level);
        return rc;
    }
    return RVSQL_ERROR;
}

// The client code page of the connection and of every statement on it; once the server's
// code page is known the conversion modes follow.
int32_t set_client_code(rvi_con* con, int64_t value)
{
    con->cnvt.client_code = static_cast<int32_t>(value);
    if (con->cnvt.svr_code != 0) {
        con->cnvt.to_svr = rvi_need_cnvt(&con->cnvt, 1);
        con->cnvt.from_svr = rvi_need_cnvt(&con->cnvt, 2);
    }
    rvi_stmt_hooks_get()->set_code_page(con, con->cnvt.client_code);
    return RVSQL_SUCCESS;
}

// A switch of 1 for on: any other value is off, and a value that was neither 0 nor 1 is
// answered with a warning, so that the caller learns it was not taken as asked.
int32_t switch_taken(rvi_con* con, int64_t value)
{
    return value == 0 || value == 1 ? RVSQL_SUCCESS : fail(con, RVI_WARN_OPTION_VALUE_CHANGED);
}

int32_t set_compress(rvi_con* con, int64_t value)
{
    if (rvi_mdl_get_msgcpr_fun_id() == RVI_MSGCPR_NONE)
        return fail(con, RVI_ERR_COMPRESS_NOT_LOADED);
    key(con).compress = value == 1 ? 2 : 0;
    return switch_taken(con, value);
}

// The read percentage means something only with read/write separation asked for.
int32_t set_rw_percent(rvi_con* con, int64_t value)
{
    if (con->svc_set.rw_sep == 0)
        return fail(con, RVI_WARN_OPTION_VALUE_CHANGED);
    con->svc_set.rw_percent = static_cast<int32_t>(value);
    return RVSQL_SUCCESS;
}

// Timeouts are counts of seconds the caller may pass unsigned; what a 32-bit field cannot
// hold is kept as its largest value, with a warning (a cut value would read back as another
// time-out, 2^32 + 1 as 1, 2^31 as a negative one).
template <class Field> int32_t set_timeout(rvi_con* con, Field* field, int64_t value)
{
    const auto u = static_cast<uint64_t>(value);
    const bool over = u > static_cast<uint64_t>(kTimeoutMax);
    __atomic_store_n(field, static_cast<Field>(over ? kTimeoutMax : value), __ATOMIC_RELAXED);
    return over ? fail(con, RVI_WARN_OPTION_VALUE_CHANGED) : RVSQL_SUCCESS;
}

// 0 is no limit, as is any count a signed 64-bit row number cannot reach (an unsigned count
// passed through as a negative value), which the caller is told: it reads back as 0.
int32_t set_max_rows(rvi_con* con, int64_t value)
{
    __atomic_store_n(&con->max_rows, value <= 0 ? INT64_MAX : value, __ATOMIC_RELAXED);
    return value < 0 ? fail(con, RVI_WARN_OPTION_VALUE_CHANGED) : RVSQL_SUCCESS;
}

int32_t store_flag(uint8_t* field, int64_t value)
{
    *field = static_cast<uint8_t>(value);
    return RVSQL_SUCCESS;
}

// ---- the setting table ----

enum class When : uint8_t { before_login, any_time };

// Whether a logout's reset of the row's field is undone (rvi_con.kept): not kept, a number,
// or a text in the kept text area of that index.
constexpr int8_t kNotKept = -2;
constexpr int8_t kKeptNum = -1;

// A number: checked by valid (err when refused), then set.  A text: min..max bytes (err when
// refused) into the slot.
struct SetRow {
    int32_t id;
    When when;
    Valid valid; // null: a text
    int32_t err;
    int32_t (*set)(rvi_con* con, int64_t v);
    size_t min, max;
    char* (*slot)(rvi_con* con, size_t* cap);
    int8_t kept = kNotKept;
};

template <size_t N> char* cap_of(char (&a)[N], size_t* cap)
{
    *cap = N;
    return a;
}

constexpr int32_t kBad = RVI_ERR_ATTRIBUTE_VALUE;  // -70053
constexpr int32_t kParm = RVI_ERR_PARAMETER_VALUE; // -70023

#define NUM(id, when, valid, err, body) {id, When::when, valid, err, +[](rvi_con* c, int64_t v) -> int32_t body, 0, 0, nullptr}
#define TEXT(id, lo, hi, field) {id, When::before_login, nullptr, kParm, nullptr, lo, hi, +[](rvi_con* c, size_t* cap) { return cap_of(field, cap); }}
#define KEPT_NUM(id, when, valid, err, body) {id, When::when, valid, err, +[](rvi_con* c, int64_t v) -> int32_t body, 0, 0, nullptr, kKeptNum}
#define KEPT_TEXT(id, lo, hi, field, n) {id, When::before_login, nullptr, kParm, nullptr, lo, hi, +[](rvi_con* c, size_t* cap) { return cap_of(field, cap); }, n}

const SetRow kSet[] = {
    // Before login only: the startup and login requests carry them.
    KEPT_NUM(12346, before_login, (in<0, 2>), kParm, { c->cnvt.lang = c->cnvt.date_lang = static_cast<int32_t>(v); return 0; }),
    // A port the 16-bit field cannot hold would be cut to another one.
    KEPT_NUM(12350, before_login, (in<0, 65535>), kParm, { key(c).port_no = static_cast<uint16_t>(v); return 0; }),
    TEXT(12357, 0, RVI_CON_NAME_LEN, c->app_name),
    KEPT_NUM(12358, before_login, any, 0, { return set_compress(c, v); }),
    NUM(12359, before_login, any, 0, { store_flag(&c->stmt_pool_on, v == 1 ? 1 : 0); return switch_taken(c, v); }),
    KEPT_TEXT(12401, 0, RVI_CON_PATH_LEN, key(c).ssl_path, 0),
    KEPT_TEXT(12402, 0, RVI_CON_SECRET_LEN, key(c).ssl_pwd, 1),
    KEPT_NUM(12403, before_login, (in<0, 1>), kParm, { key(c).attr_12403 = static_cast<int32_t>(v); return 0; }),
    KEPT_TEXT(12405, 0, RVI_CON_NAME_LEN, key(c).ukey_name, 2),
    KEPT_TEXT(12406, 0, RVI_CON_SECRET_LEN, key(c).ukey_pin, 3),
    KEPT_NUM(12408, before_login, rw_mode, kBad, { return store_flag(&c->svc_set.rw_sep, v); }),
    KEPT_NUM(12409, before_login, (in<0, 100>), kBad, { return set_rw_percent(c, v); }),
    NUM(12410, before_login, (in<1, 2>), kParm, { c->attr_12410 = static_cast<int32_t>(v); return 0; }),
    KEPT_NUM(12411, before_login, (in<1, 2>), kBad, { c->svc_set.udp_mode = static_cast<int32_t>(v); return 0; }),
    NUM(12412, before_login, (in<0, 5>), kParm, { c->auth_kind = static_cast<int32_t>(v); return 0; }),
    KEPT_NUM(12413, before_login, (in<0, 4>), kBad, { c->svc_set.inet_type = static_cast<int32_t>(v); return 0; }),
    TEXT(12415, 1, RVI_CON_PATH_LEN, c->attr_12415),
    NUM(12422, before_login, (in<0, 1>), kParm, { return store_flag(&c->attr_12422, v); }),
    NUM(12424, before_login, (in<0, 1>), kParm, { return store_flag(&c->attr_12424, v); }),
    NUM(12425, before_login, (in<0, 1>), kParm, { return store_flag(&c->attr_12425, v); }),
    KEPT_TEXT(12426, 1, RVI_MDL_SHAKE_MAX, c->svc_set.shake_crypto, 4),
    NUM(12428, before_login, (in<0, 1>), kParm, { return store_flag(&c->attr_12428, v); }),
    // At any time.
    NUM(0, any_time, any, 0, { return set_timeout(c, &c->query_timeout, v); }),
    NUM(1, any_time, any, 0, { return set_max_rows(c, v); }),
    KEPT_NUM(101, any_time, (in<0, 1>), kBad, { return set_access_mode(c, v); }),
    NUM(102, any_time, (in<0, 1>), kBad, { return set_autocommit(c, v); }),
    NUM(103, any_time, any, 0, { return set_timeout(c, &c->login_timeout, v); }),
    KEPT_NUM(108, any_time, isolation_level, kBad, { return set_isolation(c, v); }),
    NUM(113, any_time, any, 0, { return set_timeout(c, &c->con_timeout, v); }),
    KEPT_NUM(12345, any_time, narrow_code_page, kParm, { return set_client_code(c, v); }),
    NUM(12427, any_time, (in<0, 1>), kParm, { return store_flag(&c->attr_12427, v); }),
};

#undef NUM
#undef TEXT
#undef KEPT_NUM
#undef KEPT_TEXT

constexpr size_t kSetRows = sizeof kSet / sizeof kSet[0];
static_assert(kSetRows <= RVI_CON_KEPT_ROWS, "a kept row's bit and number fit rvi_con.kept");

// The application's setting of a kept row, once the row stored it (a warning may come with a
// value stored, as a changed isolation's; the read share without separation stores nothing).
void keep(rvi_con* con, const SetRow& r, int64_t v, const char* text, size_t n, int32_t rc)
{
    if (r.kept == kNotKept || (rc != RVSQL_SUCCESS && (rc != RVSQL_SUCCESS_WITH_INFO || r.id == 12409)))
        return;
    const auto i = static_cast<size_t>(&r - kSet);
    con->kept.rows |= uint64_t{1} << i;
    if (r.kept == kKeptNum) {
        con->kept.num[i] = v;
        return;
    }
    const auto t = static_cast<size_t>(r.kept);
    rvi_attr_put_slot(con->kept.text[t], sizeof con->kept.text[t], text, n);
    con->kept.text_len[t] = static_cast<uint16_t>(n);
}

// Identifiers of the interface's own that it does not build, in both directions.
bool not_built(int32_t id)
{
    return id == 4 || id == 104 || id == 105 || id == 112;
}

bool read_only(int32_t id)
{
    return id == 109 || id == 1209 || id == 10001 || id == 12349 || (id >= 12351 && id <= 12356) ||
           id == 12404 || id == 12414 || (id >= 12416 && id <= 12421);
}

int32_t set_row(rvi_con* con, const SetRow& r, rpointer value, srint4 len)
{
    // Read under the mutex a login, a walk and a redirect write it under.
    if (r.when == When::before_login && rvi_msg_logged_in(con) != 0)
        return fail(con, RVI_ERR_CONNECTION_IN_USE);
    if (r.valid == nullptr) {
        const char* p = nullptr;
        size_t n = 0;
        if (rvi_attr_take_text(value, len, r.max, &p, &n) == 0 || n < r.min)
            return fail(con, r.err);
        size_t cap = 0;
        char* slot = r.slot(con, &cap);
        rvi_attr_put_slot(slot, cap, p, n);
        keep(con, r, 0, p, n, RVSQL_SUCCESS);
        return RVSQL_SUCCESS;
    }
    const auto v = static_cast<int64_t>(reinterpret_cast<intptr_t>(value));
    if (!r.valid(v))
        return fail(con, r.err);
    const int32_t rc = r.set(con, v);
    keep(con, r, v, nullptr, 0, rc);
    return rc;
}

// ---- the reading table ----

enum class Out : uint8_t { n2 = 2, n4 = 4, n8 = 8, text };

// Where a row's value lives: what the application set on the connection and the library's own
// (con), which no change of session rewrites, or the session (the login answer's texts, the
// sessions' keys, the read/write state), which a redirect or a walk of another thread's call
// rewrites in place.  12404 reads the transaction under the channel mutex itself.
enum class From { con, session };

struct GetRow {
    int32_t id;
    Out out;
    bool after_login;
    From from;
    int64_t (*num)(rvi_con* con);
    const char* (*text)(rvi_con* con);
};

// The user the session runs as: the one the server named, else the one that logged in.
const char* session_user(rvi_con* con)
{
    const rvi_key_info& k = key(con);
    return k.has_eff_user != 0 && k.eff_user[0] != '\0' ? k.eff_user : k.user;
}

// No limit reads as 0, as it was set.
int64_t max_rows_out(const rvi_con* con)
{
    const int64_t n = rvi_con_whole64(&con->max_rows);
    return n == INT64_MAX ? 0 : n;
}

#define N(id, w, after, src, expr) {id, Out::w, after, From::src, +[](rvi_con* c) -> int64_t { return expr; }, nullptr}
#define T(id, after, src, expr) {id, Out::text, after, From::src, nullptr, +[](rvi_con* c) -> const char* { return expr; }}

const GetRow kGet[] = {
    N(0, n8, false, con, rvi_con_whole64(&c->query_timeout)),
    N(1, n8, false, con, max_rows_out(c)),
    N(101, n4, false, session, key(c).access_mode),
    N(102, n4, false, session, c->autocommit),
    N(103, n4, false, con, rvi_con_whole32(&c->login_timeout)),
    N(108, n4, false, session, key(c).isolation),
    T(109, true, session, key(c).catalog),
    N(113, n4, false, con, rvi_con_whole32(&c->con_timeout)),
    N(10001, n4, false, con, 1),
    N(12345, n4, false, con, c->cnvt.client_code),
    N(12346, n4, false, con, c->cnvt.lang),
    N(12348, n2, false, session, c->svc_set.tz),
    N(12349, n4, false, session, c->cnvt.svr_code),
    N(12350, n2, false, session, key(c).port_no),
    N(12351, n4, true, session, key(c).case_flag),
    T(12352, true, session, session_user(c)),
    N(12353, n4, true, session, key(c).attr_12353),
    T(12354, true, session, key(c).schema),
    T(12355, true, session, key(c).svr_name),
    T(12356, true, session, key(c).host),
    T(12357, false, con, c->app_name),
    N(12358, n4, false, session, key(c).compress != 0 ? 1 : 0),
    N(12359, n4, false, con, c->stmt_pool_on),
    N(12360, n2, false, session, key(c).svr_mode),
    T(12400, true, session, key(c).version_text),
    T(12401, false, session, key(c).ssl_path),
    N(12403, n4, false, session, key(c).attr_12403),
    N(12404, n4, true, con, rvi_tran_open(c, 0)),
    T(12405, false, session, key(c).ukey_name),
    T(12407, false, con, rvi_build_text()),
    N(12408, n4, true, session, c->rw_active),
    N(12409, n4, true, session, c->rw_percent),
    N(12410, n4, false, con, c->attr_12410),
    N(12411, n4, false, con, c->svc_set.udp_mode),
    N(12412, n4, false, con, c->auth_kind),
    N(12413, n4, false, con, c->svc_set.inet_type),
    N(12414, n4, true, session, key(c).attr_12414),
    T(12415, false, con, rvi_con_login_cert(c)),
    T(12416, true, session, key(c).attr_12416),
    T(12417, true, session, key(c).attr_12417),
    N(12418, n4, true, session, key(c).attr_12418),
    N(12419, n4, true, session, key(c).attr_12419),
    N(12420, n2, true, session, key(c).svr_word),
    N(12421, n4, true, session, key(c).attr_12421),
    N(12422, n4, false, con, c->attr_12422),
    N(12423, n4, false, session, key(c).attr_12423),
    N(12424, n4, false, con, c->attr_12424),
    N(12425, n4, false, con, c->attr_12425),
    T(12426, false, con, c->svc_set.shake_crypto),
    N(12427, n4, false, con, c->attr_12427),
    N(12428, n4, false, con, c->attr_12428),
};

#undef N
#undef T

// Connection dead: 1 without a session; otherwise what a liveness request finds, on servers
// that know the request.
int32_t get_dead(rvi_con* con, rpointer value, srint4* len)
{
    if (value == nullptr)
        return fail(con, RVI_ERR_DATA_BUFFER);
    // The session's state and version are read with the check, under the channel mutex: another
    // thread's call may be walking to a new server meanwhile.
    const int32_t active = rvi_con_is_active_since(con, kDeadCheckVersion);
    if (active == RVI_ERR_NOT_IMPLEMENTED)
        return fail(con, RVI_ERR_NOT_IMPLEMENTED);
    const int32_t dead = active == 1 ? 0 : 1;
    rvi_attr_out_num(value, dead, 4, len);
    return RVSQL_SUCCESS;
}

int32_t out_row(rvi_con* con, const GetRow& r, rpointer value, srint4 buf_len, srint4* len)
{
    return r.out == Out::text ? rvi_attr_out_text(r.text(con), value, buf_len, len)
                              : rvi_attr_out_num(value, r.num(con), static_cast<int32_t>(r.out), len);
}

// A value of the session (the login answers', the sessions' keys, the read/write state, the
// transaction's flags) is read whole under the lock a server switch takes, once no switch runs:
// a redirect or a walk of another thread's call rewrites the texts in place.
int32_t get_row(rvi_con* con, const GetRow& r, rpointer value, srint4 buf_len, srint4* len)
{
    int32_t rc = 0;
    if (r.from == From::con) {
        rc = r.after_login && rvi_msg_logged_in(con) == 0 ? RVI_ERR_CONNECTION_NOT_OPENED
                                                          : out_row(con, r, value, buf_len, len);
    } else {
        // The record too: its text takes the language and code page a login rewrites.
        rvi::msg::ChanHold hold(con);
        rc = r.after_login && con->logged_in == 0 ? RVI_ERR_CONNECTION_NOT_OPENED
                                                  : out_row(con, r, value, buf_len, len);
        return rc == 0 ? RVSQL_SUCCESS : fail(con, rc);
    }
    return rc == 0 ? RVSQL_SUCCESS : fail(con, rc);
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

int32_t rvi_set_con_attr_inner(rhcon handle, srint4 attr, rpointer value, srint4 len)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&con->diag);
    if (const SetRow* r = find(kSet, attr))
        return set_row(con, *r, value, len);
    if (not_built(attr))
        return fail(con, RVI_ERR_NOT_IMPLEMENTED);
    return fail(con, read_only(attr) ? RVI_ERR_ATTRIBUTE_READONLY : RVI_ERR_ATTRIBUTE);
}

void rvi_con_attr_set_kept(rvi_con* con)
{
    if (con->svr == nullptr) // no primary record to hold the key information's rows
        return;
    const int32_t records = con->diag.count;
    for (size_t i = 0; i < kSetRows; ++i) {
        const SetRow& r = kSet[i];
        if ((con->kept.rows & (uint64_t{1} << i)) == 0)
            continue;
        if (r.kept == kKeptNum) {
            r.set(con, con->kept.num[i]);
            continue;
        }
        const auto t = static_cast<size_t>(r.kept);
        size_t cap = 0;
        char* slot = r.slot(con, &cap);
        rvi_attr_put_slot(slot, cap, con->kept.text[t], con->kept.text_len[t]);
    }
    while (con->diag.count > records)
        rvi_diag_drop_last_rec(&con->diag);
}

int32_t rvi_get_con_attr_inner(rhcon handle, srint4 attr, rpointer value, srint4 buf_len, srint4* len)
{
    rvi_con* con = rvi_con_of_handle(handle);
    if (con == nullptr)
        return RVSQL_INVALID_HANDLE;
    rvi_diag_clear_inl(&con->diag);
    if (attr == 1209)
        return get_dead(con, value, len);
    if (const GetRow* r = find(kGet, attr))
        return get_row(con, *r, value, buf_len, len);
    return fail(con, not_built(attr) ? RVI_ERR_NOT_IMPLEMENTED : RVI_ERR_ATTRIBUTE);
}

} // extern "C"
