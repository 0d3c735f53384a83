// LOB values of a result on every road against the protocol peer, through the public calls:
// result forms 0 to 2, with the client's prefetch of small values and without it (message size
// 0 at login, or a result in batch form).  A buffer with no room for one character answers on
// every road as it does for a VARCHAR: get-data fails and keeps the value, a bound column warns
// and holds the empty text; and the indicator of every piece is the number of bytes, in the
// application's C type, still to come, or RVSQL_NO_TOTAL where that is not known yet.

#include "lob_peer_fixture.h"
#include "rvi/rvi_cmd.h"
#include "text/charset.h"

#include <string.h>

#include <string>
#include <tuple>
#include <vector>

namespace rvi_t_lob_road_peer_test { // own names: the test programs are unity builds

namespace {

using lobpeer::hex_of;

constexpr int16_t kBinary = 12;
constexpr int16_t kWchar = RVSQL_C_WCHAR;

// Result form, message size in KiB at login (0: no prefetch), out-of-row descriptors that
// announce no length.
using Road = std::tuple<uint8_t, int32_t, bool>;

std::string road_name(const ::testing::TestParamInfo<Road>& i)
{
    return "form" + std::to_string(std::get<0>(i.param)) + (std::get<1>(i.param) != 0 ? "_prefetch" : "_noprefetch") +
           (std::get<2>(i.param) ? "_lenunknown" : "");
}

// Every road: the three result forms, with and without the prefetch, and the descriptors that
// announce no length (whose values are never prefetched).
const auto kRoads = ::testing::Values(Road{0, 64, false}, Road{0, 0, false}, Road{1, 64, false}, Road{1, 0, false},
                                      Road{2, 64, false}, Road{2, 0, false}, Road{0, 64, true}, Road{2, 0, true});

// Every value above 4 bytes stays out of the row.
class LobRoad : public lobpeer::LobPeer, public ::testing::WithParamInterface<Road> {
  protected:
    void SetUp() override
    {
        std::tie(form_, kib_, len_unknown_) = GetParam();
        LobPeer::SetUp();
    }
    std::vector<std::string> records() { return lobpeer::records(s_); }
};

// ---- a buffer with no room for one character ----

// The 100 digits of a TEXT value and of the same VARCHAR value.
const std::string kDigits = [] {
    std::string s;
    for (int i = 0; s.size() < 100; ++i)
        s += std::to_string(i % 10);
    return s;
}();

struct Tiny {
    int16_t ctype;
    int64_t buf_len;
    std::string bound; // what a bound element holds after the fetch, worked out by hand
    int64_t width;     // the bytes of the C type a digit takes
    const char* what;
};

const Tiny kTiny[] = {
    {RVSQL_C_CHAR, 1, std::string("\0", 1), 1, "one byte: the terminator alone"},
    {kWchar, 1, "~", 2, "one byte of UTF-16: not even the terminator fits, nothing is written"},
    {kWchar, 2, std::string("\0\0", 2), 2, "two bytes of UTF-16: the zero unit alone"},
    {kWchar, 3, std::string("\0\0~", 3), 2, "three bytes of UTF-16: one unit does not fit beside the zero unit"},
};

// The column and its digits: a VARCHAR, a TEXT out of the row, and a TEXT of 4 bytes, which
// stays in the row.
struct NoRoomCol {
    const char* col;
    std::string value;
    bool out_of_row;
};

const NoRoomCol kNoRoomCols[] = {{"v", kDigits, false}, {"c", kDigits, true}, {"i", "0123", false}};

class LobNoRoom : public LobRoad {
  protected:
    void fill_table()
    {
        exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(200), c TEXT, i TEXT)");
        exec("INSERT INTO t VALUES (1, '" + kDigits + "', '" + kDigits + "', '0123')");
    }
    size_t value_reads()
    {
        size_t n = 0;
        for (uint16_t c : my_cmds())
            n += c == CMD_GET_DATA || c == CMD_GET_DATA_ARR ? 1 : 0;
        return n;
    }
    // Three get-data calls of the fetched row's column into buf_len bytes of ctype: a caller
    // that reads while it hears "more" must come to an end, so each call fails the same way,
    // tells no length and writes nothing past the buffer.
    void expect_refused(int16_t ctype, int64_t buf_len)
    {
        for (int call = 0; call < 3; ++call) {
            std::string buf(8, '~');
            slength ind = -9, oct = -9;
            EXPECT_EQ(rvi_get_data2(s_, 1, ctype, buf.data(), buf_len, &ind, &oct), RVSQL_ERROR) << call;
            EXPECT_EQ(records(), std::vector<std::string>{std::to_string(RVI_ERR_DATA_BUFFER) + "@1,1"});
            EXPECT_EQ(ind, -9);
            EXPECT_EQ(oct, -9);
            EXPECT_EQ(buf.substr(static_cast<size_t>(buf_len)), std::string(8 - buf_len, '~'))
                << "written past the buffer";
        }
    }
    // The query's row fetched into a bound element of buf_len bytes of ctype: one 70004 for the
    // row, row status 6, the element holding `bound` and nothing past it.  Its indicator.
    slength fetch_bound(const std::string& sql, int16_t ctype, int64_t buf_len, const std::string& bound)
    {
        urint2 status = 99;
        EXPECT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_STATUS_PTR, &status, 0), RVSQL_SUCCESS);
        open_row(sql);
        std::string buf(8, '~');
        slength ind = -9;
        EXPECT_EQ(rvi_bind_col(s_, 1, ctype, buf.data(), buf_len, &ind), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS_WITH_INFO) << code(s_);
        EXPECT_EQ(status, RVSQL_ROW_SUCCESS_WITH_INFO);
        EXPECT_EQ(records(), std::vector<std::string>{std::to_string(RVI_WARN_STRING_TRUNCATE) + "@1,1"});
        EXPECT_EQ(buf, bound + std::string(8 - bound.size(), '~')) << "the element, and nothing past it";
        EXPECT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_STATUS_PTR, nullptr, 0), RVSQL_SUCCESS);
        return ind;
    }
};

