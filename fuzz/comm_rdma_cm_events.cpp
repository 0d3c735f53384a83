// Fuzzed connection-manager events into the connection-manager thread: any sequence of
// events (known numbers, unknown ones and negative ones, any status) for a few connecting
// identifiers, with identifiers released between events while the thread works on them.
// Nothing may crash, every event must be processed (no hang) and every identifier, queue
// pair, queue and region must be gone afterwards (no leak).
//
// Runs over the stand-in libraries of the tests (tests/comm/rdma_standin/), which the build
// makes with this program; without them every input is ignored.
//
// Speed: each input's wait for the thread to take every event sleeps on the stand-in's
// acknowledgements rather than polling its counters, and the connections' receive rings come
// from the helper's reused blocks instead of a fresh sanitizer mapping each.
//
// Input: records of 3 bytes: u8 op (low 2 bits: 0-1 queue an event, 2 resolve the address
// of 127.0.0.1, where nobody listens, 3 release the identifier; bits 2-3: which of the 3
// identifiers, modulo 3), i8 event number, i8 status.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "comm/comm_rdma.h"
#include "comm/comm_rdma_cm.h"
#include "rdma_standin_fuzz.h"

namespace {

constexpr size_t kRecord = 3;
constexpr size_t kMaxRecords = 64;
constexpr int kIds = 3;

struct Standin {
    bool ok = false;
    void (*push)(comm_cm_id*, int32_t, int32_t) = nullptr;
    long (*count)(const char*) = nullptr;
    int (*wait_drained)(int) = nullptr;
};

Standin& standin()
{
    static Standin s;
    static bool tried = false;
    if (tried)
        return s;
    tried = true;
    if (!rdma_standin_fuzz_load() || comm_rdma_build_conn_mgr(0) != 1)
        return s;
    rdma_fuzz_rings_install();
    // stops the thread before the stand-in's own state is torn down at exit
    atexit([] { comm_rdma_destroy(nullptr); });
    void* h = g_rdma_funs.verbs_handle;
    s.push = reinterpret_cast<decltype(s.push)>(dlsym(h, "standin_cm_push"));
    s.count = reinterpret_cast<decltype(s.count)>(dlsym(h, "standin_count"));
    s.wait_drained = reinterpret_cast<decltype(s.wait_drained)>(dlsym(h, "standin_cm_wait_drained"));
    s.ok = s.push != nullptr && s.count != nullptr && s.wait_drained != nullptr;
    return s;
}

// Live stand-in objects of the connections.
long live(const Standin& s)
{
    return s.count("id_live") + s.count("qp_live") + s.count("cq_live") + s.count("chan_live") +
           s.count("mr_live");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Standin& s = standin();
    if (!s.ok)
        return 0;
    const long before = live(s);
    comm_cm_id* ids[kIds] = {};
    comm_rdma_conn_res* res[kIds] = {};
    for (int i = 0; i < kIds; ++i) {
        /* made as the connect makes them: on the thread's channel, resources attached */
        if (g_rdma_funs.rdma_create_id(g_rdma_ctx->cm_channel, &ids[i], nullptr, COMM_RDMA_PS_TCP) != 0)
            abort();
        res[i] = comm_rdma_alloc_conn_res(nullptr, ids[i], COMM_RDMA_KIND_CLIENT);
        if (res[i] == nullptr)
            abort();
    }
    size_t n = size / kRecord < kMaxRecords ? size / kRecord : kMaxRecords;
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* r = data + k * kRecord;
        int which = ((r[0] >> 2) & 3) % kIds;
        if (res[which] == nullptr)
            continue;
        if ((r[0] & 3) == 3) {
            /* released while the thread may be working on its events */
            comm_rdma_real_disconnect(ids[which]);
            comm_rdma_free_conn_res(nullptr, res[which]);
            res[which] = nullptr;
            continue;
        }
        if ((r[0] & 3) == 2) {
            struct sockaddr_in sin;
            memset(&sin, 0, sizeof sin);
            sin.sin_family = AF_INET;
            sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sin.sin_port = htons(7399);
            g_rdma_funs.rdma_resolve_addr(ids[which], nullptr, &sin, 100);
            continue;
        }
        s.push(ids[which], (int8_t)r[1], (int8_t)r[2]);
    }
    /* every event queued is fetched and acknowledged, or dropped with its identifier */
    if (s.wait_drained(20000) != 1)
        abort(); // the thread hangs
    for (int i = 0; i < kIds; ++i)
        if (res[i] != nullptr) {
            comm_rdma_real_disconnect(ids[i]);
            comm_rdma_free_conn_res(nullptr, res[i]);
        }
    /* events the release raised (a disconnect's own DISCONNECTED) went with the identifiers */
    if (live(s) != before)
        abort(); // something of the connections was left behind
    if (os_event2_wait_timeout(&g_rdma_ctx->cm_exit, 0) == 1)
        abort(); // no event may end the thread
    return 0;
}
