// Statement requests and the prepare answer against the protocol peer on loopback: a prepared
// INSERT is described with its parameters, its parameter rows (with a NULL and a failed row
// skipped) are executed and read back, a query's columns are described, a batch cut into parts
// lands whole, and a cursor name is accepted.

#include "rvi/msg_test_util.h"
#include "rvi/rvi_sync_tsk.h"
#include "stmt/rvi_req_stmt.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt_req_util.h"

#include <string>

namespace rvi_t_stmt_peer_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::Peer;

// A statement made the way the handle calls make it, allocated on the server.
rvi_stmt* server_stmt(rvi_con* con)
{
    auto* s = static_cast<rvi_stmt*>(rvi_hndl_rec_alloc(RVSQL_HANDLE_STMT, sizeof(rvi_stmt)));
    if (s == nullptr || rvi_init_stmt(con, s) != RVI_WARN_SUCCESS)
        return nullptr;
    os_mutex2_enter(&con->list_mutex);
    rvi_lst_add_last(&con->stmt_lst, s, offsetof(rvi_stmt, lnk));
    os_mutex2_exit(&con->list_mutex);
    if (msgtest::alloc_id(con, s) < 0)
        return nullptr;
    return s;
}

// Prepares sql without executing it and reads the answer into the descriptors.
int32_t prepare(rvi_con* con, rvi_stmt* s, const char* sql)
{
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    int32_t rc = rvi_req_prepare(s, b, sql, 0);
    if (rc == 0)
        rc = rvi_msg(con, b);
    if (rc >= 0)
        rc = rvi_resp_prepare(s, b);
    rvi_release_con_msgbuf(con, b);
    return rc;
}

// The execute request from the bound parameters through the exchange: the answer's return code
// and affected rows, or the builder's result when nothing was sent.
int32_t execute(rvi_con* con, rvi_stmt* s, int64_t* affected, int32_t* built = nullptr)
{
    msgbuf* b = rvi_alloc_con_msgbuf(con);
    int32_t r = rvi_req_exec(s, b, 0);
    if (built != nullptr)
        *built = r;
    int32_t rc = -100;
    if (r >= 0 && r != RVSQL_NEED_DATA && rvi_req_exec_final(s, b) == 0 && rvi_msg(con, b) >= 0) {
        Bytes a(b->recv, b->recv + b->recv_len);
        rc = peertest::rc_of(a);
        *affected = peertest::g64(a, 24);
    }
    rvi_release_con_msgbuf(con, b);
    return rc;
}

void declare_in(rvi_stmt* s, int32_t k, int16_t sql, uint64_t size)
{
    auto* r = static_cast<ipd_rec*>(rvi_desc_find_rec(&s->ipd, k));
    ASSERT_NE(r, nullptr);
    r->bind_dir = RVI_PARAM_INPUT;
    r->svr_types = 0;
    r->type.type = sql;
    r->type.concise = sql;
    r->type.length = size;
}

class StmtPeer : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer_.ok());
        con_ = cons_.connect({peer_.port()});
        ASSERT_NE(con_, nullptr);
        con_->proto_level = 9;
        s_ = server_stmt(con_);
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(msgtest::exec(con_, s_, "CREATE TABLE t(id INTEGER, name VARCHAR(20))"), RVI_WARN_SUCCESS);
    }
    // The rows of t as "id:name" texts in id order.
    std::string contents()
    {
        rvi_stmt* q = server_stmt(con_);
        Bytes a;
        EXPECT_EQ(msgtest::exec(con_, q,
                                "SELECT group_concat(id || ':' || coalesce(name, '-'), ',') FROM "
                                "(SELECT * FROM t ORDER BY id)",
                                true, &a),
                  RVI_WARN_SUCCESS);
        return msgtest::first_value(a);
    }
    Peer peer_{peertest::base_options()};
    msgtest::HandCons cons_;
    rvi_con* con_ = nullptr;
    rvi_stmt* s_ = nullptr;
};

