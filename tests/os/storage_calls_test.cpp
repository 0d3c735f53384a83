// Back-end services reached through the file layer, against stand-in entries: creation times
// from attribute records, DFS settings, EP flushes and sequence numbers, and log writes.
#include "file_test_host.h"

#include "os/storage.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

namespace rvi_t_storage_calls_test { // own names: the test programs are unity builds

namespace {

using filetest::FileTest;

void* const kConn = reinterpret_cast<void*>(0x77);

uint8_t g_type = 1;
std::string g_attr_path;

// Writes the type byte and both times at the offsets given, since the two back ends lay out their
// records differently. The record must reach 8 bytes past the last offset: 544 bytes for ASM, 560
// for DFS. memcpy keeps this free of alignment demands on the record.
void fill_times(void* rec, size_t type_off, uint8_t type, size_t ct_off, size_t mt_off)
{
    unsigned char* r = static_cast<unsigned char*>(rec);
    r[type_off] = type;
    int64_t ct = 1700000000, mt = 1700000123;
    memcpy(r + ct_off, &ct, 8);
    memcpy(r + mt_off, &mt, 8);
}

int32_t asm_attr(void* conn, const char* path, void* rec, char*, int32_t*)
{
    EXPECT_EQ(conn, kConn);
    g_attr_path = path;
    fill_times(rec, 4, g_type, 528, 536);
    return 0;
}

int32_t dfs_attr(void* conn, const char* path, void* rec)
{
    EXPECT_EQ(conn, kConn);
    g_attr_path = path;
    fill_times(rec, 8, g_type, 544, 552);
    return 0;
}

TEST_F(FileTest, CreationTimesFromAttributeRecords)
{
    int64_t ct = 0, mt = 0;
    // Without a connection the answer is 0, which means no times were found, not success.
    EXPECT_EQ(os_asm_get_file_create_time("+DG/f", &ct, &mt), 0); // no connection
    EXPECT_EQ(os_dfs_get_file_create_time("$/db/f", &ct, &mt), 0);

    os_asm_file_attributes_get = asm_attr;
    os_dfs_file_attributes_get = dfs_attr;
    global_os_var.asm_conn = kConn;
    global_os_var.dfs_conn = kConn;

    g_type = 1;
    ASSERT_EQ(os_asm_get_file_create_time("+DG/f", &ct, &mt), 1);
    EXPECT_EQ(ct, 1700000000);
    EXPECT_EQ(mt, 1700000123);
    // Both outputs may be null; the return value still tells whether the file was found.
    EXPECT_EQ(os_asm_get_file_create_time("+DG/f", nullptr, nullptr), 1);
    g_type = 2; // a directory
    EXPECT_EQ(os_asm_get_file_create_time("+DG/d", &ct, &mt), 0);

    // Cleared so that the times left by the ASM calls cannot satisfy the checks on DFS.
    ct = mt = 0;
    g_type = 1;
    ASSERT_EQ(os_dfs_get_file_create_time("$/db/f", &ct, &mt), 1);
    // The leading $ only marks the path as DFS and is removed before the client sees it.
    EXPECT_EQ(g_attr_path, "/db/f");
    EXPECT_EQ(ct, 1700000000);
    EXPECT_EQ(mt, 1700000123);
    g_type = 2;
    EXPECT_EQ(os_dfs_get_file_create_time("$/db/d", &ct, &mt), 0);
}

std::vector<std::pair<int32_t, int32_t>> g_attrs;
int32_t set_attr(int32_t id, int32_t v)
{
    g_attrs.emplace_back(id, v);
    return 0;
}
int32_t get_ep_no(uint16_t* ep)
{
    *ep = 3;
    return 0;
}
std::vector<uint16_t> g_flushed;
int32_t flush_ep(void*, uint16_t ep, void*)
{
    g_flushed.push_back(ep);
    return 0;
}
int32_t g_lsn_rc = 0;
int32_t ep_lsn(void*, void*, uint16_t ep, int64_t* lsn, int64_t* seq, uint16_t* w1, uint16_t* w2,
               uint32_t* d1, uint32_t* d2, uint32_t* d3)
{
    // A failing call returns before writing any output, which lets the test check that the
    // caller's values survive.
    if (g_lsn_rc < 0)
        return g_lsn_rc;
    *lsn = 1000 + ep;
    *seq = 7;
    *w1 = 1;
    *w2 = 2;
    *d1 = 3;
    *d2 = 4;
    *d3 = 5;
    return 0;
}
int32_t adjust(void*, int64_t* lsn, int64_t* seq)
{
    *lsn = 555;
    *seq = 6;
    // Shares its result with ep_lsn, so g_lsn_rc has to be back at 0 before the adjust call is
    // tested.
    return g_lsn_rc;
}
int32_t g_log_rc = 0;
int32_t write_log(void*, const void*, uint32_t, int64_t, int64_t, void*)
{
    return g_log_rc;
}

TEST_F(FileTest, DfsSettingsEpAndLogCalls)
{
    os_dfs_set_dfi_page_size(8192); // not registered: nothing happens
    os_dfs_set_sys_attr = set_attr;
    os_dfs_set_dfi_page_size(8192);
    os_dfs_set_dfi_read_extra_check_flag(1);
    // Only the two calls made after registration appear: setting 0 carries the page size and
    // setting 1 the read check flag.
    std::vector<std::pair<int32_t, int32_t>> want = {{0, 8192}, {1, 1}};
    EXPECT_EQ(g_attrs, want);

    EXPECT_EQ(os_file_rlog_write("x", 1, 1, 2, nullptr), 0); // no DFS connection

    global_os_var.dfs_conn = kConn;
    os_dfs_get_ep_no = get_ep_no;
    os_dfs_flush_ep = flush_ep;
    // 0xFFFF stands for the caller's own EP, whose number comes from get_ep_no as 3. Any other
    // number, such as 9, is passed on as it is.
    EXPECT_EQ(os_dfs_ep_flush(0xFFFF, nullptr), 0);
    EXPECT_EQ(os_dfs_ep_flush(9, nullptr), 0);
    EXPECT_EQ(g_flushed, (std::vector<uint16_t>{3, 9}));

    os_dfs_get_ep_lsn = ep_lsn;
    int64_t lsn = 0, seq = 0;
    uint16_t w1 = 0, w2 = 0;
    uint32_t d1 = 0, d2 = 0, d3 = 0;
    ASSERT_EQ(os_get_dfs_ep_lsn(nullptr, 2, &lsn, &seq, &w1, &w2, &d1, &d2, &d3), 0);
    EXPECT_EQ(lsn, 1002);
    EXPECT_EQ(seq, 7);
    EXPECT_EQ(w1 + w2 + d1 + d2 + d3, 15u);
    EXPECT_EQ(os_get_dfs_ep_lsn(nullptr, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    g_lsn_rc = -14100;
    lsn = 1;
    EXPECT_EQ(os_get_dfs_ep_lsn(nullptr, 2, &lsn, &seq, &w1, &w2, &d1, &d2, &d3), -14100);
    EXPECT_EQ(lsn, 1); // untouched on failure
    g_lsn_rc = 0;

    os_dfs_adjust_ep_lsn = adjust;
    os_file_get_dfs_ep_lsn(&lsn, &seq);
    EXPECT_EQ(lsn, 555);
    EXPECT_TRUE(logged("os_file_get_dfs_ep_lsn success. lsn[555] seq[6]"));

    os_dfs_file_write_log = write_log;
    // A log write that was carried out returns 1, as opposed to the 0 returned above when there
    // was no DFS connection.
    EXPECT_EQ(os_file_rlog_write("x", 1, 1, 2, nullptr), 1);
    g_log_rc = -14200;
    // A failed log write does not return to the caller but aborts the process.
    EXPECT_EXIT(
        {
            elogtest::no_core_dump();
            os_file_rlog_write("x", 1, 10, 20, nullptr);
        },
        testing::KilledBySignal(SIGABRT), "");
    // The message was written by the child that aborted and is looked for here in the parent, so
    // it must have left the process before the abort.
    EXPECT_TRUE(logged("os_dfs_rlog_write error! min_lsn: 10, max_lsn: 20, [CODE: -14200]"));
    g_log_rc = 0;
}

int32_t conn_check_rc = 0;
int32_t conn_check(void*, char*, int32_t*, uint32_t)
{
    return conn_check_rc;
}

TEST_F(FileTest, AsmConnectedAsksTheServer)
{
    // The answer is 1 only with a check function, a connection and a check that does not fail; the
    // steps below add these one at a time.
    EXPECT_EQ(os_asm_conn_connected(), 0);
    os_asm_conn_check = conn_check;
    EXPECT_EQ(os_asm_conn_connected(), 0);
    os_asm_conn_set(kConn);
    EXPECT_EQ(os_asm_conn_connected(), 1);
    conn_check_rc = -6010;
    EXPECT_EQ(os_asm_conn_connected(), 0);
    // The marker is no real connection and must not stay behind in the global state.
    os_asm_conn_set(nullptr);
}

} // namespace

}  // namespace rvi_t_storage_calls_test
