/* The listening side of the TLS transport: the server context of a host and the server's
 * handshake on an accepted socket.  The client side and the operations of the TLS row are
 * in vio_ssl.cpp. */
#include "comm/vio_ssl.h"

#include <stdio.h>
#include <string.h>

#include "comm/vio_ssl_lib.h"
#include "errlog/elog.h"
#include "os/file_util.h"
#include "util/aq_print.h"

extern "C" {
void* ssl_server_ctx = nullptr;
}

namespace c = rvi::comm;

namespace {

const vio_ssl_func_lib& L()
{
    return ssl_func_lib;
}

/* An authentication-only connection must not be resumed: its session never carried data. */
int not_resumable(vio_ossl_ssl*, int)
{
    return 1;
}

/* Closes the libraries when neither side needs them any more. */
void release_libs()
{
    // Both sides call through the one table, so the libraries stay open while either still has its
    // context. A caller giving up the server side must therefore set ssl_server_ctx to null first,
    // or nothing is closed.
    if (c::ssl_client_inited() || ssl_server_ctx != nullptr)
        return;
    // The close clears the table, so whatever still calls through it has to run before.
    c::ssl_locks_cleanup();
    vio_close_ssl_lib();
}

// Returns a context the caller owns, or nullptr with the partial context freed and the thread's
// error queue emptied. The steps are chained through ok, so the first failure skips the rest.
vio_ossl_ctx* build_server_ctx(const char* ca, const char* cert, const char* key)
{
    const vio_ssl_func_lib& l = L();
    // TLS_server_method is absent from older libssl versions, where its slot is null and
    // TLSv1_server_method serves instead.
    vio_ossl_ctx* ctx =
        l.SSL_CTX_new(l.TLS_server_method != nullptr ? l.TLS_server_method() : l.TLSv1_server_method());
    if (ctx == nullptr) {
        vio_ssl_report_errors();
        return nullptr;
    }
    l.SSL_CTX_ctrl(ctx, VIO_OSSL_CTRL_SET_SESS_CACHE_SIZE, 128, nullptr);
    /* A client certificate is required, signed by this host's own authorities only. */
    l.SSL_CTX_set_verify(ctx, VIO_OSSL_VERIFY_PEER | VIO_OSSL_VERIFY_FAIL_IF_NO_PEER_CERT, c::ssl_verify_cb);
    bool ok = l.SSL_CTX_load_verify_locations(ctx, ca, nullptr) == 1 &&
              l.SSL_CTX_use_certificate_chain_file(ctx, cert) >= 1;
    if (ok && l.SSL_CTX_use_PrivateKey_file(ctx, key, VIO_OSSL_FILETYPE_PEM) < 1) {
        aq_fprintf_inner(stderr, "get private key from '%s' fail.\n", key);
        ok = false;
    }
    // Confirms that key and certificate belong together, so a mismatched pair fails here at
    // start-up and not in each handshake.
    ok = ok && l.SSL_CTX_check_private_key(ctx) == 1;
    if (ok)
        return ctx;
    // Draining the queue matters because SSL_get_error also looks at it: a stale entry could make
    // a later call on this thread look failed.
    vio_ssl_report_errors();
    l.SSL_CTX_free(ctx);
    return nullptr;
}

} // namespace

namespace rvi::comm {

bool ssl_server_inited(void)
{
    return ssl_server_ctx != nullptr;
}

// Returns 0 once the new context is installed, -1 otherwise. A min_version of 0 leaves the
// library's own minimum; 0x0303 asks for TLS 1.2 or later.
int32_t ssl_server_init_dir(const char* dir, uint32_t min_version)
{
    if (dir == nullptr || vio_load_ssl_lib() == 0)
        return -1;
    char ca[VIO_SSL_FILE_NAME_MAX + 1];
    char cert[VIO_SSL_FILE_NAME_MAX + 1];
    char key[VIO_SSL_FILE_NAME_MAX + 1];
    if (!c::ssl_cert_file(dir, "ca-cert.pem", ca) || !c::ssl_cert_file(dir, "server-cert.pem", cert) ||
        !c::ssl_cert_file(dir, "server-key.pem", key) || vio_ssl_libray_init() == 0 ||
        vio_ssl_load_error_strings() == 0) {
        // On a repeated initialisation that fails, ssl_server_ctx is still set, so this closes
        // nothing and the earlier context stays in use.
        release_libs();
        return -1;
    }
    vio_ossl_ctx* ctx = build_server_ctx(ca, cert, key);
    if (ctx == nullptr) {
        release_libs();
        return -1;
    }
    ssl_locks_setup();
    if (min_version != 0 &&
        L().SSL_CTX_ctrl(ctx, VIO_OSSL_CTRL_SET_MIN_PROTO_VERSION, (long)min_version, nullptr) < 1) {
        aq_fprintf_inner(
            stderr, "set SSL_CTRL_SET_MIN_PROTO_VERSION: 0x%x failed, please upgrade %s and %s version\n",
            min_version, "libcrypto.so", "libssl.so");
        elog_report_ex(ELOG_WARNING,
                       "set SSL_CTRL_SET_MIN_PROTO_VERSION: 0x%x failed, please upgrade  %s and %s version\n",
                       min_version, "libcrypto.so", "libssl.so");
    }
    /* A second initialisation replaces the context. */
    if (ssl_server_ctx != nullptr)
        L().SSL_CTX_free(static_cast<vio_ossl_ctx*>(ssl_server_ctx));
    // The old context could be freed just before because each TLS object holds its own reference
    // to its context.
    ssl_server_ctx = ctx;
    return 0;
}

} // namespace rvi::comm

extern "C" {

int32_t vio_ssl_server_init(uint32_t min_version)
{
    return c::ssl_server_init_dir("./server_ssl", min_version);
}

// Can be called without a prior init: the context is freed only while libssl is open, since the
// table's slots are null after closing.
void vio_ssl_server_destroy(void)
{
    if (ssl_server_ctx != nullptr && ssl_func_lib.ssl_handle != nullptr)
        L().SSL_CTX_free(static_cast<vio_ossl_ctx*>(ssl_server_ctx));
    ssl_server_ctx = nullptr;
    release_libs();
}

// Returns 1 when the handshake succeeded and 0 otherwise. The vio must have an open socket and no
// TLS object yet.
int32_t vio_ssl_server_accept(vio* v, uint32_t timeout, int32_t mode)
{
    if (ssl_server_ctx == nullptr || v == nullptr || v->sd <= 0 || v->ssl != nullptr)
        return 0;
    const vio_ssl_func_lib& l = L();
    // Taken before ssl_attach, because ssl_settle needs the type the vio had before TLS.
    vio_type before = v->type;
    if (!c::ssl_attach(v, static_cast<vio_ossl_ctx*>(ssl_server_ctx), mode, timeout))
        return 0;
    auto* ssl = static_cast<vio_ossl_ssl*>(v->ssl);
    if (mode != VIO_SSL_MODE_FULL && l.SSL_set_not_resumable_session_callback != nullptr)
        l.SSL_set_not_resumable_session_callback(ssl, not_resumable);
    // SSL_do_handshake has no role of its own, so the server side must be chosen before it runs.
    l.SSL_set_accept_state(ssl);
    bool ok = c::ssl_run_handshake(v, timeout, false);
    return c::ssl_settle(v, ok, mode, before, "SSL_do_handshake failure\n") ? 1 : 0;
}

} // extern "C"
