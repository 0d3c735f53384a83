/* The peer's reliable-UDP side: the listening half that the library's transport talks to, and a
 * port per connection run by the library's own reliable-UDP code with the server's flag.
 *
 * A client sends its 64-byte connect request to the service socket (peer_udp_listen); the peer
 * answers it from a new socket of its own, connected to the client (peer_udp_accept), and from then
 * on every frame of the session travels over that socket through the frame layer, exactly as over
 * TCP.  The agreed transfer mode, idle limit and window are the client's proposal, which the request
 * parser has checked.  Test tooling, not a part of the library. */
#ifndef RVI_PEER_PEER_UDP_H
#define RVI_PEER_PEER_UDP_H

#include "comm/vioudp.h"

#include <stdint.h>

#include <atomic>
#include <string>

namespace rvi::peer {

/* What a connection agreed on at set-up. */
struct peer_udp_link {
    uint8_t mode = 0;
    uint8_t max_idle = 0;
    uint8_t win = 0;
};

/* The service socket on 127.0.0.1 (port 0: a free one, reported in *bound); -1 with *err. */
int peer_udp_listen(uint16_t port, uint16_t* bound, std::string* err);

/* Takes one datagram from the service socket.  A valid connect request gets its answer from a new
 * socket connected to the sender: that socket, with the agreed settings in *link.  Anything else is
 * dropped: -1. */
int peer_udp_accept(int lfd, peer_udp_link* link);

/* Makes port the server end of the connection on its own copy of fd (the port closes the copy; fd
 * stays with the caller, whose shutdown of it wakes the port's waits).  sys is the instance's
 * process record, whose detect thread starts with its first connection.  false without memory. */
bool peer_udp_port_init(comm_port* port, int fd, const peer_udp_link& link, vioudp_sys* sys);

/* Waits, in ticks of tick_ms, until the next request begins on the port or its connection ends:
 * probes of the client are answered on the way, other stray datagrams dropped.  true when a DATA
 * block is there (its message header copied into hdr when it is the request's first block, else hdr
 * zeroed); false at DISCONN, a socket failure, the stop flag or idle_ms without a request. */
bool peer_udp_wait(comm_port* port, const std::atomic<bool>& stop, int tick_ms, uint32_t idle_ms,
                   uint8_t* hdr);

/* Ends the port's connection: DISCONN to the client and the port's socket closed. */
void peer_udp_close(comm_port* port);

} // namespace rvi::peer

#endif
