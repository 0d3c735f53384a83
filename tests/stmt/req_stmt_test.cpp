// Statement requests byte by byte: the prepare request and its text conversion, the execute
// head, parameter descriptions, one cell of every kind, parameter rows with failures, ignored
// rows, values supplied at execution, the row buffer's growth, and a batch cut into parts (the
// cut length lowered through the test seam).  Expected bytes are worked out by hand.

#include "stmt/rvi_req_stmt.h"

#include "rvi/rvi_cmd.h"
#include "rvi/rvi_handle.h"
#include "stmt/exec_opt.h"
#include "stmt/lob_lctr.h"
#include "stmt/rvi_bind.h"
#include "obj_util.h"
#include "stmt_req_util.h"

#include <string.h>

#include <string>
#include <vector>

namespace rvi_t_req_stmt_test { // own names: the test programs are unity builds

namespace {

using namespace stmtreq;

class ReqStmt : public StmtFixture {};

// 64 header bytes: the given ones at their offsets, zeros elsewhere.
Bytes header(std::initializer_list<std::pair<int, Bytes>> fields)
{
    Bytes h(MSG_HEAD_SIZE, 0);
    for (const auto& [off, bytes] : fields)
        for (size_t i = 0; i < bytes.size(); ++i)
            h[off + i] = bytes[i];
    return h;
}

Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ReqStmt, PrepareCarriesEveryHeaderFieldAndTheTerminatedText)
{
    rvi_stmt* s = new_stmt();
    s->max_rows = 100;
    s->query_timeout = 30;
    s->internal_exec = 1;
    s->rs_form = 1;
    s->cursor_type = 0;
    ASSERT_EQ(rvi_req_prepare(s, buf_, "SELECT 1", 1), 0);
    Bytes want = cat(header({{4, hex("05 00")},
                             {6, hex("09 00 00 00")},
                             {20, hex("01 01 00 01")},
                             {27, hex("64 00 00 00 00 00 00 00")},
                             {35, hex("01")},
                             {41, hex("1E 00 00 00 01")}}),
                     peertest::text_bytes(std::string("SELECT 1", 9)));
    EXPECT_EQ(gathered(buf_), want) << hexs(gathered(buf_));

    // Without execution, autocommit does not ask for a commit; a scrollable cursor and no
    // row limit clear their bytes.
    s->cursor_type = 1;
    s->max_rows = INT64_MAX;
    ASSERT_EQ(rvi_req_prepare(s, buf_, "X", 0), 0);
    Bytes h = gathered(buf_);
    EXPECT_EQ(Bytes(h.begin() + 20, h.begin() + 24), hex("00 00 00 00"));
    EXPECT_EQ(peertest::g64(h, 27), 0);
    EXPECT_EQ(body_of(buf_), hex("58 00"));
}

size_t g_last_area = 0;
int g_areas = 0;
void observe_area(size_t n)
{
    g_last_area = n;
    ++g_areas;
}

TEST_F(ReqStmt, TextNeedingConversionUsesTheStackUpTo512BytesAndFourTimesTheLengthAbove)
{
    rvi_stmt* s = new_stmt();
    s->code_page = PG_GBK; // application text in GBK toward a UTF-8 server: converted
    rvi::req_stmt_detail::set_work_area_observer(observe_area);
    g_areas = 0;
    const std::string t512(512, 'a'), t513(513, 'b');
    ASSERT_EQ(rvi_req_prepare(s, buf_, t512.c_str(), 0), 0);
    EXPECT_EQ(g_areas, 0);
    EXPECT_EQ(body_of(buf_), cat(peertest::text_bytes(t512), hex("00")));
    ASSERT_EQ(rvi_req_prepare(s, buf_, t513.c_str(), 0), 0);
    EXPECT_EQ(g_areas, 1);
    EXPECT_EQ(g_last_area, 2053u);
    EXPECT_EQ(body_of(buf_), cat(peertest::text_bytes(t513), hex("00")));
    // A GBK character converts to three UTF-8 bytes.
    ASSERT_EQ(rvi_req_prepare(s, buf_, "\xC4\xE3", 0), 0);
    EXPECT_EQ(body_of(buf_), hex("E4 BD A0 00"));
    rvi::req_stmt_detail::set_work_area_observer(nullptr);
}

TEST_F(ReqStmt, TextThatDoesNotConvertIsRefusedWithTheCodeOfItsDirection)
{
    rvi_stmt* s = new_stmt();
    con_->cnvt.svr_code = PG_GBK;
    s->code_page = PG_UTF8; // UTF-8 toward a GBK server: a cut character fails
    EXPECT_EQ(rvi_req_prepare(s, buf_, "ab\xE4\xBD", 0), -1);
    ASSERT_EQ(s->diag.count, 1);
    EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->code, RVI_ERR_UTF_INCOMPLETE);
    // The cursor-name builder reports the code to its caller instead.
    EXPECT_EQ(rvi_req_set_cur_name(buf_, s, "c\xE4", -1, 1), RVI_ERR_UTF_INCOMPLETE);
    EXPECT_EQ(s->diag.count, 1);
    con_->cnvt.svr_code = PG_UTF8;
    s->code_page = PG_GBK; // GBK toward UTF-8: a cut lead byte fails with the other code
    EXPECT_EQ(rvi_req_set_cur_name(buf_, s, "c\xC4", -1, 1), RVI_ERR_STRING_INCOMPLETE);
}

