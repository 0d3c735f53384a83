// The execute answer against answers written by hand: a one-column query into the IRD and the
// cursor, the DML sections (affected rows over the parts of a batch, ROWIDs, per-row errors),
// output values, session changes, and every truncation of the golden answers refused without
// reading past the bytes received.

#include "stmt/rvi_resp_exec.h"

#include "calc/rowid.h"
#include "resp_exec_util.h"
#include "rvi/rvi_dtfmt.h"
#include "stmt/cursor.h"

#include <string.h>

#include <string>

namespace rvi_t_resp_exec_test { // own names: the test programs are unity builds

namespace {

using namespace respexec;
using peertest::hex;

// The ROWID the statement's last answer left, as a diagnostic call reads it.
Bytes rowid_of(rvi_stmt* s)
{
    uint8_t r[RVI_DIAG_ROWID_LEN];
    rvi_diag_get_rowid(&s->diag, r);
    return Bytes(r, r + RVI_DIAG_ROWID_LEN);
}

ExecHead query_head()
{
    ExecHead e;
    e.stmt_code = 160; // SELECT
    e.ncols = 1;
    e.row_count = 1;
    e.rows = 1;
    e.at43 = 0xFFFF00; // form 0, no batch column
    return e;
}

class RespExec : public RespFixture {
  protected:
    int32_t exec(rvi_stmt* s)
    {
        int32_t tran = -1, replay = -1;
        return rvi_resp_exec_low(s, buf_, &tran, &replay);
    }
};

TEST_F(RespExec, GoldenQueryFillsTheIrdAndHandsTheRowsToTheCursor)
{
    rvi_stmt* s = new_stmt();
    const Bytes desc = hex(kIdDesc), row = hex(kRow42);
    ASSERT_EQ(desc.size(), 43u);
    ASSERT_EQ(row.size(), 22u);
    Bytes body = desc;
    body.insert(body.end(), row.begin(), row.end());
    const Bytes msg = exec_answer(query_head(), body);
    put(msg);
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(s->diag.func_code, 1);
    EXPECT_EQ(s->diag.row_count, 1);
    EXPECT_EQ(s->no_more_results, 1);
    EXPECT_EQ(s->exec_svr, 0);
    ASSERT_EQ(s->ird.count, 1);
    auto* r = static_cast<ird_rec*>(rvi_desc_find_rec(&s->ird, 1));
    EXPECT_STREQ(r->id.name, "ID");
    EXPECT_EQ(r->id.dtype.type, 7);
    ASSERT_NE(s->cursor, nullptr);
    EXPECT_EQ(s->cursor->valid, 1);
    EXPECT_EQ(s->cursor->form, RVI_RS_FORM_ROWS);
    EXPECT_EQ(s->cursor->total_rows, 1);
    EXPECT_EQ(s->cursor_open, 1);
    EXPECT_EQ(filled().calls, 1);
    EXPECT_EQ(filled().first, 0);
    EXPECT_EQ(filled().rows, 1);
    EXPECT_EQ(filled().data, row);

    // Cut inside the header or the description: malformed.  Cut inside the rows (their end is
    // the received length): the filler gets exactly what arrived, nothing past it.
    for (uint32_t n = 0; n < msg.size(); ++n) {
        rvi_diag_clear(&s->diag);
        filled() = Filled{};
        put(msg, n);
        const int32_t rc = exec(s);
        if (n < MSG_HEAD_SIZE + desc.size()) {
            EXPECT_EQ(rc, -1) << n;
            EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << n;
        } else {
            EXPECT_EQ(rc, 0) << n;
            EXPECT_EQ(filled().data.size(), n - MSG_HEAD_SIZE - desc.size()) << n;
        }
    }
}

TEST_F(RespExec, GoldenQueryWithCacheSectionRefusesEveryTruncation)
{
    rvi_stmt* s = new_stmt();
    Bytes body = hex(kIdDesc);
    const Bytes row = hex(kRow42);
    body.insert(body.end(), row.begin(), row.end());
    // One cached table: id 5, change stamp 9.
    const Bytes cache = hex("01 00 05 00 00 00 09 00 00 00 00 00 00 00");
    body.insert(body.end(), cache.begin(), cache.end());
    ExecHead e = query_head();
    e.end_off = MSG_HEAD_SIZE + 43 + 22;
    const Bytes msg = exec_answer(e, body);
    put(msg);
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(filled().data, row);
    for (uint32_t n = 0; n < msg.size(); ++n) {
        rvi_diag_clear(&s->diag);
        put(msg, n);
        EXPECT_EQ(exec(s), -1) << n;
        EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << n;
    }
}

TEST_F(RespExec, EndOffsetOutsideTheRowsIsMalformed)
{
    struct Case {
        int32_t end_off;
        const char* why;
    } cases[] = {
        {MSG_HEAD_SIZE + 42, "before the descriptions' end"},
        {MSG_HEAD_SIZE + 43 + 22 + 15, "past the bytes received"},
        {-5, "negative"},
    };
    for (const Case& c : cases) {
        rvi_stmt* s = new_stmt();
        Bytes body = hex(kIdDesc);
        const Bytes row = hex(kRow42);
        body.insert(body.end(), row.begin(), row.end());
        body.insert(body.end(), {0, 0});
        ExecHead e = query_head();
        e.end_off = c.end_off;
        put(exec_answer(e, body));
        EXPECT_EQ(exec(s), -1) << c.why;
        EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << c.why;
        EXPECT_EQ(filled().calls, 0) << c.why;
    }
}

TEST_F(RespExec, PackedBytesThatAreNoBlocksAreRefusedNotReadAsRows)
{
    // 40 bytes whose first "header" announces a block far longer than the area.
    for (int64_t form : {1, 2, 7}) {
        rvi_stmt* s = new_stmt();
        Bytes body = hex(kIdDesc);
        body.insert(body.end(), 40, 0xAB);
        ExecHead e = query_head();
        e.at43 = form | (0x0003 << 8);
        put(exec_answer(e, body));
        EXPECT_EQ(exec(s), -1) << form;
        EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << form;
        EXPECT_EQ(filled().calls, 0) << form;
        EXPECT_EQ(s->rs_form, form);
        EXPECT_EQ(s->cursor_open, 0) << form;
    }
}

TEST_F(RespExec, DmlSectionsTable)
{
    struct Case {
        const char* why;
        uint16_t stmt_code;
        int32_t rc;
        int64_t rows;
        int64_t earlier;
        uint16_t level;
        const char* body;
        int32_t result;
        int64_t row_count;
        int32_t first_code;
        int32_t first_row;
    } cases[] = {
        {"DELETE 5 after a part with 3", 158, 0, 5, 3, 9, "", 0, 8, 0, 0},
        {"121 and no errors", 158, 121, 2, 0, 9, "00 00 00 00 00 00 00 00", 1, 2, 0, 0},
        {"121, index 2: the third sent row", 158, 121, 2, 0, 9,
         "00 00 00 00 01 00 00 00 02 00 00 00 2E FB FF FF 03 00 62 61 64", 1, 2, -1234, 10},
        {"121, index past the sent rows", 158, 121, 2, 0, 9,
         "00 00 00 00 01 00 00 00 03 00 00 00 2E FB FF FF 03 00 62 61 64", -1, 2, RVI_ERR_COMM_MESSAGE, -1},
        {"121, empty error text", 158, 121, 2, 0, 9, "00 00 00 00 01 00 00 00 00 00 00 00 2E FB FF FF 00 00",
         -1, 2, RVI_ERR_COMM_MESSAGE, -1},
        {"121, text of 513 bytes", 158, 121, 2, 0, 9, "00 00 00 00 01 00 00 00 00 00 00 00 2E FB FF FF 01 02",
         -1, 2, RVI_ERR_COMM_MESSAGE, -1},
        {"121, negative error count", 158, 121, 2, 0, 9, "00 00 00 00 FF FF FF FF", -1, 2,
         RVI_ERR_COMM_MESSAGE, -1},
        {"121, count past the answer", 158, 121, 2, 0, 9,
         "00 00 00 00 02 00 00 00 00 00 00 00 2E FB FF FF 01 00 78", -1, 2, RVI_ERR_COMM_MESSAGE, -1},
    };
    for (const Case& c : cases) {
        rvi_stmt* s = new_stmt();
        sent_rows(s, {0, 4, 9});
        s->batch_info.total = c.earlier;
        con_->proto_level = c.level;
        ExecHead e;
        e.stmt_code = c.stmt_code;
        e.rc = c.rc;
        e.row_count = c.rows;
        put(exec_answer(e, hex(c.body)));
        EXPECT_EQ(exec(s), c.result) << c.why;
        EXPECT_EQ(s->diag.func_code, 3) << c.why;
        EXPECT_EQ(s->diag.row_count, c.row_count) << c.why;
        EXPECT_EQ(code(s), c.first_code) << c.why;
        if (c.first_code != 0) {
            EXPECT_EQ(s->diag.count, 1) << c.why;
            EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->row, c.first_row) << c.why;
        }
    }
}

// The row an error names (index 1 of the sent rows 0, 4, 9: row 4) gets a record with the
// server's text and reads 5 in the parameter status array; rows collected by rvi_exec_add_batch
// are not rows of the bound arrays and leave the array alone.
TEST_F(RespExec, RowErrorKeepsItsTextAndMarksItsRow)
{
    for (const uint8_t batch_rows : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int{batch_rows});
        rvi_stmt* s = new_stmt();
        sent_rows(s, {0, 4, 9});
        s->batch_info.batch_rows = batch_rows;
        uint16_t status[10];
        for (uint16_t& st : status)
            st = 7;
        s->ipd.array_status = status;
        ExecHead e;
        e.stmt_code = 157;
        e.rc = 121;
        e.row_count = 2;
        put(exec_answer(e, hex("01 02 03 04 05 06 07 08 09 0A 0B 0C"
                               "00 00 00 00 01 00 00 00 01 00 00 00 2E FB FF FF 03 00 62 61 64")));
        EXPECT_EQ(exec(s), 1);
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&s->diag, 1);
        EXPECT_EQ(r->code, -1234);
        EXPECT_EQ(r->row, 5);
        EXPECT_EQ(r->col, -1);
        EXPECT_STREQ(r->text, "bad");
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(status[i], i == 4 && batch_rows == 0 ? 5 : 7) << i;
        s->ipd.array_status = nullptr;
    }
}

