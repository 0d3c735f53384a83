// The other extended commands against the peer on loopback: subscription log (the clear's fixed body,
// records with and without their two times), database links, LOB puts, interval, identity refresh,
// the fast-insert check, and the faults that make their answers too large for a caller.
#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_ext_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::hex;
using peertest::hexs;
using peertest::rc_of;

// Builds a request frame around a ready-made body. finish comes last because it completes the
// frame for its present size; a test that changes a frame's size afterwards has to run it again.
Bytes with_body(uint16_t cmd, int32_t stmt, const Bytes& body)
{
    Bytes f = peertest::head(cmd, stmt);
    peertest::abytes(f, body.data(), body.size());
    return peertest::finish(f);
}

// Each test starts with one table and one view in the schema, so that a request can name a table,
// a view or something that does not exist. A failed ASSERT here keeps the test body from running.
class PeerExt : public peertest::SessionTest {
  protected:
    void SetUp() override
    {
        peertest::SessionTest::SetUp();
        ASSERT_EQ(rc_of(c_.exec(s_, "create table t2(id integer primary key, nm varchar(20))")), 0);
        ASSERT_EQ(rc_of(c_.exec(s_, "create view v2 as select nm from t2")), 0);
    }
};

TEST_F(PeerExt, SubscriptionLog)
{
    // 46 bytes of little-endian fields counting 1 to 8 (4 + 2 + 4 x 8 + 4 + 4), so no two fields
    // carry the same value.
    Bytes set = hex("01000000 0200 0300000000000000 0400000000000000 0500000000000000 0600000000000000"
                    "07000000 08000000");
    EXPECT_EQ(rc_of(c_.call(with_body(130, s_, set))), 0);
    // Built by hand rather than with with_body, because the clear also carries a 16-bit 1 at
    // header offset 21. That must be in place before finish. The body is -1 twice, as 32 and as 16
    // bits.
    Bytes clear = peertest::head(131, s_);
    peertest::p16(clear, 21, 1);
    peertest::abytes(clear, hex("FFFFFFFF FFFF").data(), 6);
    Bytes a = c_.call(peertest::finish(clear));
    EXPECT_EQ(rc_of(a), 0);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(rc_of(c_.call(with_body(131, s_, hex("00000000 FFFF")))), -6801) << "a clear carries -1";
    EXPECT_EQ(rc_of(c_.call(with_body(131, -1, hex("FFFFFFFF FFFF")))), -6803) << "the statement's";

    // Orderly: the record and its two times (1,700,000,000 and 1,700,000,060 s), flag bit 0.
    a = c_.call(with_body(132, s_, hex("00100000 FFFF")));
    ASSERT_EQ(rc_of(a), 0);
    // The record's description travels in the header, bytes 20 to 63: four 64-bit numbers, then at
    // 52 the text length 0x17 = 23, and at 61 the 16-bit flags, here 1. The body holds just the 23
    // bytes of text and two 8-byte times.
    EXPECT_EQ(hexs(Bytes(a.begin() + 20, a.begin() + 64)),
              hexs(hex("0100000000000000 0200000000000000 0300000000000000 0400000000000000"
                       "17000000 01 00000000 0100 00")));
    const std::string rec = "INSERT INTO T VALUES(1)";
    Bytes want(rec.begin(), rec.end());
    Bytes times = hex("00F1536500000000 3CF1536500000000");
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(peertest::concat({want, times})));
    // Singlely: the same record without flags and times.
    a = c_.call(with_body(133, s_, hex("05000000 0200")));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(g16(a, 61), 0u);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(want));
}

