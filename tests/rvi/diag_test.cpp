// Diagnostic areas: record layout, built-in texts per language and code page, the field
// readers, clearing, copying and the function-code map.

#include "mem/ri_alloc.h"
#include "os/mutex.h"
#include "rvi.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_diag_text.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <string.h>

#include <string>

namespace rvi_t_diag_test { // own names: the test programs are unity builds

namespace {

// An area of a handle kind, released at the end of the test.
struct Area {
    // The wrapper gives its own address to the init call and frees the area's heap parts in its
    // destructor. Pass it by reference: a copy would share those parts and release them twice.
    explicit Area(int16_t kind) { rvi_init_diag(&a, kind, this); }
    ~Area()
    {
        rvi_diag_clear(&a);
        rvi_deinit_diag(&a);
    }
    // Row 3 and column 4 are fixed, and later tests expect exactly these values. Without a text
    // the record gets the built-in one for its code, in English and UTF-8 by default.
    void add(int32_t code, const char* text = nullptr, int32_t lang = 1, int32_t cp = PG_UTF8)
    {
        rvi_diag_add_rec(&a, code, 3, 4, text, lang, cp);
    }
    rvi_diag a;
};

std::string rec_text(rvi_diag* a, int n)
{
    rvi_diag_rec* r = rvi_get_diag_nth_rec(a, n);
    return r == nullptr ? "<none>" : std::string(r->text);
}

TEST(DiagRecords, FifthRecordLandsInTheSecondNode)
{
    Area x(RVSQL_HANDLE_STMT);
    EXPECT_EQ(x.a.capacity, 1);
    // Seven records fill the embedded one and two nodes of three: 1 + 3 + 3.
    for (int i = 1; i <= 7; ++i)
        x.add(-70000 - i);
    EXPECT_EQ(x.a.count, 7);
    EXPECT_EQ(x.a.capacity, 7); // 1, then 4, then 7
    ASSERT_NE(x.a.more, nullptr);
    ASSERT_NE(x.a.more->next, nullptr);
    EXPECT_EQ(x.a.more->next->next, nullptr);
    // From record 2 on, the node is (n - 2) / 3 and the slot (n - 2) % 3. Record 4 gives node 0,
    // slot 2; record 5 gives node 1, slot 0.
    EXPECT_EQ(rvi_get_diag_nth_rec(&x.a, 1), &x.a.rec1);
    EXPECT_EQ(rvi_get_diag_nth_rec(&x.a, 2), &x.a.more->recs[0]);
    EXPECT_EQ(rvi_get_diag_nth_rec(&x.a, 4), &x.a.more->recs[2]);
    EXPECT_EQ(rvi_get_diag_nth_rec(&x.a, 5), &x.a.more->next->recs[0]);
    EXPECT_EQ(rvi_get_diag_nth_rec(&x.a, 8), nullptr);
    EXPECT_EQ(rvi_get_diag_nth_rec(&x.a, 0), nullptr);
    EXPECT_EQ(x.a.more->next->recs[0].code, -70005);
    EXPECT_EQ(rec_text(&x.a, 5), "String truncated");

    int32_t code = 0;
    // A number past the last record is the normal end of a reading loop and answers no data, while
    // 0 is an error. Text and length pointers may be null when only the code is wanted.
    EXPECT_EQ(rvi_diag_get_rec(&x.a, 8, &code, nullptr, 0, nullptr), RVSQL_NO_DATA); // record 8 of 7
    EXPECT_EQ(rvi_diag_get_rec(&x.a, 0, &code, nullptr, 0, nullptr), RVSQL_ERROR);
    EXPECT_EQ(rvi_diag_get_rec(&x.a, 7, &code, nullptr, 0, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(code, -70007);
}

TEST(DiagRecords, RowAndColumnAreKeptInTheirWidths)
{
    Area x(RVSQL_HANDLE_STMT);
    // Row 65,537 of a parameter set is row 65,537, not row 1: the row is kept in the 32 bits
    // it is passed in.
    rvi_diag_add_rec(&x.a, -70012, 65537, 0x100000005LL, nullptr, 1, PG_UTF8);
    rvi_diag_rec* r = rvi_get_diag_nth_rec(&x.a, 1);
    EXPECT_EQ(r->row, 65537);
    EXPECT_EQ(r->col, 0x100000005LL);
    int32_t v = 0;
    // The field is written as 32 bits although the record keeps 64, so the caller's int32_t is
    // enough: 0x100000005 loses its upper half and leaves 5.
    EXPECT_EQ(rvi_diag_get_field(&x.a, 1, RVSQL_DIAG_COLUMN_NUMBER, &v, 0, nullptr), 0);
    EXPECT_EQ(v, 5); // the low 32 bits
    EXPECT_EQ(rvi_diag_get_field(&x.a, 1, RVSQL_DIAG_ROW_NUMBER, &v, 0, nullptr), 0);
    EXPECT_EQ(v, 65537);
    // A 64-bit row number that the record cannot hold is reported as none, never as another
    // row.
    EXPECT_EQ(rvi_diag_row(INT64_C(0x100000002)), RVI_DIAG_NO_ROW);
    // Values that fit pass unchanged and a negative one becomes the no-row value. Plain narrowing
    // would have turned 0x100000002 above into row 2.
    EXPECT_EQ(rvi_diag_row(7), 7);
    EXPECT_EQ(rvi_diag_row(-1), RVI_DIAG_NO_ROW);
}

TEST(DiagRecords, RecordsAndNodesOneByOne)
{
    // The steps of adding a record on their own: an empty record, a node of three more.
    Area x(RVSQL_HANDLE_STMT);
    EXPECT_EQ(x.a.capacity, 1);
    // Growing answers 70000, the success code, and adds one node. It raises capacity from 1 to 4
    // and leaves count alone, because the records are only made ready.
    ASSERT_EQ(rvi_inc_diag_arr(&x.a), 70000);
    EXPECT_EQ(x.a.capacity, 4);
    ASSERT_NE(x.a.more, nullptr);
    EXPECT_EQ(x.a.count, 0) << "room, not records";
    // The new records must already be in the empty state, with code 70000, no row or column and a
    // text that can be read.
    for (const rvi_diag_rec& r : x.a.more->recs) {
        EXPECT_EQ(r.code, 70000);
        EXPECT_EQ(r.row, -1);
        EXPECT_EQ(r.col, -1);
        EXPECT_STREQ(r.text, "");
    }
    ASSERT_EQ(rvi_inc_diag_arr(&x.a), 70000);
    EXPECT_EQ(x.a.capacity, 7);
    rvi_diag_rec rec;
    rvi_init_diag_rec(&rec);
    // An empty record's text points into the record itself. Copying the struct by assignment would
    // leave the copy pointing at the buffer of the original.
    EXPECT_EQ(rec.text, rec.text_buf);
    // A record with a heap text gives it back and is empty again.
    rec.text = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, 400, __FILE__, __LINE__));
    ASSERT_NE(rec.text, nullptr);
    rec.code = -70001;
    rec.row = 4;
    // A text pointer that differs from text_buf marks a heap text. The deinit gives it back and
    // points text at the inline buffer again, so the record can be reused at once.
    rvi_deinit_diag_rec(&rec);
    EXPECT_EQ(rec.code, 70000);
    EXPECT_EQ(rec.row, -1);
    EXPECT_EQ(rec.text, rec.text_buf);
}

TEST(DiagText, OutOfMemoryPerLanguageAndCodePage)
{
    // The language picks the text, and the code page then matters only as UTF-8 or not. Language 2
    // with PG_GBK therefore still yields BIG5 and not GBK. English is the same bytes either way,
    // and it also serves languages outside 0 to 2.
    struct {
        int32_t lang;
        int32_t cp;
        const char* bytes;
        const char* why;
    } rows[] = {
        {0, PG_GBK, "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3", "Simplified, not UTF-8: the GB18030 text unchanged"},
        {0, PG_GB18030, "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3", "Simplified in GB18030 itself"},
        {0, PG_UTF8, "\xE5\x86\x85\xE5\xAD\x98\xE4\xB8\x8D\xE8\xB6\xB3", "Simplified in UTF-8"},
        {2, PG_GBK, "\xA4\xBA\xA6\x73\xA4\xA3\xA8\xAC", "Traditional, not UTF-8: BIG5"},
        {2, PG_UTF8, "\xE5\x85\xA7\xE5\xAD\x98\xE4\xB8\x8D\xE8\xB6\xB3", "Traditional in UTF-8"},
        {1, PG_GBK, "Out of memory", "English"},
        {1, PG_UTF8, "Out of memory", "English"},
        {7, PG_GBK, "Out of memory", "any other language reads English"},
        {-1, PG_BIG5, "Out of memory", "any other language reads English"},
    };
    for (const auto& r : rows) {
        Area x(RVSQL_HANDLE_ENV);
        rvi_diag_add_rec(&x.a, RVI_ERR_OUT_OF_MEMORY, -1, -1, nullptr, r.lang, r.cp);
        EXPECT_EQ(rec_text(&x.a, 1), std::string(r.bytes)) << r.why;
    }
}

TEST(DiagText, EveryIndexIsBounded)
{
    // Texts exist in three code ranges: -70000 down to -70112, 100 to 126, and 70000 to 70015. The
    // rows take both ends of each range and the neighbours just outside. INT_MIN is here because
    // it has no positive counterpart in 32 bits, so an index made by negating it would overflow.
    struct {
        int32_t code;
        const char* text;
    } rows[] = {
        {-70000, "General error"},
        {-70112, "FE_MODE is required"},
        {-70113, ""},
        {-69999, ""},
        {-6007, ""}, // a server error passed without its text
        {-1, ""},
        {0, ""},
        {99, ""},
        {100, "Empty result"},
        {116, ""}, // an empty row of the table
        {126, "Skip some corrupt pages"},
        {127, ""},
        {69999, ""},
        {70000, "Success"},
        {70015, "Connection switched"},
        {70016, ""},
        {INT_MAX, ""},
        {INT_MIN, ""},
    };
    for (const auto& r : rows) {
        for (int32_t lang : {0, 1, 2}) {
            char out[RVI_DIAG_TEXT_INLINE + 1];
            // The result is the text's length without the terminator, and 0 for a code that has no
            // text.
            uint32_t n = rvi_diag_builtin_text(r.code, lang, PG_UTF8, out);
            EXPECT_EQ(n, strlen(out));
            if (lang == 1) {
                EXPECT_STREQ(out, r.text) << r.code;
            } else {
                // The other languages are checked only for having a text exactly where English has
                // one, which catches a row filled in for some languages and not others.
                EXPECT_EQ(n == 0, r.text[0] == '\0') << r.code << " lang " << lang;
            }
        }
    }
}

// Every Chinese text of the tables converts whole: no replacement character towards UTF-8,
// none towards BIG5 for the Traditional column.
TEST(DiagText, TablesConvertWithoutReplacements)
{
    struct {
        const rvi_msg_text* rows;
        int n;
    } tables[] = {{rvi_err_info, RVI_ERR_INFO_ROWS},
                  {rvi_warn_info, RVI_WARN_INFO_ROWS},
                  {svr_warn_info, SVR_WARN_INFO_ROWS},
                  {rvi_svr_md_stat, RVI_SVR_MD_STAT_ROWS}};
    for (const auto& t : tables) {
        for (int i = 0; i < t.n; ++i) {
            const rvi_msg_text& row = t.rows[i];
            // A row is either filled in all three columns or empty in all three; a half-filled one
            // would give a blank message in one language.
            EXPECT_EQ(row.en[0] == '\0', row.cn[0] == '\0') << row.en;
            EXPECT_EQ(row.en[0] == '\0', row.cnt[0] == '\0') << row.en;
            for (const char* s : {row.cn, row.cnt}) {
                char utf8[1024];
                uint32_t chars = 0, used = 0, written = 0;
                // Both Chinese columns are stored as GB18030, the Traditional one included, so
                // UTF-8 is the common step on the way to any other code page.
                ASSERT_EQ(LocalToUtf(s, strlen(s), PG_GB18030, utf8, sizeof utf8, &chars, &used, &written),
                          0);
                std::string u(utf8, written);
                EXPECT_EQ(u.find("\xEF\xBF\xBD"), std::string::npos) << row.en;
                // Only the Traditional column goes on to BIG5. A character without a BIG5 form
                // would show up as '?', so a text in this column must not contain a question mark
                // of its own.
                if (s == row.cnt) {
                    char big5[1024];
                    ASSERT_EQ(UtfToLocal(utf8, written, PG_BIG5, big5, sizeof big5, &chars, &used, &written),
                              0);
                    EXPECT_EQ(std::string(big5, written).find('?'), std::string::npos) << row.en;
                }
            }
        }
    }
}

TEST(DiagText, ServerModeAndState)
{
    // The status is looked at first: 0 and 1 replace the whole line with "Unknown stat", whatever
    // the mode. For the known ones, mode 1 is primary and 2 is standby, and both 0 and 9 read as
    // normal.
    struct {
        int32_t status, mode, lang, cp;
        const char* text;
    } rows[] = {
        {5, 1, 1, PG_UTF8, "Server[h:5236]:mode is primary, state is suspend"},
        {5, 2, 1, PG_UTF8, "Server[h:5236]:mode is standby, state is suspend"},
        {3, 0, 1, PG_UTF8, "Server[h:5236]:mode is normal, state is mount"},
        {4, 9, 1, PG_UTF8, "Server[h:5236]:mode is normal, state is open"},
        {4, 2, 1, PG_UTF8, "Server[h:5236]:mode is standby, state is open"},
        {1, 1, 1, PG_UTF8, "Unknown stat"},
        {0, 1, 1, PG_GBK, "Unknown stat"},
        {5, 1, 0, PG_UTF8,
         "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8[h:5236]:"
         "\xE6\xA8\xA1\xE5\xBC\x8F\xE4\xB8\xBA\xE4\xB8\xBB\xE5\xBA\x93"
         "\xEF\xBC\x8C\xE7\x8A\xB6\xE6\x80\x81\xE4\xB8\xBA\xE6\x8C\x82\xE8\xB5\xB7"},
        {5, 1, 2, PG_GBK,
         "\xAA\x41\xB0\xC8\xBE\xB9[h:5236]:"
         "\xBC\xD2\xA6\xA1\xAC\xB0\xA5\x44\xAE\x77\xA1\x41\xAA\xAC\xBA\x41\xAC\xB0"
         "\xB1\xBE\xB0\x5F"},
    };
    for (const auto& r : rows) {
        char out[1024];
        uint32_t n = rvi_diag_svr_md_stat_text(r.status, r.mode, "h", 5236, r.lang, r.cp, out, sizeof out);
        EXPECT_EQ(std::string(out, n), r.text) << r.status << "/" << r.mode << " lang " << r.lang;
    }
    char small[8];
    // The text is cut to the area and the result is the length written, not the length needed: 8
    // bytes hold "Server[" and its terminator, so 7.
    EXPECT_EQ(rvi_diag_svr_md_stat_text(5, 1, "h", 5236, 1, PG_UTF8, small, sizeof small), 7u);
    EXPECT_STREQ(small, "Server[");
}

TEST(DiagText, LongServerTextsStayWhole)
{
    Area x(RVSQL_HANDLE_ENV);
    // One length on each side of the inline limit: 256 characters still fit the record's own
    // buffer, 300 need a heap text.
    const std::string s256(256, 'a'), s300(300, 'b');
    x.add(-6001, s256.c_str());
    x.add(-6002, s300.c_str());
    rvi_diag_rec* inline_rec = rvi_get_diag_nth_rec(&x.a, 1);
    rvi_diag_rec* heap_rec = rvi_get_diag_nth_rec(&x.a, 2);
    EXPECT_EQ(inline_rec->text, inline_rec->text_buf);
    EXPECT_NE(heap_rec->text, heap_rec->text_buf);
    EXPECT_EQ(std::string(heap_rec->text), s300);
}

TEST(DiagFields, TextRuleAndRecordFields)
{
    Area x(RVSQL_HANDLE_STMT);
    const std::string s300(300, 'q');
    x.add(-6100, s300.c_str());

    // rvi_get_diag_rec: the copied length and 0; rvi_get_diag_field: the full length and 1.
    uint8_t buf[10];
    int16_t tl = 0;
    int32_t native = 0;
    // Ten bytes take nine characters and the terminator. This reader reports success even for a
    // cut text, so the caller cannot tell from the result that 291 characters are missing.
    EXPECT_EQ(rvi_diag_get_rec(&x.a, 1, &native, buf, sizeof buf, &tl), RVSQL_SUCCESS);
    EXPECT_EQ(native, -6100);
    EXPECT_EQ(tl, 9);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), std::string(9, 'q'));
    char fbuf[10];
    int64_t ol = 0;
    EXPECT_EQ(rvi_diag_get_field(&x.a, 1, RVSQL_DIAG_MESSAGE_TEXT, fbuf, sizeof fbuf, &ol),
              RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(ol, 300);
    EXPECT_EQ(std::string(fbuf), std::string(9, 'q'));
    char big[400];
    EXPECT_EQ(rvi_diag_get_field(&x.a, 1, RVSQL_DIAG_MESSAGE_TEXT, big, sizeof big, &ol), RVSQL_SUCCESS);
    EXPECT_EQ(std::string(big), s300);
    // A size of 300 is one short for 300 characters, because the terminator needs a place too: 299
    // are copied and the result says so. A size of 0 is a legal question for the length, a
    // negative one is an error.
    EXPECT_EQ(rvi_diag_get_field(&x.a, 1, RVSQL_DIAG_MESSAGE_TEXT, big, 300, &ol), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(strlen(big), 299u);
    EXPECT_EQ(rvi_diag_get_field(&x.a, 1, RVSQL_DIAG_MESSAGE_TEXT, big, 0, &ol), RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(rvi_diag_get_field(&x.a, 1, RVSQL_DIAG_MESSAGE_TEXT, big, -1, &ol), RVSQL_ERROR);

    // Record 2 is past the only record and answers 100. Record 0 stands for the header, so asking
    // it for a record field fails, as do field numbers that a record does not have. The value 0 in
    // the failing rows is what v held before the call: a failed read must not write it.
    struct {
        int16_t rec;
        int16_t field;
        int16_t result;
        int32_t value;
    } rows[] = {
        {1, RVSQL_DIAG_NATIVE, 0, -6100},
        {1, RVSQL_DIAG_ROW_NUMBER, 0, 3},
        {1, RVSQL_DIAG_COLUMN_NUMBER, 0, 4},
        {2, RVSQL_DIAG_NATIVE, 100, 0},
        {0, RVSQL_DIAG_NATIVE, -1, 0},
        {1, 105, -1, 0},
        {1, 9, -1, 0},
        {1, 100, -1, 0},
    };
    for (const auto& r : rows) {
        int32_t v = 0;
        EXPECT_EQ(rvi_diag_get_field(&x.a, r.rec, r.field, &v, 0, nullptr), r.result) << r.field;
        EXPECT_EQ(v, r.value) << r.field;
    }
    EXPECT_EQ(rvi_diag_get_field(&x.a, 1, RVSQL_DIAG_NATIVE, nullptr, 0, nullptr), 0); // nothing written
}

TEST(DiagFields, HeaderFieldsByHandleKind)
{
    Area st(RVSQL_HANDLE_STMT);
    Area con(RVSQL_HANDLE_DBC);
    Area env(RVSQL_HANDLE_ENV);
    st.a.func_code = 85;
    st.add(-70001);
    st.add(-70002);

    int32_t v = 0;
    int64_t ol = -5;
    uint8_t rowid[12];
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_NUMBER, &v, 0, nullptr), 0);
    EXPECT_EQ(v, 2);
    // The record count can be asked of a connection as well, while the function code and the
    // response word below belong to statements and are refused on the other kinds.
    EXPECT_EQ(rvi_diag_get_field(&con.a, 0, RVSQL_DIAG_NUMBER, &v, 0, nullptr), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_FUNCTION_CODE, &v, 0, nullptr), 0);
    EXPECT_EQ(v, 85);
    EXPECT_EQ(rvi_diag_get_field(&con.a, 0, RVSQL_DIAG_FUNCTION_CODE, &v, 0, nullptr), -1); // statement field
    EXPECT_EQ(rvi_diag_get_field(&env.a, 0, RVSQL_DIAG_RESP_WORD, &v, 0, nullptr), -1);
    // A fresh area has -1 as its response word, the value that a clear puts back.
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_RESP_WORD, &v, 0, nullptr), 0);
    EXPECT_EQ(v, -1);
    // The ROWID is twelve raw bytes, so a shorter area is refused and never given a part of it.
    // Size 0 asks only for the length.
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_ROWID, rowid, 8, &ol), -1);
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_ROWID, rowid, 0, &ol), 0);
    EXPECT_EQ(ol, 12);
    memset(rowid, 0, sizeof rowid);
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_ROWID, rowid, 12, &ol), 0);
    const uint8_t undefined[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(rowid, undefined, 12), 0) << "a new area holds the undefined ROWID";
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_SERVER_STATE, nullptr, 10, &ol),
              -1); // connection field

    // Message and plan texts: none answers 100; the text rule otherwise.
    char text[8];
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_MESSAGE, text, sizeof text, &ol), RVSQL_NO_DATA);
    // There is still no message text at this point, so the error shows that a bad size is detected
    // before a missing text.
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_MESSAGE, text, -1, &ol), RVSQL_ERROR);
    // Twelve bytes hold the eleven characters and their terminator. The area owns the text from
    // here on and frees it when it is cleared at the end of the test.
    st.a.explain_text = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, 12, __FILE__, __LINE__));
    memcpy(st.a.explain_text, "SELECT plan", 12);
    // The eight-byte area takes "SELECT " and the terminator, while the length reported is the
    // full 11.
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_EXPLAIN, text, sizeof text, &ol),
              RVSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(text, "SELECT ");
    EXPECT_EQ(ol, 11);
}

