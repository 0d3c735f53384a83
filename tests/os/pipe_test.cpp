/*
 * Checks the named-pipe layer, in which one connection is a pair of FIFOs with a common base name
 * and the endings _RD and _WR. A server creates the pair and opens it, a client opens it by base
 * name, and both then send and receive with time limits until they close and the server removes
 * the names. Tests that create names run in a temporary working directory of their own. The name
 * counter pipe_num is shared by the whole process, so tests compare it with its value at their
 * start.
 */
#include "os/pipe.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "util/ticks.h"

namespace rvi_t_pipe_test { // own names: the test programs are unity builds

namespace {

using std::string;

// Runs each test in a fresh temporary working directory, since pipe names
// are relative to it.
class PipeTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
        string tmpl = ::testing::TempDir() + "rvi_pipe_XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer with a
        // terminating zero.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir_ = buf.data();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override
    {
        // Leaves the directory before deleting it. rmdir accepts only an empty directory, so the
        // FIFOs a test left behind are unlinked first.
        ASSERT_EQ(chdir(old_cwd_), 0);
        if (DIR* d = opendir(dir_.c_str())) {
            while (dirent* e = readdir(d)) {
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    unlink((dir_ + "/" + e->d_name).c_str());
            }
            closedir(d);
        }
        rmdir(dir_.c_str());
    }
    static bool exists(const char* name)
    {
        struct stat st;
        return stat(name, &st) == 0;
    }
    static bool is_fifo(const char* name, mode_t* mode = nullptr)
    {
        struct stat st;
        if (stat(name, &st) != 0)
            return false;
        if (mode)
            *mode = st.st_mode & 0777;
        return S_ISFIFO(st.st_mode);
    }
    // Creates a _RD FIFO for each tick from first_tick to first_tick + ticks - 1. A generated name
    // contains the tick at the moment of the call, which a test cannot know beforehand, so a whole
    // range is occupied.
    static void stale_pipes(int32_t num, int32_t pid, uint32_t first_tick, uint32_t ticks)
    {
        for (uint32_t t = 0; t < ticks; ++t) {
            char name[160];
            snprintf(name, sizeof name, "ZV_PIPE_NUMBER_%d_p%d_%lld_RD", num, pid,
                     static_cast<long long>(first_tick + t));
            ASSERT_EQ(mkfifo(name, 0600), 0) << name;
        }
    }

