// Failover: the SWITCH notice, the redirect and the walk over the server list.

#include "rvi/rvi_switch.h"

#include "errlog/elog.h"
#include "os/atomic.h"
#include "os/mutex.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_stmt_hooks.h"
#include "rvi/rvi_svc.h"
#include "rvi/rvi_svc_cache.h"
#include "util/ascii.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

namespace m = rvi::msg;

constexpr const char kSwitchKeyword[] = "SWITCH";
constexpr uint32_t kSwitchKeywordLen = sizeof kSwitchKeyword - 1;
constexpr uint32_t kNoticeAt = RVI_ANSWER_NOTICE_AT;

uint32_t get_u16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

int32_t get_i32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// A length field and the bytes it announces, both inside the answer: the bytes, or null.
const uint8_t* take_counted(const uint8_t* data, uint32_t len, uint64_t* pos, int32_t max, int32_t* n)
{
    if (*pos + 4 > len)
        return nullptr;
    int32_t v = get_i32(data + *pos);
    if (v < 0 || v > max || *pos + 4 + static_cast<uint64_t>(v) > len)
        return nullptr;
    const uint8_t* p = data + *pos + 4;
    *pos += 4 + static_cast<uint64_t>(v);
    *n = v;
    return p;
}

// The target as it may appear in a message text: bytes outside printable ASCII shown as '?'.
void printable(const char* in, char* out, size_t cap)
{
    size_t i = 0;
    for (; in[i] != '\0' && i + 1 < cap; ++i) {
        auto c = static_cast<unsigned char>(in[i]);
        out[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    out[i] = '\0';
}

// The fields of the notice an answer's header points at.
struct notice_fields {
    const uint8_t* kw = nullptr;
    int32_t k = 0;
    const uint8_t* tg = nullptr;
    int32_t t = 0;
};

// Where the notice of an answer of len bytes starts, its keyword and target read (each within
// its limit and the answer); 0 when the answer carries none that reads.
uint32_t find_notice(const uint8_t* data, uint32_t len, notice_fields* f)
{
    if (data == nullptr || len < MSG_HEAD_SIZE)
        return 0;
    const uint32_t cmd = get_u16(data + MSG_OFF_CMD);
    if (cmd == RVI_CMD_NO_NOTICE_163 || cmd == RVI_CMD_STARTUP_OK)
        return 0;
    const uint32_t at = get_u16(data + kNoticeAt);
    // Offset 0 means no notice; one inside the header is not a notice either.
    if (at < MSG_HEAD_SIZE)
        return 0;
    uint64_t pos = at;
    f->kw = take_counted(data, len, &pos, RVI_SWITCH_KEYWORD_MAX, &f->k);
    if (f->kw == nullptr)
        return 0;
    f->tg = take_counted(data, len, &pos, RVI_CON_SWITCH_TARGET_LEN, &f->t);
    return f->tg != nullptr ? at : 0;
}

void clear_notice(rvi_con* con)
{
    con->switch_notice = 0;
    con->switch_target[0] = '\0';
}

void refuse_target(rvi_con* con)
{
    char shown[RVI_CON_SWITCH_TARGET_LEN + 1];
    printable(con->switch_target, shown, sizeof shown);
    char text[RVI_CON_SWITCH_TARGET_LEN + 96];
    snprintf(text, sizeof text, "Server switch to \"%s\" refused: not one of the connection's servers",
             shown);
    elog_report_ex(ELOG_WARNING, "%s", text);
    rvi_diag_add_rec(&con->diag, RVI_ERR_SWITCH_FAILED, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text,
                     con->cnvt.lang, con->cnvt.client_code);
}

bool listed_for_reconnect(const rvi_con* con, int32_t code)
{
    for (uint32_t i = 0; i < con->svc_set.reconnect_error_cnt; ++i)
        if (con->svc_set.reconnect_errors[i] == code)
            return true;
    return false;
}

// One server; under a login time-out with its share of what is left (parts: the servers the
// pass has still to try, this one included; 1: all of it).
int32_t attempt(rvi_con* con, const rvi_svr_ent* ent, uint32_t parts = 1)
{
    const m::collaborators& p = m::peers();
    char err[RVI_SWITCH_ERR_TEXT_LEN + 1];
    err[0] = '\0';
    const int64_t whole = rvi_msg_login_clock_share(con, parts);
    const int32_t rc = p.switch_server != nullptr ? p.switch_server(con, err, ent) : RVI_ERR_NOT_IMPLEMENTED;
    rvi_msg_login_clock_end(con, whole);
    return rc;
}

uint16_t rate_session(const rvi_con* con)
{
    const m::collaborators& p = m::peers();
    uint16_t rating = 0;
    if (p.adjust_switch_level != nullptr && con->svr != nullptr)
        p.adjust_switch_level(con->svc_set.login_mode, con->svr->key.svr_mode, con->svr->key.svr_status,
                              con->svr->key.demoted, &rating);
    return rating;
}

bool lost_server(int32_t code)
{
    return code == RVI_ERR_NETWORK || code == RVI_ERR_SOCKET_CONNECT;
}

uint32_t walk_start(const rvi_con* con, uint32_t count)
{
    if (count < 2)
        return 0;
    int32_t ep = con->svc_set.ep_selection;
    // Only a positive EP_SELECTION names a server; anything else starts where the seed says.
    if (ep > 0)
        return static_cast<uint32_t>(ep - 1) % count;
    return rvi_mdl_get_svc_ip_seed() % count;
}

// The server the session was lost on (its key names it until an attempt replaces it), or -1
// when the list does not hold it.  A server that asks for a move without naming a target lost
// no session: the walk of such a redirect keeps the configuration's order.
int32_t lost_index(rvi_con* con, const rvi_svr_lst* lst)
{
    if (con->svr == nullptr || rvi_msg_owns_redirect(con) != 0)
        return -1;
    return rvi_switch_target_index(lst, con->svr->key.host, con->svr->key.port_no);
}

// The p-th server of a pass over count servers from start, in ring order but for the server the
// session was lost on, which comes last: it has just failed, and a server that went silent
// would otherwise take the walk's time before a healthy one is asked.
uint32_t pass_index(uint32_t start, uint32_t count, int32_t lost, uint32_t p)
{
    if (lost < 0 || count < 2)
        return (start + p) % count;
    const auto l = static_cast<uint32_t>(lost);
    if (p == count - 1)
        return l;
    const uint32_t at = (l + count - start) % count; // where the ring would have tried it
    return (start + p + (p >= at ? 1 : 0)) % count;
}

uint64_t walk_attempts(const rvi_con* con, uint32_t count)
{
    int64_t times = con->svc_set.switch_times;
    if (times <= 0 || count == 0)
        return 0;
    if (static_cast<uint64_t>(times) > UINT64_MAX / count)
        return UINT64_MAX;
    return static_cast<uint64_t>(times) * count;
}

// SWITCH_INTERVAL, no longer than what is left of a login time-out.
void pause_between_passes(const rvi_con* con)
{
    int64_t ms = con->svc_set.switch_intv;
    const int64_t left = rvi_msg_login_left_ms(con);
    if (left >= 0 && left < ms)
        ms = left;
    void (*sleep_ms)(uint32_t) = m::peers().sleep_ms;
    if (ms <= 0 || sleep_ms == nullptr)
        return;
    sleep_ms(ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms));
}

// The standby session of read/write separation for the primary just logged in, as a login
// opens it: the one the primary's login answer names.  A standby that cannot be logged in
// leaves the connection on the primary alone.
void open_standby(rvi_con* con)
{
    const m::collaborators& p = m::peers();
    if (con->rw_active == 1 && p.login_standby != nullptr)
        p.login_standby(con);
}

// The session settings the application made by SQL, on the session just put in force (and its
// standby) before anything else goes there: 70000, or the code of what could not be carried.
int32_t reapply_settings(rvi_con* con)
{
    return rvi_stmt_hooks_get()->reapply_session(con);
}

// The walk itself; the caller owns it (or the redirect it runs in).  *settings gets the result
// of setting the session settings again on the new session (70000 when the walk failed).
int32_t walk(rvi_con* con, int32_t* settings)
{
    *settings = RVI_WARN_SUCCESS;
    const rvi_svr_lst* lst = &con->svr_lst;
    const uint32_t count = lst->count;
    const uint64_t attempts = walk_attempts(con, count);
    bool ok = false;
    int32_t best = -1, open = -1;
    uint16_t best_rating = RVI_SWITCH_RATING_NONE;
    const uint32_t start = walk_start(con, count);
    const int32_t lost = lost_index(con, lst);
    for (uint64_t n = 0; n < attempts;) {
        // A kill of the connection wants no other server; a login time-out that ran out allows
        // none.
        if (rvi_msg_breaking(con) != 0 || rvi_msg_login_left_ms(con) == 0)
            break;
        const auto p = static_cast<uint32_t>(n % count);
        const uint32_t i = pass_index(start, count, lost, p);
        rvi_svr_ent ent = lst->ents[i];
        int32_t rc = attempt(con, &ent, count - p);
        if (rc == RVI_WARN_SUCCESS) {
            uint16_t rating = rate_session(con);
            if (rating == 0) {
                ok = true;
                break;
            }
            open = static_cast<int32_t>(i);
            if (rating != RVI_SWITCH_RATING_NONE && (best < 0 || rating <= best_rating)) {
                best = static_cast<int32_t>(i);
                best_rating = rating;
            }
        } else {
            open = -1;
            if (lost_server(rc) && rvi_msg_breaking(con) == 0)
                rvi_mdl_svc_set_stat(lst, i, &ent, 1);
            else if (rc != RVI_EXCEED_SESSION_LIMIT && !listed_for_reconnect(con, rc))
                break;
        }
        if (++n >= attempts)
            break;
        if (n % count == 0)
            pause_between_passes(con);
    }
    // The session left open is the best one already: logging in there again gains nothing.
    if (!ok && best >= 0 && rvi_msg_breaking(con) == 0 && rvi_msg_login_left_ms(con) != 0) {
        if (open == best) {
            ok = true;
        } else {
            rvi_svr_ent ent = lst->ents[best];
            int32_t rc = attempt(con, &ent);
            ok = rc == RVI_WARN_SUCCESS;
            if (lost_server(rc))
                rvi_mdl_svc_set_stat(lst, static_cast<uint32_t>(best), &ent, 1);
        }
    }
    if (!ok) {
        rvi_disconn_low(con);
        return RVI_ERR_SWITCH_FAILED;
    }
    open_standby(con);
    rvi_set_con_login(con);
    *settings = reapply_settings(con);
    return RVI_ERR_SWITCHED;
}

// rvi_comm_switch, with the result of setting the session settings again.
int32_t comm_switch(rvi_con* con, int32_t* settings)
{
    // Inside a redirect the calls are parked already.
    const bool in_redirect = rvi_msg_owns_redirect(con) != 0;
    const bool own = !in_redirect && rvi_msg_owns_switch(con) == 0;
    if (own)
        rvi_msg_take_walk(con);
    rvi_park self;
    if (!in_redirect)
        rvi_msg_quiesce(con, &self);
    // Each server is logged in to as by a login: the login time-out bounds the walk, so that a
    // server that accepts and then stays silent holds the walk no longer than it holds a login.
    const int64_t clock = rvi_msg_login_clock_begin(con);
    int32_t rc = walk(con, settings);
    rvi_msg_login_clock_end(con, clock);
    if (!in_redirect)
        rvi_msg_unquiesce(con, &self);
    if (own)
        rvi_msg_end_walk(con);
    return rc;
}

// What a redirect that put a new session in force answers: the request goes on to it (70015)
// when the session settings made by SQL are set there; when one could not be carried the
// request is not sent and the call answers with the move (-70065), never on a session whose
// settings changed under it.
int32_t redirect_result(int32_t settings)
{
    return settings == RVI_WARN_SUCCESS ? RVI_WARN_CONNECTION_SWITCHED : RVI_ERR_SWITCHED;
}

} // namespace

