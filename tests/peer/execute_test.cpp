// Execute requests with parameter rows against a peer on loopback, typed result sets, and the small
// statement commands (more results, isolation, liveness, cursor names, plans).
#include "peer_client.h"

#include <gtest/gtest.h>

namespace rvi_t_execute_test { // own names: the test programs are unity builds

namespace {

using namespace rvi::peer;
using peertest::Bytes;
using peertest::Cell;
using peertest::Client;
using peertest::ExecFields;
using peertest::g16;
using peertest::g32;
using peertest::g64;
using peertest::hex;
using peertest::Param;
using peertest::Peer;
using peertest::rc_of;

using peertest::after_descs;

// Meant for answers to an execution, where offset 22 holds the column count. In the answer to a
// prepare the same word counts parameters and the columns are at offset 24, so this reader would
// take the wrong number there.
std::vector<peertest::Row> rows_of(const Bytes& a)
{
    size_t n = g16(a, 22);
    return peertest::read_rows(a, after_descs(a, n), a.size(), n);
}

// The tests run plain SQL on s_ and keep prepared statements on handles of their own from
// alloc_stmt, so a checking query does not replace the statement under test.
class PeerExecute : public peertest::SessionTest {
  protected:
    // Prepares without executing; the answer.
    Bytes prepare(int32_t s, const std::string& sql)
    {
        Bytes a = c_.call(peertest::prepare_req(s, sql, false));
        // EXPECT does not end the test, so after a failed prepare the error answer is returned and
        // the caller's own checks run on it.
        EXPECT_EQ(rc_of(a), 0) << peertest::error_text(a);
        return a;
    }
    std::vector<peertest::Row> select(const std::string& sql)
    {
        Bytes a = c_.exec(s_, sql);
        EXPECT_EQ(rc_of(a), 0) << peertest::error_text(a);
        // An error answer has no descriptions or records to read, so a failed query is reported
        // above and gives an empty vector here.
        return rc_of(a) == 0 ? rows_of(a) : std::vector<peertest::Row>();
    }
};

TEST_F(PeerExecute, ThreeVarcharRowsInsertThreeRowsAndANullCellInsertsNull)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t(id integer primary key, v varchar(10))")), 0);
    int32_t s = c_.alloc_stmt();
    // The insert leaves id out, so SQLite numbers the rows 1, 2 and 3. The ROWID check and the
    // ordered query below depend on that.
    Bytes p = prepare(s, "insert into t(v) values(?)");
    EXPECT_EQ(g16(p, 20), 157u);
    ASSERT_EQ(g16(p, 22), 1u) << "one parameter";
    // The parameter's description starts right after the 64-byte header, with the type in its
    // first word and the direction 22 bytes in.
    EXPECT_EQ(g32(p, 64), 2u) << "described as VARCHAR";
    EXPECT_EQ(g16(p, 64 + 22), 0u) << "input";

    Bytes a = c_.call(peertest::execute_req(
        s, {Param{}}, {{peertest::ctext("one")}, {peertest::cnull()}, {peertest::ctext("")}}));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(peertest::cmd_of(a), 13u) << "command echoed";
    EXPECT_EQ(g16(a, 20), 157u);
    EXPECT_EQ(g64(a, 24), 3) << "affected rows";
    ASSERT_EQ(a.size(), 64u + 12);
    // Twelve bytes follow the header, and the row number stands in the last six with the high byte
    // first, unlike the little-endian header fields.
    EXPECT_EQ(Bytes(a.begin() + 64, a.end()), hex("000000000000 000000000003")) << "the last row's ROWID";

    std::vector<peertest::Row> rows = select("select id, v from t order by id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].vals[1].text, "one");
    EXPECT_TRUE(rows[1].vals[1].null) << "the -2 cell";
    // A NULL cell has the length -2 and an empty text the length 0. The peer has to keep them
    // apart although neither carries bytes.
    EXPECT_FALSE(rows[2].vals[1].null) << "an empty text is no NULL";
    EXPECT_EQ(rows[2].vals[1].text, "");
}

TEST_F(PeerExecute, IntegerBigintAndDoubleParametersKeepTheirValues)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table n(i integer, b bigint, d real)")), 0);
    int32_t s = c_.alloc_stmt();
    prepare(s, "insert into n values(?, ?, ?)");
    // A Param is direction, type, length and scale: here INTEGER of 4 bytes, BIGINT of 8 and
    // DOUBLE of 8.
    std::vector<Param> ps = {Param{0, 7, 4, 0}, Param{0, 8, 8, 0}, Param{0, 11, 8, 0}};
    // The extremes INT64_MIN and INT32_MAX would show a value narrowed or given the wrong sign on
    // its way into SQLite or back.
    Bytes a = c_.call(peertest::execute_req(
        s, ps,
        {{peertest::cint(-5), peertest::cbig(INT64_MIN), peertest::cdouble(-0.25)},
         {peertest::cint(INT32_MAX), peertest::cbig(1234567890123), peertest::cnull()}}));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g64(a, 24), 2);
    std::vector<peertest::Row> rows = select("select i, b, d from n order by rowid");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].vals[0].text, peertest::le32(-5));
    EXPECT_EQ(rows[0].vals[1].text, peertest::le64(INT64_MIN));
    EXPECT_EQ(Bytes(rows[0].vals[2].text.begin(), rows[0].vals[2].text.end()), hex("000000000000D0BF"))
        << "-0.25 as an IEEE double, little-endian";
    EXPECT_EQ(rows[1].vals[0].text, peertest::le32(INT32_MAX));
    EXPECT_EQ(rows[1].vals[1].text, peertest::le64(1234567890123));
    EXPECT_TRUE(rows[1].vals[2].null);
}

