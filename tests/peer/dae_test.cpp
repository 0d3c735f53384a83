// Data at execution (PUT_DATA pieces kept with the statement, PUT_DATA2 streams into a server LOB,
// CLEAR_BLOB), output parameters of the canned procedure and add-batch execute bodies, against a
// peer on loopback.  Golden bytes are worked out by hand from the message layouts.
#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_dae_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::body_of;
using peertest::Bytes;
using peertest::Cell;
using peertest::Client;
using peertest::concat;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::hex;
using peertest::hexs;
using peertest::LobCtx;
using peertest::LobRef;
using peertest::Param;
using peertest::Peer;
using peertest::rc_of;
using peertest::Session;
using peertest::zeros;

peer_options lob_options(uint16_t level)
{
    peer_options o = peertest::base_options();
    o.lob_columns = true;
    o.lob_inrow = 100;
    o.level = level;
    return o;
}

Bytes pattern(size_t n)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = (uint8_t)(i * 13 + i / 256);
    return v;
}

// At level 9 the value goes in PUT_DATA pieces that the statement keeps; a failed execution leaves
// them there until CLEAR_BLOB drops them, so that the second try stores the value once, not twice.
TEST(PeerDataAtExecution, PutDataPiecesAndClearBlobAfterAScriptedFailure)
{
    peer_options o = lob_options(9);
    peer_fault f;
    std::string err;
    // startup 1, login 2, statement 3, create 4, statement 5, prepare 6, pieces 7-9, execute 10
    ASSERT_EQ(peer_fault_parse("refuse@10:-6808", &f, &err), 0);
    o.faults.push_back(f);
    Session x;
    ASSERT_TRUE(x.open(o));
    x.exec("create table t(id integer primary key, b blob)");
    int32_t ins = x.prepare("insert into t values(?, ?)");
    Bytes value = pattern(100000);
    auto send_pieces = [&]() {
        size_t at = 0;
        for (size_t piece : {50000u, 30000u, 20000u}) {
            Bytes p(value.begin() + (long)at, value.begin() + (long)(at + piece));
            Bytes a = x.c.call(peertest::put_data_req(ins, 2, p, (uint32_t)p.size()));
            ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
            EXPECT_EQ(a.size(), 64u) << "a header-only answer";
            at += piece;
        }
    };
    std::vector<Param> ps = {Param{0, 7, 4, 0}, Param{0, 12, 0, 0}};
    // The parameter's cell is an empty value: the server takes the pieces.
    Bytes exec = peertest::execute_req(ins, ps, {{peertest::cint(1), peertest::cblob({})}});
    send_pieces();
    Bytes a = x.c.call(exec);
    ASSERT_EQ(rc_of(a), -6808) << "the scripted failure";
    a = x.c.call(peertest::simple_req(57, ins));
    EXPECT_EQ(rc_of(a), 0);
    EXPECT_EQ(a.size(), 64u);
    send_pieces();
    a = x.c.call(exec);
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);

    std::vector<peertest::Row> got = x.rows("select id, b from t");
    ASSERT_EQ(got.size(), 1u);
    LobCtx ctx;
    peertest::LobDesc d = peertest::lob_desc(got[0].vals[1].text, ctx);
    EXPECT_EQ(d.len32, 100000u) << "the value once";
    EXPECT_TRUE(x.read_all(peertest::lob_ref(d), 1) == value) << "byte-identical";
}