// What an execute answer leaves is read back as it was written, byte for byte: the function
// code, the row count, the response word and the ROWID; an answer without a ROWID keeps the one
// before, and a later setter of one word leaves the others.
TEST(DiagFields, AnAnswersWordsReadBackWhole)
{
    Area st(RVSQL_HANDLE_STMT);
    // All twelve bytes differ from one another, so a shortened copy or one in another byte order
    // would not compare equal.
    const uint8_t first[12] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32, 0x54, 0x76};
    const uint8_t second[12] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10, 0x0F, 0x1E, 0x2D, 0x3C};
    struct Step {
        uint16_t func_code;
        int64_t row_count;
        int32_t resp_word;
        const uint8_t* rowid; // null: none in the answer
        const uint8_t* want_rowid;
        const char* why;
    };
    // The steps share one area and depend on their order: the second expects the ROWID left by the
    // first. Its row count of 5000000000 does not fit 32 bits, so a narrowed counter would fail
    // here.
    const Step steps[] = {
        {5, 1, 17, first, first, "an insert's answer"},
        {6, INT64_C(5000000000), 18, nullptr, first, "an answer without a ROWID keeps the last"},
        {7, -1, -1, second, second, "another ROWID replaces it whole"},
    };
    for (const Step& s : steps) {
        rvi_diag_set_answer(&st.a, s.func_code, s.row_count, s.resp_word, s.rowid);
        uint16_t fc = 0;
        int64_t rows = 0;
        // Function code and row count are fetched in one call, then the code is read once more as
        // a header field to show that both ways agree.
        rvi_diag_get_counts(&st.a, &fc, &rows);
        EXPECT_EQ(fc, s.func_code) << s.why;
        EXPECT_EQ(rows, s.row_count) << s.why;
        int32_t v = 0;
        EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_FUNCTION_CODE, &v, 0, nullptr), 0);
        EXPECT_EQ(v, s.func_code) << s.why;
        EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_RESP_WORD, &v, 0, nullptr), 0);
        EXPECT_EQ(v, s.resp_word) << s.why;
        uint8_t rowid[12] = {};
        int64_t len = 0;
        EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_ROWID, rowid, sizeof rowid, &len), 0);
        EXPECT_EQ(len, 12);
        EXPECT_EQ(memcmp(rowid, s.want_rowid, 12), 0) << s.why;
    }
    // Each setter changes its own word only: had the second one touched the function code, the 9
    // would be lost.
    rvi_diag_set_func_code(&st.a, 9);
    rvi_diag_set_row_count(&st.a, 3);
    uint16_t fc = 0;
    int64_t rows = 0;
    rvi_diag_get_counts(&st.a, &fc, &rows);
    EXPECT_EQ(fc, 9);
    EXPECT_EQ(rows, 3);
    rvi_diag_set_rowid(&st.a, first);
    uint8_t rowid[12] = {};
    EXPECT_EQ(rvi_diag_get_field(&st.a, 0, RVSQL_DIAG_ROWID, rowid, sizeof rowid, nullptr), 0);
    EXPECT_EQ(memcmp(rowid, first, 12), 0);
}

