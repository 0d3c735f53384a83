// The wide-character calls against the protocol peer on loopback: UTF-16 statement text
// reaching SQLite intact whatever the connection's code page, names and messages coming back
// as UTF-16 cut to the caller's buffer, and input that does not convert refused before
// anything is sent.

#include "stmt/exec_fixture.h"

#include "api/wide.h"
#include "rvi.h"
#include "rvi/rvi_cmd.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "stmt/desc.h"
#include "stmt/lob_lctr.h"
#include "stmt/obj_desc.h"
#include "stmt/stmt.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

namespace rvi_t_wide_peer_test { // own names: the test programs are unity builds

namespace {

const rwchar* w(const std::u16string& s)
{
    return reinterpret_cast<const rwchar*>(s.c_str());
}

srint4 bytes(const std::u16string& s)
{
    return static_cast<srint4>(2 * s.size());
}

std::u16string from(const rwchar* p, size_t units)
{
    return std::u16string(reinterpret_cast<const char16_t*>(p), units);
}

// '中' (in GBK), U+20089 (a surrogate pair, not in GBK) and U+1F600 (neither).
const std::u16string kWide = u"\u4e2d \U00020089 \U0001F600";
const char kWideHex[] = "E4B8AD20F0A0828920F09F9880";

class WidePeer : public exectest::ExecPeer {
  protected:
    void SetUp() override
    {
        ExecPeer::SetUp();
        rvi::resp_rs_detail::set_row_filler(nullptr); // rows go to the cursor
    }
    // The first column of the next row as UTF-16, through the wide get-data call.
    std::u16string fetch_wide()
    {
        if (rvi_fetch(s_, nullptr) != RVSQL_SUCCESS)
            return u"<no row>";
        rwchar buf[128] = {};
        slength ind = 0;
        if (rvi_get_dataW(s_, 1, RVSQL_C_CHAR, buf, sizeof buf, &ind) != RVSQL_SUCCESS)
            return u"<get-data failed>";
        EXPECT_EQ(ind % 2, 0);
        return from(buf, static_cast<size_t>(ind / 2));
    }
    std::string narrow_text(int16_t rec)
    {
        char buf[4096] = {};
        slength len = 0;
        EXPECT_GE(
            rvi_get_diag_field(RVSQL_HANDLE_STMT, s_, rec, RVSQL_DIAG_MESSAGE_TEXT, buf, sizeof buf, &len),
            0);
        return buf;
    }
};

TEST_F(WidePeer, SqlLengthsTerminatedOddAndRefused)
{
    // -3: up to the zero unit.
    const std::u16string sql = u"SELECT 'ok'";
    ASSERT_EQ(rvi_exec_directW(s_, w(sql), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(fetch_wide(), u"ok");
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);

    // An odd byte length is rounded down: the half unit of '2' is not part of the text.
    const std::u16string odd = u"SELECT 1 + 12";
    ASSERT_EQ(rvi_exec_directW(s_, w(odd), bytes(odd) - 1), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(fetch_wide(), u"2");
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);

    // Refusals before any traffic: lengths 0 and -1, an unpaired surrogate (high, then low).
    struct Case {
        std::u16string text;
        srint4 len;
        int32_t code;
        const char* why;
    } cases[] = {
        {sql, 0, RVI_ERR_STRING_LENGTH, "length 0"},
        {sql, 1, RVI_ERR_STRING_LENGTH, "one byte: rounded down, no unit"},
        {sql, -1, RVI_ERR_STRING_LENGTH, "negative length other than -3"},
        {u"SELECT '\xd800'", RVSQL_NTS, RVI_ERR_PARAMETER_VALUE, "lone high surrogate"},
        {u"SELECT '\xdc89x'", RVSQL_NTS, RVI_ERR_PARAMETER_VALUE, "lone low surrogate"},
    };
    for (const Case& c : cases) {
        clear_log();
        EXPECT_EQ(rvi_exec_directW(s_, w(c.text), c.len), RVSQL_ERROR) << c.why;
        EXPECT_EQ(code(s_), c.code) << c.why;
        EXPECT_TRUE(my_cmds().empty()) << c.why << ": nothing sent";
        clear_log();
        EXPECT_EQ(rvi_prepareW(s_, w(c.text), c.len), RVSQL_ERROR) << c.why;
        EXPECT_TRUE(my_cmds().empty()) << c.why << ": nothing sent";
    }
    EXPECT_EQ(rvi_exec_directW(nullptr, w(sql), RVSQL_NTS), RVSQL_INVALID_HANDLE);
}

// A zero unit inside the given length would end the text the narrow call gets: the statement
// is refused before anything is sent, never run cut short; zero units that only end the text are
// terminators.  The calls that take names and values by length refuse the same way.
TEST_F(WidePeer, ZeroUnitInsideTheLengthIsRefusedNeverCut)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE big(a INTEGER)"), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_exec_direct(s_, "INSERT INTO big VALUES (1), (2), (3)"), RVSQL_SUCCESS) << code(s_);
    const std::u16string del(u"delete from big\0 where a = 1", 28);
    ASSERT_EQ(bytes(del), 56);
    for (const bool prepare : {false, true}) {
        SCOPED_TRACE(prepare ? "prepare" : "direct execution");
        clear_log();
        EXPECT_EQ(prepare ? rvi_prepareW(s_, w(del), bytes(del)) : rvi_exec_directW(s_, w(del), bytes(del)),
                  RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_VALUE);
        EXPECT_TRUE(my_cmds().empty()) << "nothing sent";
        if (prepare)
            EXPECT_EQ(rvi_exec(s_), RVSQL_ERROR) << "nothing left prepared";
        EXPECT_EQ(peer_value("SELECT count(*) FROM big"), "3");
    }
    // Terminators inside the length: the text before them runs, whole.
    const std::u16string ended(u"delete from big where a = 1\0\0", 29);
    ASSERT_EQ(rvi_exec_directW(s_, w(ended), bytes(ended)), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(peer_value("SELECT count(*) FROM big"), "2");
    ASSERT_EQ(rvi_prepareW(s_, w(ended), bytes(ended)), RVSQL_SUCCESS) << code(s_);

    // The other wide calls that take text by length: refused, nothing kept.
    const std::u16string name(u"cur\0x", 5);
    EXPECT_EQ(rvi_set_cursor_nameW(s_, w(u"mine"), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rvi_set_cursor_nameW(s_, w(name), bytes(name)), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_VALUE);
    char cur[16] = {};
    srint2 cur_len = 0;
    ASSERT_EQ(rvi_get_cursor_name(s_, reinterpret_cast<urbyte*>(cur), sizeof cur, &cur_len), RVSQL_SUCCESS);
    EXPECT_STREQ(cur, "mine");
    // The narrow call takes the name by length the same way.
    EXPECT_EQ(rvi_set_cursor_name(s_, reinterpret_cast<const urbyte*>("cur\0x"), 5), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_VALUE);
    ASSERT_EQ(rvi_get_cursor_name(s_, reinterpret_cast<urbyte*>(cur), sizeof cur, &cur_len), RVSQL_SUCCESS);
    EXPECT_STREQ(cur, "mine");
    EXPECT_EQ(rvi_set_cursor_name(s_, reinterpret_cast<const urbyte*>("cur2\0\0"), 6), RVSQL_SUCCESS) << code(s_);
    ASSERT_EQ(rvi_get_cursor_name(s_, reinterpret_cast<urbyte*>(cur), sizeof cur, &cur_len), RVSQL_SUCCESS);
    EXPECT_STREQ(cur, "cur2");
    EXPECT_EQ(cur_len, 4);

    rhdesc ipd = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_IMP_PARAM_DESC, &ipd, sizeof ipd, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_set_desc_fieldW(ipd, 1, 1011, const_cast<rwchar*>(w(name)), bytes(name)), RVSQL_ERROR);
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&static_cast<rvi_desc*>(ipd)->diag, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, RVI_ERR_DESCRIPTOR_FIELD);
    // The narrow call keeps a name given by length whole, or refuses it.
    EXPECT_EQ(rvi_set_desc_field(ipd, 1, 1011, const_cast<char*>("nm\0x"), 4), RVSQL_ERROR);
    EXPECT_EQ(rvi_set_desc_field(ipd, 1, 1011, const_cast<char*>("nm\0\0"), 4), RVSQL_SUCCESS);
    char kept_name[16] = {};
    srint4 kept_name_len = 0;
    EXPECT_EQ(rvi_get_desc_field(ipd, 1, 1011, kept_name, sizeof kept_name, &kept_name_len), RVSQL_SUCCESS);
    EXPECT_STREQ(kept_name, "nm");
    EXPECT_EQ(kept_name_len, 2);

    rhbfile bf = nullptr;
    ASSERT_EQ(rvi_alloc_bfile(con_, &bf), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_bfile_constructW(bf, w(name), bytes(name), w(u"f"), RVSQL_NTS), RVSQL_ERROR);
    EXPECT_EQ(rvi_bfile_constructW(bf, w(u"d"), RVSQL_NTS, w(name), bytes(name)), RVSQL_ERROR);
    rwchar d[8], n[8];
    urint4 dl = 9, nl = 9;
    ASSERT_EQ(rvi_bfile_get_nameW(bf, d, sizeof d, &dl, n, sizeof n, &nl), RVSQL_SUCCESS);
    EXPECT_EQ(dl + nl, 0u) << "no name kept";
    EXPECT_EQ(rvi_free_bfile(bf), RVSQL_SUCCESS);

    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    const std::u16string app(u"app\0name", 8);
    EXPECT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_APP_NAME, const_cast<char*>("first"), 5), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_set_con_attrW(con_, RVSQL_ATTR_APP_NAME, const_cast<rwchar*>(w(app)), bytes(app)), RVSQL_ERROR);
    EXPECT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_APP_NAME, const_cast<char*>("app\0name"), 8), RVSQL_ERROR);
    char kept[32] = {};
    srint4 kept_len = 0;
    ASSERT_EQ(rvi_get_con_attr(con_, RVSQL_ATTR_APP_NAME, kept, sizeof kept, &kept_len), RVSQL_SUCCESS);
    EXPECT_STREQ(kept, "first");
}

