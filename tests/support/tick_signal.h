// A signal handler that runs in the calling thread every millisecond, for the tests of waits that
// a signal must not cut short: a real-time signal of a per-thread timer, its handler installed
// without SA_RESTART, counting; optionally it makes a pipe readable once the count reaches a
// mark (from the handler, with write, which a handler may call).  Stopped and the handler put
// back when the object goes.
#ifndef RVI_TESTS_SUPPORT_TICK_SIGNAL_H
#define RVI_TESTS_SUPPORT_TICK_SIGNAL_H

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace rvi_test {

class TickSignal {
  public:
    explicit TickSignal(long period_ns = 1000000)
    {
        ticks_ = 0;
        mark_ = 0;
        mark_fd_ = -1;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = on_tick;
        sigemptyset(&sa.sa_mask);
        if (sigaction(signo(), &sa, &before_) != 0)
            return;
        installed_ = true;
        struct sigevent ev;
        memset(&ev, 0, sizeof ev);
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = signo();
        ev._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
        if (timer_create(CLOCK_MONOTONIC, &ev, &timer_) != 0)
            return;
        made_ = true;
        struct itimerspec t = {{0, period_ns}, {0, period_ns}};
        running_ = timer_settime(timer_, 0, &t, nullptr) == 0;
    }
    ~TickSignal()
    {
        if (made_)
            timer_delete(timer_);
        mark_fd_ = -1;
        if (installed_)
            sigaction(signo(), &before_, nullptr);
    }
    TickSignal(const TickSignal&) = delete;
    TickSignal& operator=(const TickSignal&) = delete;

    bool running() const { return running_; }
    // Handlers run so far.
    static int ticks() { return ticks_; }
    // The handler writes one byte to fd when the count reaches ticks() + after.
    static void write_after(int after, int fd)
    {
        mark_fd_ = fd;
        mark_ = ticks_ + after;
    }

  private:
    static int signo() { return SIGRTMIN + 3; }
    static void on_tick(int)
    {
        const int saved = errno;
        ticks_ = ticks_ + 1;
        if (mark_ != 0 && ticks_ == mark_ && mark_fd_ >= 0) {
            const char b = 1;
            if (write(mark_fd_, &b, 1) != 1)
                mark_fd_ = -1;
        }
        errno = saved;
    }

    static inline volatile sig_atomic_t ticks_ = 0;
    static inline volatile sig_atomic_t mark_ = 0;
    static inline volatile sig_atomic_t mark_fd_ = -1;
    struct sigaction before_;
    timer_t timer_{};
    bool installed_ = false;
    bool made_ = false;
    bool running_ = false;
};

} // namespace rvi_test

#endif
