// The result-set cache section and table change stamps against a peer on loopback: the tables a
// query read with their stamps after its rows, CMD_TABLE_TS, stamps that move when a table is written
// by any connection, and SET SCHEMA with its answer.
#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_cache_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::hex;
using peertest::hexs;
using peertest::rc_of;
using peertest::Session;

// S is attached for the schema test below; the stamp test runs with it too and never names it.
peer_options cache_options()
{
    peer_options o = peertest::base_options();
    o.cache_section = true;
    o.attach.emplace_back("S", "");
    return o;
}

// Result k is the stamp of ids[k], so callers index by their own question order. The size must
// match exactly before any stamp is read: three ids need 64 + 3 * 8 = 88 bytes. A bad answer
// records a failure and returns an empty vector.
std::vector<int64_t> stamps(peertest::Client& c, const std::vector<uint32_t>& ids)
{
    Bytes a = c.call(peertest::table_ts_req(ids));
    std::vector<int64_t> out;
    if (rc_of(a) != 0 || g16(a, 20) != ids.size() || a.size() != 64 + 8 * ids.size()) {
        ADD_FAILURE() << "table stamps answer";
        return out;
    }
    for (size_t k = 0; k < ids.size(); ++k)
        out.push_back(g64(a, 64 + 8 * k));
    return out;
}

// A fresh instance: tables t1 and t2 get ids 1000 and 1001 when first written (stamps 2 and 3).
TEST(PeerCache, TheSectionAfterTheRowsAndTheStampsOfTableTs)
{
    Session x;
    ASSERT_TRUE(x.open(cache_options()));
    x.exec("create table t1(a integer)");
    x.exec("create table t2(a integer, b varchar(4))");
    // The order of the two inserts matters: t1 is written first and gets the lower id and stamp.
    // Swapping them breaks the literal bytes expected below.
    x.exec("insert into t1 values(1), (2)");
    x.exec("insert into t2 values(2, 'two')");
    Bytes a = x.exec("select t1.a, t2.b from t1, t2 where t1.a = t2.a");
    // Offset 55 of the header holds where the rows stop, counted from the start of the message;
    // the section begins there.
    uint32_t end = g32(a, 55);
    ASSERT_GT(end, 64u) << "the rows end before the section";
    std::vector<peertest::Row> rows = peertest::read_rows(a, peertest::after_descs(a, 2), end, 2);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].vals[1].text, "two");
    // A 2-byte count, then 12 bytes a table: a 4-byte id and an 8-byte stamp, little-endian, so
    // E8030000 is 1000. Comparing up to a.end() also proves that nothing follows the section.
    EXPECT_EQ(hexs(Bytes(a.begin() + end, a.end())),
              hexs(hex("0200 E8030000 0200000000000000 E9030000 0300000000000000")))
        << "2 tables: ids 1000, 1001 with stamps 2, 3";

    EXPECT_EQ(stamps(x.c, {1000, 1001, 77}), (std::vector<int64_t>{2, 3, 0})) << "0 for an id never given";
    // The 20 bytes spelled out and 44 zeros make a bare 64-byte header, whose count at offset 20
    // is 0.
    Bytes none = x.c.call(peertest::table_ts_req({}));
    EXPECT_EQ(hexs(peertest::unframed(none)),
              hexs(peertest::unframed(peertest::concat(
                  {hex("FFFFFFFF 4700 00000000 00000000 0000 0000 00 00"), peertest::zeros(44)}))))
        << "an empty question, an empty answer";

    // Another connection writes t2: only t2's stamp moves.
    peertest::Client other;
    ASSERT_TRUE(other.open(x.peer->port()));
    int32_t s2 = other.alloc_stmt();
    ASSERT_EQ(rc_of(other.exec(s2, "insert into t2 values(3, 'new')")), 0);
    std::vector<int64_t> after = stamps(x.c, {1000, 1001});
    EXPECT_EQ(after[0], 2) << "t1 unchanged";
    EXPECT_GT(after[1], 3) << "t2 written";

    // Reading changes nothing; updates, deletes and scripts do.
    int64_t t2 = after[1];
    ASSERT_EQ(rc_of(other.exec(s2, "select * from t2")), 0);
    EXPECT_EQ(stamps(x.c, {1001})[0], t2);
    // The values stay the same, yet the update counts as a write and must move the stamp.
    ASSERT_EQ(rc_of(other.exec(s2, "update t1 set a = a")), 0);
    EXPECT_GT(stamps(x.c, {1000})[0], 2);
    // The write is the second statement of the script, so a stamp taken from the leading select
    // alone would miss it.
    ASSERT_EQ(rc_of(other.exec(s2, "select 1; delete from t2 where a = 3")), 0);
    EXPECT_GT(stamps(x.c, {1001})[0], t2);
}

TEST(PeerCache, SetSchemaMakesAnAttachedSchemaCurrent)
{
    Session x;
    ASSERT_TRUE(x.open(cache_options()));
    x.exec("create table t(a integer)");
    x.exec("insert into t values(1)");
    x.exec("create table S.t(a integer)");
    x.exec("insert into S.t values(2), (22)");
    // main.t holds one row and S.t two, so the row count tells which table an unqualified t
    // reached.
    std::vector<peertest::Row> rows = x.rows("select a from t");
    ASSERT_EQ(rows.size(), 1u);

    Bytes a = x.exec("SET SCHEMA s");
    EXPECT_EQ(g16(a, 20), 153u) << "a set-schema answer";
    // The body is a 4-byte length, 1, and the name's bytes: 53 is "S", though the statement said
    // "s".
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("01000000 53"))) << "naming the schema as configured: S";
    a = x.exec("select a from t order by a");
    rows = peertest::read_rows(a, peertest::after_descs(a, 1), g32(a, 55), 1);
    ASSERT_EQ(rows.size(), 2u) << "the same text reads S.t now";
    // An integer arrives as its 4 raw little-endian bytes, hence the comparison with le32.
    EXPECT_EQ(rows[1].vals[0].text, peertest::le32(22));
    EXPECT_EQ(g16(a, 64 + 30), 1u) << "the description names schema S";
    uint32_t end = g32(a, 55);
    EXPECT_EQ(g16(a, end), 1u) << "one table in the section";
    // The first table's id follows the 2-byte count; it is kept to compare with main.t's id.
    uint32_t s_id = g32(a, end + 2);

    a = x.exec("set schema main;");
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("04000000 6D61696E")));
    a = x.exec("select a from t order by a");
    // The offset belongs to one answer, so it is read again for this one.
    end = g32(a, 55);
    EXPECT_EQ(peertest::read_rows(a, peertest::after_descs(a, 1), end, 1).size(), 1u);
    EXPECT_NE(g32(a, end + 2), s_id) << "main.t is another table";

    // Prepared, then executed.
    int32_t p = x.c.alloc_stmt();
    // Preparing already reports type 153; the execution then brings the body with the schema name.
    Bytes pa = x.c.call(peertest::prepare_req(p, "SET SCHEMA \"S\"", false));
    ASSERT_EQ(rc_of(pa), 0);
    EXPECT_EQ(g16(pa, 20), 153u);
    a = x.c.call(peertest::execute_req(p, {}, {}));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("01000000 53")));
    // The client is called directly here because the refusal's return code is what is checked.
    EXPECT_EQ(rc_of(x.c.exec(x.s, "set schema nowhere")), -2008);
    EXPECT_LT(rc_of(x.c.exec(x.s, "attach database ':memory:' as x")), 0) << "ATTACH stays refused";
}

} // namespace

} // namespace rvi_t_cache_test
