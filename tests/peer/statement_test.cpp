// Statements against a peer on loopback: allocation, execution at once and preparation alone, a
// result of 10,000 rows fetched across several answers, transactions, and SQLite's refusals.
#include "peer_client.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rvi_t_statement_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::Client;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::Peer;
using peertest::rc_of;

using peertest::after_descs;

using PeerStatements = peertest::SessionTest;

// Runs one statement of each kind on the same handle. Offset 20 of the answer tells the kind: 128
// for DDL, 157 insert, 158 delete, 159 update and 160 a query. Offset 24 holds the affected rows
// of a write, but the total rows of a query.
TEST_F(PeerStatements, ExecuteAtOnceAnswersByStatementKind)
{
    Bytes a = c_.exec(s_, "create table t(id integer primary key, name varchar(20))");
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 20), 128u) << "DDL";
    EXPECT_EQ(g32(a, 0), (uint32_t)s_) << "statement id echoed";
    EXPECT_EQ(peertest::cmd_of(a), 5u);

    a = c_.exec(s_, "insert into t values(41, 'ab')");
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 20), 157u);
    EXPECT_EQ(g64(a, 24), 1) << "affected rows";
    ASSERT_EQ(a.size(), 64u + 12) << "the ROWID of the inserted row follows the (empty) message text";
    // An integer primary key is SQLite's own rowid, so the row inserted with id 41 has rowid 41,
    // which is hex 29 in the last byte.
    EXPECT_EQ(Bytes(a.begin() + 64, a.end()), peertest::hex("000000000000 000000000029"));
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into t values(42, NULL)")), 0);

    // Both rows match, 41 and 42, and the NULL name of row 42 is overwritten too. That is why the
    // query further down finds "zz" after row 41 is deleted.
    a = c_.exec(s_, "update t set name = 'zz'");
    EXPECT_EQ(g16(a, 20), 159u);
    EXPECT_EQ(g64(a, 24), 2);
    a = c_.exec(s_, "delete from t where id = 41");
    EXPECT_EQ(g16(a, 20), 158u);
    EXPECT_EQ(g64(a, 24), 1);
    EXPECT_EQ(a.size(), 64u) << "no ROWID after a delete";

    a = c_.exec(s_, "select id, name from t");
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 20), 160u);
    EXPECT_EQ(g16(a, 22), 2u);
    EXPECT_EQ(g64(a, 24), 1) << "total rows";
    EXPECT_EQ(g32(a, 35), 1u) << "rows in this answer";
    EXPECT_EQ(a[43], 0) << "row records";
    std::vector<std::string> names;
    // Collects the column names while stepping over the two descriptions, and returns the offset
    // at which the rows start.
    size_t off = after_descs(a, 2, &names);
    EXPECT_EQ(names, (std::vector<std::string>{"id", "name"}));
    std::vector<peertest::Row> rows = peertest::read_rows(a, off, a.size(), 2);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rowno, 42u) << "the ROWID carries the rowid, which id names";
    EXPECT_EQ(rows[0].vals[0].text, peertest::le32(42)) << "INTEGER in 4 bytes";
    EXPECT_EQ(rows[0].vals[1].text, "zz");
}

// The last argument of the request is false, so the statement is only prepared. The answer lists
// the descriptions of the parameters first and those of the columns after them, and one running
// offset walks through both.
TEST_F(PeerStatements, PrepareAloneDescribesParametersAndColumns)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t(a, b)")), 0);
    Bytes a =
        c_.call(peertest::prepare_req(s_, "select a, b, a + b as s from t where a > ? and b < ?", false));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 20), 160u);
    // In this answer offset 22 counts parameters and offset 24 columns, while in the answer to an
    // execution offset 22 counts columns.
    EXPECT_EQ(g16(a, 22), 2u) << "parameters";
    EXPECT_EQ(g16(a, 24), 3u) << "columns";
    size_t off = 64;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(g32(a, off), 2u) << "VARCHAR";
        EXPECT_EQ(g16(a, off + 22), 0u) << "input";
        off += peertest::desc_len(a, off);
    }
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(peertest::desc_name(a, off));
        off += peertest::desc_len(a, off);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "s"}));
    // The descriptions end exactly where the answer ends: no rows follow, because nothing was
    // executed.
    EXPECT_EQ(off, a.size());

    // Direct execution carries only the text and no values, so a statement with a parameter is
    // refused instead of running with the parameter unset.
    Bytes e = c_.exec(s_, "select * from t where a = ?");
    EXPECT_EQ(rc_of(e), -6807) << "parameters need an execute request";
}

