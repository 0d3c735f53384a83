// Loads the stand-in verbs and connection-manager libraries of the tests
// (tests/comm/rdma_standin/), built with the fuzz targets, as the RDMA transport's
// libraries for the fuzz targets of that transport; and hands the connections of those
// targets reused receive-ring blocks.
#ifndef RVI_FUZZ_RDMA_STANDIN_FUZZ_H
#define RVI_FUZZ_RDMA_STANDIN_FUZZ_H

#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sanitizer/asan_interface.h>

#include <string>

#include "comm/comm_rdma.h"

// True when the stand-ins are there, the context made and the libraries loaded.  The build
// makes the stand-ins with the fuzz targets (fuzz/CMakeLists.txt) in a ZV_HOME of the build
// tree, so nothing is compiled and no scratch directory made while the target runs.
inline bool rdma_standin_fuzz_load()
{
    std::string bin = std::string(RVI_FUZZ_STANDIN_HOME) + "/bin/";
    if (access((bin + "libibverbs.so").c_str(), R_OK) != 0 || access((bin + "librdmacm.so").c_str(), R_OK) != 0)
        return false;
    setenv("ZV_HOME", RVI_FUZZ_STANDIN_HOME, 1);
    return comm_rdma_init(nullptr) == 1 && comm_rdma_load_libs() == 1;
}

// Receive rings for the connections of a fuzz input.  Each connection's ring (16 slots of
// 29,696 bytes for a client) would be a fresh sanitizer mapping, mapped and unmapped once per
// input, which cost more than the rest of an input.  A few blocks serve every input instead:
// each cleared when handed out, so nothing of an earlier input is seen, and poisoned while no
// connection holds it, so a use after release or beyond the ring is still caught.
struct RdmaFuzzRingBlock {
    uint8_t* block;
    size_t cap;
    bool busy;
};
constexpr int kRdmaFuzzRingBlocks = 4;
inline RdmaFuzzRingBlock g_rdma_fuzz_rings[kRdmaFuzzRingBlocks];
inline pthread_mutex_t g_rdma_fuzz_rings_mutex = PTHREAD_MUTEX_INITIALIZER;

// A free block of at least len bytes; null (out of memory for the connection) when all are held.
inline void* rdma_fuzz_ring_alloc(size_t len)
{
    pthread_mutex_lock(&g_rdma_fuzz_rings_mutex);
    void* out = nullptr;
    for (RdmaFuzzRingBlock& b : g_rdma_fuzz_rings) {
        if (b.busy)
            continue;
        if (len > b.cap) {
            ASAN_UNPOISON_MEMORY_REGION(b.block, b.cap);
            free(b.block);
            b.block = static_cast<uint8_t*>(malloc(len));
            b.cap = b.block != nullptr ? len : 0;
            if (b.block == nullptr)
                break;
        }
        ASAN_UNPOISON_MEMORY_REGION(b.block, len);
        memset(b.block, 0, len);
        b.busy = true;
        out = b.block;
        break;
    }
    pthread_mutex_unlock(&g_rdma_fuzz_rings_mutex);
    return out;
}

inline void rdma_fuzz_ring_free(void* p)
{
    pthread_mutex_lock(&g_rdma_fuzz_rings_mutex);
    RdmaFuzzRingBlock* found = nullptr;
    for (RdmaFuzzRingBlock& b : g_rdma_fuzz_rings)
        if (b.block == p && b.busy)
            found = &b;
    if (found == nullptr)
        abort(); // released twice, or a block never handed out
    ASAN_POISON_MEMORY_REGION(found->block, found->cap);
    found->busy = false;
    pthread_mutex_unlock(&g_rdma_fuzz_rings_mutex);
}

// Puts the blocks above in place of the heap for the transport's receive rings.
inline void rdma_fuzz_rings_install()
{
    rvi::comm::rdma_set_ring_alloc_for_test(rdma_fuzz_ring_alloc, rdma_fuzz_ring_free);
}

#endif
