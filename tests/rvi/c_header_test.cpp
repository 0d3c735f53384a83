// An application in plain C99 builds against include/ alone, links to the librvi.so under
// test and allocates and frees an environment.  The program is compiled at run time with
// the system's gcc; the test skips when there is none.

#include "rvi.h"
#include "rvi_test_util.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rvi_t_c_header_test { // own names: the test programs are unity builds

namespace {

const char* kProgram = R"SRC(
#include <rvi.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    rhenv env = NULL;
    srint2 rt = rvi_alloc_env(&env);
    if (rt != RVSQL_SUCCESS || env == NULL) {
        printf("alloc %d\n", rt);
        return 1;
    }
    srint4 n = -1;
    slength len = 0;
    rt = rvi_get_diag_field(RVSQL_HANDLE_ENV, env, 0, RVSQL_DIAG_NUMBER, &n, 0, &len);
    if (rt != RVSQL_SUCCESS || n != 0) {
        printf("field %d %d\n", rt, n);
        return 2;
    }
    if (rvi_free_env(NULL) != RVSQL_INVALID_HANDLE)
        return 3;
    {
        /* The wide-character calls take UTF-16 units of rwchar. */
        static const rwchar sql[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', '1', 0};
        rwchar wbuf[16];
        srint4 native = 0;
        srint2 wlen = -1;
        slength olen = -1;
        if (rvi_exec_directW(NULL, sql, RVSQL_NTS) != RVSQL_INVALID_HANDLE ||
            rvi_get_obj_desc_attrW(NULL, 0, 6, wbuf, (urint4)sizeof wbuf, &olen) != RVSQL_INVALID_HANDLE ||
            rvi_get_diag_recW(RVSQL_HANDLE_ENV, env, 1, &native, wbuf, (srint2)sizeof wbuf, &wlen) != RVSQL_NO_DATA ||
            rvi_get_diag_fieldW(RVSQL_HANDLE_BFILE, NULL, 1, RVSQL_DIAG_MESSAGE_TEXT, wbuf, 0, NULL) !=
                RVSQL_INVALID_HANDLE)
            return 7;
    }
    rhcon con = NULL;
    slength chars = 0, bytes = 0;
    if (rvi_alloc_con(env, &con) != RVSQL_SUCCESS || rvi_free_con(con) != RVSQL_SUCCESS ||
        rvi_calc_chars_len("abc", 3, 1, &chars, &bytes) != 0 || chars != 3)
        return 6;
    rt = rvi_free_env(env);
    if (rt != RVSQL_SUCCESS) {
        printf("free %d\n", rt);
        return 4;
    }
    if (RVI_ERR_OUT_OF_MEMORY != -70017 || RVI_WARN_CONNECTION_SWITCHED != 70015)
        return 5;
    /* The extended calls' records have their wire sizes; a null handle is refused. */
    if (sizeof(rvi_xid) != 140 || sizeof(rvi_log_time) != 13 ||
        rvi_xa(NULL, RVI_XA_RECOVER, 0, NULL, NULL, NULL, NULL) != RVSQL_INVALID_HANDLE ||
        rvi_fldr_insert_direct(NULL, NULL, 0) != RVSQL_INVALID_HANDLE)
        return 8;
    printf("ok\n");
    return 0;
}
)SRC";

bool have(const char* tool)
{
    std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

int run(const std::string& cmd)
{
    return system(cmd.c_str());
}

// The include directory of the checkout the library was built from: named by the build
// directory's CMakeCache.txt, else found above the library.
std::string include_dir(const std::filesystem::path& libdir)
{
    std::ifstream cache(libdir / "CMakeCache.txt");
    std::string line;
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    while (std::getline(cache, line))
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size()) + "/include";
    for (std::filesystem::path p = libdir; !p.empty() && p != p.root_path(); p = p.parent_path())
        if (std::filesystem::exists(p / "include" / "rvi.h"))
            return (p / "include").string();
    return "";
}

TEST(PublicHeader, PlainCProgramBuildsLinksAndRuns)
{
    if (!have("gcc"))
        GTEST_SKIP() << "no gcc to build the C program";
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&rvi_alloc_env), &info), 0);
    const std::filesystem::path lib = std::filesystem::canonical(info.dli_fname);
    const std::string inc = include_dir(lib.parent_path());
    ASSERT_TRUE(std::filesystem::exists(inc + "/rvi.h")) << inc;

    const std::string dir = rvi_test::make_temp_dir("capp");
    ASSERT_FALSE(dir.empty());
    {
        std::ofstream(dir + "/app.c") << kProgram;
    }

    // The header alone, as an application compiles it.
    ASSERT_EQ(run("gcc -std=c99 -Wall -Werror -pedantic -I" + inc + " -c " + dir + "/app.c -o " + dir +
                  "/app.o 2>" + dir + "/cc.err"),
              0)
        << std::ifstream(dir + "/cc.err").rdbuf();

    // A library built with sanitizers needs their run-time in the program: link with the
    // compiler that built it and its sanitizer flags.
    const bool sanitized = dlsym(RTLD_DEFAULT, "__asan_init") != nullptr;
    std::string linker = "gcc";
    if (sanitized) {
        if (!have("clang++"))
            GTEST_SKIP() << "the library is sanitized and no clang is there to link against it";
        linker = "clang++ -fsanitize=address,undefined";
    }
    const std::string libdir = lib.parent_path().string();
    ASSERT_EQ(run(linker + " " + dir + "/app.o -o " + dir + "/app " + lib.string() + " -Wl,-rpath," + libdir +
                  " 2>" + dir + "/ld.err"),
              0)
        << std::ifstream(dir + "/ld.err").rdbuf();

    // The program runs in the temporary directory with no service file of ours.
    int status = run("cd " + dir + " && ZV_SVC_PATH=" + dir + " ASAN_OPTIONS=detect_leaks=1 ./app >" + dir +
                     "/out.txt 2>&1");
    std::stringstream out;
    out << std::ifstream(dir + "/out.txt").rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out.str();
    EXPECT_EQ(out.str(), "ok\n");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace

}  // namespace rvi_t_c_header_test
