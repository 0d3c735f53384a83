// The frames of an IPC stand-in's channel (ipc_listener.h) answered as the protocol peer's
// session answers them: a login (with the key exchange, or plain, as a local transport may) and
// SQL on an in-memory database of the serving process.  For test programs that link the peer.
#ifndef RVI_TESTS_COMM_IPC_PEER_SERVE_H
#define RVI_TESTS_COMM_IPC_PEER_SERVE_H

#include "comm/ipc_listener.h"
#include "crypto/cyt_lib.h"
#include "peer/peer_session.h"

#include <string>
#include <vector>

namespace ipctest {

// The user the served sessions know.
constexpr const char* kUser = "SYSDBA";
constexpr const char* kPassword = "pass word 9";

// cipher: the body cipher the startup answer names (-1 none).
[[noreturn]] inline void serve_peer_with(comm_port* srv, const Behaviour& b, Report* rep, int32_t cipher)
{
    namespace p = rvi::peer;
    if (cyt_sys_init(nullptr) != 0)
        _exit(5);
    p::peer_options o;
    o.users.push_back({kUser, kPassword});
    o.cipher_id = cipher;
    const std::string db = "file:/rvi_ipc_standin_" + std::to_string(getpid()) + "?vfs=memdb";
    p::peer_session s;
    // A local transport, as the Unix socket is: a plain login is accepted, so that a client that
    // sent one would show.
    p::peer_session_init(&s, &o, db, true, p::peer_transport::unix_socket, false);
    std::vector<uint8_t> area(32768);
    p::wire_buf ans;
    for (int n = 1;; ++n) {
        uint8_t* buf = area.data();
        uint32_t got = 0;
        if (comm_msg_recv(nullptr, srv, &got, &buf, (uint32_t)area.size()) != 0)
            _exit(0);
        rep->frames.fetch_add(1);
        if (holds(buf, got, b.secret))
            rep->secret_seen.fetch_add(1);
        maybe_silent(b, rep, n, buf, got);
        p::peer_action act = p::peer_session_handle(&s, buf, got, &ans);
        if (buf != area.data())
            mem_free(nullptr, buf);
        s.port.pending = false; // no compression, cipher or trailer on this transport
        if (act == p::act_close)
            _exit(0);
        const uint32_t len = (uint32_t)ans.size();
        ans.resize(len + COMM_MSG_TRAILER_LEN);
        if (comm_msg_send(nullptr, srv, ans.data(), len) != 0 || act == p::act_send_close)
            _exit(0);
    }
}

[[noreturn]] inline void serve_peer(comm_port* srv, const Behaviour& b, Report* rep)
{
    serve_peer_with(srv, b, rep, -1);
}

// The startup answer names a body cipher (514), which no frame of this transport applies.
[[noreturn]] inline void serve_peer_ciphered(comm_port* srv, const Behaviour& b, Report* rep)
{
    serve_peer_with(srv, b, rep, 514);
}

// A listener whose channels answer as the peer.
inline Behaviour peer_behaviour(FrameServer serve = serve_peer)
{
    Behaviour b;
    b.serve = serve;
    return b;
}

} // namespace ipctest

#endif