TEST_F(RespExec, InsertRowidByProtocolLevel)
{
    // Level 9: the 12 bytes right after the message text.
    rvi_stmt* s = new_stmt();
    ExecHead e;
    e.stmt_code = 157; // INSERT
    e.row_count = 1;
    e.text_len = 2;
    e.at43 = 0x1122334455;
    const Bytes rowid = hex("A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC");
    Bytes body = hex("6F 6B");
    body.insert(body.end(), rowid.begin(), rowid.end());
    const Bytes msg = exec_answer(e, body);
    put(msg);
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(s->diag.func_code, 2);
    EXPECT_EQ(rowid_of(s), rowid);
    ASSERT_NE(s->diag.msg_text, nullptr);
    EXPECT_STREQ(s->diag.msg_text, "ok");
    for (uint32_t n = 0; n < msg.size(); ++n) {
        rvi_diag_clear(&s->diag);
        put(msg, n);
        EXPECT_EQ(exec(s), -1) << n;
        EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << n;
    }

    // Level 8: the old form at 43, by the connection's layout; the bytes after the text are not
    // a ROWID.
    con_->proto_level = 8;
    con_->rowid_layout.node_bits = 0;
    con_->rowid_layout.row_bits = 48;
    con_->rowid_layout.max_epno = 0xFFFF;
    con_->rowid_layout.max_node = 0;
    uint8_t want[ZVRD_BIN_LEN];
    ASSERT_EQ(zvrd_bin_from_old_rowid(0, 48, 0xFFFF, 0, 0x1122334455, want), 0);
    rvi_diag_clear(&s->diag);
    put(exec_answer(e, hex("6F 6B")));
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(rowid_of(s), Bytes(want, want + ZVRD_BIN_LEN));
}

