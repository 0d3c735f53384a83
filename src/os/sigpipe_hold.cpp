// Holding SIGPIPE over a call that may raise it in the calling thread.

#include "os/sigpipe_hold.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

namespace {

sigset_t pipe_only()
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    return s;
}

bool pending()
{
    sigset_t set;
    return sigpending(&set) == 0 && sigismember(&set, SIGPIPE) == 1;
}

} // namespace

namespace rvi::os {

SigpipeHold::SigpipeHold()
{
    // pending() has to run after the block: a SIGPIPE caught by an earlier check could still be
    // delivered before blocking took effect.
    const sigset_t s = pipe_only();
    held_ = pthread_sigmask(SIG_BLOCK, &s, &before_) == 0;
    was_pending_ = held_ && pending();
}

SigpipeHold::~SigpipeHold()
{
    if (!held_)
        return;
    const int saved = errno;
    if (!was_pending_ && pending()) {
        const sigset_t s = pipe_only();
        const struct timespec none = {0, 0};
        // The zero timeout only polls; EINTR alone is worth another try.
        while (sigtimedwait(&s, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    // Unblocking comes last, since a SIGPIPE still pending would be delivered here.
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    errno = saved;
}

} // namespace rvi::os
