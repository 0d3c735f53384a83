// Updatable results against a peer on loopback: rows named by their SQLite rowid (byte 34 set), the
// statements a client generates for bulk operations (by ROWID, 12 bytes at level 9, BIGINT at level
// 8) and positioned statements on a cursor's current row.
#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_updatable_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::hex;
using peertest::hexs;
using peertest::Param;
using peertest::rc_of;
using peertest::Session;

peer_options updatable(uint16_t level = 9)
{
    peer_options o = peertest::base_options();
    o.updatable = true;
    o.level = level;
    return o;
}

// The 12-byte ROWID of a row number: node 0, partition 0, the number in 6 bytes, big-endian.
peertest::Cell rowid_cell(uint64_t row)
{
    Bytes b(12, 0);
    for (int i = 0; i < 6; ++i)
        b[6 + i] = (uint8_t)(row >> (8 * (5 - i)));
    return peertest::Cell{12, b};
}

void fill(Session& x)
{
    x.exec("create table t(a integer, b varchar(10))");
    x.exec("insert into t values(10, 'x'), (20, 'y'), (30, 'z')");
    x.exec("delete from t where a = 10");    // rowids 2 and 3 remain
    x.exec("insert into t values(40, 'w')"); // rowid 4
}

TEST(PeerUpdatable, RowsOfAQueryOfOneTableCarryTheirRowidAndTheByteSaysUpdatable)
{
    Session x;
    ASSERT_TRUE(x.open(updatable()));
    fill(x);
    Bytes a = x.exec("select b, a from t order by a desc");
    EXPECT_EQ(a[34], 1) << "updatable";
    std::vector<peertest::Row> rows = peertest::read_rows(a, peertest::after_descs(a, 2), a.size(), 2);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].rowno, 4u);
    EXPECT_EQ(rows[1].rowno, 3u);
    EXPECT_EQ(rows[2].rowno, 2u);
    size_t d = 64;
    EXPECT_EQ(peertest::desc_name(a, d), "b");
    EXPECT_EQ(g16(a, d + 28), 1u) << "the table name";
    EXPECT_EQ(g16(a, d + 30), 4u) << "and the schema name, main";
    a = x.exec("select count(*) from t");
    EXPECT_EQ(a[34], 0) << "no row of a table: read only";

    Session plain;
    ASSERT_TRUE(plain.open(peertest::base_options()));
    fill(plain);
    a = plain.exec("select b, a from t order by a desc");
    EXPECT_EQ(a[34], 0) << "without --updatable the rows are numbered by place";
    a = plain.exec("select rowid, b from t order by a desc");
    EXPECT_EQ(a[34], 0) << "and even rows that show their rowid are read only";
}

TEST(PeerUpdatable, GeneratedStatementsByRowidChangeExactlyThatRow)
{
    for (uint16_t level : {9, 8}) {
        SCOPED_TRACE(level);
        Session x;
        ASSERT_TRUE(x.open(updatable(level)));
        fill(x);
        int32_t up = x.prepare("UPDATE \"main\".\"t\" SET \"b\"=? WHERE ROWID=?");
        // At level 9 the ROWID goes as type 28, 12 bytes; at level 8 as a BIGINT.
        Param rid = level >= 9 ? Param{0, 28, 12, 0} : Param{0, 8, 8, 0};
        peertest::Cell three = level >= 9 ? rowid_cell(3) : peertest::cbig(3);
        Bytes a = x.c.call(peertest::execute_req(up, {Param{}, rid}, {{peertest::ctext("changed"), three}}));
        ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
        EXPECT_EQ(g64(a, 24), 1);
        std::vector<peertest::Row> rows = x.rows("select a, b from t order by a", level);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].vals[1].text, "y");
        EXPECT_EQ(rows[1].vals[1].text, "changed") << "rowid 3 is the row of 30";
        EXPECT_EQ(rows[2].vals[1].text, "w");

        int32_t del = x.prepare("DELETE FROM \"main\".\"t\" WHERE ROWID=?");
        peertest::Cell four = level >= 9 ? rowid_cell(4) : peertest::cbig(4);
        ASSERT_EQ(rc_of(x.c.call(peertest::execute_req(del, {rid}, {{four}}))), 0);
        int32_t ins = x.prepare("INSERT INTO \"main\".\"t\"(\"a\",\"b\") VALUES(?,?)");
        ASSERT_EQ(rc_of(x.c.call(peertest::execute_req(ins, {Param{0, 7, 4, 0}, Param{}},
                                                       {{peertest::cint(50), peertest::ctext("v")}}))),
                  0);
        rows = x.rows("select a from t order by a", level);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[2].vals[0].text, peertest::le32(50));
        EXPECT_EQ(rows[2].rowno, 4u) << "SQLite gives the freed rowid 4 again";
    }
}