TEST_F(RespExec, MessageTextLengthIsChecked)
{
    for (int32_t len : {-1, 3, INT32_MAX}) {
        rvi_stmt* s = new_stmt();
        ExecHead e;
        e.stmt_code = 158;
        e.text_len = len;
        put(exec_answer(e, hex("6F 6B")));
        EXPECT_EQ(exec(s), -1) << len;
        EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << len;
        EXPECT_EQ(s->diag.msg_text, nullptr) << len;
    }
}

TEST_F(RespExec, FailedRequestKeepsServerCodeAndMessageText)
{
    rvi_stmt* s = new_stmt();
    ExecHead e;
    e.rc = -2106;
    e.stmt_code = 158;
    e.text_len = 1;
    // Error block: three empty names, the message "no", then the message text "x".
    put(exec_answer(e, hex("00 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00 6E 6F 78")));
    EXPECT_EQ(exec(s), -1);
    EXPECT_EQ(code(s), -2106);
    EXPECT_STREQ(rvi_get_diag_nth_rec(&s->diag, 1)->text, "no");
    ASSERT_NE(s->diag.msg_text, nullptr);
    EXPECT_STREQ(s->diag.msg_text, "x");
}

class RespOut : public RespExec {
  protected:
    // Parameter 1: an output VARCHAR bound to a character buffer.
    rvi_stmt* out_stmt(void* data, int64_t cap, int64_t* ind)
    {
        rvi_stmt* s = new_stmt();
        ipd_rec* ip = stmtreq::declare(s, 1, 12, 100, 0, 1);
        ip->id.dtype.type = DT_VARCHAR;
        ip->id.dtype.len = 100;
        stmtreq::bind(s, 1, RVSQL_C_CHAR, data, cap, ind);
        sent_rows(s, {0});
        return s;
    }
    int32_t run(rvi_stmt* s, const Bytes& values, uint8_t sections = 0)
    {
        ExecHead e;
        e.stmt_code = 158;
        e.out_flag = 1;
        e.sections = sections;
        put(exec_answer(e, values));
        return exec(s);
    }
};

