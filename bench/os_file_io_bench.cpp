// Positioned page reads and writes through the file layer, and the path
// classer every open runs.  The transfers block in the kernel, so they are
// timed on the wall clock.
#include "os/file.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_check.h"

namespace {

constexpr uint64_t kFileSize = 8u << 20;

/* Byte stored throughout the 512-byte block that holds file offset off. */
char block_byte(uint64_t off)
{
    return static_cast<char>((off / 512) * 7 + 1);
}

/* A scratch file of 8 MiB in the temporary directory, each 512-byte block
 * filled with its own byte, removed at the end of each run. */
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
        std::vector<char> chunk(1 << 20);
        for (uint64_t base = 0; base < kFileSize; base += chunk.size()) {
            for (size_t i = 0; i < chunk.size(); i += 512)
                std::fill(chunk.begin() + (long)i, chunk.begin() + (long)i + 512, block_byte(base + i));
            if (write(fd, chunk.data(), chunk.size()) != (ssize_t)chunk.size()) {
                close(fd);
                return;
            }
        }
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

} // namespace

/* Page reads by offset: the shape of the server modules' page I/O. */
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
        BENCH_CHECK(os_file_read_by_offset(f.h, off, buf.data(), len) == 1);
        BENCH_CHECK(buf[0] == block_byte(off) && buf[len - 1] == block_byte(off + len - 1));
        off = (off + len) % kFileSize;
    }
    st.SetBytesProcessed((int64_t)st.iterations() * len);
}
BENCHMARK(BM_FileReadByOffset)->Arg(512)->Arg(8192)->Arg(1 << 20)->UseRealTime();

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
        BENCH_CHECK(os_file_write_by_offset(f.h, off, buf.data(), len) == 1);
        off = (off + len) % kFileSize;
    }
    st.SetBytesProcessed((int64_t)st.iterations() * len);
    // The first block written reads back as written.
    std::vector<char> back(len);
    BENCH_CHECK(os_file_read_by_offset(f.h, 0, back.data(), len) == 1);
    BENCH_CHECK(back == buf);
}
BENCHMARK(BM_FileWriteByOffset)->Arg(512)->Arg(8192)->Arg(1 << 20)->UseRealTime();

/* The path classer runs on every open: an ASM, a DFS and an ordinary path in turn. */
static void BM_FileTypeViaPath(benchmark::State& st)
{
    const char* paths[] = {"+DATA/a.dbf", "$/db/a.dbf", "/tmp"};
    const os_file_type want[] = {OS_FILE_TYPE_ASM, OS_FILE_TYPE_DFS, OS_FILE_TYPE_NORMAL};
    size_t i = 0;
    for (auto _ : st) {
        os_file_type t = os_file_type_via_path(paths[i]);
        BENCH_CHECK(t == want[i]);
        i = (i + 1) % 3;
    }
}
BENCHMARK(BM_FileTypeViaPath);
