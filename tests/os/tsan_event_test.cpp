// Manual-reset events.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "os/event.h"

namespace rvi_t_tsan_event_test { // own names: the test programs are unity builds

namespace {

using rvi::os_detail::deadline_after;

struct Event : testing::Test {
    os_event2 e;
    void SetUp() override { os_event2_create(&e); }
    void TearDown() override { os_event2_free(&e); }
};

TEST(EventDeadline, CarriesNanosecondsIntoSeconds)
{
    struct Case {
        timespec now;
        uint32_t ms;
        timespec want;
    } cases[] = {
        {{10, 0}, 1500, {11, 500000000}},
        {{10, 600000000}, 400, {11, 0}}, // exactly 1e9: carried
        {{10, 600000000}, 399, {10, 999000000}},
        {{10, 999999999}, 1, {11, 999999}},
        {{10, 998999999}, 1, {10, 999999999}}, // the last nanosecond: no carry
        {{7, 5}, 0, {7, 5}},
        {{0, 0}, 4294967295u, {4294967, 295000000}},
    };
    for (const auto& c : cases) {
        timespec d = deadline_after(c.now, c.ms);
        EXPECT_EQ(d.tv_sec, c.want.tv_sec) << c.ms;
        EXPECT_EQ(d.tv_nsec, c.want.tv_nsec) << c.ms;
    }
}

TEST_F(Event, StartsClearAndTimesOut)
{
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(os_event2_wait_timeout(&e, 0), 0);
    EXPECT_EQ(os_event2_wait_timeout(&e, 20), 0);
}

TEST_F(Event, SetEventReleasesEveryWaitAndStaysSet)
{
    os_event2_set(&e);
    os_event2_set(&e); // a second set changes nothing
    EXPECT_EQ(e.state, 1);
    EXPECT_EQ(e.sets, 1u);
    os_event2_wait(&e);
    EXPECT_EQ(os_event2_wait_timeout(&e, 0), 1);
    EXPECT_EQ(e.state, 1);
    os_event2_reset(&e);
    EXPECT_EQ(e.state, 0);
    EXPECT_EQ(os_event2_wait_timeout(&e, 0), 0);
    EXPECT_EQ(os_event2_multiple_wait(), 1);
}

TEST_F(Event, SetDuringTheWaitReleasesAllWaiters)
{
    std::atomic<int> released{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; i++)
        ts.emplace_back([&] {
            os_event2_wait(&e);
            released++;
        });
    std::thread timed([&] { EXPECT_EQ(os_event2_wait_timeout(&e, 60000), 1); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    os_event2_set(&e);
    for (auto& t : ts)
        t.join();
    timed.join();
    EXPECT_EQ(released.load(), 3);
}

// A wake-up that is not a set (the thread library may wake spuriously) must
// neither end os_event2_wait nor make the timed wait answer 1.
TEST_F(Event, WakeUpWithoutSetDoesNotReleaseWaiters)
{
    std::atomic<bool> plain_done{false};
    std::atomic<int> timed_result{-1};
    std::thread plain([&] {
        os_event2_wait(&e);
        plain_done = true;
    });
    std::thread timed([&] { timed_result = os_event2_wait_timeout(&e, 300); });
    for (int i = 0; i < 20; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pthread_mutex_lock(&e.mutex);
        pthread_cond_broadcast(&e.cond);
        pthread_mutex_unlock(&e.mutex);
    }
    timed.join();
    EXPECT_EQ(timed_result.load(), 0);
    EXPECT_FALSE(plain_done.load());
    os_event2_set(&e);
    plain.join();
    EXPECT_TRUE(plain_done.load());
}

// A set followed at once by a reset still releases the threads that were
// waiting when it was set.
TEST_F(Event, SetThenResetStillReleasesWaitersOfThatSet)
{
    std::atomic<int> waiting{0};
    std::atomic<int> result{-1};
    std::thread plain([&] {
        waiting++;
        os_event2_wait(&e);
    });
    std::thread timed([&] {
        waiting++;
        result = os_event2_wait_timeout(&e, 60000);
    });
    while (waiting.load() < 2)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    os_event2_set(&e); // the waiters mostly wake only after the reset
    os_event2_reset(&e);
    plain.join();
    timed.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(e.state, 0);
}

TEST(EventShare, SharedEventWorksBetweenThreads)
{
    os_event2 e;
    os_event2_create_share(&e);
    std::thread t([&] { os_event2_wait(&e); });
    os_event2_set(&e);
    t.join();
    os_event2_free(&e);
}

} // namespace

}  // namespace rvi_t_tsan_event_test
