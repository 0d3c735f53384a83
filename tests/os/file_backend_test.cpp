// File operations dispatched to stand-in ASM and DFS clients: the tests register in-memory
// back ends of their own, written from what the file layer expects of the entries.
#include "file_test_host.h"

#include "os/file.h"
#include "os/storage.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace rvi_t_file_backend_test { // own names: the test programs are unity builds

namespace {

using filetest::FileTest;

void* const kAsmConn = reinterpret_cast<void*>(0xA5A5);
void* const kDfsConn = reinterpret_cast<void*>(0xD5D5);

// ---------------------------------------------------------------- stand-in ASM client

struct AsmStandIn {
    std::map<std::string, std::vector<char>> files = {{"+DATA/a.dbf", std::vector<char>(64, 'a')}};
    std::vector<std::string> handles; // handle -(i + 2) names handles[i]
    int32_t fail_code = 0;            // next reads/writes/infos fail with this code
    int32_t flush_rc = 1;
    int flush_calls = 0;
    int close_calls = 0;
    void* last_ctx = nullptr;
};
AsmStandIn* g_asm = nullptr;

std::vector<char>* asm_file(os_file_handle h)
{
    size_t i = (size_t)(-(int64_t)h - 2);
    if (h >= -1 || i >= g_asm->handles.size())
        return nullptr;
    return &g_asm->files[g_asm->handles[i]];
}

int32_t asm_fail(char* text, int32_t* code)
{
    snprintf(text, OS_ASM_ERR_TEXT_LEN, "stand-in failure");
    *code = g_asm->fail_code;
    return -1;
}

int32_t asm_open(void* conn, const char* path, os_file_handle* out, char* text, int32_t* code)
{
    EXPECT_EQ(conn, kAsmConn);
    if (g_asm->files.count(path) == 0) {
        snprintf(text, OS_ASM_ERR_TEXT_LEN, "no such file");
        *code = -2001;
        return -1;
    }
    g_asm->handles.push_back(path);
    *out = -(os_file_handle)(g_asm->handles.size() + 1);
    return 0;
}

int32_t asm_close(void*, os_file_handle h, char*, int32_t*)
{
    g_asm->close_calls++;
    return asm_file(h) != nullptr ? 0 : -1;
}

int32_t asm_read(void* ctx, void*, os_file_handle h, uint64_t off, void* buf, uint32_t len, char* text,
                 int32_t* code)
{
    g_asm->last_ctx = ctx;
    if (g_asm->fail_code != 0)
        return asm_fail(text, code);
    std::vector<char>* f = asm_file(h);
    if (f == nullptr || off + len > f->size())
        return -1;
    memcpy(buf, f->data() + off, len);
    return 0;
}

int32_t asm_write(void* ctx, void*, os_file_handle h, uint64_t off, const void* buf, uint32_t len, char* text,
                  int32_t* code)
{
    g_asm->last_ctx = ctx;
    if (g_asm->fail_code != 0)
        return asm_fail(text, code);
    std::vector<char>* f = asm_file(h);
    if (f == nullptr)
        return -1;
    if (f->size() < off + len)
        f->resize(off + len);
    memcpy(f->data() + off, buf, len);
    return 0;
}

int32_t asm_read_normal(void* conn, os_file_handle h, uint64_t off, void* buf, uint32_t len, char* text,
                        int32_t* code)
{
    return asm_read(nullptr, conn, h, off, buf, len, text, code);
}

int32_t asm_write_normal(void* conn, os_file_handle h, uint64_t off, const void* buf, uint32_t len,
                         char* text, int32_t* code)
{
    return asm_write(nullptr, conn, h, off, buf, len, text, code);
}

int32_t asm_get_info(void*, os_file_handle h, void* rec, char* text, int32_t* code)
{
    if (g_asm->fail_code != 0)
        return asm_fail(text, code);
    uint64_t size = asm_file(h)->size();
    size_t at = os_asm_sys_version > OS_ASM_VER3_BASE ? OS_ASM3_FINFO_SIZE_OFF : OS_ASM_FINFO_SIZE_OFF;
    memcpy(static_cast<char*>(rec) + at, &size, sizeof size);
    return 0;
}

int32_t asm_flush(void*, os_file_handle, char*, int32_t*)
{
    g_asm->flush_calls++;
    return g_asm->flush_rc;
}

void register_asm_standin()
{
    os_asm_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, asm_open, asm_close, nullptr,
                   asm_read, asm_write, nullptr, asm_read_normal, asm_write_normal, nullptr, nullptr, nullptr,
                   nullptr, nullptr, asm_get_info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, asm_flush, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// ---------------------------------------------------------------- stand-in DFS client

struct DfsStandIn {
    std::map<std::string, std::vector<char>> files = {{"/db/a", {}}};
    std::vector<std::string> handles; // handle 0x40000000 | i names handles[i]
    std::vector<std::string> opened_paths;
    int32_t fail_code = 0;
    int close_calls = 0;
    int bulk_calls = 0;
};
DfsStandIn* g_dfs = nullptr;

std::vector<char>* dfs_file(os_file_handle h)
{
    size_t i = (size_t)(h & ~OS_FILE_DFS_HANDLE_BIT);
    if ((h & OS_FILE_DFS_HANDLE_BIT) == 0 || i >= g_dfs->handles.size())
        return nullptr;
    return &g_dfs->files[g_dfs->handles[i]];
}

int32_t dfs_open(void* conn, const char* path, os_file_handle* out)
{
    EXPECT_EQ(conn, kDfsConn);
    g_dfs->opened_paths.push_back(path);
    if (g_dfs->files.count(path) == 0)
        return -14001;
    g_dfs->handles.push_back(path);
    *out = OS_FILE_DFS_HANDLE_BIT | (os_file_handle)(g_dfs->handles.size() - 1);
    return 0;
}

int32_t dfs_close(void*, os_file_handle h)
{
    g_dfs->close_calls++;
    return dfs_file(h) != nullptr ? 0 : -14002;
}

int32_t dfs_read(void*, os_file_handle h, uint64_t off, void* buf, uint32_t len, int32_t arg)
{
    EXPECT_EQ(arg, -1);
    if (g_dfs->fail_code != 0)
        return g_dfs->fail_code;
    std::vector<char>* f = dfs_file(h);
    if (f == nullptr || off + len > f->size())
        return -14003;
    memcpy(buf, f->data() + off, len);
    return 0;
}

int32_t dfs_bulk_read(void* conn, os_file_handle h, uint64_t off, void* buf, uint32_t len, int32_t arg)
{
    g_dfs->bulk_calls++;
    return dfs_read(conn, h, off, buf, len, arg);
}

int32_t dfs_write(void*, os_file_handle h, uint64_t off, uint32_t len, const void* buf, int32_t arg)
{
    EXPECT_EQ(arg, 1);
    if (g_dfs->fail_code != 0)
        return g_dfs->fail_code;
    std::vector<char>* f = dfs_file(h);
    if (f == nullptr)
        return -14003;
    if (f->size() < off + len)
        f->resize(off + len);
    memcpy(f->data() + off, buf, len);
    return 0;
}

int32_t dfs_get_info(void*, os_file_handle h, void* rec)
{
    if (g_dfs->fail_code != 0)
        return g_dfs->fail_code;
    uint64_t size = dfs_file(h)->size();
    memcpy(static_cast<char*>(rec) + OS_DFS_FINFO_SIZE_OFF, &size, sizeof size);
    return 0;
}

void register_dfs_standin()
{
    os_dfs_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr, dfs_open, dfs_close, nullptr, dfs_read,
                   dfs_write, dfs_read, dfs_write, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   dfs_get_info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, dfs_bulk_read, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    os_dfs_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr, dfs_open, dfs_close, nullptr, dfs_read,
                   dfs_write, dfs_read, dfs_write, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   dfs_get_info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, dfs_bulk_read, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

class Backends : public FileTest {
  protected:
    void SetUp() override
    {
        FileTest::SetUp();
        g_asm = &asm_;
        g_dfs = &dfs_;
        register_asm_standin();
        register_dfs_standin();
        global_os_var.asm_conn = kAsmConn;
        global_os_var.dfs_conn = kDfsConn;
        os_asm_sys_version = 0x2000;
    }
    void TearDown() override
    {
        FileTest::TearDown();
        g_asm = nullptr;
        g_dfs = nullptr;
    }
    AsmStandIn asm_;
    DfsStandIn dfs_;
};

// ---------------------------------------------------------------- ASM

TEST_F(Backends, AsmFileThroughTheLayer)
{
    os_file_handle h = os_file_open_normal_ex("+DATA/a.dbf");
    ASSERT_LT(h, -1);
    EXPECT_EQ(os_file_type_via_id(h), OS_FILE_TYPE_ASM);
    EXPECT_EQ(os_file_open_normal("+DATA/a.dbf"), -3);
    EXPECT_EQ(os_file_open_real("+DATA/a.dbf", 0, 0, __FILE__, __LINE__), -4);

    char buf[8] = {};
    int ctx = 0;
    ASSERT_EQ(os_file_write_by_offset_low(&ctx, h, 60, "wxyz", 4, 1), 1);
    EXPECT_EQ(asm_.last_ctx, &ctx);
    ASSERT_EQ(os_file_read_by_offset_low(&ctx, h, 60, buf, 4), 1);
    EXPECT_EQ(std::string(buf, 4), "wxyz");
    ASSERT_EQ(os_file_write_by_offset_normal(h, 64, "tail", 4), 1);
    uint32_t n = 0;
    ASSERT_EQ(os_file_read_by_offset_normal_ex(h, 64, buf, 4, &n), 1);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 4), "tail");
    EXPECT_EQ(os_file_read_by_offset_normal(h, 0, buf, 4), 1);
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, "A", 1, 0), 0);

    // Size from the information record, at the place the server version gives.
    EXPECT_EQ(os_file_size_in_bytes(h), 68u);
    os_asm_sys_version = 0x3001;
    EXPECT_EQ(os_file_size_in_bytes(h), 68u);

    // One-call reads and writes are for local descriptors only.
    EXPECT_EQ(os_file_read_normal(h, buf, 4, &n), 0);
    EXPECT_EQ(os_file_write_normal(h, buf, 4, &n), 0);

    // Flush: the entry's result, unless direct I/O on a newer server makes it needless.
    asm_.flush_rc = 7;
    EXPECT_EQ(os_file_flush(h), 7);
    global_os_var.use_direct_io = 1;
    EXPECT_EQ(os_file_flush(h), 1);
    EXPECT_EQ(asm_.flush_calls, 1);
    global_os_var.use_direct_io = 0;

    EXPECT_EQ(os_file_close_normal_ex(h), 1);
    EXPECT_EQ(asm_.close_calls, 1);
    EXPECT_TRUE(messages().empty());
}