TEST_F(RespOut, LongHeadValueOf70000BytesIsReadWhole)
{
    std::vector<char> out(70001, 0);
    int64_t ind = 0;
    rvi_stmt* s = out_stmt(out.data(), static_cast<int64_t>(out.size()), &ind);
    Bytes v = hex("FF FF 70 11 01 00");
    v.insert(v.end(), 70000, 'x');
    ASSERT_EQ(run(s, v), 0);
    EXPECT_EQ(ind, 70000);
    EXPECT_EQ(std::string(out.data()), std::string(70000, 'x'));
    EXPECT_EQ(s->exec_svr, 0);
}

TEST_F(RespOut, OutputHeadsTable)
{
    struct Case {
        const char* why;
        const char* values;
        bool with_ind;
        int32_t result;
        int32_t first_code;
        int64_t ind;
        const char* text;
    } cases[] = {
        {"short value", "03 00 61 62 63", true, 0, 0, 3, "abc"},
        {"NULL with an indicator", "FE FF", true, 0, 0, -1, ""},
        {"NULL without an indicator", "FE FF", false, -1, RVI_ERR_INDICATOR_POINTER, 0, ""},
        {"long head, negative length", "FF FF FF FF FF FF 61", true, -1, RVI_ERR_COMM_MESSAGE, 0, ""},
        {"long head, length past the end", "FF FF 05 00 00 00 61", true, -1, RVI_ERR_COMM_MESSAGE, 0, ""},
        {"long head cut", "FF FF 05 00", true, -1, RVI_ERR_COMM_MESSAGE, 0, ""},
        {"short value past the end", "04 00 61", true, -1, RVI_ERR_COMM_MESSAGE, 0, ""},
        {"no head at all", "", true, -1, RVI_ERR_COMM_MESSAGE, 0, ""},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        int64_t ind = 0;
        rvi_stmt* s = out_stmt(out, sizeof out, c.with_ind ? &ind : nullptr);
        EXPECT_EQ(run(s, hex(c.values)), c.result) << c.why;
        EXPECT_EQ(code(s), c.first_code) << c.why;
        EXPECT_EQ(ind, c.ind) << c.why;
        EXPECT_STREQ(out, c.text) << c.why;
        if (c.first_code == RVI_ERR_INDICATOR_POINTER) {
            // Walk diagnostics: the parameter row (from 1) as row, the parameter as column.
            EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->row, 1);
            EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->col, 1);
        }
    }
}

