// The answers of the extended calls: golden answers worked out by hand (the table lists with
// their names converted, the XA redirect text and recover list, the subscription record with
// and without its times, the fast-insert check, the LOB-put descriptor), every truncation of
// each structured golden answer and the oversize answers (bodies beyond the caller's room,
// names beyond their buffers, a recover count beyond the body), each in an area of exactly the
// received size so that any overread shows under ASan.

#include "rvi/rvi_resp_ext.h"

#include "calc/date_parse.h"
#include "os/os_mem.h"
#include "peer/peer_client.h"
#include "rvi/rvi_resp.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rvi_t_resp_ext_test { // own names: the test programs are unity builds

namespace {

using peertest::Bytes;
using peertest::hex;
using peertest::hexs;

Bytes str(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

using lebytes::le16;
using lebytes::le32;
using lebytes::le64;

// An answer: 64 header bytes with the return code at 10 and the given fields, then the body.
Bytes answer(int32_t rc, std::initializer_list<std::pair<int, Bytes>> fields, const Bytes& body)
{
    Bytes h(64, 0);
    memcpy(&h[10], le32(rc).data(), 4);
    const Bytes n = le32(static_cast<int32_t>(body.size()));
    memcpy(&h[6], n.data(), 4);
    for (const auto& [off, bytes] : fields)
        memcpy(&h[off], bytes.data(), bytes.size());
    return peertest::concat({h, body});
}

// The error answer of the server: three empty names and the message.
Bytes server_error(int32_t rc, const std::string& msg)
{
    return answer(rc, {}, peertest::concat({le32(0), le32(0), le32(0), le32(static_cast<int32_t>(msg.size())), str(msg)}));
}

class RespExt : public ::testing::Test {
  protected:
    void SetUp() override
    {
        buf_ = std::make_unique<msgbuf>();
        msgbuf_init(buf_.get(), MSGBUF_KIND_HEAP);
        cp_ = rvi_cnvt_info{PG_UTF8, PG_UTF8, 1, 1, 0, 0};
        rvi_init_diag(&diag_, RVSQL_HANDLE_DBC, &diag_);
    }
    void TearDown() override
    {
        buf_->recv = buf_->recv_inline;
        buf_->recv_len = 0;
        msgbuf_free_tail(buf_.get());
        rvi_deinit_diag(&diag_);
    }
    // The answer in an area of exactly its size (n bytes of it when given).
    void put(const Bytes& a, size_t n = SIZE_MAX)
    {
        n = n < a.size() ? n : a.size();
        area_.reset(new uint8_t[n == 0 ? 1 : n]);
        if (n != 0)
            memcpy(area_.get(), a.data(), n);
        buf_->recv = area_.get();
        buf_->recv_len = static_cast<uint32_t>(n);
    }
    int32_t last_code()
    {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&diag_, diag_.count);
        return r == nullptr ? 0 : r->code;
    }
    std::unique_ptr<msgbuf> buf_;
    std::unique_ptr<uint8_t[]> area_;
    rvi_cnvt_info cp_;
    rvi_diag diag_;
};

// List 1: "A" + table-name of GB18030 "A表" (41 B1 ED); list 2 and list 3 with one entry each.
Bytes tab_info_body(const Bytes& name1)
{
    return peertest::concat({le16(static_cast<uint16_t>(name1.size())), name1, hex("01 02 03 04 05 06 07 08"),
                // list 2: name "B", 16 bytes ending in k = 1, 1 x 4 bytes, m = 1, 1 x u16, L = 2, 2 bytes
                hex("01 00 42"), hex("10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 01 00"), hex("C1 C2 C3 C4"),
                hex("01 00 D1 D2"), hex("02 00 00 00 E1 E2"),
                // list 3: name "C", k = 2, 2 x u16
                hex("01 00 43 02 00 F1 F2 F3 F4")});
}

const Bytes kGbName = hex("41 B1 ED");          // "A" and a Chinese character in GB18030
const Bytes kUtfName = hex("41 E8 A1 A8");       // the same in UTF-8
Bytes tab_info_answer(const Bytes& name1)
{
    return answer(0, {{20, hex("01 00 01 00 01 00 05 06")}}, tab_info_body(name1));
}

TEST_F(RespExt, TableInfoCopiesUnderModeZeroAndRewritesConvertedNamesWithTheirLength)
{
    uint8_t out[256];
    uint32_t len = 0;
    uint16_t n1 = 0, n2 = 0, n3 = 0;
    uint8_t b26 = 0, b27 = 0;
    put(tab_info_answer(kGbName));
    ASSERT_EQ(rvi_resp_fldr_get_tab_info(&diag_, buf_.get(), &n1, &n2, &n3, out, sizeof out, &len, &cp_, &b26, &b27),
              0);
    EXPECT_EQ(Bytes(out, out + len), tab_info_body(kGbName));
    EXPECT_EQ(n1 + n2 + n3, 3);
    EXPECT_EQ(b26, 5);
    EXPECT_EQ(b27, 6);

    cp_.svr_code = PG_GB18030;
    cp_.from_svr = RVI_CNVT_LOCAL_TO_UTF8; // mode 2
    ASSERT_EQ(rvi_resp_fldr_get_tab_info(&diag_, buf_.get(), &n1, &n2, &n3, out, sizeof out, &len, &cp_, &b26, &b27),
              0);
    EXPECT_EQ(Bytes(out, out + len), tab_info_body(kUtfName)) << hexs(Bytes(out, out + len));

    // Room for everything but the last byte: refused, nothing reported as written.
    const uint32_t need = len;
    EXPECT_EQ(rvi_resp_fldr_get_tab_info(&diag_, buf_.get(), &n1, &n2, &n3, out, need - 1, &len, &cp_, &b26, &b27),
              RVSQL_ERROR);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(last_code(), RVI_ERR_COMM_MESSAGE);
}

TEST_F(RespExt, ColumnInfoConvertsBothNamesAndEveryEntryName)
{
    const Bytes body = peertest::concat({hex("09 01 00 53 02 00 B1 ED"), hex("01 00 63 01 02 03 04 05 06 07 08")});
    put(answer(0, {{20, hex("01 00")}}, body));
    uint8_t out[64];
    uint32_t len = 0;
    ASSERT_EQ(rvi_resp_fldr_get_col_info(&diag_, buf_.get(), out, sizeof out, &len, &cp_), 0);
    EXPECT_EQ(Bytes(out, out + len), body);
    cp_.svr_code = PG_GB18030;
    cp_.from_svr = RVI_CNVT_LOCAL_TO_UTF8;
    ASSERT_EQ(rvi_resp_fldr_get_col_info(&diag_, buf_.get(), out, sizeof out, &len, &cp_), 0);
    EXPECT_EQ(Bytes(out, out + len), hex("09 01 00 53 03 00 E8 A1 A8 01 00 63 01 02 03 04 05 06 07 08"));
}

// A converted answer is written whole or not at all: with any room short of the whole answer,
// and for any answer cut short, the caller's area keeps every byte it had.
TEST_F(RespExt, ConvertedAnswersRefusedForRoomOrTruncationLeaveTheCallersAreaAsItWas)
{
    cp_.svr_code = PG_GB18030;
    cp_.from_svr = RVI_CNVT_LOCAL_TO_UTF8;
    uint8_t out[256];
    uint16_t n1 = 0, n2 = 0, n3 = 0;
    uint8_t b26 = 0, b27 = 0;
    const struct Answer {
        const char* name;
        Bytes answer;
        std::function<int32_t(uint32_t cap, uint32_t* len)> parse;
    } answers[] = {
        {"table info", tab_info_answer(kGbName),
         [&](uint32_t cap, uint32_t* len) {
             return rvi_resp_fldr_get_tab_info(&diag_, buf_.get(), &n1, &n2, &n3, out, cap, len, &cp_, &b26, &b27);
         }},
        {"column info",
         answer(0, {{20, hex("01 00")}}, hex("09 01 00 53 02 00 B1 ED 01 00 63 01 02 03 04 05 06 07 08")),
         [&](uint32_t cap, uint32_t* len) {
             return rvi_resp_fldr_get_col_info(&diag_, buf_.get(), out, cap, len, &cp_);
         }},
    };
    const auto untouched = [&] { return std::count(out, out + sizeof out, 0xA5) == static_cast<long>(sizeof out); };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        put(a.answer);
        uint32_t need = 0;
        ASSERT_EQ(a.parse(sizeof out, &need), 0);
        for (uint32_t cap = 0; cap < need; ++cap) {
            SCOPED_TRACE(cap);
            memset(out, 0xA5, sizeof out);
            uint32_t len = 9;
            EXPECT_EQ(a.parse(cap, &len), RVSQL_ERROR);
            EXPECT_EQ(len, 0u);
            EXPECT_TRUE(untouched());
        }
        for (size_t n = MSG_HEAD_SIZE; n < a.answer.size(); ++n) {
            SCOPED_TRACE(n);
            put(a.answer, n);
            memset(out, 0xA5, sizeof out);
            uint32_t len = 9;
            EXPECT_EQ(a.parse(sizeof out, &len), RVSQL_ERROR);
            EXPECT_TRUE(untouched());
        }
    }
}

