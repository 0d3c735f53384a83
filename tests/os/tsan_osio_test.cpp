// I/O threads and request queues: synchronous requests without threads, the two queues,
// task records and their statistics, slow-page reports, page queries, the time-out
// simulation, page-write nodes and scatter transfers on high descriptors.
#include "file_test_host.h"

#include "os/atomic.h"
#include "os/os_mem.h"
#include "os/osio.h"
#include "os/osio_seam.h"
#include "os/os_var.h"
#include "os/thread.h"
#include "util/aq_print.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_osio_test { // own names: the test programs are unity builds

namespace {

using filetest::FileTest;

// Page size given to the layer in SetUp. Lengths are compared with it: 8192 bytes is one page,
// 16384 is a multi-page read.
constexpr uint32_t kPage = 8192;

// Arguments of one page-hook call, kept so that a test can check what the layer passed on.
struct PageCall {
    void* ctx;
    void* buf;
    int32_t multi;
    os_page_ctl* pc;
};
// Guards g_calls, because the hook may run in several I/O threads at once.
std::mutex g_calls_mu;
std::vector<PageCall> g_calls;
std::atomic<int> g_done{0};
std::atomic<int> g_async_done{0};
// While non-zero, cond_hook makes the I/O threads leave requests in the queues, so a test can look
// at them there.
std::atomic<int> g_block{0};
// Switches request timing on through para_hook; only timed requests enter the statistics.
std::atomic<int> g_monitor{0};

void page_io_hook(void* ctx, void* buf, int32_t multi, os_page_ctl* pc)
{
    std::lock_guard<std::mutex> g(g_calls_mu);
    g_calls.push_back({ctx, buf, multi, pc});
    // Raised after the record is stored, so a test that has seen g_done reach n finds n entries in
    // g_calls.
    g_done++;
}
void async_done_hook(void*, uint32_t, os_io_task*) { g_async_done++; }
// Only condition 32 is scripted; every other one is answered with 0.
int32_t cond_hook(int32_t what) { return what == 32 ? g_block.load() : 0; }
int32_t para_hook(int32_t no) { return no == OS_PARA_ENABLE_MONITOR ? g_monitor.load() : 0; }

// Request timing: the submitting thread reads the start, an I/O thread the end.
thread_local bool t_submitter = false;
// Both values are atomic because the test changes them while I/O threads may read the clock.
std::atomic<uint64_t> g_start{0};
std::atomic<uint64_t> g_elapsed{0};
// With a start of 10000000 and an elapsed time of 3000000, the submitting thread reads 10000000
// and an I/O thread 13000000, so the request appears to last exactly 3 s however long it really
// took.
uint64_t scripted_clock() { return t_submitter ? g_start.load() : g_start.load() + g_elapsed.load(); }

// Polls without a time limit: a condition that never comes true hangs the test instead of failing
// it.
void wait_until(const std::function<bool()>& ok)
{
    while (!ok())
        sched_yield();
}

int32_t queue_len(int i)
{
    // I/O threads change the list at any time, so its length is read under the queue's own mutex.
    os_io_queue* q = &os_sys_get()->queues[i];
    os_mutex2_enter(&q->mutex);
    int32_t n = q->list.len;
    os_mutex2_exit(&q->mutex);
    return n;
}

// Number of unused task records. Each request in flight holds one, so a full list means that every
// queued request has been finished and its record given back.
int32_t free_len()
{
    os_sys_t* s = os_sys_get();
    os_mutex2_enter(&s->free_mutex);
    int32_t n = s->free_list.len;
    os_mutex2_exit(&s->free_mutex);
    return n;
}

uint64_t timed_count()
{
    // Only the count is wanted; the other results are declined with null. Tests use it to wait
    // until a timed request has reached the statistics.
    uint64_t n = 0;
    os_io_statistics_get(&n, nullptr, nullptr, nullptr, nullptr);
    return n;
}

class OsioTest : public FileTest {
  protected:
    void SetUp() override
    {
        FileTest::SetUp();
        // The hook table is global, so it is saved here and put back in TearDown for later tests.
        saved_hook_ = global_os_hook;
        global_os_var.page_size = kPage;
        // The hooks are in place before a test calls start(), so the I/O threads find them from
        // their first request on.
        global_os_hook.slot[OS_HOOK_PAGE_IO] = reinterpret_cast<void*>(page_io_hook);
        global_os_hook.slot[OS_HOOK_IO_COMPLETE] = reinterpret_cast<void*>(async_done_hook);
        global_os_hook.slot[OS_HOOK_COND_TEST] = reinterpret_cast<void*>(cond_hook);
        global_os_hook.slot[OS_HOOK_PARA_VALUE] = reinterpret_cast<void*>(para_hook);
        g_calls.clear();
        g_done = 0;
        g_async_done = 0;
        g_block = 0;
        g_monitor = 0;
        // The flag is per thread: it marks the test thread as submitter, while I/O threads keep
        // the default false and read the end time.
        t_submitter = true;
        std::string p = dir_ + "/data";
        fd_ = open(p.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd_, 3);
        // 64 pages of 'i' give reads a known content, and tell untouched pages from those a test
        // has written.
        std::vector<char> init(64 * kPage, 'i');
        ASSERT_EQ(pwrite(fd_, init.data(), init.size(), 0), (ssize_t)init.size());
    }
    void TearDown() override
    {
        // The I/O threads are stopped first, since they use the clock, the descriptor and the
        // hooks that are taken away next.
        if (started_)
            os_file_sys_destory();
        rvi::os_io::set_usec_clock_for_test(nullptr);
        close(fd_);
        global_os_hook = saved_hook_;
        FileTest::TearDown();
    }
    void start(int32_t threads)
    {
        // The thread count has to be set before the init call, which gets no count as an argument.
        global_os_var.n_io_threads = threads;
        ASSERT_EQ(os_file_sys_init(nullptr), 1);
        // With 0 threads the flag stays false and TearDown skips the shutdown; a test that starts
        // again after start(0) must shut down itself.
        started_ = threads > 0;
    }

