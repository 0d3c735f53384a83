// One login attempt: port set-up for the transport, connect, startup, TLS, login and the
// control-node rule.

#include "rvi/rvi_login_one.h"

#include "comm/vio_gmssl.h"
#include "comm/vio_ssl.h"
#include "comm/vioudp.h"
#include "crypto/cyt_cipher.h"
#include "crypto/cyt_plugin.h"
#include "mem/ri_alloc.h"
#include "os/atomic.h"
#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_lang_text.h"
#include "rvi/rvi_module.h"
#include "rvi/rvi_msg.h"
#include "rvi/rvi_req_login.h"
#include "rvi/rvi_resp_login.h"
#include "rvi/rvi_stmt_hooks.h"
#include "rvi/rvi_tcp_detect.h"
#include "rvi/zv_auth.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace {

constexpr uint32_t RVI_KRB_USER_MAX = 125; // the credential's name after "///"


constexpr int32_t kTlsFull = 1;
constexpr int32_t kTlsAuth = 2;
constexpr int32_t kTlcp = 3;

// Protocol types of a connection.
constexpr int32_t kInetTcp = 0;
constexpr int32_t kInetUdp = 1;
constexpr int32_t kInetIpc = 2;
constexpr int32_t kInetRdma = 3;
constexpr int32_t kInetUnix = 4;

// Only login control nodes are allowed.
constexpr char kCtrlCn[] = "\xd6\xbb\xd4\xca\xd0\xed\xb5\xc7\xc2\xbc\xbf\xd8\xd6\xc6\xbd\xda\xb5\xe3";
constexpr char kCtrlCnt[] = "\xd6\xbb\xd4\xca\xd4\x53\xb5\xc7\xe4\x9b\xbf\xd8\xd6\xc6\xb9\x9d\xfc\x63";
constexpr char kCtrlEn[] = "Only login control nodes are allowed";

using destroy_key_fn = int (*)(int32_t zero, void* key);
using crypto_logout_fn = int (*)(void* handle);

template <class F> F entry(cyt_plugin_fn f)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(f));
}

void* as_handle(int64_t v)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(v));
}

void record(rvi_con* con, int32_t code, const char* text = nullptr)
{
    rvi_diag_add_rec(&con->diag, code, RVI_DIAG_NO_ROW, RVI_DIAG_NO_COL, text, con->cnvt.lang,
                     con->cnvt.client_code);
}

rvi_con_svr_info* session_of(rvi_con* con, uint8_t standby)
{
    return standby != 0 ? con->svr_standby : con->svr;
}

// One request built by build and its answer read by parse, over the session's port without
// failover.  0 or the parser's result; -1 with a record when the exchange failed; the
// builder's result when it failed.  A request that carries credentials (secret) is wiped
// afterwards whatever the outcome, in the buffer and in the port's compression work buffer:
// a plain login's password would otherwise stay there until the handle goes.
template <class Build, class Parse>
int32_t exchange(rvi_con* con, uint8_t standby, Build&& build, Parse&& parse, bool secret = false)
{
    msgbuf* buf = rvi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        record(con, RVI_ERR_OUT_OF_MEMORY);
        return RVSQL_ERROR;
    }
    int32_t r = build(buf);
    if (r == 0) {
        int32_t rc = rvi_msg_without_switch(con, buf, standby);
        if (rc < 0) {
            record(con, rc);
            r = RVSQL_ERROR;
        } else {
            r = parse(buf);
        }
    }
    if (secret) {
        msgbuf_wipe(buf);
        if (const rvi_con_svr_info* s = session_of(con, standby); s != nullptr)
            comm_port_wipe_sent(s->port);
    }
    rvi_release_con_msgbuf(con, buf);
    return r;
}

// The attempt failed after the connect: the port is closed and the UKEY session ended.
int32_t give_up(rvi_con* con, comm_port* port, uint8_t standby, int32_t r)
{
    comm_server_disconnect_port(port);
    rvi_logout_ukey(con, standby);
    return r;
}

