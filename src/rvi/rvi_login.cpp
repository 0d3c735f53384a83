// Logging in: argument checks, the walk over the server list with rating, and what follows
// the walk (password change, the ROWID layout from the cluster parameters, warnings, standby
// session).  The statements a login runs are the calls layer's (api/login.h).

#include "rvi/rvi_login.h"

#include "crypto/cyt_cipher.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_plugin.h"
#include "mem/ri_alloc.h"
#include "os/atomic.h"
#include "util/ascii.h"
#include "util/env.h"
#include "os/thread.h"
#include "rvi/mkstore.h"
#include "rvi/rvi_attr.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_con_attr.h"
#include "rvi/rvi_lang_text.h"
#include "rvi/rvi_login_one.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_req_login.h"
#include "rvi/rvi_resolve.h"
#include "rvi/rvi_resp.h"
#include "rvi/rvi_sess_sql.h"
#include "rvi/rvi_ssl_cfg.h"
#include "rvi/rvi_svc.h"
#include "rvi/rvi_svc_cache.h"
#include "rvi/rvi_switch.h"
#include "rvi/rvi_trace.h"
#include "util/str.h"
#include "util/version.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace {

constexpr uint16_t kNone = RVI_SWITCH_RATING_NONE;
constexpr int32_t kInetIpc = 2;

// No matching server to login.
constexpr char kNoMatchCn[] =
    "\xc3\xbb\xd3\xd0\xc6\xa5\xc5\xe4\xb5\xc4\xb7\xfe\xce\xf1\xc6\xf7\xbf\xc9\xb5\xc7\xc2\xbc";
constexpr char kNoMatchCnt[] =
    "\x9b\x5d\xd3\xd0\xc6\xa5\xc5\xe4\xb5\xc4\xcb\xc5\xb7\xfe\xc6\xf7\xbf\xc9\xb5\xc7\xe4\x9b";
constexpr char kNoMatchEn[] = "No matching server to login";
// Login timeout expired (the record of a login whose time-out, attribute 103, ran out).
constexpr char kTimeoutCn[] = "\xb5\xc7\xc2\xbc\xb3\xac\xca\xb1";
constexpr char kTimeoutCnt[] = "\xb5\xc7\xe4\x9b\xb3\xac\x95\x72";
constexpr char kTimeoutEn[] = "Login timeout expired";

// Rating by LOGIN_MODE (rows) and server (columns: primary, normal, standby, each open,
// mount, suspend).
constexpr uint16_t kRating[5][9] = {
    {0, 1, 2, 3, 4, 5, 6, 8, 10},
    {0, 1, 2, kNone, kNone, kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone, kNone, kNone, 0, 2, 4},
    {6, 7, 8, 9, 10, 11, 0, 2, 4},
    {3, 4, 5, 0, 1, 2, 6, 8, 10},
};

void sleep_default(uint32_t ms)
{
    os_thread_sleep(ms);
}

void (*g_sleep)(uint32_t) = sleep_default;

void record(rvi_con* con, int32_t code, const char* text = nullptr)
{
    rvi_diag_add_rec(&con->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, con->cnvt.lang,
                     con->cnvt.client_code);
}

int32_t fail(rvi_con* con, int32_t code, const char* text = nullptr)
{
    record(con, code, text);
    return RVSQL_ERROR;
}

// A text of at most RVI_LOGIN_TEXT_MAX bytes into dst (RVI_LOGIN_TEXT_MAX + 1 bytes); false
// for a longer one.
bool take_text(char* dst, const char* src)
{
    size_t n = strnlen(src, RVI_LOGIN_TEXT_MAX + 1);
    if (n > RVI_LOGIN_TEXT_MAX)
        return false;
    memcpy(dst, src, n);
    dst[n] = '\0';
    return true;
}

// A text already checked to fit, copied with its terminator.
// The slot is wiped before the new text goes in: a shorter key password or PIN leaves nothing
// of the one before it behind.
void put_text(char* dst, size_t cap, const char* src)
{
    rvi_attr_put_slot(dst, cap, src, strnlen(src, cap - 1));
}

int32_t crypto_state_code()
{
    if (cyt_lib.handle != nullptr && cyt_lib.load_error == 0)
        return 0;
    return cyt_lib.load_error == CYT_ERR_NO_FUNC ? RVI_ERR_CRYPTO_VERSION : RVI_ERR_CRYPTO_LOAD;
}

