// System information from /proc, /sys/fs/cgroup (version 1) and /etc/mtab.
#include "os/sysinfo.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <mntent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "os/os_mem.h"
#include "os/os_var.h"
#include "util/ascii.h"
#include "util/c_num.h"

namespace {

// Root directory prefixed to the pseudo files; empty for the real root.
char g_root[PATH_MAX];

// A pseudo-file path under the root; fixed-size, so building it cannot fail.
struct root_path {
    // The root takes at most PATH_MAX - 1 characters, and the pseudo-file names used below are
    // shorter than 64, so nothing is cut off.
    char s[PATH_MAX + 64];
    explicit root_path(const char* path) { snprintf(s, sizeof s, "%s%s", g_root, path); }
    const char* c_str() const { return s; }
};

// The result is a temporary: its c_str() is valid only until the end of the full expression, so
// pass it straight into a call and do not store the pointer.
root_path at_root(const char* path)
{
    return root_path(path);
}

// Number after the colon of a "name : value" line; -1 when there is none.
long long value_after_colon(const char* line)
{
    const char* c = strchr(line, ':');
    if (c == nullptr)
        return -1;
    char* end = nullptr;
    long long v = strtoll(c + 1, &end, 10);
    // No digits and a negative number are treated alike, as no value.
    if (end == c + 1 || v < 0)
        return -1;
    // Stopping one short of INT32_MAX leaves room for the +1 that scan_cpuinfo applies to the
    // largest value.
    return v < INT32_MAX ? v : INT32_MAX - 1;
}

// Selects how the matching lines become one number: how many there are, the value of the first, or
// the largest value plus one.
enum class cpu_field { count, first, max };

// Gives at least 1 in every mode, also when the file cannot be opened or no line matches, so
// callers can divide by the result.
int32_t scan_cpuinfo(const char* path, const char* prefix, int32_t len, cpu_field how)
{
    FILE* f = fopen(path, "r");
    if (f == nullptr) {
        perror("fopen error");
        return 1;
    }
    // A negative length would become a huge size_t in the comparison.
    if (len < 0)
        len = 0;
    // A line longer than 2047 characters arrives in several pieces, and each piece is compared
    // with the prefix.
    char line[2048];
    long long count = 0, best = -1;
    while (fgets(line, sizeof line, f) != nullptr) {
        if (utl_ascii_ncasecmp(line, prefix, (size_t)len) != 0)
            continue;
        if (how == cpu_field::count) {
            count++;
            continue;
        }
        long long v = value_after_colon(line);
        if (how == cpu_field::first) {
            // The first match decides even when it holds no number; best is then -1 and the result
            // 1.
            best = v;
            break;
        }
        if (v > best)
            best = v;
    }
    fclose(f);
    switch (how) {
    case cpu_field::count:
        return count > 0 ? (int32_t)count : 1;
    case cpu_field::first:
        return best > 0 ? (int32_t)best : 1;
    case cpu_field::max:
        // Ids count from 0, so the largest plus one is the number: ids 0 and 1 give 2. This
        // assumes the ids have no gaps.
        return best >= 0 ? (int32_t)(best + 1) : 1;
    }
    return 1;
}

// First line of a file, at most size - 1 characters, without its line end.
int32_t first_line(const char* path, char* buf, int32_t size)
{
    if (buf == nullptr || size < 1)
        return 0;
    buf[0] = '\0';
    FILE* f = fopen(path, "r");
    if (f == nullptr)
        return 0;
    bool ok = fgets(buf, size, f) != nullptr;
    fclose(f);
    if (!ok) {
        // After a read error the buffer contents are not defined, so it is emptied again. An empty
        // file also ends here and returns 0.
        buf[0] = '\0';
        return 0;
    }
    buf[strcspn(buf, "\r\n")] = '\0';
    return 1;
}

// Reads at most size - 1 bytes of a file into buf; the length or -1.
long read_head(const char* path, char* buf, size_t size)
{
    // A non-null pointer makes os_open_and_read_file fill this buffer instead of allocating one.
    char* p = buf;
    int64_t n = os_open_and_read_file(path, &p, (int64_t)size);
    return (long)n;
}

// The number of a "key: value" line of meminfo text; 0 when absent.
uint64_t meminfo_value(const char* text, const char* key)
{
    size_t klen = strlen(key);
    for (const char* p = text; p != nullptr && *p != '\0';) {
        // The character after the key must be a separator, so the key "Swap" does not match a
        // "SwapTotal:" line.
        if (strncmp(p, key, klen) == 0 && (p[klen] == ':' || p[klen] == ' ' || p[klen] == '\t')) {
            const char* v = p + klen;
            while (*v == ':' || *v == ' ' || *v == '\t')
                v++;
            // Parsing stops at the unit, so "MemTotal: 16384 kB" gives 16384, still in kB.
            return strtoull(v, nullptr, 10);
        }
        p = strchr(p, '\n');
        if (p != nullptr)
            p++;
    }
    return 0;
}

uint64_t meminfo_key(const char* key)
{
    char text[1024];
    // At most 1020 bytes are read and searched; a key beyond them counts as absent.
    if (read_head(at_root("/proc/meminfo").c_str(), text, 1021) < 0)
        return 0;
    return meminfo_value(text, key);
}

// Finds the record of an interface or adds one at the head of its bucket; null means only that
// allocation failed. Records stay in os_net_stats between calls, because they hold the previous
// counters.
os_net_rec* net_find(const char* name)
{
    // Unsigned arithmetic wraps without harm here: "ab" hashes to 97 * 31 + 98 = 3105, reduced to
    // a bucket index below.
    uint32_t h = 0;
    for (const unsigned char* p = (const unsigned char*)name; *p != '\0'; p++)
        h = h * 31 + *p;
    os_net_rec** slot = &os_net_stats[h % OS_NET_BUCKETS];
    for (os_net_rec* r = *slot; r != nullptr; r = r->next) {
        if (strcmp(r->name, name) == 0)
            return r;
    }
    // Zeroed memory makes the earlier counters 0, so the first difference for a new interface is
    // its whole counter.
    auto* r = static_cast<os_net_rec*>(calloc(1, sizeof(os_net_rec)));
    if (r == nullptr)
        return nullptr;
    snprintf(r->name, sizeof r->name, "%s", name);
    r->next = *slot;
    *slot = r;
    return r;
}

// Reads into b from offset len until limit bytes are there, the file ends or
// a read fails; returns the new length.
int64_t read_upto(int fd, char* b, int64_t len, int64_t limit)
{
    while (len < limit) {
        ssize_t n = read(fd, b + len, (size_t)(limit - len));
        // A read interrupted by a signal has not failed and is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += n;
    }
    return len;
}

long long clamp_ll(long long v, long long lo, long long hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A count over x seconds, truncated; saturates instead of overflowing.
uint64_t per_second(uint64_t count, float x)
{
    // x must be above 0, which os_net_info_get checks before calling: 1000 over 2.5 seconds gives
    // 400.
    double v = (double)count / x;
    // The constant rounds to 2 to the power 64 as a double; converting a value that large to
    // uint64_t would be undefined.
    return v >= 18446744073709551615.0 ? UINT64_MAX : (uint64_t)v;
}

uint64_t counter_delta(uint64_t value, uint64_t last)
{
    return value >= last ? value - last : value + 0xFFFFFFFFull - last;
}

} // namespace

extern "C" {

// Counters of the previous os_cpu_rate_info_get call. They start at 0, so the first call reports
// averages over the counters' whole life.
uint64_t last_user_jf, last_system_jf, last_idle_jf, last_total_jf;
// Counters of the current call. These are shared without a lock, so callers must not run the rate
// function concurrently.
uint64_t user_jf, system_jf, idle_jf, total_jf, dif;
os_net_rec* os_net_stats[OS_NET_BUCKETS];
// Time of the last completed network reading; zero until there has been one.
struct timeval last_read_time;

void os_sysinfo_set_root(const char* root)
{
    // A root too long for a path is not taken: the real files are read.
    if (root == nullptr || strlen(root) >= sizeof g_root)
        g_root[0] = '\0';
    else
        snprintf(g_root, sizeof g_root, "%s", root);
}

// ------------------------------------------------------------- processors

int32_t cpu_get_cpu_num_low(const char* path, const char* prefix, int32_t len)
{
    return scan_cpuinfo(path, prefix, len, cpu_field::count);
}
int32_t cpu_get_core_num_low(const char* path, const char* prefix, int32_t len)
{
    return scan_cpuinfo(path, prefix, len, cpu_field::first);
}
int32_t cpu_get_socket_num_low(const char* path, const char* prefix, int32_t len)
{
    return scan_cpuinfo(path, prefix, len, cpu_field::max);
}

int32_t cpu_get_cpu_num(void)
{
    // The length must match the literal, here and in the two calls below: 9, 9 and 11 characters.
    return cpu_get_cpu_num_low(at_root("/proc/cpuinfo").c_str(), "processor", 9);
}
int32_t cpu_get_core_num(void)
{
    // Takes the first "cpu cores" line, which is the count for one processor package, not the
    // total of the machine.
    return cpu_get_core_num_low(at_root("/proc/cpuinfo").c_str(), "cpu cores", 9);
}
int32_t cpu_get_socket_num(void)
{
    return cpu_get_socket_num_low(at_root("/proc/cpuinfo").c_str(), "physical id", 11);
}

int32_t cpu_get_file_val(const char* path, char* buf, int32_t size)
{
    return first_line(path, buf, size);
}

// Counts the processors in one element of a cpuset list: "0-3" gives 3 - 0 + 1 = 4, and "5",
// having no dash, gives 1.
int32_t cpu_get_value_of_str(const char* entry)
{
    if (entry == nullptr)
        return 0;
    const char* dash = strchr(entry, '-');
    if (dash == nullptr)
        return 1;
    // Processor numbers are small; keep nonsense from overflowing.
    long long a = clamp_ll(strtoll(entry, nullptr, 10), -(1LL << 31), 1LL << 31);
    long long b = clamp_ll(strtoll(dash + 1, nullptr, 10), -(1LL << 31), 1LL << 31);
    return (int32_t)clamp_ll(b - a + 1, INT32_MIN, INT32_MAX);
}

// Processors usable under cgroup limits: the cpuset count, lowered to quota / period when that is
// smaller. With cpus "0-3,6", quota 200000 and period 100000, the count is 5, the cap 2 and the
// result 2. If one of the three files is unreadable, the /proc/cpuinfo count is used.
int32_t cpu_get_in_containered(void)
{
    char cpus[1024], period[1024], quota[1024];
    if (!cpu_get_file_val(at_root("/sys/fs/cgroup/cpuset/cpuset.cpus").c_str(), cpus, sizeof cpus) ||
        !cpu_get_file_val(at_root("/sys/fs/cgroup/cpu/cpu.cfs_period_us").c_str(), period, sizeof period) ||
        !cpu_get_file_val(at_root("/sys/fs/cgroup/cpu/cpu.cfs_quota_us").c_str(), quota, sizeof quota))
        return cpu_get_cpu_num();
    long long count = 0;
    char* save = nullptr;
    for (char* tok = strtok_r(cpus, ",", &save); tok != nullptr; tok = strtok_r(nullptr, ",", &save))
        count += cpu_get_value_of_str(tok);
    long long q = strtoll(quota, nullptr, 10);
    // In cgroup version 1 a quota of -1 means no limit, so the cpuset count stands.
    if (q != -1) {
        long long p = strtoll(period, nullptr, 10);
        long long cap = 0;
        // Division by -1 is done by negation, because LLONG_MIN / -1 overflows. A zero period
        // leaves cap at 0, which ends as 1 below.
        if (p == -1)
            cap = q == LLONG_MIN ? LLONG_MAX : -q;
        else if (p != 0)
            cap = q / p;
        if (cap < count)
            count = cap;
    }
    // A quota below one period truncates to 0, as 50000 / 100000 does; at least one processor is
    // still reported.
    if (count <= 0)
        count = 1;
    return (int32_t)(count > INT32_MAX ? INT32_MAX : count);
}

// ----------------------------------------------------------------- memory

uint32_t os_mem_installed(void)
{
    // The figure is in kB, so 32 bits hold it up to just under 4 TiB.
    return (uint32_t)meminfo_key("MemTotal");
}
uint32_t os_mem_get_free_space(void)
{
    return (uint32_t)meminfo_key("MemFree");
}
uint64_t os_mem_get_mem_info(const char* key)
{
    return key != nullptr ? meminfo_key(key) : 0;
}

void os_mem_info_get(uint64_t* total, uint64_t* used, uint64_t* free_bytes, uint64_t* swap_total,
                     uint64_t* swap_free)
{
    struct sysinfo si;
    memset(&si, 0, sizeof si);
    sysinfo(&si);
    // The kernel counts memory in units of mem_unit bytes; a zero unit is taken as plain bytes.
    uint64_t unit = si.mem_unit != 0 ? si.mem_unit : 1;
    uint64_t t = (uint64_t)si.totalram * unit;
    uint64_t f = (uint64_t)si.freeram * unit;
    // These meminfo figures are in kB, hence the factor. Buffers and page cache are subtracted
    // from used memory below.
    uint64_t cache = (meminfo_key("Buffers") + meminfo_key("Cached")) * 1024;
    *total = t;
    *free_bytes = f;
    *used = t - f - cache;
    *swap_total = (uint64_t)si.totalswap * unit;
    *swap_free = (uint64_t)si.freeswap * unit;
}

int32_t os_mem_info_get_file_val(const char* path, char* buf, int32_t size)
{
    return first_line(path, buf, size);
}

// Needs all four cgroup files; if one cannot be read, the host figures are used instead, so the
// five outputs are filled on each path.
void os_mem_info_get_in_containered(uint64_t* total, uint64_t* used, uint64_t* free_bytes,
                                    uint64_t* swap_total, uint64_t* swap_free)
{
    char limit[512], usage[512], sw_limit[512], sw_usage[512];
    if (!os_mem_info_get_file_val(at_root("/sys/fs/cgroup/memory/memory.limit_in_bytes").c_str(), limit,
                                  sizeof limit) ||
        !os_mem_info_get_file_val(at_root("/sys/fs/cgroup/memory/memory.usage_in_bytes").c_str(), usage,
                                  sizeof usage) ||
        !os_mem_info_get_file_val(at_root("/sys/fs/cgroup/memory/memory.memsw.limit_in_bytes").c_str(),
                                  sw_limit, sizeof sw_limit) ||
        !os_mem_info_get_file_val(at_root("/sys/fs/cgroup/memory/memory.memsw.usage_in_bytes").c_str(),
                                  sw_usage, sizeof sw_usage)) {
        os_mem_info_get(total, used, free_bytes, swap_total, swap_free);
        return;
    }
    uint64_t lim = strtoull(limit, nullptr, 10);
    // With exactly this limit the host figures replace the cgroup ones.
    if (lim == 0x7FFFFFFFFFFFF000ull) {
        os_mem_info_get(total, used, free_bytes, swap_total, swap_free);
        return;
    }
    uint64_t use = strtoull(usage, nullptr, 10);
    uint64_t swl = strtoull(sw_limit, nullptr, 10);
    uint64_t swu = strtoull(sw_usage, nullptr, 10);
    *total = lim;
    *used = use;
    *free_bytes = lim - use;
    *swap_total = swl;
    *swap_free = swl - swu;
}

void os_mem_init(int32_t percent)
{
    global_os_mem_info.limit = 0;
    // At 100 percent the limit stays 0, and neither the reserve switch nor os_mem_info_ini is
    // touched.
    if (percent == 100)
        return;
    if (global_os_var.mem_reserve_on == 0 && global_os_var.zero_fill == 0)
        global_os_var.mem_reserve_on = 1;
    uint64_t total, used, free_bytes, swap_total, swap_free;
    os_mem_info_get(&total, &used, &free_bytes, &swap_total, &swap_free);
    // Dividing first keeps the product from overflowing at the cost of a little precision: 1050
    // bytes at 50 percent give 10 * 50 = 500.
    global_os_mem_info.limit = (total + swap_total) / 100 * (uint64_t)(int64_t)percent;
    os_mem_info_ini();
}

// ------------------------------------------------------------------ disks

int32_t os_disk_info_get(uint64_t* total, uint64_t* free_bytes)
{
    *total = 0;
    *free_bytes = 0;
    // Only the mount table is looked up under the root; the mount points in it are queried exactly
    // as listed. If it cannot be opened, both totals are 0.
    FILE* f = setmntent(at_root("/etc/mtab").c_str(), "r");
    if (f == nullptr)
        return 0;
    struct mntent ent;
    char strings[4096];
    while (getmntent_r(f, &ent, strings, sizeof strings) != nullptr) {
        if (strcmp(ent.mnt_fsname, "rootfs") == 0)
            continue;
        struct statvfs vs;
        // A mount that cannot be queried is left out, without failing the whole sum.
        if (statvfs(ent.mnt_dir, &vs) != 0)
            continue;
        // f_blocks and f_bfree are counted in f_frsize units; f_bsize stands in when that is zero.
        uint64_t bsize = vs.f_frsize != 0 ? vs.f_frsize : vs.f_bsize;
        *total += bsize * vs.f_blocks;
        *free_bytes += bsize * vs.f_bfree;
    }
    endmntent(f);
    return 1;
}

// ------------------------------------------------------ load and usage

int64_t os_open_and_read_file(const char* path, char** buf, int64_t size)
{
    // Two modes: a non-null *buf must hold size bytes and the text is cut to fit; a null *buf is
    // allocated, grown as needed and then owned by the caller, who frees it. Below 2 bytes there
    // is no room for a character and the terminator.
    if (path == nullptr || buf == nullptr || size < 2)
        return -1;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int64_t len = 0;
    if (*buf != nullptr) {
        char* b = *buf;
        len = read_upto(fd, b, 0, size - 1);
        b[len] = '\0';
    } else {
        int64_t cap = size;
        char* b = static_cast<char*>(malloc((size_t)cap));
        if (b == nullptr) {
            close(fd);
            return -1;
        }
        for (;;) {
            // One byte stays reserved for the terminator. With size 4 and a 10-byte file, the
            // capacity goes 4, 8, 12 and the length 3, 7, 10.
            if (len == cap - 1) {
                char* nb = static_cast<char*>(realloc(b, (size_t)(cap + size)));
                // A failed realloc leaves the old block valid, so the text read so far is returned
                // instead of an error.
                if (nb == nullptr)
                    break;
                b = nb;
                cap += size;
            }
            int64_t got = read_upto(fd, b, len, cap - 1);
            if (got == len)
                break; // end of file or a failing read
            len = got;
        }
        b[len] = '\0';
        *buf = b;
    }
    close(fd);
    return len;
}

const char* os_mem_skip_space(const char* text)
{
    if (text == nullptr)
        return nullptr;
    while (*text != '\0' && utl_ascii_is_space((unsigned char)*text))
        text++;
    return text;
}

// Skips leading space and then one token, stopping at the space or terminator after it. Null
// passes through.
const char* os_mem_skip_token(const char* text)
{
    text = os_mem_skip_space(text);
    while (text != nullptr && *text != '\0' && !utl_ascii_is_space((unsigned char)*text))
        text++;
    return text;
}

void os_load_info_get(float* min1, float* min5, float* min15)
{
    *min1 = *min5 = *min15 = 0;
    char text[256];
    if (read_head(at_root("/proc/loadavg").c_str(), text, sizeof text) < 0)
        return;
    float a = 0, b = 0, c = 0;
    rvi::util::CLocaleScope c_numbers; // "0.52", whatever locale the host set
    // All three numbers must parse, otherwise the outputs keep their zeros.
    if (sscanf(text, "%f %f %f", &a, &b, &c) == 3) {
        *min1 = a;
        *min5 = b;
        *min15 = c;
    }
}

// Values of the line after its "cpu" label.
static int32_t cpu_values(const char* line, uint64_t* v, int32_t max)
{
    const char* p = os_mem_skip_token(line); // the label
    int32_t n = 0;
    while (n < max) {
        p = os_mem_skip_space(p);
        // The text may continue with further lines; the next "cpu" label, or anything else that is
        // not a digit, ends the values.
        if (*p == '\0' || strncmp(p, "cpu", 3) == 0 || !utl_ascii_is_digit((unsigned char)*p))
            break;
        char* end = nullptr;
        v[n++] = strtoull(p, &end, 10);
        p = end;
    }
    return n;
}

uint64_t os_total_jiffies(const char* line, int32_t n_values)
{
    // n_values only decides whether the later columns are added; the line itself is parsed again.
    return rvi::os::total_jiffies(line, n_values, nullptr);
}

void os_cpu_rate_info_get(float* user, float* system, float* idle)
{
    *user = *system = *idle = 0;
    char text[4096];
    if (read_head(at_root("/proc/stat").c_str(), text, sizeof text) < 0)
        return;
    // Without the "cpu" label first, the outputs stay 0 and the saved counters are unchanged.
    if (strncmp(os_mem_skip_space(text), "cpu", 3) != 0)
        return;
    uint64_t v[16] = {0};
    int32_t n = cpu_values(text, v, 16);
    if (n < 4)
        return;
    user_jf = v[0];
    // Columns 5 and 6 are interrupt times and count as system time; v is zeroed, so a missing
    // column adds 0.
    system_jf = v[2] + (n >= 5 ? v[5] + v[6] : 0);
    idle_jf = v[3];
    total_jf = rvi::os::total_jiffies(text, n, nullptr);
    // Must be set before pct runs, which reads it. If the total goes from 1000 to 1200 and user
    // from 300 to 350, user is 50 / 200 = 25 percent. Nice and I/O wait time are only in the
    // total, so the three rates need not add up to 100.
    dif = total_jf - last_total_jf;
    auto pct = [](uint64_t cur, uint64_t prev) -> float {
        if (cur == prev || dif == 0)
            return 0;
        return (float)((double)(cur - prev) / (double)dif * 100.0);
    };
    *user = pct(user_jf, last_user_jf);
    *system = pct(system_jf, last_system_jf);
    *idle = pct(idle_jf, last_idle_jf);
    // Saved only after the percentages are worked out, since pct compares against the old values.
    last_user_jf = user_jf;
    last_system_jf = system_jf;
    last_idle_jf = idle_jf;
    last_total_jf = total_jf;
}

float os_time_dif(struct timeval a, struct timeval b)
{
    // The microsecond part may be negative and still adds up: 5.1 s less 3.9 s is 2 - 0.8 = 1.2.
    return (float)((double)(a.tv_sec - b.tv_sec) + (double)(a.tv_usec - b.tv_usec) / 1e6);
}

int32_t os_char_blank(char c)
{
    return c == ' ' || c == '\t';
}

// ---------------------------------------------------------------- network

void os_net_info_get(uint64_t* tx_bytes, uint64_t* rx_bytes, uint64_t* tx_bytes_ps, uint64_t* rx_bytes_ps,
                     uint64_t* tx_packets_ps, uint64_t* rx_packets_ps)
{
    *tx_bytes = *rx_bytes = *tx_bytes_ps = *rx_bytes_ps = *tx_packets_ps = *rx_packets_ps = 0;
    char text[4096];
    if (read_head(at_root("/proc/net/dev").c_str(), text, sizeof text) < 0)
        return;
    char* p = text;
    // The first two lines of /proc/net/dev are column headings.
    for (int skip = 0; skip < 2 && p != nullptr; skip++) {
        p = strchr(p, '\n');
        if (p != nullptr)
            p++;
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    if (now.tv_sec == last_read_time.tv_sec || now.tv_usec == last_read_time.tv_usec)
        return;

    uint64_t sum_rx_b = 0, sum_rx_p = 0, sum_tx_b = 0, sum_tx_p = 0;
    uint64_t tot_rx = 0, tot_tx = 0;
    while (p != nullptr && *p != '\0') {
        char* eol = strchr(p, '\n');
        if (eol != nullptr)
            *eol = '\0';
        char* colon = strchr(p, ':');
        if (colon != nullptr) {
            *colon = '\0';
            const char* name = p;
            while (os_char_blank(*name))
                name++;
            // Loopback is not network traffic, and a bond repeats the bytes of its member
            // interfaces, which are counted themselves. The test is on the prefix, so "bond0" is
            // skipped too.
            if (strncmp(name, "lo", 2) != 0 && strncmp(name, "bond", 4) != 0) {
                os_net_rec* r = net_find(name);
                if (r == nullptr)
                    return;
                // Eight receive columns come before the transmit ones, so 0 and 1 are received
                // bytes and packets, 8 and 9 the sent ones. Columns missing from a short line stay
                // 0.
                uint64_t v[10] = {0};
                const char* q = colon + 1;
                for (int i = 0; i < 10; i++) {
                    q = os_mem_skip_space(q);
                    char* end = nullptr;
                    v[i] = strtoull(q, &end, 10);
                    if (end == q)
                        break;
                    q = end;
                }
                // The differences must be taken before the record is overwritten with the new
                // counters below.
                sum_rx_b += counter_delta(v[0], r->rx_bytes);
                sum_rx_p += counter_delta(v[1], r->rx_packets);
                sum_tx_b += counter_delta(v[8], r->tx_bytes);
                sum_tx_p += counter_delta(v[9], r->tx_packets);
                r->rx_bytes = v[0];
                r->rx_packets = v[1];
                r->tx_bytes = v[8];
                r->tx_packets = v[9];
                tot_rx += v[0];
                tot_tx += v[8];
            }
        }
        p = eol != nullptr ? eol + 1 : nullptr;
    }
    // Before any completed reading the last time is zero, so x spans the seconds since 1970 and
    // the first rates come out close to 0.
    float x = os_time_dif(now, last_read_time);
    last_read_time = now;
    // If the clock was set back, the outputs stay 0, but records and time are already updated, so
    // the next call measures from here.
    if (x > 0) {
        *tx_bytes = tot_tx;
        *rx_bytes = tot_rx;
        *tx_bytes_ps = per_second(sum_tx_b, x);
        *rx_bytes_ps = per_second(sum_rx_b, x);
        *tx_packets_ps = per_second(sum_tx_p, x);
        *rx_packets_ps = per_second(sum_rx_p, x);
    }
}

} // extern "C"

namespace rvi::os {

// Sums the columns of a "cpu" line: "cpu 10 2 5 80 3 1 1" with n_values 7 gives busy 10 + 2 + 5 =
// 17 and total 17 + 80 + 5 = 102. A null line gives 0.
uint64_t total_jiffies(const char* line, int32_t n_values, uint64_t* busy)
{
    uint64_t v[16] = {0};
    if (line != nullptr)
        cpu_values(line, v, 16);
    uint64_t b = v[0] + v[1] + v[2];
    uint64_t total = b + v[3];
    if (n_values > 4)
        total += v[4] + v[5] + v[6];
    // Interrupt time is part of the total but not of busy; callers that do not need busy pass
    // null.
    if (busy != nullptr)
        *busy = b;
    return total;
}

} // namespace rvi::os