TEST_F(RespOut, PerRowValuesFollowTheOutputValues)
{
    // Two sent rows (application rows 0 and 2); the values are converted row by row after the
    // per-row values, which land in the APD's per-row array at each row's place.
    char out[3][8] = {};
    int64_t ind[3] = {};
    rvi_stmt* s = out_stmt(out, 8, ind);
    sent_rows(s, {0, 2});
    uint64_t per_row[3] = {99, 99, 99};
    s->cur_apd->param_rows = per_row;
    const Bytes v = hex("01 00 61 02 00 62 63"
                        "02 00 00 00 07 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00");
    EXPECT_EQ(run(s, v, RVI_SECT_ROW_VALUES), 0);
    EXPECT_EQ(per_row[0], 7u);
    EXPECT_EQ(per_row[1], 99u);
    EXPECT_EQ(per_row[2], 9u);
    EXPECT_STREQ(out[0], "a");
    EXPECT_STREQ(out[2], "bc");
    EXPECT_EQ(ind[0], 1);
    EXPECT_EQ(ind[2], 2);
    s->cur_apd->param_rows = nullptr;
    // More per-row values than rows sent: malformed.
    const Bytes too_many = hex("01 00 61 02 00 62 63"
                               "03 00 00 00 07 00 00 00 00 00 00 00 09 00 00 00 00 00 00 00"
                               "09 00 00 00 00 00 00 00");
    rvi_diag_clear(&s->diag);
    EXPECT_EQ(run(s, too_many, RVI_SECT_ROW_VALUES), -1);
    EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE);
    // Fewer per-row values than the count announces: the second one missing, or cut short.
    for (const char* short_tail : {"02 00 00 00 07 00 00 00 00 00 00 00",
                                   "02 00 00 00 07 00 00 00 00 00 00 00 09 00 00 00 00 00 00"}) {
        const Bytes cut = hex(std::string("01 00 61 02 00 62 63") + short_tail);
        rvi_diag_clear(&s->diag);
        EXPECT_EQ(run(s, cut, RVI_SECT_ROW_VALUES), -1) << short_tail;
        EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << short_tail;
    }
}

TEST_F(RespExec, RowidListIsSkippedByItsWidth)
{
    struct Case {
        uint16_t level;
        uint8_t sections;
        uint32_t width;
    } cases[] = {{9, RVI_SECT_ROWID_LIST | RVI_SECT_ROWID12, 12},
                 {9, RVI_SECT_ROWID_LIST | RVI_SECT_ROWID8, 8},
                 {8, RVI_SECT_ROWID_LIST, 8}};
    for (const Case& c : cases) {
        rvi_stmt* s = new_stmt();
        sent_rows(s, {0});
        con_->proto_level = c.level;
        ExecHead e;
        e.stmt_code = 158;
        e.rc = 121;
        e.sections = c.sections;
        Bytes body = hex("02 00 00 00");
        body.insert(body.end(), 2 * c.width, 0xEE);
        const Bytes errs = hex("00 00 00 00 01 00 00 00 00 00 00 00 2E FB FF FF 01 00 7A");
        body.insert(body.end(), errs.begin(), errs.end());
        const Bytes msg = exec_answer(e, body);
        put(msg);
        EXPECT_EQ(exec(s), 1) << c.width;
        EXPECT_EQ(code(s), -1234) << c.width;
        // One ROWID byte short: the list would run into the errors; cutting the answer there
        // is malformed.
        rvi_diag_clear(&s->diag);
        put(msg, MSG_HEAD_SIZE + 4 + 2 * c.width - 1);
        EXPECT_EQ(exec(s), -1) << c.width;
        EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << c.width;
    }
}