// The receive and send time-outs of a port under TCP detection (8,000 ms unless scaled down):
// a read or write that waits them out lets the detection decide whether the server lives.
void detect_timeouts(comm_port* port)
{
    if (rvi_mdl_get_tcp_detect() == 0 || port->vio.ops.settimeout == nullptr)
        return;
    const uint32_t ms = rvi_tcp_detect_get_times()->port_timeout_ms;
    port->vio.ops.settimeout(&port->vio, VIO_TIMEOUT_RECV, ms);
    port->vio.ops.settimeout(&port->vio, VIO_TIMEOUT_SEND, ms);
}

// The port's waits during one attempt (the connect, the TLS or TLCP handshake) end by the login's
// clock when one runs; the exchanges between them set it themselves.  Cleared when the attempt
// ends, so that the session's later calls wait as long as they take.
class AttemptClock {
  public:
    AttemptClock(const rvi_con* con, comm_port* port) : port_(port)
    {
        comm_port_set_deadline(port_, rvi_msg_call_deadline_ms(con));
    }
    ~AttemptClock() { comm_port_set_deadline(port_, 0); }
    AttemptClock(const AttemptClock&) = delete;
    AttemptClock& operator=(const AttemptClock&) = delete;

  private:
    comm_port* port_;
};

// The record text of a client side that made no context: the set-up step that failed, with the
// certificate directory (the connection's, else the transport's default for the user).
void setup_failure(int32_t mode, int32_t code, const char* dir, char* out, size_t cap)
{
    static const struct {
        int32_t code;
        const char* tls;  // the step for TLS
        const char* tlcp; // for TLCP (null: as TLS)
    } kSteps[] = {
        {VIO_SSL_ERR_NOT_INIT, "the TLS library (libssl, libcrypto) is not loaded", "the TLCP library (libgmssl) is not loaded"},
        {VIO_SSL_ERR_CA_FILE, "no ca-cert.pem", "no rootcacert.pem"},
        {VIO_SSL_ERR_CERT_FILE, "no readable client-cert.pem", "no clientcert.pem"},
        {VIO_SSL_ERR_USER, "the common name of client-cert.pem is not the user", nullptr},
        {VIO_SSL_ERR_KEY_FILE, "no client-key.pem", "no clientkey.pem"},
        {VIO_SSL_ERR_CTX, "no context could be made", "the library refused the certificates or the key"},
        {VIO_SSL_ERR_CA_LOAD, "ca-cert.pem holds no usable authority", nullptr},
        {VIO_SSL_ERR_CERT_LOAD, "client-cert.pem was refused", nullptr},
        {VIO_SSL_ERR_KEY_LOAD,
         "client-key.pem was refused: a wrong or missing key password, or not the key of client-cert.pem",
         "no key password for clientkey.pem"},
        {VIO_SSL_ERR_KEY_MATCH, "client-key.pem is not the key of client-cert.pem", nullptr},
    };
    const char* step = nullptr;
    for (const auto& r : kSteps)
        if (r.code == code)
            step = mode == kTlcp && r.tlcp != nullptr ? r.tlcp : r.tls;
    snprintf(out, cap, "%s client set-up failed (%d): %s, in %s", mode == kTlcp ? "TLCP" : "TLS", code,
             step != nullptr ? step : "unknown step", dir != nullptr && dir[0] != '\0' ? dir : "the default directory");
}