// The indexes a cycle found unreachable: a fixed area for lists of up to 100 servers.
class FailedSet {
  public:
    ~FailedSet()
    {
        if (heap_ != nullptr)
            ri_free(&rvi_mem_mgmt, heap_);
    }
    bool init(uint32_t count)
    {
        flags_ = inl_;
        if (count > RVI_LOGIN_FAILED_INLINE) {
            heap_ = static_cast<uint8_t*>(ri_malloc(&rvi_mem_mgmt, count, __FILE__, __LINE__));
            if (heap_ == nullptr)
                return false;
            flags_ = heap_;
        }
        count_ = count;
        clear();
        return true;
    }
    void clear() { memset(flags_, 0, count_); }
    void set(uint32_t i) { flags_[i] = 1; }
    bool has(uint32_t i) const { return flags_[i] != 0; }

  private:
    uint8_t inl_[RVI_LOGIN_FAILED_INLINE];
    uint8_t* heap_ = nullptr;
    uint8_t* flags_ = inl_;
    uint32_t count_ = 0;
};

bool lost_server(int32_t code)
{
    return code == RVI_ERR_NETWORK || code == RVI_ERR_SOCKET_CONNECT;
}

// The walk ends at once: a kill of the connection breaks it, or the login's time-out ran out.
bool walk_cut(rvi_con* con)
{
    return rvi_msg_breaking(con) != 0 || rvi_msg_login_left_ms(con) == 0;
}

// The pause between cycles, no longer than what is left of a login time-out.
void pause(rvi_con* con, int64_t ms)
{
    const int64_t left = rvi_msg_login_left_ms(con);
    if (left >= 0 && left < ms)
        ms = left;
    if (ms > 0)
        g_sleep(ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms));
}

// The record of a login whose time-out ran out: it replaces what the walk's last attempt left
// (an attempt cut short by the time-out says only that the network failed), and names the
// time-out with its seconds.
void record_timeout(rvi_con* con)
{
    char text[sizeof kTimeoutCn * 4 + 32];
    const uint32_t n = rvi_error_msg_build(con, kTimeoutCn, kTimeoutCnt, kTimeoutEn, text, sizeof text);
    if (n < sizeof text)
        snprintf(text + n, sizeof text - n, " (%d s)", rvi_con_whole32(&con->login_timeout));
    rvi_diag_clear_inl(&con->diag);
    record(con, RVI_ERR_NETWORK, text);
}

bool listed_for_reconnect(const rvi_con* con, int32_t code)
{
    for (uint32_t i = 0; i < con->svc_set.reconnect_error_cnt; ++i)
        if (con->svc_set.reconnect_errors[i] == code)
            return true;
    return false;
}

uint16_t rate(const rvi_con* con)
{
    uint16_t r = kNone;
    const rvi_key_info& k = con->svr->key;
    rvi_adjust_switch_level(con->svc_set.login_mode, k.svr_mode, k.svr_status, k.demoted, &r);
    return r;
}

// The state of one login walk.
struct Walk {
    rvi_con* con;
    rvi_svr_lst* lst;
    uint32_t start;
    int32_t best = -1;
    uint16_t best_rating = kNone;
    int32_t open = -1; // the server whose session is open
    int32_t last = RVI_WARN_SUCCESS;
    char err[RVI_SWITCH_ERR_TEXT_LEN + 1] = {0};
    bool taken = false; // a rating-0 server ends the walk
    bool stop = false;  // a refusal that is not worth another server

    // One attempt, with its share of the login time-out (parts: the servers the cycle has
    // still to try, this one included); true when the walk goes on.
    bool attempt(uint32_t i, uint32_t parts)
    {
        rvi_svr_ent ent = lst->ents[i];
        const int64_t whole = rvi_msg_login_clock_share(con, parts);
        last = rvi_switch_server(con, err, &ent);
        rvi_msg_login_clock_end(con, whole);
        if (last != RVI_WARN_SUCCESS) {
            open = -1;
            return true;
        }
        open = static_cast<int32_t>(i);
        uint16_t r = rate(con);
        if (r == 0) {
            best = static_cast<int32_t>(i);
            best_rating = 0;
            taken = true;
            return false;
        }
        if (r != kNone && (best < 0 || r <= best_rating)) {
            best = static_cast<int32_t>(i);
            best_rating = r;
        }
        return true;
    }
};

// The start of the walk (cache looked up, marks taken over).
uint32_t walk_start(rvi_con* con, bool hit)
{
    rvi_svr_lst* lst = &con->svr_lst;
    const uint32_t n = lst->count;
    if (n < 2)
        return 0;
    uint32_t start;
    const int32_t ep = con->svc_set.ep_selection;
    // Only a positive EP_SELECTION names a server, as in the failover walk.
    if (ep > 0) {
        start = static_cast<uint32_t>(ep - 1) % n;
    } else {
        if (!hit)
            rvi_mdl_add_svc_ele(lst->name, lst);
        start = rvi_mdl_get_svc_ip_seed() % n;
    }
    if (hit && lst->marks[start] != 0) {
        for (uint32_t k = 1; k < n; ++k) {
            uint32_t i = (start + k) % n;
            if (lst->marks[i] == 0)
                return i;
        }
        // Every server failed lately: try them all again.
        rvi_mdl_reset_svc_ele_stat(lst->name);
        memset(lst->marks, 0, n);
        return (start + 1) % n;
    }
    return start;
}