TEST_F(ReqStmt, HeaderOnlyRequestsAndTheCursorName)
{
    rvi_stmt* s = new_stmt();
    s->fetch_rows = 100;
    rvi_req_fetch(s, 5, 20, buf_);
    EXPECT_EQ(gathered(buf_), header({{4, hex("07 00")},
                                      {20, hex("05 00 00 00 00 00 00 00 14 00 00 00 00 00 00 00")},
                                      {38, hex("64 00 00 00")}}));
    rvi_req_more_result(buf_, s, 1);
    EXPECT_EQ(gathered(buf_), header({{4, hex("2C 00")}, {20, hex("01 00")}}));
    rvi_req_sessiso(buf_, 3);
    EXPECT_EQ(gathered(buf_), header({{4, hex("34 00")}, {20, hex("03 00 00 00")}}));
    EXPECT_EQ(buf_->stmt, nullptr);
    rvi_req_clear_blob(buf_, s);
    EXPECT_EQ(gathered(buf_), header({{4, hex("39 00")}}));
    EXPECT_EQ(buf_->stmt, s);
    const uint32_t ids[2] = {0x1234, 7};
    rvi_req_table_ts(buf_, s, 2, ids);
    EXPECT_EQ(gathered(buf_), cat(header({{4, hex("47 00")}, {6, hex("08 00 00 00")}, {20, hex("02 00")}}),
                                  hex("34 12 00 00 07 00 00 00")));
    rvi_req_fe_get_feck(buf_, 9);
    EXPECT_EQ(gathered(buf_), cat(header({{4, hex("50 00")}, {6, hex("04 00 00 00")}}), hex("09 00 00 00")));
    // The name, its terminator, then the flag.
    ASSERT_EQ(rvi_req_set_cur_name(buf_, s, "CUR1xyz", 4, 1), 0);
    EXPECT_EQ(gathered(buf_),
              cat(header({{4, hex("1B 00")}, {6, hex("09 00 00 00")}}), hex("43 55 52 31 00 01 00 00 00")));
}

TEST_F(ReqStmt, ExecuteHeadChoosesTheCommandByServerVersion)
{
    rvi_stmt* s = new_stmt();
    struct Case {
        int32_t version;
        uint8_t cmd;
    } cases[] = {{0x07010280, 6}, {0x07010281, 13}, {0, 6}};
    for (const Case& c : cases) {
        con_->svr->key.svr_version = c.version;
        rvi_set_req_exec_head(buf_, s);
        EXPECT_EQ(gathered(buf_)[4], c.cmd) << std::hex << c.version;
    }
    // A statement without parameters: the head alone, counts 0, completed by the final step.
    con_->svr->key.svr_version = kNewServer;
    s->exec_opt_byte = 1;
    s->exec_opt_word = 0x11223344;
    s->max_rows = 9;
    s->query_timeout = 2;
    ASSERT_EQ(rvi_req_exec(s, buf_, 0), 0);
    ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
    EXPECT_EQ(gathered(buf_), header({{4, hex("0D 00")},
                                      {20, hex("01 00 00 01")},
                                      {40, hex("09")},
                                      {49, hex("01")},
                                      {52, hex("02 00 00 00 44 33 22 11")}}));
}

// CMD_EXEC_OPT: the execute head with the literal count and one row, then the rewritten text,
// the descriptions and the value cells of the optimiser record.
TEST_F(ReqStmt, ExecOptCarriesTextDescriptionsAndValues)
{
    rvi_stmt* s = new_stmt();
    s->max_rows = 9;
    ASSERT_EQ(rvi_init_exec_direct_opt(s), 0);
    ASSERT_EQ(rvi_get_exec_opt(s->opt, "SELECT * FROM t WHERE a = 5 AND b = 'x'"), 0);
    ASSERT_EQ(rvi_req_exec_opt(s, buf_, s->opt), 0);
    const std::string text = "SELECT * FROM t WHERE a = ? AND b = ?";
    Bytes body = cat(peertest::text_bytes(text), hex("00"));
    body = cat(body, hex("00 07 00 00 00 04 00 00 00 00 00 00 00 00 02 00 00 00 FC 1F 00 00 00 00 00 00"));
    body = cat(body, hex("04 00 05 00 00 00 01 00 78"));
    ASSERT_EQ(body.size(), 73u);
    EXPECT_EQ(gathered(buf_), cat(header({{4, hex("5B 00")},
                                          {6, hex("49 00 00 00")},
                                          {20, hex("01 02 00 01 01 00 00 00 00 00 00 00")},
                                          {40, hex("09")}}),
                                  body));
    // Text that does not convert for the server (a character cut at the end) is refused with
    // its code, recorded.
    con_->cnvt.svr_code = PG_GBK;
    s->code_page = PG_UTF8;
    rvi_reset_exec_direct_opt(s);
    ASSERT_EQ(rvi_get_exec_opt(s->opt, "SELECT a\xE4\xB8"), 0);
    EXPECT_EQ(rvi_req_exec_opt(s, buf_, s->opt), -1);
    ASSERT_EQ(s->diag.count, 1);
    EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->code, RVI_ERR_UTF_INCOMPLETE);
}

// One parameter, one row: the cell a value makes, after the 13-byte description.
struct CellCase {
    const char* why;
    int16_t sql;
    uint64_t size;
    int32_t ctype;
    std::string value; // bytes of the bound value
    int64_t ind;
    int32_t code_page;
    const char* cell; // hex of the row
};

TEST_F(ReqStmt, OneCellOfEachKind)
{
    const CellCase cases[] = {
        {"NULL indicator", 7, 4, RVSQL_C_SLONG, peertest::le32(5), -1, 0, "FE FF"},
        {"32-bit integer", 7, 4, RVSQL_C_SLONG, peertest::le32(0x01020304), 0, 0, "04 00 04 03 02 01"},
        {"text with its length", 2, 10, RVSQL_C_CHAR, "abcdef", 3, 0, "03 00 61 62 63"},
        {"terminated text", 2, 10, RVSQL_C_CHAR, std::string("xy\0z", 4), RVSQL_NTS, 0, "02 00 78 79"},
        {"empty text toward a fixed type reads as NULL", 7, 4, RVSQL_C_CHAR, "", 0, 0, "FE FF"},
        {"UTF-16 text of 5 bytes sends its first 4", 2, 10, RVSQL_C_CHAR, std::string("A\0B\0C", 5), 5,
         PG_UTF16, "02 00 41 42"},
        {"default C type follows the server type", 7, 4, RVSQL_C_DEFAULT, peertest::le32(-2), 0, 0,
         "04 00 FE FF FF FF"},
    };
    for (const CellCase& c : cases) {
        rvi_stmt* s = new_stmt();
        declare(s, 1, c.sql, c.size);
        std::string v = c.value;
        int64_t ind = c.ind;
        bind(s, 1, c.ctype, v.data(), static_cast<int64_t>(v.size()), &ind, c.code_page);
        ASSERT_EQ(rvi_req_exec(s, buf_, 0), 0) << c.why;
        ASSERT_EQ(rvi_req_exec_final(s, buf_), 0) << c.why;
        Bytes body = body_of(buf_);
        ASSERT_GE(body.size(), 13u) << c.why;
        EXPECT_EQ(Bytes(body.begin() + 13, body.end()), hex(c.cell)) << c.why << hexs(body);
        EXPECT_EQ(peertest::g64(gathered(buf_), 24), 1) << c.why;
    }
}