extern "C" {

int32_t rvi_read_switch_notice(const uint8_t* data, uint32_t len, char* target)
{
    target[0] = '\0';
    notice_fields f;
    if (find_notice(data, len, &f) == 0 || static_cast<uint32_t>(f.k) != kSwitchKeywordLen ||
        utl_ascii_ncasecmp(reinterpret_cast<const char*>(f.kw), kSwitchKeyword, kSwitchKeywordLen) != 0 ||
        memchr(f.tg, 0, static_cast<size_t>(f.t)) != nullptr)
        return 0;
    memcpy(target, f.tg, static_cast<size_t>(f.t));
    target[f.t] = '\0';
    return 1;
}

uint32_t rvi_answer_data_end(const uint8_t* data, uint32_t len)
{
    notice_fields f;
    const uint32_t at = find_notice(data, len, &f);
    return at != 0 ? at : len;
}

uint32_t rvi_answer_drop_notice(uint8_t* data, uint32_t len)
{
    notice_fields f;
    const uint32_t at = find_notice(data, len, &f);
    if (at == 0)
        return len;
    data[kNoticeAt] = 0;
    data[kNoticeAt + 1] = 0;
    // The body length as well: a parser that takes the message's extent from its header (the
    // login's) reads what is left, not bytes that are no longer part of the answer.
    const uint32_t body = at - MSG_HEAD_SIZE;
    data[MSG_OFF_BODY_LEN] = static_cast<uint8_t>(body);
    data[MSG_OFF_BODY_LEN + 1] = static_cast<uint8_t>(body >> 8);
    data[MSG_OFF_BODY_LEN + 2] = static_cast<uint8_t>(body >> 16);
    data[MSG_OFF_BODY_LEN + 3] = static_cast<uint8_t>(body >> 24);
    return at;
}

int32_t rvi_parse_switch_target(const char* text, char* host, uint16_t* port)
{
    host[0] = '\0';
    const char* colon = strrchr(text, ':');
    if (colon == nullptr)
        return -1;
    const char* digits = colon + 1;
    size_t nd = strlen(digits);
    if (nd < 1 || nd > 5)
        return -1;
    uint32_t v = 0;
    for (size_t i = 0; i < nd; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return -1;
        v = v * 10 + static_cast<uint32_t>(digits[i] - '0');
    }
    if (v > RVI_SVR_PORT_MAX)
        return -1;
    const char* h = text;
    size_t hl = static_cast<size_t>(colon - text);
    if (hl >= 2 && h[0] == '[' && h[hl - 1] == ']') {
        ++h;
        hl -= 2;
    }
    if (hl < 1 || hl > RVI_SVR_HOST_MAX)
        return -1;
    memcpy(host, h, hl);
    host[hl] = '\0';
    *port = static_cast<uint16_t>(v);
    return 0;
}

int32_t rvi_switch_target_index(const rvi_svr_lst* lst, const char* host, uint16_t port)
{
    for (uint32_t i = 0; i < lst->count; ++i)
        if (lst->ents[i].port == port && utl_ascii_casecmp(lst->ents[i].host, host) == 0)
            return static_cast<int32_t>(i);
    return -1;
}

} // extern "C"