// The walk itself.  0 when a server is chosen (its session open), -1 with the records.
int32_t walk(rvi_con* con, uint32_t start)
{
    rvi_svr_lst* lst = &con->svr_lst;
    const uint32_t n = lst->count;
    Walk w{con, lst, start};
    FailedSet failed;
    FailedSet marked; // marked when the cycle began
    if (!failed.init(n) || !marked.init(n))
        return fail(con, RVI_ERR_OUT_OF_MEMORY);
    const int64_t cycles = con->svc_set.switch_times;
    for (int64_t c = 0; c < cycles && !w.taken && !w.stop; ++c) {
        failed.clear();
        marked.clear();
        for (uint32_t i = 0; i < n; ++i)
            if (lst->marks[i] != 0)
                marked.set(i);
        // Each server of the cycle, the marked ones in its second pass, is tried once.
        uint32_t to_try = n;
        for (uint32_t k = 0; k < n && !w.taken && !w.stop; ++k) {
            uint32_t i = (start + k) % n;
            if (marked.has(i))
                continue;
            w.attempt(i, to_try--);
            if (w.taken || w.last == RVI_WARN_SUCCESS)
                continue;
            if (rvi_msg_breaking(con) != 0) { // broken by a kill: no fault of the server's
                w.stop = true;
            } else if (lost_server(w.last)) {
                rvi_svr_ent ent = lst->ents[i];
                rvi_mdl_svc_set_stat(lst, i, &ent, 1);
                failed.set(i);
            } else if (w.last != RVI_EXCEED_SESSION_LIMIT && !listed_for_reconnect(con, w.last)) {
                w.stop = true;
            }
            w.stop = w.stop || walk_cut(con);
        }
        for (uint32_t i = 0; i < n && !w.taken && !w.stop; ++i) {
            if (!marked.has(i))
                continue;
            w.attempt(i, to_try--);
            if (w.last == RVI_WARN_SUCCESS) {
                lst->marks[i] = 0;
                rvi_svr_ent ent = lst->ents[i];
                rvi_mdl_svc_set_stat(lst, i, &ent, 0);
            }
            w.stop = w.stop || walk_cut(con);
        }
        for (uint32_t i = 0; i < n; ++i)
            if (failed.has(i))
                lst->marks[i] = 1;
        if (c + 1 < cycles && !w.taken && !w.stop && con->svc_set.switch_intv > 0)
            pause(con, con->svc_set.switch_intv);
        w.stop = w.stop || walk_cut(con);
    }

    if (w.best < 0) {
        rvi_disconn_low(con);
        if (n < 2 && w.last < 0) {
            record(con, w.last, w.err[0] != '\0' ? w.err : nullptr);
        } else {
            char text[sizeof kNoMatchCn * 4];
            rvi_error_msg_build(con, kNoMatchCn, kNoMatchCnt, kNoMatchEn, text, sizeof text);
            record(con, RVI_ERR_NETWORK, text);
            // What the last server answered follows: a refusal (a wrong password, an answer
            // that could not be read) is the application's to see, not only that no server
            // was taken.
            if (w.last < 0)
                record(con, w.last, w.err[0] != '\0' ? w.err : nullptr);
        }
        return RVSQL_ERROR;
    }
    if (w.open != w.best) {
        w.attempt(static_cast<uint32_t>(w.best), 1);
        if (w.last != RVI_WARN_SUCCESS && rvi_msg_breaking(con) != 0) {
            record(con, w.last, w.err[0] != '\0' ? w.err : nullptr);
            if (con->svr != nullptr) {
                comm_server_disconnect_port(con->svr->port);
                rvi_deinit_comm_port(con, con->svr);
            }
            return RVSQL_ERROR;
        }
        if (w.last != RVI_WARN_SUCCESS) {
            if (lost_server(w.last)) {
                rvi_svr_ent ent = lst->ents[w.best];
                rvi_mdl_svc_set_stat(lst, static_cast<uint32_t>(w.best), &ent, 1);
            }
            record(con, w.last, w.err[0] != '\0' ? w.err : nullptr);
            if (con->svr != nullptr) {
                comm_server_disconnect_port(con->svr->port);
                rvi_deinit_comm_port(con, con->svr);
            }
            return RVSQL_ERROR;
        }
    }
    return 0;
}

