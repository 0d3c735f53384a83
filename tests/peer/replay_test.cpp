// Replay mode: a result built once when the peer starts and answered to every execution of its text
// without SQLite, with the rows and the CPU time it spends counted.
#include "peer/peer_child.h"

#include "crypto/cyt_lib.h"

#include "peer_client.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace rvi_t_replay_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::Client;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::hex;
using peertest::Peer;
using peertest::rc_of;

// Run as a script when the peer starts. The recursive CTE counts i from 1 to 1000, and each column
// is computed from i, so a test can predict any row: row 1000 has the name "name-01000" and the
// amount 1250.
const char* k_setup =
    "create table r(id integer, name varchar(32), amount numeric(12,2), ts timestamp);"
    "insert into r with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) "
    "select i, printf('name-%05d', i), i * 1.25, "
    "printf('2024-05-06 07:08:%02d.5', i % 60) from n;";
// The tests send exactly this text to get the kept result. The order by fixes which row comes
// first and which last, and the checks on rows[0] and rows[999] rely on that.
const char* k_query = "select id, name, amount, ts from r order by id";

peer_options replay_options()
{
    peer_options o = peertest::base_options();
    o.replay_setup = k_setup;
    o.replay_sql = k_query;
    return o;
}

// Executes the text and fetches every row; the rows and the number of answers.
std::vector<peertest::Row> fetch_all(Client& c, int32_t s, const std::string& sql, int64_t* total)
{
    // In the answer to an execution, offset 22 holds the number of columns and offset 24 the total
    // rows of the result, which may be more than this answer carries.
    Bytes a = c.exec(s, sql);
    EXPECT_EQ(rc_of(a), 0) << peertest::error_text(a);
    *total = g64(a, 24);
    // The column descriptions start after the 64-byte header and differ in length, so the offset
    // of the first row is found by stepping over each of them.
    size_t off = 64;
    for (int i = 0; i < g16(a, 22); ++i)
        off += peertest::desc_len(a, off);
    std::vector<peertest::Row> rows = peertest::read_rows(a, off, a.size(), g16(a, 22));
    while ((int64_t)rows.size() < *total) {
        // Positions count from 0, so the number of rows already held is also the position of the
        // next one. With 300 rows held out of 1000, this asks for 700 from position 300, in an
        // answer of at most 8 KiB.
        Bytes f = c.call(peertest::fetch_req(s, (int64_t)rows.size(), *total - (int64_t)rows.size(), 8));
        // Offset 28 counts the rows of a fetch answer. An error or an empty answer adds no rows,
        // so without the break the loop would repeat the same request forever.
        if (rc_of(f) != 0 || g32(f, 28) == 0) {
            ADD_FAILURE() << "fetch at " << rows.size() << ": " << rc_of(f);
            break;
        }
        // A fetch answer has no column descriptions: its rows begin right after the header, and
        // the column count has to come from the first answer.
        std::vector<peertest::Row> more = peertest::read_rows(f, 64, f.size(), g16(a, 22));
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

// The counters move once an answer has gone out, a moment after the client has it: wait for them.
peer_stats stats_at_least(peer_server* srv, uint64_t rows)
{
    peer_stats st = peer_get_stats(srv);
    // At most 500 waits of 10 ms, about five seconds. On a timeout the last reading is returned as
    // it is, and the caller's own check then fails showing the real count.
    for (int i = 0; i < 500 && st.replay_rows < rows; ++i) {
        usleep(10000);
        st = peer_get_stats(srv);
    }
    return st;
}

TEST(PeerReplay, TheKeptResultIsAnsweredWithoutSqlite)
{
    Peer peer(replay_options());
    ASSERT_TRUE(peer.ok());
    Client c;
    ASSERT_TRUE(c.open(peer.port()));
    int32_t s = c.alloc_stmt();

    // Prepared without being executed, so the answer describes the columns and the row counter is
    // not expected to move before the execution below.
    Bytes p = c.call(peertest::prepare_req(s, k_query, false));
    ASSERT_EQ(rc_of(p), 0);
    EXPECT_EQ(g16(p, 20), 160u);
    EXPECT_EQ(g16(p, 24), 4u) << "the kept result's columns";
    // The query has no parameters, so the first description after the header is that of the first
    // column, and it begins with the type code.
    EXPECT_EQ(g32(p, 64), 7u) << "INTEGER first";

    int64_t total = 0;
    std::vector<peertest::Row> rows = fetch_all(c, s, k_query, &total);
    ASSERT_EQ(total, 1000);
    ASSERT_EQ(rows.size(), 1000u);
    // Row 1: 1, "name-00001", 1.25, 2024-05-06 07:08:01.5.
    EXPECT_EQ(rows[0].vals[0].text, peertest::le32(1));
    EXPECT_EQ(rows[0].vals[1].text, "name-00001");
    EXPECT_EQ(Bytes(rows[0].vals[2].text.begin(), rows[0].vals[2].text.end()), hex("C1 02 1A"));
    EXPECT_EQ(Bytes(rows[0].vals[3].text.begin(), rows[0].vals[3].text.end()),
              hex("E8 87 32 07 09 40 42 0F"));
    EXPECT_EQ(rows[999].vals[1].text, "name-01000");
    EXPECT_EQ(rows[999].rowno, 1000u);
    peer_stats st = stats_at_least(peer.srv(), 1000);
    EXPECT_EQ(st.replay_rows, 1000u);
    EXPECT_GT(st.replay_cpu_ns, 0u);

    // The table changes; the replayed result does not, while any other text asks SQLite.
    int32_t t = c.alloc_stmt();
    // Leaves 10 of the 1000 rows, so from here a result read from the table and the one kept since
    // the start differ in size.
    ASSERT_EQ(rc_of(c.exec(t, "delete from r where id > 10")), 0);
    rows = fetch_all(c, s, k_query, &total);
    EXPECT_EQ(total, 1000);
    EXPECT_EQ(rows.size(), 1000u);
    // One trailing space is enough to make it another text, which shows that the match is on the
    // exact characters.
    rows = fetch_all(c, t, std::string(k_query) + " ", &total);
    EXPECT_EQ(total, 10) << "another text runs in SQLite";
    // Two replays of 1000 rows make 2000. Had the 10 rows from SQLite been counted as well, the
    // figure would be 2010.
    st = stats_at_least(peer.srv(), 2000);
    EXPECT_EQ(st.replay_rows, 2000u) << "only the replayed rows are counted";

    Client d; // another session shares the same result
    ASSERT_TRUE(d.open(peer.port()));
    int32_t ds = d.alloc_stmt();
    rows = fetch_all(d, ds, k_query, &total);
    EXPECT_EQ(rows.size(), 1000u);
}

// Each case pairs a setup with a query that cannot become a kept result. The start itself has to
// fail, hand back no server and mention the replay in its error text. In the last case SQLite
// stores 'abc' in the integer column without complaint, so only turning the value into the
// column's type can refuse it.
TEST(PeerReplay, AReplayThatCannotBeBuiltStopsTheStart)
{
    struct Row {
        const char* setup;
        const char* sql;
        const char* why;
    } rows[] = {
        {"create table q(x)", "select y from q", "no such column"},
        {"create tabl q(x)", "select 1", "the setup fails"},
        {"create table q(x)", "insert into q values(1)", "not a query"},
        {"create table q(x)", "select x from q where x = ?", "a parameter"},
        {"create table q(i integer); insert into q values('abc')", "select i from q",
         "a value not of its type"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        peer_options o = peertest::base_options();
        o.replay_setup = r.setup;
        o.replay_sql = r.sql;
        peer_server* srv = nullptr;
        std::string err;
        EXPECT_NE(peer_start(o, &srv, &err), 0);
        EXPECT_EQ(srv, nullptr);
        EXPECT_NE(err.find("replay"), std::string::npos) << err;
    }
}

// Drives the peer as a separate program configured by its command line, and reads the replay
// summary from the output that stopping the child collects.
TEST(PeerReplay, TheProgramReportsItsCpuPerRow)
{
    ASSERT_EQ(cyt_sys_init(nullptr), 0);
    peer_child child;
    std::string err;
    ASSERT_EQ(
        peer_child_start({"--user", "SYSDBA:pass word 9", "--replay-setup", k_setup, "--replay", k_query},
                         10000, &child, &err),
        0)
        << err;
    {
        // The inner scope ends the client's life before the child is told to stop.
        Client c;
        ASSERT_TRUE(c.open(child.port));
        int64_t total = 0;
        EXPECT_EQ(fetch_all(c, c.alloc_stmt(), k_query, &total).size(), 1000u);
    }
    std::string out;
    EXPECT_EQ(peer_child_stop(&child, 5000, &out), 0);
    // The row count is exact and is compared in full. The CPU time differs from run to run, so
    // only the words around it are looked for.
    EXPECT_NE(out.find("rvi_peer replay: 1000 rows sent, "), std::string::npos) << out;
    EXPECT_NE(out.find(" ns CPU per row"), std::string::npos) << out;
    cyt_sys_destroy(nullptr);
}

} // namespace

}  // namespace rvi_t_replay_test
