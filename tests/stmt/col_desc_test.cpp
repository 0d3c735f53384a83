// Column descriptions read back from an IRD: one filled from a description as the server sends
// it, others written by hand for the type-dependent answers (literal quotes, the numeric table)
// and the bookmark column.

#include "conv/rvi_text.h"
#include "conv/rvi_types.h"
#include "rvi.h"
#include "rvi/rvi_con.h"
#include "rvi/rvi_diag.h"
#include "rvi/rvi_module.h"
#include "stmt/col_desc.h"
#include "stmt/desc.h"
#include "stmt/obj_desc.h"
#include "stmt/obj_desc_ops.h"
#include "stmt/resp_exec_util.h"
#include "stmt/rvi_resp_prepare.h"
#include "stmt/stmt.h"
#include "stmt_fixture.h"
#include "text/charset.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace rvi_t_col_desc_test { // own names: the test programs are unity builds

namespace {

using peertest::hex;

// The column calls take from this code whether the statement has a result: with 1 they describe
// its columns, with 3 the count is 0 and descriptions are refused.
constexpr uint16_t kFcodeQuery = 1;
constexpr uint16_t kFcodeInsert = 3;

// No statement is executed here. Each test gets a fresh statement marked as a query; its IRD is
// filled from description bytes or by hand and read back through the helpers, and error codes come
// from the diagnostic area of s_.
class ColDesc : public stmttest::ConFixture {
  protected:
    void SetUp() override
    {
        // The base goes first because con_ and new_stmt are used right after it. TearDown runs the
        // other way round and frees the statement before the base is taken down.
        ConFixture::SetUp();
        con_->cnvt.client_code = PG_UTF8;
        con_->cnvt.svr_code = PG_UTF8;
        con_->cnvt.to_svr = rvi_need_cnvt(&con_->cnvt, 1);
        con_->cnvt.from_svr = rvi_need_cnvt(&con_->cnvt, 0);
        s_ = new_stmt();
        ASSERT_NE(s_, nullptr);
        s_->valid = 1;
        s_->diag.func_code = kFcodeQuery;
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when an assertion in SetUp has failed, so s_ can still be
        // null here.
        if (s_ != nullptr)
            free_stmt(s_);
        ConFixture::TearDown();
    }
    // The IRD as the execute answer's parser fills it from the 43 bytes of the INTEGER column
    // "ID" of table "T" in schema "S".
    void described_id()
    {
        const peertest::Bytes d = hex(respexec::kIdDesc);
        ASSERT_EQ(d.size(), 43u);
        uint32_t used = 0;
        ASSERT_EQ(rvi_fill_ird_info_n(s_, d.data(), static_cast<uint32_t>(d.size()), 1, &used), 0);
        ASSERT_EQ(used, 43u);
    }
    // Writes record 1 of the IRD directly, past the parser. Only the type, length, scale,
    // nullability and the two names are set; other fields, such as unnamed, are left to the test
    // through the returned record. A null return means that the record was not found.
    ird_rec* column(int32_t type, int32_t len, int32_t scale, const char* name = "C",
                    const char* type_name = "T")
    {
        EXPECT_EQ(rvi_set_desc_count(&s_->ird, 1), RVI_WARN_SUCCESS);
        auto* ir = static_cast<ird_rec*>(rvi_desc_find_rec(&s_->ird, 1));
        if (ir == nullptr)
            return nullptr;
        ir->id.dtype.type = type;
        ir->id.dtype.len = len;
        ir->id.dtype.scale = scale;
        ir->id.nullable = 1;
        snprintf(ir->id.name, sizeof ir->id.name, "%s", name);
        snprintf(ir->id.type_name, sizeof ir->id.type_name, "%s", type_name);
        return ir;
    }
    int32_t first_code()
    {
        rvi_diag_rec* d = s_->diag.count >= 1 ? rvi_get_diag_nth_rec(&s_->diag, 1) : nullptr;
        return d != nullptr ? d->code : 0;
    }
    // A text attribute into a buffer of cap bytes.
    struct Text {
        // text is what arrived in the buffer, while len is what the call reported, which for a cut
        // text is its full length.
        int16_t rc;
        std::string text;
        int16_t len;
    };
    Text text_attr(uint16_t col, uint16_t id, int16_t cap = 64)
    {
        char buf[256];
        // The fill makes a missing terminator visible, and strnlen then stops at cap instead of
        // running on. cap has to stay within the 256 bytes of buf.
        memset(buf, 'x', sizeof buf);
        int16_t len = -9;
        int64_t num = -9;
        Text t;
        t.rc = rvi_col_attr(s_, col, id, buf, cap, &len, &num);
        t.text = cap > 0 ? std::string(buf, strnlen(buf, static_cast<size_t>(cap))) : std::string();
        t.len = len;
        EXPECT_EQ(num, 0) << "a text attribute clears the number";
        return t;
    }
    int64_t num_attr(uint16_t col, uint16_t id)
    {
        int64_t num = -9;
        EXPECT_EQ(rvi_col_attr(s_, col, id, nullptr, 0, nullptr, &num), RVSQL_SUCCESS) << id;
        return num;
    }
    rvi_stmt* s_ = nullptr;
};

TEST_F(ColDesc, DescribedColumnReadsBackAsSent)
{
    described_id();
    int16_t count = -1;
    ASSERT_EQ(rvi_number_columns(s_, &count), RVSQL_SUCCESS);
    EXPECT_EQ(count, 1);

    uint8_t name[16];
    int16_t name_len = -1, type = -1, digits = -1, nullable = -1;
    uint64_t size = 0;
    ASSERT_EQ(rvi_desc_column(s_, 1, name, sizeof name, &name_len, &type, &size, &digits, &nullable),
              RVSQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "ID");
    EXPECT_EQ(name_len, 2);
    EXPECT_EQ(type, DT_INT);
    // The size of an INTEGER is its 10 decimal digits and not its 4 bytes of storage, which
    // attribute 3 reports.
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(digits, 0);
    EXPECT_EQ(nullable, 1);

    struct Case {
        uint16_t id;
        const char* plain;
        const char* lowered; // with the lower-case-names attribute on
    } cases[] = {
        {18, "ID", "id"}, {1011, "ID", "id"}, {22, "ID", "id"},           {15, "T", "t"},
        {23, "T", "t"},   {16, "S", "s"},     {14, "integer", "integer"}, {29, "integer", "integer"},
    };
    for (int lower = 0; lower <= 1; ++lower) {
        // The column is not described again between the two passes, so the lowering has to happen
        // when a name is read and not when the description is parsed. The expected length comes
        // from plain in both passes, because lowering these ASCII names does not change it.
        con_->attr_12425 = static_cast<uint8_t>(lower);
        for (const Case& c : cases) {
            Text t = text_attr(1, c.id);
            EXPECT_EQ(t.rc, RVSQL_SUCCESS) << c.id;
            EXPECT_EQ(t.text, lower != 0 ? c.lowered : c.plain) << c.id;
            EXPECT_EQ(t.len, static_cast<int16_t>(strlen(c.plain))) << c.id;
        }
    }
    con_->attr_12425 = 1;
    ASSERT_EQ(rvi_desc_column(s_, 1, name, sizeof name, &name_len, nullptr, nullptr, nullptr, nullptr),
              RVSQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "id");
}

TEST_F(ColDesc, NumericAnswersOfAColumn)
{
    described_id();
    ird_rec* ir = static_cast<ird_rec*>(rvi_desc_find_rec(&s_->ird, 1));
    ir->updatable = 1;
    ir->auto_unique = 1;
    struct Case {
        uint16_t id;
        int64_t want;
    } cases[] = {
        {2, DT_INT}, {3, 4},    {4, 10},   {5, 0},    {8, 0},         {9, 0},
        {10, 1},     {11, 1},   {12, 0},   {32, 10},  {1002, DT_INT}, {1003, 10},
        {1005, 10},  {1006, 0}, {1008, 1}, {1012, 0}, {1013, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(num_attr(1, c.id), c.want) << c.id;
    // Case sensitivity and the radix follow the server type.
    column(DT_VARCHAR, 30, 0);
    // A character column is case sensitive and has no radix, told as 0. DOUBLE counts in binary
    // digits, radix 2, where the INTEGER above has radix 10.
    EXPECT_EQ(num_attr(1, 12), 1);
    EXPECT_EQ(num_attr(1, 32), 0);
    column(DT_DOUBLE, 8, 0);
    EXPECT_EQ(num_attr(1, 32), 2);
    ir = column(DT_INT, 4, 0);
    ir->id.unnamed = 1;
    EXPECT_EQ(num_attr(1, 1012), 1);
}

TEST_F(ColDesc, StatementWithoutResult)
{
    s_->diag.func_code = kFcodeInsert;
    int64_t num = -1;
    // Asking for the count is no error without a result, it just gives 0. Attribute 2 and
    // rvi_desc_column are refused, each with a code of its own.
    ASSERT_EQ(rvi_col_attr(s_, 1, RVI_COL_ATTR_COUNT, nullptr, 0, nullptr, &num), RVSQL_SUCCESS);
    EXPECT_EQ(num, 0);
    ASSERT_EQ(rvi_col_attr(s_, 1, 2, nullptr, 0, nullptr, &num), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_CURSOR_TYPE);
    ASSERT_EQ(rvi_desc_column(s_, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_NOT_CURSOR_SPEC);
    int16_t count = -1;
    ASSERT_EQ(rvi_number_columns(s_, &count), RVSQL_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(rvi_number_columns(s_, nullptr), RVSQL_SUCCESS);
}

TEST_F(ColDesc, LiteralQuotesByType)
{
    struct Case {
        int32_t type;
        // For intervals the bits above the low byte pick the fields, and the low byte does not
        // alter the suffix: 6 << 8 | 0x26 is 0x626, and 0x626 >> 8 is 6, day to second. Values 0
        // to 2 go with DT_INTERVAL_YM and 3 to 12 with DT_INTERVAL_DT. 13 lies past the last one,
        // so the prefix stays but the suffix is empty.
        int32_t scale;
        const char* prefix;
        const char* suffix;
    } cases[] = {
        {DT_CHAR, 0, "'", "'"},
        {DT_VARCHAR, 0, "'", "'"},
        {DT_CLOB, 0, "'", "'"},
        {DT_BLOB, 0, "0x", ""},
        {DT_BINARY, 0, "0x", ""},
        {DT_VARBINARY, 0, "0x", ""},
        {DT_INT, 0, "", ""},
        {DT_DATE, 0, "", ""},
        {DT_INTERVAL_YM, 0 << 8, "interval '", "' year"},
        {DT_INTERVAL_YM, 1 << 8 | 0x20, "interval '", "' year to month"},
        {DT_INTERVAL_YM, 2 << 8, "interval '", "' month"},
        {DT_INTERVAL_DT, 3 << 8, "interval '", "' day"},
        {DT_INTERVAL_DT, 4 << 8, "interval '", "' day to hour"},
        {DT_INTERVAL_DT, 5 << 8, "interval '", "' day to minute"},
        {DT_INTERVAL_DT, 6 << 8 | 0x26, "interval '", "' day to second"},
        {DT_INTERVAL_DT, 7 << 8, "interval '", "' hour"},
        {DT_INTERVAL_DT, 8 << 8, "interval '", "' hour to minute"},
        {DT_INTERVAL_DT, 9 << 8, "interval '", "' hour to second"},
        {DT_INTERVAL_DT, 10 << 8, "interval '", "' minute"},
        {DT_INTERVAL_DT, 11 << 8, "interval '", "' minute to second"},
        {DT_INTERVAL_DT, 12 << 8, "interval '", "' second"},
        {DT_INTERVAL_DT, 13 << 8, "interval '", ""},
    };
    for (const Case& c : cases) {
        column(c.type, 10, c.scale);
        Text p = text_attr(1, 27);
        EXPECT_EQ(p.rc, RVSQL_SUCCESS) << c.type;
        EXPECT_EQ(p.text, c.prefix) << c.type;
        EXPECT_EQ(p.len, static_cast<int16_t>(strlen(c.prefix))) << c.type;
        Text s = text_attr(1, 28);
        EXPECT_EQ(s.text, c.suffix) << c.type << " " << c.scale;
        EXPECT_EQ(s.len, static_cast<int16_t>(strlen(c.suffix))) << c.type << " " << c.scale;
    }
}

TEST_F(ColDesc, CutTexts)
{
    column(DT_VARBINARY, 10, 0);
    Text p = text_attr(1, 27, 2);
    EXPECT_EQ(p.rc, RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(p.text, "0");
    EXPECT_EQ(p.len, 2);
    EXPECT_EQ(first_code(), RVI_WARN_STRING_TRUNCATE);

    column(DT_INTERVAL_DT, 10, 6 << 8);
    // The suffix has 15 characters and needs 16 bytes with its terminator. A cap of 15 therefore
    // loses the last letter, and 16 is the smallest that does not.
    Text s = text_attr(1, 28, 15);
    EXPECT_EQ(s.rc, RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(s.text, "' day to secon");
    EXPECT_EQ(s.len, 15);
    s = text_attr(1, 28, 16);
    EXPECT_EQ(s.rc, RVSQL_SUCCESS);
    EXPECT_EQ(s.text, "' day to second");

    // Without a buffer (or with a negative length) the quotes write nothing and tell nothing.
    int16_t len = -9;
    EXPECT_EQ(rvi_col_attr(s_, 1, 28, nullptr, 10, &len, nullptr), RVSQL_SUCCESS);
    EXPECT_EQ(len, 0);
    char buf[8] = "zzzzzzz";
    EXPECT_EQ(rvi_col_attr(s_, 1, 28, buf, -1, &len, nullptr), RVSQL_SUCCESS);
    EXPECT_STREQ(buf, "zzzzzzz");

    // Whole characters only: a two-byte character that does not fit is left out.
    column(DT_VARCHAR, 10, 0, "\xC3\xA9t\xC3\xA9");
    // The name takes 2 + 1 + 2 = 5 bytes. With a cap of 4 one byte goes to the terminator, and the
    // first two characters fill the other three; len still reports 5.
    Text n = text_attr(1, 18, 4);
    EXPECT_EQ(n.rc, RVSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(n.text, "\xC3\xA9t");
    EXPECT_EQ(n.len, 5);

    // The catalog name is empty: told as cut only when there is no room at all.
    Text cat = text_attr(1, 17, 8);
    EXPECT_EQ(cat.rc, RVSQL_SUCCESS);
    EXPECT_EQ(cat.text, "");
    // A null buffer counts as no room although the length says 8, and even an empty text needs its
    // terminator. The quotes above stay silent in the same situation.
    EXPECT_EQ(rvi_col_attr(s_, 1, 17, nullptr, 8, &len, nullptr), RVSQL_SUCCESS_WITH_INFO);
}

TEST_F(ColDesc, DescColumnNameAndRanges)
{
    described_id();
    uint8_t name[2];
    int16_t name_len = -1;
    ASSERT_EQ(rvi_desc_column(s_, 1, name, sizeof name, &name_len, nullptr, nullptr, nullptr, nullptr),
              RVSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char*>(name), "I");
    EXPECT_EQ(name_len, 2);
    EXPECT_EQ(first_code(), RVI_WARN_STRING_TRUNCATE);

    // Only column 1 exists, so 2 is the first index past the end. Column 0 has its own code
    // because it is the bookmark, which is refused until use_bookmarks is set.
    struct Case {
        int16_t col;
        int32_t code;
    } cases[] = {{2, RVI_ERR_COLUMN_INDEX},
                 {2049, RVI_ERR_COLUMN_INDEX},
                 {-1, RVI_ERR_COLUMN_INDEX},
                 {0, RVI_ERR_DESCRIBE_INDEX}};
    for (const Case& c : cases) {
        ASSERT_EQ(rvi_desc_column(s_, c.col, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
                  RVSQL_ERROR)
            << c.col;
        EXPECT_EQ(first_code(), c.code) << c.col;
        rvi_diag_rec* d = rvi_get_diag_nth_rec(&s_->diag, 1);
        EXPECT_EQ(d->col, -1);
        EXPECT_EQ(d->row, -1);
    }
    s_->use_bookmarks = 1;
    int16_t type = -1;
    uint64_t size = 0;
    name_len = 77;
    ASSERT_EQ(rvi_desc_column(s_, 0, name, sizeof name, &name_len, &type, &size, nullptr, nullptr),
              RVSQL_SUCCESS);
    // This call has its own bookmark answers, 17 and 12, where rvi_col_attr gives 8 for attribute
    // 2 and 19 for attribute 4. A change to one does not carry over to the other.
    EXPECT_EQ(type, 17);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(name_len, 77) << "the bookmark leaves the name alone";
}

TEST_F(ColDesc, BookmarkAttributes)
{
    described_id();
    int64_t num = 0;
    ASSERT_EQ(rvi_col_attr(s_, 0, 2, nullptr, 0, nullptr, &num), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_DESCRIBE_INDEX);
    s_->use_bookmarks = 1;
    // These answers belong to the bookmark and do not come from the INTEGER column in the IRD:
    // attribute 3 gives 8 here and 4 there.
    struct Case {
        uint16_t id;
        int64_t want;
    } nums[] = {{2, 8},    {3, 8},  {1002, 8}, {1013, 8}, {4, 19},  {1003, 19}, {1005, 19},
                {5, 0},    {8, 0},  {9, 0},    {10, 0},   {11, 0},  {12, 0},    {1006, 0},
                {1008, 0}, {6, 20}, {13, 2},   {32, 10},  {1012, 1}};
    for (const Case& c : nums)
        EXPECT_EQ(num_attr(0, c.id), c.want) << c.id;
    Text t = text_attr(0, 14);
    EXPECT_EQ(t.text, "bigint");
    EXPECT_EQ(t.len, 6);
    for (uint16_t id : {15, 16, 17, 18, 22, 23, 27, 28, 1011}) {
        Text e = text_attr(0, id, 8);
        EXPECT_EQ(e.rc, RVSQL_SUCCESS) << id;
        EXPECT_EQ(e.text, "") << id;
        EXPECT_EQ(e.len, 0) << id;
        // With no buffer and a length of 0 even the terminator finds no room, so the empty texts
        // are told as cut. That includes 28, which on an ordinary column accepts a null buffer
        // silently.
        EXPECT_EQ(rvi_col_attr(s_, 0, id, nullptr, 0, nullptr, nullptr), RVSQL_SUCCESS_WITH_INFO) << id;
    }
    // The same identifier on an ordinary column gives RVI_ERR_FIELD_IDENTIFIER; column 0 reports
    // RVI_ERR_ATTRIBUTE instead.
    ASSERT_EQ(rvi_col_attr(s_, 0, 7, nullptr, 0, nullptr, &num), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_ATTRIBUTE);
}

TEST_F(ColDesc, UnknownIdentifiersAndColumns)
{
    described_id();
    for (uint16_t id : {0, 1, 7, 19, 20, 21, 24, 25, 26, 30, 31, 33, 1000, 1004, 1007, 1009, 1010, 1014}) {
        int64_t num = 0;
        ASSERT_EQ(rvi_col_attr(s_, 1, id, nullptr, 0, nullptr, &num), RVSQL_ERROR) << id;
        EXPECT_EQ(first_code(), RVI_ERR_FIELD_IDENTIFIER) << id;
    }
    int16_t len = -5;
    // Attribute 2 is known, so it is the column that is refused here, and with another code than
    // the RVI_ERR_COLUMN_INDEX that rvi_desc_column gives for column 2.
    ASSERT_EQ(rvi_col_attr(s_, 2, 2, nullptr, 0, &len, nullptr), RVSQL_ERROR);
    EXPECT_EQ(first_code(), RVI_ERR_DESCRIBE_INDEX);

    EXPECT_EQ(rvi_col_attr(nullptr, 1, 2, nullptr, 0, nullptr, nullptr), RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_desc_column(nullptr, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              RVSQL_INVALID_HANDLE);
    EXPECT_EQ(rvi_number_columns(nullptr, nullptr), RVSQL_INVALID_HANDLE);
    // Even the count, which answers for a statement without a result, is refused once valid is 0.
    // The flag is put back so that TearDown frees an ordinary statement.
    s_->valid = 0;
    EXPECT_EQ(rvi_col_attr(s_, 1, RVI_COL_ATTR_COUNT, nullptr, 0, nullptr, nullptr), RVSQL_INVALID_HANDLE);
    s_->valid = 1;
}

// A record column described again: with every word the same it keeps the tree an object
// descriptor borrowed from it; a record of the same shape under another name is another type,
// so the column takes the new tree and the descriptor is gone (the address and leak sanitizers
// watch the old tree live on for it and go with it).
TEST_F(ColDesc, ARecordColumnKeepsItsTreeOnlyForTheVeryType)
{
    // Column "Q" of type 121 named `type`, then its tree: that record of one INTEGER field.
    auto describe = [&](const char* type) {
        // Turns the letter into the two hex digits the byte string needs: 'R' is 82, 82 / 16 = 5
        // and 82 % 16 = 2, giving "52". to_string is enough for the high digit because it stays
        // below 10 for ASCII letters.
        const std::string t = std::to_string(static_cast<unsigned>(type[0]) / 16) +
                              "0123456789ABCDEF"[static_cast<unsigned>(type[0]) % 16];
        // The four lengths 01 00 announce names of one byte each, so type has to be a single
        // character. It is written twice, as the column's type name and inside the tree, so that
        // both name the same record.
        const peertest::Bytes d = hex("79 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00"
                                      "00 00 00 00 00 00 00 00"
                                      "01 00 01 00 01 00 01 00"
                                      "51 " + t + " 54 53 "
                                      "79 00 00 00 01 00 " + t +
                                      " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00"
                                      " 07 00 00 00 04 00 00 00 00 00 00 00");
        uint32_t used = 0;
        EXPECT_EQ(rvi_fill_ird_info_n(s_, d.data(), static_cast<uint32_t>(d.size()), 1, &used), 0) << first_code();
        EXPECT_EQ(used, d.size());
        return static_cast<ird_rec*>(rvi_desc_find_rec(&s_->ird, 1));
    };
    ird_rec* r = describe("R");
    ASSERT_NE(r, nullptr);
    const dtype_class* first = r->id.dtype.cls;
    ASSERT_NE(first, nullptr);
    rhobjdesc od = nullptr;
    ASSERT_EQ(rvi_get_obj_desc(&s_->diag, con_, &r->id.dtype, &od), RVSQL_SUCCESS);
    auto* d = static_cast<obj_desc*>(od);

    EXPECT_EQ(describe("R")->id.dtype.cls, first);
    EXPECT_EQ(rvi_obj_desc_gone(d), 0);
    char name[8] = {};
    slength len = 0;
    EXPECT_EQ(rvi_get_obj_desc_attr(od, 0, 6, name, sizeof name, &len), RVSQL_SUCCESS);
    EXPECT_STREQ(name, "R");

    // The descriptor still holds the old tree at this point, so the new one cannot be placed at
    // the same address and look unchanged. Freeing od earlier would leave this comparison to the
    // allocator.
    EXPECT_NE(describe("P")->id.dtype.cls, first);
    EXPECT_EQ(rvi_obj_desc_gone(d), 1);
    EXPECT_EQ(rvi_get_obj_desc_attr(od, 0, 6, name, sizeof name, &len), RVSQL_ERROR);
    // A descriptor whose type is gone refuses to be read, but it is still the caller's to free.
    EXPECT_EQ(rvi_free_obj_desc(od), RVSQL_SUCCESS);
}

} // namespace

}  // namespace rvi_t_col_desc_test
