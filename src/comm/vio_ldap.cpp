#include "comm/vio_ldap.h"

#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "errlog/elog.h"
#include "os/event.h"
#include "os/os_mem.h"
#include "os/sigpipe_hold.h"
#include "os/thread.h"
#include "util/aq_print.h"
#include "util/env.h"
#include "util/poll_wait.h"

extern "C" {
ldap_lib_tab* g_ldap_lib = nullptr;
}

namespace {

// Results of the directory client that say the connection itself is gone (the directory
// dropped it, or it could not be made), and the one that says an answer did not come in time.
constexpr int kServerDown = -1;
constexpr int kTimedOut = -5;
constexpr int kConnectError = -11;
// Options of the directory client: the limit of a synchronous call's wait for its answer and
// that of making the connection (with its TLS handshake).
constexpr int kOptTimeout = 0x5002;
constexpr int kOptNetworkTimeout = 0x5005;
constexpr int kOptDesc = 0x0001; // the connection's socket

void* g_ld = nullptr;       /* the one connection */
char* g_server = nullptr;   /* what vio_ldap_init connected to, to connect again */
void* g_dl = nullptr;       /* libldap, opened once for the process */
int32_t g_timeout_ms = VIO_LDAP_TIMEOUT_MS;

bool resolve_all(ldap_lib_tab* t)
{
    struct entry {
        const char* name;
        void** slot;
    } const entries[] = {
        {"ldap_init", reinterpret_cast<void**>(&t->ldap_init)},
        {"ldap_open", reinterpret_cast<void**>(&t->ldap_open)},
        {"ldap_bind_s", reinterpret_cast<void**>(&t->ldap_bind_s)},
        {"ldap_simple_bind_s", reinterpret_cast<void**>(&t->ldap_simple_bind_s)},
        {"ldap_sasl_bind_s", reinterpret_cast<void**>(&t->ldap_sasl_bind_s)},
        {"ldap_unbind", reinterpret_cast<void**>(&t->ldap_unbind)},
        {"ldap_set_option", reinterpret_cast<void**>(&t->ldap_set_option)},
        {"ldap_start_tls_s", reinterpret_cast<void**>(&t->ldap_start_tls_s)},
        {"ldap_connect", reinterpret_cast<void**>(&t->ldap_connect)},
        {"ldap_get_option", reinterpret_cast<void**>(&t->ldap_get_option)},
    };
    for (const entry& e : entries) {
        *e.slot = zv_dlsym(t->handle, e.name);
        if (*e.slot == nullptr)
            return false;
    }
    return true;
}

void drop_connection()
{
    if (g_ld != nullptr && g_ldap_lib != nullptr) {
        rvi::os::SigpipeHold no_pipe; // the unbind request goes to a directory that may be gone
        g_ldap_lib->ldap_unbind(g_ld);
    }
    g_ld = nullptr;
}

void forget_server()
{
    os_free(g_server);
    g_server = nullptr;
}

// The watch over a StartTLS step: a thread of its own waits until the step is over or its time
// is up, and then shuts the directory's socket down, so that a handshake waiting for a directory
// that fell silent fails at once.
struct StartTlsWatch {
    int fd;
    uint32_t ms;
    os_event2 over;
};

void* watch_start_tls(void* arg)
{
    auto* w = static_cast<StartTlsWatch*>(arg);
    if (os_event2_wait_timeout(&w->over, w->ms) == 0)
        shutdown(w->fd, SHUT_RDWR);
    return nullptr;
}

int set_limit(void* ld, int option, int32_t ms)
{
    struct timeval limit;
    limit.tv_sec = ms / 1000;
    limit.tv_usec = static_cast<suseconds_t>(ms % 1000) * 1000;
    return g_ldap_lib->ldap_set_option(ld, option, &limit);
}

// StartTLS on the connection, within what is left of the step's time.  The directory client
// runs the handshake to its end inside itself, on a socket it makes non-blocking when it has a
// network time-out, and then retries a read that finds nothing at once for as long as the
// directory is silent (a core at full load, with no end).  So the network time-out is dropped
// once the connection is made (the socket blocks: a silent directory costs no CPU), and the
// watch shuts the socket down when the time is up.  0, or the client's failure.
int start_tls_watched(void* ld, int64_t deadline)
{
    int fd = -1;
    const struct timeval none = {-1, 0}; // the client's "no network time-out"
    if (g_ldap_lib->ldap_get_option(ld, kOptDesc, &fd) != 0 || fd < 0 ||
        g_ldap_lib->ldap_set_option(ld, kOptNetworkTimeout, &none) != 0)
        return kConnectError;
    const int32_t left = zv_deadline_left(deadline);
    if (left <= 0)
        return kTimedOut;
    StartTlsWatch w{fd, static_cast<uint32_t>(left), {}};
    os_event2_create(&w.over);
    const pthread_t th = os_thread_create_2_ex(watch_start_tls, &w, nullptr, "vio_ldap_watch");
    int rc = kConnectError; // without a watch the step is not bounded: not begun
    if (th != OS_THREAD_INVALID) {
        rvi::os::SigpipeHold no_pipe; // the handshake writes to a socket the watch may shut
        rc = g_ldap_lib->ldap_start_tls_s(ld, nullptr, nullptr);
        os_event2_set(&w.over);
        os_thread_join(th, nullptr);
    }
    os_event2_free(&w.over);
    return rc;
}

// Makes the connection to g_server: protocol version 3, every wait of the directory's calls
// under the time-out, the connection and StartTLS within one time-out.  0 or VIO_LDAP_ERR (no
// connection kept).
int32_t connect_server()
{
    drop_connection();
    const int64_t deadline = zv_deadline_in(g_timeout_ms);
    void* ld = g_ldap_lib->ldap_init(g_server, VIO_LDAP_PORT);
    if (ld == nullptr) {
        aq_printf_inner("zv ldap open failed.\n");
        return VIO_LDAP_ERR;
    }
    // A directory that accepts the connection and then says nothing would hold the StartTLS
    // step, and every check after it, for ever.
    int rc = set_limit(ld, kOptNetworkTimeout, g_timeout_ms);
    if (rc == 0)
        rc = set_limit(ld, kOptTimeout, g_timeout_ms);
    if (rc != 0) {
        aq_printf_inner("ldap set option of time-out failed with 0x%x.\n", (unsigned)rc);
        g_ldap_lib->ldap_unbind(ld);
        return VIO_LDAP_ERR;
    }
    const int version = VIO_LDAP_VERSION3;
    rc = g_ldap_lib->ldap_set_option(ld, VIO_LDAP_OPT_PROTOCOL_VERSION, &version);
    if (rc != 0) {
        aq_printf_inner("ldap set option of protocol version3 failed with 0x%x./n", (unsigned)rc);
        g_ldap_lib->ldap_unbind(ld);
        return VIO_LDAP_ERR;
    }
    aq_printf_inner("Please input the password of LDAP key file.\n");
    {
        rvi::os::SigpipeHold no_pipe;
        rc = g_ldap_lib->ldap_connect(ld);
    }
    if (rc == 0)
        rc = start_tls_watched(ld, deadline);
    if (rc != 0) {
        aq_printf_inner("ldap start tls failed with 0x%x.\n", (unsigned)rc);
        rvi::os::SigpipeHold no_pipe;
        g_ldap_lib->ldap_unbind(ld);
        return VIO_LDAP_ERR;
    }
    g_ld = ld;
    return 0;
}

// The directory client writes with write(): a directory that dropped the connection would
// raise SIGPIPE in the host's process.
int bind_once(const char* dn, vio_ldap_berval* cred)
{
    rvi::os::SigpipeHold no_pipe;
    return g_ldap_lib->ldap_sasl_bind_s(g_ld, dn, nullptr, cred, nullptr, nullptr, nullptr);
}

} // namespace

