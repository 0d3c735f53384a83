// The login calls: the steps of a login strung together, with the statement an old server is
// asked for its cluster parameters.

#include "api/login.h"

#include "rvi/rvi_hhead.h"
#include "os/mutex.h"
#include "rvi/rvi_login.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_tran.h"
#include "rvi/rvi_trace.h"
#include "stmt/exec.h"
#include "stmt/fetch_cursor.h"
#include "stmt/fill_ard.h"
#include "stmt/rvi_stmt_hndl.h"
#include "stmt/stmt.h"
#include "stmt/stmt_attr.h"
#include "util/ascii.h"

#include <strings.h>

namespace {

constexpr int32_t kMppDefault = 0;
constexpr int32_t kMaxEpDefault = 1024;
constexpr int32_t kQpcDefault = 0;

// The marks the statement calls test, under the locks they are written under (rvi/rvi_con.h):
// a kill or a logout of another thread reads them meanwhile (and waits for the login's end,
// rvi_con_sess_begin).
void mark_session(rvi_con* con, uint8_t logged_in, uint8_t alive)
{
    rvi::msg::ChanHold hold(con);
    os_mutex2_enter(&con->sess_mutex);
    con->logged_in = logged_in;
    os_mutex2_exit(&con->sess_mutex);
    con->port_alive = alive;
}

// The cluster parameters of an old server, asked with a statement of the library's own on the
// connection being logged in.  0 when at least one row came back (the values it named are set),
// -1 otherwise; the caller keeps its defaults for whatever was not named.
int32_t rowid_query_default(rvi_con* con, int32_t* mpp, int32_t* max_ep, int32_t* qpc)
{
    static const char kQuery[] = "SELECT PARA_NAME, PARA_VALUE FROM V$ZV_INI WHERE PARA_NAME IN "
                                 "('MPP_INI', 'MAX_EP_SITES', 'QPC_MODE')";
    constexpr int kRows = 3;
    constexpr int kNameLen = 129;
    // The statement calls want a logged-in connection; the login is complete but for the
    // marking, which follows these steps.
    const uint8_t was_logged_in = con->logged_in;
    const uint8_t was_alive = con->port_alive;
    const int32_t records_before = con->diag.count;
    mark_session(con, 1, 1);
    rhstmt h = nullptr;
    int32_t rc = rvi_alloc_stmt_inner(con, &h);
    char names[kRows][kNameLen] = {};
    int32_t values[kRows] = {};
    slength name_ind[kRows] = {};
    slength value_ind[kRows] = {};
    ulength got = 0;
    if (rc >= 0)
        rc = rvi_exec_direct_inner(h, kQuery, 1, -1);
    if (rc >= 0)
        rc = rvi_bind_col_inner(h, 1, RVSQL_C_CHAR, names, kNameLen, name_ind, nullptr);
    if (rc >= 0)
        rc = rvi_bind_col_inner(h, 2, RVSQL_C_SLONG, values, sizeof values[0], value_ind, nullptr);
    if (rc >= 0)
        rc = rvi_set_stmt_attr_inner(h, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(kRows), 0);
    if (rc >= 0)
        rc = rvi_fetch_inner(h, &got);
    if (h != nullptr) {
        if (rvi_stmt* s = rvi_stmt_live(h); s != nullptr)
            rvi_close_cursor_inner(s);
        rvi_free_stmt_inner(h, 0);
    }
    mark_session(con, was_logged_in, was_alive);
    // What failed steps left on the connection belongs to no call of the application; the
    // login's own records stay.
    while (con->diag.count > records_before)
        rvi_diag_drop_last_rec(&con->diag);
    if (rc < 0 || rc == RVSQL_NO_DATA || got == 0)
        return -1;
    for (ulength i = 0; i < got && i < static_cast<ulength>(kRows); ++i) {
        if (name_ind[i] == RVSQL_NULL_DATA || value_ind[i] == RVSQL_NULL_DATA)
            continue;
        if (utl_ascii_casecmp(names[i], "MPP_INI") == 0)
            *mpp = values[i];
        else if (utl_ascii_casecmp(names[i], "MAX_EP_SITES") == 0)
            *max_ep = values[i];
        else if (utl_ascii_casecmp(names[i], "QPC_MODE") == 0)
            *qpc = values[i];
    }
    return 0;
}

rvi::login::RowidQueryFn g_rowid_query = rowid_query_default;

bool con_valid(const void* con)
{
    return hhead_magic_valid(con, RVSQL_HANDLE_DBC) != 0;
}

// The login time-out (attribute 103, seconds; 0 or less: none) bounds the whole login from
// here: every connect, handshake and answer of the walk, and the statements on the new session.
class LoginClock {
  public:
    explicit LoginClock(rvi_con* con) : con_(con), prev_(rvi_msg_login_clock_begin(con)) {}
    ~LoginClock() { rvi_msg_login_clock_end(con_, prev_); }
    LoginClock(const LoginClock&) = delete;
    LoginClock& operator=(const LoginClock&) = delete;