// TLS (modes 1 and 2) or TLCP (mode 3) on the connected port, with the user's certificate
// directory and key password (the connection's attributes, or SSL_CONFIG's entry for the
// user).  The certificate is checked against the user as the login was given it, on every
// server the connection ever tries: a Kerberos login rewrites the user it sends, not the name
// its certificate carries.  The context belongs to the port, which releases it.  0, or -1 with
// the record: no context (the client side did not start, a file is missing or refused)
// -70070, a failed handshake -70019.
int32_t start_tls(rvi_con* con, rvi_con_svr_info* s, int32_t mode)
{
    if (mode != kTlsFull && mode != kTlsAuth && mode != kTlcp)
        return 0;
    const rvi_key_info& pk = con->svr->key;
    comm_port* port = s->port;
    // Each step of the handshake ends by this one time-out, and by the login's clock (the port's
    // deadline).
    const auto timeout = static_cast<uint32_t>(port->connect_timeout > 0 ? port->connect_timeout : 0);
    int32_t code = 0;
    int32_t shaken = 0;
    void* ctx = nullptr;
    char why[RVI_CON_HOST_LEN + 600] = ""; // a failed TLS handshake's reason
    // The handshake waits for the server like an exchange: a kill breaks it.
    int64_t prev = -1;
    if (rvi_msg_io_begin(con, port, &prev) != 0) {
        record(con, RVI_ERR_NETWORK);
        return RVSQL_ERROR;
    }
    if (mode == kTlcp) {
        ctx = vio_gmssl_client_startup(pk.given_user, s->key.case_flag, &code, pk.ssl_path, pk.ssl_pwd);
        port->gmssl_ctx = ctx;
        if (ctx != nullptr)
            shaken = vio_gmssl_client_connect(ctx, &port->vio, timeout);
        // The handshake leaves the socket without time-outs: TCP detection sets its own again.
        if (shaken == 1)
            detect_timeouts(port);
    } else {
        ctx = vio_ssl_client_startup(pk.given_user, s->key.case_flag, &code, pk.ssl_path, pk.ssl_pwd);
        port->ssl_ctx = ctx;
        if (ctx != nullptr)
            shaken = vio_ssl_client_connect_why(ctx, &port->vio, timeout, mode, why, sizeof why);
    }
    rvi_msg_io_end(con, prev);
    if (ctx == nullptr) {
        char text[RVI_CON_PATH_LEN + 200];
        setup_failure(mode, code, pk.ssl_path, text, sizeof text);
        record(con, RVI_ERR_SSL_CONTEXT, text);
        return RVSQL_ERROR;
    }
    if (shaken != 1) {
        record(con, RVI_ERR_NETWORK, why[0] != '\0' ? why : nullptr);
        return RVSQL_ERROR;
    }
    return 0;
}

// How much of a session its transport protects: 0 nothing, 1 both ends authenticated and then
// plain frames (TLS mode 2), 2 every byte encrypted (TLS mode 1, TLCP).  Any other mode is no
// TLS, as the attempt takes it.
int32_t protection(int32_t mode)
{
    return mode == kTlsFull || mode == kTlcp ? 2 : mode == kTlsAuth ? 1 : 0;
}

const char* transport_name(int32_t mode)
{
    switch (mode) {
    case kTlsFull:
        return "TLS";
    case kTlsAuth:
        return "a TLS handshake, then plain frames";
    case kTlcp:
        return "TLCP";
    default:
        return "no TLS";
    }
}

// A server that offers less protection than the session in force promised (the sessions of
// this login, rvi_con.held_ssl_mode), or a standby that offers less than its primary, is
// refused once its startup answer says so, before the user, a token or the credentials go
// there: -70019 with a record naming the server and both transports, on which the walks go on
// to their next server.  The first login's own walk has nothing held and takes what the
// servers answer.  The hosts are the connection's own servers (a standby's was checked
// against them), so the text is shown as it is.
bool transport_kept(rvi_con* con, const rvi_con_svr_info* s, uint8_t standby)
{
    int32_t held = os_interlock_read(&con->held_ssl_mode);
    if (standby != 0 && protection(con->svr->key.ssl_mode) > protection(held))
        held = con->svr->key.ssl_mode;
    if (held < 0 || protection(s->key.ssl_mode) >= protection(held))
        return true;
    char text[sizeof con->tls_refusal];
    snprintf(text, sizeof text, "%s %s:%u refused: it offers %s, less than the session's %s",
             standby != 0 ? "Standby" : "Server", s->key.host, static_cast<unsigned>(s->key.port_no),
             transport_name(s->key.ssl_mode), transport_name(held));
    record(con, RVI_ERR_NETWORK, text);
    if (standby == 0)
        memcpy(con->tls_refusal, text, strlen(text) + 1);
    return false;
}

