/* The TLS transport: the client side a port switches to when the server's start-up answer
 * asks for TLS, the listening side a server host accepts with, and the operations of the
 * TLS row of the vio table.
 *
 * Two modes: 1, every later byte goes through TLS (the vio takes the TLS row); 2, the
 * handshake only authenticates both ends and the connection goes on as plain TCP on the
 * same socket (the vio keeps its row).  A mode-2 handshake is held to TLS 1.2 on both
 * sides: a TLS 1.3 server sends its session tickets after the handshake, and they would
 * arrive in the plain stream and break its framing.  Mode 2 is authentication only: its
 * data is not encrypted.
 *
 * The client's trust is exactly the "ca-cert.pem" of the user's certificate directory (no
 * fall-back to the system's authorities), and the server's certificate must also name the
 * host the port connected to: an address against the certificate's IP entries of the
 * subject alternative name (or, without that extension, its common name), a host name
 * against the DNS entries (or, without any, the common name).  The listening side requires
 * a client certificate signed by its own "ca-cert.pem".
 *
 * Every wait is bounded: the handshake by the time-out given to it, the I/O operations by
 * the vio's receive or send time-out (none when 0, as for a plain socket).  Closing twice
 * is harmless, and a close releases the TLS object (nothing else would).
 *
 * Set-up and connect functions answer as their comments say; the row's operations keep the
 * contract of the vio table (see comm/vio.h), with errno after a failed recv, peek or send
 * holding libssl's error code (2 want read, 3 want write, 5 system call, 1 protocol), or
 * ETIMEDOUT when the vio's time-out passed while libssl waited. */
#ifndef RVI_COMM_VIO_SSL_H
#define RVI_COMM_VIO_SSL_H

#include <stdint.h>

#include "comm/vio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VIO_SSL_MODE_FULL 1 /* the whole connection over TLS */
#define VIO_SSL_MODE_AUTH 2 /* TLS handshake, then plain TCP */

/* Set-up codes of vio_ssl_client_startup and vio_ssl_client_init_ex. */
#define VIO_SSL_OK 0
#define VIO_SSL_ERR_NOT_INIT 2021
#define VIO_SSL_ERR_CA_FILE 2022
#define VIO_SSL_ERR_CERT_FILE 2023
#define VIO_SSL_ERR_USER 2024
#define VIO_SSL_ERR_KEY_FILE 2025
#define VIO_SSL_ERR_CTX 2026
#define VIO_SSL_ERR_CA_LOAD 2027
#define VIO_SSL_ERR_CERT_LOAD 2028
#define VIO_SSL_ERR_KEY_LOAD 2029
#define VIO_SSL_ERR_KEY_MATCH 2030

#define VIO_SSL_USER_MAX 128      /* longest user name a common name can match */
#define VIO_SSL_FILE_NAME_MAX 256 /* longest certificate file name */

/* Process-wide state: 1 once the client side is initialised; the listening side's context
 * (NULL: none); the locks lent to older library generations (NULL: none). */
extern int32_t ssl_client_init_flag;
extern void* ssl_server_ctx;
extern struct os_mutex2* lock_cs;

/* ---- the client side ---- */

/* 1 when the client side is (already or now) initialised, else 0. */
int32_t vio_ssl_client_init(void);
void vio_ssl_client_destroy(void);

/* A client context for the user, or NULL with *code set (VIO_SSL_ERR_*).  The directory is
 * cert_dir when given and not empty, else "./client_ssl/<user>", where the user name loses
 * one leading '/' and must then be neither empty nor hold "/" or ".." (else
 * VIO_SSL_ERR_CA_FILE: no file of such a directory is consulted).  The certificate's common
 * name must equal the user name: exactly when case_sensitive is not 0, ignoring ASCII case
 * otherwise.  key_password (NULL or empty: none) decrypts "client-key.pem".  The password
 * is never logged. */
void* vio_ssl_client_startup(const char* user, int32_t case_sensitive, int32_t* code, const char* cert_dir,
                             const char* key_password);

/* The handshake on the connected socket of a port's vio (v must be the vio member of a
 * comm_port: the server's certificate is checked against the port's server name).  timeout
 * bounds the handshake in ms (0: no bound); mode VIO_SSL_MODE_FULL or VIO_SSL_MODE_AUTH.
 * 1 after a successful handshake; 0 on failure, with the vio back on the row it had. */
int32_t vio_ssl_client_connect(void* ctx, vio* v, uint32_t timeout, int32_t mode);
/* vio_ssl_client_connect that says why it failed: on 0, why (cap bytes) names the host and the
 * check that failed: the certificate refused (the server's or an authority's, its subject) and
 * libssl's reason (expired, not yet valid, another name, an unknown authority, self-signed ...),
 * no answer within the time-out, or libssl's first error. */
int32_t vio_ssl_client_connect_why(void* ctx, vio* v, uint32_t timeout, int32_t mode, char* why, uint32_t cap);
/* The same with the expected server host given: an address or a name, a zone id after '%'
 * is ignored.  A NULL or empty host fails. */
