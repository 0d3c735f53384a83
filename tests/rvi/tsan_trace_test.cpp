// Records of several threads written at once: each stays whole.

#include "rvi/rvi_trace.h"
#include "rvi_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace rvi_t_tsan_trace_test { // own names: the test programs are unity builds

namespace {

// Eight threads trace the same small call into one log file, which is then read back line by line;
// every non-empty line must fit one of three record shapes and the totals must match the calls
// made, so a torn record and a lost one both fail.
TEST(TraceThreads, ConcurrentRecordsStayWhole)
{
    const std::string dir = rvi_test::make_temp_dir("trace_mt");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/mt.log";
    rvi_trace_init(path.c_str());
    constexpr int kThreads = 8;
    constexpr int kCalls = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kCalls; ++i)
                rvi::trace::traced(
                    "rvi_mt", [] { return 0; },
                    [t](rvi::trace::Body& b, bool) { b.arg("srint4", "%d", t * 1000 + 7); });
        });
    for (auto& th : threads)
        th.join();
    // The path is reset only after the joins, so no thread is still tracing when the file is read.
    rvi_trace_init(nullptr);

    std::ifstream f(path);
    std::string line;
    int enters = 0, exits = 0, args = 0;
    while (std::getline(f, line)) {
        if (line.empty())
            continue;
        // Argument values run 7, 1007 up to 7007, so a whole argument line ends in 7.
        if (line.find("\tENTER rvi_mt") != std::string::npos)
            ++enters;
        else if (line.find("\tEXIT rvi_mt with return code (0)") != std::string::npos)
            ++exits;
        else if (line.rfind(std::string(19, ' ') + "\t\t\tsrint4\t", 0) == 0 && line.back() == '7')
            ++args;
        else
            ADD_FAILURE() << "torn line: " << line;
    }
    EXPECT_EQ(enters, kThreads * kCalls);
    EXPECT_EQ(exits, kThreads * kCalls);
    // The argument callback is expected to run on entry and on exit: 8 * 50 calls give 800 lines.
    EXPECT_EQ(args, 2 * kThreads * kCalls);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

}  // namespace rvi_t_tsan_trace_test