TEST_P(LobNoRoom, GetDataRefusesAndKeepsTheValueOnEveryRoad)
{
    fill_table();
    for (const NoRoomCol& col : kNoRoomCols) {
        for (const Tiny& t : kTiny) {
            SCOPED_TRACE(std::string(col.col) + ": " + t.what);
            clear_log();
            open_row(std::string("SELECT ") + col.col + " FROM t");
            ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
            expect_refused(t.ctype, t.buf_len);
            // The value stayed where it was: a buffer that holds it reads it whole.
            std::string whole(512, '~');
            slength ind = -9;
            ASSERT_EQ(rvi_get_data(s_, 1, t.ctype, whole.data(), 512, &ind), RVSQL_SUCCESS) << code(s_);
            EXPECT_EQ(ind, t.width * static_cast<slength>(col.value.size()));
            if (t.ctype == RVSQL_C_CHAR)
                EXPECT_EQ(std::string(whole.c_str()), col.value);
            else
                EXPECT_EQ(whole.substr(0, 4), std::string("0\0" "1\0", 4));
            EXPECT_EQ(rvi_get_data(s_, 1, t.ctype, whole.data(), 512, &ind), RVSQL_NO_DATA);
            if (!col.out_of_row)
                EXPECT_EQ(value_reads(), 0u) << "the value came in the row";
        }
    }
}

TEST_P(LobNoRoom, BoundColumnWarnsAndHoldsTheEmptyTextOnEveryRoad)
{
    fill_table();
    for (const NoRoomCol& col : kNoRoomCols) {
        for (const Tiny& t : kTiny) {
            SCOPED_TRACE(std::string(col.col) + ": " + t.what);
            clear_log();
            const slength ind = fetch_bound(std::string("SELECT ") + col.col + " FROM t", t.ctype, t.buf_len, t.bound);
            // The whole length, or, for a TEXT read from the server whose pieces have not come
            // yet, no total: never a count that falls short.
            if (!(col.out_of_row && piecewise() && ind == RVSQL_NO_TOTAL))
                EXPECT_EQ(ind, t.width * static_cast<slength>(col.value.size()));
            if (!col.out_of_row)
                EXPECT_EQ(value_reads(), 0u) << "the value came in the row";
        }
    }
}

