// LOB columns against a peer on loopback: their descriptions and descriptors, reads by locator and by
// get-data, the get-data array, writes and truncations that reach the table, and the answers broken
// on purpose for the client's fault tests.  Golden bytes are worked out by hand from the message
// layouts.
#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_lob_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::body_of;
using peertest::Bytes;
using peertest::Client;
using peertest::concat;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::hex;
using peertest::hexs;
using peertest::LobCtx;
using peertest::LobRef;
using peertest::Peer;
using peertest::rc_of;
using peertest::Session;
using peertest::zeros;

// An answer header: statement id, command, body length, return code; every other byte 0.
Bytes answer_head(int32_t stmt, uint16_t cmd, size_t body, int32_t rc = 0)
{
    // Tests compare a whole header with this one, so a stray non-zero byte anywhere in an answer's
    // head fails. A test whose answer fills another field patches it in afterwards, as the
    // get-data array does with its count at byte 20.
    Bytes h = zeros(64);
    peertest::p32(h, 0, (uint32_t)stmt);
    peertest::p16(h, 4, cmd);
    peertest::p32(h, 6, (uint32_t)body);
    peertest::p32(h, 10, (uint32_t)rc);
    return h;
}

peer_options lob_options(uint16_t level = 9, uint8_t fmt = 1, uint8_t len64 = 1)
{
    // With lob_inrow at 100, the 3-byte values of these tests travel in the row behind their
    // descriptor, while a 200-byte one leaves only its descriptor there. Settings beyond the three
    // arguments, such as msg_kib, lob_kind4 or faults, are put into the returned copy before the
    // peer starts.
    peer_options o = peertest::base_options();
    o.lob_columns = true;
    o.lob_inrow = 100;
    o.level = level;
    o.lob_fmt = fmt;
    o.lob_len64 = len64;
    return o;
}

std::string text_of(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

TEST(PeerLob, LoginAnnouncesTheLobSettings)
{
    struct Row {
        uint16_t level;
        uint8_t fmt, len64;
        int32_t kib;
    } rows[] = {{10, 0, 0, 0}, {9, 1, 1, 64}, {8, 1, 0, 16}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.level);
        peer_options o = lob_options(r.level, r.fmt, r.len64);
        o.msg_kib = r.kib;
        Peer peer(o);
        ASSERT_TRUE(peer.ok());
        Client c;
        ASSERT_TRUE(c.connect_tcp(peer.port()));
        Bytes st = c.startup();
        EXPECT_EQ(g16(st, 48), r.level) << "the protocol level";
        Bytes lg = c.login("SYSDBA", "pass word 9");
        ASSERT_EQ(rc_of(lg), 0);
        EXPECT_EQ(lg[43], r.fmt) << "the LOB descriptor form";
        EXPECT_EQ((int32_t)g32(lg, 44), r.kib) << "the default message size; 0 turns LOB prefetch off";
        EXPECT_EQ(lg[51], r.len64) << "64-bit LOB lengths";
        int32_t s = c.alloc_stmt();
        Bytes a = c.exec(s, "select 1 union all select 2");
        EXPECT_EQ(g32(a, 35), 2u) << "answers still carry rows";
    }
}

TEST(PeerLob, LobColumnsAreDescribedWithTheirTableAndColumn)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options()));
    x.exec("create table t(id integer primary key, b blob, c clob, v varchar(10), d varbinary(4))");
    Bytes a = x.c.call(peertest::prepare_req(x.s, "select b, c, v, d from t", false));
    ASSERT_EQ(rc_of(a), 0);
    ASSERT_EQ(g16(a, 24), 4u);
    // b: BLOB of length 2^31-1, flag bit 1 (LOB location), names, then the first table id the
    // instance gave (1000) and b's place in the table (1).
    Bytes b = concat({hex("0C000000 FFFFFF7F 00000000 01000000 0200 0000 0000 0000 0100 0400 0100 0400"),
                      peertest::text_bytes("bBLOBtmain"), hex("E8030000 0100")});
    // Type 0x13 is 19, and the 16-bit numbers 1, 4, 1, 4 before the names are the lengths of c,
    // TEXT, t and main. A CLOB is announced as TEXT. The column's place counts from 0, which is
    // id, so c has 2. Each description takes 32 + 10 + 6 = 48 bytes.
    Bytes c = concat({hex("13000000 FFFFFF7F 00000000 01000000 0200 0000 0000 0000 0100 0400 0100 0400"),
                      peertest::text_bytes("cTEXTtmain"), hex("E8030000 0200")});
    Bytes body = body_of(a);
    // The slices below would run past the end of a shorter body, so this check has to stop the
    // test.
    ASSERT_GE(body.size(), b.size() + c.size());
    EXPECT_EQ(hexs(Bytes(body.begin(), body.begin() + (long)b.size())), hexs(b));
    EXPECT_EQ(hexs(Bytes(body.begin() + (long)b.size(), body.begin() + (long)(b.size() + c.size()))),
              hexs(c));
    // v's description starts at 64 + 48 + 48 = 160. From here on only the type at the start is
    // compared, and for v the flags at offset 16; desc_len gives the step to the next description.
    size_t off = 64 + b.size() + c.size();
    EXPECT_EQ(g32(a, off), 2u) << "VARCHAR stays VARCHAR";
    EXPECT_EQ(g16(a, off + 16), 0u) << "and carries no LOB location";
    off += peertest::desc_len(a, off);
    EXPECT_EQ(g32(a, off), 18u) << "VARBINARY stays VARBINARY";

    peer_options p1 = peertest::base_options();
    Session y;
    ASSERT_TRUE(y.open(p1));
    y.exec("create table t(b blob, c clob)");
    a = y.c.call(peertest::prepare_req(y.s, "select b, c from t", false));
    EXPECT_EQ(g32(a, 64), 18u) << "without LOB columns a BLOB is VARBINARY";
    EXPECT_EQ(g32(a, 64 + peertest::desc_len(a, 64)), 2u) << "and a CLOB VARCHAR";
}

