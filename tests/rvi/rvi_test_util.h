// Helpers of the interface tests: a temporary directory named by ZV_SVC_PATH with a service
// file of the test's choice, and a restart of the library's start-up from nothing.
#ifndef RVI_TESTS_RVI_TEST_UTIL_H
#define RVI_TESTS_RVI_TEST_UTIL_H

#include "rvi.h"
#include "rvi/rvi_init.h"
#include "rvi/rvi_module.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rvitest {

// Undoes every counted start-up, so the next rvi_init starts from nothing.
inline void release_all()
{
    while (rvi_module.initialized != 0)
        rvi_deinit();
}

// Logs the connection out (whatever its state) and frees it and its environment, each where
// there is one; both are null afterwards.  A fixture's TearDown, which a test may also call
// before it opens them again.
inline void close_env_con(rhenv* env, rhcon* con)
{
    if (*con != nullptr) {
        rvi_logout(*con);
        rvi_free_handle(RVSQL_HANDLE_DBC, *con);
        *con = nullptr;
    }
    if (*env != nullptr)
        rvi_free_handle(RVSQL_HANDLE_ENV, *env);
    *env = nullptr;
}

// An environment and a connection made through the public calls; close() (or the end of the
// object) logs the connection out and frees both.
struct EnvCon {
    rhenv env = nullptr;
    rhcon con = nullptr;
    EnvCon() = default;
    EnvCon(const EnvCon&) = delete;
    EnvCon& operator=(const EnvCon&) = delete;
    ~EnvCon() { close(); }
    bool open()
    {
        return rvi_alloc_handle(RVSQL_HANDLE_ENV, nullptr, &env) == RVSQL_SUCCESS &&
               rvi_alloc_handle(RVSQL_HANDLE_DBC, env, &con) == RVSQL_SUCCESS;
    }
    void close() { close_env_con(&env, &con); }
};

// A directory named by ZV_SVC_PATH for the life of the object; the previous value comes
// back afterwards.
class SvcDir {
  public:
    SvcDir()
    {
        dir_ = rvi_test::make_temp_dir("svc");
        const char* old = getenv("ZV_SVC_PATH");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("ZV_SVC_PATH", dir_.c_str(), 1);
    }
    ~SvcDir()
    {
        if (had_)
            setenv("ZV_SVC_PATH", old_.c_str(), 1);
        else
            unsetenv("ZV_SVC_PATH");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void write(const std::string& text) const
    {
        std::ofstream f(dir_ + "/zv_svc.conf", std::ios::binary | std::ios::trunc);
        f << text;
    }
    const std::string& path() const { return dir_; }

  private:
    std::string dir_;
    std::string old_;
    bool had_ = false;
};

} // namespace rvitest

#endif