TEST(PeerDataAtExecution, PiecesAddUpUntilAnExecutionUsesThem)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options(9)));
    x.exec("create table t(id integer primary key, c text)");
    int32_t ins = x.prepare("insert into t values(?, ?)");
    std::vector<Param> ps = {Param{0, 7, 4, 0}, Param{0, 19, 0, 0}};
    // Character data counts characters: "é" is 2 bytes and 1 unit.
    for (const char* piece : {"ab", "\xC3\xA9", "cd"})
        ASSERT_EQ(
            rc_of(x.c.call(peertest::put_data_req(ins, 2, peertest::text_bytes(piece),
                                                  (uint32_t)(piece[0] == 'a' || piece[0] == 'c' ? 2 : 1)))),
            0);
    ASSERT_EQ(rc_of(x.c.call(peertest::execute_req(ins, ps, {{peertest::cint(1), peertest::cblob({})}}))), 0);
    ASSERT_EQ(rc_of(x.c.call(peertest::execute_req(ins, ps, {{peertest::cint(2), peertest::cblob({})}}))), 0);
    ASSERT_EQ(rc_of(x.c.call(peertest::put_data_req(ins, 2, peertest::text_bytes("gone"), 4))), 0);
    ASSERT_EQ(rc_of(x.c.call(peertest::simple_req(57, ins))), 0);
    ASSERT_EQ(rc_of(x.c.call(peertest::put_data_req(ins, 2, peertest::text_bytes("kept"), 4))), 0);
    ASSERT_EQ(rc_of(x.c.call(peertest::execute_req(ins, ps, {{peertest::cint(3), peertest::cblob({})}}))), 0);
    std::vector<peertest::Row> got = x.rows("select id, c || '' from t order by id");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].vals[1].text, "ab\xC3\xA9"
                                   "cd");
    EXPECT_EQ(got[1].vals[1].text, "") << "the pieces were the first execution's";
    EXPECT_EQ(got[2].vals[1].text, "kept") << "CLEAR_BLOB dropped \"gone\"";

    int32_t fresh = x.c.alloc_stmt();
    struct Bad {
        Bytes req;
        int32_t code;
        const char* why;
    } bad[] = {
        {peertest::put_data_req(ins, 2, peertest::text_bytes("a\xC3\xA9"), 1), -6801,
         "1 unit for 2 characters"},
        {peertest::put_data_req(ins, 2, peertest::text_bytes("a\xC3"), 1), -6801,
         "a piece cut inside a character"},
        {peertest::put_data_req(ins, 3, peertest::text_bytes("x"), 1), -6801, "parameter 3 of 2"},
        {peertest::put_data_req(fresh, 1, peertest::text_bytes("x"), 1), -6812, "nothing prepared"},
        {peertest::put_data_req(999, 1, peertest::text_bytes("x"), 1), -6803, "no such statement"},
        {peertest::put_data2_req(ins, 2, hex("02 0500000000000000 00000000 0000 0000 00000000"),
                                 peertest::text_bytes("x"), 1),
         -6817, "a stream of no LOB"},
        {peertest::pre_exec_req(ins, {Param{}}), -6813, "one description for two parameters"},
    };
    for (const Bad& r : bad) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rc_of(x.c.call(r.req)), r.code);
    }
}

// A session in GB18030 counts the characters of a piece in GB18030: one byte below 0x80, two
// for a lead byte and a trailing byte, four for lead, digit, lead, digit.  The UTF-8 reading of
// the same bytes gives other counts, and a piece cut inside either form is refused.
TEST(PeerDataAtExecution, PiecesOfAGb18030SessionCountItsCharacters)
{
    peer_options o = lob_options(9);
    o.cp_selector = 0;
    Session x;
    ASSERT_TRUE(x.open(o));
    x.exec("create table t(id integer primary key, c text)");
    int32_t ins = x.prepare("insert into t values(?, ?)");
    // "a", D6 D0 (two bytes), 81 30 81 30 (four bytes), "z": read as UTF-8, D6 D0 would be two
    // lead bytes and 81 a continuation, 5 + 1 = 6 starts.
    const std::string gb = "a\xD6\xD0\x81\x30\x81\x30z";
    struct Piece {
        std::string bytes;
        uint32_t units;
        int32_t code;
        const char* why;
    } pieces[] = {
        {gb, 6, -6801, "the count of the bytes read as UTF-8"},
        {gb, 5, -6801, "one character too many"},
        {"ab\xD6", 2, -6801, "cut inside a two-byte character"},
        {"\x81\x30\x81", 1, -6801, "cut inside a four-byte character"},
        {"\x81\x30", 1, -6801, "a four-byte character's first half"},
        {"\xFF\x41", 1, -6801, "FF starts no character"},
        {gb, 4, 0, "four characters"},
        {"\xCE\xC4", 1, 0, "one two-byte character"},
    };
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.why);
        EXPECT_EQ(rc_of(x.c.call(peertest::put_data_req(ins, 2, peertest::text_bytes(p.bytes), p.units))), p.code);
    }
    std::vector<Param> ps = {Param{0, 7, 4, 0}, Param{0, 19, 0, 0}};
    ASSERT_EQ(rc_of(x.c.call(peertest::execute_req(ins, ps, {{peertest::cint(1), peertest::cblob({})}}))), 0);
    std::vector<peertest::Row> got = x.rows("select hex(c) from t");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].vals[0].text, "61D6D081308130" "7A" "CEC4") << "the accepted pieces, as sent";
}

