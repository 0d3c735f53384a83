#include "comm/vio_ssl.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>

#include <type_traits>

#include "comm/comm_port.h"
#include "comm/vio_ssl_lib.h"
#include "comm/viosocket.h"
#include "os/file_util.h"
#include "os/mutex.h"
#include "os/os_mem.h"
#include "os/thread.h"
#include "util/aq_print.h"
#include "util/ascii.h"
#include "util/poll_wait.h"

extern "C" {
int32_t ssl_client_init_flag = 0;
os_mutex2* lock_cs = nullptr;
}

namespace c = rvi::comm;

namespace {

constexpr size_t k_host_max = 255; /* longest host text the certificate is checked against */
constexpr int k_host_data = 0;     /* SSL ex-data slot of the client's check (the "app data") */
constexpr size_t k_subject_max = 255; /* a certificate's subject as X509_NAME_oneline gives it */

/* What a connecting client checks the server's certificate against, and the first failure of
 * that check, kept with the TLS object for its whole life (a renegotiation verifies again). */
struct peer_check {
    char host[k_host_max + 1];
    int verify_err; /* 0 none */
    int depth;      /* of the certificate that failed, 0 the server's own */
    char subject[k_subject_max + 1];
};
constexpr const char* k_default_dir = "./client_ssl";

int32_t g_lock_count = 0;

const vio_ssl_func_lib& L()
{
    return ssl_func_lib;
}

bool lib_ready()
{
    return ssl_func_lib.ssl_handle != nullptr;
}

int fd_of(const vio* v)
{
    return v == nullptr || v->sd <= 0 || v->sd > INT_MAX ? -1 : (int)v->sd;
}

/* Waits until the socket can do what libssl asked for (want read or want write), or the
 * deadline passes.  true when it may be retried. */
bool wait_io(int fd, int want, int64_t deadline)
{
    /* an error or hang-up too: the retried call reports it */
    return zv_poll_fd_until(fd, want == VIO_OSSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, deadline, nullptr) > 0;
}

/* Releases the TLS object of the vio and the expected host it carries. */
void free_ssl(vio* v)
{
    auto* ssl = static_cast<vio_ossl_ssl*>(v->ssl);
    v->ssl = nullptr;
    if (ssl == nullptr || !lib_ready())
        return; /* libraries already closed: the object is lost, never called into */
    os_free(L().SSL_get_ex_data(ssl, k_host_data));
    L().SSL_set_ex_data(ssl, k_host_data, nullptr);
    L().SSL_free(ssl);
}

/* One read, peek or write with libssl's retries: a want read or want write waits for the
 * socket within the vio's time-out for this direction, counted from the call's start.  A
 * blocking socket only answers "want" after its own time-out (or a signal), so the wait
 * mostly finds the deadline passed; the loop never spins. */
template <class Op> int64_t ssl_io(vio* v, uint32_t limit, Op op)
{
    int fd = fd_of(v);
    if (fd < 0 || v->ssl == nullptr || !lib_ready()) {
        errno = ENOTCONN;
        return -1;
    }
    auto* ssl = static_cast<vio_ossl_ssl*>(v->ssl);
    /* and within the port's call: a read that libssl makes in several pieces waits no longer */
    int64_t deadline = vio_call_deadline(v, limit == 0 ? ZV_NO_DEADLINE : zv_deadline_in(limit));
    for (;;) {
        /* SSL_get_error reads the thread's error queue: nothing stale may be on it */
        L().ERR_clear_error();
        int r = op(ssl);
        if (r >= 0)
            return r;
        int err = L().SSL_get_error(ssl, r);
        vio_ssl_report_errors();
        if (err != VIO_OSSL_ERROR_WANT_READ && err != VIO_OSSL_ERROR_WANT_WRITE) {
            errno = err;
            return r;
        }
        if (!wait_io(fd, err, deadline)) {
            errno = ETIMEDOUT;
            return -1;
        }
    }
}

int io_len(uint64_t len)
{
    return len > (uint64_t)INT_MAX ? INT_MAX : (int)len;
}

/* The host text the certificate must name: up to a zone id ('%'), at most k_host_max. */
bool host_text(const char* host, char* out)
{
    if (host == nullptr)
        return false;
    size_t n = strcspn(host, "%");
    if (n == 0 || n > k_host_max)
        return false;
    memcpy(out, host, n);
    out[n] = '\0';
    return true;
}

bool is_ip_text(const char* host)
{
    uint8_t a[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, host, a) == 1 || inet_pton(AF_INET6, host, a) == 1;
}

/* Common name of a certificate subject: its length, or -1 when absent or longer than
 * cap - 1 bytes (or holding a zero byte). */
int common_name(cyt_ossl_x509* cert, char* out, int cap)
{
    cyt_ossl_x509_name* subject = L().X509_get_subject_name(cert);
    if (subject == nullptr)
        return -1;
    int n = L().X509_NAME_get_text_by_NID(subject, VIO_OSSL_NID_COMMON_NAME, out, cap);
    if (n < 0 || n >= cap || strlen(out) != (size_t)n)
        return -1;
    return n;
}

/* Whether the server's certificate names the host: a name through the DNS entries of the
 * subject alternative name (libssl falls back to the common name when there are none), an
 * address through its IP entries or, for a certificate without that extension, a common
 * name that is the same address text. */
bool names_host(cyt_ossl_x509* cert, const char* host)
{
    if (!is_ip_text(host))
        return L().X509_check_host(cert, host, strlen(host), 0, nullptr) == 1;
    if (L().X509_check_ip_asc(cert, host, 0) == 1)
        return true;
    if (L().X509_get_ext_by_NID(cert, VIO_OSSL_NID_SUBJECT_ALT_NAME, -1) >= 0)
        return false;
    char cn[k_host_max + 2];
    return common_name(cert, cn, sizeof cn) >= 0 && strcmp(cn, host) == 0;
}

/* A connecting client's check, from the TLS object under verification (null on the listening
 * side). */
peer_check* check_of(vio_ossl_store_ctx* store)
{
    int idx = L().SSL_get_ex_data_X509_STORE_CTX_idx();
    if (idx < 0)
        return nullptr;
    auto* ssl = static_cast<vio_ossl_ssl*>(L().X509_STORE_CTX_get_ex_data(store, idx));
    return ssl == nullptr ? nullptr : static_cast<peer_check*>(L().SSL_get_ex_data(ssl, k_host_data));
}

/* The first certificate the client refused, and why (libssl's verification error). */
void note_refusal(peer_check* pc, cyt_ossl_x509* cert, int err, int depth)
{
    if (pc == nullptr || pc->verify_err != 0 || err == 0)
        return;
    pc->verify_err = err;
    pc->depth = depth;
    pc->subject[0] = '\0';
    if (cert != nullptr)
        L().X509_NAME_oneline(L().X509_get_subject_name(cert), pc->subject, sizeof pc->subject);
}

/* Why a client's handshake with the host failed, into why (cap bytes): the certificate refused
 * and libssl's reason, no answer within the time-out, else the library's first error. */
void describe_failure(const peer_check* pc, bool timed_out, uint32_t timeout, char* why, size_t cap)
{
    const char* host = pc != nullptr ? pc->host : "?";
    if (pc != nullptr && pc->verify_err != 0) {
        const char* reason = L().X509_verify_cert_error_string(pc->verify_err);
        if (pc->verify_err == VIO_OSSL_V_ERR_HOSTNAME_MISMATCH || pc->verify_err == VIO_OSSL_V_ERR_IP_ADDRESS_MISMATCH)
            reason = "it does not name the host connected to";
        snprintf(why, cap, "TLS handshake with %s failed: %s certificate %s refused: %s (verify error %d)", host,
                 pc->depth == 0 ? "the server's" : "an authority's", pc->subject[0] != '\0' ? pc->subject : "(none)",
                 reason != nullptr ? reason : "unknown reason", pc->verify_err);
        return;
    }
    if (timed_out) {
        snprintf(why, cap, "TLS handshake with %s failed: no answer within %u ms", host, timeout);
        return;
    }
    const unsigned long e = L().ERR_get_error != nullptr ? L().ERR_get_error() : 0;
    char text[256] = "";
    if (e != 0)
        L().ERR_error_string_n(e, text, sizeof text);
    snprintf(why, cap, "TLS handshake with %s failed: %s", host,
             text[0] != '\0' ? text : "the connection ended during the handshake");
}

/* Where a login's port keeps the name it connected to. */
const char* port_host(vio* v)
{
    static_assert(std::is_standard_layout_v<comm_port>, "a port's vio is found from its offset");
    auto* port = reinterpret_cast<comm_port*>(reinterpret_cast<char*>(v) - offsetof(comm_port, vio));
    if (port->kind != COMM_PORT_KIND)
        return nullptr;
    size_t n = strnlen(port->server_name, sizeof port->server_name);
    return n < sizeof port->server_name ? port->server_name : nullptr;
}


/* The password of an encrypted key, never a terminal prompt: without a password (u null)
 * the key cannot be decrypted and the load fails. */
int key_password_cb(char* buf, int size, int, void* u)
{
    if (u == nullptr || buf == nullptr || size <= 0)
        return 0;
    size_t n = strlen(static_cast<const char*>(u));
    if (n > (size_t)size)
        return 0;
    memcpy(buf, u, n);
    return (int)n;
}

/* Reads the key (decrypted with password, or plain) and installs it in the context. */
bool use_key(vio_ossl_ctx* ctx, const char* key_file, const char* password)
{
    cyt_ossl_bio* bio = L().BIO_new_file(key_file, "r");
    if (bio == nullptr)
        return false;
    cyt_ossl_evp_pkey* key =
        L().PEM_read_bio_PrivateKey(bio, nullptr, key_password_cb, const_cast<char*>(password));
    L().BIO_free(bio);
    if (key == nullptr)
        return false;
    int r = L().SSL_CTX_use_PrivateKey(ctx, key);
    L().EVP_PKEY_free(key);
    return r >= 1;
}

bool user_matches(const char* cn, const char* name, int32_t case_sensitive)
{
    return case_sensitive != 0 ? strcmp(cn, name) == 0 : utl_ascii_casecmp(cn, name) == 0;
}

/* Checks "client-cert.pem" and its common name against the user: 0 or the set-up code. */
int32_t check_client_cert(const char* cert, const char* name, int32_t case_sensitive)
{
    cyt_ossl_bio* bio = L().BIO_new_file(cert, "r");
    cyt_ossl_x509* x = bio != nullptr ? L().PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    if (bio != nullptr)
        L().BIO_free(bio);
    if (x == nullptr) {
        vio_ssl_report_errors();
        aq_fprintf_inner(stderr, "stat private cert fail.\n");
        return VIO_SSL_ERR_CERT_FILE;
    }
    char cn[VIO_SSL_USER_MAX + 1];
    bool same = strlen(name) <= VIO_SSL_USER_MAX && common_name(x, cn, sizeof cn) >= 0 &&
                user_matches(cn, name, case_sensitive);
    L().X509_free(x);
    if (same)
        return VIO_SSL_OK;
    aq_fprintf_inner(stderr, case_sensitive != 0 ? "case sense user compare fail.\n"
                                                 : "case insense user compare fail.\n");
    return VIO_SSL_ERR_USER;
}

const vio_ossl_method* client_method()
{
    return L().TLS_client_method != nullptr ? L().TLS_client_method() : L().TLSv1_client_method();
}

/* The context with its verification, authorities, certificate and key: the context, or null
 * with *code set (and nothing left behind). */
vio_ossl_ctx* build_client_ctx(const char* ca, const char* cert, const char* key, const char* password,
                               int32_t* code)
{
    vio_ossl_ctx* ctx = L().SSL_CTX_new(client_method());
    if (ctx == nullptr) {
        vio_ssl_report_errors();
        *code = VIO_SSL_ERR_CTX;
        return nullptr;
    }
    L().SSL_CTX_set_verify(ctx, VIO_OSSL_VERIFY_PEER, c::ssl_verify_cb);
    /* Only the authorities of the user's directory: the system's would let any publicly
     * certified server impersonate the database. */
    const char* fail = nullptr;
    if (L().SSL_CTX_load_verify_locations(ctx, ca, nullptr) != 1) {
        fail = "SSL_CTX_load_verify_locations fail.\n";
        *code = VIO_SSL_ERR_CA_LOAD;
    } else if (L().SSL_CTX_use_certificate_chain_file(ctx, cert) < 1) {
        fail = "SSL_CTX_use_certificate_chain_file fail.\n";
        *code = VIO_SSL_ERR_CERT_LOAD;
    } else if (password == nullptr || password[0] == '\0'
                   ? !use_key(ctx, key, nullptr)
                   : vio_ssl_ctx_use_privatekey_file_pass(ctx, key, password) != 0) {
        fail = password == nullptr || password[0] == '\0' ? "SSL_CTX_use_PrivateKey_file fail.\n"
                                                          : "vio_ssl_ctx_use_privatekey_file_pass fail.\n";
        *code = VIO_SSL_ERR_KEY_LOAD;
    } else if (L().SSL_CTX_check_private_key(ctx) != 1) {
        fail = "SSL_CTX_check_private_key fail.\n";
        *code = VIO_SSL_ERR_KEY_MATCH;
    }
    if (fail == nullptr)
        return ctx;
    vio_ssl_report_errors();
    aq_fprintf_inner(stderr, "%s", fail);
    L().SSL_CTX_free(ctx);
    return nullptr;
}

void set_session_timeout(vio_ossl_ssl* ssl, uint32_t timeout)
{
    vio_ossl_session* s = L().SSL_get_session(ssl);
    if (s != nullptr)
        L().SSL_SESSION_set_timeout(s, (long)timeout);
}

/* The client's handshake; its check (the expected host, the first refusal) goes with the TLS
 * object for its whole life and is released with it.  why (cap bytes, may be null) gets the
 * reason of a failure. */
int32_t connect_low(void* ctx, vio* v, uint32_t timeout, int32_t mode, const char* host, bool use_connect,
                    char* why, size_t cap)
{
    auto fail = [&](const char* text) {
        if (why != nullptr && cap > 0)
            snprintf(why, cap, "TLS handshake failed: %s", text);
        return 0;
    };
    if (ctx == nullptr || v == nullptr || fd_of(v) < 0 || !lib_ready() || v->ssl != nullptr)
        return fail("no connected socket or TLS context");
    auto* pc = static_cast<peer_check*>(os_malloc(sizeof(peer_check)));
    if (pc == nullptr)
        return fail("out of memory");
    memset(pc, 0, sizeof *pc);
    if (!host_text(host, pc->host)) {
        os_free(pc);
        aq_fprintf_inner(stderr, "no server host to check the certificate against.\n");
        return fail("no server host to check the certificate against");
    }
    vio_type before = v->type;
    if (!c::ssl_attach(v, static_cast<vio_ossl_ctx*>(ctx), mode, timeout)) {
        os_free(pc);
        return fail("no TLS object");
    }
    auto* ssl = static_cast<vio_ossl_ssl*>(v->ssl);
    bool ok = L().SSL_set_ex_data(ssl, k_host_data, pc) == 1;
    if (!ok)
        os_free(pc);
    bool timed_out = false;
    if (ok) {
        L().SSL_set_connect_state(ssl);
        ok = c::ssl_run_handshake(v, timeout, use_connect, &timed_out);
        if (!ok && why != nullptr && cap > 0)
            describe_failure(pc, timed_out, timeout, why, cap); // before the object and its check go
    } else if (why != nullptr && cap > 0) {
        fail("no TLS object");
    }
    return c::ssl_settle(v, ok, mode, before,
                         use_connect ? "SSL_connect failure\n" : "SSL_do_handshake failure\n")
               ? 1
               : 0;
}

} // namespace

