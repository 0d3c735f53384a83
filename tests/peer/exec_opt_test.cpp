// Optimised execution (EXEC_OPT) against a peer on loopback: the rewritten text, the literals'
// descriptions and values bound back into SQLite, and the fault that refuses it for a client's
// fall-back.
#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_exec_opt_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::hex;
using peertest::rc_of;
using peertest::Session;

// Reads the rows an execution answer carries itself. The 16-bit word at offset 22 is its column
// count, and the records begin where that many column descriptions end and run to the end of the
// message.
std::vector<peertest::Row> rows_of(const Bytes& a)
{
    size_t n = g16(a, 22);
    return peertest::read_rows(a, peertest::after_descs(a, n), a.size(), n);
}

// Sends exactly two requests, the create and the insert. The fault test below counts requests from
// startup, so a third statement here would move the request its opt-fail@6 first meets.
void fill(Session& x)
{
    x.exec("create table t(a integer, b varchar(10), r real, z bigint, y blob)");
    x.exec("insert into t values(5, 'x', -1.5, 3000000000, x'0102'), (5, 'y', 2.5, 1, x'03'), "
           "(6, 'x', 0.25, 2, null)");
}

TEST(PeerExecOpt, LiteralsBoundBackGiveTheRowsOfTheOriginalText)
{
    Session x;
    ASSERT_TRUE(x.open(peertest::base_options()));
    fill(x);
    // SELECT * FROM t WHERE a = 5 AND b = 'x' as the client rewrites it: INTEGER 5 (length 4) and
    // VARCHAR 'x' (length 8,188).
    Bytes descs = hex("00 07000000 04000000 00000000 00 02000000 FC1F0000 00000000");
    // Each value is a 2-byte little-endian length and then its bytes: 0400 and 05000000 for the
    // integer 5, 0100 and 78 for 'x'. The length is the value's own, not the 8,188 of its
    // description.
    Bytes values = hex("0400 05000000 0100 78");
    Bytes a =
        x.c.call(peertest::exec_opt_req(x.s, "SELECT * FROM t WHERE a = ? AND b = ?", 2, descs, values));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(peertest::cmd_of(a), 91u) << "the command echoed";
    EXPECT_EQ(g16(a, 20), 160u);
    std::vector<peertest::Row> rows = rows_of(a);
    // Two rows have a = 5 and two have b = 'x', but just one has both, so a single row shows that
    // both literals reached their own marks.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].vals[0].text, peertest::le32(5));
    EXPECT_EQ(rows[0].vals[1].text, "x");
    EXPECT_EQ(rc_of(x.c.call(peertest::fetch_req(x.s, 0, 1))), 0) << "its result is the statement's";

    struct Lit {
        const char* sql;
        // A description takes 13 bytes: one byte for the direction (00 is input), then type,
        // length and scale as 32-bit little-endian words.
        Bytes descs;
        Bytes values;
        size_t rows;
        const char* why;
    } lits[] = {
        {"select b from t where r = ?", hex("00 09000000 00000000 00000000"), hex("0400 3E643366"), 1,
         "DEC -1.5: its stored form"},
        {"select b from t where z = ?", hex("00 08000000 08000000 00000000"), hex("0800 005ED0B200000000"), 1,
         "BIGINT 3,000,000,000"},
        {"select b from t where r = ?", hex("00 0B000000 08000000 00000000"), hex("0800 0000000000000440"), 1,
         "DOUBLE 2.5"},
        {"select b from t where y = ?", hex("00 12000000 FC1F0000 00000000"), hex("0200 0102"), 1,
         "VARBINARY x'0102'"},
        {"select b from t where a = ? and r < ?",
         hex("00 07000000 04000000 00000000 00 09000000 00000000 00000000"), hex("0400 06000000 0200 C033"),
         1, "DEC 0.5 as a double: 0.25 < 0.5"},
        {"select b from t where a = ?", hex("00 09000000 00000000 00000000"), hex("0200 C106"), 2, "DEC 5"},
    };
    for (const Lit& l : lits) {
        SCOPED_TRACE(l.why);
        // The literal count comes from the size of the descriptions: 13 bytes make one, 26 make
        // two. An entry with three literals would need another rule here.
        a = x.c.call(
            peertest::exec_opt_req(x.s, l.sql, 1 + (l.descs.size() > 13 ? 1 : 0), l.descs, l.values));
        ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
        EXPECT_EQ(rows_of(a).size(), l.rows);
    }

    // The same two descriptions serve an insert with other values, 7 and 'nw'. The row is then
    // read back with a plain query, so the check does not rest on the affected-row count alone.
    a = x.c.call(peertest::exec_opt_req(x.s, "insert into t(a, b) values(?, ?)", 2, descs,
                                        hex("0400 07000000 0200 6E77")));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 20), 157u);
    EXPECT_EQ(g64(a, 24), 1);
    rows = x.rows("select b from t where a = 7");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].vals[0].text, "nw");
}