  private:
    rvi_con* con_;
    int64_t prev_;
};

// The walk, the statements on the new session, the end of the login.
int32_t login(rvi_con* con, const char* server, const char* user, const char* password)
{
    LoginClock clock(con);
    int32_t rc = rvi_login_connect(con, server, user, password);
    if (rc != 0)
        return rc;
    if (con->proto_level <= 8)
        rvi_get_rowid_info(con);
    return rvi_login_complete(con);
}

// A login from its first step to its last, one at a time on the connection (a second login, a
// logout or a kill waits for its end: each would tear down the ports this one sets up): an
// environment-wide transaction end passes the connection by meanwhile, and learns at the end
// whether it is logged in.  It is a change of the session, as a walk is, to the calls of other
// threads that read the session (the connection's attributes among them): they wait for its
// end, since it writes in place what the answers of each attempt give.
class SessionChange {
  public:
    explicit SessionChange(rvi_con* con) : con_(con)
    {
        rvi_con_sess_begin(con_, RVI_SESS_OP_LOGIN);
        rvi_msg_take_walk(con_);
    }
    ~SessionChange()
    {
        rvi_msg_end_walk(con_);
        rvi_con_sess_end(con_);
    }
    SessionChange(const SessionChange&) = delete;
    SessionChange& operator=(const SessionChange&) = delete;

  private:
    rvi_con* con_;
};

} // namespace

namespace rvi::login {

void set_rowid_query_for_test(RowidQueryFn fn)
{
    g_rowid_query = fn != nullptr ? fn : rowid_query_default;
}

} // namespace rvi::login

extern "C" {

int32_t rvi_get_rowid_info(rvi_con* con)
{
    int32_t mpp = kMppDefault, max_ep = kMaxEpDefault, qpc = kQpcDefault;
    int32_t q_mpp = mpp, q_max_ep = max_ep, q_qpc = qpc;
    if (g_rowid_query(con, &q_mpp, &q_max_ep, &q_qpc) == 0) {
        mpp = q_mpp;
        max_ep = q_max_ep;
        qpc = q_qpc;
    }
    rvi_set_rowid_layout(con, mpp, max_ep, qpc);
    return 0;
}

int32_t rvi_login_inner(rhcon handle, const char* server, const char* user, const char* password)
{
    if (!con_valid(handle))
        return RVSQL_INVALID_HANDLE;
    auto* con = static_cast<rvi_con*>(handle);
    if (rvi_con_inherited(con)) // the parent's sessions stay the parent's
        return rvi_con_refuse_inherited(con);
    SessionChange change(con);
    return login(con, server, user, password);
}

int32_t rvi_login2_inner(rhcon handle, const char* server, const char* user, const char* password,
                         const rvi_login2_opt* opt)
{
    if (!con_valid(handle))
        return RVSQL_INVALID_HANDLE;
    auto* con = static_cast<rvi_con*>(handle);
    if (rvi_con_inherited(con)) // the parent's sessions stay the parent's
        return rvi_con_refuse_inherited(con);
    SessionChange change(con);
    int32_t rc = rvi_login_take_opt(con, opt);
    if (rc != 0)
        return rc;
    return login(con, server, user, password);
}

srint2 rvi_login(rhcon con, const char* server, const char* user, const char* password)
{
    return rvi::trace::traced(
        "rvi_login", [&] { return rvi_login_inner(con, server, user, password); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhcon", "%p", con);
            b.text("char*", server);
            b.secret("char*", user);
            b.secret("char*", password);
        });
}

srint2 rvi_login2(rhcon con, const char* server, const char* user, const char* password,
                  const rvi_login2_opt* opt)
{
    return rvi::trace::traced(
        "rvi_login2", [&] { return rvi_login2_inner(con, server, user, password, opt); },
        [&](rvi::trace::Body& b, bool) {
            b.arg("rhcon", "%p", con);
            b.text("char*", server);
            b.secret("char*", user);
            b.secret("char*", password);
            b.arg("rvi_login2_opt*", "%p", static_cast<const void*>(opt));
        });
}

} // extern "C"