// The descriptors of an in-row value ("abc") and an out-of-row value (200 bytes) of row 7, for each
// form of the login's LOB settings.
TEST(PeerLob, DescriptorsByLevelAndForm)
{
    // Both ROWIDs name row 7: the 12-byte form ends in the number with its high byte first, the
    // 8-byte form starts with the low byte.
    Bytes rid9 = hex("000000000000 000000000007");
    Bytes rid8 = hex("0700000000000000");
    Bytes tab = hex("E8030000"); // the first table id
    // The full descriptor is a kind byte, an 8-byte LOB id, a 4-byte length, 8 further bytes,
    // table (4), column (2), ROWID (12 or 8) and a 64-bit length: 47 or 43 bytes. Without row
    // information it stops at 21 bytes out of row and at 13 in row, where the text follows at
    // once. Kind 4 puts FFFFFFFF in the 32-bit length and the real 200 (C8) in the last field.
    struct Row {
        uint16_t level;
        uint8_t fmt;
        bool kind4;
        Bytes blob; // 200 zero bytes, LOB id 1: out of row
        Bytes clob; // "abc", LOB id 2: in row, the text follows
        const char* why;
    } rows[] = {
        {9, 1, false,
         concat({hex("02 0100000000000000 C8000000 0000 0000 00000000"), tab, hex("0100"), rid9,
                 hex("C800000000000000")}),
         concat({hex("01 0200000000000000 03000000 0000 0000 00000000"), tab, hex("0200"), rid9,
                 hex("0300000000000000 616263")}),
         "level 9 with row information: 47 bytes"},
        {8, 1, false,
         concat({hex("02 0100000000000000 C8000000 0000 0000 00000000"), tab, hex("0100"), rid8,
                 hex("C800000000000000")}),
         concat({hex("01 0200000000000000 03000000 0000 0000 00000000"), tab, hex("0200"), rid8,
                 hex("0300000000000000 616263")}),
         "level 8 with row information: 43 bytes, the old ROWID"},
        {9, 0, false, hex("02 0100000000000000 C8000000 0000 0000 00000000"),
         hex("01 0200000000000000 03000000 616263"), "without row information: 21 and 13 bytes"},
        {9, 0, true,
         concat({hex("04 0100000000000000 FFFFFFFF 0000 0000 00000000"), tab, hex("0100"), rid9,
                 hex("C800000000000000")}),
         hex("01 0200000000000000 03000000 616263"), "kind 4 always has every field"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        peer_options o = lob_options(r.level, r.fmt);
        o.lob_kind4 = r.kind4;
        // Every row opens a session with a peer of its own, so the ids start again and table id
        // 1000 and LOB ids 1 and 2 hold each time.
        Session x;
        ASSERT_TRUE(x.open(o));
        x.exec("create table t(id integer primary key, b blob, c text)");
        x.exec("insert into t values(7, zeroblob(200), 'abc')");
        std::vector<peertest::Row> got = x.rows("select id, b, c from t", r.level);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].rowno, 7u);
        EXPECT_EQ(hexs(peertest::text_bytes(got[0].vals[1].text)), hexs(r.blob));
        EXPECT_EQ(hexs(peertest::text_bytes(got[0].vals[2].text)), hexs(r.clob));
        // This measures the hand-written bytes, not the answer, so that the sizes named in the
        // rows stay true when the bytes are edited.
        if (r.level == 9 && r.fmt == 1 && !r.kind4) {
            EXPECT_EQ(r.blob.size(), 47u);
        }
        if (r.level == 8 && r.fmt == 1) {
            EXPECT_EQ(r.blob.size(), 43u);
        }
    }
}