int32_t vio_ssl_client_connect_host(void* ctx, vio* v, uint32_t timeout, int32_t mode, const char* host);

/* Frees a client context; NULL is ignored. */
void vio_ssl_client_close(void* ctx);

/* A context without client certificate that trusts the system's authorities, or NULL with
 * *code VIO_SSL_ERR_NOT_INIT, VIO_SSL_ERR_CTX or VIO_SSL_ERR_CA_LOAD. */
void* vio_ssl_client_init_ex(int32_t* code);
/* Mode 1 with SSL_connect completing the handshake; the port's server name is checked. */
int32_t vio_ssl_client_connect_ex(void* ctx, vio* v, uint32_t timeout);

/* Reads the PEM private key with the password and installs it: 0, or -1. */
int32_t vio_ssl_ctx_use_privatekey_file_pass(void* ctx, const char* key_file, const char* password);

/* The verification call-back of both sides (libssl's X509_STORE_CTX as store). */
int32_t vio_ssl_verify_callback(int32_t ok, void* store);

/* Lent to library generations without locks of their own. */
unsigned long vio_ssl_thread_id(void);
void vio_ssl_locking_callback(int mode, int n, const char* file, int line);

/* ---- the listening side (server hosts) ---- */

/* Builds the server context from "./server_ssl" ("ca-cert.pem", "server-cert.pem",
 * "server-key.pem"): 0, or -1.  min_version (0: none) is the lowest protocol version
 * accepted, as libssl numbers them (0x0303 TLS 1.2). */
int32_t vio_ssl_server_init(uint32_t min_version);
void vio_ssl_server_destroy(void);
/* The server's handshake on an accepted socket, bounded by timeout ms (0: none): 1, or 0
 * with the vio back on the row it had. */
int32_t vio_ssl_server_accept(vio* v, uint32_t timeout, int32_t mode);

/* ---- the TLS row (declared with the table in comm/vio.h) and its accessors ---- */
vio_type vio_ssl_type(vio* v);
int64_t vio_ssl_fd(vio* v);

#ifdef __cplusplus
}

struct vio_ossl_store_ctx;
struct vio_ossl_ctx;
namespace rvi::comm {
#define VIO_SSL_DIR_MAX (VIO_SSL_FILE_NAME_MAX * 2 + 2)
/* The user's certificate directory, shared by TLS and TLCP.  ssl_user_name: the user name
 * without one leading '/' (not two).  ssl_user_dir: cert_dir when given and not empty, else
 * "<default_dir>/<name>" (dir: VIO_SSL_DIR_MAX bytes); false when the name is empty or holds
 * "/" or "..", which would leave the default directory.  ssl_cert_file: "<dir>/<file>" (at
 * most VIO_SSL_FILE_NAME_MAX characters) resolved like every run-time file (the name, else
 * under ZV_HOME's bin) into out (VIO_SSL_FILE_NAME_MAX + 1 bytes); false when too long or
 * absent. */
const char* ssl_user_name(const char* user);
bool ssl_user_dir(const char* name, const char* cert_dir, const char* default_dir, char* dir);
bool ssl_cert_file(const char* dir, const char* file, char* out);
/* vio_ssl_server_init with the server files taken from dir. */
int32_t ssl_server_init_dir(const char* dir, uint32_t min_version);

/* Shared by the two sides. */
/* vio_ssl_verify_callback with libssl's types. */
int ssl_verify_cb(int ok, vio_ossl_store_ctx* store);
/* Puts a new TLS object of ctx on the vio's socket.  Mode 1 switches the vio to the TLS row;
 * any other mode keeps its row and holds the handshake to TLS 1.2.  false on failure, with
 * the vio as it was. */
bool ssl_attach(vio* v, struct vio_ossl_ctx* ctx, int32_t mode, uint32_t timeout);
/* Ends a handshake begun by ssl_attach: on failure prints fail_text, releases the object and
 * puts the vio back on the row of the type `before`; after an authentication-only success
 * releases the object.  Returns ok. */
bool ssl_settle(vio* v, bool ok, int32_t mode, vio_type before, const char* fail_text);
/* Runs the handshake of an SSL object already in the vio (connect or accept state set)
 * within timeout_ms; the socket is non-blocking meanwhile.  use_connect: SSL_connect
 * instead of SSL_do_handshake.  true on success; *timed_out (may be null) says whether a
 * failure was the time-out. */
bool ssl_run_handshake(vio* v, uint32_t timeout_ms, bool use_connect, bool* timed_out = nullptr);
/* Lends libcrypto the lock array when the library needs one (idempotent), and takes it
 * back. */
void ssl_locks_setup(void);
void ssl_locks_cleanup(void);
/* Whether the client side is initialised / the listening side has a context: the
 * libraries stay open while either is. */
bool ssl_client_inited(void);
bool ssl_server_inited(void);
} // namespace rvi::comm
#endif

#endif