TEST(PeerDataAtExecution, AStreamedTextCountsCharactersAndBindsByItsDescriptor)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options(10)));
    x.exec("create table t(id integer primary key, c clob)");
    int32_t ins = x.prepare("insert into t values(?, ?)");
    std::vector<Param> ps = {Param{0, 7, 4, 0}, Param{0, 19, 0, 0}};
    ASSERT_EQ(rc_of(x.c.call(peertest::pre_exec_req(ins, ps))), 0);
    Bytes a = x.c.call(
        peertest::put_data2_req(ins, 2, peertest::blob_head(), peertest::text_bytes("\xC3\xA9t\xC3\xA9"), 3));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(body_of(a)), hexs(hex("02 0100000000000000 03000000 0000 0000 00000000")))
        << "3 characters";
    a = x.c.call(peertest::put_data2_req(ins, 2, body_of(a), peertest::text_bytes("!"), 1));
    EXPECT_EQ(g32(a, 64 + 9), 4u);
    ASSERT_EQ(
        rc_of(x.c.call(peertest::execute_req(ins, ps, {{peertest::cint(1), peertest::cstream(body_of(a))}}))),
        0);
    a = x.c.call(peertest::execute_req(ins, ps, {{peertest::cint(2), peertest::cstream(body_of(a))}}));
    EXPECT_EQ(rc_of(a), -6817) << "the stream was the first execution's";
    std::vector<peertest::Row> got = x.rows("select c || '' from t");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].vals[0].text, "\xC3\xA9t\xC3\xA9!");

    peer_options o4 = lob_options(10);
    o4.lob_kind4 = true;
    Session y;
    ASSERT_TRUE(y.open(o4));
    y.exec("create table t(c clob)");
    ins = y.prepare("insert into t values(?)");
    a = y.c.call(peertest::put_data2_req(ins, 1, peertest::blob_head(), peertest::text_bytes("xyz"), 3));
    EXPECT_EQ(hexs(body_of(a)), hexs(hex("04 0100000000000000 FFFFFFFF 0000 0000 00000000 0300000000000000")))
        << "kind 4: 29 bytes, the length at 21";
    a = y.c.call(peertest::execute_req(ins, {Param{0, 19, 0, 0}}, {{peertest::cstream(body_of(a))}}));
    EXPECT_EQ(rc_of(a), 0) << "a 29-byte descriptor in the cell";
}

