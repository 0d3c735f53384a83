// Feeds arbitrary pseudo-file contents to the system-information parsers.
// The first byte picks the file; the rest is its text.
#include <fcntl.h>
#include <ftw.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/sysinfo.h"
#include "util/aq_print.h"

namespace {

// Each input overwrites one file in a private directory tree that stands in for the system root,
// then calls the functions that parse that file. The tree is built on the first call and filled
// with valid defaults, so parsers that read several files find the others present. The order here
// is tied to the switch in the entry point, whose case numbers are indexes into this array.
const char* const kFiles[] = {
    "/proc/cpuinfo",
    "/proc/meminfo",
    "/proc/loadavg",
    "/proc/stat",
    "/proc/net/dev",
    "/sys/fs/cgroup/cpuset/cpuset.cpus",
    "/sys/fs/cgroup/cpu/cpu.cfs_quota_us",
    "/sys/fs/cgroup/memory/memory.limit_in_bytes",
};
constexpr size_t kNFiles = sizeof kFiles / sizeof kFiles[0];

// Constructed before setup registers cleanup with atexit, so the string still exists when cleanup
// runs. Empty means setup has not run yet.
std::string& root()
{
    static std::string r;
    return r;
}

// Plain descriptor writes: a stdio stream would cost a buffer per input.
void put(const std::string& path, const uint8_t* data, size_t size)
{
    // O_TRUNC keeps the tail of a longer earlier input from surviving behind a shorter one.
    int fd = open((root() + path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)rvi::util::write_all(fd, data, size);
    close(fd);
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*)
{
    return remove(path);
}

// FTW_DEPTH visits contents before their directory, since remove fails on a directory that is not
// empty; FTW_PHYS keeps the walk from following symbolic links.
void cleanup()
{
    if (!root().empty())
        nftw(root().c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void setup()
{
    // A memory file system when there is one: every input rewrites a file.
    char shm_tmpl[] = "/dev/shm/rvi_fuzz_sysinfo_XXXXXX";
    char tmp_tmpl[] = "/tmp/rvi_fuzz_sysinfo_XXXXXX";
    // mkdtemp replaces the X characters in place, so the templates are writable arrays.
    const char* dir = mkdtemp(shm_tmpl);
    if (dir == nullptr)
        dir = mkdtemp(tmp_tmpl);
    if (dir == nullptr)
        abort();
    root() = dir;
    // Parents come before children because mkdir creates one level at a time.
    const char* dirs[] = {"/proc",
                          "/proc/net",
                          "/sys",
                          "/sys/fs",
                          "/sys/fs/cgroup",
                          "/sys/fs/cgroup/cpuset",
                          "/sys/fs/cgroup/cpu",
                          "/sys/fs/cgroup/memory"};
    for (const char* d : dirs)
        mkdir((root() + d).c_str(), 0700);
    const uint8_t one[] = "1\n";
    // Length 2 leaves out the terminating NUL. These four files are not in kFiles, so they keep
    // this value for the whole run.
    put("/sys/fs/cgroup/cpu/cpu.cfs_period_us", one, 2);
    put("/sys/fs/cgroup/memory/memory.usage_in_bytes", one, 2);
    put("/sys/fs/cgroup/memory/memory.memsw.limit_in_bytes", one, 2);
    put("/sys/fs/cgroup/memory/memory.memsw.usage_in_bytes", one, 2);
    for (const char* f : kFiles)
        put(f, one, 2);
    os_sysinfo_set_root(root().c_str());
    atexit(cleanup);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (root().empty())
        setup();
    if (size == 0)
        return 0;
    // A first byte of 10 gives 10 % 8 = 2, which is /proc/loadavg. An input of one byte leaves the
    // chosen file empty.
    size_t which = data[0] % kNFiles;
    put(kFiles[which], data + 1, size - 1);

    float a, b, c;
    uint64_t o[6];
    switch (which) {
    case 0:
        cpu_get_cpu_num();
        cpu_get_core_num();
        cpu_get_socket_num();
        break;
    case 1:
        os_mem_installed();
        os_mem_get_free_space();
        os_mem_info_get(&o[0], &o[1], &o[2], &o[3], &o[4]);
        break;
    case 2:
        os_load_info_get(&a, &b, &c);
        break;
    case 3:
        os_cpu_rate_info_get(&a, &b, &c);
        break;
    case 4:
        os_net_info_get(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
        break;
    case 5:
    case 6:
        cpu_get_in_containered();
        break;
    default:
        os_mem_info_get_in_containered(&o[0], &o[1], &o[2], &o[3], &o[4]);
        break;
    }
    return 0;
}
