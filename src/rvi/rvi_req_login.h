/* The first requests of a session: CMD_STARTUP, which opens the negotiation on a fresh port,
 * CMD_LOGIN, which carries the credentials, and CMD_PWD_CHG, the password change that may
 * follow.  The login walk builds them in that order for the primary session (standby 0) or
 * the standby session of read/write separation (standby 1); the answers are read by
 * rvi/rvi_resp_login.h.
 *
 * The startup request offers the key exchange: with an external key-exchange engine named
 * (SHAKE_CRYPTO, attribute 12426) the engine's public part, else with LOGIN_ENCRYPT 1 the
 * port's own Diffie-Hellman public key (64 bytes, big-endian; the private key waits in the
 * port's session-key area until the answer arrives).  When the answer completes the
 * built-in exchange without a body cipher, the port's login_enc flag is set and the login
 * request encrypts user and password with DES in CFB mode (cipher 132) under the first 8
 * bytes of the agreed key and the default IV of crypto/cyt_defaults.h, or, with a login
 * certificate configured, with the certificate's RSA public key.  Credentials are
 * encrypted without a terminator.
 *
 * A password never leaves in the clear when the connection asked for protection
 * (LOGIN_ENCRYPT 1, a login certificate, or a TLS directory) and the startup answer gave
 * none (no key exchange for the credentials, no body cipher under an agreed key, no TLS or
 * TLCP session; TLS mode 2 authenticates the two sides and then goes on in the clear):
 * the login request is refused with RVI_ERR_CREATE_ENCRYPT_DATA before anything is sent.
 * With LOGIN_ENCRYPT 0 and none of the others, the password goes plain as configured.
 *
 * Every builder resets the buffer, fills the header, appends the body and sets the body
 * length last.  A failure records one diagnostic on the connection (row -1, column -1, the
 * code's own text) and returns -1; the buffer is then half built and must not be sent.
 * Work copies of credentials are wiped before the builder returns.  The UKEY handles that a
 * startup request obtains (attributes 12405, 12406) stay on the connection for the login
 * request and its answer; the login walk ends them. */
#ifndef RVI_RVI_RVI_REQ_LOGIN_H
#define RVI_RVI_RVI_REQ_LOGIN_H

#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/zv_auth.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_REQ_CRED_WORK 513       /* a converted credential and its terminator */
#define RVI_REQ_CRED_CIPHER_MAX 256 /* the DES cipher text of one credential */
#define RVI_REQ_RSA_OUT_MAX 512     /* the RSA output of one credential: keys up to 4,096 bits */
#define RVI_REQ_RSA_OUT_LOGIN 256   /* the output block of a 2048-bit login certificate key */
#define RVI_REQ_UKEY_DATA_MAX 4096

/* CMD_STARTUP for the primary (standby 0) or the standby session: 0, or -1 with a record. */
int32_t rvi_req_startup(rvi_con* con, msgbuf* buf, uint8_t standby);
/* CMD_LOGIN; the token record (the Kerberos token of the walk, or null) is sent only for a
 * user written "///..." longer than two bytes.  0, or -1 with a record. */
int32_t rvi_req_login(rvi_con* con, msgbuf* buf, const zv_auth_info* token, uint8_t standby);
/* Encrypts len bytes of text with the RSA public key (PEM, SubjectPublicKeyInfo) of the
 * connection's login certificate, PKCS #1 v1.5 padding: the output is as long as the key's
 * modulus.  out holds *out_len bytes on entry and the output length on return.  0, or -1
 * with RVI_ERR_ENCRYPT on the connection (no file, no key, a key whose output would not fit
 * out, an input too long for the key, a failed encryption). */
int32_t rvi_enc_with_login_cert_n(rvi_con* con, const uint8_t* text, uint32_t len, uint8_t* out,
                                  uint32_t* out_len);
/* The same for a terminated text (its bytes without the terminator) into out, which holds
 * RVI_REQ_RSA_OUT_LOGIN (256) bytes, the output block of a 2048-bit key; *out_len gets the
 * output length (256).  A larger key's output does not fit: -1 with the record. */
int32_t rvi_enc_with_login_cert(rvi_con* con, const char* text, uint8_t* out, uint32_t* out_len);
/* CMD_PWD_CHG: i32 length and the new password bytes as the walk passes them.  0, or the
 * buffer's failure code (RVI_ERR_OUT_OF_MEMORY) for the caller to record. */
int32_t rvi_req_pwd_chg(msgbuf* buf, const uint8_t* text, uint32_t len);

/* The login certificate path in force: attribute 12415, else LOGIN_CERTIFICATE; "" none. */
const char* rvi_con_login_cert(const rvi_con* con);
/* The library's build text (version and build, connection attribute 12407), whose version
 * digits the startup request sends. */
const char* rvi_build_text(void);

#ifdef __cplusplus
}

namespace rvi::req_login {
/* Test seam: the build text whose version digits the startup request sends (null restores
 * the product's own). */
void set_build_text_for_test(const char* text);
} // namespace rvi::req_login
#endif

#endif