// The stored forms of BIT, TINYINT, SMALLINT, BOOLEAN, DEC, REAL, BINARY and VARBINARY cells, bytes
// written by hand, read by the peer's own decoders into what SQLite keeps.
TEST_F(PeerExecute, NarrowIntegerDecimalRealAndBinaryParametersAreDecoded)
{
    // The columns have no declared type, so SQLite converts nothing on insert and the query below
    // sees the storage class the peer's decoder chose.
    ASSERT_EQ(rc_of(c_.exec(s_, "create table k(bt, ti, si, bo, de, re, bi, vb)")), 0);
    int32_t s = c_.alloc_stmt();
    prepare(s, "insert into k values(?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<Param> ps = {Param{0, 3, 1, 0},  Param{0, 5, 1, 0},  Param{0, 6, 2, 0},  Param{0, 13, 1, 0},
                             Param{0, 9, 10, 2}, Param{0, 10, 4, 0}, Param{0, 17, 5, 0}, Param{0, 18, 5, 0}};
    // A positive DEC has an exponent byte and then pairs of decimal digits, each stored plus one:
    // 123.45 is 1, 23, 45, so C2 is followed by 02 18 2E. A negative one stores 101 minus the pair
    // and ends in 66, so -5 gives 60 (101 - 5 = 96). The integers are little-endian two's
    // complement: 0080 is -32768.
    std::vector<std::vector<Cell>> rows = {
        {Cell{1, hex("01")}, Cell{1, hex("80")}, Cell{2, hex("0080")}, Cell{1, hex("00")},
         Cell{4, hex("C202182E")} /* 123.45 */, Cell{4, hex("000020C0")} /* -2.5f */,
         Cell{5, hex("0102030000")}, Cell{3, hex("01A2FF")}},
        {Cell{1, hex("00")}, Cell{1, hex("7F")}, Cell{2, hex("FF7F")}, Cell{1, hex("01")},
         Cell{3, hex("3E6066")} /* -5 */, Cell{4, hex("0000807F")} /* +inf */, peertest::cnull(), Cell{0, {}}},
    };
    Bytes a = c_.call(peertest::execute_req(s, ps, rows));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g64(a, 24), 2);
    // typeof shows that a DEC with a fraction is kept as a real and a whole one as an integer.
    // quote tells NULL from an empty blob, which is why the second row expects NULL and X'' side
    // by side.
    std::vector<peertest::Row> got =
        select("select cast(bt as text), cast(ti as text), cast(si as text), cast(bo as text), "
               "typeof(de) || ':' || de, cast(re as text), quote(bi), quote(vb) from k order by rowid");
    ASSERT_EQ(got.size(), 2u);
    const char* want[2][8] = {
        {"1", "-128", "-32768", "0", "real:123.45", "-2.5", "X'0102030000'", "X'01A2FF'"},
        {"0", "127", "32767", "1", "integer:-5", "Inf", "NULL", "X''"}};
    for (size_t r = 0; r < 2; ++r)
        for (size_t k = 0; k < 8; ++k)
            EXPECT_EQ(got[r].vals[k].text, want[r][k]) << "row " << r << ", column " << k;

    // Cells that do not read as their type.
    struct Bad {
        Param p;
        Cell c;
        const char* why;
    } bad[] = {
        {Param{0, 3, 1, 0}, Cell{1, hex("02")}, "a BIT of 2"},
        {Param{0, 13, 1, 0}, Cell{1, hex("FF")}, "a BOOLEAN of 255"},
        {Param{0, 6, 2, 0}, Cell{1, hex("01")}, "a SMALLINT of one byte"},
        {Param{0, 10, 4, 0}, Cell{8, hex("0000000000000000")}, "a REAL of eight bytes"},
        {Param{0, 9, 10, 2}, Cell{2, hex("C265")}, "no decimal stored form"},
    };
    int32_t one = c_.alloc_stmt();
    // The cell is decoded by the type the request describes, not by the column, so one insert into
    // bt can carry each of the bad types. In the last of them, 65 is 101 and would mean a digit
    // pair of 100.
    prepare(one, "insert into k(bt) values(?)");
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.why);
        Bytes r = c_.call(peertest::execute_req(one, {b.p}, {{b.c}}));
        EXPECT_EQ(rc_of(r), -6801) << peertest::error_text(r);
    }
    // Two is the count from the good batch, so none of the refused cells left a row behind.
    EXPECT_EQ(select("select count(*) from k")[0].vals[0].text, "2");
}