// The output values of the canned procedure, one parameter of each kind, in one answer.
TEST(PeerOutputParameters, EveryKindIsAnsweredInParameterOrder)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options(9)));
    Bytes p = x.c.call(peertest::prepare_req(x.s, "call rvi_proc(?, ?, ?, ?, ?, ?, ?)", false));
    ASSERT_EQ(rc_of(p), 0) << peertest::error_text(p);
    EXPECT_EQ(g16(p, 20), 162u) << "a procedure call";
    EXPECT_EQ(g16(p, 22), 7u);
    EXPECT_EQ(g16(p, 24), 0u);
    EXPECT_EQ(g16(p, 64 + 22), 2u) << "described as input and output";
    std::vector<Param> ps = {
        Param{2, 7, 4, 0},  // 1 input and output: 41 + 1
        Param{1, 7, 4, 0},  // 2 output: its number
        Param{1, 2, 5, 0},  // 3 output: 5 characters
        Param{2, 11, 8, 0}, // 4 input and output: 1.25 x 2
        Param{0, 2, 10, 0}, // 5 input only: no value back
        Param{1, 12, 3, 0}, // 6 output BLOB of 3 bytes: in row
        Param{2, 2, 10, 0}, // 7 input and output NULL
    };
    Bytes a = x.c.call(peertest::execute_req(
        x.s, ps,
        {{peertest::cint(41), peertest::cdouble(1.25), peertest::ctext("ignored"), peertest::cnull()}}));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    Bytes h = zeros(64);
    peertest::p32(h, 0, (uint32_t)x.s);
    peertest::p16(h, 4, 13);
    peertest::p16(h, 20, 162);
    peertest::p16(h, 32, 1); // output values follow
    peertest::p32(h, 51, 1); // the session's first execution
    Bytes body = concat({hex("0400 2A000000"), hex("0400 02000000"), hex("0500 4142434445"),
                         hex("0800 0000000000000440"),
                         hex("3200 01 0100000000000000 03000000 0000 0000 00000000 FFFFFFFF FFFF"), zeros(12),
                         hex("0300000000000000 000102"), hex("FEFF")});
    peertest::p32(h, 6, (uint32_t)body.size());
    EXPECT_EQ(hexs(peertest::unframed(a)), hexs(concat({h, body})));

    struct Bad {
        Bytes req;
        int32_t code;
        const char* why;
    } bad[] = {
        {peertest::prepare_req(x.s, "call rvi_proc(?)", true), -6807, "markers need an execute request"},
        {peertest::prepare_req(x.s, "call rvi_proc(1)", true), -2007,
         "an argument that is no marker or query"},
        {peertest::prepare_req(x.s, "call rvi_proc(?) x", false), -2007, "text after the call"},
    };
    for (const Bad& r : bad) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rc_of(x.c.call(r.req)), r.code);
    }
    ASSERT_EQ(rc_of(x.c.call(peertest::prepare_req(x.s, "CALL  RVI_PROC ( ? , ? ) ;", false))), 0);
    struct BadExec {
        std::vector<Param> ps;
        std::vector<Cell> cells;
        int32_t code;
        const char* why;
    } bad_exec[] = {
        {{Param{1, 7, 4, 0}}, {}, -6813, "one parameter for two"},
        {{Param{1, 9, 10, 2}, Param{1, 7, 4, 0}}, {}, -6809, "a DEC output"},
        {{Param{2, 7, 4, 0}, Param{1, 7, 4, 0}},
         {peertest::cint(INT32_MAX)},
         -6102,
         "no integer above the top"},
    };
    for (const BadExec& r : bad_exec) {
        SCOPED_TRACE(r.why);
        std::vector<std::vector<Cell>> rows;
        if (!r.cells.empty())
            rows.push_back(r.cells);
        EXPECT_EQ(rc_of(x.c.call(peertest::execute_req(x.s, r.ps, rows))), r.code);
    }
}

