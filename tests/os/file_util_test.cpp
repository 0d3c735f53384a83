// File utilities: renames and directory exchange, local copies and the copies through a
// stand-in DFS client, path checks, mapped and temporary files, disk facts and the search of
// $ZV_HOME/bin.
#include "file_test_host.h"

#include "os/file.h"
#include "os/file_util.h"
#include "os/os_var.h"
#include "os/storage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace rvi_t_file_util_test { // own names: the test programs are unity builds

namespace {

using filetest::FileTest;

// Checks the file utilities against real files in a scratch directory and against an in-memory DFS
// plugged into the OS layer's function pointers. The first character of a path picks the back end:
// "$" the DFS, "+" ASM, anything else the local file system. install_dfs creates the store g_dfs
// and registers the fakes, which note step lengths, creation words and renames there; a test then
// calls a utility and compares its result with those notes. TearDown removes the entries and the
// store, so each test that needs the DFS calls install_dfs itself before its first DFS call.
void* const kAsmConn = reinterpret_cast<void*>(0xA5A5);
// Like kAsmConn, an address that is compared and not followed; the two differ so that a fake can
// tell when it is handed the other back end's connection.
void* const kDfsConn = reinterpret_cast<void*>(0xD5D5);

std::string slurp(const std::string& path) { return elogtest::read_file(path); }

// stat follows links, so a link to nothing counts as absent, as does a path that stat fails on for
// another reason.
bool exists(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// ---------------------------------------------------------------- stand-in DFS client

struct DfsFile {
    // Files made through dfs_create get kind 3; tests that need another kind set the field in the
    // store directly.
    int32_t kind = 3;
    std::string data;
};
// State behind the fakes: files by their path without "$", and notes about the calls. The notes
// pile up during a test, so a test clears the step lists before a copy it wants to measure when
// earlier copies have filled them.
struct DfsStandIn {
    std::map<std::string, DfsFile> files;
    // Each open or create appends, even for a path opened before, and nothing is taken out, so an
    // index handed out earlier stays good.
    std::vector<std::string> handles; // handle 0x40000000 | i names handles[i]
    std::vector<uint32_t> read_steps;
    std::vector<uint32_t> write_steps;
    std::vector<std::string> renames;
    uint16_t last_create_word = 0;
    // The result hfs_read hands back unchanged; tests set it to see what the caller makes of it.
    int32_t hfs_rc = 0;
    int deletes = 0;
};
// Created by install_dfs and deleted in TearDown. It is null in tests that do not install the DFS,
// and the fakes follow it without a check.
DfsStandIn* g_dfs = nullptr;

// Takes the DFS bit off the handle and uses the rest as an index, so 0x40000002 means handles[2].
// A handle without the bit or with an index not handed out gives null. If the path has been
// deleted meanwhile, operator[] puts an empty file back under it.
DfsFile* dfs_file(os_file_handle h)
{
    size_t i = (size_t)(h & ~OS_FILE_DFS_HANDLE_BIT);
    if ((h & OS_FILE_DFS_HANDLE_BIT) == 0 || i >= g_dfs->handles.size())
        return nullptr;
    return &g_dfs->files[g_dfs->handles[i]];
}

// The path is stored first, so its index is size - 1 and the first handle of a test is 0x40000000.
os_file_handle dfs_handle_for(const std::string& path)
{
    g_dfs->handles.push_back(path);
    return (os_file_handle)(OS_FILE_DFS_HANDLE_BIT | (g_dfs->handles.size() - 1));
}

int32_t dfs_is_exist(void* conn, const char* path)
{
    EXPECT_EQ(conn, kDfsConn);
    return g_dfs->files.count(path) ? 1 : 0;
}
// An unknown path gives -2001 and leaves *out unwritten, so the caller must test the result before
// it uses the handle.
int32_t dfs_open(void*, const char* path, os_file_handle* out)
{
    if (g_dfs->files.count(path) == 0)
        return -2001;
    *out = dfs_handle_for(path);
    return 0;
}
// Replaces whatever the path held with an empty file, and keeps the creation word so that a test
// can see which one arrived.
int32_t dfs_create(void*, const char* path, int32_t, uint16_t opt, int32_t, os_file_handle* out)
{
    g_dfs->last_create_word = opt;
    g_dfs->files[path] = DfsFile{};
    *out = dfs_handle_for(path);
    return 0;
}
int32_t dfs_close(void*, os_file_handle) { return 0; }
// Fills in only the kind and the size, at the record offsets the constants give; the rest of the
// caller's record stays as it was. memcpy is used because rec is an untyped buffer.
int32_t dfs_info(void*, os_file_handle h, void* rec)
{
    DfsFile* f = dfs_file(h);
    if (f == nullptr)
        return -1;
    uint64_t size = f->data.size();
    memcpy(static_cast<char*>(rec) + OS_DFS_FINFO_KIND_OFF, &f->kind, 4);
    memcpy(static_cast<char*>(rec) + OS_DFS_FINFO_SIZE_OFF, &size, 8);
    return 0;
}
// All or nothing: a request that passes the end fails and is not noted. A copy must therefore
// shorten its last step itself; a file of 1048576 + 5 bytes needs a final request of 5, not of a
// full step.
int32_t dfs_read(void*, os_file_handle h, uint64_t off, void* buf, uint32_t len, int32_t)
{
    DfsFile* f = dfs_file(h);
    if (f == nullptr || off + len > f->data.size())
        return -1;
    g_dfs->read_steps.push_back(len);
    memcpy(buf, f->data.data() + off, len);
    return 0;
}
// A write past the end makes the file longer first, so steps in ascending order need no size set
// beforehand. A gap would be filled with zero bytes.
int32_t dfs_write(void*, os_file_handle h, uint64_t off, uint32_t len, const void* buf, int32_t arg)
{
    EXPECT_EQ(arg, 1);
    DfsFile* f = dfs_file(h);
    if (f == nullptr)
        return -1;
    g_dfs->write_steps.push_back(len);
    if (f->data.size() < off + len)
        f->data.resize(off + len);
    memcpy(&f->data[off], buf, len);
    return 0;
}
// Sets the length exactly: a longer file is cut, a shorter one is filled up with zero bytes.
int32_t dfs_trunc(void*, os_file_handle h, uint64_t len)
{
    dfs_file(h)->data.resize(len);
    return 0;
}
// The call is counted and answered with 0 even when the path is not in the store.
int32_t dfs_delete(void*, const char*, const char* path)
{
    g_dfs->deletes++;
    g_dfs->files.erase(path);
    return 0;
}
// Notes "from>to" and moves nothing in files, so a test can check the paths passed but not an
// effect.
int32_t dfs_rename(void*, const char* from, const char* to)
{
    g_dfs->renames.push_back(std::string(from) + ">" + to);
    return 0;
}
int32_t asm_disk_info(void* conn, const char*, uint64_t* total, uint64_t* free_bytes, char*, int32_t*)
{
    EXPECT_EQ(conn, kAsmConn);
    *total = 100;
    *free_bytes = 40;
    return 0;
}
// Moves no data and ignores the handle, so a test can use one that was never opened.
int32_t hfs_read(os_file_handle, uint64_t, void*, uint32_t, int32_t arg)
{
    EXPECT_EQ(arg, -1);
    return g_dfs->hfs_rc;
}

// The cast drops the signature, so the compiler cannot compare a fake with the way its entry is
// called. A change to the arguments of such an entry has to be made in the fake by hand.
template <class F> os_fun_ptr untyped(F f) { return reinterpret_cast<os_fun_ptr>(f); }

// Adds to FileTest what its clean-up leaves out: the entries that clear_backends does not list,
// the DFS store, and the ZV_HOME variable.
class FileUtilTest : public FileTest {
  protected:
    void SetUp() override
    {
        FileTest::SetUp();
        // The value is copied into a string because the pointer getenv returns need not stay good
        // once setenv or unsetenv has run.
        const char* home = getenv("ZV_HOME");
        had_home_ = home != nullptr;
        if (had_home_)
            saved_home_ = home;
        // Without this, a home set on the machine could take part in the file search and change
        // its results.
        unsetenv("ZV_HOME");
    }
    void TearDown() override
    {
        // clear_backends does not touch these entries. A fake left registered would follow g_dfs
        // in a later test, after the store has been deleted here.
        os_dfs_file_is_exist = nullptr;
        os_dfs_file_create = nullptr;
        os_dfs_file_trunc = nullptr;
        os_dfs_file_delete = nullptr;
        os_dfs_rename = nullptr;
        os_dfs_file_read_for_hfs = nullptr;
        os_dfs_path_is_valid = nullptr;
        os_asm_path_is_valid = nullptr;
        os_asm_file_copy = nullptr;
        os_asm_file_rename = nullptr;
        delete g_dfs;
        g_dfs = nullptr;
        if (had_home_)
            setenv("ZV_HOME", saved_home_.c_str(), 1);
        else
            unsetenv("ZV_HOME");
        // Runs last and puts global_os_var back, which also drops the connections that tests have
        // set in it.
        FileTest::TearDown();
    }

    void install_dfs()
    {
        g_dfs = new DfsStandIn;
        global_os_var.dfs_conn = kDfsConn;
        os_dfs_file_is_exist = untyped(dfs_is_exist);
        os_dfs_file_open = dfs_open;
        os_dfs_file_create = untyped(dfs_create);
        os_dfs_file_close = dfs_close;
        os_dfs_file_get_info = dfs_info;
        // Both read entries get the same fake, so read_steps holds the steps whichever of the two
        // a copy uses.
        os_dfs_file_read_by_offset = dfs_read;
        os_dfs_file_bulk_read_by_offset = dfs_read;
        os_dfs_file_write_by_offset = dfs_write;
        os_dfs_file_trunc = untyped(dfs_trunc);
        os_dfs_file_delete = untyped(dfs_delete);
        os_dfs_rename = untyped(dfs_rename);
        os_dfs_file_read_for_hfs = untyped(hfs_read);
    }

    // Tells a variable that was not set from one that was set to nothing, so TearDown can restore
    // either state.
    bool had_home_ = false;
    std::string saved_home_;
};

// Makes test data in which misplaced blocks show. i * 7 alone repeats every 256 bytes, so two
// swapped 8192-byte steps would look right; i / 251 shifts the values slowly. Byte 0 is 0, while
// byte 8192 is 32, since 57344 is a multiple of 256 and 8192 / 251 is 32.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)(i * 7 + i / 251);
    return s;
}

// ---------------------------------------------------------------- renaming

TEST_F(FileUtilTest, RenameRefusesMixedStorageAndLogsLocalFailures)
{
    std::string a = make_file("a", "data");
    struct Case {
        const char* from;
        const char* to;
    };
    // Each pair has one local side and one on the DFS or ASM, in both orders. All are refused
    // before anything moves, and nothing is logged.
    const Case mixed[] = {{a.c_str(), "$/x/y"}, {"$/x/y", a.c_str()}, {"+DATA/a", a.c_str()}, {a.c_str(), "+DATA/b"}};
    for (const Case& c : mixed)
        EXPECT_EQ(os_file_rename(c.from, c.to), 0) << c.from << " -> " << c.to;
    EXPECT_EQ(slurp(a), "data");
    EXPECT_TRUE(messages().empty());

    std::string b = dir_ + "/b";
    EXPECT_EQ(os_file_rename(a.c_str(), b.c_str()), 1);
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(slurp(b), "data");

    // The first rename has taken a away, so the source is missing now. The logged err_code is -1,
    // the result of the failed call, and not the errno value.
    EXPECT_EQ(os_file_rename(a.c_str(), b.c_str()), 0);
    EXPECT_TRUE(logged("[EID:58]os_file_rename failed! src_name: " + a + ", dest_name: " + b + ", err_code: -1"));
}

TEST_F(FileUtilTest, RenameOnDfsPassesPathsWithoutDollar)
{
    install_dfs();
    EXPECT_EQ(os_file_rename("$/d/a", "$/d/b"), 1);
    ASSERT_EQ(g_dfs->renames.size(), 1u);
    EXPECT_EQ(g_dfs->renames[0], "/d/a>/d/b");
    // The entries are still registered, so the 0 comes from the missing connection alone.
    global_os_var.dfs_conn = nullptr;
    EXPECT_EQ(os_file_rename("$/d/a", "$/d/b"), 0);
}

// ---------------------------------------------------------------- directory exchange

TEST_F(FileUtilTest, ExchangeSwapsDirectoriesAndLeavesNoTemporary)
{
    std::string a = dir_ + "/a";
    std::string b = dir_ + "/b";
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
    make_file("a/from_a", "A");
    make_file("b/from_b", "B");
    // A temporary name already taken is skipped and left alone.
    std::string taken = dir_ + "/tmpABCDEFGXYZPQfilename0";
    ASSERT_EQ(mkdir(taken.c_str(), 0755), 0);

    EXPECT_EQ(os_dir_exchange_name(a.c_str(), b.c_str()), 1);
    EXPECT_EQ(slurp(a + "/from_b"), "B");
    EXPECT_EQ(slurp(b + "/from_a"), "A");
    EXPECT_TRUE(exists(taken));
    // Name 0 was taken, so the exchange went on to 1; that name is gone again because the last
    // rename gave it to the second directory.
    EXPECT_FALSE(exists(dir_ + "/tmpABCDEFGXYZPQfilename1"));
    EXPECT_TRUE(messages().empty());
}

TEST_F(FileUtilTest, ExchangeFailureRestoresTheFirstDirectory)
{
    std::string a = dir_ + "/a";
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    std::string missing = dir_ + "/missing";
    // The first directory has already been moved aside when the second turns out to be missing, so
    // the failure path has to move it back.
    EXPECT_EQ(os_dir_exchange_name(a.c_str(), missing.c_str()), 0);
    EXPECT_TRUE(exists(a));
    EXPECT_FALSE(exists(dir_ + "/tmpABCDEFGXYZPQfilename0"));
    // The log names the step that failed, in which missing was to take the name of a, so the two
    // paths stand in reverse of the call.
    EXPECT_TRUE(logged("huge exchange dir name failed! src_path: [" + missing + "];  dst_path: [" + a + "]"));

    // Three refusals follow: a path without a slash, a null path, and one of 600 characters.
    EXPECT_EQ(os_dir_exchange_name("noslash", a.c_str()), 0);
    EXPECT_EQ(os_dir_exchange_name(nullptr, a.c_str()), 0);
    std::string longp(600, 'x');
    longp[0] = '/';
    EXPECT_EQ(os_dir_exchange_name(longp.c_str(), a.c_str()), 0);
}

TEST_F(FileUtilTest, ExchangeTakesPathsOfUpTo519Characters)
{
    // A single name is limited to 255 bytes on the usual Linux file systems, so the length is
    // built up over two levels of 200 characters.
    std::string deep = dir_ + "/" + std::string(200, 'p');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    deep += "/" + std::string(200, 'q');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    std::string a = deep + "/a";
    // The letters extend the last name until the whole path has exactly 519 characters, the
    // longest that is accepted.
    a += std::string(519 - a.size(), 'a');
    std::string b = deep + "/b";
    b += std::string(519 - b.size(), 'b');
    ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((a + "/in_a").c_str(), 0755), 0);
    EXPECT_EQ(os_dir_exchange_name(a.c_str(), b.c_str()), 1);
    EXPECT_TRUE(exists(b + "/in_a"));
    // One more character on either side is refused before anything moves.
    std::string c = deep + "/c";
    c += std::string(520 - c.size(), 'c');
    ASSERT_EQ(mkdir(c.c_str(), 0755), 0);
    EXPECT_EQ(os_dir_exchange_name(c.c_str(), a.c_str()), 0);
    EXPECT_EQ(os_dir_exchange_name(a.c_str(), c.c_str()), 0);
    EXPECT_TRUE(exists(b + "/in_a"));
}

