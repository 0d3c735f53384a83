// Threads: creation rules, retry, identity, sleeping, keys, per-thread data.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "os/event.h"
#include "os/os_var.h"
#include "os/sysinfo.h"
#include "os/thread.h"

namespace rvi_t_tsan_thread_test { // own names: the test programs are unity builds

namespace {

using rvi::os_detail::affinity_from_mask;
using rvi::os_detail::cpu_bind_state;
using rvi::os_detail::pick_cpu;
using rvi::os_detail::thread_kind;
using rvi::os_detail::thread_stack_size;

// What the injected create function saw, and how it should answer.
struct CreateSpy {
    // Counts every attempt, including those answered with an error.
    int calls = 0;
    int eagain_first = 0; // answer EAGAIN this many times, then create
    bool always_eagain = false;
    int fail_with = 0; // answer this error at once
    size_t stack = 0;
    // Starts at -1, which is neither the joinable nor the detached value, so an attribute that was
    // never read stands out.
    int detach = -1;
};
// Global because the create hook is a plain function pointer and cannot carry state. It has no
// lock, so the tests that use it create threads from one thread only.
CreateSpy spy;

int spy_create(pthread_t* th, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    spy.calls++;
    // The attributes are noted before the answer is chosen, so they are also recorded for attempts
    // that fail.
    pthread_attr_getstacksize(attr, &spy.stack);
    pthread_attr_getdetachstate(attr, &spy.detach);
    if (spy.fail_with != 0)
        return spy.fail_with;
    // The call is already counted here: with eagain_first = 3, calls 1 to 3 are refused and call 4
    // creates the thread.
    if (spy.always_eagain || spy.calls <= spy.eagain_first)
        return EAGAIN;
    return pthread_create(th, attr, start, arg);
}

struct Threads : testing::Test {
    os_thread_create_fn saved = nullptr;
    void SetUp() override
    {
        // Starts every test with no calls counted and no failure ordered by an earlier one.
        spy = CreateSpy{};
        saved = os_thread_set_create_fn(spy_create);
    }
    void TearDown() override { os_thread_set_create_fn(nullptr); }
};

// Holds a new thread at a known point: it waits for go, stores its id and sets done. The gate must
// outlive its thread, because the thread uses both events.
struct Gate {
    os_event2 go, done;
    std::atomic<int> value{0};
    Gate()
    {
        os_event2_create(&go);
        os_event2_create(&done);
    }
    ~Gate()
    {
        os_event2_free(&go);
        os_event2_free(&done);
    }
};

void* run_gate(void* p)
{
    auto* g = static_cast<Gate*>(p);
    os_event2_wait(&g->go);
    // Stored before done is set, so whoever has waited for done reads the final id.
    g->value = os_thread_self_id();
    os_event2_set(&g->done);
    return nullptr;
}

TEST(ThreadKind, FromNames)
{
    struct Case {
        // The table covers a number at the end, text in front of the known part, an empty name and
        // a null one. Only "ethd_worker_thread" depends on the creator: 'W' when detached, 'X'
        // when joinable.
        const char* name;
        char detached, joinable;
    } cases[] = {
        {"uthr_db_thread17", 'W', 'W'},
        {"my_uthr_worker_thread", 'W', 'W'},
        {"uthr_task_thread", 'W', 'W'},
        {"lthd_worker_thread", 'W', 'W'},
        {"pthd_worker_thread", 'W', 'W'},
        {"ethd_worker_thread", 'W', 'X'},
        {"os_io_thread", 'I', 'I'},
        {"tcp_detect", 'X', 'X'},
        {"", 'X', 'X'},
        {nullptr, 'X', 'X'},
    };
    for (const auto& c : cases) {
        // Streaming a null char pointer is not allowed, so the failure text uses a word instead.
        EXPECT_EQ(thread_kind(c.name, false), c.detached) << (c.name ? c.name : "null");
        EXPECT_EQ(thread_kind(c.name, true), c.joinable) << (c.name ? c.name : "null");
    }
    EXPECT_EQ(thread_stack_size('W'), 512u * 1024);
    EXPECT_EQ(thread_stack_size('I'), 0x100000u);
    EXPECT_EQ(thread_stack_size('X'), 0x100000u);
}

TEST(ThreadBind, ProcessorChoice)
{
    // Carries the rotation counters from one choice to the next, so the expected values below
    // depend on the order of the calls.
    cpu_bind_state st;
    // 50 % of 8 processors: workers go round the first four.
    int want[] = {0, 1, 2, 3, 0, 1};
    for (int w : want)
        EXPECT_EQ(pick_cpu(&st, 'W', OS_THREAD_NO_CPU, 50, 8), w);
    // The counter runs on and is not wrapped: it stands at 6 although the choices used only
    // processors 0 to 3.
    EXPECT_EQ(st.workers, 6);
    // I/O and other threads share one rotation.
    EXPECT_EQ(pick_cpu(&st, 'I', OS_THREAD_NO_CPU, 50, 8), 0);
    EXPECT_EQ(pick_cpu(&st, 'X', OS_THREAD_NO_CPU, 50, 8), 1);
    EXPECT_EQ(pick_cpu(&st, 'I', OS_THREAD_NO_CPU, 50, 8), 2);
    EXPECT_EQ(st.io, 2);
    // The shared position is the sum of both counters: two I/O threads and one other have used up
    // 0, 1 and 2.
    EXPECT_EQ(st.other, 1);
    // 100 %: I/O and other threads are not bound and no counter moves.
    cpu_bind_state all;
    // A result of -1 means that the thread is not bound.
    EXPECT_EQ(pick_cpu(&all, 'I', OS_THREAD_NO_CPU, 100, 8), -1);
    EXPECT_EQ(pick_cpu(&all, 'X', OS_THREAD_NO_CPU, 100, 8), -1);
    EXPECT_EQ(all.io + all.other, 0);
    EXPECT_EQ(pick_cpu(&all, 'W', OS_THREAD_NO_CPU, 100, 8), 0);
    // No share and no explicit processor: no binding.
    cpu_bind_state none;
    EXPECT_EQ(pick_cpu(&none, 'W', OS_THREAD_NO_CPU, 0, 8), -1);
    EXPECT_EQ(none.workers, 0);
    // An explicit processor with no share: the share counts as 1 %.
    EXPECT_EQ(pick_cpu(&none, 'W', 5, 0, 8), 5);
    EXPECT_EQ(pick_cpu(&none, 'X', 6, 0, 8), 6);
    EXPECT_EQ(pick_cpu(&none, 'X', 0, 0, 1), -1); // usable 1 == all processors
}

TEST(ThreadBind, AffinityFromMask)
{
    auto mask = [](std::initializer_list<int> bits) {
        // Sixteen words of 64 bits hold processors 0 to 1023. Number 67, for example, is bit 3 of
        // word 1.
        std::array<uint64_t, 16> w{};
        for (int b : bits)
            w[b / 64] |= 1ull << (b % 64);
        return w;
    };
    EXPECT_EQ(affinity_from_mask(mask({5}).data()), 5);
    EXPECT_EQ(affinity_from_mask(mask({0}).data()), 0);
    EXPECT_EQ(affinity_from_mask(mask({67}).data()), 67);
    // Processors 0 and 1 together give 0xFFFF and no single number, while the pair 2 and 5 further
    // down gives 5. Both results are fixed here, so a change to the scan must keep them.
    EXPECT_EQ(affinity_from_mask(mask({0, 1}).data()), 0xFFFF);
    EXPECT_EQ(affinity_from_mask(mask({0, 1, 2, 3}).data()), 0xFFFF);
    EXPECT_EQ(affinity_from_mask(mask({2, 5}).data()), 5);
    EXPECT_EQ(affinity_from_mask(mask({1023}).data()), 1023);
    // An empty mask gives a fixed number of its own and not the 0xFFFF seen for several
    // processors.
    EXPECT_EQ(affinity_from_mask(mask({}).data()), 959);
}

TEST_F(Threads, DetachedThreadsGetTheStackOfTheirKind)
{
    struct Case {
        const char* name;
        size_t stack;
    } cases[] = {{"uthr_db_thread3", 512 * 1024},
                 {"ethd_worker_thread", 512 * 1024},
                 {"os_io_thread", 0x100000},
                 {"tcp_detect", 0x100000}};
    for (const auto& c : cases) {
        spy.calls = 0;
        Gate g;
        int32_t id = 0;
        pthread_t th = os_thread_create(run_gate, &g, &id, c.name);
        ASSERT_NE(th, OS_THREAD_INVALID);
        // The id handed out at creation is the low 32 bits of the thread handle, not the kernel's
        // thread id that os_thread_self_id returns.
        EXPECT_EQ(id, (int32_t)(uint64_t)th);
        EXPECT_EQ(spy.stack, c.stack) << c.name;
        EXPECT_EQ(spy.detach, PTHREAD_CREATE_DETACHED);
        // The thread is released only after the checks above, so it cannot have ended while its
        // handle is still being examined.
        os_event2_set(&g.go);
        os_event2_wait(&g.done);
        EXPECT_GT(g.value.load(), 0);
        // Let the detached thread leave before its gate goes away.
        while (os_thread_is_alive(th))
            os_thread_sleep(1);
    }
}

TEST_F(Threads, JoinableThreadsAndTheirKind)
{
    Gate g;
    pthread_t th = os_thread_create_2_ex(run_gate, &g, nullptr, "ethd_worker_thread");
    ASSERT_NE(th, OS_THREAD_INVALID);
    // The same name gets 512 KB from the detached creator, as the test above shows, and 0x100000
    // bytes here.
    EXPECT_EQ(spy.stack, 0x100000u); // not a worker for the joinable creator
    EXPECT_EQ(spy.detach, PTHREAD_CREATE_JOINABLE);
    // Certain to be 1, because the thread cannot get past the gate before go is set.
    EXPECT_EQ(os_thread_is_alive(th), 1);
    os_event2_set(&g.go);
    // The join stands in for waiting on done: afterwards the id is stored and nothing uses the
    // gate any more.
    EXPECT_EQ(os_thread_join(th, nullptr), 0);
    EXPECT_NE(g.value.load(), os_thread_self_id());
}

TEST_F(Threads, CreationRetriesOnEagainThenSucceeds)
{
    spy.eagain_first = 3;
    Gate g;
    pthread_t th = os_thread_create_low_ex(run_gate, &g, nullptr, "tcp_detect", 1);
    ASSERT_NE(th, OS_THREAD_INVALID);
    EXPECT_EQ(spy.calls, 4);
    os_event2_set(&g.go);
    os_thread_join(th, nullptr);
}

TEST_F(Threads, CreationGivesUpAfterFiftyRetriesTenMillisecondsApart)
{
    // No thread is ever started in this test, so run_gate can be given a null gate.
    spy.always_eagain = true;
    // A marker value: a failed creation must not store an id over it.
    int32_t id = 77;
    auto start = std::chrono::steady_clock::now();
    pthread_t th = os_thread_create_2(run_gate, nullptr, &id, "tcp_detect");
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(th, OS_THREAD_INVALID);
    // One first attempt and 50 retries.
    EXPECT_EQ(spy.calls, 51);
    EXPECT_EQ(id, 77); // untouched on failure
    // 50 sleeps of at least 10 ms each.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 500);

    spy.calls = 0;
    // The joinable creator has to keep to the same limit as the detached one.
    EXPECT_EQ(os_thread_create_2_ex(run_gate, nullptr, nullptr, "x"), OS_THREAD_INVALID);
    EXPECT_EQ(spy.calls, 51);
}

TEST_F(Threads, OtherErrorsAreNotRetried)
{
    spy.fail_with = EPERM;
    EXPECT_EQ(os_thread_create_2(run_gate, nullptr, nullptr, "x"), OS_THREAD_INVALID);
    // Only EAGAIN is worth another attempt; after any other error the creator gives up at once.
    EXPECT_EQ(spy.calls, 1);
}

void* report_affinity(void* p)
{
    *static_cast<std::atomic<int>*>(p) = os_thread_getaffinity();
    return nullptr;
}

TEST_F(Threads, ExplicitProcessorBindsTheThread)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // Binding to a processor outside the allowed set would make creation fail, so the test is
    // skipped there.
    if (!CPU_ISSET(0, &allowed))
        GTEST_SKIP() << "processor 0 not available";
    // Starts at -2 to mean no report yet, which cannot be mixed up with the expected processor 0.
    std::atomic<int> got{-2};
    pthread_t th = os_thread_create_low(report_affinity, &got, nullptr, "uthr_worker_thread", 0, 0);
    ASSERT_NE(th, OS_THREAD_INVALID);
    // The value alone is not enough: the thread was not created for joining, so the test also
    // waits until it is gone before leaving the scope that holds got.
    while (got.load() == -2 || os_thread_is_alive(th))
        os_thread_sleep(1);
    EXPECT_EQ(got.load(), 0);
}

TEST(ThreadMisc, IsAliveNeverTouchesAFinishedThread)
{
    EXPECT_EQ(os_thread_is_alive(pthread_self()), 1);
    pthread_t th = os_thread_create_2_ex([](void*) -> void* { return nullptr; }, nullptr, nullptr, "short");
    ASSERT_NE(th, OS_THREAD_INVALID);
    os_thread_join(th, nullptr);
    // The handle is gone; the answer comes from this layer's own records.
    EXPECT_EQ(os_thread_is_alive(th), 0);
    // A thread that leaves through pthread_exit is dropped as well.
    pthread_t ex = os_thread_create_2_ex(
        [](void*) -> void* {
            // Leaves without returning from the start function, so the record of live threads has
            // to be cleaned up on this way out too. The return below is never reached and only
            // completes the function.
            pthread_exit(nullptr);
            return nullptr;
        },
        nullptr, nullptr, "exits");
    ASSERT_NE(ex, OS_THREAD_INVALID);
    os_thread_join(ex, nullptr);
    EXPECT_EQ(os_thread_is_alive(ex), 0);
}

TEST(ThreadMisc, ConcurrentCreatorsWithBinding)
{
    int32_t saved = global_os_var.cpu_percent;
    // Binding to processors this process may not use would fail creation.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // Half of the processors are used for binding if the process may run on all of them; otherwise
    // 0 switches binding off.
    global_os_var.cpu_percent = CPU_COUNT(&allowed) == cpu_get_cpu_num() ? 50 : 0;
    std::atomic<int> ran{0};
    std::vector<std::thread> creators;
    for (int c = 0; c < 4; c++) {
        // Four creators at once make the choice of a processor, and the counters behind it, run
        // concurrently.
        creators.emplace_back([&] {
            for (int i = 0; i < 10; i++) {
                pthread_t th = os_thread_create_2_ex(
                    [](void* p) -> void* {
                        (*static_cast<std::atomic<int>*>(p))++;
                        return nullptr;
                    },
                    &ran, nullptr, i % 2 ? "uthr_worker_thread" : "os_io_thread");
                ASSERT_NE(th, OS_THREAD_INVALID);
                os_thread_join(th, nullptr);
            }
        });
    }
    for (auto& t : creators)
        t.join();
    // Four creators with ten threads each; every thread was joined by its creator, so the count is
    // final.
    EXPECT_EQ(ran.load(), 40);
    global_os_var.cpu_percent = saved;
}

TEST(ThreadMisc, SleepIdentityAndNaming)
{
    os_thread_sleep(0);
    os_thread_sleep_us(0);
    auto start = std::chrono::steady_clock::now();
    os_thread_sleep(20);
    os_thread_sleep_us(20000);
    // 20 ms and 20000 µs add up to at least 40 ms. The steady clock is used so that a change of
    // the system time cannot disturb the check.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    EXPECT_EQ(os_thread_self_id(), (int32_t)syscall(SYS_gettid));
    EXPECT_EQ(os_thread_set_priority(pthread_self(), 3), 1);
    os_thread_end();
    os_thread_exit_ex(nullptr); // no host hook: nothing happens

    // Done in a thread of its own, because registering renames the calling thread and the test
    // runner should keep its name.
    std::thread t([] {
        EXPECT_EQ(os_thread_vtab_reg_ex(nullptr, "a_rather_long_thread_name", "txt", 5, __FILE__, __LINE__),
                  nullptr);
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        EXPECT_STREQ(name, "a_rather_long_t"); // the kernel keeps 15 characters
    });
    t.join();

    sigset_t set, old;
    // Blocking an empty set changes nothing, so the call can be tested without restoring a mask
    // afterwards.
    sigemptyset(&set);
    EXPECT_EQ(os_thread_sigmask(SIG_BLOCK, &set, &old), 0);
}

TEST(ThreadMisc, LocalKeys)
{
    pthread_key_t key;
    ASSERT_EQ(os_tls_alloc_key(&key), 0);
    int here = 1, there = 2;
    EXPECT_EQ(os_tls_set_value(key, &here), 0);
    std::thread t([&] {
        // The main thread has already set its value, yet a new thread starts with null: each
        // thread has its own slot under the shared key.
        EXPECT_EQ(os_tls_get_value(key), nullptr);
        os_tls_set_value(key, &there);
        EXPECT_EQ(os_tls_get_value(key), &there);
    });
    t.join();
    // The other thread's store under the same key must not have touched this one.
    EXPECT_EQ(os_tls_get_value(key), &here);
    EXPECT_EQ(os_tls_free_key(key), 0);
}

TEST(ThreadInfo, DisabledYieldsNothing)
{
    // The checks below hold only while the feature is off, so a test that switched it on must have
    // switched it off again.
    ASSERT_EQ(global_os_var.thrd_info_on, 0);
    EXPECT_EQ(thrd_info_lookup(), nullptr);
    EXPECT_EQ(thrd_get_sessid(), -1);
    EXPECT_EQ(thrd_get_pha(), nullptr);
    thrd_info rec;
    // Reports success although nothing is registered; the setters that follow are accepted in the
    // same way and leave the lookups empty.
    EXPECT_EQ(thrd_info_init(nullptr, &rec), 0);
    thrd_set_pha(&rec);
    thrd_set_local_time_zone(60);
    EXPECT_EQ(thrd_get_pha(), nullptr);
}

TEST(ThreadInfo, HostRecordPerThread)
{
    pthread_key_t key;
    ASSERT_EQ(os_tls_alloc_key(&key), 0);
    int32_t saved_index = global_os_var.worker_index;
    // The host supplies the key under which each thread's record is kept; it is set before the
    // feature is enabled.
    global_os_var.worker_index = (int32_t)key;
    thrd_enable();
    EXPECT_EQ(global_os_var.thrd_info_on, 1);

    int owner = 0;
    thrd_info rec;
    // Filled with a pattern so that the values checked below must have been written by the init
    // call and are not zeros left by chance.
    memset(&rec, 0xAB, sizeof rec);
    EXPECT_EQ(thrd_info_init(&owner, &rec), 0);
    EXPECT_EQ(thrd_info_lookup(), &rec);
    EXPECT_EQ(rec.sess_id, -1);
    EXPECT_EQ(rec.thread_id, os_thread_self_id());
    EXPECT_EQ(rec.flag, 'N');
    EXPECT_EQ(rec.owner, &owner);
    EXPECT_EQ(rec.pha, nullptr);
    EXPECT_EQ(rec.host[0], 0);

    thrd_sess_head sess{1234, -480};
    // Takes both the session id and the time zone from the session head. The call after it changes
    // the time zone alone.
    thrd_set_sessid(&sess);
    EXPECT_EQ(thrd_get_sessid(), 1234);
    EXPECT_EQ(rec.time_zone, -480);
    thrd_set_local_time_zone(120);
    EXPECT_EQ(rec.time_zone, 120);
    thrd_reset_sessid();
    EXPECT_EQ(thrd_get_sessid(), -1);
    thrd_set_pha(&owner);
    EXPECT_EQ(thrd_get_pha(), &owner);

    // The record was registered by the main thread only, so any other thread finds none.
    std::thread t([] { EXPECT_EQ(thrd_info_lookup(), nullptr); });
    t.join();

    // Must come before rec goes out of scope, or the slot would keep pointing at a dead stack
    // object.
    thrd_info_reset();
    EXPECT_EQ(thrd_info_lookup(), nullptr);
    // Switched off before the key is freed, so that no later lookup uses a key that no longer
    // exists, and the test for the disabled state finds what it expects.
    thrd_disable();
    global_os_var.worker_index = saved_index;
    os_tls_free_key(key);
}

} // namespace

}  // namespace rvi_t_tsan_thread_test
