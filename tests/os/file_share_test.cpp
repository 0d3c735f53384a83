// Shared files over the stand-in HDFS library: numbers, reads after writes, size, flush, close,
// tree copies, listings, existence, and the library's absence.
#include "hdfs_standin.h"

#include "os/osio.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace rvi_t_file_share_test { // own names: the test programs are unity builds

namespace {

using namespace hdfstest;

// Exercises the shared-file calls with the HDFS library replaced by fakes, so that loading,
// connecting and file traffic show up in counters and local files. The ShareHost tests first call
// os_file_init_share and then work with the int32_t numbers that create and open return; read,
// write, flush and close take those numbers. The ShareNoHost tests run without that fixture: one
// has no file layer at all, the other uses the real loader. The last block reads the event log
// back and checks the text the calls leave there.
TEST_F(ShareHost, InitLoadsThePlainNameAndConnectsToTheDefaultFileSystem)
{
    ASSERT_EQ(os_file_check_init_share(), 0);
    ASSERT_EQ(os_file_init_share(), 1);
    EXPECT_EQ(g_opened_name, "libhdfs.so");
    EXPECT_EQ(g_opened_flags, RTLD_NOW);
    EXPECT_EQ(os_file_check_init_share(), 1);
    EXPECT_EQ(os_sys_get()->hdfs_conn, static_cast<void*>(&g_default_fs));
    os_file_destroy_share();
    EXPECT_EQ(os_file_check_init_share(), 0);
}

TEST_F(ShareHost, MissingLibraryOrEntryPointGivesZeroAndEveryCallFails)
{
    // First the library itself is hidden, then one entry point per round. Init must give 0 in each
    // case instead of going on with a partly filled table, and the calls below must then fail as
    // if it had never run.
    g_library_present = false;
    EXPECT_EQ(os_file_init_share(), 0);
    g_library_present = true;
    for (const char* sym : {"hdfsConnect", "hdfsExists", "hdfsFreeFileInfo"}) {
        g_missing_symbol = sym;
        EXPECT_EQ(os_file_init_share(), 0) << sym;
    }
    EXPECT_EQ(os_file_check_init_share(), 0);
    EXPECT_EQ(os_file_create_share("/a"), -1);
    EXPECT_EQ(os_file_is_exist_share("/"), 0);
    EXPECT_EQ(os_dir_delete_share("/a"), 0);
    // Starts at 7 so that the 0 checked below can only come from the call, which clears the count
    // as well as returning null.
    int32_t n = 7;
    EXPECT_EQ(os_dir_get_list_share("/", &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(ShareHost, ReadAfterWriteReopensOnceAndSeesTheData)
{
    ASSERT_EQ(os_file_init_share(), 1);
    put_file("/f", "head-");
    int32_t no = os_file_open_real_share("/f", 0, "caller.cpp", 12);
    ASSERT_GE(no, 0);
    char buf[64] = {};
    // The request is for 64 bytes but the file ends after 5, and the short length is the result,
    // not an error.
    ASSERT_EQ(os_file_read_share(no, 0, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "head-");
    // Taken after the first read, so the opens needed to get that far are already counted and the
    // checks below see only later ones.
    int opens = g_opens_read.load();

    // The offset given is 0, yet the next read returns "head-tail": the write adds to the end of
    // the file, 5 + 4 = 9 bytes.
    ASSERT_EQ(os_file_write_share(no, 0, "tail", 4), 4);
    memset(buf, 0, sizeof buf);
    ASSERT_EQ(os_file_read_share(no, 0, buf, sizeof buf), 9);
    EXPECT_EQ(std::string(buf, 9), "head-tail");
    EXPECT_EQ(g_opens_read.load(), opens + 1) << "one reopen after the write";
    ASSERT_EQ(os_file_read_share(no, 5, buf, 4), 4);
    EXPECT_EQ(g_opens_read.load(), opens + 1) << "no reopen without a new write";
    EXPECT_EQ(os_file_size_in_bytes_share(no), 9);
    EXPECT_EQ(os_file_close_share(no), 1);
}

TEST_F(ShareHost, CreatedFileSizeAndFlush)
{
    ASSERT_EQ(os_file_init_share(), 1);
    int32_t no = os_file_create_share("/new");
    ASSERT_GE(no, 0);
    EXPECT_EQ(os_file_size_in_bytes_share(no), -1) << "a created file has no read object before a write";
    int flushes = g_hflush.load();
    EXPECT_EQ(os_file_flush_share(no), 1);
    EXPECT_EQ(g_hflush.load(), flushes + 1);
    ASSERT_EQ(os_file_write_share(no, 0, "12345678", 8), 8);
    EXPECT_EQ(os_file_size_in_bytes_share(no), 8);
    char buf[8];
    // From offset 6 of 8 bytes only two remain, so a request for 8 gives 2.
    EXPECT_EQ(os_file_read_share(no, 6, buf, 8), 2);
    EXPECT_EQ(os_file_close_normal_share(no), 1);
    EXPECT_EQ(os_file_close_normal_share(no), 0) << "second close";
    // The other close call does not know the number any more either, and answers 0.
    EXPECT_EQ(os_file_close_share(no), 0);
}

TEST_F(ShareHost, UnknownNumbersAndBadArguments)
{
    ASSERT_EQ(os_file_init_share(), 1);
    char buf[4];
    // Nothing has been created yet, so even 0, the first number a fresh start hands out, is
    // unknown. Calls that return a length answer -1, while flush and close answer 0.
    for (int32_t no : {0, 5, -1, 123456}) {
        EXPECT_EQ(os_file_size_in_bytes_share(no), -1) << no;
        EXPECT_EQ(os_file_read_share(no, 0, buf, 4), -1) << no;
        EXPECT_EQ(os_file_write_share(no, 0, buf, 4), -1) << no;
        EXPECT_EQ(os_file_flush_share(no), 0) << no;
        EXPECT_EQ(os_file_close_normal_share(no), 0) << no;
    }
    int flushes = g_hflush.load();
    EXPECT_EQ(os_file_close_share(-1), 0);
    EXPECT_EQ(g_hflush.load(), flushes) << "closing -1 does not flush";

    std::string long_path = "/" + std::string(259, 'p'); // 260 characters
    EXPECT_EQ(os_file_create_share(long_path.c_str()), -1);
    EXPECT_EQ(os_file_open_real_share(long_path.c_str(), 0, "x", 1), -1);
    // Existence has only 0 for "no", so a path that is too long looks the same to the caller as
    // one that is absent.
    EXPECT_EQ(os_file_is_exist_share(long_path.c_str()), 0);
    EXPECT_EQ(os_file_is_exist_share(nullptr), 0);
    EXPECT_EQ(os_file_open_real_share("/absent", 0, "x", 1), -1);
    EXPECT_EQ(os_file_create_share("/no/such/dir/f"), -1);
}

TEST_F(ShareHost, NumbersAscendAndSkipAllOnes)
{
    ASSERT_EQ(os_file_init_share(), 1);
    int32_t a = os_file_create_share("/a");
    int32_t b = os_file_create_share("/b");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // Moves the counter to the last number before all ones. /c takes 0xFFFFFFFE; 0xFFFFFFFF would
    // read as -1, the failure result, so it is passed over and /d and /e get 0 and 1 again.
    os_sys_get()->hdfs_next_no = 0xFFFFFFFEu;
    int32_t c = os_file_create_share("/c");
    int32_t d = os_file_create_share("/d");
    int32_t e = os_file_create_share("/e");
    // As an int32_t this good number is -2, so a caller that treats every negative number as a
    // failure would lose the file.
    EXPECT_EQ(static_cast<uint32_t>(c), 0xFFFFFFFEu);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(e, 1);
    // Numbers handed out twice: the newest record answers, the older one after it is closed.
    ASSERT_EQ(os_file_write_share(e, 0, "E", 1), 1);
    ASSERT_EQ(os_file_close_normal_share(e), 1);
    // With /e closed, number 1 leads to the older record, so "B" goes to /b.
    ASSERT_EQ(os_file_write_share(1, 0, "B", 1), 1);
    // The list is 0, 1, 0xFFFFFFFE, 0, 1. Number 0 is closed twice because /a and /d share it, and
    // the last 1 finds nothing left, so the results are not checked.
    for (int32_t no : {a, b, c, d, 1})
        os_file_close_normal_share(no);
    EXPECT_EQ(read_local("/e"), "E");
    EXPECT_EQ(read_local("/b"), "B");
}

TEST_F(ShareHost, CopiesBothWaysListInfoFreeExistsDelete)
{
    ASSERT_EQ(os_file_init_share(), 1);
    ASSERT_EQ(mkdir(local("/src").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(local("/src/sub").c_str(), 0700), 0);
    put_file("/src/one", "1");
    put_file("/src/sub/two", "22");

    // A name beside g_root, not below it, which keeps the local tree apart from the shared one.
    std::string out = g_root + "_local";
    ASSERT_EQ(os_dir_copy_from_share("/src", out.c_str(), 7), 1);
    EXPECT_EQ(access((out + "/sub/two").c_str(), F_OK), 0);
    ASSERT_EQ(os_dir_copy_to_share(out.c_str(), "/back", 0), 1);
    EXPECT_EQ(os_file_is_exist_share("/back/sub/two"), 1);
    EXPECT_EQ(os_dir_copy_from_share("/nothing", (out + "2").c_str(), 0), 0);
    std::error_code ec;
    std::filesystem::remove_all(out, ec);

    int32_t n = 0;
    hdfs_file_info* arr = os_dir_get_list_share("/src", &n);
    ASSERT_NE(arr, nullptr);
    ASSERT_EQ(n, 2);
    // A map, so that the check does not depend on the order in which the listing gives the
    // entries.
    std::map<std::string, char> seen;
    for (int32_t i = 0; i < n; i++) {
        char name[OS_SHARE_NAME_BUF];
        char kind = 0;
        ASSERT_EQ(os_dir_file_info_share(arr, i, name, &kind), 1);
        seen[name] = kind;
        // Both outputs are optional: with two nulls a valid index still gives 1.
        EXPECT_EQ(os_dir_file_info_share(arr, i, nullptr, nullptr), 1);
    }
    EXPECT_EQ(seen, (std::map<std::string, char>{{"/src/one", 'F'}, {"/src/sub", 'D'}}));
    EXPECT_EQ(os_dir_file_info_share(nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(os_dir_file_info_share(arr, -1, nullptr, nullptr), 0);
    // The count goes back with the array it came with; a null array with count 0 is accepted too.
    os_dir_free_list_share(arr, n);
    os_dir_free_list_share(nullptr, 0);

    // A name that does not fit the 257-byte buffer is refused, not cut.
    std::string longname(300, 'n');
    hdfs_file_info one = {};
    one.kind = 'F';
    one.name = longname.data();
    // The text put in beforehand shows that a refused name leaves the buffer as it was.
    char name[OS_SHARE_NAME_BUF] = "untouched";
    EXPECT_EQ(os_dir_file_info_share(&one, 0, name, nullptr), 0);
    EXPECT_STREQ(name, "untouched");

    EXPECT_EQ(os_file_is_exist_share("/src/one"), 1);
    EXPECT_EQ(os_file_delete_share("/src/one"), 1);
    EXPECT_EQ(os_file_is_exist_share("/src/one"), 0);
    // Removes the directory with what is still below it; a second delete finds nothing and gives
    // 0.
    EXPECT_EQ(os_dir_delete_share("/src"), 1);
    EXPECT_EQ(os_file_is_exist_share("/src/sub/two"), 0);
    EXPECT_EQ(os_dir_delete_share("/src"), 0);
}

TEST(ShareNoHost, WithoutTheFileLayerEveryCallFailsCleanly)
{
    // The test means something only while no table exists, so this is asserted before anything
    // else.
    ASSERT_EQ(os_sys_get()->hdfs_table, nullptr);
    // The fake loader could supply the library, so the 0 below comes from the missing table and
    // not from loading.
    rvi::os_share::set_loader_for_test(fake_dlopen, fake_dlsym);
    EXPECT_EQ(os_file_init_share(), 0);
    rvi::os_share::set_loader_for_test(nullptr, nullptr);
    EXPECT_EQ(os_file_check_init_share(), 0);
    EXPECT_EQ(os_file_create_share("/a"), -1);
    EXPECT_EQ(os_file_open_real_share("/a", 0, "x", 1), -1);
    char buf[4];
    EXPECT_EQ(os_file_read_share(0, 0, buf, 4), -1);
    EXPECT_EQ(os_file_write_share(0, 0, buf, 4), -1);
    EXPECT_EQ(os_file_size_in_bytes_share(0), -1);
    EXPECT_EQ(os_file_flush_share(0), 0);
    EXPECT_EQ(os_file_close_share(0), 0);
    EXPECT_EQ(os_dir_copy_to_share("/a", "/b", 0), 0);
    os_file_destroy_share();
}

TEST(ShareNoHost, RealLibraryAbsentOnThisMachineGivesZero)
{
    // The real loader: Debian ships no libhdfs, so a host here simply has no shared files.
    global_os_hook.slot[OS_HOOK_FSYS_HASH_CREATE] = reinterpret_cast<void*>(host_hash_create);
    global_os_hook.slot[OS_HOOK_FSYS_HASH_DESTROY] = reinterpret_cast<void*>(host_hash_destroy);
    // Kept so that both ways out of the test, the skip and the normal end, put the shared setting
    // back.
    int32_t saved = global_os_var.n_io_threads;
    global_os_var.n_io_threads = 1;
    ASSERT_EQ(os_file_sys_init(nullptr), 1);
    // Tries the name that init loads. Where a library is found, a result of 0 cannot be expected,
    // so the test shuts the file layer down and skips.
    void* h = dlopen("libhdfs.so", RTLD_NOW);
    if (h != nullptr) {
        dlclose(h);
        os_file_sys_destory();
        global_os_var.n_io_threads = saved;
        GTEST_SKIP() << "a libhdfs is installed here";
    }
    EXPECT_EQ(os_file_init_share(), 0);
    os_file_sys_destory();
    global_os_var.n_io_threads = saved;
    global_os_hook.slot[OS_HOOK_FSYS_HASH_CREATE] = nullptr;
    global_os_hook.slot[OS_HOOK_FSYS_HASH_DESTROY] = nullptr;
}

} // namespace

namespace {

using namespace hdfstest;

// Log messages without their headers.
std::string g_root_log()
{
    return elogtest::g_root + "/log/zv_inst_202603.log";
}

// Cuts each log line after its first double blank, which ends the header: "HEADER  text" gives
// "text". It expects a header on each line, so it suits messages of one line.
std::vector<std::string> messages()
{
    std::vector<std::string> out;
    for (const std::string& l : elogtest::split_lines(elogtest::read_file(g_root_log())))
        out.push_back(l.substr(l.find("  ") + 2));
    return out;
}

TEST_F(ShareHost, OpenWriteCloseAndCopyLines)
{
    ASSERT_EQ(os_file_init_share(), 1);
    errno = ENOENT;
    EXPECT_EQ(os_file_open_real_share("/absent", 0, "caller.cpp", 77), -1);
    put_file("/f", "");
    int32_t no = os_file_open_real_share("/f", 0, "caller.cpp", 78);
    ASSERT_EQ(no, 0);
    ASSERT_EQ(os_file_write_share(no, 0, "abc", 3), 3);
    ASSERT_EQ(os_file_close_normal_share(no), 1);
    EXPECT_EQ(os_dir_copy_to_share("/nonexistent-local-dir", "/x", 5), 0);

    std::vector<std::string> m = messages();
    // Five calls leave six lines, because the write logs two; init and put_file add none.
    ASSERT_EQ(m.size(), 6u);
    // rfind with position 0 matches only at the start of the message, so the code that follows
    // this prefix is left open.
    EXPECT_EQ(m[0].rfind("os_file_open_real_share hdfs_func.hdfsOpenFile[1] error! path : /absent, "
                         "file_name: caller.cpp, file_line: 77, code: ",
                         0),
              0u)
        << m[0];
    EXPECT_EQ(m[1], "os_file_open_real_share at (caller.cpp: 78) success! path: /f handle: 0");
    EXPECT_EQ(m[2], "os_file_write_share  success! handle: 0");
    // The value after "hdfs_file: " is not fixed, so the start and the tail of the line are
    // matched separately.
    EXPECT_EQ(m[3].rfind("os_file_write_share  success! hdfs_file: ", 0), 0u) << m[3];
    EXPECT_NE(m[3].find(" length: 3 write_size 3"), std::string::npos) << m[3];
    EXPECT_EQ(m[4], "os_file_close_normal_share success! handle: 0");
    EXPECT_EQ(
        m[5].rfind("os_dir_copy_to_share hdfs_func.hdfsCopy error! source: /nonexistent-local-dir, dest: /x, "
                   "flag: 5, code: ",
                   0),
        0u)
        << m[5];
}

} // namespace

}  // namespace rvi_t_file_share_test