TEST(PeerLob, RowsOfAQueryWithoutItsRowidStillNameTheirRows)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options()));
    x.exec("create table t(k varchar(4), b blob)");
    x.exec("insert into t values('one', x'01'), ('two', x'0202'), ('six', x'06')");
    // Deleting 'one' separates a row's own number from its place: 'two' and 'six' keep 2 and 3,
    // where counting the rows of the result would give 1 and 2. Descending order puts 'two' first.
    x.exec("delete from t where k = 'one'");
    std::vector<peertest::Row> got = x.rows("select b, k from t where k <> 'zzz' order by k desc");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].rowno, 2u) << "the peer added the rowid to name the row of 'two'";
    EXPECT_EQ(got[1].rowno, 3u);
    ASSERT_EQ(got[0].vals.size(), 2u) << "the added column is not shown";
    EXPECT_EQ(got[0].vals[1].text, "two");
    // Two rows with different blobs are left, so distinct and group by give 2, the union 2 + 2 and
    // the join 2 * 2. The rows' own numbers are 2 and 3, so the 1 and 2 expected below can only be
    // places.
    struct Plain {
        const char* sql;
        size_t rows;
    } others[] = {{"select distinct b from t", 2},
                  {"select b from t group by b", 2},
                  {"select b from t union all select b from t", 4},
                  {"select t.b, t.k from t, t as u where 1", 4}};
    for (const Plain& p : others) {
        SCOPED_TRACE(p.sql);
        got = x.rows(p.sql);
        ASSERT_EQ(got.size(), p.rows);
        EXPECT_EQ(got[0].rowno, 1u) << "not a plain query of one table: rows numbered by place";
        EXPECT_EQ(got[1].rowno, 2u);
    }
}

// The whole road of a large value: streamed in with PUT_DATA2 pieces, stored, read back in pieces of
// 32,768 bytes by GET_LOB_DATA.
TEST(PeerLob, AHundredThousandByteBlobStreamedInReadsBackByteForByte)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options(10)));
    x.exec("create table t(id integer primary key, b blob)");
    Bytes value(100000);
    // i * 7 alone repeats every 256 bytes and would look the same at every 32,768-byte boundary. i
    // / 251 shifts the pattern, by 130 at byte 32,768, so pieces swapped or repeated show in the
    // comparison.
    for (size_t i = 0; i < value.size(); ++i)
        value[i] = (uint8_t)(i * 7 + i / 251);
    int32_t ins = x.c.alloc_stmt();
    ASSERT_EQ(rc_of(x.c.call(peertest::prepare_req(ins, "insert into t values(?, ?)", false))), 0);
    std::vector<peertest::Param> ps = {peertest::Param{0, 7, 4, 0}, peertest::Param{0, 12, 0x7FFFFFFF, 0}};
    // The order is prepare, parameter descriptions, pieces, execute. The pieces name their
    // parameter by number, counted from 1, so the blob is 2; the execute repeats the same
    // descriptions.
    ASSERT_EQ(rc_of(x.c.call(peertest::pre_exec_req(ins, ps))), 0);
    // The first piece goes out with blob_head, as no LOB exists yet. Each answer returns a
    // descriptor, and sending it with the next piece is what makes the three pieces fill one LOB.
    Bytes desc = peertest::blob_head();
    size_t at = 0;
    for (size_t piece : {40000u, 40000u, 20000u}) {
        Bytes p(value.begin() + (long)at, value.begin() + (long)(at + piece));
        Bytes a = x.c.call(peertest::put_data2_req(ins, 2, desc, p, (uint32_t)p.size()));
        ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
        at += piece;
        // The descriptor of the LOB filled so far: kind 2, the new LOB id 1, its length.
        Bytes want = hex("02 0100000000000000 00000000 0000 0000 00000000");
        // The length sits at byte 9, after the kind and the 8-byte id: 40,000, then 80,000, then
        // 100,000.
        peertest::p32(want, 9, (uint32_t)at);
        ASSERT_EQ(hexs(body_of(a)), hexs(want));
        EXPECT_EQ(g32(a, 6), 21u);
        desc = body_of(a);
    }
    // The row carries only the last descriptor; the 100,000 bytes are already with the peer and
    // are not sent again.
    Bytes a = x.c.call(peertest::execute_req(ins, ps, {{peertest::cint(1), peertest::cstream(desc)}}));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g64(a, 24), 1);

    std::vector<peertest::Row> got = x.rows("select id, b from t");
    ASSERT_EQ(got.size(), 1u);
    LobCtx ctx;
    peertest::LobDesc d = peertest::lob_desc(got[0].vals[1].text, ctx);
    EXPECT_EQ(d.kind, 2);
    EXPECT_EQ(d.len32, 100000u);
    EXPECT_EQ(d.len64, 100000);
    LobRef ref = peertest::lob_ref(d);
    // Empties the peer's record of commands, so that the count of 5 further down covers the reads
    // alone and not the insert and select before them.
    peer_clear_commands(x.peer->srv());
    Bytes back;
    int16_t file = 0;
    int32_t page = 0;
    int64_t cont = 0;
    for (int i = 0; i < 4; ++i) {
        a = x.c.call(peertest::lob_read_req(ref, ctx, (int64_t)back.size(), 32768, file, page, cont, 1));
        ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
        // The body is a flag at 64, the piece length at 65, the next position as file (69), page
        // (71) and offset (75), then the piece at 83. Three full pieces make 98,304 bytes, which
        // leaves 1,696 for the fourth.
        uint32_t n = g32(a, 65);
        EXPECT_EQ(n, i < 3 ? 32768u : 1696u);
        EXPECT_EQ(a[64], i < 3 ? 0 : 1) << "the last piece says so";
        EXPECT_EQ(g64(a, 75), (int64_t)(back.size() + n)) << "position: the next offset";
        file = (int16_t)g16(a, 69);
        page = (int32_t)g32(a, 71);
        cont = g64(a, 75);
        back.insert(back.end(), a.begin() + 83, a.begin() + 83 + n);
        ASSERT_EQ(a.size(), 83u + n);
    }
    EXPECT_TRUE(back == value) << "byte-identical";
    // The value's bytes are numbered 0 to 99,999, so offset 100,000 is the first past the end:
    // code 100 and a bare 64-byte header.
    a = x.c.call(peertest::lob_read_req(ref, ctx, 100000, 32768));
    EXPECT_EQ(rc_of(a), 100) << "past the end";
    EXPECT_EQ(a.size(), 64u);
    std::vector<peer_cmd_rec> log = peer_get_commands(x.peer->srv());
    ASSERT_EQ(log.size(), 5u) << "four pieces and the end: no other exchange";
    for (const peer_cmd_rec& r : log) {
        EXPECT_EQ(r.cmd, 32u);
        EXPECT_EQ(r.head[20], 0) << "a LOB read, not a BFILE read";
    }
    a = x.c.call(peertest::lob_len_req(ref, ctx, 1));
    EXPECT_EQ(g64(a, 64), 100000);
}