TEST_F(Backends, AsmOpenFailuresAndMissingConnection)
{
    EXPECT_EQ(os_file_open_normal("+DATA/none.dbf"), -1);
    EXPECT_TRUE(
        logged("os_file_open_normal->os_asm_file_open: [path: +DATA/none.dbf]: [CODE:-2001] no such file"));
    EXPECT_EQ(os_file_open_normal_ex("+DATA/none.dbf"), -1);
    EXPECT_TRUE(
        logged("os_file_open_low->os_asm_file_open: [path: +DATA/none.dbf]: [CODE:-2001] no such file"));

    global_os_var.asm_conn = nullptr;
    EXPECT_EQ(os_file_open_normal_ex("+DATA/a.dbf"), -1);
    char buf[4];
    EXPECT_EQ(os_file_read_by_offset(-2, 0, buf, 4), 0);
    EXPECT_EQ(os_file_write_by_offset(-2, 0, buf, 4), 0);
    EXPECT_EQ(os_file_size_in_bytes(-2), 0u);
    EXPECT_EQ(os_file_flush(-2), 0);
    EXPECT_EQ(os_file_close(-2), 0);
    EXPECT_EQ(asm_.close_calls, 0);
}

TEST_F(Backends, AsmFailuresOtherThanConnectionLossReturnZero)
{
    os_file_handle h = os_file_open_normal_ex("+DATA/a.dbf");
    ASSERT_LT(h, -1);
    char buf[4];
    asm_.fail_code = -2100;
    EXPECT_EQ(os_file_read_by_offset(h, 0, buf, 4), 0);
    EXPECT_TRUE(logged("os_file_read_by_offset->os_asm_file_read_by_offset error! handle: 0xfffffffe, "
                       "[CODE: -2100]: stand-in failure"));
    EXPECT_EQ(os_file_write_by_offset(h, 0, buf, 4), 0);
    EXPECT_TRUE(logged("os_file_write_by_offset->os_asm_file_write_by_offset error! handle: 0xfffffffe, "
                       "[CODE: -2100]: stand-in failure"));
    EXPECT_EQ(os_file_size_in_bytes(h), 0u);
    EXPECT_TRUE(logged("os_file_size_in_bytes->os_asm_file_get_info error,handle: 0xfffffffe, [CODE:-2100] "
                       "stand-in failure"));
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, buf, 4, 0), -2100);
}

