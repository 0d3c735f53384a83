// The response frame: the error block (bytes worked out by hand), server text conversion,
// the warning filter, simple, commit, rollback and statement-allocation answers and the
// read/write bookkeeping after a transaction ends.

#include "rvi.h"
#include "rvi/msgbuf.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_resp.h"
#include "stmt/resp_stmt.h"
#include "stmt/stmt.h"
#include "support/le_bytes.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_resp_test { // own names: the test programs are unity builds

namespace {

using Bytes = std::vector<uint8_t>;

using lebytes::le32;

// Joins the parts in the order given and adds nothing between them, so an answer can be written
// field by field: a header, then length words and their bytes.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The characters without a terminator. The length word before them has to match their count, as
// with the 15 bytes of "table not found".
Bytes text(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A 64-byte answer header: statement id FF FF FF FF, command 8, the body length and the
// return code.
Bytes head(int32_t rc, uint32_t body_len)
{
    // Bytes not set below stay zero. Tests that need another header field write it into the
    // returned vector, such as the description format at 20.
    Bytes h(64, 0);
    memset(h.data(), 0xFF, 4);
    h[4] = 8;
    // The body length takes bytes 6 to 9 and the return code bytes 10 to 13. Neither offset is a
    // multiple of four, hence memcpy instead of a store through an integer pointer.
    memcpy(&h[6], le32(body_len).data(), 4);
    memcpy(&h[10], le32(static_cast<uint32_t>(rc)).data(), 4);
    return h;
}

// An answer in the buffer's receive area, as the frame layer leaves it.
void put_answer(msgbuf* b, const Bytes& bytes)
{
    // An answer must fit the inline area. A failed ASSERT leaves this helper alone, not the
    // calling test, which would then go on with the previous answer still in the buffer.
    ASSERT_LE(bytes.size(), sizeof b->recv_inline);
    memcpy(b->recv_inline, bytes.data(), bytes.size());
    // recv points into the buffer object itself, so the fixture fills its one buffer in place and
    // passes it on by address.
    b->recv = b->recv_inline;
    b->recv_len = static_cast<uint32_t>(bytes.size());
}

// The error answer of the server: -2106 "table not found"; the body is 31 bytes: three empty
// names (12 bytes), the message length 0F 00 00 00 and the 15 message bytes.
const Bytes kTableNotFound =
    cat({head(-2106, 31), le32(0), le32(0), le32(0), le32(15), text("table not found")});

// Gives each test a fresh message buffer and a conversion setting. The tests place an answer with
// put_answer and then call the parser under test on the same buffer.
class Resp : public ::testing::Test {
  protected:
    void SetUp() override
    {
        msgbuf_init(&buf_, MSGBUF_KIND_HEAP);
        // Client and server share code page 1 and the last field, the from-server mode, is 0.
        // Messages then come through byte for byte, and the tests using cp_ check layout rather
        // than conversion.
        cp_ = rvi_cnvt_info{PG_UTF8_ID, PG_UTF8_ID, 1, 1, 0, 0};
    }
    void TearDown() override { msgbuf_free_tail(&buf_); }
    static constexpr int32_t PG_UTF8_ID = 1;
    msgbuf buf_;
    rvi_cnvt_info cp_;
};

// Expected offsets count from the start of the frame and point just past the block; -1 means
// malformed. The first row gives 64 + 3 x 4 + 4 + 15 = 95, the 128-byte name 64 + 4 + 128 + 4 + 4
// + 4 + 1 = 209. Most rows leave the header's body length at 0 and some still parse, so the limit
// is the received length, not that field.
TEST_F(Resp, ErrorBlockTable)
{
    // Pairs on both sides of the two limits: 128 bytes for a name and 2,048 for a message are
    // accepted, one byte more is refused.
    const Bytes name128(128, 'n'), name129(129, 'n'), msg2048(2048, 'm'), msg2049(2049, 'm');
    struct {
        Bytes answer;
        int32_t offset;
        std::string text;
        const char* why;
    } rows[] = {
        {kTableNotFound, 95, "table not found", "server code with its text"},
        {cat({head(-1, 0), le32(129), name129, le32(0), le32(0), le32(1), text("x")}), -1, "",
         "a name of 129 bytes, even with a short message"},
        {cat({head(-1, 0), le32(128), name128, le32(0), le32(0), le32(1), text("x")}), 209, "x",
         "a name of 128 bytes"},
        {cat({head(-1, 0), le32(0), le32(0), le32(0), le32(2048), msg2048}), 2128, std::string(2048, 'm'),
         "a message of exactly 2,048 bytes"},
        {cat({head(-1, 0), le32(0), le32(0), le32(0), le32(2049), msg2049}), -1, "",
         "a message of 2,049 bytes"},
        {cat({head(-1, 0), le32(0), le32(0), le32(0), le32(20), text("0123456789")}), -1, "",
         "message past the received length"},
        {cat({head(-1, 0), le32(0), le32(0), le32(3), text("ab")}), -1, "", "name past the received length"},
        {cat({head(-1, 0), le32(0), Bytes{0, 0}}), -1, "", "a length cut by the end"},
        {cat({head(-1, 0), le32(0xFFFFFFFF), le32(0), le32(0), le32(0)}), -1, "", "lengths are unsigned"},
        {cat({head(0, 16), le32(0), le32(0), le32(0), le32(0)}), 80, "",
         "an empty block: parsing goes on at 80"},
        {head(0, 0), -1, "", "no block at all"},
    };
    for (const auto& r : rows) {
        put_answer(&buf_, r.answer);
        char out[RVI_RESP_TEXT_CAP];
        // A known filling makes a missing write visible: the empty block at offset 80 must turn
        // this into an empty string, not leave it as it was.
        strcpy(out, "untouched");
        EXPECT_EQ(rvi_resp_get_err_msg(&buf_, &cp_, out), r.offset) << r.why;
        // After -1 the content of out is not checked, so callers should not rely on it.
        if (r.offset >= 0) {
            EXPECT_EQ(std::string(out), r.text) << r.why;
        }
    }
}

// Values are little-endian and read one after another: 02 81 gives 0x8102, and FE FF read as
// signed gives -2. The first pass takes the 23 body bytes exactly to the end, and one more read
// must set bad.
TEST_F(Resp, BoundedReaderLatchesAtTheEnd)
{
    Bytes a = head(0, 0);
    a.insert(a.end(), {0x81, 0x02, 0x81, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF,
                       0xFF, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x81, 'x',  'y'});
    put_answer(&buf_, a);
    rvi_rd rd;
    rvi_rd_open(&rd, &buf_, 64);
    EXPECT_EQ(rvi_rd_u8(&rd), 0x81);
    EXPECT_EQ(rvi_rd_u16(&rd), 0x8102);
    EXPECT_EQ(rvi_rd_i16(&rd), -2) << "FE FF";
    EXPECT_EQ(rvi_rd_u32(&rd), 0x01020304u);
    EXPECT_EQ(rvi_rd_i32(&rd), -1);
    EXPECT_EQ(rvi_rd_i64(&rd), static_cast<int64_t>(0x8102030405060708ULL));
    EXPECT_EQ(rd.bad, 0);
    const uint8_t* p = rvi_rd_bytes(&rd, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 'x');
    EXPECT_EQ(rvi_rd_u8(&rd), 0) << "past the end: 0";
    EXPECT_EQ(rd.bad, 1);
    // The frame is 64 + 23 = 87 bytes long, so 7 remain from offset 80.
    rvi_rd_open(&rd, &buf_, 80);
    EXPECT_EQ(rvi_rd_bytes(&rd, 8), nullptr) << "7 bytes left";
    // The byte at offset 80 is 05. Getting 0 here therefore shows that the failed read stopped the
    // reader, even though a single byte would still fit.
    EXPECT_EQ(rvi_rd_u8(&rd), 0) << "stays bad";
    rvi_rd_open(&rd, &buf_, 200);
    EXPECT_EQ(rd.bad, 1) << "opened past the end";
}

TEST_F(Resp, ReturnCodeNeedsTheWholeHeader)
{
    int32_t rc = 77;
    // One byte short of a header. The bytes are zero, so a parser that skipped the length check
    // would report success; rc must also keep its 77.
    put_answer(&buf_, Bytes(63, 0));
    EXPECT_EQ(rvi_resp_get_ret_code(&buf_, &rc), RVI_ERR_COMM_MESSAGE);
    EXPECT_EQ(rc, 77);
    put_answer(&buf_, head(-6001, 0));
    EXPECT_EQ(rvi_resp_get_ret_code(&buf_, &rc), 0);
    EXPECT_EQ(rc, -6001);
}

// The error message is converted by the from-server mode; under mode 2 its source code page
// follows the language, unlike other server text, which always comes in the server's.
TEST_F(Resp, ServerTextConversion)
{
    // The code pages in the rows are 1 for UTF-8, 2 for GBK, 3 for BIG5 and 10 for GB18030. The
    // same message goes through both converters, and the second row separates them: B1 ED becomes
    // U+8868 as an error message but U+6876 as other text.
    struct {
        int32_t mode, client, svr, lang;
        Bytes msg;
        Bytes err_text;   // rvi_resp_get_err_msg
        Bytes plain_text; // rvi_resp_text
        const char* why;
    } rows[] = {
        {1, 2, 1, 1, {0xE8, 0xA1, 0xA8}, {0xB1, 0xED}, {0xB1, 0xED}, "UTF-8 to the client's GBK"},
        {2,
         1,
         3,
         0,
         {0xB1, 0xED},
         {0xE8, 0xA1, 0xA8},
         {0xE6, 0xA1, 0xB6},
         "lang 0: the message is GB18030 (B1 ED = U+8868), other text the server's BIG5 (U+6876)"},
        {2, 1, 2, 1, {0xB1, 0xED}, {0xE8, 0xA1, 0xA8}, {0xE8, 0xA1, 0xA8}, "lang 1: the server code page"},
        {2, 1, 2, 2, {0xAA, 0xED}, {0xE8, 0xA1, 0xA8}, {}, "lang 2: BIG5"},
        {4, 2, 10, 1, {'a', 0xB1, 0xED}, {'a', 0xB1, 0xED}, {'a', 0xB1, 0xED}, "GB18030 to GBK"},
        {0, 2, 2, 1, {0x01, 0xFF}, {0x01, 0xFF}, {0x01, 0xFF}, "no conversion: copied"},
        {1, 2, 1, 1, {'o', 'k', 0xE8, 0xA1}, {'o', 'k'}, {'o', 'k'}, "a cut character is dropped"},
    };
    for (const auto& r : rows) {
        rvi_cnvt_info cp{r.client, r.svr, r.lang, r.lang, 0, r.mode};
        // The length word comes from the unconverted message, since it counts the bytes sent. The
        // result can be shorter or longer: three UTF-8 bytes become two in GBK.
        put_answer(&buf_, cat({head(-1, 0), le32(0), le32(0), le32(0),
                               le32(static_cast<uint32_t>(r.msg.size())), r.msg}));
        char out[RVI_RESP_TEXT_CAP];
        ASSERT_GT(rvi_resp_get_err_msg(&buf_, &cp, out), 0) << r.why;
        EXPECT_EQ(Bytes(out, out + strlen(out)), r.err_text) << r.why;
        // An empty expectation marks a row without a check of other text, as for language 2, where
        // the bytes are BIG5 but the server's code page is GBK.
        if (r.plain_text.empty())
            continue;
        char plain[16];
        uint32_t n = rvi_resp_text(&cp, reinterpret_cast<const char*>(r.msg.data()),
                                   static_cast<uint32_t>(r.msg.size()), plain, sizeof plain);
        // The returned count leaves out the terminator, which the next check finds at plain[n].
        EXPECT_EQ(Bytes(plain, plain + n), r.plain_text) << r.why;
        EXPECT_EQ(plain[n], '\0') << r.why;
    }
    // Other server text in mode 2 comes in the server's code page whatever the language.
    rvi_cnvt_info big5{1, 3, 0, 0, 0, 2};
    char plain[16];
    // Two bytes without a terminator, so the length is passed explicitly. The casts are needed
    // because 0xAA and 0xED do not fit a signed char and braces refuse the narrowing.
    const char in[] = {static_cast<char>(0xAA), static_cast<char>(0xED)};
    uint32_t n = rvi_resp_text(&big5, in, 2, plain, sizeof plain);
    EXPECT_EQ(Bytes(plain, plain + n), (Bytes{0xE8, 0xA1, 0xA8}));
    // The destination's room is kept, terminator included.
    rvi_cnvt_info copy{1, 1, 1, 1, 0, 0};
    // Six characters into four bytes: three are kept and the fourth byte holds the terminator.
    n = rvi_resp_text(&copy, "abcdef", 6, plain, 4);
    EXPECT_EQ(n, 3u);
    EXPECT_STREQ(plain, "abc");
}

TEST(RespCodes, WarningFilterAndTransactionStates)
{
    // The filtered codes are not one range: 102 lies among them and passes, as do the neighbours
    // 99 and 116.
    for (int32_t code : {100, 101, 103, 104, 110, 115})
        EXPECT_EQ(rvi_is_valid_warn_code(code), 0) << code;
    for (int32_t code : {102, 116, 121, 126, 99})
        EXPECT_EQ(rvi_is_valid_warn_code(code), 1) << code;
    for (int32_t s : {0, 32, 64})
        EXPECT_EQ(rvi_trx_is_over(s), 1) << s;
    // The state is compared as a whole value, not tested for bits: 33 contains 32, and -1 has all
    // bits set, yet neither counts as over.
    for (int32_t s : {1, 16, 33, 128, -1})
        EXPECT_EQ(rvi_trx_is_over(s), 0) << s;
}

TEST_F(Resp, SimpleAnswers)
{
    rvi_diag d;
    rvi_init_diag(&d, RVSQL_HANDLE_STMT, &d);
    put_answer(&buf_, head(0, 0));
    EXPECT_EQ(rvi_resp_nsimple(&d, &buf_, &cp_), 0);
    put_answer(&buf_, head(107, 0));
    EXPECT_EQ(rvi_resp_nsimple(&d, &buf_, &cp_), 0) << "positive codes are ignored here";
    EXPECT_EQ(d.count, 0);

    put_answer(&buf_, kTableNotFound);
    EXPECT_EQ(rvi_resp_nsimple(&d, &buf_, &cp_), RVSQL_ERROR);
    ASSERT_EQ(d.count, 1);
    EXPECT_EQ(d.rec1.code, -2106);
    EXPECT_STREQ(d.rec1.text, "table not found");
    // A server error read from a simple answer belongs to no row or column, which the record shows
    // as -1.
    EXPECT_EQ(d.rec1.row, -1);
    EXPECT_EQ(d.rec1.col, -1);

    rvi_diag_clear(&d);
    Bytes bad = kTableNotFound;
    // The length word still says 15 but 14 bytes are left. The record must then carry the client's
    // own code and text in place of -2106 and a cut message.
    bad.resize(bad.size() - 1); // the message runs past what arrived
    put_answer(&buf_, bad);
    EXPECT_EQ(rvi_resp_nsimple(&d, &buf_, &cp_), RVSQL_ERROR);
    ASSERT_EQ(d.count, 1);
    EXPECT_EQ(d.rec1.code, RVI_ERR_COMM_MESSAGE);
    EXPECT_STREQ(d.rec1.text, "Invalid comm message");
    rvi_deinit_diag(&d);
}

// Adds a real environment and connection, never logged in, for the parsers that report to the
// connection's own diagnostics and keep their counters there.
class RespCon : public Resp {
  protected:
    void SetUp() override
    {
        Resp::SetUp();
        ASSERT_EQ(rvi_alloc_env(&env_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_alloc_con(env_, &h_), RVSQL_SUCCESS);
        con_ = static_cast<rvi_con*>(h_);
        // These parsers take no conversion argument, so the language and client code page are set
        // on the connection itself.
        con_->cnvt.lang = 1;
        con_->cnvt.client_code = 1;
    }
    void TearDown() override
    {
        // The connection goes before the environment it was allocated from, and the base fixture's
        // buffer last.
        EXPECT_EQ(rvi_free_con(h_), RVSQL_SUCCESS);
        EXPECT_EQ(rvi_free_env(env_), RVSQL_SUCCESS);
        Resp::TearDown();
    }
    rhenv env_ = nullptr;
    rhcon h_ = nullptr;
    rvi_con* con_ = nullptr;
};

// With RW_PERCENT 25 the next target is the standby while P x 75 >= S x 25, so one counted
// transaction in four runs on the primary.
TEST_F(RespCon, ReadWriteBookkeeping)
{
    con_->rw_active = 1;
    con_->rw_percent = 25;
    struct {
        int32_t answering; // server of the answer
        int64_t p, s;      // counters afterwards
        int32_t next;
    } steps[] = {
        {0, 1, 0, 1}, // 75 >= 0
        {1, 1, 1, 1}, // 75 >= 25
        {1, 1, 2, 1}, // 75 >= 50
        {1, 1, 3, 1}, // 75 >= 75
        {1, 1, 4, 0}, // 75 < 100
        {0, 2, 4, 1}, // 150 >= 100
    };
    // The counters carry over from step to step, so the order of the rows matters. What is counted
    // is the server that answered, not the target chosen earlier: after P = 1 and S = 4, 75 < 100
    // picks the primary, and its answer makes 150 >= 100 and picks the standby again.
    for (const auto& st : steps) {
        rvi_resp_switch_con_svr(con_, st.answering, 0);
        EXPECT_EQ(con_->trx_cnt_primary, st.p);
        EXPECT_EQ(con_->trx_cnt_standby, st.s);
        EXPECT_EQ(con_->rw_target, st.next);
    }
    // Not over, or no separation: nothing counted, nothing chosen.
    rvi_resp_switch_con_svr(con_, 0, 1);
    EXPECT_EQ(con_->trx_cnt_primary, 2);
    EXPECT_EQ(con_->rw_target, 1);
    con_->rw_active = 0;
    // State 32 is an ended transaction, so the missing separation is the sole reason that nothing
    // is counted.
    rvi_resp_switch_con_svr(con_, 0, 32);
    EXPECT_EQ(con_->trx_cnt_primary, 2);
    con_->rw_active = 1;
    // The fixed choices.
    con_->rw_percent = 100;
    // The target was 1 before this call, so the 0 below is a new choice. With 100 or 0 percent the
    // counters stay still, as the totals at the end of the test confirm.
    rvi_resp_switch_con_svr(con_, 1, 64);
    EXPECT_EQ(con_->rw_target, 0);
    con_->rw_percent = 0;
    rvi_resp_switch_con_svr(con_, 0, 64);
    EXPECT_EQ(con_->rw_target, 1);
    con_->rw_percent = 25;
    // By the counters alone the standby would be chosen, since 150 >= 100, so a target of 0 can
    // come from the isolation level alone.
    con_->svr->key.isolation = 3;
    rvi_resp_switch_con_svr(con_, 1, 0);
    EXPECT_EQ(con_->rw_target, 0) << "serializable sessions stay on the primary";
    EXPECT_EQ(con_->trx_cnt_primary, 2);
    EXPECT_EQ(con_->trx_cnt_standby, 4);
}

TEST_F(RespCon, CommitAndRollbackAnswers)
{
    con_->rw_active = 1;
    // A share between the fixed choices 0 and 100, so that ended transactions are counted.
    con_->rw_percent = 50;
    // The buffer's target names the server that answered and so selects the counter; 0 is the
    // primary.
    buf_.target = 0;
    put_answer(&buf_, head(0, 0));
    EXPECT_EQ(rvi_resp_commit(con_, &buf_), 0);
    EXPECT_EQ(con_->trx_cnt_primary, 1);
    EXPECT_EQ(con_->diag.count, 0);

    put_answer(&buf_, kTableNotFound);
    EXPECT_EQ(rvi_resp_rollback(con_, &buf_), RVSQL_ERROR);
    EXPECT_EQ(con_->trx_cnt_primary, 2) << "a failed end is counted too";
    ASSERT_EQ(con_->diag.count, 1);
    EXPECT_EQ(con_->diag.rec1.code, -2106);
    EXPECT_STREQ(con_->diag.rec1.text, "table not found");

    rvi_diag_clear(&con_->diag);
    // The name length 129 is over the limit of 128, so the block is refused before its missing
    // bytes matter, and the server's -1 gives way to the communication error.
    Bytes bad = cat({head(-1, 0), le32(129)});
    put_answer(&buf_, bad);
    EXPECT_EQ(rvi_resp_commit(con_, &buf_), RVSQL_ERROR);
    EXPECT_EQ(con_->trx_cnt_primary, 2) << "a malformed block leaves the counters alone";
    ASSERT_EQ(con_->diag.count, 1);
    EXPECT_EQ(con_->diag.rec1.code, RVI_ERR_COMM_MESSAGE);
}

TEST_F(RespCon, StatementAllocationAnswer)
{
    // A bare statement made by hand, with the connection and the two server ids as the fields set.
    // An id of -1 marks a server that has not allocated it yet.
    rvi_stmt st{};
    st.con = con_;
    st.svr_id[0] = st.svr_id[1] = -1;
    // Statement id 77 at 0, description format 1 at 20.
    Bytes ok = head(0, 0);
    memcpy(ok.data(), le32(77).data(), 4);
    ok[20] = 1;
    put_answer(&buf_, ok);
    buf_.target = 0;
    char out[RVI_RESP_TEXT_CAP];
    // An accepted answer returns 70000 here, although the header's code is 0, while the read/write
    // variant below returns 0. Callers cannot treat the two results alike.
    EXPECT_EQ(rvi_resp_alloc_stmt(&st, &buf_, out), 70000);
    EXPECT_EQ(st.svr_id[0], 77);
    EXPECT_EQ(st.svr_id[1], -1);
    EXPECT_EQ(st.desc_fmt, 1);

    // The same answer from the standby of a pair goes to the standby's slot.
    memcpy(ok.data(), le32(78).data(), 4);
    put_answer(&buf_, ok);
    buf_.target = 1;
    // The first answer stored description format 1 in the statement. The second server has to
    // report the same format, since one statement serves both.
    EXPECT_EQ(rvi_resp_alloc_stmt_for_rwseparate(&st, &buf_), 0);
    EXPECT_EQ(st.svr_id[1], 78);
    ok[20] = 0; // a description format the first server did not give
    put_answer(&buf_, ok);
    EXPECT_EQ(rvi_resp_alloc_stmt_for_rwseparate(&st, &buf_), RVSQL_ERROR);
    ASSERT_EQ(con_->diag.count, 1);
    EXPECT_EQ(con_->diag.rec1.code, RVI_ERR_SERVER_VERSION);

    // A refusal hands the text and the code to the caller.
    put_answer(&buf_, kTableNotFound);
    EXPECT_EQ(rvi_resp_alloc_stmt(&st, &buf_, out), -2106);
    EXPECT_STREQ(out, "table not found");
    // The block ends after the first of its four length words, so the caller gets the
    // communication error instead of the server's -5.
    put_answer(&buf_, cat({head(-5, 0), le32(0)}));
    EXPECT_EQ(rvi_resp_alloc_stmt(&st, &buf_, out), RVI_ERR_COMM_MESSAGE);
}

TEST_F(RespCon, UkeyPasswordChangeAnswerWithoutPlugIn)
{
    // An engine name that cannot be loaded, so the answer fails on the client although the server
    // returned 0.
    strcpy(con_->svr->key.ukey_name, "no-such-engine");
    put_answer(&buf_, cat({head(0, 4), le32(1)}));
    EXPECT_EQ(rvi_resp_nsimple_ukey(con_, &buf_), RVSQL_ERROR);
    ASSERT_EQ(con_->diag.count, 1);
    EXPECT_EQ(con_->diag.rec1.code, RVI_ERR_CRYPTO_DEVICE);
    rvi_diag_clear(&con_->diag);
    // The engine is still missing, but a server error is reported as itself: -2106, not the device
    // error.
    put_answer(&buf_, kTableNotFound);
    EXPECT_EQ(rvi_resp_nsimple_ukey(con_, &buf_), RVSQL_ERROR);
    EXPECT_EQ(con_->diag.rec1.code, -2106);
}

} // namespace

}  // namespace rvi_t_resp_test