TEST_F(RespExt, XaRedirectRecoverAndServerError)
{
    char text[RVI_RESP_TEXT_CAP];
    int32_t result = 0;
    uint32_t count = 99;
    rvi_xid* list = nullptr;

    // -9314 with a 5-byte name and port 5236.
    put(answer(0, {}, peertest::concat({le32(-9314), le32(5), str("srv01"), le16(5236)})));
    EXPECT_EQ(rvi_resp_xa(buf_.get(), &cp_, text, &result, 1, &count, &list), -9314);
    EXPECT_EQ(result, -9314);
    EXPECT_STREQ(text, "[srv01]:5236");
    // A name above 71 bytes is kept to 71.
    const std::string longname(100, 'n');
    put(answer(0, {}, peertest::concat({le32(-9314), le32(100), str(longname), le16(1)})));
    EXPECT_EQ(rvi_resp_xa(buf_.get(), &cp_, text, &result, 1, &count, &list), -9314);
    EXPECT_EQ(std::string(text), "[" + std::string(71, 'n') + "]:1");

    // Recover with count 0: no list.
    put(answer(0, {}, peertest::concat({le32(0), le32(0), le32(0)})));
    EXPECT_EQ(rvi_resp_xa(buf_.get(), &cp_, text, &result, RVI_XA_RECOVER, &count, &list), RVI_WARN_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);

    // Recover with two ids, read field by field.
    Bytes ids;
    for (int i = 0; i < 2; ++i) {
        Bytes data(128, 0);
        data[0] = static_cast<uint8_t>('a' + i);
        ids = peertest::concat({ids, le32(0x1234 + i), le32(1), le32(0), data});
    }
    put(answer(0, {}, peertest::concat({le32(0), le32(0), le32(2), ids})));
    EXPECT_EQ(rvi_resp_xa(buf_.get(), &cp_, text, &result, RVI_XA_RECOVER, &count, &list), RVI_WARN_SUCCESS);
    ASSERT_EQ(count, 2u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[1].format_id, 0x1235);
    EXPECT_EQ(list[1].gtrid_length, 1);
    EXPECT_EQ(list[1].data[0], 'b');
    os_free(list);

    // A server error: its text and code.
    put(server_error(-6404, "no such branch"));
    EXPECT_EQ(rvi_resp_xa(buf_.get(), &cp_, text, &result, 3, &count, &list), -6404);
    EXPECT_STREQ(text, "no such branch");
}

