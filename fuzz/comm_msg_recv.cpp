// Random bytes as the peer's stream of a port, delivered in reads of varying
// size, into the frame layer's receive with the port's CRC mode, compression
// mode and algorithm and the encryption branch (a toy cipher) chosen by the
// first bytes.  Checks: only the documented results; on success the frame
// lies inside the block handed back and its header describes it.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "comm/comm_msg.h"
#include "cpr/cpr.h"
#include "mem/mem2_pool.h"

namespace {

const uint8_t* g_data;
size_t g_size;
size_t g_pos;
size_t g_chunk;

int64_t fuzz_recv(vio*, void* buf, uint64_t len)
{
    size_t n = g_size - g_pos;
    if (n > len)
        n = (size_t)len;
    if (n > g_chunk)
        n = g_chunk;
    if (n == 0)
        return 0; /* the end of the stream */
    memcpy(buf, g_data + g_pos, n);
    g_pos += n;
    return (int64_t)n;
}

int32_t fuzz_settimeout(vio*, int32_t, uint32_t) { return 0; }

int32_t toy_size(int32_t, uint32_t n) { return (int32_t)n; }
int32_t toy_xor(void*, int32_t, const uint8_t* key, uint32_t, const uint8_t* in, uint32_t n, uint8_t* out,
                uint32_t room)
{
    if (n > room)
        return -1;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = in[i] ^ key[0];
    return (int32_t)n;
}
int32_t toy_digest(int32_t, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t len)
{
    uint8_t s = 0;
    for (uint32_t i = 0; i < n; ++i)
        s = (uint8_t)(s + in[i]);
    memset(out, s, len);
    return (int32_t)len;
}
int32_t toy_check(int32_t, const uint8_t* in, uint32_t n, const uint8_t* dig, uint32_t len)
{
    uint8_t s = 0;
    for (uint32_t i = 0; i < n; ++i)
        s = (uint8_t)(s + in[i]);
    for (uint32_t i = 0; i < len; ++i)
        if (dig[i] != s)
            return 0;
    return 1;
}
const rvi::comm::msg_cipher_ops kToy = {toy_size, toy_xor, toy_xor, toy_digest, toy_check};

// Dumps of failed frames go to "../log" of the working directory, which a
// worktree does not have (the directory is not changed here: libFuzzer's
// corpus paths are relative).
void once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    rvi::comm::set_msg_cipher(&kToy);
}

// A length word at off (seen through the toy cipher's key byte x) between
// bound and limit is folded to at most bound.  The layer reserves what a
// length announces before it reads on, up to the 512 MiB frame limit, and
// under AddressSanitizer a block above 128 KiB costs a mapping of its own:
// milliseconds per input.  Lengths above the limit, which the layer refuses
// before reserving anything, stay as they are.
void fold(std::vector<uint8_t>& s, size_t off, uint8_t x, uint32_t bound, uint32_t limit)
{
    if (s.size() < off + 4)
        return;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint32_t)(uint8_t)(s[off + i] ^ x) << (8 * i);
    if (v <= bound || v > limit)
        return;
    v %= bound + 1;
    for (int i = 0; i < 4; ++i)
        s[off + i] = (uint8_t)((v >> (8 * i)) ^ x);
}

// A plain length may pass the frame's own length (a stream inflates), so its
// bound lies above the largest work buffer a receive keeps, which leaves the
// decompression straight into a new block reachable, and below 128 KiB.
constexpr uint32_t kPlainBound = 96 * 1024;
static_assert(kPlainBound > COMM_MSG_BUF_KEEP, "the large-frame path must stay reachable");

uint32_t rd32(const std::vector<uint8_t>& s, size_t off)
{
    return (uint32_t)s[off] | (uint32_t)s[off + 1] << 8 | (uint32_t)s[off + 2] << 16 |
           (uint32_t)s[off + 3] << 24;
}

void fold_bodies(std::vector<uint8_t>& s)
{
    size_t off = 0;
    while (s.size() >= off + MSG_HEAD_LEN) {
        uint32_t left = (uint32_t)(s.size() - off - MSG_HEAD_LEN);
        fold(s, off + MSG_HEAD_BODY_LEN_OFF, 0, left + 16, COMM_MSG_MAX_BODY);
        uint32_t body = rd32(s, off + MSG_HEAD_BODY_LEN_OFF);
        if (body > left)
            break;
        off += MSG_HEAD_LEN + body;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    once();
    if (size < 5)
        return 0;
    uint32_t cap = 64 + ((uint32_t)data[0] | (uint32_t)data[1] << 8) % 2000;
    uint8_t mode = data[2];
    g_chunk = 1 + data[3] % 97;
    uint8_t enc = data[4];
    std::vector<uint8_t> stream(data + 5, data + size);
    // Every frame's body length along the stream (one read may carry several
    // frames, and the transport grows its block for each): at most 16 bytes
    // more than the stream still holds, so that a frame cut short still
    // arrives.  The first frame's plain length when compressed.
    fold_bodies(stream);
    fold(stream, MSG_HEAD_LEN, (enc & 1) ? 0x33 : 0, kPlainBound, COMM_MSG_MAX_BODY);
    g_data = stream.data();
    g_size = stream.size();
    g_pos = 0;

    comm_port port;
    memset(&port, 0, sizeof port);
    comm_port_init(&port);
    port.vio.ops.recv = fuzz_recv;
    port.vio.ops.settimeout = fuzz_settimeout;
    port.crc_mode = mode % 3;
    port.cpr_mode = (uint16_t)((mode / 3) % 3);
    port.cpr_algo = (mode & 0x40) ? 1 : 0;
    if (enc & 1) {
        port.cipher_id = 514;
        port.digest_id = (enc & 2) ? 2304 : -1;
        port.digest_len = (enc >> 2) % 40;
        port.session_key[0] = 0x33;
    }

    std::vector<uint8_t> caller(cap);
    uint8_t* buf = caller.data();
    uint32_t len = 0;
    int32_t r = comm_msg_recv(nullptr, &port, &len, &buf, cap);
    if (r != 0 && r != -1 && r != -6007 && r != -6008 && r != -6153)
        __builtin_trap();
    if (r == 0) {
        if (len < 64 || (buf == caller.data() && len > cap))
            __builtin_trap();
        uint32_t body = (uint32_t)buf[6] | (uint32_t)buf[7] << 8 | (uint32_t)buf[8] << 16 | (uint32_t)buf[9] << 24;
        if (body + 64u != len)
            __builtin_trap();
        volatile uint8_t last = buf[len - 1]; // inside the block (ASan)
        (void)last;
    }
    if (buf != caller.data())
        mem_free(nullptr, buf);
    comm_port_deinit(nullptr, &port);
    return 0;
}