// The answer to a read of a 3-byte value in both forms of LOB lengths: flag, piece length, the next
// position (file 0, page 3) and the position value 3 in 4 or 8 bytes, then the piece.
TEST(PeerLob, ReadAnswerInFourAndEightByteForms)
{
    for (uint8_t len64 : {0, 1}) {
        SCOPED_TRACE(len64 ? "8-byte lengths" : "4-byte lengths and the closing triple");
        Session x;
        ASSERT_TRUE(x.open(lob_options(9, 1, len64)));
        x.exec("create table t(id integer primary key, b blob)");
        x.exec("insert into t values(7, x'616263')");
        std::vector<peertest::Row> got = x.rows("select id, b from t");
        ASSERT_EQ(got.size(), 1u);
        LobCtx ctx;
        ctx.len64 = len64 != 0;
        LobRef ref = peertest::lob_ref(peertest::lob_desc(got[0].vals[1].text, ctx));
        Bytes a = x.c.call(peertest::lob_read_req(ref, ctx, 0, 32768, 0, 0, 0, 7));
        // The body is 1 + 4 + 2 + 4 + 8 + 3 = 22 bytes with 8-byte lengths and 18 with 4-byte
        // ones. Reading the short form as the long one would swallow the piece as part of the
        // position, so ctx.len64 has to follow the login's setting.
        Bytes body = len64 ? hex("01 03000000 0000 03000000 0300000000000000 616263")
                           : hex("01 03000000 0000 03000000 03000000 616263");
        // These LOB commands belong to no statement, so the header carries statement id -1; 32 is
        // the read and 29 the length query.
        EXPECT_EQ(hexs(peertest::unframed(a)), hexs(concat({answer_head(-1, 32, body.size()), body})));
        a = x.c.call(peertest::lob_len_req(ref, ctx, 7));
        Bytes lb = len64 ? hex("0300000000000000") : hex("03000000");
        EXPECT_EQ(hexs(peertest::unframed(a)), hexs(concat({answer_head(-1, 29, lb.size()), lb})));
    }
}

