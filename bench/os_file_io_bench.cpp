#include "os/file.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

/* A scratch file of 8 MiB in the temporary directory, removed at the end of each run. */
struct ScratchFile {
    std::string path;
    os_file_handle h = -1;
    ScratchFile()
    {
        const char* tmp = getenv("TMPDIR");
        std::string tmpl =
            std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/rvi_file_bench_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        int fd = mkstemp(buf.data());
        if (fd < 0)
            return;
        path = buf.data();
        std::vector<char> zero(1 << 20, 0);
        for (int i = 0; i < 8; i++)
            if (write(fd, zero.data(), zero.size()) != (ssize_t)zero.size())
                break;
        close(fd);
        h = os_file_open_normal(path.c_str());
    }
    ~ScratchFile()
    {
        if (h != -1)
            os_file_close_normal_ex(h);
        if (!path.empty())
            unlink(path.c_str());
    }
};

constexpr uint64_t kFileSize = 8u << 20;

} // namespace

/* Page reads and writes by offset: the shape of the server modules' page I/O. */
static void BM_FileReadByOffset(benchmark::State& st)
{
    ScratchFile f;
    if (f.h == -1) {
        st.SkipWithError("no scratch file");
        return;
    }
    uint32_t len = (uint32_t)st.range(0);
    std::vector<char> buf(len);
    uint64_t off = 0;
    for (auto _ : st) {
        if (!os_file_read_by_offset(f.h, off, buf.data(), len)) {
            st.SkipWithError("read failed");
            break;
        }
        off = (off + len) % kFileSize;
    }
    st.SetBytesProcessed((int64_t)st.iterations() * len);
}
BENCHMARK(BM_FileReadByOffset)->Arg(512)->Arg(8192)->Arg(1 << 20);

static void BM_FileWriteByOffset(benchmark::State& st)
{
    ScratchFile f;
    if (f.h == -1) {
        st.SkipWithError("no scratch file");
        return;
    }
    uint32_t len = (uint32_t)st.range(0);
    std::vector<char> buf(len, 'w');
    uint64_t off = 0;
    for (auto _ : st) {
        if (!os_file_write_by_offset(f.h, off, buf.data(), len)) {
            st.SkipWithError("write failed");
            break;
        }
        off = (off + len) % kFileSize;
    }
    st.SetBytesProcessed((int64_t)st.iterations() * len);
}
BENCHMARK(BM_FileWriteByOffset)->Arg(512)->Arg(8192)->Arg(1 << 20);

/* The path classer runs on every open. */
static void BM_FileTypeViaPath(benchmark::State& st)
{
    const char* paths[] = {"+DATA/a.dbf", "$/db/a.dbf", "/tmp"};
    size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(os_file_type_via_path(paths[i]));
        i = (i + 1) % 3;
    }
}
BENCHMARK(BM_FileTypeViaPath);