// A first character wider than the room beside the terminator: U+1F600 is a surrogate pair,
// four bytes of UTF-16, which 4 or 5 bytes cannot hold beside the zero unit.  It answers as a
// buffer without room does: get-data fails and keeps the value, a bound column warns and holds
// the zero unit alone.
TEST_P(LobNoRoom, AFirstCharacterWiderThanTheRoomAnswersAsNoRoom)
{
    const std::string smile = "\xF0\x9F\x98\x80";
    std::string smiles;
    for (int i = 0; i < 30; ++i)
        smiles += smile;
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(200), c TEXT, i TEXT)");
    exec("INSERT INTO t VALUES (1, '" + smiles + "', '" + smiles + "', '" + smile + "')");
    const NoRoomCol cols[] = {{"v", smiles, false}, {"c", smiles, true}, {"i", smile, false}};
    const std::string pair("\x3D\xD8\x00\xDE", 4); // U+1F600 in UTF-16, little-endian
    for (const NoRoomCol& col : cols) {
        const auto whole_len = static_cast<slength>(col.value.size()); // 4 bytes of UTF-16 each
        for (slength buf_len : {4, 5}) {
            SCOPED_TRACE(std::string(col.col) + " into " + std::to_string(buf_len) + " bytes");
            open_row(std::string("SELECT ") + col.col + " FROM t");
            ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
            expect_refused(kWchar, buf_len);
            std::string whole(512, '~');
            slength ind = -9;
            ASSERT_EQ(rvi_get_data(s_, 1, kWchar, whole.data(), 512, &ind), RVSQL_SUCCESS) << code(s_);
            EXPECT_EQ(ind, whole_len);
            EXPECT_EQ(whole.substr(0, 4), pair);

            ind = fetch_bound(std::string("SELECT ") + col.col + " FROM t", kWchar, buf_len, std::string("\0\0", 2));
            if (!(col.out_of_row && piecewise() && ind == RVSQL_NO_TOTAL))
                EXPECT_EQ(ind, whole_len);
        }
    }
}

// A BLOB read as text goes out as hex digits, two a byte: a buffer without room for one byte's
// digits beside the terminator answers as for a TEXT, get-data failing and keeping the value, a
// bound column warning and holding the terminator alone; the length is the digits' bytes, or
// RVSQL_NO_TOTAL where the descriptor announces none and no piece has come.
TEST_P(LobNoRoom, BlobAsHexDigitsWithoutRoomForOneByte)
{
    std::string blob;
    for (int i = 1; i <= 32; ++i)
        blob += static_cast<char>(i);
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
    exec("INSERT INTO t VALUES (1, X'" + hex_of(blob) + "')");
    const Tiny digits[] = {
        {RVSQL_C_CHAR, 1, std::string("\0", 1), 2, "one byte: the terminator alone"},
        {RVSQL_C_CHAR, 2, std::string("\0", 1), 2, "two bytes: one digit is half a byte"},
        {kWchar, 2, std::string("\0\0", 2), 4, "two bytes of UTF-16: the zero unit alone"},
        {kWchar, 4, std::string("\0\0", 2), 4, "four bytes of UTF-16: one digit is half a byte"},
    };
    for (const Tiny& t : digits) {
        SCOPED_TRACE(t.what);
        const slength whole_len = t.width * static_cast<slength>(blob.size());
        open_row("SELECT b FROM t");
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        expect_refused(t.ctype, t.buf_len);
        std::string whole(512, '~');
        slength ind = -9;
        ASSERT_EQ(rvi_get_data(s_, 1, t.ctype, whole.data(), 512, &ind), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(ind, whole_len);
        EXPECT_EQ(whole.substr(0, 4), t.ctype == RVSQL_C_CHAR ? std::string("0102") : std::string("0\0" "1\0", 4));

        ind = fetch_bound("SELECT b FROM t", t.ctype, t.buf_len, t.bound);
        // Without an announced length it is known once the last piece came: a buffer with room
        // beside its terminator has the reader take the value's one piece before it finds that
        // no byte's digits fit.
        const bool piece_taken = t.buf_len > (t.ctype == kWchar ? 2 : 1);
        EXPECT_EQ(ind, len_unknown_ && !piece_taken ? RVSQL_NO_TOTAL : whole_len);
    }
}

// Bytes need no terminator: a BLOB read as binary, by C type 12 or by its default C type 30,
// goes out a byte at a time into a buffer of one byte.
TEST_P(LobNoRoom, BlobGoesOutAByteAtATimeIntoOneByte)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, b BLOB)");
    exec("INSERT INTO t VALUES (1, X'0102030405')");
    for (int16_t ctype : {kBinary, int16_t{30}}) {
        SCOPED_TRACE(ctype);
        open_row("SELECT b FROM t");
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        std::string got;
        std::vector<slength> inds;
        srint2 rc = RVSQL_SUCCESS_WITH_INFO;
        for (int call = 0; call < 10 && rc != RVSQL_NO_DATA; ++call) {
            char byte = 0;
            slength ind = -9, oct = -9;
            rc = rvi_get_data2(s_, 1, ctype, &byte, 1, &ind, &oct);
            if (rc == RVSQL_NO_DATA)
                break;
            ASSERT_TRUE(rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) << rc << " " << code(s_);
            ASSERT_EQ(oct, 1);
            got += byte;
            inds.push_back(ind);
        }
        EXPECT_EQ(rc, RVSQL_NO_DATA);
        EXPECT_EQ(hex_of(got), "0102030405");
        EXPECT_EQ(inds, (std::vector<slength>{5, 4, 3, 2, 1}));
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, LobNoRoom, kRoads, road_name);