TEST_F(ReqStmt, StatementHandleCellCarriesItsPrimaryId)
{
    rvi_stmt* s = new_stmt();
    rvi_stmt* cur = new_stmt(0x0A0B0C0D);
    declare(s, 1, RVSQL_RESULT_SET, 0, 0, 0);
    int64_t ind = 8;
    bind(s, 1, RVSQL_C_HANDLE, &cur, 8, &ind);
    ASSERT_EQ(rvi_req_exec(s, buf_, 0), 0);
    ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
    // Description: in, type 120 (result set), precision 0, scale 0; then the id.
    EXPECT_EQ(body_of(buf_), hex("00 78 00 00 00 00 00 00 00 00 00 00 00  04 00 0D 0C 0B 0A"));
    // Under read/write separation the id would name the wrong session: refused.
    con_->rw_active = 1;
    EXPECT_EQ(rvi_req_exec(s, buf_, 0), -1);
    con_->rw_active = 0;
    EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->code, RVI_ERR_DATA_BUFFER);
    // The id names a statement of the session that gave it: one a lost session left invalid, or
    // one an earlier session gave, would name another statement or none.
    const struct {
        const char* why;
        uint8_t valid;
        int64_t gen;
        int32_t code;
    } refused[] = {{"left invalid by a lost session", 0, s->id_gen, RVI_ERR_STATEMENT_INVALID},
                   {"an id of an earlier session", 1, s->id_gen - 1, RVI_ERR_SWITCHED}};
    for (const auto& c : refused) {
        rvi_stmt_set_valid(cur, c.valid);
        cur->id_gen = c.gen;
        rvi_diag_clear(&s->diag);
        EXPECT_EQ(rvi_req_exec(s, buf_, 0), -1) << c.why;
        EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->code, c.code) << c.why;
    }
}

TEST_F(ReqStmt, RefusedCellsAndTheirCodes)
{
    struct Case {
        const char* why;
        int16_t sql;
        int32_t ctype;
        bool null_data;
        int64_t ind;
        int32_t code;
    } cases[] = {
        {"fixed type without data and not NULL", 7, RVSQL_C_SLONG, true, 0, RVI_ERR_DATA_BUFFER},
        {"text without data and a length", 2, RVSQL_C_CHAR, true, 4, RVI_ERR_DATA_BUFFER},
        {"default parameter", 7, RVSQL_C_SLONG, false, -5, RVI_ERR_DEFAULT_PARAMETER},
        {"text that is no number", 7, RVSQL_C_CHAR, false, 3, RVI_ERR_CONVERT_STRING},
    };
    for (const Case& c : cases) {
        rvi_stmt* s = new_stmt();
        declare(s, 1, c.sql, 4);
        char v[8] = "abc";
        int64_t ind = c.ind;
        bind(s, 1, c.ctype, c.null_data ? nullptr : v, 8, &ind);
        EXPECT_EQ(rvi_req_exec(s, buf_, 0), -1) << c.why;
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&s->diag, 1);
        ASSERT_NE(r, nullptr) << c.why;
        if (c.code != RVI_ERR_CONVERT_STRING)
            EXPECT_EQ(r->code, c.code) << c.why;
        else
            EXPECT_LT(r->code, 0) << c.why;
        EXPECT_EQ(r->row, 1) << c.why; // the row number + 1
        EXPECT_EQ(r->col, 1) << c.why; // the parameter number
    }
}

// A LOB locator as one server call left it: row owner 0x444/0x55, ROWID node 1, partition 2,
// row 3, position words 0x11, 0x22, 0x333; delivered by the primary of the connection's session
// in force (generation kGen).
constexpr int64_t kGen = 5;

class ReqLobCell : public ReqStmt {
  protected:
    void SetUp() override
    {
        ReqStmt::SetUp();
        if (HasFatalFailure())
            return;
        con_->logged_in = 1;
        con_->login_seq = kGen;
    }
    void TearDown() override
    {
        for (rvi_lob_lctr* l : lobs_)
            rvi_free_lob_locator_low(l);
        con_->logged_in = 0;
        ReqStmt::TearDown();
    }
    rvi_lob_lctr* new_lob(int32_t type, uint8_t kind)
    {
        auto* l = rvi_lob_rec_alloc();
        EXPECT_NE(l, nullptr);
        if (l == nullptr)
            return nullptr;
        rvi_init_lob(con_, l);
        lobs_.push_back(l);
        l->bound_svr = l->svr = MSGBUF_TARGET_PRIMARY;
        l->gen = kGen;
        l->dtype = dtype_info{type, INT32_MAX, 0, nullptr};
        lob_info& li = l->info;
        li.null_flag = 0;
        li.kind = kind;
        li.lob_id = 0x0102030405060708;
        li.group_id = 0x11;
        li.file_id = 0x22;
        li.page_no = 0x333;
        li.tab_id = 0x444;
        li.col_id = 0x55;
        zvrd rd{1, 2, 3};
        zvrd_to_bin(&rd, li.rowid);
        return l;
    }
    // Executes one row with parameter 1 of server type `type` bound to the locator handle
    // `*handle`: the result, and the row's bytes after the description in *row.
    int32_t run(int32_t type, void* handle, Bytes* row)
    {
        rvi_stmt* s = new_stmt();
        ipd_rec* ip = declare(s, 1, 7, 4);
        ip->type_src = RVI_IPD_TYPE_OWN;
        ip->id.dtype = dtype_info{type, INT32_MAX, 0, nullptr};
        handle_ = handle;
        ind_ = 8;
        bind(s, 1, RVSQL_C_LOB_LOCATOR, &handle_, 8, &ind_);
        int32_t rc = rvi_req_exec(s, buf_, 0);
        last_ = s;
        if (rc != 0)
            return rc;
        EXPECT_EQ(rvi_req_exec_final(s, buf_), 0);
        Bytes body = body_of(buf_);
        EXPECT_GE(body.size(), 13u);
        if (body.size() >= 13)
            *row = Bytes(body.begin() + 13, body.end());
        return rc;
    }
    std::vector<rvi_lob_lctr*> lobs_;
    void* handle_ = nullptr;
    int64_t ind_ = 0;
    rvi_stmt* last_ = nullptr;
};

