// Page reads of the I/O module: done by the caller, and handed to the queues
// and the I/O threads.  Both block (the kernel, the threads), so both are
// timed on the wall clock.
#include "os/os_var.h"
#include "os/osio.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "bench_check.h"

namespace {

constexpr uint32_t kPage = 8192;
constexpr uint32_t kPages = 64;

char page_byte(uint64_t page)
{
    return static_cast<char>(page * 3 + 1);
}

/* A scratch file of 64 pages in the temporary directory, each page filled
 * with its own byte. */
struct PageFile {
    std::string path;
    int fd = -1;
    PageFile()
    {
        const char* tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/rvi_osio_bench_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        fd = mkstemp(buf.data());
        if (fd < 0)
            return;
        path = buf.data();
        std::vector<char> data(kPages * kPage);
        for (uint32_t p = 0; p < kPages; ++p)
            std::fill(data.begin() + (long)(p * kPage), data.begin() + (long)((p + 1) * kPage), page_byte(p));
        if (write(fd, data.data(), data.size()) != (ssize_t)data.size()) {
            close(fd);
            fd = -1;
        }
    }
    ~PageFile()
    {
        if (fd >= 0)
            close(fd);
        if (!path.empty())
            unlink(path.c_str());
    }
};

bool page_holds(const char* buf, uint64_t page)
{
    return buf[0] == page_byte(page) && buf[kPage - 1] == page_byte(page);
}

std::atomic<int64_t> g_completed{0};
void count_page(void*, void*, int32_t, os_page_ctl*) { g_completed++; }

/* One synchronous page read in the caller (no I/O threads). */
void BM_OsioSyncPageRead(benchmark::State& st)
{
    PageFile f;
    if (f.fd < 0) {
        st.SkipWithError("no scratch file");
        return;
    }
    int32_t saved = global_os_var.n_io_threads;
    global_os_var.n_io_threads = 0;
    std::vector<char> buf(kPage);
    uint64_t page = 0;
    for (auto _ : st) {
        const uint64_t p = page++ % kPages;
        BENCH_CHECK(os_file_read(nullptr, f.fd, p * kPage, buf.data(), kPage, OS_IO_WRITE_PAGE, nullptr, 0) == 1);
        BENCH_CHECK(page_holds(buf.data(), p));
    }
    global_os_var.n_io_threads = saved;
    st.SetBytesProcessed((int64_t)st.iterations() * kPage);
}
BENCHMARK(BM_OsioSyncPageRead)->UseRealTime();

/* A batch of 16 page reads put on the queues, timed until the I/O threads
 * have completed all of them. */
void BM_OsioQueuedPageReadBatch16ToCompletion(benchmark::State& st)
{
    constexpr uint32_t kBatch = 16;
    PageFile f;
    if (f.fd < 0) {
        st.SkipWithError("no scratch file");
        return;
    }
    int32_t saved = global_os_var.n_io_threads;
    void* saved_hook = global_os_hook.slot[OS_HOOK_PAGE_IO];
    global_os_var.n_io_threads = 2;
    global_os_hook.slot[OS_HOOK_PAGE_IO] = reinterpret_cast<void*>(count_page);
    os_file_sys_init(nullptr);
    std::vector<char> buf(kBatch * kPage);
    uint64_t first = 0;
    // Successive batches read different pages into the same buffers, so a
    // read that did not happen leaves the wrong bytes behind.
    for (auto _ : st) {
        g_completed = 0;
        for (uint32_t k = 0; k < kBatch; ++k) {
            const uint64_t p = (first + k) % kPages;
            BENCH_CHECK(os_file_read(nullptr, f.fd, p * kPage, buf.data() + k * kPage, kPage, OS_IO_WRITE_PAGE,
                                     nullptr, 0) == 1);
        }
        // A hang guard only: the I/O threads answer in microseconds.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (g_completed.load() < kBatch) {
            BENCH_CHECK(std::chrono::steady_clock::now() < give_up);
            sched_yield();
        }
        for (uint32_t k = 0; k < kBatch; ++k)
            BENCH_CHECK(page_holds(buf.data() + k * kPage, (first + k) % kPages));
        first += kBatch;
    }
    os_file_sys_destory();
    global_os_hook.slot[OS_HOOK_PAGE_IO] = saved_hook;
    global_os_var.n_io_threads = saved;
    st.SetBytesProcessed((int64_t)st.iterations() * kBatch * kPage);
}
BENCHMARK(BM_OsioQueuedPageReadBatch16ToCompletion)->UseRealTime();

} // namespace