// ---------------------------------------------------------------- local copies

std::vector<uint32_t> g_write_lens;
// Notes the length asked for and then does the real write, so the steps can be checked and the
// copy still produces a file to compare.
long record_pwrite(int fd, const void* buf, unsigned long len, long long off)
{
    g_write_lens.push_back((uint32_t)len);
    return pwrite(fd, buf, len, off);
}

TEST_F(FileUtilTest, CopyMovesTwentyThousandBytesInThreeSteps)
{
    std::string data = pattern(20000);
    std::string src = make_file("src", data);
    std::string dst = dir_ + "/dst";
    g_write_lens.clear();
    rvi::os::set_pwrite_for_test(record_pwrite);
    EXPECT_EQ(os_file_copy(src.c_str(), dst.c_str(), 0), 1);
    rvi::os::set_pwrite_for_test(nullptr);
    // 20000 = 2 * 8192 + 3616, so two full steps are followed by one short one.
    EXPECT_EQ(g_write_lens, (std::vector<uint32_t>{8192, 8192, 3616}));
    EXPECT_EQ(slurp(dst), data);
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
    // turns the expected 0664 into 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0664u & ~mask);

    // Without the flag an existing destination is replaced, also by a shorter source.
    std::string small = make_file("small", "xyz");
    EXPECT_EQ(os_file_copy(small.c_str(), dst.c_str(), 0), 1);
    EXPECT_EQ(slurp(dst), "xyz");

    std::string empty = make_file("empty", "");
    // An empty source needs no data step, yet the call must still cut the destination to nothing
    // and report success.
    EXPECT_EQ(os_file_copy(empty.c_str(), dst.c_str(), 0), 1);
    EXPECT_EQ(slurp(dst), "");
}

