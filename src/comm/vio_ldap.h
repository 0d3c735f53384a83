/* An LDAP connection for password checks against a directory, for host
 * processes: libldap is opened at run time, one process-wide connection is
 * made with StartTLS, and a user's distinguished name and password are
 * checked with a simple bind.  The table and the connection are not locked:
 * a host sets them up and uses them from one thread.  Failures answer
 * -2513 with a console text.
 *
 * Every wait of the directory's calls (making the connection and its TLS
 * handshake, the StartTLS answer, a bind's answer) is bounded by the time-out
 * (vio_ldap_set_timeout; 10 s unless set); the whole StartTLS step (the
 * connection, the request's answer and the handshake) shares one time-out,
 * and the handshake waits on a blocking socket that a watch shuts down when
 * that time is up (the client library's own handshake loop would wait, or
 * spin on a non-blocking socket, for as long as the directory says nothing).  A connection the directory
 * dropped is noticed at the check that meets it: that check is asked again
 * once on a new connection; one whose answer timed out is given up, and the
 * next check makes a new one.  libldap is opened once and stays loaded after
 * vio_ldap_destroy, which frees the table and the connection: unloading it
 * would orphan what it set up for the process. */
#ifndef RVI_COMM_VIO_LDAP_H
#define RVI_COMM_VIO_LDAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VIO_LDAP_ERR (-2513)
#define VIO_LDAP_PORT 389
#define VIO_LDAP_OPT_PROTOCOL_VERSION 0x0011
#define VIO_LDAP_VERSION3 3
#define VIO_LDAP_TIMEOUT_MS 10000 /* the time-out unless the host sets another */

/* Length-prefixed value as libldap passes credentials. */
typedef struct vio_ldap_berval {
    unsigned long bv_len;
    char* bv_val;
} vio_ldap_berval;

typedef struct ldap_lib_tab {
    void* handle;
    void* (*ldap_init)(const char* host, int port);
    void* (*ldap_open)(const char* host, int port);
    int (*ldap_bind_s)(void* ld, const char* who, const char* cred, int method);
    int (*ldap_simple_bind_s)(void* ld, const char* who, const char* passwd);
    int (*ldap_sasl_bind_s)(void* ld, const char* dn, const char* mechanism, vio_ldap_berval* cred,
                            void** sctrls, void** cctrls, vio_ldap_berval** servercred);
    int (*ldap_unbind)(void* ld);
    int (*ldap_set_option)(void* ld, int option, const void* value);
    int (*ldap_start_tls_s)(void* ld, void** sctrls, void** cctrls);
    int (*ldap_connect)(void* ld);
    int (*ldap_get_option)(void* ld, int option, void* out);
} ldap_lib_tab;

extern ldap_lib_tab* g_ldap_lib;

int32_t vio_load_ldap_lib(void);
/* The time-out in ms (above 0) of the connections made from now on; 0, or -2513 for a value
 * of 0 or below (the time-out stays). */
int32_t vio_ldap_set_timeout(int32_t ms);
int32_t vio_ldap_init(const char* server);
int32_t zv_ldap_auth_ssl(const char* dn, const char* password);
void vio_ldap_destroy(void);

#ifdef __cplusplus
}

namespace rvi::comm {
/* Installs entry points in place of the loaded library (handle null: none
 * to close), as a test's stand-in directory client does; null uninstalls. */
void ldap_use_table(const ldap_lib_tab* tab);
} // namespace rvi::comm
#endif

#endif