// Date, time, timestamp and interval cells, bytes written by hand (date word year | month << 15 |
// day << 19, time word hour | minute << 5 | second << 11 | fraction << 17, zones in minutes,
// interval fields as 32-bit integers and the type word last), read by the peer's own decoders
// into the text SQLite keeps.
TEST_F(PeerExecute, DateTimeAndIntervalParametersAreDecodedAsText)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table w(d, t, ts, ttz, tstz, ts9, ym, ds)")), 0);
    int32_t s = c_.alloc_stmt();
    prepare(s, "insert into w values(?, ?, ?, ?, ?, ?, ?, ?)");
    std::vector<Param> ps = {Param{0, 14, 3, 0},  Param{0, 15, 5, 0},  Param{0, 16, 8, 6},  Param{0, 22, 7, 0},
                             Param{0, 23, 10, 0}, Param{0, 26, 9, 9},  Param{0, 20, 12, 0}, Param{0, 21, 24, 0}};
    // Worked through, E48710 is 0x1087E4: the low 15 bits give 2020, the next four month 1, the
    // rest day 2. 8AF2 is 0xF28A: hour 10, minute 20, second 30. The zone E001 is 480 minutes,
    // +08:00. In the last cell the C++ literal is split in the middle of a byte; the joined digits
    // read 20A10700, a fraction of 500,000 microseconds.
    std::vector<std::vector<Cell>> rows = {{
        Cell{3, hex("E48710")},                                            /* 2020-01-02 */
        Cell{5, hex("8AF2000000")},                                        /* 10:20:30 */
        Cell{8, hex("E88732074982C403")},                                  /* 2024-05-06 07:08:09.123457 */
        Cell{7, hex("8AF2000000E001")},                                    /* 10:20:30 +08:00 */
        Cell{10, hex("E8873207490000007800")},                             /* 2024-05-06 07:08:09 +02:00 */
        Cell{9, hex("E8873207492A9AB70E")},                                /* nanoseconds 123,456,789 */
        Cell{12, hex("FDFFFFFFFCFFFFFF20010000")},                         /* -3 years -4 months */
        Cell{24, hex("000000000100000002000000050000002" "0A1070023090000")}, /* 1 h 2 min 5.5 s */
    }};
    Bytes a = c_.call(peertest::execute_req(s, ps, rows));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    std::vector<peertest::Row> got = select("select d, t, ts, ttz, tstz, ts9, ym, ds from w");
    ASSERT_EQ(got.size(), 1u);
    const char* want[8] = {"2020-01-02",
                           "10:20:30",
                           "2024-05-06 07:08:09.123457",
                           "10:20:30 +08:00",
                           "2024-05-06 07:08:09 +02:00",
                           "2024-05-06 07:08:09.123456789",
                           "-3-4",
                           "0 01:02:05.500000"};
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(got[0].vals[k].text, want[k]) << "column " << k;

    // Most of these have the right length and fail on a field's range: the zone 1004 is 1,040
    // minutes, or 17:20, and the interval pairs one day with minus one hour. The four-byte TIME
    // fails on length alone.
    struct Bad {
        Param p;
        Cell c;
        const char* why;
    } bad[] = {
        {Param{0, 14, 3, 0}, Cell{3, hex("E40700")}, "a DATE of month 0"},
        {Param{0, 15, 5, 0}, Cell{5, hex("1800000000")}, "hour 24"},
        {Param{0, 15, 5, 0}, Cell{4, hex("8AF20000")}, "a TIME of four bytes"},
        {Param{0, 22, 7, 0}, Cell{7, hex("8AF20000001004")}, "a zone of +17:20"},
        {Param{0, 21, 24, 0}, Cell{24, hex("01000000FFFFFFFF000000000000000000000000" "36000000")},
         "fields of both signs"},
    };
    int32_t one = c_.alloc_stmt();
    prepare(one, "insert into w(d) values(?)");
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.why);
        Bytes r = c_.call(peertest::execute_req(one, {b.p}, {{b.c}}));
        EXPECT_EQ(rc_of(r), -6801) << peertest::error_text(r);
    }
    EXPECT_EQ(select("select count(*) from w")[0].vals[0].text, "1");
}

