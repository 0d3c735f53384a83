/* The peer's TLS side: the library's listening side (comm/vio_ssl_server) over the server
 * certificates of a directory, for sessions whose startup answer asks for TLS.
 *
 * The library keeps one server context per process, so every TLS instance of a process shares
 * it: the first one builds it from its directory, later ones must name the same directory, and
 * the last one to stop frees it.  After the startup answer (which travels plain) the server's
 * handshake runs on the connection; in mode 1 every later byte goes through TLS, in mode 2 the
 * handshake only authenticates both ends and the frames go on plain.  Test tooling, not a part
 * of the library. */
#ifndef RVI_PEER_PEER_TLS_H
#define RVI_PEER_PEER_TLS_H

#include "comm/comm_port.h"

#include <stdint.h>

#include <atomic>
#include <string>

namespace rvi::peer {

/* Takes a share of the process's server context, built from dir ("ca-cert.pem",
 * "server-cert.pem", "server-key.pem") when no instance holds it.  0, or -1 with *err: libssl
 * missing, a file missing or refused, or another directory in use. */
int32_t peer_tls_acquire(const std::string& dir, std::string* err);
/* Gives the share back; the last one frees the context. */
void peer_tls_release();

/* The server's handshake in mode 1 or 2 on the port's connected socket, within timeout_ms.
 * true on success (mode 1 leaves the port on the TLS row). */
bool peer_tls_accept(comm_port* port, uint8_t mode, uint32_t timeout_ms);

/* Waits for a whole frame header to be readable through the port's TLS row and copies it
 * without consuming it, watching stop every tick_ms: an idle connection waits at most idle_ms,
 * the rest of a header begun must follow within io_ms.  The port's receive time-out is io_ms
 * again on return.  true when the 64 bytes are there. */
bool peer_tls_peek_header(comm_port* port, const std::atomic<bool>& stop, uint32_t tick_ms, uint32_t idle_ms,
                          uint32_t io_ms, uint8_t* hdr);

} // namespace rvi::peer

#endif
