// The fast-loader commands against the peer on loopback: a load set up with FLDR_SET2, the golden
// 81-byte block (and its zlib form) inserted as two rows and selected back in batch form byte for
// byte, malformed blocks refused whole, the clear count, and the table, column, index, column-default
// and cluster answers worked out by hand from a table's schema.
#include "batch_golden.h"
#include "peer_client.h"

#include "cpr/cpr.h"
#include "peer/peer_fldr.h"

#include <string.h>

#include <memory>

#include <gtest/gtest.h>

namespace rvi_t_fldr_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::hex;
using peertest::hexs;
using peertest::rc_of;

void aname(Bytes& f, const std::string& n)
{
    peertest::a16(f, (uint16_t)n.size());
    peertest::abytes(f, n.data(), n.size());
}

Bytes named_req(uint16_t cmd, const std::string& schema, const std::string& table,
                const Bytes& tail = Bytes())
{
    Bytes f = peertest::head(cmd);
    aname(f, schema);
    aname(f, table);
    peertest::abytes(f, tail.data(), tail.size());
    return peertest::finish(f);
}

Bytes set2_req(const std::string& table, const Bytes& col_block = Bytes())
{
    Bytes tail;
    aname(tail, "");   // third name
    tail.push_back(0); // two options
    tail.push_back(0);
    tail.insert(tail.end(), col_block.begin(), col_block.end());
    return named_req(111, "SYSDBA", table, tail);
}

Bytes insert_req(const Bytes& blocks, int32_t no = 1)
{
    Bytes f = peertest::head(55);
    peertest::p32(f, 20, (uint32_t)no);
    peertest::abytes(f, blocks.data(), blocks.size());
    return peertest::finish(f);
}

Bytes golden81()
{
    return Bytes(batch_golden::ext_81, batch_golden::ext_81 + sizeof batch_golden::ext_81);
}

class PeerFldr : public peertest::SessionTest {
  protected:
    void SetUp() override
    {
        peertest::SessionTest::SetUp();
        ASSERT_EQ(rc_of(c_.exec(s_, "create table t(a integer, b varchar(8), c dec(5,1))")), 0);
    }
    // The rows of t as text (NULL as "-").
    std::vector<std::string> rows()
    {
        Bytes a = c_.exec(s_, "select ifnull(cast(a as text), '-') || '|' || ifnull(b, '-') || '|' || "
                              "ifnull(cast(c as text), '-') from t order by rowid");
        std::vector<std::string> out;
        EXPECT_EQ(rc_of(a), 0);
        for (const peertest::Row& r : peertest::read_rows(a, peertest::after_descs(a, 1), a.size(), 1))
            out.push_back(r.vals[0].text);
        return out;
    }
};

// SET2, the golden block, the loader's COMMIT, CLR: two rows, the clear counts them.
TEST_F(PeerFldr, GoldenBlockInsertsTwoRows)
{
    ASSERT_EQ(rc_of(c_.call(set2_req("T"))), 0);
    Bytes a = c_.call(insert_req(golden81()));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(a.size(), 64u);
    ASSERT_EQ(rc_of(c_.call(peertest::simple_req(8))), 0);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|ab   |12.5", "-|xyz|-"}));
    a = c_.call(peertest::simple_req(56));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(g32(a, 20), 2u);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("02000000 00000000")));
    a = c_.call(peertest::simple_req(56));
    EXPECT_EQ(g32(a, 20), 0u) << "no load: nothing returned";
    EXPECT_EQ(a.size(), 64u);

    // The same rows selected in batch form come back as the very same block.
    Bytes q = c_.call(peertest::prepare_req(s_, "select a, b, c from t order by rowid", true, true, 0, 1));
    ASSERT_EQ(rc_of(q), 0);
    size_t at = peertest::after_descs(q, 3);
    ASSERT_EQ(q.size() - at, sizeof batch_golden::ext_81);
    EXPECT_EQ(hexs(Bytes(q.begin() + (long)at, q.end())), hexs(golden81()));
}

