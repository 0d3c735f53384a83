// Memory after the last handle, as an application meets it (tests/link/handle_memory_app.c, of
// the public header alone, in a process of its own): 2,000 connections and their environment
// allocated and freed, twice.  The resident set comes back to within what the store keeps of
// released records for reuse (a few MiB per handle kind), not the 2,000 connection records; the
// second round reuses what the first made; and every released handle, whether its record was
// kept, reused or its memory given back, is still refused as invalid.  Run without the address
// sanitizer's quarantine, which would otherwise hold the freed heap blocks in the resident set.

#include "rvi_test_util.h"
#include "support/app_run.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace rvi_t_handle_memory_process_test { // own names: the test programs are unity builds

namespace {

constexpr const char* kApp = RVI_HANDLE_MEMORY_APP;

std::map<std::string, long> lines(const std::string& out)
{
    std::map<std::string, long> m;
    std::istringstream in(out);
    std::string key;
    long v = 0;
    while (in >> key >> v)
        m[key] = v;
    return m;
}

TEST(HandleMemory, TwoThousandConnectionsLeaveNoRecordsBehind)
{
    const std::string dir = rvi_test::make_temp_dir("handle_memory");
    ASSERT_FALSE(dir.empty());
    apprun::Launch l;
    l.cwd = dir;
    const char* asan = getenv("ASAN_OPTIONS");
    l.env = {std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "quarantine_size_mb=0"};
    const apprun::AppRun r = apprun::run({kApp, "2000"}, l, 120);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ASSERT_EQ(r.code(), 0) << r.describe();
    std::map<std::string, long> m = lines(r.out);
    ASSERT_EQ(m.size(), 5u) << r.out;
    const long start = m["start"], peak = m["peak"], end = m["end"], end2 = m["end2"];
    std::printf("resident KiB: start %ld, 2,000 connections %ld, freed %ld, again %ld\n", start, peak, end, end2);
    // A connection record is some 78 KB, of which a new connection touches a quarter.
    EXPECT_GT(peak - start, 30L * 1024) << "2,000 connections were there";
    EXPECT_LT(end - start, 48L * 1024) << "kept after the last handle (the records were some 150 MiB)";
    EXPECT_LT(end2 - start, 48L * 1024) << "kept after a second round";
    EXPECT_EQ(m["stale"], 0) << "released handles answered as live";
}

} // namespace

} // namespace rvi_t_handle_memory_process_test
