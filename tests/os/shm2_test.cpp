// Second-generation host segments on real System V segments, between
// processes: layout, header bytes, opening, refused headers, the shared hash
// table and the two mutex variants.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <cstring>
#include <functional>
#include <vector>

#include "containers/hash.h"
#include "os/shm2.h"
#include "shm_test_util.h"

namespace rvi_t_shm2_test { // own names: the test programs are unity builds

namespace {

using namespace shm_test;

// Copies raw bytes so that the stored layout is compared without relying on the header accessors.
// The expected lists below are little-endian.
std::vector<uint8_t> bytes(const void* p, size_t off, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p) + off;
    return std::vector<uint8_t>(b, b + n);
}

// Puts the process-wide state back the way a fresh process has it.
struct Shm2Test : testing::Test {
    void SetUp() override { ASSERT_EQ(zvshm2_sys_init(), 0); }
    void TearDown() override
    {
        zvshm2_sys_deinit(0);
        // The mutex variant belongs to the whole process. Without the reset, a test that chose the
        // robust mutex would leave it to the next one.
        zvshm2_ipc_control_fun_set(0);
    }
};

TEST_F(Shm2Test, LayoutOfAThousandEntriesWorkedOutByHand)
{
    uint32_t key = next_key();
    SegGuard guard(key);
    zvshm2 c{};
    int32_t err = -1;
    // 1,117 cells of 16 bytes follow the first 4,096 + 72 bytes and end at 22,040, which is
    // rounded up to 22,048. With 10,000 extents of 64 bytes the segment comes to 662,048.
    ASSERT_EQ(zvshm2_create(&c, key, 662048, 1000, 0, &err), 0);
    // The last argument separates the roles: 1 for the creator, which writes the header and an
    // empty hash table, and 0 for an opener, which reads and checks them.
    ASSERT_EQ(zvshm2_attach(&c, nullptr, 1), 0);
    ASSERT_EQ(global_shm2_sys->shm, &c);

    // n = 1117 cells: the extents begin at (1117 + 261) * 16 = 22048 and the
    // segment holds exactly 10,000 of them.
    std::vector<uint8_t> want = {
        0x20, 0x1A, 0x0A, 0x00, // size 662,048
    };
    EXPECT_EQ(bytes(c.addr, 0, 4), want);
    EXPECT_EQ(zvshm2_get_hdr_id(c.addr), c.id);
    EXPECT_EQ(bytes(c.addr, 12, 16), (std::vector<uint8_t>{0x00, 0x10, 0x00, 0x00,    // hash table at 4096
                                                           0xE8, 0x03, 0x00, 0x00,    // 1,000 requested
                                                           0x20, 0x56, 0x00, 0x00,    // extents at 22,048
                                                           0x10, 0x27, 0x00, 0x00})); // 10,000 of them
    EXPECT_EQ(zvshm2_get_hdr_key(c.addr), key);
    uint64_t base = (uint64_t)(uintptr_t)c.addr;
    // The header keeps the address at which the creator attached the segment. The shifts build its
    // expected bytes, lowest first.
    std::vector<uint8_t> base_le;
    for (int i = 0; i < 8; i++)
        base_le.push_back((uint8_t)(base >> (8 * i)));
    EXPECT_EQ(bytes(c.addr, 32, 8), base_le);
    EXPECT_EQ(bytes(c.addr, 40, 8), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    // The shared table: 1117 cells right after its 72-byte header, all empty.
    EXPECT_EQ(bytes(c.addr, 4096, 4), (std::vector<uint8_t>{0x5D, 0x04, 0x00, 0x00}));
    EXPECT_EQ(c.hash_hdr.n_cells, 1117u);
    EXPECT_EQ((uint8_t*)c.hash_hdr.cells, c.addr + 4168);
    for (uint32_t i = 0; i < 1117; i++)
        ASSERT_EQ(c.hash_hdr.cells[i].head, nullptr) << i;
    EXPECT_EQ(c.ext_arr, c.addr + 22048);
    EXPECT_EQ(c.ext_count, 10000u);
    EXPECT_EQ(c.base, base);

    // Owner-only, and the group version moves in the header.
    struct shmid_ds ds;
    ASSERT_EQ(shmctl((int)c.id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(zvshm2_get_group_version(), 1u);
    zvshm2_inc_group_version();
    EXPECT_EQ(zvshm2_get_group_version(), 2u);
    EXPECT_EQ(bytes(c.addr, 40, 8), (std::vector<uint8_t>{2, 0, 0, 0, 0, 0, 0, 0}));

    // The slot's segment goes with deinit.
    zvshm2_sys_deinit(1);
    // The slot is now empty, and TearDown calls deinit once more, so deinit has to accept that
    // state.
    EXPECT_EQ(global_shm2_sys, nullptr);
    EXPECT_LT(shmget((key_t)key, 0, 0600), 0);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Shm2Test, CreateNeedsRoomForTenThousandExtents)
{
    // A segment needs its extent offset plus 10,000 * 64 bytes. With count 0 there are 101 cells,
    // ending at 4,168 + 1,616 = 5,784, so the extents begin at 5,792 and 645,792 bytes are just
    // enough.
    struct Row {
        uint32_t size;
        uint32_t count;
        int32_t rc;
        const char* why;
    } rows[] = {
        {662047, 1000, -503, "one byte short of 22,048 + 640,000"},
        {662048, 1000, 0, "exactly enough"},
        {645792, 0, 0, "n = 101: extents at 5,792"},
        {645791, 0, -503, "n = 101, one byte short"},
        {1 << 20, 0xFFFFFFFF, -503, "a wild count never fits"},
    };
    for (const Row& r : rows) {
        uint32_t key = next_key();
        SegGuard guard(key);
        zvshm2 c{};
        int32_t err = 0;
        // Creating succeeds even when the size is too small; the room is checked when the creator
        // attaches.
        ASSERT_EQ(zvshm2_create(&c, key, r.size, r.count, 0, &err), 0) << r.why;
        EXPECT_EQ(zvshm2_attach(&c, nullptr, 1), r.rc) << r.why;
        EXPECT_EQ(zvshm2_detach(&c), 0) << r.why;
        EXPECT_EQ(zvshm2_remove(&c), 0) << r.why;
    }
}

TEST_F(Shm2Test, OpeningAMissingSegmentFailsAndCreatesNothing)
{
    uint32_t key = next_key();
    SegGuard guard(key);
    zvshm2 c{};
    int32_t err = 0;
    EXPECT_EQ(zvshm2_open(&c, key, 700000, &err), -4546);
    EXPECT_EQ(err, ENOENT);
    // Size 0 without IPC_CREAT is a plain lookup, so the failure shows that open left nothing
    // behind.
    EXPECT_LT(shmget((key_t)key, 0, 0600), 0);
    // Creating with an existing segment's key and a larger size fails too.
    ASSERT_EQ(zvshm2_create(&c, key, 662048, 1000, 0, &err), 0);
    zvshm2 big{};
    EXPECT_EQ(zvshm2_create(&big, key, 800000, 1000, 0, &err), -9728);
    EXPECT_EQ(err, EINVAL);
}

// A chained node of the test's own, in the extent area.  Links are stored
// as the creator's addresses, which every process translates with the base.
struct Node {
    // Address in the creator's process, with 0 ending the chain. The whole node takes 32 bytes, so
    // it fits in a 64-byte extent.
    uint64_t next;
    char name[16];
    uint32_t value;
};

// Turns a creator address into one valid here by keeping its distance from the base: with base
// 0x7000, 0x7040 is offset 0x40 and becomes c.addr + 0x40. Zero stays null.
uint8_t* local(const zvshm2& c, uint64_t creator_ptr)
{
    return creator_ptr == 0 ? nullptr : c.addr + (creator_ptr - c.base);
}

// Puts a node at the head of its chain. It takes no lock and does not look for a free slot: the
// caller picks an unused slot below ext_count and keeps other processes out. Names are cut to 15
// characters.
void insert(zvshm2& c, uint32_t slot, const char* name, uint32_t value)
{
    auto* n = reinterpret_cast<Node*>(c.ext_arr + slot * 64);
    snprintf(n->name, sizeof n->name, "%s", name);
    n->value = value;
    hash_cell& cell = c.hash_hdr.cells[hash_fold_cell(zv_hash_get_fold(name), c.hash_hdr.n_cells)];
    // The old head is saved in next before head is overwritten; the other way round the rest of
    // the chain would be lost.
    n->next = (uint64_t)(uintptr_t)cell.head;
    // Stored as base plus offset: with extents at 22,048, slot 3 lies at 22,048 + 192 = 22,240. A
    // local address would be wrong in a process that attached elsewhere.
    cell.head = (void*)(uintptr_t)(c.base + ((uint8_t*)n - c.addr));
}

// Walks one chain, translating each link before following it. Names are compared exactly, because
// the fold puts names such as abc and ABC into the same cell.
const Node* find(const zvshm2& c, const char* name)
{
    const hash_cell& cell = c.hash_hdr.cells[hash_fold_cell(zv_hash_get_fold(name), c.hash_hdr.n_cells)];
    for (auto* n = reinterpret_cast<const Node*>(local(c, (uint64_t)(uintptr_t)cell.head)); n != nullptr;
         n = reinterpret_cast<const Node*>(local(c, n->next)))
        if (strcmp(n->name, name) == 0)
            return n;
    return nullptr;
}

TEST_F(Shm2Test, AnotherProcessOpensReadsTheLayoutAndSharesTheTable)
{
    uint32_t key = next_key();
    SegGuard guard(key);
    zvshm2 c{};
    int32_t err = 0;
    ASSERT_EQ(zvshm2_create(&c, key, 700000, 1000, 0, &err), 0);
    ASSERT_EQ(zvshm2_attach(&c, nullptr, 1), 0);
    // "abc" and "ABC" fold alike: both land in one chain.
    insert(c, 0, "abc", 1);
    insert(c, 1, "ABC", 2);
    insert(c, 2, "extent", 3);

    pid_t pid = spawn([&] {
        zvshm2 o{};
        int32_t e = 0;
        // Opening with 4,096 bytes works although the segment is larger; the real size comes from
        // the header at attach.
        if (zvshm2_open(&o, key, 4096, &e) != 0 || zvshm2_attach(&o, nullptr, 0) != 0)
            return 1;
        // The extents fill all the room after their start: 677,952 / 64 = 10,593 of them, not just
        // the required 10,000.
        if (o.size != 700000 || o.ext_off != 22048 || o.ext_count != (700000 - 22048) / 64 ||
            o.hash_count != 1000)
            return 2;
        // c is the child's copy from the fork and holds the parent's address. That mapping is
        // inherited too, so o is attached at a second address and its base differs from its addr.
        if (o.base != (uint64_t)(uintptr_t)c.addr || o.hash_hdr.n_cells != 1117 ||
            (uint8_t*)o.hash_hdr.cells != o.addr + 4168 || o.group_version != 1)
            return 3;
        const Node* a = find(o, "abc");
        const Node* b = find(o, "ABC");
        const Node* x = find(o, "extent");
        if (a == nullptr || a->value != 1 || b == nullptr || b->value != 2 || x == nullptr || x->value != 3)
            return 4;
        if (find(o, "absent") != nullptr)
            return 5;
        insert(o, 3, "from child", 4);
        zvshm2_inc_group_version(); // the opener is the registered segment here
        return zvshm2_detach(&o) == 0 ? 0 : 6;
    });
    // insert takes no lock, so the parent reads the chain only after the child has ended.
    ASSERT_TRUE(exited_ok(wait_child(pid)));
    const Node* n = find(c, "from child");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->value, 4u);
    EXPECT_EQ(zvshm2_get_hdr_group_version(c.addr), 2u); // seen through the header
    EXPECT_EQ(zvshm2_get_group_version(), 1u);           // the process's own copy until it reads again
    zvshm2_get_hdr_info(&c);
    EXPECT_EQ(zvshm2_get_group_version(), 2u);
}

TEST_F(Shm2Test, ZeroedOrInconsistentHeadersAreRefused)
{
    uint32_t key = next_key();
    SegGuard guard(key);
    zvshm2 c{};
    int32_t err = 0;
    ASSERT_EQ(zvshm2_create(&c, key, 662048, 1000, 0, &err), 0);
    ASSERT_EQ(zvshm2_attach(&c, nullptr, 1), 0);
    std::vector<uint8_t> good(c.addr, c.addr + 4096 + 72);

    // Some spoiled values lie close to the limits: 10,001 extents need 22,048 + 640,064 = 662,112
    // bytes, 64 too many, and offset 20,000 falls before the end of the cells at 22,040. Offset
    // 0xFFFFFFF8 plus a 72-byte table header would wrap to 64 in 32 bits, and still has to be
    // refused.
    struct Row {
        const char* why;
        int32_t rc;
        std::function<void(uint8_t*)> spoil;
    } rows[] = {
        {"untouched (control)", 0, [](uint8_t*) {}},
        {"zeroed header", -4546, [](uint8_t* h) { memset(h, 0, 48); }},
        {"size beyond the segment", -4546, [](uint8_t* h) { zvshm2_set_hdr_size(h, 662049); }},
        {"size zero", -4546, [](uint8_t* h) { zvshm2_set_hdr_size(h, 0); }},
        {"extent array past the end", -4546, [](uint8_t* h) { zvshm2_set_hdr_extent_arr_offset(h, 700000); }},
        {"too many extents", -4546, [](uint8_t* h) { zvshm2_set_hdr_extent_arr_size(h, 10001); }},
        {"extents over the cells", -4546, [](uint8_t* h) { zvshm2_set_hdr_extent_arr_offset(h, 20000); }},
        {"hash table past the end", -4546, [](uint8_t* h) { zvshm2_set_hdr_hash_tab_offset(h, 0xFFFFFFF8); }},
        {"hash table over the header", -4546, [](uint8_t* h) { zvshm2_set_hdr_hash_tab_offset(h, 0); }},
        {"hash table misaligned", -4546, [](uint8_t* h) { zvshm2_set_hdr_hash_tab_offset(h, 4097); }},
        {"no cells", -4546, [](uint8_t* h) { memset(h + 4096, 0, 4); }},
        {"more cells than the room", -4546, [](uint8_t* h) { memset(h + 4096, 0xFF, 4); }},
        {"another segment's id", -4546, [](uint8_t* h) { zvshm2_set_hdr_id(h, zvshm2_get_hdr_id(h) + 1); }},
    };
    for (const Row& r : rows) {
        // Restoring the good bytes first keeps the faults of earlier rows out of this one.
        memcpy(c.addr, good.data(), good.size());
        r.spoil(c.addr);
        zvshm2 o{};
        // open does not judge the header, so it succeeds on spoiled segments as well; attach is
        // the step that refuses them.
        ASSERT_EQ(zvshm2_open(&o, key, 0, &err), 0) << r.why;
        int32_t rc = zvshm2_attach(&o, nullptr, 0);
        EXPECT_EQ(rc, r.rc) << r.why;
        EXPECT_EQ(o.id, c.id) << r.why; // detach and remove still go to the real segment
        EXPECT_EQ(zvshm2_detach(&o), 0) << r.why;
    }
}

// Four processes add to one counter in the segment under the mutex; without
// it the read-yield-write loses updates.
void counter_over_processes(int32_t ex)
{
    // The variant is set before the mutex is made and before the forks, so the children inherit it
    // and open the same kind.
    zvshm2_ipc_control_fun_set(ex);
    uint32_t key = next_key();
    SegGuard guard(key);
    MutexGuard mguard(zvshm2_sema_key_get(kPath, key));
    zvshm2 c{};
    int32_t err = 0;
    ASSERT_EQ(zvshm2_create(&c, key, 662048, 1000, 0, &err), 0);
    ASSERT_EQ(zvshm2_attach(&c, nullptr, 1), 0);
    os_sema2 m{};
    ASSERT_EQ(zvshm2_mutex_create(&m, kPath, key, &err), 0) << err;
    // The counter is the first extent and starts at zero, because a new System V segment is
    // zero-filled. volatile makes the loop read and write the shared memory in each round.
    auto* counter = reinterpret_cast<volatile uint32_t*>(c.ext_arr);
    constexpr int kRounds = 2000;
    std::vector<pid_t> kids;
    for (int k = 0; k < 4; k++)
        kids.push_back(spawn([&] {
            os_sema2 mine{};
            int32_t e = 0;
            if (zvshm2_mutex_open(&mine, kPath, key, &e) != 0)
                return 1;
            for (int i = 0; i < kRounds; i++) {
                zvshm2_mutex_enter(&mine);
                uint32_t v = *counter;
                // Yielding between the read and the write lets other children run in the gap, so a
                // mutex that fails to exclude them shows up as a total below 4 * 2,000 = 8,000.
                if (i % 16 == 0)
                    sched_yield();
                *counter = v + 1;
                zvshm2_mutex_exit(&mine);
            }
            return 0;
        }));
    for (pid_t p : kids)
        EXPECT_TRUE(exited_ok(wait_child(p)));
    EXPECT_EQ(*counter, 4u * kRounds);
    EXPECT_EQ(zvshm2_mutex_free(&m), 0);
}

TEST_F(Shm2Test, SemaphoreMutexSerialisesFourProcesses)
{
    counter_over_processes(0);
}

TEST_F(Shm2Test, RobustMutexSerialisesFourProcesses)
{
    counter_over_processes(1);
}

TEST_F(Shm2Test, VariantsAreNamedAfterTheMutexKey)
{
    uint32_t key = next_key();
    uint32_t mkey = zvshm2_sema_key_get(kPath, key);
    // The segment key is mixed with the path's key, so different segment keys under one path give
    // different mutexes.
    EXPECT_EQ(mkey, key ^ os_sema2_key_get(kPath, 0, 0));
    MutexGuard mguard(mkey);
    int32_t err = 0;
    os_sema2 m{};
    ASSERT_EQ(zvshm2_mutex_create(&m, kPath, key, &err), 0);
    EXPECT_EQ(std::string(m.name), "Global\\ZVSHM" + std::to_string((int32_t)mkey));
    EXPECT_GE(semget((key_t)mkey, 1, 0600), 0);
    EXPECT_EQ(zvshm2_mutex_free(&m), 0);
    EXPECT_LT(semget((key_t)mkey, 1, 0600), 0);
    os_sema2 o{};
    EXPECT_EQ(zvshm2_mutex_open(&o, kPath, key, &err), -4546);
    EXPECT_EQ(err, ENOENT);

    zvshm2_ipc_control_fun_set(1);
    ASSERT_EQ(zvshm2_mutex_create(&m, kPath, key, &err), 0);
    EXPECT_EQ(std::string(m.shm_name), mguard.shm_name());
    EXPECT_EQ(access(("/dev/shm/" + mguard.shm_name()).c_str(), F_OK), 0);
    EXPECT_EQ(zvshm2_mutex_free(&m), 0);
    EXPECT_EQ(zvshm2_mutex_open(&o, kPath, key, &err), -4546);
    EXPECT_EQ(err, ENOENT);
}

TEST_F(Shm2Test, NextEntrantTakesOverFromADeadHolder)
{
    zvshm2_ipc_control_fun_set(1);
    uint32_t key = next_key();
    MutexGuard mguard(zvshm2_sema_key_get(kPath, key));
    os_sema2 m{};
    int32_t err = 0;
    ASSERT_EQ(zvshm2_mutex_create(&m, kPath, key, &err), 0);
    pid_t holder = spawn([&] {
        os_sema2 mine{};
        int32_t e = 0;
        if (zvshm2_mutex_open(&mine, kPath, key, &e) != 0)
            return 1;
        zvshm2_mutex_enter(&mine);
        return 0; // ends holding it
    });
    ASSERT_TRUE(exited_ok(wait_child(holder)));
    // In a child, so that a failed take-over fails the test by its deadline.
    pid_t next = spawn([&] {
        os_sema2 mine{};
        int32_t e = 0;
        if (zvshm2_mutex_open(&mine, kPath, key, &e) != 0)
            return 1;
        // This enter meets the dead holder's lock and has to mark the mutex consistent. Otherwise
        // the exit would leave it unrecoverable, and the second enter would stop the process.
        zvshm2_mutex_enter(&mine);
        zvshm2_mutex_exit(&mine);
        zvshm2_mutex_enter(&mine); // consistent again
        zvshm2_mutex_exit(&mine);
        return 0;
    });
    EXPECT_TRUE(exited_ok(wait_child(next, 30)));
    zvshm2_mutex_free(&m);
}

// Called inside the child that is meant to abort, so the parent's own limit stays as it is.
void no_core_dump()
{
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

using Shm2Death = Shm2Test;

TEST_F(Shm2Death, FailedEnterOrExitHalts)
{
    // Forked at the statement, so that the mutex and its guard are the
    // parent's: the guard removes it after the child stopped.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The semaphore is gone: entering fails (EINVAL) and stops the process.
    os_sema2 gone{};
    gone.sem_id = -1;
    EXPECT_EXIT(
        {
            no_core_dump();
            zvshm2_mutex_enter(&gone);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            no_core_dump();
            zvshm2_mutex_exit(&gone);
        },
        testing::KilledBySignal(SIGABRT), "");

    zvshm2_ipc_control_fun_set(1);
    uint32_t key = next_key();
    MutexGuard mguard(zvshm2_sema_key_get(kPath, key));
    os_sema2 m{};
    int32_t err = 0;
    ASSERT_EQ(zvshm2_mutex_create(&m, kPath, key, &err), 0);
    EXPECT_EXIT(
        {
            no_core_dump();
            zvshm2_mutex_exit(&m); // not held
        },
        testing::KilledBySignal(SIGABRT), "");
    // Left unrecoverable: a dead holder's successor gave it up inconsistent.
    auto* mx = static_cast<pthread_mutex_t*>(m.shm_addr);
    // The child inherits the mapping, locks the mutex and ends while holding it; the lock's
    // result, 0, serves as its success status.
    ASSERT_TRUE(exited_ok(wait_child(spawn([&] { return pthread_mutex_lock(mx); }))));
    // EOWNERDEAD still grants the lock. Unlocking without pthread_mutex_consistent then makes the
    // mutex unusable for good.
    ASSERT_EQ(pthread_mutex_lock(mx), EOWNERDEAD);
    pthread_mutex_unlock(mx);
    EXPECT_EXIT(
        {
            no_core_dump();
            zvshm2_mutex_enter(&m); // ENOTRECOVERABLE
        },
        testing::KilledBySignal(SIGABRT), "");
    zvshm2_mutex_free(&m);
}

} // namespace

}  // namespace rvi_t_shm2_test