// The zlib form of the same block, and two blocks back to back in one request; a column list of SET2
// loads only the columns it names.
TEST_F(PeerFldr, CompressedAndSeveralBlocksAndAColumnList)
{
    if (cpr_zlib_loaded() == 0)
        GTEST_SKIP() << "zlib not loadable";
    Bytes body(batch_golden::ext_81_zbody, batch_golden::ext_81_zbody + batch_golden::ext_81_zorg_len);
    Bytes z(256);
    uint32_t zn = (uint32_t)z.size();
    ASSERT_EQ(cpr_compress(z.data(), &zn, body.data(), (uint32_t)body.size()), 0);
    Bytes blk(batch_golden::ext_81_zhead_fixed, batch_golden::ext_81_zhead_fixed + 6);
    peertest::a32(blk, 15 + zn);
    peertest::a32(blk, batch_golden::ext_81_zorg_len);
    blk.push_back(1);
    blk.insert(blk.end(), z.begin(), z.begin() + zn);
    ASSERT_EQ(rc_of(c_.call(set2_req("t"))), 0);
    Bytes both = peertest::concat({blk, golden81()});
    Bytes a = c_.call(insert_req(both));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(rows().size(), 4u);

    // A load of columns 2 and 0 of t: a block's first column fills c, its second a.
    Bytes cols = hex("0200 0200 00000000 0000 00000000 00000000");
    ASSERT_EQ(rc_of(c_.call(set2_req("T", cols))), 0);
    Bytes one = hex("01000000 0200 2B000000 2B000000 00" // 1 row, 2 columns, 43 bytes
                    "0700 0700 00000000 00000000"        // INTEGER, INTEGER, positions
                    "01000000 07000000"                  // c := 7
                    "01000000 09000000");                // a := 9
    ASSERT_EQ(one.size(), 43u);
    a = c_.call(insert_req(one));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(rows().back(), "9|-|7");
}

// Malformed blocks fail the request and insert none of its rows.
TEST_F(PeerFldr, MalformedBlocksInsertNothing)
{
    Bytes a = c_.call(insert_req(golden81()));
    EXPECT_EQ(rc_of(a), -6825) << "no load set up";
    ASSERT_EQ(rc_of(c_.call(set2_req("T"))), 0);
    Bytes g = golden81();
    auto with = [&](size_t off, std::initializer_list<uint8_t> v, size_t off2 = 0,
                    std::initializer_list<uint8_t> v2 = {}) {
        Bytes b = g;
        size_t k = off;
        for (uint8_t x : v)
            b[k++] = x;
        k = off2;
        for (uint8_t x : v2)
            b[k++] = x;
        return b;
    };
    Bytes trailing = g;
    trailing.push_back(0);
    trailing[6] = 82;
    trailing[10] = 82;
    // One row whose last value is text, so that any byte read past the block would do as its last
    // character: 7, "ab", "xyz".  70 bytes.
    const Bytes text_last = hex("01000000 0300 46000000 46000000 00"
                                "0700 0200 0200 00000000 00000000 00000000"
                                "01000000 07000000"
                                "01000000 00000000 02000000 6162"
                                "01000000 00000000 03000000 78797A");
    ASSERT_EQ(text_last.size(), 70u);
    struct Case {
        const char* what;
        Bytes block;
        int32_t code;
    } cases[] = {
        {"cut short", Bytes(g.begin(), g.end() - 1), -6801},
        {"its last text byte not sent: the lengths one more than sent", Bytes(text_last.begin(), text_last.end() - 1),
         -6801},
        {"the lengths one less than sent", with(6, {80}, 10, {80}), -6801},
        {"the lengths 2^32 - 1", with(6, {0xFF, 0xFF, 0xFF, 0xFF}, 10, {0xFF, 0xFF, 0xFF, 0xFF}), -6801},
        {"longer than sent", with(6, {0x60}), -6801},
        {"original length differs", with(10, {0x50}), -6801},
        {"a status byte of 7", with(37, {7}), -6801},
        {"an all-not-null word of 2", with(33, {2}), -6801},
        {"a byte after the last column", trailing, -6801},
        {"a negative string length", with(51, {0xFF, 0xFF, 0xFF, 0xFF}), -6801},
        {"a 22-byte decimal", with(74, {22}), -6801},
        {"an interval column", with(17, {21}), -6809},
        {"the auto form", with(14, {2}), -6801},
        {"10,001 rows", with(0, {0x11, 0x27}), -6801},
        {"one column for a load of three", Bytes(batch_golden::plain_int42, batch_golden::plain_int42 + 25),
         -6801},
    };
    for (const Case& k : cases) {
        a = c_.call(insert_req(peertest::concat({g, k.block})));
        EXPECT_EQ(rc_of(a), k.code) << k.what;
    }
    EXPECT_TRUE(rows().empty()) << "the good first block went with the bad one";
    a = c_.call(insert_req(text_last));
    ASSERT_EQ(rc_of(a), 0) << "the text block whole: " << peertest::error_text(a);
    EXPECT_EQ(rows(), (std::vector<std::string>{"7|ab|xyz"}));
}