// Reads one large result through answers of limited size, then checks that no row was lost,
// repeated or moved where one answer ends and the next begins.
TEST_F(PeerStatements, TenThousandRowsArriveOverSeveralFetches)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table big(id integer primary key, name text)")), 0);
    Bytes a = c_.exec(s_, "insert into big with recursive n(i) as (select 1 union all select i + 1 from n "
                          "where i < 10000) select i, 'name-' || i from n");
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    ASSERT_EQ(g64(a, 24), 10000);

    a = c_.exec(s_, "select id, name from big order by id");
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    ASSERT_EQ(g64(a, 24), 10000);
    uint32_t first_rows = g32(a, 35);
    EXPECT_GT(first_rows, 0u);
    EXPECT_LT(first_rows, 10000u) << "the first answer is cut by the 64 KiB default";
    std::vector<peertest::Row> all = peertest::read_rows(a, after_descs(a, 2), a.size(), 2);
    ASSERT_EQ(all.size(), first_rows);
    int answers = 1;
    // The bound of 200 answers keeps a peer that sends empty answers from holding the test
    // forever; the size check after the loop then reports the shortfall.
    while (all.size() < 10000 && answers < 200) {
        // The position is the number of rows already received, counted from 0, and the last
        // argument limits the answer to 16 KiB.
        Bytes f = c_.call(peertest::fetch_req(s_, (int64_t)all.size(), 10000 - (int64_t)all.size(), 16));
        ASSERT_EQ(rc_of(f), 0);
        ASSERT_EQ(peertest::cmd_of(f), 7u);
        EXPECT_EQ(g64(f, 20), 10000) << "every answer carries the total";
        // The limit applies to the row data, so the 64-byte header is taken off before comparing
        // with 16,384 bytes.
        EXPECT_LE(f.size() - 64, 16u * 1024) << "cut by the 16 KiB asked for";
        std::vector<peertest::Row> got = peertest::read_rows(f, 64, f.size(), 2);
        ASSERT_EQ(got.size(), g32(f, 28));
        all.insert(all.end(), got.begin(), got.end());
        ++answers;
    }
    EXPECT_GE(answers, 5);
    ASSERT_EQ(all.size(), 10000u);
    for (size_t i = 0; i < all.size(); ++i) {
        // Index 0 must hold rowid 1, id 1 and "name-1", and so on up to 10000; the rowid equals id
        // because id is the integer primary key.
        ASSERT_EQ(all[i].rowno, i + 1);
        ASSERT_EQ(all[i].vals[0].text, peertest::le32((int32_t)i + 1));
        ASSERT_EQ(all[i].vals[1].text, "name-" + std::to_string(i + 1));
    }
    // Valid positions run from 0 to 9999, so 10000 is the first one past the end. INT64_MAX is the
    // extreme case, where adding even one row to the position would overflow.
    for (int64_t at : {(int64_t)10000, (int64_t)10001, INT64_MAX}) {
        Bytes end = c_.call(peertest::fetch_req(s_, at, 1));
        EXPECT_EQ(rc_of(end), -7036) << at;
        EXPECT_EQ(g64(end, 20), 10000) << "the end tells the total";
    }
    // Fetching again from the start is allowed: the result is kept until closed.
    Bytes again = c_.call(peertest::fetch_req(s_, 9998, 5));
    // Only positions 9998 and 9999 are left, so a request for 5 rows gets 2.
    EXPECT_EQ(g32(again, 28), 2u);
}

TEST_F(PeerStatements, MaxRowsLimitsTheResult)
{
    // The recursion has no end condition, so the peer has to stop stepping at the maximum of 7
    // rows; collecting the whole result first and cutting it afterwards would never finish.
    Bytes a = c_.call(peertest::prepare_req(
        s_, "with recursive n(i) as (select 1 union all select i + 1 from n) select i from n", true, true,
        7));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g64(a, 24), 7) << "an endless query stops at the maximum rows";
}

// Follows a statement through its states. Command 17 closes the result but keeps the statement,
// and command 4 frees the statement itself. A fetch with no open result gives -6804, and any use
// of an id that is not allocated gives -6803.
TEST_F(PeerStatements, CloseFreeAndUnknownStatements)
{
    Bytes a = c_.exec(s_, "select 1 union all select 2");
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(s_, 1, 1))), 0);
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(17, s_))), 0);
    EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(s_, 1, 1))), -6804) << "closed";
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(4, s_))), 0);
    EXPECT_EQ(rc_of(c_.exec(s_, "select 1")), -6803) << "freed";
    // Freeing twice is refused like any unknown id, and 999, which was never handed out, is
    // treated the same way.
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(4, s_))), -6803);
    EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(999, 0, 1))), -6803);
    int32_t t = c_.alloc_stmt();
    EXPECT_GT(t, s_) << "ids are not reused";
    EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(t, 0, 1))), -6804) << "nothing executed yet";
    // A result has to be open for the next two checks. Without one the fetch would answer -6804,
    // as it just did, and the bad arguments would not be what is tested.
    ASSERT_EQ(rc_of(c_.exec(t, "select 1")), 0);
    EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(t, -1, 1))), -6801) << "negative position";
    EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(t, 0, 0))), -6801) << "no rows wanted";
}

