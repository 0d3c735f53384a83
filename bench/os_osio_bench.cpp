#include "os/os_var.h"
#include "os/osio.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPage = 8192;

/* A scratch file of 64 pages in the temporary directory. */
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
        std::vector<char> zero(64 * kPage, 0);
        if (write(fd, zero.data(), zero.size()) != (ssize_t)zero.size()) {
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
        os_file_read(nullptr, f.fd, (page++ % 64) * kPage, buf.data(), kPage, OS_IO_WRITE_PAGE, nullptr, 0);
        benchmark::DoNotOptimize(buf.data());
    }
    global_os_var.n_io_threads = saved;
    st.SetBytesProcessed((int64_t)st.iterations() * kPage);
}
BENCHMARK(BM_OsioSyncPageRead);

/* Page reads through the queues and the I/O threads, measured to their completion. */
void BM_OsioQueuedPageRead(benchmark::State& st)
{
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
    std::vector<char> buf(64 * kPage);
    g_completed = 0;
    int64_t issued = 0;
    for (auto _ : st) {
        uint64_t page = (uint64_t)(issued % 64);
        os_file_read(nullptr, f.fd, page * kPage, buf.data() + page * kPage, kPage, OS_IO_WRITE_PAGE, nullptr, 0);
        issued++;
    }
    while (g_completed.load() < issued)
        sched_yield();
    os_file_sys_destory();
    global_os_hook.slot[OS_HOOK_PAGE_IO] = saved_hook;
    global_os_var.n_io_threads = saved;
    st.SetBytesProcessed(issued * kPage);
}
BENCHMARK(BM_OsioQueuedPageRead)->UseRealTime();

} // namespace