    os_hook_t saved_hook_;
    int fd_ = -1;
    bool started_ = false;
};

// ---------------------------------------------------------------- synchronous requests

TEST_F(OsioTest, WithoutThreadsRequestsRunInTheCaller)
{
    start(0);
    EXPECT_EQ(os_sys_get()->tasks, nullptr);
    std::vector<char> out(kPage, 'w');
    os_page_ctl pc{1, 2, 3, out.data(), 0};
    int ctx = 0;
    EXPECT_EQ(os_file_write(&ctx, fd_, kPage, out.data(), kPage, OS_IO_WRITE_PAGE, &pc, 0), 1);
    ASSERT_EQ(g_done.load(), 1); // called before the request returned
    EXPECT_EQ(g_calls[0].ctx, &ctx);
    EXPECT_EQ(g_calls[0].pc, &pc);
    EXPECT_EQ(g_calls[0].multi, 0);

    std::vector<char> in(2 * kPage);
    // Reads pages 0 and 1 together: page 0 still has the fill from SetUp, page 1 the 'w' bytes
    // just written.
    EXPECT_EQ(os_file_read(&ctx, fd_, 0, in.data(), 2 * kPage, OS_IO_WRITE_PAGE, &pc, 0), 1);
    ASSERT_EQ(g_done.load(), 2);
    EXPECT_EQ(g_calls[1].multi, 1); // a read longer than a page
    EXPECT_EQ(std::string(in.data(), 4), "iiii");
    EXPECT_EQ(std::string(in.data() + kPage, 4), "wwww");
    // The requests ran to their end inside the calls, so nothing is left under I/O.
    EXPECT_EQ(os_io_page_num_get(), 0);
    EXPECT_EQ(os_page_is_local_io(&pc), 0);

    // A host that configured threads but never started them is served synchronously too.
    global_os_var.n_io_threads = 2;
    EXPECT_EQ(os_file_read(&ctx, fd_, 0, in.data(), kPage, OS_IO_WRITE_PAGE, &pc, 0), 1);
    EXPECT_EQ(g_done.load(), 3);
    EXPECT_EQ(g_calls[2].multi, 0); // exactly one page is no multi-page read
}

// ---------------------------------------------------------------- queues

TEST_F(OsioTest, QueuesAlternateAndHeldRequestsStayQueued)
{
    start(1);
    os_sys_t* s = os_sys_get();
    // One configured thread gives two started ones, while the record pool follows the configured
    // number: one share here, two shares after start(2).
    EXPECT_EQ(s->n_started, 2);
    EXPECT_EQ(s->n_tasks, (uint32_t)OS_IO_TASKS_PER_THREAD);
    EXPECT_EQ(free_len(), OS_IO_TASKS_PER_THREAD);
    // Set before the first request, or an I/O thread could take it before the queue lengths are
    // read.
    g_block = 1;
    std::vector<std::vector<char>> bufs(4, std::vector<char>(kPage));
    std::vector<int> seen;
    for (int i = 0; i < 4; i++) {
        ASSERT_EQ(os_file_read(nullptr, fd_, 0, bufs[i].data(), kPage, OS_IO_WRITE_PAGE, nullptr, 0), 1);
        // Packs both lengths into one number, queue 0 in the tens and queue 1 in the ones: 21
        // means two requests in queue 0 and one in queue 1.
        seen.push_back(queue_len(0) * 10 + queue_len(1));
    }
    // Either queue may come first; from then on they alternate.
    std::vector<int> from1 = {10, 11, 21, 22};
    std::vector<int> from2 = {1, 11, 12, 22};
    EXPECT_TRUE(seen == from1 || seen == from2);
    // A held request keeps its task record, so four are missing from the free list.
    EXPECT_EQ(free_len(), OS_IO_TASKS_PER_THREAD - 4);
    EXPECT_EQ(g_done.load(), 0);

    g_block = 0;
    // Both conditions are needed: the hook count shows that the page calls were made, the free
    // list that the records came back.
    wait_until([] { return g_done.load() == 4 && free_len() == OS_IO_TASKS_PER_THREAD; });
    EXPECT_EQ(queue_len(0) + queue_len(1), 0);
    EXPECT_EQ(std::string(bufs[3].data(), 3), "iii");
}

// Requests of write type other than 8 complete without the page call.
TEST_F(OsioTest, OnlyPageRequestsCallThePageHook)
{
    start(1);
    std::vector<char> buf(kPage, 'q');
    ASSERT_EQ(os_file_write(nullptr, fd_, 0, buf.data(), kPage, 16, nullptr, 0), 1);
    ASSERT_EQ(os_file_write(nullptr, fd_, kPage, buf.data(), kPage, OS_IO_WRITE_PAGE, nullptr, 0), 1);
    // The write of type 16 makes no page call, so only the full free list shows that it is
    // finished; the single page call belongs to the second write.
    wait_until([] { return free_len() == OS_IO_TASKS_PER_THREAD && g_done.load() == 1; });
    std::vector<char> in(2 * kPage);
    // Read with pread, past the layer under test, so the check does not depend on its own read
    // path.
    ASSERT_EQ(pread(fd_, in.data(), in.size(), 0), (ssize_t)in.size());
    EXPECT_EQ(in, std::vector<char>(2 * kPage, 'q'));
}

TEST_F(OsioTest, ManyThreadsWriteThroughTheQueues)
{
    start(2);
    constexpr int kWriters = 4;
    constexpr int kPer = 40;
    // Sized before the threads start, so each one fills its own elements and the vector never
    // reallocates. The buffers must also outlive the queued writes, which go on after the writer
    // threads have ended.
    std::vector<std::vector<char>> bufs(kWriters * kPer);
    std::vector<std::thread> ws;
    for (int w = 0; w < kWriters; w++)
        ws.emplace_back([&, w] {
            for (int i = 0; i < kPer; i++) {
                // Gives every request its own number and so its own 512 bytes of the file: writer
                // 2 with i = 5 has n = 85, offset 43520 and letter 'H' (85 % 26 = 7).
                int n = w * kPer + i;
                bufs[n].assign(512, (char)('A' + n % 26));
                os_file_write(nullptr, fd_, (uint64_t)n * 512, bufs[n].data(), 512, OS_IO_WRITE_PAGE, nullptr, 0);
            }
        });
    for (auto& t : ws)
        t.join();
    // Joining the writers shows only that everything was submitted; the transfers themselves are
    // waited for here.
    wait_until([] { return g_done.load() == kWriters * kPer && free_len() == 2 * OS_IO_TASKS_PER_THREAD; });
    std::vector<char> all(kWriters * kPer * 512);
    ASSERT_EQ(pread(fd_, all.data(), all.size(), 0), (ssize_t)all.size());
    // The last byte of each block is checked, which also catches a write that stopped short.
    for (int n = 0; n < kWriters * kPer; n++)
        ASSERT_EQ(all[(size_t)n * 512 + 511], (char)('A' + n % 26)) << n;
}

// ---------------------------------------------------------------- statistics and slow pages

TEST_F(OsioTest, StatisticsKeepTheLastCompletePeriod)
{
    g_monitor = 1;
    // The clock is replaced before the I/O threads exist, so no request is timed partly by the
    // real one.
    rvi::os_io::set_usec_clock_for_test(scripted_clock);
    start(1);
    std::vector<char> buf(kPage);
    for (uint64_t i = 1; i <= 250; i++) {
        g_start = i * 1000000;
        g_elapsed = i; // request i takes i µs
        ASSERT_EQ(os_file_read(nullptr, fd_, 0, buf.data(), kPage, OS_IO_WRITE_PAGE, nullptr, 0), 1);
        // Request i must be in the statistics before the script moves on; otherwise an I/O thread
        // could read the start and elapsed time meant for request i + 1.
        wait_until([i] { return timed_count() == i; });
    }
    uint64_t count = 0, total = 0, last = 0, cur = 0;
    uint32_t period = 0;
    EXPECT_EQ(os_io_statistics_get(&count, &total, &period, &last, &cur), 0);
    EXPECT_EQ(count, 250u);
    EXPECT_EQ(period, 100u);
    // The sum 1 + 2 + ... + 250 = 31375. With periods of 100 requests, two are complete: the last
    // one sums to 15050, and the 50 requests of the open one to 11275.
    EXPECT_EQ(total, 250u * 251 / 2);
    EXPECT_EQ(last, (101u + 200) * 100 / 2); // requests 101-200
    EXPECT_EQ(cur, (201u + 250) * 50 / 2);   // requests 201-250

    // Untimed requests leave the statistics alone.
    g_monitor = 0;
    ASSERT_EQ(os_file_read(nullptr, fd_, 0, buf.data(), kPage, OS_IO_WRITE_PAGE, nullptr, 0), 1);
    // The timed count does not move for this request, so its end is seen from the page calls and
    // the free list.
    wait_until([] { return g_done.load() == 251 && free_len() == OS_IO_TASKS_PER_THREAD; });
    EXPECT_EQ(timed_count(), 250u);
}

TEST_F(OsioTest, SlowPageIsReportedAboveThreeSeconds)
{
    g_monitor = 1;
    rvi::os_io::set_usec_clock_for_test(scripted_clock);
    start(1);
    std::vector<char> buf(kPage);
    os_page_ctl pc{7, 8, 9, buf.data(), 0};
    g_start = 10000000;
    g_elapsed = 3000000; // exactly three seconds: nothing
    ASSERT_EQ(os_file_write(nullptr, fd_, 0, buf.data(), kPage, OS_IO_WRITE_PAGE, &pc, 0), 1);
    // The first write has to be finished before g_elapsed changes, or it would be measured with
    // 3.5 s too.
    wait_until([] { return timed_count() == 1; });
    g_elapsed = 3500000;
    ASSERT_EQ(os_file_write(nullptr, fd_, 0, buf.data(), kPage, OS_IO_WRITE_PAGE, &pc, 0), 1);
    wait_until([] { return timed_count() == 2; });
    std::vector<std::string> slow;
    // Other messages may have been logged as well, so only those about slow I/O are counted.
    for (const std::string& m : messages())
        if (m.find("disk IO uses") != std::string::npos)
            slow.push_back(m);
    ASSERT_EQ(slow.size(), 1u);
    // The three numbers come from the page control block of the request, and 3500000 µs is printed
    // as 3500 ms.
    EXPECT_EQ(slow[0], "[EID:104]page[7, 8, 9] disk IO uses 3500ms");
}

// ---------------------------------------------------------------- page queries and simulation

TEST_F(OsioTest, PageQueriesAndTimeoutSimulation)
{
    g_monitor = 1;
    rvi::os_io::set_usec_clock_for_test(scripted_clock);
    start(1);
    // Printing is switched on because the simulation is judged by its text; the old setting is put
    // back further down.
    int32_t saved_print = enable_aq_print;
    aq_enable_print();
    testing::internal::CaptureStderr();
    EXPECT_EQ(os_io_timeout_simulation(), 0); // nothing under I/O yet
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "simulation failed\n");