namespace rvi::comm {

void ldap_use_table(const ldap_lib_tab* tab)
{
    vio_ldap_destroy();
    if (tab == nullptr)
        return;
    g_ldap_lib = static_cast<ldap_lib_tab*>(os_malloc(sizeof(ldap_lib_tab)));
    if (g_ldap_lib != nullptr)
        *g_ldap_lib = *tab;
}

} // namespace rvi::comm

extern "C" {

int32_t vio_load_ldap_lib(void)
{
    if (g_ldap_lib != nullptr)
        return 1;
    ldap_lib_tab* t = static_cast<ldap_lib_tab*>(os_malloc(sizeof(ldap_lib_tab)));
    if (t == nullptr)
        return 0;
    memset(t, 0, sizeof *t);
    // Opened once and never closed: the library sets up process-wide state (its TLS and SASL
    // layers) on its first connection that unloading it would orphan, some 113 KB a cycle.
    if (g_dl == nullptr) {
        /* run-time packages install only the versioned name */
        g_dl = zv_dlopen_versioned("libldap.so", "libldap-2.5.so.0");
        if (g_dl == nullptr) {
            elog_report_dlerror("libldap.so");
            os_free(t);
            return 0;
        }
    }
    t->handle = g_dl;
    if (!resolve_all(t)) {
        os_free(t);
        return 0;
    }
    g_ldap_lib = t;
    return 1;
}

int32_t vio_ldap_set_timeout(int32_t ms)
{
    if (ms <= 0)
        return VIO_LDAP_ERR;
    g_timeout_ms = ms;
    return 0;
}

int32_t vio_ldap_init(const char* server)
{
    if (server == nullptr || server[0] == '\0')
        return 0;
    if (!vio_load_ldap_lib()) {
        aq_printf_inner("zv ldap load library failed.\n");
        return VIO_LDAP_ERR;
    }
    drop_connection();
    forget_server();
    const size_t n = strlen(server) + 1;
    g_server = static_cast<char*>(os_malloc(n));
    if (g_server == nullptr)
        return VIO_LDAP_ERR;
    memcpy(g_server, server, n);
    return connect_server();
}

int32_t zv_ldap_auth_ssl(const char* dn, const char* password)
{
    if (g_ldap_lib == nullptr || (g_ld == nullptr && g_server == nullptr))
        return VIO_LDAP_ERR;
    /* A simple bind without a password is an unauthenticated bind, which
     * directories answer with success: it proves nothing. */
    if (dn == nullptr || password == nullptr || password[0] == '\0')
        return VIO_LDAP_ERR;
    // A connection lost before (dropped, or ended by a time-out) is made again first.
    if (g_ld == nullptr && connect_server() != 0)
        return VIO_LDAP_ERR;
    vio_ldap_berval cred;
    cred.bv_len = strlen(password);
    cred.bv_val = const_cast<char*>(password);
    int rc = bind_once(dn, &cred);
    // The directory dropped the connection (it closes idle ones, or one whose request it would
    // not take): the check is asked once more on a new one, else every later check would fail
    // on the dead connection.
    if ((rc == kServerDown || rc == kConnectError) && connect_server() == 0)
        rc = bind_once(dn, &cred);
    // A connection whose answer did not come (or that is gone) is not used again: a late answer
    // would be taken for another check's.  The next check makes a new one.
    if (rc == kServerDown || rc == kConnectError || rc == kTimedOut)
        drop_connection();
    if (rc != 0) {
        aq_printf_inner("ldap bind failed with 0x%x.\n", (unsigned)rc);
        return VIO_LDAP_ERR;
    }
    return 0;
}

void vio_ldap_destroy(void)
{
    drop_connection();
    forget_server();
    if (g_ldap_lib != nullptr) {
        os_free(g_ldap_lib);
        g_ldap_lib = nullptr;
    }
}

} // extern "C"