TEST_F(ReqLobCell, LocatorCellsByKindLevelAndServerVersion)
{
    struct Case {
        const char* why;
        uint16_t level;
        int32_t version;
        uint8_t kind;
        bool empty;
        const char* row;
    } cases[] = {
        {"empty locator just below the marker's version", 9, 0x0701058F, 2, true, "00 00"},
        {"empty locator from the marker's version", 9, 0x07010590, 2, true, "FA FF"},
        {"empty locator above it", 9, 0x07010591, 2, true, "FA FF"},
        {"empty locator on the first server taking locators", 9, 0x0701032C, 2, true, "00 00"},
        {"kind 2 at level 9: 12-byte ROWID, 47 bytes", 9, kNewServer, 2, false,
         "FB FF  02 0807060504030201 FFFFFFFF 1100 2200 33030000 44040000 5500"
         " 0001 00000002 000000000003  0000000000000000"},
        {"kind 2 at level 8: old ROWID (node 4 bits, row 48), 43 bytes", 8, kNewServer, 2, false,
         "FB FF  02 0807060504030201 FFFFFFFF 1100 2200 33030000 44040000 5500"
         " 0300000000000210  0000000000000000"},
        {"kind 1 carries its in-row bytes after the descriptor", 9, kNewServer, 1, false,
         "FB FF  01 0807060504030201 03000000 1100 2200 33030000 44040000 5500"
         " 0001 00000002 000000000003  0000000000000000  78797A"},
        {"any other state goes as kind 4 with length -1", 9, kNewServer, 3, false,
         "FB FF  04 0807060504030201 FFFFFFFF 1100 2200 33030000 44040000 5500"
         " 0001 00000002 000000000003  FFFFFFFFFFFFFFFF"},
    };
    con_->rowid_layout = rvi_rowid_layout{0xFFF, 4, 48, 15};
    for (const Case& c : cases) {
        con_->proto_level = c.level;
        con_->svr->key.svr_version = c.version;
        rvi_lob_lctr* l = new_lob(DT_BLOB, c.kind);
        ASSERT_NE(l, nullptr);
        if (c.empty)
            rvi_init_lob_info(&l->info);
        if (c.kind == 1) {
            rvi_lob_note_data(l, 3);
            memcpy(l->info.data, "xyz", 3);
            l->info.data_len = 3;
        }
        Bytes row;
        ASSERT_EQ(run(DT_BLOB, l, &row), 0) << c.why;
        EXPECT_EQ(row, hex(c.row)) << c.why << hexs(row);
        EXPECT_EQ(peertest::g64(gathered(buf_), 24), 1) << c.why;
        // A value behind the descriptor's ids aims the request at the session that gave them.
        if (!c.empty) {
            EXPECT_EQ(buf_->target, MSGBUF_TARGET_PRIMARY) << c.why;
            EXPECT_EQ(buf_->stamp, kGen) << c.why;
            EXPECT_EQ(buf_->pinned, 1) << c.why;
            EXPECT_EQ(buf_->stamp_own, 0) << c.why;
        }
    }
}

// A full in-row value needs more than the room kept free for one cell: behind a 16,342-byte
// cell a fresh 49,152-byte row buffer has 32,810 bytes left, short of the 32,817 the cell
// takes, and grows instead of refusing it.
TEST_F(ReqLobCell, FullInRowLocatorBehindALongCellGrowsTheRowBuffer)
{
    rvi_lob_lctr* l = new_lob(DT_BLOB, 1);
    ASSERT_NE(l, nullptr);
    rvi_lob_note_data(l, RVI_LOB_DATA_MAX);
    memset(l->info.data, 0xAB, RVI_LOB_DATA_MAX);
    l->info.data_len = RVI_LOB_DATA_MAX;
    rvi_stmt* s = new_stmt();
    declare(s, 1, 2, 20000);
    ipd_rec* ip = declare(s, 2, 7, 4);
    ip->type_src = RVI_IPD_TYPE_OWN;
    ip->id.dtype = dtype_info{DT_BLOB, INT32_MAX, 0, nullptr};
    std::string text(16340, 'q');
    int64_t text_len = static_cast<int64_t>(text.size());
    bind(s, 1, RVSQL_C_CHAR, text.data(), text_len, &text_len);
    void* h = l;
    int64_t ind = 8;
    bind(s, 2, RVSQL_C_LOB_LOCATOR, &h, 8, &ind);
    ASSERT_EQ(rvi_req_exec(s, buf_, 0), 0);
    EXPECT_EQ(s->cvt_buf->cap, 98304u);
    ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
    Bytes body = body_of(buf_);
    const size_t first = 2 * 13 + 2 + text.size();
    ASSERT_EQ(body.size(), first + 2 + 47 + RVI_LOB_DATA_MAX);
    EXPECT_EQ(Bytes(body.begin() + first, body.begin() + first + 2 + 13),
              hex("FB FF 01 0807060504030201 00800000"));
    EXPECT_EQ(Bytes(body.begin() + first + 2 + 47, body.end()), Bytes(RVI_LOB_DATA_MAX, 0xAB));
}