TEST_F(RespExt, SubscriptionRecordWithAndWithoutItsTimes)
{
    uint8_t out[64];
    uint32_t len = 0;
    int64_t v1, v2, v3, v4;
    int32_t w1, w3;
    uint8_t w2, has_first = 9;
    zvtime first, last, empty;
    zvtime_fill_empty(&empty);
    const std::vector<std::pair<int, Bytes>> head = {
        {20, le64(1)}, {28, le64(2)}, {36, le64(3)}, {44, le64(-4)}, {52, le32(5)}, {56, hex("06")}, {57, le32(7)}};
    auto run = [&](const Bytes& a, uint32_t cap = 64) {
        put(a);
        return rvi_resp_get_subscribe_log(&diag_, buf_.get(), &cp_, out, cap, &len, &v1, &v2, &v3, &v4, &w1, &w2,
                                          &w3, &has_first, &first, &last);
    };
    auto with_flags = [&](uint16_t flags, const Bytes& body) {
        Bytes a = answer(0, {{61, le16(flags)}}, body);
        for (const auto& [off, bytes] : head)
            memcpy(&a[off], bytes.data(), bytes.size());
        return a;
    };

    // Without flag bit 0: empty times and the whole body.
    ASSERT_EQ(run(with_flags(2, str("hello"))), 0);
    EXPECT_EQ(Bytes(out, out + len), str("hello"));
    EXPECT_EQ(has_first, 0);
    EXPECT_EQ(memcmp(&first, &empty, sizeof empty), 0);
    EXPECT_EQ(memcmp(&last, &empty, sizeof empty), 0);
    EXPECT_EQ(v1 + v2 + v3, 6);
    EXPECT_EQ(v4, -4);
    EXPECT_EQ(w1, 5);
    EXPECT_EQ(w2, 6);
    EXPECT_EQ(w3, 7);

    // With flag bit 0: the last 16 bytes are the first and last times, not copied.
    const time_t t = 1700000000;
    ASSERT_EQ(run(with_flags(1, peertest::concat({str("ab"), le64(t), le64(-1)}))), 0);
    EXPECT_EQ(Bytes(out, out + len), str("ab"));
    EXPECT_EQ(has_first, 1);
    struct tm lt;
    localtime_r(&t, &lt);
    EXPECT_EQ(first.year, lt.tm_year + 1900);
    EXPECT_EQ(first.month, lt.tm_mon + 1);
    EXPECT_EQ(first.day, lt.tm_mday);
    EXPECT_EQ(first.hour, lt.tm_hour);
    EXPECT_EQ(first.minute, lt.tm_min);
    EXPECT_EQ(first.second, lt.tm_sec);
    EXPECT_EQ(memcmp(&last, &empty, sizeof empty), 0);

    // Flag bit 0 and under 16 bytes; a body beyond the room: refused, nothing copied.
    EXPECT_EQ(run(with_flags(1, str("0123456789"))), RVSQL_ERROR);
    EXPECT_EQ(last_code(), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(run(with_flags(0, str("0123456789")), 9), RVSQL_ERROR);
    EXPECT_EQ(len, 0u);
    // A time past the year 9999 has no date value.
    EXPECT_EQ(run(with_flags(1, peertest::concat({le64(253402300799), le64(-1)}))), RVSQL_ERROR);
    EXPECT_EQ(last_code(), RVI_ERR_COMM_MESSAGE);

    // A server error: the header's i32 at 20 becomes the length, the text a record.
    Bytes err = server_error(-7777, "log gone");
    memcpy(&err[20], le32(42).data(), 4);
    EXPECT_EQ(run(err), RVSQL_ERROR);
    EXPECT_EQ(len, 42u);
    EXPECT_EQ(last_code(), -7777);
}

TEST_F(RespExt, FastInsertCheckRespectsItsBuffers)
{
    int32_t eligible = 7;
    char schema[RVI_FAST_INS_NAME_CAP], table[RVI_FAST_INS_NAME_CAP];
    uint16_t n = 0;
    int16_t ids[RVI_FAST_INS_MAX_COLS];
    auto run = [&](const Bytes& a) {
        put(a);
        return rvi_resp_check_tab_fast_ins(buf_.get(), &eligible, schema, table, &n, ids);
    };
    ASSERT_EQ(run(answer(0, {}, le32(0))), 0);
    EXPECT_EQ(eligible, 0);
    ASSERT_EQ(run(answer(0, {}, peertest::concat({le32(1), le32(6), str("SYSDBA"), le32(2), str("T1"), hex("02 00 01 00 FD FF")}))),
              0);
    EXPECT_EQ(eligible, 1);
    EXPECT_STREQ(schema, "SYSDBA");
    EXPECT_STREQ(table, "T1");
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], -3);

    const std::string n128(128, 's'), n129(129, 's'), n300(300, 's');
    EXPECT_EQ(run(answer(0, {}, peertest::concat({le32(1), le32(128), str(n128), le32(1), str("T"), hex("00 00")}))), 0);
    EXPECT_EQ(strlen(schema), 128u);
    struct Case {
        const char* why;
        Bytes body;
    } refused[] = {
        {"a 129-byte name", peertest::concat({le32(1), le32(129), str(n129), le32(1), str("T"), hex("00 00")})},
        {"a 300-byte table name", peertest::concat({le32(1), le32(1), str("S"), le32(300), str(n300), hex("00 00")})},
        {"2,049 column ids", peertest::concat({le32(1), le32(1), str("S"), le32(1), str("T"), hex("01 08"), Bytes(4098, 0)})},
        {"a negative column count", peertest::concat({le32(1), le32(1), str("S"), le32(1), str("T"), hex("FF FF")})},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(run(answer(0, {}, c.body)), RVI_ERR_COMM_MESSAGE);
    }
    EXPECT_EQ(run(server_error(-2106, "x")), -2106);
}