TEST_F(FileUtilTest, CopyRefusesExistingDestinationWithFlagAndCopyOntoItself)
{
    std::string src = make_file("src", "source");
    std::string dst = make_file("dst", "dest");
    EXPECT_EQ(os_file_copy(src.c_str(), dst.c_str(), 1), 0);
    EXPECT_EQ(slurp(src), "source");
    EXPECT_EQ(slurp(dst), "dest");

    // The same file under its own name and under another spelling: never emptied.
    std::string other = dir_ + "/./src";
    // The second spelling differs as text, so comparing the two strings would miss it. The files
    // themselves have to be compared, and before the destination is cut to length 0.
    for (const std::string& to : {src, other}) {
        EXPECT_EQ(os_file_copy(src.c_str(), to.c_str(), 0), 0) << to;
        EXPECT_EQ(slurp(src), "source");
    }
    std::string link = dir_ + "/link";
    // The link has an inode of its own, so the check must look at the file it leads to.
    ASSERT_EQ(symlink(src.c_str(), link.c_str()), 0);
    EXPECT_EQ(os_file_copy(link.c_str(), src.c_str(), 0), 0);
    EXPECT_EQ(slurp(src), "source");
    EXPECT_TRUE(logged("os_file_copy error! source and dest are the same file."));

    std::string missing = dir_ + "/missing";
    // The missing source is noticed before the destination is touched: dst still holds "dest" at
    // the end of the test.
    EXPECT_EQ(os_file_copy(missing.c_str(), dst.c_str(), 0), 0);
    EXPECT_TRUE(logged("os_file_copy source open error! path: '" + missing + "', code: 2, desc: "));
    EXPECT_EQ(os_file_copy(src.c_str(), (dir_ + "/no/dir/x").c_str(), 0), 0);
    EXPECT_TRUE(logged("os_file_copy dest open[2] error! path: '" + dir_ + "/no/dir/x', flag: 0, code: 2"));
    EXPECT_EQ(slurp(dst), "dest");
}

