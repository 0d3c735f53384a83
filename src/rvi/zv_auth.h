/* Kerberos login tokens through GSS-API.
 *
 * The GSS-API library ("libgssapi_krb5.so", or the run-time package's "libgssapi_krb5.so.2")
 * is opened at start-up (zv_auth_init) with the run-time loader; when it or one of its eleven
 * entry points is missing, Kerberos logins fail with -70073 and nothing else is affected.
 *
 * A user written "///..." logs in with an initial context token for the service principal
 * "zvserver@<canonical host>" (host-based service name).  The canonical host comes from the
 * resolver (an IPv4 address is first resolved backwards to its name), so it is only as
 * trustworthy as DNS; the token asks for no mutual authentication and no flags.  The login user
 * becomes "///" and the primary name of the caller's credential.  A server must take the
 * identity from the accepted token (auth_gen_server_auth_info gives it), never from the
 * claimed user name.
 *
 * A token can be replayed, within the clock skew, to a server that keeps no replay cache: the
 * record's copy is wiped when the record is freed, and the library's own output buffer before
 * it goes back to the library.
 *
 * The library record is filled once at start-up and only read afterwards; a token record
 * belongs to one login attempt on one thread. */
#ifndef RVI_RVI_ZV_AUTH_H
#define RVI_RVI_ZV_AUTH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZV_AUTH_KERBEROS 2
#define ZV_AUTH_HOST_MAX 256
#define ZV_AUTH_PRINCIPAL_MAX (ZV_AUTH_HOST_MAX + 9) /* "zvserver@" and the host */
#define ZV_AUTH_NAME_MAX 256                          /* an accepted principal's text */

typedef uint32_t zv_gss_uint;
typedef struct zv_gss_buffer {
    size_t length;
    void* value;
} zv_gss_buffer;
typedef struct zv_gss_oid {
    zv_gss_uint length;
    void* elements;
} zv_gss_oid;

typedef struct zv_krb_lib {
    void* handle;
    zv_gss_oid** gss_nt_service_name; /* the address of the library's name-type variable */
    zv_gss_uint (*gss_import_name)(zv_gss_uint*, zv_gss_buffer*, zv_gss_oid*, void**);
    zv_gss_uint (*gss_display_name)(zv_gss_uint*, void*, zv_gss_buffer*, zv_gss_oid**);
    zv_gss_uint (*gss_release_name)(zv_gss_uint*, void**);
    zv_gss_uint (*gss_acquire_cred)(zv_gss_uint*, void*, zv_gss_uint, void*, int, void**, void**, zv_gss_uint*);
    zv_gss_uint (*gss_accept_sec_context)(zv_gss_uint*, void**, void*, zv_gss_buffer*, void*, void**, zv_gss_oid**,
                                          zv_gss_buffer*, zv_gss_uint*, zv_gss_uint*, void**);
    zv_gss_uint (*gss_release_cred)(zv_gss_uint*, void**);
    zv_gss_uint (*gss_delete_sec_context)(zv_gss_uint*, void**, zv_gss_buffer*);
    zv_gss_uint (*gss_release_buffer)(zv_gss_uint*, zv_gss_buffer*);
    zv_gss_uint (*gss_init_sec_context)(zv_gss_uint*, void*, void**, void*, zv_gss_oid*, zv_gss_uint, zv_gss_uint,
                                        void*, zv_gss_buffer*, zv_gss_oid**, zv_gss_buffer*, zv_gss_uint*,
                                        zv_gss_uint*);
    zv_gss_uint (*gss_inquire_cred)(zv_gss_uint*, void*, void**, zv_gss_uint*, int*, void**);
} zv_krb_lib;

/* One login attempt's token (client side) or one accepted token (server side). */
typedef struct zv_auth_info {
    uint32_t token_len;
    uint8_t* token;
    void* ctx;
    void* cred;
    uint8_t cred_held;
    uint8_t ctx_held;
    char src_name[ZV_AUTH_NAME_MAX + 1]; /* server side: the accepted client's principal */
} zv_auth_info;

extern zv_krb_lib* g_krb_lib;

/* 1 when the library and all its entry points were found, else 0 (Kerberos disabled). */
int32_t zv_auth_init(void);
void zv_auth_destroy(void);
/* mode 2: the client token for the server host, or null. */
zv_auth_info* auth_gen_client_auth_info(int32_t mode, const char* host);
/* 1 with the default credential's primary name (at most n characters) in out (n + 1 bytes). */
int32_t auth_get_cred_user_name(zv_auth_info* info, uint32_t n, char* out);
/* Frees the record, its token bytes wiped first. */
void auth_info_free(zv_auth_info* info);
/* Accepts the client token that input carries (its token_len bytes at token: a record of
 * auth_gen_client_auth_info, or one a server filled from the wire) against the local keytab
 * with the credential of "zvserver@<the local host's canonical name>"; a new record holding
 * the client's principal in src_name, or null. */
zv_auth_info* auth_gen_server_auth_info(int32_t mode, const zv_auth_info* input);
/* 1 with "zvserver@<canonical host>" in out (ZV_AUTH_PRINCIPAL_MAX + 1 bytes), else 0. */
int32_t auth_get_service_name(const char* host, char* out);
/* The primary name of a principal text: up to its first '/' or '@' (empty when it starts with
 * one); 1 when it fits n characters, else 0. */
int32_t auth_principal_primary(const char* principal, uint32_t n, char* out);

#ifdef __cplusplus
}
#endif

#endif