TEST_F(RespExt, CopyTheBodyAnswersAreBoundedByTheCallersRoom)
{
    uint8_t out[8];
    uint32_t len = 99;
    int32_t val = 0;
    char text[RVI_RESP_TEXT_CAP];
    const Bytes body5 = hex("01 02 03 04 05");

    // Clear with count 0 copies nothing; with a count the body.
    put(answer(0, {{20, le32(0)}}, body5));
    EXPECT_EQ(rvi_resp_fldr_clear(&diag_, buf_.get(), &val, out, sizeof out, &len, &cp_), 0);
    EXPECT_EQ(len, 0u);
    put(answer(0, {{20, le32(3)}}, body5));
    EXPECT_EQ(rvi_resp_fldr_clear(&diag_, buf_.get(), &val, out, sizeof out, &len, &cp_), 0);
    EXPECT_EQ(val, 3);
    EXPECT_EQ(Bytes(out, out + len), body5);

    // The cluster answer appends its u16, counted against the room.
    put(answer(0, {{20, hex("AB CD")}}, body5));
    EXPECT_EQ(rvi_resp_fldr_get_tab_mpp_info(&diag_, buf_.get(), &val, out, 7, &len, &cp_), 0);
    EXPECT_EQ(Bytes(out, out + len), peertest::concat({body5, hex("AB CD")}));
    EXPECT_EQ(rvi_resp_fldr_get_tab_mpp_info(&diag_, buf_.get(), &val, out, 6, &len, &cp_), RVSQL_ERROR);
    EXPECT_EQ(len, 0u);

    // Index information: the value also on failure.
    put(answer(0, {{20, le32(-5)}}, body5));
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(rvi_resp_fldr_get_index_info(&diag_, buf_.get(), &val, out, 4, &len, &cp_), RVSQL_ERROR);
    EXPECT_EQ(val, -5);
    EXPECT_EQ(out[0], 0xEE) << "nothing copied";
    EXPECT_EQ(last_code(), RVI_ERR_COMM_MESSAGE);

    // The text-handing parsers: success codes, a body beyond the room, a server error.
    put(answer(0, {}, body5));
    EXPECT_EQ(rvi_resp_fldr_col_fun_info(buf_.get(), out, 5, &len, &cp_, text), 0);
    EXPECT_EQ(rvi_resp_link_get_tv(buf_.get(), out, 5, &len, &cp_, text), RVI_WARN_SUCCESS);
    EXPECT_EQ(rvi_resp_link_get_proc(buf_.get(), out, 5, &len, &cp_, text), RVI_WARN_SUCCESS);
    EXPECT_EQ(rvi_resp_interval(buf_.get(), out, 4, &len, &cp_, text), RVI_ERR_COMM_MESSAGE);
    put(server_error(-3001, "no link"));
    EXPECT_EQ(rvi_resp_link_get_tv(buf_.get(), out, 5, &len, &cp_, text), -3001);
    EXPECT_STREQ(text, "no link");

    // Set: the value whatever the result.
    put(server_error(-1, "bad"));
    memcpy(buf_->recv + 20, le32(77).data(), 4);
    EXPECT_EQ(rvi_resp_fldr_set(&diag_, buf_.get(), &val, &cp_), RVSQL_ERROR);
    EXPECT_EQ(val, 77);
}