// The block reader alone, over blocks that lie in blocks of exactly their length: the golden block
// and a one-row block of every other value layout the peer loads, each read to its last byte.  Then
// every shorter block, its header lengths set to what is left, is refused: a value check one byte off
// reads past the block at once.  So are header lengths other than the bytes given.
TEST(PeerBlockRead, ReadsExactlyToTheEndOfItsInput)
{
    // One row: VARBINARY AA BB CC; BIGINT 0x0807060504030201; REAL 1.5; DOUBLE 1.5; DATE 2024-05-06;
    // TIMESTAMP of nanoseconds 2024-05-06 07:08:09.123456789 (0x075BCD15: bits 0-23 15 CD 5B, 24-31
    // 07); ROWID node 1, partition 2, row 5; TEXT "hi"; CHAR "ab" and 2 blanks.  193 bytes.
    const Bytes every = hex("01000000 0900 C1000000 C1000000 00"
                            "1200 0800 0A00 0B00 0E00 1A00 1C00 1300 0000"
                            "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
                            "01000000 00000000 03000000 AABBCC"
                            "01000000 0102030405060708"
                            "01000000 0000C03F"
                            "01000000 000000000000F83F"
                            "01000000 E807 05 06 00 00 00 000000 E803"
                            "01000000 E807 05 06 07 08 09 15CD5B E803 07"
                            "01000000 0001 00000002 000000000005"
                            "01000000 00000000 02000000 6869"
                            "01000000 02000000 02000000 6162");
    ASSERT_EQ(every.size(), 193u);
    struct Want {
        int type;
        int64_t i;
        double d;
        std::string b;
    };
    const std::vector<Want> want_every = {
        {SQLITE_BLOB, 0, 0, "\xAA\xBB\xCC"},
        {SQLITE_INTEGER, 0x0807060504030201, 0, ""},
        {SQLITE_FLOAT, 0, 1.5, ""},
        {SQLITE_FLOAT, 0, 1.5, ""},
        {SQLITE_TEXT, 0, 0, "2024-05-06"},
        {SQLITE_TEXT, 0, 0, "2024-05-06 07:08:09.123456789"},
        {SQLITE_INTEGER, 5, 0, ""},
        {SQLITE_TEXT, 0, 0, "hi"},
        {SQLITE_TEXT, 0, 0, "ab  "},
    };
    struct Case {
        const char* name;
        Bytes block;
        uint32_t rows;
    } cases[] = {{"golden", golden81(), 2}, {"every layout", every, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = [](const Bytes& b, std::vector<std::vector<rvi::peer::peer_row_val>>* rows) {
            std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
            memcpy(exact.get(), b.data(), b.size());
            uint32_t used = 0;
            uint16_t ncols = 0;
            const char* why = nullptr;
            return rvi::peer::peer_block_read(exact.get(), (uint32_t)b.size(), &used, &ncols, rows, &why);
        };
        std::vector<std::vector<rvi::peer::peer_row_val>> rows;
        ASSERT_EQ(read(c.block, &rows), 0);
        ASSERT_EQ(rows.size(), c.rows);
        if (c.rows == 1) {
            ASSERT_EQ(rows[0].size(), want_every.size());
            for (size_t k = 0; k < want_every.size(); ++k) {
                EXPECT_EQ(rows[0][k].type, want_every[k].type) << k;
                EXPECT_EQ(rows[0][k].i, want_every[k].i) << k;
                EXPECT_EQ(rows[0][k].d, want_every[k].d) << k;
                EXPECT_EQ(rows[0][k].b, want_every[k].b) << k;
            }
        } else {
            EXPECT_EQ(rows[1][1].b, "xyz");
            EXPECT_EQ(rows[0][2].b, "12.5");
        }
        for (uint32_t n = 15; n < c.block.size(); ++n) {
            Bytes cut(c.block.begin(), c.block.begin() + n);
            peertest::p32(cut, 6, n);
            peertest::p32(cut, 10, n);
            EXPECT_EQ(read(cut, &rows), rvi::peer::err_bad_msg) << n << " bytes";
        }
        // Header lengths (block and original, equal for a plain body) that do not match the bytes
        // given: the last byte not given (a length check one byte off reads it, past the input),
        // one byte given beyond them, and a length no input has.
        const uint32_t size = (uint32_t)c.block.size();
        const struct {
            const char* what;
            uint32_t given;
            uint32_t len;
        } lens[] = {{"one more than given", size - 1, size},
                    {"one less than given", size, size - 1},
                    {"2^32 - 1", size, UINT32_MAX},
                    {"2^31", size, 0x80000000u}};
        for (const auto& l : lens) {
            Bytes b(c.block.begin(), c.block.begin() + l.given);
            peertest::p32(b, 6, l.len);
            peertest::p32(b, 10, l.len);
            EXPECT_EQ(read(b, &rows), rvi::peer::err_bad_msg) << l.what;
            EXPECT_TRUE(rows.empty()) << l.what;
        }
    }
}

// A table with a key, a NOT NULL column, a default and a unique index, as the info answers show it.
TEST_F(PeerFldr, InfoAnswersFromTheSchema)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t2(id integer primary key, nm varchar(20) not null, "
                                "v dec(10,2) default 5)")),
              0);
    ASSERT_EQ(rc_of(c_.exec(s_, "create unique index t2_nm on t2(nm)")), 0);
    const Bytes cols = hex("0200 6964 07000000 0000 00 01"   // id INTEGER, column 0, key place 1
                           "0200 6E6D 02000000 0100 01 00"   // nm VARCHAR, column 1, NOT NULL
                           "0100 76   09000000 0200 00 00"); // v DEC, column 2

    Bytes req = named_req(53, "SYSDBA", "T2", hex("00"));
    peertest::p16(req, 20, 0x0102);
    Bytes a = c_.call(req);
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(hexs(Bytes(a.begin() + 20, a.begin() + 31)), hexs(hex("0300 0100 0100 01 00 00 0201")));
    EXPECT_EQ(hexs(peertest::body_of(a)),
              hexs(peertest::concat({cols,
                                     hex("0500 74325F6E6D 00000000 01 63 00 00000000000000 0100"
                                         "0100 0000 0000 00000000"),
                                     hex("0700 5052494D415259 0100 0000")})));

    a = c_.call(named_req(120, "sysdba", "t2"));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(g16(a, 20), 3u);
    EXPECT_EQ(g32(a, 28), 3u);
    EXPECT_EQ(hexs(peertest::body_of(a)),
              hexs(peertest::concat({hex("01 0600 535953444241 0200 7432"), cols})));

    a = c_.call(named_req(122, "SYSDBA", "T2", hex("00 00 00000000")));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(g32(a, 20), 1u);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("0500 74325F6E6D 01 0100 0100")));

    Bytes f = peertest::head(121);
    peertest::a16(f, 1);
    aname(f, "SYSDBA");
    aname(f, "T2");
    a = c_.call(peertest::finish(f));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("0100 0200 0100 35")));

    a = c_.call(named_req(112, "SYSDBA", "T2", hex("00")));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(g16(a, 20), 1u);
    EXPECT_EQ(hexs(peertest::body_of(a)), hexs(hex("01000000 0000")));

    // Unknown tables and schemas, and names that do not read.
    EXPECT_EQ(rc_of(c_.call(named_req(120, "SYSDBA", "nope"))), -6823);
    EXPECT_EQ(rc_of(c_.call(named_req(120, "OTHER", "t2"))), -6823);
    Bytes cut = named_req(120, "SYSDBA", "t2");
    peertest::p16(cut, 64, 0x0900);
    EXPECT_EQ(rc_of(c_.call(cut)), -6801);
    Bytes extra = named_req(120, "SYSDBA", "t2", hex("00"));
    EXPECT_EQ(rc_of(c_.call(extra)), -6801);
}

// A session whose code page is GB18030: names arrive and leave in it, SQLite keeps them in UTF-8.
class PeerFldrGb : public peertest::SessionTest {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.cp_selector = 0;
        return o;
    }
};

TEST_F(PeerFldrGb, NamesTravelInTheSessionsCodePage)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table \"\xE8\xA1\xA8\"(a integer)")), 0); // U+8868 in UTF-8
    Bytes a = c_.call(named_req(120, "SYSDBA", "\xB1\xED"));                      // and in GB18030
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(hexs(peertest::body_of(a)),
              hexs(hex("01 0600 535953444241 0200 B1ED 0100 61 07000000 0000 00 00")));
    EXPECT_EQ(rc_of(c_.call(named_req(120, "SYSDBA", "\xB1"))), -6801) << "a name cut inside a character";
}

} // namespace

} // namespace rvi_t_fldr_test