// The record of the last server a move refused for its transport, again on the connection
// after an attempt whose own records were cleared.
void keep_refusal(rvi_con* con)
{
    if (con->tls_refusal[0] != '\0')
        record(con, RVI_ERR_NETWORK, con->tls_refusal);
}

// The reliable-UDP state of a port about to connect: the connection's UDP_TRACE_MODE and
// UDP_MODE, the module's UDP_MAX_IDLE and UDP_BTU_COUNT; the server's set-up answer may
// replace the last three.  Made by the attempt rather than with the port: a login prepares
// the port once before its walk and each attempt ends and prepares it again, so a state
// made with the port would open a trace file for a port that never connects, and the next
// state, allocated at the same address within the same millisecond, would find that file's
// name taken and trace nothing.  A value beyond the transport's limits (stored through an
// exported setter; the file's reader enforces them) would reach the request cut to a byte:
// the default stands.  false without memory.
bool udp_state(comm_port* port, const rvi_con* con)
{
    if (port->vio.udp != nullptr)
        return true;
    const rvi_svc_set& set = con->svc_set;
    const uint32_t idle = rvi_mdl_get_udp_max_idle(), win = rvi_mdl_get_udp_btu_count();
    const uint8_t mode = set.udp_mode > 0 && set.udp_mode <= 0xFF ? static_cast<uint8_t>(set.udp_mode) : 2;
    const uint8_t max_idle =
        idle >= VIOUDP_IDLE_MIN && idle <= VIOUDP_IDLE_MAX ? static_cast<uint8_t>(idle) : 15;
    const uint8_t btu = win >= VIOUDP_WIN_MIN && win <= VIOUDP_WIN_MAX ? static_cast<uint8_t>(win) : 8;
    return vioudp_udp_create(rvi_mdl_get_env(), &port->vio, rvi_mdl_get_udp_info(),
                             set.udp_trace_mode == 1 ? 1 : 0, mode, max_idle, btu) == 1;
}

// The port reset for the connection's protocol type.
int32_t init_for_protocol(comm_port* port, const rvi_con* con)
{
    switch (con->svc_set.inet_type) {
    case kInetUdp:
        return comm_port_init2(port, VIO_TYPE_UDP, 0); // its UDP state comes with the attempt
    case kInetIpc: {
        int32_t r = comm_port_init2(port, VIO_TYPE_IPC, 0);
        port->ipc.kind = 'C';
        return r;
    }
    case kInetRdma:
        return comm_port_init2(port, VIO_TYPE_RDMA, 0);
    case kInetUnix:
        return comm_port_init2(port, VIO_TYPE_UNIX_SOCKET, 0);
    case kInetTcp:
    default:
        return comm_port_init_with_ack_timeout(port, con->svc_set.tcp_ack_timeout);
    }
}

