// Waits with a deadline for tests: a condition polled until a time limit, and
// a test thread whose join has a deadline.  A thread cannot be stopped from
// outside, so one that has not finished when the time is up fails the run
// on the spot (message, then abort) instead of hanging it in a plain join.
#ifndef RVI_TESTS_SUPPORT_DEADLINE_THREAD_H
#define RVI_TESTS_SUPPORT_DEADLINE_THREAD_H

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

namespace rvi_test {

// Polls `done` until it holds or `limit` has passed; whether it held.
template <typename Pred> bool wait_for(Pred done, std::chrono::seconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class DeadlineThread {
  public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, DeadlineThread>>>
    explicit DeadlineThread(F&& fn) : done_(std::make_shared<std::atomic<bool>>(false))
    {
        t_ = std::thread([done = done_, f = std::forward<F>(fn)]() mutable {
            f();
            done->store(true);
        });
    }
    DeadlineThread(DeadlineThread&&) = default;
    DeadlineThread& operator=(DeadlineThread&&) = default;
    ~DeadlineThread()
    {
        if (t_.joinable())
            join();
    }

    // Joins once the thread has finished; aborts the run when that takes
    // longer than `limit`.
    void join(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        if (!wait_for([this] { return done_->load(); }, limit)) {
            std::fprintf(stderr, "a test thread did not finish within %lld s\n",
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::abort();
        }
        t_.join();
    }

  private:
    std::shared_ptr<std::atomic<bool>> done_;
    std::thread t_;
};

} // namespace rvi_test

#endif
