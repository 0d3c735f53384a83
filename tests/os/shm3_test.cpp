// Third-generation host segments on real System V segments: the layout of
// each mutex mode, opening and refused headers, the striped mutexes seen
// from another process, the mode table and the AU flag split.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "os/shm3.h"
#include "shm_test_util.h"
#include "support/le_bytes.h"

namespace rvi_t_shm3_test { // own names: the test programs are unity builds

namespace {

using namespace shm_test;

using lebytes::le32;

// Copies four bytes as they lie in the segment, so that comparing them with le32 checks the width
// and byte order of a header field as well as its value.
std::vector<uint8_t> at(const uint8_t* p, size_t off)
{
    return std::vector<uint8_t>(p + off, p + off + 4);
}

struct Shm3Test : testing::Test {
    void SetUp() override { ASSERT_EQ(zvshm3_sys_init(), 0); }
    void TearDown() override
    {
        // The control functions are set back to mode 0 with null pointers because the tests point
        // them at a local os_sema2, a local array or a segment's mutexes, which are gone once the
        // test body returns. Without this a later test would start with stale addresses.
        zvshm3_sys_deinit(0);
        zvshm3_ipc_control_fun_set(0, nullptr, nullptr);
    }
};

// A segment of the test: created, attached in the given mode and, in mode 2,
// given its 101 robust mutexes as a host would.
struct Seg {
    // The key must stay declared before the guard: members are initialised in declaration order,
    // and the guard copies the key. next_key has only 16 running numbers for a pid, so keys come
    // round again and depend on each guard having removed its segment.
    uint32_t key = next_key();
    SegGuard guard{key};
    zvshm3 c{};
    // Returns the first failing code of create or attach, so a test can expect a refusal such as
    // -503. The handle stays attached on success; removing the key does not unmap the segment,
    // which lives on until its last detach.
    int32_t make(uint32_t size, int32_t mode)
    {
        int32_t err = 0;
        int32_t rc = zvshm3_create(&c, key, size, 1000, 0, &err);
        if (rc != 0)
            return rc;
        rc = zvshm3_attach(&c, nullptr, 1, mode);
        // The mutexes can be made only after attach has set mutex_arr, and only by the creator.
        // The openers in these tests leave them alone, since making them again would wipe the
        // state of a stripe that someone holds.
        if (rc == 0 && mode == 2)
            for (uint32_t i = 0; i < ZVSHM3_N_MUTEXES; i++)
                os_mutex2_create_share(&c.mutex_arr[i]);
        return rc;
    }
};

TEST_F(Shm3Test, LayoutOfEachModeWorkedOutByHand)
{
    // n = 1117: event area at 4,168 + 17,872; mutexes (mode 2) after its
    // 107,528 bytes; the AU array after those or straight after the events.
    struct Row {
        // Mode 2 puts 135232 - 129568 = 5664 bytes for the mutexes between the events and the AU
        // array. In modes 0 and 1 the offset 0 stands for no mutex array, and the AU array begins
        // where the mutexes would have been.
        int32_t mode;
        uint32_t mutex_off;
        uint32_t au_off;
    } rows[] = {{0, 0, 129568}, {1, 0, 129568}, {2, 129568, 135232}};
    for (const Row& r : rows) {
        Seg short_one;
        // 640000 bytes are room for 10000 AU entries of 64 bytes. One byte less must give -503,
        // and the exact size must pass, which pins the limit from both sides.
        EXPECT_EQ(short_one.make(r.au_off + 640000 - 1, r.mode), -503) << r.mode;
        zvshm3_detach(&short_one.c);

        Seg s;
        ASSERT_EQ(s.make(r.au_off + 640000, r.mode), 0) << r.mode;
        const uint8_t* h = s.c.addr;
        EXPECT_EQ(at(h, 12), le32(4096));
        EXPECT_EQ(at(h, 16), le32(1000));
        EXPECT_EQ(at(h, 20), le32(r.au_off)) << r.mode;
        EXPECT_EQ(at(h, 24), le32(10000)) << r.mode;
        // The cells start at 4168, after the 4096-byte header and 72 bytes of hash header. 1117
        // cells of 16 bytes take 17872 bytes, so the events start at 4168 + 17872 = 22040.
        EXPECT_EQ(at(h, 48), le32(22040));
        EXPECT_EQ(at(h, 56), le32(r.mutex_off)) << r.mode;
        EXPECT_EQ(zvshm3_get_hdr_base(h), (uint64_t)(uintptr_t)h);
        EXPECT_EQ(zvshm3_get_hdr_group_version(h), 1u);
        EXPECT_EQ(s.c.event_first, s.c.addr + 22040);
        EXPECT_EQ(s.c.event_area, s.c.addr + 22040);
        EXPECT_EQ(s.c.event_rest, s.c.addr + 22040 + 1024);
        EXPECT_EQ(s.c.event_rest2, s.c.event_rest);
        EXPECT_EQ(s.c.au_arr, s.c.addr + r.au_off);
        // A zero offset has to become a null pointer, not the address of the segment itself.
        EXPECT_EQ((uint8_t*)s.c.mutex_arr, r.mutex_off ? s.c.addr + r.mutex_off : nullptr);
        EXPECT_EQ(s.c.mutex_arr2, s.c.mutex_arr);
        EXPECT_EQ(s.c.hash_hdr.n_cells, 1117u);
        EXPECT_EQ((uint8_t*)s.c.hash_hdr.cells, s.c.addr + 4168);
        EXPECT_EQ(zvshm3_detach(&s.c), 0);
    }
}

TEST_F(Shm3Test, AnotherProcessOpensTheLayoutOfTheMode)
{
    Seg s;
    ASSERT_EQ(s.make(800000, 2), 0);
    // The exit status tells which step failed: 1 for open or attach, 2 for a wrong layout, 3 for
    // detach. gtest failures recorded in the child would not reach the parent, so the child uses
    // no EXPECT.
    pid_t pid = spawn([&] {
        zvshm3 o{};
        int32_t e = 0;
        if (zvshm3_open(&o, s.key, 123, &e) != 0 || zvshm3_attach(&o, nullptr, 0, 2) != 0)
            return 1;
        // The opener passes 123 yet must find the real size, 800000. The AU count follows from the
        // room left: (800000 - 135232) / 64 = 10387. Pointers are worked out from the opener's own
        // address, while base stays the address at which the creator attached.
        if (o.size != 800000 || o.event_off != 22040 || o.mutex_off != 129568 || o.au_off != 135232 ||
            o.au_count != (800000 - 135232) / 64 || o.hash_hdr.n_cells != 1117 ||
            (uint8_t*)o.mutex_arr != o.addr + 129568 || o.base != (uint64_t)(uintptr_t)s.c.addr)
            return 2;
        // This is called while the segment is still attached. The parent then reads 2 where a new
        // segment has 1, which shows that the count lives in the shared header.
        zvshm3_inc_group_version();
        return zvshm3_detach(&o) == 0 ? 0 : 3;
    });
    ASSERT_TRUE(exited_ok(wait_child(pid)));
    EXPECT_EQ(zvshm3_get_hdr_group_version(s.c.addr), 2u);

    // A mode-0 opener of a mode-2 segment does without the array; a mode-2
    // opener of a segment without one is refused.
    Seg plain;
    ASSERT_EQ(plain.make(800000, 0), 0);
    int32_t err = 0;
    zvshm3 o{};
    ASSERT_EQ(zvshm3_open(&o, s.key, 0, &err), 0);
    EXPECT_EQ(zvshm3_attach(&o, nullptr, 0, 0), 0);
    EXPECT_EQ(zvshm3_detach(&o), 0);
    ASSERT_EQ(zvshm3_open(&o, plain.key, 0, &err), 0);
    // A refused attach still leaves a handle that detach accepts with 0, and the same handle is
    // used for the next open.
    EXPECT_EQ(zvshm3_attach(&o, nullptr, 0, 2), -4546);
    EXPECT_EQ(zvshm3_detach(&o), 0);
    // A key without a segment gives the same -4546 as a refused layout. Here it comes from open
    // and not from attach, and err holds the system's reason.
    EXPECT_EQ(zvshm3_open(&o, next_key(), 0, &err), -4546);
    EXPECT_EQ(err, ENOENT);
}

TEST_F(Shm3Test, InconsistentHeadersAreRefused)
{
    Seg s;
    ASSERT_EQ(s.make(800000, 2), 0);
    // The copy covers the 4096-byte header and the 72-byte hash header, and ends at 4168 where the
    // cells begin. Putting it back before each row keeps one row's damage out of the next.
    std::vector<uint8_t> good(s.c.addr, s.c.addr + 4096 + 72);
    // Each row breaks one rule of the mode 2 layout. Events at 20000 start before the cells end at
    // 22040; events at 30000 would end at 30000 + 107528 = 137528, beyond the mutexes at 129568;
    // mutexes at 131000 would end at 136664, beyond the AU array at 135232; 100000 AUs need
    // 6400000 bytes in a segment of 800000.
    struct Row {
        const char* why;
        int32_t rc;
        std::function<void(uint8_t*)> spoil;
    } rows[] = {
        {"untouched (control)", 0, [](uint8_t*) {}},
        {"zeroed header", -4546, [](uint8_t* h) { memset(h, 0, 64); }},
        {"events over the cells", -4546, [](uint8_t* h) { zvshm3_set_event_arr_offset(h, 20000); }},
        {"events over the mutexes", -4546, [](uint8_t* h) { zvshm3_set_event_arr_offset(h, 30000); }},
        {"mutexes over the AU array", -4546, [](uint8_t* h) { zvshm3_set_mutex_arr_offset(h, 131000); }},
        {"mutexes misaligned", -4546, [](uint8_t* h) { zvshm3_set_mutex_arr_offset(h, 129570); }},
        {"AU array past the end", -4546, [](uint8_t* h) { zvshm3_set_hdr_au_arr_offset(h, 900000); }},
        {"too many AUs", -4546, [](uint8_t* h) { zvshm3_set_hdr_au_arr_size(h, 100000); }},
        {"hash table over the header", -4546, [](uint8_t* h) { zvshm3_set_hdr_hash_tab_offset(h, 56); }},
    };
    for (const Row& r : rows) {
        memcpy(s.c.addr, good.data(), good.size());
        r.spoil(s.c.addr);
        zvshm3 o{};
        int32_t err = 0;
        // Open succeeds even on a spoiled header, as the layout is checked by attach.
        ASSERT_EQ(zvshm3_open(&o, s.key, 0, &err), 0) << r.why;
        EXPECT_EQ(zvshm3_attach(&o, nullptr, 0, 2), r.rc) << r.why;
        EXPECT_EQ(zvshm3_detach(&o), 0) << r.why;
    }
}

// The stripes another process finds taken (trylock busy) right now.
std::set<uint32_t> taken_stripes(os_mutex2* arr)
{
    int fds[2];
    // The numbers 998 and 999 lie outside the stripes 0 to 100, so a probe that failed can never
    // equal an expected set.
    if (pipe(fds) != 0)
        return {999};
    pid_t pid = spawn([&] {
        uint8_t busy[ZVSHM3_N_MUTEXES];
        for (uint32_t i = 0; i < ZVSHM3_N_MUTEXES; i++) {
            // Only EBUSY counts as taken. A stripe that was free is now held by the probe and must
            // be released at once, or the probe itself would disturb what it measures.
            int rc = pthread_mutex_trylock(&arr[i].mutex);
            busy[i] = rc == EBUSY;
            if (rc == 0)
                pthread_mutex_unlock(&arr[i].mutex);
        }
        return write(fds[1], busy, sizeof busy) == (ssize_t)sizeof busy ? 0 : 1;
    });
    // The parent closes its write end so that the read below ends instead of blocking if nothing
    // was written. Waiting before reading is fine because 101 bytes fit in the pipe, so the child
    // never blocks on its write.
    close(fds[1]);
    std::set<uint32_t> out;
    if (!exited_ok(wait_child(pid, 30))) {
        close(fds[0]);
        return {999};
    }
    uint8_t busy[ZVSHM3_N_MUTEXES];
    if (read(fds[0], busy, sizeof busy) != (ssize_t)sizeof busy)
        out.insert(998);
    close(fds[0]);
    for (uint32_t i = 0; i < ZVSHM3_N_MUTEXES; i++)
        if (busy[i])
            out.insert(i);
    return out;
}

TEST_F(Shm3Test, StripesOfTheCallerArguments)
{
    Seg s;
    ASSERT_EQ(s.make(800000, 2), 0);
    zvshm3_ipc_control_fun_set(2, nullptr, s.c.mutex_arr);
    EXPECT_EQ(mutex_arr_inner, s.c.mutex_arr);
    EXPECT_EQ(sema_mutex_inner, nullptr);
    std::set<uint32_t> all;
    for (uint32_t i = 0; i < ZVSHM3_N_MUTEXES; i++)
        all.insert(i);
    // The stripe is (a * 65536 + b / 4) XOR 0x62946A4F, mod 101. For b = 4 the XOR turns the last
    // digit from F to E, one less, so 26 becomes 25. For a = 1 it adds 65536, which is 88 mod 101,
    // and 26 + 88 = 114 gives 13.
    struct Row {
        int32_t a, b;
        std::set<uint32_t> taken;
        const char* why;
    } rows[] = {
        {0, 0, {26}, "(0 XOR 0x62946A4F) mod 101"},
        {0, 3, {26}, "b / 4 is 0 as for b = 0"},
        {0, 4, {25}, "b / 4 = 1"},
        {1, 0, {13}, "a counts 65536"},
        {-1, 0, all, "a = -1 takes every stripe"},
    };
    for (const Row& r : rows) {
        zvshm3_mutex_enter(r.a, r.b);
        EXPECT_EQ(taken_stripes(s.c.mutex_arr), r.taken) << r.why;
        // The owner field reads -1 even while the stripe is held, so it cannot be used to tell
        // whether a stripe is taken.
        EXPECT_EQ(s.c.mutex_arr[r.a == -1 ? 0 : *r.taken.begin()].owner, -1) << r.why;
        zvshm3_mutex_exit(r.a, r.b);
        EXPECT_EQ(taken_stripes(s.c.mutex_arr), std::set<uint32_t>{}) << r.why;
    }
}

// The fixed order matters because two processes that each take every stripe would otherwise be
// able to wait for each other for ever.
TEST_F(Shm3Test, TakingEveryStripeGoesInIndexOrder)
{
    Seg s;
    ASSERT_EQ(s.make(800000, 2), 0);
    zvshm3_ipc_control_fun_set(2, nullptr, s.c.mutex_arr);
    os_mutex2_enter(&s.c.mutex_arr[50]); // the child will wait here
    pid_t all = spawn([&] {
        zvshm3_mutex_enter(-1, 0);
        zvshm3_mutex_exit(-1, 0);
        return 0;
    });
    // Once stripe 49 is taken the child waits on 50: everything below is
    // held, nothing above.
    std::set<uint32_t> seen;
    // The loop ends after 3000 looks, so a child that never gets to stripe 49 fails the comparison
    // below instead of hanging the test.
    for (int i = 0; i < 3000 && seen.count(49) == 0; i++) {
        seen = taken_stripes(s.c.mutex_arr);
        if (seen.count(49) == 0)
            usleep(1000);
    }
    // A look taken while the child was still climbing can find stripes it had not reached
    // yet and then the ones it took past them; once 49 is held the child stands at 50, so
    // a second look sees the held stripes as they stay.
    if (seen.count(49) != 0)
        seen = taken_stripes(s.c.mutex_arr);
    std::set<uint32_t> want;
    // Stripe 50 belongs to the set because the parent holds it; stripes 0 to 49 are the child's.
    for (uint32_t i = 0; i <= 50; i++)
        want.insert(i);
    EXPECT_EQ(seen, want);
    // The release has to come before the wait, since the child cannot finish without stripe 50.
    os_mutex2_exit(&s.c.mutex_arr[50]);
    EXPECT_TRUE(exited_ok(wait_child(all, 30)));
    EXPECT_EQ(taken_stripes(s.c.mutex_arr), std::set<uint32_t>{});
}

// Four processes add to one counter in the segment under the mode's mutex.
void counter_over_processes(int32_t mode)
{
    Seg s;
    ASSERT_EQ(s.make(800000, mode), 0);
    MutexGuard mguard(zvshm3_sema_key_get(kPath, s.key));
    os_sema2 m{};
    int32_t err = 0;
    // The mode must be set before zvshm3_mutex_create, because it selects which create function
    // runs.
    zvshm3_ipc_control_fun_set(mode, &m, s.c.mutex_arr);
    ASSERT_EQ(zvshm3_mutex_create(&m, kPath, s.key, &err), 0) << err;
    // The counter is the first word of the AU array. It starts at 0 because a new System V segment
    // is filled with zeros.
    auto* counter = reinterpret_cast<volatile uint32_t*>(s.c.au_arr);
    constexpr int kRounds = 2000;
    std::vector<pid_t> kids;
    for (int k = 0; k < 4; k++)
        kids.push_back(spawn([&] {
            // Each child opens the mutex for itself and points its own copy of the control state
            // at it; after the fork, changes there do not reach the parent or the other children.
            os_sema2 mine{};
            int32_t e = 0;
            if (zvshm3_mutex_open(&mine, kPath, s.key, &e) != 0)
                return 1;
            zvshm3_ipc_control_fun_set(mode, &mine, s.c.mutex_arr);
            // In mode 2, half of them take one stripe and half all of them.
            int32_t a = k % 2 == 0 ? 7 : -1;
            for (int i = 0; i < kRounds; i++) {
                zvshm3_mutex_enter(a, 12);
                uint32_t v = *counter;
                // Giving up the processor between the read and the write leaves the update half
                // done. If the mutex did not exclude the others, additions would be lost and the
                // total would fall short of 4 * 2000 = 8000.
                if (i % 16 == 0)
                    sched_yield();
                *counter = v + 1;
                zvshm3_mutex_exit(a, 12);
            }
            return 0;
        }));
    for (pid_t p : kids)
        EXPECT_TRUE(exited_ok(wait_child(p))) << mode;
    EXPECT_EQ(*counter, 4u * kRounds) << mode;
    EXPECT_EQ(zvshm3_mutex_free(&m), 0);
}

TEST_F(Shm3Test, EachModeSerialisesFourProcesses)
{
    // A failed ASSERT returns only from counter_over_processes, so the remaining modes still run.
    for (int32_t mode : {0, 1, 2})
        counter_over_processes(mode);
}

TEST_F(Shm3Test, ModeTwoHasNoMutexToMakeAndOtherModesChangeNothing)
{
    uint32_t key = next_key();
    uint32_t mkey = zvshm3_sema_key_get(kPath, key);
    MutexGuard mguard(mkey);
    // Only the address of this array is used; no mutex in it is made or locked.
    os_mutex2 arr[1];
    zvshm3_ipc_control_fun_set(2, nullptr, arr);
    // Mode 2 has no create function at all, yet create, open and free must still return 0, so that
    // callers need not know the mode.
    EXPECT_EQ(zvshm3_mutex_create_inner, nullptr);
    EXPECT_EQ(zvshm3_mutex_enter_inner, zvshm3_mutex_enter_ex2);
    os_sema2 m{};
    int32_t err = 0;
    EXPECT_EQ(zvshm3_mutex_create(&m, kPath, key, &err), 0);
    EXPECT_EQ(zvshm3_mutex_open(&m, kPath, key, &err), 0);
    EXPECT_EQ(zvshm3_mutex_free(&m), 0);
    EXPECT_LT(semget((key_t)mkey, 1, 0600), 0); // nothing was made
    EXPECT_NE(access(("/dev/shm/" + mguard.shm_name()).c_str(), F_OK), 0);

    zvshm3_ipc_control_fun_set(1, &m, arr);
    EXPECT_EQ(sema_mutex_inner, &m);
    EXPECT_EQ(mutex_arr_inner, nullptr);
    EXPECT_EQ(zvshm3_mutex_enter_inner, zvshm3_mutex_enter_ex);
    // An unknown mode must leave the earlier choice whole: the null semaphore passed here does not
    // replace &m, and the mode 1 functions stay.
    for (int32_t other : {3, -1, 100}) {
        zvshm3_ipc_control_fun_set(other, nullptr, arr);
        EXPECT_EQ(sema_mutex_inner, &m) << other;
        EXPECT_EQ(zvshm3_mutex_create_inner, zvshm3_mutex_create_ex) << other;
        EXPECT_EQ(zvshm3_mutex_exit_inner, zvshm3_mutex_exit_ex) << other;
    }
}

TEST(Shm3AuFlag, ThreeLowBits)
{
    struct Row {
        // Bit 0 goes to b0, bit 1 to b1 and bit 2 to b2, and higher bits are ignored: 0x0C is
        // binary 1100, so only b2 is set.
        uint32_t flag;
        uint8_t b0, b1, b2;
    } rows[] = {{5, 1, 0, 1}, {2, 0, 1, 0}, {7, 1, 1, 1}, {0xFFFFFFF8u, 0, 0, 0}, {0x0C, 0, 0, 1}};
    for (const Row& r : rows) {
        // The starting value 9 is no possible result, so an output that was not written shows up.
        uint8_t b0 = 9, b1 = 9, b2 = 9;
        shm3_au_flag_decode(r.flag, &b0, &b1, &b2);
        EXPECT_EQ(b0, r.b0) << r.flag;
        EXPECT_EQ(b1, r.b1) << r.flag;
        EXPECT_EQ(b2, r.b2) << r.flag;
    }
}

// Called inside the death test statement, so it limits only the child that is about to abort, not
// the test program.
void no_core_dump()
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

using Shm3Death = Shm3Test;

TEST_F(Shm3Death, FailedStripeEnterOrExitHalts)
{
    // In the fast style the statement runs in a plain fork of this process, which inherits the
    // attached segment and the control settings made above.
    GTEST_FLAG_SET(death_test_style, "fast");
    Seg s;
    ASSERT_EQ(s.make(800000, 2), 0);
    zvshm3_ipc_control_fun_set(2, nullptr, s.c.mutex_arr);
    EXPECT_EXIT(
        {
            no_core_dump();
            zvshm3_mutex_exit(0, 0); // not held
        },
        testing::KilledBySignal(SIGABRT), "");
    // Stripe 26 left unrecoverable by a dead holder's successor.
    pthread_mutex_t* mx = &s.c.mutex_arr[26].mutex;
    // The child exits while holding the lock. The next locker gets EOWNERDEAD, and unlocking
    // without marking the mutex consistent makes it unusable for good. The arguments (0, 0) lead
    // to stripe 26, so the enter below meets this mutex.
    ASSERT_TRUE(exited_ok(wait_child(spawn([&] { return pthread_mutex_lock(mx); }))));
    ASSERT_EQ(pthread_mutex_lock(mx), EOWNERDEAD);
    pthread_mutex_unlock(mx);
    EXPECT_EXIT(
        {
            no_core_dump();
            zvshm3_mutex_enter(0, 0);
        },
        testing::KilledBySignal(SIGABRT), "");
    // A dead holder alone is survived.
    pthread_mutex_t* other = &s.c.mutex_arr[25].mutex;
    ASSERT_TRUE(exited_ok(wait_child(spawn([&] { return pthread_mutex_lock(other); }))));
    // The arguments (0, 4) lead to stripe 25, whose holder has just died. Enter has to take over
    // the lock, and the exit must then work as usual.
    zvshm3_mutex_enter(0, 4);
    zvshm3_mutex_exit(0, 4);
}

} // namespace

}  // namespace rvi_t_shm3_test