TEST_F(WidePeer, GbkConnectionSendsCharactersOutsideGbkIntactAndKeepsItsCodePage)
{
    ASSERT_EQ(rvi_set_con_attr(con_, RVSQL_ATTR_CLIENT_CODE, reinterpret_cast<rpointer>(intptr_t{PG_GBK}), 0),
              RVSQL_SUCCESS);
    ASSERT_EQ(rec(s_)->code_page, PG_GBK);
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE g(id INTEGER, v VARCHAR(40))"), RVSQL_SUCCESS) << code(s_);
    const std::u16string sql = u"INSERT INTO g VALUES (1, '" + kWide + u"')";
    ASSERT_EQ(rvi_prepareW(s_, w(sql), bytes(sql)), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(rec(s_)->code_page, PG_GBK) << "restored after the prepare";
    ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(peer_value("SELECT hex(v) FROM g WHERE id = 1"), kWideHex);
    // Back as UTF-16 without passing through GBK.
    const std::u16string sel = u"SELECT v FROM g";
    ASSERT_EQ(rvi_exec_directW(s_, w(sel), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(fetch_wide(), kWide);
    ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);

    // A failed execution restores it as well.
    const std::u16string bad = u"SELECT * FROM no_such_table_\u4e2d";
    EXPECT_EQ(rvi_exec_directW(s_, w(bad), RVSQL_NTS), RVSQL_ERROR);
    EXPECT_EQ(rec(s_)->code_page, PG_GBK);
}

TEST_F(WidePeer, SurrogatePairsSurviveTheRoundTrip)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE u(v VARCHAR(40))"), RVSQL_SUCCESS) << code(s_);
    const std::u16string ins = u"INSERT INTO u VALUES ('" + kWide + u"')";
    ASSERT_EQ(rvi_exec_directW(s_, w(ins), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(peer_value("SELECT hex(v) FROM u"), kWideHex);
    const std::u16string sel = u"SELECT v FROM u";
    ASSERT_EQ(rvi_exec_directW(s_, w(sel), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(fetch_wide(), kWide);
}

TEST_F(WidePeer, ColumnNameCutToTheBufferWithWarningAndFullLength)
{
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT 1 AS abcdefghij"), RVSQL_SUCCESS) << code(s_);
    struct Case {
        srint2 buf_len;
        srint2 rc;
        std::u16string text;
    } cases[] = {
        {22, RVSQL_SUCCESS, u"abcdefghij"},
        {20, RVSQL_SUCCESS_WITH_INFO, u"abcdefghi"},
        {21, RVSQL_SUCCESS_WITH_INFO, u"abcdefghi"}, // an odd length holds no half unit
        {2, RVSQL_SUCCESS_WITH_INFO, u""},
    };
    for (const Case& c : cases) {
        rwchar name[16];
        memset(name, 0x55, sizeof name);
        srint2 name_len = -1;
        srint2 type = 0;
        EXPECT_EQ(rvi_desc_columnW(s_, 1, name, c.buf_len, &name_len, &type, nullptr, nullptr, nullptr), c.rc)
            << c.buf_len;
        EXPECT_EQ(name_len, 20) << "the whole name's UTF-16 bytes";
        EXPECT_EQ(from(name, c.text.size() + 1), c.text + u'\0') << c.buf_len;
        EXPECT_EQ(code(s_), c.rc == RVSQL_SUCCESS ? 0 : RVI_WARN_STRING_TRUNCATE) << c.buf_len;
        // Column attribute 1011 (name) follows the same rule.
        memset(name, 0x55, sizeof name);
        srint2 str_len = -1;
        EXPECT_EQ(rvi_col_attrW(s_, 1, 1011, name, c.buf_len, &str_len, nullptr), c.rc) << c.buf_len;
        EXPECT_EQ(str_len, 20);
        EXPECT_EQ(from(name, c.text.size() + 1), c.text + u'\0') << c.buf_len;
    }
    // The length alone.
    srint2 name_len = -1;
    EXPECT_EQ(rvi_desc_columnW(s_, 1, nullptr, 0, &name_len, nullptr, nullptr, nullptr, nullptr),
              RVSQL_SUCCESS);
    EXPECT_EQ(name_len, 20);
}

TEST_F(WidePeer, DiagnosticsReadAsTheNarrowCallsReadThem)
{
    // A server error whose message is long: SQLite names the missing 1,480-character table.
    const std::string table(1480, 't');
    ASSERT_EQ(rvi_exec_direct(s_, ("SELECT * FROM " + table).c_str()), RVSQL_ERROR);
    // And a second record, so that both records are read.
    rvi_add_diag_info(RVSQL_HANDLE_STMT, s_, RVI_WARN_STRING_TRUNCATE);
    ASSERT_EQ(rec(s_)->diag.count, 2);
    const std::string first = narrow_text(1);
    ASSERT_GT(first.size(), 1480u);
    ASSERT_LT(first.size(), 1999u);

    for (int16_t r = 1; r <= 2; ++r) {
        const std::string text = narrow_text(r);
        const std::u16string expect(text.begin(), text.end()); // ASCII texts
        std::vector<rwchar> buf(2000);
        slength len = -1;
        EXPECT_EQ(
            rvi_get_diag_fieldW(RVSQL_HANDLE_STMT, s_, r, RVSQL_DIAG_MESSAGE_TEXT, buf.data(), 4000, &len),
            RVSQL_SUCCESS)
            << r;
        EXPECT_EQ(len, static_cast<slength>(2 * expect.size())) << r;
        EXPECT_EQ(from(buf.data(), expect.size() + 1), expect + u'\0') << r << ": delivered whole";
        srint4 wn = 0, nn = 0;
        EXPECT_EQ(rvi_get_diag_fieldW(RVSQL_HANDLE_STMT, s_, r, RVSQL_DIAG_NATIVE, &wn, 0, nullptr),
                  RVSQL_SUCCESS);
        EXPECT_EQ(rvi_get_diag_field(RVSQL_HANDLE_STMT, s_, r, RVSQL_DIAG_NATIVE, &nn, 0, nullptr),
                  RVSQL_SUCCESS);
        EXPECT_EQ(wn, nn) << r;
        // The whole record through rvi_get_diag_recW.
        srint2 tl = -1;
        srint4 native = 0;
        EXPECT_EQ(rvi_get_diag_recW(RVSQL_HANDLE_STMT, s_, r, &native, buf.data(), 4000, &tl), RVSQL_SUCCESS);
        EXPECT_EQ(native, nn);
        EXPECT_EQ(tl, static_cast<srint2>(2 * expect.size()));
        EXPECT_EQ(from(buf.data(), expect.size()), expect);
    }
    // Cut: the record reader keeps 0 and counts what it copied; the field reader answers 1
    // with the whole length.  Neither adds a record.
    rwchar small[5];
    srint2 tl = -1;
    EXPECT_EQ(rvi_get_diag_recW(RVSQL_HANDLE_STMT, s_, 1, nullptr, small, 10, &tl), RVSQL_SUCCESS);
    EXPECT_EQ(tl, 8);
    EXPECT_EQ(from(small, 5), std::u16string(first.begin(), first.begin() + 4) + u'\0');
    slength len = -1;
    EXPECT_EQ(rvi_get_diag_fieldW(RVSQL_HANDLE_STMT, s_, 1, RVSQL_DIAG_MESSAGE_TEXT, small, 10, &len),
              RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, static_cast<slength>(2 * first.size()));
    EXPECT_EQ(rec(s_)->diag.count, 2) << "reading diagnostics leaves them as they are";
    EXPECT_EQ(rvi_get_diag_recW(RVSQL_HANDLE_STMT, s_, 3, nullptr, small, 10, &tl), RVSQL_NO_DATA);
    // A header text of the connection: the primary server's state.
    char state[256] = {};
    slength nlen = 0;
    ASSERT_EQ(
        rvi_get_diag_field(RVSQL_HANDLE_DBC, con_, 0, RVSQL_DIAG_SERVER_STATE, state, sizeof state, &nlen),
        RVSQL_SUCCESS);
    rwchar wstate[256] = {};
    EXPECT_EQ(
        rvi_get_diag_fieldW(RVSQL_HANDLE_DBC, con_, 0, RVSQL_DIAG_SERVER_STATE, wstate, sizeof wstate, &len),
        RVSQL_SUCCESS);
    uint64_t want = 0;
    ASSERT_EQ(rvi::wide::wide_count(state, static_cast<uint32_t>(nlen),
                                    rvi_get_local_coding(RVSQL_HANDLE_DBC, con_), &want),
              0);
    EXPECT_EQ(len, static_cast<slength>(want));
    EXPECT_GT(len, 0);
    EXPECT_EQ(rvi_get_diag_fieldW(RVSQL_HANDLE_BFILE, s_, 1, RVSQL_DIAG_MESSAGE_TEXT, small, 10, &len),
              RVSQL_INVALID_HANDLE);
}

TEST_F(WidePeer, CursorNameRoundTrip)
{
    const std::u16string name = u"cur_\u4e2d\u6587";
    ASSERT_EQ(rvi_set_cursor_nameW(s_, w(name), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
    rwchar buf[32] = {};
    srint2 len = -1;
    ASSERT_EQ(rvi_get_cursor_nameW(s_, buf, sizeof buf, &len), RVSQL_SUCCESS) << code(s_);
    EXPECT_EQ(len, bytes(name));
    EXPECT_EQ(from(buf, name.size()), name);
    // Cut to 4 units with the warning, the whole length reported.
    EXPECT_EQ(rvi_get_cursor_nameW(s_, buf, 10, &len), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(s_), RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(from(buf, 5), std::u16string(u"cur_") + u'\0');
    EXPECT_EQ(len, bytes(name));
    // Buffer lengths of 0 and below answer as the narrow call does: a name that does not fit
    // (told, with its whole length), and a length refused.
    char narrow[4];
    srint2 nlen = -1;
    ASSERT_EQ(rvi_get_cursor_name(s_, reinterpret_cast<urbyte*>(narrow), 0, &nlen), RVSQL_SUCCESS_WITH_INFO);
    buf[0] = 0x7e;
    len = -1;
    EXPECT_EQ(rvi_get_cursor_nameW(s_, buf, 0, &len), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(code(s_), RVI_WARN_STRING_TRUNCATE);
    EXPECT_EQ(len, bytes(name));
    EXPECT_EQ(buf[0], 0x7e) << "nothing written";
    ASSERT_EQ(rvi_get_cursor_name(s_, reinterpret_cast<urbyte*>(narrow), -1, &nlen), RVSQL_ERROR);
    len = -1;
    EXPECT_EQ(rvi_get_cursor_nameW(s_, buf, -1, &len), RVSQL_ERROR);
    EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_VALUE);
    EXPECT_EQ(len, -1);
}

TEST_F(WidePeer, ConnectionAndDescriptorTexts)
{
    // A text attribute in and out.
    const std::u16string app = u"app \u00e9\u4e2d";
    ASSERT_EQ(rvi_logout(con_), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_set_con_attrW(con_, RVSQL_ATTR_APP_NAME, const_cast<rwchar*>(w(app)), bytes(app)),
              RVSQL_SUCCESS);
    rwchar buf[32] = {};
    srint4 len = -1;
    ASSERT_EQ(rvi_get_con_attrW(con_, RVSQL_ATTR_APP_NAME, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, bytes(app));
    EXPECT_EQ(from(buf, app.size() + 1), app + u'\0');
    // Numbers pass unchanged.
    srint4 port = 0;
    EXPECT_EQ(rvi_get_con_attrW(con_, RVSQL_ATTR_AUTOCOMMIT, &port, sizeof port, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(port, 1);
    EXPECT_EQ(rvi_get_con_attrW(nullptr, RVSQL_ATTR_APP_NAME, buf, sizeof buf, &len), RVSQL_INVALID_HANDLE);
    // An unpaired surrogate is refused.
    const std::u16string bad = u"x\xd800";
    EXPECT_EQ(rvi_set_con_attrW(con_, RVSQL_ATTR_APP_NAME, const_cast<rwchar*>(w(bad)), bytes(bad)),
              RVSQL_ERROR);
}

TEST_F(WidePeer, DescriptorNameFieldAndRecord)
{
    ASSERT_EQ(rvi_exec_direct(s_, "SELECT 1 AS abcdefghij"), RVSQL_SUCCESS) << code(s_);
    rhdesc ird = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_IMP_ROW_DESC, &ird, sizeof ird, nullptr), RVSQL_SUCCESS);
    rwchar buf[16] = {};
    srint4 len = -1;
    ASSERT_EQ(rvi_get_desc_fieldW(ird, 1, 1011, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, 20);
    EXPECT_EQ(from(buf, 11), std::u16string(u"abcdefghij") + u'\0');
    EXPECT_EQ(rvi_get_desc_fieldW(ird, 1, 1011, buf, 8, &len), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(from(buf, 4), std::u16string(u"abc") + u'\0');
    // The record call cuts without a warning.
    srint2 nlen = -1;
    EXPECT_EQ(rvi_get_desc_recW(ird, 1, buf, 8, &nlen, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              RVSQL_SUCCESS);
    EXPECT_EQ(nlen, 20);
    EXPECT_EQ(from(buf, 4), std::u16string(u"abc") + u'\0');

    // Writing the name of a parameter record and reading it back.
    rhdesc d = nullptr;
    ASSERT_EQ(rvi_get_stmt_attr(s_, RVSQL_ATTR_IMP_PARAM_DESC, &d, sizeof d, nullptr), RVSQL_SUCCESS);
    const std::u16string name = u"n\u4e2d";
    EXPECT_EQ(rvi_set_desc_fieldW(d, 1, 1011, const_cast<rwchar*>(w(name)), RVSQL_NTS), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_get_desc_fieldW(d, 1, 1011, buf, sizeof buf, &len), RVSQL_SUCCESS);
    EXPECT_EQ(len, bytes(name));
    EXPECT_EQ(from(buf, name.size() + 1), name + u'\0');
    const std::u16string bad = u"\xdc00";
    EXPECT_EQ(rvi_set_desc_fieldW(d, 1, 1011, const_cast<rwchar*>(w(bad)), RVSQL_NTS), RVSQL_ERROR);
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&static_cast<rvi_desc*>(d)->diag, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, RVI_ERR_DESCRIPTOR_FIELD);
}

TEST_F(WidePeer, BfileNames)
{
    rhbfile bf = nullptr;
    ASSERT_EQ(rvi_alloc_bfile(con_, &bf), RVSQL_SUCCESS);
    // 65 CJK characters do not fit the directory's 128 bytes.
    const std::u16string long_dir(65, u'\u4e2d');
    EXPECT_EQ(rvi_bfile_constructW(bf, w(long_dir), RVSQL_NTS, w(u"f"), RVSQL_NTS), RVSQL_ERROR);
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&static_cast<rvi_bfile*>(bf)->diag, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, RVI_ERR_PARAMETER_VALUE);
    // A null file name leaves it empty.
    const std::u16string dir = u"D\u4e2d";
    ASSERT_EQ(rvi_bfile_constructW(bf, w(dir), RVSQL_NTS, nullptr, 0), RVSQL_SUCCESS);
    rwchar d[8], n[8];
    urint4 dl = 0, nl = 9;
    ASSERT_EQ(rvi_bfile_get_nameW(bf, d, sizeof d, &dl, n, sizeof n, &nl), RVSQL_SUCCESS);
    EXPECT_EQ(dl, 4u);
    EXPECT_EQ(nl, 0u);
    EXPECT_EQ(from(d, 3), dir + u'\0');
    EXPECT_EQ(n[0], 0);
    // A directory buffer of 2 bytes gets the terminator and the warning.
    EXPECT_EQ(rvi_bfile_get_nameW(bf, d, 2, &dl, n, sizeof n, &nl), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(rvi_bfile_get_nameW(bf, nullptr, 0, &dl, n, sizeof n, &nl), RVSQL_ERROR);
    EXPECT_EQ(rvi_bfile_constructW(nullptr, w(dir), RVSQL_NTS, nullptr, 0), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_bfile(bf), RVSQL_SUCCESS);
}

// TEXT columns as LOBs, read and written through locators.
class WideLob : public WidePeer {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = peertest::base_options();
        o.lob_columns = true;
        return o;
    }
    // A table t whose row 1 holds the TEXT value (UTF-8), and *c a new locator over it.
    void text_locator(const std::string& value, rhloblctr* c)
    {
        ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT)"), RVSQL_SUCCESS)
            << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, ("INSERT INTO t VALUES (1, '" + value + "')").c_str()), RVSQL_SUCCESS)
            << code(s_);
        ASSERT_EQ(rvi_alloc_lob_locator(s_, c), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_exec_direct(s_, "SELECT c FROM t WHERE id = 1"), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_LOB_LOCATOR, c, 8, &ind_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
    }
    void write_takes_whole_units(bool in_row);
    slength ind_ = 0;
};

TEST_F(WideLob, TextWrittenAndReadAsUtf16)
{
    rhloblctr c = nullptr;
    text_locator("h\xC3\xA9llo", &c);

    char16_t buf[16] = {};
    slength count = 0, nbytes = 0;
    ASSERT_EQ(rvi_lob_readW(c, 1, RVSQL_C_CHAR, 0, buf, sizeof buf, &count), RVSQL_SUCCESS);
    EXPECT_EQ(from(reinterpret_cast<rwchar*>(buf), 6), std::u16string(u"h\u00e9llo") + u'\0');
    ASSERT_EQ(rvi_lob_readW3(c, 2, RVSQL_C_CHAR, 2, buf, sizeof buf, &count, &nbytes), RVSQL_SUCCESS);
    EXPECT_EQ(from(reinterpret_cast<rwchar*>(buf), 2), u"\u00e9l");
    EXPECT_EQ(nbytes, 4);

    // Two characters, the second a surrogate pair, over 'h' and '\u00e9'.
    const std::u16string text = u"H\U00020089";
    ulength written = 0;
    ASSERT_EQ(rvi_lob_writeW(c, 1, RVSQL_C_CHAR, const_cast<char16_t*>(text.c_str()), 6, &written),
              RVSQL_SUCCESS);
    EXPECT_EQ(peer_value("SELECT hex(c) FROM t WHERE id = 1"), "48F0A082896C6C6F");
    ASSERT_EQ(rvi_lob_writeW2(c, 5, RVSQL_C_CHAR, const_cast<char16_t*>(u"!"), 2, &written), RVSQL_SUCCESS);
    memset(buf, 0, sizeof buf);
    ASSERT_EQ(rvi_lob_readW2(c, 1, RVSQL_C_CHAR, 0, buf, sizeof buf, &count), RVSQL_SUCCESS);
    EXPECT_EQ(from(reinterpret_cast<rwchar*>(buf), 7), std::u16string(u"H\U00020089ll!") + u'\0');
    EXPECT_EQ(rvi_free_lob_locator(c), RVSQL_SUCCESS);
}

// The TEXT values stay out of the row: the locator's calls go to the server.
class WideLobOutOfRow : public WideLob {
  protected:
    rvi::peer::peer_options options() override
    {
        rvi::peer::peer_options o = WideLob::options();
        o.lob_inrow = 0;
        return o;
    }
};

// UTF-16 written as every wide call takes it: an odd byte count rounded down to the units it
// holds, and input that does not convert refused whole with nothing sent; a write never answers
// success for text it could have written and did not.  The same for a value held in the row
// and for one the server keeps.
void WideLob::write_takes_whole_units(bool in_row)
{
    rhloblctr c = nullptr;
    text_locator("abcdef", &c);
    auto* lob = static_cast<rvi_lob_lctr*>(c);
    ASSERT_EQ(lob->info.kind == RVI_LOB_KIND_INROW, in_row) << "the road asked for";
    struct Write {
        const char* what;
        std::u16string text;
        ulength len;
        srint2 rc;
        int32_t rec;   // the locator's record, 0 none
        ulength wrote;
        const char* after;
        size_t sent; // CMD_SET_LOB_DATA exchanges
    } writes[] = {
        {"three bytes: X and half of Y", u"XY", 3, RVSQL_SUCCESS, 0, 1, "Xbcdef", 1},
        {"one byte: no unit", u"Q", 1, RVSQL_SUCCESS, 0, 0, "Xbcdef", 0},
        {"an unpaired high surrogate after a good character", u"Z\xd800", 4, RVSQL_ERROR, RVI_ERR_PARAMETER_VALUE, 0,
         "Xbcdef", 0},
        {"an unpaired low surrogate", u"\xdc00Z", 4, RVSQL_ERROR, RVI_ERR_PARAMETER_VALUE, 0, "Xbcdef", 0},
        {"a pair, whole", u"\U0001F600", 4, RVSQL_SUCCESS, 0, 1, "\xF0\x9F\x98\x80" "bcdef", 1},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(w.what);
        clear_log();
        ulength written = 99;
        EXPECT_EQ(rvi_lob_writeW(c, 1, RVSQL_C_CHAR, const_cast<char16_t*>(w.text.c_str()), w.len, &written), w.rc);
        rvi_diag_rec* r = lob->diag.count > 0 ? rvi_get_diag_nth_rec(&lob->diag, 1) : nullptr;
        EXPECT_EQ(r == nullptr ? 0 : r->code, w.rec);
        EXPECT_EQ(written, w.wrote);
        size_t sent = 0;
        for (uint16_t cmd : my_cmds())
            sent += cmd == CMD_SET_LOB_DATA ? 1 : 0;
        EXPECT_EQ(sent, w.sent);
        char buf[32] = {};
        slength count = 0;
        ASSERT_EQ(rvi_lob_read(c, 1, RVSQL_C_CHAR, 0, buf, sizeof buf, &count), RVSQL_SUCCESS);
        EXPECT_STREQ(buf, w.after) << "the value held";
        EXPECT_EQ(peer_value("SELECT c = '" + std::string(w.after) + "' FROM t WHERE id = 1"), "1")
            << "the value on the server: " << peer_value("SELECT hex(c) FROM t WHERE id = 1");
    }
    EXPECT_EQ(rvi_free_lob_locator(c), RVSQL_SUCCESS);
}

TEST_F(WideLob, WriteTakesWholeUnitsAndRefusesWhatDoesNotConvert)
{
    write_takes_whole_units(true);
}

TEST_F(WideLobOutOfRow, WriteTakesWholeUnitsAndRefusesWhatDoesNotConvert)
{
    write_takes_whole_units(false);
}

// The native code of a handle's first diagnostic record, 0 when none.
int32_t native(srint2 type, rhandle h)
{
    srint4 n = 0;
    char msg[512];
    srint2 len = 0;
    return rvi_get_diag_rec(type, h, 1, &n, reinterpret_cast<urbyte*>(msg), sizeof msg, &len) == RVSQL_SUCCESS
               ? n
               : 0;
}

// On the client code pages without a UTF-16 converter, the calls whose text goes to the server
// as statement text or comes from it as column data convert between UTF-16 and the server's
// code page and carry any character; the calls that pass a name through the client code page
// carry ASCII only and refuse anything else with -70023.
TEST_F(WideLob, CodePagesWithoutConverterCarryDataButOnlyAsciiNames)
{
    ASSERT_EQ(rvi_exec_direct(s_, "CREATE TABLE cp(id INTEGER PRIMARY KEY, v VARCHAR(20), c TEXT)"),
              RVSQL_SUCCESS)
        << code(s_);
    const struct {
        int32_t cp;
        const char* name;
    } pages[] = {{PG_BIG5, "BIG5"}, {PG_EUC_JP, "EUC-JP"}, {PG_KOI8R, "KOI8-R"}, {PG_SQL_ASCII, "SQL_ASCII"}};
    int id = 0;
    for (const auto& pg : pages) {
        SCOPED_TRACE(pg.name);
        ASSERT_EQ(
            rvi_set_con_attr(con_, RVSQL_ATTR_CLIENT_CODE, reinterpret_cast<rpointer>(intptr_t{pg.cp}), 0),
            RVSQL_SUCCESS);
        ++id;
        const std::u16string wid(1, static_cast<char16_t>(u'0' + id));
        // Statement text in, column data out: any character.
        const std::u16string ins = u"INSERT INTO cp VALUES (" + wid + u", '\u00e9t\u00e9', 'x')";
        ASSERT_EQ(rvi_exec_directW(s_, w(ins), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(peer_value("SELECT hex(v) FROM cp WHERE id = " + std::to_string(id)), "C3A974C3A9");
        const std::u16string sel = u"SELECT v FROM cp WHERE id = " + wid;
        ASSERT_EQ(rvi_prepareW(s_, w(sel), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec(s_), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(fetch_wide(), u"\u00e9t\u00e9");
        ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);

        // A LOB read as UTF-16 comes from the server's code page as well.
        rhloblctr c = nullptr;
        ASSERT_EQ(rvi_alloc_lob_locator(s_, &c), RVSQL_SUCCESS);
        const std::u16string upd = u"UPDATE cp SET c = 'h\u00e9' WHERE id = " + wid;
        ASSERT_EQ(rvi_exec_directW(s_, w(upd), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
        ASSERT_EQ(rvi_exec_direct(s_, ("SELECT c FROM cp WHERE id = " + std::to_string(id)).c_str()),
                  RVSQL_SUCCESS)
            << code(s_);
        slength ind = 0;
        ASSERT_EQ(rvi_bind_col(s_, 1, RVSQL_C_LOB_LOCATOR, &c, 8, &ind), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_fetch(s_, nullptr), RVSQL_SUCCESS) << code(s_);
        char16_t buf[8] = {};
        slength count = 0;
        EXPECT_EQ(rvi_lob_readW(c, 1, RVSQL_C_CHAR, 0, buf, sizeof buf, &count), RVSQL_SUCCESS);
        EXPECT_EQ(from(reinterpret_cast<rwchar*>(buf), 3), std::u16string(u"h\u00e9") + u'\0');

        // A LOB written from UTF-16 passes through the client code page, which takes ASCII
        // only: ASCII is written, anything else refused with nothing sent, as every wide call
        // refuses input it cannot convert.
        ulength written = 99;
        EXPECT_EQ(rvi_lob_writeW(c, 1, RVSQL_C_CHAR, const_cast<char16_t*>(u"\u00e9"), 2, &written), RVSQL_ERROR);
        EXPECT_EQ(native(RVSQL_HANDLE_LOB_LOCATOR, c), RVI_ERR_PARAMETER_VALUE);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(peer_value("SELECT hex(c) FROM cp WHERE id = " + std::to_string(id)), "68C3A9");
        EXPECT_EQ(rvi_lob_writeW(c, 1, RVSQL_C_CHAR, const_cast<char16_t*>(u"Hi"), 4, &written), RVSQL_SUCCESS)
            << native(RVSQL_HANDLE_LOB_LOCATOR, c);
        EXPECT_EQ(written, 2u);
        EXPECT_EQ(peer_value("SELECT hex(c) FROM cp WHERE id = " + std::to_string(id)), "4869");
        EXPECT_EQ(rvi_free_lob_locator(c), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_close_cursor(s_), RVSQL_SUCCESS);
        ASSERT_EQ(rvi_unbind_columns(s_), RVSQL_SUCCESS);

        // Names through the client code page: ASCII passes, anything else is refused.
        const std::u16string cur = u"cur_" + wid;
        EXPECT_EQ(rvi_set_cursor_nameW(s_, w(cur), RVSQL_NTS), RVSQL_SUCCESS) << code(s_);
        EXPECT_EQ(rvi_set_cursor_nameW(s_, w(u"cur_\u00e9"), RVSQL_NTS), RVSQL_ERROR);
        EXPECT_EQ(code(s_), RVI_ERR_PARAMETER_VALUE);
        const std::u16string app = u"app \u00e9";
        EXPECT_EQ(rvi_set_con_attrW(con_, RVSQL_ATTR_APP_NAME, const_cast<rwchar*>(w(app)), bytes(app)),
                  RVSQL_ERROR);
        EXPECT_EQ(native(RVSQL_HANDLE_DBC, con_), RVI_ERR_PARAMETER_VALUE);
    }
}

// The descriptor's first record (0 when none) and how many there are.
std::pair<int32_t, int32_t> obj_recs(rhobjdesc d)
{
    rvi_diag* area = &static_cast<obj_desc*>(d)->diag;
    rvi_diag_rec* r = area->count > 0 ? rvi_get_diag_nth_rec(area, 1) : nullptr;
    return {r == nullptr ? 0 : r->code, area->count};
}

// Type and schema names of object descriptors come back as the narrow names widened; a name
// that does not fit answers 1 and leaves no record; everything else is the narrow call's.
TEST_F(WidePeer, ObjectDescriptorNames)
{
    rhobjdesc point = nullptr, list = nullptr, person = nullptr, child = nullptr;
    ASSERT_EQ(rvi_desc_obj(con_, nullptr, "POINT_3D", &point), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_desc_obj(con_, nullptr, "NUM_LIST", &list), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_desc_obj(con_, nullptr, "PERSON", &person), RVSQL_SUCCESS);
    slength len = -1;
    ASSERT_EQ(rvi_get_obj_desc_attr(person, 2, 4, &child, sizeof child, &len), RVSQL_SUCCESS);

    struct Named {
        const char* what;
        rhobjdesc d;
        urint2 attr;
        const char16_t* want;
    } names[] = {
        {"record name", point, 6, u"POINT_3D"},
        {"record schema (none)", point, 7, u""},
        {"collection name", list, 6, u"NUM_LIST"},
        {"class name", person, 6, u"PERSON"},
        {"child's name", child, 6, u"POINT_3D"},
    };
    for (const Named& n : names) {
        SCOPED_TRACE(n.what);
        char narrow[64] = {};
        slength nlen = -1;
        ASSERT_EQ(rvi_get_obj_desc_attr(n.d, 0, n.attr, narrow, sizeof narrow, &nlen), RVSQL_SUCCESS);
        const std::string got(narrow);
        const std::u16string widened(got.begin(), got.end());
        EXPECT_EQ(widened, std::u16string(n.want));
        rwchar buf[32];
        memset(buf, 0xff, sizeof buf);
        len = -1;
        EXPECT_EQ(rvi_get_obj_desc_attrW(n.d, 0, n.attr, buf, sizeof buf, &len), RVSQL_SUCCESS);
        EXPECT_EQ(len, 2 * nlen);
        EXPECT_EQ(from(buf, widened.size() + 1), widened + u'\0');
        EXPECT_EQ(obj_recs(n.d).second, 0);
    }

    // "POINT_3D" is 16 bytes of UTF-16.  A buffer of no bytes answers as the narrow call
    // does for it, with its record: the name did not fit.
    const std::pair<int32_t, int32_t> none{0, 0}, told{RVI_WARN_STRING_TRUNCATE, 1};
    struct Cut {
        urint4 buf_len;
        srint2 rc;
        size_t units; // units written, terminator included
        const char16_t* want;
        std::pair<int32_t, int32_t> recs;
    } cuts[] = {
        {0, RVSQL_SUCCESS_WITH_INFO, 0, u"", told},       // the length only
        {1, RVSQL_SUCCESS_WITH_INFO, 0, u"", none},       // no room for a terminator
        {2, RVSQL_SUCCESS_WITH_INFO, 1, u"", none},       // the terminator only
        {3, RVSQL_SUCCESS_WITH_INFO, 1, u"", none},       // an odd byte is not a unit
        {10, RVSQL_SUCCESS_WITH_INFO, 5, u"POIN", none},  // 4 units and the terminator
        {17, RVSQL_SUCCESS_WITH_INFO, 8, u"POINT_3", none}, // one byte short of the terminator
        {18, RVSQL_SUCCESS, 9, u"POINT_3D", none},        // exactly
    };
    char narrow[4];
    slength nlen = -1;
    EXPECT_EQ(rvi_get_obj_desc_attr(point, 0, 6, narrow, 0, &nlen), RVSQL_SUCCESS_WITH_INFO) << "the narrow call";
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.buf_len);
        rwchar buf[16];
        memset(buf, 0xff, sizeof buf);
        len = -1;
        EXPECT_EQ(rvi_get_obj_desc_attrW(point, 0, 6, buf, c.buf_len, &len), c.rc);
        EXPECT_EQ(len, 16);
        if (c.units > 0)
            EXPECT_EQ(from(buf, c.units), std::u16string(c.want) + u'\0');
        EXPECT_EQ(buf[c.units], 0xffff) << "written past the text";
        EXPECT_EQ(obj_recs(point), c.recs);
    }

    // Numbers and handles pass unchanged.
    int32_t count = 0;
    EXPECT_EQ(rvi_get_obj_desc_attrW(point, 0, 5, &count, sizeof count, &len), RVSQL_SUCCESS);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(len, 4);
    int16_t type = 0;
    EXPECT_EQ(rvi_get_obj_desc_attrW(point, 2, 1, &type, sizeof type, &len), RVSQL_SUCCESS);
    EXPECT_EQ(type, RVSQL_VARCHAR);
    EXPECT_EQ(len, 2);
    rhobjdesc again = nullptr;
    EXPECT_EQ(rvi_get_obj_desc_attrW(person, 2, 4, &again, sizeof again, &len), RVSQL_SUCCESS);
    EXPECT_EQ(again, child);

    // Refusals are the narrow call's, with its records.
    rwchar buf[16];
    struct Refused {
        const char* what;
        rhobjdesc d;
        urint4 index;
        urint2 attr;
        bool no_buf;
        int32_t code;
    } refused[] = {
        {"no buffer", point, 0, 6, true, RVI_ERR_DATA_BUFFER},
        {"name of a scalar field", point, 1, 6, false, RVI_ERR_ATTRIBUTE},
        {"schema of a scalar field", point, 2, 7, false, RVI_ERR_ATTRIBUTE},
        {"index past the fields", point, 4, 6, false, RVI_ERR_DESCRIBE_INDEX},
        {"attribute 8", point, 0, 8, false, RVI_ERR_ATTRIBUTE},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(rvi_get_obj_desc_attrW(r.d, r.index, r.attr, r.no_buf ? nullptr : buf, sizeof buf, &len),
                  RVSQL_ERROR);
        EXPECT_EQ(obj_recs(r.d), std::make_pair(r.code, 1));
    }
    // A class's schema is asked of the server, which has no catalog for it here: its failure
    // stays in the descriptor.
    EXPECT_EQ(rvi_get_obj_desc_attrW(person, 0, 7, buf, sizeof buf, &len), RVSQL_ERROR);
    EXPECT_NE(obj_recs(person).first, 0);

    for (rhandle bad : {static_cast<rhandle>(nullptr), static_cast<rhandle>(con_), static_cast<rhandle>(s_)})
        EXPECT_EQ(rvi_get_obj_desc_attrW(bad, 0, 6, buf, sizeof buf, &len), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_obj_desc(list), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_get_obj_desc_attrW(list, 0, 6, buf, sizeof buf, &len), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_free_obj_desc(person), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_obj_desc(point), RVSQL_SUCCESS);
}

TEST_F(WidePeer, LoginWithANullPasswordAnswersAsTheNarrowLogin)
{
    const std::string svr = server();
    const std::u16string wsvr(svr.begin(), svr.end());
    rhcon a = nullptr, b = nullptr;
    ASSERT_EQ(rvi_alloc_con(env_, &a), RVSQL_SUCCESS);
    ASSERT_EQ(rvi_alloc_con(env_, &b), RVSQL_SUCCESS);
    const srint2 narrow = rvi_login(a, svr.c_str(), "SYSDBA", nullptr);
    EXPECT_EQ(rvi_loginW(b, w(wsvr), w(u"SYSDBA"), nullptr), narrow);
    auto first = [](rhcon c) {
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&static_cast<rvi_con*>(c)->diag, 1);
        return r == nullptr ? 0 : r->code;
    };
    EXPECT_EQ(first(b), first(a));
    // And with every text given, a real login.
    EXPECT_EQ(rvi_loginW(b, w(wsvr), w(u"SYSDBA"), w(u"pass word 9")), RVSQL_SUCCESS) << first(b);
    EXPECT_EQ(rvi_logout(b), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_con(a), RVSQL_SUCCESS);
    EXPECT_EQ(rvi_free_con(b), RVSQL_SUCCESS);
}

} // namespace

} // namespace rvi_t_wide_peer_test