TEST(DiagClear, DropsRecordsAndTextsButKeepsTheExecutionCounts)
{
    Area x(RVSQL_HANDLE_STMT);
    // Five records with 300-character texts put something in each place a clear has to release:
    // the embedded record, two nodes and a heap text per record.
    for (int i = 0; i < 5; ++i)
        x.add(-70010, std::string(300, 'z').c_str());
    x.a.row_count = 42;
    x.a.func_code = 7;
    x.a.resp_word = 9;
    x.a.msg_text = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, 4, __FILE__, __LINE__));
    memcpy(x.a.msg_text, "msg", 4);
    uint8_t rowid[12];
    memset(rowid, 0x12, sizeof rowid);
    rvi_diag_set_rowid(&x.a, rowid); // as an execute answer would leave it
    rvi_diag_clear(&x.a);
    // Reuses the buffer that still holds 0x12, so the 0xFF bytes below can only have come from the
    // cleared area.
    ASSERT_EQ(rvi_diag_get_field(&x.a, 0, RVSQL_DIAG_ROWID, rowid, sizeof rowid, nullptr), 0);
    for (uint8_t b : rowid)
        EXPECT_EQ(b, 0xFF); // undefined again
    EXPECT_EQ(x.a.count, 0);
    EXPECT_EQ(x.a.capacity, 1);
    EXPECT_EQ(x.a.more, nullptr);
    EXPECT_EQ(x.a.msg_text, nullptr);
    EXPECT_EQ(x.a.resp_word, -1);
    // Row count and function code describe the last execution and not its errors, so they outlive
    // a clear that resets the response word and the ROWID.
    EXPECT_EQ(x.a.row_count, 42);
    EXPECT_EQ(x.a.func_code, 7);
    EXPECT_EQ(rec_text(&x.a, 1), "");
    x.add(-70017);
    EXPECT_EQ(x.a.count, 1);
    EXPECT_EQ(rec_text(&x.a, 1), "Out of memory");
}

