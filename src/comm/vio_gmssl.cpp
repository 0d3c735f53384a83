#include "comm/vio_gmssl.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include "comm/vio_ssl.h"
#include "comm/viosocket.h"
#include "crypto/cyt_lib.h"
#include "errlog/elog.h"
#include "os/os_mem.h"
#include "util/aq_print.h"
#include "util/env.h"
#include "util/poll_wait.h"

extern "C" {
vio_gmssl_func_lib gmssl_func_lib;
int32_t gmssl_client_init_flag = 0;
void* gmssl_server_ctx = nullptr;
}

namespace c = rvi::comm;

namespace {

constexpr const char* k_default_dir = "./client_gmssl";
constexpr const char* k_server_dir = "./server_gmssl";
constexpr const char* k_local_lib = "./lib/libgmssl.so";
constexpr const char* k_lib = "libgmssl.so";

struct Entry {
    const char* name;
    size_t off;
};

#define VIO_GMSSL_ENTRY(ret, name, params) {#name, offsetof(vio_gmssl_func_lib, name)},
constexpr Entry kEntries[] = {VIO_GMSSL_LIB_ENTRIES(VIO_GMSSL_ENTRY)};
#undef VIO_GMSSL_ENTRY

const vio_gmssl_func_lib& L()
{
    return gmssl_func_lib;
}

bool lib_ready()
{
    return gmssl_func_lib.handle != nullptr;
}

int fd_of(const vio* v)
{
    return v == nullptr || v->sd <= 0 || v->sd > INT_MAX ? -1 : (int)v->sd;
}

/* A read or write the library gave up on.  The socket blocks, so its EAGAIN (which the library
 * leaves in errno) can only mean that the socket's time-out for the direction ran out: it is
 * reported as ETIMEDOUT, as the TLS row reports it, so that the exchange lets TCP detection
 * decide whether to wait on rather than taking a slow answer for a lost connection. */
void timed_out_as_tls()
{
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        errno = ETIMEDOUT;
}

/* After a read or write that a signal handler interrupted inside the library: waits until the
 * socket is ready for the direction again, within what is left before the deadline (the call's
 * start plus the vio's limit for the direction).  The library keeps the record it was reading
 * or writing, as it keeps it when the socket's own time-out ends a call, so the call is made
 * again.  false when the time is up (errno ETIMEDOUT) or the wait failed. */
bool ready_again(vio* v, int16_t events, int64_t deadline)
{
    if (errno != EINTR)
        return false;
    const int32_t r = zv_poll_fd_until(fd_of(v), events, deadline, nullptr);
    if (r == 0)
        errno = ETIMEDOUT;
    return r > 0;
}

/* The end of a read or write: the vio's limit for the direction from now, and the port's call's
 * deadline. */
int64_t deadline_of(const vio* v, uint32_t limit)
{
    return vio_call_deadline(v, limit == 0 ? ZV_NO_DEADLINE : zv_deadline_in(limit));
}

/* The socket time-outs of a handshake: its own, cut to what is left of the port's call (the
 * library's handshake reads and writes the socket itself; each of its waits is bounded so). */
uint32_t handshake_limit(const vio* v, uint32_t timeout)
{
    const int32_t left = vio_call_left(v);
    if (left < 0)
        return timeout;
    const uint32_t l = left > 0 ? (uint32_t)left : 1u;
    return timeout != 0 && timeout < l ? timeout : l;
}

/* The handshake runs in the library from its first byte to its last, and a signal that
 * interrupts one of its reads or writes fails it with no way to resume it.  So the thread's
 * asynchronous signals wait while it runs (no longer than the socket time-outs it runs under);
 * the faults a thread raises itself stay deliverable. */
class SignalsHeld {
  public:
    SignalsHeld()
    {
        sigset_t all;
        sigfillset(&all);
        static const int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
        for (int sig : kFaults)
            sigdelset(&all, sig);
        held_ = pthread_sigmask(SIG_BLOCK, &all, &before_) == 0;
    }
    ~SignalsHeld()
    {
        if (held_)
            pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t before_;
    bool held_;
};

/* A zeroed block: the library initialises its objects in place. */
void* new_block(size_t n)
{
    void* p = os_malloc(n);
    if (p != nullptr)
        memset(p, 0, n);
    return p;
}

void free_ctx(void* ctx)
{
    if (ctx == nullptr)
        return;
    if (lib_ready())
        L().tls_ctx_cleanup(ctx);
    os_free(ctx);
}

/* Releases the connection object of the vio (cleaned up by the library first). */
void free_conn(vio* v)
{
    void* conn = v->gmssl;
    v->gmssl = nullptr;
    if (conn == nullptr)
        return;
    if (lib_ready())
        L().tls_cleanup(conn);
    os_free(conn);
}

const int k_suites[1] = {VIO_GMSSL_CIPHER_SUITE};

/* The handshake of either side: ctx is the client's or the server's context. */
int32_t handshake(void* ctx, vio* v, uint32_t timeout, bool server)
{
    if (ctx == nullptr || v == nullptr || fd_of(v) < 0 || !lib_ready() || v->gmssl != nullptr)
        return 0;
    vio_type before = v->type;
    zv_vio_reset(v, VIO_TYPE_GMSSL);
    void* conn = new_block(VIO_GMSSL_CONN_SIZE);
    if (conn == nullptr) {
        aq_fprintf_inner(stderr, server ? "GmSSL malloc tls_conn failed\n" : "GmSSL malloc failure\n");
        zv_vio_reset(v, before);
        return 0;
    }
    v->gmssl = conn;
    if (server)
        L().tls_cleanup(conn);
    const char* fail = nullptr;
    if (L().tls_init(conn, ctx) != 1) {
        fail = "GmSSL tls_init failed\n";
    } else if (L().tls_set_socket(conn, fd_of(v)) != 1) {
        fail = "GmSSL tls_set_socket failed\n";
    } else {
        const uint32_t limit = handshake_limit(v, timeout);
        v->ops.settimeout(v, VIO_TIMEOUT_RECV, limit);
        v->ops.settimeout(v, VIO_TIMEOUT_SEND, limit);
        SignalsHeld quiet;
        if (L().tls_do_handshake(conn) != 1)
            fail = "GmSSL tls_do_handshake failed\n";
    }
    if (fail != nullptr) {
        aq_fprintf_inner(stderr, "%s", fail);
        free_conn(v);
        zv_vio_reset(v, before);
        return 0;
    }
    v->ops.settimeout(v, VIO_TIMEOUT_RECV, 0);
    v->ops.settimeout(v, VIO_TIMEOUT_SEND, 0);
    return 1;
}

/* Closes the library when neither side needs it any more. */
void release_lib()
{
    if (gmssl_client_init_flag == 1 || gmssl_server_ctx != nullptr)
        return;
    vio_close_gmssl_lib();
}

} // namespace

namespace rvi::comm {

int32_t gmssl_server_init_dir(const char* dir, const char* sign_pwd, const char* enc_pwd)
{
    if (sign_pwd == nullptr || sign_pwd[0] == '\0' || enc_pwd == nullptr || enc_pwd[0] == '\0') {
        aq_fprintf_inner(stderr, "GmSSL: must provide password for signkey.pem and enckey.pem\n");
        return -1;
    }
    if (dir == nullptr || vio_load_gmssl_lib() == 0)
        return -1;
    char certs[VIO_SSL_FILE_NAME_MAX + 1];
    char sign[VIO_SSL_FILE_NAME_MAX + 1];
    char enc[VIO_SSL_FILE_NAME_MAX + 1];
    char ca[VIO_SSL_FILE_NAME_MAX + 1];
    if (!ssl_cert_file(dir, "double_certs.pem", certs) || !ssl_cert_file(dir, "signkey.pem", sign) ||
        !ssl_cert_file(dir, "enckey.pem", enc)) {
        release_lib();
        return -1;
    }
    /* optional: without it client certificates are not checked against an authority file */
    bool with_ca = ssl_cert_file(dir, "cacert.pem", ca);
    void* ctx = new_block(VIO_GMSSL_CTX_SIZE);
    if (ctx == nullptr) {
        aq_fprintf_inner(stderr, "GmSSL malloc TLS_CTX failed\n");
        release_lib();
        return -1;
    }
    const char* fail = nullptr;
    if (L().tls_ctx_init(ctx, VIO_GMSSL_PROTOCOL, 0) != 1)
        fail = "GmSSL tls_ctx_init failed\n";
    else if (L().tls_ctx_set_cipher_suites(ctx, k_suites, 1) != 1)
        fail = "GmSSL tls_ctx_set_cipher_suites failed\n";
    else if (L().tls_ctx_set_tlcp_server_certificate_and_keys(ctx, certs, sign, sign_pwd, enc, enc_pwd) != 1)
        fail = "GmSSL tls_ctx_set_tlcp_server_certificate_and_keys failed\n";
    else if (with_ca && L().tls_ctx_set_ca_certificates(ctx, ca, VIO_GMSSL_CHAIN_DEPTH) != 1)
        fail = "GmSSL tls_ctx_set_ca_certificates failed\n";
    if (fail != nullptr) {
        aq_fprintf_inner(stderr, "%s", fail);
        free_ctx(ctx);
        /* a failed re-initialisation leaves no server context behind */
        free_ctx(gmssl_server_ctx);
        gmssl_server_ctx = nullptr;
        release_lib();
        return -1;
    }
    free_ctx(gmssl_server_ctx);
    gmssl_server_ctx = ctx;
    return 0;
}

} // namespace rvi::comm

extern "C" {

/* ------------------------------------------------------------------ the library */

int32_t vio_load_gmssl_lib(void)
{
    if (gmssl_func_lib.handle != nullptr)
        return 1;
    void* h = rvi::crypto::open_trusted_local_lib(k_local_lib);
    if (h == nullptr)
        h = zv_dlopen(k_lib);
    if (h == nullptr) {
        elog_report_dlerror(k_lib);
        return 0;
    }
    gmssl_func_lib.handle = h;
    bool complete = true;
    for (const Entry& e : kEntries) {
        void* p = zv_dlsym(h, e.name);
        memcpy(reinterpret_cast<char*>(&gmssl_func_lib) + e.off, &p, sizeof p);
        complete = complete && p != nullptr;
    }
    /* the blocks handed to the library have the sizes of one version: nothing else may use
     * them */
    if (complete && gmssl_func_lib.gmssl_version_num() != VIO_GMSSL_SUPPORTED_VERSION) {
        elog_report_ex(ELOG_WARNING, "libgmssl.so version %d is not the supported version %d",
                       gmssl_func_lib.gmssl_version_num(), VIO_GMSSL_SUPPORTED_VERSION);
        complete = false;
    } else if (!complete) {
        elog_report_ex(ELOG_WARNING, "libgmssl.so lacks entry points that TLCP needs");
    }
    if (!complete) {
        vio_close_gmssl_lib();
        return 0;
    }
    return 1;
}

void vio_close_gmssl_lib(void)
{
    if (gmssl_func_lib.handle != nullptr)
        zv_dlclose(gmssl_func_lib.handle);
    memset(&gmssl_func_lib, 0, sizeof gmssl_func_lib);
}

/* ------------------------------------------------------------------ client side */

int32_t vio_gmssl_client_init(void)
{
    if (gmssl_client_init_flag == 1)
        return 1;
    if (vio_load_gmssl_lib() == 0)
        return 0;
    gmssl_client_init_flag = 1;
    return 1;
}

void vio_gmssl_client_destroy(void)
{
    if (gmssl_client_init_flag == 0)
        return;
    gmssl_client_init_flag = 0;
    release_lib();
}

void* vio_gmssl_client_startup(const char* user, int32_t, int32_t* code, const char* cert_dir,
                               const char* key_password)
{
    int32_t scratch = 0;
    if (code == nullptr)
        code = &scratch;
    *code = VIO_GMSSL_OK;
    if (gmssl_client_init_flag != 1 || !lib_ready()) {
        *code = VIO_GMSSL_ERR_NOT_INIT;
        return nullptr;
    }
    if (key_password == nullptr || key_password[0] == '\0') {
        aq_fprintf_inner(stderr, "must provide ssl client key file password!\n");
        *code = VIO_GMSSL_ERR_NO_PASSWORD;
        return nullptr;
    }
    char dir[VIO_SSL_DIR_MAX];
    char ca[VIO_SSL_FILE_NAME_MAX + 1];
    char cert[VIO_SSL_FILE_NAME_MAX + 1];
    char key[VIO_SSL_FILE_NAME_MAX + 1];
    if (!c::ssl_user_dir(c::ssl_user_name(user), cert_dir, k_default_dir, dir) ||
        !c::ssl_cert_file(dir, "rootcacert.pem", ca)) {
        aq_fprintf_inner(stderr, "stat private key fail.\n");
        *code = VIO_GMSSL_ERR_CA_FILE;
        return nullptr;
    }
    if (!c::ssl_cert_file(dir, "clientcert.pem", cert)) {
        aq_fprintf_inner(stderr, "stat private cert fail.\n");
        *code = VIO_GMSSL_ERR_CERT_FILE;
        return nullptr;
    }
    if (!c::ssl_cert_file(dir, "clientkey.pem", key)) {
        aq_fprintf_inner(stderr, "stat key file fail.\n");
        *code = VIO_GMSSL_ERR_KEY_FILE;
        return nullptr;
    }
    void* ctx = new_block(VIO_GMSSL_CTX_SIZE);
    if (ctx == nullptr) {
        aq_fprintf_inner(stderr, "GmSSL client malloc TLS_CTX fail.\n");
        *code = VIO_GMSSL_ERR_CTX;
        return nullptr;
    }
    const char* fail = nullptr;
    if (L().tls_ctx_init(ctx, VIO_GMSSL_PROTOCOL, 1) != 1)
        fail = "GmSSL tls_ctx_init fail.\n";
    else if (L().tls_ctx_set_cipher_suites(ctx, k_suites, 1) != 1)
        fail = "GmSSL tls_ctx_set_cipher_suites fail.\n";
    else if (L().tls_ctx_set_ca_certificates(ctx, ca, VIO_GMSSL_CHAIN_DEPTH) != 1)
        fail = "GmSSL tls_ctx_set_ca_certificates fail.\n";
    else if (L().tls_ctx_set_certificate_and_key(ctx, cert, key, key_password) != 1)
        fail = "GmSSL tls_ctx_set_certificate_and_key fail.\n";
    if (fail != nullptr) {
        aq_fprintf_inner(stderr, "%s", fail);
        free_ctx(ctx);
        *code = VIO_GMSSL_ERR_CTX;
        return nullptr;
    }
    return ctx;
}

int32_t vio_gmssl_client_connect(void* ctx, vio* v, uint32_t timeout)
{
    return handshake(ctx, v, timeout, false);
}

void vio_gmssl_client_close(void* ctx)
{
    free_ctx(ctx);
}

/* ------------------------------------------------------------------ listening side */

int32_t vio_gmssl_server_init(const char* sign_key_password, const char* enc_key_password)
{
    return c::gmssl_server_init_dir(k_server_dir, sign_key_password, enc_key_password);
}

void vio_gmssl_server_destroy(void)
{
    free_ctx(gmssl_server_ctx);
    gmssl_server_ctx = nullptr;
    release_lib();
}

int32_t vio_gmssl_server_accept(vio* v, uint32_t timeout)
{
    if (gmssl_server_ctx == nullptr)
        return 0;
    return handshake(gmssl_server_ctx, v, timeout, true);
}

/* ------------------------------------------------------------------ the TLCP row */

int32_t vio_gmssl_errno(vio*)
{
    return errno;
}

int64_t vio_gmssl_recv(vio* v, void* buf, uint64_t len)
{
    if (v == nullptr || v->gmssl == nullptr || !lib_ready()) {
        errno = ENOTCONN;
        return -1;
    }
    const int64_t deadline = deadline_of(v, v->recv_limit);
    size_t n = 0;
    int r;
    do {
        r = L().tls_recv(v->gmssl, static_cast<uint8_t*>(buf), (size_t)len, &n);
    } while (r < 0 && ready_again(v, POLLIN, deadline));
    if (r != 1) {
        if (r < 0)
            timed_out_as_tls();
        return r;
    }
    return n > len ? -1 : (int64_t)n;
}

int64_t vio_gmssl_send(vio* v, const void* data, uint64_t len)
{
    if (v == nullptr || v->gmssl == nullptr || !lib_ready()) {
        errno = ENOTCONN;
        return -1;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    const int64_t deadline = deadline_of(v, v->send_limit);
    uint64_t sent = 0;
    while (sent < len) {
        uint64_t piece = len - sent < VIO_GMSSL_SEND_PIECE ? len - sent : VIO_GMSSL_SEND_PIECE;
        size_t n = 0;
        int r;
        do {
            r = L().tls_send(v->gmssl, p + sent, (size_t)piece, &n);
        } while (r < 0 && ready_again(v, POLLOUT, deadline));
        if (r != 1) {
            if (r < 0)
                timed_out_as_tls();
            /* What went before stays sent: the caller asks again for the rest only. */
            return sent > 0 ? (int64_t)sent : r;
        }
        if (n == 0 || n > piece) {
            errno = EIO; /* no progress, or more than asked: the loop would never end */
            return -1;
        }
        sent += n;
    }
    return (int64_t)sent;
}

int32_t vio_gmssl_setkeepalive(vio* v, int32_t on)
{
    return vio_ssl_setkeepalive(v, on);
}

int32_t vio_gmssl_setnodelay(vio* v)
{
    return vio_ssl_setnodelay(v);
}

int32_t vio_gmssl_peer_addr(vio* v, char* text, uint16_t* port, int32_t want_mac)
{
    return vio_ssl_peer_addr(v, text, port, want_mac);
}

int32_t vio_gmssl_settimeout(vio* v, int32_t which, uint32_t ms)
{
    return vio_ssl_settimeout(v, which, ms);
}

/* Ends the session and releases the connection object, then closes the socket; a closed vio
 * is left alone.  The listening side of a server host only cleans up. */
int32_t vio_gmssl_close(vio* v)
{
    if (v == nullptr || v->type == VIO_TYPE_CLOSED)
        return 0;
    bool server_host = gmssl_client_init_flag == 0 && gmssl_server_ctx != nullptr;
    if (v->gmssl != nullptr && lib_ready() && !server_host && L().tls_shutdown(v->gmssl) != 1)
        aq_fprintf_inner(stderr, "gmssl shutdown failed\n");
    free_conn(v);
    int32_t r = 0;
    if (v->sd > 0) {
        int64_t sd = v->sd;
        v->sd = 0;
        r = vio_close_sock(sd);
    }
    if (r < 0)
        aq_fprintf_inner(stderr, "close() failed, error: %d\n", errno);
    v->type = VIO_TYPE_CLOSED;
    return r;
}

void vio_gmssl_free(vio* v)
{
    if (v != nullptr)
        free_conn(v);
}

} // extern "C"