// Reports success without copying anything, except for one destination, where it fills in a text
// and a code that must both turn up in the log line.
int32_t asm_copy(void* conn, const char* src, const char* dst, int32_t flag, char* text, int32_t* code)
{
    EXPECT_EQ(conn, kAsmConn);
    if (std::string(dst) == "+DATA/fail") {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "no space");
        *code = -11003;
        return -1;
    }
    return 0;
}

TEST_F(FileUtilTest, CopyThroughAsmNeedsItsConnection)
{
    std::string src = make_file("src", "s");
    EXPECT_EQ(os_file_copy(src.c_str(), "+DATA/x", 0), 0); // no connection, no entry
    global_os_var.asm_conn = kAsmConn;
    os_asm_file_copy = untyped(asm_copy);
    // The back end's 0 comes out as 1, because os_file_copy reports success with 1, unlike the
    // back ends and os_dfs_file_copy.
    EXPECT_EQ(os_file_copy(src.c_str(), "+DATA/x", 0), 1);
    EXPECT_EQ(os_file_copy(src.c_str(), "+DATA/fail", 0), 0);
    EXPECT_TRUE(logged("os_file_copy->os_asm_file_copy error.source: " + src +
                       ", dest:+DATA/fail, bFailIfExists:0, [CODE:-11003] no space"));
}

// ---------------------------------------------------------------- copies through the DFS