// ---- the length still to come ----

// A value and how each C type delivers it, worked out by hand: UTF-8 a, e acute, a CJK
// character, U+1F600 and U+20000 (outside the BMP: four bytes of UTF-8, a surrogate pair of
// UTF-16) and b; through GBK, which has no characters outside the BMP, a, e acute, two CJK
// characters and b; and the bytes of a BLOB as hex digits.
struct Value {
    const char* what;
    int32_t client_code; // the client code page the value is read in
    bool blob;
    std::string stored; // UTF-8 text or the BLOB's bytes
    int16_t ctype;
    int64_t buf_len;
    std::string delivered; // the bytes every piece together delivers
};

const std::string kUtf8Text = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF0\xA0\x80\x80" "b";
const std::string kGbkText = "a\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87" "b";
const std::string kBlob("\x01\xAB\xFF\x00\x7E", 5);

const Value kValues[] = {
    {"UTF-8 as UTF-8", PG_UTF8, false, kUtf8Text, RVSQL_C_CHAR, 5, kUtf8Text},
    {"UTF-8 as UTF-16", PG_UTF8, false, kUtf8Text, kWchar, 6,
     std::string("a\0\xE9\0\x2D\x4E\x3D\xD8\x00\xDE\x40\xD8\x00\xDC" "b\0", 16)},
    {"UTF-8 through GBK", PG_GBK, false, kGbkText, RVSQL_C_CHAR, 5, "a\xA8\xA6\xD6\xD0\xCE\xC4" "b"},
    {"UTF-8 as UTF-16 on a GBK connection", PG_GBK, false, kGbkText, kWchar, 6,
     std::string("a\0\xE9\0\x2D\x4E\x87\x65" "b\0", 10)},
    {"BLOB as hex digits", PG_UTF8, true, kBlob, RVSQL_C_CHAR, 5, "01abff007e"},
    {"BLOB as hex digits in UTF-16", PG_UTF8, true, kBlob, kWchar, 10,
     std::string("0\0" "1\0" "a\0" "b\0" "f\0" "f\0" "0\0" "0\0" "7\0" "e\0", 20)},
};

class LobToCome : public LobRoad {
  protected:
    // The one value of v's kind in table t, read in v's client code page.
    void open_value(const Value& v)
    {
        client_code(PG_UTF8);
        rvi_close_cursor(s_);
        rvi_unbind_columns(s_);
        exec("DELETE FROM t");
        exec(std::string("INSERT INTO t VALUES (1, ") +
             (v.blob ? "NULL, X'" + hex_of(v.stored) + "')" : "'" + v.stored + "', NULL)"));
        client_code(v.client_code);
        open_row(v.blob ? "SELECT b FROM t" : "SELECT c FROM t");
    }
};