TEST_F(RespExec, SessionChangesAreInstalledOnTheConnection)
{
    rvi_stmt* s = new_stmt();
    // 85: a date format; 84: a time format.
    ExecHead e;
    e.stmt_code = 251;
    const std::string date_fmt = "YYYY/MM/DD", time_fmt = "HH24.MI.SS";
    Bytes body{static_cast<uint8_t>(date_fmt.size())};
    body.insert(body.end(), date_fmt.begin(), date_fmt.end());
    put(exec_answer(e, body));
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(s->diag.func_code, 85);
    EXPECT_STREQ(con_->nls_formats[rvi_dtfmt_slot(RVI_DTFMT_DATE)], "YYYY/MM/DD");
    e.stmt_code = 252;
    body.assign(1, static_cast<uint8_t>(time_fmt.size()));
    body.insert(body.end(), time_fmt.begin(), time_fmt.end());
    put(exec_answer(e, body));
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(s->diag.func_code, 84);
    EXPECT_STREQ(con_->nls_formats[rvi_dtfmt_slot(RVI_DTFMT_TIME)], "HH24.MI.SS");
    // Longer than a holder takes: malformed, the format stays.
    body.assign(1, 76);
    body.insert(body.end(), 76, 'Y');
    put(exec_answer(e, body));
    EXPECT_EQ(exec(s), -1);
    EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE);
    EXPECT_STREQ(con_->nls_formats[rvi_dtfmt_slot(RVI_DTFMT_TIME)], "HH24.MI.SS");

    // 68: the schema of the answering session, 1 to 128 bytes.
    rvi_diag_clear(&s->diag);
    e.stmt_code = 153;
    put(exec_answer(e, hex("03 00 00 00 53 59 53")));
    ASSERT_EQ(exec(s), 0);
    EXPECT_STREQ(con_->svr->key.schema, "SYS");
    for (const char* bad : {"00 00 00 00", "81 00 00 00 53", "04 00 00 00 53 59 53"}) {
        rvi_diag_clear(&s->diag);
        put(exec_answer(e, hex(bad)));
        EXPECT_EQ(exec(s), -1) << bad;
        EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE) << bad;
    }
    // 70: the session time zone; 87: the date language; 19: isolation and access mode.
    e.stmt_code = 165;
    put(exec_answer(e, hex("E4 01")));
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(con_->svc_set.tz, 484);
    e.stmt_code = 256;
    put(exec_answer(e, hex("02")));
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(con_->cnvt.date_lang, 2);
    e.stmt_code = 166;
    put(exec_answer(e, hex("03 00 01")));
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(con_->svr->key.isolation, 3);
    EXPECT_EQ(con_->svr->key.access_mode, 1);
}

TEST_F(RespExec, MinusSevenTenReplaysOnlyUnderReadWriteSeparation)
{
    rvi_stmt* s = new_stmt();
    ExecHead e;
    e.rc = -710;
    e.stmt_code = 158;
    put(exec_answer(e, hex("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00")));
    con_->rw_active = 0;
    // Without a standby there is nothing to replay to: the failure stays as the server gave it.
    EXPECT_EQ(rvi_resp_exec(s, buf_), -1);
    EXPECT_EQ(code(s), -710);

    // With the separation running the statement is replayed on the other server and its result
    // is the replay's: this connection has no session, so the replay's exchange fails and its
    // own code replaces the server's refusal.
    strcpy(s->sql_inline, "SELECT 1");
    s->sql = s->sql_inline;
    rvi_diag_clear(&s->diag);
    con_->rw_active = 1;
    EXPECT_EQ(rvi_resp_exec(s, buf_), -1);
    EXPECT_EQ(code(s), RVI_ERR_CONNECTION_NOT_OPENED);
    EXPECT_EQ(s->diag.count, 1);
    con_->rw_active = 0;
    s->sql = nullptr;
}

} // namespace