TEST_F(PeerExt, LinksEchoTheirNames)
{
    // Without a link the request starts 00 00 and so does the answer; t2 is a local table, v2 a view.
    struct Case {
        // A request is link name and object name, each behind a 16-bit length, then a 32-bit 1.
        // The answer repeats both names and replaces the 1 with one byte: 1 for a table, 2 for a
        // view, 0 for not found. With link LNK even t2 gives 0, since the local table does not
        // count there.
        Bytes req;
        Bytes body;
    } cases[] = {
        {hex("0000 0200 7432 01000000"), hex("0000 0200 7432 01")},
        {hex("0000 0200 7632 01000000"), hex("0000 0200 7632 02")},
        {hex("0000 0200 7833 01000000"), hex("0000 0200 7833 00")},
        {hex("0300 4C4E4B 0200 7432 01000000"), hex("0300 4C4E4B 0200 7432 00")},
    };
    for (const Case& k : cases) {
        Bytes a = c_.call(with_body(462, -1, k.req));
        ASSERT_EQ(rc_of(a), 0);
        EXPECT_EQ(hexs(peertest::body_of(a)), hexs(k.body));
    }
    EXPECT_EQ(rc_of(c_.call(with_body(462, -1, hex("0000 0200 7432 02000000")))), -6801) << "closing 1";
    // The name announces 9 bytes, but 2 of name and 4 of closing value are all that follow.
    EXPECT_EQ(rc_of(c_.call(with_body(462, -1, hex("0000 0900 7432 01000000")))), -6801)
        << "name past the end";
    Bytes a = c_.call(with_body(463, -1, hex("0000 0100 50 0000 0700 01000000")));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("0000 0100 50 0000 0000")));
}

TEST_F(PeerExt, LobPutsIntervalAndIdentity)
{
    // A new LOB (id -1) of 5 bytes: kind 2, id 1, length 5; 3 bytes more: length 8.
    Bytes names = hex("06000000 535953444241 02000000 5432 0100");
    Bytes put1 = peertest::concat({names, hex("02 FFFFFFFFFFFFFFFF 00000000 0000 0000 00000000"), hex("00"),
                                   hex("05000000 6162636465")});
    Bytes a = c_.call(with_body(62, -1, put1));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("02 0100000000000000 05000000 0000 0000 00000000")));
    // Sends back the 21-byte descriptor of the previous answer, as a caller would. The puts build
    // on one another: 5 + 3 = 8 here, and put3 goes on from 8 to 10, so their order matters.
    Bytes put2 = peertest::concat(
        {names, hex("02 0100000000000000 05000000 0000 0000 00000000"), hex("00"), hex("03000000 666768")});
    a = c_.call(with_body(62, -1, put2));
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("02 0100000000000000 08000000 0000 0000 00000000")));
    // Command 63 with a descriptor whose length field is -1: 29 bytes each way.
    Bytes put3 =
        peertest::concat({names, hex("04 0100000000000000 FFFFFFFF 0000 0000 00000000 0800000000000000"),
                          hex("00"), hex("02000000 6869")});
    a = c_.call(with_body(63, -1, put3));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(peertest::body_of(a)),
              hexs(hex("04 0100000000000000 FFFFFFFF 0000 0000 00000000 0A00000000000000")));
    EXPECT_EQ(rc_of(c_.call(with_body(62, -1, put3))), -6801) << "29 bytes only with command 63";
    Bytes unknown = put2;
    // Skips the names and the kind byte to reach the lowest byte of the 64-bit id, turning LOB 1
    // into LOB 9.
    unknown[names.size() + 1] = 9;
    EXPECT_EQ(rc_of(c_.call(with_body(62, -1, unknown))), -6817) << "a LOB id never given";
    Bytes no_table = put1;
    no_table[14] = 'X';
    EXPECT_EQ(rc_of(c_.call(with_body(62, -1, no_table))), -6823) << "a table that is not there";

    // The two numbers and the byte 01 come back unchanged, followed by 3, the size of the trailing
    // "abc".
    a = c_.call(with_body(64, -1, hex("0A000000 14000000 01 616263")));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("0A000000 14000000 01 03000000")));

    // The names have 16-bit lengths here, unlike the 32-bit ones of the LOB puts. The second
    // request names X3, which does not exist.
    EXPECT_EQ(rc_of(c_.call(with_body(113, -1, hex("0600 535953444241 0200 5432 0A00000000000000")))), 0);
    EXPECT_EQ(rc_of(c_.call(with_body(113, -1, hex("0600 535953444241 0200 5833 0A00000000000000")))), -6823);
}