    // Keeps the three requests queued, so the queries below see a fixed set of pages under I/O.
    g_block = 1;
    std::vector<char> b1(kPage), b2(kPage), b3(kPage);
    os_page_ctl writing{1, 1, 10, b1.data(), OS_PAGE_STATUS_WRITING};
    os_page_ctl reading{1, 2, 20, b2.data(), OS_PAGE_STATUS_READING};
    // This page counts in the total and in the time-out query, but appears neither in the writing
    // list nor in the local list.
    os_page_ctl skipped{OS_PAGE_SKIP_PART1, 3, 30, b3.data(), OS_PAGE_STATUS_WRITING};
    g_start = 1000;
    g_elapsed = 0;
    ASSERT_EQ(os_file_write(nullptr, fd_, 0, b1.data(), kPage, OS_IO_WRITE_PAGE, &writing, 0), 1);
    ASSERT_EQ(os_file_read(nullptr, fd_, kPage, b2.data(), kPage, OS_IO_WRITE_PAGE, &reading, 0), 1);
    ASSERT_EQ(os_file_write(nullptr, fd_, 2 * kPage, b3.data(), kPage, OS_IO_WRITE_PAGE, &skipped, 0), 1);

    EXPECT_EQ(os_io_page_num_get(), 3);
    EXPECT_EQ(os_page_is_local_io(&reading), 1);
    // Room for a single page: enough for the writing query, which returns this very array, but too
    // small for the local query.
    os_page_ctl* own[1];
    uint32_t cap = 1, count = 0;
    os_page_ctl** w = os_io_writing_page_get(&cap, &count, own);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(w[0], &writing);
    EXPECT_EQ(w, own);
    count = 0;
    os_page_ctl** l = os_local_io_page_get(&cap, &count, own);
    ASSERT_EQ(count, 2u); // grew past the caller's array
    EXPECT_NE(l, own);
    EXPECT_EQ(cap, 2u);
    // The grown array was allocated by the query and belongs to the caller. The caller's own array
    // lies on the stack and must not be freed.
    os_free(l);

