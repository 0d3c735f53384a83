// Named-pipe pairs between two local processes.
#include "os/pipe.h"
#include "os/atomic.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <initializer_list>

#include "util/aq_print.h"
#include "util/poll_wait.h"
#include "util/ticks.h"

namespace {

// Links two local processes through a pair of FIFOs named base_RD and base_WR. The server creates
// both, then each side opens them, the client with the names crossed, so that what one writes the
// other reads. Reads first poll with a time-out, while writes block until the pipe has room.
// Closing the descriptors and unlinking the names are separate steps. Most calls return 1 or 0 and
// leave the reason in errno.
constexpr const char kPipeMark[] = "ZV_PIPE";
// Counts failed opens, not passes: with both names missing a pass adds two, so the clock is read
// after 500 passes.
constexpr uint32_t kOpenTriesPerCheck = 1000;
constexpr int kCreateAttempts = 3;

bool set_names(const char* base, os_pipe* pair)
{
    const size_t n = strlen(base);
    // Only the three suffix characters are counted; the copies of 4 bytes below also carry the
    // terminating zero.
    if (n + 3 > OS_PIPE_NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    memcpy(pair->rd_name, base, n);
    memcpy(pair->rd_name + n, "_RD", 4);
    memcpy(pair->wr_name, base, n);
    memcpy(pair->wr_name + n, "_WR", 4);
    return true;
}

void close_fd(int32_t* fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Opens the two FIFOs alternately, read-write and without blocking, until
// both are open.  Every kOpenTriesPerCheck failed attempts the elapsed time
// is checked against the time-out.
int32_t open_pair(const char* rd_path, const char* wr_path, os_pipe* pair, int32_t timeout_ms)
{
    pair->rd_fd = -1;
    pair->wr_fd = -1;
    const uint32_t start = zv_get_tick_count();
    uint32_t failed = 0;
    while (pair->rd_fd < 0 || pair->wr_fd < 0) {
        if (pair->rd_fd < 0) {
            // On Linux a read-write open of a FIFO succeeds without a peer. It also leaves this
            // process holding a write end, so a reader sees a time-out, not end of file, once the
            // peer has gone.
            pair->rd_fd = open(rd_path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (pair->rd_fd < 0)
                ++failed;
        }
        if (pair->wr_fd < 0) {
            pair->wr_fd = open(wr_path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (pair->wr_fd < 0)
                ++failed;
        }
        if (failed >= kOpenTriesPerCheck) {
            failed = 0;
            const uint32_t elapsed = zv_get_tick_count_interval(start, zv_get_tick_count());
            // A time-out of 0 or less still gets one full round of failed opens before giving up.
            if (timeout_ms <= 0 || elapsed >= static_cast<uint32_t>(timeout_ms)) {
                // Saved because close may overwrite the errno of the failed open.
                const int e = errno;
                close_fd(&pair->rd_fd);
                close_fd(&pair->wr_fd);
                errno = e;
                return 0;
            }
        }
    }
    // Non-blocking mode was wanted for the open only; from here a write waits for room instead of
    // failing with EAGAIN.
    if (!clr_os_pipe_flag(pair, O_NONBLOCK)) {
        const int e = errno;
        close_fd(&pair->rd_fd);
        close_fd(&pair->wr_fd);
        errno = e;
        return 0;
    }
    return 1;
}

// Writes all len bytes with writes that must each be complete.
bool write_whole(int32_t fd, const char* p, uint32_t len)
{
    ssize_t n;
    do {
        n = write(fd, p, len);
    } while (n < 0 && errno == EINTR);
    // A partial write counts as failure and is not resumed.
    return n >= 0 && static_cast<uint32_t>(n) == len;
}

int32_t change_flags(os_pipe* pair, int32_t flags, bool add)
{
    if (!pair)
        return 0;
    int32_t ok = 1;
    // A failure on one descriptor does not keep the other from being changed; a closed one (-1)
    // makes the result 0.
    for (int32_t fd : {pair->rd_fd, pair->wr_fd}) {
        const int cur = fcntl(fd, F_GETFL);
        if (cur < 0) {
            ok = 0;
            continue;
        }
        const int want = add ? (cur | flags) : (cur & ~flags);
        if (fcntl(fd, F_SETFL, want) < 0)
            ok = 0;
    }
    return ok;
}

} // namespace

extern "C" {

// Shared by the whole process, so names made within the same tick still differ.
volatile int32_t pipe_num = 0;

int32_t os_pipe_gen_name_with_pid(int32_t pid, char* buf)
{
    if (!buf)
        return 0;
    const int32_t num = os_interlock_inc(&pipe_num);
    // Number 7, pid 1234 and tick 567890 give "ZV_PIPE_NUMBER_7_p1234_567890". The buffer needs
    // OS_PIPE_NAME_MAX + 1 bytes, and the returned length is cut to what was stored.
    const int n = snprintf(buf, OS_PIPE_NAME_MAX + 1, "%s%d_p%d_%lld", "ZV_PIPE_NUMBER_", num, pid,
                           static_cast<long long>(zv_get_tick_count()));
    return n < 0 ? 0 : n > OS_PIPE_NAME_MAX ? OS_PIPE_NAME_MAX : n;
}

int32_t os_pipe_create_server_low(const char* base, os_pipe* pair)
{
    if (!base || !pair) {
        errno = EINVAL;
        return 0;
    }
    if (!set_names(base, pair))
        return 0;
    if (mkfifo(pair->rd_name, S_IRUSR | S_IWUSR) != 0)
        return 0;
    if (mkfifo(pair->wr_name, S_IRUSR | S_IWUSR) != 0) {
        // Remove only what this call made: a name that already existed may
        // belong to another process.
        const int e = errno;
        unlink(pair->rd_name);
        errno = e;
        return 0;
    }
    return 1;
}

int32_t os_pipe_create_server(int32_t pid, os_pipe* pair)
{
    if (!pair) {
        errno = EINVAL;
        return 0;
    }
    // Marks the pair as not open, so closing it before os_pipe_open_server touches no descriptor.
    pair->rd_fd = -1;
    pair->wr_fd = -1;
    char base[OS_PIPE_NAME_MAX + 1];
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (attempt > 0) {
            const struct timespec ten_ms = {0, 10 * 1000 * 1000};
            nanosleep(&ten_ms, nullptr);
        }
        os_pipe_gen_name_with_pid(pid, base);
        if (os_pipe_create_server_low(base, pair))
            return 1;
        // Only a name clash is worth another try, as each attempt generates a new name; other
        // errors would just repeat.
        if (errno != EEXIST)
            return 0;
    }
    return 0;
}

int32_t os_pipe_open_server(os_pipe* pair, int32_t timeout_ms)
{
    if (!pair) {
        errno = EINVAL;
        return 0;
    }
    return open_pair(pair->rd_name, pair->wr_name, pair, timeout_ms);
}

int32_t os_pipe_open_client(const char* base, os_pipe* pair, int32_t timeout_ms)
{
    if (!base || !pair) {
        errno = EINVAL;
        return 0;
    }
    pair->rd_fd = -1;
    pair->wr_fd = -1;
    if (!set_names(base, pair))
        return 0;
    // For base X the client reads X_WR and writes X_RD, the reverse of the server. The names in
    // the pair are not swapped, only the descriptors.
    return open_pair(pair->wr_name, pair->rd_name, pair, timeout_ms);
}

int32_t os_pipe_read(os_pipe* pair, void* buf, uint32_t size, uint32_t* count, int32_t timeout_ms)
{
    if (count)
        *count = 0;
    if (!pair || (!buf && size)) {
        errno = EINVAL;
        return 0;
    }
    // One read only: it may deliver fewer than size bytes, and count tells how many.
    const int64_t n = readtimed(pair->rd_fd, buf, size, timeout_ms);
    if (n < 0)
        return 0;
    if (count)
        *count = static_cast<uint32_t>(n);
    return 1;
}

int32_t os_pipe_write(os_pipe* pair, const void* data, uint32_t len, uint32_t* count)
{
    if (count)
        *count = 0;
    if (!pair || (!data && len)) {
        errno = EINVAL;
        return 0;
    }
    ssize_t n;
    do {
        // May write less than len; the caller has to compare count, unlike with os_pipe_send.
        n = write(pair->wr_fd, data, len);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return 0;
    if (count)
        *count = static_cast<uint32_t>(n);
    return 1;
}

int32_t os_pipe_send(os_pipe* pair, const void* data, uint32_t len)
{
    if (!pair || (!data && len)) {
        errno = EINVAL;
        return 0;
    }
    const char* p = static_cast<const char*>(data);
    if (len <= OS_PIPE_PIECE)
        return write_whole(pair->wr_fd, p, len) ? 1 : 0;
    uint32_t off = 0;
    while (off < len) {
        const uint32_t piece = len - off > OS_PIPE_PIECE ? OS_PIPE_PIECE : len - off;
        // When a later piece fails, the earlier ones are already in the pipe.
        if (!write_whole(pair->wr_fd, p + off, piece))
            return 0;
        off += piece;
    }
    return 1;
}

int32_t os_pipe_recv(os_pipe* pair, void* buf, uint32_t len, int32_t timeout_ms)
{
    if (!pair || (!buf && len)) {
        errno = EINVAL;
        return 0;
    }
    char* p = static_cast<char*>(buf);
    if (len <= OS_PIPE_PIECE) {
        const int64_t n = readtimed(pair->rd_fd, p, len, timeout_ms);
        // A short message must arrive whole in one read, matching the single write of
        // os_pipe_send.
        return n == static_cast<int64_t>(len) ? 1 : 0;
    }
    uint32_t off = 0;
    while (off < len) {
        // Each read gets the full time-out anew, so three reads at 1000 ms may take nearly three
        // seconds in all.
        const int64_t n = readtimed(pair->rd_fd, p + off, len - off, timeout_ms);
        if (n <= 0)
            return 0;
        off += static_cast<uint32_t>(n);
    }
    return 1;
}

void os_pipe_close_client(os_pipe* pair)
{
    if (!pair)
        return;
    close_fd(&pair->rd_fd);
    close_fd(&pair->wr_fd);
}

int32_t os_pipe_disconnect(os_pipe* pair)
{
    if (!pair)
        return 0;
    // Two statements, so that a failure on the first does not skip closing the second.
    const bool a = pair->rd_fd >= 0 && close(pair->rd_fd) == 0;
    const bool b = pair->wr_fd >= 0 && close(pair->wr_fd) == 0;
    pair->rd_fd = -1;
    pair->wr_fd = -1;
    return a && b ? 1 : 0;
}

int32_t os_pipe_destroy(os_pipe* pair)
{
    if (!pair)
        return 0;
    // Removes the names only; descriptors already open keep working.
    const bool a = unlink(pair->rd_name) == 0;
    const bool b = unlink(pair->wr_name) == 0;
    return a && b ? 1 : 0;
}

int32_t os_pipe_get_name(char* buf, const os_pipe* pair)
{
    if (!buf || !pair)
        return 0;
    // Both names must be terminated within their arrays before strstr and strlen may run over
    // them.
    if (!memchr(pair->rd_name, '\0', sizeof pair->rd_name) ||
        !memchr(pair->wr_name, '\0', sizeof pair->wr_name))
        return 0;
    if (!strstr(pair->rd_name, kPipeMark) || !strstr(pair->wr_name, kPipeMark))
        return 0;
    size_t n = strlen(pair->rd_name);
    // Dropping the suffix gives back the base that os_pipe_open_client expects.
    if (n >= 3 && memcmp(pair->rd_name + n - 3, "_RD", 3) == 0)
        n -= 3;
    memcpy(buf, pair->rd_name, n);
    buf[n] = '\0';
    return 1;
}

int32_t set_os_pipe_flag(os_pipe* pair, int32_t flags)
{
    return change_flags(pair, flags, true);
}
int32_t clr_os_pipe_flag(os_pipe* pair, int32_t flags)
{
    return change_flags(pair, flags, false);
}

int32_t waitfdtimed(int32_t fd, int64_t start_sec, int32_t timeout_ms)
{
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    // Milliseconds on both sides: a time-out below a second must still wait.
    const int64_t elapsed_ms = (static_cast<int64_t>(time(nullptr)) - start_sec) * 1000;
    // Started at second 100, now 102, with 5000 ms allowed: 2000 have passed and 3000 are left.
    if (elapsed_ms >= timeout_ms) {
        errno = ETIME;
        return -1;
    }
    // A clock set back gives a negative elapsed time; taking it as 0 keeps the wait within
    // timeout_ms.
    const int64_t left = timeout_ms - (elapsed_ms > 0 ? elapsed_ms : 0);
    int16_t revents = 0;
    const int32_t r = zv_poll_fd_until(fd, POLLIN, zv_deadline_in(left), &revents);
    if (r < 0)
        return -1;
    if (r == 0) {
        errno = ETIME;
        return -1;
    }
    // Tested before the error bits, so data left behind by a peer that hung up is still read.
    if (revents & POLLIN)
        return 0;
    if (revents & POLLERR)
        aq_printf_inner("fifo: error\n");
    else if (revents & POLLHUP)
        aq_printf_inner("fifo: hang up\n");
    else if (revents & POLLNVAL)
        aq_printf_inner("fifo: fp not open\n");
    errno = EIO;
    return -1;
}

int64_t readtimed(int32_t fd, void* buf, uint32_t size, int32_t timeout_ms)
{
    // The descriptor is normally in blocking mode, so polling first is what bounds the read.
    if (waitfdtimed(fd, static_cast<int64_t>(time(nullptr)), timeout_ms) != 0)
        return -1;
    return r_read(fd, buf, size);
}

int64_t r_read(int32_t fd, void* buf, uint32_t size)
{
    ssize_t n;
    do {
        n = read(fd, buf, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // extern "C"
