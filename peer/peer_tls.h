/* The peer's TLS and TLCP side: the library's listening sides (comm/vio_ssl_server,
 * comm/vio_gmssl) over the server certificates of a directory, for sessions whose startup
 * answer asks for TLS (modes 1 and 2) or TLCP (mode 3).
 *
 * The library keeps one server context per process for each of the two, so every instance of
 * a process in the same kind shares it: the first one builds it from its directory, later ones
 * must name the same directory, and the last one to stop frees it.  After the startup answer
 * (which travels plain) the server's handshake runs on the connection; in modes 1 and 3 every
 * later byte goes through the secured row, in mode 2 the handshake only authenticates both
 * ends and the frames go on plain.  Test tooling, not a part of the library. */
#ifndef RVI_PEER_PEER_TLS_H
#define RVI_PEER_PEER_TLS_H

#include "comm/comm_port.h"

#include <stdint.h>

#include <atomic>
#include <string>

namespace rvi::peer {

struct peer_options;

/* The mode of the startup answer that asks for TLCP (1 and 2 are the TLS modes). */
constexpr uint8_t peer_tlcp_mode = 3;

/* Takes a share of the process's server context of the options' mode, built from their
 * directory when no instance holds it: for TLS "ca-cert.pem", "server-cert.pem",
 * "server-key.pem"; for TLCP "double_certs.pem", "signkey.pem", "enckey.pem" (decrypted with
 * the options' passwords) and, when present, "cacert.pem".  0, or -1 with *err: the library
 * missing (libssl, libgmssl), a file missing or refused, or another directory in use. */
int32_t peer_tls_acquire(const peer_options& opt, std::string* err);
/* Gives the share of the mode back; the last one frees the context. */
void peer_tls_release(uint8_t mode);

/* The server's handshake in mode 1, 2 or 3 on the port's connected socket, within timeout_ms.
 * true on success (modes 1 and 3 leave the port on the secured row). */
bool peer_tls_accept(comm_port* port, uint8_t mode, uint32_t timeout_ms);

/* Waits for a whole frame header to be readable through the port's secured row (mode 1 or 3)
 * and copies it, watching stop every tick_ms: an idle connection waits at most idle_ms, the
 * rest of a header begun must follow within io_ms.  The port's receive time-out is io_ms again
 * on return.  true when the 64 bytes are there; the next receive on the port reads them
 * again. */
bool peer_tls_peek_header(comm_port* port, const std::atomic<bool>& stop, uint32_t tick_ms, uint32_t idle_ms,
                          uint32_t io_ms, uint8_t* hdr);

/* Releases what the handshake left in the port's vio (the TLS or TLCP object) without closing
 * its socket. */
void peer_tls_free(comm_port* port);

} // namespace rvi::peer

#endif
