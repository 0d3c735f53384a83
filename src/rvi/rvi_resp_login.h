/* The answers to CMD_STARTUP and CMD_LOGIN.
 *
 * The startup answer (command 228 accepted, 187 refused) negotiates the transport of the
 * session: TLS mode, server code page, message compression, CRC mode, body cipher and digest,
 * the key exchange that yields the port's 64-byte session key, the UKEY challenge and the
 * cancel identifier.  The login answer returns the session's settings: isolation, server mode
 * and status, the database time zone, read/write separation with the standby's address, the
 * five session date formats (installed through rvi_set_dtfmt_str), the effective user and, at
 * protocol level 9 and above, the ROWID layout.  Both parsers write into the server session
 * the exchange targeted (the buffer's target: 1 the standby, otherwise the primary), its port
 * and the connection, and record their failures on the connection (row -1, column -1).
 *
 * Nothing from the wire is trusted: the message ends at 64 plus the header's body length,
 * which must not pass the bytes received; every length is checked against its limit and
 * against the bytes left.  A field that starts inside the message and ends outside it is
 * RVI_ERR_COMM_MESSAGE ("Invalid comm message"), also among the optional fields at the end of
 * both answers, which are read only while the message has bytes left.  Values with a closed
 * set (compression mode and algorithm, CRC mode, cipher and digest ids) are checked before
 * the port takes them.
 *
 * Code-page selectors differ by answer kind: the accepted answer's selector at offset 28
 * (0 GB18030, 1 UTF-8, 2 EUC-KR, other values keep the session's code page), the refused
 * answer's at offset 20 (0 no change, 1 GB18030, 2 UTF-8, 3 EUC-KR, other values keep it).
 * A failure leaves the fields already stored in place; the login walk then closes the port.
 *
 * Parsers run on the calling thread after the exchange released the channel mutex. */
#ifndef RVI_RVI_RVI_RESP_LOGIN_H
#define RVI_RVI_RVI_RESP_LOGIN_H

#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RVI_RESP_VERSION_MIN 0x07000000u /* servers below 7.0.0.0 are not spoken to */
#define RVI_RESP_ENGINE_DATA_MAX 128
#define RVI_RESP_FORMAT_MAX 75

/* The startup answer: 0, or -1 with a record on the connection (the server's code and text for
 * a refusal). */
int32_t rvi_resp_startup(rvi_con* con, const msgbuf* buf);
/* The login answer: 0 (with warning 70006 recorded when the server chose another isolation
 * level), or -1 with a record on the connection. */
int32_t rvi_resp_login(rvi_con* con, const msgbuf* buf);

/* Code page of a startup answer's selector; cur for the values that keep it. */
int32_t rvi_resp_startup_accepted_code(int32_t selector, int32_t cur);
int32_t rvi_resp_startup_refused_code(int32_t selector, int32_t cur);

#ifdef __cplusplus
}
#endif

#endif
