// Fuzzed datagrams judged by a reliable-UDP sender in windowed mode,
// without a socket: the control is set up for a message of the input's
// length, then a script of the input either schedules the next block (as
// the send loop does after sending one) or hands a datagram to
// vioudp_ack_send.  The window's indices stay inside its flags, no
// datagram is read beyond its length, and the script ends with the input.
//
// Input: first sequence (u32), block count (u16, 1 to 65535), window (u8,
// 4 to 32), then steps: 0x00 schedule, else a datagram of that many bytes.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "comm/vioudp.h"

namespace {

struct Setup {
    vioudp_sys sys{};
    comm_port port{};
};

Setup& setup()
{
    static Setup s;
    static bool done = false;
    if (!done) {
        done = true;
        vioudp_init_sys(&s.sys, 1);
        comm_port_init2(&s.port, VIO_TYPE_UDP, 0);
        vioudp_udp_create(nullptr, &s.port.vio, &s.sys, 0, 2, 15, 8);
    }
    return s;
}

uint32_t rd32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    Setup& s = setup();
    vioudp_conn* c = static_cast<vioudp_conn*>(s.port.vio.udp);
    const uint32_t first = rd32(data) % (VIOUDP_SEQ_LIMIT - 70000);
    uint32_t blocks = (uint32_t)data[4] | (uint32_t)data[5] << 8;
    if (blocks == 0)
        blocks = 1;
    c->btu_count = (uint8_t)(4 + data[6] % 29);
    c->seq = first;
    c->saved_len = 0;
    rtt_init(&c->rtt);

    vioudp_win win;
    vioudp_send_ctl ctl;
    vioudp_send_init(&win, &s.port, first, &ctl);
    ctl.end = first + blocks;
    if (blocks == 1) {
        ctl.state = VIOUDP_SEND_WAIT;
        ctl.last_block = 1;
    }
    size_t at = 7;
    while (at < size && !ctl.done) {
        uint8_t step = data[at++];
        if (step == 0) {
            vioudp_adjust_send_mode(&ctl, c);
        } else {
            size_t n = step;
            if (n > size - at)
                n = size - at;
            /* a datagram in a block of its own size: any read past it is an overread */
            std::vector<uint8_t> gram(data + at, data + at + n);
            at += n;
            int32_t r = vioudp_ack_send(&ctl, gram.data(), (int32_t)gram.size());
            if (r == VIOUDP_ACK_PROGRESS)
                vioudp_adjust_send_mode(&ctl, c);
            if (r == VIOUDP_ACK_DONE)
                ctl.done = 1;
        }
        if (win.start > win.last || win.last >= VIOUDP_WIN_SLOTS || win.base < first || win.base > ctl.end ||
            ctl.current > ctl.end)
            abort();
    }
    return 0;
}