TEST_F(PeerExecute, ABatchCutIntoTwoMessagesIsAnsweredPerMessage)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t(v text)")), 0);
    int32_t s = c_.alloc_stmt();
    prepare(s, "insert into t values(?)");
    ExecFields old;
    // Sends the first part under command 6 in place of the 13 that ExecFields gives by default.
    // The peer echoes whichever it got and inserts the rows in the same way.
    old.cmd = 6;
    Bytes a =
        c_.call(peertest::execute_req(s, {Param{}}, {{peertest::ctext("a")}, {peertest::ctext("b")}}, old));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(peertest::cmd_of(a), 6u);
    EXPECT_EQ(g64(a, 24), 2);
    a = c_.call(peertest::execute_req(
        s, {Param{}}, {{peertest::ctext("c")}, {peertest::ctext("d")}, {peertest::ctext("e")}}));
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(g64(a, 24), 3) << "each part counts its own rows; the client adds them up";
    // Two rows from the first message and three from the second: the later message adds to what
    // the earlier one wrote.
    EXPECT_EQ(select("select v from t").size(), 5u);
}

TEST_F(PeerExecute, AFailingRowUndoesTheMessageUnlessRowErrorsAreToBeListed)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table u(k integer primary key)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into u values(2)")), 0);
    int32_t s = c_.alloc_stmt();
    prepare(s, "insert into u values(?)");
    // Key 2 is already in the table, so the middle row fails between two good ones. That makes
    // both outcomes visible: undoing row 1, and going on to row 3.
    std::vector<std::vector<Cell>> rows = {{peertest::cint(1)}, {peertest::cint(2)}, {peertest::cint(3)}};
    Bytes a = c_.call(peertest::execute_req(s, {Param{0, 7, 4, 0}}, rows));
    EXPECT_EQ(rc_of(a), -6602) << "row 2 repeats a key";
    EXPECT_EQ(select("select k from u").size(), 1u) << "row 1 was undone with the message";

    ExecFields ef;
    // With cont set, a failing row no longer ends the message. The good rows stay and the answer
    // is 121 with a list of errors, so a caller that looks only for 0 or a negative code would
    // miss it.
    ef.cont = 1;
    a = c_.call(peertest::execute_req(s, {Param{0, 7, 4, 0}}, rows, ef));
    ASSERT_EQ(rc_of(a), 121) << "success with row errors";
    EXPECT_EQ(g64(a, 24), 2) << "rows 1 and 3";
    // The error list is an unused word, a count, and for each error the row's index from 0, its
    // code, a 16-bit text length and the text. With one error the text starts 18 bytes in and must
    // end the message, which the size check below proves.
    size_t off = 64 + 12; // past the ROWID of the last row written
    EXPECT_EQ(Bytes(a.begin() + 64, a.begin() + 76), hex("000000000000 000000000003"));
    EXPECT_EQ(g32(a, off), 0u) << "the unused word";
    EXPECT_EQ(g32(a, off + 4), 1u) << "one error";
    EXPECT_EQ(g32(a, off + 8), 1u) << "the second row of the message";
    EXPECT_EQ((int32_t)g32(a, off + 12), -6602);
    uint16_t n = g16(a, off + 16);
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, 512u);
    EXPECT_EQ(off + 18 + n, a.size());
    EXPECT_EQ(select("select k from u").size(), 3u);
}

TEST_F(PeerExecute, AQueryTakesOneParameterRow)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t(id integer primary key, v varchar(8))")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into t values(1, 'x'), (2, 'y'), (3, 'z')")), 0);
    int32_t s = c_.alloc_stmt();
    Bytes p = prepare(s, "select v, id from t where id >= ? order by id");
    // A prepare answer counts parameters at offset 22 and columns at 24. The execution below uses
    // 22 for the columns, which is what rows_of reads.
    EXPECT_EQ(g16(p, 22), 1u);
    EXPECT_EQ(g16(p, 24), 2u);
    // The parameter is sent as a BIGINT though id is declared INTEGER; the comparison id >= 2
    // still finds rows 2 and 3.
    Bytes a = c_.call(peertest::execute_req(s, {Param{0, 8, 8, 0}}, {{peertest::cbig(2)}}));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 20), 160u);
    EXPECT_EQ(g64(a, 24), 2);
    std::vector<peertest::Row> rows = rows_of(a);
    ASSERT_EQ(rows.size(), 2u);
    // id is the INTEGER PRIMARY KEY and is in the select list, so the record has the table's row
    // number 2, not the position 1.
    EXPECT_EQ(rows[0].rowno, 2u);
    EXPECT_EQ(rows[0].vals[0].text, "y");
    EXPECT_EQ(rows[1].vals[0].text, "z");
    EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(s, 1, 1))), 0) << "its result can be fetched";
}