TEST_F(FileUtilTest, DfsCopyDispatchAndCodes)
{
    install_dfs();
    // Three whole units of 8192 bytes, because a local file whose size is not a multiple of 8192
    // is refused as a new DFS file.
    std::string local = make_file("local", pattern(3 * 8192));
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, local.c_str(), "$/d/x", 0x8000, 0), OS_ERR_DFS_CREATE_OPT);
    // Neither side is on the DFS here, and this call does not fall back to a plain local copy.
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, local.c_str(), (dir_ + "/y").c_str(), 0, 0), OS_ERR_NOT_DFS_COPY);
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, "$/d/none", "$/d/x", 0, 0), OS_ERR_FILE_NOT_FOUND);

    // local -> DFS: a new file made with the caller's creation word, in 1 MiB steps.
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, local.c_str(), "$/d/x", 0x12, 0), 0);
    EXPECT_EQ(g_dfs->last_create_word, 0x12);
    EXPECT_EQ(g_dfs->files["/d/x"].data, slurp(local));

    // DFS -> DFS in 1 MiB steps; an existing destination with the flag gives -4558.
    g_dfs->files["/d/big"].data = pattern(2 * 1024 * 1024 + 5);
    g_dfs->read_steps.clear();
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, "$/d/big", "$/d/copy", 0, 0), 0);
    // 2 * 1048576 + 5 bytes take two full steps and one of 5; dfs_read would refuse a third full
    // step.
    EXPECT_EQ(g_dfs->read_steps, (std::vector<uint32_t>{1048576, 1048576, 5}));
    EXPECT_EQ(g_dfs->files["/d/copy"].data, g_dfs->files["/d/big"].data);
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, "$/d/big", "$/d/copy", 0, 1), OS_ERR_FILE_EXISTS);
    g_dfs->files["/d/copy"].data = pattern(3 * 1024 * 1024); // longer: truncated first
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, "$/d/big", "$/d/copy", 0, 0), 0);
    EXPECT_EQ(g_dfs->files["/d/copy"].data, g_dfs->files["/d/big"].data);
    // A size of exactly one step is one read.
    g_dfs->files["/d/one"].data = pattern(1024 * 1024);
    g_dfs->read_steps.clear();
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, "$/d/one", "$/d/one_copy", 0, 0), 0);
    // No request for 0 bytes follows the full step.
    EXPECT_EQ(g_dfs->read_steps, (std::vector<uint32_t>{1048576}));

    // local -> DFS over two steps, the second short; then exactly one step.
    std::string two = make_file("two", pattern(1024 * 1024 + 8192));
    // The extra 8192 bytes keep the size a multiple of 8192 while still forcing a second, short
    // step.
    g_dfs->write_steps.clear();
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, two.c_str(), "$/d/two", 0, 0), 0);
    EXPECT_EQ(g_dfs->write_steps, (std::vector<uint32_t>{1048576, 8192}));
    EXPECT_EQ(g_dfs->files["/d/two"].data, slurp(two));
    std::string one = make_file("one", pattern(1024 * 1024));
    g_dfs->write_steps.clear();
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, one.c_str(), "$/d/one_up", 0, 0), 0);
    EXPECT_EQ(g_dfs->write_steps, (std::vector<uint32_t>{1048576}));

    // os_file_copy reaches the same path with the settings' creation word.
    global_os_var.file_create_opt = 0x34;
    // This call has no argument for the creation word, so the word comes from file_create_opt. The
    // 0 of the DFS copy turns into 1.
    EXPECT_EQ(os_file_copy(local.c_str(), "$/d/z", 0), 1);
    EXPECT_EQ(g_dfs->last_create_word, 0x34);
    // The call above has just created $/d/z, so the flag now refuses it.
    EXPECT_EQ(os_file_copy(local.c_str(), "$/d/z", 1), 0);

    // DFS -> local: the back end gets the source without its "$".
    std::string back = dir_ + "/back";
    EXPECT_EQ(os_dfs_file_copy(kDfsConn, "$/d/x", back.c_str(), 0, 0), 0);
    EXPECT_EQ(slurp(back), slurp(local));
}