    // The clock moved 5 s on: all three have run that long.
    g_start = 5001000;
    uint32_t tcap = 0, tcount = 0;
    uint64_t longest = 0;
    os_io_page_addr* t = os_io_timeout_page_get(5000000, &tcap, &tcount, nullptr, &longest);
    ASSERT_EQ(tcount, 3u);
    EXPECT_EQ(longest, 5000000u);
    // Adding the page numbers, 10 + 20 + 30 = 60, checks that all three are there without relying
    // on their order.
    EXPECT_EQ(t[0].page_no + t[1].page_no + t[2].page_no, 60u);
    os_free(t);
    tcount = 0;
    EXPECT_EQ(os_io_timeout_page_get(6000000, &tcap, &tcount, nullptr, &longest), nullptr);
    EXPECT_EQ(tcount, 0u);

    testing::internal::CaptureStderr();
    // The return value is 0 with and without a page to discard, so only the printed text tells the
    // two outcomes apart.
    EXPECT_EQ(os_io_timeout_simulation(), 0);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("simulation io timeout discard\n"), std::string::npos) << said;
    // A search backwards from position 0 can match only at the start, so the output has to begin
    // with a page whose first number is 1, as the writing and the reading page have.
    EXPECT_EQ(said.rfind("page:(1, ", 0), 0u) << said;
    enable_aq_print = saved_print;

    g_block = 0;
    // Two completions; the discarded request runs but is never completed nor returned.
    wait_until([] { return g_done.load() == 2 && free_len() == OS_IO_TASKS_PER_THREAD - 1; });
    std::vector<char> more(kPage);
    // One more read shows that the queues still work after the discard. The lost record stays out
    // of the free list and still counts as one page under I/O.
    ASSERT_EQ(os_file_read(nullptr, fd_, 0, more.data(), kPage, OS_IO_WRITE_PAGE, nullptr, 0), 1);
    wait_until([] { return g_done.load() == 3; });
    wait_until([] { return free_len() == OS_IO_TASKS_PER_THREAD - 1; });
    EXPECT_EQ(os_io_page_num_get(), 1);
}

