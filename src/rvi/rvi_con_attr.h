/* Connection attributes by identifier: the workers of rvi_set_con_attr and rvi_get_con_attr
 * (the traced calls are the calls layer's, api/con_attr.cpp).
 *
 * Most settings travel with the startup and login requests and change only before login
 * (-70024 afterwards); a few act on the session at once: the access mode (101) runs
 * "SP_SET_SESSION_READONLY(n)" on a statement of the library's own (through the statement
 * hooks), the isolation (108) sends CMD_SESS_ISO, autocommit (102) commits what is open, and
 * the client code page (12345) reaches every statement of the connection.  Such a value is
 * kept only when the server took it.  Values the login answers bring can be read only after
 * login (-70025 before); the TLS key password (12402) and the UKEY PIN (12406) are secrets
 * that cannot be read back (-70041) and whose old value is wiped when a new one is set.
 * Connection dead (1209) asks the server with a liveness request, which servers below version
 * word 0x070105C7 do not know (-70054).
 *
 * The attributes whose fields a logout or a failed login puts back to their start (those of
 * the primary's key information, the conversion record and the service settings: 101, 108,
 * 12345, 12346, 12350, 12358, 12401 to 12403, 12405, 12406, 12408, 12409, 12411, 12413 and
 * 12426) are also kept as the application set them (rvi_con.kept), and set again after that
 * reset: what the application set stays set until it sets it again.
 *
 * Results: 0, 1 with a warning record (70007 a value adjusted or not taken, 70004 a text cut),
 * -1 with an error record, -2 for a bad handle.  No lock of its own for the connection's own
 * settings: an application does not set a connection's attributes while another thread uses
 * it.  The values of the session are read, and the access mode and isolation stored on a
 * session, under the channel mutex once no server switch runs (rvi::msg::ChanHold): another
 * thread's redirect or walk rewrites them in place; whether the connection is logged in is read
 * under the session mutex (rvi_msg_logged_in). */
#ifndef RVI_RVI_RVI_CON_ATTR_H
#define RVI_RVI_RVI_CON_ATTR_H

#include "rvi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t rvi_set_con_attr_inner(rhcon con, srint4 attr, rpointer value, srint4 len);
int32_t rvi_get_con_attr_inner(rhcon con, srint4 attr, rpointer value, srint4 buf_len, srint4* len);
/* Sets again, on a connection that is not logged in, every kept attribute the application set;
 * records the setting leaves are dropped (the caller's records stay). */
void rvi_con_attr_set_kept(struct rvi_con* con);

#ifdef __cplusplus
}
#endif

#endif