TEST_F(PeerExecute, RefusalsOfExecuteRequests)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t(a, b)")), 0);
    int32_t s = c_.alloc_stmt();
    // This handle is allocated but gets no prepare, which sets its -6812 apart from the -6803 of
    // the unknown handle 999.
    int32_t fresh = c_.alloc_stmt();
    prepare(s, "insert into t values(?, ?)");
    int32_t q = c_.alloc_stmt();
    prepare(q, "select a from t where a = ?");
    Param v;
    // With two parameters the cells start at 64 + 26, after two 13-byte descriptions. The first
    // cell takes a 2-byte length and 'a', so the second length is at 64 + 26 + 3. FB FF there is
    // -5 in 16 bits, and the descriptor it announces does not follow.
    Bytes lob = peertest::execute_req(s, {v, v}, {{peertest::ctext("a"), peertest::ctext("b")}});
    lob[64 + 26 + 2 + 1] = 0xFB; // the second cell's length becomes -5: a LOB descriptor
    lob[64 + 26 + 2 + 1 + 1] = 0xFF;
    Bytes short_int =
        peertest::execute_req(s, {Param{0, 7, 4, 0}, v}, {{peertest::cint(1), peertest::ctext("")}});
    // The eight cell bytes are cut anew: length 3 with three bytes, then length 1 with the last
    // byte. The row still fills the message exactly, so the INTEGER's size is the one thing wrong.
    short_int[64 + 26] = 3; // an INTEGER cell of 3 bytes, followed by a 1-byte cell
    short_int[64 + 26 + 5] = 1;
    short_int[64 + 26 + 6] = 0;
    struct Row {
        Bytes req;
        int32_t code;
        const char* why;
    } rows[] = {
        {peertest::execute_req(fresh, {}, {}), -6812, "nothing prepared"},
        {peertest::execute_req(999, {}, {}), -6803, "no such statement"},
        {peertest::execute_req(s, {v}, {{peertest::ctext("a")}}), -6813, "one parameter for two"},
        {peertest::execute_req(s, {v, Param{0, 54, 12, 2}}, {{peertest::ctext("a"), Cell{1, Bytes{0x80}}}}),
         -6809, "a type the peer does not decode"},
        {peertest::execute_req(s, {v, Param{1, 2, 10, 0}}, {{peertest::ctext("a")}}), -6810,
         "an output parameter"},
        {peertest::execute_req(s, {v, v}, {}), -6801, "parameters without a row"},
        {lob, -6801, "a LOB locator cell cut short"},
        {short_int, -6801, "an INTEGER of 3 bytes"},
        {peertest::execute_req(q, {v}, {{peertest::ctext("a")}, {peertest::ctext("b")}}), -6814,
         "a query with two rows"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Bytes a = c_.call(r.req);
        EXPECT_EQ(rc_of(a), r.code) << peertest::error_text(a);
    }
    // Counts rows after all the refusals, since a request could answer with an error and still
    // have written something.
    EXPECT_EQ(select("select count(*) from t")[0].vals[0].text, "0") << "nothing was inserted";
}

// ---- typed results ----