// Errors found while preparing, such as bad syntax or a missing table, give -2007, and a broken
// uniqueness rule gives -6602. Only part of each message is compared, so the test does not depend
// on SQLite's full wording. The last case holds nothing but a comment, from which SQLite makes no
// statement at all.
TEST_F(PeerStatements, SqliteRefusalsBecomeServerErrors)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table u(k primary key)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into u values(1)")), 0);
    struct Row {
        std::string sql;
        int32_t code;
        const char* text_part;
    } rows[] = {
        {"selec 1", -2007, "syntax error"},
        {"insert into u values(1)", -6602, "UNIQUE"},
        {"select * from missing", -2007, "no such table"},
        {"select 1; selec 2", -2007, "statement 2 of the script: near \"selec\": syntax error"},
        {"   -- nothing", -2007, "No statement"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sql);
        Bytes a = c_.exec(s_, r.sql);
        EXPECT_EQ(rc_of(a), r.code);
        EXPECT_NE(peertest::error_text(a).find(r.text_part), std::string::npos) << peertest::error_text(a);
    }
    EXPECT_EQ(rc_of(c_.exec(s_, "select 1;  ")), 0) << "a trailing semicolon is no second statement";
}

// Each of these statements would let SQL open, write or load a file, or choose where SQLite puts
// its temporary files. Each must fail, and the named file must not exist afterwards.
TEST_F(PeerStatements, SqlNeverReachesAFile)
{
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/rvi_peer_sql_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string f = std::string(dir) + "/x.db";
    for (std::string sql :
         {"attach '" + f + "' as x", "vacuum into '" + f + "'",
          "pragma temp_store_directory = '" + std::string(dir) + "'", "select load_extension('" + f + "')"}) {
        SCOPED_TRACE(sql);
        EXPECT_LT(rc_of(c_.exec(s_, sql)), 0);
    }
    struct stat st;
    // Checks the file system as well as the error codes, since a statement could report an error
    // after it had already created the file.
    EXPECT_NE(stat(f.c_str(), &st), 0);
    rmdir(dir);
}

// An unknown command is answered with an error under its own number, and the connection stays
// usable: the query that follows succeeds on the same statement.
TEST_F(PeerStatements, UnknownCommandKeepsTheSession)
{
    Bytes a = c_.call(peertest::simple_req(250, s_)); // a command the peer does not answer
    EXPECT_EQ(rc_of(a), -6802);
    EXPECT_EQ(peertest::cmd_of(a), 250u) << "command echoed";
    EXPECT_EQ(rc_of(c_.exec(s_, "select 1")), 0);
}

// Transactions need a second session that reads while the first writes: a file database in WAL
// mode lets it.
class PeerTransactions : public PeerStatements {
  protected:
    // Places the database in a fresh directory for each test. The path is kept in dir_ because
    // TearDown needs it again to remove the files.
    peer_options options() override
    {
        peer_options o = peertest::base_options();
        snprintf(dir_, sizeof dir_, "/tmp/rvi_peer_trx_XXXXXX");
        if (mkdtemp(dir_) != nullptr)
            o.db = std::string(dir_) + "/t.db";
        return o;
    }
    void TearDown() override
    {
        // The session ends first and the peer after it, so the database is no longer in use when
        // its files are removed.
        c_.disconnect();
        peer_.reset();
        // WAL mode keeps its log and shared memory in two files beside the database. rmdir only
        // removes an empty directory, so all three have to go; unlink simply fails for one that is
        // not there.
        for (const char* sfx : {"/t.db", "/t.db-wal", "/t.db-shm"})
            unlink((std::string(dir_) + sfx).c_str());
        rmdir(dir_);
    }
    // Counts the rows of t as the given session sees them. A writer sees its own uncommitted rows,
    // another session only committed ones, so the choice of client decides what a test proves.
    int64_t count(Client& c, int32_t s)
    {
        Bytes a = c.exec(s, "select count(*) from t");
        EXPECT_EQ(rc_of(a), 0) << peertest::error_text(a);
        // The count arrives as text, not as a 4-byte integer like the INTEGER columns, hence the
        // conversion.
        return std::stoll(peertest::read_rows(a, after_descs(a, 1), a.size(), 1)[0].vals[0].text);
    }
    char dir_[64] = {};
};