// ---------------------------------------------------------------- page-write nodes

TEST_F(OsioTest, PageWriteNodesBoundTheirDataAndSignalTheFirst)
{
    EXPECT_EQ(os_io_pwr_task_gen(1, 2, 3, 4, 8, "abcdefgh"), nullptr); // not started
    start(1);
    os_sys_t* s = os_sys_get();
    uint8_t data[255];
    // The bytes run from 1 to 255 and none is 0, so a zero found behind the copied part cannot
    // come from the source.
    for (int i = 0; i < 255; i++)
        data[i] = (uint8_t)(i + 1);
    struct Case {
        uint8_t len;
        size_t copied;
    };
    // Length 0 copies 4 bytes, 255 copies none, and other lengths are cut at 71: 71 and 72 both
    // copy 71. The node still stores the length it was given, not the number copied.
    const Case cases[] = {{0, 4}, {255, 0}, {10, 10}, {71, 71}, {72, 71}, {200, 71}, {254, 71}};
    bool first = true;
    for (const Case& c : cases) {
        // Reset before each node, so a signal left from an earlier one cannot be taken for a new
        // one.
        os_event2_reset(&s->pwr_event);
        os_io_pwr_node* n = os_io_pwr_task_gen(11, 12, 13, 14, c.len, data);
        ASSERT_NE(n, nullptr);
        // A zero time-out only asks for the state. The event is set for the first node, when the
        // pending list was empty, and not for those added behind it.
        EXPECT_EQ(os_event2_wait_timeout(&s->pwr_event, 0), first ? 1 : 0) << (int)c.len;
        first = false;
        EXPECT_EQ(n->len, c.len);
        EXPECT_EQ(n->v4, 14u);
        for (size_t i = 0; i < c.copied; i++)
            ASSERT_EQ(n->data[i], data[i]) << (int)c.len;
        // Keeps the check of the terminating zero inside the data array.
        if (c.copied < OS_IO_PWR_DATA_MAX) {
            EXPECT_EQ(n->data[c.copied], 0) << (int)c.len;
        }
        memset(n->data, 0, sizeof n->data);
    }
    // Nothing in this test takes nodes off the list, so all seven cases are still pending.
    EXPECT_EQ(s->pwr_pending.len, (int32_t)std::size(cases));
    // The pending list is intact: links lead from head to tail.
    int walked = 0;
    for (os_io_pwr_node* n = s->pwr_pending.head; n != nullptr; n = n->next)
        walked++;
    EXPECT_EQ(walked, (int)std::size(cases));
    // The pool holds one node per task record.
    int more = 0;
    // Runs until the pool is empty and null comes back. With the seven nodes still pending, the
    // total equals the number of task records for one thread.
    while (os_io_pwr_task_gen(0, 0, 0, 0, 1, data) != nullptr)
        more++;
    EXPECT_EQ(more, OS_IO_TASKS_PER_THREAD - (int)std::size(cases));
}