    char old_cwd_[PATH_MAX];
    string dir_;
};

TEST_F(PipeTest, NamesFollowTheFormat)
{
    // Other tests in the process advance the counter too, so only the step of one can be checked.
    const int32_t before = pipe_num;
    char base[OS_PIPE_NAME_MAX + 1];
    const uint32_t t0 = zv_get_tick_count();
    const int32_t n = os_pipe_gen_name_with_pid(4321, base);
    EXPECT_EQ(n, static_cast<int32_t>(strlen(base)));
    int num = 0, pid = 0;
    long long tick = 0;
    ASSERT_EQ(sscanf(base, "ZV_PIPE_NUMBER_%d_p%d_%lld", &num, &pid, &tick), 3) << base;
    EXPECT_EQ(num, before + 1);
    EXPECT_EQ(pid, 4321);
    EXPECT_GE(tick, static_cast<long long>(t0));
}

TEST_F(PipeTest, ServerAndClientTalkBothWays)
{
    os_pipe srv, cli;
    ASSERT_EQ(os_pipe_create_server(getpid(), &srv), 1);
    mode_t mode = 0;
    ASSERT_TRUE(is_fifo(srv.rd_name, &mode));
    EXPECT_EQ(mode & 077, 0u); // owner only
    ASSERT_TRUE(is_fifo(srv.wr_name));
    char base[OS_PIPE_NAME_MAX + 1];
    ASSERT_EQ(os_pipe_get_name(base, &srv), 1);
    EXPECT_EQ(string(base) + "_RD", srv.rd_name);
    EXPECT_EQ(string(base) + "_WR", srv.wr_name);

    // The same thread opens both sides in turn, so the server's open has to succeed before any
    // client exists.
    ASSERT_EQ(os_pipe_open_server(&srv, 1000), 1);
    ASSERT_EQ(os_pipe_open_client(base, &cli, 1000), 1);
    EXPECT_EQ(fcntl(srv.rd_fd, F_GETFL) & O_NONBLOCK, 0); // blocking after open
    EXPECT_EQ(fcntl(cli.wr_fd, F_GETFL) & O_NONBLOCK, 0);

    ASSERT_EQ(os_pipe_send(&cli, "hello", 5), 1);
    char buf[16] = {};
    ASSERT_EQ(os_pipe_recv(&srv, buf, 5, 500), 1); // below a second still waits
    EXPECT_STREQ(buf, "hello");

    // Sent in three pieces: 4096 + 4096 + 1808. A Linux pipe normally holds 64 KiB, so the send
    // can finish before this same thread starts to read.
    string big(10000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    ASSERT_EQ(os_pipe_send(&srv, big.data(), static_cast<uint32_t>(big.size())), 1);
    string got(big.size(), '\0');
    ASSERT_EQ(os_pipe_recv(&cli, got.data(), static_cast<uint32_t>(got.size()), 1000), 1);
    EXPECT_EQ(got, big);

    uint32_t count = 0;
    ASSERT_EQ(os_pipe_write(&cli, "xyz", 3, &count), 1);
    EXPECT_EQ(count, 3u);
    // Asking for 16 bytes and getting 3 is a success here; os_pipe_recv, by contrast, fails unless
    // it gets the full length.
    ASSERT_EQ(os_pipe_read(&srv, buf, sizeof buf, &count, 300), 1);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(string(buf, 3), "xyz");

    // Nothing more to read: the short wait runs out.
    EXPECT_EQ(os_pipe_read(&srv, buf, sizeof buf, &count, 50), 0);
    EXPECT_EQ(os_pipe_recv(&srv, buf, 4, 50), 0);

    os_pipe_close_client(&cli);
    EXPECT_EQ(cli.rd_fd, -1);
    EXPECT_EQ(os_pipe_disconnect(&srv), 1);
    EXPECT_EQ(os_pipe_disconnect(&srv), 0); // already closed
    EXPECT_EQ(os_pipe_destroy(&srv), 1);
    EXPECT_FALSE(exists(srv.rd_name));
    EXPECT_FALSE(exists(srv.wr_name));
    EXPECT_EQ(os_pipe_destroy(&srv), 0);
}

TEST_F(PipeTest, ShortReceiveFails)
{
    os_pipe srv, cli;
    ASSERT_EQ(os_pipe_create_server(getpid(), &srv), 1);
    ASSERT_EQ(os_pipe_open_server(&srv, 1000), 1);
    char base[OS_PIPE_NAME_MAX + 1];
    ASSERT_EQ(os_pipe_get_name(base, &srv), 1);
    ASSERT_EQ(os_pipe_open_client(base, &cli, 1000), 1);
    ASSERT_EQ(os_pipe_send(&cli, "abc", 3), 1);
    char buf[8];
    EXPECT_EQ(os_pipe_recv(&srv, buf, 8, 200), 0); // one read must bring all 8
    os_pipe_close_client(&cli);
    os_pipe_disconnect(&srv);
    os_pipe_destroy(&srv);
}

// Each write to a sequenced-packet socket is one record, so the records
// show how the data was cut into writes.
std::vector<size_t> records_of_send(uint32_t len)
{
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    // Nothing is received until the send has returned, so the socket buffers must hold all the
    // records at once.
    int sz = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &sz, sizeof sz);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &sz, sizeof sz);
    os_pipe p;
    // Sending uses the write end, so the read end is left without a descriptor.
    p.rd_fd = -1;
    p.wr_fd = sv[0];
    string data(len, 'q');
    EXPECT_EQ(os_pipe_send(&p, data.data(), len), 1);
    // With the sender closed, recv returns 0 after the last record, which ends the loop below.
    close(sv[0]);
    std::vector<size_t> recs;
    // Larger than the whole data, because a record that does not fit would lose its tail and be
    // counted too short.
    std::vector<char> buf(len + 16);
    for (;;) {
        const ssize_t n = recv(sv[1], buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        recs.push_back(static_cast<size_t>(n));
    }
    close(sv[1]);
    return recs;
}

TEST(PipeSend, WritesInPiecesOf4096)
{
    EXPECT_EQ(records_of_send(1), (std::vector<size_t>{1}));
    EXPECT_EQ(records_of_send(4096), (std::vector<size_t>{4096}));
    EXPECT_EQ(records_of_send(4097), (std::vector<size_t>{4096, 1}));
    // 3 * 4096 + 5 = 12293 bytes: three full pieces and a rest of 5.
    EXPECT_EQ(records_of_send(3 * 4096 + 5), (std::vector<size_t>{4096, 4096, 4096, 5}));
}

TEST(PipeSend, FailureIsReported)
{
    os_pipe p;
    p.rd_fd = -1;
    p.wr_fd = -1;
    EXPECT_EQ(os_pipe_send(&p, "abc", 3), 0);
    EXPECT_EQ(os_pipe_send(&p, string(5000, 'x').data(), 5000), 0);
    // Starts at 9 so that the failed write can be seen to set it to 0.
    uint32_t count = 9;
    EXPECT_EQ(os_pipe_write(&p, "abc", 3, &count), 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(PipeTest, StaleNamesAreRetriedWithFreshOnes)
{
    // Leave stale FIFOs under the next counter value for every tick of the
    // coming ten seconds, as a crashed process would have left them.
    const int32_t pid = 777001;
    // The counter is raised before it is used, so this is the number in the first name tried.
    const int32_t next = pipe_num + 1;
    stale_pipes(next, pid, zv_get_tick_count(), 10000);
    os_pipe srv;
    ASSERT_EQ(os_pipe_create_server(pid, &srv), 1);
    // The first attempt meets a stale FIFO and uses up one number; the second succeeds with the
    // following one.
    EXPECT_EQ(pipe_num, next + 1);
    int num = 0;
    ASSERT_EQ(sscanf(srv.rd_name, "ZV_PIPE_NUMBER_%d_", &num), 1);
    EXPECT_EQ(num, next + 1);
    EXPECT_TRUE(is_fifo(srv.rd_name));
    EXPECT_TRUE(is_fifo(srv.wr_name));
    EXPECT_EQ(os_pipe_destroy(&srv), 1);
}

TEST_F(PipeTest, ThreeStaleNamesGiveUpAndLeaveOthersPipesAlone)
{
    const int32_t pid = 777002;
    const int32_t next = pipe_num + 1;
    // One start tick serves all three numbers. Making the 12000 FIFOs and the attempts that follow
    // must fit into 4000 ticks, about four seconds, or an attempt would find a free name.
    const uint32_t t0 = zv_get_tick_count();
    for (int32_t k = 0; k < 3; ++k)
        stale_pipes(next + k, pid, t0, 4000);
    os_pipe srv;
    errno = 0;
    EXPECT_EQ(os_pipe_create_server(pid, &srv), 0);
    EXPECT_EQ(errno, EEXIST);
    // Three attempts use next, next + 1 and next + 2, and no fourth number is taken.
    EXPECT_EQ(pipe_num, next + 2);
    // The existing FIFOs were not made here and stay.
    EXPECT_TRUE(is_fifo(srv.rd_name));
}

TEST_F(PipeTest, SecondNameTakenRemovesTheFirst)
{
    // Only the second name of the pair is taken, so the _RD FIFO is made first and has to be
    // removed again, while the existing _WR one stays.
    ASSERT_EQ(mkfifo("ZV_PIPE_X_WR", 0600), 0);
    os_pipe p;
    EXPECT_EQ(os_pipe_create_server_low("ZV_PIPE_X", &p), 0);
    EXPECT_FALSE(exists("ZV_PIPE_X_RD"));
    EXPECT_TRUE(exists("ZV_PIPE_X_WR"));
    // 126 characters plus the 3 of the ending make 129, one more than a name may have.
    EXPECT_EQ(os_pipe_create_server_low(string(126, 'a').c_str(), &p), 0);
    EXPECT_EQ(errno, ENAMETOOLONG);
    // A base of 125 characters gives names of exactly 128.
    ASSERT_EQ(os_pipe_create_server_low(string(125, 'b').c_str(), &p), 1);
    EXPECT_EQ(strlen(p.rd_name), 128u);
    EXPECT_TRUE(is_fifo((string(125, 'b') + "_WR").c_str()));
}

TEST_F(PipeTest, OpeningMissingPipesGivesUp)
{
    os_pipe cli;
    // With a time limit of 0 the missing FIFOs are not waited for, and both descriptors end up as
    // -1.
    EXPECT_EQ(os_pipe_open_client("ZV_PIPE_NOBODY", &cli, 0), 0);
    EXPECT_EQ(cli.rd_fd, -1);
    EXPECT_EQ(cli.wr_fd, -1);
    // One present, one missing: the opened one is closed again.
    ASSERT_EQ(mkfifo("ZV_PIPE_HALF_RD", 0600), 0);
    os_pipe srv;
    ASSERT_EQ(os_pipe_create_server_low("ZV_PIPE_HALF2", &srv), 1);
    // The _RD FIFO remains and can be opened, so the failure comes from the missing _WR one.
    ASSERT_EQ(unlink(srv.wr_name), 0);
    EXPECT_EQ(os_pipe_open_server(&srv, 0), 0);
    EXPECT_EQ(srv.rd_fd, -1);
    EXPECT_EQ(srv.wr_fd, -1);
}

TEST(PipeName, OnlyPipesOfThisLayerHaveAName)
{
    os_pipe p;
    memset(&p, 0, sizeof p);
    strcpy(p.rd_name, "other_RD");
    // The _WR name is well formed, so the refusal comes from the other name. The buffer must keep
    // its old text when the call fails.
    strcpy(p.wr_name, "ZV_PIPE_1_WR");
    char buf[OS_PIPE_NAME_MAX + 1] = "untouched";
    EXPECT_EQ(os_pipe_get_name(buf, &p), 0);
    EXPECT_STREQ(buf, "untouched");
    strcpy(p.rd_name, "ZV_PIPE_1_RD");
    EXPECT_EQ(os_pipe_get_name(buf, &p), 1);
    EXPECT_STREQ(buf, "ZV_PIPE_1");
    // Fills the array to its last byte, so the search for the end of the name has to stop at the
    // array size.
    memset(p.rd_name, 'Z', sizeof p.rd_name); // no terminator
    EXPECT_EQ(os_pipe_get_name(buf, &p), 0);
}

TEST(PipeFlags, SetAndClearOnBothEnds)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    os_pipe p;
    p.rd_fd = fds[0];
    p.wr_fd = fds[1];
    EXPECT_EQ(set_os_pipe_flag(&p, O_NONBLOCK), 1);
    EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(clr_os_pipe_flag(&p, O_NONBLOCK), 1);
    EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
    close(fds[1]);
    // The read end is still open, but one bad descriptor is enough for the call to report failure.
    p.wr_fd = -1;
    EXPECT_EQ(set_os_pipe_flag(&p, O_NONBLOCK), 0);
    close(fds[0]);
}

TEST(PipeWait, MillisecondTimeOuts)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The wait takes a start time in whole seconds and a length in milliseconds counted from it.
    const int64_t now = time(nullptr);
    errno = 0;
    EXPECT_EQ(waitfdtimed(fds[0], now, 0), -1); // no time at all
    EXPECT_EQ(errno, ETIME);
    // Five seconds ago plus 4000 ms is a deadline one second in the past.
    EXPECT_EQ(waitfdtimed(fds[0], now - 5, 4000), -1); // already past
    EXPECT_EQ(errno, ETIME);
    EXPECT_EQ(waitfdtimed(-1, now, 1000), -1);
    EXPECT_EQ(waitfdtimed(fds[0], time(nullptr), 30), -1); // nothing arrives
    EXPECT_EQ(errno, ETIME);
    // Waiting does not consume the byte, so it serves both waits below and is taken out by
    // readtimed.
    ASSERT_EQ(write(fds[1], "k", 1), 1);
    // Below a second, with input ready: no whole-second shortcut.
    EXPECT_EQ(waitfdtimed(fds[0], time(nullptr), 999), 0);
    EXPECT_EQ(waitfdtimed(fds[0], time(nullptr), 1), 0);
    char c = 0;
    EXPECT_EQ(readtimed(fds[0], &c, 1, 500), 1);
    EXPECT_EQ(c, 'k');
    // The only byte was read above, so the pipe is empty when its last writer goes away.
    close(fds[1]);
    // Writer gone, nothing buffered: a hang-up fails the wait.
    EXPECT_EQ(waitfdtimed(fds[0], time(nullptr), 500), -1);
    close(fds[0]);
}

} // namespace

}  // namespace rvi_t_pipe_test