TEST(PeerLob, WritesAndTruncationsReachTheRow)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options()));
    x.exec("create table t(id integer primary key, b blob, c text)");
    x.exec("insert into t values(1, x'0011223344', 'h\xC3\xA9llo w\xC3\xB6rld')");
    std::vector<peertest::Row> got = x.rows("select b, c from t");
    LobCtx ctx;
    LobRef b = peertest::lob_ref(peertest::lob_desc(got[0].vals[0].text, ctx));
    // The second argument marks a character LOB: offsets and lengths of c count characters, those
    // of b bytes.
    LobRef c = peertest::lob_ref(peertest::lob_desc(got[0].vals[1].text, ctx), true);
    EXPECT_EQ(got[0].rowno, 1u);

    // The write starts at byte 2 of 5 and brings 4 bytes: AA BB CC replace 22 33 44 and DD lands
    // past the old end, for 6 bytes in all.
    Bytes a = x.c.call(peertest::lob_write_req(b, ctx, 3, 2, hex("AABBCCDD"), 1));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(hexs(body_of(a)),
              hexs(hex("04000000 0100000000000000 0000 0000 00000000 0000 06000000 0600000000000000")))
        << "4 units written, LOB id 1, the next position 6";
    // hex(b), like c || '' below, is an expression and not a LOB column, so it arrives as plain
    // text instead of a descriptor and shows what the table holds.
    got = x.rows("select hex(b) from t");
    EXPECT_EQ(got[0].vals[0].text, "0011AABBCCDD") << "overwritten from byte 2 and extended";

    // TEXT counts characters: write "ÄÖ" over characters 1 and 2 of "héllo wörld".
    a = x.c.call(peertest::lob_write_req(c, ctx, 3, 1, peertest::text_bytes("\xC3\x84\xC3\x96"), 1));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g32(a, 64), 2u) << "two characters";
    got = x.rows("select c || '' from t");
    EXPECT_EQ(got[0].vals[0].text, "h\xC3\x84\xC3\x96lo w\xC3\xB6rld");
    a = x.c.call(peertest::lob_len_req(c, ctx, 1));
    EXPECT_EQ(g64(a, 64), 11) << "characters, not bytes";

    // Eight of the 11 characters stay and the trailing "rld" goes. The answer gives the new
    // length, 8, and c's LOB id, 2.
    a = x.c.call(peertest::lob_trunc_req(c, ctx, 8, 1));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(hexs(body_of(a)), hexs(hex("0800000000000000 0200000000000000")));
    got = x.rows("select c || '' from t");
    EXPECT_EQ(got[0].vals[0].text, "h\xC3\x84\xC3\x96lo w\xC3\xB6");
    a = x.c.call(peertest::lob_read_req(c, ctx, 6, 2));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(text_of(Bytes(a.begin() + 83, a.end())), "w\xC3\xB6") << "2 characters, 3 bytes";
    EXPECT_EQ(a[64], 1) << "the end";

    // These rows rest on the changes above. b holds 6 bytes by now: a write at 6 would append, one
    // at 7 would skip byte 6, and a truncation to 7 would have to grow the value. C3 is the first
    // byte of a two-byte UTF-8 character, sent without its second.
    struct Bad {
        Bytes req;
        int32_t code;
        const char* why;
    } bad[] = {
        {peertest::lob_write_req(b, ctx, 3, 7, hex("01"), 1), -6818, "a write that would leave a gap"},
        {peertest::lob_trunc_req(b, ctx, 7, 1), -6818, "a truncation that would lengthen"},
        {peertest::lob_write_req(c, ctx, 3, 0, hex("C3"), 1), -6801, "TEXT cut inside a character"},
        {peertest::lob_len_req(LobRef{0, 0, 0, 99}, ctx), -6817, "an id the session never gave"},
    };
    for (const Bad& r : bad) {
        SCOPED_TRACE(r.why);
        EXPECT_EQ(rc_of(x.c.call(r.req)), r.code);
    }
    // b's id is still one the session gave, yet without its row it is answered like an unknown
    // one.
    x.exec("delete from t");
    EXPECT_EQ(rc_of(x.c.call(peertest::lob_len_req(b, ctx, 1))), -6817) << "the row is gone";
}

