// The fork table and the fork generation: before a fork the rows are taken in their order, after
// it given back in the reverse order, in the parent by their give and in the child by their
// give_child (their give without one); the child counts one generation more than its parent,
// a grandchild one more again.  A lock of the table that another thread holds makes the fork
// wait for it, so the child finds it free.

#include "os/fork.h"

#include "api/fork.h"
#include "support/child_wait.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace rvi_t_fork_test { // own names: the test programs are unity builds

namespace {

// What the rows did, in order; each process has its own copy after the fork.
char g_log[64];
size_t g_len = 0;

void note(char c)
{
    if (g_len + 1 < sizeof g_log)
        g_log[g_len++] = c;
    g_log[g_len] = '\0';
}

pthread_mutex_t g_held = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> g_in_prepare{false}; // set by the first row's take: a fork has begun

const os_fork_lock kRows[] = {
    {[] {
         note('A');
         g_in_prepare = true;
     },
     [] { note('a'); }, nullptr},
    {[] { note('B'); }, [] { note('b'); }, [] { note('c'); }},
    {[] { pthread_mutex_lock(&g_held); }, [] { pthread_mutex_unlock(&g_held); }, nullptr},
};

// The library's table is put back when a test ends.
class ForkTable : public ::testing::Test {
  protected:
    void SetUp() override
    {
        g_len = 0;
        g_log[0] = '\0';
        ASSERT_EQ(os_fork_guard_install(kRows, sizeof kRows / sizeof kRows[0]), 0);
    }
    void TearDown() override { rvi_fork_install(); }

    // Forks; the child writes its log and generation to a pipe and ends.  Returns what it wrote.
    std::string child_report(bool grandchild = false)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return "no pipe";
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            uint32_t gen = os_fork_gen();
            if (grandchild) {
                const pid_t inner = fork();
                if (inner == 0) {
                    gen = os_fork_gen();
                } else {
                    const int status = rvi_test::wait_child(inner, 20);
                    _exit(status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1);
                }
            }
            const std::string out = std::string(g_log) + " " + std::to_string(gen);
            const bool sent = write(fds[1], out.data(), out.size()) == static_cast<ssize_t>(out.size());
            _exit(sent ? 0 : 1);
        }
        close(fds[1]);
        char buf[128] = {0};
        const ssize_t n = read(fds[0], buf, sizeof buf - 1);
        close(fds[0]);
        const int status = rvi_test::wait_child(pid, 20);
        if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || n <= 0)
            return "child failed";
        return std::string(buf, static_cast<size_t>(n));
    }
};

TEST_F(ForkTable, RowsAreTakenInOrderAndGivenBackInReverseInBothProcesses)
{
    const uint32_t gen = os_fork_gen();
    const std::string child = child_report();
    EXPECT_EQ(std::string(g_log), "ABba");
    EXPECT_EQ(child, "ABca " + std::to_string(gen + 1));
    EXPECT_EQ(os_fork_gen(), gen) << "the parent's generation stays";
}

TEST_F(ForkTable, AGrandchildCountsOneGenerationMore)
{
    const uint32_t gen = os_fork_gen();
    // The grandchild's log is the child's, then its own fork's rows.
    EXPECT_EQ(child_report(true), "ABcaABca " + std::to_string(gen + 2));
}

// A thread holds a lock of the table when the fork begins and lets it go only once the fork has
// begun: the fork waits for it, and the child finds it free.
TEST_F(ForkTable, ALockAnotherThreadHoldsIsFreeInTheChild)
{
    std::atomic<bool> holding{false};
    g_in_prepare = false;
    std::thread holder([&] {
        pthread_mutex_lock(&g_held);
        holding = true;
        while (!g_in_prepare)
            std::this_thread::yield();
        pthread_mutex_unlock(&g_held);
    });
    while (!holding)
        std::this_thread::yield();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(pthread_mutex_trylock(&g_held) == 0 ? 0 : 1);
    holder.join();
    const int status = rvi_test::wait_child(pid, 20);
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Without a table the generation still counts.
TEST(ForkGeneration, CountedWithoutRows)
{
    ASSERT_EQ(os_fork_guard_install(nullptr, 0), 0);
    const uint32_t gen = os_fork_gen();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(os_fork_gen() == gen + 1 ? 0 : 1);
    const int status = rvi_test::wait_child(pid, 20);
    rvi_fork_install();
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

} // namespace rvi_t_fork_test