TEST_F(StmtPeer, PreparedInsertIsDescribedAndItsRowsLand)
{
    ASSERT_EQ(prepare(con_, s_, "INSERT INTO t VALUES(?, ?)"), 0);
    ASSERT_EQ(rvi_get_param_count(&s_->ipd), 2);
    EXPECT_EQ(stmt_is_prepared(s_), 1);
    declare_in(s_, 1, 7, 4);
    declare_in(s_, 2, 2, 20);
    int32_t ids[3] = {1, 2, 3};
    char names[3][8] = {"ann", "bob", "cy"};
    int64_t id_ind[3] = {0, -5, 0}; // row 2 is refused before it is sent
    int64_t name_ind[3] = {3, 3, RVSQL_NULL_DATA};
    stmtreq::bind(s_, 1, RVSQL_C_SLONG, ids, 4, id_ind);
    stmtreq::bind(s_, 2, RVSQL_C_CHAR, names, 8, name_ind);
    s_->apd.array_size = 3;
    s_->exec_opt_byte = 1;
    int64_t affected = 0;
    int32_t built = 0;
    ASSERT_EQ(execute(con_, s_, &affected, &built), 0);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(affected, 2);
    EXPECT_EQ(contents(), "1:ann,3:-");
}

TEST_F(StmtPeer, QueryColumnsAreDescribed)
{
    ASSERT_EQ(prepare(con_, s_, "SELECT id, name FROM t WHERE id > 0"), 0);
    ASSERT_EQ(s_->ird.count, 2);
    auto* c1 = static_cast<ird_rec*>(rvi_desc_find_rec(&s_->ird, 1));
    auto* c2 = static_cast<ird_rec*>(rvi_desc_find_rec(&s_->ird, 2));
    EXPECT_STRCASEEQ(c1->id.name, "id");
    EXPECT_STRCASEEQ(c2->id.name, "name");
    EXPECT_EQ(c2->id.dtype.type, DT_VARCHAR);
    EXPECT_EQ(rvi_get_param_count(&s_->ipd), 0);

    // The server rejects what it cannot prepare, and the statement is not marked prepared.
    rvi_stmt* bad = server_stmt(con_);
    EXPECT_EQ(prepare(con_, bad, "SELEKT nothing"), -1);
    ASSERT_NE(rvi_get_diag_nth_rec(&bad->diag, 1), nullptr);
    EXPECT_LT(rvi_get_diag_nth_rec(&bad->diag, 1)->code, 0);
    EXPECT_EQ(stmt_is_prepared(bad), 0);
}

// The cut parts go through the exchange; their answers are checked here.
int32_t g_part_rc = 0;
int g_part_count = 0;
int32_t send_part(rvi_stmt* s, msgbuf* b)
{
    int32_t rc = rvi_msg(s->con, b);
    if (rc < 0)
        return -1;
    ++g_part_count;
    g_part_rc = peertest::rc_of(Bytes(b->recv, b->recv + b->recv_len));
    return g_part_rc == 0 ? 0 : -1;
}

TEST_F(StmtPeer, BatchCutIntoPartsLandsWhole)
{
    ASSERT_EQ(prepare(con_, s_, "INSERT INTO t VALUES(?, ?)"), 0);
    declare_in(s_, 1, 7, 4);
    declare_in(s_, 2, 2, 20);
    constexpr int kRows = 50;
    int32_t ids[kRows];
    char names[kRows][4];
    int64_t ind[kRows], name_ind[kRows];
    for (int i = 0; i < kRows; ++i) {
        ids[i] = i;
        names[i][0] = static_cast<char>('a' + i % 26);
        ind[i] = 0;
        name_ind[i] = 1;
    }
    stmtreq::bind(s_, 1, RVSQL_C_SLONG, ids, 4, ind);
    stmtreq::bind(s_, 2, RVSQL_C_CHAR, names, 4, name_ind);
    s_->apd.array_size = kRows;
    g_part_count = 0;
    rvi::req_stmt_detail::set_cut_len(200);
    rvi::req_stmt_detail::set_part_sender(send_part);
    int64_t affected = 0;
    int32_t rc = execute(con_, s_, &affected);
    rvi::req_stmt_detail::set_cut_len(0);
    rvi::req_stmt_detail::set_part_sender(nullptr);
    ASSERT_EQ(rc, 0);
    // Head and two descriptions take 90 bytes, a row 9: a part is cut after 13 rows.
    EXPECT_EQ(g_part_count, 3);
    EXPECT_GT(affected, 0);
    rvi_stmt* q = server_stmt(con_);
    Bytes a;
    ASSERT_EQ(msgtest::exec(con_, q, "SELECT count(*) || '/' || sum(id) FROM t", true, &a), RVI_WARN_SUCCESS);
    EXPECT_EQ(msgtest::first_value(a), "50/1225");
}