TEST(PeerUpdatable, PositionedStatementsWorkOnTheCursorsCurrentRow)
{
    Session x;
    ASSERT_TRUE(x.open(updatable()));
    fill(x);
    int32_t cur = x.c.alloc_stmt();
    Bytes a = x.c.exec(cur, "select a, b from t order by a");
    ASSERT_EQ(rc_of(a), 0);
    Bytes name = peertest::head(27, cur);
    for (char ch : std::string("c1"))
        name.push_back((uint8_t)ch);
    name.push_back(0);
    peertest::a32(name, 1);
    ASSERT_EQ(rc_of(x.c.call(peertest::finish(name))), 70000);

    // DELETE ... WHERE CURRENT OF c1 (named in another letter case): a positioned delete (201)
    // whose prepare answer names the cursor's statement; the execution takes row 1 of the cursor.
    int32_t del = x.c.alloc_stmt();
    Bytes p = x.c.call(peertest::prepare_req(del, "delete from t where current of C1", false));
    ASSERT_EQ(rc_of(p), 0) << peertest::error_text(p);
    EXPECT_EQ(g16(p, 20), 201u);
    EXPECT_EQ((int32_t)g32(p, 0), cur) << "the statement whose cursor it names";
    EXPECT_EQ(g16(p, 22), 0u) << "no parameter of the client's";
    Bytes e = peertest::execute_req(del, {}, {});
    peertest::p64(e, 32, 1); // the cursor's current row, from 0
    a = x.c.call(e);
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 20), 201u);
    EXPECT_EQ(g64(a, 24), 1);
    std::vector<peertest::Row> rows = x.rows("select a from t order by a");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].vals[0].text, peertest::le32(20));
    EXPECT_EQ(rows[1].vals[0].text, peertest::le32(40)) << "30, row 1 of the cursor, is gone";

    // UPDATE ... WHERE CURRENT OF the default name ZV7CUR<id>, with a parameter of its own: a
    // positioned update (200) answering the ROWID of the row it changed.
    int32_t cur2 = x.c.alloc_stmt();
    ASSERT_EQ(rc_of(x.c.exec(cur2, "select a, b from t order by a")), 0);
    int32_t up = x.c.alloc_stmt();
    p = x.c.call(peertest::prepare_req(
        up, "update t set b = ? where current of \"ZV7CUR" + std::to_string(cur2) + "\";", false));
    ASSERT_EQ(rc_of(p), 0) << peertest::error_text(p);
    EXPECT_EQ(g16(p, 20), 200u);
    EXPECT_EQ((int32_t)g32(p, 0), cur2) << "a statement without a name of its own keeps its default";
    EXPECT_EQ(g16(p, 22), 1u);
    e = peertest::execute_req(up, {Param{}}, {{peertest::ctext("first")}});
    peertest::p64(e, 32, 0);
    a = x.c.call(e);
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 20), 200u);
    EXPECT_EQ(hexs(Bytes(a.begin() + 64, a.end())), hexs(hex("000000000000 000000000002")))
        << "the ROWID of the row changed";
    rows = x.rows("select b from t where a = 20");
    EXPECT_EQ(rows[0].vals[0].text, "first");

    struct Bad {
        std::string sql;
        int64_t pos;
        int32_t code;
        const char* why;
    } bad[] = {
        {"delete from t where current of nobody", 0, -6803, "no cursor of that name"},
        {"delete from t where current of c1", 7, -6804, "no row 7"},
        {"select a from t where current of c1", 0, -2007, "only UPDATE and DELETE"},
    };
    for (const Bad& r : bad) {
        SCOPED_TRACE(r.why);
        int32_t s = x.c.alloc_stmt();
        Bytes pa = x.c.call(peertest::prepare_req(s, r.sql, false));
        if (rc_of(pa) != 0) {
            EXPECT_EQ(rc_of(pa), r.code);
            continue;
        }
        Bytes ex = peertest::execute_req(s, {}, {});
        peertest::p64(ex, 32, (uint64_t)r.pos);
        EXPECT_EQ(rc_of(x.c.call(ex)), r.code);
    }
    // A cursor whose rows are not named: the statement cannot reach its row.
    ASSERT_EQ(rc_of(x.c.exec(cur, "select count(*) from t")), 0);
    int32_t s = x.c.alloc_stmt();
    ASSERT_EQ(rc_of(x.c.call(peertest::prepare_req(s, "delete from t where current of c1", false))), 0);
    EXPECT_EQ(rc_of(x.c.call(peertest::execute_req(s, {}, {}))), -6822);
}

} // namespace

} // namespace rvi_t_updatable_test