// A clear that finds the area clean does nothing; any single leftover of an earlier call must
// still be seen and cleared, whichever it is.
TEST(DiagClear, EachLeftoverAloneIsCleared)
{
    // Captures nothing and so converts to a plain function pointer. The cases below are function
    // pointers themselves and cannot capture it, which is why it is handed to them as an argument.
    auto heap_text = [](const char* t) {
        auto* p = static_cast<char*>(ri_malloc(&rvi_mem_mgmt, strlen(t) + 1, __FILE__, __LINE__));
        memcpy(p, t, strlen(t) + 1);
        return p;
    };
    const struct {
        const char* why;
        void (*leave)(Area&, char* (*)(const char*));
    } cases[] = {
        {"one record", [](Area& x, char* (*)(const char*)) { x.add(-70010); }},
        {"a warning only", [](Area& x, char* (*)(const char*)) { x.add(70001); }},
        {"four records, the last in a node", [](Area& x, char* (*)(const char*)) {
             for (int i = 0; i < 4; ++i)
                 x.add(-70010 - i);
         }},
        {"the execute answer's text", [](Area& x, char* (*h)(const char*)) { x.a.msg_text = h("msg"); }},
        {"the plan text", [](Area& x, char* (*h)(const char*)) { x.a.explain_text = h("plan"); }},
        {"the response word", [](Area& x, char* (*)(const char*)) { x.a.resp_word = 0; }},
        {"records added and dropped again (nodes kept, none counted)", [](Area& x, char* (*)(const char*)) {
             // The second record forces a node, and both are then dropped. The count is 0 again
             // while the node remains, so a test for a clean area that looked at the count alone
             // would miss this state.
             x.add(-70010);
             x.add(-70011);
             rvi_diag_drop_last_rec(&x.a);
             rvi_diag_drop_last_rec(&x.a);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case runs with and without a mutex as the area's guard, since clearing has to give
        // the same result both ways.
        for (bool guarded : {false, true}) {
            os_mutex2 m;
            os_mutex2_create(&m);
            {
                // The inner block ends the area's life before the mutex is freed.
                Area x(RVSQL_HANDLE_STMT);
                if (guarded)
                    rvi_diag_set_guard(&x.a, &m);
                c.leave(x, heap_text);
                rvi_diag_clear(&x.a);
                EXPECT_EQ(x.a.count, 0);
                // Needs no null check, because record 1 is embedded. The reader below still
                // answers no data, since it goes by the count.
                EXPECT_EQ(rvi_get_diag_nth_rec(&x.a, 1)->code, 70000);
                EXPECT_EQ(x.a.msg_text, nullptr);
                EXPECT_EQ(x.a.explain_text, nullptr);
                EXPECT_EQ(x.a.resp_word, -1);
                int32_t native = 0;
                int16_t len = 0;
                uint8_t text[64];
                EXPECT_EQ(rvi_diag_get_rec(&x.a, 1, &native, text, sizeof text, &len), RVSQL_NO_DATA);
                // The next call's own record is the first again.
                x.add(-70017);
                EXPECT_EQ(x.a.count, 1);
                EXPECT_EQ(rec_text(&x.a, 1), "Out of memory");
                // A second round on the same area shows that the first clear left it in a state
                // from which adding and clearing work again.
                rvi_diag_clear(&x.a);
                EXPECT_EQ(x.a.count, 0);
                // Detached before the area's destructor runs, which clears once more and then no
                // longer depends on the mutex.
                rvi_diag_set_guard(&x.a, nullptr);
            }
            os_mutex2_free(&m);
        }
    }
}

TEST(DiagCopy, AppendsEveryRecordInOrder)
{
    Area src(RVSQL_HANDLE_DBC);
    Area dst(RVSQL_HANDLE_STMT);
    const std::string long_text(400, 'L');
    dst.add(-70030);
    src.add(-70001);
    src.add(-6001, long_text.c_str());
    src.add(70004);
    src.add(-70002);
    src.add(101);
    rvi_copy_diag_info(&src.a, &dst.a);
    // The five source records are appended behind the one already there, 1 + 5 = 6, so existing
    // diagnostics keep their numbers.
    ASSERT_EQ(dst.a.count, 6);
    const int32_t want[] = {-70030, -70001, -6001, 70004, -70002, 101};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rvi_get_diag_nth_rec(&dst.a, i + 1)->code, want[i]);
    // Record 2 of the source is record 3 here because of the one in front. Its long text must be a
    // separate heap copy, as both areas free their own texts at the end of the test.
    rvi_diag_rec* copied = rvi_get_diag_nth_rec(&dst.a, 3);
    EXPECT_EQ(std::string(copied->text), long_text);
    EXPECT_NE(copied->text, rvi_get_diag_nth_rec(&src.a, 2)->text); // its own copy
    EXPECT_EQ(copied->row, 3);
    EXPECT_EQ(copied->col, 4);
    EXPECT_EQ(src.a.count, 5);

    // Without the check for the same area, the copy would append to the list it is reading; one
    // pass over the six records would already make twelve.
    rvi_copy_diag_info(&dst.a, &dst.a); // the same area: nothing
    EXPECT_EQ(dst.a.count, 6);
    Area empty(RVSQL_HANDLE_ENV);
    rvi_copy_diag_info(&empty.a, &dst.a);
    EXPECT_EQ(dst.a.count, 6);
}

TEST(DiagFunctionCodes, ServerValues)
{
    // Several server values may share one code, as 160 and 197 do, and a value without a mapping
    // gives 0. The last row guards against narrowing: the low 16 bits of 65536 + 160 are 160,
    // which would wrongly give 1.
    struct {
        int32_t value;
        uint16_t code;
    } rows[] = {{160, 1},  {197, 1},  {156, 0},  {268, 0}, {251, 85}, {127, 0}, {128, 5},        {267, 96},
                {166, 19}, {143, 81}, {188, 30}, {243, 0}, {-160, 0}, {0, 0},   {65536 + 160, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(rvi_sqlret2fcode(r.value), r.code) << r.value;
}

} // namespace

}  // namespace rvi_t_diag_test
