// The libcrypto gate across a fork: a fork waits until no thread is inside libcrypto and keeps
// new callers out until it is done, so a child forked beside threads that work in libcrypto (the
// key exchange's DH_new and DH_free, whose ex-data lock is process-wide, the generator) finds
// none of libcrypto's locks held: its own use of libcrypto, and libcrypto's exit handler, never
// wait for ever.
#include "comm/comm_dh.h"
#include "crypto/cyt_lib.h"

#include "crypto_host.h"
#include "support/child_wait.h"
#include "support/deadline_thread.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RVI_GATE_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define RVI_GATE_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RVI_GATE_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define RVI_GATE_TEST_TSAN 1
#endif

namespace rvi_t_tsan_fork_gate_test { // own names: the test programs are unity builds

namespace {

using cryptotest::Module;
using namespace std::chrono_literals;

// The fork's row of the table, run by hand: it waits for the thread inside, keeps a new caller
// out until it opens again, and the child's row leaves the gate open and empty.
TEST_F(Module, AForkWaitsForTheThreadInsideAndKeepsNewCallersOut)
{
    std::atomic<bool> inside{false}, leave{false}, taken{false}, second_in{false}, open_again{false};
    rvi_test::DeadlineThread holder([&] {
        rvi::crypto::GateScope g;
        inside.store(true);
        while (!leave.load())
            std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(rvi_test::wait_for([&] { return inside.load(); }, std::chrono::seconds(10)));
    // The forking thread's part: it closes the gate and opens it again (its lock is its own).
    rvi_test::DeadlineThread fork_side([&] {
        cyt_gate_fork_take();
        taken.store(true);
        while (!open_again.load())
            std::this_thread::sleep_for(1ms);
        cyt_gate_fork_give();
    });
    // Bounded look: the take must still wait while the holder is inside.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(taken.load()) << "the fork went on with a thread inside libcrypto";
    leave.store(true);
    holder.join();
    ASSERT_TRUE(rvi_test::wait_for([&] { return taken.load(); }, std::chrono::seconds(10)));
    rvi_test::DeadlineThread caller([&] {
        rvi::crypto::GateScope g;
        second_in.store(true);
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second_in.load()) << "a caller got in while the fork had the gate closed";
    open_again.store(true);
    fork_side.join();
    caller.join();
    EXPECT_TRUE(second_in.load());

    // Nested entries (a call-back of libcrypto calling it again) pass; the child's row opens a
    // gate that a parent's thread had counted itself in.
    {
        rvi::crypto::GateScope outer;
        rvi::crypto::GateScope inner;
    }
    cyt_gate_fork_take();
    cyt_gate_fork_give_child();
    rvi::crypto::GateScope after;
}

// What a child does with libcrypto before it exits: a key pair of the key exchange (DH_new,
// DH_generate_key, DH_free) and random bytes; then exit() runs libcrypto's exit handler.
[[noreturn]] void child_work()
{
    uint8_t priv[ZV_DH_KEY_LEN], pub[ZV_DH_KEY_LEN], rnd[32];
    int32_t len = 0;
    const bool good = zv_dh_gen_respective_key(priv, pub, &len) == 1 && cyt_rand_bytes(rnd, sizeof rnd) == 1;
    exit(good ? 0 : 7);
}

// Children forked while four threads make and drop DH records and draw random bytes as fast as
// they can (the road of a login's key exchange): every child does the same and exits within its
// deadline.  Without the gate about a quarter of such children stopped for good in libcrypto's
// ex-data lock.
TEST_F(Module, ChildrenForkedBesideKeyExchangesFindNoLockHeld)
{
#ifdef RVI_GATE_TEST_ASAN
    GTEST_SKIP() << "forks beside allocating threads are not supported by this address sanitizer";
#endif
#ifdef RVI_GATE_TEST_TSAN
    constexpr int kForks = 20; // a fork costs a second or two under the thread sanitizer
#else
    constexpr int kForks = 300;
#endif
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    std::atomic<bool> stop{false};
    std::atomic<long> rounds{0};
    std::vector<rvi_test::DeadlineThread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            uint8_t buf[16];
            while (!stop.load()) {
                cyt_ossl_dh* dh = cyt_lib.DH_new();
                if (dh != nullptr)
                    cyt_lib.DH_free(dh);
                cyt_rand_bytes(buf, sizeof buf);
                rounds.fetch_add(1);
            }
        });
    ASSERT_TRUE(rvi_test::wait_for([&] { return rounds.load() > 100; }, std::chrono::seconds(10)));
    int hung = 0, failed = 0;
    fflush(nullptr); // nothing of this process's buffered output is written again by a child
    for (int i = 0; i < kForks; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            child_work();
        const int status = rvi_test::wait_child(pid, 20);
        if (status < 0)
            ++hung;
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    stop.store(true);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(hung, 0) << "of " << kForks << " children";
    EXPECT_EQ(failed, 0) << "of " << kForks << " children";
}

} // namespace

} // namespace rvi_t_tsan_fork_gate_test
