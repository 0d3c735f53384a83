/* Holding SIGPIPE over a call into a library that writes to a socket with its own send() or
 * write(), without MSG_NOSIGNAL (the TLCP library, the directory client): a peer gone would
 * raise SIGPIPE in the host's process, which a host that keeps SIGPIPE at its default does not
 * survive, and which a host's own handler must never see for the library's sockets.
 *
 * While a SigpipeHold lives, SIGPIPE is blocked in the calling thread; when it ends, a SIGPIPE
 * that became pending for the thread meanwhile (a write's SIGPIPE goes to the writing thread)
 * is taken off, and the thread's mask is put back as it was.  A SIGPIPE that was pending before
 * stays pending, and errno is the held call's. */
#ifndef RVI_OS_SIGPIPE_HOLD_H
#define RVI_OS_SIGPIPE_HOLD_H

#ifdef __cplusplus
#include <signal.h>

namespace rvi::os {

class SigpipeHold {
  public:
    SigpipeHold();
    ~SigpipeHold();
    SigpipeHold(const SigpipeHold&) = delete;
    SigpipeHold& operator=(const SigpipeHold&) = delete;

  private:
    sigset_t before_;
    bool held_;
    bool was_pending_ = false;
};

} // namespace rvi::os
#endif

#endif