TEST_F(PeerExecute, ColumnsAreTypedByTheirDeclarationAndValuesInStoredForms)
{
    // The types come from the declarations. x and bl name no length and get 8,188, and u has no
    // type at all and is described as VARCHAR, so its integer 7 comes back as the character '7'
    // (37).
    ASSERT_EQ(
        rc_of(c_.exec(s_, "create table ty(i integer, b bigint, r real, v varchar(32), x text, bl blob, "
                          "n numeric(12,2), d date, tm time, ts timestamp, u)")),
        0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into ty values(42, -2, 1.5, 'ab', 'long text', x'0102', 123.45, "
                                "'2024-05-06', '07:08:09.5', '2024-05-06 07:08:09.5', 7)")),
              0);
    ASSERT_EQ(
        rc_of(c_.exec(s_, "insert into ty values(null, null, null, null, null, null, -123.45, null, null, "
                          "null, null)")),
        0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into ty(n) values(0)")), 0);
    Bytes a = c_.exec(s_, "select * from ty order by rowid");
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    ASSERT_EQ(g16(a, 22), 11u);
    struct Col {
        int32_t type, length, scale;
        const char* type_name;
    } want[] = {{7, 4, 0, "INTEGER"},    {8, 8, 0, "BIGINT"},     {11, 8, 0, "DOUBLE"},
                {2, 32, 0, "VARCHAR"},   {2, 8188, 0, "VARCHAR"}, {18, 8188, 0, "VARBINARY"},
                {9, 12, 2, "DEC"},       {14, 3, 0, "DATE"},      {15, 5, 0, "TIME"},
                {16, 8, 6, "TIMESTAMP"}, {2, 8188, 0, "VARCHAR"}};
    // Descriptions vary in length: 32 fixed bytes, then the column's name, then its type name,
    // with the two lengths at +24 and +26. The walk must therefore step by desc_len and cannot
    // index.
    size_t off = 64;
    for (const Col& w : want) {
        SCOPED_TRACE(w.type_name);
        EXPECT_EQ(g32(a, off), (uint32_t)w.type);
        EXPECT_EQ(g32(a, off + 4), (uint32_t)w.length);
        EXPECT_EQ(g32(a, off + 8), (uint32_t)w.scale);
        uint16_t nlen = g16(a, off + 24), tlen = g16(a, off + 26);
        EXPECT_EQ(
            std::string(a.begin() + (long)(off + 32 + nlen), a.begin() + (long)(off + 32 + nlen + tlen)),
            w.type_name);
        off += peertest::desc_len(a, off);
    }
    std::vector<peertest::Row> rows = rows_of(a);
    ASSERT_EQ(rows.size(), 3u);
    // The bytes of the first row, column by column. 123.45 and the date take the same forms as
    // parameters do, and the timestamp is the date's three bytes followed by the time's five,
    // where half a second is 500,000 microseconds.
    const char* first[] = {
        "2A000000", "FEFFFFFFFFFFFFFF", "000000000000F83F", "6162",           "6C6F6E672074657874",
        "0102",     "C2 02 18 2E",      "E8 87 32",         "07 49 40 42 0F", "E8 87 32 07 49 40 42 0F",
        "37"};
    for (size_t c = 0; c < 11; ++c) {
        SCOPED_TRACE(c);
        const std::string& t = rows[0].vals[c].text;
        EXPECT_EQ(peertest::hexs(Bytes(t.begin(), t.end())), peertest::hexs(hex(first[c])));
    }
    // In the second row n alone holds a value, so a NULL must not disturb the reading of the
    // column after it.
    for (size_t c = 0; c < 11; ++c)
        EXPECT_EQ(rows[1].vals[c].null, c != 6) << c;
    // For -123.45 the pairs 1, 23, 45 are stored as 101 minus each: 100, 78, 56, or 64 4E 38,
    // between the exponent 3D and the closing 66. Zero, below, is the single byte 80.
    const std::string& neg = rows[1].vals[6].text;
    EXPECT_EQ(Bytes(neg.begin(), neg.end()), hex("3D 64 4E 38 66"));
    const std::string& zero = rows[2].vals[6].text;
    EXPECT_EQ(Bytes(zero.begin(), zero.end()), hex("80"));
}

TEST_F(PeerExecute, AValueThatDoesNotReadAsItsTypeFailsTheQuery)
{
    // SQLite accepts all of these inserts, since a declared type does not bind what a column
    // holds. The error can only come when the peer turns the value into the column's type for the
    // answer.
    ASSERT_EQ(rc_of(c_.exec(s_, "create table w(i integer, n numeric(5,2), d date)")), 0);
    struct Row {
        const char* insert;
        const char* column;
        int32_t code;
        const char* why;
    } rows[] = {
        {"insert into w(i) values('abc')", "i", -6811, "text in an INTEGER column"},
        {"insert into w(i) values(3000000000)", "i", -6102, "above 32 bits"},
        {"insert into w(i) values(1.5)", "i", -6811, "a fraction in an INTEGER column"},
        {"insert into w(n) values(1000)", "n", -6102, "four integer digits in NUMERIC(5,2)"},
        {"insert into w(n) values(x'01')", "n", -6811, "bytes in a NUMERIC column"},
        {"insert into w(d) values('yesterday')", "d", -6811, "no date"},
        {"insert into w(d) values(20240506)", "d", -6811, "a number in a DATE column"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        ASSERT_EQ(rc_of(c_.exec(s_, "delete from w")), 0);
        ASSERT_EQ(rc_of(c_.exec(s_, r.insert)), 0);
        Bytes a = c_.exec(s_, std::string("select ") + r.column + " from w");
        EXPECT_EQ(rc_of(a), r.code) << peertest::error_text(a);
        EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(s_, 0, 1))), -6804) << "no result is kept";
    }
}

// unused
TEST_F(PeerExecute, RowidsComeFromSqliteWhenTheResultShowsThem)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table k(id integer primary key, v)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "create table p(a, b)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "create table c2(a integer, b integer, primary key(a, b))")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into k values(100, 'x'), (7, 'y')")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into p values(1, 2), (3, 4)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into c2 values(50, 1), (60, 2)")), 0);
    struct Row {
        const char* sql;
        std::vector<uint64_t> rowids;
        const char* why;
    } rows[] = {
        {"select v, id from k order by v", {100, 7}, "the INTEGER PRIMARY KEY names the row"},
        {"select rowid, a from p order by a desc", {2, 1}, "the rowid itself"},
        {"select v from k order by v", {1, 2}, "not shown: the place in the result"},
        {"select a, b from c2 order by a", {1, 2}, "a composite key is no rowid"},
        {"select k.id, p.a from k, p where k.id = 7 order by p.a", {1, 2}, "a join: no one rowid"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        std::vector<peertest::Row> got = select(r.sql);
        ASSERT_EQ(got.size(), r.rowids.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].rowno, r.rowids[i]) << i;
    }
}