TEST_F(RespExt, LobPutDescriptorLengthFollowsItsInRowLength)
{
    uint8_t desc[RVI_FLDR_LOB_DESC_CAP];
    Bytes d(29);
    for (int i = 0; i < 29; ++i)
        d[i] = static_cast<uint8_t>(i + 1);
    memcpy(&d[9], le32(-1).data(), 4);
    put(answer(0, {}, d));
    memset(desc, 0, sizeof desc);
    ASSERT_EQ(rvi_resp_fldr_lob_put(&diag_, buf_.get(), &cp_, desc), 0);
    EXPECT_EQ(Bytes(desc, desc + 29), d);
    memcpy(&d[9], le32(40).data(), 4);
    put(answer(0, {}, Bytes(d.begin(), d.begin() + 21)));
    memset(desc, 0, sizeof desc);
    ASSERT_EQ(rvi_resp_fldr_lob_put(&diag_, buf_.get(), &cp_, desc), 0);
    EXPECT_EQ(Bytes(desc, desc + 21), Bytes(d.begin(), d.begin() + 21));
    EXPECT_EQ(desc[21], 0);
}

TEST_F(RespExt, CharsetConvertByMode)
{
    char out[16];
    uint32_t chars = 0, used = 0, written = 0;
    EXPECT_EQ(rvi_charset_convert(2, PG_GB18030, PG_UTF8, "\xB1\xED", 2, out, sizeof out, &chars, &used, &written),
              0);
    EXPECT_EQ(Bytes(out, out + written), hex("E8 A1 A8"));
    EXPECT_EQ(rvi_charset_convert(1, PG_UTF8, PG_GBK, "\xE8\xA1\xA8", 3, out, sizeof out, &chars, &used, &written),
              0);
    EXPECT_EQ(Bytes(out, out + written), hex("B1 ED"));
    EXPECT_EQ(rvi_charset_convert(0, PG_UTF8, PG_GBK, "abc", 3, out, sizeof out, &chars, &used, &written),
              RVI_WARN_SUCCESS);
    EXPECT_EQ(used + written, 0u);
}