TEST_F(PeerExt, FastInsertCheck)
{
    int32_t ins = c_.alloc_stmt();
    ASSERT_EQ(rc_of(c_.call(peertest::prepare_req(ins, "insert into t2 values(?, ?)", false))), 0);
    Bytes a = c_.call(peertest::simple_req(23, ins));
    ASSERT_EQ(rc_of(a), 0);
    // A 1, then schema and table name behind 32-bit lengths, then a 16-bit column count of 2 and
    // the column numbers 0 and 1. The name comes back as created, in lower case.
    EXPECT_EQ(hexs(peertest::body_of(a)),
              hexs(hex("01000000 06000000 535953444241 02000000 7432 0200 0000 0100")));
    int32_t sel = c_.alloc_stmt();
    ASSERT_EQ(rc_of(c_.call(peertest::prepare_req(sel, "select * from t2", false))), 0);
    a = c_.call(peertest::simple_req(23, sel));
    ASSERT_EQ(rc_of(a), 0);
    // A statement that is no insert is not an error: the code is 0 and the body is a lone 32-bit 0
    // without names. An unknown statement number, as below, does give an error.
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("00000000")));
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(23, 999))), -6803);
}

// long-ins-name: names of 300 bytes; big-body: 1 MiB of zeros after a copied body.
TEST(PeerExtFaults, LongNamesAndBigBodies)
{
    rvi::peer::peer_options o = peertest::base_options();
    std::string err;
    // Both entries must exist before parsing, since the parser fills them through pointers. The
    // request numbers count from the start of the connection, so one more call before the check
    // would make both faults miss.
    o.faults.resize(2);
    // startup 1, login 2, allocate 3, create 4, prepare 5, check 6, link 7.
    ASSERT_EQ(rvi::peer::peer_fault_parse("long-ins-name@6", &o.faults[0], &err), 0) << err;
    ASSERT_EQ(rvi::peer::peer_fault_parse("big-body@7", &o.faults[1], &err), 0) << err;
    peertest::Peer p(o);
    ASSERT_TRUE(p.ok());
    peertest::Client c;
    ASSERT_TRUE(c.open(p.port()));
    int32_t s = c.alloc_stmt();
    ASSERT_EQ(rc_of(c.exec(s, "create table t2(a integer)")), 0);
    ASSERT_EQ(rc_of(c.call(peertest::prepare_req(s, "insert into t2 values(1)", false))), 0);
    Bytes a = c.call(peertest::simple_req(23, s));
    ASSERT_EQ(rc_of(a), 0);
    // 4 bytes for the leading 1, twice 304 for a 32-bit length and 300 bytes of name, 2 for the
    // column count and 2 for the number of the single column.
    ASSERT_EQ(a.size(), 64u + 4 + 304 + 304 + 2 + 2);
    EXPECT_EQ(g32(a, 68), 300u);
    EXPECT_EQ(g32(a, 68 + 304), 300u);
    a = c.call(with_body(462, -1, hex("0000 0200 7432 01000000")));
    ASSERT_EQ(rc_of(a), 0);
    // The ordinary 7-byte answer stays intact at the front and 1,048,576 bytes follow it, so a
    // reader that stops after the known fields still gets the right result.
    EXPECT_EQ(a.size(), 64u + 7 + (1u << 20));
    EXPECT_EQ(hexs(Bytes(a.begin() + 64, a.begin() + 71)), hexs(hex("0000 0200 7432 01")));
    a = c.call(with_body(462, -1, hex("0000 0200 7432 01000000")));
    EXPECT_EQ(a.size(), 64u + 7) << "only the request the fault names";
}

} // namespace

} // namespace rvi_t_ext_test
