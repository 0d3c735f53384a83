/*
 * Checks os_file_is_exist against real local paths, then against fake disk-group and distributed
 * back ends. The second test swaps process-wide function pointers and connections, and the fakes
 * record each request in g_asked, so a test can tell a back end that answered 0 from one that was
 * not called. The saved globals must be put back before that test returns.
 */
#include "os/file_exist.h"

#include "os/os_var.h"
#include "os/storage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace rvi_t_file_exist_test { // own names: the test programs are unity builds

namespace {

TEST(OsFileIsExist, LocalAndStoragePaths)
{
    std::string tmpl = testing::TempDir() + "existXXXXXX";
    // mkdtemp rewrites the X characters in place, so it needs a writable buffer; the iterator
    // range omits the terminator, which is appended next.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr);
    std::string dir = buf.data();
    std::string file = dir + "/f";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);

    EXPECT_EQ(os_file_is_exist(file.c_str()), 1);
    EXPECT_EQ(os_file_is_exist(dir.c_str()), 1); /* any type */
    EXPECT_EQ(os_file_is_exist((dir + "/missing").c_str()), 0);
    EXPECT_EQ(os_file_is_exist(""), 0);
    EXPECT_EQ(os_file_is_exist(nullptr), 0);
    /* No storage back end is registered: disk-group and distributed paths
     * do not exist. */
    EXPECT_EQ(os_file_is_exist("+DATA/f"), 0);
    EXPECT_EQ(os_file_is_exist("$/f"), 0);

    // rmdir removes only an empty directory, so the file goes first.
    unlink(file.c_str());
    rmdir(dir.c_str());
}

std::string g_asked;

int32_t fake_asm_exist(void* conn, const char* path, char* text, int32_t* code)
{
    g_asked = std::string("asm:") + path;
    return std::string(path) == "+DATA/f" ? 1 : 0;
}

int32_t fake_dfs_exist(void* conn, const char* path)
{
    g_asked = std::string("dfs:") + path;
    return std::string(path) == "/f" ? 1 : std::string(path) == "/no" ? 0 : -5;
}

TEST(OsFileIsExist, RegisteredBackEnds)
{
    int conn = 0;
    os_fun_ptr saved_asm = os_asm_file_is_exist;
    os_fun_ptr saved_dfs = os_dfs_file_is_exist;
    void* saved_asm_conn = global_os_var.asm_conn;
    void* saved_dfs_conn = global_os_var.dfs_conn;
    // The cast hides the signature from the compiler, so each fake must keep the parameter list
    // its caller uses.
    os_asm_file_is_exist = reinterpret_cast<os_fun_ptr>(fake_asm_exist);
    os_dfs_file_is_exist = reinterpret_cast<os_fun_ptr>(fake_dfs_exist);

    /* Entries without a connection are not asked. */
    g_asked.clear();
    EXPECT_EQ(os_file_is_exist("+DATA/f"), 0);
    EXPECT_EQ(os_file_is_exist("$/f"), 0);
    EXPECT_EQ(g_asked, "");

    global_os_var.asm_conn = &conn;
    global_os_var.dfs_conn = &conn;
    EXPECT_EQ(os_file_is_exist("+DATA/f"), 1);
    EXPECT_EQ(g_asked, "asm:+DATA/f");
    EXPECT_EQ(os_file_is_exist("+DATA/g"), 0);
    EXPECT_EQ(os_file_is_exist("$/f"), 1);
    EXPECT_EQ(g_asked, "dfs:/f"); /* the back end gets the path without "$" */
    // "/g" matches neither known path, so the fake returns -5, and a plain nonzero check would
    // wrongly give 1.
    EXPECT_EQ(os_file_is_exist("$/g"), 0); /* a failure is not existence */
    EXPECT_EQ(os_file_is_exist("$/no"), 0); /* nor is the answer 0 */

    // conn is a local, so its address must not outlive this test in global_os_var.
    os_asm_file_is_exist = saved_asm;
    os_dfs_file_is_exist = saved_dfs;
    global_os_var.asm_conn = saved_asm_conn;
    global_os_var.dfs_conn = saved_dfs_conn;
}

} // namespace

}  // namespace rvi_t_file_exist_test
