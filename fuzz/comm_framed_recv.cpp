// Random bytes as the peer's stream of a port, delivered in reads of varying
// size through an injected receive operation, into the framed and the
// length-prefixed receive.  Checks that the result covers only bytes that
// were read, in order, inside the buffer handed back, and made of whole
// frames.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "comm/comm_port.h"
#include "comm/comm_stream.h"

namespace {

const uint8_t* g_data;
size_t g_size;
size_t g_pos;
size_t g_chunk;
size_t g_grown; // size of the last block handed out by the memory object

int64_t fuzz_recv(vio*, void* buf, uint64_t len)
{
    size_t n = g_size - g_pos;
    if (n > len)
        n = (size_t)len;
    if (n > g_chunk)
        n = g_chunk;
    memcpy(buf, g_data + g_pos, n);
    g_pos += n;
    return (int64_t)n; // 0 at the end: the peer closed
}

int32_t fuzz_settimeout(vio*, int32_t, uint32_t)
{
    return 0;
}

void* fuzz_alloc(void*, void*, uint32_t len, const char*, int32_t)
{
    if (len > (1u << 20))
        return nullptr; // keeps huge announced lengths cheap
    g_grown = len;
    return malloc(len);
}

void fuzz_free(void*, void*, void* p)
{
    free(p);
}

uint32_t rd32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t cap_sel = (uint32_t)data[0] | (uint32_t)data[1] << 8;
    uint8_t mode = data[2];
    g_chunk = 1 + data[3] % 97;
    g_data = data + 4;
    g_size = size - 4;
    g_pos = 0;
    g_grown = 0;

    comm_port port;
    memset(&port, 0, sizeof port);
    comm_port_init(&port);
    port.vio.ops.recv = fuzz_recv;
    port.vio.ops.settimeout = fuzz_settimeout;
    port.recv_timeout = (mode & 0x40) ? 100 : 0;
    rt_memobj mo;
    memset(&mo, 0, sizeof mo);
    mo.alloc = fuzz_alloc;
    mo.free = fuzz_free;

    bool ecs = mode & 1;
    uint32_t cap = ecs ? 4 + cap_sel % 200 : 64 + cap_sel % 400;
    std::vector<uint8_t> caller(cap);
    uint8_t* buf = caller.data();
    uint32_t len = 0;
    int32_t ok = ecs ? comm_inet_msg_recv_for_ecs(nullptr, &mo, &port, 8, &len, &buf, cap)
                     : comm_inet_msg_recv(nullptr, &mo, &port, &len, &buf, cap, COMM_MSG_LEN_OFFSET,
                                          COMM_MSG_HEAD_LEN);
    size_t room = buf == caller.data() ? cap : g_grown;
    if (ok) {
        if (len > room || len > g_pos || memcmp(buf, g_data, len) != 0)
            __builtin_trap();
        if (!ecs) { // whole frames, each within the limit
            size_t off = 0;
            while (off < len) {
                if (len - off < COMM_MSG_HEAD_LEN)
                    __builtin_trap();
                uint64_t f = COMM_MSG_HEAD_LEN + (uint64_t)rd32(buf + off + COMM_MSG_LEN_OFFSET);
                if (f > COMM_FRAME_MAX || off + f > len)
                    __builtin_trap();
                off += (size_t)f;
            }
        }
    } else if (buf != caller.data()) {
        __builtin_trap(); // a failed receive hands back the caller's buffer
    }
    if (buf != caller.data())
        free(buf);
    return 0;
}