// Every strict prefix of a structured golden answer is refused, read inside what arrived.
TEST_F(RespExt, EveryTruncationOfAGoldenAnswerIsRefused)
{
    uint8_t out[512];
    uint32_t len = 0;
    char text[RVI_RESP_TEXT_CAP];
    struct Golden {
        const char* name;
        Bytes answer;
        std::function<bool()> parse_ok; // true when the parser accepted the answer
    };
    uint16_t n1, n2, n3;
    uint8_t b26, b27;
    int32_t result = 0, eligible = 0;
    uint32_t count = 0;
    rvi_xid* list = nullptr;
    char schema[RVI_FAST_INS_NAME_CAP], table[RVI_FAST_INS_NAME_CAP];
    uint16_t ncols;
    int16_t ids[RVI_FAST_INS_MAX_COLS];
    uint8_t desc[RVI_FLDR_LOB_DESC_CAP];
    rvi_cnvt_info mode2 = cp_;
    mode2.svr_code = PG_GB18030;
    mode2.from_svr = RVI_CNVT_LOCAL_TO_UTF8;
    Bytes recover_ids = peertest::concat({le32(1), le32(1), le32(1), Bytes(128, 'x')});
    Golden goldens[] = {
        {"table info, mode 2", tab_info_answer(kGbName),
         [&] {
             return rvi_resp_fldr_get_tab_info(&diag_, buf_.get(), &n1, &n2, &n3, out, sizeof out, &len, &mode2, &b26,
                                               &b27) == 0;
         }},
        {"column info, mode 2", answer(0, {{20, hex("01 00")}}, hex("09 01 00 53 02 00 B1 ED 01 00 63 01 02 03 04 05 06 07 08")),
         [&] { return rvi_resp_fldr_get_col_info(&diag_, buf_.get(), out, sizeof out, &len, &mode2) == 0; }},
        {"XA redirect", answer(0, {}, peertest::concat({le32(-9314), le32(5), str("srv01"), le16(5236)})),
         [&] { return rvi_resp_xa(buf_.get(), &cp_, text, &result, 1, &count, &list) == -9314; }},
        {"XA recover", answer(0, {}, peertest::concat({le32(0), le32(0), le32(1), recover_ids})),
         [&] {
             list = nullptr;
             const bool ok = rvi_resp_xa(buf_.get(), &cp_, text, &result, RVI_XA_RECOVER, &count, &list) ==
                             RVI_WARN_SUCCESS;
             os_free(list);
             return ok;
         }},
        {"fast-insert check", answer(0, {}, peertest::concat({le32(1), le32(1), str("S"), le32(2), str("T1"), hex("01 00 05 00")})),
         [&] { return rvi_resp_check_tab_fast_ins(buf_.get(), &eligible, schema, table, &ncols, ids) == 0; }},
        {"LOB put", answer(0, {}, peertest::concat({Bytes(9, 1), le32(-1), Bytes(16, 2)})),
         [&] { return rvi_resp_fldr_lob_put(&diag_, buf_.get(), &cp_, desc) == 0; }},
        {"server error", server_error(-2106, "table not found"),
         [&] { return rvi_resp_fldr_set2(&diag_, buf_.get(), &cp_) == RVSQL_ERROR && last_code() == -2106; }},
    };
    for (Golden& g : goldens) {
        SCOPED_TRACE(g.name);
        put(g.answer);
        ASSERT_TRUE(g.parse_ok()) << "the whole answer is accepted";
        for (size_t n = 0; n < g.answer.size(); ++n) {
            SCOPED_TRACE(n);
            put(g.answer, n);
            rvi_diag_clear(&diag_);
            EXPECT_FALSE(g.parse_ok());
        }
    }
}

TEST_F(RespExt, RecoverCountBeyondTheBodyAllocatesNothing)
{
    char text[RVI_RESP_TEXT_CAP];
    int32_t result = 0;
    uint32_t count = 5;
    rvi_xid* list = nullptr;
    // A count of 2^32 - 1 would ask for about 600 GB; one id follows.
    put(answer(0, {}, peertest::concat({le32(0), le32(0), le32(-1), Bytes(140, 0)})));
    EXPECT_EQ(rvi_resp_xa(buf_.get(), &cp_, text, &result, RVI_XA_RECOVER, &count, &list), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 5u);
}

} // namespace

} // namespace rvi_t_resp_ext_test