// More parameters than the request keeps its per-parameter plans for on the stack (32): the
// plans of all 40 come from the heap, and every row of the array lands with its own values
// (a NULL in parameter 36 of the second row).
TEST_F(StmtPeer, AnArrayOfManyParametersLands)
{
    constexpr int kParams = 40;
    constexpr int kRows = 3;
    std::string cols, marks;
    for (int i = 1; i <= kParams; ++i) {
        cols += (i > 1 ? ", c" : "c") + std::to_string(i) + " INTEGER";
        marks += i > 1 ? ", ?" : "?";
    }
    rvi_stmt* d = server_stmt(con_);
    Bytes a;
    ASSERT_EQ(msgtest::exec(con_, d, ("CREATE TABLE w(" + cols + ")").c_str(), false, &a), RVI_WARN_SUCCESS);
    ASSERT_EQ(prepare(con_, s_, ("INSERT INTO w VALUES(" + marks + ")").c_str()), 0);
    int32_t v[kParams][kRows];
    int64_t ind[kParams][kRows];
    for (int k = 0; k < kParams; ++k) {
        declare_in(s_, k + 1, 7, 4);
        for (int r = 0; r < kRows; ++r) {
            v[k][r] = (r + 1) * 100 + k;
            ind[k][r] = 4;
        }
        stmtreq::bind(s_, k + 1, RVSQL_C_SLONG, v[k], 4, ind[k]);
    }
    ind[35][1] = RVSQL_NULL_DATA;
    s_->apd.array_size = kRows;
    int64_t affected = 0;
    ASSERT_EQ(execute(con_, s_, &affected), 0);
    EXPECT_EQ(affected, kRows);
    rvi_stmt* q = server_stmt(con_);
    ASSERT_EQ(msgtest::exec(con_, q,
                            "SELECT count(*) || '/' || sum(c1) || '/' || sum(c33) || '/' || count(c36) || '/' || "
                            "sum(c40) FROM w",
                            true, &a),
              RVI_WARN_SUCCESS);
    EXPECT_EQ(msgtest::first_value(a), "3/600/696/2/717");
}

TEST_F(StmtPeer, CursorNameIsAccepted)
{
    msgbuf* b = rvi_alloc_con_msgbuf(con_);
    ASSERT_EQ(rvi_req_set_cur_name(b, s_, "MYCUR", -1, 1), 0);
    ASSERT_GE(rvi_msg(con_, b), 0);
    // The peer checks the name, its NUL and the flag, and answers a name it took with 70000.
    EXPECT_EQ(peertest::rc_of(Bytes(b->recv, b->recv + b->recv_len)), 70000);
    rvi_release_con_msgbuf(con_, b);
}

} // namespace

namespace {

// The statement's SQL text, as the prepare call would keep it.
void set_sql(rvi_stmt* s, const char* sql)
{
    snprintf(s->sql_inline, sizeof s->sql_inline, "%s", sql);
    s->sql = s->sql_inline;
}

TEST_F(StmtPeer, SessionStatementReplayRunsOnTheOtherServerOrIsQueued)
{
    // Answered by the standby (1): replayed on the primary, which runs it.
    set_sql(s_, "INSERT INTO t VALUES(7, 'r')");
    ASSERT_EQ(rvi_syn_rw_sql(s_, 1, con_->login_seq, 0), 0);
    EXPECT_EQ(contents(), "7:r");
    EXPECT_EQ(con_->sync_tsk_lst.count, 0);

    // Refused there: queued for later with the primary as its target, unless asked not to.
    set_sql(s_, "INSERT INTO nowhere VALUES(1)");
    ASSERT_EQ(rvi_syn_rw_sql(s_, 1, con_->login_seq, 1), 0);
    EXPECT_EQ(con_->sync_tsk_lst.count, 0);
    ASSERT_EQ(rvi_syn_rw_sql(s_, 1, con_->login_seq, 0), 0);
    ASSERT_EQ(con_->sync_tsk_lst.count, 1);
    auto* t = static_cast<rvi_sync_tsk*>(con_->sync_tsk_lst.head);
    EXPECT_EQ(rvi_sync_tsk_target(t), 0);
    EXPECT_STREQ(rvi_sync_tsk_sql(t), "INSERT INTO nowhere VALUES(1)");
    rvi_destroy_all_sync_tsk(con_);

    // Answered by the primary: the standby is asked, and without one the exchange fails.
    EXPECT_EQ(rvi_syn_rw_sql(s_, 0, con_->login_seq, 0), -1);
    ASSERT_NE(rvi_get_diag_nth_rec(&s_->diag, 1), nullptr);
    EXPECT_LT(rvi_get_diag_nth_rec(&s_->diag, 1)->code, 0);
}

} // namespace

}  // namespace rvi_t_stmt_peer_test