TEST_F(Backends, AsmConnectionLossHalts)
{
    os_file_handle h = os_file_open_normal_ex("+DATA/a.dbf");
    ASSERT_LT(h, -1);
    char buf[4];
    // The halt with code 0 ends the process with status -1.
    asm_.fail_code = OS_ASM_ERR_CONN_EXCEPTION;
    EXPECT_EXIT(os_file_read_by_offset(h, 0, buf, 4), testing::ExitedWithCode(255), "");
    EXPECT_TRUE(logged("os_file_read_by_offset->os_asm_file_read_by_offset error! handle: 0xfffffffe, "
                       "[CODE: -6007]: stand-in failure"));
    EXPECT_TRUE(logged("os_file_read_by_offset->os_asm_file_read_by_offset error!"));
    asm_.fail_code = OS_ASM_ERR_CONN_LOST;
    EXPECT_EXIT(os_file_write_by_offset(h, 0, buf, 4), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(os_file_size_in_bytes(h), testing::ExitedWithCode(255), "");
    // The no-halt write reports the code instead.
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, buf, 4, 0), OS_ASM_ERR_CONN_LOST);
}

// ---------------------------------------------------------------- DFS

TEST_F(Backends, DfsRoundTrip)
{
    os_file_handle h = os_file_open_normal("$/db/a");
    ASSERT_NE(h, -1);
    EXPECT_EQ(dfs_.opened_paths, std::vector<std::string>{"/db/a"}); // without the "$"
    EXPECT_EQ(os_file_type_via_id(h), OS_FILE_TYPE_DFS);

    std::string page(512, 'p');
    ASSERT_EQ(os_file_write_by_offset(h, 0, page.data(), 512), 1);
    ASSERT_EQ(os_file_write_by_offset_normal(h, 512, "end", 3), 1);
    EXPECT_EQ(os_file_size_in_bytes(h), 515u);

    std::string back(512, '\0');
    ASSERT_EQ(os_file_read_by_offset(h, 0, back.data(), 512), 1);
    EXPECT_EQ(back, page);
    char tail[3];
    uint32_t n = 0;
    ASSERT_EQ(os_file_read_by_offset_normal_low(h, 512, tail, 3, &n), 1);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(tail, 3), "end");
    ASSERT_EQ(os_file_bulk_read_by_offset(h, 1, back.data(), 4), 1);
    EXPECT_EQ(dfs_.bulk_calls, 1);
    EXPECT_EQ(os_file_flush(h), 1);
    EXPECT_EQ(os_file_lock_file(h, 0, 1), 1);

    EXPECT_EQ(os_file_close(h), 1);
    EXPECT_EQ(dfs_.close_calls, 1);
    EXPECT_TRUE(messages().empty());

    EXPECT_EQ(os_file_open_normal_ex("$/db/missing"), -1);
    EXPECT_TRUE(logged("os_file_open_low->os_dfs_file_open: [path: $/db/missing]: [CODE:-14001]"));
}