namespace {

TEST_F(RespExec, CommitExplainCallAndCode33)
{
    rvi_stmt* s = new_stmt();
    // 16: a commit.  The reader leaves the transaction's state alone: the exchange moved it as
    // it took the answer in, before another thread's request could run.
    con_->tran_clean = 0;
    ExecHead e;
    e.stmt_code = 147;
    put(exec_answer(e, {}));
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(s->diag.func_code, 16);
    EXPECT_EQ(con_->tran_clean, 0);
    // 17: a rollback whose exchange noted that the standby's part of the transaction stayed
    // committed fails with a record saying so.
    e.stmt_code = 148;
    put(exec_answer(e, {}));
    buf_->tran_note = MSGBUF_TRAN_NOTE_PART_KEPT;
    EXPECT_EQ(exec(s), -1);
    EXPECT_EQ(s->diag.func_code, 17);
    EXPECT_EQ(code(s), RVI_ERR_TRANSACTION_UNKNOWN);
    buf_->tran_note = MSGBUF_TRAN_NOTE_NONE;
    rvi_diag_clear(&s->diag);

    // 18: the plan text; a length past the answer is malformed.
    e.stmt_code = 149;
    put(exec_answer(e, hex("04 00 00 00 50 4C 41 4E")));
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(s->diag.func_code, 18);
    ASSERT_NE(s->diag.explain_text, nullptr);
    EXPECT_STREQ(s->diag.explain_text, "PLAN");
    put(exec_answer(e, hex("05 00 00 00 50 4C 41 4E")));
    EXPECT_EQ(exec(s), -1);
    EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE);

    // 33 answered with 100: the warning "Empty result".
    rvi_diag_clear(&s->diag);
    e.stmt_code = 161;
    e.rc = 100;
    put(exec_answer(e, {}));
    EXPECT_EQ(exec(s), 1);
    EXPECT_EQ(code(s), 100);

    // 28: a procedure call whose result set follows; more results may come.
    rvi_diag_clear(&s->diag);
    e = query_head();
    e.stmt_code = 162;
    Bytes body = hex(kIdDesc);
    const Bytes row = hex(kRow42);
    body.insert(body.end(), row.begin(), row.end());
    put(exec_answer(e, body));
    ASSERT_EQ(exec(s), 0);
    EXPECT_EQ(s->diag.func_code, 28);
    EXPECT_EQ(s->no_more_results, 0);
    EXPECT_EQ(s->cursor_open, 1);
    EXPECT_EQ(filled().data, row);
}

TEST_F(RespExec, FailedResultIsNotLeftOpen)
{
    rvi_stmt* s = new_stmt();
    Bytes body = hex(kIdDesc);
    body.resize(30);
    put(exec_answer(query_head(), body));
    EXPECT_EQ(exec(s), -1);
    EXPECT_EQ(code(s), RVI_ERR_COMM_MESSAGE);
    ASSERT_NE(s->cursor, nullptr);
    EXPECT_EQ(s->cursor->valid, 0);
    EXPECT_EQ(s->cursor_open, 0);
}

} // namespace

