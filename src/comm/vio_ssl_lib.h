/* The TLS transport's binding of libssl (and the libcrypto it links): both are opened at run
 * time, never linked, and their entry points resolved into the one process-wide table
 * ssl_func_lib that the client side, the listening side and the operations of the TLS row
 * call through.  A missing library or required entry point only switches TLS off.
 *
 * Each library is looked for the way the crypto module looks for libcrypto: "./lib/<name>"
 * below the working directory when that file passes the trusted-owner rule, the same under
 * ZV_HOME's bin directory, then the plain name, then the versioned name ("libssl.so.3").
 * Every entry point is looked up through libssl's handle first, so that the libcrypto
 * functions used on libssl's objects come from the very libcrypto that libssl links, even
 * when another copy was opened from "./lib"; libcrypto's handle serves only what libssl's
 * dependency tree lacks.
 *
 * Every filled slot of the table is a thunk that calls the entry point within the libcrypto
 * gate (crypto/cyt_lib.h), as cyt_lib's are, so that no fork copies a thread inside libssl or
 * its libcrypto.  Since libssl then does all its socket I/O through vio_ssl_socket_bio, which
 * never blocks, no call stays in the gate while it waits for the network.
 *
 * Loading and closing belong to process start-up and shut-down (the client side's and the
 * listening side's init and destroy): they take no lock.  After loading the table is read
 * only. */
#ifndef RVI_COMM_VIO_SSL_LIB_H
#define RVI_COMM_VIO_SSL_LIB_H

#include <stddef.h>
#include <stdint.h>

#include "crypto/cyt_lib.h"