TEST_F(ReqLobCell, RefusedLocatorsAndTheirCodes)
{
    rvi_lob_lctr untagged{};
    struct Case {
        const char* why;
        int32_t param_type;
        int32_t version;
        uint16_t level;
        int32_t lob_type; // 0: the handle is `untagged`; -1: a null handle
        int32_t code;
        int64_t gen = kGen; // the session that delivered the locator's value
        int32_t svr = MSGBUF_TARGET_PRIMARY;
    } cases[] = {
        {"a non-LOB parameter", 7, kNewServer, 9, DT_BLOB, RVI_ERR_TYPE_NOT_CONVERTIBLE},
        {"a server without locator parameters", DT_BLOB, 0x0701032B, 9, DT_BLOB,
         RVI_ERR_TYPE_NOT_CONVERTIBLE},
        {"a CLOB locator for a BLOB parameter", DT_BLOB, kNewServer, 9, DT_CLOB, RVI_ERR_DATABASE_TYPE},
        {"a BLOB locator for a CLOB parameter", DT_CLOB, kNewServer, 9, DT_BLOB, RVI_ERR_DATABASE_TYPE},
        {"no locator handle behind the pointer", DT_BLOB, kNewServer, 9, 0, RVI_ERR_DATA_BUFFER},
        {"a null locator handle", DT_BLOB, kNewServer, 9, -1, RVI_ERR_DATA_BUFFER},
        {"a ROWID the old form cannot hold (node 1, no node bits)", DT_BLOB, kNewServer, 8, DT_BLOB,
         RVI_ERR_ROWID_VERSION},
        {"a locator of a session a switch replaced", DT_BLOB, kNewServer, 9, DT_BLOB, RVI_ERR_SWITCHED, kGen - 1},
        {"a locator of a standby the connection no longer has", DT_BLOB, kNewServer, 9, DT_BLOB, RVI_ERR_SWITCHED,
         kGen, MSGBUF_TARGET_STANDBY},
    };
    con_->rowid_layout = rvi_rowid_layout{0xFFFF, 0, 48, 0};
    for (const Case& c : cases) {
        con_->proto_level = c.level;
        con_->svr->key.svr_version = c.version;
        rvi_lob_lctr* lob = c.lob_type > 0 ? new_lob(c.lob_type, 2) : nullptr;
        if (lob != nullptr) {
            lob->gen = c.gen;
            lob->bound_svr = lob->svr = c.svr;
        }
        void* handle = c.lob_type == 0 ? static_cast<void*>(&untagged) : static_cast<void*>(lob);
        Bytes row;
        EXPECT_EQ(run(c.param_type, handle, &row), -1) << c.why;
        rvi_diag_rec* r = rvi_get_diag_nth_rec(&last_->diag, 1);
        ASSERT_NE(r, nullptr) << c.why;
        EXPECT_EQ(r->code, c.code) << c.why;
        EXPECT_EQ(r->row, 1) << c.why;
        EXPECT_EQ(r->col, 1) << c.why;
    }
}

TEST_F(ReqStmt, ValueLongerThanACellIsRefusedNotWrapped)
{
    // 32,768 bytes would read as -32,768 in a 16-bit length: the column takes them, a cell
    // does not.  65,534 bytes (-2, NULL) are more than the fresh row buffer's room: the
    // destination is too small, as for any conversion.
    const struct {
        int64_t n;
        int32_t code;
    } cases[] = {{32768, RVI_ERR_ROW_TOO_LONG}, {65534, RVI_ERR_STRING_TRUNCATED}};
    for (const auto& c : cases) {
        rvi_stmt* s = new_stmt();
        declare(s, 1, 2, 70000);
        std::string v(static_cast<size_t>(c.n), 'q');
        int64_t ind = c.n;
        bind(s, 1, RVSQL_C_CHAR, v.data(), ind, &ind);
        EXPECT_EQ(rvi_req_exec(s, buf_, 0), -1) << c.n;
        ASSERT_NE(rvi_get_diag_nth_rec(&s->diag, 1), nullptr);
        EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->code, c.code) << c.n;
    }
    // 32,767 bytes still make one cell.
    rvi_stmt* t = new_stmt();
    declare(t, 1, 2, 40000);
    std::string v(32767, 'q');
    int64_t ind = 32767;
    bind(t, 1, RVSQL_C_CHAR, v.data(), ind, &ind);
    ASSERT_EQ(rvi_req_exec(t, buf_, 0), 0);
    ASSERT_EQ(rvi_req_exec_final(t, buf_), 0);
    Bytes body = body_of(buf_);
    ASSERT_EQ(body.size(), 13u + 2 + 32767);
    EXPECT_EQ(body[13], 0xFF);
    EXPECT_EQ(body[14], 0x7F);
}

// A value longer than its CHAR, VARCHAR, BINARY or VARBINARY column, and hexadecimal text of
// more than 65,534 digits, are the column's refusal (-70005), whatever room the row buffer has
// beyond a cell.
TEST_F(ReqStmt, ValueLongerThanItsColumnIsStringTruncated)
{
    const struct {
        const char* why;
        int16_t sql;
        uint64_t size;
        int32_t ctype;
        std::string value;
    } cases[] = {
        {"8 letters into VARCHAR(5)", 2, 5, RVSQL_C_CHAR, "abcdefgh"},
        {"5 letters into CHAR(4)", 1, 4, RVSQL_C_CHAR, "abcde"},
        {"4 bytes into BINARY(3)", 17, 3, RVSQL_C_BINARY, std::string("\x01\x02\x03\x04", 4)},
        {"11 bytes of hex digits into VARBINARY(10)", 18, 10, RVSQL_C_CHAR, std::string(22, 'a')},
        {"65,535 hex digits into VARBINARY(8000)", 18, 8000, RVSQL_C_CHAR, std::string(65535, '0')},
    };
    for (const auto& c : cases) {
        rvi_stmt* s = new_stmt();
        declare(s, 1, c.sql, c.size);
        std::string v = c.value;
        int64_t ind = static_cast<int64_t>(v.size());
        bind(s, 1, c.ctype, v.data(), ind, &ind);
        EXPECT_EQ(rvi_req_exec(s, buf_, 0), -1) << c.why;
        ASSERT_NE(rvi_get_diag_nth_rec(&s->diag, 1), nullptr) << c.why;
        EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->code, RVI_ERR_STRING_TRUNCATED) << c.why;
    }
    // Within its column the hexadecimal text is a cell of the decoded bytes.
    rvi_stmt* t = new_stmt();
    declare(t, 1, 18, 10);
    std::string v = "0x0a1";
    int64_t ind = static_cast<int64_t>(v.size());
    bind(t, 1, RVSQL_C_CHAR, v.data(), ind, &ind);
    ASSERT_EQ(rvi_req_exec(t, buf_, 0), 0);
    ASSERT_EQ(rvi_req_exec_final(t, buf_), 0);
    Bytes body = body_of(buf_);
    EXPECT_EQ(Bytes(body.begin() + 13, body.end()), hex("02 00 00 A1")) << hexs(body);
}

