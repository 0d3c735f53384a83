// Several results of one statement against a peer on loopback: the canned procedure's queries, the
// first in the execute answer after the output values, the next ones through MORE_RESULT, then "no
// more" (111).
#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_multi_result_test { // own names: the test programs are unity builds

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

// The test walks one statement through its whole life: execute with the first result, a fetch from
// it, MORE_RESULT (command 44) to the second, a fetch from that, then the end. A statement has one
// current result, and the order of the calls decides which one a fetch reads.
TEST(PeerResults, TheTwoResultProcedure)
{
    Session x;
    ASSERT_TRUE(x.open(peertest::base_options()));
    x.exec("create table t(a integer, b varchar(10))");
    x.exec("insert into t values(1, 'one'), (2, 'two'), (3, 'it''s')");
    // The quotes are nested twice. Once the outer literal is read, the second query says like
    // '%''%', a pattern for text containing one quote. It matches "it's", and a = 1 adds "one",
    // hence two rows.
    int32_t s = x.prepare("call rvi_proc(?, 'select a from t order by a', "
                          "'select b, a from t where b like ''%''''%'' or a = 1 order by a')");
    Bytes a = x.c.call(peertest::execute_req(s, {Param{2, 7, 4, 0}}, {{peertest::cint(41)}}));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 20), 162u) << "a call";
    EXPECT_EQ(g16(a, 32), 1u) << "output values first";
    EXPECT_EQ(g16(a, 22), 1u) << "then the first result: one column";
    EXPECT_EQ(g64(a, 24), 3) << "of 3 rows";
    EXPECT_EQ(g32(a, 35), 3u);
    EXPECT_EQ(a[43], 0) << "as row records";
    EXPECT_EQ(hexs(Bytes(a.begin() + 64, a.begin() + 70)), hexs(hex("0400 2A000000"))) << "41 + 1";
    // Descriptions start after the output value: 64 + 2 bytes of length + 4 bytes of integer = 70.
    // The rows begin where the single description ends.
    size_t d = 70;
    EXPECT_EQ(peertest::desc_name(a, d), "a");
    std::vector<peertest::Row> rows = peertest::read_rows(a, d + peertest::desc_len(a, d), a.size(), 1);
    ASSERT_EQ(rows.size(), 3u);
    // Integers arrive as four little-endian bytes, so they are compared with le32 and not with
    // digits as the VARCHAR values below are.
    EXPECT_EQ(rows[2].vals[0].text, peertest::le32(3));

    // The first result can be fetched while it is the current one.
    EXPECT_EQ(rc_of(x.c.call(peertest::fetch_req(s, 1, 1))), 0);

    Bytes m = x.c.call(peertest::simple_req(44, s));
    ASSERT_EQ(rc_of(m), 0) << peertest::error_text(m);
    EXPECT_EQ(peertest::cmd_of(m), 44u);
    EXPECT_EQ(g16(m, 20), 160u) << "the second result: a query";
    EXPECT_EQ(g16(m, 22), 2u);
    EXPECT_EQ(g64(m, 24), 2);
    EXPECT_EQ(g32(m, 35), 2u);
    EXPECT_EQ(peertest::desc_name(m, 64), "b") << "descriptions from 64";
    size_t off = 64;
    // Descriptions vary in length, so the start of the rows is found only by stepping over both of
    // them.
    for (int i = 0; i < 2; ++i)
        off += peertest::desc_len(m, off);
    rows = peertest::read_rows(m, off, m.size(), 2);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].vals[0].text, "one");
    EXPECT_EQ(rows[1].vals[0].text, "it's");
    Bytes f = x.c.call(peertest::fetch_req(s, 1, 5));
    ASSERT_EQ(rc_of(f), 0) << "fetches read the current result";
    EXPECT_EQ(g64(f, 20), 2);

    m = x.c.call(peertest::simple_req(44, s));
    EXPECT_EQ(rc_of(m), 111) << "no more";
    EXPECT_EQ(m.size(), 64u);
    // Asking for a result past the last one also closes the current one, so the fetch fails.
    // Asking again is harmless and gives 111 once more.
    EXPECT_EQ(rc_of(x.c.call(peertest::fetch_req(s, 0, 5))), -6804) << "no result is open any more";
    m = x.c.call(peertest::simple_req(44, s));
    EXPECT_EQ(rc_of(m), 111);
}

// Here the call runs straight from the prepare request, whose answer already carries the first
// result. With no output values in front, its descriptions start at 64.
TEST(PeerResults, ResultsOfACallWithoutParametersAndItsRefusals)
{
    Session x;
    ASSERT_TRUE(x.open(peertest::base_options()));
    Bytes a =
        x.c.call(peertest::prepare_req(x.s, "call rvi_proc('select 1 as one', 'select 2 as two')", true));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 32), 0u) << "no output values";
    EXPECT_EQ(g16(a, 22), 1u);
    EXPECT_EQ(peertest::desc_name(a, 64), "one");
    Bytes m = x.c.call(peertest::simple_req(44, x.s));
    EXPECT_EQ(peertest::desc_name(m, 64), "two");
    EXPECT_EQ(rc_of(x.c.call(peertest::simple_req(44, x.s))), 111);

    // Each text breaks one condition on a query passed to the procedure: it must return rows, have
    // no parameter marker, be a single statement and compile. The refusals share one code and
    // leave the statement handle usable for the next round.
    for (const char* sql :
         {"call rvi_proc('create table z(a)')", "call rvi_proc('select ?')",
          "call rvi_proc('select 1; select 2')", "call rvi_proc('select nothing from nowhere')"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(rc_of(x.c.call(peertest::prepare_req(x.s, sql, true))), -2007);
    }
}

} // namespace

} // namespace rvi_t_multi_result_test
