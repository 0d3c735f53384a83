// An application that loads the library at run time, starts an environment and a connection,
// frees them and unloads the library, several times in one fresh process (tests/link/
// load_cycles_app.c).  In every build: each close unloads the library whole (nothing in the
// process, libstdc++ included, holds it).  Under LeakSanitizer also: nothing of what start-up
// made outlives the unload.  (A program of the thread set so that the ThreadSanitizer build
// runs it too.)
#include "rvi_test_util.h"
#include "support/app_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define LOAD_CYCLES_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LOAD_CYCLES_LSAN 1
#endif

namespace rvi_t_tsan_load_cycles_test { // own names: the test programs are unity builds

namespace {

struct CycleDir {
    apprun::Launch l;
    CycleDir()
    {
        l.cwd = rvi_test::make_temp_dir("load_cycles");
        l.env = {"ZV_SVC_PATH=" + l.cwd};
    }
    ~CycleDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(l.cwd, ec);
    }
};

// The app checks after each dlclose that the library is gone (RTLD_NOLOAD finds nothing).  A
// library that exports instances of the standard library's templates fails here when
// libstdc++ is loaded after it: libstdc++'s references bind to the library's copies and hold
// it in the process.
TEST(LoadCycles, EachCloseUnloadsTheLibrary)
{
    CycleDir d;
    ASSERT_FALSE(d.l.cwd.empty());
    apprun::AppRun r = apprun::run({RVI_LOAD_CYCLES_APP, RVI_LIBRARY_FILE, "5"}, d.l, 120, "cycles");
    EXPECT_EQ(r.code(), 0) << r.describe();
    EXPECT_EQ(r.line(), "ok 5") << r.describe();
}

// LeakSanitizer is the sanitizer build's own, or elsewhere the standalone runtime preloaded; a
// first run that leaks a block on purpose shows that it watches, else the test is skipped.
TEST(LoadCycles, RepeatedLoadAndUnloadLeaveNothingBehind)
{
    CycleDir d;
    ASSERT_FALSE(d.l.cwd.empty());
    d.l.env.push_back("ASAN_OPTIONS=detect_leaks=1");
    d.l.env.push_back("LSAN_OPTIONS=exitcode=23");
#ifndef LOAD_CYCLES_LSAN
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "LeakSanitizer does not run beside ThreadSanitizer";
#endif
    d.l.env.push_back("LD_PRELOAD=liblsan.so.0");
#endif
    apprun::AppRun seen = apprun::run({RVI_LOAD_CYCLES_APP, RVI_LIBRARY_FILE, "1", "leak"}, d.l, 120, "control");
    if (seen.err.find("LeakSanitizer: detected memory leaks") == std::string::npos ||
        seen.err.find("24 byte(s)") == std::string::npos)
        GTEST_SKIP() << "LeakSanitizer does not run in this build or on this machine: " << seen.describe();

    apprun::AppRun r = apprun::run({RVI_LOAD_CYCLES_APP, RVI_LIBRARY_FILE, "5"}, d.l, 120, "cycles");
    EXPECT_EQ(r.code(), 0) << r.describe();
    EXPECT_EQ(r.line(), "ok 5") << r.describe();
    EXPECT_EQ(r.err.find("LeakSanitizer"), std::string::npos) << r.err;
}

} // namespace

} // namespace rvi_t_tsan_load_cycles_test