TEST_F(PeerExecute, ClusterParameterQueryOfOldServers)
{
    // The table a login reads the ROWID layout from; '$' is an identifier character.
    ASSERT_EQ(rc_of(c_.exec(s_, "create table V$ZV_INI(PARA_NAME varchar(128), PARA_VALUE int)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into V$ZV_INI values('MPP_INI', 1), ('MAX_EP_SITES', 16), "
                                "('QPC_MODE', 0), ('OTHER', 5)")),
              0);
    std::vector<peertest::Row> got = select("SELECT PARA_NAME, PARA_VALUE FROM V$ZV_INI WHERE PARA_NAME IN "
                                            "('MPP_INI', 'MAX_EP_SITES', 'QPC_MODE')");
    ASSERT_EQ(got.size(), 3u);
    const std::pair<const char*, int32_t> want[] = {{"MPP_INI", 1}, {"MAX_EP_SITES", 16}, {"QPC_MODE", 0}};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(got[i].vals.size(), 2u);
        EXPECT_EQ(got[i].vals[0].text, want[i].first);
        EXPECT_EQ(got[i].vals[1].text, peertest::le32(want[i].second)) << "an INT in its 4-byte stored form";
    }
}

TEST_F(PeerExecute, InsertAndUpdateAnswerWithTheLastRowWritten)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t(id integer primary key, v)")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into t values(10, 'a'), (20, 'b'), (30, 'c')")), 0);
    Bytes a = c_.exec(s_, "update t set v = 'z' where id = 20");
    ASSERT_EQ(rc_of(a), 0);
    EXPECT_EQ(g16(a, 20), 159u);
    EXPECT_EQ(g64(a, 24), 1);
    EXPECT_EQ(Bytes(a.begin() + 64, a.end()), hex("000000000000 000000000014")) << "row 20";
    a = c_.exec(s_, "update t set v = 'y' where id = 99");
    EXPECT_EQ(g64(a, 24), 0);
    EXPECT_EQ(Bytes(a.begin() + 64, a.end()), hex("000000000000 000000000000")) << "no row written";
    a = c_.exec(s_, "delete from t where id > 10");
    EXPECT_EQ(g64(a, 24), 2);
    EXPECT_EQ(a.size(), 64u) << "a delete names no row";
}

// ---- fetching ----

TEST_F(PeerExecute, FetchBudgetsAndTheEnd)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table f(v text)")), 0);
    ASSERT_EQ(
        rc_of(c_.exec(s_, "insert into f with recursive n(i) as (select 1 union all select i + 1 from n "
                          "where i < 400) select printf('%0100d', i) from n")),
        0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into f values(printf('%03000d', 0))")), 0);
    Bytes a = c_.exec(s_, "select v from f order by rowid");
    ASSERT_EQ(rc_of(a), 0);
    ASSERT_EQ(g64(a, 24), 401);
    // A record here is 2 + 12 + 2 + 2 + 100 = 118 bytes: 1 KiB holds 8 of them.
    Bytes f = c_.call(peertest::fetch_req(s_, 0, 1000, 1));
    ASSERT_EQ(rc_of(f), 0);
    EXPECT_EQ(g32(f, 28), 8u);
    EXPECT_LE(f.size() - 64, 1024u);
    f = c_.call(peertest::fetch_req(s_, 398, 1000, 1));
    EXPECT_EQ(g32(f, 28), 2u) << "rows 398 and 399; the 3,000-byte row 400 would pass the budget";
    f = c_.call(peertest::fetch_req(s_, 400, 1000, 1));
    EXPECT_EQ(g32(f, 28), 1u) << "at least one row, however large";
    EXPECT_GT(f.size() - 64, 1024u);
    f = c_.call(peertest::fetch_req(s_, 10, 3, 64));
    EXPECT_EQ(g32(f, 28), 3u) << "no more rows than asked for";
    f = c_.call(peertest::fetch_req(s_, INT64_MAX, 1));
    EXPECT_EQ(rc_of(f), -7036) << "INT64_MAX asks for the total";
    EXPECT_EQ(g64(f, 20), 401);
    f = c_.call(peertest::fetch_req(s_, 401, INT64_MAX - 401));
    EXPECT_EQ(rc_of(f), -7036) << "at the end";
    EXPECT_EQ(g64(f, 20), 401);
}

// ---- small statement commands ----

