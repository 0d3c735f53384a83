// Connection helpers: the statement pool's tests, invalidation after a lost session, the batch row
// list, message buffer release, and the application and host names.
#include "msg_test_util.h"

#include "os/process.h"
#include "rvi_test_util.h"
#include "stmt/stmt_rebuild.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace rvi_t_conn_util_test { // own names: the test programs are unity builds

namespace {

// Holds one environment and one connection that is never logged in, so the helpers work on the
// connection's lists without server traffic.
class ConnUtil : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        rhcon h = nullptr;
        ASSERT_EQ(rvi_alloc_con(env_, &h), RVSQL_SUCCESS);
        con_ = static_cast<rvi_con*>(h);
    }
    void TearDown() override
    {
        // The connection goes first, because an environment refuses to be freed while a connection
        // is still listed on it. Statements a test leaves in the pool are released here too.
        EXPECT_EQ(rvi_free_con(con_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
    }
    // A released statement in the pool, as the statement release leaves it (no tag).
    rvi_stmt* pooled()
    {
        auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
        s->con = con_;
        s->valid = 1;
        // Linked through pool_lnk and not lnk, so the record is counted in stmt_pool and stays out
        // of stmt_lst.
        rvi_lst_add_last(&con_->stmt_pool, s, offsetof(rvi_stmt, pool_lnk));
        return s;
    }
    rhenv env_ = nullptr;
    rvi_con* con_ = nullptr;
};

TEST_F(ConnUtil, PoolIsFullAtFifteenOrWhenSwitchedOff)
{
    EXPECT_TRUE(rvi_stmt_pool_is_empty(con_));
    EXPECT_FALSE(rvi_stmt_pool_is_full(con_));
    // The pool is still empty here, so only the switch can make it report full. It must be on
    // again before the counting below.
    con_->stmt_pool_on = 0;
    EXPECT_TRUE(rvi_stmt_pool_is_full(con_)) << "switched off: every released statement is freed";
    con_->stmt_pool_on = 1;
    for (int i = 0; i < 14; ++i)
        pooled();
    EXPECT_FALSE(rvi_stmt_pool_is_empty(con_));
    EXPECT_FALSE(rvi_stmt_pool_is_full(con_)) << "14 held: one more fits";
    pooled();
    EXPECT_TRUE(rvi_stmt_pool_is_full(con_)) << "15 held";
}

TEST_F(ConnUtil, LostSessionInvalidatesStatementsAndEmptiesThePool)
{
    rvi_stmt* live[3];
    for (rvi_stmt*& s : live)
        s = msgtest::stmt_record(con_);
    pooled();
    pooled();
    rvi_unable_stmts(con_);
    // Reading the records after the call relies on their not being freed: only the valid flag is
    // cleared. The pooled ones are gone, so no pointer to them is kept.
    for (rvi_stmt* s : live)
        EXPECT_EQ(s->valid, 0);
    EXPECT_EQ(con_->stmt_lst.count, 3) << "live statements stay with their application";
    EXPECT_EQ(con_->stmt_pool.count, 0);
    EXPECT_EQ(con_->stmt_pool.head, nullptr);
    EXPECT_EQ(con_->stmt_pool.tail, nullptr);
    EXPECT_TRUE(rvi_stmt_pool_is_empty(con_));
}

TEST(ConnBatchRows, RowNumbersStayWithinTheSlotsGiven)
{
    rvi_batch_info b;
    // The fill pattern makes sure that the zeros and the null below come from the init call and
    // not from memory that happened to be clear.
    memset(&b, 0x5A, sizeof b);
    rvi_init_batch_info(&b);
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(b.total, 0);
    EXPECT_EQ(b.rows, nullptr);
    rvi_inc_batch_row_cnt(&b, 9);
    EXPECT_EQ(b.count, 0) << "no array: nothing stored";

    b.rows = static_cast<uint64_t*>(ri_malloc(&rvi_mem_mgmt, 3 * sizeof(uint64_t), __FILE__, __LINE__));
    ASSERT_NE(b.rows, nullptr);
    b.total = 3;
    // With total at 3, rows 10, 20 and 30 fill slots 0 to 2, and 40 is dropped without moving the
    // count.
    for (uint64_t r : {10u, 20u, 30u, 40u})
        rvi_inc_batch_row_cnt(&b, r);
    EXPECT_EQ(b.count, 3) << "the fourth row has no slot";
    EXPECT_EQ(b.rows[0], 10u);
    EXPECT_EQ(b.rows[2], 30u);
    rvi_reset_batch_row_cnt(&b.count);
    EXPECT_EQ(b.count, 0);
    rvi_reset_batch_info(&b); // frees the array (a leak shows under the sanitizer)
    EXPECT_EQ(b.rows, nullptr);
    EXPECT_EQ(b.total, 0);
}

TEST(ConnMsgbuf, FreeAllReleasesChunksAndHeapRecords)
{
    auto* heap = static_cast<msgbuf*>(ri_malloc(&rvi_mem_mgmt, sizeof(msgbuf), __FILE__, __LINE__));
    ASSERT_NE(heap, nullptr);
    msgbuf_init(heap, MSGBUF_KIND_HEAP);
    std::string big(100000, 'q'); // two extra chunks
    msgbuf_write(heap, big.data(), static_cast<uint32_t>(big.size()));
    // Proves that a chunk was chained; otherwise the release below would have nothing but the
    // record to free.
    ASSERT_NE(heap->first.next, nullptr);
    rvi_free_msgbuf_all(heap); // record and chunks: the sanitizer reports any leak

    // The unique_ptr owns this record, so a release that also freed the record itself would free
    // it twice at the end of the test.
    auto embedded = std::make_unique<msgbuf>();
    msgbuf_init(embedded.get(), MSGBUF_KIND_CON);
    msgbuf_write(embedded.get(), big.data(), static_cast<uint32_t>(big.size()));
    rvi_deinit_msgbuf(embedded.get());
    EXPECT_EQ(embedded->first.next, nullptr);
    // Writing again shows that the record is usable after the deinit, and gives the next call a
    // tail to drop.
    msgbuf_write(embedded.get(), big.data(), static_cast<uint32_t>(big.size()));
    rvi_free_msgbuf_all(embedded.get()); // the embedded record only loses its tail
    EXPECT_EQ(embedded->first.next, nullptr);
}

class AppName : public testing::Test {
  protected:
    void TearDown() override
    {
        // Undone before the directory is removed, so that no later test reads its name from this
        // path.
        rvi::conn::set_comm_path_for_test(nullptr);
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    void comm_file(const std::string& bytes)
    {
        dir_ = rvi_test::make_temp_dir("comm");
        path_ = dir_ + "/comm";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the reader is pointed at it.
        std::ofstream(path_, std::ios::binary) << bytes;
        rvi::conn::set_comm_path_for_test(path_.c_str());
    }
    std::string dir_, path_;
};

TEST_F(AppName, KernelNameWithoutLineEnds)
{
    struct Row {
        std::string bytes;
        uint32_t len;
        const char* want;
    };
    // The length excludes the terminator: 3 gives "myp" and a zero in a fourth byte. The row with
    // an embedded zero passes its size of 6, since a plain literal would stop at "ab".
    const Row rows[] = {
        {"myprog\n", 128, "myprog"}, {"myprog\r\n\r\n", 128, "myprog"},       {"myprog\n", 3, "myp"},
        {"myprog", 0, ""},           {std::string("ab\0cd\n", 6), 128, "ab"}, {"\n", 128, ""},
    };
    for (const Row& r : rows) {
        comm_file(r.bytes);
        char area[130];
        memset(area, 'x', sizeof area);
        EXPECT_EQ(rvi_get_app_name_org(area, r.len), 1);
        EXPECT_STREQ(area, r.want) << r.len;
    }
}

TEST_F(AppName, UnreadableNameIsEmpty)
{
    rvi::conn::set_comm_path_for_test("/nonexistent/rvi/comm");
    char area[16];
    memset(area, 'x', sizeof area);
    EXPECT_EQ(rvi_get_app_name_org(area, 15), 1);
    EXPECT_STREQ(area, "");
}

TEST_F(AppName, ProcessNameComesFirst)
{
    // A different name is planted in the file, so a match with the process name shows that the
    // file was not used.
    comm_file("not-this-one\n");
    char want[129] = {0};
    ASSERT_EQ(os_prcs_get_name_n(os_prcs_get_cur_id(), want, sizeof want, 0), 0);
    char area[129];
    EXPECT_EQ(rvi_get_app_name(area, 128), 1);
    EXPECT_STREQ(area, want);
    // Ties the test to the program's file name: renaming the test binary breaks this line and the
    // cut to "test" below.
    EXPECT_STREQ(area, "test_rvi");
    EXPECT_EQ(rvi_get_app_name(area, 4), 1);
    EXPECT_STREQ(area, "test");
}

TEST(HostName, SystemNameCutToTheArea)
{
    char sys[256] = {0};
    ASSERT_EQ(gethostname(sys, sizeof sys - 1), 0);
    char area[256];
    memset(area, 'x', sizeof area);
    EXPECT_EQ(rvi_get_host_name(area, sizeof area), 1);
    EXPECT_STREQ(area, sys);
    if (strlen(sys) >= 3) {
        memset(area, 'x', sizeof area);
        // Here the length includes the terminator, unlike the application name's: 3 leaves room
        // for two characters and the zero.
        rvi_get_host_name(area, 3);
        EXPECT_EQ(std::string(area, 3), std::string(sys, 2) + '\0') << "terminated inside its length";
        EXPECT_EQ(area[3], 'x') << "nothing written past it";
    }
}

} // namespace

}  // namespace rvi_t_conn_util_test