// True when the standby address is the primary's host or one of the configured servers.
bool standby_allowed(const rvi_con* con, const char* host, uint16_t port)
{
    if (con->svr != nullptr && utl_ascii_casecmp(host, con->svr->key.host) == 0)
        return true;
    return rvi_switch_target_index(&con->svr_lst, host, port) >= 0;
}

void free_standby(rvi_con* con)
{
    rvi_con_svr_info* s = con->svr_standby;
    if (s == nullptr)
        return;
    if (s->port != nullptr) {
        comm_server_disconnect_port(s->port);
        rvi_deinit_comm_port(con, s);
    }
    rvi_key_info_wipe(&s->key);
    ri_free(&rvi_mem_mgmt, s);
    con->svr_standby = nullptr;
}


using auth_update_fn = int (*)(int32_t zero, void* key, const char* text, uint32_t len, uint8_t* out,
                               uint32_t* out_len);

void* as_handle(int64_t v)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(v));
}

// The message language and client code page that a service's section sets become the
// connection's (its code-page record, both language copies); logout takes them from the
// environment again.  The caller holds the service list for reading.
void take_svc_code_pages(rvi_con* con, const svc_node* node)
{
    if (node->conf == nullptr)
        return;
    if (node->conf->language != CONF_NOT_SET_ENUM)
        con->cnvt.lang = con->cnvt.date_lang = con->svc_set.langid;
    if (node->conf->code_page != CONF_NOT_SET_ENUM)
        con->cnvt.client_code = con->svc_set.local_coding;
}

// Empty user and password with WALLET_LOCATION set: both from the wallet's entry for the server
// text (left empty when it has none); false when the wallet cannot be read or its texts do not
// fit a login text, with why (cap bytes) naming the file and the check that refused it.
bool wallet_credentials(rvi_con* con, const char* server, char* usr, char* pwd, char* why, size_t cap)
{
    char dir[RVI_MDL_WALLET_MAX + 1];
    if (rvi_mdl_get_wallet_dir(dir) == nullptr || dir[0] == '\0')
        return true;
    char u[MKSTORE_TEXT_MAX + 1], p[MKSTORE_TEXT_MAX + 1];
    struct Wipe {
        char* p;
        ~Wipe() { explicit_bzero(p, MKSTORE_TEXT_MAX + 1); }
    } wipe{p};
    if (mkstore_file_find_service_why(rvi_mdl_get_env(), con->cnvt.client_code, dir, server, u, p, why,
                                      static_cast<uint32_t>(cap)) != 1)
        return false;
    if (take_text(usr, u) && take_text(pwd, p))
        return true;
    snprintf(why, cap, "Wallet in %s not used: the user or password of %s is longer than %d bytes", dir, server,
             RVI_LOGIN_TEXT_MAX);
    return false;
}

// A login that fails before its walk leaves the primary's key information as a failure after it
// does (rvi_set_con_logout): back to what the application set, without the key password, PIN
// and certificate directory that rvi_login2's options or SSL_CONFIG gave this login, and
// without the password change it asked for.
int32_t fail_before_walk(rvi_con* con, int32_t code, const char* text = nullptr)
{
    explicit_bzero(con->new_pwd, sizeof con->new_pwd);
    if (con->svr != nullptr) {
        rvi_init_key_info(&con->svr->key);
        rvi_con_attr_set_kept(con);
    }
    return fail(con, code, text);
}

