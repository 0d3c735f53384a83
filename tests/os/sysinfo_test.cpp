// System information: parsers fed with their own pseudo files, then live.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

#include "os/sysinfo.h"
#include "support/host_locale.h"

namespace rvi_t_sysinfo_test { // own names: the test programs are unity builds

namespace {

// A temporary directory that stands for the file-system root.
struct FakeRoot : testing::Test {
    std::string root;
    void SetUp() override
    {
        std::string tmpl = testing::TempDir() + "rvi_sysinfo_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        os_sysinfo_set_root(root.c_str());
    }
    void TearDown() override
    {
        os_sysinfo_set_root(nullptr);
        std::string cmd = "rm -rf '" + root + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void put(const std::string& path, const std::string& text)
    {
        std::string full = root + path;
        for (size_t i = root.size() + 1; i < full.size(); i++) {
            if (full[i] == '/')
                mkdir(full.substr(0, i).c_str(), 0700);
        }
        std::ofstream(full) << text;
    }
    void cgroup_cpu(const std::string& cpus, const std::string& period, const std::string& quota)
    {
        put("/sys/fs/cgroup/cpuset/cpuset.cpus", cpus + "\n");
        put("/sys/fs/cgroup/cpu/cpu.cfs_period_us", period + "\n");
        put("/sys/fs/cgroup/cpu/cpu.cfs_quota_us", quota + "\n");
    }
};

const char* kCpuinfoX86 = "processor\t: 0\nphysical id\t: 0\ncpu cores\t: 4\n\n"
                          "processor\t: 1\nphysical id\t: 0\ncpu cores\t: 4\n\n"
                          "Processor\t: 2\nphysical id\t: 1\ncpu cores\t: 4\n\n"
                          "processor\t: 3\nphysical id\t: 1\ncpu cores\t: 4\n";

TEST_F(FakeRoot, ProcessorCounts)
{
    put("/proc/cpuinfo", kCpuinfoX86);
    EXPECT_EQ(cpu_get_cpu_num(), 4); // "Processor" counts too
    EXPECT_EQ(cpu_get_core_num(), 4);
    EXPECT_EQ(cpu_get_socket_num(), 2);
    // An Arm-style file without cores and sockets: one of each.
    put("/proc/cpuinfo", "processor : 0\nBogoMIPS : 50\n\nprocessor : 1\nBogoMIPS : 50\n");
    EXPECT_EQ(cpu_get_cpu_num(), 2);
    EXPECT_EQ(cpu_get_core_num(), 1);
    EXPECT_EQ(cpu_get_socket_num(), 1);
    put("/proc/cpuinfo", "cpu cores : 0\n");
    EXPECT_EQ(cpu_get_core_num(), 1);
    EXPECT_EQ(cpu_get_cpu_num(), 1);
    // The largest id still counts one more socket without overflowing.
    put("/proc/cpuinfo", "physical id : 2147483647\n");
    EXPECT_EQ(cpu_get_socket_num(), 2147483647);
    // A one-byte buffer holds the empty text.
    char one[1] = {'x'};
    EXPECT_EQ(cpu_get_file_val((root + "/proc/cpuinfo").c_str(), one, 1), 1);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(FakeRoot, MissingFilesGiveTheFallbacks)
{
    EXPECT_EQ(cpu_get_cpu_num(), 1);
    EXPECT_EQ(cpu_get_core_num(), 1);
    EXPECT_EQ(cpu_get_socket_num(), 1);
    EXPECT_EQ(os_mem_installed(), 0u);
    EXPECT_EQ(os_mem_get_mem_info("MemFree"), 0u);
    float a = 1, b = 1, c = 1;
    os_load_info_get(&a, &b, &c);
    EXPECT_EQ(a + b + c, 0);
    os_cpu_rate_info_get(&a, &b, &c);
    EXPECT_EQ(a + b + c, 0);
    uint64_t t = 1, f = 1;
    EXPECT_EQ(os_disk_info_get(&t, &f), 0);
    EXPECT_EQ(t + f, 0u);
    // Container processors without cgroup files: the plain processor count.
    put("/proc/cpuinfo", kCpuinfoX86);
    EXPECT_EQ(cpu_get_in_containered(), 4);
}

TEST_F(FakeRoot, ContainerProcessors)
{
    put("/proc/cpuinfo", kCpuinfoX86);
    struct Case {
        const char *cpus, *period, *quota;
        int32_t want;
    } cases[] = {
        {"0-3,8,10-11", "100000", "-1", 7},
        {"0-3,8,10-11", "100000", "200000", 2},
        {"0-3,8,10-11", "100000", "50000", 1}, // cap 0 gives 1
        {"0-3,8,10-11", "0", "200000", 1},     // period 0: cap 0
        {"5", "100000", "-1", 1},
        {"0-63", "100000", "1600000", 16},
        {"0-3", "-1", "-9223372036854775808", 4}, // no overflow on nonsense
        {"-99999999999999999999-99999999999999999999", "100000", "-1", 2147483647},
        {"3-1", "100000", "-1", 1},
    };
    for (const auto& c : cases) {
        cgroup_cpu(c.cpus, c.period, c.quota);
        EXPECT_EQ(cpu_get_in_containered(), c.want) << c.cpus << " " << c.quota << "/" << c.period;
    }
    EXPECT_EQ(cpu_get_value_of_str("10-11"), 2);
    EXPECT_EQ(cpu_get_value_of_str("8"), 1);
    EXPECT_EQ(cpu_get_value_of_str(nullptr), 0);
}

TEST_F(FakeRoot, Memory)
{
    put("/proc/meminfo",
        "MemTotal:       16318480 kB\nMemFree:         1234567 kB\nMemAvailable:   9000000 kB\n"
        "Buffers:          100000 kB\nCached:          2000000 kB\nSwapCached:          12 kB\n");
    EXPECT_EQ(os_mem_installed(), 16318480u);
    EXPECT_EQ(os_mem_get_free_space(), 1234567u);
    EXPECT_EQ(os_mem_get_mem_info("Cached"), 2000000u); // not SwapCached
    EXPECT_EQ(os_mem_get_mem_info("SwapCached"), 12u);
    EXPECT_EQ(os_mem_get_mem_info("Nothing"), 0u);

    put("/sys/fs/cgroup/memory/memory.limit_in_bytes", "1073741824\n");
    put("/sys/fs/cgroup/memory/memory.usage_in_bytes", "73741824\n");
    put("/sys/fs/cgroup/memory/memory.memsw.limit_in_bytes", "2147483648\n");
    put("/sys/fs/cgroup/memory/memory.memsw.usage_in_bytes", "147483648\n");
    uint64_t t, u, f, st, sf;
    os_mem_info_get_in_containered(&t, &u, &f, &st, &sf);
    EXPECT_EQ(t, 1073741824u);
    EXPECT_EQ(u, 73741824u);
    EXPECT_EQ(f, 1000000000u);
    EXPECT_EQ(st, 2147483648u);
    EXPECT_EQ(sf, 2000000000u);

    // No limit: the machine's figures.
    put("/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
    uint64_t mt, mu, mf, mst, msf;
    os_mem_info_get(&mt, &mu, &mf, &mst, &msf);
    os_mem_info_get_in_containered(&t, &u, &f, &st, &sf);
    EXPECT_EQ(t, mt);
    EXPECT_EQ(st, mst);
}

TEST_F(FakeRoot, LoadAndProcessorUsage)
{
    put("/proc/loadavg", "0.50 1.25 2.00 1/123 4567\n");
    float a, b, c;
    os_load_info_get(&a, &b, &c);
    EXPECT_FLOAT_EQ(a, 0.5f);
    EXPECT_FLOAT_EQ(b, 1.25f);
    EXPECT_FLOAT_EQ(c, 2.0f);
    {
        // The same under a host's comma locale, whose scanf stops at the point.
        rvi_test::HostLocale de(rvi_test::kCommaLocale);
        if (de.ok()) {
            os_load_info_get(&a, &b, &c);
            EXPECT_FLOAT_EQ(a, 0.5f);
            EXPECT_FLOAT_EQ(b, 1.25f);
            EXPECT_FLOAT_EQ(c, 2.0f);
        }
    }

    // The readings are process-wide: an all-zero reading puts them back to
    // the state of a first call.
    float us, sy, id;
    put("/proc/stat", "cpu  0 0 0 0 0 0 0 0 0 0\n");
    os_cpu_rate_info_get(&us, &sy, &id);
    // user nice system idle iowait irq softirq steal ...
    put("/proc/stat", "cpu  100 0 50 800 30 10 10 0 0 0\ncpu0 100 0 50 800 30 10 10 0 0 0\n");
    os_cpu_rate_info_get(&us, &sy, &id); // as a first call: usage since boot
    // total = 100 + 0 + 50 + 800 + 30 + 10 + 10 = 1000
    EXPECT_FLOAT_EQ(us, 10.0f);
    EXPECT_FLOAT_EQ(sy, 7.0f); // 50 + irq 10 + softirq 10
    EXPECT_FLOAT_EQ(id, 80.0f);
    put("/proc/stat", "cpu  150 0 50 950 30 10 10 0 0 0\ncpu0 150 0 50 950 30 10 10 0 0 0\n");
    os_cpu_rate_info_get(&us, &sy, &id);
    EXPECT_FLOAT_EQ(us, 25.0f);
    EXPECT_FLOAT_EQ(sy, 0.0f); // unchanged
    EXPECT_FLOAT_EQ(id, 75.0f);
    // The readings are kept in the process-wide values: total 1,200, 200 since the last.
    EXPECT_EQ(user_jf, 150u);
    EXPECT_EQ(last_idle_jf, 950u);
    EXPECT_EQ(last_total_jf, 1200u);
    EXPECT_EQ(dif, 200u);
    // Usage between an all-zero reading and a second one.
    struct Usage {
        const char* line;
        float user, system, idle;
    } usage[] = {
        {"cpu  30 0 20 50\n", 30, 20, 50},  // the fewest values: four (no irq, no softirq)
        {"cpu  10 0 0 90 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 7\n", 10, 0, 90},  // more than are read
    };
    for (const Usage& c : usage) {
        put("/proc/stat", "cpu  0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
        os_cpu_rate_info_get(&us, &sy, &id);
        put("/proc/stat", c.line);
        os_cpu_rate_info_get(&us, &sy, &id);
        EXPECT_FLOAT_EQ(us, c.user) << c.line;
        EXPECT_FLOAT_EQ(sy, c.system) << c.line;
        EXPECT_FLOAT_EQ(id, c.idle) << c.line;
    }

    uint64_t busy = 0;
    EXPECT_EQ(rvi::os::total_jiffies("cpu 1 2 3 4", 4, &busy), 10u);
    EXPECT_EQ(os_total_jiffies("cpu 1 2 3 4", 4), 10u);
    EXPECT_EQ(busy, 6u);
    EXPECT_EQ(os_total_jiffies("cpu 1 2 3 4 5 6 7 8", 8), 28u);
    EXPECT_EQ(os_mem_skip_space(" \t x"), std::string("x"));
    EXPECT_EQ(os_mem_skip_token("  cpu0 12"), std::string(" 12"));
    EXPECT_EQ(os_mem_skip_space(nullptr), nullptr);
    EXPECT_EQ(os_mem_skip_token(nullptr), nullptr);
    EXPECT_EQ(rvi::os::total_jiffies(nullptr, 4, &busy), 0u);
    EXPECT_EQ(busy, 0u);
    EXPECT_TRUE(os_char_blank('\t'));
    EXPECT_FALSE(os_char_blank('\n'));
    EXPECT_FLOAT_EQ(os_time_dif({5, 500000}, {3, 750000}), 1.75f);
}

TEST_F(FakeRoot, ReadWholeFile)
{
    std::string text(10000, 'x');
    put("/f", text);
    char small[8];
    char* p = small;
    EXPECT_EQ(os_open_and_read_file((root + "/f").c_str(), &p, sizeof small), 7);
    EXPECT_STREQ(small, "xxxxxxx");
    EXPECT_EQ(os_open_and_read_file((root + "/f").c_str(), &p, 2), 1); // the smallest buffer
    EXPECT_STREQ(small, "x");
    char* grown = nullptr;
    EXPECT_EQ(os_open_and_read_file((root + "/f").c_str(), &grown, 64), 10000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::string(grown), text);
    free(grown);
    char* none = nullptr;
    EXPECT_EQ(os_open_and_read_file((root + "/missing").c_str(), &none, 64), -1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(os_open_and_read_file(nullptr, &none, 64), -1);
    EXPECT_EQ(none, nullptr);
}

TEST_F(FakeRoot, NetworkTraffic)
{
    // eth0 comes first, right after the two header lines.
    auto dev = [&](uint64_t eth_rx, uint64_t eth_tx) {
        put("/proc/net/dev",
            "Inter-|   Receive                                                |  Transmit\n"
            " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
            "errs drop fifo colls carrier compressed\n"
            "  eth0: " +
                std::to_string(eth_rx) + " 10 0 0 0 0 0 0 " + std::to_string(eth_tx) +
                " 20 0 0 0 0 0 0\n"
                "    lo: 5000 50 0 0 0 0 0 0 5000 50 0 0 0 0 0 0\n"
                "bond0: 7000 70 0 0 0 0 0 0 7000 70 0 0 0 0 0 0\n");
    };
    uint64_t o[6];
    auto get = [&] { os_net_info_get(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]); };
    auto now_sec = [] {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        return tv.tv_sec;
    };
    // The records and the time stamp are process-wide: start in a new second.
    dev(0, 0);
    get();
    // Two calls within one second: the second gives zeros and the records
    // keep their values.  Whether both fell into one second is checked on
    // the clock; a pair that straddled a second boundary is tried again.
    bool same_second = false;
    for (int attempt = 0; attempt < 10 && !same_second; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const time_t before = now_sec();
        dev(1000, 2000);
        get();
        EXPECT_EQ(o[0], 2000u); // totals skip lo and bond
        EXPECT_EQ(o[1], 1000u);
        dev(5000, 6000);
        get();
        same_second = now_sec() == before;
        if (same_second) {
            for (uint64_t v : o)
                EXPECT_EQ(v, 0u);
        }
    }
    ASSERT_TRUE(same_second);
    // A counter that wrapped (32-bit) still gives a positive delta.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    dev(400, 0xFFFFFFFFull + 1500);
    get();
    EXPECT_EQ(o[1], 400u);
    EXPECT_GT(o[3], 0u); // rx: 400 + 0xFFFFFFFF - 1000 over ~1 s
    EXPECT_LT(o[3], 0xFFFFFFFFull);
    EXPECT_GT(o[2], 0u);
    EXPECT_LE(o[2], 0xFFFFFFFFull + 1500 - 2000);
    // Counters that did not move give no traffic.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    get();
    EXPECT_EQ(o[1], 400u);
    for (int k = 2; k < 6; ++k)
        EXPECT_EQ(o[k], 0u) << k;
    // eth0's record sits in the bucket of its name's fold with the last
    // counters read; lo and bond are never kept.
    uint32_t h = 0;
    for (const char* p = "eth0"; *p; ++p)
        h = h * 31 + static_cast<unsigned char>(*p);
    const os_net_rec* r = os_net_stats[h % OS_NET_BUCKETS];
    while (r != nullptr && strcmp(r->name, "eth0") != 0)
        r = r->next;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->rx_bytes, 400u);
    EXPECT_EQ(r->rx_packets, 10u);
    EXPECT_EQ(r->tx_bytes, 0xFFFFFFFFull + 1500);
    EXPECT_EQ(r->tx_packets, 20u);
    for (const os_net_rec* b : os_net_stats)
        for (const os_net_rec* q = b; q != nullptr; q = q->next)
            EXPECT_TRUE(strncmp(q->name, "lo", 2) != 0 && strncmp(q->name, "bond", 4) != 0) << q->name;
}

TEST_F(FakeRoot, Disks)
{
    put("/etc/mtab", "rootfs / rootfs rw 0 0\n" + std::string("tmp ") + root + " tmpfs rw 0 0\n" +
                         "gone /no/such/dir ext4 rw 0 0\n");
    uint64_t t = 0, f = 0;
    EXPECT_EQ(os_disk_info_get(&t, &f), 1);
    EXPECT_GT(t, 0u); // only the entry for the temporary directory counts
    EXPECT_LE(f, t);
}

TEST(SysinfoLive, ThisMachine)
{
    int32_t n = cpu_get_cpu_num();
    EXPECT_GE(n, 1);
    EXPECT_EQ(n, (int32_t)sysconf(_SC_NPROCESSORS_CONF));
    EXPECT_GE(cpu_get_core_num(), 1);
    EXPECT_GE(cpu_get_socket_num(), 1);
    int32_t c = cpu_get_in_containered();
    EXPECT_GE(c, 1);
    EXPECT_LE(c, n);
    EXPECT_GT(os_mem_installed(), 0u);
    uint64_t t, u, f, st, sf;
    os_mem_info_get(&t, &u, &f, &st, &sf);
    EXPECT_GT(t, 0u);
    EXPECT_LE(f, t);
    EXPECT_LE(sf, st);
    os_mem_info_get_in_containered(&t, &u, &f, &st, &sf);
    EXPECT_GT(t, 0u);
    uint64_t dt, df;
    EXPECT_EQ(os_disk_info_get(&dt, &df), 1);
    EXPECT_LE(df, dt);
    float a, b, cc;
    os_load_info_get(&a, &b, &cc);
    EXPECT_GE(a, 0);
    os_cpu_rate_info_get(&a, &b, &cc);
    EXPECT_GE(a, 0);
    EXPECT_LE(a + b + cc, 100.5f);
    uint64_t o[6];
    os_net_info_get(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
}

} // namespace

}  // namespace rvi_t_sysinfo_test