// Every piece's indicator is the bytes still to come from where that piece began, on every
// road: the value goes whole into the first piece the server sends, so the length is known on
// every road once a read began.  A length query before any read knows it where the value is
// prefetched or its descriptor counts bytes (a BLOB); a TEXT's descriptor counts characters.
TEST_P(LobToCome, EachIndicatorIsTheBytesStillToCome)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT, b BLOB)");
    for (const Value& v : kValues) {
        SCOPED_TRACE(v.what);
        const auto total = static_cast<slength>(v.delivered.size());
        open_value(v);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        slength ind = -9;
        EXPECT_EQ(rvi_get_data(s_, 1, v.ctype, nullptr, 0, &ind), RVSQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(ind, piecewise() && !(v.blob && !len_unknown_) ? RVSQL_NO_TOTAL : total) << "length query";
        std::string got;
        std::vector<slength> inds, want;
        for (int call = 0; call < 50; ++call) {
            std::vector<char> buf(static_cast<size_t>(v.buf_len));
            slength oct = -9;
            ind = -9;
            const srint2 rc = rvi_get_data2(s_, 1, v.ctype, buf.data(), v.buf_len, &ind, &oct);
            if (rc == RVSQL_NO_DATA)
                break;
            ASSERT_TRUE(rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) << rc << " " << code(s_);
            ASSERT_GT(oct, 0) << "a piece delivers";
            want.push_back(total - static_cast<slength>(got.size()));
            inds.push_back(ind);
            got.append(buf.data(), static_cast<size_t>(oct));
        }
        EXPECT_EQ(inds, want);
        EXPECT_EQ(hex_of(got), hex_of(v.delivered));

        // Bound the same way: the whole length.
        open_value(v);
        std::vector<char> buf(static_cast<size_t>(v.buf_len));
        ind = -9;
        ASSERT_EQ(rvi_bind_col(s_, 1, v.ctype, buf.data(), v.buf_len, &ind), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS_WITH_INFO) << code(s_);
        EXPECT_EQ(ind, total) << "bound column";
    }
    client_code(PG_UTF8);
}

INSTANTIATE_TEST_SUITE_P(Roads, LobToCome, kRoads, road_name);

// Result form, KiB at login, descriptors of kind 4 (a 64-bit length ending them), protocol
// level (below 9 the ROWID before that length is 8 bytes).
using Cells = std::tuple<uint8_t, int32_t, bool, uint16_t>;

class LobLengthCells : public lobpeer::LobPeer, public ::testing::WithParamInterface<Cells> {
  protected:
    void SetUp() override
    {
        std::tie(form_, kib_, kind4_, level_) = GetParam();
        LobPeer::SetUp();
    }
};

// Columns bound with length cells only (through the ARD's fields: binding without a buffer
// would unbind) tell the bytes of the C type as well: a GBK client's text in the row measured
// in GBK, a BLOB's hex digits two a byte, a BLOB's bytes as its descriptor announces them at
// every protocol level; out of the row a TEXT's bytes are known where the value was
// prefetched, else not at all.
TEST_P(LobLengthCells, LengthCellsOnlyCountTheBytesOfTheCType)
{
    exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT, b BLOB)");
    exec("INSERT INTO t VALUES (1, '\xE4\xB8\xAD', X'0102')");                                  // in the row
    exec("INSERT INTO t VALUES (2, '\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD', X'0102030405')"); // out of it
    client_code(PG_GBK);
    open_row("SELECT c, b, b FROM t ORDER BY id");
    rhdesc ard = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(s_, 10010, &ard, 0, nullptr), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_stmt_attr(s_, RVSQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<rpointer>(2), 0), RVSQL_SUCCESS);
    struct Col {
        const char* what;
        int16_t ctype;
        std::vector<slength> want;
        std::vector<slength> lens;
    } cols[] = {
        {"text in GBK", RVSQL_C_CHAR, {2, piecewise() ? RVSQL_NO_TOTAL : 6}, {}},
        {"BLOB as hex digits", RVSQL_C_CHAR, {4, 10}, {}},
        {"BLOB as bytes", kBinary, {2, 5}, {}},
    };
    for (srint2 i = 0; i < 3; ++i) {
        Col& c = cols[i];
        c.lens.assign(2, -9);
        ASSERT_EQ(rvi_set_desc_field(ard, i + 1, 2, reinterpret_cast<rpointer>(intptr_t{c.ctype}), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_desc_field(ard, i + 1, 1009, c.lens.data(), 0), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_set_desc_field(ard, i + 1, 1004, c.lens.data(), 0), RVSQL_SUCCESS);
    }
    ulength n = 0;
    const srint2 rc = rvi_fetch(s_, &n);
    EXPECT_TRUE(rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) << rc << " " << code(s_);
    EXPECT_EQ(n, 2u);
    for (const Col& c : cols)
        EXPECT_EQ(c.lens, c.want) << c.what;
    client_code(PG_UTF8);
}

// Descriptors that announce their lengths: one that does not is no length at all on the batch
// roads (-70060, the row fails; LobBatchUnknown).
INSTANTIATE_TEST_SUITE_P(Roads, LobLengthCells,
                         ::testing::Combine(::testing::Values(uint8_t{0}, uint8_t{1}, uint8_t{2}),
                                            ::testing::Values(int32_t{64}, int32_t{0}), ::testing::Bool(),
                                            ::testing::Values(uint16_t{8}, uint16_t{9})),
                         [](const ::testing::TestParamInfo<Cells>& i) {
                             return "form" + std::to_string(std::get<0>(i.param)) +
                                    (std::get<1>(i.param) != 0 ? "_prefetch" : "_noprefetch") +
                                    (std::get<2>(i.param) ? "_kind4" : "_kind2") + "_level" +
                                    std::to_string(std::get<3>(i.param));
                         });