#ifdef __cplusplus
extern "C" {
#endif

/* libssl's objects, opaque here; the libcrypto ones come from the crypto module. */
typedef struct vio_ossl_ssl vio_ossl_ssl;
typedef struct vio_ossl_ctx vio_ossl_ctx;
typedef struct vio_ossl_method vio_ossl_method;
typedef struct vio_ossl_session vio_ossl_session;
typedef struct vio_ossl_store_ctx vio_ossl_store_ctx;
typedef int (*vio_ossl_verify_cb)(int ok, vio_ossl_store_ctx* store);
typedef int (*vio_ossl_not_resumable_cb)(vio_ossl_ssl* ssl, int is_forward_secure);

/* libssl's constants that this transport passes. */
#define VIO_OSSL_ERROR_NONE 0
#define VIO_OSSL_ERROR_SSL 1
#define VIO_OSSL_ERROR_WANT_READ 2
#define VIO_OSSL_ERROR_WANT_WRITE 3
#define VIO_OSSL_ERROR_SYSCALL 5
#define VIO_OSSL_ERROR_ZERO_RETURN 6
#define VIO_OSSL_VERIFY_PEER 1
#define VIO_OSSL_VERIFY_FAIL_IF_NO_PEER_CERT 2
#define VIO_OSSL_VERIFY_CLIENT_ONCE 4
#define VIO_OSSL_FILETYPE_PEM 1
#define VIO_OSSL_SENT_SHUTDOWN 1
#define VIO_OSSL_RECEIVED_SHUTDOWN 2
#define VIO_OSSL_CTRL_SET_SESS_CACHE_SIZE 42
#define VIO_OSSL_CTRL_SET_MIN_PROTO_VERSION 123
#define VIO_OSSL_CTRL_SET_MAX_PROTO_VERSION 124
#define VIO_OSSL_TLS1_2_VERSION 0x0303
#define VIO_OSSL_INIT_LOAD_ERROR_STRINGS 0x200002
#define VIO_OSSL_NID_COMMON_NAME 13
#define VIO_OSSL_NID_SUBJECT_ALT_NAME 85
#define VIO_OSSL_V_ERR_UNABLE_TO_GET_ISSUER_CERT 2
#define VIO_OSSL_V_ERR_CERT_NOT_YET_VALID 9
#define VIO_OSSL_V_ERR_CERT_HAS_EXPIRED 10
#define VIO_OSSL_V_ERR_NOT_BEFORE_FIELD 13
#define VIO_OSSL_V_ERR_NOT_AFTER_FIELD 14
#define VIO_OSSL_V_ERR_HOSTNAME_MISMATCH 62
#define VIO_OSSL_V_ERR_IP_ADDRESS_MISMATCH 64

/* The entry points, in table order: X(result, name, parameters). */
#define VIO_SSL_LIB_ENTRIES(X)                                                                               \
    X(unsigned long, ERR_get_error_line_data, (const char** file, int* line, const char** data, int* flags)) \
    X(void, ERR_error_string_n, (unsigned long e, char* buf, size_t len))                                    \
    X(void, ERR_remove_state, (unsigned long pid))                                                           \
    X(cyt_ossl_bio*, BIO_new_file, (const char* filename, const char* mode))                                 \
    X(int, BIO_free, (cyt_ossl_bio * a))                                                                     \
    X(cyt_ossl_x509*, PEM_read_bio_X509,                                                                     \
      (cyt_ossl_bio * bp, cyt_ossl_x509 * *x, cyt_ossl_pem_cb cb, void* u))                                  \
    X(cyt_ossl_x509*, X509_STORE_CTX_get_current_cert, (vio_ossl_store_ctx * store))                         \
    X(int, X509_STORE_CTX_get_error, (vio_ossl_store_ctx * store))                                           \
    X(int, X509_STORE_CTX_get_error_depth, (vio_ossl_store_ctx * store))                                     \
    X(cyt_ossl_x509_name*, X509_get_subject_name, (const cyt_ossl_x509* x))                                  \
    X(char*, X509_NAME_oneline, (const cyt_ossl_x509_name* name, char* buf, int size))                       \
    X(const char*, X509_verify_cert_error_string, (long n))                                                  \
    X(cyt_ossl_x509_name*, X509_get_issuer_name, (const cyt_ossl_x509* x))                                   \
    X(int, X509_NAME_get_text_by_NID, (const cyt_ossl_x509_name* name, int nid, char* buf, int len))         \
    X(void, X509_free, (cyt_ossl_x509 * x))                                                                  \
    X(void, CRYPTO_set_id_callback, (cyt_ossl_id_cb func))                                                   \
    X(void, CRYPTO_set_locking_callback, (cyt_ossl_locking_cb func))                                         \
    X(int, CRYPTO_num_locks, (void))                                                                         \
    X(int, SSL_library_init, (void))                                                                         \
    X(void, SSL_load_error_strings, (void))                                                                  \
    X(int, OPENSSL_init_ssl, (uint64_t opts, const void* settings))                                          \
    X(long, SSL_CTX_ctrl, (vio_ossl_ctx * ctx, int cmd, long larg, void* parg))                              \
    X(const vio_ossl_method*, TLSv1_server_method, (void))                                                   \
    X(const vio_ossl_method*, TLSv1_client_method, (void))                                                   \
    X(const vio_ossl_method*, TLS_server_method, (void))                                                     \
    X(const vio_ossl_method*, TLS_client_method, (void))                                                     \
    X(vio_ossl_ctx*, SSL_CTX_new, (const vio_ossl_method* method))                                           \
    X(void, SSL_CTX_set_verify, (vio_ossl_ctx * ctx, int mode, vio_ossl_verify_cb cb))                       \
    X(int, SSL_CTX_load_verify_locations, (vio_ossl_ctx * ctx, const char* file, const char* path))          \
    X(int, SSL_CTX_set_default_verify_paths, (vio_ossl_ctx * ctx))                                           \
    X(void, SSL_CTX_free, (vio_ossl_ctx * ctx))                                                              \
    X(int, SSL_CTX_use_certificate_chain_file, (vio_ossl_ctx * ctx, const char* file))                       \
    X(int, SSL_CTX_use_PrivateKey_file, (vio_ossl_ctx * ctx, const char* file, int type))                    \
    X(int, SSL_CTX_check_private_key, (const vio_ossl_ctx* ctx))                                             \
    X(vio_ossl_ssl*, SSL_new, (vio_ossl_ctx * ctx))                                                          \
    X(int, SSL_clear, (vio_ossl_ssl * ssl))                                                                  \
    X(vio_ossl_session*, SSL_get_session, (const vio_ossl_ssl* ssl))                                         \
    X(long, SSL_SESSION_set_timeout, (vio_ossl_session * s, long t))                                         \
    X(void, SSL_set_accept_state, (vio_ossl_ssl * ssl))                                                      \
    X(void, SSL_set_connect_state, (vio_ossl_ssl * ssl))                                                     \
    X(int, SSL_do_handshake, (vio_ossl_ssl * ssl))                                                           \
    X(int, SSL_connect, (vio_ossl_ssl * ssl))                                                                \
    X(void, SSL_free, (vio_ossl_ssl * ssl))                                                                  \
    X(int, SSL_read, (vio_ossl_ssl * ssl, void* buf, int num))                                               \
    X(int, SSL_peek, (vio_ossl_ssl * ssl, void* buf, int num))                                               \
    X(int, SSL_write, (vio_ossl_ssl * ssl, const void* buf, int num))                                        \
    X(void, SSL_set_shutdown, (vio_ossl_ssl * ssl, int mode))                                                \
    X(int, SSL_shutdown, (vio_ossl_ssl * ssl))                                                               \
    X(int, SSL_get_error, (const vio_ossl_ssl* ssl, int ret))                                                \
    X(cyt_ossl_evp_pkey*, PEM_read_bio_PrivateKey,                                                           \
      (cyt_ossl_bio * bp, cyt_ossl_evp_pkey * *x, cyt_ossl_pem_cb cb, void* u))                              \
    X(int, SSL_CTX_use_PrivateKey, (vio_ossl_ctx * ctx, cyt_ossl_evp_pkey * pkey))                           \
    X(void, SSL_set_not_resumable_session_callback, (vio_ossl_ssl * ssl, vio_ossl_not_resumable_cb cb))      \
    /* beyond the list above: the error queue where the older calls are gone, releasing a */                 \
    /* key, capping the version of an authentication-only handshake, and checking the */                     \
    /* server's name from the verification call-back */                                                      \
    X(unsigned long, ERR_get_error, (void))                                                                  \
    X(void, ERR_clear_error, (void))                                                                         \
    X(void, EVP_PKEY_free, (cyt_ossl_evp_pkey * pkey))                                                       \
    X(long, SSL_ctrl, (vio_ossl_ssl * ssl, int cmd, long larg, void* parg))                                  \
    X(int, SSL_get_ex_data_X509_STORE_CTX_idx, (void))                                                       \
    X(int, SSL_set_ex_data, (vio_ossl_ssl * ssl, int idx, void* data))                                       \
    X(void*, SSL_get_ex_data, (const vio_ossl_ssl* ssl, int idx))                                            \
    X(void*, X509_STORE_CTX_get_ex_data, (const vio_ossl_store_ctx* store, int idx))                         \
    X(void, X509_STORE_CTX_set_error, (vio_ossl_store_ctx * store, int err))                                 \
    X(int, X509_check_host,                                                                                  \
      (cyt_ossl_x509 * x, const char* name, size_t len, unsigned int flags, char** peer))                    \
    X(int, X509_check_ip_asc, (cyt_ossl_x509 * x, const char* ip, unsigned int flags))                       \
    X(int, X509_get_ext_by_NID, (const cyt_ossl_x509* x, int nid, int lastpos))                             \
    /* the transport's own socket BIO (vio_ssl_socket_bio) */                                                \
    X(int, BIO_get_new_index, (void))                                                                        \
    X(cyt_ossl_bio_method*, BIO_meth_new, (int type, const char* name))                                      \
    X(void, BIO_meth_free, (cyt_ossl_bio_method * m))                                                        \
    X(int, BIO_meth_set_write, (cyt_ossl_bio_method * m, int (*write)(cyt_ossl_bio*, const char*, int)))     \
    X(int, BIO_meth_set_read, (cyt_ossl_bio_method * m, int (*read)(cyt_ossl_bio*, char*, int)))             \
    X(int, BIO_meth_set_ctrl, (cyt_ossl_bio_method * m, long (*ctrl)(cyt_ossl_bio*, int, long, void*)))      \
    X(cyt_ossl_bio*, BIO_new, (const cyt_ossl_bio_method* type))                                             \
    X(void, BIO_set_data, (cyt_ossl_bio * a, void* ptr))                                                     \
    X(void*, BIO_get_data, (cyt_ossl_bio * a))                                                               \
    X(void, BIO_set_init, (cyt_ossl_bio * a, int init))                                                      \
    X(void, BIO_set_flags, (cyt_ossl_bio * b, int flags))                                                    \
    X(void, BIO_clear_flags, (cyt_ossl_bio * b, int flags))                                                  \
    X(void, SSL_set_bio, (vio_ossl_ssl * s, cyt_ossl_bio * rbio, cyt_ossl_bio * wbio))

#define VIO_SSL_LIB_FIELD(ret, name, params) ret(*name) params;

typedef struct vio_ssl_func_lib {
    void* crypto_handle;
    void* ssl_handle;
    VIO_SSL_LIB_ENTRIES(VIO_SSL_LIB_FIELD)
} vio_ssl_func_lib;

extern vio_ssl_func_lib ssl_func_lib;

/* 1 when both libraries are open and every required entry point was found (also when they
 * already were); 0 otherwise, and then both are closed. */
int32_t vio_load_ssl_lib(void);
/* Closes the libraries that are open and clears the table. */
void vio_close_ssl_lib(void);
/* libssl's own initialisation and its error texts: 1, or 0 when the library refuses. */
int32_t vio_ssl_libray_init(void);
int32_t vio_ssl_load_error_strings(void);
/* Empties this thread's error queue of libcrypto (each entry is formatted and dropped). */
void vio_ssl_report_errors(void);
/* A BIO of the transport's own on the connected socket fd, for SSL_set_bio, or NULL.  libssl
 * reads and writes through it without ever waiting: a read or write the socket cannot take at
 * once asks libssl's caller to wait (want read, want write), which the transport does outside
 * libssl and outside the libcrypto gate (crypto/cyt_lib.h).  Its writes send with MSG_NOSIGNAL:
 * a peer gone raises no SIGPIPE.  Freeing the BIO (with its TLS object) leaves fd open. */
cyt_ossl_bio* vio_ssl_socket_bio(int fd);

#ifdef __cplusplus
}

namespace rvi::comm {
/* Test seam: replaces dlsym for every entry point (null restores it). */
using SslSymLookupFn = void* (*)(void* handle, const char* name);
void set_ssl_sym_lookup_for_test(SslSymLookupFn fn);
} // namespace rvi::comm
#endif

#endif