TEST(PeerLob, ALocatorsNewLobIsBoundByItsDescriptor)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options()));
    x.exec("create table t(id integer primary key, b blob)");
    LobCtx ctx;
    // The new LOB belongs to no row yet. Its id comes back at byte 68, after the 4-byte count of
    // units written, and with that id alone the next write appends at offset 3.
    Bytes a = x.c.call(peertest::lob_write_req(LobRef{}, ctx, 3, 0, hex("0A0B0C"), 0));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    int64_t id = g64(a, 68);
    EXPECT_EQ(id, 1) << "a write by a locator without a LOB makes one";
    a = x.c.call(peertest::lob_write_req(LobRef{0, 0, 0, id}, ctx, 3, 3, hex("0D"), 0));
    ASSERT_EQ(rc_of(a), 0);
    // The locator's cell: -5 and the 47-byte descriptor (kind 2, in-row length -1).
    Bytes desc =
        concat({hex("02"), zeros(8), hex("FFFFFFFF"), zeros(8), hex("FFFFFFFF FFFF"), zeros(12), zeros(8)});
    // Table and column are -1 in this descriptor, so only the id at bytes 1 to 8 leads the peer to
    // the data. The same bytes serve again at the end of the test with id 42.
    peertest::p64(desc, 1, (uint64_t)id);
    int32_t ins = x.c.alloc_stmt();
    ASSERT_EQ(rc_of(x.c.call(peertest::prepare_req(ins, "insert into t values(?, ?)", false))), 0);
    std::vector<peertest::Param> ps = {peertest::Param{0, 7, 4, 0}, peertest::Param{0, 12, 0, 0}};
    // An in-row locator carries its data after the descriptor; a locator without a LOB is NULL.
    Bytes inrow = concat({hex("01"), zeros(8), hex("02000000"), zeros(34), hex("EEFF")});
    // One execute inserts three rows, each with another kind of cell: a LOB known by its id, data
    // carried in the row itself, and -6 for no LOB.
    a = x.c.call(peertest::execute_req(ins, ps,
                                       {{peertest::cint(1), peertest::clocator(desc)},
                                        {peertest::cint(2), peertest::clocator(inrow)},
                                        {peertest::cint(3), peertest::Cell{-6, {}}}}));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    std::vector<peertest::Row> got = x.rows("select id, hex(b), b is null from t order by id");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].vals[1].text, "0A0B0C0D");
    EXPECT_EQ(got[1].vals[1].text, "EEFF");
    EXPECT_EQ(got[2].vals[2].text, "1") << "a locator without a LOB stands for NULL";
    peertest::p64(desc, 1, 42);
    // The key 4 is new, so the refusal cannot come from a duplicate id.
    a = x.c.call(peertest::execute_req(ins, ps, {{peertest::cint(4), peertest::clocator(desc)}}));
    EXPECT_EQ(rc_of(a), -6817) << "a locator of no LOB the session knows";
}

TEST(PeerLob, GetDataCutsTextAtWholeCharactersAndGoesOnWhereItStopped)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options()));
    x.exec("create table t(id integer primary key, c text)");
    // 31,615 ASCII bytes, then a 2-byte character that a 31,616-byte piece would cut, then more.
    std::string v(31615, 'a');
    v += "\xC3\xA9";
    v += std::string(1000, 'z');
    x.exec("insert into t values(1, '" + v + "')");
    std::vector<peertest::Row> got = x.rows("select id, c from t");
    LobCtx ctx;
    peertest::LobDesc d = peertest::lob_desc(got[0].vals[1].text, ctx);
    EXPECT_EQ(d.len32, 32616u) << "the LOB length of TEXT counts characters";
    LobRef ref = peertest::lob_ref(d, true);
    // Get-data counts bytes for TEXT too, unlike the read by locator, which counts characters. A
    // full piece of 31,616 bytes would end in the first half of the 2-byte character, so it ends
    // one byte earlier and the position (7F 7B, which is 31,615) points at that character's start.
    Bytes a = x.c.call(peertest::get_data_req(x.s, ref, 0, 0, 0, 31616));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(a[64], 0);
    EXPECT_EQ(g32(a, 65), 31615u) << "the piece stops before the character it would cut";
    EXPECT_EQ(hexs(Bytes(a.begin() + 69, a.begin() + 77)), hexs(hex("0000 7F7B0000 0000")))
        << "next: byte 31,615";
    Bytes back(a.begin() + 77, a.end());
    // Sends back the three position fields of the last answer, from which the peer goes on. What
    // is left is 2 + 1,000 = 1,002 bytes.
    a = x.c.call(
        peertest::get_data_req(x.s, ref, (int16_t)g16(a, 69), (int32_t)g32(a, 71), g16(a, 75), 31616));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(a[64], 1) << "the last piece";
    EXPECT_EQ(g32(a, 65), 1002u);
    back.insert(back.end(), a.begin() + 77, a.end());
    EXPECT_EQ(text_of(back), v);
    // Byte 31,616, counted from 0, is the second byte of the 2-byte character; the peer refuses to
    // start there rather than send half of it.
    a = x.c.call(peertest::get_data_req(x.s, ref, 0, 31616, 0, 31616));
    EXPECT_EQ(rc_of(a), -6818) << "a position inside a character";
}

