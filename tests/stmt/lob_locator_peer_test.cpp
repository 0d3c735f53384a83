// Reads through LOB locators against the protocol peer, through the public calls, of values
// held in the row and of values the server keeps: the same answers on both roads for UTF-16
// text, text without a terminator, whole characters at a cut, starts beyond the value, reads
// limited by a count and buffers without room for one character.

#include "lob_peer_fixture.h"
#include "stmt/lob_lctr.h"

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_lob_locator_peer_test { // own names: the test programs are unity builds

namespace {

using lobpeer::hex_of;

constexpr int16_t kBinary = 12;
constexpr int16_t kWchar = RVSQL_C_WCHAR;
constexpr int16_t kNoTerm = RVSQL_C_CHAR_NOTERM;
constexpr int16_t kLocator = RVSQL_C_LOB_LOCATOR;

// 300 times e acute and a: 900 bytes, 600 characters.
const std::string kMixed = [] {
    std::string s;
    for (int i = 0; i < 300; ++i)
        s += "\xC3\xA9" "a";
    return s;
}();
const std::string kBlob = "0123456789";
// A character beyond the 16-bit range (four bytes of UTF-8, a surrogate pair of UTF-16), then b.
const std::string kAstral = "\xF0\x9F\x98\x80" "b";

// The values stay in the row (in-row threshold 2,000 bytes) or out of it (threshold 0).
class LobLocatorRead : public lobpeer::LobPeer, public ::testing::WithParamInterface<uint32_t> {
  protected:
    void SetUp() override
    {
        inrow_ = GetParam();
        LobPeer::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(rvi_alloc_lob_locator(s_, &c_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_lob_locator(s_, &b_), RVSQL_SUCCESS);
        exec("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT, b BLOB)");
        exec("INSERT INTO t VALUES (1, 'abc', CAST('" + kBlob + "' AS BLOB))");
        exec("INSERT INTO t VALUES (2, 'abcdef', NULL)");
        exec("INSERT INTO t VALUES (3, '" + kMixed + "', NULL)");
        exec("INSERT INTO t VALUES (4, '" + kAstral + "', NULL)");
    }
    void TearDown() override
    {
        if (c_ != nullptr)
            EXPECT_EQ(rvi_free_lob_locator(c_), RVSQL_SUCCESS);
        if (b_ != nullptr)
            EXPECT_EQ(rvi_free_lob_locator(b_), RVSQL_SUCCESS);
        LobPeer::TearDown();
    }
    // The locators c_ and b_ over row id's columns.
    void fetch_row(int id)
    {
        rvi_close_cursor(s_);
        rvi_unbind_columns(s_);
        exec("SELECT c, b FROM t WHERE id = " + std::to_string(id));
        slength ic = 0, ib = 0;
        ASSERT_EQ(rvi_bind_col(s_, 1, kLocator, &c_, 8, &ic), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_bind_col(s_, 2, kLocator, &b_, 8, &ib), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        auto* c = static_cast<rvi_lob_lctr*>(c_);
        ASSERT_EQ(c->info.kind == RVI_LOB_KIND_INROW, GetParam() != 0) << "the road asked for";
    }
    static int32_t lob_code(rhloblctr l)
    {
        auto* lob = static_cast<rvi_lob_lctr*>(l);
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&lob->diag, 1);
        return r == nullptr || lob->diag.count < 1 ? 0 : r->code;
    }
    rhloblctr c_ = nullptr;
    rhloblctr b_ = nullptr;
};

// The six reading calls: the narrow ones and the wide ones, which read text as UTF-16 whatever
// C type 0 says.
enum class Call { read, read2, read3, readW, readW2, readW3 };

srint2 call(Call k, rhloblctr l, urint8 start, srint2 ctype, slength count, char* buf, slength len, slength* n,
            slength* bytes)
{
    switch (k) {
    case Call::read:
        return rvi_lob_read(l, start, ctype, count, buf, len, n);
    case Call::read2:
        return rvi_lob_read2(l, start, ctype, count, buf, len, n);
    case Call::read3:
        return rvi_lob_read3(l, start, ctype, count, buf, len, n, bytes);
    case Call::readW:
        return rvi_lob_readW(l, start, ctype, count, buf, len, n);
    case Call::readW2:
        return rvi_lob_readW2(l, start, ctype, count, buf, len, n);
    default:
        return rvi_lob_readW3(l, start, ctype, count, buf, len, n, bytes);
    }
}

struct Read {
    const char* what;
    int row;
    bool blob;
    Call how;
    urint8 start;
    int16_t ctype;
    slength count;
    slength buf_len;
    srint2 rc;
    std::string want; // the buffer's first bytes after the call (hex); past buf_len it stays '~'
                      // (7e: a byte the call left as it was)
    slength n;        // out count
    slength bytes;    // out bytes (rvi_lob_read3 and rvi_lob_readW3)
};

const Read kReads[] = {
    // UTF-16 ends with a zero unit, as C type 1001 and as the wide calls.
    {"UTF-16 by 1001", 1, false, Call::read, 1, kWchar, 0, 10, 0, "6100620063000000", 3, -9},
    {"UTF-16 by 1001, second form", 1, false, Call::read2, 1, kWchar, 0, 10, 0, "6100620063000000", 3, -9},
    {"UTF-16 by 1001, third form", 1, false, Call::read3, 1, kWchar, 0, 10, 0, "6100620063000000", 3, 6},
    {"UTF-16 by the wide call", 1, false, Call::readW, 1, RVSQL_C_CHAR, 0, 10, 0, "6100620063000000", 3, -9},
    {"UTF-16 by the second wide call", 1, false, Call::readW2, 1, RVSQL_C_CHAR, 0, 10, 0, "6100620063000000", 3,
     -9},
    {"UTF-16 by the third wide call", 1, false, Call::readW3, 1, RVSQL_C_CHAR, 0, 10, 0, "6100620063000000", 3, 6},
    {"UTF-16 from the second character, one of them", 1, false, Call::readW3, 2, RVSQL_C_CHAR, 1, 10, 0, "62000000",
     1, 2},
    // Without a terminator every byte of the buffer carries text.
    {"1003 filling the buffer exactly", 2, false, Call::read3, 1, kNoTerm, 0, 6, 0, "616263646566", 6, 6},
    {"1003 cut", 2, false, Call::read3, 1, kNoTerm, 0, 4, 1, "61626364", 4, 4},
    {"a terminator cut", 2, false, Call::read3, 1, RVSQL_C_CHAR, 0, 6, 1, "6162636465" "00", 5, 5},
    // Whole characters: a five-byte buffer holds e acute, a and the terminator, not half of the
    // next e acute.
    {"whole characters at a cut", 3, false, Call::read3, 1, RVSQL_C_CHAR, 0, 5, 1, "c3a96100", 2, 3},
    {"whole characters at a cut, without terminator", 3, false, Call::read3, 1, kNoTerm, 0, 4, 1, "c3a961", 2, 3},
    {"UTF-16 at a cut", 3, false, Call::read3, 2, kWchar, 0, 7, 1, "6100e9000000", 2, 4},
    // A count of -1 is no count, as 0 is.
    {"text, count -1", 2, false, Call::read3, 1, RVSQL_C_CHAR, -1, 10, 0, "616263646566" "00", 6, 6},
    {"BLOB, count 1 of a large enough buffer", 1, true, Call::read3, 1, kBinary, 1, 20, 0, "30", 1, 1},
    {"BLOB, count 3 from byte 8", 1, true, Call::read3, 8, kBinary, 3, 20, 0, "373839", 3, 3},
    {"BLOB, count -1", 1, true, Call::read3, 1, kBinary, -1, 20, 0, hex_of(kBlob), 10, 10},
    {"BLOB, cut by the buffer", 1, true, Call::read3, 3, kBinary, 0, 4, 1, "32333435", 4, 4},
    // Starts beyond the value, however large.
    {"text, one past the end", 2, false, Call::read3, 7, RVSQL_C_CHAR, 0, 10, RVSQL_NO_DATA, "", -9, -9},
    {"text, 2^63 - 1", 2, false, Call::read3, 0x7FFFFFFFFFFFFFFFull, RVSQL_C_CHAR, 0, 10, RVSQL_NO_DATA, "", -9, -9},
    {"text, 2^63", 2, false, Call::read3, 0x8000000000000000ull, RVSQL_C_CHAR, 0, 10, RVSQL_NO_DATA, "", -9, -9},
    {"text, 2^64 - 1", 2, false, Call::read3, ~0ull, RVSQL_C_CHAR, 0, 10, RVSQL_NO_DATA, "", -9, -9},
    {"BLOB, one past the end", 1, true, Call::read3, 11, kBinary, 0, 10, RVSQL_NO_DATA, "", -9, -9},
    {"BLOB, 2^63", 1, true, Call::read3, 0x8000000000000000ull, kBinary, 0, 10, RVSQL_NO_DATA, "", -9, -9},
    // No room for one character beside the terminator: refused, the buffer untouched and the
    // counts 0, by every call; "more" with nothing read would be answered for ever.
    {"room for the terminator alone", 1, false, Call::read, 1, RVSQL_C_CHAR, 0, 1, -1, "7e", 0, -9},
    {"room for the terminator alone, second form", 1, false, Call::read2, 1, RVSQL_C_CHAR, 0, 1, -1, "7e", 0, -9},
    {"room for the terminator alone, third form", 1, false, Call::read3, 1, RVSQL_C_CHAR, 0, 1, -1, "7e", 0, 0},
    {"room for the terminator alone, a count of 1", 1, false, Call::read3, 2, RVSQL_C_CHAR, 1, 1, -1, "7e", 0, 0},
    {"UTF-16 by 1001 into 1 byte", 1, false, Call::read3, 1, kWchar, 0, 1, -1, "7e", 0, 0},
    {"UTF-16 by 1001 into 2 bytes", 1, false, Call::read3, 1, kWchar, 0, 2, -1, "7e7e", 0, 0},
    {"UTF-16 by 1001 into 3 bytes", 1, false, Call::read, 1, kWchar, 0, 3, -1, "7e7e7e", 0, -9},
    {"UTF-16 by the wide call into 1 byte", 1, false, Call::readW, 1, RVSQL_C_CHAR, 0, 1, -1, "7e", 0, -9},
    {"UTF-16 by the second wide call into 2 bytes", 1, false, Call::readW2, 1, RVSQL_C_CHAR, 0, 2, -1, "7e7e", 0,
     -9},
    {"UTF-16 by the third wide call into 3 bytes", 1, false, Call::readW3, 1, RVSQL_C_CHAR, 0, 3, -1, "7e7e7e", 0,
     0},
    // A first character wider than the room: e acute (two bytes) beside a terminator, or
    // without one into a byte; a surrogate pair beside a zero unit.
    {"e acute into 2 bytes", 3, false, Call::read3, 1, RVSQL_C_CHAR, 0, 2, -1, "7e7e", 0, 0},
    {"e acute into 2 bytes, from the third character", 3, false, Call::read3, 3, RVSQL_C_CHAR, 0, 2, -1, "7e7e", 0,
     0},
    {"e acute into 1 byte, without terminator", 3, false, Call::read3, 1, kNoTerm, 0, 1, -1, "7e", 0, 0},
    {"e acute into 3 bytes as UTF-16", 3, false, Call::read3, 1, kWchar, 0, 3, -1, "7e7e7e", 0, 0},
    {"e acute into 3 bytes", 3, false, Call::read3, 1, RVSQL_C_CHAR, 0, 3, 1, "c3a900", 1, 2},
    {"four UTF-8 bytes into 4", 4, false, Call::read3, 1, RVSQL_C_CHAR, 0, 4, -1, "7e7e7e7e", 0, 0},
    {"four UTF-8 bytes into 3, without terminator", 4, false, Call::read3, 1, kNoTerm, 0, 3, -1, "7e7e7e", 0, 0},
    {"a surrogate pair into 4 bytes", 4, false, Call::read3, 1, kWchar, 0, 4, -1, "7e7e7e7e", 0, 0},
    {"a surrogate pair into 5 bytes by the wide call", 4, false, Call::readW3, 1, RVSQL_C_CHAR, 0, 5, -1,
     "7e7e7e7e7e", 0, 0},
    {"a surrogate pair into 6 bytes", 4, false, Call::read3, 1, kWchar, 0, 6, 1, "3dd800de0000", 1, 4},
};

TEST_P(LobLocatorRead, ReadsAnswerAlikeInAndOutOfTheRow)
{
    int fetched = 0;
    for (const Read& r : kReads) {
        SCOPED_TRACE(r.what);
        if (r.row != fetched) {
            fetch_row(r.row);
            fetched = r.row;
        }
        std::string buf(32, '~');
        slength n = -9, bytes = -9;
        const rhloblctr l = r.blob ? b_ : c_;
        EXPECT_EQ(call(r.how, l, r.start, r.ctype, r.count, buf.data(), r.buf_len, &n, &bytes), r.rc) << lob_code(l);
        const size_t k = r.want.size() / 2;
        EXPECT_EQ(hex_of(buf.substr(0, k)), r.want);
        const auto end = static_cast<size_t>(r.buf_len);
        EXPECT_EQ(buf.substr(end), std::string(32 - end, '~')) << "written past the buffer";
        EXPECT_EQ(n, r.n);
        EXPECT_EQ(bytes, r.bytes);
        EXPECT_EQ(lob_code(l), r.rc == RVSQL_SUCCESS_WITH_INFO ? RVI_WARN_STRING_TRUNCATE
                               : r.rc == RVSQL_ERROR           ? RVI_ERR_DATA_BUFFER
                                                               : 0);
    }
}

// A reader that moves its start on by the count it was given collects the value exactly, in
// pieces of whole characters.
TEST_P(LobLocatorRead, StartsMovedByTheCountCollectTheValue)
{
    fetch_row(3);
    std::string wide_all; // the value as UTF-16
    for (int i = 0; i < 300; ++i)
        wide_all += std::string("\xE9\0" "a\0", 4);
    struct Loop {
        int16_t ctype;
        slength buf_len;
        slength term;
        std::string want;
    } loops[] = {{RVSQL_C_CHAR, 5, 1, kMixed}, {kNoTerm, 4, 0, kMixed}, {kWchar, 7, 2, wide_all}};
    for (const Loop& lp : loops) {
        SCOPED_TRACE(lp.ctype);
        std::string got;
        urint8 start = 1;
        srint2 rc = RVSQL_SUCCESS_WITH_INFO;
        int calls = 0;
        for (; calls < 2000; ++calls) {
            std::vector<char> buf(static_cast<size_t>(lp.buf_len));
            slength n = 0, bytes = 0;
            rc = rvi_lob_read3(c_, start, lp.ctype, 0, buf.data(), lp.buf_len, &n, &bytes);
            if (rc != RVSQL_SUCCESS && rc != RVSQL_SUCCESS_WITH_INFO)
                break;
            ASSERT_GT(n, 0) << "call " << calls;
            ASSERT_LE(bytes + lp.term, lp.buf_len);
            got.append(buf.data(), static_cast<size_t>(bytes));
            start += static_cast<urint8>(n);
        }
        EXPECT_EQ(rc, RVSQL_NO_DATA) << lob_code(c_);
        EXPECT_EQ(start, 601u) << "600 characters";
        EXPECT_EQ(got.size(), lp.want.size());
        EXPECT_TRUE(got == lp.want);
    }
}

// Bytes take no terminator: a BLOB the server keeps fills the buffer to its last byte, by the
// narrow and the wide calls alike, and a value longer than the buffer is told so.
TEST_P(LobLocatorRead, BlobFillsTheBufferToItsLastByte)
{
    std::string blob;
    for (int i = 0; i < 40000; ++i)
        blob += static_cast<char>('a' + i % 26);
    exec("UPDATE t SET b = CAST('" + blob + "' AS BLOB) WHERE id = 2");
    fetch_row(2);
    for (Call how : {Call::read3, Call::readW3}) {
        std::vector<char> buf(32769);
        slength n = 0, bytes = 0;
        EXPECT_EQ(call(how, b_, 1, kBinary, 0, buf.data(), 32769, &n, &bytes), RVSQL_SUCCESS_WITH_INFO)
            << lob_code(b_);
        EXPECT_EQ(lob_code(b_), RVI_WARN_STRING_TRUNCATE);
        EXPECT_EQ(n, 32769);
        EXPECT_EQ(bytes, 32769);
        EXPECT_TRUE(std::string(buf.data(), buf.size()) == blob.substr(0, 32769));
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, LobLocatorRead, ::testing::Values(2000u, 0u),
                         [](const ::testing::TestParamInfo<uint32_t>& i) {
                             return i.param != 0 ? std::string("in_row") : std::string("out_of_row");
                         });

} // namespace

} // namespace rvi_t_lob_locator_peer_test