// A value above 16,384 bytes bound to a LOB parameter goes the LOB way: the LOB binder first
// opens the execution on the server, which this statement's connection (never logged in)
// cannot reach, so the row fails with that exchange's code and is never sent as an ordinary
// cell.  At 16,384 bytes it is still a cell.  (The road itself: dae_peer_test.)
TEST_F(ReqStmt, LongValueForALobParameterGoesToTheServerFirst)
{
    struct Case {
        int16_t sql;
        int32_t ctype;
        int64_t len;
        int32_t code; // 0: one cell of len bytes
        const char* why;
    } cases[] = {
        {RVSQL_BLOB, RVSQL_C_BINARY, 16384, 0, "BLOB at the limit: a cell"},
        {RVSQL_BLOB, RVSQL_C_BINARY, 16385, RVI_ERR_CONNECTION_NOT_OPENED, "BLOB one byte above"},
        {RVSQL_TEXT, RVSQL_C_CHAR, 16384, 0, "TEXT at the limit: a cell"},
        {RVSQL_TEXT, RVSQL_C_CHAR, 20000, RVI_ERR_CONNECTION_NOT_OPENED, "TEXT above"},
        {RVSQL_VARCHAR, RVSQL_C_CHAR, 20000, 0, "no LOB: a cell of any length it fits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        rvi_stmt* s = new_stmt();
        declare(s, 1, c.sql, 100000);
        std::string v(static_cast<size_t>(c.len), 'L');
        int64_t ind = c.len;
        bind(s, 1, c.ctype, v.data(), ind, &ind);
        if (c.code != 0) {
            EXPECT_EQ(rvi_req_exec(s, buf_, 0), -1);
            rvi_diag_rec* r = rvi_get_diag_nth_rec(&s->diag, 1);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(s->diag.count, 1);
            EXPECT_EQ(r->code, c.code);
            EXPECT_EQ(s->svr_lob_made, 0) << "nothing reached the server";
            EXPECT_EQ(buf_->total, 64u + 13u) << "the description, no cell";
            continue;
        }
        ASSERT_EQ(rvi_req_exec(s, buf_, 0), 0);
        ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
        Bytes body = body_of(buf_);
        ASSERT_EQ(body.size(), 13u + 2 + static_cast<size_t>(c.len));
        EXPECT_EQ(body[13] | body[14] << 8, c.len) << "the cell's length";
    }
}

TEST_F(ReqStmt, OutputParameterBetweenTwoInputsHasNoCell)
{
    rvi_stmt* s = new_stmt();
    int32_t a = 1, b = 2, c = 3;
    int64_t ia = 0, ib = 0, ic = 0;
    declare(s, 1, 7, 4);
    declare(s, 2, 7, 4, 0, 1);
    declare(s, 3, 7, 4);
    bind(s, 1, RVSQL_C_SLONG, &a, 4, &ia);
    bind(s, 2, RVSQL_C_SLONG, &b, 4, &ib);
    bind(s, 3, RVSQL_C_SLONG, &c, 4, &ic);
    ASSERT_EQ(rvi_req_exec(s, buf_, 0), 0);
    ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
    EXPECT_EQ(body_of(buf_), hex("00 07000000 04000000 00000000"
                                 "01 07000000 04000000 00000000"
                                 "00 07000000 04000000 00000000"
                                 "0400 01000000 0400 03000000"));
    EXPECT_EQ(gathered(buf_)[21], 3); // every parameter is counted in the head
}

// Three rows of one INTEGER parameter, the second refused (a default-parameter indicator),
// with the status array and counter an execution starts from (every row unused, none
// processed).  The builder writes the status of a row it refuses or ignores; a row it builds
// reads 0 only once the answer to its message says the server took it.
struct ThreeRows {
    int32_t vals[3] = {1, 2, 3};
    int64_t ind[3] = {0, -5, 0};
    uint16_t status[3] = {9, 9, 9};
    uint64_t processed = 99;
    void bind_to(rvi_stmt* s)
    {
        declare(s, 1, 7, 4);
        bind(s, 1, RVSQL_C_SLONG, vals, 4, ind);
        s->apd.array_size = 3;
        s->ipd.array_status = status;
        s->ipd.rows_processed = &processed;
        rvi_param_rows_start(s);
    }
};

TEST_F(ReqStmt, FailedRowIsSkippedWithContinueAfterError)
{
    rvi_stmt* s = new_stmt();
    ThreeRows r;
    r.bind_to(s);
    s->exec_opt_byte = 1;
    ASSERT_EQ(rvi_req_exec(s, buf_, 0), 1);
    ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
    Bytes all = gathered(buf_);
    EXPECT_EQ(peertest::g64(all, 24), 2);
    EXPECT_EQ(all[49], 1);
    EXPECT_EQ(body_of(buf_), hex("00 07000000 04000000 00000000 0400 01000000 0400 03000000"));
    EXPECT_EQ(r.status[0], 7) << "sent, not yet answered";
    EXPECT_EQ(r.status[1], 5);
    EXPECT_EQ(r.status[2], 7);
    EXPECT_EQ(r.processed, 1u) << "the refused row";
    rvi_diag_rec* rec = rvi_get_diag_nth_rec(&s->diag, 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->code, RVI_ERR_DEFAULT_PARAMETER);
    EXPECT_EQ(rec->row, 2) << "the second row";
    EXPECT_EQ(rec->col, 1) << "its one parameter";
    ASSERT_NE(s->batch_info.rows, nullptr);
    EXPECT_EQ(s->batch_info.rows[0], 0u);
    EXPECT_EQ(s->batch_info.rows[1], 2u);
    // The answer took the message: its rows read 0, the refused one stays 5.
    rvi_param_rows_sent(s, 0);
    EXPECT_EQ(r.status[0], 0);
    EXPECT_EQ(r.status[1], 5);
    EXPECT_EQ(r.status[2], 0);
    EXPECT_EQ(r.processed, 3u);
}

TEST_F(ReqStmt, FailedRowEndsTheRequestWithoutContinueAfterError)
{
    rvi_stmt* s = new_stmt();
    ThreeRows r;
    r.bind_to(s);
    EXPECT_EQ(rvi_req_exec(s, buf_, 0), -1);
    EXPECT_EQ(r.status[0], 7) << "built, but the request is not sent";
    EXPECT_EQ(r.status[1], 5);
    EXPECT_EQ(r.status[2], 7) << "never reached";
    EXPECT_EQ(r.processed, 1u);
    EXPECT_EQ(peertest::g64(gathered(buf_), 24), 1);
}

TEST_F(ReqStmt, IgnoredRowsGetStatusSevenAndAllIgnoredSendsNothing)
{
    rvi_stmt* s = new_stmt();
    ThreeRows r;
    r.ind[1] = 0;
    r.bind_to(s);
    uint16_t ops[3] = {1, 0, 1};
    s->apd.array_status = ops;
    ASSERT_EQ(rvi_req_exec(s, buf_, 0), 0);
    ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
    EXPECT_EQ(body_of(buf_), hex("00 07000000 04000000 00000000 0400 02000000"));
    rvi_param_rows_sent(s, 0);
    EXPECT_EQ(r.status[0], 7);
    EXPECT_EQ(r.status[1], 0);
    EXPECT_EQ(r.status[2], 7);
    EXPECT_EQ(r.processed, 1u);
    ops[1] = 1;
    ASSERT_EQ(rvi_req_exec(s, buf_, 0), 0);
    EXPECT_EQ(rvi_req_exec_final(s, buf_), 1);
}

TEST_F(ReqStmt, TwoLongCellsGrowTheRowBufferOnce)
{
    rvi_stmt* s = new_stmt();
    std::string a(20000, 'a'), b(20000, 'b');
    int64_t la = 20000, lb = 20000;
    declare(s, 1, 2, 20000);
    declare(s, 2, 2, 20000);
    bind(s, 1, RVSQL_C_CHAR, a.data(), la, &la);
    bind(s, 2, RVSQL_C_CHAR, b.data(), lb, &lb);
    ASSERT_EQ(rvi_req_exec(s, buf_, 0), 0);
    ASSERT_NE(s->cvt_buf, nullptr);
    EXPECT_EQ(s->cvt_buf->cap, 98304u);
    ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
    Bytes body = body_of(buf_);
    ASSERT_EQ(body.size(), 26u + 2 * (2 + 20000));
    EXPECT_EQ(Bytes(body.begin() + 26, body.begin() + 29), hex("20 4E 61"));
    EXPECT_EQ(Bytes(body.begin() + 26 + 20002, body.begin() + 26 + 20005), hex("20 4E 62"));
}

TEST_F(ReqStmt, ValueAtExecutionStopsTheRequestAndResumesAfterIt)
{
    rvi_stmt* s = new_stmt();
    int32_t v2 = 0x44;
    int64_t i1 = RVSQL_DATA_AT_EXEC, i2 = 0;
    int32_t v1 = 0;
    declare(s, 1, 7, 4);
    declare(s, 2, 7, 4);
    bind(s, 1, RVSQL_C_SLONG, &v1, 4, &i1);
    bind(s, 2, RVSQL_C_SLONG, &v2, 4, &i2);
    ASSERT_EQ(rvi_req_exec(s, buf_, 0), RVSQL_NEED_DATA);
    ASSERT_NE(s->dyn, nullptr);
    EXPECT_EQ(s->dyn->row, 0);
    EXPECT_EQ(s->dyn->param_no, 1);
    EXPECT_EQ(s->dyn->msg, buf_);
    EXPECT_EQ(peertest::g64(gathered(buf_), 24), 0);
    ASSERT_EQ(rvi_req_exec(s, buf_, 0), 0);
    ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
    Bytes body = body_of(buf_);
    EXPECT_EQ(Bytes(body.begin() + 26, body.end()), hex("0400 44000000"));
    EXPECT_EQ(peertest::g64(gathered(buf_), 24), 1);
    s->dyn->msg = nullptr; // the buffer is the fixture's, not the statement's
}

TEST_F(ReqStmt, DescriptionsByTypeSourceAndProtocolLevel)
{
    struct Case {
        const char* why;
        uint16_t level;
        int16_t sql;
        uint64_t size;
        int16_t prec_scale;
        uint8_t type_src;
        bool bound;
        const char* desc;
    } cases[] = {
        {"bound DEC", 9, 9, 10, 2, RVI_IPD_TYPE_DERIVED, true, "00 09000000 0A000000 02000000"},
        {"unbound, no own type: VARCHAR 8188", 9, 7, 4, 0, RVI_IPD_TYPE_DERIVED, false,
         "00 02000000 FC1F0000 00000000"},
        {"unbound with its own type", 9, 7, 4, 0, RVI_IPD_TYPE_OWN_UNBOUND, false,
         "00 11000000 05000000 00000000"},
        {"own type whatever is bound", 9, 7, 4, 0, RVI_IPD_TYPE_OWN, true, "00 11000000 05000000 00000000"},
        {"ROWID below level 9 goes as BIGINT", 8, 28, 12, 0, RVI_IPD_TYPE_DERIVED, true,
         "00 08000000 08000000 00000000"},
        {"ROWID from level 9", 9, 28, 12, 0, RVI_IPD_TYPE_DERIVED, true, "00 1C000000 0C000000 00000000"},
        {"TIMESTAMP(7) is the wide form", 9, 16, 0, 7, RVI_IPD_TYPE_DERIVED, true,
         "00 1A000000 09000000 07000000"},
        {"INTERVAL DAY TO SECOND(3)", 9, 109, 0, 3, RVI_IPD_TYPE_DERIVED, true,
         "00 15000000 18000000 23060000"},
    };
    for (const Case& c : cases) {
        rvi_stmt* s = new_stmt();
        con_->proto_level = c.level;
        ipd_rec* ip = declare(s, 1, c.sql, c.size, c.prec_scale);
        ip->type.precision = c.sql == 9 ? static_cast<int16_t>(c.size) : c.prec_scale;
        ip->type.dt_precision = 2;
        ip->type_src = c.type_src;
        ip->id.dtype = dtype_info{17, 5, 0, nullptr};
        int64_t v = 0, ind = 0;
        if (c.bound)
            bind(s, 1, RVSQL_C_SBIGINT, &v, 8, &ind);
        else
            apd_of(s, 1);
        ASSERT_EQ(rvi_req_pre_exec(buf_, s), RVI_WARN_SUCCESS) << c.why;
        EXPECT_EQ(body_of(buf_), hex(c.desc)) << c.why << hexs(body_of(buf_));
    }
    con_->proto_level = 9;
}

TEST_F(ReqStmt, ObjectAndEncryptedParametersAreRefusedBeforeSending)
{
    rvi_stmt* s = new_stmt();
    declare(s, 1, 24, 0); // a class
    int64_t v = 0, ind = 0;
    bind(s, 1, RVSQL_C_SBIGINT, &v, 8, &ind);
    EXPECT_EQ(rvi_req_exec(s, buf_, 0), -1);
    EXPECT_EQ(rvi_get_diag_nth_rec(&s->diag, 1)->code, RVI_ERR_OBJECT_DESC_UNASSIGNED);
}

// An object parameter: the type words with the length word holding the byte count of the
// request-form descriptor that follows (record R of one INTEGER: 16 + 1 + 12 = 29 bytes).  An
// output parameter keeps its own copy of the descriptor's tree.
TEST_F(ReqStmt, ObjectParameterCarriesItsTypeDescriptor)
{
    objtest::FakeDesc d(objtest::rec("R", {objtest::scalar(7, 4)}));
    const char* const tree = "79000000 0100 52 00000000 00000000 0100 07000000 04000000 00000000";
    for (int16_t dir : {0, 2}) {
        SCOPED_TRACE(dir);
        rvi_stmt* s = new_stmt();
        declare(s, 1, 25, 0, 0, dir);
        void* h = nullptr;
        int64_t ind = 8;
        bind(s, 1, 32, &h, 8, &ind);
        apd_of(s, 1)->obj_desc = &d.d;
        ASSERT_EQ(rvi_req_pre_exec(buf_, s), RVI_WARN_SUCCESS);
        const std::string head = dir == 0 ? "00" : "02";
        EXPECT_EQ(body_of(buf_), hex(head + " 79000000 1D000000 00000000 " + tree)) << hexs(body_of(buf_));
        ipd_rec* ip = ipd_of(s, 1);
        if (dir != 0) {
            EXPECT_EQ(ip->id.dtype.type, 121);
            EXPECT_NE(ip->id.dtype.cls, nullptr);
            EXPECT_NE(ip->id.dtype.cls, d.d.type->dt.cls); // a copy, freed with the record
        }
        msgbuf_reset(buf_);
    }
}

// ---- a batch cut into parts ----

std::vector<Bytes> g_parts;
int32_t capture_part(rvi_stmt*, msgbuf* b)
{
    g_parts.push_back(gathered(b));
    b->target = 1; // what the exchange would have chosen
    b->stamp = 42;
    return 0;
}

TEST_F(ReqStmt, BatchPastTheCutGoesInPartsEachWithHeadAndDescriptions)
{
    rvi_stmt* s = new_stmt();
    int32_t vals[3] = {1, 2, 3};
    int64_t ind[3] = {0, 0, 0};
    declare(s, 1, 7, 4);
    bind(s, 1, RVSQL_C_SLONG, vals, 4, ind);
    s->apd.array_size = 3;
    g_parts.clear();
    // Head and description take 77 bytes, each row 6: every row passes 80.
    rvi::req_stmt_detail::set_cut_len(80);
    rvi::req_stmt_detail::set_part_sender(capture_part);
    int32_t rc = rvi_req_exec(s, buf_, 0);
    rvi::req_stmt_detail::set_cut_len(0);
    rvi::req_stmt_detail::set_part_sender(nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(rvi_req_exec_final(s, buf_), 0);
    ASSERT_EQ(g_parts.size(), 2u);
    const Bytes desc = hex("00 07000000 04000000 00000000");
    for (int i = 0; i < 2; ++i) {
        const Bytes& p = g_parts[i];
        ASSERT_EQ(p.size(), 83u);
        EXPECT_EQ(peertest::g64(p, 24), 1);
        EXPECT_EQ(peertest::g32(p, 6), 19u);
        EXPECT_EQ(Bytes(p.begin() + 64, p.begin() + 77), desc);
        EXPECT_EQ(Bytes(p.begin() + 77, p.end()),
                  cat(hex("0400"), Bytes{static_cast<uint8_t>(i + 1), 0, 0, 0}));
    }
    // The last part keeps the server and session of the first.
    EXPECT_EQ(buf_->target, 1);
    EXPECT_EQ(buf_->stamp, 42);
    EXPECT_EQ(body_of(buf_), cat(desc, hex("0400 03000000")));
    EXPECT_EQ(peertest::g64(gathered(buf_), 24), 1);
}

} // namespace

}  // namespace rvi_t_req_stmt_test