namespace {

// Function codes 33, 43 and 44 answered without a further execution: output values converted,
// a code-44 ROWID taken, nothing sent (the fixture's connection has no session, so an exchange
// would fail the answer).
TEST_F(RespOut, CursorStatementCodesTable)
{
    const char* rowid = "A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC";
    struct Case {
        const char* why;
        uint16_t stmt_code;
        int32_t rc;
        uint16_t out_flag;
        bool with_ind;
        std::string body;
        int32_t result;
        int32_t first_code;
        uint16_t fcode;
        const char* out;
        bool takes_rowid;
    } cases[] = {
        {"33: output value converted", 161, 0, 1, true, "03 00 61 62 63", 0, 0, 33, "abc", false},
        {"33: NULL without an indicator", 161, 0, 1, false, "FE FF", -1, RVI_ERR_INDICATOR_POINTER, 33, "",
         false},
        {"33: value cut", 161, 0, 1, true, "05 00 61", -1, RVI_ERR_COMM_MESSAGE, 33, "", false},
        {"43 with output values, even when 107", 201, 107, 1, true, "02 00 78 79", 0, 0, 43, "xy", false},
        {"43 without output values nor 107: nothing", 201, 0, 0, true, "", 0, 0, 43, "", false},
        {"44 with 107 and output values: no execution", 200, 107, 1, true, "01 00 7A", 0, 0, 44, "z", false},
        {"44 answered 0: ROWID, then the values", 200, 0, 1, true, std::string(rowid) + " 02 00 71 72", 0, 0,
         44, "qr", true},
        {"44 answered 0: ROWID only", 200, 0, 0, true, rowid, 0, 0, 44, "", true},
        {"44 answered 0: ROWID cut", 200, 0, 0, true, "A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB", -1,
         RVI_ERR_COMM_MESSAGE, 44, "", false},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        int64_t ind = 0;
        rvi_stmt* s = out_stmt(out, sizeof out, c.with_ind ? &ind : nullptr);
        s->exec_svr = -1;
        ExecHead e;
        e.stmt_code = c.stmt_code;
        e.rc = c.rc;
        e.out_flag = c.out_flag;
        put(exec_answer(e, hex(c.body.c_str())));
        EXPECT_EQ(exec(s), c.result) << c.why;
        EXPECT_EQ(code(s), c.first_code) << c.why;
        EXPECT_EQ(s->diag.func_code, c.fcode) << c.why;
        EXPECT_STREQ(out, c.out) << c.why;
        if (c.result == 0) {
            EXPECT_EQ(s->exec_svr, 0) << c.why;
        }
        if (c.takes_rowid) {
            EXPECT_EQ(rowid_of(s), hex(rowid)) << c.why;
        }
        EXPECT_EQ(s->cur_of_stmt, nullptr) << c.why;
    }
}

// Outputs bound as streams are not converted: the values' bytes are kept on the statement for
// the parameter-data calls, whichever section layout the answer used.
TEST_F(RespOut, StreamOutputsKeepACopyOfTheValues)
{
    struct Case {
        const char* why;
        uint16_t stmt_code;
        uint8_t sections;
        const char* values;
        const char* tail;
    } cases[] = {
        {"DML output values", 158, 0, "03 00 61 62 63 02 00 78 79", ""},
        {"DML values before per-row values", 158, RVI_SECT_ROW_VALUES, "03 00 61 62 63 02 00 78 79",
         "01 00 00 00 04 00 00 00 00 00 00 00"},
        {"procedure call", 162, 0, "03 00 61 62 63 02 00 78 79", ""},
        {"code 33", 161, 0, "03 00 61 62 63 02 00 78 79", ""},
        {"NULL stream value", 158, 0, "FE FF 02 00 78 79", ""},
    };
    for (const Case& c : cases) {
        char out[8] = {};
        int64_t ind = 0;
        rvi_stmt* s = out_stmt(out, sizeof out, &ind);
        // Parameter 1 is a stream output; parameter 2 an ordinary output into out.
        stmtreq::ipd_of(s, 1)->bind_dir = 8;
        ipd_rec* ip2 = stmtreq::declare(s, 2, 12, 100, 0, 1);
        ip2->id.dtype.type = DT_VARCHAR;
        ip2->id.dtype.len = 100;
        stmtreq::bind(s, 2, RVSQL_C_CHAR, out, sizeof out, &ind);
        ExecHead e;
        e.stmt_code = c.stmt_code;
        e.out_flag = 1;
        e.sections = c.sections;
        Bytes body = hex(c.values);
        const Bytes tail = hex(c.tail);
        body.insert(body.end(), tail.begin(), tail.end());
        put(exec_answer(e, body));
        ASSERT_EQ(exec(s), 0) << c.why;
        EXPECT_EQ(s->out_stream_ready, 1) << c.why;
        ASSERT_NE(s->out_data, nullptr) << c.why;
        const Bytes want = hex(c.values);
        EXPECT_EQ(Bytes(s->out_data, s->out_data + want.size()), want) << c.why;
        EXPECT_STREQ(out, "xy") << c.why;
        EXPECT_EQ(ind, 2) << c.why;
    }
}

} // namespace

}  // namespace rvi_t_resp_exec_test
