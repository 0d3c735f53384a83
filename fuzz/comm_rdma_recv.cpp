// Fuzzed receive completions into an RDMA port's receive ring, read back with viordma_recv
// at fuzzed sizes: whatever a completion claims (length, immediate, status), a read never
// copies beyond the receive slot or the caller's buffer.
//
// Runs over the stand-in verbs library of the tests (tests/comm/rdma_standin/), which the
// build makes with this program; without it every input is ignored.
//
// Speed: every input builds a connection, whose receive ring was a fresh sanitizer mapping
// each time, more than half of the run; the rings come from the helper's reused blocks.
//
// Input: records of 11 bytes: u32 byte count, u32 immediate (as read on the wire, big-endian),
// u8 status, u16 size of the read that follows (little-endian; 0 reads 1 byte).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "comm/comm_rdma.h"
#include "rdma_standin_fuzz.h"

namespace {

constexpr size_t kRecord = 11;
constexpr size_t kMaxRecords = 48;

struct Standin {
    bool ok = false;
    void (*inject)(comm_ibv_cq*, const comm_ibv_wc*) = nullptr;
    void (*id_bind)(comm_cm_id*, int) = nullptr;
};

Standin& standin()
{
    static Standin s;
    static bool tried = false;
    if (tried)
        return s;
    tried = true;
    if (!rdma_standin_fuzz_load())
        return s;
    // runs before the stand-in's own state is torn down at exit
    atexit([] { comm_rdma_destroy(nullptr); });
    void* h = g_rdma_funs.verbs_handle;
    s.inject = reinterpret_cast<decltype(s.inject)>(dlsym(h, "standin_inject"));
    s.id_bind = reinterpret_cast<decltype(s.id_bind)>(dlsym(h, "standin_id_bind"));
    s.ok = s.inject != nullptr && s.id_bind != nullptr;
    rdma_fuzz_rings_install();
    return s;
}

uint32_t rd32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

volatile uint8_t g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Standin& s = standin();
    if (!s.ok)
        return 0;
    comm_cm_id* id = nullptr;
    if (g_rdma_funs.rdma_create_id(nullptr, &id, nullptr, COMM_RDMA_PS_TCP) != 0)
        return 0;
    s.id_bind(id, 0);
    comm_rdma_conn_res* res = nullptr;
    if (comm_rdma_build_context(id->verbs, 0) == 1)
        res = comm_rdma_alloc_conn_res(nullptr, id, COMM_RDMA_KIND_CLIENT);
    if (res == nullptr) {
        g_rdma_funs.rdma_destroy_id(id);
        return 0;
    }
    comm_port port{};
    comm_port_init_low(&port, VIO_TYPE_RDMA);
    port.vio.sd = reinterpret_cast<intptr_t>(id);
    port.vio.rdma = res;
    if (comm_rdma_build_conn_res(res, 0) == 1) {
        size_t n = size / kRecord < kMaxRecords ? size / kRecord : kMaxRecords;
        size_t injected = 0;
        for (size_t i = 0; i < n; ++i) {
            // a device completes only the receives posted: one per free slot of the ring,
            // each slot posted again once read to its end
            for (; injected < n && injected < res->recv_taken + res->recv_count; ++injected) {
                const uint8_t* r = data + injected * kRecord;
                comm_ibv_wc wc;
                memset(&wc, 0, sizeof wc);
                wc.wr_id = injected;
                wc.byte_len = rd32(r);
                memcpy(&wc.imm_data, r + 4, 4);
                wc.status = r[8] % 4 == 0 ? COMM_IBV_WC_SUCCESS : r[8];
                wc.opcode = COMM_IBV_WC_RECV;
                wc.wc_flags = COMM_IBV_WC_WITH_IMM;
                s.inject(res->recv_cq, &wc);
            }
            // a read finds a stored block, or completions not yet stored, whose channel event
            // is pending (the queue is drained whole on each event); with neither it would
            // wait for ever
            if (res->recv_done <= res->recv_taken && injected <= res->recv_done)
                break;
            const uint8_t* r = data + i * kRecord;
            uint16_t size_field = (uint16_t)(r[9] | r[10] << 8);
            size_t want = size_field == 0 ? 1 : size_field;
            std::vector<uint8_t> buf(want); // exactly the size offered: ASan sees any overrun
            int64_t got = viordma_recv(&port.vio, buf.data(), buf.size());
            if (got > (int64_t)want)
                abort();
            if (got > 0)
                g_sink = buf[(size_t)got - 1];
            if (got < 0)
                break;
        }
    }
    comm_port_deinit(nullptr, &port);
    return 0;
}
