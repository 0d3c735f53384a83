// Directory scans, creation, deletion, emptiness, existence and free-space tests.
#include "os/dir.h"

#include "file_create_util.h"
#include "file_test_host.h"
#include "os/file_create.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>
#include <string>

namespace rvi_t_dir_test { // own names: the test programs are unity builds

namespace {

using fctest::exists;
using fctest::kAsmConn;
using fctest::kDfsConn;
using fctest::raw_stat;
using fctest::read_all;
using filetest::FileTest;

// Creates or truncates a regular file and writes data into it. The ASSERT macros need a void
// function, and a failed one leaves only this helper: the calling test still runs on, though it is
// marked as failed.
void touch(const std::string& p, const std::string& data = "x")
{
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << p;
    ASSERT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
    close(fd);
}

// Adds two collectors to the file fixture. scan walks a directory through the public
// first/next/close calls and checks how the walk ends; scan_set drops the order, for real
// directories whose order is not fixed.
class DirTest : public FileTest {
  protected:
    // Every name a scan returns, in its order: sub-directories when suffix is null, else files.
    static std::vector<std::string> scan(const std::string& d, const char* suffix)
    {
        std::vector<std::string> got;
        char name[256];
        // Starts at -1 so that the check after the loop proves the last sub-directory call really
        // stored 0.
        int32_t code = -1;
        os_dir_handle h = suffix == nullptr ? os_dir_get_first_sub_dir(d.c_str(), name)
                                            : os_dir_get_first_file(d.c_str(), suffix, name);
        // A null handle means there is no first entry, so there is nothing to continue or close. A
        // missing directory and one without a match both come out as an empty list.
        if (h == nullptr)
            return got;
        // The first call has already put a name in the buffer, so it is stored before the next
        // call overwrites it.
        do
            got.push_back(name);
        while (suffix == nullptr ? os_dir_get_next_sub_dir(h, d.c_str(), name, &code) == 1
                                 : os_dir_get_next_file(h, d.c_str(), suffix, name) == 1);
        EXPECT_STREQ(name, ""); // cleared at the end
        // Only the sub-directory call takes a code pointer; after a file scan the variable still
        // holds its -1.
        if (suffix == nullptr) {
            EXPECT_EQ(code, 0);
        }
        os_dir_close(h);
        return got;
    }
    // Suits real directories, where the file system decides the order. A name returned twice would
    // be merged here, so use scan where duplicates or order matter.
    static std::set<std::string> scan_set(const std::string& d, const char* suffix)
    {
        std::vector<std::string> v = scan(d, suffix);
        return std::set<std::string>(v.begin(), v.end());
    }
};

TEST_F(DirTest, SuffixScanIgnoresLetterCaseAndNeedsALongerName)
{
    // ".ini" equals the suffix with nothing in front of it, so the suffix scan must leave it out.
    // "B.INI" must be found in spite of its capitals.
    for (const char* n : {"a.ini", "B.INI", "c.txt", ".ini"})
        touch(dir_ + "/" + n);
    ASSERT_EQ(mkdir((dir_ + "/d.ini").c_str(), 0755), 0); // a directory is never a file
    EXPECT_EQ(scan_set(dir_, ".ini"), (std::set<std::string>{"a.ini", "B.INI"}));
    // An empty suffix takes every regular file, the one with a leading dot included, but still not
    // the directory d.ini.
    EXPECT_EQ(scan_set(dir_, ""), (std::set<std::string>{"a.ini", "B.INI", "c.txt", ".ini"}));
    EXPECT_TRUE(scan_set(dir_, ".log").empty());
    EXPECT_TRUE(scan_set(dir_ + "/missing", "").empty());
}

TEST_F(DirTest, SubDirectoryScanSkipsHiddenOnes)
{
    for (const char* n : {"one", "two", ".hidden"})
        ASSERT_EQ(mkdir((dir_ + "/" + n).c_str(), 0755), 0);
    touch(dir_ + "/file");
    EXPECT_EQ(scan_set(dir_, nullptr), (std::set<std::string>{"one", "two"}));
    char name[256];

    std::string empty = dir_ + "/one";
    // A directory without sub-directories gives a null handle, not an open handle with an empty
    // name. Closing null, as below, must therefore be harmless.
    EXPECT_EQ(os_dir_get_first_sub_dir(empty.c_str(), name), nullptr);
    os_dir_close(nullptr);
}

TEST_F(DirTest, SuffixDeletionCountsLetterCaseAndStaysInTheTree)
{
    // mkdir must return 0 here, so this path must not be left over from another test; the link
    // deletion test uses the same one.
    std::string outside = elogtest::g_root + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    touch(outside + "/keep.ini");
    for (const char* n : {"a.ini", "B.INI", "c.txt"})
        touch(dir_ + "/" + n);
    ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
    touch(dir_ + "/sub/x.ini");
    touch(dir_ + "/sub/y.INI");
    ASSERT_EQ(symlink(outside.c_str(), (dir_ + "/link").c_str()), 0);

    // Unlike the scan, deletion compares the suffix exactly: a.ini goes and B.INI stays. It also
    // descends, so sub/x.ini goes while sub/y.INI stays.
    EXPECT_EQ(os_file_delete_with_suffix(dir_.c_str(), ".ini"), 1);
    EXPECT_FALSE(exists(dir_ + "/a.ini"));
    EXPECT_TRUE(exists(dir_ + "/B.INI"));
    EXPECT_TRUE(exists(dir_ + "/c.txt"));
    EXPECT_FALSE(exists(dir_ + "/sub/x.ini"));
    EXPECT_TRUE(exists(dir_ + "/sub/y.INI"));
    EXPECT_TRUE(exists(outside + "/keep.ini")); // the link is not walked

    // The low variant works on one level only. Even with an empty suffix, sub/y.INI survives.
    EXPECT_EQ(os_file_delete_with_suffix_low(dir_.c_str(), ""), 1); // empty suffix: every file here
    EXPECT_FALSE(exists(dir_ + "/B.INI"));
    EXPECT_FALSE(exists(dir_ + "/c.txt"));
    EXPECT_TRUE(exists(dir_ + "/sub/y.INI"));
    // A missing directory is reported as 0, not as a success with nothing to delete.
    EXPECT_EQ(os_file_delete_with_suffix((dir_ + "/missing").c_str(), ".ini"), 0);
}

TEST_F(DirTest, CreatingTrees)
{
    std::string c = dir_ + "/a/b/c";
    // None of a, b and c exists yet, so one call has to make the whole chain.
    EXPECT_EQ(os_dir_create(c.c_str()), 1);
    EXPECT_EQ(os_dir_is_exist(c.c_str()), 1);
    EXPECT_EQ(os_dir_create(c.c_str()), 1); // already there
    // Doubled and trailing slashes count as one separator, so the result can be found as x/y.
    EXPECT_EQ(os_dir_create((dir_ + "/x//y/").c_str()), 1);
    EXPECT_EQ(os_dir_is_exist((dir_ + "/x/y").c_str()), 1);

    // A regular file in the way makes the call fail.
    touch(dir_ + "/f");
    EXPECT_EQ(os_dir_create((dir_ + "/f/b/c").c_str()), 0);
    struct stat st;
    // Checks that the failed call left the file as it was and did not replace it with a directory.
    ASSERT_EQ(stat((dir_ + "/f").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    std::string too_long = dir_ + "/" + std::string(600, 'n');
    EXPECT_EQ(os_dir_create(too_long.c_str()), 0);
    // Paths below 520 characters are created, 520 is refused.
    std::string p519 = dir_ + "/" + std::string(200, 'p') + "/" + std::string(200, 'q') + "/";
    // Guards the unsigned subtraction below and leaves at least 20 characters for the last
    // component. The long path is split into parts of 200 because a single name may not pass 255
    // bytes on common Linux file systems.
    ASSERT_LT(p519.size(), 500u);
    // Pads to exactly 519. With a dir_ of 30 characters the prefix is 30 + 1 + 200 + 1 + 200 + 1 =
    // 433, so 86 characters are added.
    p519 += std::string(519 - p519.size(), 's');
    ASSERT_EQ(p519.size(), 519u);
    EXPECT_EQ(os_dir_create(p519.c_str()), 1);
    EXPECT_EQ(os_dir_is_exist(p519.c_str()), 1);
    // One more character makes 520, the first length that is refused.
    EXPECT_EQ(os_dir_create((p519 + "r").c_str()), 0);
}

TEST_F(DirTest, EmptinessAndCreateEx)
{
    // A directory that does not exist counts as empty, so a result of 1 does not prove that it is
    // there.
    EXPECT_EQ(os_dir_is_empty((dir_ + "/missing").c_str()), 1);
    std::string d = dir_ + "/d";
    // os_dir_create_ex answers 1 both for a new directory and for an existing empty one; contents
    // turn the answer into 0 and are left alone.
    EXPECT_EQ(os_dir_create_ex(d.c_str()), 1);
    EXPECT_EQ(os_dir_is_empty(d.c_str()), 1);
    EXPECT_EQ(os_dir_create_ex(d.c_str()), 1); // existing and empty
    touch(d + "/f");
    EXPECT_EQ(os_dir_is_empty(d.c_str()), 0);
    EXPECT_EQ(os_dir_create_ex(d.c_str()), 0); // existing, not empty: nothing created
    EXPECT_TRUE(exists(d + "/f"));
}

TEST_F(DirTest, ExistenceTests)
{
    touch(dir_ + "/file");
    ASSERT_EQ(symlink(dir_.c_str(), (dir_ + "/dirlink").c_str()), 0);
    // Each path goes through both existence calls, which must agree. A link to a directory counts
    // as one, the empty path does not, and the "+" and "$" paths give 0 because this fixture
    // installs no back end for them.
    struct Case {
        std::string path;
        int32_t is_dir;
    } cases[] = {{dir_, 1},      {dir_ + "/file", 0}, {dir_ + "/missing", 0}, {dir_ + "/dirlink", 1}, {"", 0},
                 {"+DG/dir", 0}, {"$/dir", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(os_dir_is_exist(c.path.c_str()), c.is_dir) << c.path;
        EXPECT_EQ(os_path_is_dir(c.path.c_str()), c.is_dir) << c.path;
    }
    EXPECT_EQ(os_dir_is_exist(nullptr), 0);
}

TEST_F(DirTest, TreeDeletionNeverFollowsLinks)
{
    // The link targets live outside the tree, so damage done by following a link would show up
    // here.
    std::string outside = elogtest::g_root + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    touch(outside + "/precious", "data");
    std::string t = dir_ + "/tree";
    // The hidden level matters: the sub-directory scan skips such names, but deletion has to enter
    // them, or the parent would not be empty and could not be removed.
    ASSERT_EQ(os_dir_create((t + "/sub/.hidden/deep").c_str()), 1);
    touch(t + "/f1");
    touch(t + "/sub/.hidden/deep/f2");
    ASSERT_EQ(symlink(outside.c_str(), (t + "/sub/to_dir").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/precious").c_str(), (t + "/to_file").c_str()), 0);
    // A link without a target must be removed as a link. If it were looked up through its target
    // it would seem missing, stay behind and block the removal of the tree.
    ASSERT_EQ(symlink("/nonexistent/target", (t + "/dangling").c_str()), 0);

    global_os_var.zero_fill = 1; // clearing must not reach a link's target either
    EXPECT_EQ(os_dir_delete_ex(t.c_str(), __FILE__, __LINE__), 1);
    EXPECT_FALSE(exists(t));
    EXPECT_TRUE(exists(outside + "/precious"));
    // The content is compared as well, since zero filling through a link would leave the file in
    // place but destroy its data.
    EXPECT_EQ(read_all(outside + "/precious"), "data");

    // Deleting a missing tree gives 0.
    EXPECT_EQ(os_dir_delete_ex((dir_ + "/missing").c_str(), __FILE__, __LINE__), 0);

    // A link given as the tree itself is not followed.
    std::string l = dir_ + "/rootlink";
    ASSERT_EQ(symlink(outside.c_str(), l.c_str()), 0);
    EXPECT_EQ(os_dir_delete_low(l.c_str()), 0);
    EXPECT_TRUE(exists(outside + "/precious"));
}

TEST_F(DirTest, TreeDeletionReportsWhatIsLeft)
{
    // An entry whose path is exactly at the length limit is deleted.
    std::string at = dir_ + "/at";
    ASSERT_EQ(mkdir(at.c_str(), 0755), 0);
    // Directory, slash and name add up to OS_DIR_PATH_MAX: at.size() + 1 + (OS_DIR_PATH_MAX -
    // at.size() - 1).
    touch(at + "/" + std::string(OS_DIR_PATH_MAX - at.size() - 1, 'n'));
    EXPECT_EQ(os_dir_delete_ex(at.c_str(), __FILE__, __LINE__), 1);
    EXPECT_FALSE(exists(at));

    // An entry whose path passes the length limit stops the deletion with a line.
    std::string t = dir_ + "/long";
    ASSERT_EQ(mkdir(t.c_str(), 0755), 0);
    // For example, with a limit of 256 and a t of 40 characters, the name has 216 and the path 40
    // + 1 + 216 = 257.
    std::string name(OS_DIR_PATH_MAX - t.size(), 'n'); // "t/" + name is one over the limit
    touch(t + "/" + name);
    EXPECT_EQ(os_dir_delete_ex(t.c_str(), __FILE__, __LINE__), 0);
    // The logged text must contain the directory with its trailing slash, followed by the entry in
    // the check only as far as that prefix goes.
    EXPECT_TRUE(logged("os_dir_delete_low error! path too long: " + t + "/"));
    EXPECT_TRUE(exists(t));

    // A raw device is never unlinked, so its directory cannot go: failure, not success.
    rvi::os::set_stat_for_test(raw_stat);
    // The files below are ordinary ones made by touch; the replaced stat makes raw0 pass for a raw
    // device.
    std::string r = dir_ + "/withraw";
    ASSERT_EQ(mkdir(r.c_str(), 0755), 0);
    touch(r + "/raw0");
    touch(r + "/plain");
    EXPECT_EQ(os_dir_delete_ex(r.c_str(), __FILE__, __LINE__), 0);
    // Code 39 is ENOTEMPTY on Linux: raw0 is still there when the directory itself is to be
    // removed.
    EXPECT_TRUE(logged("os_dir_delete_low error! path: " + r + ", code: 39, desc: "));
    EXPECT_TRUE(exists(r + "/raw0"));
    // The raw entry does not stop the walk, so the ordinary file beside it is still deleted.
    EXPECT_FALSE(exists(r + "/plain"));
}

TEST_F(DirTest, RawDeviceList)
{
    // With this stat the three raw names count as raw devices, while disk remains a regular file
    // and must not be listed.
    rvi::os::set_stat_for_test(raw_stat);
    for (const char* n : {"raw1", "raw2", "raw3", "disk"})
        touch(dir_ + "/" + n);
    char slots[2][OS_DIR_RAW_SLOT];
    // Filled with non-zero bytes so that a slot left unwritten or unterminated cannot pass for a
    // proper name.
    memset(slots, 0x7f, sizeof slots);
    uint32_t count = 99;
    // Two slots for three devices: the call returns 0, yet count reports all 3, so a caller can
    // learn how many slots it needs.
    EXPECT_EQ(os_dir_get_raw_dev(dir_.c_str(), slots, 2, &count), 0);
    EXPECT_EQ(count, 3u);
    std::set<std::string> all = {"raw1", "raw2", "raw3"};
    // Which two of the three arrive depends on the directory order, so the test asks only for two
    // different members of the set.
    EXPECT_EQ(all.count(slots[0]), 1u);
    EXPECT_EQ(all.count(slots[1]), 1u);
    EXPECT_STRNE(slots[0], slots[1]);

    char more[4][OS_DIR_RAW_SLOT];
    // With room to spare the call returns 1, and count is the number found, not the number of
    // slots.
    EXPECT_EQ(os_dir_get_raw_dev(dir_.c_str(), more, 4, &count), 1);
    EXPECT_EQ(count, 3u);
    // A missing directory also returns 0; the count, reset from 3 to 0, distinguishes it from too
    // few slots.
    EXPECT_EQ(os_dir_get_raw_dev((dir_ + "/missing").c_str(), more, 4, &count), 0);
    EXPECT_EQ(count, 0u);
    // Without slots only the count is asked: true when there is nothing to hold.
    std::string none = dir_ + "/none";
    ASSERT_EQ(mkdir(none.c_str(), 0755), 0);
    EXPECT_EQ(os_dir_get_raw_dev(none.c_str(), nullptr, 0, &count), 1);
    EXPECT_EQ(count, 0u);
}

TEST_F(DirTest, FreeSpace)
{
    std::string f = dir_ + "/data.dbf";
    // 1 means the size does not fit and 0 that no shortage was found. The file is never created
    // here, so the space can be measured for a file that does not exist yet.
    EXPECT_EQ(os_file_check_overflow(f.c_str(), 0, 1), 0);
    EXPECT_EQ(os_file_check_overflow(f.c_str(), 0, UINT64_MAX), 1);
    EXPECT_EQ(os_dir_check_overflow(dir_.c_str(), 1), 0);
    EXPECT_EQ(os_dir_check_overflow(dir_.c_str(), UINT64_MAX), 1);
    // A directory that cannot be measured also gives 0, even for the largest size, so 0 alone is
    // no proof of free space.
    EXPECT_EQ(os_dir_check_overflow((dir_ + "/missing").c_str(), UINT64_MAX), 0);
    // A file path of 256 characters is measured, one of 257 is not.
    std::string f256 = dir_ + "/" + std::string(OS_DIR_PATH_MAX - dir_.size() - 1, 'f');
    EXPECT_EQ(os_file_check_overflow(f256.c_str(), 0, UINT64_MAX), 1);
    EXPECT_EQ(os_file_check_overflow((f256 + "f").c_str(), 0, UINT64_MAX), 0);
    // Both outputs start with leftovers to show that the call clears them even when it reports no
    // error.
    char text[OS_ASM_ERR_TEXT_LEN] = "old";
    int32_t code = 5;
    EXPECT_EQ(os_file_check_overflow_with_error("$/x", 1, UINT64_MAX, text, &code), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(code, 0);

    rvi::os::set_stat_for_test(raw_stat);
    touch(dir_ + "/rawdev");
    // A raw device is not measured: the answer is 0 for any size, and the log line is the only
    // sign of it.
    EXPECT_EQ(os_file_check_overflow((dir_ + "/rawdev").c_str(), 0, UINT64_MAX), 0);
    EXPECT_TRUE(logged("os_file_check_overflow error! file: " + dir_ + "/rawdev is raw"));
    EXPECT_EQ(os_file_get_page_size(), 4096);
}

} // namespace

// ---------------------------------------------------------------- stand-in back ends

namespace {

constexpr uint64_t kAsmScan = 0x7700;
constexpr int64_t kDfsScan = 0x6600;

// One listing for both: kind 1 file, 2 directory.
struct Entry {
    int kind;
    const char* name;
};
const Entry kListing[] = {{1, "a.dbf"}, {2, "sub1"}, {1, "b.dbf"}, {2, "sub2"}, {1, "c.log"}};
constexpr size_t kListingLen = sizeof kListing / sizeof kListing[0];
// One read position serves both back ends and is rewound by each successful first call, so two
// scans cannot be open at the same time.
size_t g_pos = 0;
int32_t g_fail = 0;
int g_asm_closed = 0;
int g_dfs_closed = 0;
std::vector<std::string> g_seen; // paths and options the entries received

// Writes the record as the ASM entries deliver it: the kind in byte 4 and the terminated name from
// byte 5. At the end of the listing only the flag is set to 0, and the record keeps its old
// content.
void fill_asm_rec(void* rec, int32_t* flag)
{
    uint8_t* r = static_cast<uint8_t*>(rec);
    if (g_pos >= kListingLen) {
        *flag = 0;
        return;
    }
    *flag = 1;
    r[4] = static_cast<uint8_t>(kListing[g_pos].kind);
    strcpy(reinterpret_cast<char*>(r + 5), kListing[g_pos].name);
    g_pos++;
}
int32_t asm_first(void* conn, const char* path, const char* suffix, uint64_t* scan, void* rec, int32_t* flag,
                  char* text, int32_t* code)
{
    EXPECT_EQ(conn, kAsmConn);
    // Recorded before the failure check, so failed calls appear in g_seen too.
    g_seen.push_back(std::string(path) + "|" + (suffix ? suffix : "(null)"));
    if (g_fail < 0) {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in");
        *code = g_fail;
        return -1;
    }
    g_pos = 0;
    *scan = kAsmScan;
    fill_asm_rec(rec, flag);
    return 0;
}
int32_t asm_next(void*, uint64_t scan, const char*, const char*, void* rec, int32_t* flag, char*, int32_t*)
{
    EXPECT_EQ(scan, kAsmScan);
    fill_asm_rec(rec, flag);
    return 0;
}
int32_t asm_close(void*, uint64_t scan, char*, int32_t*)
{
    EXPECT_EQ(scan, kAsmScan);
    g_asm_closed++;
    return 0;
}
// Accepts only the mark handed out by asm_first.
int32_t asm_rhandle(uint64_t scan)
{
    return scan == kAsmScan;
}
// Reports type 2 for "+DG/dir", type 1 for other paths, and fails for "+DG/missing". It ignores
// g_fail, so a deletion can pass its directory check and then fail in the delete entry itself.
int32_t asm_attr(void*, const char* path, void* rec, char*, int32_t*)
{
    std::string p(path);
    if (p == "+DG/missing")
        return -1;
    static_cast<uint8_t*>(rec)[OS_ASM_ATTR_TYPE_OFF] = p == "+DG/dir" ? 2 : 1;
    return 0;
}
int32_t asm_dir_op(void*, const char* path, char* text, int32_t* code) // delete
{
    g_seen.push_back(std::string("delete ") + path);
    if (g_fail < 0) {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in");
        *code = g_fail;
        return -1;
    }
    return 0;
}
int32_t asm_mkdir(void*, int32_t one, const char* path, char* text, int32_t* code)
{
    EXPECT_EQ(one, 1);
    g_seen.push_back(std::string("mkdir ") + path);
    if (g_fail < 0) {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in");
        *code = g_fail;
        return -1;
    }
    return 0;
}
// Sizes above 1000 overflow: 5000 gives 1, 10 gives 0. The kind is recorded as received, which
// lets a test see what the caller turned it into.
int32_t asm_overflow(void*, const char* path, uint8_t kind, uint64_t size, int32_t* answer, char* text,
                     int32_t* code)
{
    g_seen.push_back(std::string("overflow ") + path + " " + std::to_string(kind) + " " +
                     std::to_string(size));
    if (g_fail < 0) {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in");
        *code = g_fail;
        return -1;
    }
    *answer = size > 1000 ? 1 : 0;
    return 0;
}

// DFS: the entries filter by kind themselves (1 sub-directories, 0 files).
bool g_long_name = false; // the next entry gets a name of 256 characters

// Moves the shared position to the next entry of the wanted kind. With kind 1 the first call skips
// a.dbf and gives sub1, the second skips b.dbf and gives sub2, and the third runs out and returns
// false.
bool dfs_step(int32_t kind, char* name)
{
    if (g_long_name) {
        // The flag works once, so a test has to set it again before each call that should return
        // the long name.
        g_long_name = false;
        memset(name, 'L', 256);
        // The terminator is the 257th byte, so the buffer passed in must be larger than the 256
        // bytes a caller of the scan provides.
        name[256] = '\0';
        return true;
    }
    while (g_pos < kListingLen) {
        const Entry& e = kListing[g_pos++];
        if ((kind == 1) == (e.kind == 2)) {
            strcpy(name, e.name);
            return true;
        }
    }
    return false;
}
int32_t dfs_first(void* conn, const char* path, const char* suffix, int32_t kind, char* name, int64_t* scan)
{
    EXPECT_EQ(conn, kDfsConn);
    // The caller must set the handle to -1 first. It keeps that value when nothing matches, since
    // the call then still returns 0.
    EXPECT_EQ(*scan, -1);
    g_seen.push_back(std::string(path) + "|" + (suffix ? suffix : "(null)") + "|" + std::to_string(kind));
    if (g_fail < 0)
        return g_fail;
    g_pos = 0;
    if (dfs_step(kind, name))
        *scan = kDfsScan;
    return 0;
}
// The end of the listing is reported as -1, in the same way as an error, so the caller cannot tell
// them apart by sign.
int32_t dfs_next(void*, int64_t scan, const char* path, const char*, int32_t kind, char* name)
{
    EXPECT_EQ(scan, kDfsScan);
    EXPECT_NE(path[0], '$'); // the back end gets the path without its "$"
    return dfs_step(kind, name) ? 0 : -1;
}
int32_t dfs_close(void*, int64_t scan)
{
    EXPECT_EQ(scan, kDfsScan);
    g_dfs_closed++;
    return 0;
}
int32_t dfs_rhandle(int64_t scan)
{
    return scan == kDfsScan;
}
// Sees the path without its "$", hence the comparison with "/dir". Like its ASM counterpart it
// ignores g_fail.
int32_t dfs_attr(void*, const char* path, void* rec)
{
    static_cast<uint8_t*>(rec)[OS_DFS_ATTR_TYPE_OFF] = std::string(path) == "/dir" ? 2 : 1;
    return 0;
}
int32_t dfs_is_empty(void*, const char* path, int32_t* answer)
{
    g_seen.push_back(std::string("empty ") + path);
    if (g_fail < 0)
        return g_fail;
    *answer = 1;
    return 0;
}
int32_t dfs_mkdir(void*, const char* path)
{
    g_seen.push_back(std::string("mkdir ") + path);
    return g_fail < 0 ? g_fail : 0;
}
// The option is recorded too, because it carries the request to delete a whole tree.
int32_t dfs_delete(void*, const char* option, const char* path)
{
    g_seen.push_back(std::string("delete ") + (option ? option : "(null)") + " " + path);
    return g_fail < 0 ? g_fail : 0;
}

class BackendDirTest : public DirTest {
  protected:
    void SetUp() override
    {
        DirTest::SetUp();
        g_pos = 0, g_fail = 0, g_asm_closed = 0, g_dfs_closed = 0;
        g_seen.clear();
        global_os_var.asm_conn = kAsmConn;
        global_os_var.dfs_conn = kDfsConn;
        os_asm_dir_get_first = reinterpret_cast<os_fun_ptr>(asm_first);
        os_asm_dir_get_next = reinterpret_cast<os_fun_ptr>(asm_next);
        os_asm_dir_close = reinterpret_cast<os_fun_ptr>(asm_close);
        os_asm_rhandle_check = reinterpret_cast<os_fun_ptr>(asm_rhandle);
        os_asm_file_attributes_get = asm_attr;
        os_asm_dir_delete = reinterpret_cast<os_fun_ptr>(asm_dir_op);
        os_asm_dir_create = reinterpret_cast<os_fun_ptr>(asm_mkdir);
        os_asm_file_check_overflow = reinterpret_cast<os_fun_ptr>(asm_overflow);
        os_dfs_dir_get_first = reinterpret_cast<os_fun_ptr>(dfs_first);
        os_dfs_dir_get_next = reinterpret_cast<os_fun_ptr>(dfs_next);
        os_dfs_dir_close = reinterpret_cast<os_fun_ptr>(dfs_close);
        os_dfs_rhandle_check = reinterpret_cast<os_fun_ptr>(dfs_rhandle);
        os_dfs_file_attributes_get = dfs_attr;
        os_dfs_dir_is_empty = reinterpret_cast<os_fun_ptr>(dfs_is_empty);
        os_dfs_dir_create = reinterpret_cast<os_fun_ptr>(dfs_mkdir);
        os_dfs_file_delete = reinterpret_cast<os_fun_ptr>(dfs_delete);
    }
    void TearDown() override
    {
        os_asm_dir_get_first = os_asm_dir_get_next = os_asm_dir_close = os_asm_rhandle_check = nullptr;
        os_asm_dir_delete = os_asm_dir_create = os_asm_file_check_overflow = nullptr;
        os_dfs_dir_get_first = os_dfs_dir_get_next = os_dfs_dir_close = os_dfs_rhandle_check = nullptr;
        os_dfs_dir_is_empty = os_dfs_dir_create = os_dfs_file_delete = nullptr;
        DirTest::TearDown();
    }
};

TEST_F(BackendDirTest, AsmScansTakeEntriesOfTheWantedKind)
{
    // The listing has a fixed order, so the vector is compared as it is, order included.
    EXPECT_EQ(scan("+DG/db", nullptr), (std::vector<std::string>{"sub1", "sub2"}));
    EXPECT_EQ(g_asm_closed, 1);
    EXPECT_EQ(scan("+DG/db", ".dbf"), (std::vector<std::string>{"a.dbf", "b.dbf", "c.log"}));
    EXPECT_EQ(g_asm_closed, 2);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"+DG/db|(null)", "+DG/db|.dbf"}));

    g_fail = -2100;
    // The old content shows that a failed first call clears the name buffer.
    char name[256] = "stale";
    EXPECT_EQ(os_dir_get_first_sub_dir("+DG/db", name), nullptr);
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(
        logged("os_dir_get_first_sub_dir_asm->os_asm_dir_get_first: [path: +DG/db]: [CODE:-2100] stand-in"));
    EXPECT_EQ(os_dir_get_first_file("+DG/db", "", name), nullptr);
    // When the ASM listing fails, the directory counts as empty. The DFS call answers 0 in the
    // same situation, so the two must not be treated alike.
    EXPECT_EQ(os_dir_is_empty("+DG/db"), 1);
    EXPECT_TRUE(logged("os_dir_is_empty_asm->os_asm_dir_get_first: [path: +DG/db]: [code:-2100] stand-in"));
    g_fail = 0;
    EXPECT_EQ(os_dir_is_empty("+DG/db"), 0);

    global_os_var.asm_conn = nullptr;
    // Without a connection there is no handle, and the emptiness call answers 0, unlike the failed
    // listing above.
    EXPECT_EQ(os_dir_get_first_sub_dir("+DG/db", name), nullptr);
    EXPECT_EQ(os_dir_is_empty("+DG/db"), 0);
}

TEST_F(BackendDirTest, DfsScansGetThePathWithoutItsDollar)
{
    EXPECT_EQ(scan("$/db", nullptr), (std::vector<std::string>{"sub1", "sub2"}));
    EXPECT_EQ(scan("$/db", ".dbf"), (std::vector<std::string>{"a.dbf", "b.dbf", "c.log"}));
    EXPECT_EQ(g_dfs_closed, 2);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"/db|(null)|1", "/db|.dbf|0"}));
    // A scan that simply runs to its end leaves this line as well, because dfs_next reports the
    // end as -1.
    EXPECT_TRUE(logged("os_dir_get_next_sub_dir_dfs->os_dfs_dir_get_next: [path: $/db]: [CODE:-1]"));
    EXPECT_TRUE(logged("os_dir_get_next_file_dfs->os_dfs_dir_get_next: [path: $/db]: [CODE:-1]"));

    g_fail = -14001;
    char name[256];
    EXPECT_EQ(os_dir_get_first_sub_dir("$/db", name), nullptr);
    EXPECT_TRUE(logged("os_dir_get_first_sub_dir_dfs->os_dfs_dir_get_first: [path: $/db]: [CODE:-14001]"));
    EXPECT_EQ(os_dir_is_empty("$/db"), 0);
    EXPECT_TRUE(logged("os_dir_is_empty_dfs->dfs_dir_is_empty: [path: $/db]: [CODE:-14001]"));
    g_fail = 0;
    EXPECT_EQ(os_dir_is_empty("$/db"), 1);
    EXPECT_EQ(g_seen.back(), "empty /db");

    // A name of 256 characters (the most a back end hands over) is cut to
    // what the caller's 256-byte buffer holds.
    g_long_name = true;
    char long_name[256];
    os_dir_handle h = os_dir_get_first_sub_dir("$/db", long_name);
    ASSERT_NE(h, nullptr);
    // 255 letters and the terminator fill the 256 bytes exactly; the last letter is dropped.
    EXPECT_EQ(std::string(long_name), std::string(255, 'L'));
    g_long_name = true;
    // The code pointer may be null when the caller does not want the code.
    EXPECT_EQ(os_dir_get_next_sub_dir(h, "$/db", long_name, nullptr), 1);
    EXPECT_EQ(std::string(long_name), std::string(255, 'L'));
    os_dir_close(h);

    global_os_var.dfs_conn = nullptr;
    EXPECT_EQ(os_dir_get_first_file("$/db", "", name), nullptr);
    EXPECT_TRUE(logged("ZVDFS connection not exist, please check startup arguments"));
}

TEST_F(BackendDirTest, ExistenceCreationDeletionAndOverflow)
{
    EXPECT_EQ(os_dir_is_exist("+DG/dir"), 1);
    EXPECT_EQ(os_dir_is_exist("+DG/file"), 0);
    // A failed attribute request counts as not being a directory.
    EXPECT_EQ(os_dir_is_exist("+DG/missing"), 0);
    EXPECT_EQ(os_path_is_dir("$/dir"), 1);
    EXPECT_EQ(os_path_is_dir("$/file"), 0);

    EXPECT_EQ(os_dir_create("+DG/new"), 1);
    EXPECT_EQ(os_dir_create("$/new"), 1);
    EXPECT_EQ(os_dir_delete_ex("+DG/dir", __FILE__, __LINE__), 1);
    EXPECT_EQ(os_dir_delete_ex("$/dir", __FILE__, __LINE__), 1);
    EXPECT_EQ(os_dir_delete_ex("+DG/file", __FILE__, __LINE__), 0); // not a directory: nothing asked
    // The kind given as 0 reaches the back end as 1, as the recorded calls below show, while the 3
    // in the next check arrives unchanged.
    EXPECT_EQ(os_file_check_overflow("+DG/f", 0, 5000), 1);
    char text[OS_ASM_ERR_TEXT_LEN];
    int32_t code = 9;
    EXPECT_EQ(os_file_check_overflow_with_error("+DG/f", 3, 10, text, &code), 0);
    EXPECT_EQ(os_dir_check_overflow("+DG/d", 5000), 0); // never asked for directories
    // The exact list also proves what was not asked: the refused file deletion and the directory
    // overflow check leave no entry. DFS paths have lost their "$", and the DFS deletion carries
    // "-r".
    EXPECT_EQ(g_seen,
              (std::vector<std::string>{"mkdir +DG/new", "mkdir /new", "delete +DG/dir", "delete -r /dir",
                                        "overflow +DG/f 1 5000", "overflow +DG/f 3 10"}));

    g_fail = -2200;
    EXPECT_EQ(os_dir_create("+DG/new"), 0);
    EXPECT_TRUE(logged("os_dir_create_low2->os_asm_dir_create: [path: +DG/new]: [CODE:-2200] stand-in"));
    EXPECT_EQ(os_dir_create("$/new"), 0);
    EXPECT_TRUE(logged("os_dir_create_low2->os_dfs_dir_create: [path: $/new]: [CODE:-2200]"));
    EXPECT_EQ(os_dir_delete_ex("+DG/dir", __FILE__, __LINE__), 0);
    EXPECT_TRUE(logged("os_dir_delete->os_asm_dir_delete error.path:+DG/dir, [CODE:-2200] stand-in"));
    EXPECT_EQ(os_dir_delete_ex("$/dir", __FILE__, __LINE__), 0);
    EXPECT_TRUE(logged("os_dir_delete->os_dfs_dir_delete error.path:$/dir, [CODE:-2200]"));
    // A back-end failure gives 0, the same as enough space, although 5000 would overflow. Only the
    // text and the code tell the caller that nothing was measured.
    EXPECT_EQ(os_file_check_overflow_with_error("+DG/f", 1, 5000, text, &code), 0);
    EXPECT_STREQ(text, "stand-in");
    EXPECT_EQ(code, -2200);
    EXPECT_TRUE(logged(
        "os_file_check_overflow->os_asm_file_check_overflow error. path:+DG/f, [CODE:-2200] stand-in"));
}

} // namespace

}  // namespace rvi_t_dir_test