TEST_F(PeerExecute, MoreResultsAnswer111AndCloseTheResult)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "select 1 union all select 2")), 0);
    Bytes a = c_.call(peertest::simple_req(44, s_));
    EXPECT_EQ(rc_of(a), 111);
    EXPECT_EQ(peertest::cmd_of(a), 44u);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(rc_of(c_.call(peertest::fetch_req(s_, 1, 1))), -6804);
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(44, 999))), -6803);
}

TEST_F(PeerExecute, IsolationLivenessAndCursorNames)
{
    struct Row {
        Bytes req;
        int32_t rc;
        const char* why;
    };
    auto iso = [](int32_t level) {
        Bytes f = peertest::head(52);
        peertest::p32(f, 20, (uint32_t)level);
        return peertest::finish(f);
    };
    auto name = [](int32_t stmt, const std::string& n, bool nul = true) {
        Bytes f = peertest::head(27, stmt);
        peertest::abytes(f, n.data(), n.size());
        if (nul)
            peertest::a8(f, 0);
        peertest::a32(f, 1);
        return peertest::finish(f);
    };
    std::vector<Row> rows = {
        {iso(3), 0, "serializable"},
        {iso(0), 0, "read uncommitted"},
        {iso(2), -6801, "level 2 is not offered"},
        {peertest::simple_req(70), 0, "alive"},
        {name(s_, "MYCUR"), 70000, "a cursor name is answered with 70000"},
        {name(s_, std::string(128, 'c')), 70000, "128 bytes"},
        {name(s_, std::string(129, 'c')), -6801, "129 bytes"},
        {name(s_, "MYCUR", false), -6801, "no NUL before the flag"},
        {name(999, "X"), -6803, "no such statement"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Bytes a = c_.call(r.req);
        EXPECT_EQ(rc_of(a), r.rc) << (rc_of(a) < 0 ? peertest::error_text(a) : "");
        EXPECT_EQ(peertest::cmd_of(a), peertest::cmd_of(r.req));
    }
}

TEST_F(PeerExecute, ExplainGivesThePlanOfThePreparedStatement)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table e(id integer primary key, v)")), 0);
    int32_t s = c_.alloc_stmt();
    EXPECT_EQ(rc_of(c_.call(peertest::simple_req(21, s))), -6812) << "nothing prepared";
    prepare(s, "select v from e where id = ?");
    Bytes a = c_.call(peertest::simple_req(21, s));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(g16(a, 20), 160u) << "the statement's own code";
    uint32_t n = g32(a, 64);
    ASSERT_EQ(64u + 4 + n, a.size());
    std::string text(a.begin() + 68, a.end());
    EXPECT_NE(text.find("SEARCH e USING INTEGER PRIMARY KEY"), std::string::npos) << text;
}

// ---- older level ----

class PeerExecuteLevel8 : public PeerExecute {
  protected:
    peer_options options() override
    {
        peer_options o = peertest::base_options();
        o.level = 8;
        return o;
    }
};

TEST_F(PeerExecuteLevel8, TheLastRowWrittenIsInTheHeader)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t(id integer primary key, v)")), 0);
    int32_t s = c_.alloc_stmt();
    prepare(s, "insert into t values(?, ?)");
    Bytes a = c_.call(peertest::execute_req(s, {Param{0, 7, 4, 0}, Param{}},
                                            {{peertest::cint(0x0A0B), peertest::ctext("v")}}));
    ASSERT_EQ(rc_of(a), 0) << peertest::error_text(a);
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(g64(a, 43), 0x0A0B);
    std::vector<peertest::Row> rows;
    Bytes q = c_.exec(s_, "select id from t");
    rows = peertest::read_rows(q, after_descs(q, 1), q.size(), 1, 8);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].rowno, 0x0A0Bu);
}

// ---- values in the long form ----

class PeerLongValues : public PeerExecute {
  protected:
    peer_options options() override
    {
        peer_options o = peertest::base_options();
        o.long_values = true;
        return o;
    }
};

TEST_F(PeerLongValues, RecordsHaveLengthZeroAndWideValueHeads)
{
    ASSERT_EQ(rc_of(c_.exec(s_, "create table t(id integer primary key, v varchar(8))")), 0);
    ASSERT_EQ(rc_of(c_.exec(s_, "insert into t values(3, null), (4, 'xyz')")), 0);
    Bytes a = c_.exec(s_, "select v from t order by id");
    ASSERT_EQ(rc_of(a), 0);
    size_t off = after_descs(a, 1);
    EXPECT_EQ(Bytes(a.begin() + (long)off, a.end()),
              hex("0000 000000000000000000000001 1000 FEFF"
                  "0000 000000000000000000000002 1000 FFFF 03000000 78797A"));
}

} // namespace

}  // namespace rvi_t_execute_test