int32_t login_connect(rvi_con* con, const char* server, const char* user, const char* password)
{
    rvi_diag_clear_inl(&con->diag);
    int32_t code = crypto_state_code();
    // Read under the session mutex: a walk or a redirect of another thread's call writes it.
    const bool in_use = rvi_msg_logged_in(con) == 1;
    if (code != 0)
        return in_use ? fail(con, code) : fail_before_walk(con, code);
    // Nothing of this login was applied to a connection in use (rvi_login_take_opt refuses it):
    // the session's keys stay.
    if (in_use)
        return fail(con, RVI_ERR_CONNECTION_IN_USE);

    char usr[RVI_LOGIN_TEXT_MAX + 1] = {0};
    char pwd[RVI_LOGIN_TEXT_MAX + 1] = {0};
    char svr[RVI_LOGIN_TEXT_MAX + 1] = {0};
    struct Wipe {
        char* p;
        ~Wipe() { explicit_bzero(p, RVI_LOGIN_TEXT_MAX + 1); }
    } wipe{pwd};
    const bool by_os = con->auth_kind != 0;
    if (!by_os) {
        if (user == nullptr || password == nullptr || !take_text(usr, user) || !take_text(pwd, password))
            return fail_before_walk(con, RVI_ERR_PARAMETER_VALUE);
        const conf_remap_obj* m = rvi_mdl_get_user_remap_node(usr);
        if (m != nullptr && m->to != nullptr && !take_text(usr, m->to))
            return fail_before_walk(con, RVI_ERR_PARAMETER_VALUE);
    }
    const bool ipc = con->svc_set.inet_type == kInetIpc;
    if (!ipc && (server == nullptr || !take_text(svr, server)))
        return fail_before_walk(con, RVI_ERR_PARAMETER_VALUE);
    if (!by_os && usr[0] == '\0' && pwd[0] == '\0') {
        char why[MKSTORE_PATH_MAX + MKSTORE_WHY_MAX + 64];
        if (!wallet_credentials(con, ipc ? "" : svr, usr, pwd, why, sizeof why))
            return fail_before_walk(con, RVI_ERR_PARAMETER_VALUE, why);
    }
    if (!by_os && con->svr->key.ssl_path[0] == '\0') {
        const char* ssl_pwd = nullptr;
        const char* ssl_dir = nullptr;
        if (rvi_mdl_get_ssl_user(usr, &ssl_pwd, &ssl_dir) == 1) {
            snprintf(con->svr->key.ssl_path, sizeof con->svr->key.ssl_path, "%s", ssl_dir);
            // The module keeps no password: the file gives it again, for this session alone.
            rvi_mdl_read_ssl_pwd(usr, ssl_dir, con->svr->key.ssl_pwd, sizeof con->svr->key.ssl_pwd);
        }
    }
    if (ipc) {
        if (con->svc_set.rw_sep == 1 || con->svc_set.rw_sep == 4)
            return fail_before_walk(con, RVI_ERR_RW_SEPARATE_IPC);
        strcpy(svr, "localhost");
    }
    const conf_remap_obj* am = rvi_mdl_get_address_remap_node(svr);
    if (am != nullptr && am->to != nullptr && !take_text(svr, am->to))
        return fail_before_walk(con, RVI_ERR_PARAMETER_VALUE);

    rvi_reset_con_svc(&con->svr_lst);
    os_rwlock* lock = nullptr;
    svc_node* node = nullptr;
    code = rvi_resolve_svc_name(&con->svr_lst, svr, con->svr->key.port_no, &lock, &node);
    if (code != RVI_WARN_SUCCESS)
        return fail_before_walk(con, code);
    if (node != nullptr)
        code = rvi_set_svc_conf(node, con);
    if (code == RVI_WARN_SUCCESS && node != nullptr)
        take_svc_code_pages(con, node);
    if (lock != nullptr)
        os_rwlock_s_unlock(lock);
    if (code != RVI_WARN_SUCCESS) {
        rvi_set_con_logout(con);
        return fail(con, code);
    }
    rvi_adjust_svc_conf_if_necessary(con);
    const bool hit = rvi_mdl_svc_lookup(&con->svr_lst) == 1;
    const uint32_t start = walk_start(con, hit);

    rvi_key_info& k = con->svr->key;
    if (by_os) {
        char os_user[RVI_LOGIN_TEXT_MAX + 1] = {0};
        utl_get_os_login_name(os_user);
        snprintf(k.user, sizeof k.user, "%s", os_user);
        k.password[0] = '\0';
    } else {
        memcpy(k.user, usr, sizeof k.user);
        memcpy(k.password, pwd, sizeof k.password);
    }
    memcpy(k.given_user, k.user, sizeof k.given_user);
    rvi_init_comm_port(con);
    if (con->svr->port == nullptr) {
        rvi_set_con_logout(con);
        return fail(con, RVI_ERR_OUT_OF_MEMORY);
    }

    // The attempt that chose the server kept its UKEY session open when a new password waits:
    // the UKEY's update entry needs the key that authenticated the login.  It ends here, after
    // the change, whatever came of either.
    const bool ok = walk(con, start) == 0 && rvi_chg_user_pwd(con) != RVSQL_ERROR;
    rvi_logout_ukey(con, 0);
    if (!ok) {
        if (rvi_msg_login_left_ms(con) == 0 && rvi_msg_breaking(con) == 0)
            record_timeout(con);
        rvi_set_con_logout(con);
        return RVSQL_ERROR;
    }
    explicit_bzero(con->new_pwd, sizeof con->new_pwd); // sent: no later step reads it
    return 0;
}

} // namespace

namespace rvi::login {

void set_sleep_for_test(void (*sleep_ms)(uint32_t))
{
    g_sleep = sleep_ms != nullptr ? sleep_ms : sleep_default;
}

} // namespace rvi::login