namespace {

// rvi_redirect_con_if_necessary once a notice is recorded: apart, so that the usual exchange's
// check sets up no frame (nor the guard of its buffers) for it.
__attribute__((noinline)) int32_t redirect(rvi_con* con)
{
    int32_t idx = -1;
    if (con->switch_target[0] != '\0') {
        char host[RVI_SVR_HOST_BUF];
        uint16_t port = 0;
        if (rvi_parse_switch_target(con->switch_target, host, &port) == 0)
            idx = rvi_switch_target_index(&con->svr_lst, host, port);
        if (idx < 0) {
            refuse_target(con);
            clear_notice(con);
            return RVI_WARN_SUCCESS;
        }
    }
    con->redirect_busy = 1;
    os_interlock_set(&con->redirect_owner, rvi_msg_thread_id());
    // Other threads' calls wait for its end, and those in progress are parked, before the
    // session is rewritten and the statements rebuilt under them.
    rvi_msg_mark_redirect(con);
    rvi_park self;
    rvi_msg_quiesce(con, &self);
    rvi_msg_session_lost(con);
    con->port_alive = 0;
    int32_t rc;
    if (idx >= 0) {
        rvi_svr_ent ent = con->svr_lst.ents[idx];
        rc = attempt(con, &ent);
        // The new session is in force (a new generation, the port usable again) before the
        // statements are rebuilt on it: their new ids are given under its generation.  One
        // lost during the rebuild is marked for the next exchange's walk by that exchange.
        // Under read/write separation the switch dropped the standby session with the old
        // primary: the one the new primary names is logged in first, as a login does, and the
        // statements are rebuilt on both.
        // The session settings made by SQL go first: the statements' texts prepared again
        // resolve their names where the application chose.
        int32_t settings = RVI_WARN_SUCCESS;
        if (rc == RVI_WARN_SUCCESS) {
            open_standby(con);
            rvi_set_con_login(con);
            settings = reapply_settings(con);
            rc = settings == RVI_ERR_NETWORK ? settings : rvi_stmt_hooks_get()->rebuild_all(con);
        } else {
            // The session it replaced is gone: the next exchange that may fail over walks the
            // list, as it would have had it met the loss itself.
            con->walk_due = 1;
        }
        if (rc == RVI_WARN_SUCCESS)
            rc = redirect_result(settings);
    } else if (con->svr_lst.count < 2) {
        rvi_disconn_low(con);
        rc = RVI_ERR_NETWORK;
    } else {
        int32_t settings = RVI_WARN_SUCCESS;
        rc = comm_switch(con, &settings);
        if (rc == RVI_ERR_SWITCHED) {
            rc = settings == RVI_ERR_NETWORK ? settings : rvi_stmt_hooks_get()->rebuild_all(con);
            if (rc >= 0)
                rc = redirect_result(settings);
        }
    }
    rvi_msg_unquiesce(con, &self);
    rvi_msg_unmark_redirect(con);
    con->redirect_busy = 0;
    os_interlock_set(&con->redirect_owner, -1);
    clear_notice(con);
    return rc;
}

} // namespace

extern "C" {

int32_t rvi_redirect_con_if_necessary(rvi_con* con)
{
    if (con->switch_notice == 0)
        return RVI_WARN_SUCCESS;
    return redirect(con);
}

int32_t rvi_comm_switch(rvi_con* con)
{
    // The call that failed over answers the move (-70065) whatever came of the settings.
    int32_t settings = RVI_WARN_SUCCESS;
    return comm_switch(con, &settings);
}

} // extern "C"