// A TEXT value of more than a piece read by locator at any offset, forward, backward and past the
// end, in characters of one to four bytes; and every change of the row shows in the next piece,
// one between the query and the first piece (the query's own read of the value is kept) and ones
// between two pieces: an update of the session's, one it rolled back, one another session
// committed, the table dropped.
TEST(PeerLob, PiecesFollowTheRowAndStartAtAnyCharacter)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options()));
    x.exec("create table t(id integer primary key, c text)");
    const char* const kWide[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"};
    std::vector<std::string> chars; // 30,000 characters (67,500 bytes): a digit, then one of 1 to 4 bytes
    for (int k = 0; k < 15000; ++k) {
        chars.push_back(std::string(1, (char)('0' + k % 10)));
        chars.push_back(kWide[k % 4]);
    }
    std::string v;
    for (const std::string& ch : chars)
        v += ch;
    x.exec("insert into t values(1, '" + v + "')");
    peertest::Client other;
    ASSERT_TRUE(other.open(x.peer->port()));
    const int32_t os = other.alloc_stmt();
    // The descriptor is taken once, here, and serves every piece below; the changes made in
    // between must show through it until the table is dropped.
    std::vector<peertest::Row> got = x.rows("select c from t");
    LobCtx ctx;
    LobRef ref = peertest::lob_ref(peertest::lob_desc(got[0].vals[0].text, ctx), true);
    ASSERT_EQ(rc_of(other.exec(os, "update t set c = 'w' || c")), 0);
    // Reads n characters from a character offset, with the file, page and position fields always
    // 0, so that no request hands on the position of an earlier piece. A failed read returns "rc"
    // and its code as text, which makes the comparison fail with the code in its message.
    auto piece = [&](int64_t from, int32_t n, int32_t* rc = nullptr) {
        Bytes a = x.c.call(peertest::lob_read_req(ref, ctx, from, n, 0, 0, 0, 1));
        if (rc != nullptr)
            *rc = rc_of(a);
        if (rc_of(a) != 0)
            return std::string("rc ") + std::to_string(rc_of(a));
        return text_of(Bytes(a.begin() + 83, a.begin() + 83 + g32(a, 65)));
    };
    // Clips at the last character, as the peer's answer does, so a request that runs over the end
    // needs no special case: 50 characters from 29,990 give 10.
    auto want = [&](size_t from, size_t n) {
        std::string w;
        for (size_t i = from; i < from + n && i < chars.size(); ++i)
            w += chars[i];
        return w;
    };
    EXPECT_EQ(piece(0, 2), "w0") << "committed after the query, before the first piece";
    // Takes the 'w' off again, so that the text equals chars for the offset checks that follow.
    ASSERT_EQ(rc_of(other.exec(os, "update t set c = substr(c, 2)")), 0);
    for (int64_t at = 0; at < 30000; at += 7000)
        EXPECT_EQ(piece(at, 7000), want((size_t)at, 7000)) << "in order from " << at;
    for (int64_t at : {25000, 10, 29999, 15000, 14999, 0, 29990, 1, 29998, 15001}) // jumps both ways
        EXPECT_EQ(piece(at, 50), want((size_t)at, 50)) << "from " << at;
    int32_t rc = 0;
    piece(30000, 10, &rc);
    EXPECT_EQ(rc, 100) << "past the end";

    EXPECT_EQ(piece(0, 3), want(0, 3));
    x.exec("update t set c = 'x' || c");
    EXPECT_EQ(piece(0, 3), "x" + want(0, 2)) << "the session's update";
    // With 'x' in front, offset 29,990 is chars[29989], and 30,001 - 29,990 = 11 characters
    // remain. An offset remembered from before the update would be one character off.
    EXPECT_EQ(piece(29990, 20), want(29989, 11)) << "counted again";
    // This update stays uncommitted, so the rollback below can take the 'y' away; the 'x' update
    // before it was committed and survives.
    ASSERT_EQ(rc_of(x.c.exec(x.s, "update t set c = 'y' || c", false)), 0);
    EXPECT_EQ(piece(0, 2), "yx") << "inside the session's transaction";
    ASSERT_EQ(rc_of(x.c.exec(x.s, "rollback", false)), 0);
    EXPECT_EQ(piece(0, 2), "x" + want(0, 1)) << "rolled back";
    ASSERT_EQ(rc_of(other.exec(os, "update t set c = 'z' || c")), 0);
    EXPECT_EQ(piece(0, 2), "zx") << "another session's commit";
    ASSERT_EQ(rc_of(other.exec(os, "update t set c = substr(c, 2)")), 0);
    EXPECT_EQ(piece(0, 2), "x" + want(0, 1));
    x.exec("drop table t");
    piece(0, 2, &rc);
    EXPECT_EQ(rc, -6817) << "the table is gone";
}