extern "C" {

void rvi_adjust_switch_level(int32_t login_mode, int32_t svr_mode, int32_t svr_status, uint8_t demoted,
                             uint16_t* rating)
{
    int32_t col;
    switch (svr_mode) {
    case RVI_SVR_MODE_PRIMARY:
        col = 0;
        break;
    case RVI_SVR_MODE_NORMAL:
        col = 3;
        break;
    case RVI_SVR_MODE_STANDBY:
        col = 6;
        break;
    default:
        *rating = kNone;
        return;
    }
    switch (svr_status) {
    case RVI_SVR_STATUS_OPEN:
        break;
    case RVI_SVR_STATUS_MOUNT:
        col += 1;
        break;
    case RVI_SVR_STATUS_SUSPEND:
        col += 2;
        break;
    default:
        *rating = kNone;
        return;
    }
    if (login_mode < 0 || login_mode > 4) {
        *rating = kNone;
        return;
    }
    uint16_t r = kRating[login_mode][col];
    if (r != kNone && svr_mode == RVI_SVR_MODE_STANDBY && demoted != 0)
        r = static_cast<uint16_t>(r + 1);
    *rating = r;
}

int32_t rvi_svr_stat_mode_chk(int32_t status, int32_t mode)
{
    int32_t base;
    switch (status) {
    case RVI_SVR_STATUS_SUSPEND:
        base = 1;
        break;
    case RVI_SVR_STATUS_MOUNT:
        base = 4;
        break;
    case RVI_SVR_STATUS_OPEN:
        base = 7;
        break;
    default:
        return 0;
    }
    if (mode == RVI_SVR_MODE_PRIMARY)
        return base;
    if (mode == RVI_SVR_MODE_STANDBY)
        return base + 1;
    return base + 2;
}

int32_t rvi_add_warn_if_necessary(rvi_con* con)
{
    const rvi_key_info& k = con->svr->key;
    int32_t code = 0;
    if (k.svr_mode == RVI_SVR_MODE_PRIMARY && k.svr_status == RVI_SVR_STATUS_SUSPEND)
        code = RVI_WARN_PRIMARY_SUSPEND;
    else if (k.svr_mode == RVI_SVR_MODE_PRIMARY && k.svr_status == RVI_SVR_STATUS_MOUNT)
        code = RVI_WARN_PRIMARY_MOUNT;
    else if (k.svr_mode == RVI_SVR_MODE_STANDBY && k.svr_status == RVI_SVR_STATUS_MOUNT)
        code = RVI_WARN_STANDBY_MOUNT;
    else if (k.svr_mode == RVI_SVR_MODE_STANDBY && k.svr_status == RVI_SVR_STATUS_OPEN)
        code = RVI_WARN_STANDBY_OPEN;
    if (code == 0)
        return 0;
    record(con, code);
    return 1;
}

int32_t rvi_chg_user_pwd(rvi_con* con)
{
    if (con->new_pwd[0] == '\0')
        return 0;
    const rvi_key_info& k = con->svr->key;
    crypto_engine* e = con->cred_kind == 2 && k.ukey_name[0] != '\0'
                           ? cyt_find_crypto(k.ukey_name, CYT_ENGINE_LOGIN_TOKEN)
                           : nullptr;
    // The new password as the UKEY encodes it: a secret like the password itself, wiped here and
    // in the request's buffer (and the port's compression work) once sent.
    rvi::util::wiped_bytes<RVI_REQ_UKEY_DATA_MAX> encoded;
    uint8_t* const out = encoded.bytes;
    uint32_t out_len = sizeof encoded.bytes;
    if (e == nullptr || e->cipher_user_auth_update == nullptr ||
        reinterpret_cast<auth_update_fn>(reinterpret_cast<void (*)(void)>(e->cipher_user_auth_update))(
            0, as_handle(con->ukey_key), con->new_pwd,
            static_cast<uint32_t>(strnlen(con->new_pwd, RVI_CON_NAME_LEN)), out, &out_len) == 0 ||
        out_len > sizeof encoded.bytes) {
        record(con, RVI_WARN_CHANGE_PASSWORD_FAILURE);
        rvi_disconn(con);
        return RVSQL_ERROR;
    }
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        record(con, RVI_ERR_OUT_OF_MEMORY);
        rvi_disconn(con);
        return RVSQL_ERROR;
    }
    int32_t r = rvi_req_pwd_chg(buf, out, out_len);
    if (r == 0)
        r = rvi_msg_without_switch(con, buf, 0);
    msgbuf_wipe(buf);
    if (con->svr != nullptr)
        comm_port_wipe_sent(con->svr->port);
    if (r < 0) {
        rvi_release_con_msgbuf(con, buf);
        record(con, r);
        rvi_disconn(con);
        return RVSQL_ERROR;
    }
    r = rvi_resp_nsimple_ukey(con, buf);
    rvi_release_con_msgbuf(con, buf);
    if (r < 0) {
        rvi_disconn(con);
        return r;
    }
    return r;
}

