/*
 * Opens a terminal device in non-blocking mode and moves bytes through it, sleeping in poll
 * whenever the device has no data or no room. The caller keeps the descriptor between calls: init
 * fills it in, send and receive only read it, and close sets it to -1 so that a second close does
 * nothing.
 */
#include "comm/comm_serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "util/poll_wait.h"

namespace {

constexpr int k_send_wait_ms = 1000; /* for room in the output queue */

/* Blocks until the descriptor is ready instead of spinning on EAGAIN. */
bool wait_ready(int fd, short events, int ms)
{
    return zv_poll_fd_until(fd, events, ms < 0 ? ZV_NO_DEADLINE : zv_deadline_in(ms), nullptr) > 0;
}

} // namespace

extern "C" {

int32_t comm_serial_port_init(const char* device, int32_t* fd)
{
    if (device == nullptr || fd == nullptr)
        return 0;
    int d = open(device, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (d < 0) {
        *fd = -1;
        return 0;
    }
    struct termios t;
    // A device that gives no terminal attributes is left as it is, and the open still succeeds.
    if (tcgetattr(d, &t) == 0) {
        t.c_iflag &=
            ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
        t.c_oflag &= ~(tcflag_t)OPOST;
        t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB | CSTOPB);
        t.c_cflag |= CS8 | CREAD | CLOCAL;
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(d, TCSANOW, &t);
    }
    *fd = d;
    return 1;
}

int32_t comm_serial_port_send(const int32_t* fd, const void* data, uint32_t length)
{
    if (fd == nullptr || *fd < 0 || (data == nullptr && length > 0))
        return 0;
    const char* p = static_cast<const char*>(data);
    uint32_t off = 0;
    while (off < length) {
        ssize_t n = write(*fd, p + off, length - off);
        if (n > 0) {
            off += (uint32_t)n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The limit applies to each wait, not to the whole send; on failure, part of the data
            // may already have been written.
            if (errno == EAGAIN && !wait_ready(*fd, POLLOUT, k_send_wait_ms))
                return 0;
        } else {
            return 0;
        }
    }
    return 1;
}

int32_t comm_serial_port_recv(const int32_t* fd, void* buffer, uint32_t size, uint32_t* count)
{
    if (count != nullptr)
        *count = 0;
    if (fd == nullptr || *fd < 0 || buffer == nullptr || count == nullptr)
        return 0;
    char* out = static_cast<char*>(buffer);
    for (;;) {
        // Reading single bytes leaves whatever follows the LF in the device for the next call, as
        // nothing is buffered here.
        char c;
        ssize_t n = read(*fd, &c, 1);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                wait_ready(*fd, POLLIN, -1);
                continue;
            }
            return 0;
        }
        // Tested before the size, so a line of exactly size bytes still ends cleanly. With size 4,
        // "abcd" plus LF gives 4 bytes, while "abcdef" gives "abcd", loses "e", and the next call
        // starts at "f".
        if (c == '\n')
            return 1;
        if (*count >= size)
            return 1; /* the line is cut: this byte is dropped */
        out[(*count)++] = c;
    }
}

void comm_serial_port_close(int32_t* fd)
{
    if (fd != nullptr && *fd != -1) {
        close(*fd);
        *fd = -1;
    }
}

} // extern "C"