void copy_bounded(char* dst, size_t cap, const char* src)
{
    size_t n = strnlen(src, cap - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

extern "C" {

int32_t rvi_init_comm_port_low(comm_port* port, rvi_con* con)
{
    // A kill of the connection ends the port's waits that no shutdown of its socket wakes.
    const int32_t r = init_for_protocol(port, con);
    comm_port_set_break(port, &con->io_breaks);
    return r;
}

int32_t rvi_init_comm_port(rvi_con* con)
{
    rvi_con_svr_info* s = os_interlock_read(&con->rw_target) != 0 ? con->svr_standby : con->svr;
    if (s == nullptr)
        return 1;
    if (s->port != nullptr) {
        comm_server_disconnect_port(s->port);
        rvi_deinit_comm_port(con, s);
    }
    auto* port = static_cast<comm_port*>(ri_malloc(&rvi_mem_mgmt, sizeof(comm_port), __FILE__, __LINE__));
    if (port == nullptr)
        return 1;
    memset(port, 0, sizeof *port);
    rvi_init_comm_port_low(port, con);
    s->port = port;
    return 1;
}

void rvi_clear_con_port(rvi_con* con)
{
    comm_port* keep = con->svr != nullptr ? con->svr->port : nullptr;
    if (keep != nullptr) {
        rvi_tcp_detect_drop_port(keep); // the record is reset below
        comm_server_disconnect_port(keep);
        comm_port_free_psess(keep, con->svc_set.shake_crypto);
        comm_port_deinit(rvi_mdl_get_env(), keep);
        con->svr->port = nullptr;
    }
    // Drops the standby session, the read/write run state and the sync tasks; the primary's
    // record stays.
    rvi_free_con_svr(con, 1);
    if (keep != nullptr) {
        memset(keep, 0, sizeof *keep);
        rvi_init_comm_port_low(keep, con);
        con->svr->port = keep;
    }
}

void rvi_logout_ukey(rvi_con* con, uint8_t standby)
{
    if (con->ukey_key == 0 && con->ukey_session == 0)
        return;
    const rvi_con_svr_info* s = session_of(con, standby);
    crypto_engine* e = s != nullptr && s->key.ukey_name[0] != '\0'
                           ? cyt_find_crypto(s->key.ukey_name, CYT_ENGINE_LOGIN_TOKEN)
                           : nullptr;
    if (e != nullptr) {
        if (con->ukey_key != 0 && e->cipher_user_auth_destroy_key != nullptr)
            entry<destroy_key_fn>(e->cipher_user_auth_destroy_key)(0, as_handle(con->ukey_key));
        if (con->ukey_session != 0 && e->crypto_logout != nullptr)
            entry<crypto_logout_fn>(e->crypto_logout)(as_handle(con->ukey_session));
    }
    con->ukey_key = 0;
    con->ukey_session = 0;
}

int32_t rvi_try_login(rvi_con* con, uint8_t standby)
{
    rvi_con_svr_info* s = session_of(con, standby);
    if (s == nullptr || s->port == nullptr) {
        record(con, RVI_ERR_OUT_OF_MEMORY);
        return RVSQL_ERROR;
    }
    comm_port* port = s->port;
    // An earlier attempt of the walk may have kept its UKEY session for the password change:
    // it ends before this attempt opens its own.
    rvi_logout_ukey(con, standby);
    // A kill of the connection, or a login time-out run out, tries no server more.
    if (rvi_msg_breaking(con) != 0 || rvi_msg_login_left_ms(con) == 0) {
        record(con, RVI_ERR_NETWORK);
        return RVSQL_ERROR;
    }
    port->connect_timeout = con->svc_set.connect_timeout;
    AttemptClock clock(con, port);
    if (port->vio.type == VIO_TYPE_UDP) {
        if (!udp_state(port, con)) {
            record(con, RVI_ERR_OUT_OF_MEMORY);
            return RVSQL_ERROR;
        }
        // the first UDP login starts the process's detect thread
        rvi::comm::udp_detect_start_once(rvi_mdl_get_udp_info());
    }
    if (comm_server_connect_port_inner(rvi_mdl_get_env(), port, s->key.host, s->key.port_no,
                                       con->svc_set.zid_adapt) == 0) {
        // A connect a kill broke off fails the login as a broken transfer does; the IPC
        // transport says why it refused a listener or channel it does not trust.
        if (rvi_msg_breaking(con) != 0) {
            record(con, RVI_ERR_NETWORK);
        } else {
            const bool why = port->vio.type == VIO_TYPE_IPC && port->err_code == EACCES;
            record(con, RVI_ERR_SOCKET_CONNECT, why ? port->err_text : nullptr);
        }
        return RVSQL_ERROR;
    }
    detect_timeouts(port);

    int32_t r = exchange(
        con, standby, [&](msgbuf* b) { return rvi_req_startup(con, b, standby); },
        [&](msgbuf* b) { return rvi_resp_startup(con, b); });
    if (r != 0 && r != 1)
        return give_up(con, port, standby, r);
    if (!transport_kept(con, s, standby) || start_tls(con, s, s->key.ssl_mode) != 0)
        return give_up(con, port, standby, RVSQL_ERROR);

    // A user written "///..." logs in with a Kerberos token for the host of the session being
    // logged in (a standby's acceptor is the standby's, not the primary's); the session's user
    // becomes "///" and the primary name of the caller's credential.
    rvi_key_info& sk = s->key;
    zv_auth_info* krb = nullptr;
    if (strnlen(sk.user, 3) >= 3 && strncmp(sk.user, "///", 3) == 0) {
        char name[RVI_KRB_USER_MAX + 1];
        krb = auth_gen_client_auth_info(ZV_AUTH_KERBEROS, sk.host);
        if (krb == nullptr || auth_get_cred_user_name(krb, RVI_KRB_USER_MAX, name) != 1) {
            auth_info_free(krb);
            record(con, RVI_ERR_KERBEROS);
            return give_up(con, port, standby, RVSQL_ERROR);
        }
        snprintf(sk.user, sizeof sk.user, "///%s", name);
    }

    r = exchange(
        con, standby, [&](msgbuf* b) { return rvi_req_login(con, b, krb, standby); },
        [&](msgbuf* b) { return rvi_resp_login(con, b); }, true);
    auth_info_free(krb);
    if (r == 0 && standby == 0 && con->svc_set.login_qsc_ctrl == 1 && s->key.ctrl_node == 0) {
        char text[sizeof kCtrlEn * 2];
        rvi_error_msg_build(con, kCtrlCn, kCtrlCnt, kCtrlEn, text, sizeof text);
        record(con, RVI_ERR_NETWORK, text);
        r = RVSQL_ERROR;
    }
    if (r != 0 && r != 1)
        comm_server_disconnect_port(port);
    // The primary's UKEY session stays open while a new password waits: the change after the
    // walk encodes it with the key of this session, and the login ends the session after it.
    if ((r != 0 && r != 1) || standby != 0 || con->new_pwd[0] == '\0')
        rvi_logout_ukey(con, standby);
    return r;
}

int32_t rvi_switch_server(rvi_con* con, char* err_text, const rvi_svr_ent* ent)
{
    err_text[0] = '\0';
    rvi_clear_con_port(con);
    rvi_stmt_hooks_get()->invalidate_all(con);
    rvi_diag_clear_inl(&con->diag);
    if (con->svr == nullptr) {
        snprintf(err_text, RVI_SWITCH_ERR_TEXT_LEN + 1, "%s", "Out of memory");
        return RVI_ERR_OUT_OF_MEMORY;
    }
    copy_bounded(con->svr->key.host, sizeof con->svr->key.host, ent->host);
    con->svr->key.port_no = ent->port;
    int32_t r = rvi_try_login(con, 0);
    if (r == 0 || r == 1) {
        keep_refusal(con);
        return RVI_WARN_SUCCESS;
    }
    int32_t code = r < 0 && r != RVSQL_ERROR ? r : RVI_ERR_NETWORK;
    // Read under the area's guard: another thread's call on the connection (a liveness poll)
    // may clear the connection's records meanwhile.
    os_mutex2_enter(&con->list_mutex);
    const rvi_diag_rec* rec = con->diag.count > 0 ? rvi_get_diag_nth_rec(&con->diag, 1) : nullptr;
    if (rec != nullptr) {
        code = rec->code;
        if (rec->text != nullptr)
            copy_bounded(err_text, RVI_SWITCH_ERR_TEXT_LEN + 1, rec->text);
    }
    os_mutex2_exit(&con->list_mutex);
    rvi_diag_clear_inl(&con->diag);
    keep_refusal(con);
    return code;
}

void rvi_login_hold_transport(rvi_con* con)
{
    con->tls_refusal[0] = '\0';
    if (con->svr == nullptr)
        return;
    const int32_t mode = con->svr->key.ssl_mode;
    const int32_t held = os_interlock_read(&con->held_ssl_mode);
    if (held < 0 || protection(mode) > protection(held))
        os_interlock_set(&con->held_ssl_mode, mode);
}

} // extern "C"