void rvi_set_rowid_layout(rvi_con* con, int32_t mpp, int32_t max_ep, int32_t qpc)
{
    rvi_rowid_layout& l = con->rowid_layout;
    const auto nodes = static_cast<uint32_t>(max_ep);
    l.max_epno = utl_rowid_get_max_hpno_org(nodes, mpp, qpc);
    l.node_bits = utl_rowid_get_n_bits_for_epno_org(nodes, mpp, qpc);
    l.row_bits = static_cast<uint16_t>(utl_rowid_get_n_bits_for_real_org(nodes, mpp, qpc));
    l.max_node = static_cast<uint16_t>(utl_rowid_get_max_epno_org(l.node_bits, mpp, qpc));
}

void rvi_standby_off(rvi_con* con)
{
    free_standby(con);
    con->rw_active = 0;
    con->rw_percent = 100;
    os_interlock_set(&con->rw_target, 0);
}

int32_t rvi_login_standby(rvi_con* con)
{
    char host[RVI_CON_HOST_LEN + 2];
    snprintf(host, sizeof host, "%s", con->standby_host);
    const auto port = static_cast<uint16_t>(con->standby_port);
    if (!standby_allowed(con, host, port)) {
        char shown[RVI_CON_HOST_LEN + 2];
        size_t i = 0;
        for (; host[i] != '\0' && i + 1 < sizeof shown; ++i)
            shown[i] = host[i] >= 0x20 && host[i] < 0x7F ? host[i] : '?';
        shown[i] = '\0';
        char text[RVI_CON_HOST_LEN + 128];
        snprintf(text, sizeof text, "Standby \"%s:%u\" refused: not one of the connection's servers", shown,
                 static_cast<unsigned>(port));
        record(con, RVI_ERR_SWITCH_FAILED, text);
        rvi_standby_off(con);
        return RVSQL_ERROR;
    }
    free_standby(con);
    con->svr_standby = rvi_alloc_con_svr_info();
    if (con->svr_standby == nullptr) {
        record(con, RVI_ERR_OUT_OF_MEMORY);
        rvi_standby_off(con);
        return RVSQL_ERROR;
    }
    const rvi_key_info& pk = con->svr->key;
    rvi_key_info& sk = con->svr_standby->key;
    memcpy(sk.host, host, sizeof sk.host);
    sk.port_no = port;
    memcpy(sk.user, pk.user, sizeof sk.user);
    memcpy(sk.given_user, pk.given_user, sizeof sk.given_user);
    memcpy(sk.password, pk.password, sizeof sk.password);
    sk.compress = pk.compress;
    memcpy(sk.ukey_name, pk.ukey_name, sizeof sk.ukey_name);
    memcpy(sk.ukey_pin, pk.ukey_pin, sizeof sk.ukey_pin);
    os_interlock_set(&con->rw_target, 1);
    rvi_init_comm_port(con);
    if (con->svr_standby->port == nullptr) {
        record(con, RVI_ERR_OUT_OF_MEMORY);
        rvi_standby_off(con);
        return RVSQL_ERROR;
    }
    int32_t r = rvi_try_login(con, 1);
    if (r != 0 && r != 1) {
        rvi_standby_off(con);
        return RVSQL_ERROR;
    }
    con->rw_active = 1;
    con->rw_percent = con->svc_set.rw_percent;
    if (con->rw_percent == 100)
        os_interlock_set(&con->rw_target, 0);
    return 0;
}

void rvi_set_con_logout(rvi_con* con)
{
    explicit_bzero(con->new_pwd, sizeof con->new_pwd);
    if (con->svr != nullptr)
        rvi_init_key_info(&con->svr->key);
    rvi_reset_con_svc(&con->svr_lst);
    os_mutex2_enter(&con->dtfmt.mutex);
    for (int i = 0; i < RVI_DTFMT_KINDS; ++i)
        con->nls_formats[i][0] = '\0';
    os_mutex2_exit(&con->dtfmt.mutex);
    rvi_clear_dtfmt_set(&con->dtfmt);
    os_mutex2_enter(&con->list_mutex);
    con->stmts_closed = 0; // a kill's refusal lasts as long as the login it ended
    con->cur_names_kept = 0;
    os_mutex2_exit(&con->list_mutex);
    rvi_sess_sql_clear(con); // the next login's session has the server's defaults
    // Written under the channel mutex like the login flag: other threads test it there.  The
    // next login starts from a clean session: a transaction, XA branch or switch notice of this
    // one would otherwise act on a session that never had it.
    const bool lock = rvi_msg_owns_redirect(con) == 0;
    if (lock)
        os_shared_mutex_enter(&con->chan_mutex);
    os_mutex2_enter(&con->sess_mutex); // a logout and a kill read it there
    con->logged_in = 0;
    os_mutex2_exit(&con->sess_mutex);
    rvi_con_set_sess_open(con, 0);
    rvi_msg_drop_cancel_keys(con); // a cancel from now on finds no keys
    rvi_reset_session_state(con);
    if (lock)
        os_shared_mutex_exit(&con->chan_mutex);
    rvi_reset_svc_conf(con);
    // What the application set is not the session's: the resets above leave it as it was set.
    rvi_con_attr_set_kept(con);
}