TEST_F(Backends, DfsWithoutConnectionFailsWithItsLine)
{
    global_os_var.dfs_conn = nullptr;
    const std::string line = "ZVDFS connection not exist, please check startup arguments";
    EXPECT_EQ(os_file_open_normal("$/db/a"), -1);
    char buf[4];
    os_file_handle h = OS_FILE_DFS_HANDLE_BIT | 0;
    EXPECT_EQ(os_file_read_by_offset(h, 0, buf, 4), 0);
    EXPECT_EQ(os_file_write_by_offset(h, 0, buf, 4), 0);
    EXPECT_EQ(os_file_size_in_bytes(h), 0u);
    EXPECT_EQ(os_file_close(h), 0);
    std::vector<std::string> m = messages();
    EXPECT_EQ(m.size(), 5u);
    for (const std::string& l : m)
        EXPECT_EQ(l, line);
    EXPECT_TRUE(dfs_.opened_paths.empty());
}

TEST_F(Backends, DfsFailuresHalt)
{
    os_file_handle h = os_file_open_normal("$/db/a");
    ASSERT_NE(h, -1);
    char buf[4];
    dfs_.fail_code = -14534;
    // Negative halt codes end the process by an abort.
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            os_file_read_by_offset(h, 0, buf, 4);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(
        logged("os_file_read_by_offset->os_dfs_file_read_by_offset error! handle: 0x40000000, offset: 0, 4, "
               "[CODE: -14534]"));
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            os_file_write_by_offset(h, 8, buf, 4);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            os_file_size_in_bytes(h);
        },
        testing::KilledBySignal(SIGABRT), "");
    EXPECT_TRUE(
        logged("os_file_size_in_bytes->os_dfs_file_get_info error,handle: 0x40000000, [CODE:-14534]"));
    EXPECT_EQ(os_file_write_by_offset_no_halt(h, 0, buf, 4, 1), -14534);
}

} // namespace

}  // namespace rvi_t_file_backend_test
