// A write seam for the crash tests: installed with the file layer's pwrite seam in a forked
// child, it kills the child by SIGKILL part-way through a rewrite, so that the parent can
// check what a crash leaves on disk.  Three ways to die: once a number of bytes is written
// (the write that reaches it is cut there), at the n-th write before it writes anything, or
// half-way through the n-th write.
#ifndef RVI_TESTS_SUPPORT_KILLING_PWRITE_H
#define RVI_TESTS_SUPPORT_KILLING_PWRITE_H

#include "os/file.h"

#include <signal.h>
#include <unistd.h>

namespace rvi_test::killing_pwrite {

enum class Mode { after_bytes, at_write, half_of_write };

inline Mode g_mode = Mode::after_bytes;
inline long g_left = 0;  // bytes still allowed, or the number of the fatal write
inline long g_calls = 0; // writes so far

inline long seam(int fd, const void* buf, unsigned long len, long long off)
{
    if (g_mode != Mode::after_bytes) {
        if (++g_calls == g_left) {
            if (g_mode == Mode::half_of_write)
                (void)pwrite(fd, buf, len / 2, off);
            raise(SIGKILL);
            return -1;
        }
        return pwrite(fd, buf, len, off);
    }
    unsigned long n = len < static_cast<unsigned long>(g_left) ? len : static_cast<unsigned long>(g_left);
    long w = pwrite(fd, buf, n, off);
    g_left -= w > 0 ? w : 0;
    if (g_left <= 0)
        kill(getpid(), SIGKILL);
    return w;
}

inline void arm(Mode mode, long n)
{
    g_mode = mode;
    g_left = n;
    g_calls = 0;
    rvi::os::set_pwrite_for_test(seam);
}

// Dies once `bytes` more bytes are written.
inline void after_bytes(long bytes)
{
    arm(Mode::after_bytes, bytes);
}

// Dies at the n-th write from now (1: the next), before it writes.
inline void at_write(long n)
{
    arm(Mode::at_write, n);
}

// The n-th write from now writes half its bytes, then the process dies.
inline void half_of_write(long n)
{
    arm(Mode::half_of_write, n);
}

} // namespace rvi_test::killing_pwrite

#endif
