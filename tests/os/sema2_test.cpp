// The System V guard and the shared-memory mutex object, between processes.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "os/sema.h"
#include "support/child_wait.h"

namespace rvi_t_sema2_test { // own names: the test programs are unity builds

namespace {

TEST(Sema2Key, Vectors)
{
    // Two bytes are stored as they are, 0x61 lowest and 0x62 above it, with instance 1 in the top
    // four bits.
    EXPECT_EQ(os_sema2_key_get("ab", 1, 0), 0x10006261u);
    EXPECT_EQ(os_sema2_key_get(nullptr, 0x13, 0), 0x30000000u);
    // A single byte goes through the fold: 0x61 * 16777619 is 0x610098B3, and its top four bits
    // give way to instance 0.
    EXPECT_EQ(os_sema2_key_get("a", 0, 0), 0x010098B3u);
    EXPECT_EQ(os_sema2_key_get("", 2, 0), 0x20000000u);
    EXPECT_EQ(os_sema2_key_get(nullptr, 0x1F0, 0), 0u); // cut to 8 bits, then 4
    // Longer texts: FNV-style fold, top nibble from the instance.
    uint32_t h = 0;
    for (unsigned char b : std::string("abc"))
        h = (h ^ b) * 16777619u;
    EXPECT_EQ(os_sema2_key_get("abc", 5, 0), 0x50000000u | (h & 0x0FFFFFFFu));
}

TEST(Sema2Key, Name)
{
    char buf[OS_SEMA2_NAME_LEN];
    EXPECT_EQ(os_sema2_name_get(buf, "ZV$INNER", 42), 17);
    EXPECT_STREQ(buf, "Global\\ZV$INNER42");
    // A name that needs exactly 64 bytes, or more, is cut to the 63 that fit.
    for (size_t len : {55u, 60u}) {
        // 7 + 55 + 2 characters make 64, one more than fits beside the terminator. The return
        // value is the stored length, not the wanted one, and the Z fill leaves no chance
        // terminator behind.
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(os_sema2_name_get(buf, std::string(len, 'x').c_str(), 42), OS_SEMA2_NAME_LEN - 1) << len;
        EXPECT_EQ(strlen(buf), static_cast<size_t>(OS_SEMA2_NAME_LEN - 1));
    }
}

// Works on a key taken from the low 24 bits of the process id, to keep parallel runs apart. System
// V semaphores outlive their process, so TearDown removes the set by key even when a test stopped
// half-way.
struct Guard : testing::Test {
    uint32_t key = 0;
    os_sema2 g{};
    void SetUp() override { key = 0x0E000000u | ((uint32_t)getpid() & 0xFFFFFF); }
    void TearDown() override
    {
        int id = semget((key_t)key, 1, 0600);
        if (id >= 0)
            semctl(id, 0, IPC_RMID);
    }
    // Looks the set up by key, independently of g. The value is 1 while the guard is held, and 0
    // when it is free or taken with os_sema2_p.
    int value() { return semctl(semget((key_t)key, 1, 0600), 0, GETVAL); }
};

TEST_F(Guard, HeldByOneProcessOwnerOnly)
{
    int32_t err = 99;
    ASSERT_EQ(os_sema2_create_low(&g, key, &err, 0), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(g.key, key);
    EXPECT_EQ(value(), 1);
    struct semid_ds ds;
    // Linux leaves this union for the caller to define; IPC_STAT writes through its buf member.
    union {
        int val;
        struct semid_ds* buf;
    } arg;
    arg.buf = &ds;
    ASSERT_EQ(semctl(g.sem_id, 0, IPC_STAT, arg), 0);
    EXPECT_EQ(ds.sem_perm.mode & 0777, 0600); // nobody else may take or release it
    // The last-operation time stays 0 until a first semop, so a positive value shows that create
    // performed one.
    EXPECT_GT(os_sema2_otime_get(g.sem_id), 0);
    EXPECT_EQ(os_sema2_otime_get(-1), -1);

    // A second process on the held key is refused, with no error code, and
    // gives its unit back.
    pid_t pid = fork();
    // The child ends with _exit; a normal return would run the fixture's TearDown and remove the
    // parent's set.
    if (pid == 0) {
        os_sema2 other{};
        int32_t e = 99;
        int32_t rc = os_sema2_create_low(&other, key, &e, 0);
        _exit(rc == 0 && e == 0 ? 0 : 1);
    }
    int status = 0;
    status = rvi_test::wait_child(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(value(), 1);

    char msg[OS_SEMA2_MSG_LEN];
    EXPECT_EQ(os_sema2_is_exist(nullptr, 0, 0, msg), os_sema2_key_get(nullptr, 0, 0) == key);
    EXPECT_EQ(os_sema2_free(&g), 1);
    EXPECT_EQ(g.key, 0u);
    EXPECT_EQ(g.name[0], '\0');
    EXPECT_LT(semget((key_t)key, 1, 0600), 0); // removed
    EXPECT_EQ(os_sema2_free(&g), 1);           // nothing held
}

TEST_F(Guard, DeadHoldersUnitComesBack)
{
    pid_t pid = fork();
    if (pid == 0) {
        os_sema2 held{};
        int32_t e = 0;
        _exit(os_sema2_create_low(&held, key, &e, 0) == 1 ? 0 : 1); // dies holding it
    }
    int status = 0;
    status = rvi_test::wait_child(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(value(), 0); // SEM_UNDO gave the unit back
    int32_t err = 0;
    // The set itself outlived the child, with value 0, so create must accept an existing set that
    // is free.
    EXPECT_EQ(os_sema2_create_low(&g, key, &err, 0), 1);
    EXPECT_EQ(os_sema2_free(&g), 1);
}

TEST_F(Guard, CreateByTextAndInstance)
{
    int32_t err = 5;
    std::string text = "rvi_guard_" + std::to_string(getpid());
    // Setting key here makes value() and TearDown work on the set this test creates.
    key = os_sema2_key_get(text.c_str(), 3, 0);
    ASSERT_EQ(os_sema2_create(&g, text.c_str(), 3, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(std::string(g.name), "Global\\ZV$INNER" + std::to_string((int32_t)key));
    char msg[OS_SEMA2_MSG_LEN];
    EXPECT_EQ(os_sema2_is_exist(text.c_str(), 3, 0, msg), 1);
    EXPECT_NE(std::string(msg).find("check sema is being used"), std::string::npos) << msg;
    // The guard as a cross-process lock.
    EXPECT_EQ(os_sema2_p(&g), 0);
    EXPECT_EQ(value(), 0);
    EXPECT_EQ(os_sema2_is_exist(text.c_str(), 3, 0, msg), 0);
    EXPECT_NE(std::string(msg).find("not being used"), std::string::npos) << msg;
    EXPECT_EQ(os_sema2_v(&g), 0);
    os_sema2 opened{};
    int32_t e = 0;
    EXPECT_EQ(os_sema2_id_get(&opened, key, &e), 1);
    EXPECT_EQ(opened.sem_id, g.sem_id);
    EXPECT_EQ(os_sema2_free(&g), 1);
    EXPECT_EQ(os_sema2_id_get(&opened, key, &e), 0);
    EXPECT_EQ(e, ENOENT);
    EXPECT_EQ(os_sema2_is_exist(text.c_str(), 3, 0, msg), 0);
    EXPECT_NE(std::string(msg).find("semget failed"), std::string::npos) << msg;
}

TEST(Sema2Shm, RobustMutexObjectOwnerOnly)
{
    os_sema2 g{};
    snprintf(g.shm_name, sizeof g.shm_name, "/rvi_sema2_%d", (int)getpid());
    int32_t e = 0;
    ASSERT_EQ(os_sema2_create_low_ex(&g, &e), 1);
    ASSERT_NE(g.shm_addr, nullptr);
    int fd = shm_open(g.shm_name, O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, OS_SEMA2_SHM_SIZE);

    os_sema2 other{};
    // Copying just the name makes the second handle map the object by itself, at an address of its
    // own.
    memcpy(other.shm_name, g.shm_name, sizeof g.shm_name);
    ASSERT_EQ(os_sema2_id_get_ex(&other, &e), 1);
    auto* m1 = static_cast<pthread_mutex_t*>(g.shm_addr);
    auto* m2 = static_cast<pthread_mutex_t*>(other.shm_addr);
    ASSERT_EQ(pthread_mutex_lock(m1), 0);
    // The lock was taken through the other mapping, so EBUSY shows that both see one memory. A
    // plain lock here would wait for its own thread.
    EXPECT_EQ(pthread_mutex_trylock(m2), EBUSY); // the same mutex
    pthread_mutex_unlock(m1);
    // This drops the second view only; the object and g's mapping stay until os_sema2_free_ex.
    munmap(other.shm_addr, OS_SEMA2_SHM_SIZE);

    EXPECT_EQ(os_sema2_free_ex(&g), 1);
    os_sema2 gone{};
    memcpy(gone.shm_name, g.shm_name, sizeof g.shm_name);
    EXPECT_EQ(os_sema2_id_get_ex(&gone, &e), 0);
    EXPECT_EQ(e, ENOENT);
}

} // namespace

}  // namespace rvi_t_sema2_test