TEST(PeerLob, GetDataArrayAnswersEveryValueInOrder)
{
    Session x;
    ASSERT_TRUE(x.open(lob_options()));
    x.exec("create table t(id integer primary key, c text)");
    x.exec("insert into t values(1, 'abc'), (2, 'xy')");
    std::vector<peertest::Row> got = x.rows("select id, c from t order by id");
    LobCtx ctx;
    LobRef one = peertest::lob_ref(peertest::lob_desc(got[0].vals[1].text, ctx), true);
    LobRef two = peertest::lob_ref(peertest::lob_desc(got[1].vals[1].text, ctx), true);
    // Asked in the order two, one, so an answer sorted by row or by LOB id would not match.
    Bytes req = peertest::get_data_arr_req(x.s, {two, one}, 1);
    EXPECT_EQ(req.size(), 64u + 2 * 23) << "23 bytes an entry";
    Bytes a = x.c.call(req);
    Bytes body = hex("02000000 7879 03000000 616263");
    Bytes h = answer_head(x.s, 24, body.size());
    peertest::p16(h, 20, 2);
    EXPECT_EQ(hexs(peertest::unframed(a)), hexs(concat({h, body})));
    a = x.c.call(peertest::get_data_arr_req(x.s, {}, 1));
    EXPECT_EQ(hexs(peertest::unframed(a)), hexs(answer_head(x.s, 24, 0))) << "no entry, no value";
    // One good entry does not save the request: the unknown id 77 turns the whole answer into an
    // error.
    a = x.c.call(peertest::get_data_arr_req(x.s, {one, LobRef{1, 0, 0, 77}}, 1));
    EXPECT_EQ(rc_of(a), -6817);
}

TEST(PeerLob, AnswersBrokenOnPurpose)
{
    // Requests: startup 1, login 2, statement 3, create 4, insert 5, select 6; then the fault's.
    struct Row {
        // The number after @ is the request the fault strikes, counted from startup. An exchange
        // added to or removed from the loop below would move the fault to another answer, so these
        // numbers have to change with it.
        const char* fault;
        const char* why;
    } rows[] = {
        {"long-piece@7", "a LOB read piece of 32,769 bytes"},
        {"lob-len@6", "an in-row descriptor announcing more than follows"},
        {"arr-count@7", "a get-data array counting one value more"},
        {"long-piece@8", "a get-data piece longer than asked"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        peer_options o = lob_options();
        peer_fault f;
        std::string err;
        ASSERT_EQ(peer_fault_parse(r.fault, &f, &err), 0) << err;
        o.faults.push_back(f);
        Session x;
        ASSERT_TRUE(x.open(o));
        x.exec("create table t(id integer primary key, b blob)");
        x.exec("insert into t values(1, x'616263')");
        Bytes a = x.c.exec(x.s, "select id, b from t");
        ASSERT_EQ(rc_of(a), 0);
        size_t rec = peertest::after_descs(a, 2);
        // b becomes the offset of the blob column's value. The id's value takes 2 bytes of length
        // and 4 of data, and the blob's own 2-byte length ends right before b, which is why it is
        // read at b - 2.
        size_t b = rec + 2 + 12 + 4 + 6 + 2; // record length, ROWID, offsets, the id's value; b's length
        LobCtx ctx;
        std::string first = std::string(a.begin() + (long)b, a.end());
        peertest::LobDesc d = peertest::lob_desc(first, ctx);
        // This fault strikes the select itself, so no further request is needed. It adds 1,000 to
        // the length in the descriptor, while the column value keeps its true length of 47 + 3 =
        // 50, so the row can still be split.
        if (std::string(r.fault).rfind("lob-len", 0) == 0) {
            EXPECT_EQ(d.len32, 1003u) << "3 bytes follow";
            EXPECT_EQ(g16(a, b - 2), 50u) << "the value itself is unchanged";
            continue;
        }
        EXPECT_EQ(d.len32, 3u);
        LobRef ref = peertest::lob_ref(d);
        if (std::string(r.fault) == "long-piece@7") {
            a = x.c.call(peertest::lob_read_req(ref, ctx, 0, 32768, 0, 0, 0, 1));
            EXPECT_EQ(g32(a, 65), 32769u);
            EXPECT_EQ(a.size(), 83u + 32769) << "the bytes are there";
        } else if (std::string(r.fault) == "arr-count@7") {
            a = x.c.call(peertest::get_data_arr_req(x.s, {ref, ref}, 1));
            // The count says 3, but the body holds two values of 4 + 3 bytes.
            EXPECT_EQ(g16(a, 20), 3u);
            EXPECT_EQ(a.size(), 64u + 2 * 7) << "two values";
        } else {
            // This is request 7, sent so that the get-data below becomes request 8, the one the
            // fault waits for.
            ASSERT_EQ(rc_of(x.c.call(peertest::lob_len_req(ref, ctx, 1))), 0);
            a = x.c.call(peertest::get_data_req(x.s, ref, 0, 0, 0, 2));
            EXPECT_EQ(g32(a, 65), 3u) << "2 asked";
            EXPECT_EQ(a.size(), 77u + 3);
        }
    }
}

} // namespace

} // namespace rvi_t_lob_test