// ---------------------------------------------------------------- scatter transfers

TEST_F(OsioTest, ScatterTransfersWorkOnHighDescriptors)
{
    // Duplicates the descriptor to the lowest free number from 150 up. Both refer to the same open
    // file.
    int hi = fcntl(fd_, F_DUPFD_CLOEXEC, 150);
    ASSERT_GE(hi, 150);
    std::vector<std::vector<char>> out(3, std::vector<char>(kPage));
    // A scatter request takes an array of page pointers in place of a buffer, while the length
    // stays in bytes: 3 * 8192 goes with three pointers.
    std::vector<void*> out_ptrs;
    for (int i = 0; i < 3; i++) {
        memset(out[i].data(), 'a' + i, kPage);
        out_ptrs.push_back(out[i].data());
    }
    start(0);
    EXPECT_EQ(os_io(nullptr, hi, kPage, out_ptrs.data(), 3 * kPage, OS_IO_WRITE | OS_IO_SCATTER, OS_IO_WRITE_SYNC,
                    nullptr),
              1);
    std::vector<std::vector<char>> in(3, std::vector<char>(kPage));
    // The buffers are handed over out of order: file page 1 must land in in[2], page 2 in in[0]
    // and page 3 in in[1]. A transfer that ignored the pointer order would fail the checks.
    std::vector<void*> in_ptrs = {in[2].data(), in[0].data(), in[1].data()};
    EXPECT_EQ(os_io(nullptr, hi, kPage, in_ptrs.data(), 3 * kPage, OS_IO_READ | OS_IO_SCATTER, OS_IO_WRITE_SYNC,
                    nullptr),
              1);
    EXPECT_EQ(in[2], out[0]);
    EXPECT_EQ(in[0], out[1]);
    EXPECT_EQ(in[1], out[2]);
    EXPECT_EQ(g_done.load(), 0); // no page call for scatter requests
    // TearDown does not shut down after start(0), so it is done here before the second start.
    os_file_sys_destory();

    // Queued: the asynchronous-completion hook gets the request.
    start(1);
    std::vector<std::vector<char>> q(2, std::vector<char>(kPage));
    std::vector<void*> q_ptrs = {q[0].data(), q[1].data()};
    ASSERT_EQ(os_io(nullptr, hi, kPage, q_ptrs.data(), 2 * kPage, OS_IO_READ | OS_IO_SCATTER, OS_IO_WRITE_PAGE,
                    nullptr),
              1);
    // The request was only queued, so the buffers may not be compared until the hook has run and
    // the record is back.
    wait_until([] { return g_async_done.load() == 1 && free_len() == OS_IO_TASKS_PER_THREAD; });
    EXPECT_EQ(q[0], out[0]);
    EXPECT_EQ(q[1], out[1]);
    EXPECT_EQ(g_done.load(), 0);
    close(hi);
}

} // namespace

}  // namespace rvi_t_tsan_osio_test