TEST(PeerExecOpt, RefusalsAndTheFaultForTheFallBack)
{
    peer_options o = peertest::base_options();
    o.exec_opt = true;
    peer_fault f;
    std::string err;
    // startup 1, login 2, statement 3, create 4, insert 5: EXEC_OPT is refused from request 6 on.
    ASSERT_EQ(peer_fault_parse("opt-fail@6", &f, &err), 0) << err;
    o.faults.push_back(f);
    Session x;
    ASSERT_TRUE(x.open(o));
    fill(x);
    Bytes descs = hex("00 07000000 04000000 00000000");
    Bytes a =
        x.c.call(peertest::exec_opt_req(x.s, "select b from t where a = ?", 1, descs, hex("0400 06000000")));
    EXPECT_EQ(rc_of(a), -6821) << "refused";
    EXPECT_EQ(rc_of(x.c.exec(x.s, "select b from t where a = 6")), 0) << "the plain road still answers";
    // This is request 8, after the plain statement sent as request 7. The fault therefore stays on
    // once reached and touches EXEC_OPT alone, which is what a client's fall-back relies on.
    a = x.c.call(peertest::exec_opt_req(x.s, "select b from t where a = ?", 1, descs, hex("0400 06000000")));
    EXPECT_EQ(rc_of(a), -6821) << "every later one too";

    // A second client logs in to the peer that refuses EXEC_OPT. Byte 39 of the login answer still
    // offers it, so a client learns of the refusal only by trying.
    peertest::Client c;
    ASSERT_TRUE(c.connect_tcp(x.peer->port()));
    c.startup();
    Bytes lg = c.login("SYSDBA", "pass word 9");
    EXPECT_EQ(lg[39], 1) << "the login lets the client use it";

    // A new session without the fault, so the codes below come from the checks on the request
    // itself and not from opt-fail.
    Session y;
    ASSERT_TRUE(y.open(peertest::base_options()));
    fill(y);
    struct Bad {
        Bytes req;
        int32_t code;
        const char* why;
    } bad[] = {
        {peertest::exec_opt_req(y.s, "select b from t where a = ? and b = ?", 1, descs, hex("0400 06000000")),
         -6813, "one literal for two marks"},
        {peertest::exec_opt_req(y.s, "select b from t where a = ?", 1, hex("00 36000000 08000000 06000000"),
                                hex("0800 0000000000000000")),
         -6809, "a literal of a type the peer does not decode"},
        {peertest::exec_opt_req(y.s, "select b from t where a = ?", 1, hex("00 10000000 08000000 06000000"),
                                hex("0800 0000000000000000")),
         -6801, "a TIMESTAMP literal of month 0"},
        {peertest::exec_opt_req(y.s, "select b from t where a = ?", 1, hex("00 09000000 00000000 00000000"),
                                hex("0100 00")),
         -6801, "a DEC of no stored form"},
        {peertest::exec_opt_req(y.s, "select 1; select 2", 0, Bytes(), Bytes()), -2007, "two statements"},
        {peertest::exec_opt_req(y.s, "select b from t where a = ?", 1, hex("02 07000000 04000000 00000000"),
                                hex("0400 06000000")),
         -6801, "a literal that is not an input"},
    };
    // The requests share one statement and one connection, so each refusal must leave both fit for
    // the next request.
    for (const Bad& r : bad) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rc_of(y.c.call(r.req)), r.code);
    }
    Bytes two = peertest::exec_opt_req(y.s, "select b from t where a = ?", 1, descs, hex("0400 06000000"));
    // Overwrites the 64-bit row count at offset 24 of an otherwise good request, so the count is
    // the one thing left to refuse.
    peertest::p64(two, 24, 2);
    EXPECT_EQ(rc_of(y.c.call(two)), -6801) << "the row count must be 1";
}

} // namespace

} // namespace rvi_t_exec_opt_test
