/* The TLCP transport: the connection secured with TLCP 1.1 (cipher suite ECC_SM4_CBC_SM3,
 * separate signing and encryption keys) when the server's start-up answer asks for mode 3.
 * It follows the TLS transport: the library (libgmssl) is opened at run time, a client
 * context is built per login from the user's certificate directory (the same directory rules
 * as TLS), the handshake runs on the port's connected socket, and the TLCP row (type 7) of
 * the vio table carries the data.  The listening side is used by server hosts only.
 *
 * The library's context and connection objects are blocks this transport allocates with the
 * sizes of one library version: a library must report exactly that version
 * (gmssl_version_num), else TLCP stays unavailable, because any other build may lay its
 * objects out larger and overrun the blocks.
 *
 * Unlike TLS, a key password is required and the certificate's common name is not compared
 * with the user.  Closing releases the connection object (nothing else would). */
#ifndef RVI_COMM_VIO_GMSSL_H
#define RVI_COMM_VIO_GMSSL_H

#include <stddef.h>
#include <stdint.h>

#include "comm/vio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VIO_GMSSL_PROTOCOL 257       /* TLCP 1.1, 0x0101 */
#define VIO_GMSSL_CIPHER_SUITE 57363 /* 0xE013, ECC_SM4_CBC_SM3 */
#define VIO_GMSSL_CHAIN_DEPTH 4
#define VIO_GMSSL_CTX_SIZE 504            /* the library's context object */
#define VIO_GMSSL_CONN_SIZE 61288         /* the library's connection object */
#define VIO_GMSSL_SEND_PIECE 16352        /* largest piece handed to one send */
#define VIO_GMSSL_SUPPORTED_VERSION 30101 /* the library version those sizes belong to */

/* Set-up codes of vio_gmssl_client_startup. */
#define VIO_GMSSL_OK 0
#define VIO_GMSSL_ERR_NOT_INIT 2021
#define VIO_GMSSL_ERR_CA_FILE 2022
#define VIO_GMSSL_ERR_CERT_FILE 2023
#define VIO_GMSSL_ERR_KEY_FILE 2025
#define VIO_GMSSL_ERR_CTX 2026
#define VIO_GMSSL_ERR_NO_PASSWORD 2029

/* The entry points, in table order: X(result, name, parameters). */
#define VIO_GMSSL_LIB_ENTRIES(X)                                                                             \
    X(int, tls_recv, (void* conn, uint8_t* out, size_t len, size_t* got))                                    \
    X(int, tls_send, (void* conn, const uint8_t* in, size_t len, size_t* sent))                              \
    X(int, tls_ctx_init, (void* ctx, int protocol, int is_client))                                           \
    X(int, tls_shutdown, (void* conn))                                                                       \
    X(int, tls_init, (void* conn, const void* ctx))                                                          \
    X(int, tls_set_socket, (void* conn, int sock))                                                           \
    X(int, tls_do_handshake, (void* conn))                                                                   \
    X(int, tls_ctx_set_cipher_suites, (void* ctx, const int* suites, size_t count))                          \
    X(int, tls_ctx_set_tlcp_server_certificate_and_keys,                                                     \
      (void* ctx, const char* chain, const char* sign_key, const char* sign_pass, const char* enc_key,       \
       const char* enc_pass))                                                                                \
    X(int, tls_ctx_set_ca_certificates, (void* ctx, const char* file, int depth))                            \
    X(int, tls_ctx_set_certificate_and_key,                                                                  \
      (void* ctx, const char* chain, const char* key, const char* pass))                                     \
    X(int, gmssl_version_num, (void))                                                                        \
    X(void, tls_ctx_cleanup, (void* ctx))                                                                    \
    X(void, tls_cleanup, (void* conn))

#define VIO_GMSSL_LIB_FIELD(ret, name, params) ret(*name) params;

typedef struct vio_gmssl_func_lib {
    void* handle;
    VIO_GMSSL_LIB_ENTRIES(VIO_GMSSL_LIB_FIELD)
} vio_gmssl_func_lib;

extern vio_gmssl_func_lib gmssl_func_lib;
extern int32_t gmssl_client_init_flag;
extern void* gmssl_server_ctx;

/* 1 when the library is open with every entry point and reports the supported version (also
 * when it already was); else 0 and it is closed.  "./lib/libgmssl.so" is tried first, only
 * when it passes the trusted-owner rule of the crypto module's "./lib" libraries; then
 * "libgmssl.so" by name and under ZV_HOME's bin directory. */
int32_t vio_load_gmssl_lib(void);
void vio_close_gmssl_lib(void);

int32_t vio_gmssl_client_init(void);
void vio_gmssl_client_destroy(void);
/* A context block for the user, or NULL with *code set (VIO_GMSSL_ERR_*).  The directory is
 * cert_dir when not empty, else "./client_gmssl/<user>" with the user-name rules of TLS;
 * "rootcacert.pem", "clientcert.pem" and "clientkey.pem" (decrypted with key_password, which
 * must not be empty).  The password is never logged. */
void* vio_gmssl_client_startup(const char* user, int32_t ignored, int32_t* code, const char* cert_dir,
                               const char* key_password);
/* The handshake on the connected socket of v, its time-outs set to timeout ms meanwhile (0
 * afterwards on success): 1, or 0 with the vio back on its previous row. */
int32_t vio_gmssl_client_connect(void* ctx, vio* v, uint32_t timeout);
void vio_gmssl_client_close(void* ctx);

/* The listening side, files from "./server_gmssl": 0 or -1. */
int32_t vio_gmssl_server_init(const char* sign_key_password, const char* enc_key_password);
void vio_gmssl_server_destroy(void);
int32_t vio_gmssl_server_accept(vio* v, uint32_t timeout);

#ifdef __cplusplus
}

namespace rvi::comm {
/* vio_gmssl_server_init with the server files taken from dir. */
int32_t gmssl_server_init_dir(const char* dir, const char* sign_key_password, const char* enc_key_password);
} // namespace rvi::comm
#endif

#endif