TEST_F(PeerTransactions, AutocommitOffHoldsWorkUntilCommitOrRollback)
{
    // Runs with autocommit, so the table is already there for the second session.
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t(x)")), 0);
    Client b;
    ASSERT_TRUE(b.open(peer_->port()));
    int32_t bs = b.alloc_stmt();

    // The false turns autocommit off for this execution. Offset 60 of the answer then reports
    // whether a transaction is open.
    Bytes a = c_.exec(s_, "insert into t values(1)", false);
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(g32(a, 60), 1u) << "a transaction is open";
    EXPECT_EQ(count(b, bs), 0) << "not committed";
    // Command 9 rolls back and command 8 commits.
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(9))), 0);
    // Asked on the session that wrote the row, which would still see it if the transaction were
    // merely pending.
    EXPECT_EQ(count(c_, s_), 0) << "rolled back";

    a = c_.exec(s_, "insert into t values(2)", false);
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(8))), 0);
    EXPECT_EQ(count(b, bs), 1) << "committed";

    a = c_.exec(s_, "insert into t values(3)", true);
    EXPECT_EQ(g32(a, 60), 0u) << "autocommit leaves no transaction open";
    // Rows 2 and 3: the first was committed by command 8 above and the second by autocommit.
    EXPECT_EQ(count(b, bs), 2);
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(8))), 0) << "commit with nothing open";
}

TEST_F(PeerTransactions, RollbackClosesOpenResultsAndDisconnectUndoesWork)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t(x)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into t values(1), (2), (3)")), 0);
    // With autocommit off the query's result belongs to an open transaction, so the rollback below
    // has something to end.
    ASSERT_EQ(rc_of(c_.exec(s_, "select x from t", false)), 0);
    EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(s_, 1, 1))), 0);
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(9))), 0);
    EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(s_, 1, 1))), -6804) << "the result went with the rollback";

    Client b;
    ASSERT_TRUE(b.open(peer_->port()));
    int32_t bs = b.alloc_stmt();
    // Left uncommitted on purpose, so that the disconnect happens in the middle of a transaction.
    // All three rows must survive it.
    ASSERT_EQ(rc_of(c_.exec(s_, "delete from t", false)), 0);
    c_.disconnect();
    // The peer rolls back what a vanished session left open; wait for it, with a deadline.
    int64_t n = 0;
    for (int i = 0; i < 200 && (n = count(b, bs)) != 3; ++i)
        usleep(10000);
    EXPECT_EQ(n, 3);
}

// The steps of the connection are made one by one here, because the read-only flag has to be set
// in the login fields before the login is sent. Reading still works in such a session.
TEST_F(PeerStatements, ReadOnlyLoginCannotWrite)
{
    Client r;
    ASSERT_TRUE(r.connect_tcp(peer_->port()));
    ASSERT_EQ(peertest::cmd_of(r.startup()), 228u);
    peertest::LoginFields lf;
    lf.read_only = 1;
    ASSERT_EQ(rc_of(r.login("reader", "r-secret", lf)), 0);
    int32_t s = r.alloc_stmt();
    EXPECT_LT(rc_of(r.exec(s, "create table w(x)")), 0);
    EXPECT_EQ(rc_of(r.exec(s, "select 1")), 0);
}

} // namespace

namespace {

TEST(PeerLimits, TimeLimitAndResultSizeEndAStatement)
{
    // One peer per limit: under a loaded machine the size-limited query must not
    // meet the time limit first.
    {
        peer_options o = peertest::base_options();
        o.stmt_timeout_ms = 200;
        Peer peer(o);
        ASSERT_TRUE(peer.ok());
        Client c;
        ASSERT_TRUE(c.open(peer.port()));
        int32_t s = c.alloc_stmt();
        // The recursion never ends and count(*) yields no row before it does, so neither a row
        // limit nor the result size can stop this query, only the 200 ms limit.
        Bytes a =
            c.exec(s, "with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n");
        EXPECT_EQ(rc_of(a), -6404) << peertest::error_text(a);
        EXPECT_EQ(rc_of(c.exec(s, "select 1")), 0) << "the session goes on";
    }
    {
        peer_options o = peertest::base_options();
        o.max_result_bytes = 100000;
        Peer peer(o);
        ASSERT_TRUE(peer.ok());
        Client c;
        ASSERT_TRUE(c.open(peer.port()));
        int32_t s = c.alloc_stmt();
        // The query would produce 10,000 values of 40 characters, 400,000 bytes of text against a
        // limit of 100,000, so it is cut off well before its end.
        Bytes a = c.exec(s, "with recursive n(i) as (select 1 union all select i + 1 from n where i < 10000) "
                            "select printf('%040d', i) from n");
        EXPECT_EQ(rc_of(a), -6405) << peertest::error_text(a);
        EXPECT_EQ(rc_of(c.call(peertest::fetch_req(s, 0, 1))), -6804) << "no partial result is kept";
        EXPECT_EQ(rc_of(c.exec(s, "select 1")), 0) << "the session goes on";
    }
}

} // namespace

}  // namespace rvi_t_statement_test
