// Fuzzed contents of a local IPC channel's segment, as a peer process could leave them, into
// the frame layer's receive on an IPC port (the transport's length checks, the copy into the
// caller's area or a grown block, the check byte; compression mode 2 decompresses on IPC as
// well).  The channel is a private segment and semaphore of this process; the segment is
// marked for removal as soon as it is attached, the semaphore at exit.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <vector>

#include "comm/comm_ipc.h"
#include "comm/comm_msg.h"
#include "cpr/cpr.h"
#include "mem/mem2_pool.h"

namespace {

// The segment, and the size the port is told, stay below 128 KiB: the transport
// takes the length a frame announces up to the segment's size and grows a
// block for it, and under AddressSanitizer a block above 128 KiB costs a
// mapping of its own (milliseconds per input).  Frames longer than the caller's
// area and lengths beyond the segment are reached all the same.
constexpr uint32_t kSegSize = 96 * 1024;
static_assert(kSegSize <= IPC_CHANNEL_SIZE, "a segment no larger than a real channel");
// The plain length of a compressed frame likewise, above the largest work
// buffer a receive keeps so that decompressing into a new block stays reachable.
constexpr uint32_t kPlainBound = 96 * 1024;
static_assert(kPlainBound > COMM_MSG_BUF_KEEP, "the large-frame path must stay reachable");

int g_sem = -1;
void* g_seg = nullptr;

void drop_sem()
{
    if (g_sem >= 0)
        semctl(g_sem, 0, IPC_RMID);
}

bool once()
{
    static bool ok = false;
    static bool done = false;
    if (done)
        return ok;
    done = true;
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    int shm = shmget(IPC_PRIVATE, kSegSize, IPC_CREAT | 0600);
    if (shm < 0)
        return false;
    g_seg = shmat(shm, nullptr, 0);
    shmctl(shm, IPC_RMID, nullptr);
    if (g_seg == reinterpret_cast<void*>(-1))
        return false;
    g_sem = semget(IPC_PRIVATE, 1, IPC_CREAT | 0600);
    if (g_sem < 0)
        return false;
    atexit(drop_sem);
    ok = true;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!once() || size < 3)
        return 0;
    uint32_t cap = 64 + ((uint32_t)data[0] | (uint32_t)data[1] << 8) % 4000;
    uint8_t mode = data[2];
    size_t n = size - 3 < kSegSize ? size - 3 : kSegSize;
    memset(g_seg, 0, 64);
    memcpy(g_seg, data + 3, n);
    auto* seg = static_cast<uint8_t*>(g_seg);
    if (n >= MSG_HEAD_LEN + 4) { /* a plain length between the bound and the frame limit is folded */
        uint32_t plain =
            (uint32_t)seg[64] | (uint32_t)seg[65] << 8 | (uint32_t)seg[66] << 16 | (uint32_t)seg[67] << 24;
        if (plain > kPlainBound && plain <= COMM_MSG_MAX_BODY) {
            plain %= kPlainBound + 1;
            for (int i = 0; i < 4; ++i)
                seg[64 + i] = (uint8_t)(plain >> (8 * i));
        }
    }

    comm_port port;
    memset(&port, 0, sizeof port);
    comm_port_init_low(&port, VIO_TYPE_IPC);
    port.ipc.kind = 'C';
    port.ipc.addr = g_seg;
    port.ipc.shm_size = kSegSize;
    port.ipc.rsem = {0, g_sem};
    port.ipc.wsem = {0, g_sem};
    port.ipc.peer_pid = getpid();
    port.crc_mode = mode % 3; /* ignored on IPC: check byte always */
    port.cpr_mode = (uint16_t)((mode / 3) % 3);
    port.cpr_algo = (mode & 0x40) ? 1 : 0;
    if (ipc_sema_v(&port.ipc.rsem) != 1)
        __builtin_trap();

    std::vector<uint8_t> caller(cap);
    uint8_t* buf = caller.data();
    uint32_t len = 0;
    int32_t r = comm_msg_recv(nullptr, &port, &len, &buf, cap);
    if (r != 0 && r != -1 && r != -6007 && r != -6008)
        __builtin_trap();
    if (r == 0) {
        if (len < 64 || (buf == caller.data() && len > cap))
            __builtin_trap();
        uint32_t body =
            (uint32_t)buf[6] | (uint32_t)buf[7] << 8 | (uint32_t)buf[8] << 16 | (uint32_t)buf[9] << 24;
        if (body + 64u != len)
            __builtin_trap();
        volatile uint8_t last = buf[len - 1]; /* inside the block (ASan) */
        (void)last;
    }
    if (buf != caller.data())
        mem_free(nullptr, buf);
    /* the semaphore is down again whatever happened: the next input does not see this one */
    if (semctl(g_sem, 0, GETVAL) != 0)
        __builtin_trap();
    port.ipc.addr = nullptr; /* kept for the next input */
    comm_port_deinit(nullptr, &port);
    return 0;
}