namespace rvi::comm {

const char* ssl_user_name(const char* user)
{
    const char* name = user != nullptr ? user : "";
    if (name[0] == '/' && name[1] != '\0' && name[1] != '/')
        name++;
    return name;
}

bool ssl_user_dir(const char* name, const char* cert_dir, const char* default_dir, char* dir)
{
    if (cert_dir != nullptr && cert_dir[0] != '\0') {
        snprintf(dir, VIO_SSL_DIR_MAX, "%s", cert_dir);
        return true;
    }
    /* the name would leave the default directory or name the directory itself */
    if (name[0] == '\0' || strchr(name, '/') != nullptr || strstr(name, "..") != nullptr)
        return false;
    snprintf(dir, VIO_SSL_DIR_MAX, "%s/%s", default_dir, name);
    return true;
}

bool ssl_cert_file(const char* dir, const char* file, char* out)
{
    char path[VIO_SSL_FILE_NAME_MAX * 2 + 2];
    int n = snprintf(path, sizeof path, "%s/%s", dir, file);
    if (n < 0 || n > VIO_SSL_FILE_NAME_MAX)
        return false;
    return zv_get_valid_file_name(path, out) == 1;
}

int ssl_verify_cb(int ok, vio_ossl_store_ctx* store)
{
    return vio_ssl_verify_callback(ok, store);
}

bool ssl_attach(vio* v, vio_ossl_ctx* ctx, int32_t mode, uint32_t timeout)
{
    vio_type before = v->type;
    bool full = mode == VIO_SSL_MODE_FULL;
    if (full)
        zv_vio_reset(v, VIO_TYPE_SSL);
    L().ERR_clear_error();
    vio_ossl_ssl* ssl = L().SSL_new(ctx);
    if (ssl == nullptr) {
        aq_fprintf_inner(stderr, "SSL_new failure\n");
        vio_ssl_report_errors();
        if (full)
            zv_vio_reset(v, before);
        return false;
    }
    v->ssl = ssl;
    L().SSL_clear(ssl);
    set_session_timeout(ssl, timeout);
    bool ok = L().SSL_set_fd(ssl, fd_of(v)) == 1;
    if (ok && !full)
        ok = L().SSL_ctrl(ssl, VIO_OSSL_CTRL_SET_MAX_PROTO_VERSION, VIO_OSSL_TLS1_2_VERSION, nullptr) == 1;
    if (!ok) {
        vio_ssl_report_errors();
        free_ssl(v);
        if (full)
            zv_vio_reset(v, before);
    }
    return ok;
}

bool ssl_settle(vio* v, bool ok, int32_t mode, vio_type before, const char* fail_text)
{
    bool full = mode == VIO_SSL_MODE_FULL;
    if (!ok) {
        aq_fprintf_inner(stderr, "%s", fail_text);
        vio_ssl_report_errors();
        free_ssl(v);
        if (full)
            zv_vio_reset(v, before);
        return false;
    }
    /* Authentication only: the stream goes on plain, the object has nothing more to do (no
     * close_notify may enter the plain stream either) and nothing else would free it. */
    if (!full)
        free_ssl(v);
    return true;
}

bool ssl_run_handshake(vio* v, uint32_t timeout_ms, bool use_connect, bool* timed_out)
{
    if (timed_out != nullptr)
        *timed_out = false;
    int fd = fd_of(v);
    auto* ssl = v != nullptr ? static_cast<vio_ossl_ssl*>(v->ssl) : nullptr;
    if (fd < 0 || ssl == nullptr)
        return false;
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    bool made_nonblocking = (flags & O_NONBLOCK) == 0;
    if (made_nonblocking && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    /* every step of the handshake ends by this one deadline, and by the port's call's */
    int64_t deadline = vio_call_deadline(v, timeout_ms == 0 ? ZV_NO_DEADLINE : zv_deadline_in(timeout_ms));
    bool ok = false;
    for (;;) {
        L().ERR_clear_error();
        int r = use_connect ? L().SSL_connect(ssl) : L().SSL_do_handshake(ssl);
        if (r == 1) {
            ok = true;
            break;
        }
        int err = L().SSL_get_error(ssl, r);
        if (err != VIO_OSSL_ERROR_WANT_READ && err != VIO_OSSL_ERROR_WANT_WRITE)
            break;
        if (!wait_io(fd, err, deadline)) {
            if (timed_out != nullptr && deadline != ZV_NO_DEADLINE && zv_deadline_left(deadline) == 0)
                *timed_out = true;
            break;
        }
    }
    if (made_nonblocking)
        fcntl(fd, F_SETFL, flags);
    return ok;
}

void ssl_locks_setup(void)
{
    const vio_ssl_func_lib& l = L();
    if (lock_cs != nullptr || l.CRYPTO_num_locks == nullptr || l.CRYPTO_set_id_callback == nullptr ||
        l.CRYPTO_set_locking_callback == nullptr)
        return;
    int n = l.CRYPTO_num_locks();
    if (n <= 0)
        return;
    auto* arr = static_cast<os_mutex2*>(os_malloc(sizeof(os_mutex2) * (uint64_t)n));
    if (arr == nullptr)
        return;
    for (int i = 0; i < n; i++)
        os_mutex2_create(&arr[i]);
    lock_cs = arr;
    g_lock_count = n;
    l.CRYPTO_set_id_callback(vio_ssl_thread_id);
    l.CRYPTO_set_locking_callback(vio_ssl_locking_callback);
}

void ssl_locks_cleanup(void)
{
    if (lock_cs == nullptr)
        return;
    if (L().CRYPTO_set_id_callback != nullptr)
        L().CRYPTO_set_id_callback(nullptr);
    if (L().CRYPTO_set_locking_callback != nullptr)
        L().CRYPTO_set_locking_callback(nullptr);
    for (int i = 0; i < g_lock_count; i++)
        os_mutex2_free(&lock_cs[i]);
    os_free(lock_cs);
    lock_cs = nullptr;
    g_lock_count = 0;
}

bool ssl_client_inited(void)
{
    return ssl_client_init_flag == 1;
}

} // namespace rvi::comm

extern "C" {

/* ------------------------------------------------------------------ client side */

int32_t vio_ssl_client_init(void)
{
    if (ssl_client_init_flag == 1)
        return 1;
    if (vio_load_ssl_lib() == 0)
        return 0;
    if (vio_ssl_libray_init() == 0 || vio_ssl_load_error_strings() == 0) {
        if (!c::ssl_server_inited())
            vio_close_ssl_lib();
        return 0;
    }
    c::ssl_locks_setup();
    ssl_client_init_flag = 1;
    return 1;
}

void vio_ssl_client_destroy(void)
{
    if (ssl_client_init_flag == 0)
        return;
    ssl_client_init_flag = 0;
    /* The listening side may still hold a context made by these libraries. */
    if (c::ssl_server_inited())
        return;
    c::ssl_locks_cleanup();
    vio_close_ssl_lib();
}

void* vio_ssl_client_startup(const char* user, int32_t case_sensitive, int32_t* code, const char* cert_dir,
                             const char* key_password)
{
    int32_t scratch = 0;
    if (code == nullptr)
        code = &scratch;
    *code = VIO_SSL_OK;
    if (ssl_client_init_flag != 1 || !lib_ready()) {
        *code = VIO_SSL_ERR_NOT_INIT;
        return nullptr;
    }
    const char* name = c::ssl_user_name(user);
    char dir[VIO_SSL_DIR_MAX];
    if (!c::ssl_user_dir(name, cert_dir, k_default_dir, dir)) {
        aq_fprintf_inner(stderr, "stat private key fail.\n");
        *code = VIO_SSL_ERR_CA_FILE;
        return nullptr;
    }

    char ca[VIO_SSL_FILE_NAME_MAX + 1];
    char cert[VIO_SSL_FILE_NAME_MAX + 1];
    char key[VIO_SSL_FILE_NAME_MAX + 1];
    if (!c::ssl_cert_file(dir, "ca-cert.pem", ca)) {
        aq_fprintf_inner(stderr, "stat private key fail.\n");
        *code = VIO_SSL_ERR_CA_FILE;
        return nullptr;
    }
    if (!c::ssl_cert_file(dir, "client-cert.pem", cert)) {
        aq_fprintf_inner(stderr, "stat private cert fail.\n");
        *code = VIO_SSL_ERR_CERT_FILE;
        return nullptr;
    }
    if ((*code = check_client_cert(cert, name, case_sensitive)) != VIO_SSL_OK)
        return nullptr;
    if (!c::ssl_cert_file(dir, "client-key.pem", key)) {
        aq_fprintf_inner(stderr, "stat key file fail.\n");
        *code = VIO_SSL_ERR_KEY_FILE;
        return nullptr;
    }
    return build_client_ctx(ca, cert, key, key_password, code);
}

int32_t vio_ssl_client_connect(void* ctx, vio* v, uint32_t timeout, int32_t mode)
{
    if (v == nullptr)
        return 0;
    return connect_low(ctx, v, timeout, mode, port_host(v), false, nullptr, 0);
}

int32_t vio_ssl_client_connect_why(void* ctx, vio* v, uint32_t timeout, int32_t mode, char* why, uint32_t cap)
{
    if (why != nullptr && cap > 0)
        why[0] = '\0';
    return connect_low(ctx, v, timeout, mode, v != nullptr ? port_host(v) : nullptr, false, why, cap);
}

int32_t vio_ssl_client_connect_host(void* ctx, vio* v, uint32_t timeout, int32_t mode, const char* host)
{
    return connect_low(ctx, v, timeout, mode, host, false, nullptr, 0);
}

void vio_ssl_client_close(void* ctx)
{
    if (ctx != nullptr && lib_ready())
        L().SSL_CTX_free(static_cast<vio_ossl_ctx*>(ctx));
}

void* vio_ssl_client_init_ex(int32_t* code)
{
    int32_t scratch = 0;
    if (code == nullptr)
        code = &scratch;
    *code = VIO_SSL_OK;
    if (vio_ssl_client_init() == 0) {
        *code = VIO_SSL_ERR_NOT_INIT;
        return nullptr;
    }
    /* The version-flexible method where there is one: the fixed TLS 1.0 method is obsolete. */
    vio_ossl_ctx* ctx = L().SSL_CTX_new(client_method());
    if (ctx == nullptr) {
        vio_ssl_report_errors();
        *code = VIO_SSL_ERR_CTX;
        return nullptr;
    }
    /* Without a certificate directory the system's authorities are the only ones there are;
     * the server is verified all the same. */
    L().SSL_CTX_set_verify(ctx, VIO_OSSL_VERIFY_PEER, c::ssl_verify_cb);
    if (L().SSL_CTX_set_default_verify_paths(ctx) != 1) {
        vio_ssl_report_errors();
        aq_fprintf_inner(stderr, "SSL_CTX_set_default_verify_paths fail.\n");
        L().SSL_CTX_free(ctx);
        *code = VIO_SSL_ERR_CA_LOAD;
        return nullptr;
    }
    return ctx;
}

int32_t vio_ssl_client_connect_ex(void* ctx, vio* v, uint32_t timeout)
{
    if (v == nullptr)
        return 0;
    return connect_low(ctx, v, timeout, VIO_SSL_MODE_FULL, port_host(v), true, nullptr, 0);
}

int32_t vio_ssl_ctx_use_privatekey_file_pass(void* ctx, const char* key_file, const char* password)
{
    if (ctx == nullptr || key_file == nullptr || password == nullptr || !lib_ready())
        return -1;
    return use_key(static_cast<vio_ossl_ctx*>(ctx), key_file, password) ? 0 : -1;
}

int32_t vio_ssl_verify_callback(int32_t ok, void* store_arg)
{
    auto* store = static_cast<vio_ossl_store_ctx*>(store_arg);
    if (store == nullptr || !lib_ready())
        return ok;
    const vio_ssl_func_lib& l = L();
    cyt_ossl_x509* cert = l.X509_STORE_CTX_get_current_cert(store);
    int err = l.X509_STORE_CTX_get_error(store);
    switch (err) {
    case VIO_OSSL_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        if (cert != nullptr) {
            char issuer[256] = "";
            l.X509_NAME_oneline(l.X509_get_issuer_name(cert), issuer, sizeof issuer);
            aq_fprintf_inner(stderr, "issuer= %s\n", issuer);
        }
        break;
    case VIO_OSSL_V_ERR_CERT_NOT_YET_VALID:
    case VIO_OSSL_V_ERR_NOT_BEFORE_FIELD:
        aq_fprintf_inner(stderr, "notBefore.\n");
        break;
    case VIO_OSSL_V_ERR_CERT_HAS_EXPIRED:
    case VIO_OSSL_V_ERR_NOT_AFTER_FIELD:
        aq_fprintf_inner(stderr, "notAfter error.\n");
        break;
    default:
        break;
    }
    peer_check* pc = check_of(store);
    const int depth = l.X509_STORE_CTX_get_error_depth(store);
    if (ok == 0) {
        note_refusal(pc, cert, err, depth);
        return ok;
    }
    if (cert == nullptr || depth != 0)
        return ok;
    /* The server's own certificate, its chain verified: it must name the host (only a
     * connecting client has one to check). */
    if (pc == nullptr || names_host(cert, pc->host))
        return ok;
    aq_fprintf_inner(stderr, "server certificate does not name '%s'.\n", pc->host);
    const int mismatch = is_ip_text(pc->host) ? VIO_OSSL_V_ERR_IP_ADDRESS_MISMATCH : VIO_OSSL_V_ERR_HOSTNAME_MISMATCH;
    l.X509_STORE_CTX_set_error(store, mismatch);
    note_refusal(pc, cert, mismatch, depth);
    return 0;
}

unsigned long vio_ssl_thread_id(void)
{
    return (unsigned long)os_thread_self_id();
}

void vio_ssl_locking_callback(int mode, int n, const char*, int)
{
    if (lock_cs == nullptr || n < 0 || n >= g_lock_count)
        return;
    if ((mode & 1) != 0)
        os_mutex2_enter(&lock_cs[n]);
    else
        os_mutex2_exit(&lock_cs[n]);
}

/* ------------------------------------------------------------------ the TLS row */

int32_t vio_ssl_errno(vio*)
{
    return errno;
}

int64_t vio_ssl_recv(vio* v, void* buf, uint64_t len)
{
    int n = io_len(len);
    return ssl_io(v, v != nullptr ? v->recv_limit : 0,
                  [&](vio_ossl_ssl* ssl) { return L().SSL_read(ssl, buf, n); });
}

int64_t vio_ssl_peek(vio* v, void* buf, uint64_t len)
{
    int n = io_len(len);
    return ssl_io(v, v != nullptr ? v->recv_limit : 0,
                  [&](vio_ossl_ssl* ssl) { return L().SSL_peek(ssl, buf, n); });
}

int64_t vio_ssl_send(vio* v, const void* data, uint64_t len)
{
    int n = io_len(len);
    return ssl_io(v, v != nullptr ? v->send_limit : 0,
                  [&](vio_ossl_ssl* ssl) { return L().SSL_write(ssl, data, n); });
}

int32_t vio_ssl_setkeepalive(vio* v, int32_t on)
{
    return viosocket_setkeepalive(v, on);
}

int32_t vio_ssl_setnodelay(vio* v)
{
    int fd = fd_of(v);
    int one = 1;
    if (fd < 0 || setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        aq_fprintf_inner(stderr, "warning: Couldn't set socket option for set nodelay.\n");
        return -1;
    }
    return 0;
}

int32_t vio_ssl_peer_addr(vio* v, char* text, uint16_t* port, int32_t want_mac)
{
    return viosocket_peer_addr(v, text, port, want_mac);
}

/* Marks the session shut down without sending close_notify (the peer sees the connection
 * end), releases the object and closes the socket; a closed vio is left alone. */
int32_t vio_ssl_close(vio* v)
{
    if (v == nullptr || v->type == VIO_TYPE_CLOSED)
        return 0;
    if (v->ssl != nullptr && lib_ready()) {
        auto* ssl = static_cast<vio_ossl_ssl*>(v->ssl);
        L().SSL_set_shutdown(ssl, VIO_OSSL_SENT_SHUTDOWN | VIO_OSSL_RECEIVED_SHUTDOWN);
        L().SSL_shutdown(ssl);
        vio_ssl_report_errors();
    }
    free_ssl(v);
    int32_t r = 0;
    if (v->sd > 0) {
        int64_t sd = v->sd;
        v->sd = 0;
        r = vio_close_sock(sd);
    }
    if (r < 0) {
        aq_fprintf_inner(stderr, "close() failed, error: %d\n", errno);
        vio_ssl_report_errors();
    }
    v->type = VIO_TYPE_CLOSED;
    return r;
}

int32_t vio_ssl_settimeout(vio* v, int32_t which, uint32_t ms)
{
    return viosocket_settimeout(v, which, ms);
}

void vio_ssl_free(vio* v)
{
    if (v == nullptr || v->ssl == nullptr)
        return;
    free_ssl(v);
    if (lib_ready() && L().ERR_remove_state != nullptr)
        L().ERR_remove_state(0);
}

vio_type vio_ssl_type(vio* v)
{
    return v != nullptr ? v->type : VIO_TYPE_CLOSED;
}

int64_t vio_ssl_fd(vio* v)
{
    return v != nullptr ? v->sd : 0;
}

} // extern "C"