int32_t rvi_login_connect(rvi_con* con, const char* server, const char* user, const char* password)
{
    return login_connect(con, server, user, password);
}

int32_t rvi_login_complete(rvi_con* con)
{
    int32_t result = rvi_add_warn_if_necessary(con);
    if (con->rw_active == 1)
        rvi_login_standby(con);
    rvi_set_con_login(con);
    // A record left by the login answer (another isolation level) or by a standby that could
    // not be opened is reported as such, not hidden behind plain success.
    return result == 1 || con->diag.count > 0 ? RVSQL_SUCCESS_WITH_INFO : RVSQL_SUCCESS;
}

int32_t rvi_login_take_opt(rvi_con* con, const rvi_login2_opt* opt)
{
    rvi_diag_clear_inl(&con->diag);
    if (rvi_msg_logged_in(con) == 1)
        return fail(con, RVI_ERR_CONNECTION_IN_USE);
    if (opt == nullptr)
        return fail(con, RVI_ERR_PARAMETER_VALUE);
    rvi_key_info& k = con->svr->key;
    // Every text is checked before anything changes: a cut password or path would log in
    // with something the application never gave.
    if (strnlen(opt->ssl_path, sizeof opt->ssl_path) >= sizeof k.ssl_path ||
        strnlen(opt->ssl_pwd, sizeof opt->ssl_pwd) >= sizeof k.ssl_pwd ||
        strnlen(opt->ukey_name, sizeof opt->ukey_name) >= sizeof k.ukey_name ||
        strnlen(opt->ukey_pin, sizeof opt->ukey_pin) >= sizeof k.ukey_pin ||
        strnlen(opt->shake_crypto, sizeof opt->shake_crypto) >= sizeof con->svc_set.shake_crypto ||
        strnlen(opt->new_pwd, sizeof opt->new_pwd) >= sizeof con->new_pwd || opt->login_opt_len < 0 ||
        opt->login_opt_len > RVI_LOGIN_OPT_MAX)
        return fail(con, RVI_ERR_PARAMETER_VALUE);

    if (opt->login_opt_len == 0) {
        con->login_opt[0] = '\0';
    } else {
        const auto need = static_cast<size_t>(opt->login_opt_len) + 1;
        char* dst = con->login_opt;
        if (need > static_cast<size_t>(con->login_opt_cap)) {
            dst = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, need, __FILE__, __LINE__));
            if (dst == nullptr)
                return fail(con, RVI_ERR_OUT_OF_MEMORY);
            if (con->login_opt != con->login_opt_inline)
                ri_free(&rvi_mem_mgmt, con->login_opt);
            con->login_opt = dst;
            con->login_opt_cap = static_cast<int32_t>(need);
        }
        memcpy(dst, opt->login_opt, need - 1);
        dst[need - 1] = '\0';
    }
    k.attr_12403 = opt->attr_12403 >= 1 && opt->attr_12403 <= 65534 ? 1 : 0;
    if (opt->inet_type >= 1 && opt->inet_type <= 4)
        con->svc_set.inet_type = opt->inet_type;
    else if (opt->inet_type == 0 || opt->inet_type == 65535)
        con->svc_set.inet_type = 0;
    if (opt->auth_kind >= 1 && opt->auth_kind <= 5)
        con->auth_kind = opt->auth_kind;
    else if (opt->auth_kind == -1)
        con->auth_kind = 0;
    if (opt->ssl_path[0] != '\0')
        put_text(k.ssl_path, sizeof k.ssl_path, opt->ssl_path);
    if (opt->ssl_pwd[0] != '\0')
        put_text(k.ssl_pwd, sizeof k.ssl_pwd, opt->ssl_pwd);
    if (opt->ukey_name[0] != '\0')
        put_text(k.ukey_name, sizeof k.ukey_name, opt->ukey_name);
    if (opt->ukey_pin[0] != '\0')
        put_text(k.ukey_pin, sizeof k.ukey_pin, opt->ukey_pin);
    if (opt->shake_crypto[0] != '\0')
        put_text(con->svc_set.shake_crypto, sizeof con->svc_set.shake_crypto, opt->shake_crypto);
    if (opt->new_pwd[0] != '\0')
        put_text(con->new_pwd, sizeof con->new_pwd, opt->new_pwd);
    con->attr_12428 = opt->attr_12428 != 0 ? 1 : 0;
    return 0;
}

} // extern "C"