TEST_F(FileUtilTest, DfsToLocalStepsFollowTheFileKind)
{
    install_dfs();
    g_dfs->files["/d/k4"] = DfsFile{4, pattern(0x21000 * 2 + 100)};
    g_dfs->files["/d/k3"] = DfsFile{3, pattern(300000)};
    g_dfs->files["/d/k1"] = DfsFile{1, pattern(1000)};
    std::string out = dir_ + "/out";

    EXPECT_EQ(os_file_copy_dfs_to_local(kDfsConn, "/d/k4", out.c_str(), 0, 0, 0), 0);
    // Kind 4 is read in steps of 0x21000 = 135168 bytes: 270436 bytes make two full steps and one
    // of 100.
    EXPECT_EQ(g_dfs->read_steps, (std::vector<uint32_t>{0x21000, 0x21000, 100}));
    EXPECT_EQ(slurp(out), g_dfs->files["/d/k4"].data);

    g_dfs->read_steps.clear();
    EXPECT_EQ(os_file_copy_dfs_to_local(kDfsConn, "/d/k3", out.c_str(), 0, 0, 0), 0);
    // Kind 3 takes the 300000 bytes in one request; the steps of kind 4 would have split them into
    // 135168, 135168 and 29664.
    EXPECT_EQ(g_dfs->read_steps, (std::vector<uint32_t>{300000}));
    EXPECT_EQ(slurp(out), g_dfs->files["/d/k3"].data); // the longer old content is cut

    // The last argument decides for kind 1: with 0 the copy is refused, with 1 it goes through
    // below. Kinds 3 and 4 passed above with 0.
    EXPECT_EQ(os_file_copy_dfs_to_local(kDfsConn, "/d/k1", out.c_str(), 0, 0, 0), OS_ERR_SHARE_ONLY);
    // The fifth argument is 1 and out exists from the copies above, so the call refuses to replace
    // it.
    EXPECT_EQ(os_file_copy_dfs_to_local(kDfsConn, "/d/k1", out.c_str(), 0, 1, 1), OS_ERR_FILE_EXISTS);
    EXPECT_EQ(os_file_copy_dfs_to_local(kDfsConn, "/d/none", out.c_str(), 0, 0, 1), OS_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(os_file_copy_dfs_to_local(kDfsConn, "/d/k1", "bad;name", 0, 0, 1), OS_ERR_INVALID_DIR);
    EXPECT_EQ(os_file_copy_dfs_to_local(kDfsConn, "/d/k1", out.c_str(), 0, 0, 1), 0);
    EXPECT_EQ(slurp(out), g_dfs->files["/d/k1"].data);
}

TEST_F(FileUtilTest, LocalToDfsChecksShareFlagAndSizeMultiple)
{
    install_dfs();
    std::string odd = make_file("odd", pattern(1000));
    std::string even = make_file("even", pattern(8192));
    // The two files fail for different reasons: 1000 bytes is not a multiple of 8192 even though
    // the last argument is 1, while 8192 bytes is a good size and fails only because that argument
    // is 0.
    EXPECT_EQ(os_file_copy_local_to_dfs(kDfsConn, odd.c_str(), "/d/n", -1, 0, 1), OS_ERR_FILE_TYPE);
    EXPECT_EQ(os_file_copy_local_to_dfs(kDfsConn, even.c_str(), "/d/n", -1, 0, 0), OS_ERR_SHARE_ONLY);
    global_os_var.file_create_opt = 0x56;
    // With -1 in the fourth place the creation word is taken from file_create_opt.
    EXPECT_EQ(os_file_copy_local_to_dfs(kDfsConn, even.c_str(), "/d/n", -1, 0, 1), 0);
    EXPECT_EQ(g_dfs->last_create_word, 0x56);
    // An existing file of another kind: replaced only with the flag.
    g_dfs->files["/d/n"].kind = 1;
    // Here 0 in the fifth place refuses an existing file and 1 allows replacing it, the reverse of
    // os_file_copy_dfs_to_local, where 1 in that place refuses.
    EXPECT_EQ(os_file_copy_local_to_dfs(kDfsConn, even.c_str(), "/d/n", 7, 0, 1), OS_ERR_FILE_EXISTS);
    EXPECT_EQ(os_file_copy_local_to_dfs(kDfsConn, even.c_str(), "/d/n", 7, 1, 1), 0);
    // Exactly one delete: the refused call before it must have left the old file alone.
    EXPECT_EQ(g_dfs->deletes, 1);
    EXPECT_EQ(g_dfs->files["/d/n"].data, slurp(even));
    // Kinds 3 and 4 are written into the existing file whatever its size.
    g_dfs->files["/d/k3"] = DfsFile{3, ""};
    // The last argument is 0, which would refuse a new file; it does not stop a write into this
    // existing one.
    EXPECT_EQ(os_file_copy_local_to_dfs(kDfsConn, odd.c_str(), "/d/k3", -1, 0, 0), 0);
    EXPECT_EQ(g_dfs->files["/d/k3"].data, slurp(odd));
    EXPECT_EQ(os_file_copy_local_to_dfs(kDfsConn, (dir_ + "/none").c_str(), "/d/k3", -1, 0, 1),
              OS_ERR_FILE_NOT_FOUND);
}

// ---------------------------------------------------------------- path names

int32_t only_upper_valid(const char* path, int32_t) { return strchr(path, 'X') != nullptr; }

TEST_F(FileUtilTest, PathValidityAndComparison)
{
    EXPECT_EQ(is_valid_pathname("+DATA/a", 1), 1); // no entry registered: valid
    EXPECT_EQ(is_valid_pathname("$/d/a", 1), 1);
    os_asm_path_is_valid = untyped(only_upper_valid);
    os_dfs_path_is_valid = untyped(only_upper_valid);
    // The same path was valid a moment ago without an entry; once registered, the entry's answer
    // counts, and the fake wants an "X" in the path.
    EXPECT_EQ(is_valid_pathname("+DATA/a", 1), 0);
    EXPECT_EQ(is_valid_pathname("+DATA/X", 1), 1);
    EXPECT_EQ(is_valid_pathname("$/d/X", 1), 1);
    EXPECT_EQ(is_valid_pathname("/tmp/a;b", 1), 0);
    EXPECT_EQ(is_valid_pathname("/tmp/ab", 1), 1);
    EXPECT_EQ(is_valid_pathname(nullptr, 1), 0);
    os_asm_path_is_valid = nullptr;
    os_dfs_path_is_valid = nullptr;

    // Double slashes and backslashes are evened out before the comparison. Two equal texts still
    // give 0 when they are no valid path, as with "/x;y" or an empty one.
    struct Case {
        const char* a;
        const char* b;
        int32_t same;
    };
    const Case cases[] = {
        {"$/d//x", "$/d/x", 1}, {"+DATA\\a", "+DATA/a", 1}, {"/x/y", "/x/y", 1}, {"/x/y", "/x/z", 0}, {"/x;y", "/x;y", 0}, {"", "", 0},
    };
    for (const Case& c : cases) {
        // Each case gets writable copies, so a comparison that rewrites its arguments cannot reach
        // the string literals.
        char a[257];
        char b[257];
        snprintf(a, sizeof a, "%s", c.a);
        snprintf(b, sizeof b, "%s", c.b);
        EXPECT_EQ(os_fil_path_cmp(a, b, 1), c.same) << c.a << " vs " << c.b;
    }
    char a[] = "/x";
    EXPECT_EQ(os_fil_path_cmp(a, nullptr, 1), 0);
}

// ---------------------------------------------------------------- mapped and temporary files

TEST_F(FileUtilTest, MemMapFileIsPrivateAndFailuresGiveNull)
{
    int32_t code = 1;
    EXPECT_EQ(os_create_mem_map_file(-1, 1, &code), nullptr);
    EXPECT_EQ(code, OS_ERR_BAD_HANDLE);
    std::string p = make_file("m", pattern(1 << 20));
    int fd = open(p.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(os_create_mem_map_file(fd, 0, &code), nullptr);
    EXPECT_EQ(code, OS_ERR_INVALID_PARAM);

    // The size argument counts MiB: 1 maps 1 << 20 bytes, the length that munmap must be given
    // below.
    char* m = static_cast<char*>(os_create_mem_map_file(fd, 1, &code));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(memcmp(m, pattern(1 << 20).data(), 1 << 20), 0);
    m[0] = (char)~m[0]; // private: the file keeps its byte
    EXPECT_EQ(slurp(p)[0], pattern(1)[0]);
    munmap(m, 1 << 20);
    close(fd);

    // A descriptor mmap refuses (write-only) gives null, never the failure value.
    int wfd = open(p.c_str(), O_WRONLY);
    ASSERT_GE(wfd, 0);
    // Set to 0 so that the code checked below must have been written by the failing call.
    code = 0;
    // mmap needs a descriptor open for reading whatever protection is asked for, so this one fails
    // and the failure comes out as a bad handle.
    EXPECT_EQ(os_create_mem_map_file(wfd, 1, &code), nullptr);
    EXPECT_EQ(code, OS_ERR_BAD_HANDLE);
    close(wfd);
}

TEST_F(FileUtilTest, TemporaryFileHasTheAskedSize)
{
    // The size is given in MiB, so 2 makes 2 << 20 = 2097152 bytes. The file has no name in any
    // directory, and its space is freed when the descriptor is closed.
    int fd = os_linux_tmp_file_create(2);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 2 << 20);
    EXPECT_EQ(st.st_nlink, 0u); // anonymous
    close(fd);
    EXPECT_EQ(os_file_is_using("/anything"), 0);
}

// ---------------------------------------------------------------- reads, open with format, disk facts

TEST_F(FileUtilTest, HfsReadAnswersZeroLocallyAndMapsMissingRegion)
{
    std::string p = make_file("h", "0123456789");
    int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 3);
    char buf[4] = {0};
    // The result is a status, 0 for success, and not the number of bytes read; the data shows that
    // offset 2 was used.
    EXPECT_EQ(os_hfs_file_read(fd, 2, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "2345");
    close(fd);

    install_dfs();
    // No such handle was opened: the DFS bit alone sends the call to the fake.
    os_file_handle h = (os_file_handle)(OS_FILE_DFS_HANDLE_BIT | 1);
    g_dfs->hfs_rc = OS_ERR_REGION_NOT_EXIST;
    // Only the missing-region code is translated; -6001 below passes through as it is.
    EXPECT_EQ(os_hfs_file_read(h, 0, buf, 4), OS_HFS_NO_REGION);
    g_dfs->hfs_rc = -6001;
    EXPECT_EQ(os_hfs_file_read(h, 0, buf, 4), -6001);
    g_dfs->hfs_rc = 0;
    EXPECT_EQ(os_hfs_file_read(h, 0, buf, 4), 0);

    EXPECT_EQ(os_dfs_file_open_with_format("/local/path", -4), OS_FILE_INVALID_HANDLE);
    struct Format {
        int16_t given;
        int16_t used;
    };
    // -4 is turned into -7 and -3 into -6, while the other formats go through unchanged.
    const Format formats[] = {{-7, -7}, {-4, -7}, {-6, -6}, {-3, -6}, {-5, -5}, {2, 2}};
    for (const Format& f : formats) {
        EXPECT_NE(os_dfs_file_open_with_format("$/d/f", f.given), OS_FILE_INVALID_HANDLE) << f.given;
        // The creation word is an unsigned 16-bit value, so -7 arrives as 65529 and the expected
        // value needs the same cast.
        EXPECT_EQ(g_dfs->last_create_word, (uint16_t)f.used) << f.given;
    }
}

TEST_F(FileUtilTest, DiskInfoOfDirectoryAndFailure)
{
    uint64_t total = 1;
    uint64_t avail = 1;
    EXPECT_EQ(os_disk_info(dir_.c_str(), &total, &avail), 1);
    EXPECT_GT(total, 0u);
    EXPECT_LE(avail, total);
    // Both outputs still hold the sizes of the call before, so the zeros below show that a failure
    // clears them.
    EXPECT_EQ(os_disk_info((dir_ + "/none").c_str(), &total, &avail), 0);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(avail, 0u);
    EXPECT_TRUE(logged("Fail to get disk information. errno is 2"));
    EXPECT_EQ(os_disk_info("+DATA", &total, &avail), 0); // no ASM connection

    // With the connection: the back end's sizes; its result 0 is success.
    global_os_var.asm_conn = kAsmConn;
    os_asm_disk_info = untyped(asm_disk_info);
    EXPECT_EQ(os_disk_info("+DATA", &total, &avail), 1);
    EXPECT_EQ(total, 100u);
    EXPECT_EQ(avail, 40u);
    // Neither clear_backends nor this fixture's TearDown covers this entry, so the test has to
    // clear it itself.
    os_asm_disk_info = nullptr;
    global_os_var.asm_conn = nullptr;
}

// ---------------------------------------------------------------- finding a file

TEST_F(FileUtilTest, ValidFileNameFromWorkingPathOrZvHomeBin)
{
    std::string here = make_file("here", "x");
    char out[257];
    EXPECT_EQ(zv_get_valid_file_name(here.c_str(), out), 1);
    EXPECT_EQ(std::string(out), here);
    char same[257];
    snprintf(same, sizeof same, "%s", here.c_str());
    // Input and output may be the same array; the name must survive being written over itself.
    EXPECT_EQ(zv_get_valid_file_name(same, same), 1);
    EXPECT_EQ(std::string(same), here);

    ASSERT_EQ(mkdir((dir_ + "/bin").c_str(), 0755), 0);
    make_file("bin/only_in_bin.txt", "b");
    // With or without a slash at its end, the home must give exactly one slash before "bin".
    for (const std::string& home : {dir_, dir_ + "/"}) {
        setenv("ZV_HOME", home.c_str(), 1);
        memset(out, 0, sizeof out);
        EXPECT_EQ(zv_get_valid_file_name("only_in_bin.txt", out), 1) << home;
        EXPECT_EQ(std::string(out), dir_ + "/bin/only_in_bin.txt");
    }
    EXPECT_EQ(zv_get_valid_file_name("nowhere.txt", out), 0);
    // A home of the longest accepted length (256 bytes) is read whole.
    setenv("ZV_HOME", ("/" + std::string(255, 'h')).c_str(), 1);
    EXPECT_EQ(zv_get_valid_file_name("nowhere.txt", out), 0);
    unsetenv("ZV_HOME");

    // An existing file whose path has exactly 256 characters fits the out path.  The directory
    // takes what TMPDIR leaves up to 240 characters, so that home + "/bin/" + name below fits too.
    ASSERT_LT(dir_.size(), 200u);
    // Pads to exactly 240 characters: dir_, one slash and the letters. The limit asserted above
    // keeps the subtraction from going below zero.
    std::string deep = dir_ + "/" + std::string(240 - dir_.size() - 1, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    // 256 - 240 - 1 leaves 15 letters for the file name after the slash.
    std::string p256 = deep + "/" + std::string(256 - deep.size() - 1, 'f');
    ASSERT_EQ(p256.size(), 256u);
    int fd = open(p256.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    // 256 characters and the final zero use all 257 bytes. The '#' fill makes sure that zero was
    // written by the call and was not there before.
    memset(out, '#', sizeof out);
    EXPECT_EQ(zv_get_valid_file_name(p256.c_str(), out), 1);
    EXPECT_EQ(std::string(out), p256);
    // The same file found as home + "/bin/" + name: 256 characters fit.
    std::string home = deep;
    ASSERT_EQ(mkdir((home + "/bin").c_str(), 0755), 0);
    // The 5 stands for "/bin/", so the name gets 256 - 240 - 5 = 11 letters.
    std::string name(256 - home.size() - 5, 'g');
    fd = open((home + "/bin/" + name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("ZV_HOME", home.c_str(), 1);
    memset(out, '#', sizeof out);
    EXPECT_EQ(zv_get_valid_file_name(name.c_str(), out), 1);
    EXPECT_EQ(std::string(out), home + "/bin/" + name);
    unsetenv("ZV_HOME");
    // The file is still in bin, but without ZV_HOME only the name as given is tried.
    EXPECT_EQ(zv_get_valid_file_name("only_in_bin.txt", out), 0);
}

TEST_F(FileUtilTest, ValidFileNameNeverWritesPastTheOutPath)
{
    // An existing file whose name is longer than 256 characters.
    std::string p = dir_;
    // Each round adds 61 characters, so the path ends with at least 300 while each single name
    // stays short enough to create.
    while (p.size() < 300) {
        p += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
    }
    p += "/f";
    int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    // The 257 bytes a caller provides and 64 more behind them. All 321 must keep their '#', so a
    // refusal writes nothing, not even an empty string.
    std::vector<char> out(257 + 64, '#');
    EXPECT_EQ(zv_get_valid_file_name(p.c_str(), out.data()), 0);
    for (char c : out)
        ASSERT_EQ(c, '#');

    // A home so long that the candidate passes 256 characters.
    setenv("ZV_HOME", std::string(250, 'h').insert(0, "/").c_str(), 1);
    // The home has 251 characters; with "/bin/" and the 9 of the name the candidate would need
    // 265, more than the 256 that fit.
    EXPECT_EQ(zv_get_valid_file_name("some_name", out.data()), 0);
}

} // namespace

}  // namespace rvi_t_file_util_test