// Values longer than the first piece the server sends (31,616 bytes), read by get-data in
// pieces of 10,000 bytes, over descriptors that announce the length (kind 2) and that do not.
class LobLong : public LobRoad {};

// What a read to the end delivers is known at once where the value was prefetched, or for a BLOB
// whose descriptor announces its bytes; otherwise only once the last piece has arrived: until
// then every indicator is RVSQL_NO_TOTAL, after it the bytes still to come.
TEST_P(LobLong, NoTotalUntilTheLastPieceThenTheBytesStillToCome)
{
    // A value whose length is not announced is never prefetched: the budget cannot count it.
    const bool prefetched = form_ == 0 && kib_ != 0 && !len_unknown_;
    std::string text; // 48,000 bytes: 8,000 times a, e acute and a CJK character in UTF-8 (1 + 2 + 3)
    for (int i = 0; i < 8000; ++i)
        text += "a\xC3\xA9\xE4\xB8\xAD";
    std::string gbk;
    for (int i = 0; i < 8000; ++i)
        gbk += "a\xA8\xA6\xD6\xD0";
    std::string blob;
    for (int i = 0; i < 40000; ++i)
        blob += static_cast<char>(i * 7);
    exec("CREATE TABLE t(c TEXT, b BLOB)");
    exec("INSERT INTO t VALUES ('" + text + "', X'" + hex_of(blob) + "')");
    struct Read {
        const char* what;
        const char* sql;
        int32_t client_code;
        int16_t ctype;
        std::string delivered;
        bool known_first; // the first indicator is the whole length
    } reads[] = {
        {"UTF-8 text", "SELECT c FROM t", PG_UTF8, RVSQL_C_CHAR, text, prefetched},
        {"text through GBK", "SELECT c FROM t", PG_GBK, RVSQL_C_CHAR, gbk, prefetched},
        {"BLOB", "SELECT b FROM t", PG_UTF8, kBinary, blob, prefetched || !len_unknown_},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.what);
        rvi_close_cursor(s_);
        client_code(r.client_code);
        ASSERT_EQ(rvi_exec_direct(s_, r.sql), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        const auto total = static_cast<slength>(r.delivered.size());
        std::string got;
        std::vector<slength> inds;
        std::vector<char> buf(10000);
        for (int call = 0; call < 20; ++call) {
            slength ind = -9, oct = -9;
            const srint2 rc = rvi_get_data2(s_, 1, r.ctype, buf.data(), 10000, &ind, &oct);
            if (rc == RVSQL_NO_DATA)
                break;
            ASSERT_TRUE(rc == RVSQL_SUCCESS || rc == RVSQL_SUCCESS_WITH_INFO) << rc << " " << code(s_);
            // Never a count below what comes, never a negative number meaning something else.
            const slength to_come = total - static_cast<slength>(got.size());
            EXPECT_TRUE(ind == to_come || ind == RVSQL_NO_TOTAL) << "call " << call << ": " << ind << " for " << to_come;
            if (!inds.empty() && inds.back() != RVSQL_NO_TOTAL)
                EXPECT_EQ(ind, to_come) << "call " << call << ": once known the length stays known";
            inds.push_back(ind);
            got.append(buf.data(), static_cast<size_t>(oct));
        }
        EXPECT_TRUE(got == r.delivered) << got.size() << " bytes of " << total;
        ASSERT_FALSE(inds.empty());
        EXPECT_EQ(inds.front(), r.known_first ? total : RVSQL_NO_TOTAL);
        EXPECT_NE(inds.back(), RVSQL_NO_TOTAL) << "the last piece has arrived before the value ends";
    }
    client_code(PG_UTF8);
}

INSTANTIATE_TEST_SUITE_P(Roads, LobLong,
                         ::testing::Combine(::testing::Values(uint8_t{0}, uint8_t{2}),
                                            ::testing::Values(int32_t{64}, int32_t{0}), ::testing::Bool()),
                         road_name);

} // namespace

} // namespace rvi_t_lob_road_peer_test