// A stream parameter (kind 8, input and output on the wire) of TEXT: 40,000 characters in, upper-cased
// out of row, read back with two get-data pieces.
TEST(PeerOutputParameters, AStreamOutputValueComesInTwoPieces)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options(10)));
    ASSERT_EQ(rc_of(x.c.call(peertest::prepare_req(x.s, "call rvi_proc(?)", false))), 0);
    std::vector<Param> ps = {Param{2, 19, 0, 0}};
    ASSERT_EQ(rc_of(x.c.call(peertest::pre_exec_req(x.s, ps))), 0);
    std::string in;
    for (int i = 0; i < 40000; ++i)
        in.push_back((char)('a' + i % 26));
    Bytes a =
        x.c.call(peertest::put_data2_req(x.s, 1, peertest::blob_head(), peertest::text_bytes(in), 40000));
    ASSERT_EQ(rc_of(a), 0);
    a = x.c.call(peertest::execute_req(x.s, ps, {{peertest::cstream(body_of(a))}}));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    // The output value: a 47-byte kind-2 descriptor of LOB 2 (the stream was 1), 40,000 characters,
    // of no table.
    Bytes h = zeros(64);
    peertest::p32(h, 0, (uint32_t)x.s);
    peertest::p16(h, 4, 13);
    peertest::p16(h, 20, 162);
    peertest::p16(h, 32, 1);
    peertest::p32(h, 51, 1);
    Bytes body = concat({hex("2F00 02 0200000000000000 409C0000 0000 0000 00000000 FFFFFFFF FFFF"), zeros(12),
                         hex("409C000000000000")});
    peertest::p32(h, 6, (uint32_t)body.size());
    EXPECT_EQ(hexs(peertest::unframed(a)), hexs(concat({h, body})));

    LobRef ref{1, -1, -1, 2};
    a = x.c.call(peertest::get_data_req(x.s, ref, 0, 0, 0, 31616));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(hexs(Bytes(a.begin() + 64, a.begin() + 77)), hexs(hex("00 807B0000 0000 807B0000 0000")))
        << "not the last; 31,616 bytes; next at 31,616";
    std::string out(a.begin() + 77, a.end());
    a = x.c.call(peertest::get_data_req(x.s, ref, 0, 31616, 0, 31616));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(Bytes(a.begin() + 64, a.begin() + 77)), hexs(hex("01 C0200000 0000 409C0000 0000")))
        << "the last: 8,384 bytes";
    out.append(a.begin() + 77, a.end());
    std::string up = in;
    for (char& ch : up)
        ch = (char)(ch - 32);
    EXPECT_EQ(out, up);
}

// An add-batch body is an execute request of several rows; with continue-after-error the failing row
// is listed by its place in the message.
TEST(PeerAddBatch, ARowErrorAtRowTwoIsListedAndTheOthersStay)
{
    Session x;
    ASSERT_TRUE(x.open(peertest::base_options()));
    x.exec("create table u(k integer primary key)");
    x.exec("insert into u values(2)");
    int32_t ins = x.prepare("insert into u values(?)");
    peertest::ExecFields ef;
    ef.cont = 1;
    std::vector<Param> ps = {Param{0, 7, 4, 0}};
    Bytes a = x.c.call(
        peertest::execute_req(ins, ps, {{peertest::cint(1)}, {peertest::cint(2)}, {peertest::cint(3)}}, ef));
    std::string text = "UNIQUE constraint failed: u.k";
    Bytes body = concat({hex("000000000000 000000000003"),                // the last row written
                         hex("00000000 01000000 01000000 36E6FFFF 1D00"), // 1 error: row index 1, -6602
                         peertest::text_bytes(text)});
    Bytes h = zeros(64);
    peertest::p32(h, 0, (uint32_t)ins);
    peertest::p16(h, 4, 13);
    peertest::p32(h, 6, (uint32_t)body.size());
    peertest::p32(h, 10, 121);
    peertest::p16(h, 20, 157);
    peertest::p64(h, 24, 2);
    peertest::p32(h, 51, 3); // create, insert, this
    EXPECT_EQ(hexs(peertest::unframed(a)), hexs(concat({h, body})));

    // The next part of the same batch is answered on its own, its row indexes counted from 0 again.
    a = x.c.call(
        peertest::execute_req(ins, ps, {{peertest::cint(3)}, {peertest::cint(4)}, {peertest::cnull()}}, ef));
    ASSERT_EQ(rc_of(a), 121);
    EXPECT_EQ(g64(a, 24), 2);
    EXPECT_EQ(g32(a, 64 + 12 + 4), 1u) << "one error";
    EXPECT_EQ(g32(a, 64 + 12 + 8), 0u) << "at the first row of this part";
    std::vector<peertest::Row> got = x.rows("select k from u order by k");
    ASSERT_EQ(got.size(), 5u) << "1, 2, 3, 4 and the NULL key, which SQLite numbers 5";
}

} // namespace

} // namespace rvi_t_dae_test
