// What the statement rows of the by-name table (names_s06.c) need beyond the library: a protocol
// peer on loopback to log in to, and a handle record for an object descriptor made in place.
// Peers start on first use, one per kind, and stop when the program ends.

#include "crypto/cyt_lib.h"
#include "peer/peer_client.h"
#include "rvi/rvi_handle.h"
#include "stmt/obj_desc.h"

#include <memory>
#include <mutex>
#include <string>

namespace rvi_t_names_s06_peer { // own names: the test programs are unity builds

namespace {

constexpr int kKinds = 3;

struct Started {
    std::unique_ptr<peertest::Peer> peer;
    std::string address;
};

Started g_peers[kKinds];
std::mutex g_mutex;

// Kind 0: LOB columns travel as descriptors (values above 100 bytes out of the row), rows in row
// form; kind 1: the same with batch-form results; kind 2: row form with LOB prefetch off.
rvi::peer::peer_options options_of(int kind)
{
    rvi::peer::peer_options o = peertest::base_options();
    o.lob_columns = true;
    o.lob_inrow = 100;
    if (kind == 1)
        o.result_form = 2;
    if (kind == 2)
        o.msg_kib = 0;
    return o;
}

} // namespace

} // namespace rvi_t_names_s06_peer

// The address ("127.0.0.1:port") of the peer of the kind, started on first use; null when the
// login cannot work here (no libcrypto) or the peer did not start.
extern "C" const char* names_s06_server(int kind)
{
    using namespace rvi_t_names_s06_peer;
    if (kind < 0 || kind >= kKinds || cyt_lib.handle == nullptr || cyt_lib.load_error != 0)
        return nullptr;
    std::lock_guard<std::mutex> g(g_mutex);
    Started& s = g_peers[kind];
    if (s.peer == nullptr) {
        s.peer = std::make_unique<peertest::Peer>(options_of(kind));
        if (!s.peer->ok())
            return nullptr;
        s.address = "127.0.0.1:" + std::to_string(s.peer->port());
    }
    return s.address.c_str();
}

// A handle record for an object descriptor, as the library's describe calls take one (given back
// by rvi_deinit_obj_desc).
extern "C" void* names_s06_objdesc_record(void)
{
    return rvi_hndl_rec_alloc(RVSQL_HANDLE_OBJDESC, sizeof(obj_desc));
}
