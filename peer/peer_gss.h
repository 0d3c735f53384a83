/* The peer's Kerberos acceptor: a client's initial context token accepted with GSS-API against
 * the keytab of the process (KRB5_KTNAME), any service key in it.  Built only where the GSS-API
 * development files were found; elsewhere every token is refused. */
#ifndef RVI_PEER_PEER_GSS_H
#define RVI_PEER_PEER_GSS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace rvi::peer {

/* True when this build can accept tokens. */
bool peer_gss_available();
/* True with the client's principal ("user1/admin@TEST.LOCAL") when the token is accepted in
 * one step. */
bool peer_gss_accept(const uint8_t* token, size_t len, std::string* principal);

} // namespace rvi::peer

#endif
