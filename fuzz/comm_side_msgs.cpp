// Random bytes as a registry message (validity check) and as the stream of
// a call-message pipe (the pipe receive).  Checks that the validity check
// reads only the bytes it is given and that the pipe receive hands back
// either the caller's buffer or a block of exactly the announced message,
// holding the bytes written.
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "comm/cmsg.h"
#include "mem/mem2_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 60000) // a pipe holds 64 KiB: the writes below never block
        return 0;
    std::vector<uint8_t> msg(data, data + size);
    int32_t v = dcrs_msg_is_valid(msg.data(), (uint32_t)msg.size());
    if (v != 0 && v != 1)
        abort();

    // An announced length far beyond the bytes given only costs a large
    // allocation per run; the refusal of oversized lengths is still reached.
    if (size >= CMSG_HEAD_LEN) {
        uint64_t total = (uint64_t)CMSG_HEAD_LEN + cmsg_get_data_len(data);
        if (total > size + 65536 && total <= CMSG_MSG_MAX)
            return 0;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    if (size > 0 && write(fds[1], data, size) != (ssize_t)size)
        abort();
    close(fds[1]);
    os_pipe p;
    memset(&p, 0, sizeof p);
    p.rd_fd = fds[0];
    p.wr_fd = -1;
    std::vector<uint8_t> caller(CMSG_BUF_MIN);
    uint8_t* buf = caller.data();
    uint32_t cap = CMSG_BUF_MIN;
    int32_t r = cmsg_recv_buf(nullptr, &p, &buf, &cap, 10);
    if (r == 1) {
        uint64_t total = (uint64_t)CMSG_HEAD_LEN + cmsg_get_data_len(buf);
        if (total > size)
            abort(); // reported whole with bytes never written
        if (memcmp(buf, data, (size_t)total) != 0)
            abort();
    }
    if (buf != caller.data()) {
        if (cap <= CMSG_BUF_MIN)
            abort();
        mem_free(nullptr, buf);
    }
    close(fds[0]);
    return 0;
}
